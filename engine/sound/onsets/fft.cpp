#include "sound/onsets/fft.h"

#include <utility>

#include "sound/jsmath/jsmath.h"

namespace qvsound {

Fft::Fft(std::uint64_t size) : size_(size) {
  for (std::uint64_t c = 2; c != 0 && c <= size; c *= 2) {
    const double angle = -6.283185307179586 / static_cast<double>(c);
    stages_.emplace_back(jsmath::chrome::cos(angle), jsmath::chrome::sin(angle));
  }
}

void Fft::run(std::span<double> re, std::span<double> im) const {
  const std::uint64_t n = size_;
  if (re.size() != n || im.size() != n || n == 0 || (n & (n - 1)) != 0) return;
  std::uint64_t j = 0;
  for (std::uint64_t i = 1; i < n; ++i) {
    std::uint64_t bit = n / 2;
    while ((j & bit) != 0) {
      j &= ~bit;
      bit /= 2;
    }
    j |= bit;
    if (i < j) {
      std::swap(re[i], re[j]);
      std::swap(im[i], im[j]);
    }
  }
  std::uint64_t c = 2;
  for (const auto& [wr, wi] : stages_) {
    const std::uint64_t half = c / 2;
    for (std::uint64_t b = 0; b < n; b += c) {
      double cr = 1.0, ci = 0.0;
      for (std::uint64_t k = 0; k < half; ++k) {
        const double t = re[b + half + k];
        const double u = im[b + half + k];
        const double v = re[b + k];
        const double a = im[b + k];
        const double xr = cr * t - ci * u;
        const double xi = u * cr + t * ci;
        re[b + half + k] = v - xr;
        im[b + half + k] = a - xi;
        re[b + k] = xr + v;
        im[b + k] = xi + a;
        const double nr = wr * cr - wi * ci;
        const double ni = ci * wr + cr * wi;
        cr = nr;
        ci = ni;
      }
    }
    c *= 2;
  }
}

}  // namespace qvsound
