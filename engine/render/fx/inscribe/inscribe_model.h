// A CPU model of the inscribe programs for the pixel tests: the steps of
// inscribeLook.wgsl in the same f32 order, with the shared field and moves
// models (every field mode; gap, pump, cascade, settle, quantise and
// palette; lift, swell, cut and shift moves; cell turns, truchet turns and
// card flips) and the atlas read bilinearly as the GPU's linear sampler
// does. The flow and warp fields and the truchet turns hash with the
// platform sine (motion_model.h): without platform values those cases give
// nothing. Pixels whose result hangs on a decision within a hair of its edge
// are marked fragile; the tests skip them. Tests only.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "render/fx/inscribe/pass.h"
#include "render/gpu/gpu.h"
#include "render/graph/look/shader_math.h"
#include "render/node/twin_math.h"

namespace qv::fx::inscribe::model {

using Rgba = std::array<float, 4>;

using Pixel = qv::test::twin::Pixel;

using Atlas = qv::look::AtlasView;  // RGBA8, rows from the top

struct Picture {
  const std::vector<Rgba>* pixels = nullptr;
  Size size;
};

// The output of `slot` (as `slot_of`) for `output` pixels. `picture` is
// the page texture of slots 0 and 1 (the source itself when the engine has
// no layer picture).
std::optional<std::vector<Pixel>> draw(int slot, Picture source, Picture picture, Size output, const Atlas& atlas,
                                       const Blocks& blocks);

}  // namespace qv::fx::inscribe::model
