/*
 * Computes on the CPU, in 32-bit floats, the picture the contour map draws, for comparison with
 * rendered pixels. blur smooths the cell field, and draw uses that field to paint the line layer,
 * then blends each listed layer of marks or ticks over it in order. Both kinds of quad start from
 * candidate, which finds a point on a level line. Wherever a decision falls very close to its
 * threshold the result is flagged fragile, and that flag travels from candidate through the quad
 * to the pixels it touches.
 */
#include "render/fx/contour_map/contour_map_model.h"

#include <algorithm>
#include <cmath>

#include "render/graph/look/shader_math.h"
#include "render/node/twin_atlas.h"
#include "render/node/twin_math.h"
#include "render/shared/motion/motion_model.h"
#include "render/shared/motion/wgsl_twin.h"

namespace qv::fx::contour_map::model {

namespace {

using namespace qv::test::twin;
using F4 = std::array<float, 4>;
namespace mm = motion::model;

float len(V2 v) { return std::sqrt(v[0] * v[0] + v[1] * v[1]); }

// The large multiplier magnifies tiny sine differences: an error of 1e-7 moves the product by
// about 0.004. Hence the reproducible sine and constants narrowed to f32 before use.
float hash(float x, float y) {
  const float a = x * f32(12.9898) + y * f32(78.233);
  return fractf(motion::twin::reproducible_sin(a) * f32(43758.5453));
}

// The vectors are f32 copies of the block, but field and atlas are borrowed and must outlive the
// context. flags_ gathers fragility during one pixel or one instance, which is why several
// functions take a non-const Ctx.
struct Ctx {
  F4 size, grid, levels, marks, extras, flags, fg, bg, accent, atl, misc, spare;
  const std::vector<Rgba>* field;
  const Atlas* atlas;
  mm::Moves moves;
  mm::Flags flags_;
  float unit = 1;
};

// Different k values give separate random numbers for the same place, and flags[1] shifts the
// whole pattern.
float hash_seed(const Ctx& c, float x, float y, float k) {
  return hash(x + (c.flags[1] * f32(19.19) + k), y + k * f32(7.31));
}

// Coordinates outside the grid repeat the border cell. The grid must have at least one column and
// one row, since std::clamp needs ordered limits. The reference points into the field.
const Rgba& texel(const Ctx& c, int x, int y) {
  const int cols = static_cast<int>(c.grid[2]), rows = static_cast<int>(c.grid[3]);
  x = std::clamp(x, 0, cols - 1);
  y = std::clamp(y, 0, rows - 1);
  return (*c.field)[static_cast<size_t>(y) * static_cast<size_t>(cols) + static_cast<size_t>(x)];
}

// Coordinates count cells, and cell i has its own value exactly at i: px 2.25 takes three quarters
// of column 2 and a quarter of column 3. On the last column fx is 0, so the clamped neighbour adds
// nothing.
float field_at(const Ctx& c, float px, float py) {
  const float qx = clampf(px, 0, c.grid[2] - 1), qy = clampf(py, 0, c.grid[3] - 1);
  const int ix = static_cast<int>(std::floor(qx)), iy = static_cast<int>(std::floor(qy));
  const float fx = qx - std::floor(qx), fy = qy - std::floor(qy);
  const float a = texel(c, ix, iy)[0], b = texel(c, ix + 1, iy)[0];
  const float d0 = texel(c, ix, iy + 1)[0], d1 = texel(c, ix + 1, iy + 1)[0];
  return mixf(mixf(a, b, fx), mixf(d0, d1, fx), fy);
}

// Central differences one cell apart, so the result is the change in luma per cell, not per pixel.
V2 gradient(const Ctx& c, float px, float py) {
  return {field_at(c, px + 0.5f, py) - field_at(c, px - 0.5f, py), field_at(c, px, py + 0.5f) - field_at(c, px, py - 0.5f)};
}

// The floor of half a pixel keeps every division by the cell size finite.
float cell(const Ctx& c) { return std::max(0.5f, c.grid[0]); }

// Index i runs through the lines of one band before the next. With 5 bands, 3 lines and a gap of
// 0.02, i = 4 is the middle line of band 1, at 1.5 / 5 = 0.3, and i = 3 lies at 0.28.
float level_of(const Ctx& c, int i) {
  const int s = std::max(1, static_cast<int>(c.levels[1]));
  const float band = static_cast<float>(i / s), sub = static_cast<float>(i % s);
  return (band + 0.5f) / std::max(c.levels[0], 1.0f) + (sub - (static_cast<float>(s) - 1.0f) / 2.0f) * c.levels[2];
}

// Offsets within a band can push a level to or past black or white, and such levels are left out.
bool drawn(float level) { return level > 0.005f && level < 0.995f; }

// Luma is interpolated, while saturation and warmth come from the single cell holding the point.
// The edge is measured only when flags[2] asks for it, and a gradient of 0.625 per cell already
// gives the full 1.
mm::Features features_at(const Ctx& c, float x, float y) {
  const float px = x / cell(c), py = y / cell(c);
  const Rgba& t = texel(c, static_cast<int>(clampf(std::floor(px), 0, c.grid[2] - 1)),
                        static_cast<int>(clampf(std::floor(py), 0, c.grid[3] - 1)));
  float edge = 0;
  if (c.flags[2] > 0.5f) edge = clampf(len(gradient(c, px, py)) * 1.6f, 0, 1);
  mm::Features f;
  f.lum = field_at(c, px, py);
  f.saturation = t[1];
  f.warmth = t[2];
  f.edge = edge;
  return f;
}

// Gives one pixel of the line layer: ink from all levels over the paper, as colour with separate
// alpha. Where the matte is under 10/255 even the paper is left out.
Rgba lines(Ctx& c, float x, float y, float matte) {
  if (matte < 10.0f / 255.0f) return {0, 0, 0, 0};
  const float cs = cell(c);
  float qx = x, qy = y, width_scale = 1, ink_scale = 1;
  bool off = false;
  if (c.moves.active()) {
    const mm::Features f = features_at(c, x, y);
    const float nx = x / std::max(c.size[0], 1.0f), ny = y / std::max(c.size[1], 1.0f);
    const auto o = c.moves.offset(c.flags_, f, nx, ny, std::max(4.0f * c.unit, c.atl[3]), c.size[0], c.size[1]);
    // The offset is subtracted because the pixel looks up the place its content came from; moved()
    // adds it, since there a mark is carried forward.
    qx = x - o[0];
    qy = y - o[1];
    // 0.625 times 1.6 is 1, so lines keep their normal weight when size_factor returns the 0.625
    // it was given.
    const float factor = c.moves.size_factor(c.flags_, f, 0.625f, nx, ny) * 1.6f;
    c.flags_.near(factor, 0.004f);
    if (factor <= 0.004f) {
      off = true;
    } else {
      // Only the width is held to a range. The ink takes the raw factor and is clamped per line
      // below, so a small factor fades a line more than it thins it.
      width_scale = clampf(factor, 0.55f, 2.2f);
      ink_scale = factor;
    }
  }
  float ink_alpha = 0;
  if (!off) {
    const float px = qx / cs, py = qy / cs;
    const float v = field_at(c, px, py);
    // Half a pixel in cell units, so g is the change in luma across one pixel. Dividing a luma
    // difference by its length gives pixels: v 0.52 against level 0.5 with G 0.01 is 2 pixels
    // away.
    const float h0 = 0.5f / cs;
    const V2 g{field_at(c, px + h0, py) - field_at(c, px - h0, py), field_at(c, px, py + h0) - field_at(c, px, py - h0)};
    // The floor avoids dividing by zero where the field is flat.
    const float G = std::max(f32(0.00001), len(g));
    const int bands = static_cast<int>(clampf(c.levels[0], 1, 10)), per = static_cast<int>(clampf(c.levels[1], 1, 4));
    const float h = std::max(0.25f * c.unit, c.levels[3] / 2.0f) * width_scale;
    // T is the share of paper still showing. Multiplying lets lines overlap without passing full
    // ink: two coverages of 0.5 leave 0.25, so the ink is 0.75.
    float T = 1;
    for (int i = 0; i < bands * per; ++i) {
      const float band = static_cast<float>(i / per), sub = static_cast<float>(i % per);
      const float level = (band + 0.5f) / static_cast<float>(bands) +
                          (sub - (static_cast<float>(per) - 1.0f) / 2.0f) * c.levels[2];
      if (!drawn(level)) continue;
      const float d = std::fabs(v - level) / G;
      // The edge is softened by 0.75 pixel each way. For h = 1 coverage is full up to 0.25, a half
      // at 1 and zero from 1.75.
      const float coverage = 1.0f - smoothstepf(std::max(0.0f, h - 0.75f), h + 0.75f, d);
      T = T * (1.0f - clampf(coverage * c.marks[0] * ink_scale, 0, 1));
    }
    ink_alpha = 1.0f - T;
  }
  const float gain = std::max(c.spare[0], 0.0f);
  const float P = clampf(c.bg[3], 0, 1);
  // Paper fills only what the ink leaves: ink 0.5 over paper 0.5 adds 0.25, for a total alpha of
  // 0.75.
  const float behind = P * (1.0f - ink_alpha);
  const float a = ink_alpha + behind;
  // Returning the paper colour here keeps the division below away from a zero alpha.
  if (a <= 0.0001f) return {c.bg[0], c.bg[1], c.bg[2], a};
  Rgba out{};
  for (int k = 0; k < 3; ++k) out[k] = (c.fg[k] * gain * ink_alpha + c.bg[k] * behind) / a;
  out[3] = a;
  return out;
}

// A rejected candidate still carries its random numbers and the last centre reached, because a
// fragile one is used to flag the pixels it might have covered.
struct Candidate {
  bool valid = false;
  bool fragile = false;
  V2 centre{0, 0}, normal{1, 0}, tangent{0, 1};
  F4 h{};
};

// The tolerance is a thousandth of b, but never under 1e-6: for b = 14.4 it is 0.0144.
bool near_rel(float a, float b) { return std::fabs(a - b) <= 1e-3f * std::max(std::fabs(b), 1e-3f); }

// Tries to place one point on one level line within one tile of side s. It starts from a random
// spot, takes a single Newton step along the gradient towards the level, then checks where it
// landed. k runs through all levels of a tile before moving to the next tile, in row order.
Candidate candidate(const Ctx& c, uint32_t k, float s, float salt, bool march) {
  Candidate out;
  const uint32_t n = static_cast<uint32_t>(std::max(1, static_cast<int>(c.levels[0]) * static_cast<int>(c.levels[1])));
  const uint32_t slot = k % n, t = k / n;
  const uint32_t tiles_x = static_cast<uint32_t>(std::max(1.0f, std::ceil(c.size[0] / s)));
  const float tx = static_cast<float>(t % tiles_x), ty = static_cast<float>(t / tiles_x);
  // Shifts the seed for each level; without it the levels of one tile would share their random
  // numbers.
  const float o = f32(0.37) * static_cast<float>(slot);
  const float sx = tx + o, sy = ty + o;
  // Salt changes only the fourth number, so the first three are the same for any salt.
  out.h = {hash_seed(c, sx, sy, 41), hash_seed(c, sx, sy, 59), hash_seed(c, sx, sy, 73), hash_seed(c, sx, sy, 97.0f + salt)};
  const float level = level_of(c, static_cast<int>(slot));
  if (!drawn(level)) return out;
  const float cs = cell(c);
  // The start stays between 0.12 and 0.88 of the tile, clear of its borders.
  float cx = (tx + f32(0.12) + out.h[0] * f32(0.76)) * s, cy = (ty + f32(0.12) + out.h[1] * f32(0.76)) * s;
  out.centre = {cx, cy};
  V2 g = gradient(c, cx / cs, cy / cs);
  const float g2 = g[0] * g[0] + g[1] * g[1];
  // Recorded before the test, so that a value just on either side of the limit is flagged. The
  // later tests follow the same order.
  out.fragile |= near_rel(g2, 0.000001f);
  if (g2 < 0.000001f) return out;
  const float fv = field_at(c, cx / cs, cy / cs);
  // With the field at 0.4, the level at 0.5 and a gradient of (0.1, 0), m is 10 and the step is
  // one cell. The factor cs turns cells into pixels.
  const float m = (level - fv) / std::max(f32(0.000001), g2);
  const V2 corr{g[0] * m * cs, g[1] * m * cs};
  out.fragile |= near_rel(len(corr), 0.72f * s);
  if (len(corr) > 0.72f * s) return out;
  cx = cx + corr[0];
  cy = cy + corr[1];
  out.centre = {cx, cy};
  g = gradient(c, cx / cs, cy / cs);
  // The step assumes a straight slope, so the field is read again and a point still more than
  // 0.035 off its level is refused.
  const float diff = std::fabs(field_at(c, cx / cs, cy / cs) - level);
  out.fragile |= near_rel(len(g), 0.0001f) || std::fabs(diff - 0.035f) < 1e-4f;
  if (len(g) < 0.0001f || diff > 0.035f) return out;
  // A centre may lie up to a tenth of a tile outside the sheet, so that marks can be cut by its
  // border.
  const float reach = 0.1f * s;
  out.fragile |= std::fabs(cx + reach) < 1e-2f || std::fabs(cy + reach) < 1e-2f ||
                 std::fabs(cx - c.size[0] - reach) < 1e-2f || std::fabs(cy - c.size[1] - reach) < 1e-2f;
  if (cx < -reach || cy < -reach || cx > c.size[0] + reach || cy > c.size[1] + reach) return out;
  const float gl = std::max(f32(0.0001), len(g));
  const V2 normal{g[0] / gl, g[1] / gl};
  if (march && c.misc[2] > 0) {
    const float D = clampf(c.misc[2], 0, 1);
    // The wave is 0 at whole phases and 1 halfway between, so a mark leaves its place and returns
    // to it. The first random number picks the direction.
    const float wave = (1.0f - motion::twin::reproducible_cos(f32(6.2831853) * std::max(1.0f, c.spare[2]) * c.spare[1])) / 2.0f;
    const float dir = out.h[0] < 0.5f ? 1.0f : -1.0f;
    const float step = dir * 0.75f * c.marks[1] * D * wave;
    cx = cx + -normal[1] * step;
    cy = cy + normal[0] * step;
    // Sliding along a straight tangent drifts off a curved line; a second Newton step pulls the
    // point back, and is skipped where the field is flat.
    const V2 g1 = gradient(c, cx / cs, cy / cs);
    const float s2 = g1[0] * g1[0] + g1[1] * g1[1];
    if (s2 > 0.000001f) {
      const float m1 = (level - field_at(c, cx / cs, cy / cs)) / s2;
      cx = cx + g1[0] * m1 * cs;
      cy = cy + g1[1] * m1 * cs;
    }
  }
  out.valid = true;
  out.centre = {cx, cy};
  // The normal and tangent are those from before the slide, so a box or arrow does not change
  // direction as it travels.
  out.normal = normal;
  out.tangent = {-normal[1], normal[0]};
  return out;
}

// basis is the quad's unit x axis, and half and knock are half sizes along it and its
// perpendicular, for the body and for the cleared area. In a mark, kind 0 is a row of glyphs, 1 a
// box and 2 a row of digits.
struct Quad {
  bool valid = false, fragile = false;
  V2 centre{0, 0}, basis{1, 0}, half{0, 0}, knock{0, 0};
  F4 colour{};
  float kind = 0, glyph = 0, glow = 0;
};

// The thresholds are cumulative: tiles 11 to 14 get 30, 28, 24 and 18 percent of the range.
float binary(float u) { return u < 0.30f ? 11 : u < 0.58f ? 12 : u < 0.82f ? 13 : 14; }
// The longer component decides, and a tie goes to the vertical pair.
float arrow(V2 t) {
  if (std::fabs(t[0]) > std::fabs(t[1])) return t[0] > 0 ? 19 : 20;
  return t[1] > 0 ? 21 : 22;
}

// The sound moves of a mark or tick at `centre`: its size factor; while that
// keeps it (above 0.004), its moved centre and its scale.
struct Moved {
  float factor = 0;
  bool kept = false;
  V2 centre{};
  float k = 1;
};

// Features are read at the unmoved centre. The scale is held between 0.55 and 1.8, while the raw
// factor is returned too, for the caller's opacity.
Moved moved(Ctx& c, V2 centre, float gs) {
  const mm::Features f = features_at(c, centre[0], centre[1]);
  const float nx = centre[0] / std::max(c.size[0], 1.0f), ny = centre[1] / std::max(c.size[1], 1.0f);
  Moved r;
  r.factor = c.moves.size_factor(c.flags_, f, 0.625f, nx, ny) * 1.6f;
  r.kept = !(r.factor <= 0.004f);
  if (r.kept) {
    const auto o = c.moves.offset(c.flags_, f, nx, ny, std::max(4.0f * c.unit, gs), c.size[0], c.size[1]);
    r.centre = {centre[0] + o[0], centre[1] + o[1]};
    r.k = clampf(r.factor, 0.55f, 1.8f);
  }
  return r;
}

// Four consecutive instances share one candidate and form one row, with sub as the place in it.
// Each works out the same candidate again, so they agree on kind, count and hero without shared
// state.
Quad mark_of(Ctx& c, uint32_t instance) {
  const float gs = c.atl[3];
  const uint32_t sub = instance % 4;
  const Candidate cand = candidate(c, instance / 4, std::max(2.0f, c.marks[1]), 0, true);
  const F4& h = cand.h;
  Quad m;
  m.fragile = cand.fragile;
  bool valid = cand.valid;
  float kind = 0;
  // One random number splits the kinds. With marks[2] = 0.2 and marks[3] = 0.5, values under 0.2
  // are boxes, those up to 0.35 digits and the rest glyphs.
  if (h[2] < c.marks[2])
    kind = 1;
  else if (h[2] < c.marks[2] + c.marks[3] * 0.3f)
    kind = 2;
  const bool hero = c.extras[1] > 0 && h[3] < c.extras[1] * 0.22f;
  float count = 1, spacing = 0;
  if (kind == 0) {
    // Squaring favours short rows: 0.4 gives 1 glyph, 0.6 gives 2 and 0.9 gives 4. As the hash
    // stays below 1, the count fits the four instances.
    count = 1.0f + std::floor(4.0f * h[0] * h[0]);
    spacing = gs * 1.35f;
  } else if (kind == 2) {
    count = 2.0f + std::floor(3.0f * h[1]);
    spacing = gs * 0.75f;
  }
  if (static_cast<float>(sub) >= count || h[1] < 0.16f) valid = false;
  // Centres the row on the candidate: three members sit at -1, 0 and 1 spacings along the line.
  const float along = (static_cast<float>(sub) - (count - 1.0f) / 2.0f) * spacing;
  V2 centre{cand.centre[0] + cand.tangent[0] * along, cand.centre[1] + cand.tangent[1] * along};
  V2 half{gs, gs}, knock{0.55f * gs, 0.55f * gs};
  if (kind == 2) knock = {0.42f * gs, 0.55f * gs};
  if (kind == 1) {
    const float lo = gs * (1.1f + 1.1f * h[0]) * c.extras[3], sh = gs * (0.55f + 0.35f * h[1]) * c.extras[3];
    const V2 t = cand.tangent;
    // The box lies along whichever axis clearly leads, by a factor of 1.4. On a more diagonal line
    // it becomes a square with the mean side, lo + sh over 2.
    if (std::fabs(t[0]) > 1.4f * std::fabs(t[1]))
      half = {lo / 2.0f, sh / 2.0f};
    else if (std::fabs(t[1]) > 1.4f * std::fabs(t[0]))
      half = {sh / 2.0f, lo / 2.0f};
    else
      half = {(lo + sh) / 4.0f, (lo + sh) / 4.0f};
    m.fragile |= near_rel(std::fabs(t[0]), 1.4f * std::fabs(t[1])) || near_rel(std::fabs(t[1]), 1.4f * std::fabs(t[0]));
    const float margin = std::max(0.5f, c.unit);
    knock = {half[0] + margin, half[1] + margin};
  }
  // Including sub gives each member of a row its own glyph.
  const float u = hash(h[0] * f32(91.7) + 29.0f * static_cast<float>(sub), h[1] * f32(91.7) + 11.0f * c.flags[1]);
  float glyph = binary(u);
  const int set = static_cast<int>(c.flags[0] + 0.5f);
  if (set == 1) {
    glyph = arrow(cand.tangent);
    m.fragile |= near_rel(std::fabs(cand.tangent[0]), std::fabs(cand.tangent[1]));
  } else if (set == 2) {
    glyph = 15.0f + std::floor(4.0f * u);
  } else if (set == 3) {
    // Half the range goes to tiles 11 to 14, a quarter to 15 to 18 and a quarter to arrows.
    // Doubling u spreads the first half over the full range that binary expects.
    if (u < 0.5f)
      glyph = binary(2.0f * u);
    else if (u < 0.75f)
      glyph = 15.0f + std::floor(16.0f * (u - 0.5f));
    else
      glyph = arrow(cand.tangent);
  }
  if (kind == 2) {
    const float dh = hash(h[2] * f32(57.3) + 47.0f * static_cast<float>(sub), h[3] * f32(57.3) + 13.0f);
    const float d = std::min(9.0f, std::floor(10.0f * dh));
    // Digits 0 and 1 reuse tiles 11 and 14, while 2 to 9 are tiles 23 to 30, past the arrows at 19
    // to 22.
    glyph = d == 0 ? 11 : d == 1 ? 14 : 21 + d;
  }
  float glow = c.extras[2];
  // A hero glows even when the general glow is 0: with a unit of 1 it gets at least 14.4.
  if (hero) glow = std::max(glow, 9.0f * c.unit) * 1.6f;
  const float gain = std::max(c.spare[0], 0.0f);
  F4 colour{c.fg[0] * gain, c.fg[1] * gain, c.fg[2] * gain, 0.95f};
  // Boxes are lightened by 40/255 and capped at 1 before the gain, so a gain above 1 can still
  // exceed 1. A hero's accent colour replaces this below.
  if (kind == 1)
    colour = {std::min(1.0f, c.fg[0] + 40.0f / 255.0f) * gain, std::min(1.0f, c.fg[1] + 40.0f / 255.0f) * gain,
              std::min(1.0f, c.fg[2] + 40.0f / 255.0f) * gain, 0.9f};
  if (hero) colour = {c.accent[0] * gain, c.accent[1] * gain, c.accent[2] * gain, 0.95f};
  if (hero && c.misc[2] > 0) {
    const float D = clampf(c.misc[2], 0, 1);
    // At most about a third of heroes pulse, each with its own phase. The eighth power narrows the
    // sine to a brief dip, which at full strength takes alpha from 0.95 to 0.285.
    if (hash(h[1] * f32(91.7), 309) < 0.35f * D) {
      const float phase = std::max(1.0f, c.spare[2]) * c.spare[1] + hash(h[0] * f32(57.3), 311);
      const float bump = std::pow(std::max(0.0f, motion::twin::reproducible_sin(f32(6.2831853) * phase)), 8.0f);
      colour[3] = colour[3] * (1.0f - 0.7f * D * bump);
    }
  }
  if (valid && c.moves.active()) {
    const Moved mv = moved(c, centre, gs);
    m.fragile |= near_rel(mv.factor, 0.004f);
    valid = mv.kept;
    if (valid) {
      centre = mv.centre;
      half = {half[0] * mv.k, half[1] * mv.k};
      knock = {knock[0] * mv.k, knock[1] * mv.k};
      // The clamp means the moves can fade a mark but never make it more opaque.
      colour[3] = colour[3] * clampf(mv.factor, 0, 1);
    }
  }
  m.valid = valid;
  m.centre = centre;
  m.half = half;
  m.knock = knock;
  m.colour = colour;
  m.kind = kind;
  m.glyph = glyph;
  m.glow = glow;
  return m;
}

// Each instance is its own candidate, kept when its third random number is under extras[0]. Using
// the normal as basis lays the tick across the line, with the line's own half width as its
// thickness.
Quad tick_of(Ctx& c, uint32_t instance) {
  const float gs = c.atl[3];
  const Candidate cand = candidate(c, instance, std::max(2.0f, 1.6f * gs), 211, false);
  Quad m;
  m.fragile = cand.fragile;
  bool valid = cand.valid && cand.h[2] < c.extras[0];
  V2 centre = cand.centre;
  V2 half{0.19f * gs, std::max(0.25f * c.unit, c.levels[3] / 2.0f)};
  F4 colour{c.fg[0] * std::max(c.spare[0], 0.0f), c.fg[1] * std::max(c.spare[0], 0.0f),
            c.fg[2] * std::max(c.spare[0], 0.0f), c.marks[0]};
  if (valid && c.moves.active()) {
    const Moved mv = moved(c, centre, gs);
    valid = mv.kept;
    if (valid) {
      centre = mv.centre;
      half = {half[0] * mv.k, half[1] * mv.k};
      colour[3] = colour[3] * clampf(mv.factor, 0, 1);
    }
  }
  m.valid = valid;
  m.centre = centre;
  m.basis = cand.normal;
  m.half = half;
  m.knock = half;
  m.colour = colour;
  m.kind = 1;
  return m;
}

// Dot products with the basis and its perpendicular; as both have unit length, distances stay in
// pixels.
V2 local_of(const Quad& m, float x, float y) {
  const float dx = x - m.centre[0], dy = y - m.centre[1];
  const V2 by{-m.basis[1], m.basis[0]};
  return {dx * m.basis[0] + dy * m.basis[1], dx * by[0] + dy * by[1]};
}

// Coverage is a half exactly on the border and fades over 0.75 pixel to each side.
float box(V2 l, V2 h) {
  return 1.0f - smoothstepf(-0.75f, 0.75f, std::max(std::fabs(l[0]) - h[0], std::fabs(l[1]) - h[1]));
}

// The tile covers 2 * atl[3] pixels around the centre. Points beyond it return 0, so the lookup
// does not run into a neighbouring tile.
float glyph_coverage(const Ctx& c, float glyph, V2 l) {
  const float denom = std::max(1.0f, 2.0f * c.atl[3]);
  const float u0 = l[0] / denom + 0.5f, v0 = l[1] / denom + 0.5f;
  if (u0 < 0 || v0 < 0 || u0 > 1 || v0 > 1) return 0;
  const uint32_t g = static_cast<uint32_t>(std::max(glyph, 0.0f));
  const auto uv = qv::test::twin::atlas_tile_uv(c.atl[0], c.atl[1], g, u0, v0);
  return qv::test::twin::atlas_alpha_bilinear(*c.atlas, uv[0], uv[1]);
}

// A box gets a Gaussian of the distance outside it: with glow 10 sigma is 4.8, so 4.8 pixels out
// gives 0.58 * 0.607 = 0.35. A glyph has no such simple distance, so 25 weighted samples of its
// coverage are averaged instead.
float glow_of(const Ctx& c, const Quad& m, V2 l) {
  if (m.glow <= 0.5f) return 0;
  if (m.kind == 1) {
    const float dx = std::max(std::fabs(l[0]) - m.half[0], 0.0f), dy = std::max(std::fabs(l[1]) - m.half[1], 0.0f);
    const float d = std::sqrt(dx * dx + dy * dy);
    const float sigma = std::max(0.5f, 0.48f * m.glow);
    return motion::twin::reproducible_exp(-0.5f * d * d / (sigma * sigma)) * 0.58f;
  }
  const float step = std::max(0.5f, 0.62f * m.glow);
  float sum = 0, weights = 0;
  for (int j = -2; j <= 2; ++j)
    for (int i = -2; i <= 2; ++i) {
      const float w = motion::twin::reproducible_exp(-0.5f * static_cast<float>(i * i + j * j));
      sum = sum + w * glyph_coverage(c, m.glyph, {l[0] + static_cast<float>(i) * step, l[1] + static_cast<float>(j) * step});
      weights = weights + w;
    }
  return 0.72f * sum / weights;
}

// Snaps to steps of 1/256 pixel: 10.001 becomes 10.
float round256(float v) { return std::nearbyint(v * 256.0f) / 256.0f; }

// The quad's corners in pixels, as the vertex stage rounds them.
std::array<V2, 4> corners(const Quad& m, V2 extent) {
  const V2 by{-m.basis[1], m.basis[0]};
  std::array<V2, 4> out{};
  const float cs[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
  for (int k = 0; k < 4; ++k)
    out[k] = {round256(m.centre[0] + m.basis[0] * cs[k][0] * extent[0] + by[0] * cs[k][1] * extent[1]),
              round256(m.centre[1] + m.basis[1] * cs[k][0] * extent[0] + by[1] * cs[k][1] * extent[1])};
  return out;
}

// Inside the convex quad (any winding); `edge` when within a hair of a side.
bool inside(const std::array<V2, 4>& q, float x, float y, bool& edge) {
  // The first non-zero cross product sets the expected side, which is what makes either winding
  // work. A point exactly on a side counts as inside.
  float sign = 0;
  bool in = true;
  for (int k = 0; k < 4; ++k) {
    const V2 a = q[k], b = q[(k + 1) % 4];
    const float ex = b[0] - a[0], ey = b[1] - a[1];
    const float cross = ex * (y - a[1]) - ey * (x - a[0]);
    const float l = std::sqrt(ex * ex + ey * ey);
    // The cross product over the side's length is the distance in pixels; sides of zero length are
    // skipped to avoid dividing by zero.
    if (l > 0 && std::fabs(cross) / l < 0.02f) edge = true;
    if (cross != 0) {
      if (sign == 0) sign = cross > 0 ? 1.0f : -1.0f;
      if ((cross > 0 ? 1.0f : -1.0f) != sign) in = false;
    }
  }
  return in;
}

}  // namespace

// Four legs of box averaging, horizontal then vertical, twice. Only the first channel is averaged;
// the others are carried along unblurred.
std::vector<Rgba> blur(const std::vector<Rgba>& cells, uint32_t cols, uint32_t rows, float radius) {
  const int r = static_cast<int>(clampf(radius, 1, 10));
  std::vector<Rgba> a = cells, b(cells.size());
  for (int leg = 0; leg < 4; ++leg) {
    const bool vertical = leg % 2 == 1;
    for (int y = 0; y < static_cast<int>(rows); ++y)
      for (int x = 0; x < static_cast<int>(cols); ++x) {
        float sum = 0, count = 0;
        for (int k = -r; k <= r; ++k) {
          const int qx = vertical ? x : x + k, qy = vertical ? y + k : y;
          // Cells outside the grid are left out of both sum and count, so borders do not darken:
          // at a corner with radius 2 a leg averages three cells.
          if (qx < 0 || qy < 0 || qx >= static_cast<int>(cols) || qy >= static_cast<int>(rows)) continue;
          sum = sum + a[static_cast<size_t>(qy) * cols + static_cast<size_t>(qx)][0];
          count = count + 1.0f;
        }
        const Rgba& own = a[static_cast<size_t>(y) * cols + static_cast<size_t>(x)];
        // The first leg moves channels 2 and 3 down to 1 and 2, the places features_at reads, and
        // later legs copy them as they are.
        const float s1 = leg == 0 ? own[2] : own[1], s2 = leg == 0 ? own[3] : own[2];
        b[static_cast<size_t>(y) * cols + static_cast<size_t>(x)] = {sum / std::max(count, 1.0f), s1, s2, 0};
      }
    // The leg's result becomes the next leg's input, and after the last swap it is in a.
    std::swap(a, b);
  }
  return a;
}

// Returns nothing when the frame cannot be modelled: ticks with misc[2] above 0, or moves that
// clear the supported flag.
std::optional<std::vector<Pixel>> draw(const std::vector<Rgba>& source, Size size, const std::vector<Rgba>& field,
                                       const Atlas& atlas, const Blocks& b, const std::vector<Draw>& list) {
  const blocks::MapParams& p = b.map;
  // Aggregate initialisation goes by position, so this order must match the fields of Ctx.
  Ctx c{f4(p.size), f4(p.grid), f4(p.mapLevels), f4(p.mapMarks), f4(p.mapExtras), f4(p.flags),
        f4(p.fg),   f4(p.bg),   f4(p.accent),    f4(p.atlas),    f4(p.misc),      f4(p.spare),
        &field,     &atlas,     mm::Moves(b.moves), {}, 1.0f};
  for (const Draw& d : list)
    if (d.mark == Mark::ticks && c.misc[2] > 0) return std::nullopt;
  const uint32_t w = size.width, h = size.height;
  std::vector<Pixel> out(size_t{w} * h);
  // The source alpha is kept apart because the layers below test it after the output alpha has
  // changed.
  std::vector<float> matte(out.size());
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) {
      const size_t i = size_t{y} * w + x;
      matte[i] = source[i][3];
      c.flags_.fragile = false;
      Rgba v = lines(c, static_cast<float>(x) + 0.5f, static_cast<float>(y) + 0.5f, matte[i]);
      // Rounded to half precision here and after each blend, so the next layer starts from the
      // rounded value.
      for (float& k : v) k = half(k);
      out[i] = {v, c.flags_.fragile};
    }
  for (const Draw& d : list) {
    for (uint32_t k = 0; k < d.instances; ++k) {
      c.flags_.fragile = false;
      // Knockout, glow and mark layers all rebuild the same quad from the same instance number,
      // which keeps them aligned.
      Quad m = d.mark == Mark::ticks ? tick_of(c, k) : mark_of(c, k);
      if (!c.flags_.supported) return std::nullopt;
      m.fragile |= c.flags_.fragile;
      // An invalid quad that is fragile goes on, only to flag the pixels it might have drawn.
      if (!m.valid && !m.fragile) continue;
      V2 extent = m.half;
      if (d.mark == Mark::knockout_paint || d.mark == Mark::knockout_erase) extent = m.knock;
      // Twice the glow is enough: glyph samples reach 1.24 glow beyond the tile, and a box's
      // falloff there is over 4 sigma, below the 0.001 cut-off used further down.
      if (d.mark == Mark::glow) extent = {m.half[0] + 2.0f * m.glow + 1.0f, m.half[1] + 2.0f * m.glow + 1.0f};
      const auto q = corners(m, extent);
      float x0 = q[0][0], x1 = q[0][0], y0 = q[0][1], y1 = q[0][1];
      for (const V2& v : q) {
        x0 = std::min(x0, v[0]);
        x1 = std::max(x1, v[0]);
        y0 = std::min(y0, v[1]);
        y1 = std::max(y1, v[1]);
      }
      // Clipped to the picture, with a spare pixel on the low side so that pixels touching the
      // border are still tested.
      const int ix0 = std::max(0, static_cast<int>(std::floor(x0 - 1))), ix1 = std::min(static_cast<int>(w) - 1, static_cast<int>(std::ceil(x1)));
      const int iy0 = std::max(0, static_cast<int>(std::floor(y0 - 1))), iy1 = std::min(static_cast<int>(h) - 1, static_cast<int>(std::ceil(y1)));
      for (int y = iy0; y <= iy1; ++y)
        for (int x = ix0; x <= ix1; ++x) {
          const float px = static_cast<float>(x) + 0.5f, py = static_cast<float>(y) + 0.5f;
          bool edge = false;
          const bool in = inside(q, px, py, edge);
          if (!in && !edge) continue;
          Pixel& o = out[static_cast<size_t>(y) * w + static_cast<size_t>(x)];
          const V2 l = local_of(m, px, py);
          if (m.fragile && !m.valid) {
            // Where it would draw, were it valid.
            if (std::fabs(l[0]) <= m.half[0] + 1 && std::fabs(l[1]) <= m.half[1] + 1) o.fragile = true;
            continue;
          }
          if (matte[static_cast<size_t>(y) * w + static_cast<size_t>(x)] < 10.0f / 255.0f) continue;
          Rgba src{};
          bool erase = false;
          switch (d.mark) {
            case Mark::ticks: src = {m.colour[0], m.colour[1], m.colour[2], m.colour[3] * box(l, m.half)}; break;
            case Mark::knockout_paint: src = {c.bg[0], c.bg[1], c.bg[2], box(l, m.knock)}; break;
            case Mark::knockout_erase:
              // Erasing has no colour of its own; it scales down what is there, alpha included,
              // and so cuts a hole where painting would lay paper.
              src = {0, 0, 0, box(l, m.knock)};
              erase = true;
              break;
            case Mark::glow: {
              const float g = glow_of(c, m, l);
              if (g <= 0.001f) continue;
              src = {m.colour[0], m.colour[1], m.colour[2], m.colour[3] * g};
              break;
            }
            case Mark::marks: {
              const float cov = m.kind == 1 ? box(l, m.half) : glyph_coverage(c, m.glyph, l);
              src = {m.colour[0], m.colour[1], m.colour[2], m.colour[3] * cov};
              break;
            }
          }
          // Doubt matters only where the layer leaves a visible trace, so near-zero coverage does
          // not flag the pixel.
          if (m.fragile && src[3] > 1e-3f) o.fragile = true;
          if (edge && src[3] > 1e-3f) o.fragile = true;
          // A pixel just outside the border has been flagged by now but receives no colour.
          if (!in) continue;
          Rgba& dst = o.rgba;
          const float a = src[3];
          // Source-over blending: coverage 0.25 keeps three quarters of what lies below, and an
          // erase adds nothing to it.
          for (int k = 0; k < 3; ++k) dst[k] = half((erase ? 0.0f : src[k] * a) + dst[k] * (1.0f - a));
          dst[3] = half((erase ? 0.0f : a) + dst[3] * (1.0f - a));
        }
    }
  }
  return out;
}

}  // namespace qv::fx::contour_map::model
