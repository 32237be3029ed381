// A CPU model of the vector engraving pass for the pixel tests: the plate
// and the tiles program (vectorTiles.wgsl) in the same f32 steps, fused
// where the shaders fuse, with the shared field and moves functions from
// the motion model, blended per sample as the GPU blends, and the four
// samples averaged below full scale. Pixels whose result hangs on a
// decision within a hair of its edge (a stamp's square, a cull, a slot)
// are marked fragile; the tests skip them.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "render/fx/vector_tiling/pass.h"
#include "render/gpu/gpu.h"
#include "render/node/twin_math.h"

namespace qv::fx::vector_tiling::model {

using Rgba = std::array<float, 4>;

using Pixel = qv::test::twin::Pixel;

// One slot's distance texture: width × height texels of (red, green) bytes.
struct Motif {
  uint32_t width = 1;
  uint32_t height = 1;
  std::vector<uint8_t> texels{0, 0};
};

// The pass over a source of `source_size` (rows from the top) into an
// output of the tile block's resolution; nothing when the field or moves
// blocks ask for what the motion model does not cover.
std::optional<std::vector<Pixel>> draw(const std::vector<Rgba>& source, Size source_size, const Blocks& blocks,
                                       const std::array<Motif, 5>& motifs, const Draw& d);

}  // namespace qv::fx::vector_tiling::model
