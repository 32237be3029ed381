// A CPU model of the riso programs for the pixel tests: the cell pass and
// the composite (picture size and canvas), the same f32 steps as the WGSL,
// fused where the shaders fuse, with the riso sound moves written out whole
// and the shared field functions taken from the motion model (flow and the
// reproducible warp being riso's own). Pixels whose result hangs on a
// decision within a hair of its edge are marked fragile; the tests skip
// them.
#pragma once

#include <array>
#include <optional>
#include <vector>

#include "render/fx/riso/params.h"
#include "render/fx/riso/pass.h"
#include "render/gpu/gpu.h"
#include "render/node/twin_math.h"

namespace qv::fx::riso::model {

using Rgba = std::array<float, 4>;

using Pixel = qv::test::twin::Pixel;

struct Picture {
  std::vector<Rgba> px;  // rows from the top
  Size size;
};

// The output of one frame of `plan` from `source` into an output of
// `output`; nothing when the blocks ask for a case the model does not cover.
std::optional<std::vector<Pixel>> draw(const Picture& source, Size output, const FramePlan& plan, const Motion& motion);

}  // namespace qv::fx::riso::model
