/*
 * Records the passes that prepare the yarn chart: the source is reduced to a texture with one
 * texel a cell, that texture feeds the thread mask pass, and a row pass follows when loose threads
 * need it. ChartPasses keeps the textures and buffers between frames and replaces them when the
 * chart size changes. The size functions decide how large each table may be under a byte limit,
 * and draw applies the same test before it uses the row table.
 */
#include "render/fx/embroidery/pass.h"

#include <string>

#include "embroidery_shaders.h"
#include "render/compiled_out/compiled_out.h"
#include "render/node/frame.h"
#include "render/node/program.h"

namespace qv::fx::embroidery {

// `edit` is applied to the WGSL text before the effect is built, so a flag changed this way is
// fixed for the life of the program.
Effect make_program(Gpu& gpu, std::string_view module, std::string_view label, WGPUTextureFormat format,
                    const ProgramEdit& edit) {
  const std::string path = "fx/embroidery/" + std::string(module) + ".wgsl";
  const ShaderSource& s = compiled_in(shaders::embroidery::find(path), "embroidery", path);
  const std::string text = edited(s.wgsl, edit);
  return Effect::fullscreen(gpu, text, s.layout, std::string(label), format, {});
}

ChartPasses::ChartPasses(Gpu& gpu, uint64_t table_limit_bytes, bool rest_skip)
    : cells_(make_program(gpu, "embroideryCells", "qvstudio.fx.embroidery.cells", WGPUTextureFormat_RGBA16Float)),
      threads_(make_program(gpu, "embroideryThreads", "qvstudio.fx.embroidery.threads", WGPUTextureFormat_R8Unorm)),
      rows_(make_program(gpu, "embroideryRows", "qvstudio.fx.embroidery.rows", WGPUTextureFormat_R8Unorm,
                         [rest_skip](std::string_view text) {
                           return set_flag(text, "EMBROIDERY_REST_SKIP", true, rest_skip);
                         })),
      table_limit_(table_limit_bytes) {}

namespace {

// Words a cell: the mask word and the seven hashes; a worked-out thread
// (curl_words agrees with CURL_WORDS in embroideryShared.wgsl).
constexpr uint64_t mask_words = 8, curl_words = 14;

// Widened to 64 bits before multiplying, as a large chart would overflow 32. A 138 x 78 chart at 8
// words a cell takes 10764 * 32 = 344448 bytes.
uint64_t cell_bytes(Size chart, uint64_t words) { return uint64_t{chart.width} * chart.height * words * 4; }

// Whether `words` words a cell fit in `limit_bytes`.
bool fits(Size chart, uint64_t words, uint64_t limit_bytes) { return cell_bytes(chart, words) <= limit_bytes; }

// `words` words a cell when that fits in `limit_bytes`, else `past_bytes`.
uint64_t table_bytes(Size chart, uint64_t words, uint64_t limit_bytes, uint64_t past_bytes = 4) {
  // The default of 4 bytes leaves a one-word buffer, so a table that does not fit can still be
  // bound.
  return fits(chart, words, limit_bytes) ? cell_bytes(chart, words) : past_bytes;
}

}  // namespace

// For a 138 x 78 chart and a limit of 100000 bytes, the result drops from 344448 to 43056.
uint64_t mask_buffer_bytes(Size chart, uint64_t limit_bytes) {
  // Past the limit the mask words stay, without the hashes.
  return table_bytes(chart, mask_words, limit_bytes, cell_bytes(chart, 1));
}

// Uses the same test as curl_buffer_bytes, so the answer agrees with what was allocated when both
// are given the same limit.
bool thread_table_fits(Size chart, uint64_t limit_bytes) { return fits(chart, curl_words, limit_bytes); }

uint64_t curl_buffer_bytes(Size chart, uint64_t limit_bytes) { return table_bytes(chart, curl_words, limit_bytes); }

uint64_t row_buffer_bytes(Size chart, uint64_t limit_bytes) { return table_bytes(chart, row_words, limit_bytes); }

void ChartPasses::ensure(Gpu& gpu, Size chart) {
  if (chart_ && size_.width == chart.width && size_.height == chart.height) return;
  // The old textures are let go before their replacements are requested, so this object does not
  // hold both sizes at once.
  chart_.reset();
  mask_target_.reset();
  chart_ = gpu.texture(chart, WGPUTextureFormat_RGBA16Float, "qvstudio.fx.embroidery.cells");
  mask_target_ = gpu.texture(chart, WGPUTextureFormat_R8Unorm, "qvstudio.fx.embroidery.threads");
  // Copied out by tests only.
  masks_ = gpu.buffer(mask_buffer_bytes(chart, table_limit_), WGPUBufferUsage_Storage | WGPUBufferUsage_CopySrc,
                      "qvstudio.fx.embroidery.masks");
  curls_ = gpu.buffer(curl_buffer_bytes(chart, table_limit_), WGPUBufferUsage_Storage, "qvstudio.fx.embroidery.curls");
  thread_rows_ =
      gpu.buffer(row_buffer_bytes(chart, table_limit_), WGPUBufferUsage_Storage, "qvstudio.fx.embroidery.rows");
  size_ = chart;
}

Result<void> ChartPasses::draw(Gpu& gpu, Frame& frame, const Target& source,
                               const blocks::CellParamsEmbroideryCells& cells,
                               const blocks::EmbroideryParams& fabric, const blocks::MovesParams& moves) {
  // The chart size is taken from the cell block, so `cells` and `fabric` must have been packed
  // from one Chart.
  const Size chart{static_cast<uint32_t>(cells.grid.x), static_cast<uint32_t>(cells.grid.y)};
  blocks::ThreadGrid grid;
  grid.cols = chart.width;
  grid.rows = chart.height;
  grid.zero = 0;
  grid.radius = static_cast<uint32_t>(fabric.threads.y);
  // Uniform writes can fail, and they come before any allocation or drawing, so an error returns
  // with no pass recorded.
  QV_TRY(cells_.write("params", cells));
  QV_TRY(threads_.write("params", fabric));
  QV_TRY(threads_.write("grid", grid));
  QV_TRY(rows_.write("grid", grid));
  QV_TRY(rows_.write("params", fabric));
  QV_TRY(rows_.write("moves", moves));
  // Must run before the views below are taken, since a size change replaces the textures and
  // buffers behind them.
  ensure(gpu, chart);

  const Named<WGPUTextureView> src[] = {{"src", source.view.get()}};
  cells_.draw_into(frame, chart_->view.get(), false, Resources{src, {}, {}});
  const Named<WGPUTextureView> cell_tex[] = {{"cell_tex", chart_->view.get()}};
  const Named<WGPUBuffer> masks[] = {{"masks", masks_.get()}, {"curls", curls_.get()}};
  // Comes after the cell pass because it reads the texture drawn there.
  threads_.draw_into(frame, mask_target_->view.get(), false, Resources{cell_tex, {}, masks});
  // The fabric reads the thread rows only for loose threads (a search radius
  // of 1 to row_words - 1, whose 2 radius + 1 rows fit in row_words words)
  // and when they hold every cell's.
  if (grid.radius == 0 || grid.radius > row_words - 1 || !fits(chart, row_words, table_limit_)) return {};
  const Named<WGPUBuffer> rows[] = {
      {"masks", masks_.get()}, {"threadRows", thread_rows_.get()}, {"threadCurls", curls_.get()}};
  // Binds the masks and curls buffers of the thread pass, so it has to follow it.
  rows_.draw_into(frame, mask_target_->view.get(), false, Resources{cell_tex, {}, rows});
  return {};
}

}  // namespace qv::fx::embroidery
