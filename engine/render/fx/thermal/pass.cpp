#include "render/fx/thermal/pass.h"

#include <string>
#include <utility>
#include <vector>

#include "render/shared/signal/program.h"
#include "thermal_shaders.h"

namespace qv::fx::thermal {

Effect make_program(Gpu& gpu, std::string_view path, std::string label, std::string entry,
                    const std::vector<std::string>& unfilterable, WGPUTextureFormat format) {
  return signal::fragment_program(gpu, shaders::thermal::find(path), path, std::move(label), std::move(entry),
                                  unfilterable, format);
}

}  // namespace qv::fx::thermal
