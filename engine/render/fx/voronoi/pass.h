// The voronoi effect's programs and the passes of one frame.
//
// The program "qvstudio.fx.voronoi" is the bundle of voronoi.wgsl (entry
// `fs_voronoi` behind the shared full-screen vertex stage), drawing into one
// rgba16float target, written whole. Its bindings: "params"
// (`VoronoiParams`), "src" (the picture, whole-texel loads), "moves"
// (`MovesParams`) and "table", the cells the cells pass worked out.
//
// The cells program "qvstudio.fx.voronoi.cells" (voronoiCells.wgsl, entry
// `fs_voronoi_cells`) draws one fragment per lattice cell that the frame's
// pixels can reach into a never-read r8unorm target and stores each cell's
// seeded corners in "table", so that the fill pass does not seed them again
// per pixel. A cell outside the table (a pixel moved far by the sound
// moves) is seeded by the fill pass itself. Owned by the node; one thread
// at a time.
#pragma once

#include <optional>

#include "base/result.h"
#include "render/effect/effect.h"
#include "render/gpu/gpu.h"
#include "render/node/frame.h"
#include "render/uniform/blocks/mosaic.h"
#include "render/uniform/blocks/shared.h"
#include "render/webgpu/handle.h"

namespace qv::fx::voronoi {

inline constexpr std::string_view program_label = "qvstudio.fx.voronoi";
inline constexpr std::string_view program_path = "fx/voronoi/voronoi.wgsl";
inline constexpr std::string_view cells_label = "qvstudio.fx.voronoi.cells";
inline constexpr std::string_view cells_path = "fx/voronoi/voronoiCells.wgsl";

// Builds a program on the context; the compiled-in bundle missing is a fault.
Effect make_program(Gpu& gpu);
Effect make_cells_program(Gpu& gpu);

struct Blocks {
  blocks::VoronoiParams params;
  blocks::MovesParams moves;
};

// The blocks of one frame for a source and an output of these sizes (the
// node's and the twin tests').
Blocks frame_blocks(const params::Params& params, Size source, Size output, const StepClock& clock,
                    const FrameStart& start);

// The lattice cells one frame's pixels can reach: columns and rows, and the
// first cell's lattice place. Empty when the lattice is too fine to keep.
struct CellSpan {
  int32_t columns = 0, rows = 0, first_x = -1, first_y = -1;
  uint64_t bytes() const;
};
CellSpan cell_span(const blocks::VoronoiParams& params);

// The cells table and its pass target, remade when the span grows.
struct CellTable {
  wgpu::Buffer buffer;
  uint64_t bytes = 0;
  std::optional<Target> target;
};

// Writes the blocks (the first failure is returned and nothing is drawn),
// records the cells pass when the span holds cells, then the pass that
// draws `source` into `output`.
Result<void> draw(Gpu& gpu, Effect& program, Effect& cells, CellTable& table, Frame& frame, const Target& source,
                  const Target& output, const Blocks& blocks);

}  // namespace qv::fx::voronoi
