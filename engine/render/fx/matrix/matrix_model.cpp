/*
 * Computes the matrix rain on the CPU, one pixel at a time, from a source picture, the parameter
 * blocks and a glyph atlas. `draw` unpacks the blocks into one `Ctx`, which `pixel` and its
 * helpers read and mark. For each pixel, `pixel` finds the cell, gates it by tone, picks the
 * brightest stream crossing it, and mixes a glyph over the dimmed picture. Pixels where a marked
 * comparison is close to tipping are returned as fragile.
 */
#include "render/fx/matrix/matrix_model.h"

#include <algorithm>
#include <cmath>

#include "render/graph/look/shader_math.h"
#include "render/node/twin_atlas.h"
#include "render/node/twin_math.h"
#include "render/shared/motion/motion_model.h"
#include "render/shared/motion/wgsl_twin.h"
#include "render/shared/wgsl/color_model.h"
#include "render/shared/wgsl/grid_model.h"

namespace qv::fx::matrix::model {

namespace {

using namespace qv::test::twin;
using F4 = std::array<float, 4>;

constexpr float hair = 2e-3f;
// The tolerance is 0.002 up to a magnitude of 1 and grows with `b` beyond it: 100.1 is near 100,
// as 0.1 < 0.2.
bool near(float a, float b) { return std::fabs(a - b) < hair * std::max(1.0f, std::fabs(b)); }

float matrix_noise(float x, float y, float seed) {
  // The rounding of this sum matters: the factor below turns a change of 1e-7 in the sine into
  // about 0.004 in the noise. Separate multiplies and adds could give other values.
  const float a = std::fma(x, f32(12.9898), std::fma(y, f32(78.233), seed * f32(37.719)));
  const float m = motion::twin::reproducible_sin(a) * f32(43758.5453);
  // Cuts the value down to a multiple of 1/65536.
  return static_cast<float>(static_cast<uint32_t>(fractf(m) * 65536.0f)) / 65536.0f;
}

// `draw` fills this by position, so reordering the `F4` members would swap parameters without a
// compile error. It refers to the source and the atlas, which must outlive it.
struct Ctx {
  const std::vector<Rgba>& px;
  Size size;
  F4 res_cell, tone, rain, look, atlas, hdr, flags, clock, accent, bg;
  motion::model::Field field;
  motion::model::Moves moves;
  motion::model::Flags mflags;
  const Atlas& atlas_px;
  bool fragile = false;
  bool display() const { return flags[3] > 0.5f; }
};

// Coordinates are truncated, then held to the edge pixels. The picture must not be empty.
Rgba texel(const Ctx& c, float fx, float fy) {
  const int x = std::clamp(static_cast<int>(fx), 0, static_cast<int>(c.size.width) - 1);
  const int y = std::clamp(static_cast<int>(fy), 0, static_cast<int>(c.size.height) - 1);
  return c.px[static_cast<size_t>(y) * c.size.width + static_cast<size_t>(x)];
}

V3 scaled(const Ctx& c, V3 v, float k) {
  V3 o;
  // With `display` on, the factor applies to the encoded value, so halving here differs from
  // halving the linear value. `mix3` chooses its space the same way.
  for (int i = 0; i < 3; ++i) o[i] = c.display() ? decode_display(encode_display(v[i]) * k) : v[i] * k;
  return o;
}

V3 mix3(const Ctx& c, V3 a, V3 b, float t) {
  V3 o;
  for (int i = 0; i < 3; ++i)
    o[i] = c.display() ? decode_display(mixf(encode_display(a[i]), encode_display(b[i]), t)) : mixf(a[i], b[i], t);
  return o;
}

float coverage_at(const Ctx& c, uint32_t glyph, float lx, float ly) {
  const auto uv = qv::test::twin::atlas_tile_uv(c.atlas[0], c.atlas[1], glyph, clampf(lx, 0, 1), clampf(ly, 0, 1));
  return qv::look::atlas_max_bilinear(qv::test::twin::view_of(c.atlas_px), uv[0], uv[1]);
}

float glyph_alpha(const Ctx& c, uint32_t glyph, float lx, float ly) {
  const float k = std::max(c.atlas[3], f32(0.0001));
  // Scales about the cell's centre: a `k` of 2 fits the glyph into the middle half, so `lx` 0.2
  // maps to -0.1 and is empty.
  const float sx = 0.5f + (lx - 0.5f) * k, sy = 0.5f + (ly - 0.5f) * k;
  if (sx < 0 || sx > 1 || sy < 0 || sy > 1) return 0;
  float cov = coverage_at(c, glyph, sx, sy);
  const float glow = clampf(c.hdr[1], 0, 1);
  if (glow > 0.001f) {
    const float r = std::max(c.hdr[2], 0.0f);
    // The mean of the centre and four diagonal samples. Glow only adds: coverage 0.2 with a mean
    // of 0.6 and glow 0.5 gives 0.4.
    const float soft = (coverage_at(c, glyph, sx, sy) + coverage_at(c, glyph, sx + r, sy + r) +
                        coverage_at(c, glyph, sx - r, sy + r) + coverage_at(c, glyph, sx + r, sy - r) +
                        coverage_at(c, glyph, sx - r, sy - r)) * 0.2f;
    cov = clampf(cov + std::max(soft - cov, 0.0f) * glow, 0, 1);
  }
  return cov;
}

motion::model::Features features(const Ctx& c, float ox, float oy) {
  return qv::test::twin::moves_features_at([&](float x, float y) { return texel(c, x, y); }, ox, oy, 1.0f,
                                           c.flags[0] > 0.5f);
}

Rgba pixel(Ctx& c, float px, float py, bool loop) {
  const float res_x = std::max(c.res_cell[0], 1.0f), res_y = std::max(c.res_cell[1], 1.0f);
  const float ps = c.flags[1] > 0 ? c.flags[1] : 1.0f;
  const float cell = std::max(4.0f * ps, c.res_cell[2]);
  const float loop_len = std::max(c.clock[1], f32(0.0001));
  const float rain_time = c.clock[0];
  const Rgba src = texel(c, std::nearbyint(px), std::nearbyint(py));
  const float spacing = std::max(1.0f, std::nearbyint(c.res_cell[3]));
  const float speed = c.rain[0], trail = std::max(4.0f, c.rain[1]);
  const float density = clampf(std::nearbyint(c.rain[2]), 1, 10);
  const float bg_opacity = c.look[0], dust = clampf(c.look[1], 0, 1);
  float matte = clampf(src[3], 0, 1);
  // Source alpha below 10/255 counts as empty, so the background adds no alpha there.
  if (matte < 10.0f / 255.0f) matte = 0;
  const float bg_alpha = clampf(c.bg[3], 0, 1) * matte;

  const float scx = std::floor(px / cell), scy = std::floor(py / cell);
  const float lx = fractf(px / cell), ly = fractf(py / cell);
  const float vrows = std::ceil(res_y / cell), hrows = std::ceil(res_x / cell);
  // `stream` numbers the lanes, `row` counts along the fall and `rows` is its length. With 120
  // columns and direction 2, column 119 is row 0 and the rain runs toward smaller x.
  float stream = scx, row = scy, rows = vrows;
  const float direction = c.look[2];
  if (direction > 2.5f) {
    stream = scy, row = scx, rows = hrows;
  } else if (direction > 1.5f) {
    stream = scy, row = hrows - 1 - scx, rows = hrows;
  } else if (direction > 0.5f) {
    row = vrows - 1 - scy;
  }
  V3 rgb = {src[0], src[1], src[2]};
  V3 shown = rgb;
  if (c.display()) shown = encode_display3(rgb);
  const float lum = shown[0] * f32(0.2126) + shown[1] * f32(0.7152) + shown[2] * f32(0.0722);
  float tone = qv::test::twin::grid_tone_curve(lum, c.tone[0], c.tone[1], c.tone[2]);

  float shade = tone;
  std::array<float, 2> gap{1, 1};
  if (c.field.active()) {
    // The field's position is the cell's centre, while the tone still varies from pixel to pixel.
    const float nx = ((scx + 0.5f) * cell) / res_x, ny = ((scy + 0.5f) * cell) / res_y;
    const float pumped = c.field.pump(tone);
    const float value = c.field.at(c.mflags, nx, ny, c.field.phase(), pumped);
    // From here `tone` decides the gate and the strength, while `shade` only picks the palette
    // colour.
    tone = c.field.mode_on() ? c.field.blend_unit(pumped, value) : pumped;
    shade = c.field.replace() ? value : pumped;
    gap = c.field.gap_factors(c.mflags, value);
  }
  const V3 base = scaled(c, rgb, bg_opacity);
  // Tested before the early return, so pixels on both sides of the threshold are marked.
  c.fragile |= near(tone, c.rain[3]);
  // Leaves just the dimmed picture. A spacing of 3 keeps streams 0, 3, 6 and so on; it is at least
  // 1, so the remainder is defined.
  if (tone < c.rain[3] || gap[0] <= 0 || static_cast<int>(stream) % static_cast<int>(spacing) != 0)
    return {base[0], base[1], base[2], std::max(bg_alpha, src[3] * bg_opacity)};

  float best = 0, best_seed = 0;
  bool head_cell = false;
  // With 68 rows and a trail of 20 the period is 92, and the head runs from -20 up to 72, entering
  // before row 0 and passing the last row.
  const float period = rows + trail * 1.2f;
  for (float s = 0; s < density; s += 1) {
    const float seed = matrix_noise(stream, s * 17.0f, 43.0f);
    const float st_speed = speed * (0.5f + seed);
    // Spaces the drops evenly and shifts each by up to half a slot: a density of 4 over 92 gives
    // slots of 23 and shifts below 11.5.
    const float phase = (s / density) * period + seed * (period / density * 0.5f);
    float fall = st_speed;
    if (loop) {
      // Rounds to whole periods per loop so the end meets the start. With a loop of 10, speed 1
      // and period 92, 220 / 92 = 2.39 becomes 2 cycles and `fall` 0.836. A moving drop makes at
      // least one cycle; a speed of zero stays still.
      const float cycles = st_speed > 0 ? std::max(1.0f, std::nearbyint(loop_len * st_speed * 22.0f / period)) : 0.0f;
      fall = cycles * period / (loop_len * 22.0f);
    }
    const float u = (rain_time * fall * 22.0f + phase) / period;
    c.fragile |= near(fractf(u), 0) || near(fractf(u), 1);
    const float head = fractf(u) * period - trail;
    c.fragile |= near(head - trail, row) || near(row, head) || near(head - row, 1);
    if (head - trail < row && row <= head) {
      // 1 at the head, falling toward 0 at the trail's end; halfway it is about 0.38. The window
      // test above keeps the base positive.
      const float t = std::pow(1.0f - (head - row) / trail, 1.4f);
      // Close to a tie another drop could win, and with it another glyph seed and head state.
      c.fragile |= near(t, best);
      if (t > best) {
        best = t;
        best_seed = seed;
        head_cell = head - row < 1.0f;
      }
    }
  }
  const float count = std::max(1.0f, c.atlas[2]);
  // The winning drop's seed enters here, so cells in different drops draw different glyphs at the
  // same clock.
  const float gv = matrix_noise(stream, row, c.clock[2] + best_seed * 10.0f) * count;
  const uint32_t glyph = static_cast<uint32_t>(clampf(std::floor(gv), 0, count - 1));
  float gx = lx, gy = ly;
  bool masked = false;
  if (gap[1] < 0.999f) {
    // The shrink moves in sixteenths and never reaches zero: 0.7 becomes 11/16 = 0.6875. Points
    // outside the shrunken glyph are masked.
    const float shrink = std::max(0.0625f, std::floor(gap[1] * 16.0f + 0.5f) / 16.0f);
    gx = (lx - 0.5f) / shrink + 0.5f;
    gy = (ly - 0.5f) / shrink + 0.5f;
    masked = gx < 0 || gx > 1 || gy < 0 || gy > 1;
  }
  const float coverage = masked ? 0.0f : glyph_alpha(c, glyph, gx, gy);
  // Only cells that no drop lights can get dust. This follows the glyph choice, which used a seed
  // of 0 for them.
  if (best <= 0 && matrix_noise(stream, row, c.clock[3]) < dust) best = 0.08f;

  const float ox = scx * cell, oy = scy * cell;
  const float audio = c.moves.size_factor(c.mflags, features(c, ox, oy), best, ox / res_x, oy / res_y);
  const float source_mod = 0.15f + tone * 0.85f;
  // What the moves add to the brightness is kept even on dark tones: tone 0.2, `best` 0.5 and
  // `audio` 0.8 give max(0.256, 0.3) = 0.3.
  const float light = std::max(audio - best, 0.0f);
  const float alpha = clampf(std::max(audio * source_mod, light), 0, 1) * coverage * gap[0];

  const V3 rain_colour = scaled(c, {c.accent[0], c.accent[1], c.accent[2]}, 0.45f + audio * 0.55f);
  // White heads survive with the palette or the plain accent colour; the two picture-colour modes
  // below replace them too.
  V3 rain = head_cell ? V3{1, 1, 1} : rain_colour;
  if (c.field.palette_on()) {
    if (!head_cell) rain = c.field.palette_color(shade);
  } else if (c.look[3] > 1.5f) {
    rain = mix3(c, rgb, rain_colour, 0.4f);
  } else if (c.look[3] > 0.5f) {
    rain = rgb;
  }
  // The gain grows with brightness: a gain of 2 at `audio` 0.5 multiplies by 1.5.
  const float gain = mixf(1.0f, std::max(c.hdr[0], 0.0f), clampf(audio, 0, 1));
  for (float& v : rain) v *= gain;
  const V3 out = mix3(c, base, rain, alpha);
  return {out[0], out[1], out[2], std::max(bg_alpha, src[3] * std::max(bg_opacity, alpha))};
}

}  // namespace

// `source` must hold width times height pixels, row by row, as `texel` indexes it unchecked.
std::optional<std::vector<Pixel>> draw(const std::vector<Rgba>& source, Size size, const Blocks& b, const Atlas& atlas,
                                       bool loop) {
  Ctx c{source, size,
        {f32(b.mtx.resolution.x), f32(b.mtx.resolution.y), f32(b.mtx.cell.x), f32(b.mtx.cell.y)},
        f4(b.mtx.tone), f4(b.mtx.rain), f4(b.mtx.look), f4(b.mtx.atlas), f4(b.mtx.hdr), f4(b.mtx.flags),
        f4(b.mtx.rainClock), f4(b.mtx.accent), f4(b.mtx.bg),
        motion::model::Field(b.field), motion::model::Moves(b.moves), {}, atlas};
  if (c.moves.shift()) return std::nullopt;
  std::vector<Pixel> out(size_t{size.width} * size.height);
  for (uint32_t y = 0; y < size.height; ++y)
    for (uint32_t x = 0; x < size.width; ++x) {
      // Both marks are cleared for each pixel because `c` is shared. `supported` is not, so one
      // unsupported pixel voids the whole picture after the loop.
      c.fragile = false;
      c.mflags.fragile = false;
      const Rgba v = pixel(c, static_cast<float>(x) + 0.5f, static_cast<float>(y) + 0.5f, loop);
      out[size_t{y} * size.width + x] = {v, c.fragile || c.mflags.fragile};
    }
  if (!c.mflags.supported) return std::nullopt;
  return out;
}

}  // namespace qv::fx::matrix::model
