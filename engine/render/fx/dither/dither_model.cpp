/*
 * Computes on the CPU, in float, the picture the dither effect should paint, for comparison with
 * the GPU's. draw copies the uniform blocks into a Ctx, runs the prepasses they ask for (palette
 * pairs of blocks, error diffusion, the Hilbert walk), then gathers for each pixel the cells that
 * cover it and blends their colours. The prepasses depend on the copied rows, and the walk also on
 * the block pairs, so their order matters. Where tiny float differences could change a decision
 * the pixel is marked fragile, and a frame the model cannot predict yields nullopt.
 */
#include "render/fx/dither/dither_model.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "render/graph/look/shader_math.h"
#include "render/node/twin_math.h"
#include "render/shared/motion/motion_model.h"
#include "render/shared/wgsl/color_model.h"

namespace qv::fx::dither::model {

namespace {

using look::f32;
using V4 = std::array<float, 4>;
using V2 = qv::test::twin::Point;
using motion::model::platform_cos, motion::model::platform_sin;

using qv::test::twin::f4;
using qv::test::twin::f2;

// The margin for doubtful comparisons: two values closer than this could compare the other way on
// the GPU.
constexpr float hair = 1e-4f;
constexpr float tau = f32(6.28318530718);

using qv::test::twin::fractf, qv::test::twin::clampf, qv::test::twin::mixf;
float lum(const V4& c) { return qv::test::twin::luminance(qv::test::twin::rgb(c)); }
// Gives the product its own rounding step, so the compiler cannot fuse it with an addition around
// the call and change the last bit.
float fma0(float a, float b) { return std::fma(a, b, 0.0f); }
using qv::test::twin::half, qv::test::twin::half_toward_zero;
using qv::test::twin::half4;

// pow(x, y) as the GPU computes it when the test hands its values, else
// the CPU's (within the palette tests' tolerance).
float platform_pow(float x, float y) {
  if (auto* values = motion::model::platform_values()) return values->pow(x, y);
  return y == f32(1.0 / 3.0) ? std::cbrt(x) : std::pow(x, y);
}

// A mix of [0, 1] as the cells target stores it: this GPU writes binary16
// targets rounding toward zero. `doubt` is set when a few float steps
// either way would land on another binary16 value (a mix on a binary16
// value, as clamps and exact steps give, stays).
float stored_mix(float m, bool& doubt) {
  if (!(m > 0)) return half(m);
  // A float has 13 more mantissa bits than a binary16 value, and these are the ones dropped. 1 to
  // 3 means just above a storable value and 8188 to 8191 just below the next, so a small error
  // changes what is stored. Below 2^-14 binary16 steps are spaced differently and the 13 bits say
  // nothing, so the mix counts as doubtful.
  const uint32_t rest = look::bits_of(m) & 0x1fffu;
  if (m < 0x1p-14f || (rest > 0 && rest < 4) || rest > 0x1fffu - 4) doubt = true;
  return half_toward_zero(m);
}

// ditherScreenValue: the sRGB curve of a clamped value.
float screen_value(float g) {
  const float c = clampf(g, 0, 1);
  if (c <= f32(0.0031308)) return f32(12.92) * c;
  return f32(1.055) * platform_pow(c, f32(1.0 / 2.4)) - f32(0.055);
}

}  // namespace

// Turns an index along a Hilbert curve into a cell of a `side` x `side` square; `side` must be a
// power of two. Each round uses two bits of the index to pick a quadrant, after flipping and
// swapping what the smaller rounds built. For side 2 the indices 0 to 3 give (0,0), (0,1), (1,1),
// (1,0): consecutive indices are neighbouring cells.
std::array<uint32_t, 2> hilbert_cell(uint32_t side, uint32_t d) {
  uint32_t x = 0, y = 0, t = d;
  for (uint32_t s = 1; s < side; s *= 2) {
    const uint32_t rx = 1u & (t / 2), ry = 1u & (t ^ rx);
    if (ry == 0) {
      if (rx == 1) {
        x = s - 1 - x;
        y = s - 1 - y;
      }
      std::swap(x, y);
    }
    x += s * rx;
    y += s * ry;
    t /= 4;
  }
  return {x, y};
}

// Hashes the run number into a starting error. The top 12 bits give -2048 to 2047, and the factor
// 1438 / 256 undoes the weighting in walk_runs, where the newest error counts 256 / 1438. The
// first carried error is thus at most about half of a 4096 step, and runs do not all start alike.
int32_t run_start(uint32_t run) {
  uint32_t h = run * 747796405u + 2891336453u;
  h = ((h >> ((h >> 28u) + 4u)) ^ h) * 277803737u;
  h = (h >> 22u) ^ h;
  return (static_cast<int32_t>(h >> 20u) - 2048) * 1438 >> 8;
}

namespace {

// The state of one draw: uniform rows narrowed to float, the results of the prepasses and the
// fragile flag. It is an aggregate opened with source, size and blue noise, so these three members
// must stay first and in this order. `src` and `blue` are references and must outlive it.
struct Ctx {
  const std::vector<Rgba>& src;
  Size size;
  const std::vector<float>& blue;
  // Lanes as used below. dither: strength, grain, pattern code, gap. look: seed, invert, colour
  // choice, edge strength. tone: brightness, contrast, gamma. mode: reading (above 0.5 by cell,
  // above 1.5 by palette), decision width in cells, matching code, palette size. read: averaging
  // switch, lightness scale, decision columns and rows. m0: motion code, amount, phase, wave
  // scale. m1: angle, then the weights for travel, threshold and size. m2: the weights for grain
  // and level.
  V4 fg, bg, dither, look, tone, hdr, mode, read, m0, m1, m2;
  V2 res, cell;
  bool fragile = false;
  std::vector<float> tones;  // after the wavefront; empty without diffusion
  V4 diffusion{};

  V4 texel(int x, int y) const { return qv::test::twin::texel_at(src, size, x, y); }
  V4 sample_at(float x, float y) const {
    return texel(static_cast<int>(std::nearbyint(x)), static_cast<int>(std::nearbyint(y)));
  }

  // The order is gamma, contrast around 0.5, brightness, inversion. With contrast 100 and
  // brightness -20, a value of 0.75 becomes 0.25 x 2 + 0.5 = 1, then 0.8. A gamma of exactly 1
  // skips the power, so no rounding enters there, and the floor of 0.0001 keeps the division
  // finite.
  float tone_value(float l, bool invert) const {
    float v = clampf(l, 0, 1);
    if (tone[2] != 1.0f) v = look::repro_pow(v, look::exact_div(1.0f, std::max(tone[2], f32(0.0001))));
    v = (v - 0.5f) * (1.0f + look::exact_div(tone[1], 100.0f)) + 0.5f;
    v = clampf(v + look::exact_div(tone[0], 100.0f), 0, 1);
    return invert ? 1.0f - v : v;
  }

