#include "render/fx/vhs/osd.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "render/fx/vhs/params.h"

namespace {

using nlohmann::json;
namespace vhs = qv::fx::vhs;

qv::params::Params params_of(const json& values) { return qv::params::Params::from_json(vhs::key_names, values); }

std::array<uint8_t, 4> pixel(const vhs::Canvas& c, int x, int y) {
  const size_t at = (static_cast<size_t>(y) * vhs::hud_width + static_cast<size_t>(x)) * 4;
  return {c[at], c[at + 1], c[at + 2], c[at + 3]};
}

TEST(VhsOsd, ScriptStrings) {
  const std::pair<json, const char*> rows[] = {
      {1e20, "100000000000000000000"},  // not the saturated 9223372036854775807
      {1e21, "1e+21"},
      {0.1, "0.1"},
      {1.5e-7, "1.5e-7"},
      {-0.0, "0"},
      {7, "7"},
      {true, "true"},
      {nullptr, "null"},
      {"rec", "rec"},
      {json::array({1, nullptr, "a", json::array({2, 3})}), "1,,a,2,3"},
      {json::object(), "[object Object]"},
  };
  for (const auto& [value, want] : rows) EXPECT_EQ(vhs::js_string(value), want) << value.dump();
}

TEST(VhsOsd, Settings) {
  const vhs::Osd d = vhs::read_vhs_osd(params_of(json::object()));
  EXPECT_EQ(d.mode, "play");
  EXPECT_TRUE(d.show_date);
  EXPECT_EQ(d.date, U"DEC 24 1989");
  EXPECT_EQ(d.time, U"6:32 PM");
  EXPECT_TRUE(d.counter);
  EXPECT_EQ(vhs::read_vhs_osd(params_of({{"osdMode", "REC"}})).mode, "play") << "exact words only";
  const vhs::Osd o = vhs::read_vhs_osd(params_of({{"osd", {{"mode", "rec"}, {"date", nullptr}, {"showDate", 0}}},
                                                  {"osdDate", "JAN 1 2000"}, {"osdTime", 7},
                                                  {"osdTitle", "straße of a thirty character ti"}}));
  EXPECT_EQ(o.mode, "rec");
  EXPECT_EQ(o.date, U"") << "a null in the osd object wins";
  EXPECT_FALSE(o.show_date);
  EXPECT_EQ(o.time, U"7");
  EXPECT_EQ(o.title, U"STRASSE OF A THIRTY CHAR") << "upper-cased in full, then cut to 24";
  EXPECT_EQ(vhs::read_vhs_osd(params_of({{"osd", "x"}, {"osdMode", "off"}})).mode, "off") << "osd not an object";
}

TEST(VhsOsd, TitleColourAndCounter) {
  EXPECT_EQ(vhs::title_rgb("#abc"), (std::array<uint8_t, 3>{170, 187, 204}));
  EXPECT_EQ(vhs::title_rgb("red"), (std::array<uint8_t, 3>{242, 242, 238}));
  EXPECT_EQ(vhs::title_rgb("#12345g"), (std::array<uint8_t, 3>{1, 35, 69}));
  EXPECT_EQ(vhs::title_rgb("#1234567"), (std::array<uint8_t, 3>{242, 242, 238}));
  EXPECT_EQ(vhs::counter_text(3725.9), "1:02:05");
  EXPECT_EQ(vhs::counter_text(std::nan("")), "0:00:00");
  EXPECT_EQ(vhs::counter_text(-4), "0:00:00");
}

TEST(VhsOsd, HudKey) {
  const vhs::Osd rec = vhs::read_vhs_osd(params_of({{"osdMode", "rec"}}));
  const vhs::Hud snow = vhs::hud_of(rec, "snow", 12, true);
  EXPECT_TRUE(snow.rec_dot);
  EXPECT_EQ(snow.counter, "") << "snow hides the counter";
  EXPECT_EQ(snow.key, "rec 1 DEC 24 1989 6:32 PM  #f2f2ee 1 snow 1 ");
  const vhs::Osd play = vhs::read_vhs_osd(params_of(json::object()));
  EXPECT_EQ(vhs::hud_of(play, "play", 1.2, true).key, vhs::hud_of(play, "play", 1.9, false).key)
      << "no redraw before the counter's next second";
  EXPECT_NE(vhs::hud_of(play, "play", 1.9, false).key, vhs::hud_of(play, "play", 2.0, false).key);
}

TEST(VhsOsd, Canvas) {
  const vhs::Osd d = vhs::read_vhs_osd(params_of(json::object()));
  const vhs::Canvas c = vhs::draw_hud(d, "play", vhs::hud_of(d, "play", 0, false));
  ASSERT_EQ(c.size(), size_t{640} * 960 * 4);
  const std::array<uint8_t, 4> text{242, 242, 238, 255};
  EXPECT_EQ(pixel(c, 48, 416), text) << "the top of the 6 of 6:32 PM";
  EXPECT_EQ(pixel(c, 40, 378), text) << "the D of the date above it";
  EXPECT_EQ(pixel(c, 40, 528), text) << "the > of > PLAY";
  EXPECT_EQ(pixel(c, 600 - 24 * 7 + 4, 516), text) << "the counter 0:00:00, right-aligned";
  EXPECT_EQ(pixel(c, 60, 300)[3], 0);
  EXPECT_GT(pixel(c, 41 + 4, 419 + 4)[3], 0) << "a shadow under the text";

  const vhs::Osd blank = vhs::read_vhs_osd(params_of({{"osdShowDate", false}, {"osdTitle", "A"},
                                                      {"osdMode", "off"}, {"osdTitleColor", "#abc"}}));
  const vhs::Canvas t = vhs::draw_hud(blank, "play", vhs::hud_of(blank, "play", 0, false));
  EXPECT_EQ(pixel(t, 303 + 7, 318), (std::array<uint8_t, 4>{170, 187, 204, 255})) << "one character: size 7 at 303";
  size_t lit = 0;
  for (size_t i = 3; i < t.size(); i += 4) lit += t[i] != 0;
  EXPECT_GT(lit, 0u);
  for (int y = 480; y < 960; y += 7)
    for (int x = 0; x < 640; x += 5) ASSERT_EQ(pixel(t, x, y)[3], 0) << "mode off: no player display";

  const vhs::Osd early = vhs::read_vhs_osd(params_of({{"osdTime", "   "}}));
  const vhs::Canvas e = vhs::draw_hud(early, "play", vhs::hud_of(early, "play", 0, false));
  EXPECT_EQ(pixel(e, 40, 416), text) << "a blank time moves the date down";
}

// Rows 0 to 480 scanned, the rows the tape's HUD read reaches.
TEST(VhsOsd, InkBounds) {
  struct Ink {
    int x, y, channel;
  };
  struct Case {
    const char* why;
    std::vector<Ink> ink;
    std::array<double, 2> rows, columns;
  };
  const std::vector<Case> cases = {
      {"empty canvas", {}, {960, -1}, {640, -1}},
      {"ink in the last row scanned", {{100, 480, 0}}, {480, 480}, {100, 100}},
      {"ink only past the rows scanned", {{100, 481, 3}}, {960, -1}, {640, -1}},
      {"ink in the first and last columns", {{0, 7, 3}, {639, 9, 1}}, {7, 9}, {0, 639}},
      {"one texel's last channel", {{320, 0, 3}}, {0, 0}, {320, 320}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    vhs::Canvas canvas(size_t{640} * 960 * 4, 0);
    for (const Ink& i : c.ink) canvas[(static_cast<size_t>(i.y) * 640 + static_cast<size_t>(i.x)) * 4 + i.channel] = 1;
    const vhs::InkBounds bounds = vhs::ink_bounds(canvas, 0, 481);
    EXPECT_EQ(bounds.rows, c.rows);
    EXPECT_EQ(bounds.columns, c.columns);
  }
}

TEST(VhsOsd, GlyphCoverage) {
  vhs::Canvas c(size_t{640} * 960 * 4, 0);
  const double end = vhs::osd_glyphs(c, U"#", {10, 20, 30}, 0.5, 0, 1, 1);
  EXPECT_EQ(end, 6.5);
  EXPECT_EQ(pixel(c, 0, 0), (std::array<uint8_t, 4>{10, 20, 30, 127})) << "half a pixel covered";
  EXPECT_EQ(pixel(c, 1, 0)[3], 191) << "two halves composited over each other: (0.5 + 0.5 x 127 / 255) x 255";
  EXPECT_EQ(vhs::osd_glyphs(c, U"a?", {1, 1, 1}, 10, 10, 2, 1), 34) << "blank characters still advance";
  EXPECT_EQ(vhs::osd_glyphs(c, U"#", {1, 1, 1}, 638, 958, 4, 1), 662) << "clipped at the canvas edge";
}

}  // namespace
