/*
 * Renders the riso effect on the CPU, pixel by pixel, from the same plan and uniform blocks that
 * the GPU passes take. For a halftone, draw() runs cell_pass once per plate and Composite::look
 * gathers the dots near each pixel; for a stipple, look samples the source directly. Moves
 * displaces dots or sample points and Field reshapes ink intensity, and both stages share them. A
 * Flags object travels with each cell and each pixel and notes values close to a hard threshold,
 * where a rounding difference could pick the other branch; the note ends up in the pixel's
 * `fragile`. Operation order and the explicit fma calls are part of the result, so an
 * algebraically equal rewrite can change bits.
 */
#include "render/fx/riso/riso_model.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "render/node/twin_math.h"
#include "render/shared/motion/motion_model.h"
#include "render/shared/motion/wgsl_twin.h"
#include "render/shared/wgsl/grid_model.h"

namespace qv::fx::riso::model {

namespace {

using motion::model::Flags;
using motion::twin::reproducible_sin;

struct F2 {
  float x = 0, y = 0;
};
F2 operator+(F2 a, F2 b) { return {a.x + b.x, a.y + b.y}; }
F2 operator-(F2 a, F2 b) { return {a.x - b.x, a.y - b.y}; }
F2 operator*(F2 a, float s) { return {a.x * s, a.y * s}; }
F2 operator/(F2 a, float s) { return {a.x / s, a.y / s}; }

// The blocks hold doubles while the shaders read f32 lanes, so values are narrowed before any
// arithmetic.
float f(double v) { return static_cast<float>(v); }
F2 f2(const blocks::V2& v) { return {f(v.x), f(v.y)}; }
using qv::test::twin::f4;
// Rounds once. Calls with a zero addend or a factor of 1 are not redundant: they give a plain
// product or sum, rounded by itself, that the compiler cannot fuse with a neighbouring operation.
float fma(float a, float b, float c) { return std::fmaf(a, b, c); }
float fract(float x) { return x - std::floor(x); }
using qv::test::twin::clampf, qv::test::twin::smoothstepf, qv::test::twin::mixf;
using qv::test::twin::half;
float len(float x, float y) { return std::sqrt(x * x + y * y); }
float dist(F2 a, F2 b) { return len(a.x - b.x, a.y - b.y); }

// ---- plate maths (risoInk.wgsl) ---------------------------------------------------

float riso_noise(float x, float y, float seed) {
  const float a = fma(x, 12.9898f, fma(y, 78.233f, fma(seed, 37.719f, 0)));
  return fract(fma(reproducible_sin(a), 43758.5453f, 0));
}

float tone_curve(float c, const std::array<float, 4>& tone) {
  return qv::test::twin::grid_tone_curve(c, tone[0], tone[1], tone[2]);
}

// Reads the nearest texel, clamped to the picture's edge, with the tone curve applied to colour
// but not to alpha. It keeps a reference to the picture, which has to outlive it.
struct Source {
  const Picture& pic;
  std::array<float, 4> tone;
  Rgba at(F2 p) const {
    const float lx = std::max(static_cast<float>(pic.size.width) - 1, 0.0f);
    const float ly = std::max(static_cast<float>(pic.size.height) - 1, 0.0f);
    // In the default rounding mode a half goes to the even neighbour: 2.5 reads texel 2 and 3.5
    // reads texel 4.
    const auto x = static_cast<size_t>(clampf(std::nearbyint(p.x), 0, lx));
    const auto y = static_cast<size_t>(clampf(std::nearbyint(p.y), 0, ly));
    Rgba t = pic.px[y * pic.size.width + x];
    // The fourth tone lane is the curve's switch; the first three are its settings.
    if (tone[3] < 0.5f) return t;
    return {tone_curve(t[0], tone), tone_curve(t[1], tone), tone_curve(t[2], tone), t[3]};
  }
};

// Gives the ink a plate takes from a colour, before any inversion. Plates are numbered from 1
// here, while Composite::coverage counts them from 0.
float separated(Flags& fl, const Rgba& c, float plate, float mode) {
  const float l = 0.299f * c[0] + 0.587f * c[1] + 0.114f * c[2];
  const float tl = clampf(l, 0, 1);
  const bool first = plate < 1.5f;
  // The plates take the complements of red and of blue.
  if (mode > 1.5f) return first ? 1 - c[0] : 1 - c[2];
  // Split by brightness: plate 1 takes the midtones and fades out between 0.45 and 0.85, plate 2
  // takes the shadows. A tone of 0.4 gives 0.4 and 0.6; a tone of 0.9 gives 0 and 0.1.
  if (mode > 0.5f) return first ? tl * (1 - smoothstepf(0.45f, 0.85f, tl)) : 1 - tl;
  // Split by warmth. For (0.8, 0.4, 0.2) the red excess is 0.6 and the tone 0.497, so plate 1 is
  // clamped to 1 and plate 2 gets 0.25 * 0.503 = 0.126. Colours with less than 0.15 between red
  // and blue count as grey and print on both plates by darkness alone.
  const float w = std::max(0.0f, c[0] - c[2]), k = std::max(0.0f, c[2] - c[0]);
  const float chroma = std::max(w, k);
  fl.near(chroma, 0.15f);
  if (first) return chroma < 0.15f ? (1 - tl) * 0.75f : clampf(2.2f * w + 0.35f * (1 - tl), 0, 1);
  return chroma < 0.15f ? (1 - tl) * 0.85f : clampf(2.2f * k + 0.25f * (1 - tl), 0, 1);
}

// With little bleed a grain is on or off, and closeness to the threshold is flagged. Otherwise
// coverage ramps on both sides of it: a bleed of 1 gives b = 1.2 and a ramp of 0.18 each way.
float stipple_alpha(Flags& fl, float intensity, float threshold, float bleed) {
  const float b = 1.2f * bleed;
  if (b <= 0.05f) {
    fl.near(intensity, threshold);
    return intensity > threshold ? 1 : 0;
  }
  return smoothstepf(threshold - 0.15f * b, threshold + 0.15f * b, intensity);
}

// Distance and radius are in document pixels. The ramp is centred on the radius: radius 3 with
// bleed 1 is solid up to 2.4 and gone at 3.6. The lower end never falls below 0.25, which keeps a
// core in the smallest dots.
float dot_alpha(Flags& fl, float d, float radius, float bleed) {
  const float b = std::max(0.0f, 1.2f * bleed);
  if (b <= 0.05f) {
    fl.near(d, radius);
    return d <= radius ? 1 : 0;
  }
  return 1 - smoothstepf(std::max(0.25f, radius - b / 2), radius + b / 2, d);
}

// Divides the sheet into squares of 24 and gives each at most one speck per tick. Only the point's
// own square is looked at. That suffices because a centre stays at least 3 from the square's edge,
// while a speck reaches at most 2.2 + 0.6 = 2.8. Larger specks would need the neighbouring squares
// as well.
float speckle_alpha(Flags& fl, F2 p, float offset, const std::array<float, 4>& print0) {
  const float amount = print0[0];
  if (amount <= 0.001f) return 0;
  const F2 cell{std::floor(p.x / 24), std::floor(p.y / 24)};
  const float ticks = std::max(1.0f, print0[1]);
  const float v0 = riso_noise(3.7f * cell.x, 11.9f * cell.y, 151);
  // v0 staggers the squares by up to 5 ticks so that they do not change together.
  const float tick_pos = print0[2] * ticks + 5 * v0 + offset;
  // The tick number jumps at whole positions, so closeness to one is flagged.
  fl.near(tick_pos, std::nearbyint(tick_pos));
  // The remainder brings the tick numbers back to 0 after `ticks` of them, so the specks repeat
  // with the loop.
  const float tick = std::fmod(std::floor(tick_pos), ticks);
  const float v1 = riso_noise(cell.x + 17 * tick, cell.y - 9 * tick, 157);
  fl.near(v1, 0.1f * amount);
  // The chance per square and tick is a tenth of the amount: an amount of 0.5 fills about 5 in
  // 100.
  if (v1 >= 0.1f * amount) return 0;
  const float cx = riso_noise(cell.x, cell.y, 71 + tick), cy = riso_noise(cell.x, cell.y, 83 + tick);
  const float rr = riso_noise(cell.x, cell.y, 97 + tick), pr = riso_noise(cell.x, cell.y, 113 + tick);
  const F2 centre{(cell.x + 0.125f + 0.75f * cx) * 24, (cell.y + 0.125f + 0.75f * cy) * 24};
  const float radius = 0.7f + 1.5f * rr;
  // The half sine is zero at both ends of a tick, so a speck fades out before the next tick gives
  // it another place.
  const float peak = std::sin(fract(tick_pos) * 3.1415926f) * (0.55f + 0.45f * pr);
  return (1 - smoothstepf(radius - 0.6f, radius + 0.6f, dist(p, centre))) * peak;
}

// Point and size are in document pixels. A strength of zero or less returns the paper colour
// untouched, before any noise is drawn.
std::array<float, 3> paper_color(F2 p, std::array<float, 3> paper, float strength, F2 size) {
  if (strength <= 0) return paper;
  const float n0 = riso_noise(p.x, p.y, 42), n1 = riso_noise(p.x / 2, p.y / 2, 87);
  // The arguments of floor in n2 to n5 are the lattice coordinates that paper_lattices bounds in
  // pass.cpp; the two have to agree.
  const float n2 = riso_noise(std::floor(0.08f * p.x + 0.35f * p.y), std::floor(-0.35f * p.x + 0.08f * p.y), 101);
  const float n3 = riso_noise(std::floor(0.35f * p.x + 0.08f * p.y), std::floor(-0.08f * p.x + 0.35f * p.y), 202);
  const float n4 = riso_noise(std::floor(0.01f * p.x), std::floor(0.01f * p.y), 303);
  const float n5 = riso_noise(std::floor(0.004f * p.x + 10), std::floor(0.004f * p.y - 10), 404);
  // The weighted noise less 0.5 lies within half a unit of zero, so at strength 1 the grain shifts
  // a channel by at most 0.03.
  const float grain = (0.6f * n0 + 0.4f * n1 - 0.5f) * 0.06f * strength;
  const float fibre = std::max(smoothstepf(0.97f, 1, n2), smoothstepf(0.97f, 1, n3)) * strength;
  const float stain = smoothstepf(0.82f, 1, fract(n4 + n5)) * 0.045f * strength;
  const F2 c = size / 2;
  const float lc = len(c.x, c.y);
  // Darkening starts at a quarter of the way from centre to corner and is full at the corner,
  // where strength 1 mixes in 16 percent of the dark colour.
  const float v = smoothstepf(0.25f * lc, lc, dist(p, c));
  const float fibre_c[3] = {115 / 255.0f, 100 / 255.0f, 80 / 255.0f};
  const float stain_c[3] = {139 / 255.0f, 115 / 255.0f, 85 / 255.0f};
  const float dark[3] = {18 / 255.0f, 12 / 255.0f, 6 / 255.0f};
  std::array<float, 3> out;
  for (int i = 0; i < 3; ++i) {
    // The layers do not commute: grain first, then fibre, stain and edge darkening, each over the
    // result so far.
    float x = clampf(paper[i] + grain, 0, 1);
    x = mixf(x, fibre_c[i], 0.15f * fibre);
    x = mixf(x, stain_c[i], stain);
    out[i] = mixf(x, dark[i], 0.16f * v * strength);
  }
  return out;
}

Rgba multiply(const Rgba& d, const Rgba& k) {
  Rgba o;
  for (int i = 0; i < 3; ++i) o[i] = k[i] * d[i] + k[i] * (1 - d[3]) + d[i] * (1 - k[3]);
  o[3] = k[3] + d[3] - k[3] * d[3];
  return o;
}

// Colours go in and come out with straight alpha, hence the division by the combined alpha. Two
// fully transparent inputs return early, as that division would be 0 / 0.
Rgba over(const Rgba& d, const Rgba& k) {
  const float a = k[3] + d[3] * (1 - k[3]);
  if (a == 0) return {0, 0, 0, 0};
  Rgba o;
  for (int i = 0; i < 3; ++i) o[i] = (k[i] * k[3] + d[i] * d[3] * (1 - k[3])) / a;
  o[3] = a;
  return o;
}

// Turns a cell's middle from grid to picture space, about the picture's centre. `pair` is the
// cosine and sine of the screen angle, and grid_point is the inverse only while it has unit
// length. With pair (1, 0), spacing 10 and a 100 x 100 picture, cell (0, 0) lies at (55, 55),
// which grid_point takes back to (5, 5).
F2 world_center(F2 cell, float spacing, F2 pair, F2 size) {
  const F2 g{fma(cell.x + 0.5f, spacing, 0), fma(cell.y + 0.5f, spacing, 0)};
  return size / 2 + F2{fma(g.x, pair.x, -fma(g.y, pair.y, 0)), fma(g.x, pair.y, fma(g.y, pair.x, 0))};
}

F2 grid_point(F2 p, F2 pair, F2 size) {
  const F2 q = p - size / 2;
  return {q.x * pair.x + q.y * pair.y, -q.x * pair.y + q.y * pair.x};
}

float lum709(const Rgba& c) { return qv::test::twin::luminance(qv::test::twin::rgb(c)); }

// Scores the pixel by the mask's code, turns the score into a response between 0 and 1 around the
// threshold, then decides by noise. The answer is yes or no: a soft mask thins out in scattered
// pixels instead of fading.
bool mask_allows(Flags& fl, const Source& src, F2 p, const Rgba& raw, const std::array<float, 4>& back,
                 const std::array<float, 4>& mask0) {
  const float code = std::nearbyint(mask0[0]);
  // A negative code means no mask, so each pixel prints.
  if (code < -0.5f) return true;
  const float lum = lum709(raw);
  float score = 0;
  // Scores texture over a 3 x 3 window, by the spread of luminance or by how far the middle stands
  // from the mean, whichever is larger.
  if (code > 5.5f) {
    float sum = 0, sq = 0;
    for (int k = 0; k < 9; ++k) {
      const float l = lum709(src.at(p + F2{static_cast<float>(k % 3) - 1, static_cast<float>(k / 3) - 1}));
      sum = sum + l;
      sq = sq + l * l;
    }
    const float mean = sum / 9, mean_sq = sq / 9;
    // On a flat area rounding can make the variance slightly negative; the inner max keeps the
    // square root from returning NaN.
    score = clampf(std::max(6.5f * std::sqrt(std::max(0.0f, mean_sq - mean * mean)), 4 * std::fabs(lum - mean)), 0, 1);
  } else if (code > 4.5f) {
    // Scores edges by the luminance differences across the pixel in both directions.
    const float r = lum709(src.at(p + F2{1, 0})), l = lum709(src.at(p + F2{-1, 0}));
    const float b = lum709(src.at(p + F2{0, 1})), a = lum709(src.at(p + F2{0, -1}));
    score = clampf(4 * len(r - l, b - a), 0, 1);
  } else if (code > 3.5f) {
    const float hi = std::max(raw[0], std::max(raw[1], raw[2])), lo = std::min(raw[0], std::min(raw[1], raw[2]));
    score = hi > 0.001f ? (hi - lo) / hi : 0;
  } else if (code > 2.5f) {
    score = 1 - 2 * std::fabs(lum - 0.5f);
  } else if (code > 1.5f) {
    score = 1 - lum;
  } else if (code > 0.5f) {
    score = lum;
  } else {
    // Distance from the background colour, divided by about the square root of 3, the largest
    // distance between two colours in the unit cube.
    score = clampf(len(len(raw[0] - back[0], raw[1] - back[1]), raw[2] - back[2]) / 1.732f, 0, 1);
  }
  const float threshold = mask0[1], softness = mask0[3];
  float response;
  if (softness > 0.0001f) {
    response = smoothstepf(threshold - softness, threshold + softness, score);
  } else {
    fl.near(score, threshold);
    response = score > threshold ? 1 : 0;
  }
  // The noise hangs on the whole pixel alone, so a response of 0.3 lets about 3 in 10 pixels
  // through and picks the same ones each time.
  const float noise = riso_noise(std::floor(p.x), std::floor(p.y), 0);
  if (softness > 0.0001f) fl.near(response, noise);
  // The comparison is flipped when the mask is inverted.
  return (response > noise) != (mask0[2] > 0.5f);
}

// ---- sound moves (risoMoves.wgsl) -------------------------------------------------

class Moves {
 public:
  // The rows come in pairs: row 2m configures a move and row 2m + 1 holds the values that drive
  // it. In a configuration row the lanes are area code, field code, mark code and amount.
  Moves(const blocks::MovesParams& block) : table_(display_table()) {
    head_ = f4(block.head);
    for (size_t i = 0; i < 16; ++i) rows_[i] = f4(block.moves[i]);
  }
  // Has to stay the same test as moves_active in riso.cpp, which decides whether the shift table
  // is drawn.
  bool active() const { return head_[1] > 0.001f && head_[0] > 0.5f; }
  // Only mark code 3 with a field code below 7.5 is modelled. One other move makes draw() give no
  // picture at all, so a partly modelled result is never returned.
  bool supported() const {
    for (size_t m = 0; m < count(); ++m) {
      const float mark = rows_[2 * m][2], field = rows_[2 * m][1];
      if (mark < 2.5f || mark > 3.5f) return false;
      if (field >= 7.5f) return false;
    }
    return true;
  }

