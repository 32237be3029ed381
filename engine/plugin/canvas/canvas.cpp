/*
 * Draws rectangles and paths into a Cairo image surface and reads the pixels back as RGBA bytes
 * that are not premultiplied. Fills and strokes go through `draw_path`, which gets a path, a Paint
 * made from the current color, alpha and composite, and a matrix, and sets up a new Cairo context
 * for that one draw. The lasting drawing state is therefore in the Canvas, and `save` and
 * `restore` keep copies of it on a stack. The Canvas owns the surface; once moved from it has
 * none, and `draw_path` and `clear_rect` do nothing.
 */
#include "plugin/canvas/canvas.h"

#include <cairo.h>

#include <cmath>
#include <cstring>
#include <utility>

namespace qv::canvas {
namespace {

// The code is the position in the table, so the order of the entries matters: 3 gives OVER, 8
// gives DEST_OUT. A code below 0 or above 28, the last entry, gives OVER.
cairo_operator_t cairo_op(int32_t code) {
  static constexpr cairo_operator_t kOps[] = {
      CAIRO_OPERATOR_CLEAR,       CAIRO_OPERATOR_SOURCE,      CAIRO_OPERATOR_DEST,
      CAIRO_OPERATOR_OVER,        CAIRO_OPERATOR_DEST_OVER,   CAIRO_OPERATOR_IN,
      CAIRO_OPERATOR_DEST_IN,     CAIRO_OPERATOR_OUT,         CAIRO_OPERATOR_DEST_OUT,
      CAIRO_OPERATOR_ATOP,        CAIRO_OPERATOR_DEST_ATOP,   CAIRO_OPERATOR_XOR,
      CAIRO_OPERATOR_ADD,         CAIRO_OPERATOR_MULTIPLY,    CAIRO_OPERATOR_SCREEN,
      CAIRO_OPERATOR_OVERLAY,     CAIRO_OPERATOR_DARKEN,      CAIRO_OPERATOR_LIGHTEN,
      CAIRO_OPERATOR_COLOR_DODGE, CAIRO_OPERATOR_COLOR_BURN,  CAIRO_OPERATOR_HARD_LIGHT,
      CAIRO_OPERATOR_SOFT_LIGHT,  CAIRO_OPERATOR_DIFFERENCE,  CAIRO_OPERATOR_EXCLUSION,
      CAIRO_OPERATOR_MULTIPLY,    CAIRO_OPERATOR_HSL_HUE,     CAIRO_OPERATOR_HSL_SATURATION,
      CAIRO_OPERATOR_HSL_COLOR,   CAIRO_OPERATOR_HSL_LUMINOSITY,
  };
  if (code < 0 || code >= static_cast<int32_t>(std::size(kOps))) return CAIRO_OPERATOR_OVER;
  return kOps[code];
}

// Cairo clears outside the shape for these; our blend leaves it untouched.
bool unbounded(cairo_operator_t op) {
  return op == CAIRO_OPERATOR_SOURCE || op == CAIRO_OPERATOR_IN || op == CAIRO_OPERATOR_DEST_IN ||
         op == CAIRO_OPERATOR_OUT || op == CAIRO_OPERATOR_DEST_ATOP;
}

bool finite(const Matrix& m) {
  return std::isfinite(m.a) && std::isfinite(m.b) && std::isfinite(m.c) && std::isfinite(m.d) &&
         std::isfinite(m.e) && std::isfinite(m.f);
}

// A transform that maps everything to a line or a point draws nothing.
bool drawable(const Matrix& m) {
  // Cairo puts a context into a lasting error state when it is given a matrix it cannot invert, so
  // such a matrix is turned away before a context is made.
  if (!finite(m)) return false;
  // Multiplied in double: a and d of 1e-30 give 1e-60, which a float would round to 0. A scale of
  // (0, 1) gives exactly 0.
  double det = static_cast<double>(m.a) * m.d - static_cast<double>(m.b) * m.c;
  return det != 0 && std::isfinite(det);
}

// One NaN or infinite coordinate makes `draw_path` skip the whole path, not just the segment it
// belongs to.
bool finite_points(const Path& p) {
  for (float v : p.points()) {
    if (!std::isfinite(v)) return false;
  }
  return true;
}

// The context maps (x, y) to (a*x + c*y + e, b*x + d*y + f). The caller destroys it.
cairo_t* context_for(cairo_surface_t* surface, const Matrix& m) {
  cairo_t* cr = cairo_create(surface);
  cairo_matrix_t cm;
  cairo_matrix_init(&cm, m.a, m.b, m.c, m.d, m.e, m.f);
  cairo_set_matrix(cr, &cm);
  return cr;
}

// Hands the path to Cairo. `i` walks the flat list of coordinates: a move or a line takes two
// numbers, a quad four, a cubic six and a close none, so verbs and points must agree. `cx` and
// `cy` keep the end of the last segment, which the quad case needs as its start.
void emit(cairo_t* cr, const Path& path) {
  const auto& p = path.points();
  size_t i = 0;
  double cx = 0, cy = 0;
  for (Path::Verb v : path.verbs()) {
    switch (v) {
      case Path::Verb::move:
        cairo_move_to(cr, p[i], p[i + 1]);
        cx = p[i];
        cy = p[i + 1];
        i += 2;
        break;
      case Path::Verb::line:
        cairo_line_to(cr, p[i], p[i + 1]);
        cx = p[i];
        cy = p[i + 1];
        i += 2;
        break;
      case Path::Verb::quad: {
        // The exact cubic of a quadratic.
        double qx = p[i], qy = p[i + 1], ex = p[i + 2], ey = p[i + 3];
        // From (0, 0) with control (3, 3) and end (6, 0), the two cubic controls are (2, 2) and
        // (4, 2).
        cairo_curve_to(cr, cx + 2.0 / 3.0 * (qx - cx), cy + 2.0 / 3.0 * (qy - cy), ex + 2.0 / 3.0 * (qx - ex),
                       ey + 2.0 / 3.0 * (qy - ey), ex, ey);
        cx = ex;
        cy = ey;
        i += 4;
        break;
      }
      case Path::Verb::cubic:
        cairo_curve_to(cr, p[i], p[i + 1], p[i + 2], p[i + 3], p[i + 4], p[i + 5]);
        cx = p[i + 4];
        cy = p[i + 5];
        i += 6;
        break;
      case Path::Verb::close:
        cairo_close_path(cr);
        break;
    }
  }
}

void apply_paint(cairo_t* cr, const Paint& paint) {
  cairo_set_source_rgba(cr, paint.color[0], paint.color[1], paint.color[2], paint.color[3]);
  cairo_set_operator(cr, cairo_op(paint.composite));
  cairo_set_antialias(cr, CAIRO_ANTIALIAS_GRAY);
  cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
  if (paint.stroke) {
    // Measured before the transform: a width of 2 under a scale of 3 strokes 6 pixels wide.
    cairo_set_line_width(cr, paint.width);
    cairo_set_miter_limit(cr, 10);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
    cairo_set_line_join(cr, paint.join == 1 ? CAIRO_LINE_JOIN_ROUND
                            : paint.join == 2 ? CAIRO_LINE_JOIN_BEVEL
                                              : CAIRO_LINE_JOIN_MITER);
  }
}

// Strokes the path set on cr with an operator that Cairo would apply outside
// the stroke too: the blend is computed over a copy of the surface and then
// laid over the surface through the stroke's coverage.
void stroke_unbounded(cairo_t* cr, cairo_surface_t* surface) {
  // An opaque stroke in an alpha-only group records how much of each pixel the stroke covers. The
  // source and operator set inside last until the pop, which brings back those of the paint for
  // use below.
  cairo_push_group_with_content(cr, CAIRO_CONTENT_ALPHA);
  cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
  cairo_set_source_rgba(cr, 0, 0, 0, 1);
  cairo_stroke(cr);
  cairo_pattern_t* coverage = cairo_pop_group(cr);
  int w = cairo_image_surface_get_width(surface), h = cairo_image_surface_get_height(surface);
  cairo_surface_t* blended = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
  cairo_t* b = cairo_create(blended);
  cairo_set_source_surface(b, surface, 0, 0);
  cairo_set_operator(b, CAIRO_OPERATOR_SOURCE);
  cairo_paint(b);
  // The paint goes over the whole copy with its own operator; the mask later decides where the
  // result shows.
  cairo_set_source(b, cairo_get_source(cr));
  cairo_set_operator(b, cairo_get_operator(cr));
  cairo_paint(b);
  cairo_destroy(b);
  // The blended copy and the coverage are both in surface pixels, so the transform must go from
  // the context and the pattern alike. The stroke above had to come first, as it needs the
  // transform.
  cairo_identity_matrix(cr);
  cairo_matrix_t identity;
  cairo_matrix_init_identity(&identity);
  cairo_pattern_set_matrix(coverage, &identity);
  cairo_set_source_surface(cr, blended, 0, 0);
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);  // with a mask: a blend by coverage
  // Where coverage is 0.25, the pixel becomes a quarter blended and three quarters what it was.
  cairo_mask(cr, coverage);
  cairo_pattern_destroy(coverage);
  cairo_surface_destroy(blended);
}

// Paints the path already set on cr.
void paint_current(cairo_t* cr, cairo_surface_t* surface, const Paint& paint) {
  bool whole = unbounded(cairo_op(paint.composite));
  if (paint.stroke && whole) {
    stroke_unbounded(cr, surface);
  } else if (paint.stroke) {
    cairo_stroke(cr);
  } else if (whole) {
    // With the path as the clip, painting everywhere changes pixels inside the shape and leaves
    // the rest alone.
    cairo_clip(cr);
    cairo_paint(cr);
    cairo_reset_clip(cr);
  } else {
    cairo_fill(cr);
  }
}

}  // namespace

