// The drift lines effect's parameters: its key list, the slow wobble of
// catch strength, zigzag and bend over the loop, the settings resolved into
// output pixels, the "params" block (`DriftParams`) and the fingerprint of
// the settings that shape the simulation.
//
// Values are read with script number coercion; a value that is missing or
// not finite takes the fallback each reader gives. Everything is computed in
// f64; the block writer narrows to f32. Pure functions; any thread; nothing
// here fails.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

#include "render/fx/drift_lines/own_keys.h"  // own_keys, key_names and key(), from keys.json
#include "render/params/params.h"
#include "render/shared/motion/keys.h"
#include "render/shared/motion/motion.h"
#include "render/uniform/blocks/particle.h"

namespace qv::fx::drift_lines {

inline constexpr std::string_view effect_id = "driftLines";

// Catch strength, zigzag and bend after the wobble.
struct AnimatedOptions {
  double catch_strength = 0;
  double zigzag = 0;
  double bend = 0;
};

// The settings in output pixels.
struct DriftSettings {
  double spacing = 0;  // px
  double speed = 0;    // px/s
  double min_keep = 0;
  double tone_floor = 0;
  double tone_range = 0;
  double span_inverse = 0;
  double zigzag = 0;  // px
  double breakup = 0;
  double dot_step = 0;
  double dot_size = 0;  // px
  double concentration = 0;
  double trail = 0;  // s
  double bend = 0;
  double ring_x = 0, ring_y = 0, ring_radius = 0;  // px
  bool invert = false;
  bool flip = false;
  bool animate = true;
};

// Nothing when "animAmount" is at most 0.001.
std::optional<AnimatedOptions> animated_options_at(const params::Get& params, const motion::LoopClock& clock);

DriftSettings resolve_params(const params::Get& params, const std::optional<AnimatedOptions>& animated, double w,
                             double h);

// What a block carries besides the parameters and settings.
struct PackInput {
  bool warmup = false;
  bool edge = false;  // the moves ask for edge samples
  double width = 0, height = 0;
  double capacity = 0, rows = 0;
  double loop_phase = 0;
  double dt_s = 0;
  double point_count = 0;
  double spawn_base = 0, spawn_count = 0;
};

blocks::DriftParams pack_params(const params::Get& params, const DriftSettings& settings, const PackInput& in);

// Fifteen words: each an f64's bits, negative zero stored as positive zero.
using Fingerprint = std::array<uint64_t, 15>;
Fingerprint simulation_fingerprint(const params::Get& params, const DriftSettings& settings);

// The colour text as linear RGB: a falsy value takes `default_text`; one
// "#" removed; exactly six hexadecimal digits, else `fallback`.
std::array<double, 3> hex_to_linear_rgb(const nlohmann::json* value, std::string_view default_text,
                                        const std::array<double, 3>& fallback);

}  // namespace qv::fx::drift_lines
