/*
 * Recomputes on the CPU, in f32, what the stardust program draws. `draw` builds one `Ctx` from the
 * blocks and the two pictures, and `pixel` then combines plate, underlay, dust and stars in that
 * order. It asks `mote` and `star` about the cells around the pixel; a cell's random traits are
 * hashes of its coordinates and the seed, so neighbouring pixels agree on the same star without
 * stored state. Rates are rounded to whole cycles per loop, which makes phase 1 match phase 0.
 * Decisions close to their edge are noted in `flags` along the way.
 */
#include "render/fx/stardust/stardust_model.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "render/graph/look/shader_math.h"
#include "render/node/twin_math.h"
#include "render/shared/motion/motion_model.h"

namespace qv::fx::stardust::model {

namespace {

using namespace qv::test::twin;
namespace mm = motion::model;

constexpr float tau = f32(6.28318530718);
constexpr float inv_tau = f32(0.15915494309189535);

float luma(const V3& c) { return c[0] * f32(0.299) + c[1] * f32(0.587) + c[2] * f32(0.114); }

// Unsigned arithmetic wraps modulo 2^32, which the mixing relies on. An input of 0 hashes to 0.
uint32_t hash_uint(uint32_t x) {
  uint32_t v = (x ^ (x >> 16)) * 0x7feb352du;
  v = (v ^ (v >> 15)) * 0x846ca68bu;
  return v ^ (v >> 16);
}

bool near(float a, float b) { return std::fabs(a - b) < mm::hair; }

// The total light of a star of side z: `coverage` summed over the plane, with its one-pixel soft
// edge. The branches meet at z = 1, where both give 1.2.
float star_area(float z) { return z >= 1.0f ? z * z + f32(0.2) : f32(0.3) * (z + 1.0f) * (z + 1.0f); }
// Makes a star's total light at pixel scale s equal s * s times its light at scale 1, although the
// soft edge stays one pixel wide. Size 1 at scale 0.5: 0.25 * 4.2 / 1.2 = 0.875.
float star_light(float size, float s) { return s == 1.0f ? 1.0f : s * s * star_area(size / s) / star_area(size); }

// Holds references to the two pictures, so they must outlive it; the moves and the block's values
// are its own.
struct Ctx {
  const std::vector<Rgba>& src;
  Size src_size;
  const std::vector<Rgba>& pic;
  Size pic_size;
  mm::Moves moves;
  mm::Flags flags;
  V4 frame, particle0, particle1, style, motion, colour_a, colour_b, finish, tone, plate, holo_blue, holo_cyan,
      holo_magenta, holo_white, cycle_white, flash, loops;
  V2 lattice;
  uint32_t seed;
  float P = 0, amount = -1;

  Ctx(const std::vector<Rgba>& s, Size ss, const std::vector<Rgba>& p, Size pz, const Blocks& b)
      : src(s), src_size(ss), pic(p), pic_size(pz), moves(b.moves), frame(f4(b.params.frame)),
        particle0(f4(b.params.particle0)), particle1(f4(b.params.particle1)), style(f4(b.params.style)),
        motion(f4(b.params.motion)), colour_a(f4(b.params.colorA)), colour_b(f4(b.params.colorB)),
        finish(f4(b.params.finishParams)), tone(f4(b.params.tone)), plate(f4(b.params.plate)),
        holo_blue(f4(b.params.holoBlue)), holo_cyan(f4(b.params.holoCyan)), holo_magenta(f4(b.params.holoMagenta)),
        holo_white(f4(b.params.holoWhite)), cycle_white(f4(b.params.cycleWhite)), flash(f4(b.params.flash)),
        loops(f4(b.params.loops)),
        lattice{static_cast<float>(b.params.lattice.x), static_cast<float>(b.params.lattice.y)} {
    const float sd = std::max(0.0f, motion[2]);
    // Converting a negative or NaN float to an unsigned integer is undefined in C++, so both
    // become seed 0 first.
    seed = std::isnan(motion[2]) ? 0u : static_cast<uint32_t>(sd);
    // `cycle_amount` reads `P`, so the phase must be set before `amount`.
    P = motion[1] > 0.5f ? frame[2] : 0.0f;
    amount = cycle_amount();
  }

