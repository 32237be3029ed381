/*
 * Recomputes on the CPU, in plain float arithmetic, what the effect's passes draw, so that tests
 * can set GPU output against it. Data runs one way: chart() turns source colours into one entry
 * per cell, masks() turns the chart into bit words naming nearby loose threads, and fabric() turns
 * both into output pixels. thread_gate() ties the last two together: masks() runs it with a margin
 * to gather candidates, and Fabric::loose() runs it again without one to decide. Within fabric()
 * stitches, threads and border loops all become Strokes, which nearer() folds into the one that
 * colours the pixel.
 */
#include "render/fx/embroidery/embroidery_model.h"

#include <algorithm>
#include <cmath>

#include "render/node/twin_math.h"
#include "render/shared/motion/wgsl_twin.h"
#include "render/shared/wgsl/color_model.h"

namespace qv::fx::embroidery::model {

namespace {

using qv::test::twin::encode_display;
using qv::test::twin::half;
using qv::test::twin::texel_at;

float to_srgb(float v) {
  const float c = std::clamp(v, 0.0f, 1.0f);
  return encode_display(c);
}

// Gamma first, then contrast about the middle, then brightness, the last two in percent. For v
// 0.25 at gamma 2, contrast 40 and brightness -12 the steps give 0.5, 0.5 and 0.38. The floor
// under tone.z keeps a gamma of zero from dividing by zero.
float toned(float v, const blocks::V4& tone) {
  float t = std::pow(std::clamp(v, 0.0f, 1.0f), 1.0f / std::max(static_cast<float>(tone.z), 0.0001f));
  t = (t - 0.5f) * (1.0f + static_cast<float>(tone.y) / 100.0f) + 0.5f + static_cast<float>(tone.x) / 100.0f;
  return std::clamp(t, 0.0f, 1.0f);
}

}  // namespace

// The state is rounded to float before the division, so the highest states give exactly 1.
float lcg_draw_stepped(uint32_t k) { return static_cast<float>(qv::test::twin::lcg_at(98765u, k)) / 4294967296.0f; }

std::vector<Rgba> chart(std::span<const Rgba> source, Size source_size, const blocks::CellParamsEmbroideryCells& p) {
  const auto cols = static_cast<uint32_t>(p.grid.x), rows = static_cast<uint32_t>(p.grid.y);
  const auto e = static_cast<float>(p.grid.z);
  const blocks::V4* yarns[4] = {&p.yarn0, &p.yarn1, &p.yarn2, &p.yarn3};
  std::vector<Rgba> out(size_t{cols} * rows);
  for (uint32_t r = 0; r < rows; ++r) {
    for (uint32_t c = 0; c < cols; ++c) {
      // One texel stands for the whole cell, the one under its centre: with e 4, column 1 reads x
      // = floor(1.5 * 4) = 6.
      const Rgba s = texel_at(source, source_size, static_cast<int>(std::floor((static_cast<float>(c) + 0.5f) * e)),
                              static_cast<int>(std::floor((static_cast<float>(r) + 0.5f) * e)));
      float col[3];
      for (int i = 0; i < 3; ++i) col[i] = toned(to_srgb(s[i]), p.tone) * 255.0f;
      int best = 0;
      float best_d = 3.4e38f;
      for (int i = 0; i < 4; ++i) {
        const float d[3] = {col[0] - static_cast<float>(yarns[i]->x), col[1] - static_cast<float>(yarns[i]->y),
                            col[2] - static_cast<float>(yarns[i]->z)};
        const float dd = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
        // Strictly less, so a colour equally far from two yarns takes the lower index.
        if (dd < best_d) {
          best_d = dd;
          best = i;
        }
      }
      // Two draws per cell in row order, after the seed at draw 0: cell 0 takes draws 1 and 2,
      // cell 1 takes 3 and 4.
      const uint32_t k1 = 2 * (r * cols + c) + 1;
      out[size_t(r) * cols + c] = {half(static_cast<float>(best)), half((lcg_draw_stepped(k1) - 0.5f) * e * 0.15f),
                                   half((lcg_draw_stepped(k1 + 1) - 0.5f) * e * 0.15f), half(s[3])};
    }
  }
  return out;
}

// The rounding order is part of the result, because the large factor turns a last-bit difference
// in the sine into another hash. y * 311.7 is rounded first, x * 127.1 joins it in one fused step,
// and adding zero leaves a single rounding of the product. Regrouping the terms would break the
// tests' bit for bit comparison.
float hash2(float x, float y, float k) {
  const float xy = std::fma(x, 127.1f, y * 311.7f);
  const float v = std::fma(motion::twin::reproducible_sin(xy + k * 74.7f), 43758.5453f, 0.0f);
  return v - std::floor(v);
}

bool thread_gate(std::span<const Rgba> chart, int cols, int rows, int c, int r, float probability, float margin) {
  if (c < 1 || r < 1 || c > cols - 2 || r > rows - 2) return false;
  const auto x = static_cast<float>(c), y = static_cast<float>(r);
  if (hash2(x, y, 3.7f) >= probability + margin) return false;
  const Rgba& here = chart[size_t(r) * cols + size_t(c)];
  if (here[3] < 10.0f / 255.0f) return false;
  const Rgba& right = chart[size_t(r) * cols + size_t(c) + 1];
  return !(std::nearbyint(here[0]) == std::nearbyint(right[0]) && hash2(x, y, 5.1f) <= 0.75f - margin);
}

// Bit b of a word stands for column c - radius + b of the same row: with radius 3, the word of
// column 10 runs from column 7 in bit 0 to column 13 in bit 6. The radius must not exceed 15, or
// the shift runs past the 32 bits.
std::vector<uint32_t> masks(std::span<const Rgba> chart, int cols, int rows, float probability, int radius) {
  std::vector<uint32_t> out(size_t(cols) * rows);
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < cols; ++c) {
      uint32_t bits = 0;
      for (int b = 0; b <= 2 * radius; ++b)
        if (thread_gate(chart, cols, rows, c - radius + b, r, probability, 0.01f)) bits |= 1u << b;
      out[size_t(r) * cols + size_t(c)] = bits;
    }
  }
  return out;
}

}  // namespace qv::fx::embroidery::model

