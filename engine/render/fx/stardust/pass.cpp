#include "render/fx/stardust/pass.h"

#include <string>

#include "render/node/program.h"
#include "stardust_shaders.h"

namespace qv::fx::stardust {

Effect make_program(Gpu& gpu) {
  return compiled_program(gpu, shaders::stardust::find(program_path), "stardust", program_path, program_label);
}

}  // namespace qv::fx::stardust
