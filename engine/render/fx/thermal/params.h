// The thermal effect's parameters: its key list, the field size and blur
// plans of a frame, the drive, blur and feedback blocks of the field passes,
// the palette stops and the look pass's "params" block (`ThermalParams`).
//
// Values are read by name with JavaScript coercion and computed in f64; the
// block writer narrows them to f32 and writes a value that is not finite as
// 0. Pure functions; any thread; nothing here fails.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "render/fx/thermal/own_keys.h"  // own_keys, key_names and key(), from keys.json
#include "render/gpu/gpu.h"
#include "render/params/params.h"
#include "render/shared/motion/keys.h"
#include "render/shared/motion/motion.h"
#include "render/uniform/blocks/light.h"

namespace qv::fx::thermal {

inline constexpr std::string_view effect_id = "thermal";

// The field of one frame: at most 720 texels on its long side, never larger
// than the canvas (the output over the pixel scale), at least 2 x 2.
struct FieldSize {
  double pixel_scale = 1;  // js::pixel_scale
  Size size;               // the field size
  double k = 1;            // field texels per canvas pixel
};
FieldSize field_size(const params::Params& params, Size output);

// The step widths of a blur of radius `r`: at most eight, the squares adding
// up to r^2, caps doubling from 1; empty below a radius of about 0.35.
std::vector<double> blur_plan(double r);

// The work targets of the node, all of the field size.
enum Slot : size_t { extract_a, extract_b, field_a, field_b, fine, history_a, history_b, glow_a, glow_b };

// One leg of a blur chain: read slot `from`, write slot `to`, the step in
// texels along x or y. Exactly one of x, y is non-zero (the other is 0).
struct BlurLeg {
  size_t from, to;
  double x, y;
};
// The soften chain from this frame's extract: into the fine field, then
// the field (ping-pong through field_b).
std::vector<BlurLeg> soften_legs(const std::vector<double>& plan, size_t extract);
// The glow chain from the field into glow_a (through glow_b).
std::vector<BlurLeg> glow_legs(const std::vector<double>& plan, size_t field);

// The soften radius in field texels ("soften", else the defaults' "soften",
// else 16, times k).
double soften_radius(const params::Get& params, const nlohmann::json& defaults, double k);

// The glow amount (0..2) and its radius in field texels.
struct Glow {
  double amount = 0;
  double radius = 0;
};
Glow read_glow(const params::Get& params, const nlohmann::json& defaults, double k);

// The drive block of the field pass over a source of `source`; `motion_on`
// is the frame's motion gate.
blocks::ThermalDrive pack_drive(const params::Get& params, const nlohmann::json& defaults, Size source,
                                bool motion_on);

// The feedback rates of this frame: attack, decay, history gain. `dt` is
// the time since the last frame (NaN without one).
blocks::ThermalFeedback thermal_rates(const params::Get& params, bool history_reset, double dt);

// The feedback pass is skipped: attack is not below 1 and trail not above 0.
bool feedback_inert(const params::Get& params);

// A colour text read strictly: one "#", three or six hexadecimal digits;
// display red, green and blue in 0..1.
std::optional<std::array<double, 3>> hex_channels(std::string_view text);

// One palette token: an optional "<position>:" before the colour text
// (which keeps its "#"); nothing when either part does not read.
struct StopToken {
  std::optional<double> position;
  std::string colour;
};
std::optional<StopToken> stop_token(std::string_view token);

// The 12 colour texts of a cycle palette, or nothing.
std::optional<std::array<std::string_view, 12>> palette_list(std::string_view name);
// The (position, colour text) stops of a ramp palette, or nothing.
std::optional<std::vector<std::pair<double, std::string_view>>> ramp(std::string_view name);

struct Stop {
  double r = 0, g = 0, b = 0, w = 0;  // display sRGB, then the position
};
struct Stops {
  std::vector<Stop> stops;  // 2 to 16
  bool wrap = true;         // cycle; false clamps a ramp
};
Stops thermal_stops(const params::Get& params);

// The look pass's block for an output of `output` (sides at least 1).
blocks::ThermalParams pack_look(const params::Params& params, const nlohmann::json& defaults, Size output,
                                const Stops& stops, double glow_amount, const motion::LoopClock& clock);

}  // namespace qv::fx::thermal
