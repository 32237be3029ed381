/*
 * Checks the path from SVG text to signed-distance texture, first in its separate stages and then
 * end to end. The early tests feed the library reader, the number and split helpers, the path
 * scanner, the path parser, the flattener and the distance transform with small inputs whose
 * results can be worked out by hand. The later ones wrap a drawing in an SVG document, build its
 * texture and look at single texels, the texture size or the refusal note. Most are tables of rows
 * whose text is printed on failure, so a new case is usually one more row. No state is shared
 * between tests.
 */
#include "render/fx/vector_tiling/shape_atlas.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace qv::fx::vector_tiling {
namespace {

// The root text is pasted straight after the xmlns attribute, so it must bring its own leading
// space. An empty root gives a document without a viewBox, and a root that starts with ">" closes
// this tag early and can open a second svg tag.
std::string svg(const std::string& body, const std::string& root = R"( viewBox="0 0 100 100")") {
  return R"(<?xml version="1.0"?><svg xmlns="http://www.w3.org/2000/svg")" + root + ">" + body + "</svg>";
}

// The byte of the red channel at texel (x, y).
int red(const Field& f, uint32_t x, uint32_t y) { return f.texels[(static_cast<size_t>(y) * f.width + x) * 2]; }
int green(const Field& f, uint32_t x, uint32_t y) { return f.texels[(static_cast<size_t>(y) * f.width + x) * 2 + 1]; }

// The texel under a point of a 100 × 100 frame (s = 1.6, 9 texels of margin).
int red_at(const Field& f, double x, double y) {
  // The cast cuts the fraction off: x = 11 gives 9 + 17.6 = 26.6, so texel 26. Points from 0 to
  // 100 land on texels 9 to 169, inside the 178 of a square frame. For a frame of another size the
  // factor 1.6 does not hold.
  return red(f, static_cast<uint32_t>(9 + x * 1.6), static_cast<uint32_t>(9 + y * 1.6));
}

TEST(VectorTilingMotifs, TheLibraryHoldsTenDrawingsOfTheirTextureSizes) {
  auto markups = motif_markups();
  ASSERT_TRUE(markups.ok()) << markups.message();
  ASSERT_EQ(markups->size(), 10u);
  // The longer side is 178 in each pair: 160 texels of drawing plus 9 of margin at both ends. The
  // order is part of the check because the position in the list is a drawing's identity, though
  // the third and the last share one size and could trade places unnoticed here.
  const uint32_t sizes[10][2] = {{171, 178}, {111, 178}, {98, 178}, {135, 178}, {178, 177},
                                 {178, 143}, {129, 178}, {138, 178}, {178, 178}, {98, 178}};
  for (int i = 0; i < 10; ++i) {
    auto field = build_shape_sdf((*markups)[i]);
    ASSERT_TRUE(field.has_value()) << "drawing " << i;
    EXPECT_EQ(field->width, sizes[i][0]) << "drawing " << i;
    EXPECT_EQ(field->height, sizes[i][1]) << "drawing " << i;
    EXPECT_EQ(field->texels.size(), size_t{field->width} * field->height * 2);
    int ink = 0;
    // The step of 2 stays on the red bytes. A blank field is all zeros and would count no ink, so
    // this tells a drawn motif from an empty texture of the right size.
    for (size_t t = 0; t < field->texels.size(); t += 2) ink += field->texels[t] > 128;
    EXPECT_GT(ink, 100) << "drawing " << i << " has ink";
  }
}

TEST(VectorTilingMotifs, AFaultyLibraryTextIsReported) {
  struct Row {
    std::string text;
    std::string message;
  };
  // The first text has no markup line, so the count of drawings fails. In the second the first
  // line reads well despite its CRLF ending, and the next one is reported as a bad line before any
  // count is made.
  const Row rows[] = {
      {"// nothing\nexport const MOTIF_MARKUP = Object.freeze([\n]);\n", "vectorTiling: motifMarkup.gen holds 0 drawings"},
      {"    markup: \"<svg/>\",\r\n    markup: not json,\n", "motifMarkup.gen markup line"},
  };
  for (const Row& row : rows) {
    auto read = read_motif_library(row.text);
    ASSERT_FALSE(read.ok());
    EXPECT_EQ(read.message(), row.message);
  }
  std::string ten;
  // After C++ unescaping a line reads markup: "<svg a=\"3\"/>",, with two commas and a carriage
  // return behind the string. All of these must be cut off before the string is read as JSON,
  // which then turns \" into a plain quote.
  for (int i = 0; i < 10; ++i) ten += "  markup: \"<svg a=\\\"" + std::to_string(i) + "\\\"/>\",,\r\n";
  auto read = read_motif_library(ten);
  ASSERT_TRUE(read.ok()) << read.message();
  EXPECT_EQ((*read)[3], "<svg a=\"3\"/>");
}

TEST(VectorTilingText, NumbersAndSplitsFollowTheScriptLanguage) {
  struct Row {
    const char* text;
    double value;  // NaN: not a number
  };
  // Empty text is 0 and not NaN, as in the script language. The last row starts with a no-break
  // space in UTF-8, which must be trimmed like an ordinary one. Its literal is in two pieces
  // because a hex escape would otherwise swallow the digit 7.
  const Row rows[] = {
      {"", 0},          {"  12.5 ", 12.5}, {"-.5e-2", -0.005}, {"Infinity", INFINITY}, {"-Infinity", -INFINITY},
      {"0x10", NAN},    {"1e", NAN},       {"1.5.5", NAN},     {"+3", 3},              {"abc", NAN},
      {"\xC2\xA0" "7", 7},
  };
  for (const Row& row : rows) {
    double v = js_number(row.text);
    // NaN is unequal even to itself, so an equality check could never pass for these rows.
    if (std::isnan(row.value))
      EXPECT_TRUE(std::isnan(v)) << row.text;
    else
      EXPECT_EQ(v, row.value) << row.text;
  }
  // The result is never an empty list here: empty text gives one empty part, and separators at
  // either end leave an empty part too. A caller that hands such a part to js_number gets 0, not
  // NaN.
  EXPECT_EQ(js_split(""), (std::vector<std::string>{""}));
  EXPECT_EQ(js_split("1, 2\t,3"), (std::vector<std::string>{"1", "2", "3"}));
  EXPECT_EQ(js_split(" 1 2 "), (std::vector<std::string>{"", "1", "2", ""}));
}

TEST(VectorTilingText, TheScannerReadsNumbersAsPathDataDoes) {
  // A second point starts a new number, so "1.5.5" reads as 1.5 and then .5 with no separator
  // between them.
  Scanner scan("1.5.5, -.5e-2 3e+ 7");
  EXPECT_EQ(scan.number(), 1.5);
  EXPECT_EQ(scan.number(), 0.5);
  EXPECT_EQ(scan.number(), -0.005);
  EXPECT_EQ(scan.number(), 3.0);  // the exponent without digits is not taken
  // The scanner still stands on the "e" that the 3 left behind. A letter is not a separator, so
  // the 7 after it is not reached.
  EXPECT_EQ(scan.number(), std::nullopt);
}

using K = Cmd::Kind;
// A readable row may still have no kinds: a text that stops before its first command gives an
// empty list, which is different from no list. The end is in absolute coordinates even for
// relative commands.
struct PathRow {
  const char* text;
  bool readable;
  std::vector<K> kinds;
  double end_x, end_y;  // the last command's end
  const char* why;
};

TEST(VectorTilingPath, PathDataReadsToCommands) {
  // Two outcomes must stay apart: a malformed command rejects the whole text, while stray input
  // between commands ends reading and keeps what came before. In the row with "0 1020 20" the
  // rotation is 0, the flags are 1 and 0, and the end is 20 20. Its radius 5 is too small for a
  // chord of about 28.3, so it grows to about 14.1 and the arc becomes a half circle of two
  // cubics.
  const PathRow rows[] = {
      {"M10 10 20 20 30 30", true, {K::move, K::line, K::line}, 30, 30, "implicit lines after M"},
      {"m1 1 2 2", true, {K::move, K::line}, 3, 3, "implicit relative lines after m"},
      {"M0 0a5 5 0 1020 20", true, {K::move, K::cubic, K::cubic}, 20, 20, "flags are single characters"},
      {"M0 0A0 5 0 0 1 10 0", true, {K::move, K::cubic}, 10, 0, "a zero radius is one straight cubic"},
      {"M3 4A5 5 0 0 1 3 4", true, {K::move}, 3, 4, "an arc ending at its start draws nothing"},
      {"M0 0 X1 1", false, {}, 0, 0, "unsupported command letter"},
      {"M0 0 L", false, {}, 0, 0, "letter without numbers"},
      {"10 10 M0 0", true, {}, 0, 0, "numbers before the first letter"},
      {"M0 0\fL1 1", true, {K::move}, 0, 0, "a form feed between commands ends it"},
      {"M0\f0L1e999 1", false, {}, 0, 0, "an infinite number is no number"},
      {"M0 0h5v5H0z 4 4", true, {K::move, K::line, K::line, K::line, K::close}, 0, 0, "numbers after Z end it"},
      {"M0 0Q10 0 10 10T20 20", true, {K::move, K::cubic, K::cubic}, 20, 20, "quadratics become cubics"},
      {"M0 0C1 1 2 2 3 3S5 5 6 6", true, {K::move, K::cubic, K::cubic}, 6, 6, "smooth cubic"},
  };
  for (const PathRow& row : rows) {
    auto cmds = parse_path_data(row.text);
    ASSERT_EQ(cmds.has_value(), row.readable) << row.why;
    if (!cmds) continue;
    ASSERT_EQ(cmds->size(), row.kinds.size()) << row.why;
    for (size_t i = 0; i < row.kinds.size(); ++i) EXPECT_EQ((*cmds)[i].kind, row.kinds[i]) << row.why;
    // A close command leaves its numbers unused, so there is no end to compare. The test for an
    // empty list has to come first, since back() on an empty vector is undefined.
    if (cmds->empty() || cmds->back().kind == K::close) continue;
    const Cmd& last = cmds->back();
    int end = last.kind == K::cubic ? 4 : 0;
    EXPECT_NEAR(last.p[end], row.end_x, 1e-9) << row.why;
    EXPECT_NEAR(last.p[end + 1], row.end_y, 1e-9) << row.why;
  }
  // The smooth cubic mirrors the previous second control point.
  auto s = parse_path_data("M0 0C1 1 2 2 3 3S5 5 6 6");
  // The control point (2, 2) is mirrored through the curve's end (3, 3): 2 × 3 − 2 = 4.
  EXPECT_EQ((*s)[2].p[0], 4);
  EXPECT_EQ((*s)[2].p[1], 4);
}

TEST(VectorTilingPath, FlatteningKeepsClosedContoursOfThreePointsOrMore) {
  auto cmds = parse_path_data("M0 0L10 0L10 10ZM5 5L6 6");
  auto lines = flatten(*cmds, 2, 3, 1, 1, 0.5);
  ASSERT_EQ(lines.size(), 1u);  // the two-point polyline is dropped
  // Scale comes before offset: (10, 10) becomes 10 × 2 + 1 = 21 and 10 × 3 + 1 = 31. The edge back
  // to the start is implied, so the first point is not repeated at the end.
  EXPECT_EQ(lines[0], (std::vector<double>{1, 1, 21, 1, 21, 31}));
  // All control points coincide, so the curve has no length that would ask for segments. The start
  // and three segment ends still make four points, which are eight numbers.
  auto curve = flatten(*parse_path_data("M0 0C0 0 0 0 0 0"), 1, 1, 0, 0, 0.5);
  ASSERT_EQ(curve.size(), 1u);
  EXPECT_EQ(curve[0].size(), 8u);  // at least three segments
}

TEST(VectorTilingShapes, EdtGivesSquaredDistances) {
  // Cells are stored row by row, at y × width + x. A cell with 0 is a source, and 1e20 stands for
  // no source, large enough to lose against any real distance.
  std::vector<double> grid(5 * 3, 1e20);
  grid[1 * 5 + 2] = 0;
  edt2d(grid, 5, 3);
  // The source is at (2, 1), so cell (0, 0) gives 2² + 1² = 5. The values stay squared, and being
  // small whole numbers they can be compared exactly.
  EXPECT_EQ(grid[0], 5);  // (2, 1) away
  EXPECT_EQ(grid[1 * 5 + 4], 4);
  EXPECT_EQ(grid[2 * 5 + 3], 2);
}

// The points are in viewBox units and go through red_at, so a row that lists any needs a 100 × 100
// frame.
struct ShapeRow {
  std::string doc;
  bool has_field;
  std::vector<std::array<double, 2>> ink;    // frame points that must be ink
  std::vector<std::array<double, 2>> paper;  // and ones that must not
  const char* why;
};

TEST(VectorTilingShapes, DocumentsBecomeSignedDistanceFields) {
  const std::string outer_cw = "M10 10H90V90H10Z";
  const std::string inner_cw = "M30 30H70V70H30Z";
  const std::string inner_ccw = "M30 30V70H70V30Z";
  // At (50, 50) the first row winds 1 + 1 = 2 times, which is ink under non-zero; the reversed
  // inner square gives 1 − 1 = 0, a hole. Even-odd sees two crossings and leaves a hole whatever
  // the direction. In the rounded rectangle the corner circle is centred on (30, 30) with radius
  // 20, and (11, 11) is about 26.9 away, so it is paper.
  const ShapeRow rows[] = {
      {svg(R"(<path d=")" + outer_cw + inner_cw + R"("/>)"), true, {{50, 50}, {20, 20}}, {{5, 5}},
       "same-way contours fill solid under non-zero"},
      {svg(R"(<path d=")" + outer_cw + inner_ccw + R"("/>)"), true, {{20, 20}}, {{50, 50}},
       "opposite contours leave a hole"},
      {svg(R"(<path fill-rule="evenodd" d=")" + outer_cw + inner_cw + R"("/>)"), true, {{20, 20}}, {{50, 50}},
       "even-odd always leaves a hole"},
      {svg(R"(<path d="M0 0H40V40H0Z"/><path d="M20 20H80V80H20Z"/>)"), true, {{10, 10}, {30, 30}, {70, 70}},
       {{70, 10}}, "overlapping elements are united"},
      {svg(R"(<path fill="none" d="M0 0H40V40H0Z"/><circle cx="70" cy="70" r="20"/>)"), true, {{70, 70}},
       {{20, 20}}, "a path without fill is passed over"},
      {svg(R"(<rect x="10" y="10" width="80" height="80" rx="20"/>)"), true, {{50, 50}, {50, 12}}, {{11, 11}},
       "rounded corners"},
      {svg(R"(<ellipse cx="50" cy="50" rx="40" ry="10"/><polygon points="0,0 20,0 0,20"/>)"), true,
       {{50, 50}, {3, 3}}, {{50, 30}}, "ellipse and polygon"},
      {svg(R"(<path d="M0 0 X1 1"/><circle cx="50" cy="50" r="20"/>)"), false, {}, {}, "malformed path data"},
      {svg(R"(<g></g>)"), false, {}, {}, "no drawable element"},
      {svg(R"(<path d="10 10 M0 0"/>)"), false, {}, {}, "the only element is dropped"},
      {svg(R"(<path d="M10 10L90 90"/>)"), true, {}, {{50, 50}}, "a two-point path still gives a blank field"},
      {svg(R"(<path d="M10 10L90 90"/>)", ""), false, {}, {}, "without a viewBox it has no extent"},
  };
  for (const ShapeRow& row : rows) {
    auto field = build_shape_sdf(row.doc);
    ASSERT_EQ(field.has_value(), row.has_field) << row.why;
    if (!field) continue;
    EXPECT_EQ(field->width, 178u) << row.why;
    // The outline lies near the middle of the byte range, with ink above and paper below. Sample
    // points should keep some distance from an edge, because a texel right on it could fall on
    // either side. A blank field passes the paper check with 0.
    for (auto p : row.ink) EXPECT_GT(red_at(*field, p[0], p[1]), 128) << row.why << " at " << p[0] << "," << p[1];
    for (auto p : row.paper) EXPECT_LT(red_at(*field, p[0], p[1]), 128) << row.why << " at " << p[0] << "," << p[1];
  }
}

TEST(VectorTilingShapes, DistancesSaturateAtTheirRanges) {
  // The rectangle fills the frame exactly, so ink starts at texel 9 and the whole margin is paper.
  auto field = build_shape_sdf(svg(R"(<rect x="0" y="0" width="100" height="100"/>)"));
  ASSERT_TRUE(field.has_value());
  EXPECT_EQ(red(*field, 89, 89), 255);    // 80 texels inside
  EXPECT_EQ(green(*field, 89, 89), 255);
  EXPECT_EQ(red(*field, 0, 0), 0);        // 9 texels outside
  // Distances run between the centres of the half-texel cells: the corner
  // texel is a mean 12.38 texels from ink, the first inner texel 0.75 from paper.
  EXPECT_EQ(green(*field, 0, 0), 88);
  // The texel's two columns of cells are 0.5 and 1.0 texels from the nearest paper cell, a mean of
  // 0.75. At the corner above red has already run out at 0 while green still reads 88, so green
  // covers the wider range.
  EXPECT_EQ(red(*field, 9, 89), 139);
  auto blank = build_shape_sdf(svg(R"(<path d="M10 10L90 90"/>)"));
  ASSERT_TRUE(blank.has_value());
  // The path encloses no area, so there is no ink to measure from and both channels take the value
  // for farthest outside. ASSERT stops at the first wrong byte instead of reporting tens of
  // thousands.
  for (uint8_t b : blank->texels) ASSERT_EQ(b, 0);
}

TEST(VectorTilingShapes, TheFrameIsTheViewBoxOrTheBoundingBox) {
  struct Row {
    std::string root;
    uint32_t width, height;
    const char* why;
  };
  // The bounding box is 50 × 25: the longer side becomes 160 texels and the other 80, and with the
  // margins that is 178 × 98. Rows that fall back to it expect this size; the single-quoted
  // viewBox, if it were read, would give 178 × 178.
  const std::string body = R"(<rect x="0" y="0" width="50" height="25"/>)";
  const Row rows[] = {
      {R"( viewBox="0 0 200 100")", 178, 98, "the viewBox"},
      {R"( VIEWBOX = "0,0,100,200")", 98, 178, "names match without case"},
      {R"( viewBox="0 0 100")", 178, 98, "three numbers fall back to the bounding box"},
      {R"( viewBox="0 0 0 100")", 178, 98, "a zero width falls back"},
      {R"( viewBox='0 0 100 100')", 178, 98, "single quotes are not seen"},
      {R"(><svg viewBox="0 0 100 200")", 98, 178, "the first svg tag that has one"},
  };
  for (const Row& row : rows) {
    auto field = build_shape_sdf(svg(body, row.root));
    ASSERT_TRUE(field.has_value()) << row.why;
    EXPECT_EQ(field->width, row.width) << row.why;
    EXPECT_EQ(field->height, row.height) << row.why;
  }
}

// Documents a user can hand in that must cost little: each is refused with
// the bound it passed, or read as no drawing, or read as what it holds.
TEST(VectorTilingShapes, HostileDocumentsAreRefusedOrBounded) {
  auto repeat = [](const std::string& piece, size_t n) {
    std::string out;
    out.reserve(piece.size() * n);
    for (size_t i = 0; i < n; ++i) out += piece;
    return out;
  };
  std::string zigzag = "0,0";
  // Each of the 2000 edges, the closing one included, spans the full height. That is 160 texels or
  // 320 raster rows, so about 640,000 crossings come from far fewer points than the point bound
  // allows.
  for (int i = 1; i < 2000; ++i) zigzag += " " + std::to_string(i * 0.05) + "," + (i % 2 ? "100" : "0");
  std::string long_cubics = "M0 0";
  // These are only about 600 commands, well under the command bound, but the curves are so long
  // that flattening needs more than 27 points for each on average, which passes 16384.
  for (int i = 0; i < 600; ++i) long_cubics += " c 1000 1000 -1000 1000 0 2000";
  struct Row {
    const char* why;
    std::string markup;
    bool drawn;
    std::string note;
  };
  // The sizes are chosen so that a document meets its own bound and not an earlier one: 20000 line
  // commands take only about 100,000 bytes. The two texts with unclosed quotes stay just below
  // 262144 bytes, so they are really searched. Ten full-height elements span 10 × 320 = 3200 rows,
  // where six would still fit in 2048.
  const Row rows[] = {
      {"huge: past the byte bound", svg(repeat("<!-- padding -->", 20000) + R"(<rect width="50" height="50"/>)"),
       false, "more than 262144 bytes"},
      {"many elements", svg(repeat(R"(<rect x="1" y="1" width="5" height="5"/>)", 300)), false,
       "more than 256 drawable elements"},
      {"many path commands", svg(R"(<path d="M0 0)" + repeat(" L1 1", 20000) + R"( Z"/>)"), false,
       "more than 16384 path commands"},
      {"many points from few commands", svg(R"(<path d=")" + long_cubics + R"(Z"/>)"), false,
       "more than 16384 points"},
      {"many crossings: a zigzag over the full height", svg(R"(<polygon points=")" + zigzag + R"("/>)"), false,
       "more than 262144 scanline crossings"},
      {"many elements over the whole frame", svg(repeat(R"(<rect x="0" y="0" width="100" height="100"/>)", 10)), false,
       "more than 2048 raster rows of elements"},
      {"deep nesting is only text", svg(repeat("<g>", 5000) + R"(<rect width="50" height="50"/>)" + repeat("</g>", 5000)),
       true, ""},
      {"external references are not followed",
       svg(R"(<use href="http://example.invalid/a.svg#x"/><image xlink:href="file:///etc/passwd" width="9" height="9"/>)"),
       false, ""},
      {"a data URL inside the document is not read",
       svg(R"(<image href="data:image/svg+xml;base64,PHN2Zz48cmVjdCB3aWR0aD0iOSIgaGVpZ2h0PSI5Ii8+PC9zdmc+"/>)"), false,
       ""},
      {"tags that never close", "<svg viewBox=\"0 0 9 9\"" + repeat("<path d=\"M0 0", 20000), false, ""},
      {"viewBox values that never close", "<svg" + repeat(" viewBox=\"0 0 9 9", 15000) + "><rect width=\"5\" height=\"5\"/>",
       true, ""},
      {"a frame too small for the raster", svg(R"(<rect width="1" height="1"/>)", R"( viewBox="0 0 1e-320 1e-320")"),
       false, ""},
      {"coordinates past any range", svg(R"(<path d="M0 0 L1e308 0 L1e308 1e308 L-1e308 1e308 Z"/>)"), true, ""},
  };
  for (const Row& row : rows) {
    std::string note;
    auto field = build_shape_sdf(row.markup, &note);
    EXPECT_EQ(field.has_value(), row.drawn) << row.why;
    // An empty note with no field means the document held no drawing, while a filled one names the
    // bound it passed. Checking both keeps the two kinds of refusal apart.
    EXPECT_EQ(note, row.note) << row.why;
  }
}

TEST(VectorTilingShapes, RectangleRadiiBorrowAndClamp) {
  // rx only: ry takes it; rx past half the width is cut to it, so the corner is round.
  auto a = build_shape_sdf(svg(R"(<rect x="0" y="0" width="100" height="100" rx="30"/>)"));
  auto b = build_shape_sdf(svg(R"(<rect x="0" y="0" width="100" height="100" rx="30" ry="30"/>)"));
  ASSERT_TRUE(a && b);
  // Comparing whole textures shows that the two outlines are the same without any expected bytes
  // written down here.
  EXPECT_EQ(a->texels, b->texels);
  // Half the width is 10, so rx falls from 50 to 10. Half the height is 50, so ry stays at 10:
  // each radius is limited by its own side.
  auto c = build_shape_sdf(svg(R"(<rect x="40" y="0" width="20" height="100" rx="50" ry="10"/>)"));
  auto d = build_shape_sdf(svg(R"(<rect x="40" y="0" width="20" height="100" rx="10" ry="10"/>)"));
  ASSERT_TRUE(c && d);
  EXPECT_EQ(c->texels, d->texels);
}

TEST(VectorTilingColour, HexTextsReadAsDisplayNumbers) {
  const std::array<double, 3> fallback{0.1, 0.2, 0.3};
  // White space around the text and a missing "#" are both accepted. In the short form each digit
  // is doubled, so 8 becomes 88 hex, which is 136. Five digits, a JSON number and a null pointer
  // all give the fallback unchanged.
  nlohmann::json short_form = " #f80 ", long_form = "0080FF", bad = "#12345", number = 12;
  EXPECT_EQ(hex_to_srgb(&short_form, fallback), (std::array<double, 3>{1, 136 / 255.0, 0}));
  EXPECT_EQ(hex_to_srgb(&long_form, fallback), (std::array<double, 3>{0, 128 / 255.0, 1}));
  EXPECT_EQ(hex_to_srgb(&bad, fallback), fallback);
  EXPECT_EQ(hex_to_srgb(&number, fallback), fallback);
  EXPECT_EQ(hex_to_srgb(nullptr, fallback), fallback);
}

}  // namespace
}  // namespace qv::fx::vector_tiling
