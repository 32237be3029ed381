// A CPU twin of the thermal node for the pixel tests: the field, blur,
// feedback and look passes in the shaders' f32 steps, every stored field
// texel rounded to binary16, over targets of its own that follow the
// node's frame plan and history (History). The source is read with bilinear
// weights where the GPU uses its sampler, and the platform pow and sine
// stand in for the GPU's, so answers are close, not bit-equal. Pixels whose
// result hangs on a decision within a hair of its edge are marked fragile.
#pragma once

#include <array>
#include <optional>
#include <vector>

#include "render/fx/thermal/history.h"
#include "render/gpu/gpu.h"
#include "render/node/twin_math.h"
#include "render/params/params.h"
#include "render/shared/motion/motion.h"
#include "render/uniform/blocks/shared.h"

namespace qv::fx::thermal::model {

using Rgba = std::array<float, 4>;

using Pixel = qv::test::twin::Pixel;

// One work target of the field size.
struct Field {
  Size size;
  std::vector<Rgba> px;
};

class Thermal {
 public:
  // One frame of the node: `source` is a picture of `size` (rows from the
  // top), drawn into an output of the same size. Nothing for moves the
  // motion model does not cover.
  std::optional<std::vector<Pixel>> frame(const std::vector<Rgba>& source, Size size, const params::Params& params,
                                          double time_s, const motion::LoopClock& loop,
                                          const blocks::MovesParams& moves);

 private:
  std::array<std::optional<Field>, 9> targets_;
  History history_;
};

}  // namespace qv::fx::thermal::model
