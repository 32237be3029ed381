#include "sound/filters/biquad.h"

#include <cmath>
#include <limits>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#endif

#include "sound/jsmath/exact_float.h"
#include "sound/jsmath/jsmath.h"

namespace qvsound::webaudio {

namespace {

constexpr double PI = 3.141592653589793;
constexpr double NYQUIST = 12000.0;
constexpr float SMALLEST_NORMAL = 0x1p-126f;

// The Q parameter of the high- and low-pass kinds is a gain in decibels.
double q_decibels(double q) {
  if (std::isnan(q) || q < 0.0) return std::numeric_limits<double>::quiet_NaN();
  if (q == 0.0) return -std::numeric_limits<double>::infinity();
  if (q == std::numeric_limits<double>::infinity()) return q;
  return jsmath::chrome::log10(q) * 20.0;
}

}  // namespace

Coefficients coefficients(const FilterSpec& spec) {
  const bool bandpass = spec.kind == FilterKind::Bandpass;
  // Audio parameters hold f32 values.
  const double qf = bandpass ? static_cast<double>(static_cast<float>(spec.q))
                             : static_cast<double>(static_cast<float>(q_decibels(spec.q)));
  const double w0 = static_cast<double>(static_cast<float>(spec.freq)) / NYQUIST * PI;
  const double s = std::sin(w0);
  const double c = std::cos(w0);

  double alpha = 0.0;
  double b0 = 0.0;
  double b1 = 0.0;
  double b2 = 0.0;
  if (bandpass) {
    alpha = s / (2.0 * qf);
    b0 = alpha;
    b1 = 0.0;
    b2 = -alpha;
  } else {
    const double a = static_cast<float>(std::pow(10.0, qf / 20.0));
    alpha = s / (2.0 * a);
    if (spec.kind == FilterKind::Lowpass) {
      const double beta = (1.0 - c) * 0.5;
      b0 = beta;
      b1 = beta + beta;
      b2 = beta;
    } else {
      const double beta = (c + 1.0) * 0.5;
      b0 = beta;
      b1 = beta * -2.0;
      b2 = beta;
    }
  }

  const double g = 1.0 / (alpha + 1.0);
  Coefficients k;
  k.b0 = b0 * g;
  k.b1 = b1 * g;
  k.b2 = b2 * g;
  k.a1 = (c + c) * g;
  k.a2 = (-g) * (1.0 - alpha);
  return k;
}

namespace {

// One sample `v` through a stage with history x1, x2, y1, y2, moved along:
// the output, a signed 0 below the smallest normal.
[[gnu::always_inline]] inline float stage_step(const Coefficients& k, float v, double& x1, double& x2, double& y1,
                                               double& y2) {
  const double x = v;
  const double y = std::fma(k.a2, y2, std::fma(k.a1, y1, std::fma(k.b0, x, std::fma(k.b2, x2, k.b1 * x1))));
  float o = static_cast<float>(y);
  if (std::fabs(o) < SMALLEST_NORMAL) o = std::copysign(0.0f, o);
  // The recursion keeps the f64 value, not the stored f32.
  x2 = x1;
  x1 = x;
  y2 = y1;
  y1 = y;
  return o;
}

[[gnu::always_inline]] inline void run_stage(const Coefficients& k, std::span<float> samples) {
  double x1 = 0.0;
  double x2 = 0.0;
  double y1 = 0.0;
  double y2 = 0.0;
  for (float& v : samples) v = stage_step(k, v, x1, x2, y1, y2);
}

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
// fma is exactly rounded either way; the instruction only saves the library
// call, so both builds give the same bits.
[[gnu::target("fma")]] void run_stage_fma(const Coefficients& k, std::span<float> samples) { run_stage(k, samples); }
#define QV_FILTERS_FMA_CLONE 1
#endif

}  // namespace

void filter_in_place(const Coefficients& k, std::span<float> samples) {
  // The flush below and the recursion need subnormals kept, whatever the host set.
  jsmath::ExactFloatScope exact;
#ifdef QV_FILTERS_FMA_CLONE
  if (__builtin_cpu_supports("fma")) {
    run_stage_fma(k, samples);
    return;
  }
#endif
  run_stage(k, samples);
}

namespace {

constexpr std::size_t L = LaneChain::lanes;

// One stage over every lane, one lane after the other.
void lanes_stage(const Coefficients& k, double* state, float* block, std::size_t count) {
  for (std::size_t l = 0; l < L; ++l) {
    double x1 = state[l], x2 = state[L + l], y1 = state[2 * L + l], y2 = state[3 * L + l];
    for (std::size_t i = 0; i < count; ++i) {
      float& v = block[i * L + l];
      v = stage_step(k, v, x1, x2, y1, y2);
    }
    state[l] = x1;
    state[L + l] = x2;
    state[2 * L + l] = y1;
    state[3 * L + l] = y2;
  }
}

#ifdef QV_FILTERS_FMA_CLONE
// The same operations on all four lanes at once: packed fma, conversions and
// the flush round and compare exactly as their scalar forms.
[[gnu::target("avx2,fma")]] void lanes_stage_avx2(const Coefficients& k, double* state, float* block,
                                                  std::size_t count) {
  const __m256d b0 = _mm256_set1_pd(k.b0), b1 = _mm256_set1_pd(k.b1), b2 = _mm256_set1_pd(k.b2);
  const __m256d a1 = _mm256_set1_pd(k.a1), a2 = _mm256_set1_pd(k.a2);
  const __m128 sign = _mm_set1_ps(-0.0f);
  const __m128 smallest = _mm_set1_ps(SMALLEST_NORMAL);
  __m256d x1 = _mm256_loadu_pd(state), x2 = _mm256_loadu_pd(state + L);
  __m256d y1 = _mm256_loadu_pd(state + 2 * L), y2 = _mm256_loadu_pd(state + 3 * L);
  for (std::size_t i = 0; i < count; ++i) {
    float* const v = block + i * L;
    const __m256d x = _mm256_cvtps_pd(_mm_loadu_ps(v));
    const __m256d y = _mm256_fmadd_pd(
        a2, y2, _mm256_fmadd_pd(a1, y1, _mm256_fmadd_pd(b0, x, _mm256_fmadd_pd(b2, x2, _mm256_mul_pd(b1, x1)))));
    const __m128 o = _mm256_cvtpd_ps(y);
    const __m128 tiny = _mm_cmp_ps(_mm_andnot_ps(sign, o), smallest, _CMP_LT_OQ);
    _mm_storeu_ps(v, _mm_blendv_ps(o, _mm_and_ps(sign, o), tiny));
    x2 = x1;
    x1 = x;
    y2 = y1;
    y1 = y;
  }
  _mm256_storeu_pd(state, x1);
  _mm256_storeu_pd(state + L, x2);
  _mm256_storeu_pd(state + 2 * L, y1);
  _mm256_storeu_pd(state + 3 * L, y2);
}
#endif

}  // namespace

LaneChain::LaneChain(std::span<const Coefficients> stages)
    : stages_(stages.begin(), stages.end()), state_(stages.size() * 4 * L, 0.0) {}

void LaneChain::run(std::span<float> block) {
  jsmath::ExactFloatScope exact;
  const std::size_t count = block.size() / L;
#ifdef QV_FILTERS_FMA_CLONE
  static const bool avx2 = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
  if (avx2) {
    for (std::size_t s = 0; s < stages_.size(); ++s) lanes_stage_avx2(stages_[s], &state_[s * 4 * L], block.data(), count);
    return;
  }
#endif
  for (std::size_t s = 0; s < stages_.size(); ++s) lanes_stage(stages_[s], &state_[s * 4 * L], block.data(), count);
}

std::vector<float> chain(std::span<const FilterSpec> stages, std::span<const float> samples) {
  jsmath::ExactFloatScope exact;
  std::vector<float> out(samples.begin(), samples.end());
  for (const FilterSpec& stage : stages) filter_in_place(coefficients(stage), out);
  return out;
}

}  // namespace qvsound::webaudio
