/*
 * Works out the glass dispersion picture on the CPU in f32, as a twin of the shader. For each
 * sample point, look snaps to a document pixel, applies the moves and calls shade, which lays the
 * glass subject and then the shard layers over the source. Both read the source through frosted,
 * dispersed and src_at, and both depend on mask to tell where the subject is. Along the way,
 * comparisons that rounding could tip are reported to one shared set of flags, which draw passes
 * on with the pixels.
 */
#include "render/fx/glass_dispersion/glass_dispersion_model.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "render/graph/look/shader_math.h"
#include "render/node/twin_math.h"
#include "render/shared/motion/motion_model.h"
#include "render/shared/motion/wgsl_twin.h"
#include "render/shared/wgsl/document_sample_model.h"

namespace qv::fx::glass_dispersion::model {

namespace {

using namespace qv::test::twin;
using signal::model::luma;

constexpr float hair = 2e-3f;

V3 operator+(V3 a, V3 b) { return {a[0] + b[0], a[1] + b[1], a[2] + b[2]}; }
V3 operator*(V3 a, float s) { return {a[0] * s, a[1] * s, a[2] * s}; }
V3 operator*(V3 a, V3 b) { return {a[0] * b[0], a[1] * b[1], a[2] * b[2]}; }
V3 plus(V3 a, float s) { return {a[0] + s, a[1] + s, a[2] + s}; }
V3 clamp3(V3 a) { return {clampf(a[0], 0, 1), clampf(a[1], 0, 1), clampf(a[2], 0, 1)}; }
float fract(float v) { return v - std::floor(v); }

float hash(float x, float y, float seed) {
  const float s = std::fma(seed, 37.719f, std::fma(x, 12.9898f, std::fma(y, 78.233f, 0.0f)));
  const float v = std::fma(motion::twin::reproducible_sin(s), 43758.5453f, 0.0f);
  return v - std::floor(v);
}

// Holds references to the source and the block, so it must not outlive either. It is filled as an
// aggregate in draw, so the order of the fields from `src` to `flags` has to match that
// initialiser.
struct Glass {
  const std::vector<Rgba>& src;
  Size size;
  const blocks::GlassParams& b;
  motion::model::Moves moves;
  bool scale_one;
  float w, h, ps;
  motion::model::Flags flags;

  float f(double v) const { return static_cast<float>(v); }
  // Factor for lengths written as plain pixel constants, so that refraction and drift keep their
  // size relative to the document at other pixel scales.
  float zoom() const { return scale_one ? 1.0f : ps; }
  void near(float a, float e) { flags.near(a, e); }

  // Takes a position in output pixels and rounds it to a document pixel; nearbyint sends ties to
  // the even one in the default rounding mode, so at pixel scale 2 position 5 gives 2.5 and then
  // 2.
  Rgba src_at(V2 p) {
    const float qx = look::exact_div(p[0], ps), qy = look::exact_div(p[1], ps);
    const float px = std::nearbyint(qx), py = std::nearbyint(qy);
    const bool sized = static_cast<float>(size.width) == w && static_cast<float>(size.height) == h;
    const float scale = sized || scale_one ? ps : 1.0f;
    return qv::test::twin::document_sample(src, size, px, py, scale);
  }

  float tone(float l) const { return signal::model::tone(l, {f(b.brightness), f(b.contrast), f(b.gamma)}); }

  // Shares of highlight, middle and shadow, which add up to 1. The two ramps do not overlap
  // (shadow ends at 0.48, highlight starts at 0.52), so a tone of 0.5 is all middle and 0.67 is
  // half highlight, half middle.
  V3 weights(float t) const {
    const float hi = smoothstepf(0.52f, 0.82f, t), lo = 1.0f - smoothstepf(0.18f, 0.48f, t);
    return {hi, clampf(1.0f - hi - lo, 0, 1), lo};
  }

  // Has a period of 1 in `t`, so a scroll that advances by a whole number comes back to the same
  // hue.
  static V3 spectral(float t) {
    const float tau = 6.28318530718f;
    return {0.5f + 0.5f * std::cos(tau * (t + 0.0f)), 0.5f + 0.5f * std::cos(tau * (t + 0.33f)),
            0.5f + 0.5f * std::cos(tau * (t + 0.67f))};
  }