  // Adding 1 keeps cell 0, channel 0 and seed 0 from multiplying to nothing. The channel separates
  // the traits of one cell: stars use 0 to 4, motes 20 to 27. The result includes 1, as the
  // largest hashes and the divisor both round to 2^32 in f32.
  float hash_cell(int cx, int cy, uint32_t channel) const {
    const uint32_t h = ((static_cast<uint32_t>(cx) + 1u) * 0x9e3779b1u) ^ ((static_cast<uint32_t>(cy) + 1u) * 0x85ebca77u) ^
                       ((channel + 1u) * 0xc2b2ae3du) ^ ((seed + 1u) * 0x27d4eb2fu);
    return static_cast<float>(hash_uint(h)) / 4294967295.0f;
  }

  static Rgba load(const std::vector<Rgba>& px, Size size, int x, int y) {
    return qv::test::twin::texel_at(px, size, x, y);
  }
  Rgba src_at(float x, float y) const {
    return load(src, src_size, static_cast<int>(std::floor(x)), static_cast<int>(std::floor(y)));
  }

  // The mix between the two colours, or -1 when no cycle runs and the holo colours apply. Blink
  // takes an even number of ticks so that the loop ends on the colour it began with: speed 2 over
  // 5 s makes 20 ticks, and phase 0.26 falls in tick 5, the second colour.
  float cycle_amount() const {
    const int code = static_cast<int>(style[3] + 0.5f);
    const float L = tone[3], speed = motion[0];
    if (code == 1) {
      const float ticks = 2.0f * std::max(1.0f, std::round(speed * L));
      return std::fmod(std::floor(P * ticks), 2.0f);
    }
    if (code == 2) return 0.5f + 0.5f * std::sin(tau * std::max(1.0f, std::round(speed * L)) * P);
    return -1.0f;
  }

  // With an evenly spread `pick`, half the cells are blue, 25% cyan, 18% magenta and 7% white.
  V3 holo(float pick) const {
    if (pick >= f32(0.93)) return rgb(holo_white);
    if (pick >= f32(0.75)) return rgb(holo_magenta);
    if (pick >= 0.5f) return rgb(holo_cyan);
    return rgb(holo_blue);
  }

  V3 palette(float pick, float lum) const {
    if (amount < 0.0f) return scale3(holo(pick), f32(0.35) + f32(0.65) * lum);
    V3 c = mix3(rgb(colour_a), rgb(colour_b), amount);
    // About 4% of the cells sparkle: their cycle colour is pulled 65% towards white.
    if (pick > f32(0.96)) {
      const V3 w = rgb(cycle_white);
      for (size_t i = 0; i < 3; ++i) c[i] = c[i] * f32(0.35) + w[i] * f32(0.65);
    }
    const float k = (f32(0.35) + f32(0.65) * lum), j = (f32(0.75) + 0.5f * pick);
    for (float& v : c) v = std::min(v * k * j, 1.0f);
    return c;
  }

  // How strongly a luminance lights a star, 0 to 1. Capping the threshold at 0.99 keeps the
  // division in zone 0 away from zero. With threshold 14 and luminance 0.5 that zone gives (0.5 -
  // 0.055) / 0.945 = 0.47, raised by the final power to 0.59.
  float tone_response(float lum) const {
    const int zone = static_cast<int>(tone[0] + 0.5f);
    const float threshold = clampf(particle0[3] / 255.0f, 0, f32(0.99));
    float r = 0;
    if (zone == 0) {
      r = std::max(0.0f, (lum - threshold) / (1.0f - threshold));
    } else if (zone == 6) {
      // The custom band ignores the threshold; each end is softened by 0.1 both ways, so 0.25 to
      // 0.75 begins to answer at 0.15 and ends at 0.85.
      const float low = tone[1], high = tone[2];
      r = smoothstepf(low - f32(0.1), low + f32(0.1), lum) * (1.0f - smoothstepf(high - f32(0.1), high + f32(0.1), lum));
    } else {
      // A threshold of 0 must open the gate fully, because the ramp alone would shut out pure
      // black.
      const float gate = threshold <= 0.0f ? 1.0f : clampf((lum - threshold) / f32(0.06), 0, 1);
      if (zone == 1) r = (1.0f - smoothstepf(f32(0.45), f32(0.8), lum)) * gate;
      else if (zone == 2) r = (1.0f - smoothstepf(f32(0.22), f32(0.48), lum)) * gate;
      else if (zone == 3) r = smoothstepf(f32(0.18), f32(0.4), lum) * (1.0f - smoothstepf(f32(0.6), f32(0.82), lum)) * gate;
      else if (zone == 4) r = smoothstepf(f32(0.55), f32(0.85), lum) * gate;
      else r = gate;
    }
    return r <= 0.0f ? 0.0f : std::pow(r, f32(0.7));
  }

