// A CPU model of the pixel dither programs for the pixel tests: reduce,
// prepare (boil, field, edge, sound moves, displacement), the instanced
// quads into the ink target, the resolve with its binary16 accumulation and
// the unpremultiply, in the same f32 steps. The atlas is taken as one flat
// coverage value (tests draw with a flat atlas). Field and sound moves go
// through the shared motion models (the cases they cover; the field scatter,
// and the wind and wobble of the displacement, with platform values). Pixels
// whose result hangs on a decision within a hair of its edge are marked
// fragile; the tests skip them.
#pragma once

#include <array>
#include <optional>
#include <vector>

#include "render/fx/pixel_dither/pass.h"
#include "render/gpu/gpu.h"
#include "render/node/twin_math.h"

namespace qv::fx::pixel_dither::model {

using Rgba = std::array<float, 4>;

using Pixel = qv::test::twin::Pixel;

// One block as the prepare pass writes it.
struct Placed {
  float x = 0, y = 0, zone = 0;
  bool drawn = false;
};

struct Result {
  std::vector<Pixel> pixels;
  std::vector<Placed> cells;  // in cell order
};

// The output for a source of `size` drawn into an output of the same size,
// with an atlas whose glyph covers `atlas_coverage` everywhere. Nothing when
// the blocks ask for a case the model does not cover.
std::optional<Result> draw(const std::vector<Rgba>& source, Size size, const Blocks& blocks, float atlas_coverage);

}  // namespace qv::fx::pixel_dither::model
