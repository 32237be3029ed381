/*
 * Computes the bricks picture on the CPU, one output pixel at a time. draw builds a context from
 * the blocks and each_pixel runs it over the output. For a pixel the context finds the cell,
 * averages the source under it, lets field and moves change size, opacity and position, picks the
 * colour, and then lights the stud, its shadow or the bevel. Comparisons that could fall either
 * way are reported to the shared flags along the way, so a new decision needs its own report.
 */
#include "render/fx/bricks/bricks_model.h"

#include <algorithm>
#include <cmath>

#include "render/graph/look/shader_math.h"
#include "render/node/twin_math.h"
#include "render/shared/motion/motion_model.h"

namespace qv::fx::bricks::model {

namespace {

using namespace qv::test::twin;
namespace mm = motion::model;

const std::array<V3, 16> palette = {{
    {f32(0.61748), f32(0.00564), f32(0.00564)}, {f32(0.00610), f32(0.06464), f32(0.30019)},
    {f32(0.91356), f32(0.56394), f32(0.00479)}, {0, f32(0.16502), f32(0.03565)},
    {f32(0.87100), f32(0.14143), 0},            {0, f32(0.18817), f32(0.18817)},
    {f32(0.19424), f32(0.43388), f32(0.00972)}, {f32(0.87100), f32(0.30472), f32(0.42831)},
    {f32(0.04968), f32(0.01233), f32(0.20853)}, {f32(0.10965), f32(0.05128), f32(0.01938)},
    {f32(0.64531), f32(0.47405), f32(0.20490)}, {f32(0.30472), f32(0.32796), f32(0.32796)},
    {f32(0.08843), f32(0.09521), f32(0.09753)}, {f32(0.91356), f32(0.91356), f32(0.91356)},
    {f32(0.00479), f32(0.00479), f32(0.00479)}, {f32(0.85430), f32(0.53982), f32(0.30019)},
}};

// Zero gives 0, so the normal at the exact centre of a square stud points straight up.
float signf(float v) { return v > 0 ? 1.0f : v < 0 ? -1.0f : 0.0f; }

// The source pixels are held by reference and must outlive the context. The flags change while a
// pixel is computed, which is why pixel and inside are not const.
struct Ctx {
  const std::vector<Rgba>& px;
  Size src;
  mm::Field field;
  mm::Moves moves;
  mm::Flags flags;
  V4 brick, light, size, hdr, srcv;

  Ctx(const std::vector<Rgba>& p, Size s, const Blocks& b)
      : px(p), src(s), field(b.field), moves(b.moves), brick(f4(b.params.brick)), light(f4(b.params.light)),
        size(f4(b.params.size)), hdr(f4(b.params.hdr)), srcv(f4(b.params.src)) {}

  // Nearest texel, with positions outside the picture clamped to its border: in a 48-pixel row, x
  // = 50 reads column 47. The clamp uses the block's size and the row stride uses src, so the two
  // must agree.
  Rgba texel(float x, float y) const {
    const int ix = static_cast<int>(std::floor(clampf(x, 0, srcv[0] - 1.0f)));
    const int iy = static_cast<int>(std::floor(clampf(y, 0, srcv[1] - 1.0f)));
    return px[static_cast<size_t>(iy) * src.width + static_cast<size_t>(ix)];
  }
  // Pixel centres often meet an edge exactly, which both sides decide alike.
  void near_miss(float a, float b) {
    if (a != b) flags.near(a, b);
  }
  mm::Features features(float x, float y) const {
    return moves_features_at([&](float ax, float ay) { return texel(ax, ay); }, x, y, 1, size[3] > 0.5f);
  }
  // The shape's inside test; near misses of its outline are fragile.
  bool inside(int shape, float x, float y, float d, float r) {
    // x and y are measured in stud radii, while d and r are in pixels.
    const float ax = std::fabs(x), ay = std::fabs(y), len = std::sqrt(x * x + y * y);
    const float h = 1e-3f;
    switch (shape) {
      case 1:
        flags.near(std::max(ax, ay), 1);
        return std::max(ax, ay) < 1;
      case 2:
        for (float v : {ax, ay}) flags.near(v, f32(0.30)), flags.near(v, 1);
        return (ax < f32(0.30) && ay < 1) || (ay < f32(0.30) && ax < 1);
      case 3:
        flags.near(ax + ay, f32(1.1));
        return ax + ay < f32(1.1);
      case 4:
        // A four-pointed outline: along an axis it reaches 0.8 / 0.65 = 1.23 radii, along a
        // diagonal only about 0.75.
        flags.near(ax + ay - len * f32(0.35), f32(0.8));
        return ax + ay - len * f32(0.35) < f32(0.8);
      case 5: {
        // u and v are the axes turned by 45 degrees. The slot, 0.16 radii to each side and 0.85 to
        // each end, is cut out of a round stud, so a pixel in it counts as outside.
        const float u = std::fabs(x * f32(0.707106) + y * f32(0.707106));
        const float v = std::fabs(-x * f32(0.707106) + y * f32(0.707106));
        flags.near(u, f32(0.16));
        flags.near(v, f32(0.85));
        flags.fragile |= std::fabs(d - r) < h * r + h;
        return d < r && !(u < f32(0.16) && v < f32(0.85));
      }
      default:
        flags.fragile |= std::fabs(d - r) < h * r + h;
        return d < r;
    }
  }
  // The normals are not unit length; pixel divides by the length. The square picks its stronger
  // axis, which gives four flat slopes meeting on the diagonals.
  static V3 normal(int shape, float x, float y) {
    switch (shape) {
      case 1:
        return std::fabs(x) > std::fabs(y) ? V3{signf(x) * f32(0.6), 0, 1} : V3{0, signf(y) * f32(0.6), 1};
      case 2: return {f32(0.5) * x, f32(0.5) * y, 1};
      case 3: return {f32(0.5) * signf(x), f32(0.5) * signf(y), 1};
      case 4: return {f32(0.7) * x, f32(0.7) * y, 1};
      default: return {x, y, 1};
    }
  }

