/*
 * Turns the loosely typed stardust settings into the uniform block the GPU reads. Every setting is
 * read through small helpers that replace missing values, clamp numbers and decode colours, so odd
 * input still yields a filled block. `pack_params` first fixes the particle lattice through
 * `counts`, since the cell size decides how many neighbouring cells a particle may reach into, and
 * then fills the block field by field.
 */
#include "render/fx/stardust/params.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "render/js/js.h"
#include "render/shared/motion/packing.h"
#include "render/shared/reading/reading.h"

namespace qv::fx::stardust {

namespace {

using nlohmann::json;

// The hologram palette, the cycle's white tint and the flash, as sRGB bytes.
constexpr std::array<std::array<int, 3>, 6> fixed_colours{{
    {59, 107, 255}, {57, 213, 255}, {255, 79, 216}, {235, 245, 255}, {235, 240, 255}, {210, 235, 255}}};

// The sRGB transfer curve from an encoded 0 to 1 value to linear light, with its straight segment
// near black.
double linear(double c) { return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); }

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Length in bytes of the UTF-8 character that starts with `lead`.
size_t char_bytes(unsigned char lead) {
  // Reads the length from the lead byte's high bits. A stray or malformed byte counts as one
  // character, so the scan always moves on.
  if (lead < 0x80) return 1;
  if ((lead >> 5) == 0x6) return 2;
  if ((lead >> 4) == 0xe) return 3;
  if ((lead >> 3) == 0x1e) return 4;
  return 1;
}

// The text with each of its exactly three characters written twice; the
// text unchanged when it has another count.
std::string doubled_if_three(std::string_view text) {
  // Counts characters, not bytes: "f0a" becomes "ff00aa", and a fourth character ends the scan
  // early. The length is cut to what is left of the text, so a truncated last character does not
  // read past the end.
  std::string_view chars[3];
  size_t n = 0, at = 0;
  while (at < text.size()) {
    const size_t len = std::min(char_bytes(static_cast<unsigned char>(text[at])), text.size() - at);
    if (n == 3) return std::string(text);
    chars[n++] = text.substr(at, len);
    at += len;
  }
  if (n != 3) return std::string(text);
  std::string out;
  for (std::string_view c : chars) {
    out += c;
    out += c;
  }
  return out;
}

std::optional<std::array<double, 3>> decode(std::string_view text) {
  std::string s(text);
  // Drops the first '#' wherever it stands, so "3b#7bff" reads like "#3b7bff". The text must then
  // be exactly six bytes, all hex digits, or there is no colour.
  if (const size_t hash = s.find('#'); hash != std::string::npos) s.erase(hash, 1);
  s = doubled_if_three(s);
  if (s.size() != 6) return std::nullopt;
  std::array<double, 3> out{};
  for (size_t c = 0; c < 3; ++c) {
    const int hi = hex_digit(s[2 * c]), lo = hex_digit(s[2 * c + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out[c] = linear((hi * 16 + lo) / 255.0);
  }
  return out;
}

blocks::V4 v4(const std::array<double, 3>& c) { return {c[0], c[1], c[2], 0}; }

// The code is the word's place in the list counted from 1, and 0 when none matches. The order of
// the words is therefore part of the block's meaning: "midtones" in the tone zone list gives 3.
double code_of(const json* value, std::initializer_list<std::string_view> words) {
  double code = 1;
  for (std::string_view w : words) {
    if (reading::is_text(value, w)) return code;
    ++code;
  }
  return 0;
}

double read(const params::Get& params, params::Key k, double fallback, double lo, double hi) {
  return cl(params.at(k), fallback, lo, hi);
}

bool still(const params::Get& params) { return reading::is_false(params.at(key("animate"))); }

}  // namespace

// A still effect is held at phase 0 whatever the progress.
double phase_of(const params::Get& params, double progress) { return still(params) ? 0 : progress; }

double cl(const json* value, double fallback, double lo, double hi) {
  // Missing or null gives the fallback as it is, without clamping. A value that reads as NaN
  // becomes 0 and is then clamped, so for a density it ends at 1, not at the default 6. Negative
  // zero becomes plain zero.
  if (!value || value->is_null()) return fallback;
  double v = js::number(value);
  if (std::isnan(v) || v == 0) v = 0;
  return std::max(std::min(v, hi), lo);
}

std::array<double, 3> hex_text(std::string_view text, std::string_view fallback) {
  // Tries the text, then the fallback, then white, which always decodes, so the last step can be
  // dereferenced.
  if (auto c = decode(text)) return *c;
  if (auto c = decode(fallback)) return *c;
  return *decode("#ffffff");
}

std::array<double, 3> hex(const json* value, std::string_view fallback) {
  // Null, false, zero and empty text count as no colour. Other values that are not text are read
  // as their JSON text: the number 123 turns into "123" and so into #112233.
  const bool missing = !value || value->is_null() || (value->is_boolean() && !value->get<bool>()) ||
                       (value->is_number() && !(js::number(value) != 0)) ||
                       (value->is_string() && value->get_ref<const std::string&>().empty());
  if (missing) return hex_text(fallback, "#ffffff");
  if (value->is_string()) return hex_text(value->get_ref<const std::string&>(), fallback);
  return hex_text(value->dump(), fallback);
}

std::array<float, 2> counts(const params::Get& params, double width, double height, double scale) {
  const double w = std::isnan(width) ? 1 : std::max(width, 1.0);
  const double h = std::isnan(height) ? 1 : std::max(height, 1.0);
  // A higher density gives a smaller pitch: at scale 1, density 6 is 11 - 6 = 5 pixels, so 1920 x
  // 1080 holds 384 x 216 cells. The pitch never falls below one pixel.
  const float density = static_cast<float>(read(params, key("density"), 6, 1, 10));
  float pitch = std::max(static_cast<float>(scale) * (11.0f - density), 1.0f);
  auto take = [&] {
    return std::array<float, 2>{std::max(std::floor(static_cast<float>(w / pitch)), 1.0f),
                                std::max(std::floor(static_cast<float>(h / pitch)), 1.0f)};
  };
  std::array<float, 2> n = take();
  const double cells = static_cast<double>(n[0]) * n[1];
  // Too many cells widen the pitch by the root of the excess. At density 10, 1920 x 1080 would
  // hold 2073600 cells; the pitch grows from 1 to 3.14 and leaves 611 x 343 = 209573.
  if (cells > 210000) {
    pitch = pitch * std::sqrt(static_cast<float>(cells / 210000));
    n = take();
  }
  return n;
}

blocks::StardustParams pack_params(const params::Get& params, Size output, std::optional<Size> raster, double phase,
                                   double loop_s) {
  const double ps = motion::pixel_scale_of(params);
  const double ow = std::max<double>(output.width, 1), oh = std::max<double>(output.height, 1);
  blocks::StardustParams p;

  std::array<float, 2> lattice, pitch;
  // With a raster the cells are counted on it at scale 1, so `pitch` is in raster pixels and
  // `lattice` in output pixels. For a 960 x 540 raster at density 6 and a 1920 x 1080 output they
  // are 5 and 10. Without one, both are the same.
  if (raster) {
    const std::array<float, 2> n = counts(params, raster->width, raster->height, 1);
    pitch = {static_cast<float>(raster->width / n[0]), static_cast<float>(raster->height / n[1])};
    lattice = {static_cast<float>(output.width / n[0]), static_cast<float>(output.height / n[1])};
  } else {
    const std::array<float, 2> n = counts(params, output.width, output.height, ps);
    lattice = {static_cast<float>(ow / n[0]), static_cast<float>(oh / n[1])};
    pitch = lattice;
  }
  p.lattice = {lattice[0], lattice[1]};

  const double density = read(params, key("density"), 6, 1, 10);
  const double particle_size = read(params, key("particleSize"), 1.7, 0.2, 8);
  const double drift = read(params, key("drift"), 0.7, 0, 8);
  // The furthest a particle may get from its cell: the shift of the moves, the drift and its own
  // size, which is taken 2.2 times larger when moves are listed.
  const double shift = motion::moves_shift(params) ? std::max<double>(lattice[1], 4) * 7 : 0;
  const double size = motion::moves_listed(params) ? particle_size * ps * 1.3 * 1.8 * 1.9 * 0.5 : particle_size * ps;
  const double reach = shift + drift * ps * 1.1 + size;
  // The reach in cells, rounded and held between 1 and 4, or 6 with a shift. With a 5 pixel
  // lattice, default drift and size, scale 1 and no moves, the reach is 0.77 + 1.7 = 2.47 and the
  // ring 1.
  double ring = std::floor((reach + 0.5) / std::min(lattice[0], lattice[1]) + 0.5);
  ring = std::max(std::min(ring, shift != 0 ? 6.0 : 4.0), 1.0);

  const json* seed_value = params.at(key("seed"));
  // Rounds halves up, so 2.5 becomes 3; a missing seed is 1 and a negative one 0.
  double seed = !seed_value || seed_value->is_null() ? 1 : std::floor(js::number(seed_value) + 0.5);
  if (!std::isnan(seed) && seed <= 0) seed = 0;

  const double low = read(params, key("toneLow"), 25, 0, 100), high = read(params, key("toneHigh"), 75, 0, 100);
  const double gain = js::number(params.at(key("emissiveGain")));

  p.frame = {static_cast<double>(output.width), static_cast<double>(output.height), phase, ps};
  p.particle0 = {density, particle_size, ring, read(params, key("threshold"), 14, 0, 254)};
  p.particle1 = {read(params, key("underlay"), 0, 0, 1), read(params, key("twinkleSpeed"), 1, 0, 12),
                 read(params, key("shimmer"), 0.8, 0, 1), drift};
  p.style = {read(params, key("dust"), 0.7, 0, 1), code_of(params.at(key("palette")), {"original"}),
             code_of(params.at(key("mode")), {"filledges", "edges"}),
             code_of(params.at(key("cycle")), {"blink", "smooth"})};
  p.motion = {read(params, key("cycleSpeed"), 1, 0.01, 12), still(params) ? 0.0 : 1.0, seed,
              read(params, key("backgroundOpacity"), 1, 0, 1)};
  p.colorA = v4(hex(params.at(key("colorA")), "#3b7bff"));
  p.colorB = v4(hex(params.at(key("colorB")), "#c44dff"));
  // A gain that is not finite becomes 1 and a negative one 0.
  p.finishParams = {js::truthy(params.at(key("transparent"))) ? 1.0 : 0.0, std::isfinite(gain) ? std::max(gain, 0.0) : 1,
                    pitch[0], pitch[1]};
  // The two tone limits are sorted, so 75 and 25 still give a range from 0.25 to 0.75.
  p.tone = {code_of(params.at(key("toneZone")), {"dark", "shadows", "midtones", "highlights", "full", "custom"}),
            std::min(low, high) / 100, std::max(low, high) / 100, loop_s};
  p.plate = v4(hex(params.at(key("background")), "#030309"));
  // Must stay in the order of `fixed_colours`, with one target for each entry, as the loop pairs
  // them by index.
  blocks::V4* fixed[] = {&p.holoBlue, &p.holoCyan, &p.holoMagenta, &p.holoWhite, &p.cycleWhite, &p.flash};
  for (size_t i = 0; i < fixed_colours.size(); ++i)
    *fixed[i] = {linear(fixed_colours[i][0] / 255.0), linear(fixed_colours[i][1] / 255.0),
                 linear(fixed_colours[i][2] / 255.0), 0};
  p.loops = {1, 0, 0, 0};
  return p;
}

}  // namespace qv::fx::stardust
