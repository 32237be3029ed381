/*
 * Computes the kinetic trace's pictures on the CPU in f32, pass by pass, with the order of
 * rounding spelled out. `Twin::frame` drives it: `prep` shrinks the source, `luma` and `analyse`
 * measure shake, threshold and scene cuts, `memory` paints the ink and `display` draws the result.
 * The passes share the pictures in `Twin` and the twenty analysis values in `st.v`. `memory` reads
 * `history[parity]` and writes the other picture, so the state must advance before `display`
 * reads. Anchors are refreshed after `memory`, except on a first step.
 */
#include "render/fx/kinetic_trace/kinetic_trace_model.h"

#include <algorithm>
#include <cmath>

// WGSL round() rounds halves to even: the twin uses nearbyint for it.

#include "render/fx/kinetic_trace/params.h"
#include "render/graph/look/shader_math.h"
#include "render/node/twin_math.h"
#include "render/shared/motion/wgsl_twin.h"

namespace qv::fx::kinetic_trace::model {

namespace {

using look::residual_divide_fused;
using look::round_half;
using motion::twin::reproducible_power;
using V2 = std::array<float, 2>;
using V3 = std::array<float, 3>;
using V4 = std::array<float, 4>;

float q(float a, float b) { return residual_divide_fused(a, b); }
float fma(float a, float b, float c) { return std::fma(a, b, c); }
// Gives a exactly at w = 0, but at w = 1 the rounded difference can miss b slightly. `mix_unit`
// hits both ends and rounds differently between them, so the two cannot be swapped without
// changing bits.
float lerp(float a, float b, float w) { return fma(b - a, w, a); }
V4 lerp4(const V4& a, const V4& b, float w) {
  return {lerp(a[0], b[0], w), lerp(a[1], b[1], w), lerp(a[2], b[2], w), lerp(a[3], b[3], w)};
}
// Snaps a coordinate to steps of 1/4096, so that a rounding error just below a whole number does
// not make `floor` pick the texel before: 2.99999 becomes 3.
float lattice(float v) { return std::floor(v * 4096.0f + 0.5f) / 4096.0f; }
float lum_fused(float r, float g, float b) { return fma(b, 0.0722f, fma(g, 0.7152f, r * 0.2126f)); }
using qv::test::twin::clampf, qv::test::twin::fractf;
float byte_value(uint8_t k) { return static_cast<float>(k / 255.0); }
// A square root with one correction step: `h` refines 1 / (2r), then the residual s - r x r is
// folded back in. Zero and negative input return early, since 1 / (2r) has no value at r = 0.
float root(float s) {
  if (s <= 0) return 0;
  const float r = std::sqrt(s);
  const float h0 = 1.0f / (2.0f * r);
  const float h = fma(h0, fma(-2.0f * r, h0, 1.0f), h0);
  return fma(fma(-r, r, s), h, r);
}
float smooth_unit(float e0, float e1, float x) {
  const float t = clampf(q(x - e0, e1 - e0), 0, 1);
  return t * t * (3.0f - 2.0f * t);
}
float mix_unit(float a, float b, float t) { return a * (1.0f - t) + b * t; }
V3 mix3(const V3& a, const V3& b, float t) {
  return {mix_unit(a[0], b[0], t), mix_unit(a[1], b[1], t), mix_unit(a[2], b[2], t)};
}
// floor(v * 255 + 0.5) of a value in 0..1.
uint8_t to_byte(float v) { return static_cast<uint8_t>(std::floor(v * 255.0f + 0.5f)); }

Bytes bytes_of(Size s) { return {s, std::vector<std::array<uint8_t, 4>>(size_t{s.width} * s.height)}; }
Floats floats_of(Size s) { return {s, std::vector<float>(size_t{s.width} * s.height)}; }

// Coordinates past an edge read the edge texel, so callers may ask for neighbours at -1 or at the
// full width.
V4 texel(const Bytes& b, int x, int y) {
  x = std::clamp(x, 0, static_cast<int>(b.size.width) - 1);
  y = std::clamp(y, 0, static_cast<int>(b.size.height) - 1);
  const auto& p = b.px[size_t(y) * b.size.width + x];
  return {byte_value(p[0]), byte_value(p[1]), byte_value(p[2]), byte_value(p[3])};
}

// The trace sample at texture coordinate (x, y), y down.
V4 sample_at(const Bytes& b, float x, float y) {
  // Texel centres lie at halves. On a picture 4 wide, x = 0.5 gives 1.5, an equal blend of texels
  // 1 and 2.
  const float px = lattice(x * static_cast<float>(b.size.width) - 0.5f);
  const float py = lattice(y * static_cast<float>(b.size.height) - 0.5f);
  const float bx = std::floor(px), by = std::floor(py);
  const float wx = px - bx, wy = py - by;
  const int ix = static_cast<int>(bx), iy = static_cast<int>(by);
  const V4 top = lerp4(texel(b, ix, iy), texel(b, ix + 1, iy), wx);
  const V4 bottom = lerp4(texel(b, ix, iy + 1), texel(b, ix + 1, iy + 1), wx);
  return lerp4(top, bottom, wy);
}
// uv runs upward while picture rows run downward, hence the flip.
V4 sample_uv(const Bytes& b, V2 uv) { return sample_at(b, uv[0], 1.0f - uv[1]); }

float weight256(float f) {
  const float t = f * 256.0f;
  float n = std::floor(t);
  const float rest = t - n;
  if (rest > 0.5f || (rest == 0.5f && (static_cast<uint32_t>(n) & 1u) == 1u)) n = n + 1.0f;
  return n / 256.0f;
}

// The bit pattern of a 16-bit float for v in 0..1. Below 2^-14 the pattern is just v x 2^24;
// above, the exponent is rebiased by 127 - 15 = 112 and ten fraction bits are kept. The value 1
// gives 15 << 10 = 15360. The lower bits are cut off, so v must already be rounded to a half.
uint32_t half_bits(float v) {
  if (v < 6.103515625e-5f) return static_cast<uint32_t>(std::round(v * 16777216.0f));
  const uint32_t bits = look::bits_of(v);
  return ((((bits >> 23u) & 0xffu) - 112u) << 10u) | ((bits >> 13u) & 0x3ffu);
}

// The directed arc tangent and hue of the memory pass.
constexpr float pi_f = 3.14159265358979f;
float defined_atan(float x, float y) {
  const float a = std::fabs(x), b = std::fabs(y);
  if (a == 0 && b == 0) return 0;
  if (a == 0) return y >= 0 ? pi_f / 2.0f : -pi_f / 2.0f;
  // Works on the smaller side over the larger, so r stays in 0..1. Above tan(pi / 8) the identity
  // atan(r) = pi / 4 + atan((r - 1) / (r + 1)) brings it nearer to 0, where the short series is
  // accurate; r = 1 becomes 0 plus pi / 4.
  float r = q(std::min(a, b), std::max(a, b));
  float base = 0;
  if (r > 0.4142135623730951f) {
    r = q(r - 1.0f, r + 1.0f);
    base = pi_f / 4.0f;
  }
  const float z = r * r;
  float p = look::f32(1.0 / 21);
  const double cs[] = {-1.0 / 19, 1.0 / 17, -1.0 / 15, 1.0 / 13, -1.0 / 11, 1.0 / 9, -1.0 / 7, 1.0 / 5, -1.0 / 3, 1};
  for (double c : cs) p = fma(p, z, look::f32(c));
  float angle = fma(r, p, base);
  // The order of the folds matters: swap the octant, mirror for x < 0, then take the sign of y.
  // For (-1, -2) the angle goes from 0.464 to 1.107, then 2.034, then -2.034.
  if (b > a) angle = pi_f / 2.0f - angle;
  if (x < 0) angle = pi_f - angle;
  if (y < 0) angle = -angle;
  return angle;
}
V3 direction_colour(V2 v) {
  float angle = defined_atan(v[0], v[1]);
  // Gives exact angles on the axes. The zero vector passes through both lines and ends at 0.
  if (v[0] == 0) angle = v[1] >= 0 ? pi_f / 2.0f : -pi_f / 2.0f;
  if (v[1] == 0) angle = v[0] >= 0 ? 0.0f : pi_f;
  // Maps the angle to a hue and then to three channels in 0.28..1. Pointing right, angle 0 gives
  // hue 0.5 and the colour (0.28, 1, 1).
  const float hue = fractf(q(angle, look::f32(6.28318530718)) + 0.5f);
  const float offs[3] = {0.0f, 0.6666667f, 0.3333333f};
  V3 out;
  for (int i = 0; i < 3; ++i) {
    const float k = std::fabs(fractf(hue + offs[i]) * 6.0f - 3.0f);
    out[i] = 1.0f + 0.72f * (clampf(k - 1.0f, 0, 1) - 1.0f);
  }
  return out;
}

// The sRGB decoding curve after a clamp to 0..1: a straight part near black, a power of 2.4 above
// it.
float decode_unit(float v) {
  const float c = clampf(v, 0, 1);
  if (c <= 0.04045f) return q(c, 12.92f);
  return reproducible_power(q(c + 0.055f, 1.055f), 2.4f);
}

struct F4 {
  float x, y, z, w;
};
F4 f4(const blocks::V4& v) {
  return {static_cast<float>(v.x), static_cast<float>(v.y), static_cast<float>(v.z), static_cast<float>(v.w)};
}

}  // namespace

// ---- the passes --------------------------------------------------------------------

void prep(Twin& t, Size src_size, const std::vector<Rgba>& src) {
  const Size p = t.current.size;
  const std::vector<uint8_t> table = prep_encoding_bytes();
  const float sw = static_cast<float>(src_size.width), sh = static_cast<float>(src_size.height);
  // Multiplying by alpha lays the source over black, rounded to 16-bit floats before it is
  // filtered.
  auto over_black = [&](int x, int y) {
    const Rgba& c = src[size_t(y) * src_size.width + x];
    return V4{round_half(c[0] * c[3]), round_half(c[1] * c[3]), round_half(c[2] * c[3]), round_half(c[3])};
  };
  for (uint32_t y = 0; y < p.height; ++y) {
    for (uint32_t x = 0; x < p.width; ++x) {
      // Maps an output pixel's centre into the source. From 4 pixels to 2, x = 0 lands at 1.0,
      // half a texel back is 0.5, so texels 0 and 1 count equally.
      const float sx = q((x + 0.5f) * sw, static_cast<float>(p.width));
      const float sy = q((y + 0.5f) * sh, static_cast<float>(p.height));
      const float ptx = clampf(sx - 0.5f, 0, sw - 1.0f), pty = clampf(sy - 0.5f, 0, sh - 1.0f);
      const float ax = std::floor(ptx), ay = std::floor(pty);
      const float bx = std::min(ax + 1.0f, sw - 1.0f), by = std::min(ay + 1.0f, sh - 1.0f);
      const float wx = weight256(ptx - ax), wy = weight256(pty - ay);
      const V4 top = lerp4(over_black(int(ax), int(ay)), over_black(int(bx), int(ay)), wx);
      const V4 bottom = lerp4(over_black(int(ax), int(by)), over_black(int(bx), int(by)), wx);
      const V4 c = lerp4(top, bottom, wy);
      auto& out = t.current.px[size_t(y) * p.width + x];
      // Rounding first gives `half_bits` an exact half, and the clamp keeps the table index within
      // 0..15360. Alpha is written as 255 because `display` takes coverage from the source itself.
      for (int k = 0; k < 3; ++k) out[k] = table[half_bits(clampf(round_half(c[k]), 0, 1))];
      out[3] = 255;
    }
  }
}

void luma(Twin& t) {
  const Size p = t.current.size;
  const Size a = t.luma_current.size;
  for (uint32_t y = 0; y < a.height; ++y) {
    for (uint32_t x = 0; x < a.width; ++x) {
      const float px = lattice(q((x + 0.5f) * p.width, static_cast<float>(a.width)) - 0.5f);
      const float py = lattice(q((y + 0.5f) * p.height, static_cast<float>(a.height)) - 0.5f);
      const float bx = std::floor(px), by = std::floor(py);
      const int ix = int(bx), iy = int(by);
      auto b = [&](int dx, int dy) {
        V4 v = texel(t.current, ix + dx, iy + dy);
        // Turns texels back into whole bytes so that the blend runs in units of 0..255. The
        // blended channels are rounded to whole values again before the luminance is taken.
        for (float& c : v) c = std::nearbyint(c * 255.0f);
        return v;
      };
      const V4 top = lerp4(b(0, 0), b(1, 0), px - bx);
      const V4 bottom = lerp4(b(0, 1), b(1, 1), px - bx);
      V4 c = lerp4(top, bottom, py - by);
      for (float& v : c) v = std::nearbyint(v);
      t.luma_current.px[size_t(y) * a.width + x] = q(lum_fused(c[0], c[1], c[2]), 255.0f);
    }
  }
}

// Does not clamp, unlike `texel`; the margins in `analyse` have to keep shifted reads inside the
// picture.
float at(const Floats& f, int x, int y) { return f.px[size_t(y) * f.size.width + x]; }

// Fills the values the other passes read: 0 is the threshold in force, 1 and 2 the shake in uv, 3
// the activity, 4 the cut flag, 5 to 7 both percentiles and the threshold before a cut, 8 to 10
// the anchors' last refresh times, 12 to 14 their due flags, 15 the winning shift, 16 to 19 the
// coarse bins and ranks.
void analyse(Twin& t, const blocks::TraceStep& step_block, bool first) {
  auto& s = t.st.v;
  const float clock_t = static_cast<float>(step_block.clock.x);
  if (first) {
    // Nothing to compare with yet: a starting threshold, the anchors dated now, and shift 12,
    // which is (0, 0). The coarse bins keep their old values.
    s = {0.04f, 0, 0, 0, 0, 0, 0, 0.04f, clock_t, clock_t, clock_t, 0, 0, 0, 0, 12, s[16], s[17], s[18], s[19]};
    return;
  }
  const int ah = static_cast<int>(step_block.sizes.w);
  float scores[25];
  for (int i = 0; i < 25; ++i) {
    // The index covers a 5 x 5 grid of shifts from -2 to 2: 12 is (0, 0) and 13 is (1, 0).
    const int sx = i % 5 - 2, sy = i / 5 - 2;
    float sum = 0, count = 0;
    // Samples every third pixel. The margin of 4 exceeds the largest shift, so the shifted reads
    // stay inside; a picture too low for any row gives a score of 0 through the `max` on the
    // count.
    for (int y = 4; y < ah - 4; y += 3)
      for (int x = 4; x < 92; x += 3) {
        sum = sum + std::fabs(at(t.luma_current, x, y) - at(t.luma_anchor, x + sx, y + sy));
        count = count + 1.0f;
      }
    scores[i] = sum / std::max(1.0f, count);
  }
  int best = 0;
  float best_score = 3.0e38f;
  for (int i = 0; i < 25; ++i) {
    // A small cost per pixel of shift settles near ties for the smaller one. On a flat picture the
    // differences are all 0 and shift 12, no shake, wins.
    const float score = scores[i] + 0.00065f * (std::fabs(float(i % 5 - 2)) + std::fabs(float(i / 5 - 2)));
    if (score < best_score) {
      best_score = score;
      best = i;
    }
  }
  const int shx = best % 5 - 2, shy = best / 5 - 2;
  // Pixel shifts become uv offsets for `memory`; y is negated because uv runs upward.
  s[1] = static_cast<float>(shx) / 96.0f;
  s[2] = -static_cast<float>(shy) / static_cast<float>(ah);
  s[15] = static_cast<float>(best);
  const int gw = 44, gh = static_cast<int>(step_block.grid.y);
  // One array holds four things: 1024 coarse bins, 1024 fine bins for each of the two percentiles,
  // and in the last slot the count above the threshold.
  std::vector<uint32_t> hist(3073, 0);
  std::vector<float> diffs(size_t(gw) * gh);
  for (int cy = 0; cy < gh; ++cy)
    for (int cx = 0; cx < gw; ++cx) {
      const int px = 4 + 2 * cx, py = 4 + 2 * cy;
      const float d = std::fabs(at(t.luma_current, px, py) - at(t.luma_anchor, px + shx, py + shy));
      diffs[size_t(cy) * gw + cx] = d;
      hist[static_cast<uint32_t>(clampf(std::floor(d * 1024.0f), 0, 1023))] += 1;
    }
  // Finds the coarse bin holding each rank, and the rank left inside it. With counts 10 and 5,
  // rank 12 falls in bin 1 with 2 left. The flags keep the first crossing only.
  const uint32_t k68 = static_cast<uint32_t>(step_block.ranks.y), k90 = static_cast<uint32_t>(step_block.ranks.z);
  float bins[4] = {1023, 0, 1023, 0};
  bool f68 = false, f90 = false;
  uint32_t cum = 0;
  for (uint32_t i = 0; i < 1024; ++i) {
    const uint32_t n = hist[i];
    if (!f68 && cum + n > k68) bins[0] = float(i), bins[1] = float(k68 - cum), f68 = true;
    if (!f90 && cum + n > k90) bins[2] = float(i), bins[3] = float(k90 - cum), f90 = true;
    cum += n;
  }
  for (int i = 0; i < 4; ++i) s[16 + i] = bins[i];
  for (float d : diffs) {
    // A second pass splits the chosen coarse bins into 1024 parts each. Both tests run separately
    // because the two ranks may fall in the same bin.
    const float c = clampf(std::floor(d * 1024.0f), 0, 1023);
    const uint32_t fine = static_cast<uint32_t>(clampf(std::floor((d * 1024.0f - c) * 1024.0f), 0, 1023));
    if (c == bins[0]) hist[1024 + fine] += 1;
    if (c == bins[2]) hist[2048 + fine] += 1;
  }
  auto percentile = [&](uint32_t offset, float coarse, float rank) {
    const uint32_t k = static_cast<uint32_t>(rank);
    uint32_t found = 1023, c = 0;
    for (uint32_t i = 0; i < 1024; ++i) {
      if (c + hist[offset + i] > k) {
        found = i;
        break;
      }
      c += hist[offset + i];
    }
    // Takes the middle of the fine bin: coarse 20 and fine 512 give (20 + 512.5 / 1024) / 1024,
    // about 0.02002.
    return (coarse + (float(found) + 0.5f) / 1024.0f) / 1024.0f;
  };
  const float noise = percentile(1024, bins[0], bins[1]);
  const float high = percentile(2048, bins[2], bins[3]);
  const float threshold =
      std::min(0.34f, std::max(0.006f, noise * static_cast<float>(step_block.clock.z) +
                                           static_cast<float>(step_block.clock.y)));
  s[5] = noise, s[6] = high, s[7] = threshold;
  for (float d : diffs)
    if (d > threshold) hist[3072] += 1;
  const float activity = q(float(hist[3072]), std::max(1.0f, static_cast<float>(step_block.ranks.x)));
  // A cut is a change over more than 58 % of the samples, or two high percentiles together. It
  // raises the threshold in force to 1, far above the usual limit of 0.34, and `memory` takes that
  // as the sign to drop new ink.
  const bool cut = activity > 0.58f || (noise > 0.13f && high > 0.24f);
  s[0] = cut ? 1.0f : threshold;
  s[3] = cut ? 0.0f : activity;
  s[4] = cut ? 1.0f : 0.0f;
  // The three anchors fall due after 0.075, 0.28 and 0.95 s; the 0.00002 lets a step that arrives
  // a rounding error early still count. A cut makes all of them due at once.
  const bool fl[3] = {cut || clock_t - s[8] >= 0.075f - 0.00002f, cut || clock_t - s[9] >= 0.28f - 0.00002f,
                      cut || clock_t - s[10] >= 0.95f - 0.00002f};
  for (int i = 0; i < 3; ++i) {
    s[12 + i] = fl[i] ? 1.0f : 0.0f;
    // Only a refreshed anchor gets a new date, so the others go on ageing.
    if (fl[i]) s[8 + i] = clock_t;
  }
  s[11] = 0;
}

void refresh(Twin& t, bool force) {
  const auto& s = t.st.v;
  if (force || s[12] >= 0.5f) t.fine.px = t.current.px;
  if (force || s[13] >= 0.5f) t.medium.px = t.current.px;
  if (force || s[14] >= 0.5f) t.broad.px = t.current.px;
  // The luminance anchor follows the fine anchor's flag, so the shake is always measured against
  // the same moment as the fine difference.
  if (force || s[12] >= 0.5f) t.luma_anchor.px = t.luma_current.px;
}

// The history pictures are not copied. A step writes only the one opposite its parity, so the
// picture it started from is still there when the step is done again.
void copy_state(Twin& t, bool backup) {
  if (backup) {
    t.fine_back = t.fine, t.medium_back = t.medium, t.broad_back = t.broad;
    t.luma_anchor_back = t.luma_anchor, t.st_back = t.st;
  } else {
    t.fine = t.fine_back, t.medium = t.medium_back, t.broad = t.broad_back;
    t.luma_anchor = t.luma_anchor_back, t.st = t.st_back;
  }
}

void memory(Twin& t, const blocks::EffectParams& block, int parity) {
  const F4 texel4 = f4(block.texel), signal_b = f4(block.signal), mem = f4(block.memory), mot = f4(block.motion),
           fb = f4(block.feedback), modes = f4(block.modes), ink_c = f4(block.inkColor), curve = f4(block.curve);
  const float tx = texel4.x, ty = texel4.y;
  const int mode = static_cast<int>(std::round(modes.x));
  const int memory_code = static_cast<int>(std::round(modes.y));
  const int style = static_cast<int>(std::round(modes.z));
  const auto& s = t.st.v;
  const float th = s[0];
  // Half the width of the gate's ramp. At a threshold of 0.04 it is 0.0168, so the gate opens from
  // 0.0232 to 0.0568; the floor of 0.003 keeps the ramp from shrinking to nothing.
  const float soft = std::max(0.003f, 0.42f * th);
  const V2 shake{s[1], s[2]};
  const Bytes* anchors[3] = {&t.fine, &t.medium, &t.broad};
  const float weights[3] = {mem.z, mem.w, mot.x};
  // Keeps a sample at least m texels inside each edge, so that shifted reads do not pile up on the
  // border.
  auto held = [&](V2 v, float m) {
    return V2{clampf(v[0], m * tx, 1.0f - m * tx), clampf(v[1], m * ty, 1.0f - m * ty)};
  };
  auto lum = [](const V4& c) { return lum_fused(c[0], c[1], c[2]); };
  auto gate = [&](float d) {
    const float g = clampf(q(d - (th - soft), 2.0f * soft), 0, 1);
    return g * g * (3.0f - 2.0f * g);
  };
  auto signal_for = [&](float d) {
    const float lift = clampf((d - th + soft) * signal_b.z, 0, 1);
    return reproducible_power(lift, 0.68f) * gate(d);
  };
  // Returns the largest weighted difference first, then the unweighted differences from the fine,
  // medium and broad anchors. The shake is added on the anchor side only, which lines it up with
  // the current picture.
  auto motion_difference = [&](V2 qv) {
    std::array<float, 4> out{};
    for (int a = 0; a < 3; ++a) {
      const float margin = a == 0 ? 1.0f : 2.0f;
      const V4 c = sample_uv(t.current, held(qv, margin));
      const V4 an = sample_uv(*anchors[a], held({qv[0] + shake[0], qv[1] + shake[1]}, margin));
      const float dx = std::fabs(c[0] - an[0]), dy = std::fabs(c[1] - an[1]), dz = std::fabs(c[2] - an[2]);
      // Catches colour changes that hardly alter luminance. A change of d in blue alone counts
      // 0.0722 d as luminance but about 0.473 d as spread.
      const float spread = look::f32(0.82 * 0.5773502692) * root(fma(dx, dx, fma(dy, dy, dz * dz)));
      const float diff = std::max(lum_fused(dx, dy, dz), spread);
      out[a + 1] = diff;
      out[0] = std::max(out[0], diff * weights[a]);
    }
    return out;
  };
  const Size p = t.current.size;
  const float feedback_amount = fb.y;
  Bytes& into = t.history[1 - parity];
  const Bytes& from = t.history[parity];
  std::vector<float> gates(size_t{p.width} * p.height);
  struct Pending {
    float difference, signal_base, lum_current, prev, speed;
    V2 hue_direction;
    V4 current;
    std::array<float, 4> centre;
    V3 ribbon_signal;
  };
  std::vector<Pending> pending(gates.size());
  // The first pass over the pixels settles every gate, because the second compares the gates of
  // neighbouring pixels.
  for (uint32_t y = 0; y < p.height; ++y) {
    for (uint32_t x = 0; x < p.width; ++x) {
      const float fx = x + 0.5f, fy = y + 0.5f;
      const V2 uv{fx * tx, 1.0f - fy * ty};
      V2 mu = uv;
      // This mode reads at the centre of a cell, so the whole cell takes one value. A cell is at
      // least one texel wide.
      if (mode == 5) {
        const float cx = std::max(mot.w * tx, tx), cy = std::max(mot.w * ty, ty);
        mu = {(std::floor(uv[0] / cx) + 0.5f) * cx, (std::floor(uv[1] / cy) + 0.5f) * cy};
      }
      mu = held(mu, 2.0f);
      const V4 current = sample_uv(t.current, mu);
      auto cur_at = [&](float ox, float oy) { return sample_uv(t.current, held({mu[0] + ox, mu[1] + oy}, 2.0f)); };
      const float lc = lum(current);
      const float gx = lum(cur_at(2.0f * tx, 0)) - lum(cur_at(-2.0f * tx, 0));
      const float gy = lum(cur_at(0, 2.0f * ty)) - lum(cur_at(0, -2.0f * ty));
      const float prev = lum(sample_uv(t.medium, held({mu[0] + shake[0], mu[1] + shake[1]}, 2.0f)));
      const float temporal = lc - prev;
      // Flow is the brightness change set against the picture's gradient. The 0.0025 holds the
      // result down where the picture is almost flat and the gradient would be a divisor near 0.
      const float denom = fma(gx, gx, gy * gy) + 0.0025f;
      const V2 flow{q(-temporal * gx, denom), q(-temporal * gy, denom)};
      const float flow_length = root(fma(flow[0], flow[0], flow[1] * flow[1]));
      const float speed = clampf(0.42f * flow_length, 0, 1);
      V2 direction, hue_direction;
      if (flow_length > 0.0001f) {
        direction = {q(flow[0], flow_length), q(flow[1], flow_length)};
        const float sign = temporal > 0 ? -1.0f : 1.0f;
        hue_direction = {gx * sign, gy * sign};
      } else {
        // Without usable flow the gradient gives the direction, nudged so that a flat spot gets a
        // diagonal instead of a vector of length 0.
        const V2 g{gx + 0.0001f, gy + 0.0001f};
        const float len = root(fma(g[0], g[0], g[1] * g[1]));
        direction = {q(g[0], len), q(g[1], len)};
        hue_direction = g;
      }
      const float radius = 1.0f + 3.5f * signal_b.w;
      const float rs = std::max(2.0f, 0.28f * mot.w);
      const V2 ribbon_step{direction[0] * tx * rs, direction[1] * ty * rs};
      // The centre and four neighbours are read in each mode; mode 3 adds three taps that trail
      // back along the flow.
      const int taps = mode == 3 ? 8 : 5;
      std::array<float, 4> centre{};
      float expanded = 0;
      V3 ribbon{};
      for (int k = 0; k < taps; ++k) {
        V2 qv = mu;
        if (k == 1) qv = {mu[0] + radius * tx, mu[1]};
        if (k == 2) qv = {mu[0] - radius * tx, mu[1]};
        if (k == 3) qv = {mu[0], mu[1] + radius * ty};
        if (k == 4) qv = {mu[0], mu[1] - radius * ty};
        if (k >= 5) qv = {mu[0] - float(k - 4) * ribbon_step[0], mu[1] - float(k - 4) * ribbon_step[1]};
        const auto d = motion_difference(qv);
        if (k == 0) centre = d;
        if (k < 5)
          expanded = std::max(expanded, d[0]);
        else
          ribbon[k - 5] = d[0];
      }
      // `expanded` includes the centre tap, so the difference can only grow with the spread
      // setting.
      const float difference = centre[0] + ((expanded - centre[0]) * 0.82f) * signal_b.w;
      gates[size_t(y) * p.width + x] = gate(difference);
      pending[size_t(y) * p.width + x] = {difference, 0, lc, prev, speed, hue_direction, current, centre, ribbon};
    }
  }
  for (uint32_t y = 0; y < p.height; ++y) {
    for (uint32_t x = 0; x < p.width; ++x) {
      const Pending& pd = pending[size_t(y) * p.width + x];
      // Screen derivatives of the 2 x 2 quad the pixel belongs to.
      const uint32_t x0 = x & ~1u, y0 = y & ~1u;
      // The clamp serves odd sizes: in the last column or row the missing neighbour is the pixel
      // itself, and the derivative is 0.
      auto g_at = [&](uint32_t gx, uint32_t gy) {
        gx = std::min(gx, p.width - 1), gy = std::min(gy, p.height - 1);
        return gates[size_t(gy) * p.width + gx];
      };
      const float ddx = (y == y0 ? g_at(x0 + 1, y0) - g_at(x0, y0) : g_at(x0 + 1, y0 + 1) - g_at(x0, y0 + 1));
      const float ddy = (x == x0 ? g_at(x0, y0 + 1) - g_at(x0, y0) : g_at(x0 + 1, y0 + 1) - g_at(x0 + 1, y0));
      const float gate_edge = std::fabs(ddx) + std::fabs(ddy);
      const float g0 = gates[size_t(y) * p.width + x];
      float signal = signal_for(pd.difference);
      if (mode == 3) {
        signal = std::max(signal, signal_for(pd.ribbon_signal[0]) * 0.88f);
        signal = std::max(signal, signal_for(pd.ribbon_signal[1]) * 0.72f);
        signal = std::max(signal, signal_for(pd.ribbon_signal[2]) * 0.56f);
      }
      // Brighter places ink a little more strongly: the factor runs from 0.765 at black to 0.936
      // at white.
      signal = clampf(signal * (0.72f + 0.45f * ((0.82f + 0.38f * pd.lum_current) - 0.72f)), 0, 1);
      float amount = signal;
      if (mode == 1) amount = signal * (0.22f + 1.28f * pd.speed);
      // Left at 1 because this mode multiplies the blended ink by the signal further down;
      // applying it here too would count it twice.
      if (mode == 3) amount = 1.0f;
      if (mode == 4) amount = smooth_unit(0.025f, 0.34f, gate_edge);
      // Inverted: ink goes where the gate is closed, that is, where nothing moved.
      if (mode == 7) amount = (1.0f - g0) * mix_unit(0.22f, 0.9f, pd.lum_current);
      V3 ink;
      auto scaled = [&](V3 c, float k) { return V3{c[0] * k, c[1] * k, c[2] * k}; };
      switch (style) {
        case 0: ink = scaled({0.79f, 0.88f, 0.94f}, amount); break;
        case 1: ink = scaled({1.0f, 0.60f, 0.32f}, amount); break;
        case 2:
          for (int i = 0; i < 3; ++i)
            ink[i] = reproducible_power(std::max(pd.current[i], 0.0f), 0.82f) * amount * 1.24f;
          break;
        case 3: ink = scaled({0.28f, 1.0f, 0.46f}, amount); break;
        case 5: ink = scaled({ink_c.x, ink_c.y, ink_c.z}, amount); break;
        default: {
          const V3 m = mix3({0.12f, 0.76f, 1.0f}, {1.0f, 0.12f, 0.76f}, pd.lum_current);
          for (int i = 0; i < 3; ++i) ink[i] = m[i] * amount * 1.12f;
        }
      }
      V3 fresh = ink;
      if (mode == 2) {
        const V3 dc = direction_colour(pd.hue_direction);
        for (int i = 0; i < 3; ++i) fresh[i] = dc[i] * signal * (0.58f + 0.72f * pd.speed);
      }
      if (mode == 3) {
        const V3 m = mix3(ink, direction_colour(pd.hue_direction), 0.48f);
        for (int i = 0; i < 3; ++i) fresh[i] = m[i] * signal;
      }
      if (mode == 6) {
        // A pixel brighter than the medium anchor counts as entering, a darker one as leaving. The
        // ramps overlap slightly around no change, so both show faintly there.
        const float entering = signal * smooth_unit(-0.015f, 0.08f, pd.lum_current - pd.prev);
        const float leaving = signal * smooth_unit(-0.015f, 0.08f, pd.prev - pd.lum_current);
        const float broad = signal_for(pd.centre[3]) * mot.x;
        const V3 a{1.0f, 0.10f, 0.13f}, b{0.02f, 0.68f, 0.86f}, c{1.0f, 0.72f, 0.05f};
        for (int i = 0; i < 3; ++i)
          fresh[i] = 1.0f - (1.0f - a[i] * entering) * (1.0f - b[i] * leaving) * (1.0f - c[i] * broad * 0.42f);
      }
      // Only a cut lifts the threshold this high. New ink is dropped, while the old memory still
      // fades below.
      if (th > 0.9f) fresh = {0, 0, 0};
      // Ink lands only when `mot.y` is at the start of a gap: with a gap of 4, at 0, 4 and 8.
      if (memory_code == 1) {
        const float gap = std::max(2.0f, mot.z);
        const float f = mot.y;
        if (f - gap * std::floor(f / gap) >= 1.0f) fresh = {0, 0, 0};
      }
      const float fx = x + 0.5f, fy = y + 0.5f;
      const V2 uv{fx * tx, 1.0f - fy * ty};
      const V2 centred{fx * tx - 0.5f, 0.5f - fy * ty};
      const V2 rotated{curve.y * centred[0] + curve.x * centred[1], -curve.x * centred[0] + curve.y * centred[1]};
      const V2 fuv{rotated[0] * curve.z + 0.5f, rotated[1] * curve.z + 0.5f};
      // Outside the old picture the moved sample counts as black; without this the clamped
      // coordinates would smear its edge inward.
      const float inside = fuv[0] >= 0 && fuv[1] >= 0 && fuv[0] <= 1 && fuv[1] <= 1 ? 1.0f : 0.0f;
      const V4 still4 = sample_uv(from, uv);
      const V4 moved4 = sample_uv(from, {clampf(fuv[0], 0, 1), clampf(fuv[1], 0, 1)});
      V3 h;
      for (int i = 0; i < 3; ++i) {
        const float still = still4[i] * texel4.z;
        const float moved = moved4[i] * texel4.z * inside;
        h[i] = still + (moved - still) * feedback_amount;
      }
      // Turns the channels by one place, by at most 16 % a step, so old ink slowly changes colour.
      const float travel = clampf(1.8f * fb.x * mem.y, 0, 0.16f);
      const V3 turned{h[2], h[0], h[1]};
      for (int i = 0; i < 3; ++i) h[i] = h[i] + (turned[i] - h[i]) * travel;
      if (memory_code != 2)
        for (float& v : h) v = v * curve.w;
      V3 v;
      // Mode 2 moves towards the new colour and keeps at least 82 % of it, mode 6 takes the
      // brighter value, and the rest use a screen blend, which keeps values in 0..1 within 0..1.
      if (mode == 2) {
        const float m = clampf(std::max(fresh[0], std::max(fresh[1], fresh[2])), 0, 1);
        for (int i = 0; i < 3; ++i) v[i] = std::max(h[i] + (fresh[i] - h[i]) * m, 0.82f * fresh[i]);
      } else if (mode == 6) {
        for (int i = 0; i < 3; ++i) v[i] = std::max(h[i], fresh[i]);
      } else {
        for (int i = 0; i < 3; ++i) v[i] = 1.0f - (1.0f - h[i]) * (1.0f - fresh[i]);
      }
      auto& out = into.px[size_t(y) * p.width + x];
      for (int i = 0; i < 3; ++i) out[i] = to_byte(clampf(v[i], 0, 1));
      out[3] = 255;
    }
  }
}

namespace {

// The double remainder keeps negative cells in the table: -1 reads column 3.
float bayer_rank(int x, int y) {
  static const float table[16] = {0, 8, 2, 10, 12, 4, 14, 6, 3, 11, 1, 9, 15, 7, 13, 5};
  return table[((y % 4 + 4) % 4) * 4 + ((x % 4 + 4) % 4)];
}

}  // namespace

std::vector<Rgba> display(const Twin& t, const blocks::DisplayParams& block, int parity, Size src_size,
                          const std::vector<Rgba>& src, Size output) {
  const F4 sizes = f4(block.sizes), source = f4(block.source), material4 = f4(block.material), look4 = f4(block.look),
           ink = f4(block.inkColor), paper = f4(block.paperColor);
  const float pw = sizes.x, ph = sizes.y, ow = sizes.z, oh = sizes.w;
  const int material = static_cast<int>(std::round(material4.w));
  const int ground = static_cast<int>(std::round(material4.z));
  const float scale = material4.x, fill = material4.y;
  // Cosine and sine of 15 degrees, the tilt of the dot grid in material 4.
  const float hc = 0.9659258127212524f, hs = 0.258819043636322f;
  auto max3 = [](const V3& c) { return std::max(c[0], std::max(c[1], c[2])); };
  // Scales a colour so that its largest channel is 1. The 0.001 keeps black at black instead of
  // dividing 0 by 0.
  auto hue_of = [&](const V3& c, float d) {
    const float m = std::max(d, 0.001f);
    return V3{q(c[0], m), q(c[1], m), q(c[2], m)};
  };
  std::vector<Rgba> out(size_t{output.width} * output.height);
  for (uint32_t y = 0; y < output.height; ++y) {
    for (uint32_t x = 0; x < output.width; ++x) {
      const float fx = x + 0.5f, fy = y + 0.5f;
      // Coverage comes from the nearest source texel, unfiltered. Where it is 0 the pixel is fully
      // transparent and nothing else is worked out.
      const float spx = clampf(std::floor(q(fx * source.x, ow)), 0, source.x - 1.0f);
      const float spy = clampf(std::floor(q(fy * source.y, oh)), 0, source.y - 1.0f);
      const float coverage = src[size_t(spy) * src_size.width + size_t(spx)][3];
      Rgba& o = out[size_t(y) * output.width + x];
      if (coverage <= 0) {
        o = {0, 0, 0, 0};
        continue;
      }
      const V2 proc{q(fx * pw, ow), q(fy * ph, oh)};
      const V2 rel{q(proc[0], pw), q(proc[1], ph)};
      const V2 uv{rel[0], 1.0f - rel[1]};
      const V2 frag{proc[0], ph - proc[1]};
      V2 read = uv, cell_coord{0, 0}, local{0, 0};
      // Glyph cells read the memory at their centre, so one cell shows one glyph. At scale 20 a
      // cell is 12.4 x 20.
      if (material == 2 || material == 3) {
        const V2 cell{std::max(4.0f, 0.62f * scale), std::max(7.0f, scale)};
        cell_coord = {lattice(q(uv[0] * pw, cell[0])), lattice(q(uv[1] * ph, cell[1]))};
        read = {clampf(q((std::floor(cell_coord[0]) + 0.5f) * cell[0], pw), 0, 1),
                clampf(q((std::floor(cell_coord[1]) + 0.5f) * cell[1], ph), 0, 1)};
      } else if (material == 4) {
        // Turns the point about the picture's centre to find its cell, then turns the cell's
        // centre back, since the memory itself is not tilted.
        const V2 centre{pw / 2.0f, ph / 2.0f};
        const V2 d{uv[0] * pw - centre[0], uv[1] * ph - centre[1]};
        const V2 pattern{hc * d[0] + hs * d[1] + centre[0], -hs * d[0] + hc * d[1] + centre[1]};
        const float cell = std::max(6.0f, scale);
        cell_coord = {lattice(q(pattern[0], cell)), lattice(q(pattern[1], cell))};
        local = {fractf(cell_coord[0]) - 0.5f, fractf(cell_coord[1]) - 0.5f};
        const V2 e{(std::floor(cell_coord[0]) + 0.5f) * cell - centre[0],
                   (std::floor(cell_coord[1]) + 0.5f) * cell - centre[1]};
        const V2 back{hc * e[0] - hs * e[1] + centre[0], hs * e[0] + hc * e[1] + centre[1]};
        read = {clampf(q(back[0], pw), 0, 1), clampf(q(back[1], ph), 0, 1)};
      }
      const V4 src_s = sample_uv(t.current, uv);
      const V4 mem4 = sample_uv(t.history[parity], read);
      const V3 memory{mem4[0] * look4.y, mem4[1] * look4.y, mem4[2] * look4.y};
      float energy = 0, glyph = 0;
      if (material == 2 || material == 3) {
        // Stopping at 0.999 keeps the index at 15 or less; an energy of 1 would give 16, past the
        // last column of the atlas.
        energy = clampf(max3(memory) * fill, 0, 0.999f);
        const float index = std::floor(16.0f * energy);
        // Staying off the cell's border keeps the filtered read from picking up the neighbouring
        // glyph.
        const float lx = clampf(fractf(cell_coord[0]), 0.025f, 0.975f);
        const float ly = clampf(fractf(cell_coord[1]), 0.025f, 0.975f);
        const float row = material == 2 ? 0.5f : 0.0f;
        const V2 atlas{(index + lx) / 16.0f, row + 0.5f * ly};
        glyph = smooth_unit(0.16f, 0.72f, sample_at(t.atlas, atlas[0], 1.0f - atlas[1])[0]);
      }
      const float density = max3(memory);
      const V3 hue = hue_of(memory, density);
      V3 effect = memory;
      auto times = [](V3 c, float k) { return V3{c[0] * k, c[1] * k, c[2] * k}; };
      if (material == 1) {
        const float cell = std::max(1.0f, 0.18f * scale);
        const float cx = std::floor(lattice(q(frag[0], cell))), cy = std::floor(lattice(q(frag[1], cell)));
        // The thresholds run from 0.03125 to 0.96875, so an energy of 0 paints no pixel and an
        // energy of 1 paints them all.
        const float threshold = (bayer_rank(int(cx), int(cy)) + 0.5f) / 16.0f;
        const float e = clampf(density * fill, 0, 1);
        effect = times(times(hue, e >= threshold ? 1.0f : 0.0f), mix_unit(0.56f, 1.0f, e));
      } else if (material == 2 || material == 3) {
        effect = times(times(hue, glyph), mix_unit(0.48f, 1.0f, root(energy)));
      } else if (material == 4) {
        const float e = clampf(density * fill, 0, 1);
        // The root makes the dot's area, not its radius, follow the energy, and 0.48 keeps it
        // inside its cell.
        const float radius = 0.48f * root(e);
        const float edge = std::min(0.16f, q(1.4f, std::max(6.0f, scale)));
        float dot = 0;
        // Without this test the minimum outer radius of 0.001 could still mark the centre of an
        // empty cell.
        if (e >= 0.001f) {
          const float r = root(fma(local[0], local[0], local[1] * local[1]));
          dot = 1.0f - smooth_unit(std::max(0.0f, radius - edge), std::max(0.001f, radius), r);
        }
        effect = times(times(hue, dot), mix_unit(0.58f, 1.0f, e));
      } else if (material >= 5) {
        const float spacing = std::max(2.0f, 0.48f * scale);
        const float distance = std::fabs(fractf(lattice(q(frag[1], spacing))) - 0.5f);
        // Full strength along the middle of each band, falling off to the 16 % that the blend
        // below leaves between the lines.
        const float line = 1.0f - smooth_unit(0.22f, 0.48f, distance);
        effect = times(times(hue, clampf(density * fill, 0, 1)), mix_unit(0.16f, 1.0f, line));
      }
      const float e_density = max3(effect);
      V3 colour = effect;
      // Ground 1 screens the effect over 14 % of the picture, 2 darkens a light paper with tinted
      // ink, 3 blends the two given colours; any other value leaves the effect on black.
      if (ground == 1) {
        for (int i = 0; i < 3; ++i) colour[i] = 1.0f - (1.0f - 0.14f * src_s[i]) * (1.0f - effect[i]);
      } else if (ground == 2) {
        colour = mix3({0.91f, 0.90f, 0.84f}, mix3({0.04f, 0.04f, 0.04f}, hue_of(effect, e_density), 0.68f),
                      clampf(0.95f * e_density, 0, 1));
      } else if (ground == 3) {
        colour = mix3({paper.x, paper.y, paper.z}, {ink.x, ink.y, ink.z}, clampf(1.08f * e_density, 0, 1));
      }
      const float a = clampf(coverage, 0, 1);
      // Colours are decoded to linear light before being multiplied by coverage, so the output is
      // premultiplied.
      o = {round_half(decode_unit(colour[0]) * a), round_half(decode_unit(colour[1]) * a),
           round_half(decode_unit(colour[2]) * a), round_half(a)};
    }
  }
  return out;
}

std::vector<Rgba> Twin::frame(const params::Params& params, Size source_size, const std::vector<Rgba>& source,
                              Size output, double time_s) {
  const double t = finite_time(time_s);
  const Size p = processing_size(source_size);
  // A new size clears every picture and resets the state, so the next step counts as a first one.
  if (!processing || processing->width != p.width || processing->height != p.height) {
    processing = p;
    const Size a{analysis_width, analysis_height(p)};
    current = fine = medium = broad = history[0] = history[1] = fine_back = medium_back = broad_back = bytes_of(p);
    luma_current = luma_anchor = luma_anchor_back = floats_of(a);
    state.reset();
  }
  state.enter(reset_fingerprint(params), t, false);
  prep(*this, source_size, source);
  const Plan plan = state.decide(t, true);
  bool step = plan.action == Action::step;
  if (plan.action == Action::redo) {
    copy_state(*this, false);
    step = state.restore_and_step(t);
  }
  if (step) {
    if (plan.save) {
      state.snapshot = state.values;
      copy_state(*this, true);
    }
    const bool first = state.first();
    if (first) state.values.origin = t;
    const double delta = state.delta(t);
    luma(*this);
    analyse(*this, pack_step(params, p, first, t - state.values.origin), first);
    // The same order as in the node: a first step needs its anchors before `memory`, and a later
    // one must compare with the old anchors before they are replaced.
    if (first) refresh(*this, true);
    memory(*this,
           pack_effect_params(params, p, delta, state.values.frame_count, state.values.fresh ? 0.0 : 1.0),
           state.values.parity);
    if (!first) refresh(*this, false);
    state.after_step(t);
  }
  return display(*this, pack_display_params(params, p, output, source_size, state.values.fresh ? 0.0 : 1.0),
                 state.values.parity, source_size, source, output);
}

// Takes the saved step back once: the exchange empties the snapshot, so calling it again returns
// false.
bool Twin::take_back() {
  std::optional<StepValues> snapshot = std::exchange(state.snapshot, std::nullopt);
  if (!snapshot || !processing) return false;
  copy_state(*this, false);
  state.values = *snapshot;
  return true;
}

}  // namespace qv::fx::kinetic_trace::model
