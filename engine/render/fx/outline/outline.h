// The outline effect ("outline"): the picture as a grid of square cells,
// inked where a placement mask holds; inked cells merge into aligned blocks
// of 1, 2 or 4 cells, each stroked (and optionally filled) as one shape over
// a paper with a sparse starfield. Three stages per frame (background probe,
// cell analysis, draw); nothing carries between frames but work targets.
// Every other Node operation keeps its default. Whether a step's field
// motion is live is `outline::has_field_motion` (shared/motion/field_live.h).
#pragma once

#include <memory>

#include "render/gpu/gpu.h"
#include "render/node/node.h"

namespace qv::fx::outline {

// The registry constructor: a node with its programs built on `gpu`. Never
// fails; GPU errors land in the caller's error scopes.
std::unique_ptr<Node> node(Gpu& gpu);

}  // namespace qv::fx::outline