  bool motion_active() const { return m0[0] > 0.5f && m0[1] > f32(0.001); }
  // The motion's push on a cell, from -1 to 1. Codes 1 and 3 are a wave along the angle, 2 a pulse
  // shared by the whole picture, 4 a random value for each cell that changes 24 times per phase,
  // and higher codes a wave down the picture.
  float motion_signal(float nx, float ny, V2 c) const {
    if (!motion_active()) return 0;
    const float mode = m0[0], phase = m0[2], scale = m0[3];
    const float along = nx * std::cos(m1[0]) + ny * std::sin(m1[0]);
    if (mode < 1.5f || (mode >= 2.5f && mode < 3.5f)) return std::sin((along * scale - phase) * tau);
    if (mode < 2.5f) return std::sin(phase * tau);
    if (mode < 4.5f) {
      const float a = c.x * f32(12.9898) + c.y * f32(78.233) + (131.0f + std::floor(phase * 24.0f)) * f32(37.719);
      motion::model::Flags flags;
      const float h = motion::model::platform_values() ? motion::model::platform_hash(flags, a)
                                                       : fractf(std::sin(a) * f32(43758.5453));
      return 2.0f * h - 1.0f;
    }
    return std::sin((ny * scale * 0.5f - phase) * tau);
  }
  // The pattern moves by whole cells, so a threshold matrix slides without being resampled. At
  // phase 0.25 with both weights 1 the travel is 8 cells; at angle 0 that is (8, 0).
  V2 pattern_offset() const {
    if (!motion_active()) return {};
    const float travel = std::floor(m0[2] * 32.0f * m1[1] * m0[1]);
    return {std::nearbyint(std::cos(m1[0]) * travel), std::nearbyint(std::sin(m1[0]) * travel)};
  }
  float motion_threshold(float s) const { return s * m1[2] * m0[1] * f32(0.35); }
  float motion_level(float s) const { return s * m2[1] * m0[1] * f32(0.3); }
  float cell_scale(float s) const {
    if (!motion_active()) return 1;
    // Motion can shrink a cell but not enlarge it: at full weights a signal of -1 keeps scale 1,
    // and a signal of 1 gives 0.4.
    return clampf(1.0f - (0.5f * s + 0.5f) * m1[3] * m0[1] * f32(0.6), 0.25f, 1.0f);
  }
  float grain_seed() const { return motion_active() ? std::floor(m0[2] * 24.0f) * m2[0] * m0[1] * 17.0f : 0; }
  float grain_amount() const { return motion_active() ? m2[0] * m0[1] * f32(0.28) : 0; }

  static float cell_noise(V2 q, float seed) {
    // The fused order of this sum is part of the result: the sine is multiplied by about 43758, so
    // a difference in the last bit of the sum would give another noise value.
    const float s = std::fma(q.x, f32(12.9898), std::fma(q.y, f32(78.233), fma0(seed, f32(37.719))));
    return fractf(fma0(look::repro_sin(s), f32(43758.5453)));
  }
  // The pattern offset can make the coordinate negative, and % keeps the sign in C++: -1 % 4 is
  // -1, and adding 4 before the second % gives 3.
  static int wrap(float v, int n) { return ((static_cast<int>(v) % n) + n) % n; }
  static float bayer(V2 c, int n) {
    const int x = wrap(c.x, n), y = wrap(c.y, n);
    if (n == 2) {
      static constexpr float v[] = {0, 2, 3, 1};
      return (v[y * 2 + x] + 0.5f) / 4.0f;
    }
    if (n == 4) {
      static constexpr float v[] = {0, 8, 2, 10, 12, 4, 14, 6, 3, 11, 1, 9, 15, 7, 13, 5};
      return (v[y * 4 + x] + 0.5f) / 16.0f;
    }
    // Builds the 8 x 8 matrix from bits, the lowest coordinate bits weighing most. For x = 3, y =
    // 1 this is 16 x 3 + 4 x 1 + 0 = 52, a threshold of 52.5 / 64. The half keeps thresholds
    // strictly between 0 and 1.
    const int v = 16 * ((x & 1) + 2 * (y & 1)) + 4 * (((x >> 1) & 1) + 2 * ((y >> 1) & 1)) +
                  (((x >> 2) & 1) + 2 * ((y >> 2) & 1));
    return (static_cast<float>(v) + 0.5f) / 64.0f;
  }
  float ordered(float pattern, V2 c, float seed) const {
    // Codes 4 and 7 must be tested first, because the plain comparison with 2.5 further down would
    // send them to the 8 x 8 matrix.
    if (pattern > 3.5f && pattern < 4.5f) return cell_noise(c, 17.0f + seed);
    if (pattern > 6.5f) return blue[static_cast<size_t>(wrap(c.y, 64) * 64 + wrap(c.x, 64))];
    if (pattern < 1.5f) return bayer(c, 2);
    if (pattern > 2.5f) return bayer(c, 8);
    return bayer(c, 4);
  }

  // (the level below, the fraction toward the next).
  std::array<float, 2> split(V2 c, const V4& color, float signal) const {
    const V2 off = pattern_offset();
    const V2 mc{c.x + off.x, c.y + off.y};
    const float seed = look[0] + grain_seed();
    const float grain = clampf(dither[1] + grain_amount(), 0, 1);
    const float noise = cell_noise(mc, seed);
    const float t = tone_value(lum(color), look[1] > 0.5f);
    const float v = clampf(t + motion_level(signal) + (noise - 0.5f) * grain, 0, 1);
    // With 4 levels a value of 0.5 scales to 1.5: level 1 below and a fraction of 0.5 toward level
    // 2. A value of 1 scales to 3, the top level with fraction 0.
    const float scaled = v * (cell.y - 1.0f);
    return {std::floor(scaled), scaled - std::floor(scaled)};
  }

  // Chooses between the level below and the one above by comparing the fraction with the cell's
  // threshold. A fraction of 0.5 above level 1 of 4, against a threshold of 0.4, goes up to level
  // 2, tone 2 / 3. A `walked` value of 0 or more replaces the comparison, and a negative one means
  // that no walk decided this cell.
  float tone_for_cell(V2 c, const V4& color, float signal, float walked) {
    const float levels = cell.y;
    const V2 off = pattern_offset();
    const V2 mc{c.x + off.x, c.y + off.y};
    const float seed = look[0] + grain_seed();
    const auto [below, fraction] = split(c, color, signal);
    const float threshold =
        clampf(ordered(std::nearbyint(dither[2]), mc, seed) * dither[0] + motion_threshold(signal), 0, 1);
    bool up = fraction > threshold;
    if (walked >= 0) {
      up = walked > 0.5f;
    } else if (std::fabs(fraction - threshold) < hair) {
      fragile = true;
    }
    // Near 0 or 1 the floor in split may land on the neighbouring level, so the cell is doubtful
    // whichever way it was decided.
    if (fraction < hair || fraction > 1 - hair) fragile = true;
    float level = below;
    if (up) level = std::min(levels - 1.0f, level + 1.0f);
    return level / (levels - 1.0f);
  }

  std::vector<float> walked;  // per decision cell after the Hilbert walk; empty without it
  std::vector<bool> walked_fragile;  // per decision cell: a doubt earlier in its run
  bool mix_doubt = false;            // a stored mix a few float steps from another

  // The walk's decision at d (-1 without one); a doubtful one makes the
  // pixel fragile.
  float walked_at(V2 d) {
    if (walked.empty()) return -1;
    const int cols = static_cast<int>(read[2]), rows = static_cast<int>(read[3]);
    const int x = static_cast<int>(d.x), y = static_cast<int>(d.y);
    if (x < 0 || y < 0 || x >= cols || y >= rows) return -1;
    const size_t i = static_cast<size_t>(y * cols + x);
    if (walked_fragile[i]) fragile = true;
    return walked[i];
  }

