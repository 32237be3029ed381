/*
 * Turns SVG markup into a small two-channel distance texture, and supplies the number, list and
 * path readers this needs. Tags become lists of move, line, cubic and close commands; basic shapes
 * are mostly written out as path text first, so that one parser handles them all. The commands are
 * flattened to polylines, cut into edges and rastered at twice the final size, then two distance
 * transforms, one towards ink and one towards paper, are subtracted and averaged down. Budgets for
 * bytes, commands, elements, points, crossings and rows are checked before the raster is
 * allocated, and passing one refuses the drawing with a note. Malformed path data also refuses the
 * whole drawing, but leaves no note.
 */
#include "render/fx/vector_tiling/shape_atlas.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <cmath>
#include <map>
#include <numbers>

#include "base/white_space.h"
#include "render/js/js.h"

namespace qv::fx::vector_tiling {

namespace motif_library {
extern const std::string_view text;
}

namespace {

constexpr double pi = std::numbers::pi;

bool is_separator(char c) { return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ' || c == ','; }
bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_name_char(char c) { return is_letter(c) || is_digit(c) || c == '_'; }

// Shortest decimal that reads back the same, never with an exponent.
std::string decimal(double v) {
  // Fixed notation of the largest double takes 309 digits and the tiniest ones need well under 400
  // characters, so 512 holds the result and the error code needs no check.
  char buf[512];
  auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
  return std::string(buf, r.ptr);
}

// Replaces successive "{}" pairs with the values in order: "M{} {}" with 1 and 2.5 gives "M1 2.5".
// Once the values run out, a remaining "{}" is copied as it stands.
std::string fill(std::string_view pattern, std::initializer_list<double> values) {
  std::string out;
  auto it = values.begin();
  for (size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] == '{' && i + 1 < pattern.size() && pattern[i + 1] == '}' && it != values.end()) {
      out += decimal(*it++);
      ++i;
    } else {
      out += pattern[i];
    }
  }
  return out;
}

using Attributes = std::map<std::string, std::string, std::less<>>;

// Missing, unreadable and infinite values all become 0. A unit suffix makes a value unreadable, so
// width="10px" counts as 0 and the rectangle that has it is dropped as empty.
double attr_number(const Attributes& attributes, std::string_view name) {
  auto it = attributes.find(name);
  if (it == attributes.end()) return 0;
  double v = js_number(it->second);
  return std::isfinite(v) ? v : 0;
}

std::optional<std::vector<Cmd>> rect_commands(const Attributes& a) {
  double x = attr_number(a, "x"), y = attr_number(a, "y");
  double w = attr_number(a, "width"), h = attr_number(a, "height");
  if (w <= 0 || h <= 0) return std::vector<Cmd>{};
  // A corner radius that is absent takes the value of the other one, and both are then limited to
  // half their side. For a 10 × 4 rectangle with just rx = 3, ry starts as 3 and ends as 2.
  double rx = a.contains("rx") ? attr_number(a, "rx") : attr_number(a, "ry");
  double ry = a.contains("ry") ? attr_number(a, "ry") : rx;
  rx = std::min(std::fabs(rx), w / 2);
  ry = std::min(std::fabs(ry), h / 2);
  if (rx <= 0 || ry <= 0) return parse_path_data(fill("M{} {}H{}V{}H{}Z", {x, y, x + w, y + h, x}));
  // Runs clockwise on a y-down page from the end of the top-left corner. Every arc starts where
  // the preceding straight run ends, and the last one returns to the starting point before the
  // close.
  std::string text = fill("M{} {}", {x + rx, y}) + fill("H{}", {x + w - rx}) +
                     fill("A{} {} 0 0 1 {} {}", {rx, ry, x + w, y + ry}) + fill("V{}", {y + h - ry}) +
                     fill("A{} {} 0 0 1 {} {}", {rx, ry, x + w - rx, y + h}) + fill("H{}", {x + rx}) +
                     fill("A{} {} 0 0 1 {} {}", {rx, ry, x, y + h - ry}) + fill("V{}", {y + ry}) +
                     fill("A{} {} 0 0 1 {} {}", {rx, ry, x + rx, y}) + "Z";
  return parse_path_data(text);
}

// Angle from u to v, signed by their cross product.
double vector_angle(double ux, double uy, double vx, double vy) {
  double lengths = std::hypot(ux, uy) * std::hypot(vx, vy);
  if (lengths < 1e-18) return 0;
  // Rounding can push the quotient slightly past 1 for parallel vectors, where acos would return
  // NaN, hence the clamp.
  double a = std::acos(std::clamp((ux * vx + uy * vy) / lengths, -1.0, 1.0));
  return (ux * vy - uy * vx) < 0 ? -a : a;
}

// Converts an endpoint-style elliptical arc to cubics: it finds the ellipse's centre in a frame
// rotated by `rotation` degrees, then the start angle and signed turn, and splits the turn into
// pieces of about a quarter at most. The start point is not stored, because the caller's path
// already stands there.
void arc_to_cubics(std::vector<Cmd>& out, double x0, double y0, double rx, double ry, double rotation,
                   bool large, bool sweep, double x, double y) {
  // An arc without a radius is a straight line. It is stored as a cubic whose control points sit
  // on its ends, so the flattened points still fall on that line.
  if (std::fabs(rx) < 1e-12 || std::fabs(ry) < 1e-12) {
    out.push_back({Cmd::Kind::cubic, {x0, y0, x, y, x, y}});
    return;
  }
  // With equal ends no ellipse is determined, so nothing is drawn. A full circle therefore has to
  // come as two arcs, which is how ellipse_commands writes it.
  if (std::fabs(x - x0) < 1e-12 && std::fabs(y - y0) < 1e-12) return;
  double phi = rotation * pi / 180, c = std::cos(phi), s = std::sin(phi);
  double hx = (x0 - x) / 2, hy = (y0 - y) / 2;
  double x1p = c * hx + s * hy, y1p = -s * hx + c * hy;
  rx = std::fabs(rx);
  ry = std::fabs(ry);
  // Above 1, the radii are too short to span the two ends, and both grow by the same factor until
  // they just do. For radii of 1 and ends 4 apart, lambda is 4 and the radii become 2.
  double lambda = x1p * x1p / (rx * rx) + y1p * y1p / (ry * ry);
  if (lambda > 1) {
    rx *= std::sqrt(lambda);
    ry *= std::sqrt(lambda);
  }
  double den = rx * rx * y1p * y1p + ry * ry * x1p * x1p;
  // After that growth the numerator should be zero but may round to slightly below it; max keeps
  // the square root real. The sign chosen next selects one of the two possible centres.
  double factor = den > 0 ? std::sqrt(std::max(0.0, (rx * rx * ry * ry - rx * rx * y1p * y1p - ry * ry * x1p * x1p) / den)) : 0;
  if (large == sweep) factor = -factor;
  double cxp = factor * (rx * y1p / ry), cyp = factor * (-ry * x1p / rx);
  double cx = c * cxp - s * cyp + (x0 + x) / 2, cy = s * cxp + c * cyp + (y0 + y) / 2;
  double theta1 = vector_angle(1, 0, (x1p - cxp) / rx, (y1p - cyp) / ry);
  double delta = vector_angle((x1p - cxp) / rx, (y1p - cyp) / ry, (-x1p - cxp) / rx, (-y1p - cyp) / ry);
  // vector_angle gives a turn between -pi and pi, so a full turn is added or taken off when its
  // sign disagrees with the sweep direction.
  if (!sweep && delta > 0) delta -= 2 * pi;
  if (sweep && delta < 0) delta += 2 * pi;
  int n = std::max(1, static_cast<int>(std::ceil(std::fabs(delta) / (pi / 2))));
  // The handle length for a circular piece follows from its angle. A half turn gives n = 2, a step
  // of pi / 2 and t of about 0.5523, which is then multiplied by the tangent at each end.
  double step = delta / n, t = 4.0 / 3.0 * std::tan(step / 4);
  auto point = [&](double th, double& px, double& py) {
    double ex = rx * std::cos(th), ey = ry * std::sin(th);
    px = cx + c * ex - s * ey;
    py = cy + s * ex + c * ey;
  };
  auto tangent = [&](double th, double& dx, double& dy) {
    double ex = -rx * std::sin(th), ey = ry * std::cos(th);
    dx = c * ex - s * ey;
    dy = s * ex + c * ey;
  };
  for (int k = 0; k < n; ++k) {
    double a = theta1 + k * step, b = a + step;
    double pax, pay, pbx, pby, eax, eay, ebx, eby;
    point(a, pax, pay);
    point(b, pbx, pby);
    tangent(a, eax, eay);
    tangent(b, ebx, eby);
    out.push_back({Cmd::Kind::cubic, {pax + t * eax, pay + t * eay, pbx - t * ebx, pby - t * eby, pbx, pby}});
  }
}

// Maximal runs of ASCII letters and "-" followed by = and a double-quoted value.
Attributes read_attributes(std::string_view tag) {
  // A name without a quoted value is passed over, and the search resumes just after that name.
  // After a complete pair it resumes behind the closing quote, so text inside a value is not taken
  // for another attribute. When a name occurs twice, the later value replaces the earlier one.
  Attributes out;
  size_t i = 0;
  auto name_char = [](char c) { return is_letter(c) || c == '-'; };
  auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; };
  while (i < tag.size()) {
    if (!name_char(tag[i])) {
      ++i;
      continue;
    }
    size_t start = i;
    while (i < tag.size() && name_char(tag[i])) ++i;
    std::string name(tag.substr(start, i - start));
    size_t j = i;
    while (j < tag.size() && space(tag[j])) ++j;
    if (j >= tag.size() || tag[j] != '=') continue;
    ++j;
    while (j < tag.size() && space(tag[j])) ++j;
    if (j >= tag.size() || tag[j] != '"') continue;
    size_t end = tag.find('"', j + 1);
    if (end == std::string_view::npos) continue;
    out[name] = std::string(tag.substr(j + 1, end - j - 1));
    i = end + 1;
  }
  return out;
}

