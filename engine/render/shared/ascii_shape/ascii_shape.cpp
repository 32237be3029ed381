/*
 * Prepares the data for drawing with glyphs chosen by shape: numeric settings from the parameters,
 * the list of atlas glyphs, a table of glyph shapes, and the constants for separating a colour
 * into two inks. The order of the glyph list is a contract: ramp glyphs first, then four strokes,
 * then the extras of the chosen mode. shape_table relies on it, taking `ramp_length` to find the
 * strokes at the four places after the ramp. The ink separation stands apart from the glyph code.
 */
#include "render/shared/ascii_shape/ascii_shape.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <set>
#include <string_view>

#include "render/js/js.h"
#include "render/shared/glyph_ramps/glyph_ramps.h"

namespace qv::ascii_shape {

namespace {

const nlohmann::json* at(const params::Get& params, std::string_view name) { return params.at(params::Key{name, 0}); }

bool text_is(const nlohmann::json* v, std::string_view text) {
  return v && v->is_string() && v->get_ref<const std::string&>() == text;
}

bool is_true(const nlohmann::json* v) { return v && v->is_boolean() && v->get<bool>(); }

// A finite number clamped to [lo, hi], else `fallback`.
double clamped_or(const params::Get& params, std::string_view name, double lo, double hi, double fallback) {
  const double v = js::number(at(params, name));
  return std::isfinite(v) ? std::clamp(v, lo, hi) : fallback;
}

bool hex_colour(const nlohmann::json* v) {
  if (!v || !v->is_string()) return false;
  const std::string& s = v->get_ref<const std::string&>();
  if (s.size() != 7 || s[0] != '#') return false;
  // The cast matters because isxdigit is undefined for negative values, which a plain char can
  // hold.
  return std::all_of(s.begin() + 1, s.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; });
}

// UTF-8 of one code point.
std::string utf8(char32_t c) {
  // For example U+2800 gives the three bytes E2 A0 80. The value is not checked for surrogates or
  // range.
  std::string s;
  if (c < 0x80) {
    s += static_cast<char>(c);
  } else if (c < 0x800) {
    s += static_cast<char>(0xc0 | (c >> 6));
    s += static_cast<char>(0x80 | (c & 0x3f));
  } else if (c < 0x10000) {
    s += static_cast<char>(0xe0 | (c >> 12));
    s += static_cast<char>(0x80 | ((c >> 6) & 0x3f));
    s += static_cast<char>(0x80 | (c & 0x3f));
  } else {
    s += static_cast<char>(0xf0 | (c >> 18));
    s += static_cast<char>(0x80 | ((c >> 12) & 0x3f));
    s += static_cast<char>(0x80 | ((c >> 6) & 0x3f));
    s += static_cast<char>(0x80 | (c & 0x3f));
  }
  return s;
}

// An absent or unknown choice falls through to printable ASCII, 95 characters from space to `~`;
// "ramp" adds none.
std::vector<std::string> edge_candidates(const nlohmann::json* choice) {
  std::vector<std::string> out;
  auto each = [&](std::string_view chars) {
    for (char c : chars) out.emplace_back(1, c);
  };
  if (text_is(choice, "ramp")) return out;
  if (text_is(choice, "strokes")) {
    each("-_|/\\");
  } else if (text_is(choice, "lines")) {
    each(" _-=~^'`\".,:;|!/\\()[]{}<>vVlLJjT7Yyrc");
  } else {
    for (char c = 0x20; c <= 0x7e; ++c) out.emplace_back(1, c);
  }
  return out;
}

}  // namespace

bool shape_on(const params::Get& params) {
  const nlohmann::json* m = at(params, "glyphMatch");
  for (std::string_view name : {"shape", "dots", "blocks", "direction", "word"})
    if (text_is(m, name)) return true;
  return false;
}

ShapeSettings settings(const params::Get& params) {
  ShapeSettings s;
  const double sharp = clamped_or(params, "edgeSharpness", 0, 1, 0.5);
  // At the default sharpness of 0.5 the exponents are 2 and 1.5; at 0 both are 1.
  s.directional_exponent = 1 + 2 * sharp;
  s.global_exponent = 1 + sharp;
  const double t = clamped_or(params, "edgeThreshold", 0, 1, 0.1);
  s.flat_below = t;
  // Stays 0.2 above `flat_below`, so the two thresholds never meet. The default gives 0.1 and 0.3.
  s.shape_above = t + 0.2;
  s.flat_price = text_is(at(params, "flatFill"), "none") ? 100 : 1;
  s.hold = clamped_or(params, "glyphHold", 0, 1, 0);
  s.detail = clamped_or(params, "detail", 0, 2, 0);
  const nlohmann::json* m = at(params, "glyphMatch");
  s.dots = text_is(m, "dots");
  s.blocks = text_is(m, "blocks");
  s.direction = text_is(m, "direction");
  s.word = text_is(m, "word");
  s.ink_follows = is_true(at(params, "inkFollows"));
  s.second_ink = text_is(m, "shape") && hex_colour(at(params, "secondInk")) && is_true(at(params, "secondInkOn"));
  return s;
}

