// A CPU model of the kilim program for the pixel tests: the same f32 steps as
// kilim.wgsl, with the shared field and moves functions taken from the
// motion model. Pixels whose result hangs on a decision within a hair of its
// edge (a zone threshold, the edge of the X's cell) are marked fragile; the
// tests skip them.
#pragma once

#include <array>
#include <optional>
#include <vector>

#include "render/fx/kilim/pass.h"
#include "render/gpu/gpu.h"
#include "render/node/twin_math.h"

namespace qv::fx::kilim::model {

using Rgba = std::array<float, 4>;

using Pixel = qv::test::twin::Pixel;

// The output of the program for a source of `source_size` (rows from the
// top) drawn into an output of the block's size; nothing when the blocks ask
// for a field or moves case the model does not cover.
// Whether a motif of `kind` covers cell (x, y) of its n x n tile.
bool motif_hit(int kind, int x, int y, int n);

std::optional<std::vector<Pixel>> draw(const std::vector<Rgba>& source, Size source_size, const Blocks& blocks);

}  // namespace qv::fx::kilim::model
