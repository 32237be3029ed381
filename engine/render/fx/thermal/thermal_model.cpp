/*
 * Runs one frame on the CPU by asking the history for a plan of target slots, then filling those
 * slots in order and shading the picture from them. Drive texels carry value times coverage,
 * coverage, tone and motion energy; the blur legs keep the first two, and the shading divides them
 * back into heat. Heat turns into closeness, which both orders the reveal and picks the palette
 * colour. The targets and the history outlive the frame, so frames must be passed in playing order
 * and the history is told of the time last.
 */
#include "render/fx/thermal/thermal_model.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "render/defaults/defaults.h"
#include "render/fx/thermal/params.h"
#include "render/node/effect_testing.h"
#include "render/node/twin_math.h"
#include "render/shared/motion/motion_model.h"
#include "render/shared/signal/signal_model.h"
#include "render/shared/wgsl/color_model.h"

namespace qv::fx::thermal::model {

namespace {

using namespace qv::test::twin;
namespace mm = motion::model;
namespace sm = signal::model;

float f(double v) { return static_cast<float>(v); }
Rgba half4(const Rgba& c) { return {test::half(c[0]), test::half(c[1]), test::half(c[2]), test::half(c[3])}; }
Rgba mix4(const Rgba& a, const Rgba& b, float t) {
  return {mixf(a[0], b[0], t), mixf(a[1], b[1], t), mixf(a[2], b[2], t), mixf(a[3], b[3], t)};
}

// thermalDivide: the quotient corrected once by its residual.
float divide(float v, float d) {
  // The fused steps get the error of q without rounding it first, then add it back scaled by r. d
  // must not be 0.
  const float r = 1.0f / d;
  const float q = v * r;
  return std::fma(std::fma(-q, d, v), r, q);
}

Rgba texel(const std::vector<Rgba>& px, Size size, int x, int y) { return qv::test::twin::texel_at(px, size, x, y); }

// thermalSample, and the hardware linear sampler the field pass reads the
// source through.
Rgba bilinear(const std::vector<Rgba>& px, Size size, float u, float v) {
  // Texel centres sit at halves: u 0.5 over a width of 4 gives x 1.5, an even mix of texels 1 and
  // 2. At u 0, x is -0.5 and floor gives index -1, so texel must accept indices outside the
  // picture.
  const float x = u * f(size.width) - 0.5f, y = v * f(size.height) - 0.5f;
  const float bx = std::floor(x), by = std::floor(y);
  const float wx = x - bx, wy = y - by;
  const int ix = static_cast<int>(bx), iy = static_cast<int>(by);
  return mix4(mix4(texel(px, size, ix, iy), texel(px, size, ix + 1, iy), wx),
              mix4(texel(px, size, ix, iy + 1), texel(px, size, ix + 1, iy + 1), wx), wy);
}

// The weights apply to display-encoded channels and add up to 1, so the clamp keeps luma within 0
// to 1.
float luma_of(const Rgba& s) {
  float l = 0;
  const float w[3] = {0.299f, 0.587f, 0.114f};
  for (int i = 0; i < 3; ++i) l += encode_display(clampf(s[i], 0, 1)) * w[i];
  return l;
}

struct Source {
  const std::vector<Rgba>& px;
  Size size;
  Rgba at(float u, float v) const { return bilinear(px, size, u, v); }
};

// fs_field of one field texel.
Rgba drive_texel(const Source& src, const blocks::ThermalDrive& d, const std::vector<Rgba>& prev, Size field, int x,
                 int y, bool sharp) {
  const float u = (f(x) + 0.5f) / f(field.width), v = (f(y) + 0.5f) / f(field.height);
  float luma = 0, coverage = 0;
  int nx = 1, ny = 1;
  if (sharp) {
    // Taps per axis are half the size ratio, rounded up: a source four times as wide as the field
    // gets 2 taps, a quarter field texel either side of the centre.
    nx = static_cast<int>(clampf(std::ceil(f(src.size.width) / f(field.width) * 0.5f), 1, 8));
    ny = static_cast<int>(clampf(std::ceil(f(src.size.height) / f(field.height) * 0.5f), 1, 8));
  }
  for (int j = 0; j < ny; ++j) {
    for (int i = 0; i < nx; ++i) {
      const float ou = sharp ? ((f(i) + 0.5f) / f(nx) - 0.5f) / f(field.width) : 0.0f;
      const float ov = sharp ? ((f(j) + 0.5f) / f(ny) - 0.5f) / f(field.height) : 0.0f;
      const Rgba s = src.at(u + ou, v + ov);
      luma += luma_of(s);
      coverage += clampf(s[3], 0, 1);
    }
  }
  luma /= f(nx * ny);
  coverage /= f(nx * ny);
  const Rgba levels = f4(d.levels), motion = f4(d.motion), flags = f4(d.flags);
  // Local contrast: the distance from a 5 by 5 mean is added back, scaled. Luma 0.6 over a mean of
  // 0.5 at strength 2 becomes 0.8, while a flat area stays as it is.
  if (levels[3] > 0) {
    float sum = 0;
    for (int b = -2; b <= 2; ++b)
      for (int a = -2; a <= 2; ++a) sum += luma_of(src.at(u + f(a) * flags[1], v + f(b) * flags[2]));
    luma = clampf(luma + (luma - sum / 25.0f) * levels[3], 0, 1);
  }
  // The floor of 0.001 keeps equal or swapped levels from dividing by 0 or a negative. Levels 0.2
  // and 0.8 turn luma 0.5 into tone 0.5, and an exponent of 2 then makes it 0.25.
  float tone = clampf((luma - levels[0]) / std::max(levels[1] - levels[0], 0.001f), 0, 1);
  tone = std::pow(tone, std::max(levels[2], 0.01f));
  // Tone is compared with tone, before motion is added. It must come from an unblurred drive,
  // since blur_leg leaves this channel 0.
  const float previous = texel(prev, field, x, y)[2];
  const float energy = clampf((std::fabs(tone - previous) - motion[3]) * motion[2], 0, 1) * flags[0];
  const float value = clampf(tone * motion[0] + energy * motion[1], 0, 1.6f);
  // Weighting by coverage keeps transparent texels from pulling the blurred heat down; field_value
  // divides it out again.
  return half4({value * coverage, coverage, tone, energy});
}

std::vector<Rgba> blur_leg(const std::vector<Rgba>& src, Size size, float sx, float sy) {
  std::vector<Rgba> out(src.size());
  const float w = f(size.width), h = f(size.height);
  for (uint32_t y = 0; y < size.height; ++y) {
    for (uint32_t x = 0; x < size.width; ++x) {
      const float u = divide(f(x) + 0.5f, w), v = divide(f(y) + 0.5f, h);
      const float du = sx / w, dv = sy / h;
      auto s = [&](float k) { return bilinear(src, size, u + k * du, v + k * dv); };
      Rgba c{};  // z and w stay 0: the blur carries value and coverage only
      const Rgba c0 = s(0), p1 = s(1), m1 = s(-1), p2 = s(2), m2 = s(-2), p3 = s(3), m3 = s(-3);
      for (int i = 0; i < 2; ++i) {
        // The seven weights add up to 1.001, but value and coverage grow alike, so their quotient
        // is unaffected.
        c[i] = 0.383f * c0[i];
        c[i] += 0.242f * (p1[i] + m1[i]);
        c[i] += 0.061f * (p2[i] + m2[i]);
        c[i] += 0.006f * (p3[i] + m3[i]);
      }
      out[static_cast<size_t>(y) * size.width + x] = half4(c);
    }
  }
  return out;
}

float hash21(float px, float py) {
  float qx = fractf(px * 123.34f), qy = fractf(py * 456.21f);
  const float d = qx * (qx + 45.32f) + qy * (qy + 45.32f);
  qx = qx + d;
  qy = qy + d;
  return fractf(qx * qy);
}

float vnoise(float px, float py) {
  const float ix = std::floor(px), iy = std::floor(py);
  const float fx = fractf(px), fy = fractf(py);
  // The eased weights are flat at both ends, which hides the cell borders: a fraction of 0.25
  // becomes 0.15625.
  const float ux = fx * fx * (3.0f - 2.0f * fx), uy = fy * fy * (3.0f - 2.0f * fy);
  const float a = hash21(ix, iy), b = hash21(ix + 1.0f, iy), c = hash21(ix, iy + 1.0f), d = hash21(ix + 1.0f, iy + 1.0f);
  return mixf(mixf(a, b, ux), mixf(c, d, ux), uy);
}

// The look pass of one frame.
struct Look {
  const blocks::ThermalParams& p;
  const std::vector<Rgba>& src;
  Size size;
  const Field* field_t;
  const Field* fine_t;
  const Field* sharp_t;
  const Field* glow_t;
  mm::Moves moves;
  mm::Flags flags;

