// Test support only: the CPU twin of the HUD tracker's four passes, in f32
// steps as the shaders take them (the seeded values, reproducible sine and
// refined divisions fused as the shaders fuse them). A pixel within a hair
// of a hard edge (a box, a label cell, a dash) is fragile; a subject sample
// within a hair of the mask threshold leaves the case uncovered.
#pragma once

#include <array>
#include <optional>
#include <vector>

#include "render/gpu/gpu.h"
#include "render/node/twin_math.h"
#include "render/uniform/blocks/overlay.h"
#include "render/uniform/blocks/shared.h"

namespace qv::fx::hud_tracker::model {

using Rgba = std::array<float, 4>;
using Pixel = qv::test::twin::Pixel;

struct Stats {
  int32_t min_x = 0, max_x = 0, min_y = 0, max_y = 0;
  uint32_t sum_x = 0, sum_y = 0, count = 0;
};

// The gather pass over a grid of `grid` samples.
std::optional<Stats> gather(const std::vector<Rgba>& source, Size source_size, Size grid,
                            const blocks::HudParams& params);

// The node pass: positions then colours, 60 of each.
std::array<std::array<float, 4>, 120> place_nodes(const std::vector<Rgba>& source, Size source_size,
                                                  const Stats& stats, const blocks::HudParams& params);

// The frame, the source showing through.
std::optional<std::vector<Pixel>> draw(const std::vector<Rgba>& source, Size source_size, Size output, Size grid,
                                       const blocks::HudParams& params, const blocks::MovesParams& moves);

}  // namespace qv::fx::hud_tracker::model
