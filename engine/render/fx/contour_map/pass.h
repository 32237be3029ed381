// The contour map effect's programs and the six passes of one frame.
//
// "qvstudio.fx.contourMap.cells" (the shared contour cells program) reduces
// the source to the cell grid; ".blur.h1", ".v1", ".h2", ".v2"
// (contourMapBlur.wgsl) smooth it in two box-blur rounds; the page pass
// "qvstudio.fx.contourMap.page" draws ".lines" full screen and then the
// instanced ".ticks", ".knockout.paint" or ".knockout.erase", ".glow" and
// ".marks". Each page (the canvas page, and ".1" for a source of the
// output's size) builds its lines and mark programs the first frame it
// needs them. The node owns the programs and targets; one thread at a time.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "base/result.h"
#include "render/effect/effect.h"
#include "render/gpu/gpu.h"
#include "render/shared/contour_cells/contour_cells.h"
#include "render/uniform/blocks/glyph.h"
#include "render/uniform/blocks/shared.h"

namespace qv::fx::contour_map {

// Indexes of the mark programs.
enum Mark : size_t { ticks = 0, knockout_paint = 1, knockout_erase = 2, glow = 3, marks = 4 };

struct Page {
  bool scale1 = false;
  std::optional<Effect> lines;
  std::array<std::optional<Effect>, 5> mark_programs;
};

struct Programs {
  Effect cells;
  std::array<Effect, 4> blurs;  // h1, v1, h2, v2
  Page canvas;
  Page raster;
};

// Builds the cells and blur programs; pages are built on first use.
Programs make_programs(Gpu& gpu);

struct Targets {
  std::optional<Target> cells;
  std::optional<Target> blur_a;
  std::optional<Target> blur_b;
};

struct Draw {
  Mark mark;
  uint32_t instances;
};

struct Blocks {
  blocks::CellParamsCells cells;
  std::array<blocks::BlurParamsBlur, 4> blurs;
  blocks::MapParams map;
  blocks::MovesParams moves;
};

using Inputs = shared::ContourInputs;

// The draw list: ticks when asked and counted, then knockout (paint over an
// opaque-ish paper, else erase), glow when asked, marks.
std::vector<Draw> draw_list(double ticks, double glow, double heroes, double paper_opacity, double mark_instances,
                            double tick_instances);

// Makes or keeps the targets at `grid`, writes the blocks and records the
// six passes; a failed block write ends the frame before any pass.
Result<void> draw(Gpu& gpu, Programs& programs, Targets& targets, Frame& frame, const Inputs& in, const Target& output,
                  Size grid, const std::vector<Draw>& list, const Blocks& blocks);

}  // namespace qv::fx::contour_map
