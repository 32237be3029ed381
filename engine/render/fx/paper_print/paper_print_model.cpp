/*
 * Computes on the CPU the picture the print programs should draw, one sample at a time. The draw
 * entry unpacks the three uniform blocks into one context, refuses shift moves, and averages
 * samples over each output pixel. A sample finds its block, reads the source there, turns it into
 * a tone, lets the field alter it, then picks a zone and a seeded gate that decide which ink shape
 * covers the paper. The steps share the context's fragile flag, raised wherever a tiny float
 * difference could flip a decision.
 */
#include "render/fx/paper_print/paper_print_model.h"

#include <algorithm>
#include <cmath>

#include "render/graph/look/shader_math.h"
#include "render/node/twin_math.h"
#include "render/shared/motion/motion_model.h"
#include "render/node/twin_samples.h"

namespace qv::fx::paper_print::model {

namespace {

using namespace qv::test::twin;
using motion::model::F3;

using V2 = qv::test::twin::Point;

using qv::test::twin::f2;

// Within these of a decision edge an answer is fragile: quotients, the
// platform power and the field's platform sine may differ from the GPU's.
constexpr float hair = 1e-4f;
bool near(float a, float b, float within = hair) { return std::fabs(a - b) < within; }
// A value just under a whole number has a fraction near 1, not 0, so both ends are tested:
// 2.999995 counts as near 3.
bool near_whole(float x) { return near(fractf(x), 0, 1e-5f) || near(fractf(x), 1, 1e-5f); }

// The floor to 1/65536 steps keeps the result in [0, 1) and hides differences in the last float
// bits. Callers pass different seeds so that grain, gates and line picks do not follow one
// another.
float noise(float x, float y, float seed) {
  const float a = std::fma(x, f32(12.9898), std::fma(y, f32(78.233), std::fma(seed, f32(37.719), 0.0f)));
  const float h = fractf(std::fma(look::repro_sin(a), f32(43758.5453), 0.0f));
  return std::floor(h * 65536.0f) / 65536.0f;
}

using qv::look::residual_divide_fused;

// Filled by position in draw, so the order of the fields must match the initializer there. The
// pixels are held by reference and must outlive the context.
struct Ctx {
  const std::vector<Rgba>& px;
  Size src_size;
  std::array<float, 4> paper_col, mid_col, shadow_col, accent_col, press;
  V2 res, tone, tone2, block, zones0, zones1, scan, vline, finish0, finish1, finish2, flags, press_phase;
  float s, landing_steps, source_block;
  bool canvas;
  motion::model::Field field;
  motion::model::Moves moves;
  motion::model::Flags flags_out;