  // Multiplies by the reciprocal and then corrects by the remainder, because WGSL does not promise
  // a correctly rounded division. `d` must not be zero; the callers here hold their divisors above
  // it.
  static float divide(float x, float d) {
    const float r = 1 / d;
    const float q = fma(x, r, 0);
    return fma(fma(-q, d, x), r, q);
  }
  // Reads the table between two entries. The cap at 4095 keeps i + 1 inside it: for v = 1, x is
  // 4096, i is 4095 and the fraction 1, which gives the last entry.
  float display(float v) const {
    const float x = fma(clampf(v, 0, 1), 4096, 0);
    const auto i = std::min<uint32_t>(4095, static_cast<uint32_t>(std::floor(x)));
    return fma(table_[i + 1] - table_[i], x - static_cast<float>(i), table_[i]);
  }
  static float luma(float r, float g, float b) {
    return fma(1, fma(b, 0.0722f, 0), fma(1, fma(g, 0.7152f, 0), fma(r, 0.2126f, 0)));
  }
  float move_luma(const Rgba& c) const { return luma(display(c[0]), display(c[1]), display(c[2])); }
  // Returns luma, saturation, warmth and edge of the display-encoded colour, in the order that
  // area() indexes. Near black the saturation is set to 0, as the ratio would magnify noise. Equal
  // red and blue give a warmth of 0.5.
  std::array<float, 4> features(const Rgba& c, float edge) const {
    const float r = display(c[0]), g = display(c[1]), b = display(c[2]);
    const float hi = std::max(r, std::max(g, b)), lo = std::min(r, std::min(g, b));
    const float sat = hi > 0.004f ? divide(hi - lo, hi) : 0;
    const float warm = clampf(fma(1, fma(r - b, 0.9f, 0), 0.5f), 0, 1);
    return {luma(r, g, b), sat, warm, clampf(edge, 0, 1)};
  }
  // Refines the square root by one correction step. A zero root returns first, since the
  // correction divides by it.
  static float length(float x, float y) {
    const float q = fma(1, fma(x, x, 0), fma(y, y, 0));
    const float root = std::sqrt(q);
    if (root == 0) return 0;
    return fma(fma(-root, root, q), divide(0.5f, root), root);
  }
  static float area_smooth(float a, float b, float x) {
    const float t = clampf(divide(x - a, b - a), 0, 1);
    return fma(fma(t, t, 0), fma(-2, t, 3), 0);
  }
  // Weighs how far a move applies to a pixel, 0 to 1, by its area code; above 6.5 it applies
  // everywhere. `h` softens each limit: code 1 starts at a luma of 0.41 and is full at 0.75.
  static float area(float code, const std::array<float, 4>& ft) {
    const float h = 0.17f, l = ft[0];
    if (code > 6.5f) return 1;
    if (code < 1.5f) return area_smooth(0.58f - h, 0.58f + h, l);
    if (code < 2.5f) {
      // The midtone band is full from 0.26 to 0.74 and falls off on either side.
      const float band = 0.24f + h;
      return fma(area_smooth(0.5f - band - h, 0.5f - band + h, l), 1 - area_smooth(0.5f + band - h, 0.5f + band + h, l),
                 0);
    }
    if (code < 3.5f) return 1 - area_smooth(0.42f - h, 0.42f + h, l);
    if (code < 4.5f) return area_smooth(0.3f - h, 0.3f + h, ft[1]);
    if (code < 5.5f) return area_smooth(0.52f - h, 0.52f + h, ft[2]);
    return area_smooth(0.22f - h, 0.22f + h, ft[3]);
  }
  // Splits x into n * ln 2 + r, sums the series in r to the ninth power and scales by two to the
  // n. Below -80 it returns 0, which keeps n at -115 or more and the exponent field below
  // positive.
  static float exp(float x) {
    if (x < -80) return 0;
    const float n = std::floor(fma(1, fma(x, 1.4426950408889634f, 0), 0.5f));
    // ln 2 is subtracted in two parts, so the remainder keeps digits that a single f32 constant
    // would lose.
    float r = fma(-n, 0.6931471824645996f, x);
    r = fma(-n, -0.000000001904654299957768f, r);
    float p = 0.0000027557319223985893f;
    for (float c : {0.0000248015873015873f, 0.0001984126984126984f, 0.001388888888888889f, 0.008333333333333333f,
                    0.041666666666666664f, 0.16666666666666666f, 0.5f, 1.0f, 1.0f})
      p = fma(p, r, c);
    // Builds two to the n straight from the f32 exponent bits: n = -1 stores 126, which reads as
    // 0.5.
    const uint32_t bits = static_cast<uint32_t>(static_cast<int32_t>(n) + 127) << 23;
    float scale;
    std::memcpy(&scale, &bits, 4);
    return fma(p, scale, 0);
  }
  // Works in the first eighth of the circle and unfolds the result. For y = 2, x = -1 the ratio
  // 0.5 is reduced to -0.333, giving 0.464; swapping the axes makes it 1.107 and the negative x
  // makes it 2.034. The unfolding steps have to keep this order. The origin returns 0 before the
  // ratio would divide by zero.
  static float atan2(float y, float x) {
    if (x == 0 && y == 0) return 0;
    const float ax = std::fabs(x), ay = std::fabs(y);
    float z = divide(std::min(ax, ay), std::max(ax, ay));
    float base = 0;
    // Above the tangent of an eighth of pi the ratio is turned by a quarter of pi, so the short
    // series only sees values up to about 0.414.
    if (z > 0.414213562373095f) {
      z = divide(z - 1, z + 1);
      base = 0.7853981633974483f;
    }
    const float q = fma(z, z, 0);
    float p = 1.0f / 17.0f;
    for (float c : {-1.0f / 15.0f, 1.0f / 13.0f, -1.0f / 11.0f, 1.0f / 9.0f, -1.0f / 7.0f, 1.0f / 5.0f, -1.0f / 3.0f,
                    1.0f})
      p = fma(p, q, c);
    float angle = fma(z, p, base);
    if (ay > ax) angle = 1.5707963267948966f - angle;
    if (x < 0) angle = 3.141592653589793f - angle;
    if (y < 0) angle = -angle;
    return angle;
  }
  // Adds up to three travelling pulses, one per hit in lanes 1 to 3 of the driver. Each is a bell
  // around age * speed that fades with age.
  static float hit_wave(float distance, const std::array<float, 4>& driver, float speed, float width) {
    float sum = 0;
    for (int h = 0; h < 3; ++h) {
      const float v = driver[1 + h];
      float age = v, gain = 1;
      // From 10000 up a lane packs age and gain: 10000 + 500 * 1024 + 1023 = 523023 means age 0.5
      // and gain 1. Smaller values are a plain age at full gain.
      if (v >= 10000) {
        const float code = v - 10000;
        const float high = std::floor(code / 1024);
        age = divide(high, 1000);
        gain = divide(code - high * 1024, 1023);
      }
      // At this age the fade has come down to about 0.02, and older hits are skipped.
      if (age < 2.6f) {
        const float delta = divide(distance - fma(age, speed, 0), width);
        const float envelope = fma(exp(fma(-delta, delta, 0)), exp(fma(-age, 1.5f, 0)), 0);
        sum = fma(1, fma(envelope, gain, 0), sum);
      }
    }
    return sum;
  }
  // Evaluates a move's field at a point in 0 to 1 coordinates. Codes 2, 4, 6 and above return
  // early as rings, a spiral, noise and the shared fields; the rest are pulses driven by hits.
  static float field_at(float code, F2 n, const std::array<float, 4>& driver) {
    const float phase = driver[0];
    if (code >= 5.5f && code < 6.5f)
      return motion::twin::moves_noise(fma(n.x, 5, fma(phase, 0.6f, 0)), fma(n.y, 5, -fma(phase, 0.35f, 0)));
    if (code >= 6.5f) return motion::twin::moves_field_at(code, n.x, n.y, driver);
    const float dx = n.x - 0.5f, dy = fma(n.y - 0.5f, 0.62f, 0);
    const float distance = length(dx, dy);
    if (code >= 1.5f && code < 2.5f)
      return fma(reproducible_sin(fma(fma(distance, 7, 0) - phase, 6.2831853f, 0)) + 1, 0.5f, 0);
    if (code >= 3.5f && code < 4.5f) {
      // The angle, as a fraction of a turn, is doubled to make two arms. The factor has to be
      // whole, or the arms would not meet where the angle wraps.
      const float a = divide(atan2(dy, dx), 6.2831853f) + 0.5f;
      const float delta = divide(fract(fma(1, fma(a, 2, 0), fma(distance, 3, 0)) - phase) - 0.5f, 0.16f);
      return exp(fma(-delta, delta, 0));
    }
    // Codes from 5.5 up have already returned, so this picks out code 5 alone.
    const bool drops = code >= 4.5f, sweep = code >= 2.5f && !drops;
    float sum = 0;
    for (int i = 0; i < (drops ? 3 : 1); ++i) {
      float d = distance, speed = 0.85f, width = 0.055f;
      if (sweep) {
        d = fma(n.x, 0.78f, fma(n.y, 0.62f, 0));
        speed = 1.15f;
        width = 0.09f;
      }
      if (drops) {
        const float sx[3] = {0.28f, 0.74f, 0.5f}, sy[3] = {0.3f, 0.36f, 0.82f};
        d = length(n.x - sx[i], fma(n.y - sy[i], 0.62f, 0));
        speed = fma(1, fma(static_cast<float>(i), 0.16f, 0), 0.7f);
        width = 0.05f;
      }
      sum = fma(1, hit_wave(d, driver, speed, width), sum);
    }
    return drops ? sum : fma(sum, 1.5f, 0);
  }
  // Adds up the push of each move: its strength is field times amount times area, its direction
  // the steepest rise of the field. With a cell height of 10, a strength of 0.5 and a head
  // strength of 1, the push is 0.5 * 10 * 1.1 = 5.5 pixels.
  F2 offset(const std::array<float, 4>& ft, F2 n, float cell_height, F2 out) const {
    if (head_[1] <= 0.001f) return {0, 0};
    const F2 eps{divide(1, std::max(out.x, 1.0f)), divide(1, std::max(out.y, 1.0f))};
    const float base = std::max(cell_height, 4.0f);
    F2 sum{0, 0};
    for (size_t m = 0; m < count(); ++m) {
      const auto& config = rows_[2 * m];
      const auto& driver = rows_[2 * m + 1];
      if (config[2] < 2.5f || config[2] > 3.5f) continue;
      const float a = area(config[0], ft);
      if (a <= 0.001f) continue;
      const float centre = fma(fma(field_at(config[1], n, driver), config[3], 0), a, 0);
      if (centre <= 0.001f) continue;
      // The four samples lie one output pixel to each side and give the slope.
      const float right = field_at(config[1], {fma(1, n.x, eps.x), n.y}, driver);
      const float left = field_at(config[1], {fma(1, n.x, -eps.x), n.y}, driver);
      const float below = field_at(config[1], {n.x, fma(1, n.y, eps.y)}, driver);
      const float above = field_at(config[1], {n.x, fma(1, n.y, -eps.y)}, driver);
      const F2 g{right - left, below - above};
      const float m_len = length(g.x, g.y);
      // A flat field has no direction, and normalising its slope would blow up rounding noise, so
      // the move is left out.
      if (m_len > 0.0001f) {
        const float gain = fma(fma(fma(std::min(1.0f, centre), base, 0), 1.1f, 0), head_[1], 0);
        sum = {fma(1, fma(divide(g.x, m_len), gain, 0), sum.x), fma(1, fma(divide(g.y, m_len), gain, 0), sum.y)};
      }
    }
    // The cap is seven cell heights per axis, where a cell counts as at least 4 pixels.
    const float cap = fma(base, 7, 0);
    return {clampf(sum.x, -cap, cap), clampf(sum.y, -cap, cap)};
  }

