#include "render/fx/halftone/halftone_model.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "render/graph/look/shader_math.h"
#include "render/node/twin_math.h"
#include "render/shared/motion/motion_model.h"
#include "render/shared/motion/wgsl_twin.h"
#include "render/shared/wgsl/grid_model.h"

namespace qv::fx::halftone::model {

namespace {

using look::f32;
using motion::model::platform_cos, motion::model::platform_sin;
using V2 = std::array<float, 2>;
using V3 = std::array<float, 3>;

constexpr float hair = 2e-3f;

using qv::test::twin::clampf, qv::test::twin::smoothstepf;
using qv::test::twin::luminance;
float fract(float v) { return v - std::floor(v); }
// Within a hair of a rounding edge; an exact half rounds to even on both sides.
bool near_half(float v) { return fract(v) != 0.5f && std::fabs(fract(v) - 0.5f) < hair; }

struct P {
  std::array<float, 4> fg, bg, gain;
  V2 resolution, offset, scatter, wind, wobble;
  float spacing, angle, dotScale, sizeVariation, sizeMode, invert, brightness, contrast, gamma, colorMode, dotLight,
      edgeGlow, emissiveGain, inkGlow, time, needsEdge;
};

std::array<float, 4> v4(const blocks::V4& v) { return {f32(v.x), f32(v.y), f32(v.z), f32(v.w)}; }
V2 v2(const blocks::V2& v) { return {f32(v.x), f32(v.y)}; }

P narrow(const blocks::HalftoneParams& h) {
  return {v4(h.fg),         v4(h.bg),          v4(h.gain),        v2(h.resolution),  v2(h.offset),
          v2(h.scatter),    v2(h.wind),        v2(h.wobble),      f32(h.spacing),    f32(h.angle),
          f32(h.dotScale),  f32(h.sizeVariation), f32(h.sizeMode), f32(h.invert),    f32(h.brightness),
          f32(h.contrast),  f32(h.gamma),      f32(h.colorMode),  f32(h.dotLight),   f32(h.edgeGlow),
          f32(h.emissiveGain), f32(h.inkGlow), f32(h.time),       f32(h.needsEdge)};
}

struct Dot {
  bool live = false;
  bool fragile = false;  // a decision of this cell sat next to its edge
  V2 anchor{};            // the cell's undisplaced centre
  V2 centre{};
  float radius = 0, reach = 0;
  V3 ink{};
  float alpha = 0;
};

class Twin {
 public:
  Twin(const Picture& src, const Blocks& b, bool canvas)
      : src_(src), p_(narrow(b.params)), field_(b.field), moves_(b.moves), canvas_(canvas) {
    const float f4z = f32(b.field.f4.z), f4w = f32(b.field.f4.w);
    progress_ = f4z;
    loop_s_ = f4w;
    field_scatter_ = f32(b.field.f2.y);
    palette_on_ = f32(b.field.f3.w) > 0.5f;
    cs_ = std::cos(p_.angle);
    sn_ = std::sin(p_.angle);
  }

  bool supported() const {
    if (moves_.shift()) return false;
    return flags_.supported;
  }

  // One output pixel's colour at fragment position `frag` (pixel centre).
  Rgba pixel(V2 frag, bool footprint, bool& fragile) {
    const float sigma = p_.gain[3];
    int n = 1;
    if (footprint && sigma < 1.0f) n = static_cast<int>(std::min(4.0f, std::ceil(1.0f / sigma)));
    Rgba sum{0, 0, 0, 0};
    for (int i = 0; i < n * n; ++i) {
      const float fn = static_cast<float>(n);
      const V2 o{(static_cast<float>(i % n) + 0.5f) / fn - 0.5f, (static_cast<float>(i / n) + 0.5f) / fn - 0.5f};
      const Rgba m = mark_at({frag[0] + o[0], frag[1] + o[1]}, fragile);
      for (int c = 0; c < 4; ++c) sum[c] = sum[c] + m[c];
    }
    for (float& c : sum) c = c / static_cast<float>(n * n);
    return sum;
  }

