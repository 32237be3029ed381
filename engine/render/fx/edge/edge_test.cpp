/*
 * Checks the edge node on a real GPU device, mostly against the CPU model and for a few pictures
 * against exact values. The fixture opens the node; check uploads one synthetic picture, draws
 * every case and computes the expected pixels from the same parameters, field and moves. Case
 * names appear beside the values they vary, so a new branch in the shader needs a matching branch
 * in the model and a case here.
 */
#include "render/fx/edge/edge.h"

#include <gtest/gtest.h>

#include "render/node/block_testing.h"
#include "render/node/effect_kit.h"
#include "render/node/node_fixture.h"

#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "render/fx/edge/edge_model.h"
#include "render/fx/edge/params.h"
#include "render/gpu/gpu_testing.h"
#include "render/gpu/readback.h"
#include "render/js/js.h"
#include "render/node/registry.h"
#include "render/shared/motion/packing.h"

namespace {

using nlohmann::json;
using qv::fx::edge::model::Rgba;

// Output size for all the draws here. It is small enough to write a row out as text, and the
// expected columns and pixel indices below depend on it.
constexpr qv::Size size{16, 16};

using qv::test::half;

// A dark ramp on the left, a hard step at column 8, a bright blob with a
// coloured rim, then half-covered and uncovered rows; values exact in
// binary16.
std::vector<Rgba> source_pixels(qv::Size s) {
  return qv::test::picture(s, [&](uint32_t x, uint32_t y) -> Rgba {
    const float u = (x + 0.5f) / s.width, v = (y + 0.5f) / s.height;
    float r = x < s.width / 2 ? 0.1f * u : 0.85f, g = r, b = r;
    const float d = std::hypot(u - 0.72f, v - 0.4f);
    if (d < 0.18f) r = 0.2f, g = 0.3f + d, b = 0.9f;
    // The coloured row is set after the blob, so it wins where they overlap. At 16 rows it is row
    // 12; row 14 is half covered and row 15 uncovered.
    if (y == s.height * 3 / 4) r = 0.6f, g = 0.1f, b = 0.05f;
    const float a = y + 2 == s.height ? 0.5f : y + 1 == s.height ? 0.0f : 1.0f;
    return {r, g, b, a};
  });
}

using qv::test::moves_block;

// The render defaults, and the house look.
json defaults() { return qv::test::render_defaults("edge"); }
// Overrides are merged over the defaults, so a case lists only what it changes.
json with(const json& over) { return qv::js::merge(defaults(), over); }
json house() {
  return with({{"threshold", 0.655}, {"lineWidth", 7.25}, {"brightness", -72}, {"contrast", 151}, {"gamma", 4.6825},
               {"foreground", "#44ff3b"}, {"background", "#020502"}});
}

using Case = qv::test::EffectCase;

class EdgeNode : public qv::test::NodeFixture {
 protected:
  void SetUp() override { open_node("edge"); }

  qv::Result<qv::Target> upload(const std::vector<Rgba>& px, qv::Size s) {
    return qv::test::upload_half(gpu(), s, px, "test.edge.source");
  }

  // Draws one frame through `apply` and reads the output back.
  qv::Result<std::vector<Rgba>> draw(const qv::Target& source, const json& values, double time_s,
                                     const qv::StepClock& clock) {
    return qv::test::apply_node(gpu(), *node_, source, size, values, time_s, clock);
  }

