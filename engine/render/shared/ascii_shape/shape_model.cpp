/*
 * Chooses a glyph for each cell of a character grid laid over a picture. A vote over the outer
 * cells settles the polarity first, then the layer is sampled into a grid of 5 by 7 tones per
 * cell, and last each cell is picked from those tones. The polarity must come before the tones
 * because it is baked into them, and the tones must be complete before the picks because a cell
 * also reads its neighbours' taps. The mode and follow values select dots, blocks, edge strokes, a
 * running sequence or, failing these, the nearest match in the shape table. Each result is rounded
 * to half precision before it is stored.
 */
#include "render/shared/ascii_shape/shape_model.h"

#include <algorithm>
#include <cmath>

#include "render/graph/look/shader_math.h"
#include "render/node/twin_math.h"
#include "render/shared/motion/wgsl_twin.h"

namespace qv::ascii_shape::model {

namespace {

namespace twin = qv::motion::twin;
using V4 = std::array<float, 4>;

float f32(double v) { return static_cast<float>(v); }
V4 v4(const blocks::V4& v) { return {f32(v.x), f32(v.y), f32(v.z), f32(v.w)}; }
using qv::test::twin::half;
float clampf(float v, float lo, float hi) { return std::min(std::max(v, lo), hi); }
using qv::look::residual_divide;
// Summed from blue outward with one rounding per step; another nesting can change the last bit and
// so tip a later threshold.
float lum(const Rgba& c) { return std::fma(c[0], 0.2126f, std::fma(c[1], 0.7152f, std::fma(c[2], 0.0722f, 0.0f))); }

struct Tone {
  V4 tone, style;
  // The steps do not commute: gamma, contrast about 0.5, brightness, inversion, then the closing
  // power. With tone {10, 20, 1, 1}, 0.7 becomes 0.74 by contrast and 0.84 by brightness, or 0.16
  // once inverted.
  float adjust(float l) const {
    // The floor of 0.0001 keeps a zero gamma from dividing by zero.
    float v = twin::reproducible_power(clampf(l, 0, 1), residual_divide(1.0f, std::max(tone[2], 0.0001f)));
    v = std::fma(v - 0.5f, residual_divide(tone[1], 100.0f) + 1.0f, 0.5f);
    v = clampf(v + residual_divide(tone[0], 100.0f), 0, 1);
    if (style[0] > 0.5f) v = 1.0f - v;
    return twin::reproducible_power(v, std::max(tone[3], 0.0001f));
  }
};

// Boxes as first x, last x, first y, last y, ends included, in taps of the cell. The six 3 by 3
// boxes share column 2 and rows 2 and 4, so those taps count in more than one box.
constexpr int inner[6][4] = {{0, 2, 0, 2}, {2, 4, 0, 2}, {0, 2, 2, 4}, {2, 4, 2, 4}, {0, 2, 4, 6}, {2, 4, 4, 6}};
// Ten boxes of six taps just outside the cell; negative numbers and those past 4 across or 6 down
// lie in neighbouring cells.
constexpr int outer[10][4] = {{0, 2, -2, -1}, {2, 4, -2, -1}, {-2, -1, 0, 2}, {5, 6, 0, 2}, {-2, -1, 2, 4},
                              {5, 6, 2, 4},   {-2, -1, 4, 6}, {5, 6, 4, 6},   {0, 2, 7, 8},  {2, 4, 7, 8}};
// Bit j of entry k lets outer box j press on inner box k. 0x17 has bits 0, 1, 2 and 4, so the top
// left box answers to both boxes above and the upper two on the left. Reordering either box table
// breaks these masks.
constexpr uint32_t affect[6] = {0x17u, 0x2bu, 0x54u, 0xa8u, 0x350u, 0x3a0u};
// Dots are numbered down the left column, then down the right; this ranks their thresholds and
// dot_bit gives each its bit.
constexpr float dot_order[8] = {0, 6, 1, 7, 4, 2, 5, 3};
constexpr uint32_t dot_bit[8] = {0, 1, 2, 6, 3, 4, 5, 7};
// Taps sit at the centres of equal fifths and sevenths of the cell.
constexpr float tap_x[5] = {0.1f, 0.3f, 0.5f, 0.7f, 0.9f};
constexpr float tap_y[7] = {0.0714285746f, 0.214285716f, 0.357142866f, 0.5f, 0.642857134f, 0.785714269f, 0.928571403f};

}  // namespace

Rgba Picture::at(int x, int y) const { return qv::test::twin::texel_at(pixels, size, x, y); }

// Shape matching reads two rows of count texels, so `table` needs 8 * count floats, and pick[3]
// must not exceed count because the first pick[3] glyphs serve as the tone ramp. `history` may be
// null.
Picture picks(const Picture& layer, const Picture& cells, const blocks::AsciiParams& ascii,
              const blocks::ShapeParams& shape, const std::vector<float>& table, const Picture* history) {
  const Tone tone{v4(ascii.tone), v4(ascii.style)};
  const V4 grid = v4(shape.grid), contrast = v4(shape.contrast), pick = v4(shape.pick), mode = v4(shape.mode),
           follow = v4(shape.follow), ra = v4(shape.risoA), rb = v4(shape.risoB), rp = v4(shape.risoP),
           rk = v4(shape.risoK);
  const int cols = static_cast<int>(grid[0]), rows = static_cast<int>(grid[1]);
  const int count = static_cast<int>(grid[2]);

  // Border and means.
  float border = 0;
  // Counts each outer cell once, as inked when its adjusted light is below 0.5. A 4 by 3 grid
  // gives 10 votes.
  if (follow[0] > 0.5f) {
    float n = 0, inked = 0;
    auto cell = [&](int x, int y) {
      inked = inked + (1.0f - tone.adjust(lum(cells.at(x, y))) > 0.5f ? 1.0f : 0.0f);
      n = n + 1.0f;
    };
    for (int x = 0; x < cols; ++x) {
      cell(x, 0);
      // Without this test a grid of one row would vote twice with each cell.
      if (rows > 1) cell(x, rows - 1);
    }
    for (int y = 1; y < rows - 1; ++y) {
      cell(0, y);
      if (cols > 1) cell(cols - 1, y);
    }
    // A tie does not flip: 5 of 10 gives 0, 6 of 10 gives 1.
    border = 2.0f * inked > n ? 1.0f : 0.0f;
  }
  // Positions are clamped, so edge cells repeat and the divisor stays 25 even in a corner.
  auto mean_at = [&](int cx, int cy) {
    float sum = 0;
    for (int y = -2; y <= 2; ++y)
      for (int x = -2; x <= 2; ++x)
        sum = sum + lum(cells.at(std::clamp(cx + x, 0, cols - 1), std::clamp(cy + y, 0, rows - 1)));
    return sum * 0.0399999991f;
  };

  // Tone grid.
  const int tw = cols * 5, th = rows * 7;
  // Two values per tap, one for each ink; tone_at chooses between them by follow[1].
  std::vector<std::array<float, 2>> tones(static_cast<size_t>(tw) * th);
  const float dw = static_cast<float>(layer.size.width), dh = static_cast<float>(layer.size.height);
  const float per_x = residual_divide(dw, grid[0]), per_y = residual_divide(dh, grid[1]);
  for (int sy = 0; sy < th; ++sy)
    for (int sx = 0; sx < tw; ++sx) {
      const int cx = sx / 5, cy = sy / 7, lx = sx - cx * 5, ly = sy - cy * 7;
      // With 10 pixels per cell, cell 3 and tap 2 read column floor(3.5 * 10) = 35.
      const int px = static_cast<int>(std::floor((static_cast<float>(cx) + tap_x[lx]) * per_x));
      const int py = static_cast<int>(std::floor((static_cast<float>(cy) + tap_y[ly]) * per_y));
      const Rgba t = layer.at(px, py);
      std::array<float, 2>& out = tones[static_cast<size_t>(sy) * tw + sx];
      if (rk[3] > 0.5f) {
        float y[3];
        for (int k = 0; k < 3; ++k) y[k] = twin::power_log2(std::max(t[k] * rp[k], 0.001f), 0);
        // Projects the tap on both inks. The two amounts below have the form of the solution of a
        // symmetric two by two system, with rp[3] as the shared off-diagonal term and rk[0] as the
        // scale; amounts outside 0 to 1 are clamped.
        const float ya = std::fma(y[0], ra[0], std::fma(y[1], ra[1], y[2] * ra[2]));
        const float yb = std::fma(y[0], rb[0], std::fma(y[1], rb[1], y[2] * rb[2]));
        const float first = clampf(std::fma(ya, rb[3], -(yb * rp[3])) * rk[0], 0, 1);
        const float second = rk[1] > 0.5f ? 0.0f : clampf(std::fma(yb, ra[3], -(ya * rp[3])) * rk[0], 0, 1);
        // adjust works on light, so the ink amount is turned to light and back. This path skips
        // the local contrast and the border flip.
        out = {1.0f - tone.adjust(1.0f - first), 1.0f - tone.adjust(1.0f - second)};
        continue;
      }
      float l = lum(t);
      // Pushes the tap away from the mean light around its cell: light 0.6, mean 0.5 and strength
      // 1 give 0.7.
      if (pick[2] > 0) l = std::fma(pick[2], l - mean_at(cx, cy), l);
      float v = 1.0f - tone.adjust(l);
      if (follow[0] > 0.5f && border > 0.5f) v = 1.0f - v;
      out = {v, 0};
    }
  // Clamps to the whole grid and not to the cell, so the outer boxes and the slopes see the
  // neighbours' taps.
  auto tone_at = [&](int x, int y) {
    const auto& t = tones[static_cast<size_t>(std::clamp(y, 0, th - 1)) * tw + std::clamp(x, 0, tw - 1)];
    return follow[1] > 0.5f ? t[1] : t[0];
  };
  // Row 0 holds the first four shape components of a glyph; row 1 holds the last two, its kind and
  // its ramp measure.
  auto tab = [&](int g, int row, int k) { return table[(static_cast<size_t>(row) * count + g) * 4 + k]; };
  const float R = pick[3];
  // Reads the ramp at a tone, blending two neighbouring glyphs. With R = 10, tone 0.5 falls at
  // 4.5, halfway between glyphs 4 and 5; tone 1 stays on glyph 9. A negative k asks for the
  // measure alone.
  auto ink = [&](float tv, int k) -> std::array<float, 2> {
    const float last = std::max(R - 1.0f, 0.0f);
    const float pos = clampf(tv, 0, 1) * last;
    const int i0 = static_cast<int>(std::floor(pos));
    const int i1 = static_cast<int>(std::min(std::floor(pos) + 1.0f, last));
    const float f = pos - std::floor(pos);
    const float m = std::fma(tab(i1, 1, 3) - tab(i0, 1, 3), f, tab(i0, 1, 3));
    if (k < 0) return {0, m};
    const int row = k < 4 ? 0 : 1, kk = k < 4 ? k : k - 4;
    const float a = tab(i0, row, kk), b = tab(i1, row, kk);
    return {std::fma(b - a, f, a), m};
  };

  Picture out;
  out.size = {static_cast<uint32_t>(cols), static_cast<uint32_t>(rows)};
  for (int cy = 0; cy < rows; ++cy)
    for (int cx = 0; cx < cols; ++cx) {
      const int ox = cx * 5, oy = cy * 7;
      Rgba r{0, 0, 0, 1};
      if (mode[0] > 0.5f) {
        uint32_t bits = 0;
        for (int i = 0; i < 8; ++i) {
          // Dots cover taps 0-1 and 3-4 across. The top and bottom rows average four taps, the two
          // middle rows a pair at y 2 or 4, so column 2 and row 3 go unread.
          const int col = i / 4, row = i % 4, x = ox + 3 * col;
          float t;
          if (row == 0 || row == 3) {
            const int y = oy + (row == 3 ? 5 : 0);
            t = (tone_at(x, y) + tone_at(x + 1, y) + tone_at(x, y + 1) + tone_at(x + 1, y + 1)) * 0.25f;
          } else {
            const int y = oy + (row == 2 ? 4 : 2);
            t = (tone_at(x, y) + tone_at(x + 1, y)) * 0.5f;
          }
          // Thresholds run from 0.0625 to 0.9375. An even tone of 0.5 lights dots 0, 2, 5 and 7,
          // which are bits 0, 2, 4 and 7, or 149.
          if (t > (dot_order[i] + 0.5f) * 0.125f) bits |= 1u << dot_bit[i];
        }
        r[0] = R + 4.0f + static_cast<float>(bits);
      } else if (mode[1] > 0.5f) {
        uint32_t bits = 0;
        for (int k = 0; k < 6; ++k) {
          const int x = ox + 3 * (k % 2), band = k / 2;
          // The bands are 2, 3 and 2 taps high, hence the divisor of 6 for the middle one and 4
          // for the others.
          const int y0 = band == 0 ? 0 : band == 1 ? 2 : 5, y1 = band == 0 ? 1 : band == 1 ? 4 : 6;
          float sum = 0;
          for (int y = y0; y <= y1; ++y) sum = sum + tone_at(x, oy + y) + tone_at(x + 1, oy + y);
          const float mean = y1 - y0 == 2 ? sum * 0.166666672f : sum * 0.25f;
          if (mean > 0.5f) bits |= 1u << k;
        }
        r[0] = R + 4.0f + static_cast<float>(bits);
      } else if (mode[2] > 0.5f) {
        // Scales central differences to slopes per cell width; mode[3] corrects the vertical one
        // for the cell's proportions. At 2 the factors are 2.5 and 1.75.
        const float to_x = 5.0f * 0.5f, to_y = residual_divide(7.0f, mode[3]) * 0.5f;
        float jxx = 0, jyy = 0, jxy = 0, sum = 0;
        for (int y = 0; y < 7; ++y)
          for (int x = 0; x < 5; ++x) {
            const int px = ox + x, py = oy + y;
            const float gx = (tone_at(px + 1, py) - tone_at(px - 1, py)) * to_x;
            const float gy = (tone_at(px, py + 1) - tone_at(px, py - 1)) * to_y;
            jxx = std::fma(gx, gx, jxx);
            jyy = std::fma(gy, gy, jyy);
            jxy = std::fma(gx, gy, jxy);
            sum = sum + tone_at(px, py);
          }
        const float t = sum * 0.0285714287f;
        // c and s are the cosine and sine parts of the doubled gradient angle, so opposite
        // gradients on the two sides of a line add up instead of cancelling.
        const float c = jxx - jyy, s = 2.0f * jxy, tt = jxx + jyy;
        float bin = 3;
        // Flat cells and those with no clear direction keep bin 3. The squared test stands for a
        // directional share above a quarter.
        if (tt > 0.0001f && std::fma(c, c, s * s) > 0.0625f * tt * tt)
          bin = std::fabs(c) >= std::fabs(s) ? (c < 0 ? 0.0f : 2.0f) : (s < 0 ? 1.0f : 3.0f);
        // Tone picks the family and direction the member: bin 3 gives R + 3 at tone 0.3 and R + 6
        // at 0.6, where fmod folds four directions into two.
        r[0] = t < 0.07f ? R + 4.0f : t < 0.5f ? R + bin : t < 0.74f ? R + 5.0f + std::fmod(bin, 2.0f) : R + 7.0f;
      } else if (follow[2] > 0.5f) {
        // At least 1, so that the remainder below is defined.
        const uint32_t L = static_cast<uint32_t>(std::max(R, 1.0f));
        const uint32_t place = static_cast<uint32_t>(cy) * static_cast<uint32_t>(cols) + static_cast<uint32_t>(cx);
        float sum = 0;
        for (int y = 0; y < 7; ++y)
          for (int x = 0; x < 5; ++x) sum = sum + tone_at(ox + x, oy + y);
        r = {static_cast<float>(place % L), 0, sum * 0.0285714287f, 1};
      } else {
        // `want` is compared with the glyphs, `in` is the measure the contrast steps reshape, and
        // `raw` keeps it as sampled to find the gain.
        float want[6], in[6], raw[6], out_r[10];
        for (int k = 0; k < 6; ++k) {
          float sx = 0, sm = 0;
          for (int y = inner[k][2]; y <= inner[k][3]; ++y)
            for (int x = inner[k][0]; x <= inner[k][1]; ++x) {
              const auto v = ink(tone_at(ox + x, oy + y), k);
              sx = sx + v[0];
              sm = sm + v[1];
            }
          want[k] = sx * 0.111111112f;
          in[k] = sm * 0.111111112f;
          raw[k] = in[k];
        }
        for (int j = 0; j < 10; ++j) {
          float sm = 0;
          for (int y = outer[j][2]; y <= outer[j][3]; ++y)
            for (int x = outer[j][0]; x <= outer[j][1]; ++x) sm = sm + ink(tone_at(ox + x, oy + y), -1)[1];
          out_r[j] = sm * 0.166666672f;
        }
        // Lowers a box beside a stronger neighbour when the exponent is above 1: 0.2 next to 0.4
        // with exponent 2 becomes 0.25 * 0.4 = 0.1. The strongest stays as it is.
        if (contrast[0] != 1.0f) {
          float sharp[6];
          for (int k = 0; k < 6; ++k) {
            float m = in[k];
            for (int j = 0; j < 10; ++j)
              if (affect[k] & (1u << j)) m = std::max(m, out_r[j]);
            sharp[k] = m > 0.000001f
                           ? twin::reproducible_power(residual_divide(in[k], std::max(m, 0.000001f)), contrast[0]) * m
                           : in[k];
          }
          std::copy(sharp, sharp + 6, in);
        }
        // The same curve against the cell's own strongest box; it must follow the step above,
        // whose result it reads.
        if (contrast[1] != 1.0f) {
          float m = 0;
          for (float v : in) m = std::max(m, v);
          if (m > 0.000001f)
            for (float& v : in) v = twin::reproducible_power(residual_divide(v, m), contrast[1]) * m;
        }
        float hi = in[0], lo = in[0];
        for (int k = 1; k < 6; ++k) hi = std::max(hi, in[k]), lo = std::min(lo, in[k]);
        const float spread = hi - lo;
        // Carries the contrast gain over to the shape components; an empty box has no gain to
        // divide out.
        for (int k = 0; k < 6; ++k)
          if (raw[k] > 0.000001f) want[k] = want[k] * residual_divide(in[k], raw[k]);
        const float hold = pick[1];
        const bool hist = grid[3] > 0.5f && hold > 0 && history;
        int prev = -1;
        float prev_kind = 2;
        if (hist) {
          // Rounds the stored number back to an index and ignores one outside the table.
          const float p = std::nearbyint(history->at(cx, cy)[0]);
          if (p >= 0 && p < static_cast<float>(count)) {
            prev = static_cast<int>(p);
            prev_kind = tab(prev, 1, 2);
          }
        }
        const float held = hist && prev_kind > 0.5f && prev_kind < 1.5f ? 0.08f * hold : 0.0f;
        // Glyphs of kind 1 pay the full price at a spread up to contrast[2] and nothing from
        // contrast[3]. With 0.1 and 0.3, a spread of 0.2 costs half. A kind 1 glyph held from last
        // frame shifts the range down, so it is not dropped at once.
        const float price =
            pick[0] *
            clampf(residual_divide(contrast[3] - held - spread, std::max(contrast[3] - contrast[2], 0.000001f)), 0, 1);
        auto distance = [&](int g) {
          float d[6];
          for (int k = 0; k < 6; ++k) d[k] = want[k] - tab(g, k < 4 ? 0 : 1, k < 4 ? k : k - 4);
          return std::fma(d[0], d[0],
                          std::fma(d[1], d[1], std::fma(d[2], d[2], std::fma(d[3], d[3], std::fma(d[4], d[4], d[5] * d[5])))));
        };
        int best = 0;
        float best_d = 3.0e38f;
        // Kind 2 is no candidate. The strict comparison leaves a tie with the lower index.
        for (int g = 0; g < count; ++g) {
          const float kind = tab(g, 1, 2);
          if (kind > 1.5f) continue;
          float d = distance(g);
          if (kind > 0.5f) d = d + price;
          if (d < best_d) best = g, best_d = d;
        }
        if (prev >= 0 && prev_kind < 1.5f) {
          float d = distance(prev);
          if (prev_kind > 0.5f) d = d + price;
          // Last frame's glyph stays unless clearly beaten, which stops flicker. With hold 0.5 and
          // a best distance of 0.1 it stays up to 0.152.
          if (d <= std::fma(best_d, 1.0f + hold, 0.004f * hold)) best = prev;
        }
        r = {static_cast<float>(best), spread, 0, 1};
      }
      // Half floats hold whole numbers exactly up to 2048; a larger glyph number may come out as
      // its neighbour.
      for (float& v : r) v = half(v);
      out.pixels.push_back(r);
    }
  return out;
}

}  // namespace qv::ascii_shape::model
