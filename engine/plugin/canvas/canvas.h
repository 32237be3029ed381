// Canvas: a small 2D drawing surface in the manner of an HTML canvas 2D
// context, over a Cairo image surface (premultiplied 32-bit pixels). Pictures
// make one per picture, draw rectangles, paths and single lines of text, and
// read the pixels back as straight RGBA8 bytes, top row first.
//
// A canvas belongs to the thread that draws it and holds no lock; the font
// caches it reaches are process-wide and locked by their owners. Coordinates
// are f64 and become f32 for drawing. Every drawing operation uses
// `transform`; `save`/`restore` keep their own state stack.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "plugin/fonts/live_font.h"
#include "plugin/outline/outline_font.h"
#include "plugin/outline/path.h"

typedef struct _cairo_surface cairo_surface_t;
typedef struct _cairo cairo_t;

namespace qv::canvas {

using Color = std::array<float, 4>;  // r, g, b, a in 0..1, straight alpha

// x' = a*x + c*y + e, y' = b*x + d*y + f; stored in f32.
struct Matrix {
  float a = 1, b = 0, c = 0, d = 1, e = 0, f = 0;
  // this * other: `other` acts on points first.
  Matrix then_local(const Matrix& other) const;
  bool operator==(const Matrix&) const = default;
};

// Blend mode codes of the composite field (3 source-over, 8 destination-out).
enum Composite : int32_t {
  kClear = 0, kSrc = 1, kDst = 2, kSrcOver = 3, kDstOver = 4, kSrcIn = 5, kDstIn = 6, kSrcOut = 7,
  kDstOut = 8, kSrcATop = 9, kDstATop = 10, kXor = 11, kPlus = 12, kModulate = 13, kScreen = 14,
};

struct State {
  std::string font_text;
  Matrix transform;
  Color fill_color, stroke_color;
  int32_t composite;
  float line_width;
  float global_alpha;
  uint8_t text_align, line_join, text_baseline;
};

struct OutlinePen {
  std::string weight_text;
  const outlines::OutlineFont* font = nullptr;  // shared, lives for the process
  double size = 0;
  double weight = 400;
};

// HTML TextMetrics quantities in canvas pixels before the transform.
struct TextMetrics {
  double width = 0, font_ascent = 0, font_descent = 0;
  double ink_left = 0, ink_right = 0, ink_ascent = 0, ink_descent = 0;
};

struct Paint {
  Color color;  // alpha already multiplied by the global alpha
  bool stroke = false;
  float width = 1;
  uint8_t join = 0;
  int32_t composite = kSrcOver;
};

class Canvas {
 public:
  // Surfaces larger than this on a side, or in bytes, are refused.
  static constexpr int64_t kMaxSide = 16384;
  static constexpr uint64_t kMaxBytes = uint64_t{512} << 20;

  // "no canvas surface" for a side below 1, beyond kMaxSide, a byte size
  // beyond kMaxBytes, or a surface Cairo cannot make.
  static Result<Canvas> create(int64_t width, int64_t height);
  // The same for sizes computed in floating point (tiles times columns):
  // refused when not finite, not whole, or beyond the limits, before any
  // conversion to an integer.
  static Result<Canvas> create_sized(double width, double height);
  Canvas(Canvas&& other) noexcept;
  Canvas& operator=(Canvas&& other) noexcept;
  Canvas(const Canvas&) = delete;
  Canvas& operator=(const Canvas&) = delete;
  ~Canvas();

  int width() const { return width_; }
  int height() const { return height_; }

  void clear_rect(double x, double y, double w, double h);
  void fill_rect(double x, double y, double w, double h);
  void stroke_rect(double x, double y, double w, double h);

  void begin_path();
  void move_to(double x, double y);
  void line_to(double x, double y);
  void close_path();
  void circle(double cx, double cy, double r);
  void fill();
  void stroke();

  void save();
  void restore();
  void set_transform(double a, double b, double c, double d, double e, double f);
  const Matrix& transform() const { return transform_; }
  void set_line_width(double w);
  float line_width() const { return line_width_; }
  const std::string& font_text() const { return font_text_; }

  // One line of text; fails only when no font can be made ("a canvas font").
  Result<TextMetrics> measure_words(std::string_view text);
  Result<void> fill_words_max(std::string_view text, double x, double y, std::optional<double> max_width);

  // Straight RGBA8, width * height * 4 bytes, top row first; a read that
  // fails is a failure, never a blank picture.
  Result<std::vector<uint8_t>> get_image_data();

  // Font choice: an outline slug gives the outline pen, anything else is a
  // CSS family list for the live font.
  void set_canvas_font(std::string_view weight_text, std::string_view family, double size);
  void set_stack_font(std::string_view weight_text, std::string_view families, double size);
  Result<const LiveFont*> live_font();
  std::optional<OutlinePen> pen_for(std::string_view text);
  const std::optional<OutlinePen>& outline_pen() const { return outline_pen_; }
  Result<std::pair<float, float>> font_extent();
  Result<std::pair<float, float>> normalized_typo();

  Paint paint(const Color& color, bool stroke) const;

  Color fill_color{0, 0, 0, 1};
  Color stroke_color{0, 0, 0, 1};
  int32_t composite = kSrcOver;
  float global_alpha = 1;
  uint8_t text_align = 0;     // 0 left, 1 right, 2 center
  uint8_t line_join = 0;      // 0 miter, 1 round, 2 bevel
  uint8_t text_baseline = 0;  // 0 alphabetic, 1 top, 2 hanging, 3 middle, 4 ideographic, 5 bottom
  uint8_t direction = 0;      // 0 left-to-right, 1 right-to-left

 private:
  Canvas(cairo_surface_t* surface, int width, int height);
  void draw_path(const Path& path, const Paint& paint, const Matrix& m);
  void draw_glyphs(const ShapedRun& run, float x, float y, const Paint& paint);
  float live_shift(const LiveFont& font);
  Result<TextMetrics> measure_live(std::string_view text);
  Result<TextMetrics> measure_pen(std::string_view text, const OutlinePen& pen);
  Result<void> fill_live(std::string_view text, double x, double y, std::optional<double> max_width);
  void fill_pen(std::string_view text, double x, double y, std::optional<double> max_width, const OutlinePen& pen);
  void translate(float x, float y);
  void scale(float sx, float sy);

  std::string font_text_ = "10px sans-serif";
  Matrix transform_;
  float line_width_ = 1;
  std::vector<State> states_;
  std::optional<LiveFont> live_font_;
  std::optional<OutlinePen> outline_pen_;
  cairo_surface_t* surface_ = nullptr;
  Path path_;
  int width_ = 0, height_ = 0;
};

}  // namespace qv::canvas
