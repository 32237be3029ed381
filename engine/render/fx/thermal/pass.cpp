#include "render/fx/thermal/pass.h"

#include <string>
#include <utility>
#include <vector>

#include "base/fault.h"
#include "render/shared/signal/program.h"
#include "thermal_shaders.h"

namespace qv::fx::thermal {

namespace {

const ShaderSource& bundle(std::string_view path, std::string_view label) {
  const ShaderSource* source = shaders::thermal::find(path);
  if (!source) fault(std::string(label) + ": no compiled-in program " + std::string(path));
  return *source;
}

}  // namespace

Effect make_program(Gpu& gpu, std::string_view path, std::string label, std::string entry) {
  return signal::fragment_program(gpu, shaders::thermal::find(path), path, std::move(label), std::move(entry));
}

Effect make_table_reader(Gpu& gpu, std::string_view path, std::string label, std::string entry,
                         const std::vector<std::string>& unfilterable) {
  const ShaderSource& source = bundle(path, label);
  EffectDesc desc;
  desc.label = std::move(label);
  desc.targets = {ColorTarget{WGPUTextureFormat_RGBA16Float, std::nullopt, WGPUColorWriteMask_All}};
  desc.fragment_entry = std::move(entry);
  return Effect::make(gpu, source.wgsl, source.layout, std::move(desc), std::nullopt, 1, unfilterable, false);
}

Effect make_float_program(Gpu& gpu, std::string_view path, std::string label) {
  const ShaderSource& source = bundle(path, label);
  return Effect::fullscreen(gpu, source.wgsl, source.layout, std::move(label), WGPUTextureFormat_RGBA32Float, {});
}

}  // namespace qv::fx::thermal
