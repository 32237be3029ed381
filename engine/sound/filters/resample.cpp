#include "sound/filters/resample.h"

#include <cmath>
#include <cstdint>
#include <cstddef>
#include <exception>
#include <string>

#ifdef __linux__
#include <sys/mman.h>
#include <unistd.h>
#endif

#include "sound/filters/rate_check.h"
#include "sound/jsmath/exact_float.h"
#include "sound/jsmath/script.h"

namespace qvsound::webaudio {

namespace {

qv::Result<std::size_t> output_count(std::size_t in_count, double rate) {
  QV_TRY(detail::check_rate(rate));
  return StreamResampler::output_count(in_count, rate);
}

qv::Error too_large(std::size_t out_count, double rate) {
  return qv::make_error(qv::ErrorKind::invalid, "resampled length (" + std::to_string(out_count) + " samples from " +
                                                    detail::number_text(rate) + " Hz) is too large");
}

// out[i] for i < out_count from in[0 .. in_count). Each output is written
// after the inputs it reads; `before_last` and `last` are the final two
// inputs as they were before any output was written.
void interpolate(const float* in, std::size_t in_count, float* out, std::size_t out_count, double rate) {
  const double before_last = in_count >= 2 ? static_cast<double>(in[in_count - 2]) : 0.0;
  const double last = in_count >= 1 ? static_cast<double>(in[in_count - 1]) : 0.0;
  const double step = rate / ANALYSIS_RATE;
  double pos = 0.0;
  for (std::size_t i = 0; i < out_count; ++i) {
    const std::size_t idx = js::to_index(std::trunc(pos));
    const double frac = pos - static_cast<double>(idx);
    if (idx >= in_count) {
      out[i] = 0.0f;
    } else if (idx + 1 < in_count || idx == 0) {
      const double u = in[idx];
      const double w = idx + 1 < in_count ? static_cast<double>(in[idx + 1]) : u;
      out[i] = static_cast<float>(w * frac + (1.0 - frac) * u);
    } else {
      // Past the last sample: continue along the last step.
      out[i] = static_cast<float>(frac * (last - before_last) + last);
    }
    pos = pos + step;
  }
}

}  // namespace

StreamResampler::StreamResampler(double rate, std::size_t channels)
    : rate_(rate), step_(rate / ANALYSIS_RATE), last_(channels, 0.0), before_last_(channels, 0.0) {}

std::size_t StreamResampler::output_count(std::size_t inputs, double rate) {
  return js::to_index(std::ceil(static_cast<double>(inputs) * ANALYSIS_RATE / rate));
}

void StreamResampler::take(std::span<const std::span<const float>> blocks, std::span<std::vector<float>> out) {
  const std::size_t channels = last_.size();
  if (channels == 0) return;
  const std::size_t count = blocks[0].size();
  const std::size_t had = inputs_;
  const std::size_t have = had + count;
  if (rate_ == ANALYSIS_RATE) {
    for (std::size_t c = 0; c < channels; ++c) out[c].insert(out[c].end(), blocks[c].begin(), blocks[c].end());
    inputs_ = outputs_ = have;
    return;
  }
  // An output is settled once the input after its position is in: then it
  // is the interpolation however the input goes on. Never more outputs than
  // the inputs so far give.
  const std::size_t most = output_count(have, rate_);
  for (; outputs_ < most; ++outputs_) {
    const std::size_t idx = static_cast<std::size_t>(pos_);  // pos_ >= 0: trunc
    if (idx + 1 >= have) break;
    const double frac = pos_ - static_cast<double>(idx);
    // Inputs idx and idx + 1, idx >= had - 1.
    for (std::size_t c = 0; c < channels; ++c) {
      const std::span<const float> block = blocks[c];
      const double u = idx >= had ? static_cast<double>(block[idx - had]) : last_[c];
      const double w = block[idx + 1 - had];
      out[c].push_back(static_cast<float>(w * frac + (1.0 - frac) * u));
    }
    pos_ = pos_ + step_;
  }
  for (std::size_t c = 0; c < channels && count > 0; ++c) {
    before_last_[c] = count >= 2 ? static_cast<double>(blocks[c][count - 2]) : last_[c];
    last_[c] = blocks[c][count - 1];
  }
  inputs_ = have;
}

void StreamResampler::finish(std::span<std::vector<float>> out) {
  if (rate_ == ANALYSIS_RATE) return;
  const std::size_t n = inputs_;
  const std::size_t count = output_count(n, rate_);
  // As interpolate does with in_count n, from where take stopped: idx is
  // never below n - 1, so only the last input is read.
  for (; outputs_ < count; ++outputs_) {
    const std::size_t idx = js::to_index(std::trunc(pos_));
    const double frac = pos_ - static_cast<double>(idx);
    for (std::size_t c = 0; c < last_.size(); ++c) {
      if (idx >= n) {
        out[c].push_back(0.0f);
      } else if (idx == 0) {  // a single input: held
        out[c].push_back(static_cast<float>(last_[c] * frac + (1.0 - frac) * last_[c]));
      } else {
        out[c].push_back(static_cast<float>(frac * (last_[c] - before_last_[c]) + last_[c]));
      }
    }
    pos_ = pos_ + step_;
  }
}

qv::Result<std::vector<float>> resample_to_24k(std::span<const float> samples, double rate) {
  jsmath::ExactFloatScope exact;
  const qv::Result<std::size_t> out_count = output_count(samples.size(), rate);
  if (!out_count) return out_count.error();
  std::vector<float> out;
  try {
    out.resize(*out_count);
  } catch (const std::exception&) {
    return too_large(*out_count, rate);
  }
  interpolate(samples.data(), samples.size(), out.data(), out.size(), rate);
  return out;
}

qv::Result<void> resample_to_24k_in_place(std::vector<float>& samples, double rate) {
  jsmath::ExactFloatScope exact;
  const qv::Result<std::size_t> out_count = output_count(samples.size(), rate);
  if (!out_count) return out_count.error();
  if (!(rate >= ANALYSIS_RATE)) {  // more outputs than inputs: a new buffer
    qv::Result<std::vector<float>> out = resample_to_24k(samples, rate);
    if (!out) return out.error();
    samples = std::move(out).value();
    return {};
  }
  // Output i reads inputs from i on (the position advances at least one
  // input per output), so it may take input i's place.
  interpolate(samples.data(), samples.size(), samples.data(), *out_count, rate);
  samples.resize(*out_count);
#ifdef __linux__
  // The whole pages past the output go back to the system now, not when the
  // buffer is freed.
  const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
  const auto from = (reinterpret_cast<std::uintptr_t>(samples.data() + samples.size()) + page - 1) / page * page;
  const auto to = reinterpret_cast<std::uintptr_t>(samples.data() + samples.capacity()) / page * page;
  if (to > from) madvise(reinterpret_cast<void*>(from), to - from, MADV_DONTNEED);
#endif
  return {};
}

}  // namespace qvsound::webaudio