// The result applies `o` to a point first and this matrix second. A scale of 2 followed by a local
// translate of (5, 0) has e = 2 * 5 = 10, so x = 1 lands on 12.
Matrix Matrix::then_local(const Matrix& o) const {
  return {a * o.a + c * o.b, b * o.a + d * o.b, a * o.c + c * o.d, b * o.c + d * o.d, a * o.e + c * o.f + e,
          b * o.e + d * o.f + f};
}

Result<Canvas> Canvas::create(int64_t width, int64_t height) {
  auto refuse = [] { return make_error(ErrorKind::invalid, "no canvas surface"); };
  // Checked before the casts to int and before the multiplication, which rely on small positive
  // sides.
  if (width < 1 || height < 1 || width > kMaxSide || height > kMaxSide) return refuse();
  uint64_t bytes = static_cast<uint64_t>(width) * static_cast<uint64_t>(height) * 4;  // both below 2^15
  if (bytes > kMaxBytes) return refuse();
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, static_cast<int>(width), static_cast<int>(height));
  // Cairo reports a failed allocation through the status of the surface it returns, not with a
  // null pointer.
  if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(s);
    return refuse();
  }
  return Canvas(s, static_cast<int>(width), static_cast<int>(height));
}

// For sizes that arrive as doubles: 300 passes, while 300.5, 0 and NaN are refused. The check
// comes before the cast because converting a NaN or an out-of-range double to an integer is
// undefined.
Result<Canvas> Canvas::create_sized(double width, double height) {
  auto usable = [](double v) { return std::isfinite(v) && v == std::floor(v) && v >= 1 && v <= kMaxSide; };
  if (!usable(width) || !usable(height)) return make_error(ErrorKind::invalid, "no canvas surface");
  return create(static_cast<int64_t>(width), static_cast<int64_t>(height));
}

