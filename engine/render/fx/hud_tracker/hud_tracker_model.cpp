/*
 * Computes on the CPU the frame that the effect draws. Samples on a coarse grid give the subject's
 * box and coordinate sums, these give node positions and colours, and the drawing step shades each
 * output pixel from both. The drawing step runs the other two itself, with the same block and
 * sizes. An empty result drops the whole frame from comparison, while a fragile flag drops a
 * single pixel.
 */
#include "render/fx/hud_tracker/hud_tracker_model.h"

#include <algorithm>
#include <cmath>

#include "render/shared/motion/motion_model.h"
#include "render/shared/motion/wgsl_twin.h"
#include "render/shared/wgsl/color_model.h"

namespace qv::fx::hud_tracker::model {

namespace {

namespace tw = qv::test::twin;
namespace mm = qv::motion::model;
using tw::V2;
using tw::V3;
using tw::V4;

// Alpha must exceed this for a sample to count as subject, whatever the mask mode or inversion.
constexpr float kCover = 0.0392f;
constexpr float kTau = 6.283185307179586f;
// Measured in pixels for shape edges, but in cells for the dash test.
constexpr float hair = 2e-3f;

float encode1(float c) {
  c = tw::clampf(c, 0, 1);
  return tw::encode_display(c);
}
float decode1(float c) {
  c = tw::clampf(c, 0, 1);
  return tw::decode_display(c);
}
// One refinement step: the fused residual v - q * d is scaled by 1 / d and added to the first
// quotient. d must not be zero; callers pass a count already known to be positive or a value held
// to at least 1.
float divide(float v, float d) {
  const float q = v / d;
  return std::fma(std::fma(-q, d, v), 1.0f / d, q);
}
// The same three inputs give the same value, a multiple of 1/65536. The fused steps must keep
// their order: the sine is multiplied by 43758.5453 before its fraction is taken, so a last-bit
// change in it moves the result noticeably.
float seeded(float x, float y, float seed) {
  const float a = std::fma(x, 12.9898f, y * 78.233f);
  const float b = std::fma(1.0f, a, seed * 37.719f);
  const float v = qv::motion::twin::reproducible_sin(b) * 43758.5453f;
  return std::floor((v - std::floor(v)) * 65536.0f) / 65536.0f;
}
float smooth(float e0, float e1, float x) { return tw::smoothstepf(e0, e1, x); }
float len2(V2 a) { return std::sqrt(a[0] * a[0] + a[1] * a[1]); }

// Answers mask questions about one picture. It holds references to the pixels and the block, so
// both must outlive it.
class Source {
 public:
  Source(const std::vector<Rgba>& px, Size size, const blocks::HudParams& b) : px_(px), size_(size), b_(b) {}

  // Colour is encoded and rounded to steps of 1/255, so an encoded 0.41 becomes 105/255; alpha
  // passes through as it is. Coordinates go to the nearest texel, with halves to the even one: 2.5
  // reads texel 2 and 3.5 reads texel 4.
  V4 display(float x, float y) const {
    const Rgba& t = tw::texel_at(px_, size_, int(std::nearbyint(x)), int(std::nearbyint(y)));
    return {std::nearbyint(encode1(t[0]) * 255.0f) / 255.0f, std::nearbyint(encode1(t[1]) * 255.0f) / 255.0f,
            std::nearbyint(encode1(t[2]) * 255.0f) / 255.0f, t[3]};
  }
  float lum(float x, float y) const { return tw::luminance(tw::rgb(display(x, y))); }

  // The mean of the four corner texels in display values, ignoring their alpha. It is the
  // reference colour for mask mode 0, which therefore expects the subject to stay clear of the
  // corners.
  V3 background() const {
    const float fx = float(size_.width) - 1, fy = float(size_.height) - 1;
    V3 s{0, 0, 0};
    for (auto [x, y] : {std::pair{0.0f, 0.0f}, {fx, 0.0f}, {0.0f, fy}, {fx, fy}}) {
      const V4 d = display(x, y);
      for (int k = 0; k < 3; ++k) s[k] += d[k];
    }
    return tw::scale3(s, 0.25f);
  }

