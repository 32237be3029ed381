/*
 * Checks the font and colour readers against tables of texts, with a reason in each row that is
 * printed when the row fails. The parse table holds accepted and rejected texts side by side, and
 * the colour table also pins what malformed texts give. The tests share nothing and need no font
 * installed.
 */
#include <gtest/gtest.h>

#include "plugin/fonts/font_spec.h"

namespace qv::canvas {
namespace {

// In rows with ok false the other expected values are fillers and are not compared.
TEST(FontSpecTest, ParseFont) {
  struct Row {
    const char* text;
    bool ok;
    std::vector<std::string> families;
    float weight, size;
    bool italic;
    const char* why;
  } rows[] = {
      {"bold 24px JetBrains Mono", true, {"JetBrains Mono"}, 700, 24, false, "bold word"},
      {"300 italic 12.345px 'Inter Variable', serif", true, {"Inter Variable", "serif"}, 300, 12.34f, true,
       "numeric weight, size floored to hundredths"},
      {"  italic 700 16px 'Inter Variable'  ", true, {"Inter Variable"}, 700, 16, true, "white space around"},
      {"10px sans-serif", true, {"sans-serif"}, 400, 10, false, "defaults"},
      {"lighter oblique 9px a,b", true, {"a", "b"}, 400, 9, true, "lighter is ignored, oblique is italic"},
      {"BOLD 9px a", true, {"a"}, 400, 9, false, "words match in lower case only"},
      {"12px", false, {}, 0, 0, false, "no space after px"},
      {"bold px Inter", false, {}, 0, 0, false, "no size"},
      {"px Inter", false, {}, 0, 0, false, "nothing before px"},
  };
  for (const Row& r : rows) {
    auto spec = parse_font(r.text);
    // An assertion rather than an expectation: it ends the test before a missing spec could be
    // dereferenced below.
    ASSERT_EQ(spec.has_value(), r.ok) << r.why;
    if (!spec) continue;
    EXPECT_EQ(spec->families, r.families) << r.why;
    EXPECT_EQ(spec->weight, r.weight) << r.why;
    // The size has been through a multiplication, a floor and a division in f32, so it is compared
    // with a few units of tolerance; the weight is stored unchanged and compared exactly.
    EXPECT_FLOAT_EQ(spec->size, r.size) << r.why;
    EXPECT_EQ(spec->italic, r.italic) << r.why;
  }
}

TEST(FontSpecTest, SplitFamilies) {
  // The empty piece between the two commas and the quoted empty name both vanish, which leaves
  // three names from five pieces.
  EXPECT_EQ(split_families(" \"JetBrains Mono\", 'Space Mono' ,,ui-monospace, '' "),
            (std::vector<std::string>{"JetBrains Mono", "Space Mono", "ui-monospace"}));
  EXPECT_EQ(split_families("'\"x\"'"), (std::vector<std::string>{"x"}));  // every quote at the ends goes
  EXPECT_TRUE(split_families("").empty());
}

// Expected channels are written as bytes and divided by 255 for the comparison. "red" shows the
// rule at work: it doubles to "rreedd", "rr" is not hexadecimal and gives 0, then 0xee is 238 and
// 0xdd is 221.
TEST(FontSpecTest, CssColorReadsHexPairsOnly) {
  struct Row {
    const char* text;
    std::array<int, 4> rgba;
    const char* why;
  } rows[] = {
      {"#f4c93a", {244, 201, 58, 255}, "six digits"},
      {"#0008", {0, 0, 0, 136}, "four digits expand"},
      {"#fff", {255, 255, 255, 255}, "three digits expand"},
      {"fff", {255, 255, 255, 255}, "no hash"},
      {"##fff", {255, 255, 255, 255}, "every leading hash dropped"},
      {" #FfF ", {255, 255, 255, 255}, "trimmed, either case"},
      {"#12345", {0x12, 0x34, 0, 255}, "missing pair is 0"},
      {"red", {0, 238, 221, 255}, "names read as pairs rr ee dd"},
      {"#11223344", {0x11, 0x22, 0x33, 0x44}, "alpha only with eight digits"},
      {"#112233445", {0x11, 0x22, 0x33, 255}, "nine digits: no alpha"},
      {"#+f+f+f", {15, 15, 15, 255}, "a plus sign before a digit reads"},
      {"", {0, 0, 0, 255}, "empty"},
  };
  for (const Row& r : rows) {
    auto c = css_color(r.text);
    for (int k = 0; k < 4; ++k) EXPECT_FLOAT_EQ(c[k], r.rgba[k] / 255.0f) << r.why << " channel " << k;
  }
}

// 0.1 must come back without the long tail of its binary value, and 12 without a decimal point.
TEST(FontSpecTest, ShortestDecimal) {
  EXPECT_EQ(shortest_decimal(12), "12");
  EXPECT_EQ(shortest_decimal(12.5), "12.5");
  EXPECT_EQ(shortest_decimal(0.1), "0.1");
  EXPECT_EQ(shortest_decimal(1e21), "1000000000000000000000");  // no exponent
  EXPECT_FLOAT_EQ(font_size_of(12.345), 12.34f);
}

}  // namespace
}  // namespace qv::canvas
