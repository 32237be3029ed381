#include "render/fx/tone_geometry/tone_geometry_model.h"

#include <algorithm>
#include <cmath>

#include "render/graph/look/shader_math.h"
#include "render/node/twin_math.h"
#include "render/shared/motion/motion_model.h"
#include "render/node/twin_samples.h"

namespace qv::fx::tone_geometry::model {

namespace {

using namespace qv::test::twin;
using motion::model::F3;

using V2 = qv::test::twin::Point;

using qv::test::twin::f2;

// Within these of a decision edge an answer is fragile: the platform sine,
// cosine and power may differ from the GPU's in the last bits.
constexpr float hair = 1e-4f;
bool near(float a, float b, float within = hair) { return std::fabs(a - b) < within; }
// Near a whole number but not on it: a whole number reached by exact steps
// is reached by the GPU too.
bool near_whole(float x) {
  const float d = x - std::nearbyint(x);
  return d != 0 && std::fabs(d) < 1e-4f;
}

constexpr int bayer[64] = {0,  32, 8,  40, 2,  34, 10, 42, 48, 16, 56, 24, 50, 18, 58, 26,
                           12, 44, 4,  36, 14, 46, 6,  38, 60, 28, 52, 20, 62, 30, 54, 22,
                           3,  35, 11, 43, 1,  33, 9,  41, 51, 19, 59, 27, 49, 17, 57, 25,
                           15, 47, 7,  39, 13, 45, 5,  37, 63, 31, 55, 23, 61, 29, 53, 21};

struct Cell {
  Rgba sample{};
  F3 plain{};
  float edge = 0;
};

struct Ctx {
  const std::vector<Rgba>& px;
  Size src_size;
  std::array<float, 4> ink, bg;
  V2 res, tone, tone2, grid, modes, bands0, bands1, density0, density1, line0, line1, ring, bar, motion0, motion1,
      motion2, motion3, flags0, flags1, source;
  bool canvas;
  motion::model::Field field;
  float rotate;
  motion::model::Moves moves;
  motion::model::Flags flags{};

