/*
 * Draws the carpet on the CPU, one output pixel at a time, from the packed blocks and a float
 * source. draw unpacks the blocks into one Ctx, and shade takes a pixel to its stitch cell, the
 * cell to a tone and a zone, the zone to a dye and a motif, and last lays an X of thread over the
 * ground. The Ctx is shared by all pixels, and its flags carry both the per-pixel fragile mark and
 * the sign that a case is not supported.
 */
#include "render/fx/kilim/kilim_model.h"

#include <algorithm>
#include <cmath>

#include "render/graph/look/shader_math.h"
#include "render/node/twin_math.h"
#include "render/shared/motion/motion_model.h"

namespace qv::fx::kilim::model {

namespace {

using namespace qv::test::twin;
namespace mm = motion::model;

float seeded(float x, float y, float seed) { return look::seeded_noise_xy(x, y, seed); }

// Holds the source by reference, so the pixels must outlive it. The V4 members are the block's
// vectors under shorter names, indexed 0 to 3 for x to w. Shading writes to `flags`, so a Ctx
// cannot be shared between threads.
struct Ctx {
  const std::vector<Rgba>& px;
  Size src;
  mm::Field field;
  mm::Moves moves;
  V4 size, tone, style, weave, zones, flow, canvas;
  std::array<V4, 6> pal;
  mm::Flags flags;

  // A source that differs from the output in either dimension is taken to be in canvas pixels, and
  // positions must be scaled before it is read.
  bool is_canvas() const {
    return src.width != static_cast<uint32_t>(size[0]) || src.height != static_cast<uint32_t>(size[1]);
  }
  // Nearest texel, clamped to the border. In the default rounding mode halves go to the even
  // neighbour: 2.5 reads texel 2 but 3.5 reads texel 4.
  Rgba texel(float qx, float qy) const {
    const int x = static_cast<int>(clampf(std::nearbyint(qx), 0, static_cast<float>(src.width) - 1));
    const int y = static_cast<int>(clampf(std::nearbyint(qy), 0, static_cast<float>(src.height) - 1));
    return px[static_cast<size_t>(y) * src.width + static_cast<size_t>(x)];
  }
  Rgba texel_at(int x, int y) const { return qv::test::twin::texel_at(px, src, x, y); }
  Rgba read(float x, float y) const { return is_canvas() ? texel(x / canvas[1], y / canvas[1]) : texel(x, y); }

  mm::Features features(float x, float y) const {
    return qv::test::twin::moves_features_at([&](float ax, float ay) { return read(ax, ay); }, x, y, canvas[1],
                                             style[3] > 0.5f);
  }

  // The order matters: gamma, contrast about 0.5, brightness, then inversion. With gamma 1,
  // contrast 30 and brightness -10, a tone of 0.6 becomes 0.1 * 1.3 + 0.5 - 0.1 = 0.53, or 0.47
  // inverted. The floor under gamma avoids a division by zero.
  float tone_value(float l) const {
    float v = clampf(l, 0, 1);
    if (tone[2] != 1.0f) v = std::pow(v, 1.0f / std::max(tone[2], f32(0.0001)));
    v = clampf(((v - 0.5f) * (1.0f + tone[1] / 100.0f) + 0.5f) + tone[0] / 100.0f, 0, 1);
    if (tone[3] > 0.5f) v = 1.0f - v;
    return v;
  }

  // The first edge above the tone wins, and the two outer thresholds need not be in order with the
  // fixed ones. With 0.35 and 0.6, zone 1 is empty because tones below 0.30 already fell into zone
  // 0, and zone 4 is empty because a tone of 0.70 or more is past 0.6 and lands in zone 5.
  int zone_of(float lum) {
    for (float edge : {zones[0], 0.30f, 0.50f, 0.70f, zones[1]}) flags.near(lum, edge);
    if (lum < zones[0]) return 0;
    if (lum < 0.30f) return 1;
    if (lum < 0.50f) return 2;
    if (lum < 0.70f) return 3;
    if (lum < zones[1]) return 4;
    return 5;
  }
  V3 zone_colour(int z) const { return {pal[z][0], pal[z][1], pal[z][2]}; }
  // A motif never takes its own zone's palette entry, otherwise it would merge into the wool
  // around it.
  V3 motif_colour(int z) const {
    static constexpr int motif_of[6] = {3, 5, 5, 5, 1, 2};
    return zone_colour(motif_of[z]);
  }

