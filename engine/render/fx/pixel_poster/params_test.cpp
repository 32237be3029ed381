/*
 * Checks how parameter values become block fields: key order, colour texts, limits and fallbacks,
 * the breathing phase and the per-frame additions. Most cases pack a small JSON object and read
 * single fields, so a failure points at one rule.
 */
#include "render/fx/pixel_poster/params.h"

#include <gtest/gtest.h>

#include <cmath>

#include "render/fx/pixel_poster/pass.h"
#include "render/node/block_testing.h"

namespace {

using nlohmann::json;
namespace pp = qv::fx::pixel_poster;

qv::blocks::PixelPosterParamsPixelPoster pack(const json& values) {
  return qv::test::still_pack_of(pp::key_names, pp::pack_params, values, {40, 30}, 0);
}

TEST(PixelPosterParams, KeysAreTheCommonOnesThenTheEffectsOwn) {
  qv::test::expect_key_list(pp::key_names, 62, {{35, "brightness"}, {61, "variety"}});
}

TEST(PixelPosterParams, ColourTexts) {
  // Mid grey differs from the 1.0 each readable colour gives, so the red channel alone tells
  // whether the text was parsed.
  const std::array<double, 3> fb{0.5, 0.5, 0.5};
  struct Row {
    json value;
    bool parsed;
    const char* why;
  } rows[] = {{" #fff ", true, "three digits doubled"}, {"ffffff", true, "no hash"}, {"#ffffffaa", true, "first six"},
              {"#ffff", false, "four digits"},        {"#ggg", false, "not hex"},  {7, false, "not a text"}};
  for (const Row& r : rows) {
    const auto c = pp::hex_to_linear_rgb(&r.value, fb);
    EXPECT_EQ(c[0], r.parsed ? 1.0 : 0.5) << r.why;
  }
  EXPECT_EQ(pp::hex_to_linear_rgb(nullptr, fb), fb);
}

TEST(PixelPosterParams, FallbacksAndRules) {
  // Each value here is out of range or of the wrong type, so each expectation below shows a limit
  // or a fallback.
  const auto p = pack({{"cellSize", 1}, {"tileSize", 6}, {"transparent", 1}, {"palette", ",,,"},
                       {"pulseSpeed", 1}, {"emissiveGain", -2}, {"paperColor", 4}});
  EXPECT_EQ(p.grid.x, 3) << "cellSize 1 at scale 1 gives 3-pixel cells";
  EXPECT_EQ(p.cust.y, 1) << "tileSize 6 draws one tile";
  EXPECT_EQ(p.size.w, 0) << "only the boolean true makes the paper transparent";
  EXPECT_EQ(p.palCount.x, 0) << "a palette of commas only";
  EXPECT_NEAR(p.paper.x, qv::test::linear_of_byte(0xf4), 1e-12) << "unreadable paper";
  EXPECT_EQ(p.cust.z, 0);
  EXPECT_EQ(p.loops.x, 4);
  EXPECT_EQ(p.source.x, 3);
  // Repeats are 7 minus the size, never below 1; the text "x" is not a number and gives 1.
  struct Tile {
    json value;
    double repeats;
  } tiles[] = {{6, 1}, {1, 6}, {0, 7}, {9, 1}, {"x", 1}};
  for (const Tile& t : tiles) EXPECT_EQ(pack({{"tileSize", t.value}}).cust.y, t.repeats) << t.value.dump();
  EXPECT_EQ(pack({{"transparent", true}}).size.w, 1);
  EXPECT_EQ(pack({{"transparent", "true"}}).size.w, 0);
  // 1 x 2.4 / 2pi x 5 s + 0.5 floors to 2 breaths; speed 0 still breathes once.
  const auto breath = pp::pack_params(qv::params::Params::from_json(pp::key_names, json{{"pulseSpeed", 1}}), {8, 8},
                                      false, 1, 0);
  // One second into a 5 second loop is a progress of 0.2, taken over two whole breaths.
  EXPECT_NEAR(breath.size.z, 2 * M_PI * 2 * 0.2, 1e-12);
  const auto still = pp::pack_params(qv::params::Params::from_json(pp::key_names, json{{"pulseSpeed", 0}}), {8, 8},
                                     false, 1, 0);
  // Speed 0 is raised to 0.05, about 0.1 breaths per loop, which rounds to 0 and is then held at
  // 1.
  EXPECT_NEAR(still.size.z, 2 * M_PI * 1 * 0.2, 1e-12);
  const auto scaled = pack({{"__pixelScale", 0.5}, {"cellSize", 22}});
  // The cell stays 22 output pixels, and dividing by the scale of 0.5 gives 44.
  EXPECT_EQ(scaled.source.x, 44);
  EXPECT_EQ(scaled.paper.w, 0.5);
  const auto pal = pack({{"palette", json::array({"#000000", 5, "#ffffff"})}, {"patterns", "dots weave"}});
  EXPECT_EQ(pal.palCount.x, 3);
  EXPECT_EQ(pal.pal1.x, 0) << "an entry that is not a text is black";
  EXPECT_EQ(pal.pal2.x, 1);
  EXPECT_EQ(pal.patc.x, 2);
  // The list resolves to ids 0 and 4, so the third place already repeats weave's 4.
  EXPECT_EQ(pal.pat0.z, 4) << "slots past the end repeat the last id";
}

TEST(PixelPosterParams, FrameBlocksCarryTheSizesAndTheMoves) {
  namespace fx = qv::fx::pixel_poster;
  const auto b = qv::test::edge_frame_blocks(fx::frame_blocks, fx::key_names, fx::effect_id);
  qv::test::expect_edge_frame(b, b.params, {{"size.x", 40}, {"size.y", 20}, {"cust.w", 1}});
}

}  // namespace
