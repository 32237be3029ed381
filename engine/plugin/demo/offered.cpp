#include "plugin/demo/offered.h"

#include "plugin/spec/spec.h"
#include "render/node/registry.h"

namespace qv::demo {

std::vector<std::string> offered_effects() {
  std::vector<std::string> ids;
  for (const RegistryEntry& e : registry())
    if (e.make && find_effect(spec(), e.id)) ids.emplace_back(e.id);
  return ids;
}

}  // namespace qv::demo
