/*
 * Computes the outline effect on the CPU in single floats, from the same kind of parameter blocks
 * the node packs. draw first calls analyse, which averages a background colour from the picture's
 * corners and reduces the pixels under each grid cell to one texel per lane: colour and alpha in
 * the first, the share of mask hits in the second. Draw::sample then colours one point at a time,
 * layering paper, stars, fill and stroke. Near-threshold decisions are marked fragile, per cell
 * and then in the flags of the draw that reads the cell.
 */
#include "render/fx/outline/outline_model.h"

#include <algorithm>
#include <cmath>

#include "render/graph/look/shader_math.h"
#include "render/node/twin_math.h"
#include "render/node/twin_samples.h"
#include "render/shared/motion/motion_model.h"

namespace qv::fx::outline::model {

namespace {

using look::f32;
namespace mm = motion::model;
using V3 = std::array<float, 3>;

using qv::test::twin::clampf, qv::test::twin::mixf, qv::test::twin::fractf;
using qv::test::twin::luminance;
V3 display(V3 c) { return {mm::display(c[0]), mm::display(c[1]), mm::display(c[2])}; }

// Holds the pixels by reference, so the vector has to outlive the Picture and the Draw built
// around it.
struct Picture {
  const std::vector<Rgba>& px;
  Size size;
  Rgba at(int x, int y) const { return qv::test::twin::texel_at(px, size, x, y); }
};

// ---- analysis ----

struct Walk {
  float w, h, cols, rows, cell, mode, threshold, invert, paper, stride, lanes;
};

Walk walk_of(const blocks::CellParams& c) {
  return {f32(c.resolution.x), f32(c.resolution.y), f32(c.grid.x), f32(c.grid.y), f32(c.cellSize), f32(c.maskMode),
          f32(c.maskThreshold), f32(c.maskInvert), f32(c.paperAlpha), f32(c.stride), f32(c.lanes)};
}

// verdict is -1 while undecided, 1 for inked and 0 for not; once it is set, hits stops counting
// and no longer gives a ratio.
struct Sums {
  V3 rgb{};
  float alpha = 0;
  int hits = 0, count = 0, verdict = -1;
  bool fragile = false;
};

float lum_at(const Picture& pic, int x, int y) {
  const Rgba t = pic.at(x, y);
  return luminance(display({t[0], t[1], t[2]}));
}

// Rates a pixel by its display colour: 5 is the luminance gradient across the four neighbours, 4
// is saturation, 3 peaks at mid grey (luminance 0.75 gives 0.5), 2 favours dark and 1 light. Other
// modes measure the distance from the probe colour, divided by the diagonal of the unit cube so
// that opposite corners score 1.
float score(const Picture& pic, int x, int y, V3 d, int mode, V3 probe) {
  const float lum = luminance(d);
  if (mode == 5) {
    const float gx = lum_at(pic, x + 1, y) - lum_at(pic, x - 1, y);
    const float gy = lum_at(pic, x, y + 1) - lum_at(pic, x, y - 1);
    return clampf(std::sqrt(gx * gx + gy * gy) * 4.0f, 0, 1);
  }
  if (mode == 4) {
    const float hi = std::max({d[0], d[1], d[2]}), lo = std::min({d[0], d[1], d[2]});
    return hi > f32(0.001) ? (hi - lo) / hi : 0.0f;
  }
  if (mode == 3) return 1.0f - std::fabs(lum - 0.5f) * 2.0f;
  if (mode == 2) return 1.0f - lum;
  if (mode == 1) return lum;
  const float dx = d[0] - probe[0], dy = d[1] - probe[1], dz = d[2] - probe[2];
  return clampf(std::sqrt(dx * dx + dy * dy + dz * dz) / f32(1.7320508), 0, 1);
}

// A mode below -0.5 inks every pixel without scoring it. Otherwise invert flips the strict
// comparison, so a score equal to the threshold hits only when inverted.
bool hit(const Walk& w, const Picture& pic, int x, int y, const Rgba& t, V3 probe, bool& fragile) {
  if (w.mode < -0.5f) return true;
  const float s = score(pic, x, y, display({t[0], t[1], t[2]}), static_cast<int>(std::nearbyint(w.mode)), probe);
  // The display curve's pow may differ in its last bits.
  if (std::fabs(s - w.threshold) < 1e-4f) fragile = true;
  return (s > w.threshold) != (w.invert > 0.5f);
}

std::array<int, 4> cell_rect(const Walk& w, int cx, int cy) {
  const float x0 = std::floor(static_cast<float>(cx) * w.cell), y0 = std::floor(static_cast<float>(cy) * w.cell);
  const float x1 = std::min(w.w, std::max(x0 + 1.0f, std::ceil(static_cast<float>(cx + 1) * w.cell)));
  const float y1 = std::min(w.h, std::max(y0 + 1.0f, std::ceil(static_cast<float>(cy + 1) * w.cell)));
  return {static_cast<int>(x0), static_cast<int>(y0), static_cast<int>(x1), static_cast<int>(y1)};
}

// Rounds up, so 7 pixels at stride 3 give 3 samples, at offsets 0, 3 and 6. An empty or negative
// span gives 0.
int strided(int span, int stride) { return std::max(0, (span + stride - 1) / stride); }

// Sums the sampled rows from first up to but not including last. The early verdict weighs hits
// against the whole cell's total, so settle is only valid when the range covers every row.
Sums walk_cell(const Walk& w, const Picture& pic, V3 probe, int cx, int cy, bool tone, int first, int last,
               bool settle) {
  const auto r = cell_rect(w, cx, cy);
  const int stride = std::max(1, static_cast<int>(w.stride));
  const bool transparent = w.paper <= f32(0.001);
  // With opaque paper the tone lane is made from hits alone; finish needs its alpha only when the
  // paper is transparent.
  const bool loads = !tone || transparent;
  const int total = strided(r[2] - r[0], stride) * strided(r[3] - r[1], stride);
  Sums s;
  for (int k = first; k < last; ++k) {
    const int y = r[1] + k * stride;
    for (int x = r[0]; x < r[2]; x += stride) {
      const Rgba t = pic.at(x, y);
      if (s.verdict < 0 && hit(w, pic, x, y, t, probe, s.fragile)) ++s.hits;
      if (loads) {
        s.alpha += clampf(t[3], 0, 1);
        if (!tone)
          for (int i = 0; i < 3; ++i) s.rgb[i] += t[i];
      }
      // Settles once the remaining samples cannot move the share of hits across 30 percent, with a
      // margin of one sample. For 100 samples that is at the 32nd hit, or when at most 28 can
      // still be reached; count does not yet include the current sample, hence the extra 1. Colour
      // and alpha go on summing to the end.
      if (settle && s.verdict < 0) {
        if (s.hits * 10 > total * 3 + 10)
          s.verdict = 1;
        else if ((s.hits + total - s.count - 1) * 10 < total * 3 - 10)
          s.verdict = 0;
      }
      ++s.count;
    }
  }
  return s;
}

// The tone lane stores its share in red; the colour lane stores the mean colour with alpha, or
// alpha -1 where the cell is not inked. Zero could not serve as that mark, because an inked cell
// may have zero coverage.
Rgba finish(const Walk& w, Sums& s, bool tone) {
  if (s.count == 0) return tone ? Rgba{0, 0, 0, 1} : Rgba{0, 0, 0, -1};
  const float n = static_cast<float>(s.count);
  const float coverage = s.alpha / n, ratio = static_cast<float>(s.hits) / n;
  const bool source_alpha = coverage < f32(0.98);
  const bool transparent = w.paper <= f32(0.001);
  if (tone) {
    float t = ratio;
    // Scales coverage so that its own cutoff of 0.16 lands on 0.3, the cutoff for hits: coverage
    // 0.08 gives 0.15.
    if (transparent && source_alpha) t = clampf(coverage * f32(0.3) / f32(0.16), 0, 1);
    return {t, 0, 0, 1};
  }
  // A settled walk stopped counting hits, so its verdict has to take precedence over the ratio.
  bool visible = s.verdict >= 0 ? s.verdict == 1 : ratio > f32(0.3);
  if (s.verdict < 0 && std::fabs(ratio - f32(0.3)) < mm::hair) s.fragile = true;
  float alpha = coverage;
  // Without paper, a cell with source transparency is judged by coverage instead of the mask. An
  // opaque one still goes by hits, and once it passes 0.3 its alpha clamps to 1. No verdict is
  // lost here, as analyse lets a walk settle only when there is paper.
  if (transparent) {
    visible = source_alpha ? coverage > f32(0.16) : ratio > f32(0.3);
    alpha = source_alpha ? coverage : clampf(ratio / f32(0.3), 0, 1);
    if (std::fabs(coverage - f32(0.98)) < mm::hair || std::fabs(coverage - f32(0.16)) < mm::hair) s.fragile = true;
  }
  return {s.rgb[0] / n, s.rgb[1] / n, s.rgb[2] / n, visible ? alpha : -1.0f};
}

// Rounds to half precision before the texel is stored, so the draw averages rounded values.
Rgba halfs(Rgba v) { return {look::round_half(v[0]), look::round_half(v[1]), look::round_half(v[2]), look::round_half(v[3])}; }

// Averages the display colour of four band by band squares, one in each corner. Both branches
// visit the same pixels, but float sums depend on order: the split one finishes each column before
// adding it to the total, the other adds pixel by pixel.
V3 probe_colour(const Picture& pic, const blocks::ProbeParams& pp, bool split) {
  const int w = static_cast<int>(std::max(1.0f, f32(pp.resolution.x)));
  const int h = static_cast<int>(std::max(1.0f, f32(pp.resolution.y)));
  const int band = static_cast<int>(std::max(2.0f, f32(pp.band)));
  auto add = [&](V3& sum, int x, int y) {
    const Rgba t = pic.at(x, y);
    const V3 d = display({t[0], t[1], t[2]});
    for (int i = 0; i < 3; ++i) sum[i] += d[i];
  };
  V3 sum{};
  float count = static_cast<float>(4 * band * band);
  if (!split) {
    for (int dy = 0; dy < band; ++dy) {
      for (int dx = 0; dx < band; ++dx) {
        add(sum, dx, dy);
        add(sum, w - 1 - dx, dy);
        add(sum, dx, h - 1 - dy);
        add(sum, w - 1 - dx, h - 1 - dy);
      }
    }
  } else {
    float alpha = 0;
    for (int corner = 0; corner < 4; ++corner) {
      for (int dx = 0; dx < band; ++dx) {
        const int x = corner == 1 || corner == 3 ? w - 1 - dx : dx;
        V3 column{};
        for (int dy = 0; dy < band; ++dy) add(column, x, corner >= 2 ? h - 1 - dy : dy);
        for (int i = 0; i < 3; ++i) sum[i] += column[i];
        alpha += static_cast<float>(band);
      }
    }
    // Each column added band, so this matches the plain count: band 2 gives 8 columns of 2, or 16.
    count = std::max(alpha, 1.0f);
  }
  return {look::round_half(sum[0] / count), look::round_half(sum[1] / count), look::round_half(sum[2] / count)};
}

}  // namespace

// The lanes lie side by side in each row: the first cols columns hold colour, the next hold tone.
// grid.cols and the column count in the cell block have to match, or x is split into the wrong
// lane and cell.
CellGrid analyse(const std::vector<Rgba>& px, Size picture_size, const Grid& grid, const Blocks& b) {
  const Picture pic{px, picture_size};
  const bool split = grid.slices >= 2;
  const V3 probe = probe_colour(pic, b.probe, split);
  const Walk w = walk_of(b.cells);
  CellGrid g;
  g.width = grid.cols * grid.lanes;
  g.height = grid.rows;
  g.texels.resize(static_cast<size_t>(g.width) * g.height);
  g.fragile.resize(g.texels.size());
  const int cols = std::max(1, static_cast<int>(w.cols));
  const int stride = std::max(1, static_cast<int>(w.stride));
  for (uint32_t y = 0; y < g.height; ++y) {
    for (uint32_t x = 0; x < g.width; ++x) {
      const int lane = static_cast<int>(x) / cols, cx = static_cast<int>(x) - lane * cols, cy = static_cast<int>(y);
      const bool tone = lane > 0;
      const auto r = cell_rect(w, cx, cy);
      const int walked = strided(r[3] - r[1], stride);
      Sums s;
      if (!split) {
        s = walk_cell(w, pic, probe, cx, cy, tone, 0, walked, !tone && w.paper > f32(0.001));
      } else {
        // Integer division cuts the rows into contiguous bands with none skipped or repeated: 10
        // rows in 4 bands start at 0, 2, 5 and 7. A band sees only part of the cell, so it must
        // not settle early.
        const int n = static_cast<int>(grid.slices);
        for (int k = 0; k < n; ++k) {
          const Sums band = walk_cell(w, pic, probe, cx, cy, tone, k * walked / n, (k + 1) * walked / n, false);
          for (int i = 0; i < 3; ++i) s.rgb[i] += band.rgb[i];
          s.alpha += band.alpha;
          s.hits += band.hits;
          s.count += band.count;
          s.fragile = s.fragile || band.fragile;
        }
      }
      const size_t i = static_cast<size_t>(y) * g.width + x;
      // finish can still raise the fragile flag, so it has to run before the flag is copied.
      g.texels[i] = halfs(finish(w, s, tone));
      g.fragile[i] = s.fragile;
    }
  }
  return g;
}

namespace {

// ---- draw ----

float noise(float x, float y, float seed) {
  // Depends on position and seed alone, so a cell draws the same value for every pixel that asks.
  // Different seeds give one cell separate values, such as 7 and 13 for a star's place and 21 for
  // its size.
  const float s = std::fma(x, f32(12.9898), std::fma(y, f32(78.233), seed * f32(37.719)));
  return fractf(look::repro_sin(s) * f32(43758.5453));
}

struct Block {
  bool inked = false;
  int ox = 0, oy = 0, size = 1;
  V3 rgb{};
  float alpha = 0, tone = 1;
};

// draw fills this by position, so a change in field order has to be made there too. cells and op
// are references that must outlive it. Reading a cell can raise flags, so the methods that do so
// are not const.
struct Draw {
  Picture pic;
  const CellGrid& cells;
  const blocks::OutlineParams& op;
  mm::Field field;
  mm::Moves moves;
  mm::Flags flags;
  bool canvas;
  float rw, rh, cell, pixel_scale;

