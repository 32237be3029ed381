/*
 * Computes the contour effect's pixels on the CPU, for comparison with the GPU result. For each
 * output pixel, draw picks a sampling scheme from the variant; ground measures elevation, slope,
 * field and moves at a point, and cut turns an elevation into line, band and colour. Arithmetic
 * stays in 32-bit floats. All samples share one Ctx, whose flags record whether a pixel lies too
 * close to a discontinuity to be compared and whether the settings can be modelled at all.
 */
#include "render/fx/contour/contour_model.h"

#include <algorithm>
#include <cmath>

#include "render/graph/look/shader_math.h"
#include "render/node/twin_math.h"
#include "render/shared/motion/motion_model.h"
#include "render/shared/wgsl/document_sample_model.h"
#include "render/shared/wgsl/grid_model.h"

namespace qv::fx::contour::model {

namespace {

using namespace qv::test::twin;
namespace mm = motion::model;

using V2 = qv::test::twin::Point;
V2 operator+(V2 a, V2 b) { return {a.x + b.x, a.y + b.y}; }

using qv::look::residual_divide;

float luma(const Rgba& c) { return qv::test::twin::luminance(qv::test::twin::rgb(c)); }

// The order matters: lum_at gives the first four, the axis neighbours, a longer reach and more
// weight, and features reads them as right, left, down and up.
const V2 taps[8] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}, {1, 1}, {-1, 1}, {1, -1}, {-1, -1}};

// What ground measures at one point. The elevation e is counted in levels, so whole numbers are
// the contour lines, and slope and grad are levels per output pixel. The defaults of audio and
// field_ink leave the line unchanged when no moves or field are active.
struct Ground {
  float e = 0;
  V2 slope;
  float grad = 0, audio = 1, field_ink = 1, shade = 0;
  Rgba c{};
};

struct Ctx {
  const std::vector<Rgba>& px;
  Size src_size;
  bool raster;
  std::array<float, 4> fg, bg, tide;
  float res_x, res_y, levels, line_width, smoothing, filled, invert, brightness, contrast, gamma, color_mode, gain,
      needs_edge, s;
  mm::Field field;
  mm::Moves moves;
  mm::Flags flags;

  Rgba texel(int x, int y) const { return qv::test::twin::texel_at(px, src_size, x, y); }

  // Set while the shift has moved the point read, so that texel choices
  // near a half are counted fragile.
  bool shifted = false;

  // Ties go to the even number under the default rounding mode, so 2.5 reads texel 2 and 3.5 reads
  // texel 4.
  float round_near(float v) {
    if (shifted) flags.near(fractf(v), 0.5f);
    return std::nearbyint(v);
  }

  // The unit of q depends on the variant: output pixels when raster is set, source texels for the
  // canvas. Callers must convert first, as ground does with its reading lambda.
  Rgba read(V2 q) {
    if (!raster) return texel(static_cast<int>(round_near(q.x)), static_cast<int>(round_near(q.y)));
    const float dx = round_near(residual_divide(q.x, s)), dy = round_near(residual_divide(q.y, s));
    return qv::test::twin::document_sample(px, src_size, dx, dy, s);
  }

  float tone_value(float lum) const {
    float v = qv::test::twin::grid_tone_curve(lum, brightness, contrast, gamma);
    return invert > 0.5f ? 1.0f - v : v;
  }

