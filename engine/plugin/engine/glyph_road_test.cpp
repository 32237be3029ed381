// The glyph effects through the exported functions: a stack naming each
// effect sets and renders a small float picture, and the marks it draws
// leave some of the picture on the paper colour and change the rest.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "base/temp_folders.h"
#include "plugin/engine/road_testing.h"

namespace {

struct Case {
  const char* id;
  const char* params;
  float paper;  // the paper's red channel in display values
};

TEST(GlyphRoad, EachEffectRendersThroughTheEngine) {
  qv::test::RoadEngine engine;
  const Case cases[] = {
      {"retroMatrix", R"({"animate": false})", 0x0a / 255.0f},
      {"glyphMatrix", R"({"animate": false, "spacing": 6, "dotSpacing": 6})", 0x02 / 255.0f},
      {"symbolMatrix", R"({"animate": false, "spacing": 6, "dotSpacing": 6})", 0},
      {"matrix", R"({"cellSize": 8, "bgOpacity": 0, "trail": 40})", 0},
      {"gridGlyph", R"({"animMode": "none", "cellSize": 8})", 0x15 / 255.0f},
      {"inscribe", R"({"cellSize": 8, "bgDim": 1})", 0.0f},
      {"asciiGhost", R"({"cell": 6, "photo": 0, "bloom": 0})", 0.0f},
      {"ascii", R"({"columns": 12})", 0.0f},
      {"ascii", R"({"columns": 12, "glyphMatch": "shape", "edgeGlyphs": "lines"})", 0.0f},
      {"ascii", R"({"columns": 12, "glyphMatch": "dots", "spill": 1, "scatterX": 2})", 0.0f},
      {"numberField", R"({"density": 8, "minSize": 4, "maxSize": 12, "lineCount": 4})", 0.0f},
      {"contourType", R"({"cell": 6})", 0x0a / 255.0f},
      {"pixelCode", R"({"cellSize": 8, "background": "#000000", "bgPatternOpacity": 0, "maskMode": "highlights",
                      "maskThreshold": 0.5})", 0.0f},
      {"glyphStudio", R"({"cellSize": 6})", 0x0a / 255.0f},
      {"contourMap", R"({"glyphSize": 6, "spacing": 3, "detail": 3, "smooth": 1, "bands": 8})", 0x1c / 255.0f},
      {"wordMosaic", R"({"cellSize": 8, "spacing": 2})", 0xf2 / 255.0f},
      {"dataHatch", R"({"gridSize": 8, "showHudAxis": false})", 0x16 / 255.0f},
  };
  const uint32_t w = 48, h = 32;
  // A dark field with a bright square: edges for the edge-mode marks.
  const auto in = qv::test::picture(w, h, [](uint32_t x, uint32_t y) {
    const float v = (x >= 16 && x < 32 && y >= 8 && y < 24) ? 0.9f : 0.1f;
    return std::array<float, 3>{v, v, v};
  });
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    const auto out = engine.draw(qv::test::step_stack(c.id, c.params), in);
    int paper = 0, marked = 0;
    for (size_t i = 0; i < size_t{w} * h; ++i) {
      ASSERT_TRUE(std::isfinite(out[i * 4]));
      (std::fabs(out[i * 4] - c.paper) < 2e-3f ? paper : marked)++;
    }
    EXPECT_GT(paper, 0) << "some cells are paper";
    EXPECT_GT(marked, 0) << "some cells are marked";
  }
}