  float ratio_x() const { return static_cast<float>(pic.size.width) / rw; }
  float ratio_y() const { return static_cast<float>(pic.size.height) / rh; }
  Rgba texel(float px, float py) const {
    if (canvas) {
      px = px * ratio_x();
      py = py * ratio_y();
    }
    return pic.at(static_cast<int>(std::nearbyint(px)), static_cast<int>(std::nearbyint(py)));
  }
  // On a canvas alpha is interpolated while texel picks the nearest: at a ratio of 0.5, x = 3
  // lands on 1.5, halfway between texels 1 and 2.
  float matte(float px, float py) const {
    if (!canvas) return texel(px, py)[3];
    const float qx = px * ratio_x(), qy = py * ratio_y();
    const int ax = static_cast<int>(std::floor(qx)), ay = static_cast<int>(std::floor(qy));
    const float fx = qx - std::floor(qx), fy = qy - std::floor(qy);
    return mixf(mixf(pic.at(ax, ay)[3], pic.at(ax + 1, ay)[3], fx), mixf(pic.at(ax, ay + 1)[3], pic.at(ax + 1, ay + 1)[3], fx),
                fy);
  }
  mm::Features features(float px, float py) const {
    return qv::test::twin::moves_features_at([&](float x, float y) { return texel(x, y); }, px, py,
                                             canvas ? pixel_scale : 1.0f, f32(op.needsEdge) > 0.5f);
  }
  // Maps the first pixel to 0 and the last to 1, hence the size less one; the lower bound keeps a
  // one pixel side from dividing by zero.
  std::array<float, 2> sound_point(float px, float py) const {
    return {clampf(look::reciprocal_divide(px, std::max(rw - 1.0f, 1.0f)), 0, 1),
            clampf(look::reciprocal_divide(py, std::max(rh - 1.0f, 1.0f)), 0, 1)};
  }