namespace qv::fx::embroidery::model {

namespace {

constexpr float tau = 6.283185307179586f;
constexpr float miss_d = 1e30f;

struct V2 {
  float x, y;
};
V2 operator+(V2 a, V2 b) { return {a.x + b.x, a.y + b.y}; }
V2 operator-(V2 a, V2 b) { return {a.x - b.x, a.y - b.y}; }
V2 operator*(V2 a, float s) { return {a.x * s, a.y * s}; }
float dot(V2 a, V2 b) { return a.x * b.x + a.y * b.y; }
float len(V2 a) { return std::sqrt(dot(a, a)); }

// Distance from the pixel to a centre line, the line's half-width and its yarn index. The default
// is a miss; its h of 0 tells fabric() that no stroke was found.
struct Stroke {
  float d = miss_d, h = 0, yarn = 0;
};

float fract(float v) { return v - std::floor(v); }

float yarn_noise(float x, float y, float k) {
  return fract(motion::twin::reproducible_sin(k * 37.719f + (x * 12.9898f + y * 78.233f)) * 43758.5453f);
}

// The edge distance d - h decides, so a wide stroke can beat a thin one whose centre line is
// closer. Yarn changes hands only if b also leads after rounding to 1/4096 pixel: with edges at
// 0.50005 for a and 0.5 for b both round to 2048, so b gives the shape and a keeps the colour. The
// order of folding therefore matters.
Stroke nearer(const Stroke& a, const Stroke& b) {
  const float ea = a.d - a.h, eb = b.d - b.h;
  Stroke out = a;
  if (eb < ea) out = {b.d, b.h, a.yarn};
  if (std::nearbyint(4096.0f * eb) < std::nearbyint(4096.0f * ea)) out.yarn = b.yarn;
  return out;
}

float segment(V2 p, V2 a, V2 b) {
  const V2 pa = p - a, ba = b - a;
  const float l2 = dot(ba, ba);
  const float t = l2 > 0 ? std::clamp(dot(pa, ba) / l2, 0.0f, 1.0f) : 0.0f;
  return len(pa - ba * t);
}

V2 cubic_at(V2 p0, V2 p1, V2 p2, V2 p3, float t) {
  const float u = 1 - t;
  return p0 * (u * u * u) + p1 * (3 * u * u * t) + p2 * (3 * u * t * t) + p3 * (t * t * t);
}

// Measures to a chain of straight chords, so the number of steps is part of the shape. It must be
// at least 1, or the result stays a miss.
float cubic(V2 p, V2 p0, V2 p1, V2 p2, V2 p3, int steps) {
  float best = miss_d;
  V2 prev = p0;
  for (int i = 1; i <= steps; ++i) {
    const V2 next = cubic_at(p0, p1, p2, p3, static_cast<float>(i) / static_cast<float>(steps));
    best = std::min(best, segment(p, prev, next));
    prev = next;
  }
  return best;
}

// The inputs of a pixel's strokes, fixed for one fabric() call. They are filled by position, so
// the field order must follow the initialiser there. The spans and `moves` are borrowed.
struct Fabric {
  std::span<const Rgba> chart;
  std::span<const uint32_t> masks;
  std::span<const Rgba> source;
  Size source_size;
  int cols, rows;
  float g, w, h, style, probability, sp, amount, phase, tension, ticks, sway, scale;
  bool canvas;
  const motion::model::Moves* moves;

