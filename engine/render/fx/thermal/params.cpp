/*
 * Reads the thermal effect's parameters and turns them into sizes, blur passes, colour stops and
 * uniform blocks, falling back or clamping where a value is unreadable or out of range.
 * field_size() comes first: its scale k turns canvas lengths into field pixels for soften_radius()
 * and read_glow(), whose radii go through blur_plan() into the leg lists. Colours take their own
 * path, from thermal_stops() through a built-in list or the custom text into pack_look(). No state
 * is kept here; time enters only as a step or a loop clock.
 */
#include "render/fx/thermal/params.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <numbers>

#include "base/white_space.h"
#include "render/js/js.h"
#include "render/shared/reading/reading.h"
#include "render/shared/signal/signal.h"

namespace qv::fx::thermal {

namespace {

using reading::number_or;

// The value when finite, else NaN: the Part's "when finite" rules.
double finite_or_nan(const params::Get& params, params::Key k) { return js::number(params.at(k)); }

bool is_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// Needs a character that is_hex() accepts; others give a meaningless number.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return c - 'A' + 10;
}

// False for an empty text, which is how stop_token() turns down "5." and a bare colon.
bool all_digits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The defaults object's member when it is a number, else `fallback`.
double default_number(const nlohmann::json& defaults, const char* name, double fallback) {
  if (!defaults.is_object()) return fallback;
  const auto it = defaults.find(name);
  return it != defaults.end() && it->is_number() ? it->get<double>() : fallback;
}

Stop stop_of(const std::array<double, 3>& c, double w) { return {c[0], c[1], c[2], w}; }

// Twelve stops at i / 12 put the last at 11/12, leaving the final twelfth for the blend back to
// the first colour.
Stops cycle_stops(const std::array<std::string_view, 12>& colours) {
  Stops s;
  for (size_t i = 0; i < colours.size(); ++i)
    s.stops.push_back(stop_of(hex_channels(colours[i]).value_or(std::array<double, 3>{}), i / 12.0));
  s.wrap = true;
  return s;
}

// Tokens of "customPalette": a text cut at every comma and white space
// character, an array one token per element.
std::vector<std::string> palette_tokens(const nlohmann::json* value) {
  std::vector<std::string> tokens;
  if (!value) return tokens;
  if (value->is_string()) {
    const std::string_view s = value->get_ref<const std::string&>();
    size_t start = 0, i = 0;
    while (i < s.size()) {
      // A white space character may take several bytes, so the scan moves on by the length found.
      const size_t ws = s[i] == ',' ? 1 : white_space_at(s.substr(i), false);
      if (ws > 0) {
        // Neighbouring separators give empty tokens: "a, b" becomes "a", "" and "b". stop_token()
        // rejects the empty ones later.
        tokens.emplace_back(s.substr(start, i - start));
        i += ws;
        start = i;
      } else {
        ++i;
      }
    }
    tokens.emplace_back(s.substr(start));
  } else if (value->is_array()) {
    // An element that is not a text is taken as its JSON form, so the number 112233 reads as a
    // six-digit colour.
    for (const auto& e : *value) tokens.push_back(e.is_string() ? e.get<std::string>() : e.dump());
  }
  return tokens;
}

Stops custom_stops(const params::Get& params) {
  std::vector<std::pair<std::optional<double>, std::array<double, 3>>> valid;
  for (const std::string& token : palette_tokens(params.at(key("customPalette")))) {
    // Only valid stops count towards the 16; unreadable tokens before them use up nothing.
    if (valid.size() == 16) break;
    const auto t = stop_token(trim_white_space(token));
    if (!t) continue;
    const auto c = hex_channels(t->colour);
    if (!c) continue;
    std::optional<double> pos = t->position;
    if (pos) pos = std::isnan(*pos) ? 0.0 : std::clamp(*pos, 0.0, 1.0);
    valid.emplace_back(pos, *c);
  }
  // One colour makes no gradient, so fewer than two valid stops fall back to the "heat" cycle,
  // which wraps whatever "wrap" says.
  if (valid.size() < 2) return cycle_stops(*palette_list("heat"));
  Stops s;
  const nlohmann::json* wrap = params.at(key("wrap"));
  // Only the boolean false turns wrapping off; a missing value or the text "false" leaves it on.
  s.wrap = !(wrap && wrap->is_boolean() && !wrap->get<bool>());
  // Positions count only when each stop has one. A single stop without a position spreads all of
  // them evenly.
  const bool placed = std::all_of(valid.begin(), valid.end(), [](const auto& v) { return v.first.has_value(); });
  const size_t n = valid.size();
  for (size_t i = 0; i < n; ++i) {
    // Four stops fall at 0, 0.25, 0.5 and 0.75 when wrapping, which leaves a gap back to the
    // first, and at 0, 1/3, 2/3 and 1 when not. At least two stops are present here, so n - 1 is
    // not zero.
    const double w = placed ? *valid[i].first : s.wrap ? double(i) / n : double(i) / (n - 1);
    s.stops.push_back(stop_of(valid[i].second, w));
  }
  // The stable sort keeps stops at equal positions in the order they were written, so a hard
  // colour edge does not swap sides.
  if (placed) std::stable_sort(s.stops.begin(), s.stops.end(), [](const Stop& a, const Stop& b) { return a.w < b.w; });
  return s;
}

// The sRGB transfer curve to linear light. pack_look() applies it to the paper only; palette stops
// stay as encoded.
double srgb_decode(double c) { return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); }

}  // namespace