Canvas::Canvas(cairo_surface_t* surface, int width, int height) : surface_(surface), width_(width), height_(height) {}

// Takes the surface and leaves null behind, so it is destroyed once. A new member has to be added
// to this list by hand, or a move loses its value.
Canvas::Canvas(Canvas&& o) noexcept
    : fill_color(o.fill_color), stroke_color(o.stroke_color), composite(o.composite), global_alpha(o.global_alpha),
      text_align(o.text_align), line_join(o.line_join), text_baseline(o.text_baseline), direction(o.direction),
      font_text_(std::move(o.font_text_)), transform_(o.transform_), line_width_(o.line_width_),
      states_(std::move(o.states_)), live_font_(std::move(o.live_font_)), outline_pen_(std::move(o.outline_pen_)),
      surface_(std::exchange(o.surface_, nullptr)), path_(std::move(o.path_)), width_(o.width_), height_(o.height_) {}

Canvas& Canvas::operator=(Canvas&& o) noexcept {
  if (this != &o) {
    // Ends the old object, releasing its surface, and builds the new one in the same place. The
    // self check is needed, as the source would otherwise be gone before it is read; the move
    // constructor being noexcept means no half-built object is left.
    this->~Canvas();
    new (this) Canvas(std::move(o));
  }
  return *this;
}

Canvas::~Canvas() {
  if (surface_) cairo_surface_destroy(surface_);
}

// Fixes the current state for one draw. Global alpha multiplies the color's own: 0.5 and 0.5 give
// 0.25. Width and join are set for strokes and otherwise keep Paint's defaults.
Paint Canvas::paint(const Color& color, bool stroke) const {
  Paint p;
  p.color = color;
  p.color[3] = color[3] * global_alpha;
  p.stroke = stroke;
  p.composite = composite;
  if (stroke) {
    p.width = line_width_;
    p.join = line_join;
  }
  return p;
}

