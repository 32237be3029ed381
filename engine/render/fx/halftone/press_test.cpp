// The press screen through the halftone node against the press twin.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "render/fx/halftone/halftone.h"
#include "render/fx/halftone/params.h"
#include "render/gpu/gpu_testing.h"
#include "render/js/js.h"
#include "render/node/effect_testing.h"
#include "render/node/node_fixture.h"
#include "render/node/registry.h"
#include "render/shared/halftone_press/pack.h"
#include "render/shared/halftone_press/press_model.h"

namespace {

using nlohmann::json;
using qv::test::half;
using qv::test::Rgba;
namespace press = qv::shared::halftone_press;

constexpr qv::Size size{32, 32};

// Colour ramps across and down, a dark corner and a bare band; binary16.
std::vector<Rgba> source_pixels(qv::Size s) {
  std::vector<Rgba> px;
  for (uint32_t y = 0; y < s.height; ++y)
    for (uint32_t x = 0; x < s.width; ++x) {
      const float u = static_cast<float>(x) / static_cast<float>(s.width - 1);
      const float v = static_cast<float>(y) / static_cast<float>(s.height - 1);
      const float a = y >= s.height - 3 ? (x % 2 ? 0.1f : 0.6f) : 1.0f;
      px.push_back({half(u), half(v * (1 - u)), half(0.2f + 0.7f * v * u), half(a)});
    }
  return px;
}

json press_with(const json& over) {
  return qv::js::merge({{"pressScreen", true}, {"spacing", 7}, {"foreground", "#141414"}, {"background", "#f4f1e8"},
                        {"contrast", 0}, {"angle", 45}},
                       over);
}

class PressNode : public qv::test::NodeFixture {
 protected:
  void SetUp() override { open("halftone", source_pixels(size), size); }

  // GPU pixels against the twin. Tolerance: 1.5e-2 absolute plus 1.5e-2 of
  // the value. The light passes through binary16 working pictures, where a
  // last-bit difference of the platform's pow, acos, asin, atan2 and
  // trigonometry can flip one binary16 step (1e-3 of the light), and a dot's
  // antialiased rim turns that step into up to ten times as much ink.
  void check(const char* why, const json& values) {
    SCOPED_TRACE(why);
    auto got = qv::test::apply_node(gpu(), *node_, source_, size, values, 0, {});
    ASSERT_TRUE(got.ok()) << got.message();
    const qv::params::Params p = qv::params::Params::from_json(qv::fx::halftone::key_names, values);
    const auto base = qv::fx::halftone::pack_params(p, size, false, 0, 0);
    const auto pack = press::pack_press(base, p, size, size);
    const auto want = press::model::paint({pixels_, size}, size, pack);
    const auto m = qv::test::expect_pixels_near(*got, want, size.width, 1.5e-2f, 1.5e-2f);
    EXPECT_LE(m.fragile * 8, want.size());
  }

};

TEST_F(PressNode, DotShapesMatchTheTwin) {
  check("dot", press_with({}));
  check("round", press_with({{"spot", "round"}}));
  check("line with bend", press_with({{"spot", "line"}, {"bend", 1.4}, {"spacing", 5.5}, {"angle", 28}}));
  check("cross", press_with({{"spot", "cross"}, {"spacing", 10}, {"angle", 0}}));
  check("grain", press_with({{"spot", "grain"}, {"smoothing", 0.4}, {"angle", 0}}));
  check("grain in the spiral layout draws the line", press_with({{"spot", "grain"}, {"layout", "spiral"}, {"bend", 0.5}}));
  check("spiral off centre", press_with({{"spot", "line"}, {"layout", "spiral"}, {"spiralX", 0.3}, {"spiralY", 0.7}}));
}

TEST_F(PressNode, InkSetsMatchTheTwin) {
  check("process plates", press_with({{"inkSet", "process"}}));
  check("Ben-Day plates off register", press_with({{"inkSet", "benday"}, {"spot", "round"}, {"gcr", 0.9}, {"offRegister", 2}}));
  check("two lights", press_with({{"inkSet", "light"}, {"foreground", "#ff2e88"}, {"background", "#05040a"}}));
  check("bulbs", press_with({{"inkSet", "bulbs"}, {"spot", "round"}, {"spacing", 8}}));
  check("one ink, multi colour, toned", press_with({{"colorMode", "multi"}, {"gamma", 1.4}, {"brightness", 10}}));
  check("original colour, inverted", press_with({{"colorMode", "original"}, {"invert", true}}));
}

TEST_F(PressNode, SmoothingBloomAndScaleMatchTheTwin) {
  check("no smoothing", press_with({{"smoothing", 0}}));
  check("wide smoothing averages down first", press_with({{"smoothing", 2}, {"spacing", 8}}));
  check("ink glow blooms at half size", press_with({{"inkGlow", 3}, {"inkSet", "light"}, {"background", "#05040a"}}));
  check("small ink glow at full size", press_with({{"inkGlow", 1}}));
  check("pixel scale 0.5 averages 2 x 2", press_with({{"__pixelScale", 0.5}, {"spacing", 4}}));
}

TEST_F(PressNode, SwitchingBackDropsThePress) {
  const json classic = {{"spacing", 7}};
  auto before = qv::test::apply_node(gpu(), *node_, source_, size, classic, 0, {});
  auto pressed = qv::test::apply_node(gpu(), *node_, source_, size, press_with({}), 0, {});
  auto after = qv::test::apply_node(gpu(), *node_, source_, size, classic, 0, {});
  ASSERT_TRUE(before.ok() && pressed.ok() && after.ok());
  EXPECT_NE(*pressed, *before);
  EXPECT_EQ(*after, *before);
  // Bare source: no ink anywhere, the paper's alpha is its opacity times the
  // coverage.
  std::vector<Rgba> bare(pixels_.size(), Rgba{0.4f, 0.4f, 0.4f, 0.125f});
  auto up = qv::test::upload_half(gpu(), size, bare, "test.press.bare");
  ASSERT_TRUE(up.ok());
  auto paper = qv::test::apply_node(gpu(), *node_, *up, size, press_with({{"backgroundOpacity", 0.5}}), 0, {});
  ASSERT_TRUE(paper.ok()) << paper.message();
  for (const Rgba& px : *paper) EXPECT_NEAR(px[3], 0.0625, 1e-4);
}

}  // namespace
