/*
 * Builds the shader variants of the dithered text effect and records their draws into a frame.
 * Programs keeps the variants and the cell table from frame to frame; draw_classic picks its
 * programs from it by the canvas flag, records the cells pass when there is a grid, then draws the
 * main program over the output with the table's buffer bound. draw_letters takes a program the
 * caller has already fetched and uses no table. Parameter blocks are written before the draw that
 * reads them, and a failed write ends the call with its error.
 */
#include "render/fx/dithertext/pass.h"

#include "dithertext_shaders.h"
#include "render/node/program.h"
#include "render/reuse/reuse.h"
#include "render/shared/cells/table_node.h"

namespace qv::fx::dithertext {

namespace {

constexpr CompiledBundles shader{shaders::dithertext::find, "dithertext"};

}  // namespace

// The switch is matched letter for letter, so even a change of spacing in the shader text counts
// as a missing switch. Only the first match is replaced, in a copy.
std::optional<std::string> canvas_source(std::string_view wgsl) {
  constexpr std::string_view off = "DITHERTEXT_CANVAS: bool = false;";
  const size_t at = wgsl.find(off);
  if (at == std::string_view::npos) return std::nullopt;
  std::string out(wgsl);
  out.replace(at, off.size(), "DITHERTEXT_CANVAS: bool = true;");
  return out;
}

Programs::Programs(Gpu& gpu, bool table)
    : main_(Effect::create(gpu, shader(main_path).wgsl, shader(main_path).layout, "qvstudio.dithertext")),
      table_on_(table) {}

namespace {

// A program's text with its canvas switch on.
Result<std::string> canvas_text(const ShaderSource& s) {
  auto text = canvas_source(s.wgsl);
  if (!text) return make_error(ErrorKind::internal, "dithertext: " + std::string(s.path) + " has no DITHERTEXT_CANVAS");
  return std::move(*text);
}

}  // namespace

// The pointer looks into this object and holds only while Programs stays in place. A failed canvas
// build leaves its slot empty, so the next call tries again.
Result<Effect*> Programs::classic(Gpu& gpu, bool canvas) {
  if (!canvas) return &main_;
  if (!canvas_) {
    auto text = canvas_text(shader(main_path));
    if (!text.ok()) return text.error();
    canvas_ = Effect::create(gpu, *text, shader(main_path).layout, "qvstudio.dithertext.canvas");
  }
  return &*canvas_;
}

Result<Effect*> Programs::cells(Gpu& gpu, bool canvas) {
  std::optional<Effect>& slot = canvas ? cells_canvas_ : cells_;
  if (!slot) {
    const ShaderSource& s = shader(table_path);
    // The source handed to entry_program below is made from this local text, so the text has to
    // live until that call returns.
    std::string text(s.wgsl);
    if (canvas) {
      auto on = canvas_text(s);
      if (!on.ok()) return on.error();
      text = std::move(*on);
    }
    const ShaderSource source{s.path, text, s.layout};
    slot = entry_program(gpu, source, canvas ? "qvstudio.dithertext.cells.canvas" : "qvstudio.dithertext.cells",
                         "fs_dithertext_cells", WGPUTextureFormat_R8Unorm);
  }
  return &*slot;
}

Effect& Programs::letters(Gpu& gpu) {
  return built_once(letters_, [&] {
    return Effect::create(gpu, shader(letters_path).wgsl, shader(letters_path).layout, "qvstudio.dithertext.letters");
  });
}

Result<void> draw_classic(Gpu& gpu, Programs& programs, bool canvas, Frame& frame, const Target& source,
                          const Target& atlas, WGPUSampler sampler, const Target& output, const ClassicBlocks& b) {
  auto program = programs.classic(gpu, canvas);
  if (!program.ok()) return program.error();
  // The cell side and output size as the shader works them out in f32.
  const float side = std::max(4.0f * static_cast<float>(b.dither.pixelScale), static_cast<float>(b.dither.cell.x));
  // With a pixel scale of 2 and a cell 6 wide the side is max(8, 6) = 8. A resolution of 0 counts
  // as 1, and no grid means no cells pass.
  const std::optional<std::array<double, 2>> grid =
      programs.table_on()
          ? shared::table_from_origin(gpu, programs.table(), side,
                                      std::max(static_cast<float>(b.dither.resolution.x), 1.0f),
                                      std::max(static_cast<float>(b.dither.resolution.y), 1.0f))
          : std::nullopt;
  // Both programs are given this one block, so they agree on the grid; the main program gets it
  // even when there is no grid.
  const blocks::Vec4F32 rest_grid = shared::sized_rest_grid(gpu, programs.table(), grid);
  const Named<WGPUBuffer> buffers[] = {{"restCells", programs.table().buffer()}};
  // This pass has to be recorded ahead of the main draw, which reads the averages it leaves in
  // restCells.
  if (grid) {
    auto cells = programs.cells(gpu, canvas);
    if (!cells.ok()) return cells.error();
    QV_TRY((*cells)->write("dither", b.dither));
    QV_TRY((*cells)->write("restGrid", rest_grid));
    const Named<WGPUTextureView> textures[] = {{"src_tex", source.view.get()}};
    (*cells)->draw_into(frame, programs.table().grid(), false, Resources{textures, {}, buffers});
  }
  // A write that fails from here on returns with the output undrawn, though the cells pass may
  // already be in the frame.
  Effect& main = **program;
  QV_TRY(main.write("dither", b.dither));
  QV_TRY(main.write("field", b.field));
  QV_TRY(main.write("dm", b.dm));
  QV_TRY(main.write("moves", b.moves));
  QV_TRY(main.write("restGrid", rest_grid));
  const Named<WGPUTextureView> textures[] = {{"src_tex", source.view.get()}, {"atlas_tex", atlas.view.get()}};
  const Named<WGPUSampler> samplers[] = {{"src_sampler", sampler}};
  main.draw_into(frame, output.view.get(), false, Resources{textures, samplers, buffers});
  return {};
}

Result<void> draw_letters(Effect& program, Frame& frame, const Target& source, const Target& atlas,
                          WGPUSampler sampler, const LetterPictures& pictures, const Target& output,
                          const blocks::LettersParams& letters, const blocks::DitherMotionParams& dm) {
  QV_TRY(program.write("letters", letters));
  QV_TRY(program.write("dm", dm));
  const Named<WGPUTextureView> textures[] = {{"src_tex", source.view.get()}, {"atlas_tex", atlas.view.get()},
                                             {"screen_tex", pictures.screen}, {"info_tex", pictures.info},
                                             {"noise_tex", pictures.noise},   {"mask_tex", pictures.mask}};
  const Named<WGPUSampler> samplers[] = {{"src_sampler", sampler}};
  program.draw_into(frame, output.view.get(), false, Resources{textures, samplers, {}});
  return {};
}

}  // namespace qv::fx::dithertext
