/*
 * Splits the built effects, those whose registry entry has a `make`, by the effects spec: ids with
 * an entry are offered, and ids without one can have their render defaults looked up instead.
 */
#include "plugin/demo/offered.h"

#include "plugin/spec/spec.h"
#include "render/defaults/defaults.h"
#include "render/node/registry.h"

namespace qv::demo {

std::vector<std::string> offered_effects() {
  std::vector<std::string> ids;
  for (const RegistryEntry& e : registry())
    if (e.make && find_effect(spec(), e.id)) ids.emplace_back(e.id);
  return ids;
}

std::string held_params(std::string_view id) {
  for (const RegistryEntry& e : registry())
    if (e.make && e.id == id && !find_effect(spec(), id))
      if (auto d = defaults(id); d && d->is_object()) return d->dump();
  return {};
}

}  // namespace qv::demo