// Declared early because read_elements needs it, while the definition has to wait for the Scanner
// methods further down; both unnamed namespace blocks are the same namespace.
std::optional<std::vector<Cmd>> parse_path_within(std::string_view text, size_t max_commands, bool& over);

// The drawable elements; none when any path data is malformed or a bound is
// passed (then `note` says which).
std::optional<std::vector<Element>> read_elements(std::string_view doc, const ShapeLimits& limits,
                                                  std::string& note) {
  static constexpr std::array<std::string_view, 6> kinds{"path", "rect", "circle", "ellipse", "polygon",
                                                         "polyline"};
  std::vector<Element> out;
  size_t commands = 0;
  size_t i = 0;
  while ((i = doc.find('<', i)) != std::string_view::npos) {
    ++i;
    size_t j = i;
    while (j < doc.size() && (doc[j] == '\t' || doc[j] == '\n' || doc[j] == '\r' || doc[j] == ' ')) ++j;
    std::string_view kind;
    for (std::string_view k : kinds) {
      // The character after the name must not continue it, so "<rectangle" is not read as a rect.
      // End tags fail as well, since the slash comes where the name is expected.
      if (doc.substr(j, k.size()) == k && (j + k.size() >= doc.size() || !is_name_char(doc[j + k.size()]))) {
        kind = k;
        break;
      }
    }
    if (kind.empty()) continue;
    size_t close = doc.find('>', j);
    // No later tag has a ">" either.
    if (close == std::string_view::npos) break;
    Attributes a = read_attributes(doc.substr(j + kind.size(), close - j - kind.size()));
    i = close + 1;
    if (auto f = a.find("fill"); f != a.end() && f->second == "none") continue;
    bool even_odd = false;
    // The first of these spellings with a non-empty value decides, and the later ones are then
    // ignored. With fill-rule="nonzero" and clip-rule="evenodd" the element fills by nonzero.
    for (std::string_view rule : {"fill-rule", "fillRule", "clip-rule", "clipRule"}) {
      auto r = a.find(rule);
      if (r != a.end() && !r->second.empty()) {
        even_odd = trim_white_space(r->second) == "evenodd";
        break;
      }
    }
    std::optional<std::vector<Cmd>> cmds;
    if (kind == "path") {
      auto d = a.find("d");
      // A path without data is merely skipped, whereas malformed data further down refuses the
      // whole drawing.
      if (d == a.end() || d->second.empty()) continue;
      bool over = false;
      // The subtraction cannot wrap: `commands` is compared with the limit after every addition,
      // and exceeding it returns at once.
      cmds = parse_path_within(d->second, limits.commands - commands, over);
      if (over) {
        note = "more than " + std::to_string(limits.commands) + " path commands";
        return std::nullopt;
      }
    } else if (kind == "rect") {
      cmds = rect_commands(a);
    } else if (kind == "circle") {
      double r = attr_number(a, "r");
      cmds = ellipse_commands(attr_number(a, "cx"), attr_number(a, "cy"), r, r);
    } else if (kind == "ellipse") {
      cmds = ellipse_commands(attr_number(a, "cx"), attr_number(a, "cy"), attr_number(a, "rx"),
                              attr_number(a, "ry"));
    } else {
      auto p = a.find("points");
      cmds = points_commands(p == a.end() ? std::string_view{} : std::string_view(p->second), kind == "polygon");
    }
    // The note stays empty here, which is how build_shape_sdf tells malformed data from a passed
    // bound.
    if (!cmds) return std::nullopt;
    if (cmds->empty()) continue;
    commands += cmds->size();
    if (commands > limits.commands) {
      note = "more than " + std::to_string(limits.commands) + " path commands";
      return std::nullopt;
    }
    // Tested before the push, so a list of exactly the limit is accepted and one more drawable
    // element is refused. Skipped and empty elements do not count.
    if (out.size() == limits.elements) {
      note = "more than " + std::to_string(limits.elements) + " drawable elements";
      return std::nullopt;
    }
    out.push_back({std::move(*cmds), even_odd});
  }
  return out;
}

