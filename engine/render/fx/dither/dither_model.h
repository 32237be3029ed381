// A CPU model of the dither paint for the pixel tests: the same f32 steps as
// dither.wgsl and ditherShared.wgsl for a frame whose source has the
// output's size, at rest or with cells displaced (scatter, wind, wobble;
// with the GPU's sine and cosine handed (render/node/gpu_values.h) to the
// bit, else the CPU's stand in and pixel centres near a displaced dot's edge
// are fragile) or sized and shifted by sound moves, which is also what the
// moving-cell path draws; with the cell read of
// ditherCellRead.wgsl where the extension block asks for it, and the error
// diffusion of ditherDiffuse.wgsl run cell by cell in row order (every cell
// settles after the cells it pulls error from, as in the wavefront), and the
// Hilbert values and runs of ditherHilbertValue.wgsl and ditherHilbert.wgsl,
// and the block mix ("clash") of ditherCellLab, ditherCellBlock and
// ditherCellBlockPick, each block's pair chosen once. The Hilbert walk over
// a machine palette needs the GPU's pow handed to the models (platform
// values, render/shared/motion/motion_model.h). Pixels whose
// decision sits within a hair of its threshold or of a level boundary are
// marked fragile, and so are a walk's decisions after a doubtful value of
// their run; the tests skip them and count them.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "render/fx/dither/pass.h"
#include "render/gpu/gpu.h"
#include "render/node/twin_math.h"

namespace qv::fx::dither::model {

using Rgba = std::array<float, 4>;

using Pixel = qv::test::twin::Pixel;

// The Hilbert curve's cell d over side x side cells, and the error a run's
// memory starts from.
std::array<uint32_t, 2> hilbert_cell(uint32_t side, uint32_t d);
int32_t run_start(uint32_t run);

// The paint of `source` (rows from the top) into an output of the same size;
// nothing for a frame the model does not cover. `blue` holds the 4096
// blue-noise thresholds.
std::optional<std::vector<Pixel>> draw(const std::vector<Rgba>& source, Size size, const Blocks& blocks,
                                       const std::vector<float>& blue);

}  // namespace qv::fx::dither::model
