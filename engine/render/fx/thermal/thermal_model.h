// A CPU twin of the thermal node for the pixel tests: the field, blur,
// feedback and look passes in the shaders' f32 steps, every stored field
// texel rounded to binary16, and the node's history between frames (the
// two extracts, the two histories, the ping-pong flags, the frame count and
// the last time) kept the same way. The source is read with bilinear
// weights where the GPU uses its sampler, and the platform pow and sine
// stand in for the GPU's, so answers are close, not bit-equal. Pixels whose
// result hangs on a decision within a hair of its edge are marked fragile.
#pragma once

#include <array>
#include <optional>
#include <vector>

#include "render/gpu/gpu.h"
#include "render/params/params.h"
#include "render/shared/motion/motion.h"
#include "render/uniform/blocks/shared.h"

namespace qv::fx::thermal::model {

using Rgba = std::array<float, 4>;

struct Pixel {
  Rgba rgba{};
  bool fragile = false;
};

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
  void ensure(size_t slot, Size size);

  std::array<std::optional<Field>, 9> targets_;
  std::optional<double> last_time_;
  bool extract_flag_ = false, history_flag_ = false;
  unsigned frame_count_ = 0;
  bool history_reset_ = true;
};

}  // namespace qv::fx::thermal::model