  Rgba texel(V2 p) {
    if (near_whole(p.x) || near_whole(p.y)) flags.fragile = true;
    return texel_at(static_cast<int>(std::floor(p.x)), static_cast<int>(std::floor(p.y)));
  }
  Rgba texel_at(int x, int y) const { return qv::test::twin::texel_at(px, src_size, x, y); }
};

float tone_of(Ctx& c, float l) {
  float v = clampf(l, 0, 1);
  if (c.tone2.x != 1.0f) v = std::pow(v, 1.0f / std::max(c.tone2.x, f32(0.0001)));
  v = (v - 0.5f) * (1.0f + c.tone.y / 100.0f) + 0.5f;
  v = clampf(v + c.tone.x / 100.0f, 0, 1);
  if (c.tone2.y > 0.5f) v = 1.0f - v;
  return v;
}

float screen(V2 cell, int ox, int oy) {
  const int row = (static_cast<int>(cell.y) + oy) & 7;
  const int col = (static_cast<int>(cell.x) + ox) & 7;
  return (static_cast<float>(bayer_rank(col, row)) + 0.5f) / 64.0f;
}

float rect(V2 p, V2 h, float f) {
  return 1.0f - smoothstepf(0, f, std::max(std::fabs(p.x) - h.x, std::fabs(p.y) - h.y));
}
float ring(V2 p, float r, float w, float f) {
  return 1.0f - smoothstepf(0, f, std::fabs(std::sqrt(p.x * p.x + p.y * p.y) - r) - w * 0.5f);
}

motion::model::Features features(Ctx& c, V2 p) {
  const V2 sp = c.canvas ? V2{p.x * c.source.y, p.y * c.source.y} : p;
  float edge = 0;
  if (c.flags1.x > 0.5f) {
    auto luma = [&](float dx, float dy) { return motion::model::moves_luma(rgb(c.texel({sp.x + dx, sp.y + dy}))); };
    const float gx = luma(-1, 0) - luma(1, 0), gy = luma(0, -1) - luma(0, 1);
    edge = clampf(2.6f * std::sqrt(gx * gx + gy * gy), 0, 1);
  }
  return motion::model::moves_features(rgb(c.texel(sp)), edge);
}

Cell read_cell(Ctx& c, V2 at, float s) {
  const float q = s * 0.25f;
  const V2 taps_at[5] = {at, {at.x - q, at.y - q}, {at.x + q, at.y - q}, {at.x - q, at.y + q}, {at.x + q, at.y + q}};
  F3 plain{0, 0, 0}, weighted{0, 0, 0};
  float alpha_sum = 0;
  for (const V2& p : taps_at) {
    const Rgba t = c.texel(p);
    for (size_t k = 0; k < 3; ++k) {
      plain[k] = plain[k] + t[k];
      weighted[k] = weighted[k] + t[k] * t[3];
    }
    alpha_sum = alpha_sum + t[3];
  }
  Cell out;
  for (size_t k = 0; k < 3; ++k) out.plain[k] = plain[k] / 5.0f;
  if (near(alpha_sum, 0.0001f, 1e-6f)) c.flags.fragile = true;
  if (alpha_sum > 0.0001f)
    out.sample = {weighted[0] / alpha_sum, weighted[1] / alpha_sum, weighted[2] / alpha_sum, alpha_sum / 5.0f};
  auto tone_at = [&](float dx, float dy) { return tone_of(c, luminance(rgb(c.texel({at.x + dx, at.y + dy})))); };
  const float gx = tone_at(s, 0) - tone_at(-s, 0), gy = tone_at(0, s) - tone_at(0, -s);
  out.edge = clampf(std::sqrt(gx * gx + gy * gy), 0, 1);
  return out;
}

float paper_cover(Ctx& c, V2 frag) {
  float a;
  if (!c.canvas || c.source.y >= 1.0f) {
    a = c.texel(c.canvas ? V2{frag.x * c.source.y, frag.y * c.source.y} : frag)[3];
  } else {
    const V2 p{frag.x * c.source.y - 0.5f, frag.y * c.source.y - 0.5f};
    const float ix = std::floor(p.x), iy = std::floor(p.y);
    const float tx = p.x - ix, ty = p.y - iy;
    const int x = static_cast<int>(ix), y = static_cast<int>(iy);
    const float a00 = c.texel_at(x, y)[3], a10 = c.texel_at(x + 1, y)[3];
    const float a01 = c.texel_at(x, y + 1)[3], a11 = c.texel_at(x + 1, y + 1)[3];
    a = mixf(mixf(a00, a10, tx), mixf(a01, a11, tx), ty);
  }
  if (near(a, 10.0f / 255.0f, 1e-5f)) c.flags.fragile = true;
  return a < 10.0f / 255.0f ? 0.0f : a;
}

Rgba mark(Ctx& c, V2 frag) {
  const bool animate = c.motion0.x > 0.5f;
  const float amount = c.motion1.x;
  float S = c.grid.x, S2 = c.source.x;
  if (animate && c.modes.y > 1.5f) {
    const float k = 1.0f + std::sin(c.motion2.y) * 0.08f * amount;
    S = S * k;
    S2 = S2 * k;
  }

  const bool moves_on = c.moves.active();
  V2 wp = frag;
  if (moves_on) {
    for (int i = 0; i < 2; ++i) {
      const V2 origin{std::floor(wp.x / S) * S, std::floor(wp.y / S) * S};
      if (near_whole(wp.x / S) || near_whole(wp.y / S)) c.flags.fragile = true;
      const auto off = c.moves.offset(c.flags, features(c, origin), origin.x / c.res.x, origin.y / c.res.y, S,
                                      c.res.x, c.res.y);
      wp = {frag.x - off[0], frag.y - off[1]};
    }
  }

  V2 g = wp;
  float march_step = 0;
  if (animate && c.modes.y < 0.5f) {
    const float march = c.motion1.y;
    g.y = g.y - march * S;
    march_step = march >= 0.5f ? 1.0f : 0.0f;
    if (near_whole(g.y / S)) c.flags.fragile = true;
    const float row_key = std::floor(g.y / S) + march_step;
    g.x = g.x - std::sin(row_key * f32(0.37) + c.motion2.x) * S * 0.25f * amount;
  } else if (animate && c.modes.y < 1.5f) {
    g.x = g.x - std::sin(wp.y / S * f32(0.65) + c.motion3.x) * S * f32(0.35) * amount;
    g.y = g.y - std::sin(wp.x / S * f32(0.55) - c.motion3.y) * S * f32(0.18) * amount;
  }

  if (near_whole(g.x / S) || near_whole(g.y / S)) c.flags.fragile = true;
  const V2 cell{std::floor(g.x / S), std::floor(g.y / S)};
  const V2 mark_cell{cell.x, cell.y + march_step};
  const V2 local{g.x - (cell.x + 0.5f) * S, g.y - (cell.y + 0.5f) * S};
  const V2 centre{wp.x - local.x, wp.y - local.y};
  V2 sc = centre;
  if (c.source.y != 1.0f)
    sc = {(cell.x + 0.5f) * S2 + (wp.x - g.x) * c.source.y, (cell.y + 0.5f) * S2 + (wp.y - g.y) * c.source.y};
  const Cell cl = read_cell(c, sc, S2);
  const float mix_k = clampf(c.line1.y, 0, 1);
  const F3 cell_ink{mixf(c.ink[0], cl.plain[0], mix_k), mixf(c.ink[1], cl.plain[1], mix_k),
                    mixf(c.ink[2], cl.plain[2], mix_k)};
  if (near(cl.sample[3], 0.01f, 1e-5f)) c.flags.fragile = true;
  if (cl.sample[3] <= 0.01f) return {0, 0, 0, 0};
  const float cover_paper = paper_cover(c, frag);

  float tone = tone_of(c, luminance(rgb(cl.sample)));
  float ink_factor = 1, shrink = 1, field_angle = 0, shade = 0;
  const bool field_on = c.field.active();
  if (field_on) {
    const float nx = centre.x / std::max(c.res.x, 1.0f), ny = centre.y / std::max(c.res.y, 1.0f);
    const float pumped = c.field.pump(tone);
    const float fv = c.field.at(c.flags, nx, ny, c.field.phase(), pumped);
    tone = c.field.mode_on() ? c.field.blend_unit(pumped, fv) : pumped;
    shade = c.field.replace() ? fv : pumped;
    const auto gap = c.field.gap_factors(c.flags, fv);
    ink_factor = gap[0] * c.field.reveal_factors(c.flags, nx, ny, tone)[0];
    shrink = gap[1];
    if (c.rotate > 0.001f) field_angle = (fv - 0.5f) * c.rotate * f32(3.1415926);
  }

  const float bar = smoothstepf(c.density0.x - f32(0.075), c.density0.x + f32(0.10), tone);
  const float band = c.bands1.x;
  const float mid = 1.0f - smoothstepf(f32(0.55) * band, band, std::fabs(tone - c.bands0.y));
  const float edge_score = smoothstepf(f32(0.34) * c.bands1.y, c.bands1.y, cl.edge);
  float circle = std::max(edge_score, f32(0.9) * mid);
  if (c.modes.x > 0.5f && c.modes.x < 1.5f)
    circle = edge_score;
  else if (c.modes.x > 1.5f)
    circle = mid;
  const float floor_v = c.bands0.x;
  const float line = smoothstepf(floor_v - f32(0.08), floor_v + f32(0.18), tone) * (1.0f - f32(0.88) * bar) *
                     (1.0f - f32(0.72) * circle);

  float mark_scale = 1, ink_fade = 1;
  if (moves_on) {
    mark_scale = 2.0f * c.moves.size_factor(c.flags, features(c, centre), 0.5f, centre.x / c.res.x,
                                            centre.y / c.res.y);
    ink_fade = clampf(4.0f * mark_scale, 0, 1);
  }

  const float a = c.grid.y + field_angle;
  const float ca = std::cos(a), sa = std::sin(a);
  const V2 q{ca * local.x + sa * local.y, -sa * local.x + ca * local.y};
  const float f = c.flags1.y;

  auto gate = [&](float score, float density, float weight, float floor_score, V2 cell_at, int ox, int oy) {
    const float v = score * density * weight, s = screen(cell_at, ox, oy);
    if (near(v, s) || near(score, floor_score)) c.flags.fragile = true;
    return v > s && score > floor_score;
  };
  float alpha = 0;
  if (gate(bar, c.density1.y, 1, f32(0.06), mark_cell, 1, 3)) {
    const float len = S * c.bar.x * (f32(0.72) + f32(0.52) * tone) * mark_scale * shrink;
    const float wid = S * c.bar.y * shrink;
    alpha = rect(q, {wid * 0.5f, len * 0.5f}, f) * (0.9f + 0.1f * bar) * ink_fade;
  } else if (gate(circle, c.density1.x, 1.0f - f32(0.72) * bar, f32(0.08), mark_cell, 5, 1)) {
    const float radius = S * c.ring.x * 0.5f * mark_scale * shrink;
    alpha = ring(local, radius, c.ring.y, f) * (0.7f + 0.3f * circle) * ink_fade;
  } else if (gate(line, c.density0.y, 1, f32(0.04), mark_cell, 0, 0)) {
    const float len = S * c.line0.x * (f32(0.72) + f32(0.44) * tone) * mark_scale * shrink;
    alpha = rect(q, {c.line0.y * 0.5f, len * 0.5f}, f) * c.line1.x * (f32(0.58) + f32(0.42) * tone) * ink_fade;
  }

  F3 ink = cell_ink;
  if (field_on && c.field.palette_on()) ink = c.field.palette_color(shade);
  const float gain = std::max(c.flags0.y, 0.0f);
  for (auto& v : ink) v = v * gain;

  const float cover = c.flags0.x > 0.5f ? cl.sample[3] : 1.0f;
  const float ink_a = clampf(alpha * ink_factor, 0, 1) * cover;
  const float paper_a = c.bg[3] * cover_paper;
  const float out_a = ink_a + paper_a * (1.0f - ink_a);
  if (out_a <= 0.0001f) return {0, 0, 0, 0};
  Rgba out{};
  for (size_t k = 0; k < 3; ++k) out[k] = (ink[k] * ink_a + c.bg[k] * paper_a * (1.0f - ink_a)) / out_a;
  out[3] = out_a;
  return out;
}

}  // namespace

int bayer_rank(int col, int row) { return bayer[row * 8 + col]; }

std::optional<std::vector<Pixel>> draw(const std::vector<Rgba>& source, Size source_size, Size output_size,
                                       const blocks::ToneGeometryParams& p, const blocks::MovesParams& moves,
                                       const blocks::FieldParams& field, bool fine) {
  const bool canvas = source_size.width != output_size.width || source_size.height != output_size.height;
  Ctx c{source,        source_size,       f4(p.ink),      f4(p.bg),       f2(p.resolution), f2(p.tone),
        f2(p.tone2),   f2(p.grid),        f2(p.modes),    f2(p.bands0),   f2(p.bands1),     f2(p.density0),
        f2(p.density1), f2(p.line0),      f2(p.line1),    f2(p.ring),     f2(p.bar),        f2(p.motion0),
        f2(p.motion1), f2(p.motion2),     f2(p.motion3),  f2(p.flags0),   f2(p.flags1),     f2(p.source),
        canvas,        motion::model::Field(field), f32(field.f1.w), motion::model::Moves(moves)};
  if (!canvas) c.source = {c.grid.x, 1};

  int n = 1;
  if (fine) n = static_cast<int>(clampf(std::ceil(1.0f / c.flags1.y), 1, 4));
  return test::averaged_pixels<Pixel>(output_size, n, c.flags, [&](float x, float y) { return mark(c, {x, y}); });
}

}  // namespace qv::fx::tone_geometry::model
