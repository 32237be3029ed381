// The number field's parameters: its key list, the reader of its numbers
// (`Dials`), the survey's grid and the packing of its "nf" block
// (`NfParams`), the digit atlas requests and the bound on the line count.
//
// Values are read by name with JavaScript coercion and computed in f64; the
// block writer narrows them to f32. Pure functions; any thread; nothing here
// fails (the line-count bound is checked by the caller).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "render/fx/number_field/own_keys.h"  // own_keys, key_names and key(), from keys.json
#include "render/gpu/gpu.h"
#include "render/params/params.h"
#include "render/shared/motion/keys.h"
#include "render/uniform/blocks/glyph.h"

namespace qv::fx::number_field {

inline constexpr std::string_view effect_id = "numberField";

// Digits of the three atlases, in glyph order.
inline constexpr std::array<std::string_view, 10> digit_glyphs{"0", "1", "2", "3", "4", "5", "6", "7", "8", "9"};
inline constexpr std::array<int, 3> atlas_weights{400, 600, 700};
inline constexpr uint32_t atlas_tile_size = 64;

// The most digits the digits pass draws for one label.
inline constexpr uint32_t max_label_digits = 8;
// Labels from here on are not exact in a float texel; they are left out.
inline constexpr double first_unprinted_label = 16777216;
// The most streamlines a frame walks (the device's 2D texture side may
// lower it): lines x points fill a storage buffer of 32-byte entries.
inline constexpr uint32_t max_line_count = 2048;

// Reads the step's numbers. In canvas mode the five length keys, given as
// finite JSON numbers, are brought back from output pixels to canvas pixels.
struct Dials {
  bool canvas = false;
  double pixel_scale = 1;
  double canvas_scale = 1;
  params::Get params;  // a view: the step's values outlive the dials

  double num(params::Key k, double fallback) const;
};

// The survey grid and print counts of one frame.
struct Layout {
  double scale = 1;  // canvas pixel scale in canvas mode, else the pixel scale
  double cell = 42;
  uint32_t columns = 1;
  uint32_t rows = 1;
  uint32_t digits = 1;  // slots per label
  uint32_t lines = 1;   // streamlines asked for (not yet bounded)
  uint32_t steps = 1;   // steps per streamline
  uint32_t points = 2;  // steps + 1
};

// Canvas mode is on when the source and output sizes differ; `canvas` is
// the source size, each side at least 1.
Dials dials_of(const params::Get& params, bool canvas_mode, Size canvas);

Layout layout_of(const params::Get& params, const Dials& dials, Size canvas);

// Decimal digits of a whole number (at least 1).
uint32_t decimal_digits(uint64_t n);

struct AtlasGrid {
  double columns = 1;
  double rows = 1;
  double count = 10;
};

// The "nf" block. `loop_phase` is the loop progress (used only while drift
// is on); `defaults` the effect's own render defaults (or null).
blocks::NfParams pack(const params::Get& params, const Dials& dials, const Layout& layout, Size canvas,
                      AtlasGrid atlas, double loop_phase, const nlohmann::json& defaults);

// The canvas print programs' "view" block.
blocks::NfView view_of(Size canvas, Size output);

// Three glyph-atlas requests, weights 400, 600 and 700, for the ten digits:
// "fontFamily" is the step's when it is a text (empty included), else the
// defaults' text, else "".
nlohmann::json atlas_request(const params::Get& params, const nlohmann::json& defaults);

// The most streamlines this device walks: `max_line_count`, lowered to the
// 2D texture side.
uint32_t line_limit(uint32_t max_texture_side);

// "showNumbers" / "showLines": on unless the value is exactly false.
bool shown(const params::Get& params, params::Key k);

}  // namespace qv::fx::number_field
