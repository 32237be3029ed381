/*
 * Checks the wave effect from its packed numbers to its pixels. The parameter tests go through
 * `pack`, which turns loose JSON into a block at a chosen time, so fallbacks, floors and the
 * travel angle are read without drawing. The pixel tests hand lists of cases to `check`, which
 * draws them through the fixture and compares them with the CPU model. `ExactEdgeCases` needs no
 * model: it demands equal pixels where a white source leaves the lines flat.
 */
#include "render/fx/wave/wave.h"

#include <gtest/gtest.h>

#include "render/fx/wave/pass.h"
#include "render/node/block_testing.h"
#include "render/node/twin_fixture.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

#include "render/fx/wave/params.h"
#include "render/fx/wave/wave_model.h"
#include "render/gpu/gpu_testing.h"
#include "render/gpu/readback.h"
#include "render/js/js.h"
#include "render/node/registry.h"
#include "render/shared/motion/packing.h"

namespace {

using nlohmann::json;
using qv::fx::wave::model::Rgba;

constexpr qv::Size size{16, 16};

// Smooth hills of tone with a coloured patch, then half-covered and
// uncovered rows; values exact in binary16.
std::vector<Rgba> source_pixels(qv::Size s) { return qv::test::hills_picture(s); }

using qv::test::moves_block;

// The render defaults, which are also the house look.
json defaults() { return qv::test::render_defaults("wave"); }
json with(const json& over) { return qv::js::merge(defaults(), over); }

// The values go in without the render defaults, so a key that is left out or unreadable shows the
// fallback of `pack_params`. The clock is made from the same `Params`, since travel and swell
// depend on both values and time.
qv::blocks::WaveParams pack(const json& values, double time_s = 0) {
  const qv::params::Params p = qv::params::Params::from_json(qv::fx::wave::key_names, values);
  return qv::fx::wave::pack_params(p, {16, 16}, qv::motion::loop_clock(p, false, time_s, 0));
}

TEST(WaveParams, ValuesReadAsTheTableSays) {
  EXPECT_EQ(pack({{"lineCount", 3}}).lineCount, 8) << "at least 8 rows";
  EXPECT_EQ(pack({{"lineCount", 47.5}}).lineCount, 48);
  EXPECT_EQ(pack({{"lineCount", "x"}}).lineCount, 48);
  EXPECT_EQ(pack({{"amplitude", "x"}}).amplitude, 18);
  EXPECT_EQ(pack({{"lineWidth", 0}}).lineWidth, 0.2) << "at least 0.2 pixel";
  // The floor grows with the pixel scale: 0.2 times 2 is 0.4.
  EXPECT_EQ(pack({{"lineWidth", 0}, {"__pixelScale", 2}}).lineWidth, 0.4);
  EXPECT_EQ(pack({{"emissiveGain", -2}}).emissiveGain, 0);
  EXPECT_EQ(pack({{"inkGlow", -2}}).inkGlow, 0);
  EXPECT_EQ(pack({{"colorMode", "multi"}}).colorMode, 2);
  EXPECT_EQ(pack({{"colorMode", "original"}}).colorMode, 1);
  EXPECT_EQ(pack({{"colorMode", "tint"}}).colorMode, 0);
  EXPECT_EQ(pack({{"foreground", "x"}}).fg.x, 1) << "unreadable ink is white";
  EXPECT_EQ(pack({{"background", "x"}, {"backgroundOpacity", 0.5}}).bg.x, 0) << "unreadable paper is black";
  EXPECT_EQ(pack({{"backgroundOpacity", 0.5}}).bg.w, 0.5);
  EXPECT_EQ(pack(json::object()).rowReach, 1);
  EXPECT_EQ(pack(json::object()).warpSteps, 2);
}

TEST(WaveParams, TravelAndSwell) {
  // Travel is an angle in radians. A loop lasts 5 s and holds a whole number of turns, so the
  // angle ends where it began: frequency 1 gives floor(1 / 2 pi * 5 + 0.5) = floor(1.296) = 1
  // turn, and 1 s into the loop a fifth of it, tau * 0.2.
  const double tau = 2 * std::numbers::pi;
  struct Row {
    json values;
    double time_s, travel;
    const char* why;
  } rows[] = {
      {{{"animate", false}}, 1, 0, "the boolean false stops travel"},
      {{{"animate", 0}}, 1, 1 * tau * 0.2, "0 still travels: one turn per 5 s loop at frequency 1"},
      {{{"animate", "no"}}, 1, 1 * tau * 0.2, "a text still travels"},
      {{{"animate", nullptr}}, 2.5, 1 * tau * 0.5, "null still travels"},
      {{{"frequency", 0}}, 1, 0, "frequency 0: no travel"},
      {{{"frequency", "x"}}, 1, 1 * tau * 0.2, "not finite: 1/(2 pi) turns per second, one per loop"},
      {{{"frequency", 3}}, 1, 2 * tau * 0.2, "floor(3 / 2 pi * 5 + 0.5) = 2 turns"},
  };
  for (const Row& r : rows) EXPECT_NEAR(pack(r.values, r.time_s).travel, r.travel, 1e-12) << r.why;
  // The speed is set and the time is not 0, so it is the amount that must hold the amplitude and
  // frequency at their plain values.
  const auto still = pack({{"animAmount", 0}, {"animSpeed", 3}}, 1.3);
  EXPECT_EQ(still.amplitude, 18) << "amount 0 never swells";
  EXPECT_EQ(still.frequency, 1);
  const auto swell = pack({{"animAmount", 1}}, 1.3);
  EXPECT_NE(swell.amplitude, 18) << "a swell moves the amplitude";
  EXPECT_GE(swell.frequency, 0.1);
  EXPECT_GE(swell.lineWidth, 0.3);
}

using Case = qv::test::EffectCase;

class WaveNode : public qv::test::TwinFixture {
 protected:
  void SetUp() override { open("wave", size, source_pixels); }

