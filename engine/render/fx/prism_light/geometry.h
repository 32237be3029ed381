// The prism light's CPU side: its parameters read into one settings record,
// the glass polygon, and the light beam traced through the glass into the
// coloured segments the beams program draws.
//
// World units: picture heights, x from 0 at the left edge to width / height
// at the right, y from 0 at the top to 1 at the bottom. Pure functions; any
// thread; nothing here fails.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "render/node/step_clock.h"
#include "render/params/params.h"
#include "render/shared/motion/keys.h"

namespace qv::fx::prism_light {

inline constexpr std::string_view effect_id = "prismLight";

// The common keys of every moving effect, then the effect's own.
inline constexpr auto key_names = motion::with_common_keys(std::array<std::string_view, 25>{
    "animAmount", "animSpeed", "animate", "backdropDim", "beamLength", "beamOffset", "beamWidth", "centerX",
    "centerY", "dispersion", "enabled", "frost", "glassOpacity", "glassRotation", "glassShape", "glassSize", "glow",
    "ior", "lightAngle", "lightColor", "lightStrength", "spread", "streakSpacing", "streaks", "thickness"});
// A key of the list with its position; a name outside the list does not compile.
consteval params::Key key(std::string_view name) { return params::key_in(key_names, name); }

struct PrismSettings {
  std::string shape;  // "prism", "slab", "diamond" or "hexagon"
  double size = 0, rotation = 0, light_angle = 0, center_x = 0, center_y = 0, thickness = 0, ior = 1,
         dispersion = 0, glass_opacity = 0, frost = 0, beam_offset = 0, beam_width = 0, beam_length = 0,
         streaks = 1, streak_spacing = 0, light_strength = 0, glow = 0, spread = 0, backdrop_dim = 0;
  std::array<double, 3> light{1, 1, 1};  // linear
};

struct Point {
  double x = 0, y = 0;
};

// The most segments one trace writes: five streaks of one incoming segment
// and up to six segments for each of 25 samples.
inline constexpr size_t max_segments = 755;
// One segment as the beams program reads it: start x, y, end x, y, colour,
// start width, end width, fade code, 0, 0.
using SegmentFloats = std::array<float, 12>;

// The number of `value`: nothing or null `fallback`; script rules for the
// rest; a result that is not finite `fallback`; then clamped to lo..hi.
double bounded(const nlohmann::json* value, double fallback, double lo, double hi);

// The text of a "#rrggbb" string (exactly seven bytes); nothing otherwise.
std::optional<std::string> is_hex6(const nlohmann::json* value);

// The settings of one frame; `defaults` is the effect's render-defaults
// entry (fallbacks), `width` x `height` the source picture.
PrismSettings normalize(const params::Get& params, const nlohmann::json& defaults, double width, double height,
                        const StepClock& clock, double time_s);

std::vector<Point> glass_polygon(const PrismSettings& s);

// Fills `out` (at most max_segments) and answers how many it holds.
size_t build_light_segments(const PrismSettings& s, const std::vector<Point>& polygon,
                            std::array<SegmentFloats, max_segments>& out);

}  // namespace qv::fx::prism_light
