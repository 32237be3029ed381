/*
 * Computes the edge picture on the CPU, so that tests can compare GPU pixels with it. draw unpacks
 * the parameter block into a Ctx of floats, and averaged_pixels calls look for the sample points
 * of each output pixel. look moves the point, finds its cell, takes a Sobel gradient around the
 * cell centre, adjusts the threshold and then mixes ink and paper. Along the way, flags collects
 * values that lie close to a decision, where a last-bit difference could flip the result.
 */
#include "render/fx/edge/edge_model.h"

#include <algorithm>
#include <cmath>

#include "render/graph/look/shader_math.h"
#include "render/node/twin_math.h"
#include "render/node/twin_samples.h"
#include "render/shared/motion/motion_model.h"
#include "render/shared/wgsl/grid_model.h"

namespace qv::fx::edge::model {

namespace {

using namespace qv::test::twin;
namespace mm = motion::model;

using V2 = qv::test::twin::Point;

using qv::look::reciprocal_divide;

// A fused multiply-add rounds once, so rewriting this as a product and a sum can change the last
// bit.
Rgba lerp(const Rgba& a, const Rgba& b, float w) {
  return {std::fma(b[0] - a[0], w, a[0]), std::fma(b[1] - a[1], w, a[1]), std::fma(b[2] - a[2], w, a[2]),
          std::fma(b[3] - a[3], w, a[3])};
}

// Hash of a cell and a seed, as the fractional part of a scaled sine. The large multiplier
// magnifies last-bit differences, so the fused steps and repro_sin matter here.
float noise(float x, float y, float seed) {
  const float v =
      std::fma(look::repro_sin(std::fma(x, f32(12.9898), std::fma(y, f32(78.233), std::fma(seed, f32(37.719), 0.0f)))),
               f32(43758.5453), 0.0f);
  return v - std::floor(v);
}

float luma(const Rgba& c) { return qv::test::twin::luminance(qv::test::twin::rgb(c)); }

// Built by aggregate initialization in draw, so the member order must match the list there. px is
// a reference; the source must outlive the context.
struct Ctx {
  const std::vector<Rgba>& px;
  Size src_size;
  std::array<float, 4> fg, bg, crawl;
  float res_x, res_y, threshold, stride, invert, brightness, contrast, gamma, gain, needs_edge, s;
  mm::Field field;
  mm::Moves moves;
  mm::Flags flags;

  Rgba texel(int x, int y) const { return qv::test::twin::texel_at(px, src_size, x, y); }

  Rgba sample_at(V2 p) {
    const float qx = reciprocal_divide(p.x, s), qy = reciprocal_divide(p.y, s);
    // Halves round to even, as the shading language's round does.
    const float pxl = std::nearbyint(qx), pyl = std::nearbyint(qy);
    // Source texels per grid step. At scale 1 the texel is read directly. An 8 px source under a
    // 16 px output gives 0.5, so grid index 3 lands at 3.5 * 0.5 - 0.5 = 1.25 and blends texels 1
    // and 2 with weight 0.25. The ratio of the widths serves both axes.
    const float scale = reciprocal_divide(s * static_cast<float>(src_size.width), res_x);
    if (scale == 1.0f) return texel(static_cast<int>(pxl), static_cast<int>(pyl));
    const float placex = (pxl + 0.5f) * scale - 0.5f, placey = (pyl + 0.5f) * scale - 0.5f;
    const int bx = static_cast<int>(std::floor(placex)), by = static_cast<int>(std::floor(placey));
    const float wx = placex - std::floor(placex), wy = placey - std::floor(placey);
    const Rgba top = lerp(texel(bx, by), texel(bx + 1, by), wx);
    const Rgba bottom = lerp(texel(bx, by + 1), texel(bx + 1, by + 1), wx);
    return lerp(top, bottom, wy);
  }

  mm::Features features(V2 p) {
    const V2 last{res_x - 1.0f, res_y - 1.0f};
    auto clamp2 = [&](V2 q) { return V2{clampf(q.x, 0, last.x), clampf(q.y, 0, last.y)}; };
    const Rgba c = sample_at(clamp2(p));
    float edge = 0;
    // The four extra samples are taken only when a move asks for the edge measure; otherwise it
    // stays 0.
    if (needs_edge > 0.5f) {
      const V2 taps[4] = {{-1, 0}, {1, 0}, {0, -1}, {0, 1}};
      float l[4];
      for (int i = 0; i < 4; ++i) {
        const Rgba t = sample_at(clamp2({p.x + taps[i].x * s, p.y + taps[i].y * s}));
        l[i] = mm::moves_luma({t[0], t[1], t[2]});
      }
      edge = clampf(std::hypot(l[0] - l[1], l[2] - l[3]) * 2.6f, 0, 1);
    }
    return mm::moves_features({c[0], c[1], c[2]}, edge);
  }

