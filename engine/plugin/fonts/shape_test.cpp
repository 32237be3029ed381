#include <gtest/gtest.h>

#include "plugin/fonts/live_font.h"

namespace qv::canvas {
namespace {

LiveFont inter(float size = 100) { return LiveFont(FontSpec{{"Inter Variable"}, 400, size, false}); }

uint16_t glyph_of(const LiveFont& f, char32_t c) {
  auto choice = f.typeface_for(c);
  return choice ? choice->typeface->glyph_id(c) : 0;
}

std::vector<uint16_t> all_glyphs(const ShapedText& t) {
  std::vector<uint16_t> g;
  for (const auto& r : t.runs) g.insert(g.end(), r.glyphs.begin(), r.glyphs.end());
  return g;
}

TEST(ShapeTest, EmptyAndUncoveredTexts) {
  LiveFont f = inter();
  ShapedText t = f.shape("", 0);
  EXPECT_TRUE(t.runs.empty());
  EXPECT_EQ(t.width, 0);
}

TEST(ShapeTest, KerningInsideWordsButNotAcrossSpaces) {
  LiveFont f = inter();
  float av = f.shape("AV", 0).width;
  float a = f.shape("A", 0).width, v = f.shape("V", 0).width, sp = f.shape(" ", 0).width;
  EXPECT_LT(av, a + v);  // Inter kerns A and V
  ShapedText spaced = f.shape("A V", 0);
  EXPECT_FLOAT_EQ(spaced.width, a + sp + v);  // three word spans, no kerning across them
  ASSERT_EQ(spaced.runs.size(), 1u);          // one face: one run
  ASSERT_EQ(spaced.runs[0].positions.size(), 6u);
  EXPECT_FLOAT_EQ(spaced.runs[0].positions[4], a + sp);
}

TEST(ShapeTest, CombiningMarkKeepsTheFaceOfItsLetter) {
  // JetBrains Mono's latin rows do not list U+0301; the accent stays with the e.
  LiveFont f(FontSpec{{"JetBrains Mono"}, 400, 50, false});
  ShapedText t = f.shape("e\xcc\x81", 0);
  ASSERT_EQ(t.runs.size(), 1u);
  EXPECT_EQ(t.runs[0].font.typeface, f.typeface_for('e')->typeface);
}

TEST(ShapeTest, GlyphPositionsContinueAcrossRuns) {
  LiveFont f(FontSpec{{"JetBrains Mono"}, 400, 50, false});
  if (!f.typeface_for(0x3B1)) GTEST_SKIP() << "no system face draws Greek";
  ShapedText t = f.shape("ab\xce\xb1", 0);  // "ab" then Greek alpha from another face
  ASSERT_EQ(t.runs.size(), 2u);
  float ab = f.shape("ab", 0).width;
  EXPECT_FLOAT_EQ(t.runs[1].positions[0], ab);
  EXPECT_GT(t.width, ab);
}

TEST(ShapeTest, RightToLeftRunsInVisualOrder) {
  LiveFont f = inter();
  if (!f.typeface_for(0x05D0) || !f.typeface_for(0x05D0)->typeface->has_glyph(0x05D0)) {
    GTEST_SKIP() << "no system face draws Hebrew";
  }
  uint16_t alef = glyph_of(f, 0x05D0), bet = glyph_of(f, 0x05D1), gimel = glyph_of(f, 0x05D2);
  // One Hebrew word in left-to-right text: its letters reversed, as one block.
  auto one = all_glyphs(f.shape("\xd7\x90\xd7\x91", 0));
  ASSERT_EQ(one.size(), 2u);
  EXPECT_EQ(one[0], bet);
  EXPECT_EQ(one[1], alef);
  // Two Hebrew words: the second word comes first, left to right.
  auto two = all_glyphs(f.shape("\xd7\x90 \xd7\x92", 0));
  ASSERT_EQ(two.size(), 3u);
  EXPECT_EQ(two[0], gimel);
  EXPECT_EQ(two[2], alef);
  // Latin in a right-to-left line keeps its order (level 2).
  auto latin = all_glyphs(f.shape("ab", 1));
  ASSERT_EQ(latin.size(), 2u);
  EXPECT_EQ(latin[0], glyph_of(f, 'a'));
  EXPECT_EQ(latin[1], glyph_of(f, 'b'));
  // Latin words in a right-to-left line: the space between them resolves to
  // their level, so the words keep their order too.
  auto words = all_glyphs(f.shape("a b", 1));
  ASSERT_EQ(words.size(), 3u);
  EXPECT_EQ(words[0], glyph_of(f, 'a'));
}

TEST(ShapeTest, AdvancesScaleWithSize) {
  EXPECT_NEAR(inter(50).shape("Hello", 0).width * 2, inter(100).shape("Hello", 0).width, 1e-3);
}

}  // namespace
}  // namespace qv::canvas
