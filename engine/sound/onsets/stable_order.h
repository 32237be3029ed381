// Stable ordering by a "goes before" predicate that need not be a strict
// weak order (NaN keys compare as equal to everything): a merge sort that
// takes from the right run only when its head goes before the left head.
// Internal to the sound analysis.
#pragma once

#include <cstddef>
#include <utility>
#include <vector>

namespace qvsound::order {

template <class T, class Before>
void stable_sort_by(std::vector<T>& items, Before before) {
  const std::size_t n = items.size();
  if (n < 2) return;
  std::vector<T> buffer(n);
  std::vector<T>* from = &items;
  std::vector<T>* to = &buffer;
  for (std::size_t width = 1; width < n; width *= 2) {
    for (std::size_t lo = 0; lo < n; lo += 2 * width) {
      const std::size_t mid = std::min(n, lo + width);
      const std::size_t hi = std::min(n, lo + 2 * width);
      std::size_t i = lo, j = mid, k = lo;
      while (i < mid && j < hi) {
        if (before((*from)[j], (*from)[i])) {
          (*to)[k++] = std::move((*from)[j++]);
        } else {
          (*to)[k++] = std::move((*from)[i++]);
        }
      }
      while (i < mid) (*to)[k++] = std::move((*from)[i++]);
      while (j < hi) (*to)[k++] = std::move((*from)[j++]);
    }
    std::swap(from, to);
  }
  if (from != &items) items = std::move(*from);
}

}  // namespace qvsound::order
