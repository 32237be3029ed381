// The sheet frame and the sites marks may stand on: the follow grid of
// "follow" and "stick", the "grid" and "hex" lattices and the Poisson-disc
// "scatter", with their dice, label order and the field radii they set.
// Pure; any thread; every step evaluated in the stated order, so the same
// inputs give the same sites bit for bit.
#pragma once

#include <cstdint>
#include <vector>

#include <nlohmann/json.hpp>

#include "render/fx/brand_generator2/readers.h"

namespace qv::fx::brand_generator2 {

inline constexpr size_t kMaxSites = 4096;
inline constexpr size_t kStickSlots = 256;

// The sheet's frame in document px: the title block (when there is one), the
// short side S, the inner frame and the unit u = S / 1080.
struct SheetFrame {
  bool has_block = false;
  double bx = 0, by = 0, bw = 0, bh = 0;
  double S = 0;
  double ix = 0, iy = 0, iw = 0, ih = 0;
  double u = 0;
};

struct SiteRect {
  double p, x, y, w, h;
};

struct Site {
  double x, y, h1, h2, h3, column, row;
};

enum class Layout { follow, stick, grid, hex, scatter };
Layout layout_of(const nlohmann::json* value);

// The dice: 32-bit hash of an index and a seed term into [0, 1).
double hash01(double a, double b);

// The pitch and the rectangle sites are laid in.
SiteRect site_frame(const SheetFrame& sheet, const P2& p, const nlohmann::json* layout);

struct Sites {
  std::vector<Site> list;
  // The follow grid ("follow", "stick"; else all 0) and the field radii.
  double track_mode = 0, origin_x = 0, origin_y = 0, pitch = 0, cols = 0, rows = 0;
  double blur_radius = 0, settle_radius = 0;
};

// The follow grid and the field radii alone (an empty list).
Sites site_record(const SheetFrame& sheet, const P2& p, const nlohmann::json* layout, double W);

// The sites of the step's "layout" on a document W wide, with their record.
Sites brand2_sites(const SheetFrame& sheet, const P2& p, const nlohmann::json* layout, double W);

// Site indices in label order: 0..255 for "stick", else sorted stably by h1.
std::vector<uint32_t> brand2_site_data(const Sites& sites, const nlohmann::json* layout);

}  // namespace qv::fx::brand_generator2
