/*
 * Computes the crystal picture on the CPU, pixel by pixel, in 32-bit floats. draw builds one
 * Crystal over the source and blocks and calls pixel for each position. pixel first finds where
 * the moves shift it to, lets shade colour that point, then applies the moves' brightness change
 * and the emissive gain. shade returns the glow separately from the colour, because the gain acts
 * on the glow alone. Threshold comparisons are also reported to the shared flags, so the order of
 * calls matters.
 */
#include "render/fx/crystal/crystal_model.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "render/graph/look/shader_math.h"
#include "render/node/twin_math.h"
#include "render/shared/motion/motion_model.h"

namespace qv::fx::crystal::model {

namespace {

using namespace qv::test::twin;
using signal::model::luma;

V3 operator+(V3 a, V3 b) { return {a[0] + b[0], a[1] + b[1], a[2] + b[2]}; }
V3 operator-(V3 a, float s) { return {a[0] - s, a[1] - s, a[2] - s}; }
V3 operator*(V3 a, float s) { return {a[0] * s, a[1] * s, a[2] * s}; }
V3 plus(V3 a, float s) { return {a[0] + s, a[1] + s, a[2] + s}; }
V3 clamp3(V3 a) { return {clampf(a[0], 0, 1), clampf(a[1], 0, 1), clampf(a[2], 0, 1)}; }
float fract(float v) { return v - std::floor(v); }

// Three cosines about a third of a turn apart, each within 0..1. The period is 1, so whole cycles
// of phase come back to the same hue; t = 0 gives roughly (1, 0.26, 0.26).
V3 spectral(float t) {
  const float tau = 6.28318530718f;
  return {0.5f + 0.5f * std::cos(tau * (t + 0.0f)), 0.5f + 0.5f * std::cos(tau * (t + 0.33f)),
          0.5f + 0.5f * std::cos(tau * (t + 0.67f))};
}

// Ordered dither thresholds from 0 to 15/16, repeating every four cells. Masking with 3 also works
// for negative cells, where -1 becomes 3; cell (1, 0) gives 8/16 = 0.5.
float bayer(float x, float y) {
  static constexpr float m[16] = {0, 8, 2, 10, 12, 4, 14, 6, 3, 11, 1, 9, 15, 7, 13, 5};
  return m[(static_cast<int>(y) & 3) * 4 + (static_cast<int>(x) & 3)] / 16.0f;
}

// Holds the source and the block by reference, so both must outlive it. The methods that are not
// const are those that write to flags.
struct Crystal {
  const std::vector<Rgba>& src;
  const blocks::CrystalParams& b;
  motion::model::Field field;
  motion::model::Moves moves;
  float w, h;
  motion::model::Flags flags;

  float f(double v) const { return static_cast<float>(v); }

  // Nearest texel, clamped to the border, from rows stored one after another. In the default
  // rounding mode ties go to the even index, so 2.5 reads 2 and 3.5 reads 4.
  Rgba src_at(V2 p) const {
    const int x = static_cast<int>(clampf(std::nearbyint(p[0]), 0, w - 1));
    const int y = static_cast<int>(clampf(std::nearbyint(p[1]), 0, h - 1));
    return src[size_t(y) * size_t(w) + size_t(x)];
  }

  // Splits the colours along x: red from d to the left, green in place, blue from d to the right.
  V3 chroma_read(V2 p, float d) const {
    return {src_at({p[0] + -1.0f * d, p[1] + 0.0f * d})[0], src_at({p[0] + 0.0f * d, p[1] + 0.0f * d})[1],
            src_at({p[0] + 1.0f * d, p[1] + 0.0f * d})[2]};
  }

  float tone(float l) const { return signal::model::tone(l, {f(b.brightness), f(b.contrast), f(b.gamma)}); }

  struct Shaded {
    V3 rgb, light;
    float a;
  };