  bool on_grid(int cx, int cy) const {
    return cx >= 0 && cy >= 0 && cx < static_cast<int>(f32(op.grid.x)) && cy < static_cast<int>(f32(op.grid.y));
  }
  // Cells off the grid read as not inked, so a block reaching over the edge fails all_inked and a
  // star out there is not hidden.
  Rgba record(int cx, int cy) {
    if (!on_grid(cx, cy)) return {0, 0, 0, -1};
    const size_t i = static_cast<size_t>(cy) * cells.width + static_cast<size_t>(cx);
    if (cells.fragile[i]) flags.fragile = true;
    return cells.texels[i];
  }
  bool inked(int cx, int cy) { return record(cx, cy)[3] > -0.5f; }
  // The tone lane starts grid.x columns to the right. With a single lane that index would run into
  // the next row, so toneLane may be set only when the cells have two.
  float share(int cx, int cy) {
    if (!on_grid(cx, cy)) return 0;
    const size_t i = static_cast<size_t>(cy) * cells.width + static_cast<size_t>(cx + static_cast<int>(f32(op.grid.x)));
    if (cells.fragile[i]) flags.fragile = true;
    return cells.texels[i][0];
  }
  // Steps each block through n rolls per loop, with an offset so that blocks change at different
  // times. With n = 4 and offset 7.3, phase 0.5 gives floor(9.3) = 9, then 9 mod 4 = 1 and seed
  // 12. Phases 0 and 1 both give 3, so a whole n closes the loop without a jump.
  float block_roll(int bx, int by) const {
    const float x = static_cast<float>(bx), y = static_cast<float>(by), n = f32(op.blockCycles);
    if (n <= 0) return noise(x, y, 11);
    const float offset = noise(x, y, 53) * 30.0f;
    const float raw = std::floor(std::fma(f32(op.loopPhase), n, offset));
    const float phase = raw - std::floor(raw / n) * n;
    return noise(x, y, 11.0f + phase);
  }
  bool all_inked(int ox, int oy, int size) {
    for (int j = 0; j < size; ++j)
      for (int i = 0; i < size; ++i)
        if (!inked(ox + i, oy + j)) return false;
    return true;
  }
  // Finds the block that owns a cell. Origins are aligned to the block size (cell 6 belongs to the
  // 4-block at 4), so each member cell reaches the same roll and the same answer and blocks never
  // overlap. The inked test also keeps negative cells away from the divisions, which round towards
  // zero.
  Block tile_at(int cx, int cy) {
    Block b;
    b.ox = cx;
    b.oy = cy;
    if (!inked(cx, cy)) return b;
    b.inked = true;
    const float variety = f32(op.variety), max_block = f32(op.maxBlock);
    if (variety > 0) {
      bool taken = false;
      if (max_block >= 3.5f) {
        const int ox = cx / 4 * 4, oy = cy / 4 * 4;
        const float roll = block_roll(ox, oy);
        // The roll is tested first to spare up to 16 cell reads, which could also raise the
        // fragile flag. With variety 0.5 a 4-block needs a roll under 0.06 and a 2-block one under
        // 0.34.
        if (roll < variety * f32(0.12) && all_inked(ox, oy, 4)) {
          b.ox = ox, b.oy = oy, b.size = 4;
          taken = true;
        }
      }
      if (!taken && max_block >= 1.5f) {
        const int ox = cx / 2 * 2, oy = cy / 2 * 2;
        const float roll = block_roll(ox, oy);
        if (roll < variety * f32(0.68) && all_inked(ox, oy, 2)) b.ox = ox, b.oy = oy, b.size = 2;
      }
    }
    const bool use_tone = field.active() && f32(op.toneLane) > 0.5f;
    V3 rgb{};
    float alpha = 0, tone = 0;
    for (int j = 0; j < b.size; ++j) {
      for (int i = 0; i < b.size; ++i) {
        const Rgba r = record(b.ox + i, b.oy + j);
        for (int k = 0; k < 3; ++k) rgb[k] += r[k];
        alpha += std::max(r[3], 0.0f);
        if (use_tone) tone += share(b.ox + i, b.oy + j);
      }
    }
    const float n = static_cast<float>(b.size * b.size);
    b.rgb = {rgb[0] / n, rgb[1] / n, rgb[2] / n};
    b.alpha = alpha / n;
    b.tone = use_tone ? tone / n : 1.0f;
    return b;
  }

