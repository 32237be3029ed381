// Canvas metrics of system faces, against the fontconfig set up by
// engine/plugin/fonts/fixtures/fonts.conf ("Courier", "Times New Roman").
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include "plugin/canvas/canvas.h"

namespace {
// Before the first fontconfig call of the process.
const bool kConfigured =
    setenv("FONTCONFIG_FILE", QV_SOURCE_DIR "/engine/plugin/fonts/fixtures/fonts.conf", 1) == 0;
}  // namespace

namespace qv::canvas {
namespace {

TEST(CanvasSystemTest, CourierTimesAndHelveticaGetATallerAscent) {
  ASSERT_TRUE(kConfigured);
  struct Row {
    const char* family;
    bool taller;
    const char* why;
  } rows[] = {
      {"monospace", true, "resolves to a face named exactly Courier"},
      {"serif", false, "Times New Roman is not Times"},
  };
  for (const Row& r : rows) {
    auto c = Canvas::create(4, 4);
    ASSERT_TRUE(c.ok());
    c->set_canvas_font("400", r.family, 20);
    auto lf = c->live_font();
    ASSERT_TRUE(lf.ok());
    auto face = (*lf)->typeface_for(' ');
    ASSERT_TRUE(face) << r.why;
    FontMetrics m = face->typeface->metrics(20);
    float ascent = std::round(-m.ascent), descent = std::round(m.descent);
    if (r.taller) ascent += std::floor((ascent + descent) * 0.15f + 0.5f);
    auto ext = c->font_extent();
    ASSERT_TRUE(ext.ok());
    EXPECT_FLOAT_EQ(ext->first, ascent) << r.why;
    EXPECT_FLOAT_EQ(ext->second, descent) << r.why;
  }
}

TEST(CanvasSystemTest, EmojiDrawnFromTheEmojiFace) {
  auto c = Canvas::create(40, 40);
  ASSERT_TRUE(c.ok());
  c->set_canvas_font("400", "Inter Variable", 30);
  c->fill_color = css_color("#fff");
  ASSERT_TRUE(c->fill_words_max("\xf0\x9f\x98\x80", 2, 32, std::nullopt).ok());
  auto p = c->get_image_data();
  ASSERT_TRUE(p.ok());
  int inked = 0;
  for (size_t i = 3; i < p->size(); i += 4) inked += (*p)[i] > 128;
  EXPECT_GT(inked, 200);  // a filled face outline, not a missing-glyph box
}

}  // namespace
}  // namespace qv::canvas
