/*
 * Works out the CRT picture on the CPU, one pixel at a time. `draw` fills a `Ctx` from the block
 * and hands its `pixel` method to the shared footprint helper. `pixel` bends the output position
 * through `warp`, reads the toned source there, then layers bleed, room light, moves, mesh, grime
 * and vignette on display-encoded colour, and decodes to linear light only at the end. Clamps sit
 * between those layers, so their order changes the result. The `flags` in `Ctx` are shared by the
 * steps, which note in them the decisions that fall close to an edge.
 */
#include "render/fx/crt_screen/crt_screen_model.h"

#include <algorithm>
#include <cmath>

#include "render/graph/look/shader_math.h"
#include "render/node/twin_math.h"
#include "render/shared/motion/motion_model.h"
#include "render/shared/signal/signal_model.h"
#include "render/shared/wgsl/color_model.h"

namespace qv::fx::crt_screen::model {

namespace {

using namespace qv::test::twin;
namespace mm = motion::model;
namespace sm = signal::model;

float len2(float x, float y) { return std::sqrt(x * x + y * y); }

// A soft-edged interval: the rising edge is centred on `a` and the falling one on `b`, each `soft`
// wide to either side. At x = a the value is 0.5, provided `b` is further away than `soft`.
float pane(float x, float a, float b, float soft) {
  return smoothstepf(a - soft, a + soft, x) * (1.0f - smoothstepf(b - soft, b + soft, x));
}

// The fixed point about which `reflection_field` scales the window, so a larger window grows
// around its own place on the glass. Styles without a case share the last point.
V2 window_anchor(int style) {
  if (style == 3) return {f32(0.50), f32(0.14)};
  if (style == 4) return {f32(0.70), f32(0.30)};
  return {f32(0.78), f32(0.30)};
}

// Brightness of the window shape at a glass position. Style 1 is two by two panes, 2 a tall pair,
// 3 a strip, 4 a round glow; every other value falls through to the four upright bars at the end.
float window_mask(int style, float u, float v) {
  if (style == 1)
    return (pane(u, f32(0.700), f32(0.778), f32(0.010)) + f32(0.92) * pane(u, f32(0.796), f32(0.874), f32(0.010))) *
           (pane(v, f32(0.100), f32(0.250), f32(0.014)) + f32(0.82) * pane(v, f32(0.272), f32(0.420), f32(0.014)));
  if (style == 2)
    return (pane(u, f32(0.716), f32(0.782), f32(0.009)) + f32(0.90) * pane(u, f32(0.800), f32(0.866), f32(0.009))) *
           pane(v, f32(0.040), f32(0.880), f32(0.070));
  if (style == 3) return pane(v, f32(0.090), f32(0.190), f32(0.045)) * pane(u, f32(0.120), f32(0.900), f32(0.120));
  if (style == 4) {
    const float a = (u - f32(0.70)) / f32(0.26), b = (v - f32(0.30)) / f32(0.34);
    return std::exp(-(a * a + b * b) * f32(1.1));
  }
  // The bars are brightest at v = 0.24 and never fade below 0.34 of that: at v = 0.60, e is 1 and
  // the factor is about 0.58.
  const float e = (v - f32(0.24)) / f32(0.36);
  return (f32(0.70) * pane(u, f32(0.630), f32(0.668), f32(0.009)) + f32(0.62) * pane(u, f32(0.684), f32(0.716), f32(0.009)) +
          1.0f * pane(u, f32(0.735), f32(0.812), f32(0.013)) + f32(0.88) * pane(u, f32(0.828), f32(0.944), f32(0.013))) *
         (f32(0.34) + f32(0.66) * std::exp(-(e * e)));
}

// One row per polynomial term, in the order `room_level` indexes them, and one column per colour
// channel.
constexpr double room[15][3] = {
    {0.25127, 0.25787, 0.14334},    {0.81977, 1.36835, 1.99295},    {-0.84394, -2.00265, -2.99360},
    {0.13255, 1.10508, 1.30808},    {0.00136, -0.32142, -0.16704},  {2.45870, 2.95540, 2.91117},
    {-5.88468, -7.18204, -7.85798}, {3.81077, 5.13523, 5.23486},    {0.14420, -0.27331, 0.35024},
    {-6.40136, -7.62565, -6.25516}, {7.37189, 8.76701, 8.94218},    {-4.27918, -4.69628, -5.56826},
    {7.80838, 9.18190, 6.78899},    {-1.08868, -1.73178, -0.99699}, {-3.87079, -4.43990, -3.41509}};

// A polynomial in u and v up to total degree four, nested in v for each power of u: 5 + 4 + 3 + 2
// + 1 = 15 terms. The result is not clamped, and the caller keeps u and v within 0 to 1.
float room_level(int c, float u, float v) {
  const auto k = [&](int i) { return f32(room[i][c]); };
  return k(0) + v * (k(1) + v * (k(2) + v * (k(3) + v * k(4)))) + u * (k(5) + v * (k(6) + v * (k(7) + v * k(8)))) +
         u * u * (k(9) + v * (k(10) + v * k(11))) + u * u * u * (k(12) + v * k(13)) + u * u * u * u * k(14);
}

// Holds references to the source and the block, so both must outlive it. `draw` fills it by
// position: the order of the fields must stay in step with that initialiser.
struct Ctx {
  const std::vector<Rgba>& px;
  const blocks::CrtParams& b;
  mm::Moves moves;
  float w, h, ps;
  V3 tone;
  mm::Flags flags;

