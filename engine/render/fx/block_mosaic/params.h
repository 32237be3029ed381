// The block mosaic effect's key list and the packing of a step's values into
// its "params" block (`BlockMosaicParams`).
//
// Values are read by name with JavaScript coercion, fall back and clamp as
// each reader says, and are computed in f64; the block writer narrows them
// to f32. Pure functions; any thread; nothing here fails.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

#include "render/fx/block_mosaic/own_keys.h"  // own_keys, key_names and key(), from keys.json
#include "render/gpu/gpu.h"
#include "render/params/params.h"
#include "render/shared/motion/keys.h"
#include "render/uniform/blocks/mosaic.h"

namespace qv::fx::block_mosaic {

inline constexpr std::string_view effect_id = "blockMosaic";

// The "params" block of one frame for an output of `output` reading a
// picture of `picture`; `streak.w` (edge features) is left 0 for the caller.
// An unreadable colour takes its key's default colour text.
blocks::BlockMosaicParams pack_params(const params::Get& params, Size output, Size picture, bool doc_loop_on,
                                      double time_s, double doc_loop_s);

}  // namespace qv::fx::block_mosaic
