#include "render/fx/kilim/pass.h"

#include <string>

#include "kilim_shaders.h"
#include "render/node/program.h"

namespace qv::fx::kilim {

Effect make_program(Gpu& gpu) {
  return compiled_program(gpu, shaders::kilim::find(program_path), "kilim", program_path, program_label);
}

}  // namespace qv::fx::kilim