  float field_value(const Field& t, float u, float v) const {
    const Rgba s = bilinear(t.px, t.size, u, v);
    // A half-covered texel holding 0.3 over 0.5 reads as its full heat 0.6. The floor makes an
    // empty texel 0 instead of NaN.
    return clampf(s[0] / std::max(s[1], 0.0001f), 0, 2);
  }
  float heat_value(float u, float v, float base) const {
    const float hot = f(p.heat.x), glow_amount = f(p.heat.y);
    float h = base;
    // The sharp field can only raise the heat: base 0.4, sharp 0.8 and hot 0.5 give 0.6. Glow is
    // then added on top.
    if (hot > 0) h = mixf(h, std::max(h, field_value(*sharp_t, u, v)), hot);
    if (glow_amount > 0) h = h + field_value(*glow_t, u, v) * glow_amount;
    return h;
  }
  float closeness_from(float u, float v, float base) const {
    // Hotter means a smaller closeness, and a positive tilt raises the top rows. Heat 0.7 at v
    // 0.25 with tilt 0.8 gives 0.3 + 0.2 = 0.5. The result may leave 0 to 1, so callers clamp
    // where they need to.
    float b = 1.0f - heat_value(u, v, base) + (0.5f - v) * f(p.field.y);
    if (p.field.z > 0.5) b = 1.0f - b;
    return b;
  }
  V3 palette_at(float t) const {
    const int n = static_cast<int>(clampf(std::trunc(f(p.size.w)), 2, 16));
    auto rgb = [&](int i) { return V3{f(p.palette[i].x), f(p.palette[i].y), f(p.palette[i].z)}; };
    auto mix3 = [](V3 a, V3 b, float k) { return V3{mixf(a[0], b[0], k), mixf(a[1], b[1], k), mixf(a[2], b[2], k)}; };
    // The wrapped palette spaces its stops evenly, ignores their positions and blends the last
    // into the first. With 4 stops, t 1.3 gives u 1.2: stop 1 moving towards stop 2 by an eased
    // 0.104.
    if (p.flags.x > 0.5) {
      const float u = fractf(t) * f(n);
      const int i = std::clamp(static_cast<int>(std::floor(u)), 0, n - 1);
      float k = u - f(i);
      k = k * k * (3.0f - 2.0f * k);
      return mix3(rgb(i), rgb((i + 1) % n), k);
    }
    const float x = clampf(t, 0, 1);
    int i = 0;
    // Takes the last segment whose start lies below x, which needs positions in rising order. The
    // loop ends at stop n - 2, so i + 1 stays a valid stop.
    for (int k = 0; k <= n - 3; ++k)
      if (x > f(p.palette[k + 1].w)) i = k + 1;
    const float aw = f(p.palette[i].w), bw = f(p.palette[i + 1].w);
    return mix3(rgb(i), rgb(i + 1), clampf((x - aw) / std::max(bw - aw, 0.0001f), 0, 1));
  }
  float streak_gain(float px, float py, float cold) const {
    // Measures in pixels of a 720-row picture, so the streaks keep their share of the frame at any
    // output size.
    const float unit = 720.0f / std::max(f(size.height), 1.0f);
    const float qx = px * unit, qy = py * unit;
    const float dl = std::sqrt(0.55f * 0.55f + 1.0f);
    const float dx = 0.55f / dl, dy = 1.0f / dl;
    const float across = qx * dy + qy * -dx, along = qx * dx + qy * dy;
    // Noise varies 30 times faster across the slanted axis than along it, which draws it out into
    // streaks; heat.w slides this layer along them.
    const float ga = vnoise(across * 0.09f, along * 0.003f + f(p.heat.w));
    const float gb = vnoise(across * 0.03f, along * 0.0015f);
    const float blotch = vnoise(qx * 0.003f + 3.1f, qy * 0.003f + 7.7f);
    const float streak = ((ga - 0.5f) * 1.2f + (gb - 0.5f) * 0.9f) * smoothstepf(0.3f, 0.85f, blotch);
    return 1.0f + streak * f(p.heat.z) * 0.55f * cold;
  }
  V3 src_rgb(int x, int y) const {
    const Rgba c = texel(src, size, x, y);
    return {c[0], c[1], c[2]};
  }

