/*
 * Computes on the CPU what the glyph lattice should look like, pixel by pixel. For each sample
 * point, cell_look undoes the moves' offset, finds the row and its sideways jump, then the column,
 * reads that cell's colour, applies mask and density, turns the tone into a glyph and lays its ink
 * over the paper. Along the way every helper that takes a close decision records it in the shared
 * flags, which draw hands to the footprint sampler together with the cell_look callback. The order
 * of float operations matters, since the result is compared with GPU pixels.
 */
#include "render/fx/glitch_grid/glitch_grid_model.h"

#include <algorithm>
#include <cmath>

#include "render/graph/look/shader_math.h"
#include "render/node/twin_math.h"
#include "render/shared/motion/motion_model.h"
#include "render/shared/signal/signal_model.h"

namespace qv::fx::glitch_grid::model {

namespace {

using namespace qv::test::twin;
namespace mm = motion::model;
namespace sm = signal::model;

// Divides, then adds back the remainder that the rounded quotient left: the fused multiply-add
// gets m - q * den with a single rounding. The divisor must not be 0; inside returns early for
// tiny ones.
float corrected(float m, float den) {
  const float q = m / den;
  return q + std::fma(-q, den, m) / den;
}
V3 rgb255(float r, float g, float b) { return {r / 255.0f, g / 255.0f, b / 255.0f}; }

struct Look {
  V4 rgba;
};

// The block's values narrowed to f32, plus the source, for one draw. The pixels are held by
// reference, so the source must outlive this object. Most methods are not const because they write
// to the flags.
struct Ctx {
  const std::vector<Rgba>& px;
  Size src;
  mm::Moves moves;
  mm::Field field;
  V2 res, clock;
  V4 grid0, grid1, grid2, mask0, tone, fg, bg, motion;
  mm::Flags flags;

  bool canvas() const { return static_cast<float>(src.width) != res[0] || static_cast<float>(src.height) != res[1]; }
  // Flags a value close to a rounding tie, where a tiny difference would pick another integer. An
  // exact half is left unflagged, as nearbyint settles it by going to the even side: 4.5 gives 4
  // and 5.5 gives 6.
  void near_half(float v) {
    const float f = v - std::floor(v);
    if (f != 0.5f) flags.near(f, 0.5f);
  }
  // Coordinates outside the picture take the nearest border pixel, so taps and edge reads need no
  // bounds check of their own.
  Rgba texel(float x, float y) {
    near_half(x);
    near_half(y);
    const float qx = clampf(std::nearbyint(x), 0, static_cast<float>(src.width) - 1);
    const float qy = clampf(std::nearbyint(y), 0, static_cast<float>(src.height) - 1);
    return px[static_cast<size_t>(qy) * src.width + static_cast<size_t>(qx)];
  }
  // Takes output pixels. A canvas source has its own grid, so the position is first divided by the
  // pixel scale.
  Rgba read_at(float x, float y) { return canvas() ? texel(x / grid2[3], y / grid2[3]) : texel(x, y); }
  V3 rgb(const Rgba& c) const { return {c[0], c[1], c[2]}; }

  mm::Features features(float x, float y) {
    return qv::test::twin::moves_features_at([&](float ax, float ay) { return read_at(ax, ay); }, x, y,
                                             canvas() ? grid2[3] : 1.0f, clock[1] > 0.5f);
  }

  // The sideways jump of a row, in whole multiples of the unit. Which rows jump hangs on hashes
  // with constant seeds, so it stays the same over time; only the distance follows the motion
  // values. With an amount of 0.68, rows whose first hash is below 0.34 take the big jump, and
  // others whose second hash is below 0.102 take the wave.
  float row_shift(float row, float c, float unit) {
    const float g = clampf(grid1[0], 0, 1);
    if (g <= 0) return 0;
    const float val = std::sin(row * f32(0.45) + motion[0]) * std::cos(row * f32(0.12) - motion[1]);
    if (sm::hash(row, f32(87.2), 5) < 0.5f * g) {
      // The distance lies within two cells either way: with a cell of 9 and a hash of 0.75 it is
      // 0.25 * 9 * 4 = 9 pixels.
      const float v = (sm::hash(row, motion[2], 3) - 0.5f) * c * 4.0f / unit;
      near_half(v);
      return std::nearbyint(v) * unit;
    }
    if (sm::hash(row, f32(12.3), 11) < f32(0.15) * g) {
      const float v = val * c * f32(1.5) / unit;
      near_half(v);
      return std::nearbyint(v) * unit;
    }
    return 0;
  }

