/*
 * Builds an Effect from a compiled-in shader bundle, with the null check ahead of the dereference.
 */
#include "render/shared/signal/program.h"

#include <optional>
#include <utility>

#include "base/fault.h"
#include "render/node/program.h"

namespace qv::signal {

Effect fragment_program(Gpu& gpu, const ShaderSource* source, std::string_view path, std::string label,
                        std::string entry, const std::vector<std::string>& unfilterable, WGPUTextureFormat format) {
  // The label is still whole here; the return below moves it away.
  if (!source) fault(label + ": no compiled-in program " + std::string(path));
  return entry_program(gpu, *source, std::move(label), std::move(entry), format, unfilterable);
}

}  // namespace qv::signal
