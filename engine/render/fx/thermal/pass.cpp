/*
 * Looks a shader up by path, applies an optional text edit and builds its program.
 */
#include "render/fx/thermal/pass.h"

#include <string>
#include <utility>
#include <vector>

#include "render/shared/signal/program.h"
#include "thermal_shaders.h"

namespace qv::fx::thermal {

Effect make_program(Gpu& gpu, std::string_view path, std::string label, std::string entry,
                    const std::vector<std::string>& unfilterable, WGPUTextureFormat format, const ProgramEdit& edit) {
  const ShaderSource* source = shaders::thermal::find(path);
  std::string text;
  // `source` may point at `changed` until the return, so it lives outside the `if`. An unknown
  // path skips the edit and passes null on.
  ShaderSource changed;
  if (edit && source) {
    text = edited(source->wgsl, edit);
    changed = {source->path, text, source->layout};
    source = &changed;
  }
  return signal::fragment_program(gpu, source, path, std::move(label), std::move(entry), unfilterable, format);
}

}  // namespace qv::fx::thermal
