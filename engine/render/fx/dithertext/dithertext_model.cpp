/*
 * Works out on the CPU, in single precision, the pixels that the classic program and the letters
 * engine should draw. `draw_classic` and `draw_letters` both go through `draw_all`, which builds a
 * `Classic` or `Letters` object for each pixel, calls its `look` at one or more sample points and
 * averages the results. Both share the dither motion, the cell averaging and the letter animation.
 * A `Flags` object travels along with each pixel, and comparisons that a tiny rounding difference
 * could tip mark that pixel fragile. Operation order and the choice of math helpers affect the
 * result bits, so rearranging a formula can change pixels.
 */
#include "render/fx/dithertext/dithertext_model.h"

#include <algorithm>
#include <cmath>

#include "render/graph/look/shader_math.h"
#include "render/shared/motion/motion_model.h"
#include "render/shared/wgsl/color_model.h"
#include "render/shared/wgsl/grid_model.h"

namespace qv::fx::dithertext::model {

namespace {

using F2 = std::array<float, 2>;
using F3 = std::array<float, 3>;
using motion::model::Flags;

// One tolerance serves values of different units: tones from 0 to 1, fractions of a cell and
// distances in pixels.
constexpr float kHair = 2e-3f;

// An index other than 0, 1 or 2 reads w. The cast brings the block's value to the float precision
// the rest of the arithmetic uses.
float p4(const blocks::V4& v, int i) {
  return static_cast<float>(i == 0 ? v.x : i == 1 ? v.y : i == 2 ? v.z : v.w);
}

// The mark is only ever set here, never cleared, so one close comparison in one sample point is
// enough to make the whole pixel fragile.
void near(Flags& f, float a, float b) { f.fragile |= std::fabs(a - b) < kHair; }

float fract(float v) { return v - std::floor(v); }
float clamp01(float v) { return std::clamp(v, 0.0f, 1.0f); }
F3 rgb(const Rgba& c) { return {c[0], c[1], c[2]}; }

using qv::test::twin::decode_display, qv::test::twin::decode_display3;
using qv::test::twin::encode_display, qv::test::twin::encode_display3;
using qv::test::twin::decode_display3_if, qv::test::twin::encode_display3_if, qv::test::twin::luminance;

F3 mix3(F3 a, F3 b, float t) { return {a[0] + (b[0] - a[0]) * t, a[1] + (b[1] - a[1]) * t, a[2] + (b[2] - a[2]) * t}; }
F3 scale3(F3 a, float k) { return {a[0] * k, a[1] * k, a[2] * k}; }

// Hash of a cell position and a seed `n`. The large multiplier magnifies the last bits of the
// sine, so the nested fused multiply-adds, which round once each, and `repro_sin` are part of the
// result; writing the sum another way gives other rolls.
float noise(F2 p, float n) {
  const float a = std::fma(p[0], 12.9898f, std::fma(p[1], 78.233f, n * 37.719f));
  return fract(look::repro_sin(a) * 43758.5453f);
}

// Rounds a blend weight to steps of 1/256, as texture units with 8 bits of sub-texel precision do.
// A weight of 0.3 becomes 77/256, about 0.3008.
float weight(float t) { return std::nearbyint(t * 256.0f) / 256.0f; }

// Bilinear read with the edges clamped. Texel centres sit at half positions, hence the 0.5 taken
// off: at width 4 and u 0.5, px is 1.5, which blends texels 1 and 2 equally. With `half`, used for
// reads of the source but not of the atlas, each blended channel also passes through `round_half`.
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

// Ordered-dither threshold from a 2x2, 4x4 or 8x8 matrix for codes 0, 1 and 2. Adding 0.5 before
// dividing keeps thresholds strictly between 0 and 1; the 2x2 matrix gives 0.125, 0.625, 0.875 and
// 0.375. Masking with `&` also wraps negative positions, which a moving pattern can produce: -1 &
// 3 is 3.
float bayer(float code, int x, int y) {
  static constexpr float b4[16] = {0, 8, 2, 10, 12, 4, 14, 6, 3, 11, 1, 9, 15, 7, 13, 5};
  if (code < 0.5f) {
    static constexpr float b2[4] = {0, 2, 3, 1};
    return (b2[(y & 1) * 2 + (x & 1)] + 0.5f) / 4.0f;
  }
  if (code < 1.5f) return (b4[(y & 3) * 4 + (x & 3)] + 0.5f) / 16.0f;
  // The 8x8 matrix is built from the 4x4 one: its entry times 4, plus 0 to 3 for the quadrant. At
  // x 4, y 0 that is 4 * 0 + 0 + 1, so the threshold is 1.5/64; the largest is 63.5/64.
  const float v = 4.0f * b4[(y & 3) * 4 + (x & 3)] + static_cast<float>((y & 4) >> 1) + static_cast<float>((x & 4) >> 2);
  return (v + 0.5f) / 64.0f;
}

using qv::test::twin::grid_tone_curve;

// The shared dither motion, as ditherMotion.wgsl computes it.
struct Motion {
  // m0 holds mode, amount, phase and scale. m1 holds the direction in radians, then the gains for
  // pattern travel, threshold shift and ink size. m2 starts with the gains for grain and tone
  // level.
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
  // Uses plain `std::sin` and separate multiplications, unlike `noise`, so the two give different
  // bits for the same input and are not interchangeable.
  float hash(float x, float y, float seed) const {
    return fract(std::sin(x * 12.9898f + y * 78.233f + seed * 37.719f) * 43758.5453f);
  }
  // The wave value at a block, from -1 to 1, and 0 when the motion is off. Modes 1 and 3 run a
  // sine along the direction, mode 2 pulses the whole frame together, mode 4 rolls a value per
  // cell that changes 24 times per unit of phase, and higher modes run down the frame at half the
  // scale. In mode 1 with scale 2, phase 0.25 and `along` 0.25, the result is sin(0.25 * tau) = 1.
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
  // Shift of the ordered pattern, in whole dither blocks because `bayer` takes integer positions.
  // With phase 0.5, amount 1 and travel gain 1, travel is 16; at 45 degrees each axis moves 11.3
  // blocks, rounded to 11.
  F2 pattern_offset() const {
    if (!active()) return {0, 0};
    const float travel = std::floor(m0[2] * 32.0f * m1[1] * m0[1]);
    const F2 d = direction();
    return {std::nearbyint(d[0] * travel), std::nearbyint(d[1] * travel)};
  }
  // This and `level` need no check for inactive motion, because `signal` then returns 0 and the
  // product is 0.
  float threshold(float s) const { return s * m1[2] * m0[1] * 0.35f; }
  float level(float s) const { return s * m2[1] * m0[1] * 0.3f; }
  // The check is needed here, since a signal of 0 still shrinks: with gain and amount 1 it would
  // give 0.7. When active, the signal runs the ink size from 1 at -1 down to 0.4 at +1, never
  // below 0.25.
  float cell_scale(float s) const {
    if (!active()) return 1;
    return std::clamp(1.0f - (0.5f * s + 0.5f) * m1[3] * m0[1] * 0.6f, 0.25f, 1.0f);
  }
  float grain_seed() const { return active() ? std::floor(m0[2] * 24.0f) * m2[0] * m0[1] * 17.0f : 0; }
  float grain_amount() const { return active() ? m2[0] * m0[1] * 0.28f : 0; }