  // The larger of the two axis distances makes the shape a square. Size 3 is full up to 1 pixel
  // from the centre, half at 1.5 and gone at 2.
  float coverage(float dx, float dy, float size) {
    const float r = std::max(std::fabs(dx), std::fabs(dy));
    const float lo = std::max(0.0f, size * 0.5f - 0.5f), hi = size * 0.5f + 0.5f;
    flags.near(r, lo);
    flags.near(r, hi);
    return 1.0f - smoothstepf(lo, hi, r);
  }

  // One cell's star as seen from one pixel: colour already multiplied by alpha, or all zeros for
  // no star.
  V4 star(int cx, int cy, float px, float py) {
    const float W = frame[0], H = frame[1], ps = frame[3], L = tone[3], angle = tau * P;
    const float fx = static_cast<float>(cx) + 0.5f, fy = static_cast<float>(cy) + 0.5f;
    const float centre_x = fx * lattice[0], centre_y = fy * lattice[1];
    // The search ring also asks for cells beyond the picture; those have no star.
    if (centre_x < 0 || centre_y < 0 || centre_x >= W || centre_y >= H) return {};
    // The same cell's centre in the source, which may have another size than the output.
    const float ax = fx * finish[2], ay = fy * finish[3];
    const Rgba s = src_at(ax, ay);
    if (s[3] <= f32(0.001)) return {};
    const V3 s_rgb{s[0], s[1], s[2]};
    const float lum = luma(s_rgb);
    const Rgba right = src_at(ax + finish[2], ay), down = src_at(ax, ay + finish[3]);
    const float right_lum = luma({right[0], right[1], right[2]}), down_lum = luma({down[0], down[1], down[2]});

    const float response = tone_response(lum);
    // Steps to the right and lower cells add up to full strength at 42/255, then count 1.5 times:
    // a sum of 21/255 gives 0.75. Edge mode keeps values above 1, so `alpha` may pass 1 until it
    // is capped at the end.
    const float edge = std::min(1.0f, (std::fabs(lum - right_lum) + std::fabs(lum - down_lum)) / (42.0f / 255.0f)) * 1.5f;
    const int mode = static_cast<int>(style[2] + 0.5f);
    float base = response;
    if (mode == 1) base = std::max(response, std::min(1.0f, edge));
    if (mode == 2) base = edge;
    // A cut-off within a hair makes the pixel fragile only where the star
    // could cover it.
    bool shaky = near(base, f32(0.01)), dead = false;
    if (base <= f32(0.01)) {
      if (!shaky) return {};
      // A dead star is still worked through to its size and place, because the fragile test below
      // needs both.
      dead = true;
    }

    const float phase = hash_cell(cx, cy, 0) * tau, phase2 = hash_cell(cx, cy, 1) * tau;
    const float pick = hash_cell(cx, cy, 2);
    const float jitter = f32(0.7) + f32(0.6) * hash_cell(cx, cy, 3);
    const float speed = f32(0.6) + f32(0.9) * hash_cell(cx, cy, 4);

    const float shimmer = particle1[2];
    const float rate = particle1[1] * 3.0f * speed;
    // Whole cycles bring the twinkle back to its start at the loop's end: rate 3 over 5 s is 15 /
    // 6.283 = 2.39, so 2 cycles. A moving rate gets at least one.
    const float cycles = rate > 0 ? std::max(1.0f, std::round(rate * L * inv_tau)) : 0.0f;
    const float twinkle = 1.0f - f32(0.6) * shimmer + f32(0.6) * shimmer * (0.5f + 0.5f * std::sin(angle * cycles + phase));
    const float alpha = base * twinkle * s[3];
    shaky = shaky || near(alpha, f32(0.02));
    if (alpha <= f32(0.02)) {
      if (!shaky) return {};
      dead = true;
    }

    const float d = particle1[3] * ps;
    float ox = f32(1.1) * d * std::sin(angle * std::max(1.0f, std::round(f32(0.9) * speed * L * inv_tau)) + phase2);
    float oy = f32(1.1) * d * std::cos(angle * std::max(1.0f, std::round(f32(0.7) * speed * L * inv_tau)) + phase);
    float audio = 1;
    if (moves.live()) {
      const mm::Features features = mm::moves_features(s_rgb, std::min(1.0f, edge));
      const float nx = centre_x / W, ny = centre_y / H;
      // 1.6 * 0.625 is 1, so a factor of 0.625 leaves the star's size and light as they were.
      audio = 1.6f * moves.size_factor(flags, features, f32(0.625), nx, ny);
      const auto o = moves.offset(flags, features, nx, ny, std::max(4.0f, lattice[1]), W, H);
      ox = ox + o[0];
      oy = oy + o[1];
    }

    const bool may_flash = shimmer > f32(0.3) && pick > f32(0.75);
    const bool flashing = may_flash && twinkle > f32(0.985);
    shaky = shaky || (may_flash && near(twinkle, f32(0.985)));
    // The light scales the area, so the side grows by its square root: 4 asks for 2 and is held to
    // 1.9.
    const float grow = clampf(std::sqrt(std::max(audio, 0.0f)), f32(0.4), f32(1.9));
    const float size = particle0[1] * ps * jitter * (flashing ? f32(1.8) : 1.0f) * grow;
    const float dx = px - centre_x - ox, dy = py - centre_y - oy;
    // The flashing size is assumed here even when the flash is off, since the flash itself may be
    // the doubtful decision.
    if (shaky && std::max(std::fabs(dx), std::fabs(dy)) < particle0[1] * ps * jitter * f32(1.8) * grow * 0.5f + 1.0f)
      flags.fragile = true;
    if (dead) return {};
    const float cov = coverage(dx, dy, size);
    if (cov <= f32(0.001)) return {};

    V3 colour = palette(pick, lum);
    if (style[1] > 0.5f) colour = scale3(s_rgb, f32(1.25));
    // The flash comes last because it overrides both the palette and the picture's colour.
    if (flashing) colour = rgb(flash);
    const float a = std::min(1.0f, alpha * cov * audio) * star_light(size, ps);
    return {colour[0] * a, colour[1] * a, colour[2] * a, a};
  }

