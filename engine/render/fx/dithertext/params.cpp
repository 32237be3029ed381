/*
 * Turns the loosely typed values of an effect step into the requests and number blocks its two
 * drawing programs take. letters_engine_on chooses the program, and atlas_glyphs follows that
 * choice. Letters::of reads a step into a record, from which glyphs, slots and requests are
 * derived and have to agree with one another. A FrameClock is made first and then passed to
 * pack_classic or pack_letters, which share the small readers for cell size, tone and colour. No
 * state is kept between calls.
 */
#include "render/fx/dithertext/params.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "render/js/js.h"
#include "render/shared/glyph_ramps/glyph_ramps.h"
#include "render/shared/motion/packing.h"
#include "render/shared/reading/reading.h"
#include "render/shared/script_text/script_text.h"

namespace qv::fx::dithertext {

namespace {

using nlohmann::json;

using reading::is_text;

// Trims the ends only; unlike without_space it keeps inner spaces, as a headline of several words
// needs.
std::string trimmed_text(const json* v) { return std::string(script::js_trim(script::js_string(v))); }

// A JSON number that is finite, else the fallback.
double finite_number(const json* v, double fallback) {
  // Strict about the type: the text "0.5" yields the fallback here, where js::number reads it as
  // 0.5.
  if (!v || !v->is_number()) return fallback;
  const double d = v->get<double>();
  return std::isfinite(d) ? d : fallback;
}

// js::number of a value; the default when absent or null, the fallback when
// not finite.
double motion_number(const json* v, double absent, double not_finite) {
  // Null counts as absent, not as zero: a null ditherMotionSpeed becomes 0.8, while "abc" becomes
  // 0.
  if (!v || v->is_null()) return absent;
  const double d = js::number(v);
  return std::isfinite(d) ? d : not_finite;
}

// Rounds the ticks of one loop to a whole number, so that the last tick ends where the loop
// restarts. Rate 0.9 over 5 s is 4.5 and becomes 5; a slow but running rate gets at least 1. The
// negated test also sends NaN to 0.
double ticks(double rate, double loop_s) {
  if (!(rate > 1e-4)) return 0;
  return std::max(1.0, std::floor(rate * loop_s + 0.5));
}

double mode_code(const params::Get& p) {
  const json* v = p.at(key("mode"));
  if (is_text(v, "foreground")) return 1;
  if (is_text(v, "all")) return 2;
  return 0;
}

double profile_of(const params::Get& p) {
  const json* v = p.at(key("lookProfile"));
  return v && v->is_number() && v->get<double>() == 1 ? 1 : 0;
}

double spacing_of(const params::Get& p) {
  const double s = js::number(p.at(key("spacing")));
  return std::isfinite(s) && s > 0 ? s : 0;
}

double pixel_scale(const params::Get& p) { return motion::pixel_scale_of(p); }

double emissive_of(const params::Get& p) { return std::clamp(finite_number(p.at(key("emissiveGain")), 0), 0.0, 64.0); }

double unit_number(const json* v) {
  // Infinity gives 0 rather than 1, because the finite test comes before the clamp.
  const double d = js::number(v);
  return std::isfinite(d) ? std::clamp(d, 0.0, 1.0) : 0;
}

double luminance(const glyphs::LinearRgba& c) { return 0.2126 * c[0] + 0.7152 * c[1] + 0.0722 * c[2]; }

glyphs::LinearRgba opaque(glyphs::LinearRgba c) {
  c[3] = 1;
  return c;
}

}  // namespace

std::string resolve_phrase(const params::Get& params) {
  const json* v = params.at(key("text"));
  std::string phrase = !v || v->is_null() ? std::string(default_phrase) : script::without_space(script::js_string(v));
  if (phrase.empty()) phrase = " ";
  return phrase;
}

Letters Letters::of(const params::Get& p) {
  Letters l;
  l.phrase = resolve_phrase(p);
  l.second = script::without_space(script::js_string(p.at(key("altText"))));
  const json* family = p.at(key("fontFamily"));
  l.font_family = js::truthy(family) ? script::js_string(family) : std::string(default_font);
  const json* tone = p.at(key("letterTone"));
  for (std::string_view t : letter_tones)
    if (is_text(tone, t)) l.tone = std::string(t);
  l.shape = is_text(p.at(key("cellShape")), "type") ? "type" : "square";
  l.headline = is_text(p.at(key("layout")), "headline");
  l.hidden = trimmed_text(p.at(key("hiddenText")));
  // A headline wins over a hidden word. It takes the trimmed text, not the phrase, so " Big News "
  // masks as "Big News" while the phrase is "BigNews". With neither, mask_text stays unset and no
  // mask is requested.
  if (l.headline) {
    std::string text = trimmed_text(p.at(key("text")));
    l.mask_text = text.empty() ? std::string(default_phrase) : text;
  } else if (!l.hidden.empty()) {
    l.mask_text = l.hidden;
  }
  return l;
}

// Repeated characters are kept, so a character's place in the text is also its glyph index, and
// the second phrase starts at the length of the first.
std::vector<std::string> Letters::glyphs() const {
  std::vector<std::string> out = glyphs::characters(phrase);
  for (std::string& g : glyphs::characters(second)) out.push_back(std::move(g));
  return out;
}

double Letters::tone_code() const {
  for (size_t i = 0; i < letter_tones.size(); ++i)
    if (tone == letter_tones[i]) return static_cast<double>(i);
  return 0;
}

// Counts through the pictures in the order requests() pushes them; change one and the other must
// follow. A screen tone with a mask gives screen 0, info 1, mask 2, noise 3.
RequestSlots Letters::slots() const {
  RequestSlots s;
  size_t at = 0;
  if (tone == "screen") s.screen = at++;
  s.info = at++;
  if (mask_text) s.mask = at++;
  s.noise = at;
  return s;
}

// Of these requests the mask alone depends on the output size, so the others stay the same when
// the size changes.
std::vector<json> Letters::requests(Size size) const {
  const json atlas = {{"glyphs", glyphs()}, {"fontFamily", font_family}};
  const double phrase_len = static_cast<double>(glyphs::characters(phrase).size());
  const auto letters = [&](const char* kind) {
    return json{{"kind", kind}, {"atlas", atlas}, {"phraseLen", phrase_len}, {"tone", tone}, {"shape", shape}};
  };
  std::vector<json> out;
  if (tone == "screen") out.push_back(letters("dithertext.screen"));
  out.push_back(letters("dithertext.info"));
  if (mask_text)
    out.push_back({{"kind", "dithertext.mask"},
                   {"text", *mask_text},
                   {"width", size.width},
                   {"height", size.height},
                   {"fontFamily", font_family},
                   {"atlas", atlas}});
  out.push_back({{"kind", "dithertext.noise"}});
  return out;
}

bool letters_engine_on(const params::Get& p) {
  const json* tone = p.at(key("letterTone"));
  // Tests for truth, not for a known name: "Screen" turns the engine on even though Letters::of
  // then reads it as "whole"; a 0 does not.
  if (js::truthy(tone) && !is_text(tone, "whole")) return true;
  if (is_text(p.at(key("cellShape")), "type")) return true;
  if (is_text(p.at(key("layout")), "headline")) return true;
  if (is_text(p.at(key("mode")), "all")) return true;
  if (is_text(p.at(key("ditherStyle")), "bluenoise")) return true;
  if (is_text(p.at(key("colorMode")), "channels")) return true;
  if (js::number(p.at(key("turnByPicture"))) > 0) return true;
  if (!trimmed_text(p.at(key("altText"))).empty()) return true;
  return !trimmed_text(p.at(key("hiddenText"))).empty();
}

// Rounds in document pixels and scales back afterwards: 2 at scale 2 is 1 document pixel and 2
// output pixels. At scale 1, 2.5 rounds up to 3 and 100 is held at 32. A value that is not finite
// gives 1.
DitherPixel dither_pixel(const params::Get& p, double ps) {
  const double v = js::number(p.at(key("ditherPixelSize"))) / ps;
  double b = 1;
  if (std::isfinite(v)) b = std::max(1.0, std::floor(std::min(std::max(v, 0.25), 32.0) + 0.5));
  return {ps * b, b};
}

// The place in the list is the code written to the block, so the order matters; an unknown name
// falls back to 1, "bayer4".
double dither_style(const params::Get& p) {
  constexpr std::array<std::string_view, 6> names = {"bayer2", "bayer4", "bayer8", "threshold", "halftone",
                                                     "bluenoise"};
  const json* v = p.at(key("ditherStyle"));
  for (size_t i = 0; i < names.size(); ++i)
    if (is_text(v, names[i])) return static_cast<double>(i);
  return 1;
}

std::array<double, 4> tone_row(const params::Get& p) {
  const json* contrast = p.at(key("contrast"));
  // Only finite JSON numbers count here: contrast 0.2 becomes 20, a gamma given as the text "2"
  // stays at 1, and a threshold of 5 is held at 3.8.
  return {finite_number(p.at(key("brightness")), 0),
          contrast && contrast->is_number() && std::isfinite(contrast->get<double>()) ? contrast->get<double>() * 100 : 0,
          finite_number(p.at(key("gamma")), 1), std::clamp(finite_number(p.at(key("textThreshold")), 0), 0.0, 3.8)};
}

blocks::DitherMotionParams dither_motion_block(const params::Get& p, bool loop_on, double time_s, double loop_s) {
  const double speed = std::clamp(motion_number(p.at(key("ditherMotionSpeed")), 0.8, 0), 0.0, 3.0);
  const motion::LoopClock clock = motion::loop_clock(p, loop_on, time_s, loop_s);
  constexpr std::array<std::string_view, 6> modes = {"off", "crawl", "breathe", "sweep", "sparkle", "tide"};
  const json* mode_value = p.at(key("ditherMotionMode"));
  // The value is compared as script text, so the number 3 becomes "3", matches no name and leaves
  // the mode 0.
  const std::string mode_name = !mode_value || mode_value->is_null() ? "off" : script::js_string(mode_value);
  double mode = 0;
  for (size_t i = 0; i < modes.size(); ++i)
    if (mode_name == modes[i]) mode = static_cast<double>(i);
  double phase = 0;
  // At or below this speed the phase rests at 0; without the test, the minimum of one cycle would
  // keep it moving.
  if (speed > 0.0001) {
    // A whole number of cycles per loop closes the motion without a jump. Speed 0.8 over 5 s makes
    // 4 cycles, so at 0.625 s the phase is 0.125 * 4 = 0.5.
    const double cycles = std::max(1.0, std::floor(speed * clock.loop + 0.5));
    const double q = std::fmod(clock.local, clock.period) / clock.period * cycles;
    phase = q - std::floor(q);
  }
  const auto unit = [&](const char* name, double absent) {
    const json* v = p.at(params::Key{name, 0});
    return std::clamp(motion_number(v, absent, 0), 0.0, 1.0);
  };
  const double amount = unit("ditherMotionAmount", 0.65);
  const double scale = std::clamp(motion_number(p.at(key("ditherMotionScale")), 4, 0.5), 0.5, 12.0);
  const double angle =
      std::clamp(motion_number(p.at(key("ditherMotionAngle")), 45, 0), 0.0, 360.0) * std::numbers::pi / 180;
  blocks::DitherMotionParams b{};
  b.m0 = {mode, amount, phase, scale};
  b.m1 = {angle, unit("ditherPatternTravel", 0.65), unit("ditherThresholdFlow", 0.5), unit("ditherCellPulse", 0.3)};
  b.m2 = {unit("ditherGrainFlow", 0.25), unit("ditherLevelShift", 0.25), 0, 0};
  return b;
}

// Has to ask the same switch as the choice of program; otherwise the glyph list would not fit the
// phrase lengths the packer writes.
std::vector<std::string> atlas_glyphs(const params::Get& p) {
  if (letters_engine_on(p)) return Letters::of(p).glyphs();
  return glyphs::characters(resolve_phrase(p));
}

json atlas_request(const params::Get& p) {
  const json* family = p.at(key("fontFamily"));
  return {{"glyphs", atlas_glyphs(p)},
          {"tileSize", 128},
          {"fontFamily", js::truthy(family) ? script::js_string(family) : std::string(default_font)},
          {"weight", 700},
          {"layout", "center"}};
}

double cell_document(const params::Get& p, double ps) {
  const double c = js::number(p.at(key("cellSize"))) / ps;
  return std::isfinite(c) ? std::clamp(c, 1.0, 400.0) : 1;
}

// The divisor is held at 4 scaled pixels or more, so 1-pixel cells over 96 pixels count as 24, not
// 96. The tiny last term keeps it above zero even if the other two are 0.
double grid_count(double extent, double cell, double ps) {
  const double g = extent / std::max({cell, 4 * ps, std::ldexp(1.0, -52)});
  const double r = std::floor(g + 0.5);
  // Division noise can leave a whole quotient just under its value, and a plain floor would lose a
  // cell: 100 / (100 / 3) has to count as 3. Real fractions are cut, 28 / 8 = 3.5 to 3.
  const double n = std::fabs(g - r) <= 1e-9 ? r : std::floor(g);
  return std::max(n, 1.0);
}

FrameClock frame_clock(const params::Get& p, bool doc_loop_on, double time_s, double doc_loop_s) {
  FrameClock c;
  c.time_s = std::isfinite(time_s) ? time_s : 0;
  c.loop = motion::loop_clock(p, doc_loop_on, c.time_s, doc_loop_s);
  const json* speed = p.at(key("animSpeed"));
  const double s = std::clamp(finite_number(speed, 0), 0.0, 16.0);
  // At speed 1 and a 5 s loop this makes 5 swap ticks and 8 blink ticks; at speed 0 both are 0.
  c.swap_ticks = ticks(0.9 * s, c.loop.loop);
  c.blink_ticks = ticks(1.6 * s, c.loop.loop);
  return c;
}

blocks::DitherTextParams pack_classic(const params::Get& p, Size output, const AtlasGrid& atlas,
                                      const FrameClock& clock, double moves_edge) {
  const double ps = pixel_scale(p);
  const double w = output.width, h = output.height;
  const double cell = cell_document(p, ps) * ps;
  const auto palette = p.at(key("fieldPalette"));
  const bool palette_on = is_text(palette, "ink") || is_text(palette, "ice") || is_text(palette, "ember") ||
                          is_text(palette, "lime");
  const json* color_mode = p.at(key("colorMode"));
  // Code 2 covers "multi" and every name not tested below, so an unknown mode is packed as multi.
  double color = 2;
  if (is_text(color_mode, "mono")) color = 0;
  if (is_text(color_mode, "original")) color = 1;
  if (is_text(color_mode, "tint")) color = 3;

  blocks::DitherTextParams b{};
  b.resolution = {w, h};
  b.grid = {grid_count(w, cell, ps), grid_count(h, cell, ps)};
  b.pixelScale = ps;
  b.cell = {cell, spacing_of(p)};
  const auto tone = tone_row(p);
  b.tone = {tone[0], tone[1], tone[2], tone[3]};
  b.style = {mode_code(p) == 1 ? 1.0 : 0.0, dither_style(p), js::truthy(p.at(key("invert"))) ? 1.0 : 0.0,
             dither_pixel(p, ps).output};
  b.atlas = {atlas.cols, atlas.rows, static_cast<double>(glyphs::characters(resolve_phrase(p)).size()), atlas.count};
  b.hdr = {emissive_of(p), unit_number(p.at(key("cellGlow"))), 0.14, clock.loop.progress};
  b.anim = {js::truthy(p.at(key("animate"))) ? 1.0 : 0.0,
            std::clamp(finite_number(p.at(key("animSpeed")), 0), 0.0, 16.0),
            std::clamp(finite_number(p.at(key("animAmount")), 0), 0.0, 6.0), color};
  b.ink = {js::truthy(p.at(key("transparent"))) ? 1.0 : 0.0, palette_on ? 1.0 : 0.0,
           unit_number(p.at(key("paletteMarch"))), moves_edge};
  const auto fg = opaque(glyphs::ink_color_or(p.at(key("foreground")), "#f7f4ed"));
  const auto bg = opaque(glyphs::ink_color_or(p.at(key("background")), "#000000"));
  b.fg = {fg[0], fg[1], fg[2], 1};
  b.bg = {bg[0], bg[1], bg[2], 1};
  b.ticks = {clock.swap_ticks, clock.blink_ticks, clock.loop.loop, clock.loop.period};
  b.profile = {profile_of(p), 0, 0, 0};
  return b;
}

blocks::LettersParams pack_letters(const params::Get& p, Size output, const AtlasGrid& atlas,
                                   const FrameClock& clock, const Region& region, double screen_n) {
  const Letters l = Letters::of(p);
  const double ps = pixel_scale(p);
  const double w = output.width, h = output.height;
  const double c = cell_document(p, ps);
  // Here the cell itself is raised to 4 scaled pixels, while pack_classic raises it only inside
  // grid_count and still writes the small size.
  const double cell_h = std::max(4 * ps, c * ps);
  // Typewriter cells are 72 / 110 as wide as they are high, rounded to whole document pixels: a
  // 12-pixel cell gives 7.85 and so 8.
  const double cell_w = l.shape == "type" ? ps * std::max(2.0, std::floor(std::max(c, 4.0) * 72 / 110 + 0.5)) : cell_h;
  const double spacing = spacing_of(p);
  const double tone_code = l.tone_code();

  const json* color_mode = p.at(key("colorMode"));
  const double color = is_text(color_mode, "channels")
                           ? 4
                           : glyphs::color_mode_code(glyphs::pick_one(color_mode, {"mono", "original", "multi", "tint"}, "multi"));
  const auto fg = opaque(glyphs::ink_color_or(p.at(key("foreground")), "#f7f4ed"));
  const auto bg = opaque(glyphs::ink_color_or(p.at(key("background")), "#000000"));
  const auto fg2 = opaque(glyphs::ink_color_or(p.at(key("altForeground")), "#d9480f"));

  blocks::LettersParams b{};
  b.frame = {w, h, ps, clock.loop.progress};
  // The last two are the cell less its spacing, 8 x 12 with spacing 2 leaving 6 x 10; a spacing
  // larger than the cell leaves 0, not a negative size.
  b.cell = {cell_w, cell_h, std::max(cell_w - spacing, 0.0), std::max(cell_h - spacing, 0.0)};
  b.grid = {grid_count(w, cell_w, ps), grid_count(h, cell_h, ps), profile_of(p), dither_pixel(p, ps).output};
  const auto tone = tone_row(p);
  b.tone = {tone[0], tone[1], tone[2], tone[3]};
  b.style = {mode_code(p), dither_style(p), js::truthy(p.at(key("invert"))) ? 1.0 : 0.0, tone_code};
  b.atlas = {atlas.cols, atlas.rows, static_cast<double>(glyphs::characters(l.phrase).size()),
             static_cast<double>(glyphs::characters(l.second).size())};
  b.region = {region[0], region[1], region[2], region[3]};
  // The third value is 1 for typewriter cells and for the tones from "screen" on, codes 2 to 4.
  b.screen = {atlas.cols, screen_n, l.shape == "type" || tone_code > 1 ? 1.0 : 0.0,
              unit_number(p.at(key("cellGlow")))};
  // Each ink is compared with the plate by itself, so the two inks can get different flags. Equal
  // luminance counts as a light ink.
  b.ink = {js::truthy(p.at(key("transparent"))) ? 1.0 : 0.0, color, luminance(bg) <= luminance(fg) ? 1.0 : 0.0,
           luminance(bg) <= luminance(fg2) ? 1.0 : 0.0};
  // A headline clears the hidden-word flag even when a hidden word is set, so the two flags are
  // never both 1.
  b.look = {emissive_of(p), l.headline ? 1.0 : 0.0, !l.headline && l.mask_text ? 1.0 : 0.0,
            unit_number(p.at(key("turnByPicture")))};
  // Read with js::number, so the text "3" counts as 3 here, while pack_classic takes JSON numbers
  // only.
  const double amount = js::number(p.at(key("animAmount")));
  b.anim = {js::truthy(p.at(key("animate"))) ? 1.0 : 0.0, std::isfinite(amount) ? std::clamp(amount, 0.0, 6.0) : 0,
            clock.swap_ticks, clock.blink_ticks};
  b.fg = {fg[0], fg[1], fg[2], 1};
  b.bg = {bg[0], bg[1], bg[2], 1};
  b.fg2 = {fg2[0], fg2[1], fg2[2], 1};
  return b;
}

}  // namespace qv::fx::dithertext
