/*
 * Computes in plain C++ the pixels that the pattern programs are compared with, one lattice cell
 * at a time. shade_cell does the shared work: it samples the cell's centre, applies tone, field
 * and moves, places the cell and has tile_id pick a tile. At rest draw_rest asks, per sample, for
 * the one cell the sample falls in; draw_forward shades the whole lattice first and then paints
 * the cells over one another in order. Doubts travel with the result: near-threshold choices set a
 * fragile flag that ends on the pixel, and cases the motion models lack clear Ctx::supported,
 * which draw reads last.
 */
#include "render/fx/pattern/pattern_model.h"

#include <algorithm>
#include <cmath>

#include "render/graph/look/shader_math.h"
#include "render/node/twin_math.h"
#include "render/shared/motion/motion_model.h"
#include "render/shared/motion/wgsl_twin.h"
#include "render/node/twin_samples.h"

namespace qv::fx::pattern::model {

namespace {

using look::exact_div;
using look::f32;
using motion::model::Flags;

using qv::test::twin::clampf, qv::test::twin::fractf, qv::test::twin::mixf;
float len2(float x, float y) { return std::sqrt(x * x + y * y); }

// Wider than last-bit differences between CPU and GPU, so a comparison that could fall either way
// counts as undecided: a tone of 0.919 is near the 0.92 band, 0.917 is not.
constexpr float hair = 2e-3f;
bool near(float a, float b) { return std::fabs(a - b) < hair; }

// ---- tiles --------------------------------------------------------------------

float segment(float px, float py, float ax, float ay, float bx, float by) {
  const float abx = bx - ax, aby = by - ay;
  const float h = clampf(((px - ax) * abx + (py - ay) * aby) / (abx * abx + aby * aby), 0, 1);
  return len2(px - ax - abx * h, py - ay - aby * h);
}

bool dots(float u, float v, float n, float r) { return len2(fractf(u * n) - 0.5f, fractf(v * n) - 0.5f) <= r; }
// Stripes sit at the middle of n equal periods and ink 1/k of each: n = 4 and k = 2.2 give a
// half-width of 0.227 of a period, so about 45 percent ink.
bool stripes(float x, float n, float k) { return std::fabs(fractf(n * x) - 0.5f) <= 0.5f / k; }
bool diagonal(float x) {
  // Leads to the distance from x to the nearest multiple of 0.32: x = 0.37 lies 0.05 past one and
  // inks, x = 0.16 lies half-way between two and stays blank.
  const float q = exact_div(x, f32(0.32));
  return std::fabs(0.5f - fractf(q + 0.5f)) * f32(0.32) <= f32(0.06);
}
bool checker(float u, float v, float n) {
  const int c = static_cast<int>(std::floor(u * n)) + static_cast<int>(std::floor(v * n));
  // A negative odd sum gives -1, which is not 0 either, so the parity holds for probes just
  // outside the tile.
  return c % 2 == 0;
}
bool plus(float u, float v) {
  const float dx = std::fabs(fractf(u * 3.0f) - 0.5f), dy = std::fabs(fractf(v * 3.0f) - 0.5f);
  return (dx <= f32(0.32) && dy <= f32(0.125)) || (dx <= f32(0.125) && dy <= f32(0.32));
}
bool chevrons(float u, float v) {
  const float row = std::floor(v * 4.0f);
  const float y = v * 4.0f - row - 0.5f;
  const float d = std::min(segment(u, y, 0, f32(0.06), 0.5f, f32(-0.10)), segment(u, y, 0.5f, f32(-0.10), 1, f32(0.06)));
  return d <= f32(0.04);
}
bool zigzag(float u, float v) {
  const float row = std::floor(v * 3.0f);
  const float y = v * 3.0f - row - 0.5f;
  const float d = std::min(std::min(segment(u, y, 0, 0, f32(0.33), f32(-0.1)),
                                    segment(u, y, f32(0.33), f32(-0.1), f32(0.67), f32(0.1))),
                           segment(u, y, f32(0.67), f32(0.1), 1, 0));
  return d <= f32(0.04);
}
bool star(float u, float v) {
  const float dx = u - 0.5f, dy = v - 0.5f;
  const float r = len2(dx, dy);
  if (r == 0) return true;
  const float a = std::atan2(dy, dx) + f32(1.5707963267948966);
  // Ten points to a turn. Towards v = 0 the angle a is 0 and s is 0, a notch of radius 0.18; 18
  // degrees further s is 0.5 and the radius reaches its tip at 0.40.
  const float s = fractf(10.0f * a / f32(6.283185307179586));
  return r <= mixf(f32(0.18), f32(0.40), 2.0f * std::min(s, 1.0f - s));
}

}  // namespace

// Ids are positions in the bands of tile_id, so a tile cannot be renumbered without changing that
// table. The half-tile pairs 18 with 21 and 19 with 20 both ink their shared diagonal.
bool tile_inks(uint32_t id, float u, float v) {
  const float c = len2(u - 0.5f, v - 0.5f);
  switch (id) {
    case 0: return false;
    case 1: return true;
    case 2: return len2(std::fabs(u - 0.5f) - 0.25f, std::fabs(v - 0.5f) - 0.25f) <= f32(0.07);
    case 3: return plus(u, v);
    case 4: return dots(u, v, 3, f32(0.21));
    case 5: return std::fabs(std::fabs(u - 0.5f) + std::fabs(v - 0.5f) - f32(0.38)) <= f32(0.035);
    case 6: return std::fabs(c - f32(0.36)) <= f32(0.04);
    case 7: return std::fabs(c - f32(0.40)) <= f32(0.03) || std::fabs(c - f32(0.20)) <= f32(0.03);
    case 8: return stripes(v, 6, f32(2.6));
    case 9: return stripes(u, 6, f32(2.6));
    case 10: return chevrons(u, v);
    case 11: return zigzag(u, v);
    case 12: return star(u, v);
    case 13: return stripes(v, 4, f32(2.2));
    case 14: return stripes(u, 4, f32(2.2));
    case 15: return diagonal(v - u);
    case 16: return diagonal(u + v);
    case 17: return dots(u, v, 5, f32(0.275));
    case 18: return u + v <= 1.0f;
    case 19: return v <= u;
    case 20: return v >= u;
    case 21: return u + v >= 1.0f;
    case 22: return std::fabs(u - 0.5f) + std::fabs(v - 0.5f) <= f32(0.42);
    case 23: return checker(u, v, 4);
    case 24: return v < 0.5f;
    case 25: return v >= 0.5f;
    case 26: return u < 0.5f;
    case 27: return u >= 0.5f;
    case 28: return checker(u, v, 2);
    case 29: return stripes(v, 3, f32(1.8));
    case 30: return c <= f32(0.42);
    default: return false;
  }
}

namespace {

// The tile test, and whether it changes within `e` of (u, v). Tile
// coordinates of a cell at its home, or displaced with the GPU's sine and
// cosine handed, are computed bit for bit alike; the star (atan2) and other
// moved cells are not.
bool tile_test(uint32_t id, float u, float v, bool exact, bool& fragile) {
  const bool inked = tile_inks(id, u, v);
  const float e = id == 12 ? 2e-4f : exact ? 0.0f : 2e-5f;
  if (e == 0) return inked;
  const float du[] = {e, -e, 0, 0, e, -e}, dv[] = {0, 0, e, -e, e, -e};
  // Probes along both axes and one diagonal. The flag is raised but not cleared here, so callers
  // start it at false, while the answer stays that of the unshifted point.
  for (size_t k = 0; k < 6; ++k)
    if (tile_inks(id, u + du[k], v + dv[k]) != inked) fragile = true;
  return inked;
}

// A cell after shading. px and py are the corner it would have at full size, since scale shrinks
// or grows it about its centre; with drawn false the ink and tile are unset defaults.
struct Shade {
  bool drawn = false;
  float px = 0, py = 0, scale = 1;
  float ink[3] = {0, 0, 0};
  float alpha = 0;
  uint32_t tile = 0;
  bool fragile = false;
  bool exact = true;  // placed at its corner, in bit-exact steps
};

// Holds references to the source and to parts of the blocks, so both must outlive it. The uniform
// values are narrowed to f32 once here, as the later arithmetic has to run in the shaders'
// precision.
struct Ctx {
  const std::vector<Rgba>& src;
  Size size;
  const blocks::PatternParams& p;
  motion::model::Field field;
  motion::model::Moves moves;
  const blocks::DisplaceParams& displace;
  float W, H, cs, ox, oy, bg[4], fg[3];
  bool supported = true;

