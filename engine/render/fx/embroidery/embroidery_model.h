// Test support: CPU twins of the embroidery's chart and loose-thread
// passes, in f32 in the shaders' order. Built without contraction.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "render/gpu/gpu.h"
#include "render/shared/motion/motion_model.h"
#include "render/uniform/blocks/mosaic.h"

namespace qv::fx::embroidery::model {

using Rgba = std::array<float, 4>;

// The k-th draw of the chart's LCG, s(k) / 2^32, by stepping k times.
float lcg_draw_stepped(uint32_t k);

// The chart of `source` (row-major texels of `source_size`): yarn index,
// wiggle x, wiggle y, alpha per cell, each rounded to binary16.
std::vector<Rgba> chart(std::span<const Rgba> source, Size source_size, const blocks::CellParamsEmbroideryCells& p);

float hash2(float x, float y, float k);

// The loose-thread gate of cell (c, r) over `chart` with `margin` on both
// hash tests.
bool thread_gate(std::span<const Rgba> chart, int cols, int rows, int c, int r, float probability, float margin);

// The mask words of every cell.
std::vector<uint32_t> masks(std::span<const Rgba> chart, int cols, int rows, float probability, int radius);

}  // namespace qv::fx::embroidery::model

namespace qv::fx::embroidery::model {

// The fabric pass: `chart` and `masks` as the first two passes left them,
// `source` the source picture; `canvas` reads it as the document canvas.
// With `moves`, stitches answer the sound moves; `fragile` (when given)
// counts the pixels whose moves decisions lie within a hair of their edge.
std::vector<Rgba> fabric(std::span<const Rgba> chart, std::span<const uint32_t> masks, std::span<const Rgba> source,
                         Size source_size, Size output, const blocks::EmbroideryParams& p, bool canvas,
                         const motion::model::Moves* moves = nullptr, size_t* fragile = nullptr);

}  // namespace qv::fx::embroidery::model
