/*
 * Works out on the CPU what each output pixel of the voronoi program should be. A context unpacks
 * the blocks to floats once; for each pixel it applies the moves' shift, looks for the covering
 * cell among the nine around the point, colours it from one source texel and lays the seam over
 * it. Decisions that fall close to their limit are reported to the shared flags on the way, so the
 * methods that make them are not const.
 */
#include "render/fx/voronoi/voronoi_model.h"

#include <algorithm>
#include <cmath>

#include "render/graph/look/shader_math.h"
#include "render/node/twin_math.h"
#include "render/shared/motion/motion_model.h"
#include "render/shared/wgsl/grid_model.h"

namespace qv::fx::voronoi::model {

namespace {

using namespace qv::test::twin;
namespace mm = motion::model;

constexpr float tau = f32(6.28318530718);

struct Quad {
  std::array<V2, 4> k;
};

// Holds references to the source pixels and the params block, so both must outlive it.
struct Ctx {
  const std::vector<Rgba>& px;
  Size src;
  const blocks::VoronoiParams& b;
  mm::Moves moves;
  mm::Flags flags;
  V3 fg, bg;
  float bg_a, res_x, res_y, ps, cell_size, edge, randomize, drift, phase, speed, bright, contrast, gamma, mode,
      seam_strength, gain, needs_edge;

  Ctx(const std::vector<Rgba>& p, Size s, const Blocks& blocks)
      : px(p), src(s), b(blocks.params), moves(blocks.moves) {
    const V4 f = f4(b.fg), g = f4(b.bg);
    fg = rgb(f);
    bg = rgb(g);
    bg_a = g[3];
    res_x = f32(b.resolution.x), res_y = f32(b.resolution.y), ps = f32(b.pixelScale), cell_size = f32(b.cellSize);
    edge = f32(b.edgeWidth), randomize = f32(b.randomize), drift = f32(b.drift), phase = f32(b.driftPhase);
    speed = f32(b.driftSpeed), bright = f32(b.brightness), contrast = f32(b.contrast), gamma = f32(b.gamma);
    mode = f32(b.colorMode), seam_strength = f32(b.seamStrength), gain = f32(b.emissiveGain);
    needs_edge = f32(b.needsEdge);
  }

  bool same_size() const { return static_cast<float>(src.width) == res_x && static_cast<float>(src.height) == res_y; }
  Rgba at(int x, int y) const { return texel_at(px, src, x, y); }
  // Takes a position in output pixels and scales it when the source has another size: x = 21 in an
  // output 48 wide over a source 24 wide gives 10.5, which rounds to the even texel 10.
  Rgba read(float x, float y) {
    float qx = x, qy = y;
    if (!same_size()) {
      qx = x * static_cast<float>(src.width) / res_x;
      qy = y * static_cast<float>(src.height) / res_y;
    }
    // Both sides round half-way points to even; only near misses are fragile.
    for (float q : {qx, qy})
      if (fractf(q) != 0.5f) flags.near(fractf(q), 0.5f);
    return at(static_cast<int>(std::nearbyint(qx)), static_cast<int>(std::nearbyint(qy)));
  }
  // Alpha under a point. With equal sizes it is the texel that holds the point; otherwise four
  // texels are blended about their centres: 10.5 of 48 over 24 texels gives 4.75, a quarter of
  // texel 4 and three quarters of texel 5.
  float matte(float x, float y) const {
    if (same_size()) return at(static_cast<int>(std::floor(x)), static_cast<int>(std::floor(y)))[3];
    const float qx = x * static_cast<float>(src.width) / res_x - 0.5f;
    const float qy = y * static_cast<float>(src.height) / res_y - 0.5f;
    const float x0 = std::floor(qx), y0 = std::floor(qy), tx = qx - x0, ty = qy - y0;
    const int ix = static_cast<int>(x0), iy = static_cast<int>(y0);
    return clampf(mixf(mixf(at(ix, iy)[3], at(ix + 1, iy)[3], tx), mixf(at(ix, iy + 1)[3], at(ix + 1, iy + 1)[3], tx), ty),
                  0, 1);
  }