 private:
  // Rounds the count and holds it between 0 and 8, since the 16 rows have room for eight pairs.
  size_t count() const { return std::min<size_t>(static_cast<size_t>(std::max(head_[0] + 0.5f, 0.0f)), 8); }
  std::vector<float> table_;
  std::array<float, 4> head_;
  std::array<std::array<float, 4>, 16> rows_;
};

// ---- field motion (risoField.wgsl) ---------------------------------------------------

struct FieldSample {
  // The defaults for alpha and scale are neutral: they leave a dot as it is.
  float intensity = 0, alpha = 1, scale = 1;
};

class Field {
 public:
  explicit Field(const blocks::FieldParams& block) : field_(block), f0_(f4(block.f0)), f1_(f4(block.f1)),
      f2_(f4(block.f2)), f3_(f4(block.f3)), f4_(f4(block.f4)) {}
  // An active field still counts as off while each lane that could change the print is zero; at()
  // then returns the intensity unchanged.
  bool on() const {
    return field_.active() &&
           (f0_[0] > 0.5f || f1_[1] > 0.001f || f3_[0] > 0.001f || f2_[2] > 0.001f || f3_[2] > 0.001f);
  }
  // Smooth noise that repeats along x after `period`, which has to be whole. Both lattice columns
  // are wrapped separately: with period 5 and x = 4.3 they are 4 and 0. Rows do not wrap.
  static float wrap_noise(float x, float y, float period) {
    const float ix = std::floor(x), iy = std::floor(y);
    const float fx = x - ix, fy = y - iy;
    const float u = fma(fma(fx, fx, 0), 3 - fma(2, fx, 0), 0), v = fma(fma(fy, fy, 0), 3 - fma(2, fy, 0), 0);
    const float x0 = ix - std::floor(ix / period) * period;
    const float x1 = (ix + 1) - std::floor((ix + 1) / period) * period;
    const float a = motion::twin::raster_hash(x0, iy), b = motion::twin::raster_hash(x1, iy);
    const float c = motion::twin::raster_hash(x0, iy + 1), d = motion::twin::raster_hash(x1, iy + 1);
    const float top = fma(a, 1 - u, fma(b, u, 0)), bottom = fma(c, 1 - u, fma(d, u, 0));
    return fma(top, 1 - v, fma(bottom, v, 0));
  }
  // Handles codes 4 and 6 itself and passes the rest to the shared model.
  float value(Flags& fl, float nx, float ny, float t, float tone) const {
    const float code = f0_[0];
    if (code > 5.5f && code < 6.5f) return motion::twin::raster_field(code, f0_[3], nx, ny, t, tone);
    if (code > 3.5f && code < 4.5f) {
      const float span = fma(f0_[3], 3, 0);
      // Each layer slides by its own whole period while t goes from 0 to 1, so the end of the loop
      // meets its start. A setting of 4 gives a span of 12 and periods of 12 and 15.
      const float pa = std::max(2.0f, std::floor(span + 0.5f)), pb = pa + 3;
      const float px = fma(nx, span, 0), py = fma(ny, span, 0);
      const float lead = fma(fma(tone, pa, 0), 0.45f, 0);
      const float a = wrap_noise(fma(1, fma(1, px, fma(t, pa, 0)), lead), py, pa);
      const float b = wrap_noise(fma(1, fma(1, fma(1, px, fma(t, pb, 0)), lead), 19), fma(1, py, 8.5f), pb);
      const float mixed = fma(a, 0.55f, fma(b, 0.45f, 0));
      return clampf(fma(1, fma(mixed - 0.5f, 1.6f, 0), 0.5f), 0, 1);
    }
    return field_.at(fl, nx, ny, t, tone);
  }
  FieldSample at(Flags& fl, F2 p, F2 size, float intensity) const {
    if (!on()) return {intensity, 1, 1};
    const float nx = clampf(p.x / std::max(1.0f, size.x - 1), 0, 1);
    const float ny = clampf(p.y / std::max(1.0f, size.y - 1), 0, 1);
    // The order counts: the field value, the reveal and the blend all use the pumped intensity,
    // not the one passed in.
    const float pumped = field_.pump(intensity);
    const float v = value(fl, nx, ny, f1_[0], pumped);
    const auto gap = field_.gap_factors(fl, v);
    const auto reveal = field_.reveal_factors(fl, nx, ny, pumped);
    return {field_.blend_unit(pumped, v), gap[0] * reveal[0], gap[1]};
  }