// The first svg start tag's viewBox (min-x, min-y, width, height), when valid.
std::optional<std::array<double, 4>> view_box(std::string_view doc) {
  // Lowercasing ASCII alone keeps every byte at its offset, so the names can be matched in any
  // case and the value still cut from the original document.
  std::string lower(doc);
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  std::string_view s = lower;
  auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; };
  size_t i = 0;
  while ((i = s.find('<', i)) != std::string_view::npos) {
    ++i;
    size_t j = i;
    while (j < s.size() && space(s[j])) ++j;
    if (s.substr(j, 3) != "svg" || (j + 3 < s.size() && is_name_char(s[j + 3]))) continue;
    size_t end = s.find('>', j);
    std::string_view tag = s.substr(j + 3, end == std::string_view::npos ? std::string_view::npos : end - j - 3);
    // An svg tag further on inside this one reads a tail of the same text.
    if (end == std::string_view::npos) end = s.size();
    i = end;
    for (size_t k = tag.find("viewbox"); k != std::string_view::npos; k = tag.find("viewbox", k + 1)) {
      // A name character in front means this is the tail of a longer name, such as "myviewBox".
      if (k == 0 || is_name_char(tag[k - 1])) continue;
      size_t m = k + 7;
      while (m < tag.size() && space(tag[m])) ++m;
      if (m >= tag.size() || tag[m] != '=') continue;
      ++m;
      while (m < tag.size() && space(tag[m])) ++m;
      if (m >= tag.size() || tag[m] != '"') continue;
      size_t q = tag.find('"', m + 1);
      // No later value is closed either.
      if (q == std::string_view::npos) break;
      // The value is read from the original text (same offsets).
      std::string_view value = doc.substr(static_cast<size_t>(tag.data() - s.data()) + m + 1, q - m - 1);
      std::vector<std::string> pieces = js_split(trim_white_space(value));
      // Once a quoted value is found it settles the matter: a bad one ends the search without
      // trying later tags. "0 0 24 24" and "0,0,24,24" both give four pieces, but a trailing comma
      // adds an empty fifth and the box is refused. An svg tag with no such value lets the search
      // go on to the next one.
      if (pieces.size() != 4) return std::nullopt;
      std::array<double, 4> box{};
      for (int n = 0; n < 4; ++n) {
        box[n] = js_number(pieces[n]);
        if (!std::isfinite(box[n])) return std::nullopt;
      }
      if (box[2] <= 0 || box[3] <= 0) return std::nullopt;
      return box;
    }
  }
  return std::nullopt;
}

struct Edge {
  double x0, y0, x1, y1;
};

// The edges of closed polylines, horizontal ones dropped.
std::vector<Edge> edges_of(const std::vector<std::vector<double>>& polylines) {
  std::vector<Edge> edges;
  for (const auto& p : polylines) {
    size_t n = p.size() / 2;
    for (size_t k = 0; k < n; ++k) {
      // The modulo joins the last point back to the first, so contours left open are closed for
      // filling.
      size_t l = (k + 1) % n;
      Edge e{p[2 * k], p[2 * k + 1], p[2 * l], p[2 * l + 1]};
      // A horizontal edge would divide by zero when its crossing is computed, and it cannot cross
      // a horizontal sample line anyway.
      if (e.y0 != e.y1) edges.push_back(e);
    }
  }
  return edges;
}

// The raster rows [first, last] an edge's sample lines can meet; empty when
// it lies outside the raster or is not finite.
std::array<int, 2> edge_rows(const Edge& e, int h2) {
  const double lo = std::min(e.y0, e.y1), hi = std::max(e.y0, e.y1);
  // First greater than last is the empty range that the callers' loops and comparisons rely on.
  if (!(hi > 0) || !(lo < h2)) return {1, 0};
  // The clamps come before the conversions to int, so an edge reaching far outside still gives a
  // valid row. An edge from -3 to 2.5 in a raster 100 rows high gives rows 0 to 2.
  return {static_cast<int>(std::floor(std::max(lo, 0.0))), static_cast<int>(std::min(std::floor(hi), h2 - 1.0))};
}