  // Works from the bottom up: dimmed base, boxes, dots, sparkle, background pattern. Each step
  // mixes over the previous result, so their order shows in the picture.
  Shaded shade(V2 p) {
    const float ps = f(b.pixelScale);
    const float bv = clampf(f(b.shardLength) / 180.0f, 0, 1);
    const float box_scale = clampf(f(b.boxSize), 0.15f, 1);
    const float dot_bright = clampf(f(b.dotBrightness), 0, 1.5f);
    const float size_var = clampf(f(b.sizeVar), 0, 1);
    const float reach = f(b.dispersion) * 4.0f * ps;
    const Rgba s0 = src_at(p);
    V3 base{s0[0], s0[1], s0[2]};
    if (reach > 0.01f * ps) base = chroma_read(p, reach);
    float lum = tone(luma(base));
    // Inversion changes the luminance that steers the masks, not the base colour itself.
    if (b.invert > 0.5) lum = 1.0f - lum;
    float field_alpha = 1, field_scale = 1;
    bool palette = false;
    V3 palette_colour{};
    const bool on = field.active();
    if (on) {
      // The floor of 1 under the divisor keeps a source one pixel wide or high from dividing by
      // zero.
      const float nx = clampf(p[0] / std::max(1.0f, w - 1.0f), 0, 1), ny = clampf(p[1] / std::max(1.0f, h - 1.0f), 0, 1);
      const float pumped = field.pump(lum);
      const float fv = field.at(flags, nx, ny, field.phase(), pumped);
      // From here lum is the blended value, so the reveal and all the masks below follow the field
      // and not just the picture.
      lum = field.blend_unit(pumped, fv);
      const auto gap = field.gap_factors(flags, fv);
      field_alpha = gap[0] * field.reveal_factors(flags, nx, ny, lum)[0];
      field_scale = gap[1];
      if (field.palette_on()) {
        palette = true;
        const auto c = field.palette_color(field.replace() ? fv : pumped);
        palette_colour = {c[0], c[1], c[2]};
      }
    }
    // Full at a luminance of 0.05 or less and gone at 0.35; 0.20 gives 0.5.
    const float darkness = clampf((0.35f - lum) / 0.30f, 0, 1);
    const float mid = smoothstepf(0.20f, 0.45f, lum) * (1.0f - smoothstepf(0.55f, 0.85f, lum));
    const float high = smoothstepf(0.65f, 0.92f, lum);
    // Richness 0 is grey and 1 is the source colour; above 1 the mix runs past the source and
    // strengthens its colour.
    V3 rgb = mix3({lum, lum, lum}, base, clampf(f(b.colorRichness), 0, 1.5f)) * f(b.baseBrightness);
    V3 light{0, 0, 0};
    const bool gates = field_alpha > 0.004f && field_scale > 0.004f;
    // Boxes come first and dots second, so dots lie over boxes where both fire.
    for (int layer = 0; layer < 2; ++layer) {
      const bool dots = layer == 1;
      // Dots use a finer grid with a minimum cell: at pixel scale 1, a cellSize of 20 gives 6.4,
      // while 5 gives 2.5 instead of 1.6.
      const float size = dots ? std::max(2.5f * ps, f(b.cellSize) * 0.32f) : f(b.cellSize);
      const V2 cell{std::floor(p[0] / size), std::floor(p[1] / size)};
      const V2 local{fract(p[0] / size), fract(p[1] / size)};
      const float r = signal::model::hash(cell[0], cell[1], dots ? 131.0f : 91.0f);
      const float lit = std::max(mid, high);
      // The highest threshold is 15/16 * 0.92 = 0.8625, so a stronger mask than that fires every
      // cell.
      const float threshold = bayer(cell[0], cell[1]) * 0.92f;
      bool fires;
      if (!dots) {
        flags.near(darkness * mixf(0.05f, 1.0f, f(b.glow)), threshold);
        // The separate lower limit matters for cells whose threshold is 0, which would otherwise
        // fire at the faintest darkness.
        fires = darkness > 0.05f && darkness * mixf(0.05f, 1.0f, f(b.glow)) > threshold;
      } else {
        flags.near(lit * mixf(0.10f, 1.0f, f(b.shardDensity)), threshold);
        fires = lit > 0.02f && lit * mixf(0.10f, 1.0f, f(b.shardDensity)) > threshold;
      }
      if (!(fires && gates)) continue;
      float hw, hh;
      if (!dots) {
        // At size_var 0 boxes share a factor of 0.70; at 1 it runs from 0.20 up to 1.30 as the
        // spot gets darker.
        const float t = mixf(0.70f, 0.20f + darkness * 1.10f, size_var);
        const float bx = clampf(box_scale * t * mixf(0.90f, 1.10f, r), 0.12f, 1.30f);
        hw = bx * 0.55f;
        hh = bx * 0.32f;
      } else {
        // The opposite direction to the boxes: with full variation, brighter highlights shrink the
        // dots from 1.30 towards 0.20.
        const float t = mixf(0.65f, 0.20f + (1.0f - high) * 1.10f, size_var);
        const float hs = clampf(box_scale * 0.50f * t * mixf(0.85f, 1.15f, r), 0.06f, 0.65f);
        hw = hs * 1.20f;
        hh = hs * 0.55f;
      }
      if (on) {
        hw = hw * field_scale;
        hh = hh * field_scale;
      }
      // Distance outside the rectangle in cell units, zero anywhere inside it, so the falloff
      // below starts at the edge.
      const float ox = std::max(0.0f, std::fabs(local[0] - 0.5f) - hw), oy = std::max(0.0f, std::fabs(local[1] - 0.5f) - hh);
      const float outer = std::sqrt(ox * ox + oy * oy);
      float soft;
      if (!dots) {
        soft = 1.0f - smoothstepf(0, std::max((0.5f - hh) * 0.7f, 0.01f), outer);
      } else {
        soft = 1.0f - smoothstepf(0, std::max(0.02f, hh * 0.6f), outer);
        // A dot without coverage would mix in nothing, so leaving here only saves the three source
        // reads.
        if (!(soft > 0)) continue;
      }
      const float shift = dots ? 0.4f : 0.3f;
      // One sampling point for the whole cell, so a facet has a single colour. The random shift
      // moves this point sideways, not the shape.
      const V2 centre{(cell[0] + 0.5f + (r - 0.5f) * shift) * size, (cell[1] + 0.5f) * size};
      // The added 0.3 keeps a little colour split even at zero dispersion.
      const float chroma = (f(b.dispersion) * 1.5f + 0.3f) * size * hw;
      const V3 tap = chroma_read(centre, chroma);
      V3 silver = dots ? V3{0.97f, 0.95f, 0.93f} : V3{0.96f, 0.94f, 0.92f};
      if (palette) silver = palette_colour;
      const float sheen = dots ? cell[0] * 0.17f + cell[1] * 0.11f + f(b.loopPhase) * f(b.dotCycles)
                               : cell[0] * 0.21f + cell[1] * 0.13f + f(b.loopPhase) * f(b.boxCycles);
      // Subtracting luma leaves only the tint of the sampled colour, and subtracting 0.5 centres
      // the rainbow on zero, so both colour the silver without a fixed lift.
      const V3 colour = silver + (tap - luma(tap)) * 0.55f + (spectral(sheen) - 0.5f) * f(b.rainbowSheen) * 0.55f;
      const float vary = mixf(1.0f - bv * 0.55f, 1.0f + bv * 0.55f, r);
      float a;
      if (!dots) {
        float intensity = darkness * vary * f(b.glossiness);
        if (on) intensity = intensity * field_alpha;
        a = clampf(intensity * soft, 0, 1);
      } else {
        float k = soft * dot_bright * vary * (0.55f + 0.45f * lum);
        if (on) k = k * field_alpha;
        a = clampf(k, 0, 1);
      }
      rgb = mix3(rgb, colour, a);
      // Starts black and takes the same coverage as rgb, so it ends up holding the glow without
      // the base picture.
      light = mix3(light, clamp3(colour), a);
    }
    // Dividing by the pixel scale makes sparkles and patterns grow with it.
    const V2 q{p[0] / ps, p[1] / ps};
    // The floor makes sparkles change in steps, three per unit of clock: 1.5 is step 4. A
    // shimmerSpeed of 0 leaves the same ones in place.
    const float roll =
        signal::model::hash(std::floor(q[0]), std::floor(q[1]), 113.0f + std::floor(f(b.sparkleClock) * 3.0f) * f(b.shimmerSpeed));
    // Glossiness lowers the bar from 0.997 to 0.962, which lets more rolls through.
    const float cut = mixf(0.997f, 0.962f, f(b.glossiness));
    if (lum > 0.12f) flags.near(roll, cut);
    if (roll > cut && lum > 0.12f) {
      const V3 hue = spectral(q[0] * 0.012f + q[1] * 0.009f + f(b.loopPhase) * f(b.sparkleHueCycles));
      const V3 colour = mix3({1.0f, 0.98f, 0.92f}, hue, f(b.rainbowSheen) * 0.5f);
      rgb = mix3(rgb, colour, 0.85f);
      light = mix3(light, clamp3(colour), 0.85f);
    }
    const float pattern = f(b.bgPattern);
    const V3 fg{f(b.fg.x), f(b.fg.y), f(b.fg.z)};
    // The pattern code arrives as a float, so it is matched by half-unit ranges around 1 and 2,
    // with anything above 2.5 taking the diagonals. Patterns touch rgb only and are therefore not
    // raised by the emissive gain.
    if (pattern > 0.5f && pattern < 1.5f) {
      const float cx = fract(q[0] / 3.5f) - 0.5f, cy = fract(q[1] / 3.5f) - 0.5f;
      const float v = std::sqrt(cx * cx + cy * cy) * 2.0f;
      if (v < (0.35f + lum * 0.30f) * (0.5f + mid * 0.6f)) rgb = plus(plus(rgb, 0.05f), 0.10f * mid);
    } else if (pattern > 1.5f && pattern < 2.5f) {
      if (fract(q[0] / 4.0f) * 4.0f < 0.5f || fract(q[1] / 4.0f) * 4.0f < 0.5f) rgb = mix3(rgb, fg, 0.06f * lum);
    } else if (pattern > 2.5f) {
      if (fract((q[0] - q[1]) / 4.0f) * 4.0f < 0.5f || fract((q[0] + q[1]) / 4.0f) * 4.0f < 0.5f)
        rgb = mix3(rgb, fg, 0.06f * lum);
    }
    const float m = clampf(src_at(p)[3], 0, 1);
    return {rgb, light, std::max(f(b.paperAlpha) * m, m)};
  }