  Rgba pixel(float fx, float fy) {
    const float b = brick[0], sb = srcv[2];
    const float ow = std::max(size[0], 1.0f), oh = std::max(size[1], 1.0f);
    float x = fx, y = fy;
    if (moves.shift()) {
      // The offset depends on the cell and the cell on the offset, so a second round looks up the
      // cell the first one landed in. Each round starts again from fx and fy, so offsets do not
      // add up. With b = 12, 13.5 shifted by 3 gives 10.5, and round two asks cell 0 instead of
      // cell 1.
      for (int k = 0; k < 2; ++k) {
        const float cx = std::floor(x / b), cy = std::floor(y / b);
        const auto o = moves.offset(flags, features(cx * sb, cy * sb), cx * b / ow, cy * b / oh, b, size[0], size[1]);
        x = fx - o[0], y = fy - o[1];
      }
    }
    const float cx = std::floor(x / b), cy = std::floor(y / b);
    // Position within the cell, rounded once by fma: x = 30.5 with b = 12 is cell 2, lx = 6.5.
    float lx = std::fma(-cx, b, x), ly = std::fma(-cy, b, y);
    const float ax = clampf((cx + 0.5f) * sb, 0, srcv[0] - 1.0f), ay = clampf((cy + 0.5f) * sb, 0, srcv[1] - 1.0f);
    V3 sum{};
    float a_sum = 0;
    for (int k = 0; k < 9; ++k) {
      // Nine taps, a third of a cell apart in source pixels. Weighting by alpha keeps transparent
      // texels from tinting the mean.
      const Rgba t = texel(ax + static_cast<float>(k % 3 - 1) * sb * f32(0.33), ay + static_cast<float>(k / 3 - 1) * sb * f32(0.33));
      for (size_t i = 0; i < 3; ++i) sum[i] = sum[i] + t[i] * t[3];
      a_sum = a_sum + t[3];
    }
    const float coverage = a_sum / 9.0f;
    flags.near(coverage, f32(0.16));
    // One opaque tap of nine gives 0.11 and the cell stays empty; two give 0.22 and it is drawn.
    if (coverage <= f32(0.16)) return {0, 0, 0, 0};
    const float dn = std::max(f32(0.001), a_sum);
    V3 colour = {sum[0] / dn, sum[1] / dn, sum[2] / dn};

    // These starting values change nothing; a negative shade means the field gives no colour.
    float fsize = 1, scale = 1, alpha = 1, shade = -1;
    std::array<float, 2> scatter{0, 0};
    float flip = 1;
    if (field.mode_on() || field.palette_on() || field.gap_on() || field.scatter_on() || field.settle_on() ||
        field.pump_on() || field.cascade_on() || field.flip_on()) {
      const float nx = clampf(ax / std::max(1.0f, srcv[0] - 1.0f), 0, 1);
      const float ny = clampf(ay / std::max(1.0f, srcv[1] - 1.0f), 0, 1);
      const float pumped = field.pump(clampf(luminance(colour), 0, 1));
      const float value = field.at(flags, nx, ny, field.phase(), pumped);
      fsize = field.blend_unit(pumped, value);
      const auto gap = field.gap_factors(flags, value);
      alpha = gap[0] * field.reveal_factors(flags, nx, ny, pumped)[0];
      scale = gap[1];
      scatter = field.scatter_offset(flags, nx, ny, b, b);
      flip = field.flip_factors(flags, value)[0];
      if (field.palette_on()) shade = field.replace() ? value : pumped;
    }
    float brick_scale = fsize * scale;
    // Sizes go through the moves at 0.625 and come back by 1.6. As 0.625 x 1.6 = 1, an untouched
    // size returns as it was.
    if (moves.active())
      brick_scale = moves.size_factor(flags, features(cx * sb, cy * sb), brick_scale * f32(0.625), cx * b / ow, cy * b / oh) * 1.6f;
    if (brick_scale <= f32(0.001) || alpha <= f32(0.001)) return {0, 0, 0, 0};
    const float m = b / 2.0f;
    if (brick_scale != 1.0f || flip != 1.0f || scatter[0] != 0 || scatter[1] != 0) {
      // Works backwards, from the pixel to the point of the full-size brick it shows. With b = 12
      // and scale 0.5, lx = 4.5 maps to 3, while 2.5 maps to -1 and is empty. The floor of 0.05
      // bounds the division.
      const float flipped = m + (ly - scatter[1] - m) / std::max(flip, f32(0.05));
      const float qx = m + (lx - scatter[0] - m) / std::max(brick_scale, f32(0.05));
      const float qy = m + (flipped - m) / std::max(brick_scale, f32(0.05));
      for (float q : {qx, qy}) near_miss(q, 0), near_miss(q, b);
      if (qx < 0 || qy < 0 || qx >= b || qy >= b) return {0, 0, 0, 0};
      lx = qx, ly = qy;
    }
    if (light[1] > 0.5f) {
      float best = 1e30f;
      V3 pick = colour;
      for (const V3& c : palette) {
        const float d0 = colour[0] - c[0], d1 = colour[1] - c[1], d2 = colour[2] - c[2];
        const float dd = d0 * d0 + d1 * d1 + d2 * d2;
        flags.near(dd, best);
        // The strict test lets the earlier palette entry win a tie.
        if (dd < best) best = dd, pick = c;
      }
      colour = pick;
    }
    // Comes after the snap, so a field palette replaces the snapped colour.
    if (shade >= 0) colour = field.palette_color(shade);

    const float depth = brick[3], bw = brick[2];
    const float e = std::min(std::min(lx, ly), std::min(b - lx, b - ly));
    float bevel = 0;
    near_miss(e, bw);
    if (e < bw) {
      const float f = 1.0f - e / bw;
      near_miss(lx + ly, b);
      // The sign flips on the diagonal lx + ly = b, so the upper left is lit and the lower right
      // dark whatever the light angle.
      bevel = (lx + ly < b ? 1.0f : -1.0f) * f * f32(0.35) * depth;
    }
    const int shape = static_cast<int>(light[2]);
    const float r = b / 2.0f * brick[1];
    const float angle = light[0] * f32(0.017453292519943295);
    const float lxv = std::cos(angle), lyv = std::sin(angle);
    const float px_ = lx - m, py_ = ly - m;
    const float d = std::sqrt(px_ * px_ + py_ * py_);
    const float dx = px_ / r, dy = py_ / r;
    // The shadow's centre moves 0.06 of a brick away from the light: at 180 degrees with b = 12,
    // sx = 6.72.
    const float sx = m - lxv * b * f32(0.06), sy = m - lyv * b * f32(0.06);
    const float qx = lx - sx, qy = ly - sy;
    const float ds = std::sqrt(qx * qx + qy * qy);
    const bool in_stud = inside(shape, dx, dy, d, r);
    const bool in_shadow = inside(shape, qx / r, qy / r, ds, r);
    if (in_stud) {
      const V3 n = normal(shape, dx, dy);
      const float nl = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
      const float ll = std::sqrt(lxv * lxv + lyv * lyv + f32(0.8) * f32(0.8));
      // The dot product is not clamped, so slopes facing away go negative and darken.
      const float lit = (n[0] / nl) * (lxv / ll) + (n[1] / nl) * (lyv / ll) + (n[2] / nl) * (f32(0.8) / ll);
      for (float& c : colour) c = c * f32(1.08) + lit * f32(0.28) * depth;
      const float rim = dx * -lxv + dy * -lyv;
      flags.near(std::fabs(d - r), 1.2f * srcv[3]);
      flags.near(rim, 0);
      // The band follows the circle of radius r for every shape, on the side away from the light.
      if (std::fabs(d - r) < 1.2f * srcv[3] && rim > 0)
        for (float& c : colour) c = c + rim * f32(0.25) * depth;
      const float drift = light[3];
      if (drift > f32(0.001)) {
        const float gx = dx - lxv * 0.5f, gy = dy - lyv * 0.5f;
        const float glint = std::max(0.0f, 1.0f - std::sqrt(gx * gx + gy * gy) / f32(0.35)) * 0.5f * depth * drift;
        for (float& c : colour) c = c + glint;
      }
    } else if (in_shadow) {
      // Darkest at the shadow's centre; at half the radius and depth 1 the factor is 0.8.
      colour = scale3(colour, 1.0f - (1.0f - ds / r) * f32(0.40) * depth);
    } else {
      for (float& c : colour) c = c + bevel;
    }
    // The clamp comes before the gain, so the gain acts on a colour within 0 to 1.
    colour = emissive(clamp3(colour, 0, 1), hdr[0]);
    return {colour[0], colour[1], colour[2], coverage * alpha};
  }
};

}  // namespace

std::optional<std::vector<Pixel>> draw(const std::vector<Rgba>& source, Size source_size, const Blocks& blocks) {
  Ctx ctx(source, source_size, blocks);
  const uint32_t w = static_cast<uint32_t>(blocks.params.size.x);
  const uint32_t h = static_cast<uint32_t>(blocks.params.size.y);
  return each_pixel<Pixel>(w, h, ctx);
}

}  // namespace qv::fx::bricks::model
