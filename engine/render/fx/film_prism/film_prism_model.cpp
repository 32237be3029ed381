/*
 * Works out the film look one output pixel at a time on the CPU. `draw` gathers the block, the
 * moves and the tone values into one Ctx and hands its `pixel` to the shared footprint helper.
 * `pixel` warps the read point, layers trail, halation and leak with screen blends, then grades,
 * tones, masks and decodes the result. Picture reads go through `sample`, which also marks the
 * shared flags, so one doubtful read anywhere marks the pixel's result.
 */
#include "render/fx/film_prism/film_prism_model.h"

#include <algorithm>
#include <cmath>

#include "render/graph/look/shader_math.h"
#include "render/node/twin_math.h"
#include "render/shared/motion/motion_model.h"
#include "render/shared/signal/signal_model.h"
#include "render/shared/wgsl/color_model.h"

namespace qv::fx::film_prism::model {

namespace {

using namespace qv::test::twin;
namespace mm = motion::model;
namespace sm = signal::model;

// Screen blend weighted by `a`: weight 0 gives the base back, and over black the result is blend *
// a. Base 0.5 with blend 0.5 at full weight gives 1 - 0.5 * 0.5 = 0.75.
V3 screen(V3 base, V3 blend, float a) {
  a = clampf(a, 0, 1);
  V3 out{};
  for (int k = 0; k < 3; ++k) out[k] = mixf(base[k], 1.0f - (1.0f - base[k]) * (1.0f - blend[k]), a);
  return out;
}
float dist(float ax, float ay, float bx, float by) { return std::hypot(ax - bx, ay - by); }

// Holds the source and the block by reference, so it must not outlive them. Methods that sample
// are not const because they may set `flags`; the leak and the grade read no texels and are.
struct Ctx {
  const std::vector<Rgba>& px;
  const blocks::FilmPrismParams& b;
  mm::Moves moves;
  float w, h, ps;
  V3 tone;
  mm::Flags flags;

  // Narrows a block value to float before any arithmetic, so that sums and comparisons run at
  // float precision.
  float p(double v) const { return f32(v); }

  // A read point on a texel border: the GPU's sine and cosine may put it
  // on the other side.
  void near_border(float v) {
    // Exactly whole coordinates, such as those clamped to 0 or w - 1, are not flagged; 3.00005 is,
    // being within 1e-4 of a border.
    const float f = v - std::floor(v);
    if (f != 0.0f && (f < 1e-4f || f > 1.0f - 1e-4f)) flags.fragile = true;
  }

  // Nearest texel with edge clamping and no filtering: in a picture 32 wide, x = -0.3 reads column
  // 0 and x = 32.4 reads column 31.
  Rgba texel(float x, float y) const {
    const float qx = clampf(std::floor(x), 0, w - 1), qy = clampf(std::floor(y), 0, h - 1);
    return px[static_cast<size_t>(qy) * static_cast<size_t>(w) + static_cast<size_t>(qx)];
  }
  Rgba sample(float x, float y) {
    near_border(x);
    near_border(y);
    const Rgba t = texel(x, y);
    // Clamped before encoding, so source values above 1 add nothing extra to the taps.
    return {encode_display(clampf(t[0], 0, 1)), encode_display(clampf(t[1], 0, 1)), encode_display(clampf(t[2], 0, 1)), clampf(t[3], 0, 1)};
  }
  float lum_at(float x, float y) {
    const Rgba c = sample(x, y);
    return sm::luma({c[0], c[1], c[2]});
  }

  mm::Features features(float x, float y) {
    x = clampf(x, 0, w - 1);
    y = clampf(y, 0, h - 1);
    float edge = 0;
    // The four neighbour reads happen only when the moves ask for edges. A luma step of 0.1 on one
    // axis alone gives 0.26.
    if (p(b.needsEdge) > 0.5f) {
      const float t = ps;
      const float gx = lum_at(clampf(x - t, 0, w - 1), y) - lum_at(clampf(x + t, 0, w - 1), y);
      const float gy = lum_at(x, clampf(y - t, 0, h - 1)) - lum_at(x, clampf(y + t, 0, h - 1));
      edge = clampf(std::sqrt(gx * gx + gy * gy) * 2.6f, 0, 1);
    }
    // `sample` returns encoded values, so they are decoded again for the features, now limited to
    // 0..1.
    const Rgba c = sample(x, y);
    return mm::moves_features({decode_display(c[0]), decode_display(c[1]), decode_display(c[2])}, edge);
  }

