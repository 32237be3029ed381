/*
 * Reproduces the ascii passes on the CPU, pixel by pixel, so their output can be compared with the
 * GPU's. The source goes through cells, then smooth and spill, to make the pictures of a Grid;
 * inverse or forward then draws that grid, and both get their glyph, ink and alpha from
 * shade_cell. Arithmetic stays in float, with rounding to binary16 where a pass stores its result.
 * A pixel is marked fragile when a value behind it lies so close to a threshold that a tiny
 * rounding difference could change the outcome.
 */
#include "render/fx/ascii/ascii_model.h"

#include <algorithm>
#include <cmath>

#include "render/node/twin_atlas.h"
#include "render/node/twin_math.h"
#include "render/shared/motion/motion_model.h"
#include "render/shared/motion/wgsl_twin.h"

namespace qv::fx::ascii::model {

namespace {

namespace twin = qv::motion::twin;
namespace mm = qv::motion::model;
using V2 = std::array<float, 2>;
using V3 = std::array<float, 3>;

// Half width of the band around a threshold within which near() reports a tie. It is wider than
// float rounding, so a decision that could go either way on the GPU is flagged instead of
// compared.
constexpr float hair = 2e-3f;

float f32(double v) { return static_cast<float>(v); }
using qv::test::twin::half;
using qv::test::twin::half4;
using qv::test::twin::clampf, qv::test::twin::fractf, qv::test::twin::mixf;
using qv::look::residual_divide;
// The nested fma rounds once per step, and the closing 0.0f makes the innermost product round by
// itself. Plain products and sums could differ in the last bit.
float lum(V3 c) { return std::fma(c[0], 0.2126f, std::fma(c[1], 0.7152f, std::fma(c[2], 0.0722f, 0.0f))); }
V3 rgb(const Rgba& c) { return {c[0], c[1], c[2]}; }
float max3(V3 v) { return std::max(v[0], std::max(v[1], v[2])); }
bool near(float a, float b) { return a - b < hair && b - a < hair; }

struct F4s {
  Rgba f0, f1, f2, f3, f4;
};

// The parameter block narrowed to float once, so that later arithmetic doesn't run in double and
// drift from 32-bit results.
struct Block {
  V2 resolution, counts;
  Rgba tone, style, finish, atlas, hdr, boil, board, flags, fg, bg, inks;
};

Rgba v4(const blocks::V4& v) { return {f32(v.x), f32(v.y), f32(v.z), f32(v.w)}; }

F4s field_rows(const blocks::FieldParams& p) { return {v4(p.f0), v4(p.f1), v4(p.f2), v4(p.f3), v4(p.f4)}; }

Block block_of(const blocks::AsciiParams& p) {
  return {{f32(p.resolution.x), f32(p.resolution.y)},
          {f32(p.counts.x), f32(p.counts.y)},
          v4(p.tone),
          v4(p.style),
          v4(p.finish),
          v4(p.atlas),
          v4(p.hdr),
          v4(p.boil),
          v4(p.board),
          v4(p.flags),
          v4(p.fg),
          v4(p.bg),
          v4(p.inks)};
}

// The order of steps matters: power, contrast about 0.5, offset, inversion, final power. With both
// powers at 1, tone[1] at 50 and tone[0] at 10, a luminance of 0.6 becomes 0.65, then 0.75, and
// 0.25 if inverted. The clamp before the inversion keeps the base of the last power within 0 to 1.
float adjust_tone(const Block& a, float l) {
  float v = twin::reproducible_power(clampf(l, 0, 1), residual_divide(1.0f, std::max(a.tone[2], 0.0001f)));
  v = std::fma(v - 0.5f, residual_divide(a.tone[1], 100.0f) + 1.0f, 0.5f);
  v = clampf(v + residual_divide(a.tone[0], 100.0f), 0, 1);
  if (a.style[0] > 0.5f) v = 1.0f - v;
  return twin::reproducible_power(v, std::max(a.tone[3], 0.0001f));
}

// Works in unsigned integers, which wrap modulo 2^32, so the result is exact and needs no
// tolerance. A cell keeps its value until step changes.
uint32_t board_hash(uint32_t x, uint32_t y, uint32_t step) {
  uint32_t h = (x * 0x27d4eb2du) ^ (y * 0x165667b1u) ^ (step * 0x9e3779b1u);
  h = (h ^ (h >> 15u)) * 0x85ebca6bu;
  h = h ^ (h >> 13u);
  h = h * 0xc2b2ae35u;
  return h ^ (h >> 16u);
}

// Returns a fraction from 0 up to 1. The large multiplier turns a sine error of 0.000001 into a
// shift of about 0.04, which is why the reproducible sine is needed here and not the platform's.
float cell_noise(float px, float py, float seed) {
  const float arg = std::fma(px, 12.9898f, std::fma(py, 78.233f, std::fma(seed, 37.719f, 0.0f)));
  return fractf(twin::reproducible_sin(arg) * 43758.5453f);
}

// Truncates toward zero, so the result takes the sign of x: fmodf32(-1, 4) is -1, not 3. The
// callers keep y at 1 or more, which avoids a division by zero.
float fmodf32(float x, float y) { return x - y * std::trunc(x / y); }

// What one cell contributes, before it is placed. The colour is straight, with emission already
// multiplied in, and alpha is held apart. The inverse draw ignores gap_scale, rot, drop and flip,
// as it has no way to move a glyph out of its cell.
struct Shade {
  V3 color{};
  float alpha = 0;
  uint32_t glyph = 0;
  float gap_scale = 1, rot = 0, drop = 0, flip = 1;
  mm::Features features;
  V3 plate{};
  bool skip = true;
  bool fragile = false;
};

// The field and its block as the shading reads them.
struct FieldIn {
  const mm::Field& model;
  F4s block;
};

// asciiFieldPump: the loop-closed power swing of the tone.
float field_pump(const FieldIn& fi, float tone_v) {
  // The cycle count k is a whole number, so a loop phase f4[2] of 0 and of 1 give the same tone. A
  // span of 5 gives 0.318 * 5 = 1.59, rounded to 2 cycles. The exponent swings by 0.55 * amount
  // either side of 1.
  const float amount = fi.block.f3[0];
  if (amount <= 0.001f) return tone_v;
  const float span = fi.block.f4[3] > 0 ? fi.block.f4[3] : 5.0f;
  const float k = std::max(1.0f, std::nearbyint(residual_divide(2.0f, 6.28318530718f) * span));
  const float theta = 6.28318530718f * k * fi.block.f4[2];
  const float exponent = 1.0f + twin::reproducible_sin(theta) * 0.55f * amount;
  return twin::reproducible_power(clampf(tone_v, 0, 1), exponent);
}

// The result is a fractional index that may fall outside the ramp; the caller clamps it after
// quantising. With ramp_len 10, tone_v 0.5, f 1 and drive 0.5, the branches from the top give 4.5,
// 6.75, 9 and 9.5.
float field_ramp_index(const FieldIn& fi, float tone_v, float f, float ramp_len) {
  const float mode = fi.block.f0[0], blend = fi.block.f0[1], drive = fi.block.f0[2];
  if (mode < 0.5f) return tone_v * (ramp_len - 1.0f);
  if (blend > 1.5f) return tone_v * (ramp_len - 1.0f) * (1.0f - drive + 2.0f * f * drive);
  if (blend > 0.5f) return f * (ramp_len - 1.0f);
  return tone_v * (ramp_len - 1.0f) + f * drive * ramp_len;
}

// asciiFieldQuantise, the per-cell dither of the glyph index.
float field_quantise(const FieldIn& fi, mm::Flags& flags, float index, float cx, float cy) {
  // Without dither the index rounds to nearest, and a fraction close to one half is a tie to flag.
  // With dither it moves by up to 0.8 * amount either way before rounding, so index 0 can come
  // back as -1; the caller's clamp is needed.
  const float amount = fi.block.f2[3];
  if (amount <= 0.001f) {
    flags.near(fractf(index), 0.5f);
    return std::nearbyint(index);
  }
  const float arg = (cy * 2.3f) * 311.7f + (cx * 1.7f) * 127.1f;
  const float hash = fractf(twin::reproducible_sin(arg) * 43758.5453f);
  const float span = fi.block.f4[3] > 0 ? fi.block.f4[3] : 5.0f;
  // The dither changes 60 times per unit of span, so a span of 5 has 300 steps and phase 0.5 falls
  // on step 150. The hash differs from cell to cell, and each step adds the same fraction to it.
  const float frames = std::max(1.0f, std::nearbyint(60.0f * span));
  const float frame = std::floor(fi.block.f4[2] * frames);
  const float value = fractf(hash + frame * 0.61803398875f);
  const float v = index + (value - 0.5f) * amount * 1.6f + 0.5f;
  // floor jumps at whole numbers, and the fraction wraps there, so closeness has to be tested at
  // both 0 and 1.
  flags.near(fractf(v), 0);
  flags.near(fractf(v), 1);
  return std::floor(v);
}

// Decides a cell from the grid alone, in an order that later steps rely on: tone, ramp glyph,
// field, edge glyph, boil, ink, alpha. The field may replace the ramp glyph, and a strong edge
// replaces either. The inverse draw calls this for every sample, the forward draw once per cell.
Shade shade_cell(const Block& a, const FieldIn& fi, const Grid& g, int ix, int iy) {
  Shade s;
  mm::Flags flags;
  const float cx = std::max(a.counts[0], 1.0f), cy = std::max(a.counts[1], 1.0f);
  const int x = std::clamp(ix, 0, static_cast<int>(cx) - 1), y = std::clamp(iy, 0, static_cast<int>(cy) - 1);
  const Rgba src = g.cells.at(x, y);
  // The plate is the cell's own colour scaled by inks[1] when that is positive, and otherwise the
  // fixed background. It is taken before spill is added, so spilled light doesn't tint it.
  s.plate = a.inks[1] > 0 ? V3{src[0] * a.inks[1], src[1] * a.inks[1], src[2] * a.inks[1]} : V3{a.bg[0], a.bg[1], a.bg[2]};
  const float src_lum = lum(rgb(src));
  const float matte = clampf(src[3], 0, 1);
  const float gain = clampf(a.board[1], 0, 2);
  V3 cc = rgb(src);
  float spill_lum = 0;
  // Light from the two blurred pictures is added to the cell's colour. At gain 1, a value of 0.1
  // in both gives 0.1 * 1.9 = 0.19. At 0.001 or below, neither near nor far is read.
  if (gain > 0.001f) {
    const Rgba n = g.near.at(x, y), f = g.far.at(x, y);
    V3 thrown;
    for (size_t k = 0; k < 3; ++k) thrown[k] = (n[k] * 0.62f + f[k] * 0.38f) * gain * 1.9f;
    for (size_t k = 0; k < 3; ++k) cc[k] = cc[k] + thrown[k];
    spill_lum = lum(thrown);
  }
  const float board_lum = lum(cc);
  float tone = adjust_tone(a, board_lum);
  const float fl = clampf(a.board[0], 0, 2);
  bool idle = false;
  if (fl > 0.001f) {
    const uint32_t h = board_hash(static_cast<uint32_t>(x), static_cast<uint32_t>(y), static_cast<uint32_t>(a.board[3]));
    // The threshold is 0.52 of the hash range, so roughly 48 cells in 100 qualify. Comparing
    // integers keeps the choice exact. With fl at 1 the idle tone then runs from about 0.046 to
    // 0.101, and it lifts a cell only when the cell is darker than that.
    if (h >= 2233382994u) {
      const float n = static_cast<float>(h) / 4294967296.0f;
      const float idle_tone = fl * (0.026f + 0.075f * n * n);
      s.fragile |= near(tone, idle_tone);
      if (tone < idle_tone) {
        tone = idle_tone;
        idle = true;
      }
    }
  }
  // The ramp runs from bright to dark: tone 1 gives glyph 0. With L at 10, tone 0.75 gives 0.25 *
  // 9 = 2.25, so glyph 2. An index near a half could round either way and is flagged.
  float tone_v = 1.0f - tone;
  const float L = std::max(a.atlas[2], 1.0f);
  const float last = std::max(L - 1.0f, 0.0f);
  s.fragile |= near(fractf(tone_v * last), 0.5f);
  float glyph = clampf(std::nearbyint(tone_v * last), 0, last);

  float field_alpha = 1, field_shade = -1;
  // An active field picks the glyph again from the pumped tone, and that changed tone_v also feeds
  // the boil phase and the palette further down.
  if (fi.model.active()) {
    const float fx = static_cast<float>(x), fy = static_cast<float>(y);
    const float nx = fx / std::max(1.0f, cx - 1.0f), ny = fy / std::max(1.0f, cy - 1.0f);
    tone_v = field_pump(fi, tone_v);
    const float f = fi.model.at(flags, nx, ny, fi.model.phase(), tone_v);
    glyph = clampf(field_quantise(fi, flags, field_ramp_index(fi, tone_v, f, L), fx, fy), 0, L - 1.0f);
    const auto gap = fi.model.gap_factors(flags, f);
    const auto reveal = fi.model.reveal_factors(flags, nx, ny, tone_v);
    const auto flip = fi.model.flip_factors(flags, f);
    // Mirrors the glyph within the ramp: with L at 10, glyph 2 becomes 7.
    if (flip[1] > 0.5f) glyph = (L - 1.0f) - glyph;
    field_alpha = gap[0] * reveal[0];
    s.gap_scale = gap[1];
    s.drop = reveal[1];
    s.rot = fi.model.rotation(flags, f, fx, fy, fi.model.phase());
    s.flip = flip[0];
    // field_shade stays at -1 unless the field has a palette, and the ink step reads a negative
    // value as a sign to use tone_v.
    if (fi.model.palette_on()) field_shade = fi.model.replace() ? f : tone_v;
  }

  float edge = 0;
  const float structure = a.style[3], edge_glow = a.finish[3];
  // A Sobel gradient of the luminance of the eight neighbours, with border cells repeated outward.
  // It is worked out for the glow even when structure is off, but only structure can change the
  // glyph.
  if (structure > 0.001f || edge_glow > 0.001f) {
    auto l = [&](int dx, int dy) {
      const Rgba t = g.cells.at(std::clamp(x + dx, 0, int(cx) - 1), std::clamp(y + dy, 0, int(cy) - 1));
      return t[0] * 0.2126f + t[1] * 0.7152f + t[2] * 0.0722f;
    };
    const float tl = l(-1, -1), tm = l(0, -1), tr = l(1, -1), ml = l(-1, 0), mr = l(1, 0), bl = l(-1, 1),
                bm = l(0, 1), br = l(1, 1);
    const float gx = (tr + 2.0f * mr + br) - (tl + 2.0f * ml + bl);
    const float gy = (bl + 2.0f * bm + br) - (tl + 2.0f * tm + tr);
    const float m = std::sqrt(gx * gx + gy * gy);
    edge = clampf(m * 1.6f, 0, 1);
    if (structure > 0.001f) s.fragile |= near(m * structure, 0.10f);
    if (structure > 0.001f && m * structure > 0.10f) {
      // The angle is folded into half a turn, since an edge looks the same from both sides, and
      // split into four bins. A cell row brighter to the right has gy 0 and an angle of a quarter
      // turn, giving bin 2 and glyph L + 2. The modulo sends angles just under a half turn back to
      // bin 0. Edge glyphs therefore occupy L to L + 3, right after the ramp.
      float angle = std::atan2(gx, -gy);
      angle = angle - std::floor(angle / 3.1415926f) * 3.1415926f;
      s.fragile |= near(fractf(angle / 0.7853981f), 0.5f);
      const uint32_t bin = static_cast<uint32_t>(std::floor(angle / 0.7853981f + 0.5f)) % 4u;
      glyph = L + static_cast<float>(bin);
    }
  }

  float move_edge = 0;
  // Compares the cell with its left and upper neighbours only. In the first column or row the
  // neighbour is the cell itself, so that difference is zero. A step of 0.2 in one direction gives
  // 0.52.
  if (a.flags[0] > 0.5f) {
    const float here = mm::moves_luma(rgb(src));
    const float left = mm::moves_luma(rgb(g.cells.at(std::max(x - 1, 0), y)));
    const float up = mm::moves_luma(rgb(g.cells.at(x, std::max(y - 1, 0))));
    move_edge = clampf(std::sqrt((left - here) * (left - here) + (up - here) * (up - here)) * 2.6f, 0, 1);
  }
  s.features = mm::moves_features(rgb(src), move_edge);

  const float drift = clampf(a.boil[0], 0, 1);
  float blink = 1;
  if (drift > 0.001f) {
    const float boil_ticks = std::max(1.0f, a.boil[1]), blink_ticks = std::max(1.0f, a.boil[3]);
    const float phi = a.hdr[3];
    const float phase = fractf(cell_noise(static_cast<float>(x), static_cast<float>(y), 91.0f) * 0.85f + tone_v * 0.6f);
    // Only ramp glyphs boil; an edge glyph has no neighbour in the ramp to step to.
    if (glyph < L && L > 1.5f) {
      // Wrapping the tick closes the loop when boil_ticks is whole. With 8 ticks and a phase
      // offset of 3.2, phi 0 gives tick 3, and phi 1 gives 11, which wraps to 3 again.
      const float tick = fmodf32(std::floor(phi * boil_ticks + phase * 7.0f), boil_ticks);
      const float roll = cell_noise(phase * 191.0f, tick, 7.0f);
      s.fragile |= near(roll, 0.35f * drift);
      if (roll < 0.35f * drift) {
        const float up = cell_noise(phase * 53.0f, tick, 13.0f);
        s.fragile |= near(up, 0.5f);
        // The step is one glyph up or down, and a step off either end of the ramp leaves the glyph
        // where it was.
        glyph = clampf(glyph + (up > 0.5f ? 1.0f : -1.0f), 0, L - 1.0f);
      }
    }
    const float pos = phi * blink_ticks + phase * 17.0f;
    const float roll = cell_noise(phase * 29.0f, fmodf32(std::floor(pos), blink_ticks), 5.0f);
    s.fragile |= near(roll, 0.2f * drift);
    // The dip runs along half a sine, from 1 down to 0.5 and back within one tick, so a blink
    // starts and ends without a jump.
    if (roll < 0.2f * drift) blink = 1.0f - twin::reproducible_sin(fractf(pos) * 3.1415926f) * 0.5f;
  }

  const float mode = a.style[1];
  const V3 fg{a.fg[0], a.fg[1], a.fg[2]};
  V3 ink = fg;
  // Above 3.5, a channel is fully on when it reaches half of the strongest one: 0.8, 0.5, 0.2
  // becomes 1, 1, 0. A black cell turns white, as there is no strongest channel to measure
  // against. The lower modes give the cell colour with 38 percent foreground, the plain cell
  // colour, and the foreground alone.
  if (mode > 3.5f) {
    const float top = max3(cc);
    for (size_t k = 0; k < 3; ++k) ink[k] = top <= 0.000001f ? 1.0f : (cc[k] >= top * 0.5f ? 1.0f : 0.0f);
  } else if (mode > 1.5f) {
    for (size_t k = 0; k < 3; ++k) ink[k] = mixf(cc[k], fg[k], 0.38f);
  } else if (mode > 0.5f) {
    ink = cc;
  }
  // An idle glyph on an almost black cell would take almost black ink in the modes that use the
  // cell's colour and vanish, so it gets the foreground.
  if (idle && board_lum < 0.02f) ink = fg;
  if (mode > 1.5f && mode < 3.5f && a.finish[1] > 0) {
    const float m = max3(ink);
    if (m > 0.001f) {
      // One factor scales all three channels, which keeps the hue while the peak follows the
      // curve. With finish[1] at 0.4 the exponent is 0.5, so a peak of 0.25 becomes 0.5 and the
      // ink doubles. A peak above 1 is brought down to 1.
      const float k = std::pow(clampf(m, 0, 1), 1.0f / (1.0f + a.finish[1] * 2.5f)) / m;
      for (float& c : ink) c = std::max(c * k, 0.0f);
    }
  }
  if (a.inks[0] > 0 && glyph >= L)
    for (size_t k = 0; k < 3; ++k) ink[k] = mixf(ink[k], fg[k], a.inks[0]);
  if (mode <= 0.5f && (a.finish[2] > 0 || edge_glow > 0)) {
    // The clamp means edge glow can only win back what finish[2] took away. With finish[2] at 1,
    // luminance 0.3, edge 0.5 and glow 0.4 the factor is 0.5; with finish[2] at 0 it is already 1.
    const float k = clampf(1.0f - a.finish[2] + a.finish[2] * src_lum + edge * edge_glow, 0, 1);
    for (size_t i = 0; i < 3; ++i) ink[i] = fg[i] * k;
  }
  // The palette colour replaces the ink chosen so far, so it has to come after the modes and
  // before the highlight and dimming steps, which still apply to it.
  if (a.boil[2] > 0.5f) {
    const auto p = fi.model.palette_color(field_shade >= 0 ? field_shade : tone_v);
    ink = {p[0], p[1], p[2]};
  }
  const float hc = clampf(a.board[2], 0, 1);
  if (hc > 0.001f) {
    // Highlights lose colour along a smooth step from luminance 0.58 to 1. At 0.79, t is 0.5 and
    // each channel moves half of hc toward the strongest one.
    const float t = clampf((src_lum - 0.58f) / (1.0f - 0.58f), 0, 1);
    const float w = hc * (t * t * (3.0f - 2.0f * t));
    const float top = max3(ink);
    for (float& c : ink) c = mixf(c, top, w);
  }
  if (fl + gain > 0.001f) {
    // Where the matte is solid the ink is left alone. Where the layer is transparent it dims with
    // tone, reaching full strength at a tone of about 0.74.
    const float k = mixf(clampf(tone * 1.35f, 0, 1), 1.0f, matte);
    for (float& c : ink) c = c * k;
  }
  // A transparent cell can still show a glyph if it is idle or if light spills onto it; a spill
  // luminance of 0.125 is enough for full presence.
  float presence = idle ? 1.0f : matte;
  presence = std::max(presence, clampf(spill_lum * 8.0f, 0, 1));
  // Emission grows with tone and may push the colour above 1: with hdr[0] at 3, a tone of 0.5
  // doubles the ink.
  const float emissive = mixf(1.0f, std::max(a.hdr[0], 0.0f), clampf(tone, 0, 1));
  for (size_t k = 0; k < 3; ++k) s.color[k] = ink[k] * emissive;
  float strike = 1;
  // The noise takes no time input, so a cell's strike stays the same from frame to frame.
  if (a.inks[2] > 0) strike = 1.0f - a.inks[2] * cell_noise(static_cast<float>(x), static_cast<float>(y), 61.0f);
  s.alpha = clampf(presence * blink * field_alpha * strike, 0, 1);
  flags.near(s.alpha, 0.001f);
  s.skip = s.alpha <= 0.001f;
  // Converting a negative float to an unsigned integer is undefined, hence the floor at zero.
  s.glyph = static_cast<uint32_t>(std::max(glyph, 0.0f));
  s.fragile |= flags.fragile || !flags.supported;
  return s;
}

// Clamping the local position to the tile stops the offset glow taps from picking up the next
// glyph in the atlas.
float atlas_coverage(const Block& b, const Atlas& a, uint32_t glyph, float lx, float ly) {
  const auto uv = qv::test::twin::atlas_tile_uv(b.atlas[0], b.atlas[1], glyph, clampf(lx, 0, 1), clampf(ly, 0, 1));
  return qv::look::atlas_max_bilinear(a, uv[0], uv[1]);
}

float coverage(const Block& b, const Atlas& a, uint32_t glyph, float lx, float ly) {
  float c = atlas_coverage(b, a, glyph, lx, ly);
  const float glow = clampf(b.hdr[1], 0, 1);
  if (glow > 0.001f) {
    // The glow averages the centre and four diagonal taps, with r as a fraction of the tile. It
    // can only add cover: with c at 0, soft at 0.4 and glow at 0.5 the result is 0.2, while a
    // solid stroke stays at 1.
    const float r = std::max(b.hdr[2], 0.0f);
    const float soft = (atlas_coverage(b, a, glyph, lx, ly) + atlas_coverage(b, a, glyph, lx + r, ly + r) +
                        atlas_coverage(b, a, glyph, lx - r, ly + r) + atlas_coverage(b, a, glyph, lx + r, ly - r) +
                        atlas_coverage(b, a, glyph, lx - r, ly - r)) *
                       0.2f;
    c = clampf(c + std::max(soft - c, 0.0f) * glow, 0, 1);
  }
  return c;
}

float matte(const Picture& src, const Block& b, float u, float v) {
  const float w = static_cast<float>(src.size.width), h = static_cast<float>(src.size.height);
  float alpha;
  // Reads a single texel when the source matches the output size or the position falls on a texel
  // centre within 0.001; other positions blend four texels.
  if (src.size.width == static_cast<uint32_t>(b.resolution[0]) && src.size.height == static_cast<uint32_t>(b.resolution[1])) {
    alpha = src.at(static_cast<int>(std::floor(clampf(u, 0, 0.99999f) * w)),
                   static_cast<int>(std::floor(clampf(v, 0, 0.99999f) * h)))[3];
  } else {
    const float px = u * w - 0.5f, py = v * h - 0.5f;
    const float rx = std::nearbyint(px), ry = std::nearbyint(py);
    if (std::fabs(px - rx) <= 0.001f && std::fabs(py - ry) <= 0.001f) {
      alpha = src.at(static_cast<int>(rx), static_cast<int>(ry))[3];
    } else {
      const float ox = std::floor(px), oy = std::floor(py), fx = px - ox, fy = py - oy;
      const int ix = static_cast<int>(ox), iy = static_cast<int>(oy);
      alpha = mixf(mixf(src.at(ix, iy)[3], src.at(ix + 1, iy)[3], fx), mixf(src.at(ix, iy + 1)[3], src.at(ix + 1, iy + 1)[3], fx), fy);
    }
  }
  const float m = clampf(alpha, 0, 1);
  // Alpha under 10/255 is cut to zero, and the values above it aren't rescaled, so the matte steps
  // straight from 0 to about 0.039.
  return m < 10.0f / 255.0f ? 0.0f : m;
}

// The grid texel of the cell floor(u, v), clamped to the grid.
Rgba g_at(const Grid& g, float u, float v, float cx, float cy) {
  const int x = std::clamp(static_cast<int>(std::floor(u)), 0, static_cast<int>(cx) - 1);
  const int y = std::clamp(static_cast<int>(std::floor(v)), 0, static_cast<int>(cy) - 1);
  return g.cells.at(x, y);
}

float scanline(const Block& b, float y) {
  if (b.finish[0] <= 0) return 1;
  // The period is at least 2 and grows with height: with flags[2] at 1, a height of 1080 gives
  // 3.375, rounded to 3, plus 1, so 4 lines. Brightness is 1 at y 0 and lowest at y 2, where a
  // finish[0] of 0.4 leaves 0.7.
  const float period = std::max(2.0f, std::nearbyint(b.resolution[1] / b.flags[2] / 320.0f) + 1.0f);
  const float line = 0.5f + 0.5f * std::cos(y / b.flags[2] * 6.2831853f / period);
  return 1.0f - b.finish[0] * (1.0f - line) * 0.75f;
}

}  // namespace

// Positions outside the picture repeat the border pixel, which the blur and the bilinear reads
// depend on. The picture needs at least one pixel, or the clamp bounds cross.
Rgba Picture::at(int x, int y) const {
  const int w = static_cast<int>(size.width), h = static_cast<int>(size.height);
  x = std::clamp(x, 0, w - 1);
  y = std::clamp(y, 0, h - 1);
  return pixels[static_cast<size_t>(y) * size.width + static_cast<size_t>(x)];
}

// Averages a square of bilinear taps per cell. The tap count is limited to 1 to 4 and then
// truncated, so 2.9 means 2 by 2.
Picture cells(const Picture& source, const blocks::ReduceParams& reduce) {
  const float rx = f32(reduce.raster.x), ry = f32(reduce.raster.y);
  const float cx = std::max(f32(reduce.counts.x), 1.0f), cy = std::max(f32(reduce.counts.y), 1.0f);
  const uint32_t taps = static_cast<uint32_t>(std::min(std::max(f32(reduce.taps), 1.0f), 4.0f));
  const float dw = static_cast<float>(source.size.width), dh = static_cast<float>(source.size.height);
  Picture out;
  out.size = {static_cast<uint32_t>(rx), static_cast<uint32_t>(ry)};
  auto tap = [&](float u, float v) {
    const float px = clampf(u * dw - 0.5f, 0, dw - 1.0f), py = clampf(v * dh - 0.5f, 0, dh - 1.0f);
    const float ox = std::floor(px), oy = std::floor(py);
    // The blend weights are rounded to steps of 1/256 to follow the limited precision of texture
    // filtering; exact weights would give slightly different averages.
    const float fx = std::nearbyint((px - ox) * 256.0f) / 256.0f, fy = std::nearbyint((py - oy) * 256.0f) / 256.0f;
    const int ix = static_cast<int>(ox), iy = static_cast<int>(oy);
    const Rgba a = source.at(ix, iy), b = source.at(ix + 1, iy), c = source.at(ix, iy + 1), d = source.at(ix + 1, iy + 1);
    Rgba r;
    for (size_t k = 0; k < 4; ++k) {
      const float top = a[k] * (1.0f - fx) + b[k] * fx;
      const float bottom = c[k] * (1.0f - fx) + d[k] * fx;
      r[k] = top * (1.0f - fy) + bottom * fy;
    }
    return half4(r);
  };
  for (uint32_t y = 0; y < out.size.height; ++y) {
    for (uint32_t x = 0; x < out.size.width; ++x) {
      const float ix = std::floor(residual_divide(static_cast<float>(x) + 0.5f, rx) * cx);
      const float iy = std::floor(residual_divide(static_cast<float>(y) + 0.5f, ry) * cy);
      const float sx = residual_divide(1.0f, cx), sy = residual_divide(1.0f, cy);
      const float tx = residual_divide(sx, static_cast<float>(taps));
      const float ty = residual_divide(sy, static_cast<float>(taps));
      // Places the first tap at the centre of its share of the cell. With 4 columns and 2 taps,
      // cell 1 spans 0.25 to 0.5 and is read at 0.3125 and 0.4375.
      const float ox = (ix + 0.5f) * sx - sx / 2.0f + tx / 2.0f, oy = (iy + 0.5f) * sy - sy / 2.0f + ty / 2.0f;
      Rgba sum{};
      for (uint32_t j = 0; j < taps; ++j)
        for (uint32_t i = 0; i < taps; ++i) {
          const Rgba t = tap(ox + static_cast<float>(i) * tx, oy + static_cast<float>(j) * ty);
          for (size_t k = 0; k < 4; ++k) sum[k] = sum[k] + t[k];
        }
      for (float& v : sum) v = v / static_cast<float>(taps * taps);
      out.pixels.push_back(half4(sum));
    }
  }
  return out;
}

Picture smooth(const Picture& fresh, const Picture& history, const blocks::SmoothParams& values) {
  // Below 0.5 the flag says to ignore the history, so it isn't read at all. Otherwise it must hold
  // at least as many pixels as the fresh picture. The 0.9 cap leaves the fresh picture a tenth of
  // the result or more, so old light fades out.
  if (f32(values.values.y) < 0.5f) return fresh;
  const float amount = clampf(f32(values.values.x), 0, 0.9f);
  Picture out = fresh;
  for (size_t i = 0; i < out.pixels.size(); ++i)
    for (size_t k = 0; k < 4; ++k)
      out.pixels[i][k] = half(fresh.pixels[i][k] * (1.0f - amount) + history.pixels[i][k] * amount);
  return out;
}

// Blurs along one direction with triangular weights: a radius of 2 gives 1, 2, 3, 2, 1 over 9. It
// reads the input and writes a copy, so blurred texels don't feed their neighbours. Alpha is set
// to 1.
Picture spill(const Picture& field, const blocks::SpillParams& s) {
  Picture out = field;
  const int r = static_cast<int>(clampf(f32(s.direction.z), 1, 32));
  const int ax = static_cast<int>(f32(s.direction.x)), ay = static_cast<int>(f32(s.direction.y));
  for (uint32_t y = 0; y < field.size.height; ++y)
    for (uint32_t x = 0; x < field.size.width; ++x) {
      V3 sum{};
      float total = 0;
      for (int k = -r; k <= r; ++k) {
        const float w = static_cast<float>(r + 1 - std::abs(k));
        const Rgba t = field.at(static_cast<int>(x) + ax * k, static_cast<int>(y) + ay * k);
        for (size_t c = 0; c < 3; ++c) sum[c] = sum[c] + t[c] * w;
        total = total + w;
      }
      const float d = std::max(total, 1.0f);
      out.pixels[y * field.size.width + x] =
          half4({residual_divide(sum[0], d), residual_divide(sum[1], d), residual_divide(sum[2], d), 1.0f});
    }
  return out;
}

// Works backward from the pixel: it finds the cell under each sample, shades it and lays the glyph
// over the plate. Since a sample looks only at its own cell, a glyph can't cross into the next
// one; the forward draw exists for that.
std::vector<Pixel> inverse(const Grid& grid, const Picture& source, const Atlas& atlas,
                           const blocks::AsciiParams& params, const blocks::FieldParams& field) {
  const Block b = block_of(params);
  const mm::Field fm(field);
  const FieldIn fi{fm, field_rows(field)};
  const uint32_t w = static_cast<uint32_t>(b.resolution[0]), h = static_cast<uint32_t>(b.resolution[1]);
  // Output smaller than full scale takes more samples per side: flags[2] of 0.5 gives 2, and 0.3
  // gives 4, which is also the cap.
  const uint32_t n = b.flags[2] >= 1.0f ? 1u : static_cast<uint32_t>(std::min(4.0f, std::ceil(1.0f / b.flags[2])));
  std::vector<Pixel> out;
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) {
      Pixel px;
      Rgba sum{};
      for (uint32_t i = 0; i < n * n; ++i) {
        // The samples sit evenly around the pixel centre: a single one has offset 0, two per side
        // have -0.25 and 0.25.
        const float ox = (static_cast<float>(i % n) + 0.5f) / static_cast<float>(n) - 0.5f;
        const float oy = (static_cast<float>(i / n) + 0.5f) / static_cast<float>(n) - 0.5f;
        const float px_ = static_cast<float>(x) + 0.5f + ox, py_ = static_cast<float>(y) + 0.5f + oy;
        const float u = residual_divide(px_, b.resolution[0]), v = residual_divide(py_, b.resolution[1]);
        const float sx = residual_divide(px_ * b.counts[0], b.resolution[0]);
        const float sy = residual_divide(py_ * b.counts[1], b.resolution[1]);
        const Shade s = shade_cell(b, fi, grid, static_cast<int>(std::floor(sx)), static_cast<int>(std::floor(sy)));
        px.fragile |= s.fragile;
        float cov = 0;
        if (!s.skip) cov = coverage(b, atlas, s.glyph, clampf(fractf(sx), 0, 1), clampf(fractf(sy), 0, 1));
        const float text = clampf(cov * s.alpha, 0, 1);
        const float bg = (b.style[2] > 0.5f ? 0.0f : clampf(b.bg[3], 0, 1)) * matte(source, b, u, v);
        // The plate fills what the glyph leaves free. With text 0.5 over a solid plate both weigh
        // 0.5 and the total alpha is 1. Dividing by that total gives a straight colour, and an
        // almost empty sample keeps the ink colour to avoid dividing by nearly zero.
        const float plate = bg * (1.0f - text);
        const float a = text + plate;
        V3 c = s.color;
        if (a > 0.0001f)
          for (size_t k = 0; k < 3; ++k) c[k] = (s.color[k] * text + s.plate[k] * plate) / a;
        const float line = scanline(b, v * b.resolution[1]);
        for (size_t k = 0; k < 3; ++k) sum[k] = sum[k] + c[k] * line;
        sum[3] = sum[3] + a;
      }
      for (float& v : sum) v = v / static_cast<float>(n * n);
      px.rgba = sum;
      out.push_back(px);
    }
  return out;
}

