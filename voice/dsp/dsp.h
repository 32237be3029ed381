// Signal processing around the separation model: the STFT of a segment
// (periodic Hann window, reflect padding, 1/sqrt(n) scaling), its inverse,
// the windowed-sinc polyphase resampler, and the complex-as-channels packing
// of a spectrogram. CPU only, on the calling thread; a `Stft` is read-only
// after `create`.
#pragma once

#include <complex>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "base/result.h"
#include "errors/errors.h"

namespace qvvoice {

using Complex = std::complex<float>;

class Stft {
 public:
  // Refuses a hop other than n_fft / 4 ("HTDemucs requires hop_length ==
  // n_fft / 4") and an n_fft below 4 or odd.
  static qv::Result<Stft> create(std::size_t n_fft, std::size_t hop_length);

  // ceil(len / hop) frames of n_fft / 2 bins, frame-major (Nyquist dropped).
  // The signal holds at least 2 samples.
  Outcome<std::vector<Complex>, DemucsError> forward(std::span<const float> signal) const;
  // `length` samples from frames of n_fft / 2 + 1 bins; a trailing partial
  // frame is ignored.
  Outcome<std::vector<float>, DemucsError> inverse(std::span<const Complex> spectrum, std::size_t length) const;

  const std::vector<float>& window() const { return window_; }
  std::size_t n_fft() const { return n_fft_; }
  std::size_t hop_length() const { return hop_; }

 private:
  struct Plans;
  std::vector<float> window_;
  std::shared_ptr<Plans> plans_;
  std::size_t n_fft_ = 0;
  std::size_t hop_ = 0;
};

// The reflect padding of the forward transform (x holds at least 1 sample,
// at least 2 when `right` > 0).
std::vector<float> reflect_pad(std::span<const float> x, std::size_t left, std::size_t right);

// Resamples one channel; equal rates or no samples give a copy. Both rates
// are above 0.
std::vector<float> resample_channel(std::span<const float> samples, std::uint32_t from_hz, std::uint32_t to_hz);

// Packs a frame-major spectrum of n_fft / 2 bins per frame into planes
// [2, F, T] (real then imaginary, time fastest). T = spectrum size / F.
std::vector<float> complex_to_cac(std::span<const Complex> spectrum, std::size_t n_fft);

// Unpacks 2 x F x T planes into T frames of F + 1 bins (Nyquist bin zero).
// Fails when `data` holds fewer than F x T values.
qv::Result<std::vector<Complex>> cac_data_to_complex(std::span<const float> data, std::size_t bins,
                                                     std::size_t frames);

}  // namespace qvvoice
