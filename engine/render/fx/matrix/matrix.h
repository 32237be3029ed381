// The matrix rain effect ("matrix"): glyph streams fall through the
// picture, up to ten per column, each with a white head and a fading trail;
// the glyphs churn, dust flickers in idle cells, and the picture shows
// through dimmed, gated by its tone. Glyphs come from a glyph atlas the
// engine draws from `atlas_request`. When the document names a loop the
// rain runs on a second program whose clocks close at the loop seam.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "render/gpu/gpu.h"
#include "render/node/node.h"

namespace qv::fx::matrix {

// The registry constructor: a node with its main program built on `gpu`.
std::unique_ptr<Node> node(Gpu& gpu);

// The loop program's text: the first `const <name> = false;` whose name
// holds MATRIX_LOOP_FLAG switched to true; nothing when there is none.
std::optional<std::string> matrix_loop_source(std::string_view wgsl);

}  // namespace qv::fx::matrix