  bool allows(float x, float y, V3 c) {
    const int mode = static_cast<int>(std::nearbyint(p(b.maskMode)));
    // Returns before any read, so an unmasked pixel cannot be flagged by the corner or threshold
    // checks.
    if (mode == -1) return true;
    float gx = 0, gy = 0;
    if (mode == 5) {
      gx = lum_at(x + ps, y) - lum_at(x - ps, y);
      gy = lum_at(x, y + ps) - lum_at(x, y - ps);
    }
    // The four corner texels averaged stand for the background the score compares against.
    const Rgba c0 = sample(0, 0), c1 = sample(w - 1, 0), c2 = sample(0, h - 1), c3 = sample(w - 1, h - 1);
    const V3 bg{(c0[0] + c1[0] + c2[0] + c3[0]) / 4.0f, (c0[1] + c1[1] + c2[1] + c3[1]) / 4.0f,
                (c0[2] + c1[2] + c2[2] + c3[2]) / 4.0f};
    const float score = sm::mask_score(mode, c, bg, gx, gy);
    flags.near(score, p(b.maskThreshold));
    // The inequality flips the answer when inverted: score 0.3 over threshold 0.2 passes normally
    // and is refused with maskInvert on.
    return (score > p(b.maskThreshold)) != (p(b.maskInvert) > 0.5f);
  }

  V3 split(float rx, float ry, float gx, float gy, float bx, float by) {
    return {sample(rx, ry)[0], sample(gx, gy)[1], sample(bx, by)[2]};
  }

  V3 prism(float x, float y) {
    const float ang = p(b.prismAngle);
    const float dx = std::cos(ang), dy = std::sin(ang);
    const float len = std::max(0.0f, p(b.prismLength));
    // Rounded, then held to 1..24: 0.4 becomes one tap and 100 becomes twenty-four.
    const float n = clampf(std::nearbyint(p(b.prismSamples)), 1, 24);
    V3 rgb{};
    if (len > 0 && p(b.prismIntensity) > 0.01f) {
      for (float s = 1; s <= n; s = s + 1) {
        const float t = s / n;
        // Opacity falls to zero at the last tap (t = 1), so a single tap adds no trail, though its
        // reads can still flag the pixel. At intensity 1 with 6 taps, the first gets about 0.76 /
        // 6 * 2.5 = 0.32.
        const float opacity = clampf(p(b.prismIntensity) * std::pow(1.0f - t, 1.5f) * (1.0f / n) * 2.5f, 0, 1);
        const float d = t * len;
        rgb = screen(rgb,
                     split(x + dx * d, y + dy * d, x + dx * d * 0.2f, y + dy * d * 0.2f, x - dx * d, y - dy * d),
                     opacity);
      }
    }
    const float a = std::max(0.0f, p(b.aberration));
    // The picture itself enters here, at full weight over the trail. With no trail the base is
    // black and the result is the split alone; with no aberration, all three channels read the
    // same point.
    return screen(rgb, split(x + dx * a, y + dy * a, x, y, x - dx * a, y - dy * a), 1);
  }

  V3 halation(float x, float y, V3 rgb) {
    if (p(b.halation) <= 0.01f) return rgb;
    const float o[13][2] = {{0, 0},  {1, 0},  {-1, 0}, {0, 1}, {0, -1}, {f32(0.707), f32(0.707)},
                            {-f32(0.707), f32(0.707)}, {f32(0.707), -f32(0.707)}, {-f32(0.707), -f32(0.707)},
                            {2, 0},  {-2, 0}, {0, 2},  {0, -2}};
    V3 sum{};
    const float blur = p(b.halationBlur);
    for (int i = 0; i < 13; ++i) {
      const Rgba c = sample(x + o[i][0] * blur, y + o[i][1] * blur);
      const float wgt = i == 0 ? 1.0f : f32(0.55);
      for (int k = 0; k < 3; ++k) sum[k] = sum[k] + c[k] * wgt;
    }
    // The sum of the tap weights, 7.6, so a flat area keeps its level: 0.5 all over glows 0.5 in
    // red and about 0.15 in green.
    const float div = 1.0f + 12.0f * f32(0.55);
    const V3 warm{1, 76.0f / 255.0f, 0};
    V3 glow{};
    for (int k = 0; k < 3; ++k) glow[k] = sum[k] / div * warm[k];
    return screen(rgb, glow, p(b.halation));
  }