  const Rgba& texel(int c, int r) const { return chart[size_t(r) * size_t(cols) + size_t(c)]; }

  // The source texel under output point `q`.
  const Rgba& source_at(V2 q) const {
    const int sw = static_cast<int>(source_size.width), sh = static_cast<int>(source_size.height);
    int x = static_cast<int>(std::floor(q.x)), y = static_cast<int>(std::floor(q.y));
    // The canvas stretches the source over w by h: with a source 32 wide and w 16, x 5.5 reads
    // texel 11. Otherwise pixels and texels match one to one.
    if (canvas) {
      x = static_cast<int>(std::floor(q.x * static_cast<float>(sw) / w));
      y = static_cast<int>(std::floor(q.y * static_cast<float>(sh) / h));
    }
    return source[size_t(std::clamp(y, 0, sh - 1)) * size_t(sw) + size_t(std::clamp(x, 0, sw - 1))];
  }

  // A cell off the chart or nearly transparent gives a miss, so the caller can search past the
  // edges unchecked. `size` alters the stitch's thickness, not its length.
  Stroke stitch(motion::model::Flags& flags, V2 p, int c, int r) const {
    if (c < 0 || r < 0 || c >= cols || r >= rows) return {};
    const Rgba& t = texel(c, r);
    if (t[3] < 10.0f / 255.0f) return {};
    const float yarn = std::nearbyint(t[0]);
    const V2 centre{(static_cast<float>(c) + 0.5f) * g, (static_cast<float>(r) + 0.5f) * g};
    float size = 1;
    V2 shift{0, 0};
    if (moves != nullptr && moves->active()) {
      const Rgba& s = source_at({std::clamp(centre.x, 0.0f, w - 1), std::clamp(centre.y, 0.0f, h - 1)});
      const motion::model::Features features = motion::model::moves_features({s[0], s[1], s[2]}, 0);
      const float nx = centre.x / w, ny = centre.y / h;
      size = std::clamp(moves->size_factor(flags, features, 0.625f, nx, ny) * 1.6f, 0.05f, 2.2f);
      const auto o = moves->offset(flags, features, nx, ny, g, w, h);
      shift = {o[0], o[1]};
    }
    const float ws = canvas ? scale : 1.0f;
    V2 wiggle{t[1] * ws, t[2] * ws};
    V2 lift{0, 0};
    if (amount > 0) {
      const auto cf = static_cast<float>(c), rf = static_cast<float>(r);
      // At amount 1 the wiggle swings between 0.3 and 1.7 times its stored size. The integer
      // division gives blocks of 6 by 6 cells a common phase.
      wiggle = wiggle * (1.0f + 0.7f * amount *
                                    std::sin(tau * (phase * tension +
                                                    yarn_noise(static_cast<float>(c / 6), static_cast<float>(r / 6), 23.0f))));
      const float n = std::max(1.0f, ticks);
      const float ph = yarn_noise(cf, rf, 41.0f);
      // Each stitch has its own tick offset. With a whole n, phases 0 and 1 lie n ticks apart,
      // which the remainder removes, so the loop closes without a jump.
      const float march = phase * n + 5.0f * ph;
      const auto tick = static_cast<float>(static_cast<int>(std::floor(march)) % static_cast<int>(n));
      // At amount 1 about 6 percent of ticks lift a stitch. The half sine is zero at both ends of
      // a tick, so the stitch is back in place before the next one.
      if (yarn_noise(149.0f * ph, tick, 13.0f) < 0.06f * amount)
        lift = V2{std::cos(tau * ph), std::sin(tau * ph)} *
               (std::sin(fract(march) * 3.141592653589793f) * 0.22f * g * amount);
    }
    const V2 at = centre + wiggle + lift + shift;
    Stroke best;
    if (style > 0.5f) {
      const float hw = std::max(0.5f, 0.11f * g * size);
      const float q = 0.4f * g;
      best = nearer(best, {segment(p, at - V2{q, q}, at + V2{q, q}), hw, yarn});
      best = nearer(best, {segment(p, at + V2{q, -q}, at + V2{-q, q}), hw, yarn});
    } else if (yarn == 2.0f) {
      const float hw = std::max(0.5f, 0.11f * g * size);
      for (int k = 0; k < 5; ++k) {
        const float y = at.y - 0.4f * g + (static_cast<float>(k) / 4.0f) * 0.8f * g;
        best = nearer(best, {segment(p, {at.x - 0.55f * g, y}, {at.x + 0.55f * g, y}), hw, yarn});
      }
    } else {
      const float hw = std::max(0.5f, 0.13f * g * size);
      // Two mirrored curves that start apart at the top and meet 0.45 of a cell below the centre.
      for (const float m : {-1.0f, 1.0f}) {
        const V2 p0{at.x + m * 0.35f * g, at.y - 0.45f * g}, p1{at.x + m * 0.28f * g, at.y};
        const V2 p2{at.x + m * 0.07f * g, at.y + 0.36f * g}, p3{at.x, at.y + 0.45f * g};
        best = nearer(best, {cubic(p, p0, p1, p2, p3, 8), hw, yarn});
      }
    }
    return best;
  }

