/*
 * Recomputes the effect's pixels on the CPU, walking the tree straight from the source with no
 * table. For one pixel, Ctx::pixel takes the moves' shift off, descends from the coarse grid to a
 * leaf by asking detail at each level, finds the texel the magnified leaf shows there, then
 * grades, borders and composites it. Reads through texel, the split tests and the coverage floor
 * report close calls to the shared flags. Regrouping an expression can change its last float bits
 * and with them a decision.
 */
#include "render/fx/quadtree_zoom/quadtree_zoom_model.h"

#include <algorithm>
#include <cmath>

#include "render/graph/look/shader_math.h"
#include "render/node/twin_math.h"
#include "render/shared/motion/motion_model.h"
#include "render/shared/wgsl/grid_model.h"

namespace qv::fx::quadtree_zoom::model {

namespace {

using namespace qv::test::twin;
namespace mm = motion::model;

constexpr float tau = f32(6.28318530718);

struct Ctx {
  // Held by reference: the source must outlive the Ctx, which draw ensures by using both within
  // one call.
  const std::vector<Rgba>& px;
  Size src;
  mm::Moves moves;
  mm::Flags flags;
  // As read below, t0 holds the depth limit, detail mode, split threshold and zoom; t2[3] and
  // t3[0] the smallest and largest box in output pixels; t3[1] to t3[3] drift, phase and cycles;
  // c1[0] and c1[1] the output size.
  V4 c0, c1, t0, t1, t2, t3, fg, bg, border, hdr;

  Ctx(const std::vector<Rgba>& p, Size s, const Blocks& b)
      : px(p), src(s), moves(b.moves), c0(f4(b.params.common0)), c1(f4(b.params.common1)), t0(f4(b.params.tree0)),
        t1(f4(b.params.tree1)), t2(f4(b.params.tree2)), t3(f4(b.params.tree3)), fg(f4(b.params.fg)),
        bg(f4(b.params.bg)), border(f4(b.params.border)), hdr(f4(b.params.hdr)) {}

  float fw() const { return static_cast<float>(src.width); }
  float fh() const { return static_cast<float>(src.height); }
  Rgba at(int x, int y) const { return texel_at(px, src, x, y); }
  // Nearest texel, clamped so that positions off the picture read its border. In the default
  // rounding mode ties go to the even neighbour (2.5 to 2, 3.5 to 4), so an exact half is a
  // settled choice and is not flagged.
  Rgba texel(float x, float y) {
    for (float q : {x, y})
      if (fractf(q) != 0.5f) flags.near(fractf(q), 0.5f);
    return at(static_cast<int>(std::nearbyint(clampf(x, 0, fw() - 1))),
              static_cast<int>(std::nearbyint(clampf(y, 0, fh() - 1))));
  }
  float tone_curve(float l) const {
    return qv::test::twin::grid_tone_curve(l, c0[0], c0[1], c0[2]);
  }
  // Takes output pixels and clamps them to the output; kx and ky turn each position the motion
  // model asks for into source texels.
  mm::Features features(float qx0, float qy0) {
    const float qx = clampf(qx0, 0, c1[0] - 1), qy = clampf(qy0, 0, c1[1] - 1);
    const float kx = fw() / std::max(c1[0], 1.0f), ky = fh() / std::max(c1[1], 1.0f);
    return moves_features_at([&](float x, float y) { return texel(x * kx, y * ky); }, qx, qy, hdr[1], c1[2] > 0.5f);
  }
  // Samples the box on a fixed 6 x 6 grid at any size, so large boxes are judged from 36 texels,
  // not from all they hold.
  float detail(float mx, float my, float sx, float sy) {
    float sum = 0, sum2 = 0, lo = 1e9f, hi = -1e9f, steps = 0, prev = 0;
    for (int k = 0; k < 36; ++k) {
      const float i = static_cast<float>(k % 6), j = static_cast<float>(k / 6);
      const Rgba t = texel(mx + (i + 0.5f) / 6.0f * sx, my + (j + 0.5f) / 6.0f * sy);
      const float l = tone_curve(luminance(rgb(t)));
      sum = sum + l;
      sum2 = sum2 + l * l;
      lo = std::min(lo, l);
      hi = std::max(hi, l);
      // The first sample of a row has no left neighbour, so a row gives 5 steps and the box 30,
      // the divisor of mode 1.
      if (k % 6 != 0) steps = steps + std::fabs(prev - l);
      prev = l;
    }
    const float m = sum / 36.0f, r = hi - lo;
    switch (static_cast<int>(t0[1])) {
      case 1: return steps / 30.0f;
      case 2: return r * m;
      case 3: return r * (1.0f - m);
      // Full weight at a mean of 0.5, half at 0.25 and none at 0 or 1.
      case 4: return r * std::max(0.0f, 1.0f - 2.0f * std::fabs(m - 0.5f));
      // Standard deviation: half the samples at 0 and half at 1 give sqrt(0.5 - 0.25) = 0.5. On a
      // flat box rounding can take the difference just below zero, and the clamp keeps the root
      // from being NaN.
      default: return std::sqrt(std::max(0.0f, sum2 / 36.0f - m * m));
    }
  }

