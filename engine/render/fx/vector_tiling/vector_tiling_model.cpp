#include "render/fx/vector_tiling/vector_tiling_model.h"

#include <algorithm>
#include <bit>
#include <cmath>

#include "render/node/effect_testing.h"
#include "render/node/twin_math.h"
#include "render/shared/motion/motion_model.h"
#include "render/shared/motion/wgsl_twin.h"
#include "render/shared/wgsl/color_model.h"

namespace qv::fx::vector_tiling::model {

namespace {

using motion::model::Flags;
using test::half;
using test::twin::decode_display;
using test::twin::encode_display;
constexpr float tau = 6.28318530718f;

float f(double v) { return static_cast<float>(v); }
float fract(float v) { return v - std::floor(v); }

float divide(float v, float d) {
  const float q = v / d;
  return std::fma(std::fma(-q, d, v), 1.0f / d, q);
}

float smoothstep(float e0, float e1, float x) {
  const float t = std::clamp((x - e0) / (e1 - e0), 0.0f, 1.0f);
  return t * t * (3.0f - 2.0f * t);
}

float tile_hash(float x, float y, float salt) {
  const float seed = static_cast<float>(static_cast<uint32_t>(salt * 65536.0f)) / 65536.0f;
  const float v = motion::twin::reproducible_sin(std::fma(x, 12.9898f, std::fma(y, 78.233f, seed * 37.719f))) *
                  43758.5453f;
  return v - std::floor(v);
}

float srgb_channel(float v) {
  const float c = std::clamp(v, 0.0f, 1.0f);
  return encode_display(c);
}
float linear_channel(float v) {
  const float c = std::clamp(v, 0.0f, 1.0f);
  return decode_display(c);
}
std::array<float, 3> darken(const std::array<float, 3>& rgb, float amount) {
  std::array<float, 3> out;
  for (int k = 0; k < 3; ++k) out[k] = linear_channel(std::max(srgb_channel(rgb[k]) - amount, 0.0f));
  return out;
}

// The GPU's standard positions of four samples within a pixel.
constexpr float sample_at[4][2] = {{0.375f, 0.125f}, {0.875f, 0.375f}, {0.125f, 0.625f}, {0.625f, 0.875f}};

struct Stamp {
  float cx = 0, cy = 0, cos = 1, sin = 0, size = 0, slot = 0;
  std::array<float, 4> fill{}, stroke{};
  float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  bool fragile = false;
};

class Pass {
 public:
  Pass(const std::vector<Rgba>& source, Size source_size, const Blocks& b, const std::array<Motif, 5>& motifs,
       const Draw& d)
      : src_(source), size_(source_size), b_(b), motifs_(motifs), d_(d), field_(b.field), moves_(b.moves) {
    res_x_ = f(b.tiles.resolution.x);
    res_y_ = f(b.tiles.resolution.y);
    ps_ = f(b.tiles.finish.z);
  }

  Rgba texel(int x, int y) const { return qv::test::twin::texel_at(src_, size_, x, y); }

  Rgba source_at(float px, float py) const {
    const int last_x = static_cast<int>(size_.width) - 1;
    const float scale = divide(ps_ * static_cast<float>(last_x + 1), res_x_);
    if (scale == 1.0f) return texel(static_cast<int>(px), static_cast<int>(py));
    const float x = (px + 0.5f) * scale - 0.5f, y = (py + 0.5f) * scale - 0.5f;
    const float ax = std::floor(x), ay = std::floor(y), wx = x - ax, wy = y - ay;
    const int ix = static_cast<int>(ax), iy = static_cast<int>(ay);
    const Rgba tl = texel(ix, iy), tr = texel(ix + 1, iy), bl = texel(ix, iy + 1), br = texel(ix + 1, iy + 1);
    Rgba out;
    for (int k = 0; k < 4; ++k) {
      const float top = tl[k] + (tr[k] - tl[k]) * wx;
      const float bottom = bl[k] + (br[k] - bl[k]) * wx;
      out[k] = top + (bottom - top) * wy;
    }
    return out;
  }

  Rgba sample_at_point(float x, float y) const {
    return source_at(std::floor(divide(x, ps_)), std::floor(divide(y, ps_)));
  }

