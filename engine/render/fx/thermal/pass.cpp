#include "render/fx/thermal/pass.h"

#include <string>
#include <utility>

#include "base/fault.h"
#include "thermal_shaders.h"

namespace qv::fx::thermal {

Effect make_program(Gpu& gpu, std::string_view path, std::string label, std::string entry, WGPUTextureFormat format,
                    const std::vector<std::string>& unfilterable) {
  const ShaderSource* source = shaders::thermal::find(path);
  if (!source) fault(label + ": no compiled-in program " + std::string(path));
  EffectDesc desc;
  desc.label = std::move(label);
  desc.targets = {ColorTarget{format, std::nullopt, WGPUColorWriteMask_All}};
  desc.fragment_entry = std::move(entry);
  return Effect::make(gpu, source->wgsl, source->layout, std::move(desc), std::nullopt, 1, unfilterable, false);
}

}  // namespace qv::fx::thermal
