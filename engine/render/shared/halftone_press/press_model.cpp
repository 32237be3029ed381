/*
 * Computes the press picture on the CPU in 32-bit floats, following the pass order of Press::paint
 * and using the same blur_plan and glow_plan. paint smooths the source, hands the results to Main,
 * and calls shade for one or more sample points of each output pixel. Smoothed and bloom pictures
 * are rounded through half4, as the working targets are rgba16float. Main raises `fragile` when a
 * value lies so near a threshold that a small rounding difference could change the pixel; paint
 * clears the flag before each pixel and copies it out after.
 */
#include "render/shared/halftone_press/press_model.h"

#include <algorithm>
#include <cmath>

#include "render/node/twin_math.h"
#include "render/shared/halftone_press/blue_noise.h"
#include "render/shared/halftone_press/plans.h"
#include "render/shared/wgsl/color_model.h"

namespace qv::shared::halftone_press::model {

namespace {

using V2 = std::array<float, 2>;
using V3 = std::array<float, 3>;

constexpr float pi = 3.14159265358979f;
constexpr float h_ = 0.70710678118655f;
// How near a compared value may come to its threshold before the pixel counts as fragile.
constexpr float hair = 2e-3f;

float f32(double v) { return static_cast<float>(v); }
using qv::test::twin::half;
using qv::test::twin::half4;
float c01(float x) { return std::min(std::max(x, 0.0f), 1.0f); }
float luma(V3 c) { return 0.2126f * c[0] + 0.7152f * c[1] + 0.0722f * c[2]; }
float smoothstep(float e0, float e1, float x) {
  const float t = c01((x - e0) / (e1 - e0));
  return t * t * (3.0f - 2.0f * t);
}

Rgba at(const Picture& p, int x, int y) { return qv::test::twin::texel_at(p.px, p.size, x, y); }

// q is in texel units with centres at .5: 0.5 gives texel 0 alone, 1.0 an even mix of texels 0 and
// 1. Near the border the indices reach -1 or the size, so the edge rule is that of texel_at.
Rgba bilinear(const Picture& p, V2 q) {
  const float px = q[0] - 0.5f, py = q[1] - 0.5f;
  const int ax = static_cast<int>(std::floor(px)), ay = static_cast<int>(std::floor(py));
  const float fx = px - std::floor(px), fy = py - std::floor(py);
  Rgba out;
  for (int c = 0; c < 4; ++c) {
    const float top = at(p, ax, ay)[c] * (1 - fx) + at(p, ax + 1, ay)[c] * fx;
    const float bottom = at(p, ax, ay + 1)[c] * (1 - fx) + at(p, ax + 1, ay + 1)[c] * fx;
    out[c] = top * (1 - fy) + bottom * fy;
  }
  return out;
}

using qv::test::twin::decode_display, qv::test::twin::encode_display;

struct Filter {
  float k, radius, mode;
  SmoothingTone tone;
  std::array<float, 33> w;

