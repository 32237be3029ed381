/*
 * Turns loosely typed JSON parameters into the numeric block for one frame, and works out the
 * sizes of the work targets. pack_params reads most numbers through clamped, multiplies pixel
 * lengths by the pixel scale, and hands zone switches and colours to zone_flag and hex_rgb.
 * Results that are not finite are replaced on the way, so a bad input changes a setting instead of
 * raising an error. The functions share no mutable state and can be called in any order.
 */
#include "render/fx/ember_veil/params.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <limits>
#include <string>

#include "render/js/js.h"
#include "render/shared/motion/packing.h"
#include "render/shared/reading/reading.h"
#include "render/uniform/members_of.h"

namespace qv::fx::ember_veil {

namespace {

constexpr double nan = std::numeric_limits<double>::quiet_NaN();

// A missing or null value takes `fallback`; any other is coerced, NaN gives
// `lo` (the table's NaN column is each key's low end), then clamped.
double clamped(const params::Get& params, params::Key k, double lo, double hi, double fallback) {
  const nlohmann::json* v = params.at(k);
  if (!v || v->is_null()) return fallback;
  const double n = js::number(v);
  // NaN is tested first because std::clamp would hand it back: both of its comparisons are false
  // for NaN.
  return std::isnan(n) ? lo : std::clamp(n, lo, hi);
}

using reading::finite_or;

// x * scale raised to at least lo * scale; a NaN product gives lo * scale.
double scaled_at_least(double x, double lo, double scale) {
  // The minimum scales with the value: a pixel scale of 0.5 turns a cell of 9 into 4.5 and its
  // minimum of 5 into 2.5. An infinite scale makes the product infinite, which ends up as 0.
  const double p = x * scale, floor_px = lo * scale;
  const double v = std::isnan(p) ? floor_px : std::max(p, floor_px);
  return finite_or(v, 0);
}

// The unsigned char parameter matters, as std::isxdigit is undefined for negative char values. An
// empty string passes, so parse_hex tests the length first.
bool hex_digits(const std::string& s) {
  return std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isxdigit(c) != 0; });
}

std::optional<std::array<double, 3>> parse_hex(std::string text) {
  // The mark may stand anywhere, so "00#ff00" becomes "00ff00". It goes before the length tests,
  // which count digits alone.
  if (const size_t at = text.find('#'); at != std::string::npos) text.erase(at, 1);
  if (text.size() == 3) text = {text[0], text[0], text[1], text[1], text[2], text[2]};
  // With length and digits checked here, std::stoi below cannot throw, nor accept a sign or a
  // space within a pair.
  if (text.size() != 6 || !hex_digits(text)) return std::nullopt;
  std::array<double, 3> rgb{};
  for (size_t i = 0; i < 3; ++i) rgb[i] = std::stoi(text.substr(2 * i, 2), nullptr, 16) / 255.0;
  return rgb;
}

}  // namespace

double zone_flag(const nlohmann::json* value, double fallback) {
  if (!value || value->is_null()) return fallback;
  if (value->is_boolean()) return value->get<bool>() ? 1 : 0;
  // The comparison is exact, so 2 and 0.5 both switch the zone off.
  if (value->is_number()) return value->get<double>() == 1 ? 1 : 0;
  if (value->is_string()) return value->get<std::string>() == "1" ? 1 : 0;
  return 0;
}

std::array<double, 3> hex_rgb(const nlohmann::json* value, std::string_view fallback_hex) {
  std::string text(fallback_hex);
  if (value && !value->is_null()) {
    if (value->is_string()) {
      if (!value->get<std::string>().empty()) text = value->get<std::string>();
    } else if (value->is_boolean()) {
      // Four letters that cannot parse as a colour, so true ends at the fallback below.
      if (value->get<bool>()) text = "true";
    } else if (value->is_number()) {
      const double n = value->get<double>();
      // A number is read by its JSON text: 123 becomes "123" and then the digits 112233.
      if (n != 0 && !std::isnan(n)) text = value->dump();
    } else {
      text = value->dump();
    }
  }
  if (auto rgb = parse_hex(text)) return *rgb;
  if (auto rgb = parse_hex(std::string(fallback_hex))) return *rgb;
  return {1, 1, 1};
}

