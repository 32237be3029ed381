/*
 * Computes on the CPU the pixels expected of the crosshatch shader, in f32 and in the shader's
 * order of operations. `draw` narrows the blocks, works out the layer directions once and averages
 * samples per output pixel. For each sample `hatch_at` finds the stroke width, composites the
 * layers that `stroke` returns and lays them over the paper, whose alpha comes from `matte`.
 * Decisions too close to call set the shared `flags.fragile` along the way.
 */
#include "render/fx/crosshatch/crosshatch_model.h"

#include <algorithm>
#include <cmath>

#include "render/graph/look/shader_math.h"
#include "render/node/twin_math.h"
#include "render/node/twin_samples.h"
#include "render/shared/motion/motion_model.h"

namespace qv::fx::crosshatch::model {

namespace {

using namespace qv::test::twin;
using motion::model::F3;

using V2 = qv::test::twin::Point;

// Within these of a decision edge an answer is fragile: quotients and the
// platform power may differ from the GPU's in the last bits.
constexpr float hair = 1e-4f;
// The tighter margin, for line and segment ratios and the drop hash, where `hair` would mark far
// more pixels.
constexpr float fine = 1e-5f;
bool near(float a, float b, float within = hair) { return std::fabs(a - b) < within; }

using qv::look::residual_divide;

// Inputs snap to steps of 1/256 first, so last-bit differences in position can't change the hash.
// The result lies in 0 to 1.
float noise(float x, float y, float seed) {
  const float qx = std::floor(x * 256.0f + 0.5f) / 256.0f;
  const float qy = std::floor(y * 256.0f + 0.5f) / 256.0f;
  const float s = std::fma(qx, f32(12.9898), std::fma(qy, f32(78.233), std::fma(seed, f32(37.719), 0.0f)));
  return fractf(std::fma(look::repro_sin(s), f32(43758.5453), 0.0f));
}

// A hash input within a hair of its 1/256 rounding edge.
bool near_grid(float x) {
  // A fraction near 0 or 1 means the floor in `noise` could go either way: x = 1/512 gives exactly
  // 1.0 before the fraction is taken.
  const float v = fractf(x * 256.0f + 0.5f);
  return v < 1e-3f || v > 1 - 1e-3f;
}

// Holds the pixels by reference, so the source must outlive it. `flags` is written during
// sampling, which is why the functions that judge edges take it non-const.
struct Ctx {
  const std::vector<Rgba>& px;
  Size src_size;
  std::array<float, 4> fg, bg, tone, hatch, style, redraw, loops;
  float res_x, res_y, s, gain, glow_width, line_offset;
  bool canvas;
  float canvas_x, canvas_y;
  motion::model::Moves moves;
  motion::model::Flags flags;

