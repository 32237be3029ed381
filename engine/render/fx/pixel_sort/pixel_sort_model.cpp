/*
 * Works out on the CPU the pixels that the GPU programs are expected to draw. sort_map() gives
 * each pixel a key and a streak width, walks every line from its start, sorts each streak it meets
 * and stores source indices. draw() builds that map when the plan asks for one, then reads the
 * picture through it with sound moves, tone and gains. Both narrow the parameters to f32 once, in
 * Block. The order of the float operations and the places where they are fused are part of the
 * result, so an algebraically equal rewrite can change pixels.
 */
#include "render/fx/pixel_sort/pixel_sort_model.h"

#include <algorithm>
#include <bit>
#include <cmath>

#include "render/graph/look/shader_math.h"
#include "render/node/twin_math.h"
#include "render/node/twin_samples.h"
#include "render/shared/motion/motion_model.h"
#include "render/shared/motion/wgsl_twin.h"

namespace qv::fx::pixel_sort::model {

namespace {

using look::f32;
namespace mm = motion::model;
using test::twin::clampf;
using test::twin::V3;

// Takes the top bit, leaving 31 bits for the pixel index. It also makes a word placed by a streak
// larger than any plain index, which the maximum in sort_map() relies on.
constexpr uint32_t sorted_flag = 0x80000000u;

// Based on floor, so negative input also lands in the upper part of the range: -0.25 gives 0.75.
float fract(float v) { return v - std::floor(v); }
float hash(float v) { return fract(std::fma(motion::twin::reproducible_sin(v), f32(43758.5453), 0.0f)); }
// The same sum as noise_b, but rounded at other places. The hash multiplies the sine by over
// 43000, so a difference in the last bit of the sum becomes a quite different value; the two can't
// be swapped.
float noise_a(float x, float y, float seed) {
  return hash(std::fma(y, f32(78.233), x * f32(12.9898)) + seed * f32(37.719));
}
float noise_b(float x, float y, float seed) {
  return hash(std::fma(x, f32(12.9898), std::fma(y, f32(78.233), seed * f32(37.719))));
}
float noise_flicker(float phase, float tick) {
  return hash(std::fma(phase, f32(2481.052001953125), std::fma(tick, f32(78.233), f32(188.59500122070313))));
}

// The block's values as the shaders read them.
struct Block {
  float w, h, dir_x, dir_y, perp_x, perp_y, origin_x, origin_y, mode, reverse, brightness, contrast, gamma, threshold,
      streak, intensity, randomness, seed_offset, line_length, page_span, emissive_gain, streak_gain, needs_edge,
      pixel_scale, flow_amount, flow_phase, flow_len_cycles, flow_flick_ticks, raster_w, raster_h;
  explicit Block(const blocks::SortParams& p)
      : w(f32(p.resolution.x)), h(f32(p.resolution.y)), dir_x(f32(p.direction.x)), dir_y(f32(p.direction.y)),
        perp_x(f32(p.perpendicular.x)), perp_y(f32(p.perpendicular.y)), origin_x(f32(p.lineOrigin.x)),
        origin_y(f32(p.lineOrigin.y)), mode(f32(p.mode)), reverse(f32(p.reverse)), brightness(f32(p.brightness)),
        contrast(f32(p.contrast)), gamma(f32(p.gamma)), threshold(f32(p.threshold)), streak(f32(p.streak)),
        intensity(f32(p.intensity)), randomness(f32(p.randomness)), seed_offset(f32(p.seedOffset)),
        line_length(f32(p.lineLength)), page_span(f32(p.pageSpan)), emissive_gain(f32(p.emissiveGain)),
        streak_gain(f32(p.streakGain)), needs_edge(f32(p.needsEdge)), pixel_scale(f32(p.pixelScale)),
        flow_amount(f32(p.flowAmount)), flow_phase(f32(p.flowPhase)), flow_len_cycles(f32(p.flowLenCycles)),
        flow_flick_ticks(f32(p.flowFlickTicks)), raster_w(f32(p.rasterResolution.x)),
        raster_h(f32(p.rasterResolution.y)) {}
};

float luminance(const Rgba& c) { return std::fma(c[0], 0.2126f, std::fma(c[1], 0.7152f, std::fma(c[2], 0.0722f, 0))); }

// Puts the luminance through gamma, contrast and brightness, then scales the three channels by one
// common factor, which keeps their ratios until a channel clips at 1. Grey 0.5 with gamma 1,
// contrast 0 and brightness 10 goes to 0.6, so the factor is 1.2. Alpha passes through unchanged.
Rgba tone(const Block& b, const Rgba& c) {
  // The floor keeps the later division by raw finite for black pixels.
  const float raw = std::max(luminance(c), 0.001f);
  float v = motion::twin::reproducible_power(clampf(raw, 0, 1), look::reciprocal_divide(1, std::max(b.gamma, 0.0001f)));
  const float factor = 1 + look::reciprocal_divide(b.contrast, 100);
  v = std::fma(v - 0.5f, factor, 0.5f);
  v = v + look::reciprocal_divide(b.brightness, 100);
  v = clampf(v, 0, 1);
  const float k = look::reciprocal_divide(v, raw);
  return {clampf(c[0] * k, 0, 1), clampf(c[1] * k, 0, 1), clampf(c[2] * k, 0, 1), c[3]};
}

struct Doc {
  // A reference, so the caller's pixels must outlive the Doc.
  const std::vector<Rgba>& px;
  Block b;
  int w, h;
  const Rgba& at(int x, int y) const { return px[static_cast<size_t>(y) * w + x]; }
  bool inside(int x, int y) const { return x >= 0 && y >= 0 && x < w && y < h; }
  std::array<int, 2> coord(uint32_t line, uint32_t step) const {
    const int l = static_cast<int>(line), s = static_cast<int>(step);
    switch (static_cast<int>(std::nearbyint(b.mode))) {
      case 0: return {s, l};
      case 1: return {w - 1 - l, s};
      case 2: return {w - 1 - s, l};
      case 3: return {l, h - 1 - s};
      default: {
        const float a = b.origin_y + static_cast<float>(step);
        const float across = b.origin_x + static_cast<float>(line);
        const float x = std::fma(a, b.dir_x, across * b.perp_x);
        const float y = std::fma(a, b.dir_y, across * b.perp_y);
        return {static_cast<int>(std::nearbyint(x)), static_cast<int>(std::nearbyint(y))};
      }
    }
  }
};

// The noise lies between 0 and 1, so the factor runs from 0.4 to 1.4: a streak of 100 at intensity
// 1 gives lengths between 40 and 140.
float length_of(const Block& b, float x, float y) {
  const float strength = b.streak * b.intensity;
  const float factor = noise_a(x, y, 6 + b.seed_offset) + 0.4f;
  return strength * factor;
}

// A length of 40.7 reaches 41 pixels. The result is at least 1, so a pixel that passes the gate
// always starts a streak; page_span must be 1 or more for the clamp to be valid.
uint32_t reach_of(const Block& b, float len) {
  const int r = static_cast<int>(std::floor(len)) + 1;
  return static_cast<uint32_t>(std::clamp(r, 1, static_cast<int>(b.page_span)));
}

// Zero means that no streak starts at this pixel; otherwise the result is the streak's wanted
// length. The added seeds 2, 6, 31 and 47 give one pixel separate noise for its gate, length, wave
// phase and flicker phase.
uint32_t width_of(const Block& b, bool flowing, float x, float y, float key) {
  if (!flowing) {
    if (key > b.threshold || noise_a(x, y, 2 + b.seed_offset) > b.randomness) return 0;
    return reach_of(b, length_of(b, x, y));
  }
  const bool skip = key > b.threshold || noise_b(x, y, 2 + b.seed_offset) > b.randomness;
  bool flip = false;
  if (key <= b.threshold) {
    const float fph = noise_b(x, y, 47 + b.seed_offset);
    const int ticks = static_cast<int>(std::trunc(b.flow_flick_ticks));
    // The remainder closes the loop: with 10 ticks and an offset of 2.5, phase 0 gives tick 2 and
    // phase 1 gives 12, which wraps to 2 again. ticks must not be zero.
    const int tick =
        static_cast<int>(std::floor(std::fma(b.flow_phase, b.flow_flick_ticks, fph * 7.0f))) % ticks;
    // At a flow amount of 1 about three in ten dark pixels have their gate inverted, so some
    // streaks go out and others appear. Pixels above the threshold never flip and stay skipped.
    flip = noise_flicker(fph, static_cast<float>(tick)) < 0.3f * b.flow_amount;
  }
  if (skip != flip) return 0;
  const float lph = noise_a(x, y, 31 + b.seed_offset);
  const float wave = motion::twin::reproducible_sin(
      std::fma(f32(6.283185307179586), std::fma(b.flow_phase, b.flow_len_cycles, lph), 0.0f));
  // The wave swings the length by half the flow amount, so an amount of 1 gives 0.5 to 1.5 times
  // the resting length.
  return reach_of(b, length_of(b, x, y) * (1 + 0.5f * b.flow_amount * wave));
}

// Equal keys fall back to their position in both directions, so reverse does not turn ties around
// and the order of a streak is fully determined.
bool before(float a, uint32_t i, float c, uint32_t j, bool reverse) {
  if (a == c) return i < j;
  return reverse ? a > c : a < c;
}

}  // namespace

std::vector<uint32_t> sort_map(const std::vector<Rgba>& source, const SortPlan& plan) {
  const Doc d{source, Block(plan.params), static_cast<int>(plan.width), static_cast<int>(plan.height)};
  const size_t n = static_cast<size_t>(d.w) * d.h;
  std::vector<uint32_t> map(n);
  // Starts as the identity, so pixels that no streak covers keep showing themselves.
  for (size_t i = 0; i < n; ++i) map[i] = static_cast<uint32_t>(i);
  if (plan.lines <= 0) return map;
  std::vector<float> keys(n);
  std::vector<uint32_t> widths(n);
  for (int y = 0; y < d.h; ++y)
    for (int x = 0; x < d.w; ++x) {
      const size_t i = static_cast<size_t>(y) * d.w + x;
      keys[i] = luminance(tone(d.b, d.at(x, y)));
      widths[i] = width_of(d.b, plan.flowing, static_cast<float>(x), static_cast<float>(y), keys[i]);
    }
  const uint32_t len = static_cast<uint32_t>(plan.line_length);
  const bool reverse = d.b.reverse > 0.5f;
  const bool custom = plan.params.mode == 4;
  auto index = [&](std::array<int, 2> p) { return static_cast<size_t>(p[1]) * d.w + p[0]; };
  for (uint32_t line = 0; line < static_cast<uint32_t>(plan.lines); ++line) {
    uint32_t a = 0;
    // A pixel outside the picture or with width 0 moves the walk on by one; a streak moves it past
    // its whole length. Streaks on one line therefore never overlap: a width of 4 at step 2 covers
    // 2 to 5, and the widths at 3 to 5 are not looked at.
    while (a < len) {
      const auto p = d.coord(line, a);
      if (!d.inside(p[0], p[1]) || widths[index(p)] == 0) {
        ++a;
        continue;
      }
      // Cut at the line's end: a width of 5 at step 8 of a line of 10 leaves 2.
      const uint32_t want = std::min(widths[index(p)], len - a);
      uint32_t count = want;
      // Custom lines can leave the picture partway, so the streak ends before the first step
      // outside. Counting starts at 1 because the first pixel was tested above. Without this cut,
      // the key lookup below would index out of range.
      if (custom) {
        count = 1;
        while (count < want) {
          const auto q = d.coord(line, a + count);
          if (!d.inside(q[0], q[1])) break;
          ++count;
        }
      }
      std::vector<uint32_t> order(count);
      for (uint32_t i = 0; i < count; ++i) order[i] = i;
      auto key_at = [&](uint32_t i) { return keys[index(d.coord(line, a + i))]; };
      std::stable_sort(order.begin(), order.end(),
                       [&](uint32_t i, uint32_t j) { return before(key_at(i), i, key_at(j), j, reverse); });
      for (uint32_t r = 0; r < count; ++r) {
        const size_t dst = index(d.coord(line, a + r));
        const uint32_t word = static_cast<uint32_t>(index(d.coord(line, a + order[r]))) | sorted_flag;
        // Rounding can bring two custom lines onto the same pixel. The larger word wins whichever
        // line is walked first, and the flag lets a placed word beat the identity: source 3 placed
        // on pixel 9 is 0x80000003, which is above 9.
        map[dst] = std::max(map[dst], word);
      }
      a += count;
    }
  }
  return map;
}

std::optional<std::vector<Pixel>> draw(const std::vector<Rgba>& source, const SortPlan& plan,
                                       const blocks::MovesParams& moves_block) {
  const Doc d{source, Block(plan.params), static_cast<int>(plan.width), static_cast<int>(plan.height)};
  const std::vector<uint32_t> map = plan.mapped ? sort_map(source, plan) : std::vector<uint32_t>{};
  const mm::Moves moves(moves_block);
  mm::Flags flags;
  const Block& b = d.b;
  const float res_x = std::max(b.w, 1.0f), res_y = std::max(b.h, 1.0f);

  auto raw = [&](float x, float y) {
    const int ix = static_cast<int>(clampf(std::nearbyint(x), 0, b.w - 1));
    const int iy = static_cast<int>(clampf(std::nearbyint(y), 0, b.h - 1));
    return d.at(ix, iy);
  };
  auto features = [&](float x, float y) {
    return test::twin::moves_features_at(raw, x, y, 1, b.needs_edge > 0.5f);
  };
  // Colour of the document at one point: shift the read point, look up the source through the map,
  // tone it, apply the sound moves, then the gains. Subtracting the offset makes the picture
  // appear to move along with it.
  auto look_at = [&](float x0, float y0) -> Rgba {
    float x = x0, y = y0;
    const bool active = moves.active();
    if (active && moves.shift()) {
      const auto o = moves.offset(flags, features(x0, y0), x0 / res_x, y0 / res_y, b.h / 40, b.w, b.h);
      x -= o[0];
      y -= o[1];
    }
    // Points outside the picture read its nearest edge pixel, which also keeps the map index in
    // range after a shift.
    const int ax = static_cast<int>(clampf(std::trunc(x), 0, b.w - 1));
    const int ay = static_cast<int>(clampf(std::trunc(y), 0, b.h - 1));
    uint32_t word = static_cast<uint32_t>(ay * d.w + ax);
    if (plan.mapped) word = map[word];
    const uint32_t index = word & 0x7fffffffu;
    const Rgba c = tone(b, d.at(static_cast<int>(index % d.w), static_cast<int>(index / d.w)));
    V3 rgb{c[0], c[1], c[2]};
    if (active && c[3] > 0.001f) {
      const float lum = test::twin::luminance(rgb);
      const float moved = moves.size_factor(flags, features(x, y), lum, x / res_x, y / res_y);
      // Adds one difference to all three channels, so a luminance moved from 0.4 to 0.6 lifts each
      // by 0.2 before clamping.
      rgb = test::twin::clamp3({rgb[0] + (moved - lum), rgb[1] + (moved - lum), rgb[2] + (moved - lum)}, 0, 1);
    }
    const float t = clampf(test::twin::luminance(rgb), 0, 1);
    // Gains act in proportion to tone. At tone 0.5 an emissive gain of 2.5 gives 1.75, and a
    // streak gain of 4 multiplies a sorted pixel by a further 2.5. Negative gains count as 0, and
    // the result is not clamped, so it can exceed 1.
    float gain = test::twin::mixf(1, std::max(b.emissive_gain, 0.0f), t);
    if (word & sorted_flag) gain *= test::twin::mixf(1, std::max(b.streak_gain, 0.0f), t);
    return {rgb[0] * gain, rgb[1] * gain, rgb[2] * gain, c[3]};
  };

  const bool whole = b.pixel_scale >= 1;
  const float ratio = 1 / b.pixel_scale;
  // Scale 0.5 gives a ratio of 2: 2 x 2 samples, aligned, one tap each. Scale 2/3 gives 1.5: 2 x 2
  // samples with four bilinear taps. At scale 0.1 the count stops at 4 a side and the taps are
  // bilinear again.
  const int n = whole ? 1 : static_cast<int>(std::min(4.0f, std::ceil(ratio)));
  const bool aligned = std::fabs(ratio - static_cast<float>(n)) < 0.0001f;
  const int taps = whole || aligned ? 1 : 4;
  const bool rescale = b.w != b.raster_w || b.h != b.raster_h;
  const uint32_t out_w = static_cast<uint32_t>(b.raster_w), out_h = static_cast<uint32_t>(b.raster_h);
  std::vector<Pixel> out(static_cast<size_t>(out_w) * out_h);
  for (uint32_t oy = 0; oy < out_h; ++oy) {
    for (uint32_t ox = 0; ox < out_w; ++ox) {
      // Cleared for each pixel, so the mark covers that pixel's own samples.
      flags.fragile = false;
      float px = static_cast<float>(ox) + 0.5f, py = static_cast<float>(oy) + 0.5f;
      if (rescale) {
        px = px * (b.w / std::max(b.raster_w, 1.0f));
        py = py * (b.h / std::max(b.raster_h, 1.0f));
      }
      Rgba sum{};
      for (int k = 0; k < n * n; ++k) {
        const auto [offx, offy] = test::subsample_offset(k, n);
        const float ax = whole ? px : px + offx / b.pixel_scale, ay = whole ? py : py + offy / b.pixel_scale;
        const float qx = ax - 0.5f, qy = ay - 0.5f;
        const float lx = std::floor(qx), ly = std::floor(qy);
        std::array<Rgba, 4> tap{};
        for (int t = 0; t < taps; ++t) {
          const float cx = clampf(lx + static_cast<float>(t % 2), 0, b.w - 1) + 0.5f;
          const float cy = clampf(ly + static_cast<float>(t / 2), 0, b.h - 1) + 0.5f;
          const Rgba l = taps == 1 ? look_at(ax, ay) : look_at(cx, cy);
          // Colours are weighted by alpha before they are averaged, so transparent neighbours
          // don't tint the result.
          tap[t] = whole ? l : Rgba{l[0] * l[3], l[1] * l[3], l[2] * l[3], l[3]};
        }
        for (int c = 0; c < 4; ++c) {
          if (taps == 1) {
            // Adding to a zero sum turns a -0 into +0, also at whole scale.
            sum[c] += tap[0][c];
          } else {
            const float fx = fract(qx), fy = fract(qy);
            const float top = test::twin::mixf(tap[0][c], tap[1][c], fx);
            const float bottom = test::twin::mixf(tap[2][c], tap[3][c], fx);
            sum[c] += test::twin::mixf(top, bottom, fy);
          }
        }
      }
      // One pixel that needs an uncovered case gives up the whole picture instead of returning
      // part of it.
      if (!flags.supported) return std::nullopt;
      Pixel& p = out[static_cast<size_t>(oy) * out_w + ox];
      if (whole) {
        p.rgba = sum;
      } else {
        // Undoes the alpha weighting. The sample count cancels out of the colours, so only alpha
        // is divided by n * n; the floor avoids 0 / 0 where all samples are transparent.
        const float a = std::max(sum[3], 0.000001f);
        p.rgba = {sum[0] / a, sum[1] / a, sum[2] / a, sum[3] / static_cast<float>(n * n)};
      }
      p.fragile = flags.fragile;
    }
  }
  return out;
}

}  // namespace qv::fx::pixel_sort::model
