/*
 * Computes on the CPU the picture the glyph and symbol matrix effects should give, and marks the
 * pixels whose value could tip either way on a rounding difference. `draw` fills one `Ctx`, runs
 * `analyze` over the grid to file each cell by tone or edge strength, then has `sample_look` blend
 * the marks of the cells around each sample point. Helpers report doubt by setting `fragile` in
 * the shared context, so `draw` clears that flag before each cell and each pixel and reads it
 * straight after. Settings the model does not cover give `nullopt` in place of a picture.
 */
#include "render/fx/glyph_matrix/glyph_matrix_model.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "render/graph/look/shader_math.h"
#include "render/node/twin_atlas.h"
#include "render/node/twin_math.h"
#include "render/shared/motion/motion_model.h"
#include "render/shared/motion/wgsl_twin.h"
#include "render/shared/wgsl/color_model.h"
#include "render/shared/wgsl/grid_model.h"

namespace qv::fx::glyph_matrix::model {

namespace {

using namespace qv::test::twin;
using F4 = std::array<float, 4>;

// Ties go to the even neighbour under the default rounding mode, so 2.5 gives 2 and 3.5 gives 4,
// where `std::round` would give 3 and 4.
float roundf_even(float v) { return std::nearbyint(v); }
float rsin(float v) { return motion::twin::reproducible_sin(v); }

// Narrows to half precision as a render target would, either to nearest or toward zero. The cast
// rounds to nearest, so truncation has to undo a step when the magnitude grew: 0.3 casts to
// 0.300049 and steps back to 0.299805. A finite value that overflowed to infinity steps back to
// 65504. The bits cannot be zero at the decrement, since the magnitude is by then above |v|.
float stored(Store store, float v) {
  _Float16 h = static_cast<_Float16>(v);
  if (store == Store::nearest || std::isnan(v) || std::fabs(static_cast<float>(h)) <= std::fabs(v))
    return static_cast<float>(h);
  uint16_t bits;
  std::memcpy(&bits, &h, sizeof bits);
  --bits;  // one step toward zero; the sign bit stays
  std::memcpy(&h, &bits, sizeof bits);
  return static_cast<float>(h);
}

constexpr float hair = 2e-3f;
// The margin is absolute up to |b| = 1 and relative beyond it: 0.002 around 0.5, but 0.02 around
// 10.
bool near(float a, float b) { return std::fabs(a - b) < hair * std::max(1.0f, std::fabs(b)); }
constexpr float tau = f32(6.28318530718);

// Floors to a multiple of 1/65536, which drops low bits that may differ between two sine
// implementations. The input must not be negative, as the cast to unsigned would be undefined;
// callers pass fractions.
float unit16(float v) { return static_cast<float>(static_cast<uint32_t>(std::floor(v * 65536.0f))) / 65536.0f; }

// Multiplies by the reciprocal, then uses a fused multiply-add to find the remainder x - q * d and
// fold it back in. The last bit may differ from `x / d`, so the two forms are not interchangeable
// where the result is floored.
float matrix_divide(float x, float d) {
  const float r = look::exact_div(1.0f, d);
  const float q = x * r;
  const float residual = std::fma(-q, d, x);
  return std::fma(residual, r, q);
}

float matrix_noise(float x, float y, float seed) {
  const float a = std::fma(x, f32(12.9898), std::fma(y, f32(78.233), seed * f32(37.719)));
  const float m = rsin(a) * f32(43758.5453);
  return unit16(fractf(m));
}

// What the motion field does to one mark. The defaults are neutral, so an inactive field leaves
// the mark as it was. A negative `shade` means no palette colour; `sample_look` tests for `shade
// >= 0`.
struct MarksField {
  bool on = false;
  float f = 0, zone_tone = 0, alpha = 1, scale = 1, rot = 0, flip_y = 1, flip_back = 0;
  V2 scatter{0, 0};
  float shade = -1;
};

// One analysed cell. `info` holds zone, intensity, coverage and the tangent's x; `rgb` holds the
// mean colour with the tangent's y in its fourth slot. The tangent is split over both, so the two
// must be written together.
struct Cell {
  F4 info{};
  F4 rgb{};
  float growth = 1;
};

// The uniforms as floats plus the state of the run. It refers to the source pixels and the atlas
// without owning them, so both must outlive it. `draw` fills it by position: a member added or
// moved here needs the same change in that initialiser.
struct Ctx {
  const std::vector<Rgba>& px;
  Size src_size;
  F4 res_cell, tone, grid, thr, motion, anim, flags, hdr, atlas, fg, bg;
  motion::model::Field field;
  motion::model::Moves moves;
  motion::model::Flags mflags;
  F4 f0, f1, f2, f3, f4v;
  const Atlas& atlas_px;
  Store store;
  // Sticky: helpers only raise it with `|=`, and whoever wants the doubt of one step alone must
  // save, clear and restore it around that step.
  bool fragile = false;