 private:
  motion::model::Field field_;
  std::array<float, 4> f0_, f1_, f2_, f3_, f4_;
};

// ---- the passes -------------------------------------------------------------------------

struct Record {
  // Offset x, offset y and radius, in units of the spacing, then alpha. The zero default has no
  // radius, which coverage() reads as no dot.
  Rgba r{};
  bool fragile = false;
};

struct CellMap {
  // Stored row by row. `grid` holds the first cell's column and row, then the number of columns
  // and rows.
  std::vector<Record> records;
  std::array<float, 4> grid;
};

std::array<float, 4> features_at(const Source& src, const Moves& mv, F2 p, bool edge_on) {
  float edge = 0;
  // The edge feature costs four more reads, so it is worked out only when asked for.
  if (edge_on) {
    const float l = mv.move_luma(src.at(p - F2{1, 0})), r = mv.move_luma(src.at(p + F2{1, 0}));
    const float t = mv.move_luma(src.at(p - F2{0, 1})), b = mv.move_luma(src.at(p + F2{0, 1}));
    edge = clampf(fma(Moves::length(l - r, t - b), 2.6f, 0), 0, 1);
  }
  return mv.features(src.at(p), edge);
}

// Fills one plate's map with a record per cell, sampled at a single point, the cell's centre.
// Cells on nearly transparent source stay empty.
CellMap cell_pass(const Picture& pic, const blocks::RisoCellsParams& block, const Moves& mv, const Field& fd) {
  const Source src{pic, f4(block.tone)};
  CellMap map;
  map.grid = f4(block.grid);
  const auto cols = static_cast<size_t>(std::max(1.0f, map.grid[2]));
  const auto rows = static_cast<size_t>(std::max(1.0f, map.grid[3]));
  map.records.resize(cols * rows);
  const float spacing = f(block.plate.x);
  const F2 size = f2(block.resolution), pair = f2(block.rotation);
  for (size_t y = 0; y < rows; ++y) {
    for (size_t x = 0; x < cols; ++x) {
      Record& rec = map.records[y * cols + x];
      Flags fl;
      const F2 cell{map.grid[0] + static_cast<float>(x), map.grid[1] + static_cast<float>(y)};
      const F2 centre = world_center(cell, spacing, pair, size);
      // Centres outside the picture sample its nearest edge, so that dots just beyond the border
      // can still reach in.
      const F2 at{clampf(centre.x, 0, size.x - 1), clampf(centre.y, 0, size.y - 1)};
      const Rgba s = src.at(at);
      fl.near(s[3], 10.0f / 255.0f);
      if (s[3] < 10.0f / 255.0f) {
        rec.fragile = fl.fragile;
        continue;
      }
      float intensity = separated(fl, s, f(block.plate.z), f(block.mode.x));
      if (block.plate.w > 0.5) intensity = 1 - intensity;
      F2 offset{0, 0};
      if (mv.active()) {
        const auto ft = features_at(src, mv, at, block.mode.y > 0.5);
        const F2 n{Moves::divide(at.x, std::max(size.x, 1.0f)), Moves::divide(at.y, std::max(size.y, 1.0f))};
        offset = mv.offset(ft, n, spacing, size);
      }
      const FieldSample fld = fd.at(fl, at, size, intensity);
      // Full intensity gives 0.72 of the spacing, a little more than the 0.707 from a cell's
      // centre to its corner, so full dots close up into solid ink.
      const float radius = fld.intensity * spacing * 0.72f * 1.0f * fld.scale;
      fl.near(radius, 0.25f);
      fl.near(fld.alpha, 0.001f);
      rec.fragile = fl.fragile;
      // A fragile dot is kept, at its least, for the composite to flag the
      // pixels it might reach.
      const bool drop = radius < 0.25f || fld.alpha <= 0.001f;
      if (drop && !rec.fragile) continue;
      // Values are rounded to half floats, as the cell map stores them. A spacing of 2 has a move
      // cap of 7 * 4 = 28 pixels, which is 14 cells, the limit here. A dropped but fragile dot
      // gets the smallest radius and full alpha, so that coverage() can find the pixels in doubt.
      rec.r = {half(clampf(offset.x / spacing, -14, 14)), half(clampf(offset.y / spacing, -14, 14)),
               half(std::min(4.0f, std::max(radius, 0.25f) / spacing)), drop ? 1.0f : half(fld.alpha)};
    }
  }
  return map;
}

// Holds references only, so the plan, the maps and the motion objects have to outlive it.
struct Composite {
  const Picture& pic;
  Size out;
  const FramePlan& plan;
  const Moves& mv;
  const Field& fd;
  const std::array<CellMap, 2>* maps;
  bool canvas;

