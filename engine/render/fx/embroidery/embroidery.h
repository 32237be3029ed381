// The knitted embroidery effect ("embroidery"): the picture as stitched
// fabric. Three passes a frame: the yarn chart, the loose-thread masks into
// a storage buffer, and the fabric, one fragment per output pixel. The chart
// targets and the mask buffer live as long as the chart size; the animation
// is a pure function of the loop phase.
#pragma once

#include <cstdint>
#include <memory>

#include "render/gpu/gpu.h"
#include "render/node/node.h"

namespace qv::fx::embroidery {

// A node with its chart, mask and fabric programs built on `gpu`. Never
// fails; GPU errors land in the caller's error scopes.
std::unique_ptr<Node> node(Gpu& gpu);

// The same with the loose-thread tables allowed `table_limit_bytes` (tests:
// a small limit takes the path of a chart too large for them) and, without
// `rest_skip`, no stitch at rest passed over unread and no masked thread
// left out of the thread rows (tests: the same bytes).
std::unique_ptr<Node> node_with_table_limit(Gpu& gpu, uint64_t table_limit_bytes, bool rest_skip = true);

}  // namespace qv::fx::embroidery