blocks::EmberParams pack_params(const params::Get& params, Size output, const motion::LoopClock& clock) {
  const double ps = motion::pixel_scale_of(params);
  // Only the JSON boolean false stops the animation; 0 and the text "false" leave it running.
  const bool animate = !(params.at(key("animate")) && params.at(key("animate"))->is_boolean() &&
                         !params.at(key("animate"))->get<bool>());
  const double loop_s = finite_or(clock.loop, 0);

  blocks::EmberParams b;
  b.frame = {static_cast<double>(std::max<uint32_t>(output.width, 1)),
             static_cast<double>(std::max<uint32_t>(output.height, 1)), animate ? finite_or(clock.progress, 0) : 0,
             finite_or(ps, 0)};
  // Clamping comes before scaling, so the limits apply to the unscaled setting.
  const double cell_px = scaled_at_least(clamped(params, key("cell"), 5, 24, 9), 5, ps);
  const double size_px = scaled_at_least(clamped(params, key("size"), 1.2, 8, 4.2), 1.2, ps);
  b.lights0 = {cell_px, size_px, clamped(params, key("aspect"), 1, 3, 2.2), clamped(params, key("coverage"), 0, 1, 0.85)};
  b.lights1 = {clamped(params, key("softness"), 0.02, 0.3, 0.09), clamped(params, key("coreGain"), 0, 2, 1.15),
               clamped(params, key("variety"), 0, 1, 0.65), clamped(params, key("weave"), 0, 1.5, 0.45)};
  b.zones = {zone_flag(params.at(key("zoneShadows")), 0), zone_flag(params.at(key("zoneMidtones")), 1),
             zone_flag(params.at(key("zoneHighlights")), 1), zone_flag(params.at(key("zoneEdges")), 0)};
  const double drift = clamped(params, key("drift"), 0, 2, 0.4);
  b.motion = {clamped(params, key("flicker"), 0, 1, 0.55), clamped(params, key("flickerSpeed"), 0.1, 4, 1.2),
              clamped(params, key("twinkle"), 0, 0.6, 0.12), drift};
  // The scale can enlarge the radius but not shrink it: a setting of 2 gives 4 at scale 2 and
  // stays 2 at scale 0.5.
  const double radius = clamped(params, key("bloomSize"), 0.5, 3, 1.35) * std::max(1.0, ps);
  b.scene = {clamped(params, key("dim"), 0, 1.2, 0.55), clamped(params, key("desat"), 0, 1, 0.85),
             clamped(params, key("bloomStrength"), 0, 2, 0.95), std::isinf(radius) ? 0 : radius};
  b.finish = {clamped(params, key("grain"), 0, 1, 0.3), animate ? 1.0 : 0.0,
              js::truthy(params.at(key("transparent"))) ? 1.0 : 0.0, clamped(params, key("backgroundOpacity"), 0, 1, 1)};
  const auto glow = hex_rgb(params.at(key("glowColor")), "#ff2136");
  const auto core = hex_rgb(params.at(key("coreColor")), "#ffc39b");
  b.glowColor = {glow[0], glow[1], glow[2], 0};
  b.coreColor = {core[0], core[1], core[2], 0};

  // Read without clamped, so null and missing differ: null counts as 0 and is kept, while a
  // missing or unreadable gain becomes 1. There is no upper limit.
  const double gain = js::number(params.at(key("emissiveGain")));
  const double turns = drift / 6.283185307179586;
  // Rounded to whole turns per loop, with at least one once drift passes the threshold. Drift 0.4
  // over 8 s is 0.51 turns and gives 1; drift 0 gives 0.
  const double weave_turns = turns > 0.0001 ? std::max(1.0, std::floor(turns * loop_s + 0.5)) : 0;
  // Also a whole count per loop: 5 s gives 35.65, rounded to 36. A finite but huge loop can
  // overflow the product, hence the infinity test below.
  const double churns = std::max(1.0, std::floor(7.13 * loop_s + 0.5));
  b.hdr = {std::isfinite(gain) ? std::max(gain, 0.0) : 1, loop_s, std::isinf(weave_turns) ? 0 : weave_turns,
           std::isinf(churns) ? 0 : churns};
  return b;
}

blocks::LightParams light_params(const blocks::EmberParams& p) {
  return QV_MEMBERS_OF(blocks::LightParams, QV_LIGHT_PARAMS, p);
}

Size analysis_size(Size source) {
  const uint32_t w = std::max<uint32_t>(source.width, 1), h = std::max<uint32_t>(source.height, 1);
  const uint32_t longer = std::max(w, h);
  if (longer <= 1024) return {w, h};
  const auto side = [&](uint32_t s) {
    // For 1920 x 1080 the short side is 1080 * 1024 / 1920 = 576. The minimum of 2 applies only
    // when shrinking; a small source keeps a side of 1.
    return std::max<uint32_t>(2, static_cast<uint32_t>(std::floor(s * 1024.0 / longer + 0.5)));
  };
  return {side(w), side(h)};
}

// The shaders index the table with max(cellPx, 1); so does its size, so a
// cell packed as 0 cannot ask for an endless table.
Size table_size(Size output, double cell_px) {
  const double cell = std::max(std::isfinite(cell_px) ? cell_px : 0, 1.0);
  const auto side = [&](uint32_t s, uint32_t extra) {
    // A side of 40 with a cell of 9 needs 5 cells, and the 9 extra columns make 14.
    return static_cast<uint32_t>(std::ceil(std::max<uint32_t>(s, 1) / cell)) + extra;
  };
  return {side(output.width, 9), side(output.height, 5)};
}

Size bloom_size(Size output) {
  // The division drops the remainder, so 41 gives 10; the outer maximum keeps sides of 1 to 3 from
  // becoming 0.
  return {std::max<uint32_t>(1, std::max<uint32_t>(output.width, 1) / 4),
          std::max<uint32_t>(1, std::max<uint32_t>(output.height, 1) / 4)};
}

}  // namespace qv::fx::ember_veil
