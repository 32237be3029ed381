// A CPU twin of the VHS passes for the pixel tests: prep, signal and the
// bloom legs stored as bytes as their rgba8unorm targets do, the display in
// f32 with bilinear weights where the GPU filters through its sampler, and
// the platform sine, exp and pow in place of the GPU's. Answers are close,
// not bit-equal; pixels whose result hangs on a decision within a hair of
// its edge are marked fragile. Sound moves come from the motion model; a
// case it does not cover answers nothing.
#pragma once

#include <array>
#include <optional>
#include <vector>

#include "render/fx/vhs/osd.h"
#include "render/gpu/gpu.h"
#include "render/node/twin_math.h"
#include "render/uniform/blocks/light.h"
#include "render/uniform/blocks/shared.h"

namespace qv::fx::vhs::model {

using Rgba = std::array<float, 4>;

using Pixel = qv::test::twin::Pixel;

// v / d as vhsDivide in vhsShared.wgsl rounds it.
float divide(float v, float d);

// The HUD canvas texel (column, row; unclamped) the display reads at output
// pixel (x, y) of a width x height picture with the glass bent by `curve`.
std::array<int, 2> player_hud_texel(float x, float y, float width, float height, float curve);

// The display pass's output for a source of the block's resolution (rows
// from the top), `prev` the interlace frame (the source when none) and
// `hud` the HUD canvas.
std::optional<std::vector<Pixel>> draw(const std::vector<Rgba>& source, const std::vector<Rgba>& prev,
                                       const Canvas& hud, const blocks::VhsParams& params,
                                       const blocks::MovesParams& moves);

}  // namespace qv::fx::vhs::model
