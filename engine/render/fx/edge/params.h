// The edge effect's parameters: its key list, and the reading of a step's
// values into the "params" block (`EdgeParams`).
//
// Values are read by name with JavaScript coercion (`js::number`,
// `js::truthy`), fall back and clamp as each reader says, and are computed in
// f64; the block writer narrows them to f32. Pure functions; any thread;
// nothing here fails.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

#include "render/fx/edge/own_keys.h"  // own_keys, key_names and key(), from keys.json
#include "render/gpu/gpu.h"
#include "render/params/params.h"
#include "render/shared/motion/keys.h"
#include "render/uniform/blocks/print.h"

namespace qv::fx::edge {

inline constexpr std::string_view effect_id = "edge";

// Render-default ink and paper, used when a step's colour is null or absent.
struct Colors {
  std::string_view foreground = "#f7f4ed";
  std::string_view background = "#000000";
};

// The Sobel stride in output pixels for line width `line_width` at pixel
// scale `pixel_scale`: whole document pixels, at least one; the scale itself
// when the result is not a number.
double sobel_stride(double line_width, double pixel_scale);

// The "params" block of one frame. `output` is the output size; `needs_edge`
// the moves block's needs-edge lane.
blocks::EdgeParams edge_params(const params::Get& params, const Colors& colors, bool doc_loop_on, double time_s,
                               double doc_loop_s, Size output, double needs_edge);

}  // namespace qv::fx::edge
