/*
 * Works out the effect's picture on the CPU in float arithmetic, one sample at a time. draw()
 * unpacks the uniform blocks into a Ctx, and sample() then finds the cell behind a pixel, averages
 * it, tests the mask, turns its tone into a zone, applies animation, field and moves, and blends
 * the mark over the plate. The helpers also record in the Ctx whether a choice fell so close to a
 * threshold that rounding could flip it, and whether the shared motion model supports the
 * settings.
 */
#include "render/fx/grid_glyph/grid_glyph_model.h"

#include <algorithm>
#include <cmath>

#include "render/graph/look/shader_math.h"
#include "render/node/twin_math.h"
#include "render/node/twin_samples.h"
#include "render/shared/motion/motion_model.h"
#include "render/shared/motion/wgsl_twin.h"
#include "render/shared/wgsl/color_model.h"

namespace qv::fx::grid_glyph::model {

namespace {

using namespace qv::test::twin;
using F4 = std::array<float, 4>;

float len2(float x, float y) { return std::sqrt(x * x + y * y); }

constexpr float hair = 2e-3f;
// An exact tie doesn't count as near: 0.25 against 0.251 does, 0.25 against 0.25 doesn't.
bool near(float a, float b) { return a != b && std::fabs(a - b) < hair; }
// Both ends are tested because the fraction jumps at a whole number: 2.9995 leaves 0.9995 and
// 3.0005 leaves 0.0005.
bool near_whole(float x) { return near(fractf(x), 0) || near(fractf(x), 1); }
constexpr float tau = f32(6.28318530718);

// The block values are narrowed to float once, here. `px` is a reference, so the source has to
// outlive the context. A null `moves` means the moves are off, while `field` must be set before
// sampling. The helpers only ever raise `fragile` and only ever clear `supported`.
struct Ctx {
  const std::vector<Rgba>& px;
  Size src;
  F4 size, tone, glyph0, glyph1, mask0, anim, fg, bg, signal0, profile, loops;
  std::array<F4, 5> palette;
  float canvas_cell;
  F4 f0, f1, f2, f3, f4v;
  std::array<F4, 5> pal;
  const motion::model::Moves* moves = nullptr;
  const motion::model::Field* field = nullptr;
  bool supported = true;
  bool fragile = false;
};

// shown() and linear() go by the same profile flag, so what one encodes for averaging or mixing
// the other brings back.
V3 shown(const Ctx& c, V3 v) { return encode_display3_if(c.profile[0] > 0.5f, v); }
V3 linear(const Ctx& c, V3 v) { return decode_display3_if(c.profile[0] > 0.5f, v); }

Rgba texel_i(const Ctx& c, int x, int y) { return qv::test::twin::texel_at(c.px, c.src, x, y); }
Rgba texel(const Ctx& c, float x, float y) {
  return texel_i(c, static_cast<int>(std::floor(x)), static_cast<int>(std::floor(y)));
}
// nearbyint takes ties to the even number in the default rounding mode, so 2.5 reads texel 2 and
// 3.5 reads texel 4.
Rgba rounded(const Ctx& c, float x, float y) {
  return texel_i(c, static_cast<int>(std::nearbyint(x)), static_cast<int>(std::nearbyint(y)));
}

// On a canvas the pixel's centre is mapped into the source and the four alphas around it are
// blended. With a source 100 wide and an output 200 wide, pixel 3 maps to 3.5 * 0.5 - 0.5 = 1.25,
// a quarter of the way from texel 1 to texel 2. Alpha under 10/255 counts as empty.
float matte(const Ctx& c, float px, float py, bool canvas) {
  float a;
  if (canvas) {
    const float qx = (std::floor(px) + 0.5f) * static_cast<float>(c.src.width) / c.size[0] - 0.5f;
    const float qy = (std::floor(py) + 0.5f) * static_cast<float>(c.src.height) / c.size[1] - 0.5f;
    const float ox = std::floor(qx), oy = std::floor(qy), fx = qx - ox, fy = qy - oy;
    a = mixf(mixf(texel(c, ox, oy)[3], texel(c, ox + 1, oy)[3], fx),
             mixf(texel(c, ox, oy + 1)[3], texel(c, ox + 1, oy + 1)[3], fx), fy);
  } else {
    a = texel(c, px, py)[3];
  }
  a = clampf(a, 0, 1);
  return a < 10.0f / 255.0f ? 0.0f : a;
}

// Samples a sparse lattice instead of each texel. With unit 1, a cell of 32 gets step 8 and
// offsets 0, 8, 16 and 24, while a cell of 7 gets step 1 and seven offsets. The step rule never
// needs more than eight offsets a row, which is why the inner loop stops there.
Rgba cell_average(Ctx& c, float ox, float oy, float size, float unit) {
  const float step = std::max(1.0f, std::floor(size / (4.0f * unit))) * unit;
  V3 colour{};
  float alpha = 0, count = 0;
  for (int j = 0; j < static_cast<int>(c.loops[0]); ++j) {
    const float dy = static_cast<float>(j) * step;
    if (dy >= size) break;
    for (int i = 0; i < 8; ++i) {
      const float dx = static_cast<float>(i) * step;
      if (dx >= size) break;
      const Rgba t = rounded(c, ox + dx, oy + dy);
      const V3 s = shown(c, {t[0], t[1], t[2]});
      // Colour is weighted by alpha so that transparent texels don't tint the average. It is
      // divided by the alpha sum below, whereas the returned alpha is a plain mean over the
      // samples.
      for (size_t k = 0; k < 3; ++k) colour[k] = colour[k] + s[k] * t[3];
      alpha = alpha + t[3];
      count = count + 1;
    }
  }
  const float d = std::max(0.001f, alpha);
  const V3 lin = linear(c, {colour[0] / d, colour[1] / d, colour[2] / d});
  return {lin[0], lin[1], lin[2], alpha / std::max(1.0f, count)};
}

float tone(const Ctx& c, V3 rgb) {
  const V3 s = shown(c, rgb);
  const float luma = s[0] * f32(0.2126) + s[1] * f32(0.7152) + s[2] * f32(0.0722);
  float t = look::repro_pow(clampf(luma, 0, 1), 1.0f / std::max(c.tone[2], f32(0.0001)));
  t = (t - 0.5f) * (1.0f + (c.tone[1] + c.glyph1[2]) / 100.0f) + 0.5f;
  t = t + (c.tone[0] + c.glyph1[1]) / 100.0f;
  t = clampf(t, 0, 1);
  if (c.glyph1[3] > 0.5f) t = 1.0f - t;
  return t;
}

float zone_of(Ctx& c, float l) {
  // All five edges are checked before the first return, so closeness to an edge is noticed
  // whichever zone is chosen.
  for (float edge : {c.glyph0[3], 0.25f, 0.45f, 0.65f, c.glyph1[0]}) c.fragile |= near(l, edge);
  // The first match wins and a value on an edge belongs to the zone above, so 0.25 gives zone 2. A
  // first edge at or above 0.25 leaves zone 1 empty.
  if (l < c.glyph0[3]) return 0;
  if (l < 0.25f) return 1;
  if (l < 0.45f) return 2;
  if (l < 0.65f) return 3;
  if (l < c.glyph1[0]) return 4;
  return 5;
}

// The turns are rounded to a whole number, at least one, so that phase 0 and phase 1 meet without
// a jump: 3 cycles with a multiplier of 0.83 make 2.49, hence 2 turns. With practically no cycles
// only the seed and the extra angle remain.
float loop_angle(float seed, float cycles, float phase, float mult, float extra) {
  float a = 0;
  if (cycles > f32(0.0000001)) a = f32(6.2831853) * std::max(1.0f, std::nearbyint(mult * cycles)) * phase;
  return a + seed * f32(6.2831853) * mult + extra;
}

float segment(V2 p, V2 a, V2 b) {
  const float pax = p[0] - a[0], pay = p[1] - a[1], bax = b[0] - a[0], bay = b[1] - a[1];
  // Clamping keeps the nearest point between the two ends. The floor under the division covers a
  // segment of no length, which then acts as a point.
  const float h = clampf((pax * bax + pay * bay) / std::max(bax * bax + bay * bay, f32(0.0001)), 0, 1);
  return len2(pax - bax * h, pay - bay * h);
}

// Distance to the outline, from inside or outside. With h = 4, an offset of (1, 3) is 1 from the
// nearest side, and an offset of (7, 8) is past the corner by 3 and 4, so 5 away.
float square_outline(V2 p, V2 m, float h) {
  const float qx = std::fabs(p[0] - m[0]), qy = std::fabs(p[1] - m[1]);
  const float dx = std::fabs(qx - h), dy = std::fabs(qy - h);
  if ((qx <= h && dy < dx) || (qy <= h && dx <= dy)) return std::min(dx, dy);
  return len2(std::max(qx - h, 0.0f), std::max(qy - h, 0.0f));
}

float shape_alpha(const Ctx& c, V2 p, V2 m, float d, float zone) {
  const float s = c.signal0[3];
  if (zone < 0.5f) return 0;
  // The solid square uses the overlap of a one-unit pixel box with the square on each axis. For a
  // square centred on 20 with side 10, a pixel at 25.2 spans 24.7 to 25.7 and overlaps by 0.3.
  if (zone > 4.5f) {
    float o[2];
    for (size_t k = 0; k < 2; ++k) {
      const float lo = std::max(p[k] - 0.5f, m[k] - 0.5f * d), hi = std::min(p[k] + 0.5f, m[k] + 0.5f * d);
      o[k] = clampf(hi - lo, 0, 1);
    }
    return o[0] * o[1];
  }
  // The stroke is no thinner than half of `s`, and its edge fades over 0.75 * s. With s = 1 and a
  // stroke of 2, coverage is full up to distance 1 and gone at 1.75.
  const float stroke = std::max(0.5f * s, c.glyph0[1]);
  const float soft = 0.75f * s;
  float dist;
  if (zone < 2.5f) {
    const float r = zone > 1.5f ? 0.3f * d : 0.2f * d;
    if (zone < 1.5f) {
      dist = std::min(segment(p, {m[0] - r, m[1]}, {m[0] + r, m[1]}), segment(p, {m[0], m[1] - r}, {m[0], m[1] + r}));
      // The small ring's radius has a floor of `s`: with d = 10 and s = 1 it is 1, not 0.6.
      dist = std::min(dist, std::fabs(len2(p[0] - m[0], p[1] - m[1]) - std::max(s, 0.06f * d)));
    } else {
      dist = std::min(segment(p, {m[0] - r, m[1] - r}, {m[0] + r, m[1] + r}),
                      segment(p, {m[0] + r, m[1] - r}, {m[0] - r, m[1] + r}));
    }
  } else if (zone < 3.5f) {
    dist = square_outline(p, m, 0.35f * d);
  } else {
    dist = std::min(square_outline(p, m, 0.4f * d), std::fabs(len2(p[0] - m[0], p[1] - m[1]) - 0.25f * d));
  }
  return 1.0f - smoothstepf(0.5f * stroke, 0.5f * stroke + soft, dist);
}

// ---- mask ---------------------------------------------------------------------

float luma_at(const Ctx& c, float x, float y) {
  const Rgba t = texel(c, x, y);
  return luminance(shown(c, {t[0], t[1], t[2]}));
}

// Rates the texel from 0 to 1 by the rule that the code selects, turns the score into a response
// and compares that with per-pixel noise. A negative code lets everything through.
bool mask_allows(Ctx& c, float px, float py, V3 raw) {
  const float code = c.mask0[0];
  if (code < -0.5f) return true;
  const V3 s = shown(c, raw);
  const float lum = luminance(s);
  float score;
  if (code < 0.5f) {
    const V3 p = shown(c, {c.bg[0], c.bg[1], c.bg[2]});
    const float dx = s[0] - p[0], dy = s[1] - p[1], dz = s[2] - p[2];
    // 1.732 is about the square root of 3, the longest distance between two colours in the unit
    // cube, so the score spans 0 to 1.
    score = clampf(std::sqrt(dx * dx + dy * dy + dz * dz) / f32(1.732), 0, 1);
  } else if (code < 1.5f) {
    score = lum;
  } else if (code < 2.5f) {
    score = 1.0f - lum;
  } else if (code < 3.5f) {
    // Peaks at middle luminance: 0.5 scores 1, while black and white score 0.
    score = 1.0f - std::fabs(lum - 0.5f) * 2.0f;
  } else if (code < 4.5f) {
    const float hi = std::max({s[0], s[1], s[2]}), lo = std::min({s[0], s[1], s[2]});
    score = hi > f32(0.001) ? (hi - lo) / hi : 0.0f;
  } else if (code < 5.5f) {
    const float a = luma_at(c, px + 1, py), b = luma_at(c, px - 1, py), cc = luma_at(c, px, py + 1),
                d = luma_at(c, px, py - 1);
    score = clampf(len2(a - b, cc - d) * 4.0f, 0, 1);
  } else {
    float sum = 0, squares = 0;
    for (int j = -1; j <= 1; ++j)
      for (int i = -1; i <= 1; ++i) {
        const float l = luma_at(c, px + static_cast<float>(i), py + static_cast<float>(j));
        sum = sum + l;
        squares = squares + l * l;
      }
    const float mean = sum / 9.0f;
    const float sd = std::sqrt(std::max(0.0f, squares / 9.0f - mean * mean));
    score = clampf(std::max(sd * 6.5f, std::fabs(lum - mean) * 4.0f), 0, 1);
  }
  const float thr = c.mask0[1], soft = c.signal0[0];
  float response = score > thr ? 1.0f : 0.0f;
  if (soft > f32(0.0001)) {
    response = smoothstepf(thr - soft, thr + soft, score);
  } else {
    // Only the hard step flips at the threshold; the soft ramp passes through it smoothly.
    c.fragile |= near(score, thr);
  }
  const float n = matrix_noise(std::floor(px), std::floor(py), 0);
  c.fragile |= near(response, n);
  // The noise dithers partial responses: a response of 0.7 passes where the noise is below 0.7,
  // about seven cells in ten. A response of 0 never beats it. The last flag inverts the verdict.
  return (response > n) != (c.mask0[2] > 0.5f);
}

// ---- field ----------------------------------------------------------------------

bool field_on(const Ctx& c) {
  // sample() skips its whole field section when this is false, so a setting read there needs a
  // term here. Scatter, in f2[1], has its own test before the inverse walk.
  return c.f0[0] > 0.5f || c.f3[3] > 0.5f || c.f1[1] > 0.001f || c.f2[2] > 0.001f || c.f2[3] > 0.001f ||
         c.f3[0] > 0.001f || c.f3[2] > 0.001f || c.f1[3] > 0.001f || c.f2[0] > 0.001f || c.f4v[0] > 0.001f;
}
float loop_len(const Ctx& c) { return c.f4v[3] > 0 ? c.f4v[3] : 5.0f; }
// A whole number of cycles per loop lets the motion close on itself: a rate of 0.25 over 5 seconds
// makes 1.25, hence 1 cycle.
float cycles_of(const Ctx& c, float rate) { return std::max(1.0f, std::nearbyint(rate * loop_len(c))); }

float field_pump(const Ctx& c, float v) {
  const float pump = c.f3[0];
  if (pump <= 0.001f) return v;
  const float k = cycles_of(c, 2.0f / tau);
  const float e = 1.0f + std::sin(tau * k * c.f4v[2]) * 0.55f * pump;
  // The exponent swings around 1, from 0.45 to 1.55 at full pump, so the tone brightens and
  // darkens in turn. The clamp keeps a negative base out of pow.
  return std::pow(clampf(v, 0, 1), e);
}

// Folds a shared model's answer into the sample's.
void take(Ctx& c, const motion::model::Flags& f) {
  c.fragile |= f.fragile;
  c.supported &= f.supported;
}

// The moves' features at a cell origin (clamped into the picture), with the
// edge when the moves read it.
motion::model::Features features_at(const Ctx& c, float x, float y) {
  const float w = c.size[0], h = c.size[1];
  const float qx = std::clamp(x, 0.0f, w - 1), qy = std::clamp(y, 0.0f, h - 1);
  const Rgba o = texel(c, qx, qy);
  float edge = 0;
  if (c.size[3] > 0.5f) {
    auto l = [&](float ax, float ay) {
      const Rgba t = texel(c, std::clamp(ax, 0.0f, w - 1), std::clamp(ay, 0.0f, h - 1));
      return motion::model::moves_luma({t[0], t[1], t[2]});
    };
    edge = clampf(len2(l(qx - 1, qy) - l(qx + 1, qy), l(qx, qy - 1) - l(qx, qy + 1)) * 2.6f, 0, 1);
  }
  return motion::model::moves_features({o[0], o[1], o[2]}, edge);
}

float field_at(Ctx& c, float nx, float ny, float t, float v) {
  const float mode = c.f0[0], scale = c.f0[3];
  // These modes are answered by the shared field model, whose flags are folded in; the rest are
  // computed below. The modes that end in a fraction jump from nearly 1 to 0 at whole numbers and
  // so mark the sample fragile, while the sine mode is smooth and needs no mark.
  if (mode > 5.5f || (mode > 2.5f && mode <= 4.5f)) {
    motion::model::Flags flags;
    const float f = c.field->at(flags, nx, ny, t, v);
    take(c, flags);
    return f;
  }
  if (mode > 4.5f) {
    const float x = v * scale - t;
    c.fragile |= near_whole(x);
    return fractf(x);
  }
  if (mode > 1.5f) {
    const float x = (nx * std::cos(f32(0.7853981)) + ny * std::sin(f32(0.7853981))) * scale - t;
    c.fragile |= near_whole(x);
    return fractf(x);
  }
  if (mode > 0.5f) {
    const float d = len2(nx - 0.5f, ny - 0.5f);
    return (std::sin((d * scale - t) * f32(6.2831853)) + 1.0f) * 0.5f;
  }
  return 0;
}

// With length 6, tone 0.4, field 0.75 and drive 1, multiplying gives 2 * 1.5 = 3, replacing gives
// 3.75 and adding gives 2 + 4.5 = 6.5. The result may pass the last index, so the caller clamps.
float ramp_index(const Ctx& c, float tone_v, float f, float len) {
  const float mode = c.f0[0], blend = c.f0[1], drive = c.f0[2];
  if (mode < 0.5f) return tone_v * (len - 1.0f);
  if (blend > 1.5f) return tone_v * (len - 1.0f) * (1.0f - drive + 2.0f * f * drive);
  if (blend > 0.5f) return f * (len - 1.0f);
  return tone_v * (len - 1.0f) + f * drive * len;
}

std::array<float, 2> field_gap(Ctx& c, float f) {
  const float gap = c.f1[1], style = c.f1[2];
  if (gap <= 0.001f || c.f0[0] < 0.5f) return {1, 1};
  // Stretches the part of the field above the gap to 0..1: a gap of 0.2 and a field of 0.6 give
  // 0.5. Depending on the style, this drives the opacity factor, the size factor or both; the
  // plain style cuts hard at the gap.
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
  // Standing still, the five colours span four blends. Once they cycle, a fifth blend from the
  // last colour back to the first closes the ring.
  if (c.f3[1] > 0.001f) {
    k = fractf(k + c.f4v[2] * cycles_of(c, 0.25f * c.f3[1]));
    segments = 5;
  }
  const int i = static_cast<int>(clampf(std::floor(k * segments), 0, segments - 1));
  const auto& a = c.pal[static_cast<size_t>(i)];
  const auto& b = c.pal[static_cast<size_t>((i + 1) % 5)];
  const float t = fractf(k * segments);
  return {mixf(a[0], b[0], t), mixf(a[1], b[1], t), mixf(a[2], b[2], t)};
}

// ---- one sample -------------------------------------------------------------------

Rgba sample(Ctx& c, float px, float py) {
  const float cs = c.glyph0[0], s = c.signal0[3], w = c.size[0], h = c.size[1];
  const float sw = static_cast<float>(c.src.width), sh = static_cast<float>(c.src.height);
  const bool canvas = sw != w || sh != h;
  const float gw = canvas ? sw : w, gh = canvas ? sh : h, gc = canvas ? c.canvas_cell : cs;
  const float cols = std::max(1.0f, std::ceil(gw / gc)), rows = std::max(1.0f, std::ceil(gh / gc));

  // The plate is taken at the pixel's own place, before the walk moves px and py.
  Rgba base{c.bg[0], c.bg[1], c.bg[2], c.bg[3] * matte(c, px, py, canvas)};
  if (c.tone[3] > 0.5f) base = {0, 0, 0, 0};
  if (c.f2[1] > 0.001f || c.moves) {
    // The inverse walk: the cell whose scattered and shifted place covers
    // the pixel.
    float wx = std::floor(px / cs) * cs, wy = std::floor(py / cs) * cs;
    bool landed = false;
    // Each try takes the guessed cell's offset off the pixel and accepts when the result falls in
    // that same cell; otherwise the cell it fell in is the next guess. With cells of 10 and an
    // offset of 4, pixel 12 first guesses cell 10, lands at 8 in cell 0, and the second try
    // confirms cell 0. Running out of tries leaves the plate.
    for (int i = 0; i < static_cast<int>(c.loops[1]); ++i) {
      const float kx = std::floor((wx + 0.5f * cs) / cs), ky = std::floor((wy + 0.5f * cs) / cs);
      motion::model::Flags flags;
      auto offset =
          c.field->scatter_offset(flags, kx / std::max(1.0f, cols - 1.0f), ky / std::max(1.0f, rows - 1.0f), cs, cs);
      if (c.moves) {
        const auto m = c.moves->offset(flags, features_at(c, wx, wy), wx / std::max(w, 1.0f), wy / std::max(h, 1.0f),
                                       cs, w, h);
        offset = {offset[0] + m[0], offset[1] + m[1]};
      }
      take(c, flags);
      const float qx = px - offset[0], qy = py - offset[1];
      c.fragile |= near_whole(qx / cs) || near_whole(qy / cs);
      const float ux = std::floor(qx / cs) * cs, uy = std::floor(qy / cs) * cs;
      if (std::fabs(ux - wx) < 0.5f && std::fabs(uy - wy) < 0.5f) {
        landed = true;
        px = qx;
        py = qy;
        break;
      }
      wx = ux;
      wy = uy;
    }
    if (!landed || wx < 0 || wy < 0 || wx >= w || wy >= h) return base;
  }
  const float draw_size = std::max(0.0f, cs - c.glyph0[2]);
  if (draw_size <= 0) return base;
  const float ox = std::floor(px / cs) * cs, oy = std::floor(py / cs) * cs;
  float mx = ox + 0.5f * cs, my = oy + 0.5f * cs;
  const float ix = std::floor(mx / cs), iy = std::floor(my / cs);
  Rgba avg;
  float kx = mx, ky = my;
  // On a canvas the average and the mask read the source's own cell at the same column and row, in
  // source texels, while the mark is still drawn in output coordinates.
  if (canvas) {
    avg = cell_average(c, ix * c.canvas_cell, iy * c.canvas_cell, c.canvas_cell, 1.0f);
    kx = (ix + 0.5f) * c.canvas_cell;
    ky = (iy + 0.5f) * c.canvas_cell;
  } else {
    avg = cell_average(c, ox, oy, cs, s);
  }
  c.fragile |= near(avg[3], 10.0f / 255.0f);
  if (avg[3] < 10.0f / 255.0f) return base;
  const Rgba raw = texel(c, kx, ky);
  // The mask judges the single texel at the cell's centre, not the average, so the whole cell gets
  // one verdict.
  if (!mask_allows(c, kx, ky, {raw[0], raw[1], raw[2]})) return base;

  const float raw_lum = tone(c, {avg[0], avg[1], avg[2]});
  const float mode = std::nearbyint(c.anim[0]);
  const float seed = matrix_noise(ix, iy, c.anim[3]);
  // The factor is 1/(2 pi), which turns an angular rate times the loop length into turns: a rate
  // of 2 over 5 seconds is about 1.59, which loop_angle() rounds to 2.
  const float cycles = c.anim[1] * c.f4v[3] * f32(0.15915494309);
  const float phase_loop = c.f4v[2];
  const float phase = loop_angle(seed, cycles, phase_loop, 1, 0);
  // Brighter cells move more: the weight runs from 0.35 at tone 0 to 1 at tone 1.
  const float weight = 0.35f + raw_lum * 0.65f;
  const float amount = c.anim[2];
  float size = draw_size, shape_lum = raw_lum;
  // Mode 1 changes the size, 2 the place and 3 the tone that picks the zone; higher modes do all
  // three with smaller swings and different multipliers, so the parts don't move in step.
  if (mode > 0.5f && mode < 1.5f) {
    size = draw_size * (1.0f + std::sin(phase) * 0.5f * amount * weight);
  } else if (mode > 1.5f && mode < 2.5f) {
    const float a = amount * cs * 0.35f * weight;
    mx = mx + std::sin(phase) * a;
    my = my + std::cos(loop_angle(seed, cycles, phase_loop, f32(0.83), f32(1.7))) * a;
  } else if (mode > 2.5f && mode < 3.5f) {
    shape_lum = clampf(raw_lum + std::sin(phase) * amount * 0.30f * weight, 0, 1);
  } else if (mode > 3.5f) {
    const float b = amount * weight;
    size = draw_size * (1.0f + std::sin(phase) * 0.30f * b);
    const float a = b * cs * 0.22f;
    mx = mx + std::sin(loop_angle(seed, cycles, phase_loop, f32(1.3), 0)) * a;
    my = my + std::cos(loop_angle(seed, cycles, phase_loop, f32(0.7), 0)) * a;
    shape_lum = clampf(raw_lum + std::sin(loop_angle(seed, cycles, phase_loop, f32(0.9), 0)) * 0.20f * b, 0, 1);
  }
  float zone = zone_of(c, shape_lum);

  float field_alpha = 1, gap_scale = 1, rotation = 0, squash = 1, shade = -1;
  if (field_on(c)) {
    const float nx = ix / std::max(1.0f, cols - 1.0f), ny = iy / std::max(1.0f, rows - 1.0f);
    const float tone_v = field_pump(c, shape_lum);
    const float f = field_at(c, nx, ny, c.f1[0], tone_v);
    // A field mode or a quantise setting picks the zone through the six-step ramp; otherwise the
    // pumped tone goes through the usual edges.
    if (c.f0[0] > 0.5f || c.f2[3] > 0.001f) {
      motion::model::Flags flags;
      zone = clampf(c.field->quantise(flags, ramp_index(c, tone_v, f, 6), ix, iy), 0, 5);
      take(c, flags);
    } else {
      zone = zone_of(c, tone_v);
    }
    const auto gap = field_gap(c, f);
    motion::model::Flags flags;
    field_alpha = gap[0] * c.field->reveal_factors(flags, nx, ny, tone_v)[0];
    take(c, flags);
    gap_scale = gap[1];
    motion::model::Flags turned;
    rotation = c.field->rotation(turned, f, ix, iy, c.f1[0]);
    take(c, turned);
    motion::model::Flags turn;
    const auto flip = c.field->flip_factors(turn, f);
    take(c, turn);
    squash = flip[0];
    if (flip[1] > 0.5f) zone = 5.0f - zone;
    // Shade stays at -1 unless the field palette is on, and the ink step below takes a negative
    // shade to mean no palette.
    if (c.f3[3] > 0.5f) shade = (c.f0[1] > 0.5f && c.f0[1] < 1.5f) ? f : tone_v;
  }

  if (c.moves) {
    // The inverse walk's last step read the features at the landed origin.
    motion::model::Flags flags;
    const auto features = features_at(c, ox, oy);
    const float factor = c.moves->size_factor(flags, features, zone / 5.0f, ox / std::max(w, 1.0f), oy / std::max(h, 1.0f));
    // The factor is rounded back to a zone, so a fraction near one half could go either way. Zone
    // 2 goes in as 0.4; a factor of 0.66 comes back as 3.3 and gives zone 3.
    c.fragile |= flags.fragile || near(fractf(factor * 5.0f), 0.5f);
    c.supported &= flags.supported;
    zone = clampf(std::nearbyint(factor * 5.0f), 0, 5);
  }

  V3 ink{c.fg[0], c.fg[1], c.fg[2]};
  const V3 avg3{avg[0], avg[1], avg[2]};
  // Later choices override earlier ones: the foreground or averaged colour first, then the zone's
  // palette entry, then the field palette.
  if (c.signal0[1] > 2.5f) {
    const V3 a = shown(c, avg3), b = shown(c, ink);
    ink = linear(c, {mixf(a[0], b[0], 0.32f), mixf(a[1], b[1], 0.32f), mixf(a[2], b[2], 0.32f)});
  } else if (c.signal0[1] > 0.5f) {
    ink = avg3;
  }
  if (c.mask0[3] > 0.5f && zone > 0.5f) {
    const F4& p = c.palette[static_cast<size_t>(clampf(zone, 1, 5)) - 1];
    ink = {p[0], p[1], p[2]};
  }
  if (shade >= 0) ink = field_palette(c, shade);
  // The gain runs from 1 at tone 0 to signal0[2] at tone 1.
  const float g = mixf(1.0f, std::max(c.signal0[2], 0.0f), clampf(shape_lum, 0, 1));
  for (float& v : ink) v = v * g;

  V2 at{px, py};
  // The pixel is turned and scaled the opposite way instead of the shape: at a scale of 0.5, a
  // pixel 3 from the centre is tested as if it were 6 away. The floors of 0.05 keep the divisions
  // finite.
  if (rotation != 0 || gap_scale != 1 || squash != 1) {
    float dx = px - mx, dy = py - my;
    const float cr = std::cos(rotation), sr = std::sin(rotation);
    const float rx = dx * cr + dy * sr, ry = dy * cr - dx * sr;
    dx = rx / std::max(0.05f, gap_scale);
    dy = ry / std::max(0.05f, gap_scale) / std::max(0.05f, squash);
    at = {mx + dx, my + dy};
  }
  const float coverage = shape_alpha(c, at, {mx, my}, size, zone) * field_alpha;
  const V3 b = shown(c, {base[0], base[1], base[2]}), k = shown(c, ink);
  const V3 rgb = linear(c, {mixf(b[0], k[0], coverage), mixf(b[1], k[1], coverage), mixf(b[2], k[2], coverage)});
  // Taking the larger alpha means a mark can't make the plate more transparent.
  return {rgb[0], rgb[1], rgb[2], std::max(base[3], coverage * clampf(avg[3], 0, 1))};
}

}  // namespace

// Fused multiply-adds round once per step, and the sine comes from the shared reproducible
// version, so the hash gives repeatable bits. The result is cut to steps of 1/65536.
float matrix_noise(float x, float y, float seed) {
  const float a = std::fma(x, f32(12.9898), std::fma(y, f32(78.233), std::fma(seed, f32(37.719), 0.0f)));
  const float m = std::fma(motion::twin::reproducible_sin(a), f32(43758.5453), 0.0f);
  return static_cast<float>(static_cast<uint32_t>(fractf(m) * 65536.0f)) / 65536.0f;
}

std::optional<std::vector<Pixel>> draw(const std::vector<Rgba>& source, Size source_size, Size output,
                                       const Blocks& b) {
  const blocks::GridGlyphParams& p = b.gg;
  const motion::model::Moves moves(b.moves);
  const motion::model::Field field(b.field);
  Ctx c{source,
        source_size,
        f4(p.size),
        f4(p.tone),
        f4(p.glyph0),
        f4(p.glyph1),
        f4(p.mask0),
        f4(p.anim),
        f4(p.fg),
        f4(p.bg),
        f4(p.signal0),
        f4(p.profile),
        f4(p.loops),
        {f4(p.palette0), f4(p.palette1), f4(p.palette2), f4(p.palette3), f4(p.palette4)},
        f32(p.canvasCell),
        f4(b.field.f0),
        f4(b.field.f1),
        f4(b.field.f2),
        f4(b.field.f3),
        f4(b.field.f4),
        {f4(b.field.pal0), f4(b.field.pal1), f4(b.field.pal2), f4(b.field.pal3), f4(b.field.pal4)}};
  // The context keeps pointers to the local `moves` and `field`, so it must not outlive this call.
  if (b.moves.head.y > 0.001) c.moves = &moves;
  c.field = &field;
  // features_at() reads the source at output coordinates, so with moves on a source of another
  // width gets no answer.
  if (c.moves && c.src.width != output.width) return std::nullopt;
  const float s = c.signal0[3];
  int n = 1;
  // A smaller `s` raises the sample setting for averaging: 0.5 gives 2, 0.3 gives 4, and the
  // limits hold it at 4 below that.
  if (s < 1.0f) n = static_cast<int>(std::min(4.0f, std::ceil(1.0f / std::max(s, 0.25f))));
  return test::averaged_pixels<Pixel>(output, n, c, [&](float x, float y) { return sample(c, x, y); });
}

}  // namespace qv::fx::grid_glyph::model
