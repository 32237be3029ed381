// A CPU model of the paper print programs for the pixel tests: the same f32
// steps as paperPrintCore.wgsl, scale-1 and canvas, with the shared field
// and moves models (no shift moves). Pixels whose result hangs on a
// decision within a hair of its edge (a block edge, a zone threshold, a
// gate, a rule edge) are marked fragile; the tests skip them.
#pragma once

#include <array>
#include <optional>
#include <vector>

#include "render/gpu/gpu.h"
#include "render/node/twin_math.h"
#include "render/uniform/blocks/print.h"
#include "render/uniform/blocks/shared.h"

namespace qv::fx::paper_print::model {

using Rgba = std::array<float, 4>;

using Pixel = qv::test::twin::Pixel;

// The output of the program for `source` (rows from the top, `source_size`)
// drawn into `output_size`; the canvas program when the sizes differ.
// Nothing when the blocks ask for a case the shared models do not cover.
std::optional<std::vector<Pixel>> draw(const std::vector<Rgba>& source, Size source_size, Size output_size,
                                       const blocks::PaperPrintParams& params, const blocks::MovesParams& moves,
                                       const blocks::FieldParams& field);

}  // namespace qv::fx::paper_print::model