 private:
  V2 centre() const { return {p_.resolution[0] * 0.5f, p_.resolution[1] * 0.5f}; }
  V2 unrotate(V2 x) const {
    const V2 c = centre();
    const float dx = x[0] - c[0], dy = x[1] - c[1];
    return {dx * cs_ + dy * sn_ + c[0], -dx * sn_ + dy * cs_ + c[1]};
  }
  V2 rotate(V2 x) const {
    const V2 c = centre();
    const float dx = x[0] - c[0], dy = x[1] - c[1];
    return {dx * cs_ - dy * sn_ + c[0], dx * sn_ + dy * cs_ + c[1]};
  }
  static V2 snap(V2 p, float s) {
    V2 out;
    for (int a = 0; a < 2; ++a) {
      float m = std::floor(p[a] / s);
      if (p[a] < m * s) m = m - 1.0f;
      if (p[a] >= (m + 1.0f) * s) m = m + 1.0f;
      out[a] = (m + 0.5f) * s;
    }
    return out;
  }
  float tone(float l) const {
    return qv::test::twin::grid_tone_curve(l, p_.brightness, p_.contrast, p_.gamma);
  }
  Rgba texel(int x, int y) const { return qv::test::twin::texel_at(src_.px, src_.size, x, y); }
  bool same_size() const {
    return static_cast<float>(src_.size.width) == p_.resolution[0] &&
           static_cast<float>(src_.size.height) == p_.resolution[1];
  }
  Rgba at_pixel(V2 x) {
    if (canvas_ && !same_size()) x = {x[0] / p_.gain[3], x[1] / p_.gain[3]};
    if (near_half(x[0]) || near_half(x[1])) flags_.fragile = true;
    return texel(static_cast<int>(std::nearbyint(x[0])), static_cast<int>(std::nearbyint(x[1])));
  }
  float coverage(V2 x) {
    if (!canvas_ || same_size()) return at_pixel(x)[3];
    const float px = x[0] / p_.gain[3] - 0.5f, py = x[1] / p_.gain[3] - 0.5f;
    const int ax = static_cast<int>(std::floor(px)), ay = static_cast<int>(std::floor(py));
    const float fx = px - std::floor(px), fy = py - std::floor(py);
    const float t00 = texel(ax, ay)[3], t10 = texel(ax + 1, ay)[3], t01 = texel(ax, ay + 1)[3],
                t11 = texel(ax + 1, ay + 1)[3];
    const float top = t00 * (1 - fx) + t10 * fx, bottom = t01 * (1 - fx) + t11 * fx;
    return top * (1 - fy) + bottom * fy;
  }
  float tone_at(V2 x) {
    const Rgba s = at_pixel(x);
    return tone(luminance({s[0], s[1], s[2]}));
  }
  float halo_spread() const { return std::max(p_.inkGlow, 0.0f) * p_.spacing * 0.5f; }

  V2 limits() const {
    const float s = p_.spacing;
    const V2 push{platform_cos(p_.wind[0]) * p_.wind[1], platform_sin(p_.wind[0]) * p_.wind[1]};
    const float halo_band = std::ceil(halo_spread() / s);
    float reach_band = 0;
    if (field_.active() && field_scatter_ > 0.001f) reach_band = std::ceil(field_scatter_ * 4.0f);
    V2 out;
    for (int a = 0; a < 2; ++a) {
      const float base = std::ceil((p_.scatter[a] + std::fabs(push[a]) + p_.wobble[0]) / s + 1.0f);
      out[a] = clampf(std::trunc(base + halo_band + reach_band), 1, 30);
    }
    return out;
  }

  float size_base(float t) const {
    const float mode = std::nearbyint(p_.sizeMode);
    float base = p_.invert > 0.5f ? t : 1.0f - t;
    if (mode == 1) base = 1.0f - t;
    if (mode == 2) base = t;
    if (mode == 3) base = std::fabs(t - 0.5f) * 2.0f;
    const float k = clampf(p_.sizeVariation, 0, 1);
    return 1.0f * (1 - k) + base * k;
  }

