#include "render/fx/bricks/pass.h"

#include <string>

#include "bricks_shaders.h"
#include "render/node/program.h"

namespace qv::fx::bricks {

Effect make_program(Gpu& gpu) {
  return compiled_program(gpu, shaders::bricks::find(program_path), "bricks", program_path, program_label);
}

}  // namespace qv::fx::bricks