  // A nearly transparent sample takes the fallback, so the border of the picture does not look
  // like a cliff and draw a false line. A negative fallback means there is none, which is how the
  // centre itself is read. Opaque paper turns this off.
  float lum_at(V2 q, float fallback) {
    const bool opaque = bg[3] >= f32(0.999);
    const Rgba c = read(q);
    float centre = luma(c);
    if (c[3] <= f32(0.001) && !opaque && fallback >= 0) centre = fallback;
    if (smoothing <= f32(0.001)) return centre;
    float r = std::max(0.5f, smoothing);
    if (raster) r = r * s;
    // Diagonal taps are pulled in by 0.7071 so that all eight lie on one circle of radius r.
    const float d = f32(0.7071) * r;
    float sum = centre * 4.0f, weight = 4.0f;
    for (int i = 0; i < 8; ++i) {
      const bool axis = i < 4;
      const float dist = axis ? r : d;
      const Rgba t = read({q.x + taps[i].x * dist, q.y + taps[i].y * dist});
      // Uncovered taps drop out together with their weight, so they do not darken the mean. With
      // all eight present the weights are 4 + 4 x 2 + 4 x 1 = 16.
      if (t[3] > f32(0.001) || opaque) {
        const float w = axis ? 2.0f : 1.0f;
        sum = sum + luma(t) * w;
        weight = weight + w;
      }
    }
    return sum / std::max(f32(0.001), weight);
  }

  mm::Features features(V2 q) {
    const V2 last = raster ? V2{res_x - 1.0f, res_y - 1.0f}
                           : V2{static_cast<float>(src_size.width) - 1.0f, static_cast<float>(src_size.height) - 1.0f};
    auto clamp2 = [&](V2 v) { return V2{clampf(v.x, 0, last.x), clampf(v.y, 0, last.y)}; };
    const Rgba c = read(clamp2(q));
    float edge = 0;
    if (needs_edge > 0.5f) {
      float l[4];
      for (int i = 0; i < 4; ++i) {
        const Rgba t = read(clamp2(q + taps[i]));
        l[i] = mm::moves_luma({t[0], t[1], t[2]});
      }
      // The factor saturates the edge value: any luma gradient of about 0.385 or more counts as a
      // full edge.
      edge = clampf(std::hypot(l[1] - l[0], l[3] - l[2]) * 2.6f, 0, 1);
    }
    return mm::moves_features({c[0], c[1], c[2]}, edge);
  }

  Ground ground(V2 p) {
    const float dx = std::max(res_x, 1.0f), dy = std::max(res_y, 1.0f);
    const V2 n{p.x / dx, p.y / dy};
    auto reading = [&](V2 at) { return raster ? at : V2{residual_divide(at.x, s), residual_divide(at.y, s)}; };
    V2 q = reading(p);
    V2 wp = p;
    // Cleared before the shift is worked out, because the features read for it are still taken at
    // the unmoved point. It then stays set for every later read of this point, including those of
    // cut.
    shifted = false;
    if (moves.shift()) {
      const auto o = moves.offset(flags, features(q), n.x, n.y, res_y / 40.0f, res_x, res_y);
      wp = {p.x - o[0], p.y - o[1]};
      q = reading(wp);
      shifted = wp.x != p.x || wp.y != p.y;
    }
    Ground g;
    g.c = read(q);
    const float centre = lum_at(q, -1);
    const float lr = lum_at(q + V2{1, 0}, centre), ll = lum_at(q + V2{-1, 0}, centre);
    const float ld = lum_at(q + V2{0, 1}, centre), lu = lum_at(q + V2{0, -1}, centre);
    float t = 0;
    // The tide raises the whole map by 0 to tide[0] levels. When tide[1] x tide[3] is whole the
    // cosine is 1 and the lift is zero; halfway between, the lift is the full tide[0].
    if (tide[0] > f32(0.001)) t = tide[0] * 0.5f * (1.0f - std::cos(f32(6.28318530718) * tide[1] * tide[3]));
    const float center_tone = tone_value(centre);
    const float lv = std::max(2.0f, std::nearbyint(levels));
    float shift = 0;
    g.shade = center_tone;
    if (field.active()) {
      const float nx = residual_divide(wp.x, dx), ny = residual_divide(wp.y, dy);
      const float pumped = field.pump(center_tone);
      const float value = field.at(flags, nx, ny, field.phase(), pumped);
      const float blended = field.mode_on() ? field.blend_unit(pumped, value) : pumped;
      // A change in tone becomes a change in elevation: with 11 levels, a field that raises the
      // tone by 0.1 lifts the ground by 1.1 levels.
      shift = (blended - center_tone) * lv;
      g.shade = field.replace() ? value : pumped;
      const auto gap = field.gap_factors(flags, value);
      g.field_ink = gap[0] * gap[1] * field.reveal_factors(flags, nx, ny, blended)[0];
    }
    // The same lift goes into all five elevations and cancels in the differences below, so tide
    // and field move the lines without changing the gradient that sets their width.
    const float lift = t + shift;
    g.e = tone_value(centre) * lv + lift;
    const float er = tone_value(lr) * lv + lift, el = tone_value(ll) * lv + lift;
    const float ed = tone_value(ld) * lv + lift, eu = tone_value(lu) * lv + lift;
    // The two neighbours lie two steps apart, hence one half. On the canvas a step is one source
    // texel, which covers s output pixels, so dividing by s keeps the gradient per output pixel.
    const float per = raster ? 0.5f : 0.5f / s;
    g.grad = std::max(std::fabs(er - el), std::fabs(ed - eu)) * per;
    g.slope = {(er - el) * per, (ed - eu) * per};
    // 0.625 x 1.6 is 1, so a size factor that returns its base unchanged leaves the line as it
    // was.
    if (moves.active()) g.audio = moves.size_factor(flags, features(q), f32(0.625), n.x, n.y) * f32(1.6);
    return g;
  }

