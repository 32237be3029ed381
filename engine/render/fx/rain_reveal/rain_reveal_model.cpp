/*
 * Works out on the CPU, in single precision, the pixels the effect's shaders should give.
 * `emission` turns the source into a map of where drops may rise, `drop_at` replays each drop from
 * its birth using hashed draws and that map, and `draw` lays the plate and blends streaks and
 * splashes over it. Values are rounded to half floats where the GPU stores them in 16-bit targets.
 * The grouping of the arithmetic affects the last bits, so expressions should not be rearranged on
 * one side alone.
 */
#include "render/fx/rain_reveal/rain_reveal_model.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>

#include "render/graph/look/shader_math.h"
#include "render/node/twin_math.h"
#include "render/shared/motion/motion_model.h"
#include "render/shared/motion/wgsl_twin.h"

namespace qv::fx::rain_reveal::model {

namespace {

using look::f32;
namespace mm = motion::model;
namespace tw = motion::twin;
using test::twin::clampf;

using V2 = std::array<float, 2>;
using V4 = std::array<float, 4>;

using qv::test::twin::f4;
float half(float v) { return look::round_half(v); }
Rgba half4(Rgba v) { return {half(v[0]), half(v[1]), half(v[2]), half(v[3])}; }

// The shaders' rainDiv: a / b corrected once by its fused residual.
float div(float a, float b) { return look::residual_divide_fused(a, b); }
// Square root refined by one Newton step: the fused residual s - r * r, times 0.5 / r, is added to
// r. A zero vector returns early, which avoids dividing by zero.
float length2(float x, float y) {
  const float s = std::fma(x, x, std::fma(y, y, 0.0f));
  const float r = std::sqrt(s);
  if (r <= 0) return 0;
  return std::fma(std::fma(-r, r, s), 0.5f / r, r);
}
float rsin(float v) { return tw::reproducible_sin(v); }
// Cosine is the sine a quarter turn on, so both go through the same reproducible function.
float rcos(float v) { return tw::reproducible_sin(v + f32(1.5707963267948966)); }

// Single-precision copies of the uniform block, read by index below. `size` holds the output size,
// then the simulation size; `emit` the map size, threshold and softness; `timing` the time, loop
// length, drop count and seed.
struct P {
  V4 size, emit, flags, motion, life, finish, timing, ink, ground, wave;
  explicit P(const blocks::RainParams& p)
      : size(f4(p.size)), emit(f4(p.emit)), flags(f4(p.flags)), motion(f4(p.motion)), life(f4(p.life)),
        finish(f4(p.finish)), timing(f4(p.timing)), ink(f4(p.ink)), ground(f4(p.ground)), wave(f4(p.wave)) {}
};

Rgba at(Picture p, int x, int y) { return qv::test::twin::texel_at(p.px, p.size, x, y); }

// Nearest source pixel under the centre of a map cell. With a 1920-wide source and a 960-wide map,
// cell 10 reads floor(10.5 * 2) = 21. Cells outside the map are clamped to its border first.
std::array<int, 2> source_pixel(Picture src, const P& p, int cx, int cy) {
  const int ew = static_cast<int>(p.emit[0]), eh = static_cast<int>(p.emit[1]);
  const float x = static_cast<float>(std::clamp(cx, 0, ew - 1)), y = static_cast<float>(std::clamp(cy, 0, eh - 1));
  const float sw = static_cast<float>(src.size.width), sh = static_cast<float>(src.size.height);
  const float px = std::floor((x + 0.5f) * sw / std::max(p.emit[0], 1.0f));
  const float py = std::floor((y + 0.5f) * sh / std::max(p.emit[1], 1.0f));
  return {static_cast<int>(clampf(px, 0, sw - 1)), static_cast<int>(clampf(py, 0, sh - 1))};
}

// The sRGB transfer curve from linear to encoded, so thresholds act on perceived rather than
// linear brightness. Input above 1 counts as 1.
float encode(float v) {
  const float c = clampf(v, 0, 1);
  if (c <= f32(0.0031308)) return f32(12.92) * c;
  return f32(1.055) * tw::reproducible_power(c, f32(1.0 / 2.4)) - f32(0.055);
}

// Multiplied by alpha, so a fully transparent pixel has luminance 0 whatever its colour.
float lum(Picture src, const P& p, int x, int y) {
  const auto sp = source_pixel(src, p, x, y);
  const Rgba& s = at(src, sp[0], sp[1]);
  return (f32(0.2126) * encode(s[0]) + f32(0.7152) * encode(s[1]) + f32(0.0722) * encode(s[2])) * s[3];
}

// atan2 plus a quarter turn runs from -pi/2 to 3pi/2; the wrap brings negatives up by a full turn.
// A gradient of (0, -1) gives -pi/2 + pi/2 = 0.
float tangent_of(float gy, float gx) {
  float a = 0;
  if (gy != 0 || gx != 0) a = std::atan2(gy, gx);
  a = a + f32(1.5707963267948966);
  if (a < 0) a = a + f32(6.283185307179586);
  return a;
}

// Sobel over a 3 by 3 patch stored row by row: right minus left, then lower minus upper. A clean
// step from 0 to 1 yields 4, hence the division by 4 at the callers.
V2 gradient(const std::array<float, 9>& f) {
  return {(f[2] - f[0]) + 2.0f * (f[5] - f[3]) + (f[8] - f[6]), (f[6] - f[0]) + 2.0f * (f[7] - f[1]) + (f[8] - f[2])};
}

}  // namespace

Emission emission(Picture src, const blocks::RainParams& block) {
  const P p(block);
  const int ew = static_cast<int>(p.emit[0]), eh = static_cast<int>(p.emit[1]);
  std::vector<float> lums(static_cast<size_t>(ew) * eh);
  for (int y = 0; y < eh; ++y)
    for (int x = 0; x < ew; ++x) lums[static_cast<size_t>(y) * ew + x] = lum(src, p, x, y);
  auto lum_at = [&](int x, int y) {
    return lums[static_cast<size_t>(std::clamp(y, 0, eh - 1)) * ew + std::clamp(x, 0, ew - 1)];
  };
  // Mean of a 4 by 4 block of luminances; samples past the border repeat the edge pixel.
  auto coarse_lum = [&](int cx, int cy) {
    float sum = 0;
    for (int k = 0; k < 16; ++k) sum = sum + lum_at(cx * 4 + k % 4, cy * 4 + k / 4);
    return sum / 16.0f;
  };
  std::vector<Rgba> raw(lums.size());
  float peak = 0;
  for (int y = 0; y < eh; ++y)
    for (int x = 0; x < ew; ++x) {
      std::array<float, 9> f{}, c{};
      for (int k = 0; k < 9; ++k) f[k] = lum_at(x + k % 3 - 1, y + k / 3 - 1);
      const V2 g = gradient(f);
      float edge = length2(g[0], g[1]) / 4.0f;
      float tangent = tangent_of(g[1], g[0]);
      // The shift finds the block holding the pixel: x = 13 lies in block 3, so blocks 2 to 4,
      // columns 8 to 19, take part.
      for (int k = 0; k < 9; ++k) c[k] = coarse_lum((x >> 2) + k % 3 - 1, (y >> 2) + k / 3 - 1);
      const V2 cg = gradient(c);
      const float ce = length2(cg[0], cg[1]) / 4.0f;
      // The coarse edge wins only when strictly stronger, which picks up soft, wide contours. A
      // ramp of 0.05 per pixel gives 0.1 at the fine scale and 0.4 at the coarse one.
      if (ce > edge) {
        edge = ce;
        tangent = tangent_of(cg[1], cg[0]);
      }
      const auto sp = source_pixel(src, p, x, y);
      // Rounded before the peak is taken, because the reduce pass reads the map from its
      // RGBA16Float target.
      const Rgba r = half4({edge, f[4], tangent, at(src, sp[0], sp[1])[3]});
      raw[static_cast<size_t>(y) * ew + x] = r;
      peak = std::max(peak, std::max(r[0], 0.0f));
    }
  Emission e{std::vector<Rgba>(raw.size()), {static_cast<uint32_t>(ew), static_cast<uint32_t>(eh)}, 0};
  // Edges at 55% of the peak or more count as full strength: with a peak of 0.4, an edge of 0.11
  // scales to 0.5. A nearly flat picture gets scale 0 and so no edges.
  const float escale = peak > f32(0.001) ? div(1, f32(0.55) * peak) : 0;
  const float th = p.emit[2], soft = std::max(f32(0.001), p.emit[3]);
  for (size_t i = 0; i < raw.size(); ++i) {
    const Rgba& r = raw[i];
    const float tmag = std::min(1.0f, r[0] * escale);
    float value = 0, weight = 0, stand = 0;
    if (p.flags[0] > 0.5f) {
      const float s = clampf(div(r[1] - th, soft), 0, 1);
      // `value` keeps the strongest source and `weight` adds them up, so a pixel that qualifies
      // twice attracts more drops without making them stronger.
      value = std::max(value, s);
      weight = weight + s;
    }
    if (p.flags[1] > 0.5f) {
      // The factor of alpha keeps transparent pixels, whose luminance reads 0, from counting as
      // dark.
      const float s = clampf(div((1.0f - r[1]) - th, soft) * r[3], 0, 1);
      value = std::max(value, s);
      weight = weight + s;
    }
    if (p.flags[2] > 0.5f) {
      // A clear edge lends its pixel an opacity of at least 0.6, so an outline can emit from the
      // transparent side too. The gate below uses it for the whole pixel.
      stand = tmag > f32(0.2) ? f32(0.6) : 0;
      const float s = clampf(div(tmag - th, soft) * std::max(r[3], stand), 0, 1);
      value = std::max(value, s);
      weight = weight + s * p.flags[3];
    }
    const float gate = std::max(r[3], stand);
    e.texels[i] = half4({value * gate, weight * gate, r[2], tmag});
    e.peak_weight = std::max(e.peak_weight, std::max(e.texels[i][1], 0.0f));
  }
  return e;
}

namespace {

// Each step can be undone (shifts with xor, odd multipliers), so different inputs never collide
// here. Zero maps to zero.
uint32_t hash_u(uint32_t x) {
  x ^= x >> 16;
  x *= 0x7feb352du;
  x ^= x >> 15;
  x *= 0x846ca68bu;
  x ^= x >> 16;
  return x;
}

// The top 24 bits over 2^24 give an exact float in [0, 1). `salt` keeps the draws of one drop
// apart; reusing one with the same life repeats the same number.
float draw_of(uint32_t index, uint32_t life, uint32_t seed, uint32_t salt) {
  const uint32_t h = hash_u(index * 0x9e3779b9u ^ hash_u(life * 0x85ebca6bu ^ hash_u(seed * 0xc2b2ae35u + salt)));
  return static_cast<float>(h >> 8) / 16777216.0f;
}

struct Drop {
  V2 pos{}, dir{}, birth{}, death_pos{};
  float travelled = 0, age = 0, max_drop = 0, strength = 0, len = 0, death_age = 0;
  bool born = false, alive = false, splashed = false;
};

// Positions are in simulation pixels, two to a map texel on each axis: x = 301 reads column 150.
Rgba emit_at(const Emission& e, V2 p) {
  return test::twin::texel_at(e.texels, e.size, static_cast<int>(std::floor(p[0] / 2.0f)),
                              static_cast<int>(std::floor(p[1] / 2.0f)));
}

// State of drop `i` at the current time, replayed from its birth rather than carried over from an
// earlier frame. Draws with life 0 are fixed for the drop; those with `life` change each time it
// is reborn. An unborn drop returns with only its timing filled in.
Drop drop_at(const P& p, const Emission& e, uint32_t i) {
  Drop d;
  const uint32_t seed = static_cast<uint32_t>(p.timing[3]);
  const float L = std::max(p.timing[1], f32(0.05));
  const float unit = p.finish[2], speed = p.motion[2], emerge = p.motion[3];
  const float sim_w = p.size[2], sim_h = p.size[3];
  const float v = f32(0.55) + f32(0.9) * draw_of(i, 0, seed, 1);
  // The power of 2.5 favours short falls: a draw of 0.5 gives 0.05 + 1.3 * 0.177, about 0.28 of
  // the height.
  const float travel = sim_h * (f32(0.05) + f32(1.3) * tw::reproducible_power(draw_of(i, 0, seed, 2), 2.5f));
  d.max_drop = std::max(1.0f, travel * p.life[0]);
  float terminal = div(d.max_drop, std::max(speed * v, f32(0.0001)));
  // Makes up for the slow start. The ramp r^1.6 averages 1 / 2.6 over `emerge`, so 1 - 1 / 2.6 =
  // 0.615 of that time is lost.
  if (emerge > f32(0.01)) terminal = terminal + emerge * f32(0.6153846153846154);
  const float raw = std::max(f32(0.05), terminal);
  // A whole number of lives must fit the loop for it to close. With L = 10 and raw = 3, 3.33
  // rounds to 3 lives of 3.33 each.
  const float lives = std::max(1.0f, std::nearbyint(div(L, raw)));
  const float period = div(L, lives);
  const float offset = draw_of(i, 0, seed, 3) * period;
  const float c = div(p.timing[0] - offset, period);
  const float base = std::floor(c);
  d.age = std::max(0.0f, (c - base) * period);
  const int n = static_cast<int>(lives);
  // Before a drop's first offset `base` is -1, and C++ keeps the sign in `%`. Adding `n` maps it
  // to the last life: with n = 3, -1 becomes 2, the life that was running when the loop ended.
  const uint32_t life = static_cast<uint32_t>(((static_cast<int>(base) % n) + n) % n);
  if (e.peak_weight > 0) {
    // Rejection sampling: a random spot is accepted with probability weight / peak. The strict
    // comparison never accepts a weight of 0, and after 16 misses the drop sits out this life.
    for (uint32_t k = 0; k < 16; ++k) {
      const uint32_t salt = 7 * k + 101;
      const V2 q{draw_of(i, life, seed, salt) * sim_w, draw_of(i, life, seed, salt + 1) * sim_h};
      if (draw_of(i, life, seed, salt + 2) * e.peak_weight < emit_at(e, q)[1]) {
        d.birth = q;
        d.born = true;
        break;
      }
    }
  }
  if (!d.born) return d;
  d.strength = f32(0.35) + f32(0.65) * emit_at(e, d.birth)[0];
  d.len = f32(0.4) + (f32(2.2) * draw_of(i, life, seed, 4)) * draw_of(i, life, seed, 5);
  const float angle = p.motion[0] + (draw_of(i, life, seed, 6) - 0.5f) * p.motion[1];
  const V2 base_dir{rsin(angle), rcos(angle)};
  // The age is always cut into 24 equal steps, so an older drop takes longer ones: at age 1.2 each
  // is 0.05.
  const float step_dt = div(d.age, 24);
  V2 pos = d.birth, dir = base_dir;
  float travelled = 0;
  bool dead = false;
  const float follow = p.life[3];
  for (uint32_t s = 0; s < 24; ++s) {
    const float a = static_cast<float>(s) * step_dt;
    dir = base_dir;
    float speed_scale = 1;
    if (follow > 0) {
      const Rgba& cell = emit_at(e, pos);
      // The pull of the contour is capped at 0.65 and fades by a factor of e for each 45 units
      // travelled, so the chosen direction wins in the end.
      const float sf = std::min(f32(0.65), cell[3] * follow) * tw::reproducible_exp(-div(travelled, f32(45) * unit));
      if (sf > f32(0.02)) {
        V2 t{rsin(cell[2]), rcos(cell[2])};
        const float dt = t[0] * base_dir[0] + t[1] * base_dir[1];
        // Of the two opposite directions, takes the one that does not run against the fall.
        if (dt < 0) t = {-t[0], -t[1]};
        const float dot = t[0] * base_dir[0] + t[1] * base_dir[1];
        // Full speed from a dot product of 0.85 up. At a dot of 0 and sf = 0.65 the scale is 1 -
        // 0.65 * 0.85 = 0.4475.
        speed_scale = 1.0f - sf * (1.0f - std::min(1.0f, dot + f32(0.15)));
        const V2 mixed{(1.0f - sf) * base_dir[0] + sf * t[0], (1.0f - sf) * base_dir[1] + sf * t[1]};
        const float m = length2(mixed[0], mixed[1]);
        if (m > 0) dir = {div(mixed[0], m), div(mixed[1], m)};
      }
    }
    float ramp = 1;
    if (emerge > f32(0.01)) {
      const float r = div(a + step_dt, emerge);
      if (r < 1) ramp = tw::reproducible_power(r, f32(1.6));
    }
    const float advance = (((speed * v) * ramp) * speed_scale) * step_dt;
    pos = {pos[0] + dir[0] * advance, pos[1] + dir[1] * advance};
    travelled = travelled + advance;
    const bool outside = pos[0] < -12.0f * unit || pos[1] < -12.0f * unit || pos[0] > sim_w + 12.0f * unit ||
                         pos[1] > sim_h + 12.0f * unit;
    // The floor counts only for drops heading clearly downwards; others may cross that line
    // unharmed.
    const bool floored = dir[1] > f32(0.25) && pos[1] > f32(0.965) * sim_h;
    if (travelled > d.max_drop || outside || floored) {
      dead = true;
      // A splash needs the floor to be the only cause of death, not a drop that had run its course
      // or left the picture on the same step.
      d.splashed = floored && !(travelled > d.max_drop || outside);
      d.death_age = std::min(d.age, a + step_dt);
      d.death_pos = pos;
      break;
    }
  }
  if (!dead) d.death_age = period;
  d.pos = pos;
  d.dir = dir;
  d.travelled = travelled;
  d.alive = !dead && travelled > 0;
  return d;
}

// One mark: a streak from `tail` along `dir` (length, half width), or a box
// about a centre (half sizes).
struct Mark {
  bool box = false;
  V2 at{}, dir{1, 0};
  float a = 0, b = 0, alpha = 0;
  V4 ink{};
};

// Opacity of the mark at one point. A streak starts at its tail: the first 70% has 0.55 of the
// opacity and the head all of it. Its sides soften within the last half pixel, so with b = 1 a
// point 0.8 off the axis gets 0.7.
float coverage(const Mark& m, V2 q) {
  const float dx = q[0] - m.at[0], dy = q[1] - m.at[1];
  float c = 0;
  if (m.box) {
    if (std::fabs(dx) < m.a && std::fabs(dy) < m.b) c = m.alpha;
  } else {
    const float along = dx * m.dir[0] + dy * m.dir[1];
    const float across = std::fabs(dx * -m.dir[1] + dy * m.dir[0]);
    if (along >= 0 && along < m.a && across < m.b) {
      c = m.alpha * clampf(m.b + 0.5f - across, 0, 1);
      if (along < f32(0.7) * m.a) c = c * f32(0.55);
    }
  }
  return c <= f32(0.002) ? 0 : c;
}

}  // namespace

// Returns nothing when the model cannot give the picture: with moves active, whose post is not
// modelled, or with a field feature it does not support.
std::optional<std::vector<Pixel>> draw(Picture source, Picture plate, Size output, const Blocks& b) {
  if (moves_active(b.moves)) return std::nullopt;
  const P p(b.params);
  const Emission e = emission(source, b.params);
  const uint32_t w = output.width, h = output.height;
  std::vector<Rgba> pic(static_cast<size_t>(w) * h);
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) {
      const float sw = static_cast<float>(plate.size.width), sh = static_cast<float>(plate.size.height);
      const int px = static_cast<int>(std::floor(static_cast<float>(x) * sw / std::max(p.size[0], 1.0f)));
      const int py = static_cast<int>(std::floor(static_cast<float>(y) * sh / std::max(p.size[1], 1.0f)));
      const Rgba& s = at(plate, px, py);
      Rgba out{};
      if (!(s[3] < 10.0f / 255.0f)) {
        float r = p.ground[0], g = p.ground[1], bl = p.ground[2], alpha = p.ground[3] * s[3];
        const float ghost = clampf(p.finish[0], 0, 2);
        if (ghost > 0) {
          // Source picture over ground in straight alpha, hence the division by the joint alpha
          // `oa`. The result is premultiplied once, when stored.
          const float ga = clampf(ghost * s[3], 0, 1), oa = ga + alpha * (1.0f - ga);
          if (oa > 0) {
            r = (s[0] * ga + r * alpha * (1.0f - ga)) / oa;
            g = (s[1] * ga + g * alpha * (1.0f - ga)) / oa;
            bl = (s[2] * ga + bl * alpha * (1.0f - ga)) / oa;
            alpha = oa;
          }
        }
        out = half4({r * alpha, g * alpha, bl * alpha, alpha});
      }
      pic[static_cast<size_t>(y) * w + x] = out;
    }