  // Averages five taps, the middle and four inner corners, weighting colour by alpha so that clear
  // pixels do not darken it. For a cell of 9 the taps sit at 4.5, 2.25 and 6.75, which read texels
  // 4, 2 and 7. The returned alpha is the plain mean, and the floor on the divisor keeps a wholly
  // clear cell from dividing by 0.
  V4 cell_colour(float ox, float oy, float c) {
    const float q = c / 4.0f;
    const float taps[5][2] = {{c / 2.0f, c / 2.0f}, {q, q}, {c - q, q}, {q, c - q}, {c - q, c - q}};
    V3 sum{};
    float a = 0;
    for (const auto& t : taps) {
      const Rgba s = texel(ox + t[0], oy + t[1]);
      for (int k = 0; k < 3; ++k) sum[k] = sum[k] + s[k] * s[3];
      a = a + s[3];
    }
    const float d = std::max(f32(0.001), a);
    return {sum[0] / d, sum[1] / d, sum[2] / d, 0.2f * a};
  }

  // Mode -1 means no mask and lets every cell through, whatever the invert switch says. Only mode
  // 5 needs the brightness differences between neighbours, so the other modes skip those four
  // reads. A score equal to the threshold counts as not passing, and the final comparison flips
  // the answer when inverted.
  bool mask_allows(float x, float y) {
    const int mode = static_cast<int>(std::nearbyint(mask0[0]));
    if (mode == -1) return true;
    const V3 c = rgb(texel(x, y));
    float gx = 0, gy = 0;
    if (mode == 5) {
      gx = sm::luma(rgb(texel(x + 1, y))) - sm::luma(rgb(texel(x - 1, y)));
      gy = sm::luma(rgb(texel(x, y + 1))) - sm::luma(rgb(texel(x, y - 1)));
    }
    const float score = sm::mask_score(mode, c, {bg[0], bg[1], bg[2]}, gx, gy);
    flags.near(score, mask0[1]);
    return (score > mask0[1]) != (mask0[2] > 0.5f);
  }

  // Glyph 0 is a filled box, 1 and 2 are stripes, 3 to 6 are triangles and 7 is a crossed box.
  // Triangles at column 2, row 1 give 3 + (7 & 3) = 6. In the mixed pattern, column 1, row 0 with
  // no motion gives k = 9, so a tone of 0.7 draws glyph 2, 0.5 draws glyph 4 and 0.2 draws glyph
  // 2.
  int glyph_of(float col, float row, float v) {
    const int pattern = static_cast<int>(std::nearbyint(grid1[2]));
    const int ic = static_cast<int>(col), ir = static_cast<int>(row);
    if (pattern == 1) return 3 + ((ic + 5 * ir) & 3);
    if (pattern == 2) return 1 + ((ic + ir) & 1);
    if (pattern == 3) return 0;
    const int k = static_cast<int>(std::floor(std::fmod(19.0f * col + 37.0f * row + motion[3], 10.0f)));
    for (float cut : {f32(0.82), f32(0.6), f32(0.35)}) flags.near(v, cut);
    if (v > f32(0.82)) return 0;
    if (v > f32(0.6)) return k < 4 ? 0 : k < 7 ? 7 : 1 + (k & 1);
    if (v > f32(0.35)) return 3 + (k & 3);
    return k < 5 ? 1 : 2;
  }

  // Solves p - a as u times one leg plus w times the other; the point is inside when neither is
  // negative and their sum is at most 1. A triangle with almost no area contains nothing, which
  // also keeps the division sound.
  bool inside(V2 p, V2 a, V2 b, V2 c) {
    const V2 ac{c[0] - a[0], c[1] - a[1]}, ab{b[0] - a[0], b[1] - a[1]}, ap{p[0] - a[0], p[1] - a[1]};
    const float den = ac[0] * ab[1] - ab[0] * ac[1];
    if (std::fabs(den) < f32(0.0001)) return false;
    const float u = corrected(ap[0] * ab[1] - ab[0] * ap[1], den);
    const float w = corrected(ac[0] * ap[1] - ap[0] * ac[1], den);
    flags.near(u, 0);
    flags.near(w, 0);
    flags.near(u + w, 1);
    return u >= 0 && w >= 0 && u + w <= 1;
  }