// Fits the canvas, the output divided by its pixel scale, into 720 on the longer side without
// enlarging it. 1920 x 1080 at scale 1 gives 720 x 405 and k = 0.375; 3840 x 2160 at scale 2 gives
// the same field and the same k, so the look does not depend on pixel density.
FieldSize field_size(const params::Params& params, Size output) {
  FieldSize f;
  f.pixel_scale = js::pixel_scale(params);
  // A side of zero counts as 1, which keeps the divisions below defined.
  const double ow = std::max<uint32_t>(output.width, 1), oh = std::max<uint32_t>(output.height, 1);
  const double ps = std::max(f.pixel_scale, 1.0);
  const double cw = std::max(std::floor(ow / ps + 0.5), 1.0), ch = std::max(std::floor(oh / ps + 0.5), 1.0);
  const double scale = std::min(720.0 / std::max(cw, ch), 1.0);
  const double fw = std::max(std::floor(cw * scale + 0.5), 2.0), fh = std::max(std::floor(ch * scale + 0.5), 2.0);
  f.size = {static_cast<uint32_t>(fw), static_cast<uint32_t>(fh)};
  f.k = fw / ow * f.pixel_scale;
  return f;
}

// Splits a blur of radius r into steps whose squares add up to r squared, with a cap that doubles
// at each step. r = 3 gives 1, 2, 2, since 1 + 4 + 4 = 9. The cap ends at 128, so there are at
// most 8 steps and a radius beyond about 147.8 is cut short there.
std::vector<double> blur_plan(double r) {
  std::vector<double> steps;
  const double target = r * r, limit = target - 0.001;
  // The negated test also catches NaN, which gives an empty plan like a radius of zero.
  if (!(limit > 0)) return steps;
  double acc = 0;
  for (double cap = 1; cap <= 128; cap *= 2) {
    const double s = std::min(std::sqrt(target - acc), cap);
    // A remainder under 0.35 is dropped: r = 1.05 leaves about 0.32 after the first step, so the
    // plan is just 1.
    if (!(s >= 0.35)) break;
    steps.push_back(s);
    acc += s * s;
    if (acc >= limit) break;
  }
  return steps;
}

// Each step is two legs, one per axis, through field_b. The first goes from the extract to `fine`,
// the second from `fine` to field_a, and later ones from field_a back to itself, so `fine` keeps
// the lightly blurred field. History::plan() picks its keys by this layout, so the two must change
// together.
std::vector<BlurLeg> soften_legs(const std::vector<double>& plan, size_t extract) {
  std::vector<BlurLeg> legs;
  for (size_t i = 0; i < plan.size(); ++i) {
    legs.push_back({i == 0 ? extract : i == 1 ? size_t{fine} : size_t{field_a}, field_b, plan[i], 0});
    legs.push_back({field_b, i == 0 ? size_t{fine} : size_t{field_a}, 0, plan[i]});
  }
  return legs;
}

