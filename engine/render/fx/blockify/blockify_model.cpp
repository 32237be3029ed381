/*
 * Computes on the CPU the pixels that the blockify shaders should draw, so that tests can compare
 * the two. draw narrows the blocks to f32 in a Ctx and runs mark for each output position, either
 * once or as an average of sub-samples. mark finds the block under the position, averages the
 * picture there, applies tone, field and moves, and lays the result over the paper. Decisions
 * close to their threshold are reported through the shared flags as they are met, so a new
 * threshold needs its own report.
 */
#include "render/fx/blockify/blockify_model.h"

#include <algorithm>
#include <cmath>

#include "render/graph/look/shader_math.h"
#include "render/node/twin_math.h"
#include "render/node/twin_samples.h"
#include "render/shared/motion/motion_model.h"
#include "render/shared/wgsl/grid_model.h"

namespace qv::fx::blockify::model {

namespace {

using look::f32;
using namespace qv::test::twin;
namespace mm = motion::model;

// Holds the picture by reference, so the pixel vector must outlive it. Values are narrowed to
// float once, on construction, to keep later arithmetic in the shader's precision.
struct Ctx {
  const std::vector<Rgba>& px;
  Size src;
  bool canvas;
  mm::Field field;
  mm::Moves moves;
  mm::Flags flags;
  V4 fg, bg, tone, beat, hdr, srcv;
  float res_x, res_y, block, border_width, preserve, mode;

  Ctx(const std::vector<Rgba>& p, Size s, const Blocks& b, bool c)
      : px(p), src(s), canvas(c), field(b.field), moves(b.moves), fg(f4(b.params.fg)), bg(f4(b.params.bg)),
        tone(f4(b.params.tone)), beat(f4(b.params.beat)), hdr(f4(b.params.hdr)), srcv(f4(b.params.src)) {
    res_x = f32(b.params.resolution.x), res_y = f32(b.params.resolution.y);
    block = f32(b.params.grid.x), border_width = f32(b.params.grid.y);
    preserve = f32(b.params.style.x), mode = f32(b.params.style.y);
  }

  Rgba at(int x, int y) const { return texel_at(px, src, x, y); }
  Rgba texel(float x, float y) {
    // An exact half is not flagged, because nearbyint ties to even in the default rounding mode,
    // as WGSL's round does: 2.5 reads texel 2. Near halves may go either way.
    for (float q : {x, y})
      if (fractf(q) != 0.5f) flags.near(fractf(q), 0.5f);
    return at(static_cast<int>(std::nearbyint(x)), static_cast<int>(std::nearbyint(y)));
  }
  // The distance between blocks in picture pixels. The srcv lanes are all zero when picture and
  // output sizes match, so the raster path must use block instead.
  float stride() const { return canvas ? srcv[2] : block; }
  // The clamp matters for a last block that runs past the edge: in a 48-pixel row, block 5 of side
  // 9 has its centre at 49.5, which becomes 47.
  std::array<float, 2> centre(float cx, float cy) const {
    const float s = stride(), wmax = canvas ? srcv[0] : res_x, hmax = canvas ? srcv[1] : res_y;
    return {clampf(cx * s + s / 2.0f, 0, wmax - 1), clampf(cy * s + s / 2.0f, 0, hmax - 1)};
  }
  std::array<float, 2> origin(float cx, float cy) const {
    if (canvas) return {cx * srcv[2], cy * srcv[2]};
    return {clampf(cx * block, 0, res_x - 1), clampf(cy * block, 0, res_y - 1)};
  }
  float matte(float x, float y) {
    if (!canvas) return texel(x, y)[3];
    const float qx = x * srcv[0] / res_x, qy = y * srcv[1] / res_y;
    if (srcv[3] > 0.5f || hdr[2] <= 1.0f) return at(static_cast<int>(std::floor(qx)), static_cast<int>(std::floor(qy)))[3];
    // Above pixel scale 1 the alpha is blended between four texels. The half-texel shift measures
    // from texel centres: qx 3.25 becomes 2.75, giving texel 2 a weight of 0.25 and texel 3 a
    // weight of 0.75.
    const float bx = qx - 0.5f, by = qy - 0.5f, x0 = std::floor(bx), y0 = std::floor(by), tx = bx - x0, ty = by - y0;
    const int ix = static_cast<int>(x0), iy = static_cast<int>(y0);
    return mixf(mixf(at(ix, iy)[3], at(ix + 1, iy)[3], tx), mixf(at(ix, iy + 1)[3], at(ix + 1, iy + 1)[3], tx), ty);
  }
  float tone_curve(float l) const {
    return qv::test::twin::grid_tone_curve(l, tone[0], tone[1], tone[2]);
  }
  mm::Features features(float x, float y) {
    return moves_features_at([&](float ax, float ay) { return texel(ax, ay); }, x, y, 1, hdr[1] > 0.5f);
  }
  // The sine is scaled by about 43758 before its fraction is kept, so a last-bit difference would
  // change the result. The fused steps and repro_sin must therefore stay as they are.
  static float seeded(float x, float y, float s) {
    return fractf(look::repro_sin(std::fma(x, f32(12.9898), std::fma(y, f32(78.233), s * f32(37.719)))) * f32(43758.5453));
  }