  const blocks::RisoParams& p() const { return plan.params; }

  // Takes the strongest dot among the cells around the point, so overlapping dots of a plate do
  // not add up. The plate's shift `d` is taken off to find the cell and put back on the dot's
  // centre; both are needed for the two to agree.
  float coverage(Flags& fl, int plate, F2 d, F2 frag) const {
    const CellMap& map = (*maps)[plate];
    const F2 size = f2(p().resolution);
    const float spacing = f(p().riso0.x), ps = f(p().hdr.z);
    const F2 pair = plate == 0 ? F2{f(p().rotation.x), f(p().rotation.y)} : F2{f(p().rotation.z), f(p().rotation.w)};
    const F2 g = grid_point(frag - d, pair, size);
    const F2 base{std::floor(g.x / spacing), std::floor(g.y / spacing)};
    // The reach comes from the plan and is at least 1. Dots that move or grow further than this
    // many cells would be cut off.
    const int r = static_cast<int>(std::max(1.0f, std::nearbyint(f(p().riso2.w))));
    float best = 0;
    for (int dy = -r; dy <= r; ++dy) {
      for (int dx = -r; dx <= r; ++dx) {
        const F2 cell{base.x + static_cast<float>(dx), base.y + static_cast<float>(dy)};
        const F2 at = cell - F2{map.grid[0], map.grid[1]};
        if (at.x < 0 || at.y < 0 || at.x >= map.grid[2] || at.y >= map.grid[3]) continue;
        const Record& rec = map.records[static_cast<size_t>(at.y) * static_cast<size_t>(map.grid[2]) +
                                        static_cast<size_t>(at.x)];
        if (rec.r[2] <= 0.0001f) continue;
        const F2 c = world_center(cell, spacing, pair, size) + d + F2{rec.r[0] * spacing, rec.r[1] * spacing};
        const float a = dot_alpha(fl, dist(frag, c) / ps, rec.r[2] * spacing / ps, f(p().riso0.z)) * rec.r[3];
        // A fragile dot only marks the pixels it would touch and adds no ink, as it may not exist.
        if (rec.fragile) {
          if (a > 1e-3f) fl.fragile = true;
          continue;
        }
        best = std::max(best, a);
      }
    }
    return best;
  }

