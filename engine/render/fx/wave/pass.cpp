/*
 * Looks up the compiled-in wave shader by its path and builds the effect's program from it.
 */
#include "render/fx/wave/pass.h"

#include <string>

#include "render/node/program.h"
#include "wave_shaders.h"
#include "render/reuse/reuse.h"

namespace qv::fx::wave {

Effect make_program(Gpu& gpu) {
  return compiled_program(gpu, shaders::wave::find(program_path), "wave", program_path, program_label);
}

}  // namespace qv::fx::wave