  // One dust cell's speck, placed and timed by hashes alone; `dust` is the share of cells that
  // hold one, and at 1 each cell does.
  V4 mote(int cx, int cy, float px, float py, float D) {
    const float dust = style[0];
    if (dust <= 0) return {};
    const float born = hash_cell(cx, cy, 20);
    flags.near(born, dust);
    if (born > dust) return {};
    const float L = tone[3], ps = frame[3];
    const float pick = hash_cell(cx, cy, 21);
    const float speed = 3.0f + 9.0f * hash_cell(cx, cy, 22);
    const float phase = tau * hash_cell(cx, cy, 23);
    const float tw_speed = f32(0.4) + f32(1.2) * hash_cell(cx, cy, 24);
    const float x = (static_cast<float>(cx) + f32(0.12) + f32(0.76) * hash_cell(cx, cy, 25)) * D;
    const float local_y = (f32(0.12) + f32(0.76) * hash_cell(cx, cy, 26)) * D;
    const float fall = std::max(1.0f, std::round(speed * L / D));
    // The path covers a whole number of cells per loop and wraps inside its own cell, so the seam
    // does not show. The second `fmod` lifts negative remainders: with D 10, local 3 and a path of
    // 5, -2 becomes 8.
    const float y = static_cast<float>(cy) * D + std::fmod(std::fmod(local_y - P * fall * D, D) + D, D);
    const float size = (f32(0.4) + f32(1.1) * hash_cell(cx, cy, 27)) * ps;
    const float cov = coverage(px - x, py - y, size);
    if (cov <= f32(0.001)) return {};
    const float twinkle =
        f32(0.35) + f32(0.65) * (0.5f + 0.5f * std::sin(tau * P * std::max(1.0f, std::round(tw_speed * 2.0f * L * inv_tau)) + phase));
    const float a = f32(0.35) * twinkle * cov * star_light(size, ps);
    const V3 c = palette(pick, 200.0f / 255.0f);
    return {c[0] * a, c[1] * a, c[2] * a, a};
  }

