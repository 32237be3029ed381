/*
 * Draws on small surfaces and checks the bytes read back, or compares getters and results where no
 * pixels are involved. Drawing tests go through make, then pixels, then alpha_at or a direct index
 * into the straight RGBA bytes. Each test makes its own canvases, so the order of tests does not
 * matter. Pixel (x, y) spans x..x+1 and y..y+1, and probes sit where edge smoothing cannot alter
 * the expected value.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "plugin/canvas/canvas.h"

namespace qv::canvas {
namespace {

// EXPECT is used because ASSERT returns without a value and cannot stand in a function that
// returns a Canvas.
Canvas make(int w, int h) {
  auto c = Canvas::create(w, h);
  EXPECT_TRUE(c.ok());
  return std::move(*c);
}

std::vector<uint8_t> pixels(Canvas& c) {
  auto p = c.get_image_data();
  EXPECT_TRUE(p.ok());
  return p.ok() ? *p : std::vector<uint8_t>{};
}

// w must be the width of the canvas that gave p: with w = 10, the alpha of pixel (5, 5) is byte (5
// * 10 + 5) * 4 + 3 = 223.
uint8_t alpha_at(const std::vector<uint8_t>& p, int w, int x, int y) { return p[(y * w + x) * 4 + 3]; }

TEST(CanvasTest, NewCanvasIsTransparentWithDefaults) {
  Canvas c = make(5, 3);
  auto p = pixels(c);
  EXPECT_EQ(p, std::vector<uint8_t>(5 * 3 * 4, 0));
  EXPECT_EQ(c.font_text(), "10px sans-serif");
  EXPECT_EQ(c.text_align, 0);
  EXPECT_EQ(c.text_baseline, 0);
  EXPECT_EQ(c.composite, kSrcOver);
  EXPECT_EQ(c.line_width(), 1);
  EXPECT_EQ(c.global_alpha, 1);
  EXPECT_EQ(c.transform(), Matrix{});
}

// Sides and total bytes are limited separately: 16384 x 16384 passes the side check but needs 2^30
// bytes against a limit of 2^29.
TEST(CanvasTest, SurfaceSizesAreCheckedNotWrapped) {
  struct Row {
    int64_t w, h;
    bool ok;
    const char* why;
  } rows[] = {
      {1, 1, true, "smallest"},
      {Canvas::kMaxSide, 1, true, "longest side"},
      {0, 4, false, "empty"},
      {4, -1, false, "negative"},
      {Canvas::kMaxSide + 1, 1, false, "side beyond the limit"},
      {Canvas::kMaxSide, Canvas::kMaxSide, false, "1 GiB beyond the byte limit"},
      {(int64_t{1} << 32) + 1, 1, false, "would wrap to 1 in 32 bits"},
      {int64_t{1} << 31, 2, false, "would wrap to a negative int"},
      {std::numeric_limits<int64_t>::max(), std::numeric_limits<int64_t>::max(), false, "overflowing product"},
  };
  for (const Row& r : rows) {
    auto c = Canvas::create(r.w, r.h);
    EXPECT_EQ(c.ok(), r.ok) << r.why;
    if (!c.ok()) {
      EXPECT_EQ(c.message(), "no canvas surface") << r.why;
    }
  }
}

// Converting NaN or an out-of-range double to an integer is undefined in C++, so these must be
// refused while still floating point.
TEST(CanvasTest, FloatingSizesAreCheckedBeforeConversion) {
  struct Row {
    double w, h;
    bool ok;
    const char* why;
  } rows[] = {
      {64, 384, true, "tile sizes"},
      {1e20, 64, false, "beyond any integer type"},
      {4294967296.0 + 64, 64, false, "64 after a 32-bit wrap"},
      {std::nan(""), 8, false, "not a number"},
      {std::numeric_limits<double>::infinity(), 8, false, "infinite"},
      {8.5, 8, false, "not whole"},
  };
  for (const Row& r : rows) {
    auto c = Canvas::create_sized(r.w, r.h);
    EXPECT_EQ(c.ok(), r.ok) << r.why;
    if (!c.ok()) {
      EXPECT_EQ(c.message(), "no canvas surface") << r.why;
    }
  }
}

TEST(CanvasTest, FailedReadbackIsAFailure) {
  Canvas c = make(2, 2);
  Canvas moved = std::move(c);
  auto lost = c.get_image_data();  // NOLINT: reading a moved-from canvas on purpose
  ASSERT_FALSE(lost.ok());
  // The text still says 2x2, so a move has to leave the source's width and height in place while
  // its surface goes away.
  EXPECT_EQ(lost.message(), "canvas pixels could not be read (2x2)");
  EXPECT_TRUE(moved.get_image_data().ok());
}

// Starting from 3 rather than the default 1 shows that a bad value neither takes effect nor resets
// the width.
TEST(CanvasTest, LineWidthKeepsPreviousOnBadValues) {
  Canvas c = make(1, 1);
  c.set_line_width(3);
  for (double w : {0.0, -2.0, std::numeric_limits<double>::infinity(), std::nan("")}) {
    c.set_line_width(w);
    EXPECT_EQ(c.line_width(), 3) << w;
  }
}

TEST(CanvasTest, RestoreOnEmptyStackChangesNothingAndRestoreKeepsThePath) {
  Canvas c = make(8, 8);
  c.fill_color = css_color("#ff0000");
  c.restore();
  EXPECT_EQ(c.fill_color, css_color("#ff0000"));
  c.save();
  c.fill_color = css_color("#00ff00");
  c.set_transform(2, 0, 0, 2, 1, 1);
  c.set_line_width(5);
  c.begin_path();
  c.move_to(0, 0);
  c.line_to(8, 0);
  c.line_to(8, 8);
  c.close_path();
  c.restore();
  EXPECT_EQ(c.fill_color, css_color("#ff0000"));
  EXPECT_EQ(c.transform(), Matrix{});
  EXPECT_EQ(c.line_width(), 1);
  // Filled in the restored red under the identity transform. The triangle lies above the diagonal
  // y = x, so it holds (7, 1) and not (0, 7).
  c.fill();  // the path survives restore
  auto p = pixels(c);
  EXPECT_EQ(alpha_at(p, 8, 7, 1), 255);
  EXPECT_EQ(alpha_at(p, 8, 0, 7), 0);
}

TEST(CanvasTest, ClearRectIsNotAntiAliasedAndFollowsTheTransform) {
  Canvas c = make(12, 12);
  c.fill_color = css_color("#ffffff");
  c.fill_rect(0, 0, 12, 12);
  // If clear_rect honoured these two settings, it would leave about half the alpha instead of 0.
  c.composite = kDstOut;
  c.global_alpha = 0.5;
  c.clear_rect(2.3, 2.3, 3.4, 3.4);
  auto p = pixels(c);
  int cleared = 0;
  for (size_t i = 3; i < p.size(); i += 4) {
    EXPECT_TRUE(p[i] == 0 || p[i] == 255) << "partial alpha at " << i / 4;
    cleared += p[i] == 0;
  }
  EXPECT_EQ(cleared, 16);  // pixel centres 2.5 .. 5.5 lie in 2.3 .. 5.7 on each axis
  // Scaled by 2 and moved: the same call clears (6..10) x (4..8).
  c.set_transform(2, 0, 0, 2, 2, 0);
  // x runs from 2 * 2 + 2 = 6 to 10, so pixel 10 starts on the edge and stays. Both probes lie
  // outside the square cleared earlier.
  c.clear_rect(2, 2, 2, 2);
  p = pixels(c);
  EXPECT_EQ(alpha_at(p, 12, 7, 5), 0);
  EXPECT_EQ(alpha_at(p, 12, 10, 5), 255);
}

TEST(CanvasTest, RectanglesNormaliseNegativeSizes) {
  Canvas c = make(10, 10);
  c.fill_color = css_color("#000");
  // Without normalising, the rectangle would run from 8 to 12 and ink (8, 8).
  c.fill_rect(8, 8, -4, -4);  // the square (4..8)
  auto p = pixels(c);
  EXPECT_EQ(alpha_at(p, 10, 5, 5), 255);
  EXPECT_EQ(alpha_at(p, 10, 8, 8), 0);
  EXPECT_EQ(alpha_at(p, 10, 3, 3), 0);
}

TEST(CanvasTest, LineToOnAnEmptyPathOnlyStartsIt) {
  Canvas c = make(10, 10);
  c.stroke_color = css_color("#000");
  c.set_line_width(2);
  c.begin_path();
  c.line_to(1, 5);
  c.stroke();
  EXPECT_EQ(pixels(c), std::vector<uint8_t>(400, 0));
  c.line_to(9, 5);
  c.stroke();
  auto p = pixels(c);
  EXPECT_EQ(alpha_at(p, 10, 1, 4), 255);  // from (1, 5): covers x 1..9, y 4..6
  // This pixel would be inked if the path had begun at the origin or the line had square caps.
  EXPECT_EQ(alpha_at(p, 10, 0, 4), 0);
}

TEST(CanvasTest, FillThenStrokeAndDestinationOut) {
  Canvas c = make(20, 20);
  c.fill_color = css_color("#ff0000");
  c.stroke_color = css_color("#0000ff");
  c.set_line_width(2);
  c.begin_path();
  c.circle(10, 10, 6);
  c.fill();
  c.stroke();  // the fill did not clear the path
  auto p = pixels(c);
  EXPECT_EQ(p[(10 * 20 + 10) * 4 + 0], 255);  // red centre
  // The fill ends at x = 16, where this pixel begins, so the stroke's blue is unmixed with red.
  EXPECT_EQ(p[(10 * 20 + 16) * 4 + 2], 255);  // blue ring at x = 16
  c.composite = kDstOut;
  c.global_alpha = 0.5;
  c.fill_rect(0, 0, 20, 20);  // halves every alpha
  p = pixels(c);
  // 255 * (1 - 0.5) = 127.5, hence the tolerance of 1.
  EXPECT_NEAR(alpha_at(p, 20, 10, 10), 128, 1);
  EXPECT_EQ(alpha_at(p, 20, 0, 0), 0);
}

TEST(CanvasTest, UnboundedBlendModesTouchOnlyTheShape) {
  // Source-in keeps the destination outside the drawn shape, for fills and strokes.
  for (bool stroke : {false, true}) {
    Canvas c = make(20, 20);
    c.fill_color = css_color("#ff0000");
    c.fill_rect(0, 0, 10, 20);  // red left half, transparent right half
    // Cairo's own IN operator is unbounded: used directly, it would also clear the red outside the
    // shape.
    c.composite = kSrcIn;
    c.fill_color = css_color("#0000ff");
    c.stroke_color = css_color("#0000ff");
    c.set_line_width(4);
    // The stroke moves from y 3..7 to 8..12 and the rectangle from 5..9 to 10..14. Row 11 is then
    // inside both, and would be outside both without the transform.
    c.set_transform(1, 0, 0, 1, 0, 5);  // the transform applies to both
    c.begin_path();
    c.move_to(2, 5);
    c.line_to(18, 5);
    if (stroke) {
      c.stroke();
    } else {
      c.line_to(18, 9);
      c.line_to(2, 9);
      c.close_path();
      c.fill();
    }
    auto p = pixels(c);
    auto at = [&](int x, int y) { return std::array<int, 4>{p[(y * 20 + x) * 4], p[(y * 20 + x) * 4 + 1],
                                                            p[(y * 20 + x) * 4 + 2], p[(y * 20 + x) * 4 + 3]}; };
    EXPECT_EQ(at(5, 11), (std::array<int, 4>{0, 0, 255, 255})) << "inside the shape over red: blue";
    EXPECT_EQ(at(15, 11)[3], 0) << "inside the shape over nothing: nothing";
    EXPECT_EQ(at(5, 1), (std::array<int, 4>{255, 0, 0, 255})) << "outside: untouched red";
    EXPECT_EQ(at(5, 18), (std::array<int, 4>{255, 0, 0, 255})) << "outside: untouched red";
  }
}

// Cairo puts a context into a lasting error state when given a matrix it cannot invert, so the
// last fill checks that later drawing still works.
TEST(CanvasTest, DegenerateTransformDrawsNothing) {
  Canvas c = make(6, 6);
  c.fill_color = css_color("#000");
  c.set_transform(0, 0, 0, 1, 0, 0);
  c.fill_rect(0, 0, 6, 6);
  c.set_transform(1, 0, 0, 1, std::nan(""), 0);
  c.fill_rect(0, 0, 6, 6);
  EXPECT_EQ(pixels(c), std::vector<uint8_t>(144, 0));
  c.set_transform(1, 0, 0, 1, 0, 0);  // still usable afterwards
  c.fill_rect(0, 0, 6, 6);
  EXPECT_EQ(alpha_at(pixels(c), 6, 3, 3), 255);
}

TEST(CanvasTest, MatrixThenLocalActsOnPointsFirst) {
  Matrix m{2, 0, 0, 3, 10, 20};
  // The origin goes to (1, 1), then to (2 * 1 + 10, 3 * 1 + 20) = (12, 23). The opposite order
  // would give (11, 21).
  Matrix t = m.then_local({1, 0, 0, 1, 1, 1});  // translate, then m
  EXPECT_EQ(t, (Matrix{2, 0, 0, 3, 12, 23}));
}

}  // namespace
}  // namespace qv::canvas
