// Every parameter block type of the engine, for checks over the whole
// catalogue.
#pragma once

#include <span>

#include "render/uniform/block.h"

namespace qv::blocks {

// All block types, header by header (shared, frame graph, helpers, print,
// overlay, mosaic, glyph, light, particle, spark field, light play). The
// storage layouts of the light play rig and counters are not blocks and are
// not listed.
std::span<const BlockInfo> all_blocks();

}  // namespace qv::blocks