  V3 ink_for(V3 s, float t, float edge) const {
    if (p_.colorMode > 1.5f) return s;
    if (p_.colorMode > 0.5f) {
      V3 out;
      for (int c = 0; c < 3; ++c) out[c] = s[c] * (1 - f32(0.32)) + p_.fg[c] * f32(0.32);
      return out;
    }
    const float k = clampf((1.0f - p_.dotLight + p_.dotLight * t) + edge * p_.edgeGlow, 0, 1);
    return {p_.fg[0] * k, p_.fg[1] * k, p_.fg[2] * k};
  }

  float noise(V2 q, float seed) const { return motion::twin::mark_noise_reproducible(q[0], q[1], seed); }

  // The candidate with its own fragility, which taints only the pixels the
  // dot can reach.
  Dot candidate(V2 cell, V2 limit) {
    const bool before = flags_.fragile;
    flags_.fragile = false;
    Dot dot = candidate_of(cell, limit);
    dot.fragile = flags_.fragile;
    flags_.fragile = before;
    return dot;
  }

  Dot candidate_of(V2 cell, V2 limit) {
    Dot dot;
    const float s = p_.spacing, sigma = p_.gain[3];
    const V2 r = p_.resolution;
    const V2 o{-r[0] + p_.offset[0], -r[1] + p_.offset[1]};
    const V2 g{o[0] + cell[0] * s, o[1] + cell[1] * s};
    dot.anchor = g;
    const V2 a = rotate(g);
    if (a[0] < -s || a[1] < -s || a[0] > r[0] + s || a[1] > r[1] + s) return dot;
    const Rgba source = at_pixel(a);
    flags_.near(clampf(source[3], 0, 1), f32(0.16));
    if (clampf(source[3], 0, 1) <= f32(0.16)) return dot;

    const bool displaced = p_.scatter[0] > f32(0.001) || p_.scatter[1] > f32(0.001) || p_.wind[1] > f32(0.001) ||
                           p_.wobble[0] > f32(0.001);
    const float seeds[8] = {61.0f, f32(98.76), f32(74.56), f32(12.34), f32(15.43), f32(88.21), f32(33.11), f32(57.65)};
    float nz[8] = {};
    const int first = p_.gain[0] > 0 ? 0 : 1;
    int last = 1;
    if (displaced) last = p_.wobble[0] > f32(0.001) ? 8 : 4;
    const V2 q{look::exact_div(g[0], sigma), look::exact_div(g[1], sigma)};
    for (int k = first; k < last; ++k) nz[k] = noise(q, seeds[k]);

    V2 e = g;
    if (displaced) {
      const V2 push{platform_cos(p_.wind[0]) * p_.wind[1], platform_sin(p_.wind[0]) * p_.wind[1]};
      const float w = nz[3] * f32(0.6) + f32(0.4);
      V2 d{(nz[1] * 2.0f - 1.0f) * p_.scatter[0] + push[0] * w, (nz[2] * 2.0f - 1.0f) * p_.scatter[1] + push[1] * w};
      if (p_.wobble[0] > f32(0.001)) {
        const float base = p_.wobble[1] * loop_s_ * f32(0.15915494309);
        const float turn = f32(6.28318530718) * progress_;
        const float fx = nz[4] * 2.0f + 1.0f, fy = nz[5] * 2.0f + 1.0f;
        const float px = nz[6] * f32(6.28), py = nz[7] * f32(6.28);
        if (near_half(fx * base) || near_half(fy * base)) flags_.fragile = true;
        d[0] = d[0] + platform_sin(turn * std::max(1.0f, std::nearbyint(fx * base)) + px) * p_.wobble[0];
        d[1] = d[1] + platform_cos(turn * std::max(1.0f, std::nearbyint(fy * base)) + py) * p_.wobble[0];
      }
      for (int ax = 0; ax < 2; ++ax) {
        const float bound = (limit[ax] - 1.0f) * s;
        e[ax] = g[ax] + clampf(d[ax], -bound, bound);
      }
    }

    const float t = tone(luminance({source[0], source[1], source[2]}));
    float edge = 0;
    if (p_.edgeGlow > f32(0.001) || p_.needsEdge > 0.5f) {
      const float gx = tone_at({a[0] + s, a[1]}) - tone_at({a[0] - s, a[1]});
      const float gy = tone_at({a[0], a[1] + s}) - tone_at({a[0], a[1] - s});
      edge = clampf(std::sqrt(gx * gx + gy * gy) * f32(1.6), 0, 1);
    }
    // Field.
    float size = size_base(t), scale = 1, falpha = 1, shade = -1;
    std::array<float, 2> drift{0, 0};
    if (field_.active()) {
      const float nx = clampf(a[0] / std::max(1.0f, r[0] - 1.0f), 0, 1);
      const float ny = clampf(a[1] / std::max(1.0f, r[1] - 1.0f), 0, 1);
      const float fv = field_.pump(size);
      const float f = field_.at(flags_, nx, ny, field_.phase(), fv);
      size = field_.blend_unit(fv, f);
      const auto gap = field_.gap_factors(flags_, f);
      const auto reveal = field_.reveal_factors(flags_, nx, ny, fv);
      falpha = gap[0] * reveal[0];
      scale = gap[1];
      drift = field_.scatter_offset(flags_, nx, ny, s, s);
      if (palette_on_) shade = field_.replace() ? f : fv;
    }
    const float nx = clampf(a[0] / std::max(r[0] - 1.0f, 1.0f), 0, 1);
    const float ny = clampf(a[1] / std::max(r[1] - 1.0f, 1.0f), 0, 1);
    float move_edge = 0;
    if (p_.needsEdge > 0.5f) {
      const float tap = canvas_ ? p_.gain[3] : 1.0f;
      auto ml = [&](V2 x) {
        const Rgba c = at_pixel(x);
        return motion::model::moves_luma({c[0], c[1], c[2]});
      };
      const float l = ml({a[0] - tap, a[1]}), rr = ml({a[0] + tap, a[1]}), tt = ml({a[0], a[1] - tap}),
                  bb = ml({a[0], a[1] + tap});
      move_edge = clampf(std::sqrt((l - rr) * (l - rr) + (tt - bb) * (tt - bb)) * f32(2.6), 0, 1);
    }
    const motion::model::Features features = motion::model::moves_features({source[0], source[1], source[2]}, move_edge);
    e = {e[0] + drift[0], e[1] + drift[1]};

    const bool active = moves_.active();
    const float h = halo_spread();
    const float reach = s * 0.5f * p_.dotScale * (1.0f + p_.edgeGlow * f32(0.6)) * (active ? f32(3.2) : 1.0f) *
                            (1.0f + f32(0.08) * p_.gain[0]) +
                        sigma + h;
    size = size + edge * p_.edgeGlow * f32(0.6);
    if (active) size = moves_.size_factor(flags_, features, size, nx, ny);
    float breath = 1;
    if (p_.gain[0] > 0) {
      const float phase = nz[0] * f32(0.85) + (1.0f - t) * f32(0.6);
      breath = 1.0f + f32(0.08) * p_.gain[0] * std::sin(f32(6.28318530718) * (p_.gain[1] * p_.gain[2] + phase));
    }
    const float radius = s * 0.5f * p_.dotScale * size * scale * breath;
    flags_.near(radius, 0.25f * sigma);
    if (radius < 0.25f * sigma) return dot;
    V3 ink = ink_for({source[0], source[1], source[2]}, t, edge);
    if (shade >= 0) ink = field_.palette_color(shade);
    const float gain = std::max(p_.emissiveGain, 0.0f);
    dot.live = true;
    dot.centre = e;
    dot.radius = radius;
    dot.reach = reach;
    dot.ink = {ink[0] * gain, ink[1] * gain, ink[2] * gain};
    dot.alpha = falpha;
    return dot;
  }