namespace {

// The place of `pixel` in the glyph's own square (glyphPlace).
V2 glyph_place(V2 top_left, V2 cell, float scale, float rot, float flip, V2 pixel) {
  // Undoes the corner transform of the forward draw in reverse order: centre, rotate back, then
  // divide by flip and scale. A flip of zero, a glyph seen edge on, is nudged to a tiny value so
  // the division holds.
  float px = (pixel[0] - top_left[0]) / std::max(cell[0], 0.000001f) - 0.5f;
  float py = (pixel[1] - top_left[1]) / std::max(cell[1], 0.000001f) - 0.5f;
  const float c = std::cos(rot), s = std::sin(rot);
  const float tx = px * c + py * s, ty = -px * s + py * c;
  if (std::fabs(flip) < 0.000001f) flip = 0.000001f;
  px = tx;
  py = ty / flip;
  const float k = std::max(scale, 0.000001f);
  return {px / k + 0.5f, py / k + 0.5f};
}

}  // namespace

// Draws the plate first, blends one quad per cell over it in premultiplied colour, and converts to
// straight alpha at the end. Blending in straight colour would weigh overlapping glyphs wrongly.
std::vector<Pixel> forward(const Grid& grid, const Picture& source, const Atlas& atlas,
                           const blocks::AsciiParams& params, const Motion& motion) {
  const Block b = block_of(params);
  const mm::Field fm(motion.field);
  const mm::Moves moves(motion.moves);
  const FieldIn fi{fm, field_rows(motion.field)};
  const uint32_t w = static_cast<uint32_t>(b.resolution[0]), h = static_cast<uint32_t>(b.resolution[1]);
  const float W = b.resolution[0], H = b.resolution[1];
  std::vector<Rgba> ink(static_cast<size_t>(w) * h);
  std::vector<Pixel> out(ink.size());
  // markDisplacement hashes with the platform sine: without the GPU's
  // values nothing displaced can be compared.
  const blocks::DisplaceParams& dp = motion.displace;
  if (!mm::platform_values() &&
      (dp.scatter.x > 0.001 || dp.scatter.y > 0.001 || dp.wind.y > 0.001 || dp.wobble.x > 0.001))
    for (Pixel& px : out) px.fragile = true;

  // The plate, premultiplied, into the cleared ink target.
  const float cx = std::max(b.counts[0], 1.0f), cy = std::max(b.counts[1], 1.0f);
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) {
      const float u = residual_divide(static_cast<float>(x) + 0.5f, W), v = residual_divide(static_cast<float>(y) + 0.5f, H);
      const float bg = (b.style[2] > 0.5f ? 0.0f : clampf(b.bg[3], 0, 1)) * matte(source, b, u, v);
      const float line = scanline(b, v * H);
      const Rgba cell = g_at(grid, u * cx, v * cy, cx, cy);
      const V3 plate = b.inks[1] > 0 ? V3{cell[0] * b.inks[1], cell[1] * b.inks[1], cell[2] * b.inks[1]} : V3{b.bg[0], b.bg[1], b.bg[2]};
      ink[y * w + x] = half4({plate[0] * line * bg, plate[1] * line * bg, plate[2] * line * bg, bg});
    }

  // One quad per cell, in instance order, blended over.
  const uint32_t n = b.flags[2] >= 1.0f ? 1u : static_cast<uint32_t>(std::min(4.0f, std::ceil(1.0f / b.flags[2])));
  const uint32_t cols = std::max(static_cast<uint32_t>(b.counts[0]), 1u);
  const V2 cell{W / cx, H / cy};
  // Row by row order is part of the result: when displaced glyphs overlap, the later cell lies on
  // top.
  for (uint32_t iy = 0; static_cast<float>(iy) < b.counts[1]; ++iy)
    for (uint32_t ix = 0; ix < cols; ++ix) {
      const Shade s = shade_cell(b, fi, grid, static_cast<int>(ix), static_cast<int>(iy));
      if (s.skip) continue;
      mm::Flags flags;
      const V2 origin{static_cast<float>(ix) * cell[0], static_cast<float>(iy) * cell[1]};
      const V2 nn{static_cast<float>(ix) / std::max(1.0f, cx - 1.0f), static_cast<float>(iy) / std::max(1.0f, cy - 1.0f)};
      const auto mark = mm::mark_displacement(flags, dp, origin[0], origin[1], cell[0], cell[1], mm::MarkNoise::platform);
      const auto scatter = fm.scatter_offset(flags, nn[0], nn[1], cell[0], cell[1]);
      const auto shift = moves.offset(flags, s.features, nn[0], nn[1], cell[1], W, H);
      const V2 tl{origin[0] + mark[0] + scatter[0] + shift[0],
                  origin[1] + mark[1] + scatter[1] + s.drop * cell[1] + shift[1]};
      // Drops a cell whose displaced box lies wholly outside the output. The box is taken before
      // scale and rotation.
      if (tl[0] + cell[0] < 0 || tl[0] > W || tl[1] + cell[1] < 0 || tl[1] > H) continue;
      float scale = s.gap_scale;
      // 0.625 and 1.6 cancel to 1, so a size factor that returns its input leaves gap_scale as it
      // was.
      if (moves.active()) scale = moves.size_factor(flags, s.features, 0.625f * s.gap_scale, nn[0], nn[1]) * 1.6f;
      V2 reach{0, 0};
      if (b.flags[2] < 1.0f) {
        // With several samples per pixel, some can fall inside the glyph while the pixel centre
        // lies outside, so the quad grows by the farthest sample offset: 0.25 pixel for 2 per
        // side. The offset is turned into glyph axes and divided by the scale, because the corners
        // are scaled afterwards.
        const float radius = 0.5f - 0.5f / static_cast<float>(n);
        const float c = std::fabs(std::cos(s.rot)), sn = std::fabs(std::sin(s.rot));
        const float cw = std::max(cell[0], 0.001f), ch = std::max(cell[1], 0.001f);
        reach = {radius * (c / cw + sn / ch) / std::max(std::fabs(scale), 0.001f),
                 radius * (sn / cw + c / ch) / std::max(std::fabs(scale * s.flip), 0.001f)};
      }
      // markCorner of a unit corner, widened by the reach.
      auto corner = [&](float ux, float uy) -> std::array<double, 2> {
        // Stretches 0 to 1 into -reach to 1 + reach, so a reach of 0.1 puts the corners at -0.1
        // and 1.1.
        V2 v{ux * (1.0f + 2.0f * reach[0]) - reach[0], uy * (1.0f + 2.0f * reach[1]) - reach[1]};
        if (s.rot != 0 || scale != 1 || s.flip != 1) {
          const float c0 = (v[0] - 0.5f) * scale, c1 = (v[1] - 0.5f) * scale * s.flip;
          const float sn = std::sin(s.rot), k = std::cos(s.rot);
          v = {c0 * k - c1 * sn + 0.5f, c0 * sn + c1 * k + 0.5f};
        }
        return {tl[0] + v[0] * cell[0], tl[1] + v[1] * cell[1]};
      };
      const auto p0 = corner(0, 0), p1 = corner(1, 0), p2 = corner(0, 1);
      const double ex = p1[0] - p0[0], ey = p1[1] - p0[1], fx = p2[0] - p0[0], fy = p2[1] - p0[1];
      const double det = ex * fy - ey * fx;
      // A quad with almost no area covers no pixel centre, and solving for its coordinates would
      // divide by nearly zero.
      if (std::fabs(det) < 1e-9) continue;
      const double lx = std::min({p0[0], p1[0], p2[0], p1[0] + fx}), hx = std::max({p0[0], p1[0], p2[0], p1[0] + fx});
      const double ly = std::min({p0[1], p1[1], p2[1], p1[1] + fy}), hy = std::max({p0[1], p1[1], p2[1], p1[1] + fy});
      const double le = std::hypot(ex, ey), lf = std::hypot(fx, fy);
      // The box is a pixel wider than the quad on each side, so centres just outside an edge are
      // visited and can be flagged too.
      for (int y = std::max(0, static_cast<int>(std::floor(ly)) - 1); y <= std::min(static_cast<int>(h) - 1, static_cast<int>(hy) + 1); ++y)
        for (int x = std::max(0, static_cast<int>(std::floor(lx)) - 1); x <= std::min(static_cast<int>(w) - 1, static_cast<int>(hx) + 1); ++x) {
          // Solves for the pixel centre in the quad's own axes; it is inside when both ua and ub
          // lie between 0 and 1. Double precision keeps the edge test finer than the tolerance it
          // is checked against.
          const double qx = x + 0.5 - p0[0], qy = y + 0.5 - p0[1];
          const double ua = (qx * fy - qy * fx) / det, ub = (ex * qy - ey * qx) / det;
          const size_t at = static_cast<size_t>(y) * w + static_cast<size_t>(x);
          // A pixel centre within a thousandth of a pixel of the quad's edge.
          for (double d : {ua * le, (1 - ua) * le, ub * lf, (1 - ub) * lf})
            if (std::fabs(d) < 1e-3) out[at].fragile = true;
          if (ua < 0 || ua > 1 || ub < 0 || ub > 1) continue;
          Rgba sum{};
          for (uint32_t i = 0; i < n * n; ++i) {
            V2 off{0, 0};
            if (n > 1)
              off = {(static_cast<float>(i % n) + 0.5f) / static_cast<float>(n) - 0.5f,
                     (static_cast<float>(i / n) + 0.5f) / static_cast<float>(n) - 0.5f};
            const V2 pixel{static_cast<float>(x) + 0.5f + off[0], static_cast<float>(y) + 0.5f + off[1]};
            const V2 local = glyph_place(tl, cell, scale, s.rot, s.flip, pixel);
            if (n > 1) {
              for (float l : local)
                if (near(l, 0) || near(l, 1)) out[at].fragile = true;
              // A sample outside the glyph adds nothing but still counts in the divisor, which
              // softens the edge: one full sample out of four gives 0.25.
              if (local[0] < 0 || local[1] < 0 || local[0] > 1 || local[1] > 1) continue;
            }
            const float a = clampf(coverage(b, atlas, s.glyph, local[0], local[1]) * s.alpha, 0, 1);
            const float line = scanline(b, pixel[1]);
            for (size_t k = 0; k < 3; ++k) sum[k] = sum[k] + s.color[k] * a * line;
            sum[3] = sum[3] + a;
          }
          Rgba o;
          for (size_t k = 0; k < 4; ++k) o[k] = sum[k] / static_cast<float>(n * n);
          // A fragment near the discard edge: drawn or not, its colour
          // decides the straight colour of a pixel left almost bare.
          if (n == 1 && o[3] > 0 && o[3] < 0.003f) out[at].fragile = true;
          // With one sample per pixel, cover up to 0.001 is dropped; with more, only a pixel
          // without any cover is.
          if (o[3] <= 0.001f && n == 1) continue;
          if (sum[3] <= 0) continue;
          Rgba& d = ink[at];
          for (size_t k = 0; k < 4; ++k) d[k] = o[k] + (1.0f - o[3]) * d[k];
          // Rounding after each blend matches a target that stores binary16 between quads.
          // Rounding once at the end would let overlaps drift apart.
          d = half4(d);
          out[at].fragile |= s.fragile || flags.fragile || !flags.supported;
        }
    }

  // Back to straight alpha.
  for (size_t i = 0; i < ink.size(); ++i) {
    const Rgba& t = ink[i];
    // The lower bound keeps an untouched pixel at zero instead of dividing zero by zero.
    const float a = std::max(t[3], 0.00001f);
    // Below a hundredth of cover the straight colour is a quotient of two
    // values within a few binary16 steps of zero.
    if (t[3] > 0 && t[3] < 0.01f) out[i].fragile = true;
    out[i].rgba = half4({t[0] / a, t[1] / a, t[2] / a, t[3]});
  }
  return out;
}

}  // namespace qv::fx::ascii::model
