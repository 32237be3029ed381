// The stitch poster's parameters: its key list, the stitch grid, the seed
// draws of the palette search and the packing of a step's values into the
// "params" block (`StitchParams`).
//
// Values are read by name with JavaScript coercion (`js::number`,
// `js::truthy`), fall back and clamp as each reader says, and are computed in
// f64; the block writer narrows them to f32. Pure functions; any thread;
// nothing here fails.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

#include "render/fx/stitch_poster/own_keys.h"  // own_keys, key_names and key(), from keys.json
#include "render/gpu/gpu.h"
#include "render/params/params.h"
#include "render/shared/motion/keys.h"
#include "render/shared/motion/motion.h"
#include "render/uniform/blocks/mosaic.h"

namespace qv::fx::stitch_poster {

inline constexpr std::string_view effect_id = "stitchPoster";

// Cells a side of a block, and blocks a side of a super block, in the
// tables the first-subject-cell walk reads.
inline constexpr uint32_t block_cells = 64;

// The k-th output of mulberry32 seeded with `seed` (k from 1), as a number
// in [0, 1).
double mulberry32(uint32_t seed, uint32_t k);

// (cols, rows): max(4, floor(side / max(4 x pixel scale, "stitch"))), "stitch" 8
// when not finite.
Size grid_counts(const params::Get& params, Size output);

// The cluster count K: "colors" rounded, 2 to 40; 5 when not finite.
double cluster_count(const params::Get& params);

// The block of one frame for an output of `output`.
blocks::StitchParams pack_stitch_params(const params::Get& params, Size output, const motion::LoopClock& clock,
                                        bool shift_move);

// The first 40 draws of mulberry32 seeded with 4242, four to a lane.
blocks::SeedParams seed_draws();

// Cells voting per sweep: every max(1, floor(cells / 6000))-th.
uint32_t vote_stride(Size grid);

}  // namespace qv::fx::stitch_poster
