/*
 * Computes the light play's picture on the CPU, one pixel at a time. Twin::frame() steps the
 * hearing, lets read() refresh the rig when a read is due, deals the gains to the lamps, builds a
 * small light map and relights the full picture with it, then adds glow. read() finds the lamps on
 * a small grid and stores what each reveals and throws as fog. The rig's slots and two sides of
 * small pictures carry over between reads: one side is written while the other supplies the
 * previous values. Rounding to half floats and whole-number counters is part of the result.
 */
#include "render/fx/light_play/light_play_model.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "render/params/params.h"

namespace qv::fx::light_play::model {

namespace {

using test::twin::Pixel;
using V3 = std::array<float, 3>;

// Rises from 0 at a to 1 at b with flat ends; halfway it gives 0.25 x 2 = 0.5. a and b must
// differ, as their difference is the divisor.
float smooth01(float a, float b, float v) {
  const float t = std::clamp((v - a) / (b - a), 0.0f, 1.0f);
  return t * t * (3.0f - 2.0f * t);
}
float F(double v) { return static_cast<float>(v); }
float len2(float x, float y) { return std::sqrt(x * x + y * y); }

// The rig's settings narrowed to float once, so the arithmetic below stays in single precision. As
// used here, grid is width, height, the unit that distances scale with, and the cell count; step
// starts with the time since the last read, a reset flag and the most lamps to pick; whites is two
// pairs of thresholds; room scales reach and falloff.
struct Params {
  float grid[4], step[4], whites[4], room[4];
};

Params params_of(const blocks::RigParams& r) {
  return {{F(r.grid.x), F(r.grid.y), F(r.grid.z), F(r.grid.w)},
          {F(r.step.x), F(r.step.y), F(r.step.z), F(r.step.w)},
          {F(r.whites.x), F(r.whites.y), F(r.whites.z), F(r.whites.w)},
          {F(r.room.x), F(r.room.y), F(r.room.z), F(r.room.w)}};
}

// Light a cell of brightness n gives to a slot: a step between two fractions of the slot's own
// top, times a bell around its place. At distance r, 0.15 of the unit, the bell is exp(-0.5) =
// 0.61. Below level 0.005 a slot counts as dark, the same limit the field and light loops use.
float emit_of(const Slot& s, float n, float ax, float ay, const Params& p) {
  if (s.level < 0.005f) return 0;
  const float dx = ax - s.pos[0], dy = ay - s.pos[1];
  const float r = 0.15f * p.grid[2];
  return smooth01(p.whites[2] * s.top, p.whites[3] * s.top, n) * std::exp(-(dx * dx + dy * dy) / (2.0f * r * r));
}

// The upper limits are the last cell's index, so a march sample that passes sits between real cell
// centres and takes nothing from the repeated border.
bool inside(float x, float y, const Params& p) { return x >= 0 && y >= 0 && x <= p.grid[0] - 1 && y <= p.grid[1] - 1; }

template <class Fn>
Img each(uint32_t w, uint32_t h, bool half, Fn&& fn) {
  Img out(w, h, half);
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) out.put(x, y, fn(static_cast<int>(x), static_cast<int>(y)));
  return out;
}

// Half-width r of a box which, applied twice, spreads like a Gaussian of this sigma: two boxes of
// 2r + 1 cells have variance ((2r + 1)^2 - 1) / 6, solved here for r. Sigma 2 gives (sqrt(25) - 1)
// / 2 = 2. The floor of 1 keeps at least the weights 1 2 3 2 1.
float reach_of(float sigma) {
  return std::max(1.0f, std::nearbyint((std::sqrt(6.0f * sigma * sigma + 1.0f) - 1.0f) / 2.0f));
}

// Blurs along one axis, so a round blur takes two calls, (1, 0) and then (0, 1). The triangle of
// weights equals two boxes in a row, and load() repeats the border cells, so edges do not darken.
Img score_blur(const Img& src, int ax, int ay, float sigma) {
  const int reach = static_cast<int>(reach_of(sigma)), radius = 2 * reach;
  return each(src.w, src.h, false, [&](int x, int y) {
    V4 sum{};
    float weight = 0;
    for (int i = -radius; i <= radius; ++i) {
      const float w = static_cast<float>(2 * reach + 1 - std::abs(i));
      const V4 t = src.load(x + ax * i, y + ay * i);
      for (int c = 0; c < 4; ++c) sum[c] += w * t[c];
      weight += w;
    }
    for (float& c : sum) c /= weight;
    return sum;
  });
}

// Like score_blur(), but each channel is a slot and may have its own width. A sigma of 0 or less
// takes the width from the slot's reach and expects a half-size picture, where one cell spans two
// grid cells. Reach 4 then weighs 9 7 5 3 1 outward. The loop runs as far as the widest channel
// needs; in narrower ones the far weights clamp to 0.
Img light_blur(const Img& src, int ax, int ay, float sigma, int block, const Rig& rig, const Params& p) {
  V4 reach;
  reach.fill(reach_of(sigma));
  float step = 1;
  if (sigma <= 0) {
    step = 2;
    for (int c = 0; c < 4; ++c) {
      const int s = block * 4 + c;
      reach[c] = reach_of(0.17f * p.grid[2] * (s < 6 ? rig.slots[s].reach : 1.0f));
    }
  }
  const float most = std::max({reach[0], reach[1], reach[2], reach[3]});
  const int radius = static_cast<int>(std::ceil(2.0f * most / step));
  return each(src.w, src.h, true, [&](int x, int y) {
    V4 sum{}, weight{};
    for (int i = -radius; i <= radius; ++i) {
      const V4 t = src.load(x + ax * i, y + ay * i);
      for (int c = 0; c < 4; ++c) {
        const float w = std::max(0.0f, 2.0f * reach[c] + 1.0f - static_cast<float>(std::abs(i)) * step);
        sum[c] += w * t[c];
        weight[c] += w;
      }
    }
    for (int c = 0; c < 4; ++c) sum[c] /= weight[c];
    return sum;
  });
}

// A half-float picture of `src`'s size whose channel c at (x, y) is
// `value(c, s, slot, x, y)` for the lit slot s = block x 4 + c (six in all),
// 0 for the others.
template <class Fn>
Img each_slot(const Img& src, int block, const Rig& rig, Fn&& value) {
  return each(src.w, src.h, true, [&](int x, int y) {
    V4 out{};
    const float ax = static_cast<float>(x), ay = static_cast<float>(y);
    for (int c = 0; c < 4; ++c) {
      const int s = block * 4 + c;
      if (s >= 6) continue;
      const Slot& sl = rig.slots[s];
      if (sl.level < 0.005f) continue;
      out[c] = value(c, s, sl, ax, ay);
    }
    return out;
  });
}

// Gathers light along the line from a cell towards the lamp's origin, in seven samples. It runs
// twice: the first pass spaces its samples up to length / 7 apart, and the second, given that
// seventh as its length, fills the gaps, so 49 samples make one shaft.
Img march(const Img& src, int block, float length, float falloff, bool last, const Rig& rig, const Params& p) {
  const float cx = p.grid[0] * 0.5f, cy = p.grid[1] * 0.62f, unit = p.grid[2];
  return each_slot(src, block, rig, [&](int c, int s, const Slot& sl, float ax, float ay) {
    // The origin lies beyond the lamp, pushed away from a point at mid-width and 62 % of the
    // height: a lamp 10 cells right of it gets an origin 18.5 cells right. Shafts therefore fan
    // out less sharply than from the lamp itself.
    const float ox = sl.pos[0] + (sl.pos[0] - cx) * 0.85f, oy = sl.pos[1] + (sl.pos[1] - cy) * 0.85f;
    // The 0.001 keeps the division below finite for a cell right on the origin.
    const float vx = ox - ax, vy = oy - ay;
    const float dist = len2(vx, vy) + 0.001f;
    const float k = std::min(dist, length) / 7.0f;
    const float sx = (vx / dist) * k, sy = (vy / dist) * k;
    float px = ax + sx * 0.5f, py = ay + sy * 0.5f, weight = 1, sum = 0;
    for (int i = 0; i < 7; ++i) {
      // Samples off the grid add nothing, yet the sum is still divided by 7, so shafts weaken
      // towards the border.
      if (inside(px, py, p)) sum += src.sample((px + 0.5f) / p.grid[0], (py + 0.5f) / p.grid[1])[c] * weight;
      weight *= falloff;
      px += sx;
      py += sy;
    }
    float value = sum / 7.0f;
    // Done in the last pass alone, or fade and beams would count twice. The beams swing between
    // 0.24 and 1 with the angle around the origin, and the slot number shifts their phases so
    // lamps differ. Close to the origin, where the angle turns quickly from cell to cell, they
    // blend away.
    if (last) {
      const float fade = len2(ax - sl.pos[0], ay - sl.pos[1]) / (0.5f * unit * sl.reach);
      const float dx = ax - ox, dy = ay - oy;
      const float a = std::atan2(dy, dx), fs = static_cast<float>(s);
      const float beams = 0.62f + 0.38f * (0.5f * std::sin(17.0f * a + 1.3f + 2.1f * fs) +
                                           0.3f * std::sin(31.0f * a + 4.7f + 1.3f * fs) +
                                           0.2f * std::sin(53.0f * a + 2.2f + 3.7f * fs));
      value *= std::exp(-fade * fade) * (1.0f + (beams - 1.0f) * smooth01(0.04f * unit, 0.24f * unit, len2(dx, dy)));
    }
    return value;
  });
}

// The same two-pass walk, but towards the lamp itself and with equal weights over the dark mask.
// The result is the share of darkness between the cell and the lamp: 0 is a clear view, 1 fully
// blocked.
Img cut(const Img& src, int block, float length, const Rig& rig, const Params& p) {
  return each_slot(src, block, rig, [&](int c, int, const Slot& sl, float ax, float ay) {
    const float vx = sl.pos[0] - ax, vy = sl.pos[1] - ay;
    const float dist = len2(vx, vy) + 0.001f;
    const float k = std::min(dist, length) / 7.0f;
    const float sx = (vx / dist) * k, sy = (vy / dist) * k;
    float px = ax + sx * 0.5f, py = ay + sy * 0.5f, sum = 0;
    for (int i = 0; i < 7; ++i) {
      if (inside(px, py, p)) sum += src.sample((px + 0.5f) / p.grid[0], (py + 0.5f) / p.grid[1])[c];
      px += sx;
      py += sy;
    }
    return sum / 7.0f;
  });
}

float pow_or0(float x, float e) { return x <= 0 ? 0.0f : std::pow(x, e); }

// Full-strength colour of a hue in degrees; the double fmod brings negative angles into range, so
// -30 becomes 330. 30 degrees gives {1, 0.5, 0}, which the last step lifts to {1, 0.575, 0.15}, so
// a gel cuts no channel off entirely.
V3 paint(float deg) {
  const float h = std::fmod(std::fmod(deg, 360.0f) + 360.0f, 360.0f) / 60.0f;
  const float x = 1.0f - std::fabs(std::fmod(h, 2.0f) - 1.0f);
  V3 rgb{1, 0, x};
  if (h < 1)
    rgb = {1, x, 0};
  else if (h < 2)
    rgb = {x, 1, 0};
  else if (h < 3)
    rgb = {0, 1, x};
  else if (h < 4)
    rgb = {0, x, 1};
  else if (h < 5)
    rgb = {x, 0, 1};
  for (float& c : rgb) c = 0.15f + 0.85f * c;
  return rgb;
}

// Even ranks take the first gel and odd ranks the second, from the picture or from the look's own
// pair. The final mix starts at white, so strength 0 gives {1, 1, 1} and tints nothing.
V3 gel_of(float rank, const blocks::LightNow& now, const Rig& rig) {
  const bool odd = (static_cast<int>(rank) & 1) == 1;
  V3 picked = odd ? V3{rig.gelB[0], rig.gelB[1], rig.gelB[2]} : V3{rig.gelA[0], rig.gelA[1], rig.gelA[2]};
  if (now.air.w > 0.5) {
    const blocks::V4& o = odd ? now.ownB : now.ownA;
    picked = {F(o.x), F(o.y), F(o.z)};
  }
  const float k = F(now.air.z);
  return {1 + (picked[0] - 1) * k, 1 + (picked[1] - 1) * k, 1 + (picked[2] - 1) * k};
}

// Depends on the pixel's place alone, so the dither made from it stands still from frame to frame.
float hashf(float x, float y) {
  float q[3] = {test::twin::fractf(x * 0.1031f), test::twin::fractf(y * 0.1031f), test::twin::fractf(x * 0.1031f)};
  const float d = q[0] * (q[1] + 33.33f) + q[1] * (q[2] + 33.33f) + q[2] * (q[0] + 33.33f);
  for (float& c : q) c += d;
  return test::twin::fractf((q[0] + q[1]) * q[2]);
}

// Scales the three channels by one factor taken from the brightest, which keeps the hue. With
// threshold 0.35 and knee 0.6, a peak of 0.65 is halfway up the knee and keeps half its light. The
// tiny floor lets a knee of 0 act as a hard threshold.
V3 bright_pass(V3 c, float threshold, float knee) {
  const float peak = std::max({c[0], c[1], c[2]});
  const float t = std::clamp((peak - threshold) / std::max(knee, 0.000001f), 0.0f, 1.0f);
  const float k = t * t * (3.0f - 2.0f * t);
  return {c[0] * k, c[1] * k, c[2] * k};
}

}  // namespace

