// The VHS effect ("vhs"): the picture played back as a worn tape on an old
// television, in its passes (the lines table; prep and the luma and chroma
// taps, one row per output row or, in a picture taller than the tape's
// lines, per played line; signal; the two quarter-size bloom legs;
// display). The node is not stateful, yet keeps GPU memory between
// frames: up to two kept source frames for the interlace weave (dropped
// while interlace is off and when the source's size or format changes),
// its work targets (made again for a new source size) and the HUD picture
// (redrawn when its key changes). A jump in time only means no kept frame
// of the right age is found until the memory catches up.
#pragma once

#include <cstdint>
#include <memory>

#include "render/gpu/gpu.h"
#include "render/node/node.h"

namespace qv::fx::vhs {

// The lines table's rows: the column row, the row of output rows and the
// row of prep rows, then the chroma band noise rows (VHS_BAND_FIRST and
// VHS_BAND_ROWS of vhsShared.wgsl, or every band read misses).
inline constexpr uint32_t lines_band_first = 3;
inline constexpr uint32_t lines_band_rows = 24;
inline constexpr uint32_t lines_rows = lines_band_first + lines_band_rows;

// The registry constructor: a node with its eight programs and the encode
// curve built on `gpu` (the keep program is made when interlacing first
// keeps a field). Never fails; GPU errors land in the caller's error scopes.
std::unique_ptr<Node> node(Gpu& gpu);

}  // namespace qv::fx::vhs
