// The contact sheet's grid: tiles of one size with a label strip under
// each, in rows of at most `columns`, a margin around every tile. Pure
// arithmetic; an empty sheet is one margin square.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qv::demo {

struct TilePlace {
  uint32_t x = 0, y = 0;  // top-left corner of the picture, in sheet pixels
};

struct SheetLayout {
  uint32_t tile_width = 0, tile_height = 0;
  uint32_t label_height = 20, margin = 8;
  uint32_t columns = 1, rows = 0;
  uint32_t width = 0, height = 0;

  TilePlace place(size_t index) const;
};

// A near-square grid for `count` tiles (at most 6 columns).
SheetLayout layout_sheet(size_t count, uint32_t tile_width, uint32_t tile_height);

// The built-in sample: a soft colour field with a bright disc and a few hard
// shapes (light, shade and edges for every family of effect), as straight
// 8-bit RGBA rows, top first.
std::vector<uint8_t> sample_picture(uint32_t width, uint32_t height);

// The stack of one tile: the effect `id` with its default look over the
// sheet's dark background; an empty id gives the stack with no step. With
// `params` (JSON text) the step is drawn with those values instead.
std::string tile_stack(std::string_view id, std::string_view params = {});

}  // namespace qv::demo
