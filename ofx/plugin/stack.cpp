// The stack text: rebuilt from the instance's parameters for one time on
// every call, never stored. Render threads and the main thread may build the
// same instance's stack at once; handles are fetched under the parameter
// lock only.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "plugin/quorvel.h"
#include "sound/json_text.h"

namespace qvofx {
namespace {

using qvsound::json_number;
using qvsound::json_text;

// Channels outside 0 to 1 are clamped, then rounded to a byte: 1, 0.5, 0 gives "#ff8000", because
// 127.5 rounds up to 128. The buffer fits exactly seven characters and the NUL.
std::string hex_of(double r, double g, double b) {
  auto byte = [](double v) { return static_cast<int>(std::lround(std::clamp(v, 0.0, 1.0) * 255)); };
  char text[8];
  std::snprintf(text, sizeof text, "#%02x%02x%02x", byte(r) & 0xff, byte(g) & 0xff, byte(b) & 0xff);
  return text;
}

// A reaction moves one of the effect's dials: its number and check controls.
bool is_dial(const qvspec::Effect& fx, const std::string& key) {
  for (uint64_t i = 0; i < fx.controlCount; ++i) {
    const qvspec::Control& c = fx.controls[i];
    if (key == c.key) return c.kind == qvspec::kNumber || c.kind == qvspec::kCheck;
  }
  // A key the effect doesn't have is no dial, so stack_at leaves such a reaction out.
  return false;
}

}  // namespace

// Builds the "values" object of one step from the layer's parameters at the given time. Each is
// compared with the selected look, and where it still matches, the look's own number or text is
// written, so an untouched control gives exactly what the look defines.
std::string Quorvel::step_values(int n, int e, double time) {
  const qvspec::Effect& fx = build_.effect(e);
  const qvspec::Look& look = selected_look(n, e, time);
  std::string values = "{";
  for (uint64_t i = 0; i < fx.controlCount; ++i) {
    const qvspec::Control& c = fx.controls[i];
    // Controls whose key starts with an underscore stay out of the text.
    if (c.key[0] == '_') continue;
    const Param p = slot_param(n, fx.slot[i]);
    const double w = look.values[i];
    const char* look_text = look.texts ? look.texts[i] : nullptr;
    std::string v;
    if (c.kind == qvspec::kNumber) {
      double x = p.number_at(time);
      // Absorbs rounding in the host's stored numbers. The tolerance is 1e-6 for look values up to
      // 1 in size and relative above that: for 250 it is 0.00025.
      if (std::fabs(x - w) <= std::max(std::fabs(w), 1.0) * 1e-6) x = w;
      v = json_number(x);
    } else if (c.kind == qvspec::kChoice) {
      // The index is forced into the option list. With no options the inner minimum is -1 and the
      // result 0, and the empty text is written below instead of reading an option.
      int index = std::max(std::min(p.integer_at(time), static_cast<int>(c.optionCount) - 1), 0);
      if (look_text && index == static_cast<int>(w)) {
        v = json_text(look_text);
      } else {
        v = json_text(c.optionCount > 0 ? c.options[index].value : "");
      }
    } else if (c.kind == qvspec::kCheck) {
      v = p.integer_at(time) != 0 ? "true" : "false";
    } else if (c.kind == qvspec::kColour) {
      const Rgb rgb = p.rgb_at(time);
      const std::string h = hex_of(rgb[0], rgb[1], rgb[2]);
      std::string chosen = h;
      if (look_text) {
        // A look stores a colour as one number with red in the top byte of three: 0xff8000 unpacks
        // to 255, 128 and 0. If the parameter gives the same hex, the look's own spelling is kept.
        const auto packed = static_cast<long long>(w);
        const std::string own = hex_of(((packed >> 16) & 0xff) / 255.0, ((packed >> 8) & 0xff) / 255.0,
                                       (packed & 0xff) / 255.0);
        if (own == h) chosen = look_text;
      }
      v = json_text(chosen);
    } else {
      v = json_text(p.text());
    }
    // The text starts as a lone brace, so a length above 1 means an entry is already there and a
    // comma is due.
    if (values.size() > 1) values += ",";
    values += json_text(c.key) + ":" + v;
  }
  return values + "}";
}

// Writes one step for each layer that has an effect, from layer 1 upwards. Disabled layers are
// written too, marked as such, and any_enabled tells the caller whether at least one step is on.
std::string Quorvel::stack_at(double time, double scale, bool& any_enabled, std::string* song_missing,
                              int transfer, bool may_analyse) {
  any_enabled = false;
  const qvspec::Tables& t = build_.tables();
  std::string steps = "[";
  bool any_sound = false;
  const int count = layer_count();
  for (int n = 1; n <= count; ++n) {
    const int e = effect_of(n, time);
    if (e < 0) continue;
    const qvspec::Effect& fx = build_.effect(e);
    const qvspec::Look& look = selected_look(n, e, time);
    const bool enabled = fetch(L(n, "on")).integer_at(time) != 0;
    const std::string values = step_values(n, e, time);

    const int blend = std::clamp(fetch(L(n, "blend")).integer_at(time), 0, static_cast<int>(t.blendCount) - 1);
    // The parameter is a percentage and the text wants a fraction: 50 becomes 0.5. Softness is
    // treated alike.
    const double opacity = fetch(L(n, "strength")).number_at(time) / 100;
    const int appears = std::clamp(fetch(L(n, "appears")).integer_at(time), 0, static_cast<int>(t.appearsCount) - 1);
    const double softness = fetch(L(n, "softness")).number_at(time) / 100;

    // The shown layer's hold text can be out of date, so its sound has to come from the panel.
    qvsound::LayerSound sound = panel_of() == n ? panel_sound(e) : hold_sound(n, e);
    // Both readers take the amount without a time; it is read again here so that an animated
    // amount follows the requested frame.
    sound.amount = fetch(snd_id(n, "Amount")).number_at(time);
    // Only this copy loses the reactions that name no dial of the effect; the stored sound keeps
    // them.
    sound.reactions.erase(std::remove_if(sound.reactions.begin(), sound.reactions.end(),
                                         [&](const qvsound::Reaction& r) { return !is_dial(fx, r.key); }),
                          sound.reactions.end());
    // Tested after the removal above, so a layer whose reactions have all gone doesn't call for
    // the song.
    if (enabled && sound.on && (!sound.moves.empty() || !sound.reactions.empty())) any_sound = true;

    if (steps.size() > 1) steps += ",";
    steps += "{\"id\":" + json_text(fx.key) + ",\"look\":" + json_text(look.id) + ",\"values\":" + values +
             ",\"mix\":{\"blend\":" + json_text(t.blend[blend].key) + ",\"opacity\":" + json_number(opacity) +
             ",\"appears\":" + json_text(t.appears[appears].key) + ",\"softness\":" + json_number(softness) +
             "},\"enabled\":" + (enabled ? "true" : "false") + qvsound::step_sound_json(n, sound) + "}";
    if (enabled) any_enabled = true;
  }
  steps += "]";

  std::string doc = "{\"loopSeconds\":" + json_number(fetch("loop").number_at(time)) +
                    ",\"renderScale\":" + json_number(scale);
  // A negative transfer means none was given, and the field is left out.
  if (transfer >= 0) doc += ",\"transfer\":" + std::to_string(transfer);
  doc += "}";

  std::string text = "{\"steps\":" + steps + ",\"doc\":" + doc;
  // The song is looked up only if an enabled layer uses sound, so a stack without any never
  // reaches song_binding, and song_missing is not passed on.
  if (any_sound) {
    const std::string binding = song_binding(time, song_missing, may_analyse);
    if (!binding.empty()) text += ",\"sound\":" + binding;
  }
  return text + "}";
}

}  // namespace qvofx

// The stack text an instance builds for `time`, as the main thread's callers
// build it (no song analysis on the spot). Gives its length in bytes and
// copies it with its NUL only when that fits; -1 for an unknown instance or
// a failure.
extern "C" __attribute__((visibility("default"))) int32_t QvStackText(OfxImageEffectHandle effect, double time,
                                                                      double scale, int32_t transfer, char* buffer,
                                                                      int32_t capacity) {
  try {
    auto* q = dynamic_cast<qvofx::Quorvel*>(qvofx::instance_for(effect));
    if (!q) return -1;
    bool any = false;
    const std::string text = q->stack_at(time, scale, any, nullptr, transfer, false);
    // The strict comparison leaves room for the NUL: a text of 10 bytes needs a capacity of 11.
    // The length is returned either way, so a caller can ask with no buffer, allocate and call
    // again.
    if (buffer && capacity > 0 && text.size() < static_cast<size_t>(capacity)) {
      std::memcpy(buffer, text.c_str(), text.size() + 1);
    }
    return static_cast<int32_t>(text.size());
  } catch (...) {
    // An exception must not leave this function, since its callers use a C interface.
    return -1;
  }
}