// Only the first leg reads `field` and none writes it, so the field stays intact beside its glow.
// The result is in glow_a for a plan of any length.
std::vector<BlurLeg> glow_legs(const std::vector<double>& plan, size_t field) {
  std::vector<BlurLeg> legs;
  for (size_t i = 0; i < plan.size(); ++i) {
    legs.push_back({i == 0 ? field : size_t{glow_a}, glow_b, plan[i], 0});
    legs.push_back({glow_b, glow_a, 0, plan[i]});
  }
  return legs;
}

// A soften of 16 at k = 0.375 is a radius of 6 field pixels. A negative value means no blur.
double soften_radius(const params::Get& params, const nlohmann::json& defaults, double k) {
  const double soften = number_or(params.at(key("soften")), default_number(defaults, "soften", 16));
  return std::max(std::max(soften, 0.0) * k, 0.0);
}

Glow read_glow(const params::Get& params, const nlohmann::json& defaults, double k) {
  Glow g;
  const double glow = finite_or_nan(params, key("glow"));
  g.amount = std::isfinite(glow) ? std::clamp(glow, 0.0, 2.0) : 0;
  // Without an amount the size is not read, and History::plan() makes no glow targets either.
  if (!(g.amount > 0)) return g;
  const double size = number_or(params.at(key("glowSize")), default_number(defaults, "glowSize", 48));
  // The size is halved into a radius: 48 at k = 0.375 gives 9.
  g.radius = std::max(k * std::max(size, 0.0) * 0.5, 0.0);
  return g;
}

blocks::ThermalDrive pack_drive(const params::Get& params, const nlohmann::json& defaults, Size source,
                                bool motion_on) {
  const double low_in = finite_or_nan(params, key("low"));
  const double low = std::isfinite(low_in) ? std::clamp(low_in, 0.0, 0.95) : 0;
  // Keeps `high` at least 0.01 above `low`, so the range between them is never empty: low 0.5 with
  // high 0.2 gives 0.51. As `low` stops at 0.95, the upper limit of 1 cannot undo this.
  const double high = std::min(std::max(number_or(params.at(key("high")), 1), low + 0.01), 1.0);
  blocks::ThermalDrive d;
  d.levels = {low, high, reading::clamped_or(params, key("gamma"), 0.1, 5, 1),
              reading::clamped_or(params, key("relief"), 0, 4, 0)};
  d.motion = {reading::clamped_or(params, key("light"), 0, 3, 1), reading::clamped_or(params, key("motion"), 0, 4, 0),
              std::clamp(signal::number_or_default(params, key("motionGain"), defaults), 0.0, 40.0),
              std::clamp(signal::number_or_default(params, key("motionFloor"), defaults), 0.0, 0.5)};
  const double w = source.width, h = source.height;
  // One distance in source pixels, 3.5% of the longer side, is given as a fraction of each side.
  // For 1920 x 1080 that is 67.2 pixels: 0.035 across and about 0.062 down.
  const double along = std::max({h, w, 1.0}) * 0.035;
  d.flags = {motion_on ? 1.0 : 0.0, along / std::max(w, 1.0), along / std::max(h, 1.0), 0};
  return d;
}

blocks::ThermalFeedback thermal_rates(const params::Get& params, bool history_reset, double dt) {
  blocks::ThermalFeedback f;
  if (history_reset || !std::isfinite(dt) || !(dt > 0)) {
    // Attack 1 with decay and gain 0 lets the new field through whole. It covers a fresh history,
    // the first frame, a repeated time and a step back.
    f.rates = {1, 0, 0, 0};
    return f;
  }
  // The rates are set per frame at 60 Hz, and the power adapts them to the real step: at 1/30 s it
  // is 2, so trail 0.5 becomes 0.25 and attack 0.5 becomes 0.75. The clamp keeps a long pause from
  // counting as more than 4 frames.
  const double power = std::clamp(dt * 60, 0.25, 4.0);
  const double attack = finite_or_nan(params, key("attack")), trail = finite_or_nan(params, key("trail"));
  const double a = std::isfinite(attack) ? std::clamp(attack, 0.05, 1.0) : 1.0;
  const double t = std::isfinite(trail) ? std::clamp(trail, 0.0, 0.985) : 0.0;
  f.rates = {1 - std::pow(1 - a, power), std::pow(t, power), 1, 0};
  return f;
}

