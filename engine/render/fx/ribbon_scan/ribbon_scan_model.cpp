/*
 * Computes on the CPU the pixels the ribbon scan should draw, so that tests can compare them with
 * the GPU's. For each sample it finds the column, applies the mask, slides the column, then shades
 * it, lays beads over it, maps it to the palette and mixes it with the paper. The arithmetic is
 * done in f32 and in a fixed order, since a reordered sum could differ in its last bits. Decisions
 * that fall close to an edge are noted in one shared set of flags along the way.
 */
#include "render/fx/ribbon_scan/ribbon_scan_model.h"

#include <algorithm>
#include <cmath>

#include "render/graph/look/shader_math.h"
#include "render/node/twin_math.h"
#include "render/shared/motion/motion_model.h"
#include "render/shared/signal/signal_model.h"

namespace qv::fx::ribbon_scan::model {

namespace {

using namespace qv::test::twin;
namespace mm = motion::model;
namespace sm = signal::model;

// Holds references to the source and the parameter block, so it must not outlive the call to draw
// that builds it. The helpers that may hit an edge write to flags and are therefore not const.
struct Ctx {
  const std::vector<Rgba>& px;
  Size src;
  const blocks::RibbonParams& b;
  mm::Moves moves;
  float w, h, s;
  V3 tone;
  mm::Flags flags;
  const Layer* layer;

  float p(double v) const { return f32(v); }
  bool same_size() const { return static_cast<float>(src.width) == w && static_cast<float>(src.height) == h; }

  void near_half(float v) {
    const float f = v - std::floor(v);
    // An exact half is not marked, because nearbyint settles it by rule: in the default rounding
    // mode 2.5 goes to 2. Only values close to a half could round either way.
    if (f != 0.5f) flags.near(f, 0.5f);
  }
  Rgba texel(float x, float y) const {
    // Clamping repeats the border texels, so callers may ask for positions outside the source.
    const float qx = clampf(x, 0, static_cast<float>(src.width) - 1), qy = clampf(y, 0, static_cast<float>(src.height) - 1);
    return px[static_cast<size_t>(qy) * src.width + static_cast<size_t>(qx)];
  }
  // Takes a position in output pixels and returns the nearest source texel.
  Rgba read(float x, float y) {
    if (same_size()) {
      near_half(x);
      near_half(y);
      return texel(std::nearbyint(x), std::nearbyint(y));
    }
    const float kx = static_cast<float>(src.width) / w, ky = static_cast<float>(src.height) / h;
    // Snapping to 1/1024 of a texel removes tiny scaling errors before the rounding. With a source
    // half as wide as the output, x = 10.5 becomes 5.25 and reads texel 5.
    const float qx = std::nearbyint(x * kx * 1024.0f) / 1024.0f, qy = std::nearbyint(y * ky * 1024.0f) / 1024.0f;
    near_half(qx);
    near_half(qy);
    return texel(std::nearbyint(qx), std::nearbyint(qy));
  }
  V3 rgb_at(float x, float y) {
    const Rgba c = read(x, y);
    return {c[0], c[1], c[2]};
  }

  float hash(float x, float y, float seed) const { return sm::hash(x, y, std::trunc(seed * 65536.0f) / 65536.0f); }
  // Brings v into the range from 0 to l: -5 with a length of 30 becomes 25. Near a whole multiple
  // a hair decides between the first and the last row, so both ends are flagged.
  float wrap(float v, float l) {
    const float q = v / l;
    const float fq = q - std::floor(q);
    flags.near(fq, 0);
    flags.near(fq, 1);
    return std::fma(-std::floor(q), l, v);
  }

  mm::Features features(float x, float y) {
    x = clampf(x, 0, w - 1);
    y = clampf(y, 0, h - 1);
    return qv::test::twin::moves_features_at([&](float ax, float ay) { return rgb_at(ax, ay); }, x, y, s,
                                             p(b.needsEdge) > 0.5f);
  }

