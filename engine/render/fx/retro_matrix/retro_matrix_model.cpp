/*
 * Computes on the CPU, in f32, the picture the three passes draw. `analyze` fills a grid cell by
 * cell, `runs` then joins neighbours in it, and `look_at` shades one output sample from the
 * finished grid. `Ctx` carries the block values through all of them and gathers two verdicts.
 * `supported` goes false when a shared model cannot answer, and `fragile` marks a result so near a
 * rounding or comparison edge that a slightly different f32 evaluation could land on the other
 * side.
 */
#include "render/fx/retro_matrix/retro_matrix_model.h"

#include <algorithm>
#include <cmath>

#include "render/graph/look/shader_math.h"
#include "render/node/twin_math.h"
#include "render/node/twin_samples.h"
#include "render/shared/motion/motion_model.h"
#include "render/shared/motion/wgsl_twin.h"
#include "render/shared/wgsl/document_sample_model.h"

namespace qv::fx::retro_matrix::model {

namespace {

using look::f32;

using F4 = std::array<float, 4>;
using qv::test::twin::f4;

using qv::test::twin::clampf, qv::test::twin::fractf, qv::test::twin::mixf;
// WGSL round(): half way rounds to even.
float roundf_even(float v) { return std::nearbyint(v); }
// The hashes multiply a sine by 43758.5453, so an error of 1e-6 in it would already move the hash
// by about 0.04.
float sinr(float v) { return motion::twin::reproducible_sin(v); }
float cosr(float v) { return motion::twin::reproducible_cos(v); }

constexpr float hair = 2e-3f;
// The tolerance is absolute up to 1 and relative to `b` above it: 0.002 around 0.5, but 0.2 around
// 100.
bool near(float a, float b) { return std::fabs(a - b) < hair * std::max(1.0f, std::fabs(b)); }
// Near a half, rounding can go either way: 7.499 gives 7 and 7.501 gives 8.
bool near_half(float v) { return near(fractf(v), 0.5f); }

constexpr float tau = f32(6.28318530718);

// `px` is a reference and `moves` points at a local of `draw`, so a context must not outlive that
// call. Lanes are read by index: `flags` holds edge mode, mark bits, glow bits and animation;
// `hdr` holds glow gain, pixel scale, phase and colour mode.
struct Ctx {
  const std::vector<Rgba>& px;
  Size src_size;
  Size out_size;
  F4 res_cell, tone, thr, marks, motion, flags, hdr, extra, fg, bg;
  motion::model::Field field;
  const motion::model::Moves* moves = nullptr;
  bool supported = true;
  bool fragile = false;