  Rgba pixel(float px, float py) {
    const float W = frame[0], H = frame[1];
    Rgba under{};
    if (static_cast<float>(pic_size.width) == W && static_cast<float>(pic_size.height) == H) {
      under = load(pic, pic_size, static_cast<int>(std::floor(px)), static_cast<int>(std::floor(py)));
    } else {
      // Bilinear sampling between texel centres: half the output's width at px 10.5 gives 5.25 -
      // 0.5 = 4.75, a blend of texels 4 and 5 with weight 0.75.
      const float qx = px * static_cast<float>(pic_size.width) / W - 0.5f;
      const float qy = py * static_cast<float>(pic_size.height) / H - 0.5f;
      const int ix = static_cast<int>(std::floor(qx)), iy = static_cast<int>(std::floor(qy));
      const float fx = qx - std::floor(qx), fy = qy - std::floor(qy);
      for (size_t c = 0; c < 4; ++c) {
        const float top = mixf(load(pic, pic_size, ix, iy)[c], load(pic, pic_size, ix + 1, iy)[c], fx);
        const float bottom = mixf(load(pic, pic_size, ix, iy + 1)[c], load(pic, pic_size, ix + 1, iy + 1)[c], fx);
        under[c] = mixf(top, bottom, fy);
      }
    }
    const float matte = clampf(under[3], 0, 1);
    const float plate_alpha = (finish[0] > 0.5f ? 0.0f : motion[3]) * matte;
    V3 paper = scale3(rgb(plate), plate_alpha);
    float alpha = plate_alpha;
    if (particle1[0] > 0) {
      const float u = under[3] * particle1[0];
      const V3 col{under[0], under[1], under[2]};
      const float grey = luma(col);
      const V3 m = mix3({grey, grey, grey}, col, f32(0.85));
      // `paper` is colour times alpha, so the underlay, slightly greyed and dimmed to 55%, is laid
      // over the plate without dividing.
      for (size_t i = 0; i < 3; ++i) paper[i] = (m[i] * f32(0.55)) * u + paper[i] * (1.0f - u);
      alpha = u + alpha * (1.0f - u);
    }

    V3 ink{};
    // The dust cell's side follows the picture's area, about 170 cells for any size.
    const float D = std::sqrt(W * H / 170.0f);
    const int dcx = static_cast<int>(std::floor(px / D)), dcy = static_cast<int>(std::floor(py / D));
    const int dring = static_cast<int>(loops[0]);
    for (int dy = -dring; dy <= dring; ++dy)
      for (int dx = -dring; dx <= dring; ++dx) {
        const V4 m = mote(dcx + dx, dcy + dy, px, py, D);
        // Dust is cut by the matte at this pixel; stars are not, as they took the source's alpha
        // at their cell's centre.
        for (size_t i = 0; i < 3; ++i) ink[i] = ink[i] + m[i] * matte;
        alpha = std::min(1.0f, alpha + m[3] * matte);
      }

    const int ccx = static_cast<int>(std::floor(px / lattice[0])), ccy = static_cast<int>(std::floor(py / lattice[1]));
    // Rounds the packed ring and holds it to 1..6, so 9 to 169 cells are visited per pixel.
    const int ring = std::clamp(static_cast<int>(std::trunc(particle0[2] + 0.5f)), 1, 6);
    V4 stars{};
    for (int dy = -ring; dy <= ring; ++dy)
      for (int dx = -ring; dx <= ring; ++dx) {
        const V4 s = star(ccx + dx, ccy + dy, px, py);
        for (size_t i = 0; i < 3; ++i) stars[i] = stars[i] + s[i];
        stars[3] = std::min(1.0f, stars[3] + s[3]);
      }
    for (size_t i = 0; i < 3; ++i) ink[i] = ink[i] + stars[i];
    alpha = std::min(1.0f, alpha + stars[3]);

    const float gain = std::max(finish[1], 0.0f);
    // Nearly clear pixels return zeros, which keeps the division below away from zero. That
    // division undoes the alpha multiplication; the gain raises dust and stars but not the plate
    // or underlay.
    if (alpha <= f32(0.0001)) return {0, 0, 0, 0};
    return {(paper[0] + ink[0] * gain) / alpha, (paper[1] + ink[1] * gain) / alpha, (paper[2] + ink[2] * gain) / alpha,
            alpha};
  }
};

}  // namespace

std::optional<std::vector<Pixel>> draw(const std::vector<Rgba>& source, Size source_size,
                                       const std::vector<Rgba>& picture, Size picture_size, const Blocks& blocks) {
  Ctx ctx(source, source_size, picture, picture_size, blocks);
  // The output's size comes from the block's frame lanes, not from either picture.
  return each_pixel<Pixel>(static_cast<uint32_t>(blocks.params.frame.x), static_cast<uint32_t>(blocks.params.frame.y),
                           ctx);
}

}  // namespace qv::fx::stardust::model
