// The Designer's compiled-in effect rows, generated from the engine's effects
// spec (gen_effect_rows.cpp): per effect its id, name, default parameters and
// looks as compact JSON text, in the spec's order; the blend modes; and the
// effect list the page edits from. Static and read-only.
#pragma once

#include <cstddef>

namespace qvdesigner {

struct EffectLook {
  const char* key;     // "house" for the default look
  const char* label;
  const char* params;  // compact JSON object
};

struct EffectRow {
  const char* key;     // the effect's "id"
  const char* label;   // its "name"
  const char* params;  // its "house" object, compact JSON
  const EffectLook* looks;
  size_t look_count;
};

struct BlendMode {
  const char* key;
  const char* label;
};

extern const EffectRow kEffects[];
extern const size_t kEffectCount;
extern const BlendMode kBlendModes[];
extern const size_t kBlendModeCount;

// {"effects":[{id, name, controls, folds, house, looks:[{id, name, params}]}],
//  "blendModes", "appears", "mixDefault"}: what the page needs to edit a stack.
extern const char* const kPageEffects;

}  // namespace qvdesigner
