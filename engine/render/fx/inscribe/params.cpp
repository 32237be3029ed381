/*
 * Turns loosely typed parameters into the ramp's glyph list, the glyph-atlas request and the
 * uniform block of a frame. The glyph list is worked out in one place and used by both the request
 * and the packed ramp length, so the two agree on the number of glyphs. Each value is read,
 * replaced by its fallback if unusable, and then clamped where a range applies. Nothing is kept
 * between calls.
 */
#include "render/fx/inscribe/params.h"

#include <algorithm>
#include <cmath>

#include "render/js/js.h"
#include "render/shared/glyph_ramps/glyph_ramps.h"
#include "render/shared/motion/packing.h"
#include "render/shared/reading/reading.h"

namespace qv::fx::inscribe {

namespace {

using reading::number_or;

using reading::flag;

// Unlike script truthiness, this accepts false, 0 and the empty text; only a missing or null value
// fails.
bool present(const nlohmann::json* v) { return v && !v->is_null(); }

// Drops the colour's own alpha and stores 1.
blocks::V4 rgba(const glyphs::LinearRgba& c) { return {c[0], c[1], c[2], 1}; }

// The code for tone.w: 0 for "mono", 2 for "multi", and 1 for anything else, including a number or
// a missing value.
double color_mode(const nlohmann::json* v) {
  if (v && v->is_string()) {
    const auto& t = v->get_ref<const std::string&>();
    if (t == "mono") return 0;
    if (t == "multi") return 2;
  }
  return 1;
}

}  // namespace

// The returned view points at constant storage, so it stays valid after the call. Names compare
// exactly: "Classic" gets the fallback.
std::string_view inscribe_ramp(std::string_view name) {
  struct Named {
    std::string_view name, chars;
  };
  static constexpr Named ramps[] = {
      {"symbols", ".+/=*2e"},
      {"minimal", ".=*2"},
      {"classic", " .,:;irsxnz2e8&@"},
      {"detailed", " .,:;irsXA253hMHGS#9B&@"},
      {"blocks", " \u2591\u2592\u2593\u2588"},
      {"matrix", "01XS8G"},
  };
  for (const Named& r : ramps)
    if (r.name == name) return r.chars;
  return fallback_ramp;
}

std::string resolve_inscribe_ramp(const params::Get& params) {
  const nlohmann::json* ramp = params.at(key("ramp"));
  const std::string name = ramp && ramp->is_string() ? ramp->get<std::string>() : std::string();
  // A ramp that is not a text matches no table name and so takes the fallback. Named ramps return
  // here untrimmed, because the leading space in "classic" is a glyph of its own.
  if (name != "custom") return std::string(inscribe_ramp(ramp && ramp->is_string() ? name : std::string_view()));
  const nlohmann::json* chars = params.at(key("customChars"));
  std::string text;
  if (chars && chars->is_string())
    text = chars->get<std::string>();
  else if (present(chars))
    text = chars->dump();
  // A view into the local text, so the return below has to copy it.
  const std::string_view trimmed = glyphs::trim_js_space(text);
  return trimmed.empty() ? std::string(blank_custom_ramp) : std::string(trimmed);
}

std::vector<std::string> glyphs_of(const params::Get& params) {
  return glyphs::characters(resolve_inscribe_ramp(params));
}

// The falsy test comes first and also catches a null pointer, which makes the later dereferences
// valid. The code is the position in the list, so reordering the names changes the codes.
double mask_mode_code(const nlohmann::json* value) {
  if (!js::truthy(value)) return 0;
  if (!value->is_string()) return -1;
  constexpr std::array<std::string_view, 6> names = {"subject", "highlights", "shadows",
                                                     "midtones", "colorful",   "edges"};
  const auto& t = value->get_ref<const std::string&>();
  for (size_t i = 0; i < names.size(); ++i)
    if (names[i] == t) return static_cast<double>(i);
  return -1;
}

// Halves round away from zero, so 450.5 gives 451. Null reads as 0, which is finite and therefore
// does not become 700.
double requested_weight(const params::Get& params) {
  const double v = std::round(js::number(params.at(key("weight"))));
  return std::isfinite(v) ? v : 700;
}

// Clamping is left out of the request and done only here: for 1000 the request says 1000 and this
// gives 900.
double atlas_weight(const params::Get& params) { return std::round(std::clamp(requested_weight(params), 100.0, 900.0)); }

nlohmann::json atlas_request(const params::Get& params) {
  const nlohmann::json* family = params.at(key("fontFamily"));
  const bool named = family && family->is_string() && !family->get_ref<const std::string&>().empty();
  nlohmann::json glyphs = nlohmann::json::array();
  // The strings are moved out of a temporary list that lives until the loop ends.
  for (std::string& g : glyphs_of(params)) glyphs.push_back(std::move(g));
  return nlohmann::json{{"fontFamily", named ? family->get<std::string>() : std::string(default_family)},
                        {"glyphs", std::move(glyphs)},
                        {"layout", "center"},
                        {"tileSize", atlas_tile},
                        {"weight", requested_weight(params)}};
}

double loop_seconds(const params::Get& params) {
  const nlohmann::json* loop = params.at(key("motionLoop"));
  // Only null or absent passes on to the second key. A motionLoop of -2 stays chosen and ends as
  // 5, even with a valid loopDuration.
  if (!present(loop)) loop = params.at(key("loopDuration"));
  const double v = js::number(loop);
  return std::isfinite(v) && v > 0 ? std::max(v, 0.1) : 5;
}

blocks::InscribeParams pack(const params::Get& params, Size output, AtlasGrid atlas,
                            const nlohmann::json* foreground_default, double time_s, double needs_edge) {
  const double ps = motion::pixel_scale_of(params);
  // The cell is in output pixels and at least 4 canvas pixels wide: size 6 at scale 2 becomes 8,
  // and hdr.z then holds 8 / 2 = 4.
  const double cell = std::max(number_or(params, key("cellSize"), 10), 4 * ps);
  blocks::InscribeParams p;
  p.size = {static_cast<double>(output.width), static_cast<double>(output.height), cell, time_s};
  // Brightness, contrast and gamma are passed on without a clamp.
  p.tone = {number_or(params, key("brightness"), 0), number_or(params, key("contrast"), 0),
            number_or(params, key("gamma"), 1), color_mode(params.at(key("colorMode")))};
  const double ramp_length = static_cast<double>(glyphs_of(params).size());
  p.ink = {std::clamp(number_or(params, key("intensity"), 0.95), 0.0, 1.0),
           std::clamp(number_or(params, key("glow"), 0.25), 0.0, 1.0),
           std::clamp(number_or(params, key("bgDim"), 0), 0.0, 1.0), ramp_length};
  p.mask = {mask_mode_code(params.at(key("maskMode"))), number_or(params, key("maskThreshold"), 0.12),
            flag(params, key("maskInvert")), flag(params, key("transparent"))};
  const nlohmann::json* fg = params.at(key("foreground"));
  p.fg = rgba(glyphs::normalize_background(present(fg) ? fg : foreground_default));
  const double loop = loop_seconds(params);
  const double speed = std::max(number_or(params, key("shimmerSpeed"), 1), 0.1);
  // The last lane is a whole number of band passes per loop, at least one: speed 1 over 5 seconds
  // gives floor(1.5 + 0.5) = 2, speed 0.1 over 1 second gives floor(0.53) = 0, raised to 1.
  p.shimmer = {std::clamp(number_or(params, key("shimmer"), 0), 0.0, 1.0), speed, loop,
               std::max(1.0, std::floor(speed * loop * 0.3 + 0.5))};
  const nlohmann::json* tint = params.at(key("bgTint"));
  // Tested by truthiness, so an empty text gives black here, while an empty foreground counts as
  // present.
  p.bgTint = rgba(js::truthy(tint) ? glyphs::ink_color_or(tint, "#000000") : glyphs::LinearRgba{0, 0, 0, 1});
  p.atlas = {atlas.cols, atlas.rows, atlas.count, needs_edge};
  p.hdr = {std::clamp(number_or(params, key("emissiveGain"), 1), 0.0, 64.0), ps, cell / ps, 0};
  const nlohmann::json* profile = params.at(key("lookProfile"));
  // Only a number equal to 1 switches this on; the text "1" and true give 0.
  p.profile = {profile && profile->is_number() && profile->get<double>() == 1 ? 1.0 : 0.0, 0, 0, 0};
  return p;
}

}  // namespace qv::fx::inscribe