// Places outside repeat the nearest border cell. The picture must have at least one cell, since an
// empty one would cross the clamp's bounds.
V4 Img::load(int x, int y) const {
  x = std::clamp(x, 0, static_cast<int>(w) - 1);
  y = std::clamp(y, 0, static_cast<int>(h) - 1);
  return px[static_cast<size_t>(y) * w + x];
}

// Bilinear, with cell i's centre at (i + 0.5) / w; the half taken off here makes a sample at a
// centre return just that cell.
V4 Img::sample(float u, float v) const {
  const float x = u * static_cast<float>(w) - 0.5f, y = v * static_cast<float>(h) - 0.5f;
  const float fx = std::floor(x), fy = std::floor(y);
  const float ax = x - fx, ay = y - fy;
  const int ix = static_cast<int>(fx), iy = static_cast<int>(fy);
  const V4 a = load(ix, iy), b = load(ix + 1, iy), c = load(ix, iy + 1), d = load(ix + 1, iy + 1);
  V4 out;
  for (int k = 0; k < 4; ++k) out[k] = (a[k] * (1 - ax) + b[k] * ax) * (1 - ay) + (c[k] * (1 - ax) + d[k] * ax) * ay;
  return out;
}

void Img::put(uint32_t x, uint32_t y, V4 v) {
  if (half)
    for (float& c : v) c = test::twin::half(c);
  px[static_cast<size_t>(y) * w + x] = v;
}

// Cubic B-spline over 16 cells. The weights add up to 1, but even on a cell centre they are 1/6,
// 4/6, 1/6 and 0, so the map is smoothed there rather than reproduced.
V4 plain_bicubic(const Img& map, float u, float v) {
  auto weights = [](float f) {
    return std::array<float, 4>{(1 - 3 * f + 3 * f * f - f * f * f) / 6, (4 - 6 * f * f + 3 * f * f * f) / 6,
                                (1 + 3 * f + 3 * f * f - 3 * f * f * f) / 6, f * f * f / 6};
  };
  const float ax = u * map.w - 0.5f, ay = v * map.h - 0.5f;
  const float ix = std::floor(ax), iy = std::floor(ay);
  const auto wx = weights(ax - ix), wy = weights(ay - iy);
  V4 out{};
  for (int j = 0; j < 4; ++j)
    for (int i = 0; i < 4; ++i) {
      const V4 t = map.load(static_cast<int>(ix) - 1 + i, static_cast<int>(iy) - 1 + j);
      for (int c = 0; c < 4; ++c) out[c] += wx[i] * wy[j] * t[c];
    }
  return out;
}

