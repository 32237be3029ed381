/*
 * Repeats the survey and the page on the CPU so that tests can compare them with what the GPU
 * draws. Data runs from cells, which places and flags candidates, through three calls of
 * keep_round to labels, which numbers the survivors, and on to page, which prints them over the
 * plate. Grids are stored row by row, while a cell's index for random draws, ties and numbering
 * runs down the columns: gx * rows + gy. Mixing the two orders changes the labels. greedy_labels
 * starts from the same cells but places them one after another.
 */
#include "render/fx/number_field/number_field_model.h"

#include <algorithm>
#include <cmath>
#include <numeric>

#include "render/graph/look/shader_math.h"
#include "render/node/twin_math.h"

namespace qv::fx::number_field::model {

namespace {

using look::f32;

std::array<float, 4> narrow(const blocks::V4& v) {
  return {static_cast<float>(v.x), static_cast<float>(v.y), static_cast<float>(v.z), static_cast<float>(v.w)};
}

using qv::test::twin::half;
using qv::test::twin::lcg_at;

// Converting NaN or an out-of-range float to an integer is undefined in C++, so those cases are
// answered first. The upper test uses >= because 2147483647.0f rounds to 2147483648, which already
// does not fit.
int32_t saturate_i32(float v) {
  if (!(v == v)) return 0;
  if (v >= 2147483647.0f) return 2147483647;
  if (v <= -2147483648.0f) return -2147483647 - 1;
  return static_cast<int32_t>(v);
}

// A negative seed wraps modulo 2^32: -1 becomes 4294967295.
uint32_t seed_of(const Nf& nf) { return static_cast<uint32_t>(saturate_i32(nf.grid[3])); }

// The factor is 2^-32. Values near the top round up to 2^32 as floats, so the result can be
// exactly 1.
float unit(uint32_t v) { return static_cast<float>(v) * f32(2.3283064365386963e-10); }

// Picks the nearest texel and clamps to the edge, so a point that jitter moved off the canvas
// still reads a colour. The reference points into src, which must outlive it.
const Rgba& texel(const Nf& nf, const Picture& src, float x, float y) {
  const int last_x = static_cast<int>(nf.size[0]) - 1, last_y = static_cast<int>(nf.size[1]) - 1;
  const int ix = std::clamp(saturate_i32(std::floor(x + 0.5f)), 0, last_x);
  const int iy = std::clamp(saturate_i32(std::floor(y + 0.5f)), 0, last_y);
  return src.at(ix, iy);
}

// Both sides grow by grid[2]; averaging two boxes in the overlap test leaves that amount once
// between two labels. Font 12, one digit and grid[2] of 0 give 6.672 x 9.84.
std::array<float, 2> label_box(const Nf& nf, float font, uint32_t digits) {
  return {(f32(0.556) * font) * static_cast<float>(digits) + nf.grid[2], f32(0.82) * font + nf.grid[2]};
}

// Lanes 0 and 1 of size hold the canvas, lanes 2 and 3 the columns and rows. The floor of 1 keeps
// the grid from being empty.
uint32_t rows_of(const Nf& nf) { return static_cast<uint32_t>(std::max(nf.size[3], 1.0f)); }
uint32_t cols_of(const Nf& nf) { return static_cast<uint32_t>(std::max(nf.size[2], 1.0f)); }

// Bilinear RGBA8 sample, clamped to the edge, the largest channel.
float coverage(const Atlas& a, float u, float v) {
  // Texel centres lie at halves, hence the -0.5: u = 0.5 on a width of 256 gives 127.5, an even
  // mix of texels 127 and 128.
  const float x = u * static_cast<float>(a.width) - 0.5f, y = v * static_cast<float>(a.height) - 0.5f;
  const float fx = std::floor(x), fy = std::floor(y);
  const float wx = x - fx, wy = y - fy;
  auto at = [&](int px, int py, int c) {
    px = std::clamp(px, 0, static_cast<int>(a.width) - 1);
    py = std::clamp(py, 0, static_cast<int>(a.height) - 1);
    return a.rgba[(static_cast<size_t>(py) * a.width + px) * 4 + c] / 255.0f;
  };
  const int ix = static_cast<int>(fx), iy = static_cast<int>(fy);
  float best = 0;
  for (int c = 0; c < 4; ++c) {
    const float top = at(ix, iy, c) * (1 - wx) + at(ix + 1, iy, c) * wx;
    const float bottom = at(ix, iy + 1, c) * (1 - wx) + at(ix + 1, iy + 1, c) * wx;
    best = std::max(best, top * (1 - wy) + bottom * wy);
  }
  return best;
}

}  // namespace

Nf floats_of(const blocks::NfParams& p) {
  return {narrow(p.size), narrow(p.grid), narrow(p.sizes), narrow(p.tone), narrow(p.lines),
          narrow(p.flow), narrow(p.masks), narrow(p.drift), narrow(p.ink), narrow(p.bg),
          narrow(p.hdr), narrow(p.atlas), narrow(p.curves)};
}

float tone_of(const Nf& nf, const Rgba& c) {
  const float luma = std::clamp(f32(0.2126) * c[0] + f32(0.7152) * c[1] + f32(0.0722) * c[2], 0.0f, 1.0f);
  float t = look::repro_pow(luma, nf.curves[0]);
  // The stretch about 0.5 may leave 0..1, and the clamp waits until curves[2] is added. With 0.9,
  // a factor of 2 and an offset of -0.2 the tone goes to 1.3, then 1.1, and ends at 1; clamping
  // early would give 0.8.
  t = (t - 0.5f) * nf.curves[1] + 0.5f;
  t = std::clamp(t + nf.curves[2], 0.0f, 1.0f);
  return nf.tone[3] > 0.5f ? 1.0f - t : t;
}

// Placement and printing both take their size from here, so a label's box fits the digits later
// drawn. Sizes 6 to 12 with exponent 1 give 9 at tone 0.5.
float font_for(const Nf& nf, float tone) {
  const float t = std::clamp(tone, 0.0f, 1.0f);
  return nf.sizes[0] + (nf.sizes[1] - nf.sizes[0]) * look::repro_pow(t, nf.sizes[2]);
}

// Starts at 1 so that 0 counts as one digit. The stop at eight keeps bound at 100000000 or less,
// well inside 32 bits.
uint32_t digits_of(uint32_t label) {
  uint32_t d = 1, bound = 10;
  while (d < 8 && label >= bound) {
    ++d;
    bound *= 10;
  }
  return d;
}

Grid cells(const Nf& nf, const Picture& src) {
  const uint32_t cols = cols_of(nf), rows = rows_of(nf);
  Grid out(static_cast<size_t>(cols) * rows);
  // The multiplier is odd, so modulo 2^32 different seeds give different starting values.
  const uint32_t x0 = seed_of(nf) * 2654435761u;
  const float cell = nf.grid[0], jitter = nf.grid[1];
  for (uint32_t gy = 0; gy < rows; ++gy) {
    for (uint32_t gx = 0; gx < cols; ++gx) {
      // Two draws per cell, placed by the column-major index, so a cell's position does not depend
      // on the visiting order. With 10 rows, cell (1, 2) has index 12 and takes draws 25 and 26.
      const uint32_t k = 2u * (gx * rows + gy) + 1u;
      const float rx = unit(lcg_at(x0, k)), ry = unit(lcg_at(x0, k + 1));
      // Jitter 1 moves a point by up to half a cell. Cell 4, gx 1, rx 0.75 and jitter 1 give 6 + 1
      // = 7. The tests compare positions exactly, so regrouping the float terms can break them.
      const float cx = (static_cast<float>(gx) + 0.5f) * cell + ((rx - 0.5f) * cell) * jitter;
      const float cy = (static_cast<float>(gy) + 0.5f) * cell + ((ry - 0.5f) * cell) * jitter;
      const Rgba& c = texel(nf, src, cx, cy);
      const float tone = tone_of(nf, c);
      const bool inside = cx >= 0 && cx < nf.size[0] && cy >= 0 && cy < nf.size[1];
      const bool candidate = inside && tone >= nf.sizes[3] && c[3] >= f32(10.0 / 255.0);
      out[static_cast<size_t>(gy) * cols + gx] = {cx, cy, tone, candidate ? 1.0f : 0.0f};
    }
  }
  return out;
}

// Judges the candidates in `cells` afresh against the survivors of the previous round in `placed`.
// A cell dropped in one round can therefore return once its own blocker has fallen.
Grid keep_round(const Nf& nf, const Grid& cells, const Grid& placed) {
  const int cols = static_cast<int>(cols_of(nf)), rows = static_cast<int>(rows_of(nf));
  const int r = std::clamp(static_cast<int>(std::floor(nf.hdr[2])), 1, 4);
  Grid out(cells.size());
  for (int gy = 0; gy < rows; ++gy) {
    for (int gx = 0; gx < cols; ++gx) {
      const Rgba& c = cells[static_cast<size_t>(gy) * cols + gx];
      Rgba result{c[0], c[1], c[2], 0};
      if (c[3] >= 0.5f) {
        const int index = gx * rows + gy;
        // Labels do not exist yet, so the box reserves room for index + 1. The final label is at
        // most the index, so it needs no more digits than this.
        const auto box = label_box(nf, font_for(nf, c[2]), digits_of(static_cast<uint32_t>(index) + 1));
        bool blocked = false;
        for (int dy = -r; dy <= r && !blocked; ++dy) {
          for (int dx = -r; dx <= r && !blocked; ++dx) {
            const int nx = gx + dx, ny = gy + dy;
            if ((dx == 0 && dy == 0) || nx < 0 || ny < 0 || nx >= cols || ny >= rows) continue;
            const Rgba& o = placed[static_cast<size_t>(ny) * cols + nx];
            if (o[3] < 0.5f) continue;
            const int other = nx * rows + ny;
            // Brighter wins, and equal tones go to the smaller index. Of two overlapping cells
            // just one can block the other, so they cannot remove each other.
            if (!(o[2] > c[2] || (o[2] == c[2] && other < index))) continue;
            const auto ob = label_box(nf, font_for(nf, o[2]), digits_of(static_cast<uint32_t>(other) + 1));
            const float half_x = (box[0] + ob[0]) * 0.5f, half_y = (box[1] + ob[1]) * 0.5f;
            blocked = std::fabs(o[0] - c[0]) < half_x && std::fabs(o[1] - c[1]) < half_y;
          }
        }
        result[3] = blocked ? 0.0f : 1.0f;
      }
      out[static_cast<size_t>(gy) * cols + gx] = result;
    }
  }
  return out;
}

Grid labels(const Nf& nf, const Picture& src) {
  const Grid c = cells(nf, src);
  // The first round treats every candidate as placed. For five equal cells where neighbours
  // overlap, the rounds keep {0}, then {0, 2, 3, 4}, then {0, 2}.
  const Grid a = keep_round(nf, c, c);
  const Grid b = keep_round(nf, c, a);
  const Grid placed = keep_round(nf, c, b);
  const uint32_t cols = cols_of(nf), rows = rows_of(nf);
  Grid out(placed.size());
  uint32_t before = 0;
  for (uint32_t gx = 0; gx < cols; ++gx) {
    uint32_t above = 0;
    for (uint32_t gy = 0; gy < rows; ++gy) {
      const Rgba& p = placed[static_cast<size_t>(gy) * cols + gx];
      float label = -1;
      if (p[3] >= 0.5f) {
        const uint32_t l = before + above;
        // From 2^24 on, f32 cannot hold every integer, so such a cell keeps -1 while the count
        // goes on.
        if (static_cast<float>(l) < 16777216.0f) label = static_cast<float>(l);
        ++above;
      }
      out[static_cast<size_t>(gy) * cols + gx] = {label, p[0], p[1], p[2]};
    }
    // Columns that keep 2, 0 and 3 points make the third column's labels 2, 3 and 4.
    before += above;
  }
  return out;
}

std::vector<int64_t> greedy_labels(const Nf& nf, const Picture& src) {
  const Grid c = cells(nf, src);
  const uint32_t cols = cols_of(nf), rows = rows_of(nf);
  auto at = [&](uint32_t index) -> const Rgba& { return c[static_cast<size_t>(index % rows) * cols + index / rows]; };
  std::vector<uint32_t> order;
  for (uint32_t i = 0; i < cols * rows; ++i)
    if (at(i)[3] >= 0.5f) order.push_back(i);
  // Candidates were pushed by rising index, and a stable sort keeps that order among equal tones;
  // this is the tie rule of keep_round.
  std::stable_sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) { return at(a)[2] > at(b)[2]; });
  std::vector<uint32_t> kept;
  std::vector<bool> is_kept(static_cast<size_t>(cols) * rows, false);
  for (uint32_t i : order) {
    const auto box = label_box(nf, font_for(nf, at(i)[2]), digits_of(i + 1));
    bool hit = false;
    for (uint32_t k : kept) {
      const auto kb = label_box(nf, font_for(nf, at(k)[2]), digits_of(k + 1));
      if (std::fabs(at(k)[0] - at(i)[0]) < (box[0] + kb[0]) * 0.5f &&
          std::fabs(at(k)[1] - at(i)[1]) < (box[1] + kb[1]) * 0.5f) {
        hit = true;
        break;
      }
    }
    if (!hit) {
      kept.push_back(i);
      is_kept[i] = true;
    }
  }
  std::vector<int64_t> out(static_cast<size_t>(cols) * rows, -1);
  int64_t next = 0;
  for (uint32_t i = 0; i < cols * rows; ++i)
    if (is_kept[i]) out[static_cast<size_t>(i % rows) * cols + i / rows] = next++;
  return out;
}

