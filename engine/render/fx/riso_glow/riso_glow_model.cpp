/*
 * Computes the effect's pixels on the CPU by either path and marks those that hang on a near tie.
 * draw unpacks the blocks into one Ctx, which the helpers read and report through: fragile is
 * raised on near decisions and has to be cleared before each pixel or cell, while supported can
 * only fall and makes draw return nothing. Both paths take a block's colour, coverage and edge
 * from glow_block. The rest path asks for it at every sample, while the forward path first stores
 * a record per block, then draws the records in block order and resolves them over the paper.
 */
#include "render/fx/riso_glow/riso_glow_model.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "render/graph/look/shader_math.h"
#include "render/node/twin_math.h"
#include "render/shared/motion/motion_model.h"
#include "render/shared/wgsl/document_sample_model.h"

namespace qv::fx::riso_glow::model {

namespace {

using look::f32;

using V2 = qv::test::twin::Point;
struct V4 {
  float r = 0, g = 0, b = 0, a = 0;
};

using qv::test::twin::f4, qv::test::twin::clampf, qv::test::twin::fractf, qv::test::twin::mixf;
float dot709(float r, float g, float b) { return r * f32(0.2126) + g * f32(0.7152) + b * f32(0.0722); }

// One absolute width serves pixel positions, coverages and hash rolls alike, so a threshold on
// another scale would need its own.
constexpr float hair = 2e-3f;
bool near(float a, float b) { return std::fabs(a - b) < hair; }
// True where nearbyint could go either way: 3.499 and 3.501 both count as near 3.5.
bool near_half(float x) { return near(fractf(x), 0.5f); }

constexpr float tau = f32(6.28318530717959);
constexpr float half_pi = f32(1.5707963267949);

constexpr float bayer8[64] = {0,  32, 8,  40, 2,  34, 10, 42, 48, 16, 56, 24, 50, 18, 58, 26,
                              12, 44, 4,  36, 14, 46, 6,  38, 60, 28, 52, 20, 62, 30, 54, 22,
                              3,  35, 11, 43, 1,  33, 9,  41, 51, 19, 59, 27, 49, 17, 57, 25,
                              15, 47, 7,  39, 13, 45, 5,  37, 63, 31, 55, 23, 61, 29, 53, 21};

// The defaults stand for no field: alpha and scale of 1 leave ink and size alone. shade is the
// palette position and means something only while on is set.
struct GlowField {
  bool on = false;
  float value = 0, alpha = 1, scale = 1, shade = -1;
};

// coverage is what both plates hide together, without the paper; edge is the luma gradient from 0
// to 1, before the riso2[3] gain.
struct GlowBlock {
  V4 color;
  float coverage = 0, edge = 0;
  GlowField field;
};

// draw fills the members up to dtime by position, so a member added or moved here must be matched
// there. src is a reference and has to outlive the context. moves is set separately and must hold
// a value before cell_record reads it.
struct Ctx {
  const std::vector<Rgba>& src;
  Size size;
  std::array<float, 4> inkA, inkB, bg, riso0, riso1, riso2, tone, hdr, wander, printP;
  float res_x, res_y, counts_x, counts_y;
  motion::model::Field field;
  std::array<float, 4> head;
  std::array<float, 2> scatter, wind, wobble, dtime;
  bool supported = true;
  bool fragile = false;
  std::optional<motion::model::Moves> moves;

