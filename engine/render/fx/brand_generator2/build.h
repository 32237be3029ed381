// The construction the CPU lays out for the sheet: a chain of shrinking
// circles with dots and leaders where they cross, or concentric dashed rings,
// around an anchor; then the title block's paper, outline and rule.
// Pure; any thread.
#pragma once

#include <array>
#include <vector>

#include "render/fx/brand_generator2/readers.h"
#include "render/fx/brand_generator2/sites.h"

namespace qv::fx::brand_generator2 {

inline constexpr size_t kMaxBuildItems = 512;

enum BuildKind { kRing = 0, kDot = 1, kFilledRect = 2, kOutlinedRect = 3, kSegment = 4 };
enum BuildInk { kInkLines = 0, kInkAccent = 1, kInkMarks = 2, kInkPaper = 3, kInkType = 4 };
enum BuildFlag { kAnchored = 1, kDashed = 2, kClipped = 4 };

struct BuildItem {
  double x, y, a, b;
  double kind, alpha, ink, flags;
};

struct Construction {
  std::vector<BuildItem> items;  // at most kMaxBuildItems
  size_t n = 0;                  // all items
  size_t m = 0;                  // the construction's own, before the title block's
  double anchor_x = 0, anchor_y = 0;
  double anchor_mode = 0;  // 0 the fixed point, 1 the lead mark
  double dash_offset = 0;
};

Construction brand2_build(const params::Get& values, const P2& p, const SheetFrame& sheet, double phase);

// The items as the build section's floats, two vec4 per item.
std::vector<float> build_array(const Construction& c);

}  // namespace qv::fx::brand_generator2