// Glyph lists built from user text can ask for an atlas past the device's
// texture limit; the step fails before anything is drawn, with a text that
// says how many characters fit, instead of drawing a blank picture or the
// GPU's own validation text. A fitting list draws again.
TEST(GlyphRoad, AnAtlasPastTheCanvasLimitsFailsTheStep) {
  const auto home = qv::test::fresh_temp_folder("glyph_road_limit");
  ::setenv("HOME", home.c_str(), 1);
  QvEngine* engine = qv_engine_new();
  ASSERT_NE(engine, nullptr);
  const uint32_t w = 16, h = 16;
  std::vector<float> in(size_t{w} * h * 4, 0.5f), out(in.size(), -1.0f);
  const auto stack = [](const std::string& chars) {
    return R"({"doc": {"tonemap": {"enabled": false}}, "steps": [{"id": "matrix", "params": {"characterSet": "custom", "customChars": ")" +
           chars + R"("}}]})";
  };
  const auto ramp = [](const std::string& chars) {
    return R"({"doc": {"tonemap": {"enabled": false}}, "steps": [{"id": "ascii", "params": {"customRamp": ")" + chars +
           R"("}}]})";
  };
  struct Row {
    std::string stack;
    std::string text;
    const char* tile;
    const char* why;
  } rows[] = {
      {stack(std::string(66000, 'x')), "matrix: 660", " fit at 64 px a character",
       "257 x 257 tiles of 64 pixels: past the canvas side"},
      {ramp(std::string(30000, 'x')), "ascii: 300", " fit at 64 px a character",
       "a 30,000-character ramp and the marks the effect adds"},
      {ramp(std::string(size_t{16} << 20, 'x')), "ascii: 16777216 characters", " fit at 8 px a character",
       "a ramp no atlas could hold, refused before it is split"},
  };
  for (const Row& r : rows) {
    ASSERT_EQ(qv_engine_set(engine, r.stack.c_str()), 0) << qv_engine_last_error(engine);
    EXPECT_EQ(qv_engine_render_rgba32f(engine, in.data(), w * 16, out.data(), w * 16, w, h, 0, 0, 0.0), -1) << r.why;
    const std::string error = qv_engine_last_error(engine);
    EXPECT_EQ(error.substr(0, r.text.size()), r.text) << r.why << ": " << error;
    EXPECT_NE(error.find(" characters do not fit in one GPU picture; at most "), std::string::npos) << error;
    EXPECT_NE(error.find(r.tile), std::string::npos) << error;
  }
  ASSERT_EQ(qv_engine_set(engine, stack("01").c_str()), 0) << qv_engine_last_error(engine);
  EXPECT_EQ(qv_engine_render_rgba32f(engine, in.data(), w * 16, out.data(), w * 16, w, h, 0, 0, 0.0), 0)
      << qv_engine_last_error(engine);
  qv_engine_free(engine);
}

// A user font or image the build cannot supply draws with the fallback, and
// the render's note names it once per engine; a step with nothing missing
// leaves the note empty.
TEST(GlyphRoad, TheNoteNamesAMissingAssetOnce) {
  const std::string font = "own-" + std::string(64, 'e');
  const std::string image = std::string(32, 'A') + std::string(32, '7');
  struct Row {
    const char* id;
    std::string params;
    std::string note;  // of the first render; "" for none
    const char* why;
  } rows[] = {
      {"glyphStudio", R"({"cellSize": 6, "font": ")" + font + R"("})",
       "glyphStudio drew with fallbacks for missing assets: " + font, "a user font"},
      {"glyphStudio",
       R"({"cellSize": 6, "glyphSet": "custom", "customGlyphs": [{"kind": "file", "assetId": ")" + image + R"("}]})",
       "glyphStudio drew with fallbacks for missing assets: " + image, "a user image glyph"},
      {"contourMap", R"({"glyphSize": 6, "spacing": 3, "fontFamily": ")" + font + R"("})",
       "contourMap drew with fallbacks for missing assets: " + font, "a glyph sheet in a user font"},
      {"glyphStudio", R"({"cellSize": 6, "font": "mono"})", "", "nothing missing"},
  };
  const auto in = qv::test::flat(16, 16, 0.5f);
  for (const Row& r : rows) {
    SCOPED_TRACE(r.why);
    qv::test::RoadEngine engine;
    (void)engine.draw(qv::test::step_stack(r.id, r.params), in);
    EXPECT_EQ(qv_engine_last_warning(engine.get()), r.note);
    (void)engine.render(in, 0, 0.5);
    EXPECT_STREQ(qv_engine_last_warning(engine.get()), "") << "said once";
  }
  EXPECT_STREQ(qv_engine_last_warning(nullptr), "");
}

}  // namespace