  float res_x() const { return res_cell[0]; }
  float res_y() const { return res_cell[1]; }
  float cell_w() const { return std::max(0.25f, res_cell[2]); }
  float cell_h() const { return std::max(0.25f, res_cell[3]); }
  float ps() const { return hdr[1]; }
};

Rgba document_sample(const Ctx& c, float px, float py, float scale) {
  return qv::test::twin::document_sample(c.px, c.src_size, px, py, scale);
}

// Source pixels per document unit. A 2000 wide output at pixel scale 2 spans 1000 units, so a 500
// wide source gives 2 x 500 / 2000 = 0.5.
float source_scale(const Ctx& c) { return c.ps() * static_cast<float>(c.src_size.width) / c.res_x(); }

// Multiplies by the rounded reciprocal, then adds back the remainder `v - q * d` times that
// reciprocal. Without the correction a quotient that should be whole could fall just short, and
// `floor` would pick the cell before.
float retro_div(float v, float d) {
  const float inv = look::exact_div(1.0f, d);
  const float q = v * inv;
  return std::fma(std::fma(-q, d, v), inv, q);
}

// A part cell at the right or bottom edge counts: 60 / 8 = 7.5 gives 8 columns.
std::array<float, 2> counts(const Ctx& c) {
  const float rx = std::max(c.res_x(), 1.0f), ry = std::max(c.res_y(), 1.0f);
  return {std::max(1.0f, std::ceil(retro_div(rx, c.cell_w()))), std::max(1.0f, std::ceil(retro_div(ry, c.cell_h())))};
}

float anim_phi(const Ctx& c) { return c.flags[3] < 0.5f ? 0.0f : fractf(c.hdr[2]); }

// Takes a bit out of a float word. For 47 and bit 16, floor(2.94) = 2 is even, so it is off; for
// bit 8, floor(5.875) = 5 is odd, so it is on.
bool bit(float word, float b) { return std::fmod(std::floor(word / b), 2.0f) > 0.5f; }
// Zone 0 would also map to 16, so callers must have dealt with empty cells first.
float zone_bit(float z) { return z > 3.5f ? 2 : z > 2.5f ? 4 : z > 1.5f ? 8 : 16; }

float row_shift(Ctx& c, float row) {
  if (c.flags[3] < 0.5f) return 0;
  const float a = tau * anim_phi(c);
  float s = c.motion[0] * sinr(0.25f * row + a);
  if (c.motion[2] > 0.01f) {
    // Built from the sine and cosine of the loop angle, so the noise returns to its start when the
    // loop closes.
    const float seed = 3.45f * cosr(a) + 7.89f * sinr(a);
    const float n = fractf(std::fabs(sinr(std::fma(row, f32(12.9898), seed))) * f32(43758.5453));
    c.fragile |= near(n, 0.08f * c.motion[2]);
    // Rows whose noise falls under the limit get an extra glitch: with `motion[2]` at 0.5 the
    // limit is 0.04, or about one row in 25.
    if (n < 0.08f * c.motion[2]) s = s + sinr(0.5f * row + a) * c.marks[1] * 2.5f;
  }
  const float q = s / c.ps();
  c.fragile |= near_half(q);
  // Shifts are whole multiples of the pixel scale: 3.2 at scale 2 is 1.6 steps, which rounds to 2
  // and gives 4.
  return roundf_even(q) * c.ps();
}

float lum(const Rgba& v) { return v[0] * f32(0.299) + v[1] * f32(0.587) + v[2] * f32(0.114); }

float tone(const Ctx& c, float l) {
  const float g = look::repro_pow(clampf(l, 0, 1), 1.0f / std::max(c.tone[2], f32(0.0001)));
  float v = clampf((g - 0.5f) * (1.0f + c.tone[1] / 100.0f) + 0.5f + c.tone[0] / 100.0f, 0, 1);
  if (c.tone[3] > 0.5f) v = 1.0f - v;
  return v;
}

// The nesting of the fused multiply-adds is part of the result here and in `hash_d`: another order
// rounds differently, and the large factor turns that into another hash. `k` separates the uses.
float hash_a(float x, float y, float k) {
  return fractf(sinr(std::fma(y + f32(0.71) * k, f32(78.233), (x + f32(0.13) * k) * f32(12.9898))) * f32(43758.5453));
}
float hash_d(float x, float y, float k) {
  return fractf(sinr(std::fma(x, f32(12.9898), std::fma(y, f32(78.233), f32(37.719) * k))) * f32(43758.5453));
}

// Folds a shared model's answer into the pixel's.
void take(Ctx& c, const motion::model::Flags& f) {
  c.fragile |= f.fragile;
  c.supported &= f.supported;
}

// ---- the three passes -------------------------------------------------------

struct Cell {
  F4 info{};  // zone, intensity, coverage, field value
  F4 rgb{};   // average colour, palette sample point
  // First and last column of the run, both inclusive. `runs` fills them in; a cell outside any run
  // has its own column in both.
  float start = 0, end = 0;
  bool fragile = false;
};

Cell analyze(Ctx& c, float col, float row) {
  // Cleared so that one cell's doubt does not spread to the next; the verdict is stored in the
  // cell at the end.
  c.fragile = false;
  const float ps = c.ps();
  const float cw = c.cell_w(), ch = c.cell_h();
  const float dx = cw / ps, dy = ch / ps;
  const float shift = row_shift(c, row) / ps;
  const float ux = (col + 0.5f) * dx + shift, uy = (row + 0.5f) * dy;
  c.fragile |= near_half(ux) || near_half(uy);
  const float cx = roundf_even(ux), cy = roundf_even(uy);
  // The side taps sit a third of a cell from the centre, at least one unit away: an 8 by 12 cell
  // at scale 1 gives 3 and 4.
  const float sx = std::max(1.0f, roundf_even(0.33f * dx)), sy = std::max(1.0f, roundf_even(0.33f * dy));
  const float scale = source_scale(c);
  const Rgba mid = document_sample(c, cx, cy, scale), left = document_sample(c, cx - sx, cy, scale),
             right = document_sample(c, cx + sx, cy, scale), up = document_sample(c, cx, cy - sy, scale),
             down = document_sample(c, cx, cy + sy, scale);
  const float alpha = mid[3] + left[3] + right[3] + up[3] + down[3];
  const float coverage = 0.2f * alpha;
  Rgba avg{};
  for (size_t k = 0; k < 3; ++k) {
    const float w = mid[k] * mid[3] + left[k] * left[3] + right[k] * right[3] + up[k] * up[3] + down[k] * down[3];
    // Colours are weighted by alpha, so transparent taps add none, and the lower limit avoids 0 /
    // 0 when all five are empty.
    avg[k] = w / std::max(0.001f, alpha);
  }
  float intensity;
  if (c.flags[0] > 0.5f) {
    const float gx = lum(right) - lum(left), gy = lum(down) - lum(up);
    intensity = std::min(1.0f, 2.8f * std::sqrt(gx * gx + gy * gy));
  } else {
    intensity = tone(c, lum(avg));
  }
  float pulse = 0;
  // Two pulses per loop. The same amount is added to every threshold, so their spacing stays put.
  if (c.flags[3] > 0.5f) pulse = c.motion[1] * sinr(2.0f * tau * anim_phi(c));

  float point = 1, f = 0;
  const motion::model::Field& field = c.field;
  if (field.active()) {
    const float nx = (col + 0.5f) * cw / std::max(c.res_x(), 1.0f);
    const float ny = (row + 0.5f) * ch / std::max(c.res_y(), 1.0f);
    intensity = field.pump(intensity);
    motion::model::Flags flags;
    f = field.at(flags, nx, ny, field.phase(), intensity);
    take(c, flags);
    // Taken before the blend below, so outside replace mode the palette is sampled by the pumped
    // intensity and not by the blended one.
    point = field.replace() ? f : intensity;
    if (field.mode_on()) intensity = field.blend_unit(intensity, f);
  }

  float zone = 0;
  c.fragile |= near(coverage, 0.08f);
  // A cell with too little coverage stays in zone 0. Otherwise the first test passed wins, so zone
  // 3 needs an intensity above the second threshold but not above the first. One opaque tap of
  // five gives 0.2, which is enough.
  if (coverage > 0.08f) {
    for (int i = 0; i < 4; ++i) c.fragile |= near(intensity, c.thr[static_cast<size_t>(i)] + pulse);
    if (intensity > c.thr[0] + pulse)
      zone = 4;
    else if (intensity > c.thr[1] + pulse)
      zone = 3;
    else if (intensity > c.thr[2] + pulse)
      zone = 2;
    else if (intensity > c.thr[3] + pulse)
      zone = 1;
  }
  Cell out;
  // The targets are rgba16float, so values are cut to half precision here for the later steps to
  // see the same loss.
  out.info = {zone, look::round_half(intensity), look::round_half(coverage), look::round_half(f)};
  out.rgb = {look::round_half(avg[0]), look::round_half(avg[1]), look::round_half(avg[2]), look::round_half(point)};
  out.fragile = c.fragile;
  return out;
}

struct Grid {
  int cols = 1, rows = 1;
  std::vector<Cell> cells;
  Cell& at(int x, int y) { return cells[static_cast<size_t>(y) * cols + x]; }
};

// Needs every cell's zone in place, as it looks at neighbours on both sides. It writes only
// `start` and `end`, so the order of cells does not matter.
void runs(const Ctx& c, Grid& g) {
  auto high = [&](float i, float y) {
    if (i < 0 || i >= static_cast<float>(g.cols)) return false;
    return g.at(static_cast<int>(i), static_cast<int>(y)).info[0] > 3.5f;
  };
  // The left cell's hash decides each joint, so both neighbours reach the same answer. The hash
  // stays below 1: probability 0 never joins and 1 joins all adjacent highlights.
  auto merges = [&](float i, float y) {
    return high(i, y) && high(i + 1, y) && hash_a(i, y, 211) < clampf(c.marks[2], 0, 1);
  };
  for (int y = 0; y < g.rows; ++y) {
    for (int x = 0; x < g.cols; ++x) {
      Cell& cell = g.at(x, y);
      const float fx = static_cast<float>(x), fy = static_cast<float>(y);
      cell.start = cell.end = fx;
      if (!high(fx, fy)) continue;
      // The search stops after 64 steps each way, so in a longer run the ends depend on the cell:
      // column 0 sees an end of 64 at most.
      for (int i = 0; i < 64 && cell.start > 0 && merges(cell.start - 1, fy); ++i) cell.start -= 1;
      for (int i = 0; i < 64 && merges(cell.end, fy); ++i) cell.end += 1;
    }
  }
}

struct Look {
  Rgba rgba;
};

std::array<float, 3> ink(const Ctx& c, float ratio, float zone, const F4& cell_rgb, float ink_point) {
  std::array<float, 3> base{c.fg[0], c.fg[1], c.fg[2]};
  if (c.hdr[3] > 1.5f) {
    for (size_t k = 0; k < 3; ++k) base[k] = 0.65f * cell_rgb[k] + 0.35f * c.fg[k];
  } else if (c.hdr[3] > 0.5f) {
    for (size_t k = 0; k < 3; ++k) base[k] = cell_rgb[k];
  }
  // A negative point means no palette; otherwise the palette colour replaces the one the colour
  // mode chose.
  if (ink_point >= 0) base = c.field.palette_color(ink_point);
  // The gain scales the ink before it is mixed with the background, so a glowing mark does not
  // brighten the paper share.
  const float e = bit(c.flags[2], zone_bit(zone)) ? std::max(c.hdr[0], 0.0f) : 1.0f;
  const float t = clampf(ratio, 0, 1);
  return {mixf(c.bg[0], base[0] * e, t), mixf(c.bg[1], base[1] * e, t), mixf(c.bg[2], base[2] * e, t)};
}

// Masks by the source, undoes any moves shift, finds the row and then the column, and draws the
// mark of that cell's zone. Paper is the answer wherever a step finds nothing to draw.
Rgba look_at(Ctx& c, Grid& g, float qx, float qy) {
  const float mps = std::max(0.25f, c.ps());
  const Rgba s0 = document_sample(c, std::floor(qx / c.ps()), std::floor(qy / c.ps()), source_scale(c));
  float m = clampf(s0[3], 0, 1);
  // Alpha below 10 / 255, about 0.039, counts as empty. The mask is read before the warp, so it
  // stays with the source picture.
  if (m < 10.0f / 255.0f) m = 0;
  const Rgba paper{c.bg[0], c.bg[1], c.bg[2], clampf(c.bg[3], 0, 1) * m};
  const float cw = c.cell_w(), ch = c.cell_h();
  const auto n = counts(c);

  // The moves' features of the cell at (ox, oy).
  const auto features = [&](float ox, float oy) {
    const float fx = clampf(ox, 0, c.res_x() - 1), fy = clampf(oy, 0, c.res_y() - 1);
    const float ps = c.ps(), scale = source_scale(c);
    auto at = [&](float x, float y) {
      const Rgba t = document_sample(c, std::floor(x / ps), std::floor(y / ps), scale);
      return motion::model::F3{t[0], t[1], t[2]};
    };
    float edge = 0;
    if (c.extra[0] > 0.5f) {
      const float l = motion::model::moves_luma(at(fx - ps, fy)), r = motion::model::moves_luma(at(fx + ps, fy));
      const float t = motion::model::moves_luma(at(fx, fy - ps)), b = motion::model::moves_luma(at(fx, fy + ps));
      edge = clampf(2.6f * std::sqrt((l - r) * (l - r) + (t - b) * (t - b)), 0, 1);
    }
    return motion::model::moves_features(at(fx, fy), edge);
  };

  // A shift warps the sample point, twice over.
  const bool warped = c.moves && c.moves->shift();
  if (warped) {
    const float q0x = qx, q0y = qy;
    motion::model::Flags flags;
    // The offset depends on the cell, and the cell on the offset, so a second round refines the
    // first. Each round subtracts from the original point; offsets do not add up.
    for (int i = 0; i < 2; ++i) {
      const float ox = std::floor(retro_div(qx, cw)) * cw, oy = std::floor(retro_div(qy, ch)) * ch;
      const auto o = c.moves->offset(flags, features(ox, oy), ox / c.res_x(), oy / c.res_y(), ch, c.res_x(), c.res_y());
      qx = q0x - o[0];
      qy = q0y - o[1];
    }
    take(c, flags);
  }

  const float rq = retro_div(qy, ch);
  const float row = std::floor(rq);
  if (row < 0 || row > n[1] - 1) return paper;
  // The row must be known first because the shift belongs to it. Analysis sampled with the same
  // shift, so a cell's mark lands where its colour was read.
  const float shift = row_shift(c, row);
  const float cq = retro_div(qx - shift, cw);
  if (warped)
    for (float u : {rq, cq}) {
      const float f = u - std::floor(u);
      c.fragile |= (f != 0 && f < 2e-3f) || f > 1 - 2e-3f;
    }
  const float col = std::floor(cq);
  if (col < 0 || col > n[0] - 1) return paper;
  Cell& cell = g.at(static_cast<int>(col), static_cast<int>(row));
  c.fragile |= cell.fragile;
  const float zone = cell.info[0];
  if (zone < 0.5f || cell.info[2] <= 0.08f) return paper;

  float s = 1;
  if (c.moves) {
    const float ox = col * cw + shift, oy = row * ch;
    motion::model::Flags flags;
    // The factors cancel, 1.6 x 0.625 = 1, so a size factor equal to the base leaves the mark
    // unscaled.
    s = 1.6f * c.moves->size_factor(flags, features(ox, oy), 0.625f, ox / c.res_x(), oy / c.res_y());
    take(c, flags);
  }
  float gap_a = 1, gap_s = 1, reveal = 1, ink_point = -1;
  if (c.field.active()) {
    motion::model::Flags flags;
    const auto gap = c.field.gap_factors(flags, cell.info[3]);
    take(c, flags);
    gap_a = gap[0];
    gap_s = gap[1];
    const float nx = (col + 0.5f) * cw / c.res_x(), ny = (row + 0.5f) * ch / c.res_y();
    reveal = c.field.reveal_factors(flags, nx, ny, cell.info[1])[0];
    take(c, flags);
    // Leaving here also keeps the division by `gap_s` below away from zero.
    if (gap_a <= 0.004f || gap_s <= 0.004f || reveal <= 0.004f) return paper;
    if (c.field.palette_on()) ink_point = cell.rgb[3];
  }
  // Taking the larger alpha lets marks show on a transparent background. Growth past 1 does not
  // raise it.
  const float mark_a = std::max(paper[3], cell.info[2]) * std::min(1.0f, s) * gap_a * reveal;
  float lx = qx - shift - col * cw, ly = qy - row * ch;
  if (gap_s < 0.9999f) {
    // Shrinks the mark by spreading the coordinates around the cell centre: with width 8 and
    // factor 0.5, a point at 2 reads as 0, so the mark's left edge appears there.
    lx = (lx - 0.5f * cw) / gap_s + 0.5f * cw;
    ly = (ly - 0.5f * ch) / gap_s + 0.5f * ch;
  }
  if (!bit(c.flags[1], zone_bit(zone))) return paper;
  auto mark = [&](float ratio) {
    const auto rgb = ink(c, ratio * s, zone, cell.rgb, ink_point);
    return Rgba{rgb[0], rgb[1], rgb[2], mark_a};
  };
  // Exact ties are computed alike on both sides; only near misses are fragile.
  auto edge = [&](float a, float b) { c.fragile |= a != b && std::fabs(a - b) < 1e-3f; };

  if (zone > 3.5f) {
    const float start = std::nearbyint(cell.start), end = std::nearbyint(cell.end);
    // Hashed from the run's start, so all its cells agree on one jitter. Taking twice the offset
    // off the width keeps the block centred: offset 1 on a 24 wide run covers 1 to 23.
    const float offset = (hash_d(start, row, 229) - 0.5f) * c.marks[1];
    float x0 = shift + start * cw + offset;
    float w = std::max(0.0f, (end - start + 1.0f) * cw - 2.0f * offset);
    float h = ch * clampf(c.marks[0], 0.3f, 1.0f);
    float y0 = row * ch + 0.5f * (ch - h);
    // The block is tested in output coordinates, not `lx` and `ly`, so the gap has to shrink the
    // rectangle itself.
    if (gap_s < 0.9999f) {
      x0 = x0 + 0.5f * w * (1.0f - gap_s);
      y0 = y0 + 0.5f * h * (1.0f - gap_s);
      w = w * gap_s;
      h = h * gap_s;
    }
    edge(qx, x0), edge(qx, x0 + w), edge(qy, y0), edge(qy, y0 + h);
    if (qx >= x0 && qx <= x0 + w && qy >= y0 && qy <= y0 + h) return mark(1.0f);
    return paper;
  }
  if (zone > 2.5f) {
    const float subx = 0.25f * cw, suby = 0.25f * ch;
    const float ux = retro_div(lx, subx), uy = retro_div(ly, suby);
    const float dx = std::floor(ux), dy = std::floor(uy);
    // Gap scaling can push the point outside the cell, hence the range checks. Even sums fill 8 of
    // the 16 squares.
    if (dx >= 0 && dy >= 0 && dx <= 3 && dy <= 3 && static_cast<int>(dx + dy) % 2 == 0) {
      const float ix = lx - dx * subx, iy = ly - dy * suby;
      // The far edge never falls below the near one, even when a square is narrower than a pixel.
      const float farx = std::max(0.5f * mps, subx - 0.5f * mps), fary = std::max(0.5f * mps, suby - 0.5f * mps);
      edge(ix, 0.5f * mps), edge(iy, 0.5f * mps), edge(ix, farx), edge(iy, fary);
      if (ix >= 0.5f * mps && iy >= 0.5f * mps && ix <= farx && iy <= fary) return mark(0.70f);
    }
    return paper;
  }
  if (zone > 1.5f) {
    const float d = clampf(std::nearbyint(c.marks[3]), 2, 4);
    const int loops = static_cast<int>(d);
    for (int j = 1; j <= loops; ++j) {
      for (int i = 1; i <= loops; ++i) {
        // Dots divide the cell evenly without touching its border: 3 per side in a width of 8 sit
        // at 2, 4 and 6. They are tested before the frame, so a dot wins where the two overlap.
        const float px = cw * static_cast<float>(i) / (d + 1.0f), py = ch * static_cast<float>(j) / (d + 1.0f);
        const float dist = std::sqrt((lx - px) * (lx - px) + (ly - py) * (ly - py));
        edge(dist, 0.75f * mps);
        if (dist <= 0.75f * mps) return mark(0.55f);
      }
    }
    const bool inside = lx >= 0.5f * mps && ly >= 0.5f * mps && lx <= cw - 0.5f * mps && ly <= ch - 0.5f * mps;
    edge(lx, 0.5f * mps), edge(ly, 0.5f * mps), edge(lx, cw - 0.5f * mps), edge(ly, ch - 0.5f * mps);
    const float e = std::min(std::min(lx, cw - lx), std::min(ly, ch - ly));
    edge(e, mps);
    // Together the tests leave a thin band, from half a pixel to one pixel inside the cell border.
    if (inside && e <= mps) return mark(0.25f);
    return paper;
  }
  const float span = std::max(0.01f, c.thr[2] - c.thr[3]);
  const float k = (cell.info[1] - c.thr[3]) / span;
  // The dot grows as intensity climbs from the lowest threshold to the next. An 8 wide cell at
  // scale 1 reaches 0.28 x 8 = 2.24; at the bottom 0.224 is raised to 0.4.
  const float radius = std::max(0.4f * mps, 0.28f * cw * clampf(k, 0.1f, 1.0f)) * clampf(s, 0, 2.2f);
  const float dist = std::sqrt((lx - 0.5f * cw) * (lx - 0.5f * cw) + (ly - 0.5f * ch) * (ly - 0.5f * ch));
  edge(dist, radius);
  if (dist <= radius) return mark(1.0f);
  return paper;
}

}  // namespace

std::optional<std::vector<Pixel>> draw(const std::vector<Rgba>& source, Size source_size, Size output,
                                       const Blocks& b) {
  const blocks::RetroParams& p = b.rp;
  const motion::model::Moves moves(b.moves);
  Ctx c{source,
        source_size,
        output,
        {f32(p.resolution.x), f32(p.resolution.y), f32(p.cell.x), f32(p.cell.y)},
        f4(p.tone),
        f4(p.thresholds),
        f4(p.marks),
        f4(p.motion),
        f4(p.flags),
        f4(p.hdr),
        f4(p.extra),
        f4(p.fg),
        f4(p.bg),
        motion::model::Field(b.field)};

  if (moves.active()) c.moves = &moves;
  const auto n = counts(c);
  Grid g;
  g.cols = static_cast<int>(n[0]);
  g.rows = static_cast<int>(n[1]);
  g.cells.resize(static_cast<size_t>(g.cols) * g.rows);
  // The whole grid is analysed before `runs`, which reads cells to the right of the current one.
  for (int y = 0; y < g.rows; ++y)
    for (int x = 0; x < g.cols; ++x) g.at(x, y) = analyze(c, static_cast<float>(x), static_cast<float>(y));
  runs(c, g);
  if (!c.supported) return std::nullopt;

  int k = 1;
  // Below scale 1 the averaging factor goes up: 0.5 gives 2, 0.3 gives 4, and 4 is the limit.
  if (c.ps() < 1.0f) k = static_cast<int>(std::min(4.0f, std::ceil(1.0f / std::max(c.ps(), 0.25f))));
  return test::averaged_pixels<Pixel>(output, k, c, [&](float x, float y) { return look_at(c, g, x, y); });
}

}  // namespace qv::fx::retro_matrix::model