  // Splits the channels sideways: red from `d` to the left, green in place, blue from `d` to the
  // right. The negated test also sends a NaN distance to the single read.
  V3 dispersed(V2 p, float d) {
    if (!(d > 0.01f)) {
      const Rgba c = src_at(p);
      return {c[0], c[1], c[2]};
    }
    return {src_at({p[0] - d, p[1]})[0], src_at({p[0] + 0.0f, p[1]})[1], src_at({p[0] + d, p[1]})[2]};
  }

  // The centre counts twice and the four diagonal neighbours once, hence the division by 6. Each
  // of the five is itself dispersed, so one call can read the source 15 times.
  V3 frosted(V2 p, float d, float bl) {
    if (!(bl > 0.05f)) return dispersed(p, d);
    V3 s = dispersed(p, d) * 2.0f;
    s = s + dispersed({p[0] + bl, p[1] + bl}, d);
    s = s + dispersed({p[0] - bl, p[1] - bl}, d);
    s = s + dispersed({p[0] + bl, p[1] + -bl}, d);
    s = s + dispersed({p[0] - bl, p[1] - -bl}, d);
    return {s[0] / 6.0f, s[1] / 6.0f, s[2] / 6.0f};
  }

  // How much glass a point gets: its distance from the background colour, softened by 0.04 either
  // side of the threshold, times the gains of its tones. The distance is divided by 1.732, about
  // the root of 3, which is the distance from black to white. Gains above 1 can carry the result
  // past 1, so callers clamp it where they need a coverage.
  float mask(V2 p) {
    const Rgba s = src_at(p);
    near(s[3], 10.0f / 255.0f);
    if (s[3] < 10.0f / 255.0f) return 0;
    const float t = f(b.maskThreshold);
    const float dx = s[0] - f(b.bg.x), dy = s[1] - f(b.bg.y), dz = s[2] - f(b.bg.z);
    const float away = smoothstepf(t - 0.04f, t + 0.04f, clampf(std::sqrt(dx * dx + dy * dy + dz * dz) / 1.732f, 0, 1));
    const V3 wt = weights(tone(luma({s[0], s[1], s[2]})));
    return away * (wt[0] * f(b.hiGlass) + wt[1] * f(b.midGlass) + wt[2] * f(b.loGlass));
  }

  // Signed edge light, 0 up to `start` and full at 0.98. The upper left quarter and the strips
  // within `rule` of the left and top sides take `up`, the rest `down`: with rule 0.16, the point
  // (0.05, 0.9) is lit.
  float bevel(V2 local, float edge, float start, float rule, float up, float down) {
    if (edge <= start) return 0;
    const bool lit = (local[0] < 0.5f && local[1] < 0.5f) || local[0] < rule || local[1] < rule;
    return smoothstepf(start, 0.98f, edge) * (lit ? up : down);
  }

  // `local` runs from 0 to 1 across the shard and `dxy` is the offset from its centre in pixels.
  // `cell` is the cell the shard came from, not the one it now covers, so its hue stays with it in
  // flight.
  struct Hit {
    bool ok = false;
    V2 local{}, dxy{};
    float decay = 1, frac = 0, birth = 0;
    V2 cell{};
  };