// Adds one element's coverage into `coverage`.
void fill_contours(const std::vector<Edge>& edges, bool even_odd, int w2, int h2, std::vector<float>& coverage) {
  // Edges by the rows they span, so that a sample line meets only its own.
  std::vector<std::vector<uint32_t>> by_row(static_cast<size_t>(h2));
  for (size_t i = 0; i < edges.size(); ++i) {
    const auto [first, last] = edge_rows(edges[i], h2);
    for (int r = first; r <= last; ++r) by_row[static_cast<size_t>(r)].push_back(static_cast<uint32_t>(i));
  }
  struct Crossing {
    double x;
    int winding;
  };
  std::vector<Crossing> crossings;
  for (int r = 0; r < h2; ++r) {
    if (by_row[static_cast<size_t>(r)].empty()) continue;
    for (int k = 0; k < 4; ++k) {
      // Four sample lines per row, at 0.125, 0.375, 0.625 and 0.875 of its height, carry a quarter
      // of the coverage each. A pixel wholly inside the shape thus sums to 1.
      double y = r + (k + 0.5) * 0.25;
      crossings.clear();
      for (uint32_t index : by_row[static_cast<size_t>(r)]) {
        const Edge& e = edges[index];
        // The range includes its upper end and excludes its lower one, so a vertex lying right on
        // a sample line counts once. Where one edge ends at 2.125 and the next begins there, the
        // line y = 2.125 meets just the second.
        if (std::min(e.y0, e.y1) <= y && y < std::max(e.y0, e.y1)) {
          const double x = e.x0 + (e.x1 - e.x0) * (y - e.y0) / (e.y1 - e.y0);
          // A point beyond any range gives no span (and keeps the sort's order strict).
          if (std::isnan(x)) continue;
          // The winding is +1 for an edge running down the raster and -1 for one running up, which
          // the nonzero rule sums from left to right.
          crossings.push_back({x, e.y1 > e.y0 ? 1 : -1});
        }
      }
      std::stable_sort(crossings.begin(), crossings.end(),
                       [](const Crossing& a, const Crossing& b) { return a.x < b.x; });
      int sum = 0;
      for (size_t i = 0; i + 1 < crossings.size(); ++i) {
        sum += crossings[i].winding;
        // Two nested squares drawn in the same direction cross with windings 1, 1, -1, -1. The
        // sums over the three spans are 1, 2, 1, so nonzero fills all of them, while even-odd
        // leaves the middle span empty.
        bool inside = even_odd ? (i % 2 == 0) : sum != 0;
        if (!inside) continue;
        double xa = std::max(crossings[i].x, 0.0), xb = std::min(crossings[i + 1].x, static_cast<double>(w2));
        if (!(xb > xa)) continue;
        int c0 = static_cast<int>(std::floor(xa));
        int c1 = std::min(w2 - 1, static_cast<int>(std::ceil(xb)) - 1);
        for (int c = std::max(c0, 0); c <= c1; ++c) {
          // Horizontal coverage is exact rather than sampled. A span from 1.25 to 3.5 gives
          // columns 1, 2 and 3 the parts 0.75, 1 and 0.5, before the quarter weight of the sample
          // line.
          double part = std::min(xb, c + 1.0) - std::max(xa, static_cast<double>(c));
          if (part > 0) coverage[static_cast<size_t>(r) * w2 + c] += static_cast<float>(part * 0.25);
        }
      }
    }
  }
}

// How many edge and sample-line meetings the raster would walk: the work
// of `fill_contours` beside its fixed cost.
size_t crossing_count(const std::vector<Edge>& edges, int h2) {
  size_t n = 0;
  for (const Edge& e : edges) {
    const auto [first, last] = edge_rows(e, h2);
    if (last >= first) n += static_cast<size_t>(last - first + 1) * 4;
  }
  return n;
}

// Maps a signed distance to a byte with the outline in the middle: 0 gives 128, half of `range` or
// more gives 255, and minus half or less gives 0. With a range of 16, a distance of 4 gives 191.
uint8_t encode(double d, double range) {
  double v = std::floor(255 * std::clamp(d / range + 0.5, 0.0, 1.0) + 0.5);
  return static_cast<uint8_t>(std::clamp(v, 0.0, 255.0));
}

}  // namespace

Result<std::vector<std::string>> read_motif_library(std::string_view text) {
  std::vector<std::string> out;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    std::string_view line = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    // Stepping one past the end stops the loop after a last line that has no newline.
    start = end == std::string_view::npos ? text.size() + 1 : end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    line = trim_white_space(line);
    if (!line.starts_with("markup: ")) continue;
    line.remove_prefix(8);
    while (!line.empty() && line.back() == ',') line.remove_suffix(1);
    // Exceptions are turned off, so a line that fails to parse yields a discarded value; that is
    // not a string either, and one test covers both cases.
    nlohmann::json value = nlohmann::json::parse(line, nullptr, false);
    if (!value.is_string()) return make_error(ErrorKind::internal, "motifMarkup.gen markup line");
    out.push_back(value.get<std::string>());
  }
  // The count is fixed at ten, so a lost or added drawing is reported here rather than shifting
  // the entries unnoticed.
  if (out.size() != 10)
    return make_error(ErrorKind::internal,
                      "vectorTiling: motifMarkup.gen holds " + std::to_string(out.size()) + " drawings");
  return out;
}

Result<std::vector<std::string>> motif_markups() { return read_motif_library(motif_library::text); }

// Reads the whole text as one number or gives NaN, with surrounding white space ignored. Empty
// text is 0, ".5" is 0.5 and "12px" is NaN. Callers test with isfinite, because infinity is also a
// possible result.
double js_number(std::string_view text) {
  std::string_view s = trim_white_space(text);
  if (s.empty()) return 0;
  if (s == "Infinity" || s == "+Infinity") return INFINITY;
  if (s == "-Infinity") return -INFINITY;
  // Leaves out spellings such as "0x10", "inf" and "nan" before the conversion, which would accept
  // some of them in part or in full.
  for (char c : s)
    if (!is_digit(c) && c != '+' && c != '-' && c != '.' && c != 'e' && c != 'E') return NAN;
  std::string_view body = s;
  bool negative = false;
  // The sign is taken off here because from_chars does not accept a leading plus.
  if (body.front() == '+' || body.front() == '-') {
    negative = body.front() == '-';
    body.remove_prefix(1);
  }
  // digits [. digits] | . digits, then an optional exponent.
  size_t i = 0, mantissa = 0;
  while (i < body.size() && is_digit(body[i])) ++i, ++mantissa;
  if (i < body.size() && body[i] == '.') {
    ++i;
    while (i < body.size() && is_digit(body[i])) ++i, ++mantissa;
  }
  if (mantissa == 0) return NAN;
  if (i < body.size() && (body[i] == 'e' || body[i] == 'E')) {
    ++i;
    if (i < body.size() && (body[i] == '+' || body[i] == '-')) ++i;
    size_t digits = 0;
    while (i < body.size() && is_digit(body[i])) ++i, ++digits;
    if (digits == 0) return NAN;
  }
  // The grammar must cover the entire text: from_chars stops quietly at the first character it
  // cannot use, and its end position is not examined below.
  if (i != body.size()) return NAN;
  double v = 0;
  std::string owned(body);
  auto r = std::from_chars(owned.data(), owned.data() + owned.size(), v);
  if (r.ec == std::errc::result_out_of_range) {
    // Overflow reads as infinity, underflow as zero.
    const bool small = owned.find("e-") != std::string::npos || owned.find("E-") != std::string::npos;
    v = small ? 0.0 : INFINITY;
  } else if (r.ec != std::errc{}) {
    return NAN;
  }
  return negative ? -v : v;
}

