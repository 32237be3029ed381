#include "render/fx/crt_screen/crt_screen.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "render/fx/crt_screen/crt_screen_model.h"
#include "render/fx/crt_screen/params.h"
#include "render/gpu/gpu_testing.h"
#include "render/js/js.h"
#include "render/node/effect_kit.h"
#include "render/node/registry.h"
#include "render/node/twin_fixture.h"

namespace {

using nlohmann::json;
using qv::fx::crt_screen::model::Rgba;
using qv::test::moves_block;

constexpr qv::Size size{40, 30};

json defaults() { return qv::test::render_defaults("crtScreen"); }
json with(const json& over) { return qv::js::merge(defaults(), over); }

using Case = qv::test::EffectCase;

class CrtScreenNode : public qv::test::TwinFixture {
 protected:
  void SetUp() override { open("crtScreen", size, qv::test::hills_picture); }

  // GPU pixels against the CPU model. Tolerance: 4e-3 absolute plus 4e-3 of
  // the value (binary16 output; the platform tan, pow, exp and sine of the
  // bulge, tone, window and scratches); pixels whose rounded read point, mote
  // or scratch lane sits on an edge are skipped, at most a quarter.
  void check(const std::vector<Case>& cases) {
    const json d = defaults();
    qv::test::expect_cases_match_twin(
        gpu(), *node_, source_, size, cases, {4e-3f, 4e-3f, size.width * size.height / 4}, [&](const auto& in) {
          auto b = qv::fx::crt_screen::pack_params(in.params, d, size,
                                                   qv::fx::crt_screen::resolve_powered_on(in.params, in.start.loop));
          b.needsEdge = in.start.moves.head.z;
          return qv::fx::crt_screen::model::draw(pixels_, b, in.start.moves);
        });
  }
};

TEST_F(CrtScreenNode, RegistryAnswersCrtScreenWithTheNode) {
  qv::test::expect_node_is(*node_, "crtScreen", 59);
  EXPECT_FALSE(node_->reads_sound());
}

TEST_F(CrtScreenNode, PixelsMatchTheCpuModel) {
  const std::vector<Case> cases = {
      {"render defaults", defaults()},
      {"flat glass only zooms", with({{"curvature", 0}, {"zoom", 1.4}, {"aberration", 0}, {"edgeBlur", 0}})},
      {"full bulge, strong aberration and blur", with({{"curvature", 1}, {"aberration", 3}, {"edgeBlur", 1}})},
      {"small window", with({{"windowStyle", "small"}, {"windowSize", 0.6}})},
      {"tall window", with({{"windowStyle", "tall"}})},
      {"ceiling strip", with({{"windowStyle", "strip"}, {"windowSize", 2}})},
      {"soft glare", with({{"windowStyle", "glare"}, {"tintColor", "abc"}})},
      {"coarse mesh, full subpixels, no grime", with({{"gridSize", 6}, {"gridStrength", 1}, {"subpixel", 1}, {"grime", 0}})},
      {"heavy grime", with({{"grime", 1}})},
      {"vignette and bleed", with({{"vignette", 1}, {"bloom", 1}})},
      {"tone curve and emissive gain", with({{"gamma", 1.6}, {"contrast", 30}, {"brightness", -8}, {"emissiveGain", 4}})},
      {"Powered On drift", with({{"drift", 1}, {"driftSpeed", 1}}), 1.7},
      {"Powered On drift, fast", with({{"drift", 0.6}, {"driftSpeed", 3}}), 3.1},
      {"pixel scale 2 raises the mesh", with({{"__pixelScale", 2}, {"gridSize", 1}})},
      {"unreadable values", with({{"curvature", "x"}, {"tintColor", "#12345"}, {"windowStyle", 3},
                                  {"gamma", nullptr}, {"lift", "y"}})},
  };
  check(cases);
}

TEST_F(CrtScreenNode, MovesPixelsMatchTheCpuModel) {
  const std::vector<Case> cases = {
      {"moves: the beam lifts over the whole picture", defaults(), 0,
       moves_block({1, 1, 0, 0}, {{7, 8, 1, 0.8f}, {0.3f, 0, 0, 0}})},
      {"moves: edges cut, reading edge features", defaults(), 0,
       moves_block({2, 1, 1, 0}, {{6, 8, 4, 1}, {0.1f, 0, 0, 0}, {1, 2, 1, 0.5f}, {0.6f, 0, 0, 0}})},
      {"moves: a shift shudders the picture", defaults(), 0,
       moves_block({1, 1, 0, 0}, {{7, 8, 3, 1}, {0.3f, 0, 0, 0}})},
  };
  check(cases);
}

TEST_F(CrtScreenNode, TransparentStaysTransparentAndFailures) {
  std::vector<Rgba> clear(size.width * size.height, Rgba{0.5f, 0.5f, 0.5f, 0});
  auto up = qv::test::upload_half(gpu(), size, clear, "test.crtScreen.clear");
  ASSERT_TRUE(up.ok());
  auto got = qv::test::apply_node(gpu(), *node_, *up, size, defaults(), 0, {});
  ASSERT_TRUE(got.ok()) << got.message();
  for (const Rgba& px : *got) ASSERT_EQ(px[3], 0);

  qv::test::expect_moves_refused(
      qv::test::apply_node(gpu(), *node_, source_, size,
                           {{"moves", json::array({{{"area", "whole"}, {"mark", "lift"}}})}}, 0, {}),
      "crtScreen");
}

}  // namespace
