/*
 * Computes the glitch picture on the CPU, in float, for comparison with the GPU output. draw()
 * fills one Ctx, and sample() then runs for each sample point: moves displace the read point,
 * color() picks and applies the strip's corruption, and the gains come last. All steps share the
 * flags in Ctx, which collect close decisions as they are met, so a comparison that can flip a
 * pixel needs its flags.near call beside it.
 */
#include "render/fx/glitch/glitch_model.h"

#include <algorithm>
#include <cmath>

#include "render/graph/look/shader_math.h"
#include "render/node/twin_math.h"
#include "render/shared/motion/motion_model.h"
#include "render/shared/signal/signal_model.h"

namespace qv::fx::glitch::model {

namespace {

using namespace qv::test::twin;
namespace mm = motion::model;
namespace sm = signal::model;

// A colour together with whether a strip replaced it; only touched colours take the glitch gain,
// and grain alone does not count.
struct Look {
  V3 rgb;
  bool touched = false;
};

// The inputs of one draw and the per-sample steps. It holds references to the source and the
// block, so it must not outlive the call that made it. The members are filled by position, so
// their order matters.
struct Ctx {
  const std::vector<Rgba>& px;
  const blocks::GlitchParams& b;
  mm::Moves moves;
  float w, h, s;
  V3 fg, bg, tone;
  mm::Flags flags;

  // Narrows a block value to f32 before use, so that comparisons happen at the shader's precision
  // and not in double.
  float p(double v) const { return f32(v); }

  // Rounds to the nearest texel, ties to even, and clamps to the frame, so reads shifted past a
  // border repeat the edge texel.
  Rgba texel(float x, float y) const {
    const float qx = clampf(std::nearbyint(x), 0, w - 1), qy = clampf(std::nearbyint(y), 0, h - 1);
    return px[static_cast<size_t>(qy) * static_cast<size_t>(w) + static_cast<size_t>(qx)];
  }
  V3 raw(float x, float y) const {
    const Rgba t = texel(x, y);
    return {t[0], t[1], t[2]};
  }

  V3 processed(V3 c) const {
    // The floor keeps the division below finite for black pixels.
    const float raw_lum = std::max(sm::luma(c), 0.001f);
    const float adj = sm::tone(raw_lum, tone);
    V3 rgb{};
    for (int k = 0; k < 3; ++k) rgb[k] = clampf(c[k] * adj / raw_lum, 0, 1);
    // Below 0.5 the colour is dropped and the toned luminance blends from foreground at 0 to
    // background at 1; above 1.5 the toned colour leans 32% towards the foreground; between them
    // it stays as it is.
    if (p(b.colorMode) < 0.5f) {
      for (int k = 0; k < 3; ++k) rgb[k] = mixf(fg[k], bg[k], adj);
    } else if (p(b.colorMode) > 1.5f) {
      for (int k = 0; k < 3; ++k) rgb[k] = mixf(rgb[k], fg[k], f32(0.32));
    }
    return rgb;
  }

  // The mean of the four corner texels stands for the ground, both for scoring the mask and for
  // filling blanked strips.
  V3 background() const {
    const V3 a = raw(0, 0), c = raw(w - 1, 0), d = raw(0, h - 1), e = raw(w - 1, h - 1);
    return {(a[0] + c[0] + d[0] + e[0]) / 4.0f, (a[1] + c[1] + d[1] + e[1]) / 4.0f,
            (a[2] + c[2] + d[2] + e[2]) / 4.0f};
  }

  float mask_score(float x, float y, V3 c) const {
    const int mode = static_cast<int>(std::nearbyint(p(b.maskMode)));
    float gx = 0, gy = 0;
    // Only mode 5 uses the gradient, a central difference one pixel scale to each side, so the
    // other modes skip its four reads.
    if (mode == 5) {
      gx = sm::luma(raw(x + s, y)) - sm::luma(raw(x - s, y));
      gy = sm::luma(raw(x, y + s)) - sm::luma(raw(x, y - s));
    }
    return sm::mask_score(mode, c, background(), gx, gy);
  }