  // The gate at margin 0 drops the extra candidates the masks let through. Length and angle come
  // from the cell's hashes, so all pixels work out the same thread. Its end lies 1.5 lengths off,
  // at rest up to 5.1 cells (1.5 * 3.4), far beyond the neighbouring cells.
  Stroke loose(V2 p, int c, int r) const {
    if (!thread_gate(chart, cols, rows, c, r, probability, 0.0f)) return {};
    const auto kx = static_cast<float>(c), ky = static_cast<float>(r);
    const V2 centre{(kx + 0.5f) * g, (ky + 0.5f) * g};
    float length = g * (1.2f + 2.2f * hash2(kx, ky, 11.3f));
    float angle = tau * hash2(kx, ky, 17.9f);
    if (amount > 0) {
      const float swing = tau * (phase * sway + yarn_noise(kx, ky, 53.0f));
      angle = angle + 0.5f * amount * std::sin(swing);
      length = length * (1.0f + 0.18f * amount * std::cos(swing));
    }
    const float yarn = std::nearbyint(texel(c, r)[0]);
    const float hw = std::max(0.5f, 0.08f * g);
    const V2 p1 = centre + V2{std::cos(angle), std::sin(angle)} * (0.6f * length);
    const V2 p2 = centre + V2{std::cos(angle + 1.2f), std::sin(angle + 1.2f)} * (1.2f * length);
    const V2 p3 = centre + V2{std::cos(angle + 0.6f), std::sin(angle + 0.6f)} * (1.5f * length);
    Stroke best{cubic(p, centre, p1, p2, p3, 12), hw, yarn};
    if (hash2(kx, ky, 23.1f) > 0.6f) {
      const V2 hc = centre + V2{hash2(kx, ky, 29.5f) - 0.5f, hash2(kx, ky, 31.7f) - 0.5f} * g;
      best = nearer(best, {std::abs(len(p - hc) - 0.35f * g), hw, yarn});
    }
    return best;
  }

