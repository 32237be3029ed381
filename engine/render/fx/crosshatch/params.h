// The crosshatch effect's parameters: its key list, and the packing of a
// step's values into the "params" block of both programs (the raster
// programs leave `src` unread).
//
// Values are read by name with JavaScript coercion (`js::number`,
// `js::truthy`), fall back and clamp as each reader says, and are computed in
// f64; the block writer narrows them to f32. "colorMode" and "marksPaper"
// are accepted and read by nothing. Pure functions; any thread; nothing here
// fails.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

#include "render/fx/crosshatch/own_keys.h"  // own_keys, key_names and key(), from keys.json
#include "render/gpu/gpu.h"
#include "render/params/params.h"
#include "render/shared/motion/keys.h"
#include "render/uniform/blocks/print.h"

namespace qv::fx::crosshatch {

inline constexpr std::string_view effect_id = "crosshatch";

// The most layers, and the loop bound of the shader's layer walk.
inline constexpr double max_layers = 5;

// The "params" record of one frame. `size` fills `resolution`; `canvas` asks
// for the canvas programs' glow in output pixels. Hand Redraw runs on the
// loop clock of the step at `time_s`. `src` and the needs-edge lane stay 0
// (the caller sets them).
blocks::CrosshatchParams pack_params(const params::Get& params, Size size, bool doc_loop_on, bool canvas,
                                     double time_s, double doc_loop_s);

}  // namespace qv::fx::crosshatch
