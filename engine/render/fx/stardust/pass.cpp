#include "render/fx/stardust/pass.h"

#include <string>

#include "base/fault.h"
#include "stardust_shaders.h"

namespace qv::fx::stardust {

Effect make_program(Gpu& gpu) {
  const ShaderSource* source = shaders::stardust::find(program_path);
  if (!source) fault("stardust: no compiled-in program " + std::string(program_path));
  return Effect::create(gpu, source->wgsl, source->layout, std::string(program_label));
}

Result<void> draw(Effect& program, Frame& frame, const Target& source, const Target& picture, const Target& output,
                  const Blocks& b) {
  QV_TRY(program.write("params", b.params));
  QV_TRY(program.write("moves", b.moves));
  const Named<WGPUTextureView> textures[] = {{"src", source.view.get()}, {"picture", picture.view.get()}};
  program.draw_into(frame, output.view.get(), false, Resources{textures, {}, {}});
  return {};
}

}  // namespace qv::fx::stardust
