/*
 * Turns a signal into scaled half-spectra and back, resamples a channel, and repacks spectra
 * between frame order and channel planes. For a round trip, forward's output goes through
 * complex_to_cac, which splits it into planes, and cac_data_to_complex, which puts back a zero
 * Nyquist bin; inverse expects that extra bin. Both transforms share the window and the plans that
 * create builds, and must agree on padding and on the two outer frames left out at each end.
 */
#include "dsp/dsp.h"

#include <kiss_fftr.h>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <string>

namespace qvvoice {

// Copies of a Stft share one set of plans, freed with the last copy. kiss_fftr uses scratch space
// inside a plan, so calls on copies must not overlap between threads.
struct Stft::Plans {
  kiss_fftr_cfg forward = nullptr;
  kiss_fftr_cfg inverse = nullptr;
  ~Plans() {
    kiss_fftr_free(forward);
    kiss_fftr_free(inverse);
  }
};

qv::Result<Stft> Stft::create(std::size_t n_fft, std::size_t hop_length) {
  if (hop_length != n_fft / 4) {
    return qv::make_error(qv::ErrorKind::invalid, "HTDemucs requires hop_length == n_fft / 4");
  }
  // The hop test alone lets small or odd sizes through: 5 with hop 1 and 2 with hop 0 both pass it
  // and are refused here.
  if (n_fft < 4 || n_fft % 2 != 0) {
    return qv::make_error(qv::ErrorKind::invalid, "FFT size (" + std::to_string(n_fft) + ") is not even and at least 4");
  }
  Stft s;
  s.n_fft_ = n_fft;
  s.hop_ = hop_length;
  s.window_.resize(n_fft);
  const float n = static_cast<float>(n_fft);
  for (std::size_t i = 0; i < n_fft; ++i) {
    // Dividing by n, not n - 1, makes the window periodic: for 4096, sample 0 gives 0, 1024 gives
    // 0.5 and 2048 gives 1.
    float angle = static_cast<float>(i) * 6.2831855f / n;
    s.window_[i] = (1.0f - std::cos(angle)) * 0.5f;
  }
  auto plans = std::make_shared<Plans>();
  plans->forward = kiss_fftr_alloc(static_cast<int>(n_fft), 0, nullptr, nullptr);
  plans->inverse = kiss_fftr_alloc(static_cast<int>(n_fft), 1, nullptr, nullptr);
  // If one plan was made and the other was not, the Plans destructor frees it on this return.
  if (plans->forward == nullptr || plans->inverse == nullptr) {
    return qv::make_error(qv::ErrorKind::internal, "the FFT of size " + std::to_string(n_fft) + " cannot be planned");
  }
  s.plans_ = std::move(plans);
  return s;
}

std::vector<float> reflect_pad(std::span<const float> x, std::size_t left, std::size_t right) {
  const std::size_t len = x.size();
  std::vector<float> out;
  out.reserve(len + left + right);
  // The modulo lets a pad be longer than the signal: for {0, 1, 2, 3} and left 5 the indices 5, 4,
  // 3, 2, 1 wrap to 1, 0, 3, 2, 1.
  for (std::size_t n = left; n >= 1; --n) out.push_back(x[n % len]);
  out.insert(out.end(), x.begin(), x.end());
  for (std::size_t j = 1; j <= right; ++j) out.push_back(x[len - 1 - (j % (len - 1))]);
  return out;
}

Outcome<std::vector<Complex>, DemucsError> Stft::forward(std::span<const float> signal) const {
  const std::size_t len = signal.size();
  if (len < 2) return DemucsError{DemucsError::Kind::dsp, "forward FFT failed: the signal has fewer than 2 samples"};
  const std::size_t hop = hop_, n = n_fft_;
  const std::size_t frames = (len + hop - 1) / hop;
  const std::size_t pad = (hop / 2) * 3;
  // The right pad also fills the last hop. With hop 1024, 343980 samples make 336 frames, so it is
  // 1536 + 344064 - 343980 = 1620.
  std::vector<float> first = reflect_pad(signal, pad, pad + frames * hop - len);
  std::vector<float> padded = reflect_pad(first, n / 2, n / 2);

  const float scale = 1.0f / std::sqrt(static_cast<float>(n));
  std::vector<float> input(n);
  std::vector<kiss_fft_cpx> output(n / 2 + 1);
  std::vector<Complex> out;
  out.reserve(frames * (n / 2));
  // The padded signal has room for frames + 4 frames; the first two and last two are skipped.
  // Frame k = 2 starts 1536 samples before the signal when n is 4096.
  for (std::size_t k = 2; k < frames + 2; ++k) {
    const float* frame = padded.data() + k * hop;
    for (std::size_t i = 0; i < n; ++i) input[i] = frame[i] * window_[i];
    kiss_fftr(plans_->forward, input.data(), output.data());
    // The loop stops before bin n / 2, which drops the Nyquist bin.
    for (std::size_t b = 0; b < n / 2; ++b) out.emplace_back(output[b].r * scale, output[b].i * scale);
  }
  return out;
}

Outcome<std::vector<float>, DemucsError> Stft::inverse(std::span<const Complex> spectrum, std::size_t length) const {
  const std::size_t hop = hop_, n = n_fft_, bins = n / 2 + 1;
  const std::size_t frames = spectrum.size() / bins;
  const std::size_t total = (frames + 3) * hop + n;
  // Where the signal starts after both pads of forward: 2048 + 1536 = 3584 for n = 4096.
  const std::size_t offset = n / 2 + (hop / 2) * 3;
  if (offset + length > total) {
    return DemucsError{DemucsError::Kind::dsp, "inverse FFT failed: the length (" + std::to_string(length) +
                                                   ") is beyond the " + std::to_string(frames) + " frames"};
  }
  std::vector<float> sum(total, 0.0f), weight(total, 0.0f);
  std::vector<kiss_fft_cpx> input(bins);
  std::vector<float> output(n);
  const float root = std::sqrt(static_cast<float>(n));
  for (std::size_t b = 0; b < frames + 4; ++b) {
    // The four frames forward left out are silent, yet their window still counts in `weight`, so
    // samples near the ends come back quieter.
    if (b < 2 || b >= frames + 2) {
      for (auto& c : input) c = {0.0f, 0.0f};
    } else {
      const Complex* frame = spectrum.data() + (b - 2) * bins;
      for (std::size_t i = 0; i < bins; ++i) input[i] = {frame[i].real(), frame[i].imag()};
    }
    // The first and the Nyquist bin of a real signal have no imaginary part, so any in the input
    // is cleared.
    input[0].i = 0.0f;
    input[n / 2].i = 0.0f;
    kiss_fftri(plans_->inverse, input.data(), output.data());
    for (std::size_t i = 0; i < n; ++i) {
      // kiss_fftri does not scale, so its result is n times too large; forward's 1 / sqrt(n) and
      // this division together undo that.
      float y = output[i] / root;
      sum[b * hop + i] += y * window_[i];
      weight[b * hop + i] += window_[i] * window_[i];
    }
  }
  for (std::size_t i = 0; i < total; ++i) {
    // Sample 0 is reached by window value 0 alone, and dividing there would give NaN.
    if (weight[i] > 0.0f) sum[i] /= weight[i];
  }
  return std::vector<float>(sum.begin() + static_cast<std::ptrdiff_t>(offset),
                            sum.begin() + static_cast<std::ptrdiff_t>(offset + length));
}

std::vector<float> resample_channel(std::span<const float> samples, std::uint32_t from_hz, std::uint32_t to_hz) {
  const std::size_t len = samples.size();
  if (len == 0 || from_hz == to_hz || from_hz == 0 || to_hz == 0) return {samples.begin(), samples.end()};
  const std::uint32_t g = std::gcd(from_hz, to_hz);
  const std::uint64_t old_rate = from_hz / g, new_rate = to_hz / g;
  const double cutoff = static_cast<double>(std::min(old_rate, new_rate)) * 0.99;
  // Input samples needed on each side for six zero crossings of the sinc. From 48000 to 44100 Hz
  // the rates reduce to 160 and 147, the cutoff is 145.53 and the width is 7.
  const auto width = static_cast<std::uint64_t>(std::ceil(static_cast<double>(old_rate) * 6.0 / cutoff));
  const double scale = cutoff / static_cast<double>(old_rate);
  const std::uint64_t taps = 2 * width + old_rate;
  const double pi = 3.141592653589793;

  // One row of taps per output phase, since the phases repeat after new_rate outputs: 147 rows of
  // 174 taps in that example.
  std::vector<float> kernel(new_rate * taps);
  for (std::uint64_t i = 0; i < new_rate; ++i) {
    const double off = static_cast<double>(-(static_cast<float>(i) / static_cast<float>(new_rate)));
    for (std::uint64_t j = 0; j < taps; ++j) {
      double t = ((static_cast<double>(j) - static_cast<double>(width)) / static_cast<double>(old_rate) + off) * cutoff;
      // Beyond six crossings t is held at the edge, where the squared cosine is practically zero,
      // so those taps add nothing.
      t = std::clamp(t, -6.0, 6.0) * pi;
      double w = std::cos(t / 6.0 * 0.5);
      w *= w;
      double sinc = std::fabs(t) < 1e-10 ? 1.0 : std::sin(t) / t;
      kernel[i * taps + j] = static_cast<float>(sinc * w * scale);
    }
  }

  // Zeros on both sides let the last block read its full row of taps without leaving the buffer.
  std::vector<float> padded(len + 2 * width + old_rate, 0.0f);
  std::copy(samples.begin(), samples.end(), padded.begin() + static_cast<std::ptrdiff_t>(width));
  const std::uint64_t blocks = len / old_rate + 1;
  const double want = std::ceil(static_cast<double>(len) * static_cast<double>(new_rate) / static_cast<double>(old_rate));
  const std::uint64_t out_len = std::min(static_cast<std::uint64_t>(want), blocks * new_rate);
  std::vector<float> out(out_len);
  for (std::uint64_t b = 0; b < blocks; ++b) {
    for (std::uint64_t i = 0; i < new_rate; ++i) {
      const std::uint64_t m = b * new_rate + i;
      // The last block is usually partial: 1000 samples from 48000 to 44100 Hz give 7 blocks of
      // 147, but 919 outputs.
      if (m >= out_len) return out;
      const float* x = padded.data() + b * old_rate;
      const float* h = kernel.data() + i * taps;
      float acc = 0.0f;
      for (std::uint64_t k = 0; k < taps; ++k) acc += x[k] * h[k];
      out[m] = acc;
    }
  }
  return out;
}

std::vector<float> complex_to_cac(std::span<const Complex> spectrum, std::size_t n_fft) {
  const std::size_t bins = n_fft / 2;
  const std::size_t frames = bins == 0 ? 0 : spectrum.size() / bins;
  std::vector<float> out(2 * bins * frames, 0.0f);
  for (std::size_t f = 0; f < bins; ++f) {
    for (std::size_t t = 0; t < frames; ++t) {
      const Complex z = spectrum[t * bins + f];
      // Swaps frame order for bin order. With 2 bins and 3 frames, the value at t = 1, f = 1 moves
      // from index 3 to 4, its imaginary part to 10.
      out[f * frames + t] = z.real();
      out[(bins + f) * frames + t] = z.imag();
    }
  }
  return out;
}

qv::Result<std::vector<Complex>> cac_data_to_complex(std::span<const float> data, std::size_t bins, std::size_t frames) {
  const std::size_t mid = bins * frames;
  if (data.size() < mid) {
    return qv::make_error(qv::ErrorKind::internal, "mid > len (" + std::to_string(mid) + " > " +
                                                       std::to_string(data.size()) + ")");
  }
  std::vector<Complex> out(frames * (bins + 1));
  // With data between one and two planes long, bins that lack an imaginary value stay zero, real
  // part included. Zero frames give zero pairs, so the division below is not reached.
  const std::size_t pairs = std::min(mid, data.size() - mid);
  for (std::size_t k = 0; k < pairs; ++k) {
    const std::size_t f = k / frames, t = k % frames;
    out[t * (bins + 1) + f] = Complex(data[k], data[mid + k]);
  }
  return out;
}

}  // namespace qvvoice
