/*
 * Turns the effect's parameters, the loop clock and the pictures' facts into the uniform block and
 * the sizes of the walk. pack_capsule first lets motion sway the gaps and the shadow, then applies
 * the least sizes, and from these derives font size, glass, shadow, rows and slots, so the later
 * steps see the moved values. Colours take two paths: the custom colours go in as sRGB, the plate
 * as linear light. restores_display answers separately whether the tone curve is to be restored.
 */
#include "render/fx/capsule_cloud/params.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "render/js/js.h"
#include "render/shared/capsule_words/capsule_words.h"
#include "render/shared/reading/reading.h"

namespace qv::fx::capsule_cloud {

namespace {

using reading::number_or;

using reading::finite_or;

blocks::V4 spool(const params::Params& params, params::Key k, ::qv::capsule_cloud::Srgb fallback) {
  const ::qv::capsule_cloud::Srgb c = ::qv::capsule_cloud::hex_to_srgb(params.at(k), fallback);
  return {c.r, c.g, c.b, 1};
}

// Takes an array of three or more entries as linear channels without clamping, a non-finite one as
// 0; anything else goes through hex_to_linear. Absent or null gives #0a0a0d, text that cannot be
// read gives #0A0A0A, so the two fallbacks differ in blue.
blocks::V4 plate_colour(const nlohmann::json* v) {
  if (v && v->is_array() && v->size() >= 3) {
    const auto channel = [&](size_t i) { return finite_or(js::number(&(*v)[i]), 0); };
    return {channel(0), channel(1), channel(2), 1};
  }
  const nlohmann::json fallback_text = "#0a0a0d";
  const nlohmann::json* text = v && !v->is_null() ? v : &fallback_text;
  auto rgb = js::hex_to_linear(text);
  if (!rgb) {
    const nlohmann::json dark = "#0A0A0A";
    rgb = js::hex_to_linear(&dark);
  }
  return {(*rgb)[0], (*rgb)[1], (*rgb)[2], 1};
}

}  // namespace

CapsuleFrame pack_capsule(const params::Params& params, Size output, const motion::LoopClock& clock,
                          const Facts& facts) {
  const double W = output.width, Hout = output.height;
  const nlohmann::json* animated = params.at(key("animated"));
  const bool still = reading::is_false(animated);
  const double a = std::clamp(finite_or(js::number(params.at(key("animAmount"))), 0), 0.0, 1.5);
  // The amount gates only the wander; the ticker below asks for `still` alone, so it runs even at
  // amount 0.
  const bool motion_on = a > 0.001 && !still;

  double g = number_or(params, key("capsuleGap"), 6);
  double r = number_or(params, key("rowGap"), 6);
  double s = number_or(params, key("shadowStrength"), 1);
  const double speed = js::number(params.at(key("speed")));
  if (motion_on) {
    // An unreadable speed gives 1.05 = 0.7 * 1.5, in line with the ticker's fallback of 1.5. The
    // floor of 0.1 keeps the wander going at speed 0 or below.
    const double rate = std::isfinite(speed) ? std::max(0.7 * speed, 0.1) : 1.05;
    const std::array<double, 4> w = motion::loop_wander(clock, rate, 229);
    g = std::max(g * (1 + 0.3 * a * w[3]), 1.0);
    r = std::max(r * (1 + 0.25 * a * w[0]), 1.0);
    s = std::clamp(std::clamp(s + 0.3 * a * w[1], 0.0, 2.0), 0.0, 1.0);
  } else {
    s = std::clamp(s, 0.0, 1.0);
  }

  const double ps = js::pixel_scale(params);
  const double H = std::max(8 * ps, number_or(params, key("capsuleHeight"), 22));
  const double G = std::max(2 * ps, g), R = std::max(2 * ps, r);
  // Floors in units of the pixel scale so that a preview keeps the full picture's proportions: H
  // 22 at scale 1 gives 12, H 11 at 0.5 gives 6.
  const double F = std::floor(0.55 * H / ps) * ps;
  // Least distance from one pill to the next, which bounds the pills a row can need. With the
  // fallbacks and min_width_em 0.6: min(max(8, 12), 5.28 + 7.2 + 6) = 12. The floor of ps limits
  // how large the quotient in span can grow.
  const double A = std::max(
      ps, std::min(std::max(8 * ps, 6 * ps + G), 2 * std::max(2 * ps, 0.12 * H) + facts.min_width_em * F + G));

  const double q = std::clamp(finite_or(js::number(params.at(key("glass"))), 0), 0.0, 1.0);
  const bool glass = q > 0.001;
  const double glass_blur = glass ? (0.45 * H + ps) * q : 0, zoom = glass ? 1 + 0.18 * q : 1;
  const double grain = glass ? 0.06 * q : 0, tint = glass ? 1 - 0.62 * q : 1;

  const double shadow_blur = s > 0 ? std::max(1.5 * ps, 0.15 * H) * s : 0;
  const double shadow_x = std::max(0.5 * ps, 0.04 * H) * s, shadow_y = std::max(ps, 0.08 * H) * s;

  double ticker = 0;
  if (!still) {
    const double v = number_or(params, key("speed"), 1.5);
    // The offset is 0 at both ends of the loop, so it closes without a jump, and peaks halfway at
    // 6 * v * ps * period.
    if (v > 0) ticker = 3 * v * ps * clock.period * (1 - fdlibm::cos(2 * std::numbers::pi * clock.progress));
  }

  const bool transparent = reading::is_true(params.at(key("transparent")));
  const nlohmann::json* backdrop = params.at(key("backdrop"));
  const bool footage = !transparent && (reading::is_text(backdrop, "source") || reading::is_true(backdrop));

  const nlohmann::json* theme_value = params.at(key("colorTheme"));
  const double theme = reading::is_text(theme_value, "palette") ? 1
                       : reading::is_text(theme_value, "word")  ? 2
                       : reading::is_text(theme_value, "mono")  ? 3
                                                                 : 0;
  const double min_l = number_or(params, key("minLuminance"), 0.05);
  const double max_l = number_or(params, key("maxLuminance"), 1);
  const double mid = reading::clamped_or(params, key("midtoneFilter"), 0, 1, 0);
  const double sat = number_or(params, key("saturation"), 1.3);
  const double follow = reading::clamped_or(params, key("colorFollow"), 0, 1, 0);
  const double radius_cap = std::max(0.0, number_or(params, key("borderRadius"), 0.5 * H));
  const nlohmann::json* profile = params.at(key("lookProfile"));
  const double display = profile && profile->is_number() && profile->get<double>() == 1 ? 1 : 0;
  const bool sorted = reading::is_text(params.at(key("wordOrder")), "sorted");
  const double emissive = std::clamp(js::finite_or(params.at(key("emissiveGain")), 0), 0.0, 64.0);

  const double rows = std::max(std::ceil(Hout / (H + R)), 1.0);
  // For W 64, scale 1 and an advance of 12: ceil(908 / 12) + 2 = 78, below both caps. Past them
  // slots stop at 1024 and steps at 4096.
  const double span = std::ceil((2 * W + 780 * ps) / A) + 2;
  const double slots = std::min(span, most_slots), cap = std::min(span, most_walk_steps);
  const double density =
      static_cast<float>(facts.layout_width * static_cast<double>(static_cast<float>(ps)) / std::max(W, 1.0));

  CapsuleFrame f;
  blocks::CapsuleParams& b = f.block;
  b.size = {W, Hout, rows, slots};
  b.pill = {H, G, R, radius_cap};
  b.gates = {min_l, max_l, mid, sat};
  b.style = {theme, follow, tint, transparent ? 1.0 : 0.0};
  b.motion = {ticker, sorted ? 1.0 : 0.0, facts.words, cap};
  b.text = {F, facts.max_len, clock.progress, footage ? 1.0 : 0.0};
  b.glass = {glass_blur, zoom, grain, glass ? 1.0 : 0.0};
  b.shadow = {shadow_blur, shadow_x, shadow_y, emissive};
  b.atlas = {facts.cols, facts.rows, facts.glyphs, ps};
  b.custom0 = spool(params, key("customColor1"), {1.0, 0.2, 0.4, 1});
  b.custom1 = spool(params, key("customColor2"), {0.0, 0.94, 1.0, 1});
  b.custom2 = spool(params, key("customColor3"), {1.0, 0.6, 0.0, 1});
  b.custom3 = spool(params, key("customColor4"), {0.22, 1.0, 0.08, 1});
  b.custom4 = spool(params, key("customColor5"), {1.0, 0.93, 0.0, 1});
  b.bg = plate_colour(params.at(key("background")));
  b.profile = {display, density, 0, 0};

  f.pill_height = H;
  // Casting a double beyond the uint32_t range is undefined, so the values are bounded first;
  // max_len also gives way to 1 when it is not finite.
  f.rows = static_cast<uint32_t>(std::min(rows, 4294967295.0));
  f.slots = static_cast<uint32_t>(std::max(slots, 1.0));
  f.sorted = sorted;
  f.max_len = static_cast<uint32_t>(std::clamp(std::isfinite(facts.max_len) ? facts.max_len : 1, 1.0, 4294967295.0));
  return f;
}

bool restores_display(const params::Params& params, bool moves_active) {
  const nlohmann::json* profile = params.at(key("lookProfile"));
  if (!(profile && profile->is_number() && profile->get<double>() == 1)) return false;
  const nlohmann::json* finish = params.at(key("lookFinish"));
  // The flag must be a real true, while the finish need only be truthy; a finish of plain true
  // skips the object checks below.
  if (!js::truthy(finish) || !reading::is_true(params.at(key("__lookToneCurve"))) || moves_active) return false;
  if (finish->is_object()) {
    for (const char* name : {"glow", "noiseAmount", "paperTexture"}) {
      auto it = finish->find(name);
      if (it == finish->end()) continue;
      const double v = js::finite_or(&*it, 0);
      if (v > 0) return false;
    }
  }
  return true;
}

}  // namespace qv::fx::capsule_cloud