  Rgba pixel(float fx, float fy) {
    const float w = std::max(f(p.size.x), 1.0f), h = std::max(f(p.size.y), 1.0f);
    const float u = divide(fx, w), v = divide(fy, h);
    const int px = static_cast<int>(clampf(std::floor(fx), 0, w - 1)), py = static_cast<int>(clampf(std::floor(fy), 0, h - 1));
    const Rgba source = texel(src, size, px, py);
    // Nearly clear pixels leave before any decision is made, so they raise no flag and get neither
    // paper nor look.
    if (source[3] < 10.0f / 255.0f) return {0, 0, 0, 0};
    const float block = f(p.size.z);
    float fu = u, fv = v;
    mm::Features features;
    const bool moves_on = moves.active();
    if (moves_on) {
      float edge = 0;
      if (moves_head_z > 0.5f) {
        const float gx = mm::moves_luma(src_rgb(px + 1, py)) - mm::moves_luma(src_rgb(px - 1, py));
        const float gy = mm::moves_luma(src_rgb(px, py + 1)) - mm::moves_luma(src_rgb(px, py - 1));
        edge = clampf(std::sqrt(gx * gx + gy * gy) * 2.6f, 0, 1);
      }
      features = mm::moves_features({source[0], source[1], source[2]}, edge);
      const auto off = moves.offset(flags, features, u, v, std::max(4.0f, block), w, h);
      // The offset is in pixels and is subtracted, so the field's content moves by +offset: 4
      // pixels on a width of 40 read 0.1 further left. The source pixel itself stays put.
      fu = u - off[0] / w;
      fv = v - off[1] / h;
    }
    const float softened = field_value(*field_t, fu, fv);
    const float fld = closeness_from(fu, fv, softened);
    const float detail = f(p.field.x);
    // Where the fine field is hotter the term is negative: softened 0.5, fine 0.6 and detail 2
    // give -0.2. It is 0 when both keys name the same target.
    const float detail_term = detail > 0 ? (softened - field_value(*fine_t, fu, fv)) * detail : 0.0f;

    const float amount = f(p.wipe.x), style = f(p.wipe.y);
    const bool flip = p.wipe.w > 0.5;
    float order = clampf(flip ? 1.0f - fld : fld, 0, 1);
    float s = std::max(f(p.wipe.z), 0.002f);
    // One closeness read at the block's centre serves the whole block, so it turns over as one.
    // With blocks of 6, fx 8.5 reads at 9.
    if (style > 1.5f) {
      const float bs = std::max(block, 1.0f);
      const float qu = ((std::floor(fx / bs) + 0.5f) * bs) / w, qv = ((std::floor(fy / bs) + 0.5f) * bs) / h;
      const float q = closeness_from(qu, qv, field_value(*field_t, qu, qv));
      order = clampf(flip ? 1.0f - q : q, 0, 1);
      s = 0.002f;
    }
    // The threshold overshoots by s at both ends, so amount 0 shows no look at all and amount 1
    // shows it everywhere, whatever the order.
    const float th = mixf(-s, 1.0f + s, amount);
    float m = amount, band = 0;
    if (style >= 0.5f) {
      m = 1.0f - smoothstepf(th - s, th + s, order);
      // The band peaks at the frontier and fades out within 0.02 of either end of the amount,
      // leaving no rim on a finished reveal.
      band = (1.0f - smoothstepf(0.0f, 1.5f * s + 0.03f, std::fabs(order - th))) * smoothstepf(0.0f, 0.02f, amount) *
             smoothstepf(1.0f, 0.98f, amount);
      if (s < 0.01f) flags.near(order, th);
    }
    const float cycles = f(p.ramp.x);
    // Colour follows fld, not order, so neither the flip nor the blocks change the palette.
    float t = (fld + detail_term) * cycles + f(p.ramp.y) + band * f(p.ramp.z);
    if (moves_on) {
      const float resting = clampf(fld, 0, 1);
      // 0.625 times 1.6 is 1, so a factor handed back unchanged adds nothing; only the move's
      // change reaches t.
      t = t + (moves.size_factor(flags, features, 0.625f * resting, u, v) * 1.6f - resting) * cycles;
    }
    const float steps = f(p.field.w);
    if (steps > 0.5f) {
      // Rounds to the nearest step: with 7 steps, t 0.4 gives k 3.3 and 3/7. At t 0.5, k is
      // exactly 4, where a tiny error picks another step, hence the fragile marks on both sides.
      const float k = t * steps + 0.5f;
      flags.near(fractf(k), 0.0f);
      flags.near(fractf(k), 1.0f);
      t = std::floor(k) / steps;
    }
    V3 display = palette_at(t);
    if (p.heat.z > 0) {
      const float tt = p.flags.x > 0.5 ? fractf(t) : clampf(t, 0, 1);
      // Streaks touch only the far end of the ramp: full at tt 1, gone at 0.93 and below.
      const float cold = 1.0f - smoothstepf(0.0f, 0.07f, 1.0f - tt);
      const float g = streak_gain(f(px) + 0.5f, f(py) + 0.5f, cold);
      for (float& c : display) c = clampf(c * g, 0, 1);
    }
    const float gain = std::max(f(p.ramp.w), 0.0f);
    Rgba out{};
    for (int i = 0; i < 3; ++i) {
      // The gain acts after decoding, so the look can exceed 1.
      const float look = decode_display(display[i]) * gain;
      const float under = mixf(source[i], f(i == 0 ? p.paper.x : i == 1 ? p.paper.y : p.paper.z), f(p.paper.w));
      out[i] = mixf(under, look, m);
    }
    out[3] = source[3];
    return half4(out);
  }
  // Must be set before pixel is called; at 0 the edge feature stays 0.
  float moves_head_z = 0;
};

}  // namespace

std::optional<std::vector<Pixel>> Thermal::frame(const std::vector<Rgba>& source, Size size,
                                                 const params::Params& params, double time_s,
                                                 const motion::LoopClock& loop, const blocks::MovesParams& moves) {
  const nlohmann::json defaults = qv::defaults("thermal").value_or(nullptr);
  const double t = std::isfinite(time_s) ? time_s : 0;
  const FramePlan plan = history_.plan(params, defaults, size, t);
  const Size field = plan.field.size;
  auto make = [&](const std::vector<size_t>& slots) {
    for (size_t slot : slots) targets_[slot] = Field{field, std::vector<Rgba>(size_t{field.width} * field.height)};
  };
  // The passes below dereference their slots, so the planned targets must exist first. A remade
  // slot starts at zero.
  make(plan.make);
  const blocks::ThermalDrive drive = pack_drive(params, defaults, size, plan.motion_gate);
  const Source src{source, size};
  {
    // Written aside and moved in afterwards, so reads of the previous drive never meet this
    // frame's texels.
    std::vector<Rgba> out(targets_[plan.extract]->px.size());
    for (uint32_t y = 0; y < field.height; ++y)
      for (uint32_t x = 0; x < field.width; ++x)
        out[static_cast<size_t>(y) * field.width + x] =
            drive_texel(src, drive, targets_[plan.previous]->px, field, x, y, plan.field.pixel_scale > 1);
    targets_[plan.extract]->px = std::move(out);
  }
  auto run = [&](const std::vector<BlurLeg>& legs) {
    for (const BlurLeg& l : legs) targets_[l.to]->px = blur_leg(targets_[l.from]->px, field, f(l.x), f(l.y));
  };
  run(plan.soften);
  if (plan.history) {
    const Rgba rates = f4(plan.rates.rates);
    std::vector<Rgba> out(targets_[*plan.history]->px.size());
    for (size_t i = 0; i < out.size(); ++i) {
      const Rgba c = targets_[plan.softened]->px[i];
      const float p = targets_[*plan.history_before]->px[i][0] * rates[2];
      // Heat moves towards the new value by rates[0] but falls no faster than rates[1] allows.
      // From p 0.8 to 0.2 with 0.3 and 0.9, the mix is 0.62 and the trail 0.72, so 0.72 stays.
      // Coverage is taken from the current frame.
      out[i] = half4({std::max(mixf(p, c[0], rates[0]), p * rates[1]), c[1], c[2], c[3]});
    }
    targets_[*plan.history]->px = std::move(out);
  }
  make(plan.make_for_glow);
  run(plan.glow_legs);
  const blocks::ThermalParams block = pack_look(params, defaults, size, thermal_stops(params), plan.glow.amount, loop);
  Look look{block,
            source,
            size,
            &*targets_[plan.field_key],
            &*targets_[plan.fine_key],
            &*targets_[plan.extract],
            &*targets_[plan.glow_key],
            mm::Moves(moves),
            {}};
  look.moves_head_z = f(moves.head.z);
  std::vector<Pixel> out(static_cast<size_t>(size.width) * size.height);
  for (uint32_t y = 0; y < size.height; ++y) {
    for (uint32_t x = 0; x < size.width; ++x) {
      // Fragile belongs to one pixel and is cleared here; supported is not, as one uncovered move
      // voids the whole frame.
      look.flags.fragile = false;
      Pixel& px = out[static_cast<size_t>(y) * size.width + x];
      px.rgba = look.pixel(f(x) + 0.5f, f(y) + 0.5f);
      if (!look.flags.supported) return std::nullopt;
      px.fragile = look.flags.fragile;
    }
  }
  history_.finish(t);
  return out;
}

}  // namespace qv::fx::thermal::model
