/*
 * Computes on the CPU, pixel by pixel, what the inscribe shader should output, so that tests can
 * compare the two. `draw` unpacks the blocks into one context and calls `look` once per pixel, or
 * several times when a slot supersamples. `look` finds the cell, reads its colour and tone, picks
 * a glyph, lets the field and moves alter it, and blends the ink over the picture. Decisions close
 * to a threshold are reported to shared flags, which mark the pixel as fragile. The order of the
 * float operations is part of the result, so regrouping an expression can break the match.
 */
#include "render/fx/inscribe/inscribe_model.h"

#include <algorithm>
#include <cmath>

#include "render/graph/look/shader_math.h"
#include "render/node/twin_atlas.h"
#include "render/node/twin_math.h"
#include "render/shared/motion/motion_model.h"
#include "render/shared/motion/wgsl_twin.h"
#include "render/shared/wgsl/color_model.h"
#include "render/shared/wgsl/grid_model.h"

namespace qv::fx::inscribe::model {

namespace {

using namespace qv::test::twin;
using F4 = std::array<float, 4>;
namespace mm = motion::model;

// One draw's inputs, narrowed to f32. Functions that can mark a close decision take it as
// non-const because they write `flags`. `field_block` stays beside `field` because some steps read
// its raw lanes.
struct Ctx {
  Picture src;
  Picture pic;
  const Atlas* atlas;
  F4 size, tone, ink, mask, fg, shimmer, bgTint, atl, hdr, profile;
  blocks::FieldParams field_block;
  mm::Field field;
  mm::Moves moves;
  mm::Flags flags;
};

// Blending happens on shown values and the result returns through `linear`; with `profile[0]` off
// both leave the colour as it is.
V3 shown(const Ctx& c, V3 v) { return encode_display3_if(c.profile[0] > 0.5f, v); }
V3 linear(const Ctx& c, V3 v) { return decode_display3_if(c.profile[0] > 0.5f, v); }
V3 rgb_of(const Rgba& t) { return {t[0], t[1], t[2]}; }

// Floors before the cast, since a plain cast would round -0.5 up to texel 0 instead of down to -1.
Rgba texel(const Picture& p, float x, float y) {
  return texel_at(*p.pixels, p.size, static_cast<int>(std::floor(x)), static_cast<int>(std::floor(y)));
}

Rgba source_at(const Ctx& c, float x, float y, bool canvas) {
  if (canvas) return texel(c.src, x / c.hdr[1], y / c.hdr[1]);
  return texel(c.src, x, y);
}

float plain_lum(const Ctx& c, V3 rgb) {
  const V3 s = shown(c, rgb);
  return f32(0.2126) * s[0] + f32(0.7152) * s[1] + f32(0.0722) * s[2];
}

Rgba picture_at(const Ctx& c, float px, float py) {
  const float w = static_cast<float>(c.pic.size.width), h = static_cast<float>(c.pic.size.height);
  if (w == c.size[0] && h == c.size[1]) return texel(c.pic, px, py);
  // Bilinear by hand. Flooring first snaps to the pixel centre, so all subsamples inside one pixel
  // read the same picture value. With a picture half the output's width, px 3.5 gives 3.5 * 0.5 -
  // 0.5 = 1.25: texels 1 and 2, weighted 0.75 and 0.25.
  const float qx = (std::floor(px) + 0.5f) * w / c.size[0] - 0.5f;
  const float qy = (std::floor(py) + 0.5f) * h / c.size[1] - 0.5f;
  const float ox = std::floor(qx), oy = std::floor(qy), fx = qx - ox, fy = qy - oy;
  const Rgba a = texel(c.pic, ox, oy), b = texel(c.pic, ox + 1, oy), d0 = texel(c.pic, ox, oy + 1),
             d1 = texel(c.pic, ox + 1, oy + 1);
  Rgba out{};
  for (size_t k = 0; k < 4; ++k) out[k] = mixf(mixf(a[k], b[k], fx), mixf(d0[k], d1[k], fx), fy);
  return out;
}

mm::Features features(const Ctx& c, float ax, float ay, bool canvas) {
  const float qx = clampf(ax, 0, c.size[0] - 1), qy = clampf(ay, 0, c.size[1] - 1);
  return qv::test::twin::moves_features_at([&](float x, float y) { return source_at(c, x, y, canvas); }, qx, qy,
                                           canvas ? c.hdr[1] : 1.0f, c.atl[3] > 0.5f);
}

// Tap 0 must stay the centre, because `read_cell` takes the cell's colour from it.
V2 tap(float ox, float oy, float pitch, int k) {
  static constexpr float at[5][2] = {{0.5f, 0.5f}, {0.25f, 0.25f}, {0.75f, 0.25f}, {0.25f, 0.75f}, {0.75f, 0.75f}};
  return {ox + at[k][0] * pitch, oy + at[k][1] * pitch};
}

// Colour comes from the centre alone, while alpha is the mean of five taps: two opaque taps among
// clear ones give 0.4.
Rgba read_cell(const Ctx& c, float ox, float oy, float pitch) {
  const V2 m = tap(ox, oy, pitch, 0);
  const Rgba centre = texel(c.src, m[0], m[1]);
  float alpha = 0;
  for (int k = 0; k < 5; ++k) {
    const V2 q = tap(ox, oy, pitch, k);
    alpha = alpha + texel(c.src, q[0], q[1])[3];
  }
  return {centre[0], centre[1], centre[2], alpha / 5.0f};
}

// Mode codes are tested from the highest down at half steps, so each `if` relies on the ones
// before it. `background` matters only to mode 0, the last case.
float mask_score(Ctx& c, V2 q, float mode, V3 background) {
  const V3 col = rgb_of(texel(c.src, q[0], q[1]));
  if (mode > 4.5f) {
    auto lum = [&](float dx, float dy) { return plain_lum(c, rgb_of(texel(c.src, q[0] + dx, q[1] + dy))); };
    const float gx = lum(1, 0) - lum(-1, 0), gy = lum(0, 1) - lum(0, -1);
    // The gain of 4 makes a luminance difference of 0.25 across the two neighbours score the full
    // 1.
    return clampf(std::sqrt(gx * gx + gy * gy) * 4.0f, 0, 1);
  }
  if (mode > 3.5f) {
    const V3 d = encode_display3(col);
    const float hi = std::max(d[0], std::max(d[1], d[2])), lo = std::min(d[0], std::min(d[1], d[2]));
    // Near black the ratio would divide by almost nothing, so such a colour counts as unsaturated.
    return hi <= f32(0.001) ? 0.0f : (hi - lo) / hi;
  }
  const float lum = plain_lum(c, col);
  if (mode > 2.5f) return 1.0f - std::fabs(lum - 0.5f) * 2.0f;
  if (mode > 1.5f) return 1.0f - lum;
  if (mode > 0.5f) return lum;
  const V3 s = shown(c, col);
  const float dx = s[0] - background[0], dy = s[1] - background[1], dz = s[2] - background[2];
  // 1.732 is about the square root of 3, the distance from black to white, which brings the score
  // into 0..1.
  return clampf(std::sqrt(dx * dx + dy * dy + dz * dz) / f32(1.732), 0, 1);
}

bool mask_passes(Ctx& c, float ox, float oy, float pitch) {
  if (c.mask[0] < -0.5f) return true;
  const float mode = std::nearbyint(c.mask[0]);
  V3 bg{};
  // Only the subject mode needs a background, taken as the mean of the source's four corner
  // texels.
  if (mode < 0.5f) {
    const float lx = static_cast<float>(c.src.size.width) - 1, ly = static_cast<float>(c.src.size.height) - 1;
    const V3 a = shown(c, rgb_of(texel(c.src, 0, 0))), b = shown(c, rgb_of(texel(c.src, lx, 0))),
             d = shown(c, rgb_of(texel(c.src, 0, ly))), e = shown(c, rgb_of(texel(c.src, lx, ly)));
    for (size_t k = 0; k < 3; ++k) bg[k] = (a[k] + b[k] + d[k] + e[k]) * 0.25f;
  }
  int hits = 0;
  for (int k = 0; k < 5; ++k) {
    const float score = mask_score(c, tap(ox, oy, pitch, k), mode, bg);
    c.flags.near(score, c.mask[1]);
    // The `!=` inverts the test for each tap when `mask[2]` is set; two agreeing taps of five then
    // pass the cell.
    if ((score > c.mask[1]) != (c.mask[2] > 0.5f)) ++hits;
  }
  return hits >= 2;
}

// The index may leave the ramp, so the caller clamps it. For L 8, tv 0.5, f 1 and drive 0.5, the
// multiplying blend gives 3.5 * 1.5 = 5.25 and the adding one 3.5 + 4 = 7.5.
float ramp_index(const blocks::FieldParams& fp, float tv, float f, float L) {
  const float mode = f32(fp.f0.x), blend = f32(fp.f0.y), drive = f32(fp.f0.z);
  if (mode < 0.5f) return tv * (L - 1.0f);
  if (blend > 1.5f) return tv * (L - 1.0f) * (1.0f - drive + 2.0f * f * drive);
  if (blend > 0.5f) return f * (L - 1.0f);
  return tv * (L - 1.0f) + f * drive * L;
}

float quantise(Ctx& c, float index, float cx, float cy) {
  const blocks::FieldParams& fp = c.field_block;
  const float amount = f32(fp.f2.w);
  if (amount <= 0.001f) {
    c.flags.near(fractf(index), 0.5f);
    return std::nearbyint(index);
  }
  const float arg = cy * 2.3f * f32(311.7) + cx * 1.7f * f32(127.1);
  const float hash = fractf(motion::twin::reproducible_sin(arg) * f32(43758.5453));
  const float span = f32(fp.f4.w) > 0 ? f32(fp.f4.w) : 5.0f;
  // A span of zero or less reads as 5, giving 300 steps; the count is whole and at least 1.
  const float frames = std::max(1.0f, std::nearbyint(60.0f * span));
  const float frame = std::floor(f32(fp.f4.z) * frames);
  const float value = fractf(hash + frame * f32(0.61803398875));
  const float x = (index + (value - 0.5f) * amount * 1.6f) + 0.5f;
  // A value just under a whole number has a fraction near 1, so both ends are checked for a floor
  // that could tip.
  c.flags.near(fractf(x), 0);
  c.flags.near(fractf(x), 1);
  return std::floor(x);
}

float glyph_coverage(const Ctx& c, uint32_t glyph, float lx, float ly) {
  const auto uv = qv::test::twin::atlas_tile_uv(c.atl[0], c.atl[1], glyph, clampf(lx, 0, 1), clampf(ly, 0, 1));
  return qv::look::atlas_max_bilinear(*c.atlas, uv[0], uv[1]);
}

// The last cell read, kept between subsamples of one pixel. A `mask` of -1 means not tested yet,
// which is distinct from a failed test, 0.
struct CellCache {
  float ix = 0, iy = 0;
  Rgba colour{};
  float mask = -1;
  bool valid = false;
};

Rgba look(Ctx& c, float p0x, float p0y, bool canvas, CellCache& cache, bool reuse) {
  const float cell = std::max(1.0f, c.size[2]);
  const float W = c.size[0], H = c.size[1];
  const bool moves_on = c.moves.active();
  float px = p0x, py = p0y;
  // A shift warps the sample point; the landing cell's features are held.
  if (moves_on && c.moves.shift()) {
    // The offset depends on the cell landed in, which depends on the offset, so it is iterated a
    // fixed number of times. Each step subtracts from the original point; offsets do not add up.
    const int steps = 2 + static_cast<int>(c.profile[2]);
    for (int i = 0; i < steps; ++i) {
      const float ax = std::floor(px / cell) * cell, ay = std::floor(py / cell) * cell;
      const auto o = c.moves.offset(c.flags, features(c, ax, ay, canvas), ax / W, ay / H, cell, W, H);
      px = p0x - o[0];
      py = p0y - o[1];
    }
    for (float u : {px / cell, py / cell}) {
      const float f = fractf(u);
      if (f != 0) c.flags.near(f, 0);
      c.flags.near(f, 1);
    }
  }
  mm::Features held;
  const float ix = std::floor(px / cell), iy = std::floor(py / cell);
  const float ox = ix * cell, oy = iy * cell;
  if (moves_on) held = features(c, ox, oy, canvas);

  const Rgba picture = picture_at(c, px, py);
  // On a canvas the source has its own cell pitch, so `sx`, `sy` address source texels while `ox`,
  // `oy` stay in output pixels.
  const float pitch = canvas ? c.hdr[2] : cell;
  const float sx = ix * pitch, sy = iy * pitch;
  // A new cell also resets the mask, or the previous cell's verdict would be applied to it.
  if (!(reuse && cache.valid && cache.ix == ix && cache.iy == iy)) {
    cache.ix = ix, cache.iy = iy;
    cache.colour = read_cell(c, sx, sy, pitch);
    cache.mask = -1;
    cache.valid = true;
  }
  const V3 cell_colour = rgb_of(cache.colour);
  const float coverage = cache.colour[3];
  const float lum = grid_tone_curve(plain_lum(c, cell_colour), c.tone[0], c.tone[1], c.tone[2]);

  const bool transparent = c.mask[3] > 0.5f;
  V3 rgb{};
  {
    const V3 a = shown(c, rgb_of(picture)), b = shown(c, {c.bgTint[0], c.bgTint[1], c.bgTint[2]});
    const float t = clampf(c.ink[2], 0, 1);
    for (size_t k = 0; k < 3; ++k) rgb[k] = mixf(a[k], b[k], t);
  }
  if (transparent) rgb = {0, 0, 0};

  const float L = std::max(1.0f, c.ink[3]);
  // The fraction is checked against 0.5 because rounding flips there: lum 0.5 with L 8 gives 3.5,
  // an exact tie.
  c.flags.near(fractf(lum * (L - 1.0f)), 0.5f);
  float glyph = clampf(std::nearbyint(lum * (L - 1.0f)), 0, L - 1.0f);

  float cx_count = std::max(1.0f, std::floor(W / cell)), cy_count = std::max(1.0f, std::floor(H / cell));
  if (canvas) {
    cx_count = std::max(1.0f, std::floor(static_cast<float>(c.src.size.width) / c.hdr[2]));
    cy_count = std::max(1.0f, std::floor(static_cast<float>(c.src.size.height) / c.hdr[2]));
  }

  const blocks::FieldParams& fb = c.field_block;
  const bool field_on = f32(fb.f0.x) > 0.5f || f32(fb.f1.y) > 0.001f || f32(fb.f2.z) > 0.001f ||
                        f32(fb.f2.w) > 0.001f || f32(fb.f3.x) > 0.001f || f32(fb.f3.z) > 0.001f ||
                        f32(fb.f1.w) > 0.001f || f32(fb.f2.x) > 0.001f || f32(fb.f4.x) > 0.001f ||
                        f32(fb.f3.w) > 0.5f;
  // These are the neutral values when the field is off; a negative `shade` means no palette
  // colour.
  float field_alpha = 1, scale = 1, shade = -1, rotation = 0, flip = 1;
  if (field_on) {
    const float cx = std::nearbyint(ox / cell), cy = std::nearbyint(oy / cell);
    const float nx = (cx + 0.5f) / cx_count, ny = (cy + 0.5f) / cy_count;
    const float t = c.field.phase();
    const float tv = c.field.pump(lum);
    const float f = c.field.at(c.flags, nx, ny, t, tv);
    // From here the pumped tone `tv` replaces `lum` in choosing the glyph, while the ink's lift
    // and glow further down still use `lum`.
    glyph = clampf(quantise(c, ramp_index(fb, tv, f, L), cx, cy), 0, L - 1.0f);
    const auto gap = c.field.gap_factors(c.flags, f);
    const auto reveal = c.field.reveal_factors(c.flags, nx, ny, tv);
    field_alpha = gap[0] * reveal[0];
    scale = gap[1];
    rotation = c.field.rotation(c.flags, f, cx, cy, t);
    const auto turn = c.field.flip_factors(c.flags, f);
    flip = turn[0];
    if (c.field.palette_on()) shade = c.field.replace() ? f : tv;
    // Mirrors the index after clamping, so it stays on the ramp: with L 8, glyph 2 becomes 5.
    if (turn[1] > 0.5f) glyph = (L - 1.0f) - glyph;
  }

  float ink_move = 1;
  if (moves_on) {
    const float top = std::max(L - 1.0f, 1.0f);
    const float a = c.moves.size_factor(c.flags, held, glyph / top, ox / W, oy / H);
    // 0.625 * 1.6 is 1, so a move that returns this probe unchanged leaves the ink strength alone.
    const float b = c.moves.size_factor(c.flags, held, 0.625f, ox / W, oy / H);
    c.flags.near(fractf(a * top), 0.5f);
    glyph = clampf(std::nearbyint(a * top), 0, L - 1.0f);
    ink_move = b * 1.6f;
  }

  float lx = (px - ox) / cell, ly = (py - oy) / cell;
  if (field_on) {
    // Maps the pixel back into the glyph's tile, so transforms run inversely: dividing by a scale
    // of 0.5 doubles the distance from the centre and halves the glyph. The 0.05 floors prevent
    // division by zero.
    float dx = lx - 0.5f, dy = ly - 0.5f;
    const float cr = std::cos(rotation), sr = std::sin(rotation);
    const float rx = dx * cr + dy * sr, ry = dy * cr - dx * sr;
    dx = rx / std::max(0.05f, scale);
    dy = ry / std::max(0.05f, scale);
    dy = dy / std::max(0.05f, flip);
    lx = dx + 0.5f, ly = dy + 0.5f;
    for (float e : {0.0f, 1.0f}) {
      c.flags.near(lx, e);
      c.flags.near(ly, e);
    }
  }
  float glyph_ink = 0;
  if (lx >= 0 && lx <= 1 && ly >= 0 && ly <= 1) glyph_ink = glyph_coverage(c, static_cast<uint32_t>(glyph), lx, ly);

  float ink_alpha = 0;
  if (glyph_ink > 0.001f) {
    // The mask costs several texel reads, so it is tested only where ink exists and then
    // remembered for the cell.
    if (cache.mask < -0.5f) cache.mask = mask_passes(c, sx, sy, pitch) ? 1.0f : 0.0f;
    if (transparent) c.flags.near(coverage, 0.16f);
    // In transparent mode one fully opaque tap of five gives 0.2 and is enough to print.
    if (cache.mask > 0.5f && (!transparent || coverage > 0.16f)) {
      V3 colour = cell_colour;
      // Below 0.5 the ink is the foreground, above 1.5 a 55/45 blend with it, and in between the
      // cell's own colour.
      if (c.tone[3] < 0.5f) {
        colour = {c.fg[0], c.fg[1], c.fg[2]};
      } else if (c.tone[3] > 1.5f) {
        const V3 a = shown(c, cell_colour), b = shown(c, {c.fg[0], c.fg[1], c.fg[2]});
        colour = linear(c, {a[0] * 0.55f + b[0] * 0.45f, a[1] * 0.55f + b[1] * 0.45f, a[2] * 0.55f + b[2] * 0.45f});
      }
      colour = shown(c, colour);
      const float lift = 1.0f + clampf(c.ink[1], 0, 1) * (0.4f + lum * 0.6f);
      for (float& k : colour) k = clampf(k * lift, 0, 1);
      // Replaces the colour after the lift, so palette inks are not brightened by it.
      if (shade >= 0) colour = shown(c, c.field.palette_color(shade));

      float dip = 1;
      const float s = clampf(c.shimmer[0], 0, 1);
      if (s > 0.001f) {
        const float scx = std::floor((ox + cell / 2.0f) / cell), scy = std::floor((oy + cell / 2.0f) / cell);
        const float phase = fractf(std::max(0.0f, c.size[3]) / std::max(0.1f, c.shimmer[2]));
        const float band = fractf(phase * std::max(1.0f, c.shimmer[3]));
        const float at = scx / cx_count * 0.8f + scy / cy_count * 0.2f;
        float d = std::fabs(at - band);
        // Distance wraps around the sweep: a cell at 0.95 and a band at 0.05 are 0.1 apart, not
        // 0.9, so the band leaves one end as it enters the other.
        d = std::min(d, 1.0f - d);
        const float b = std::max(0.0f, 1.0f - d / 0.18f);
        dip = 1.0f - std::sin(b * f32(1.5707963)) * 0.5f * s;
      }
      const float emissive = mixf(1.0f, std::max(c.hdr[0], 0.0f), clampf(lum, 0, 1));
      // `ink_move` is split: the part below 1 thins the ink here, and the part above 1 brightens
      // it in linear light below.
      ink_alpha = glyph_ink * clampf(c.ink[0], 0, 1) * (transparent ? coverage : 1.0f) * dip * field_alpha *
                  std::min(ink_move, 1.0f);
      const V3 lin = linear(c, colour);
      const float gain = emissive * std::max(ink_move, 1.0f);
      const V3 hot = shown(c, {lin[0] * gain, lin[1] * gain, lin[2] * gain});
      for (size_t k = 0; k < 3; ++k) rgb[k] = mixf(rgb[k], hot[k], ink_alpha);
    }
  }
  const float alpha = transparent ? ink_alpha : std::max(picture[3], ink_alpha);
  const V3 out = linear(c, rgb);
  return {out[0], out[1], out[2], alpha};
}

}  // namespace

// Returns nothing as soon as a pixel needs an unsupported step, so no partial image comes back.
std::optional<std::vector<Pixel>> draw(int slot, Picture source, Picture picture, Size output, const Atlas& atlas,
                                       const Blocks& b) {
  // Slots 2 and 3 use the source as the picture too; odd slots supersample.
  const bool scale1 = slot >= 2, fine = slot % 2 == 1;
  Ctx c{scale1 ? source : source, scale1 ? source : picture, &atlas, f4(b.inscribe.size), f4(b.inscribe.tone),
        f4(b.inscribe.ink), f4(b.inscribe.mask), f4(b.inscribe.fg), f4(b.inscribe.shimmer), f4(b.inscribe.bgTint),
        f4(b.inscribe.atlas), f4(b.inscribe.hdr), f4(b.inscribe.profile), b.field, mm::Field(b.field),
        mm::Moves(b.moves), {}};
  const bool canvas = !scale1 && !(source.size == output);
  std::vector<Pixel> out;
  out.reserve(size_t{output.width} * output.height);
  for (uint32_t y = 0; y < output.height; ++y) {
    for (uint32_t x = 0; x < output.width; ++x) {
      // Cleared once per pixel, not per subsample, so one fragile subsample marks the whole pixel.
      c.flags.fragile = false;
      const float fx = static_cast<float>(x) + 0.5f, fy = static_cast<float>(y) + 0.5f;
      Rgba px{};
      if (!fine) {
        CellCache cache;
        px = look(c, fx, fy, canvas, cache, false);
      } else {
        // Samples per side grow as `hdr[1]` shrinks, up to 4: at 0.4, 1 / 0.4 = 2.5 rounds up to
        // 3, so nine samples at offsets of -1/3, 0 and 1/3.
        const int n = static_cast<int>(std::min(4.0f, std::ceil(1.0f / c.hdr[1])));
        CellCache cache;
        Rgba sum{};
        for (int i = 0; i < n * n; ++i) {
          const float offx = (static_cast<float>(i % n) + 0.5f) / static_cast<float>(n) - 0.5f;
          const float offy = (static_cast<float>(i / n) + 0.5f) / static_cast<float>(n) - 0.5f;
          if (scale1) cache = CellCache{};
          const Rgba s = look(c, fx + offx, fy + offy, canvas, cache, !scale1);
          for (size_t k = 0; k < 4; ++k) sum[k] = sum[k] + s[k];
        }
        for (size_t k = 0; k < 4; ++k) px[k] = sum[k] / static_cast<float>(n * n);
      }
      if (!c.flags.supported) return std::nullopt;
      out.push_back({px, c.flags.fragile});
    }
  }
  return out;
}

}  // namespace qv::fx::inscribe::model