  // GPU pixels against the CPU model. Tolerance: 3e-3 absolute plus 3e-3 of
  // the value (binary16 output; the platform pow, cos and sin may differ in
  // the last float bits); pixels at the edge of a line are skipped.
  void check(const std::vector<Case>& cases) {
    // The model gets its blocks from the case's own parameters, clock and start, so the two sides
    // are drawn from the same inputs. `source_size` is passed apart from `size` because a canvas
    // source can be smaller than the output. For a value of 1 the two tolerances add up to 6e-3.
    TwinFixture::check(cases, {3e-3f, 3e-3f, 96}, [&](const auto& in, const auto& pixels, qv::Size source_size) {
      return qv::fx::wave::model::draw(pixels, source_size, size,
                                       qv::fx::wave::frame_blocks(in.params, source_size, size, in.clock, in.start));
    });
  }
};

TEST_F(WaveNode, RegistryAnswersWaveWithTheNode) {
  EXPECT_EQ(node_->id(), "wave");
  ASSERT_TRUE(node_->keys().has_value());
  const auto keys = *node_->keys();
  qv::test::expect_key_list(keys, 52, {{35, "amplitude"}, {51, "lineWidth"}});
  EXPECT_FALSE(node_->stateful());
}

TEST_F(WaveNode, PixelsMatchTheCpuModel) {
  // All but the first two cases set `lineCount` to 8 to 12, which on 16 pixels makes rows 1.3 to 2
  // pixels high. The second asks for 3 lines and gets the floor of 8.
  const std::vector<Case> cases = {
      {"render defaults, the house look", defaults()},
      {"eight fat rows", with({{"lineCount", 3}, {"lineWidth", 3}, {"amplitude", 4}})},
      {"travel at 1.3 s, frequency 2", with({{"frequency", 2}, {"lineCount", 10}}), 1.3},
      {"no travel, frequency 0", with({{"animate", false}, {"frequency", 0}, {"lineCount", 12}})},
      {"swell", with({{"animAmount", 1}, {"animSpeed", 2}, {"lineCount", 10}}), 0.8},
      {"mono, toned", with({{"colorMode", "mono"}, {"gamma", 2.2}, {"contrast", 30}, {"brightness", -10},
                            {"lineCount", 9}})},
      {"original colours, ink gain 3", with({{"colorMode", "original"}, {"emissiveGain", 3}, {"lineCount", 9}})},
      {"ink glow", with({{"inkGlow", 0.6}, {"lineCount", 8}, {"lineWidth", 2}})},
      {"see-through paper", with({{"backgroundOpacity", 0}, {"lineCount", 8}, {"lineWidth", 2.5}})},
      {"pixel scale 2", with({{"__pixelScale", 2}, {"lineCount", 8}, {"lineWidth", 2.4}, {"amplitude", 8}})},
      {"pixel scale 0.5: 2 x 2 aligned marks", with({{"__pixelScale", 0.5}, {"lineCount", 8}, {"lineWidth", 1}})},
      {"pixel scale 0.4: 3 x 3 four-corner marks", with({{"__pixelScale", 0.4}, {"lineCount", 8}, {"lineWidth", 1}})},
  };
  check(cases);
}

TEST_F(WaveNode, CanvasSourceIsReadAtItsPixelCentres) {
  // After the values come time 0, no moves block, and `true` for the canvas source. With unequal
  // sizes, reading the source at output pixel numbers would be off by a factor of two.
  check({{"a canvas at half the output's size", with({{"lineCount", 8}, {"lineWidth", 2}}), 0, std::nullopt, true}});
}

TEST_F(WaveNode, FieldPixelsMatchTheCpuModel) {
  const std::vector<Case> cases = {
      {"field ripple, boost", with({{"fieldMode", "ripple"}, {"fieldBlend", "modulate"}, {"fieldDrive", 0.6},
                                    {"lineCount", 8}, {"lineWidth", 2}}), 0.7},
      {"field sweep with a fading gap", with({{"fieldMode", "sweep"}, {"fieldGap", 0.5}, {"fieldGapStyle", "fade"},
                                              {"lineCount", 8}, {"lineWidth", 2}}), 1.1},
      {"palette dyes the lines", with({{"fieldMode", "contour"}, {"fieldPalette", "ice"}, {"lineCount", 8},
                                       {"lineWidth", 2}}), 0.3},
      {"tone pump alone", with({{"tonePump", 0.9}, {"lineCount", 8}, {"lineWidth", 2}}), 0.6},
  };
  check(cases);
}

TEST_F(WaveNode, MovesPixelsMatchTheCpuModel) {
  // Each move takes two rows of four numbers, and the first number of the first list counts the
  // moves: the last case has 2 there and four rows. The two cases on the edges are those with 1 in
  // the third place.
  const std::vector<Case> cases = {
      {"moves: a swell thickens the lines", with({{"lineCount", 8}, {"lineWidth", 2}}), 0,
       moves_block({1, 0.7f, 0, 0}, {{7, 2, 2, 0.9f}, {0.25f, 0, 0, 0}})},
      {"moves: a cut on the edges", with({{"lineCount", 8}, {"lineWidth", 2}}), 0,
       moves_block({1, 1, 1, 0}, {{6, 8, 4, 1}, {0.1f, 0, 0, 0}})},
      {"moves: sonar rings shift the rows", with({{"lineCount", 8}, {"lineWidth", 2}}), 0,
       moves_block({1, 1, 0, 0}, {{7, 2, 3, 1}, {0.25f, 0, 0, 0}})},
      {"moves: a flow shift on the edges, then a lift", with({{"lineCount", 8}, {"lineWidth", 2}}), 0,
       moves_block({2, 1, 1, 0}, {{6, 6, 3, 1}, {0.4f, 0, 0, 0}, {7, 8, 1, 0.5f}, {0.3f, 0, 0, 0}})},
  };
  check(cases);
}

TEST_F(WaveNode, ExactEdgeCases) {
  // White rows lie flat on their centres; no glow leaves the paper exact.
  const std::vector<Rgba> white(size.width * size.height, Rgba{1, 1, 1, 1});
  auto source = qv::test::upload_half(gpu(), size, white, "test.wave.source");
  ASSERT_TRUE(source.ok());
  // No amplitude is named here, and its fallback is 18, yet a white source must not shift a line
  // at all.
  const json flat = {{"lineCount", 8}, {"lineWidth", 1}, {"colorMode", "mono"}, {"foreground", "#ffffff"},
                     {"background", "#000000"}};
  auto got = qv::test::apply_node(gpu(), *node_, *source, size, flat, 0, {});
  ASSERT_TRUE(got.ok()) << got.message();
  // Rows two pixels high: each flat line sits on the boundary between its
  // two pixel rows and inks both alike, the same all along.
  for (uint32_t y = 0; y < size.height; ++y) {
    const Rgba first = (*got)[y * size.width];
    EXPECT_GT(first[0], 0.5f) << "row " << y;
    // `y ^ 1` flips the lowest bit and so pairs rows 0 and 1, 2 and 3, up to 14 and 15. Both pixel
    // centres lie half a pixel from the line, so they must be exactly equal.
    EXPECT_EQ(first, (*got)[(y ^ 1u) * size.width]) << "row " << y << " mirrors its partner";
    for (uint32_t x = 0; x < size.width; ++x) EXPECT_EQ((*got)[y * size.width + x], first) << x << ", " << y;
  }
  qv::test::expect_moves_refused(draw({{"moves", json::array({{{"area", "whole"}, {"mark", "lift"}}})}}), "wave");
}

TEST(WaveParams, FrameBlocksCarryTheSizesAndTheMoves) {
  namespace fx = qv::fx::wave;
  // The helper gets this effect's function, keys and id; the expected sizes and the set edge lane
  // show that both reach the block.
  const auto b = qv::test::edge_frame_blocks(fx::frame_blocks, fx::key_names, fx::effect_id);
  qv::test::expect_edge_frame(b, b.params, {{"resolution.x", 40}, {"resolution.y", 20}, {"needsEdge", 1}});
}

}  // namespace
