// A CPU model of the stitch poster's palette passes for the tests: the
// reduce pass (f32 steps as the shader, platform pow) and the k-means with
// its seed and reseed walks taken one cell at a time, as the bounded walk on
// the GPU must answer; and the fabric pass, with the shared field and moves
// functions from the motion model.
#pragma once

#include <array>
#include <optional>
#include <vector>

#include "render/gpu/gpu.h"
#include "render/uniform/blocks/mosaic.h"
#include "render/uniform/blocks/shared.h"

namespace qv::fx::stitch_poster::model {

using Rgba = std::array<float, 4>;

// The cell target for a source of `source_size` (rows from the top).
std::vector<Rgba> reduce(const std::vector<Rgba>& source, Size source_size, const blocks::StitchParams& block);

struct Palette {
  std::vector<Rgba> centroids;  // K entries
  std::vector<Rgba> threads;    // the thread target
};

// The k-means over `cells` (the cell target, row-major) and the resolve.
Palette kmeans(const std::vector<Rgba>& cells, const blocks::StitchParams& block);

// The whole frame: reduce, k-means, then the fabric pass into the output of
// the block's size. Nothing when the field or moves ask for what the motion
// model does not cover.
std::optional<std::vector<Rgba>> frame(const std::vector<Rgba>& source, Size source_size,
                                       const blocks::StitchParams& block, const blocks::MovesParams& moves,
                                       const blocks::FieldParams& field);

}  // namespace qv::fx::stitch_poster::model