  mm::Flags flags;
  const mm::Field frame_field(b.field);
  const uint32_t count = static_cast<uint32_t>(p.timing[2]);
  const uint32_t seed = static_cast<uint32_t>(p.timing[3]);
  const float L = std::max(p.timing[1], f32(0.05));
  const float unit = p.finish[2];
  const float sim_w = p.size[2], sim_h = p.size[3];
  const float scale_x = p.size[0] / sim_w, scale_y = p.size[1] / sim_h;
  // Samples per axis rise as the scale drops below 1: 0.5 gives 2, or 4 per pixel; 0.3 would need
  // 3.33 and gets 4, the cap.
  const int n = p.ink[3] >= 1 ? 1 : static_cast<int>(std::min(4.0f, std::ceil(1.0f / p.ink[3])));
  std::vector<Drop> drops(count);
  for (uint32_t i = 0; i < count; ++i) drops[i] = drop_at(p, e, i);

  // Streaks for all drops first, then splashes, in index order. Blending depends on order, so this
  // has to match the instance order of the GPU pass.
  for (uint32_t instance = 0; instance < 2 * count; ++instance) {
    const bool splash = instance >= count;
    const uint32_t i = splash ? instance - count : instance;
    const Drop& d = drops[i];
    if (!d.born || d.strength <= 0) continue;
    float strength = d.strength, bright = p.life[2], len = d.len, mark_scale = 1;
    V4 ink{p.ink[0], p.ink[1], p.ink[2], 0};
    if (b.field_live && frame_field.active()) {
      blocks::FieldParams copy = b.field;
      // Winds a copy of the field back to the drop's birth, so its strength and colour keep to
      // that moment while the reveal follows the current time and place. A phase of 0.1 less 0.25
      // wraps to 0.85.
      const float back = d.age / L;
      copy.f1.x = f32(b.field.f1.x) - back * p.wave[0];
      const float f4z = f32(b.field.f4.z) - back;
      copy.f4.z = f4z - std::floor(f4z);
      const mm::Field fp(copy);
      const float tv = fp.pump(strength);
      const float f = fp.at(flags, clampf(d.birth[0] / sim_w, 0, 1), clampf(d.birth[1] / sim_h, 0, 1), fp.phase(), tv);
      strength = fp.blend_unit(tv, f);
      const auto gap = fp.gap_factors(flags, f);
      const auto reveal = frame_field.reveal_factors(flags, clampf(d.pos[0] / sim_w, 0, 1), clampf(d.pos[1] / sim_h, 0, 1), tv);
      const float carve = gap[0] * reveal[0];
      if (carve <= 0) continue;
      bright = p.life[2] * carve;
      len = len * gap[1];
      mark_scale = gap[1];
      if (frame_field.palette_on()) {
        const float shade = frame_field.replace() ? f : tv;
        const auto c = frame_field.palette_color(shade);
        ink = {c[0], c[1], c[2], 0};
      }
      // Tested after the field calls because they receive `flags` and may clear it.
      if (!flags.supported) return std::nullopt;
    }
    Mark m;
    m.ink = ink;
    if (splash) {
      // Splashes use draws with life 0, so the same half of the drops splash in each of their
      // lives.
      if (p.finish[1] < 0.5f || !d.splashed || draw_of(i, 0, seed, 40) >= 0.5f) continue;
      const float since = d.age - d.death_age;
      if (since < 0) continue;
      // A splash lasts between 0.4 and 1.6 after impact, and fades during its last 0.8.
      const float remaining = (f32(0.4) + f32(1.2) * draw_of(i, 0, seed, 41)) - since;
      if (remaining <= 0) continue;
      const float cx = d.death_pos[0] + (draw_of(i, 0, seed, 42) - 0.5f) * f32(0.06) * sim_w;
      // Spread from 0.9545 to 0.9845 of the height, around the floor line at 0.965.
      const float cy = f32(0.965) * sim_h + (draw_of(i, 0, seed, 43) - f32(0.35)) * f32(0.03) * sim_h;
      const float sw = unit * (1.0f + 3.0f * draw_of(i, 0, seed, 44)) * mark_scale;
      const float sh = std::max(1.0f, f32(0.45) * unit) * mark_scale;
      m.alpha = std::min(f32(0.8), remaining) * bright * f32(0.8);
      if (m.alpha <= f32(0.004)) continue;
      m.box = true;
      m.at = {cx + sw / 2.0f, cy + sh / 2.0f};
      m.a = sw / 2.0f;
      m.b = sh / 2.0f;
    } else {
      if (!d.alive) continue;
      const float fade = tw::reproducible_power(std::max(0.0f, 1.0f - div(d.travelled, d.max_drop)), f32(0.6));
      // Opacity starts at 0.35 and is full once the age reaches 0.65 * 0.12 = 0.078.
      m.alpha = strength * std::min(1.0f, f32(0.35) + div(d.age, f32(0.12))) * fade * bright;
      if (m.alpha <= f32(0.01)) continue;
      const float full = len * p.life[1] * unit * 6.0f;
      // Limited to the distance travelled, so the tail does not stretch back past the birth point.
      const float length = std::min(full, d.travelled);
      // A streak this short is drawn as a small square about the drop instead.
      if (length < f32(1.1) * unit) {
        const float side = std::max(1.0f, f32(0.7) * unit) * mark_scale;
        m.box = true;
        m.at = d.pos;
        m.a = m.b = side / 2.0f;
      } else {
        m.at = {d.pos[0] - d.dir[0] * length, d.pos[1] - d.dir[1] * length};
        m.dir = d.dir;
        m.a = length;
        m.b = std::max(1.0f, f32(0.55) * unit) / 2.0f;
      }
    }
    // The output pixels the mark can reach.
    const float reach = (m.box ? std::max(m.a, m.b) : m.a + m.b) + 2;
    // A streak is stored by its tail, so the search box is centred on its midpoint. The box is
    // deliberately generous; `coverage` decides what is painted.
    const V2 centre = m.box ? m.at : V2{m.at[0] + m.dir[0] * m.a / 2, m.at[1] + m.dir[1] * m.a / 2};
    const int x0 = std::max(0, static_cast<int>(std::floor((centre[0] - reach) * scale_x)) - 1);
    const int x1 = std::min(static_cast<int>(w) - 1, static_cast<int>(std::ceil((centre[0] + reach) * scale_x)) + 1);
    const int y0 = std::max(0, static_cast<int>(std::floor((centre[1] - reach) * scale_y)) - 1);
    const int y1 = std::min(static_cast<int>(h) - 1, static_cast<int>(std::ceil((centre[1] + reach) * scale_y)) + 1);
    for (int y = y0; y <= y1; ++y)
      for (int x = x0; x <= x1; ++x) {
        float sum = 0;
        for (int k = 0; k < n * n; ++k) {
          const float ox = (static_cast<float>(k % n) + 0.5f) / static_cast<float>(n) - 0.5f;
          const float oy = (static_cast<float>(k / n) + 0.5f) / static_cast<float>(n) - 0.5f;
          // Sample points go from output pixels back to simulation pixels, the space the marks are
          // defined in.
          const V2 q{div(static_cast<float>(x) + 0.5f + ox, scale_x), div(static_cast<float>(y) + 0.5f + oy, scale_y)};
          sum += coverage(m, q);
        }
        const float cov = sum / static_cast<float>(n * n);
        if (cov <= 0) continue;
        const float gain = std::max(p.finish[3], 0.0f);
        Rgba& dst = pic[static_cast<size_t>(y) * w + x];
        // `gain` scales the colour but not the coverage, so brighter ink hides no more of the
        // plate.
        const Rgba src{m.ink[0] * gain * cov, m.ink[1] * gain * cov, m.ink[2] * gain * cov, cov};
        // Rounded after each mark, as the 16-bit target stores every blend before the next.
        for (int c = 0; c < 4; ++c) dst[c] = half(src[c] + dst[c] * (1.0f - cov));
      }
  }

  std::vector<Pixel> out(pic.size());
  for (size_t i = 0; i < pic.size(); ++i) {
    const Rgba& c = pic[i];
    // Back to straight alpha. Almost transparent pixels keep the default `Pixel`, which avoids a
    // division by nearly zero.
    if (c[3] > f32(0.0001)) out[i].rgba = {c[0] / c[3], c[1] / c[3], c[2] / c[3], c[3]};
  }
  return out;
}

}  // namespace qv::fx::rain_reveal::model
