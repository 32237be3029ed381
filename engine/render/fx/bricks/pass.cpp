#include "render/fx/bricks/pass.h"

#include <string>

#include "base/fault.h"
#include "bricks_shaders.h"
#include "render/node/frame.h"

namespace qv::fx::bricks {

Effect make_program(Gpu& gpu) {
  const ShaderSource* source = shaders::bricks::find(program_path);
  if (!source) fault("bricks: no compiled-in program " + std::string(program_path));
  return Effect::create(gpu, source->wgsl, source->layout, std::string(program_label));
}

Result<void> draw(Effect& program, Frame& frame, const Target& source, const Target& output, const Blocks& b) {
  return draw_full_frame(program, frame, source, output, uniform("params", b.params), uniform("field", b.field),
                         uniform("moves", b.moves));
}

}  // namespace qv::fx::bricks