  Ctx(const std::vector<Rgba>& s, Size z, const Blocks& b)
      : src(s), size(z), p(b.params), field(b.field), moves(b.moves), displace(b.displace) {
    W = f32(p.resolution.x);
    H = f32(p.resolution.y);
    cs = f32(p.cellSize);
    ox = f32(p.offset.x);
    oy = f32(p.offset.y);
    bg[0] = f32(p.bg.x), bg[1] = f32(p.bg.y), bg[2] = f32(p.bg.z), bg[3] = f32(p.bg.w);
    fg[0] = f32(p.fg.x), fg[1] = f32(p.fg.y), fg[2] = f32(p.fg.z);
  }

  Rgba texel(int x, int y) const { return qv::test::twin::texel_at(src, size, x, y); }
  // The source has the output's size: the canvas scale is 1.
  std::array<int, 2> index(float x, float y, bool canvas) const {
    if (canvas) {
      // Snapping to 1/1024 first can move a point on to a tie: 3.4999 becomes 3.5 and rounds to
      // the even 4, where the raster rule gives 3.
      x = std::nearbyint(std::nearbyint(x * 1024.0f) / 1024.0f);
      y = std::nearbyint(std::nearbyint(y * 1024.0f) / 1024.0f);
    } else {
      x = std::nearbyint(x);
      y = std::nearbyint(y);
    }
    return {static_cast<int>(x), static_cast<int>(y)};
  }
  Rgba texel_at(float x, float y, bool canvas) const {
    const auto i = index(x, y, canvas);
    return texel(i[0], i[1]);
  }
  float matte(float x, float y, bool canvas) const {
    if (canvas) {
      // Texel centres lie at half coordinates. x = 2.5 reads texel 2 alone; x = 2.75 takes three
      // quarters of texel 2 and a quarter of texel 3.
      const float qx = x - 0.5f, qy = y - 0.5f;
      const int ax = static_cast<int>(std::floor(qx)), ay = static_cast<int>(std::floor(qy));
      const float fx = qx - std::floor(qx), fy = qy - std::floor(qy);
      const float t00 = texel(ax, ay)[3], t10 = texel(ax + 1, ay)[3];
      const float t01 = texel(ax, ay + 1)[3], t11 = texel(ax + 1, ay + 1)[3];
      return mixf(mixf(t00, t10, fx), mixf(t01, t11, fx), fy);
    }
    return texel(static_cast<int>(std::floor(x)), static_cast<int>(std::floor(y)))[3];
  }

