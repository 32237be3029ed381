#include "render/fx/threshold/threshold_model.h"

#include <algorithm>
#include <cmath>

#include "render/graph/look/shader_math.h"

namespace qv::fx::threshold::model {

namespace {

using look::f32;

struct V3 {
  float r = 0, g = 0, b = 0;
};

V3 rgb_of(const Rgba& c) { return {c[0], c[1], c[2]}; }
std::array<float, 4> f4(const blocks::V4& c) { return {f32(c.x), f32(c.y), f32(c.z), f32(c.w)}; }

float mixf(float a, float b, float t) { return a * (1.0f - t) + b * t; }
V3 mix3(V3 a, V3 b, float t) { return {mixf(a.r, b.r, t), mixf(a.g, b.g, t), mixf(a.b, b.b, t)}; }
float fractf(float x) { return x - std::floor(x); }
float clampf(float v, float lo, float hi) { return std::min(std::max(v, lo), hi); }
float smooth(float e0, float e1, float x) {
  const float t = clampf((x - e0) / (e1 - e0), 0, 1);
  return t * t * (3.0f - 2.0f * t);
}
float luminance(V3 c) { return c.r * 0.2126f + c.g * 0.7152f + c.b * 0.0722f; }

// Within a hair of a decision edge.
constexpr float hair = 2e-3f;
bool near(float a, float b) { return std::fabs(a - b) < hair; }
bool near_wrap(float x) { return near(fractf(x), 0) || near(fractf(x), 1); }

struct Sampler {
  const std::vector<Rgba>& px;
  Size size;
  Rgba at(int x, int y) const {
    x = std::clamp(x, 0, static_cast<int>(size.width) - 1);
    y = std::clamp(y, 0, static_cast<int>(size.height) - 1);
    return px[static_cast<size_t>(y) * size.width + static_cast<size_t>(x)];
  }
};

struct Ctx {
  const Sampler& src;
  std::array<float, 4> fg, bg, f0, f1, f2, f3, f4;
  std::array<std::array<float, 4>, 5> pal;
  std::array<float, 4> head;
  std::array<std::array<float, 4>, 16> rows;
  float res_x, res_y, pixel_scale, brightness, contrast, gamma, threshold, levels, dither, invert, color_mode,
      drift, wave_travel, source_ink, gain, needs_edge;
  bool supported = true;
  bool fragile = false;
};

float noise(float a, float b, float seed) {
  const float s = std::fma(a, f32(12.9898), std::fma(b, f32(78.233), std::fma(seed, f32(37.719), 0.0f)));
  return fractf(std::fma(look::repro_sin(s), f32(43758.5453), 0.0f));
}

float tone(const Ctx& c, float lum) {
  float v = clampf(lum, 0, 1);
  if (c.gamma != 1.0f) v = std::pow(v, 1.0f / std::max(c.gamma, f32(0.0001)));
  v = (v - 0.5f) * (1.0f + c.contrast / 100.0f) + 0.5f;
  v = clampf(v + c.brightness / 100.0f, 0, 1);
  if (c.invert > 0.5f) v = 1.0f - v;
  return v;
}

// ---- field ------------------------------------------------------------------

float loop_len(const Ctx& c) { return c.f4[3] > 0 ? c.f4[3] : 5.0f; }
float cycles(const Ctx& c, float rate) { return std::max(1.0f, std::nearbyint(rate * loop_len(c))); }
constexpr float tau = f32(6.28318530718);

bool field_active(const Ctx& c) {
  return c.f0[0] > 0.5f || c.f1[1] > 0.001f || c.f2[1] > 0.001f || c.f2[2] > 0.001f || c.f2[3] > 0.001f ||
         c.f3[0] > 0.001f || c.f3[2] > 0.001f || c.f3[3] > 0.5f || c.f1[3] > 0.001f || c.f2[0] > 0.001f ||
         c.f4[0] > 0.001f;
}

float field_pump(Ctx& c, float v) {
  const float pump = c.f3[0];
  if (pump <= 0.001f) return v;
  const float k = cycles(c, 2.0f / tau);
  const float e = 1.0f + std::sin(tau * k * c.f4[2]) * 0.55f * pump;
  return std::pow(clampf(v, 0, 1), e);
}

float field_at(Ctx& c, float nx, float ny, float t, float v) {
  const float mode = c.f0[0], scale = c.f0[3];
  if (mode > 5.5f || (mode > 2.5f && mode <= 4.5f)) {
    c.supported = false;
    return 0;
  }
  if (mode > 4.5f) {
    const float x = v * scale - t;
    c.fragile |= near_wrap(x);
    return fractf(x);
  }
  if (mode > 1.5f) {
    const float x = (nx * std::cos(f32(0.7853981)) + ny * std::sin(f32(0.7853981))) * scale - t;
    c.fragile |= near_wrap(x);
    return fractf(x);
  }
  if (mode > 0.5f) {
    const float d = std::hypot(nx - 0.5f, ny - 0.5f);
    return (std::sin((d * scale - t) * f32(6.2831853)) + 1.0f) * 0.5f;
  }
  return 0;
}

float field_blend(const Ctx& c, float base, float f) {
  const float mode = c.f0[0], blend = c.f0[1], drive = c.f0[2];
  if (mode < 0.5f) return base;
  if (blend > 1.5f) return clampf(base * (1.0f - drive + 2.0f * f * drive), 0, 1);
  if (blend > 0.5f) return f;
  return clampf(base + f * drive, 0, 1);
}

std::array<float, 2> field_gap(Ctx& c, float f) {
  const float gap = c.f1[1], style = c.f1[2];
  if (gap <= 0.001f || c.f0[0] < 0.5f) return {1, 1};
  const float s = clampf((f - gap) / std::max(0.001f, 1.0f - gap), 0, 1);
  if (style > 2.5f) return {0.3f + 0.7f * s, 0.4f + 0.6f * s};
  if (style > 1.5f) return {1, 0.4f + 0.6f * s};
  if (style > 0.5f) return {0.3f + 0.7f * s, 1};
  c.fragile |= near(f, gap);
  return {s > 0 ? 1.0f : 0.0f, 1};
}

V3 field_palette(const Ctx& c, float shade) {
  float k = clampf(shade, 0, 1);
  float segments = 4;
  if (c.f3[1] > 0.001f) {
    k = fractf(k + c.f4[2] * cycles(c, 0.25f * c.f3[1]));
    segments = 5;
  }
  const int i = static_cast<int>(clampf(std::floor(k * segments), 0, segments - 1));
  const auto& a = c.pal[static_cast<size_t>(i)];
  const auto& b = c.pal[static_cast<size_t>((i + 1) % 5)];
  const float t = fractf(k * segments);
  return {mixf(a[0], b[0], t), mixf(a[1], b[1], t), mixf(a[2], b[2], t)};
}

// ---- moves ----------------------------------------------------------------

float display(float v) {
  v = clampf(v, 0, 1);
  return v <= 0.0031308f ? 12.92f * v : 1.055f * std::pow(v, 1.0f / 2.4f) - 0.055f;
}
V3 display3(V3 c) { return {display(c.r), display(c.g), display(c.b)}; }
float moves_luma(V3 c) { return luminance(display3(c)); }

struct Features {
  float lum, saturation, warmth, edge;
};

Features features_of(V3 lin, float edge) {
  const V3 d = display3(lin);
  const float hi = std::max({d.r, d.g, d.b}), lo = std::min({d.r, d.g, d.b});
  return {luminance(d), hi > 0.004f ? (hi - lo) / hi : 0.0f, clampf(0.5f + (d.r - d.b) * 0.9f, 0, 1),
          clampf(edge, 0, 1)};
}

float area_weight(float area, const Features& f) {
  const float h = 0.17f;
  if (area > 6.5f) return 1;
  if (area < 1.5f) return smooth(0.58f - h, 0.58f + h, f.lum);
  if (area < 2.5f) {
    const float band = 0.24f + h;
    return smooth(0.5f - band - h, 0.5f - band + h, f.lum) * (1.0f - smooth(0.5f + band - h, 0.5f + band + h, f.lum));
  }
  if (area < 3.5f) return 1.0f - smooth(0.42f - h, 0.42f + h, f.lum);
  if (area < 4.5f) return smooth(0.3f - h, 0.3f + h, f.saturation);
  if (area < 5.5f) return smooth(0.52f - h, 0.52f + h, f.warmth);
  return smooth(0.22f - h, 0.22f + h, f.edge);
}

float moves_field(Ctx& c, float code, float nx, float ny, float phase, float lum) {
  if (code >= 1.5f && code < 2.5f) {
    const float dx = nx - 0.5f, dy = (ny - 0.5f) * 0.62f;
    const float rho = std::sqrt(dx * dx + dy * dy);
    const float arg = (rho * 7.0f - phase) * f32(6.2831853);
    return (look::repro_sin(arg) + 1.0f) * 0.5f;
  }
  if (code >= 7.5f || std::isnan(code)) {
    const float x = lum * 4.0f - phase;
    c.fragile |= near_wrap(x);
    return fractf(x);
  }
  c.supported = false;
  return 0;
}

float size_factor(Ctx& c, const Features& f, float base, float nx, float ny) {
  if (c.head[1] <= 0.001f) return base;
  const int count = std::min(static_cast<int>(c.head[0] + 0.5f), 8);
  float value = base;
  for (int i = 0; i < count; ++i) {
    const auto& config = c.rows[static_cast<size_t>(2 * i)];
    const auto& driver = c.rows[static_cast<size_t>(2 * i + 1)];
    const float mark = config[2];
    if (mark > 2.5f && mark < 3.5f) continue;
    const float area = area_weight(config[0], f);
    if (area <= 0.001f) continue;
    const float signal = moves_field(c, config[1], nx, ny, driver[0], f.lum) * config[3] * area * c.head[1];
    if (signal <= 0.001f) continue;
    if (mark < 1.5f)
      value = clampf(value + signal * 0.85f, 0, 1);
    else if (mark < 2.5f)
      value = value * (1.0f + signal * 2.2f);
    else
      value = value * (1.0f - std::min(1.0f, signal * 1.5f));
  }
  return std::max(value, 0.0f);
}

// ---- one sample -------------------------------------------------------------

Rgba sample(Ctx& c, float x, float y) {
  const float w = std::max(c.res_x, 1.0f), h = std::max(c.res_y, 1.0f);
  const int ix = std::clamp(static_cast<int>(std::floor(x)), 0, static_cast<int>(w) - 1);
  const int iy = std::clamp(static_cast<int>(std::floor(y)), 0, static_cast<int>(h) - 1);
  const float px = static_cast<float>(ix), py = static_cast<float>(iy);
  const Rgba source = c.src.at(ix, iy);

  float grain = 0;
  if (c.dither > 0.5f) {
    const float scale = c.pixel_scale != 0 ? c.pixel_scale : 1.0f;
    grain = (noise(std::floor(x / scale), std::floor(y / scale), 4.0f) - 0.5f) * 0.18f;
  }
  float lum = tone(c, luminance(rgb_of(source)) + grain);
  if (c.drift > 0) {
    const float s = (px / w + py / h) * 0.5f;
    lum = lum + 0.18f * c.drift * std::sin(tau * (3.0f * s - c.wave_travel));
  }

  float field_shift = 0, field_shade = lum, field_paper = 0;
  const bool field_on = field_active(c);
  if (field_on) {
    if (c.f2[1] > 0.001f || c.f2[2] > 0.001f || c.f3[2] > 0.001f) c.supported = false;
    const float nx = clampf(px / w, 0, 1), ny = clampf(py / h, 0, 1);
    const float pumped = field_pump(c, lum);
    const float fv = field_at(c, nx, ny, c.f1[0], pumped);
    const float blended = c.f0[0] > 0.5f ? field_blend(c, pumped, fv) : pumped;
    field_shift = blended - lum;
    field_shade = (c.f0[1] > 0.5f && c.f0[1] < 1.5f) ? fv : pumped;
    const auto gap = field_gap(c, fv);
    field_paper = 1.0f - gap[0] * gap[1];
  }

  const float nx = clampf(px / std::max(w - 1.0f, 1.0f), 0, 1), ny = clampf(py / std::max(h - 1.0f, 1.0f), 0, 1);
  float edge = 0;
  if (c.needs_edge > 0.5f) {
    const float gx = moves_luma(rgb_of(c.src.at(ix + 1, iy))) - moves_luma(rgb_of(c.src.at(ix - 1, iy)));
    const float gy = moves_luma(rgb_of(c.src.at(ix, iy + 1))) - moves_luma(rgb_of(c.src.at(ix, iy - 1)));
    edge = clampf(std::sqrt(gx * gx + gy * gy) * 2.6f, 0, 1);
  }
  const Features f = features_of(rgb_of(source), edge);
  const float lift = size_factor(c, f, lum, nx, ny) - lum + field_shift;

  const float toned = clampf(lum + lift, 0, 1);
  float stepped = std::nearbyint(toned * c.levels) / std::max(c.levels, 1.0f);
  if (c.levels <= 2.0f) {
    stepped = lum + lift > c.threshold ? 1.0f : 0.0f;
    c.fragile |= near(lum + lift, c.threshold);
  } else {
    c.fragile |= near(fractf(toned * c.levels), 0.5f);
  }
  stepped = clampf(stepped, 0, 1);
  stepped = stepped + (1.0f - stepped) * field_paper;

  float ink_weight = 1.0f - stepped;
  const V3 fg{c.fg[0], c.fg[1], c.fg[2]}, bg{c.bg[0], c.bg[1], c.bg[2]}, src = rgb_of(source);
  V3 rgb;
  if (c.source_ink > 0.001f) {
    rgb = mix3(mix3(fg, mix3(src, fg, 0.32f), c.source_ink), bg, stepped);
  } else {
    rgb = mix3(fg, bg, stepped);
    if (c.color_mode > 1.5f) {
      rgb = mix3(src, fg, 0.32f);
      ink_weight = 1;
    } else if (c.color_mode > 0.5f) {
      rgb = src;
      ink_weight = 1;
    }
  }
  if (field_on && c.f3[3] > 0.5f) {
    rgb = mix3(field_palette(c, field_shade), bg, stepped);
    ink_weight = 1.0f - stepped;
  }

  const float matte = clampf(source[3], 0, 1);
  float alpha;
  if (c.bg[3] < 0.999f) {
    const float ink_a = clampf(ink_weight, 0, 1), paper_a = clampf(c.bg[3], 0, 1);
    alpha = matte * (ink_a + paper_a * (1.0f - ink_a));
  } else {
    alpha = std::max(c.bg[3] * matte, source[3]);
  }
  const float g = mixf(1.0f, std::max(c.gain, 0.0f), ink_weight);
  return {rgb.r * g, rgb.g * g, rgb.b * g, alpha};
}

}  // namespace

std::optional<std::vector<Pixel>> draw(const std::vector<Rgba>& source, Size size, const Blocks& b) {
  const Sampler sampler{source, size};
  const blocks::ThresholdParams& p = b.params;
  Ctx c{sampler, f4(p.fg), f4(p.bg), f4(b.field.f0), f4(b.field.f1), f4(b.field.f2), f4(b.field.f3),
        f4(b.field.f4), {f4(b.field.pal0), f4(b.field.pal1), f4(b.field.pal2), f4(b.field.pal3), f4(b.field.pal4)},
        f4(b.moves.head), {}, f32(p.resolution.x), f32(p.resolution.y), f32(p.pixelScale), f32(p.brightness),
        f32(p.contrast), f32(p.gamma), f32(p.threshold), f32(p.levels), f32(p.dither), f32(p.invert),
        f32(p.colorMode), f32(p.drift), f32(p.waveTravel), f32(p.sourceInk), f32(p.emissiveGain), f32(p.needsEdge)};
  for (size_t i = 0; i < 16; ++i) c.rows[i] = f4(b.moves.moves[i]);

  int n = 1;
  if (c.pixel_scale < 1.0f && c.dither > 0.5f) n = static_cast<int>(clampf(std::ceil(1.0f / c.pixel_scale), 1, 4));

  std::vector<Pixel> out(static_cast<size_t>(size.width) * size.height);
  for (uint32_t y = 0; y < size.height; ++y) {
    for (uint32_t x = 0; x < size.width; ++x) {
      c.fragile = false;
      Rgba sum{};
      for (int i = 0; i < n * n; ++i) {
        const float ox = (static_cast<float>(i % n) + 0.5f) / static_cast<float>(n) - 0.5f;
        const float oy = (static_cast<float>(i / n) + 0.5f) / static_cast<float>(n) - 0.5f;
        const Rgba s = sample(c, static_cast<float>(x) + 0.5f + ox, static_cast<float>(y) + 0.5f + oy);
        for (int k = 0; k < 4; ++k) sum[k] += s[k];
      }
      if (!c.supported) return std::nullopt;
      Pixel& px = out[static_cast<size_t>(y) * size.width + x];
      for (int k = 0; k < 4; ++k) px.rgba[k] = sum[k] / static_cast<float>(n * n);
      px.fragile = c.fragile;
    }
  }
  return out;
}

}  // namespace qv::fx::threshold::model