  // Takes the unwarped position, so leaks stay put when moves shift the picture. The colour comes
  // back already multiplied by its alpha.
  V3 leak_at(float sx, float sy) const {
    if (p(b.lightLeakOpacity) <= 0.01f) return {0, 0, 0};
    const int style = static_cast<int>(std::nearbyint(p(b.lightLeakStyle)));
    const float scale = std::max(f32(0.2), p(b.lightLeakScale));
    const bool animated = p(b.animateLeaks) > 0.5f;
    // Swings between 0.7 and 1.
    const float flutter = animated ? f32(0.85) + std::sin(p(b.leakFlutterAngle)) * f32(0.15) : 1.0f;
    const float drift = animated ? std::sin(p(b.leakDriftAngle)) * 50.0f * ps : 0.0f;
    const float a = p(b.lightLeakOpacity) * flutter;
    float alpha = 0;
    V3 colour{};
    const auto mix3 = [](V3 u, V3 v, float t) {
      return V3{mixf(u[0], v[0], t), mixf(u[1], v[1], t), mixf(u[2], v[2], t)};
    };
    if (style == 4) {
      const float radius = std::max(w, h) * f32(0.65) * scale;
      const float t = clampf(dist(sx, sy, drift, drift * 0.5f) / std::max(radius, 1.0f), 0, 1);
      alpha = a * (1.0f - smoothstepf(0, 1, t));
      colour = mix3({1, 60.0f / 255.0f, 0}, {1, 190.0f / 255.0f, 80.0f / 255.0f}, smoothstepf(0, f32(0.6), t));
    } else if (style == 5) {
      const float c1x = f32(0.1) * w + std::sin(p(b.leakOrbit1x)) * 80.0f * ps;
      const float c1y = f32(0.1) * h + std::cos(p(b.leakOrbit1y)) * 60.0f * ps;
      const float r1 = std::max(w, h) * 0.5f * scale * flutter;
      const float a1 = a * f32(0.9) * (1.0f - smoothstepf(0, 1, dist(sx, sy, c1x, c1y) / std::max(r1, 1.0f)));
      const float c2x = f32(0.9) * w + std::cos(p(b.leakOrbit2x)) * 90.0f * ps;
      const float c2y = f32(0.9) * h + std::sin(p(b.leakOrbit2y)) * 70.0f * ps;
      const float r2 = std::max(w, h) * f32(0.45) * scale * flutter;
      const float a2 = a * f32(0.8) * (1.0f - smoothstepf(0, 1, dist(sx, sy, c2x, c2y) / std::max(r2, 1.0f)));
      // Overlapping flares may add up past 1; the clamp below catches that. The stronger flare
      // alone picks the colour.
      alpha = a1 + a2;
      colour = a2 > a1 ? V3{1, 120.0f / 255.0f, 20.0f / 255.0f} : V3{1, 60.0f / 255.0f, 0};
    } else {
      // Style 0 and any other unlisted value leak from the left edge.
      float d = sx, extent = w;
      if (style == 1) {
        d = w - sx;
      } else if (style == 2) {
        d = sy;
        extent = h;
      } else if (style == 3) {
        d = h - sy;
        extent = h;
      }
      // At scale 1 the leak reaches 35% of the extent, 11.2 pixels of 32, and is zero beyond.
      const float t = clampf(d / std::max(f32(0.35) * scale * extent, 1.0f), 0, 1);
      alpha = a * (1.0f - smoothstepf(0, 1, t));
      colour = mix3({1, 80.0f / 255.0f, 0}, {1, 140.0f / 255.0f, 0}, smoothstepf(0, f32(0.4), t));
    }
    const float k = clampf(alpha, 0, 1);
    return {colour[0] * k, colour[1] * k, colour[2] * k};
  }

