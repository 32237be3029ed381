// A CPU model of the pattern programs for the pixel tests: the raster
// full-frame program and the forward path (cells pass, instanced quads into
// the ink and coverage targets, resolve per sub-sample) in the same f32
// steps, with the pinned hashes, divisions and power bit for bit. Field and
// sound moves go through the shared motion models (the cases they cover; no
// shift moves; the field scatter with platform values). Pixels whose result hangs on a decision
// within a hair of its edge are marked fragile; the tests skip them.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "render/fx/pattern/pass.h"
#include "render/gpu/gpu.h"
#include "render/node/twin_math.h"

namespace qv::fx::pattern::model {

using Rgba = std::array<float, 4>;

using Pixel = qv::test::twin::Pixel;

// One lattice cell as the cells pass writes it.
struct Placed {
  int column = 0, row = 0;
  float x = 0, y = 0, scale = 0;  // placed corner, cell scale
  uint32_t tile = 0;
  bool drawn = false;
};

struct Result {
  std::vector<Pixel> pixels;
  std::vector<Placed> cells;  // forward path only, in cell order
};

// Whether tile `id` inks tile coordinate (u, v), as the shaders test it.
bool tile_inks(uint32_t id, float u, float v);

// The output for a source of `size` (rows from the top) drawn into an output
// of the same size; `forward` picks the moving path. Nothing when the blocks
// ask for a case the model does not cover.
std::optional<Result> draw(const std::vector<Rgba>& source, Size size, const Blocks& blocks, bool forward);

}  // namespace qv::fx::pattern::model
