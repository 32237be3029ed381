/*
 * Draws the node on a real GPU and compares its pixels with the CPU twin, which is given a plan
 * made from the same inputs. The fixture uploads six source pictures before each test, and check()
 * runs a table of cases through one node, so programs and buffers carry over from case to case.
 * Further tests guard what the tables can't show: that the twin really moves pixels, the sign of
 * zero, refused moves, a time that is not finite and the closing of the loop.
 */
#include "render/fx/pixel_sort/pixel_sort.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "render/fx/pixel_sort/params.h"
#include "render/fx/pixel_sort/pass.h"
#include "render/fx/pixel_sort/pixel_sort_model.h"
#include "render/gpu/gpu_testing.h"
#include "render/js/js.h"
#include "render/node/effect_kit.h"
#include "render/node/node_fixture.h"
#include "render/node/registry.h"

namespace {

using nlohmann::json;
using qv::fx::pixel_sort::model::Rgba;
using qv::test::moves_block;

// Equal to the main source's size, so that source is drawn at pixel scale 1. The other sources get
// their scale from their ratio to it.
constexpr qv::Size out_size{24, 16};

// Every pixel its own colour over the whole range of tones, a dark band
// that starts streaks, and two half-covered rows.
std::vector<Rgba> varied(qv::Size size) {
  return qv::test::picture(size, [&](uint32_t x, uint32_t y) -> Rgba {
    const float u = static_cast<float>(x) / size.width, v = static_cast<float>(y) / size.height;
    const float r = std::fmod(u * 1.37f + v * 0.71f, 1.0f);
    const float g = std::fmod(u * 0.53f + v * 1.91f + 0.3f, 1.0f);
    const float b = static_cast<float>((x * 7 + y * 13) % 17) / 17.0f;
    const float a = y == size.height / 2 ? 0.5f : 1.0f;
    // Green is cut where v is below 0.3, which in a picture 16 high darkens rows 0 to 4 (4 / 16 =
    // 0.25, 5 / 16 = 0.3125).
    return {r, g * (v < 0.3f ? 0.4f : 1.0f), b, a};
  });
}

// One tone everywhere: every key equal.
std::vector<Rgba> flat(qv::Size size) {
  return qv::test::picture(size, [](uint32_t, uint32_t) -> Rgba { return {0.2f, 0.1f, 0.05f, 1}; });
}

// The values index loaded_, so a new source needs a larger array there and an add() in SetUp.
enum class Source { main, canvas, half, two_thirds, flat, small };

// One row of a table. Fields left out mean time 0, no sound moves and the main source, and `why`
// says what the row is for.
struct Case {
  const char* why;
  json values;
  double time_s = 0;
  std::optional<std::array<float, 68>> moves;
  Source source = Source::main;
};

json with(const json& over) { return qv::test::render_defaults("pixelSort", over); }

class PixelSortNode : public qv::test::NodeFixture {
 protected:
  // Against the 24 x 16 output these sizes give pixel scales of 2 (12 x 8), 0.5 (48 x 32) and 2/3
  // (36 x 24). The 10 x 7 source does not divide the output evenly and makes the keys pass draw
  // over a corner only.
  void SetUp() override {
    open_node("pixelSort");
    add(Source::main, out_size, varied);
    add(Source::canvas, {12, 8}, varied);
    add(Source::half, {48, 32}, varied);
    add(Source::two_thirds, {36, 24}, varied);
    add(Source::flat, out_size, flat);
    add(Source::small, {10, 7}, varied);
  }

  template <class Picture>
  void add(Source s, qv::Size size, Picture&& picture) {
    Loaded l{size, picture(size), {}};
    // A failed upload ends add() here, before the entry is stored.
    ASSERT_NO_FATAL_FAILURE(load(l.target, l.pixels, size));
    loaded_[static_cast<size_t>(s)] = std::move(l);
  }

  // GPU pixels against the twin. The sort itself is compared exactly: every
  // pixel shows one source pixel's toned colour, a wrong index a wrong
  // colour. Tolerance 2e-3 absolute plus 2e-3 of the value: binary16 output
  // and the GPU's own dot, mix and bilinear rounding; moves decisions on
  // their edge are skipped.
  void check(const std::vector<Case>& cases, size_t most_fragile = 8, qv::Size out = out_size) {
    qv::test::expect_cases_match_twin(
        gpu(), *node_, [&](const Case& c) -> const qv::Target& { return loaded(c.source).target; }, out,
        std::span<const Case>(cases), {2e-3f, 2e-3f, most_fragile}, [&](const auto& in) {
          const Loaded& l = loaded(in.c.source);
          // Must take the same inputs as PixelSort::draw_frame. If one side changed alone, twin
          // and node would sort by different plans and the comparison would mean nothing.
          const auto plan = qv::fx::pixel_sort::plan_sort(in.params, in.start.loop, l.size, out, in.start.moves.head.z,
                                                          qv::storage_binding_limit(gpu()));
          return qv::fx::pixel_sort::model::draw(l.pixels, plan, in.start.moves);
        });
  }

