/*
 * Records one frame as a chain of passes: the source is reduced to one background texel and a cell
 * and matte pair, a noise texture is filled, and the composite reads all of these with the glyph
 * atlas. The analysis runs directly or, with more than one slice, through 32-bit float targets
 * that hold partial results. Both routes end in the same background and cell targets, so the
 * composite needn't know which one ran. The background has to be recorded before the cells, which
 * bind it as an input. Targets are kept between frames and remade when their size changes.
 */
#include "render/fx/pixel_code/pass.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "pixel_code_shaders.h"
#include "render/node/program.h"
#include "render/reuse/reuse.h"

namespace qv::fx::pixel_code {

namespace {

// `unfilterable` lists the bindings fed from RGBA32Float targets, which WebGPU lets a filtering
// sampler read only with an optional feature.
Effect program(Gpu& gpu, std::string_view path, std::string label, std::string entry, size_t targets,
               WGPUTextureFormat format, const std::vector<std::string>& unfilterable = {}) {
  const ShaderSource& s = compiled_in(shaders::pixel_code::find(path), "pixelCode", path);
  return entry_program(gpu, s, std::move(label), std::move(entry), format, unfilterable, targets);
}

// Compares the size alone, so a slot must be used with one format for its whole life.
void sized(Gpu& gpu, std::optional<Target>& slot, Size size, WGPUTextureFormat format, const std::string& label) {
  if (slot && slot->size == size) return;
  slot.reset();
  slot = gpu.texture(size, format, label);
}

void sized_pair(Gpu& gpu, std::optional<std::array<Target, 2>>& slot, Size size, WGPUTextureFormat format,
                const std::string& label) {
  // Both halves are made together at one size, so checking the first is enough.
  if (slot && (*slot)[0].size == size) return;
  slot.reset();
  slot = std::array<Target, 2>{gpu.texture(size, format, label + ".a"), gpu.texture(size, format, label + ".b")};
}

void draw_pair(Frame& frame, Effect& program, const std::array<Target, 2>& pair, const Resources& resources) {
  // The callback gets only the raw handle, so this owner has to live until pass_attachments
  // returns.
  wgpu::BindGroup group = program.bind(resources);
  WGPUTextureView views[] = {pair[0].view.get(), pair[1].view.get()};
  frame.pass_attachments(program.label(), views, std::nullopt, false,
                         [&](WGPURenderPassEncoder pass) { program.encode(pass, group.get(), 3, 1); });
}

constexpr WGPUTextureFormat half_format = WGPUTextureFormat_RGBA16Float;
// For partial sums and noise: a half float can't represent every whole number above 2048, so long
// sums would lose small additions.
constexpr WGPUTextureFormat float_format = WGPUTextureFormat_RGBA32Float;

}  // namespace

Programs make_programs(Gpu& gpu) {
  // The initialisers are positional and the fields share one type, so a swapped pair would still
  // compile; keep the order of `Programs`.
  return Programs{
      program(gpu, "fx/pixel_code/pixelCodeBackground.wgsl", "qvstudio.pixelCode.background", "fs_background", 1,
              half_format),
      program(gpu, "fx/pixel_code/pixelCodeCells.wgsl", "qvstudio.pixelCode.cells", "fs_cells", 2, half_format),
      program(gpu, "fx/pixel_code/pixelCodeBackgroundColumns.wgsl", "qvstudio.pixelCode.backgroundColumns",
              "fs_columns", 1, float_format),
      program(gpu, "fx/pixel_code/pixelCodeBackgroundSum.wgsl", "qvstudio.pixelCode.backgroundSum", "fs_sum", 1,
              half_format, {"columns_tex"}),
      program(gpu, "fx/pixel_code/pixelCodeCellRows.wgsl", "qvstudio.pixelCode.cellRows", "fs_rows", 2,
              float_format),
      program(gpu, "fx/pixel_code/pixelCodeCellFinish.wgsl", "qvstudio.pixelCode.cellFinish", "fs_finish", 2,
              half_format, {"weighted_tex", "counts_tex"}),
      program(gpu, "fx/pixel_code/pixelCodeCellNoise.wgsl", "qvstudio.pixelCode.cellNoise", "fs_noise", 1,
              float_format),
      program(gpu, "fx/pixel_code/pixelCode.wgsl", "qvstudio.pixelCode", "fs_pixelcode", 1, half_format,
              {"noise_tex"}),
      program(gpu, "fx/pixel_code/pixelCodeScale1.wgsl", "qvstudio.pixelCode.1", "fs_pixelcode", 1, half_format,
              {"noise_tex"})};
}

// Example: 3840x2160 into 1280x720 gives a ratio of 9; with cell 24, stride 2 and 90 rows the
// limits are 16, 12 and 91, so the result is 9.
uint32_t slices_for(double canvas_pixels, double output_pixels, double cell, double stride, double rows) {
  const double per = canvas_pixels / std::max(output_pixels, 1.0);
  // The negated test also sends a NaN ratio to 1.
  if (!(per > 1.5)) return 1;
  // The cell limit stops a cell getting more bands than it has walked rows, and the last limit
  // keeps rows times slices, the height of the row target, within 8192.
  const double s = std::min({std::floor(per + 0.5), 16.0, std::floor(cell / std::max(stride, 1.0)),
                             std::floor(8192 / std::max(rows, 1.0))});
  return static_cast<uint32_t>(std::max(s, 1.0));
}

Result<void> draw(Gpu& gpu, Programs& p, Targets& t, Frame& frame, const Inputs& in, const Target& output, Size grid,
                  uint32_t slices, Blocks b) {
  sized(gpu, t.background, {1, 1}, half_format, "qvstudio.pixelCode.backgroundTarget");
  sized_pair(gpu, t.cells, grid, half_format, "qvstudio.pixelCode.cellTarget");
  const WGPUTextureView src = in.source->view.get();
  const WGPUTextureView bg = t.background->view.get();

  if (slices <= 1) {
    // `b` is this call's own copy, so setting the slice count here doesn't reach the caller.
    b.analysis.band.z = 0;
    QV_TRY(p.background.write("analysis", b.analysis));
    {
      const Named<WGPUTextureView> textures[] = {{"src_tex", src}};
      p.background.draw_into(frame, bg, false, Resources{textures, {}, {}});
    }
    QV_TRY(p.cells.write("analysis", b.analysis));
    const Named<WGPUTextureView> textures[] = {{"src_tex", src}, {"bg_tex", bg}};
    draw_pair(frame, p.cells, *t.cells, Resources{textures, {}, {}});
  } else {
    b.analysis.band.z = slices;
    // The same minimum of 2 as in the CPU model; the target has one texel per band column and one
    // row per corner.
    const uint32_t band = static_cast<uint32_t>(std::max(b.analysis.band.x, 2.0));
    sized(gpu, t.columns, {band, 4}, float_format, "qvstudio.pixelCode.backgroundColumnsTarget");
    // Each cell row takes `slices` texel rows, so 90 rows in 9 slices make a height of 810.
    sized_pair(gpu, t.rows, {grid.width, grid.height * slices}, float_format, "qvstudio.pixelCode.cellRowsTarget");
    QV_TRY(p.background_columns.write("analysis", b.analysis));
    {
      const Named<WGPUTextureView> textures[] = {{"src_tex", src}};
      p.background_columns.draw_into(frame, t.columns->view.get(), false, Resources{textures, {}, {}});
    }
    QV_TRY(p.background_sum.write("analysis", b.analysis));
    {
      const Named<WGPUTextureView> textures[] = {{"columns_tex", t.columns->view.get()}};
      p.background_sum.draw_into(frame, bg, false, Resources{textures, {}, {}});
    }
    QV_TRY(p.cell_rows.write("analysis", b.analysis));
    {
      const Named<WGPUTextureView> textures[] = {{"src_tex", src}, {"bg_tex", bg}};
      draw_pair(frame, p.cell_rows, *t.rows, Resources{textures, {}, {}});
    }
    QV_TRY(p.cell_finish.write("analysis", b.analysis));
    const Named<WGPUTextureView> textures[] = {{"weighted_tex", (*t.rows)[0].view.get()},
                                               {"counts_tex", (*t.rows)[1].view.get()}};
    draw_pair(frame, p.cell_finish, *t.cells, Resources{textures, {}, {}});
  }

  sized(gpu, t.noise, grid, float_format, "qvstudio.pixelCode.cellNoiseTarget");
  QV_TRY(p.cell_noise.write("pc", b.pc));
  p.cell_noise.draw_into(frame, t.noise->view.get(), false, Resources{{}, {}, {}});

  // Only the chosen composite receives this frame's blocks.
  Effect& composite = in.same_size ? p.composite1 : p.composite;
  QV_TRY(composite.write("pc", b.pc));
  QV_TRY(composite.write("field", b.field));
  QV_TRY(composite.write("moves", b.moves));
  const Named<WGPUTextureView> textures[] = {{"src_tex", src},
                                             {"cell_tex", (*t.cells)[0].view.get()},
                                             {"matte_tex", (*t.cells)[1].view.get()},
                                             {"noise_tex", t.noise->view.get()},
                                             {"atlas_tex", in.atlas}};
  const Named<WGPUSampler> samplers[] = {{"atlas_sampler", in.sampler}};
  composite.draw_into(frame, output.view.get(), false, Resources{textures, samplers, {}});
  return {};
}

}  // namespace qv::fx::pixel_code