  // Returns ink, scale and palette shade, taken at the block's centre so that the whole block
  // moves as one: origin 4 and size 4 on 16 columns give 0.375. A shade of -1 keeps the block's
  // own ink.
  std::array<float, 3> field_at(const Block& b) {
    if (!field.active()) return {1, 1, -1};
    const float mid = static_cast<float>(b.size) / 2.0f;
    const float nx = (static_cast<float>(b.ox) + mid) / std::max(f32(op.grid.x), 1.0f);
    const float ny = (static_cast<float>(b.oy) + mid) / std::max(f32(op.grid.y), 1.0f);
    const float pumped = field.pump(clampf(b.tone, 0, 1));
    const float f = field.at(flags, nx, ny, field.phase(), pumped);
    const float blended = field.blend_unit(pumped, f);
    const auto gap = field.gap_factors(flags, f);
    const auto reveal = field.reveal_factors(flags, nx, ny, blended);
    flags.near(blended, 0.3f);
    const float ink = blended < 0.3f ? 0.0f : clampf(gap[0] * reveal[0], 0, 1);
    // Shrinks the block by how far the blend falls below the pumped tone: 0.4 over 0.8 halves it.
    // The floor of 0.05 avoids dividing by zero, and the factor stays at or above 0.35.
    const float scale = gap[1] * clampf(blended / std::max(pumped, f32(0.05)), f32(0.35), 1);
    float shade = -1;
    if (field.palette_on()) shade = field.replace() ? f : pumped;
    return {ink, scale, shade};
  }

