#include "render/fx/grid_glyph/pass.h"

#include <string>

#include "grid_glyph_shaders.h"
#include "render/fx/grid_glyph/params.h"
#include "render/node/program.h"
#include "render/reuse/reuse.h"

namespace qv::fx::grid_glyph {

namespace {

Effect program(Gpu& gpu, std::string_view path, std::string label) {
  return compiled_program(gpu, shaders::grid_glyph::find(path), "gridGlyph", path, label);
}

}  // namespace

Programs make_programs(Gpu& gpu) {
  return Programs{program(gpu, main_path, "qvstudio.gridGlyph"), program(gpu, scale1_path, "qvstudio.gridGlyph.1")};
}

Result<void> draw(Programs& p, Frame& frame, const Target& source, const Target& output, const Blocks& b) {
  const bool same = source.size == output.size;
  Effect& program = same ? p.scale1 : p.main;
  QV_TRY(program.write("gg", b.gg));
  QV_TRY(program.write("field", b.field));
  QV_TRY(program.write("moves", b.moves));
  const Named<WGPUTextureView> textures[] = {{"src_tex", source.view.get()}};
  program.draw_into(frame, output.view.get(), false, Resources{textures, {}, {}});
  return {};
}

}  // namespace qv::fx::grid_glyph