  // GPU pixels against the CPU model. Tolerance: 2e-3 absolute plus 2e-3 of
  // the value (binary16 output keeps 11 significant bits; the platform pow
  // and sin may differ in the last float bits); pixels on a decision edge are
  // skipped.
  void check(const std::vector<Case>& cases, qv::Size source_size = size) {
    // One pixel array feeds both the upload and the model, so a mismatch comes from the drawing
    // and not from the input.
    const std::vector<Rgba> pixels = source_pixels(source_size);
    auto source = upload(pixels, source_size);
    ASSERT_TRUE(source.ok()) << source.message();
    qv::test::expect_cases_match_twin(
        gpu(), *node_, *source, size, cases, {2e-3f, 2e-3f, 64}, [&](const auto& in) {
          qv::fx::edge::Blocks blocks;
          // The document loop is off here, and needsEdge comes from the moves head just as in the
          // node's draw_frame.
          blocks.params = qv::fx::edge::edge_params(in.params, {}, false, in.start.time_s, 0, size,
                                                    in.start.moves.head.z);
          blocks.moves = in.start.moves;
          blocks.field = in.start.field;
          return qv::fx::edge::model::draw(pixels, source_size, size, blocks);
        });
  }
};

TEST_F(EdgeNode, RegistryAnswersEdgeWithTheNode) {
  EXPECT_EQ(node_->id(), "edge");
  ASSERT_TRUE(node_->keys().has_value());
  const auto keys = *node_->keys();
  // Pins the number of keys and the places of two of them.
  qv::test::expect_key_list(keys, 48, {{1, "__pixelScale"}, {47, "threshold"}});
  EXPECT_FALSE(node_->stateful());
  EXPECT_TRUE(node_->host_kinds().empty());
  EXPECT_FALSE(node_->reads_sound());
}

TEST_F(EdgeNode, PixelsMatchTheCpuModel) {
  // The unusual values pin the clamps and fallbacks in edge_params: a line width of 7.25 rounds to
  // a stride of 7, a line width of 0 still gives one pixel, drift 2 becomes 1.5 and drift speed 0
  // becomes 0.05. The pixel scales below 1 cover the 2 x 2 and 4 x 4 sampling in the model's draw.
  const std::vector<Case> cases = {
      {"render defaults", defaults()},
      {"house look: wide blocky lines", house()},
      {"stride 2", with({{"lineWidth", 2}})},
      {"stride 3, toned", with({{"lineWidth", 3}, {"gamma", 2.2}, {"brightness", 20}, {"contrast", -30}})},
      {"low threshold catches faint lines", with({{"threshold", 0.05}})},
      {"invert swaps ink and paper", with({{"invert", true}})},
      {"invert \"0\" is a non-empty text", with({{"invert", "0"}, {"foreground", "#203040"}})},
      {"unreadable values", with({{"gamma", 0}, {"threshold", "abc"}, {"lineWidth", 0}, {"foreground", "nope"}})},
      {"null ink takes the render default", with({{"foreground", nullptr}, {"background", "#334455"}})},
      {"see-through paper", with({{"backgroundOpacity", 0}})},
      {"half paper, ink gain 3", with({{"backgroundOpacity", 0.5}, {"emissiveGain", 3}})},
      {"ink crawl", with({{"drift", 0.8}, {"threshold", 0.15}}), 1.3},
      {"ink crawl above the clamp, slowest speed", with({{"drift", 2}, {"driftSpeed", 0}}), 3.1},
      {"pixel scale 2", with({{"__pixelScale", 2}})},
      {"pixel scale 0.5: 2 x 2 samples, bilinear reads", with({{"__pixelScale", 0.5}})},
      {"pixel scale 0.2: 4 x 4 samples", with({{"__pixelScale", 0.2}, {"lineWidth", 2}})},
  };
  check(cases);
}

TEST_F(EdgeNode, SmallerSourceIsReadBilinear) {
  // The source is 8 wide under a 16 wide output, so a grid step covers 0.5 texels, and 0.25 at
  // pixel scale 0.5. Neither is 1, so both cases leave the direct texel read.
  check({{"a source at half the output's size", defaults()},
         {"and at pixel scale 0.5", with({{"__pixelScale", 0.5}})}},
        {8, 8});
}

TEST_F(EdgeNode, FieldPixelsMatchTheCpuModel) {
  // Together these reach the field steps of look: the threshold lift, the gap that fades or
  // shrinks a cell, the reveal, and the palette that replaces the ink. The second value of a case
  // is its time, kept above 0 so that the field is not seen only at its start.
  const std::vector<Case> cases = {
      {"field ripple, push", with({{"fieldMode", "ripple"}, {"fieldDrive", 0.5}, {"fieldScale", 3}}), 0.7},
      {"field sweep, replace, wave gap",
       with({{"fieldMode", "sweep"}, {"fieldBlend", "replace"}, {"fieldGap", 0.5}, {"fieldScale", 2}}), 1.1},
      {"field contour, boost, fade and shrink",
       with({{"fieldMode", "contour"}, {"fieldBlend", "modulate"}, {"fieldGap", 0.4}, {"fieldGapStyle", "both"},
             {"lineWidth", 3}}),
       0.4},
      {"field palette replaces the ink", with({{"fieldMode", "contour"}, {"fieldPalette", "ember"}}), 0.2},
      {"cascade reveals from the top", with({{"cascade", 1}}), 2.2},
      {"tone pump", with({{"tonePump", 0.9}, {"fieldMode", "ripple"}}), 0.6},
  };
  check(cases);
}

TEST_F(EdgeNode, MovesPixelsMatchTheCpuModel) {
  // The moves come as ready blocks, not from the parameters. The first head number counts the
  // moves, and each move takes two rows of four floats. The third head number is passed on as
  // needsEdge and is 1 in the two cases that act on edges.
  const std::vector<Case> cases = {
      {"moves: a lift on the whole picture", with({{"threshold", 0.6}}), 0,
       moves_block({1, 1, 0, 0}, {{7, 8, 1, 0.8f}, {0.3f, 0, 0, 0}})},
      {"moves: a swell of sonar rings", with({{"threshold", 0.5}}), 0,
       moves_block({1, 0.7f, 0, 0}, {{7, 2, 2, 0.9f}, {0.25f, 0, 0, 0}})},
      {"moves: a cut on the edges", defaults(), 0, moves_block({1, 1, 1, 0}, {{6, 8, 4, 1}, {0.1f, 0, 0, 0}})},
      {"moves: a lift on cells three pixels wide, at pixel scale 0.5", with({{"lineWidth", 3}, {"__pixelScale", 0.5}}),
       0, moves_block({1, 1, 0, 0}, {{7, 8, 1, 0.8f}, {0.3f, 0, 0, 0}})},
      {"moves: sonar rings shift the picture", with({{"lineWidth", 2}}), 0,
       moves_block({1, 1, 0, 0}, {{7, 2, 3, 1}, {0.25f, 0, 0, 0}})},
      {"moves: a marble shift on the edges, then a swell", with({{"threshold", 0.4}}), 0,
       moves_block({2, 1, 1, 0}, {{6, 7, 3, 1}, {0.4f, 0, 0, 0}, {7, 2, 2, 0.6f}, {0.25f, 0, 0, 0}})},
  };
  check(cases);
}

// Values that must come out exactly; one GPU test so the program is built once.
TEST_F(EdgeNode, ExactEdgeCases) {
  // A flat picture draws paper everywhere.
  const std::vector<Rgba> flat(size.width * size.height, Rgba{0.5f, 0.5f, 0.5f, 1});
  auto flat_source = upload(flat, size);
  ASSERT_TRUE(flat_source.ok());
  auto paper = draw(*flat_source, {{"background", "#000000"}}, 0, {});
  ASSERT_TRUE(paper.ok()) << paper.message();
  // On equal tones the Sobel weights cancel exactly, so no pixel clears the threshold and the
  // comparison needs no tolerance.
  for (const Rgba& p : *paper) EXPECT_EQ(p, (Rgba{0, 0, 0, 1}));

  // A hard step between columns 7 and 8: a line two pixels wide beside it.
  std::vector<Rgba> step(size.width * size.height);
  for (uint32_t i = 0; i < step.size(); ++i) step[i] = i % size.width < 8 ? Rgba{0, 0, 0, 1} : Rgba{1, 1, 1, 1};
  auto step_source = upload(step, size);
  ASSERT_TRUE(step_source.ok());
  auto lines = draw(*step_source, {{"foreground", "#ffffff"}, {"background", "#000000"}}, 0, {});
  ASSERT_TRUE(lines.ok()) << lines.message();
  // Cell centres lie on halves, which round to even. Columns 6 and 7 both compare source columns 6
  // and 8, across the step; column 5 compares 4 and 6, and column 8 compares 8 and 10, each on one
  // side. The line therefore fills columns 6 and 7.
  for (uint32_t y = 0; y < size.height; ++y) {
    std::string row;
    for (uint32_t x = 0; x < size.width; ++x) row += (*lines)[y * size.width + x][0] == 1 ? '#' : '.';
    EXPECT_EQ(row, "......##........") << "row " << y;
  }

  // Paper opacity 0: no edge is transparent, an edge keeps the line's coverage.
  auto clear = draw(*step_source, {{"backgroundOpacity", 0}}, 0, {});
  ASSERT_TRUE(clear.ok());
  // Pixel 0 is plain paper, so its joint alpha is 0. Pixel 6 of the first row lies in the line
  // found above, and its alpha is 1.
  EXPECT_EQ((*clear)[0][3], 0);
  EXPECT_EQ((*clear)[6][3], 1);

  // A time that is not finite draws as time 0.
  const json crawl = {{"drift", 1}};
  // With drift on, the threshold depends on time, so a NaN that got through could change the
  // picture.
  auto at_zero = draw(*step_source, crawl, 0, {});
  auto at_nan = draw(*step_source, crawl, std::numeric_limits<double>::quiet_NaN(), {});
  ASSERT_TRUE(at_zero.ok() && at_nan.ok());
  EXPECT_EQ(*at_nan, *at_zero);

  // Size moves alone take the two-pass form; a shift row at intensity 0
  // forces the direct form with an offset of exactly +0: the same bits.
  auto picture = upload(source_pixels(size), size);
  ASSERT_TRUE(picture.ok()) << picture.message();
  // The line width of 3 stays a stride of 3 at pixel scale 0.5, which is six grid steps per cell.
  const json narrow = with({{"lineWidth", 3}, {"__pixelScale", 0.5}});
  const std::vector<std::array<float, 4>> lift = {{7, 8, 1, 0.8f}, {0.3f, 0, 0, 0}};
  std::vector<std::array<float, 4>> with_still_shift = lift;
  // Appends a second move of two rows; the head of the direct draw counts 2 to match.
  with_still_shift.insert(with_still_shift.end(), {{7, 2, 3, 0}, {0.25f, 0, 0, 0}});
  auto two_pass = draw(*picture, narrow, 0, qv::test::clock_of(moves_block({1, 1, 0, 0}, lift)));
  auto direct = draw(*picture, narrow, 0, qv::test::clock_of(moves_block({2, 1, 0, 0}, with_still_shift)));
  auto still = draw(*picture, narrow, 0, {});
  ASSERT_TRUE(two_pass.ok() && direct.ok() && still.ok());
  // Guards the comparison below: if the lift changed nothing, the two forms would agree without
  // proving anything.
  EXPECT_NE(*two_pass, *still) << "the lift moves no pixel";
  // An assertion, because the byte comparison below reads as many pixels from one buffer as the
  // other holds.
  ASSERT_EQ(two_pass->size(), direct->size());
  // Comparing bytes also tells -0 from +0, which == on floats does not.
  EXPECT_EQ(std::memcmp(two_pass->data(), direct->data(), two_pass->size() * sizeof(Rgba)), 0);

  // Moves listed without a prepared block fail before recording a pass.
  qv::test::expect_moves_refused(
      draw(*step_source, {{"moves", json::array({{{"area", "whole"}, {"mark", "lift"}}})}}, 0, {}), "edge");
}

}  // namespace
