#include "render/fx/thermal/pass.h"

#include "render/shared/signal/program.h"
#include "thermal_shaders.h"

namespace qv::fx::thermal {

Effect make_program(Gpu& gpu, std::string_view path, std::string label, std::string entry) {
  return signal::fragment_program(gpu, shaders::thermal::find(path), path, std::move(label), std::move(entry));
}

}  // namespace qv::fx::thermal
