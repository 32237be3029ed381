// The dither effect's programs and the passes of one frame.
//
// Programs, each a compiled-in bundle with its layout JSON, built on first
// use and kept for the node's life: the paint "qvstudio.fx.dither" (canvas
// branches compiled out) and "qvstudio.fx.dither.canvas" (kept, for a source
// of another size than the output), each reading the cells' records that
// the cells program "qvstudio.dither.cells.0" writes at rest when one batch
// holds every cell (the paint is built with the node; the cells buffer is
// kept while frames are tabled); "qvstudio.fx.dither.perPixel" and
// "qvstudio.fx.dither.canvas.perPixel" work every cell out per pixel where
// one batch does not; and the cell read "qvstudio.dither.cellRead", and
// the error diffusion's two compute programs
// "qvstudio.fx.dither.diffuse.tones" and "qvstudio.fx.dither.diffuse.wavefront"
// with their two storage buffers (grown, never shrunk), and the Hilbert
// walk's "qvstudio.dither.hilbertValue" and "qvstudio.dither.hilbert" with
// their values and runs targets and the walk buffer; with a machine palette
// the cell choice "qvstudio.dither.cellChoice" and, for one pair per block,
// "qvstudio.dither.cellLab", "qvstudio.dither.cellBlock" and
// "qvstudio.dither.cellBlockPick"; palette and pair textures are kept per
// palette key and never rebuilt; while cells are displaced or moved by
// sound, the moving-cell path: per batch a cells program
// "qvstudio.dither.cells.<n>" placing every cell's dot, the instanced
// forward program "qvstudio.dither.forward" into the ink target, and the
// resolve "qvstudio.dither.resolve" over the paper. Working pictures are
// reused while the size they are asked for stays the same. Owned by the
// node; one thread at a time.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "render/compute/compute.h"
#include "render/effect/effect.h"
#include "render/fx/dither/palettes.h"
#include "render/shared/cells/cell_batches.h"
#include "render/gpu/gpu.h"
#include "render/uniform/blocks/print.h"
#include "render/uniform/blocks/shared.h"
#include "render/webgpu/handle.h"

namespace qv::fx::dither {

inline constexpr std::string_view paint_label = "qvstudio.fx.dither";
inline constexpr std::string_view canvas_label = "qvstudio.fx.dither.canvas";
inline constexpr std::string_view cell_read_label = "qvstudio.dither.cellRead";
inline constexpr std::string_view diffuse_label = "qvstudio.fx.dither.diffuse";
inline constexpr std::string_view hilbert_value_label = "qvstudio.dither.hilbertValue";
inline constexpr std::string_view hilbert_label = "qvstudio.dither.hilbert";
inline constexpr std::string_view cell_choice_label = "qvstudio.dither.cellChoice";
inline constexpr std::string_view cell_lab_label = "qvstudio.dither.cellLab";
inline constexpr std::string_view cell_block_label = "qvstudio.dither.cellBlock";
inline constexpr std::string_view cell_block_pick_label = "qvstudio.dither.cellBlockPick";
inline constexpr std::string_view forward_label = "qvstudio.dither.forward";
inline constexpr std::string_view resolve_label = "qvstudio.dither.resolve";
// Bytes of one moving cell's record.
inline constexpr uint64_t cell_record_bytes = 48;

struct Blocks {
  blocks::DitherParams params;
  blocks::DitherExt ext;
  blocks::DitherMotionParams dm;
  blocks::DisplaceParams displace;
  blocks::MovesParams moves;
  std::optional<PaletteBlock> palette;  // a machine palette for the step's mix
  std::string palette_key;
  bool moving = false;  // sound moves listed or cells displaced: the moving-cell path
};

// The slot's target when it has exactly `size`; otherwise a new one of that
// size, format and label replaces it.
const Target& sized(Gpu& gpu, std::optional<Target>& slot, Size size, WGPUTextureFormat format,
                    std::string_view label);

class Passes {
 public:
  // Builds the paint program, the placeholders and the blue-noise tile.
  // `batch_bytes` caps one batch of moving cells (tests use small batches).
  static Passes create(Gpu& gpu, uint64_t batch_bytes = shared::CellBatches::max_buffer_bytes);

  // Records the frame's passes: the cell read when a cell needs its colour
  // read ahead, then the Hilbert values and walk when the walk runs, the
  // error diffusion when it is on, then (at rest, where one batch holds
  // every cell) the cells program and the paint into `output` (cleared), or,
  // for a moving frame, the moving-cell path.
  Result<void> draw(Gpu& gpu, Frame& frame, const Target& source, const Target& output, const Blocks& blocks);

 private:
  Passes() = default;
  Result<WGPUTextureView> palette_cells(Gpu& gpu, Frame& frame, const Target& source, const Target& cells,
                                        const Blocks& blocks);
  Result<void> hilbert(Gpu& gpu, Frame& frame, WGPUTextureView cells, const Blocks& blocks);
  Result<void> diffuse(Gpu& gpu, Frame& frame, const Target& source, WGPUTextureView cells, const Blocks& blocks);
  Result<void> moving_cells(Gpu& gpu, Frame& frame, const Target& source, const Target& output, const Blocks& blocks,
                            const Resources& resources);
  shared::CellBatches& cell_batches();
  // The cells program's blocks for every batch of `total` cells.
  Result<void> write_cells(Gpu& gpu, uint64_t total, const Blocks& blocks);
  // The paint program drawing a canvas or not, from the cells' records or
  // per pixel.
  Effect& paint(Gpu& gpu, bool canvas, bool tabled);

  // By canvas * 2 + tabled.
  std::optional<Effect> paints_[4];
  std::optional<Effect> cell_read_;
  std::optional<Target> cells_;
  std::optional<Effect> cell_choice_;
  std::optional<Effect> cell_lab_;
  std::optional<Effect> cell_block_;
  std::optional<Effect> cell_block_pick_;
  std::optional<Target> labs_;
  std::optional<Target> costs_;
  std::optional<Target> blocks_;
  std::map<std::string, Target> palettes_;
  std::map<std::string, Target> pairs_;
  std::optional<Effect> hilbert_value_;
  std::optional<Effect> hilbert_walk_;
  std::optional<Target> hilbert_values_;
  std::optional<Target> hilbert_runs_;
  wgpu::Buffer walk_;
  uint64_t walk_capacity_ = 0;
  std::optional<Target> blue_noise_;
  std::optional<std::string> blue_noise_error_;
  std::optional<Kernel> tones_kernel_;
  std::optional<Kernel> wavefront_kernel_;
  wgpu::Buffer tones_;
  wgpu::Buffer errors_;
  uint64_t diffusion_capacity_ = 0;
  wgpu::Buffer no_tones_;
  wgpu::Buffer no_walk_;
  wgpu::Buffer no_cells_;
  uint64_t batch_bytes_ = shared::CellBatches::max_buffer_bytes;
  std::optional<shared::CellBatches> batches_;
  std::optional<Effect> forward_;
  std::optional<Effect> resolve_;
  std::optional<Target> ink_;
};

}  // namespace qv::fx::dither
