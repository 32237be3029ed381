// Glyph studio tiles that need no font: coverage primitives and the shaped
// characters, the 14 patterns, the 10 sprites and signed-distance cell glyphs.
#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include "plugin/pictures/glyph_studio.h"

namespace qv::glyph_studio {
namespace {

// Produces tiles by arithmetic alone. Shaped characters are closures that give the coverage of one
// pixel; they are looked up by text, composed from primitives and sampled by the caller through
// coverage_byte. Patterns and sprites instead write 255 straight into blocks of cells, and
// user-drawn glyphs evaluate a signed distance for each pixel. The last two functions work on
// finished tiles of any origin, measuring ink and shrinking a run for the next mip level. Apart
// from constant tables there is no shared state.
constexpr double kT = kTile;

// Area of the pixel square [x, x + 1] x [y, y + 1] inside the box given by
// its corners in pixels.
double box_area(int x, int y, double x0, double y0, double x1, double y1) {
  const double ox = std::min<double>(x + 1, x1) - std::max<double>(x, x0);
  const double oy = std::min<double>(y + 1, y1) - std::max<double>(y, y0);
  // Both overlaps must be positive, since two negative ones would multiply to a positive area. A
  // box starting at 15.36 covers 0.64 of pixel 15.
  return ox > 0 && oy > 0 ? ox * oy : 0;
}

// A box by its corners in tile units.
Coverage corners(double x0, double y0, double x1, double y1) {
  // Captures by value because the closure outlives this call.
  return [=](int x, int y) { return box_area(x, y, x0 * kT, y0 * kT, x1 * kT, y1 * kT); };
}

// Distances are taken from pixel centres, so pixels 63 and 64 lie equally far from the middle and
// round shapes come out symmetric.
double centre_distance(int x, int y) { return std::hypot(x + 0.5 - 64.0, y + 0.5 - 64.0); }

using Point = std::array<double, 2>;

// Points in tile units to tile pixels.
std::vector<Point> in_pixels(std::vector<Point> points) {
  for (auto& p : points) p = {p[0] * kT, p[1] * kT};
  return points;
}

// Calls edge(a, b, ex, ey) for every edge a -> b of the closed path through
// `points`, (ex, ey) = b - a.
template <class Edge>
void for_each_edge(const std::vector<Point>& points, Edge&& edge) {
  for (size_t i = 0; i < points.size(); ++i) {
    const Point& a = points[i];
    // The modulo closes the path. A path of two points yields its segment twice, there and back,
    // which is how the diagonal cross is stroked.
    const Point& b = points[(i + 1) % points.size()];
    edge(a, b, b[0] - a[0], b[1] - a[1]);
  }
}

// A plain function pointer keeps the table cheap: a coverage is built only for the entry that
// matches.
struct Shaped {
  std::string_view text;
  Coverage (*make)();
};

// Four grid bars of the "▦", "▤" and "▥" squares.
Coverage grid_square() {
  std::vector<Coverage> parts;
  for (int i = 0; i < 4; ++i) {
    const double t = 0.1 + 0.25 * i;
    parts.push_back(corners(t, 0.1, t + 0.06, 0.9));
    parts.push_back(corners(0.1, t, 0.9, t + 0.06));
  }
  // Where the bars cross, their coverages add up and union_of caps the sum at 1.
  return union_of(std::move(parts));
}

// The four bars are a tenth of the tile thick and repeat every quarter: 12.8 pixels at a pitch of
// 32, the first starting at 0.06.
Coverage bars(bool across) {
  std::vector<Coverage> parts;
  for (int i = 0; i < 4; ++i) {
    const double a = 0.06 + 0.25 * i, b = 0.16 + 0.25 * i;
    parts.push_back(across ? corners(0, a, 1, b) : corners(a, 0, b, 1));
  }
  return union_of(std::move(parts));
}

// Positions are in tile units with y pointing down, but stroke widths and radii are in pixels:
// 10.24 is 0.08 of 128, 46.08 is 0.36 of it.
const std::array<Shaped, 47> kShaped{{
    {"\u2588", [] { return rect(0, 0, 1, 1); }},
    {"\u2580", [] { return rect(0, 0, 1, 0.5); }},
    {"\u2584", [] { return rect(0, 0.5, 1, 0.5); }},
    {"\u258C", [] { return rect(0, 0, 0.5, 1); }},
    {"\u2590", [] { return rect(0.5, 0, 0.5, 1); }},
    {"\u2591", [] { return dither(4); }},
    {"\u2592", [] { return dither(8); }},
    {"\u2593", [] { return dither(12); }},
    {"\u2596", [] { return rect(0, 0.5, 0.5, 0.5); }},
    {"\u2597", [] { return rect(0.5, 0.5, 0.5, 0.5); }},
    {"\u2598", [] { return rect(0, 0, 0.5, 0.5); }},
    {"\u259D", [] { return rect(0.5, 0, 0.5, 0.5); }},
    {"\u259A", [] { return union_of({rect(0, 0, 0.5, 0.5), rect(0.5, 0.5, 0.5, 0.5)}); }},
    {"\u259E", [] { return union_of({rect(0.5, 0, 0.5, 0.5), rect(0, 0.5, 0.5, 0.5)}); }},
    {"\u2599", [] { return union_of({rect(0, 0, 0.5, 1), rect(0.5, 0.5, 0.5, 0.5)}); }},
    {"\u259F", [] { return union_of({rect(0.5, 0, 0.5, 1), rect(0, 0.5, 0.5, 0.5)}); }},
    {"\u259B", [] { return union_of({rect(0, 0, 1, 0.5), rect(0, 0.5, 0.5, 0.5)}); }},
    {"\u259C", [] { return union_of({rect(0, 0, 1, 0.5), rect(0.5, 0.5, 0.5, 0.5)}); }},
    {"\u25A0", [] { return rect(0.12, 0.12, 0.76, 0.76); }},
    {"\u25A1", [] { return stroke_rect(0.16, 0.16, 0.84, 0.84, 10.24); }},
    {"\u25A3", [] { return union_of({stroke_rect(0.16, 0.16, 0.84, 0.84, 10.24), rect(0.36, 0.36, 0.28, 0.28)}); }},
    {"\u25AA", [] { return rect(0.3, 0.3, 0.4, 0.4); }},
    {"\u25AB", [] { return stroke_rect(0.3, 0.3, 0.7, 0.7, 8.96); }},
    {"\u25A6", [] { return grid_square(); }},
    {"\u25A4", [] { return bars(true); }},
    {"\u25A5", [] { return bars(false); }},
    {"\u25CF", [] { return disc(46.08); }},
    {"\u2022", [] { return disc(23.04); }},
    {"\u25CB", [] { return circle(40.96, 8.96); }},
    {"\u25E6", [] { return circle(20.48, 8.96); }},
    {"\u25B2", [] { return poly({{0.5, 0.16}, {0.88, 0.82}, {0.12, 0.82}}); }},
    {"\u25B3", [] { return poly_stroke({{0.5, 0.18}, {0.86, 0.8}, {0.14, 0.8}}, 8.96); }},
    {"\u25BC", [] { return poly({{0.12, 0.18}, {0.88, 0.18}, {0.5, 0.84}}); }},
    {"\u25BD", [] { return poly_stroke({{0.14, 0.2}, {0.86, 0.2}, {0.5, 0.82}}, 8.96); }},
    {"\u25C6", [] { return poly({{0.5, 0.1}, {0.9, 0.5}, {0.5, 0.9}, {0.1, 0.5}}); }},
    {"\u25C7", [] { return poly_stroke({{0.5, 0.12}, {0.88, 0.5}, {0.5, 0.88}, {0.12, 0.5}}, 8.96); }},
    {"\u25E2", [] { return poly({{1, 0}, {1, 1}, {0, 1}}); }},
    {"\u25E3", [] { return poly({{0, 0}, {1, 1}, {0, 1}}); }},
    {"\u25E4", [] { return poly({{0, 0}, {1, 0}, {0, 1}}); }},
    {"\u25E5", [] { return poly({{0, 0}, {1, 0}, {1, 1}}); }},
    {"\u25AC", [] { return rect(0.2, 0.38, 0.6, 0.24); }},
    {"\u2501", [] { return rect(0.02, 0.38, 0.96, 0.24); }},
    {"\u2500", [] { return rect(0, 0.46, 1, 0.08); }},
    {"\u2502", [] { return rect(0.46, 0, 0.08, 1); }},
    {"\u253C", [] { return union_of({rect(0, 0.46, 1, 0.08), rect(0.46, 0, 0.08, 1)}); }},
    {"\u2573", [] { return union_of({poly_stroke({{0, 0}, {1, 1}}, 10.24), poly_stroke({{1, 0}, {0, 1}}, 10.24)}); }},
    {"\u25AE", [] { return rect(0.3, 0.1, 0.4, 0.8); }},
}};

// Rows run from the top and '#' marks a filled cell. The order must follow kSprites, because
// items_of passes an index into that list.
constexpr std::array<std::array<std::string_view, 12>, 10> kSpriteRows{{
    {"....#..#....", ".....##.....", "...######...", "..##.##.##..", ".###.##.###.", ".#.#.##.#.#.",
     ".##########.", ".###.##.###.", ".#.#.##.#.#.", "..########..", "...######...", "............"},
    {".....##.....", "...#.##.#...", "..########..", ".##.#..#.##.", "..##....##..", "####.##.####",
     "####.##.####", "..##....##..", ".##.#..#.##.", "..########..", "...#.##.#...", ".....##....."},
    {"............", "..###..###..", ".#####.####.", "############", "############", "############",
     ".##########.", "..########..", "...######...", "....####....", ".....##.....", "............"},
    {".....##.....", ".....##.....", "....####....", "....####....", "############", ".##########.",
     "..########..", "...######...", "..###..###..", "..##....##..", ".##......##.", "............"},
    {"............", "............", "...######...", ".###....###.", "##...##...##", "#...####...#",
     "#...####...#", "##...##...##", ".###....###.", "...######...", "............", "............"},
    {".#........#.", ".##......##.", ".###....###.", ".##########.", "############", "###.####.###",
     "############", "#####..#####", ".####..####.", "..########..", "...######...", "............"},
    {"......####..", ".....####...", "....####....", "...####.....", "..########..", ".########...",
     "....####....", "...####.....", "..####......", ".###........", ".##.........", "............"},
    {"...######...", "..########..", ".##########.", "###..##..###", "###..##..###", "############",
     "############", "##.######.##", ".##.####.##.", "..##....##..", "...######...", "............"},
    {"..........##", ".......#####", ".....######.", "...#######..", "..####.###..", ".####.####..",
     ".###.####...", ".##.####....", ".#.####.....", "..###.......", ".#..........", "#..........."},
    {"............", "............", "....####....", "..########..", ".##########.", "############",
     "############", "############", ".##########.", "............", "............", "............"},
}};

// Tells whether cell (c, r) of the 16 x 16 grid is filled. Names must match kPatterns exactly; an
// unknown one leaves the tile empty.
bool pattern_on(std::string_view name, int c, int r) {
  const int cx = c % 8, ry = r % 8;
  if (name == "solid") return true;
  if (name == "wheat")
    return ((cx == 3 || cx == 4) && ry != 7) || (cx <= 2 && (ry == 4 - cx || ry == 5 - cx)) ||
           (cx >= 5 && (ry == cx - 3 || ry == cx - 2));
  if (name == "checker") return (c / 2 + r / 2) % 2 == 1;
  if (name == "chain") {
    // The two half offsets always add up to a whole number, so the bounds select distances 3 and
    // 4: a diamond ring with an open middle.
    const double d = std::fabs(cx - 3.5) + std::fabs(ry - 3.5);
    return 2.4 < d && d < 4.1;
  }
  if (name == "vlines") return c % 4 <= 1;
  if (name == "hlines") return r % 4 <= 1;
  if (name == "dots") return r % 4 == 1 && c % 4 == 1;
  // Squared distances up to 4.5 pass and the next, 6.5, fails, which leaves a 4 x 4 block in each
  // 8 x 8 square.
  if (name == "bigdots") return (cx - 3.5) * (cx - 3.5) + (ry - 3.5) * (ry - 3.5) < 5.5;
  if (name == "hatch") return (r + c) % 4 == 0;
  // 48 is a multiple of 6, so adding it keeps the operand positive without moving the diagonal.
  if (name == "cross") return (r + c) % 6 == 0 || (48 - r + c) % 6 == 0;
  if (name == "zigzag") {
    // k climbs 0, 1, 2, 3 and returns 3, 2, 1, 0 over eight columns. The 64 below keeps the
    // operand positive, since a negative remainder would also pass the "< 2" test.
    const int k = cx < 4 ? cx : 7 - cx;
    return (r + 64 - k) % 6 < 2;
  }
  // r & 4 shifts the upright joints by half a brick in every other course: columns 0 and 8 in rows
  // 0 to 3, columns 4 and 12 in rows 4 to 7.
  if (name == "bricks") return r % 4 == 0 || ((r & 4) + c) % 8 == 0;
  if (name == "waves") {
    // Rounds half up, so the offset runs from 2 at column 4 to -1 at column 12. As in the zigzag,
    // 64 is added so that the remainder cannot be negative.
    const int k = static_cast<int>(std::floor(1.5 * std::sin(2 * std::numbers::pi * c / 16) + 0.5));
    return (r + 64 - k) % 5 < 2;
  }
  if (name == "grid") return r % 4 == 0 || c % 4 == 0;
  return false;
}

}  // namespace

// These names are also the hidden keys after "p:", and pattern_on compares against the same
// spellings.
const std::array<std::string_view, 14> kPatterns{"solid", "wheat",  "checker", "chain",  "vlines",
                                                  "hlines", "dots",   "bigdots", "hatch",  "cross",
                                                  "zigzag", "bricks", "waves",   "grid"};
const std::array<std::string_view, 10> kSprites{"quorvel", "daisy", "heart", "star",  "eye",
                                                 "cat",     "bolt",  "smile", "leaf", "cloud"};

Coverage rect(double x, double y, double w, double h) { return corners(x, y, x + w, y + h); }

Coverage stroke_rect(double x0, double y0, double x1, double y1, double width_px) {
  // The stroke is centred on the box edge. A width of 10.24 gives half = 0.04, so a box from 0.16
  // to 0.84 has its ring between 0.12 and 0.20 on the near side.
  const double half = width_px / 2 / kT;
  return [=](int x, int y) {
    const double outer = box_area(x, y, (x0 - half) * kT, (y0 - half) * kT, (x1 + half) * kT, (y1 + half) * kT);
    // If the stroke is wider than the box, the inner box turns inside out, its area is 0 and the
    // shape fills solid.
    const double inner = box_area(x, y, (x0 + half) * kT, (y0 + half) * kT, (x1 - half) * kT, (y1 - half) * kT);
    return std::max(outer - inner, 0.0);
  };
}

// Takes the smallest signed distance to the edge lines, which describes the inside of convex
// outlines only; the table's polygons are triangles and a diamond.
Coverage poly(std::vector<std::array<double, 2>> corners) {
  const std::vector<Point> points = in_pixels(std::move(corners));
  double area = 0;
  // Twice the signed area by the shoelace formula. Its sign makes distances positive inside
  // whichever way the points run.
  for_each_edge(points, [&](const Point& a, const Point& b, double, double) { area += a[0] * b[1] - b[0] * a[1]; });
  const double sign = area < 0 ? -1 : 1;
  return [points, sign](int x, int y) {
    const double px = x + 0.5, py = y + 0.5;
    double least = std::numeric_limits<double>::infinity();
    for_each_edge(points, [&](const Point& a, const Point&, double ex, double ey) {
      const double len = std::hypot(ex, ey);
      // Repeated points make an edge without direction, which would divide by zero below.
      if (len == 0) return;
      least = std::min(least, sign * (ex * (py - a[1]) - ey * (px - a[0])) / len);
    });
    // The result is not clamped: 10 pixels inside gives 10.5 and far outside is negative.
    // coverage_byte limits it, but union_of adds raw values, so a polygon used as a part there
    // would need its own clamp.
    return least + 0.5;
  };
}

Coverage poly_stroke(std::vector<std::array<double, 2>> corners, double width_px) {
  const std::vector<Point> points = in_pixels(std::move(corners));
  return [points, width_px](int x, int y) {
    const double px = x + 0.5, py = y + 0.5;
    double d = std::numeric_limits<double>::infinity();
    for_each_edge(points, [&](const Point& a, const Point&, double ex, double ey) {
      // The small floor avoids a division by zero and turns an edge without length into a dot.
      const double len2 = std::max(ex * ex + ey * ey, 0.000001);
      // Clamping t keeps the nearest point on the segment, which gives round ends and joints.
      const double t = std::clamp(((px - a[0]) * ex + (py - a[1]) * ey) / len2, 0.0, 1.0);
      d = std::min(d, std::hypot(px - (a[0] + t * ex), py - (a[1] + t * ey)));
    });
    // Coverage is one half at the stroke's edge and ramps over one pixel: with width 8.96 it is
    // full up to distance 3.98 and zero from 4.98.
    return std::clamp(width_px / 2 - d + 0.5, 0.0, 1.0);
  };
}

// Adds coverages rather than taking the largest, so parts that meet inside a pixel, 0.4 and 0.6,
// fill it without a seam. The cap handles overlaps; parts are expected not to go below 0.
Coverage union_of(std::vector<Coverage> parts) {
  return [parts = std::move(parts)](int x, int y) {
    double sum = 0;
    for (const Coverage& p : parts) sum += p(x, y);
    return std::min(sum, 1.0);
  };
}

// An ordered dither of 8-pixel cells that repeats every 32 pixels. Each threshold from 0 to 15
// occurs once, so level 4 fills a quarter of the cells, 8 a half and 12 three quarters.
Coverage dither(int level) {
  static constexpr std::array<int, 16> kBayer{0, 8, 2, 10, 12, 4, 14, 6, 3, 11, 1, 9, 15, 7, 13, 5};
  return [level](int x, int y) { return kBayer[((y / 8) % 4) * 4 + (x / 8) % 4] < level ? 1.0 : 0.0; };
}

Coverage disc(double radius_px) {
  // For radius 46.08, coverage is full up to distance 45.58 and zero from 46.58.
  return [=](int x, int y) { return std::clamp(radius_px - centre_distance(x, y) + 0.5, 0.0, 1.0); };
}

Coverage circle(double radius_px, double width_px) {
  return [=](int x, int y) {
    // The width is centred on the radius: 40.96 with width 8.96 puts ink between 36.48 and 45.44.
    return std::clamp(width_px / 2 - std::fabs(centre_distance(x, y) - radius_px) + 0.5, 0.0, 1.0);
  };
}

// The whole cluster must match, so a listed character followed by a variation selector is not
// found and goes to the canvas instead.
std::optional<Coverage> shaped(std::string_view text) {
  for (const Shaped& s : kShaped)
    if (s.text == text) return s.make();
  return std::nullopt;
}

uint8_t coverage_byte(double f) {
  // Written as a negated comparison so that NaN also gives 0. Otherwise halves round up: 0.5
  // becomes 128.
  if (!(f >= 0)) return 0;
  return static_cast<uint8_t>(std::clamp(std::floor(std::min(f, 1.0) * 255 + 0.5), 0.0, 255.0));
}

Tile pattern_tile(std::string_view name) {
  Tile tile(kTileBytes, 0);
  for (int r = 0; r < 16; ++r)
    for (int c = 0; c < 16; ++c) {
      if (!pattern_on(name, c, r)) continue;
      // Each cell is 8 x 8 pixels, so 16 of them span the tile exactly.
      for (int y = 8 * r; y < 8 * r + 8; ++y) std::fill_n(tile.begin() + y * kTile + 8 * c, 8, uint8_t{255});
    }
  return tile;
}

Tile sprite_tile(int index) {
  Tile tile(kTileBytes, 0);
  // An index outside the table gives an empty tile rather than a read past its end.
  if (index < 0 || index >= static_cast<int>(kSpriteRows.size())) return tile;
  const auto span = [](int i) {
    // Twelve cells do not divide 128 evenly. Each is 11 pixels wide from a rounded-down start, 0
    // to 11, 10 to 21, 21 to 32, so neighbours may overlap by a pixel but leave no gap. The
    // minimum stops a cell from running into the next row.
    const int a = static_cast<int>(std::floor(10.666666666666666 * i));
    return std::pair<int, int>{a, std::min(a + 11, kTile)};
  };
  for (int i = 0; i < 12; ++i)
    for (int j = 0; j < 12; ++j) {
      if (kSpriteRows[index][i][j] != '#') continue;
      auto [y0, y1] = span(i);
      auto [x0, x1] = span(j);
      for (int y = y0; y < y1; ++y) std::fill(tile.begin() + y * kTile + x0, tile.begin() + y * kTile + x1, uint8_t{255});
    }
  return tile;
}

// Works in cell units with distances negative inside. Hard cells are joined by a plain minimum;
// round and melted ones are collected and blended in afterwards. A cell text that does not match n
// gives an empty tile.
Tile drawn_tile(const Drawn& g) {
  Tile tile(kTileBytes, 0);
  const int n = g.n;
  if (n <= 0 || g.cells.size() != static_cast<size_t>(n) * n) return tile;
  // Everything beyond the grid counts as empty, so cells on the border can round their outer
  // corners.
  const auto empty = [&](int i, int j) {
    return i < 0 || j < 0 || i >= n || j >= n || g.cells[static_cast<size_t>(i) * n + j] == '.';
  };
  const auto level = [&](int i, int j) {
    const size_t at = static_cast<size_t>(i) * n + j;
    return at < g.liquid.size() && g.liquid[at] >= '0' && g.liquid[at] <= '3' ? g.liquid[at] - '0' : 0;
  };
  const double inf = std::numeric_limits<double>::infinity();
  for (int y = 0; y < kTile; ++y)
    for (int x = 0; x < kTile; ++x) {
      // Samples the pixel's centre: on a grid of 8, pixel 0 lies at 0.03125.
      const double px = (x + 0.5) * n / kT, py = (y + 0.5) * n / kT;
      const int ci = std::clamp(static_cast<int>(std::floor(py)), 0, n - 1);
      const int cj = std::clamp(static_cast<int>(std::floor(px)), 0, n - 1);
      struct Smooth {
        double d, k;
      };
      double d = inf;
      // Sized for the 5 x 5 neighbourhood visited below, where each cell adds at most one entry.
      // Widening that window requires a larger array.
      Smooth smooth[25];
      int smooth_count = 0;
      for (int i = std::max(ci - 2, 0); i <= std::min(ci + 2, n - 1); ++i)
        for (int j = std::max(cj - 2, 0); j <= std::min(cj + 2, n - 1); ++j) {
          const char cell = g.cells[static_cast<size_t>(i) * n + j];
          if (cell == '.') continue;
          const double cx = j + 0.5, cy = i + 0.5;
          if (cell == 'o') {
            // The radius of 0.56 reaches slightly past the cell, so adjacent round cells touch and
            // merge. Melt levels have no effect on them.
            smooth[smooth_count++] = {std::hypot(px - cx, py - cy) - 0.56, 0.42};
            continue;
          }
          const int L = level(i, j);
          double h = 0.5, r = 0;
          if (L > 0) {
            // Melting shrinks the box and rounds it more: level 1 gives h 0.47 and r 0.16, while
            // at level 3 r is capped at h = 0.41, which is a full circle. It takes precedence over
            // 'r'.
            h = 0.5 - 0.03 * L;
            r = std::min(h, 0.16 * L);
          } else if (cell == 'r') {
            // Looks at the two neighbours next to the quadrant the pixel is in. The corner is
            // rounded only if both are empty, so a lone 'r' cell becomes a disc and a joined one
            // stays flush.
            const int side = px < cx ? j - 1 : j + 1;
            const int up = py < cy ? i - 1 : i + 1;
            if (empty(i, side) && empty(up, j)) r = 0.5;
          }
          const double qx = std::fabs(px - cx) - h + r, qy = std::fabs(py - cy) - h + r;
          // Signed distance to a rounded box: the first term measures outside the corners, the
          // second inside, and r moves the surface outwards.
          const double di = std::hypot(std::max(qx, 0.0), std::max(qy, 0.0)) + std::min(std::max(qx, qy), 0.0) - r;
          if (L > 0)
            smooth[smooth_count++] = {di, 0.2 * L + 0.25};
          else
            d = std::min(d, di);
        }
      // Runs after the hard minimum is complete so that soft cells also flow into hard ones. The
      // blend depends on order, which is fixed as row by row.
      for (int s = 0; s < smooth_count; ++s) {
        const double di = smooth[s].d, k = smooth[s].k;
        // h is 1 when both distances are equal, adding the largest fillet, k / 4, or 0.105 for a
        // round cell. It is 0 once they differ by k, and also while d is still infinite.
        const double h = std::max(k - std::fabs(d - di), 0.0) / k;
        d = std::min(d, di) - h * h * k / 4;
      }
      // Converts cells to pixels and puts half coverage on the outline. With no filled cell
      // nearby, d is infinite and the pixel becomes 0.
      const double a = 0.5 - d * kT / n;
      tile[static_cast<size_t>(y) * kTile + x] = a < 0 ? 0 : coverage_byte(a);
    }
  return tile;
}

std::array<uint8_t, 4> ink_box(const uint8_t* tile) {
  int x0 = kTile, y0 = kTile, x1 = -1, y1 = -1;
  for (int y = 0; y < kTile; ++y)
    for (int x = 0; x < kTile; ++x) {
      // Faint pixels of 39 or less are ignored, so soft fringes do not widen the box.
      if (tile[y * kTile + x] <= 39) continue;
      // The right and bottom edges are exclusive, which lets a full tile reach 128.
      x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x + 1), y1 = std::max(y1, y + 1);
    }
  // A tile without enough ink reports the whole tile instead of an inverted box.
  if (x1 < 0) return {0, 0, 255, 255};
  const auto b = [](int v) {
    // Maps 0..128 to 0..255 with halves rounded up, so 64 becomes 128.
    return static_cast<uint8_t>(std::clamp(std::floor(v / kT * 255 + 0.5), 0.0, 255.0));
  };
  return {b(x0), b(y0), b(x1), b(y1)};
}

// Expects tiles * edge * edge bytes and an even edge. Each tile is reduced on its own, so
// neighbours in the run never mix.
std::vector<uint8_t> halve(const std::vector<uint8_t>& level, size_t tiles, int edge) {
  const int s = edge / 2;
  std::vector<uint8_t> out(tiles * s * s);
  for (size_t t = 0; t < tiles; ++t) {
    const uint8_t* in = level.data() + t * edge * edge;
    uint8_t* o = out.data() + t * s * s;
    for (int y = 0; y < s; ++y)
      for (int x = 0; x < s; ++x) {
        const int a = in[2 * y * edge + 2 * x], b = in[2 * y * edge + 2 * x + 1];
        const int c = in[(2 * y + 1) * edge + 2 * x], d = in[(2 * y + 1) * edge + 2 * x + 1];
        // Adding 2 before the shift rounds to the nearest value: 255, 255, 0, 0 gives 128, where
        // truncation would give 127 and darken every level.
        o[y * s + x] = static_cast<uint8_t>((a + b + c + d + 2) >> 2);
      }
  }
  return out;
}

}  // namespace qv::glyph_studio
