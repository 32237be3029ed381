// The blockify effect's key list and the packing of a step's values into its
// "params" block (`BlockifyParams`; the raster programs take it without
// `src`).
//
// Values are read by name with JavaScript coercion, fall back and clamp as
// each reader says, and are computed in f64; the block writer narrows them
// to f32. Pure functions; any thread; nothing here fails.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

#include "render/fx/blockify/own_keys.h"  // own_keys, key_names and key(), from keys.json
#include "render/gpu/gpu.h"
#include "render/params/params.h"
#include "render/shared/motion/keys.h"
#include "render/uniform/blocks/mosaic.h"

namespace qv::fx::blockify {

inline constexpr std::string_view effect_id = "blockify";

// The block of one frame for an output of `output` reading a source of
// `source`; `hdr.y` (edge features) is left 0 for the caller.
blocks::BlockifyParams pack_params(const params::Get& params, Size output, Size source, bool doc_loop_on,
                                   double time_s, double doc_loop_s);

// The raster programs' block: the same without `src`.
blocks::BlockifyParamsBlockify raster_block(const blocks::BlockifyParams& p);

}  // namespace qv::fx::blockify
