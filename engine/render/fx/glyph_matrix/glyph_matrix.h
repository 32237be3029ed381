// The glyph matrix effect ("glyphMatrix"): a grid of glyph marks over the
// picture, each cell filed by tone (or edge strength) into highlight,
// transition, midtone and outline zones, each zone with its own mark size
// and ink. Glyphs come from the runic, Glagolitic and sign sets of a glyph
// atlas the engine draws from `atlas_request`. Rows sway and glitch, the
// thresholds pulse and marks flow along the picture's edges on the loop;
// field motion and sound moves act on every mark.
//
// The symbol matrix effect ("symbolMatrix") is the same machinery drawing
// stars, pluses, rings, ovals, dashes and dots, on a loop clock of its own.
#pragma once

#include <memory>

#include "render/gpu/gpu.h"
#include "render/node/node.h"

namespace qv::fx::glyph_matrix {

// The registry constructors: nodes with their programs built on `gpu`.
std::unique_ptr<Node> node(Gpu& gpu);
std::unique_ptr<Node> symbol_node(Gpu& gpu);

}  // namespace qv::fx::glyph_matrix
