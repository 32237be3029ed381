// Private to the filters module: the sample-rate check shared by the
// resampler and the band filter.
#pragma once

#include <charconv>
#include <cmath>
#include <string>

#include "base/result.h"

namespace qvsound::webaudio::detail {

// Shortest text that reads back to `v`.
inline std::string number_text(double v) {
  char buf[32];
  const auto end = std::to_chars(buf, buf + sizeof buf, v).ptr;
  return std::string(buf, end);
}

inline qv::Result<void> check_rate(double rate) {
  if (std::isfinite(rate) && rate > 0.0) return {};
  return qv::make_error(qv::ErrorKind::invalid,
                        "sample rate (" + number_text(rate) + ") is not a positive finite number");
}

}  // namespace qvsound::webaudio::detail