// A run of commas and white space counts as one separator, so "1, 2" gives "1" and "2". A
// separator at either end yields an empty piece there, and empty text yields a single empty piece;
// js_number reads such a piece as 0.
std::vector<std::string> js_split(std::string_view text) {
  std::vector<std::string> out;
  std::string piece;
  size_t i = 0;
  bool in_run = false;
  while (i < text.size()) {
    size_t n = text[i] == ',' ? 1 : white_space_at(text.substr(i), false);
    if (n > 0) {
      // A moved-from string has an unspecified value, so it is cleared before the next piece is
      // gathered.
      if (!in_run) out.push_back(std::move(piece)), piece.clear();
      in_run = true;
      i += n;
    } else {
      in_run = false;
      piece += text[i++];
    }
  }
  out.push_back(std::move(piece));
  return out;
}

void Scanner::skip_separators() {
  while (pos_ < text_.size() && is_separator(text_[pos_])) ++pos_;
}

// Stops at a form feed, unlike skip_separators. Between path commands that character therefore
// ends the path, while in front of a number it is skipped.
void Scanner::skip_path_separators() {
  while (pos_ < text_.size() && is_separator(text_[pos_]) && text_[pos_] != '\f') ++pos_;
}

// Takes the longest number at the current position and moves past it only on success, though
// separators before it are consumed either way. Numbers may touch: "1.5.5" reads as 1.5 and then
// 0.5, and "10-5" as 10 and then -5.
std::optional<double> Scanner::number() {
  skip_separators();
  size_t i = pos_;
  if (i < text_.size() && (text_[i] == '+' || text_[i] == '-')) ++i;
  while (i < text_.size() && is_digit(text_[i])) ++i;
  if (i < text_.size() && text_[i] == '.') {
    ++i;
    while (i < text_.size() && is_digit(text_[i])) ++i;
  }
  if (i < text_.size() && (text_[i] == 'e' || text_[i] == 'E')) {
    size_t j = i + 1;
    if (j < text_.size() && (text_[j] == '+' || text_[j] == '-')) ++j;
    size_t digits = j;
    while (j < text_.size() && is_digit(text_[j])) ++j;
    // The exponent counts only if digits follow it; otherwise the "e" stays behind for the next
    // read, so "2em" gives 2.
    if (j > digits) i = j;
  }
  if (i == pos_) return std::nullopt;
  // The text taken is a decimal literal already (or a lone sign or dot,
  // which reads as nothing); the sign is read here, the rest at once.
  std::string_view taken = text_.substr(pos_, i - pos_);
  const bool negative = taken.front() == '-';
  if (taken.front() == '+' || taken.front() == '-') taken.remove_prefix(1);
  if (taken.empty() || taken == "." || !(is_digit(taken.front()) || (taken.size() > 1 && is_digit(taken[1]))))
    return std::nullopt;
  double v = 0;
  const auto r = std::from_chars(taken.data(), taken.data() + taken.size(), v);
  if (r.ec == std::errc::result_out_of_range) {
    // Underflow reads as zero, overflow is not finite.
    const size_t e = taken.find_first_of("eE");
    // "1e-400" becomes 0, but "1e400" gives nothing, and the path parser then treats the path as
    // malformed.
    if (e == std::string_view::npos || taken.substr(e + 1, 1) != "-") return std::nullopt;
    v = 0;
  } else if (r.ec != std::errc{} || r.ptr != taken.data() + taken.size()) {
    return std::nullopt;
  }
  pos_ = i;
  return negative ? -v : v;
}

// Takes a single character, because arc flags may be written without separators: "0110" reads as
// flag 0, flag 1 and then the number 10.
std::optional<bool> Scanner::flag() {
  skip_separators();
  if (pos_ >= text_.size() || (text_[pos_] != '0' && text_[pos_] != '1')) return std::nullopt;
  return text_[pos_++] == '1';
}