// Unreadable values count as attack 1 and trail 0, the same fallbacks as in thermal_rates(). Keep
// the two in step, or the feedback pass would be skipped while its rates still have an effect.
bool feedback_inert(const params::Get& params) {
  const double attack = finite_or_nan(params, key("attack")), trail = finite_or_nan(params, key("trail"));
  return !((std::isfinite(attack) && attack < 1) || (std::isfinite(trail) && trail > 0));
}

// Gives the channels as encoded, 0 to 1, not in linear light. Three digits are doubled, so "#fa0"
// reads as "#ffaa00"; lengths other than 3 and 6, after an optional single '#', give nothing.
std::optional<std::array<double, 3>> hex_channels(std::string_view text) {
  text = trim_white_space(text);
  if (text.starts_with('#')) text.remove_prefix(1);
  std::string hex(text);
  if (hex.size() == 3) hex = {hex[0], hex[0], hex[1], hex[1], hex[2], hex[2]};
  if (hex.size() != 6 || !std::all_of(hex.begin(), hex.end(), is_hex)) return std::nullopt;
  std::array<double, 3> c{};
  for (size_t i = 0; i < 3; ++i) c[i] = (hex_value(hex[2 * i]) * 16 + hex_value(hex[2 * i + 1])) / 255.0;
  return c;
}

// Reads "colour" or "position:colour", as in "0.5:#f00". The position is plain digits with at most
// one dot: ".5" passes, while "5.", a sign or an exponent rejects the whole token and not just its
// position. The range is left to custom_stops(), which turns 1.5 into 1.
std::optional<StopToken> stop_token(std::string_view token) {
  StopToken t;
  std::string_view colour = token;
  if (const size_t colon = token.find(':'); colon != std::string_view::npos) {
    const std::string_view pos = token.substr(0, colon);
    colour = token.substr(colon + 1);
    const size_t dot = pos.find('.');
    const bool ok = dot == std::string_view::npos
                        ? all_digits(pos)
                        : (dot == 0 || all_digits(pos.substr(0, dot))) && all_digits(pos.substr(dot + 1));
    if (!ok) return std::nullopt;
    double v = 0;
    if (std::from_chars(pos.data(), pos.data() + pos.size(), v).ec != std::errc{}) return std::nullopt;
    t.position = v;
  }
  // A second colon stays in the colour part and fails the digit test here.
  std::string_view digits = colour;
  if (digits.starts_with('#')) digits.remove_prefix(1);
  if (colour.empty() || (digits.size() != 3 && digits.size() != 6) ||
      !std::all_of(digits.begin(), digits.end(), is_hex))
    return std::nullopt;
  t.colour = std::string(colour);
  return t;
}

// Names match exactly, case included. The views point at string literals, so they stay valid after
// the call.
std::optional<std::array<std::string_view, 12>> palette_list(std::string_view name) {
  using P = std::array<std::string_view, 12>;
  if (name == "heat")
    return P{"#b9a2f2", "#cf8eea", "#dc8fd6", "#e692bc", "#ec9aa8", "#efab9c",
             "#f3bd93", "#fbc985", "#f6efe6", "#bbede8", "#bbe4f1", "#bfccf3"};
  if (name == "iron")
    return P{"#120a2e", "#3a0d63", "#7a1090", "#b0207c", "#d9484a", "#f07a22",
             "#f9a71c", "#fbd45e", "#fff6cc", "#ffffff", "#cfd8ff", "#5d3fb0"};
  if (name == "aurora")
    return P{"#182749", "#1d5573", "#26a094", "#7bdea5", "#e3f5c7", "#ffd58a",
             "#ff9184", "#cc78d6", "#6b57d8", "#3444a0", "#1f3372", "#142544"};
  if (name == "roseInk")
    return P{"#2a1a2c", "#6b3060", "#b8508f", "#e98bb0", "#f7c6cf", "#fff1ec",
             "#f7d3b8", "#e9a37a", "#c46a5b", "#8a4650", "#5a2f45", "#3a2038"};
  if (name == "candy")
    return P{"#b8b5ff", "#d9b3ff", "#ffb3e6", "#ffb3c1", "#ffc9a8", "#fff0a8",
             "#d8ffb3", "#b3ffd9", "#b3f0ff", "#b3ccff", "#c2b8ff", "#b5b5ff"};
  return std::nullopt;
}

