// The glyph studio's parameters: its key list, the layout geometry of one
// frame (`geometry`), the flow layout's soft field (`soft`), the `GsParams`
// block (`pack`), the colour readers and the glyph keys sent with its host
// picture requests (`atlas_params`).
//
// Numbers go through `js::number` and take the key's default when not
// finite; booleans are on only for the JSON value true; choices match exact
// strings. Computed in f64; the block writer narrows to f32. Pure functions;
// any thread; nothing here fails.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "render/fx/glyph_studio/own_keys.h"  // own_keys, key_names and key(), from keys.json
#include "render/gpu/gpu.h"
#include "render/node/step_clock.h"
#include "render/params/params.h"
#include "render/shared/motion/keys.h"
#include "render/uniform/blocks/glyph.h"

namespace qv::fx::glyph_studio {

inline constexpr std::string_view effect_id = "glyphStudio";

static_assert(key_names.size() == 102);

inline constexpr std::array<std::string_view, 2> host_kinds = {"glyphStudio.tiles", "glyphStudio.boxes"};

enum class Layout { square = 0, brick = 1, rings = 2, waves = 3, flow = 4 };

// One big-glyph level: blocks of 2^level x 2^level base cells on absolute
// boundaries.
struct Level {
  uint32_t level = 1;
  double x = 0, y = 0;          // first block, in level units
  double columns = 0, rows = 0;
};

struct Geometry {
  double width = 0, height = 0;  // raster pixels
  double pixel_scale = 1;
  Layout layout = Layout::square;
  double phase = 0;              // loop phase 0..1
  double loop_s = 5;
  double cell_width = 0, cell_height = 0;
  double i0 = 0, j0 = 0;         // base grid's first cell (multiples of 8)
  double columns = 0, rows = 0;  // base grid, or the ring grid
  double shift = 0;              // drift shift, px
  double bend = 0;
  double roll = 0;               // radians
  double turn = 0;               // rings: radians a loop
  std::vector<Level> levels;     // square layout only
};

struct SoftField {
  double width = 2, height = 2;  // texels
  double step = 0.35;            // blur step, texels
};

using Rgb = std::array<double, 3>;

// `time_s` that is not finite counts as 0.
Geometry geometry(const params::Get& params, Size output, const StepClock& clock, double time_s);
std::optional<SoftField> soft(const params::Get& params, const Geometry& g);
blocks::GsParams pack(const params::Get& params, const Geometry& g, const std::optional<SoftField>& s,
                      double count, double accent_count);

// A hex colour text (trimmed of script white space, leading "#"s cut, three
// digits widened) as display numbers; else the fallback read the same way
// (with "#000000" as its own fallback); nothing without a fallback.
std::optional<Rgb> display_rgb(const nlohmann::json* value, std::optional<std::string_view> fallback);
// The first readable colours of an array, at most `max`; else the defaults.
std::vector<Rgb> color_list(const nlohmann::json* value, const std::vector<std::string_view>& defaults, size_t max);

// The seven glyph keys of the host requests, null where the step has none.
nlohmann::json atlas_params(const params::Get& params);
// The two host requests: the tiles, then the ink boxes.
std::vector<nlohmann::json> host_requests(const params::Get& params);

// The level block of level `l` (index into `g.levels`).
blocks::GsLevel level_block(const Geometry& g, size_t index);

}  // namespace qv::fx::glyph_studio
