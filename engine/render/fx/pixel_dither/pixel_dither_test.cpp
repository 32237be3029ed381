/*
 * Runs the pixel dither node on a small GPU picture and holds its output against a CPU model, or
 * against a second GPU route that has to give the same bits. The fixture opens the node and gives
 * it a flat atlas. Most tests then merge a few values over the render defaults, draw, and compare.
 * Pass labels show which route a frame took, so a bit comparison cannot pass merely because both
 * sides ran the same code. Further tests cover atlas and moves refusals, hostile values, and a
 * look grade folded into the node's tone table.
 */
#include "render/fx/pixel_dither/pixel_dither.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "render/defaults/defaults.h"
#include "render/fx/pixel_dither/params.h"
#include "render/fx/pixel_dither/pixel_dither_model.h"
#include "render/gpu/gpu_testing.h"
#include "render/graph/look/look_testing.h"
#include "render/js/js.h"
#include "render/node/block_testing.h"
#include "render/node/effect_kit.h"
#include "render/node/gpu_values.h"
#include "render/node/node_fixture.h"
#include "render/node/registry.h"
#include "render/shared/glyph_atlas/glyph_atlas.h"
#include "render/shared/motion/packing.h"

namespace {

using nlohmann::json;
using qv::fx::pixel_dither::model::Rgba;
using qv::test::half;
using qv::test::moves_block;

// At block size 4 this frame holds 8 x 6 = 48 blocks, the count the batch test relies on; changing
// it changes that test's batches too.
constexpr qv::Size size{32, 24};
constexpr const char* star = "\xe2\x9c\xa6";

// A ramp through every zone, warmer on the left, with a half-covered row
// and an uncovered corner; values exact in binary16.
std::vector<Rgba> source_pixels() {
  return qv::test::picture(size, [&](uint32_t x, uint32_t y) -> Rgba {
    // The largest x + 2y is 31 + 46 = 77, which is also the divisor, so t covers 0 to 1 over the
    // frame. Pixel (10, 5), for example, gives 20 / 77, about 0.26.
    const float t = static_cast<float>(x + 2 * y) / static_cast<float>(size.width + 2 * size.height - 3);
    // Rows 20 and 21 are half covered, and the 4 x 2 pixels at the bottom right have alpha 0. The
    // two areas do not overlap, so the order of the tests does not matter.
    const float a = y >= 20 && y < 22 ? 0.5f : (x >= 28 && y >= 22) ? 0.0f : 1.0f;
    // Red goes above 1 near the end of the ramp, and blue steps by up to 0.06 over four rows, so
    // the three channels differ and a swapped channel shows.
    return {t * 1.1f, t, t * 0.7f + 0.02f * static_cast<float>(y % 4), a};
  });
}

// Atlas bytes of one 64-pixel tile filled with `value`.
std::vector<std::byte> atlas_bytes(const std::string& glyph, int weight, const std::string& layout, uint8_t value) {
  // With one column and one row, the width and height equal the tile size; a larger grid would
  // need these fields and the pixel count below changed together.
  const json head = {{"cols", 1},        {"fontFamily", "test"}, {"glyphs", json::array({glyph})},
                     {"height", 64},     {"layout", layout},     {"rows", 1},
                     {"tileSize", 64},   {"weight", weight},     {"width", 64}};
  // The header is a single line of JSON ended by a newline, and the pixels start on the next byte.
  const std::string text = head.dump() + "\n";
  std::vector<std::byte> out;
  for (char c : text) out.push_back(static_cast<std::byte>(c));
  // Four channels for 64 x 64 pixels make 16384 bytes. With one value throughout, coverage is the
  // same wherever a block samples the tile, as the model's single coverage number requires.
  out.insert(out.end(), 64 * 64 * 4, static_cast<std::byte>(value));
  return out;
}

json defaults() { return qv::test::render_defaults("pixelDither"); }
// Values in `over` replace the defaults, so a test names just the keys it changes.
json with(const json& over) { return qv::js::merge(defaults(), over); }
// The default look of the effects spec.
json house(const json& over = json::object()) {
  // Two merges in order: the look goes over the defaults, then `over` goes over the look.
  // house({{"blockSize", 6}}) therefore draws with 6, not 11, and keeps the look's other values.
  return qv::js::merge(with({{"blockSize", 11}, {"thresholdCore", 0.72}, {"thresholdMid", 0.48},
                             {"thresholdLight", 0.26}, {"thresholdMicro", 0.1}, {"foregroundColor", "#ffb000"},
                             {"backgroundColor", "#150a00"}, {"edgeGlow", 0.3}, {"brightness", 12},
                             {"contrast", 16}, {"gamma", 1.1}}),
                       over);
}

using Case = qv::test::EffectCase;

// Adds the atlas, the CPU-side packing and the model comparison to the shared node fixture, which
// supplies the device, the node, the source pixels and their uploaded texture.
class PixelDitherNode : public qv::test::NodeFixture {
 protected:
  void SetUp() override {
    // The node exists only after open() succeeds, and the next line dereferences it, so a failure
    // here has to end the set-up.
    ASSERT_NO_FATAL_FAILURE(open("pixelDither", source_pixels(), size));
    ASSERT_TRUE(give_atlas(*node_).ok());
  }