  // Prepares the walk: each cell's value and threshold are rounded to whole 4096ths, so that the
  // error feedback runs in exact integers. After that a float error can matter only where a
  // rounding was close or the value itself was doubtful, which is what `doubt` records.
  void hilbert_walk(const V4& walk) {
    const uint32_t cols = static_cast<uint32_t>(read[2]), rows = static_cast<uint32_t>(read[3]);
    struct Value {
      int v = 0, t = 0;
      bool picture = false, doubt = false;
    };
    // Within a hair of a half 4096th, unless exactly on it (a tie both
    // sides round alike).
    auto near_half_step = [](float x) {
      const float f = fractf(x);
      return f != 0.5f && std::fabs(f - 0.5f) < 2e-3f;
    };
    std::vector<Value> values(size_t{cols} * rows);
    for (uint32_t y = 0; y < rows; ++y)
      for (uint32_t x = 0; x < cols; ++x) {
        const V2 d{static_cast<float>(x), static_cast<float>(y)};
        const bool before = fragile;
        // The shared flags are borrowed to catch doubts of this one cell, then `fragile` is put
        // back. The doubt is stored with the cell and reaches a pixel later, through walked_at.
        fragile = mix_doubt = false;
        const V4 texel = mode[0] > 1.5f ? cell_choice(d) : half4(cell_read(d));
        // A cell without picture keeps its default Value, with `picture` false, and the walk
        // passes over it.
        if (texel[3] <= f32(0.001)) {
          fragile = before;
          continue;
        }
        // Decisions can be two cells wide, so the column is scaled back to painted cells;
        // paint_color uses the same signal cell.
        const float s = signal_for({d.x * std::max(mode[1], 1.0f), d.y}, cell.x);
        const float value = mode[0] > 1.5f ? palette_mix(d, texel[2], s) : split(d, texel, s)[1];
        const float threshold = clampf(0.5f * dither[0] + motion_threshold(s), 0, 1);
        const bool doubt =
            fragile || mix_doubt || near_half_step(value * 4096.0f) || near_half_step(threshold * 4096.0f);
        fragile = before;
        values[size_t{y} * cols + x] = {static_cast<int>(std::nearbyint(value * 4096.0f)),
                                        static_cast<int>(std::nearbyint(threshold * 4096.0f)), true, doubt};
      }
    walked.assign(values.size(), -1);
    walked_fragile.assign(values.size(), false);
    walk_runs(values.size(), cols, rows, static_cast<uint32_t>(walk[1]), static_cast<uint32_t>(walk[2]),
              static_cast<uint32_t>(walk[3]),
              [&](size_t i) { return std::array<int, 4>{values[i].v, values[i].t, values[i].picture, values[i].doubt}; },
              walked, walked_fragile);
  }

  // One decision per cell into `out`; a cell decided at or after a
  // doubtful value of its run is marked in `doubted`, since every later
  // decision of the run carries that value's error.
  template <class Read>
  static void walk_runs(size_t, uint32_t cols, uint32_t rows, uint32_t span, uint32_t side, uint32_t warm, Read read_at,
                        std::vector<float>& out, std::vector<bool>& doubted) {
    // Weights for the last 16 errors, oldest first. They add up to 1438, so dividing by that gives
    // a weighted mean.
    static constexpr int weights[16] = {16, 19, 23, 28, 34, 40, 49, 58, 70, 84, 102, 122, 147, 177, 213, 256};
    // The curve is cut into runs of span x span cells that are decided independently: side 16 and
    // span 8 give 4 runs of 64.
    const uint32_t runs = (side / span) * (side / span), per = span * span;
    for (uint32_t run = 0; run < runs; ++run) {
      const uint32_t first = run * per;
      const auto c0 = hilbert_cell(side, first);
      // A run fills one aligned square of the curve, so the square's corner, found from the first
      // cell, tells whether the whole run lies off the grid.
      if (c0[0] / span * span >= cols || c0[1] / span * span >= rows) continue;
      int e[16] = {};
      e[15] = run_start(run);
      bool doubt = false;
      // The loop starts up to `warm` cells before the run and decides them without writing, so the
      // error history is settled when the run's own cells begin. Near the start of the curve there
      // is less to replay.
      for (uint32_t d = first >= warm ? first - warm : 0; d < first + per; ++d) {
        const auto at = hilbert_cell(side, d);
        if (at[0] >= cols || at[1] >= rows) continue;
        const size_t i = size_t{at[1]} * cols + at[0];
        const bool own = d >= first;
        const auto [v, t, picture, unsure] = read_at(i);
        // A cell without picture leaves the error history untouched, so the error carries across
        // the gap to the next picture cell.
        if (!picture) {
          if (own) out[i] = 0;
          continue;
        }
        int sum = 0;
        for (int k = 0; k < 16; ++k) sum += e[k] * weights[k];
        // Rounds sum / 1438 to the nearest whole number, halves upward. Integer division cuts
        // toward zero, so a large multiple of 1438 is added first to keep the dividend positive
        // and then taken off again: a sum of -719 gives 0 and -720 gives -1.
        const int carried = (sum + 1438 * 16384 + 719) / 1438 - 16384;
        const bool up = v + carried >= t;
        doubt |= unsure != 0;
        for (int k = 0; k < 15; ++k) e[k] = e[k + 1];
        // The new error is what was wanted less what was given. A value of 3000 with nothing
        // carried and a threshold of 2048 goes up and leaves 3000 - 4096 = -1096; with no other
        // errors, the next cell then carries -195.
        e[15] = v + carried - (up ? 4096 : 0);
        if (own) {
          out[i] = up ? 1.0f : 0.0f;
          doubted[i] = doubt;
        }
      }
    }
  }

  // Normalises the cell centre by the number of cells, partial ones included: 64 pixels with cells
  // of 12 make 6 columns, so column 0 sits at 0.5 / 6.
  float signal_for(V2 c, float size) const {
    const float gx = std::max(1.0f, std::ceil(res.x / std::max(size, 1.0f)));
    const float gy = std::max(1.0f, std::ceil(res.y / std::max(size, 1.0f)));
    return motion_signal((c.x + 0.5f) / gx, (c.y + 0.5f) / gy, c);
  }

  // Reads the colour of a decision cell, either as one texel at its middle or as a mean over the
  // texels whose centres lie inside it.
  V4 cell_read(V2 d) const {
    const float unit = cell.x, w = std::max(mode[1], 1.0f);
    const V2 start{fma0(d.x * w, unit), fma0(d.y, unit)};
    const V2 sz{w * unit, unit};
    if (read[0] < 0.5f) return sample_at(start.x + std::floor(sz.x / 2), start.y + std::floor(sz.y / 2));
    // The range takes centres after the start and up to the end, so neighbouring cells share no
    // texel. With a unit of 2.5, cell 0 takes pixels 0 to 2, whose last centre is exactly 2.5, and
    // cell 1 takes pixels 3 and 4.
    const int lox = std::max(static_cast<int>(std::floor(start.x - 0.5f)) + 1, 0);
    const int loy = std::max(static_cast<int>(std::floor(start.y - 0.5f)) + 1, 0);
    const int hix = std::min(static_cast<int>(std::floor(start.x + sz.x - 0.5f)), static_cast<int>(res.x) - 1);
    const int hiy = std::min(static_cast<int>(std::floor(start.y + sz.y - 0.5f)), static_cast<int>(res.y) - 1);
    V4 sum{};
    float count = 0;
    for (int y = loy; y <= hiy; ++y)
      for (int x = lox; x <= hix; ++x) {
        const V4 c = texel(x, y);
        // Colours are weighted by alpha, so a transparent texel adds no colour while it still
        // lowers the mean alpha.
        for (int k = 0; k < 3; ++k) sum[k] = sum[k] + c[k] * c[3];
        sum[3] = sum[3] + c[3];
        count = count + 1;
      }
    // Also guards the divisions: an empty range or a fully transparent cell reads as transparent
    // black.
    if (count == 0 || sum[3] == 0) return {};
    return {sum[0] / sum[3], sum[1] / sum[3], sum[2] / sum[3], sum[3] / count};
  }