  // The elevation is passed apart from the Ground so that one reading can serve several samples,
  // each with its own e and source colour c.
  Rgba cut(const Ground& g, float e, const Rgba& c) {
    if (c[3] < 10.0f / 255.0f) return {0, 0, 0, 0};
    const float lv = std::max(2.0f, std::nearbyint(levels));
    // Distance to the nearest whole level, at most 0.5; an elevation of 3.9 gives 0.1.
    const float boundary = std::min(fractf(e), 1.0f - fractf(e));
    // Multiplying by the gradient turns a width in pixels into one in levels: at 0.1 levels per
    // pixel, a width of 1.2 covers 0.12 levels on each side of the crossing. The line thus stays
    // equally wide on steep and gentle ground.
    const float width = std::max(f32(0.0005), g.grad * line_width * clampf(g.audio, 0, f32(2.2)));
    const float aa = std::max(f32(0.0005), g.grad * f32(0.18) + f32(0.0005));
    // A steep smoothstep turns float noise in the elevation into visible steps.
    if (boundary > width - 2e-3f && boundary < width + aa + 2e-3f && aa < 0.05f) flags.fragile = true;
    // Audio below 1 both thins and fades the line; above 1 it only thickens it, since the opacity
    // factor stops at 1.
    const float line_alpha = (1.0f - smoothstepf(width, width + aa, boundary)) * std::min(1.0f, g.audio) * g.field_ink;
    const bool fill = filled > 0.5f;
    if (fill) {
      // The band number jumps at every whole elevation, so a fraction near either 0 or 1 makes the
      // pixel fragile.
      flags.near(fractf(e), 0);
      flags.near(fractf(e), 1);
    }
    // Tone 0 is ink and 1 is paper. Without fill the ground is plain paper; with fill, an
    // elevation of 3.4 on 5 levels gives 3 / 5 = 0.6.
    const float band = fill ? std::floor(e) / lv : 1.0f;
    const float tone = mixf(band, 0, line_alpha);
    const float k = std::max(gain, 0.0f);
    Rgba out;
    for (int i = 0; i < 3; ++i) {
      float v = mixf(fg[i] * k, bg[i], clampf(tone, 0, 1));
      if (color_mode > 1.5f)
        v = mixf(c[i], fg[i], f32(0.32)) * mixf(1.0f, k, line_alpha);
      else if (color_mode > 0.5f)
        v = c[i] * mixf(1.0f, k, line_alpha);
      out[i] = v;
    }
    if (field.palette_on() && field.active()) {
      // The palette replaces whatever the colour mode produced: bands go back to the ink and paper
      // mix, and only the line takes the palette colour.
      const auto pal = field.palette_color(g.shade);
      for (int i = 0; i < 3; ++i) out[i] = mixf(mixf(fg[i] * k, bg[i], clampf(band, 0, 1)), pal[i] * k, line_alpha);
    }
    out[3] = std::max(bg[3], std::max(fill ? c[3] : 0.0f, line_alpha * c[3]));
    return out;
  }

