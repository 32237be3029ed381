/*
 * Turns the named looks of an effect's spec entry into test cases, merging each look's values with
 * the effect's render defaults.
 */
#include "render/node/look_cases.h"

#include <deque>
#include <string>

#include "plugin/spec/spec.h"
#include "render/js/js.h"

namespace qv::test {

std::vector<EffectCase> look_cases(std::string_view effect_id) {
  // Case names must outlive the cases; the process keeps them.
  static std::deque<std::string> names;
  // `push_back` on a deque leaves its elements in place, so the `c_str` pointers of earlier cases
  // stay valid as names are added.
  std::vector<EffectCase> cases;
  const nlohmann::json* entry = find_effect(spec(), effect_id);
  EXPECT_NE(entry, nullptr) << effect_id << " has an effects-spec entry";
  if (!entry || !entry->contains("looks")) return cases;
  for (const nlohmann::json& look : (*entry)["looks"]) {
    names.push_back("look " + look.value("name", std::string("?")));
    cases.push_back({names.back().c_str(), js::merge(render_defaults(effect_id), look.value("params", nlohmann::json::object()))});
  }
  EXPECT_FALSE(cases.empty()) << effect_id << " has named looks";
  return cases;
}

}  // namespace qv::test
