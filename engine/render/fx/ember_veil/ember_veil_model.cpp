/*
 * Computes on the CPU, in f32, the picture the ember veil shaders are expected to draw, for
 * comparison in tests. `draw` unpacks the parameter block and runs the stages in order: tone
 * analysis, light table, lights, reduced glow, two blur legs, then a composite taken per pixel.
 * Each stage returns a new picture that later ones read, and no state outlives the call. Results
 * are rounded to half floats where the GPU target is rgba16float, while the light table stays in
 * full f32. Sound moves are not modelled.
 */
#include "render/fx/ember_veil/ember_veil_model.h"

#include <algorithm>
#include <cmath>

#include "render/fx/ember_veil/params.h"
#include "render/graph/look/shader_math.h"
#include "render/node/twin_math.h"
#include "render/shared/wgsl/color_model.h"

namespace qv::fx::ember_veil::model {

namespace {

using namespace qv::test::twin;

// Texels in row order. `at` does not check its arguments, so callers clamp them or stay inside the
// table's margins.
struct Picture {
  Size size;
  std::vector<V4> px;
  const V4& at(int x, int y) const { return px[static_cast<size_t>(y) * size.width + static_cast<size_t>(x)]; }
};

float divide(float v, float d) { return look::exact_div(v, d); }

// The cell a pixel centre lies in; an infinite cell's NaN quotient is taken
// as cell 0, as the shader takes it.
int cell_of(float pc, float cell) {
  const float q = std::floor(divide(pc, cell));
  // The test comes before the cast because converting a NaN to int is undefined in C++.
  return std::isnan(q) ? 0 : static_cast<int>(q);
}

// The fused form rounds the product and sum once. It gives exactly `a` at t = 0, but at t = 1 may
// miss `b` by the rounding of b - a.
V4 lerp4(const V4& a, const V4& b, float t) {
  V4 r;
  for (size_t k = 0; k < 4; ++k) r[k] = std::fma(b[k] - a[k], t, a[k]);
  return r;
}

// Bilinear sampling with clamped edges, weights in full f32. Texel centres lie at half positions:
// at width 4, u = 0.5 gives 0.5 * 4 - 0.5 = 1.5, an even mix of texels 1 and 2. At u = 1 the
// position 3.5 clamps to 3 and both neighbours are texel 3.
V4 sample(const Picture& t, float u, float v) {
  const float w = static_cast<float>(t.size.width), h = static_cast<float>(t.size.height);
  const float px = clampf(std::fma(u, w, -0.5f), 0, w - 1), py = clampf(std::fma(v, h, -0.5f), 0, h - 1);
  const float lx = std::floor(px), ly = std::floor(py);
  const float hx = std::min(lx + 1, w - 1), hy = std::min(ly + 1, h - 1);
  const float qx = px - lx, qy = py - ly;
  const int x0 = static_cast<int>(lx), y0 = static_cast<int>(ly), x1 = static_cast<int>(hx), y1 = static_cast<int>(hy);
  return lerp4(lerp4(t.at(x0, y0), t.at(x1, y0), qx), lerp4(t.at(x0, y1), t.at(x1, y1), qx), qy);
}

// Negative linear light is taken as 0 before the display curve.
float encode(float v) {
  v = std::max(v, 0.0f);
  return encode_display(v);
}

float decode(float v) {
  v = std::max(v, 0.0f);
  return decode_display(v);
}

// The weights sum to 1, so a grey keeps its value. Callers pass display-encoded colour, not
// linear.
float luma(const V3& c) { return c[0] * 0.299f + c[1] * 0.587f + c[2] * 0.114f; }

// The large factor makes the result depend on the sine's last bits: a difference of 0.00001 in the
// sine moves the product by about 0.44. Both sides therefore need the same sine, which the
// platform's own does not promise.
float noise(float q) { return fractf(look::repro_sin(q) * 43758.5453f); }

// Four draws in [0, 1) for one cell. `cells` uses them for sideways jitter and wave rate, for
// vertical jitter and timing offset, for the birth test, and for brightness.
V4 hash4(float x, float y) {
  return {noise(std::fma(y, 311.7f, x * 127.1f)), noise(std::fma(y, 183.3f, x * 269.5f)),
          noise(std::fma(y, 371.9f, x * 419.2f)), noise(std::fma(y, 241.1f, x * 93.7f))};
}

float hash1(float x, float y) { return noise(std::fma(y, 113.1f, x * 157.3f)); }

// Equality counts as reached, and a NaN gives 0.
float stepf(float edge, float x) { return x >= edge ? 1.0f : 0.0f; }

// The parameter block as f32 vectors. `draw` fills it by position, so the order here must match
// the list there. As used below, `frame` is width, height, loop phase and pixel scale, and
// `lights0` is cell size, dash spread, stretch and birth density.
struct Block {
  V4 frame, lights0, lights1, zones, motion, scene, finish, glow, core, hdr;
};

// Lane 0 holds encoded luma, lane 1 edge strength and lane 2 the source alpha. `source` must hold
// width times height pixels; taps beyond the border repeat the nearest one.
Picture analysis(const std::vector<Rgba>& source, Size size) {
  Picture a{size, std::vector<V4>(source.size())};
  const int w = static_cast<int>(size.width), h = static_cast<int>(size.height);
  auto tap = [&](int x, int y) {
    const Rgba& c = source[static_cast<size_t>(std::clamp(y, 0, h - 1)) * size.width +
                           static_cast<size_t>(std::clamp(x, 0, w - 1))];
    return luma({encode(c[0]), encode(c[1]), encode(c[2])});
  };
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // The row called top is y + 1. Only the sign of gy depends on that, and squaring removes it.
      const float tl = tap(x - 1, y + 1), t = tap(x, y + 1), tr = tap(x + 1, y + 1);
      const float l = tap(x - 1, y), c = tap(x, y), r = tap(x + 1, y);
      const float bl = tap(x - 1, y - 1), b = tap(x, y - 1), br = tap(x + 1, y - 1);
      const float gx = (tr + 2 * r + br) - (tl + 2 * l + bl);
      const float gy = (tl + 2 * t + tr) - (bl + 2 * b + br);
      // A straight vertical edge with a luma step of 0.1 gives gx = 0.4 and strength 0.88; steps
      // above about 0.114 saturate.
      const float edge = clampf(std::sqrt(gx * gx + gy * gy) * 2.2f, 0, 1);
      a.px[static_cast<size_t>(y) * size.width + static_cast<size_t>(x)] =
          half4({c, edge, source[static_cast<size_t>(y) * size.width + static_cast<size_t>(x)][3], 1});
    }
  return a;
}

// The strongest zone wins rather than the sum, so overlapping zones do not add up past their
// weights. `s` is half the width of each soft border. With s = 0.1 and l = 0.5, the mids count in
// full and the highs at about 0.16, each times its weight.
float zones(const V4& z, float s, float l, float edge) {
  const float shadows = z[0] * (1 - smoothstepf(0.30f - s, 0.30f + s, l));
  const float mids = z[1] * smoothstepf(0.22f - s, 0.22f + s, l) * (1 - smoothstepf(0.62f - s, 0.62f + s, l));
  const float highs = z[2] * smoothstepf(0.55f - s, 0.55f + s, l);
  const float edges = z[3] * clampf(edge * 1.6f, 0, 1);
  return std::max(std::max(std::max(0.0f, shadows), std::max(mids, highs)), edges);
}

// The light table; `fragile` is raised when a light's birth hangs on a hair.
Picture cells(const Picture& an, const Block& p, bool& fragile) {
  const Size size = table_size(Size{static_cast<uint32_t>(p.frame[0]), static_cast<uint32_t>(p.frame[1])}, p.lights0[0]);
  Picture t{size, std::vector<V4>(static_cast<size_t>(size.width) * size.height)};
  const float cell = std::max(p.lights0[0], 1.0f);
  for (uint32_t j = 0; j < size.height; ++j)
    for (uint32_t i = 0; i < size.width; ++i) {
      // Column i holds cell i - 4 and row j holds cell j - 2. `lights` relies on this margin to
      // look around a pixel without checking bounds.
      const float cx = static_cast<float>(i) - 4, cy = static_cast<float>(j) - 2;
      const V4 h = hash4(cx, cy);
      // The remainder keeps the sign of cy: row 1 shifts right by half a cell, row -1 left by half
      // a cell, and even rows stay.
      const float row = std::fmod(cy, 2.0f) * 0.5f;
      const float lx = (cx + (0.5f + row) + (h[0] - 0.5f) * 0.75f) * cell;
      const float ly = (cy + 0.5f + (h[1] - 0.5f) * 0.28f) * cell;
      const float u = divide(lx, p.frame[0]), v = divide(ly, p.frame[1]);
      V4& out = t.px[static_cast<size_t>(j) * size.width + i];
      // A light placed outside the picture leaves its entry zero, and `lights` skips zero
      // brightness. The skips below work the same way.
      if (u < 0 || v < 0 || u > 1 || v > 1) continue;
      const V4 a = sample(an, u, v);
      // The alpha cut is a hard threshold on a sampled value, so a light within 0.001 of it could
      // be born on one GPU and not on another.
      if (std::fabs(a[2] - 10.0f / 255.0f) < 1e-3f) fragile = true;
      if (a[2] < 10.0f / 255.0f) continue;
      const float m = zones(p.zones, p.lights1[0], a[0], a[1]);
      // A saturated zone (m of 0 or 1) is exact on every GPU; between, the
      // platform pow and smoothstep may move the gate by a hair.
      if (p.lights0[3] * m > 0 && m < 1 && std::fabs(p.lights0[3] * m - h[2]) < 3e-3f) fragile = true;
      // The birth draw h[2] is spread over [0, 1), so the product acts as a probability: density
      // 0.6 in a zone of 0.5 lights about 30 percent of cells.
      const float gate = stepf(h[2], p.lights0[3] * m);
      if (gate < 0.5f) continue;
      // With the switch off the phase is held at 0, which freezes sway, wave and flicker.
      const float phase = p.finish[1] > 0.5f ? p.frame[2] : 0;
      const float sway = std::sin(cy * 1.7f + a[0] * 6 + 6.28318530718f * phase * p.hdr[2]);
      const float loop = std::max(p.hdr[1], 0.0001f);
      // A whole number of cycles, at least one, makes the wave at phase 1 meet phase 0. Ties round
      // to even: rate 0.5, h[0] 0.5 and loop 5 give 2.5, hence 2.
      const float cycles = std::max(1.0f, std::nearbyint(p.motion[1] * (0.5f + h[0]) * loop));
      const float wave = 0.55f + 0.45f * std::sin(6.2832f * (phase * cycles + h[1]));
      const float f = mixf(1, wave, p.motion[0]);
      const float ticks = std::max(1.0f, std::nearbyint(p.motion[1] * 1.7f * loop));
      const float tt = phase * ticks + h[1] * 7;
      const float k = std::floor(tt);
      // Wraps the tick into [0, ticks), so the last tick fades into the first and the loop closes.
      // With 7 ticks, k = 13 gives k1 = 6 and k2 = 0. The offset h[1] * 7 is what carries k past
      // the count.
      const float k1 = k - std::floor(k / ticks) * ticks;
      const float k2 = (k + 1) - std::floor((k + 1) / ticks) * ticks;
      // A light is on during a tick when its hash reaches motion[2], so a higher value means more
      // dark ticks.
      const float g1 = stepf(p.motion[2], hash1(std::fma(k1, 0.173f, cx), std::fma(k1, 0.173f, cy)));
      const float g2 = stepf(p.motion[2], hash1(std::fma(k2, 0.173f, cx), std::fma(k2, 0.173f, cy)));
      // Holds the current tick's state for the first 35 percent of the tick, crosses over, and
      // holds the next one's for the last 35 percent.
      const float flicker = f * mixf(g1, g2, smoothstepf(0.35f, 0.65f, fractf(tt)));
      const float b = gate * (0.45f + 0.55f * h[3]) * (0.4f + 0.6f * m) * flicker;
      // 0.004 is the brightness below which `lights` drops an entry, so the same caution applies
      // there.
      if (std::fabs(b - 0.004f) < 1e-4f) fragile = true;
      const float pick = hash1(cx + 13.7f, cy + 13.7f);
      // Two signs carry the tint choice: a negative y for the top third of picks, a negative
      // brightness for the middle third, neither for the rest. The sign of y is free because a
      // light kept by the tests above has a positive ly: even in row 0 the jitter leaves it at
      // least 0.36 of a cell down.
      out = {lx, pick >= 0.67f ? -ly : ly, pick >= 0.34f && pick < 0.67f ? -b : b, sway};
    }
  return t;
}

// Adds up, for each pixel, the lights of the 9 x 5 cells around it, then clamps the sum to 1.
Picture lights(const Picture& table, const Block& p) {
  const Size size{static_cast<uint32_t>(p.frame[0]), static_cast<uint32_t>(p.frame[1])};
  Picture out{size, std::vector<V4>(static_cast<size_t>(size.width) * size.height)};
  const float cell = std::max(p.lights0[0], 1.0f), sp = std::max(p.lights0[1], 1.5f), sp2 = sp * sp;
  const float aspect = std::max(p.lights0[2], 0.01f), sway = p.lights1[3] * cell;
  const V3 glow{p.glow[0], p.glow[1], p.glow[2]}, core{p.core[0], p.core[1], p.core[2]};
  for (uint32_t y = 0; y < size.height; ++y)
    for (uint32_t x = 0; x < size.width; ++x) {
      const float pcx = static_cast<float>(x) + 0.5f, pcy = static_cast<float>(y) + 0.5f;
      const int bx = cell_of(pcx, cell), by = cell_of(pcy, cell);
      V3 acc{};
      for (int k = 0; k < 45; ++k) {
        // With the table's margin, columns bx to bx + 8 are cells bx - 4 to bx + 4, and the five
        // rows likewise reach two cells up and down.
        const V4& l = table.at(bx + k % 9, by + k / 9);
        const float b = std::fabs(l[2]);
        if (b < 0.004f) continue;
        float dx = std::fma(-sway, l[3], pcx - l[0]);
        const float dy = pcy - std::fabs(l[1]);
        // Dividing the distance stretches the dash sideways: a stretch of 3 makes it three times
        // as wide.
        dx = dx / aspect;
        const float r2 = (dx * dx + dy * dy) / sp2;
        // At this distance the halo has fallen to e^-52.8 of its peak, far below what a half float
        // can hold, so the cut does not show.
        if (r2 > 22) continue;
        const float halo = std::exp(-r2 * 2.4f) * 1.7f;
        // The hot core sits 0.3 of the spread right of the light's centre, measured before the
        // stretch.
        const float cdx = dx - sp * 0.30f;
        const float hot = std::exp(-(cdx * cdx + dy * dy) / sp2 * 14);
        V3 tint{1, 1, 1};
        if (l[2] < 0) {
          tint = test::twin::mix3(core, {1, 0.62f, 0.25f}, 0.7f);
        } else if (l[1] < 0) {
          const V3 m = test::twin::mix3(core, glow, 0.55f);
          tint = {clampf(m[0] + 0.2f, 0, 1), clampf(m[1] + 0.2f, 0, 1), clampf(m[2] + 0.2f, 0, 1)};
        }
        const V3 coreCol = test::twin::mix3(core, tint, p.lights1[2]);
        for (size_t c = 0; c < 3; ++c) acc[c] += b * (halo * glow[c] + hot * coreCol[c] * p.lights1[1] * 1.6f);
      }
      out.px[static_cast<size_t>(y) * size.width + x] =
          half4({clampf(acc[0], 0, 1), clampf(acc[1], 0, 1), clampf(acc[2], 0, 1), 1});
    }
  return out;
}

// One bilinear tap per glow texel, not an average of the whole area. From 8 texels to 2, the first
// tap lands at 1.5 and mixes texels 1 and 2 of the four it covers.
Picture down(const Picture& lit) {
  const Size size = bloom_size(lit.size);
  Picture out{size, std::vector<V4>(static_cast<size_t>(size.width) * size.height)};
  for (uint32_t y = 0; y < size.height; ++y)
    for (uint32_t x = 0; x < size.width; ++x)
      out.px[static_cast<size_t>(y) * size.width + x] =
          half4(sample(lit, divide(static_cast<float>(x) + 0.5f, static_cast<float>(size.width)),
                       divide(static_cast<float>(y) + 0.5f, static_cast<float>(size.height))));
  return out;
}

Picture blur(const Picture& src, const Block& p, float ax, float ay) {
  Picture out{src.size, std::vector<V4>(src.px.size())};
  const float w = static_cast<float>(src.size.width), h = static_cast<float>(src.size.height);
  const float radius = std::max(0.5f, p.scene[3]);
  const float dx = divide(ax * radius, w), dy = divide(ay * radius, h);
  for (uint32_t y = 0; y < src.size.height; ++y)
    for (uint32_t x = 0; x < src.size.width; ++x) {
      const float u = divide(static_cast<float>(x) + 0.5f, w), v = divide(static_cast<float>(y) + 0.5f, h);
      const V4 c = sample(src, u, v);
      V3 rgb{0.227f * c[0], 0.227f * c[1], 0.227f * c[2]};
      for (int i = 0; i < 2; ++i) {
        const float wt = i == 0 ? 0.316f : 0.070f, o = i == 0 ? 1.385f : 3.230f;
        const V4 a = sample(src, u + o * dx, v + o * dy), b = sample(src, u - o * dx, v - o * dy);
        for (size_t k = 0; k < 3; ++k) rgb[k] += wt * (a[k] + b[k]);
      }
      out.px[static_cast<size_t>(y) * src.size.width + x] = half4({rgb[0], rgb[1], rgb[2], 1});
    }
  return out;
}

float max3(const V4& c) { return std::max(c[0], std::max(c[1], c[2])); }

// The composite at one sample point: `u`, `v` address the pictures, while `sx`, `sy` are the same
// point in output pixels and serve only the grain.
V4 look_sample(const Picture& src, const Picture& lit, const Picture& bloom, const Block& p, float u, float v,
               float sx, float sy) {
  const float scale = p.frame[3];
  const float inv = divide(1, scale);
  float pcx = sx * inv, pcy = sy * inv;
  // Snaps the grain to document pixels so it grows with the scale. At scale 2, positions 2.5 and
  // 3.5 become 1.25 and 1.75 and both snap to 1.5, so a 2 x 2 block shares one grain value.
  if (scale != 1) {
    pcx = std::floor(pcx) + 0.5f;
    pcy = std::floor(pcy) + 0.5f;
  }
  const V4 s = sample(src, u, v);
  const V3 source{encode(s[0]), encode(s[1]), encode(s[2])};
  const V4 l = sample(lit, u, v), b = sample(bloom, u, v);
  const float strength = p.scene[2];
  const float y = luma(source);
  // With the switch on the plate vanishes and only light and glow remain, over transparency.
  const float plate_alpha = p.finish[2] > 0.5f ? 0 : p.finish[3] * s[3];
  V3 paper, col;
  for (size_t k = 0; k < 3; ++k) {
    paper[k] = mixf(source[k], y, p.scene[1]) * p.scene[0] * plate_alpha;
    col[k] = paper[k] + l[k] + b[k] * strength;
  }
  // Light adds coverage of its own, so it stays visible where the plate is transparent: a light of
  // 0.5 alone gives an alpha of 0.425.
  const float alpha = std::min(1.0f, plate_alpha + max3(l) * 0.85f + max3(b) * strength * 0.65f);
  const float qx = (u - 0.5f) * (p.frame[0] / std::max(p.frame[1], 1.0f)), qy = v - 0.5f;
  // The vignette darkens by at most 35 percent, from 1 down to 0.65.
  const float vig = mixf(1, 1 - smoothstepf(0.4f, 1.5f, std::sqrt(qx * qx + qy * qy)), 0.35f);
  for (size_t k = 0; k < 3; ++k) {
    col[k] = col[k] * vig;
    paper[k] = paper[k] * vig;
  }
  const float grain = p.finish[0];
  if (grain > 0) {
    const float churn = fractf(p.frame[2] * p.hdr[3]) * 371;
    const float gx = std::fma(pcx, 0.7f, churn), gy = std::fma(pcy, 0.7f, churn);
    const float n = noise(std::fma(gy, 311.7f, gx * 127.1f));
    const float g = (n - 0.5f) * grain * 0.22f;
    for (size_t k = 0; k < 3; ++k) {
      // Plate and lit colour get the same offset, at most 0.11 times the grain amount either way,
      // so the light's share below is not counted as grain.
      col[k] = col[k] + g;
      paper[k] = paper[k] + g;
    }
  }
  // Must come before the division by alpha.
  if (alpha <= 0.0001f) return {0, 0, 0, 0};
  V4 out;
  for (size_t k = 0; k < 3; ++k) {
    const float lit_k = decode(clampf(col[k], 0, 1)), plate = decode(clampf(paper[k], 0, 1));
    // The gain scales only what the light adds to the plate. Plate 0.2, lit 0.5 and gain 2 give
    // 0.2 + 0.3 * 2 = 0.8 before the division, which turns premultiplied colour into straight
    // colour. The result may exceed 1.
    out[k] = (plate + (lit_k - plate) * std::max(p.hdr[0], 0.0f)) / alpha;
  }
  out[3] = clampf(alpha, 0, 1);
  return out;
}

}  // namespace

