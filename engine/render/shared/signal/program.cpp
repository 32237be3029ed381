#include "render/shared/signal/program.h"

#include <optional>
#include <utility>

#include "base/fault.h"

namespace qv::signal {

Effect fragment_program(Gpu& gpu, const ShaderSource* source, std::string_view path, std::string label,
                        std::string entry, const std::vector<std::string>& unfilterable, WGPUTextureFormat format) {
  if (!source) fault(label + ": no compiled-in program " + std::string(path));
  EffectDesc desc;
  desc.label = std::move(label);
  desc.targets = {ColorTarget{format, std::nullopt, WGPUColorWriteMask_All}};
  desc.fragment_entry = std::move(entry);
  return Effect::make(gpu, source->wgsl, source->layout, std::move(desc), std::nullopt, 1, unfilterable, false);
}

}  // namespace qv::signal