std::optional<std::vector<std::pair<double, std::string_view>>> ramp(std::string_view name) {
  // Dividing by the count less one puts the first colour at 0 and the last at 1; eight colours are
  // 1/7 apart.
  auto even = [](std::initializer_list<std::string_view> colours) {
    std::vector<std::pair<double, std::string_view>> r;
    const double last = static_cast<double>(colours.size() - 1);
    size_t i = 0;
    for (std::string_view c : colours) r.emplace_back(i++ / last, c);
    return r;
  };
  if (name == "quorvel")
    return even({"#f4f3ef", "#ffb07a", "#ff6a4a", "#ef282d", "#b41c21", "#7a1216", "#3a0a0c", "#0a0a0a"});
  if (name == "magma")
    return even({"#fff2b0", "#fbc65a", "#f58b27", "#db5a2c", "#b0323a", "#7b1b3f", "#4a0c2e", "#1a0410", "#000000"});
  if (name == "ice")
    return even({"#ffffff", "#dff4f6", "#a5e1ec", "#5fc0de", "#2a93c9", "#1466a8", "#0a3d7a", "#041c4a", "#02061a"});
  if (name == "infrared")
    return even({"#fcfdbf", "#f7e14c", "#fca50a", "#f5731e", "#da4a45", "#b02f6a", "#7e1e7c", "#4a0f6e", "#1b0a3e",
                 "#000004"});
  if (name == "worldCup")
    return std::vector<std::pair<double, std::string_view>>{
        {0, "#ffa030"},    {0.12, "#ee6a10"}, {0.24, "#d70f20"}, {0.34, "#b60261"}, {0.44, "#8b0180"},
        {0.54, "#6000a8"}, {0.66, "#3000bc"}, {0.78, "#10018a"}, {0.9, "#00043a"},  {1, "#03041e"}};
  return std::nullopt;
}

// The cyclic lists are tried before the ramps, and only the ramps are fixed as not wrapping. A
// missing or unknown name is treated like "custom", which itself ends at "heat" when there are too
// few colours.
Stops thermal_stops(const params::Get& params) {
  const nlohmann::json* p = params.at(key("palette"));
  const std::string name = p && p->is_string() ? p->get<std::string>() : std::string();
  if (name == "custom") return custom_stops(params);
  if (const auto cycle = palette_list(name)) return cycle_stops(*cycle);
  if (const auto r = ramp(name)) {
    Stops s;
    for (const auto& [w, colour] : *r) s.stops.push_back(stop_of(hex_channels(colour).value_or(std::array<double, 3>{}), w));
    s.wrap = false;
    return s;
  }
  return custom_stops(params);
}