  // The default weight and glyph are the ones the node requests; the refusal test passes others to
  // get a mismatch.
  qv::Result<void> give_atlas(qv::Node& node, int weight = 700, const std::string& glyph = star) {
    // A fill of 255 is full coverage and pairs with the 1.0f that check() hands to the model; the
    // two must change together.
    const auto bytes = atlas_bytes(glyph, weight, "center", 255);
    return node.set_glyph_atlas(gpu(), bytes);
  }

  // Takes the node as an argument so that two differently built nodes can draw the same source,
  // values and clock.
  qv::Result<std::vector<Rgba>> draw(qv::Node& node, const json& values, double time_s, const qv::StepClock& clock) {
    return qv::test::apply_node(gpu(), node, source_, size, values, time_s, clock);
  }

  // Packs on the CPU the blocks the model reads, from the same values, time and clock as the GPU
  // draw. It touches no fixture state, so the in-place test can also use it to ask
  // blocks_stay_home without drawing.
  static qv::fx::pixel_dither::Blocks blocks_of(const json& values, double time_s, const qv::StepClock& clock) {
    const qv::params::Params p = qv::test::params_of(qv::fx::pixel_dither::key_names, values);
    const qv::FrameStart start =
        qv::test::start_of(qv::fx::pixel_dither::key_names, "pixelDither", values, time_s, clock);
    const auto g = qv::fx::pixel_dither::grid(p, size);
    qv::fx::pixel_dither::Blocks b;
    // Source and output have the same size here, which is the one arrangement the model is written
    // for.
    b.reduce = qv::fx::pixel_dither::pack_reduce(p, g, size, size);
    b.params = qv::fx::pixel_dither::pack_params(p, g, size, start.loop, {1, 1, 1}, time_s);
    // This has to follow pack_params, whose assignment replaces the whole params block and would
    // wipe the value out.
    b.params.hdr.y = start.moves.head.z;
    qv::test::set_motion_blocks(b, p, start, time_s);
    // A displacement or a field scatter above 0.001 turns the flag off. Moves from the clock do
    // not enter into it.
    b.coverage_check = !(qv::motion::has_displacement(p) || qv::motion::read_field_motion(p).scatter > 0.001);
    return b;
  }