  V3 grade(V3 rgb, float sx, float sy) const {
    const float fade = p(b.filmFade), fc = p(b.filmContrast);
    // Lifts black and leaves white: at fade 0.4, 0 becomes 0.4 and 1 stays 1.
    for (float& v : rgb) v = fade + v * (1.0f - fade);
    if (fc > 0.01f)
      for (float& v : rgb) v = mixf(v, v * v * (3.0f - 2.0f * v), fc);
    // Taken once, after fade and contrast, so the three channels are tinted by the same luma.
    const float y = rgb[0] * f32(0.299) + rgb[1] * f32(0.587) + rgb[2] * f32(0.114);
    const V3 hi{35.0f / 255.0f, 15.0f / 255.0f, -25.0f / 255.0f}, lo{-25.0f / 255.0f, 10.0f / 255.0f, 30.0f / 255.0f};
    for (int k = 0; k < 3; ++k)
      rgb[k] = clampf(rgb[k] + hi[k] * (y * y) * p(b.highlightTint) + lo[k] * ((1.0f - y) * (1.0f - y)) * p(b.shadowTint),
                      0, 1);
    if (p(b.grain) > 0.01f) {
      // One grain value per square of `ps` pixels; at scale 2, columns 0 and 1 share a cell.
      const float gx = std::floor(sx / ps) + 0.5f, gy = std::floor(sy / ps) + 0.5f;
      // Only the fraction of this large sum is used, so rounding in it shows directly in the
      // grain; the order of the fused steps matters.
      const float v = std::fma(gx, f32(125.33), std::fma(gy, f32(456.78), p(b.grainPhase)));
      for (float& c : rgb) c = clampf(c + (v - std::floor(v) - 0.5f) * p(b.grain), 0, 1);
    }
    return rgb;
  }

  Rgba pixel(float sx, float sy) {
    const bool on = moves.active();
    float x = sx, y = sy;
    const auto nrm = [&](float v, float size) { return look::residual_divide(v, std::max(size, 1.0f)); };
    if (on) {
      const auto o = moves.offset(flags, features(sx, sy), nrm(sx, w), nrm(sy, h), h / 40.0f, w, h);
      // Subtracting the offset from the read point moves the picture by plus the offset.
      x = sx - o[0];
      y = sy - o[1];
    }
    const Rgba source = sample(x, y);
    const bool allowed = allows(x, y, {source[0], source[1], source[2]});
    const V3 leak = leak_at(sx, sy);
    // Red is 1 in each leak colour, so the largest channel recovers the leak's alpha.
    const float leak_a = clampf(std::max({leak[0], leak[1], leak[2]}), 0, 1);
    V3 rgb = screen(halation(x, y, prism(x, y)), leak, leak_a);
    rgb = sm::tone3(grade(rgb, sx, sy), tone);
    // Adds the same luma change to all channels. A refused pixel skips this but still shows the
    // warped read point.
    if (on && allowed) {
      const float lum = sm::luma(rgb);
      const float moved = moves.size_factor(flags, features(x, y), lum, nrm(x, w), nrm(y, h));
      for (float& v : rgb) v = clampf(v + (moved - lum), 0, 1);
    }
    V3 display{clampf(rgb[0], 0, 1), clampf(rgb[1], 0, 1), clampf(rgb[2], 0, 1)};
    // The level a black picture would have here, with leak, fade, tints, grain and tone applied,
    // so that the gain is measured against it.
    float floor_level = sm::luma(sm::tone3(grade(screen({0, 0, 0}, leak, leak_a), sx, sy), tone));
    if (!allowed) {
      display = {source[0], source[1], source[2]};
      // A refused pixel is its own floor, leaving nothing above the floor to amplify.
      floor_level = sm::luma(display);
    }
    const float gain = sm::floor_gain(display, floor_level, p(b.emissiveGain));
    // The gain multiplies decoded values and is not clamped afterwards; alpha is the source's at
    // the warped point.
    return {decode_display(display[0]) * gain, decode_display(display[1]) * gain, decode_display(display[2]) * gain, source[3]};
  }
};

}  // namespace

std::optional<std::vector<Pixel>> draw(const std::vector<Rgba>& source, const blocks::FilmPrismParams& b,
                                       const blocks::MovesParams& moves) {
  // The source must hold width * height texels in row order, since `texel` indexes it without
  // checking its length.
  Ctx ctx{source, b, mm::Moves(moves), f32(b.resolution.x), f32(b.resolution.y), f32(b.pixelScale),
          {f32(b.brightness), f32(b.contrast), f32(b.gamma)}, {}};
  return sm::footprint_pixels(static_cast<size_t>(ctx.w), static_cast<size_t>(ctx.h), 1, false, ctx.flags,
                              [&](float x, float y) { return ctx.pixel(x, y); });
}

}  // namespace qv::fx::film_prism::model
