/*
 * Turns loosely typed script values into the finite numbers of one block. `num` and `hclamp_or`
 * read and bound single values, and `masked` then zeroes what arithmetic on sizes and times can
 * still make non-finite. `pack_holo_params` drives them: first the loop clock and the frame terms,
 * then the palette, then the fields group by group. No state is kept between calls.
 */
#include "render/fx/holo/params.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "render/js/js.h"
#include "render/shared/motion/motion.h"

namespace qv::fx::holo {

namespace {

using nlohmann::json;

struct Palette {
  std::string_view name;
  std::array<double, 3> shadow, mid, high, haze;
};

// The first is the fallback.
constexpr std::array<Palette, 4> palettes{{
    {"engineer", {0.08, 0.16, 0.2}, {0.52, 0.72, 0.75}, {0.92, 1.0, 1.0}, {0.01, 0.03, 0.038}},
    {"orrery", {0.03, 0.2, 0.1}, {0.18, 0.8, 0.38}, {0.8, 1.0, 0.85}, {0.008, 0.03, 0.016}},
    {"amber", {0.26, 0.12, 0.03}, {0.85, 0.5, 0.16}, {1.0, 0.93, 0.78}, {0.03, 0.016, 0.006}},
    {"ice", {0.06, 0.12, 0.3}, {0.3, 0.55, 0.92}, {0.88, 0.95, 1.0}, {0.01, 0.016, 0.04}},
}};

// The match is exact, so case and spaces count: " Ice" is not "ice" and gets the first palette, as
// does a value that is not text.
const Palette& palette_of(const json* value) {
  if (value && value->is_string())
    for (const Palette& p : palettes)
      if (value->get_ref<const std::string&>() == p.name) return p;
  return palettes[0];
}

double masked(double v) { return std::isfinite(v) ? v : 0; }

// A script number clamped to lo..hi; not finite: lo.
double num(const params::Get& params, params::Key k, double lo, double hi) {
  // An unreadable value ends at lo and not at the key's default: a size of "x" gives 0.1. The
  // finite test is needed because std::clamp does not stop NaN.
  const double v = js::number(params.at(k));
  return std::isfinite(v) ? std::clamp(v, lo, hi) : lo;
}

// On unless the value is the literal false.
bool on(const json* value) { return !(value && value->is_boolean() && !value->get<bool>()); }

bool positive(const json* value) {
  const double v = js::number(value);
  return std::isfinite(v) && v > 0;
}

// How far the motes have gathered, 0 scattered to 1 assembled. `form` sets it when autoForm or
// animate is the literal false; otherwise a loop pins it at 1, and without one time drives it.
double assembly(const params::Get& params, bool doc_loop_on, double time_s, double doc_loop_s) {
  const double f = hclamp_or(params.at(key("form")), 1, 0, 1);
  if (!on(params.at(key("autoForm"))) || !on(params.at(key("animate")))) return f;
  if ((doc_loop_on && doc_loop_s > 0) || positive(params.at(key("motionLoop"))) ||
      positive(params.at(key("loopDuration"))))
    return 1;
  // Gathering lasts 2.2 s and slows toward its end: at 1.1 s t is 0.5 and the result 1 - 0.5^3 =
  // 0.875. Negative or non-finite time counts as the start.
  const double t = std::isfinite(time_s) ? std::clamp(time_s / 2.2, 0.0, 1.0) : 0;
  return 1 - std::pow(1 - t, 3);
}

blocks::V4 colour(const std::array<double, 3>& c, double w) { return {c[0], c[1], c[2], w}; }

}  // namespace

double hclamp_or(const json* value, double fallback, double lo, double hi) {
  // Just a missing or null value takes the fallback; an unreadable backgroundOpacity gives lo, 0,
  // though its fallback is 1.
  if (!value || value->is_null()) return std::clamp(fallback, lo, hi);
  const double v = js::number(value);
  return std::isfinite(v) ? std::clamp(v, lo, hi) : lo;
}

double resolve_count(const params::Get& params) {
  return std::floor(hclamp_or(params.at(key("count")), 400000, min_count, max_count) + 0.5);
}

blocks::HoloParams pack_holo_params(const params::Get& params, uint32_t width, uint32_t height, bool doc_loop_on,
                                    double time_s, double doc_loop_s, double pixel_scale) {
  const double W = width, H = height;
  const motion::LoopClock clock = motion::loop_clock(params, doc_loop_on, std::isfinite(time_s) ? time_s : 0, doc_loop_s);
  const double phase = on(params.at(key("animate"))) ? clock.progress : 0;
  const double a = W / std::max(H, 1.0);
  // Exactly 2 for a nonzero width, as doubling a double is exact; a width of 0 makes it 0 / 0,
  // masked to 0.
  const double fit = masked((a + a) / a);
  const double gain = js::number(params.at(key("emissiveGain")));
  const json* bg_mode = params.at(key("bgMode"));
  const bool dim = bg_mode && bg_mode->is_string() && bg_mode->get_ref<const std::string&>() == "dim";
  const Palette& pal = palette_of(params.at(key("palette")));

  blocks::HoloParams p;
  p.output = {W, H, masked(phase), masked(assembly(params, doc_loop_on, time_s, doc_loop_s))};
  p.source = {W, H, fit, 2};
  // The clamp applies to the size at a height of 800 and the scaling follows it, so 16 becomes
  // 21.6 at a height of 1080.
  p.core = {masked(num(params, key("size"), 0.1, 16) * H / 800), num(params, key("brightness"), 0, 16),
            num(params, key("threshold"), 0, 2), num(params, key("softness"), 0.001, 3.2)};
  p.tone = {num(params, key("gamma"), 0.05, 10), num(params, key("bandFreq"), 1, max_band_freq),
            num(params, key("bandStrength"), 0, 4), num(params, key("rowDrift"), 0, 0.16)};
  p.row = {num(params, key("rowJump"), 0, 0.32), num(params, key("rowJitter"), 0, 4),
           num(params, key("rowFlicker"), 0, 4), num(params, key("segs"), 1, 512)};
  p.style = {num(params, key("segAmt"), 0, 4), num(params, key("dash"), 0, 12), num(params, key("wisp"), 0, 24),
             num(params, key("fill"), 0, 4)};
  p.dust = {num(params, key("ambient"), 0, 0.6), num(params, key("clump"), 0, 4), num(params, key("smear"), 0, 6),
            num(params, key("drift"), 0, 0.12)};
  p.spatial = {num(params, key("scatter"), 0, 0.6), num(params, key("depth"), 0, 4.8),
               num(params, key("depthShade"), 0, 8), num(params, key("thickness"), 0, 2)};
  p.motion = {num(params, key("sway"), 0, 2.4), num(params, key("swaySpeed"), 0, 12), num(params, key("twinkle"), 0, 4),
              num(params, key("spark"), 0, 8)};
  p.sweep = {num(params, key("sweep"), 0, 6), num(params, key("sweepSpeed"), 0, 8), 0,
             num(params, key("exposure"), 0.05, 12)};
  p.finish = {0, num(params, key("vignette"), 0, 4), num(params, key("bgDim"), 0, 2.4), num(params, key("focus"), 0, 4)};
  p.focus = {num(params, key("focusRadius"), 0.05, 4.8), num(params, key("focusSoft"), 0.001, 3.2),
             num(params, key("zoom"), 0.1, 16), dim ? 1.0 : 0.0};
  p.pan = {num(params, key("panX"), -2, 2), num(params, key("panY"), -2, 2), fit / 2, masked(resolve_count(params))};
  // The palette colours leave w free; here it carries the clock's loop length, without the animate
  // check that `phase` gets.
  p.palShadow = colour(pal.shadow, masked(clock.loop));
  p.palMid = colour(pal.mid, 0);
  p.palHigh = colour(pal.high, 0);
  p.haze = colour(pal.haze, 0);
  p.alpha = {js::truthy(params.at(key("transparent"))) ? 1.0 : 0.0,
             hclamp_or(params.at(key("backgroundOpacity")), 1, 0, 1), num(params, key("orbit"), -2, 2), 0};
  // A gain that is no number means 1 and a negative one 0; there is no upper limit.
  p.hdr = {std::isfinite(gain) ? std::max(gain, 0.0) : 1, masked(pixel_scale), 0, 0};
  return p;
}

}  // namespace qv::fx::holo
