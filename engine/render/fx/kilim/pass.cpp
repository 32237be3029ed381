#include "render/fx/kilim/pass.h"
#include "render/node/frame.h"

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
  return draw_full_frame(program, frame, source, output,
                         uniform("params", b.params), uniform("field", b.field), uniform("moves", b.moves));
}

}  // namespace qv::fx::kilim
