// The paper print effect's parameters: its key list, and the packing of a
// step's values into the "params" block of both programs (the scale-1
// program leaves `canvasBlock` unread).
//
// Values are read by name with JavaScript coercion (`js::number`,
// `js::truthy`), fall back and clamp as each reader says, and are computed in
// f64; the block writer narrows them to f32. "accentColor" is packed into
// `accentCol` and drawn by nothing. Pure functions; any thread; nothing here
// fails.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

#include "render/fx/paper_print/own_keys.h"  // own_keys, key_names and key(), from keys.json
#include "render/gpu/gpu.h"
#include "render/params/params.h"
#include "render/shared/motion/keys.h"
#include "render/shared/motion/motion.h"
#include "render/uniform/blocks/print.h"

namespace qv::fx::paper_print {

inline constexpr std::string_view effect_id = "paperPrint";

// The "params" block of one frame for an output of `size` on `clock`; the
// needs-edge lane (`flags.x`) stays 0 for the caller to set.
blocks::PaperPrintParams pack_params(const params::Get& params, Size size, const motion::LoopClock& clock);

}  // namespace qv::fx::paper_print
