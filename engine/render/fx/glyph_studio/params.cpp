/*
 * Turns loosely typed JSON values into the bounded numbers that the glyph studio's passes read.
 * The geometry comes first and fixes cell size, grid window and motion for one frame; the soft
 * field is sized from it for the flow layout, and packing folds both into one block together with
 * the glyph counts of the served tiles. All three must be given the same parameters, since packing
 * copies the geometry and does not work it out again. The host requests stand apart: they depend
 * on the glyph keys alone, so they can be made before any frame size is known.
 */
#include "render/fx/glyph_studio/params.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>

#include "render/js/js.h"
#include "render/shared/motion/motion.h"
#include "render/shared/motion/packing.h"
#include "render/shared/reading/reading.h"

namespace qv::fx::glyph_studio {

namespace {

using nlohmann::json;
constexpr double kTau = 2 * std::numbers::pi;

using reading::number_or;
// The fallback is put in before the clamp, so an infinite value gives the default and not the
// nearer bound. A finite one is cut: contrast -2 becomes 0.
double clamped(const params::Get& params, params::Key k, double fallback, double lo, double hi) {
  return std::clamp(number_or(params, k, fallback), lo, hi);
}
double at_least(const params::Get& params, params::Key k, double fallback, double lo) {
  return std::max(number_or(params, k, fallback), lo);
}
// Halves go up for negative numbers too, as in JavaScript's Math.round: -1.5 gives -1, where
// std::round would give -2.
double round_half_up(double v) { return std::floor(v + 0.5); }

using reading::is_true;

struct Name {
  std::string_view name;
  double code;
};

// An absent key, a value that is not text and an unknown name all give the fallback. The match is
// exact, so "Solid" does not find "solid".
template <size_t N>
double choice(const params::Get& params, params::Key k, const std::array<Name, N>& names, double fallback) {
  const json* v = params.at(k);
  if (!v || !v->is_string()) return fallback;
  for (const Name& n : names)
    if (n.name == v->get_ref<const std::string&>()) return n.code;
  return fallback;
}

// These codes must equal the values of the Layout enum, because geometry casts the code straight
// to it.
constexpr std::array<Name, 5> kLayouts{{{"square", 0}, {"brick", 1}, {"rings", 2}, {"waves", 3}, {"flow", 4}}};
constexpr std::array<Name, 3> kToneSources{{{"tone", 0}, {"edges", 1}, {"both", 2}}};
// Only one name has a code of its own; any other text packs as the fallback 0.
constexpr std::array<Name, 1> kShapes{{{"squash", 1}}};
constexpr std::array<Name, 6> kGlyphInks{{{"first", 0}, {"tone", 1}, {"random", 2}, {"glyph", 3}, {"photo", 4}, {"blend", 5}}};
// "typed" and "tone" share code 0, so the block cannot tell them apart. The difference still
// reaches the host, which gets glyphOrder as text through atlas_params.
constexpr std::array<Name, 4> kOrders{{{"tone", 0}, {"typed", 0}, {"random", 1}, {"reading", 2}}};
// The fallback in pack is 1, "under", and not the first entry.
constexpr std::array<Name, 3> kFillModes{{{"knockout", 0}, {"under", 1}, {"solid", 2}}};
constexpr std::array<Name, 5> kFillInks{{{"own", 0}, {"blend", 1}, {"random", 2}, {"photo", 3}, {"tone", 4}}};
constexpr std::array<Name, 2> kBoxInks{{{"own", 0}, {"glyph", 1}}};
constexpr std::array<Name, 3> kAccentAs{{{"glyph", 0}, {"key", 1}, {"block", 2}}};

// ECMAScript's trim set: white space and line terminators.
bool script_space(char32_t c) {
  return c == 0x9 || c == 0xA || c == 0xB || c == 0xC || c == 0xD || c == 0x20 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000 ||
         c == 0xFEFF;
}

// Bytes of the script white-space character at the front (or back) of `s`.
size_t space_at(std::string_view s, bool back) {
  // Decodes UTF-8 from either end. Three bytes are enough because the whole set lies below
  // U+10000. U+00A0 at the back is C2 A0: the single byte A0 is not ASCII, the pair decodes to
  // 0xA0, and the answer is 2.
  for (size_t n = 1; n <= 3 && n <= s.size(); ++n) {
    std::string_view piece = back ? s.substr(s.size() - n) : s.substr(0, n);
    const auto b = [&](size_t i) { return static_cast<unsigned char>(piece[i]); };
    char32_t c = 0;
    if (n == 1 && b(0) < 0x80) c = b(0);
    else if (n == 2 && (b(0) & 0xE0) == 0xC0 && (b(1) & 0xC0) == 0x80) c = ((b(0) & 0x1F) << 6) | (b(1) & 0x3F);
    else if (n == 3 && (b(0) & 0xF0) == 0xE0 && (b(1) & 0xC0) == 0x80 && (b(2) & 0xC0) == 0x80)
      c = ((b(0) & 0x0F) << 12) | ((b(1) & 0x3F) << 6) | (b(2) & 0x3F);
    else
      continue;
    // At most one length can decode at a given end, so the first that does settles the answer,
    // space or not.
    return script_space(c) ? n : 0;
  }
  // Reached for empty text, longer characters and broken UTF-8. All count as no space, which ends
  // the trimming.
  return 0;
}

// Each pass cuts at least one byte and empty text gives 0, so both loops end. The result is a view
// into the caller's text and lives no longer than it.
std::string_view script_trim(std::string_view s) {
  while (size_t n = space_at(s, false)) s.remove_prefix(n);
  while (size_t n = space_at(s, true)) s.remove_suffix(n);
  return s;
}

std::optional<Rgb> hex_text(std::string_view s) {
  // Trimming comes before the hashes are cut and is not repeated: "##0a0a0a " reads as 0a0a0a, but
  // "# 0a0a0a" keeps its inner space, has seven characters left and is refused.
  s = script_trim(s);
  while (!s.empty() && s.front() == '#') s.remove_prefix(1);
  std::string six;
  // Lengths are in bytes, so one three-byte character gets past this test; the digit check below
  // then refuses it.
  if (s.size() == 3) {
    for (char c : s) six += std::string(2, c);
  } else if (s.size() == 6) {
    six = std::string(s);
  } else {
    return std::nullopt;
  }
  Rgb out{};
  for (int i = 0; i < 3; ++i) {
    int v = 0;
    for (int k = 0; k < 2; ++k) {
      const char c = six[2 * i + k];
      int d = 0;
      if (c >= '0' && c <= '9') d = c - '0';
      else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
      else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
      else return std::nullopt;
      // Two digits make one channel: "f4" gives 15 * 16 + 4 = 244, which is stored as 244 / 255 =
      // 0.957.
      v = v * 16 + d;
    }
    out[i] = v / 255.0;
  }
  return out;
}

blocks::V4 rgb1(const Rgb& c) { return {c[0], c[1], c[2], 1}; }

}  // namespace

// With a fallback given, the result is never empty, since black stands in for an unreadable
// fallback. Callers such as pack dereference it at once and rely on this.
std::optional<Rgb> display_rgb(const json* value, std::optional<std::string_view> fallback) {
  if (value && value->is_string())
    if (auto c = hex_text(value->get_ref<const std::string&>())) return c;
  if (!fallback) return std::nullopt;
  if (auto c = hex_text(*fallback)) return c;
  return Rgb{0, 0, 0};
}

std::vector<Rgb> color_list(const json* value, const std::vector<std::string_view>& defaults, size_t max) {
  std::vector<Rgb> out;
  if (value && value->is_array())
    for (const json& e : *value) {
      // The limit counts colours kept, not entries read: an unreadable entry is passed over and
      // takes no place.
      if (out.size() >= max) break;
      if (auto c = display_rgb(&e, std::nullopt)) out.push_back(*c);
    }
  // Defaults come in only when no entry was readable, and max does not cut them. pack takes size()
  // - 1 of the result, so the defaults must not be empty.
  if (!out.empty()) return out;
  for (std::string_view d : defaults) {
    const json text = std::string(d);
    out.push_back(*display_rgb(&text, "#000000"));
  }
  return out;
}

Geometry geometry(const params::Get& params, Size output, const StepClock& clock, double time_s) {
  // A NaN time would otherwise pass through the phase into shift and roll and spoil the whole
  // grid.
  const double t = std::isfinite(time_s) ? time_s : 0;
  Geometry g;
  g.width = output.width;
  g.height = output.height;
  g.pixel_scale = motion::pixel_scale_of(params);
  const motion::LoopClock lc = motion::loop_clock(params, clock.doc_loop_on, t, clock.doc_loop_s);
  g.phase = lc.progress;
  g.loop_s = lc.loop;
  g.layout = static_cast<Layout>(static_cast<int>(choice(params, key("layout"), kLayouts, 0)));
  const double W = g.width, H = g.height;
  // Two floors keep cells from getting too small: twice the pixel scale, and the long side over
  // 4000. A 40000 px frame gets cells of at least 10 px, so about 4000 across.
  const double cw = std::max({number_or(params, key("cellSize"), 9.45), 2 * g.pixel_scale, std::max(W, H) / 4000});
  const double K = clamped(params, key("cellHeight"), 1, 0.25, 4);
  if (g.layout == Layout::rings) {
    // Half the diagonal is the distance from the centre to a corner, so the rings cover the whole
    // frame.
    const double half = std::hypot(W, H) / 2;
    // The length of the outermost ring over 8190 is another floor for the width, which bounds the
    // cells on a ring. At 1920 x 1080 it is (9.45 + 1101.45) * 6.2832 / 8190 = 0.85 px, so 9.45
    // stands.
    const double cwr = std::max(cw, (cw * K + half) * kTau / 8190);
    const double ch = K * cwr;
    const double rows = std::min(std::floor(half / ch) + 1, 8192.0);
    g.cell_width = cwr;
    g.cell_height = ch;
    g.rows = rows;
    // Counted along the middle of the outermost ring, hence rows - 0.5. The rings inside it are
    // shorter.
    g.columns = std::max(std::floor((rows - 0.5) * kTau * ch / cwr), 1.0) + 1;
    g.turn = number_or(params, key("turn"), 0) * g.loop_s;
    // Rings leave here, so drift shift, bend, roll, first cell and levels keep their zero or empty
    // defaults.
    return g;
  }
  const double drift = number_or(params, key("drift"), 0);
  if (g.layout == Layout::waves || g.layout == Layout::flow) g.bend = std::max(number_or(params, key("bend"), 20.25), 0.0);
  // A whole number of periods, at least one, makes phase 1 meet phase 0 without a jump.
  if (g.layout == Layout::waves)
    g.roll = std::max(std::floor(g.loop_s * 0.0954929658551372 + 0.5), 1.0) * kTau * g.phase;
  // Drift is rounded to whole cells a loop, so the grid falls back onto itself when the loop
  // closes. Less than half a cell a loop, in size, rounds to no drift at all.
  g.shift = std::floor(drift * g.loop_s / cw + 0.5) * g.phase * cw;
  const double ch = K * cw;
  g.cell_width = cw;
  g.cell_height = ch;
  // The first cell is rounded down to a multiple of 8, the widest big-glyph block (2^3 cells), so
  // that i0 and j0 divide evenly at each level. Only a negative shift moves it further left.
  g.i0 = std::floor((std::floor(std::min(g.shift, 0.0) / cw) - 1) / 8) * 8;
  g.j0 = std::floor((std::floor(-g.bend / ch) - 1) / 8) * 8;
  // Index of the last cell minus the first, plus one, with half a cell and one whole cell to spare
  // on the right. The cap bounds the grid on extreme sizes.
  g.columns = std::min(std::floor((std::max(g.shift, 0.0) + W + cw / 2) / cw) + 1 - g.i0 + 1, 8192.0);
  g.rows = std::min(std::floor((H + g.bend) / ch) + 1 - g.j0 + 1, 8192.0);
  if (g.layout == Layout::square) {
    const double v = js::number(params.at(key("bigGlyphs")));
    // The clamp comes before the cast, because turning an out-of-range double into an int is
    // undefined. Values that are not finite give no levels.
    const int levels = std::isfinite(v) ? static_cast<int>(std::clamp(round_half_up(v), 0.0, 3.0)) : 0;
    for (int l = 1; l <= levels; ++l) {
      const double s = std::ldexp(1.0, l);
      Level lv;
      lv.level = static_cast<uint32_t>(l);
      lv.x = g.i0 / s;
      lv.y = g.j0 / s;
      // Last block minus first, plus one. With i0 = -8 and 17 columns, level 1 runs from block -4
      // to floor(8 / 2) = 4, which is 9 blocks.
      lv.columns = std::floor((g.i0 + g.columns - 1) / s) - g.i0 / s + 1;
      lv.rows = std::floor((g.j0 + g.rows - 1) / s) - g.j0 / s + 1;
      g.levels.push_back(lv);
    }
  }
  return g;
}

std::optional<SoftField> soft(const params::Get& params, const Geometry& g) {
  if (g.layout != Layout::flow) return std::nullopt;
  const double s = at_least(params, key("bendSoftness"), 13.5, 0.5);
  // Texels per pixel: the softer the blur, the smaller the field. The default 13.5 gives 2.5 /
  // 13.5 = 0.185.
  const double e = std::clamp(2.5 / s, 0.06, 0.5);
  SoftField f;
  f.width = std::max(std::floor(e * g.width + 0.5), 2.0);
  f.height = std::max(std::floor(e * g.height + 0.5), 2.0);
  // The softness is measured in texels here, so it is scaled by e. Between the limits of e the
  // step stays at 2.5 / 2.4 = 1.04.
  f.step = std::max(s * e / 2.4, 0.35);
  return f;
}

blocks::GsParams pack(const params::Get& params, const Geometry& g, const std::optional<SoftField>& sf, double count,
                      double accent_count) {
  blocks::GsParams p;
  const std::vector<Rgb> inks = color_list(params.at(key("inks")), {"#f4f3ef"}, 6);
  const std::vector<Rgb> accents = color_list(params.at(key("accents")), {"#ef282d"}, 3);
  // A short list fills the remaining slots with its last colour, so no slot is left unset; glyph3
  // carries the true counts.
  for (size_t k = 0; k < 6; ++k) p.inks[k] = rgb1(inks[std::min(k, inks.size() - 1)]);
  for (size_t k = 0; k < 3; ++k) p.accents[k] = rgb1(accents[std::min(k, accents.size() - 1)]);

  double shuffle = js::number(params.at(key("shuffle")));
  shuffle = std::isfinite(shuffle) ? std::max(shuffle, 0.0) : 0;
  // Whole shuffles a loop, at least one once the value is above 0.0001, so even a slow shuffle
  // changes within the loop.
  const double shuffles = shuffle > 0.0001 ? std::max(std::floor(shuffle * g.loop_s + 0.5), 1.0) : 0;

  double boxes_on = 0;
  if (is_true(params.at(key("boxes")))) {
    const double line = js::number(params.at(key("boxLine")));
    // A line of zero or less turns the boxes off. An unreadable one leaves them on, because box0
    // below then takes the default width.
    boxes_on = (line > 0 || !std::isfinite(line)) ? 1 : 0;
  }
  double cut_high = clamped(params, key("cutHigh"), 1, 0, 1);
  // Must follow the clamp, which would bring 1.01 back to 1. A tone of exactly 1 now lies below
  // the cut.
  if (cut_high >= 0.999) cut_high = 1.01;

  p.frame = {g.width, g.height, g.pixel_scale, g.phase};
  p.grid = {g.cell_width, g.cell_height, static_cast<double>(static_cast<int>(g.layout)),
            static_cast<double>(g.levels.size())};
  p.origin = {g.i0, g.j0, g.columns, g.rows};
  p.shift = {g.shift, g.roll, g.bend, at_least(params, key("waveLength"), 81, 1)};
  const bool rings = g.layout == Layout::rings;
  // The first three are zero outside the rings layout; the last, a count from 1 to 8, is filled
  // for every layout.
  p.rings = {rings ? g.turn : 0, rings ? g.columns : 0, rings ? g.rows : 0,
             std::clamp(std::ceil(std::max(g.cell_width, g.cell_height) * 0.5), 1.0, 8.0)};
  p.soft = sf ? blocks::V4{sf->width, sf->height, sf->step, 1} : blocks::V4{1, 1, 1, 0};
  p.tone0 = {choice(params, key("toneSource"), kToneSources, 0), number_or(params, key("exposure"), 0),
             clamped(params, key("contrast"), 1, 0, 16), at_least(params, key("gamma"), 1, 0.01)};
  p.tone1 = {clamped(params, key("blackPoint"), 0, 0, 1), clamped(params, key("whitePoint"), 1, 0, 1),
             is_true(params.at(key("invert"))) ? 1.0 : 0.0, clamped(params, key("saturation"), 1, 0, 8)};
  const double ps = g.pixel_scale;
  // The first number grows once the long side passes 1600 unscaled pixels: at scale 1, 3840 px
  // give 2.4 * 1.5 = 3.6.
  p.tone2 = {std::max(std::max(g.width, g.height) / ps / 1600, 1.0) * 1.5 * ps, clamped(params, key("calmLevel"), 0.12, 0, 1),
             clamped(params, key("cutLow"), 0.12, 0, 1), cut_high};
  // The first number is lifted to 1 when the set is empty, while the second keeps the true count,
  // 0 included.
  p.glyph0 = {std::max(count, 1.0), count, accent_count, choice(params, key("glyphShape"), kShapes, 0)};
  p.glyph1 = {at_least(params, key("glyphSize"), 1, 0), clamped(params, key("sizeByTone"), 0, 0, 1),
              clamped(params, key("smallest"), 0.3, 0, 1), clamped(params, key("followForm"), 0, 0, 1)};
  p.glyph2 = {std::max(round_half_up(number_or(params, key("rowOffset"), 3)), 0.0), shuffles,
              round_half_up(number_or(params, key("variation"), 0)), choice(params, key("glyphInk"), kGlyphInks, 0)};
  p.glyph3 = {choice(params, key("glyphOrder"), kOrders, 0), at_least(params, key("mixUp"), 0, 0),
              static_cast<double>(inks.size()), static_cast<double>(accents.size())};
  p.fill0 = {is_true(params.at(key("fills"))) ? 1.0 : 0.0, clamped(params, key("fillFrom"), 0.6, 0, 1),
             clamped(params, key("fillTo"), 1, 0, 1), choice(params, key("fillMode"), kFillModes, 1)};
  p.fill1 = {choice(params, key("fillInk"), kFillInks, 0), at_least(params, key("gap"), 0, 0),
             clamped(params, key("corners"), 0, 0, 1), clamped(params, key("solidBlocks"), 0, 0, 1)};
  p.box0 = {boxes_on, clamped(params, key("boxFrom"), 0.6, 0, 1), clamped(params, key("boxTo"), 1, 0, 1),
            at_least(params, key("boxLine"), 0.81, 0)};
  p.box1 = {at_least(params, key("boxInset"), 0.675, 0), choice(params, key("boxInk"), kBoxInks, 0),
            clamped(params, key("scanlines"), 0, 0, 1), at_least(params, key("scanlineCount"), 420, 1)};
  // Either key clears the paper. The packed flag is the reverse: 1 means the paper is painted.
  const bool clear = is_true(params.at(key("transparent"))) || is_true(params.at(key("__clearPaper")));
  p.accent = {clamped(params, key("accentShare"), 0, 0, 1), choice(params, key("accentAs"), kAccentAs, 0),
              clamped(params, key("emissiveGain"), 1, 0, 64), clear ? 0.0 : 1.0};
  p.paper = rgb1(*display_rgb(params.at(key("paper")), "#0a0a0a"));
  p.fillColor = rgb1(*display_rgb(params.at(key("fillColor")), "#ef282d"));
  p.boxColor = rgb1(*display_rgb(params.at(key("boxColor")), "#f4f3ef"));
  p.keyLetter = rgb1(*display_rgb(params.at(key("keyLetter")), "#0a0a0a"));
  return p;
}

json atlas_params(const params::Get& params) {
  json out = json::object();
  for (params::Key k : {key("glyphSet"), key("customChars"), key("customGlyphs"), key("hiddenGlyphs"), key("glyphOrder"),
                        key("accentChars"), key("font")}) {
    const json* v = params.at(k);
    // An absent key is written as null and not left out, so the requests have the same seven keys
    // whatever the values.
    out[std::string(k.name)] = v ? *v : json();
  }
  return out;
}

// Both requests carry the same parameters, so the boxes describe the very tiles asked for. Their
// order is the order of the node's picture slots.
std::vector<json> host_requests(const params::Get& params) {
  const json p = atlas_params(params);
  return {json{{"kind", host_kinds[0]}, {"params", p}}, json{{"kind", host_kinds[1]}, {"params", p}}};
}

// Each level is described along with the grid it is built from: index 0, which is level 1, points
// at the base cells, a higher one at the level just below. The index must be less than
// g.levels.size().
blocks::GsLevel level_block(const Geometry& g, size_t index) {
  const Level& l = g.levels[index];
  blocks::GsLevel b;
  if (index == 0) {
    b.origin = {l.x, l.y, g.i0, g.j0};
    b.child = {g.columns, g.rows, 0, 0};
  } else {
    const Level& c = g.levels[index - 1];
    b.origin = {l.x, l.y, c.x, c.y};
    b.child = {c.columns, c.rows, 0, 0};
  }
  return b;
}

}  // namespace qv::fx::glyph_studio