  Rgba look(V2 p) {
    const float dx = std::max(res_x, 1.0f), dy = std::max(res_y, 1.0f);
    V2 wp = p;
    // Shift first, because the moved point decides which cell is drawn. The features come from the
    // unmoved point.
    if (moves.shift()) {
      const auto o = moves.offset(flags, features(p), p.x / dx, p.y / dy, res_y / 40.0f, res_x, res_y);
      wp = {p.x - o[0], p.y - o[1]};
    }
    const float ux = reciprocal_divide(wp.x, stride), uy = reciprocal_divide(wp.y, stride);
    if (wp.x != p.x || wp.y != p.y) {
      // The moved point's cell and texel are decisions of the offset.
      for (float u : {ux, uy}) {
        flags.near(fractf(u), 0);
        flags.near(fractf(u), 1);
      }
      flags.near(fractf(reciprocal_divide(wp.x, s)), 0.5f);
      flags.near(fractf(reciprocal_divide(wp.y, s)), 0.5f);
    }
    const float ix = std::floor(ux), iy = std::floor(uy);
    // Everything in a cell is decided at its centre, which makes wide lines blocky: with stride 3,
    // x = 7 falls in cell 2, centred at 7.5.
    const V2 cell{std::fma(ix, stride, 0.5f * stride), std::fma(iy, stride, 0.5f * stride)};

    const float current_alpha = sample_at(wp)[3];
    const Rgba source = sample_at(cell);
    // The two sums below index the tones by this order: 0 to 2 are the left column, 3 to 5 the
    // right, 6 and 7 the middle top and bottom.
    const V2 offs[8] = {{-1, -1}, {-1, 0}, {-1, 1}, {1, -1}, {1, 0}, {1, 1}, {0, -1}, {0, 1}};
    float tone[8];
    float edge_a = source[3];
    for (int i = 0; i < 8; ++i) {
      const Rgba c = sample_at({cell.x + offs[i].x * s, cell.y + offs[i].y * s});
      tone[i] = grid_tone_curve(luma(c), brightness, contrast, gamma) * c[3];
      // Take the greatest alpha of the nine samples, so an edge next to uncovered pixels keeps its
      // coverage.
      edge_a = std::max(edge_a, c[3]);
    }
    // Right minus left, with the middle row doubled. A vertical step from tone 0 to 1 gives 1 + 2
    // + 1 = 4.
    const float gx = -tone[0] - 2.0f * tone[1] - tone[2] + tone[3] + 2.0f * tone[4] + tone[5];
    const float gy = -tone[0] - 2.0f * tone[6] - tone[3] + tone[2] + 2.0f * tone[7] + tone[5];

    float thr = threshold;
    bool dropped = false;
    const float drift = crawl[0];
    if (drift > 0.001f) {
      const float cx = std::floor(cell.x / s), cy = std::floor(cell.y / s);
      const float progress = crawl[3];
      const float n = noise(cx, cy, 101.0f);
      const float angle = std::fma(f32(6.28318530718), std::fma(crawl[1], progress, 0.0f) + n, 0.0f);
      const float wobble = std::fma(look::repro_sin(angle), f32(0.2), 0.0f);
      // The wobble reaches 0.2 either way, so at drift 1 the threshold swings between 0.8 and 1.2
      // times its value.
      thr = std::fma(threshold, std::fma(wobble, drift, 1.0f), 0.0f);
      const float tick = std::floor(progress * crawl[2]);
      const float d = noise(cx, cy, 103.0f + tick);
      flags.near(d, 0.1f * drift);
      // Drops about one cell in ten at drift 1. The seed changes with the tick, so a different set
      // of cells drops out at each one.
      dropped = d < f32(0.1) * drift;
    }

    if (moves.active()) {
      // 0.625 * 1.6 is 1, so a size factor of 0.625 leaves the threshold as it is; a larger one
      // lowers it and lets more ink through.
      const float scale =
          moves.size_factor(flags, features(cell), f32(0.625), cell.x / dx, cell.y / dy) * f32(1.6);
      thr = thr / std::max(scale, f32(0.001));
    }

    float field_ink = 1, field_size = 1;
    const bool palette_on = field.palette_on();
    std::array<float, 3> palette_ink{};
    const bool field_on = field.active();
    if (field_on) {
      const float nx = cell.x / dx, ny = cell.y / dy;
      float lum = 0;
      for (float t : tone) lum += t;
      lum = lum / 8.0f;
      const float tv = field.pump(lum);
      const float f = field.at(flags, nx, ny, field.phase(), tv);
      const float lift = field.mode_on() ? field.blend_unit(tv, f) - tv : 0.0f;
      // A lift of 0.5 halves the threshold. The floor of 0.05 keeps a lift of 1 or more from
      // making it zero or negative.
      thr = thr * std::max(f32(0.05), 1.0f - lift);
      const auto gap = field.gap_factors(flags, f);
      const auto reveal = field.reveal_factors(flags, nx, ny, tv + lift);
      field_ink = gap[0] * reveal[0];
      field_size = gap[1];
      if (palette_on) palette_ink = field.palette_color(field.replace() ? f : tv);
    }

    // Below full size only the middle of the cell may carry ink: with stride 4 and size 0.5,
    // points within 1 of the centre on both axes.
    const float reach = 0.5f * stride * field_size;
    const bool keep =
        field_size >= f32(0.9999) || (std::fabs(wp.x - cell.x) <= reach && std::fabs(wp.y - cell.y) <= reach);
    const float g = std::sqrt(gx * gx + gy * gy);
    flags.near(g, thr);
    const bool is_edge = g > thr && !dropped && keep && field_ink > f32(0.004);

    const bool inverted = invert > 0.5f;
    // Invert swaps only the colours; the paper opacity still comes from bg[3].
    const std::array<float, 3> paper = inverted ? std::array<float, 3>{fg[0], fg[1], fg[2]}
                                                : std::array<float, 3>{bg[0], bg[1], bg[2]};
    std::array<float, 3> ink = inverted ? std::array<float, 3>{bg[0], bg[1], bg[2]}
                                        : std::array<float, 3>{fg[0], fg[1], fg[2]};
    if (palette_on && field_on) ink = palette_ink;
    const float k = std::max(gain, 0.0f);
    for (float& c : ink) c *= k;

    // The alpha at the point itself multiplies both cases, so an uncovered pixel stays uncovered
    // even inside an inked cell.
    const float coverage = clampf((is_edge ? edge_a : source[3]) * current_alpha, 0, 1);
    std::array<float, 3> ink_rgb = ink;
    if (field_ink < f32(0.9999))
      for (int i = 0; i < 3; ++i) ink_rgb[i] = paper[i] * (1.0f - field_ink) + ink[i] * field_ink;
    const float paper_a = clampf(bg[3], 0, 1);
    if (paper_a < f32(0.999)) {
      const float line_a = is_edge ? clampf(field_ink, 0, 1) : 0.0f;
      const float cover_a = line_a + paper_a * (1.0f - line_a);
      const float div = std::max(cover_a, f32(0.00001));
      Rgba out;
      // Line over paper, divided by the joint alpha because the output is not premultiplied. Field
      // ink 0.5 over paper 0.5 covers 0.5 + 0.25 = 0.75. The unmixed ink is used here, since
      // line_a already carries the fade; ink_rgb would apply it twice.
      for (int i = 0; i < 3; ++i) out[i] = (ink[i] * line_a + paper[i] * paper_a * (1.0f - line_a)) / div;
      out[3] = coverage * cover_a;
      return out;
    }
    const auto& rgb = is_edge ? ink_rgb : paper;
    return {rgb[0], rgb[1], rgb[2], std::max(bg[3] * coverage, coverage)};
  }
};

}  // namespace

std::optional<std::vector<Pixel>> draw(const std::vector<Rgba>& source, Size source_size, Size output_size,
                                       const Blocks& b) {
  const blocks::EdgeParams& p = b.params;
  Ctx c{source,
        source_size,
        f4(p.fg),
        f4(p.bg),
        f4(p.crawl),
        f32(p.resolution.x),
        f32(p.resolution.y),
        f32(p.threshold),
        f32(p.lineWidth),
        f32(p.invert),
        f32(p.brightness),
        f32(p.contrast),
        f32(p.gamma),
        f32(p.emissiveGain),
        f32(p.needsEdge),
        f32(p.pixelScale),
        mm::Field(b.field),
        mm::Moves(b.moves),
        {}};

  // Below a pixel scale of 1, take k x k samples per pixel: 0.5 gives 2, and 0.2 would give 5 but
  // is held at 4.
  int k = 1;
  if (c.s < 1.0f) k = static_cast<int>(clampf(std::ceil(1.0f / c.s), 1, 4));

  return test::averaged_pixels<Pixel>(output_size, k, c.flags, [&](float x, float y) { return c.look({x, y}); });
}

}  // namespace qv::fx::edge::model