  // Searches backwards: from the cell of `p` it steps against the blow direction and asks whether
  // the shard born in each source cell has flown far enough to cover `p`. The nearest step that
  // does wins, and only source cells in the same row are tried.
  Hit shard(V2 p, int layer) {
    // Cell height, aspect, step count and travel jitter of the layer. The shard table in
    // glass_dispersion.cpp is sized from layer 2's 0.55 and 1.4, so those have to change together.
    float shape[4] = {1, 2, 1, 1};
    if (layer == 0) shape[0] = 1.5f, shape[1] = 3.5f, shape[2] = 0.75f, shape[3] = 0.8f;
    if (layer == 2) shape[0] = 0.55f, shape[1] = 1.4f, shape[2] = 1.35f, shape[3] = 1.5f;
    const float ch = f(b.blockScale) * shape[0];
    const V2 cs{ch * shape[1], ch};
    const V2 cell{std::floor(look::exact_div(p[0], cs[0])), std::floor(look::exact_div(p[1], cs[1]))};
    const float seed = static_cast<float>(layer) * 47.91f;
    const float steps = std::floor(std::max(1.0f, f(b.streak)) * shape[2]);
    const float dir = f(b.directionSign);
    // Only the search stops at 24; the fractions below still divide by `steps`, so with 40 steps
    // the farthest shard is at 0.6 of its flight. When `steps` floors to 0 the loop does not run,
    // and nothing is divided by it.
    const int last = static_cast<int>(std::min(24.0f, steps));
    const float offsets[6] = {1.25f, 2.56f, 3.87f, 5.18f, 6.49f, 7.82f};
    for (int i = 1; i <= last; ++i) {
      const float sx = cell[0] - dir * static_cast<float>(i);
      const V2 sc{(sx + 0.5f) * cs[0], (cell[1] + 0.5f) * cs[1]};
      if (sc[0] < 0 || sc[1] < 0 || sc[0] >= w || sc[1] >= h) continue;
      float hh[6];
      hh[0] = hash(sx, cell[1], seed + offsets[0]);
      const float birth = mask(sc);
      near(hh[0], 1.0f - f(b.density) * birth);
      near(birth, 0.02f);
      // A cell sheds a shard when its hash reaches 1 - density * birth: density 0.6 and birth 0.5
      // need 0.7, about three cells in ten. The other five hashes are worked out only after this
      // test.
      if (hh[0] < 1.0f - f(b.density) * birth || birth <= 0.02f) continue;
      for (int k = 1; k < 6; ++k) hh[k] = hash(sx, cell[1], seed + offsets[k]);
      const float fr = static_cast<float>(i) / steps;
      // Without jitter the shard lands on the centre of the cell searched from: with cells 20
      // wide, cell 10 and step 3, it starts at 150 and travels 60 to 210.
      const float travel = static_cast<float>(i) * cs[0] * (1.0f + 0.15f * hh[3] * shape[3]);
      const float vertical = (hh[4] - 0.5f) * f(b.scatter) * 110.0f * zoom() * fr;
      const V2 centre{sc[0] + dir * travel + (hh[1] - 0.5f) * cs[0] * 0.15f,
                      sc[1] + vertical + (hh[2] - 0.5f) * cs[1] * 0.15f};
      const float decay = 1.0f - 0.45f * fr;
      const float gain = 1.0f + f(b.sizeVar) * (hh[5] - 0.5f);
      const V2 block{cs[0] * 0.85f * gain * decay, cs[1] * 0.75f * gain * decay};
      const V2 dxy{p[0] - centre[0], p[1] - centre[1]};
      near(std::fabs(dxy[0]), block[0] / 2.0f);
      near(std::fabs(dxy[1]), block[1] / 2.0f);
      // The strict comparison also rejects a block of zero or negative size, which keeps the
      // divisions below from dividing by 0.
      if (!(std::fabs(dxy[0]) < block[0] / 2.0f && std::fabs(dxy[1]) < block[1] / 2.0f)) continue;
      return {true, {dxy[0] / block[0] + 0.5f, dxy[1] / block[1] + 0.5f}, dxy, decay, fr, birth, {sx, cell[1]}};
    }
    return {};
  }

  // `light` is kept apart from `rgb` because look applies the emissive gain to the glass, sparkles
  // and shards, but not to the source beneath them.
  struct Shaded {
    V3 rgb, light;
    float a;
  };

