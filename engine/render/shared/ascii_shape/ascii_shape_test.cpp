/*
 * Checks the CPU side of glyph-shape matching without a GPU. Parameters written as JSON go through
 * `params::Get` into the mode test, the settings and the glyph list, and the results are compared
 * with values worked out by hand. The lookup table is checked by reading its bytes back as floats,
 * and the ink separation by inks whose figures come out as whole numbers. The tests share no
 * state, so they can run in any order.
 */
#include "render/shared/ascii_shape/ascii_shape.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

using nlohmann::json;
using qv::ascii_shape::atlas_glyphs;
using qv::ascii_shape::settings;
using qv::ascii_shape::shape_on;

TEST(AsciiShape, ShapeMatchingIsOnForItsFiveModes) {
  struct Row {
    json match;
    bool on;
  };
  // Modes are compared as exact text, so "Shape" with a capital is off, and so are a number and
  // null.
  for (const Row& r : {Row{"shape", true}, Row{"dots", true}, Row{"blocks", true}, Row{"direction", true},
                       Row{"word", true}, Row{"tone", false}, Row{"Shape", false}, Row{1, false}, Row{nullptr, false}}) {
    SCOPED_TRACE(r.match.dump());
    const json p{{"glyphMatch", r.match}};
    EXPECT_EQ(shape_on(qv::params::Get(p)), r.on);
  }
  EXPECT_FALSE(shape_on(qv::params::Get(json::object())));
}

// The defaults come first, then one step whose values lie outside their ranges or have another
// JSON type.
TEST(AsciiShape, SettingsFromTheStep) {
  const json none = json::object();
  const auto d = settings(qv::params::Get(none));
  EXPECT_EQ(d.directional_exponent, 2);
  EXPECT_EQ(d.global_exponent, 1.5);
  EXPECT_EQ(d.flat_below, 0.1);
  // The value is 0.1 + 0.2, which in binary is not exactly the literal 0.3, hence the comparison
  // with a tolerance.
  EXPECT_DOUBLE_EQ(d.shape_above, 0.3);
  EXPECT_EQ(d.flat_price, 1);
  EXPECT_EQ(d.hold, 0);
  EXPECT_EQ(d.detail, 0);

  // Sharpness 3 is held to 1, giving 1 + 2 x 1 = 3 for the directional exponent. A hold of -1 is
  // held to 0 and a detail of 5 to 2.
  const json p{{"edgeSharpness", 3}, {"edgeThreshold", "0.4"}, {"flatFill", "none"}, {"glyphHold", -1},
               {"detail", 5},        {"inkFollows", 1},          {"glyphMatch", "word"}};
  const auto s = settings(qv::params::Get(p));
  EXPECT_EQ(s.directional_exponent, 3) << "sharpness clamped to 1";
  EXPECT_DOUBLE_EQ(s.flat_below, 0.4) << "script number of a text";
  EXPECT_EQ(s.flat_price, 100);
  EXPECT_EQ(s.hold, 0);
  EXPECT_EQ(s.detail, 2);
  EXPECT_FALSE(s.ink_follows) << "only the JSON value true";
  EXPECT_TRUE(s.word);

  struct Ink {
    const char* why;
    json values;
    bool on;
  };
  // The first row meets all the conditions, with mixed-case hex digits as well; each later row
  // breaks exactly one of them.
  const Ink inks[] = {
      {"shape, a colour, on", {{"glyphMatch", "shape"}, {"secondInk", "#FFaa00"}, {"secondInkOn", true}}, true},
      {"three digits are not enough", {{"glyphMatch", "shape"}, {"secondInk", "#fa0"}, {"secondInkOn", true}}, false},
      {"on must be true", {{"glyphMatch", "shape"}, {"secondInk", "#ffaa00"}, {"secondInkOn", 1}}, false},
      {"only the shape mode", {{"glyphMatch", "word"}, {"secondInk", "#ffaa00"}, {"secondInkOn", true}}, false},
      {"not hex", {{"glyphMatch", "shape"}, {"secondInk", "#ffaa0g"}, {"secondInkOn", true}}, false},
  };
  for (const Ink& i : inks) {
    SCOPED_TRACE(i.why);
    EXPECT_EQ(settings(qv::params::Get(i.values)).second_ink, i.on);
  }
}

std::vector<std::string> list(std::initializer_list<const char*> items) {
  std::vector<std::string> out;
  for (const char* s : items) out.emplace_back(s);
  return out;
}

