// The retro matrix effect's three programs and the passes of one frame.
//
// "qvstudio.retroMatrix.analyze" (retroAnalyze.wgsl, `fs_analyze`) writes
// one texel per cell into two rgba16float targets; "qvstudio.retroMatrix.runs"
// (retroRuns.wgsl, `fs_runs`) merges highlight cells into runs;
// "qvstudio.retroMatrix.draw" (retroMatrix.wgsl, `fs_retro`) draws the output
// and keeps its moves code in every variant. The node owns the programs and
// the cell targets; one thread at a time.
#pragma once

#include <algorithm>
#include <cstdint>

#include "base/result.h"
#include "render/effect/effect.h"
#include "render/gpu/gpu.h"
#include "render/uniform/blocks/glyph.h"
#include "render/uniform/blocks/shared.h"

namespace qv::fx::retro_matrix {

inline constexpr std::string_view analyze_path = "fx/retro_matrix/retroAnalyze.wgsl";
inline constexpr std::string_view runs_path = "fx/retro_matrix/retroRuns.wgsl";
inline constexpr std::string_view draw_path = "fx/retro_matrix/retroMatrix.wgsl";

struct Programs {
  Effect analyze;
  Effect runs;
  Effect draw;
};

// Builds the three programs; a compiled-in bundle missing is a fault.
Programs make_programs(Gpu& gpu);

// The per-cell targets, sized cols by rows.
struct CellTargets {
  Target cells;  // zone, intensity, coverage, field value
  Target rgb;    // average colour, palette sample point
  Target runs;   // run start and end column
  // What the analysis pass keeps for the draw pass: the cell size's
  // reciprocals, the grid counts and one shift per row of the grid
  // (`frame_table_bytes`); the draw reads the shifts of the grid's rows only.
  wgpu::Buffer frame;
};

struct Blocks {
  blocks::RetroParams rp;
  blocks::MovesParams moves;
  blocks::FieldParams field;
};

// The rows the frame table keeps a shift for: a row beyond them works its
// shift out in place.
inline uint32_t frame_table_rows(uint32_t rows) { return std::min<uint32_t>(rows, 16384); }

// The bytes of a frame table of `rows` rows: the header, then room for at
// least two shifts (the smallest binding the programs take).
inline uint64_t frame_table_bytes(uint32_t rows) { return 16 + uint64_t{4} * std::max<uint32_t>(rows, 2); }

// Records the analysis, run and draw passes; the first failed block write
// ends the frame (passes already recorded stay).
Result<void> draw(Programs& programs, Frame& frame, const Target& source, const Target& output,
                  const CellTargets& cells, const Blocks& blocks);

}  // namespace qv::fx::retro_matrix
