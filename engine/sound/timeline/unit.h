// Private to the timeline module.
#pragma once

#include <algorithm>
#include <cmath>

namespace qvsound::timeline_detail {

// 0 ... 1, with NaN giving 0.
inline double clamp_unit(double v) {
  if (std::isnan(v)) return 0.0;
  return std::min(std::max(v, 0.0), 1.0);
}

}  // namespace qvsound::timeline_detail