  float p(double v) const { return f32(v); }

  // Takes whole pixel indices; those outside the picture repeat the edge pixel, so x = -1 reads
  // column 0. Colour is encoded and toned per texel, before any blending, and stays
  // display-encoded; alpha is only clamped.
  Rgba load(float x, float y) const {
    const float qx = clampf(x, 0, w - 1), qy = clampf(y, 0, h - 1);
    const Rgba t = px[static_cast<size_t>(qy) * static_cast<size_t>(w) + static_cast<size_t>(qx)];
    const V3 c = sm::tone3({encode_display(clampf(t[0], 0, 1)), encode_display(clampf(t[1], 0, 1)), encode_display(clampf(t[2], 0, 1))}, tone);
    return {c[0], c[1], c[2], clampf(t[3], 0, 1)};
  }
  // Takes positions with pixel centres at halves: x = 0.5 returns column 0 alone, x = 1.0 an even
  // mix of columns 0 and 1.
  Rgba bilinear(float x, float y) const {
    const float qx = x - 0.5f, qy = y - 0.5f, bx = std::floor(qx), by = std::floor(qy), fx = qx - bx, fy = qy - by;
    const Rgba a = load(bx, by), c = load(bx + 1, by), d = load(bx, by + 1), e = load(bx + 1, by + 1);
    Rgba out{};
    for (int k = 0; k < 4; ++k) out[k] = mixf(mixf(a[k], c[k], fx), mixf(d[k], e[k], fx), fy);
    return out;
  }

  // Maps an output position to the source position seen through the bulged glass, both in 0 to 1
  // coordinates. Larger `zoom_in` reads closer to the centre.
  V2 warp(float u, float v, float curvature, float zoom_in) const {
    const float dx = u - 0.5f, dy = v - 0.5f;
    zoom_in = std::max(zoom_in, f32(0.0001));
    // Nearly flat glass leaves here, because a zero `theta` would make `t` zero and the divisions
    // below meaningless.
    if (curvature <= f32(0.0005)) return {0.5f + dx / zoom_in, 0.5f + dy / zoom_in};
    const float aspect = w / std::max(h, 1.0f), unit = 0.5f * aspect, theta = f32(0.80) * curvature;
    const float t = std::tan(theta);
    // Distances from the centre in units of half the picture's width: `rn` for this point, `rc`
    // for a corner.
    const float rn = len2(dx * aspect, dy) / unit, rc = len2(unit, 0.5f) / unit;
    // How far the bulge would push a corner outwards. Dividing by it keeps the corners reading
    // inside the picture: at 4:3 and curvature 1, `rc` is 1.25 and `fit` about 1.21.
    const float fit = std::tan(rc * theta) / (t * rc);
    const float zoom = std::max(fit, 1.0f) * zoom_in;
    const float rw = rn / zoom;
    // At the very centre the quotient would be 0 / 0, so its limit `theta / t` stands in.
    const float mag = rw > f32(0.0001) ? std::tan(rw * theta) / (t * rw) : theta / t;
    return {0.5f + dx * mag / zoom, 0.5f + dy * mag / zoom};
  }

  // Notes a read point that a tiny error could round to the other pixel. An exact half is left
  // out, since `nearbyint` settles a tie the same way each time.
  void near_half(float v) {
    const float f = v - std::floor(v);
    if (f != 0.5f) flags.near(f, 0.5f);
  }