  float edge_tone(float x, float y) const { return tone_value(lum(sample_at(x, y)), false); }

  float diffused(V2 d) const {
    if (tones.empty()) return -1;
    const int cols = static_cast<int>(diffusion[1]), rows = static_cast<int>(diffusion[2]);
    const int x = static_cast<int>(d.x), y = static_cast<int>(d.y);
    if (x < 0 || y < 0 || x >= cols || y >= rows) return -1;
    return tones[static_cast<size_t>(y * cols + x)];
  }

  // The tones pass, then the wavefront's cells in an order that settles
  // every cell after those it pulls from (row by row does).
  void diffuse() {
    const int cols = static_cast<int>(diffusion[1]), rows = static_cast<int>(diffusion[2]);
    tones.assign(static_cast<size_t>(cols * rows), 0);
    std::vector<float> errors(tones.size(), 0);
    for (int y = 0; y < rows; ++y)
      for (int x = 0; x < cols; ++x) {
        const V2 cell{static_cast<float>(x), static_cast<float>(y)};
        V4 color;
        if (mode[0] > 0.5f) {
          color = half4(cell_read(cell));
        } else {
          color = sample_at(fma0(cell.x, this->cell.x) + std::floor(this->cell.x / 2),
                            fma0(cell.y, this->cell.x) + std::floor(this->cell.x / 2));
        }
        // -1 marks a cell without picture. It takes no error in and passes none on, and diffused
        // hands the same -1 to paint_color.
        tones[static_cast<size_t>(y * cols + x)] = color[3] > f32(0.001) ? tone_value(lum(color), look[1] > 0.5f) : -1;
      }
    const float levels = cell.y;
    const float intensity = std::max(f32(0.0001), dither[0]);
    const float grain = clampf(dither[1] + grain_amount(), 0, 1);
    const float seed = look[0] + grain_seed();
    const bool atkinson = std::nearbyint(dither[2]) > 5.5f;
    // `tones` is overwritten in place. That works because a cell reads its own entry before
    // replacing it and otherwise looks only at the errors of cells already settled, to the left
    // and above.
    for (int y = 0; y < rows; ++y)
      for (int x = 0; x < cols; ++x) {
        const int j = y * cols + x;
        const float base = tones[static_cast<size_t>(j)];
        if (base < 0) {
          errors[static_cast<size_t>(j)] = 0;
          continue;
        }
        auto e = [&](int k) { return errors[static_cast<size_t>(k)]; };
        float acc = base;
        // Errors are pulled from settled neighbours instead of pushed forward. This branch takes
        // an eighth from six neighbours, so a quarter of each error is dropped. The other one is
        // Floyd-Steinberg seen from the receiver: 7/16 from the left, 5/16 from above, 3/16 from
        // above right and 1/16 from above left.
        if (atkinson) {
          if (y >= 2) acc = acc + e(j - 2 * cols) * 0.125f;
          if (y >= 1) {
            if (x >= 1) acc = acc + e(j - cols - 1) * 0.125f;
            acc = acc + e(j - cols) * 0.125f;
            if (x + 1 < cols) acc = acc + e(j - cols + 1) * 0.125f;
          }
          if (x >= 2) acc = acc + e(j - 2) * 0.125f;
          if (x >= 1) acc = acc + e(j - 1) * 0.125f;
        } else {
          if (y >= 1) {
            if (x >= 1) acc = acc + e(j - cols - 1) * 0.0625f;
            acc = acc + e(j - cols) * 0.3125f;
            if (x + 1 < cols) acc = acc + e(j - cols + 1) * 0.1875f;
          }
          if (x >= 1) acc = acc + e(j - 1) * 0.4375f;
        }
        const V2 cell_at{static_cast<float>(x), static_cast<float>(y)};
        const float s = signal_for({static_cast<float>(x) * std::max(mode[1], 1.0f), static_cast<float>(y)}, cell.x);
        const float value =
            clampf(acc + motion_level(s) + (cell_noise(cell_at, seed) - 0.5f) * grain, 0, 1);
        const float biased = clampf(look::exact_div(value, intensity) - motion_threshold(s), 0, 1);
        const float tone = look::exact_div(std::nearbyint(biased * (levels - 1.0f)), levels - 1.0f);
        tones[static_cast<size_t>(j)] = tone;
        // The error is measured against the value before the intensity and motion bias, so later
        // cells make up for the bias too. With 2 levels, intensity 1 and no motion, 0.6 becomes
        // tone 1 and leaves -0.4, of which the right neighbour takes -0.175 in the Floyd-Steinberg
        // case.
        errors[static_cast<size_t>(j)] = value - tone;
      }
  }

  // Palette rows as the GPU reads them.
  std::array<V4, 16> pal_color{}, pal_lab{};

