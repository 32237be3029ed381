// The vector engraving drawings: the embedded motif library, a small SVG
// reader (path data, basic shapes, the viewBox) and the shape atlas that turns
// one document into a two-channel 8-bit signed-distance texture.
//
// Pure functions without state; any thread. A document that cannot be read
// gives no `Field` (its slot is drawn blank); nothing here throws or aborts.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/result.h"

namespace qv::fx::vector_tiling {

// One path command in absolute coordinates.
struct Cmd {
  enum class Kind { move, line, cubic, close };
  Kind kind = Kind::move;
  // move and line: the end in p[0], p[1]; cubic: c1, c2, end; close: unused.
  double p[6] = {0, 0, 0, 0, 0, 0};
};

// One drawable element: its commands (never empty) and its fill rule.
struct Element {
  std::vector<Cmd> cmds;
  bool even_odd = false;
};

// The signed-distance texture of one drawing.
struct Field {
  std::vector<uint8_t> texels;  // width × height × (red, green), top row first
  double frame_w = 0;           // the drawing's own-space rectangle the texture covers
  double frame_h = 0;
  uint32_t width = 0;
  uint32_t height = 0;
};

// The ten built-in drawings' SVG texts in library order (saved selections
// index this list). Fails only on a faulty build of the embedded text.
Result<std::vector<std::string>> motif_markups();
// The same reading over any library text.
Result<std::vector<std::string>> read_motif_library(std::string_view text);

// Script Number() of a text, without hex, binary or octal prefixes.
double js_number(std::string_view text);
// Splits at every run of commas and Unicode white space.
std::vector<std::string> js_split(std::string_view text);

// Reads the numbers of path data.
class Scanner {
 public:
  explicit Scanner(std::string_view text) : text_(text) {}
  // The next number after separators; moves past it. None when there is none.
  std::optional<double> number();
  // One flag character "0" or "1" after separators.
  std::optional<bool> flag();
  // Tab, LF, FF, CR, space and comma.
  void skip_separators();
  // The same without FF, between path commands.
  void skip_path_separators();
  bool at_end() const { return pos_ >= text_.size(); }
  char peek() const { return text_[pos_]; }
  void advance() { ++pos_; }

 private:
  std::string_view text_;
  size_t pos_ = 0;
};

// Path data to commands; none when the text is malformed.
std::optional<std::vector<Cmd>> parse_path_data(std::string_view text);
std::optional<std::vector<Cmd>> ellipse_commands(double cx, double cy, double rx, double ry);
std::optional<std::vector<Cmd>> points_commands(std::string_view points, bool closed);

// Closed polylines x0, y0, x1, y1, …: every point becomes p × scale + offset.
std::vector<std::vector<double>> flatten(const std::vector<Cmd>& cmds, double scale_x, double scale_y,
                                         double offset_x, double offset_y, double tolerance);

// In-place squared Euclidean distance transform of a sampled function.
void edt1d(double* f, int n, double* d, int* v, double* z);
void edt2d(std::vector<double>& grid, int width, int height);

// Bounds on one document. The user's drawings come from stacks and saved
// looks and are read on the render thread: past any bound a document is no
// drawing, so that none costs more than a few milliseconds.
struct ShapeLimits {
  size_t bytes = 256 * 1024;  // markup text
  size_t elements = 256;      // drawable elements
  size_t commands = 16384;    // path commands, all elements together
  size_t points = 16384;      // flattened points, all elements together
  size_t crossings = 1 << 18; // scanline crossings of the coverage raster
  size_t rows = 2048;         // raster rows the elements span, all together
};
inline constexpr ShapeLimits shape_limits{};

// One document to its texture; none without a drawable element, with
// malformed path data, without extent, or past a bound of `limits` (then
// `note`, when given, says which bound).
std::optional<Field> build_shape_sdf(std::string_view markup, std::string* note = nullptr,
                                     const ShapeLimits& limits = shape_limits);

// A hex colour text as display numbers 0..1 (no linear conversion); the
// fallback for anything else.
std::array<double, 3> hex_to_srgb(const nlohmann::json* value, std::array<double, 3> fallback);

}  // namespace qv::fx::vector_tiling