  Rgba look(V2 p) {
    const Ground g = ground(p);
    return cut(g, g.e, g.c);
  }
};

}  // namespace

// Returns nothing as soon as one pixel meets a setting the model does not support; the caller gets
// no partial picture.
std::optional<std::vector<Pixel>> draw(const std::vector<Rgba>& source, Size source_size, Size output_size,
                                       Variant variant, const Blocks& b) {
  const blocks::ContourParams& p = b.params;
  Ctx c{source,
        source_size,
        variant != Variant::canvas,
        f4(p.fg),
        f4(p.bg),
        f4(p.tide),
        f32(p.resolution.x),
        f32(p.resolution.y),
        f32(p.levels),
        f32(p.lineWidth),
        f32(p.lineSmoothing),
        f32(p.filled),
        f32(p.invert),
        f32(p.brightness),
        f32(p.contrast),
        f32(p.gamma),
        f32(p.colorMode),
        f32(p.emissiveGain),
        f32(p.needsEdge),
        f32(p.pixelScale),
        mm::Field(b.field),
        mm::Moves(b.moves),
        {}};
  // Samples per side: a scale of 0.5 gives 2, 0.3 gives 4, and 1 or more gives 1. The offsets are
  // centred on the pixel, so k = 2 places samples at -0.25 and 0.25.
  const int k = static_cast<int>(clampf(std::ceil(1.0f / c.s), 1, 4));
  auto offset = [&](int i) {
    return V2{(static_cast<float>(i % k) + 0.5f) / static_cast<float>(k) - 0.5f,
              (static_cast<float>(i / k) + 0.5f) / static_cast<float>(k) - 0.5f};
  };

  std::vector<Pixel> out(static_cast<size_t>(output_size.width) * output_size.height);
  for (uint32_t y = 0; y < output_size.height; ++y) {
    for (uint32_t x = 0; x < output_size.width; ++x) {
      // Reset per pixel and not per sample, so one fragile sample marks the whole averaged pixel.
      c.flags.fragile = false;
      const V2 centre{static_cast<float>(x) + 0.5f, static_cast<float>(y) + 0.5f};
      Rgba result{};
      if (variant == Variant::scale1 || (variant == Variant::canvas && c.s >= 1.0f)) {
        result = c.look(centre);
      } else if (variant == Variant::fine) {
        for (int i = 0; i < k * k; ++i) {
          const Rgba s = c.look(centre + offset(i));
          for (int j = 0; j < 4; ++j) result[j] += s[j];
        }
        for (float& v : result) v = v / static_cast<float>(k * k);
      } else {
        // Below scale 1 the canvas measures the ground once and carries its elevation along the
        // slope to each sample, reading only the colour anew. When the centre is uncovered, that
        // one reading is no basis for the others, so each sample is measured in full.
        const Ground g = c.ground(centre);
        for (int i = 0; i < k * k; ++i) {
          const V2 o = offset(i);
          Rgba s;
          if (g.c[3] < 10.0f / 255.0f) {
            s = c.look(centre + o);
          } else {
            const V2 at = centre + o;
            s = c.cut(g, g.e + (g.slope.x * o.x + g.slope.y * o.y),
                      c.read({residual_divide(at.x, c.s), residual_divide(at.y, c.s)}));
          }
          for (int j = 0; j < 4; ++j) result[j] += s[j];
        }
        for (float& v : result) v = v / static_cast<float>(k * k);
      }
      if (!c.flags.supported) return std::nullopt;
      Pixel& px = out[static_cast<size_t>(y) * output_size.width + x];
      px.rgba = result;
      px.fragile = c.flags.fragile;
    }
  }
  return out;
}

}  // namespace qv::fx::contour::model
