// The quadtree zoom effect's key list and the packing of a step's values
// into its "params" block (`QuadtreeZoomParams`).
//
// Values are read by name with JavaScript coercion, fall back and clamp as
// each reader says, and are computed in f64; the block writer narrows them
// to f32. Pure functions; any thread; nothing here fails.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

#include <nlohmann/json.hpp>

#include "render/fx/quadtree_zoom/own_keys.h"  // own_keys, key_names and key(), from keys.json
#include "render/gpu/gpu.h"
#include "render/params/params.h"
#include "render/shared/motion/keys.h"
#include "render/uniform/blocks/mosaic.h"

namespace qv::fx::quadtree_zoom {

inline constexpr std::string_view effect_id = "quadtreeZoom";

// The deepest tree "maxDepth" asks for (the table's levels follow it).
inline constexpr double max_depth = 5;

// "edges" 1, "highlights" 2, "shadows" 3, "midtones" 4; "detail" and any
// other value 0.
double target_code(const nlohmann::json* value);

// The "params" block of one frame for an output of `output`; `common1.z`
// (edge features) is left 0 for the caller.
blocks::QuadtreeZoomParams pack_params(const params::Get& params, Size output, bool doc_loop_on, double time_s,
                                       double doc_loop_s);

}  // namespace qv::fx::quadtree_zoom
