#include "render/fx/dithertext/dithertext_model.h"

#include <algorithm>
#include <cmath>

#include "render/graph/look/shader_math.h"
#include "render/shared/motion/motion_model.h"

namespace qv::fx::dithertext::model {

namespace {

using F2 = std::array<float, 2>;
using F3 = std::array<float, 3>;
using motion::model::Flags;

constexpr float kHair = 2e-3f;

float p4(const blocks::V4& v, int i) {
  return static_cast<float>(i == 0 ? v.x : i == 1 ? v.y : i == 2 ? v.z : v.w);
}

void near(Flags& f, float a, float b) { f.fragile |= std::fabs(a - b) < kHair; }

float fract(float v) { return v - std::floor(v); }
float clamp01(float v) { return std::clamp(v, 0.0f, 1.0f); }
F3 rgb(const Rgba& c) { return {c[0], c[1], c[2]}; }

float srgb_encode(float v) { return v <= 0.0031308f ? v * 12.92f : 1.055f * std::pow(v, 1.0f / 2.4f) - 0.055f; }
float srgb_decode(float v) { return v <= 0.04045f ? v / 12.92f : std::pow((v + 0.055f) / 1.055f, 2.4f); }
F3 encode(F3 c) { return {srgb_encode(c[0]), srgb_encode(c[1]), srgb_encode(c[2])}; }
F3 decode(F3 c) { return {srgb_decode(c[0]), srgb_decode(c[1]), srgb_decode(c[2])}; }

F3 mix3(F3 a, F3 b, float t) { return {a[0] + (b[0] - a[0]) * t, a[1] + (b[1] - a[1]) * t, a[2] + (b[2] - a[2]) * t}; }
F3 scale3(F3 a, float k) { return {a[0] * k, a[1] * k, a[2] * k}; }

float noise(F2 p, float n) {
  const float a = std::fma(p[0], 12.9898f, std::fma(p[1], 78.233f, n * 37.719f));
  return fract(look::repro_sin(a) * 43758.5453f);
}

float weight(float t) { return std::nearbyint(t * 256.0f) / 256.0f; }

Rgba sample(const Image& img, F2 uv, bool half) {
  const float w = static_cast<float>(img.size.width), h = static_cast<float>(img.size.height);
  const float px = std::clamp(uv[0] * w - 0.5f, 0.0f, w - 1.0f), py = std::clamp(uv[1] * h - 0.5f, 0.0f, h - 1.0f);
  const float bx = std::floor(px), by = std::floor(py);
  const float nx = std::min(bx + 1.0f, w - 1.0f), ny = std::min(by + 1.0f, h - 1.0f);
  const float wx = weight(px - bx), wy = weight(py - by);
  const auto load = [&](float x, float y) {
    return img.texels[static_cast<size_t>(y) * img.size.width + static_cast<size_t>(x)];
  };
  const Rgba a = load(bx, by), b = load(nx, by), c = load(bx, ny), d = load(nx, ny);
  Rgba out;
  for (int k = 0; k < 4; ++k) {
    const float top = a[k] + (b[k] - a[k]) * wx;
    const float bottom = c[k] + (d[k] - c[k]) * wx;
    out[k] = top + (bottom - top) * wy;
    if (half) out[k] = look::round_half(out[k]);
  }
  return out;
}

float bayer(float code, int x, int y) {
  static constexpr float b4[16] = {0, 8, 2, 10, 12, 4, 14, 6, 3, 11, 1, 9, 15, 7, 13, 5};
  if (code < 0.5f) {
    static constexpr float b2[4] = {0, 2, 3, 1};
    return (b2[(y & 1) * 2 + (x & 1)] + 0.5f) / 4.0f;
  }
  if (code < 1.5f) return (b4[(y & 3) * 4 + (x & 3)] + 0.5f) / 16.0f;
  const float v = 4.0f * b4[(y & 3) * 4 + (x & 3)] + static_cast<float>((y & 4) >> 1) + static_cast<float>((x & 4) >> 2);
  return (v + 0.5f) / 64.0f;
}

float tone_curve(float lum, float brightness, float contrast, float gamma) {
  float v = std::pow(clamp01(lum), 1.0f / std::max(gamma, 0.0001f));
  v = (v - 0.5f) * (1.0f + contrast / 100.0f) + 0.5f;
  v = v + brightness / 100.0f;
  return clamp01(v);
}

// The shared dither motion, as ditherMotion.wgsl computes it.
struct Motion {
  std::array<float, 4> m0, m1, m2;
  explicit Motion(const blocks::DitherMotionParams& b) {
    for (int i = 0; i < 4; ++i) {
      m0[i] = p4(b.m0, i);
      m1[i] = p4(b.m1, i);
      m2[i] = p4(b.m2, i);
    }
  }
  bool active() const { return m0[0] > 0.5f && m0[1] > 0.001f; }
  F2 direction() const { return {std::cos(m1[0]), std::sin(m1[0])}; }
  float hash(float x, float y, float seed) const {
    return fract(std::sin(x * 12.9898f + y * 78.233f + seed * 37.719f) * 43758.5453f);
  }
  float signal(float nx, float ny, F2 cell) const {
    if (!active()) return 0;
    const float tau = 6.28318530718f, mode = m0[0], phase = m0[2], scale = m0[3];
    const F2 d = direction();
    const float along = nx * d[0] + ny * d[1];
    if (mode < 1.5f || (mode >= 2.5f && mode < 3.5f)) return std::sin((along * scale - phase) * tau);
    if (mode < 2.5f) return std::sin(phase * tau);
    if (mode < 4.5f) return 2.0f * hash(cell[0], cell[1], 131.0f + std::floor(phase * 24.0f)) - 1.0f;
    return std::sin((ny * scale * 0.5f - phase) * tau);
  }
  F2 pattern_offset() const {
    if (!active()) return {0, 0};
    const float travel = std::floor(m0[2] * 32.0f * m1[1] * m0[1]);
    const F2 d = direction();
    return {std::nearbyint(d[0] * travel), std::nearbyint(d[1] * travel)};
  }
  float threshold(float s) const { return s * m1[2] * m0[1] * 0.35f; }
  float level(float s) const { return s * m2[1] * m0[1] * 0.3f; }
  float cell_scale(float s) const {
    if (!active()) return 1;
    return std::clamp(1.0f - (0.5f * s + 0.5f) * m1[3] * m0[1] * 0.6f, 0.25f, 1.0f);
  }
  float grain_seed() const { return active() ? std::floor(m0[2] * 24.0f) * m2[0] * m0[1] * 17.0f : 0; }
  float grain_amount() const { return active() ? m2[0] * m0[1] * 0.28f : 0; }
};

// --- Classic ---------------------------------------------------------------

struct Classic {
  const ClassicInput& in;
  Flags& flags;
  float ps, res_x, res_y, cell_size, draw_size, phrase_len, cols, rows;
  bool display;
  F3 fg;
  motion::model::Moves moves;
  Motion dm;

