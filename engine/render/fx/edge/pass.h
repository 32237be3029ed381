// The edge effect's programs and their passes.
//
// The bundle of edge.wgsl draws in one of two ways. Direct: the program
// "qvstudio.fx.edge" (entry `fs_edge` behind the shared full-screen vertex
// stage) works out every pixel's Sobel cell itself. Two-pass, wherever the
// sound moves do not shift the picture: "qvstudio.fx.edge.cells"
// (`fs_edge_cells`) writes each cell's decision into two rgba32float
// textures, one texel per cell, and "qvstudio.fx.edge.table"
// (`fs_edge_table`) finishes every pixel from its cell's texels, with the
// same pixels. The bindings: "params" (`EdgeParams`), "src" (the source
// picture, whole-texel loads), "moves" (`MovesParams`), "field"
// (`FieldParams`), "cellsA" and "cellsB" (the cell texels) and "edgeGrid"
// (first column, first row, columns, rows of the cells). Owned by the node;
// one thread at a time.
#pragma once

#include <optional>

#include "render/effect/effect.h"
#include "render/gpu/gpu.h"
#include "render/node/one_program_node.h"
#include "render/uniform/blocks/print.h"

namespace qv::fx::edge {

inline constexpr std::string_view program_label = "qvstudio.fx.edge";
inline constexpr std::string_view program_path = "fx/edge/edge.wgsl";

// Builds the direct program on the context; the compiled-in bundle missing
// or malformed is a fault.
Effect make_program(Gpu& gpu);

using Blocks = MovingBlocks<blocks::EdgeParams>;

// Both ways of drawing one frame; the direct program is built on first use.
class Passes {
 public:
  explicit Passes(Gpu& gpu);

  Result<void> draw(Gpu& gpu, Frame& frame, const Target& source, const Target& output, const Blocks& b);

  // Whether the last frame took the two-pass form.
  bool two_pass() const { return two_pass_; }

 private:
  Effect cells_, table_;
  std::optional<Effect> direct_;
  Target blank_;  // stands for the cell texels where a program does not read them
  std::optional<Target> cells_a_, cells_b_;
  bool two_pass_ = false;
};

}  // namespace qv::fx::edge
