// A CPU model of the marks programs for the pixel tests: the analysis and
// the draw (plain and fine entries, glyph and symbol marks, the glow-only
// picture) in the same f32 steps, with the shared models of the field (modes
// off, ripple, sweep, contour; gap, pump, palette) and of the sound moves'
// size factor (no shift). The atlas is sampled as a clamped bilinear
// filter. Pixels whose result hangs on a decision within a hair of its edge
// are marked fragile; the tests skip them.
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

namespace qv::fx::glyph_matrix::model {

using Rgba = std::array<float, 4>;

using Pixel = qv::test::twin::Pixel;

using Atlas = qv::test::twin::Atlas;

struct Blocks {
  blocks::MarksParams mp;
  blocks::FieldParams field;
  blocks::MovesParams moves;
};

// How the device turns f32 into the rgba16float of the cell targets: to
// nearest, or toward zero (as lavapipe does). Values the shader rounds
// itself first are the same either way.
enum class Store { nearest, toward_zero };

// One staged step of the picture's bilinear mix, each channel (b - a) * w + a.
Rgba lerp4(const Rgba& a, const Rgba& b, float w);

// The output for a source of `source_size` drawn into an output of `output`
// pixels; nothing when the blocks ask for a case the model does not cover.
std::optional<std::vector<Pixel>> draw(const std::vector<Rgba>& source, Size source_size, Size output,
                                       const Blocks& blocks, const Atlas& atlas, bool fine,
                                       Store store = Store::nearest);

}  // namespace qv::fx::glyph_matrix::model