  // How much ink the glyph puts on point p, from 0 to 1, for a mark box starting at mn. With pixel
  // scale 1 and a stroke of 2, a stroke is solid up to 1 pixel from its middle line and fades out
  // at 1.65.
  float coverage(int glyph, V2 p, V2 mn, float mark_w, float draw_size) {
    const float s = grid2[3];
    const V2 mx{mn[0] + mark_w, mn[1] + mark_w};
    const float stroke = std::max(0.5f * s, grid0[1]), soft = f32(0.65) * s;
    const auto ramp = [&](float d) { return 1.0f - smoothstepf(stroke / 2.0f, stroke / 2.0f + soft, d); };
    const bool in_box = p[0] >= mn[0] && p[1] >= mn[1] && p[0] <= mx[0] && p[1] <= mx[1];
    if (glyph == 0) return in_box ? 1.0f : 0.0f;
    if (glyph == 1 || glyph == 2) {
      if (!in_box) return 0;
      // The line count follows the unshrunk size, so a field gap that shrinks the mark does not
      // change it. Lines lie on both borders of the box: with 3 lines in a mark of 9 they are 4.5
      // apart, and a point a quarter of the way along is 2.25 from the nearest.
      const float lines = draw_size >= 16.0f * s ? 4.0f : 3.0f;
      const float along = glyph == 1 ? (p[0] - mn[0]) / mark_w : (p[1] - mn[1]) / mark_w;
      const float pos = clampf(along, 0, 1) * (lines - 1.0f);
      const float d = std::fabs(pos - std::nearbyint(pos)) * mark_w / std::max(1.0f, lines - 1.0f);
      return ramp(d);
    }
    if (glyph >= 3 && glyph <= 6) {
      // Each triangle is half of the box, with its right angle at a different corner: a is that
      // corner, b and c the two next to it.
      V2 a = mn, b{mx[0], mn[1]}, c{mn[0], mx[1]};
      if (glyph == 4) {
        a = mx, b = {mn[0], mx[1]}, c = {mx[0], mn[1]};
      } else if (glyph == 5) {
        a = {mx[0], mn[1]}, b = mn, c = mx;
      } else if (glyph == 6) {
        a = {mn[0], mx[1]}, b = mx, c = mn;
      }
      return inside(p, a, b, c) ? 1.0f : 0.0f;
    }
    // The crossed box takes the smallest distance to the outline and to the two middle bars. There
    // is no box test here, so the outer half of the outline's stroke reaches past the mark.
    const float cx = (mn[0] + mx[0]) * 0.5f, cy = (mn[1] + mx[1]) * 0.5f, h = mark_w * 0.5f;
    const float qx = std::fabs(p[0] - cx), qy = std::fabs(p[1] - cy);
    const float dx = std::fabs(qx - h), dy = std::fabs(qy - h);
    float outline = std::hypot(std::max(qx - h, 0.0f), std::max(qy - h, 0.0f));
    if ((qx <= h && dy < dx) || (qy <= h && dx <= dy)) outline = std::min(dx, dy);
    const float vertical = std::hypot(qx, std::max(qy - h, 0.0f));
    const float horizontal = std::hypot(std::max(qx - h, 0.0f), qy);
    return ramp(std::min(outline, std::min(vertical, horizontal)));
  }

  // Degrees from 0 up to 360, and 0 for greys, which have no hue. The remainder keeps its sign, so
  // (1, 0, 0.5) first gives -30 and is then lifted to 330.
  float hue(V3 c) {
    const float mx = std::max({c[0], c[1], c[2]}), mn = std::min({c[0], c[1], c[2]}), d = mx - mn;
    if (d < f32(0.0001)) return 0;
    float h;
    if (mx == c[0])
      h = 60.0f * std::fmod((c[1] - c[2]) / d, 6.0f);
    else if (mx == c[1])
      h = 60.0f * ((c[2] - c[0]) / d + 2.0f);
    else
      h = 60.0f * ((c[0] - c[1]) / d + 4.0f);
    return h < 0 ? h + 360.0f : h;
  }

  V3 hsv(float h, float s, float v) const {
    const float c = v * s, hp = h / 60.0f, x = c * (1.0f - std::fabs(std::fmod(hp, 2.0f) - 1.0f));
    // This first value serves the last sixth of the wheel, which the chain below leaves alone: a
    // hue of 330 at full strength gives x = 0.5 and so (1, 0, 0.5).
    V3 rgb{c, 0, x};
    if (hp < 1) rgb = {c, x, 0};
    else if (hp < 2) rgb = {x, c, 0};
    else if (hp < 3) rgb = {0, c, x};
    else if (hp < 4) rgb = {0, x, c};
    else if (hp < 5) rgb = {x, 0, c};
    for (float& k : rgb) k = k + (v - c);
    return rgb;
  }

