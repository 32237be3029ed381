/*
 * Works out on the CPU the pixels that the wave program should draw. The outer function picks how
 * many points to shade in each pixel, and a context shades each point: it undoes the moves' shift,
 * finds the row, gathers ink and halo from that row and its two neighbours, and mixes them over
 * the background. The context is reused for all pixels, so its fragile flag is cleared before each
 * one, while a case the motion model does not support ends the whole draw.
 */
#include "render/fx/wave/wave_model.h"

#include <algorithm>
#include <cmath>

#include "render/graph/look/shader_math.h"
#include "render/node/twin_math.h"
#include "render/shared/motion/motion_model.h"
#include "render/node/twin_samples.h"
#include "render/shared/wgsl/document_sample_model.h"
#include "render/shared/wgsl/grid_model.h"

namespace qv::fx::wave::model {

namespace {

using namespace qv::test::twin;
namespace mm = motion::model;

using V2 = qv::test::twin::Point;

using qv::look::residual_divide;

// Filled by position in the function at the end, so the order of the fields must stay in step with
// that list.
struct Ctx {
  const std::vector<Rgba>& px;
  Size src_size;
  std::array<float, 4> fg, bg;
  float res_x, res_y, ps, line_count, amplitude, frequency, line_width, brightness, contrast, gamma, color_mode,
      travel, gain, ink_glow, needs_edge, warp_steps;
  mm::Field field;
  mm::Moves moves;
  mm::Flags flags;

  Rgba texel(int x, int y) const { return qv::test::twin::texel_at(px, src_size, x, y); }

  // Takes a position in output pixels, divides it by the pixel scale and rounds it to a whole
  // document place before reading: 21 at scale 2 is 10.5, which goes to the even 10.
  Rgba sample_at(V2 p) {
    const float scale = ps * static_cast<float>(src_size.width) / res_x;
    const float qx = residual_divide(p.x, ps), qy = residual_divide(p.y, ps);
    if (shifted) {
      flags.near(fractf(qx), 0.5f);
      flags.near(fractf(qy), 0.5f);
    }
    const float dx = std::nearbyint(qx), dy = std::nearbyint(qy);
    return qv::test::twin::document_sample(px, src_size, dx, dy, scale);
  }

  float tone_value(float l) const {
    return qv::test::twin::grid_tone_curve(l, brightness, contrast, gamma);
  }

  static float luma(const Rgba& c) { return c[0] * f32(0.2126) + c[1] * f32(0.7152) + c[2] * f32(0.0722); }

  // Set while the shift has moved the point read, so that texel choices
  // near a half are counted fragile.
  bool shifted = false;

  // What the moves may react to at a point. The edge compares luma one document pixel to either
  // side and costs four more reads, so it is skipped unless a move asks for it.
  mm::Features features_at(V2 p) {
    float edge = 0;
    if (needs_edge > 0.5f) {
      auto l = [&](V2 q) {
        const Rgba c = sample_at(q);
        return mm::moves_luma({c[0], c[1], c[2]});
      };
      const float left = l({p.x - ps, p.y}), right = l({p.x + ps, p.y});
      const float top = l({p.x, p.y - ps}), bottom = l({p.x, p.y + ps});
      edge = clampf(std::hypot(left - right, top - bottom) * 2.6f, 0, 1);
    }
    const Rgba c = sample_at(p);
    return mm::moves_features({c[0], c[1], c[2]}, edge);
  }

  // floor(v), counted fragile within a hair of the next whole number.
  float floor_near(float v) {
    flags.near(fractf(v), 0);
    flags.near(fractf(v), 1);
    return std::floor(v);
  }

  // The shift's warp: the point whose row cell, shifted, lands on p.
  V2 warped(V2 p, float row_h) {
    V2 at = p;
    const int steps = static_cast<int>(warp_steps);
    for (int i = 0; i < steps; ++i) {
      const float qx = std::max(res_x, 1.0f), qy = std::max(row_h, 1.0f);
      // The offset is read at the start of the row cell that holds the current guess, so that it
      // is the same across the row: with rows 10 high, y = 37 reads at 30.
      const V2 origin{floor_near(residual_divide(at.x, qx)) * qx, floor_near(residual_divide(at.y, qy)) * qy};
      const auto o = moves.offset(flags, features_at(origin), origin.x / std::max(res_x, 1.0f),
                                  origin.y / std::max(res_y, 1.0f), row_h, res_x, res_y);
      // Each step subtracts from p, not from the last guess, so the steps refine one offset
      // instead of adding several up.
      at = {p.x - o[0], p.y - o[1]};
    }
    return at;
  }