// Lights are born from `source`, while the composite shows `plate` when one is given. Both must
// hold `size` pixels, since they are indexed with the same width.
std::vector<test::twin::Pixel> draw(const std::vector<Rgba>& source, Size size, const blocks::EmberParams& params,
                                    const std::vector<Rgba>* plate) {
  using test::twin::f4;
  const Block p{f4(params.frame),  f4(params.lights0),   f4(params.lights1),   f4(params.zones), f4(params.motion),
                f4(params.scene),  f4(params.finish),    f4(params.glowColor), f4(params.coreColor),
                f4(params.hdr)};
  const std::vector<Rgba>& backdrop = plate ? *plate : source;
  const Picture src{size, std::vector<V4>(backdrop.begin(), backdrop.end())};
  const Picture an = analysis(source, size);
  bool fragile = false;
  const Picture table = cells(an, p, fragile);
  const Picture lit = lights(table, p);
  // Across first, then down, in the order the node draws its two legs.
  const Picture bloom = blur(blur(down(lit), p, 1, 0), p, 0, 1);

  std::vector<test::twin::Pixel> out(static_cast<size_t>(size.width) * size.height);
  const float w = p.frame[0], h = p.frame[1], scale = p.frame[3];
  // Below scale 1 a pixel takes an n x n grid of samples: scale 0.4 gives ceil(2.5) = 3, so nine
  // samples, with n capped at 4.
  const int n = scale >= 1 ? 1 : static_cast<int>(clampf(std::ceil(1 / scale), 1, 4));
  for (uint32_t y = 0; y < size.height; ++y)
    for (uint32_t x = 0; x < size.width; ++x) {
      const float sx = static_cast<float>(x) + 0.5f, sy = static_cast<float>(y) + 0.5f;
      const float u = divide(sx, w), v = divide(sy, h);
      V4 sum{};
      for (int k = 0; k < n * n; ++k) {
        // Spreads the samples evenly about the pixel centre: n = 2 gives -0.25 and 0.25, n = 1
        // gives 0.
        const float ox = (static_cast<float>(k % n) + 0.5f) / static_cast<float>(n) - 0.5f;
        const float oy = (static_cast<float>(k / n) + 0.5f) / static_cast<float>(n) - 0.5f;
        const V4 s = look_sample(src, lit, bloom, p, u + divide(ox, w), v + divide(oy, h), sx + ox, sy + oy);
        for (size_t c = 0; c < 4; ++c) sum[c] += s[c];
      }
      const float nn = static_cast<float>(n * n);
      // The flag covers the whole frame: one doubtful light marks every pixel, not only those near
      // it.
      out[static_cast<size_t>(y) * size.width + x] = {half4({sum[0] / nn, sum[1] / nn, sum[2] / nn, sum[3] / nn}),
                                                      fragile};
    }
  return out;
}

}  // namespace qv::fx::ember_veil::model