  V3 theme_ink(V3 c) {
    const int theme = static_cast<int>(std::nearbyint(grid1[3]));
    if (theme == 1) return c;
    if (theme == 3) return {fg[0], fg[1], fg[2]};
    const float mx = std::max({c[0], c[1], c[2]}), mn = std::min({c[0], c[1], c[2]});
    const float h = hue(c);
    if (theme == 2) {
      const float s0 = mx > f32(0.0001) ? (mx - mn) / mx : 0;
      // Both boosts are capped at 1. With full vibrancy a saturation of 0.3 becomes 0.75 and a
      // value of 0.5 becomes 0.7.
      return hsv(h, std::min(1.0f, s0 * (1.0f + f32(1.5) * grid1[1])), std::min(1.0f, mx * (1.0f + f32(0.4) * grid1[1])));
    }
    flags.near(mx, f32(0.12));
    if (mx < f32(0.12)) return rgb255(5, 10, 5);
    for (float cut : {325.0f, 20.0f, 55.0f, 85.0f, 165.0f, 250.0f, 300.0f}) flags.near(h / 100.0f, cut / 100.0f);
    // This band wraps around 0 degrees and must be tested first, or hues under 20 would fall into
    // the next one.
    if (h >= 325 || h < 20) return rgb255(255, 30, 160);
    if (h < 55) return rgb255(255, 221, 27);
    if (h < 85) return rgb255(220, 255, 10);
    if (h < 165) return rgb255(50, 255, 50);
    if (h < 250) return rgb255(10, 230, 255);
    if (h < 300) return rgb255(30, 80, 255);
    return rgb255(240, 10, 255);
  }