  struct Loaded {
    qv::Size size;
    std::vector<Rgba> pixels;
    qv::Target target;
  };
  // Returns a reference into the fixture, valid for the length of the test.
  const Loaded& loaded(Source s) const { return loaded_[static_cast<size_t>(s)]; }

  std::array<Loaded, 6> loaded_;
};

TEST_F(PixelSortNode, RegistryAnswersPixelSortWithTheNode) {
  qv::test::expect_node_is(*node_, "pixelSort", 50);
  EXPECT_FALSE(node_->reads_sound());
  EXPECT_TRUE(node_->host_kinds().empty());
}

TEST_F(PixelSortNode, PixelsMatchTheCpuModel) {
  // The order of the rows matters, since they share one node. The repeated defaults run on
  // programs and noise that already exist. The flowing rows come between resting ones, so the
  // widths buffer is made, dropped and made again. The rows with other documents come last and
  // change the size of the map and of the buffers that follow it.
  const std::vector<Case> cases = {
      {"render defaults: rows sorted right", with({})},
      {"render defaults again: buffers and programs kept", with({})},
      {"Sort Down: columns from the right, top to bottom", with({{"angle", 90}})},
      {"Sort Left", with({{"angle", 180}})},
      {"Sort Up: columns from the left, bottom to top", with({{"angle", 270}})},
      {"angle 90.4 sorts as Sort Down", with({{"angle", 90.4}})},
      {"custom angle 45: lines across the frame", with({{"angle", 45}})},
      {"custom angle 160", with({{"angle", 160}, {"streak", 400}})},
      {"reverse: bright to dark", with({{"reverse", true}, {"threshold", 0.6}})},
      {"every pixel dark and let through: back-to-back streaks", with({{"threshold", 1}, {"randomness", 1}})},
      {"nothing dark: the identity map", with({{"threshold", 0}})},
      {"short streaks cut to the line's end", with({{"streak", 1}, {"threshold", 1}, {"randomness", 0.7}})},
      {"gains: emissive and streak", with({{"emissiveGain", 2.5}, {"streakGain", 4}})},
      {"no emissive gain darkens by tone", with({{"emissiveGain", -2}, {"streakGain", 0}})},
      {"tone: gamma, contrast, brightness", with({{"gamma", 2}, {"contrast", 40}, {"brightness", -10}})},
      {"animated bands flow", with({{"animate", true}}), 1.3},
      {"animated bands flow, later, slower", with({{"animate", true}, {"animSpeed", 0.4}, {"angle", 30}}), 3.7},
      {"animated, amount too small to flow", with({{"animate", true}, {"animAmount", 0.0005}}), 2.1},
      {"equal keys keep their order but are marked sorted", with({{"threshold", 1}, {"streakGain", 3}}), 0, {},
       Source::flat},
      {"equal keys with reverse still keep line order",
       with({{"threshold", 1}, {"reverse", true}, {"streakGain", 3}, {"angle", 45}}), 0, {}, Source::flat},
      {"canvas: a half-size document drawn at pixel scale 2", with({}), 0, {}, Source::canvas},
      {"a double-size document at pixel scale 0.5: 2 x 2 samples", with({}), 0, {}, Source::half},
      {"pixel scale 2/3: 2 x 2 bilinear samples", with({{"angle", 90}}), 0, {}, Source::two_thirds},
      {"a 10 x 7 document in the larger output: keys over its corner", with({{"angle", 45}}), 0, {}, Source::small},
      {"a 10 x 7 document, flowing", with({{"animate", true}}), 1.3, {}, Source::small},
  };
  check(cases);
}

// One row shorter than the document at pixel scale 1: the bottom row is
// drawn from the document like every other.
TEST_F(PixelSortNode, AShorterOutputMatchesTheCpuModel) {
  // The document is 16 high and this output 15, so the shortcut that draws the keys over the
  // document's corner does not apply, although the widths are equal.
  const std::vector<Case> cases = {
      {"shorter output: rows sorted right", with({})},
      {"shorter output: Sort Down", with({{"angle", 90}})},
      {"shorter output: Sort Up", with({{"angle", 270}})},
      {"shorter output: custom angle 45", with({{"angle", 45}})},
  };
  check(cases, 8, {24, 15});
}

TEST_F(PixelSortNode, MovesPixelsMatchTheCpuModel) {
  // The rows cover the two places where moves act: the shift changes which pixel is read, before
  // the map lookup, while lift and the like change the luminance of the pixel found. The last row
  // has an amount close to zero and must draw as if there were no moves.
  const std::vector<Case> cases = {
      {"moves: a lift on the whole picture", with({}), 0, moves_block({1, 1, 0, 0}, {{7, 8, 1, 0.8f}, {0.3f, 0, 0, 0}})},
      {"moves: a swell of sonar rings", with({{"angle", 90}}), 0,
       moves_block({1, 0.7f, 0, 0}, {{7, 2, 2, 0.9f}, {0.25f, 0, 0, 0}})},
      {"moves: a shift warps the read point", with({}), 0, moves_block({1, 1, 0, 0}, {{7, 8, 3, 1}, {0.3f, 0, 0, 0}})},
      {"moves: a cut on the edges", with({}), 0, moves_block({1, 1, 1, 0}, {{6, 8, 4, 1}, {0.1f, 0, 0, 0}})},
      {"moves: amount 0 changes nothing", with({}), 0,
       moves_block({1, 0.0005f, 0, 0}, {{7, 8, 1, 1}, {0.3f, 0, 0, 0}})},
  };
  // Moves put more pixels on the edge of a decision, where GPU and twin may round to different
  // sides, so this table allows 40 such pixels instead of 8.
  check(cases, 40);
}

// The table above is a check of the sort only where the twin sorts: the
// render defaults move many pixels, and the flowing keys move others.
TEST_F(PixelSortNode, TheTableCasesSort) {
  const auto keys = *node_->keys();
  // Counts the pixels that show another pixel's colour. It needs no GPU draw, just the plan and
  // the twin's map.
  auto moved = [&](const json& values, double t) {
    const qv::params::Params p = qv::test::params_of(keys, values);
    const auto plan = qv::fx::pixel_sort::plan_sort(p, qv::motion::loop_clock(p, false, t, 0), out_size, out_size, 0,
                                                    qv::storage_binding_limit(gpu()));
    const auto map = qv::fx::pixel_sort::model::sort_map(loaded(Source::main).pixels, plan);
    size_t n = 0;
    // The sorted flag is masked off first. A pixel that a streak put back in its own place, such
    // as one among equal keys, is therefore not counted as moved.
    for (size_t i = 0; i < map.size(); ++i) n += (map[i] & 0x7fffffffu) != i;
    return n;
  };
  // The bounds are loose on purpose of the check: they prove that sorting happens at all, while
  // the exact order is left to the pixel comparison.
  EXPECT_GT(moved(with({}), 0), 40u);
  EXPECT_GT(moved(with({{"angle", 45}}), 0), 40u);
  EXPECT_EQ(moved(with({{"threshold", 0}}), 0), 0u);
  // Compares two counts, not two maps. Different counts are enough to show that the maps differ.
  EXPECT_NE(moved(with({{"animate", true}}), 1.3), moved(with({}), 0));
}

// At pixel scale 1 the look is added to a zero as the sub-sample sum is:
// a -0 in the source draws as +0, bit for bit.
TEST_F(PixelSortNode, ANegativeZeroDrawsAsPositiveZero) {
  const qv::Size size{8, 8};
  // Alpha is -0 as well, so all four channels are put to the test.
  const std::vector<Rgba> minus_zero(size.width * size.height, Rgba{-0.0f, -0.0f, -0.0f, -0.0f});
  const qv::Target source = upload(minus_zero, size);
  for (const json& values : {with({}), with({{"threshold", 0}})}) {
    auto got = qv::test::apply_node(gpu(), *node_, source, size, values, 0, {});
    ASSERT_TRUE(got.ok()) << got.message();
    // Compares bits, because -0.0f == 0.0f holds and a plain comparison would pass either way.
    for (size_t i = 0; i < got->size(); ++i)
      for (size_t c = 0; c < 4; ++c)
        ASSERT_EQ(std::bit_cast<uint32_t>((*got)[i][c]), 0u) << values.dump() << " pixel " << i << " channel " << c;
  }
}

TEST_F(PixelSortNode, FailuresAndTime) {
  qv::test::expect_moves_refused(
      qv::test::apply_node(gpu(), *node_, loaded(Source::main).target, out_size,
                           {{"moves", json::array({{{"area", "whole"}, {"mark", "lift"}}})}}, 0, {}),
      "pixelSort");

  const json values = with({{"animate", true}});
  // All three draws use the same node and source one after another, so a match also shows that no
  // earlier draw leaks into a later one.
  auto at_zero = qv::test::apply_node(gpu(), *node_, loaded(Source::main).target, out_size, values, 0, {});
  auto at_nan = qv::test::apply_node(gpu(), *node_, loaded(Source::main).target, out_size, values,
                                     std::numeric_limits<double>::quiet_NaN(), {});
  auto at_loop = qv::test::apply_node(gpu(), *node_, loaded(Source::main).target, out_size, values, 5, {});
  // Checked with ASSERT because the lines below dereference the results.
  ASSERT_TRUE(at_zero.ok() && at_nan.ok() && at_loop.ok());
  // Both comparisons are exact, with no tolerance: the time must lead to the very same values in
  // the blocks, not just to a similar picture.
  EXPECT_EQ(*at_nan, *at_zero) << "a time that is not finite draws as 0";
  EXPECT_EQ(*at_loop, *at_zero) << "the loop closes";
}

}  // namespace