  static float luma(const Rgba& c) {
    const float r = c[0] * 0.299f, g = c[1] * 0.587f, b = c[2] * 0.114f;
    return (r + g) + b;
  }

  float contour_angle(float x, float y) const {
    const float icx = std::clamp(std::floor(x / ps_), 1.0f, std::max(res_x_ / ps_ - 2.0f, 1.0f));
    const float icy = std::clamp(std::floor(y / ps_), 1.0f, std::max(res_y_ / ps_ - 2.0f, 1.0f));
    float s[9];
    for (int k = 0; k < 9; ++k) s[k] = luma(source_at(icx + (k % 3) - 1.0f, icy + (k / 3) - 1.0f));
    const float gx = std::fma(2.0f, s[5] - s[3], (s[2] - s[0]) + (s[8] - s[6]));
    const float gy = std::fma(2.0f, s[7] - s[1], (s[6] - s[0]) + (s[8] - s[2]));
    const float gxx = gx * gx, gyy = gy * gy;
    const float mag = std::max(std::sqrt(gxx + gyy), 0.001f);
    const float nx = gx / mag, ny = gy / mag;
    const float base = nx != 0 || ny != 0 ? std::atan2(ny, nx) : 0.0f;
    return base + 1.5707963267949f;
  }

  float tone_scale(float t) const {
    const auto& tone = b_.tiles.tone;
    if (t < 0.5f) return f(tone.x) * (1.0f - 2.0f * t) + f(tone.y) * (2.0f * t);
    const float u = 2.0f * (t - 0.5f);
    return f(tone.y) * (1.0f - u) + f(tone.z) * u;
  }

