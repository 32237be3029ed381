/*
 * Turns a marks effect's loosely typed JSON parameters into the numbers its programs read. Small
 * readers settle each value first, falling back to the spec's stored defaults or to a constant in
 * the code, and `pack` then joins them with the cell grid, the fitted sway loop and the loop clock
 * into one block. The glyph list and atlas request are built apart from that; `pack` receives the
 * finished atlas grid as an argument. No state is kept between calls.
 */
#include "render/fx/glyph_matrix/params.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "render/defaults/defaults.h"
#include "render/js/js.h"
#include "render/shared/glyph_ramps/glyph_ramps.h"
#include "render/shared/motion/packing.h"
#include "render/shared/reading/reading.h"

namespace qv::fx::glyph_matrix {

namespace {

using nlohmann::json;

// Stands for "no usable default", so the functions downstream that test for NaN can choose their
// own fallback.
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

// Five letters occur twice and the repeats count: the set is 63 entries long, and dropping one
// would move the entries after it, including the start of the next set in the mixed list.
constexpr char32_t runic[] = {
    0x16A0, 0x16A2, 0x16A6, 0x16A8, 0x16B1, 0x16B2, 0x16B7, 0x16B9, 0x16BA, 0x16BE, 0x16C1, 0x16C3, 0x16C7,
    0x16C8, 0x16C9, 0x16CA, 0x16CF, 0x16D2, 0x16D6, 0x16D7, 0x16DA, 0x16DC, 0x16DE, 0x16DF, 0x16A5, 0x16A7,
    0x16A9, 0x16AC, 0x16AD, 0x16AE, 0x16AF, 0x16B0, 0x16C5, 0x16C6, 0x16CB, 0x16CC, 0x16CD, 0x16CE, 0x16CF,
    0x16D0, 0x16D1, 0x16D2, 0x16D3, 0x16D4, 0x16D5, 0x16D8, 0x16D9, 0x16DA, 0x16DB, 0x16DD, 0x16DE, 0x16DF,
    0x16E0, 0x16E1, 0x16E2, 0x16E3, 0x16E4, 0x16E5, 0x16E6, 0x16E7, 0x16E8, 0x16E9, 0x16EA};
// Despite the name, these code points lie between 2625 and 2749. 2742 stands twice in a row and
// both entries count towards the 49.
constexpr char32_t hieroglyph[] = {
    0x2625, 0x2627, 0x2628, 0x2629, 0x262B, 0x262C, 0x262E, 0x262F, 0x263D, 0x263F, 0x2640, 0x2641, 0x2642,
    0x2643, 0x2644, 0x2645, 0x2646, 0x2647, 0x2648, 0x2649, 0x264A, 0x264B, 0x264C, 0x264D, 0x264E, 0x264F,
    0x2650, 0x2651, 0x2652, 0x2653, 0x2719, 0x271B, 0x271C, 0x271D, 0x271E, 0x271F, 0x2720, 0x2721, 0x2726,
    0x2727, 0x2742, 0x2742, 0x2749, 0x273A, 0x2739, 0x2738, 0x2737, 0x2736, 0x2735};

// Encodes one code point as UTF-8. The sets here all fall in the three-byte branch: 16A0 gives E1
// 9A A0. The value is not checked for being a valid code point.
std::string utf8(char32_t c) {
  std::string s;
  if (c < 0x80) {
    s += static_cast<char>(c);
  } else if (c < 0x800) {
    s += static_cast<char>(0xC0 | (c >> 6));
    s += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    s += static_cast<char>(0xE0 | (c >> 12));
    s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    s += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    s += static_cast<char>(0xF0 | (c >> 18));
    s += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    s += static_cast<char>(0x80 | (c & 0x3F));
  }
  return s;
}

void append_runic(std::vector<std::string>& out) {
  for (char32_t c : runic) out.push_back(utf8(c));
}
void append_glagolitic(std::vector<std::string>& out) {
  for (char32_t c = 0x2C00; c <= 0x2C2E; ++c) out.push_back(utf8(c));
}
void append_hieroglyph(std::vector<std::string>& out) {
  for (char32_t c : hieroglyph) out.push_back(utf8(c));
}

// The pointer leads into `defaults`, so it holds only as long as that object does. A null defaults
// value, which a spec can carry, is not an object and gives nullptr.
const json* stored(const json& defaults, std::string_view name) {
  if (!defaults.is_object()) return nullptr;
  auto it = defaults.find(name);
  return it == defaults.end() ? nullptr : &*it;
}

double stored_number(const MarksSpec& spec, std::string_view name) {
  const json* d = stored(spec.defaults, name);
  return d && d->is_number() ? d->get<double>() : nan;
}

// The value, or the stored default when the value is not finite.
double number_d(const params::Get& params, const MarksSpec& spec, params::Key k) {
  const double v = js::number(params.at(k));
  // Null reads as the number 0, which is finite, so it does not take the default here; in
  // `value_or_stored` it does.
  return std::isfinite(v) ? v : stored_number(spec, k.name);
}

using reading::number_or;

// An absent key, null, 0 or a text all count as on. Use it for toggles that are on unless the user
// turns them off.
bool off_only_for_false(const params::Get& params, params::Key k) {
  const json* v = params.at(k);
  return !(v && v->is_boolean() && !v->get<bool>());
}

// The opposite rule: an absent key, 1 or "true" all count as off.
bool on_only_for_true(const params::Get& params, params::Key k) {
  const json* v = params.at(k);
  return v && v->is_boolean() && v->get<bool>();
}

// The value, or the stored default when it is absent or null.
const json* value_or_stored(const params::Get& params, const MarksSpec& spec, params::Key k) {
  const json* v = params.at(k);
  // Can still end as nullptr when the defaults have no such key either, so callers must allow for
  // that.
  if (!v || v->is_null()) v = stored(spec.defaults, k.name);
  return v;
}

// Only the first three components of the parsed colour are used; the alpha is the caller's. A null
// JSON value stands in when neither the parameters nor the defaults have the key.
blocks::V4 color(const params::Get& params, const MarksSpec& spec, params::Key k, double alpha) {
  static const json null_value;
  const json* v = value_or_stored(params, spec, k);
  const glyphs::LinearRgba c = glyphs::normalize_background(v ? v : &null_value);
  return {c[0], c[1], c[2], alpha};
}

double cell_side(double v, double s) {
  if (std::isnan(v)) return 4 * s;
  const double whole = s * std::floor(v / s + 0.5);
  if (std::isnan(whole)) return 4 * s;
  return std::max(whole, 4 * s);
}

uint32_t whole_cells(double extent, double cell) {
  const double n = std::max(0.0, std::floor(extent / cell));
  if (std::isnan(n)) return 0;
  // Converting a double beyond the 32-bit range is undefined in C++, so it saturates before the
  // cast.
  if (!(n < 4294967295.0)) return 4294967295u;
  return static_cast<uint32_t>(n);
}

// Changes the cycle length `d` so that a loop of `L` seconds holds a whole number of cycles, which
// lets the sway meet itself at the loop's end. L = 10 and d = 4 round 2.5 up to 3 cycles of 10/3
// s; two repeats make that 6 cycles of 10/6 s. A loop that is not finite or is under 1 s leaves
// `d` as it is.
double fitted(double d, double L, double repeats) {
  if (!(std::isfinite(L) && L >= 1)) return d;
  const double n = repeats > 1 ? repeats : 1;
  const double k = std::max(std::floor(L / d + 0.5), 1.0) * n;
  // The cap of floor(L) cycles keeps a cycle from dropping below 1 s: L = 2.5 and d = 1 round to 3
  // cycles, are cut to 2, and last 1.25 s each.
  return L / std::min(k, std::max(std::floor(L), 1.0));
}

// Zero means "not set" and gives 4, whereas a negative value is raised to 1. The result is at
// least 1, so `fitted` can divide by it.
double base_duration(double d) {
  if (std::isnan(d) || d == 0) return 4;
  return std::max(d, 1.0);
}

bool is_number_one(const json* v) { return v && v->is_number() && v->get<double>() == 1; }

}  // namespace

MarksSpec glyph_matrix_spec() {
  // 1.2179487179487178 is 0.95 / 0.78; it reaches the programs as `hdr.w`.
  return MarksSpec{qv::defaults("glyphMatrix").value_or(json()), "glyphMatrix", key("blockHeight"), 0,
                   1.2179487179487178, true};
}

MarksSpec symbol_matrix_spec() {
  return MarksSpec{qv::defaults("symbolMatrix").value_or(json()), "symbolMatrix", key("symbolScale"), 1, 1, false};
}

std::vector<std::string> glyph_set_for(const json* name) {
  std::vector<std::string> out;
  const std::string set = name && name->is_string() ? name->get<std::string>() : std::string();
  if (set == "runic") {
    append_runic(out);
  } else if (set == "glagolitic") {
    append_glagolitic(out);
  } else if (set == "hieroglyph") {
    append_hieroglyph(out);
  } else {
    // The order fixes the indices in the mixed list: runes from 0, glagolitic from 63, hieroglyph
    // from 110, 159 in all.
    append_runic(out);
    append_glagolitic(out);
    append_hieroglyph(out);
  }
  return out;
}

json glyph_request(const json& parameters) {
  const json* family = nullptr;
  const json* set = nullptr;
  if (parameters.is_object()) {
    if (auto it = parameters.find("fontFamily"); it != parameters.end()) family = &*it;
    if (auto it = parameters.find("glyphSet"); it != parameters.end()) set = &*it;
  }
  json r = json::object();
  // An empty family name is treated like an absent one.
  r["fontFamily"] = family && family->is_string() && !family->get_ref<const std::string&>().empty()
                        ? family->get<std::string>()
                        : std::string(default_font);
  r["glyphs"] = glyph_set_for(set);
  r["layout"] = "center";
  r["tileSize"] = 64;
  r["weight"] = 700;
  return r;
}

CellGrid marks_cell_grid(const params::Get& params, const MarksSpec& spec, Size output) {
  const double s = motion::pixel_scale_of(params);
  CellGrid g;
  g.cell_w = cell_side(number_d(params, spec, key("spacing")), s);
  g.cell_h = cell_side(number_d(params, spec, key("dotSpacing")), s);
  // Counts whole cells, so a strip at the right or bottom can stay uncovered: 100 pixels at 12 per
  // cell give 8 columns and leave 4.
  g.cols = whole_cells(output.width, g.cell_w);
  g.rows = whole_cells(output.height, g.cell_h);
  return g;
}

double marks_loop_duration(const params::Get& params, const MarksSpec& spec, const StepClock& clock, double time_s,
                           bool symbol, double sway_loop_s) {
  double d;
  if (symbol) {
    // In symbol mode "loopDuration" is not read from the parameters here, only from the stored
    // defaults when the given sway loop is not finite.
    d = std::isfinite(sway_loop_s) ? sway_loop_s : stored_number(spec, "loopDuration");
  } else {
    d = number_d(params, spec, key("loopDuration"));
  }
  d = base_duration(d);
  const motion::LoopClock lc = motion::loop_clock(params, clock.doc_loop_on, time_s, clock.doc_loop_s);
  return fitted(d, lc.loop, lc.repeats);
}

double symbol_matrix_sway_loop(const params::Get& params, const motion::LoopClock& loop, double default_s) {
  const double v = js::number(params.at(key("loopDuration")));
  // An infinite "loopDuration" passes this test. With a usable loop it is fitted to one cycle;
  // without one it stays infinite, which `symbol_matrix_loop_seconds` and `marks_loop_duration`
  // both screen out.
  const double d = base_duration(!std::isnan(v) && v != 0 ? v : default_s);
  return fitted(d, loop.loop, loop.repeats);
}

double symbol_matrix_loop_seconds(const params::Get& params, const StepClock& clock, double sway_loop_s) {
  const auto positive = [](double v) { return std::isfinite(v) && v > 0; };
  if (clock.doc_loop_on && positive(clock.doc_loop_s)) return clock.doc_loop_s;
  const double motion_loop = js::number(params.at(key("motionLoop")));
  if (positive(motion_loop)) return motion_loop;
  if (positive(sway_loop_s)) return sway_loop_s;
  return 5;
}

bool glow_source_needed(const params::Get& params) {
  if (!is_number_one(params.at(key("lookProfile")))) return false;
  const json* finish = params.at(key("lookFinish"));
  if (!finish || !finish->is_object()) return false;
  auto glow = finish->find("glow");
  if (glow == finish->end()) return false;
  // The glow may be a text such as "0.2", unlike the profile, which must be the number 1. NaN
  // fails the comparison and so means no glow.
  return js::number(&*glow) > 0.001;
}

blocks::MarksParams pack(const params::Get& params, const MarksSpec& spec, const StepClock& clock, Size output,
                         double time_s, bool symbol, double sway_loop_s, const AtlasGrid& atlas, double moves_edge) {
  const double s = motion::pixel_scale_of(params);
  const CellGrid grid = marks_cell_grid(params, spec, output);
  auto d = [&](params::Key k) { return number_d(params, spec, k); };

  blocks::MarksParams p;
  p.resolution = {static_cast<double>(output.width), static_cast<double>(output.height)};
  p.cell = {grid.cell_w, grid.cell_h};
  p.tone = {number_or(params, key("brightness"), 0), number_or(params, key("contrast"), 0),
            number_or(params, key("gamma"), 1), 0};

  double scale = js::number(value_or_stored(params, spec, spec.scale_key));
  // A value that is present but not a number gives the smallest scale, 0.3, and not the stored
  // default; only an absent or null value takes that.
  scale = std::isfinite(scale) ? std::clamp(scale, 0.3, 2.0) : 0.3;
  // The 1.2 is a constant in the code, not a stored default. The width is then held to at least a
  // tenth of the pixel scale.
  const double line = number_or(params, key("lineWidth"), 1.2);
  p.grid = {scale, std::max(0.1 * s, line), spec.mode, atlas.count};
  p.thresholds = {d(key("highlightThresh")), d(key("ditherThresh")), d(key("midtoneThresh")),
                  d(key("shadowThresh"))};
  p.motion = {d(key("randOffset")), d(key("edgeFlow")), d(key("sway")), d(key("pulse"))};

  const bool animate = off_only_for_false(params, key("animate"));
  const double mode = reading::colour_mode(params.at(key("colorMode")));
  const double duration = marks_loop_duration(params, spec, clock, time_s, symbol, sway_loop_s);
  p.animation = {d(key("glitch")), duration, animate ? 1.0 : 0.0, mode};

  // One bit per switch, summed as a double because the block holds numbers. With all switches left
  // on the sum is 31.
  double show = 0;
  if (off_only_for_false(params, key("edgeOnly"))) show += 1;
  if (off_only_for_false(params, key("showHighlight"))) show += 2;
  if (off_only_for_false(params, key("showTransition"))) show += 4;
  if (off_only_for_false(params, key("showMidtone"))) show += 8;
  if (off_only_for_false(params, key("showDot"))) show += 16;
  // Uses the same bit per zone as `show`, with no bit for edges. Highlight and dot glow unless
  // false, transition and midtone only when true, so absent keys give 2 + 16 = 18.
  double glow = 0;
  if (off_only_for_false(params, key("glowHighlight"))) glow += 2;
  if (on_only_for_true(params, key("glowTransition"))) glow += 4;
  if (on_only_for_true(params, key("glowMidtone"))) glow += 8;
  if (off_only_for_false(params, key("glowDot"))) glow += 16;
  p.flags = {show, glow, moves_edge, is_number_one(params.at(key("lookProfile"))) ? 1.0 : 0.0};

  const json* gain_v = params.at(key("emissiveGain"));
  // Only a JSON number counts, so the text "2" gives no gain.
  const double gain = gain_v && gain_v->is_number() ? std::clamp(gain_v->get<double>(), 0.0, 64.0) : 0;
  const double t = std::isfinite(time_s) ? time_s : 0;
  const motion::LoopClock lc = motion::loop_clock(params, clock.doc_loop_on, t, clock.doc_loop_s);
  // Turning "animate" off zeroes the loop time in y, while z still carries the plain frame time.
  p.hdr = {gain, animate ? lc.local : 0.0, t, spec.atlas_glyph_scale};
  p.atlas = {atlas.cols, atlas.rows, atlas.count, s};
  p.fg = color(params, spec, key("foreground"), 1);
  p.bg = color(params, spec, key("background"),
               std::clamp(number_or(params, key("backgroundOpacity"), 1), 0.0, 1.0));
  return p;
}

}  // namespace qv::fx::glyph_matrix