  V3 moves_source(float x, float y, float curvature, float zoom) {
    const V2 uv = warp(x / std::max(w, 1.0f), y / std::max(h, 1.0f), curvature, zoom);
    near_half(uv[0] * w);
    near_half(uv[1] * h);
    const Rgba c = load(std::nearbyint(uv[0] * w), std::nearbyint(uv[1] * h));
    return {c[0], c[1], c[2]};
  }

  // Edge strength comes from brightness differences between the output pixel's neighbours, each
  // warped on its own; a difference of 0.2 across and none down gives 0.52. The four extra reads
  // happen only when the block asks for edges, otherwise the edge is 0.
  mm::Features features_at(float x, float y, float curvature, float zoom) {
    const V3 centre = moves_source(x, y, curvature, zoom);
    float edge = 0;
    if (p(b.needsEdge) > 0.5f) {
      const float l = sm::luma(moves_source(x - 1, y, curvature, zoom)), r = sm::luma(moves_source(x + 1, y, curvature, zoom));
      const float t = sm::luma(moves_source(x, y - 1, curvature, zoom)), d = sm::luma(moves_source(x, y + 1, curvature, zoom));
      edge = clampf(len2(l - r, t - d) * 2.6f, 0, 1);
    }
    return mm::moves_features({decode_display(centre[0]), decode_display(centre[1]), decode_display(centre[2])}, edge);
  }

  // Returns a factor per channel, at most 1, where 1 leaves the picture alone; strength 0 gives 1
  // everywhere.
  V3 reflection_field(float fu, float fv, float strength, float streaks, int style, float wsize, V3 tint) const {
    const float u = clampf(fu, 0, 1), v = clampf(fv, 0, 1);
    V3 level{room_level(0, u, v), room_level(1, u, v), room_level(2, u, v)};
    if (streaks > f32(0.001)) {
      const float sx = u + (v - 0.5f) * f32(0.06);
      const V2 a = window_anchor(style);
      const float s = std::max(wsize, f32(0.05));
      // Dividing by the size enlarges the shape: at size 2, a point 0.2 from the anchor looks up
      // the mask 0.1 from it. The second lookup is the same window 1.45 times larger and fainter,
      // which forms a halo.
      const float cu = a[0] + (sx - a[0]) / s, cv = a[1] + (v - a[1]) / s;
      const float hu = a[0] + (sx - a[0]) / (f32(1.45) * s), hv = a[1] + (v - a[1]) / (f32(1.45) * s);
      const float light = window_mask(style, cu, cv) + window_mask(style, hu, hv) * f32(0.42);
      const V3 warm{f32(1.06), 1.0f, f32(0.90)};
      for (int k = 0; k < 3; ++k) level[k] = level[k] + light * f32(0.20) * streaks * warm[k];
    }
    // Dividing by the mean takes out the tint's brightness and leaves its hue; a tint in the
    // proportions of `ref` changes nothing. The floor avoids dividing by zero for black, which
    // ends with a field of 1 - strength.
    const float mean = std::max((tint[0] + tint[1] + tint[2]) / 3.0f, f32(0.0001));
    const V3 ref{f32(0.93827), f32(1.04938), f32(1.01235)};
    V3 out{};
    for (int k = 0; k < 3; ++k) {
      level[k] = level[k] * ((tint[k] / mean) / ref[k]);
      out[k] = mixf(1.0f, clampf(level[k], 0, 1), strength);
    }
    return out;
  }

  // The fused multiply-add gives the remainder of `q` without a second rounding, which corrects
  // the quotient. The mesh takes `floor` and the fraction of this value, where a slight error at a
  // whole number would put a pixel in the wrong cell.
  static float mesh_divide(float v, float d) {
    const float q = v / d;
    return q + std::fma(-q, d, v) / d;
  }

  // Blends hashes of the four surrounding lattice points. The weights flatten out at the lattice
  // lines, so neighbouring cells join without a crease.
  float vnoise(float x, float y, float seed) const {
    const float ix = std::floor(x), iy = std::floor(y), fx = x - ix, fy = y - iy;
    const float a = sm::hash(ix, iy, seed), c = sm::hash(ix + 1, iy, seed);
    const float d = sm::hash(ix, iy + 1, seed), e = sm::hash(ix + 1, iy + 1, seed);
    const float wx = fx * fx * (3.0f - 2.0f * fx), wy = fy * fy * (3.0f - 2.0f * fy);
    return mixf(mixf(a, c, wx), mixf(d, e, wx), wy);
  }