  float tone(const Rgba& c) const {
    const float l = clampf(c[0] * f32(0.2126) + c[1] * f32(0.7152) + c[2] * f32(0.0722), 0, 1);
    float t = look::repro_pow(l, exact_div(1.0f, std::max(f32(p.gamma), f32(0.0001))));
    // Contrast turns about 0.5 and brightness shifts afterwards: t = 0.8 with contrast 24 and
    // brightness -8 gives 0.3 * 1.24 + 0.5 - 0.08 = 0.792.
    t = (t - 0.5f) * (1.0f + exact_div(f32(p.contrast), 100.0f)) + 0.5f + exact_div(f32(p.brightness), 100.0f);
    return clampf(t, 0, 1);
  }
};

float noise(float x, float y, float s) { return motion::twin::mark_noise_reproducible(x, y, s); }

uint32_t tile_id(const Ctx& c, float lum, float col, float row, bool& fragile) {
  struct Band {
    float at;
    uint32_t base, count;
  };
  // Thresholds must fall from row to row, as the first one met wins: 0.5 passes over the rows down
  // to 0.56 and stops at 0.44, tiles 13 to 17. Below 0.08 the solid tile 1 is left.
  static constexpr Band bands[] = {{0.92f, 0, 1},  {0.80f, 2, 2},  {0.68f, 4, 4},  {0.56f, 8, 5},
                                   {0.44f, 13, 5}, {0.32f, 18, 6}, {0.20f, 24, 5}, {0.08f, 29, 2}};
  uint32_t base = 1, count = 1;
  for (const Band& b : bands) {
    if (near(lum, f32(b.at))) fragile = true;
    if (lum >= f32(b.at)) {
      base = b.base;
      count = b.count;
      break;
    }
  }
  uint32_t index = 0;
  if (count > 1) {
    const float seed = f32(c.p.seed), variety = f32(c.p.variety);
    // One hash decides whether the cell leaves the band's first tile and a second which sibling it
    // takes, so the variety setting does not steer the choice.
    const float pick = noise(col, row, 99.0f + seed);
    if (near(pick, variety)) fragile = true;
    if (pick < variety) {
      const float roll = noise(col, row, seed);
      if (count == 2) {
        if (near(roll, 0.5f)) fragile = true;
        index = roll >= 0.5f ? 1 : 0;
      } else {
        const float k = roll * static_cast<float>(count);
        if (near(k, std::nearbyint(k))) fragile = true;
        // A roll of 0.7 among 5 tiles gives 3.5 and so index 3; a roll that reached 1 would run
        // past the band and falls back to 0.
        index = static_cast<uint32_t>(std::floor(k));
        if (index >= count) index = 0;
      }
    }
    const float amount = f32(c.p.boilAmount);
    if (amount > 0.001f) {
      const float phase = fractf(noise(col, row, 131.0f) * f32(0.85) + (1.0f - lum) * f32(0.6));
      const float ticks = f32(c.p.boilTicks);
      const float x = f32(c.p.time) * ticks + 7.0f * phase;
      if (near(fractf(x), 0) || near(fractf(x), 1)) fragile = true;
      // The remainder closes the loop for whole tick counts: with 8 ticks and phase 0.3, time 0
      // gives x = 2.1 and time 1 gives 10.1, both tick 2.
      const float tick = std::fmod(std::floor(x), ticks);
      const float q = static_cast<float>(static_cast<uint32_t>(std::floor(phase * 65536.0f)));
      auto hash = [&](double seed, double step) {
        // Fused steps round once per addition; separate products would change the last bits, which
        // the large factor after the sine magnifies.
        const float v = std::fma(q, f32(step), std::fma(tick, f32(78.233), std::fma(f32(seed), f32(37.719), 0.0f)));
        return fractf(motion::twin::reproducible_sin(v) * f32(43758.5453));
      };
      const float h0 = hash(7, 191 * 12.9898 / 65536), h1 = hash(13, 53 * 12.9898 / 65536);
      if (near(h0, 0.4f * amount)) fragile = true;
      if (h0 < 0.4f * amount) {
        const float k = h1 * static_cast<float>(count - 1);
        if (near(k, std::nearbyint(k))) fragile = true;
        // The step is at least 1 and less than count, so the tile really changes: index 3 of 5
        // with h1 = 0.6 steps by 1 + 2 to 6, which wraps to 1.
        index = (index + 1 + static_cast<uint32_t>(std::floor(k))) % count;
      }
    }
  }
  return base + index;
}

Shade shade_cell(Ctx& c, float col, float row, bool canvas) {
  Shade s;
  const float cs = c.cs;
  const float cx = col * cs + c.ox, cy = row * cs + c.oy;
  if (cx < -cs || cy < -cs || cx >= c.W || cy >= c.H) return s;
  const float px = clampf(cx + cs / 2.0f, 0, std::max(c.W - 1.0f, 0.0f));
  const float py = clampf(cy + cs / 2.0f, 0, std::max(c.H - 1.0f, 0.0f));
  const Rgba color = c.texel_at(px, py, canvas);
  const bool forward = f32(c.p.forward) > 0.5f;
  // On transparent paper the forward path leaves out cells whose sample has an alpha of 0.16 or
  // less; over visible paper they are kept.
  if (forward && color[3] <= f32(0.16) && c.bg[3] <= f32(0.001)) return s;

  const float t = c.tone(color);
  float lum = f32(c.p.invert) > 0.5f ? 1.0f - t : t;
  float edge = 0;
  if (f32(c.p.edgeGlow) > 0.001f || f32(c.p.needsEdge) > 0.5f) {
    // Taps one cell away, weighted by their alpha, so the edge is measured between the cells on
    // either side: a tone step of 0.5 along one axis gives 0.8.
    const float dx[] = {cs, -cs, 0, 0}, dy[] = {0, 0, cs, -cs};
    float v[4];
    for (int k = 0; k < 4; ++k) {
      const Rgba tap = c.texel_at(px + dx[k], py + dy[k], canvas);
      v[k] = c.tone(tap) * tap[3];
    }
    edge = clampf(1.6f * len2(v[0] - v[1], v[2] - v[3]), 0, 1);
  }

  Flags flags;
  float cell_alpha = 1, move_x = 0, move_y = 0, shade = -1;
  if (c.field.active()) {
    const float nx = clampf(px / std::max(1.0f, c.W - 1.0f), 0, 1);
    const float ny = clampf(py / std::max(1.0f, c.H - 1.0f), 0, 1);
    // The field works on darkness, 1 - lum, and the result is turned back. The colour sampled
    // above is untouched, but tile_id later sees the new tone.
    const float fv = c.field.pump(1.0f - lum);
    const float f = c.field.at(flags, nx, ny, c.field.phase(), fv);
    lum = 1.0f - c.field.blend_unit(fv, f);
    const auto gap = c.field.gap_factors(flags, f);
    const auto reveal = c.field.reveal_factors(flags, nx, ny, fv);
    cell_alpha = gap[0] * reveal[0];
    s.scale = gap[1];
    const auto drift = c.field.scatter_offset(flags, nx, ny, cs, cs);
    move_x += drift[0];
    move_y += drift[1] + reveal[1] * cs;
    shade = c.field.replace() ? f : fv;
  }
  // Only the displacement follows the GPU to the bit, with its sine and
  // cosine handed.
  bool placed_exactly = move_x == 0 && move_y == 0;
  if (forward) {
    // Without the GPU's own sine and cosine the displaced corner may differ in its last bits, so
    // the cell loses its exact status.
    placed_exactly &= motion::model::platform_values() != nullptr;
    motion::model::Flags moved;
    const auto d = motion::model::mark_displacement(moved, c.displace, cx, cy, cs, cs,
                                                    motion::model::MarkNoise::reproducible);
    move_x += d[0];
    move_y += d[1];
  }
  if (c.moves.active()) {
    auto at = c.index(cx, cy, canvas);
    // The edge taps step from the texel read, clamped into the picture.
    at = {std::clamp(at[0], 0, static_cast<int>(c.size.width) - 1),
          std::clamp(at[1], 0, static_cast<int>(c.size.height) - 1)};
    const Rgba m = c.texel(at[0], at[1]);
    float moves_edge = 0;
    if (f32(c.p.needsEdge) > 0.5f) {
      auto luma = [&](int x, int y) {
        const Rgba t = c.texel(x, y);
        return motion::model::moves_luma({t[0], t[1], t[2]});
      };
      const float gx = luma(at[0] - 1, at[1]) - luma(at[0] + 1, at[1]);
      const float gy = luma(at[0], at[1] - 1) - luma(at[0], at[1] + 1);
      moves_edge = clampf(2.6f * len2(gx, gy), 0, 1);
    }
    const auto features = motion::model::moves_features({m[0], m[1], m[2]}, moves_edge);
    const float nx = cx / std::max(c.W, 1.0f), ny = cy / std::max(c.H, 1.0f);
    if (c.moves.shift()) {
      const auto o = c.moves.offset(flags, features, nx, ny, cs, c.W, c.H);
      move_x += o[0];
      move_y += o[1];
    }
    // 1.6 undoes the 0.625 handed in: a factor that comes back as 0.625 leaves the scale
    // unchanged.
    s.scale = s.scale * c.moves.size_factor(flags, features, f32(0.625), nx, ny) * f32(1.6);
  }
  if (!flags.supported) c.supported = false;
  s.fragile = flags.fragile;
  // Flagged before the return, so that a cell that only just vanishes still marks its pixels at
  // rest.
  if (near(s.scale, f32(0.03))) s.fragile = true;
  if (s.scale <= f32(0.03)) return s;

  float ink[3] = {c.fg[0], c.fg[1], c.fg[2]};
  const float mode = f32(c.p.colorMode);
  for (int k = 0; k < 3; ++k) {
    if (mode > 1.5f)
      ink[k] = mixf(color[static_cast<size_t>(k)], c.fg[k], f32(0.45));
    else if (mode > 0.5f)
      ink[k] = color[static_cast<size_t>(k)];
  }
  if (c.field.active() && c.field.palette_on()) {
    const auto pc = c.field.palette_color(shade);
    for (int k = 0; k < 3; ++k) ink[k] = pc[static_cast<size_t>(k)];
  }
  // Applies to palette inks as well and may push them past 1: gain 3, edge 0.5 and glow 0.8 give 3
  // * 1.4 = 4.2.
  const float gain = std::max(f32(c.p.emissiveGain), 0.0f) * (1.0f + edge * f32(c.p.edgeGlow));
  for (int k = 0; k < 3; ++k) s.ink[k] = ink[k] * gain;
  s.drawn = true;
  s.px = cx + move_x;
  s.py = cy + move_y;
  s.exact = (placed_exactly || (move_x == 0 && move_y == 0)) && s.scale == 1.0f;
  s.alpha = color[3] * cell_alpha;
  s.tile = tile_id(c, lum, col, row, s.fragile);
  return s;
}

// Tile coordinates of point (x, y) in a placed cell.
std::array<float, 2> tile_uv(const Ctx& c, float x, float y, const Shade& s) {
  const float u = exact_div(x - s.px, c.cs), v = exact_div(y - s.py, c.cs);
  // Scales about the middle of the cell: at scale 0.5, u = 0.25 maps to 0, the tile's edge.
  // shade_cell drops scales up to 0.03, which keeps the divisor from being zero.
  return {exact_div(u - 0.5f, s.scale) + 0.5f, exact_div(v - 0.5f, s.scale) + 0.5f};
}

bool inside(const std::array<float, 2>& uv) { return uv[0] >= 0 && uv[1] >= 0 && uv[0] <= 1 && uv[1] <= 1; }

bool near_inside(const std::array<float, 2>& uv, bool exact) {
  if (exact) return false;
  constexpr float e = 1e-4f;
  return std::fabs(uv[0]) < e || std::fabs(uv[0] - 1) < e || std::fabs(uv[1]) < e || std::fabs(uv[1] - 1) < e;
}

int samples_per_axis(const Blocks& b) {
  const float s = f32(b.displace.time.y);
  // 0.5 gives 2 samples per axis, 0.4 gives 3, and a tiny positive value is held at 4.
  if (s < 1.0f) return static_cast<int>(clampf(std::ceil(1.0f / s), 1, 4));
  return 1;
}

Result draw_rest(Ctx& c, const Blocks& b) {
  Result r;
  r.pixels.resize(static_cast<size_t>(c.size.width) * c.size.height);
  const int n = samples_per_axis(b);
  for (uint32_t y = 0; y < c.size.height; ++y) {
    for (uint32_t x = 0; x < c.size.width; ++x) {
      Pixel& out = r.pixels[static_cast<size_t>(y) * c.size.width + x];
      float sum[4] = {0, 0, 0, 0};
      for (int i = 0; i < n * n; ++i) {
        const float sx = static_cast<float>(x) + 0.5f + ((static_cast<float>(i % n) + 0.5f) / n - 0.5f);
        const float sy = static_cast<float>(y) + 0.5f + ((static_cast<float>(i / n) + 0.5f) / n - 0.5f);
        float v[4] = {c.bg[0], c.bg[1], c.bg[2], c.bg[3] * c.matte(sx, sy, false)};
        const float col = std::floor(exact_div(sx - c.ox, c.cs)), row = std::floor(exact_div(sy - c.oy, c.cs));
        // One cell per sample is enough here, because resting cells stay on their own squares.
        const Shade s = shade_cell(c, col, row, false);
        if (s.drawn) {
          const auto uv = tile_uv(c, sx, sy, s);
          if (near_inside(uv, s.exact)) out.fragile = true;
          if (inside(uv)) {
            bool fragile = false;
            const float a = (tile_test(s.tile, uv[0], uv[1], s.exact, fragile) ? 1.0f : 0.0f) * s.alpha;
            if (fragile || s.fragile) out.fragile = true;
            for (int k = 0; k < 3; ++k) v[k] = mixf(v[k], s.ink[k], a);
            v[3] = std::max(v[3], a);
          }
        } else if (s.fragile) {
          out.fragile = true;
        }
        for (int k = 0; k < 4; ++k) sum[k] += v[k];
      }
      for (int k = 0; k < 4; ++k) out.rgba[static_cast<size_t>(k)] = look::round_half(sum[k] / static_cast<float>(n * n));
    }
  }
  return r;
}

Result draw_forward(Ctx& c, const Blocks& b) {
  Result r;
  const size_t count = static_cast<size_t>(c.size.width) * c.size.height;
  r.pixels.resize(count);
  // One extra column, with the loops below starting at -1, so a shifted lattice is covered at the
  // left: width 32 with cell 8 gives 5 columns, -1 to 3.
  const auto columns = static_cast<int>(std::ceil(exact_div(c.W - c.ox, c.cs)) + 1.0f);
  const auto rows = static_cast<int>(std::ceil(exact_div(c.H - c.oy, c.cs)) + 1.0f);

  // Search limits, as the cells pass packs them.
  float lx = 0, ly = 0;
  const auto& d = b.displace;
  const float sx = f32(d.scatter.x), sy = f32(d.scatter.y), wa = f32(d.wind.x), wf = f32(d.wind.y);
  const float wob = f32(d.wobble.x);
  if (sx > 0.001f || sy > 0.001f || wf > 0.001f || wob > 0.001f) {
    // Reach in cells beyond home: a scatter of 3 with cells of 8 gives ceil(3 / 8 + 1) = 2. With
    // no displacement, drift or shift the limit stays 0 and a swollen cell is cut at its home
    // square.
    lx = clampf(std::ceil((sx + std::fabs(motion::model::platform_cos(wa) * wf) + wob) / c.cs + 1.0f), 1, 30);
    ly = clampf(std::ceil((sy + std::fabs(motion::model::platform_sin(wa) * wf) + wob) / c.cs + 1.0f), 1, 30);
  }
  const float settle = f32(b.field.f2.z);
  const float scatter = f32(b.field.f2.y);
  if (scatter > 0.001f) {
    lx += std::ceil(4.0f * scatter);
    ly += std::ceil(4.0f * scatter);
  }
  if (settle > 0.001f) {
    lx += 7;
    ly += 7;
  }
  if (c.moves.active() && c.moves.shift()) {
    const float reach = std::ceil(std::max(c.cs, 4.0f) * 7.0f / c.cs);
    lx += reach;
    ly += reach;
  }
  lx = std::min(lx, 30.0f);
  ly = std::min(ly, 30.0f);

  std::vector<Shade> shades;
  for (int row = -1; row < rows - 1; ++row) {
    for (int col = -1; col < columns - 1; ++col) {
      Shade s = shade_cell(c, static_cast<float>(col), static_cast<float>(row), true);
      // Undrawn cells are stored too, as shades and r.cells share one index and the home position
      // is read back from r.cells below.
      r.cells.push_back({col, row, s.px, s.py, s.scale, s.tile, s.drawn});
      shades.push_back(s);
    }
  }

  const int n = samples_per_axis(b);
  std::vector<Rgba> out(count, Rgba{0, 0, 0, 0});
  for (int k = 0; k < n * n; ++k) {
    const auto [dx, dy] = test::subsample_offset(k, n);
    std::vector<Rgba> ink(count, Rgba{0, 0, 0, 0});
    std::vector<float> cover(count, 0);
    for (size_t i = 0; i < shades.size(); ++i) {
      const Shade& s = shades[i];
      if (!s.drawn) {
        continue;
      }
      const float half = c.cs * s.scale / 2.0f;
      // The quad moves against the sub-sample offset, while the test point below moves with it.
      // The box merely bounds the loops; inside() decides.
      const float mx = s.px + c.cs / 2.0f - dx, my = s.py + c.cs / 2.0f - dy;
      const int x0 = std::max(0, static_cast<int>(std::floor(mx - half)));
      const int y0 = std::max(0, static_cast<int>(std::floor(my - half)));
      const int x1 = std::min(static_cast<int>(c.size.width), static_cast<int>(std::ceil(mx + half)));
      const int y1 = std::min(static_cast<int>(c.size.height), static_cast<int>(std::ceil(my + half)));
      const float home_x = static_cast<float>(r.cells[i].column), home_y = static_cast<float>(r.cells[i].row);
      for (int y = y0; y < y1; ++y) {
        for (int x = x0; x < x1; ++x) {
          const size_t at = static_cast<size_t>(y) * c.size.width + static_cast<size_t>(x);
          const float px = static_cast<float>(x) + 0.5f + dx, py = static_cast<float>(y) + 0.5f + dy;
          const float gx = std::floor(exact_div(px - c.ox, c.cs)), gy = std::floor(exact_div(py - c.oy, c.cs));
          if (std::fabs(gx - home_x) > lx || std::fabs(gy - home_y) > ly) continue;
          const auto uv = tile_uv(c, px, py, s);
          if (near_inside(uv, s.exact)) r.pixels[at].fragile = true;
          if (!inside(uv)) continue;
          bool fragile = false;
          const float a = (tile_test(s.tile, uv[0], uv[1], s.exact, fragile) ? 1.0f : 0.0f) * s.alpha;
          if (fragile || s.fragile) r.pixels[at].fragile = true;
          if (a <= 0) continue;
          Rgba& t = ink[at];
          // Colour is premultiplied and later cells go over earlier ones, so the cell order
          // matters. Coverage accumulates while alpha keeps the maximum: two layers of 0.5 leave
          // cover at 0.75 and alpha at 0.5.
          for (size_t q = 0; q < 3; ++q) t[q] = look::round_half(s.ink[q] * a + t[q] * (1.0f - a));
          t[3] = look::round_half(std::max(a, t[3]));
          cover[at] = look::round_half(a + cover[at] * (1.0f - a));
        }
      }
    }
    const float weight = 1.0f / static_cast<float>(n * n);
    for (uint32_t y = 0; y < c.size.height; ++y) {
      for (uint32_t x = 0; x < c.size.width; ++x) {
        const size_t at = static_cast<size_t>(y) * c.size.width + x;
        const Rgba& i = ink[at];
        const float m = c.matte(static_cast<float>(x) + 0.5f + dx, static_cast<float>(y) + 0.5f + dy, true);
        const float v[4] = {i[0] + c.bg[0] * (1.0f - cover[at]), i[1] + c.bg[1] * (1.0f - cover[at]),
                            i[2] + c.bg[2] * (1.0f - cover[at]), std::max(c.bg[3] * m, i[3])};
        for (size_t q = 0; q < 4; ++q) out[at][q] = look::round_half(out[at][q] + v[q] * weight);
      }
    }
  }
  for (size_t i = 0; i < count; ++i) r.pixels[i].rgba = out[i];
  return r;
}

}  // namespace

std::optional<Result> draw(const std::vector<Rgba>& source, Size size, const Blocks& blocks, bool forward) {
  Ctx c(source, size, blocks);
  Result r = forward ? draw_forward(c, blocks) : draw_rest(c, blocks);
  // Shading is what clears the flag, so the check must follow the drawing.
  if (!c.supported) return std::nullopt;
  return r;
}

}  // namespace qv::fx::pattern::model
