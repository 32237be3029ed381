/*
 * Checks canvas text from both ends: the font state a canvas reports after a font is set, and the
 * glyphs it draws. A font ends up either as a live font for CSS families or as an outline pen for
 * slugs such as "inter", and the tests cover both. Drawing is judged by reading the pixels back
 * and taking the bounds and the amount of ink from their alpha. Each test makes its own canvases,
 * so no font, baseline or ink carries over.
 */
#include <gtest/gtest.h>

#include "plugin/canvas/canvas.h"

namespace qv::canvas {
namespace {

Canvas make(int w, int h) {
  auto c = Canvas::create(w, h);
  EXPECT_TRUE(c.ok());
  return std::move(*c);
}

struct Ink {
  int left = -1, right = -1, top = -1, bottom = -1;  // inclusive pixel bounds, -1 when empty
  double sum = 0;                                    // alpha sum / 255
};

Ink ink_of(Canvas& c) {
  auto p = c.get_image_data();
  EXPECT_TRUE(p.ok());
  Ink ink;
  for (int y = 0; y < c.height(); ++y) {
    for (int x = 0; x < c.width(); ++x) {
      int a = (*p)[(y * c.width() + x) * 4 + 3];
      // Faint antialiased pixels, under about an eighth of full alpha, count for neither the
      // bounds nor the sum; otherwise a barely touched column would widen the box by a whole
      // pixel.
      if (a < 32) continue;
      ink.sum += a / 255.0;
      // Left and top need the test for -1, since no coordinate is below it; right and bottom do
      // not, as every coordinate is above -1.
      if (ink.left < 0 || x < ink.left) ink.left = x;
      if (x > ink.right) ink.right = x;
      if (ink.top < 0 || y < ink.top) ink.top = y;
      if (y > ink.bottom) ink.bottom = y;
    }
  }
  return ink;
}

TEST(CanvasTextTest, StackFontTextAndReuse) {
  // One canvas runs through all rows, and the font of the last row is what the reuse check after
  // the loop starts from, so that row has to stay last.
  Canvas c = make(4, 4);
  struct Row {
    const char* weight;
    const char* families;
    double size;
    const char* text;
    const char* why;
  } rows[] = {
      {"700", "Inter Variable", 12, "700 12px Inter Variable", "whole size"},
      {"", "'Space Mono', monospace", 12.5, "12.5px 'Space Mono', monospace", "no weight, families as given"},
      {"bold", "JetBrains Mono", 0.1, "bold 0.1px JetBrains Mono", "shortest decimal"},
  };
  for (const Row& r : rows) {
    c.set_canvas_font(r.weight, r.families, r.size);
    EXPECT_EQ(c.font_text(), r.text) << r.why;
  }
  // Same families, weight, size and slant: nothing changes, not even the text.
  c.set_stack_font("700", "JetBrains Mono", 0.1);
  // The call above said "700" where the text still says "bold": the two weights compare as equal,
  // so the first spelling stays.
  EXPECT_EQ(c.font_text(), "bold 0.1px JetBrains Mono");
  auto lf = c.live_font();
  ASSERT_TRUE(lf.ok());
  EXPECT_EQ((*lf)->weight(), 700);
}

TEST(CanvasTextTest, OwnFontIdsFallBackToTheMonospaceStack) {
  Canvas c = make(4, 4);
  c.set_canvas_font("700", "own-" + std::string(64, 'a'), 20);
  EXPECT_FALSE(c.outline_pen());
  // Only the families are replaced; weight and size come through from the call.
  EXPECT_EQ(c.font_text(), "700 20px ui-monospace, SFMono-Regular, Consolas, monospace");
  c.set_canvas_font("400", "inter", 20);
  ASSERT_TRUE(c.outline_pen());
  EXPECT_EQ(c.outline_pen()->weight, 400);
  c.set_canvas_font("Inter", "Inter", 20);  // not a slug: a CSS family
  EXPECT_FALSE(c.outline_pen());
}

TEST(CanvasTextTest, UnchangedFontsKeepTheirResolution) {
  Canvas c = make(4, 4);
  c.set_canvas_font("400", "Inter Variable", 12);
  // Same weight, families and floored size: nothing changes, not even the text.
  c.set_canvas_font("normal", "'Inter Variable'", 12.001);
  // "normal" equals 400, the quotes do not count and 12.001 floors to 12, so the text of the first
  // call stays. The change to 13 below shows that a real difference still gets through.
  EXPECT_EQ(c.font_text(), "400 12px Inter Variable");
  c.set_canvas_font("400", "Inter Variable", 13);
  EXPECT_EQ(c.font_text(), "400 13px Inter Variable");
}

TEST(CanvasTextTest, RestoreReparsesTheSavedFont) {
  Canvas c = make(4, 4);
  c.set_canvas_font("400", "Space Mono", 10);
  c.save();
  c.set_canvas_font("700", "Space Mono", 30);
  c.restore();
  EXPECT_EQ(c.font_text(), "400 10px Space Mono");
  // The text alone could be put back without the font behind it, so the size and weight are also
  // read from the resolved font.
  auto lf = c.live_font();
  ASSERT_TRUE(lf.ok());
  EXPECT_FLOAT_EQ((*lf)->size(), 10);
  EXPECT_EQ((*lf)->weight(), 400);
}

TEST(CanvasTextTest, EmptyTextMeasuresNothingButTheFontBox) {
  Canvas c = make(20, 20);
  c.set_canvas_font("400", "Inter Variable", 10);
  auto m = c.measure_words("");
  ASSERT_TRUE(m.ok());
  EXPECT_EQ(m->width, 0);
  EXPECT_EQ(m->ink_left, 0);
  EXPECT_EQ(m->ink_right, 0);
  EXPECT_EQ(m->ink_ascent, 0);
  EXPECT_EQ(m->ink_descent, 0);
  // The font box belongs to the font and not to the text, so it stays above zero when there is
  // nothing to measure.
  EXPECT_GT(m->font_ascent, 0);
  ASSERT_TRUE(c.fill_words_max("", 5, 10, std::nullopt).ok());
  EXPECT_EQ(ink_of(c).sum, 0);
}

TEST(CanvasTextTest, TopBaselinePutsTheEmBoxTopAtY) {
  Canvas c = make(60, 40);
  c.set_canvas_font("400", "Inter Variable", 20);
  auto ext = c.font_extent();
  auto typo = c.normalized_typo();
  ASSERT_TRUE(ext.ok() && typo.ok());
  EXPECT_FLOAT_EQ(typo->first + typo->second, 20);  // the em, split by the typo metrics
  // Taken before text_baseline changes, because the drawing check at the end needs the rise of the
  // H above the alphabetic baseline.
  auto alphabetic = c.measure_words("H");
  c.text_baseline = 1;
  auto m = c.measure_words("H");
  ASSERT_TRUE(m.ok() && alphabetic.ok());
  // The ascent is counted from y, which now lies at the top of the em box: a font ascent of 19
  // with a typo ascent of 15 would leave 4.
  EXPECT_FLOAT_EQ(m->font_ascent, ext->first - typo->first);
  c.fill_color = css_color("#fff");
  ASSERT_TRUE(c.fill_words_max("H", 2, 5, std::nullopt).ok());
  Ink ink = ink_of(c);
  // The baseline sits typo ascent below y; the capital rises its ink ascent from it.
  EXPECT_NEAR(ink.top, 5 + typo->first - alphabetic->ink_ascent, 1.0);
}

TEST(CanvasTextTest, MaxWidthSqueezesOnlyWhenNarrower) {
  Canvas wide = make(200, 40);
  wide.set_canvas_font("400", "JetBrains Mono", 20);
  auto m = wide.measure_words("WIDE");
  ASSERT_TRUE(m.ok());
  wide.fill_color = css_color("#fff");
  // The limit is 5 px wider than the text, so this draws at natural width and gives the ink the
  // squeezed run is compared with.
  ASSERT_TRUE(wide.fill_words_max("WIDE", 10, 30, m->width + 5).ok());
  Ink free = ink_of(wide);

  Canvas squeezed = make(200, 40);
  squeezed.set_canvas_font("400", "JetBrains Mono", 20);
  squeezed.fill_color = css_color("#fff");
  squeezed.text_align = 1;  // aligned by the squeezed width
  ASSERT_TRUE(squeezed.fill_words_max("WIDE", 110, 30, m->width / 2).ok());
  Ink half = ink_of(squeezed);
  EXPECT_NEAR(half.right - half.left, (free.right - free.left) / 2.0, 1.5);
  // The gap between the last ink pixel and the end of the text halves too. With a width of 48 and
  // free.right at 56 the gap is 10 + 48 - 56 - 1 = 1, so the squeezed ink should end near 109.5.
  // The 1 is there because right is an inclusive pixel.
  EXPECT_NEAR(half.right, 110 - (10 + m->width - free.right - 1) / 2, 1.5);
  EXPECT_EQ(half.top, free.top);  // only horizontal
  EXPECT_EQ(squeezed.transform(), Matrix{});  // restored afterwards
}

TEST(CanvasTextTest, RightToLeftKeepsTheAlignment) {
  for (uint8_t dir : {0, 1}) {
    Canvas c = make(120, 30);
    c.set_canvas_font("400", "Inter Variable", 18);
    c.fill_color = css_color("#fff");
    // text_align keeps its default, so both directions must put the same left edge at x.
    c.direction = dir;
    ASSERT_TRUE(c.fill_words_max("abc def", 10, 20, std::nullopt).ok());
    Ink ink = ink_of(c);
    EXPECT_NEAR(ink.left, 11, 1) << "direction " << int(dir);  // left edge at x, plus the side bearing
  }
}

TEST(CanvasTextTest, OutlinePenMetricsIgnoreTheBaselineDrawingHonoursIt) {
  Canvas c = make(80, 60);
  c.set_canvas_font("400", "inter", 20);
  ASSERT_TRUE(c.outline_pen());
  auto alphabetic = c.measure_words("Hi");
  c.text_baseline = 1;
  auto top = c.measure_words("Hi");
  ASSERT_TRUE(alphabetic.ok() && top.ok());
  // Unlike the live font above, whose ascent shrinks under the top baseline, the outline pen
  // reports the same ascents for both baselines.
  EXPECT_EQ(alphabetic->font_ascent, top->font_ascent);
  EXPECT_EQ(alphabetic->ink_ascent, top->ink_ascent);
  const outlines::OutlineFont* inter = outlines::font("inter");
  // The outline font measures in ems, hence the factor of 20, the font size.
  EXPECT_NEAR(top->width, inter->text_width("Hi") * 20, 1e-9);
  EXPECT_NEAR(top->font_ascent, inter->ascender * 20, 1e-9);

  c.fill_color = css_color("#fff");
  c.text_baseline = 0;
  ASSERT_TRUE(c.fill_words_max("H", 5, 40, std::nullopt).ok());
  Ink a = ink_of(c);
  // A second canvas, since ink_of would merge both letters into one box. The y of 40 is the same,
  // so only the baseline can move the ink.
  Canvas d = make(80, 60);
  d.set_canvas_font("400", "inter", 20);
  d.fill_color = css_color("#fff");
  d.text_baseline = 1;
  ASSERT_TRUE(d.fill_words_max("H", 5, 40, std::nullopt).ok());
  Ink b = ink_of(d);
  EXPECT_NEAR(b.top - a.top, inter->ascender * 20, 1.5);  // moved down by the ascender
}

TEST(CanvasTextTest, OutlinePenFauxBold) {
  auto draw = [](const char* weight) {
    Canvas c = make(120, 50);
    c.set_canvas_font(weight, "inter", 30);
    c.fill_color = css_color("#fff");
    EXPECT_TRUE(c.fill_words_max("Bold", 5, 38, std::nullopt).ok());
    return ink_of(c);
  };
  Ink regular = draw("400"), bold = draw("700"), light = draw("300");
  // At 30 px the stroke is 0.54 px wide, too thin to count on the bounds moving by a pixel, so the
  // total ink is compared.
  EXPECT_GT(bold.sum, regular.sum * 1.05);  // 0.018 em of stroke around every outline
  EXPECT_NEAR(light.sum, regular.sum, 0.01);  // no stroke at 400 or less
  EXPECT_EQ(light.left, regular.left);
}

TEST(CanvasTextTest, PenFallsBackForUncoveredTextAndReturns) {
  Canvas c = make(10, 10);
  c.set_canvas_font("700", "inter", 16);
  EXPECT_FALSE(c.pen_for("\xe3\x82\xa2"));  // katakana: not in the set
  // Asking for uncovered text also switches the reported font to the fallback stack, with weight
  // and size kept.
  EXPECT_EQ(c.font_text(), "700 16px ui-monospace, SFMono-Regular, Consolas, monospace");
  EXPECT_TRUE(c.outline_pen());     // the pen stays set
  EXPECT_TRUE(c.pen_for("Hello"));  // and is used again for covered text
}

}  // namespace
}  // namespace qv::canvas