  // The mode codes are the positions in the list that pack_hud_params searches, so the two must
  // change together. Mode 0 has no test of its own and falls through to the last line.
  float score(float x, float y) const {
    const int mode = int(std::nearbyint(float(b_.motion.z)));
    const V4 s = display(x, y);
    if (s[3] <= kCover) return 0;
    if (mode == -1) return 1;
    if (mode == 5) {
      // Differences across two texels in each direction; the factor 4 makes a gradient of 0.25
      // already score the full 1.
      const float gx = lum(x + 1, y) - lum(x - 1, y), gy = lum(x, y + 1) - lum(x, y - 1);
      return tw::clampf(std::sqrt(gx * gx + gy * gy) * 4.0f, 0, 1);
    }
    const float hi = std::max(s[0], std::max(s[1], s[2])), lo = std::min(s[0], std::min(s[1], s[2]));
    const float l = tw::luminance(tw::rgb(s));
    if (mode == 4) return hi > 0.001f ? (hi - lo) / hi : 0.0f;
    // Peaks at middle luminance: 0.5 scores 1, 0.75 scores 0.5, and black or white scores 0.
    if (mode == 3) return 1 - std::fabs(l - 0.5f) * 2;
    if (mode == 2) return 1 - l;
    if (mode == 1) return l;
    const V3 bg = background();
    const float dx = s[0] - bg[0], dy = s[1] - bg[1], dz = s[2] - bg[2];
    // 1.732 is about the square root of 3, the distance from black to white, so the quotient spans
    // 0 to 1.
    return tw::clampf(std::sqrt(dx * dx + dy * dy + dz * dz) / 1.732f, 0, 1);
  }

  // Nothing when the score is within a hair of the threshold.
  std::optional<bool> allows_at(float x, float y) const {
    const float alpha = display(x, y)[3];
    // In mode -1 the threshold and the inversion play no part, and the answer is never empty.
    if (int(std::nearbyint(float(b_.motion.z))) == -1) return alpha > kCover;
    const float s = score(x, y), t = float(b_.motion.w);
    if (std::fabs(s - t) < 1e-4f) return std::nullopt;
    // The inequality of the two tests works as an exclusive or, so inversion flips the score test
    // alone. The alpha test stands outside it, otherwise inverting would let uncovered samples in.
    return ((s > t) != (b_.mode.x > 0.5)) && alpha > kCover;
  }

  // Takes a point in output pixels to source texels. When the sizes differ, the output is taken to
  // be the source enlarged by the unit: at unit 2, (40, 20) reads texel (20, 10).
  V2 source_point(V2 p) const {
    if (float(size_.width) != float(b_.size.x) || float(size_.height) != float(b_.size.y)) {
      const float u = float(b_.size.z);
      return {p[0] / u, p[1] / u};
    }
    return p;
  }

  Size size() const { return size_; }

