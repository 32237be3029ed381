#include "sound/filters/biquad.h"

#include <cmath>
#include <limits>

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

[[gnu::always_inline]] inline void run_stage(const Coefficients& k, std::span<float> samples) {
  double x1 = 0.0;
  double x2 = 0.0;
  double y1 = 0.0;
  double y2 = 0.0;
  for (float& v : samples) {
    const double x = v;
    const double y = std::fma(k.a2, y2, std::fma(k.a1, y1, std::fma(k.b0, x, std::fma(k.b2, x2, k.b1 * x1))));
    float o = static_cast<float>(y);
    if (std::fabs(o) < SMALLEST_NORMAL) o = std::copysign(0.0f, o);
    v = o;
    // The recursion keeps the f64 value, not the stored f32.
    x2 = x1;
    x1 = x;
    y2 = y1;
    y1 = y;
  }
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

std::vector<float> chain(std::span<const FilterSpec> stages, std::span<const float> samples) {
  jsmath::ExactFloatScope exact;
  std::vector<float> out(samples.begin(), samples.end());
  for (const FilterSpec& stage : stages) filter_in_place(coefficients(stage), out);
  return out;
}

}  // namespace qvsound::webaudio