  // Applies the steps of tone_value to a single channel, with the inversion read from `look`
  // instead of passed in.
  float graded_channel(float c) const {
    float v = clampf(c, 0, 1);
    if (tone[2] != 1.0f) v = look::repro_pow(v, look::exact_div(1.0f, std::max(tone[2], f32(0.0001))));
    v = (v - 0.5f) * (1.0f + look::exact_div(tone[1], 100.0f)) + 0.5f;
    v = clampf(v + look::exact_div(tone[0], 100.0f), 0, 1);
    return look[1] > 0.5f ? 1.0f - v : v;
  }
  static std::array<float, 3> oklab(const std::array<float, 3>& c) {
    // Negative sums are raised to 0 because a fractional power of a negative number has no real
    // value.
    auto root = [](float v) { return platform_pow(std::max(v, 0.0f), f32(1.0 / 3.0)); };
    const float l = root(f32(0.4122214708) * c[0] + f32(0.5363325363) * c[1] + f32(0.0514459929) * c[2]);
    const float m = root(f32(0.2119034982) * c[0] + f32(0.6806995451) * c[1] + f32(0.1073969566) * c[2]);
    const float s = root(f32(0.0883024619) * c[0] + f32(0.2817188376) * c[1] + f32(0.6299787005) * c[2]);
    return {f32(0.2104542553) * l + f32(0.793617785) * m - f32(0.0040720468) * s,
            f32(1.9779984951) * l - f32(2.428592205) * m + f32(0.4505937099) * s,
            f32(0.0259040371) * l + f32(0.7827717662) * m - f32(0.808675766) * s};
  }
  static float dot3(const std::array<float, 3>& a, const std::array<float, 3>& b) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
  }
  static std::array<float, 3> sub3(const std::array<float, 3>& a, const std::array<float, 3>& b) {
    return {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
  }
  static std::array<float, 3> xyz(const V4& v) { return {v[0], v[1], v[2]}; }
  // Projects t onto the line from a to b and holds the result to the segment. From (0,0,0) to
  // (1,1,1), the point (0.5, 0.25, 0) gives 0.75 / 3 = 0.25. Equal ends give 0, which lets a
  // colour be paired with itself.
  static float seg_mix(const std::array<float, 3>& t, const std::array<float, 3>& a, const std::array<float, 3>& b) {
    const auto d = sub3(b, a);
    const float len = dot3(d, d);
    return len <= 0 ? 0 : clampf(dot3(sub3(t, a), d) / len, 0, 1);
  }
  // The squared distance from t to the nearest point of the segment; the callers only compare
  // costs, so no root is taken.
  static float seg_dist(const std::array<float, 3>& t, const std::array<float, 3>& a, const std::array<float, 3>& b) {
    const float m = seg_mix(t, a, b);
    const std::array<float, 3> p{mixf(a[0], b[0], m), mixf(a[1], b[1], m), mixf(a[2], b[2], m)};
    const auto q = sub3(t, p);
    return dot3(q, q);
  }

  // One pair per 8 x 8 block of decision cells ("clash"): each block's
  // cheapest pair over the OKLab colours of its cells, the first of equal
  // costs; a block whose two cheapest pairs nearly tie is fragile.
  std::vector<std::array<int, 2>> block_pairs;
  std::vector<bool> block_fragile;
  int blocks_across = 0;

  // Needs the palette's `pal_lab` rows, and must run before cell_choice is used with matching code
  // 3, which looks its pair up in `block_pairs`.
  void pick_blocks(const std::vector<std::array<int, 2>>& pairs) {
    const int cols = static_cast<int>(read[2]), rows = static_cast<int>(read[3]);
    // Rounds up so that a partial block at the edge gets its own pair: 20 columns make 3 blocks,
    // the last one 4 cells wide.
    blocks_across = (cols + 7) / 8;
    const int down = (rows + 7) / 8;
    std::vector<std::array<float, 4>> labs(static_cast<size_t>(cols * rows));
    for (int y = 0; y < rows; ++y)
      for (int x = 0; x < cols; ++x) {
        const V4 c = cell_read({static_cast<float>(x), static_cast<float>(y)});
        // Such a cell keeps a fourth lane of 0, which leaves it out of the costs below.
        if (c[3] <= f32(0.001)) continue;
        const auto lab = oklab({graded_channel(c[0]), graded_channel(c[1]), graded_channel(c[2])});
        labs[static_cast<size_t>(y * cols + x)] = {lab[0], lab[1], lab[2], 1};
      }
    block_pairs.assign(static_cast<size_t>(blocks_across * down), {0, 0});
    block_fragile.assign(block_pairs.size(), false);
    for (int by = 0; by < down; ++by)
      for (int bx = 0; bx < blocks_across; ++bx) {
        float best = 1e30f, second = 1e30f;
        size_t pick = 0;
        for (size_t k = 0; k < pairs.size(); ++k) {
          const auto lp = xyz(pal_lab[static_cast<size_t>(pairs[k][0])]);
          const auto lq = xyz(pal_lab[static_cast<size_t>(pairs[k][1])]);
          float cost = 0, count = 0;
          for (int y = by * 8; y < std::min(by * 8 + 8, rows); ++y)
            for (int x = bx * 8; x < std::min(bx * 8 + 8, cols); ++x) {
              const auto& lab = labs[static_cast<size_t>(y * cols + x)];
              if (lab[3] < 0.5f) continue;
              cost = cost + seg_dist({lab[0], lab[1], lab[2]}, lp, lq);
              count = count + 1;
            }
          const auto d = sub3(lq, lp);
          // A small charge for the distance between the pair's two colours, scaled by the number
          // of cells. Among pairs that fit about equally well, the closer and so less grainy one
          // wins.
          cost = f32(0.0001) * dot3(d, d) * count + cost;
          if (cost < best) {
            second = best;
            best = cost;
            pick = k;
          } else if (cost < second) {
            second = cost;
          }
        }
        const size_t at = static_cast<size_t>(by * blocks_across + bx);
        block_pairs[at] = pairs[pick];
        // The margin scales with the best cost, because float error in the sums grows with them;
        // the small floor covers a cost near 0.
        block_fragile[at] = second - best <= 1e-4f * std::max(best, 1e-6f);
      }
  }

  // (a, b, m, alpha) as the cells target holds it.
  V4 cell_choice(V2 d) {
    const V4 c = cell_read(d);
    if (c[3] <= f32(0.001)) return {};
    const int n = static_cast<int>(mode[3]);
    const std::array<float, 3> graded{graded_channel(c[0]), graded_channel(c[1]), graded_channel(c[2])};
    float a = 0, b = 0, m = 0;
    // Matching codes: 0 brackets the lightness between neighbouring rows, 1 takes the two nearest
    // colours, 2 the cheapest pair, 3 the pair picked for the block, and 4 spaces the rows evenly
    // over the screen curve. In each case the result is two palette indices and the mix between
    // them.
    const float code = mode[2];
    if (code > 2.5f && code < 3.5f) {
      const int down = static_cast<int>(block_pairs.size()) / std::max(blocks_across, 1);
      const int bx = std::min(static_cast<int>(d.x) / 8, blocks_across - 1);
      const int by = std::min(static_cast<int>(d.y) / 8, down - 1);
      const size_t at = static_cast<size_t>(by * blocks_across + bx);
      if (block_fragile[at]) fragile = true;
      const auto [pa, pb] = block_pairs[at];
      m = seg_mix(graded, xyz(pal_color[static_cast<size_t>(pa)]), xyz(pal_color[static_cast<size_t>(pb)]));
      return {static_cast<float>(pa), static_cast<float>(pb), stored_mix(m, mix_doubt), half(c[3])};
    }
    if (code < 0.5f || code > 3.5f) {
      const float g = tone_value(lum(c), false);
      const bool inv = look[1] > 0.5f;
      if (n >= 2 && code > 3.5f) {
        float screen = screen_value(g);
        if (inv) screen = 1.0f - screen;
        // Spreads the tone over n - 1 steps. With 4 colours 0.5 gives 1.5, so rows 1 and 2 with
        // mix 0.5. A tone of 1 gives 3, where the clamp keeps rows 2 and 3 with mix 1 instead of
        // running past the palette.
        const float v = screen * static_cast<float>(n - 1);
        a = clampf(std::floor(v), 0, static_cast<float>(n - 2));
        b = a + 1;
        m = clampf(v - a, 0, 1);
        // At either end the clamp keeps the pair whichever side v lies.
        if (std::fabs(v - std::nearbyint(v)) < hair && v > 0.5f && v < static_cast<float>(n) - 1.5f) fragile = true;
      } else if (n >= 2) {
        const float gi = inv ? 1.0f - g : g;
        const float lo0 = pal_lab[0][3], hi0 = pal_lab[static_cast<size_t>(n - 1)][3];
        const float goal = lo0 + gi * (hi0 - lo0);
        int ai = 0;
        // Keeps the highest row whose lightness does not exceed the goal, which brackets the goal
        // only if lightness rises along the rows. The search stops at n - 2, and at 14, so that
        // row ai + 1 exists.
        for (int i = 1; i <= std::min(n - 2, 14); ++i) {
          if (pal_lab[static_cast<size_t>(i)][3] <= goal) ai = i;
          if (std::fabs(pal_lab[static_cast<size_t>(i)][3] - goal) < hair) fragile = true;
        }
        const float lo = pal_lab[static_cast<size_t>(ai)][3], hi = pal_lab[static_cast<size_t>(ai + 1)][3];
        a = static_cast<float>(ai);
        b = a + 1;
        m = hi > lo ? clampf((goal - lo) / (hi - lo), 0, 1) : 0;
      }
    } else if (code < 1.5f) {
      const auto t = oklab(graded);
      int ai = 0, bi = 1;
      float da = 1e9f, db = 1e9f;
      for (int i = 0; i < std::min(n, 16); ++i) {
        const auto q = sub3(t, xyz(pal_lab[static_cast<size_t>(i)]));
        const float dd = dot3(q, q);
        // A distance almost equal to the best or second best could swap places on the GPU. The
        // margin is relative, with a tiny absolute part for distances near 0.
        if (std::fabs(dd - da) <= 2e-6f * std::max(dd, da) + 1e-9f || std::fabs(dd - db) <= 2e-6f * std::max(dd, db) + 1e-9f) fragile = true;
        // The strict comparisons keep the earlier row among equal distances. A new best pushes the
        // old one into second place.
        if (dd < da) {
          db = da;
          bi = ai;
          da = dd;
          ai = i;
        } else if (dd < db) {
          db = dd;
          bi = i;
        }
      }
      // Holds the second index inside the palette; with a single colour both indices are 0.
      bi = std::min(bi, std::max(n - 1, 0));
      a = static_cast<float>(ai);
      b = static_cast<float>(bi);
      // The colours are chosen by distance in OKLab, but the mix is measured between the palette's
      // colour rows, the space of the graded input.
      m = seg_mix(graded, xyz(pal_color[static_cast<size_t>(ai)]), xyz(pal_color[static_cast<size_t>(bi)]));
    } else {
      const auto t = oklab(graded);
      int ai = 0, bi = 0;
      float best = 1e9f;
      for (int i = 0; i < n; ++i)
        for (int j = i; j < n; ++j) {
          // Only rows with an equal fourth lane may be paired, so that lane splits the palette
          // into groups that do not mix.
          if (pal_color[static_cast<size_t>(i)][3] != pal_color[static_cast<size_t>(j)][3]) continue;
          const auto li = xyz(pal_lab[static_cast<size_t>(i)]), lj = xyz(pal_lab[static_cast<size_t>(j)]);
          const auto dl = sub3(lj, li);
          const float cost = seg_dist(t, li, lj) + f32(0.0001) * dot3(dl, dl);
          if (std::fabs(cost - best) <= 2e-6f * std::max(cost, best) + 1e-9f) fragile = true;
          if (cost < best) {
            best = cost;
            ai = i;
            bi = j;
          }
        }
      a = static_cast<float>(ai);
      b = static_cast<float>(bi);
      m = seg_mix(graded, xyz(pal_color[static_cast<size_t>(ai)]), xyz(pal_color[static_cast<size_t>(bi)]));
    }
    return {a, b, stored_mix(m, mix_doubt), half(c[3])};
  }

  // The noise is taken at the moved cell and the grain is added to the mix, not to the lightness,
  // because the colour pair is already fixed at this point.
  float palette_mix(V2 d, float m, float signal) const {
    const V2 off = pattern_offset();
    const float noise = cell_noise({d.x + off.x, d.y + off.y}, look[0] + grain_seed());
    const float grain = clampf(dither[1] + grain_amount(), 0, 1);
    return clampf(m + motion_level(signal) + (noise - 0.5f) * grain, 0, 1);
  }

  // Paints a decision cell from its pair. The first index is the default, the second is used when
  // the mix passes the threshold or the walk said up.
  V4 palette_paint(const V4& texel, V2 d, float signal, V2 position) {
    if (texel[3] <= f32(0.001)) return {};
    const float m = palette_mix(d, texel[2], signal);
    const V2 off = pattern_offset();
    const V2 mc{d.x + off.x, d.y + off.y};
    const float threshold = clampf(ordered(std::nearbyint(dither[2]), mc, look[0] + grain_seed()) * dither[0] +
                                       motion_threshold(signal), 0, 1);
    bool up = m > threshold;
    const float w = walked_at(d);
    if (w >= 0) up = w > 0.5f;
    else if (std::fabs(m - threshold) < hair) fragile = true;
    const int index = std::clamp(static_cast<int>(std::nearbyint(up ? texel[1] : texel[0])), 0, 15);
    // Lightness relative to the palette's scale stands in for the tone, so a dark palette colour
    // counts as more ink than a light one.
    const float t = clampf(pal_lab[static_cast<size_t>(index)][3] / std::max(read[1], f32(0.000001)), 0, 1);
    const float ink = 1.0f - t;
    V4 out{};
    // On see-through paper the alpha follows the ink: with a clear background the lightest colour
    // becomes transparent. On opaque paper the result is fully opaque.
    out[3] = bg[3] < f32(0.999) ? std::max(bg[3], ink * texel[3]) : std::max(bg[3], texel[3]);
    const float gain = mixf(1.0f, std::max(hdr[0], 0.0f), ink);
    for (int k = 0; k < 3; ++k) out[k] = pal_color[static_cast<size_t>(index)][static_cast<size_t>(k)] * gain;
    if (look[3] > f32(0.001)) {
      const float scale = cell.x;
      // A brightness gradient taken one cell to each side, so the outline follows the cell size
      // and not single pixels.
      const float gx = edge_tone(position.x + scale, position.y) - edge_tone(position.x - scale, position.y);
      const float gy = edge_tone(position.x, position.y + scale) - edge_tone(position.x, position.y - scale);
      const float edge = clampf(std::sqrt(gx * gx + gy * gy) * 1.6f, 0, 1);
      for (int k = 0; k < 3; ++k) out[k] = out[k] + fg[k] * edge * look[3];
    }
    return out;
  }

  // Gives a cell its straight, not premultiplied, colour and alpha; draw multiplies them when
  // blending. `position` is the sampling point in the middle of the cell.
  V4 paint_color(V2 c, V2 position) {
    const float scale = cell.x;
    V2 decision = c, signal_cell = c;
    // Pairs of cells share one decision: columns 6 and 7 both use decision 3 and the signal of
    // column 6, so the two halves stay alike.
    if (mode[1] > 1.5f) {
      decision = {static_cast<float>(static_cast<uint32_t>(c.x) >> 1), c.y};
      signal_cell = {2.0f * decision.x, decision.y};
    }
    const float signal = signal_for(signal_cell, cell.x);
    if (mode[0] > 1.5f) return palette_paint(cell_choice(decision), decision, signal, position);
    const V4 color = mode[0] > 0.5f ? half4(cell_read(decision)) : sample_at(position.x, position.y);
    if (color[3] <= f32(0.001)) return {};
    const float d = diffused(decision);
    // Diffusion takes precedence, then the walk, then the threshold. A negative value at either of
    // the first two hands over to the next.
    const float t = d >= 0 ? d : clampf(tone_for_cell(decision, color, signal, walked_at(decision)), 0, 1);
    V4 out{};
    for (int k = 0; k < 3; ++k) {
      // Tone 0 is pure ink and tone 1 pure paper. The other colour choices ignore the tone here
      // and let it act through alpha and gain: one keeps the source colour, the other moves it 32
      // percent toward the ink.
      float v = mixf(fg[k], bg[k], t);
      if (look[2] > 1.5f) v = mixf(color[k], fg[k], f32(0.32));
      else if (look[2] > 0.5f) v = color[k];
      out[k] = v;
    }
    const float ink = 1.0f - t;
    out[3] = bg[3] < f32(0.999) ? std::max(bg[3], ink * color[3]) : std::max(bg[3], color[3]);
    const float gain = mixf(1.0f, std::max(hdr[0], 0.0f), ink);
    for (int k = 0; k < 3; ++k) out[k] = out[k] * gain;
    if (look[3] > f32(0.001)) {
      const float gx = edge_tone(position.x + scale, position.y) - edge_tone(position.x - scale, position.y);
      const float gy = edge_tone(position.x, position.y + scale) - edge_tone(position.x, position.y - scale);
      const float edge = clampf(std::sqrt(gx * gx + gy * gy) * 1.6f, 0, 1);
      for (int k = 0; k < 3; ++k) out[k] = out[k] + fg[k] * edge * look[3];
    }
    return out;
  }
};

// The index of the first pixel whose centre lies beyond e, which snaps an edge to whole pixels: 12
// stays 12, while 2.5 gives 3 because the centre of pixel 2 is exactly on the edge and not beyond
// it. The two corrections are for sums that round: just below 0.5 in float, e + 0.5 becomes 1, and
// the first one brings k back to 0.
float edge_after(float e) {
  float k = std::floor(e + 0.5f);
  if (k - 0.5f > e) k -= 1;
  if (k + 0.5f <= e) k += 1;
  return k;
}

// Scatter, wind and wobble of the cell seeded at `seed`, held to +-cap, with
// the GPU's sine and cosine when handed; the sums in the order the GPU was
// seen to take in the shared mark displacement.
V2 displacement(const blocks::DisplaceParams& dp, V2 seed, V2 cap) {
  // Each constant k draws a separate pseudo-random number from the same cell seed, so a cell keeps
  // its displacement parameters from frame to frame.
  auto noise = [&](float k) {
    const float x = seed.x + k, y = seed.y + f32(1.37) * k;
    return fractf(platform_sin(x * f32(12.9898) + y * f32(78.233)) * f32(43758.5453));
  };
  const V2 scatter = f2(dp.scatter), wind = f2(dp.wind), wobble_p = f2(dp.wobble);
  const float n_x = 2.0f * noise(f32(98.76)) - 1.0f, n_y = 2.0f * noise(f32(74.56)) - 1.0f;
  // The wind moves a cell by 0.4 to 1 times its full push, so neighbouring cells do not move as
  // one sheet.
  const float push = 0.6f * noise(f32(12.34)) + 0.4f;
  V2 w{};
  if (wobble_p.x > f32(0.001)) {
    const float phase = f32(dp.time.x);
    // A whole number of cycles, at least one, makes phase 1 meet phase 0. A noise of 0.5 and a
    // rate of 2 give 2 x 2 = 4 cycles.
    const float kx = std::max(1.0f, std::nearbyint((2.0f * noise(f32(15.43)) + 1.0f) * wobble_p.y));
    const float ky = std::max(1.0f, std::nearbyint((2.0f * noise(f32(88.21)) + 1.0f) * wobble_p.y));
    const float ox = f32(6.28) * noise(f32(33.11)), oy = f32(6.28) * noise(f32(57.65));
    w = {platform_sin(f32(6.28318530718) * kx * phase + ox) * wobble_p.x,
         platform_cos(f32(6.28318530718) * ky * phase + oy) * wobble_p.x};
  }
  // lavapipe adds the wobble to the scatter before the wind.
  return {clampf(n_x * scatter.x + w.x + platform_cos(wind.x) * wind.y * push, -cap.x, cap.x),
          clampf(n_y * scatter.y + w.y + platform_sin(wind.x) * wind.y * push, -cap.y, cap.y)};
}

}  // namespace

// Returns one straight-alpha pixel for each source texel, or nullopt when the settings or the
// sound moves go beyond what the model can predict. `blue` is read only for the blue-noise pattern
// and must then hold the 64 x 64 thresholds.
std::optional<std::vector<Pixel>> draw(const std::vector<Rgba>& source, Size size, const Blocks& b,
                                       const std::vector<float>& blue) {
  const motion::model::Moves moves(b.moves);
  const bool displacing = b.displace.scatter.x > 0.001 || b.displace.scatter.y > 0.001 ||
                          b.displace.wind.y > 0.001 || b.displace.wobble.x > 0.001;
  if (b.params.hdr.z > 0 || (b.ext.mode.x > 1.5 && !b.palette)) return std::nullopt;
  // The walk over a machine palette carries mixes of the platform's pow:
  // one 4096th off flips the rest of a run, so it needs the GPU's values.
  if (b.ext.walk.x > 0.5 && b.ext.mode.x > 1.5 && !motion::model::platform_values()) return std::nullopt;

  Ctx c{source, size, blue};
  c.fg = f4(b.params.fg);
  c.bg = f4(b.params.bg);
  c.dither = f4(b.params.dither);
  c.look = f4(b.params.look);
  c.tone = f4(b.params.tone);
  c.hdr = f4(b.params.hdr);
  c.mode = f4(b.ext.mode);
  c.read = f4(b.ext.read);
  c.m0 = f4(b.dm.m0);
  c.m1 = f4(b.dm.m1);
  c.m2 = f4(b.dm.m2);
  c.res = f2(b.params.resolution);
  c.cell = f2(b.params.cell);
  const float cs = c.cell.x;
  if (b.palette)
    for (size_t i = 0; i < 16; ++i) {
      c.pal_color[i] = f4({b.palette->color[i][0], b.palette->color[i][1], b.palette->color[i][2], b.palette->color[i][3]});
      c.pal_lab[i] = f4({b.palette->lab[i][0], b.palette->lab[i][1], b.palette->lab[i][2], b.palette->lab[i][3]});
    }
  // Follows the palette copy above because the costs are measured on those rows, and comes before
  // the walk, which asks cell_choice for its values.
  if (b.palette && b.ext.mode.x > 1.5 && b.ext.mode.z > 2.5 && b.ext.mode.z < 3.5)
    c.pick_blocks(palette_pairs_of(*b.palette));
  c.diffusion = f4(b.params.diffusion);
  if (c.diffusion[0] > 0.5f) c.diffuse();
  if (b.ext.walk.x > 0.5) c.hilbert_walk(f4(b.ext.walk));

  // How far cells travel: the search radius in cells and the push cap.
  const bool moves_on = moves.active();
  const bool shifting = moves_on && moves.shift();
  // Without displacement or moves the radius stays 0 and a pixel looks only at its owner cell.
  V2 radius{};
  if (displacing) {
    const V2 scatter = f2(b.displace.scatter), wind = f2(b.displace.wind);
    const float wobble = f32(b.displace.wobble.x);
    // The farthest travel in cells, rounded up, plus one for the cell's own extent. A scatter of
    // 10 with cells of 8 gives 2 + 1 = 3.
    radius = {std::ceil((scatter.x + std::fabs(platform_cos(wind.x) * wind.y) + wobble) / cs) + 1.0f,
              std::ceil((scatter.y + std::fabs(platform_sin(wind.x) * wind.y) + wobble) / cs) + 1.0f};
  }
  if (moves_on) radius = {radius.x + 2.0f, radius.y + 2.0f};
  if (shifting) {
    const float grow = std::ceil(std::max(cs, 4.0f) * 7.0f / cs);
    radius = {radius.x + grow, radius.y + grow};
  }
  // The limit of 30 bounds the work for one pixel to 61 x 61 cells.
  radius = {clampf(radius.x, 0, 30), clampf(radius.y, 0, 30)};
  const float keep_back = moves_on ? 2.0f : 1.0f;
  // The cap ties the push to the search: radius 3 with cells of 8 allows 16 pixels. A displacement
  // beyond it could carry a cell out of the range the loops below look at, and it would vanish
  // from the picture.
  const V2 cap{std::max(radius.x - keep_back, 0.0f) * cs, std::max(radius.y - keep_back, 0.0f) * cs};
  // Without the GPU's sine displaced dots rest where the CPU's puts them; a
  // pixel centre this close to a dot edge may fall either way.
  const float slack = displacing && !motion::model::platform_values() ? f32(0.02) : 0.0f;

  std::vector<Pixel> out(source.size());
  for (uint32_t y = 0; y < size.height; ++y) {
    for (uint32_t x = 0; x < size.width; ++x) {
      // Cleared for each pixel; the doubts found in the prepasses are kept with their cells or
      // blocks and come back only through the cells this pixel uses.
      c.fragile = false;
      const V2 p{static_cast<float>(x) + 0.5f, static_cast<float>(y) + 0.5f};
      const V2 home{std::floor(p.x / cs), std::floor(p.y / cs)};
      const V2 hs{fma0(home.x, cs), fma0(home.y, cs)};
      // A cell owns the centres after its left and top edge up to and including its right and
      // bottom edge. With cells of 2.5, a centre at 2.5 floors to cell 1 but belongs to cell 0, as
      // in cell_read. The last two checks catch a division that rounded down too far.
      V2 owner = home;
      if (p.x <= hs.x) owner.x -= 1;
      if (p.y <= hs.y) owner.y -= 1;
      if (p.x > hs.x + cs) owner.x += 1;
      if (p.y > hs.y + cs) owner.y += 1;

      // The paper is laid down first, premultiplied and scaled by the source alpha in the middle
      // of the home cell, so it does not fill transparent parts of the picture.
      const V4 hm = c.sample_at(hs.x + std::floor(cs / 2), hs.y + std::floor(cs / 2));
      const float clear = c.bg[3] * clampf(hm[3], 0, 1);
      V4 acc{};
      if (clear > f32(0.001)) acc = {c.bg[0] * clear, c.bg[1] * clear, c.bg[2] * clear, clear};

      // Cells are blended from top left to bottom right and a later one covers an earlier one, so
      // this order decides what shows where displaced cells overlap.
      for (int dy = -static_cast<int>(radius.y); dy <= static_cast<int>(radius.y); ++dy) {
        for (int dx = -static_cast<int>(radius.x); dx <= static_cast<int>(radius.x); ++dx) {
          const V2 cell{owner.x + static_cast<float>(dx), owner.y + static_cast<float>(dy)};
          if (cell.x < 0 || cell.y < 0) continue;
          const V2 origin{fma0(cell.x, cs), fma0(cell.y, cs)};
          if (origin.x >= c.res.x || origin.y >= c.res.y) continue;
          // A cell at the right or bottom edge is cut to what is left of the picture.
          const V2 sz{std::max(std::min(cs, c.res.x - origin.x), 0.0f),
                      std::max(std::min(cs, c.res.y - origin.y), 0.0f)};
          const float signal = c.signal_for(cell, cs);
          const V2 end{std::min(fma0(cell.x + 1, cs), c.res.x), std::min(fma0(cell.y + 1, cs), c.res.y)};
          const V2 lo{edge_after(origin.x), edge_after(origin.y)}, hi{edge_after(end.x), edge_after(end.y)};
          const float keep = std::max(f32(0.001), 1.0f - c.dither[3]);
          // Half the cell after the gap, plus half of what snapping its edges to pixels added.
          // Cell 0 of size 2.5 snaps to 0..3, so without a gap its half width is 1.25 + 0.25 = 1.5
          // and it covers three whole pixels. With cells of 12 and a gap of 0.25 it is 4.5.
          const V2 half0{fma0(fma0(sz.x, keep), 0.5f) + fma0((hi.x - lo.x) - sz.x, 0.5f),
                         fma0(fma0(sz.y, keep), 0.5f) + fma0((hi.y - lo.y) - sz.y, 0.5f)};
          V2 centre{fma0(lo.x + hi.x, 0.5f), fma0(lo.y + hi.y, 0.5f)};
          if (displacing) {
            const V2 push = displacement(b.displace, {cell.x * cs, cell.y * cs}, cap);
            centre = {centre.x + push.x, centre.y + push.y};
          }
          float sound = 1.0f;
          if (moves_on) {
            const V2 at{clampf(origin.x, 0, c.res.x - 1), clampf(origin.y, 0, c.res.y - 1)};
            const V4 t = c.texel(static_cast<int>(std::nearbyint(at.x)), static_cast<int>(std::nearbyint(at.y)));
            float edge = 0;
            if (c.hdr[1] > 0.5f) {
              auto luma = [&](float px, float py) {
                const V4 v = c.texel(static_cast<int>(std::nearbyint(clampf(px, 0, c.res.x - 1))),
                                     static_cast<int>(std::nearbyint(clampf(py, 0, c.res.y - 1))));
                return motion::model::moves_luma({v[0], v[1], v[2]});
              };
              const float l = luma(at.x - 1, at.y), r = luma(at.x + 1, at.y);
              const float tp = luma(at.x, at.y - 1), bt = luma(at.x, at.y + 1);
              edge = clampf(std::sqrt((l - r) * (l - r) + (tp - bt) * (tp - bt)) * 2.6f, 0, 1);
            }
            motion::model::Flags flags;
            const auto features = motion::model::moves_features({t[0], t[1], t[2]}, edge);
            const V2 n{origin.x / std::max(c.res.x, 1.0f), origin.y / std::max(c.res.y, 1.0f)};
            // The base 0.625 and the factor 1.6 multiply to 1, so a size factor that comes back at
            // the base leaves the cell as it is.
            sound = moves.size_factor(flags, features, f32(0.625), n.x, n.y) * f32(1.6);
            if (shifting) {
              const auto o = moves.offset(flags, features, n.x, n.y, cs, c.res.x, c.res.y);
              centre = {centre.x + o[0], centre.y + o[1]};
            }
            c.fragile |= flags.fragile;
            // A move the model does not support ends the whole picture, since the neighbouring
            // pixels would depend on it as well.
            if (!flags.supported) return std::nullopt;
          }
          const float scale = clampf(sound, 0, f32(2.2)) * c.cell_scale(signal);
          const V2 half{half0.x * scale, half0.y * scale};
          const V2 d{p.x - centre.x, p.y - centre.y};
          // A dot edge a hair from the pixel centre depends on the motion's sine.
          const float edge_slack = c.motion_active() ? std::max(slack, hair) : slack;
          const bool near_box = std::fabs(d.x) < half.x + edge_slack && std::fabs(d.y) < half.y + edge_slack;
          if (edge_slack > 0 && near_box &&
              (std::fabs(std::fabs(d.x) - half.x) < edge_slack || std::fabs(std::fabs(d.y) - half.y) < edge_slack))
            c.fragile = true;
          // Open on the low side and closed on the high side, so touching cells do not both claim
          // a pixel. A scale of 0 makes the box empty and the cell disappears.
          if (!(d.x > -half.x && d.x <= half.x && d.y > -half.y && d.y <= half.y)) continue;
          // The colour is worked out only for cells that cover the pixel, so doubts about other
          // cells do not make it fragile.
          const V4 color = c.paint_color(cell, {origin.x + std::floor(cs / 2), origin.y + std::floor(cs / 2)});
          if (color[3] <= f32(0.001)) continue;
          // Source-over with premultiplied sums; `acc` must stay premultiplied until the division
          // at the end.
          for (int k = 0; k < 3; ++k) acc[k] = color[k] * color[3] + acc[k] * (1.0f - color[3]);
          acc[3] = color[3] + acc[3] * (1.0f - color[3]);
        }
      }
      Pixel& px = out[static_cast<size_t>(y) * size.width + x];
      px.fragile = c.fragile;
      // Turns the sum back into straight colour. With almost no coverage the division would
      // magnify noise, so the paper colour is returned with the small alpha.
      if (acc[3] > f32(0.0001))
        px.rgba = {acc[0] / acc[3], acc[1] / acc[3], acc[2] / acc[3], acc[3]};
      else
        px.rgba = {c.bg[0], c.bg[1], c.bg[2], acc[3]};
    }
  }
  return out;
}

}  // namespace qv::fx::dither::model
