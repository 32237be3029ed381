#include "sound/jsmath/script.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace qvsound::js {

namespace {

// Stable bottom-up merge sort on `a < b` only. Well defined for any
// comparison results (a NaN just compares as equal to everything), unlike
// std::stable_sort, which needs a strict weak order.
void merge_sort(std::vector<double>& v) {
  const std::size_t n = v.size();
  if (n < 2) return;
  // Without NaN `a < b` is a strict weak order, and every stable sort gives
  // the same sequence (equal values, +0 and -0 among them, keep their order).
  if (std::none_of(v.begin(), v.end(), [](double x) { return std::isnan(x); })) {
    std::stable_sort(v.begin(), v.end(), [](double a, double b) { return a < b; });
    return;
  }
  std::vector<double> tmp(n);
  std::vector<double>* from = &v;
  std::vector<double>* to = &tmp;
  for (std::size_t width = 1; width < n; width *= 2) {
    for (std::size_t lo = 0; lo < n; lo += 2 * width) {
      const std::size_t mid = std::min(lo + width, n);
      const std::size_t hi = std::min(lo + 2 * width, n);
      std::size_t i = lo;
      std::size_t j = mid;
      std::size_t k = lo;
      // Take from the right run only when it is strictly less: stability.
      while (i < mid && j < hi) (*to)[k++] = ((*from)[j] < (*from)[i]) ? (*from)[j++] : (*from)[i++];
      while (i < mid) (*to)[k++] = (*from)[i++];
      while (j < hi) (*to)[k++] = (*from)[j++];
    }
    std::swap(from, to);
  }
  if (from != &v) v.swap(*from);
}

template <class T>
std::vector<double> sorted_copy(std::span<const T> values) {
  std::vector<double> out(values.begin(), values.end());
  merge_sort(out);
  return out;
}

double pick(const std::vector<double>& s, double q) {
  const double n = static_cast<double>(s.size());
  const double i = std::floor(q * (n - 1.0));
  if (!(i >= 0.0 && i < n)) return 0.0;
  return or_zero(s[static_cast<std::size_t>(i)]);
}

}  // namespace

std::vector<double> sorted(std::span<const double> values) { return sorted_copy(values); }
std::vector<double> sorted(std::span<const float> values) { return sorted_copy(values); }
std::vector<double> sorted(std::initializer_list<double> values) {
  return sorted(std::span<const double>(values.begin(), values.size()));
}

// pick(sorted(values), q). Without NaN only the value at the picked place
// matters, and any selection finds it: equal values differ at most in the
// sign of zero, which or_zero drops.
template <class T>
double quantile_of(std::span<const T> values, double q) {
  const double n = static_cast<double>(values.size());
  const double i = std::floor(q * (n - 1.0));
  if (!(i >= 0.0 && i < n)) return 0.0;
  if (std::any_of(values.begin(), values.end(), [](T x) { return std::isnan(x); })) return pick(sorted(values), q);
  std::vector<double> v(values.begin(), values.end());
  const auto at = v.begin() + static_cast<std::ptrdiff_t>(i);
  std::nth_element(v.begin(), at, v.end(), [](double a, double b) { return a < b; });
  return or_zero(*at);
}

double quantile(std::span<const double> values, double q) { return quantile_of(values, q); }
double quantile(std::span<const float> values, double q) { return quantile_of(values, q); }
double quantile(std::initializer_list<double> values, double q) {
  return quantile(std::span<const double>(values.begin(), values.size()), q);
}

}  // namespace qvsound::js
