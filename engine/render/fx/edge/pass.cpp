#include "render/fx/edge/pass.h"

#include <string>

#include "edge_shaders.h"
#include "render/node/program.h"
#include "render/reuse/reuse.h"

namespace qv::fx::edge {

Effect make_program(Gpu& gpu) {
  return compiled_program(gpu, shaders::edge::find(program_path), "edge", program_path, program_label);
}

}  // namespace qv::fx::edge
