// The embroidery's chart, loose-thread and thread-rows passes, and the
// targets, mask buffer and thread-rows buffer they fill.
//
// "qvstudio.fx.embroidery.cells" (embroideryCells.wgsl, entry `fs_cells`)
// draws one rgba16float texel per cell: yarn index, wiggle x and y, alpha.
// "qvstudio.fx.embroidery.threads" (embroideryThreads.wgsl, entry
// `fs_threads`) writes one u32 of loose-thread bits per cell into the mask
// buffer, and each cell's loose thread into the thread table; its r8unorm
// target only carries the fragments. "qvstudio.fx.embroidery.rows"
// (embroideryRows.wgsl, entry `fs_rows`) packs each cell's window of mask
// words, two rows to a word, into the thread rows the fabric walks. With
// `rest_skip` it leaves out the threads the exact gate refused on every
// frame, and at rest also those that cannot change a pixel of the cell. The
// targets and the buffers are made again only when the chart size changes.
// Owned by the node; one thread at a time.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "render/effect/effect.h"
#include "render/gpu/gpu.h"
#include "render/node/program.h"
#include "render/uniform/blocks/mosaic.h"
#include "render/uniform/blocks/shared.h"

namespace qv::fx::embroidery {

// A compiled-in program of this folder, its text through `edit` when given;
// its absence is a fault.
Effect make_program(Gpu& gpu, std::string_view module, std::string_view label, WGPUTextureFormat format,
                    const ProgramEdit& edit = {});

// The mask buffer: one mask word per cell, then, when the whole fits in
// `thread_table_limit_bytes` (a storage binding every device offers), each
// cell's seven loose-thread hashes, so that the fabric does not hash again.
inline constexpr uint64_t thread_table_limit_bytes = uint64_t{128} << 20;
uint64_t mask_buffer_bytes(Size chart, uint64_t limit_bytes = thread_table_limit_bytes);

// The thread table: each cell's loose thread worked out whole (14 words a
// cell) when that fits in `limit_bytes`, else one word that the mask pass
// leaves and the fabric built for such charts never reads (it works each
// thread out itself). It costs up to 128 MiB on top of the mask buffer,
// and the thread rows up to 128 MiB more: 1920 x 1080 at gridSize 1 takes
// 116 MB here, 66 MB there and 58 MB (28 bytes a cell) in the thread rows.
uint64_t curl_buffer_bytes(Size chart, uint64_t limit_bytes = thread_table_limit_bytes);
// Whether that table holds every cell's thread.
bool thread_table_fits(Size chart, uint64_t limit_bytes = thread_table_limit_bytes);

// Words of thread rows per cell, two window rows to a word: they hold the
// 2 radius + 1 rows of a search radius up to row_words - 1 (6, the fabric's
// greatest). Agrees with ROW_WORDS in embroideryShared.wgsl.
inline constexpr uint64_t row_words = 7;
// The thread rows: `row_words` words a cell when that fits in
// `limit_bytes`, else one word that no pass writes (the rows pass is not
// drawn) and the fabric does not read (it walks the mask words row by row).
uint64_t row_buffer_bytes(Size chart, uint64_t limit_bytes = thread_table_limit_bytes);

class ChartPasses {
 public:
  // `table_limit_bytes`: see mask_buffer_bytes (tests lower it);
  // `rest_skip` false (tests only) keeps every mask bit in the thread rows.
  explicit ChartPasses(Gpu& gpu, uint64_t table_limit_bytes = thread_table_limit_bytes, bool rest_skip = true);

  // Records the chart pass over `source`, then the mask pass, then, when
  // the fabric reads them, the thread-rows pass; a refused block is the
  // answer and nothing is drawn.
  Result<void> draw(Gpu& gpu, Frame& frame, const Target& source, const blocks::CellParamsEmbroideryCells& cells,
                    const blocks::EmbroideryParams& fabric, const blocks::MovesParams& moves);

  // Whether this chart's thread table holds every cell's thread: the
  // fabric built for the table reads it only then.
  bool table_fits(Size chart) const { return thread_table_fits(chart, table_limit_); }

  const Target& chart() const { return *chart_; }
  WGPUBuffer masks() const { return masks_.get(); }
  WGPUBuffer curls() const { return curls_.get(); }
  WGPUBuffer thread_rows() const { return thread_rows_.get(); }

 private:
  void ensure(Gpu& gpu, Size chart);

  Effect cells_, threads_, rows_;
  std::optional<Target> chart_, mask_target_;
  wgpu::Buffer masks_, curls_, thread_rows_;
  Size size_{0, 0};
  uint64_t table_limit_;
};

}  // namespace qv::fx::embroidery
