/*
 * Turns the Designer's JSON into an Edit and formats numbers as value text. read_edit checks the
 * root, the step count and the document settings before it goes through the steps, and collects
 * everything in a local record. The helpers test presence, type and range together, so a missing
 * key is refused just like a bad one. Control values all end up as text, which apply_edit later
 * reads according to the control's kind.
 */
#include "plugin/edit_reader.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include <nlohmann/json.hpp>

namespace qvofx {
namespace {

using nlohmann::json;

// Numbers and booleans both count as numbers.
bool number_of(const json& v, double& out) {
  // The JSON library does not count booleans as numbers, so they are handled first.
  if (v.is_boolean()) {
    out = v.get<bool>() ? 1 : 0;
    return true;
  }
  if (!v.is_number()) return false;
  out = v.get<double>();
  return std::isfinite(out);
}

// The output may already be overwritten when the range test fails, so callers must not use it
// after false.
bool number_in(const json& object, const char* key, double low, double high, double& out) {
  const auto it = object.find(key);
  return it != object.end() && number_of(*it, out) && out >= low && out <= high;
}

bool text_of(const json& object, const char* key, std::string& out) {
  const auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return false;
  out = it->get<std::string>();
  return !out.empty();
}

}  // namespace

std::string number_text(double value) {
  if (!std::isfinite(value)) return "0";
  // Below 1e15 a whole double converts to an integer without loss, so 3.0 becomes "3".
  if (value == std::trunc(value) && std::fabs(value) < 1e15) {
    char text[32];
    std::snprintf(text, sizeof text, "%lld", static_cast<long long>(value));
    return text;
  }
  char text[40];
  // Tries more digits until the text reads back as the same value: 0.1 stops at one digit. 17
  // digits are enough for any double.
  for (int precision = 1; precision <= 17; ++precision) {
    std::snprintf(text, sizeof text, "%.*g", precision, value);
    if (std::strtod(text, nullptr) == value) break;
  }
  return text;
}

bool read_edit(std::string_view text, int max_layers, Edit& edit, std::string* reason) {
  auto refuse = [reason](std::string why) {
    if (reason) *reason = std::move(why);
    return false;
  };
  // The last argument turns exceptions off; broken text gives a discarded value, tested next.
  const json root = json::parse(text.begin(), text.end(), nullptr, false);
  if (root.is_discarded() || !root.is_object()) return refuse("the Designer's answer is not a stack");
  const auto doc = root.find("doc");
  const auto steps = root.find("steps");
  if (doc == root.end() || !doc->is_object() || steps == root.end() || !steps->is_array()) {
    return refuse("the stack has no document or no steps");
  }
  const size_t count = steps->size();
  const int most = std::max(max_layers, 0);
  if (count > static_cast<size_t>(most)) {
    return refuse("it has " + std::to_string(count) + " layers, and this plug-in holds at most " +
                  std::to_string(most));
  }
  if (max_layers == 1 && count != 1) return refuse("this plug-in holds exactly one layer, the stack has " +
                                                   std::to_string(count));
  Edit read;
  double transfer = 0;
  if (!number_in(*doc, "loopSeconds", 0.5, 600, read.loop_seconds)) {
    return refuse("the loop length must be 0.5 to 600 seconds");
  }
  if (!number_in(*doc, "transfer", 0, 2, transfer) || transfer != std::trunc(transfer)) {
    return refuse("the footage transfer must be 0, 1 or 2");
  }
  read.transfer = static_cast<int>(transfer);
  // These two enforce the order of steps: L1, L3, then one without a uid passes, while L2 before
  // L1, a repeated L1, or a uid after a step without one is refused.
  bool lacked_uid = false;
  int previous = 0;
  for (const json& step : *steps) {
    // Faults inside a step return without a reason, which makes open_designer show its general
    // message.
    if (!step.is_object()) return false;
    EditLayer layer;
    if (!text_of(step, "id", layer.id) || !text_of(step, "look", layer.look)) return false;
    const auto mix = step.find("mix");
    const auto values = step.find("values");
    if (mix == step.end() || !mix->is_object() || values == step.end() || !values->is_object()) return false;
    double enabled = 0;
    if (!number_in(step, "enabled", 0, 1, enabled)) return false;
    layer.enabled = enabled != 0;
    if (!text_of(*mix, "blend", layer.blend) || !text_of(*mix, "appears", layer.appears)) return false;
    if (!number_in(*mix, "opacity", 0, 1, layer.opacity) || !number_in(*mix, "softness", 0, 1, layer.softness)) {
      return false;
    }
    // EditLayer holds percentages, so 0.25 in the stack becomes 25.
    layer.opacity *= 100;
    layer.softness *= 100;
    const auto uid = step.find("uid");
    if (uid != step.end()) {
      if (lacked_uid || !uid->is_string()) return false;
      const std::string u = uid->get<std::string>();
      if (u.size() != 2 || u[0] != 'L' || u[1] < '0' || u[1] > '9') return false;
      const int n = u[1] - '0';
      if (n <= previous || n > max_layers || n < 1) return false;
      layer.layer = n;
      previous = n;
    } else {
      lacked_uid = true;
    }
    for (const auto& [key, value] : values->items()) {
      double number = 0;
      if (value.is_string()) {
        layer.values[key] = value.get<std::string>();
      } else if (number_of(value, number)) {
        // A boolean arrives here as "1" or "0", a form apply_edit understands for check controls.
        layer.values[key] = number_text(number);
      } else {
        return false;
      }
    }
    read.layers.push_back(std::move(layer));
  }
  // The caller's record is replaced only now, when nothing can be refused any more.
  edit = std::move(read);
  return true;
}

}  // namespace qvofx
