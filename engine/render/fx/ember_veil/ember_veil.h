// The ember veil effect ("emberVeil"): a brick-offset lattice of small
// glowing dashes over a dimmed, desaturated copy of the picture, born in the
// chosen tone zones, swaying, flickering and twinkling over the loop, with
// a quarter-size glow, a vignette and grain. Passes a frame: analysis,
// light table, the lights each cell's walk counts, lights, glow down, two
// blur legs, composite axes, glow rows and composite, and the shared moves
// post while sound moves are live. No state between frames but its work
// targets.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "render/gpu/gpu.h"
#include "render/node/node.h"
#include "render/node/program.h"

namespace qv::fx::ember_veil {

// A node with its programs built on `gpu`. Never fails; GPU errors land in
// the caller's error scopes.
std::unique_ptr<Node> node(Gpu& gpu);

// For the tests: a node whose output is its lights target (the passes up to
// it as the node draws them), the lights program built from its text through
// `edit`, the lit table's through `lit_edit` and the light table's through
// `cells_edit` when given.
std::unique_ptr<Node> lights_node(Gpu& gpu, const ProgramEdit& edit = {}, const ProgramEdit& lit_edit = {},
                                  const ProgramEdit& cells_edit = {});

// For the tests: a node whose composite program is built from its text
// through `edit`.
std::unique_ptr<Node> composite_node(Gpu& gpu, const ProgramEdit& edit);

}  // namespace qv::fx::ember_veil