  // Returns the slide in output pixels; mark turns it into whole steps. A code other than 1, 2 or
  // 3 falls through to the sum of sines.
  float column_shift(float col, float centre_x) {
    const int mode = static_cast<int>(std::nearbyint(p(b.shiftMode)));
    const float a = p(b.shiftAmount), f = p(b.shiftFreq);
    if (mode == 1) return std::sin(col * f * 5.0f + p(b.waveAngle)) * a;
    if (mode == 2) {
      const float rows = static_cast<float>(src.height), ky = static_cast<float>(src.height) / h;
      float sum = 0;
      for (int i = 0; i < 10; ++i) {
        // Ten rows spread from the first to the last are averaged. The row is divided by ky when
        // read because rgb_at expects output positions. A mean luma of 0.75 with an amount of 35
        // slides the column by 17.5.
        const float y = clampf(std::nearbyint(static_cast<float>(i) / 9.0f * (rows - 1.0f)), 0, rows - 1);
        sum = sum + sm::luma(rgb_at(centre_x, y / ky));
      }
      return (sum / 10.0f - 0.5f) * 2.0f * a;
    }
    if (mode == 3) return (hash(col + p(b.randomTickTerm), 13, 7) - 0.5f) * 2.0f * a;
    // The weights 0.6, 0.3 and 0.1 add up to 1, so the slide stays within the amount.
    return (std::sin(col * f * 3.0f + p(b.noiseAngleA)) * f32(0.6) + std::sin(col * f * f32(7.1) - p(b.noiseAngleB)) * f32(0.3) +
            std::sin(col * f * f32(13.7) + p(b.noiseAngleC)) * f32(0.1)) *
           a;
  }

  V3 tritone(V3 rgb) {
    const int theme = static_cast<int>(std::nearbyint(p(b.colorTheme)));
    if (theme == 0) return rgb;
    const auto c = [](float r, float g, float bl) { return V3{r / 255.0f, g / 255.0f, bl / 255.0f}; };
    // These are the colours of theme 1, and also of a code that no branch below handles.
    V3 dark = c(18, 18, 18), mid = c(0, 255, 0), light{1, 1, 1};
    if (theme == 2) {
      mid = c(128, 128, 128);
    } else if (theme == 3) {
      dark = c(26, 15, 43), mid = c(255, 0, 85), light = c(0, 240, 255);
    } else if (theme == 4) {
      dark = c(12, 6, 0), mid = c(255, 176, 0), light = c(255, 243, 209);
    }
    const float shadow_cut = clampf(f32(0.7) * p(b.colorThreshold), f32(0.05), f32(0.9));
    // At a threshold of 0.45 the cuts are 0.315 and 0.585. The lower bound keeps the highlight cut
    // at least 0.05 above the shadow cut, so the middle tone never vanishes: at threshold 0 they
    // are 0.05 and 0.1.
    const float highlight_cut = clampf(f32(1.3) * p(b.colorThreshold), shadow_cut + f32(0.05), f32(0.95));
    const float lum = sm::luma(rgb);
    flags.near(lum, shadow_cut);
    flags.near(lum, highlight_cut);
    return lum < shadow_cut ? dark : lum < highlight_cut ? mid : light;
  }

