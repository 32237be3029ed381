// The voronoi effect's key list and the packing of a step's values into its
// "params" block (`VoronoiParams`).
//
// Values are read by name with JavaScript coercion, fall back and clamp as
// each reader says, and are computed in f64; the block writer narrows them
// to f32. Pure functions; any thread; nothing here fails.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

#include "render/fx/voronoi/own_keys.h"  // own_keys, key_names and key(), from keys.json
#include "render/gpu/gpu.h"
#include "render/params/params.h"
#include "render/shared/motion/keys.h"
#include "render/uniform/blocks/mosaic.h"

namespace qv::fx::voronoi {

inline constexpr std::string_view effect_id = "voronoi";

// The common keys, the effect's own in byte order, then the older swim names.

// The swim amount and tempo, the older "animate" names standing in for
// missing ones.
double drift_of(const params::Get& params);
double drift_speed_of(const params::Get& params);

// The "params" block of one frame for an output of `output`; `needsEdge` is
// left 0 for the caller.
blocks::VoronoiParams pack_params(const params::Get& params, Size output, bool doc_loop_on, double time_s,
                                  double doc_loop_s);

}  // namespace qv::fx::voronoi