namespace {

// `parse_path_data` that stops with nothing, `over` set, once it has read
// more than `max_commands` commands.
std::optional<std::vector<Cmd>> parse_path_within(std::string_view text, size_t max_commands, bool& over) {
  std::vector<Cmd> out;
  Scanner scan(text);
  // The current point, the start of the subpath, and the last control points of a cubic and of a
  // quadratic. All are absolute, even when the commands are relative.
  double cx = 0, cy = 0, sx = 0, sy = 0, c2x = 0, c2y = 0, qx = 0, qy = 0;
  bool last_cubic = false, last_quad = false;
  char command = 0;
  while (true) {
    // Checked at the top of the loop, before the end of the text is tested, so a last command that
    // passes the limit is still caught. One arc can add several cubics, so the list may briefly
    // exceed the limit by more than one.
    if (out.size() > max_commands) {
      over = true;
      return std::nullopt;
    }
    scan.skip_path_separators();
    if (scan.at_end()) return out;
    char c = scan.peek();
    if (is_letter(c)) {
      command = c;
      scan.advance();
    } else if (command != 0 && (is_digit(c) || c == '+' || c == '-' || c == '.')) {
      // Further pairs after a move are lines: "M0 0 10 0" gives a move and then a line. Other
      // commands simply repeat with new numbers.
      if (command == 'M') command = 'L';
      if (command == 'm') command = 'l';
    } else {
      // An unexpected character that is not a letter ends the path and keeps what was read. An
      // unknown letter or a missing number instead rejects the entire path.
      return out;
    }
    if (command == 'Z' || command == 'z') {
      out.push_back({Cmd::Kind::close, {}});
      cx = sx, cy = sy;
      // Forgetting the command means a number directly after a close ends the path, as there is
      // nothing for it to repeat.
      command = 0;
      last_cubic = last_quad = false;
      continue;
    }
    bool relative = command >= 'a' && command <= 'z';
    char upper = relative ? static_cast<char>(command - 'a' + 'A') : command;
    double ox = relative ? cx : 0, oy = relative ? cy : 0;
    bool cubic = false, quad = false;
    auto num = [&](double& v) {
      auto n = scan.number();
      if (!n) return false;
      v = *n;
      return true;
    };
    switch (upper) {
      case 'M':
      case 'L': {
        double x, y;
        if (!num(x) || !num(y)) return std::nullopt;
        cx = x + ox, cy = y + oy;
        out.push_back({upper == 'M' ? Cmd::Kind::move : Cmd::Kind::line, {cx, cy}});
        // Remembered so that a close can bring the current point back here, which a following
        // relative command starts from.
        if (upper == 'M') sx = cx, sy = cy;
        break;
      }
      case 'H': {
        double x;
        if (!num(x)) return std::nullopt;
        cx = x + ox;
        out.push_back({Cmd::Kind::line, {cx, cy}});
        break;
      }
      case 'V': {
        double y;
        if (!num(y)) return std::nullopt;
        cy = y + oy;
        out.push_back({Cmd::Kind::line, {cx, cy}});
        break;
      }
      case 'C': {
        double v[6];
        for (double& x : v)
          if (!num(x)) return std::nullopt;
        Cmd k{Cmd::Kind::cubic, {v[0] + ox, v[1] + oy, v[2] + ox, v[3] + oy, v[4] + ox, v[5] + oy}};
        out.push_back(k);
        c2x = k.p[2], c2y = k.p[3], cx = k.p[4], cy = k.p[5];
        cubic = true;
        break;
      }
      case 'S': {
        double v[4];
        for (double& x : v)
          if (!num(x)) return std::nullopt;
        // The first control point mirrors the previous cubic's second one through the current
        // point. At (10, 0) with a last control of (8, 3) it is (12, -3). Without a cubic just
        // before, it is the current point itself.
        double x1 = last_cubic ? 2 * cx - c2x : cx, y1 = last_cubic ? 2 * cy - c2y : cy;
        Cmd k{Cmd::Kind::cubic, {x1, y1, v[0] + ox, v[1] + oy, v[2] + ox, v[3] + oy}};
        out.push_back(k);
        c2x = k.p[2], c2y = k.p[3], cx = k.p[4], cy = k.p[5];
        cubic = true;
        break;
      }
      case 'Q':
      case 'T': {
        double qqx, qqy, x, y;
        if (upper == 'Q') {
          double a, b;
          if (!num(a) || !num(b)) return std::nullopt;
          qqx = a + ox, qqy = b + oy;
        } else {
          qqx = last_quad ? 2 * cx - qx : cx;
          qqy = last_quad ? 2 * cy - qy : cy;
        }
        if (!num(x) || !num(y)) return std::nullopt;
        x += ox, y += oy;
        // A quadratic is an exact cubic whose control points lie two thirds of the way from each
        // end to its own control. From (0, 0) by (3, 3) to (6, 0) they are (2, 2) and (4, 2).
        out.push_back({Cmd::Kind::cubic,
                       {cx + 2.0 / 3.0 * (qqx - cx), cy + 2.0 / 3.0 * (qqy - cy), x + 2.0 / 3.0 * (qqx - x),
                        y + 2.0 / 3.0 * (qqy - y), x, y}});
        // The derived control is kept for T as well, so a chain of T commands goes on mirroring
        // the one before it.
        qx = qqx, qy = qqy, cx = x, cy = y;
        quad = true;
        break;
      }
      case 'A': {
        double rx, ry, rot, x, y;
        if (!num(rx) || !num(ry) || !num(rot)) return std::nullopt;
        auto large = scan.flag();
        if (!large) return std::nullopt;
        auto sweep = scan.flag();
        if (!sweep) return std::nullopt;
        if (!num(x) || !num(y)) return std::nullopt;
        x += ox, y += oy;
        arc_to_cubics(out, cx, cy, rx, ry, rot, *large, *sweep, x, y);
        // Set from the given end rather than the last cubic, as arc_to_cubics may have added none
        // and its computed end may carry rounding.
        cx = x, cy = y;
        break;
      }
      default:
        return std::nullopt;
    }
    // Replaced after each drawing command, so a line or an arc in between switches off the
    // mirroring for a following S or T.
    last_cubic = cubic;
    last_quad = quad;
  }
}

}  // namespace

std::optional<std::vector<Cmd>> parse_path_data(std::string_view text) {
  bool over = false;
  return parse_path_within(text, SIZE_MAX, over);
}

std::optional<std::vector<Cmd>> ellipse_commands(double cx, double cy, double rx, double ry) {
  // A size of zero or less is an empty drawing, not an error; read_elements skips it and goes on
  // with the other elements.
  if (rx <= 0 || ry <= 0) return std::vector<Cmd>{};
  // Two half turns, from the leftmost point to the rightmost and back, because one arc that ends
  // where it starts would draw nothing.
  return parse_path_data(fill("M{} {}A{} {} 0 0 1 {} {}A{} {} 0 0 1 {} {}Z",
                              {cx - rx, cy, rx, ry, cx + rx, cy, rx, ry, cx - rx, cy}));
}

std::optional<std::vector<Cmd>> points_commands(std::string_view points, bool closed) {
  std::vector<double> v;
  for (const std::string& piece : js_split(trim_white_space(points))) {
    double n = js_number(piece);
    // Unreadable and infinite pieces are dropped before the numbers are paired, so the pairs are
    // formed from what remains. A number left over without a partner is ignored by the loop below.
    if (std::isfinite(n)) v.push_back(n);
  }
  if (v.size() < 4) return std::vector<Cmd>{};
  std::string text = fill("M{} {}", {v[0], v[1]});
  for (size_t i = 2; i + 1 < v.size(); i += 2) text += fill("L{} {}", {v[i], v[i + 1]});
  if (closed) text += "Z";
  return parse_path_data(text);
}