  // Gamma, contrast and brightness act on display-encoded values. Contrast pivots on 0.5: at
  // contrast 100 an encoded 0.6 becomes 0.7. A neutral tone skips that round trip and its clamp,
  // but inversion still applies, in linear light.
  float tone_light(float v) const {
    v = std::max(v, 0.0f);
    if (!tone.neutral) {
      float e = encode_display(c01(v));
      e = std::pow(e, 1.0f / std::max(f32(tone.gamma), 0.0001f));
      e = (e - 0.5f) * (1.0f + f32(tone.contrast) / 100.0f) + 0.5f + f32(tone.brightness) / 100.0f;
      v = decode_display(c01(e));
    }
    if (tone.invert > 0.5) v = 1.0f - c01(v);
    return v;
  }
};

// Averages a k x k block with colour weighted by alpha, so transparent texels add no colour. One
// opaque white texel among four gives 0.25 in both colour and alpha, and the division in `down`
// restores white. Modes other than 1 pack luma into channel 0 and alpha into channel 1. A raw
// source is already packed and must not be weighted again.
Rgba boxed(const Picture& src, int x, int y, int k, float mode, bool raw) {
  if (raw) return at(src, x, y);
  Rgba sum{0, 0, 0, 0};
  for (int j = 0; j < k; ++j)
    for (int i = 0; i < k; ++i) {
      const Rgba t = at(src, x * k + i, y * k + j);
      sum = {sum[0] + t[0] * t[3], sum[1] + t[1] * t[3], sum[2] + t[2] * t[3], sum[3] + t[3]};
    }
  const float n = static_cast<float>(k * k);
  Rgba mean{sum[0] / n, sum[1] / n, sum[2] / n, sum[3] / n};
  if (mode > 0.5f && mode < 1.5f) return mean;
  return {luma({mean[0], mean[1], mean[2]}), mean[3], 0, 0};
}

// Beyond the row the first or last reduced texel repeats, so the weights still sum to 1 at the
// borders. Boxing inside the loop lets one pass convert and blur when k is 1.
Picture across(const Picture& src, Size dst, int k, float mode, bool raw, int radius, const Filter& f) {
  Picture out{std::vector<Rgba>(size_t{dst.width} * dst.height), dst};
  const int last = static_cast<int>(dst.width) - 1;
  for (int y = 0; y < static_cast<int>(dst.height); ++y)
    for (int x = 0; x < static_cast<int>(dst.width); ++x) {
      Rgba b = boxed(src, x, y, k, mode, raw);
      Rgba sum{b[0] * f.w[0], b[1] * f.w[0], b[2] * f.w[0], b[3] * f.w[0]};
      for (int t = 1; t <= radius; ++t) {
        const Rgba l = boxed(src, std::max(x - t, 0), y, k, mode, raw);
        const Rgba r = boxed(src, std::min(x + t, last), y, k, mode, raw);
        for (int c = 0; c < 4; ++c) sum[c] = sum[c] + (l[c] + r[c]) * f.w[t];
      }
      out.px[size_t(y) * dst.width + x] = half4(sum);
    }
  return out;
}

Picture down(const Picture& src, const Filter& f, int radius) {
  Picture out{std::vector<Rgba>(src.px.size()), src.size};
  const int last = static_cast<int>(src.size.height) - 1;
  for (int y = 0; y <= last; ++y)
    for (int x = 0; x < static_cast<int>(src.size.width); ++x) {
      const Rgba m = at(src, x, y);
      Rgba sum{m[0] * f.w[0], m[1] * f.w[0], m[2] * f.w[0], m[3] * f.w[0]};
      for (int t = 1; t <= radius; ++t) {
        const Rgba a = at(src, x, std::max(y - t, 0)), b = at(src, x, std::min(y + t, last));
        for (int c = 0; c < 4; ++c) sum[c] = sum[c] + (a[c] + b[c]) * f.w[t];
      }
      Rgba o;
      if (f.mode > 0.5f && f.mode < 1.5f) {
        // Dividing by the blurred alpha undoes the weighting done in boxed; where alpha is almost
        // 0 the light becomes 0 instead.
        const float s = sum[3] > 1e-5f ? 1.0f / sum[3] : 0.0f;
        o = {f.tone_light(sum[0] * s), f.tone_light(sum[1] * s), f.tone_light(sum[2] * s), sum[3]};
      } else {
        const float yv = sum[1] > 1e-5f ? sum[0] / sum[1] : 0.0f;
        // Mode 2 keeps the plain luma, while mode 0 takes the tone.
        const float l = f.mode > 1.5f ? std::max(yv, 0.0f) : f.tone_light(yv);
        o = {l, l, l, sum[1]};
      }
      out.px[size_t(y) * src.size.width + x] = half4(o);
    }
  return out;
}

// One smoothing chain; gives the result picture and its k.
std::pair<Picture, float> smooth(const Picture& src, double sigma, double mode, const SmoothingTone& tone) {
  const BlurPlan plan = blur_plan(sigma);
  const int k = static_cast<int>(plan.k);
  const Size small{(src.size.width + plan.k - 1) / plan.k, (src.size.height + plan.k - 1) / plan.k};
  Filter f{static_cast<float>(k), f32(plan.radius), f32(mode), tone, {}};
  for (size_t i = 0; i < 33; ++i) f.w[i] = f32(plan.weights[i]);
  // A kernel of a single 1, so that the reducing pass averages without blurring.
  Filter unit = f;
  unit.w = {};
  unit.w[0] = 1;
  const int radius = static_cast<int>(plan.radius);
  Picture read = src;
  if (k > 1) read = across(src, small, k, f.mode, false, 0, unit);
  Picture a = across(read, small, k > 1 ? 1 : 1, f.mode, k > 1, radius, f);
  return {down(a, f, radius), static_cast<float>(k)};
}

// Holds one frame's parameters and pictures by reference or pointer, so they must outlive it. `b`
// must already carry preK and formK; `form` is read only when bend is above 0.
struct Main {
  const blocks::PressParams& b;
  const Picture& pre;
  const Picture* form;
  const std::vector<uint16_t>* ranks;
  bool fragile = false;