  motion::model::Features features(V2 p) const {
    const auto read = [&](float x, float y) { return src_at({clampf(x, 0, w - 1), clampf(y, 0, h - 1)}); };
    return qv::test::twin::moves_features_at(read, clampf(p[0], 0, w - 1), clampf(p[1], 0, h - 1), 1.0f,
                                             b.needsEdge > 0.5);
  }

  Rgba pixel(V2 frag) {
    V2 p = frag;
    if (moves.shift()) {
      const float cs = std::max(f(b.cellSize), 1.0f);
      for (int i = 0; i < static_cast<int>(std::max(f(b.loops), 0.0f)); ++i) {
        // Snapping to the cell's corner gives a whole cell one offset, so it moves as a block.
        const V2 o{std::floor(look::exact_div(p[0], cs)) * cs, std::floor(look::exact_div(p[1], cs)) * cs};
        const auto off = moves.offset(flags, features(o), look::exact_div(o[0], std::max(w, 1.0f)),
                                      look::exact_div(o[1], std::max(h, 1.0f)), f(b.cellSize), w, h);
        // Each round starts again from frag and does not add to the last offset; it only re-reads
        // the offset at the place reached so far. Zero loops leaves the pixel unshifted.
        p = {frag[0] - off[0], frag[1] - off[1]};
      }
    }
    const Shaded s = shade(p);
    if (s.a <= 0.001f) return {0, 0, 0, 0};
    V3 colour = clamp3(s.rgb);
    if (moves.active()) {
      // The luminance change is added equally to all channels: from 0.4 to 0.5 adds 0.1 to each,
      // before clamping.
      const float lum = luma(colour);
      const float moved = moves.size_factor(flags, features(p), lum, p[0] / w, p[1] / h);
      colour = clamp3(plus(colour, moved - lum));
    }
    // Comes after the last clamp, so a gain above 1 can push the result past 1. A gain of 1
    // changes nothing, and 0 takes the glow away again.
    colour = colour + s.light * (std::max(f(b.emissiveGain), 0.0f) - 1.0f);
    return {std::max(colour[0], 0.0f), std::max(colour[1], 0.0f), std::max(colour[2], 0.0f), s.a};
  }
};

}  // namespace

// The size comes from the block's resolution, not from the vector, so source must hold width *
// height texels.
std::optional<std::vector<Pixel>> draw(const std::vector<Rgba>& source, const blocks::CrystalParams& params,
                                       const blocks::FieldParams& field, const blocks::MovesParams& moves) {
  const float w = static_cast<float>(params.resolution.x), h = static_cast<float>(params.resolution.y);
  Crystal c{source, params, motion::model::Field(field), motion::model::Moves(moves), w, h, {}};
  return signal::model::footprint_pixels(static_cast<size_t>(w), static_cast<size_t>(h), 1, false, c.flags,
                                         [&](float x, float y) { return c.pixel({x, y}); });
}

}  // namespace qv::fx::crystal::model