  // Rounds to the nearest texel; in the default rounding mode ties go to the even one, so 2.5
  // reads texel 2 and 3.5 reads texel 4.
  Rgba texel(V2 sp) const {
    return texel_at(px, src_size, static_cast<int>(std::nearbyint(sp.x)), static_cast<int>(std::nearbyint(sp.y)));
  }
  V2 source_point(V2 p) const {
    if (!canvas) return p;
    return {p.x * (static_cast<float>(src_size.width) / res.x), p.y * (static_cast<float>(src_size.height) / res.y)};
  }
};

// Applies gamma, contrast about mid grey, brightness, then inversion. The first clamp keeps the
// power's base from going negative. A contrast of 12 moves 0.75 to 0.25 x 1.12 + 0.5 = 0.78.
float tone_of(Ctx& c, float l) {
  float v = clampf(l, 0, 1);
  if (c.tone2.x != 1.0f) v = std::pow(v, 1.0f / std::max(c.tone2.x, f32(0.0001)));
  v = (v - 0.5f) * (1.0f + c.tone.y / 100.0f) + 0.5f;
  v = clampf(v + c.tone.x / 100.0f, 0, 1);
  if (c.tone2.y > 0.5f) v = 1.0f - v;
  return v;
}

// The edge strength costs four more reads and stays 0 unless the flag asks for it. Neighbours lie
// one pixel away, or one pixel scale away in output pixels on the canvas.
motion::model::Features features(Ctx& c, V2 p) {
  float edge = 0;
  if (c.flags.x > 0.5f) {
    const float d = c.canvas ? c.s : 1.0f;
    auto luma = [&](float dx, float dy) {
      const Rgba t = c.texel(c.source_point({p.x + dx, p.y + dy}));
      return motion::model::moves_luma({t[0], t[1], t[2]});
    };
    const float gx = luma(-d, 0) - luma(d, 0), gy = luma(0, -d) - luma(0, d);
    edge = clampf(2.6f * std::sqrt(gx * gx + gy * gy), 0, 1);
  }
  const Rgba t = c.texel(c.source_point(p));
  return motion::model::moves_features({t[0], t[1], t[2]}, edge);
}

// Measures how much of a one-pixel span centred on `at` lies on a line of width w, which gives
// soft edges. The neighbouring repeats matter at the wrap: at 3.8 with spacing 4 and width 1, the
// span 3.3 to 4.3 takes 0.3 from the next line.
float rule(float at, float spacing, float w) {
  float sum = 0;
  for (int i = -1; i <= 1; ++i) {
    const float start = static_cast<float>(i) * spacing;
    sum += std::max(0.0f, std::min(at + 0.5f, start + w) - std::max(at - 0.5f, start));
  }
  return clampf(sum, 0, 1);
}

Rgba mark(Ctx& c, V2 frag) {
  const float b = c.block.x, s = c.s;
  const bool moves_on = c.moves.active();
  V2 p = frag;
  // Without shifts every landing is immediate: p stays frag.
  const V2 cell{std::floor(p.x / b), std::floor(p.y / b)};
  if (near_whole(p.x / b) || near_whole(p.y / b)) c.flags_out.fragile = true;
  const V2 origin{cell.x * b, cell.y * b};
  const V2 centre{origin.x + b * 0.5f, origin.y + b * 0.5f};
  // On the canvas the block centre is found with the block's edge in source pixels, so the reads
  // need no further scaling.
  const V2 sc = c.canvas ? V2{(cell.x + 0.5f) * c.source_block, (cell.y + 0.5f) * c.source_block} : centre;
  const float q = c.source_block * 0.25f;
  const V2 taps_at[5] = {sc, {sc.x - q, sc.y - q}, {sc.x + q, sc.y - q}, {sc.x - q, sc.y + q}, {sc.x + q, sc.y + q}};
  Rgba taps[5];
  for (int i = 0; i < 5; ++i) taps[i] = c.texel(taps_at[i]);
  const Rgba centre_texel = taps[0];
  F3 weighted{0, 0, 0};
  float alpha_sum = 0;
  // Weighting by alpha keeps clear texels from tinting the block: with one opaque tap of five, the
  // matte has that tap's colour and a coverage of 0.2.
  for (const Rgba& t : taps) {
    for (size_t k = 0; k < 3; ++k) weighted[k] = weighted[k] + t[k] * t[3];
    alpha_sum = alpha_sum + t[3];
  }
  const float inv = std::max(f32(0.0001), alpha_sum);
  const F3 matte_rgb{weighted[0] / inv, weighted[1] / inv, weighted[2] / inv};
  const float matte_cov = alpha_sum / 5.0f;

  const bool transparent = c.press_phase.y > 0.5f;
  F3 work_rgb = rgb(centre_texel);
  float work_a = matte_cov;
  if (transparent) {
    if (centre_texel[3] < 10.0f / 255.0f) work_rgb = matte_rgb;
    if (work_a < 1.0f / 255.0f) return {0, 0, 0, 0};
  } else {
    // On opaque paper a clear centre carries no tone to print. The block becomes plain paper if
    // its other taps have enough coverage, and otherwise stays empty; both returns come before
    // grain and hatch.
    if (centre_texel[3] < 10.0f / 255.0f) {
      if (matte_cov < 10.0f / 255.0f) return {0, 0, 0, 0};
      return c.paper_col;
    }
    work_a = centre_texel[3];
  }

  float tone = tone_of(c, luminance(work_rgb));
  float shrink = 1, field_alpha = 1, shade = 0;
  const bool field_runs = c.field.mode_on() || c.field.gap_on() || c.field.settle_on() || c.field.pump_on() ||
                          c.field.cascade_on() || c.field.palette_on();
  if (field_runs) {
    const float nx = clampf(centre.x / std::max(1.0f, c.res.x - 1.0f), 0, 1);
    const float ny = clampf(centre.y / std::max(1.0f, c.res.y - 1.0f), 0, 1);
    // The field works on ink, the inverse of tone, so the tone is inverted going in and again when
    // the blended ink comes back.
    const float pumped = c.field.pump(clampf(1.0f - tone, 0, 1));
    const float fv = c.field.at(c.flags_out, nx, ny, c.field.phase(), pumped);
    const float ink = c.field.blend_unit(pumped, fv);
    const auto gap = c.field.gap_factors(c.flags_out, fv);
    shrink = gap[1];
    field_alpha = gap[0] * c.field.reveal_factors(c.flags_out, nx, ny, ink)[0];
    shade = c.field.replace() ? fv : pumped;
    tone = clampf(1.0f - ink, 0, 1);
  }

  F3 mid_source = rgb(c.mid_col), shadow_source = rgb(c.shadow_col);
  if (field_runs && c.field.palette_on()) {
    mid_source = c.field.palette_color(shade);
    shadow_source = mid_source;
  }
  // The accent colour's alpha slot carries the weight by which the mid ink follows the source
  // colour.
  const F3 mid_ink = mix3(mid_source, rgb(centre_texel), clampf(c.accent_col[3], 0, 1));
  const float gain = std::max(c.finish2.y, 0.0f);

  F3 paper = rgb(c.paper_col);
  const float paper_a = c.paper_col[3];
  if (c.finish0.y > 0.001f) {
    // Dividing by the pixel scale sizes the grain with the picture. Centring the noise on 0.5
    // lightens as well as darkens, by at most 0.04 at strength 1.
    const float g = noise(residual_divide_fused(frag.x, s), residual_divide_fused(frag.y, s), 7.0f);
    for (auto& v : paper) v = clampf(v + (g - 0.5f) * c.finish0.y * 0.08f, 0, 1);
  }
  if (c.finish1.x > 0.001f) {
    const float h = fractf((frag.x + frag.y) / (3.0f * s));
    if (near(h, 0.2f)) c.flags_out.fragile = true;
    if (h < 0.20f)
      for (auto& v : paper) v = clampf(v - c.finish1.x * 0.06f, 0, 1);
  }

  float density_mul = 1, rule_mul = 1;
  if (c.press[0] > 0.001f) {
    // The feed band fades linearly from its centre line and is then squared, so half way out it
    // has a quarter of its strength.
    const float w = std::max(0.0f, 1.0f - std::fabs(p.y - c.press[1]) / c.press[2]);
    const float w2 = w * w;
    if (w2 > 0.001f)
      for (auto& v : paper) v = clampf(v - 0.045f * c.press[0] * w2, 0, 1);
    const float ticks = c.press[3];
    // The noise offset staggers the columns' steps, and the modulo wraps the count at the number
    // of ticks. Row is left out, so blocks in one column share a density level.
    const float tick = std::fmod(std::floor(c.press_phase.x * ticks + noise(cell.x, 0, 187) * 7.0f), ticks);
    const float level = noise(cell.x * f32(1.7), tick * f32(3.1), 191);
    density_mul = 1.0f + (level - 0.5f) * 0.7f * c.press[0];
    rule_mul = 1.0f + 0.9f * c.press[0] * w2;
  }

  // One draw per block, compared with the gate below, so a block opens or stays shut as a whole.
  const float r = noise(cell.x, cell.y, 17);
  const float deep = c.zones0.x, sh = c.zones0.y, mid = c.zones1.x, hi = c.zones1.y;
  // Zone 4 is bare paper and has no gate.
  int zone = 4;
  float gate = -1;
  for (float t : {deep, sh, mid, hi})
    if (near(tone, t)) c.flags_out.fragile = true;
  if (tone < deep) {
    zone = 0;
    // The gate rises as the tone gets darker. At tone 0 and density 1 it is 1.1, above the largest
    // possible noise, so black blocks open when the press leaves density alone.
    gate = c.finish2.x * (0.5f + 0.6f * (deep - tone) / std::max(0.001f, deep)) * density_mul;
  } else if (tone < sh) {
    zone = 1;
    gate = c.finish2.x * (0.4f + 0.8f * (sh - tone) / std::max(0.001f, sh - deep)) * density_mul;
  } else if (tone < mid) {
    zone = 2;
    gate = c.finish1.y * (0.3f + 0.95f * (mid - tone) / std::max(0.001f, mid - sh)) * density_mul;
  } else if (tone < hi) {
    zone = 3;
    // Unlike the zone before it, this gate starts at half the density at the mid threshold and
    // falls to 0 at the highlight threshold, thinning the accents out into bare paper.
    gate = c.finish1.y * (1.0f - (tone - mid) / std::max(0.001f, hi - mid)) * 0.5f * density_mul;
  }
  if (zone < 4 && near(r, gate)) c.flags_out.fragile = true;
  const bool open = zone < 4 && r < gate;

  const bool square = c.block.y < 0.5f;
  float factor = 0;
  // Solid shadow blocks keep their size under ordinary moves; only a cut resizes them.
  const bool resized = open && moves_on && (zone != 0 || c.moves.cut());
  if (resized) {
    // The bases match the unresized shapes: 0.625 times the 1.6 used below is a full block, 0.4 is
    // the band from 0.30 to 0.70, and 1 - 2s/b is the square left by a margin of one pixel scale
    // on both sides.
    float base = 0.625f;
    if (zone == 2) base = square ? 1.0f - 2.0f * s / b : 0.4f;
    if (zone == 3) base = 1.0f - 2.0f * s / b;
    factor = c.moves.size_factor(c.flags_out, features(c, origin), base, residual_divide_fused(origin.x, c.res.x),
                                 residual_divide_fused(origin.y, c.res.y));
  }

  const V2 l{(p.x - origin.x) / b, (p.y - origin.y) / b};
  const float ax = std::fabs(l.x - 0.5f), ay = std::fabs(l.y - 0.5f);
  auto inside = [&](float v, float limit) {
    if (near(v, limit)) c.flags_out.fragile = true;
    return v < limit;
  };
  auto between = [&](float v, float lo, float hi_) {
    if (near(v, lo) || near(v, hi_)) c.flags_out.fragile = true;
    return v > lo && v < hi_;
  };
  float coverage = 0;
  F3 ink{0, 0, 0};
  if (open && zone == 0) {
    const float extent = resized ? std::min(1.6f * factor, 1.0f) * shrink : shrink;
    // A full extent skips the edge test, because a sample right on the block's border is 0.5 from
    // the centre and would fail the strict comparison.
    if (extent >= 1.0f || inside(std::max(ax, ay), extent * 0.5f)) coverage = 1;
    ink = scale3(shadow_source, gain);
  } else if (open && zone == 1) {
    const float weight = resized ? shrink * 1.6f * factor : shrink;
    const float th = clampf(c.scan.y, 0.5f * s, 4.0f * s);
    // Lines are placed by frame position, not block position, so they run on unbroken through
    // neighbouring blocks. The cap of four pixel scales applies before the weight.
    const float h = rule(fractf(p.y / c.scan.x) * c.scan.x, c.scan.x, std::min(4.0f * s, th * rule_mul) * weight);
    float v = 0;
    if (c.finish0.x > 0.001f) {
      const float pick = noise(cell.x, cell.y, 53);
      if (near(pick, c.finish0.x)) c.flags_out.fragile = true;
      if (pick < c.finish0.x) {
        const float tv = clampf(c.vline.y, 0.5f * s, 4.0f * s);
        v = rule(fractf(p.x / c.vline.x) * c.vline.x, c.vline.x, std::min(4.0f * s, tv * rule_mul) * weight);
      }
    }
    // Joins the two line sets without counting crossings twice: 0.5 and 0.5 give 0.75, not 1.
    coverage = 1.0f - (1.0f - h) * (1.0f - v);
    ink = scale3(shadow_source, gain);
  } else if (open && zone == 2) {
    bool hit;
    if (resized) {
      const float e = std::min(factor, 1.0f) * 0.5f * shrink;
      // Bars are limited along one axis only, so a resized wide or tall bar still spans its block
      // along the other.
      hit = square ? inside(std::max(ax, ay), e) : c.block.y < 1.5f ? inside(ay, e) : inside(ax, e);
    } else if (shrink < 1.0f) {
      V2 half{(0.5f - s / b) * shrink, (0.5f - s / b) * shrink};
      if (!square) half = c.block.y < 1.5f ? V2{0.5f * shrink, 0.2f * shrink} : V2{0.2f * shrink, 0.5f * shrink};
      hit = inside(ax, half.x) && inside(ay, half.y);
    } else if (square) {
      const float m = s / b;
      hit = between(l.x, m, 1.0f - m) && between(l.y, m, 1.0f - m);
    } else if (c.block.y < 1.5f) {
      hit = between(l.y, 0.30f, 0.70f);
    } else {
      hit = between(l.x, 0.30f, 0.70f);
    }
    coverage = hit ? 1.0f : 0.0f;
    ink = scale3(mid_ink, gain);
  } else if (open && zone == 3) {
    // Accents are squares whatever the block shape setting, and their ink is the mid ink laid at
    // 55% over the already grained paper.
    bool hit;
    if (resized) {
      hit = inside(std::max(ax, ay), std::min(factor, 1.0f) * 0.5f * shrink);
    } else if (shrink < 1.0f) {
      hit = inside(std::max(ax, ay), (0.5f - s / b) * shrink);
    } else {
      const float m = s / b;
      hit = between(l.x, m, 1.0f - m) && between(l.y, m, 1.0f - m);
    }
    coverage = hit ? 1.0f : 0.0f;
    ink = mix3(paper, scale3(mid_ink, gain), 0.55f);
  }

  F3 out_rgb = paper;
  float alpha = paper_a;
  if (coverage > 0) {
    const float k = field_runs ? coverage * field_alpha : coverage;
    out_rgb = mix3(paper, ink, k);
    // Ink can raise the paper's alpha towards the source coverage but never lowers it, so inks
    // stay visible on clear paper.
    alpha = mixf(paper_a, std::max(paper_a, work_a), k);
  }
  if (transparent) alpha = work_a;
  return {out_rgb[0], out_rgb[1], out_rgb[2], alpha};
}

}  // namespace

std::optional<std::vector<Pixel>> draw(const std::vector<Rgba>& source, Size source_size, Size output_size,
                                       const blocks::PaperPrintParams& p, const blocks::MovesParams& moves,
                                       const blocks::FieldParams& field) {
  // A difference in either dimension selects the canvas path, which also switches the block edge
  // used for reads to source pixels.
  const bool canvas = source_size.width != output_size.width || source_size.height != output_size.height;
  Ctx c{source,       source_size,   f4(p.paperCol),   f4(p.midCol),  f4(p.shadowCol), f4(p.accentCol),
        f4(p.press),  f2(p.resolution), f2(p.tone),    f2(p.tone2),   f2(p.block),     f2(p.zones0),
        f2(p.zones1), f2(p.scan),    f2(p.vline),      f2(p.finish0), f2(p.finish1),   f2(p.finish2),
        f2(p.flags),  f2(p.pressPhase), f32(p.pixelScale), f32(p.landingSteps),
        canvas ? f32(p.canvasBlock) : f32(p.block.x), canvas, motion::model::Field(field),
        motion::model::Moves(moves), {}};
  // The sample function assumes that a pixel prints from its own position, which a shift would
  // break.
  if (c.moves.active() && c.moves.shift()) return std::nullopt;

  int n = 1;
  // Below pixel scale 1 more samples are averaged per axis, up to 4: a scale of 0.5 takes 2 and
  // 0.4 takes 3.
  if (c.s < 1.0f) n = static_cast<int>(clampf(std::ceil(1.0f / c.s), 1, 4));
  return test::averaged_pixels<Pixel>(output_size, n, c.flags_out, [&](float x, float y) { return mark(c, {x, y}); });
}

}  // namespace qv::fx::paper_print::model
