/*
 * Recomputes on the CPU what the contour type's shaders draw. Gradients turns the cell grid into
 * edge strength and direction, marks picks a glyph and opacity per cell from that, and page
 * composes ink and paper for each output pixel. They run in that order and share one row-major
 * layout, so their inputs must come from the same grid. A fragile flag travels along with the
 * values, from gradient to mark to pixel.
 */
#include "render/fx/contour_type/contour_type_model.h"

#include <algorithm>
#include <cmath>

#include "render/graph/look/shader_math.h"
#include "render/node/twin_atlas.h"
#include "render/node/twin_math.h"
#include "render/shared/motion/motion_model.h"
#include "render/shared/motion/wgsl_twin.h"

namespace qv::fx::contour_type::model {

namespace {

using look::f32;
using F4 = std::array<float, 4>;
namespace mm = motion::model;

constexpr float pi = 3.14159265358979f;

using qv::test::twin::f4;
using qv::test::twin::clampf, qv::test::twin::fractf;
// Cell values agree with the GPU's to a few float steps (only atan2, sqrt
// and pow may differ in the last bits), so a mark decision is fragile only
// this close to its edge.
constexpr float cell_hair = 1e-4f;
bool near(float a, float b, float hair = cell_hair) { return std::fabs(a - b) < hair; }

// Rounds half to even, as WGSL round does.
float round_even(float v) { return std::nearbyint(v); }

// Two ways to treat the border: inside lets a caller stop or skip there, while cx and cy repeat
// the edge cell. Since at does no check, coordinates must pass through one of them first.
struct Grid {
  int cols, rows;
  size_t at(int x, int y) const { return static_cast<size_t>(y) * cols + x; }
  bool inside(int x, int y) const { return x >= 0 && y >= 0 && x < cols && y < rows; }
  int cx(int x) const { return std::clamp(x, 0, cols - 1); }
  int cy(int y) const { return std::clamp(y, 0, rows - 1); }
};

// Cuts toward zero to steps of 1/65536, so 0.00002 becomes 1/65536, about 0.0000153. From 128 up a
// float has no finer bits than that and passes unchanged.
float quantise(float v) { return std::trunc(v * 65536.0f) / 65536.0f; }

// The salt gives one cell several unrelated draws: marks uses 17 for the stipple, 31 for the
// midtone glyph, and 101 and 103 for the carving. Operation order matters, because the large final
// factor magnifies the smallest difference.
float hash_seed(float seed, float x, float y, float salt) {
  const float bx = quantise(seed * f32(19.19) + salt), by = quantise(salt * f32(7.31));
  const float px = quantise(x + bx), py = quantise(y + by);
  return fractf(motion::twin::reproducible_sin(px * f32(12.9898) + py * f32(78.233)) * f32(43758.5453));
}

float carve_influence(const F4& size, const F4& carve, float x, float y) {
  // The phase wraps in 0 to 1 and the band runs from -0.12 to 1.12. With a half width of 0.07 it
  // is off the page at both ends, so the jump back does not show. Phase 0.5 puts it at 0.5.
  const float band = f32(-0.12) + f32(1.24) * fractf(carve[0] * std::max(1.0f, carve[1]));
  const float cx = (x + 0.5f) * size[2], cy = (y + f32(0.55)) * size[3];
  const float u = (cx / std::max(1.0f, size[0]) + cy / std::max(1.0f, size[1])) / 2.0f;
  // Falls off smoothly to 0 at a distance of 0.07: at 0.035, s is 0.5 and the result is 0.25 * 2 =
  // 0.5.
  const float s = clampf(1.0f - std::fabs(u - band) / f32(0.07), 0, 1);
  return s * s * (3.0f - 2.0f * s);
}

// Edge directions repeat every half turn, so 0.1 and 3.1 are about 0.14 apart, not 3.0. Both
// angles must already lie in 0 to pi.
float angle_diff(float a, float b) {
  const float d = std::fabs(a - b);
  return std::min(d, pi - d);
}

}  // namespace

std::vector<Cell> gradients(const std::vector<Rgba>& cells, const blocks::GradientParams& block) {
  const F4 g = f4(block.grid);
  const Grid grid{static_cast<int>(g[0]), static_cast<int>(g[1])};
  // Border cells are repeated outward, so the frame of the picture makes no edge of its own.
  // Contrast turns about 0.5: a factor of 2 takes 0.7 to 0.9.
  auto lum = [&](int x, int y) {
    const float l = cells[grid.at(grid.cx(x), grid.cy(y))][0];
    return clampf((l - 0.5f) * g[2] + 0.5f, 0, 1);
  };
  std::vector<Cell> out(cells.size());
  for (int y = 0; y < grid.rows; ++y) {
    for (int x = 0; x < grid.cols; ++x) {
      const float tl = lum(x - 1, y - 1), t = lum(x, y - 1), tr = lum(x + 1, y - 1), l = lum(x - 1, y),
                  r = lum(x + 1, y), bl = lum(x - 1, y + 1), b = lum(x, y + 1), br = lum(x + 1, y + 1);
      const float gx = (tr + 2.0f * r + br) - (tl + 2.0f * l + bl);
      const float gy = (bl + 2.0f * b + br) - (tl + 2.0f * t + tr);
      // Adding a quarter turn changes the gradient's direction into that of the edge. The sum lies
      // between -pi/2 and 3pi/2, so one fold either way brings it into range. A flat cell gets
      // pi/2 without calling atan2.
      float angle = (gx == 0 && gy == 0 ? 0.0f : std::atan2(gy, gx)) + pi * 0.5f;
      if (angle >= pi) angle = angle - pi;
      if (angle < 0) angle = angle + pi;
      Cell& c = out[grid.at(x, y)];
      // Marks reads these by position: strength, edge angle, signed gy (positive when it is
      // brighter below) and the cell's alpha. A straight black to white step has strength 1; a
      // corner with sums of 3 and 3 reaches about 1.06.
      c.value = {std::sqrt(gx * gx + gy * gy) * 0.25f, angle, gy, cells[grid.at(x, y)][1]};
      // The GPU's atan2 differs in the last bits; an angle at the fold is fragile.
      c.fragile = near(angle, 0) || near(angle, pi);
    }
  }
  return out;
}

std::vector<Cell> marks(const std::vector<Rgba>& cells, const std::vector<Cell>& grads,
                        const blocks::MarkParamsMarks& block) {
  const F4 size = f4(block.size), g = f4(block.grid), style = f4(block.style), carve = f4(block.carve);
  const Grid grid{static_cast<int>(g[0]), static_cast<int>(g[1])};
  const float t = g[2];
  const float lines = style[0], texture = style[1], seed = style[2], drift = style[3];
  const float d = clampf(drift, 0, 1);
  std::vector<Cell> out(cells.size());
  for (int y = 0; y < grid.rows; ++y) {
    for (int x = 0; x < grid.cols; ++x) {
      Cell& o = out[grid.at(x, y)];
      const Cell& gc = grads[grid.at(x, y)];
      const float m = gc.value[0], a = gc.value[1], gy = gc.value[2], alpha = gc.value[3];
      bool fragile = gc.fragile || near(m, t) || near(alpha, f32(0.12));
      float glyph = -1, opacity = 0;
      const float fx = static_cast<float>(x), fy = static_cast<float>(y);
      const float random_a = hash_seed(seed, fx, fy, 17);
      // Both tests must hold, so a nearly uncovered cell with a strong edge still gets a mark.
      if (alpha < f32(0.12) && m <= t) {
        o.value = {-1, 0, 0, 0};
        o.fragile = fragile;
        continue;
      }
      if (m > t) {
        const float q = a / (pi / 4.0f);
        fragile |= near(q - std::floor(q), 0.5f, 1e-3f);
        // The angle falls into one of four directions, pi/4 apart. An angle of 3.0 gives 3.82,
        // rounds to 4 and wraps to 0, since directions near pi and near 0 are the same.
        const int bucket = static_cast<int>(round_even(q)) % 4;
        static constexpr int strides[4][2] = {{1, 0}, {1, -1}, {0, 1}, {1, 1}};
        int run = 1;
        for (int side = 0; side < 2; ++side) {
          const int dir = side == 0 ? 1 : -1;
          // The count starts at 1 for the cell itself and carries over from the first side to the
          // second, so 14 is the cap for both together.
          for (int k = 1; k <= 13; ++k) {
            if (run >= 14) break;
            const int px = x + strides[bucket][0] * dir * k, py = y + strides[bucket][1] * dir * k;
            if (!grid.inside(px, py)) break;
            const Cell& n = grads[grid.at(px, py)];
            // Compares with the starting cell, not the previous neighbour, so a slow bend ends the
            // run once it has turned by more than 0.42.
            const float diff = angle_diff(n.value[1], a);
            // Noted before the break, because the cell that ends a run decides its length as much
            // as those inside it.
            fragile |= n.fragile || near(n.value[0], t) || near(diff, f32(0.42));
            if (!(n.value[0] > t) || diff > f32(0.42)) break;
            run = run + 1;
          }
        }
        float min_run = std::max(2.0f, round_even(7.0f - lines * 5.0f));
        if (lines <= f32(0.01)) min_run = 999;
        if (static_cast<float>(run) >= min_run) {
          glyph = 6.0f + static_cast<float>(bucket);
          // Gives a level edge two glyphs: 6 when it is not brighter above, 10 when it is.
          if (bucket == 0 && gy < 0) glyph = 10;
          fragile |= bucket == 0 && near(gy, 0);
          // The bonus for length stops growing at 10 cells. Strength 0.1 with a run of 5 gives 0.7
          // + 0.12 + 0.1 = 0.92.
          opacity = std::min(1.0f, f32(0.7) + m * f32(1.2) + std::min(f32(0.2), static_cast<float>(run) * f32(0.02)));
          if (drift > 0) {
            const float cv = carve_influence(size, carve, fx, fy);
            const float h = hash_seed(seed, fx, fy, 101);
            fragile |= near(h, f32(0.25) + f32(0.65) * d) || near(cv, f32(0.72) - f32(0.32) * d);
            // Drift loosens both gates: at 0.5 a cell needs a hash below 0.575 and an influence of
            // at least 0.56.
            if (cv > 0 && h < f32(0.25) + f32(0.65) * d && cv >= f32(0.72) - f32(0.32) * d) {
              if (glyph == 6 || glyph == 10) glyph = 16;
              else if (glyph == 7 || glyph == 9) glyph = 13;
              else if (glyph == 8) glyph = 15;
            }
          }
        } else {
          fragile |= near(m, f32(1.6) * t) || near(random_a, 0.5f) || near(gy, 0);
          // The brighter side picks the set, 0 to 2 or 3 to 5. Strong cells take a fixed glyph and
          // weaker ones let the hash choose: with t at 0.1, strength 0.2 is over 0.16 and gives 1
          // or 4.
          if (gy > 0) glyph = m > f32(1.6) * t ? 1 : (random_a >= 0.5f ? 2 : 0);
          else glyph = m > f32(1.6) * t ? 4 : (random_a >= 0.5f ? 5 : 3);
          opacity = std::min(1.0f, f32(0.55) + m * f32(1.4));
        }
      } else if (texture > 0) {
        const float l = cells[grid.at(x, y)][0];
        const float type_lum = clampf((l - 0.5f) * g[3] + 0.5f, 0, 1);
        // Peaks at a luminance of 0.55 and reaches 0 about 0.42 to either side. At the peak with
        // texture 0.5, the limit below is 0.07, so about 7 cells in 100 are marked.
        const float mid = 1.0f - std::fabs(type_lum - f32(0.55)) * f32(2.4);
        fragile |= near(random_a, mid * texture * f32(0.14));
        if (mid > 0 && random_a < mid * texture * f32(0.14)) {
          const float b = hash_seed(seed, fx, fy, 31);
          fragile |= near(b, 0.5f);
          glyph = b >= 0.5f ? 3 : 4;
          opacity = f32(0.4);
          if (drift > 0) {
            const float cv = carve_influence(size, carve, fx, fy);
            if (cv > 0 && hash_seed(seed, fx, fy, 103) < f32(0.3) * d) opacity = opacity * (1.0f - f32(0.85) * cv);
          }
        }
      }
      // Glyph 0 is a real glyph, so page tests the third value to learn whether there is a mark.
      o.value = {glyph, opacity, glyph >= 0 ? 1.0f : 0.0f, 0};
      o.fragile = fragile;
    }
  }
  return out;
}

std::optional<std::vector<Pixel>> page(const std::vector<Rgba>& cells, const std::vector<Cell>& grads,
                                       const std::vector<Cell>& marks, Size size, const Atlas& atlas,
                                       const FrameBlocks& b) {
  const F4 sz = f4(b.blocks.type.size), g = f4(b.blocks.type.grid), fg = f4(b.blocks.type.fg),
           bg = f4(b.blocks.type.bg), ink_row = f4(b.blocks.type.ink);
  const Grid grid{static_cast<int>(g[0]), static_cast<int>(g[1])};
  const mm::Field field(b.field);
  const mm::Moves moves(b.moves);
  if (moves.shift()) return std::nullopt;
  const float out_w = sz[0], out_h = sz[1], cw = sz[2], ch = sz[3];
  const float acols = std::max(g[2], 1.0f), arows = std::max(g[3], 1.0f);
  // Rounds to 64 levels, 0 to 63: 0.5 gives 31.5, then the even 32, and so about 0.508.
  auto sixty_fourths = [](float v) { return round_even(clampf(v, 0, 1) * 63.0f) / 63.0f; };
  auto features = [&](int x, int y) {
    const size_t i = grid.at(grid.cx(x), grid.cy(y));
    mm::Features f;
    f.lum = sixty_fourths(cells[i][0]);
    f.saturation = sixty_fourths(cells[i][2]);
    f.warmth = sixty_fourths(cells[i][3]);
    f.edge = sixty_fourths(clampf(grads[i].value[0] * f32(1.6), 0, 1));
    return f;
  };
  // The tile spans twice the glyph size and is centred on the mark: with size 12, an offset of 6
  // lands at u 0.75, and beyond 12 there is no ink.
  auto glyph_alpha = [&](float lx, float ly, float glyph, float gsize) {
    const float span = std::max(1.0f, 2.0f * gsize);
    const float u = lx / span + 0.5f, v = ly / span + 0.5f;
    if (u < 0 || v < 0 || u > 1 || v > 1) return 0.0f;
    const auto uv = qv::test::twin::atlas_tile_uv(acols, arows, static_cast<uint32_t>(std::max(glyph, 0.0f)), u, v);
    return qv::test::twin::atlas_alpha_bilinear(atlas, uv[0], uv[1]);
  };

  const bool live = moves.active();
  const bool field_on = field.active();
  const int reach_x = static_cast<int>(ink_row[2]), reach_y = static_cast<int>(ink_row[3]);
  std::vector<Pixel> out;
  out.reserve(static_cast<size_t>(size.width) * size.height);
  for (uint32_t py = 0; py < size.height; ++py) {
    for (uint32_t px = 0; px < size.width; ++px) {
      mm::Flags flags;
      const float lx = static_cast<float>(px) + 0.5f, ly = static_cast<float>(py) + 0.5f;
      const int bx = static_cast<int>(std::floor(lx / cw)), by = static_cast<int>(std::floor(ly / ch));
      float coverage = 0, shade = 0, best = -1;
      bool fragile = false;
      // Glyphs overhang their cells, so a pixel looks at its neighbours too. The reach comes from
      // the block and must cover the largest overhang, or ink would be cut off.
      for (int dy = -reach_y; dy <= reach_y; ++dy) {
        for (int dx = -reach_x; dx <= reach_x; ++dx) {
          const int cx = bx + dx, cy = by + dy;
          if (!grid.inside(cx, cy)) continue;
          const Cell& mark = marks[grid.at(cx, cy)];
          // An empty cell that is fragile might hold a glyph on the GPU, so it taints the pixels
          // that look at it; a drawn one does so only where its ink lands.
          if (mark.value[2] < 0.5f) {
            fragile |= mark.fragile;
            continue;
          }
          const float centre_x = (static_cast<float>(cx) + 0.5f) * cw, centre_y = (static_cast<float>(cy) + f32(0.55)) * ch;
          float opacity = mark.value[1], scale = 1, cell_shade = opacity;
          const mm::Features f = features(cx, cy);
          if (field_on) {
            const float nx = centre_x / out_w, ny = centre_y / out_h;
            const float pumped = field.pump(clampf(opacity, 0, 1));
            const float value = field.at(flags, nx, ny, f32(b.field.f1.x), pumped);
            const float blended = field.mode_on() ? field.blend_unit(pumped, value) : pumped;
            cell_shade = field.replace() ? value : field.pump(f.lum);
            const auto gap = field.gap_factors(flags, value);
            const float keep = gap[0] * field.reveal_factors(flags, nx, ny, blended)[0];
            // The field's change becomes a size ratio: 0.5 blended to 0.75 gives 1.5. The floor of
            // 0.05 keeps a faint mark from dividing by zero.
            const float factor = clampf(blended / std::max(f32(0.05), pumped), f32(0.55), f32(1.7));
            scale = clampf(gap[1] * factor, f32(0.6), f32(1.7));
            opacity = clampf(opacity * keep, 0, 1);
            if (opacity <= f32(0.004)) continue;
          }
          float hit = 0;
          if (live) {
            // 0.625 and 1.6 cancel, so a factor that comes back as 0.625 keeps the glyph's size.
            // Below, size is held to 0.55 at least while opacity follows s on down.
            const float s = moves.size_factor(flags, f, f32(0.625), centre_x / out_w, centre_y / out_h) * f32(1.6);
            if (s > f32(0.004))
              hit = glyph_alpha(lx - centre_x, ly - centre_y, mark.value[0], ch * clampf(s, f32(0.55), f32(1.7)) * scale) *
                    clampf(opacity * s, 0, 1);
          } else {
            hit = glyph_alpha(lx - centre_x, ly - centre_y, mark.value[0], ch * scale) * opacity;
          }
          fragile |= mark.fragile && hit > 0;
          // Takes the strongest ink, not the sum, so overlapping glyphs do not build up.
          coverage = std::max(coverage, hit);
          if (hit > 0) {
            const float rank = round_even(hit * 4096.0f);
            // The shade comes from the strongest glyph, compared in steps of 1/4096. Ties keep the
            // first one scanned, from the top left.
            if (rank > best) {
              best = rank;
              shade = cell_shade;
            }
          }
        }
      }
      if (!flags.supported) return std::nullopt;
      fragile |= flags.fragile;
      const float ink_alpha = clampf(coverage, 0, 1);
      const float base_alpha = cells[grid.at(grid.cx(bx), grid.cy(by))][1];
      const float paper_alpha = clampf(bg[3], 0, 1) * clampf(base_alpha, 0, 1);
      std::array<float, 3> ink{fg[0], fg[1], fg[2]};
      if (field.palette_on()) ink = field.palette_color(shade);
      for (float& c : ink) c = c * std::max(ink_row[0], 0.0f);
      // Paper shows only through what the ink leaves. Ink 0.5 over paper 0.5 gives 0.25 behind and
      // 0.75 in total; dividing by that total makes the colour straight again, two thirds of it
      // ink.
      const float behind = paper_alpha * (1.0f - ink_alpha);
      const float out_alpha = ink_alpha + behind;
      Pixel p;
      // A faint edge's colour hangs on the threshold of the divide.
      p.fragile = fragile || (ink_alpha > 0 && out_alpha < f32(0.006));
      if (out_alpha <= f32(0.0001)) {
        p.rgba = {bg[0], bg[1], bg[2], out_alpha};
      } else {
        for (int c = 0; c < 3; ++c)
          p.rgba[c] = (ink[c] * ink_alpha + bg[c] * behind) / std::max(out_alpha, f32(0.0001));
        p.rgba[3] = out_alpha;
      }
      out.push_back(p);
    }
  }
  return out;
}

}  // namespace qv::fx::contour_type::model
