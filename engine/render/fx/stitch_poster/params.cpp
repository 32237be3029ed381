/*
 * Turns named parameters into the stitch grid, the cluster count, a fixed set of random draws and
 * the uniform block of one frame. pack_stitch_params() builds on grid_counts() and
 * cluster_count(), so the block agrees with what those two report to other callers. No state is
 * kept: the same parameters, output, clock and shift flag give the same block.
 */
#include "render/fx/stitch_poster/params.h"

#include <algorithm>
#include <cmath>

#include "render/js/js.h"
#include "render/shared/motion/packing.h"
#include "render/shared/reading/reading.h"

namespace qv::fx::stitch_poster {

namespace {

using reading::number_or;

}  // namespace

// Unsigned wrap-around makes seed + k * step equal to k separate additions, so a draw is reached
// without computing the ones before it.
double mulberry32(uint32_t seed, uint32_t k) {
  // The state after k calls, then the output mix of the last one.
  uint32_t t = seed + k * 0x6D2B79F5u;
  t = (t ^ (t >> 15)) * (t | 1u);
  t ^= t + (t ^ (t >> 7)) * (t | 61u);
  return static_cast<double>(t ^ (t >> 14)) / 4294967296.0;
}

Size grid_counts(const params::Get& params, Size output) {
  const double p = std::max(4 * motion::pixel_scale_of(params), number_or(params, key("stitch"), 8));
  return {static_cast<uint32_t>(std::max(4.0, std::floor(output.width / p))),
          static_cast<uint32_t>(std::max(4.0, std::floor(output.height / p)))};
}

double cluster_count(const params::Get& params) {
  return std::clamp(std::floor(number_or(params, key("colors"), 5) + 0.5), 2.0, 40.0);
}

blocks::StitchParams pack_stitch_params(const params::Get& params, Size output, const motion::LoopClock& clock,
                                        bool shift_move) {
  const Size g = grid_counts(params, output);
  const double w = output.width, h = output.height;
  blocks::StitchParams p;
  // The cell is the output divided by the whole count, so the grid fills the output: width 100 at
  // stitch 8 gives 12 columns of 8.33.
  p.grid = {static_cast<double>(g.width), static_cast<double>(g.height), w / g.width, h / g.height};
  p.size = {w, h, cluster_count(params), 128.0 / 255.0};
  p.look = {number_or(params, key("saturation"), 1.5), number_or(params, key("contrast"), 1.15),
            std::max(number_or(params, key("jitter"), 0.5), 0.0), std::max(number_or(params, key("thread"), 0.26), 0.0)};
  const double drift = std::clamp(number_or(params, key("drift"), 0), 0.0, 1.5);
  double phase = 0;
  if (drift > 0) {
    const double speed = js::number(params.at(key("driftSpeed")));
    const double rate = std::isfinite(speed) ? std::max(speed, 0.05) / 5 : 0.2;
    // Whole passes per loop make the phase meet itself at the loop's end. Speed 2 over a loop of 5
    // is rate 0.4 and 2 passes, so progress 0.3 gives phase 0.6.
    const double passes = rate > 0.0001 ? std::max(1.0, std::floor(rate * clock.loop + 0.5)) : 0;
    const double x = passes * clock.progress;
    phase = x - std::floor(x);
  }
  p.finish = {std::max(number_or(params, key("sheen"), 0.35), 0.0), drift, phase,
              std::max(number_or(params, key("emissiveGain"), 1), 0.0)};
  const auto ground = js::hex_to_linear(params.at(key("background")));
  const std::array<double, 3> g3 = ground.value_or(std::array<double, 3>{0.0075, 0.0055, 0.0038});
  p.ground = {g3[0], g3[1], g3[2], js::truthy(params.at(key("transparent"))) ? 0.0 : 1.0};
  p.extra = {shift_move ? 7.0 : 0.0, motion::pixel_scale_of(params), 0, 0};
  return p;
}

blocks::SeedParams seed_draws() {
  blocks::SeedParams s;
  for (uint32_t k = 0; k < 40; ++k) {
    blocks::V4& lane = s.lanes[k / 4];
    // The generator counts from 1, so k = 9 takes draw 10 and stores it in lanes[2].y.
    const double d = mulberry32(4242, k + 1);
    switch (k % 4) {
      case 0: lane.x = d; break;
      case 1: lane.y = d; break;
      case 2: lane.z = d; break;
      default: lane.w = d; break;
    }
  }
  return s;
}

uint32_t vote_stride(Size grid) {
  // The product is taken in 64 bits so that it cannot overflow. Grids under 6000 cells divide to
  // 0, hence the lower bound of 1.
  return std::max<uint32_t>(1, static_cast<uint32_t>((uint64_t{grid.width} * grid.height) / 6000));
}

}  // namespace qv::fx::stitch_poster