  V4 cell_look(float fx, float fy) {
    const float w = res[0], c = grid0[0];
    const bool cv = canvas();
    float px_ = fx, py = fy;
    if (moves.shift()) {
      const float q = std::max(c, 1.0f);
      // The offset depends on where the pixel came from, which is not known yet, so it is looked
      // up twice: at the pixel's own cell, then at the cell the first answer points to. Each round
      // starts again from the original position, so offsets do not add up.
      for (int i = 0; i < 2; ++i) {
        const float ox = std::floor(px_ / q) * q, oy = std::floor(py / q) * q;
        const auto o = moves.offset(flags, features(ox, oy), ox / std::max(res[0], 1.0f), oy / std::max(res[1], 1.0f), c,
                                    res[0], res[1]);
        px_ = fx - o[0];
        py = fy - o[1];
      }
    }
    const float row = std::floor(py / c);
    const float shift = row_shift(row, c, grid2[3]);
    // The width is added before the remainder because fmod keeps the sign of a negative number.
    // With a width of 48, a cell of 9 and a jump of 9, pixel 20 gives 59, then 11, so column 1;
    // its origin is 66 less 48, or 18.
    const float col = std::floor(std::fmod(px_ - shift + w, w) / c);
    const float origin_x = std::fmod(std::fma(col, c, shift + w), w), origin_y = row * c;
    const float centre_x = col * c + c / 2.0f, centre_y = row * c + c / 2.0f;
    V4 cell;
    bool allowed;
    if (cv) {
      const float cc = mask0[3], sw = static_cast<float>(src.width);
      cell = cell_colour(col * cc, row * cc, cc);
      // A cell measured in source pixels with unit 1 asks for the same number of steps as the
      // output cell with the pixel scale as unit. Colour is read at the cell's unshifted place,
      // while the mask is tested where the cell lands.
      const float shift_c = row_shift(row, cc, 1);
      allowed = mask_allows(std::fmod(std::fma(col, cc, shift_c + sw), sw) + cc / 2.0f, row * cc + cc / 2.0f);
    } else {
      cell = cell_colour(col * c, row * c, c);
      allowed = mask_allows(origin_x + c / 2.0f, origin_y + c / 2.0f);
    }
    const bool transparent = grid2[1] > 0.5f;
    const V4 base = transparent ? V4{0, 0, 0, 0} : V4{bg[0], bg[1], bg[2], bg[3] * clampf(cell[3], 0, 1)};
    if (!allowed) return base;
    flags.near(cell[3], 10.0f / 255.0f);
    // The density hash uses the cell alone, not the clock, so a dropped cell stays dropped through
    // the loop.
    if (sm::hash(col * 13.0f, row * 19.0f, 7) > clampf(grid0[3], 0, 1) || cell[3] < 10.0f / 255.0f) return base;
    float v = sm::tone(sm::luma({cell[0], cell[1], cell[2]}), {tone[0], tone[1], tone[2]});
    if (grid2[0] > 0.5f) v = 1.0f - v;

    // A shade of -1 means that the field palette gives no colour and the theme picks the ink.
    float fa = 1, fs = 1, shade = -1;
    const bool on = field.mode_on() || field.gap_on() || field.pump_on() || field.palette_on() || field.settle_on() ||
                    field.cascade_on();
    if (on) {
      const float nx = ((col + 0.5f) * c) / std::max(1.0f, res[0]), ny = ((row + 0.5f) * c) / std::max(1.0f, res[1]);
      const float pumped = field.pump(v);
      const float f = field.at(flags, nx, ny, field.phase(), pumped);
      const float t = field.blend_unit(pumped, f);
      const auto gap = field.gap_factors(flags, f);
      fa = gap[0] * field.reveal_factors(flags, nx, ny, t)[0];
      fs = gap[1];
      if (field.palette_on()) shade = field.replace() ? f : pumped;
      v = t;
    }
    flags.near(v, f32(0.08));
    if (fa <= f32(0.004) || fs <= f32(0.004) || v < f32(0.08)) return base;
    const float spacing = grid0[2];
    const float draw_size = std::max(0.0f, c - spacing);
    if (draw_size <= 0) return base;
    const float pad = spacing > 0 ? spacing / 2.0f : 0.0f;
    const float mark_w = draw_size * fs;
    // Keeps a shrunken mark centred. A cell of 9 with spacing 3 leaves 6 to draw; at half size the
    // mark is 3 wide and starts at 1.5 + 1.5 = 3.
    const float inset = pad + (draw_size - mark_w) * 0.5f;
    const V2 mn{origin_x + inset, std::fma(row, c, inset)};
    float alpha = coverage(glyph_of(col, row, v), {px_, py}, mn, mark_w, draw_size) * fa;
    if (moves.active())
      alpha = clampf(moves.size_factor(flags, features(centre_x, centre_y), alpha, centre_x / std::max(res[0], 1.0f),
                                       centre_y / std::max(res[1], 1.0f)),
                     0, 1);
    V3 colour = shade >= 0 ? field.palette_color(shade) : theme_ink({cell[0], cell[1], cell[2]});
    const float gain = mixf(1.0f, std::max(grid2[2], 0.0f), v);
    const V3 ink{colour[0] * gain, colour[1] * gain, colour[2] * gain};
    const float cover = std::max(base[3], alpha * (transparent ? cell[3] : 1.0f));
    if (transparent) return cover > f32(0.00001) ? V4{ink[0], ink[1], ink[2], cover} : V4{0, 0, 0, cover};
    return {mixf(base[0], ink[0], alpha), mixf(base[1], ink[1], alpha), mixf(base[2], ink[2], alpha), cover};
  }
};

}  // namespace

std::optional<std::vector<Pixel>> draw(const std::vector<Rgba>& source, Size source_size,
                                       const blocks::GlitchGridParams& b, const blocks::MovesParams& moves,
                                       const blocks::FieldParams& field) {
  Ctx ctx{source,       source_size,  mm::Moves(moves), mm::Field(field), {f32(b.resolution.x), f32(b.resolution.y)},
          {f32(b.clock.x), f32(b.clock.y)}, f4(b.grid0), f4(b.grid1), f4(b.grid2), f4(b.mask0), f4(b.tone), f4(b.fg),
          f4(b.bg),     f4(b.motion), {}};
  // The limit is half an f32 step below 1: smaller f64 scales narrow to an f32 under 1, while this
  // value itself rounds to 1. At scale 0.5 the sample count is 2, and it never exceeds 4.
  const bool fine = b.grid2.w < 0.9999999701976776;
  const int n = fine ? static_cast<int>(clampf(std::ceil(1.0f / ctx.grid2[3]), 1, 4)) : 1;
  return sm::footprint_pixels(static_cast<size_t>(ctx.res[0]), static_cast<size_t>(ctx.res[1]), n,
                              fine && ctx.grid2[1] > 0.5f, ctx.flags,
                              [&](float x, float y) { return ctx.cell_look(x, y); });
}

}  // namespace qv::fx::glitch_grid::model
