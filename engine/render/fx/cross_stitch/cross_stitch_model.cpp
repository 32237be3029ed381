/*
 * Computes on the CPU, in float, the picture that a set of cross stitch blocks describes, and
 * marks pixels whose result hangs on a near tie. draw fills a Ctx from the blocks and evaluates
 * each pixel through square_look or cross_look. The needlepoint style first builds a cell map,
 * which cross_look then reads through cross_at. The fragile flag is reset for each cell and pixel;
 * an unsupported feature ends the whole draw with nullopt.
 */
#include "render/fx/cross_stitch/cross_stitch_model.h"

#include <algorithm>
#include <cmath>

#include "render/graph/look/shader_math.h"
#include "render/node/twin_math.h"
#include "render/shared/motion/motion_model.h"
#include "render/shared/wgsl/color_model.h"

namespace qv::fx::cross_stitch::model {

namespace {

using namespace qv::test::twin;
namespace mm = motion::model;

constexpr float tau = f32(6.28318530718);
// Within this of its threshold a mask score or a coverage is fragile: both
// are a few float steps, equal on GPU and CPU to about 1e-7.
constexpr float score_hair = 1e-5f;

V3 clamp3(V3 a) { return {clampf(a[0], 0, 1), clampf(a[1], 0, 1), clampf(a[2], 0, 1)}; }
V3 sub3(V3 a, V3 b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
float dot3(V3 a, V3 b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
float seeded(float x, float y, float seed) { return look::seeded_noise_xy(x, y, seed); }
float length2(float x, float y) { return std::sqrt(x * x + y * y); }

// Negative channels are cut to 0 before encoding; values above 1 pass on uncut.
V3 encode_pos(V3 c) { return encode_display3({std::max(c[0], 0.0f), std::max(c[1], 0.0f), std::max(c[2], 0.0f)}); }

// What the field does to one stitch: scale multiplies its size, fade its opacity, and shift moves
// it in pixels. A shade of 0 or more picks a palette colour, while -1 keeps the thread's own. The
// defaults leave a stitch unchanged.
struct FieldSample {
  float scale = 1, fade = 1, shade = -1;
  V2 shift{0, 0};
};

// One X stitch decoded from the cell map, in output pixels. box is the middle of the tinted square
// and of the chart symbol; centre adds the jitter and is used for the X alone. When on is false
// the other fields hold nothing of use.
struct Cross {
  bool on = false;
  int slot = 0, rank = 0;
  bool dark = false;
  V3 colour{};
  V2 box{}, centre{};
  float arm = 0, half = 0, size = 0, turn = 0, fade = 0, coverage = 0;
};

// Filled by position in draw, so the member order here and the initializer there must change
// together. It refers to the source pixels without copying them, so they must outlive it.
struct Ctx {
  const std::vector<Rgba>& px;
  Size src;
  // True when the source and output sizes differ. Cells are then sampled in source pixels, srcv[2]
  // to a cell, while stitches are still drawn in output pixels.
  bool canvas;
  bool needle;
  mm::Field field;
  mm::Moves moves;
  V4 res_cell, tone, stitch0, mask0, hdr, bg, grid, sew, style, threads, map, srcv;
  std::array<V4, 6> pal;
  mm::Flags flags;
  std::vector<V4> cells;  // needlepoint cell map, map.z x map.w texels
  std::vector<char> cell_fragile;

  float c() const { return res_cell[2]; }
  float phase() const { return res_cell[3]; }
  float width() const { return res_cell[0]; }
  float height() const { return res_cell[1]; }

  Rgba raw(float qx, float qy) const {
    // nearbyint takes halves to the even neighbour in the default rounding mode, as WGSL round()
    // does: 2.5 gives 2 and 3.5 gives 4. The clamp repeats the border pixels, so callers may ask
    // for neighbours outside the picture.
    const int x = static_cast<int>(clampf(std::nearbyint(qx), 0, static_cast<float>(src.width) - 1));
    const int y = static_cast<int>(clampf(std::nearbyint(qy), 0, static_cast<float>(src.height) - 1));
    return px[static_cast<size_t>(y) * src.width + static_cast<size_t>(x)];
  }
  Rgba at(int x, int y) const { return qv::test::twin::texel_at(px, src, x, y); }

  // The needlepoint style scores its mask on unencoded colours whatever hdr[3] says, unlike
  // analysis below.
  V3 mask_colour(V3 col) const { return encode_display3_if(!needle && hdr[3] > 0.5f, col); }
  V3 analysis(V3 col) const { return encode_display3_if(hdr[3] > 0.5f, col); }

  float tone_value(float l) const {
    float v = clampf(l, 0, 1);
    // An exponent setting of exactly 1 skips pow, so the value passes through without rounding
    // error; the lower bound keeps the division finite.
    if (tone[2] != 1.0f) v = std::pow(v, 1.0f / std::max(tone[2], f32(0.0001)));
    // Contrast turns about 0.5 and brightness is added after it. With tone[1] = 50 and tone[0] =
    // 10, a value of 0.6 becomes 0.1 x 1.5 + 0.5 + 0.1 = 0.75.
    return clampf(((v - 0.5f) * (1.0f + tone[1] / 100.0f) + 0.5f) + tone[0] / 100.0f, 0, 1);
  }

  // Five sample points in a cell: the middle, then the four quarter points. For a cell of 8 at the
  // origin they are (4, 4), (2, 2), (6, 2), (2, 6) and (6, 6).
  V2 tap(V2 o, float cs, int k) const {
    if (k == 0) return {o[0] + cs / 2.0f, o[1] + cs / 2.0f};
    const float q = cs / 4.0f;
    const float x = ((k - 1) & 1) ? cs - q : q;
    const float y = ((k - 1) >> 1) ? cs - q : q;
    return {o[0] + x, o[1] + y};
  }
  float mask_luma(float x, float y) const { return luminance(mask_colour(rgb(raw(x, y)))); }

  // How strongly a pixel meets the mask's criterion. Mode 5 measures edges from the brightness
  // either side, 4 saturation, 3 closeness to mid grey, 2 darkness and 1 brightness; other modes
  // measure distance from the paper colour. Saturation and paper distance use the source values
  // directly, without mask_colour.
  float score(V2 q, int mode, V3 paper) const {
    const Rgba r = raw(q[0], q[1]);
    switch (mode) {
      case 5: {
        const float gx = mask_luma(q[0] + 1, q[1]) - mask_luma(q[0] - 1, q[1]);
        const float gy = mask_luma(q[0], q[1] + 1) - mask_luma(q[0], q[1] - 1);
        return clampf(length2(gx, gy) * 4.0f, 0, 1);
      }
      case 4: {
        const float hi = std::max(r[0], std::max(r[1], r[2])), lo = std::min(r[0], std::min(r[1], r[2]));
        return hi > 0.001f ? (hi - lo) / hi : 0.0f;
      }
      case 3: return 1.0f - std::fabs(luminance(mask_colour(rgb(r))) - 0.5f) * 2.0f;
      case 2: return 1.0f - luminance(mask_colour(rgb(r)));
      case 1: return luminance(mask_colour(rgb(r)));
      default: {
        const V3 d = sub3(rgb(r), paper);
        // 1.732 is about the square root of 3, the longest distance inside the unit colour cube,
        // so black against white scores about 1.
        return clampf(std::sqrt(dot3(d, d)) / f32(1.732), 0, 1);
      }
    }
  }

  // Decides whether the mask lets a cell be stitched; with the mask off every cell passes. Callers
  // give the cell in picture coordinates, not output ones.
  bool allowed(V2 o, float cs) {
    if (stitch0[3] <= 0.5f) return true;
    const float lx = static_cast<float>(src.width) - 1, ly = static_cast<float>(src.height) - 1;
    V3 paper{};
    for (const Rgba& t : {raw(0, 0), raw(lx, 0), raw(0, ly), raw(lx, ly)})
      for (int i = 0; i < 3; ++i) paper[i] += t[i];
    // The paper colour is taken as the mean of the picture's four corner pixels.
    paper = scale3(paper, 0.25f);
    const int mode = static_cast<int>(std::nearbyint(mask0[0]));
    const bool invert = mask0[2] > 0.5f;
    float sum = 0;
    for (int k = 0; k < 5; ++k) {
      // A negative mode counts each tap as a pass, so the sum is 5 and the invert flag has no
      // effect.
      if (mode < 0) {
        sum += 1;
        continue;
      }
      const float s = score(tap(o, cs, k), mode, paper);
      if (std::fabs(s - mask0[1]) < score_hair) flags.fragile = true;
      if ((s > mask0[1]) != invert) sum += 1;
    }
    // The sum counts whole taps, so this asks for at least two of the five.
    return sum > 1.5f;
  }

  // Weights colour by alpha so that clear taps do not darken it. Two opaque red taps and three
  // clear ones give pure red with alpha 2 x 0.2 = 0.4. When all taps are clear, the bound on the
  // divisor gives black with alpha 0 in place of a division by zero.
  V4 average(V2 o, float cs) const {
    V3 sum{};
    float alpha = 0;
    for (int k = 0; k < 5; ++k) {
      const V2 q = tap(o, cs, k);
      const Rgba t = raw(q[0], q[1]);
      for (int i = 0; i < 3; ++i) sum[i] += t[i] * t[3];
      alpha += t[3];
    }
    const float d = std::max(0.001f, alpha);
    return {sum[0] / d, sum[1] / d, sum[2] / d, alpha * 0.2f};
  }

  mm::Features features(V2 q) const {
    return qv::test::twin::moves_features_at([&](float x, float y) { return raw(x, y); }, q[0], q[1], 1.0f,
                                             mask0[3] > 0.5f);
  }

  // Turns a cell origin in output pixels into the matching one in the source. Adding a half before
  // the floor recovers the cell index despite float error: with cells of 12 and srcv[2] of 6,
  // origin 36 is index 3 and maps to 18.
  V2 picture_origin(V2 origin) const {
    if (!canvas) return origin;
    return {std::floor(origin[0] / c() + 0.5f) * srcv[2], std::floor(origin[1] / c() + 0.5f) * srcv[2]};
  }
  float picture_cell() const { return canvas ? srcv[2] : c(); }

  // Finds which unshifted point shows up at this pixel. The offset belongs to the cell the point
  // comes from, which is not known until the offset is applied, so the lookup runs twice.
  V2 shifted(V2 frag) {
    V2 p = frag;
    if (moves.shift()) {
      const float pitch = std::max(c(), 1.0f);
      for (int k = 0; k < 2; ++k) {
        const V2 origin{std::floor(p[0] / pitch) * pitch, std::floor(p[1] / pitch) * pitch};
        const auto off = moves.offset(flags, features(picture_origin(origin)), origin[0] / std::max(width(), 1.0f),
                                      origin[1] / std::max(height(), 1.0f), c(), width(), height());
        // Subtracts from frag and not from p, so the second round replaces the first offset and
        // does not add to it.
        p = {frag[0] - off[0], frag[1] - off[1]};
      }
    }
    return p;
  }

  // The source's alpha at an output pixel, from 0 to 1. Alpha below 10 / 255 counts as none, which
  // keeps faint fringes from laying cloth.
  float cover(V2 p) const {
    float matte;
    if (canvas) {
      const float qx = p[0] * srcv[0] / width(), qy = p[1] * srcv[1] / height();
      if (hdr[1] <= 1.0f) {
        matte = raw(qx, qy)[3];
      } else {
        // Texel centres lie at halves, hence the shift. A position of 3.25 becomes 2.75, which
        // blends texels 2 and 3 with weight 0.75 on the latter.
        const float hx = qx - 0.5f, hy = qy - 0.5f;
        const float x0 = std::floor(hx), y0 = std::floor(hy), tx = hx - x0, ty = hy - y0;
        const int ix = static_cast<int>(x0), iy = static_cast<int>(y0);
        matte = mixf(mixf(at(ix, iy)[3], at(ix + 1, iy)[3], tx), mixf(at(ix, iy + 1)[3], at(ix + 1, iy + 1)[3], tx),
                     ty);
      }
    } else {
      matte = raw(p[0], p[1])[3];
    }
    matte = clampf(matte, 0, 1);
    return matte < 10.0f / 255.0f ? 0.0f : matte;
  }

  // Lines run along the low x and low y sides of a cell only, so neighbouring cells do not draw a
  // shared edge twice. A transparent ground (tone[3]) has no grid.
  bool on_grid(V2 local) const {
    const float w = 0.7f * hdr[1];
    return tone[3] <= 0.5f && stitch0[0] > 0.0f && (local[0] <= w || local[1] <= w);
  }

  // Returns a turn in radians and a factor on the stitch's reach; {0, 1} leaves it at rest. Blocks
  // of 6 x 6 cells sway together, and now and then a single cell gets an extra tug.
  V2 resew(V2 k) const {
    if (sew[0] <= 0.0f) return {0, 1};
    const float amount = sew[0], ph = sew[1], o = hdr[2];
    const float region = seeded(std::floor(k[0] / 6.0f), std::floor(k[1] / 6.0f), 23.0f + o);
    const float tense = std::sin(tau * (ph * sew[2] + region));
    float turn = 0.18f * amount * tense;
    // Uses the same wave as the turn with the opposite sign. At amount 1 the turn stays within
    // 0.18 either way and the reach between 0.88 and 1.12.
    float reach = 1.0f - 0.12f * amount * tense;
    const float seed_phase = seeded(k[0], k[1], 41.0f + o);
    const float march = std::fma(ph, sew[3], seed_phase * 5.0f);
    const int ticks = static_cast<int>(std::max(1.0f, sew[3]));
    // The remainder brings the tick sequence back to its start after sew[3] ticks, so the same
    // tugs come round again.
    const int tick = static_cast<int>(std::floor(march)) % ticks;
    if (seeded(seed_phase * 149.0f, static_cast<float>(tick), 13.0f + o) < 0.08f * amount) {
      // The sine is about zero at both ends of a tick, so a tug starts and ends without a jump.
      const float settle = std::sin(fractf(march) * f32(3.14159265359)) * amount;
      turn += seed_phase < 0.5f ? -0.5f * settle : 0.5f * settle;
      reach *= 1.0f + 0.22f * settle;
    }
    return {turn, reach};
  }

  // Returns a size factor and a brightness factor. The base 0.625 times 1.6 is 1, so a base that
  // size_factor leaves alone has no effect. The brightness leaves out the field's scale and is
  // held at 1 or more, so sound can brighten a thread but not dim it.
  V2 sound(V2 origin, float field_scale) {
    if (!moves.active()) return {field_scale, 1};
    const mm::Features f = features(picture_origin(origin));
    const float nx = origin[0] / std::max(width(), 1.0f), ny = origin[1] / std::max(height(), 1.0f);
    const float a = moves.size_factor(flags, f, field_scale * 0.625f, nx, ny) * 1.6f;
    const float b = moves.size_factor(flags, f, 0.625f, nx, ny) * 1.6f;
    return {a, std::max(1.0f, b)};
  }

  // Samples the field at a stitch's middle. Callers pass size_base as 1 minus the tone, so darker
  // cells start from a larger value.
  FieldSample field_at(V2 centre, float size_base) {
    FieldSample out;
    const bool on = field.mode_on() || field.gap_on() || field.scatter_on() || field.settle_on() ||
                    field.pump_on() || field.cascade_on() || field.palette_on();
    if (!on) return out;
    // Dividing by the extent less one puts the last pixel at 1; the lower bound covers a picture
    // one pixel wide.
    const float nx = clampf(centre[0] / std::max(1.0f, width() - 1.0f), 0, 1);
    const float ny = clampf(centre[1] / std::max(1.0f, height() - 1.0f), 0, 1);
    // The pumped value is computed first because the field value, the reveal, the size and the
    // shade below all use it.
    const float tv = field.pump(size_base);
    const float f = field.at(flags, nx, ny, field.phase(), tv);
    const auto gap = field.gap_factors(flags, f);
    out.fade = gap[0] * field.reveal_factors(flags, nx, ny, tv)[0];
    if (field.mode_on() || field.pump_on()) out.scale = field.blend_unit(tv, f) * gap[1];
    const auto shift = field.scatter_offset(flags, nx, ny, c(), c());
    out.shift = {shift[0], shift[1]};
    if (field.palette_on()) out.shade = field.replace() ? f : tv;
    return out;
  }

  // Nearest thread slot and rank; slot -1 for paper or none.
  std::array<int, 2> nearest(V3 a, bool srgb) {
    // Both start far above any real distance, so the first enabled thread wins when the paper
    // takes no part.
    float dist = 1e20f, second = 1e20f;
    auto colour = [&](V3 col) { return srgb ? encode_pos(col) : analysis(col); };
    if (stitch0[2] > 0.5f) {
      const float tol = std::max(0.1f, stitch0[1]);
      const V3 d = sub3(colour(rgb(bg)), a);
      // The paper enters as the distance to beat, and best stays at -1 unless a thread is strictly
      // closer. A tolerance of 2 divides its squared distance by 4, which makes more cells stay
      // bare.
      dist = dot3(d, d) / (tol * tol);
    }
    std::array<int, 2> best{-1, 0};
    // Rank counts enabled threads only. With slots 0, 2 and 5 enabled, slot 5 has rank 2, so the
    // chart symbols are handed out without gaps.
    int rank = 0;
    for (int k = 0; k < 6; ++k) {
      if (pal[k][3] <= 0.5f) continue;
      const V3 d = sub3(colour(rgb(pal[k])), a);
      const float e = dot3(d, d);
      if (e < dist) {
        second = dist;
        dist = e;
        best = {k, rank};
      } else {
        second = std::min(second, e);
      }
      ++rank;
    }
    // A runner-up nearly as close as the winner could win under slightly different rounding. The
    // first test leaves out the case of a single candidate, where second is still the starting
    // value.
    if (second < 1e19f && std::fabs(second - dist) < 1e-4f * std::max(1.0f, dist)) flags.fragile = true;
    return best;
  }

  // The square style at one point. Cloth is settled first and returned by each later test that
  // finds no stitch: mask, thread choice, coverage, fade and the stitch's outline.
  Rgba square_look(V2 frag) {
    const float cc = c();
    const V2 p = shifted(frag);
    const V2 k{std::floor(p[0] / cc), std::floor(p[1] / cc)};
    const V2 origin{k[0] * cc, k[1] * cc};
    const V2 local{p[0] - origin[0], p[1] - origin[1]};
    // Coverage is read at the unshifted point, so the picture's outline stays put while the
    // stitches move.
    const float cv = cover(frag);
    Rgba cloth{bg[0], bg[1], bg[2], cv};
    if (tone[3] > 0.5f) {
      cloth = {0, 0, 0, 0};
    } else if (on_grid(local)) {
      const V3 m = mix3(rgb(bg), rgb(grid), clampf(stitch0[0], 0, 1));
      cloth = {m[0], m[1], m[2], cv};
    }
    const V2 po = canvas ? V2{k[0] * srcv[2], k[1] * srcv[2]} : origin;
    const float pc = picture_cell();
    if (!allowed(po, pc)) return cloth;
    const V4 verdict = average(po, pc);
    V3 a = analysis(rgb(verdict));
    const float r = luminance(a);
    const float t = tone_value(r);
    // Scaling the whole colour brings its brightness to t and keeps its hue until the clamp: from
    // 0.4 to 0.6 is a factor of 1.5. Near black the ratio would blow up, so the colour is left as
    // it is.
    if (r > 0.001f) a = clamp3(scale3(a, t / r));
    const int slot = nearest(a, false)[0];
    if (std::fabs(verdict[3] - 0.16f) < score_hair) flags.fragile = true;
    // One fully opaque tap of five gives 0.2 and passes; with none opaque, fainter taps must add
    // up to more than 0.8.
    if (slot < 0 || verdict[3] <= 0.16f) return cloth;

    const float lum_tone = tone_value(luminance(analysis(rgb(verdict))));
    const FieldSample fs = field_at({origin[0] + cc / 2.0f, origin[1] + cc / 2.0f}, 1.0f - lum_tone);
    // Moves into the stitch's own frame, first by its shift and then by its turn, so the outline
    // test below can stay an upright square.
    V2 d{local[0] - cc / 2.0f - fs.shift[0], local[1] - cc / 2.0f - fs.shift[1]};
    const V2 sw = resew(k);
    const float cs = std::cos(sw[0]), sn = std::sin(sw[0]);
    d = {d[0] * cs + d[1] * sn, -d[0] * sn + d[1] * cs};
    const V2 snd = sound(origin, fs.scale);
    // The larger of the two axis distances is constant along a square, so one comparison tests all
    // four sides.
    const float edge = std::max(std::fabs(d[0]), std::fabs(d[1]));
    const float bound = cc / 2.0f * snd[0] * sw[1];
    if (std::fabs(edge - bound) < 2e-3f * std::max(1.0f, cc)) flags.fragile = true;
    if (fs.fade <= 0.001f || edge > bound) return cloth;

    V3 thread = rgb(pal[slot]);
    if (fs.shade >= 0.0f) thread = field.palette_color(fs.shade);
    const float ps = hdr[1];
    // Grain of up to 0.02 either way, constant over squares of 2 x hdr[1] pixels. It is looked up
    // at the shifted point, so it travels with the stitch.
    const float noise = 0.04f * (seeded(std::floor(p[0] * 0.5f / ps), std::floor(p[1] * 0.5f / ps), 17.0f) - 0.5f);
    const V3 an = analysis(thread);
    V3 stitch = decode_display3_if(hdr[3] > 0.5f, clamp3({an[0] + noise, an[1] + noise, an[2] + noise}));
    // The sound brightness is clamped to 1, but the gain from hdr[0] comes after the clamp and may
    // push bright cells above 1. At tone 0 it has no effect.
    stitch = scale3(clamp3(scale3(stitch, snd[1])), mixf(1.0f, std::max(hdr[0], 0.0f), lum_tone));
    const float fade = fs.fade;
    if (tone[3] > 0.5f) return {stitch[0], stitch[1], stitch[2], verdict[3] * fade};
    const V3 m = mix3(rgb(cloth), stitch, fade);
    return {m[0], m[1], m[2], std::max(cloth[3], verdict[3] * fade)};
  }

  // ---- needlepoint ----

  V4 needle_average(V2 o, float cs) const {
    // Averages the whole cell, not five taps. The low edges round down and the high edges up, so
    // pixels partly inside are counted in full, and the high edges stop at the picture's border.
    const float lox = std::floor(o[0]), loy = std::floor(o[1]);
    const float hix = std::min(std::ceil(o[0] + cs), static_cast<float>(src.width));
    const float hiy = std::min(std::ceil(o[1] + cs), static_cast<float>(src.height));
    // Keeps the loops to about 64 samples a side: a cell of 200 gives 3.125, so every fourth pixel
    // is read.
    const float step = std::max(1.0f, std::ceil(cs / 64.0f));
    V3 sum{};
    float alpha = 0, n = 0;
    for (float y = loy; y < hiy; y += step) {
      for (float x = lox; x < hix; x += step) {
        const Rgba t = at(static_cast<int>(x), static_cast<int>(y));
        const float a = clampf(t[3], 0, 1);
        // Colours are averaged after display encoding, and needle_cell passes srgb as true to
        // nearest so that threads are compared in the same space.
        const V3 e = encode_pos(clamp3(rgb(t)));
        for (int i = 0; i < 3; ++i) sum[i] += e[i] * a;
        alpha += a;
        n += 1;
      }
    }
    const float d = std::max(0.001f, alpha);
    // The count includes clear pixels, so alpha is the mean over the cell even though the colour
    // is weighted by alpha. A cell outside the picture has no samples and gives 0.
    return {sum[0] / d, sum[1] / d, sum[2] / d, alpha / std::max(1.0f, n)};
  }

  // Works out one cell of the map as three texels: colour with a code, shift with jitter, then
  // size, turn, fade and coverage. The tests follow square_look's order, but a cell without a
  // stitch gives the bare code -1.
  std::array<V4, 3> needle_cell(V2 cell) {
    const V4 none{0, 0, 0, -1};
    const std::array<V4, 3> bare{none, none, none};
    const float cc = c(), pc = picture_cell();
    const V2 po{cell[0] * pc, cell[1] * pc};
    if (!allowed(po, pc)) return bare;
    const V4 avg = needle_average(po, pc);
    V3 a = rgb(avg);
    const float r = luminance(a);
    const float t = tone_value(r);
    if (r > 0.001f) a = clamp3(scale3(a, t / r));
    const auto slot = nearest(a, true);
    if (std::fabs(avg[3] - 0.16f) < score_hair) flags.fragile = true;
    if (slot[0] < 0 || avg[3] <= 0.16f) return bare;
    const V2 origin{cell[0] * cc, cell[1] * cc};
    const float lum_tone = tone_value(luminance(rgb(avg)));
    const FieldSample fs = field_at({origin[0] + cc / 2.0f, origin[1] + cc / 2.0f}, 1.0f - lum_tone);
    const V2 sw = resew(cell);
    const V2 snd = sound(origin, fs.scale);
    // The cap limits the arms to 0.42 x 1.5 = 0.63 of a cell. cross_look searches only the pixel's
    // own cell and its eight neighbours, so larger stitches could be cut off.
    const float size = std::min(snd[0] * sw[1], 1.5f);
    if (fs.fade <= 0.001f || size <= 0.001f) return bare;
    const float o = hdr[2];
    const V2 jitter{seeded(cell[0], cell[1], 61.0f + o) - 0.5f, seeded(cell[0], cell[1], 67.0f + o) - 0.5f};
    const V3 thread = rgb(pal[slot[0]]);
    V3 colour = fs.shade >= 0.0f ? field.palette_color(fs.shade) : thread;
    colour = scale3(clamp3(scale3(colour, snd[1])), mixf(1.0f, std::max(hdr[0], 0.0f), lum_tone));
    // True for a light thread, which then gets a dark symbol. The test uses the thread's own
    // colour even when the field's palette replaces it.
    const bool dark = dot3(encode_pos(thread), {0.299f, 0.587f, 0.114f}) > 0.55f;
    // Packs three values into one channel: slot 5, rank 2 and the dark flag give 5 + 16 + 64 = 85.
    // cross_at undoes it with 85 % 8 = 5, (85 / 8) % 8 = 2 and 85 >= 64.
    const float code = static_cast<float>(slot[0] + 8 * slot[1]) + (dark ? 64.0f : 0.0f);
    return {V4{colour[0], colour[1], colour[2], code},
            V4{fs.shift[0], fs.shift[1], jitter[0] * cc * 0.12f, jitter[1] * cc * 0.12f},
            V4{size, sw[0], fs.fade, avg[3]}};
  }

  // Fills the map for the needlepoint style and must run before cross_look. Cell x begins at texel
  // 3x of its row, so map[2] must be at least three times map[0]; texels past the last cell keep
  // the bare code.
  void build_cells() {
    const int w = static_cast<int>(map[2]), h = static_cast<int>(map[3]);
    cells.assign(static_cast<size_t>(w) * h, V4{0, 0, 0, -1});
    cell_fragile.assign(cells.size(), 0);
    for (int y = 0; y < static_cast<int>(map[1]); ++y)
      for (int x = 0; x < static_cast<int>(map[0]); ++x) {
        // Reset here so that each cell records only its own near ties; cross_at hands them on to
        // the pixels that read the cell.
        flags.fragile = false;
        const auto parts = needle_cell({static_cast<float>(x), static_cast<float>(y)});
        cell_fragile[static_cast<size_t>(y) * w + 3 * x] = flags.fragile;
        for (int part = 0; part < 3; ++part) {
          V4 v = parts[part];
          for (float& ch : v) ch = look::round_half(ch);
          cells[static_cast<size_t>(y) * w + 3 * x + part] = v;
        }
      }
  }

  // Decodes one cell of the map; cells outside it count as bare, so neighbour searches need no
  // bounds check of their own.
  Cross cross_at(V2 cell) {
    Cross x;
    if (cell[0] < 0 || cell[1] < 0 || cell[0] >= map[0] || cell[1] >= map[1]) return x;
    const size_t base = static_cast<size_t>(cell[1]) * static_cast<size_t>(map[2]) + 3 * static_cast<size_t>(cell[0]);
    // Comes before the bare test because a cell that only just came out bare is as doubtful as one
    // that only just got a stitch.
    if (cell_fragile[base]) flags.fragile = true;
    const V4 t0 = cells[base];
    if (t0[3] < -0.5f) return x;
    const V4 t1 = cells[base + 1], t2 = cells[base + 2];
    const float cc = c();
    const int code = static_cast<int>(std::nearbyint(t0[3]));
    x.on = true;
    x.slot = code % 8;
    x.rank = (code / 8) % 8;
    x.dark = code >= 64;
    x.colour = rgb(t0);
    x.size = t2[0], x.turn = t2[1], x.fade = t2[2], x.coverage = t2[3];
    x.box = {(cell[0] + 0.5f) * cc + t1[0], (cell[1] + 0.5f) * cc + t1[1]};
    x.centre = {x.box[0] + t1[2] * x.size, x.box[1] + t1[3] * x.size};
    x.arm = cc * 0.42f * x.size;
    x.half = cc * 0.11f * x.size;
    return x;
  }

  static float segment(V2 p, V2 a, V2 b) {
    const float abx = b[0] - a[0], aby = b[1] - a[1];
    // Clamping keeps the nearest point between the two ends, and the small bound avoids dividing
    // by zero when they coincide.
    const float t = clampf(((p[0] - a[0]) * abx + (p[1] - a[1]) * aby) / std::max(abx * abx + aby * aby, 1e-12f), 0, 1);
    return length2(p[0] - (a[0] + abx * t), p[1] - (a[1] + aby * t));
  }

  // Signed distance to the X: the nearer of its two diagonals less half the yarn's width, so
  // negative inside the yarn. The point is turned into the stitch's frame first.
  static float cross_distance(const Cross& x, V2 q) {
    const float rx = q[0] - x.centre[0], ry = q[1] - x.centre[1];
    const float cs = std::cos(x.turn), sn = std::sin(x.turn);
    const V2 d{rx * cs + ry * sn, -rx * sn + ry * cs};
    const float a = x.arm;
    return std::min(segment(d, {-a, -a}, {a, a}), segment(d, {a, -a}, {-a, a})) - x.half;
  }

  static float shadow_of(float d, float blur) {
    // A smooth step: 0.5 on the edge, towards 1 inside and 0 outside, steeper for a smaller blur.
    // The clamp keeps exp within float range.
    return 1.0f / (1.0f + std::exp(clampf(1.702f * d / std::max(blur * 0.5f, 0.05f), -40, 40)));
  }

  // Lays a plain colour c with opacity a over a colour already multiplied by its alpha, and
  // returns the same multiplied form.
  static V4 over(V4 colour, V3 c, float a) {
    return {c[0] * a + colour[0] * (1 - a), c[1] * a + colour[1] * (1 - a), c[2] * a + colour[2] * (1 - a),
            a + colour[3] * (1 - a)};
  }

  // Signed distance to a box centred on the origin with half sizes b. The first term measures
  // outside it, corners included, and the second is negative inside.
  static float box_distance(V2 p, V2 b) {
    const float qx = std::fabs(p[0]) - b[0], qy = std::fabs(p[1]) - b[1];
    return length2(std::max(qx, 0.0f), std::max(qy, 0.0f)) + std::min(std::max(qx, qy), 0.0f);
  }

  static float triangle_distance(V2 p, V2 a, V2 b, V2 c) {
    const V2 e[3] = {{b[0] - a[0], b[1] - a[1]}, {c[0] - b[0], c[1] - b[1]}, {a[0] - c[0], a[1] - c[1]}};
    const V2 v[3] = {{p[0] - a[0], p[1] - a[1]}, {p[0] - b[0], p[1] - b[1]}, {p[0] - c[0], p[1] - c[1]}};
    // The sign of the winding, so the corners may be given in either order.
    const float s = (e[0][0] * e[2][1] - e[0][1] * e[2][0]) > 0 ? 1.0f : -1.0f;
    float dd = 1e30f, side = 1e30f;
    for (int i = 0; i < 3; ++i) {
      const float t = clampf((v[i][0] * e[i][0] + v[i][1] * e[i][1]) / (e[i][0] * e[i][0] + e[i][1] * e[i][1]), 0, 1);
      const float qx = v[i][0] - e[i][0] * t, qy = v[i][1] - e[i][1] * t;
      dd = std::min(dd, qx * qx + qy * qy);
      side = std::min(side, s * (v[i][0] * e[i][1] - v[i][1] * e[i][0]));
    }
    // side is positive only when the point lies within all three edges, which makes the distance
    // negative inside the triangle.
    return -std::sqrt(dd) * (side > 0 ? 1.0f : side < 0 ? -1.0f : 0.0f);
  }

  // Signed distance to the chart symbol of a thread's rank: plus, square, triangle, and a disc for
  // the rest. cross_look asks only for ranks below 4, so the fifth and sixth enabled threads have
  // no symbol.
  static float symbol_distance(int rank, V2 q, float em) {
    switch (rank) {
      case 0: return std::min(box_distance(q, {em * 0.27f, em * 0.065f}), box_distance(q, {em * 0.065f, em * 0.27f}));
      case 1: return box_distance(q, {em * 0.27f, em * 0.27f});
      case 2: {
        const float h = em * 0.54f, b = em * 0.31f;
        return triangle_distance(q, {0, -h / 2}, {b, h / 2}, {-b, h / 2});
      }
      default: return length2(q[0], q[1]) - em * 0.29f;
    }
  }

  static V2 bezier(V2 p0, V2 p1, V2 p2, V2 p3, float t) {
    const float s = 1 - t;
    const float a = s * s * s, b = 3 * s * s * t, c = 3 * s * t * t, d = t * t * t;
    return {p0[0] * a + p1[0] * b + p2[0] * c + p3[0] * d, p0[1] * a + p1[1] * b + p2[1] * c + p3[1] * d};
  }

  // The needlepoint style at one point, painted back to front: paper and grid, tinted square, yarn
  // with shadows, chart symbol, loose threads. Colours are display encoded and multiplied by alpha
  // until the last lines undo both.
  Rgba cross_look(V2 q) {
    const float cc = c(), u = hdr[1];
    const bool clear = tone[3] > 0.5f;
    const V2 p = shifted(q);
    const V2 home{std::floor(p[0] / cc), std::floor(p[1] / cc)};
    const V2 local{p[0] - home[0] * cc, p[1] - home[1] * cc};
    const float cv = cover(q);
    V4 colour{0, 0, 0, 0};
    if (!clear) {
      V3 paper = encode_pos(rgb(bg));
      if (on_grid(local)) paper = mix3(paper, encode_pos(rgb(grid)), clampf(stitch0[0], 0, 1));
      colour = {paper[0] * cv, paper[1] * cv, paper[2] * cv, cv};
    }
    const Cross own = cross_at(home);
    if (own.on) {
      const float e = std::max(std::fabs(p[0] - own.box[0]), std::fabs(p[1] - own.box[1]));
      const float b = (cc * 0.5f - u) * own.size;
      flags.near(e, b);
      // On a transparent ground the source's coverage has to come in through the stitch, as no
      // cloth below carries it.
      if (e <= b) colour = over(colour, encode_pos(own.colour), 0.38f * own.fade * (clear ? own.coverage : 1.0f));
    }
    const float blur = style[3] * u;
    // Up to four different threads near this point, kept in ascending slot order; 99 marks a free
    // entry and sorts after all real slots.
    int slots[4] = {99, 99, 99, 99};
    float shadows[4] = {0, 0, 0, 0}, inks[4] = {0, 0, 0, 0};
    V3 colours[4] = {};
    for (int k = 0; k < 9; ++k) {
      const V2 cell{home[0] + static_cast<float>(k % 3) - 1, home[1] + static_cast<float>(k / 3) - 1};
      const float cx = (cell[0] + 0.5f) * cc, cy = (cell[1] + 0.5f) * cc;
      if (std::fabs(cx - p[0]) > threads[3] || std::fabs(cy - p[1]) > threads[3]) continue;
      const Cross x = cross_at(cell);
      if (!x.on) continue;
      float shadow = 0;
      // Measuring from a point up and to the left puts the shadow down and to the right of the
      // yarn.
      if (blur > 0) shadow = shadow_of(cross_distance(x, {p[0] - 0.5f * u, p[1] - 1.5f * u}), blur) * x.fade;
      // Turns distance into a soft edge one pixel wide: full ink half a pixel inside, none half a
      // pixel outside.
      const float ink = clampf(0.5f - cross_distance(x, p), 0, 1) * x.fade * (clear ? x.coverage : 1.0f);
      if (shadow <= 0.001f && ink <= 0) continue;
      int hit = x.slot;
      float hs = shadow, hi = ink;
      V3 hc = x.colour;
      for (int j = 0; j < 4; ++j) {
        // Strokes of the same thread merge by maximum, so overlapping arms do not build up ink or
        // shadow.
        if (slots[j] == hit) {
          shadows[j] = std::max(shadows[j], hs);
          if (hi > inks[j]) inks[j] = hi, colours[j] = hc;
          break;
        }
        // Inserts in order and carries the displaced entry on. With slots 2, 5, 99, 99 a hit of 3
        // takes the second place, 5 moves to the third and a free 99 ends the walk. A fifth thread
        // pushes the highest slot off the end.
        if (hit < slots[j]) {
          std::swap(slots[j], hit);
          std::swap(shadows[j], hs);
          std::swap(inks[j], hi);
          std::swap(colours[j], hc);
        }
      }
    }
    // Each thread lays its shadow and then its ink, so higher slots lie on top of lower ones and
    // shade them.
    for (int j = 0; j < 4 && slots[j] != 99; ++j) {
      if (shadows[j] > 0.001f) colour = over(colour, {0, 0, 0}, 0.4f * shadows[j]);
      colour = over(colour, encode_pos(colours[j]), inks[j]);
    }
    if (style[1] > 0.5f && own.on && own.rank < 4) {
      // The symbol size is a whole number of pixels with a floor of 7 units: a cell of 20 gives
      // 8.8, so 8 when u is 1.
      const float em = std::max(7.0f * u, std::floor(cc * 0.44f));
      const float ink =
          clampf(0.5f - symbol_distance(own.rank, {p[0] - own.box[0], p[1] - own.box[1]}, em), 0, 1) * own.fade;
      colour = own.dark ? over(colour, {0, 0, 0}, 0.55f * ink) : over(colour, {1, 1, 1}, 0.7f * ink);
    }
    if (style[2] > 0) {
      const float t = threads[1], width = cc * 0.07f, thread_blur = blur * 1.5f;
      const float pad = width + thread_blur * 2.0f + 3.0f * u;
      const V2 tile{std::floor(home[0] / t), std::floor(home[1] / t)};
      const float o = hdr[2];
      // Loose threads belong to tiles of t x t cells and reach beyond them, so the surrounding 5 x
      // 5 tiles are searched.
      for (int k = 0; k < 25; ++k) {
        const V2 T{tile[0] + static_cast<float>(k % 5 - 2), tile[1] + static_cast<float>(k / 5 - 2)};
        const float lox = T[0] * t * cc, loy = T[1] * t * cc, hix = lox + t * cc, hiy = loy + t * cc;
        const float gx = std::max(std::max(lox - p[0], p[0] - hix), 0.0f);
        const float gy = std::max(std::max(loy - p[1], p[1] - hiy), 0.0f);
        // The longest thread has len 3.4 cells and reaches at most 1.5 x 3.4 = 5.1 cells from a
        // start inside its tile, so farther tiles cannot touch this point. Changing the length
        // formula below means changing 5.1 too.
        if (length2(gx, gy) > cc * 5.1f + pad) continue;
        for (int s = 0; s < static_cast<int>(threads[2]); ++s) {
          // Each thread uses the seeds sigma to sigma + 4; steps of 13 keep the ranges of
          // neighbouring threads apart.
          const float sigma = 71.0f + 13.0f * static_cast<float>(s) + o;
          if (seeded(T[0], T[1], sigma) >= threads[0]) continue;
          const V2 owner{T[0] * t + std::floor(seeded(T[0], T[1], sigma + 1) * t),
                         T[1] * t + std::floor(seeded(T[0], T[1], sigma + 2) * t)};
          const Cross x = cross_at(owner);
          // A thread hangs only from a cell that has a stitch, whose colour it takes.
          if (!x.on) continue;
          const float len = cc * (seeded(T[0], T[1], sigma + 3) * 2.2f + 1.2f);
          const float a = seeded(T[0], T[1], sigma + 4) * tau;
          const V2 m0{(owner[0] + 0.5f) * cc, (owner[1] + 0.5f) * cc};
          // A Bezier curve stays within the hull of its control points, and the farthest of them
          // lies 1.5 x len from the start, so this skips the costly distance loop without losing
          // ink.
          if (length2(p[0] - m0[0], p[1] - m0[1]) > 1.5f * len + pad) continue;
          const V2 m1{m0[0] + std::cos(a) * 0.6f * len, m0[1] + std::sin(a) * 0.6f * len};
          const V2 m2{m0[0] + std::cos(a + 1.2f) * 1.2f * len, m0[1] + std::sin(a + 1.2f) * 1.2f * len};
          const V2 m3{m0[0] + std::cos(a + 0.6f) * 1.5f * len, m0[1] + std::sin(a + 0.6f) * 1.5f * len};
          const V2 sp{p[0] - u, p[1] - 2.5f * u};
          float dist = 1e30f, sdist = 1e30f;
          V2 prev = m0;
          // The curve is measured as 16 straight pieces; one walk finds the distance for the ink
          // and, from the offset point, for the shadow.
          for (int i = 1; i <= 16; ++i) {
            const V2 next = bezier(m0, m1, m2, m3, static_cast<float>(i) / 16.0f);
            dist = std::min(dist, segment(p, prev, next));
            sdist = std::min(sdist, segment(sp, prev, next));
            prev = next;
          }
          if (thread_blur > 0) colour = over(colour, {0, 0, 0}, 0.45f * shadow_of(sdist - width, thread_blur));
          colour = over(colour, encode_pos(x.colour), clampf(0.5f - (dist - width), 0, 1));
        }
      }
    }
    // Divides the alpha back out before decoding, since decoding is not linear. The bound keeps
    // fully clear pixels finite.
    const float d = std::max(colour[3], 1e-6f);
    const V3 lin = decode_display3({colour[0] / d, colour[1] / d, colour[2] / d});
    return {lin[0], lin[1], lin[2], colour[3]};
  }
};

}  // namespace

// Renders the whole output at the size given by the resolution field. Returns nullopt when the
// blocks use something the model does not cover; otherwise each pixel carries its colour and its
// fragile mark.
std::optional<std::vector<Pixel>> draw(const std::vector<Rgba>& source, Size source_size, const Blocks& b,
                                       bool needle) {
  const blocks::CrossStitchParams& r = b.record.full;
  const uint32_t w = static_cast<uint32_t>(r.resolution.x), h = static_cast<uint32_t>(r.resolution.y);
  Ctx ctx{source,
          source_size,
          !(source_size == Size{w, h}),
          needle,
          mm::Field(b.field),
          mm::Moves(b.moves),
          {f32(r.resolution.x), f32(r.resolution.y), f32(r.cell.x), f32(r.cell.y)},
          f4(r.tone),
          f4(r.stitch0),
          f4(r.mask0),
          f4(r.hdr),
          f4(r.bg),
          f4(r.grid),
          f4(r.sew),
          f4(r.style),
          f4(r.threads),
          f4(r.map),
          f4(r.src),
          {f4(r.pal0), f4(r.pal1), f4(r.pal2), f4(r.pal3), f4(r.pal4), f4(r.pal5)},
          {},
          {}};
  // cross_at reads this map, so it has to exist before the first pixel. Building it may already
  // meet something unsupported, hence the check before the pixel loop.
  if (needle) ctx.build_cells();
  if (!ctx.flags.supported) return std::nullopt;
  std::vector<Pixel> out(static_cast<size_t>(w) * h);
  const float ps = ctx.hdr[1];
  const bool fine = needle ? ps < 1.0f : r.hdr.y < fine_threshold;
  // Small pixel scales are supersampled on an n x n grid, at most 4 x 4. A scale of 0.4 gives 2.5,
  // so n is 3, with offsets of -1/3, 0 and 1/3 about the pixel's centre.
  const int n = fine ? std::min(4, static_cast<int>(std::ceil(1.0f / ps))) : 1;
  for (uint32_t y = 0; y < h; ++y) {
    for (uint32_t x = 0; x < w; ++x) {
      // Reset per pixel and not per sample, so one doubtful sample marks the whole pixel.
      ctx.flags.fragile = false;
      Rgba sum{};
      for (int sy = 0; sy < n; ++sy)
        for (int sx = 0; sx < n; ++sx) {
          const float ox = fine ? (static_cast<float>(sx) + 0.5f) / static_cast<float>(n) - 0.5f : 0.0f;
          const float oy = fine ? (static_cast<float>(sy) + 0.5f) / static_cast<float>(n) - 0.5f : 0.0f;
          const V2 frag{static_cast<float>(x) + 0.5f + ox, static_cast<float>(y) + 0.5f + oy};
          const Rgba v = needle ? ctx.cross_look(frag) : ctx.square_look(frag);
          for (int i = 0; i < 4; ++i) sum[i] += v[i];
        }
      const float nn = static_cast<float>(n * n);
      out[static_cast<size_t>(y) * w + x] = {{sum[0] / nn, sum[1] / nn, sum[2] / nn, sum[3] / nn}, ctx.flags.fragile};
    }
  }
  // Checked again because the pixel loop evaluates moves and fields of its own and can clear the
  // flag after the map was built.
  if (!ctx.flags.supported) return std::nullopt;
  return out;
}

}  // namespace qv::fx::cross_stitch::model