// The accumulator holds colour multiplied by alpha: plate first, digits blended over it in grid
// order, and a division by alpha at the end.
std::vector<Pixel> page(const Nf& nf, const Picture& src, const std::array<const Atlas*, 3>& atlases,
                        bool numbers) {
  const uint32_t w = src.size.width, h = src.size.height;
  std::vector<Rgba> acc(static_cast<size_t>(w) * h, Rgba{0, 0, 0, 0});
  std::vector<Pixel> out(acc.size());
  for (size_t i = 0; i < acc.size(); ++i) {
    const float cover = src.px[i][3];
    if (nf.ink[3] > 0.5f || cover < f32(10.0 / 255.0)) continue;
    const float a = std::clamp(nf.bg[3] * cover, 0.0f, 1.0f);
    acc[i] = {half(nf.bg[0] * a), half(nf.bg[1] * a), half(nf.bg[2] * a), half(a)};
  }
  if (numbers) {
    const Grid records = labels(nf, src);
    const uint32_t slots = std::max(static_cast<uint32_t>(nf.hdr[1]), 1u);
    for (const Rgba& record : records) {
      if (record[0] < 0) continue;
      const uint32_t label = static_cast<uint32_t>(record[0]);
      const uint32_t digits = digits_of(label);
      if (digits > slots) continue;
      for (uint32_t slot = 0; slot < digits; ++slot) {
        const float tone = record[3];
        const float size = font_for(nf, tone);
        if (size <= 0.2f) continue;
        const float alpha = std::clamp(0.14f + 0.86f * look::repro_pow(tone, 0.9f), 0.0f, 1.0f);
        if (alpha <= 0.004f) continue;
        const float tile = size / 0.95f;
        // Centres the digits on the point: three digits sit at -1, 0 and 1 advances, two at -0.5
        // and 0.5.
        const float ax = record[1] + (static_cast<float>(slot) - static_cast<float>(digits - 1) * 0.5f) * 0.556f * size;
        const float ox = ax - tile * 0.5f, oy = record[2] - tile * 0.5f;
        // Slot 0 is the leading digit. For label 427 it divides by 100 and prints 4; slot 1
        // divides by 10, giving 42, and prints 2.
        uint32_t p10 = 1;
        for (uint32_t k = 0; k < digits - 1 - slot; ++k) p10 *= 10;
        const uint32_t glyph = (label / p10) % 10;
        const Atlas& atlas = *atlases[tone > 0.62f ? 2 : tone > 0.4f ? 1 : 0];
        const float gain = 1.0f + (nf.hdr[0] - 1.0f) * tone;
        const Rgba ink{nf.ink[0] * gain, nf.ink[1] * gain, nf.ink[2] * gain, alpha};
        const int x0 = std::max(0, static_cast<int>(std::floor(ox)) - 1);
        const int y0 = std::max(0, static_cast<int>(std::floor(oy)) - 1);
        const int x1 = std::min(static_cast<int>(w) - 1, static_cast<int>(std::ceil(ox + tile)) + 1);
        const int y1 = std::min(static_cast<int>(h) - 1, static_cast<int>(std::ceil(oy + tile)) + 1);
        for (int y = y0; y <= y1; ++y) {
          for (int x = x0; x <= x1; ++x) {
            const float px = static_cast<float>(x) + 0.5f, py = static_cast<float>(y) + 0.5f;
            const float ex = std::min(std::fabs(px - ox), std::fabs(px - (ox + tile)));
            const float ey = std::min(std::fabs(py - oy), std::fabs(py - (oy + tile)));
            const size_t i = static_cast<size_t>(y) * w + x;
            // A centre this near a tile edge may fall on either side through rounding. It is
            // marked before the inside test, and the loop bounds reach past the tile, so pixels
            // just outside are marked too.
            if (std::min(ex, ey) < 0.02f) out[i].fragile = true;
            if (!(px >= ox && px < ox + tile && py >= oy && py < oy + tile)) continue;
            const float lx = std::clamp((px - ox) / tile, 0.0f, 1.0f), ly = std::clamp((py - oy) / tile, 0.0f, 1.0f);
            const float cols = std::max(nf.atlas[0], 1.0f), rows = std::max(nf.atlas[1], 1.0f);
            const float col = static_cast<float>(glyph % static_cast<uint32_t>(cols));
            const float row = static_cast<float>(glyph / static_cast<uint32_t>(cols));
            const float a = coverage(atlas, (col + lx) / cols, (row + ly) / rows) * ink[3];
            if (a <= 0.002f) continue;
            Rgba& d = acc[i];
            for (int c = 0; c < 3; ++c) d[c] = half(ink[c] * a + d[c] * (1 - a));
            d[3] = half(a + d[3] * (1 - a));
          }
        }
      }
    }
  }
  for (size_t i = 0; i < acc.size(); ++i) {
    const Rgba& c = acc[i];
    // Pixels with zero alpha keep their default value, which avoids dividing by zero.
    if (c[3] > 0) out[i].rgba = {c[0] / c[3], c[1] / c[3], c[2] / c[3], c[3]};
  }
  return out;
}

}  // namespace qv::fx::number_field::model
