// A CPU model of the matrix rain program for the pixel tests: `fs_matrix`
// in the same f32 steps (both the free-running and the loop program), with
// the shared models of the field (modes off, ripple, sweep, contour; gap,
// pump, palette) and of the sound moves' size factor (no shift). The atlas
// is sampled as a clamped bilinear filter. Pixels whose result hangs on a
// decision within a hair of its edge are marked fragile.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "render/gpu/gpu.h"
#include "render/node/twin_atlas.h"
#include "render/node/twin_math.h"
#include "render/uniform/blocks/glyph.h"
#include "render/uniform/blocks/shared.h"

namespace qv::fx::matrix::model {

using Rgba = std::array<float, 4>;

using Pixel = qv::test::twin::Pixel;

using Atlas = qv::test::twin::Atlas;

struct Blocks {
  blocks::MatrixParams mtx;
  blocks::FieldParams field;
  blocks::MovesParams moves;
};

std::optional<std::vector<Pixel>> draw(const std::vector<Rgba>& source, Size size, const Blocks& blocks,
                                       const Atlas& atlas, bool loop);

}  // namespace qv::fx::matrix::model