  // Alpha of the source under an output pixel. With a canvas of another size the pixel centre is
  // mapped into texel space and four alphas are blended: from 16 to 32 pixels, fx = 0.5 maps to
  // -0.25, so texel 0 weighs 0.75 and texel -1 weighs 0.25.
  float coverage_at(float fx, float fy) const {
    if (!is_canvas()) return texel(std::floor(fx), std::floor(fy))[3];
    const float qx = (std::floor(fx) + 0.5f) * static_cast<float>(src.width) / size[0] - 0.5f;
    const float qy = (std::floor(fy) + 0.5f) * static_cast<float>(src.height) / size[1] - 0.5f;
    const float x0 = std::floor(qx), y0 = std::floor(qy), tx = qx - x0, ty = qy - y0;
    const int ix = static_cast<int>(x0), iy = static_cast<int>(y0);
    const float c00 = texel_at(ix, iy)[3], c10 = texel_at(ix + 1, iy)[3];
    const float c01 = texel_at(ix, iy + 1)[3], c11 = texel_at(ix + 1, iy + 1)[3];
    return mixf(mixf(c00, c10, tx), mixf(c01, c11, tx), ty);
  }
};

// `kind` selects a case of motif_hit; `tile` is the tile's edge in stitches before the tile scale
// is applied.
struct Motif {
  int kind, tile;
};
// The row is the pattern code and the column the zone, so the rows must stay in the order of
// pattern_code. Kind 8 has no case in motif_hit and leaves plain wool, which is what zone 0 gets
// in each row.
constexpr Motif layouts[6][6] = {
    {{8, 5}, {0, 5}, {7, 7}, {2, 9}, {1, 11}, {4, 11}},   {{8, 5}, {7, 5}, {7, 7}, {2, 9}, {6, 11}, {2, 9}},
    {{8, 5}, {8, 5}, {1, 9}, {1, 11}, {1, 13}, {4, 11}},  {{8, 5}, {3, 5}, {3, 7}, {3, 9}, {5, 11}, {3, 9}},
    {{8, 5}, {7, 5}, {2, 9}, {1, 11}, {4, 11}, {1, 13}},  {{8, 5}, {11, 5}, {12, 7}, {10, 9}, {9, 13}, {9, 13}},
};

}  // namespace

// Works on distances from the tile's middle cell: `man` draws diamonds, `cheb` draws squares.
// Expects x and y within 0..n-1. For n = 7 the middle is 3 and `big` is 3, so kind 7 hits (3, 1),
// where man = 2 = big - 1, and misses the centre.
bool motif_hit(int kind, int x, int y, int n) {
  const int m = n / 2, dx = x - m, dy = y - m, ax = std::abs(dx), ay = std::abs(dy), man = ax + ay;
  const int cheb = std::max(ax, ay), big = std::max(3, m - 1);
  const bool centre = dx == 0 && dy == 0;
  switch (kind) {
    case 0: {
      const int a = std::max(0, n / 6);
      return (ax <= a && ay <= m - 1) || (ay <= a && ax <= m - 1);
    }
    case 1: {
      const int w = std::max(1, n / 9), r = std::max(1, n / 6);
      return man == big || man == big - 1 || (ax <= w && ay <= big) || (ay <= w && ax <= big) ||
             (std::abs(dx - dy) <= w && cheb <= big) || (std::abs(dx + dy) <= w && cheb <= big) || man == r;
    }
    case 2:
      return man == big || man == big - 1 || man == std::max(2, n / 3) || (cheb == m - 1 && man > big) || centre;
    case 3:
      return cheb == 0 || cheb == std::max(1, n / 6) || cheb == std::max(3, n / 3) || cheb == std::max(5, m - 1);
    case 4: {
      if (man <= 1) return true;
      const int c = std::max(2, n / 3), r = std::max(2, n / 4);
      return std::abs(ax - c) + ay <= r / 2 || ax + std::abs(ay - c) <= r / 2;
    }
    case 5: {
      if (cheb == big) return true;
      const int q = std::max(1, big - 2);
      if (cheb == q && (dx == 0 || dy == 0)) return true;
      const int h = q / 2;
      return (ax == h && ay <= h) || (ay == h && ax <= h) || centre;
    }
    case 6:
      return centre || (std::max(1, big / 3) <= man && man <= big);
    case 7:
      return man == big || man == big - 1;
    // A trunk down the whole tile, a filled diamond near the top and two branches with forked
    // tips. For n = 13 the diamond sits at row 2 with radius 2, and the branches at rows 6 and 9
    // reach 3 and 2 cells to each side.
    case 9: {
      if (dx == 0) return true;
      if (ax + std::abs(y - std::max(1, n / 6)) <= std::max(2, n / 5)) return true;
      const int b1 = m, b2 = (3 * n) / 4, h = std::max(2, n / 4);
      return (y == b1 && ax <= h) || (y == b2 && ax <= h - 1) || (std::abs(y - b1) == 1 && ax == h - 1) ||
             (std::abs(y - b2) == 1 && ax == h - 2);
    }
    // Two diamond rings placed opposite each other about the centre. The side conditions leave out
    // the lower left of the first and the upper right of the second, which opens the rings into
    // hooks.
    case 10: {
      const int h = std::max(2, n / 4), ux = -std::max(1, n / 5), uy = -std::max(1, n / 4);
      const int du = std::abs(dx - ux) + std::abs(dy - uy), dl = std::abs(dx + ux) + std::abs(dy + uy);
      return ((du == h || du == h - 1) && (dx > ux || dy < uy)) ||
             ((dl == h || dl == h - 1) && (dx < -ux || dy > -uy)) || centre;
    }
    // The blank last row keeps a pyramid from touching the apex of the tile below it.
    case 11:
      return 0 <= y && y < n - 1 && ax <= y;
    case 12:
      return (ax == y && y < n - 1) || (y == n - 2 && ax <= n - 2);
    default:
      return false;
  }
}

namespace {

Pixel shade(Ctx& c, float fx, float fy) {
  const float s = c.weave[0];
  const float ow = std::max(c.size[0], 1.0f), oh = std::max(c.size[1], 1.0f);
  float px = fx, py = fy;
  // The offset belongs to the cell a pixel comes from, and that cell depends on the offset, so it
  // is refined twice. Each round subtracts from the pixel's own position, not from the previous
  // result, so offsets don't add up.
  if (c.moves.shift()) {
    const float pitch = std::max(s, 1.0f);
    for (int k = 0; k < 2; ++k) {
      const float ox = std::floor(px / pitch) * pitch, oy = std::floor(py / pitch) * pitch;
      const auto off = c.moves.offset(c.flags, c.features(ox, oy), ox / ow, oy / oh, s, c.size[0], c.size[1]);
      px = fx - off[0];
      py = fy - off[1];
    }
  }
  const float ci = std::floor(px / s), cj = std::floor(py / s);
  const float origin_x = ci * s, origin_y = cj * s;
  const bool shimmer = c.flow[0] > 0;
  const float r0 = seeded(ci, cj, 17), r1 = seeded(ci, cj, 53);
  // The row noise ignores the column, so a whole row shares one band offset; the other value
  // differs from cell to cell.
  const float r2 = shimmer ? seeded(0, cj, 91) : 0, r3 = shimmer ? seeded(ci, cj, 61) : 0;
  // The noise nudges the X off the middle of its cell: a value of 1 moves it by 0.04 of a stitch,
  // 0.32 pixels at a stitch of 8.
  const float cx = origin_x + s / 2.0f + (r0 - 0.5f) * 0.08f * s;
  const float cy = origin_y + s / 2.0f + (r1 - 0.5f) * 0.08f * s;

  const bool canvas = c.is_canvas();
  // A canvas source is stepped in canvas pixels. A stitch of 6 at pixel scale 2 gives a pitch of
  // 3, so cell 2 has its middle at 7.5.
  const float pitch = canvas ? c.canvas[0] : s;
  const float mx = ci * pitch + pitch / 2.0f, my = cj * pitch + pitch / 2.0f;
  const Rgba centre = c.texel(mx, my);
  float alpha_sum = 0;
  V3 rgb_sum{};
  constexpr float offs[5][2] = {{0, 0}, {-1, -1}, {1, -1}, {-1, 1}, {1, 1}};
  for (const auto& o : offs) {
    const Rgba t = c.texel(mx + o[0] * pitch * 0.25f, my + o[1] * pitch * 0.25f);
    alpha_sum += t[3];
    // Colours are weighted by alpha so that uncovered texels don't darken the average.
    for (int k = 0; k < 3; ++k) rgb_sum[k] += t[k] * t[3];
  }
  const float coverage = alpha_sum * 0.2f;
  const float div = std::max(0.0001f, alpha_sum);
  const V3 matte{rgb_sum[0] / div, rgb_sum[1] / div, rgb_sum[2] / div};

  // Clear cloth is flagged by the first palette entry's alpha. It keeps a cell as long as the five
  // looks average some coverage, borrowing their colour when the centre is nearly empty; opaque
  // cloth judges by the centre alone and drops the whole cell, ground included.
  const bool clear = c.pal[0][3] < 0.5f;
  Rgba cell = centre;
  if (clear) {
    cell = centre[3] < 10.0f / 255.0f ? Rgba{matte[0], matte[1], matte[2], coverage}
                                      : Rgba{centre[0], centre[1], centre[2], coverage};
    if (coverage < 1.0f / 255.0f) return {};
  } else if (centre[3] < 10.0f / 255.0f) {
    return {};
  }

  float lum = c.tone_value(luminance({cell[0], cell[1], cell[2]}));
  float fade = 1, thread_scale = 1, shade_v = -1;
  // The field is sampled at the cell's origin, so a stitch gets one tone throughout. A `shade_v`
  // below zero means that no field palette applies.
  if (c.field.active()) {
    const float nx = clampf(origin_x / std::max(1.0f, c.size[0] - 1.0f), 0, 1);
    const float ny = clampf(origin_y / std::max(1.0f, c.size[1] - 1.0f), 0, 1);
    const float fv = c.field.pump(lum);
    const float f = c.field.at(c.flags, nx, ny, c.field.phase(), fv);
    lum = c.field.blend_unit(fv, f);
    const auto gap = c.field.gap_factors(c.flags, f);
    fade = gap[0] * c.field.reveal_factors(c.flags, nx, ny, fv)[0];
    thread_scale = gap[1];
    if (c.field.palette_on()) shade_v = c.field.replace() ? f : fv;
  }
  const int zone = c.zone_of(lum);

  int dye = zone, previous = zone;
  float blend = 0, sheen = 1;
  if (shimmer) {
    const float amount = c.flow[0], phase = c.flow[1];
    const float travel = fractf(phase * c.flow[2] + r2 * 0.35f);
    // Distance to the band, wrapped around the width so it leaves on one side as it enters on the
    // other: a cell at 0.95 with the band at 0.05 is 0.1 away.
    const float band = std::fabs(fractf(ci / std::max(1.0f, c.size[0] / s) - travel + 0.5f) - 0.5f);
    sheen = 1.0f + 0.30f * amount * (1.0f - smoothstepf(0, 0.14f, band));
    const float march = phase * c.flow[3] + r3 * 5.0f;
    const float ticks = std::max(1.0f, c.flow[3]);
    const float tick = std::fmod(std::floor(march), ticks);
    // Both draws depend only on the cell's noise and the tick, so a tick met again gives the same
    // dye. The step to a neighbouring zone stops at 0 and 5.
    auto dye_of = [&](float t) {
      if (seeded(r3 * 173.0f, t, 29) >= 0.12f * amount) return zone;
      if (seeded(r3 * 311.0f, t, 7) < 0.5f) return std::max(zone - 1, 0);
      return std::min(zone + 1, 5);
    };
    dye = dye_of(tick);
    // Adding ticks - 1 before the modulo steps back one tick without going negative: with 4 ticks,
    // tick 0 follows tick 3.
    previous = dye_of(std::fmod(tick + ticks - 1.0f, ticks));
    blend = smoothstepf(0, 1, fractf(march));
  }

  V3 ground = mix3(c.zone_colour(previous), c.zone_colour(dye), blend);
  if (shade_v >= 0) ground = c.field.palette_color(shade_v);

  // Uses the cell's own zone, not the wandering dye, so shimmer recolours a motif without changing
  // its shape.
  const Motif layout = layouts[std::clamp(static_cast<int>(c.weave[2]), 0, 5)][zone];
  // A tile of 5 at scale 0.4 rounds to 2 and is raised to 3.
  const int n = std::max(3, static_cast<int>(std::nearbyint(static_cast<float>(layout.tile) * std::max(0.4f, c.weave[1]))));
  const int ii = static_cast<int>(ci), jj = static_cast<int>(cj);
  // A shift can lead to negative cells, where % keeps the sign; with n = 5, cell -1 must map to 4.
  const bool motif = motif_hit(layout.kind, ((ii % n) + n) % n, ((jj % n) + n) % n, n);

  V3 stitch;
  if (motif) {
    stitch = scale3(mix3(c.motif_colour(previous), c.motif_colour(dye), blend), clampf(c.zones[3], 0, 2));
  } else if (c.style[0] > 0.5f) {
    stitch = {cell[0], cell[1], cell[2]};
  } else {
    stitch = scale3(ground, 1.0f - clampf(c.zones[2], 0, 1) * 0.30f);
  }
  stitch = scale3(stitch, sheen);
  if (c.style[1] > 0.001f) {
    const float k = (r0 - 0.5f) * c.style[1] * 0.25f;
    stitch = {clampf(stitch[0] + k, 0, 1), clampf(stitch[1] + 0.7f * k, 0, 1), clampf(stitch[2] + 0.5f * k, 0, 1)};
  }

  float sound = 1;
  if (c.moves.active()) {
    const float ux = origin_x + s / 2.0f, uy = origin_y + s / 2.0f;
    // The factor 1.6 undoes the 0.625 passed in, as 0.625 * 1.6 = 1.
    sound = c.moves.size_factor(c.flags, c.features(ux, uy), 0.625f, ux / ow, uy / oh) * 1.6f;
  }
  const float w = clampf(0.55f + (s - 4.0f) * 0.04f, 0.35f, 1.0f) * clampf(sound, 0.05f, 2.2f) * thread_scale;

  // Measured from the nudged centre, so a thin strip of the cell can lie beyond 0.5 and shows only
  // ground.
  const float lx = (px - cx) / s, ly = (py - cy) / s;
  float thread = 0, highlight = 0, shadow = 0;
  c.flags.near(std::fabs(lx), 0.5f);
  c.flags.near(std::fabs(ly), 0.5f);
  if (std::fabs(lx) <= 0.5f && std::fabs(ly) <= 0.5f) {
    const float yy = ly * std::max(0.4f, c.style[2]);
    const float d1 = std::fabs(lx - yy) * 0.7071f, d2 = std::fabs(lx + yy) * 0.7071f, d = std::min(d1, d2);
    thread = 1.0f - smoothstepf(w / 2.0f - 0.04f, w / 2.0f + 0.04f, d);
    // The position along the nearer arm, negative on its left half, so both arms are lit on the
    // left and shaded on the right.
    const float across = d1 < d2 ? (lx + yy) * 0.7071f : (lx - yy) * 0.7071f;
    const float falloff = 1.0f - clampf(d / (w / 2.0f), 0, 1);
    highlight = clampf(-across * 4.0f, 0, 1) * falloff;
    shadow = clampf(across * 4.0f, 0, 1) * falloff * 0.7f;
  }

  const V3 g{c.pal[0][0], c.pal[0][1], c.pal[0][2]};
  float ground_alpha;
  if (clear) {
    ground_alpha = cell[3];
  } else {
    // Taken at the unshifted pixel: threads slide under moves, the cloth does not.
    float cov = c.coverage_at(fx, fy);
    if (cov < 10.0f / 255.0f) cov = 0;
    ground_alpha = c.size[3] * cov;
  }
  const float thread_alpha = thread * fade;
  if (thread_alpha <= 0) return {{g[0], g[1], g[2], ground_alpha}};
  const float lift = 1.0f + highlight * 0.35f - shadow * 0.40f;
  const float gain = std::max(c.weave[3], 0.0f);
  Pixel out;
  // The gain comes after the clamp, so bright wool may exceed 1.
  for (int k = 0; k < 3; ++k) out.rgba[k] = mixf(g[k], clampf(stitch[k] * lift, 0, 1) * gain, thread_alpha);
  out.rgba[3] = std::max(ground_alpha, thread_alpha);
  return out;
}

}  // namespace

std::optional<std::vector<Pixel>> draw(const std::vector<Rgba>& source, Size source_size, const Blocks& b) {
  const blocks::KilimParams& p = b.params;
  Ctx c{source,      source_size,  mm::Field(b.field), mm::Moves(b.moves), f4(p.size),   f4(p.tone),
        f4(p.style), f4(p.weave),  f4(p.zones),        f4(p.flow),         f4(p.canvas),
        {f4(p.palette0), f4(p.palette1), f4(p.palette2), f4(p.palette3), f4(p.palette4), f4(p.palette5)}};
  const uint32_t w = static_cast<uint32_t>(c.size[0]), h = static_cast<uint32_t>(c.size[1]);
  std::vector<Pixel> out(static_cast<size_t>(w) * h);
  for (uint32_t y = 0; y < h; ++y) {
    for (uint32_t x = 0; x < w; ++x) {
      // Must be cleared for each pixel, or one near an edge would mark all those after it.
      c.flags.fragile = false;
      Pixel px = shade(c, static_cast<float>(x) + 0.5f, static_cast<float>(y) + 0.5f);
      if (!c.flags.supported) return std::nullopt;
      px.fragile = c.flags.fragile;
      out[static_cast<size_t>(y) * w + x] = px;
    }
  }
  return out;
}

}  // namespace qv::fx::kilim::model
