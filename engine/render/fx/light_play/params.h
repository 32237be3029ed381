// The light play effect's parameters: its key list, the light look every
// frame is drawn with, and what the frame plans (the rig's
// grid, when a read happens, the glow levels, the air's noise table) and the
// uniform blocks packed from them.
//
// Values are read with script coercion in f64; the block writers narrow them
// to f32. Pure functions; any thread; nothing here fails.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "render/fx/light_play/own_keys.h"  // own_keys, key_names and key(), from keys.json
#include "render/gpu/gpu.h"
#include "render/params/params.h"
#include "render/shared/motion/keys.h"
#include "render/uniform/blocks/light_play.h"
#include "render/uniform/blocks/spark_field.h"

namespace qv::fx::light_play {

inline constexpr std::string_view effect_id = "lightPlay";

// The hit styles of "hit".
enum class Hit { flash = 0, lightning = 1, neon = 2, candle = 3, swell = 4 };
// "flash" for a value that is not one of the five texts exactly.
Hit hit_of(const nlohmann::json* value);

// Display RGB of "#" and six hex digits; `fallback` (the same form) else.
std::array<double, 3> hex_to_rgb(const nlohmann::json* value, std::string_view fallback);

struct LightLook {
  double cap = 0, rate = 3, limit = 0;
  double colours = 0;
  std::array<double, 3> colour_a{}, colour_b{};
  bool own = false;
  double dark_exponent = 0, show = 0, throw_ = 0, rest = 0, everywhere = 0, top = 1;
  std::array<double, 4> whites{};
  std::array<double, 2> room{};
  double march_reach = 0;
  double shadow = 0, shadow_edge = 0, dark_low = 0, dark_high = 0;
  double glow = 0, halation = 0;
  std::array<double, 2> wind{};
  double fog_move = 0, size = 0, fold = 0, change = 0;
  double hang = 0, keep = 0;
  double flash_ms = 83;
  bool calm = false;
  Hit hit = Hit::flash;
};

LightLook light_look(const params::Get& params);

// The rig's grid for a source of `source`: the longer side 160, each at least 8.
Size grid_of(Size source);
// Half of a grid, each side at least 1.
Size half_of(Size grid);

// The last read, as the node keeps it.
struct ReadState {
  bool has_read = false;
  int64_t index = 0;
  double time_s = 0;
};

// What a frame at `time_s` reads: nothing (the last read stands), a read
// `step_s` after the last, or a first read.
struct ReadPlan {
  bool read = false;
  bool first = false;
  double step_s = 0;
  int64_t index = 0;
};
ReadPlan plan_read(const ReadState& last, bool new_targets, double time_s);

// The bloom chain for a destination of `size`.
struct GlowLevels {
  std::vector<Size> levels;  // every level of the chain, finest first
  size_t dropped = 0;        // levels finer than the destination holds
  double finer = 0;          // the dropped levels' weight, added from the scene
  double chain = 0;          // the kept chain's weight
};
GlowLevels glow_levels(Size size);
inline constexpr std::array<double, 7> level_weights{0.04, 0.08, 0.16, 0.32, 0.6, 1.0, 1.0};

// The 256 x 256 rgba8 table of smooth noise the air reads.
std::vector<uint8_t> air_noise();

// Blocks.
blocks::RigParams rig_params(Size grid, const LightLook& look, const ReadPlan& plan);
blocks::LightNow light_now(const LightLook& look);
blocks::Air air_block(Size grid, const LightLook& look, double time_s);
blocks::Final final_block(Size grid, const LightLook& look);
blocks::Add add_block(const LightLook& look, const GlowLevels& levels);

// The fast smooth filter of a grid-size map at `uv`: the four linear taps
// that give the cubic B-spline over 4 x 4 texels. Each tap position in
// texture coordinates, with its two weights (x and y) per axis.
struct SmoothTaps {
  std::array<double, 2> h0, h1, g0, g1;
};
SmoothTaps smooth_taps(std::array<double, 2> uv, Size size);

}  // namespace qv::fx::light_play