AtlasGlyphs atlas_glyphs(const params::Get& params) {
  AtlasGlyphs out;
  out.glyphs = glyphs::characters(glyphs::resolve_ramp(params));
  out.ramp_length = out.glyphs.size();
  std::set<std::string> seen(out.glyphs.begin(), out.glyphs.end());
  // Added without consulting or updating `seen`, so the strokes hold the four places after the
  // ramp even if the ramp already has a `-`. An edge candidate may therefore repeat a stroke
  // further on.
  for (const char* s : {"-", "\\", "|", "/"}) out.glyphs.emplace_back(s);
  if (!shape_on(params)) return out;
  const nlohmann::json* m = at(params, "glyphMatch");
  if (text_is(m, "direction")) {
    for (const char* s : {" ", "+", "x", "#"}) out.glyphs.emplace_back(s);
    return out;
  }
  if (text_is(m, "blocks")) {
    // Code points follow the loop, so pattern `b` sits at index ramp_length + 4 + b. The Braille
    // patterns below are laid out likewise.
    for (char32_t b = 0; b < 64; ++b) out.glyphs.push_back(utf8(0xF1B00 + b));
    return out;
  }
  if (text_is(m, "dots")) {
    for (char32_t b = 0; b < 256; ++b) out.glyphs.push_back(utf8(0x2800 + b));
    return out;
  }
  for (std::string& c : edge_candidates(at(params, "edgeGlyphs"))) {
    if (seen.insert(c).second) out.glyphs.push_back(std::move(c));
  }
  // With flat fill off a blank glyph must exist; the "strokes" set has none, and the ramp may lack
  // one too.
  if (text_is(at(params, "flatFill"), "none") && !seen.contains(" ")) out.glyphs.emplace_back(" ");
  return out;
}

std::vector<std::byte> shape_table(const GlyphShapes& shapes, size_t count, size_t ramp_length, bool flat_fill_off) {
  const size_t r = ramp_length;
  // Kind 2 marks glyphs left out of the maxima below: the four strokes and, with flat fill off,
  // ramp glyphs that have ink. Otherwise ramp glyphs get 0 and extras 1. With a ramp of 3, places
  // 3 to 6 are the strokes and extras start at 7.
  std::vector<int> kind(count);
  for (size_t g = 0; g < count; ++g) {
    const bool empty = g >= shapes.whole.size() || shapes.whole[g] < 0.002f;
    if (g >= r && g < r + 4) {
      kind[g] = 2;
    } else if (flat_fill_off) {
      kind[g] = empty ? 0 : (g < r ? 2 : 1);
    } else {
      kind[g] = g < r ? 0 : 1;
    }
  }
  auto region = [&](size_t g, size_t k) -> double {
    const size_t i = g * 6 + k;
    return i < shapes.regions.size() ? shapes.regions[i] : 0.0;
  };
  std::array<double, 6> most;
  // The tiny floor keeps the division below defined when a region has no ink in any counted glyph.
  most.fill(0.000001);
  for (size_t g = 0; g < count; ++g) {
    if (kind[g] == 2) continue;
    for (size_t k = 0; k < 6; ++k) {
      const double v = region(g, k);
      if (!std::isnan(v) && v > most[k]) most[k] = v;
    }
  }
  // Two rows of `count` four-float texels. With 10 glyphs, glyph 2 starts at float 8 in the first
  // row and float 48 in the second. A kind 2 glyph may hold values above 1, as it had no say in
  // the maxima.
  std::vector<float> texels(count * 8);
  for (size_t g = 0; g < count; ++g) {
    std::array<float, 6> n;
    double sum = 0;
    for (size_t k = 0; k < 6; ++k) {
      n[k] = static_cast<float>(region(g, k) / most[k]);
      sum += n[k];
    }
    float* row0 = &texels[g * 4];
    float* row1 = &texels[(count + g) * 4];
    row0[0] = n[0], row0[1] = n[1], row0[2] = n[2], row0[3] = n[3];
    row1[0] = n[4], row1[1] = n[5], row1[2] = static_cast<float>(kind[g]), row1[3] = static_cast<float>(sum / 6);
  }
  std::vector<std::byte> bytes(texels.size() * 4);
  // An empty vector may have a null data pointer, which memcpy must not be given.
  if (!bytes.empty()) std::memcpy(bytes.data(), texels.data(), bytes.size());
  return bytes;
}

RisoSeparation separation(const std::array<double, 3>& first, const std::array<double, 3>& second,
                          const std::array<double, 3>& paper) {
  RisoSeparation s;
  std::array<double, 3> q, a, b;
  for (int i = 0; i < 3; ++i) {
    q[i] = 1 / std::max(paper[i], 0.0001);
    // Ink is taken relative to the paper: 0.4 on paper of 0.8 gives 0.5, whose log2 is -1. The
    // lower clamp keeps the logarithm finite, and in log space overlaid inks add instead of
    // multiply.
    s.ink_a[i] = std::clamp(first[i] * q[i], 0.02, 1.0);
    s.ink_b[i] = std::clamp(second[i] * q[i], 0.02, 1.0);
    a[i] = std::log2(s.ink_a[i]);
    b[i] = std::log2(s.ink_b[i]);
  }
  const double aa = (a[0] * a[0] + a[1] * a[1]) + a[2] * a[2];
  double bb = (b[0] * b[0] + b[1] * b[1]) + b[2] * b[2];
  double ab = (a[0] * b[0] + a[1] * b[1]) + a[2] * b[2];
  const double det = aa * bb - ab * ab;
  double k, parallel = 0;
  // The determinant nears zero when the two log vectors are parallel or one is zero, and the pair
  // has no unique solution. With bb 1 and ab 0, the solution form (bb * x - ab * y) * k shrinks to
  // x / aa, a fit to the first ink alone.
  if (std::fabs(det) > 0.000001) {
    k = 1 / det;
  } else {
    parallel = 1;
    bb = 1;
    ab = 0;
    k = 1 / std::max(aa, 0.000001);
  }
  s.a = {a[0], a[1], a[2], aa};
  s.b = {b[0], b[1], b[2], bb};
  s.p = {q[0], q[1], q[2], ab};
  s.k = {k, parallel, 0, 1};
  return s;
}

}  // namespace qv::ascii_shape
