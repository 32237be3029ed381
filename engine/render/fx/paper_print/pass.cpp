#include "render/fx/paper_print/pass.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "paper_print_shaders.h"
#include "render/node/frame.h"
#include "render/node/program.h"
#include "render/reuse/reuse.h"

namespace qv::fx::paper_print {

namespace {

constexpr std::string_view tables_path = "fx/paper_print/paperPrintTables.wgsl";
// The one sampled texture the print loads without filtering (the others are
// read-only storage textures).
const std::vector<std::string> unfiltered = {"grainTable"};

// The program of entry `entry` in the module at `path`.
Effect module_program(Gpu& gpu, std::string_view path, std::string label, std::string entry,
                      WGPUTextureFormat format, const std::vector<std::string>& names) {
  const ShaderSource& s = compiled_in(shaders::paper_print::find(path), "paperPrint", path);
  return entry_program(gpu, s, std::move(label), std::move(entry), format, names);
}

Effect table_program(Gpu& gpu, std::string label, std::string entry, WGPUTextureFormat format) {
  return module_program(gpu, tables_path, std::move(label), std::move(entry), format, {});
}

// Whether the print takes one sample a pixel at pixel scale `scale`: unless
// the scale as written, the f32 the shader compares, is below 1.
bool one_sample(double scale) { return !(blocks::as_written_f32(scale) < 1.0f); }

// Whether the plainest variant of `program`, the one built first, is ready.
bool plain_ready(Effect& program) { return program.built_for_blocks(blocks::MovesParams{}, blocks::FieldParams{}); }

// Waits, as a draw does, for the build of the plainest variant of `program`
// to end: false when this frame's wait for it runs out, which is noted as a
// miss. A failed build has ended too; only a draw with it reports that.
// Without a wait scope it waits up to the build limit and then gives true,
// where a draw would fault: the next build may then overlap this one.
bool plain_build_ended(Effect& program) {
  Variants& variants = program.variants();
  Pipeline& plain = variants.cell(variants.choose(true, true));
  PipelineWait* scope = PipelineWait::current();
  if (plain.ready_within(scope ? scope->limit() : pipeline_build_limit) || !plain.failure().empty() || !scope)
    return true;
  scope->note_missed();
  return false;
}

// Sub-samples per side the print takes at pixel scale s. Where the GPU's
// 1 / s rounds across a whole number it takes one more, reads past the table
// and works those sub-samples out in place.
uint32_t grain_samples(float s) {
  if (one_sample(s)) return 1;
  return static_cast<uint32_t>(std::clamp(std::ceil(1.0 / static_cast<double>(s)), 1.0, 4.0));
}

// Whether any way of working out the taps of blocks 0 to count - 1 of edge
// `block` (source pixels) reads the same texels: every step is exact (an edge
// of whole quarters, positions well within the float grid), or every tap lies
// clear of a tie of the nearest-texel rounding by more than the float error.
bool taps_clear_of_ties(double block, double count) {
  if (block * 4 == std::floor(block * 4) && (count + 1) * block < 1048576.0) return true;
  for (double c = 0; c < count; ++c) {
    for (double d : {-0.25, 0.0, 0.25}) {
      const double x = (c + 0.5) * block + d * block;
      const double off = std::abs(x - std::floor(x) - 0.5);
      if (!(off > 1e-6 + 1e-6 * std::abs(x))) return false;
    }
  }
  return true;
}

// Blocks per side of the noise and block tables: every index a sample inside
// the frame reaches, and one more.
struct BlockGrid {
  double columns, rows;
};
BlockGrid block_grid(const blocks::PaperPrintParams& p) {
  const double block = blocks::as_written_f32(p.block.x);
  return {std::floor(static_cast<float>(p.resolution.x) / block) + 2,
          std::floor(static_cast<float>(p.resolution.y) / block) + 2};
}

}  // namespace

Programs::Programs(Gpu& gpu, bool block_table)
    : blank_(gpu.texture({1, 1}, WGPUTextureFormat_RGBA32Float, "qvstudio.fx.paperPrint.blank")),
      block_table_(block_table) {}

Effect& Programs::print(Gpu& gpu, bool canvas, bool whole) {
  return built_once(prints_[canvas ? 1 : 0][whole ? 1 : 0], [&] {
    const std::string label = canvas ? "qvstudio.fx.paperPrint.canvas" : "qvstudio.fx.paperPrint";
    return module_program(gpu, canvas ? canvas_path : scale1_path, whole ? label : label + ".sub",
                          whole ? "fs_paper_print_whole" : "fs_paper_print", WGPUTextureFormat_RGBA16Float,
                          unfiltered);
  });
}

Effect& Programs::blocks_program(Gpu& gpu, bool canvas) {
  return built_once(canvas ? canvas_blocks_ : scale1_blocks_, [&] {
    return module_program(gpu, canvas ? canvas_path : scale1_path,
                          canvas ? "qvstudio.fx.paperPrint.canvas.blocks" : "qvstudio.fx.paperPrint.blocks",
                          "fs_paper_blocks", WGPUTextureFormat_RGBA32Float, unfiltered);
  });
}

const Target* Programs::block_reads(Gpu& gpu, bool canvas, Frame& frame, const blocks::PaperPrintParams& p,
                                    const Target& source) {
  if (!block_table_) return nullptr;
  // Two texels a block of the grid, at most 2^22 (64 MiB: a 4K frame of
  // blocks of 2).
  const WGPULimits& limits = gpu.limits();
  const auto [columns, rows] = block_grid(p);
  // A grid under 1 would fail the noise table's size check below too; the
  // terms here keep the casts to its size defined.
  if (!(columns >= 1 && rows >= 1 && 2 * columns <= limits.maxTextureDimension2D &&
        rows <= limits.maxTextureDimension2D && 2 * columns * rows <= 4194304.0))
    return nullptr;
  // Each block's gate noises are copied from the noise table, recorded
  // earlier in this frame or kept: without one as large there is no table.
  const Size blocks_size{static_cast<uint32_t>(columns), static_cast<uint32_t>(rows)};
  if (!cells_ || cells_->size != blocks_size) return nullptr;
  const double source_block = canvas ? blocks::as_written_f32(p.canvasBlock) : blocks::as_written_f32(p.block.x);
  if (!taps_clear_of_ties(source_block, std::max(columns, rows))) return nullptr;
  // A block's reads take nothing from the moves or the field: the table is
  // drawn by the program built for neither.
  Effect& table_program = blocks_program(gpu, canvas);
  const blocks::MovesParams no_moves{};
  const blocks::FieldParams no_field{};
  if (!write_blocks(table_program, uniform("params", p), uniform("field", no_field), uniform("moves", no_moves)).ok())
    return nullptr;
  // A table whose program is not ready is left out: the print reads every
  // block in place. This is the only guard against the print reading a
  // cleared table that was never drawn.
  if (!table_program.built_for_blocks(no_moves, no_field)) return nullptr;
  const Size size{static_cast<uint32_t>(2 * columns), static_cast<uint32_t>(rows)};
  if (!blocks_ || blocks_->size != size)
    blocks_ = gpu.texture(size, WGPUTextureFormat_RGBA32Float, "qvstudio.fx.paperPrint.blockReads");
  const Named<WGPUTextureView> textures[] = {{"src", source.view.get()},
                                             {"grainTable", blank_.view.get()},
                                             {"cellTable", cells_->view.get()},
                                             {"blockTable", blank_.view.get()}};
  table_program.draw_into(frame, blocks_->view.get(), false, Resources{textures, {}, {}});
  return &*blocks_;
}

// A table is drawn in the frame that first reads it and counts as drawn
// (`drawn`) only once that frame is submitted: a frame the caller drops
// leaves it to be drawn again. One whose program is not ready yet is left
// out and the print works its values out in place. The node outlives the
// frames it draws into.
bool Programs::draw_table(Frame& frame, Effect& program, const Target& table, std::function<void()> drawn) {
  if (!plain_ready(program)) return false;
  program.draw_into(frame, table.view.get(), false, Resources{});
  frame.after_submit(std::move(drawn));
  return true;
}

Result<void> Programs::tables(Gpu& gpu, Frame& frame, const blocks::PaperPrintParams& p) {
  const WGPULimits& limits = gpu.limits();
  const double most = limits.maxTextureDimension2D;
  const double width = static_cast<float>(p.resolution.x), height = static_cast<float>(p.resolution.y);
  const float s = static_cast<float>(p.pixelScale);

  const auto [columns, rows] = block_grid(p);
  const bool cells_fit = columns >= 2 && rows >= 2 && columns <= most && rows <= most;
  const Size cells_size = cells_fit ? Size{static_cast<uint32_t>(columns), static_cast<uint32_t>(rows)} : Size{1, 1};
  if (!cells_fit) {
    cells_.reset();
  } else if (!cells_ || cells_->size != cells_size || !cells_drawn_) {
    if (!cells_ || cells_->size != cells_size) {
      cells_ = gpu.texture(cells_size, WGPUTextureFormat_RGBA32Float, "qvstudio.fx.paperPrint.cells");
      cells_drawn_ = false;
    }
    Effect& program = built_once(cells_program_, [&] {
      return table_program(gpu, "qvstudio.fx.paperPrint.cells", "fs_paper_cells", WGPUTextureFormat_RGBA32Float);
    });
    auto drawn = [this, table = *cells_] {
      if (cells_ && cells_->texture.get() == table.texture.get()) cells_drawn_ = true;
    };
    if (!draw_table(frame, program, *cells_, drawn)) cells_.reset();
  }

  // The grain, only while the paper has grain, and at most 2^24 texels (a 4K
  // frame's sub-samples at pixel scale 1 are 8.3 million).
  if (!(static_cast<float>(p.finish0.y) > 0.001f)) {
    grain_.reset();
    return {};
  }
  const uint32_t n = grain_samples(s);
  const double grain_width = width * n, grain_height = height * n;
  const bool grain_fits = std::isfinite(s) && grain_width >= 2 && grain_height >= 1 && grain_width <= most &&
                          grain_height <= most && grain_width * grain_height <= 16777216.0;
  if (!grain_fits) {
    grain_.reset();
    return {};
  }
  const Size grain_size{static_cast<uint32_t>(grain_width), static_cast<uint32_t>(grain_height)};
  if (grain_ && grain_->size == grain_size && grain_scale_ == s) return {};
  if (!grain_ || grain_->size != grain_size) {
    grain_ = gpu.texture(grain_size, WGPUTextureFormat_R32Float, "qvstudio.fx.paperPrint.grain");
    grain_scale_.reset();
  }
  Effect& program = built_once(grain_program_, [&] {
    return table_program(gpu, "qvstudio.fx.paperPrint.grain", "fs_paper_grain", WGPUTextureFormat_R32Float);
  });
  blocks::Vec4F32 scale;
  scale.value = {p.pixelScale, 0, 0, 0};
  QV_TRY(program.write("grainScale", scale));
  auto drawn = [this, table = *grain_, s] {
    if (grain_ && grain_->texture.get() == table.texture.get()) grain_scale_ = s;
  };
  if (!draw_table(frame, program, *grain_, drawn)) grain_.reset();
  return {};
}

Result<void> Programs::draw(Gpu& gpu, bool same_size, Frame& frame, const Target& source, const Target& output,
                            const blocks::PaperPrintParams& p, const blocks::MovesParams& moves,
                            const blocks::FieldParams& field) {
  const bool whole = one_sample(p.pixelScale);
  // A print program is built only once every other print build of the node
  // has ended: two builds at once hold the compiler's memory twice. A frame
  // whose wait for one runs out is left out.
  if (!prints_[!same_size ? 1 : 0][whole ? 1 : 0])
    for (auto& module : prints_)
      for (auto& built : module)
        if (built && !plain_build_ended(*built)) return {};
  Effect& program = print(gpu, !same_size, whole);
  QV_TRY(write_blocks(program, uniform("params", p), uniform("field", field), uniform("moves", moves)));
  QV_TRY(tables(gpu, frame, p));
  const bool grain = grain_ && static_cast<float>(p.finish0.y) > 0.001f;
  const Target* reads = block_reads(gpu, !same_size, frame, p, source);
  const Named<WGPUTextureView> textures[] = {{"src", source.view.get()},
                                             {"grainTable", grain ? grain_->view.get() : blank_.view.get()},
                                             {"cellTable", cells_ ? cells_->view.get() : blank_.view.get()},
                                             {"blockTable", reads ? reads->view.get() : blank_.view.get()}};
  program.draw_into(frame, output.view.get(), false, Resources{textures, {}, {}});
  return {};
}

}  // namespace qv::fx::paper_print
