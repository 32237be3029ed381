// Packing of the three blocks every moving effect binds: "moves"
// (`MovesParams`, the step's sound moves), "field" (`FieldParams`, the
// coherent field motion that drives cells) and "displace" (`DisplaceParams`,
// per-mark scatter, wind and wobble).
//
// Values are read from the step by name (JavaScript number coercion), fall
// back and clamp as each reader says, and are computed in f64; the block
// writers narrow them to f32. Pure functions; any thread. Only
// `moves_block` fails.
#pragma once

#include <array>
#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/result.h"
#include "render/node/step_clock.h"
#include "render/params/params.h"
#include "render/shared/motion/motion.h"
#include "render/uniform/blocks/shared.h"

namespace qv::motion {

// Name tables; a name's code is its position.
inline constexpr std::string_view field_modes[] = {"off",     "ripple", "sweep",   "spiral", "flow",
                                                  "contour", "warp",   "chladni", "moire",  "interference"};
inline constexpr std::string_view field_blends[] = {"offset", "replace", "modulate"};
inline constexpr std::string_view field_gap_styles[] = {"empty", "fade", "shrink", "both"};

// The field-motion keys after fallbacks and clamps.
struct FieldMotion {
  std::string palette = "off";  // "off", "ember", "lime", "ink" or "ice"
  double mode = 0;
  double blend = 0;
  double drive = 0.35;
  double scale = 4;
  double speed = 0.6;
  double gap = 0;
  double gap_style = 0;
  double rotate = 0;
  double truchet = 0;
  double scatter = 0;
  double settle = 0;
  double temporal_dither = 0;
  double tone_pump = 0;
  double palette_march = 0;
  double cascade = 0;
  double flip = 0;
};

using LinearColor = std::array<double, 4>;

// Code of a name: a JSON text is itself, null or nothing is `fallback`, any
// other value its compact JSON text; the position of the first equal entry,
// 0 when none is.
double code_of(std::span<const std::string_view> table, const nlohmann::json* value, std::string_view fallback);

// "#rrggbb" to linear RGBA: the text after the first character as a
// hexadecimal integer (0 when it does not parse), each channel decoded from
// sRGB, alpha 1.
LinearColor hex_to_linear_int(std::string_view text);

// The five linear stops of a palette; five black stops for any other name.
std::array<LinearColor, 5> field_palette_stops(std::string_view palette);

FieldMotion read_field_motion(const params::Get& params);

// The field block for the frame: the settings above, the field phase (whole
// cycles per repeat of the loop), the pixel scale, loop progress and loop
// seconds, and the palette stops.
blocks::FieldParams field_motion_block(const params::Get& params, bool doc_loop_on, double time_s,
                                       double doc_loop_s);

// The field turns, shrinks, flips or scatters single marks, which only a
// per-mark (forward) draw can show.
bool field_needs_forward(const params::Get& params);

// Any of "scatterX", "scatterY", "windForce", "wobble" is finite and above
// 0.001.
bool has_displacement(const params::Get& params);

blocks::DisplaceParams displacement_block(const params::Get& params, bool doc_loop_on, double time_s,
                                          double doc_loop_s);

// "moves" is an array with at least one element (not normalised).
bool has_moves(const params::Get& params);
// "moves" yields at least one normalised move.
bool moves_listed(const params::Get& params);
// Some normalised move has the mark "shift".
bool moves_shift(const params::Get& params);
// Whether a shader could find a shift move in the block: any move row marked
// shift (2.5 < mark < 3.5, compared as the shader's f32), live or not.
bool may_shift(const blocks::MovesParams& m);

// The step clock's moves block copied lane by lane; all zero when the step
// has no moves. A step that lists moves without a block fails with
// "<effect id>: sound moves are not ported".
Result<blocks::MovesParams> moves_block(const params::Get& params, const StepClock& clock, std::string_view effect_id);

// "__pixelScale" as a number; 1 when it is 0 or NaN.
double pixel_scale_of(const params::Get& params);

}  // namespace qv::motion
