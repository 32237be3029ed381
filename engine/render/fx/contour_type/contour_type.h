// The contour type effect ("contourType"): the picture's contours printed
// as typewriter marks on a page. The picture is reduced to a grid of tall
// glyph cells, a Sobel over the grid gives each cell an edge strength and
// direction, long runs of agreeing direction commit to line glyphs, short
// runs fall into quote and comma stipple, a faint stipple fills the
// midtones, and an optional carving band swaps run glyphs for heavier cuts.
// The glyphs come from the host picture "contour.atlas" (slot 0). Four
// passes per frame; nothing carries between frames but the work targets.
#pragma once

#include <memory>

#include "render/gpu/gpu.h"
#include "render/node/node.h"

namespace qv::fx::contour_type {

// The registry constructor: a node with its programs built on `gpu`.
std::unique_ptr<Node> node(Gpu& gpu);

}  // namespace qv::fx::contour_type
