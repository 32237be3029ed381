// The CCTV effect's parameters: its key list, the HUD request, the call-out
// boxes and the grade, and the two uniform blocks of a frame.
//
// Values are read by name with script coercion and computed in f64; the
// block writer narrows them to f32. Pure functions; any thread; nothing here
// fails.
#pragma once

#include <array>
#include <string_view>

#include <nlohmann/json.hpp>

#include "render/fx/cctv/own_keys.h"  // own_keys, key_names and key(), from keys.json
#include "render/gpu/gpu.h"
#include "render/params/params.h"
#include "render/shared/callouts/callouts.h"
#include "render/shared/motion/keys.h"
#include "render/shared/motion/motion.h"
#include "render/uniform/blocks/overlay.h"

namespace qv::fx::cctv {

inline constexpr std::string_view effect_id = "cctv";

inline constexpr size_t max_callouts = 16;

// The one host request: {"kind": "cctv.hud", "width", "height", "unit",
// "params": the fifteen HUD values, null where the step has none}.
nlohmann::json hud_request(const params::Get& params, Size output);

// One kept call-out in output pixels: the box and the source drawn into it,
// the source cut to the box's aspect about its centre.
struct Callout {
  callouts::Box box, drawn;
};

struct CalloutSet {
  size_t count = 0;
  std::array<Callout, max_callouts> slots{};
};

CalloutSet pack_callouts(const params::Get& params, Size output);

struct Grade {
  double tint = 0.45, contrast = 1.05, grain = 0.2;
};

// The grade, wandering with the loop while "animate" is truthy.
Grade cctv_grade(const params::Get& params, const motion::LoopClock& loop);

// The grain field's number: 60 fields a second, repeating with the loop.
double grain_frame(const motion::LoopClock& loop);

// How much contrast the scanlines keep at `unit` output pixels per document
// pixel: 1 from unit 1 up.
double scanline_depth(double unit);

blocks::CctvCompose compose_block(const CalloutSet& set, Size output);
blocks::CctvPost post_block(const Grade& grade, Size output, double grain_frame, double unit, double depth,
                            bool moves_read_edges);

}  // namespace qv::fx::cctv
