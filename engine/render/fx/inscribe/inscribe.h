// The inscribe effect ("inscribe"): presses a glyph of a short ramp into
// every square cell, chosen by the cell's tone, and inks it from the cell
// under it; outside the ink the picture shows, dimmed toward a tint. A mask
// keeps glyphs to a part of the picture, a shimmer band sweeps the grid on
// the loop, and the field motion and sound moves turn, shrink, flip, swap or
// displace glyphs. One full-screen pass per frame over a glyph atlas the
// engine draws from this effect's request; no state between frames.
#pragma once

#include <memory>

#include "render/gpu/gpu.h"
#include "render/node/node.h"

namespace qv::fx::inscribe {

// The registry constructor: a node whose programs are built on first use.
std::unique_ptr<Node> node(Gpu& gpu);

}  // namespace qv::fx::inscribe