  float p(double v) const { return f32(v); }
  V2 res() const { return {p(b.resolution.x), p(b.resolution.y)}; }
  float angle(int i) const {
    const blocks::V4& a = b.angles;
    return p(i == 0 ? a.x : i == 1 ? a.y : i == 2 ? a.z : a.w);
  }
  // Scales an output position to source pixels, then to texels of the reduced picture: with
  // toSource 2 and preK 4, x = 10 reads at 5.
  V3 light(V2 q) const {
    const float s = p(b.toSource) / p(b.preK);
    const Rgba t = bilinear(pre, {q[0] * p(b.toSource) / p(b.preK), q[1] * p(b.toSource) / p(b.preK)});
    (void)s;
    return {t[0], t[1], t[2]};
  }
  // The result is in cells, since lattice and the spiral add it after dividing by the spacing.
  float bend_at(V2 q) const {
    if (!(p(b.bend) > 0)) return 0;
    return p(b.bend) * bilinear(*form, {q[0] * p(b.toSource) / p(b.formK), q[1] * p(b.toSource) / p(b.formK)})[0];
  }
  V2 origin() const { return {-res()[0] + p(b.offset.x), -res()[1] + p(b.offset.y)}; }
  V2 u0(int i, V2 q) const {
    const V2 c{res()[0] * 0.5f, res()[1] * 0.5f};
    const float dx = q[0] - c[0], dy = q[1] - c[1], a = angle(i);
    return {dx * std::cos(a) + dy * std::sin(a) + c[0], -dx * std::sin(a) + dy * std::cos(a) + c[1]};
  }
  // Position in cells along the plate's turned axes. Whole numbers are cell centres, because
  // callers subtract the nearest integer.
  V2 lattice(int i, V2 q) const {
    const V2 u = u0(i, q), o = origin();
    return {(u[0] - o[0]) / p(b.spacing), (u[1] - o[1]) / p(b.spacing) + bend_at(q)};
  }
  // Coverage at distance d from the centre of a disc of radius r, both in sample steps. From r = 1
  // the edge is a ramp one step wide. Below 0.5 the disc becomes a cone of fixed width and height
  // 3 * r * r, whose volume equals the disc's area, so tiny dots fade rather than vanish between
  // samples. The middle branch joins the two: 0.75 at r = 0.5 and 1 at r = 1.
  static float disc(float r, float d) {
    if (r >= 1) return c01(r - d + 0.5f);
    if (r < 0.5f) return c01(1 - d) * 3 * r * r;
    return c01(r - d + 0.5f) * (0.75f + 0.5f * (r - 0.5f));
  }
  // The same idea for a line: below width 1 the ramp keeps its width and its height drops to w.
  static float band(float w, float y) { return w >= 1 ? c01(w / 2 - y + 0.5f) : c01(1 - y) * w; }
  // A steep ramp turns a binary16 step of the light into a visible change.
  float aa_step(float d, float w) {
    if (w < 0.05f && std::fabs(d) < std::max(w, 1e-6f) * 0.5f + hair) fragile = true;
    return c01(d / std::max(w, 1e-6f) + 0.5f);
  }
  // An exact match is not flagged, so a coverage of exactly 0 or 1 does not make the pixel
  // fragile.
  void edge(float v, float at) {
    if (v != at && std::fabs(v - at) < hair) fragile = true;
  }
  // Share of a cell of side 2 covered by a disc clipped to the diamond |x| + |y| <= 1. The
  // diamond's sides lie h_ from the centre, and past that four circle segments are cut away. At r
  // = 1 the diamond is full, which is half the cell.
  static float euclid_rank(float r) {
    if (r <= h_) return pi * r * r / 4;
    if (r >= 1) return 0.5f;
    return (pi * r * r - 4 * (r * r * std::acos(h_ / r) - h_ * std::sqrt(r * r - h_ * h_))) / 4;
  }
  static float euclid_slope(float r) {
    if (r <= h_) return pi * r / 2;
    if (r >= 1) return 0;
    return r * (pi - 4 * std::acos(h_ / r)) / 2;
  }
  // Like euclid_rank, but clipped to the whole square: pi / 4 at r = 1, and 1 at the corner
  // distance sqrt(2).
  static float round_rank(float r) {
    if (r <= 1) return pi * r * r / 4;
    if (r >= 1.41421356f) return 1;
    return std::sqrt(r * r - 1) + r * r * (std::asin(1 / r) - std::acos(1 / r)) / 2;
  }
  static float round_slope(float r) {
    if (r <= 1) return pi * r / 2;
    if (r >= 1.41421356f) return 0;
    return r * (std::asin(1 / r) - std::acos(1 / r));
  }
  // Up to the limit the disc crosses no clip edge, so its radius follows from the area: 2 * sqrt(c
  // / pi) half cells, about 0.50 for c = 0.2. Above it, the coverage is compared with the rank of
  // the point, and slope / hf is the change of rank over one sample step.
  float radial(bool clipped, float r, float c, float hf) {
    const float limit = clipped ? pi / 8 : pi / 4;
    edge(c, limit);
    if (c <= limit) return disc(hf * 2 * std::sqrt(c / pi), r * hf);
    if (clipped) return aa_step(c - euclid_rank(r), euclid_slope(r) / hf);
    return aa_step(c - round_rank(r), round_slope(r) / hf);
  }
  // Ink at a point of a cell: x and y run from -1 to 1, hf is the number of sample steps per half
  // cell, and c is the share to print.
  float spot(float shape, float x, float y, float c, float hf) {
    edge(c, 0);
    edge(c, 1);
    if (c <= 0) return 0;
    if (c >= 1) return 1;
    const float ax = std::fabs(x), ay = std::fabs(y);
    if (shape == 1) {
      // When the paper left at the corners shrinks below two steps, it is drawn as a disc, so it
      // fades like a small dot. With c = 0.98 and hf = 5 its radius is about 0.8.
      const float hole = hf * 2 * std::sqrt((1 - c) / pi);
      if (std::fabs(hole - 2) < 0.02f) fragile = true;
      if (hole < 2) return c01(1 - disc(hole, std::sqrt((1 - ax) * (1 - ax) + (1 - ay) * (1 - ay)) * hf));
      return c01(radial(false, std::sqrt(x * x + y * y), c, hf));
    }
    if (shape == 2) {
      edge(c, 0.5f);
      // Past one half the paper becomes the line, centred on the cell border: c = 0.75 with hf = 4
      // leaves 2 steps of paper.
      if (c <= 0.5f) return c01(band(c * 2 * hf, ay * hf));
      return c01(1 - band((1 - c) * 2 * hf, (1 - ay) * hf));
    }
    if (shape == 4) {
      const float l = 0.82f, m = std::max(ax, ay);
      edge(c, l * l);
      edge(c, 2 * l - l * l);
      if (c <= l * l) {
        // Arms of half width a and length l cover 2 * a * l - a * a of a quarter cell; this solves
        // for a. At c = l * l = 0.6724 they merge into a square.
        const float arm = l - std::sqrt(l * l - c);
        return c01(std::min(std::max(band(arm * 2 * hf, ay * hf), band(arm * 2 * hf, ax * hf)), c01((l - m) * hf + 0.5f)));
      }
      // Past that square, the gaps between neighbours fill from their middles outwards: reach runs
      // from 0 at c = 0.6724 to 0.82 at 0.9676, then follows the square root to 1 at full
      // coverage.
      float reach = 1 - std::sqrt(1 - c);
      if (c <= 2 * l - l * l) reach = (c - l * l) / (2 * (1 - l));
      const float gap = (1 - l) * 2 * hf;
      const float along_x = band(gap, (1 - ax) * hf) * c01((ay - reach) * hf + 0.5f);
      const float along_y = band(gap, (1 - ay) * hf) * c01((ax - reach) * hf + 0.5f);
      return c01(1 - std::max(along_x, along_y));
    }
    // Signed distance from the diamond's edge in sample steps, positive outside. Up to one half
    // the ink dot stays inside the diamond; above it the same shape is drawn as paper around the
    // nearest corner, so the pattern turns into its own negative.
    const float rim = (ax + ay - 1) * h_ * hf;
    edge(c, 0.5f);
    if (c <= 0.5f) return c01(std::min(radial(true, std::sqrt(x * x + y * y), c, hf), c01(0.5f - rim)));
    return c01(1 - std::min(radial(true, std::sqrt((1 - ax) * (1 - ax) + (1 - ay) * (1 - ay)), 1 - c, hf),
                            c01(0.5f + rim)));
  }
  // The extra + 64 handles negative remainders, so -1 wraps to 63. The added 0.5 puts rank 0 at
  // 0.5 / 4096, above 0.
  float grain_rank(V2 g) const {
    const int x = ((static_cast<int>(std::floor(g[0])) % 64) + 64) % 64;
    const int y = ((static_cast<int>(std::floor(g[1])) % 64) + 64) % 64;
    const uint16_t r = (*ranks)[static_cast<size_t>(y) * 64 + x];
    return (static_cast<float>(r / 256) * 256.0f + static_cast<float>(r % 256) + 0.5f) / 4096.0f;
  }
  float layer(int i, V2 q, float c, float aa) {
    if (c <= 0) return 0;
    const float hf = p(b.spacing) * 0.5f / aa;
    if (p(b.spiralOn) > 0.5f) {
      const float dx = q[0] - p(b.spiral.x), dy = q[1] - p(b.spiral.y);
      // A full turn changes v by 1, just as one spacing of radius does, so the whole-number lines
      // join into a single spiral. The jump of atan2 is also a full turn, which the rounding below
      // removes.
      const float v = std::sqrt(dx * dx + dy * dy) / p(b.spacing) - (std::atan2(dy, dx) - angle(i)) / (2 * pi) + bend_at(q);
      return spot(2, 0, 2 * (v - std::floor(v + 0.5f)), c, hf);
    }
    if (p(b.spot) == 3) {
      const V2 u = u0(i, q), o = origin();
      const float a = angle(i);
      float hits = 0;
      // Four points a quarter step off the sample, turned into the plate's axes, give coverage in
      // steps of 0.25.
      for (int k = 0; k < 4; ++k) {
        const float ox = ((k & 1) ? 0.25f : -0.25f) * aa, oy = ((k & 2) ? 0.25f : -0.25f) * aa;
        const float tx = ox * std::cos(a) + oy * std::sin(a), ty = -ox * std::sin(a) + oy * std::cos(a);
        const float rank = grain_rank({(u[0] + tx - o[0]) / p(b.grain), (u[1] + ty - o[1]) / p(b.grain)});
        if (std::fabs(rank - c) < hair) fragile = true;
        if (rank < c) hits = hits + 1;
      }
      return 0.25f * hits;
    }
    const V2 l = lattice(i, q);
    return spot(p(b.spot), 2 * (l[0] - std::floor(l[0] + 0.5f)), 2 * (l[1] - std::floor(l[1] + 0.5f)), c, hf);
  }
  V3 plate_ink(int i) const {
    const blocks::V4& k = i == 0 ? b.ink0 : i == 1 ? b.ink1 : i == 2 ? b.ink2b : b.ink3;
    return {p(k.x), p(k.y), p(k.z)};
  }
  // Alpha returns the printed share; paint adds the paper's alpha later. `aa` is the sample step
  // in output pixels, and an uncovered point gets no ink.
  Rgba shade(V2 q, float aa, bool covered) {
    const V3 paper{p(b.bg.x), p(b.bg.y), p(b.bg.z)};
    const float gain = std::max(p(b.emissiveGain), 0.0f);
    const float inks = p(b.inks);
    if (inks == 1 || inks == 2) {
      const bool benday = inks == 2;
      const int plates = benday ? 3 : 4;
      V3 rgb = paper;
      float open = 1;
      // Process reads the light once, at the unshifted point, for all its plates; benday reads it
      // again at each plate's shifted point.
      V3 t = light(q);
      const float sx[4] = {p(b.shiftX.x), p(b.shiftX.y), p(b.shiftX.z), p(b.shiftX.w)};
      const float sy[4] = {p(b.shiftY.x), p(b.shiftY.y), p(b.shiftY.z), p(b.shiftY.w)};
      for (int i = 0; i < plates; ++i) {
        const V2 at_q{q[0] + sx[i], q[1] + sy[i]};
        if (benday) t = light(at_q);
        V3 cmy{1 - t[0], 1 - t[1], 1 - t[2]};
        if (benday) cmy = {1 - c01(encode_display(std::max(t[0], 0.0f))), 1 - c01(encode_display(std::max(t[1], 0.0f))),
                           1 - c01(encode_display(std::max(t[2], 0.0f)))};
        // Moves the part shared by the three inks to the fourth plate and rescales the rest. With
        // cmy 0.6, 0.5, 0.4 and gcr 1, k is 0.4 and the remainders become about 0.33, 0.17 and 0.
        // The 1e-6 avoids dividing by 0 when k is 1.
        const float k = std::min({cmy[0], cmy[1], cmy[2]}) * p(b.gcr);
        const float d = 1 - k + 1e-6f;
        float coverage = k;
        if (i == 0) coverage = (cmy[2] - k) / d;
        if (i == 1) coverage = (cmy[1] - k) / d;
        if (i == 2) coverage = (cmy[0] - k) / d;
        if (benday) {
          if (std::fabs(coverage - 0.7f) < hair || std::fabs(coverage - 0.3f) < hair) fragile = true;
          coverage = coverage > 0.7f ? 1.0f : coverage > 0.3f ? 0.4f : 0.0f;
        }
        const float a = covered ? layer(i, at_q, coverage, aa) : 0.0f;
        const V3 ink = plate_ink(i);
        // Inks multiply: a full dot scales each channel by the ink's colour.
        for (int c = 0; c < 3; ++c) rgb[c] = rgb[c] * (1 - a * (1 - ink[c]));
        open = open * (1 - a);
      }
      if (benday) {
        const float y = luma(light(q));
        const float gx = luma(light({q[0] + aa, q[1]})) - luma(light({q[0] - aa, q[1]}));
        const float gy = luma(light({q[0], q[1] + aa})) - luma(light({q[0], q[1] - aa}));
        // The key plate prints in near-black areas and along steep changes of luma. With scale and
        // aa at 1, a difference of 0.06 across two pixels gives 0.54, which smoothstep turns into
        // about 0.35.
        const float edge = std::sqrt(gx * gx + gy * gy) * 9 * p(b.scale) / aa;
        const float key =
            covered ? std::max(1 - smoothstep(0.02f, 0.03f, y), smoothstep(0.5f, 0.6f, edge)) * p(b.keyline) : 0.0f;
        const V3 ink = plate_ink(3);
        for (int c = 0; c < 3; ++c) rgb[c] = rgb[c] * (1 - key * (1 - ink[c]));
        open = open * (1 - key);
      }
      return {rgb[0], rgb[1], rgb[2], 1 - open};
    }
    if (inks == 3) {
      const V3 t = light(q);
      const float y = luma(t);
      const V3 s{std::max(0.0f, y + 1.7f * (t[0] - y)), std::max(0.0f, y + 1.7f * (t[1] - y)),
                 std::max(0.0f, y + 1.7f * (t[2] - y))};
      const V3 a{p(b.fg.x), p(b.fg.y), p(b.fg.z)}, bb{p(b.ink2.x), p(b.ink2.y), p(b.ink2.z)};
      auto dot = [](V3 x, V3 z) { return x[0] * z[0] + x[1] * z[1] + x[2] * z[2]; };
      const float pp = dot(a, a), cc = dot(bb, bb), pc = dot(a, bb);
      // Least squares for the amounts of fg and ink2 whose sum comes nearest to s. The floor
      // prevents a division by zero when the inks are alike or one is black.
      const float det = std::max(1e-6f, pp * cc - pc * pc);
      const float pa = dot(a, s), pb = dot(bb, s);
      const float a1 = std::pow(c01((cc * pa - pc * pb) / det), 1.35f);
      const float a2 = std::pow(c01((pp * pb - pc * pa) / det), 1.35f);
      const float s1 = covered ? layer(0, q, a1, aa) : 0.0f, s2 = covered ? layer(1, q, a2, aa) : 0.0f;
      Rgba out;
      for (int c = 0; c < 3; ++c) out[c] = paper[c] + (a[c] * s1 + bb[c] * s2) * gain;
      out[3] = 1 - (1 - s1) * (1 - s2);
      return out;
    }
    if (inks == 4) {
      if (!covered) return {paper[0], paper[1], paper[2], 0};
      const V2 l = lattice(3, q);
      // Nearest cell centre. Turned back by the angle, it is the one position where the whole bulb
      // reads its light, so a bulb has a single colour.
      const V2 kk{std::floor(l[0] + 0.5f), std::floor(l[1] + 0.5f)};
      const V2 o = origin(), c{res()[0] * 0.5f, res()[1] * 0.5f};
      const float cx = o[0] + kk[0] * p(b.spacing) - c[0], cy = o[1] + kk[1] * p(b.spacing) - c[1];
      const float a = angle(3);
      const V3 t = light({cx * std::cos(a) - cy * std::sin(a) + c[0], cx * std::sin(a) + cy * std::cos(a) + c[1]});
      const float m = std::max({t[0], t[1], t[2], 1e-4f});
      const V3 lt{t[0] / m, t[1] / m, t[2] / m};
      // lt has a peak of 1, so this ratio is the brightness to show as area. At the cap the lit
      // radius is 2 * sqrt(0.66476986 / pi), about 0.92, matching the bulb's own radius below.
      const float coverage = std::min(0.66476986f, std::min(1.0f, luma(t) / std::max(luma(lt), 1e-6f)));
      const float x = 2 * (l[0] - kk[0]), yc = 2 * (l[1] - kk[1]);
      const float hf = p(b.spacing) * 0.5f / aa;
      const float lit = spot(1, x, yc, coverage, hf);
      const float bulb = disc(0.92f * hf, std::sqrt(x * x + yc * yc) * hf);
      Rgba out;
      for (int ch = 0; ch < 3; ++ch) out[ch] = paper[ch] + lt[ch] * lit * gain + std::max(0.0f, bulb - lit) * 0.02f;
      out[3] = std::max(lit, bulb);
      return out;
    }
    const V3 t = light(q);
    const float y = p(b.colorMode) > 0.5f ? luma(t) : t[0];
    const float ink = covered ? layer(3, q, 1 - y, aa) : 0.0f;
    // Mode 0 prints fg, mode 1 the picture's colour moved 32 per cent towards fg, and mode 2 the
    // picture's colour itself.
    V3 tint{p(b.fg.x), p(b.fg.y), p(b.fg.z)};
    if (p(b.colorMode) > 0.5f) tint = {t[0] + (tint[0] - t[0]) * 0.32f, t[1] + (tint[1] - t[1]) * 0.32f, t[2] + (tint[2] - t[2]) * 0.32f};
    if (p(b.colorMode) > 1.5f) tint = t;
    Rgba out;
    for (int c = 0; c < 3; ++c) out[c] = paper[c] + (tint[c] * gain - paper[c]) * ink;
    out[3] = ink;
    return out;
  }
};

V2 snap(V2 q, float s) {
  // Gives the centre of the s-sized square that holds q: 2.6 with s = 0.5 becomes 2.75. The two
  // corrections cover a division that rounds across a boundary.
  V2 out;
  for (int a = 0; a < 2; ++a) {
    float m = std::floor(q[a] / s);
    if (q[a] < m * s) m = m - 1;
    if (q[a] >= (m + 1) * s) m = m + 1;
    out[a] = (m + 0.5f) * s;
  }
  return out;
}

}  // namespace

std::vector<Pixel> paint(const Picture& source, Size out, const PressPack& pack) {
  // A copy, because the k values are filled in here while the pack stays const; both smoothings
  // must finish before Main uses them.
  blocks::PressParams b = pack.block;
  auto [pre, pre_k] = smooth(source, pack.light_sigma, pack.light_mode, pack.tone);
  b.preK = pre_k;
  Picture form;
  if (b.bend > 0) {
    auto [f, form_k] = smooth(source, pack.form_sigma, 2, pack.tone);
    form = std::move(f);
    b.formK = form_k;
  }
  const std::vector<uint16_t> ranks = pack.grain_tile ? blue_noise_ranks() : std::vector<uint16_t>{};
  Main m{b, pre, &form, &ranks};
  std::vector<Pixel> px(size_t{out.width} * out.height);
  const float ts = f32(b.toSource), scale = f32(b.scale);
  for (uint32_t y = 0; y < out.height; ++y)
    for (uint32_t x = 0; x < out.width; ++x) {
      m.fragile = false;
      const V2 q{static_cast<float>(x) + 0.5f, static_cast<float>(y) + 0.5f};
      const Rgba s = at(source, static_cast<int>(std::floor(q[0] * ts)), static_cast<int>(std::floor(q[1] * ts)));
      const float cover = c01(s[3]);
      if (std::fabs(cover - 0.16f) < hair) m.fragile = true;
      const bool covered = cover > 0.16f;
      Rgba sum{0, 0, 0, 0};
      if (scale >= 1) {
        sum = m.shade(q, 1, covered);
      } else {
        // Samples per side, at most 4: scale 0.5 takes 2 x 2. Each is then snapped to the centre
        // of its scale-sized square.
        const int n = static_cast<int>(std::min(4.0f, std::ceil(1 / scale)));
        for (int i = 0; i < n * n; ++i) {
          const float fn = static_cast<float>(n);
          const V2 o{(static_cast<float>(i % n) + 0.5f) / fn - 0.5f, (static_cast<float>(i / n) + 0.5f) / fn - 0.5f};
          const Rgba v = m.shade(snap({q[0] + o[0], q[1] + o[1]}, scale), scale, covered);
          for (int c = 0; c < 4; ++c) sum[c] = sum[c] + v[c];
        }
        for (float& c : sum) c = c / static_cast<float>(n * n);
      }
      Pixel& p = px[size_t{y} * out.width + x];
      // The paper counts only in the unprinted share: bg.w 0.5, full cover and ink 0.25 give 0.5 *
      // 0.75 + 0.25 = 0.625.
      p.rgba = {sum[0], sum[1], sum[2], f32(b.bg.w) * cover * (1 - sum[3]) + sum[3]};
      p.fragile = m.fragile;
    }

  const BlurPlan bloom = glow_plan(pack.bloom_input);
  if (!(pack.bloom_amount > 0 && bloom.radius != 0)) return px;
  // The screen, then the bloom at the reduced size.
  Picture screen{std::vector<Rgba>(px.size()), out};
  // The bloom reads the rounded screen, whereas the return above leaves the colours unrounded.
  for (size_t i = 0; i < px.size(); ++i) screen.px[i] = half4(px[i].rgba);
  const int k = static_cast<int>(bloom.k), radius = static_cast<int>(bloom.radius);
  const Size small{(out.width + bloom.k - 1) / bloom.k, (out.height + bloom.k - 1) / bloom.k};
  std::array<float, 33> w{};
  for (size_t i = 0; i < 33; ++i) w[i] = f32(bloom.weights[i]);
  const V3 paper{f32(b.bg.x), f32(b.bg.y), f32(b.bg.z)};
  auto boxed_glow = [&](int x, int y) {
    V3 sum{0, 0, 0};
    for (int j = 0; j < k; ++j)
      for (int i = 0; i < k; ++i) {
        const Rgba t = at(screen, x * k + i, y * k + j);
        for (int c = 0; c < 3; ++c) sum[c] = sum[c] + t[c];
      }
    const float n = static_cast<float>(k * k);
    // Subtracting the paper leaves what the ink changed, so blank paper gives no bloom; the value
    // is negative where ink is darker than paper.
    return V3{sum[0] / n - paper[0], sum[1] / n - paper[1], sum[2] / n - paper[2]};
  };
  Picture glow{std::vector<Rgba>(size_t{small.width} * small.height), small};
  const int last_x = static_cast<int>(std::ceil(static_cast<float>(out.width) / static_cast<float>(k))) - 1;
  for (int y = 0; y < static_cast<int>(small.height); ++y)
    for (int x = 0; x < static_cast<int>(small.width); ++x) {
      const V3 c0 = boxed_glow(x, y);
      V3 sum{c0[0] * w[0], c0[1] * w[0], c0[2] * w[0]};
      for (int t = 1; t <= radius; ++t) {
        const V3 l = boxed_glow(std::max(x - t, 0), y), r = boxed_glow(std::min(x + t, last_x), y);
        for (int c = 0; c < 3; ++c) sum[c] = sum[c] + (l[c] + r[c]) * w[t];
      }
      glow.px[size_t(y) * small.width + x] = half4({sum[0], sum[1], sum[2], 1});
    }
  Picture glow_down{std::vector<Rgba>(glow.px.size()), small};
  const int last_y = static_cast<int>(small.height) - 1;
  for (int y = 0; y <= last_y; ++y)
    for (int x = 0; x < static_cast<int>(small.width); ++x) {
      const Rgba m0 = at(glow, x, y);
      V3 sum{m0[0] * w[0], m0[1] * w[0], m0[2] * w[0]};
      for (int t = 1; t <= radius; ++t) {
        const Rgba a = at(glow, x, std::max(y - t, 0)), c2 = at(glow, x, std::min(y + t, last_y));
        for (int c = 0; c < 3; ++c) sum[c] = sum[c] + (a[c] + c2[c]) * w[t];
      }
      glow_down.px[size_t(y) * small.width + x] = half4({sum[0], sum[1], sum[2], 1});
    }
  const float amount = f32(pack.bloom_amount);
  for (uint32_t y = 0; y < out.height; ++y)
    for (uint32_t x = 0; x < out.width; ++x) {
      // Maps a pixel centre to the reduced picture: with k = 2, x = 1 reads at 0.75, a quarter of
      // the way from texel 0 to texel 1.
      const Rgba lit = bilinear(glow_down, {(static_cast<float>(x) + 0.5f) / static_cast<float>(k),
                                            (static_cast<float>(y) + 0.5f) / static_cast<float>(k)});
      Pixel& p = px[size_t{y} * out.width + x];
      const Rgba s = screen.px[size_t{y} * out.width + x];
      // Only the colours take the bloom; alpha and the fragile flag stay those of the screen.
      p.rgba = {s[0] + amount * lit[0], s[1] + amount * lit[1], s[2] + amount * lit[2], s[3]};
    }
  return px;
}

}  // namespace qv::shared::halftone_press::model
