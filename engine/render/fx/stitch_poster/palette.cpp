/*
 * Records one frame's worth of GPU work that turns a source picture into a small palette and a
 * grid of stitches coloured from it. The source is first averaged into cells, two lookup tables
 * are built over those cells, and starting colours are seeded; a fixed number of vote-and-update
 * sweeps then refines the colours before each cell is resolved. The centroid and sum buffers carry
 * state from pass to pass, so the recording order in draw() is part of the algorithm. Nothing is
 * submitted here: results exist only once the caller submits the frame.
 */
#include "render/fx/stitch_poster/palette.h"

#include <string>
#include <vector>

#include "render/fx/stitch_poster/params.h"
#include "render/node/program.h"
#include "render/shared/data_target/data_target.h"
#include "stitch_poster_shaders.h"

namespace qv::fx::stitch_poster {

namespace {

// CopySrc lets the sums feed the copy made inside each sweep; CopyDst lets them be cleared by a
// queue write and lets the sync buffer receive that copy.
constexpr WGPUBufferUsage storage_use = WGPUBufferUsage_Storage | WGPUBufferUsage_CopySrc | WGPUBufferUsage_CopyDst;

// `unfilterable` names the textures that must be bound without filtering. The two walk tables are
// R32Float, which core WebGPU does not allow to be filtered, so passes that read them have to list
// them.
Effect program(Gpu& gpu, std::string_view module, std::string_view part, WGPUTextureFormat format,
               std::vector<std::string> unfilterable = {}) {
  const std::string path = "fx/stitch_poster/" + std::string(module) + ".wgsl";
  const ShaderSource& s = compiled_in(shaders::stitch_poster::find(path), "stitchPoster", path);
  return Effect::fullscreen(gpu, s.wgsl, s.layout, "qvstudio.fx.stitchPoster." + std::string(part), format,
                            unfilterable);
}

// Rounds up to whole rows, so 257 entries take 2 rows. An entry count of 0 still gives one row,
// because a texture cannot have zero height.
Size table_size(uint64_t entries) {
  const uint64_t rows = (entries + table_width - 1) / table_width;
  return {table_width, static_cast<uint32_t>(std::max<uint64_t>(rows, 1))};
}

void pass(Effect& e, Frame& frame, const Target& into, std::span<const Named<WGPUTextureView>> textures,
          std::span<const Named<WGPUBuffer>> buffers) {
  e.draw_into(frame, into.view.get(), false, Resources{textures, {}, buffers});
}

}  // namespace

// 640 bytes hold 40 centroids of four floats (40 x 16) and equally 160 counters of four bytes,
// four per palette slot. The 40 x 1 target gives the seed and update passes one fragment per slot.
// Raising the slot limit means changing all three sizes together.
Palette::Palette(Gpu& gpu)
    : reduce_(program(gpu, "stitchCells", "cells", WGPUTextureFormat_RGBA16Float)),
      blocks_(program(gpu, "stitchBlocks", "blocks", WGPUTextureFormat_R32Float)),
      supers_(program(gpu, "stitchSupers", "supers", WGPUTextureFormat_R32Float, {"blocks_tex"})),
      seed_(program(gpu, "stitchSeed", "seed", WGPUTextureFormat_R8Unorm, {"blocks_tex", "supers_tex"})),
      assign_(program(gpu, "stitchAssign", "assign", WGPUTextureFormat_R8Unorm)),
      update_(program(gpu, "stitchUpdate", "update", WGPUTextureFormat_R8Unorm, {"blocks_tex", "supers_tex"})),
      resolve_(program(gpu, "stitchResolve", "resolve", WGPUTextureFormat_RGBA16Float)),
      centroids_(gpu.buffer(640, storage_use, "qvstudio.fx.stitchPoster.centroids")),
      sums_(gpu.buffer(640, storage_use, "qvstudio.fx.stitchPoster.sums")),
      sync_(gpu.buffer(16, storage_use, "qvstudio.fx.stitchPoster.sync")),
      clusters_(gpu.texture({40, 1}, WGPUTextureFormat_R8Unorm, "qvstudio.fx.stitchPoster.scratch.clusters")) {}

Result<void> Palette::draw(Gpu& gpu, Frame& frame, const Target& source, const blocks::StitchParams& block) {
  // Both grid sides must be at least 1 after truncation, since the cell size below divides by
  // them.
  const Size grid{static_cast<uint32_t>(block.grid.x), static_cast<uint32_t>(block.grid.y)};
  using data_target::ensure_data_target;
  // The optional targets get their values here, so cells() and threads() may only be called after
  // a first draw().
  ensure_data_target(gpu, cells_, grid, WGPUTextureFormat_RGBA16Float, "qvstudio.fx.stitchPoster.cellTarget");
  ensure_data_target(gpu, threads_, grid, WGPUTextureFormat_RGBA16Float, "qvstudio.fx.stitchPoster.threadTarget");
  ensure_data_target(gpu, grid_, grid, WGPUTextureFormat_R8Unorm, "qvstudio.fx.stitchPoster.scratch.grid");
  const uint64_t cells = uint64_t{grid.width} * grid.height;
  const uint64_t blocks_count = (cells + block_cells - 1) / block_cells;
  ensure_data_target(gpu, block_table_, table_size(blocks_count), WGPUTextureFormat_R32Float,
                     "qvstudio.fx.stitchPoster.walk.blocks");
  ensure_data_target(gpu, super_table_, table_size((blocks_count + block_cells - 1) / block_cells),
                     WGPUTextureFormat_R32Float, "qvstudio.fx.stitchPoster.walk.supers");

  // Queue writes take effect before command buffers submitted later, so this clears the counters
  // once ahead of the whole frame, not between sweeps.
  const std::vector<std::byte> zero(640);
  wgpuQueueWriteBuffer(gpu.queue(), sums_.get(), 0, zero.data(), zero.size());

  // The reduce pass needs the source's size and source pixels per cell, while `block` describes
  // the output. A 48 x 40 source on a 12 x 10 grid gives 4 x 4 pixels per cell, even if the output
  // has 8 x 8.
  blocks::StitchParams reduce_block = block;
  reduce_block.grid.z = static_cast<double>(source.size.width) / grid.width;
  reduce_block.grid.w = static_cast<double>(source.size.height) / grid.height;
  reduce_block.size.x = source.size.width;
  reduce_block.size.y = source.size.height;
  QV_TRY(reduce_.write("params", reduce_block));
  QV_TRY(blocks_.write("params", block));
  QV_TRY(supers_.write("params", block));
  QV_TRY(seed_.write("params", block));
  QV_TRY(seed_.write("seeds", seed_draws()));
  blocks::SweepParams sweep;
  // The CPU model steps its voting loop by this same stride, so both must take it from
  // vote_stride().
  sweep.values = {static_cast<double>(vote_stride(grid)), 0, 0, 0};
  QV_TRY(assign_.write("params", block));
  QV_TRY(assign_.write("sweep", sweep));
  QV_TRY(update_.write("params", block));
  QV_TRY(resolve_.write("params", block));

  // Every uniform write that can fail is done by now, so an error returns before any pass has been
  // recorded.
  const Named<WGPUTextureView> src[] = {{"src", source.view.get()}};
  pass(reduce_, frame, *cells_, src, {});
  const Named<WGPUTextureView> cell_tex[] = {{"cell_tex", cells_->view.get()}};
  pass(blocks_, frame, *block_table_, cell_tex, {});
  const Named<WGPUTextureView> block_tex[] = {{"blocks_tex", block_table_->view.get()}};
  pass(supers_, frame, *super_table_, block_tex, {});
  const Named<WGPUTextureView> walk[] = {{"cell_tex", cells_->view.get()},
                                         {"blocks_tex", block_table_->view.get()},
                                         {"supers_tex", super_table_->view.get()}};
  const Named<WGPUBuffer> centroid_only[] = {{"centroids", centroids_.get()}};
  const Named<WGPUBuffer> both[] = {{"centroids", centroids_.get()}, {"sums", sums_.get()}};
  pass(seed_, frame, clusters_, walk, centroid_only);
  // Assign runs over the grid target, one fragment per cell, and update over the cluster target,
  // one per slot. Update needs the walk tables as well, to find a new cell for a slot without
  // votes.
  for (uint32_t i = 0; i < sweeps; ++i) {
    pass(assign_, frame, *grid_, cell_tex, both);
    wgpuCommandEncoderCopyBufferToBuffer(frame.encoder(), sums_.get(), 0, sync_.get(), 0, 16);
    pass(update_, frame, clusters_, walk, both);
  }
  // Must follow the last update, so that cells are matched against the final centroids.
  pass(resolve_, frame, *threads_, cell_tex, centroid_only);
  return {};
}

}  // namespace qv::fx::stitch_poster
