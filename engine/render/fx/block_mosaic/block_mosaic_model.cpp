/*
 * Recomputes the block mosaic picture on the CPU, one output pixel at a time, from the same
 * uniform blocks the GPU program gets. draw builds a Ctx, which unpacks the blocks, and hands it
 * to each_pixel; Ctx::pixel then finds the pixel's block, decides on a split, samples the source,
 * and picks paper or a colour. Close decisions are reported to the shared flags just before they
 * are taken. Operation order and float width matter throughout, because results are compared with
 * the shader's closely.
 */
#include "render/fx/block_mosaic/block_mosaic_model.h"

#include <algorithm>
#include <cmath>

#include "render/graph/look/shader_math.h"
#include "render/node/twin_math.h"
#include "render/shared/motion/motion_model.h"
#include "render/shared/wgsl/grid_model.h"

namespace qv::fx::block_mosaic::model {

namespace {

using namespace qv::test::twin;
namespace mm = motion::model;

constexpr float tau = f32(6.28318530718);

// The defaults describe a block at rest: full size, opaque, not displaced. A negative shade means
// that no palette colour replaces the block's own.
struct BlockField {
  float size = 1, scale = 1, alpha = 1, shade = -1;
  std::array<float, 2> scatter{0, 0};
};

// Keeps a reference to the source pixels, so the vector must outlive it.
struct Ctx {
  const std::vector<Rgba>& px;
  Size src;
  mm::Field field;
  mm::Moves moves;
  mm::Flags flags;
  // As pixel uses them: size holds the output extent and, in lane 3, the transparent switch; grid
  // holds block side, split switch, detail threshold and paper threshold; color holds accent
  // amount, pull towards the nearest ink, invert and seed; srcv holds the source extent and the
  // block side in source pixels.
  V4 size, grid, color, streak, tone, anim, hdr, srcv;
  V3 ink, paper, streak_colour;
  std::array<V3, 3> accents;

  Ctx(const std::vector<Rgba>& p, Size s, const Blocks& b)
      : px(p), src(s), field(b.field), moves(b.moves), size(f4(b.params.size)), grid(f4(b.params.grid)),
        color(f4(b.params.color)), streak(f4(b.params.streak)), tone(f4(b.params.tone)), anim(f4(b.params.anim)),
        hdr(f4(b.params.hdr)), srcv(f4(b.params.src)), ink(rgb(f4(b.params.inkColor))),
        paper(rgb(f4(b.params.paperColor))), streak_colour(rgb(f4(b.params.streakColor))),
        accents{rgb(f4(b.params.accent1)), rgb(f4(b.params.accent2)), rgb(f4(b.params.accent3))} {}

  // Points outside the picture read its border: at width 48, x = 50.2 gives column 47 and x = -3
  // gives column 0. The clamp uses the block's extent but the row step uses src, so the two must
  // agree.
  Rgba texel(float x, float y) const {
    const int ix = static_cast<int>(std::floor(clampf(x, 0, srcv[0] - 1.0f)));
    const int iy = static_cast<int>(std::floor(clampf(y, 0, srcv[1] - 1.0f)));
    return px[static_cast<size_t>(iy) * src.width + static_cast<size_t>(ix)];
  }
  float tone_value(float l) const {
    return qv::test::twin::grid_tone_curve(l, tone[0], tone[1], tone[2]);
  }
  // Averages nine taps about a third of the cell apart, weighting colour by alpha so that clear
  // texels add no tint. With three opaque taps of nine, the colour is the mean of those three and
  // the coverage is 1/3. The floor on the divisor keeps a fully clear cell from dividing by zero.
  V4 sample_cell(float cx, float cy, float sz) const {
    const float stride = std::max(1.0f, sz * f32(0.33));
    V3 sum{};
    float a_sum = 0;
    for (int k = 0; k < 9; ++k) {
      const Rgba t = texel(cx + static_cast<float>(k % 3 - 1) * stride, cy + static_cast<float>(k / 3 - 1) * stride);
      const float a = clampf(t[3], 0, 1);
      for (size_t i = 0; i < 3; ++i) sum[i] = sum[i] + t[i] * a;
      a_sum = a_sum + a;
    }
    const float d = std::max(f32(0.001), a_sum);
    return {sum[0] / d, sum[1] / d, sum[2] / d, a_sum / 9.0f};
  }
  mm::Features features_at(float x, float y) const {
    return moves_features_at([&](float ax, float ay) { return texel(ax, ay); }, x, y, 1, streak[3] > 0.5f);
  }
  // Takes a point in source pixels and base as darkness, 1 minus the tone. The pump acts on base
  // first, and the field is then evaluated with the pumped value.
  BlockField field_at(float ax, float ay, float base, float cell) {
    BlockField b;
    if (!(field.mode_on() || field.palette_on() || field.gap_on() || field.pump_on() || field.settle_on() ||
          field.cascade_on() || field.scatter_on()))
      return b;
    const float nx = clampf(ax / std::max(1.0f, srcv[0] - 1.0f), 0, 1);
    const float ny = clampf(ay / std::max(1.0f, srcv[1] - 1.0f), 0, 1);
    const float fv = field.pump(base);
    const float f = field.at(flags, nx, ny, field.phase(), fv);
    b.size = field.blend_unit(fv, f);
    const auto gap = field.gap_factors(flags, f);
    b.scale = gap[1];
    b.alpha = gap[0] * field.reveal_factors(flags, nx, ny, fv)[0];
    b.scatter = field.scatter_offset(flags, nx, ny, cell, cell);
    if (field.palette_on()) b.shade = field.replace() ? f : fv;
    return b;
  }