  // Has to name the same kinds as the check at the end of shape.
  bool kind_rounds() const {
    const int kind = static_cast<int>(std::nearbyint(f32(op.shape)));
    return kind == 1 || kind == 4;
  }

  // Tests a point in the block's unit square and returns inside as 1 or 0, with a depth that is 0
  // on the outline and grows inwards; sample strokes where that depth is small. Kind 1 is a
  // circle, 2 a diamond, 3 a triangle with its tip at ly = 0, 4 a hexagon, and others a square.
  std::array<float, 2> shape(float lx, float ly) {
    const float qx = std::fabs(lx - 0.5f), qy = std::fabs(ly - 0.5f);
    const int kind = static_cast<int>(std::nearbyint(f32(op.shape)));
    float v = 0, d = 0;  // v: the inside test's value against 0.5
    bool inside = false;
    if (kind == 1) {
      const float l = std::sqrt(qx * qx + qy * qy);
      v = l, inside = l <= 0.5f, d = 0.5f - l;
    } else if (kind == 2) {
      v = qx + qy, inside = v <= 0.5f, d = 0.5f - v;
    } else if (kind == 3) {
      const float lo = 0.5f - ly / 2.0f, hi = 0.5f + ly / 2.0f;
      inside = ly >= 0 && ly <= 1 && lx >= lo && lx <= hi;
      d = std::min(ly, std::min(lx - lo, hi - lx));
      v = 0.5f - d;
    } else if (kind == 4) {
      v = std::max(qx * f32(0.8660254) + qy * 0.5f, qy), inside = v <= 0.5f, d = 0.5f - v;
    } else {
      v = std::max(qx, qy), inside = v <= 0.5f, d = 0.5f - v;
    }
    // Only the square root and the hexagon's products may round apart.
    if (kind == 1 || kind == 4) flags.near(v, 0.5f);
    return {inside ? 1.0f : 0.0f, d};
  }