  Rgba mark(float px0, float py0) {
    float wx = px0, wy = py0;
    if (moves.shift()) {
      // The offset depends on the block, and the block depends on the offset, so the source
      // position is refined twice. Each pass subtracts from px0 rather than wx, so offsets replace
      // each other instead of adding up.
      for (int k = 0; k < 2; ++k) {
        const float cx = std::floor(look::residual_divide(wx, block)), cy = std::floor(look::residual_divide(wy, block));
        const auto o0 = origin(cx, cy);
        const auto o = moves.offset(flags, features(o0[0], o0[1]), cx * block / res_x, cy * block / res_y, block, res_x, res_y);
        wx = px0 - o[0], wy = py0 - o[1];
      }
    }
    const float current = matte(wx, wy);
    const float cx = std::floor(look::residual_divide(wx, block)), cy = std::floor(look::residual_divide(wy, block));
    const float lx = wx - cx * block, ly = wy - cy * block;
    const auto c = centre(cx, cy);
    const float st = stride();
    V3 sum{};
    float a_sum = 0, a_max = 0;
    // Nine taps in a 3 by 3 pattern, a third of a block apart; for a block of 9 the outer ones lie
    // 2.97 from the centre. Colours are weighted by alpha so that transparent texels do not tint
    // the mean.
    for (int k = 0; k < 9; ++k) {
      const Rgba t = texel(c[0] + static_cast<float>(k % 3 - 1) * st * f32(0.33), c[1] + static_cast<float>(k / 3 - 1) * st * f32(0.33));
      const float a = clampf(t[3], 0, 1);
      for (size_t i = 0; i < 3; ++i) sum[i] = sum[i] + t[i] * a;
      a_sum = a_sum + a;
      a_max = std::max(a_max, a);
    }
    // With almost no alpha the centre texel stands in for the colour and mean_a stays 0, so the
    // matte test further down drops the pixel.
    V3 mean = rgb(texel(c[0], c[1]));
    float mean_a = 0;
    if (a_sum > f32(0.001)) mean = {sum[0] / a_sum, sum[1] / a_sum, sum[2] / a_sum}, mean_a = a_max;
    const float lum = tone_curve(luminance(mean));

    // Neutral values for when no field is active; a shade of -1 means no palette colour was
    // chosen.
    float tn = lum, lift = 0, gap_a = 1, gap_s = 1, reveal = 1, shade = -1;
    if (field.active()) {
      const float div_x = canvas ? srcv[0] : res_x, div_y = canvas ? srcv[1] : res_y;
      const float nx = c[0] / std::max(1.0f, div_x), ny = c[1] / std::max(1.0f, div_y);
      const float pumped = field.pump(lum);
      const float value = field.at(flags, nx, ny, field.phase(), pumped);
      tn = field.mode_on() ? field.blend_unit(pumped, value) : pumped;
      lift = tn - pumped;
      const auto g = field.gap_factors(flags, value);
      gap_a = g[0], gap_s = g[1];
      reveal = field.reveal_factors(flags, nx, ny, tn)[0];
      if (field.palette_on()) shade = field.replace() ? value : pumped;
    }
    const bool keep = preserve > 0.5f;
    V3 colour = mix3(rgb(fg), rgb(bg), tn);
    const bool from_picture = keep || mode > 0.5f;
    if (from_picture) {
      const float l1 = std::max(luminance(mean), f32(0.001));
      // Scaling by the ratio of curved to plain luminance changes brightness while keeping the
      // channel proportions. The 0.001 floor on l1 prevents division by zero on black.
      const V3 adjusted = clamp3(scale3(mean, tone_curve(l1) / l1), 0, 1);
      colour = !keep && mode > 1.5f ? mix3(adjusted, rgb(fg), f32(0.35)) : adjusted;
    }
    if (shade >= 0) colour = field.palette_color(shade);
    // A colour mixed from ink and paper already carries the lift through tn, so it is added just
    // to picture and palette colours.
    if (lift != 0 && (from_picture || shade >= 0)) colour = clamp3(scale3(colour, 1.0f + lift), 0, 1);
    const float mt = clampf(mean_a * current, 0, 1);
    flags.near(mt, 10.0f / 255.0f);
    // Returns before any paper is laid, so an uncovered pixel stays fully empty even inside a
    // block that is covered elsewhere.
    if (mt < 10.0f / 255.0f) return {0, 0, 0, 0};
    const float paper_a = clampf(bg[3], 0, 1);
    const float out_a = std::max(paper_a * mt, mt) * gap_a * reveal;

    float inset = 0;
    const float drift = beat[0];
    if (drift > f32(0.001)) {
      const float phase = seeded(cx, cy, 91) + lum * f32(0.7);
      const float s = look::repro_sin(f32(6.28318530718) * (beat[1] * beat[2] + phase));
      flags.near(s, f32(0.5878));
      // The block shrinks only near the crest of the sine. At the peak, a block of 10 with drift 1
      // gains an inset of 2.2 pixels per side.
      if (s > f32(0.5878)) inset = (s - f32(0.5878)) / (1.0f - f32(0.5878)) * block * f32(0.22) * drift;
    }
    float border = border_width;
    mm::Features feat;
    const bool live = moves.active();
    const float nx = cx * block / res_x, ny = cy * block / res_y;
    if (live) {
      const auto o = origin(cx, cy);
      feat = features(o[0], o[1]);
      // 0.625 * 1.6 is 1, so an unchanged size factor leaves border and inset alone. A scale of
      // 1.4 cuts the border to 0.6 of its width, and 0.5 insets the block by a quarter of its
      // side.
      const float scale = moves.size_factor(flags, feat, f32(0.625), nx, ny) * 1.6f;
      border = border_width * clampf(2.0f - scale, 0, 1);
      inset = std::max(inset, block * 0.5f * clampf(1.0f - scale, 0, 1));
    }
    inset = std::max(inset, block * 0.5f * (1.0f - gap_s));
    // The wider of the two applies; they are not added.
    const float margin = std::max(inset, border);
    float coverage = 1;
    if (margin > 0) {
      // Overlap of a one-pixel box with the block's inner square, per axis. With a margin of 0.6,
      // the pixel at lx 0.5 spans 0 to 1 and is 0.4 covered.
      const float ux = clampf(std::min(lx + 0.5f, block - margin) - std::max(lx - 0.5f, margin), 0, 1);
      const float uy = clampf(std::min(ly + 0.5f, block - margin) - std::max(ly - 0.5f, margin), 0, 1);
      coverage = ux * uy;
    }
    if (live) {
      const float l = luminance(colour);
      const float d = moves.size_factor(flags, feat, l, nx, ny) - l;
      colour = clamp3({colour[0] + d, colour[1] + d, colour[2] + d}, 0, 1);
    }
    colour = emissive(colour, hdr[0]);
    const V3 paper = rgb(bg);
    if (paper_a < f32(0.999)) {
      // Blends block over translucent paper and divides by the joint alpha, so the colour is not
      // premultiplied. Coverage 0.4 over paper 0.5 gives A = 0.4 + 0.5 * 0.6 = 0.7; dn guards the
      // case where both are 0.
      const float A = coverage + paper_a * (1.0f - coverage);
      const float dn = std::max(A, f32(0.00001));
      V3 o;
      for (size_t i = 0; i < 3; ++i) o[i] = (colour[i] * coverage + paper[i] * paper_a * (1.0f - coverage)) / dn;
      return {o[0], o[1], o[2], mt * A * gap_a * reveal};
    }
    const V3 o = mix3(paper, colour, coverage);
    return {o[0], o[1], o[2], out_a};
  }
  Rgba pixel(float x, float y) { return mark(x, y); }
};

}  // namespace

std::optional<std::vector<Pixel>> draw(const std::vector<Rgba>& source, Size source_size, const Blocks& blocks,
                                       Variant variant) {
  Ctx ctx(source, source_size, blocks, variant.canvas);
  const Size out{static_cast<uint32_t>(blocks.params.resolution.x), static_cast<uint32_t>(blocks.params.resolution.y)};
  if (!variant.fine) return each_pixel<Pixel>(out.width, out.height, ctx);
  // The sample setting is the inverse pixel scale rounded up and capped at 4: scale 0.75 gives 2,
  // and 0.2 gives 4.
  const int n = static_cast<int>(std::min(4.0f, std::ceil(1.0f / ctx.hdr[2])));
  return qv::test::averaged_pixels<Pixel>(out, n, ctx.flags, [&](float x, float y) { return ctx.mark(x, y); });
}

}  // namespace qv::fx::blockify::model