  float pitch() const { return std::max(12.0f * ps, cell_size); }
  // Seeds from the lattice place rather than from the position in pixels. Rounding the quotient
  // recovers the whole index, and the pitch over the pixel scale makes the seed independent of
  // that scale: index 3 gives 36 both for pitch 12 at scale 1 and for pitch 24 at scale 2. The
  // parameter k separates the draws made for one cell.
  float noise(V2 o, float k) const {
    const float cell = pitch();
    const float ix = std::nearbyint(look::residual_divide(o[0], cell));
    const float iy = std::nearbyint(look::residual_divide(o[1], cell));
    const float q = look::exact_div(cell, ps);
    const float ax = std::nearbyint(ix * q * 256.0f), ay = std::nearbyint(iy * q * 256.0f);
    return look::seeded_noise_xy(ax / 256.0f, ay / 256.0f, k);
  }
  V2 swim(V2 o, float cell) const {
    if (drift <= 0) return {0, 0};
    // A whole number of turns, at least one even at speed 0, so a phase that advances by 1 brings
    // the cell back to where it began.
    const float cycles = std::max(1.0f, std::nearbyint((1.0f + std::floor(noise(o, 43) * 2.0f)) * speed));
    // Pitch 12 with drift 1 gives 1.44 pixels, which the next two lines shorten separately for
    // each axis.
    const float radius = f32(0.12) * cell * drift;
    const float rx = radius * (f32(0.65) + f32(0.35) * noise(o, 44));
    const float ry = radius * (f32(0.65) + f32(0.35) * noise(o, 45));
    const float direction = noise(o, 42) < 0.5f ? -1.0f : 1.0f;
    const float angle = noise(o, 41) * tau + direction * tau * cycles * phase;
    return {std::cos(angle) * rx, std::sin(angle) * ry};
  }
  // The corners go round the cell in order, so that neighbours in the array are joined by a side.
  // The first is thrown either way by up to half of c * r, 6 pixels for pitch 12 and randomize 1,
  // while the others are pushed only right and down, by up to 0.35 of the pitch. Cells do not
  // share corners, so they can overlap or leave gaps.
  Quad quad(V2 o, float c, V2 w) const {
    const float r = randomize, j = f32(0.35);
    Quad q;
    q.k[0] = {o[0] + (noise(o, 1) - 0.5f) * c * r + w[0], o[1] + (noise(o, 2) - 0.5f) * c * r + w[1]};
    q.k[1] = {o[0] + (c + noise(o, 3) * c * j) + w[0], o[1] + noise(o, 4) * c * j + w[1]};
    q.k[2] = {o[0] + (c + noise(o, 5) * c * j) + w[0], o[1] + (c + noise(o, 6) * c * j) + w[1]};
    q.k[3] = {o[0] + noise(o, 7) * c * j + w[0], o[1] + (c + noise(o, 8) * c * j) + w[1]};
    return q;
  }
  // The point is inside when it lies on the same side of all four lines, whichever way round the
  // corners run; a point on a line fits both signs.
  bool inside(const Quad& q, V2 p) {
    bool pos = true, neg = true;
    for (size_t i = 0; i < 4; ++i) {
      const V2 a = q.k[i], bb = q.k[(i + 1) % 4];
      const float ex = bb[0] - a[0], ey = bb[1] - a[1];
      const float cr = ex * (p[1] - a[1]) - ey * (p[0] - a[0]);
      // Within a thousandth of a pixel of the side's line.
      const float len = std::sqrt(ex * ex + ey * ey);
      // The cross product over the side's length is the distance to its line; the floor keeps a
      // side of no length from dividing by zero.
      flags.near(cr / std::max(len, 1e-6f) * 2.0f, 0);
      pos = pos && cr >= 0;
      neg = neg && cr <= 0;
    }
    return pos || neg;
  }
  float side_distance(const Quad& q, V2 p) const {
    float d = 1e30f;
    for (size_t i = 0; i < 4; ++i) {
      const V2 a = q.k[i], e = {q.k[(i + 1) % 4][0] - a[0], q.k[(i + 1) % 4][1] - a[1]};
      // The clamp keeps the nearest point on the side itself rather than on its endless line, and
      // the floor of 0.0001 covers a side that has shrunk to a point.
      const float t = clampf(((p[0] - a[0]) * e[0] + (p[1] - a[1]) * e[1]) / std::max(e[0] * e[0] + e[1] * e[1], f32(0.0001)), 0, 1);
      const float dx = p[0] - (a[0] + e[0] * t), dy = p[1] - (a[1] + e[1] * t);
      d = std::min(d, std::sqrt(dx * dx + dy * dy));
    }
    return d;
  }
  float tone_value(float l) const {
    return qv::test::twin::grid_tone_curve(l, bright, contrast, gamma);
  }