  // Works out one sample: shift, mask, plates, specks, paper, then mixing. `canvas` means that the
  // source differs in size from the output; it is then read in document pixels, otherwise in
  // output pixels.
  Rgba look(Flags& fl, F2 position) const {
    const Source src{pic, f4(p().tone)};
    const float ps = f(p().hdr.z);
    const F2 size = f2(p().resolution);
    const F2 sheet = canvas ? F2{static_cast<float>(pic.size.width), static_cast<float>(pic.size.height)} : size;
    // Snaps to the centre of a document pixel, so samples inside one match. At scale 2 the
    // position 5.5 gives doc 2.5 and frag 5.
    const F2 doc{std::floor(position.x / ps) + 0.5f, std::floor(position.y / ps) + 0.5f};
    const F2 frag = doc * ps;
    const F2 matte_at = canvas ? doc : frag;
    const auto paper_c = f4(p().paper);
    const bool transparent = paper_c[3] <= 0.001f, opaque = p().riso2.y > 0.5, stipple = p().riso0.w > 0.5;
    const float spacing = f(p().riso0.x);
    auto matte = [&](F2 at) { return clampf(src.at(at)[3], 0, 1); };

    F2 pt = canvas ? doc : frag;
    if (stipple && mv.active()) {
      const float step = std::max(spacing, 1.0f);
      // The shift is taken at the corner of a block one spacing wide, so a whole block of grain
      // moves together.
      const F2 o{std::floor(frag.x / step) * step, std::floor(frag.y / step) * step};
      const F2 n{Moves::divide(o.x, std::max(size.x, 1.0f)), Moves::divide(o.y, std::max(size.y, 1.0f))};
      F2 shift = mv.offset(features_at(src, mv, canvas ? o / ps : o, p().hdr.y > 0.5), n, spacing, size);
      if (canvas) shift = shift / ps;
      pt = pt - shift;
    }
    const auto back = f4(p().back);
    // A masked-out pixel shows the background colour under the paper's alpha and the source's, or
    // nothing on transparent paper.
    if (!mask_allows(fl, src, pt, src.at(pt), back, f4(p().mask0))) {
      if (transparent) return {0, 0, 0, 0};
      return {back[0], back[1], back[2], paper_c[3] * matte(matte_at)};
    }
    // Plate 2's misregistration, in whichever unit the source is read in.
    const F2 drift = canvas ? F2{f(p().finish.y), f(p().print0.w)} : F2{f(p().riso1.z), f(p().riso1.w)};
    float a1 = 0, a2 = 0;
    if (stipple) {
      for (int k = 0; k < 2; ++k) {
        const F2 at = k == 0 ? pt : pt - drift;
        const F2 sp{clampf(at.x, 0, sheet.x - 1), clampf(at.y, 0, sheet.y - 1)};
        const Rgba raw = src.at(sp);
        fl.near(raw[3], 10.0f / 255.0f);
        const bool covered = raw[3] >= 10.0f / 255.0f;
        float intensity = 0;
        if (covered) {
          intensity = separated(fl, raw, static_cast<float>(k + 1), f(p().riso2.x));
          if (p().riso2.z > 0.5) intensity = 1 - intensity;
        }
        FieldSample fld{intensity, 1, 1};
        if (covered && fd.on()) fld = fd.at(fl, sp, sheet, intensity);
        float a = 0;
        if (covered) {
          // Each plate has its own seed, so their grains do not coincide. The noise uses the
          // unclamped point, which lets the pattern go on past the sheet's edge.
          const float threshold = riso_noise(at.x, at.y, k == 0 ? 101 : 202) * f(p().riso0.y) * 1.5f;
          a = stipple_alpha(fl, fld.intensity, threshold, f(p().riso0.z)) * fld.alpha;
        }
        (k == 0 ? a1 : a2) = a;
      }
      if (transparent) {
        const float m = src.at(pt)[3];
        a1 = a1 * m;
        a2 = a2 * m;
      }
    } else {
      a1 = coverage(fl, 0, {0, 0}, frag);
      a2 = coverage(fl, 1, {f(p().riso1.z), f(p().riso1.w)}, frag);
      // With no paper to print on, the ink follows the source's alpha.
      if (transparent) {
        const float m = src.at(matte_at)[3];
        a1 = a1 * m;
        a2 = a2 * m;
      }
    }
    const auto print0 = f4(p().print0);
    auto speck = [&](F2 sheet_at, F2 draw_at, float offset) -> float {
      if (print0[0] <= 0.001f) return 0;
      const float m = matte(draw_at);
      if (m <= 0) return 0;
      return speckle_alpha(fl, canvas ? sheet_at : sheet_at / ps, offset, print0) * m;
    };
    a1 = std::max(a1, speck(pt, pt, 0));
    // Plate 2's specks follow its misregistration and run 2.5 ticks ahead, so they do not appear
    // along with plate 1's.
    a2 = std::max(a2, speck(pt - drift, pt, 2.5f));

    Rgba paper{0, 0, 0, 0};
    if (!transparent) {
      const F2 at{fma(std::floor(position.x / ps), 1, 0.5f), fma(std::floor(position.y / ps), 1, 0.5f)};
      const auto c = paper_color(at, {paper_c[0], paper_c[1], paper_c[2]}, f(p().finish.x), size / ps);
      paper = {c[0], c[1], c[2], paper_c[3] * matte(matte_at)};
    }
    const auto i1 = f4(p().ink1), i2 = f4(p().ink2);
    const Rgba k1{i1[0], i1[1], i1[2], a1}, k2{i2[0], i2[1], i2[2], a2};
    // Plate 2 goes on last, so an opaque second ink hides the first.
    const Rgba c = opaque ? over(over(paper, k1), k2) : multiply(multiply(paper, k1), k2);
    // The share of the pixel covered by either ink: 0.5 and 0.5 give 0.75. With a boost of 2 the
    // gain is then 1.75, while bare paper keeps 1. Colours are clamped before the gain, so inked
    // pixels may exceed 1.
    const float cov = 1 - (1 - clampf(a1, 0, 1)) * (1 - clampf(a2, 0, 1));
    const float gain = mixf(1, std::max(f(p().hdr.x), 0.0f), cov);
    return {clampf(c[0], 0, 1) * gain, clampf(c[1], 0, 1) * gain, clampf(c[2], 0, 1) * gain, c[3]};
  }
};

}  // namespace

// Gives no picture when an active move is not modelled, so the caller has to check before using
// the result.
std::optional<std::vector<Pixel>> draw(const Picture& source, Size output, const FramePlan& plan,
                                       const Motion& motion) {
  const Moves mv(motion.moves);
  const Field fd(motion.field);
  if (mv.active() && !mv.supported()) return std::nullopt;
  std::array<CellMap, 2> maps;
  if (!plan.stipple)
    for (int i = 0; i < 2; ++i) maps[i] = cell_pass(source, plan.cells[i], mv, fd);
  const Composite comp{source, output, plan, mv, fd, &maps, !(source.size == output)};
  const float ps = f(plan.params.hdr.z);
  // Document pixels smaller than an output pixel are averaged over n x n samples: scale 0.5 takes
  // 2 x 2, and the cap of 4 holds from below a third on.
  const int n = ps >= 1 ? 1 : static_cast<int>(std::min(4.0f, std::ceil(1 / ps)));
  std::vector<Pixel> out(static_cast<size_t>(output.width) * output.height);
  for (uint32_t y = 0; y < output.height; ++y) {
    for (uint32_t x = 0; x < output.width; ++x) {
      Flags fl;
      const F2 centre{static_cast<float>(x) + 0.5f, static_cast<float>(y) + 0.5f};
      Rgba sum{0, 0, 0, 0};
      for (int i = 0; i < n * n; ++i) {
        // Samples lie evenly around the pixel's centre; for n = 2 they are 0.25 to each side.
        const F2 o = n == 1 ? F2{0, 0}
                            : F2{(static_cast<float>(i % n) + 0.5f) / static_cast<float>(n) - 0.5f,
                                 (static_cast<float>(i / n) + 0.5f) / static_cast<float>(n) - 0.5f};
        const Rgba v = comp.look(fl, centre + o);
        for (int c = 0; c < 4; ++c) sum[c] = sum[c] + v[c];
      }
      Pixel& px = out[y * output.width + x];
      for (int c = 0; c < 4; ++c) px.rgba[c] = n == 1 ? sum[c] : sum[c] / static_cast<float>(n * n);
      // The samples share one Flags, so a single doubtful sample marks the whole pixel, and so
      // does a branch the shared model does not support.
      px.fragile = fl.fragile || !fl.supported;
    }
  }
  return out;
}

}  // namespace qv::fx::riso::model
