/*
 * Runs the effect on the GPU and checks it in three ways: its pixels against the CPU model, its
 * frames against each other when settings change, and its refusal of sound moves. Each case merges
 * a few overrides into the render defaults, so the values not named follow those defaults.
 */
#include "render/fx/prism_light/prism_light.h"

#include <gtest/gtest.h>

#include <vector>

#include "render/fx/prism_light/geometry.h"
#include "render/fx/prism_light/prism_light_model.h"
#include "render/js/js.h"
#include "render/node/twin_fixture.h"

namespace {

using nlohmann::json;
using qv::test::EffectCase;
using qv::test::Rgba;

json defaults() { return qv::test::render_defaults("prismLight"); }
json with(const json& over) { return qv::js::merge(defaults(), over); }

class PrismLightNode : public qv::test::TwinFixture {
 protected:
  void SetUp() override { open("prismLight", {48, 32}, qv::test::hills_picture); }

  // GPU pixels against the CPU model. Tolerance: 8e-3 absolute plus 8e-3 of
  // the value (binary16 targets, the platform exp and pow, the sampler's
  // filter weights); pixels on a ribbon quad's edge are skipped.
  void check_cases(const std::vector<EffectCase>& cases) {
    const json d = defaults();
    check(cases, {8e-3f, 8e-3f, size_.width * size_.height / 4},
          [&](const auto& in, const std::vector<Rgba>& px, qv::Size src) {
            // The model gets its settings, polygon, segments and blocks from the same functions as
            // the effect, so these cases compare the drawing arithmetic and not the geometry.
            const auto s = qv::fx::prism_light::normalize(in.params, d, src.width, src.height, qv::StepClock{},
                                                          in.start.time_s);
            return qv::fx::prism_light::model::draw(px, src, size_, s);
          });
  }
};

TEST_F(PrismLightNode, RegistryAnswersPrismLight) {
  qv::test::expect_node_is(*node_, "prismLight", 60);
}

TEST_F(PrismLightNode, PixelsMatchTheCpuModel) {
  // The first case isolates the beam: opacity 0 removes the glass's share and a dim of 1 the
  // picture, so the colour left is the light picture itself. Later cases add the glass shapes,
  // frost, dispersion and time, and the case without light takes the model's early return.
  check_cases({
      {"the light alone: clear glass on a black backdrop",
       with({{"beamWidth", 0.05}, {"glow", 0}, {"lightStrength", 4}, {"glassOpacity", 0}, {"backdropDim", 1}})},
      {"render defaults", defaults()},
      {"a wide bright beam", with({{"beamWidth", 0.05}, {"glow", 1}, {"lightStrength", 4}})},
      {"three streaks through a slab", with({{"glassShape", "slab"}, {"streaks", 3}, {"streakSpacing", 0.1},
                                              {"glassRotation", 30}})},
      {"hexagon, frosted, thick", with({{"glassShape", "hexagon"}, {"frost", 0.8}, {"thickness", 0.12}})},
      {"diamond, strong dispersion, no dim", with({{"glassShape", "diamond"}, {"dispersion", 2}, {"backdropDim", 0}})},
      {"no light", with({{"lightStrength", 0}})},
      {"a tinted beam that misses", with({{"beamOffset", 0.8}, {"glassSize", 0.1}, {"lightColor", "#ff8040"}})},
      {"a wobbling beam", with({{"animate", true}, {"animSpeed", 3}, {"animAmount", 1}}), 0.4},
      {"clear glass", with({{"glassOpacity", 0}})},
      {"a canvas half the size", with({{"beamWidth", 0.04}}), 0, {}, true},
  });
}

TEST_F(PrismLightNode, SegmentsFollowTheBeamAcrossFrames) {
  // Draw, change only the colour (no rebuild), then the angle (rebuild): each
  // frame must show its own settings.
  const json a = with({{"beamWidth", 0.04}});
  // The colour is not among the fingerprint's values; it travels as the tint in the beam block,
  // which therefore has to be written even when the segments are kept.
  const json b = with({{"beamWidth", 0.04}, {"lightColor", "#00ff00"}});
  const json c = with({{"beamWidth", 0.04}, {"lightAngle", -120}});
  // The order matters: the first settings return after the turned beam, so segments left over from
  // that angle would show up in the last frame.
  auto first = draw(a), tinted = draw(b), turned = draw(c), again = draw(a);
  ASSERT_TRUE(first.ok() && tinted.ok() && turned.ok() && again.ok());
  EXPECT_NE(*first, *tinted);
  EXPECT_NE(*first, *turned);
  // An exact comparison, so nothing kept from the frames between may alter the result.
  EXPECT_EQ(*first, *again) << "the segments are rebuilt for the first angle";
}

TEST_F(PrismLightNode, SoundMovesAreRefused) {
  // The clock carries a moves block as well, which shows that the refusal depends on the
  // parameters alone.
  auto failed = draw(with({{"moves", json::array({{{"area", "whole"}, {"field", "ripple"}, {"sig", "kick"},
                                                     {"mark", "lift"}}})}}),
                     0, qv::test::clock_of(qv::test::moves_block({1, 1, 0, 0}, {{7, 8, 1, 0.8f}, {0.3f, 0, 0, 0}})));
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.message(), "prismLight: sound moves are not ported") << "even with a moves block";
}

}  // namespace