  // The vertex stage of instance i; nothing for a culled cell.
  std::optional<Stamp> vertex(uint32_t i, Flags& flags) const {
    const auto& t = b_.tiles;
    const uint32_t cols = std::max(static_cast<uint32_t>(f(t.grid.x)), 1u);
    const float cx = static_cast<float>(i % cols), cy = static_cast<float>(i / cols);
    if (cy >= f(t.grid.y)) return std::nullopt;
    const float g = std::max(f(t.place.x), 1.0f), jitter = f(t.place.y);
    const float jx = ((tile_hash(cx, cy, 101) - 0.5f) * g) * jitter;
    const float jy = ((tile_hash(cx, cy, 103) - 0.5f) * g) * jitter;
    float px = ((cx * g) + g * 0.5f) + jx, py = ((cy * g) + g * 0.5f) + jy;
    last_centre_ = {px, py, g};
    const Rgba picked = sample_at_point(px, py);
    const float alpha = std::clamp(picked[3], 0.0f, 1.0f);
    flags.near(alpha, 10.0f / 255.0f);
    if (alpha < 10.0f / 255.0f) return std::nullopt;
    const std::array<float, 3> rgb{picked[0], picked[1], picked[2]};
    const float ls = luma(picked);
    const bool inverted = f(t.place.w) > 0.5f;
    float size = tone_scale(inverted ? 1.0f - ls : ls) * g;
    flags.near(size, 0.5f);
    if (size < 0.5f) return std::nullopt;
    float angle = tile_hash(cx, cy, 107) * tau;
    const float align = f(t.place.z);
    if (align > 0) angle = align * contour_angle(px, py) + (1.0f - align) * angle;
    const float drift = f(t.style.y);
    float sway = 1.0f;
    if (drift > 0) {
      const float phase = f(t.style.z), rate = std::max(f(t.style.w), 1.0f);
      const float ph = tile_hash(cx, cy, 3);
      const float cycles = ph >= 0.5f ? 2.0f : 1.0f;
      angle += (3.14159265358979f / 30.0f) * drift * std::sin(tau * fract(cycles * rate * phase) + tau * ph);
      const float bh = tile_hash(cx, cy, 19);
      if (bh < 0.25f) {
        sway = 1.0f + 0.04f * drift * std::sin(tau * fract(rate * phase) + tau * bh);
        size *= sway;
      }
    }
    float field_luma = ls, mark_alpha = 1.0f, value = 0.0f, pumped = ls;
    const bool field_on = field_.active();
    if (field_on) {
      const float nx = px / std::max(res_x_, 1.0f), ny = py / std::max(res_y_, 1.0f);
      pumped = field_.pump(ls);
      value = field_.at(flags, nx, ny, field_.phase(), pumped);
      field_luma = field_.blend_unit(pumped, value);
      const auto gap = field_.gap_factors(flags, value);
      const auto reveal = field_.reveal_factors(flags, nx, ny, pumped);
      mark_alpha = gap[0] * reveal[0];
      size = tone_scale(inverted ? 1.0f - field_luma : field_luma) * g * sway * gap[1];
      const float rotate = f(b_.field.f1.w);
      if (rotate > 0.001f) angle += (value - 0.5f) * rotate * 3.1415926f;
    }
    float slot = std::clamp(std::floor(field_luma * 4.99f), 0.0f, 4.0f);
    flags.near(field_luma * 4.99f, std::round(field_luma * 4.99f));
    if (f(t.tone.w) > 0.5f) slot = std::clamp(std::floor(tile_hash(cx, cy, 109) * 5.0f), 0.0f, 4.0f);
    if (field_on) {
      flags.near(size, 0.5f);
      flags.near(mark_alpha, 0.004f);
      if (size < 0.5f || mark_alpha <= 0.004f) return std::nullopt;
    }
    const float theme = f(t.style.x);
    std::array<float, 3> ink{f(t.accent.x), f(t.accent.y), f(t.accent.z)};
    std::array<float, 3> disc{f(t.bg.x), f(t.bg.y), f(t.bg.z)};
    if (theme > 2.5f) {
      ink = rgb;
      disc = darken(rgb, 60.0f / 255.0f);
    } else if (theme > 1.5f) {
      ink = rgb;
    } else if (theme > 0.5f) {
      disc = darken(rgb, 30.0f / 255.0f);
    }
    if (field_on && field_.palette_on()) ink = field_.palette_color(field_.replace() ? value : pumped);
    if (d_.moves_live && moves_.active()) {
      const float nx = px / std::max(res_x_, 1.0f), ny = py / std::max(res_y_, 1.0f);
      const auto features = motion::model::moves_features(rgb, 0);
      size = moves_.size_factor(flags, features, 0.625f * size / g, nx, ny) * 1.6f * g;
      const auto shift = moves_.offset(flags, features, nx, ny, g, std::max(res_x_, 1.0f), std::max(res_y_, 1.0f));
      px += shift[0];
      py += shift[1];
    }
    Stamp s;
    s.cos = std::cos(angle);
    s.sin = std::sin(angle);
    const float reach = size * 0.5f * (std::fabs(s.cos) + std::fabs(s.sin));
    if (px + reach < 0 || py + reach < 0 || px - reach > res_x_ || py - reach > res_y_) return std::nullopt;
    s.cx = px, s.cy = py, s.size = size, s.slot = slot;
    s.fill = {ink[0], ink[1], ink[2], mark_alpha};
    s.stroke = {disc[0], disc[1], disc[2], mark_alpha};
    s.x0 = std::floor(px - reach), s.y0 = std::floor(py - reach);
    s.x1 = std::ceil(px + reach), s.y1 = std::ceil(py + reach);
    s.fragile = flags.fragile;
    return s;
  }

  std::array<float, 2> motif_texel(const Motif& m, int x, int y) const {
    x = std::clamp(x, 0, static_cast<int>(m.width) - 1);
    y = std::clamp(y, 0, static_cast<int>(m.height) - 1);
    const size_t o = (static_cast<size_t>(y) * m.width + x) * 2;
    return {m.texels[o] / 255.0f, m.texels[o + 1] / 255.0f};
  }

