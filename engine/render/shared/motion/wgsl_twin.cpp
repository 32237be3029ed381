/*
 * Computes shader functions on the CPU in float steps, so that results can be compared bit for bit
 * with the GPU's. Range reduction and polynomials give the elementary functions; hashes feed on
 * the sine, noise blends hashes, and the field functions combine noise, rings and distances.
 * moves_field_at and raster_field stand at the top of that chain. There is no shared state, so
 * call order is free, but inside a function the order and fusing of steps is part of the result:
 * an algebraically equal regrouping can change the last bit.
 */
#include "render/shared/motion/wgsl_twin.h"

#include <cmath>
#include <cstring>

#include "render/graph/look/shader_math.h"

namespace qv::motion::twin {

namespace {

// Rounds a constant to float first; a bare double literal would pull the surrounding arithmetic up
// to double and change the bits.
constexpr float f(double v) { return static_cast<float>(v); }

float fma(float a, float b, float c) { return std::fma(a, b, c); }

// WGSL round: halves to even.
float round_even(float v) { return std::nearbyint(v); }

float fract(float v) { return v - std::floor(v); }

float from_bits(uint32_t b) {
  float v;
  std::memcpy(&v, &b, 4);
  return v;
}

uint32_t bits_of(float v) {
  uint32_t b;
  std::memcpy(&b, &v, 4);
  return b;
}

bool is_nan(float v) { return (bits_of(v) & 0x7fffffffu) > 0x7f800000u; }

// Builds the exponent field directly, so n must lie in -126 to 127; callers split larger or
// smaller scales into two factors.
float two_to(int32_t n) { return from_bits(static_cast<uint32_t>(n + 127) << 23); }

}  // namespace

float reproducible_sin(float v) { return look::repro_sin(v); }

// Reduces v to within half a turn of zero, folds that into a quarter turn and sums a polynomial in
// x squared. For v = 3: turns = 0, x folds to 0.14159 with sign -1, giving about -0.98999.
float reproducible_cos(float v) {
  const float turns = round_even(fma(v, f(0.15915494309189535), 0));
  // Two pi is subtracted in two parts, a float and its small remainder, because one float alone
  // would leave an error that grows with turns.
  float x = fma(-turns, f(6.2831854820251465), v);
  x = fma(-turns, f(-1.7484555314767395e-7), x);
  float sign = 1;
  if (x > f(1.5707963267948966)) {
    x = fma(-1, f(8.742277657383697e-8), f(3.1415927410125732) - x);
    sign = -1;
  }
  if (x < f(-1.5707963267948966)) {
    x = fma(1, f(8.742277657383697e-8), f(-3.1415927410125732) - x);
    sign = -1;
  }
  const float z = fma(x, x, 0);
  float p = f(-1.1470745597729725e-11);
  for (double c : {2.08767569878681e-9, -2.755731922398589e-7, 2.48015873015873e-5, -1.388888888888889e-3,
                   0.041666666666666664, -0.5})
    p = fma(p, z, f(c));
  return fma(sign, fma(p, z, 1), 0);
}

// Splits v into n * ln 2 + r, sums the series for e^r and scales by 2^n. For v = 1: n = 1, r =
// 0.3069, p = 1.3591, result 2.7183.
float reproducible_exp(float v) {
  if (is_nan(v)) return v;
  if (v < f(-87.3365447505531)) return 0;
  // The product overflows to infinity, since v is well above 1 here.
  if (v > f(88.72283905206835)) return v * f(3.4028234663852886e38);
  const auto n = static_cast<int32_t>(round_even(fma(v, f(1.4426950408889634), 0)));
  const auto nf = static_cast<float>(n);
  float r = fma(-nf, f(0.6931471824645996), v);
  r = fma(-nf, f(-1.904654299957768e-9), r);
  float p = f(2.755731922398589e-7);
  for (double c : {2.7557319223985893e-6, 2.48015873015873e-5, 1.984126984126984e-4, 1.388888888888889e-3,
                   8.333333333333333e-3, 0.041666666666666664, 0.16666666666666666, 0.5, 1.0, 1.0})
    p = fma(p, r, f(c));
  // 2^128 has no finite float, so the scale is applied as 2 and then 2^127.
  if (n == 128) return fma(fma(p, 2, 0), f(1.7014118346046923e38), 0);
  if (n < -126) return fma(fma(p, two_to(n + 126), 0), f(1.1754943508222875e-38), 0);
  return fma(p, two_to(n), 0);
}

float power_scale(int32_t n) { return two_to(n); }

float power_log2(float x, int32_t correction) {
  const uint32_t bits = bits_of(x);
  int32_t n = static_cast<int32_t>((bits >> 23) & 0xffu) - 127 + correction;
  float m = from_bits((bits & 0x007fffffu) | 0x3f800000u);
  // Keeps m between about 0.707 and 1.414, so z stays below 0.172 in size and the short series
  // suffices. For x = 3, m goes from 1.5 to 0.75 and n from 1 to 2.
  if (m > f(1.4142135623730951)) {
    m = fma(m, 0.5, 0);
    n = n + 1;
  }
  const float z = qv::look::residual_divide(m - 1, m + 1);
  const float z2 = fma(z, z, 0);
  float p = f(1.0 / 15.0);
  for (double c : {1.0 / 13.0, 1.0 / 11.0, 1.0 / 9.0, 1.0 / 7.0, 1.0 / 5.0, 1.0 / 3.0, 1.0}) p = fma(p, z2, f(c));
  return fma(1, static_cast<float>(n), fma(fma(fma(2, z, 0), p, 0), f(1.4426950408889634), 0));
}

// Computes 2^(e * log2 x), with the special cases first and in this order: e = 1 returns even a
// negative base unchanged, while other exponents turn a base of zero or less into 0, or 1 when e
// is 0. For x0 = 4, e = 1.5: q = 3, t = 0, result 8.
float reproducible_power(float x0, float e) {
  if (e == 1) return x0;
  if (x0 <= 0) return e == 0 ? 1.0f : 0.0f;
  if (x0 == 1 || e == 0) return 1;
  float x = x0;
  int32_t correction = 0;
  // power_log2 reads the exponent bits, which mean nothing for a subnormal, so x is scaled by 2^24
  // and the logarithm lowered by 24.
  if (!is_nan(x) && x < f(1.1754943508222875e-38)) {
    x = fma(x, 16777216, 0);
    correction = -24;
  }
  const float lg = power_log2(x, correction);
  const float q = fma(lg, e, 0);
  if (is_nan(q)) return q;
  if (q < -126) return 0;
  if (q >= 128) return from_bits(0x7f800000u);
  // The whole part becomes the exponent; the fraction, in 0 to 1, becomes e^t with t below ln 2.
  const auto w = static_cast<int32_t>(std::floor(q));
  const float t = fma(q - static_cast<float>(w), f(0.6931471805599453), 0);
  float ex = f(1.0 / 3628800.0);
  for (double c : {1.0 / 362880.0, 1.0 / 40320.0, 1.0 / 5040.0, 1.0 / 720.0, 1.0 / 120.0, 1.0 / 24.0, 1.0 / 6.0, 0.5,
                   1.0, 1.0})
    ex = fma(ex, t, f(c));
  if (w < -126) return fma(fma(ex, power_scale(w + 126), 0), f(1.1754943508222875e-38), 0);
  return fma(ex, power_scale(w), 0);
}

// Takes a square root, then adds one correction from the residual s - rho * rho, which the fma
// forms without rounding the square first. Zero returns early because 1 / rho would be infinite.
float moves_radius(float x, float y) {
  const float s = fma(1, fma(x, x, 0), fma(y, y, 0));
  const float rho = std::sqrt(s);
  if (rho == 0) return 0;
  const float r = 1 / rho;
  const float half = fma(0.5, r, 0);
  const float rem = fma(-half, rho, 0.5);
  const float ch = fma(rem, r, half);
  return fma(fma(-rho, rho, s), ch, rho);
}

// Keeps 16 bits of the fraction, so results are multiples of 1/65536: a fraction of 0.3 becomes
// 19660/65536. raster_hash keeps the whole fraction, so the two are not interchangeable.
float moves_hash(float x, float y) {
  const float xy = fma(y, f(311.7), fma(x, f(127.1), 0));
  const float product = fma(reproducible_sin(xy), f(43758.5453), 0);
  return static_cast<float>(static_cast<uint32_t>((product - std::floor(product)) * 65536.0f)) * f(0.0000152587890625);
}

float moves_noise(float x, float y) {
  const float ix = std::floor(x), iy = std::floor(y);
  const float fx = x - ix, fy = y - iy;
  const float ux = fma(fma(fx, fx, 0), fma(-2, fx, 3), 0);
  const float uy = fma(fma(fy, fy, 0), fma(-2, fy, 3), 0);
  const float a = moves_hash(ix, iy), b = moves_hash(ix + 1, iy);
  const float c = moves_hash(ix, iy + 1), d = moves_hash(ix + 1, iy + 1);
  const float top = fma(b - a, ux, a);
  const float bottom = fma(d - c, ux, c);
  return fma(bottom - top, uy, top);
}

// Below 10000 the value is a plain age in seconds. From 10000 up it packs milliseconds * 1024 + a
// gain of 0 to 1023: 113423 holds 103423, hence 100 ms and gain 1023, read as 0.1 and 1.
float moves_hit_age(float v) {
  if (v < 10000) return v;
  return qv::look::reciprocal_divide(std::floor((v - 10000) / 1024), 1000);
}

float moves_hit_gain(float v) {
  if (v < 10000) return 1;
  const float code = v - 10000;
  return qv::look::reciprocal_divide(code - std::floor(code / 1024) * 1024, 1023);
}

namespace {

// Sums a Gaussian-shaped ring for each source and recent hit. driver[1] to driver[3] hold the
// hits; driver[0] is not read here.
float rings(float code, float nx, float ny, const std::array<float, 4>& driver) {
  const bool drops = code >= 4.5f;
  const bool sweep = !drops && code >= 2.5f;
  const float w = drops ? f(0.05) : sweep ? f(0.09) : f(0.055);
  const float inv_w = 1 / w;
  float ages[3], gains[3];
  for (int h = 0; h < 3; ++h) {
    ages[h] = moves_hit_age(driver[1 + h]);
    gains[h] = moves_hit_gain(driver[1 + h]);
  }
  const float centres[3][2] = {{f(0.28), f(0.3)}, {f(0.74), f(0.36)}, {f(0.5), f(0.82)}};
  float total = 0;
  for (int s = 0; s < (drops ? 3 : 1); ++s) {
    const float cx = drops ? centres[s][0] : 0.5f, cy = drops ? centres[s][1] : 0.5f;
    const float distance =
        sweep ? fma(nx, f(0.78), fma(ny, f(0.62), 0)) : moves_radius(nx - cx, (ny - cy) * f(0.62));
    const float speed = drops ? fma(static_cast<float>(s), f(0.16), f(0.7)) : sweep ? f(1.15) : f(0.85);
    float wave = 0;
    for (int h = 0; h < 3; ++h) {
      const float age = ages[h];
      // Written as a negated comparison so that a NaN age is skipped along with the old ones.
      if (!(age < f(2.6))) continue;
      const float decay = reproducible_exp(fma(-age, 1.5, 0));
      const float radius = fma(age, speed, 0);
      const float gap = distance - radius;
      const float q = fma(gap, inv_w, 0);
      // Corrects the quotient gap / w with its own residual. At age 0.1 and speed 0.85 the radius
      // is 0.085, so a distance of 0.14 gives delta 1 and shape 0.368.
      const float delta = fma(fma(-q, w, gap), inv_w, q);
      const float shape = reproducible_exp(fma(-delta, delta, 0));
      wave = wave + fma(fma(shape, decay, 0), gains[h], 0);
    }
    total = total + wave;
  }
  return drops ? total : fma(total, 1.5, 0);
}

// Codes below 6.5 sample one noise layer that drifts with phase; the rest feed two noise sums back
// in as offsets to a third, which bends the pattern.
float noise_field(float code, float nx, float ny, float phase) {
  if (code < 6.5f) return moves_noise(fma(nx, 5, fma(phase, f(0.6), 0)), fma(ny, 5, -fma(phase, f(0.35), 0)));
  const float px = fma(nx, f(3.2), 0), py = fma(ny, f(3.2), 0);
  auto octaves = [](float x, float y) {
    float value = 0, amount = 0.5;
    for (int i = 0; i < 4; ++i) {
      value = fma(moves_noise(x, y), amount, value);
      x = fma(x, f(2.02), 0);
      y = fma(y, f(2.02), 0);
      amount *= 0.5f;
    }
    return value;
  };
  const float qx = octaves(fma(phase, f(0.15), px), py);
  const float qy = octaves(fma(phase, f(0.11), px + f(5.2)), py + f(1.3));
  return octaves(fma(4, qx, px), fma(4, qy, py));
}

}  // namespace

// Picks the field by code; whatever matches neither range test falls through to the concentric
// sine waves at the end, which map to 0 to 1.
float moves_field_at(float code, float nx, float ny, const std::array<float, 4>& driver) {
  if (code < 1.5f || (code >= 2.5f && code < 3.5f) || (code >= 4.5f && code < 5.5f))
    return rings(code, nx, ny, driver);
  if (code >= 5.5f && code < 7.5f) return noise_field(code, nx, ny, driver[0]);
  const float dx = nx - 0.5f, dy = (ny - 0.5f) * f(0.62);
  const float rho = moves_radius(dx, dy);
  const float argument = fma(fma(rho, 7, 0) - driver[0], f(6.2831853), 0);
  return fma(fma(1, reproducible_sin(argument), 1), 0.5, 0);
}

float raster_hash(float x, float y) {
  const float v = fma(reproducible_sin(fma(y, f(311.7), fma(x, f(127.1), 0))), f(43758.5453), 0);
  return fma(-std::floor(v), 1, v);
}

float raster_noise(float x, float y) {
  const float ix = std::floor(x), iy = std::floor(y);
  const float fx = x - ix, fy = y - iy;
  const float u = fma(fma(fx, fx, 0), 3 - fma(2, fx, 0), 0);
  const float v = fma(fma(fy, fy, 0), 3 - fma(2, fy, 0), 0);
  // Weights both ends instead of adding a scaled difference as moves_noise does; the rounding
  // differs, so the two forms must not be swapped.
  auto blend = [](float a, float b, float t) { return fma(a, 1 - t, fma(b, t, 0)); };
  const float top = blend(raster_hash(ix, iy), raster_hash(ix + 1, iy), u);
  const float bottom = blend(raster_hash(ix, iy + 1), raster_hash(ix + 1, iy + 1), u);
  return blend(top, bottom, v);
}

float raster_distance(float x, float y) {
  const float s = fma(x, x, 0) + fma(y, y, 0);
  const float r = std::sqrt(s);
  if (r == 0) return 0;
  return r + fma(-r, r, s) / (2 * r);
}

// Modes above 8.5 average three sine waves from fixed points and ignore tone. The rest warp noise
// with noise and turn the value into a sine phase.
float raster_field(float mode, float scale, float nx, float ny, float t, float tone) {
  const float tau = 6.2831853f;
  if (mode > 8.5f) {
    const float sources[3][2] = {{0.28f, 0.3f}, {0.74f, 0.36f}, {0.5f, 0.82f}};
    float sum = 0;
    for (const auto& c : sources)
      sum = sum + reproducible_sin((raster_distance(nx - c[0], ny - c[1]) * scale - t) * tau);
    return (qv::look::residual_divide(sum, 3) + 1) * 0.5f;
  }
  const float x = nx * scale, y = ny * scale, angle = tau * t;
  // The sine a quarter turn ahead is a cosine, so the offset runs round a circle of radius 0.55
  // and the pattern repeats when t grows by 1.
  const float wx = reproducible_sin(angle + 1.5707963267948966f) * 0.55f;
  const float wy = reproducible_sin(angle) * 0.55f;
  auto sum = [](float bx, float by) {
    float value = 0, amplitude = 0.5f, frequency = 1;
    for (int i = 0; i < 3; ++i, frequency *= 2, amplitude *= 0.5f)
      value = value + amplitude * raster_noise(bx * frequency, by * frequency);
    return value;
  };
  const float qx = sum(x + wx, y + wy);
  const float qy = sum(x + 5.2f - wy, y + 1.3f + wx);
  const float value = sum(x + 4 * qx, y + 4 * qy);
  const float phase = std::fma(-tone, 1.7f, value * 6) * tau;
  return (reproducible_sin(phase) + 1) * 0.5f;
}

// The nesting fixes the rounding order: seed enters first, then y, then x.
float mark_noise_reproducible(float x, float y, float seed) {
  return fract(reproducible_sin(fma(x, f(12.9898), fma(y, f(78.233), fma(seed, f(37.719), 0)))) * f(43758.5453));
}

}  // namespace qv::motion::twin
