// A CPU model of ribbonScan.wgsl for the pixel tests: the same f32 steps,
// the moves from the motion model, the platform sine and pow in
// place of the GPU's. Pixels whose result hangs on a decision within a
// hair of its edge (the mask threshold, a column step, a palette cut)
// are marked fragile; the tests skip them.
#pragma once

#include <array>
#include <optional>
#include <vector>

#include "render/gpu/gpu.h"
#include "render/shared/signal/signal_model.h"
#include "render/uniform/blocks/light.h"
#include "render/uniform/blocks/shared.h"

namespace qv::fx::ribbon_scan::model {

using Rgba = signal::model::Rgba;
using Pixel = signal::model::Pixel;

// A picture the ribbons read in place of the source: rows from the top.
struct Layer {
  const std::vector<Rgba>& px;
  Size size;
};

// The program's output (the fine one below pixel scale 1) for a source of
// `source_size` (rows from the top) and the layer's picture (none: the
// source); nothing for moves the motion model does not cover.
std::optional<std::vector<Pixel>> draw(const std::vector<Rgba>& source, Size source_size,
                                       const blocks::RibbonParams& params, const blocks::MovesParams& moves,
                                       const Layer* layer = nullptr);

}  // namespace qv::fx::ribbon_scan::model