  // The dither block of `d` holding (x, y) on a res_x x res_y frame: its
  // index, its centre and the motion's answers there.
  struct Block {
    // Both `look` in `Classic` and `mark` in `Letters` unpack this by structured binding, which
    // goes by declaration order. Reordering these floats would swap their meanings there without a
    // compile error.
    float bx, by, cx, cy, level, shift, scale, grain;
  };
  Block block(float x, float y, float d, float res_x, float res_y) const {
    Block b{};
    b.bx = std::floor(look::exact_div(x, d));
    b.by = std::floor(look::exact_div(y, d));
    b.cx = (b.bx + 0.5f) * d;
    b.cy = (b.by + 0.5f) * d;
    // The signal is taken at the block's centre, so pixels of the same block share one answer and
    // the block moves as a unit.
    const float s = signal(b.cx / res_x, b.cy / res_y, {b.bx, b.by});
    b.level = level(s);
    b.shift = threshold(s);
    b.scale = cell_scale(s);
    // Centring the noise on 0 lets grain lighten or darken: at full gain and amount it adds
    // between -0.14 and 0.14.
    b.grain = (noise({b.bx, b.by}, grain_seed() + 47.0f) - 0.5f) * grain_amount();
    return b;
  }
};

// --- Classic ---------------------------------------------------------------

// Colour and alpha of the cell of cw x ch at (ox, oy): five reads of
// `source` weighted by alpha, averaged display-encoded when `display`.
template <class Source>
Rgba cell_average(const Source& source, bool display, float ox, float oy, float cw, float ch) {
  // The centre of the cell and four points a quarter of the way in from its corners, as fractions
  // of the cell size.
  static constexpr F2 offsets[5] = {{0.5f, 0.5f}, {0.25f, 0.25f}, {0.75f, 0.25f}, {0.25f, 0.75f}, {0.75f, 0.75f}};
  F3 sum{0, 0, 0};
  float alpha = 0;
  for (const F2& o : offsets) {
    const Rgba c = source(ox + o[0] * cw, oy + o[1] * ch);
    const F3 v = encode_display3_if(display, rgb(c));
    for (int k = 0; k < 3; ++k) sum[k] = sum[k] + v[k] * c[3];
    alpha = alpha + c[3];
  }
  // A fully clear cell has alpha 0; the floor avoids dividing by it and leaves the colour black.
  // For alphas 1, 1, 0, 0, 0 the colour is the mean of the two opaque reads alone, while the
  // returned alpha is 0.4.
  const float a = std::max(alpha, 0.001f);
  const F3 avg = decode_display3_if(display, {sum[0] / a, sum[1] / a, sum[2] / a});
  return {avg[0], avg[1], avg[2], alpha * 0.2f};
}

// Phrase letter `glyph` (of `len`) at `cell`, swapped for another now and
// then and blinking, by `amount` at loop phase `phase`; ticks above 0.5 make
// both loop. Rolls near their thresholds mark the pixel fragile.
struct Letter {
  uint32_t glyph;
  // Multiplier on the letter's ink: 1 when it is not blinking, down to 0.15 in the middle of a
  // blink.
  float flicker;
};

Letter animate(Flags& flags, uint32_t glyph, uint32_t len, F2 cell, float amount, float phase, float swap_ticks,
               float blink_ticks) {
  Letter out{glyph, 1.0f};
  // A fixed roll per cell. It staggers the cells so that they do not swap or blink in the same
  // tick.
  const float v = noise(cell, 91.0f);
  float swap_tick = std::floor(v * 9.0f);
  if (swap_ticks > 0.5f) {
    const float s = std::floor(phase * swap_ticks + v * 9.0f);
    // A floored remainder, so the tick repeats after a full loop. With 12 ticks and v 0.4, phase 0
    // gives floor(3.6) = 3, and phase 1 gives floor(15.6) = 15, which wraps to 3 again.
    swap_tick = s - std::floor(s / swap_ticks) * swap_ticks;
  }
  const float swap_roll = noise({v * 191.0f, swap_tick}, 7.0f);
  float blink_pos = v * 17.0f, blink_index = std::floor(blink_pos);
  if (blink_ticks > 0.5f) {
    // Only the index is wrapped for the roll. `blink_pos` keeps its fraction, which shapes the
    // fade further down.
    blink_pos = phase * blink_ticks + v * 17.0f;
    const float b = std::floor(blink_pos);
    blink_index = b - std::floor(b / blink_ticks) * blink_ticks;
  }
  const float blink_roll = noise({v * 53.0f, blink_index}, 29.0f);
  near(flags, swap_roll, 0.30f * amount);
  near(flags, blink_roll, 0.25f * amount);
  // Steps 1 to 267 places on and wraps within the phrase. With amount 1, glyph 3, length 10 and
  // roll 0.1, the new glyph is (3 + 1 + 88) % 10 = 2. The length must be at least 1; the callers
  // clamp it.
  if (swap_roll < 0.30f * amount) out.glyph = (glyph + 1u + static_cast<uint32_t>(std::floor(swap_roll * 887.0f))) % len;
  // Half a sine over the blink: full ink at both ends and 0.15 in the middle, so a blink begins
  // and ends without a jump.
  if (blink_roll < 0.25f * amount) out.flicker = 1.0f - look::repro_sin(fract(blink_pos) * 3.14159f) * 0.85f;
  return out;
}

// One pixel's view of the classic program. It keeps references to the input and the flags, so both
// must outlive it; the constructor turns the raw block into clamped floats that the methods divide
// by.
struct Classic {
  const ClassicInput& in;
  Flags& flags;
  float ps, res_x, res_y, cell_size, draw_size, phrase_len, cols, rows;
  bool display;
  F3 fg;
  motion::model::Moves moves;
  motion::model::Field field;
  Motion dm;

  Classic(const ClassicInput& input, Flags& f)
      : in(input), flags(f), moves(input.moves), field(input.field), dm(input.dm) {
    const auto& d = in.dither;
    ps = static_cast<float>(d.pixelScale);
    res_x = std::max(static_cast<float>(d.resolution.x), 1.0f);
    res_y = std::max(static_cast<float>(d.resolution.y), 1.0f);
    // A cell is at least 4 picture pixels wide, and `cell.y` is the gap taken off the drawn part.
    // A cell of 16 with a gap of 4 draws 12; a gap as large as the cell gives 0, and `look` then
    // returns only the background.
    cell_size = std::max(4.0f * ps, static_cast<float>(d.cell.x));
    draw_size = std::max(0.0f, cell_size - static_cast<float>(d.cell.y));
    phrase_len = std::max(static_cast<float>(d.atlas.z), 1.0f);
    cols = std::max(static_cast<float>(d.grid.x), 1.0f);
    rows = std::max(static_cast<float>(d.grid.y), 1.0f);
    display = d.profile.x > 0.5;
    fg = {static_cast<float>(d.fg.x), static_cast<float>(d.fg.y), static_cast<float>(d.fg.z)};
  }