  float motif_distance(int slot, float qx, float qy) const {
    const Motif& m = motifs_[slot];
    const auto& info = b_.tiles.motifInfo[slot];
    const float hx = std::max(f(info.x), 1e-5f), hy = std::max(f(info.y), 1e-5f);
    const float u = std::clamp(0.5f + qx / (2.0f * hx), 0.0f, 1.0f), v = std::clamp(0.5f - qy / (2.0f * hy), 0.0f, 1.0f);
    const float px = u * m.width - 0.5f, py = v * m.height - 0.5f;
    const float ax = std::floor(px), ay = std::floor(py), tx = px - ax, ty = py - ay;
    const int ix = static_cast<int>(ax), iy = static_cast<int>(ay);
    const auto t00 = motif_texel(m, ix, iy), t10 = motif_texel(m, ix + 1, iy), t01 = motif_texel(m, ix, iy + 1),
               t11 = motif_texel(m, ix + 1, iy + 1);
    float tex[2];
    for (int k = 0; k < 2; ++k) {
      const float top = t00[k] + (t10[k] - t00[k]) * tx, bottom = t01[k] + (t11[k] - t01[k]) * tx;
      tex[k] = top + (bottom - top) * ty;
    }
    const float limit = std::max(f(info.z), 1e-6f);
    const float fine = (0.5f - tex[0]) * 2.0f * limit;
    const float coarse = (0.5f - tex[1]) * 2.0f * std::max(f(info.w), limit);
    const float blend = smoothstep(0.35f * limit, 0.75f * limit, std::fabs(coarse));
    const float dx = std::fabs(qx) - hx, dy = std::fabs(qy) - hy;
    const float box = std::hypot(std::max(dx, 0.0f), std::max(dy, 0.0f)) + std::min(std::max(dx, dy), 0.0f);
    return std::max(fine * (1.0f - blend) + coarse * blend, box);
  }

  // The stamp's colour at pixel (x, y); alpha 0 outside its disc and ink.
  Rgba colour(const Stamp& s, int x, int y) const {
    const float ex = (x + 0.5f) - s.cx, ey = (y + 0.5f) - s.cy;
    const float half_size = s.size * 0.5f;
    const float lx = divide(std::fma(s.cos, ex, s.sin * ey), half_size);
    const float ly = divide(std::fma(-s.sin, ex, s.cos * ey), half_size);
    const int slot = static_cast<int>(std::clamp(std::round(s.slot), 0.0f, 4.0f));
    const float size = std::max(s.size, 1.0f);
    const auto& box = b_.tiles.motifBox[slot];
    const float qx = lx * 0.5f * f(box.x), qy = -ly * 0.5f * f(box.y);
    const float softness = (1.0f + f(b_.tiles.finish.y)) * ps_ / size;
    const float w = std::max(softness, 1e-5f);
    const float mask = smoothstep(w, -w, motif_distance(slot, qx, qy));
    const float backing = 1.0f - smoothstep(0.82f, 0.88f, std::hypot(lx, ly));
    Rgba c;
    const float under_a = s.stroke[3] * backing;
    for (int k = 0; k < 3; ++k) c[k] = s.stroke[k] * (1.0f - mask) + s.fill[k] * mask;
    c[3] = under_a * (1.0f - mask) + s.fill[3] * mask;
    const float gain = std::max(f(b_.tiles.finish.x), 0.0f);
    return {half(c[0] * c[3]) * gain, half(c[1] * c[3]) * gain, half(c[2] * c[3]) * gain, c[3]};
  }

