/*
 * Looks up an id by a linear walk; the first match settles the answer, even when its constructor
 * is null.
 */
#include "render/node/registry.h"

namespace qv {

std::unique_ptr<Node> node_in(std::span<const RegistryEntry> entries, Gpu& gpu, std::string_view id) {
  for (const RegistryEntry& e : entries) {
    if (e.id.size() != id.size() || e.id != id) continue;
    if (!e.make) return nullptr;
    return e.make(gpu);
  }
  return nullptr;
}

}  // namespace qv
