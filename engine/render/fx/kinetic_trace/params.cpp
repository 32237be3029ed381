/*
 * Turns loosely typed parameter values into the sizes, numbers, colours and texts the effect runs
 * on, keeping no state between calls. The sizes form a chain: a source size gives the processing
 * size, that gives the analysis height, and the grid height follows from it, so pack_step derives
 * its whole layout from the processing size alone. Option texts become numeric codes through
 * constant tables, and each packer fills one uniform block. The fingerprint functions work on
 * plain text: one joins three values, the other compares two such texts with the token left out.
 */
#include "render/fx/kinetic_trace/params.h"

#include <algorithm>
#include <cmath>

#include "base/js_number_text.h"
#include "render/js/fdlibm.h"
#include "render/js/js.h"
#include "render/shared/reading/reading.h"
#include "render/shared/script_text/script_text.h"

namespace qv::fx::kinetic_trace {

namespace {

using nlohmann::json;
using reading::number_or;

// The -1 doubles as the "not a digit" mark that six_digits tests for, so it must stay negative.
int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool six_digits(std::string_view s) {
  return s.size() == 6 && std::all_of(s.begin(), s.end(), [](char c) { return hex_digit(c) >= 0; });
}

// Reads s[0] to s[5] without a check, so callers pass six valid digits. Each pair makes one byte:
// "1d" is 1 * 16 + 13 = 29, stored as 29 / 255.
blocks::V4 from_digits(std::string_view s) {
  auto byte = [&](size_t i) { return (hex_digit(s[i]) * 16 + hex_digit(s[i + 1])) / 255.0; };
  return {byte(0), byte(2), byte(4), 0};
}

// The first matching name's code; 0 for any other value.
template <size_t N>
double code_of(const json* value, const std::array<std::pair<std::string_view, double>, N>& table) {
  // The text must match a name exactly, so "Direction" or the number 5 falls through to 0.
  for (const auto& [name, code] : table)
    if (reading::is_text(value, name)) return code;
  return 0;
}

constexpr std::array<std::pair<std::string_view, double>, 6> style_codes{
    {{"silver", 0}, {"warm", 1}, {"source", 2}, {"phosphor", 3}, {"neon", 4}, {"custom", 5}}};
constexpr std::array<std::pair<std::string_view, double>, 8> mode_codes{{{"trace", 0},
                                                                         {"velocity", 1},
                                                                         {"direction", 2},
                                                                         {"ribbons", 3},
                                                                         {"contour", 4},
                                                                         {"pixel", 5},
                                                                         {"riso", 6},
                                                                         {"stillness", 7}}};
// Codes start at 1 here and in ground_codes, which keeps 0 for a missing or unknown value; in the
// other tables 0 is also the first name's code.
constexpr std::array<std::pair<std::string_view, double>, 2> memory_codes{{{"echo", 1}, {"exposure", 2}}};
constexpr std::array<std::pair<std::string_view, double>, 6> material_codes{
    {{"smooth", 0}, {"dither", 1}, {"ascii", 2}, {"numbers", 3}, {"halftone", 4}, {"scanlines", 5}}};
constexpr std::array<std::pair<std::string_view, double>, 3> ground_codes{{{"ghost", 1}, {"paper", 2}, {"custom", 3}}};

// Round half away from zero, held to 2..u32 max.
uint32_t side(double v) {
  const double r = std::round(v);
  // The clamp comes before the cast because converting a double outside the range of uint32_t is
  // undefined.
  return static_cast<uint32_t>(std::clamp(r, 2.0, 4294967295.0));
}

}  // namespace

// One factor scales both sides, so the shape is kept: 4000x3000 gets 0.32 and becomes 1280x960.
// The factor is capped at 1, so a small source is never enlarged beyond the minimum side.
Size processing_size(Size source) {
  const double w = std::max<double>(source.width, 2), h = std::max<double>(source.height, 2);
  const double s = std::min(1.0, 1280.0 / std::max(w, h));
  return {side(w * s), side(h * s)};
}

uint32_t analysis_height(Size p) {
  // 1280x720 gives 96 * 720 / 1280 = 54, while 1280x64 gives 4.8, rounds to 5 and is raised to 36.
  const double ah = std::round(96.0 * p.height / std::max<double>(p.width, 1));
  return static_cast<uint32_t>(std::clamp(ah, 36.0, 4294967295.0));
}

// Half of what is left after taking 8 off, rounded up: 54 gives 23. Heights up to 8 are answered
// first, since the unsigned subtraction would wrap below zero.
uint32_t grid_height(uint32_t ah) { return ah <= 8 ? 0 : (ah - 8 + 1) / 2; }

blocks::V4 trace_color(const json* value, std::string_view fallback) {
  if (value && value->is_string()) {
    std::string_view s = script::js_trim(value->get_ref<const std::string&>());
    // Trimming has already happened and a single "#" goes, so "##1d4ed8" still has seven
    // characters and takes the fallback.
    if (!s.empty() && s.front() == '#') s.remove_prefix(1);
    if (six_digits(s)) return from_digits(s);
  }
  return from_digits(fallback);
}

double style_index(const params::Get& p) { return code_of(p.at(key("style")), style_codes); }

blocks::TraceStep pack_step(const params::Get& p, Size processing, bool first_frame, double media_time_s) {
  const uint32_t ah = analysis_height(processing);
  const uint32_t gh = grid_height(ah);
  // The same remainder in thirds, rounded up: a height of 54 gives 16.
  const uint32_t sh = ah <= 8 ? 0 : (ah - 8 + 2) / 3;
  const double n = static_cast<double>(grid_width) * gh;
  // Keeps the upper bound of the clamps below at 0 or more when the grid is empty; std::clamp is
  // undefined if its bounds cross.
  const double top = std::max(n - 1, 0.0);
  const double sensitivity = number_or(p.at(key("sensitivity")), 72);
  const double reject = number_or(p.at(key("noiseReject")), 65);
  blocks::TraceStep b;
  b.sizes = {static_cast<double>(processing.width), static_cast<double>(processing.height),
             static_cast<double>(analysis_width), static_cast<double>(ah)};
  b.grid = {static_cast<double>(grid_width), static_cast<double>(gh), 30, static_cast<double>(sh)};
  // Ranks count from 0, so the last valid one is n - 1. A 44x23 grid has n = 1012, giving
  // floor(688.16) = 688 and floor(910.8) = 910.
  b.ranks = {n, std::clamp(std::floor(0.68 * n), 0.0, top), std::clamp(std::floor(0.9 * n), 0.0, top), 0};
  // The second value falls as sensitivity rises, from 0.145 at 0 to 0.013 at 100. The third grows
  // with noiseReject; 65 gives 0.45 + 0.65 * 1.85 = 1.6525.
  b.clock = {media_time_s, 0.145 - 0.132 * std::pow(sensitivity / 100, 0.72), 0.45 + reject / 100 * 1.85,
             first_frame ? 1.0 : 0.0};
  return b;
}

blocks::EffectParams pack_effect_params(const params::Get& p, Size processing, double delta_s, double frame_index,
                                        double history_gain) {
  // NaN needs its own branch: every comparison with it is false, so std::max and std::min would
  // hand it through.
  const double delta = std::isnan(delta_s) ? 0.001 : std::min(std::max(delta_s, 0.001), 0.2);
  const double trail = number_or(p.at(key("trail")), 1400) / 1000;
  const double zoom = number_or(p.at(key("feedbackZoom")), 0) / 100 * 0.55;
  const double spin = number_or(p.at(key("feedbackSpin")), 0) * 0.9;
  blocks::EffectParams b;
  b.texel = {1.0 / processing.width, 1.0 / processing.height, history_gain, 0};
  b.signal = {0, 0, number_or(p.at(key("gain")), 40) / 10 + number_or(p.at(key("sensitivity")), 72) / 100 * 1.5,
              number_or(p.at(key("body")), 38) / 100};
  b.memory = {trail, delta, number_or(p.at(key("fineMotion")), 85) / 100,
              number_or(p.at(key("mediumMotion")), 65) / 100};
  b.motion = {number_or(p.at(key("broadMotion")), 35) / 100, frame_index, number_or(p.at(key("echoGap")), 5),
              number_or(p.at(key("geometry")), 16)};
  b.feedback = {number_or(p.at(key("ageColor")), 0) / 100, number_or(p.at(key("feedback")), 0) / 100, zoom, spin};
  b.modes = {code_of(p.at(key("mode")), mode_codes), code_of(p.at(key("memory")), memory_codes), style_index(p), 0};
  b.inkColor = trace_color(p.at(key("inkColor")), "1d4ed8");
  // One step's rotation, reciprocal scale and decay, in single precision.
  const float d = static_cast<float>(delta);
  // The zoom acts as a rate, so the scale over a step is exp(delta * zoom): 1 without zoom, and
  // about 1.116 at zoom 0.55 over the longest step of 0.2.
  const float z = static_cast<float>(std::exp(static_cast<double>(d * static_cast<float>(zoom))));
  // The floor of 0.025 keeps a zero trail from dividing by zero. The default trail of 1.4 with a
  // delta of 0.001 decays by about 0.9993.
  const float decay =
      static_cast<float>(std::exp(static_cast<double>(-d / std::max(static_cast<float>(trail), 0.025f))));
  // Spin is in degrees per unit of delta: a parameter of 100 becomes 90, which turns 18 degrees
  // over a step of 0.2.
  const float theta = static_cast<float>(spin) * 3.1415927f / 180.0f * d;
  b.curve = {static_cast<float>(fdlibm::sin(theta)), static_cast<float>(fdlibm::cos(theta)),
             1.0f / std::max(z, 0.001f), decay};
  return b;
}

blocks::DisplayParams pack_display_params(const params::Get& p, Size processing, Size output, Size source,
                                          double memory_gain) {
  blocks::DisplayParams b;
  b.sizes = {static_cast<double>(processing.width), static_cast<double>(processing.height),
             static_cast<double>(output.width), static_cast<double>(output.height)};
  b.source = {static_cast<double>(source.width), static_cast<double>(source.height), 0, 0};
  b.material = {number_or(p.at(key("materialScale")), 14), number_or(p.at(key("materialFill")), 100) / 100,
                code_of(p.at(key("background")), ground_codes), code_of(p.at(key("material")), material_codes)};
  b.look = {style_index(p), memory_gain, 0, 0};
  b.inkColor = trace_color(p.at(key("inkColor")), "1d4ed8");
  b.paperColor = trace_color(p.at(key("paperColor")), "f4f2ea");
  return b;
}

std::string js_string(const json* value) {
  if (!value || value->is_null()) return "";
  // Qualified, because name lookup for a plain js_string stops at this namespace's own function.
  return qv::js_string(*value);
}

std::string reset_fingerprint(const params::Get& p) {
  return "preset:" + js_string(p.at(key("preset"))) + "|resetToken:" + js_string(p.at(key("resetToken"))) +
         "|maskRevision:" + js_string(p.at(key("maskRevision")));
}

bool cleared_only(std::string_view before, std::string_view after) {
  // Equal texts would also pass the comparison at the end, so they are ruled out first.
  if (before == after) return false;
  // Rebuilds the text without its token entry: "preset:a|resetToken:1|maskRevision:0" becomes
  // "preset:a|maskRevision:0".
  auto without_token = [](std::string_view text) {
    std::string out;
    bool first = true;
    size_t at = 0;
    while (true) {
      const size_t cut = text.find('|', at);
      const std::string_view entry = text.substr(at, cut == std::string_view::npos ? std::string_view::npos : cut - at);
      if (!entry.starts_with("resetToken:")) {
        // A flag rather than a test for empty output, so an empty first entry still gets its
        // separator.
        if (!first) out += '|';
        out += entry;
        first = false;
      }
      if (cut == std::string_view::npos) break;
      at = cut + 1;
    }
    return out;
  };
  return without_token(before) == without_token(after);
}

json trace_atlas_request(const params::Get& p) {
  const json* family = p.at(key("fontFamily"));
  json request = json::object();
  // The pointer is followed only for a truthy family; the explicit json(nullptr) gives both
  // branches one type.
  request["fontFamily"] = js::truthy(family) ? *family : json(nullptr);
  request["kind"] = "traceAtlas";
  return request;
}

std::vector<uint8_t> prep_encoding_bytes() {
  // 15361 entries are used; three zero bytes pad the table to a multiple of 4, which a queue write
  // requires.
  std::vector<uint8_t> out(15364, 0);
  for (uint32_t i = 0; i <= 15360; ++i) {
    // Decodes the bit pattern: below 1024 are the subnormals, in steps of 2^-24; above, i / 1024
    // is the exponent biased by 15 and i % 1024 the fraction. 14336 is 14 * 1024, so 2^-1 = 0.5.
    const double v = i < 1024 ? i * std::ldexp(1.0, -24)
                              : (1 + (i % 1024) / 1024.0) * std::ldexp(1.0, static_cast<int>(i / 1024) - 15);
    const double e = v <= 0.0031308 ? 12.92 * v : 1.055 * std::pow(v, 1 / 2.4) - 0.055;
    out[i] = static_cast<uint8_t>(std::clamp(std::round(e * 255), 0.0, 255.0));
  }
  return out;
}

}  // namespace qv::fx::kinetic_trace
