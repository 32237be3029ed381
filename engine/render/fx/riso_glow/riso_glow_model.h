// A CPU model of the riso glow programs for the pixel tests: the rest program
// and the forward path (cells pass, instanced quads into ink, coverage and
// edge light, which the GPU keeps in two targets, resolve per sub-sample) in the same f32 steps, with the shared functions
// they call written out for the cases the tests draw (field off, ripple,
// sweep or contour with any gap, tone pump, cascade, settle or palette; sound moves on the whole picture with the
// contour field; scatter and wind displacement, and the wobble with the
// GPU's sine and cosine handed (render/node/gpu_values.h)). Pixels whose
// result hangs on a decision within a hair of its edge are marked fragile;
// the tests skip them.
#pragma once

#include <array>
#include <optional>
#include <vector>

#include "render/fx/riso_glow/pass.h"
#include "render/gpu/gpu.h"
#include "render/node/twin_math.h"

namespace qv::fx::riso_glow::model {

using Rgba = std::array<float, 4>;

using Pixel = qv::test::twin::Pixel;

// Where the forward path puts one block: its centre and half extent in output
// pixels, and whether it is drawn.
struct Placed {
  float x = 0, y = 0, half = 0;
  bool drawn = false;
};

struct Result {
  std::vector<Pixel> pixels;
  std::vector<Placed> cells;  // forward path only, one per block
};

// The output for a source of `size` (rows from the top) drawn into an output
// of the same size; `forward` picks the moving path. Nothing when the blocks
// ask for a case the model does not cover.
std::optional<Result> draw(const std::vector<Rgba>& source, Size size, const Blocks& blocks, bool forward);

}  // namespace qv::fx::riso_glow::model