  bool mask_allows(float x, float y) {
    const float score = mask_score(x, y, raw(x, y));
    flags.near(score, p(b.maskThreshold));
    // Comparing the two booleans for inequality flips the answer when the mask is inverted. A
    // score equal to the threshold counts as outside before that flip.
    return (score > p(b.maskThreshold)) != (p(b.maskInvert) > 0.5f);
  }

  // Widens the mask by probing eight points on a ring of radius maskPad. Nothing between the
  // centre and the ring is tested, so a small subject nearer than the pad can be missed. The
  // factor 0.707 keeps the diagonals at about the same distance.
  bool padded_allows(float x, float y, bool centre) {
    if (centre) return true;
    const float pad = p(b.maskPad);
    if (pad <= 0) return false;
    const float d = pad * f32(0.707);
    const float dirs[8][2] = {{pad, 0}, {-pad, 0}, {0, pad}, {0, -pad}, {d, d}, {-d, d}, {d, -d}, {-d, -d}};
    for (const auto& o : dirs)
      if (mask_allows(x + o[0], y + o[1])) return true;
    return false;
  }

  // A read point rounded to a texel: fragile when it sits within a hair of
  // a half (on it exactly, both round to even).
  void near_half(float x) {
    const float f = x - std::floor(x);
    if (f != 0.5f) flags.near(f, 0.5f);
  }

  mm::Features features(float x, float y) const {
    return qv::test::twin::moves_features_at([&](float ax, float ay) { return raw(ax, ay); }, x, y, s,
                                             p(b.needsEdge) > 0.5f);
  }

  Look color(float x, float y) {
    const float strip = std::floor(look::reciprocal_divide(y, p(b.stripHeight)));
    const float density = clampf(p(b.density), 0, 1), edge_bias = clampf(p(b.edgeBias), 0, 1);
    const float overflow = clampf(p(b.overflow), 0, 1);
    const V3 c = raw(x, y);
    Look out{processed(c), false};
    const float score = mask_score(x, y, c);
    flags.near(score, p(b.maskThreshold));
    const bool centre = (score > p(b.maskThreshold)) != (p(b.maskInvert) > 0.5f);
    const bool placed = padded_allows(x, y, centre);
    // Score and edge bias move activity between half the density and all of it. With density 1,
    // bias 0.75 and score 0.5, the weight is 0.375 + 0.125 = 0.5 and activity is 0.75. The bounds
    // on r2 are then 0.105 for blanking, 0.4125 for dragging and 0.6375 for splitting.
    const float activity = mixf(density * 0.5f, density, score * edge_bias + (1.0f - edge_bias) * 0.5f);
    const float seed = p(b.seed), shift_max = p(b.maxShift);
    // The hashes take only the strip and the seed, so all pixels of a strip draw the same numbers;
    // activity still varies with the score, so the kind can change along it.
    const float r2 = sm::hash(strip * f32(0.13), 7, seed);
    const float r3 = sm::hash(strip * f32(0.21), 13, seed);
    const float r4 = sm::hash(strip * f32(0.31), 23, seed);
    const bool unit = p(b.pixelScale) == 1.0f;
    // Noise is constant over cells of one pixel scale: at scale 2, x = 5.5 falls in cell 2 and
    // hashes as 2.5.
    const float qx = unit ? x : std::floor(x / s) + 0.5f, qy = unit ? y : std::floor(y / s) + 0.5f;

    if (placed) {
      flags.near(r2, activity * f32(0.14));
      flags.near(r2, activity * f32(0.55));
      flags.near(r2, activity * f32(0.85));
      if (r2 < activity * f32(0.14)) {
        out = {processed(background()), true};
      } else if (r2 < activity * f32(0.85)) {
        const bool drag = r2 < activity * f32(0.55);
        V3 reads{};
        if (drag) {
          const float seg = std::floor(look::reciprocal_divide(x, p(b.dragLength)));
          const float seg_r = sm::hash(seg * f32(0.05), strip * f32(0.13), seed);
          // A segment jumps as a whole by up to twice maxShift either way; each channel then
          // scatters by up to maxShift more, per noise cell.
          const float src_x = x + (seg_r - 0.5f) * shift_max * 4.0f;
          for (int k = 0; k < 3; ++k)
            reads[k] = src_x + (sm::hash(qx, qy, seed + static_cast<float>(k) + 1.0f) - 0.5f) * shift_max * 2.0f;
        } else {
          const float shift = (r3 - 0.5f) * shift_max * 2.0f;
          const float chroma = (r4 - 0.5f) * shift_max * f32(0.55);
          const float at = x - shift;
          reads = {at - chroma, at, at + chroma};
        }
        // Any overflow above 0 skips the mask test. Otherwise one of the three reads must land in
        // the mask, or the pixel keeps its uncorrupted colour.
        bool allowed = overflow > 0;
        V3 split{};
        for (int k = 0; k < 3; ++k) {
          near_half(reads[k]);
          if (!allowed) allowed = mask_allows(reads[k], y);
          // Each channel comes from its own read point, which is what pulls the colours apart.
          split[k] = processed(raw(reads[k], y))[k];
        }
        if (allowed) {
          if (drag) {
            const float lum = sm::luma(split);
            for (int k = 0; k < 3; ++k) split[k] = clampf(lum + (split[k] - lum) * p(b.colorBoost), 0, 1);
          }
          out = {split, true};
        }
      }
    }
    // Grain asks for the unpadded mask, so the padded rim can glitch but gets no grain.
    if (p(b.grain) > 0 && centre) {
      const float n = (sm::hash(qx, qy, seed + 41.0f) - 0.5f) * p(b.grain) * 60.0f / 255.0f;
      for (int k = 0; k < 3; ++k) out.rgb[k] = clampf(out.rgb[k] + n, 0, 1);
    }
    return out;
  }

