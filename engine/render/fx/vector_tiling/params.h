// The vector engraving effect's parameters: its key list, the choice of the
// five motif drawings, the grid and the packing of its plate and tile blocks.
//
// Values are read by name with script coercion (`js::number`, `js::truthy`)
// and computed in f64; the block writer narrows them to f32. Pure functions;
// any thread.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/result.h"
#include "render/fx/vector_tiling/own_keys.h"  // own_keys, key_names and key(), from keys.json
#include "render/fx/vector_tiling/shape_atlas.h"
#include "render/params/params.h"
#include "render/shared/motion/keys.h"

namespace qv::fx::vector_tiling {

inline constexpr std::string_view effect_id = "vectorTiling";

inline constexpr int slot_count = 5;
inline constexpr int library_size = 10;
// Stamps past this many are not drawn: a tiny cell (gridSize 0 at a small
// pixel scale) would otherwise ask for billions of instances.
inline constexpr uint64_t max_instances = 1u << 20;

// Where a slot's drawing comes from: a library index or the user's SVG text.
using SlotSource = std::variant<int, std::string_view>;
// The five slots' drawings; fails on a custom drawing given as an SVG data URL.
Result<std::array<SlotSource, slot_count>> slot_sources(const params::Get& params);
// The markup a slot draws: the user's text, or the library's drawing (which
// `library`, the ten built-in markups, keeps alive).
inline std::string_view markup_of(const SlotSource& from, const std::vector<std::string>& library) {
  if (const int* index = std::get_if<int>(&from)) return library[static_cast<size_t>(*index)];
  return std::get<std::string_view>(from);
}

// One slot's rows of the tile block.
struct Slot {
  std::array<double, 4> info{1, 1, 1, 1};  // half extent x, y, fine reach, coarse reach
  std::array<double, 4> box{1, 1, 0, 0};   // frame width, height over the larger side
};
Slot slot_of(const Field& field);

struct Size2 {
  uint32_t width = 0;
  uint32_t height = 0;
};

// "__pixelScale": output pixels per document pixel, 1 when 0 or not a number.
double pixel_scale_of(const params::Get& params);
// Cell size in output pixels: max(gridSize, pixel scale), gridSize 32 when unreadable.
double cell_size(const params::Get& params);
// (columns, rows) of the grid over the output.
std::array<uint64_t, 2> tile_counts(const params::Get& params, Size2 output);
// Stamps to draw: columns × rows, at least 1, at most `max_instances`.
uint32_t instance_count(const params::Get& params, Size2 output);

struct PlateRecord {
  std::array<double, 4> bg{};  // premultiplied linear plate colour and opacity
  std::array<double, 2> resolution{};
};
PlateRecord pack_plate(const params::Get& params, Size2 output);

struct TileRecord {
  std::array<double, 2> resolution{};
  std::array<double, 2> grid{};
  std::array<double, 4> place{};   // cell, jitter, contour alignment, tone inversion
  std::array<double, 4> tone{};    // shadow, midtone, highlight scale, shape mapping
  std::array<double, 4> style{};   // theme, drift, loop phase, sway cycles
  std::array<double, 4> finish{};  // emissive gain, motif softening, pixel scale, 0
  std::array<double, 4> accent{};
  std::array<double, 4> bg{};
  std::array<std::array<double, 4>, slot_count> motif_info{};
  std::array<std::array<double, 4>, slot_count> motif_box{};
};
TileRecord pack_tiles(const params::Get& params, Size2 output, const std::array<Slot, slot_count>& slots,
                      bool doc_loop_on, double time_s, double doc_loop_s);

}  // namespace qv::fx::vector_tiling
