// The contour effect's parameters: its key list, and the reading of a
// step's values into the "params" block (`ContourParams`).
//
// Values are read by name with JavaScript coercion (`js::number`,
// `js::truthy`), fall back and clamp as each reader says, and are computed in
// f64; the block writer narrows them to f32. Pure functions; any thread;
// nothing here fails.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

#include "render/fx/contour/own_keys.h"  // own_keys, key_names and key(), from keys.json
#include "render/gpu/gpu.h"
#include "render/params/params.h"
#include "render/shared/motion/keys.h"
#include "render/uniform/blocks/print.h"

namespace qv::fx::contour {

inline constexpr std::string_view effect_id = "contour";

// Render-default ink and paper, used when a step's colour is null or absent.
struct Colors {
  std::string_view foreground = "#171717";
  std::string_view background = "#fbf8ef";
};

// The "params" block of one frame. `output` is the output size; `needs_edge`
// the moves block's needs-edge lane.
blocks::ContourParams pack(const params::Get& params, const Colors& colors, Size output, bool doc_loop_on,
                           double time_s, double doc_loop_s, double needs_edge);

}  // namespace qv::fx::contour
