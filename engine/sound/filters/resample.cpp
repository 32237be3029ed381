#include "sound/filters/resample.h"

#include <cmath>
#include <cstddef>
#include <exception>
#include <string>

#include "sound/filters/rate_check.h"
#include "sound/jsmath/exact_float.h"
#include "sound/jsmath/script.h"

namespace qvsound::webaudio {

qv::Result<std::vector<float>> resample_to_24k(std::span<const float> samples, double rate) {
  QV_TRY(detail::check_rate(rate));
  jsmath::ExactFloatScope exact;
  const std::size_t in_count = samples.size();
  const double total = static_cast<double>(in_count) * ANALYSIS_RATE;
  const std::size_t out_count = js::to_index(std::ceil(total / rate));

  std::vector<float> out;
  try {
    out.resize(out_count);
  } catch (const std::exception&) {
    return qv::make_error(qv::ErrorKind::invalid, "resampled length (" + std::to_string(out_count) +
                                                      " samples from " + detail::number_text(rate) + " Hz) is too large");
  }

  const double step = rate / ANALYSIS_RATE;
  double pos = 0.0;
  for (std::size_t i = 0; i < out_count; ++i) {
    const std::size_t idx = js::to_index(std::trunc(pos));
    const double frac = pos - static_cast<double>(idx);
    if (idx >= in_count) {
      out[i] = 0.0f;
    } else if (idx + 1 < in_count || idx == 0) {
      const double u = samples[idx];
      const double w = idx + 1 < in_count ? static_cast<double>(samples[idx + 1]) : u;
      out[i] = static_cast<float>(w * frac + (1.0 - frac) * u);
    } else {
      // Past the last sample: continue along the last step.
      const double a = samples[in_count - 2];
      const double b = samples[in_count - 1];
      out[i] = static_cast<float>(frac * (b - a) + b);
    }
    pos = pos + step;
  }
  return out;
}

}  // namespace qvsound::webaudio
