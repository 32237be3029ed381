/*
 * Turns the effect's settings into the block of numbers that the shading reads. pack_params reads
 * each setting with a fallback, so a missing or unreadable value still gives a drawable block,
 * lets two of them wander when animation is on, and adds the palette and the shimmer's counts. The
 * palette comes from a list in the settings or from a preset, chosen by palette_entries. The only
 * lasting state is the preset list, built once on first use.
 */
#include "render/fx/kilim/params.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <optional>
#include <string>

#include "render/js/js.h"
#include "render/shared/motion/motion.h"
#include "render/shared/motion/packing.h"
#include "render/shared/reading/reading.h"

namespace qv::fx::kilim {

namespace {

// Rows follow the order of preset_names, since the index found there is used here. Columns are the
// zones, and row 1 is the fallback.
constexpr const char* preset_table[6][6] = {
    {"#0a0a0a", "#1a1a1a", "#d8174a", "#e6a01a", "#f3f1e8", "#ff5fbd"},
    {"#0e2a30", "#3a1414", "#8a1f1f", "#c44a1f", "#e0a040", "#f4e4c1"},
    {"#1c1a14", "#3d2c1a", "#7a4c2a", "#b87c45", "#d2a96b", "#ead9b6"},
    {"#0a0a14", "#1f1a3a", "#5a1a2c", "#a04030", "#d8a236", "#f3e1b5"},
    {"#0d2638", "#2d3a3a", "#5a8c4a", "#c75025", "#e8b53a", "#f7ead2"},
    {"#0a1428", "#1c2a4f", "#4a2050", "#a3284e", "#e09a36", "#f4ecc8"},
};

using reading::clamped_or;
using reading::number_or;

std::string trimmed_lower(std::string_view s) {
  // The character functions are undefined for negative values, hence the casts to unsigned char.
  const auto space = [](unsigned char c) { return std::isspace(c) != 0; };
  size_t a = 0, b = s.size();
  while (a < b && space(static_cast<unsigned char>(s[a]))) ++a;
  while (b > a && space(static_cast<unsigned char>(s[b - 1]))) --b;
  std::string out(s.substr(a, b - a));
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// The match is exact, case included; a missing, non-text or unknown name gives nothing, which
// callers must tell apart from index 0.
std::optional<size_t> preset_index(const nlohmann::json* v) {
  if (!v || !v->is_string()) return std::nullopt;
  const auto& s = v->get_ref<const std::string&>();
  for (size_t i = 0; i < preset_names.size(); ++i)
    if (preset_names[i] == s) return i;
  return std::nullopt;
}

// The caller must have checked that the list has six entries. Further entries are ignored.
bool is_builtin(const nlohmann::json& list) {
  for (const nlohmann::json& preset : preset_values()) {
    bool all = true;
    for (size_t z = 0; z < 6 && all; ++z) all = same_hex(preset[z].get_ref<const std::string&>(), &list[z]);
    if (all) return true;
  }
  return false;
}

// The six chosen entries; each is parsed later, unreadable ones turn white.
std::array<const nlohmann::json*, 6> palette_entries(const params::Get& params) {
  const std::optional<size_t> preset = preset_index(params.at(key("palettePreset")));
  const nlohmann::json* list = params.at(key("palette"));
  const nlohmann::json* chosen = &preset_values()[preset.value_or(1)];
  // A list of six or more beats the preset, with one exception: when the preset is known and the
  // list merely repeats some built-in palette, the named preset wins. With an unknown preset name
  // even a built-in list is used.
  if (list && list->is_array() && list->size() >= 6 && !(preset && is_builtin(*list))) chosen = list;
  std::array<const nlohmann::json*, 6> out{};
  // These point into the chosen list, so the settings must stay alive while they are read.
  for (size_t z = 0; z < 6; ++z) out[z] = &(*chosen)[z];
  return out;
}

blocks::V4 zone_colour(const nlohmann::json* entry, double alpha) {
  const std::optional<std::array<double, 3>> c = js::hex_to_linear(entry);
  if (!c) return {1, 1, 1, alpha};
  return {(*c)[0], (*c)[1], (*c)[2], alpha};
}

}  // namespace

const std::vector<nlohmann::json>& preset_values() {
  // Must not change once built, because palette_entries hands out pointers into it.
  static const std::vector<nlohmann::json> values = [] {
    std::vector<nlohmann::json> out;
    for (const auto& row : preset_table) {
      nlohmann::json list = nlohmann::json::array();
      for (const char* hex : row) list.push_back(hex);
      out.push_back(std::move(list));
    }
    return out;
  }();
  return values;
}

// Codes are the position plus one and select the model's layout row, so the order is fixed. Any
// other name, "graduated" included, gives 0.
double pattern_code(const nlohmann::json* value) {
  if (!value || !value->is_string()) return 0;
  constexpr std::array<std::string_view, 5> names{"diamonds", "stars", "geometric", "carpet", "kurdish"};
  const auto& s = value->get_ref<const std::string&>();
  for (size_t i = 0; i < names.size(); ++i)
    if (names[i] == s) return static_cast<double>(i + 1);
  return 0;
}

bool same_hex(std::string_view text, const nlohmann::json* value) {
  if (!value || !value->is_string()) return false;
  return trimmed_lower(text) == trimmed_lower(value->get_ref<const std::string&>());
}

blocks::KilimParams pack_params(const params::Get& params, Size output, bool doc_loop_on, double time_s,
                                double doc_loop_s) {
  // A NaN or infinite time would spread through the clock into the wander and the shimmer.
  const double t = std::isfinite(time_s) ? time_s : 0;
  const motion::LoopClock clock = motion::loop_clock(params, doc_loop_on, t, doc_loop_s);
  const double scale = motion::pixel_scale_of(params);

  double jitter = number_or(params, key("paletteJitter"), 0.1);
  double motif = number_or(params, key("motifBright"), 1);
  const bool animate = js::truthy(params.at(key("animate")));
  const double amount = clamped_or(params, key("animAmount"), 0, 1.5, 0.5);
  if (animate) {
    const double speed = std::max(number_or(params, key("animSpeed"), 1), 0.05);
    const std::array<double, 4> w = motion::loop_wander(clock, speed, 73);
    // With jitter 0.1, amount 0.5 and a wander value of 1 this gives 0.1 + (0.07 + 0.04) * 0.5 =
    // 0.155.
    jitter = std::clamp(jitter + (w[0] * 0.07 + 0.04) * amount, 0.0, 1.0);
    motif = std::clamp(motif + (w[3] * 0.06 + w[1] * 0.12) * amount, 0.3, 1.6);
  }

  double stitch = 4;
  // stitchSize comes first, then cellSize, then 4; a value that isn't finite counts as missing.
  if (const double s = js::number(params.at(key("stitchSize"))); std::isfinite(s)) {
    stitch = s;
  } else if (const double c = js::number(params.at(key("cellSize"))); std::isfinite(c)) {
    stitch = c;
  }
  // Keeps a stitch at least 2 canvas pixels wide and the divisions by it away from zero: at scale
  // 2, a stitch of 3 becomes 4.
  stitch = std::max(stitch, 2 * scale);

  blocks::KilimParams p;
  p.size = {static_cast<double>(output.width), static_cast<double>(output.height), clock.local,
            clamped_or(params, key("backgroundOpacity"), 0, 1, 1)};
  p.tone = {number_or(params, key("brightness"), 0), number_or(params, key("contrast"), 0),
            number_or(params, key("gamma"), 1), js::truthy(params.at(key("invert"))) ? 1.0 : 0.0};
  p.style = {reading::is_text(params.at(key("colorMode")), "original") ? 1.0 : 0.0,
             std::clamp(jitter, 0.0, 1.0), clamped_or(params, key("stitchAspect"), 0.4, 2, 1), 0};
  p.weave = {stitch, clamped_or(params, key("tileScale"), 0.4, 3, 1), pattern_code(params.at(key("patternStyle"))),
             std::max(number_or(params, key("emissiveGain"), 1), 0.0)};
  p.zones = {number_or(params, key("shadowThreshold"), 0.12), number_or(params, key("highlightThreshold"), 0.85),
             clamped_or(params, key("fieldDarken"), 0, 1, 0.2), std::clamp(motif, 0.0, 2.0)};

  const std::array<const nlohmann::json*, 6> entries = palette_entries(params);
  const nlohmann::json* transparent = params.at(key("transparent"));
  // Only a real boolean true clears the cloth, while `animate` accepts any truthy value. The
  // choice travels in the alpha of palette0 alone.
  const bool clear = transparent && transparent->is_boolean() && transparent->get<bool>();
  blocks::V4* zones[6] = {&p.palette0, &p.palette1, &p.palette2, &p.palette3, &p.palette4, &p.palette5};
  for (size_t z = 0; z < 6; ++z) *zones[z] = zone_colour(entries[z], z == 0 && clear ? 0 : 1);

  // An amount of 0 switches the shimmer off.
  p.flow = {0, 0, 1, 1};
  if (animate && amount > 0.001) {
    const double speed = std::max(number_or(params, key("animSpeed"), 1), 0.1);
    const double loop = clock.loop;
    // Whole counts bring the band and the dyes back to their start when the progress wraps. Speed
    // 2 and a loop of 4 give floor(1.6 + 0.5) = 2 passes and floor(4.8 + 0.5) = 5 ticks; short
    // loops still get 1.
    p.flow = {std::min(amount, 1.0), clock.progress, std::max(1.0, std::floor(0.2 * speed * loop + 0.5)),
              std::max(1.0, std::floor(0.6 * speed * loop + 0.5))};
  }
  p.pinning = {0, 0, 0, 0};
  p.canvas = {stitch / scale, scale, 2, 0};
  return p;
}

}  // namespace qv::fx::kilim