  Rgba mark_at(V2 x, bool& fragile) {
    flags_.fragile = false;
    const float sigma = p_.gain[3], s = p_.spacing;
    const V2 p = snap(x, sigma);
    const V2 u = unrotate(p);
    const V2 o{-p_.resolution[0] + p_.offset[0], -p_.resolution[1] + p_.offset[1]};
    const V2 kf{(u[0] - o[0]) / s, (u[1] - o[1]) / s};
    if (near_half(kf[0]) || near_half(kf[1])) flags_.fragile = true;
    const V2 k{std::nearbyint(kf[0]), std::nearbyint(kf[1])};
    const V2 limit = limits();
    const float h = halo_spread();
    float best = 0;
    V3 best_ink{p_.bg[0], p_.bg[1], p_.bg[2]};
    V3 halo{0, 0, 0};
    const int ly = static_cast<int>(limit[1]), lx = static_cast<int>(limit[0]);
    for (int j = -ly; j <= ly; ++j) {
      for (int i = -lx; i <= lx; ++i) {
        const Dot dot = candidate({k[0] + static_cast<float>(i), k[1] + static_cast<float>(j)}, limit);
        if (dot.fragile) {
          const float far = dot.live ? dot.reach : s * 2;
          const V2 at = dot.live ? dot.centre : dot.anchor;
          if (std::hypot(u[0] - at[0], u[1] - at[1]) <= far + 1) flags_.fragile = true;
        }
        if (!dot.live) continue;
        const float d = std::hypot(u[0] - dot.centre[0], u[1] - dot.centre[1]);
        flags_.near(d, dot.reach);
        if (d > dot.reach) continue;
        const float alpha = (1.0f - smoothstepf(dot.radius - sigma, dot.radius, d)) * dot.alpha;
        if (alpha > 0 && std::fabs(alpha - best) < hair && dot.ink != best_ink) flags_.fragile = true;
        if (alpha > best) {
          best = alpha;
          best_ink = dot.ink;
        }
        if (h > 0) {
          const float w = p_.inkGlow * std::exp(-std::max(d - dot.radius, 0.0f) / std::max(h, f32(0.001))) * (1.0f - alpha);
          for (int c = 0; c < 3; ++c) halo[c] = halo[c] + dot.ink[c] * w;
        }
      }
    }
    const float paper = p_.bg[3] * clampf(coverage(p), 0, 1);
    fragile = fragile || flags_.fragile;
    Rgba out;
    for (int c = 0; c < 3; ++c) out[c] = p_.bg[c] * (1 - best) + best_ink[c] * best + halo[c];
    out[3] = paper * (1.0f - best) + best;
    return out;
  }

  const Picture& src_;
  P p_;
  motion::model::Field field_;
  motion::model::Moves moves_;
  bool canvas_;
  float progress_ = 0, loop_s_ = 5, field_scatter_ = 0;
  bool palette_on_ = false;
  float cs_ = 1, sn_ = 0;
  motion::model::Flags flags_;
};

}  // namespace

std::optional<std::vector<Pixel>> rest(const Picture& source, Size out, const Blocks& b, bool canvas, bool footprint) {
  Twin twin(source, b, canvas);
  if (!twin.supported()) return std::nullopt;
  std::vector<Pixel> d(size_t{out.width} * out.height);
  for (uint32_t y = 0; y < out.height; ++y)
    for (uint32_t x = 0; x < out.width; ++x) {
      Pixel& px = d[size_t{y} * out.width + x];
      px.rgba = twin.pixel({static_cast<float>(x) + 0.5f, static_cast<float>(y) + 0.5f}, footprint, px.fragile);
    }
  if (!twin.supported()) return std::nullopt;
  return d;
}

}  // namespace qv::fx::halftone::model
