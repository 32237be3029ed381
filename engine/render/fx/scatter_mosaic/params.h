// The scatter mosaic's parameters: its key list, the grid (`layout_of`) and
// the packing of the "sm" block (`SmParams`).
//
// Values are read by name with JavaScript coercion and computed in f64; the
// block writer narrows them to f32. Pure functions; any thread; nothing
// here fails.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

#include "render/fx/scatter_mosaic/own_keys.h"  // own_keys, key_names and key(), from keys.json
#include "render/gpu/gpu.h"
#include "render/params/params.h"
#include "render/shared/motion/keys.h"
#include "render/shared/motion/motion.h"
#include "render/uniform/blocks/mosaic.h"

namespace qv::fx::scatter_mosaic {

inline constexpr std::string_view effect_id = "scatterMosaic";

struct Layout {
  double cell = 5;  // output pixels
  uint32_t cols = 4, rows = 4;
  double cell_w = 1, cell_h = 1;
  uint32_t chunk_cols = 2, chunk_rows = 2;
};

// The grid counted on the canvas picture when the source is the document
// canvas (none at scale 1).
std::optional<std::array<uint32_t, 2>> canvas_grid(const params::Get& params, Size picture, Size output);

Layout layout_of(const params::Get& params, std::optional<std::array<uint32_t, 2>> grid, uint32_t width,
                 uint32_t height);

// A colour value: a hex text (sRGB decoded), an array of three linear
// numbers, else `fallback` ("#ef282d" ink, "#d3d1cc" paper).
std::array<double, 3> ink(const nlohmann::json* value, std::string_view fallback);

// `ratio` is output size / picture size (none at scale 1); `seam` in output
// pixels.
blocks::SmParams pack(const params::Get& params, Size output, const Layout& layout, const motion::LoopClock& loop,
                      std::optional<std::array<double, 2>> ratio, double seam);

}  // namespace qv::fx::scatter_mosaic