  Rgba texel(int x, int y) const { return qv::test::twin::texel_at(src, size, x, y); }
};

// The double modulo keeps negative coordinates inside the tile, so -1 becomes 7. The added half
// puts the thresholds between about 0.008 and 0.992: zero coverage prints nowhere and full
// coverage prints everywhere.
float bayer(int x, int y) {
  const int cx = ((x % 8) + 8) % 8, cy = ((y % 8) + 8) % 8;
  return (bayer8[cy * 8 + cx] + 0.5f) / 64.0f;
}

// The sine is multiplied by about 43758 before its fraction is taken, so a difference in its last
// bits gives quite another value. That is why the fma nesting and the reproducible sine must stay
// exactly as they are.
float hash(float a, float b, float seed) {
  const float s = std::fma(a, f32(12.9898), std::fma(b, f32(78.233), std::fma(seed, f32(37.719), 0.0f)));
  return fractf(std::fma(look::repro_sin(s), f32(43758.5453), 0.0f));
}

// Gamma comes first, then contrast around 0.5, then brightness, the last two in percent. With v =
// 0.6, contrast 50 and brightness 10 the result is 0.1 * 1.5 + 0.5 + 0.1 = 0.75. The clamp before
// pow keeps a negative base out, which would give NaN; alpha passes unchanged.
Rgba tone(const Ctx& c, Rgba t) {
  if (c.tone[3] < 0.5f) return t;
  const float g = 1.0f / std::max(c.tone[2], f32(0.0001));
  for (int k = 0; k < 3; ++k) {
    const float v = std::pow(clampf(t[k], 0, 1), g);
    t[k] = clampf((v - 0.5f) * (1.0f + c.tone[1] / 100.0f) + 0.5f + c.tone[0] / 100.0f, 0, 1);
  }
  return t;
}

// The block's side in source texels, where printP[3] is texels per output pixel. A scaled side is
// rounded to a whole number so that block origins fall on texels; ties go to even, so 13 * 0.5 =
// 6.5 becomes 6.
float source_block(const Ctx& c) {
  const float u = c.printP[3];
  return u != 1.0f ? std::nearbyint(c.riso0[0] * u) : c.riso0[0];
}

// Luma is weighted by alpha, so a clear texel counts as black. The casts cut towards zero rather
// than round.
float cell_lum(const Ctx& c, float x, float y) {
  const Rgba t = c.texel(static_cast<int>(x), static_cast<int>(y));
  return dot709(t[0], t[1], t[2]) * t[3];
}

// ---- field --------------------------------------------------------------------

GlowField glow_field(Ctx& c, float cx, float cy) {
  GlowField g;
  const motion::model::Field& field = c.field;
  if (!field.active()) return g;
  // Dividing by the size less one puts the last texel at exactly 1; the floor of 1 avoids a
  // division by zero for a source one texel wide.
  const float nx = clampf(cx / std::max(1.0f, static_cast<float>(c.size.width) - 1.0f), 0, 1);
  const float ny = clampf(cy / std::max(1.0f, static_cast<float>(c.size.height) - 1.0f), 0, 1);
  const float fv = field.pump(cell_lum(c, cx, cy));
  motion::model::Flags flags;
  const float f = field.at(flags, nx, ny, field.phase(), fv);
  const auto gap = field.gap_factors(flags, f);
  g.on = true;
  g.value = f;
  g.alpha = gap[0] * field.reveal_factors(flags, nx, ny, fv)[0];
  // Merged rather than assigned, so that doubts raised earlier for the same pixel or cell survive.
  c.fragile |= flags.fragile;
  c.supported &= flags.supported;
  g.scale = gap[1];
  g.shade = field.replace() ? f : fv;
  return g;
}

// ---- plates -----------------------------------------------------------------------

float glow_edge(const Ctx& c, float cx, float cy) {
  // Every use of the edge is multiplied by riso2[3], so with almost no gain the four reads are
  // skipped. Otherwise it is a difference across one block to either side: a step of 0.5 along one
  // axis gives 1.6 * 0.5 = 0.8.
  if (c.riso2[3] <= 0.001f) return 0;
  const float b = source_block(c);
  const float right = cell_lum(c, cx + b, cy), left = cell_lum(c, cx - b, cy);
  const float below = cell_lum(c, cx, cy + b), above = cell_lum(c, cx, cy - b);
  const float dx = right - left, dy = below - above;
  return clampf(1.6f * std::sqrt(dx * dx + dy * dy), 0, 1);
}

// Drift of plate i in output pixels: a wave travelling over the picture plus an offset common to
// all blocks. The weights 0.6 and 0.4 add up to 1, so an axis moves at most 3 * hdr[3] * amount,
// which is 4.5 pixels at scale 1 and amount 1.5. As hdr[2] runs from 0 to 1 the angle makes one
// turn, so the drift closes its loop only if the factors in wander and printP are whole.
V2 stretch(const Ctx& c, V2 origin, float i) {
  const float amount = clampf(c.riso2[1], 0, 1.5f);
  if (c.riso1[2] < 0.5f || amount <= 0.001f) return {};
  const float a = tau * c.hdr[2];
  const float uu = origin.x / std::max(1.0f, c.res_x), vv = origin.y / std::max(1.0f, c.res_y);
  const float rx = 0.4f * look::repro_sin(a * c.wander[0] + 2.1f * i);
  const float ry = 0.4f * look::repro_sin(a * c.wander[1] + 1.7f * i + half_pi);
  const float wx = tau * (1.3f * uu + 0.6f * vv) + a * c.printP[0] + 2.1f * i + 0.7f;
  const float wy = tau * (0.5f * uu - 1.1f * vv) + a * c.printP[1] + 1.7f * i + 2.3f;
  const float s = 3.0f * c.hdr[3] * amount;
  return {(0.6f * look::repro_sin(wx) + rx) * s, (0.6f * look::repro_sin(wy) + ry) * s};
}

// Gives the ink when the block's coverage beats its screen threshold, and all zeros otherwise. The
// order of the steps matters: tone, inversion and the warm split shape the coverage before the
// edge boost, then the field blends in, and the accident and the screen decide last.
V4 plate(Ctx& c, V2 cell, int i, V2 drift, int phase, V4 ink, const GlowField& f, float boost) {
  if (f.on && c.field.palette_on()) {
    const auto shade = c.field.palette_color(f.shade);
    ink = {shade[0], shade[1], shade[2], ink.a};
  }
  ink.a = ink.a * f.alpha;
  const float u = c.printP[3], b = source_block(c);
  // cell * b is already in source texels, but the drift is in output pixels and needs the factor
  // u.
  const float px = cell.x * b + drift.x * u, py = cell.y * b + drift.y * u;
  c.fragile |= near_half(px) || near_half(py);
  const float ax = std::nearbyint(px), ay = std::nearbyint(py);
  // Tested after rounding: -0.4 rounds to 0 and still prints, -0.6 rounds to -1 and leaves the
  // plate blank. Testing the floats also keeps far-off values away from the integer casts.
  if (ax < 0 || ay < 0 || ax >= static_cast<float>(c.size.width) || ay >= static_cast<float>(c.size.height)) return {};
  const Rgba t = tone(c, c.texel(static_cast<int>(ax), static_cast<int>(ay)));
  if (t[3] < f32(0.063)) return {};
  float lum = dot709(t[0], t[1], t[2]);
  if (c.riso2[2] > 0.5f) lum = 1.0f - lum;
  float coverage = lum * c.riso0[2];
  // Only the first plate favours warm texels; red above the mean of green and blue by 96 / 255
  // counts as fully warm. With split 0.5 a grey texel keeps half its coverage, so 0.8 becomes 0.4.
  if (i == 0) {
    const float warm = clampf((t[0] - (t[1] + t[2]) / 2.0f) / (96.0f / 255.0f), 0, 1);
    const float split = c.riso0[3];
    coverage = coverage * (1.0f - split + split * warm);
  }
  coverage = coverage + boost;
  if (f.on) coverage = c.field.blend_unit(coverage, f.value);
  const float accident = std::min(1.0f, c.riso2[1]);
  if (c.riso1[2] > 0.5f && accident > 0.001f) {
    const float ox = cell.x * b, oy = cell.y * b, fi = static_cast<float>(i);
    const float ticks = std::max(1.0f, c.printP[2]);
    const float h1 = hash(ox * f32(0.37), oy * f32(0.53), 149.0f + 8.0f * fi);
    // h1 shifts each block in time, so they do not all roll anew at once. The modulo closes the
    // loop for whole ticks: with ticks 4 and 5 * h1 = 2.3, tick is 2 at hdr[2] = 0, 0 at 0.5 and 2
    // again at 1.
    const float tick = std::fmod(std::floor(5.0f * h1 + c.hdr[2] * ticks), ticks);
    const float roll = hash(ox + 13.0f * tick, oy - 7.0f * tick, 61.0f + 6.0f * fi);
    c.fragile |= near(roll, 0.08f * accident) || near(roll, 1.0f - 0.05f * accident);
    // At full accident a roll below 0.08 drops this plate of the block, and one above 0.95 prints
    // it 1.65 times as heavy.
    if (roll < 0.08f * accident) return {};
    if (roll > 1.0f - 0.05f * accident) coverage = coverage * 1.65f;
  }
  // The second plate passes a phase of 4 rows, so the two inks meet different thresholds in the
  // same block.
  const float th = bayer(static_cast<int>(cell.x), static_cast<int>(cell.y) + phase);
  c.fragile |= near(coverage, th);
  if (coverage > th) return ink;
  return {};
}

// Above 0.5, riso1[3] adds the ink as light, without weighting the base by its own alpha.
// Otherwise this is source-over with unmultiplied colours in and out, hence the division: alpha
// 0.5 over alpha 0.5 gives 0.75.
V4 over(const Ctx& c, V4 base, V4 p) {
  if (p.a <= 0.001f) return base;
  if (c.riso1[3] > 0.5f)
    return {clampf(base.r + p.r * p.a, 0, 1), clampf(base.g + p.g * p.a, 0, 1), clampf(base.b + p.b * p.a, 0, 1),
            std::max(base.a, p.a)};
  const float a = p.a + base.a * (1.0f - p.a);
  const float d = std::max(a, f32(0.0001));
  return {(p.r * p.a + base.r * base.a * (1.0f - p.a)) / d, (p.g * p.a + base.g * base.a * (1.0f - p.a)) / d,
          (p.b * p.a + base.b * base.a * (1.0f - p.a)) / d, a};
}

GlowBlock glow_block(Ctx& c, V2 cell, V4 base) {
  const float b = source_block(c);
  const float cx = cell.x * b, cy = cell.y * b;
  GlowBlock out;
  out.field = glow_field(c, cx, cy);
  out.edge = glow_edge(c, cx, cy);
  const float boost = out.edge * c.riso2[3] * 0.6f;
  // stretch wants the block's origin in output pixels, while cx and cy are in source texels.
  const V2 origin{cell.x * c.riso0[0], cell.y * c.riso0[0]};
  V4 color = base;
  float clear = 1;
  for (int i = 0; i < 2; ++i) {
    const bool warm = i == 0;
    const V2 st = stretch(c, origin, static_cast<float>(i));
    // The plates move in opposite directions, so their misregistration is twice riso1[0] and
    // riso1[1].
    const V2 drift{(warm ? -1.0f : 1.0f) * c.riso1[0] + st.x, (warm ? 1.0f : -1.0f) * c.riso1[1] + st.y};
    const V4 ink = warm ? V4{c.inkA[0], c.inkA[1], c.inkA[2], 0.85f} : V4{c.inkB[0], c.inkB[1], c.inkB[2], 0.72f};
    const V4 p = plate(c, cell, i, drift, warm ? 0 : 4, ink, out.field, boost);
    color = over(c, color, p);
    // Multiplies what each plate lets through: two plates printed at 0.85 and 0.72 leave 0.15 *
    // 0.28 = 0.042, a coverage of 0.958.
    clear = clear * (1.0f - p.a);
  }
  out.color = color;
  out.coverage = 1.0f - clear;
  return out;
}

// The gain runs from 1 where no ink lies to hdr[0] at full coverage, and the edge light comes on
// top. The result is not clamped: colour 0.5, hdr[0] 2, coverage 1, edge 0.5 and riso2[3] 1 give
// 1.25.
float finish1(const Ctx& c, float color, float coverage, float edge) {
  return color * mixf(1.0f, std::max(c.hdr[0], 0.0f), coverage) + color * edge * c.riso2[3];
}

// documentSample(src, p - 0.5, u).a, then cut below 10 / 255.
float source_alpha(const Ctx& c, float x, float y, float scale) {
  return qv::test::twin::document_sample(c.src, c.size, x, y, scale)[3];
}

// ---- rest --------------------------------------------------------------------------

Rgba rest_sample(Ctx& c, float px, float py) {
  const float s = c.hdr[3], block = c.riso0[0];
  // The gap stops at block - s, so that s pixels of the block stay: block 8, gap 10 and s = 1
  // still draw 1 pixel.
  const float gap = clampf(c.riso0[1], 0, block - s);
  const float draw = block - gap;
  V4 paper;
  if (c.bg[3] > 0.001f) {
    float a = source_alpha(c, px - 0.5f, py - 0.5f, c.printP[3]);
    if (a < 10.0f / 255.0f) a = 0;
    paper = {c.bg[0], c.bg[1], c.bg[2], c.bg[3] * a};
  }
  auto index = [&](float p) {
    // The division can round across a block edge, so the index is checked by multiplying back.
    // Otherwise a sample on an edge could get a negative offset or one of a full block.
    float k = std::floor(p / block);
    if (k * block > p) k -= 1;
    if ((k + 1) * block <= p) k += 1;
    return k;
  };
  const V2 cell{index(px), index(py)};
  const float lx = px - cell.x * block, ly = py - cell.y * block;
  c.fragile |= near(lx, draw) || near(ly, draw);
  if (lx >= draw || ly >= draw) return {paper.r, paper.g, paper.b, paper.a};
  const GlowBlock b = glow_block(c, cell, paper);
  if (b.field.on && b.field.scale < 1.0f) {
    // The larger of the two axis distances keeps the shrunken block square: draw 8 and scale 0.5
    // keep samples up to 2 pixels from the centre on either axis.
    const float d = std::max(std::fabs(lx - draw / 2.0f), std::fabs(ly - draw / 2.0f));
    c.fragile |= near(d, draw / 2.0f * b.field.scale);
    if (d > draw / 2.0f * b.field.scale) return {paper.r, paper.g, paper.b, paper.a};
  }
  return {finish1(c, b.color.r, b.coverage, b.edge), finish1(c, b.color.g, b.coverage, b.edge),
          finish1(c, b.color.b, b.coverage, b.edge), b.color.a};
}

// ---- forward -------------------------------------------------------------------------

struct Cell {
  // clip is left, top, right and bottom in output pixels. shape 0 is not drawn, 1 leaves out the
  // right and bottom edges so that touching blocks do not both take an edge sample, and 2, a block
  // shrunk by the field, includes them. The colour is premultiplied unless the inks add, and light
  // already holds the riso2[3] gain.
  std::array<float, 4> clip;
  float x, y, half, shape;
  V4 color;
  float coverage, light;
};

// The shared markDisplacement on the reproducible noise; its wind and
// wobble turn by the platform sine and cosine, followed only with the
// GPU's values handed.
V2 displacement(Ctx& c, V2 origin, float cell_size) {
  if (c.wobble[0] > 0.001f && !motion::model::platform_values()) c.supported = false;
  blocks::DisplaceParams dp;
  dp.scatter = {c.scatter[0], c.scatter[1]};
  dp.wind = {c.wind[0], c.wind[1]};
  dp.wobble = {c.wobble[0], c.wobble[1]};
  dp.time = {c.dtime[0], c.dtime[1]};
  motion::model::Flags flags;
  const auto d = motion::model::mark_displacement(flags, dp, origin.x, origin.y, cell_size, cell_size,
                                                  motion::model::MarkNoise::reproducible);
  return {d[0], d[1]};
}

// Builds the record of block number global, counted row by row. The look is taken at the resting
// cell; the moves and the displacement then change only size and centre, so a block carries its
// ink along.
Cell cell_record(Ctx& c, uint32_t global) {
  const uint32_t columns = static_cast<uint32_t>(std::max(c.counts_x, 1.0f));
  const V2 cell{static_cast<float>(global % columns), static_cast<float>(global / columns)};
  const float block = c.riso0[0], s = c.hdr[3];
  const float draw = block - clampf(c.riso0[1], 0, block - s);
  V2 limit;
  const bool displace = c.scatter[0] > 0.001f || c.scatter[1] > 0.001f || c.wind[1] > 0.001f || c.wobble[0] > 0.001f;
  if (displace) {
    const float lx = std::fabs(motion::model::platform_cos(c.wind[0]) * c.wind[1]);
    const float ly = std::fabs(motion::model::platform_sin(c.wind[0]) * c.wind[1]);
    // How many blocks away the clip lets a block travel on this axis: scatter, the wind's share
    // and the wobble, plus one block. Scatter 10 and wind 6 at block 8 give 16 / 8 + 1 = 3.
    limit.x = clampf(std::ceil((c.scatter[0] + lx + c.wobble[0]) / block + 1.0f), 1, 30);
    limit.y = clampf(std::ceil((c.scatter[1] + ly + c.wobble[0]) / block + 1.0f), 1, 30);
  }
  const bool moves_on = c.head[1] > 0.001f && c.head[0] > 0.5f;
  const bool shift = c.moves->shift();
  if (moves_on) {
    limit.x += 2;
    limit.y += 2;
  }
  if (shift) {
    // The allowance is seven block sides, counted from at least 4 pixels: block 8 adds 7 blocks,
    // block 2 adds 14.
    const float reach = std::ceil(std::max(block, 4.0f) * 7.0f / block);
    limit.x += reach;
    limit.y += reach;
  }
  // Clamped again because the moves may have pushed the sum past 30.
  limit.x = clampf(limit.x, 0, 30);
  limit.y = clampf(limit.y, 0, 30);

  // The base is empty because the resolve puts the paper under the finished ink; adding it here
  // too would count it twice.
  const GlowBlock b = glow_block(c, cell, {});
  const V2 corner{cell.x * block, cell.y * block};
  float half = draw / 2.0f * b.field.scale;
  V2 centre{corner.x + draw / 2.0f, corner.y + draw / 2.0f};
  if (moves_on) {
    const float sb = source_block(c);
    const int ax = static_cast<int>(std::nearbyint(cell.x * sb)), ay = static_cast<int>(std::nearbyint(cell.y * sb));
    auto rgb = [&](int x, int y) {
      const Rgba t = c.texel(x, y);
      return std::array<float, 3>{t[0], t[1], t[2]};
    };
    float edge = 0;
    // Unlike glow_edge, this gradient reaches one texel to either side and uses the moves' own
    // luma.
    if (c.hdr[1] > 0.5f) {
      const float gx = motion::model::moves_luma(rgb(ax + 1, ay)) - motion::model::moves_luma(rgb(ax - 1, ay));
      const float gy = motion::model::moves_luma(rgb(ax, ay + 1)) - motion::model::moves_luma(rgb(ax, ay - 1));
      edge = clampf(std::sqrt(gx * gx + gy * gy) * 2.6f, 0, 1);
    }
    const auto features = motion::model::moves_features(rgb(ax, ay), edge);
    const float nx = corner.x / std::max(c.res_x, 1.0f), ny = corner.y / std::max(c.res_y, 1.0f);
    // 0.625 is 1 / 1.6, which the factor below undoes: with draw and block both 8, base 0.625
    // leads back to a half of 4. An unchanged factor skips that round trip and keeps half exactly
    // as computed.
    const float base = 0.625f * draw / block;
    motion::model::Flags flags;
    const float sized = c.moves->size_factor(flags, features, base, nx, ny);
    if (sized != base) half = sized * 1.6f * b.field.scale * block / 2.0f;
    if (shift) {
      const auto o = c.moves->offset(flags, features, nx, ny, block, c.res_x, c.res_y);
      centre.x += o[0];
      centre.y += o[1];
    }
    c.supported &= flags.supported;
    c.fragile |= flags.fragile;
  }
  // Taken from the resting corner, so the displacement does not depend on the offset the moves
  // have just added.
  const V2 d = displacement(c, corner, block);
  centre.x += d.x;
  centre.y += d.y;
  const float mx = centre.x - draw / 2.0f, my = centre.y - draw / 2.0f;
  const bool offscreen = mx + draw < 0 || my + draw < 0 || mx > c.res_x || my > c.res_y;
  const float light = b.edge * c.riso2[3];
  float shape = 0;
  // Edge light alone keeps a block without ink, since the resolve brightens the paper by it.
  if (!offscreen && (b.color.a > 0.001f || light > 0)) shape = (b.field.on && b.field.scale < 1.0f) ? 2.0f : 1.0f;
  V4 color = b.color;
  // Laying blocks over each other needs premultiplied colours; when the inks add, over has already
  // weighted them by alpha.
  if (c.riso1[3] < 0.5f) color = {color.r * color.a, color.g * color.a, color.b * color.a, color.a};
  Cell out;
  // The clip spans limit blocks on each side plus the cell itself: cell 5, limit 2 and block 8
  // give 24 to 64.
  out.clip = {(cell.x - limit.x) * block, (cell.y - limit.y) * block, (cell.x + limit.x + 1.0f) * block,
              (cell.y + limit.y + 1.0f) * block};
  out.x = centre.x;
  out.y = centre.y;
  out.half = half;
  out.shape = shape;
  out.color = color;
  out.coverage = b.coverage;
  out.light = light;
  return out;
}

// Applied after each blend instead of once at the end, because the rounded value is what the next
// blend reads.
float h16(float v) { return look::round_half(v); }

}  // namespace

// The caller picks the path; nothing here checks whether the blocks really move. Positions are in
// pixels of the source, as source and output share one size.
std::optional<Result> draw(const std::vector<Rgba>& source, Size size, const Blocks& bl, bool forward) {
  const blocks::RisoGlowParams& p = bl.params;
  Ctx c{source,
        size,
        f4(p.inkA),
        f4(p.inkB),
        f4(p.bg),
        f4(p.riso0),
        f4(p.riso1),
        f4(p.riso2),
        f4(p.tone),
        f4(p.hdr),
        f4(p.wander),
        f4(p.printP),
        f32(p.resolution.x),
        f32(p.resolution.y),
        f32(p.counts.x),
        f32(p.counts.y),
        motion::model::Field(bl.field),
        f4(bl.moves.head),
        {f32(bl.displace.scatter.x), f32(bl.displace.scatter.y)},
        {f32(bl.displace.wind.x), f32(bl.displace.wind.y)},
        {f32(bl.displace.wobble.x), f32(bl.displace.wobble.y)},
        {f32(bl.displace.time.x), f32(bl.displace.time.y)}};
  c.moves.emplace(bl.moves);

  const float s = c.hdr[3];
  int n = 1;
  // Below scale 1 a pixel averages n x n sub-samples, with n at most 4: s = 0.4 gives ceil(2.5) =
  // 3, so 9 samples.
  if (s < 1.0f) n = static_cast<int>(clampf(std::ceil(1.0f / s), 1, 4));
  const size_t count = static_cast<size_t>(size.width) * size.height;
  Result out;
  out.pixels.resize(count);

  if (!forward) {
    for (uint32_t y = 0; y < size.height; ++y) {
      for (uint32_t x = 0; x < size.width; ++x) {
        // Cleared per pixel and not per sample, so one doubtful sample marks the whole pixel.
        c.fragile = false;
        Rgba sum{};
        for (int i = 0; i < n * n; ++i) {
          // The offsets lie evenly around the pixel centre: -0.25 and 0.25 for n = 2, and 0 for n
          // = 1.
          const float ox = (static_cast<float>(i % n) + 0.5f) / static_cast<float>(n) - 0.5f;
          const float oy = (static_cast<float>(i / n) + 0.5f) / static_cast<float>(n) - 0.5f;
          const Rgba v = rest_sample(c, static_cast<float>(x) + 0.5f + ox, static_cast<float>(y) + 0.5f + oy);
          for (int k = 0; k < 4; ++k) sum[k] += v[k];
        }
        if (!c.supported) return std::nullopt;
        Pixel& px = out.pixels[static_cast<size_t>(y) * size.width + x];
        for (int k = 0; k < 4; ++k) px.rgba[k] = sum[k] / static_cast<float>(n * n);
        px.fragile = c.fragile;
      }
    }
    return out;
  }

  // Cells, then per sub-sample ink, coverage and edge light and the resolve.
  const uint32_t total = static_cast<uint32_t>(c.counts_x) * static_cast<uint32_t>(c.counts_y);
  std::vector<Cell> cells;
  std::vector<bool> cell_fragile;
  for (uint32_t g = 0; g < total; ++g) {
    c.fragile = false;
    cells.push_back(cell_record(c, g));
    // Kept per block, because its doubt concerns only the pixels it covers.
    cell_fragile.push_back(c.fragile);
    const Cell& k = cells.back();
    // Blocks that are not drawn are listed too, so the index stays the block number.
    out.cells.push_back({k.x, k.y, k.half, k.shape > 0.5f});
  }
  if (!c.supported) return std::nullopt;

  const bool additive = c.riso1[3] > 0.5f;
  const float weight = 1.0f / static_cast<float>(n * n);
  std::vector<Rgba> acc(count, Rgba{});
  std::vector<bool> fragile(count, false);
  for (int i = 0; i < n * n; ++i) {
    const float dx = (static_cast<float>(i % n) + 0.5f) / static_cast<float>(n) - 0.5f;
    const float dy = (static_cast<float>(i / n) + 0.5f) / static_cast<float>(n) - 0.5f;
    std::vector<Rgba> ink(count, Rgba{});
    std::vector<float> cov(count, 0), light(count, 0);
    // Block order matters: without adding, a later block lies over an earlier one.
    for (size_t j = 0; j < cells.size(); ++j) {
      const Cell& k = cells[j];
      if (k.shape < 0.5f) continue;
      // Taking dx off turns sample positions into pixel indices. The box is deliberately loose,
      // and the exact test below decides.
      const int x0 = static_cast<int>(std::floor(k.x - k.half - dx)), x1 = static_cast<int>(std::ceil(k.x + k.half - dx));
      const int y0 = static_cast<int>(std::floor(k.y - k.half - dy)), y1 = static_cast<int>(std::ceil(k.y + k.half - dy));
      for (int y = std::max(y0, 0); y < std::min(y1, static_cast<int>(size.height)); ++y) {
        for (int x = std::max(x0, 0); x < std::min(x1, static_cast<int>(size.width)); ++x) {
          const float px = static_cast<float>(x) + 0.5f + dx, py = static_cast<float>(y) + 0.5f + dy;
          const size_t at = static_cast<size_t>(y) * size.width + static_cast<size_t>(x);
          const float lx = k.x - k.half, hx = k.x + k.half, ly = k.y - k.half, hy = k.y + k.half;
          // Checked before the clip and the inside test, so that a pixel just outside an edge is
          // marked as well.
          if (near(px, lx) || near(px, hx) || near(py, ly) || near(py, hy) || near(px, k.clip[0]) ||
              near(px, k.clip[2]) || near(py, k.clip[1]) || near(py, k.clip[3]))
            fragile[at] = true;
          if (px < k.clip[0] || py < k.clip[1] || px >= k.clip[2] || py >= k.clip[3]) continue;
          const bool inside = k.shape > 1.5f ? (px >= lx && py >= ly && px <= hx && py <= hy)
                                             : (px >= lx && py >= ly && px < hx && py < hy);
          if (!inside) continue;
          if (cell_fragile[j]) fragile[at] = true;
          Rgba& d = ink[at];
          const Rgba src{k.color.r, k.color.g, k.color.b, k.color.a};
          // The added inks may pass 1 here; the resolve cuts them off once the paper is in.
          for (int ch = 0; ch < 4; ++ch) d[ch] = h16(additive ? src[ch] + d[ch] : src[ch] + d[ch] * (1.0f - src[3]));
          // Coverages join like independent layers: 0.5 and 0.5 give 0.75, not 1.
          cov[at] = h16(k.coverage + cov[at] * (1.0f - k.coverage));
          light[at] = h16(light[at] + k.light);
        }
      }
    }
    for (uint32_t y = 0; y < size.height; ++y) {
      for (uint32_t x = 0; x < size.width; ++x) {
        const size_t at = static_cast<size_t>(y) * size.width + x;
        float a = source_alpha(c, static_cast<float>(x) + dx, static_cast<float>(y) + dy, 1.0f);
        float pr = 0, pg = 0, pb = 0, pa = 0;
        if (c.bg[3] > 0.001f) {
          pr = c.bg[0];
          pg = c.bg[1];
          pb = c.bg[2];
          pa = c.bg[3] * (a < 10.0f / 255.0f ? 0.0f : a);
        }
        const Rgba& in = ink[at];
        float rgb[3];
        float alpha;
        if (additive) {
          // The paper's colour goes in without its alpha, just as over treats its base when the
          // inks add.
          rgb[0] = std::min(pr + in[0], 1.0f);
          rgb[1] = std::min(pg + in[1], 1.0f);
          rgb[2] = std::min(pb + in[2], 1.0f);
          alpha = clampf(std::max(pa, in[3]), 0, 1);
        } else {
          const float k = 1.0f - in[3];
          // Lays premultiplied ink over the paper. The sum is divided by its alpha afterwards,
          // because the output colour is unmultiplied; where almost nothing lies, the paper's
          // colour stands in to avoid dividing by zero.
          const float ar = in[0] + pr * pa * k, ag = in[1] + pg * pa * k, ab = in[2] + pb * pa * k, aa = in[3] + pa * k;
          alpha = aa;
          if (aa > f32(0.0001)) {
            rgb[0] = ar / aa;
            rgb[1] = ag / aa;
            rgb[2] = ab / aa;
          } else {
            rgb[0] = pr;
            rgb[1] = pg;
            rgb[2] = pb;
          }
        }
        // The same gain as finish1 with the colour factored out, applied to paper and ink
        // together.
        const float g = mixf(1.0f, std::max(c.hdr[0], 0.0f), cov[at]) + light[at];
        // Each sub-sample adds its weighted share and is rounded at once, so the order of the
        // samples can affect the last bits.
        for (int ch = 0; ch < 3; ++ch) acc[at][ch] = h16(acc[at][ch] + rgb[ch] * g * weight);
        acc[at][3] = h16(acc[at][3] + alpha * weight);
      }
    }
  }
  for (size_t i = 0; i < count; ++i) out.pixels[i] = {acc[i], fragile[i]};
  return out;
}

}  // namespace qv::fx::riso_glow::model
