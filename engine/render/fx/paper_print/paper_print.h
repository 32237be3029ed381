// The paper print effect ("paperPrint", shown as "Pixel Press"): the frame
// cut into square blocks printed by tone zone (solid shadow, rules, mid-ink
// blocks, pale accents, bare paper) behind seeded density gates, on a paper
// grain and hatch with an optional rolling press feed. Field motion and
// sound moves drive the ink amount and the block sizes. One full-frame pass
// per frame after a table of the blocks' reads (see pass.h); no state between
// frames besides the programs and kept tables; every other Node operation
// keeps its default.
#pragma once

#include <memory>

#include "render/gpu/gpu.h"
#include "render/node/node.h"

namespace qv::fx::paper_print {

// The registry constructor: a node on `gpu` whose programs are built as its
// frames first need them.
// Never fails; GPU errors land in the caller's error scopes.
std::unique_ptr<Node> node(Gpu& gpu);

// A node that reads every block in place, never through the block table: the
// same pixels.
std::unique_ptr<Node> node_in_place(Gpu& gpu);

}  // namespace qv::fx::paper_print
