#include "render/fx/capsule_cloud/capsule_cloud_model.h"

#include <algorithm>
#include <cmath>

#include "render/graph/look/shader_math.h"
#include "render/node/twin_math.h"
#include "render/shared/wgsl/color_model.h"

namespace qv::fx::capsule_cloud::model {

namespace {

using test::twin::f4;

float divide(float a, float b) {
  const float q = a / b;
  return std::fma(std::fma(-q, b, a), 1.0f / b, q);
}

using qv::test::twin::decode_display, qv::test::twin::encode_display;
using qv::test::twin::clampf;
float fract(float v) { return v - std::floor(v); }
using qv::test::twin::smoothstepf;
float byte_luma(const std::array<float, 3>& c) { return divide(0.2126f * c[0] + 0.7152f * c[1] + 0.0722f * c[2], 255.0f); }

// (sRGB bytes, alpha) of one document point: the texel at density 1,
// else the four around it blended.
V4 layout_sample(const Picture& layout, float x, float y, float density) {
  V4 c;
  if (density == 1.0f) {
    c = layout.at(static_cast<int>(std::floor(x)), static_cast<int>(std::floor(y)));
  } else {
    const float qx = (x + 0.5f) * density - 0.5f, qy = (y + 0.5f) * density - 0.5f;
    const float fx = std::floor(qx), fy = std::floor(qy), tx = qx - fx, ty = qy - fy;
    const int ix = static_cast<int>(fx), iy = static_cast<int>(fy);
    const V4 a = layout.at(ix, iy), b = layout.at(ix + 1, iy), e = layout.at(ix, iy + 1), g = layout.at(ix + 1, iy + 1);
    for (int i = 0; i < 4; ++i) {
      const float top = a[i] * (1.0f - tx) + b[i] * tx, bottom = e[i] * (1.0f - tx) + g[i] * tx;
      c[i] = top * (1.0f - ty) + bottom * ty;
    }
  }
  V4 out;
  for (int i = 0; i < 3; ++i) out[i] = std::nearbyint(encode_display(clampf(c[i], 0, 1)) * 255.0f);
  out[3] = clampf(c[3], 0, 1);
  return out;
}

struct Step {
  Record record;
  bool found = false;
  uint32_t next = 0;
  float x = 0;
  int used = 0;
};

Step walk_step(const blocks::CapsuleParams& b, const Picture& layout, const Picture& words, float row, uint32_t k0,
               float x0, int budget) {
  const V4 size = f4(b.size), pill = f4(b.pill), gates = f4(b.gates), style = f4(b.style), motion = f4(b.motion),
           text = f4(b.text), glass = f4(b.glass), atlas = f4(b.atlas);
  const std::array<V4, 5> spools = {f4(b.custom0), f4(b.custom1), f4(b.custom2), f4(b.custom3), f4(b.custom4)};
  const float W = size[0], H = pill[0], G = pill[1], R = pill[2], ps = atlas[3], F = text[0];
  const float row_h = H + R;
  const float top = std::fma(row, row_h, R * 0.5f);
  const float centre = std::fma(row, row_h, row_h * 0.5f);
  const float skip = std::max(8.0f * ps, G + 6.0f * ps);
  const float inv = 1.0f / ps;
  const float raster_x = size[0] * inv - 1.0f, raster_y = size[1] * inv - 1.0f;
  const uint32_t count = std::max(static_cast<uint32_t>(motion[2]), 1u);
  const float theme = style[0];
  const bool glass_on = glass[3] > 0.5f;
  Step out;
  out.record.c2 = {0, 0, 1, -1};
  uint32_t k = k0;
  float x = x0;
  int used = 0;
  while (used < budget) {
    if (x >= W + 200.0f * ps) break;
    ++used;
    const uint32_t word = k % count;
    ++k;
    const float px = clampf(std::floor((x + H) * inv), 0, raster_x), py = clampf(std::floor(centre * inv), 0, raster_y);
    const float density = f4(b.profile)[1];
    const V4 c = layout_sample(layout, px, py, density), l = layout_sample(layout, px - 12, py, density),
             r = layout_sample(layout, px + 12, py, density);
    const float weight = 2.0f * c[3] + l[3] + r[3];
    const float coverage = weight * 0.25f;
    if (coverage <= 0.16f) {
      x = x + skip;
      continue;
    }
    const float d = std::max(0.001f, weight);
    std::array<float, 3> avg;
    for (int i = 0; i < 3; ++i) avg[i] = divide(2.0f * c[i] * c[3] + l[i] * l[3] + r[i] * r[3], d);
    const float luma = byte_luma(avg);
    const float mid = gates[2];
    if (luma < gates[0] || luma > gates[1] || (mid > 0 && 0.5f - mid * 0.5f <= luma && luma <= 0.5f + mid * 0.5f)) {
      x = x + skip;
      continue;
    }
    const V4 header = words.at(0, static_cast<int>(word));
    const float pad = std::max(2.0f * ps, H * (0.12f + 1.35f * luma));
    const float width = header[1] * F + 2.0f * pad;
    std::array<float, 3> colour = {255, 255, 255};
    float alpha = 1, text_luma = luma, tint = 1;
    bool dropped = false;
    if (theme > 0.5f && theme < 2.5f) {
      int i = 0;
      if (theme > 1.5f) {
        const float key = header[2];
        i = key < 0.34f ? 0 : key < 0.62f ? 1 : key < 0.84f ? 2 : key < 0.94f ? 3 : 4;
      } else {
        i = luma > 0.82f ? 4 : luma > 0.60f ? 3 : luma > 0.40f ? 2 : luma > 0.20f ? 1 : 0;
      }
      for (int j = 0; j < 3; ++j) colour[j] = spools[i][j] * 255.0f;
      if (theme > 1.5f && i <= 2 && style[1] > 0)
        for (int j = 0; j < 3; ++j) colour[j] = colour[j] + (avg[j] - colour[j]) * style[1];
      text_luma = byte_luma(colour);
      if (glass_on) tint = theme > 1.5f && i >= 3 ? 1.0f : style[2];
    } else if (theme > 2.5f && theme < 3.5f) {
      alpha = divide(std::nearbyint(luma * 100.0f), 100.0f);
      if (glass_on) tint = style[2];
    } else {
      colour = avg;
      const float sat = gates[3];
      if (sat > 1) {
        const float mean = divide(colour[0] + colour[1] + colour[2], 3.0f);
        for (int j = 0; j < 3; ++j) colour[j] = clampf(mean + (colour[j] - mean) * sat, 0, 255);
      }
      dropped = byte_luma(colour) < gates[0];
      for (float& v : colour) v = std::floor(v);
      if (glass_on) tint = style[2];
    }
    if (dropped) {
      x = x + width + G;
      continue;
    }
    float radius = luma > 0.60f ? H * 0.5f : luma > 0.28f ? std::max(2.0f * ps, 0.22f * H) : 0.0f;
    radius = std::min(radius, pill[3]);
    out.record.c0 = {x, top, width, H};
    out.record.c1 = {radius, decode_display(colour[0] / 255.0f), decode_display(colour[1] / 255.0f),
                     decode_display(colour[2] / 255.0f)};
    out.record.c2 = {alpha * coverage, luma, tint, static_cast<float>(word)};
    out.record.c3 = {text_luma, alpha * coverage, 0, 0};
    out.found = true;
    x = x + width + G;
    break;
  }
  out.next = k;
  out.x = x;
  out.used = used;
  return out;
}

uint32_t start_word(int row, float words) {
  uint32_t seed = 98765u;
  for (int i = 0; i <= row; ++i) seed = seed * 1664525u + 1013904223u;
  return static_cast<uint32_t>(std::floor(static_cast<float>(seed) / 4294967296.0f * std::max(words, 1.0f)));
}

float rounded_rect(float px, float py, float cx, float cy, float hx, float hy, float radius) {
  const float r = std::min(radius, std::min(hx, hy));
  const float qx = std::fabs(px - cx) - (hx - r), qy = std::fabs(py - cy) - (hy - r);
  const float mx = std::max(qx, 0.0f), my = std::max(qy, 0.0f);
  return std::sqrt(mx * mx + my * my) + std::min(std::max(qx, qy), 0.0f) - r;
}

using qv::test::twin::half;

// Premultiplied over into an rgba16float target.
void over(V4& dst, const V4& src) {
  for (int i = 0; i < 4; ++i) dst[i] = half(src[i] + dst[i] * (1.0f - src[3]));
}

float inverse_curve(float y) {
  const float a = 2.51f - 2.43f * y, b = 0.03f - 0.59f * y;
  return (std::sqrt(b * b + 0.56f * y * a) - b) / (2.0f * a);
}

// The source as the linear sampler reads it: clamped to the edge, the four
// texels around uv blended.
V4 filtered(const Picture& t, float u, float v) {
  const float px = u * static_cast<float>(t.size.width) - 0.5f, py = v * static_cast<float>(t.size.height) - 0.5f;
  const float bx = std::floor(px), by = std::floor(py), fx = px - bx, fy = py - by;
  const int ix = static_cast<int>(bx), iy = static_cast<int>(by);
  const V4 a = t.at(ix, iy), b = t.at(ix + 1, iy), c = t.at(ix, iy + 1), d = t.at(ix + 1, iy + 1);
  V4 out;
  for (int i = 0; i < 4; ++i) {
    const float top = a[i] + (b[i] - a[i]) * fx, bottom = c[i] + (d[i] - c[i]) * fx;
    out[i] = top + (bottom - top) * fy;
  }
  return out;
}

// The frosted-glass fill at a sample: thirteen alpha-weighted taps around
// the zoomed position, then a grain of one cell per document pixel.
std::array<float, 3> frosted(const blocks::CapsuleParams& b, const Picture& source, float x, float y, float cx,
                             float cy) {
  static constexpr float taps[13][2] = {{0, 0},          {-0.326f, -0.406f}, {-0.840f, -0.074f}, {-0.696f, 0.457f},
                                        {-0.203f, 0.621f}, {0.962f, -0.195f}, {0.473f, -0.480f},  {0.519f, 0.767f},
                                        {0.185f, -0.893f}, {0.507f, 0.064f},  {0.896f, 0.412f},   {-0.322f, -0.933f},
                                        {-0.792f, -0.598f}};
  const V4 size = f4(b.size), glass = f4(b.glass), atlas = f4(b.atlas);
  const bool display = f4(b.profile)[0] > 0.5f;
  const float zoom = std::max(1.0f, glass[1]);
  const float zx = cx + (x - cx) / zoom, zy = cy + (y - cy) / zoom;
  const float w = std::max(size[0], 1.0f), h = std::max(size[1], 1.0f);
  std::array<float, 3> sum{};
  float total = 0;
  for (const auto& t : taps) {
    const V4 s = filtered(source, clampf((zx + t[0] * glass[0]) / w, 0, 1), clampf((zy + t[1] * glass[0]) / h, 0, 1));
    for (int i = 0; i < 3; ++i) sum[i] += (display ? encode_display(s[i]) : s[i]) * s[3];
    total += s[3];
  }
  const float cellx = std::floor(x / atlas[3]), celly = std::floor(y / atlas[3]);
  const float g = fract(look::repro_sin(127.1f * cellx + 311.7f * celly) * 43758.5453123f) - 0.5f;
  std::array<float, 3> c;
  for (int i = 0; i < 3; ++i) {
    const float v = sum[i] / std::max(total, 0.001f) + g * glass[2];
    c[i] = display ? clampf(v, 0, 1) : std::max(v, 0.0f);
  }
  return c;
}

}  // namespace

V4 Picture::at(int x, int y) const { return test::twin::texel_at(texels, size, x, y); }

Walk walk(const blocks::CapsuleParams& b, const Picture& layout, const Picture& words) {
  const V4 size = f4(b.size), motion = f4(b.motion), atlas = f4(b.atlas);
  const int rows = std::max(static_cast<int>(size[2]), 1), slots = std::max(static_cast<int>(size[3]), 1);
  const bool sorted = motion[1] > 0.5f;
  const float ps = atlas[3];
  Walk w;
  w.records.assign(static_cast<size_t>(rows) * slots, Record{});
  w.runs.assign(rows, V4{});
  uint32_t k = 0;
  for (int row = 0; row < rows; ++row) {
    if (!sorted) k = start_word(row, motion[2]);
    const uint32_t start = k;
    const float direction = row % 2 == 0 ? -1.0f : 1.0f;
    const float span = size[0] + 400.0f * ps;
    const float v = direction * motion[0];
    const float whole = std::trunc(v / span);
    const float m = v - span * whole;
    float cx = -180.0f * ps + m;
    if (cx > 0) cx = cx - span;
    int budget = static_cast<int>(motion[3]);
    int filled = 0;
    for (int slot = 0; slot < slots; ++slot) {
      if (budget <= 0) break;
      const Step s = walk_step(b, layout, words, static_cast<float>(row), k, cx, budget);
      k = s.next;
      cx = s.x;
      budget -= s.used;
      if (!s.found) break;
      w.records[static_cast<size_t>(row) * slots + slot] = s.record;
      ++filled;
    }
    w.runs[row] = {static_cast<float>(start), static_cast<float>(filled), 0, 0};
  }
  return w;
}

// (scale, alpha) of a pill under the cascade; (1, 1) with the field at rest.
std::array<float, 2> cascade(const blocks::FieldParams& fp, const Record& r, const V4& size) {
  const V4 f3 = f4(fp.f3), f4v = f4(fp.f4);
  if (!(f3[2] > 0.001f)) return {1, 1};
  const float cx = r.c0[0] + r.c0[2] * 0.5f, cy = r.c0[1] + r.c0[3] * 0.5f;
  const float nx = clampf(cx / std::max(1.0f, size[0] - 1.0f), 0, 1), ny = clampf(cy / std::max(1.0f, size[1] - 1.0f), 0, 1);
  const float tone = clampf(r.c2[1], 0, 1);
  const float loop = f4v[3] > 0 ? f4v[3] : 5.0f;
  const float kc = std::max(1.0f, std::nearbyint(static_cast<float>(0.35 / 1.35) * loop));
  const float v = f4v[2] * kc;
  const float front = (v - std::floor(v)) * 1.35f - 0.2f;
  const float order = 0.75f * ny + 0.25f * nx;
  return {tone, order > front ? 0.0f : 1.0f};
}

std::vector<Pixel> draw(const blocks::CapsuleParams& b, const blocks::FieldParams& field, const Walk& walked,
                        const Picture& source, const Picture& words, const Picture& atlas_picture, bool restore) {
  const V4 size = f4(b.size), style = f4(b.style), text = f4(b.text), shadow = f4(b.shadow),
           atlas = f4(b.atlas), bg = f4(b.bg), profile = f4(b.profile);
  const uint32_t width = static_cast<uint32_t>(size[0]), height = static_cast<uint32_t>(size[1]);
  const int slots = std::max(static_cast<int>(size[3]), 1);
  const float ps = atlas[3];
  const bool display = profile[0] > 0.5f;
  const bool msaa = ps < 1;
  const V4 glass = f4(b.glass);
  const bool glass_on = glass[3] > 0.5f && glass[0] > 0.01f;
  const std::vector<std::array<float, 2>> offsets =
      msaa ? std::vector<std::array<float, 2>>{{0.375f, 0.125f}, {0.875f, 0.375f}, {0.125f, 0.625f}, {0.625f, 0.875f}}
           : std::vector<std::array<float, 2>>{{0.5f, 0.5f}};

  // The drawn pills and glyph quads, in instance order.
  struct Quad {
    float x0, y0, x1, y1;
    V4 ink;
    float glyph;
  };
  std::vector<const Record*> pills;
  std::vector<std::array<float, 2>> motion;  // (scale, alpha) per drawn pill
  std::vector<Quad> quads;
  const uint32_t longest = std::max(static_cast<uint32_t>(text[1]), 1u);
  for (size_t i = 0; i < walked.records.size(); ++i) {
    const int row = static_cast<int>(i / slots), slot = static_cast<int>(i % slots);
    if (static_cast<float>(slot) >= walked.runs[row][1] || walked.records[i].c2[3] < 0) continue;
    const std::array<float, 2> moved = cascade(field, walked.records[i], size);
    if (moved[1] <= 0.001f || moved[0] <= 0.004f) continue;
    pills.push_back(&walked.records[i]);
    motion.push_back(moved);
  }
  for (size_t n = 0; n < pills.size(); ++n) {
    const Record* r = pills[n];
    const float scale = motion[n][0];
    const int word = static_cast<int>(r->c2[3]);
    const V4 header = words.at(0, word);
    const float F = text[0];
    const float tile = divide(F, 0.95f);
    const float cx = r->c0[0] + r->c0[2] * 0.5f, cy = r->c0[1] + r->c0[3] * 0.5f;
    for (uint32_t k = 0; k < longest && static_cast<float>(k) < header[0]; ++k) {
      const V4 g = words.at(1 + static_cast<int>(k), word);
      const float off = (g[1] - header[1] * 0.5f) * F;
      const auto snap = [](float v) { return std::nearbyint(v * 256.0f) / 256.0f; };
      const float ink = r->c3[0] > 0.58f ? 0.0f : 1.0f;
      quads.push_back({snap(cx + (off + (0.0f - 0.5f) * tile) * scale), snap(cy + (0.0f - 0.5f) * tile * scale),
                       snap(cx + (off + (1.0f - 0.5f) * tile) * scale), snap(cy + (1.0f - 0.5f) * tile * scale),
                       {ink, ink, ink, r->c3[1] * motion[n][1]}, g[0]});
    }
  }

  const float cols = std::max(atlas[0], 1.0f), rows = std::max(atlas[1], 1.0f);
  const auto coverage = [&](float glyph, float lx, float ly) {
    const float g = std::nearbyint(glyph);
    const float row = std::floor(divide(g, cols));
    const float tx = g - row * cols + clampf(lx, 0, 1), ty = row + clampf(ly, 0, 1);
    const float u = divide(tx, cols), v = divide(ty, rows);
    const float pxl = u * static_cast<float>(atlas_picture.size.width) - 0.5f;
    const float pyl = v * static_cast<float>(atlas_picture.size.height) - 0.5f;
    const float bx = std::floor(pxl), by = std::floor(pyl), fx = pxl - bx, fy = pyl - by;
    const int ix = static_cast<int>(bx), iy = static_cast<int>(by);
    const V4 a = atlas_picture.at(ix, iy), bb = atlas_picture.at(ix + 1, iy), c = atlas_picture.at(ix, iy + 1),
             d = atlas_picture.at(ix + 1, iy + 1);
    float best = 0;
    for (int i = 0; i < 4; ++i) {
      const float t = a[i] + (bb[i] - a[i]) * fx, btm = c[i] + (d[i] - c[i]) * fx;
      best = std::max(best, t + (btm - t) * fy);
    }
    return best;
  };

  std::vector<Pixel> out(static_cast<size_t>(width) * height);
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t x = 0; x < width; ++x) {
      Pixel& px = out[static_cast<size_t>(y) * width + x];
      // The plate, once a pixel.
      V4 plate{};
      if (style[3] <= 0.5f) {
        const float u = (x + 0.5f) / std::max(size[0], 1.0f), v = (y + 0.5f) / std::max(size[1], 1.0f);
        const V4 s = source.at(static_cast<int>(std::floor(u * source.size.width)),
                               static_cast<int>(std::floor(v * source.size.height)));
        const float a = clampf(s[3], 0, 1);
        std::array<float, 3> rgb = {bg[0], bg[1], bg[2]};
        if (text[3] > 0.5f) rgb = {s[0], s[1], s[2]};
        if (display)
          for (float& c : rgb) c = encode_display(c);
        plate = {half(rgb[0] * a), half(rgb[1] * a), half(rgb[2] * a), half(a)};
      }
      V4 sum{};
      for (const auto& o : offsets) {
        const float sx = msaa ? std::floor(x + 0.5f) + o[0] : x + o[0];
        const float sy = msaa ? std::floor(y + 0.5f) + o[1] : y + o[1];
        V4 dst = plate;
        for (size_t n = 0; n < pills.size(); ++n) {
          const Record* r = pills[n];
          const float hx = r->c0[2] * 0.5f, hy = r->c0[3] * 0.5f;
          const float cx = r->c0[0] + hx, cy = r->c0[1] + hy;
          const float inv = 1.0f / std::max(motion[n][0], 0.001f);
          const float qx = (sx - cx) * 1.0f * inv + cx, qy = (sy - cy) * 1.0f * inv + cy;
          const float dist = rounded_rect(qx, qy, cx, cy, hx, hy, r->c1[0]);
          const float tone = clampf(r->c2[1], 0, 1);
          const float gain = 1.0f * (1.0f - tone) + std::max(shadow[3], 0.0f) * tone;
          std::array<float, 3> fill = {r->c1[1] * gain, r->c1[2] * gain, r->c1[3] * gain};
          if (display)
            for (float& c : fill) c = encode_display(c);
          if (glass_on && r->c2[2] < 0.995f) {
            const std::array<float, 3> f = frosted(b, source, sx, sy, cx, cy);
            for (int i = 0; i < 3; ++i) fill[i] = f[i] + (fill[i] - f[i]) * r->c2[2];
          }
          const float fill_alpha = r->c2[0] * motion[n][1];
          float shadow_alpha = 0;
          if (shadow[0] > 0.02f * ps) {
            const float blur = std::max(0.01f * ps, shadow[0]);
            const float sd = rounded_rect(qx, qy, cx + shadow[1], cy + shadow[2], hx, hy, r->c1[0]);
            shadow_alpha = (1.0f - smoothstepf(-0.35f * blur, 1.65f * blur, sd)) * 0.35f * fill_alpha;
          }
          const float fa = (1.0f - smoothstepf(-0.55f, 0.75f, dist / ps)) * fill_alpha;
          const float oa = fa + shadow_alpha * (1.0f - fa);
          if (oa <= 0.001f) continue;
          over(dst, {fill[0] * fa, fill[1] * fa, fill[2] * fa, oa});
        }
        for (const Quad& q : quads) {
          const float ex = 0.02f;
          if (sx < q.x0 - ex || sx > q.x1 + ex || sy < q.y0 - ex || sy > q.y1 + ex) continue;
          const bool inside = sx > q.x0 + ex && sx < q.x1 - ex && sy > q.y0 + ex && sy < q.y1 - ex;
          if (!inside) {
            px.fragile = true;
            continue;
          }
          if (q.ink[3] <= 0.001f) continue;
          const float lx = (sx - q.x0) / (q.x1 - q.x0), ly = (sy - q.y0) / (q.y1 - q.y0);
          const float a = clampf(q.ink[3] * coverage(q.glyph, lx, ly), 0, 1);
          if (a <= 0.001f) continue;
          over(dst, {q.ink[0] * a, q.ink[1] * a, q.ink[2] * a, a});
        }
        for (int i = 0; i < 4; ++i) sum[i] += dst[i];
      }
      V4 s{};
      for (int i = 0; i < 4; ++i) s[i] = half(sum[i] / static_cast<float>(offsets.size()));
      const float a = clampf(s[3], 0, 1);
      if (a <= 0.0001f) continue;
      std::array<float, 3> c = {s[0] / a, s[1] / a, s[2] / a};
      if (display)
        for (float& v : c) v = decode_display(v);
      if (restore)
        for (float& v : c) v = inverse_curve(clampf(v, 0, 1)) + std::max(v - 1.0f, 0.0f);
      px.rgba = {half(c[0]), half(c[1]), half(c[2]), half(a)};
    }
  }
  return out;
}

}  // namespace qv::fx::capsule_cloud::model
