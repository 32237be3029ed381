#include "render/fx/glitch/glitch.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "render/fx/glitch/glitch_model.h"
#include "render/fx/glitch/params.h"
#include "render/gpu/gpu_testing.h"
#include "render/js/js.h"
#include "render/node/effect_kit.h"
#include "render/node/registry.h"
#include "render/node/twin_fixture.h"

namespace {

using nlohmann::json;
using qv::fx::glitch::model::Rgba;
using qv::test::moves_block;

constexpr qv::Size size{32, 32};

// A plain dark ground with a lit, coloured subject in the middle and the
// cover rows at the bottom: the subject mask has something to find.
std::vector<Rgba> source_pixels(qv::Size s) {
  return qv::test::picture(s, [&](uint32_t x, uint32_t y) -> Rgba {
    const float dx = static_cast<float>(x) - 15.5f, dy = static_cast<float>(y) - 13.5f;
    const float r = std::sqrt(dx * dx + dy * dy);
    const float a = qv::test::cover_rows(s, y);
    if (r > 9) return {0.02f, 0.03f, 0.08f, a};
    const float t = 1.0f - r / 9.0f;
    return {0.2f + 0.8f * t, 0.1f + 0.6f * static_cast<float>(x) / 31.0f, 0.9f - 0.7f * t, a};
  });
}

json defaults() { return qv::test::render_defaults("glitch"); }
json with(const json& over) { return qv::js::merge(defaults(), over); }
// Thin strips and a short reach, so that every strip kind lands in the frame.
json busy(const json& over = json::object()) {
  return qv::js::merge(with({{"stripHeight", 2}, {"maxShift", 6}, {"dragLength", 8}, {"density", 1}}), over);
}

using Case = qv::test::EffectCase;

class GlitchNode : public qv::test::TwinFixture {
 protected:
  void SetUp() override { open("glitch", size, source_pixels); }