V4 four_tap(const Img& map, const SmoothTaps& t) {
  const V4 a = map.sample(F(t.h0[0]), F(t.h0[1])), b = map.sample(F(t.h1[0]), F(t.h0[1]));
  const V4 c = map.sample(F(t.h0[0]), F(t.h1[1])), d = map.sample(F(t.h1[0]), F(t.h1[1]));
  V4 out;
  for (int k = 0; k < 4; ++k)
    out[k] = F((a[k] * t.g0[0] + b[k] * t.g1[0]) * t.g0[1] + (c[k] * t.g0[0] + d[k] * t.g1[0]) * t.g1[1]);
  return out;
}

// Refreshes the rig and the side of the pictures named by toggle_. frame() flips toggle_ first, so
// the other side still holds the previous read, which the change test compares with and the fields
// ease from. The steps build on each other: white level, lamps, emission, reach, fields.
void Twin::read(const Img& src, const LightLook& look, const ReadPlan& plan) {
  const blocks::RigParams rp = rig_params(grid_, look, plan);
  const Params p = params_of(rp);
  const int cur = toggle_, oth = 1 - toggle_;
  const uint32_t W = grid_.width, H = grid_.height;
  const float unit = p.grid[2];
  Rig& rig = rig_;
  // Small.
  small_[cur] = each(W, H, true, [&](int x, int y) {
    float sum[3] = {0, 0, 0};
    // 25 samples spread evenly inside the cell, so a small light between cell centres is still
    // caught.
    for (int j = 0; j < 5; ++j)
      for (int i = 0; i < 5; ++i) {
        const float u = (static_cast<float>(x) + (static_cast<float>(i) + 0.5f) / 5.0f) / p.grid[0];
        const float v = (static_cast<float>(y) + (static_cast<float>(j) + 0.5f) / 5.0f) / p.grid[1];
        const V4 t = src.sample(u, v);
        for (int c = 0; c < 3; ++c) sum[c] += t[c];
      }
    V4 c{std::max(sum[0] / 25.0f, 0.0f), std::max(sum[1] / 25.0f, 0.0f), std::max(sum[2] / 25.0f, 0.0f), 0};
    const float luma = 0.2126f * c[0] + 0.7152f * c[1] + 0.0722f * c[2];
    // Mean of luma and the strongest channel, so coloured light is not taken for dark: pure blue
    // gives 0.5 x (0.0722 + 1) = 0.536 instead of 0.07.
    c[3] = 0.5f * (luma + std::max({c[0], c[1], c[2]}));
    return c;
  });
  const Img& small = small_[cur];
  if (small_[oth].w != W) small_[oth] = Img(W, H);
  // Histograms and tone.
  counters_.fill(0);
  // Whole-number counters, each addend rounded down: 0 to 511 count cells by brightness, 513 sums
  // the change since the last read in 1/4096, and 562 to 597 weigh the hues. 520 to 543 fill up
  // further down with the slots' size and colour.
  for (uint32_t y = 0; y < H; ++y)
    for (uint32_t x = 0; x < W; ++x) {
      const V4 s = small.load(x, y);
      counters_[std::min(511u, static_cast<uint32_t>(std::floor(std::max(s[3], 0.0f) * 512.0f)))] += 1;
      counters_[513] += static_cast<uint32_t>(std::floor(std::fabs(s[3] - small_[oth].load(x, y)[3]) * 4096.0f));
      const float sr = std::sqrt(std::max(s[0], 0.0f)), sg = std::sqrt(std::max(s[1], 0.0f)),
                  sb = std::sqrt(std::max(s[2], 0.0f));
      const float top = std::max({sr, sg, sb}), low = std::min({sr, sg, sb});
      // Dark and grey cells have no usable hue; top > low also keeps the divisor span above 0.
      if (top >= 0.08f && top > low) {
        const float span = top - low;
        const float hue = sr == top ? (sg - sb) / span : sg == top ? 2.0f + (sb - sr) / span : 4.0f + (sr - sg) / span;
        // Hue runs in sixths of the circle and may be negative on the red side: -0.5 turns into
        // 5.5, which falls in bin 33 of the 36 ten-degree bins.
        const float turned = std::fmod(hue + 6.0f, 6.0f);
        const uint32_t bin = std::min(35u, static_cast<uint32_t>(std::floor(turned * 6.0f)));
        const float r = span / top;
        // Saturation counts squared: a half-saturated cell weighs 256 where a pure one of the same
        // brightness weighs 1024.
        counters_[562 + bin] += static_cast<uint32_t>(std::floor(r * r * top * 1024.0f));
      }
    }
  {
    const float count = p.grid[3], dt = p.step[0];
    const float change = static_cast<float>(counters_[513]) / 4096.0f / count;
    // A mean change above 0.09 a cell is treated like a cut: everything below then jumps to its
    // new value instead of easing.
    const bool reset = p.step[1] > 0.5f || dt <= 0 || change > 0.09f;
    rig.reset = reset ? 1 : 0;
    float white = 1, run = 0;
    for (int i = 0; i < 512; ++i) {
      run += static_cast<float>(counters_[i]);
      // White is the first bin by which 99.5 % of the cells are counted, so a few sparkling cells
      // do not set it. In a grid of 10000 cells that is where the count reaches 9950. The floor of
      // 0.12 afterwards stops a dark picture's faint cells from passing as white.
      if (run >= count * 0.995f) {
        white = (static_cast<float>(i) + 0.5f) / 512.0f;
        break;
      }
    }
    white = std::max(0.12f, white);
    const float mixv = reset ? 1.0f : 1.0f - std::exp(-dt / 0.6f);
    // Eased before the loop below, as key and share are measured against the eased white. With a
    // time constant of 0.6 s, a read 0.1 s after the last moves it by 15 %.
    rig.white += (white - rig.white) * mixv;
    float key = 0, share = 0;
    for (int i = 0; i < 512; ++i) {
      const float c = static_cast<float>(counters_[i]);
      const float n = std::min(1.0f, ((static_cast<float>(i) + 0.5f) / 512.0f) / rig.white);
      key += n * c;
      share += smooth01(p.whites[0], p.whites[1], n) * c;
    }
    rig.key += (key / count - rig.key) * mixv;
    rig.share = share / count;
    // A bin plus half of each neighbour, so a hue on the border of two bins is not lost; adding 35
    // modulo 36 steps back one bin without going negative.
    auto near_hue = [&](int i) {
      return 0.5f * static_cast<float>(counters_[562 + (i + 35) % 36]) + static_cast<float>(counters_[562 + i]) +
             0.5f * static_cast<float>(counters_[562 + (i + 1) % 36]);
    };
    int a = 0, b = 99;
    float best = -1, best_b = -1;
    for (int i = 0; i < 36; ++i)
      if (near_hue(i) > best) best = near_hue(i), a = i;
    for (int i = 0; i < 36; ++i) {
      const int d = std::abs(i - a);
      // The second hue must lie at least 80 degrees off, measured the short way round: bins 2 and
      // 34 are 32 apart in number but only 4 on the circle, so 34 is passed over.
      if (std::min(d, 36 - d) < 8) continue;
      if (near_hue(i) > best_b) best_b = near_hue(i), b = i;
    }
    const float hue_a = 10.0f * a + 5.0f;
    float hue_b = std::fmod(hue_a + 180.0f, 360.0f);
    // Without a second hue of more than 8 % of the first's weight, the opposite hue stands in. A
    // grey picture leaves the bins at 0, so the first hue is 5 degrees and the second 185.
    if (b != 99 && near_hue(b) > 0.08f * best) hue_b = 10.0f * b + 5.0f;
    V3 first = paint(hue_a), second = paint(hue_b);
    auto dist = [](const V3& x, const float* g) { return len2(len2(x[0] - g[0], x[1] - g[1]), x[2] - g[2]); };
    // The two hues may trade places by weight from read to read. Pairing each with the nearer old
    // gel keeps the gels from fading through one another; on a reset there is no old pair worth
    // matching.
    if (mixv < 1 && dist(first, rig.gelA) + dist(second, rig.gelB) > dist(first, rig.gelB) + dist(second, rig.gelA))
      std::swap(first, second);
    for (int c = 0; c < 3; ++c) {
      rig.gelA[c] += (first[c] - rig.gelA[c]) * mixv;
      rig.gelB[c] += (second[c] - rig.gelB[c]) * mixv;
    }
    rig.gelA[3] = rig.gelB[3] = 1;
    rig.picks = rig.first = rig.done = 0;
    // A read 1/12 s after the last gives about 0.5, so the fields move half the way to their new
    // values.
    rig.fieldMix = reset ? 1.0f : 1.0f - std::exp(-std::max(dt, 0.001f) / 0.12f);
  }
  // Mass and its blurs.
  const Img mass = each(W, H, false, [&](int x, int y) {
    const float n = std::min(1.0f, small.load(x, y)[3] / rig.white);
    return V4{smooth01(p.whites[0], p.whites[1], n), n, 0, 1};
  });
  // The narrow blur finds the middle of a white place; the wide one adds a little weight for
  // bright surroundings.
  const Img score = score_blur(score_blur(mass, 1, 0, unit * 0.045f), 0, 1, unit * 0.045f);
  const Img wide = score_blur(score_blur(mass, 1, 0, unit * 0.12f), 0, 1, unit * 0.12f);
  // Picks.
  for (int round = 0; round < 7; ++round) {
    // Score in the upper 16 bits, 65535 - index in the lower: one max finds the best cell, and on
    // a tie the one with the lowest index. The grid may therefore have at most 65536 cells.
    uint32_t best = 0;
    if (rig.done <= 0.5f) {
      for (uint32_t y = 0; y < H; ++y)
        for (uint32_t x = 0; x < W; ++x) {
          if (mass.load(x, y)[0] < 0.25f) continue;
          const float ax = static_cast<float>(x), ay = static_cast<float>(y);
          const float edge = std::min(std::min(ax, ay), std::min(p.grid[0] - 1 - ax, p.grid[1] - 1 - ay));
          // Cells at the border keep 62 % of their score, rising to all of it 0.12 units in, so a
          // light well inside the picture wins over an equal one at its edge.
          float s = (0.98f * score.load(x, y)[0] + 0.02f * wide.load(x, y)[0]) *
                    (0.62f + 0.38f * smooth01(0.0f, std::max(1.0f, 0.12f * unit), edge));
          const float spacing = 0.17f * unit;
          bool skip = false;
          for (int k = 0; k < static_cast<int>(rig.picks); ++k) {
            const float dx = ax - rig.peaks[k][0], dy = ay - rig.peaks[k][1];
            const float d2 = dx * dx + dy * dy;
            // No pick within 1.25 spacings of an earlier one. Further out the score is only
            // lowered: at 2 spacings it keeps 1 - exp(-2) = 86 %.
            if (d2 < (1.25f * spacing) * (1.25f * spacing)) {
              skip = true;
              break;
            }
            s *= 1.0f - std::exp(-d2 / (2.0f * spacing * spacing));
          }
          if (skip) continue;
          const uint32_t index = y * W + x;
          best = std::max(
              best, (static_cast<uint32_t>(std::floor(std::clamp(s, 0.0f, 1.0f) * 65535.0f)) << 16) | (65535u - index));
        }
    }
    if (rig.done > 0.5f) continue;
    const float s = static_cast<float>(best >> 16) / 65535.0f;
    if (rig.picks < 0.5f) rig.first = s;
    // Ends at the lamp limit, when no cell is left, or when the score is too low next to the first
    // pick: a first score of 0.5 sets the bar at 0.05, while one of 0.2 leaves it at the 0.03
    // floor.
    if (rig.picks >= p.step[2] || best == 0 || s < std::max(0.03f, 0.1f * rig.first)) {
      rig.done = 1;
      continue;
    }
    const uint32_t index = 65535u - (best & 65535u);
    float* peak = rig.peaks[static_cast<int>(rig.picks)];
    peak[0] = static_cast<float>(index % W);
    peak[1] = static_cast<float>(index / W);
    peak[2] = s;
    peak[3] = 0;
    rig.picks += 1;
  }
  // Slots.
  {
    const int picks = static_cast<int>(rig.picks);
    const float dt = p.step[0];
    // A fresh start: peaks go straight into the slots at full level, strongest first, and the rank
    // is the slot number. Marking the slots fresh makes their tints and fields jump as well.
    if (rig.reset > 0.5f) {
      for (int s = 0; s < 6; ++s) {
        Slot& sl = rig.slots[s];
        sl.on = 0;
        sl.level = 0;
        sl.fresh = 1;
        sl.rank = static_cast<float>(s);
        if (s < picks) {
          sl.on = 1;
          sl.level = 1;
          sl.pos[0] = rig.peaks[s][0];
          sl.pos[1] = rig.peaks[s][1];
        }
      }
    } else {
      const float follow = 1.0f - std::exp(-dt / 0.25f);
      bool slot_matched[6]{}, peak_matched[6]{};
      // Each round joins the closest free slot and peak within 0.22 units, so a lamp keeps its
      // slot from read to read and its neighbour cannot claim the peak first. It slides towards
      // the peak rather than jumping.
      for (int round = 0; round < 6; ++round) {
        float best_d = 0.22f * unit;
        int bs = -1, bp = -1;
        for (int s = 0; s < 6; ++s) {
          if (rig.slots[s].on < 0.5f || slot_matched[s]) continue;
          for (int k = 0; k < picks; ++k) {
            if (peak_matched[k]) continue;
            const float d = len2(rig.slots[s].pos[0] - rig.peaks[k][0], rig.slots[s].pos[1] - rig.peaks[k][1]);
            if (d < best_d) best_d = d, bs = s, bp = k;
          }
        }
        if (bs < 0) break;
        slot_matched[bs] = peak_matched[bp] = true;
        for (int c = 0; c < 2; ++c) rig.slots[bs].pos[c] += (rig.peaks[bp][c] - rig.slots[bs].pos[c]) * follow;
      }
      // A lost lamp is only switched off here; its level then fades, so it does not vanish between
      // two reads.
      for (int s = 0; s < 6; ++s)
        if (rig.slots[s].on > 0.5f && !slot_matched[s]) rig.slots[s].on = 0;
      for (int k = 0; k < picks; ++k) {
        if (peak_matched[k]) continue;
        // Needs a slot that is off and has faded below 0.02. If none is free, the peak gets no
        // lamp in this read.
        for (Slot& sl : rig.slots)
          if (sl.on < 0.5f && sl.level < 0.02f) {
            sl.on = 1;
            sl.pos[0] = rig.peaks[k][0];
            sl.pos[1] = rig.peaks[k][1];
            sl.level = 0;
            sl.fresh = 1;
            break;
          }
      }
      const float fade = 1.0f - std::exp(-dt / 0.4f);
      bool taken[6]{};
      for (Slot& sl : rig.slots) sl.level += (sl.on - sl.level) * fade;
      // Lamps that are still visible, fading ones included, hold on to their rank, so a flash does
      // not hop between lamps.
      for (const Slot& sl : rig.slots)
        if (sl.fresh < 0.5f && (sl.on > 0.5f || sl.level >= 0.02f)) {
          const int r = static_cast<int>(sl.rank);
          if (r >= 0 && r < 6) taken[r] = true;
        }
      for (Slot& sl : rig.slots)
        if (sl.fresh > 0.5f && sl.on > 0.5f) {
          int r = 0;
          // The lowest free rank goes to the new lamp. One is free, as the other five slots can
          // hold five of the six at most.
          for (int q = 0; q < 6; ++q)
            if (!taken[q]) {
              r = q;
              break;
            }
          taken[r] = true;
          sl.rank = static_cast<float>(r);
        }
    }
    // The brightest cell near the lamp, at least 0.3, becomes its top. emit_of() measures against
    // it, so a dimmer lamp is judged by its own peak and not by the picture's white.
    const int o = std::max(1, static_cast<int>(std::nearbyint(0.03f * unit)));
    for (Slot& sl : rig.slots) {
      const int cx = static_cast<int>(std::nearbyint(sl.pos[0])), cy = static_cast<int>(std::nearbyint(sl.pos[1]));
      float top = 0.3f;
      for (int y = -o; y <= o; ++y)
        for (int x = -o; x <= o; ++x) top = std::max(top, std::min(1.0f, small.load(cx + x, cy + y)[3] / rig.white));
      sl.top = top;
    }
  }
  // Emit.
  Img emit[2];
  for (int b = 0; b < 2; ++b)
    emit[b] = each(W, H, true, [&](int x, int y) {
      const float n = std::min(1.0f, small.load(x, y)[3] / rig.white);
      V4 out{};
      for (int c = 0; c < 4; ++c)
        if (b * 4 + c < 6) out[c] = emit_of(rig.slots[b * 4 + c], n, static_cast<float>(x), static_cast<float>(y), p);
      return out;
    });
  // Adds up each slot's light and light-weighted colour for the size and tint below. Values are
  // rounded down to 1/1024, so very faint contributions drop out.
  for (uint32_t y = 0; y < H; ++y)
    for (uint32_t x = 0; x < W; ++x) {
      const V4 s4 = small.load(x, y);
      const float n = std::min(1.0f, s4[3] / rig.white);
      for (int s = 0; s < 6; ++s) {
        const float e = emit_of(rig.slots[s], n, static_cast<float>(x), static_cast<float>(y), p);
        if (e <= 0) continue;
        counters_[520 + s] += static_cast<uint32_t>(std::floor(e * 1024.0f));
        for (int c = 0; c < 3; ++c)
          counters_[526 + 6 * c + s] += static_cast<uint32_t>(std::floor(e * std::clamp(s4[c], 0.0f, 4.0f) * 1024.0f));
      }
    }
  for (int s = 0; s < 6; ++s) {
    Slot& sl = rig.slots[s];
    const float size = static_cast<float>(counters_[520 + s]) / 1024.0f / p.grid[3];
    const float t[3] = {counters_[526 + s] / 1024.0f, counters_[532 + s] / 1024.0f, counters_[538 + s] / 1024.0f};
    const float ty = std::max(0.0001f, 0.2126f * t[0] + 0.7152f * t[1] + 0.0722f * t[2]);
    const float by = sl.fresh > 0.5f ? 1.0f : rig.fieldMix;
    // Half white, half the light's colour scaled to luma 1: a grey light gives 0.5 + 0.5 = 1 in
    // each channel, and a strong colour tints without taking over.
    for (int c = 0; c < 3; ++c) sl.tint[c] += (0.5f + 0.5f * t[c] / ty - sl.tint[c]) * by;
    sl.tint[3] = 0;
    sl.size = size;
    // From 0.62 for a tiny lamp up to 1.08 at a size of 0.025 or more, times the room's factor. It
    // must be set before the far blur and the marches, which read it.
    sl.reach = (0.62f + 0.46f * std::clamp(std::sqrt(size / 0.025f), 0.0f, 1.0f)) * p.room[0];
  }
  // Near and far fields, shafts.
  const Size half = half_of(grid_);
  Img near[2], far[2], rays[2];
  for (int b = 0; b < 2; ++b) {
    near[b] = light_blur(light_blur(emit[b], 1, 0, unit * 0.05f, b, rig, p), 0, 1, unit * 0.05f, b, rig, p);
    // The wide blur runs at half size, on means of 2 x 2 cells, to need fewer samples.
    const Img h = each(half.width, half.height, true, [&](int x, int y) {
      V4 sum{};
      for (int j = 0; j < 2; ++j)
        for (int i = 0; i < 2; ++i) {
          const V4 t = emit[b].load(2 * x + i, 2 * y + j);
          for (int c = 0; c < 4; ++c) sum[c] += t[c];
        }
      for (float& c : sum) c *= 0.25f;
      return sum;
    });
    far[b] = light_blur(light_blur(h, 1, 0, 0, b, rig, p), 0, 1, 0, b, rig, p);
    const float L = unit * 0.8f * F(look.march_reach);
    rays[b] = march(march(emit[b], b, L, 0.9f, false, rig, p), b, L / 7.0f, 1.0f, true, rig, p);
  }
  // Peaks.
  uint32_t near_peak[6]{}, far_peak[6]{}, ray_peak[6]{};
  for (uint32_t y = 0; y < H; ++y)
    for (uint32_t x = 0; x < W; ++x)
      for (int s = 0; s < 6; ++s) {
        // Slots 0 to 3 are the four channels of the first picture, 4 and 5 the first two of the
        // second: slot 5 is picture 1, channel 1.
        const int b = s / 4, c = s % 4;
        near_peak[s] =
            std::max(near_peak[s], static_cast<uint32_t>(std::floor(std::max(near[b].load(x, y)[c], 0.0f) * 65535.0f)));
        if (x < half.width && y < half.height)
          far_peak[s] =
              std::max(far_peak[s], static_cast<uint32_t>(std::floor(std::max(far[b].load(x, y)[c], 0.0f) * 65535.0f)));
        ray_peak[s] = std::max(
            ray_peak[s], static_cast<uint32_t>(std::floor(std::clamp(rays[b].load(x, y)[c], 0.0f, 8.0f) * 8191.0f)));
      }
  for (int s = 0; s < 6; ++s) {
    // The peaks bring each lamp's field to a top of 1 whatever its size; the floor keeps a lamp
    // without light from dividing by 0.
    rig.slots[s].nearMax = std::max(0.0001f, near_peak[s] / 65535.0f);
    rig.slots[s].farMax = std::max(0.0001f, far_peak[s] / 65535.0f);
    rig.slots[s].raysMax = std::max(0.0001f, ray_peak[s] / 8191.0f);
  }
  // Shadows.
  const bool shadow = look.shadow > 0;
  Img cuts[2];
  if (shadow) {
    // Lowers the limits for "dark" in a dim picture, which would otherwise count nearly everything
    // as a shadow caster: a key of 0.2 scales them by 0.36, and 0.55 or more leaves them as they
    // are.
    const float fit = std::clamp(rig.key / 0.55f, 0.3f, 1.0f);
    const Img dark = each(W, H, true, [&](int x, int y) {
      const float n = std::min(1.0f, small.load(x, y)[3] / rig.white);
      const float v = 1.0f - smooth01(F(look.dark_low) * fit, F(look.dark_high) * fit, n);
      return V4{v, v, v, v};
    });
    for (int b = 0; b < 2; ++b) cuts[b] = cut(cut(dark, b, unit * 1.1f, rig, p), b, unit * 1.1f / 7.0f, rig, p);
  }
  // Fields.
  const float falloff = (1.0f + 1.5f * smooth01(0.04f, 0.45f, rig.key)) * p.room[1];
  const float sa = look.shadow > 0 ? F(look.shadow) : 0.0f, sb = F(look.shadow_edge);
  for (int kind = 0; kind < 2; ++kind)
    for (int b = 0; b < 2; ++b) {
      Img& before = kind == 0 ? reveal_[oth][b] : fog_[oth][b];
      if (before.w != W) before = Img(W, H);
      Img out = each(W, H, true, [&](int x, int y) {
        const float u = (static_cast<float>(x) + 0.5f) / p.grid[0], v = (static_cast<float>(y) + 0.5f) / p.grid[1];
        const V4 nr = near[b].load(x, y), fr = far[b].sample(u, v), ry = rays[b].load(x, y);
        const V4 was = before.load(x, y);
        // With shadows off there are no cuts to read; the near field only fills the place, since
        // strength 0 makes blk 1 below.
        const V4 cv = shadow ? cuts[b].load(x, y) : nr;
        V4 o{};
        for (int c = 0; c < 4; ++c) {
          const int s = b * 4 + c;
          if (s >= 6) continue;
          const Slot& sl = rig.slots[s];
          if (sl.level < 0.005f) continue;
          const float n = nr[c] / sl.nearMax, f = fr[c] / sl.farMax;
          const float blk = sa > 0 ? 1.0f - sa * smooth01(0.02f, sb, cv[c]) : 1.0f;
          float value;
          // Near and far light at their peaks give (1 - exp(-2.6)) x 1.0802617, about 1, and (1 -
          // 0.03) / 0.97 leaves it there. Anything under 0.03 becomes 0, so faint tails do not
          // veil the picture.
          if (kind == 0) {
            value =
                pow_or0(std::max(0.0f, (1.0f - std::exp(-(0.5f * n + 0.5f * f) * 2.6f)) * 1.0802617f - 0.03f) / 0.97f,
                        falloff) *
                blk;
          } else {
            // Small lamps throw down to half the fog of large ones. A full shadow still lets a
            // tenth of it through.
            const float sm = 0.5f + 0.5f * std::clamp(std::sqrt(sl.size / 0.02f), 0.0f, 1.0f);
            const float r = pow_or0(std::clamp(ry[c] / sl.raysMax, 0.0f, 1.0f), 1.35f);
            value = (0.82f * r + 0.18f * n * n) * sm * (1.0f - (1.0f - blk) * 0.9f);
          }
          const float ease = sl.fresh > 0.5f ? 1.0f : rig.fieldMix;
          o[c] = was[c] + (value - was[c]) * ease;
        }
        // Six slots leave the second picture's last two channels free, and the third carries the
        // resting glow of ranks 0 and 1, the latter at 0.4. The strongest counts, not the sum, so
        // two close lamps do not add up to a hot spot. frame() reads it back as rb[2].
        if (b == 1 && kind == 0) {
          const V4 n0 = near[0].load(x, y), f0 = far[0].sample(u, v);
          float glow = 0;
          for (int s = 0; s < 6; ++s) {
            const Slot& sl = rig.slots[s];
            if (sl.level < 0.005f || sl.rank > 1.5f) continue;
            const float keep = sl.rank < 0.5f ? sl.level : sl.level * 0.4f;
            const float n = (s < 4 ? n0[s] : nr[s - 4]) / sl.nearMax;
            const float f = (s < 4 ? f0[s] : fr[s - 4]) / sl.farMax;
            glow = std::max(glow, (0.6f * n + 0.4f * f) * keep);
          }
          o[2] = was[2] + (glow - was[2]) * rig.fieldMix;
        }
        return o;
      });
      (kind == 0 ? reveal_[cur][b] : fog_[cur][b]) = std::move(out);
    }
  // Cleared last, because the ranks, tints and fields above all depend on it.
  for (Slot& sl : rig.slots) sl.fresh = 0;
}

