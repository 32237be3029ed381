// The vector engraving effect's programs and its one render pass.
//
// One pass cleared to transparent black: the plate ("qvstudio.fx.vectorTiling
// .plate", vectorPlate.wgsl, full-screen, no blending) and then the tiles
// ("qvstudio.fx.vectorTiling.tiles", vectorTiles.wgsl, six vertices per
// cell, premultiplied blending), or their sound-moves twin
// ("qvstudio.fx.vectorTiling.tiles.moves", MOVES_ON compiled true). Each
// program is built on first use for the sample count of the preview
// antialiasing (4 below a pixel scale of 1, else 1) and kept. Targets are
// rgba16float.
//
// Owned by the node; one thread at a time.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "base/result.h"
#include "render/fx/vector_tiling/params.h"
#include "render/gpu/gpu.h"
#include "render/shared/preview_aa/preview_antialias.h"
#include "render/uniform/blocks/mosaic.h"
#include "render/uniform/blocks/shared.h"

namespace qv::fx::vector_tiling {

inline constexpr std::string_view pass_label = "qvstudio.fx.vectorTiling";

struct Blocks {
  blocks::PlateParams plate;
  blocks::TileParams tiles;
  blocks::FieldParams field;
  blocks::MovesParams moves;
};

// The moves block holds an enabled amount above 0.001 and a move above 0.5.
bool moves_live(const blocks::MovesParams& moves);

blocks::PlateParams plate_block(const PlateRecord& r);
blocks::TileParams tile_block(const TileRecord& r);

// What one frame draws besides its blocks.
struct Draw {
  std::array<WGPUTextureView, slot_count> motifs{};  // a slot's texture, or the blank one
  uint32_t instances = 1;
  bool moves_live = false;
  double pixel_scale = 1;
};

class Passes {
 public:
  // Uploads the blank motif (1 × 1, both channels 0: far outside any ink)
  // and keeps the context's linear sampler.
  static Result<Passes> create(Gpu& gpu);

  // Writes the blocks (a refused one is returned and nothing is drawn) and
  // records the pass into `output`.
  Result<void> draw(Gpu& gpu, Frame& frame, const Target& source, const Target& output, const Blocks& blocks,
                    const Draw& d);

  WGPUTextureView blank() const { return blank_.view.get(); }

 private:
  Passes(Target blank, wgpu::Sampler sampler) : blank_(std::move(blank)), sampler_(std::move(sampler)) {}
  // Index 0: 1 sample, 1: 4 samples.
  using Pair = std::array<std::optional<shared::Program>, 2>;
  Pair plate_, tiles_, tiles_moves_;
  Target blank_;
  wgpu::Sampler sampler_;  // the layout's "motif_sampler"; motif reads are exact loads
  shared::PreviewAntialias antialias_;
};

}  // namespace qv::fx::vector_tiling