  // GPU pixels against the CPU model. Tolerance: 3e-3 absolute plus 4e-3 of
  // the value (binary16 targets round after every blend; the platform pow,
  // sin, cos and smoothstep may differ in the last float bits); pixels on a
  // decision edge are skipped.
  void check(const std::vector<Case>& cases) {
    // Shared by all the cases of one call, so it is made once, outside the per-case lambda.
    qv::test::GpuValues values(gpu());
    qv::test::expect_cases_match_twin(
        gpu(), *node_, source_, size, cases, {3e-3f, 4e-3f, size.width * size.height / 6},
        [&](const auto& in) -> std::optional<std::vector<qv::fx::pixel_dither::model::Pixel>> {
          const auto b = blocks_of(in.c.values, in.c.time_s, qv::test::clock_of(in.c.moves));
          // The model runs inside settle because its field scatter, wind and wobble depend on the
          // platform's own float results, which plain CPU maths may not reproduce.
          auto want = values.settle([&] { return qv::fx::pixel_dither::model::draw(pixels_, size, b, 1.0f); });
          // The model answers nothing for a case it does not cover, and that is passed on as a
          // missing twin rather than as an empty picture.
          if (!want) return std::nullopt;
          // A frame showing nothing but plate could match the model without testing a single mark,
          // so each modelled case must draw at least one block.
          int drawn = 0;
          for (const auto& cell : want->cells) drawn += cell.drawn;
          EXPECT_GT(drawn, 0) << "some block is drawn";
          return want->pixels;
        });
  }

};

TEST_F(PixelDitherNode, RegistryAnswersPixelDitherWithTheNode) {
  qv::test::expect_node_is(*node_, "pixelDither", 54);
  // Asked with no values at all, the node must still name a complete atlas. The comparison is on
  // the dumped text, so key order counts; the JSON library sorts object keys by default.
  const auto request = node_->atlas_request(json::object());
  ASSERT_TRUE(request.has_value());
  EXPECT_EQ(request->dump(), std::string(R"({"fontFamily":"JetBrains Mono, SFMono-Regular, Consolas, monospace",)") +
                                 R"("glyphs":[")" + star + R"("],"layout":"center","tileSize":64,"weight":700})");
}

// Each row holds a name, the values, and where needed a time in seconds and a packed move block.
// Block sizes stay between 4 and 8 so that the small frame holds many blocks in different zones.
TEST_F(PixelDitherNode, PixelsMatchTheCpuModel) {
  const std::vector<Case> cases = {
      {"render defaults", with({{"blockSize", 4}})},
      {"the default look", house({{"blockSize", 6}})},
      {"no source tone", with({{"blockSize", 4}, {"brightness", 0}, {"contrast", 0}})},
      {"inverted, original colours", with({{"blockSize", 4}, {"invert", true}, {"colorTheme", "original"}})},
      {"see-through plate", with({{"blockSize", 4}, {"backgroundOpacity", 0}})},
      {"edge glow", with({{"blockSize", 4}, {"edgeGlow", 0.8}, {"emissiveGain", 2}})},
      {"boil", with({{"blockSize", 4}, {"boil", 1}, {"boilSpeed", 2}}), 1.3},
      {"pixel scale 0.5: 2 x 2 accumulated samples", with({{"blockSize", 4}, {"__pixelScale", 0.5}})},
      {"pixel scale 0.25: 4 x 4", with({{"blockSize", 4}, {"__pixelScale", 0.25}})},
      {"pixel scale 2", with({{"blockSize", 8}, {"__pixelScale", 2}})},
      {"field ripple with a gap", with({{"blockSize", 4}, {"fieldMode", "ripple"}, {"fieldGap", 0.5}}), 0.4},
      {"field contour, fade and shrink",
       with({{"blockSize", 6}, {"fieldMode", "contour"}, {"fieldGap", 0.4}, {"fieldGapStyle", "both"}}), 0.7},
      {"field flow", with({{"blockSize", 4}, {"fieldMode", "flow"}, {"fieldDrive", 0.6}, {"fieldScale", 2}}), 0.9},
      {"field warp, replace", with({{"blockSize", 4}, {"fieldMode", "warp"}, {"fieldBlend", "replace"}}), 1.4},
      {"blocks settle in", with({{"blockSize", 4}, {"fieldMode", "ripple"}, {"cellSettle", 0.8}, {"loopDuration", 4}}),
       1.1},
      {"field scatter drifts the blocks", with({{"blockSize", 4}, {"fieldScatter", 0.6}}), 0.7},
      {"field scatter on a sweep", with({{"blockSize", 6}, {"fieldMode", "sweep"}, {"fieldScatter", 1}}), 2.3},
      {"scatter and wind", with({{"blockSize", 4}, {"scatterX", 3}, {"scatterY", 2}, {"windForce", 2}})},
      {"Crosswind", with({{"blockSize", 5}, {"thresholdMicro", 0.14}, {"scatterX", 3}, {"scatterY", 2},
                          {"windAngle", -15}, {"windForce", 12}, {"wobble", 1.2}, {"wobbleSpeed", 1.1}}),
       0.6},
      {"moves swell the zones", with({{"blockSize", 4}}), 0, moves_block({1, 1, 0, 0}, {{7, 8, 2, 0.9f}, {0.2f, 0, 0, 0}})},
      {"a shift on sonar", with({{"blockSize", 4}}), 0, moves_block({1, 1, 0, 0}, {{7, 2, 3, 0.9f}, {0.25f, 0, 0, 0}})},
      {"a shift on ripple and a lift on sonar", with({{"blockSize", 6}}), 0,
       moves_block({2, 0.8f, 0, 0}, {{7, 0, 3, 1}, {0.1f, 10000 + 300 * 1024 + 1023, 10000 + 1200 * 1024 + 600, 0.05f},
                                     {1, 2, 1, 0.8f}, {0.4f, 0, 0, 0}})},
      {"unreadable values fall back", with({{"blockSize", 4}, {"thresholdCore", "x"}, {"foregroundColor", 5},
                                            {"gamma", 0}, {"boil", "b"}})},
  };
  check(cases);
}

TEST_F(PixelDitherNode, TheHostsAtlasMustMatchTheRequest) {
  // A new node is needed because SetUp has already given node_ its atlas.
  auto fresh = qv::node(gpu(), "pixelDither");
  auto none = draw(*fresh, defaults(), 0, {});
  ASSERT_FALSE(none.ok());
  EXPECT_EQ(none.message(), "pixelDither: no glyph atlas (the host draws it)");
  // One property is wrong at a time: first the weight with the right glyph, then the glyph with
  // the right weight.
  for (const auto& [weight, glyph] : {std::pair<int, std::string>{400, star}, {700, "*"}}) {
    // Handing over the wrong atlas succeeds; the mismatch is reported only by the next draw, so a
    // host cannot rely on this result alone.
    ASSERT_TRUE(give_atlas(*fresh, weight, glyph).ok());
    auto wrong = draw(*fresh, defaults(), 0, {});
    ASSERT_FALSE(wrong.ok());
    EXPECT_EQ(wrong.message(), "pixelDither: the host's atlas is for other glyphs, weight or layout");
  }
  // This uses node_, whose atlas is right, so the failure has to come from the moves given as a
  // list in the values.
  qv::test::expect_moves_refused(draw(*node_, {{"moves", json::array({{{"area", "whole"}, {"mark", "lift"}}})}}, 0, {}),
                                 "pixelDither");
}

TEST_F(PixelDitherNode, MarksPaperChangesNothing) {
  auto on = draw(*node_, with({{"blockSize", 4}, {"marksPaper", true}}), 0, {});
  auto off = draw(*node_, with({{"blockSize", 4}, {"marksPaper", false}}), 0, {});
  ASSERT_TRUE(on.ok() && off.ok());
  // Exact equality, with no tolerance: the key must not reach the arithmetic at all.
  EXPECT_EQ(*on, *off);
}

TEST_F(PixelDitherNode, BatchesGiveTheSamePixelsAsOneBatch) {
  // 8 x 6 blocks; 3 records fit one batch, so 2 cells per batch and 24 batches.
  auto split = qv::fx::pixel_dither::node_with_batch_limit(gpu(), 3 * 64);
  ASSERT_TRUE(give_atlas(*split).ok());
  // Scatter takes blocks out of their cells, which rules out the full-screen ink. Both nodes
  // therefore draw quads, and the comparison is purely one batch against many.
  const json values = with({{"blockSize", 4}, {"scatterX", 3}, {"edgeGlow", 0.5}});
  // The second round, at pixel scale 0.5, repeats the comparison with 2 x 2 accumulated samples.
  for (const json& v : {values, qv::js::merge(values, {{"__pixelScale", 0.5}})}) {
    auto one = draw(*node_, v, 0.3, {});
    auto many = draw(*split, v, 0.3, {});
    ASSERT_TRUE(one.ok() && many.ok());
    EXPECT_EQ(*one, *many);
  }
}

// A shift mark on a move block that is off: it moves no block, but the ink
// is drawn as quads.
qv::StepClock idle_shift_clock() {
  // The mark is the one from the "a shift on sonar" case; only the first number of the head
  // differs, 0 in place of 1, and that switches the block off.
  return qv::test::clock_of(moves_block({0, 1, 0, 0}, {{7, 2, 3, 0.9f}, {0.25f, 0, 0, 0}}));
}

// While every block stays in its own cell one batch draws the ink full
// screen from the records; many batches draw a quad a block: the same bits.
// A pixel scale that is not positive and normal in binary32, or a block edge
// that is not finite there, keeps the quads.
TEST_F(PixelDitherNode, InkInPlaceGivesTheQuadsBits) {
  auto split = qv::fx::pixel_dither::node_with_batch_limit(gpu(), 3 * 64);
  ASSERT_TRUE(give_atlas(*split).ok());
  // One look with the route it is expected to take. `home` and `in_place` are separate because
  // blocks may stay in their cells while the numbers still rule out the full-screen pass.
  struct Row {
    std::string what;
    json values;
    // Empty means a clock without moves.
    std::optional<std::array<float, 68>> moves;
    // The expected answer of blocks_stay_home, worked out from the packed blocks alone.
    bool home;
    // Whether the one-batch draw must run the full-screen ink pass. It is true only in rows where
    // `home` is true as well.
    bool in_place;
    bool one_block = false;  // one batch however split: the quads come from an idle shift mark instead
  };
  // The extreme rows sit on both sides of the binary32 limits. 1e-50 rounds to 0 and 1e300 to
  // infinity, so both keep the quads; 1e-30 is still a normal number and 3e38 is below the largest
  // finite value of about 3.4e38, so both are drawn in place.
  const std::vector<Row> rows = {
      {"render defaults, block 4", with({{"blockSize", 4}}), {}, true, true},
      {"the default look", house({{"blockSize", 6}}), {}, true, true},
      {"stipple and micro zones, edge glow",
       with({{"blockSize", 5}, {"thresholdMid", 0.8}, {"thresholdLight", 0.6}, {"edgeGlow", 0.8}}), {}, true, true},
      {"pixel scale 0.5", with({{"blockSize", 4}, {"__pixelScale", 0.5}}), {}, true, true},
      {"pixel scale 2", with({{"blockSize", 8}, {"__pixelScale", 2}}), {}, true, true},
      {"field contour, fade and shrink",
       with({{"blockSize", 6}, {"fieldMode", "contour"}, {"fieldGap", 0.4}, {"fieldGapStyle", "both"}}), {}, true,
       true},
      {"boil", with({{"blockSize", 4}, {"boil", 1}, {"boilSpeed", 2}}), {}, true, true},
      {"block edges off the pixels", with({{"blockSize", 4.5}}), {}, true, true},
      {"block edge 7.37", with({{"blockSize", 7.37}, {"edgeGlow", 0.5}}), {}, true, true},
      {"pixel scale 2, block 5", with({{"blockSize", 5}, {"__pixelScale", 2}}), {}, true, true},
      {"pixel scale 0.3, block 2.5", with({{"blockSize", 2.5}, {"__pixelScale", 0.3}}), {}, true, true},
      {"pixel scale 5: a centre past the frame's edge", with({{"blockSize", 12}, {"__pixelScale", 5}}), {}, true,
       true},
      {"no plate", with({{"blockSize", 4}, {"backgroundOpacity", 0}}), {}, true, true},
      {"emissive gain 100000", with({{"blockSize", 4}, {"emissiveGain", 100000}}), {}, true, true},
      {"moves swell the zones", with({{"blockSize", 4}}), moves_block({1, 1, 0, 0}, {{7, 8, 2, 0.9f}, {0.2f, 0, 0, 0}}),
       true, true},
      {"a shift on sonar", with({{"blockSize", 4}}), moves_block({1, 1, 0, 0}, {{7, 2, 3, 0.9f}, {0.25f, 0, 0, 0}}),
       false, false},
      {"scatter", with({{"blockSize", 4}, {"scatterX", 3}}), {}, false, false},
      {"wobble", with({{"blockSize", 4}, {"wobble", 1.2}}), {}, false, false},
      {"field scatter", with({{"blockSize", 4}, {"fieldScatter", 0.6}}), {}, false, false},
      {"negative pixel scale", with({{"__pixelScale", -1}}), {}, true, false},
      {"pixel scale 0 in binary32", with({{"__pixelScale", 1e-50}}), {}, true, false},
      {"block edge infinite in binary32", with({{"blockSize", 1e300}}), {}, true, false},
      {"block edge 3e38: one block, finite in binary32", with({{"blockSize", 3e38}}), {}, true, true, true},
      {"pixel scale 1e-30: the least block is one pixel", with({{"blockSize", 4}, {"__pixelScale", 1e-30}}), {}, true,
       true},
      {"pixel scale 1e30: one block of edge 2e30", with({{"__pixelScale", 1e30}}), {}, true, true, true},
      {"pixel scale infinite in binary32", with({{"__pixelScale", 1e300}}), {}, true, false},
      {"block edge exactly twice the pixel scale", with({{"blockSize", 1}, {"__pixelScale", 0.5}}), {}, true, true},
  };
  const qv::StepClock idle_shift = idle_shift_clock();
  const std::string in_place = "qvstudio.pixelDither.inkInPlace.0";
  for (const Row& row : rows) {
    const qv::StepClock clock = qv::test::clock_of(row.moves);
    EXPECT_EQ(qv::fx::pixel_dither::blocks_stay_home(blocks_of(row.values, 0.3, clock)), row.home) << row.what;
    // Filled inside the lambdas below, while their passes are being recorded; the optionals are
    // needed because a result has no value before its draw.
    std::optional<qv::Result<std::vector<Rgba>>> one, many;
    const auto one_passes = qv::test::pass_labels([&] { one = draw(*node_, row.values, 0.3, clock); });
    const auto many_passes = qv::test::pass_labels([&] {
      // A single block cannot be split into batches, so the small limit would leave such a row on
      // the full-screen route. The idle shift mark forces the quads without moving anything.
      many = row.one_block ? draw(*node_, row.values, 0.3, idle_shift) : draw(*split, row.values, 0.3, clock);
    });
    ASSERT_TRUE(one->ok() && many->ok()) << row.what;
    EXPECT_EQ(qv::test::has_label(one_passes, in_place), row.in_place) << row.what;
    // Without this check the second draw could take the full-screen route too, and the bit
    // comparison would prove nothing.
    EXPECT_FALSE(qv::test::has_label(many_passes, in_place)) << row.what;
    // Where `in_place` is false both sides draw quads, and the row then compares one batch with
    // many.
    qv::test::expect_same_bits(**one, **many, row.what);
  }
}

// The same at odd frame sizes, down to one pixel, and on a frame 8192 wide
// (the test device's widest), against the quads of an idle shift mark.
TEST_F(PixelDitherNode, InkInPlaceGivesTheQuadsBitsAtOddSizes) {
  // A 1 x 1 frame has one block, which no batch limit can split, so the idle shift mark supplies
  // the quads at each size.
  const qv::StepClock idle_shift = idle_shift_clock();
  const std::vector<json> looks = {
      with({{"blockSize", 4}}),
      with({{"blockSize", 4.5}, {"edgeGlow", 0.5}}),
      with({{"blockSize", 3}, {"__pixelScale", 0.5}}),
      with({{"blockSize", 5}, {"__pixelScale", 2}}),
      with({{"blockSize", 3}, {"__pixelScale", 5}, {"backgroundOpacity", 0}}),
  };
  const std::string in_place = "qvstudio.pixelDither.inkInPlace.0";
  for (const qv::Size at : {qv::Size{7, 5}, qv::Size{1, 1}, qv::Size{8192, 1}}) {
    const qv::Target picture = upload(qv::test::picture(at, [&](uint32_t x, uint32_t y) -> Rgba {
                                        // On the 7 x 5 frame the last pixel gives 0.9 - 0.1 * (6 +
                                        // 4) = -0.1, so a negative colour is covered as well. That
                                        // same pixel is the one with alpha 0.5; the other two
                                        // frames do not contain it.
                                        const float t = 0.9f - 0.1f * static_cast<float>(x % 9 + y);
                                        return {t, t * 0.8f, t * 0.6f, x == 6 && y == 4 ? 0.5f : 1.0f};
                                      }),
                                      at);
    for (const json& v : looks) {
      const std::string what = std::to_string(at.width) + "x" + std::to_string(at.height) + " " + v.dump();
      std::optional<qv::Result<std::vector<Rgba>>> one, quads;
      // The fixture's draw() is tied to source_ and its size, so these frames go to apply_node
      // directly.
      const auto one_passes =
          qv::test::pass_labels([&] { one = qv::test::apply_node(gpu(), *node_, picture, at, v, 0.3, {}); });
      const auto quads_passes =
          qv::test::pass_labels([&] { quads = qv::test::apply_node(gpu(), *node_, picture, at, v, 0.3, idle_shift); });
      ASSERT_TRUE(one->ok() && quads->ok()) << what;
      EXPECT_TRUE(qv::test::has_label(one_passes, in_place)) << what;
      EXPECT_FALSE(qv::test::has_label(quads_passes, in_place)) << what;
      qv::test::expect_same_bits(**one, **quads, what);
    }
  }
}

// The resolve passes over a block's cover where the ink hides the plate:
// the same bits as the resolve that always reads it, over a table of ink
// alphas (by x) and plates (by y) put in place of the ink's alpha and the
// paper, one sample and sub-samples.
TEST_F(PixelDitherNode, TheCoverSkipGivesTheUnskippedBits) {
  // Shader text put in place of the line that reads the ink. `qBits` is 0 but depends on `at`, so
  // the infinities and NaNs are formed at run time; WGSL rejects them in constant expressions.
  // Alphas repeat every 6 texels in x and papers every 12 in y, so any 6 x 12 area holds all 72
  // pairs. Only the blue of the real ink is kept.
  const std::string table =
      "  let qBits = u32(at.x) & 0u;\n"
      "  let qInf = bitcast<f32>(0x7f800000u | qBits);\n"
      "  var qAlphas = array<f32, 6>(1.0, 0.99999994, 0.9995, bitcast<f32>(0x7fc00000u | qBits), 0.5, -qInf);\n"
      "  var qPapers = array<vec4f, 12>(vec4f(0.2, 0.4, 0.6, 1.0), vec4f(0.0, 0.5, 1.0, 1.0),\n"
      "      vec4f(bitcast<f32>(0x80000000u | qBits), 0.5, 1.0, 1.0), vec4f(bitcast<f32>(0x000116c2u | qBits), 0.5, 1.0, 1.0),\n"
      "      vec4f(3e38, 1.0, 1.0, 1.0), vec4f(qInf, 1.0, 1.0, 1.0), vec4f(-0.5, 1.0, 1.0, 1.0),\n"
      "      vec4f(0.2, 0.4, 0.6, 0.4), vec4f(0.2, 0.4, 0.6, 0.0005), vec4f(0.3, 0.3, 0.3, 3e38),\n"
      "      vec4f(bitcast<f32>(0x7fc00000u | qBits), 1.0, 1.0, 1.0), vec4f(0.5, 0.5, 0.5, bitcast<f32>(0x80000000u | qBits)));\n"
      "  let inkRead = textureLoad(ink, at);\n"
      "  let i = vec4f(bitcast<f32>(0x80000000u | qBits), 0.0, inkRead.b, qAlphas[u32(at.x) % 6u]);\n"
      "  let paper = qPapers[u32(at.y) % 12u];";
  // One flag for each edit, set when its line was found. Two tabled edits are made so that each
  // node's replacement is confirmed separately.
  bool put = false, put_too = false, cut = false;
  const qv::ProgramEdit tabled = qv::test::line_cut("  let i = textureLoad(ink, at);", table, put);
  const qv::ProgramEdit tabled_too = qv::test::line_cut("  let i = textureLoad(ink, at);", table, put_too);
  // With `hidden` fixed at false the resolve reads the cover for every texel, which makes this
  // node the reference.
  const qv::ProgramEdit no_skip = qv::test::line_cut("  let hidden = ", "  let hidden = false;", cut);
  auto skipping = qv::fx::pixel_dither::node_with_resolve_edit(gpu(), tabled);
  // Both edits are applied to the same text, so the two programs differ only in the line that
  // decides `hidden`.
  auto reading = qv::fx::pixel_dither::node_with_resolve_edit(
      gpu(), [&](std::string_view text) { return no_skip(tabled_too(text)); });
  // An edit that matches nothing would leave the programs alike or the table out, and the test
  // would pass without testing the skip. The flags are read before any draw, so the edits have to
  // run while the nodes are built.
  ASSERT_TRUE(put && put_too && cut);
  // Nodes built here have not been through SetUp and need an atlas of their own before they can
  // draw.
  ASSERT_TRUE(give_atlas(*skipping).ok() && give_atlas(*reading).ok());
  for (const json& v : {with({{"blockSize", 4}}), house({{"blockSize", 6}}), with({{"blockSize", 4.5}}),
                        with({{"blockSize", 4}, {"__pixelScale", 0.5}}), with({{"blockSize", 3}, {"__pixelScale", 0.3}}),
                        with({{"blockSize", 5}, {"__pixelScale", 2}})}) {
    const auto one = draw(*skipping, v, 0.3, {});
    const auto other = draw(*reading, v, 0.3, {});
    ASSERT_TRUE(one.ok() && other.ok()) << v.dump();
    // Bits are compared because == would fail on equal NaNs and would let a zero of the wrong sign
    // through, and the table contains both kinds of value.
    qv::test::expect_same_bits(*one, *other, v.dump());
  }
}

TEST_F(PixelDitherNode, BadValuesNeverFail) {
  // Each set is merged over valid defaults, so a failure points to the few keys named in it. Only
  // success is asked for; what such values draw is left open.
  for (const json& hostile : {json{{"blockSize", -4}}, json{{"__pixelScale", -1}}, json{{"blockSize", 1e300}},
                              json{{"__pixelScale", 1e300}}, json{{"brightness", 1e300}, {"contrast", -1e300}},
                              json{{"__pixelScale", 1e-6}, {"blockSize", 1e-5}, {"scatterX", 1}},
                              json{{"boilSpeed", nullptr}, {"thresholdMid", "?"}}}) {
    auto r = draw(*node_, with(hostile), 0.3, {});
    EXPECT_TRUE(r.ok()) << hostile.dump() << ": " << r.message();
  }
}

}  // namespace