  Rgba source(float qx, float qy) const {
    // Moves a corner position to a sample centre: half a picture pixel when `canvas` is set,
    // otherwise half an output pixel. At a pixel scale of 2 these are 1 and 0.5.
    const float off = in.canvas ? ps * 0.5f : 0.5f;
    return sample(*in.source, {(qx + off) / res_x, (qy + off) / res_y}, true);
  }
  float luma(F3 c) const { return luminance(encode_display3_if(display, c)); }
  float tone(float lum) const {
    const auto& t = in.dither.tone;
    const float v = grid_tone_curve(lum, p4(t, 0), p4(t, 1), p4(t, 2));
    return in.dither.style.z > 0.5 ? 1.0f - v : v;
  }
  F3 mix(F3 a, F3 b, float t) const {
    if (display) {
      const F3 x = encode_display3(a);
      return decode_display3(mix3(x, encode_display3(b), t));
    }
    return mix3(a, b, t);
  }
  Rgba average(float ox, float oy) const {
    return cell_average([this](float x, float y) { return source(x, y); }, display, ox, oy, cell_size, cell_size);
  }
  // Modes up to 0.5 print in the foreground colour, modes up to 2.5 in the cell's own colour, and
  // higher ones in the cell's colour moved 32% towards the foreground.
  F3 effect_color(F3 avg) const {
    const float mode = p4(in.dither.anim, 3);
    if (mode > 2.5f) return mix(avg, fg, 0.32f);
    if (mode > 0.5f) return avg;
    return fg;
  }
  motion::model::Features features(const Rgba& avg, float ox, float oy) const {
    // The four extra reads happen only when `ink.w` asks for edges. The edge is the luma
    // difference between neighbours one cell away on each side: a difference of 0.3 on one axis
    // gives 0.78, and from about 0.385 it stays at 1.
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
  // Decides which lane a cell belongs to. `style.x` flips the side: above 0.5 the cells at or over
  // the threshold print letters, otherwise those below it do.
  bool is_text(float t) const {
    const float thr = p4(in.dither.tone, 3);
    near(flags, t, thr);
    return in.dither.style.x > 0.5 ? t >= thr : t < thr;
  }
  // Reads a glyph's tile in the atlas; at 16 columns glyph 18 sits in column 2, row 1. Glyph
  // numbers past the atlas count print nothing. `local` is clamped to the tile, so glow reads
  // beyond its edge stay on this glyph's border.
  float coverage(uint32_t glyph, F2 local) const {
    if (static_cast<float>(glyph) >= p4(in.dither.atlas, 3)) return 0;
    const float ac = std::max(p4(in.dither.atlas, 0), 1.0f), ar = std::max(p4(in.dither.atlas, 1), 1.0f);
    const uint32_t c = static_cast<uint32_t>(ac);
    const float tx = static_cast<float>(glyph % c), ty = static_cast<float>(glyph / c);
    const Rgba t = sample(*in.atlas, {(tx + clamp01(local[0])) / ac, (ty + clamp01(local[1])) / ar}, false);
    return std::max(std::max(t[0], t[1]), std::max(t[2], t[3]));
  }

  // Builds the pixel in layers: the background, then the dither if the pixel's own cell is not
  // text, then the letter that lands here, which may belong to another cell. The early returns
  // hand back whatever has been laid down so far.
  Rgba look(float px, float py) const {
    const auto& d = in.dither;
    float matte = clamp01(sample(*in.source, {px / res_x, py / res_y}, true)[3]);
    if (matte < 10.0f / 255.0f) matte = 0;
    Rgba color{p4(d.bg, 0), p4(d.bg, 1), p4(d.bg, 2), matte};
    if (d.ink.x > 0.5) color = {0, 0, 0, 0};
    if (draw_size <= 0) return color;

    // Snaps to the centre of the enlarged picture pixel. At scale 2, px 5.5 gives (floor(2.75) +
    // 0.5) * 2 = 5, so output pixels within one picture pixel get the same answer.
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
    // Brighter cells gain more: with gain 3 and tone 0.5 the factor is 2, and with gain 1 it is
    // always 1.
    const float emissive = 1.0f + (gain - 1.0f) * clamp01(t);

    // `draw_size` leaves the gap on the right and bottom of the cell at the background colour.
    if (covered && !is_text(t) && lx < draw_size && ly < draw_size) {
      const float dp = std::max(p4(d.style, 3), 0.0001f);
      const auto [bx, by, ccx, ccy, level, shift, ink, grain] = dm.block(fx, fy, dp, res_x, res_y);
      const float block_tone = clamp01(tone(luma(rgb(source(bx * dp, by * dp)))) + level + grain);
      const float half_ink = ink * dp * 0.5f;
      const bool in_square = std::fabs(fx - ccx) <= half_ink && std::fabs(fy - ccy) <= half_ink;
      const float style = p4(d.style, 1);
      bool filled;
      if (style > 3.5f) {
        // The dot style uses the tone of the whole cell rather than of the block, so each cell
        // gets one round dot. With a draw size of 12, tone 0.5 and no motion, the radius is 3.
        const float r = draw_size * 0.5f * clamp01(t + level) * ink;
        const float dist = std::hypot(lx - cell_size * 0.5f, ly - cell_size * 0.5f);
        near(flags, dist, r);
        filled = dist <= r;
      } else if (style > 2.5f) {
        near(flags, block_tone, 0.5f + shift);
        filled = in_square && block_tone >= 0.5f + shift;
      } else {
        // The moving offset is added to the block index only for the matrix lookup; the block
        // itself and the picture read under it stay where they are.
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

    // Walk back to the cell whose letter lands here.
    const bool field_on = field.active(), shifting = moves.shift();
    // Without field or moves, a letter sits in its own cell and these starting values already are
    // the answer.
    float scx = cx, scy = cy, llx = lx, lly = ly;
    bool landed = true;
    Rgba source_avg = avg;
    if (field_on || shifting) {
      landed = false;
      float ccx = cx, ccy = cy;
      // A pixel cannot ask directly which letter was moved onto it, so the loop guesses a cell,
      // undoes that cell's offset and checks whether it lands in the same cell. With cells of 10,
      // a pixel at 27 starts from cell 2; an offset of 12 leads back to 15, in cell 1. If cell 1
      // also moves by 12, the guess holds and the local position is 5. After four misses no letter
      // is drawn.
      for (int step = 0; step < 4; ++step) {
        const float o_x = ccx * cell_size, o_y = ccy * cell_size;
        const Rgba a = step > 0 ? average(o_x, o_y) : avg;
        source_avg = a;
        scx = ccx;
        scy = ccy;
        float off_x = 0, off_y = 0;
        if (field_on) {
          // Normalises the cell index to 0..1 across the grid; the floor of 1 keeps a grid with a
          // single column or row from dividing by 0.
          const float nx = ccx / std::max(1.0f, cols - 1.0f), ny = ccy / std::max(1.0f, rows - 1.0f);
          const auto o = field.scatter_offset(flags, nx, ny, cell_size, cell_size);
          off_x = off_x + o[0];
          off_y = off_y + o[1];
        }
        if (shifting) {
          const auto o = moves.offset(flags, features(a, o_x, o_y), (o_x + cell_size * 0.5f) / res_x,
                                      (o_y + cell_size * 0.5f) / res_y, cell_size, res_x, res_y);
          off_x = off_x + o[0];
          off_y = off_y + o[1];
        }
        const float qx = fx - off_x, qy = fy - off_y;
        const float ux = look::exact_div(qx, cell_size), uy = look::exact_div(qy, cell_size);
        // Near a cell border, a rounding difference would choose the neighbouring cell and so
        // another letter, which is why both ends of the fraction are watched.
        for (float u : {ux, uy}) {
          near(flags, fract(u), 0);
          near(flags, fract(u), 1);
        }
        const float qcx = std::floor(ux), qcy = std::floor(uy);
        if (std::fabs(qcx - ccx) < 0.5f && std::fabs(qcy - ccy) < 0.5f) {
          landed = true;
          llx = qx - o_x;
          lly = qy - o_y;
          break;
        }
        ccx = qcx;
        ccy = qcy;
      }
    }

    // The text lane.
    const bool inside = scx >= 0 && scy >= 0 && scx * cell_size < res_x && scy * cell_size < res_y;
    near(flags, source_avg[3], 10.0f / 255.0f);
    if (!landed || !inside || source_avg[3] < 10.0f / 255.0f) return color;
    const float sox = scx * cell_size, soy = scy * cell_size;
    const float source_tone = tone(luma(rgb(source_avg)));
    if (!is_text(source_tone)) return color;
    float scale = 1;
    if (moves.active()) {
      // 0.625 and the 1.6 below cancel, as do the two size ratios, so a size factor equal to
      // `base` leaves the letter at scale 1.
      const float base = 0.625f * draw_size / cell_size;
      const float nx = (sox + cell_size * 0.5f) / res_x, ny = (soy + cell_size * 0.5f) / res_y;
      scale = moves.size_factor(flags, features(source_avg, sox, soy), base, nx, ny) * 1.6f * cell_size / draw_size;
    }
    const float half = draw_size * 0.5f;
    // Maps the pixel back into the unscaled letter: dividing by a scale of 2 halves the distance
    // from the centre, which makes the letter look twice as large. The floor of 0.05 prevents a
    // division by 0.
    float gx = half + (llx - half) / std::max(scale, 0.05f);
    float gy = half + (lly - half) / std::max(scale, 0.05f);

    const uint32_t len = static_cast<uint32_t>(phrase_len);
    // The phrase runs in reading order and repeats: with 10 columns and 5 letters, the cell at
    // column 3, row 2 takes 23 % 5 = 3.
    uint32_t glyph = (static_cast<uint32_t>(scy) * static_cast<uint32_t>(cols) + static_cast<uint32_t>(scx)) % len;
    float flicker = 1;
    if (d.anim.x > 0.5) {
      const Letter l =
          animate(flags, glyph, len, {scx, scy}, p4(d.anim, 2), p4(d.hdr, 3), p4(d.ticks, 0), p4(d.ticks, 1));
      glyph = l.glyph;
      flicker = l.flicker;
    }

    float field_alpha = 1, shade = source_tone;
    if (field_on) {
      const float nx = scx / std::max(1.0f, cols - 1.0f), ny = scy / std::max(1.0f, rows - 1.0f);
      const motion::model::Cell fc = field.cell(flags, nx, ny, scx, scy,
                                                static_cast<float>(glyph) / std::max(1.0f, phrase_len - 1.0f),
                                                phrase_len);
      if (fc.glyph >= 0) glyph = static_cast<uint32_t>(std::clamp(static_cast<float>(fc.glyph), 0.0f, phrase_len - 1.0f));
      field_alpha = fc.alpha;
      // Mirrors the index within the phrase, after a glyph chosen by the field has been clamped to
      // it; in a phrase of 5, glyph 1 becomes 3. The clamp and the modulo keep the unsigned
      // subtraction from wrapping.
      if (fc.back > 0.5f) glyph = static_cast<uint32_t>(phrase_len - 1.0f) - glyph;
      if (fc.shade >= 0) shade = fc.shade;
      // The pixel is carried back into the letter's frame, so the rotation is applied with a
      // negative angle first, and the flip and gap scales divide afterwards. Changing the order
      // would skew a letter that is both turned and flipped.
      const float c = std::cos(-fc.rot), sn = std::sin(-fc.rot);
      float x = gx - half, y = gy - half;
      const float rx = c * x - sn * y, ry = sn * x + c * y;
      x = rx;
      y = ry / std::max(fc.flip, 0.05f);
      x = x / std::max(fc.gap_scale, 0.05f);
      y = y / std::max(fc.gap_scale, 0.05f);
      gx = half + x;
      gy = half + y;
    }
    for (float g : {gx, gy}) {
      near(flags, g, 0);
      near(flags, g, draw_size);
    }
    if (gx < 0 || gy < 0 || gx >= draw_size || gy >= draw_size) return color;

    F3 letter = effect_color(rgb(source_avg));
    if (d.ink.y > 0.5) letter = field.palette_color(shade);
    letter = scale3(letter, 1.0f + (gain - 1.0f) * clamp01(source_tone));
    const float tx = gx / cell_size, ty = gy / cell_size;
    float cov = coverage(glyph, {tx, ty});
    const float glow = p4(d.hdr, 1);
    if (glow > 0.001f) {
      const float r = p4(d.hdr, 2);
      // Glow averages the centre with four diagonal reads and only ever adds ink. Where the letter
      // has none, a soft value of 0.4 at glow 0.5 gives 0.2; where the centre is already stronger,
      // nothing changes.
      const float soft = (cov + coverage(glyph, {tx + r, ty + r}) + coverage(glyph, {tx - r, ty + r}) +
                          coverage(glyph, {tx + r, ty - r}) + coverage(glyph, {tx - r, ty - r})) *
                         0.2f;
      cov = clamp01(cov + std::max(soft - cov, 0.0f) * glow);
    }
    // A letter that may have moved takes its opacity from the cell it came from; one that stays
    // put follows the source alpha under this pixel.
    const float alpha = cov * flicker * field_alpha * (field_on || shifting ? source_avg[3] : matte);
    if (alpha > 0) {
      const F3 c = mix(rgb(color), letter, alpha);
      color = {c[0], c[1], c[2], std::max(color[3], alpha)};
    }
    return color;
  }
};

// --- Letters engine --------------------------------------------------------

struct Mark {
  F3 color;
  // How much of `color` covers the paper, from 0 to 1; `look` does the blending.
  float k;
};

struct InkOf {
  F3 color;
  // The brightness a light ink has at full coverage. `amount` divides by it, so a dimmer ink
  // covers more area for the same tone.
  float lift = 1;
  bool light = false;
};

// Recovers the stored byte from a value that `from_bytes` divided by 255. Rounding matters,
// because pairs of these bytes are joined into 16-bit numbers.
uint8_t byte_of(float v) { return static_cast<uint8_t>(std::nearbyint(v * 255.0f)); }

struct Letters {
  const LettersInput& in;
  Flags& flags;
  // Refers into the input's block rather than copying it, so the input has to outlive this object.
  const blocks::LettersParams& L;
  float res_x, res_y, ps;
  bool display;
  Motion dm;

  Letters(const LettersInput& input, Flags& f) : in(input), flags(f), L(input.letters), dm(input.dm) {
    res_x = std::max(p4(L.frame, 0), 1.0f);
    res_y = std::max(p4(L.frame, 1), 1.0f);
    ps = p4(L.frame, 2);
    display = L.grid.z > 0.5;
  }

  Rgba source(float qx, float qy) const { return sample(*in.source, {(qx + 0.5f) / res_x, (qy + 0.5f) / res_y}, true); }
  // A channel of 0 to 2 picks that colour channel; -1 asks for the luminance.
  float value(F3 c, int channel) const {
    c = encode_display3_if(display, c);
    return channel >= 0 ? c[channel] : luminance(c);
  }
  float tone(float v) const {
    const float t = grid_tone_curve(v, p4(L.tone, 0), p4(L.tone, 1), p4(L.tone, 2));
    return L.style.z > 0.5 ? 1.0f - t : t;
  }
  Rgba average(float ox, float oy, float cw, float ch) const {
    return cell_average([this](float x, float y) { return source(x, y); }, display, ox, oy, cw, ch);
  }
  // Bilinear mask alpha, as the linear sampler reads it.
  float mask_at(float qx, float qy) const {
    const Image& m = *in.mask;
    const float w = static_cast<float>(m.size.width), h = static_cast<float>(m.size.height);
    const float px = qx / res_x * w - 0.5f, py = qy / res_y * h - 0.5f;
    // The blend weights are used as they are, without the 1/256 steps of `sample`.
    const float bx = std::floor(px), by = std::floor(py);
    const float fx = px - bx, fy = py - by;
    const auto load = [&](float x, float y) {
      return qv::test::twin::texel_at(m.texels, m.size, static_cast<int>(x), static_cast<int>(y))[3];
    };
    const float top = load(bx, by) + (load(bx + 1, by) - load(bx, by)) * fx;
    const float bottom = load(bx, by + 1) + (load(bx + 1, by + 1) - load(bx, by + 1)) * fx;
    return top + (bottom - top) * fy;
  }
  // The noise picture repeats every 64 cells on both axes. Two bytes form one number, high byte
  // first: bytes 8 and 0 give 2048.5/4096, just over 0.5.
  float noise_at(int x, int y) const {
    const Rgba& t = in.noise->texels[static_cast<size_t>(y & 63) * 64 + (x & 63)];
    return (static_cast<float>(byte_of(t[0])) * 256.0f + static_cast<float>(byte_of(t[1])) + 0.5f) / 4096.0f;
  }
  // Glyph data sits 64 to a line, with two texel rows per line. Glyph 70, row 1 is at x 6, y 3.
  // Positions outside the picture read as zeros.
  Rgba info(uint32_t glyph, uint32_t row) const {
    const uint32_t x = glyph % 64u, y = 2u * (glyph / 64u) + row;
    if (x >= in.info->size.width || y >= in.info->size.height) return {0, 0, 0, 0};
    return in.info->texels[static_cast<size_t>(y) * in.info->size.width + x];
  }
  // The first two bytes as a 16-bit fraction, which `mark` treats as the part of the letter's box
  // that its ink covers.
  float share(uint32_t glyph) const {
    const Rgba t = info(glyph, 0);
    return (static_cast<float>(byte_of(t[0])) * 256.0f + static_cast<float>(byte_of(t[1]))) / 65535.0f;
  }
  // Positions outside the letter box give no ink, where the classic version clamps. The region is
  // in units of a 128-wide tile: with an origin of 32 and a width of 64, f 0.5 reads the tile at
  // 0.5. The count covers both phrases, since the second one's glyphs follow the first's.
  float coverage(uint32_t glyph, F2 f) const {
    if (f[0] < 0 || f[1] < 0 || f[0] > 1 || f[1] > 1) return 0;
    if (static_cast<float>(glyph) >= p4(L.atlas, 2) + p4(L.atlas, 3)) return 0;
    const float cols = std::max(p4(L.atlas, 0), 1.0f), rows = std::max(p4(L.atlas, 1), 1.0f);
    const uint32_t c = static_cast<uint32_t>(cols);
    const float tx = static_cast<float>(glyph % c), ty = static_cast<float>(glyph / c);
    const float ix = clamp01((p4(L.region, 0) + f[0] * p4(L.region, 2)) / 128.0f);
    const float iy = clamp01((p4(L.region, 1) + f[1] * p4(L.region, 3)) / 128.0f);
    const Rgba t = sample(*in.atlas, {(tx + ix) / cols, (ty + iy) / rows}, false);
    return std::max(std::max(t[0], t[1]), std::max(t[2], t[3]));
  }
  float coverage_glow(uint32_t glyph, F2 f) const {
    float cov = coverage(glyph, f);
    const float glow = p4(L.screen, 3);
    if (glow > 0.001f) {
      // The glow radius is 0.14 of a tile, converted to fractions of the region; for a region 64
      // wide that is 0.28.
      const float rx = 0.14f * 128.0f / std::max(p4(L.region, 2), 1.0f);
      const float ry = 0.14f * 128.0f / std::max(p4(L.region, 3), 1.0f);
      const float soft = (cov + coverage(glyph, {f[0] + rx, f[1] + ry}) + coverage(glyph, {f[0] - rx, f[1] + ry}) +
                          coverage(glyph, {f[0] + rx, f[1] - ry}) + coverage(glyph, {f[0] - rx, f[1] - ry})) *
                         0.2f;
      cov = clamp01(cov + std::max(soft - cov, 0.0f) * glow);
    }
    return cov;
  }
  // Turns a tone into the area of ink needed. The tone is first taken to linear light, since area
  // adds up linearly. Dark ink works on the inverse, so linear light of 0.25 needs 0.75; light ink
  // with a lift of 0.5 needs 0.5 for the same light.
  float amount(const InkOf& ink, float v) const {
    float light = display ? decode_display(v) : v;
    if (!ink.light) light = 1.0f - light;
    return clamp01(light / ink.lift);
  }
  float box_luma(float cx, float cy, float spread) const {
    float sum = 0;
    for (int j = 0; j < 3; ++j)
      for (int i = 0; i < 3; ++i)
        sum = sum + value(rgb(source(cx + static_cast<float>(i - 1) * spread / 3.0f,
                                     cy + static_cast<float>(j - 1) * spread / 3.0f)),
                          -1);
    return sum / 9.0f;
  }

  // Prints one sample of a cell: picks the lane, the ink and the coverage wanted, then either
  // dithers or places a letter and applies one of five tone methods chosen by `style.w`. `channel`
  // is -1 for the luminance, or 0 to 2 when `look` prints the colours separately.
  Mark mark(float qx, float qy, int channel, F3 plate) const {
    const float cw = p4(L.cell, 0), ch = p4(L.cell, 1), dw = p4(L.cell, 2), dh = p4(L.cell, 3);
    const float cx = std::floor(look::exact_div(qx, cw)), cy = std::floor(look::exact_div(qy, ch));
    const float ox = cx * cw, oy = cy * ch, lx = qx - ox, ly = qy - oy;
    const float tone_code = p4(L.style, 3);
    const Mark paper{plate, 0};
    // Plain letters leave the gap as paper. The other tone methods ink the whole cell, so there
    // the gap shrinks the letter instead, through `shrink`.
    if (tone_code < 0.5f && (lx >= dw || ly >= dh)) return paper;
    F2 shrink{1, 1};
    if (tone_code > 0.5f) shrink = {std::clamp(dw / cw, 0.05f, 1.0f), std::clamp(dh / ch, 0.05f, 1.0f)};
    const Rgba avg = average(ox, oy, cw, ch);
    near(flags, avg[3], 10.0f / 255.0f);
    if (avg[3] < 10.0f / 255.0f) return paper;
    const float v = tone(value(rgb(avg), channel));

    // Lane 0 dithers, lane 1 prints the first phrase and lane 2 the second. A hidden word puts the
    // whole picture in lane 0, and "all" cells put it in lane 1. Otherwise the tone decides, and
    // cells that are not text use the second phrase if it has glyphs.
    int lane = 0;
    if (L.look.y > 0.5) {
      lane = 0;
    } else if (L.style.x > 1.5) {
      lane = 1;
    } else {
      const float thr = p4(L.tone, 3);
      near(flags, v, thr);
      const bool text = L.style.x > 0.5 ? v >= thr : v < thr;
      lane = text ? 1 : L.atlas.w > 0.5 ? 2 : 0;
    }
    InkOf ink{{p4(L.fg, 0), p4(L.fg, 1), p4(L.fg, 2)}, 1, L.ink.z > 0.5};
    if (lane == 2) {
      ink = {{p4(L.fg2, 0), p4(L.fg2, 1), p4(L.fg2, 2)}, 1, L.ink.w > 0.5};
    } else {
      const float mode = p4(L.ink, 1);
      if (mode > 0.5f && mode < 3.5f) {
        ink.color = rgb(avg);
        if (mode > 2.5f) ink.color = mix3(rgb(avg), {p4(L.fg, 0), p4(L.fg, 1), p4(L.fg, 2)}, 0.32f);
        // A light ink taken from the picture is raised until its strongest channel is 1, and its
        // luminance goes into `lift`. A colour of (0.5, 0.25, 0) becomes (1, 0.5, 0) with a lift
        // of about 0.57, so coverage carries the brightness that the colour no longer does.
        if (ink.light) {
          const float top = std::max(std::max(ink.color[0], ink.color[1]), std::max(ink.color[2], 0.0001f));
          ink.color = {ink.color[0] / top, ink.color[1] / top, ink.color[2] / top};
          ink.lift = std::max(ink.color[0] * 0.2126f + ink.color[1] * 0.7152f + ink.color[2] * 0.0722f, 0.0001f);
        }
      }
    }
    const float gain = std::max(p4(L.look, 0), 0.0f);
    const F3 ink_color = scale3(ink.color, 1.0f + (gain - 1.0f) * clamp01(v));
    const float k_cell = amount(ink, v);

    const float d = std::max(p4(L.grid, 3), 0.0001f);
    const auto [bx, by, ccx, ccy, level, shift, ink_scale, grain] = dm.block(qx, qy, d, res_x, res_y);
    const float block_tone = clamp01(tone(value(rgb(source(bx * d, by * d)), channel)) + level + grain);
    // `k_cell` is the coverage for the cell as a whole; this one follows the picture block by
    // block, so detail finer than a cell survives.
    float k_pix = amount(ink, block_tone);
    const F2 po = dm.pattern_offset();
    const int ax = static_cast<int>(bx + po[0]), ay = static_cast<int>(by + po[1]);
    const float style = p4(L.style, 1);
    float threshold = 0.5f;
    // Above 4.5 is the noise picture, and up to 2.5 the three matrices. Style 3 keeps the flat
    // 0.5, and style 4, whose dots need no threshold in lane 0, uses the 2x2 matrix for letter
    // cells.
    if (style > 4.5f) threshold = noise_at(ax, ay);
    else if (style > 3.5f) threshold = bayer(0, ax, ay);
    else if (style < 2.5f) threshold = bayer(style, ax, ay);
    threshold = clamp01(threshold + shift);
    const float half_ink = ink_scale * d * 0.5f;
    const bool in_square = std::fabs(qx - ccx) <= half_ink && std::fabs(qy - ccy) <= half_ink;

    if (lane == 0) {
      if (L.look.y > 0.5) {
        const float m = mask_at(qx, qy);
        // The hidden word shows as a difference in density: a coverage of 0.5 becomes 0.57 inside
        // the mask and 0.08 outside, and soft mask edges blend the two.
        k_pix = m * (0.14f + 0.86f * k_pix) + (1.0f - m) * 0.16f * k_pix;
      }
      bool filled;
      if (style > 3.5f && style < 4.5f) {
        const float k_dot = amount(ink, clamp01(v + level));
        // Makes the dot's area equal to the wanted share of the cell: for a 10 by 10 cell at 0.5,
        // the radius is about 3.99.
        const float r = std::sqrt(k_dot * cw * ch / 3.14159265f) * ink_scale;
        const float dist = std::hypot(lx - cw * 0.5f, ly - ch * 0.5f);
        near(flags, dist, r);
        filled = dist <= r;
      } else {
        near(flags, k_pix, threshold);
        filled = in_square && k_pix > threshold;
      }
      return {ink_color, filled ? 1.0f : 0.0f};
    }

    float count = std::max(p4(L.atlas, 2), 1.0f);
    uint32_t base = 0;
    if (lane == 2) {
      // Second-phrase glyphs begin where the first phrase ends in the atlas, so `base` is added
      // only after the index has been wrapped and animated within its own phrase.
      count = std::max(p4(L.atlas, 3), 1.0f);
      base = static_cast<uint32_t>(p4(L.atlas, 2));
    }
    const float cols = std::max(p4(L.grid, 0), 1.0f);
    const uint32_t col = static_cast<uint32_t>(cx), row = static_cast<uint32_t>(cy), len = static_cast<uint32_t>(count);
    uint32_t gl = (row * static_cast<uint32_t>(cols) + col) % len;
    if (L.screen.z > 0.5) {
      // Gives each row its own starting letter while the letters along the row stay in order. The
      // unsigned products wrap by design, and the 1 added to the row keeps row 0 from hashing to
      // 0.
      uint32_t h = (row + 1u) * 2654435761u;
      h = h ^ (h >> 15u);
      h = h * 2246822519u;
      gl = ((h >> 8u) % len + col % len) % len;
    }
    float flicker = 1;
    if (L.anim.x > 0.5) {
      const Letter l = animate(flags, gl, len, {cx, cy}, p4(L.anim, 1), p4(L.frame, 3), p4(L.anim, 2), p4(L.anim, 3));
      gl = l.glyph;
      flicker = l.flicker;
    }
    float angle = 0;
    if (L.look.z > 0.5) {
      static constexpr F2 offsets[5] = {{0.5f, 0.5f}, {0.25f, 0.25f}, {0.75f, 0.25f}, {0.25f, 0.75f}, {0.75f, 0.75f}};
      float m = 0;
      for (const F2& o : offsets) m = m + mask_at(ox + o[0] * cw, oy + o[1] * ch);
      near(flags, m / 5.0f, 0.5f);
      // A cell turns a quarter when more than half of the mask is on, judged over the same five
      // points that the cell average uses.
      if (m / 5.0f > 0.5f) angle = 1.5707963f;
    }
    const float turn = p4(L.look, 3);
    if (turn > 0) {
      // The gradient's angle decides the half turn, so it takes the
      // platform's atan2.
      const float mx = ox + cw * 0.5f, my = oy + ch * 0.5f;
      const float spread = 2.4f * ch, h = ch * 0.5f;
      const float gx = box_luma(mx + h, my, spread) - box_luma(mx - h, my, spread);
      const float gy = box_luma(mx, my + h, spread) - box_luma(mx, my - h, spread);
      // The brightness slope across the cell, from box averages half a cell height either side of
      // the centre. Below 1e-5 the direction would be noise, so the letter is not turned.
      const float g = std::sqrt(gx * gx + gy * gy);
      near(flags, g, 1e-5f);
      if (g > 1e-5f) {
        motion::model::PlatformValues* platform = motion::model::platform_values();
        if (!platform) {
          // Without the platform's arc tangent the angle is unknown; `draw_all` reports such a
          // pixel as fragile.
          flags.supported = false;
        } else {
          // A level gradient (gy 0) turns by exactly 0 or a half turn.
          float theta = platform->atan2(gy, gx) + 1.5707963f;
          if (gy != 0) near(flags, theta, 1.5707963f);
          // Folds the angle into the range from -90 to 90 degrees, so letters do not turn upside
          // down. The letter runs across the slope: for gx 0 and gy 1 the angle is 180 degrees,
          // which folds to level.
          if (theta > 1.5707963f) theta = theta - 3.14159265f;
          if (gy != 0) near(flags, theta, -1.5707963f);
          if (theta <= -1.5707963f) theta = theta + 3.14159265f;
          // Weak slopes turn the letter only in part: a slope of 0.015 gives half of the angle,
          // and from 0.03 on all of it.
          angle = angle + theta * std::min(1.0f, g / 0.03f) * std::min(turn, 1.0f);
        }
      }
    }
    // The pixel is turned back in cell units and then divided by `shrink`, so a letter shrunk to
    // 0.8 reaches its box edges at 0.4 from the centre.
    const float ca = std::cos(-angle), sa = std::sin(-angle);
    const float rx = lx / cw - 0.5f, ry = ly / ch - 0.5f;
    const F2 f{(ca * rx - sa * ry) / shrink[0] + 0.5f, (sa * rx + ca * ry) / shrink[1] + 0.5f};
    const uint32_t glyph = base + gl;
    const float area = shrink[0] * shrink[1];

    if (tone_code < 0.5f) return {ink_color, coverage_glow(glyph, f) * flicker};
    if (tone_code < 1.5f) {
      // Holding the share under 0.5 keeps `g` below 1 - g, which the steps below and their
      // divisions rely on.
      const float g = std::clamp(share(glyph) * area, 0.001f, 0.49f);
      const float m = coverage(glyph, f);
      bool letter_on, fill_on;
      // Light coverage inks the letter first and then the area around it; heavy coverage fills the
      // surroundings first and leaves the letter open. With g 0.2, a coverage of 0.1 inks half of
      // the letter, 0.5 * 0.2. A coverage of 0.6 fills 0.75 of the surroundings, 0.75 * 0.8. The
      // cell's coverage picks the branch, so a letter is not split between the two.
      if (k_cell <= 0.5f) {
        letter_on = k_pix >= g || k_pix / g > threshold;
        fill_on = k_pix > g && (k_pix - g) / (1.0f - g) > threshold;
      } else {
        fill_on = k_pix >= 1.0f - g || k_pix / (1.0f - g) > threshold;
        letter_on = k_pix > 1.0f - g && (k_pix - (1.0f - g)) / g > threshold;
      }
      near(flags, k_pix / g, threshold);
      near(flags, k_pix, g);
      near(flags, k_pix, 1.0f - g);
      // Flicker dims the letter alone; the fill around it stays steady.
      return {ink_color, m * (letter_on ? 1.0f : 0.0f) * flicker + (1.0f - m) * (fill_on && in_square ? 1.0f : 0.0f)};
    }
    if (tone_code < 2.5f) {
      const float screen_n = std::max(p4(L.screen, 1), 1.0f), tiles = std::max(p4(L.screen, 0), 1.0f);
      const float tx = static_cast<float>(glyph % static_cast<uint32_t>(tiles));
      const float ty = static_cast<float>(glyph / static_cast<uint32_t>(tiles));
      const float rw = std::max(p4(L.region, 2), 1.0f), rh = std::max(p4(L.region, 3), 1.0f);
      float hits = 0;
      // Nine sub-samples per picture pixel soften the edges of the screen. The small constants
      // shift them off the exact thirds.
      for (int j = 0; j < 3; ++j)
        for (int i = 0; i < 3; ++i) {
          const float oxs = (static_cast<float>(i - 1) / 3.0f + 0.0137f) * ps;
          const float oys = (static_cast<float>(j - 1) / 3.0f + 0.0091f) * ps;
          const float qxr = (lx + oxs) / cw - 0.5f, qyr = (ly + oys) / ch - 0.5f;
          const float fx = (ca * qxr - sa * qyr) / shrink[0] + 0.5f, fy = (sa * qxr + ca * qyr) / shrink[1] + 0.5f;
          // Stays just under 1 so the floor cannot step into the next glyph's tile: at width 64
          // the last column read is 63.
          const float cfx = std::clamp(fx, 0.0f, 0.99999f), cfy = std::clamp(fy, 0.0f, 0.99999f);
          const int sx = static_cast<int>(tx * rw + std::floor(cfx * rw));
          const int sy = static_cast<int>(ty * rh + std::floor(cfy * rh));
          const Rgba& t = in.screen->texels[static_cast<size_t>(sy) * in.screen->size.width + sx];
          float thr = (static_cast<float>(byte_of(t[0])) * 256.0f + static_cast<float>(byte_of(t[1])) + 0.5f) / screen_n;
          const float depth = std::max(std::max(-fx, fx - 1.0f), std::max(-fy, fy - 1.0f));
          // Outside the letter box the threshold climbs to almost 1 within a quarter of a box, so
          // only nearly full coverage prints there.
          if (depth > 0) thr = thr + (0.99999f - thr) * clamp01(depth * 4.0f);
          near(flags, k_cell, thr);
          if (k_cell > thr) hits += 1;
        }
      // Flicker acts at half strength here: 0.15 dims the cell to 0.575.
      return {ink_color, hits / 9.0f * (1.0f + (flicker - 1.0f) * 0.5f)};
    }
    if (tone_code < 3.5f) {
      const float g = std::clamp(share(glyph) * area, 0.001f, 0.49f);
      // One roll serves the whole cell, which becomes blank, a letter, an inverted letter or
      // solid. On average the ink matches `k_cell`: with g 0.2 and k 0.5, half of the cells are
      // inverted (0.8) and half plain (0.2), a mean of 0.5.
      const float u = noise_at(static_cast<int>(col), static_cast<int>(row));
      const float m = coverage(glyph, f);
      float k;
      if (k_cell < g) {
        near(flags, u, k_cell / g);
        k = u < k_cell / g ? m : 0;
      } else if (k_cell < 1.0f - g) {
        near(flags, u, (k_cell - g) / (1.0f - 2.0f * g));
        k = u < (k_cell - g) / (1.0f - 2.0f * g) ? 1.0f - m : m;
      } else {
        near(flags, u, (k_cell - (1.0f - g)) / g);
        k = u < (k_cell - (1.0f - g)) / g ? 1.0f : 1.0f - m;
      }
      near(flags, k_cell, g);
      near(flags, k_cell, 1.0f - g);
      return {ink_color, k};
    }
    const Rgba lv = info(glyph, 1);
    // The ink area after 0 to 4 overlaid strikes, taken from the glyph's second data row and
    // scaled to the shrunken letter.
    const float ladder[5] = {0, lv[0] * area, lv[1] * area, lv[2] * area, lv[3] * area};
    float shown = display ? v : encode_display(v);
    if (!ink.light) shown = 1.0f - shown;
    const float target = ladder[4] * std::pow(clamp01(shown), 1.1f);
    uint32_t strikes = 0;
    for (uint32_t s = 1; s < 5; ++s) {
      near(flags, target, ladder[s]);
      if (target > ladder[s]) strikes = s;
    }
    if (strikes < 4) {
      const float lo = ladder[strikes], hi = ladder[strikes + 1];
      if (hi > lo) {
        // When the target falls between two rungs, the roll rounds up for a matching share of
        // cells: with rungs 0.1 and 0.2 and a target of 0.125, about a quarter of them get the
        // extra strike. Equal rungs are skipped, as the division would be by 0.
        const float r = (target - lo) / (hi - lo), u = noise_at(static_cast<int>(col), static_cast<int>(row));
        near(flags, r, u);
        if (r > u) ++strikes;
      }
    }
    static constexpr F2 shifts[4] = {{0, 0}, {3, 0}, {0, 3}, {-3, 3}};
    F3 color = plate;
    float left = 1;
    const float rw = std::max(p4(L.region, 2), 1.0f), rh = std::max(p4(L.region, 3), 1.0f);
    for (uint32_t s = 0; s < strikes; ++s) {
      // Each strike prints the next letter of the phrase, a little displaced and with its own
      // opacity between about 0.72 and 0.94.
      const uint32_t g = base + (gl + s) % len;
      const F2 fs{f[0] - shifts[s][0] / rw, f[1] - shifts[s][1] / rh};
      const float opacity = 0.72f + 0.22f * noise_at(7 * static_cast<int>(col) + 13 * static_cast<int>(s),
                                                    11 * static_cast<int>(row) + 5 * static_cast<int>(s));
      const float m = coverage(g, fs) * opacity;
      for (int c = 0; c < 3; ++c) {
        // Light ink brightens like a screen blend, and dark ink multiplies. Black ink at 0.5 on
        // white leaves 0.5 after one strike and 0.25 after two.
        if (ink.light) color[c] = 1.0f - (1.0f - color[c]) * (1.0f - m * ink_color[c]);
        else color[c] = color[c] * (1.0f - m * (1.0f - ink_color[c]));
      }
      left = left * (1.0f - m);
    }
    // The colour already includes the paper, so the plain case returns full coverage. With
    // separate channels `look` reads only `k`, which is then the part of the paper that was
    // struck.
    return {color, channel < 0 ? 1.0f : 1.0f - left};
  }

  Rgba look(float px, float py) const {
    float matte = clamp01(sample(*in.source, {px / res_x, py / res_y}, true)[3]);
    if (matte < 10.0f / 255.0f) matte = 0;
    const bool transparent = L.ink.x > 0.5;
    Rgba plate{p4(L.bg, 0), p4(L.bg, 1), p4(L.bg, 2), matte};
    if (transparent) plate = {0, 0, 0, 0};
    if (L.cell.z <= 0 || L.cell.w <= 0) return plate;
    const float fx = (std::floor(look::exact_div(px, ps)) + 0.5f) * ps;
    const float fy = (std::floor(look::exact_div(py, ps)) + 0.5f) * ps;
    const F3 paper = rgb(plate);
    // Prints red, green and blue as three separate screens, each a third of a cell further along:
    // 0, 4 and 8 for a cell 12 wide. Only the coverages are used, and each channel moves from
    // paper to foreground by its own.
    if (L.ink.y > 3.5) {
      F3 k{};
      for (int c = 0; c < 3; ++c) k[c] = mark(fx + static_cast<float>(c) * p4(L.cell, 0) / 3.0f, fy, c, paper).k;
      Rgba out;
      for (int c = 0; c < 3; ++c) out[c] = paper[c] + (p4(L.fg, c) - paper[c]) * k[c];
      out[3] = transparent ? std::max({k[0], k[1], k[2]}) * matte : matte;
      return out;
    }
    const Mark m = mark(fx, fy, -1, paper);
    Rgba out;
    for (int c = 0; c < 3; ++c) out[c] = paper[c] + (m.color[c] - paper[c]) * m.k;
    out[3] = transparent ? m.k * matte : matte;
    return out;
  }
};

template <class Twin, class Input>
std::vector<Pixel> draw_all(const Input& in, Size output, float ps) {
  std::vector<Pixel> out(static_cast<size_t>(output.width) * output.height);
  // Picture pixels smaller than an output pixel are supersampled: a scale of 0.5 takes 2 by 2
  // points, 0.3 takes 4 by 4, which is also the limit, and 1 or more takes a single point.
  const uint32_t n = ps < 1 ? static_cast<uint32_t>(std::min(4.0f, std::ceil(1.0f / std::max(ps, 0.0001f)))) : 1;
  for (uint32_t y = 0; y < output.height; ++y)
    for (uint32_t x = 0; x < output.width; ++x) {
      // Fresh flags for each output pixel, shared by its sample points, so fragility does not leak
      // into neighbours.
      Flags flags;
      Twin c(in, flags);
      Rgba sum{0, 0, 0, 0};
      for (uint32_t j = 0; j < n; ++j)
        for (uint32_t i = 0; i < n; ++i) {
          // Spreads the points evenly around the pixel centre: -0.25 and 0.25 for two, and 0 for
          // one.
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

}  // namespace

// Expects four bytes per texel in row order, so `bytes` must hold at least width * height * 4
// values.
Image from_bytes(Size size, const std::vector<uint8_t>& bytes) {
  Image img{size, {}};
  img.texels.resize(static_cast<size_t>(size.width) * size.height);
  for (size_t i = 0; i < img.texels.size(); ++i)
    for (int k = 0; k < 4; ++k) img.texels[i][k] = static_cast<float>(bytes[i * 4 + k]) / 255.0f;
  return img;
}

std::optional<std::vector<Pixel>> draw_classic(const ClassicInput& in, Size output) {
  return draw_all<Classic>(in, output, static_cast<float>(in.dither.pixelScale));
}

std::optional<std::vector<Pixel>> draw_letters(const LettersInput& in, Size output) {
  // Turning by the picture needs the platform's arc tangent, so without it there is no result at
  // all. `draw_classic` has no such case and always returns pixels.
  if (in.letters.look.w > 0 && !motion::model::platform_values()) return std::nullopt;
  return draw_all<Letters>(in, output, p4(in.letters.frame, 2));
}

}  // namespace qv::fx::dithertext::model
