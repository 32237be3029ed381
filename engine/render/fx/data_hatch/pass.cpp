/*
 * Builds the effect's shader programs and records its four passes, each feeding the next. The
 * cells pass reads the source, the rows pass reads the cells, the glyphs pass reads both, and the
 * main pass combines source, glyph choices and atlas into the output. A source whose size differs
 * from the output's needs canvas variants of the first and last program, which draw builds on
 * first use and keeps in Programs. The work targets stay in Targets between frames.
 */
#include "render/fx/data_hatch/pass.h"

#include <string>
#include <vector>

#include "data_hatch_shaders.h"
#include "render/compiled_out/compiled_out.h"
#include "render/node/program.h"
#include "render/reuse/reuse.h"
#include "render/shared/data_target/data_target.h"

namespace qv::fx::data_hatch {

namespace {

const ShaderSource& bundle(std::string_view module) {
  const std::string path = "fx/data_hatch/" + std::string(module) + ".wgsl";
  return compiled_in(shaders::data_hatch::find(path), "dataHatch", path);
}

Effect program(Gpu& gpu, std::string_view wgsl, std::string_view layout, std::string label,
               WGPUTextureFormat format, std::vector<std::string> unfilterable) {
  return Effect::fullscreen(gpu, wgsl, layout, std::move(label), format, unfilterable);
}

// One shader text serves both variants: it carries the HATCH_CANVAS flag as true, so the plain
// variant is the one that rewrites it to false.
Effect cells_program(Gpu& gpu, bool canvas) {
  const ShaderSource& s = bundle("hatchCells");
  const std::string text = canvas ? std::string(s.wgsl) : set_flag(s.wgsl, "HATCH_CANVAS", true, false);
  return program(gpu, text, s.layout, canvas ? "qvstudio.dataHatch.cells.canvas" : "qvstudio.dataHatch.cells",
                 WGPUTextureFormat_RGBA32Float, {});
}

Effect main_program(Gpu& gpu, bool canvas) {
  const ShaderSource& s = bundle(canvas ? "dataHatchCanvas" : "dataHatch");
  // glyphs_tex is listed as unfilterable because its target is rgba32float, which WebGPU does not
  // filter without an optional feature. The work passes list their inputs for the same reason.
  return program(gpu, s.wgsl, s.layout, canvas ? "qvstudio.dataHatch.canvas" : "qvstudio.dataHatch",
                 WGPUTextureFormat_RGBA16Float, {"glyphs_tex"});
}

}  // namespace

// The two canvas variants start empty, so a node that meets only sources of the output's size does
// not pay for compiling them.
Programs make_programs(Gpu& gpu) {
  const ShaderSource& rows = bundle("hatchRows");
  const ShaderSource& glyphs = bundle("hatchGlyphs");
  return Programs{cells_program(gpu, false),
                  program(gpu, rows.wgsl, rows.layout, "qvstudio.dataHatch.rows", WGPUTextureFormat_RGBA32Float,
                          {"cells_tex"}),
                  program(gpu, glyphs.wgsl, glyphs.layout, "qvstudio.dataHatch.glyphs", WGPUTextureFormat_RGBA32Float,
                          {"cells_tex", "rows_tex"}),
                  main_program(gpu, false),
                  std::nullopt,
                  std::nullopt};
}

Result<void> draw(Gpu& gpu, Programs& p, Targets& t, Frame& frame, const Target& source, const Target& output,
                  Size grid, const Blocks& b, WGPUTextureView atlas, WGPUSampler sampler) {
  using data_target::ensure_data_target;
  constexpr WGPUTextureFormat f32x4 = WGPUTextureFormat_RGBA32Float;
  ensure_data_target(gpu, t.cells, grid, f32x4, "qvstudio.dataHatch.cellsTarget");
  // The rows target is a strip: one texel for each grid row, laid along x, with height 1.
  ensure_data_target(gpu, t.rows, {grid.height, 1}, f32x4, "qvstudio.dataHatch.rowsTarget");
  ensure_data_target(gpu, t.glyphs, grid, f32x4, "qvstudio.dataHatch.glyphsTarget");
  const bool canvas = !(source.size == output.size);
  // The variants must exist before the references below are taken, since those dereference the
  // optionals.
  if (canvas && !p.cells_canvas) p.cells_canvas = cells_program(gpu, true);
  if (canvas && !p.main_canvas) p.main_canvas = main_program(gpu, true);
  Effect& cells = canvas ? *p.cells_canvas : p.cells;
  Effect& main = canvas ? *p.main_canvas : p.main;

  // A program's blocks are written before its own draw is recorded. A failed write returns at
  // once, leaving the passes recorded so far in the frame.
  QV_TRY(cells.write("hatch", b.hatch));
  const Named<WGPUTextureView> cells_in[] = {{"src_tex", source.view.get()}};
  cells.draw_into(frame, t.cells->view.get(), false, Resources{cells_in, {}, {}});
  QV_TRY(p.rows.write("hatch", b.hatch));
  const Named<WGPUTextureView> rows_in[] = {{"cells_tex", t.cells->view.get()}};
  p.rows.draw_into(frame, t.rows->view.get(), false, Resources{rows_in, {}, {}});
  QV_TRY(p.glyphs.write("hatch", b.hatch));
  const Named<WGPUTextureView> glyphs_in[] = {{"cells_tex", t.cells->view.get()}, {"rows_tex", t.rows->view.get()}};
  p.glyphs.draw_into(frame, t.glyphs->view.get(), false, Resources{glyphs_in, {}, {}});
  QV_TRY(main.write("hatch", b.hatch));
  QV_TRY(main.write("field", b.field));
  QV_TRY(main.write("moves", b.moves));
  const Named<WGPUTextureView> main_in[] = {
      {"src_tex", source.view.get()}, {"glyphs_tex", t.glyphs->view.get()}, {"atlas_tex", atlas}};
  const Named<WGPUSampler> samplers[] = {{"atlas_sampler", sampler}};
  main.draw_into(frame, output.view.get(), false, Resources{main_in, samplers, {}});
  return {};
}

}  // namespace qv::fx::data_hatch