// The order matters: the checks come before a context exists, and operator and line style are set
// before the path is painted.
void Canvas::draw_path(const Path& path, const Paint& paint, const Matrix& m) {
  if (!surface_ || path.empty() || !drawable(m) || !finite_points(path)) return;
  cairo_t* cr = context_for(surface_, m);
  apply_paint(cr, paint);
  emit(cr, path);
  paint_current(cr, surface_, paint);
  cairo_destroy(cr);
}

// Makes the pixels transparent whatever the fill color, global alpha and composite are, as it does
// not go through `paint`; the transform does apply.
void Canvas::clear_rect(double x, double y, double w, double h) {
  if (!surface_ || !drawable(transform_)) return;
  float l = static_cast<float>(x), t = static_cast<float>(y);
  float r = l + static_cast<float>(w), b = t + static_cast<float>(h);
  // The far edges are checked as well, since a sum of two finite floats can overflow.
  if (!std::isfinite(l) || !std::isfinite(t) || !std::isfinite(r) || !std::isfinite(b)) return;
  cairo_t* cr = context_for(surface_, transform_);
  // Without antialiasing a pixel is cleared fully or not at all.
  cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
  cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
  cairo_move_to(cr, l, t);
  cairo_line_to(cr, r, t);
  cairo_line_to(cr, r, b);
  cairo_line_to(cr, l, b);
  cairo_close_path(cr);
  cairo_fill(cr);
  cairo_destroy(cr);
}

namespace {
Path rect_path(double x, double y, double w, double h) {
  float x0 = static_cast<float>(x), y0 = static_cast<float>(y);
  float x1 = x0 + static_cast<float>(w), y1 = y0 + static_cast<float>(h);
  // A negative width or height gives the same rectangle as its positive twin, with the same
  // winding: x = 10 and w = -4 give left 6 and right 10.
  float l = std::min(x0, x1), r = std::max(x0, x1), t = std::min(y0, y1), b = std::max(y0, y1);
  Path p;
  p.move_to(l, t);
  p.line_to(r, t);
  p.line_to(r, b);
  p.line_to(l, b);
  p.close();
  return p;
}
}  // namespace

void Canvas::fill_rect(double x, double y, double w, double h) {
  draw_path(rect_path(x, y, w, h), paint(fill_color, false), transform_);
}

void Canvas::stroke_rect(double x, double y, double w, double h) {
  draw_path(rect_path(x, y, w, h), paint(stroke_color, true), transform_);
}

void Canvas::begin_path() { path_ = Path(); }

void Canvas::move_to(double x, double y) { path_.move_to(static_cast<float>(x), static_cast<float>(y)); }

void Canvas::line_to(double x, double y) {
  // On a path without points the line's own end becomes the start, so the next line has somewhere
  // to start from.
  if (!path_.has_points()) move_to(x, y);
  path_.line_to(static_cast<float>(x), static_cast<float>(y));
}

void Canvas::close_path() { path_.close(); }

void Canvas::circle(double cx, double cy, double r) {
  float x = static_cast<float>(cx), y = static_cast<float>(cy), rr = static_cast<float>(r);
  // Two half arcs of quarter-circle cubics, clockwise on screen from (cx + r, cy).
  constexpr float k = 0.5522847498f;
  // For radius 10 around (0, 0), `kr` is about 5.52, so the first quarter runs from (10, 0) by
  // (10, 5.52) and (5.52, 10) to (0, 10).
  float kr = k * rr;
  // Gets to the start of an arc: by a move on an empty path, otherwise by a line, unless the path
  // already ends there. After a close the last stored point is not the current one, so the line is
  // added without relying on it.
  auto start = [&](float sx, float sy) {
    if (!path_.has_points()) {
      path_.move_to(sx, sy);
      return;
    }
    const auto& p = path_.points();
    if (path_.verbs().back() == Path::Verb::close || p[p.size() - 2] != sx || p[p.size() - 1] != sy) {
      path_.line_to(sx, sy);
    }
  };
  start(x + rr, y);
  path_.cubic_to(x + rr, y + kr, x + kr, y + rr, x, y + rr);
  path_.cubic_to(x - kr, y + rr, x - rr, y + kr, x - rr, y);
  start(x - rr, y);
  path_.cubic_to(x - rr, y - kr, x - kr, y - rr, x, y - rr);
  path_.cubic_to(x + kr, y - rr, x + rr, y - kr, x + rr, y);
}

// The path stays after drawing, so the same outline can be filled and then stroked. Its points are
// stored as given, and the transform in force at this call applies to them all.
void Canvas::fill() { draw_path(path_, paint(fill_color, false), transform_); }