TEST(AsciiShape, GlyphListsByMode) {
  {
    // The mode "tone" is not shape matching, so nothing follows the strokes. Trimming leaves ".:"
    // and R = 2, which puts the strokes at 2 to 5.
    const json p{{"customRamp", " .: "}, {"glyphMatch", "tone"}};
    const auto g = atlas_glyphs(qv::params::Get(p));
    EXPECT_EQ(g.glyphs, list({".", ":", "-", "\\", "|", "/"})) << "a typed ramp is trimmed";
    EXPECT_EQ(g.ramp_length, 2u);
  }
  {
    const json p{{"customRamp", "ab"}, {"glyphMatch", "shape"}, {"edgeGlyphs", "strokes"}};
    EXPECT_EQ(atlas_glyphs(qv::params::Get(p)).glyphs,
              list({"a", "b", "-", "\\", "|", "/", "-", "_", "|", "/", "\\"}))
        << "strokes listed again after the fixed four";
  }
  {
    // Repeats are dropped against the ramp only: here the "-" of the edge set is skipped because
    // the ramp has one, while "|", "/" and "\" still appear a second time after the fixed strokes.
    const json p{{"customRamp", ".:-"}, {"glyphMatch", "shape"}, {"edgeGlyphs", "strokes"}, {"flatFill", "none"}};
    EXPECT_EQ(atlas_glyphs(qv::params::Get(p)).glyphs,
              list({".", ":", "-", "-", "\\", "|", "/", "_", "|", "/", "\\", " "}))
        << "the ramp's own '-' is not listed again; a blank is added for flat cells";
    const json minimal{{"customRamp", ""},       {"rampPreset", "minimal"}, {"glyphMatch", "shape"},
                       {"edgeGlyphs", "strokes"}, {"flatFill", "none"}};
    // Ten ramp glyphs, the four strokes, and four of the five edge glyphs, since the ramp already
    // holds "-".
    EXPECT_EQ(atlas_glyphs(qv::params::Get(minimal)).glyphs.size(), 10u + 4u + 4u)
        << "the preset's space stands for the blank";
  }
  {
    // The edge set "ramp" adds no glyphs of its own, so only the blank for flat cells follows the
    // strokes.
    const json p{{"customRamp", "ab"}, {"glyphMatch", "word"}, {"edgeGlyphs", "ramp"}, {"flatFill", "none"}};
    EXPECT_EQ(atlas_glyphs(qv::params::Get(p)).glyphs, list({"a", "b", "-", "\\", "|", "/", " "}));
  }
  {
    const json p{{"customRamp", "ab"}, {"glyphMatch", "direction"}};
    EXPECT_EQ(atlas_glyphs(qv::params::Get(p)).glyphs, list({"a", "b", "-", "\\", "|", "/", " ", "+", "x", "#"}));
  }
  {
    const json p{{"customRamp", "ab"}, {"glyphMatch", "dots"}};
    const auto g = atlas_glyphs(qv::params::Get(p)).glyphs;
    // Two ramp glyphs and four strokes come first, so the mode's own set starts at index 6.
    ASSERT_EQ(g.size(), 6u + 256u);
    EXPECT_EQ(g[6], "\u2800");
    EXPECT_EQ(g.back(), "\u28ff");
  }
  {
    const json p{{"customRamp", "ab"}, {"glyphMatch", "blocks"}};
    const auto g = atlas_glyphs(qv::params::Get(p)).glyphs;
    ASSERT_EQ(g.size(), 6u + 64u);
    EXPECT_EQ(g[6], "\U000F1B00");
    EXPECT_EQ(g.back(), "\U000F1B3F");
  }
  {
    const json p{{"customRamp", "ab"}, {"glyphMatch", "shape"}};
    EXPECT_EQ(atlas_glyphs(qv::params::Get(p)).glyphs.size(), 6u + 95u - 2u) << "printable ASCII, less a and b";
    const json lines{{"customRamp", "ab"}, {"glyphMatch", "shape"}, {"edgeGlyphs", "lines"}};
    EXPECT_EQ(atlas_glyphs(qv::params::Get(lines)).glyphs.size(), 6u + 37u);
  }
}

// Copies the table's bytes into floats, eight to a glyph; memcpy avoids reading a byte buffer
// through a float pointer.
std::vector<float> texels(const std::vector<std::byte>& bytes) {
  std::vector<float> out(bytes.size() / 4);
  std::memcpy(out.data(), bytes.data(), bytes.size());
  return out;
}