  Classic(const ClassicInput& input, Flags& f)
      : in(input), flags(f), moves(input.moves), dm(input.dm) {
    const auto& d = in.dither;
    ps = static_cast<float>(d.pixelScale);
    res_x = std::max(static_cast<float>(d.resolution.x), 1.0f);
    res_y = std::max(static_cast<float>(d.resolution.y), 1.0f);
    cell_size = std::max(4.0f * ps, static_cast<float>(d.cell.x));
    draw_size = std::max(0.0f, cell_size - static_cast<float>(d.cell.y));
    phrase_len = std::max(static_cast<float>(d.atlas.z), 1.0f);
    cols = std::max(static_cast<float>(d.grid.x), 1.0f);
    rows = std::max(static_cast<float>(d.grid.y), 1.0f);
    display = d.profile.x > 0.5;
    fg = {static_cast<float>(d.fg.x), static_cast<float>(d.fg.y), static_cast<float>(d.fg.z)};
  }


  Rgba source(float qx, float qy) const {
    const float off = in.canvas ? ps * 0.5f : 0.5f;
    return sample(*in.source, {(qx + off) / res_x, (qy + off) / res_y}, true);
  }
  float luma(F3 c) const {
    if (display) c = encode(c);
    return c[0] * 0.2126f + c[1] * 0.7152f + c[2] * 0.0722f;
  }
  float tone(float lum) const {
    const auto& t = in.dither.tone;
    const float v = tone_curve(lum, p4(t, 0), p4(t, 1), p4(t, 2));
    return in.dither.style.z > 0.5 ? 1.0f - v : v;
  }
  F3 mix(F3 a, F3 b, float t) const {
    if (display) {
      const F3 x = encode(a);
      return decode(mix3(x, encode(b), t));
    }
    return mix3(a, b, t);
  }
  Rgba average(float ox, float oy) const {
    static constexpr F2 offsets[5] = {{0.5f, 0.5f}, {0.25f, 0.25f}, {0.75f, 0.25f}, {0.25f, 0.75f}, {0.75f, 0.75f}};
    F3 sum{0, 0, 0};
    float alpha = 0;
    for (const F2& o : offsets) {
      const Rgba c = source(ox + o[0] * cell_size, oy + o[1] * cell_size);
      F3 v = rgb(c);
      if (display) v = encode(v);
      for (int k = 0; k < 3; ++k) sum[k] = sum[k] + v[k] * c[3];
      alpha = alpha + c[3];
    }
    const float a = std::max(alpha, 0.001f);
    F3 avg{sum[0] / a, sum[1] / a, sum[2] / a};
    if (display) avg = decode(avg);
    return {avg[0], avg[1], avg[2], alpha * 0.2f};
  }
  F3 effect_color(F3 avg) const {
    const float mode = p4(in.dither.anim, 3);
    if (mode > 2.5f) return mix(avg, fg, 0.32f);
    if (mode > 0.5f) return avg;
    return fg;
  }
  motion::model::Features features(const Rgba& avg, float ox, float oy) const {
    float edge = 0;
    if (in.dither.ink.w > 0.5) {
      const float cx = ox + cell_size * 0.5f, cy = oy + cell_size * 0.5f;
      const float l = motion::model::moves_luma(rgb(source(cx - cell_size, cy)));
      const float r = motion::model::moves_luma(rgb(source(cx + cell_size, cy)));
      const float u = motion::model::moves_luma(rgb(source(cx, cy - cell_size)));
      const float d = motion::model::moves_luma(rgb(source(cx, cy + cell_size)));
      edge = std::clamp(2.6f * std::hypot(l - r, u - d), 0.0f, 1.0f);
    }
    return motion::model::moves_features(rgb(avg), edge);
  }
  bool is_text(float t) const {
    const float thr = p4(in.dither.tone, 3);
    near(flags, t, thr);
    return in.dither.style.x > 0.5 ? t >= thr : t < thr;
  }
  float coverage(uint32_t glyph, F2 local) const {
    if (static_cast<float>(glyph) >= p4(in.dither.atlas, 3)) return 0;
    const float ac = std::max(p4(in.dither.atlas, 0), 1.0f), ar = std::max(p4(in.dither.atlas, 1), 1.0f);
    const uint32_t c = static_cast<uint32_t>(ac);
    const float tx = static_cast<float>(glyph % c), ty = static_cast<float>(glyph / c);
    const Rgba t = sample(*in.atlas, {(tx + clamp01(local[0])) / ac, (ty + clamp01(local[1])) / ar}, false);
    return std::max(std::max(t[0], t[1]), std::max(t[2], t[3]));
  }