  std::optional<std::vector<Pixel>> run() {
    const uint32_t w = static_cast<uint32_t>(res_x_), h = static_cast<uint32_t>(res_y_);
    const int samples = d_.pixel_scale < 1 ? 4 : 1;
    std::vector<Rgba> at(static_cast<size_t>(w) * h * samples);
    std::vector<Pixel> out(static_cast<size_t>(w) * h);
    // The plate.
    const auto& bg = b_.plate.bg;
    for (uint32_t y = 0; y < h; ++y)
      for (uint32_t x = 0; x < w; ++x) {
        const uint32_t tx = std::min((2 * x + 1) * size_.width / (2 * std::max(w, 1u)), size_.width - 1);
        const uint32_t ty = std::min((2 * y + 1) * size_.height / (2 * std::max(h, 1u)), size_.height - 1);
        const float a = std::clamp(src_[static_cast<size_t>(ty) * size_.width + tx][3], 0.0f, 1.0f);
        const float matte = a < 10.0f / 255.0f ? 0.0f : a;
        const Rgba p{half(f(bg.x) * matte), half(f(bg.y) * matte), half(f(bg.z) * matte), half(f(bg.w) * matte)};
        for (int k = 0; k < samples; ++k) at[(static_cast<size_t>(y) * w + x) * samples + k] = p;
      }
    if (!field_.active() && b_.field.f0.x != 0) return std::nullopt;
    for (uint32_t i = 0; i < d_.instances; ++i) {
      Flags flags;
      const std::optional<Stamp> s = vertex(i, flags);
      if (!flags.supported) return std::nullopt;
      if (!s) {
        if (flags.fragile) mark_cell(out);
        continue;
      }
      const int x0 = std::max(0, static_cast<int>(s->x0)), y0 = std::max(0, static_cast<int>(s->y0));
      const int x1 = std::min(static_cast<int>(w), static_cast<int>(s->x1));
      const int y1 = std::min(static_cast<int>(h), static_cast<int>(s->y1));
      for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) {
          Pixel& px = out[static_cast<size_t>(y) * w + x];
          if (s->fragile) px.fragile = true;
          const Rgba c = colour(*s, x, y);
          for (int k = 0; k < samples; ++k) {
            const float sx = x + (samples == 1 ? 0.5f : sample_at[k][0]);
            const float sy = y + (samples == 1 ? 0.5f : sample_at[k][1]);
            const float dx = sx - s->cx, dy = sy - s->cy;
            const float ux = divide(std::fma(s->cos, dx, s->sin * dy), s->size);
            const float uy = divide(std::fma(-s->sin, dx, s->cos * dy), s->size);
            if (std::fabs(std::fabs(ux) - 0.5f) < 2e-3f || std::fabs(std::fabs(uy) - 0.5f) < 2e-3f) {
              // Within a hair of the square's edge, and the stamp has colour there.
              if (c[3] > 1e-3f) px.fragile = true;
            }
            if (ux < -0.5f || ux >= 0.5f || uy < -0.5f || uy >= 0.5f) continue;
            Rgba& dst = at[(static_cast<size_t>(y) * w + x) * samples + k];
            for (int ch = 0; ch < 4; ++ch) dst[ch] = half(c[ch] + dst[ch] * (1.0f - c[3]));
          }
        }
    }
    for (size_t p = 0; p < out.size(); ++p) {
      Rgba sum{};
      for (int k = 0; k < samples; ++k)
        for (int ch = 0; ch < 4; ++ch) sum[ch] += at[p * samples + k][ch];
      for (int ch = 0; ch < 4; ++ch) out[p].rgba[ch] = half(sum[ch] / static_cast<float>(samples));
    }
    return out;
  }

  // Marks the pixels a cell culled within a hair of its edge could reach.
  void mark_cell(std::vector<Pixel>& out) const {
    const auto& t = b_.tiles.tone;
    const float scale = std::max({std::fabs(f(t.x)), std::fabs(f(t.y)), std::fabs(f(t.z)), 1.0f}) * 1.6f;
    const float reach = scale * last_centre_[2] * 1.5f + 2.0f;
    const int w = static_cast<int>(res_x_), h = static_cast<int>(res_y_);
    for (int y = std::max(0, static_cast<int>(last_centre_[1] - reach)); y < std::min(h, static_cast<int>(last_centre_[1] + reach) + 1); ++y)
      for (int x = std::max(0, static_cast<int>(last_centre_[0] - reach)); x < std::min(w, static_cast<int>(last_centre_[0] + reach) + 1); ++x)
        out[static_cast<size_t>(y) * w + x].fragile = true;
  }

 private:
  const std::vector<Rgba>& src_;
  Size size_;
  const Blocks& b_;
  const std::array<Motif, 5>& motifs_;
  Draw d_;
  motion::model::Field field_;
  motion::model::Moves moves_;
  float res_x_ = 0, res_y_ = 0, ps_ = 1;
  mutable std::array<float, 3> last_centre_{};
};

}  // namespace

std::optional<std::vector<Pixel>> draw(const std::vector<Rgba>& source, Size source_size, const Blocks& blocks,
                                       const std::array<Motif, 5>& motifs, const Draw& d) {
  return Pass(source, source_size, blocks, motifs, d).run();
}

}  // namespace qv::fx::vector_tiling::model