  // Returns a factor and an addend for the colour. Sizes follow the picture height, with 720 rows
  // as scale 1 and a floor of 0.35 for small pictures.
  V2 grime(float x, float y, float amount) {
    const float s = std::max(h / 720.0f, f32(0.35));
    // Each row is cell size, hash seed and weight; the weights add up to 1.
    const float scales[3][3] = {{150, 7, f32(0.55)}, {48, 29, f32(0.30)}, {18, 71, f32(0.15)}};
    float cloud = 0;
    for (const auto& o : scales) cloud = cloud + vnoise(x / (o[0] * s), y / (o[0] * s), o[1]) * o[2];
    const float smudge = smoothstepf(f32(0.50), f32(0.90), cloud);
    float mul = 1.0f - f32(0.14) * smudge * amount;
    float add = f32(0.05) * smoothstepf(f32(0.70), f32(0.99), cloud) * amount;
    const float cell = 30.0f * s;
    const float gx = std::floor(x / cell), gy = std::floor(y / cell);
    const float lit = sm::hash(gx, gy, 17);
    flags.near(lit, f32(0.62) - f32(0.30) * smudge);
    // Smudged areas lower the bar from 0.62 towards 0.32, so motes gather there. Each cell holds
    // at most one.
    if (lit > f32(0.62) - f32(0.30) * smudge) {
      const float cx = (gx + sm::hash(gx, gy, 23)) * cell, cy = (gy + sm::hash(gx, gy, 41)) * cell;
      const float r = sm::hash(gx, gy, 59);
      // Squaring `r` favours small motes: at scale 1, r = 0.5 gives radius 2.4 and r = 1 gives
      // 6.3.
      const float radius = (f32(1.1) + f32(5.2) * r * r) * s;
      const float m = 1.0f - smoothstepf(f32(0.35) * radius, radius, len2(x - cx, y - cy));
      if (sm::hash(gx, gy, 83) > f32(0.62))
        add = add + f32(0.16) * m * amount;
      else
        mul = mul - f32(0.30) * m * amount;
    }
    const float wander = 9.0f * s * std::sin(f32(0.0042) * y) + 18.0f * s * std::sin(f32(0.0011) * y);
    const float band = 46.0f * s;
    const float lane_at = (x + wander) / band;
    // The fraction wraps at a lane border, so both ends are checked: 0.0001 and 0.9999 are equally
    // close to it.
    flags.near(fractf(lane_at), 0);
    flags.near(fractf(lane_at), 1);
    const float lane = std::floor(lane_at);
    if (sm::hash(lane, 3, 91) > f32(0.88)) {
      const float centre = (lane + sm::hash(lane, 5, 97)) * band;
      const float width = (0.5f + f32(0.9) * sm::hash(lane, 11, 103)) * s;
      const float line = 1.0f - smoothstepf(f32(0.3) * width, width, std::fabs(x + wander - centre));
      // 7 times a whole lane number is whole, so within a lane this noise varies only with y and
      // breaks the scratch into stretches.
      const float along = smoothstepf(f32(0.42), f32(0.72), vnoise(7.0f * lane, y / (90.0f * s), 131));
      add = add + f32(0.11) * line * along * amount;
      mul = mul - f32(0.05) * line * along * amount;
    }
    return {mul, add};
  }