  // Shades one point. Everything about the lines uses the shifted point, and each of the three
  // rows adds to the result through a maximum.
  Rgba mark(V2 p) {
    const float count = std::max(8.0f, std::nearbyint(line_count));
    const float lw = std::max(0.2f * ps, line_width);
    const float row_h = residual_divide(res_y, count);
    const float canvas_step = res_x / static_cast<float>(src_size.width);
    V2 look{0, 0};
    // When a source texel covers several output pixels, reads go to the texel's centre: with a
    // step of 2, x = 5.5 lies in texel 2, whose centre is 5, so the correction is -0.5. It moves
    // only the reads, not the lines.
    if (canvas_step > 1.0f)
      look = {(std::floor(residual_divide(p.x, canvas_step)) + 0.5f) * canvas_step - p.x,
              (std::floor(residual_divide(p.y, canvas_step)) + 0.5f) * canvas_step - p.y};
    // Cleared before the warp, since the flag may still be set from the last point and the reads
    // inside the warp would then be counted.
    shifted = false;
    const V2 wp = moves.shift() ? warped(p, row_h) : p;
    shifted = wp.x != p.x || wp.y != p.y;
    const float row_at = residual_divide(wp.y, row_h);
    const float row = clampf(shifted ? floor_near(row_at) : std::floor(row_at), 0, count - 1);
    const Rgba source = sample_at({wp.x + look.x, wp.y + look.y});
    float aw = lw;
    if (moves.active())
      aw = lw * clampf(moves.size_factor(flags, features_at({wp.x + look.x, wp.y + look.y}), f32(0.625),
                                         wp.x / std::max(res_x, 1.0f), wp.y / std::max(res_y, 1.0f)) *
                           f32(1.6),
                       f32(0.05), f32(2.2));
    const float halo_spread = std::max(ink_glow, 0.0f) * row_h * 0.5f;
    const bool field_on = field.mode_on() || field.pump_on();
    float ink = 0, line_alpha = 0, halo = 0, ink_shade = 0;
    // A line can swing into the next row, so the rows above and below are tried too. At the top
    // and bottom the clamp repeats the edge row, which changes nothing because the results are
    // combined by maximum.
    for (int d = -1; d <= 1; ++d) {
      const float r = clampf(row + static_cast<float>(d), 0, count - 1);
      const float base_y = (r + 0.5f) * row_h;
      const Rgba row_src = sample_at({wp.x + look.x, base_y});
      const float lum = tone_value(luma(row_src));
      // Each product goes through `fma` with a zero addend, so it is rounded by itself before it
      // enters the sum.
      const float phase = std::fma(std::fma(residual_divide(wp.x, ps), f32(0.015), 0.0f), frequency, 0.0f) +
                          std::fma(r, f32(0.8), 0.0f) + travel;
      const float swing = std::sin(phase);
      float y_line = base_y + swing * amplitude * (1.0f - lum);
      std::array<float, 2> gap{1, 1};
      float shade = lum;
      if (field_on) {
        const float nx = residual_divide(wp.x, std::max(res_x, 1.0f));
        const float ny = residual_divide(base_y, std::max(res_y, 1.0f));
        const float pumped = field.pump(lum);
        const float fv = field.at(flags, nx, ny, field.phase(), pumped);
        const float field_lum = field.mode_on() ? field.blend_unit(pumped, fv) : pumped;
        // The field replaces the tone that set the swing above, so the line's place is worked out
        // again from the row's centre.
        y_line = base_y + swing * amplitude * (1.0f - field_lum);
        shade = field.replace() ? fv : pumped;
        gap = field.gap_factors(flags, fv);
      }
      const float dist = std::fabs(wp.y - y_line);
      // Without a gap the width passes through untouched; only a line changed by the field gets
      // the lower limit.
      const bool plain = gap[0] > f32(0.9999) && gap[1] > f32(0.9999);
      const float w = plain ? aw : std::max(f32(0.05) * ps, aw * gap[1]);
      const float g = plain ? 1.0f : gap[0];
      flags.near(dist, 0.9f * w);
      if (dist < f32(0.9) * w) {
        // Full ink up to 0.35 of the width, fading to none at 0.9: for a width of 1.2, from 0.42
        // to 1.08 pixels.
        const float line_ink = (1.0f - smoothstepf(f32(0.35) * w, f32(0.9) * w, dist)) * g;
        // Must come before the maximum below, as it compares with the strongest ink so far to keep
        // the shade of the line that wins.
        if (line_ink > ink) ink_shade = shade;
        ink = std::max(ink, line_ink);
        line_alpha = std::max(line_alpha, line_ink * row_src[3]);
      }
      // The test also keeps a spread of 0 out of the division. With rows 10 high and a glow of 1
      // the spread is 5, so 5 pixels beyond the line the halo is down to about 0.37.
      if (halo_spread > 0) {
        const float outside = std::max(dist - f32(0.45) * w, 0.0f);
        halo = std::max(halo, std::exp(-outside / halo_spread) * clampf(row_src[3], 0, 1) * g);
      }
    }
    std::array<float, 3> colour{fg[0], fg[1], fg[2]};
    if (color_mode > 1.5f)
      for (int i = 0; i < 3; ++i) colour[i] = mixf(source[i], fg[i], f32(0.45));
    else if (color_mode > 0.5f)
      colour = {source[0], source[1], source[2]};
    // Comes after the colour mode, so an active palette replaces whichever colour was chosen.
    if (field.palette_on() && field.active()) colour = field.palette_color(ink_shade);
    const float coverage = clampf(ink, 0, 1);
    Rgba out;
    for (int i = 0; i < 3; ++i) {
      const float lit = colour[i] * std::max(gain, 0.0f);
      // The halo is added rather than mixed, and fades out as the ink covers the point, so a line
      // is not brightened by its own halo.
      out[i] = mixf(bg[i], lit, coverage) + lit * std::max(ink_glow, 0.0f) * halo * (1.0f - coverage);
    }
    out[3] = std::max(bg[3] * clampf(source[3], 0, 1), line_alpha * source[3]);
    return out;
  }
};

}  // namespace

std::optional<std::vector<Pixel>> draw(const std::vector<Rgba>& source, Size source_size, Size output_size,
                                       const Blocks& b) {
  const blocks::WaveParams& p = b.params;
  Ctx c{source,           source_size,        f4(p.fg),          f4(p.bg),          f32(p.resolution.x),
        f32(p.resolution.y), f32(p.pixelScale), f32(p.lineCount), f32(p.amplitude),  f32(p.frequency),
        f32(p.lineWidth), f32(p.brightness),  f32(p.contrast),   f32(p.gamma),      f32(p.colorMode),
        f32(p.travel),    f32(p.emissiveGain), f32(p.inkGlow),   f32(p.needsEdge),  f32(p.warpSteps),
        mm::Field(b.field),
        mm::Moves(b.moves), {}};
  const bool whole = c.ps >= 1.0f;
  const float ratio = 1.0f / c.ps;
  // Below scale 1 a pixel is split into n by n points, at most 4 by 4: scale 0.5 gives 2 by 2.
  const int n = whole ? 1 : static_cast<int>(clampf(std::ceil(ratio), 1, 4));
  // If the ratio is a whole number up to 4, one tap per point is enough. Scale 0.4 has ratio 2.5
  // and n = 3, so each of its 9 points takes four taps.
  const bool aligned = std::fabs(ratio - static_cast<float>(n)) < f32(0.0001);
  const int taps = whole || aligned ? 1 : 4;
  const float size_x = residual_divide(c.res_x, c.ps), size_y = residual_divide(c.res_y, c.ps);

  std::vector<Pixel> out(static_cast<size_t>(output_size.width) * output_size.height);
  for (uint32_t y = 0; y < output_size.height; ++y) {
    for (uint32_t x = 0; x < output_size.width; ++x) {
      // Cleared per pixel, not per point: a close decision at any of its points marks the whole
      // pixel.
      c.flags.fragile = false;
      Rgba sum{};
      for (int k = 0; k < n * n; ++k) {
        const auto [ox, oy] = test::subsample_offset(k, n);
        const V2 at = whole ? V2{x + 0.5f, y + 0.5f} : V2{x + 0.5f + ox, y + 0.5f + oy};
        if (taps == 1) {
          const Rgba m = c.mark(at);
          for (int j = 0; j < 4; ++j) sum[j] += m[j];
          continue;
        }
        // Blends the marks at the four nearest document pixel centres; the half moves the grid so
        // that whole numbers fall on those centres.
        const float qx = residual_divide(at.x, c.ps) - 0.5f, qy = residual_divide(at.y, c.ps) - 0.5f;
        const float lx = std::floor(qx), ly = std::floor(qy), fx = fractf(qx), fy = fractf(qy);
        for (int t = 0; t < 4; ++t) {
          const float cx = static_cast<float>(t % 2), cy = static_cast<float>(t / 2);
          // The clamp holds taps at the border inside the picture, where the edge centre is then
          // used twice.
          const V2 pt{(clampf(lx + cx, 0, size_x - 1) + 0.5f) * c.ps, (clampf(ly + cy, 0, size_y - 1) + 0.5f) * c.ps};
          // With cx and cy at 0 or 1 this picks one weight per axis, and the four products add up
          // to 1.
          const float w = mixf(1.0f - fx, fx, cx) * mixf(1.0f - fy, fy, cy);
          const Rgba m = c.mark(pt);
          for (int j = 0; j < 4; ++j) sum[j] += m[j] * w;
        }
      }
      if (!c.flags.supported) return std::nullopt;
      Pixel& px = out[static_cast<size_t>(y) * output_size.width + x];
      for (int j = 0; j < 4; ++j) px.rgba[j] = sum[j] / static_cast<float>(n * n);
      px.fragile = c.flags.fragile;
    }
  }
  return out;
}

}  // namespace qv::fx::wave::model