  Rgba sample(float x, float y) {
    const bool active = moves.active();
    float ax = x, ay = y;
    if (active) {
      const float nx = look::reciprocal_divide(x, std::max(w, 1.0f)), ny = look::reciprocal_divide(y, std::max(h, 1.0f));
      const auto o = moves.offset(flags, features(x, y), nx, ny, p(b.stripHeight), w, h);
      ax = x - o[0];
      ay = y - o[1];
      near_half(ax);
      near_half(ay);
    }
    Look look = color(ax, ay);
    if (active) {
      // The change in luminance is added equally to the three channels, and the features are read
      // at the displaced point.
      const float lum = sm::luma(look.rgb);
      const float nx = look::reciprocal_divide(ax, std::max(w, 1.0f)), ny = look::reciprocal_divide(ay, std::max(h, 1.0f));
      const float moved = moves.size_factor(flags, features(ax, ay), lum, nx, ny);
      for (int k = 0; k < 3; ++k) look.rgb[k] = clampf(look.rgb[k] + (moved - lum), 0, 1);
    }
    const float alpha = texel(ax, ay)[3];
    const float tone_v = clampf(sm::luma(look.rgb), 0, 1);
    // Gains grow with tone and leave black alone. With emissive gain 2, glitch gain 3 and tone
    // 0.5, a touched pixel gets 1.5 x 2 = 3.
    float gain = mixf(1.0f, std::max(p(b.emissiveGain), 0.0f), tone_v);
    if (look.touched) gain = gain * mixf(1.0f, std::max(p(b.glitchGain), 0.0f), tone_v);
    return {look.rgb[0] * gain, look.rgb[1] * gain, look.rgb[2] * gain, alpha};
  }
};

}  // namespace

std::optional<std::vector<Pixel>> draw(const std::vector<Rgba>& source, const blocks::GlitchParams& b,
                                       const blocks::MovesParams& moves) {
  Ctx ctx{source, b, mm::Moves(moves), f32(b.resolution.x), f32(b.resolution.y), f32(b.pixelScale),
          {f32(b.fg.x), f32(b.fg.y), f32(b.fg.z)}, {f32(b.bg.x), f32(b.bg.y), f32(b.bg.z)},
          {f32(b.brightness), f32(b.contrast), f32(b.gamma)}, {}};
  // Samples per side grow as the pixel scale shrinks: 0.5 gives 2, while 0.2 asks for 5 and is
  // held at 4.
  const int n = ctx.s >= 1.0f ? 1 : static_cast<int>(clampf(std::ceil(1.0f / ctx.s), 1, 4));
  return sm::footprint_pixels(static_cast<size_t>(ctx.w), static_cast<size_t>(ctx.h), n, false, ctx.flags,
                              [&](float x, float y) { return ctx.sample(x, y); });
}

}  // namespace qv::fx::glitch::model