  float res_x() const { return res_cell[0]; }
  float res_y() const { return res_cell[1]; }
  float cw() const { return res_cell[2]; }
  float ch() const { return res_cell[3]; }
  float s() const { return atlas[3]; }
  bool display() const { return flags[3] > 0.5f; }
  bool animate() const { return anim[2] > 0.5f; }
};

// Coordinates outside the picture repeat its border texel. The `max` with 1 keeps the upper bound
// of the clamp from dropping below 0; the picture must still hold a texel.
Rgba texel(const Ctx& c, int x, int y) {
  x = std::clamp(x, 0, static_cast<int>(std::max(c.src_size.width, 1u)) - 1);
  y = std::clamp(y, 0, static_cast<int>(std::max(c.src_size.height, 1u)) - 1);
  return c.px[static_cast<size_t>(y) * c.src_size.width + static_cast<size_t>(x)];
}

Rgba matrix_sample(const Ctx& c, float px, float py, float scale) {
  // At a scale of exactly 1 the texel is read unfiltered. Otherwise texel centres are lined up
  // first: pixel 3 at scale 2 lands on 3.5 * 2 - 0.5 = 6.5, the even mix of texels 6 and 7.
  if (scale == 1.0f) return texel(c, static_cast<int>(std::floor(px)), static_cast<int>(std::floor(py)));
  const float x = (px + 0.5f) * scale + -0.5f, y = (py + 0.5f) * scale + -0.5f;
  const int ax = static_cast<int>(std::floor(x)), ay = static_cast<int>(std::floor(y));
  const float wx = fractf(x), wy = fractf(y);
  const Rgba top = lerp4(texel(c, ax, ay), texel(c, ax + 1, ay), wx);
  const Rgba bottom = lerp4(texel(c, ax, ay + 1), texel(c, ax + 1, ay + 1), wx);
  return lerp4(top, bottom, wy);
}

// Source texels per sampling pixel, from the widths alone and used for both axes: a 1600 wide
// source for an 800 wide output with `s()` of 1 gives 2.
float source_scale(const Ctx& c) { return matrix_divide(c.s() * static_cast<float>(c.src_size.width), c.res_x()); }

// `bit` is the bit's value, not its index. For word 22 and bit 4, floor(22 / 4) = 5 is odd, so the
// flag is set; for bit 8, floor(22 / 8) = 2 is even, so it is not.
bool packed_flag(float word, float bit) {
  const float b = std::floor(word / bit);
  return b - 2.0f * std::floor(b / 2.0f) > 0.5f;
}

// Counts whole cells: 100 pixels with cells of 30 make 3 columns, and the last 10 pixels have no
// cell of their own. `draw` sizes the cell array with the same two functions that `valid_cell`
// checks against, which keeps its index in range.
float columns(const Ctx& c) { return std::max(0.0f, std::floor(c.res_x() / c.cw())); }
float rows(const Ctx& c) { return std::max(0.0f, std::floor(c.res_y() / c.ch())); }
bool valid_cell(const Ctx& c, float x, float y) { return x >= 0 && x < columns(c) && y >= 0 && y < rows(c); }

float luma(V3 rgb) { return std::fma(rgb[0], f32(0.299), std::fma(rgb[1], f32(0.587), rgb[2] * f32(0.114))); }

float tone_of(Ctx& c, float lum) {
  float v = qv::test::twin::grid_tone_curve(lum, c.tone[0], c.tone[1], c.tone[2]);
  // Inversion comes after the curve, so the curve acts on the same tones whether or not they are
  // inverted.
  if (c.tone[3] > 0.5f) v = 1.0f - v;
  return v;
}

// Position in the loop, from 0 up to 1, with the period held to at least 1: a clock of 7 over a
// period of 5 gives 0.4. It is 0 when animation is off.
float phi(const Ctx& c) {
  if (!c.animate()) return 0;
  return fractf(c.hdr[1] / std::max(1.0f, c.anim[1]));
}

// Sideways offset of a whole row: a sine sway, plus a jolt for rows picked by a hash. Analysis and
// drawing both call it with the same row, so a mark stays over the pixels its cell was measured
// from.
float row_shift(Ctx& c, float row) {
  if (!c.animate()) return 0;
  const float ph = phi(c);
  const float angle = ph * tau;
  float shift = c.motion[2] * std::sin(row * 0.25f + angle);
  if (c.anim[0] > 0.01f) {
    const float hash_angle = unit16(ph) * tau;
    // The phase enters the hash through its sine and, by the quarter-turn offset, its cosine, so
    // the choice of jolted rows comes round again when the loop closes.
    const float partial = std::fma(rsin(hash_angle + f32(1.57079632679)), 3.45f, rsin(hash_angle) * f32(7.89));
    const float product = std::fabs(rsin(std::fma(row, f32(12.9898), partial))) * f32(43758.5453);
    const float noise = unit16(fractf(product));
    // The hash spreads over 0 to 1, so an `anim[0]` of 0.5 jolts rows whose noise is under 0.04,
    // roughly one in twenty-five. A noise value near that limit could fall on either side, hence
    // the flag.
    c.fragile |= near(noise, c.anim[0] * 0.08f);
    if (noise < c.anim[0] * 0.08f) shift = shift + std::sin(row * 0.5f + angle) * c.motion[0] * 2.5f;
  }
  // The offset is snapped to whole steps of `s()`: a shift of 7 with steps of 2 is 3.5 steps,
  // which rounds to 4 and gives 8. Such near-ties are flagged.
  const float q = shift / c.s();
  c.fragile |= near(fractf(q), 0.5f);
  return roundf_even(q) * c.s();
}

// Files a value into zones 4 to 1, or 0 for no mark. Tests run from the highest threshold down and
// are strict: with thresholds 0.8, 0.6, 0.4 and 0.2, a value of exactly 0.6 falls to zone 2.
float zone_for(Ctx& c, float i) {
  // The factor is 4 pi, so the thresholds rise and fall twice per loop. They move together, which
  // keeps the gaps between them.
  const float pulse = c.animate() ? c.motion[3] * std::sin(phi(c) * f32(12.56637061436)) : 0.0f;
  const float t[4] = {c.thr[0] + pulse, c.thr[1] + pulse, c.thr[2] + pulse, c.thr[3] + pulse};
  // The device pow and sine differ from the model's in the last bits only.
  for (float e : t) c.fragile |= std::fabs(i - e) < 1e-4f;
  if (i > t[0]) return 4;
  if (i > t[1]) return 3;
  if (i > t[2]) return 2;
  if (i > t[3]) return 1;
  return 0;
}

// Zones 4, 3, 2 and 1 map to bit values 2, 4, 8 and 16; in `flags[0]` bit 1 is the edge switch
// read by `analyze`. Zone 0 would also map to 16, which is why `zone_visible` rejects it before
// looking at the flags.
float zone_bit(float z) { return z > 3.5f ? 2 : z > 2.5f ? 4 : z > 1.5f ? 8 : 16; }
bool zone_visible(const Ctx& c, float z) { return z >= 0.5f && packed_flag(c.flags[0], zone_bit(z)); }
bool zone_glows(const Ctx& c, float z) { return packed_flag(c.flags[1], zone_bit(z)); }
// Zones that do not glow have a gain of 1, so callers can multiply by it without asking first. A
// negative gain counts as 0.
float emissive(const Ctx& c, float z) { return zone_glows(c, z) ? std::max(c.hdr[0], 0.0f) : 1.0f; }
float zone_mix(float z) { return z > 3.5f ? 1 : z > 2.5f ? 0.75f : z > 1.5f ? 0.45f : 0.25f; }
float zone_scale(float z) { return z > 3.5f ? 1.35f : z > 2.5f ? 1 : z > 1.5f ? 0.75f : 0.5f; }

// Ink over background for one mark. `anim[3]` picks the ink: 0 the foreground, 1 the cell's
// colour, 2 a 65/35 blend of cell and foreground. The two branches are not the same sum in other
// units: display mode mixes encoded values in 1/255 steps and applies the gain to the mixed
// result, while the linear path applies it to the ink before mixing.
V3 mark_color(const Ctx& c, V3 cell_rgb, float ink_ratio, float em) {
  const float k = clampf(ink_ratio, 0, 1);
  V3 out;
  if (c.display()) {
    V3 base = encode_display3({c.fg[0], c.fg[1], c.fg[2]});
    if (c.anim[3] > 1.5f) {
      const V3 e = encode_display3(cell_rgb);
      for (int i = 0; i < 3; ++i) base[i] = roundf_even((e[i] * 0.65f + base[i] * 0.35f) * 255.0f) / 255.0f;
    } else if (c.anim[3] > 0.5f) {
      base = encode_display3(cell_rgb);
    }
    const V3 bg = encode_display3({c.bg[0], c.bg[1], c.bg[2]});
    V3 ink;
    for (int i = 0; i < 3; ++i) ink[i] = roundf_even(mixf(bg[i], base[i], k) * 255.0f) / 255.0f;
    const V3 lin = decode_display3(ink);
    for (int i = 0; i < 3; ++i) out[i] = lin[i] * em;
    return out;
  }
  V3 base = {c.fg[0], c.fg[1], c.fg[2]};
  if (c.anim[3] > 1.5f) {
    for (int i = 0; i < 3; ++i) base[i] = cell_rgb[i] * 0.65f + c.fg[i] * 0.35f;
  } else if (c.anim[3] > 0.5f) {
    base = cell_rgb;
  }
  for (int i = 0; i < 3; ++i) out[i] = mixf(c.bg[i], base[i] * em, k);
  return out;
}

float field_value(const Ctx& c, float v) {
  const float h = half(v);
  const float mode = c.f0[0];
  const bool periodic = (mode > 1.5f && mode < 3.5f) || (mode > 4.5f && mode < 5.5f);
  // In the periodic modes 1 is the same place as 0, yet a value such as 0.9999 becomes 1 in half
  // precision. Wrapping it keeps it at the start of the cycle instead of past its end.
  return periodic && h == 1.0f ? 0.0f : h;
}

// Evaluates the motion field at the centre of a cell, in grid fractions: column 0 of 10 is at
// 0.05. With the field inactive the result is neutral and carries the cell's own intensity;
// otherwise `zone_tone` is the blended tone that `sample_look` files the cell by again.
MarksField field_at(Ctx& c, float cx, float cy, float intensity) {
  MarksField m;
  m.zone_tone = intensity;
  if (!c.field.active()) return m;
  m.on = true;
  const float nx = (cx + 0.5f) / std::max(1.0f, columns(c));
  const float ny = (cy + 0.5f) / std::max(1.0f, rows(c));
  const float t = c.f1[0];
  const float tv = c.field.pump(intensity);
  m.f = field_value(c, c.field.at(c.mflags, nx, ny, t, tv));
  m.zone_tone = c.field.blend_unit(tv, m.f);
  const auto gap = c.field.gap_factors(c.mflags, m.f);
  const auto reveal = c.field.reveal_factors(c.mflags, nx, ny, tv);
  m.alpha = gap[0] * reveal[0];
  m.scale = gap[1];
  if (c.field.palette_on()) m.shade = c.field.replace() ? m.f : tv;
  return m;
}

// Transforms the sample point rather than the mark, so it works by inverses: a scale of 2 halves
// the offset and the mark looks twice as large. The 0.05 floors prevent a division by zero.
V2 field_point(const MarksField& fld, V2 p) {
  p = {p[0] / std::max(0.05f, fld.scale), p[1] / std::max(0.05f, fld.scale)};
  p[1] = p[1] / std::max(0.05f, fld.flip_y);
  return p;
}

// Centre of a mark: the cell's middle, moved by the row offset, then along the edge tangent by a
// travelling wave, then snapped to a multiple of `s()`. The phase varies with column and row, so
// neighbours do not move in step.
V2 center_shifted(Ctx& c, float cx, float cy, V2 tangent, float rs) {
  float flow = 0;
  if (c.animate() && c.motion[1] > 0.001f) {
    const float a = (phi(c) * tau + cy * 0.4f) + cx * 0.3f;
    flow = c.motion[1] * std::sin(a);
  }
  const float inverse = matrix_divide(1.0f, c.s());
  const float ox = (cx + 0.5f) * c.cw() + rs, oy = (cy + 0.5f) * c.ch();
  const float x = ox * inverse + (tangent[0] * flow) * inverse;
  const float y = oy * inverse + (tangent[1] * flow) * inverse;
  // A coordinate close to a half could snap to either neighbour, which moves the whole mark by a
  // step; the caller narrows this doubt to pixels near the mark.
  c.fragile |= near(fractf(x), 0.5f) || near(fractf(y), 0.5f);
  return {roundf_even(x) * c.s(), roundf_even(y) * c.s()};
}

float glyph_seed(float cx, float cy, float mutation) {
  const float a = std::fma(cy, f32(13.7), cx * f32(37.9)) + mutation;
  return unit16(fractf(std::fabs(rsin(a)) * f32(987654.321)));
}

uint32_t glyph_index(Ctx& c, float cx, float cy, const MarksField& fld) {
  // The clock is cut into twelfths, so a cell keeps its glyph within one and is dealt anew at the
  // next: a clock of 0.3 gives floor(3.6) = 3.
  const float mutation = c.animate() ? std::floor(c.hdr[1] * 12.0f) : 0.0f;
  const float count = std::max(1.0f, roundf_even(c.grid[3]));
  const float seed = glyph_seed(cx, cy, mutation);
  // The `min` holds the index below `count` should the product ever round up to it.
  float glyph = std::min(count - 1, std::floor(seed * count));
  // The field bends the dealt index: `blend` 2 scales it, 1 replaces it and 0 adds to it. With 11
  // glyphs, a dealt glyph of 5, drive 0.5 and a field of 0.4, adding gives 5 + 0.4 * 0.5 * 11 =
  // 7.2, so glyph 7. When scaling, a field of 0.5 leaves the glyph as dealt.
  if (fld.on) {
    const float seed_norm = glyph / std::max(1.0f, count - 1);
    const float mode = c.f0[0], blend = c.f0[1], drive = c.f0[2];
    float idx;
    if (mode < 0.5f) {
      idx = seed_norm * (count - 1);
    } else if (blend > 1.5f) {
      idx = seed_norm * (count - 1) * (1.0f - drive + 2.0f * fld.f * drive);
    } else if (blend > 0.5f) {
      idx = fld.f * (count - 1);
    } else {
      idx = seed_norm * (count - 1) + fld.f * drive * count;
    }
    c.fragile |= near(fractf(idx), 0.5f);
    // Adding or scaling can run past the last glyph, so the index is clamped before it is
    // mirrored; mirroring first could give a negative index.
    float index = clampf(roundf_even(idx), 0, count - 1);
    if (fld.flip_back > 0.5f) index = count - 1 - index;
    glyph = index;
  }
  return static_cast<uint32_t>(glyph);
}

// The four channels filter alike and the largest wins.
float atlas_coverage(const Ctx& c, uint32_t glyph, V2 local) {
  const V2 uv =
      qv::test::twin::atlas_tile_uv(c.atlas[0], c.atlas[1], glyph, clampf(local[0], 0, 1), clampf(local[1], 0, 1));
  return qv::look::atlas_max_bilinear(qv::test::twin::view_of(c.atlas_px), uv[0], uv[1]);
}

bool inside(V2 uv) { return uv[0] >= 0 && uv[0] <= 1 && uv[1] >= 0 && uv[1] <= 1; }

// Maps the pixel into the mark's box, 1.24 by 1.44 times its size, then into the glyph's atlas
// tile. The size is at least one step of `s()`, so a small mark does not vanish.
float glyph_coverage(Ctx& c, float cx, float cy, float zone, V2 centre, V2 pixel, const MarksField& fld) {
  const float size = std::max(c.s(), c.cw() * zone_scale(zone) * c.grid[0]);
  const V2 h = {0.62f * size, 0.72f * size};
  const V2 p = field_point(fld, {pixel[0] - centre[0] - fld.scatter[0], pixel[1] - centre[1] - fld.scatter[1]});
  const V2 uv = {p[0] / (2.0f * h[0]) + 0.5f, p[1] / (2.0f * h[1]) + 0.5f};
  if (!inside(uv)) return 0;
  // Scales the tile lookup about its middle: at 2 the glyph fills the central half of the box. The
  // first `inside` test crops to the box, which matters when the factor is below 1; the second
  // crops to the tile, which matters above 1.
  const float k = std::max(c.hdr[3], f32(0.0001));
  const V2 scaled = {0.5f + (uv[0] - 0.5f) * k, 0.5f + (uv[1] - 0.5f) * k};
  if (!inside(scaled)) return 0;
  return atlas_coverage(c, glyph_index(c, cx, cy, fld), scaled);
}

// Box of half extents `h` with a soft edge 1.5 units wide; coverage is one half exactly on the
// outline.
float bar(V2 p, V2 h) {
  return 1.0f - smoothstepf(-0.75f, 0.75f, std::max(std::fabs(p[0]) - h[0], std::fabs(p[1]) - h[1]));
}
float len(V2 p) { return std::sqrt(p[0] * p[0] + p[1] * p[1]); }
// `w` is half the stroke: coverage falls to one half at `r - w` and at `r + w`.
float ring(V2 p, float r, float w) { return 1.0f - smoothstepf(w - 0.75f, w + 0.75f, std::fabs(len(p) - r)); }
float plus(V2 p, V2 a, V2 b) { return std::max(bar(p, a), bar(p, b)); }

// Sixteen corners at steps of pi / 8, even ones on the outer radius and odd ones on the inner,
// which makes an eight-pointed star whose first tip lies at angle -pi / 2.
V2 star_point(int i, float outer, float inner) {
  const float a = f32(-1.5707963267948966) + static_cast<float>(i) * f32(0.39269908169872414);
  const float r = i % 2 == 0 ? outer : inner;
  return {std::cos(a) * r, std::sin(a) * r};
}

// Finds the distance to the nearest side and, by counting sides crossed to the right of the point,
// whether the point is inside. The distance is negated inside, so the soft edge is centred on the
// outline.
float star(V2 p, float outer, float inner) {
  bool in = false;
  float d = 1e30f;
  for (int i = 0; i < 16; ++i) {
    const V2 a = star_point(i, outer, inner), b = star_point((i + 1) % 16, outer, inner);
    // Holds only when the ends lie on different sides of the point's height, so a level side is
    // skipped and the division below never has a zero divisor.
    if ((a[1] > p[1]) != (b[1] > p[1])) {
      const float x = a[0] + (p[1] - a[1]) / (b[1] - a[1]) * (b[0] - a[0]);
      if (p[0] < x) in = !in;
    }
    const V2 ab = {b[0] - a[0], b[1] - a[1]};
    const float t = clampf(((p[0] - a[0]) * ab[0] + (p[1] - a[1]) * ab[1]) / std::max(ab[0] * ab[0] + ab[1] * ab[1], 1e-12f), 0, 1);
    d = std::min(d, len({p[0] - (a[0] + ab[0] * t), p[1] - (a[1] + ab[1] * t)}));
  }
  return 1.0f - smoothstepf(-0.75f, 0.75f, in ? -d : d);
}

// Draws one of two shapes for the zone: star or plus, plus or ring, ring or oval, dash or dot.
// Lengths are in steps of `s()`, which keeps the soft edges about as wide at any scale.
float symbol_coverage(Ctx& c, float cx, float cy, float zone, V2 centre, V2 pixel, const MarksField& fld) {
  const float s = c.s();
  V2 p = field_point(fld, {pixel[0] - centre[0] - fld.scatter[0], pixel[1] - centre[1] - fld.scatter[1]});
  p = {p[0] / s, p[1] / s};
  if (fld.flip_back > 0.5f) p[0] = -p[0];
  const float r = std::max(0.75f, c.cw() / s * 0.5f * c.grid[0]);
  const float lw = c.grid[1] / s;
  // The roll depends on the cell alone, so the clock does not re-deal symbols as it does glyphs.
  const float seed = matrix_noise(cx, cy, 982.0f);
  // The roll picks one of two shapes; it is fragile only where they differ.
  const auto pick = [&](float threshold, float below, float above) {
    if (near(seed, threshold)) c.fragile |= std::fabs(below - above) > 1e-3f;
    return seed < threshold ? below : above;
  };
  if (zone > 3.5f)
    return pick(0.70f, star(p, 1.1f * r, 0.35f * r), plus(p, {0.9f * r, 0.75f * lw}, {0.75f * lw, 0.9f * r}));
  if (zone > 2.5f)
    return pick(0.60f, plus(p, {0.8f * r, 0.5f * lw}, {0.5f * lw, 0.8f * r}), ring(p, 0.75f * r, lw));
  if (zone > 1.5f) {
    const V2 q = {p[0] / std::max(0.5f, 0.5f * r), p[1] / std::max(0.5f, 0.85f * r)};
    // Approximates the distance to the oval by scaling with its shorter radius. With r = 4 the
    // radii are 2 and 3.4: at (3, 0) this gives the true distance 1, but at (0, 5.1) it gives 1
    // where the true one is 1.7, so the stroke is thicker at the long ends.
    const float d = std::fabs(len(q) - 1.0f) * std::min(0.5f * r, 0.85f * r);
    return pick(0.50f, ring(p, 0.65f * r, 0.85f * lw), 1.0f - smoothstepf(0.85f * lw - 0.75f, 0.85f * lw + 0.75f, d));
  }
  return pick(0.40f, bar(p, {0.625f * r, 0.4f * lw}), 1.0f - smoothstepf(0.35f * r - 0.75f, 0.35f * r + 0.75f, len(p)));
}

V3 shown(const Ctx& c, V3 v) { return encode_display3_if(c.display(), v); }

// Gathers the picture features around a point for the sound moves. Positions are clamped to the
// output before division by `s()`, so taps near the border stay on the picture.
motion::model::Features features(const Ctx& c, float ox, float oy) {
  const float s = c.s(), scale = source_scale(c);
  const float lx = std::max(c.res_x() - 1, 0.0f), ly = std::max(c.res_y() - 1, 0.0f);
  const auto at = [&](float x, float y) {
    return matrix_sample(c, roundf_even(clampf(x, 0, lx) / s), roundf_even(clampf(y, 0, ly) / s), scale);
  };
  return qv::test::twin::moves_features_at(at, ox, oy, s, c.flags[2] > 0.5f);
}

// Measures one cell with nine taps, three by three, and turns them into zone, colour and edge
// direction. Threshold and rounding doubts met here land in `c.fragile`, which `draw` keeps per
// cell.
Cell analyze(Ctx& c, float cx, float cy) {
  Cell out;
  const float s = c.s();
  const float shift = row_shift(c, cy);
  if (c.moves.active()) {
    const float ox = cx * c.cw() + shift, oy = cy * c.ch();
    const float nx = ox / std::max(c.res_x(), 1.0f), ny = oy / std::max(c.res_y(), 1.0f);
    // Growth is the ratio of the moved size to a reference of 0.625, held to 1 to 1.5: a returned
    // 0.75 gives 1.2, and a smaller size never shrinks the mark here.
    out.growth = clampf(c.moves.size_factor(c.mflags, features(c, ox, oy), 0.625f, nx, ny) / 0.625f, 1, 1.5f);
  }
  const float scale = source_scale(c);
  const int cw = static_cast<int>(roundf_even(c.cw() / s)), ch = static_cast<int>(roundf_even(c.ch() / s));
  const int start_x = static_cast<int>(roundf_even(cx * static_cast<float>(cw) + shift / s));
  const int start_y = static_cast<int>(cy) * ch;
  const int W = static_cast<int>(roundf_even(c.res_x() / s)), H = static_cast<int>(roundf_even(c.res_y() / s));
  V3 sum{0, 0, 0};
  float alpha = 0, max_edge = 0, count = 0;
  V2 grad{0, 0};
  const auto tap_luma = [&](int x, int y) {
    const Rgba v = matrix_sample(c, static_cast<float>(x), static_cast<float>(y), scale);
    return luma(shown(c, {v[0], v[1], v[2]}));
  };
  for (int j = 0; j <= 2; ++j) {
    // Taps sit at one, three and five sixths of the cell in integer arithmetic: a height of 12
    // gives 2, 6 and 10, a height of 8 gives 1, 4 and 6.
    const int y = std::clamp(start_y + ((2 * j + 1) * ch) / 6, 0, H - 1);
    for (int i = 0; i <= 2; ++i) {
      const int x = std::clamp(start_x + ((2 * i + 1) * cw) / 6, 0, W - 1);
      const Rgba v = matrix_sample(c, static_cast<float>(x), static_cast<float>(y), scale);
      float gx = 0, gy = 0, mag = 0;
      // Taps on the outermost pixels lack a full ring of neighbours and keep a gradient of 0, so
      // the frame itself does not read as an edge.
      if (x > 0 && y > 0 && x < W - 1 && y < H - 1) {
        const float tl = tap_luma(x - 1, y - 1), t = tap_luma(x, y - 1), tr = tap_luma(x + 1, y - 1);
        const float l = tap_luma(x - 1, y), r = tap_luma(x + 1, y);
        const float bl = tap_luma(x - 1, y + 1), b = tap_luma(x, y + 1), br = tap_luma(x + 1, y + 1);
        // Sobel gradient, right minus left and bottom minus top, with the middle neighbour counted
        // twice.
        gx = (std::fma(2.0f, r, tr) + br) - (std::fma(2.0f, l, tl) + bl);
        gy = (std::fma(2.0f, b, bl) + br) - (std::fma(2.0f, t, tl) + tr);
        mag = std::sqrt(gx * gx + gy * gy);
      }
      const V3 sv = shown(c, {v[0], v[1], v[2]});
      // Weighting by alpha keeps the hidden colour of transparent texels out of the mean; the sums
      // are divided by the total alpha below.
      for (int k = 0; k < 3; ++k) sum[k] = sum[k] + sv[k] * v[3];
      alpha = alpha + v[3];
      max_edge = std::max(max_edge, mag * v[3]);
      grad = {grad[0] + gx * v[3], grad[1] + gy * v[3]};
      count = count + 1;
    }
  }
  // An empty cell returns here with zone 0 and no colour, which also avoids dividing by a zero
  // alpha. Its growth is already set, and an active field may still file it into a zone.
  if (alpha <= 0.0001f) return out;
  const float coverage = alpha / count;
  V3 avg = {sum[0] / alpha, sum[1] / alpha, sum[2] / alpha};
  const V2 g2 = {matrix_divide(grad[0], alpha), matrix_divide(grad[1], alpha)};
  const float q = g2[0] * g2[0] + g2[1] * g2[1];
  const float g = std::sqrt(q);
  // One Newton step refines the square root: the error q - g * g over 2g is added to g. A zero
  // gradient skips it, as the divisor would be zero.
  const float length = g > 0 ? g + matrix_divide(std::fma(-g, g, q), 2.0f * g) : 0.0f;
  V2 tangent{0, 0};
  // The gradient turned by a quarter and made unit length, so it runs along the edge instead of
  // across it. Flat cells keep a zero tangent, and flow does not move their marks.
  if (length > 0.0001f) tangent = {matrix_divide(-g2[1], length), matrix_divide(g2[0], length)};
  const float edge_value = std::min(1.0f, max_edge / 3.0f);
  const float tone = tone_of(c, luma(avg));
  // The edge switch replaces tone by edge strength, the strongest tap over 3 and capped at 1, so a
  // gradient of 1.5 reads as 0.5. The same thresholds then serve both.
  const float intensity = packed_flag(c.flags[0], 1) ? edge_value : tone;
  const float zone = zone_for(c, intensity);
  // Decoding waits until tone has been measured, because `luma` above works on the encoded values
  // in display mode while `mark_color` expects linear ones.
  avg = decode_display3_if(c.display(), avg);
  out.info = {zone, intensity, coverage, tangent[0]};
  out.rgb = {avg[0], avg[1], avg[2], tangent[1]};
  // The targets are rgba16float; symbol mode rounds info and rgb itself.
  const bool rounded = c.grid[2] >= 0.5f;
  for (float& v : out.info) v = stored(c.store, rounded ? half(v) : v);
  for (float& v : out.rgb) v = stored(c.store, rounded ? half(v) : v);
  out.growth = stored(c.store, out.growth);
  return out;
}

Rgba over(const Ctx& c, const Rgba& dst, V3 src, float alpha) {
  const float out_a = alpha + dst[3] * (1.0f - alpha);
  V3 S = src, D = {dst[0], dst[1], dst[2]};
  if (c.display()) {
    S = encode_display3(S);
    D = encode_display3(D);
  }
  V3 prem;
  for (int i = 0; i < 3; ++i) prem[i] = S[i] * alpha + D[i] * dst[3] * (1.0f - alpha);
  const float k = std::max(0.00001f, out_a);
  if (c.display()) {
    const V3 lin = decode_display3({prem[0] / k, prem[1] / k, prem[2] / k});
    for (int i = 0; i < 3; ++i) prem[i] = lin[i] * out_a;
  }
  return {prem[0] / k, prem[1] / k, prem[2] / k, out_a};
}

// How far from its centre a mark of any zone can ink, grown by the moves.
float reach_of(const Ctx& c) {
  // The factors mirror other functions: 0.72 is the taller half extent in `glyph_coverage`, 1.35
  // the largest `zone_scale`, 1.1 the star's outer radius and 1.5 the growth limit. A change to
  // one of those needs the same change here, or doubtful pixels go unflagged.
  const float glyph = 0.72f * std::max(c.s(), c.cw() * 1.35f * c.grid[0]);
  const float r = std::max(0.75f, c.cw() / c.s() * 0.5f * c.grid[0]);
  const float symbol = (1.1f * r + c.grid[1] / c.s() + 1.0f) * c.s();
  return 1.5f * std::max(glyph, symbol) + 2.0f * c.s();
}

// Colour at one sample point: the background, then the marks of nearby cells laid on it row by row
// from the top and left to right, so where marks overlap the later cell lies on top.
Rgba sample_look(Ctx& c, const std::vector<Cell>& cells, const std::vector<bool>& cell_fragile, float x, float y,
                 bool glow_only) {
  const float s = c.s();
  const V2 wp = {x, y};
  int R = 1;
  // Large marks or a strong flow can reach past the adjacent cells, so the search widens from 3 x
  // 3 to 5 x 5.
  if (c.grid[0] > 1.25f || std::fabs(c.motion[1]) > std::min(c.cw(), c.ch()) * 0.5f) R = 2;
  const float base_row = std::floor(matrix_divide(wp[1], c.ch()));
  c.fragile |= near(fractf(wp[1] / c.ch()), 0) || near(fractf(wp[1] / c.ch()), 1);
  const Rgba src = matrix_sample(c, std::floor(x / s), std::floor(y / s), source_scale(c));
  float matte = clampf(src[3], 0, 1);
  // A source alpha under 10/255, about 0.039, counts as empty, so faint fringes get no background.
  if (matte < 10.0f / 255.0f) matte = 0;
  Rgba colour = {c.bg[0], c.bg[1], c.bg[2], clampf(c.bg[3], 0, 1) * matte};
  if (glow_only) colour = {0, 0, 0, 0};
  const uint32_t cols = static_cast<uint32_t>(columns(c));
  for (int dr = -R; dr <= R; ++dr) {
    const float row = base_row + static_cast<float>(dr);
    const float rs = row_shift(c, row);
    // Found anew for each row because rows are offset independently; with an offset of 5 and cells
    // of 10, x = 12 lies in column 0, not 1.
    const float base_col = std::floor(matrix_divide(wp[0] - rs, c.cw()));
    for (int dc = -R; dc <= R; ++dc) {
      const float col = base_col + static_cast<float>(dc);
      if (!valid_cell(c, col, row)) continue;
      const size_t at = static_cast<size_t>(row) * cols + static_cast<size_t>(col);
      const Cell& cell = cells[at];
      // Doubt about a cell spreads only to pixels its mark could touch; otherwise one doubtful
      // cell would flag pixels it has no ink on.
      if (cell_fragile[at]) {
        const float dx = wp[0] - ((col + 0.5f) * c.cw() + rs), dy = wp[1] - (row + 0.5f) * c.ch();
        c.fragile |= std::sqrt(dx * dx + dy * dy) < reach_of(c);
      }
      const V2 tangent = {cell.info[3], cell.rgb[3]};
      float zone = cell.info[0];
      const bool before = c.mflags.fragile;
      // Cleared so the test below sees the doubt of this one field evaluation, then restored for
      // the pixel as a whole.
      c.mflags.fragile = false;
      const MarksField fld = field_at(c, col, row, cell.info[1]);
      if (c.mflags.fragile) {
        const float dx = wp[0] - ((col + 0.5f) * c.cw() + rs), dy = wp[1] - (row + 0.5f) * c.ch();
        c.fragile |= std::sqrt(dx * dx + dy * dy) < reach_of(c);
      }
      c.mflags.fragile = before;
      if (fld.on) zone = zone_for(c, fld.zone_tone);
      if (!zone_visible(c, zone)) continue;
      // Glow is asked after visibility, since `zone_glows` does not reject zone 0 itself.
      if (glow_only && !zone_glows(c, zone)) continue;
      const float ox = col * c.cw() + rs, oy = row * c.ch();
      // A centre that may round either way matters only within its mark's reach.
      const bool before_centre = c.fragile;
      c.fragile = false;
      const V2 centre = center_shifted(c, col, row, tangent, rs);
      if (c.fragile) {
        const float dx = wp[0] - centre[0], dy = wp[1] - centre[1];
        c.fragile = std::sqrt(dx * dx + dy * dy) < reach_of(c) + c.s();
      }
      c.fragile |= before_centre;
      V2 point = wp;
      if (c.moves.active()) {
        // Limits growth so an enlarged mark does not outgrow the cells searched, which would cut
        // it off at a straight line. With R = 1, a size of 1 and zone 4 the cap is 1.35 / 0.972,
        // about 1.39; in zone 3 it is the full 1.5.
        const float cap = clampf((static_cast<float>(R) + 0.35f) / std::max(0.72f * zone_scale(zone) * c.grid[0], 0.001f), 1, 1.5f);
        const float growth = std::min(std::max(cell.growth, 1.0f), cap);
        if (growth > 1.0f) {
          const V2 cc = {centre[0] + fld.scatter[0], centre[1] + fld.scatter[1]};
          // The mark grows by pulling the sample point toward the centre: at growth 1.25 a pixel
          // 10 away reads the mark 8 away.
          point = {cc[0] + (wp[0] - cc[0]) / growth, cc[1] + (wp[1] - cc[1]) / growth};
        }
      }
      const float ink = c.grid[2] < 0.5f ? glyph_coverage(c, col, row, zone, centre, point, fld)
                                         : symbol_coverage(c, col, row, zone, centre, point, fld);
      float alpha = clampf(ink, 0, 1) * fld.alpha;
      if (alpha <= 0.0001f) continue;
      const float ink_base = zone_mix(zone);
      const float audio = c.moves.size_factor(c.mflags, features(c, ox, oy), ink_base, ox / c.res_x(), oy / c.res_y());
      // Sound can thin a mark but not raise its alpha past the ink: with a base of 0.75, a result
      // of 0.375 halves it, while 0.9 leaves it alone and strengthens the colour through
      // `mark_color`.
      alpha = alpha * clampf(audio / std::max(ink_base, 0.05f), 0, 1);
      if (alpha <= 0.0001f) continue;
      V3 mark = mark_color(c, {cell.rgb[0], cell.rgb[1], cell.rgb[2]}, audio, emissive(c, zone));
      // A palette colour replaces the mixed one outright, without the background share, but keeps
      // the zone's gain.
      if (fld.shade >= 0) {
        const V3 p = c.field.palette_color(fld.shade);
        const float em = emissive(c, zone);
        mark = {p[0] * em, p[1] * em, p[2] * em};
      }
      colour = over(c, colour, mark, alpha);
    }
  }
  // The device filters the atlas with 8-bit weights: ink below a step of
  // them may read as none, and a pixel inked by no more than that shows a
  // straight colour that rests on it.
  if (colour[3] > 0 && colour[3] < 2.0f / 256.0f) c.fragile = true;
  return colour;
}

}  // namespace

// Renders the whole output in row order, each pixel with its doubt flag. The cell pass must finish
// first, because a pixel reads neighbours on all sides.
std::optional<std::vector<Pixel>> draw(const std::vector<Rgba>& source, Size source_size, Size output,
                                       const Blocks& b, const Atlas& atlas, bool fine, Store store) {
  Ctx c{source, source_size,
        {f32(b.mp.resolution.x), f32(b.mp.resolution.y), f32(b.mp.cell.x), f32(b.mp.cell.y)},
        f4(b.mp.tone), f4(b.mp.grid), f4(b.mp.thresholds), f4(b.mp.motion), f4(b.mp.animation), f4(b.mp.flags),
        f4(b.mp.hdr), f4(b.mp.atlas), f4(b.mp.fg), f4(b.mp.bg),
        motion::model::Field(b.field), motion::model::Moves(b.moves), {},
        f4(b.field.f0), f4(b.field.f1), f4(b.field.f2), f4(b.field.f3), f4(b.field.f4), atlas, store};
  if (c.moves.shift()) return std::nullopt;
  // Field settings above 0.001 in these slots are not modelled, so the run ends before any work is
  // done.
  if (c.f1[3] > 0.001f || c.f2[0] > 0.001f || c.f2[1] > 0.001f || c.f2[3] > 0.001f || c.f4v[0] > 0.001f)
    return std::nullopt;

  const uint32_t cols = static_cast<uint32_t>(columns(c)), rows_n = static_cast<uint32_t>(rows(c));
  std::vector<Cell> cells(static_cast<size_t>(cols) * rows_n);
  std::vector<bool> cell_fragile(cells.size());
  for (uint32_t y = 0; y < rows_n; ++y)
    for (uint32_t x = 0; x < cols; ++x) {
      c.fragile = false;
      cells[size_t{y} * cols + x] = analyze(c, static_cast<float>(x), static_cast<float>(y));
      cell_fragile[size_t{y} * cols + x] = c.fragile;
    }
  // Checked after the cells and again after the pixels, because the field and the moves receive
  // `mflags` in both passes.
  if (!c.mflags.supported) return std::nullopt;

  const bool glow_only = c.flags[3] > 2.5f;
  std::vector<Pixel> out(size_t{output.width} * output.height);
  for (uint32_t y = 0; y < output.height; ++y) {
    for (uint32_t x = 0; x < output.width; ++x) {
      // Cleared per pixel, not per subsample, so doubt in one subsample marks the whole pixel.
      c.fragile = false;
      c.mflags.fragile = false;
      const float px = static_cast<float>(x) + 0.5f, py = static_cast<float>(y) + 0.5f;
      Rgba v;
      if (!fine) {
        v = sample_look(c, cells, cell_fragile, px, py, glow_only);
      } else {
        // The fine path averages n x n samples, as many as fit the step up to 4: `s()` of 0.5
        // gives 2 x 2 at offsets of -0.25 and 0.25, and 0.1 gives 4 x 4 instead of 10 x 10.
        const int n = static_cast<int>(std::min(4.0f, std::ceil(1.0f / c.s())));
        V3 sum{0, 0, 0};
        float a = 0;
        for (int j = 0; j < n; ++j)
          for (int i = 0; i < n; ++i) {
            const float ox = (static_cast<float>(i) + 0.5f) / static_cast<float>(n) - 0.5f;
            const float oy = (static_cast<float>(j) + 0.5f) / static_cast<float>(n) - 0.5f;
            const Rgba s = sample_look(c, cells, cell_fragile, px + ox, py + oy, glow_only);
            for (int k = 0; k < 3; ++k) sum[k] += s[k] * s[3];
            a += s[3];
          }
        const float k = std::max(a, 0.00001f);
        // Colour is divided by the summed alpha but alpha by the sample count, so empty samples
        // lower the opacity without darkening the colour. The floor on `k` covers a pixel with no
        // ink.
        v = {sum[0] / k, sum[1] / k, sum[2] / k, a / static_cast<float>(n * n)};
      }
      out[size_t{y} * output.width + x] = {v, c.fragile || c.mflags.fragile};
    }
  }
  if (!c.mflags.supported) return std::nullopt;
  return out;
}

// A weight of 0 returns `a` exactly; at 1 the result may miss `b` by a rounding error, because `a`
// is subtracted and added back.
Rgba lerp4(const Rgba& a, const Rgba& b, float w) {
  Rgba o;
  for (size_t k = 0; k < 4; ++k) o[k] = (b[k] - a[k]) * w + a[k];
  return o;
}

}  // namespace qv::fx::glyph_matrix::model