  Rgba mark(float x, float y) {
    const float cw = p(b.colWidth);
    // Moves the sample to the centre of its cell of s pixels: at scale 2, x = 5.5 becomes 5.
    const float fx = (std::floor(x / s) + 0.5f) * s, fy = (std::floor(y / s) + 0.5f) * s;
    const bool sharp = !same_size() && s > 1.0f;
    float px_ = fx, py = fy;
    if (moves.shift()) {
      const float qx = std::max(cw, 1.0f), qy = std::max(h, 1.0f);
      // The offset belongs to the cell the sample comes from, which is known only after moving.
      // The first round guesses from the unmoved position and the second looks again from the
      // moved one. Each round subtracts from fx and fy, so offsets do not add up. A cell is one
      // column wide and as tall as the output.
      for (int i = 0; i < 2; ++i) {
        const float ox = std::floor(px_ / qx) * qx, oy = std::floor(py / qy) * qy;
        const auto o = moves.offset(flags, features(ox, oy), ox / std::max(w, 1.0f), oy / std::max(h, 1.0f), cw, w, h);
        px_ = fx - o[0];
        py = fy - o[1];
      }
    }
    // When the output is enlarged, the unsnapped position gets the same displacement, so the matte
    // and the layer keep full detail.
    const float dpx = sharp ? x + (px_ - fx) : px_, dpy = sharp ? y + (py - fy) : py;
    const float col = std::floor(px_ / cw);
    const float start_x = col * cw;
    // The last column may be cut off: at width 40 and columns of 12, the fourth starts at 36 and
    // is 4 wide. The lower bound s keeps the later divisions by wc away from zero.
    const float wc = std::max(s, std::min(cw, w - start_x));
    const float local_x = px_ - start_x;
    const float centre_x = std::min(w - 1.0f, start_x + 0.5f * wc);

    float matte;
    if (sharp) {
      const float kx = static_cast<float>(src.width) / w, ky = static_cast<float>(src.height) / h;
      const float qx = dpx * kx - 0.5f, qy = dpy * ky - 0.5f, bx = std::floor(qx), by = std::floor(qy);
      const float ax = qx - bx, ay = qy - by;
      // Blends the alpha of four neighbouring texels by hand. The half subtracted above puts texel
      // centres on whole numbers.
      matte = clampf(mixf(mixf(texel(bx, by)[3], texel(bx + 1, by)[3], ax), mixf(texel(bx, by + 1)[3], texel(bx + 1, by + 1)[3], ax), ay),
                     0, 1);
    } else {
      matte = clampf(read(px_, py)[3], 0, 1);
    }
    const bool transparent = p(b.transparent) > 0.5f;
    const V3 bg{p(b.bg.x), p(b.bg.y), p(b.bg.z)};
    Rgba base = transparent ? Rgba{0, 0, 0, 0} : Rgba{bg[0], bg[1], bg[2], clampf(p(b.bg.w), 0, 1) * matte};

    const int mode = static_cast<int>(std::nearbyint(p(b.maskMode)));
    if (mode != -1) {
      const V3 c = rgb_at(centre_x, py);
      float gx = 0, gy = 0;
      if (mode == 5) {
        gx = sm::luma(rgb_at(centre_x + s, py)) - sm::luma(rgb_at(centre_x - s, py));
        gy = sm::luma(rgb_at(centre_x, py + s)) - sm::luma(rgb_at(centre_x, py - s));
      }
      const float score = sm::mask_score(mode, c, bg, gx, gy);
      flags.near(score, p(b.maskThreshold));
      // The sample shows paper when the two sides agree. With invert off, a score of 0.1 against
      // 0.15 gives false on both sides and is masked out; with invert on the same score keeps its
      // ribbon.
      if ((score > p(b.maskThreshold)) == (p(b.maskInvert) > 0.5f)) {
        if (base[3] <= 0) return {0, 0, 0, 0};
        const V3 t = sm::tone3({base[0], base[1], base[2]}, tone);
        return {t[0], t[1], t[2], base[3]};
      }
    }

    const float shift_px = column_shift(col, centre_x) / s;
    near_half(shift_px);
    // Columns slide by whole cells only: a shift of 35 at scale 2 is 17.5 steps, rounds to 18 and
    // moves the read by 36 pixels.
    const float steps = std::nearbyint(shift_px);
    const float src_y = wrap(std::fma(-steps, s, py), h);
    Rgba ribbon;
    // A layer of another size than the source is read by output pixel instead, with the unsnapped
    // position but the same number of steps.
    if (!layer || (layer->size.width == src.width && layer->size.height == src.height)) {
      ribbon = read(px_, src_y);
    } else {
      const float draw_y = wrap(std::fma(-steps, s, dpy), h);
      const float lx = clampf(std::floor(dpx), 0, static_cast<float>(layer->size.width) - 1);
      const float ly = clampf(std::floor(draw_y), 0, static_cast<float>(layer->size.height) - 1);
      ribbon = layer->px[static_cast<size_t>(ly) * layer->size.width + static_cast<size_t>(lx)];
    }
    V3 rgb{ribbon[0], ribbon[1], ribbon[2]};
    float alpha = ribbon[3];

    const float sh = clampf(p(b.shading), 0, 1);
    if (sh > 0.01f) {
      const float t = clampf(local_x / wc, 0, 1);
      float stop = 0, stop_a = 0;
      // Across the column the blend goes from black to white up to 0.22, fades out by 0.42, leaves
      // the colour alone until 0.75 and then darkens to the right edge. With shading 0.65 the far
      // edge is 1.3 * 0.65 = 0.845 black.
      if (t < f32(0.22)) {
        stop = mixf(0, 1, t / f32(0.22));
        stop_a = mixf(f32(1.1) * sh, f32(0.95) * sh, t / f32(0.22));
      } else if (t < f32(0.42)) {
        stop = 1;
        stop_a = mixf(f32(0.95) * sh, 0, (t - f32(0.22)) / f32(0.20));
      } else if (t >= f32(0.75)) {
        stop_a = mixf(0, f32(1.3) * sh, (t - f32(0.75)) / f32(0.25));
      }
      for (float& c : rgb) c = mixf(c, stop, clampf(stop_a, 0, 1));
      const float divider = 1.0f - smoothstepf(0, s, std::fabs(local_x - (wc - 0.5f * s)));
      for (float& c : rgb) c = mixf(c, 0, divider * sh * f32(0.55));
    }

    const float density = clampf(p(b.capsuleDensity), 0, 1);
    if (alpha > f32(0.001) && density > f32(0.01)) {
      const float spacing = std::max(30.0f, 250.0f - 220.0f * density) * s;
      const float stagger = hash(col, 47, 9) * spacing;
      const float bead = p(b.beadOffset);
      const float index0 = std::floor((py - bead - stagger) / spacing);
      // When the scroll wraps from a full spacing to 0, bead k hands its place to bead k + 1.
      // Hashing with the next index from half way on gives both the same colour, so nothing flips
      // at the wrap.
      const float step = bead >= 0.5f * spacing ? 1.0f : 0.0f;
      const float r = std::max(0.5f, 0.5f * p(b.capsuleWidth));
      const float half_seg = std::max(0.0f, 0.5f * p(b.capsuleHeight) - r);
      // The neighbours are tested too, because a capsule can reach past its own interval.
      for (float k = -1; k <= 1; k = k + 1) {
        const float index = index0 + k;
        const float cx = 0.5f * wc, cy = wrap(index * spacing + bead + stagger, h);
        const float qx = local_x - cx;
        float qy = py - cy;
        // Pulling qy towards 0 by the straight part leaves the distance to a line segment, which
        // gives round ends. Width 4 and height 12 make a radius of 2 and a half segment of 4.
        qy = qy - clampf(qy, -half_seg, half_seg);
        const float d = std::sqrt(qx * qx + qy * qy) - r;
        const bool dark = hash(col, index + step, 53) > 0.5f;
        const float fill_a = 1.0f - smoothstepf(-f32(0.75) * s, f32(0.25) * s, d);
        const float stroke_a = std::fabs(d) <= f32(1.75) * s ? 1.0f - smoothstepf(f32(0.75) * s, f32(1.75) * s, std::fabs(d)) : 0.0f;
        for (float& c : rgb) c = mixf(c, dark ? 0.0f : 1.0f, fill_a);
        alpha = std::max(alpha, fill_a);
        for (float& c : rgb) c = mixf(c, dark ? 1.0f : 0.0f, stroke_a);
        alpha = std::max(alpha, stroke_a);
      }
    }

    // The palette comes after shading and beads, so their blacks and whites also turn into theme
    // colours.
    rgb = tritone(rgb);
    if (moves.active()) {
      const float lum = sm::luma(rgb);
      const float moved = moves.size_factor(flags, features(px_, py), lum, px_ / w, py / h);
      // Adding the same difference to each channel moves the brightness and keeps the channel
      // differences, unless a channel hits 0 or 1.
      for (float& c : rgb) c = clampf(c + (moved - lum), 0, 1);
    }
    // Taken before the paper raises alpha, so the glow below counts only ribbon and beads.
    const float coverage = clampf(alpha, 0, 1);
    if (!transparent) {
      for (int k = 0; k < 3; ++k) rgb[k] = mixf(base[k], rgb[k], alpha);
      alpha = std::max(alpha, base[3]);
    }
    if (alpha <= 0) return {rgb[0], rgb[1], rgb[2], alpha};
    const V3 toned = sm::tone3(rgb, tone);
    const V3 ink{toned[0] * coverage, toned[1] * coverage, toned[2] * coverage};
    // A gain of 1 gives no lift and a gain below 1 darkens. With gain 2 and an ink luma of 0.5 the
    // ink is added again at half strength.
    const float lift = (std::max(p(b.emissiveGain), 0.0f) - 1.0f) * sm::luma(ink);
    return {std::max(toned[0] + ink[0] * lift, 0.0f), std::max(toned[1] + ink[1] * lift, 0.0f),
            std::max(toned[2] + ink[2] * lift, 0.0f), alpha};
  }
};

}  // namespace

std::optional<std::vector<Pixel>> draw(const std::vector<Rgba>& source, Size source_size, const blocks::RibbonParams& b,
                                       const blocks::MovesParams& moves, const Layer* layer) {
  Ctx ctx{source, source_size, b, mm::Moves(moves), f32(b.resolution.x), f32(b.resolution.y), f32(b.pixelScale),
          {f32(b.brightness), f32(b.contrast), f32(b.gamma)}, {}, layer};
  // The limit has the same value as fine_below, so the model changes to sub-samples at the scale
  // where the node changes programs. Scale 0.5 gives n = 2, and n stops at 4 for smaller scales.
  const bool fine = b.pixelScale < 0.9999999701976776;
  const int n = fine ? static_cast<int>(clampf(std::ceil(1.0f / ctx.s), 1, 4)) : 1;
  return sm::footprint_pixels(static_cast<size_t>(ctx.w), static_cast<size_t>(ctx.h), n, false, ctx.flags,
                              [&](float x, float y) { return ctx.mark(x, y); });
}

}  // namespace qv::fx::ribbon_scan::model
