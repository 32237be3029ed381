#include "render/fx/stardust/pass.h"

#include <string>

#include "render/node/program.h"
#include "stardust_shaders.h"
#include "render/node/frame.h"

namespace qv::fx::stardust {

Effect make_program(Gpu& gpu) {
  return compiled_program(gpu, shaders::stardust::find(program_path), "stardust", program_path, program_label);
}

Result<void> draw(Effect& program, Frame& frame, const Target& source, const Target& picture, const Target& output,
                  const Blocks& b) {
  return draw_full_frame(program, frame, source, picture, output, uniform("params", b.params),
                         uniform("moves", b.moves));
}

}  // namespace qv::fx::stardust
