/*
 * Computes on the CPU, in f32, how field motion, moves and mark displacement change a cell or
 * mark. Field and Moves convert a parameter block once; Field::cell then pumps the tone, evaluates
 * the field and feeds both into glyph choice, gap, reveal, rotation and flip, while Moves runs its
 * rows in order to resize or shift. Flags travels through the calls, collecting values that sit
 * next to a decision and noting when a needed sine or cosine was unavailable. Those sines come
 * from a per-thread PlatformValues pointer, which a WithPlatformValues scope must install before
 * any hash-based path runs.
 */
#include "render/shared/motion/motion_model.h"

#include <algorithm>
#include <cmath>

#include "render/graph/look/shader_math.h"
#include "render/shared/motion/wgsl_twin.h"
#include "render/shared/wgsl/color_model.h"

namespace qv::motion::model {

namespace {

using look::f32;

F4 f4_of(const blocks::V4& c) { return {f32(c.x), f32(c.y), f32(c.z), f32(c.w)}; }
float clampf(float v, float lo, float hi) { return std::min(std::max(v, lo), hi); }
float fractf(float x) { return x - std::floor(x); }
// Kept as two products: a + (b - a) * t rounds differently in f32.
float mixf(float a, float b, float t) { return a * (1.0f - t) + b * t; }
// e0 and e1 must differ; area_weight keeps them 0.34 apart.
float smooth(float e0, float e1, float x) {
  const float t = clampf((x - e0) / (e1 - e0), 0, 1);
  return t * t * (3.0f - 2.0f * t);
}
constexpr float tau = f32(6.28318530718);
constexpr float tau_short = f32(6.2831853);
float luminance(F3 c) { return c[0] * f32(0.2126) + c[1] * f32(0.7152) + c[2] * f32(0.0722); }
void near_wrap(Flags& flags, float x) {
  flags.near(fractf(x), 0);
  flags.near(fractf(x), 1);
}

// Borrowed, not owned. Being per thread, a scope opened on one thread leaves the pointer of the
// others untouched.
thread_local PlatformValues* handed = nullptr;

}  // namespace

PlatformValues* platform_values() { return handed; }

// Remembers the pointer it replaces and the destructor puts it back, so scopes nest. They must end
// in reverse order, on the thread that opened them, and the values must outlive the scope.
WithPlatformValues::WithPlatformValues(PlatformValues* values) : before_(handed) { handed = values; }
WithPlatformValues::~WithPlatformValues() { handed = before_; }

// The large factor turns a sine difference of 2^-24 into about 0.0026 of hash, so the sine is
// taken from the handed values instead of std::sin. Without them the result is 0 and
// flags.supported is cleared; the caller still runs on, but its result then rests on that 0.
float platform_hash(Flags& flags, float a) {
  if (!handed) {
    flags.supported = false;
    return 0;
  }
  return fractf(handed->sin(a) * f32(43758.5453));
}

float field_hash(Flags& flags, float x, float y, bool stable) {
  const float a = stable ? std::fma(x, f32(127.1), std::fma(y, f32(311.7), 0.0f))
                         : std::fma(y, f32(311.7), std::fma(x, f32(127.1), 0.0f));
  return platform_hash(flags, a);
}

namespace {

float platform_sin(Flags& flags, float x) {
  if (handed) return handed->sin(x);
  flags.supported = false;
  return 0;
}

float platform_cos(Flags& flags, float x) {
  if (handed) return handed->cos(x);
  flags.supported = false;
  return 0;
}

}  // namespace

// Blends the corners with smoothed weights: a and b lie on the row at yi, c and d on the next. At
// xf = yf = 0.5 both weights are 0.5 and the result is the mean of the four.
float field_noise_corners(float xf, float yf, float a, float b, float c, float d) {
  const float u = xf * xf * (3.0f - 2.0f * xf);
  const float v = yf * yf * (3.0f - 2.0f * yf);
  return (a * (1.0f - u) + b * u) * (1.0f - v) + (c * (1.0f - u) + d * u) * v;
}

// x1 is passed in instead of being taken as x0 + 1, because a wrapped lattice may have its
// right-hand column back at 0.
float field_noise_lattice(Flags& flags, float xf, float yf, float x0, float x1, float yi, bool stable) {
  const float a = field_hash(flags, x0, yi, stable), b = field_hash(flags, x1, yi, stable);
  const float c = field_hash(flags, x0, yi + 1.0f, stable), d = field_hash(flags, x1, yi + 1.0f, stable);
  return field_noise_corners(xf, yf, a, b, c, d);
}

float field_noise(Flags& flags, float x, float y, bool stable) {
  const float xi = std::floor(x), yi = std::floor(y);
  return field_noise_lattice(flags, x - xi, y - yi, xi, xi + 1.0f, yi, stable);
}

// period must be a whole number for the ends to join. With period 6 and x = 5.4 the left column is
// 5 and the right one, 6, becomes 0. y does not wrap.
float field_noise_wrap_x(Flags& flags, float x, float y, float period, bool stable) {
  const float xi = std::floor(x), yi = std::floor(y);
  const float x0 = xi - std::floor(xi / period) * period;
  const float x1 = (xi + 1.0f) - std::floor((xi + 1.0f) / period) * period;
  return field_noise_lattice(flags, x - xi, y - yi, x0, x1, yi, stable);
}

// The three octaves weigh 0.5, 0.25 and 0.125, so the sum reaches at most 0.875, not 1.
float field_fbm(Flags& flags, float x, float y, bool stable) {
  float value = 0, amplitude = 0.5f, frequency = 1;
  for (int i = 0; i < 3; ++i) {
    value = value + amplitude * field_noise(flags, x * frequency, y * frequency, stable);
    amplitude = amplitude * 0.5f;
    frequency = frequency * 2.0f;
  }
  return value;
}

Field::Field(const blocks::FieldParams& b)
    : f0(f4_of(b.f0)), f1(f4_of(b.f1)), f2(f4_of(b.f2)), f3(f4_of(b.f3)), f4(f4_of(b.f4)),
      pal{f4_of(b.pal0), f4_of(b.pal1), f4_of(b.pal2), f4_of(b.pal3), f4_of(b.pal4)} {}

// Each threshold matches the one at which the step using that value switches itself off. Change
// them together, or cell() may return early while a step still has work.
bool Field::active() const {
  return f0[0] > 0.5f || f1[1] > 0.001f || f2[1] > 0.001f || f2[2] > 0.001f || f2[3] > 0.001f || f3[0] > 0.001f ||
         f3[2] > 0.001f || f3[3] > 0.5f || f1[3] > 0.001f || f2[0] > 0.001f || f4[0] > 0.001f;
}

// Whole and at least 1, so multiplying a phase by it closes when the phase reaches 1. Ties go to
// the even number under the default rounding mode: rate 0.25 with a loop length of 10 gives 2.5,
// then 2.
float Field::cycles(float rate) const { return std::max(1.0f, std::nearbyint(rate * loop_len())); }

// Bends the tone with an exponent that swings around 1, leaving 0 and 1 fixed. At amount 1 it runs
// from 0.45 to 1.55, so tone 0.5 moves between about 0.73 and 0.34.
float Field::pump(float tone) const {
  const float amount = f3[0];
  if (amount <= 0.001f) return tone;
  const float k = cycles(2.0f / tau);
  const float e = 1.0f + std::sin(tau * k * f4[2]) * 0.55f * amount;
  return std::pow(clampf(tone, 0, 1), e);
}

// Modes are tested from the highest down, against halfway values, so each branch may assume the
// ones above it failed. Results lie in 0 to 1, and a step of 1 in t or f4[2] brings back the same
// value up to rounding, which is what closes the loop.
float Field::at(Flags& flags, float nx, float ny, float t, float tone, bool stable) const {
  const float mode = f0[0], scale = f0[3];
  if (mode > 8.5f) {
    constexpr float sources[3][2] = {{f32(0.28), f32(0.3)}, {f32(0.74), f32(0.36)}, {f32(0.5), f32(0.82)}};
    float s = 0;
    for (const auto& c : sources) s = s + std::sin((std::hypot(nx - c[0], ny - c[1]) * scale - t) * tau_short);
    return (s / 3.0f + 1.0f) * 0.5f;
  }
  if (mode > 7.5f) {
    // The second wave's axis swings between about -0.01 and 0.09 radians from the first, so the
    // product of the two near-parallel waves shows slow beats.
    const float a2 = f32(0.04) + std::sin(tau * f4[2]) * f32(0.05);
    return (std::sin(nx * scale * 12.0f) * std::sin((nx * std::cos(a2) + ny * std::sin(a2)) * scale * 12.0f) + 1.0f) *
           0.5f;
  }
  if (mode > 6.5f) {
    constexpr float pi = f32(3.1415926);
    const float n = 2.0f + scale * f32(0.35) + std::sin(tau * f4[2]) * f32(1.6);
    const float m = 3.0f + scale * f32(0.28) + std::cos(tau * f4[2]) * f32(1.6);
    // The difference can reach 2, hence the cap at 1 below. Where nx equals ny the two products
    // cancel and the value is 0.
    const float v =
        std::fabs(std::cos(n * pi * nx) * std::cos(m * pi * ny) - std::cos(m * pi * nx) * std::cos(n * pi * ny));
    return std::min(1.0f, v);
  }
  if (mode > 5.5f) {
    const float px = nx * scale, py = ny * scale;
    // The sampling point circles once per unit of t, with radius 0.55. qx and qy then displace the
    // point at which qz is read, and tone shifts the final sine by up to 1.7 turns for tones up to
    // 1. The three sums take 36 hashes, so this mode needs the platform values.
    const float ang = tau_short * t;
    const float wx = platform_cos(flags, ang) * f32(0.55), wy = platform_sin(flags, ang) * f32(0.55);
    const float qx = field_fbm(flags, px + wx, py + wy, stable);
    const float qy = field_fbm(flags, px + f32(5.2) - wy, py + f32(1.3) + wx, stable);
    const float qz = field_fbm(flags, px + 4.0f * qx, py + 4.0f * qy, stable);
    return (platform_sin(flags, (6.0f * qz - f32(1.7) * tone) * tau_short) + 1.0f) * 0.5f;
  }
  if (mode > 4.5f) {
    const float x = tone * scale - t;
    near_wrap(flags, x);
    return fractf(x);
  }
  if (mode > 3.5f) {
    const float span = 3.0f * scale;
    // Periods are whole and differ by 3: scale 4 gives span 12, pa 12 and pb 15. One unit of t
    // scrolls each layer by exactly its own period, so both close together while moving at
    // different speeds.
    const float pa = std::max(2.0f, std::floor(span + 0.5f)), pb = pa + 3.0f;
    const float px = nx * span, py = ny * span;
    const float lead = tone * pa * f32(0.45);
    const float a = field_noise_wrap_x(flags, px + t * pa + lead, py, pa, stable);
    const float b = field_noise_wrap_x(flags, px + t * pb + lead + 19.0f, py + 8.5f, pb, stable);
    return clampf((f32(0.55) * a + f32(0.45) * b - 0.5f) * f32(1.6) + 0.5f, 0, 1);
  }
  if (mode > 2.5f) {
    const float dx = nx - 0.5f, dy = ny - 0.5f;
    // The centre has no direction, so its angle is fixed at 0. Elsewhere atan2's jump from pi to
    // -pi changes x by 3, a whole number that fractf removes.
    const float angle = dx == 0 && dy == 0 ? 0.0f : std::atan2(dy, dx);
    const float x = (angle / tau_short + 0.5f) * 3.0f + std::hypot(dx, dy) * scale - t;
    near_wrap(flags, x);
    return fractf(x);
  }
  if (mode > 1.5f) {
    const float x = (nx * std::cos(f32(0.7853981)) + ny * std::sin(f32(0.7853981))) * scale - t;
    near_wrap(flags, x);
    return fractf(x);
  }
  if (mode > 0.5f) {
    const float d = std::hypot(nx - 0.5f, ny - 0.5f);
    return (std::sin((d * scale - t) * tau_short) + 1.0f) * 0.5f;
  }
  return 0;
}

// The multiplying blend leaves base alone at f = 0.5. With base 0.4, drive 1 and f = 0.75 the
// factor is 1.5 and the result 0.6. Blend 1 takes f itself, and blend 0 adds f * drive.
float Field::blend_unit(float base, float f) const {
  const float blend = f0[1], drive = f0[2];
  if (f0[0] < 0.5f) return base;
  if (blend > 1.5f) return clampf(base * (1.0f - drive + 2.0f * f * drive), 0, 1);
  if (blend > 0.5f) return f;
  return clampf(base + f * drive, 0, 1);
}

// Returns the alpha factor, then the scale factor. With gap 0.25 and f = 0.625, s is 0.5, so style
// 1 gives alpha 0.65. The 0.001 floor keeps a gap of 1 from dividing by zero.
std::array<float, 2> Field::gap_factors(Flags& flags, float f) const {
  const float gap = f1[1], style = f1[2];
  if (gap <= 0.001f || f0[0] < 0.5f) return {1, 1};
  const float s = clampf((f - gap) / std::max(0.001f, 1.0f - gap), 0, 1);
  if (style > 2.5f) return {0.3f + 0.7f * s, 0.4f + 0.6f * s};
  if (style > 1.5f) return {1, 0.4f + 0.6f * s};
  if (style > 0.5f) return {0.3f + 0.7f * s, 1};
  // The hard style is the one that switches abruptly at the gap; the others ramp from there, so
  // they report nothing.
  flags.near(f, gap);
  return {s > 0 ? 1.0f : 0.0f, 1};
}

// Returns alpha, then a drop distance that cell() passes on. The cascade is tested first and hides
// a cell outright; a cell that passes it still goes through the settling below.
std::array<float, 2> Field::reveal_factors(Flags& flags, float nx, float ny, float tone) const {
  if (f3[2] > 0.001f) {
    const float order = 0.75f * ny + 0.25f * nx;
    const float kc = cycles(0.35f / 1.35f);
    // The front runs from -0.2 to 1.15, so with nx and ny in 0 to 1 each pass starts with
    // everything hidden and ends with everything shown.
    const float front = fractf(f4[2] * kc) * 1.35f - 0.2f;
    flags.near(order, front);
    if (order > front) return {0, 0};
  }
  const float settle = f2[2];
  if (settle > 0.001f) {
    const float ks = cycles(0.2f);
    const float phase = fractf(f4[2] * ks);
    // For tone and ny in 0 to 1 the delay is at most 0.6, and landing takes 0.3, so each cell has
    // settled by phase 0.9. Brighter cells and those with smaller ny start earlier.
    const float delay = ((1.0f - tone) * 0.45f + ny * 0.35f) * 0.75f;
    const float k = clampf((phase - delay) / 0.3f, 0, 1);
    if (k <= 0) return {0, 0};
    // Fast at first, then slowing: at k = 0.5 ease is 0.875 and the remaining drop is 0.875 *
    // settle.
    const float ease = 1.0f - (1.0f - k) * (1.0f - k) * (1.0f - k);
    return {ease, (1.0f - ease) * 7.0f * settle};
  }
  return {1, 0};
}

F3 Field::palette_color(float shade) const {
  float k = clampf(shade, 0, 1);
  float segments = 4;
  if (f3[1] > 0.001f) {
    k = fractf(k + f4[2] * cycles(0.25f * f3[1]));
    // Marching needs a closed ring, so a fifth segment leads from pal[4] back to pal[0]: k = 0.9
    // gives 4.5, halfway between those two.
    segments = 5;
  }
  const int i = static_cast<int>(clampf(std::floor(k * segments), 0, segments - 1));
  const F4& a = pal[static_cast<size_t>(i)];
  const F4& b = pal[static_cast<size_t>((i + 1) % 5)];
  const float t = fractf(k * segments);
  return {mixf(a[0], b[0], t), mixf(a[1], b[1], t), mixf(a[2], b[2], t)};
}

Cell Field::cell(Flags& flags, float nx, float ny, float cx, float cy, float tone, float ramp_len,
                 bool stable) const {
  Cell c;
  c.tone = tone;
  // An inactive field returns the tone as given and leaves the rest, glyph included, at Cell's
  // defaults; no rounding to a glyph happens here.
  if (!active()) return c;
  const float t = f1[0];
  // The pump must come first, because the field, glyph, reveal and shade all read the pumped tone.
  c.tone = pump(tone);
  c.f = at(flags, nx, ny, t, c.tone, stable);
  const float mode = f0[0], blend = f0[1], drive = f0[2];
  float idx = c.tone * (ramp_len - 1.0f);
  if (mode >= 0.5f) {
    if (blend > 1.5f)
      idx = c.tone * (ramp_len - 1.0f) * (1.0f - drive + 2.0f * c.f * drive);
    else if (blend > 0.5f)
      idx = c.f * (ramp_len - 1.0f);
    else
      idx = c.tone * (ramp_len - 1.0f) + c.f * drive * ramp_len;
  }
  // Clamped after quantising, since an added field or dither can pass the ends: tone, f and drive
  // of 1 with ramp_len 10 make idx 19, which becomes 9.
  c.glyph = static_cast<int>(clampf(quantise(flags, idx, cx, cy, stable), 0, ramp_len - 1.0f));
  const auto gap = gap_factors(flags, c.f);
  const auto reveal = reveal_factors(flags, nx, ny, c.tone);
  c.alpha = gap[0] * reveal[0];
  c.gap_scale = gap[1];
  c.drop = reveal[1];
  c.rot = rotation(flags, c.f, cx, cy, t, stable);
  const auto flip = flip_factors(flags, c.f);
  c.flip = flip[0];
  c.back = flip[1];
  if (palette_on()) c.shade = replace() ? c.f : c.tone;
  return c;
}

// Returns a width factor and whether the back shows. The flip occupies the first w of each cycle:
// with f4[0] = 1 and p = 0.375, a is three quarters of pi, so the width is about 0.71 and the back
// shows.
std::array<float, 2> Field::flip_factors(Flags& flags, float f) const {
  if (f4[0] <= 0.001f) return {1, 0};
  const float w = 0.5f * f4[0];
  const float p = fractf(f - f1[0]);
  flags.near(p, w);
  if (p >= w) return {1, 0};
  const float a = p / w * f32(3.1415926);
  flags.near(a, f32(1.5707963));
  return {std::fabs(std::cos(a)), a >= f32(1.5707963) ? 1.0f : 0.0f};
}

float Field::turn(float f) const {
  // The GPU's compiler moves the constant inwards: (f - 0.5) * pi * rotate.
  return f1[3] > 0.001f ? (f - 0.5f) * f32(3.1415926) * f1[3] : 0.0f;
}

float Field::rotation(Flags& flags, float f, float cx, float cy, float t, bool stable) const {
  const float truchet = f2[0];
  float rot = turn(f);
  if (truchet > 0.001f) {
    const float ps = f4[1] > 0 ? f4[1] : 1.0f;
    // The quarter-turn count is taken modulo 4 below, so one unit of t adds four steps, a full
    // turn, and closes. The hash gives each cell its own offset, up to four steps at truchet 1.
    const float x = 4.0f * f + 4.0f * t + field_hash(flags, cx / ps, cy / ps, stable) * truchet * 4.0f;
    near_wrap(flags, x);
    const float q = std::floor(x);
    rot = rot + (q - std::floor(q / 4.0f) * 4.0f) * f32(1.5707963);
  }
  return rot;
}

float Field::quantise(Flags& flags, float idx, float cx, float cy, bool stable) const {
  const float amount = f2[3];
  if (amount <= 0.001f) {
    flags.near(fractf(idx), 0.5f);
    return std::nearbyint(idx);
  }
  const float frames = std::max(1.0f, std::nearbyint(60.0f * loop_len()));
  const float frame = std::floor(f4[2] * frames);
  // Each frame, one sixtieth of a second of loop length, moves the cell's threshold by the same
  // fraction. At amount 1 this shifts idx by up to 0.8: idx 3.4 gives 4 with bn = 0.9 but 3 with
  // bn = 0.5.
  const float bn = fractf(field_hash(flags, cx * f32(1.7), cy * f32(2.3), stable) + frame * f32(0.61803398875));
  const float x = idx + (bn - 0.5f) * amount * f32(1.6) + 0.5f;
  near_wrap(flags, x);
  return std::floor(x);
}

std::array<float, 2> Field::scatter_offset(Flags& flags, float nx, float ny, float cell_w, float cell_h,
                                           bool stable) const {
  const float scatter = f2[1];
  if (scatter <= 0.001f) return {0, 0};
  // The noise is read along a circle that closes when f4[2] reaches 1. At scatter 1 the offset
  // stays within 2 cell widths and 1.5 cell heights.
  const float ang = tau * f4[2];
  const float cx = platform_cos(flags, ang) * 0.5f, cy = platform_sin(flags, ang) * 0.5f;
  const float x = (field_noise(flags, 2.5f * nx + cx, 2.5f * ny + cy, stable) - 0.5f) * scatter * cell_w * 4.0f;
  const float y =
      (field_noise(flags, 2.5f * nx + f32(31.7) + cy, 2.5f * ny - cx, stable) - 0.5f) * scatter * cell_h * 3.0f;
  return {x, y};
}

float display(float v) { return test::twin::encode_display(clampf(v, 0, 1)); }

float moves_luma(F3 c) { return luminance({display(c[0]), display(c[1]), display(c[2])}); }

// Works on display-encoded channels, not linear ones. (0.8, 0.5, 0.4) gives saturation 0.5 and
// warmth 0.86; near black, saturation is set to 0 instead of dividing by a tiny maximum.
Features moves_features(F3 lin, float edge) {
  const F3 d{display(lin[0]), display(lin[1]), display(lin[2])};
  const float hi = std::max({d[0], d[1], d[2]}), lo = std::min({d[0], d[1], d[2]});
  return {luminance(d), hi > f32(0.004) ? (hi - lo) / hi : 0.0f, clampf(0.5f + (d[0] - d[2]) * 0.9f, 0, 1),
          clampf(edge, 0, 1)};
}

// The 16 rows form 8 pairs: row 2i holds a move's settings and row 2i + 1 its driver, which is why
// the counts below stop at 8.
Moves::Moves(const blocks::MovesParams& b) : head(f4_of(b.head)) {
  for (size_t i = 0; i < 16; ++i) rows[i] = f4_of(b.moves[i]);
}

// Mark 3 is the shifting kind: offset() handles those rows and size_factor() skips them.
bool Moves::shift() const {
  if (!active()) return false;
  const int count = std::min(static_cast<int>(std::max(head[0] + 0.5f, 0.0f)), 8);
  for (int i = 0; i < count; ++i) {
    const float mark = rows[static_cast<size_t>(2 * i)][2];
    if (mark > 2.5f && mark < 3.5f) return true;
  }
  return false;
}

// Marks above 3.5 shrink the size in size_factor(), down to 0 once signal reaches two thirds.
bool Moves::cut() const {
  const int count = std::min(static_cast<int>(std::max(head[0] + 0.5f, 0.0f)), 8);
  for (int i = 0; i < count; ++i)
    if (rows[static_cast<size_t>(2 * i)][2] > 3.5f) return true;
  return false;
}

namespace {

float area_weight(float area, const Features& f) {
  const float h = 0.17f;
  if (area > 6.5f) return 1;
  if (area < 1.5f) return smooth(0.58f - h, 0.58f + h, f.lum);
  if (area < 2.5f) {
    // With band 0.41 the weight is 1 from luminance 0.26 to 0.74 and falls off smoothly on both
    // sides.
    const float band = 0.24f + h;
    return smooth(0.5f - band - h, 0.5f - band + h, f.lum) * (1.0f - smooth(0.5f + band - h, 0.5f + band + h, f.lum));
  }
  if (area < 3.5f) return 1.0f - smooth(0.42f - h, 0.42f + h, f.lum);
  if (area < 4.5f) return smooth(0.3f - h, 0.3f + h, f.saturation);
  if (area < 5.5f) return smooth(0.52f - h, 0.52f + h, f.warmth);
  return smooth(0.22f - h, 0.22f + h, f.edge);
}

// The spiral arms (codes 3.5 to 4.5): the platform's atan2, length and
// exp, not pinned, so the CPU's functions give it within their last bits.
// Across the wrap the arms are at exp(-9.77) on both sides, so the wrap
// decides nothing.
float moves_spiral(float nx, float ny, float phase) {
  const float dx = nx - 0.5f, dy = (ny - 0.5f) * f32(0.62);
  const float angle = dx == 0 && dy == 0 ? 0.0f : std::atan2(dy, dx);
  const float a = angle / f32(6.2831853) + 0.5f;
  const float wrapped = fractf(a * 2.0f + std::sqrt(dx * dx + dy * dy) * 3.0f - phase);
  const float delta = (wrapped - 0.5f) / f32(0.16);
  return std::exp(-delta * delta);
}

// Code 4 goes to the local spiral and the others below 7.5 to the twin; from there up, the field
// is bands of luminance with a wrap to report.
float moves_field(Flags& flags, float code, float nx, float ny, const F4& driver, float lum) {
  if (code >= 3.5f && code < 4.5f) return moves_spiral(nx, ny, driver[0]);
  if (code < 7.5f) return twin::moves_field_at(code, nx, ny, driver);
  const float x = lum * 4.0f - driver[0];
  near_wrap(flags, x);
  return fractf(x);
}

}  // namespace

// Rows act on the result of the rows before them, so their order matters. From 0.4 with signal
// 0.5, mark 1 gives 0.825, mark 2 gives 0.84 and marks above 3.5 give 0.1. Mark 1 clamps to 1,
// while mark 2 may exceed it.
float Moves::size_factor(Flags& flags, const Features& f, float base, float nx, float ny) const {
  if (head[1] <= 0.001f) return base;
  const int count = std::min(static_cast<int>(std::max(head[0] + 0.5f, 0.0f)), 8);
  float value = base;
  for (int i = 0; i < count; ++i) {
    const F4& config = rows[static_cast<size_t>(2 * i)];
    const F4& driver = rows[static_cast<size_t>(2 * i + 1)];
    const float mark = config[2];
    if (mark > 2.5f && mark < 3.5f) continue;
    const float area = area_weight(config[0], f);
    if (area <= 0.001f) continue;
    const float signal = moves_field(flags, config[1], nx, ny, driver, f.lum) * config[3] * area * head[1];
    if (signal <= 0.001f) continue;
    if (mark < 1.5f)
      value = clampf(value + signal * 0.85f, 0, 1);
    else if (mark < 2.5f)
      value = value * (1.0f + signal * 2.2f);
    else
      value = value * (1.0f - std::min(1.0f, signal * 1.5f));
  }
  return std::max(value, 0.0f);
}

// Pushes along the field's slope, measured one output pixel to either side. For cell_height 10,
// centre 0.5 and head[1] = 1 the gain is 5.5. Shifts from several rows add up and are clamped at
// the end to 7 times the base.
std::array<float, 2> Moves::offset(Flags& flags, const Features& f, float nx, float ny, float cell_height,
                                   float out_w, float out_h) const {
  if (head[1] <= 0.001f) return {0, 0};
  const float ex = 1.0f / std::max(out_w, 1.0f), ey = 1.0f / std::max(out_h, 1.0f);
  const float base = std::max(cell_height, 4.0f);
  const int count = std::min(static_cast<int>(std::max(head[0] + 0.5f, 0.0f)), 8);
  float ox = 0, oy = 0;
  for (int i = 0; i < count; ++i) {
    const F4& config = rows[static_cast<size_t>(2 * i)];
    const F4& driver = rows[static_cast<size_t>(2 * i + 1)];
    if (config[2] < 2.5f || config[2] > 3.5f) continue;
    const float area = area_weight(config[0], f);
    if (area <= 0.001f) continue;
    const float code = config[1];
    auto at = [&](float x, float y) { return moves_field(flags, code, x, y, driver, f.lum); };
    const float centre = at(nx, ny) * config[3] * area;
    if (centre <= 0.001f) continue;
    const float gx = at(nx + ex, ny) - at(nx - ex, ny), gy = at(nx, ny + ey) - at(nx, ny - ey);
    const float len = twin::moves_radius(gx, gy);
    // A flat field has no direction, and dividing by its length would blow up.
    if (len <= 0.0001f) continue;
    const float gain = std::min(1.0f, centre) * base * f32(1.1) * head[1];
    ox += qv::look::reciprocal_divide(gx, len) * gain;
    oy += qv::look::reciprocal_divide(gy, len) * gain;
  }
  return {clampf(ox, -7 * base, 7 * base), clampf(oy, -7 * base, 7 * base)};
}

// Unlike the overloads taking Flags, these fall back to the standard library and leave
// flags.supported alone.
float platform_sin(float x) { return handed ? handed->sin(x) : std::sin(x); }
float platform_cos(float x) { return handed ? handed->cos(x) : std::cos(x); }

float mark_noise(Flags& flags, float x, float y, float seed) {
  return platform_hash(flags, x * f32(12.9898) + y * f32(78.233) + seed * f32(37.719));
}

// The noises depend on position and seed, not on time, so a mark keeps its scatter and wind share
// while the wobble moves it. kind picks between the platform hash, which needs the handed values,
// and the reproducible one.
std::array<float, 2> mark_displacement(Flags& flags, const blocks::DisplaceParams& block, float x, float y,
                                       float cell_w, float cell_h, MarkNoise kind) {
  const float sx = f32(block.scatter.x), sy = f32(block.scatter.y);
  const float angle = f32(block.wind.x), force = f32(block.wind.y);
  const float wobble = f32(block.wobble.x), wobble_speed = f32(block.wobble.y);
  const float t = f32(block.time.x), ps = f32(block.time.y) > 0 ? f32(block.time.y) : 1.0f;
  if (!(sx > 0.001f || sy > 0.001f || force > 0.001f || wobble > 0.001f)) return {0, 0};
  const float ox = x / ps, oy = y / ps;
  auto noise = [&](double seed) {
    return kind == MarkNoise::platform ? mark_noise(flags, ox, oy, f32(seed))
                                       : twin::mark_noise_reproducible(ox, oy, f32(seed));
  };
  const float a0 = noise(98.76), a1 = noise(74.56), a2 = noise(12.34), a3 = noise(15.43);
  const float b0 = noise(88.21), b1 = noise(33.11), b2 = noise(57.65);
  const float lean_x = platform_cos(angle) * force, lean_y = platform_sin(angle) * force;
  const float wx = lean_x * (a2 * f32(0.6) + f32(0.4)), wy = lean_y * (a2 * f32(0.6) + f32(0.4));
  // lavapipe adds the wobble to the scatter before the wind.
  float dx = (a0 * 2.0f - 1.0f) * sx, dy = (a1 * 2.0f - 1.0f) * sy;
  if (wobble > 0.001f) {
    // Whole cycles, at least one, let the wobble close when t reaches 1: a3 = 0.5 at speed 2 gives
    // 4.
    const float kx = std::max(1.0f, std::nearbyint((a3 * 2.0f + 1.0f) * wobble_speed));
    const float ky = std::max(1.0f, std::nearbyint((b0 * 2.0f + 1.0f) * wobble_speed));
    dx += platform_sin(f32(6.28318530718) * kx * t + b1 * f32(6.28)) * wobble;
    dy += platform_cos(f32(6.28318530718) * ky * t + b2 * f32(6.28)) * wobble;
  }
  dx += wx;
  dy += wy;
  const float cx = std::max(1.0f, cell_w), cy = std::max(1.0f, cell_h);
  // Reach in cells plus one, limited to 30. A reach of 12 over cells of 10 gives 2.2, so lx is 3
  // and the cap 20, leaving the move untouched; the limit of 30 holds it to 29 cells.
  const float lx = clampf(std::ceil((sx + std::fabs(lean_x) + wobble) / cx + 1.0f), 1, 30);
  const float ly = clampf(std::ceil((sy + std::fabs(lean_y) + wobble) / cy + 1.0f), 1, 30);
  const float capx = (lx - 1.0f) * cell_w, capy = (ly - 1.0f) * cell_h;
  return {clampf(dx, -capx, capx), clampf(dy, -capy, capy)};
}

}  // namespace qv::motion::model
