#include "render/fx/wave/pass.h"

#include <string>

#include "base/fault.h"
#include "wave_shaders.h"
#include "render/node/frame.h"
#include "render/reuse/reuse.h"

namespace qv::fx::wave {

Effect make_program(Gpu& gpu) {
  const ShaderSource* source = shaders::wave::find(program_path);
  if (!source) fault("wave: no compiled-in program " + std::string(program_path));
  return Effect::create(gpu, source->wgsl, source->layout, std::string(program_label));
}

Result<void> draw(Effect& program, Frame& frame, const Target& source, const Target& output, const Blocks& b) {
  return draw_full_frame(program, frame, source, output,
                         uniform("params", b.params), uniform("moves", b.moves), uniform("field", b.field));
}

}  // namespace qv::fx::wave
