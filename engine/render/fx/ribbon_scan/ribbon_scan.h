// The ribbon scan effect ("ribbonScan"): vertical columns slid by their own
// amounts, shaded, beaded and snapped to a three-tone palette. One pass per
// frame through the main program, or below pixel scale 1 through the fine
// program (built on first use and kept); no state between frames; every
// other Node operation keeps its default.
#pragma once

#include <memory>

#include "render/gpu/gpu.h"
#include "render/node/node.h"

namespace qv::fx::ribbon_scan {

// The registry constructor: a node with its main program built on `gpu`.
// Never fails; GPU errors land in the caller's error scopes.
std::unique_ptr<Node> node(Gpu& gpu);

}  // namespace qv::fx::ribbon_scan