  // Lays item 0, the subject as voxels or slices, over the brightened source, then one shard layer
  // per further item, so later layers cover earlier ones.
  Shaded shade(V2 p) {
    const Rgba raw = src_at(p);
    V3 out = V3{raw[0], raw[1], raw[2]} * f(b.baseBrightness);
    V3 light{0, 0, 0};
    const float gloss = f(b.glossiness), r = f(b.refraction);
    const bool voxel = b.subjectStyle > 0.5;
    const float v = f(b.blockScale) * f(b.subjectBoxSize);
    const V2 cell{std::floor(look::exact_div(p[0], v)), std::floor(look::exact_div(p[1], v))};
    const float sh = f(b.blockScale) * 0.4f;
    const float q = look::exact_div(p[1], sh);
    const float slice = std::floor(q);
    V2 dot = p;
    // Sparkles are hashed and coloured per document pixel, so their pattern does not change with
    // the pixel scale.
    if (!scale_one) dot = {look::exact_div(p[0], ps), look::exact_div(p[1], ps)};
    float hh[3];
    hh[0] = voxel ? hash(cell[0], cell[1], 14.93f) : hash(0, slice, 35.82f);
    hh[1] = voxel ? hash(cell[0], cell[1], 28.17f) : hash(0, slice, 35.82f);
    hh[2] = hash(std::floor(dot[0]), std::floor(dot[1]), f(b.sparkleSeed));
    const V2 cc{(cell[0] + 0.5f) * v, (cell[1] + 0.5f) * v};
    const V2 bc{cc[0] + (hh[0] - 0.5f) * v * f(b.scatter) * 1.5f, cc[1] + (hh[1] - 0.5f) * v * f(b.scatter) * 1.5f};
    const V2 sp{p[0] - (hh[0] - 0.5f) * f(b.blockScale) * f(b.scatter) * 2.2f, p[1]};
    // A voxel is judged at the centre of its undisplaced cell, so it is kept or dropped whole; a
    // slice is judged point by point where it was shifted from. `m` is the mask at the drawn point
    // itself and sets how strongly the glass covers.
    const float under = mask(voxel ? cc : sp);
    const float m = mask(p);
    const V2 local{(p[0] - bc[0]) / v + 0.5f, (p[1] - bc[1]) / v + 0.5f};
    const float ly = fract(q);
    near(under, 0.02f);
    bool subject = under > 0.02f;
    if (voxel) {
      near(std::fabs(p[0] - bc[0]), 0.46f * v);
      near(std::fabs(p[1] - bc[1]), 0.46f * v);
      // Stopping at 0.46 of the side leaves a gap between voxels: at side 20 the glass reaches 9.2
      // from the centre, leaving 1.6 between undisplaced neighbours.
      subject = subject && std::fabs(p[0] - bc[0]) < 0.46f * v && std::fabs(p[1] - bc[1]) < 0.46f * v;
    }
    const float edge = std::max(std::fabs(local[0] - 0.5f), std::fabs(local[1] - 0.5f)) * 2.0f;
    const float across = std::fabs(ly - 0.5f) * 2.0f;
    float cover = 0;
    const int layers = static_cast<int>(std::max(f(b.shards), 0.0f));
    for (int item = 0; item < 1 + layers; ++item) {
      if (item == 0) {
        if (!subject) continue;
        // Refraction reads from the far side of the centre: at the right edge, with refraction 0.5
        // and zoom 1, the read moves 12 pixels left.
        V2 at{p[0] - (local[0] - 0.5f) * 2.0f * r * 24.0f * zoom(), p[1] - (local[1] - 0.5f) * 2.0f * r * 24.0f * zoom()};
        float blur = f(b.blockScale) * 0.14f * r;
        if (!voxel) {
          at = {sp[0] - 0.0f, sp[1] - (ly - 0.5f) * 2.0f * r * 10.0f * zoom()};
          blur = f(b.blockScale) * 0.1f * r;
        }
        const V3 c = frosted(at, r * 3.5f * zoom(), blur);
        const float t = tone(luma(c));
        const V3 wt = weights(t);
        V3 glass{};
        if (voxel) {
          const float bev = bevel(local, edge, 0.78f, 0.16f, 0.55f, -0.45f);
          // A ring that rises from 0.55, peaks at 0.78 and is gone by 0.98, just inside the bevel.
          const float glow = smoothstepf(0.55f, 0.78f, edge) * (1.0f - smoothstepf(0.78f, 0.98f, edge)) * 0.32f * gloss;
          const float drop = smoothstepf(0.92f, 1.0f, edge) * 0.42f;
          const V3 tint =
              plus(plus(spectral(cell[0] * 0.17f + cell[1] * 0.13f + f(b.voxelScroll)), -0.5f) * f(b.rainbowSheen) * 0.55f,
                   1.0f);
          const V3 low = plus(plus(c * 0.12f, 0.02f), bev * gloss * 0.3f);
          const V3 high = plus(c * tint, (bev + glow) * gloss * 1.4f);
          const V3 mid = plus(mix3(low, high, t), glow);
          const float dl = std::sqrt((local[0] - 0.5f) * (local[0] - 0.5f) + (local[1] - 0.5f) * (local[1] - 0.5f));
          glass = plus((high * wt[0] * f(b.hiGlass) + mid * wt[1] * f(b.midGlass) + low * wt[2] * f(b.loGlass)) *
                           (1.0f - drop),
                       (1.0f - dl) * 0.22f * gloss);
        } else {
          float bev = 0;
          // Slices have edges only above and below: `across` passes 0.72 where `ly` is under 0.14,
          // which is lit, or over 0.86, which is darkened.
          if (across > 0.72f) bev = smoothstepf(0.72f, 0.95f, across) * (ly < 0.2f ? 0.30f : -0.25f);
          const float sx = scale_one ? sp[0] : look::exact_div(sp[0], ps);
          const V3 tint =
              plus(plus(spectral(sx * 0.005f + slice * 0.22f + f(b.sliceScroll)), -0.5f) * f(b.rainbowSheen) * 0.5f, 1.0f);
          const V3 low = plus(plus(c * 0.15f, 0.02f), bev * gloss * 0.2f);
          const V3 high = plus(c * tint, bev * gloss * 1.3f);
          const V3 mid = mix3(low, high, t);
          glass = high * wt[0] * f(b.hiGlass) + mid * wt[1] * f(b.midGlass) + low * wt[2] * f(b.loGlass);
        }
        const float coverage = clampf(m, 0, 1);
        out = mix3(out, glass, coverage);
        light = mix3(light, clamp3(glass), coverage);
        const float roll = mixf(0.999f, 0.985f, gloss);
        // Reported only where a sparkle is possible, so the roll does not flag points it cannot
        // change.
        if (m > 0.02f && f(b.dotBrightness) > 0.01f) near(hh[2], roll);
        // Gloss sets how rare sparkles are, from about 1 document pixel in 1000 at gloss 0 to 15
        // in 1000 at gloss 1.
        if (m > 0.02f && f(b.dotBrightness) > 0.01f && hh[2] > roll) {
          const V3 hue = spectral(dot[0] * 0.015f + dot[1] * 0.01f + f(b.sparkleHueScroll));
          const V3 colour = mix3({1.0f, 0.98f, 0.94f}, hue, f(b.rainbowSheen) * 0.65f);
          const float k = f(b.dotBrightness) * 0.85f;
          out = mix3(out, colour, k);
          light = mix3(light, clamp3(colour), k);
        }
        continue;
      }
      const Hit hit = shard(p, item - 1);
      if (!hit.ok) continue;
      const V2 lens{(hit.local[0] - 0.5f) * 2.0f, (hit.local[1] - 0.5f) * 2.0f};
      const V2 at{p[0] - lens[0] * r * 16.0f * hit.decay * zoom() + hit.dxy[0] * r * 0.12f * hit.decay,
                  p[1] - lens[1] * r * 16.0f * hit.decay * zoom() + hit.dxy[1] * r * 0.12f * hit.decay};
      const V3 c = frosted(at, r * 4.0f * hit.decay * zoom(), f(b.blockScale) * 0.12f * r * hit.decay);
      const float layer = static_cast<float>(item - 1);
      const float e = std::max(std::fabs(hit.local[0] - 0.5f), std::fabs(hit.local[1] - 0.5f)) * 2.0f;
      const float bev = bevel(hit.local, e, 0.82f, 0.18f, 0.5f, -0.4f);
      const float glow = smoothstepf(0.58f, 0.82f, e) * (1.0f - smoothstepf(0.82f, 0.98f, e)) * 0.28f * gloss;
      const float t = hit.cell[0] * 0.15f + hit.cell[1] * 0.09f + f(b.blockScroll) + layer * 0.7f;
      V3 rgb = c * plus(plus(spectral(t + hit.local[0] * 0.3f), -0.5f) * f(b.rainbowSheen) * 0.5f * hit.decay, 1.0f);
      rgb = plus(plus(rgb, (bev + glow) * gloss * 1.3f), 0.2f * gloss * hit.decay);
      // Shards thin out along their flight: with density and birth at 1, halfway gives 0.575 and
      // the end 0.15.
      const float a = clampf((1.0f - 0.85f * hit.frac) * (0.45f + 0.55f * f(b.density) * hit.birth), 0, 1);
      if (a > 0) {
        out = mix3(out, rgb, a);
        light = mix3(light, clamp3(rgb), a);
        cover = std::max(cover, clampf(a, 0, 1));
      }
    }
    const float ra = clampf(raw[3], 0, 1);
    // Shard cover counts towards alpha, so shards stay visible where they fly over transparent
    // source.
    return {out, light, std::max(std::max(f(b.bg.w) * ra, ra), cover)};
  }