  Rgba pixel(float fx, float fy) {
    const float c = pitch();
    V2 p = {fx, fy};
    // The shift is taken from the picture under the unmoved pixel, and everything after it works
    // on the moved point.
    if (moves.shift()) {
      const float nx = clampf(p[0] / std::max(res_x - 1.0f, 1.0f), 0, 1);
      const float ny = clampf(p[1] / std::max(res_y - 1.0f, 1.0f), 0, 1);
      const auto o = moves.offset(flags, mm::moves_features(rgb(read(p[0], p[1])), 0), nx, ny, c, res_x, res_y);
      p = {p[0] - o[0], p[1] - o[1]};
    }
    float seam = std::max(f32(0.1) * ps, edge);
    const float bx = std::floor(look::residual_divide(p[0], c)), by = std::floor(look::residual_divide(p[1], c));
    bool found = false;
    V2 origin{}, w{};
    Quad quad_of{};
    // Corners can reach beyond their own cell, so the neighbours are tried as well. The loop does
    // not stop at a hit: where cells overlap, the last in row order wins.
    for (int k = 0; k < 9; ++k) {
      const V2 o = {(bx + static_cast<float>(k % 3) - 1.0f) * c, (by + static_cast<float>(k / 3) - 1.0f) * c};
      const V2 sw = swim(o, c);
      const Quad q = quad(o, c, sw);
      if (inside(q, p)) found = true, origin = o, w = sw, quad_of = q;
    }
    if (!found) return {bg[0], bg[1], bg[2], bg_a * matte(p[0], p[1])};

    const float r = randomize;
    // The centre uses draws 1 and 2 and the swim again, so it moves along with the first corner:
    // origin 24, pitch 12, randomize 1 and a draw of 0.75 read at 24 + 6 + 3 = 33, plus the swim.
    const Rgba texel = read(origin[0] + (c / 2.0f + (noise(origin, 1) - 0.5f) * c * r + w[0]),
                            origin[1] + (c / 2.0f + (noise(origin, 2) - 0.5f) * c * r + w[1]));
    const float mt = clampf(texel[3], 0, 1);
    const bool original = mode > 0.5f && mode < 1.5f;
    V3 colour = rgb(texel);
    float weight = 1;
    if (!original) {
      const float tone = tone_value(luminance(colour));
      colour = mix3(fg, bg, tone);
      // The weight is the share of ink in the colour, which the gain uses at the end; original
      // colours keep 1.
      weight = 1.0f - tone;
    }
    const float d = side_distance(quad_of, p);
    if (moves.active()) {
      const float nx = clampf(origin[0] / std::max(res_x - 1.0f, 1.0f), 0, 1);
      const float ny = clampf(origin[1] / std::max(res_y - 1.0f, 1.0f), 0, 1);
      float e = 0;
      if (needs_edge > 0.5f) {
        auto luma = [&](float x, float y) { return mm::moves_luma(rgb(read(x, y))); };
        const float gx = luma(origin[0] + c, origin[1]) - luma(origin[0] - c, origin[1]);
        const float gy = luma(origin[0], origin[1] + c) - luma(origin[0], origin[1] - c);
        e = clampf(std::sqrt(gx * gx + gy * gy) * 1.6f, 0, 1);
      }
      const mm::Features feat = mm::moves_features(rgb(read(origin[0] + c / 2.0f, origin[1] + c / 2.0f)), e);
      const float resting = 1.0f - weight;
      const float a = moves.size_factor(flags, feat, f32(0.625), nx, ny);
      const float bb = moves.size_factor(flags, feat, resting, nx, ny);
      // 0.625 * 1.6 is 1, so a factor that stays at its resting 0.625 leaves the seam's width
      // alone.
      seam = seam * a * 1.6f;
      if (!original) {
        // The maximum lets the moves take a cell towards the paper but never nearer to the ink
        // than it was at rest.
        const float tone = std::max(resting, clampf(bb, 0, 1));
        colour = mix3(fg, bg, tone);
        weight = 1.0f - tone;
      }
    }
    // A cell whose centre texel is nearly transparent is dropped whole, seam included; any other
    // cell comes out opaque.
    if (mt < 10.0f / 255.0f) return {0, 0, 0, 0};
    flags.near(d, seam);
    if (d <= seam) {
      const float s = clampf(seam_strength, 0, 1);
      colour = mix3(colour, fg, s);
      weight = std::max(weight, s);
    }
    const float g = std::max(gain, 0.0f);
    // In original mode the whole colour takes the gain, otherwise only its inked share: gain 2 at
    // weight 0.5 multiplies by 1.5.
    colour = original ? scale3(colour, g) : scale3(colour, mixf(1.0f, g, clampf(weight, 0, 1)));
    return {colour[0], colour[1], colour[2], 1};
  }
};

}  // namespace

std::optional<std::vector<Pixel>> draw(const std::vector<Rgba>& source, Size source_size, const Blocks& blocks) {
  // The output size comes from the block's resolution, so the source may be of any other size.
  Ctx ctx(source, source_size, blocks);
  const uint32_t w = static_cast<uint32_t>(blocks.params.resolution.x);
  const uint32_t h = static_cast<uint32_t>(blocks.params.resolution.y);
  return each_pixel<Pixel>(w, h, ctx);
}

}  // namespace qv::fx::voronoi::model
