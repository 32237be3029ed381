// The thermal effect ("thermal"): a false-colour heat palette painted over
// a softened tone field of the picture and revealed over the footage in
// closeness order. The node is not stateful, yet keeps GPU history between
// frames: the previous frame's drive field (for motion energy) and the
// feedback history. A new field size starts both afresh; a step back in
// time or the same time again closes the motion gate and passes the current
// field through the feedback for that frame. Nothing is reset by `reset`.
#pragma once

#include <memory>

#include "render/gpu/gpu.h"
#include "render/node/node.h"
#include "render/node/program.h"

namespace qv::fx::thermal {

// The registry constructor: a node with its four programs built on `gpu`
// and the "thermal" render defaults taken once. Never fails.
std::unique_ptr<Node> node(Gpu& gpu);

// The node with the look's text through `look_edit` and the blur's through
// `blur_edit`, for tests.
std::unique_ptr<Node> edited_node(Gpu& gpu, const ProgramEdit& look_edit, const ProgramEdit& blur_edit = {});

}  // namespace qv::fx::thermal
