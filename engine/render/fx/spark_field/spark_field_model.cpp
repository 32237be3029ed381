/*
 * Computes the effect on the CPU, pixel by pixel, and flags the pixels where a GPU draw could
 * fairly land on the other side of a threshold. draw encodes the source for display, settles which
 * matte to use, makes reduced blurred copies, runs the active looks, spreads their light into a
 * glow and composites the result. The looks share one Frame, which draw must fill in that order
 * because later images are made from earlier ones. The dustfall and phosphor looks also read and
 * rewrite history kept in the input's state, so frames have to be drawn in time order. moves is a
 * separate last step, run by the caller on finished pixels.
 */
#include "render/fx/spark_field/spark_field_model.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <utility>

#include "render/fx/spark_field/ember.h"
#include "render/fx/spark_field/keys.h"
#include "render/fx/spark_field/params.h"
#include "render/js/js.h"
#include "render/node/twin_math.h"
#include "render/shared/motion/motion_model.h"
#include "render/shared/wgsl/color_model.h"

namespace qv::fx::spark_field::model {

namespace {

using V3 = std::array<float, 3>;
using qv::test::twin::half;
using spark_field::half;

// Rounds to the nearest of 256 levels as an 8-bit target does: 0.5 becomes 127.5, rounds to 128
// and reads back as about 0.50196. Values outside 0 to 1 are lost here.
float u8(float v) { return std::round(std::clamp(v, 0.0f, 1.0f) * 255.0f) / 255.0f; }

// The texel layouts a pass can write. They matter because later passes read the rounded value, not
// the computed one.
enum class Format { rgba16, rgba8, r8, rg16 };

// Gives back what a texel of the format would read as after the write. Channels the format lacks
// come back as 0 and a missing alpha as 1, so a pass can't pass data on in a channel its target
// doesn't have.
Rgba stored(Rgba c, Format f) {
  if (f == Format::rgba16) return {half(c[0]), half(c[1]), half(c[2]), half(c[3])};
  if (f == Format::rgba8) return {u8(c[0]), u8(c[1]), u8(c[2]), u8(c[3])};
  if (f == Format::rg16) return {half(c[0]), half(c[1]), 0, 1};
  return {u8(c[0]), 0, 0, 1};
}

// A pass over every texel of a target of `size`: `fs(x, y, u, v)`.
template <class Fs>
Img run(Size size, Format f, Fs&& fs) {
  Img out;
  out.size = size;
  out.px.resize(static_cast<size_t>(size.width) * size.height);
  for (uint32_t y = 0; y < size.height; ++y)
    for (uint32_t x = 0; x < size.width; ++x) {
      // Coordinates name texel centres: in a target 4 wide, u runs 0.125, 0.375, 0.625, 0.875.
      // Reading a same-sized image at these points therefore gives its texels without mixing.
      const float u = (x + 0.5f) / size.width, v = (y + 0.5f) / size.height;
      out.px[y * size.width + x] = stored(fs(x, y, u, v), f);
    }
  return out;
}

// Bilinear read. Taking off 0.5 puts whole numbers on texel centres: with width 4, u = 0.5 gives x
// = 1.5, an even mix of texels 1 and 2, while u = 0.375 gives x = 1 and texel 1 alone. Near the
// borders ix can be -1 and ix + 1 can equal the width, so Img::at has to cope with indices outside
// the image.
Rgba sample(const Img& t, float u, float v) {
  const float x = u * t.size.width - 0.5f, y = v * t.size.height - 0.5f;
  const float x0 = std::floor(x), y0 = std::floor(y), fx = x - x0, fy = y - y0;
  const int ix = static_cast<int>(x0), iy = static_cast<int>(y0);
  const Rgba &a = t.at(ix, iy), &b = t.at(ix + 1, iy), &c = t.at(ix, iy + 1), &d = t.at(ix + 1, iy + 1);
  Rgba o;
  for (int k = 0; k < 4; ++k) {
    const float top = a[k] + (b[k] - a[k]) * fx, bottom = c[k] + (d[k] - c[k]) * fx;
    o[k] = top + (bottom - top) * fy;
  }
  return o;
}

V3 rgb(const Rgba& c) { return {c[0], c[1], c[2]}; }
// The weights add up to 1, so a grey keeps its value. They are the Rec. 601 ones, applied here to
// display-encoded colour; mask_of uses the Rec. 709 weights because it starts from linear colour.
float luma(const V3& c) { return c[0] * 0.299f + c[1] * 0.587f + c[2] * 0.114f; }
// Contrast pivots on 0.5 after the gain: l = 0.6 with gain 1 and contrast 2 gives 0.7. The clamp
// keeps the result usable as a base for pow and as a ramp input.
float graded(float l, float gain, float contrast) { return std::clamp((l * gain - 0.5f) * contrast + 0.5f, 0.0f, 1.0f); }
// The edges may be given in falling order, which turns the ramp round: smoothstep(1.05, 0.55, v)
// is 1 at v = 0.55 and 0 at 1.05, as the star gates in ember use it. The edges must differ, since
// their distance is the divisor.
float smoothstep(float e0, float e1, float x) {
  const float t = std::clamp((x - e0) / (e1 - e0), 0.0f, 1.0f);
  return t * t * (3.0f - 2.0f * t);
}
using qv::test::twin::mixf;
V3 mix3(const V3& a, const V3& b, float t) { return {mixf(a[0], b[0], t), mixf(a[1], b[1], t), mixf(a[2], b[2], t)}; }
V3 add(V3 a, const V3& b, float k = 1) {
  for (int i = 0; i < 3; ++i) a[i] += b[i] * k;
  return a;
}
V3 scale(V3 a, float k) {
  for (float& v : a) v *= k;
  return a;
}
using qv::test::twin::decode_display, qv::test::twin::decode_display3;
using qv::test::twin::encode_display, qv::test::twin::encode_display3;
V3 v3(const blocks::V4& v) { return {float(v.x), float(v.y), float(v.z)}; }
using qv::test::twin::f4;

// Relies on unsigned arithmetic wrapping at 32 bits. The three additions are not interchangeable:
// the second uses the v[0] just changed and the third uses both, so another order gives another
// pattern.
std::array<uint32_t, 3> pcg3d(std::array<uint32_t, 3> v) {
  for (uint32_t& x : v) x = x * 1664525u + 1013904223u;
  for (int round = 0; round < 2; ++round) {
    v[0] += v[1] * v[2];
    v[1] += v[2] * v[0];
    v[2] += v[0] * v[1];
    for (uint32_t& x : v) x ^= x >> 16;
  }
  return v;
}

// Four repeatable numbers for a cell and a salt; the fourth needs a second scramble because one
// gives only three. Negative cells are fine, as the cast wraps them. Results run from 0 to 1 with
// 1 itself possible, because a count near 2^32 rounds up when it becomes a float.
std::array<float, 4> hash(int cx, int cy, uint32_t salt) {
  const auto a = pcg3d({static_cast<uint32_t>(cx) + 0x9e37u, static_cast<uint32_t>(cy) + 0x7f4au, salt});
  const auto b = pcg3d({a[0] ^ 0x68bcu, a[1] ^ 0x1b87u, a[2] ^ 0xe654u});
  const float k = 4294967296.0f;
  return {static_cast<float>(a[0]) / k, static_cast<float>(a[1]) / k, static_cast<float>(a[2]) / k,
          static_cast<float>(b[0]) / k};
}

// One direction of a separable blur; callers run it with (1, 0) and then (0, 1). The outer taps
// fall between texels, so five bilinear reads take in nine texels at radius 1. The weights sum to
// 0.999, so a flat 1 comes out as 0.999 after one pass. A radius under 0.5 is raised to 0.5.
Img blur(const Img& src, float ax, float ay, float radius) {
  const float dx = ax * std::max(0.5f, radius) / src.size.width, dy = ay * std::max(0.5f, radius) / src.size.height;
  return run(src.size, Format::rgba16, [&](uint32_t, uint32_t, float u, float v) {
    Rgba o{};
    const auto tap = [&](float k, float w) {
      const Rgba s = sample(src, u + k * dx, v + k * dy);
      for (int i = 0; i < 4; ++i) o[i] += s[i] * w;
    };
    tap(0, 0.227f);
    tap(1.385f, 0.316f), tap(-1.385f, 0.316f);
    tap(3.230f, 0.070f), tap(-3.230f, 0.070f);
    return o;
  });
}

// What the passes of one frame share. draw fills it in stages: display first, then the matte, then
// sh, then prep, and mid and wide as blurs of prep. A look must not run before all of these are
// set.
struct Frame {
  const Input& in;
  blocks::Shared sh;
  Img display, prep, mid, wide;
  // Points at the input's own matte or at refined or cut in this same struct. A copied Frame would
  // still point into the old one, so it is passed by reference.
  const Img* matte = nullptr;
  Img refined, cut;
  // One flag per output pixel, row by row. The looks only ever set flags, so a pixel stays marked
  // if any one of them had a close call there.
  std::vector<bool> fragile;
};

// The stardust pass at one pixel; marks the pixel fragile near a decision.
Rgba stardust_at(Frame& f, const blocks::ParamsStardust& u, uint32_t px, uint32_t py, float uvx, float uvy) {
  const float W = float(f.sh.frame.x), H = float(f.sh.frame.y);
  const uint32_t seed = static_cast<uint32_t>(std::max(float(f.sh.tone.w), 0.0f));
  const float t = float(f.sh.frame.w), gain = float(f.sh.tone.x), contrast = float(f.sh.tone.y);
  // Takes a height that grows upwards, while sample wants v growing downwards, hence the 1 - ly.
  // The cell grids below use the same upward height.
  const auto tone = [&](float lx, float ly) { return graded(luma(rgb(sample(f.display, lx, 1 - ly))), gain, contrast); };
  const float lx = uvx, ly = 1 - uvy;
  const float l0 = tone(lx, ly);
  const float ewx = (1.2f + 3 * float(u.edge.y)) / W, ewy = (1.2f + 3 * float(u.edge.y)) / H;
  const float gx = tone(lx + ewx, ly) - tone(lx - ewx, ly), gy = tone(lx, ly + ewy) - tone(lx, ly - ewy);
  const float e = smoothstep(0.05f, 0.3f, std::sqrt(gx * gx + gy * gy));
  const float hi = smoothstep(0.5f, 0.8f, l0), mid = smoothstep(0.15f, 0.32f, l0) * (1 - smoothstep(0.5f, 0.75f, l0));
  const float dk = 1 - smoothstep(0.08f, 0.28f, l0);
  const auto place = f4(u.place);
  // Adds up how much this spot attracts particles: bright, middle, edge and dark areas, with place
  // holding their shares. The result drives the share of filled cells in both the dust and the
  // star grid.
  const float wt = place[0] * hi + place[1] * mid + place[2] * e + place[3] * 0.4f * dk;
  const V3 colS = v3(u.colS), colM = v3(u.colM), colH = v3(u.colH), colA = v3(u.colA);
  V3 c;
  float alpha = 1, w = wt;
  const float matte = sample(*f.matte, uvx, uvy)[0];
  // With a subject, the look draws a tinted figure with the matte as its coverage, and the
  // particle weight goes over from the marks level outside to the subject's own inside. Without
  // one, it recolours the whole picture and keeps alpha at 1, so it replaces what lies below.
  if (f.sh.tone.z > 0.5) {
    const float m = smoothstep(0.18f, 0.48f, matte);
    const float tp = mixf(1, 0.35f + 1.1f * l0, float(u.subject.y));
    c = add(scale(colM, float(u.subject.z) * (0.6f + 0.8f * tp) * m), colH, e * float(u.edge.x) * m * 0.15f);
    alpha = m;
    w = mixf(wt * float(f.sh.scene.w), float(u.subject.x) * tp, m);
  } else {
    const V3 source = rgb(sample(f.display, uvx, uvy));
    const V3 pal = mix3(mix3(colS, colM, smoothstep(0.06f, 0.5f, l0)), colH, smoothstep(0.5f, 0.92f, l0));
    c = mix3(source, pal, float(u.look.x));
    c = add(c, colH, e * float(u.edge.x) * (0.35f + 0.65f * l0));
    c = add(c, colA, smoothstep(0.04f, 0.28f, std::max(0.0f, gx) + std::max(0.0f, gy)) * float(u.edge.z) * 0.55f);
  }
  // Positions are measured in frame widths on both axes, so the cells stay square whatever the
  // aspect ratio.
  const float p0 = lx, p1 = ly * H / W;
  bool fragile = false;
  const float accent = float(u.look.y);
  // Splits cells between colours by one random number. With pick 0.7, tip 0.3 and accent 0.5,
  // values below 0.7 mix colM and colH, those from 0.7 to 0.85 take colA and the rest take colH.
  const auto colour = [&](float aw, float pick, float tip, float mixed) {
    if (aw < pick) return mix3(colM, colH, mixed);
    if (aw < pick + tip * accent) return colA;
    return colH;
  };
  {
    const float dn = mixf(420, 150, float(u.dust.y));
    // The dust grid is turned by about 17 degrees so that its rows don't line up with the pixel
    // rows.
    const float r0 = (0.9563f * p0 + 0.2924f * p1) * dn, r1 = (-0.2924f * p0 + 0.9563f * p1) * dn;
    const float f0 = r0 - std::floor(r0), f1 = r1 - std::floor(r1);
    // Close to a cell border a tiny rounding difference picks the neighbouring cell, with wholly
    // different random numbers, so such pixels are flagged.
    if (f0 < 0.004f || f0 > 0.996f || f1 < 0.004f || f1 > 0.996f) fragile = true;
    const int cx = int(std::floor(r0)), cy = int(std::floor(r1));
    const auto a = hash(cx, cy, seed * 7 + 1), b = hash(cx, cy, seed * 7 + 2);
    // The grain's centre stays between 0.08 and 0.92 of its cell. Only the pixel's own cell is
    // looked at, so a grain nearer the border would be cut off visibly.
    const float q0 = f0 - (a[1] * 0.84f + 0.08f), q1 = f1 - (a[2] * 0.84f + 0.08f);
    const float d2 = (q0 * q0 + q1 * q1) * (0.6f + 1.6f * b[1]);
    // A cell is filled when its random number reaches cut: density 0.4 and weight 1 give 1 - 1.25
    // * 0.4 = 0.5, so about half the cells hold a grain.
    const float cut = 1 - std::clamp(1.25f * float(u.dust.x) * w, 0.0f, 1.0f);
    // A close call only counts where the grain would be visible; far from its centre, filled or
    // empty looks the same.
    if (std::fabs(a[0] - cut) < 0.004f && std::exp(-30 * d2) > 0.01f) fragile = true;
    if (a[0] >= cut) {
      const float tw = 0.5f + 0.5f * std::sin(t * float(u.dust.z) * 6.2831f + 62.8f * a[0]);
      c = add(c, colour(a[3], 0.7f, 0.3f, b[0]),
              std::exp(-30 * d2) * tw * tw * (0.5f + 0.9f * std::min(w, 1.2f)) * (0.45f + 1.1f * b[2]));
    }
  }
  {
    const float sn = mixf(150, 42, float(u.star.y)), sharp = mixf(1.5f, 8, float(u.star.z));
    const float threshold = 1 - std::clamp(0.9f * float(u.star.x) * w, 0.0f, 0.95f);
    const int bx = int(std::floor(p0 * sn)), by = int(std::floor(p1 * sn));
    // A star's light passes beyond its own cell, so the neighbours are searched too. Three by
    // three is enough: centres lie between 0.28 and 0.72 of a cell, so a star two cells away is at
    // least 1.28 off, or 1.638 squared, beyond the 1.6 cut. Widening either range needs a wider
    // search.
    for (int j = -1; j <= 1; ++j)
      for (int i = -1; i <= 1; ++i) {
        const int cx = bx + i, cy = by + j;
        const auto a = hash(cx, cy, seed * 7 + 3);
        const float q0 = p0 * sn - cx - (a[1] * 0.44f + 0.28f), q1 = p1 * sn - cy - (a[2] * 0.44f + 0.28f);
        const float r2 = q0 * q0 + q1 * q1;
        if (std::fabs(a[0] - threshold) < 0.02f && r2 < 1.0f) fragile = true;
        if (a[0] < threshold || r2 > 1.6f) continue;
        const auto b = hash(cx, cy, seed * 7 + 4);
        // A higher exponent makes a star spend more of its cycle dark and flash briefly. The
        // random number that placed the star also shifts its phase, so neighbours don't blink
        // together.
        const float stw = std::pow(0.5f + 0.5f * std::sin(t * float(u.star.w) * 6.2831f + 99 * a[0]), sharp);
        const V3 col = colour(a[3], 0.55f, 0.4f, b[0]);
        const float core = std::exp(-55 * r2);
        const float g0 = q0 - 0.045f, g1 = q1 + 0.03f;
        const float ghost = std::exp(-80 * (g0 * g0 + g1 * g1));
        const float halo = std::exp(-6 * r2) * float(u.look2.y) * 0.42f;
        c = add(c, add(scale(col, core), colA, ghost * 0.5f), stw * 1.5f);
        c = add(c, mix3(colM, col, 0.6f), halo * stw);
      }
  }
  c = add(c, add(scale(colM, 0.16f), colS, 0.4f), float(u.look.z));
  if (fragile) f.fragile[py * f.in.size.width + px] = true;
  const float amount = float(u.amount.x);
  // Colour is not multiplied by alpha here, as over expects premultiplied input. Particles outside
  // the subject have colour with alpha near 0, so they add light to what is below without covering
  // it.
  return {c[0] * amount, c[1] * amount, c[2] * amount, alpha * amount};
}

// Composites premultiplied colour. A source with alpha 0 is simply added, 0.2 over 0.5 giving 0.7,
// which is how dustfall, phosphor and ember add light; with alpha 1 it replaces what was there.
Rgba over(const Rgba& src, const Rgba& dst) {
  Rgba o;
  for (int k = 0; k < 4; ++k) o[k] = src[k] + dst[k] * (1 - src[3]);
  return o;
}

// How strongly a look shows at a point, judged from the untouched input: 1 picks bright areas, 2
// middle tones, 3 dark ones, 4 edges, and other values leave the look whole. Softness widens the
// ramps: at 0.5, s is 0.275, so the bright mask rises from 0.325 to 0.875.
float mask_of(const Img& input, uint32_t appears, float softness, float tx, float ty, float u, float v) {
  const auto l = [&](float a, float b) {
    const V3 c = rgb(sample(input, a, b));
    return std::clamp(encode_display(c[0] * 0.2126f + c[1] * 0.7152f + c[2] * 0.0722f), 0.0f, 1.0f);
  };
  const float s = 0.05f + 0.45f * softness, lu = l(u, v);
  if (appears == 1) return smoothstep(0.6f - s, 0.6f + s, lu);
  if (appears == 2) return smoothstep(0.25f - s, 0.25f + s, lu) * (1 - smoothstep(0.75f - s, 0.75f + s, lu));
  if (appears == 3) return 1 - smoothstep(0.4f - s, 0.4f + s, lu);
  if (appears == 4) {
    // The edge kernel is spread from one texel to four as softness goes from 0 to 1, so soft masks
    // answer to broader edges.
    const float dx = tx * (1 + 3 * softness), dy = ty * (1 + 3 * softness);
    const float tl = l(u - dx, v - dy), tc = l(u, v - dy), tr = l(u + dx, v - dy), ml = l(u - dx, v),
                mr = l(u + dx, v), bl = l(u - dx, v + dy), bc = l(u, v + dy), br = l(u + dx, v + dy);
    const float gx = (tr + 2 * mr + br) - (tl + 2 * ml + bl), gy = (bl + 2 * bc + br) - (tl + 2 * tc + tr);
    return smoothstep(0.8f, 2.4f, std::sqrt(gx * gx + gy * gy));
  }
  return 1;
}

// The history targets of look `index` for this frame: (read, write).
std::pair<Img*, Img*> history(State::Look& look, const MemoryClock& clock, bool flip_before, Size size) {
  // A change of size, or a first use, clears the target to black. The memory restarts instead of
  // being read at the wrong dimensions.
  for (Img& t : look.targets)
    if (t.size.width != size.width || t.size.height != size.height || t.px.empty()) {
      t.size = size;
      t.px.assign(size_t(size.width) * size.height, Rgba{});
    }
  (void)clock;
  // The flag is the one from before this frame's flip. With false the frame reads target 0 and
  // writes target 1; the next frame has true and reads back target 1, which was just written.
  return flip_before ? std::pair{&look.targets[1], &look.targets[0]} : std::pair{&look.targets[0], &look.targets[1]};
}

// Moves the look's memory to time t. The flip and the stored time change only when the clock
// advances, so drawing the same moment again reads the same old target and overwrites the same new
// one, without fading the history twice. It must run before history, which needs flip_before.
MemoryClock advance(State::Look& look, double t, double hold, bool& flip_before) {
  const MemoryClock m = memory_clock(look.last.has_value(), look.last.value_or(0), t, hold);
  flip_before = look.flip;
  if (m.advance) {
    look.flip = !look.flip;
    look.last = t;
  }
  return m;
}

// Reverses the low six bits and reads them as a fraction, so successive numbers land far apart: 1
// gives 32/64 = 0.5, 2 gives 0.25 and 3 gives 0.75. Higher bits are ignored, so the caller reduces
// the column modulo 64.
float vdc(uint32_t i) {
  uint32_t r = 0;
  for (int b = 0; b < 6; ++b)
    if (i & (1u << b)) r |= 1u << (5 - b);
  return float(r) / 64.0f;
}

// The phosphor cells and the look's pass; the cells go into the state.
std::vector<Rgba> phosphor(Frame& f, double amount) {
  const params::Params& p = f.in.params;
  const Size size = f.in.size;
  State::Look& look = f.in.state.looks[1];
  bool flip = false;
  const double hold = js::number(by_name(p, "phosphorAfterglow")) * 0.8;
  const MemoryClock clock = advance(look, f.in.t, hold, flip);
  const Size cells = phosphor_cells(p, size);
  auto [read, write] = history(look, clock, flip, cells);
  const blocks::Cells cb = pack_phosphor_cells(p, clock.keep);
  const auto grid = f4(cb.grid), lk = f4(cb.look);
  const float W = float(f.sh.frame.x), H = float(f.sh.frame.y), aspect = H / W;
  const float gain = float(f.sh.tone.x), contrast = float(f.sh.tone.y), t = float(f.sh.frame.w);
  const uint32_t seed = static_cast<uint32_t>(std::max(float(f.sh.tone.w), 0.0f));
  const bool person = f.sh.tone.z > 0.5;
  const Img& prev = *read;
  // Cells whose beam wraps at this moment are left out of the comparison.
  std::vector<bool> wraps(size_t(cells.width) * cells.height, false);
  *write = run(cells, Format::rg16, [&](uint32_t x, uint32_t y, float, float) {
    const float cw = 1.0f / grid[0], ph = grid[1] * cw;
    // The column's vertical shift. The drawing loop below repeats this with the same hash and
    // salt; if the two differ, pixels look up a cell whose light was gathered somewhere else.
    const float jit = (hash(int(x), 0, seed * 17 + 1)[0] - 0.5f) * grid[2] * ph;
    // Row y of the target holds cell y - 1, leaving a spare row for the part cell that the shift
    // uncovers. The lookup below adds the 1 back.
    const float colX = (x + 0.5f) * cw, cellY = (float(y) - 1.0f + 0.5f) * ph - jit;
    const float mu = colX, mv = 1 - cellY / aspect;
    const auto tone = [&](float tx, float ty) {
      return (luma(rgb(sample(f.display, tx, 1 - ty / aspect))) * gain - 0.5f) * contrast + 0.5f;
    };
    float raw = 0;
    for (int j = -1; j <= 1; ++j) {
      const float ty = cellY + float(j) * ph / 3.0f;
      raw += tone(colX - cw / 4, ty) + tone(colX + cw / 4, ty);
    }
    raw /= 6;
    // Adds back part of the difference from the wide blur, so a cell brighter than its
    // surroundings is pushed further up and a darker one further down.
    const float shaped = raw + lk[0] * (raw - sample(f.wide, mu, mv)[0]);
    float l = std::clamp(shaped, 0.0f, 0.75f);
    // Bends values over 0.75 smoothly towards 1 instead of clipping them: 1.0 becomes 0.75 + 0.25
    // * (1 - exp(-0.65)), about 0.87. Both formulas give 0.75 at the join.
    if (shaped > 0.75f) l = 0.75f + 0.25f * (1 - std::exp(-2.6f * (shaped - 0.75f)));
    if (person) l *= mixf(float(f.sh.scene.w), 1, sample(*f.matte, mu, mv)[0]);
    l *= smoothstep(grid[3], grid[3] + 0.1f, l);
    // How far the sweeping beam has moved past this cell, as a fraction of a sweep. Just after it
    // passes, the value is near 0 and the light fades slowly; just before, it is near 1 and the
    // rise is much steeper. The jump from 1 to 0 is the moment wraps records.
    const float b0 = t * lk[3] - (1 - mv), behind = b0 - std::floor(b0);
    if (lk[2] != 0 && (behind < 0.01f || behind > 0.99f)) wraps[y * cells.width + x] = true;
    const float lifted = l * (1 + 1.2f * lk[2] * (std::exp(-9 * behind) + std::exp(-40 * (1 - behind))));
    // The afterglow is the larger of the new light and the faded old light, not their sum, so a
    // steady picture doesn't grow brighter from frame to frame.
    const float kept = prev.at(int(x), int(y))[0] * lk[1];
    // Red carries the light with beam and afterglow and becomes the next frame's history. Green
    // keeps the present light alone, so that only what is bright now gets the white core.
    return Rgba{std::max(lifted, kept), l, 0, 1};
  });
  const blocks::ParamsPhosphor pb = pack_phosphor(p, amount);
  const auto lines = f4(pb.lines), lines2 = f4(pb.lines2), glowp = f4(pb.glow), ink = f4(pb.ink);
  const Img& dashes = *write;
  std::vector<Rgba> out(size_t(size.width) * size.height);
  for (uint32_t y = 0; y < size.height; ++y)
    for (uint32_t x = 0; x < size.width; ++x) {
      const float u = (x + 0.5f) / size.width, v = (y + 0.5f) / size.height;
      const float p0 = u, p1 = (1 - v) * aspect;
      const float cols = lines[0], cw = 1.0f / cols, ph = lines[2] * cw;
      const float col = std::floor(p0 / cw);
      const float jit = (hash(int(col), 0, seed * 17 + 1)[0] - 0.5f) * glowp[0] * ph;
      const float cell = std::floor((p1 + jit) / ph);
      const float cellY = (cell + 0.5f) * ph - jit, colX = (col + 0.5f) * cw;
      const Rgba d = dashes.at(int(col), int(cell) + 1);
      const int cx = std::clamp(int(col), 0, int(cells.width) - 1), cy = std::clamp(int(cell) + 1, 0, int(cells.height) - 1);
      if (wraps[size_t(cy) * cells.width + cx]) f.fragile[y * size.width + x] = true;
      const float l = d[0], live = d[1];
      const float density = std::clamp(std::pow(l, lines[3]) * 1.35f, 0.0f, 1.0f);
      // Gives the column its own switch-on level in bit-reversed order, so darker areas lose
      // columns evenly. Columns 0, 1 and 2 get 0, 0.475 and 0.2375: at density 0.3 columns 0 and 2
      // are lit and column 1 is not.
      const float P = vdc(uint32_t(std::max(col, 0.0f)) % 64) * 0.95f;
      const float colOn = smoothstep(P, P + 0.05f, density);
      const float duty = mixf(lines2[0], 0.97f, smoothstep(0.1f, 0.9f, l));
      const float width = mixf(lines[1], 1.05f, lines2[1] * smoothstep(0.5f, 0.95f, l));
      const float dx = std::fabs(p0 - colX) / cw, dy = std::fabs(p1 - cellY) / ph;
      // Softness never falls below 0.03, which keeps the ramp of the dash edges from closing up
      // into a step.
      const float halfLen = 0.55f * duty, soft = std::max(lines2[3], 0.03f), wHalf = width / 2;
      const float pxX = cols / W * 0.5f, pxY = pxX / lines[2];
      const float xCore = 1 - smoothstep(wHalf * (1 - soft) - pxX, wHalf + pxX, dx);
      const float yCore = 1 - smoothstep(halfLen * (1 - soft) - pxY, halfLen + std::max(0.015f, pxY), dy);
      const float bright = (0.3f + 0.7f * std::pow(l, 0.8f)) * colOn;
      const float inkv = xCore * yCore * bright, gy = std::max(0.0f, dy - halfLen);
      const float I = inkv + std::exp(-26 * dx * dx) * std::exp(-90 * gy * gy) * bright * glowp[1] * 0.55f;
      V3 c = scale(V3{ink[0], ink[1], ink[2]}, I);
      const float coreIn = std::max(0.35f * wHalf, 1.1f * pxX);
      const float core = 1 - smoothstep(coreIn, coreIn + std::max(0.55f * wHalf, 2 * pxX), dx);
      // Adds what the ink lacks to reach white, in the middle of the dash and only where the
      // present light is strong, so bright dashes look hot without changing their rims.
      c = add(c, V3{1 - ink[0], 1 - ink[1], 1 - ink[2]}, I * I * ink[3] * 0.55f * core * smoothstep(0.72f, 1.1f, live));
      const float a = float(pb.amount.x);
      out[y * size.width + x] = {c[0] * a, c[1] * a, c[2] * a, 0};
    }
  return out;
}

// Usual six-sector hue formula. Hue 0 at full saturation gives red: the channel offsets 0, 4 and 2
// leave 2, 0 and 0 before the clamp. trunc would leave a negative hue negative, so callers pass
// hues from 0 to 1.
V3 hsv(float h, float s, float v) {
  V3 o;
  const float k[3] = {0, 4, 2};
  for (int i = 0; i < 3; ++i) {
    const float x = 6 * h + k[i], m = x - 6 * std::trunc(x / 6);
    o[i] = v * mixf(1, std::clamp(std::fabs(m - 3) - 1, 0.0f, 1.0f), s);
  }
  return o;
}

std::vector<Rgba> dustfall(Frame& f, double amount) {
  const params::Params& p = f.in.params;
  const Size size = f.in.size, q = quarter(size);
  State::Look& look = f.in.state.looks[0];
  bool flip = false;
  const MemoryClock clock = advance(look, f.in.t, js::number(by_name(p, "dustfallLinger")) * 3, flip);
  auto [read, write] = history(look, clock, flip, q);
  const blocks::Veil vb = pack_veil(p, clock);
  const auto fall = f4(vb.fall), body = f4(vb.body);
  const float seedf = float(f.sh.tone.w), t = float(f.sh.frame.w), marks = float(f.sh.scene.w);
  const bool person = f.sh.tone.z > 0.5;
  // The light a point gives off to the veil. Above and below the frame it is zero, so the upward
  // search doesn't drag an edge row's brightness in from outside the picture.
  const auto emission = [&](float u, float v) {
    if (v < 0 || v > 1) return 0.0f;
    const Rgba s = sample(f.prep, u, v);
    const float m = person ? smoothstep(body[1], body[2], s[1]) : 1.0f;
    return std::pow(std::max(s[0], 0.0f), body[0]) * mixf(marks, 1, m);
  };
  const Img& prev = *read;
  *write = run(q, Format::rg16, [&](uint32_t x, uint32_t y, float u, float v) {
    const float wind = fall[1] * 0.8f *
                       (0.625f * std::sin(11 * u + seedf + 0.13f * t) + 0.375f * std::sin(29 * u + 2 * seedf - 0.21f * t));
    const float d = float(x) * 0.06711056f + float(y) * 0.00583715f;
    // Gives a start offset below 1 that differs from pixel to pixel. It shifts the twelve steps
    // below by part of a step, so the coarse search shows as fine grain and not as bands.
    const float inner = d - std::floor(d), j0 = 52.9829189f * inner, jitter = j0 - std::floor(j0);
    float shed = 0;
    for (int i = 0; i < 12; ++i) {
      // Looks back up the path the dust would have fallen, beginning 0.012 of the height away so
      // that a source doesn't count as its own dust. The strongest source wins, losing up to 72
      // percent with distance.
      const float fi = (i + jitter) / 12, up = fi * fall[0] + 0.012f;
      shed = std::max(shed, emission(u - wind * up, v - up) * (1 - 0.72f * fi));
    }
    // Last frame's veil is read from further up and upwind, then faded. That moves the old dust
    // down with the wind, so the shift and the fade have to match the time since the last frame.
    const float kept = sample(prev, u - wind * fall[2], v - fall[2])[0] * fall[3];
    return Rgba{std::max(shed, kept), emission(u, v), 0, 1};
  });
  const Img& veil = *write;
  const blocks::Params db = pack_dustfall(p, amount);
  const auto bd = f4(db.body), fl = f4(db.fall), fl2 = f4(db.fall2), du = f4(db.dust), sp = f4(db.spark), lk = f4(db.look);
  const V3 base = v3(db.base), star = v3(db.starColor);
  const uint32_t seed = static_cast<uint32_t>(std::max(seedf, 0.0f));
  const float gain = float(f.sh.tone.x), contrast = float(f.sh.tone.y);
  const float W = float(f.sh.frame.x), H = float(f.sh.frame.y), aspect = H / W;
  const auto tone = [&](float u, float v) { return graded(luma(rgb(sample(f.display, u, v))), gain, contrast); };
  std::vector<Rgba> out(size_t(size.width) * size.height);
  for (uint32_t y = 0; y < size.height; ++y)
    for (uint32_t x = 0; x < size.width; ++x) {
      const float u = (x + 0.5f) / size.width, v = (y + 0.5f) / size.height;
      bool fragile = false;
      float m = 1;
      if (person) {
        const float fe = bd[2];
        // The matte ramp widens with bd[2]: at 0 it runs from 0.46 to 0.54, at 1 from 0.04 to
        // 0.82.
        m = smoothstep(0.46f - 0.42f * fe, 0.54f + 0.28f * fe, sample(*f.matte, u, v)[0]);
        // Is 1 where the matte is half and 0 where it is settled, so picture edges pull only the
        // uncertain border of the subject and can't open holes inside it.
        const float band = 4 * m * (1 - m);
        if (bd[3] > 0.001f && band > 0.02f) {
          const float dx = 2 / W, dy = 2 / H;
          const float gx = tone(u + dx, v) - tone(u - dx, v), gy = tone(u, v + dy) - tone(u, v - dy);
          const float ie = smoothstep(0.03f, 0.25f, std::sqrt(gx * gx + gy * gy));
          m = std::clamp(m + (ie - 0.5f) * band * bd[3], 0.0f, 1.0f);
        }
      }
      const float E0 = std::pow(tone(u, v), bd[1]) * mixf(marks, 1, m) * bd[0];
      const float lu = u, lv = 1 - v;
      const float vl = sample(veil, u, v)[0];
      const float sway = fl2[0] * (0.012f * std::sin(6 * lv + 5 * lu + 0.25f * t) + 0.005f * std::sin(17 * lv - 9 * lu - 0.4f * t));
      // Light in one vertical strand. Noise slides down the strand at its own speed and decides
      // where it is dense, and the veil decides how far it reaches. The pixel mixes two
      // neighbouring strands, which avoids hard seams between columns.
      const auto strand = [&](float c) {
        const int col = int(c);
        const auto r = hash(col, 0, seed * 13 + 1);
        const float weight = hash(col, 1, seed * 13 + 1)[0];
        const float gp = (lv + t * fl[2] * 0.2f * (0.7f + 0.6f * r[0])) * (2.5f + 4.5f * r[1]) + 37 * r[2];
        const float g0 = std::floor(gp);
        const float gv = mixf(hash(col, int(g0), seed * 13 + 3)[0], hash(col, int(g0) + 1, seed * 13 + 3)[0],
                              smoothstep(0, 1, gp - g0));
        const float gate = smoothstep(1 - fl[3] - 0.25f, 1 - fl[3] + 0.15f, gv);
        return mixf(0.18f, 1, gate) * (0.6f + 0.6f * weight) * smoothstep(0.3f * r[3], 0.3f * r[3] + 0.16f, vl);
      };
      const float g = (lu + sway) * 110, c0 = std::floor(g);
      float fallv = vl * mixf(strand(c0), strand(c0 + 1), smoothstep(0.2f, 0.8f, g - c0)) * fl[0];
      const float lit = sample(f.wide, u, v)[2];
      // Over well-lit parts of the subject the falling dust is held to no more than the body's own
      // light there, so it doesn't veil the brightest areas.
      fallv = mixf(fallv, std::min(0.8f * vl * fl[0], E0), smoothstep(0.22f, 0.5f, lit) * std::min(bd[0], 1.0f) * fl2[2]);
      const float mist = fl2[1] * std::pow(1 - lv, 3.0f) * 0.85f;
      const float dFall = std::clamp(fallv + mist, 0.0f, 1.2f), dBody = E0, dTot = std::clamp(dBody + dFall, 0.0f, 1.4f);
      V3 c = scale(base, dTot * lk[2] * 0.42f);
      const float p0 = lu, p1 = lv * aspect, fallen = t * fl[2] * 0.2f * aspect;
      // Adds one layer of grains to c, at most one grain per pixel, taken from the cell the pixel
      // falls in on a grid turned by tc and ts. mg keeps centres off the cell borders, and D is
      // the share of filled cells, so 0.3 fills about three in ten. It uses both salt and salt +
      // 1.
      const auto sparkle = [&](float x0, float y0, float tc, float ts, float n, uint32_t salt, float mg, float D,
                               float speed, float sharp, float sizeK, float gk) {
        const float r0 = (tc * x0 + ts * y0) * n, r1 = (-ts * x0 + tc * y0) * n;
        const float f0 = r0 - std::floor(r0), f1 = r1 - std::floor(r1);
        const auto a = hash(int(std::floor(r0)), int(std::floor(r1)), salt);
        const auto b = hash(int(std::floor(r0)), int(std::floor(r1)), salt + 1);
        const float q0 = f0 - (a[1] * (1 - 2 * mg) + mg), q1 = f1 - (a[2] * (1 - 2 * mg) + mg);
        const float d2 = (q0 * q0 + q1 * q1) * (0.5f + b[1]);
        const float cut = 1 - std::clamp(D, 0.0f, 1.0f);
        const bool seen = std::exp(-sizeK * d2) > 0.02f;
        if ((seen && std::fabs(a[0] - cut) < 0.01f) || f0 < 0.002f || f0 > 0.998f || f1 < 0.002f || f1 > 0.998f)
          fragile = true;
        if (a[0] < cut) return;
        const float twk = std::pow(0.5f + 0.5f * std::sin(t * speed * 6.2831f + 71 * a[0]), sharp);
        // Grains with b[0] from 0.6 up, about two in five, take on some of a random hue; the
        // others keep the base colour.
        const V3 colour = mix3(base, hsv(a[3], lk[1], 1), b[0] >= 0.6f ? lk[0] : 0.0f);
        c = add(c, colour, std::exp(-sizeK * d2) * (0.35f + 0.65f * twk) * gk * (0.45f + 1.1f * b[2]));
      };
      const float fineN = mixf(700, 280, du[1]), midN = mixf(260, 90, sp[0]), sharp = mixf(1.5f, 7, sp[1]);
      const uint32_t sb = seed * 11;
      // Salts go up in twos because a layer uses two of them; the stars below take sb + 9. With
      // seed * 11 as the start, neighbouring seeds don't share a salt either.
      sparkle(p0, p1, 0.9563f, 0.2924f, fineN, sb + 1, 0.08f, dBody * du[0] * 2, du[2], 2, 16, 1.5f);
      // The falling layers move by adding time to the height, at 0.45 and 0.8 of the fall, so the
      // larger grains drop faster than the fine ones. The body layers get no such shift and stay
      // in place.
      sparkle(p0, p1 + 0.45f * fallen, 0.9205f, -0.3907f, fineN, sb + 3, 0.08f, dFall * du[0] * 2, du[2] * 0.6f, 2, 16, 1.3f);
      sparkle(p0, p1, 0.8572f, 0.515f, midN, sb + 5, 0.15f, dBody * du[3] * 1.4f, sp[2], sharp, 42, 1.7f);
      sparkle(p0, p1 + 0.8f * fallen, 0.9816f, -0.1908f, midN, sb + 7, 0.15f, dFall * du[3] * 1.1f, sp[2] * 0.7f, sharp, 42, 1.5f);
      const float sn = mixf(120, 40, sp[0]), most = std::clamp(sp[3], 0.0f, 0.9f), ssharp = mixf(2, 9, sp[1]);
      const int bx = int(std::floor(p0 * sn)), by = int(std::floor(p1 * sn));
      for (int j = -1; j <= 1; ++j)
        for (int i = -1; i <= 1; ++i) {
          const int cx = bx + i, cy = by + j;
          const auto a = hash(cx, cy, sb + 9);
          // Leaves out cells that could not hold a star before the costlier veil read. It also
          // caps the share of stars at sp[3], and at 0.9, even where D is over 1.
          if (a[0] < 1 - most) continue;
          const float at0 = cx + 0.28f + 0.44f * a[1], at1 = cy + 0.28f + 0.44f * a[2];
          const float q0 = p0 * sn - at0, q1 = p1 * sn - at1, r2 = q0 * q0 + q1 * q1;
          if (r2 > 1.7f) continue;
          // The veil is read at the star's centre, not at the pixel, so the pixels of one star
          // agree on whether it exists. Reading at the pixel would cut stars in pieces where the
          // veil is uneven.
          const Rgba vd = sample(veil, at0 / sn, 1 - at1 / sn / aspect);
          const float D = vd[1] * bd[0] + vd[0] * fl[0] * 0.5f;
          const float cut = 1 - std::clamp(sp[3] * D, 0.0f, 0.9f);
          if (std::fabs(a[0] - cut) < 0.01f && r2 < 1.0f) fragile = true;
          if (a[0] < cut) continue;
          const float twk = std::pow(0.5f + 0.5f * std::sin(t * sp[2] * 4.4f + 99 * a[0]), ssharp);
          const float big = a[3] * a[3], reach = mixf(9, 3.2f, big);
          // Two thin crossed streaks. Each falls off slowly along one axis and very fast across
          // it, and bigger stars get longer arms through a smaller reach.
          const float flare = std::exp(-std::fabs(q0) * reach) * std::exp(-220 * q1 * q1) +
                              std::exp(-std::fabs(q1) * reach) * std::exp(-220 * q0 * q0);
          c = add(c, star, (1.6f * std::exp(-60 * r2) + flare * (0.2f + 0.5f * big)) * twk);
        }
      if (fragile) f.fragile[y * size.width + x] = true;
      const float a = float(db.amount.x);
      out[y * size.width + x] = {c[0] * a, c[1] * a, c[2] * a, 0};
    }
  return out;
}

// The geometry and shading that the cell pass and the pixel pass of ember must agree on. It holds
// references, so the frame and the parameter block have to outlive it.
struct Ember {
  Frame& f;
  const blocks::LookParams& b;
  using V2 = std::array<float, 2>;
  float W() const { return float(b.frame.x); }
  float H() const { return float(b.frame.y); }
  // Turns pixels into lattice units: rotation about the frame centre, then division by the pitch,
  // then the move to the grid's middle. from_lattice undoes these steps in reverse order. A change
  // to one must be made in the other, or dots are lit from places other than where they are drawn.
  V2 to_lattice(V2 px) const {
    const float dx = px[0] - W() * 0.5f, dy = px[1] - H() * 0.5f, c = float(b.lattice.z), s = float(b.lattice.w);
    const float r0 = c * dx + s * dy, r1 = -s * dx + c * dy;
    return {r0 / float(b.lattice.x) + float(b.grid.x) * 0.5f + float(b.mode.z),
            r1 / float(b.lattice.y) + float(b.grid.y) * 0.5f + float(b.mode.w)};
  }
  V2 from_lattice(V2 l) const {
    const float r0 = (l[0] - float(b.grid.x) * 0.5f - float(b.mode.z)) * float(b.lattice.x);
    const float r1 = (l[1] - float(b.grid.y) * 0.5f - float(b.mode.w)) * float(b.lattice.y);
    const float c = float(b.lattice.z), s = float(b.lattice.w);
    return {c * r0 - s * r1 + W() * 0.5f, s * r0 + c * r1 + H() * 0.5f};
  }
  static float row_shift(int row) { return (row & 1) ? 0.5f : 0.0f; }
  static float noise(float x, float y) {
    const float fx0 = std::floor(x), fy0 = std::floor(y), fx = x - fx0, fy = y - fy0;
    const int ix = int(fx0), iy = int(fy0);
    const float wx = fx * fx * (3 - 2 * fx), wy = fy * fy * (3 - 2 * fy);
    const float a = hash(ix, iy, 0x3d)[0], bb = hash(ix + 1, iy, 0x3d)[0], c = hash(ix, iy + 1, 0x3d)[0],
                d = hash(ix + 1, iy + 1, 0x3d)[0];
    return mixf(mixf(a, bb, wx), mixf(c, d, wx), wy);
  }
  static float inside(float m) { return smoothstep(0.6f, 0.98f, m); }
  // Compares a point's shade with that of its wider surroundings. Blue holds tone times matte, so
  // dividing by the matte first gives the tone of the subject alone: 0.4 over 0.5 is 0.8. The
  // small constants hold back noise in dark areas, and away from the subject's inside the result
  // returns to 1, meaning no relief.
  static float rel_shade(const Rgba& pr, const Rgba& wd) {
    const float rel = std::clamp(((pr[2] / std::max(pr[1], 0.05f)) + 0.035f) / ((wd[2] / std::max(wd[1], 0.04f)) + 0.035f),
                                 0.0f, 3.0f);
    return mixf(1, rel, inside(pr[1]) * smoothstep(0.8f, 1.0f, wd[1]));
  }
  // Shift in lattice rows from relief and moving noise. With warp.x at 1 and no noise, a spot 1.2
  // times as bright as its surroundings moves by 0.6 of a row.
  float warp_rows(V2 px, float rel) const {
    const float t = float(b.frame.w), sp = float(b.warp.z), ch = float(b.lattice.y) * 4;
    const float n = noise(px[0] / ch + 0.37f * t * sp, px[1] / ch + 1.0f * t * sp);
    return float(b.warp.x) * 3 * (rel - 1) + float(b.warp.y) * (2 * n - 1);
  }
  float graded_of(const V3& c) const { return graded(luma(c), float(b.grade.x), float(b.grade.y)); }
  // Five noise layers of halving strength. Their weights add up to 0.96875, and dividing by that
  // brings the range back to 0 to 1.
  static float fbm(float x, float y) {
    float a = 0.5f, sum = 0;
    for (int i = 0; i < 5; ++i) {
      sum += a * noise(x, y);
      x = x * 2.03f + 13.7f, y = y * 2.03f + 7.1f;
      a *= 0.5f;
    }
    return sum / 0.96875f;
  }
  // The galaxy band at a quarter of the frame.
  Img sky(Size q) const {
    return run(q, Format::rgba16, [&](uint32_t, uint32_t, float u, float v) {
      // Dividing by the shorter side keeps the clouds round and makes their size independent of
      // the frame's shape.
      const float side = std::min(W(), H()), dx = (u - 0.5f) * W() / side, dy = (v - 0.5f) * H() / side;
      const float c = std::cos(float(b.sky.y)), s = std::sin(float(b.sky.y));
      const float r0 = c * dx + s * dy, r1 = -s * dx + c * dy, drift = float(b.frame.w) * float(b.sky.w) * 0.012f;
      // Two slow noises bend the coordinates of the cloud and lane noise and the line of the band
      // itself, which breaks up the regular look of plain noise.
      const float w0 = fbm(2.1f * r0 + drift + 3.7f, 2.1f * r1 + 3.7f) - 0.5f;
      const float w1 = fbm(2.1f * r0 - drift + 9.1f, 2.1f * r1 + 9.1f) - 0.5f;
      const float cloud = fbm(3.2f * r0 + 1.4f * w0 + drift, 3.2f * r1 + 1.4f * w1);
      const float lanes = fbm(6.5f * r0 - 2.2f * w0 + 1.5f * drift + 17, 6.5f * r1 - 2.2f * w1 + 17);
      const float across = (r1 + 0.28f * w0) / std::max(float(b.sky.z), 0.02f), band = std::exp(-across * across);
      const float body = smoothstep(0.3f, 0.72f, cloud);
      const float dark = 1 - smoothstep(0.42f, 0.62f, lanes) * 0.9f * band;
      const float density = (band * (0.3f + 0.7f * body) + 0.03f * body) * dark, k = std::clamp(density, 0.0f, 1.0f);
      return Rgba{density, k * k * k, 0, 1};
    });
  }
};

// A decision on `v` against `edge` that the GPU's reads may take the other way.
bool near_edge(float v, float edge, float margin) { return std::fabs(v - edge) < margin; }

std::vector<Rgba> ember(Frame& f, double amount) {
  const params::Params& p = f.in.params;
  const Size size = f.in.size;
  const EmberLattice lattice = ember_lattice(p, size);
  const blocks::LookParams b = pack_ember(p, size, lattice, f.sh.tone.z > 0.5, f.in.t, amount);
  const Ember e{f, b};
  const Size cs{uint32_t(lattice.columns), uint32_t(lattice.rows)};
  // Held at zero or above before the cast, because turning a negative float into an unsigned
  // integer is undefined.
  const uint32_t tick = static_cast<uint32_t>(std::max(float(b.grid.z), 0.0f));
  const float W = e.W(), H = e.H();
  const bool warped = b.warp.x != 0 || b.warp.y != 0;
  const Img cells = run(cs, Format::rgba16, [&](uint32_t x, uint32_t y, float, float) {
    const auto still = hash(int(x), int(y), 0x51), now = hash(int(x), int(y), tick * 2 + 1);
    const float sh = float(b.grid.w);
    // Dots move from a fixed place towards one that changes with the tick, as sh goes from 0 to 1.
    // The jitter stays within 0.35 of a column and 0.25 of a row, so a dot never leaves its cell.
    const float j0 = (mixf(still[0], now[0], sh) - 0.5f) * 0.7f, j1 = (mixf(still[1], now[1], sh) - 0.5f) * 0.5f;
    const Ember::V2 l{float(x) + 0.5f - Ember::row_shift(int(y)) + j0, float(y) + 0.5f + j1};
    Ember::V2 px = e.from_lattice(l);
    if (warped)
      for (int k = 0; k < 2; ++k) {
        const float u = px[0] / W, v = px[1] / H;
        px = e.from_lattice({l[0], l[1] - e.warp_rows(px, Ember::rel_shade(sample(f.mid, u, v), sample(f.wide, u, v)))});
      }
    if (px[0] < -8 || px[1] < -8 || px[0] > W + 8 || px[1] > H + 8) return Rgba{};
    const float u = px[0] / W, v = px[1] / H;
    const Rgba pr = sample(f.prep, u, v), wd = sample(f.wide, u, v), md = sample(f.mid, u, v);
    const float m = pr[1];
    const float ax = float(b.lattice.z) * float(b.lattice.x) * 0.22f / W, ay = float(b.lattice.w) * float(b.lattice.x) * 0.22f / H;
    const float lt = 0.5f * (e.graded_of(rgb(sample(f.display, u + ax, v + ay))) + e.graded_of(rgb(sample(f.display, u - ax, v - ay))));
    const float local = wd[2] / std::max(wd[1], 0.04f), ins = Ember::inside(md[1]);
    // The fine tone is used only well inside the subject. Near its edge the wide average takes
    // over, because a thin matte would make the division unreliable.
    const float ls = mixf(local, mixf(pr[2] / std::max(pr[1], 0.05f), lt, smoothstep(0.55f, 0.95f, m)), ins);
    const float rel = (ls + 0.035f) / (local + 0.035f), shade = std::max(0.0f, mixf(1, rel, float(b.tone.x)));
    const float follow = float(b.tone.y), lo = 0.06f + 0.30f * follow;
    const float lit = smoothstep(lo, lo + 0.28f, ls) * (0.55f + ls);
    const float rim = smoothstep(0.25f, 0.75f, m) * mixf(0.6f, 1, ins);
    // The product is held at zero or above before pow, which has no real result for a negative
    // base with a fractional exponent.
    float intensity = std::pow(std::max(m * rim * shade * mixf(1, lit, follow), 0.0f), float(b.tone.z));
    if (b.grade.z > 0) intensity += float(b.grade.z) * (1 - m) * smoothstep(lo, lo + 0.28f, lt) * (0.55f + lt);
    const float twinkle = mixf(1, 0.4f + 1.2f * now[2] * now[2], float(b.motion.x));
    intensity *= twinkle * (now[3] <= float(b.motion.w) ? 1.0f : 0.0f);
    const float sky = float(b.scene.w);
    if (sky > 0) {
      // Admits background lights only if they beat the wide average around them by 5 percent, and
      // fully from 40 percent, so an evenly bright sky doesn't fill with dots.
      const float standOut = smoothstep(1.05f, 1.4f, (lt + 0.035f) / (wd[0] + 0.035f));
      const float bright = smoothstep(0.5f - 0.3f * sky, 0.9f - 0.3f * sky, lt) * standOut * (1 - m);
      intensity += bright * (still[3] <= bright * 1.3f ? 1.0f : 0.0f) * twinkle * sky * 1.2f;
    }
    if (intensity < 0.002f) return Rgba{};
    // The jitter travels with the intensity, so the pixel pass finds the same centre without
    // working it out again. The pixel pass repeats the 0.002 cut to skip empty cells.
    return Rgba{intensity, 0, j0, j1};
  });
  const V3 now = v3(b.colorNow), other = v3(b.colorOther), coreNow = v3(b.coreNow), coreOther = v3(b.coreOther);
  const Size q = quarter(size);
  const bool galaxy_drawn = js::number(by_name(p, "emberGalaxy")) > 0.001;
  const Img sky = galaxy_drawn ? e.sky(q) : Img{q, std::vector<Rgba>(size_t(q.width) * q.height)};
  // A star's place in its cell of the drifting grid.
  const auto star_at = [](int cx, int cy, const std::array<float, 4>& h, float pitch, float dx, float dy) {
    return std::array<float, 2>{(cx + 0.15f + 0.7f * h[1]) * pitch + dx, (cy + 0.15f + 0.7f * h[2]) * pitch + dy};
  };
  std::vector<Rgba> out(size_t(size.width) * size.height);
  const int cols = int(b.grid.x), rows = int(b.grid.y);
  const float pointSize = std::max(float(b.point.x), 0.5f), dash = std::max(float(b.point.y), 1.0f);
  for (uint32_t y = 0; y < size.height; ++y)
    for (uint32_t x = 0; x < size.width; ++x) {
      const float u = (x + 0.5f) / size.width, v = (y + 0.5f) / size.height;
      const Ember::V2 px{x + 0.5f, y + 0.5f};
      const Rgba pr = sample(f.prep, u, v), md = sample(f.mid, u, v), wd = sample(f.wide, u, v);
      Ember::V2 l = e.to_lattice(px);
      if (warped) l[1] += e.warp_rows(px, Ember::rel_shade(md, wd));
      const int row0 = int(std::floor(l[1]));
      V3 c{};
      for (int dr = -1; dr <= 1; ++dr) {
        const int r = row0 + dr;
        if (r < 0 || r >= rows) continue;
        // Odd rows sit half a cell to the left, so the shift is added before flooring to find the
        // column. The cell pass takes the same shift off the dot's centre.
        const float shift = Ember::row_shift(r);
        const int col0 = int(std::floor(l[0] + shift));
        for (int dc = -1; dc <= 1; ++dc) {
          const int cc = col0 + dc;
          if (cc < 0 || cc >= cols) continue;
          const Rgba cell = cells.at(cc, r);
          const float i = cell[0];
          if (i < 0.002f) continue;
          const float d0 = (l[0] + shift - (cc + 0.5f + cell[2])) * float(b.lattice.x);
          const float d1 = (l[1] - (r + 0.5f + cell[3])) * float(b.lattice.y);
          const auto h = hash(cc, r, tick * 2 + 2);
          // Turns some dots into white-hot sparks for this tick. The chance grows with intensity
          // and reaches its full value at about 0.67, so faint dots rarely flare.
          if (h[0] < float(b.motion.y) * std::min(1.0f, 1.5f * i)) {
            const float s = 0.55f * pointSize, r2 = (d0 * d0 + d1 * d1) / (s * s);
            if (r2 < 14) c = add(c, add(scale(coreOther, std::exp(-1.6f * r2) * 1.4f), V3{1, 1, 1}, std::exp(-7 * r2)),
                                 std::min(i, 1.5f) * float(b.point.z));
          } else {
            const bool alt = h[1] < float(b.motion.z);
            const V3& tint = alt ? other : now;
            const V3& core = alt ? coreOther : coreNow;
            const float s = pointSize * (0.8f + 0.4f * h[2]);
            // Stretches the dot along the lattice row by dash, so values over 1 draw short strokes
            // instead of round dots.
            const float e0 = d0 / (s * dash), e1 = d1 / s, r2 = e0 * e0 + e1 * e1;
            if (r2 < 14) {
              const V3 body = mix3(tint, core, std::clamp(0.02f + 0.14f * i, 0.0f, 0.4f));
              c = add(c, add(scale(body, std::exp(-1.4f * r2) * 0.7f), core, std::exp(-6 * r2) * i * float(b.point.w)),
                      i * float(b.point.z));
            }
          }
        }
      }
      // Fades dots that spill past the subject, unless the background dots or the scene lights are
      // switched on, as those belong outside it.
      c = scale(c, mixf(smoothstep(0.35f, 0.65f, md[1]), 1, std::clamp(std::max(float(b.grade.z), float(b.scene.w)), 0.0f, 1.0f)));
      const float m = pr[1];
      if (m > 0.002f && b.tone.w > 0) {
        const float local = wd[2] / std::max(wd[1], 0.04f);
        const float own = mixf(local, pr[2] / std::max(pr[1], 0.05f), Ember::inside(md[1]));
        const float rel = (own + 0.035f) / (local + 0.035f), shade = std::max(0.0f, mixf(1, rel, float(b.tone.x)));
        const float lo = 0.06f + 0.30f * float(b.tone.y), lit = smoothstep(lo, lo + 0.28f, own) * (0.55f + own);
        c = add(c, now, std::pow(std::max(m * shade * mixf(1, lit, float(b.tone.y)), 0.0f), float(b.tone.z)) *
                            float(b.tone.w) * float(b.point.z));
      }
      const uint32_t ix = x, iy = y;
      const auto mark = [&](bool edge) {
        if (edge) f.fragile[iy * size.width + ix] = true;
      };
      if (b.outline.x > 0 && b.mode.x < 0.5f) {
        const float tx = 1.0f / f.mid.size.width, ty = 1.0f / f.mid.size.height;
        // Change of the matte per frame pixel. The two taps are 2 * W * tx pixels apart: with a
        // frame 1920 wide and a mid image 480 wide that is 8 pixels.
        const float gx = (sample(f.mid, u + tx, v)[1] - sample(f.mid, u - tx, v)[1]) / (2 * W * tx);
        const float gy = (sample(f.mid, u, v + ty)[1] - sample(f.mid, u, v - ty)[1]) / (2 * H * ty);
        const float gl = std::sqrt(gx * gx + gy * gy);
        mark(near_edge(gl, 0.002f, 0.001f));
        if (gl > 0.002f) {
          // Dividing the matte's distance from 0.5 by its slope gives pixels to the outline,
          // positive inside: 0.6 with a slope of 0.05 is 2 pixels in. The check above keeps out
          // slopes too small to divide by.
          const float sd = (md[1] - 0.5f) / gl, lw = float(b.outline.y), w = std::max(lw / 2, 0.4f);
          const float edge = smoothstep(0.002f, 0.01f, gl) * float(b.outline.x);
          c = add(c, add(now, coreNow, 0.25f), std::exp(-sd * sd / (w * w)) * edge * float(b.outline.w));
          const float pitch = std::max(2.4f * lw, 3.0f), radius = std::max(0.9f * lw, 0.8f);
          mark(near_edge(std::fabs(sd), 1.5f * pitch, 0.3f));
          if (std::fabs(sd) < 1.5f * pitch && b.outline.z > 0) {
            const float n0 = gx / gl, n1 = gy / gl;
            const int bx = int(std::floor(px[0] / pitch)), by = int(std::floor(px[1] / pitch));
            for (int j = -1; j <= 1; ++j)
              for (int k = -1; k <= 1; ++k) {
                const int cx = bx + k, cy = by + j;
                const float gp0 = (cx + 0.5f) * pitch, gp1 = (cy + 0.5f) * pitch;
                // Estimates how far a bead's grid point lies from the outline, using the slope at
                // this pixel. Points within half a pitch are then slid onto the outline, which
                // gives roughly even beads along it without tracing the curve.
                const float off = (gp0 - px[0]) * n0 + (gp1 - px[1]) * n1 + sd;
                mark(near_edge(std::fabs(off), 0.5f * pitch, 0.3f));
                if (std::fabs(off) > 0.5f * pitch) continue;
                const float e0 = px[0] - (gp0 - n0 * off), e1 = px[1] - (gp1 - n1 * off);
                const float r2 = (e0 * e0 + e1 * e1) / (radius * radius);
                if (r2 < 12)
                  c = add(c, add(scale(now, std::exp(-1.2f * r2) * 1.4f), coreNow, std::exp(-5 * r2) * 1.2f),
                          (0.6f + 0.8f * hash(cx, cy, tick * 2 + 5)[0]) * edge * float(b.outline.z));
              }
          }
        }
      }
      const float galaxy = float(b.sky.x), unit = float(b.frame.z), t = float(b.frame.w);
      const float drift0 = float(b.stars.y) * t, drift1 = float(b.stars.z) * t;
      if (galaxy > 0) {
        const Rgba s = sample(sky, u, v);
        const float gate = galaxy * (1 - m) * smoothstep(1.05f, 0.55f, v);
        c = add(c, mix3(now, coreNow, std::clamp(s[1], 0.0f, 1.0f) * 0.5f), s[0] * gate * 0.42f);
        mark(near_edge(gate, 0.01f, 0.005f) || near_edge(s[0], 0.03f, 0.01f));
        if (gate > 0.01f && s[0] > 0.03f) {
          const float pitch = std::max(6.5f * unit, 3.0f);
          const int cx = int(std::floor((px[0] - drift0) / pitch)), cy = int(std::floor((px[1] - drift1) / pitch));
          const auto h = hash(cx, cy, 0x5a1);
          mark(near_edge(h[0], 0.75f * s[0], 0.02f));
          // Dense parts of the band hold more small stars, up to three cells in four at density 1.
          // Only the pixel's own cell is checked.
          if (h[0] <= 0.75f * s[0]) {
            const auto [a0, a1] = star_at(cx, cy, h, pitch, drift0, drift1);
            const float ss = (0.45f + 0.9f * h[3] * h[3]) * unit;
            const float r2 = ((px[0] - a0) * (px[0] - a0) + (px[1] - a1) * (px[1] - a1)) / (ss * ss);
            // Dividing the tick by 6 lets these stars flicker at a sixth of the rate of the larger
            // ones.
            if (r2 < 10)
              c = add(c, mix3(now, coreNow, 0.35f + 0.55f * h[3]),
                      std::exp(-1.5f * r2) * (0.45f + 0.55f * hash(cx, cy, tick / 6 + 9)[0]) * gate);
          }
        }
      }
      // Large stars need open sky: off the subject, in front of a dark picture and high up. They
      // are at full strength in the top 30 percent of the height and gone at the bottom.
      const float starGate = (1 - m) * (1 - smoothstep(0.28f, 0.6f, pr[0])) * smoothstep(1.0f, 0.3f, px[1] / H);
      mark(b.stars.x > 0 && near_edge(starGate, 0.01f, 0.005f));
      if (b.stars.x > 0 && starGate >= 0.01f) {
        const float pitch = std::max(float(b.stars.w), 4.0f);
        const int bx = int(std::floor((px[0] - drift0) / pitch)), by = int(std::floor((px[1] - drift1) / pitch));
        const float raise = galaxy > 0 ? 1 + 4 * sample(sky, u, v)[0] * galaxy : 1.0f;
        for (int j = -1; j <= 1; ++j)
          for (int k = -1; k <= 1; ++k) {
            const int cx = bx + k, cy = by + j;
            const auto h = hash(cx, cy, 0x777);
            const float keep = float(b.stars.x) * 0.5f * raise;
            if (galaxy > 0) mark(near_edge(h[0], keep, 0.02f));
            if (h[0] > keep) continue;
            const auto [a0, a1] = star_at(cx, cy, h, pitch, drift0, drift1);
            const float tw = hash(cx, cy, tick * 2 + 3)[0], bright = (0.25f + 0.75f * tw * tw) * (0.5f + h[3]);
            const float ss = (0.7f + 1.4f * tw * tw) * unit;
            float d0 = (px[0] - a0) / ss;
            const float d1 = (px[1] - a1) / ss;
            // Stars whose h[3] is over 0.72 are drawn 2.4 times as wide as they are high.
            if (h[3] > 0.72f) d0 /= 2.4f;
            const float r2 = d0 * d0 + d1 * d1;
            if (r2 < 12)
              c = add(c, mix3(now, coreNow, 0.25f + 0.5f * h[1]), (std::exp(-1.3f * r2) + std::exp(-6 * r2)) * bright);
          }
      }
      const float a = float(b.grade.w);
      out[y * size.width + x] = {c[0] * a, c[1] * a, c[2] * a, 0};
    }
  return out;
}

std::vector<Rgba> prism(Frame& f, double amount) {
  const params::Params& p = f.in.params;
  const Size size = f.in.size, cells = prism_cells(p, size);
  const blocks::Prism b = pack_prism(p, amount);
  const auto pat = f4(b.pattern), st = f4(b.streak), st2 = f4(b.streak2), fr = f4(b.fringe), gl = f4(b.glitter),
             gr = f4(b.grade), am = f4(b.amount);
  const V3 tS = v3(b.tintS), tM = v3(b.tintM), tH = v3(b.tintH);
  const float W = float(f.sh.frame.x), H = float(f.sh.frame.y), t = float(f.sh.frame.w);
  const uint32_t seed = static_cast<uint32_t>(std::max(float(f.sh.tone.w), 0.0f));
  const bool person = f.sh.tone.z > 0.5;
  const float cw = 1.0f / pat[0], marks = float(f.sh.scene.w);
  // Dot centres of a staggered grid, in frame widths: rows are 0.866 of a column apart and odd
  // rows move half a column, which puts a dot's six neighbours at equal distances.
  const auto centre = [&](int col, int row) {
    return std::array<float, 2>{(col + 0.5f + ((row & 1) ? 0.5f : 0.0f)) * cw, (row + 0.5f) * cw * 0.866f};
  };
  const auto life = [&](float ph) {
    return mixf(1, smoothstep(0.15f, 0.85f, 0.5f + 0.5f * std::sin(t * (0.3f + 0.5f * ph) + 6.2831f * ph)), fr[2]);
  };
  // Finds the glitch band at a height: its strength, its sideways push and the column it smears
  // from. Coarse bands are drawn first and a fine one takes over only if stronger. The time step
  // chooses which bands are on, while their push and column depend on the band alone, so a band
  // looks the same whenever it returns.
  const auto band_of = [&](float y) {
    const int tk = int(std::floor(t * st2[3]));
    V3 band{0, 0, 0.5f};
    const int id1 = int(std::floor(y * st[1] * 0.22f));
    if (hash(id1 + 91 * tk, 1, seed * 19 + 1)[0] > 1 - 0.85f * st[0]) {
      const auto h = hash(id1, 2, seed * 19 + 2);
      band = {(0.55f + 0.45f * h[0]) * life(h[3]), 2 * (h[1] - 0.5f), h[2]};
    }
    const int id2 = int(std::floor(y * st[1]));
    if (hash(id2 + 57 * tk, 3, seed * 19 + 3)[0] > 1 - st[0]) {
      const auto h = hash(id2, 4, seed * 19 + 4);
      const float a2 = (0.6f + 0.4f * h[0]) * life(h[3]);
      if (a2 > band[0]) band = {a2, 2 * (h[1] - 0.5f), h[2]};
    }
    return band;
  };
  const auto at = [](const Img& img, float x, float y) { return sample(img, x, 1 - y); };
  const Img band = run(cells, Format::rgba16, [&](uint32_t x, uint32_t y, float, float) {
    // The target has a spare column and row before the first, for dots that are centred outside
    // the frame but reach into it. The pixel loop adds the 1 back when it looks a dot up.
    const int col = int(x) - 1, row = int(y) - 1;
    const auto c = centre(col, row);
    const float cu = c[0], cv = c[1] * W / H;
    float a = band_of(cv)[0];
    if (st2[2] > 0.001f && a > 0.001f) {
      float ef;
      if (person) {
        const float m = std::fabs(at(*f.matte, cu + 3 * cw, cv)[0] - at(*f.matte, cu - 3 * cw, cv)[0]);
        const float w = std::fabs(at(*f.matte, cu + 9 * cw, cv)[0] - at(*f.matte, cu - 9 * cw, cv)[0]);
        ef = std::clamp(1.6f * m + 0.9f * w, 0.0f, 1.0f);
      } else {
        ef = smoothstep(0.02f, 0.22f, std::fabs(luma(rgb(at(f.display, cu + 3 * cw, cv))) - luma(rgb(at(f.display, cu - 3 * cw, cv)))));
      }
      a *= mixf(1, ef, st2[2]);
    }
    const auto cell = hash(col, row, seed * 23 + 1);
    const float tt = t * gl[3], cx = c[0], cy = c[1];
    const float s0 = std::sin(7 * cx + 4 * cy + 0.9f * tt) + 0.5f * std::sin(-13 * cx + 9 * cy - 0.6f * tt);
    const float s1 = std::sin(6 * cy - 5 * cx - 0.7f * tt) + 0.5f * std::sin(15 * cy + 8 * cx + 0.5f * tt);
    // Treats a dot as a small facet whose tilt is a random part plus slow waves. It flashes as the
    // tilt passes near zero, and the direction of the tilt sets the hue, so glints travel over the
    // picture and change colour.
    const float t0 = (2 * cell[1] - 1) + 0.55f * s0, t1 = (2 * cell[2] - 1) + 0.55f * s1;
    const float reach = std::max(1.5f * std::sqrt(std::max(gl[0], 0.0f)), 0.001f);
    const float flash = 1 - smoothstep(0, reach, std::sqrt(t0 * t0 + t1 * t1));
    const Rgba pr = at(f.prep, cu, cv);
    float lit = pr[0];
    if (person) lit *= mixf(marks, 1, pr[1]);
    const float spark = gl[1] * std::pow(flash, 1.5f) * smoothstep(0.02f, 0.25f, lit) * (0.4f + 0.6f * cell[3]);
    const float hue = cell[0] + std::atan2(t1, t0) / 6.2831f;
    const V3 hc = scale(hsv(hue - std::floor(hue), gl[2], 1), spark);
    return Rgba{hc[0], hc[1], hc[2], a};
  });
  const float gain = float(f.sh.tone.x), contrast = float(f.sh.tone.y), vignette = float(f.sh.finish.x);
  // Gain and contrast, then the black level gr[1] is moved to 0 with white left at 1, then
  // saturation. With gr[1] at 0.1, a value of 0.1 becomes 0 and 0.55 becomes 0.5.
  const auto grade = [&](V3 c) {
    for (float& k : c)
      k = std::clamp((((k * gain - 0.5f) * contrast + 0.5f) - gr[1]) / std::max(1 - gr[1], 0.001f), 0.0f, 1.0f);
    const float l = luma(c);
    V3 o = mix3(V3{l, l, l}, c, gr[2]);
    for (float& k : o) k = std::clamp(k, 0.0f, 1.0f);
    return o;
  };
  const auto tint = [&](float l) {
    return scale(mix3(mix3(tS, tM, smoothstep(0.05f, 0.5f, l)), tH, smoothstep(0.5f, 0.95f, l)), 0.3f + 1.05f * l);
  };
  const Img dots = run(cells, Format::rgba16, [&](uint32_t x, uint32_t y, float, float) {
    const int col = int(x) - 1, row = int(y) - 1;
    const auto c = centre(col, row);
    const float cu = c[0], cv = c[1] * W / H;
    const Rgba bt = band.at(int(x), int(y));
    const float a = bt[3];
    const V3 glint = rgb(bt);
    const float spark = std::max(glint[0], std::max(glint[1], glint[2]));
    const V3 bd = band_of(cv);
    // Inside a band the read position is drawn towards one shared column, so the row turns into a
    // streak of that column's colour, and is then pushed sideways.
    const float sx = mixf(cu, bd[2], st2[0] * a) + bd[1] * st[3] * a;
    const float du = cu - 0.5f, dv = cv - 0.5f, radial = 2 * std::sqrt(du * du + dv * dv);
    const float caPix = cw * fr[0] * (0.5f + fr[1] * radial * radial * 2 + 2.5f * a);
    const float halfLen = 0.5f * cw * st[2] * a + caPix, caT = caPix / std::max(2 * halfLen, 1e-5f);
    V3 acc{}, tones{}, wsum{0.0001f, 0.0001f, 0.0001f};
    for (int i = 0; i < 13; ++i) {
      const float ti = i / 12.0f - 0.5f;
      const V3 s = rgb(sample(f.display, sx + 2 * ti * halfLen, 1 - cv));
      // Thirteen reads along the row serve the three channels with different centres: red leans
      // one way by caT, blue the other, green stays put. That parts the colours and smears the
      // band in one loop. The weight sums begin slightly above zero, so the later division is
      // always defined.
      const V3 w{std::exp(-6 * ((ti + caT) * (ti + caT))), std::exp(-6 * (ti * ti)), std::exp(-6 * ((ti - caT) * (ti - caT)))};
      const float ls = luma(s);
      for (int k = 0; k < 3; ++k) acc[k] += s[k] * w[k], tones[k] += ls * w[k], wsum[k] += w[k];
    }
    float bgF = 1;
    if (person) bgF = mixf(marks, 1, sample(*f.matte, cu, 1 - cv)[0]);
    V3 ga, ta;
    for (int k = 0; k < 3; ++k) ga[k] = acc[k] / wsum[k] * bgF, ta[k] = tones[k] / wsum[k] * bgF;
    const V3 graded = grade(ga), toned = grade(ta);
    // Each channel is tinted from its own shifted tone, so the colour fringes survive the change
    // to the tint palette.
    const V3 glass{tint(toned[0])[0], tint(toned[1])[1], tint(toned[2])[2]};
    V3 col3 = mix3(graded, glass, gr[3]);
    const V3 iri = hsv(hash(col, row, 99)[2], 0.85f, 1);
    col3 = mix3(col3, scale(iri, 0.15f + 1.5f * luma(col3)), 0.55f * gr[0]);
    const float l = luma(graded);
    // Dividing the glint by its brightest channel leaves its hue at full strength, and spark
    // decides how far it replaces the dot's colour, up to 0.95.
    col3 = mix3(scale(col3, 1 + 0.4f * spark), scale(glint, 1 / std::max(spark, 0.001f) * (0.75f + 0.6f * l)),
                std::clamp(1.1f * spark, 0.0f, 0.95f));
    // Brightness sets the dot's size, from 0.18 to the whole of pat[1] before glints enlarge it
    // and the vignette shrinks it towards the corners.
    const float radius = pat[1] * (0.18f + 0.82f * std::pow(l, pat[2])) * (1 + 0.35f * spark) *
                         mixf(1, 1 - vignette * smoothstep(0.35f, 1.25f, radial), 0.6f);
    return Rgba{col3[0], col3[1], col3[2], radius};
  });
  std::vector<Rgba> out(size_t(size.width) * size.height);
  const auto column = [&](float x0, int row) { return int(std::floor(x0 / cw - ((row & 1) ? 0.5f : 0.0f))); };
  const auto dist = [&](float x0, float y0, int col, int row) {
    const auto c = centre(col, row);
    return std::sqrt((x0 - c[0]) * (x0 - c[0]) + (y0 - c[1]) * (y0 - c[1]));
  };
  for (uint32_t y = 0; y < size.height; ++y)
    for (uint32_t x = 0; x < size.width; ++x) {
      const float u = (x + 0.5f) / size.width, v = (y + 0.5f) / size.height;
      const float p0 = u, p1 = (1 - v) * H / W;
      const float fy = p1 / (0.866f * cw);
      int row = int(std::floor(fy)), col = column(p0, row);
      // The nearest dot can be in this row or in the closer of the rows next to it, so just two
      // candidates are measured. Pixels almost midway between them are flagged, because the choice
      // can go either way there.
      const int other = fy - std::floor(fy) > 0.5f ? row + 1 : row - 1, oc = column(p0, other);
      const float d_other = dist(p0, p1, oc, other), d_own = dist(p0, p1, col, row);
      if (std::fabs(d_other - d_own) < 1e-4f) f.fragile[y * size.width + x] = true;
      if (d_other < d_own) row = other, col = oc;
      const int ax = std::clamp(col + 1, 0, int(cells.width) - 1), ay = std::clamp(row + 1, 0, int(cells.height) - 1);
      const Rgba dot = dots.at(ax, ay), bt = band.at(ax, ay);
      const auto c = centre(col, row);
      float q0 = (p0 - c[0]) / cw, q1 = (p1 - c[1]) / cw;
      q0 /= 1 + 3 * st2[1] * bt[3];
      // Doubled so that 1 is half a column from the centre, where neighbouring round dots touch.
      // am[1] picks the distance rule: round by default, a hexagon over 0.5 and a square over 1.5.
      float d = 2 * std::sqrt(q0 * q0 + q1 * q1);
      if (am[1] > 1.5f)
        d = 2 * std::max(std::fabs(q0), std::fabs(q1));
      else if (am[1] > 0.5f)
        d = 2 * std::max(0.866f * std::fabs(q0) + 0.5f * std::fabs(q1), std::fabs(q1));
      const float pxw = pat[0] / W * 0.7f, soft = std::max(pat[3], 0.02f), radius = dot[3];
      const float mask = 1 - smoothstep(radius * (1 - soft) - pxw, radius + pxw, d);
      const V3 halo = scale(rgb(bt), 0.35f * (1 - smoothstep(0, 2.2f, d)));
      const V3 rgb3 = add(add(scale(rgb(dot), am[2] * (1 - mask)), rgb(dot), mask), halo);
      // The mask goes out as alpha, so the dots cover what was drawn before them, while the halo
      // and the fill between dots only add light.
      out[y * size.width + x] = {rgb3[0] * am[0], rgb3[1] * am[0], rgb3[2] * am[0], mask * am[0]};
    }
  return out;
}

Img emit_pass(Frame& f, const Img& input) {
  const params::Params& p = f.in.params;
  const Size size = f.in.size;
  const std::vector<std::string_view> looks = active_looks(p);
  // Prepared in preparation order, drawn in drawing order.
  std::map<std::string_view, std::vector<Rgba>> drawn;
  // The looks are prepared in this fixed order but laid over each other in the order active_looks
  // gives. Since over is not symmetric, that second order decides which look ends up on top.
  for (std::string_view look : {"ember", "stardust", "dustfall", "phosphor", "prism"}) {
    if (std::find(looks.begin(), looks.end(), look) == looks.end()) continue;
    const double amount = look_amount(p, look);
    std::vector<Rgba>& px = drawn[look];
    if (look == "stardust") {
      const blocks::ParamsStardust sd = pack_stardust(p, amount);
      px.resize(size_t(size.width) * size.height);
      for (uint32_t y = 0; y < size.height; ++y)
        for (uint32_t x = 0; x < size.width; ++x)
          px[y * size.width + x] = stardust_at(f, sd, x, y, (x + 0.5f) / size.width, (y + 0.5f) / size.height);
    } else if (look == "phosphor") {
      px = phosphor(f, amount);
    } else if (look == "dustfall") {
      px = dustfall(f, amount);
    } else if (look == "ember") {
      px = ember(f, amount);
    } else if (look == "prism") {
      px = prism(f, amount);
    }
  }
  Img emit;
  emit.size = size;
  emit.px.assign(size_t(size.width) * size.height, Rgba{});
  for (std::string_view look : looks) {
    const int appears = appears_index(p, look);
    const blocks::MixParams mix = pack_mix(p, look, appears, size);
    const std::vector<Rgba>& px = drawn[look];
    for (uint32_t y = 0; y < size.height; ++y)
      for (uint32_t x = 0; x < size.width; ++x) {
        const float u = (x + 0.5f) / size.width, v = (y + 0.5f) / size.height;
        Rgba c = stored(px[y * size.width + x], Format::rgba16);
        if (appears > 0) {
          const float m = mask_of(input, static_cast<uint32_t>(mix.appears), float(mix.softness), float(mix.texel.x),
                                  float(mix.texel.y), u, v);
          // Scales alpha together with colour, which keeps the value premultiplied; a masked-out
          // look then neither adds light nor covers anything.
          for (float& k : c) k *= m;
        }
        Rgba& into = emit.px[y * size.width + x];
        // Rounded to half floats after each layer as well as before it, so the rounding builds up
        // as it does in a blended 16-bit target.
        into = stored(over(c, into), Format::rgba16);
      }
  }
  return emit;
}

Img glow_chain(Frame& f, const Img& emit) {
  const params::Params& p = f.in.params;
  const GlowLevels g = glow_levels(f.in.size);
  const Size h = half(f.in.size);
  // If the first glow level is at least half the frame's size, the light pass is made at that
  // level's size and serves as the level itself. Otherwise it is made at half size and reduced
  // from there.
  const bool light_is_level = g.levels[0].width >= h.width && g.levels[0].height >= h.height;
  const Size ls = light_is_level ? g.levels[0] : h;
  const blocks::Light lb = pack_light(p, ls, f.sh.tone.z > 0.5, float(f.sh.frame.w));
  const auto at = f4(lb.at);
  const V3 rim = v3(lb.rim), tone = v3(lb.tone);
  const Img light = run(ls, Format::rgba16, [&](uint32_t, uint32_t, float u, float v) {
    V3 c{};
    for (const float sx : {-1.0f, 1.0f})
      for (const float sy : {-1.0f, 1.0f}) {
        V3 tap = rgb(sample(emit, u + sx * at[0], v + sy * at[1]));
        // Values are limited to 1.6 before they become linear, since decoding would make a few
        // very bright particles swamp the glow.
        for (float& k : tap) k = decode_display(std::clamp(k, 0.0f, 1.6f));
        c = add(c, tap);
      }
    c = scale(c, 0.25f);
    const float mx = std::max(c[0], std::max(c[1], c[2]));
    // Soft threshold: nothing passes below at[2] and everything passes at at[3] above it. The tiny
    // floor avoids dividing by zero when the width is 0.
    const float k = std::clamp((mx - at[2]) / std::max(at[3], 0.000001f), 0.0f, 1.0f);
    V3 o = scale(c, k * k * (3 - 2 * k));
    const Rgba pr = sample(f.prep, u, v), md = sample(f.mid, u, v);
    // Lights the inner rim of the subject, where the matte is high but its blurred copy is not: 1
    // and 0.5 give 0.25 * 7 = 1.75, while deep inside both are near 1 and nothing is added.
    o = add(o, rim, pr[1] * (1 - md[1]) * (1 - md[1]) * 7);
    const float hl = smoothstep(0.45f, 0.95f, pr[0]);
    o = add(o, tone, hl * hl);
    return Rgba{o[0], o[1], o[2], 1};
  });
  std::vector<Img> levels;
  const Img* previous = &light;
  for (size_t i = 0; i < g.levels.size(); ++i) {
    if (i == 0 && light_is_level) {
      levels.push_back(light);
      continue;
    }
    const Img& src = *previous;
    const float tx = 1.0f / src.size.width, ty = 1.0f / src.size.height;
    levels.push_back(run(g.levels[i], Format::rgba16, [&](uint32_t, uint32_t, float u, float v) {
      const auto tap = [&](float x, float y) { return rgb(sample(src, u + x * tx, v + y * ty)); };
      // Thirteen overlapping reads with weights that sum to 1 (0.125 + 0.125 + 0.25 + 0.5), so
      // reducing a level doesn't change its brightness, and small lights shimmer less than with a
      // plain four-texel average.
      V3 c = scale(tap(0, 0), 0.125f);
      c = add(c, add(add(tap(-2, -2), tap(2, -2)), add(tap(-2, 2), tap(2, 2))), 0.03125f);
      c = add(c, add(add(tap(0, -2), tap(-2, 0)), add(tap(2, 0), tap(0, 2))), 0.0625f);
      c = add(c, add(add(tap(-1, -1), tap(1, -1)), add(tap(-1, 1), tap(1, 1))), 0.125f);
      return Rgba{c[0], c[1], c[2], 1};
    }));
    // Has to be taken anew after each push, because growing the vector can move its images. The
    // pass above has finished reading src by the time its result is pushed.
    previous = &levels.back();
  }
  if (levels.size() < 2) return levels[0];
  const GlowShape shape = glow_shape(p, f.sh.tone.z > 0.5);
  Img low = levels.back();
  for (size_t i = levels.size() - 1; i-- > 0;) {
    float tint = 1, low_tint = 1;
    if (i == 0) {
      // The first level stands in for the finer levels left out. With decay 0.5 and two skipped,
      // it counts 1 + 0.5 + 0.25 = 1.75 times and the light from below is scaled by 0.25, so the
      // glow keeps its overall balance.
      double power = 1, sum = 1;
      for (uint32_t s = 0; s < g.skipped; ++s) power *= shape.decay, sum += power;
      tint = float(sum), low_tint = float(power);
    }
    const float tx = 1.0f / low.size.width * float(shape.radius), ty = 1.0f / low.size.height * float(shape.radius);
    const float gain = float(shape.decay);
    const Img& base = levels[i];
    // The smaller image is read to the end before the assignment replaces it. The tent's weights
    // 1, 2 and 4 over 16 sum to 1, so enlarging neither adds nor loses light.
    low = run(g.levels[i], Format::rgba16, [&](uint32_t, uint32_t, float u, float v) {
      const auto tap = [&](float x, float y) { return rgb(sample(low, u + x * tx, v + y * ty)); };
      V3 tent = add(add(add(tap(-1, -1), tap(1, -1)), add(tap(-1, 1), tap(1, 1))),
                    add(add(tap(0, -1), tap(-1, 0)), add(tap(1, 0), tap(0, 1))), 2);
      tent = scale(add(tent, tap(0, 0), 4), 1.0f / 16);
      const V3 b = rgb(sample(base, u, v));
      const V3 o = add(scale(b, tint), tent, low_tint * gain);
      return Rgba{o[0], o[1], o[2], 1};
    });
  }
  return low;
}

// Leaves k where it is, starts with slope 1 and closes in on 1 without passing it: with k = 0.8,
// an input of 1 gives 0.8 + 0.2 * 0.632, about 0.926. Meant for v at or above k, which callers
// check first.
float roll(float v, float k) { return k + (1 - k) * (1 - std::exp(-(v - k) / (1 - k))); }

}  // namespace

Rgba Img::at(int x, int y) const { return qv::test::twin::texel_at(px, size, x, y); }

std::vector<Pixel> draw(const Input& in) {
  const Size size = in.size, q = quarter(size);
  Frame f{in, {}, {}, {}, {}, {}, nullptr, {}, {}, std::vector<bool>(size_t(size.width) * size.height, false)};
  Img source;
  source.size = size;
  source.px = in.source;
  f.display = run(size, Format::rgba8, [&](uint32_t x, uint32_t y, float, float) {
    const Rgba& c = source.at(int(x), int(y));
    return Rgba{encode_display(std::clamp(c[0], 0.0f, 1.0f)), encode_display(std::clamp(c[1], 0.0f, 1.0f)),
                encode_display(std::clamp(c[2], 0.0f, 1.0f)), c[3]};
  });

  const params::Params& p = in.params;
  // An absent or non-string setting gives nullopt, which compares unequal to the names below and
  // so falls through to the ordinary case.
  const auto text = [&](std::string_view key) -> std::optional<std::string> {
    const nlohmann::json* v = by_name(p, key);
    if (v && v->is_string()) return v->get<std::string>();
    return std::nullopt;
  };
  const auto flag = [](const nlohmann::json& head, const char* key) {
    return head.is_object() && head.contains(key) && head[key].is_boolean() && head[key].get<bool>();
  };
  const auto subject = text("subject"), finder = text("finder");
  const bool everything = subject == "everything";
  // A layer cut takes precedence over the found matte. It is passed over when the subject is
  // everything or the finder is set to full or close.
  const bool layer_cut = flag(in.cut.head, "present") && !everything && finder != "full" && finder != "close";
  const bool usable = !layer_cut && !flag(in.matte.head, "broken") && !everything && flag(in.matte.head, "ready");
  bool person = false;
  f.matte = &in.matte.img;
  if (usable) {
    // With the subject set to people a ready matte is used even if nothing was found; otherwise
    // found is required. If this fails, person stays false and prep treats the whole frame as
    // subject.
    if (subject == "people" || flag(in.matte.head, "found")) {
      person = true;
      if (js::number(by_name(p, "edges")) > 0.001) {
        const float eps = 0.0006f, strength = float(pack_guide(p).v.x);
        // Start of a guided filter that fits the matte to edges in the picture. It stores
        // brightness, matte, brightness squared and their product, because the blurred averages of
        // these four are enough for a local straight-line fit.
        const Img seed = run(q, Format::rgba16, [&](uint32_t, uint32_t, float u, float v) {
          const float dx = 1.0f / size.width, dy = 1.0f / size.height;
          V3 c{};
          for (const float sx : {-1.0f, 1.0f})
            for (const float sy : {-1.0f, 1.0f}) c = add(c, rgb(sample(f.display, u + sx * dx, v + sy * dy)));
          const float i = luma(scale(c, 0.25f)), pm = sample(in.matte.img, u, v)[0];
          return Rgba{i, pm, i * i, i * pm};
        });
        const Img means = blur(blur(seed, 1, 0, 2.5f), 0, 1, 2.5f);
        const Img coef = run(q, Format::rgba16, [&](uint32_t, uint32_t, float u, float v) {
          const Rgba m = sample(means, u, v);
          // Variance is held at zero or above, since rounding in the stored averages can push it
          // just below. In flat areas it is tiny next to eps, so the slope goes to about 0 and the
          // result is simply the blurred matte.
          const float var = std::max(m[2] - m[0] * m[0], 0.0f), cov = m[3] - m[0] * m[1];
          const float a = cov / (var + eps);
          return Rgba{a, m[1] - a * m[0], m[1], 1};
        });
        const Img coef_b = blur(blur(coef, 1, 0, 2.5f), 0, 1, 2.5f);
        f.refined = run(half(size), Format::r8, [&](uint32_t, uint32_t, float u, float v) {
          const Rgba c = sample(coef_b, u, v);
          const float i = luma(rgb(sample(f.display, u, v))), raw = sample(in.matte.img, u, v)[0];
          const float qv = smoothstep(0.22f, 0.72f, std::clamp(c[0] * i + c[1], 0.0f, 1.0f));
          // The fitted matte counts only where the local average is undecided. Solid inside and
          // outside keep the raw value, so texture within the subject can't leak into the matte.
          const float band = smoothstep(0.02f, 0.12f, c[2]) * (1 - smoothstep(0.88f, 0.98f, c[2]));
          return Rgba{mixf(raw, qv, band * strength), 0, 0, 1};
        });
        f.matte = &f.refined;
      }
    }
  } else if (layer_cut) {
    f.cut = run(size, Format::r8, [&](uint32_t, uint32_t, float u, float v) {
      return Rgba{sample(in.cut.img, u, v)[3], 0, 0, 1};
    });
    f.matte = &f.cut;
    person = true;
  }

  // Must wait until person and the matte are settled, as the looks read the subject flag from
  // here.
  f.sh = pack_shared(p, size, in.t, person);
  const float gain = float(f.sh.tone.x), contrast = float(f.sh.tone.y);
  f.prep = run(q, Format::rgba16, [&](uint32_t, uint32_t, float u, float v) {
    const float dx = 1.0f / size.width, dy = 1.0f / size.height;
    V3 c{};
    for (const float sy : {-1.0f, 1.0f})
      for (const float sx : {-1.0f, 1.0f}) c = add(c, rgb(sample(f.display, u + sx * dx, v + sy * dy)));
    const float l = graded(luma(scale(c, 0.25f)), gain, contrast);
    const float m = person ? sample(*f.matte, u, v)[0] : 1.0f;
    // Tone times matte is stored next to the matte so that both blur together. Dividing them later
    // gives the average over the subject only: tone 0.8 half covered blurs to 0.4 and 0.5, and 0.4
    // / 0.5 is 0.8 again.
    return Rgba{l, m, l * m, 1};
  });
  f.mid = blur(blur(f.prep, 1, 0, 2.0f), 0, 1, 2.0f);
  f.wide = blur(blur(f.prep, 1, 0, 3.0f), 0, 1, 3.0f);

  const Img emit = emit_pass(f, source);
  const Img glow = glow_chain(f, emit);

  const blocks::Light light = pack_light(p, {1, 1}, person, in.t);
  const blocks::Comp comp = pack_comp(p, light, in.t);
  const auto glow4 = f4(comp.glow), look4 = f4(comp.look), scene = f4(f.sh.scene), finish = f4(f.sh.finish);
  const V3 hue0 = v3(comp.hue0), hue1 = v3(comp.hue1), hue2 = v3(comp.hue2);
  const float t = float(f.sh.frame.w);
  std::vector<Pixel> out(size_t(size.width) * size.height);
  for (uint32_t y = 0; y < size.height; ++y)
    for (uint32_t x = 0; x < size.width; ++x) {
      const float u = (x + 0.5f) / size.width, v = (y + 0.5f) / size.height;
      const Rgba picture4 = f.display.at(int(x), int(y));
      const V3 picture = rgb(picture4);
      const float alpha = picture4[3];
      const float m = sample(f.prep, u, v)[1];
      Rgba o;
      // Shows the matte instead of the effect: what lies outside it is darkened and turned red,
      // what lies inside stays as it was.
      if (glow4[3] > 0.5f) {
        const float shown = person ? sample(*f.matte, u, v)[0] : 1.0f;
        const V3 seen = mix3(add(scale(picture, 0.28f), V3{0.469f, 0.055f, 0.062f}), picture, shown);
        V3 c = seen;
        for (float& k : c) k = decode_display(std::clamp(k, 0.0f, 1.0f)) * alpha;
        o = {c[0], c[1], c[2], alpha};
      } else {
        const float pl = luma(picture);
        const V3 base = mix3(picture, V3{pl, pl, pl}, scene[1]);
        V3 bg = scale(base, (1 - scene[0]) * (1 - m) + scene[2] * m);
        if (look4[1] > 0.5f) bg = {0, 0, 0};
        const Rgba e = emit.at(int(x), int(y));
        const V3 gl = scale(rgb(sample(glow, u, v)), glow4[0] * (1 - look4[2] * smoothstep(0.55f, 1.0f, m)));
        V3 col = add(scale(bg, 1 - std::clamp(e[3], 0.0f, 1.0f)), rgb(e));
        for (float& k : col) k = std::max(k, 0.0f);
        // The glow is added in linear light, where light sums correctly, and the result is encoded
        // again because the steps that follow work on display values. Negative values are removed
        // first.
        col = encode_display3(add(decode_display3(col), gl));
        const float k = 0.8f, mx = std::max(std::max(col[0], std::max(col[1], col[2])), 1e-5f);
        V3 shoulder = col;
        // Two ways to bring highlights under 1, mixed by look4[0]. This one scales the three
        // channels by the brightest, which keeps the hue and whitens only extreme values; burn
        // rolls each channel by itself, so strong colours drift towards white.
        if (mx > k) {
          const float rolled = roll(mx, k);
          shoulder = mix3(scale(col, rolled / mx), V3{rolled, rolled, rolled}, smoothstep(1.6f, 4.0f, mx) * 0.3f);
        }
        V3 burn = col;
        for (float& c : burn)
          if (c > k) c = roll(c, k);
        col = mix3(shoulder, burn, look4[0]);
        // hue0, hue1 and hue2 act as the columns of a colour matrix: each says what one input
        // channel adds to the three outputs.
        col = add(add(scale(hue0, col[0]), hue1, col[1]), hue2, col[2]);
        // v * height is y + 0.5, so the sine is about 1 on even rows and -1 on odd ones. With
        // finish[2] at 1, even rows drop to 0.67 and odd rows keep their brightness.
        col = scale(col, 1 - finish[2] * 0.33f * (0.5f + 0.5f * std::sin(v * size.height * 3.14159f)));
        const float du = u - 0.5f, dv = v - 0.5f;
        col = scale(col, 1 - finish[0] * smoothstep(0.45f, 1.3f, 2 * std::sqrt(du * du + dv * dv)));
        const float fl = hash(int(std::floor(24 * t)), 7, 41)[0];
        col = scale(col, 1 + finish[3] * (0.05f * std::sin(87 * t) + 0.05f * (fl - 0.5f)));
        const float frame60 = std::floor(60 * t);
        // Gives the grain a new pattern 60 times a second. Zero and negative times use salt 0,
        // which avoids casting a negative float to unsigned.
        const uint32_t salt = (frame60 <= 0 ? 0u : static_cast<uint32_t>(frame60)) % 100000u;
        const auto g = hash(int(x), int(y), salt);
        const float lc = luma(col);
        for (float& c : col) c += (g[0] - 0.5f) * finish[1] * 0.25f * (0.25f + lc);
        col[0] += (g[1] - 0.5f) * finish[1] * 0.18f;
        col[2] -= (g[1] - 0.5f) * finish[1] * 0.12f;
        if (look4[1] > 0.5f) {
          // For output on a clear background, alpha is the larger of the looks' coverage and the
          // brightest channel, so glow beyond the particles is kept. Colour is divided by it to
          // make up for the alpha, with a floor for unlit pixels.
          const float lit = std::clamp(std::max(std::clamp(e[3], 0.0f, 1.0f), std::max(col[0], std::max(col[1], col[2]))),
                                       0.0f, 1.0f);
          for (float& c : col) c = decode_display(std::clamp(c / std::max(lit, 0.001f), 0.0f, 1.0f));
          o = {col[0], col[1], col[2], lit * alpha};
        } else {
          // Blends the finished look with the original picture in display values: at glow4[2] = 0
          // the picture comes back, but clamped and rounded.
          col = mix3(picture, col, glow4[2]);
          for (float& c : col) c = decode_display(std::clamp(c, 0.0f, 1.0f));
          o = {col[0], col[1], col[2], alpha};
        }
      }
      out[y * size.width + x] = {stored(o, Format::rgba16), f.fragile[y * size.width + x]};
    }
  return out;
}

// Applies the sound moves to a finished picture. Features come from the untouched source, so the
// way a pixel moves doesn't depend on the effect drawn over it. supported is only ever lowered
// here, so the caller has to start it as true.
std::vector<Pixel> moves(const std::vector<Pixel>& picture, const std::vector<Rgba>& source, Size size,
                         const blocks::MovesParams& block, bool& supported) {
  namespace mm = motion::model;
  const mm::Moves walk(block);
  const int w = int(size.width), h = int(size.height);
  // Reads beyond the frame repeat the border pixel, so the edge measure below needs no special
  // case at the borders.
  const auto at = [&](int x, int y) -> const Rgba& {
    return source[size_t(std::clamp(y, 0, h - 1)) * size.width + size_t(std::clamp(x, 0, w - 1))];
  };
  const auto lin = [](const Rgba& c) { return mm::F3{c[0], c[1], c[2]}; };
  std::vector<Pixel> out(picture.size());
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const float nx = (x + 0.5f) / float(w), ny = (y + 0.5f) / float(h);
      const int sx = int(std::floor(nx * float(w))), sy = int(std::floor(ny * float(h)));
      float edge = 0;
      if (float(block.head.z) > 0.5f) {
        const float gx = mm::moves_luma(lin(at(sx + 1, sy))) - mm::moves_luma(lin(at(sx - 1, sy)));
        const float gy = mm::moves_luma(lin(at(sx, sy + 1))) - mm::moves_luma(lin(at(sx, sy - 1)));
        edge = std::clamp(std::sqrt(gx * gx + gy * gy) * 2.6f, 0.0f, 1.0f);
      }
      mm::Flags flags;
      const mm::Features feat = mm::moves_features(lin(at(sx, sy)), edge);
      const auto off = walk.offset(flags, feat, nx, ny, 8, float(w), float(h));
      // A factor of 0.625 times 1.6 is exactly 1, the value at which brightness is left alone.
      const float gain = walk.size_factor(flags, feat, 0.625f, nx, ny) * 1.6f;
      const float lift = walk.size_factor(flags, feat, 0, nx, ny) * 0.18f;
      supported = supported && flags.supported;
      // Works backwards from the output pixel to the one that moved there: x = 10 with an offset
      // of 3.2 reads floor(7.3) = 7. Positions beyond the frame stop at its border, so no holes
      // open up.
      const int px = int(std::clamp(std::floor(x + 0.5f - off[0]), 0.0f, float(w - 1)));
      const int py = int(std::clamp(std::floor(y + 0.5f - off[1]), 0.0f, float(h - 1)));
      const Pixel& from = picture[size_t(py) * size.width + size_t(px)];
      Pixel& o = out[size_t(y) * size.width + size_t(x)];
      // Read after the offset and both size factors, as those calls are handed the flags to fill.
      // The mark also comes along from the pixel that was moved here.
      o.fragile = from.fragile || flags.fragile;
      for (int k = 0; k < 3; ++k) {
        // Gain and lift act on display values, and the lift is scaled by alpha so that clear
        // pixels stay dark.
        const float shown = encode_display(std::max(from.rgba[k], 0.0f)) * gain + lift * from.rgba[3];
        o.rgba[k] = half(decode_display(std::max(shown, 0.0f)));
      }
      o.rgba[3] = half(from.rgba[3]);
    }
  return out;
}

}  // namespace qv::fx::spark_field::model
