// The glyph studio effect ("glyphStudio"): redraws the picture as a field of
// glyph cells on one of five layouts (square, brick, rings, waves, flow),
// each cell picking a glyph tile by tone, at random or in reading order, with
// optional fills, boxes, accents and big glyphs on calm blocks. The glyph
// tiles and their ink boxes are host pictures drawn on the CPU from the
// step's glyph keys; the engine hands them over before each frame. No state
// between frames beyond GPU work targets.
#pragma once

#include <memory>

#include "render/gpu/gpu.h"
#include "render/node/node.h"

namespace qv::fx::glyph_studio {

// The registry constructor: a node with its programs built on `gpu`.
std::unique_ptr<Node> node(Gpu& gpu);

}  // namespace qv::fx::glyph_studio
