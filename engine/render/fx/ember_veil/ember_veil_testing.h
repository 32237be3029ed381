// Test-facing ember veil nodes beyond those of ember_veil.h.
#pragma once

#include <memory>

#include "render/gpu/gpu.h"
#include "render/node/node.h"
#include "render/node/program.h"

namespace qv::fx::ember_veil {

// A node whose every program is built from its text through `edit`.
std::unique_ptr<Node> edited_node(Gpu& gpu, const ProgramEdit& edit);

}  // namespace qv::fx::ember_veil
