/*
 * Lays out the points where marks may stand on a sheet and gives each one three repeatable dice.
 * The pitch and an inset rectangle are settled first, then filled with a cell grid, a lattice or a
 * random scatter. Dice are hashed from a site's place in the finished list, and the label order is
 * sorted from the first of them. Nothing is kept between calls; the order of random draws and of
 * floating-point steps is part of the result.
 */
#include "render/fx/brand_generator2/sites.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>

#include "render/js/fdlibm.h"

namespace qv::fx::brand_generator2 {

namespace {

struct Point {
  double x, y;
};

// mulberry32 over a 32-bit state.
struct Mulberry {
  uint32_t state;
  double next() {
    state += 0x6D2B79F5u;
    uint32_t t = state;
    t = (t ^ (t >> 15)) * (t | 1u);
    t ^= t + (t ^ (t >> 7)) * (t | 61u);
    return static_cast<double>(t ^ (t >> 14)) / 4294967296.0;
  }
};

// Centres the lattice: width 100 at pitch 30 gives 3 columns at 20, 50 and 80. In hex, even rows
// move a quarter pitch left and odd rows a quarter right, so the pair stays centred. The cap cuts
// off the last rows.
std::vector<Point> lattice(const SiteRect& f, bool hex) {
  const double step = hex ? f.p * 0.866 : f.p;
  const double cols = at_least_1(std::floor(f.w / f.p));
  const double rows = at_least_1(std::floor(f.h / step));
  const double shift = hex ? 0.25 * f.p : 0;
  const double x0 = ((f.w - (cols - 1) * f.p) * 0.5 + f.x) - shift;
  const double y0 = f.y + (f.h - (rows - 1) * step) * 0.5;
  std::vector<Point> out;
  for (double r = 0; r < rows && out.size() < kMaxSites; ++r) {
    const double row_shift = hex && std::fmod(r, 2) == 1 ? 0.5 * f.p : 0;
    for (double c = 0; c < cols && out.size() < kMaxSites; ++c)
      out.push_back({f.p * c + x0 + row_shift, step * r + y0});
  }
  return out;
}

// Bridson's Poisson disc with radius p, drawn from the step's seed.
std::vector<Point> scatter(const SiteRect& f, double seed) {
  const double r = f.p;
  // A cell's diagonal equals r, so two points at least r apart cannot share a cell and one index
  // per cell is enough.
  const double cell = r / std::sqrt(2.0);
  Mulberry rng{to_uint32(seed * 7919 + 1000)};
  const double gcols = at_least_1(std::ceil(f.w / cell));
  const double grows = at_least_1(std::ceil(f.h / cell));
  std::vector<Point> points;
  if (!(gcols * grows < 1e8)) return points;  // no finite grid to lay them in
  std::vector<int> grid(static_cast<size_t>(gcols * grows), -1);
  const auto cell_of = [&](const Point& q) {
    const double column = js_min(gcols - 1, std::floor((q.x - f.x) / cell));
    const double row = js_min(grows - 1, std::floor((q.y - f.y) / cell));
    return row * gcols + column;
  };
  // points.size() is the index q is about to get, so the grid is written before the push; callers
  // add to active first for the same reason.
  const auto store = [&](const Point& q) {
    const double index = cell_of(q);
    if (index >= 0 && index < static_cast<double>(grid.size()))
      grid[static_cast<size_t>(index)] = static_cast<int>(points.size());
    points.push_back(q);
  };
  std::vector<size_t> active;
  {
    const double px = f.x + rng.next() * f.w;
    const double py = f.y + rng.next() * f.h;
    active.push_back(0);
    store({px, py});
  }
  while (points.size() < kMaxSites && !active.empty()) {
    const size_t k = static_cast<size_t>(std::floor(rng.next() * static_cast<double>(active.size())));
    const Point base = points[active[k]];
    bool placed = false;
    for (int attempt = 0; attempt < 30 && !placed; ++attempt) {
      // Both draws are spent on every attempt, even one that is then rejected; skipping one would
      // shift all later sites. The candidate lands between r and 2r from the base.
      const double angle = rng.next() * std::numbers::pi * 2;
      const double v = rng.next();
      const double cx = base.x + fdlibm::cos(angle) * (1 + v) * r;
      const double cy = base.y + (1 + v) * r * fdlibm::sin(angle);
      if (cx < f.x || cy < f.y || cx >= f.x + f.w || cy >= f.y + f.h) continue;
      const double gx = std::floor((cx - f.x) / cell);
      const double gy = std::floor((cy - f.y) / cell);
      bool near = false;
      // Two cells span about 1.41 r, so a point closer than r must lie within this 5 by 5 window.
      for (double row = js_max(0, gy - 2); row <= js_min(grows - 1, gy + 2) && !near; ++row) {
        for (double col = js_max(0, gx - 2); col <= js_min(gcols - 1, gx + 2) && !near; ++col) {
          const int held = grid[static_cast<size_t>(row * gcols + col)];
          if (held < 0) continue;
          const double dx = points[static_cast<size_t>(held)].x - cx;
          const double dy = points[static_cast<size_t>(held)].y - cy;
          near = dy * dy + dx * dx < r * r;
        }
      }
      if (near) continue;
      active.push_back(points.size());
      store({cx, cy});
      placed = true;
    }
    // A base with 30 failed attempts is retired. Erasing keeps the others in order, which later
    // picks by k depend on.
    if (!placed) active.erase(active.begin() + static_cast<std::ptrdiff_t>(k));
  }
  return points;
}

// Counted in squares of one pitch, not in sites. Hex rows stand 0.866 of a pitch apart, so its
// figure is 4096 * 0.866. The names must stay in step with layout_of.
double layout_budget(const nlohmann::json* layout) {
  const std::string s = layout && layout->is_string() ? layout->get<std::string>() : std::string();
  if (s == "grid" || s == "follow" || s == "stick") return 4096;
  if (s == "hex") return 3547.136;
  return 6144;
}

}  // namespace

Layout layout_of(const nlohmann::json* value) {
  if (!value || !value->is_string()) return Layout::scatter;
  const std::string& s = value->get_ref<const std::string&>();
  if (s == "follow") return Layout::follow;
  if (s == "stick") return Layout::stick;
  if (s == "grid") return Layout::grid;
  if (s == "hex") return Layout::hex;
  return Layout::scatter;
}

double hash01(double a, double b) {
  uint32_t h = (to_uint32(a) ^ 0x9E3779B9u) * 0x85EBCA6Bu;
  h ^= (to_uint32(b) + 0x632BE5ABu) * 0xC2B2AE35u;
  h ^= h >> 15;
  h *= 0x2C1B3C6Du;
  h ^= h >> 12;
  h *= 0x297A2D39u;
  h ^= h >> 15;
  return static_cast<double>(h) / 4294967296.0;
}

// Works in two passes because inset and pitch depend on each other: a first inset gives the area,
// the area may raise the pitch, and the pitch sets the final inset. On an 8000 by 1000 sheet with
// no margin, spacing 2 and markSize 1, scatter starts at pitch 20, measures 7968 by 968 and ends
// near 35.8.
SiteRect site_frame(const SheetFrame& sheet, const P2& p, const nlohmann::json* layout) {
  const double S = sheet.S;
  const double p0 = js_max(4 * sheet.u, p.spacing / 100 * S);
  const double budget = layout_budget(layout);
  const double t0 = js_max(S * (p.markSize / 100) * 1.6, 0.2 * p0);
  const double w0 = at_least_1(sheet.iw - 2 * t0);
  const double h0 = at_least_1(sheet.ih - 2 * t0);
  const double pitch = js_max(p0, std::sqrt(w0 * h0 / budget) * 1.01);
  const double t = js_max(S * (p.markSize / 100) * 1.6, 0.2 * pitch);
  return {pitch, sheet.ix + t, sheet.iy + t, at_least_1(sheet.iw - 2 * t), at_least_1(sheet.ih - 2 * t)};
}

// The blur radius is in pixels of a 320-wide picture, the settle radius in document px. For
// scatter with W 1920, S 1080, spacing 7 and readArea 1.2, q is 75.6 and the blur 7.56, rounded to
// 8. q uses the plain spacing, not the raised pitch.
Sites site_record(const SheetFrame& sheet, const P2& p, const nlohmann::json* layout, double W) {
  const Layout kind = layout_of(layout);
  Sites out;
  if (kind == Layout::follow || kind == Layout::stick) {
    const SiteRect f = site_frame(sheet, p, layout);
    out.cols = at_least_1(std::floor(f.w / f.p));
    out.rows = at_least_1(std::floor(f.h / f.p));
    out.origin_x = f.x + (f.w - f.p * out.cols) * 0.5;
    out.origin_y = f.y + (f.h - f.p * out.rows) * 0.5;
    out.track_mode = kind == Layout::follow ? 1 : 2;
    out.pitch = f.p;
    out.blur_radius = at_least_1(js_round(p.readArea * f.p * 0.1 / (W / 320)));
    return out;
  }
  const double q = sheet.S * p.spacing / 100;
  out.settle_radius = q * 0.3 * p.settle;
  out.blur_radius = at_least_1(js_round(q * p.readArea * 0.5 / (W / 320)));
  return out;
}

Sites brand2_sites(const SheetFrame& sheet, const P2& p, const nlohmann::json* layout, double W) {
  const Layout kind = layout_of(layout);
  Sites out = site_record(sheet, p, layout, W);
  if (kind == Layout::follow || kind == Layout::stick) {
    double i = 0;
    for (double r = 0; r < out.rows && out.list.size() < kMaxSites; ++r) {
      for (double c = 0; c < out.cols && out.list.size() < kMaxSites; ++c, ++i) {
        out.list.push_back({(c + 0.5) * out.pitch + out.origin_x, (r + 0.5) * out.pitch + out.origin_y,
                            hash01(i, p.seed), hash01(i, p.seed + 101), hash01(i, p.seed + 202), c, r});
      }
    }
    return out;
  }
  const SiteRect f = site_frame(sheet, p, layout);
  std::vector<Point> points = kind == Layout::grid  ? lattice(f, false)
                              : kind == Layout::hex ? lattice(f, true)
                                                    : scatter(f, p.seed);
  if (sheet.has_block) {
    const double g = f.p / 4;
    // Clears the block plus a quarter pitch on each side; points exactly on that edge stay. This
    // runs before the dice are thrown, so a removed point shifts the dice of those after it.
    std::erase_if(points, [&](const Point& q) {
      return sheet.bx - g < q.x && q.x < sheet.bx + sheet.bw + g && sheet.by - g < q.y && q.y < sheet.by + sheet.bh + g;
    });
  }
  double i = 0;
  for (const Point& q : points) {
    out.list.push_back({q.x, q.y, hash01(i, p.seed), hash01(i, p.seed + 101), hash01(i, p.seed + 202), 0, 0});
    ++i;
  }
  return out;
}

std::vector<uint32_t> brand2_site_data(const Sites& sites, const nlohmann::json* layout) {
  std::vector<uint32_t> order;
  if (layout_of(layout) == Layout::stick) {
    for (uint32_t i = 0; i < kStickSlots; ++i) order.push_back(i);
    return order;
  }
  for (uint32_t i = 0; i < sites.list.size(); ++i) order.push_back(i);
  std::stable_sort(order.begin(), order.end(),
                   [&](uint32_t a, uint32_t b) { return sites.list[a].h1 - sites.list[b].h1 < 0; });
  return order;
}

}  // namespace qv::fx::brand_generator2
