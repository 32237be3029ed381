// fdlibm sine and cosine as the studio's browser computes them, with every
// product-plus-term of the kernels fused (one rounding) and the argument
// reduction by pi/2 for |x| up to 2^20*pi/2 (about 1,647,099.33). Beyond that
// the platform's std::sin and std::cos are used instead of fdlibm's large
// reduction. NaN and infinities give NaN. Pure; any thread.
#pragma once

#include <cstdint>
#include <optional>

namespace qv::fdlibm {

// x = n*pi/2 + y0 + y1, with |y0 + y1| <= about pi/4 and y1 the tail of y0.
struct Reduction {
  int32_t n = 0;
  double y0 = 0;
  double y1 = 0;
};

// Reduction of x by pi/2. |x| <= pi/4 gives {0, x, 0}; nothing beyond
// 2^20*pi/2, and for NaN and infinities.
std::optional<Reduction> rem_pio2(double x);

double sin(double x);
double cos(double x);

}  // namespace qv::fdlibm