void Canvas::stroke() { draw_path(path_, paint(stroke_color, true), transform_); }

void Canvas::save() {
  // The values are given by position and must follow the order State expects. The current path is
  // not among them, so `restore` leaves it as it is.
  states_.push_back({font_text_, transform_, fill_color, stroke_color, composite, line_width_, global_alpha,
                     text_align, line_join, text_baseline});
}

void Canvas::restore() {
  // A restore without a matching save changes nothing.
  if (states_.empty()) return;
  State s = std::move(states_.back());
  states_.pop_back();
  text_align = s.text_align;
  text_baseline = s.text_baseline;
  // States keep the font as text, so the parsed font is rebuilt, but not when the text is
  // unchanged. The comparison needs the old `font_text_` and so comes before it is overwritten. If
  // the text does not parse, no live font is set.
  if (s.font_text != font_text_) {
    live_font_.reset();
    if (auto spec = parse_font(s.font_text)) live_font_.emplace(*spec);
  }
  font_text_ = std::move(s.font_text);
  transform_ = s.transform;
  fill_color = s.fill_color;
  stroke_color = s.stroke_color;
  composite = s.composite;
  line_width_ = s.line_width;
  global_alpha = s.global_alpha;
  line_join = s.line_join;
}

// Replaces the transform, where `translate` and `scale` add to it. Non-finite values are stored
// too; drawing then does nothing until the transform is set anew.
void Canvas::set_transform(double a, double b, double c, double d, double e, double f) {
  transform_ = {static_cast<float>(a), static_cast<float>(b), static_cast<float>(c),
                static_cast<float>(d), static_cast<float>(e), static_cast<float>(f)};
}

void Canvas::translate(float x, float y) { transform_ = transform_.then_local({1, 0, 0, 1, x, y}); }

void Canvas::scale(float sx, float sy) { transform_ = transform_.then_local({sx, 0, 0, sy, 0, 0}); }

void Canvas::set_line_width(double w) {
  // Zero, negative and non-finite widths are ignored and the previous width stays.
  if (std::isfinite(w) && w > 0) line_width_ = static_cast<float>(w);
}

Result<std::vector<uint8_t>> Canvas::get_image_data() {
  auto failed = [&] {
    return make_error(ErrorKind::internal,
                      "canvas pixels could not be read (" + std::to_string(width_) + "x" + std::to_string(height_) + ")");
  };
  if (!surface_) return failed();
  // Cairo may hold back drawing; the flush finishes it before the pixels are read directly.
  cairo_surface_flush(surface_);
  if (cairo_surface_status(surface_) != CAIRO_STATUS_SUCCESS) return failed();
  const unsigned char* data = cairo_image_surface_get_data(surface_);
  int stride = cairo_image_surface_get_stride(surface_);
  if (!data || stride < width_ * 4) return failed();
  std::vector<uint8_t> out(static_cast<size_t>(width_) * static_cast<size_t>(height_) * 4);
  for (int y = 0; y < height_; ++y) {
    // Rows can be longer in the surface than in the output, so each row's start comes from the
    // stride.
    const auto* row = reinterpret_cast<const uint32_t*>(data + static_cast<size_t>(y) * stride);
    uint8_t* o = out.data() + static_cast<size_t>(y) * width_ * 4;
    for (int x = 0; x < width_; ++x) {
      uint32_t px = row[x];
      uint32_t a = px >> 24, r = (px >> 16) & 255, g = (px >> 8) & 255, b = px & 255;
      // Cairo stores color multiplied by alpha, and a transparent pixel has no color to recover
      // and would divide by 0.
      if (a == 0) {
        r = g = b = 0;
      } else if (a < 255) {
        // Divides the alpha out again, rounding to nearest by adding half of it: 64 at alpha 128
        // gives (16320 + 64) / 128 = 128. The minimum keeps a color stored above its alpha within
        // a byte.
        r = std::min<uint32_t>(255, (r * 255 + a / 2) / a);
        g = std::min<uint32_t>(255, (g * 255 + a / 2) / a);
        b = std::min<uint32_t>(255, (b * 255 + a / 2) / a);
      }
      o[x * 4 + 0] = static_cast<uint8_t>(r);
      o[x * 4 + 1] = static_cast<uint8_t>(g);
      o[x * 4 + 2] = static_cast<uint8_t>(b);
      o[x * 4 + 3] = static_cast<uint8_t>(a);
    }
  }
  return out;
}

}  // namespace qv::canvas