namespace {

// `flatten` that stops with nothing once it would make more than
// `points_left` points; the points it made are taken off.
std::optional<std::vector<std::vector<double>>> flatten_within(const std::vector<Cmd>& cmds, double scale_x,
                                                               double scale_y, double offset_x, double offset_y,
                                                               double tolerance, size_t& points_left) {
  std::vector<std::vector<double>> out;
  // The budget is charged before the points are stored and is passed by reference, so one total
  // covers several elements in turn.
  auto take = [&](size_t n) {
    if (n > points_left) return false;
    points_left -= n;
    return true;
  };
  bool open = false;
  double px = 0, py = 0;
  auto tx = [&](double x) { return x * scale_x + offset_x; };
  auto ty = [&](double y) { return y * scale_y + offset_y; };
  for (const Cmd& c : cmds) {
    switch (c.kind) {
      case Cmd::Kind::move:
        if (!take(1)) return std::nullopt;
        px = tx(c.p[0]), py = ty(c.p[1]);
        out.push_back({px, py});
        open = true;
        break;
      case Cmd::Kind::line:
        if (!take(1)) return std::nullopt;
        if (!open) out.emplace_back(), open = true;
        px = tx(c.p[0]), py = ty(c.p[1]);
        out.back().push_back(px);
        out.back().push_back(py);
        break;
      case Cmd::Kind::cubic: {
        double x1 = tx(c.p[0]), y1 = ty(c.p[1]), x2 = tx(c.p[2]), y2 = ty(c.p[3]), x3 = tx(c.p[4]),
               y3 = ty(c.p[5]);
        double length = std::hypot(x1 - px, y1 - py) + std::hypot(x2 - x1, y2 - y1) + std::hypot(x3 - x2, y3 - y2);
        // The segment count grows with the square root of the control polygon's length over the
        // tolerance. A length of 100 at tolerance 0.5 gives 1.5 × 14.14, rounded up to 22. It is
        // held between 3 and 128, and a length that is not finite takes 128, since converting it
        // to int would be undefined.
        double segments = std::ceil(1.5 * std::sqrt(length / std::max(tolerance, 1e-4)));
        int n = std::isfinite(segments) ? static_cast<int>(std::clamp(segments, 3.0, 128.0)) : 128;
        if (!take(static_cast<size_t>(n))) return std::nullopt;
        if (!open) out.emplace_back(), open = true;
        // Starts at 1 because the curve's first point is already the end of the previous command.
        // At k = n the weights are 0, 0, 0 and 1, so finite curves finish exactly on their end
        // point.
        for (int k = 1; k <= n; ++k) {
          double t = static_cast<double>(k) / n, u = 1 - t;
          double b0 = u * u * u, b1 = 3 * u * u * t, b2 = 3 * u * t * t, b3 = t * t * t;
          out.back().push_back(b0 * px + b1 * x1 + b2 * x2 + b3 * x3);
          out.back().push_back(b0 * py + b1 * y1 + b2 * y2 + b3 * y3);
        }
        px = x3, py = y3;
        break;
      }
      case Cmd::Kind::close:
        // No closing point is stored; edges_of joins the last point to the first.
        open = false;
        break;
    }
  }
  // Fewer than three points, that is six numbers, enclose no area.
  std::erase_if(out, [](const std::vector<double>& p) { return p.size() < 6; });
  return out;
}

}  // namespace

std::vector<std::vector<double>> flatten(const std::vector<Cmd>& cmds, double scale_x, double scale_y,
                                         double offset_x, double offset_y, double tolerance) {
  size_t unbounded = SIZE_MAX;
  // With this budget no curve is refused in practice, so the result is dereferenced without a
  // test.
  return *flatten_within(cmds, scale_x, scale_y, offset_x, offset_y, tolerance, unbounded);
}

// Replaces f[q] by the least value of (q - r)² + f[r] over all r, in linear time, by keeping the
// lower envelope of one parabola per r. {1e20, 0, 1e20} becomes {1, 0, 1}. `v` lists the parabolas
// on the envelope and `z` the positions where each takes over, so `z` needs n + 1 entries and the
// other arrays n. The count n must be at least 1.
void edt1d(double* f, int n, double* d, int* v, double* z) {
  int k = 0;
  v[0] = 0;
  z[0] = -1e20;
  z[1] = 1e20;
  for (int q = 1; q < n; ++q) {
    double s;
    while (true) {
      int r = v[k];
      s = (f[q] - f[r] + static_cast<double>(q) * q - static_cast<double>(r) * r) / (q - r) * 0.5;
      // If the new parabola takes over at or before the start of the latest one, that one is
      // nowhere lowest and is dropped. The test on k keeps the first entry, so v[k] stays valid.
      if (s <= z[k] && k > 0) {
        --k;
        continue;
      }
      break;
    }
    ++k;
    v[k] = q;
    z[k] = s;
    z[k + 1] = 1e20;
  }
  k = 0;
  for (int q = 0; q < n; ++q) {
    while (z[k + 1] < q) ++k;
    double dq = q - v[k];
    d[q] = dq * dq + f[v[k]];
  }
  std::copy(d, d + n, f);
}

// Squared distance splits by axis, so a pass down the columns followed by one along the rows gives
// the two-dimensional result. The scratch arrays fit the longer side; columns are copied out,
// while rows are contiguous and are transformed in place.
void edt2d(std::vector<double>& grid, int width, int height) {
  int n = std::max(width, height);
  std::vector<double> f(n), d(n), z(n + 1);
  std::vector<int> v(n);
  for (int x = 0; x < width; ++x) {
    for (int y = 0; y < height; ++y) f[y] = grid[static_cast<size_t>(y) * width + x];
    edt1d(f.data(), height, d.data(), v.data(), z.data());
    for (int y = 0; y < height; ++y) grid[static_cast<size_t>(y) * width + x] = f[y];
  }
  for (int y = 0; y < height; ++y) edt1d(&grid[static_cast<size_t>(y) * width], width, d.data(), v.data(), z.data());
}

