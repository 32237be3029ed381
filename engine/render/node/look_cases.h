// Test support only: never include this from library code.
//
// An effect's named looks as pixel-test cases: each look of the effect's
// entry in the embedded effects spec, in spec order, its values laid over
// the render defaults as the engine lays them.
#pragma once

#include <string_view>
#include <vector>

#include "render/node/effect_kit.h"

namespace qv::test {

// One case per look, named "look <name>"; a test fails when the effect has
// no entry or no looks. The names stay owned by the spec document.
std::vector<EffectCase> look_cases(std::string_view effect_id);

}  // namespace qv::test