  Rgba pixel(float fx, float fy) {
    const float ow = std::max(c1[0], 1.0f), oh = std::max(c1[1], 1.0f);
    const float kx = fw() / ow, ky = fh() / oh;
    const bool same = fw() == c1[0] && fh() == c1[1];
    // Box sides are measured in source texels, so the output-pixel limits serve only when both
    // sizes agree; otherwise hdr carries the pair to use.
    const float max_box = same ? t3[0] : hdr[2], min_box = same ? t2[3] : hdr[3];
    float x = fx, y = fy;
    if (moves.shift()) {
      const float c = std::sqrt(t2[3] * t3[0]);
      // The offset depends on the cell the pixel came from, which is not known beforehand. Each
      // round reads it at the cell found so far and subtracts it from fx, fy afresh, so offsets
      // replace each other and do not add up.
      for (int i = 0; i < 2; ++i) {
        const float ox = std::floor(x / c) * c, oy = std::floor(y / c) * c;
        const auto o = moves.offset(flags, features(ox, oy), ox / ow, oy / oh, c, c1[0], c1[1]);
        x = fx - o[0], y = fy - o[1];
      }
    }
    const float pcx = x * kx, pcy = y * ky;
    // Rounding the count up keeps a coarse box within max_box: 48 texels with a limit of 17 give 3
    // columns of 16.
    const float gx = std::max(1.0f, std::ceil(fw() / max_box)), gy = std::max(1.0f, std::ceil(fh() / max_box));
    float sx = look::residual_divide(fw(), gx), sy = look::residual_divide(fh(), gy);
    // A shift can put the pixel outside the picture; floor then yields a box beyond the grid,
    // whose samples texel clamps to the border.
    float mx = std::floor(look::residual_divide(pcx, sx)) * sx, my = std::floor(look::residual_divide(pcy, sy)) * sy;
    // A limit of 1 leaves the coarse grid alone; 2.5 allows two splits, at depths 1 and 2.
    for (float depth = 1; depth < t0[0]; depth = depth + 1) {
      if (sx <= min_box || sy <= min_box) break;
      const float d = detail(mx, my, sx, sy);
      flags.near(d, t0[2]);
      if (d <= t0[2]) break;
      // Halved first, so that mx + sx and my + sy are the midlines; a pixel exactly on one belongs
      // to the right or lower child.
      sx = sx * 0.5f, sy = sy * 0.5f;
      flags.near(pcx, mx + sx);
      flags.near(pcy, my + sy);
      if (pcx >= mx + sx) mx = mx + sx;
      if (pcy >= my + sy) my = my + sy;
    }
    const float cx = mx + sx * 0.5f, cy = my + sy * 0.5f;
    const float rcx = cx / kx, rcy = cy / ky;
    float z = std::max(1.0f, t0[3]);
    const float drift = t3[1], phase = t3[2], cycles = t3[3];
    if (drift > f32(0.001)) {
      const float u = same ? hdr[1] : 1.0f;
      // The seed comes from the leaf's corner, so all pixels of a leaf breathe together while
      // leaves differ in phase.
      const float seed = fractf(std::sin(mx / u * f32(12.9898) + my / u * f32(78.233) + f32(41.0 * 37.719)) * f32(43758.5453));
      z = std::max(1.0f, z * (1.0f + f32(0.06) * drift * std::sin(tau * (phase * cycles + seed))));
    }
    // 1.6 is the inverse of the 0.625 passed in, so a size factor of 0.625 leaves the zoom as it
    // was.
    if (moves.active())
      z = std::max(1.0f, z * moves.size_factor(flags, features(rcx, rcy), f32(0.625), rcx / ow, rcy / oh) * 1.6f);
    float ax = pcx, ay = pcy;
    if (z != 1.0f) {
      // The leaf shows a crop of sx / z about its centre. A leaf of 24 at 24 with zoom 2 shows 30
      // to 42, so a pixel at 30, a quarter of the way in, reads 33.
      const float crx = sx / z, cry = sy / z;
      const float kx0 = clampf(cx - crx / 2.0f, 0, fw() - crx), ky0 = clampf(cy - cry / 2.0f, 0, fh() - cry);
      ax = kx0 + ((pcx - mx) / std::max(sx, 1.0f)) * crx;
      ay = ky0 + ((pcy - my) / std::max(sy, 1.0f)) * cry;
    }
    const Rgba t = texel(ax, ay);
    float coverage = 1;
    const bool transparent = c0[3] > 0.5f;
    if (transparent) {
      const int lx = static_cast<int>(src.width) - 1, ly = static_cast<int>(src.height) - 1;
      // The mean of the four corner texels stands for the ground; opaque samples count by their
      // distance from it, others by their alpha.
      V3 ground{};
      for (const Rgba& c : {at(0, 0), at(lx, 0), at(0, ly), at(lx, ly)})
        for (size_t i = 0; i < 3; ++i) ground[i] = ground[i] + c[i];
      ground = scale3(ground, 0.25f);
      float sum = 0;
      for (int i = 0; i < 16; ++i) {
        const Rgba s = texel(mx + (static_cast<float>(i % 4) + 0.5f) / 4.0f * sx, my + (static_cast<float>(i / 4) + 0.5f) / 4.0f * sy);
        const float d0 = s[0] - ground[0], d1 = s[1] - ground[1], d2 = s[2] - ground[2];
        sum = sum + (s[3] < f32(0.999) ? s[3] : smoothstepf(f32(0.045), f32(0.18), std::sqrt(d0 * d0 + d1 * d1 + d2 * d2) / f32(1.732)));
      }
      coverage = sum / 16.0f;
      flags.near(coverage, f32(0.16));
      // Two fully covered samples of 16 (0.125) drop the leaf, three (0.1875) keep it.
      if (coverage <= f32(0.16)) return {0, 0, 0, 0};
    }
    const float bc = t1[0], bb = t1[1];
    const float L = clampf((luminance(rgb(t)) - 0.5f) * bc + 0.5f + bb, 0, 1);
    V3 colour = {L, L, L};
    const float theme = t2[1];
    if (theme > 0.5f && theme < 1.5f) {
      for (size_t i = 0; i < 3; ++i) colour[i] = clampf((t[i] - 0.5f) * bc + 0.5f + bb, 0, 1);
    } else if (theme > 1.5f) {
      colour = scale3(rgb(fg), L);
    }
    colour = emissive(mix3(colour, rgb(t), clampf(t2[2], 0, 1)), hdr[0]);
    const float width = t2[0];
    // Without this test a width of 0 would still draw the one-pixel fade below.
    if (width > 0) {
      V3 line = rgb(border);
      if (drift > f32(0.001)) {
        const float leaf = cx / fw() * f32(0.8) + cy / fh() * f32(0.2);
        const float band = fractf(phase * cycles);
        // Distance around a circle, so the sheen wraps: a leaf at 0.95 and a band at 0.05 are 0.1
        // apart, not 0.9.
        const float d = std::min(std::fabs(leaf - band), 1.0f - std::fabs(leaf - band));
        const float lift = std::max(0.0f, 1.0f - d / f32(0.18)) * drift;
        line = mix3(line, {1, 1, 1}, std::min(1.0f, lift * f32(0.6)));
      }
      // Edges go back to output pixels, so the border keeps its width whatever the source size. At
      // width 2.5 the line is full up to 2.5 from the edge, half at 3 and gone at 3.5.
      const float lox = mx / kx, loy = my / ky, hix = (mx + sx) / kx, hiy = (my + sy) / ky;
      const float e = std::min(std::min(x - lox, hix - x), std::min(y - loy, hiy - y));
      const float b = 1.0f - smoothstepf(width, width + 1.0f, e);
      colour = mix3(colour, line, b * border[3]);
    }
    if (transparent) return {colour[0], colour[1], colour[2], coverage};
    const float a = t[3], matte = clampf(a, 0, 1);
    V3 out = mix3(rgb(bg), colour, a);
    float out_a = std::max(bg[3] * matte, matte);
    if (t1[2] > 0.5f && matte < 1.0f) {
      // Read at the unshifted pixel, so the sheet stays still while the moves slide the leaves.
      const Rgba here = texel(fx * kx, fy * ky);
      const float A = matte + here[3] * (1.0f - matte);
      if (A > 0) {
        const float g = luminance(rgb(here));
        const V3 sheet = mix3(rgb(bg), {g, g, g}, clampf(t1[3], 0, 1));
        // Source-over with the colour divided back by A: matte 0.25 over an alpha of 0.5 gives A =
        // 0.625. Where A is 0 the earlier result stands.
        for (size_t i = 0; i < 3; ++i) out[i] = (colour[i] * matte + sheet[i] * here[3] * (1.0f - matte)) / A;
        out_a = A;
      }
    }
    return {out[0], out[1], out[2], out_a};
  }
};

}  // namespace

std::optional<std::vector<Pixel>> draw(const std::vector<Rgba>& source, Size source_size, const Blocks& blocks) {
  Ctx ctx(source, source_size, blocks);
  // The output size comes from the block, not from the source, which may differ from it.
  const uint32_t w = static_cast<uint32_t>(blocks.params.common1.x);
  const uint32_t h = static_cast<uint32_t>(blocks.params.common1.y);
  return each_pixel<Pixel>(w, h, ctx);
}

}  // namespace qv::fx::quadtree_zoom::model