  // Reads are clamped to the frame, so a point moved past the border takes the features of the
  // nearest edge.
  motion::model::Features features(V2 p) {
    const auto read = [&](float x, float y) { return src_at({clampf(x, 0, w - 1), clampf(y, 0, h - 1)}); };
    return qv::test::twin::moves_features_at(read, clampf(p[0], 0, w - 1), clampf(p[1], 0, h - 1), zoom(),
                                             b.needsEdge > 0.5);
  }

  Rgba look(V2 q) {
    // Snapping to the document pixel's centre gives all its output points one look: at pixel scale
    // 2, position 5.5 becomes 5.
    const V2 frag{(std::floor(look::exact_div(q[0], ps)) + 0.5f) * ps, (std::floor(look::exact_div(q[1], ps)) + 0.5f) * ps};
    V2 p = frag;
    motion::model::Features moved_at{};
    if (moves.active()) {
      const auto o = moves.offset(flags, features(frag), frag[0] / std::max(w, 1.0f), frag[1] / std::max(h, 1.0f),
                                  f(b.blockScale), w, h);
      // The offset is subtracted because this finds where the content shown here came from. The
      // features are then read again at that place for the size factor.
      p = {frag[0] - o[0], frag[1] - o[1]};
      moved_at = features(p);
    }
    const Shaded s = shade(p);
    if (s.a <= 0.001f) return {0, 0, 0, 0};
    V3 colour = clamp3(s.rgb);
    if (moves.active()) {
      const float lum = luma(colour);
      const float moved = moves.size_factor(flags, moved_at, lum, p[0] / w, p[1] / h);
      // Adds the change in luma equally to the three channels, which keeps their differences until
      // the clamp.
      colour = clamp3(plus(colour, moved - lum));
    }
    // A gain of 1 changes nothing and 3 adds the light twice more, so colours may pass 1 here.
    // Below 1 light is taken away, hence the floor at 0 on return.
    colour = colour + s.light * (std::max(f(b.emissiveGain), 0.0f) - 1.0f);
    return {std::max(colour[0], 0.0f), std::max(colour[1], 0.0f), std::max(colour[2], 0.0f), s.a};
  }
};

}  // namespace

std::optional<std::vector<Pixel>> draw(const std::vector<Rgba>& source, Size source_size,
                                       const blocks::GlassParams& params, const blocks::MovesParams& moves) {
  const float w = static_cast<float>(params.resolution.x), h = static_cast<float>(params.resolution.y);
  const bool scale_one = static_cast<float>(source_size.width) == w && static_cast<float>(source_size.height) == h;
  Glass g{source, source_size, params, motion::model::Moves(moves), scale_one, w, h,
          static_cast<float>(params.pixelScale), {}};
  const float ps = g.ps;
  // Below pixel scale 1 several document pixels share an output pixel, so more samples are taken:
  // 2 at scale 0.5, and 4 at most from 0.3 down.
  const int n = ps >= 1.0f ? 1 : static_cast<int>(std::min(4.0f, std::ceil(1.0f / ps)));
  return signal::model::footprint_pixels(static_cast<size_t>(w), static_cast<size_t>(h), n, false, g.flags,
                                         [&](float x, float y) { return g.look({x, y}); });
}

}  // namespace qv::fx::glass_dispersion::model