  Rgba pixel(float fx, float fy) {
    const float bs = grid[0], bs_src = srcv[2];
    const bool live = moves.active();
    const float ow = std::max(size[0], 1.0f), oh = std::max(size[1], 1.0f);
    float x = fx, y = fy;
    if (moves.shift()) {
      // Finds which block lands on this pixel. The first round takes the offset of the block under
      // the pixel, the second that of the block under the moved point. Both subtract from fx and
      // fy, so offsets do not add up: with side 8, pixel 9 and an offset of 3, the point moves to
      // 6 and block 0 gives the final offset.
      for (int k = 0; k < 2; ++k) {
        const float cx = std::floor(x / bs), cy = std::floor(y / bs);
        const auto o = moves.offset(flags, features_at(cx * bs_src, cy * bs_src), cx * bs / ow, cy * bs / oh, bs,
                                    size[0], size[1]);
        x = fx - o[0], y = fy - o[1];
      }
    }
    const float kx = std::floor(x / bs), ky = std::floor(y / bs);
    float cx = kx, cy = ky, sz = bs, sz_src = bs_src;
    if (grid[1] > 0.5f) {
      const float ccx = (kx + 0.5f) * bs_src, ccy = (ky + 0.5f) * bs_src;
      float lo = 1e9f, hi = -1e9f;
      // Probes the centres of the four quarters. They depend on the coarse block alone, so its
      // pixels agree on whether to split.
      for (int k = 0; k < 4; ++k) {
        const float qx = static_cast<float>(k % 2) * 2.0f - 1.0f, qy = static_cast<float>(k / 2) * 2.0f - 1.0f;
        const V4 s = sample_cell(ccx + qx * (bs_src / 4.0f), ccy + qy * (bs_src / 4.0f), bs_src / 2.0f);
        const float v = tone_value(luminance({s[0], s[1], s[2]}));
        lo = std::min(lo, v);
        hi = std::max(hi, v);
      }
      flags.near(hi - lo, grid[2]);
      if (hi - lo > grid[2]) {
        sz = bs / 2.0f, sz_src = bs_src / 2.0f;
        // Recounted on the half-size grid: with side 8, x = 13 lies in coarse block 1 and in small
        // block 3.
        cx = std::floor(x / sz), cy = std::floor(y / sz);
      }
    }
    const float ocx = clampf((cx + 0.5f) * sz, 0, size[0] - 1.0f), ocy = clampf((cy + 0.5f) * sz, 0, size[1] - 1.0f);
    const float scx = clampf((cx + 0.5f) * sz_src, 0, srcv[0] - 1.0f);
    const float scy = clampf((cy + 0.5f) * sz_src, 0, srcv[1] - 1.0f);
    const V4 sampled = sample_cell(scx, scy, sz_src);
    const V3 cell_colour = {sampled[0], sampled[1], sampled[2]};
    const float coverage = sampled[3];
    float lum = tone_value(luminance(cell_colour));
    if (color[2] > 0.5f) lum = 1.0f - lum;
    // Kept from before the moves, so the lift near the end can measure how far they changed the
    // tone.
    const float resting = lum;
    mm::Features feat;
    const float nx = cx * sz / ow, ny = cy * sz / oh;
    if (live) {
      feat = features_at(cx * sz_src, cy * sz_src);
      lum = 1.0f - clampf(moves.size_factor(flags, feat, 1.0f - lum, nx, ny), 0, 1);
    }
    const BlockField fb = field_at(scx, scy, 1.0f - lum, sz);
    float block_scale = fb.size * fb.scale;
    // The factors cancel: a scale of 1 goes in as 0.625 and, if no move changes it, comes back as
    // 1.
    if (live) block_scale = moves.size_factor(flags, feat, block_scale * f32(0.625), nx, ny) * 1.6f;
    bool outside = false;
    // A block at rest skips the test, so its border pixels are not marked fragile for nothing.
    if (block_scale != 1.0f || fb.size < 1.0f || fb.scale < 1.0f || fb.scatter[0] != 0 || fb.scatter[1] != 0) {
      const float half = sz / 2.0f * block_scale;
      const float dx = std::fabs(x - (ocx + fb.scatter[0])), dy = std::fabs(y - (ocy + fb.scatter[1]));
      flags.near(dx, half);
      flags.near(dy, half);
      outside = dx > half || dy > half;
    }
    flags.near(coverage, f32(0.08));
    flags.near(lum, grid[3]);
    if (coverage <= f32(0.08) || lum >= grid[3] || fb.alpha <= f32(0.001) || outside) {
      // Paper is clear on a transparent plate. Otherwise coverage decides: 0.05 still gives opaque
      // paper, while 0.03 is below 10 / 255 and gives alpha 0.
      const float a = size[3] > 0.5f ? 0.0f : coverage < 10.0f / 255.0f ? 0.0f : 1.0f;
      return {paper[0], paper[1], paper[2], a};
    }
    auto dist2 = [](const V3& a, const V3& b) {
      const float x0 = a[0] - b[0], x1 = a[1] - b[1], x2 = a[2] - b[2];
      return x0 * x0 + x1 * x1 + x2 * x2;
    };
    V3 nearest = ink;
    float best = dist2(cell_colour, ink);
    for (const V3& a : accents) {
      const float d = dist2(cell_colour, a);
      flags.near(d, best);
      // The strict comparison keeps the earlier colour on a tie, with ink first.
      if (d < best) best = d, nearest = a;
    }
    V3 colour = mix3(ink, nearest, clampf(color[1], 0, 1));
    const float seed = color[3], drift = anim[0], phase = anim[1];
    // Hashed by block index, so a block's pixels share one draw, and the quarters of a split block
    // each get their own.
    const float h = hash21(cx + seed, cy + seed * f32(0.7));
    flags.near(h, color[0]);
    if (h < color[0]) {
      const float pick = hash21(cx * f32(1.7) + (5.0f + seed), cy * f32(1.7) + 9.0f);
      int slot = pick < f32(0.3333) ? 0 : pick < f32(0.6666) ? 1 : 2;
      if (drift > f32(0.001)) {
        const float roll = hash21(cx * f32(1.31) + f32(11.7), cy * f32(1.31) + f32(5.9));
        flags.near(roll, f32(0.12) * drift);
        flags.near(fractf(phase * anim[3] + roll), f32(0.3));
        // At drift 1.2 about 14 in 100 accent blocks pass the roll, and each shows the next accent
        // for 0.3 of its cycle. A whole number of cycles in anim[3] makes phases 0 and 1 agree.
        if (roll < f32(0.12) * drift && fractf(phase * anim[3] + roll) < f32(0.3)) slot = (slot + 1) % 3;
      }
      colour = accents[static_cast<size_t>(slot)];
    }
    colour = mix3(colour, cell_colour, clampf(tone[3], 0, 1));
    // Replaces all colour choices made so far; streaks, fade and lift still follow.
    if (fb.shade >= 0) colour = field.palette_color(fb.shade);
    if (streak[0] > f32(0.001)) {
      const float w = streak[1];
      const float column = std::floor(x / w);
      if (hash21(column, 13.0f + seed) < streak[0]) {
        // Segments are six streak widths tall, so width 3 gives 18 pixels.
        const float run = 6.0f * w;
        const float segment = std::floor(y / run);
        const float hb = hash21(column, segment + 1.0f + seed);
        flags.near(hb, streak[2]);
        if (hb > streak[2]) {
          bool streaked = true;
          if (drift > f32(0.001)) {
            const float at = hash21(column + f32(41.7), segment + 1.0f + seed + f32(13.3));
            const float swell = 0.5f - 0.5f * std::cos(tau * (phase * anim[2] + at));
            // At drift 1 this runs from 1 down to 0.2, so an 18-pixel streak shrinks to 3.6
            // pixels.
            const float grow = 1.0f - f32(0.8) * drift * swell;
            flags.near(y - segment * run, run * grow);
            streaked = y - segment * run < run * grow;
          }
          if (streaked) colour = mix3(colour, streak_colour, f32(0.85));
        }
      }
    }
    colour = mix3(paper, colour, fb.alpha);
    if (live) {
      // A tone moved from 0.6 to 0.4 adds 0.2 x 0.55 = 0.11 to each channel.
      const float lift = (resting - lum) * f32(0.55);
      colour = clamp3({colour[0] + lift, colour[1] + lift, colour[2] + lift}, 0, 1);
    }
    colour = emissive(clamp3(colour, 0, 1), hdr[0]);
    const float plate = coverage < 10.0f / 255.0f ? 0.0f : size[3] > 0.5f ? coverage : 1.0f;
    return {colour[0], colour[1], colour[2], plate * fb.alpha};
  }
};

}  // namespace

float hash21(float x, float y) {
  // The large multiplier below magnifies rounding: one last-bit step near 1, about 6e-8, becomes
  // about 0.0026 in the hash. Hence the fused step and the reproducible sine instead of the
  // platform's.
  const float s = std::fma(y, f32(311.7), x * f32(127.1));
  return fractf(look::repro_sin(s) * f32(43758.5453123));
}

std::optional<std::vector<Pixel>> draw(const std::vector<Rgba>& source, Size source_size, const Blocks& blocks) {
  Ctx ctx(source, source_size, blocks);
  const uint32_t w = static_cast<uint32_t>(blocks.params.size.x);
  const uint32_t h = static_cast<uint32_t>(blocks.params.size.y);
  return each_pixel<Pixel>(w, h, ctx);
}

}  // namespace qv::fx::block_mosaic::model
