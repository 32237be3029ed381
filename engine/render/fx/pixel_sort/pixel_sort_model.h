// A CPU twin of the pixel sort programs for the pixel tests: the keys pass
// (tone stage, gates and reaches in the same f32 steps, fused where the
// shaders fuse), the walk's streak list, a stable sort of each streak on
// (key, position) placed with the atomic maximum's rule, and the resolve
// pass with its sub-samples, gains and the shared sound moves as the motion
// model covers them.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "render/fx/pixel_sort/params.h"
#include "render/gpu/gpu.h"
#include "render/node/twin_math.h"
#include "render/uniform/blocks/shared.h"

namespace qv::fx::pixel_sort::model {

using Rgba = std::array<float, 4>;

using Pixel = qv::test::twin::Pixel;

// The sort map the frame leaves: the identity without line work, else each
// pixel's source index with bit 31 set where a streak placed it.
std::vector<uint32_t> sort_map(const std::vector<Rgba>& source, const SortPlan& plan);

// The output of `plan` over `source` (its size is the plan's document) into
// an output of the plan's raster size; nothing when the moves block asks
// for a case the motion model does not cover.
std::optional<std::vector<Pixel>> draw(const std::vector<Rgba>& source, const SortPlan& plan,
                                       const blocks::MovesParams& moves);

}  // namespace qv::fx::pixel_sort::model