  // Each pitch square holds one star, placed by noise: square 2 at pitch 40 with noise 0.25 starts
  // at 90. Stars extend right and down and may cross into the next square, so neighbours within
  // loops are searched too. Where stars overlap the brightest wins.
  float stars(float px, float py) {
    const float pitch = f32(op.starPitch);
    if (pitch <= 0 || f32(op.starOpacity) <= 0) return 0;
    const float bx = std::floor(look::exact_div(px, pitch)), by = std::floor(look::exact_div(py, pitch));
    const int rx = static_cast<int>(f32(op.loops.x)), ry = static_cast<int>(f32(op.loops.y));
    float best = 0;
    for (int gy = -ry; gy <= ry; ++gy) {
      for (int gx = -rx; gx <= rx; ++gx) {
        const float x = bx + static_cast<float>(gx), y = by + static_cast<float>(gy);
        const float cx = (x + noise(x, y, 7)) * pitch, cy = (y + noise(x, y, 13)) * pitch;
        // A star is dropped whole when the cell under its top left corner is inked, so it is never
        // cut by a cell's edge.
        if (inked(static_cast<int>(std::floor(look::exact_div(cx, cell))),
                  static_cast<int>(std::floor(look::exact_div(cy, cell)))))
          continue;
        const float edge = f32(op.starSize) * (0.6f + noise(x, y, 21) * 1.4f);
        flags.near(px, cx), flags.near(py, cy), flags.near(px, cx + edge), flags.near(py, cy + edge);
        if (cx <= px && cy <= py && px < cx + edge && py < cy + edge)
          best = std::max(best, f32(op.starOpacity) * (0.4f + noise(x, y, 31) * 0.6f));
      }
    }
    return best;
  }

