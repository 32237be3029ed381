/*
 * Computes the threshold picture on the CPU in f32, one sample at a time. draw narrows the blocks
 * into a Ctx and has averaged_pixels call sample for the positions in each pixel. A sample tones
 * the luminance, adds the rolling light and the shifts from field and moves, cuts or steps the
 * result, and only then picks colour, alpha and gain. The flags in Ctx are shared by all samples
 * of a draw and gather the values that land close to a decision.
 */
#include "render/fx/threshold/threshold_model.h"

#include <algorithm>
#include <cmath>

#include "render/graph/look/shader_math.h"
#include "render/node/twin_math.h"
#include "render/node/twin_samples.h"
#include "render/shared/motion/motion_model.h"

namespace qv::fx::threshold::model {

namespace {

using look::f32;
namespace mm = motion::model;

struct V3 {
  float r = 0, g = 0, b = 0;
};

V3 rgb_of(const Rgba& c) { return {c[0], c[1], c[2]}; }
using qv::test::twin::f4;

using qv::test::twin::mixf;
V3 mix3(V3 a, V3 b, float t) { return {mixf(a.r, b.r, t), mixf(a.g, b.g, t), mixf(a.b, b.b, t)}; }
using qv::test::twin::fractf, qv::test::twin::clampf;
float luminance(V3 c) { return c.r * 0.2126f + c.g * 0.7152f + c.b * 0.0722f; }

struct Sampler {
  const std::vector<Rgba>& px;
  Size size;
  Rgba at(int x, int y) const { return qv::test::twin::texel_at(px, size, x, y); }
};

struct Ctx {
  const Sampler& src;
  mm::Field field;
  mm::Moves moves;
  std::array<float, 4> fg, bg;
  float res_x, res_y, pixel_scale, brightness, contrast, gamma, threshold, levels, dither, invert, color_mode,
      drift, wave_travel, source_ink, gain, needs_edge;
  mm::Flags flags;
};

// The edge gradient asks for neighbours one texel outside the picture at the borders, so
// Sampler::at has to accept such coordinates.
float luma_at(const Ctx& c, int x, int y) {
  const Rgba p = c.src.at(x, y);
  return mm::moves_luma({p[0], p[1], p[2]});
}

float noise(float a, float b, float seed) {
  // The order of the fused steps matters: the next line multiplies the sine by about 43758, so a
  // difference of 0.000001 here moves the noise by about 0.04.
  const float s = std::fma(a, f32(12.9898), std::fma(b, f32(78.233), std::fma(seed, f32(37.719), 0.0f)));
  return fractf(std::fma(look::repro_sin(s), f32(43758.5453), 0.0f));
}

float tone(const Ctx& c, float lum) {
  float v = clampf(lum, 0, 1);
  if (c.gamma != 1.0f) v = std::pow(v, 1.0f / std::max(c.gamma, f32(0.0001)));
  // Contrast pivots on 0.5 and brightness is added after it: 0.6 with contrast 50 and brightness
  // 10 becomes 0.65, then 0.75, and invert makes that 0.25.
  v = (v - 0.5f) * (1.0f + c.contrast / 100.0f) + 0.5f;
  v = clampf(v + c.brightness / 100.0f, 0, 1);
  if (c.invert > 0.5f) v = 1.0f - v;
  return v;
}

constexpr float tau = f32(6.28318530718);

// ---- one sample -------------------------------------------------------------

Rgba sample(Ctx& c, float x, float y) {
  const float w = std::max(c.res_x, 1.0f), h = std::max(c.res_y, 1.0f);
  // The sizes were raised to at least 1, so the upper bound is never below 0, as std::clamp
  // requires.
  const int ix = std::clamp(static_cast<int>(std::floor(x)), 0, static_cast<int>(w) - 1);
  const int iy = std::clamp(static_cast<int>(std::floor(y)), 0, static_cast<int>(h) - 1);
  const float px = static_cast<float>(ix), py = static_cast<float>(iy);
  const Rgba source = c.src.at(ix, iy);

  float grain = 0;
  if (c.dither > 0.5f) {
    const float scale = c.pixel_scale != 0 ? c.pixel_scale : 1.0f;
    // The grain lies within 0.09 either side of zero. At scale 2, positions from 0 up to 2 share
    // one value.
    grain = (noise(std::floor(x / scale), std::floor(y / scale), 4.0f) - 0.5f) * 0.18f;
  }
  float lum = tone(c, luminance(rgb_of(source)) + grain);
  if (c.drift > 0) {
    const float s = (px / w + py / h) * 0.5f;
    // Three waves run along the diagonal, and whole cycles of travel bring the sine back to its
    // start. The result may leave the range 0 to 1.
    lum = lum + 0.18f * c.drift * std::sin(tau * (3.0f * s - c.wave_travel));
  }

  float field_shift = 0, field_shade = lum, field_paper = 0;
  const mm::Field& field = c.field;
  const bool field_on = field.active();
  if (field_on) {
    const float nx = clampf(px / w, 0, 1), ny = clampf(py / h, 0, 1);
    const float pumped = field.pump(lum);
    const float fv = field.at(c.flags, nx, ny, field.phase(), pumped);
    const float blended = field.mode_on() ? field.blend_unit(pumped, fv) : pumped;
    // Kept as a difference so that it can be added to the lift from the moves below.
    field_shift = blended - lum;
    field_shade = field.replace() ? fv : pumped;
    const auto gap = field.gap_factors(c.flags, fv);
    field_paper = 1.0f - gap[0] * gap[1] * field.reveal_factors(c.flags, nx, ny, blended)[0];
  }

  // Dividing by the size less one lets the last pixel reach 1; the field coordinates above divide
  // by the full size. At width 16 the last column is 1 here and 0.9375 there.
  const float nx = clampf(px / std::max(w - 1.0f, 1.0f), 0, 1), ny = clampf(py / std::max(h - 1.0f, 1.0f), 0, 1);
  float edge = 0;
  if (c.needs_edge > 0.5f) {
    const float gx = luma_at(c, ix + 1, iy) - luma_at(c, ix - 1, iy);
    const float gy = luma_at(c, ix, iy + 1) - luma_at(c, ix, iy - 1);
    edge = clampf(std::sqrt(gx * gx + gy * gy) * 2.6f, 0, 1);
  }
  const mm::Features f = mm::moves_features({source[0], source[1], source[2]}, edge);
  const float lift = c.moves.size_factor(c.flags, f, lum, nx, ny) - lum + field_shift;

  const float toned = clampf(lum + lift, 0, 1);
  // With 4 levels, 0.6 becomes 2.4, rounds to 2 and gives 0.5.
  float stepped = std::nearbyint(toned * c.levels) / std::max(c.levels, 1.0f);
  if (c.levels <= 2.0f) {
    // The two-tone cut compares the unclamped sum, and the threshold has no part in the stepped
    // case.
    stepped = lum + lift > c.threshold ? 1.0f : 0.0f;
    c.flags.near(lum + lift, c.threshold);
  } else {
    // Rounding flips where the fraction is one half, so that is the boundary watched here.
    c.flags.near(fractf(toned * c.levels), 0.5f);
  }
  stepped = clampf(stepped, 0, 1);
  stepped = stepped + (1.0f - stepped) * field_paper;

  float ink_weight = 1.0f - stepped;
  const V3 fg{c.fg[0], c.fg[1], c.fg[2]}, bg{c.bg[0], c.bg[1], c.bg[2]}, src = rgb_of(source);
  V3 rgb;
  // Source ink takes precedence over the colour mode. At full strength the ink is 68% source and
  // 32% foreground.
  if (c.source_ink > 0.001f) {
    rgb = mix3(mix3(fg, mix3(src, fg, 0.32f), c.source_ink), bg, stepped);
  } else {
    rgb = mix3(fg, bg, stepped);
    // Both source colour modes ignore the step, so the whole pixel counts as ink for alpha and
    // gain.
    if (c.color_mode > 1.5f) {
      rgb = mix3(src, fg, 0.32f);
      ink_weight = 1;
    } else if (c.color_mode > 0.5f) {
      rgb = src;
      ink_weight = 1;
    }
  }
  if (field_on && field.palette_on()) {
    const mm::F3 dye = field.palette_color(field_shade);
    rgb = mix3({dye[0], dye[1], dye[2]}, bg, stepped);
    // The palette replaces whichever colour was chosen above, so the weight must go back to the
    // step.
    ink_weight = 1.0f - stepped;
  }

  const float matte = clampf(source[3], 0, 1);
  float alpha;
  if (c.bg[3] < 0.999f) {
    const float ink_a = clampf(ink_weight, 0, 1), paper_a = clampf(c.bg[3], 0, 1);
    // Ink is laid over translucent paper: ink 0.25 on paper 0.5 gives 0.25 + 0.5 × 0.75 = 0.625
    // before the matte.
    alpha = matte * (ink_a + paper_a * (1.0f - ink_a));
  } else {
    alpha = std::max(c.bg[3] * matte, source[3]);
  }
  // Gain acts by ink share, so gain 3 at weight 0.5 doubles the colour, while pure paper stays as
  // it is.
  const float g = mixf(1.0f, std::max(c.gain, 0.0f), ink_weight);
  return {rgb.r * g, rgb.g * g, rgb.b * g, alpha};
}

}  // namespace

std::optional<std::vector<Pixel>> draw(const std::vector<Rgba>& source, Size size, const Blocks& b) {
  const Sampler sampler{source, size};
  const blocks::ThresholdParams& p = b.params;
  // The values are matched to Ctx by position, so a new float must be added at the same place in
  // both lists or the lanes shift silently.
  Ctx c{sampler, mm::Field(b.field), mm::Moves(b.moves), f4(p.fg), f4(p.bg), f32(p.resolution.x), f32(p.resolution.y), f32(p.pixelScale), f32(p.brightness),
        f32(p.contrast), f32(p.gamma), f32(p.threshold), f32(p.levels), f32(p.dither), f32(p.invert),
        f32(p.colorMode), f32(p.drift), f32(p.waveTravel), f32(p.sourceInk), f32(p.emissiveGain), f32(p.needsEdge)};

  int n = 1;
  // Scale 0.5 gives 2 and 0.3 gives 4. A scale of 0 divides to infinity, which the clamp brings
  // down to 4.
  if (c.pixel_scale < 1.0f && c.dither > 0.5f) n = static_cast<int>(clampf(std::ceil(1.0f / c.pixel_scale), 1, 4));

  return test::averaged_pixels<Pixel>(size, n, c.flags, [&](float x, float y) { return sample(c, x, y); });
}

}  // namespace qv::fx::threshold::model