  Rgba pixel(float x, float y) {
    const float u = x / w, v = y / h;
    const float curvature = clampf(p(b.curvature), 0, 1), zoom = clampf(p(b.zoom), 1, 3);
    const float aberration = clampf(p(b.aberration), 0, 3), edge_blur = clampf(p(b.edgeBlur), 0, 1);
    // The mesh spacing never drops below the pixel scale, whatever the block says.
    const float grid = std::max(ps, p(b.gridSize)), grid_strength = clampf(p(b.gridStrength), 0, 1);
    const float subpixel = clampf(p(b.subpixel), 0, 1), reflection = clampf(p(b.reflection), 0, 1);
    const float tint = clampf(p(b.tint), 0, 1), lift = clampf(p(b.lift), 0, 1) * f32(0.30);
    const float vignette = clampf(p(b.vignette), 0, 1), bloom = clampf(p(b.bloom), 0, 1);
    const float streaks = clampf(p(b.streaks), 0, 1);
    const int style = static_cast<int>(std::nearbyint(p(b.windowStyle)));
    const float wsize = clampf(p(b.windowSize), f32(0.1), 4), grime_amount = clampf(p(b.grime), 0, 1);
    const V3 tint_colour{clampf(p(b.tintColor.x), 0, 1), clampf(p(b.tintColor.y), 0, 1), clampf(p(b.tintColor.z), 0, 1)};
    const float drift = p(b.drift);

    const bool on = moves.active();
    mm::Features features{};
    float mu = u, mv = v;
    if (on) {
      features = features_at(x, y, curvature, zoom);
      const auto o = moves.offset(flags, features, u, v, std::max(4.0f, 2.0f * grid), w, h);
      mu = u + o[0] / w;
      mv = v + o[1] / h;
    }
    const V2 src = warp(mu, mv, curvature, zoom);
    const float aspect = w / std::max(h, 1.0f);
    // 0 at the centre and 1 at the corners, taken from the unmoved position, so edge blur and
    // vignette stay put while moves shift the picture.
    const float radial =
        clampf(len2((u - 0.5f) * aspect, (v - 0.5f) * 1.0f) / len2(0.5f * aspect, 0.5f), 0, 1);
    const float ab = aberration * f32(0.015);
    const float dx = src[0] - 0.5f, dy = src[1] - 0.5f;
    // Red is read nearer the centre and blue further out. At aberration 3, a green offset of 0.4
    // becomes about 0.383 for red and 0.419 for blue.
    const V2 red{(0.5f + dx / (1.0f + ab)) * w, (0.5f + dy / (1.0f + ab)) * h};
    const V2 green{src[0] * w, src[1] * h};
    const V2 blue{(0.5f + dx / (1.0f - ab)) * w, (0.5f + dy / (1.0f - ab)) * h};
    // The centre, then six points on a unit circle. The bleed below starts at index 1 to skip the
    // centre.
    const float offs[7][2] = {{0, 0}, {1, 0}, {0.5f, f32(0.866)}, {-0.5f, f32(0.866)}, {-1, 0}, {-0.5f, -f32(0.866)},
                              {0.5f, -f32(0.866)}};
    const float blur = edge_blur * std::pow(smoothstepf(f32(0.12), f32(1.02), radial), f32(1.6)) * h * f32(0.014);
    // A blur radius up to 0.4 pixels takes just the centre read; 720 rows at full blur reach about
    // 10 pixels in the corners.
    const int n = blur > f32(0.4) ? 7 : 1;
    Rgba sum{};
    for (int i = 0; i < n; ++i) {
      const float ox = offs[i][0] * blur, oy = offs[i][1] * blur;
      const Rgba g = bilinear(green[0] + ox, green[1] + oy);
      sum[0] = sum[0] + bilinear(red[0] + ox, red[1] + oy)[0];
      sum[1] = sum[1] + g[1];
      sum[2] = sum[2] + bilinear(blue[0] + ox, blue[1] + oy)[2];
      sum[3] = sum[3] + g[3];
    }
    if (n > 1)
      for (float& c : sum) c = c / 7.0f;
    V3 rgb{sum[0], sum[1], sum[2]};
    const float alpha = sum[3];

    if (bloom > f32(0.001)) {
      V3 glow{};
      for (int i = 1; i <= 6; ++i) {
        const Rgba c = bilinear(green[0] + offs[i][0] * h * f32(0.012), green[1] + offs[i][1] * h * f32(0.012));
        // Only light above 0.72 bleeds. Six reads of 0.92 at full bloom add 0.2 * 6 * 0.5 / 6 =
        // 0.1.
        for (int k = 0; k < 3; ++k) glow[k] = glow[k] + std::max(c[k] - f32(0.72), 0.0f);
      }
      for (int k = 0; k < 3; ++k) rgb[k] = std::min(rgb[k] + glow[k] * bloom * 0.5f / 6.0f, 1.0f);
    }
    float fu = u, fv = v;
    if (drift > f32(0.001)) {
      fu = u + p(b.sheenX) / w;
      fv = v + p(b.sheenY) / h;
    }
    const V3 field = reflection_field(fu, fv, reflection, streaks, style, wsize, tint_colour);
    // The field can only darken, then the lift raises the floor: 0.5 with field 0.8 and lift 0.06
    // becomes 0.36 at full tint.
    for (int k = 0; k < 3; ++k) rgb[k] = mixf(rgb[k], clampf(rgb[k] + field[k] - 1.0f, 0, 1) + lift, tint);
    if (drift > f32(0.001)) {
      const float d = std::fabs(v - p(b.bandY));
      // The distance wraps from bottom to top, so a band at 0.98 is 0.04 away from v = 0.02 and
      // weighs 0.75 before squaring.
      const float wgt = std::max(0.0f, 1.0f - std::min(d, 1.0f - d) / f32(0.16));
      for (float& c : rgb) c = std::min(c + f32(0.05) * drift * wgt * wgt, 1.0f);
    }
    if (on) {
      const float lum = sm::luma(rgb);
      const float moved = moves.size_factor(flags, features, lum, u, v);
      // Adds the same brightness change to all three channels, which keeps their differences
      // unless the clamp cuts in.
      for (float& c : rgb) c = clampf(c + (moved - lum), 0, 1);
    }
    if (grid_strength > f32(0.001)) {
      const float line_w = clampf(grid * f32(0.34), f32(0.55) * ps, f32(2.4) * ps);
      const float fx = fractf(mesh_divide(x, grid)), fy = fractf(mesh_divide(y, grid));
      const float ddx = std::min(fx, 1.0f - fx) * grid, ddy = std::min(fy, 1.0f - fy) * grid;
      const float half_w = line_w / 2.0f, cap = std::min(line_w, 1.0f);
      // How much of the pixel a line covers on each axis; the cap stops a line thinner than a
      // pixel from counting as a whole one.
      const float cx = clampf(half_w - ddx + 0.5f, 0, cap), cy = clampf(half_w - ddy + 0.5f, 0, cap);
      const float a = grid_strength * f32(0.55);
      const float m = 1.0f - a * std::min(line_w, grid) / grid;
      for (float& c : rgb) c = c * (1.0f - a * cx) * (1.0f - a * cy) / std::max(m * m, f32(0.05));
    }
    if (subpixel > f32(0.001)) {
      const float t = std::floor(mesh_divide(x, grid));
      // The column number modulo 3, which picks the channel left at full strength: column 4 gives
      // 1, green.
      const float triad = t - 3.0f * std::floor(t / 3.0f);
      const V3 lane = triad < 0.5f ? V3{1, f32(0.88), f32(0.91)}
                      : triad < 1.5f ? V3{f32(0.90), 1, f32(0.90)}
                                     : V3{f32(0.90), f32(0.91), 1};
      for (int k = 0; k < 3; ++k) rgb[k] = rgb[k] * mixf(1.0f, lane[k], subpixel);
    }
    if (grime_amount > f32(0.001)) {
      const V2 g = grime(x, y, grime_amount);
      for (float& c : rgb) c = c * g[0] + g[1];
    }
    if (drift > f32(0.001))
      for (float& c : rgb) c = c * clampf(p(b.flickDip), 0, 1);
    if (vignette > f32(0.001)) {
      const float k = 1.0f - vignette * f32(0.97) * std::pow(smoothstepf(f32(0.26), f32(1.04), radial), f32(1.35));
      for (float& c : rgb) c = c * k;
    }
    const V3 display{clampf(rgb[0], 0, 1), clampf(rgb[1], 0, 1), clampf(rgb[2], 0, 1)};
    // Mesh and grime can push colour past 1, so the gain and the decoding work from the clamped
    // colour. Alpha skips all the colour steps and is only rounded.
    const float gain = sm::floor_gain(display, lift * tint, p(b.emissiveGain));
    return {look::round_half(decode_display(display[0]) * gain), look::round_half(decode_display(display[1]) * gain),
            look::round_half(decode_display(display[2]) * gain), look::round_half(alpha)};
  }
};

}  // namespace

// The picture's size comes from the block's resolution, so `source` must hold at least that many
// pixels.
std::optional<std::vector<Pixel>> draw(const std::vector<Rgba>& source, const blocks::CrtParams& b,
                                       const blocks::MovesParams& moves) {
  Ctx ctx{source, b, mm::Moves(moves), f32(b.resolution.x), f32(b.resolution.y), f32(b.pixelScale),
          {f32(b.brightness), f32(b.contrast), f32(b.gamma)}, {}};
  // The helper gets the same `flags` that `pixel` writes through the captured `ctx`; a copy would
  // lose the marks.
  return sm::footprint_pixels(static_cast<size_t>(ctx.w), static_cast<size_t>(ctx.h), 1, false, ctx.flags,
                              [&](float x, float y) { return ctx.pixel(x, y); });
}

}  // namespace qv::fx::crt_screen::model