TEST(AsciiShape, TableKindsAndNormalisedRegions) {
  // Ramp " .:-" (R = 4), the four strokes, then "_": nine glyphs.
  qv::GlyphShapes shapes;
  const float whole[] = {0, 0.1f, 0.2f, 0.3f, 0.3f, 0.3f, 0.3f, 0.3f, 0.25f};
  for (size_t g = 0; g < 9; ++g) {
    shapes.whole.push_back(whole[g]);
    // The regions rise with k and scale with the glyph's coverage, so the largest value of every
    // region belongs to the matchable glyph with the most coverage.
    for (size_t k = 0; k < 6; ++k) shapes.regions.push_back(g == 0 ? 0.0f : 0.1f * static_cast<float>(k + 1) * whole[g]);
  }
  shapes.regions[4 * 6] = 0.9f;  // a stroke: not matchable, so not in the maxima
  for (bool none : {false, true}) {
    SCOPED_TRACE(none ? "flat fill none" : "flat fill ramp");
    const auto t = texels(qv::ascii_shape::shape_table(shapes, 9, 4, none));
    ASSERT_EQ(t.size(), 9u * 8u);
    // Row 1 starts after the nine texels of row 0, and the kind is the third channel of its texel.
    auto kind = [&](size_t g) { return t[(9 + g) * 4 + 2]; };
    // With the ramp as flat fill all four ramp glyphs are free; without it only the blank stays
    // free. The strokes are never matched, and "_" costs the flat price either way.
    const float want_ramp[] = {0, 0, 0, 0, 2, 2, 2, 2, 1};
    const float want_none[] = {0, 2, 2, 2, 2, 2, 2, 2, 1};
    for (size_t g = 0; g < 9; ++g) EXPECT_EQ(kind(g), none ? want_none[g] : want_ramp[g]) << g;
    // Region 0's largest matchable value: "_" with flat fill none, else
    // the ramp's "-".
    const double m0 = shapes.regions[(none ? 8 : 3) * 6];
    // For "_" this is 0.025 / 0.03, about 0.83, against the ramp's "-", and exactly 1 when the
    // inked ramp glyphs are out of the maxima.
    EXPECT_EQ(t[8 * 4 + 0], static_cast<float>(static_cast<double>(shapes.regions[8 * 6]) / m0));
    // The mean is taken over the six normalised values as stored, not over the glyph's whole
    // coverage of 0.25. Adding in region order keeps the exact comparison valid.
    double mean = 0;
    for (size_t i : {8 * 4, 8 * 4 + 1, 8 * 4 + 2, 8 * 4 + 3, (9 + 8) * 4, (9 + 8) * 4 + 1}) mean += t[i];
    EXPECT_EQ(t[(9 + 8) * 4 + 3], static_cast<float>(mean / 6));
  }
}

TEST(AsciiShape, SeparationOfTwoInks) {
  // Absorbances are base-2 logarithms of ink over paper: A = (-1, -2, 0) and B = (0, -1, -3). That
  // gives |A|^2 = 5, |B|^2 = 10, A.B = 2 and a determinant of 5 x 10 - 2 x 2 = 46.
  const auto s = qv::ascii_shape::separation({0.5, 0.25, 1}, {1, 0.5, 0.125}, {1, 1, 1});
  EXPECT_EQ(s.a[0], -1);
  EXPECT_EQ(s.a[1], -2);
  EXPECT_EQ(s.a[2], 0);
  EXPECT_EQ(s.a[3], 5);
  EXPECT_EQ(s.b[3], 10);
  EXPECT_EQ(s.p[3], 2) << "A.B";
  EXPECT_DOUBLE_EQ(s.k[0], 1.0 / 46);
  EXPECT_EQ(s.k[1], 0);
  EXPECT_EQ(s.k[3], 1);
  EXPECT_EQ(s.ink_a[1], 0.25);

  // The same hue twice: parallel, the second ink gets nothing.
  const auto p = qv::ascii_shape::separation({0.5, 0.5, 0.5}, {0.25, 0.25, 0.25}, {1, 1, 1});
  // A = (-1, -1, -1) and B = (-2, -2, -2) give 3 x 12 - 6 x 6 = 0, which has no reciprocal.
  // Putting 1 for |B|^2 and 0 for A.B makes the determinant 3.
  EXPECT_EQ(p.k[1], 1);
  EXPECT_EQ(p.b[3], 1);
  EXPECT_EQ(p.p[3], 0);
  EXPECT_DOUBLE_EQ(p.k[0], 1.0 / 3);
  // A dark paper: transmittances are held to 0.02..1.
  const auto d = qv::ascii_shape::separation({0.9, 0.9, 0.9}, {0.001, 0.001, 0.001}, {0.5, 0.5, 0.5});
  // 0.9 over a paper of 0.5 is 1.8, cut to 1; 0.001 over it is 0.002, raised to 0.02, which keeps
  // the logarithm finite.
  EXPECT_EQ(d.ink_a[0], 1);
  EXPECT_EQ(d.ink_b[0], 0.02);
}

}  // namespace