// Gives nothing for markup that cannot be drawn. `note` is written only when a limit is passed, so
// a caller that needs to tell the cases apart should pass an empty string.
std::optional<Field> build_shape_sdf(std::string_view markup, std::string* note, const ShapeLimits& limits) {
  std::string why;
  auto refuse = [&](std::string text) -> std::optional<Field> {
    if (note) *note = std::move(text);
    return std::nullopt;
  };
  if (markup.size() > limits.bytes) return refuse("more than " + std::to_string(limits.bytes) + " bytes");
  auto elements = read_elements(markup, limits, why);
  if (!why.empty()) return refuse(why);
  if (!elements || elements->empty()) return std::nullopt;
  const std::string too_many_points = "more than " + std::to_string(limits.points) + " points";
  double fx, fy, fw, fh;
  if (auto box = view_box(markup)) {
    fx = (*box)[0], fy = (*box)[1], fw = (*box)[2], fh = (*box)[3];
  } else {
    // Without a usable view box the frame is the bounding box of the flattened outlines. This
    // measuring pass has a point budget of its own, separate from that of the raster pass below.
    size_t points_left = limits.points;
    double x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
    for (const Element& e : *elements) {
      auto polylines = flatten_within(e.cmds, 1, 1, 0, 0, 0.5, points_left);
      if (!polylines) return refuse(too_many_points);
      for (const auto& p : *polylines)
        for (size_t i = 0; i + 1 < p.size(); i += 2) {
          x0 = std::min(x0, p[i]), x1 = std::max(x1, p[i]);
          y0 = std::min(y0, p[i + 1]), y1 = std::max(y1, p[i + 1]);
        }
    }
    // With no points the bounds are still the infinities they started from, so this comparison
    // fails.
    if (!(x1 >= x0)) return std::nullopt;
    // The tiny minimum keeps a perfectly flat drawing from getting a frame with a zero side.
    fx = x0, fy = y0, fw = std::max(x1 - x0, 1e-6), fh = std::max(y1 - y0, 1e-6);
  }
  double s = 160 / std::max(fw, fh);
  // A frame too small or too large for the raster's arithmetic has no extent.
  if (!std::isfinite(s) || !(s > 0) || !std::isfinite(fw * s) || !std::isfinite(fh * s)) return std::nullopt;
  // The longer side becomes 160 texels, and a margin of 9 is added on all sides. A 32 × 16 view
  // box gives s = 5, a drawing of 160 × 80 and a field of 178 × 98, rastered at 356 × 196.
  int w = static_cast<int>(std::ceil(fw * s)) + 18, h = static_cast<int>(std::ceil(fh * s)) + 18;
  int w2 = 2 * w, h2 = 2 * h;
  size_t points_left = limits.points, crossings_left = limits.crossings, rows_left = limits.rows;
  std::vector<std::vector<Edge>> element_edges;
  std::vector<std::array<int, 2>> element_rows;
  element_edges.reserve(elements->size());
  for (const Element& e : *elements) {
    // Scale and offset together map x to 2 × (s × (x - fx) + 9), which puts the frame's left edge
    // 18 raster pixels in; y works alike.
    auto polylines = flatten_within(e.cmds, 2 * s, 2 * s, 2 * (9 - s * fx), 2 * (9 - s * fy), 0.12, points_left);
    if (!polylines) return refuse(too_many_points);
    element_edges.push_back(edges_of(*polylines));
    const size_t n = crossing_count(element_edges.back(), h2);
    // All elements are measured in this loop before the raster is allocated, so a refused drawing
    // costs no fill work.
    if (n > crossings_left) return refuse("more than " + std::to_string(limits.crossings) + " scanline crossings");
    crossings_left -= n;
    // These start as an empty range, and an element whose edges all miss the raster keeps it and
    // is skipped later.
    int first = h2, last = -1;
    for (const Edge& edge : element_edges.back()) {
      const auto rows = edge_rows(edge, h2);
      if (rows[1] < rows[0]) continue;
      first = std::min(first, rows[0]);
      last = std::max(last, rows[1]);
    }
    const size_t spanned = last < first ? 0 : static_cast<size_t>(last - first + 1);
    if (spanned > rows_left) return refuse("more than " + std::to_string(limits.rows) + " raster rows of elements");
    rows_left -= spanned;
    element_rows.push_back({first, last});
  }
  std::vector<float> coverage(static_cast<size_t>(w2) * h2, 0.0f), one(coverage.size(), 0.0f);
  for (size_t k = 0; k < elements->size(); ++k) {
    const std::vector<Edge>& edges = element_edges[k];
    const auto [first, last] = element_rows[k];
    if (last < first) continue;
    // Only the rows the element reaches are cleared and united.
    const size_t from = static_cast<size_t>(first) * w2, to = static_cast<size_t>(last + 1) * w2;
    std::fill(one.begin() + from, one.begin() + to, 0.0f);
    fill_contours(edges, (*elements)[k].even_odd, w2, h2, one);
    // Elements unite by maximum, so overlapping ones do not add up beyond full coverage, and a
    // hole in one does not cut into another.
    for (size_t i = from; i < to; ++i) coverage[i] = std::max(coverage[i], one[i]);
  }
  std::vector<double> to_ink(coverage.size()), to_paper(coverage.size());
  for (size_t i = 0; i < coverage.size(); ++i) {
    // Rounding to steps of 1/255 makes nearly full or nearly empty coverage exactly 1 or 0, which
    // the tests below depend on: 0.999 becomes 1.
    double a = std::floor(255 * std::clamp(static_cast<double>(coverage[i]), 0.0, 1.0) + 0.5) / 255;
    // These are the squared starting distances, with 1e20 for "far". A partly covered pixel is
    // taken to have the outline at half coverage: 0.25 starts 0.25 away from ink, stored as
    // 0.0625, and 0 away from paper.
    to_ink[i] = a <= 0 ? 1e20 : a >= 1 ? 0 : std::pow(std::max(0.5 - a, 0.0), 2);
    to_paper[i] = a <= 0 ? 0 : a >= 1 ? 1e20 : std::pow(std::max(a - 0.5, 0.0), 2);
  }
  edt2d(to_ink, w2, h2);
  edt2d(to_paper, w2, h2);
  std::vector<float> sd(coverage.size());
  // Positive inside the ink and negative outside. With no ink in the raster the distance is about
  // -1e10 everywhere, which encode clamps to 0.
  for (size_t i = 0; i < sd.size(); ++i) sd[i] = static_cast<float>(std::sqrt(to_paper[i]) - std::sqrt(to_ink[i]));
  Field field;
  field.frame_w = fw;
  field.frame_h = fh;
  field.width = static_cast<uint32_t>(w);
  field.height = static_cast<uint32_t>(h);
  field.texels.resize(static_cast<size_t>(w) * h * 2);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      auto at = [&](int cx, int cy) { return static_cast<double>(sd[static_cast<size_t>(cy) * w2 + cx]); };
      // The factor is a quarter for the mean of four raster pixels times a half to turn raster
      // pixels into texels: four distances of 8 give 4.
      double d = (at(2 * x, 2 * y) + at(2 * x + 1, 2 * y) + at(2 * x, 2 * y + 1) + at(2 * x + 1, 2 * y + 1)) * 0.125;
      size_t o = (static_cast<size_t>(y) * w + x) * 2;
      // The first channel resolves 8 texels on either side of the outline finely; the second
      // reaches 40 on either side in coarser steps.
      field.texels[o] = encode(d, 16);
      field.texels[o + 1] = encode(d, 80);
    }
  return field;
}

std::array<double, 3> hex_to_srgb(const nlohmann::json* value, std::array<double, 3> fallback) {
  // hex_to_linear serves just as the validity test; its linear result is dropped and the digits
  // are read again below, so the returned values stay in sRGB.
  if (!value || !value->is_string() || !js::hex_to_linear(value)) return fallback;
  std::string_view s = trim_white_space(value->get_ref<const std::string&>());
  if (!s.empty() && s.front() == '#') s.remove_prefix(1);
  std::string six(s);
  // The short form doubles each digit: "#f80" becomes ff8800, which gives 1, about 0.533 and 0.
  if (six.size() == 3) six = {s[0], s[0], s[1], s[1], s[2], s[2]};
  std::array<double, 3> out{};
  for (int i = 0; i < 3; ++i) {
    int byte = 0;
    std::from_chars(six.data() + 2 * i, six.data() + 2 * i + 2, byte, 16);
    out[i] = byte / 255.0;
  }
  return out;
}

}  // namespace qv::fx::vector_tiling