 private:
  const std::vector<Rgba>& px_;
  Size size_;
  const blocks::HudParams& b_;
};

}  // namespace

std::optional<Stats> gather(const std::vector<Rgba>& source, Size source_size, Size grid,
                            const blocks::HudParams& b) {
  Source src(source, source_size, b);
  // The box starts inside out so that the first accepted sample sets all four sides. With no
  // sample it stays that way, so the count must be checked before the box is used.
  Stats s{int32_t(float(b.size.x)), -1, int32_t(float(b.size.y)), -1, 0, 0, 0};
  const float step = 4.0f * float(b.size.z);
  const bool canvas = float(source_size.width) != float(b.size.x) || float(source_size.height) != float(b.size.y);
  for (uint32_t gy = 0; gy < grid.height; ++gy)
    for (uint32_t gx = 0; gx < grid.width; ++gx) {
      // x and y are in output pixels on both paths, because the box is drawn there; just the point
      // that is read changes when the source is a smaller canvas.
      const float x = std::nearbyint(gx * step), y = std::nearbyint(gy * step);
      V2 point{x, y};
      V2 limit{float(b.size.x), float(b.size.y)};
      if (canvas) {
        point = {gx * 4.0f, gy * 4.0f};
        limit = {float(source_size.width), float(source_size.height)};
      }
      // Rounding can push the last sample onto the edge. At unit 1.2 and width 10 the grid has
      // three columns, and the third, at 9.6, rounds to 10 and is dropped.
      if (point[0] >= limit[0] || point[1] >= limit[1]) continue;
      const auto allowed = src.allows_at(point[0], point[1]);
      // One undecided sample gives up the whole result, since it could move the box and the
      // centroid and with them the nodes.
      if (!allowed) return std::nullopt;
      if (!*allowed) continue;
      s.min_x = std::min(s.min_x, int32_t(x));
      s.max_x = std::max(s.max_x, int32_t(x));
      s.min_y = std::min(s.min_y, int32_t(y));
      s.max_y = std::max(s.max_y, int32_t(y));
      // The sums count grid cells, not pixels, so they stay whole numbers; place_nodes multiplies
      // by 4 * unit. Cells 2, 3 and 4 at unit 1 sum to 9, which gives 9 * 4 / 3 = 12 pixels.
      s.sum_x += gx;
      s.sum_y += gy;
      s.count += 1;
    }
  return s;
}

// The first nodes form a ring around the centroid and the rest scatter inside the box. Colours
// start at slot 60 whatever the count; unused slots stay zero, as does the whole array when there
// is no subject.
std::array<std::array<float, 4>, 120> place_nodes(const std::vector<Rgba>& source, Size source_size,
                                                  const Stats& st, const blocks::HudParams& b) {
  Source src(source, source_size, b);
  std::array<std::array<float, 4>, 120> out{};
  const float count = tw::clampf(std::nearbyint(float(b.size.w)), 2, 60);
  if (st.count == 0) return out;
  const float u = float(b.size.z), j = float(b.motion.y);
  const float tick = float(b.mode.z), s = float(b.mode.w);
  const V2 lo{float(st.min_x), float(st.min_y)}, hi{float(st.max_x), float(st.max_y)};
  const float n = float(st.count);
  const V2 centroid{divide(float(st.sum_x) * (4.0f * u), n), divide(float(st.sum_y) * (4.0f * u), n)};
  // The size of the ring: 20 nodes give 14 on it and 6 scattered. The floor of 2 puts both on the
  // ring when there are just two.
  const float k = std::max(2.0f, std::nearbyint(count * 0.7f));
  auto jitter = [&](V2 p, float i) {
    if (j <= 0) return p;
    // Moves a point by at most 2 * j * u pixels on each axis, 0.4 at jitter 0.2 and unit 1. The
    // offset depends on the tick, so it jumps from step to step instead of gliding.
    const float a = j * 4.0f * u;
    return V2{p[0] + (seeded(i, tick, 11.0f + s) - 0.5f) * a, p[1] + (seeded(i, tick, 53.0f + s) - 0.5f) * a};
  };
  for (uint32_t i = 0; i < uint32_t(count); ++i) {
    const float fi = float(i);
    V2 p;
    if (fi < k) {
      // Even spacing around the circle plus up to 0.3 radians that are fixed for each node, so the
      // ring looks irregular but does not flicker.
      const float angle = std::fma(seeded(fi, 11, 7), 0.3f, divide(fi, k) * kTau);
      const V2 dir{qv::motion::twin::reproducible_cos(angle), qv::motion::twin::reproducible_sin(angle)};
      // The minimum half size keeps a ring open even when the subject is a single sample.
      const V2 half{std::max((hi[0] - lo[0]) * 0.5f, 2.0f * u), std::max((hi[1] - lo[1]) * 0.5f, 2.0f * u)};
      // The distance along the direction to the side of a box of these half sizes: halves 20 and
      // 10 with direction (1, 0) give min(20, 10 / 0.08) = 20. The 0.08 floor keeps a nearly
      // axis-aligned direction from dividing by zero.
      float r = std::min(half[0] / std::max(std::fabs(dir[0]), 0.08f), half[1] / std::max(std::fabs(dir[1]), 0.08f));
      // The ring breathes by up to 2 units. motion.x runs through a whole number of cycles in a
      // loop, so the radius ends where it began.
      r = std::fma(qv::motion::twin::reproducible_sin(std::fma(kTau, float(b.motion.x), fi * 0.5f)), 2.0f * u, r);
      p = jitter({centroid[0] + dir[0] * r, centroid[1] + dir[1] * r}, fi);
    } else {
      const float m = fi - k;
      p = {lo[0] + (hi[0] - lo[0]) * seeded(m, 87, 41), lo[1] + (hi[1] - lo[1]) * seeded(m, 17, 67)};
      const V2 sp = src.source_point(p);
      // A scattered point off the subject moves 65 percent of the way to the centroid and is not
      // tested again: 100 with the centroid at 40 becomes 61.
      if (!src.allows_at(sp[0], sp[1]).value_or(false))
        p = {p[0] + (centroid[0] - p[0]) * 0.65f, p[1] + (centroid[1] - p[1]) * 0.65f};
      // The added 1000 separates these jitter seeds from those of the ring nodes, which use their
      // own small indices.
      p = jitter(p, m + 1000.0f);
    }
    // Keeps nodes 4 units inside the frame. The upper bound is applied last, so it wins when the
    // frame is narrower than 8 units.
    p = {std::min(std::max(p[0], 4.0f * u), float(b.size.x) - 4.0f * u),
         std::min(std::max(p[1], 4.0f * u), float(b.size.y) - 4.0f * u)};
    V3 colour{float(b.fg.x), float(b.fg.y), float(b.fg.z)};
    const float mode = std::nearbyint(float(b.mode.y));
    if (mode > 0.5f) {
      const V2 sp = src.source_point(p);
      // Read at the final, clamped position. Mode 1 takes the picture's colour unchanged and mode
      // 2 mixes in 0.28 of the foreground.
      colour = tw::mix3(tw::rgb(src.display(sp[0], sp[1])), colour, mode > 1.5f ? 0.28f : 0.0f);
    }
    out[i] = {p[0], p[1], 0, 1};
    out[60 + i] = {colour[0], colour[1], colour[2], 1};
  }
  return out;
}

namespace {

// Coverage helpers for one output pixel. The flag sticks once set, so each pixel needs a fresh
// instance.
struct Shapes {
  bool fragile = false;