  Rgba look(float px, float py) const {
    const auto& d = in.dither;
    float matte = clamp01(sample(*in.source, {px / res_x, py / res_y}, true)[3]);
    if (matte < 10.0f / 255.0f) matte = 0;
    Rgba color{p4(d.bg, 0), p4(d.bg, 1), p4(d.bg, 2), matte};
    if (d.ink.x > 0.5) color = {0, 0, 0, 0};
    if (draw_size <= 0) return color;

    const float fx = (std::floor(look::exact_div(px, ps)) + 0.5f) * ps;
    const float fy = (std::floor(look::exact_div(py, ps)) + 0.5f) * ps;
    const float cx = std::floor(look::exact_div(fx, cell_size)), cy = std::floor(look::exact_div(fy, cell_size));
    const float ox = cx * cell_size, oy = cy * cell_size;
    const float lx = fx - ox, ly = fy - oy;
    const Rgba avg = average(ox, oy);

    const bool covered = avg[3] >= 10.0f / 255.0f;
    near(flags, avg[3], 10.0f / 255.0f);
    const float t = tone(luma(rgb(avg)));
    const float gain = std::max(p4(d.hdr, 0), 0.0f);
    const float emissive = 1.0f + (gain - 1.0f) * clamp01(t);

    if (covered && !is_text(t) && lx < draw_size && ly < draw_size) {
      const float dp = std::max(p4(d.style, 3), 0.0001f);
      const float bx = std::floor(look::exact_div(fx, dp)), by = std::floor(look::exact_div(fy, dp));
      const float ccx = (bx + 0.5f) * dp, ccy = (by + 0.5f) * dp;
      const float s = dm.signal(ccx / res_x, ccy / res_y, {bx, by});
      const float level = dm.level(s), shift = dm.threshold(s), ink = dm.cell_scale(s);
      const float grain = (noise({bx, by}, dm.grain_seed() + 47.0f) - 0.5f) * dm.grain_amount();
      const float block_tone = clamp01(tone(luma(rgb(source(bx * dp, by * dp)))) + level + grain);
      const float half_ink = ink * dp * 0.5f;
      const bool in_square = std::fabs(fx - ccx) <= half_ink && std::fabs(fy - ccy) <= half_ink;
      const float style = p4(d.style, 1);
      bool filled;
      if (style > 3.5f) {
        const float r = draw_size * 0.5f * clamp01(t + level) * ink;
        const float dist = std::hypot(lx - cell_size * 0.5f, ly - cell_size * 0.5f);
        near(flags, dist, r);
        filled = dist <= r;
      } else if (style > 2.5f) {
        near(flags, block_tone, 0.5f + shift);
        filled = in_square && block_tone >= 0.5f + shift;
      } else {
        const F2 o = dm.pattern_offset();
        const float thr = clamp01(bayer(style, static_cast<int>(bx + o[0]), static_cast<int>(by + o[1])) + shift);
        near(flags, block_tone, thr);
        filled = in_square && block_tone > thr;
      }
      if (filled) {
        const F3 c = scale3(effect_color(rgb(avg)), emissive);
        color = {c[0], c[1], c[2], matte};
      }
    }

    // Text lane: without the field walk and shift moves the letter's cell is
    // this one.
    if (!covered) return color;
    if (!is_text(t)) return color;
    float scale = 1;
    if (moves.active()) {
      const float base = 0.625f * draw_size / cell_size;
      const float nx = (ox + cell_size * 0.5f) / res_x, ny = (oy + cell_size * 0.5f) / res_y;
      scale = moves.size_factor(flags, features(avg, ox, oy), base, nx, ny) * 1.6f * cell_size / draw_size;
    }
    const float half = draw_size * 0.5f;
    const float gx = half + (lx - half) / std::max(scale, 0.05f);
    const float gy = half + (ly - half) / std::max(scale, 0.05f);

    const uint32_t len = static_cast<uint32_t>(phrase_len);
    uint32_t glyph = (static_cast<uint32_t>(cy) * static_cast<uint32_t>(cols) + static_cast<uint32_t>(cx)) % len;
    float flicker = 1;
    if (d.anim.x > 0.5) {
      const float amount = p4(d.anim, 2), phase = p4(d.hdr, 3);
      const float v = noise({cx, cy}, 91.0f);
      const float swap_ticks = p4(d.ticks, 0), blink_ticks = p4(d.ticks, 1);
      float swap_tick = std::floor(v * 9.0f);
      if (swap_ticks > 0.5f) {
        const float s = std::floor(phase * swap_ticks + v * 9.0f);
        swap_tick = s - std::floor(s / swap_ticks) * swap_ticks;
      }
      const float swap_roll = noise({v * 191.0f, swap_tick}, 7.0f);
      float blink_pos = v * 17.0f, blink_index = std::floor(blink_pos);
      if (blink_ticks > 0.5f) {
        blink_pos = phase * blink_ticks + v * 17.0f;
        const float b = std::floor(blink_pos);
        blink_index = b - std::floor(b / blink_ticks) * blink_ticks;
      }
      const float blink_roll = noise({v * 53.0f, blink_index}, 29.0f);
      near(flags, swap_roll, 0.30f * amount);
      near(flags, blink_roll, 0.25f * amount);
      if (swap_roll < 0.30f * amount) glyph = (glyph + 1u + static_cast<uint32_t>(std::floor(swap_roll * 887.0f))) % len;
      if (blink_roll < 0.25f * amount) flicker = 1.0f - look::repro_sin(fract(blink_pos) * 3.14159f) * 0.85f;
    }
    if (gx < 0 || gy < 0 || gx >= draw_size || gy >= draw_size) return color;

    const F3 letter = scale3(effect_color(rgb(avg)), emissive);
    const float tx = gx / cell_size, ty = gy / cell_size;
    float cov = coverage(glyph, {tx, ty});
    const float glow = p4(d.hdr, 1);
    if (glow > 0.001f) {
      const float r = p4(d.hdr, 2);
      const float soft = (cov + coverage(glyph, {tx + r, ty + r}) + coverage(glyph, {tx - r, ty + r}) +
                          coverage(glyph, {tx + r, ty - r}) + coverage(glyph, {tx - r, ty - r})) *
                         0.2f;
      cov = clamp01(cov + std::max(soft - cov, 0.0f) * glow);
    }
    const float alpha = cov * flicker * matte;
    if (alpha > 0) {
      const F3 c = mix(rgb(color), letter, alpha);
      color = {c[0], c[1], c[2], std::max(color[3], alpha)};
    }
    return color;
  }
};

}  // namespace

Image from_bytes(Size size, const std::vector<uint8_t>& bytes) {
  Image img{size, {}};
  img.texels.resize(static_cast<size_t>(size.width) * size.height);
  for (size_t i = 0; i < img.texels.size(); ++i)
    for (int k = 0; k < 4; ++k) img.texels[i][k] = static_cast<float>(bytes[i * 4 + k]) / 255.0f;
  return img;
}

std::optional<std::vector<Pixel>> draw_classic(const ClassicInput& in, Size output) {
  if (motion::model::Field(in.field).active()) return std::nullopt;
  if (motion::model::Moves(in.moves).active() && motion::model::Moves(in.moves).shift()) return std::nullopt;
  std::vector<Pixel> out(static_cast<size_t>(output.width) * output.height);
  const float ps = static_cast<float>(in.dither.pixelScale);
  const uint32_t n = ps < 1 ? static_cast<uint32_t>(std::min(4.0f, std::ceil(1.0f / std::max(ps, 0.0001f)))) : 1;
  for (uint32_t y = 0; y < output.height; ++y)
    for (uint32_t x = 0; x < output.width; ++x) {
      Flags flags;
      Classic c(in, flags);
      Rgba sum{0, 0, 0, 0};
      for (uint32_t j = 0; j < n; ++j)
        for (uint32_t i = 0; i < n; ++i) {
          const float ox = (static_cast<float>(i) + 0.5f) / static_cast<float>(n) - 0.5f;
          const float oy = (static_cast<float>(j) + 0.5f) / static_cast<float>(n) - 0.5f;
          const Rgba v = c.look(static_cast<float>(x) + 0.5f + ox, static_cast<float>(y) + 0.5f + oy);
          for (int k = 0; k < 4; ++k) sum[k] = sum[k] + v[k];
        }
      Pixel& px = out[static_cast<size_t>(y) * output.width + x];
      for (int k = 0; k < 4; ++k) px.rgba[k] = sum[k] / static_cast<float>(n * n);
      px.fragile = flags.fragile || !flags.supported;
    }
  return out;
}

std::optional<std::vector<Pixel>> draw_letters(const LettersInput&, Size) { return std::nullopt; }

}  // namespace qv::fx::dithertext::model
