// Reading the stack the Designer hands back into a plain record of layers
// that the plug-in's parameters can hold. Pure; any thread.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace qvofx {

struct EditLayer {
  int layer = 0;  // the instance layer of the step ("uid" "L<n>"); 0 for a new layer
  std::string id;
  std::string look;
  std::string blend;
  std::string appears;
  bool enabled = true;
  double opacity = 100;   // 0..100
  double softness = 25;   // 0..100
  std::map<std::string, std::string> values;  // control key to value text
};

struct Edit {
  double loop_seconds = 6;
  int transfer = 0;
  std::vector<EditLayer> layers;
};

// Reads `text` strictly: a "doc" with "loopSeconds" 0.5..600 and a whole
// "transfer" 0..2, and "steps" of at most `max_layers` objects (exactly one
// when the limit is 1), each with a non-empty "id" and "look", "enabled"
// 0..1, "mix" with non-empty "blend" and "appears" and "opacity" and
// "softness" 0..1, and "values" of strings and numbers only; steps with a
// "uid" ("L" and one digit, rising, at most the limit) come first. True
// booleans count as the numbers 1 and 0. On false `edit` is untouched and,
// for a stack that is not one, a step count, loop length or transfer out of
// range, `reason` (when given) receives what was wrong.
bool read_edit(std::string_view text, int max_layers, Edit& edit, std::string* reason = nullptr);

// A number's value text: whole numbers without a fraction, others in the
// shortest form that reads back exactly.
std::string number_text(double value);

}  // namespace qvofx