  Stroke border(V2 p) const {
    Stroke best;
    if (std::min(std::min(p.x, p.y), std::min(w - p.x, h - p.y)) > g) return best;
    const float hw = std::max(0.5f, 0.1f * g);
    const float bx = std::floor(p.x / sp);
    // A loop leans half a spacing past its start, so the interval before the pixel's own must be
    // tried too.
    for (int k = -1; k <= 1; ++k) {
      const float x = (bx + static_cast<float>(k)) * sp;
      if (x < 0 || x > w) continue;
      best = nearer(best, {segment(p, {x, 0}, {x + sp / 2.0f, 0.8f * g}), hw, 2});
      best = nearer(best, {segment(p, {x, h}, {x + sp / 2.0f, h - 0.8f * g}), hw, 2});
    }
    const float by = std::floor(p.y / sp);
    for (int k = -1; k <= 1; ++k) {
      const float y = (by + static_cast<float>(k)) * sp;
      if (y < 0 || y > h) continue;
      best = nearer(best, {segment(p, {0, y}, {0.8f * g, y + sp / 2.0f}), hw, 2});
      best = nearer(best, {segment(p, {w, y}, {w - 0.8f * g, y + sp / 2.0f}), hw, 2});
    }
    return best;
  }

  float coverage(V2 p) const {
    const int sw = static_cast<int>(source_size.width), sh = static_cast<int>(source_size.height);
    const auto alpha = [&](int x, int y) {
      return source[size_t(std::clamp(y, 0, sh - 1)) * size_t(sw) + size_t(std::clamp(x, 0, sw - 1))][3];
    };
    if (!canvas) return alpha(static_cast<int>(std::floor(p.x)), static_cast<int>(std::floor(p.y)));
    // Texel centres sit at half positions, hence the 0.5: with a source 32 wide and w 16, p.x 0.5
    // lands halfway between texels 0 and 1.
    const float sx = p.x * static_cast<float>(sw) / w - 0.5f, sy = p.y * static_cast<float>(sh) / h - 0.5f;
    const int ix = static_cast<int>(std::floor(sx)), iy = static_cast<int>(std::floor(sy));
    const float fx = sx - std::floor(sx), fy = sy - std::floor(sy);
    const float top = alpha(ix, iy) + (alpha(ix + 1, iy) - alpha(ix, iy)) * fx;
    const float bottom = alpha(ix, iy + 1) + (alpha(ix + 1, iy + 1) - alpha(ix, iy + 1)) * fx;
    return top + (bottom - top) * fy;
  }
};

}  // namespace

std::vector<Rgba> fabric(std::span<const Rgba> chart, std::span<const uint32_t> masks, std::span<const Rgba> source,
                         Size source_size, Size output, const blocks::EmbroideryParams& p, bool canvas,
                         const motion::model::Moves* moves, size_t* fragile) {
  const auto f = [](double v) { return static_cast<float>(v); };
  const Fabric fab{chart, masks, source, source_size, static_cast<int>(p.grid.x), static_cast<int>(p.grid.y),
                   f(p.grid.z), f(p.size.x), f(p.size.y), f(p.grid.w), f(p.threads.x), f(p.threads.z), f(p.flow.x),
                   f(p.flow.y), f(p.flow.z), f(p.flow.w), f(p.sway.x), f(p.sway.y), canvas, moves};
  const std::array<float, 3> yarns[4] = {{f(p.yarn0.x), f(p.yarn0.y), f(p.yarn0.z)},
                                         {f(p.yarn1.x), f(p.yarn1.y), f(p.yarn1.z)},
                                         {f(p.yarn2.x), f(p.yarn2.y), f(p.yarn2.z)},
                                         {f(p.yarn3.x), f(p.yarn3.y), f(p.yarn3.z)}};
  // threads.w widens the search for stitches that slide: 0 looks one cell each way, 7 looks 8.
  const int reach = 1 + static_cast<int>(p.threads.w);
  const int radius = static_cast<int>(p.threads.y);
  const float sigma = f(p.size.w), gain = std::max(f(p.size.z), 0.0f);
  std::vector<Rgba> out(size_t{output.width} * output.height);
  for (uint32_t y = 0; y < output.height; ++y) {
    for (uint32_t x = 0; x < output.width; ++x) {
      const V2 px{static_cast<float>(x) + 0.5f, static_cast<float>(y) + 0.5f};
      const float cover = fab.coverage(px);
      Rgba& o = out[size_t(y) * output.width + x];
      if (cover < 10.0f / 255.0f) {
        o = {0, 0, 0, 0};
        continue;
      }
      const int cx = static_cast<int>(std::floor(px.x / fab.g)), cy = static_cast<int>(std::floor(px.y / fab.g));
      Stroke best;
      motion::model::Flags flags;
      for (int dy = -reach; dy <= reach; ++dy)
        for (int dx = -reach; dx <= reach; ++dx) best = nearer(best, fab.stitch(flags, px, cx + dx, cy + dy));
      if (fragile != nullptr && (flags.fragile || !flags.supported)) ++*fragile;
      if (cx >= 0 && cx < fab.cols) {
        // A mask word covers columns of a single row, so the rows around the pixel are visited one
        // by one.
        for (int dy = -radius; dy <= radius; ++dy) {
          const int r = cy + dy;
          if (r < 0 || r >= fab.rows) continue;
          uint32_t bits = masks[size_t(r) * size_t(fab.cols) + size_t(cx)];
          while (bits != 0) {
            const int b = __builtin_ctz(bits);
            bits &= bits - 1;
            best = nearer(best, fab.loose(px, cx + b - radius, r));
          }
        }
      }
      best = nearer(best, fab.border(px));
      float ink = 0, shade = 0;
      if (best.h > 0) {
        // A ramp one pixel wide: 0.5 where d equals h, full half a pixel inside, none half a pixel
        // outside.
        ink = std::clamp(best.h + 0.5f - best.d, 0.0f, 1.0f);
        if (sigma > 0) {
          const float d = std::max(0.0f, best.d - best.h);
          shade = 0.4f * std::exp(-(d * d) / (2.0f * sigma * sigma));
        }
      }
      const int yi = std::clamp(static_cast<int>(best.yarn + 0.5f), 0, 3);
      for (int i = 0; i < 3; ++i) {
        float c = yarns[0][i];
        // The shadow darkens the ground first and ink is laid over it, so a stroke is not dimmed
        // by its own shadow. The gain acts on ink, not on the ground.
        c = c + (0.0f - c) * (shade * (1.0f - ink));
        if (ink > 0) c = c + (yarns[yi][i] * gain - c) * ink;
        o[i] = c;
      }
      o[3] = cover;
    }
  }
  return out;
}

}  // namespace qv::fx::embroidery::model
