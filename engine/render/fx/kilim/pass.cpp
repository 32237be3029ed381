#include "render/fx/kilim/pass.h"

#include <string>

#include "base/fault.h"
#include "kilim_shaders.h"

namespace qv::fx::kilim {

Effect make_program(Gpu& gpu) {
  const ShaderSource* source = shaders::kilim::find(program_path);
  if (!source) fault("kilim: no compiled-in program " + std::string(program_path));
  return Effect::create(gpu, source->wgsl, source->layout, std::string(program_label));
}

Result<void> draw(Effect& program, Frame& frame, const Target& source, const Target& output, const Blocks& b) {
  QV_TRY(program.write("params", b.params));
  QV_TRY(program.write("field", b.field));
  QV_TRY(program.write("moves", b.moves));
  const Named<WGPUTextureView> textures[] = {{"src", source.view.get()}};
  program.draw_into(frame, output.view.get(), false, Resources{textures, {}, {}});
  return {};
}

}  // namespace qv::fx::kilim