blocks::ThermalParams pack_look(const params::Params& params, const nlohmann::json& defaults, Size output,
                                const Stops& stops, double glow_amount, const motion::LoopClock& clock) {
  auto n_of = [&](params::Key k) { return signal::number_or_default(params, k, defaults); };
  auto finite = [&](params::Key k) { return finite_or_nan(params, k); };
  blocks::ThermalParams b;
  // Needs at least one stop, or n - 1 below would wrap around. What thermal_stops() returns has
  // two or more.
  const size_t n = stops.stops.size();
  for (size_t i = 0; i < b.palette.size(); ++i) {
    // Entries past the last stop repeat it, so the whole array is defined; the true count goes
    // into size.w.
    const Stop& s = stops.stops[std::min(i, n - 1)];
    b.palette[i] = {s.r, s.g, s.b, s.w};
  }

  const nlohmann::json* paper = params.at(key("paper"));
  std::optional<std::array<double, 3>> pc;
  if (paper && paper->is_string()) pc = hex_channels(paper->get_ref<const std::string&>());
  const std::array<double, 3> pcol = pc.value_or(*hex_channels("#e7e6e3"));
  b.paper = {srgb_decode(pcol[0]), srgb_decode(pcol[1]), srgb_decode(pcol[2]),
             reading::is_text(params.at(key("under")), "paper") ? 1.0 : 0.0};

  const double ps = js::pixel_scale(params);
  const double block = std::max(ps * n_of(key("blocks")), 1.0);
  b.size = {double(std::max<uint32_t>(output.width, 1)), double(std::max<uint32_t>(output.height, 1)),
            std::isinf(block) ? 0.0 : block, double(n)};

  const double steps = finite(key("steps"));
  // Step counts are rounded, so 2.5 becomes 3 and anything under 0.5 becomes 0, the value also
  // packed for an unreadable count.
  b.field = {std::clamp(n_of(key("detail")), 0.0, 2.0), reading::clamped_or(params, key("gradient"), -2, 2, 0),
             reading::is_true(params.at(key("reverse"))) ? 1.0 : 0.0,
             std::isfinite(steps) && steps > 0 ? std::floor(steps + 0.5) : 0.0};

  constexpr double two_pi = 2 * std::numbers::pi;
  const double loop = clock.loop, v = clock.progress;
  const double drift = finite(key("drift"));
  const double d = std::isfinite(drift) ? std::max(drift, 0.0) : 0.06;
  // Whole cycles per loop bring the colours back to where they began. Drift 0.06 over a loop of 10
  // rounds to 1 cycle; a drift above 0.0001 gets at least one, and a smaller one stands still.
  const double cycles_per_loop = d > 0.0001 ? std::max(std::floor(d * loop + 0.5), 1.0) : 0.0;
  const double breathe = number_or(params.at(key("breathe")), 0.12);
  // About one swing for each 6 of the loop's length, again a whole number: a loop of 15 gives 3
  // and a short one gives 1.
  const double swings = std::max(std::floor(loop / 6 + 0.5), 1.0);
  const double base = number_or(params.at(key("phase")), 0.67);
  const double gain = finite(key("emissiveGain"));
  b.ramp = {std::clamp(n_of(key("cycles")), 0.1, 6.0), base + cycles_per_loop * v + 0.5 * breathe * std::sin(two_pi * swings * v),
            std::clamp(n_of(key("edge")), 0.0, 1.0), std::isfinite(gain) ? std::max(gain, 0.0) : 1.0};

  const double progress = finite(key("progress"));
  double amount = 1;
  bool leaving = false;
  if (std::isfinite(progress)) {
    // 0 to 1 brings the picture in and 1 to 2 takes it out again, so 1.5 is an amount of 0.5 while
    // leaving. An unreadable progress shows the picture in full.
    const double p = std::clamp(progress, 0.0, 2.0);
    leaving = p > 1;
    amount = leaving ? 2 - p : p;
  }
  const nlohmann::json* wipe = params.at(key("wipe"));
  const double style = reading::is_text(wipe, "fade") ? 0 : reading::is_text(wipe, "blocks") ? 2 : 1;
  const bool near = !reading::is_text(params.at(key("order")), "far");
  // Leaving flips the order flag: with the near order it is 1 on the way in and 0 on the way out,
  // and with "far" the other way round.
  b.wipe = {amount, style, std::clamp(n_of(key("soft")), 0.002, 0.6), near != leaving ? 1.0 : 0.0};

  // The amount is passed in and not read again, so the caller can hand over the very value its
  // glow passes were planned with. The last term is a sine over one loop and so returns to its
  // start; at progress 0.25 and loop 10 it is 0.075.
  b.heat = {reading::clamped_or(params, key("hotEdges"), 0, 1, 0), glow_amount,
            reading::clamped_or(params, key("streaks"), 0, 1, 0), std::sin(two_pi * v) * loop * 0.015 * 0.5};
  b.flags = {stops.wrap ? 1.0 : 0.0, 0, 0, 0};
  return b;
}

}  // namespace qv::fx::thermal
