/*
 * Checks the grid for a table of tile counts: the columns and rows chosen, and that tiles stay
 * inside the sheet and clear of the tile before them.
 */
#include "plugin/demo/sheet.h"

#include <gtest/gtest.h>

namespace qv::demo {
namespace {

TEST(Sheet, GridFitsEveryTile) {
  struct Row {
    size_t count;
    uint32_t columns, rows;
    const char* why;
  } rows[] = {
      {0, 1, 0, "empty sheet: one margin square"},
      {1, 1, 1, "one tile"},
      {2, 2, 1, "two side by side"},
      {5, 3, 2, "near-square"},
      {9, 3, 3, "a full square"},
      {66, 6, 11, "every effect: capped at six columns"},
  };
  for (const Row& r : rows) {
    const SheetLayout l = layout_sheet(r.count, 240, 150);
    EXPECT_EQ(l.columns, r.columns) << r.why;
    EXPECT_EQ(l.rows, r.rows) << r.why;
    for (size_t i = 0; i < r.count; ++i) {
      const TilePlace p = l.place(i);
      EXPECT_LE(p.x + l.tile_width + l.margin, l.width) << r.why << " tile " << i;
      EXPECT_LE(p.y + l.tile_height + l.label_height + l.margin, l.height) << r.why << " tile " << i;
      if (i > 0) {
        const TilePlace q = l.place(i - 1);
        // A tile is either in a lower row than the one before or at least a tile and a margin to
        // its right: 240 px tiles start at x = 8, 256, 504.
        EXPECT_TRUE(p.y > q.y || p.x >= q.x + l.tile_width + l.margin) << r.why << ": tiles " << i - 1 << ", " << i
                                                                       << " overlap";
      }
    }
  }
}

}  // namespace
}  // namespace qv::demo