// Frames must come in playing order, since the hearing, the rig and the eased fields build on the
// frame before. A new grid size empties the stored pictures, and that is passed on to plan_read().
std::vector<Pixel> Twin::frame(const Img& src, Size out_size, double time_s, const nlohmann::json& values,
                               const nlohmann::json* sound) {
  const params::Params params = params::Params::from_json(params::KeyList(key_names), values);
  const LightLook look = light_look(params);
  const double t = std::isfinite(time_s) ? time_s : 0;
  const RankGains gains = hearing_.step(t, sound, look);
  const Size grid = grid_of({src.w, src.h});
  const bool new_targets = grid_.width != grid.width || grid_.height != grid.height;
  if (new_targets) {
    grid_ = grid;
    toggle_ = 0;
    for (auto& pair : {&small_[0], &small_[1]}) *pair = Img(grid.width, grid.height);
    for (int a = 0; a < 2; ++a)
      for (int b = 0; b < 2; ++b) reveal_[a][b] = fog_[a][b] = Img(grid.width, grid.height);
    air_ = Img(grid.width, grid.height);
    gel_ = Img(grid.width, grid.height);
  }
  const ReadPlan plan = plan_read(read_, new_targets, t);
  if (plan.read) {
    // Must flip before the read, so the newest pictures are written over the older side. Frames
    // without a read keep using last_bit_'s side.
    toggle_ ^= 1;
    read(src, look, plan);
    read_ = {true, plan.index, t};
    last_bit_ = toggle_;
  }
  // Gains onto lamps.
  {
    // Lamps at least half faded in come first; if there are none, as while new ones rise, anything
    // visible will do.
    int lamps[6], count = 0;
    for (int s = 0; s < 6; ++s)
      if (rig_.slots[s].on > 0.5f && rig_.slots[s].level >= 0.5f) lamps[count++] = s;
    if (count == 0)
      for (int s = 0; s < 6; ++s)
        if (rig_.slots[s].level >= 0.02f) lamps[count++] = s;
    std::stable_sort(lamps, lamps + count, [&](int a, int b) { return rig_.slots[a].rank < rig_.slots[b].rank; });
    for (Slot& sl : rig_.slots) sl.gain = sl.air = 0;
    // Deals six ranks round however many lamps there are, the strongest gain winning: with two
    // lamps, the first takes ranks 0, 2 and 4. So no flash is lost when the picture has few
    // lights; the count check also guards the modulo.
    for (int r = 0; count > 0 && r < 6; ++r) {
      Slot& sl = rig_.slots[lamps[r % count]];
      sl.gain = std::max(sl.gain, gains.gain[r]);
      sl.air = std::max(sl.air, gains.air[r]);
    }
  }
  const uint32_t W = grid_.width, H = grid_.height;
  // Air.
  if (look.fog_move > 0) {
    static const std::vector<uint8_t> bytes = air_noise();
    Img noise(256, 256, false);
    for (size_t i = 0; i < noise.px.size(); ++i)
      for (int c = 0; c < 4; ++c) noise.px[i][c] = bytes[i * 4 + c] / 255.0f;
    const blocks::Air a = air_block(grid_, look, t);
    auto at = [&](float x, float y) {
      // Keeps the fraction only, so the noise repeats every 25 units.
      const float u = x * 0.04f, v = y * 0.04f;
      return noise.sample(u - std::floor(u), v - std::floor(v));
    };
    // Three scales of noise with weights that add up to 1, each from its own channel. ch pushes
    // them in different directions, so the fog changes shape instead of merely sliding past.
    auto layered = [&](float x, float y, float ch) {
      return 0.5f * at(x + 0.7f * ch, y + 0.3f * ch)[0] +
             0.3f * at(2.03f * x - 0.5f * ch + 5.2f, 2.03f * y + 0.8f * ch + 5.2f)[1] +
             0.2f * at(4.1f * x + 0.9f * ch + 9.7f, 4.1f * y - 0.6f * ch + 9.7f)[2];
    };
    const float tt = F(a.wind.z), ch = tt * F(a.shape.w);
    air_ = each(W, H, true, [&](int x, int y) {
      const float u = (x + 0.5f) / W, v = (y + 0.5f) / H;
      const float px = u * F(a.shape.x) * F(a.shape.y), py = v * F(a.shape.y);
      const float cx = F(a.wind.x) * tt, cy = F(a.wind.y) * tt;
      // A coarser look at the noise bends the places sampled next, which folds the fog into wisps.
      const V4 fv = at((px - cx) * 0.6f + 0.13f * ch, (py - cy) * 0.6f + 0.07f * ch);
      const float fx = fv[1] - 0.5f, fy = fv[3] - 0.5f;
      const float fold = F(a.shape.z);
      const float nearv = layered(px + fx * fold - cx, py + fy * fold - cy, ch);
      const float farv = layered(0.55f * px - 0.6f * fx * fold - 0.5f * cx + 19.0f,
                                 0.55f * py - 0.6f * fy * fold - 0.5f * cy + 19.0f, 0.7f * ch);
      const float dense = 1.4f * smooth01(0.32f, 0.68f, nearv) + 0.3f * smooth01(0.36f, 0.64f, farv);
      // The first channel multiplies the fog: 1 leaves it alone, and a strength of 0 in wind.w
      // gives just that. The two densities themselves are kept in the next channels.
      return V4{1.0f + (dense - 1.0f) * F(a.wind.w), nearv, farv, 1};
    });
  }
  // Light and gel maps.
  const blocks::LightNow now = light_now(look);
  const int cur = last_bit_;
  const float show = F(now.look.x), thr = F(now.look.y), rest = F(now.look.z), keep = F(now.air.y);
  light_ = each(W, H, true, [&](int x, int y) {
    const V4 ra = reveal_[cur][0].load(x, y), rb = reveal_[cur][1].load(x, y);
    const V4 fa = fog_[cur][0].load(x, y), fb = fog_[cur][1].load(x, y);
    // A picture with much white would look lit already at rest, so the glow drops with its share:
    // up to 0.06 it is full, at 0.24 it is sqrt(0.25) = half.
    const float idle = rest * std::min(1.0f, std::sqrt(0.06f / std::max(rig_.share, 0.001f)));
    float e = idle * rb[2];
    V3 fog{0, 0, 0};
    for (int s = 0; s < 6; ++s) {
      const Slot& sl = rig_.slots[s];
      if (sl.level < 0.005f) continue;
      // Gains act squared, so a half gain lights a quarter and fades end softly. Lamps under 0.002
      // are skipped, which is a raw gain of about 0.045.
      const float raw = sl.gain * sl.level, g = raw * raw;
      const float hung = sl.air * sl.level, hanging = hung * hung * keep;
      if (g < 0.002f && hanging < 0.002f) continue;
      const float reveal = s < 4 ? ra[s] : rb[s - 4], thrown = s < 4 ? fa[s] : fb[s - 4];
      const V3 gel = now.air.z > 0 ? gel_of(sl.rank, now, rig_) : V3{1, 1, 1};
      for (int c = 0; c < 3; ++c) {
        if (g >= 0.002f) fog[c] += g * thr * sl.tint[c] * thrown * gel[c];
        // Hanging air sets a floor for the fog instead of adding to it, so a lamp that flashes
        // while its air still hangs is not counted twice.
        if (hanging > 0)
          fog[c] = std::max(fog[c], hanging * thr * sl.tint[c] * (0.35f * thrown + 0.65f * reveal) * gel[c]);
      }
      if (g >= 0.002f) e += g * show * reveal;
    }
    if (now.air.x > 0)
      for (float& c : fog) c *= air_.load(x, y)[0];
    return V4{e, fog[0], fog[1], fog[2]};
  });
  if (look.colours > 0)
    gel_ = each(W, H, true, [&](int x, int y) {
      const V4 ra = reveal_[cur][0].load(x, y), rb = reveal_[cur][1].load(x, y);
      const V4 fa = fog_[cur][0].load(x, y), fb = fog_[cur][1].load(x, y);
      V3 sum{0, 0, 0};
      float weight = 0;
      for (int s = 0; s < 6; ++s) {
        const Slot& sl = rig_.slots[s];
        if (sl.level < 0.005f) continue;
        const float raw = sl.gain * sl.level, g = raw * raw;
        if (g < 0.002f) continue;
        const float reveal = s < 4 ? ra[s] : rb[s - 4], thrown = s < 4 ? fa[s] : fb[s - 4];
        const float w = g * show * reveal + 0.6f * g * thr * thrown;
        const V3 gel = gel_of(sl.rank, now, rig_);
        for (int c = 0; c < 3; ++c) sum[c] += w * gel[c];
        weight += w;
      }
      // Where no lamp shines the gel is white, so smoothing between map cells mixes towards no
      // tint rather than black.
      if (weight <= 0.0001f) return V4{1, 1, 1, 1};
      return V4{sum[0] / weight, sum[1] / weight, sum[2] / weight, 1};
    });
  // Final.
  const blocks::Final fin = final_block(grid_, look);
  const float dark_exp = F(fin.look.x), everywhere = F(fin.shape.x), top = F(fin.shape.y);
  const float wx = F(fin.shape.z), wy = F(fin.shape.w), fog_move = F(fin.colour.y);
  Img scene(out_size.width, out_size.height, true);
  for (uint32_t y = 0; y < out_size.height; ++y)
    for (uint32_t x = 0; x < out_size.width; ++x) {
      const float u = (x + 0.5f) / out_size.width, v = (y + 0.5f) / out_size.height;
      // Read at the output's own pixel without scaling, so source and output are expected to have
      // the same size.
      const V4 input = src.load(x, y);
      const V3 c{std::max(input[0], 0.0f), std::max(input[1], 0.0f), std::max(input[2], 0.0f)};
      const V4 L = four_tap(light_, smooth_taps({u, v}, grid_));
      const float m = std::clamp(L[0], 0.0f, 1.0f);
      const float e = m + everywhere * (1.0f - m);
      // Nothing would be visible here: colour goes to 0 at once, while alpha is kept.
      if (e < 0.00007f && L[1] <= 0 && L[2] <= 0 && L[3] <= 0) {
        scene.put(x, y, {0, 0, 0, input[3]});
        continue;
      }
      const float luma = 0.2126f * c[0] + 0.7152f * c[1] + 0.0722f * c[2];
      const float peak = std::max({c[0], c[1], c[2]});
      const float n = std::clamp(0.5f * (luma + peak) / std::max(rig_.white, 0.001f), 0.001f, 1.0f);
      const float open = 1.0f - e, open2 = open * open, open8 = open2 * open2 * open2 * open2;
      // Dim light sinks dark parts faster than whites. For n = 1 the factor is just e; for darker
      // cells the power lowers it further the less light there is. At e = 1 the exponent is 0 and
      // the picture comes through unchanged. The 0.001 floor on n keeps the power above 0.
      const float k = std::pow(n, dark_exp * open2 * (1.0f + 3.0f * open8)) * e;
      V3 lit{c[0] * k, c[1] * k, c[2] * k};
      if (top != 1.0f)
        for (float& ch : lit) ch *= 1.0f + (top - 1.0f) * smooth01(wx, wy, n);
      if (fin.colour.x > 0.5) {
        const V4 gel = four_tap(gel_, smooth_taps({u, v}, grid_));
        // The tint shows most in weak light: at e = 0.5 only an eighth of it is taken back, and at
        // full light the picture has its own colours.
        for (int ch = 0; ch < 3; ++ch) lit[ch] *= test::twin::mixf(std::max(gel[ch], 0.0f), 1.0f, e * e * e);
      }
      const float tk = std::clamp((rig_.key - 0.08f) / 0.27f, 0.0f, 1.0f);
      // How much fog may lie over dark parts: 0.7 in a picture with a key of 0.08 or less, down to
      // 0.005 from 0.35 up, where veiled blacks would wash the picture out.
      const float fl = 0.7f + (0.005f - 0.7f) * tk * tk * (3.0f - 2.0f * tk);
      const float front = test::twin::mixf(fl, 1.0f, smooth01(0.08f, 0.6f, n));
      V4 out{0, 0, 0, input[3]};
      // Two hashes less 1 make noise centred on 0, at most 1/255 either way, which breaks up bands
      // in slow gradients.
      const float dither = (hashf(x, y) + hashf(x + 17.0f, y + 17.0f) - 1.0f) / 255.0f;
      for (int ch = 0; ch < 3; ++ch) {
        // Fog takes on the colour of what it covers; in near-black pixels that colour is mostly
        // noise, so it blends to neutral there.
        const float hue = test::twin::mixf(1.0f, c[ch] / std::max(peak, 0.001f), smooth01(0.01f, 0.08f, peak));
        float fog = std::max(L[1 + ch], 0.0f) * front * hue;
        if (fog_move > 0) fog *= test::twin::mixf(1.0f, smooth01(0.1f, 0.5f, n), fog_move * (1.0f - fl));
        // Fog fills only the room left below 1: 0.5 of fog over 0.8 gives 0.9, so it cannot blow
        // out the picture by itself.
        float o = lit[ch] + fog * std::max(0.0f, 1.0f - lit[ch]);
        // Roughly the slope of a 2.2 display curve, so the dither stays near one 8-bit step on
        // screen in dark and bright parts alike; the floor is the slope of sRGB's straight foot.
        // Values above 1 get no dither.
        const float code = std::max(1.0f / 12.92f, 2.2f * std::sqrt(std::max(o, 0.0f)));
        if (o <= 1.0f) o = std::max(o + code * dither, 0.0f);
        out[ch] = o;
      }
      scene.put(x, y, out);
    }
  std::vector<Pixel> result(scene.px.size());
  if (look.glow > 0 || look.halation > 0) {
    const GlowLevels g = glow_levels(out_size);
    std::vector<Img> down;
    for (size_t j = g.dropped; j < g.levels.size(); ++j) {
      const Img& from = down.empty() ? scene : down.back();
      const Size l = g.levels[j];
      const float tx = 1.0f / from.w, ty = 1.0f / from.h;
      const bool pre = down.empty();
      // `from` may point into down, so the new level is finished before push_back() can move the
      // vector's storage.
      down.push_back(each(l.width, l.height, true, [&](int x, int y) {
        const float u = (x + 0.5f) / l.width, v = (y + 0.5f) / l.height;
        auto tap = [&](float ox, float oy) { return from.sample(u + ox * tx, v + oy * ty); };
        const float offs[13][3] = {{0, 0, 0.125f},   {-2, -2, 0.03125f}, {2, -2, 0.03125f}, {-2, 2, 0.03125f},
                                   {2, 2, 0.03125f}, {0, -2, 0.0625f},   {-2, 0, 0.0625f},  {2, 0, 0.0625f},
                                   {0, 2, 0.0625f},  {-1, -1, 0.125f},   {1, -1, 0.125f},   {-1, 1, 0.125f},
                                   {1, 1, 0.125f}};
        V3 e = {tap(0, 0)[0] * 0.125f, tap(0, 0)[1] * 0.125f, tap(0, 0)[2] * 0.125f};
        V3 corners{}, sides{}, inner{};
        for (int i = 1; i < 13; ++i) {
          const V4 t = tap(offs[i][0], offs[i][1]);
          V3& into = i < 5 ? corners : i < 9 ? sides : inner;
          for (int ch = 0; ch < 3; ++ch) into[ch] += t[ch];
        }
        V3 c;
        for (int ch = 0; ch < 3; ++ch)
          c[ch] = e[ch] + corners[ch] * 0.03125f + sides[ch] * 0.0625f + inner[ch] * 0.125f;
        // Applied on the way into the first level alone, so later levels blur light that has
        // already passed the threshold.
        if (pre) c = bright_pass(c, 0.35f, 0.6f);
        return V4{c[0], c[1], c[2], 1};
      }));
    }
    const size_t k = down.size();
    std::vector<Img> up(k >= 1 ? k - 1 : 0);
    auto weight = [&](size_t level) { return F(level_weights[std::min<size_t>(level, 6)]); };
    // Runs from the smallest pair upwards, as each level needs the one below it finished. With
    // fewer than two levels the loop does not run, and `up` stays empty.
    for (size_t jj = k >= 2 ? k - 1 : 0; jj-- > 0;) {
      const Img& low = jj == k - 2 ? down[k - 1] : up[jj + 1];
      const Img& base = down[jj];
      const float tx = 1.0f / low.w * 2.0f, ty = 1.0f / low.h * 2.0f;
      // Weights follow the level's place before any were dropped. The smallest level brings its
      // own weight in the first round; after that the lower picture already contains its weights,
      // so it counts as 1.
      const float tint = weight(jj + g.dropped), low_tint = jj == k - 2 ? weight(k - 1 + g.dropped) : 1.0f;
      up[jj] = each(base.w, base.h, true, [&](int x, int y) {
        const float u = (x + 0.5f) / base.w, v = (y + 0.5f) / base.h;
        // A 3 x 3 tent with weights 1 2 1 each way, 16 in total, sampled two cells of the lower
        // level apart for a wider, smoother spread.
        V3 tent{};
        for (int j = -1; j <= 1; ++j)
          for (int i = -1; i <= 1; ++i) {
            const float w = static_cast<float>((i == 0 ? 2 : 1) * (j == 0 ? 2 : 1));
            const V4 t = low.sample(u + i * tx, v + j * ty);
            for (int ch = 0; ch < 3; ++ch) tent[ch] += w * t[ch];
          }
        const V4 b = base.sample(u, v);
        V4 o{0, 0, 0, 1};
        for (int ch = 0; ch < 3; ++ch) o[ch] = b[ch] * tint + tent[ch] / 16.0f * low_tint * 0.95f;
        return o;
      });
    }
    // With a single level there is nothing to combine and it is used as it is; with none, the
    // scene stands in.
    const Img& bloom = !up.empty() ? up[0] : !down.empty() ? down.back() : scene;
    const blocks::Add add = add_block(look, g);
    for (uint32_t y = 0; y < out_size.height; ++y)
      for (uint32_t x = 0; x < out_size.width; ++x) {
        const float u = (x + 0.5f) / out_size.width, v = (y + 0.5f) / out_size.height;
        const V4 s = scene.load(x, y);
        const V4 b = bloom.sample(u, v);
        const V3 bp = bright_pass({s[0], s[1], s[2]}, F(add.amount.y), F(add.amount.z));
        V4 o{0, 0, 0, s[3]};
        V3 bg;
        for (int ch = 0; ch < 3; ++ch) {
          bg[ch] = b[ch] * F(add.gains.y);
          o[ch] = s[ch] + (bg[ch] + bp[ch] * F(add.gains.x)) * F(add.amount.x);
        }
        // Halation: the bloom's brightness comes back as a mainly red fringe. It fills only the
        // room left below 1, so it shows around bright places and not on them.
        if (add.amount.w > 0) {
          V3 bm{std::max(bg[0], 0.0f), std::max(bg[1], 0.0f), std::max(bg[2], 0.0f)};
          const float fringe = (0.2126f * bm[0] + 0.7152f * bm[1] + 0.0722f * bm[2]) * F(add.amount.w);
          const float tint[3] = {1.0f, 0.32f, 0.12f};
          for (int ch = 0; ch < 3; ++ch) o[ch] += tint[ch] * fringe * std::max(0.0f, 1.0f - o[ch]);
        }
        for (float& ch : o) ch = test::twin::half(ch);
        result[size_t(y) * out_size.width + x].rgba = o;
      }
    return result;
  }
  for (size_t i = 0; i < scene.px.size(); ++i) result[i].rgba = scene.px[i];
  return result;
}

}  // namespace qv::fx::light_play::model