namespace {

// The picture of the fixture with values beyond the tone curve's range, a
// binary16 subnormal, infinities and a NaN in some channels.
std::vector<Rgba> awkward_pixels() {
  std::vector<Rgba> px = source_pixels();
  // Overwrites channels in place, so the rest of the ramp stays as the other tests know it.
  qv::test::put_awkward_values(px, 37);
  return px;
}

}  // namespace

// A look grade that keeps the channels apart is read in the reduce pass from
// a table of every binary16 value, with the tone curve after it: the same
// bits as the curve worked out per pixel on the graded copy of the input. A
// grade that mixes channels gives the graded copy.
TEST_F(PixelDitherNode, AGradeOnReadGivesTheGradedInputsBits) {
  const qv::Target halves = upload(awkward_pixels(), size);
  // One runtime and one node serve every check below, so tables kept from an earlier draw are
  // still there for later ones. The last part of the test depends on that.
  qv::look::LookRuntime look(gpu(), 0);
  // The first two grades treat each channel separately; the third, with hue, mixes them and has to
  // take the copy route.
  const json grades[] = {{{"brightness", 12}, {"contrast", 16}, {"gamma", 1.1}},
                         {{"gamma", 0.7}, {"contrast", -20}},
                         {{"hue", 30}, {"saturation", 0.7}}};
  // The third look has neutral tone settings, which leaves the grade as the only change to the
  // colours.
  const json looks[] = {house(), with({{"gamma", 2.2}, {"contrast", -30}, {"colorTheme", "original"}}),
                        with({{"brightness", 0}, {"contrast", 0}, {"gamma", 1}})};
  // Draws the pair twice: once on a picture graded beforehand, which is the reference, and once
  // with the grade handed over together with the ungraded picture. A failed ASSERT leaves only
  // this lambda, so the loops go on to the next pair.
  const auto check = [&](const json& grade, const json& values) {
    const json step = {{"lookSource", grade}};
    // The hue key is what tells the mixing grade apart; another mixing grade added without it
    // would be expected on the wrong route.
    const bool mixed = grade.contains("hue");
    const std::string what = grade.dump() + " " + values.dump();
    auto graded = qv::test::graded_copy(gpu(), look, halves, step, "pixelDither", what);
    ASSERT_TRUE(graded);
    auto want = qv::test::apply_node(gpu(), *node_, *graded, size, values, 0.3, {});
    ASSERT_TRUE(want.ok()) << want.message();
    auto got = qv::test::draw_grade_on_read(gpu(), look, *node_, halves, size, step, values, 0.3, {}, what);
    ASSERT_TRUE(got);
    const auto& labels = got->passes;
    qv::test::expect_same_bits(got->pixels, *want, what);
    EXPECT_EQ(qv::test::has_label(labels, "qvstudio.look.sourceMixed"), mixed) << what;
    // Expected for neither kind: the mixing grade has its own pass, checked above, and a separable
    // one goes into the node's tone table.
    EXPECT_FALSE(qv::test::has_label(labels, "qvstudio.look.sourceTable")) << what;
  };
  // All 3 x 3 pairs, with the grade in the outer loop, so the tone settings change from one draw
  // to the next.
  for (const json& grade : grades)
    for (const json& values : looks) check(grade, values);
  // The same tone settings again with only the grade changed: the kept tone
  // table is drawn again for the new grade.
  for (const json& values : {looks[0], looks[1]})
    for (const json& grade : {grades[0], grades[1], grades[0]}) check(grade, values);
  // The same grade and values twice: the second frame reads the kept table
  // and its copy, the same bits, without drawing the table again.
  const json step = {{"lookSource", grades[1]}};
  const char* tone = "qvstudio.fx.pixelDither.tone";
  // The last check above used grades[0] with looks[1], so this pair differs from it in both parts
  // and the table has to be drawn. A check of this same pair placed just before would break the
  // expectation on `first`.
  auto first = qv::test::draw_grade_on_read(gpu(), look, *node_, halves, size, step, looks[0], 0.3, {}, "first");
  // Every argument but the name repeats the draw before, so nothing gives the node a reason to
  // rebuild its table.
  auto again = qv::test::draw_grade_on_read(gpu(), look, *node_, halves, size, step, looks[0], 0.3, {}, "again");
  ASSERT_TRUE(first && again);
  EXPECT_TRUE(qv::test::has_label(first->passes, tone));
  EXPECT_FALSE(qv::test::has_label(again->passes, tone));
  qv::test::expect_same_bits(again->pixels, first->pixels, "the kept table");
}