  void edge(float d) { fragile |= std::fabs(d) < hair; }

  // Coverage by distance to the segment, full up to half the width and fading over one more pixel:
  // at width 2 a distance of 1 gives 1, 1.5 gives 0.5 and 2 gives 0. The 0.0001 floor covers
  // segments whose ends coincide. The fade is smooth, so nothing is flagged here.
  float line(V2 p, V2 a, V2 b, float w) {
    const V2 ab{b[0] - a[0], b[1] - a[1]};
    const float h = tw::clampf(((p[0] - a[0]) * ab[0] + (p[1] - a[1]) * ab[1]) / std::max(ab[0] * ab[0] + ab[1] * ab[1], 0.0001f), 0, 1);
    const float d = len2({p[0] - a[0] - ab[0] * h, p[1] - a[1] - ab[1] * h});
    return 1 - smooth(w * 0.5f, w * 0.5f + 1, d);
  }
  // Near the rectangle [lo, hi] and within a hair of one of its edges.
  void rect_edge(V2 p, V2 lo, V2 hi) {
    if (p[0] < lo[0] - hair || p[1] < lo[1] - hair || p[0] > hi[0] + hair || p[1] > hi[1] + hair) return;
    edge(p[0] - lo[0]), edge(p[1] - lo[1]), edge(p[0] - hi[0]), edge(p[1] - hi[1]);
  }
  float outline(V2 p, V2 lo, V2 hi, float w) {
    // Must come before the early return: the stroke is cut off hard at the rectangle, so a pixel
    // just outside is as doubtful as one just inside.
    rect_edge(p, lo, hi);
    if (p[0] < lo[0] || p[1] < lo[1] || p[0] > hi[0] || p[1] > hi[1]) return 0;
    const float d = std::min(std::min(p[0] - lo[0], hi[0] - p[0]), std::min(p[1] - lo[1], hi[1] - p[1]));
    return 1 - smooth(w * 0.5f, w * 0.5f + 1, d);
  }
};

}  // namespace

std::optional<std::vector<Pixel>> draw(const std::vector<Rgba>& source, Size source_size, Size output, Size grid,
                                       const blocks::HudParams& b, const blocks::MovesParams& moves_block) {
  const auto stats = gather(source, source_size, grid, b);
  if (!stats) return std::nullopt;
  const auto nodes = place_nodes(source, source_size, *stats, b);
  mm::Moves moves(moves_block);
  const float u = float(b.size.z), W = float(b.size.x), H = float(b.size.y);
  const uint32_t count = uint32_t(tw::clampf(std::nearbyint(float(b.size.w)), 2, 60));
  const V2 lo{float(stats->min_x), float(stats->min_y)}, hi{float(stats->max_x), float(stats->max_y)};
  std::vector<Pixel> out(size_t(output.width) * output.height);
  for (uint32_t y = 0; y < output.height; ++y)
    for (uint32_t x = 0; x < output.width; ++x) {
      Pixel& px = out[size_t(y) * output.width + x];
      Shapes sh;
      const V2 p{x + 0.5f, y + 0.5f};
      // The source shows through: its texel, or bilinear from the canvas.
      Rgba shown;
      if (source_size == output) {
        shown = source[size_t(y) * output.width + x];
      } else {
        // Maps pixel centres to texel centres. A canvas 24 wide under an output 48 wide puts pixel
        // 0 at -0.25, a mix of texels -1 and 0, so texel_at receives indices beyond the border.
        const float qx = (x + 0.5f) * float(source_size.width) / W - 0.5f;
        const float qy = (y + 0.5f) * float(source_size.height) / H - 0.5f;
        const int ix = int(std::floor(qx)), iy = int(std::floor(qy));
        const float fx = qx - std::floor(qx), fy = qy - std::floor(qy);
        auto t = [&](int ax, int ay) { return tw::texel_at(source, source_size, ax, ay); };
        for (int k = 0; k < 4; ++k) {
          const float top = tw::mixf(t(ix, iy)[k], t(ix + 1, iy)[k], fx);
          const float bottom = tw::mixf(t(ix, iy + 1)[k], t(ix + 1, iy + 1)[k], fx);
          shown[k] = tw::mixf(top, bottom, fy);
        }
      }
      V3 c;
      for (int k = 0; k < 3; ++k) {
        float v = encode1(shown[k]);
        // The order matters: gamma, contrast around 0.5, brightness, then dimming. With gamma 1,
        // contrast 30, brightness -10 and dim 0.3, a value of 0.5 stays 0.5, drops to 0.4 and ends
        // at 0.28.
        v = std::pow(tw::clampf(v, 0, 1), 1.0f / std::max(float(b.tone.z), 0.0001f));
        v = (v - 0.5f) * (1.0f + float(b.tone.y) / 100.0f) + 0.5f;
        v = tw::clampf(v + float(b.tone.x) / 100.0f, 0, 1);
        c[k] = tw::mixf(v, 0, tw::clampf(float(b.look.z), 0, 1));
      }
      // Without a subject the box is inside out and the nodes are all zero, so the overlay must be
      // skipped.
      if (stats->count > 0) {
        V2 at = p;
        float scale = 1, grow = 1;
        if (moves.active()) {
          mm::Flags flags;
          // The moves read picture features in source texels, hence the division by the unit when
          // the output is larger.
          int tx = int(std::floor(p[0])), ty = int(std::floor(p[1]));
          if (source_size.width != output.width || source_size.height != output.height)
            tx = int(std::floor(p[0] / u)), ty = int(std::floor(p[1] / u));
          auto read = [&](float ax, float ay) { return tw::texel_at(source, source_size, int(ax), int(ay)); };
          const auto f = tw::moves_features_at(read, float(tx), float(ty), 1, b.tone.w >= 0.5);
          const float nx = divide(p[0], std::max(W, 1.0f)), ny = divide(p[1], std::max(H, 1.0f));
          const auto o = moves.offset(flags, f, nx, ny, std::max(6.0f * u, float(b.style.z) * 4.0f), W, H);
          const float s = moves.size_factor(flags, f, 0.625f, nx, ny);
          if (!flags.supported) return std::nullopt;
          px.fragile |= flags.fragile;
          // The offset is subtracted because this asks which overlay point lands on the pixel: to
          // slide the overlay right, look to the left.
          at = {p[0] - o[0], p[1] - o[1]};
          // 0.625 is the size at rest, and 0.625 * 1.6 = 1 leaves the strength alone. A size of
          // 0.9375 gives strength 1.5 and strokes 1.5 times as wide, the most that grow allows.
          scale = s * 1.6f;
          grow = tw::clampf(s / 0.625f, 1, 1.5f);
        }
        // The overlay at `at`.
        const float w = std::max(0.5f, float(b.style.z)) * grow;
        V3 colour{float(b.fg.x), float(b.fg.y), float(b.fg.z)};
        float alpha = 0;
        if (b.style.w > 0.5) {
          const V2 blo{tw::clampf(lo[0] - 12 * u, 2 * u, W - 2 * u), tw::clampf(lo[1] - 12 * u, 2 * u, H - 2 * u)};
          const V2 bhi{tw::clampf(hi[0] + 12 * u, 2 * u, W - 2 * u), tw::clampf(hi[1] + 12 * u, 2 * u, H - 2 * u)};
          float box;
          // Codes 1 and 2 both draw the full outline; code 0 draws corner brackets.
          if (std::nearbyint(float(b.look.x)) > 0.5f) {
            box = sh.outline(at, blo, bhi, w);
          } else {
            // A tenth of the box width, held between 6 and 24 units, for horizontal and vertical
            // strokes alike: at unit 1 a width of 40 gives 6 and a width of 100 gives 10.
            const float l = std::min(24 * u, std::max(6 * u, (bhi[0] - blo[0]) * 0.1f));
            box = 0;
            const V2 c00 = blo, c10{bhi[0], blo[1]}, c01{blo[0], bhi[1]}, c11 = bhi;
            box = std::max(box, sh.line(at, c00, {c00[0] + l, c00[1]}, w));
            box = std::max(box, sh.line(at, c00, {c00[0], c00[1] + l}, w));
            box = std::max(box, sh.line(at, c10, {c10[0] - l, c10[1]}, w));
            box = std::max(box, sh.line(at, c10, {c10[0], c10[1] + l}, w));
            box = std::max(box, sh.line(at, c01, {c01[0] + l, c01[1]}, w));
            box = std::max(box, sh.line(at, c01, {c01[0], c01[1] - l}, w));
            box = std::max(box, sh.line(at, c11, {c11[0] - l, c11[1]}, w));
            box = std::max(box, sh.line(at, c11, {c11[0], c11[1] - l}, w));
          }
          alpha = std::max(alpha, box * 0.85f);
        }
        auto node = [&](uint32_t i) { return V2{nodes[i][0], nodes[i][1]}; };
        const float connection = std::nearbyint(float(b.style.x));
        if (connection < 0.5f) {
          for (uint32_t i = 1; i < count; ++i) {
            const V2 a = node(i - 1), e = node(i);
            const V2 ab{e[0] - a[0], e[1] - a[1]};
            const float h = tw::clampf(((at[0] - a[0]) * ab[0] + (at[1] - a[1]) * ab[1]) / std::max(ab[0] * ab[0] + ab[1] * ab[1], 0.0001f), 0, 1);
            const float d = len2({at[0] - a[0] - ab[0] * h, at[1] - a[1] - ab[1] * h});
            const float cell = d * 0.2f / u;
            const float dash = seeded(std::floor(cell), float(i), 3) > 0.35f ? 1.0f : 0.35f;
            const float l = sh.line(at, a, e, w);
            const float near = std::nearbyint(cell);
            // A cell border is a hard edge just where the cells on its two sides differ in
            // strength, and it can show just where the line covers the pixel.
            if (l > 0 && std::fabs(cell - near) < hair &&
                (seeded(near, float(i), 3) > 0.35f) != (seeded(near - 1, float(i), 3) > 0.35f))
              sh.fragile = true;
            alpha = std::max(alpha, l * 0.42f * dash);
          }
        } else if (connection < 1.5f) {
          const float max_dist = std::max(30 * u, std::min(W, H) * 0.25f);
          // Links each node to at most the next four, fading with length. On a 48 by 32 frame at
          // unit 1 the reach is max(30, 8) = 30, so a link of 15 has strength 0.5 * 0.45 = 0.225.
          for (uint32_t i = 0; i < count; ++i)
            for (uint32_t j = i + 1; j <= i + 4 && j < count; ++j) {
              const float dist = len2({node(i)[0] - node(j)[0], node(i)[1] - node(j)[1]});
              if (dist < max_dist) alpha = std::max(alpha, sh.line(at, node(i), node(j), w) * (1 - dist / max_dist) * 0.45f);
            }
        }
        const float v = u * grow;
        const float style = std::nearbyint(float(b.style.y));
        const float label_style = std::nearbyint(float(b.look.w));
        for (uint32_t i = 0; i < count; ++i) {
          const V2 nd = node(i);
          const V3 ncol{nodes[60 + i][0], nodes[60 + i][1], nodes[60 + i][2]};
          const float d = len2({at[0] - nd[0], at[1] - nd[1]});
          float m;
          if (style > 2.5f) {
            m = std::max(1 - smooth(w * 0.5f, w * 0.5f + 1, std::fabs(d - 6 * v)), 1 - smooth(1.2f * v, 1.2f * v + 0.8f, d));
          } else if (style > 1.5f) {
            m = 1 - smooth(2.4f * v, 2.4f * v + 1, d);
          } else {
            m = sh.outline(at, {nd[0] - 4 * v, nd[1] - 4 * v}, {nd[0] + 4 * v, nd[1] + 4 * v}, w);
            if (style > 0.5f)
              m = std::max(m, std::max(sh.line(at, {nd[0] - 8 * v, nd[1]}, {nd[0] + 8 * v, nd[1]}, w),
                                       sh.line(at, {nd[0], nd[1] - 8 * v}, {nd[0], nd[1] + 8 * v}, w)));
          }
          // The strongest mark wins and marks do not add up. On a tie the earlier one keeps its
          // colour.
          if (m > alpha) colour = ncol, alpha = m;
          // Node 0 passes even at frequency 0, so one label remains. With 20 nodes and frequency
          // 0.5, nodes 0 to 10 get one.
          if (float(i) / std::max(1.0f, float(count)) <= float(b.look.y)) {
            const V2 lp{at[0] - nd[0] - 8 * u, at[1] - nd[1] + 4 * u};
            // Placed before the bounds test so that pixels just outside the label are flagged too.
            sh.rect_edge(lp, {0, 0}, {52 * u, 10 * u});
            float l = 0;
            if (!(lp[0] < 0 || lp[1] < 0 || lp[0] > 52 * u || lp[1] > 10 * u)) {
              const float cx = lp[0] / (4 * u), cy = lp[1] / (3 * u);
              // Distance to the nearest cell border, scaled back to pixels so that it compares
              // with the same hair as other edges.
              sh.edge((cx - std::nearbyint(cx)) * 4 * u), sh.edge((cy - std::nearbyint(cy)) * 3 * u);
              const float gx = std::floor(cx), gy = std::floor(cy);
              // Adding 3 * i shifts the pattern, so neighbouring nodes do not show the same label.
              const float r = seeded(gx + 3 * float(i), gy, 29 + 13 * label_style);
              bool solid;
              if (label_style > 1.5f) solid = gx == 0 || gx == 5 || gx == 11 || r > 0.72f;
              else if (label_style > 0.5f) solid = gy == 0 || gy == 2 || r > 0.58f;
              else solid = r > 0.45f;
              l = solid ? 1.0f : 0.0f;
            }
            if (l > alpha) colour = ncol, alpha = l;
          }
        }
        const float a = tw::clampf(tw::clampf(alpha, 0, 1) * scale, 0, 1);
        c = tw::mix3(c, colour, a);
      }
      // The alpha is the picture's own; the overlay changes colour alone.
      px.rgba = {decode1(c[0]), decode1(c[1]), decode1(c[2]), shown[3]};
      // Added to the flag, not assigned, because the moves may already have set it.
      px.fragile |= sh.fragile;
    }
  return out;
}

}  // namespace qv::fx::hud_tracker::model
