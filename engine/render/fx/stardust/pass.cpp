/*
 * Builds the compiled program from the bundle path and the label that `whole` selects, under the
 * effect's one name.
 */
#include "render/fx/stardust/pass.h"

#include <string>

#include "render/node/program.h"
#include "stardust_shaders.h"

namespace qv::fx::stardust {

Effect make_program(Gpu& gpu, bool whole) {
  const std::string_view path = whole ? whole_path : program_path;
  return compiled_program(gpu, shaders::stardust::find(path), "stardust", path, whole ? whole_label : program_label);
}

}  // namespace qv::fx::stardust