  Rgba texel(int x, int y) const { return qv::test::twin::texel_at(px, src_size, x, y); }
};

float tone_of(const Ctx& c, F3 rgb) {
  float v = clampf(luminance(rgb), 0, 1);
  // An exponent of exactly 1 skips the power, which would only add rounding differences. The floor
  // prevents a division by zero.
  if (c.tone[2] != 1.0f) v = std::pow(v, 1.0f / std::max(c.tone[2], f32(0.0001)));
  // Contrast pivots on 0.5: v = 0.7 with `tone[1]` = 50 gives 0.8. Brightness of 10 then lifts it
  // to 0.9, and inversion turns that into 0.1, which hatches densely.
  v = (v - 0.5f) * (1.0f + c.tone[1] / 100.0f) + 0.5f;
  v = clampf(v + c.tone[0] / 100.0f, 0, 1);
  if (c.tone[3] > 0.5f) v = 1.0f - v;
  return v;
}

// The zero defaults mean "nothing drawn"; the early returns in `stroke` rely on them.
struct Stroke {
  float ink = 0, glow = 0;
  F3 rgb{};
};

// Finds the line of layer `k` nearest to `p`, then the segment along it, and lets the source at
// the segment's start decide whether the whole segment is drawn. Deciding per segment keeps each
// stroke uniform along its length.
Stroke stroke(Ctx& c, V2 p, V2 dir, int k, float width_scale) {
  Stroke out;
  const float s = c.s;
  const bool redrawing = c.redraw[0] > 0;
  // In canvas pixels: `hatch[0]` = 5 gives 18 - 8.5 = 9.5, and from about 8.24 upward the spacing
  // stays at 4.
  const float canvas_spacing = std::max(4.0f, 18.0f - f32(1.7) * c.hatch[0]);
  const float spacing = canvas_spacing * s;
  const V2 normal{-dir.y, dir.x};
  // The slide shifts the lines along their normal. It is subtracted again when `sample` is formed,
  // so the sample lies on the line as drawn.
  const float slide_doc = redrawing ? dir.y * c.line_offset : 0.0f;
  const float slide = slide_doc * s;
  const float cc = p.x * normal.x + p.y * normal.y + slide;
  const float ratio = residual_divide(cc, spacing);
  // The nearest line changes at a fraction of one half, so close to it the GPU may pick the
  // neighbour.
  if (near(fractf(ratio), 0.5f, fine)) c.flags.fragile = true;
  const float line_index = std::nearbyint(ratio);
  const float line = line_index * spacing;
  const float dist = std::fabs(cc - line);
  const float half_width = std::max(f32(0.1) * s, c.hatch[3]) * 0.5f * width_scale;
  if (near(dist, half_width + c.glow_width + 0.5f)) c.flags.fragile = true;
  // The extra half pixel leaves room for the antialiased rim; beyond it neither ink nor glow can
  // reach.
  if (dist > half_width + c.glow_width + 0.5f) return out;
  const float seg_ratio = residual_divide(p.x * dir.x + p.y * dir.y, 5.0f * s);
  if (near(fractf(seg_ratio), 0, fine) || near(fractf(seg_ratio), 1, fine)) c.flags.fragile = true;
  // Segments are 5 canvas pixels long: at scale 1 a distance of 12 along the stroke gives segment
  // 2, starting at 10.
  const float segment = std::floor(seg_ratio);

  V2 sample, bounds, hash_at;
  float back;
  // Canvas sampling works in source pixels, raster sampling in output pixels. `hash_at` is in
  // unscaled units in both, so the pixel scale does not reseed the strokes.
  if (c.canvas) {
    const float along = 5.0f * segment, across = line_index * canvas_spacing;
    sample = {dir.x * along + normal.x * across - normal.x * slide_doc,
              dir.y * along + normal.y * across - normal.y * slide_doc};
    bounds = {c.canvas_x, c.canvas_y};
    hash_at = sample;
    back = 2.5f;
  } else {
    const float along = segment * (5.0f * s);
    sample = {dir.x * along + normal.x * line - normal.x * slide, dir.y * along + normal.y * line - normal.y * slide};
    bounds = {c.res_x, c.res_y};
    hash_at = {sample.x / s, sample.y / s};
    back = 2.5f * s;
  }
  if (sample.x < 0 || sample.y < 0 || sample.x >= bounds.x || sample.y >= bounds.y) return out;
  const Rgba texel = c.texel(static_cast<int>(std::floor(sample.x)), static_cast<int>(std::floor(sample.y)));
  if (texel[3] < 10.0f / 255.0f) return out;
  const float tone = tone_of(c, {texel[0], texel[1], texel[2]});
  // Limits fall by layer: 0.72, 0.54, 0.36, 0.18 for the first four. A tone of 0.4 therefore gets
  // layers 0 and 1 but not 2.
  const float threshold = 0.72f - 0.18f * static_cast<float>(k);
  if (near(tone, threshold)) c.flags.fragile = true;
  if (!(tone < threshold)) return out;
  if (near_grid(hash_at.x) || near_grid(hash_at.y)) c.flags.fragile = true;
  float reink = 0;
  if (redrawing) {
    // Redraw acts on blocks of 140 x 140 units: `redraw[0]` sets the share of blocks that change,
    // and the second hash gives each its own phase. The remainder by `redraw[2]` makes the ticks
    // cycle, and the factor 31 moves the seed to a different pattern.
    const float rx = std::floor(hash_at.x / 140.0f), ry = std::floor(hash_at.y / 140.0f);
    if (noise(f32(5.1) * rx, f32(7.7) * ry, 179.0f) < std::min(1.0f, c.redraw[0])) {
      const float tick =
          std::floor(c.redraw[3] * c.redraw[2] + 9.0f * noise(f32(3.3) * rx, f32(9.1) * ry, 173.0f));
      reink = std::fmod(tick, c.redraw[2]) * 31.0f;
    }
  }
  const float h = noise(hash_at.x, hash_at.y, static_cast<float>(k) + c.style[2] + reink);
  if (near(h, c.style[0], fine)) c.flags.fragile = true;
  // Drops segments at random: `style[0]` = 0.3 removes about three in ten.
  if (!(h > c.style[0])) return out;
  // The colour is read half a segment behind the point that decided the tone.
  const Rgba hit = c.texel(static_cast<int>(std::floor(sample.x - dir.x * back)),
                           static_cast<int>(std::floor(sample.y - dir.y * back)));
  out.rgb = {hit[0], hit[1], hit[2]};
  // Overlap of a one-pixel window with the stroke: half width 1 at distance 1.2 covers 0.3 of the
  // pixel.
  out.ink = clampf(std::min(0.5f, half_width - dist) - std::max(-0.5f, -half_width - dist), 0, 1);
  if (c.glow_width > 0 && dist > half_width) {
    // Fades from 1 at the stroke's rim to 0 at the glow width; squaring leaves 0.25 at the
    // midpoint.
    const float g = clampf(1.0f - (dist - half_width) / std::max(c.glow_width, f32(0.0001)), 0, 1);
    out.glow = g * g;
  }
  return out;
}

// Source alpha under an output position: the nearest texel on the raster path and at canvas scales
// up to 1, bilinear above that so enlarged edges stay smooth.
float matte(const Ctx& c, V2 f) {
  if (!c.canvas)
    return clampf(c.texel(static_cast<int>(std::floor(f.x)), static_cast<int>(std::floor(f.y)))[3], 0, 1);
  const V2 cp{f.x / c.s, f.y / c.s};
  if (c.s <= 1.0f)
    return clampf(c.texel(static_cast<int>(std::floor(cp.x)), static_cast<int>(std::floor(cp.y)))[3], 0, 1);
  // Texel centres sit at half coordinates, so the shift makes `tx` and `ty` the weights between
  // neighbouring centres.
  const V2 q{cp.x - 0.5f, cp.y - 0.5f};
  const int ax = static_cast<int>(std::floor(q.x)), ay = static_cast<int>(std::floor(q.y));
  const float tx = q.x - std::floor(q.x), ty = q.y - std::floor(q.y);
  const float top = mixf(c.texel(ax, ay)[3], c.texel(ax + 1, ay)[3], tx);
  const float bottom = mixf(c.texel(ax, ay + 1)[3], c.texel(ax + 1, ay + 1)[3], tx);
  return clampf(mixf(top, bottom, ty), 0, 1);
}

Rgba hatch_at(Ctx& c, V2 f, const std::array<V2, 5>& dirs) {
  const float s = c.s;
  V2 p = f;
  float width_scale = 1;
  if (c.moves.active()) {
    const V2 at_f = c.canvas ? V2{f.x / s, f.y / s} : f;
    const int ax = static_cast<int>(std::floor(at_f.x)), ay = static_cast<int>(std::floor(at_f.y));
    float edge = 0;
    // Central differences over the four neighbours, read only when the caller asked for edges;
    // otherwise the edge feature stays 0.
    if (c.style[3] > 0.5f) {
      auto luma = [&](int x, int y) {
        const Rgba t = c.texel(x, y);
        return motion::model::moves_luma({t[0], t[1], t[2]});
      };
      const float gx = luma(ax - 1, ay) - luma(ax + 1, ay), gy = luma(ax, ay - 1) - luma(ax, ay + 1);
      edge = clampf(2.6f * std::sqrt(gx * gx + gy * gy), 0, 1);
    }
    const Rgba here = c.texel(ax, ay);
    const auto features = motion::model::moves_features({here[0], here[1], here[2]}, edge);
    // 0.625 * 1.6 is 1, the width used without moves; the clamp stops strokes at 2.2 times that.
    width_scale =
        clampf(c.moves.size_factor(c.flags, features, 0.625f, f.x / c.res_x, f.y / c.res_y) * 1.6f, 0, 2.2f);
  }
  const int layers = static_cast<int>(clampf(std::nearbyint(c.hatch[1]), 1, 5));
  float ink = 0, glow = 0;
  F3 ink_rgb{c.fg[0], c.fg[1], c.fg[2]}, glow_rgb = ink_rgb;
  // Capped at 5, the size of `dirs`, whatever the block says.
  const int count = std::min(static_cast<int>(std::max(c.loops[0], 0.0f)), 5);
  for (int k = 0; k < count && k < layers; ++k) {
    const Stroke st = stroke(c, p, dirs[static_cast<size_t>(k)], k, width_scale);
    F3 colour;
    for (size_t i = 0; i < 3; ++i) colour[i] = mixf(c.fg[i], st.rgb[i], c.style[1]);
    if (st.ink > 0) {
      // Coverage builds up without passing 1: two strokes of 0.5 give 0.75. The last layer with
      // ink sets the colour, while glow keeps only the strongest.
      ink = 1.0f - (1.0f - ink) * (1.0f - st.ink);
      ink_rgb = colour;
    } else if (st.glow > glow) {
      glow = st.glow;
      glow_rgb = colour;
    }
  }
  const float gain = std::max(c.gain, 0.0f);
  Rgba out;
  // Ink replaces the paper by coverage; glow is added on top, only in the share ink leaves free.
  for (size_t i = 0; i < 3; ++i)
    out[i] = mixf(c.bg[i], ink_rgb[i] * gain, ink) + glow_rgb[i] * gain * glow * (1.0f - ink);
  out[3] = mixf(c.bg[3] * matte(c, f), 1.0f, std::max(ink, glow));
  return out;
}

}  // namespace

std::optional<std::vector<Pixel>> draw(const std::vector<Rgba>& source, Size source_size, Size output_size,
                                       bool canvas, bool footprint,
                                       const blocks::CrosshatchParams& p,
                                       const blocks::MovesParams& moves) {
  Ctx c{source,
        source_size,
        f4(p.fg),
        f4(p.bg),
        f4(p.tone),
        f4(p.hatch),
        f4(p.style),
        f4(p.redraw),
        f4(p.loops),
        f32(p.resolution.x),
        f32(p.resolution.y),
        f32(p.pixelScale),
        f32(p.emissiveGain),
        f32(p.inkGlow),
        f32(p.lineOffset),
        canvas,
        canvas ? f32(p.src.x) : f32(p.resolution.x),
        canvas ? f32(p.src.y) : f32(p.resolution.y),
        motion::model::Moves(moves),
        {}};
  // Shifted positions are not modelled, as `hatch_at` hatches at the unmoved point, so the caller
  // gets no answer rather than a wrong one.
  if (c.moves.active() && c.moves.shift()) return std::nullopt;

  const float half_pi = f32(1.57079632679), tau = f32(6.28318530718);
  const float layers = std::max(1.0f, std::nearbyint(c.hatch[1]));
  // Layers share a quarter turn evenly: three layers stand 30 degrees apart.
  const float step = half_pi / layers;
  std::array<V2, 5> dirs;
  for (int k = 0; k < 5; ++k) {
    const float kf = static_cast<float>(k);
    float angle = kf * step + c.hatch[2];
    if (c.redraw[0] > 0) {
      const float turn = (tau * c.redraw[3]) * c.redraw[1] + 2.4f * kf;
      // Each layer sways at its own phase, by (0.8 + 0.5k) degrees times `redraw[0]`: 1.8 degrees
      // for k = 2 at full strength. The last factor converts degrees to radians.
      angle = angle + (0.8f + 0.5f * kf) * c.redraw[0] * look::repro_sin(turn) * f32(0.01745329252);
    }
    // The cosine is taken as a shifted sine so both components come from the same reproducible
    // function.
    dirs[static_cast<size_t>(k)] = {look::repro_sin(angle + half_pi), look::repro_sin(angle)};
  }

  int n = 1;
  // Sub-samples grow as the scale shrinks: 0.4 gives ceil(2.5) = 3, and anything below a third
  // gives 4.
  if (footprint && c.s < 1.0f) n = static_cast<int>(clampf(std::ceil(1.0f / c.s), 1, 4));
  return test::averaged_pixels<Pixel>(output_size, n, c.flags, [&](float x, float y) { return hatch_at(c, {x, y}, dirs); });
}

}  // namespace qv::fx::crosshatch::model
