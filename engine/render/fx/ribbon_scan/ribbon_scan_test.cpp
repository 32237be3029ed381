#include "render/fx/ribbon_scan/ribbon_scan.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "render/fx/ribbon_scan/params.h"
#include "render/fx/ribbon_scan/ribbon_scan_model.h"
#include "render/gpu/gpu_testing.h"
#include "render/js/js.h"
#include "render/node/effect_kit.h"
#include "render/node/registry.h"

namespace {

using nlohmann::json;
using qv::fx::ribbon_scan::model::Rgba;
using qv::test::moves_block;

constexpr qv::Size size{48, 40};

json defaults() { return qv::test::render_defaults("ribbonScan"); }
json with(const json& over) { return qv::js::merge(defaults(), over); }

using Case = qv::test::EffectCase;

class RibbonScanNode : public qv::test::GpuTest {
 protected:
  void SetUp() override {
    node_ = qv::node(gpu(), "ribbonScan");
    ASSERT_TRUE(node_);
    auto up = qv::test::upload_half(gpu(), size, pixels_, "test.ribbonScan.source");
    ASSERT_TRUE(up.ok()) << up.message();
    source_ = *up;
  }

  // GPU pixels against the CPU model. Tolerance: 3e-3 absolute plus 3e-3 of
  // the value (binary16 output; the platform pow of the tone curve); pixels
  // on the mask threshold, a column step or a palette cut are skipped, at
  // most a quarter.
  void check(const std::vector<Case>& cases) {
    qv::test::expect_cases_match_twin(gpu(), *node_, source_, size, cases, {3e-3f, 3e-3f, size.width * size.height / 4},
                                      [&](const auto& in) {
                                        auto b = qv::fx::ribbon_scan::pack_params(in.params, size, in.start.loop);
                                        b.needsEdge = in.start.moves.head.z;
                                        return qv::fx::ribbon_scan::model::draw(pixels_, size, b, in.start.moves);
                                      });
  }

  std::vector<Rgba> pixels_ = qv::test::hills_picture(size);
  qv::Target source_;
  std::unique_ptr<qv::Node> node_;
};

TEST_F(RibbonScanNode, RegistryAnswersRibbonScanWithTheNode) {
  EXPECT_EQ(node_->id(), "ribbonScan");
  ASSERT_TRUE(node_->keys().has_value());
  EXPECT_EQ(node_->keys()->size(), 58u);
  EXPECT_FALSE(node_->stateful());
  EXPECT_FALSE(node_->reads_sound());
}

TEST_F(RibbonScanNode, PixelsMatchTheCpuModel) {
  const std::vector<Case> cases = {
      {"render defaults", defaults(), 0.7},
      {"wave shift, narrow columns", with({{"shiftMode", "wave"}, {"colWidth", 5}, {"shiftAmount", 9}}), 1.2},
      {"luminance shift", with({{"shiftMode", "luminance"}, {"shiftAmount", 20}})},
      {"random jumps", with({{"shiftMode", "random"}}), 2.3},
      {"frozen, still wandering", with({{"animated", false}, {"animAmount", 1}}), 1.6},
      {"original colours, dense beads", with({{"colorTheme", "original"}, {"capsuleDensity", 0.9},
                                              {"capsuleWidth", 6}, {"capsuleHeight", 20}}), 0.4},
      {"mono, cyber and amber", with({{"colorTheme", "cyber"}, {"colorThreshold", 0.3}})},
      {"amber", with({{"colorTheme", "amber"}, {"shading", 0}})},
      {"mono, strong tone", with({{"colorTheme", "mono"}, {"gamma", 1.7}, {"contrast", 20}, {"emissiveGain", 3}})},
      {"subject mask on paper", with({{"maskMode", "subject"}, {"background", "#203040"}})},
      {"highlights, inverted, transparent", with({{"maskMode", "highlights"}, {"maskInvert", true},
                                                  {"transparent", true}, {"maskThreshold", 0.4}})},
      {"edges", with({{"maskMode", "edges"}, {"maskThreshold", 0.05}})},
      {"fine program at pixel scale 0.5", with({{"__pixelScale", 0.5}}), 0.9},
      {"pixel scale 2", with({{"__pixelScale", 2}, {"colWidth", 1}})},
      {"unreadable values", with({{"colorTheme", "neon"}, {"shiftMode", 5}, {"maskMode", "everywhere"},
                                  {"gamma", 0}, {"background", "red"}, {"colWidth", "x"}})},
  };
  check(cases);
}

TEST_F(RibbonScanNode, MovesPixelsMatchTheCpuModel) {
  const std::vector<Case> cases = {
      {"moves: the ribbons lift", defaults(), 0, moves_block({1, 1, 0, 0}, {{7, 8, 1, 0.8f}, {0.3f, 0, 0, 0}})},
      {"moves: edges cut, reading edge features", defaults(), 0,
       moves_block({2, 1, 1, 0}, {{6, 8, 4, 1}, {0.1f, 0, 0, 0}, {1, 2, 1, 0.5f}, {0.6f, 0, 0, 0}})},
      {"moves: a shift slides whole columns", defaults(), 0,
       moves_block({1, 1, 0, 0}, {{7, 8, 3, 1}, {0.3f, 0, 0, 0}})},
  };
  check(cases);
}

TEST_F(RibbonScanNode, Failures) {
  auto failed = qv::test::apply_node(gpu(), *node_, source_, size,
                                     {{"moves", json::array({{{"area", "whole"}, {"mark", "lift"}}})}}, 0, {});
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.message(), "ribbonScan: sound moves are not ported");
}

}  // namespace
