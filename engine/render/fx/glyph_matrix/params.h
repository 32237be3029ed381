// The marks effects' parameters ("glyphMatrix" and "symbolMatrix" share one
// key list): the spec that tells the two apart, the glyph sets and the atlas
// request, the cell grid, the sway loop fitted to the loop clock, and the
// packing of the `MarksParams` block every marks program reads.
//
// Numbers are read with `js::number`; where a reader says "or the default" a
// value that is not finite takes the same key of the spec's stored render
// defaults. Computed in f64; the block writer narrows to f32. Pure
// functions; any thread; nothing here fails.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "render/fx/glyph_matrix/own_keys.h"  // own_keys, key_names and key(), from keys.json
#include "render/gpu/gpu.h"
#include "render/node/step_clock.h"
#include "render/params/params.h"
#include "render/shared/glyph_atlas/glyph_atlas.h"
#include "render/shared/motion/keys.h"
#include "render/shared/motion/motion.h"
#include "render/uniform/blocks/glyph.h"

namespace qv::fx::glyph_matrix {

// The common keys of every moving effect, then the marks effects' own.

inline constexpr std::string_view default_font = "\"Noto Sans Symbols 2\", \"Segoe UI Symbol\", sans-serif";

// What makes one effect out of the marks machinery.
struct MarksSpec {
  nlohmann::json defaults;  // the effect's render-defaults object, or null
  std::string id;
  params::Key scale_key;
  double mode = 0;  // 0 glyphs from the atlas, 1 drawn symbols
  double atlas_glyph_scale = 1;
  bool uses_glyph_atlas = true;
};

MarksSpec glyph_matrix_spec();
MarksSpec symbol_matrix_spec();

// The glyph list of a set name ("runic", "glagolitic", "hieroglyph"); any
// other value or none gives all three (the "mixed" set of 159).
std::vector<std::string> glyph_set_for(const nlohmann::json* name);

// The glyph-atlas request of the parameters (keys in sorted order).
nlohmann::json glyph_request(const nlohmann::json& parameters);

struct CellGrid {
  double cell_w = 0;
  double cell_h = 0;
  uint32_t cols = 0;  // whole cells only; saturated to 32 bits
  uint32_t rows = 0;
};

CellGrid marks_cell_grid(const params::Get& params, const MarksSpec& spec, Size output);

// Seconds per sway cycle, fitted so that the loop clock holds whole cycles.
// With `symbol` the base is `sway_loop_s` (the spec default when that is not
// finite) instead of "loopDuration".
double marks_loop_duration(const params::Get& params, const MarksSpec& spec, const StepClock& clock, double time_s,
                           bool symbol, double sway_loop_s);

// The symbol matrix's sway loop: "loopDuration" (or `default_s`) fitted to
// the loop clock the same way.
double symbol_matrix_sway_loop(const params::Get& params, const motion::LoopClock& loop, double default_s);

// The symbol matrix's loop length: the clock's loop when it is on and
// positive and finite, else "motionLoop", else the sway loop, else 5.
double symbol_matrix_loop_seconds(const params::Get& params, const StepClock& clock, double sway_loop_s);

// Whether the look profile asks for the glow-only picture.
bool glow_source_needed(const params::Get& params);

using qv::AtlasGrid;

// The block of one frame. `moves_edge` is the moves block's head z.
blocks::MarksParams pack(const params::Get& params, const MarksSpec& spec, const StepClock& clock, Size output,
                         double time_s, bool symbol, double sway_loop_s, const AtlasGrid& atlas, double moves_edge);

}  // namespace qv::fx::glyph_matrix
