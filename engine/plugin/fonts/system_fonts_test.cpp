// System families against a fontconfig set up by fixtures/fonts.conf, so the
// generic names and aliases resolve the same on every machine.
#include <gtest/gtest.h>

#include <cstdlib>

#include "plugin/fonts/live_font.h"
#include "plugin/fonts/system_fonts.h"

namespace {
// Before the first fontconfig call of the process.
const bool kConfigured = setenv("FONTCONFIG_FILE", QV_TEST_FIXTURES "/fonts.conf", 1) == 0;
}  // namespace

namespace qv::canvas {
namespace {

TEST(SystemFontsTest, GenericNamesAndAliases) {
  ASSERT_TRUE(kConfigured);
  struct Row {
    const char* name;
    float weight;
    const char* family;  // empty: no result
    const char* why;
  } rows[] = {
      {"serif", 400, "Times New Roman", "no Times: the alias of step two"},
      {"monospace", 400, "Courier", "Courier itself"},
      {"Courier New", 400, "Courier", "missing, its alias is there"},
      {"times new roman", 400, "Times New Roman", "families compare ignoring case"},
      {"sans-serif", 400, "", "neither Helvetica nor Arial"},
      {"Tinos", 400, "", "fontconfig's substitute is never taken"},
      {"cursive", 400, "", "Apple Chancery is missing"},
      {"ui-monospace", 400, "", "never resolves"},
  };
  for (const Row& r : rows) {
    auto res = resolve_family(r.name, false, r.weight);
    if (std::string(r.family).empty()) {
      EXPECT_FALSE(res) << r.why;
      continue;
    }
    ASSERT_TRUE(res && res->system) << r.why;
    EXPECT_EQ(res->system->family_name(), r.family) << r.why;
  }
}

TEST(SystemFontsTest, StyleChoosesTheFace) {
  auto bold = resolve_family("serif", false, 700);
  ASSERT_TRUE(bold && bold->system);
  EXPECT_EQ(bold->system->weight(), 700);
  auto regular = resolve_family("serif", false, 400);
  EXPECT_EQ(regular->system->weight(), 400);
  // A real bold face needs no synthetic bold.
  LiveFont font(FontSpec{{"serif"}, 700, 20, false});
  auto choice = font.typeface_for('a');
  ASSERT_TRUE(choice);
  EXPECT_FALSE(choice->fake_bold);
}

TEST(SystemFontsTest, CharacterMatchFindsAFaceWithTheCharacter) {
  TypefaceRef t = match_family_style_character("", {}, 'A');
  ASSERT_TRUE(t);
  EXPECT_TRUE(t->has_glyph('A'));
  EXPECT_FALSE(match_family_style_character("", {}, 0x4E00));  // no CJK on this system
  auto family = fallback_family_for("JetBrains Mono", 0x0416);  // Cyrillic Zhe: Tinos has Cyrillic
  ASSERT_TRUE(family);
  EXPECT_EQ(*family, "Times New Roman");
}

TEST(SystemFontsTest, EmojiComeBeforeEveryFamily) {
  LiveFont font(FontSpec{{"Inter Variable"}, 400, 20, false});
  auto smile = font.typeface_for(0x1F600);
  ASSERT_TRUE(smile);
  EXPECT_EQ(smile->typeface->family_name(), "Apple Color Emoji");
  // Sparkles are drawn by the emoji face too; the euro sign (no emoji) by Inter.
  EXPECT_EQ(font.typeface_for(0x2728)->typeface->family_name(), "Apple Color Emoji");
  EXPECT_EQ(font.typeface_for(0x20AC)->typeface, studio_typeface(23, 400));
}

TEST(SystemFontsTest, AnEmojiFormsItsOwnRunBetweenLatinRuns) {
  LiveFont font(FontSpec{{"Inter Variable"}, 400, 20, false});
  ShapedText t = font.shape("ab\xf0\x9f\x98\x80" "cd", 0);
  ASSERT_EQ(t.runs.size(), 3u);
  EXPECT_EQ(t.runs[0].font.typeface, t.runs[2].font.typeface);
  EXPECT_EQ(t.runs[1].font.typeface->family_name(), "Apple Color Emoji");
  EXPECT_EQ(t.runs[1].glyphs.size(), 1u);
  EXPECT_FLOAT_EQ(t.runs[1].positions[0], font.shape("ab", 0).width);
}

}  // namespace
}  // namespace qv::canvas
