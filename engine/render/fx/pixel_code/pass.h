// The pixel code effect's nine programs and the passes of one frame.
//
// Analysis, one pass each: "qvstudio.pixelCode.background" (the corner
// bands into one texel) and "qvstudio.pixelCode.cells" (one texel per cell
// into the cell and matte pair). Split analysis, for a source much larger
// than the output: ".backgroundColumns" and ".backgroundSum" for the
// background, ".cellRows" (row bands of each cell) and ".cellFinish" for
// the cells. ".cellNoise" works out each cell's noises once a frame for
// the composite. Composite: "qvstudio.pixelCode" (a source at the document's
// size) or "qvstudio.pixelCode.1" (a source of the output's size). The node
// owns the programs and targets; one thread at a time.
#pragma once

#include <array>
#include <optional>

#include "base/result.h"
#include "render/effect/effect.h"
#include "render/gpu/gpu.h"
#include "render/uniform/blocks/glyph.h"
#include "render/uniform/blocks/shared.h"

namespace qv::fx::pixel_code {

struct Programs {
  Effect background;
  Effect cells;
  Effect background_columns;
  Effect background_sum;
  Effect cell_rows;
  Effect cell_finish;
  Effect cell_noise;
  Effect composite;
  Effect composite1;
};

// Builds the nine programs; a compiled-in bundle missing is a fault.
Programs make_programs(Gpu& gpu);

struct Targets {
  std::optional<Target> background;
  std::optional<std::array<Target, 2>> cells;  // cell, matte
  std::optional<Target> columns;
  std::optional<std::array<Target, 2>> rows;   // weighted, counts
  std::optional<Target> noise;                 // each cell's noises
};

struct Blocks {
  blocks::AnalysisParams analysis;
  blocks::PixelCodeParams pc;
  blocks::FieldParams field;
  blocks::MovesParams moves;
};

struct Inputs {
  const Target* source = nullptr;
  WGPUTextureView atlas = nullptr;
  WGPUSampler sampler = nullptr;
  bool same_size = false;  // the source has the output's size
};

// Row bands per cell for a canvas of `canvas_pixels` drawn into
// `output_pixels`: 1 (no split) unless a canvas pixel is under 1/1.5 of an
// output pixel.
uint32_t slices_for(double canvas_pixels, double output_pixels, double cell, double stride, double rows);

// Makes or keeps the targets, records the analysis (split when `slices`
// exceeds 1) and the composite; the first failed block write ends the
// frame.
Result<void> draw(Gpu& gpu, Programs& programs, Targets& targets, Frame& frame, const Inputs& in, const Target& output,
                  Size grid, uint32_t slices, Blocks blocks);

}  // namespace qv::fx::pixel_code
