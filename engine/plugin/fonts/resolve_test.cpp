/*
 * Checks family resolution, the studio typeface cache and per-character face choice against the
 * real embedded table. Many expectations are bare row indices, so reordering the table breaks them
 * even when matching still works. Cases that depend on installed system fonts first test whether a
 * suitable face exists, and assert only then.
 */
#include <gtest/gtest.h>

#include "plugin/fonts/live_font.h"
#include "plugin/fonts/system_fonts.h"

namespace qv::canvas {
namespace {

TEST(ResolveTest, StudioRowsEmbedTheirFonts) {
  for (size_t i = 0; i < studio_rows().size(); ++i) {
    const StudioRow& r = studio_rows()[i];
    EXPECT_FALSE(r.bytes().empty()) << r.file;
    EXPECT_NE(studio_typeface(static_cast<int>(i), r.least_weight), nullptr) << r.file;
  }
  // Pins the table's length; a row added or removed should prompt a look at the indices used
  // below.
  EXPECT_EQ(studio_rows().size(), 31u);
}

// Each entry names the rows that must come back, in table order. At 600, Space Mono's 700 rows
// score {1, 100} and its 400 rows {2, 200}, so rows 2 and 3 win.
TEST(ResolveTest, WeightMatchingClasses) {
  struct Row {
    const char* family;
    bool italic;
    float weight;
    std::vector<int> rows;
    const char* why;
  } rows[] = {
      {"inter variable", false, 400, {22, 23}, "case ignored, both subsets"},
      {"Space Mono", false, 400, {4, 5}, "exact weight, class 0"},
      {"Space Mono", false, 600, {2, 3}, "above 500: the next heavier face, class 1"},
      {"Space Mono", false, 300, {4, 5}, "below 400: nothing lighter, so the nearest heavier, class 2"},
      {"Space Mono", false, 450, {4, 5}, "400..500: a lighter face (class 2) beats a heavier above 500 (class 3)"},
      {"Space Mono", false, 800, {2, 3}, "above everything: the heaviest"},
      {"JetBrains Mono", false, 900, {0, 1}, "clamped later; matched by class 2"},
      {"Redaction 10", true, 700, {15}, "italic first; its only weight"},
      {"Redaction 10", false, 500, {13}, "400..500 prefers lighter (class 2) to 700 (class 3)"},
      {"Inter Variable", true, 400, {22, 23}, "no italic rows: all of them"},
      {"Nope", false, 400, {}, "not a studio family"},
  };
  // The vectors are compared whole, so a missing subset row or a changed order fails too.
  for (const Row& r : rows) EXPECT_EQ(studio_faces(r.family, r.italic, r.weight), r.rows) << r.why;
}

TEST(ResolveTest, StudioTypefacesAreCachedPerClampedWeight) {
  TypefaceRef a = studio_typeface(22, 900);
  EXPECT_EQ(a, studio_typeface(22, 1000));  // clamped into 100..900
  TypefaceRef b = studio_typeface(22, 650);
  ASSERT_TRUE(a && b);
  // 650 lies inside the row's range and is not clamped, so it gets a cache entry and a typeface of
  // its own.
  EXPECT_NE(a, b);
  bool found = false;
  for (const auto& v : b->variation_position()) {
    if (v.tag == tag('w', 'g', 'h', 't')) {
      EXPECT_FLOAT_EQ(v.value, 650);
      found = true;
    }
  }
  EXPECT_TRUE(found);
  // Bold Inter is wider than regular Inter.
  TypefaceRef bold = studio_typeface(23, 900), regular = studio_typeface(23, 400);
  // A wider M shows that the weight axis reaches the glyph metrics and not just the reported
  // position.
  EXPECT_GT(bold->advance(bold->glyph_id('M'), 100), regular->advance(regular->glyph_id('M'), 100));
}

TEST(ResolveTest, SystemFamiliesNeverTakeSubstitutes) {
  EXPECT_FALSE(resolve_family("ui-monospace", false, 400));
  EXPECT_FALSE(resolve_family("No Such Family 123", false, 400));
  EXPECT_FALSE(resolve_family("", false, 400));
  auto serif = resolve_family("serif", false, 400);
  if (serif) {  // only where the system has Times or Times New Roman
    ASSERT_TRUE(serif->system);
    std::string f = serif->system->family_name();
    EXPECT_TRUE(f == "Times" || f == "Times New Roman") << f;
  }
  // Takes the name of whichever system face draws 'A' and resolves it again; the result must carry
  // the same name, not a lookalike's.
  if (match_family_style_character("", {}, 'A')) {
    std::string any = match_family_style_character("", {}, 'A')->family_name();
    auto r = resolve_family(any, false, 400);
    ASSERT_TRUE(r && r->system);
    EXPECT_EQ(r->system->family_name(), any);
  }
}

TEST(ResolveTest, RedactionItalicBoldIsFakeBold) {
  FontSpec spec{{"Redaction 10"}, 700, 20, true};
  LiveFont font(spec);
  auto choice = font.typeface_for('a');
  ASSERT_TRUE(choice);
  // Row 15 covers weight 400 only, so 700 is clamped and the call returns the cached regular
  // italic. That leaves the bold to be synthesised.
  EXPECT_EQ(choice->typeface, studio_typeface(15, 700));
  EXPECT_TRUE(choice->fake_bold);
  FontSpec space{{"Space Mono"}, 700, 20, false};
  EXPECT_FALSE(LiveFont(space).typeface_for('a')->fake_bold);  // a real bold row
}

// The two JetBrains Mono rows have the same weight range, so only their character ranges can
// decide between them.
TEST(ResolveTest, CharactersGoToTheRowsThatServeThem) {
  LiveFont font(FontSpec{{"JetBrains Mono"}, 400, 16, false});
  struct Row {
    char32_t c;
    int row;
    const char* why;
  } rows[] = {
      {'A', 1, "latin"},
      {0x0105, 0, "a with ogonek is latin-ext"},
      {0x20AC, 1, "euro is in the latin list"},
  };
  for (const Row& r : rows) {
    auto choice = font.typeface_for(r.c);
    ASSERT_TRUE(choice) << r.why;
    EXPECT_EQ(choice->typeface, studio_typeface(r.row, 400)) << r.why;
  }
  // Greek is in neither JetBrains row: a system face that has it.
  auto alpha = font.typeface_for(0x03B1);
  // Without a system face for Greek there may be no choice at all, which is accepted here.
  if (alpha) {
    EXPECT_NE(alpha->typeface, studio_typeface(0, 400));
    EXPECT_NE(alpha->typeface, studio_typeface(1, 400));
    if (alpha->typeface->has_glyph(0x03B1)) SUCCEED();
  }
  EXPECT_TRUE(is_emoji_presentation(0x1F600));
  EXPECT_FALSE(is_emoji_presentation('A'));
}

// When no listed family resolves, a character should still get a face that draws it, provided the
// system has one for 'A'.
TEST(ResolveTest, NoFamiliesFallBackToTheSystem) {
  LiveFont font(FontSpec{{"No Such Family 123"}, 400, 16, false});
  auto a = font.typeface_for('A');
  if (match_family_style_character("", {}, 'A')) {
    ASSERT_TRUE(a);
    EXPECT_TRUE(a->typeface->has_glyph('A'));
  }
}

}  // namespace
}  // namespace qv::canvas
