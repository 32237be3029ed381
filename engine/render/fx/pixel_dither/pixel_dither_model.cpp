/*
 * Computes on the CPU, in binary32, the picture the shaders should give, and marks as fragile the
 * pixels where a rounding difference could tip a hard decision. Control runs from draw: reduce
 * fills the block averages in Ctx, prepare turns each block into a Cell, and the cells are then
 * painted, laid over the plate and accumulated per sub-sample. Results are rounded to binary16
 * where the GPU passes store them in a target. Motion the model cannot follow clears
 * Ctx::supported, and draw then returns nullopt.
 */
#include "render/fx/pixel_dither/pixel_dither_model.h"

#include <algorithm>
#include <cmath>

#include "render/graph/look/shader_math.h"
#include "render/node/twin_math.h"
#include "render/shared/motion/motion_model.h"
#include "render/shared/motion/wgsl_twin.h"
#include "render/node/twin_samples.h"
#include "render/shared/wgsl/grid_model.h"

namespace qv::fx::pixel_dither::model {

namespace {

using look::exact_div;
using look::f32;
using look::round_half;
using motion::model::Flags;

using qv::test::twin::clampf, qv::test::twin::fractf;
float len2(float x, float y) { return std::sqrt(x * x + y * y); }
// How close a value may come to a threshold before the comparison is treated as undecided between
// CPU and GPU.
constexpr float hair = 2e-3f;
bool near(float a, float b) { return std::fabs(a - b) < hair; }
using qv::test::twin::smoothstepf;

using qv::test::twin::grid_tone_curve;

// The order and the fused steps are part of the result: red is rounded first, then green and blue
// are added with one rounding each. Reordering the terms can change the last bits. The weights add
// up to 1, so white gives 1.
float luma(float r, float g, float b) {
  const float t = r * f32(0.2126);
  return std::fma(f32(0.0722), b, std::fma(f32(0.7152), g, t));
}

float hash(float x, float y, float seed) { return motion::twin::mark_noise_reproducible(x, y, seed); }

// What one block paints: its corner after all shifts, its size, its ink before alpha is applied,
// and a clip of left, top, right and bottom in pixels. drawn stays false on the early returns of
// prepare. exact turns false once the block has been shifted, because its edges then depend on
// rounding; fragile means a choice for the whole block was close.
struct Cell {
  float ox = 0, oy = 0, w = 0, h = 0;
  float ink[3] = {0, 0, 0};
  float alpha = 0, zone = 0, edge = 0, shrink = 1;
  float clip[4] = {0, 0, 0, 0};
  bool drawn = false;
  bool fragile = false;
  bool exact = true;
};

// Shared by all steps of one draw. It refers to the caller's Blocks without copying them, so it
// must not outlive them. The constructor leaves cells empty; reduce has to run before cell() is
// used.
struct Ctx {
  const Blocks& b;
  Size size;
  uint32_t cols, rows;
  std::vector<Rgba> cells;
  float t[4], B, u, W, H;
  bool supported = true;