  // GPU pixels against the CPU model. Tolerance: 3e-3 absolute plus 3e-3 of
  // the value (binary16 output; the platform pow of the tone curve); pixels
  // on a mask threshold, a strip bound or a read point's rounding are
  // skipped, at most a quarter of the frame.
  void check(const std::vector<Case>& cases) {
    const json d = defaults();
    qv::test::expect_cases_match_twin(gpu(), *node_, source_, size, cases, {3e-3f, 3e-3f, size.width * size.height / 4},
                                      [&](const auto& in) {
                                        const auto a = qv::fx::glitch::animated_glitch(in.params, d, false,
                                                                                        in.start.time_s, 0);
                                        auto b = qv::fx::glitch::pack_params(in.params, size, a);
                                        b.needsEdge = in.start.moves.head.z;
                                        return qv::fx::glitch::model::draw(pixels_, b, in.start.moves);
                                      });
  }
};

TEST_F(GlitchNode, RegistryAnswersGlitchWithTheNode) {
  qv::test::expect_node_is(*node_, "glitch", 60);
  EXPECT_TRUE(node_->host_kinds().empty());
  EXPECT_FALSE(node_->reads_sound());
}

TEST_F(GlitchNode, PixelsMatchTheCpuModel) {
  const std::vector<Case> cases = {
      {"render defaults", defaults()},
      {"every strip kind lands", busy()},
      {"density 0: only grain", with({{"density", 0}, {"grain", 0.4}})},
      {"no padding, inverted mask", busy({{"maskPad", 0}, {"maskInvert", true}})},
      {"overflow lets split reads leave the mask", busy({{"overflow", 0.01}, {"maskPad", 0}})},
      {"mono with the default colours", busy({{"colorMode", "mono"}})},
      {"multi leans on the foreground", busy({{"colorMode", "multi"}, {"foreground", "#ff8800"}})},
      {"highlights", busy({{"maskMode", "highlights"}, {"maskThreshold", 0.3}})},
      {"shadows", busy({{"maskMode", "shadows"}, {"maskPad", 3}})},
      {"midtones", busy({{"maskMode", "midtones"}})},
      {"colourful", busy({{"maskMode", "colorful"}, {"maskThreshold", 0.5}})},
      {"edges", busy({{"maskMode", "edges"}, {"maskPad", 2}})},
      {"tone curve", busy({{"gamma", 2.2}, {"contrast", 40}, {"brightness", -10}})},
      {"emissive and glitch gains", busy({{"emissiveGain", 2}, {"glitchGain", 3}})},
      {"pixel scale 0.5: 2 x 2 samples", busy({{"__pixelScale", 0.5}})},
      {"pixel scale 0.2: 4 x 4 samples", busy({{"__pixelScale", 0.2}})},
      {"pixel scale 2: noise on 2-pixel cells", busy({{"__pixelScale", 2}, {"stripHeight", 1}})},
      {"seed steps with animate", busy({{"animate", true}}), 1.3},
      {"wander of density, shift and boost", busy({{"animate", true}, {"animAmount", 1.2}, {"density", 0.7}}), 2.1},
      {"unreadable values", with({{"density", "x"}, {"stripHeight", nullptr}, {"foreground", "ink"},
                                  {"maskMode", 4}, {"gamma", "g"}})},
  };
  check(cases);
}

TEST_F(GlitchNode, MovesPixelsMatchTheCpuModel) {
  const std::vector<Case> cases = {
      {"moves: a lift over the whole picture", busy(), 0, moves_block({1, 1, 0, 0}, {{7, 8, 1, 0.8f}, {0.3f, 0, 0, 0}})},
      {"moves: edges cut, reading edge features", busy(), 0,
       moves_block({2, 1, 1, 0}, {{6, 8, 4, 1}, {0.1f, 0, 0, 0}, {1, 2, 1, 0.5f}, {0.6f, 0, 0, 0}})},
      {"moves: a shift warps the read point", busy(), 0, moves_block({1, 1, 0, 0}, {{7, 8, 3, 1}, {0.3f, 0, 0, 0}})},
  };
  check(cases);
}

TEST_F(GlitchNode, LightCoverageAndFailures) {
  // Coverage rides through: the uncovered last row stays transparent.
  const json plain = with({{"density", 0}, {"grain", 0}, {"contrast", 0}, {"emissiveGain", 2}, {"glitchGain", 3}});
  auto got = qv::test::apply_node(gpu(), *node_, source_, size, plain, 0, {});
  ASSERT_TRUE(got.ok()) << got.message();
  for (uint32_t x = 0; x < size.width; ++x) EXPECT_EQ((*got)[(size.height - 1) * size.width + x][3], 0) << x;
  // Untouched pixels take the emissive gain by their own tone only: the
  // dark ground is lifted by (1 + its luminance), never by the glitch gain.
  const Rgba& ground = (*got)[2 * size.width + 2];
  const float lum = 0.02f * 0.2126f + 0.03f * 0.7152f + 0.08f * 0.0722f;
  EXPECT_NEAR(ground[2], qv::test::half(0.08f) * (1 + lum), 2e-4f);

  // A time that is not finite draws as time 0.
  const json moving = busy({{"animate", true}, {"animAmount", 1}});
  auto at_zero = qv::test::apply_node(gpu(), *node_, source_, size, moving, 0, {});
  auto at_nan =
      qv::test::apply_node(gpu(), *node_, source_, size, moving, std::numeric_limits<double>::quiet_NaN(), {});
  ASSERT_TRUE(at_zero.ok() && at_nan.ok());
  EXPECT_EQ(*at_nan, *at_zero);

  qv::test::expect_moves_refused(
      qv::test::apply_node(gpu(), *node_, source_, size,
                           {{"moves", json::array({{{"area", "whole"}, {"mark", "lift"}}})}}, 0, {}),
      "glitch");
}

}  // namespace