  Rgba sample(float p0x, float p0y) {
    float px = p0x, py = p0y, move_ink = 1;
    if (moves.active()) {
      if (moves.shift()) {
        const auto n0 = sound_point(p0x, p0y);
        const auto off = moves.offset(flags, features(p0x, p0y), n0[0], n0[1], cell, rw, rh);
        // Subtracting the offset looks up where the content came from, so the picture appears
        // moved by plus the offset. The size factor below is then read at the moved point.
        px = p0x - off[0];
        py = p0y - off[1];
      }
      const auto n = sound_point(px, py);
      // 0.625 times 1.6 is 1, so a factor that comes back equal to the base leaves the ink
      // unchanged.
      move_ink = moves.size_factor(flags, features(px, py), f32(0.625), n[0], n[1]) * f32(1.6);
    }
    const float gain = std::max(f32(op.emissiveGain), 0.0f);
    const bool paper = f32(op.bg.w) > f32(0.001);
    V3 rgb = paper ? V3{f32(op.bg.x), f32(op.bg.y), f32(op.bg.z)} : V3{0, 0, 0};
    const V3 fg{f32(op.fg.x), f32(op.fg.y), f32(op.fg.z)};
    const float m = matte(px, py);
    float out_a = f32(op.bg.w) * m;
    if (paper) {
      const float star = std::min(1.0f, stars(px, py) * move_ink) * m;
      if (star > 0) {
        for (int i = 0; i < 3; ++i) rgb[i] = mixf(rgb[i], fg[i] * gain, star);
        // Layers raise alpha to the larger value instead of adding, so overlaps do not build up.
        out_a = std::max(out_a, star);
      }
    }
    const float qx = look::reciprocal_divide(px, cell), qy = look::reciprocal_divide(py, cell);
    const Block b = tile_at(static_cast<int>(std::floor(qx)), static_cast<int>(std::floor(qy)));
    if (b.inked) {
      const auto fl = field_at(b);
      const float full = static_cast<float>(b.size) * cell, size_px = full * fl[1];
      if (fl[0] > f32(0.004) && size_px > 0) {
        const float share = clampf(f32(op.fg.w), 0, 1);
        V3 ink{};
        for (int i = 0; i < 3; ++i) ink[i] = mixf(fg[i], b.rgb[i], share) * gain;
        if (fl[2] >= 0) {
          const auto c = field.palette_color(fl[2]);
          ink = {c[0] * gain, c[1] * gain, c[2] * gain};
        }
        // Keeps a shrunken block centred in its cells: 32 pixels at scale 0.5 leave 16 with an
        // inset of 8.
        const float inset = (full - size_px) / 2.0f;
        const float cornx = static_cast<float>(b.ox) * cell + inset, corny = static_cast<float>(b.oy) * cell + inset;
        const float lx = look::reciprocal_divide(px - cornx, size_px), ly = look::reciprocal_divide(py - corny, size_px);
        if (lx >= 0 && ly >= 0 && lx <= 1 && ly <= 1) {
          const auto sh = shape(lx, ly);
          if (f32(op.fillOpacity) > 0 && sh[0] > 0.5f) {
            const float a = std::min(1.0f, f32(op.fillOpacity) * b.alpha * move_ink * fl[0]);
            for (int i = 0; i < 3; ++i) rgb[i] = mixf(rgb[i], ink[i], a);
            out_a = std::max(out_a, a);
          }
          // Converts the stroke from pixels to the unit square, as shape's depth is measured
          // there: 2 pixels on a 16 pixel block give 0.125. Motion can widen it at most four
          // times.
          const float band = std::max(f32(0.001), f32(op.strokeWidth) * std::min(move_ink, 4.0f) / std::max(1.0f, size_px));
          if (kind_rounds()) flags.near(sh[1], 0), flags.near(sh[1], band);
          if (sh[1] >= 0 && sh[1] <= band) {
            const float sa = std::min(1.0f, move_ink * fl[0]);
            for (int i = 0; i < 3; ++i) rgb[i] = mixf(rgb[i], ink[i], sa);
            out_a = std::max(out_a, b.alpha * sa);
          }
        }
      }
    }
    return {rgb[0], rgb[1], rgb[2], clampf(out_a, 0, 1)};
  }
};

}  // namespace

std::optional<std::vector<Pixel>> draw(const std::vector<Rgba>& px, Size picture_size, Size output_size,
                                       const Grid& grid, const Blocks& b) {
  const CellGrid cells = analyse(px, picture_size, grid, b);
  Draw d{Picture{px, picture_size},
         cells,
         b.params,
         mm::Field(b.field),
         mm::Moves(b.moves),
         {},
         !(picture_size == output_size),
         f32(b.params.resolution.x),
         f32(b.params.resolution.y),
         f32(b.params.cellSize),
         f32(b.params.pixelScale)};
  const float s = d.pixel_scale;
  // Takes more sub-samples per side as the scale shrinks, up to 4: a scale of 0.4 gives ceil(2.5)
  // = 3.
  const int n = s >= 1.0f ? 1 : std::min(4, static_cast<int>(std::ceil(1.0f / s)));
  // Raster points are pixel indices plus the sub-sample offset.
  return test::averaged_pixels<Pixel>(output_size, n, d.flags,
                                      [&](float x, float y) { return d.sample(x - 0.5f, y - 0.5f); });
}

}  // namespace qv::fx::outline::model