  Ctx(const Blocks& blocks, Size s) : b(blocks), size(s) {
    cols = static_cast<uint32_t>(blocks.reduce.counts.x);
    rows = static_cast<uint32_t>(blocks.reduce.counts.y);
    t[0] = f32(b.params.thresholds.x), t[1] = f32(b.params.thresholds.y);
    t[2] = f32(b.params.thresholds.z), t[3] = f32(b.params.thresholds.w);
    B = f32(b.params.look.x);
    u = f32(b.params.hdr.w);
    W = f32(b.params.resolution.x);
    H = f32(b.params.resolution.y);
  }
  // Positions outside the grid give the nearest border cell, so a border block sees itself as its
  // missing neighbour. The grid needs at least one column and one row.
  Rgba cell(int x, int y) const {
    x = std::clamp(x, 0, static_cast<int>(cols) - 1);
    y = std::clamp(y, 0, static_cast<int>(rows) - 1);
    return cells[static_cast<size_t>(y) * cols + static_cast<size_t>(x)];
  }
  // The thresholds are expected from high to low, and the first one reached wins. With 0.8, 0.6,
  // 0.4 and 0.2, a value of 0.5 is zone 2, and anything under 0.2 is zone 4, which paints nothing.
  int zone(float v, bool& fragile) const {
    for (int i = 0; i < 4; ++i) {
      if (near(v, t[i])) fragile = true;
      if (v >= t[i]) return i;
    }
    return 4;
  }
  // The middle of a zone's range. With thresholds 0.8, 0.6, 0.4 and 0.2, zone 0 gives 0.9, zone 1
  // gives 0.7 and zone 4 gives 0.1.
  float middle(int z) const {
    switch (z) {
      case 0: return (t[0] + 1.0f) / 2.0f;
      case 1: return (t[1] + t[0]) / 2.0f;
      case 2: return (t[2] + t[1]) / 2.0f;
      case 3: return (t[3] + t[2]) / 2.0f;
      default: return t[3] / 2.0f;
    }
  }
};

void reduce(Ctx& c, const std::vector<Rgba>& src) {
  const auto& r = c.b.reduce;
  const float block = f32(r.block.x);
  const bool toned = f32(r.block.y) > 0.5f;
  const float br = f32(r.tone.x), co = f32(r.tone.y), ga = f32(r.tone.z);
  const int ew = static_cast<int>(f32(r.resolution.x)), eh = static_cast<int>(f32(r.resolution.y));
  c.cells.assign(static_cast<size_t>(c.cols) * c.rows, Rgba{0, 0, 0, 0});
  for (uint32_t cy = 0; cy < c.rows; ++cy) {
    for (uint32_t cx = 0; cx < c.cols; ++cx) {
      const float fx = static_cast<float>(cx), fy = static_cast<float>(cy);
      // Start and end are floored products, so neighbouring blocks share a boundary even at a
      // fractional size: at 2.5 px the first three columns cover pixels 0 to 1, 2 to 4 and 5 to 6.
      const int x0 = std::max(0, static_cast<int>(std::floor(std::fma(fx, block, 0.0f))));
      const int y0 = std::max(0, static_cast<int>(std::floor(std::fma(fy, block, 0.0f))));
      const int x1 = std::min(ew, static_cast<int>(std::floor(std::fma(fx, block, block))));
      const int y1 = std::min(eh, static_cast<int>(std::floor(std::fma(fy, block, block))));
      float sum[3] = {0, 0, 0}, asum = 0, count = 0;
      for (int y = y0; y < y1; ++y) {
        for (int x = x0; x < x1; ++x) {
          const Rgba& p = src[static_cast<size_t>(y) * c.size.width + static_cast<size_t>(x)];
          const float a = clampf(p[3], 0, 1);
          // The tone curve is applied to the straight colour, before weighting by alpha; the
          // weighting keeps transparent pixels from pulling the average.
          for (int k = 0; k < 3; ++k) sum[k] += (toned ? grid_tone_curve(p[static_cast<size_t>(k)], br, co, ga) : p[static_cast<size_t>(k)]) * a;
          asum += a;
          count += 1;
        }
      }
      Rgba& out = c.cells[static_cast<size_t>(cy) * c.cols + cx];
      // An empty or thinly covered block keeps the transparent black set by assign. In a block of
      // 25 pixels, 4 opaque ones average 0.16 and are dropped, while 5 average 0.2 and stay.
      if (count == 0 || asum / std::max(1.0f, count) <= f32(0.16)) continue;
      for (size_t k = 0; k < 3; ++k) out[k] = round_half(sum[k] / std::max(f32(0.001), asum));
      out[3] = round_half(asum / std::max(1.0f, count));
    }
  }
}

// The length of the luminance difference right minus left and down minus up. A neighbour without
// enough coverage counts as black, so the outline of a shape glows too. With 0.5 right, 0.2 left
// and equal values above and below, the edge is 1.6 * 0.3 = 0.48.
float edge_of(const Ctx& c, int x, int y) {
  const int dx[] = {1, -1, 0, 0}, dy[] = {0, 0, 1, -1};
  float l[4];
  for (int i = 0; i < 4; ++i) {
    const Rgba n = c.cell(x + dx[i], y + dy[i]);
    l[i] = n[3] <= f32(0.16) ? 0.0f : luma(n[0], n[1], n[2]);
  }
  return clampf(1.6f * len2(l[0] - l[1], l[2] - l[3]), 0, 1);
}

// Works in the order the value depends on: average, boil, field, then the threshold that decides
// whether the block is drawn at all, and last the shifts and colours. The noise and field
// positions come from the unshifted corner.
Cell prepare(Ctx& c, uint32_t cx, uint32_t cy) {
  Cell s;
  const auto& p = c.b.params;
  const bool see_through = f32(p.bg.w) <= f32(0.001);
  motion::model::Field field(c.b.field);
  motion::model::Moves moves(c.b.moves);
  const auto& d = c.b.displace;
  const float sx = f32(d.scatter.x), sy = f32(d.scatter.y), wa = f32(d.wind.x), wf = f32(d.wind.y);
  const float wob = f32(d.wobble.x);
  const bool displacing = sx > 0.001f || sy > 0.001f || wf > 0.001f || wob > 0.001f;
  const bool field_on = field.active() && (field.mode_on() || f32(c.b.field.f1.y) > 0.001f || field.pump_on() ||
                                           field.settle_on() || field.cascade_on() || field.palette_on());
  const bool drift = field.active() && field.scatter_on();

  float lx = 0, ly = 0;
  if (displacing) {
    // How many cells the clip extends to each side. A scatter of 20 px alone at 10 px blocks gives
    // 20 / 10 + 1 = 3. The limit of 30 bounds how far a block can show from home.
    lx = clampf(std::ceil((sx + std::fabs(std::cos(wa) * wf) + wob) / c.B + 1.0f), 1, 30);
    ly = clampf(std::ceil((sy + std::fabs(std::sin(wa) * wf) + wob) / c.B + 1.0f), 1, 30);
  }
  // A shift reaches up to 7 cells of at least 4 px further.
  if (moves.shift()) {
    // Blocks under 4 px are counted as 4 px: at 2 px the reach is 28 px, or 14 cells, while at 10
    // px it is 7 cells.
    const float grow = std::ceil(exact_div(std::max(c.B, 4.0f) * 7.0f, c.B));
    lx = clampf(lx + grow, 0, 30);
    ly = clampf(ly + grow, 0, 30);
  }
  // A scatter reaches up to 2 x 1.5 cells per unit further.
  if (drift) {
    const float scatter = f32(c.b.field.f2.y);
    lx = clampf(lx + std::ceil(2.0f * scatter) + 1.0f, 0, 30);
    ly = clampf(ly + std::ceil(f32(1.5) * scatter) + 1.0f, 0, 30);
  }
  const float fx = static_cast<float>(cx), fy = static_cast<float>(cy);
  float ox = std::fma(fx, c.B, 0.0f), oy = std::fma(fy, c.B, 0.0f);
  // Rounding up the grid can leave a block that starts outside the frame; it stays undrawn.
  if (ox >= c.W || oy >= c.H) return s;
  const Rgba avg = c.cell(static_cast<int>(cx), static_cast<int>(cy));
  if (avg[3] <= f32(0.001) || (see_through && avg[3] <= f32(0.16))) return s;
  if (near(avg[3], f32(0.16))) s.fragile = true;

  float v = luma(avg[0], avg[1], avg[2]);
  if (f32(p.look.z) > 0.5f) v = 1.0f - v;
  float dip = 1;
  const float amount = clampf(f32(p.boil.x), 0, 1);
  if (amount > 0.001f) {
    const float b = std::max(1.0f, f32(p.boil.y)), k = std::max(1.0f, f32(p.boil.z)), ph = f32(p.boil.w);
    const float h0 = hash(ox, oy, 91);
    const float f = fractf(h0 * f32(0.85) + (1.0f - v) * f32(0.6));
    const float tx = ph * b + f * 7.0f;
    if (near(fractf(tx), 0) || near(fractf(tx), 1)) s.fragile = true;
    // When ph runs from 0 to 1, tx grows by b, and with a whole b the remainder returns to the
    // same step, so the boil loops without a jump. For b = 4, a floor of 5 is step 1. The offset f
    // spreads the blocks over different moments.
    const float t = std::fmod(std::floor(tx), b);
    const float q = ph * k + f * 17.0f;
    if (near(fractf(q), 0) || near(fractf(q), 1)) s.fragile = true;
    const float h1 = hash(f * 191.0f, t, 7), h2 = hash(f * 53.0f, t, 13);
    const float h3 = hash(f * 29.0f, std::fmod(std::floor(q), k), 5);
    if (near(h1, f32(0.35) * amount) || near(h2, 0.5f) || near(h3, f32(0.2) * amount)) s.fragile = true;
    if (h1 < f32(0.35) * amount) {
      const int zone = c.zone(v, s.fragile);
      const int next = std::clamp(zone + (h2 > 0.5f ? 1 : -1), 0, 4);
      // The value jumps to the middle of the neighbouring zone, well away from its thresholds. At
      // either end the clamp can give the same zone again, and then the value is kept.
      if (next != zone) v = c.middle(next);
    }
    // Half a sine wave over the step: the opacity falls from 1 to 0.5 at the middle and returns to
    // 1.
    if (h3 < f32(0.2) * amount) dip = 1.0f - std::sin(fractf(q) * f32(3.1415926)) * 0.5f;
  }
  Flags flags;
  float fade = 1, shade = -1;
  const float nx = clampf(ox / std::max(1.0f, c.W - 1.0f), 0, 1), ny = clampf(oy / std::max(1.0f, c.H - 1.0f), 0, 1);
  if (field_on) {
    const float pumped = field.pump(v);
    const float fv = field.at(flags, nx, ny, field.phase(), pumped);
    v = field.blend_unit(pumped, fv);
    const auto gap = field.gap_factors(flags, fv);
    const auto reveal = field.reveal_factors(flags, nx, ny, pumped);
    fade = gap[0] * reveal[0];
    s.shrink = gap[1];
    // shade stays at -1 without a palette, and the sign is what later decides whether the palette
    // colour replaces the ink.
    if (field.palette_on()) shade = field.replace() ? fv : pumped;
  }
  if (near(v, c.t[3])) s.fragile = true;
  if (v < c.t[3]) {
    // The field may already have met something unsupported, so that is passed on before this early
    // return as well.
    if (!flags.supported) c.supported = false;
    return s;
  }
  float edge = 0;
  if (f32(p.look.w) > 0.001f) edge = edge_of(c, static_cast<int>(cx), static_cast<int>(cy));
  // The last block is cut at the frame: at a width of 100 and 30 px blocks, the one starting at 90
  // is 10 px wide.
  s.w = std::min(c.B, c.W - ox);
  s.h = std::min(c.B, c.H - oy);
  float zone = v;
  if (moves.active()) {
    float medge = edge;
    // The moves may need the edge while the glow is off. It is then worked out for them alone;
    // edge stays 0, so no glow appears.
    if (f32(p.hdr.y) > 0.5f && medge == 0) medge = edge_of(c, static_cast<int>(cx), static_cast<int>(cy));
    const auto features = motion::model::moves_features({avg[0], avg[1], avg[2]}, medge);
    const float ax = ox * (1.0f / std::max(c.W, 1.0f)), ay = oy * (1.0f / std::max(c.H, 1.0f));
    zone = moves.size_factor(flags, features, v, ax, ay);
    if (moves.shift()) {
      const auto m = moves.offset(flags, features, ax, ay, c.B, c.W, c.H);
      ox += m[0];
      oy += m[1];
      // The corner is now a sum of rounded terms, so hard edges close to a sample point are marked
      // fragile later.
      s.exact = false;
    }
  }
  if (displacing) {
    // Takes the corner already shifted by the moves, so the order of these two steps affects the
    // result. The field scatter below starts from nx and ny, which still describe the unshifted
    // corner.
    const auto m =
        motion::model::mark_displacement(flags, d, ox, oy, c.B, c.B, motion::model::MarkNoise::reproducible);
    ox += m[0];
    oy += m[1];
    s.exact = false;
  }
  if (drift) {
    const auto m = field.scatter_offset(flags, nx, ny, c.B, c.B);
    ox += m[0];
    oy += m[1];
    s.exact = false;
  }
  if (!flags.supported) c.supported = false;
  if (flags.fragile) s.fragile = true;
  if (ox + s.w <= 0 || oy + s.h <= 0 || ox >= c.W || oy >= c.H) return s;
  float ink[3] = {f32(p.fg.x), f32(p.fg.y), f32(p.fg.z)};
  if (f32(p.look.y) > 0.5f)
    for (size_t k = 0; k < 3; ++k) ink[k] = std::floor(avg[k] * 255.0f) / 255.0f;
  if (shade >= 0) {
    const auto pc = field.palette_color(shade);
    for (size_t k = 0; k < 3; ++k) ink[k] = pc[k];
  }
  const float gain = std::max(f32(p.hdr.x), 0.0f), glow = f32(p.look.w);
  const float fg[3] = {f32(p.fg.x), f32(p.fg.y), f32(p.fg.z)};
  // The glow adds the foreground colour, whatever the ink is, and is not multiplied by the gain.
  for (size_t k = 0; k < 3; ++k) s.ink[k] = ink[k] * gain + fg[k] * edge * glow;
  s.ox = ox;
  s.oy = oy;
  s.alpha = (see_through ? avg[3] : 1.0f) * fade * dip;
  s.zone = zone;
  s.edge = edge * glow * f32(0.6);
  // Built from the home cell, not from the shifted corner. Column 5 with a reach of 3 at 10 px
  // blocks may paint from x = 20 up to 90.
  s.clip[0] = (fx - lx) * c.B;
  s.clip[1] = (fy - ly) * c.B;
  s.clip[2] = (fx + lx + 1.0f) * c.B;
  s.clip[3] = (fy + ly + 1.0f) * c.B;
  s.drawn = true;
  return s;
}

// The pattern alpha at `local`, and whether a hard edge lies within a hair.
float pattern(const Ctx& c, float lx, float ly, float w, float h, float zone, float e, float coverage, bool exact,
              bool& fragile) {
  const float u = c.u, B = c.B;
  auto edge = [&](float a, float b) {
    if (!exact && std::fabs(a - b) < 1e-3f) fragile = true;
  };
  if (zone >= c.t[1]) {
    // The inset is half a pixel of the pattern on each side, closed at the left and top and open
    // at the right and bottom. A 10 px block at u = 1 has sample points 0.5 to 9.5; 0.5 is painted
    // and 9.5 is not, so 9 columns remain.
    edge(lx, u / 2), edge(ly, u / 2), edge(lx, w - u / 2), edge(ly, h - u / 2);
    const bool inside = lx >= u / 2 && ly >= u / 2 && lx < w - u / 2 && ly < h - u / 2;
    return inside ? std::min(1.0f, f32(0.58) + e) : 0.0f;
  }
  if (zone >= c.t[2]) {
    // The line width follows the block but does not fall under 0.6 of a pixel. At B = 20 and u = 1
    // it is 1.6, with lines around 5, 10 and 15 that take the sample points 0.5 to either side.
    const float lw = std::max(f32(0.6) * u, f32(0.08) * B);
    bool on = false;
    for (int i = 1; i <= 3; ++i) {
      const float at = B * static_cast<float>(i) / 4.0f;
      edge(std::fabs(ly - at), lw / 2), edge(std::fabs(lx - at), lw / 2);
      on = on || std::fabs(ly - at) <= lw / 2 || std::fabs(lx - at) <= lw / 2;
    }
    return on ? std::min(1.0f, f32(0.45) + e) : 0.0f;
  }
  if (zone >= c.t[3]) {
    const float z = std::min(1.0f, f32(0.38) + e);
    // At B = 20 and u = 1 the radius is 1.4, and the rim fades from 0.65 to 2.15 around centres at
    // 4.4 and 15.6. Dots and star are joined by the maximum, so an overlap does not get denser.
    const float r = std::max(u, f32(0.07) * B);
    const float cs[4][2] = {{0.22f, 0.22f}, {0.78f, 0.22f}, {0.22f, 0.78f}, {0.78f, 0.78f}};
    float a = 0;
    for (const auto& cc : cs) {
      const float d = len2(lx - f32(cc[0]) * B, ly - f32(cc[1]) * B);
      a = std::max(a, (1.0f - smoothstepf(r - f32(0.75) * u, r + f32(0.75) * u, d)) * z);
    }
    const float scale = f32(c.b.params.hdr.z);
    // The position in the glyph tile, scaled about its centre: at a scale of 2, 0.75 of the block
    // maps to 1, the tile's border, and beyond it there is no star. The star is modelled as one
    // coverage value over the whole tile.
    const float gx = 0.5f + (clampf(lx / B, 0, 1) - 0.5f) * scale, gy = 0.5f + (clampf(ly / B, 0, 1) - 0.5f) * scale;
    edge(gx, 0), edge(gx, 1), edge(gy, 0), edge(gy, 1);
    if (gx >= 0 && gx <= 1 && gy >= 0 && gy <= 1) a = std::max(a, coverage * z);
    return a;
  }
  return 0;
}

}  // namespace

// The source must hold size.width * size.height pixels, row by row, since reduce indexes it
// without a check. All blocks are prepared before any is painted, because support is known only
// after the last one.
std::optional<Result> draw(const std::vector<Rgba>& source, Size size, const Blocks& blocks, float atlas_coverage) {
  Ctx c(blocks, size);
  reduce(c, source);
  Result r;
  std::vector<Cell> cells;
  for (uint32_t y = 0; y < c.rows; ++y)
    for (uint32_t x = 0; x < c.cols; ++x) {
      cells.push_back(prepare(c, x, y));
      r.cells.push_back({cells.back().ox, cells.back().oy, cells.back().zone, cells.back().drawn});
    }
  if (!c.supported) return std::nullopt;

  const size_t count = static_cast<size_t>(size.width) * size.height;
  r.pixels.resize(count);
  const float ps = c.u;
  int n = 1;
  // The same count as samples_per_axis, worked out in binary32: at a pixel scale of 0.5 it is 2
  // per axis, so 4 sub-samples of weight 0.25.
  if (ps < 1) n = static_cast<int>(clampf(std::ceil(1.0f / ps), 1, 4));
  const float weight = 1.0f / static_cast<float>(n * n);
  const auto& paper = blocks.params.bg;
  const float pr = f32(paper.x), pg = f32(paper.y), pb = f32(paper.z), pa = f32(paper.w);
  std::vector<Rgba> acc(count, Rgba{0, 0, 0, 0});
  for (int k = 0; k < n * n; ++k) {
    const auto [ox, oy] = test::subsample_offset(k, n);
    std::vector<Rgba> ink(count, Rgba{0, 0, 0, 0});
    // Blocks are painted row by row, and a later one lies over an earlier one where shifts make
    // them overlap.
    for (const Cell& s : cells) {
      if (!s.drawn) continue;
      // The range is one pattern pixel wider on each side, because the sample point below is
      // snapped and can lie up to half a pattern pixel from the output pixel's own point. The
      // tests inside decide exactly.
      const int x0 = std::max(0, static_cast<int>(std::floor(s.ox - ox - c.u)));
      const int y0 = std::max(0, static_cast<int>(std::floor(s.oy - oy - c.u)));
      const int x1 = std::min(static_cast<int>(size.width), static_cast<int>(std::ceil(s.ox + s.w - ox + c.u)));
      const int y1 = std::min(static_cast<int>(size.height), static_cast<int>(std::ceil(s.oy + s.h - oy + c.u)));
      for (int y = y0; y < y1; ++y) {
        for (int x = x0; x < x1; ++x) {
          const size_t at = static_cast<size_t>(y) * size.width + static_cast<size_t>(x);
          // Moves the sample to the centre of its pattern pixel. At u = 4 and no offset, x = 5
          // gives floor(5.5 / 4) = 1 and so 1.5 * 4 = 6.
          const float px = (std::floor(exact_div(static_cast<float>(x) + 0.5f + ox, c.u)) + 0.5f) * c.u;
          const float py = (std::floor(exact_div(static_cast<float>(y) + 0.5f + oy, c.u)) + 0.5f) * c.u;
          if (px < s.clip[0] || py < s.clip[1] || px >= s.clip[2] || py >= s.clip[3]) continue;
          float lx = px - s.ox, ly = py - s.oy;
          // Marked before the miss test, since a pixel that just misses here may be hit on the
          // GPU.
          if (!s.exact && (std::fabs(lx) < 1e-3f || std::fabs(ly) < 1e-3f || std::fabs(lx - s.w) < 1e-3f ||
                           std::fabs(ly - s.h) < 1e-3f))
            r.pixels[at].fragile = true;
          if (lx < 0 || ly < 0 || lx >= s.w || ly >= s.h) continue;
          if (s.shrink < f32(0.999)) {
            // Shrinking the block means stretching the lookup: at shrink 0.5 and width 10, a local
            // x of 3 reads 1, while 2 reads -1 and falls outside. The floor of 0.05 keeps the
            // divisor away from zero.
            lx = (lx - s.w / 2.0f) / std::max(f32(0.05), s.shrink) + s.w / 2.0f;
            ly = (ly - s.h / 2.0f) / std::max(f32(0.05), s.shrink) + s.h / 2.0f;
            if (lx < 0 || ly < 0 || lx > s.w || ly > s.h) continue;
          }
          bool fragile = s.fragile;
          const float alpha =
              s.zone >= c.t[0] ? 1.0f : pattern(c, lx, ly, s.w, s.h, s.zone, s.edge, atlas_coverage, s.exact, fragile);
          if (near(s.zone, c.t[0]) || near(s.zone, c.t[1]) || near(s.zone, c.t[2]) || near(s.zone, c.t[3]))
            fragile = true;
          if (fragile) r.pixels[at].fragile = true;
          const float a = clampf(alpha, 0, 1) * s.alpha;
          if (a <= f32(0.001)) continue;
          Rgba& t = ink[at];
          // Source-over on premultiplied colour, rounded to binary16 after each block because the
          // ink target stores it that way between blends.
          for (size_t q = 0; q < 3; ++q) t[q] = round_half(s.ink[q] * a + t[q] * (1.0f - a));
          t[3] = round_half(a + t[3] * (1.0f - a));
        }
      }
    }
    for (uint32_t y = 0; y < size.height; ++y) {
      for (uint32_t x = 0; x < size.width; ++x) {
        const size_t at = static_cast<size_t>(y) * size.width + x;
        const float px = (std::floor(exact_div(static_cast<float>(x) + 0.5f + ox, ps)) + 0.5f) * ps;
        const float py = (std::floor(exact_div(static_cast<float>(y) + 0.5f + oy, ps)) + 0.5f) * ps;
        const int hx = std::clamp(static_cast<int>(std::floor(exact_div(px, c.B))), 0, static_cast<int>(c.cols) - 1);
        const int hy = std::clamp(static_cast<int>(std::floor(exact_div(py, c.B))), 0, static_cast<int>(c.rows) - 1);
        // The cell under the snapped sample decides whether there is a plate, so the plate ends on
        // block borders. With coverage_check off it fills the frame.
        const bool covered = !blocks.coverage_check || c.cell(hx, hy)[3] > f32(0.001);
        Rgba plate{0, 0, 0, 0};
        if (pa > f32(0.001) && covered) plate = {pr * pa, pg * pa, pb * pa, pa};
        const Rgba& i = ink[at];
        Rgba a4;
        for (size_t q = 0; q < 4; ++q) a4[q] = i[q] + plate[q] * (1.0f - i[3]);
        if (n >= 2) {
          // The weighted sample is rounded before it is added and the sum is rounded again, and
          // the sum stays premultiplied so that transparent samples do not tint the average.
          for (size_t q = 0; q < 4; ++q) acc[at][q] = round_half(acc[at][q] + round_half(a4[q] * weight));
        } else if (a4[3] <= f32(0.0001)) {
          acc[at] = {0, 0, 0, 0};
        } else {
          acc[at] = {round_half(a4[0] / a4[3]), round_half(a4[1] / a4[3]), round_half(a4[2] / a4[3]), round_half(a4[3])};
        }
      }
    }
  }
  for (size_t i = 0; i < count; ++i) {
    Rgba v = acc[i];
    if (n >= 2) {
      const float a = v[3];
      // Turns the accumulated premultiplied sum into straight colour. The small floor avoids
      // dividing by zero, and alpha is capped because rounded weights may add up to slightly more
      // than 1.
      v = {round_half(v[0] / std::max(a, f32(0.00001))), round_half(v[1] / std::max(a, f32(0.00001))),
           round_half(v[2] / std::max(a, f32(0.00001))), round_half(std::min(a, 1.0f))};
    }
    r.pixels[i].rgba = v;
  }
  return r;
}

}  // namespace qv::fx::pixel_dither::model
