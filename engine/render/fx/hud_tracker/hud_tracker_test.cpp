/*
 * Renders the effect on the GPU and compares it with the CPU model over a range of options, then
 * checks that a picture without a subject shows no telemetry. The fixture opens the node on a
 * synthetic picture, and each case supplies parameters and, where needed, a time and moves. The
 * expected frame is built from the same inputs the node received.
 */
#include "render/fx/hud_tracker/hud_tracker.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "render/fx/hud_tracker/hud_tracker_model.h"
#include "render/fx/hud_tracker/params.h"
#include "render/js/js.h"
#include "render/node/twin_fixture.h"

namespace {

using nlohmann::json;
using qv::fx::hud_tracker::model::Rgba;
using qv::test::moves_block;

constexpr qv::Size size{48, 32};

json defaults() { return qv::test::render_defaults("hudTracker"); }
json with(const json& over) { return qv::js::merge(defaults(), over); }
// The caller's values are merged over the mask mode, so a case can still replace it.
json subject(const json& over = json::object()) { return with(qv::js::merge({{"maskMode", "subject"}}, over)); }

// A dark plate with a warm block in it (a clear subject), over the cover
// rows; flat colours so that no sample sits on the mask's threshold.
std::vector<Rgba> subject_picture(qv::Size s) {
  // The block is placed in proportion to the size, so the same scene serves a smaller canvas: at
  // 48 by 32 it covers columns 14 to 33 and rows 8 to 23. The corners stay on the plate, which the
  // subject mask needs for its background.
  return qv::test::picture(s, [s](uint32_t x, uint32_t y) -> Rgba {
    const float a = qv::test::cover_rows(s, y);
    const bool in = x * 48 >= 14 * s.width && x * 48 < 34 * s.width && y * 32 >= 8 * s.height && y * 32 < 24 * s.height;
    if (!in) return {0.02f, 0.02f, 0.03f, a};
    // Green rises from left to right, so nodes that take the picture's colour differ by position.
    const float t = float(x) / float(s.width);
    return {0.8f, 0.3f + 0.4f * t, 0.3f, a};
  });
}

class HudTrackerNode : public qv::test::TwinFixture {
 protected:
  void SetUp() override { open("hudTracker", size, subject_picture); }

  // GPU pixels against the twin. Tolerance: 3e-3 plus 3e-3 of the value
  // (binary16 output; the platform pow differs from the GPU's in the last
  // bits); pixels within a hair of a hard edge are skipped.
  void check(const std::vector<qv::test::EffectCase>& cases) {
    TwinFixture::check(cases, {3e-3f, 3e-3f, 40}, [&](const auto& in, const std::vector<Rgba>& px, qv::Size src) {
      const double unit = qv::js::pixel_scale(in.params);
      // Packing and grid size come from the effect's own functions, so both sides get equal inputs
      // and the comparison is about the drawing. A change in packing moves both sides together.
      const auto block = qv::fx::hud_tracker::pack_hud_params(in.params, in.start.loop, size, unit,
                                                              in.start.moves.head.z > 0.5);
      return qv::fx::hud_tracker::model::draw(px, src, size, qv::fx::hud_tracker::grid_size(src, size, unit), block,
                                              in.start.moves);
    });
  }
};

TEST_F(HudTrackerNode, NodeIsPlain) {
  qv::test::expect_node_is(*node_, "hudTracker", 56);
  EXPECT_TRUE(node_->host_kinds().empty());
}

TEST_F(HudTrackerNode, PixelsMatchTheCpuTwin) {
  // Between them the cases reach the option codes that select different branches in the model.
  // Keep the samples of a new case away from its mask threshold, or the model returns nothing to
  // compare with.
  const std::vector<qv::test::EffectCase> cases = {
      {"render defaults: every covered pixel is subject", defaults()},
      {"the subject against the corners", subject()},
      {"mesh, boxes with crosses, the full box, status labels",
       subject({{"connectionType", "mesh"}, {"nodeStyle", "boxCross"}, {"globalBoxStyle", "full"},
                {"labelStyle", "status"}})},
      {"circles, the coordinates box, position labels on every node, mono ink",
       subject({{"nodeStyle", "circle"}, {"globalBoxStyle", "coordinates"}, {"labelStyle", "positions"},
                {"labelFrequency", 1}, {"colorMode", "mono"}, {"foreground", "#3cf"}})},
      {"dots only, no lines, no box, one label",
       subject({{"nodeStyle", "dot"}, {"connectionType", "none"}, {"showGlobalBox", false}, {"labelFrequency", 0},
                {"colorMode", "original"}})},
      {"tone and a black plate", subject({{"gamma", 2}, {"contrast", 30}, {"brightness", -10}, {"bgDim", 1}})},
      {"jitter and breathing", subject({{"jitter", 1}, {"animationSpeed", 3}}), 1.3},
      {"sixty nodes", subject({{"nodeCount", 60}, {"lineWidth", 0.5}})},
      {"the mask inverted", subject({{"maskInvert", true}})},
      {"highlights", with({{"maskMode", "highlights"}, {"maskThreshold", 0.4}})},
      {"unreadable values fall back", with({{"nodeCount", "x"}, {"lineWidth", nullptr}, {"bgDim", "dim"},
                                            {"jitter", json::object()}, {"foreground", 7}})},
      {"an export at unit 2", subject({{"__pixelScale", 2}})},
      {"the canvas under a raster twice its size", subject({{"__pixelScale", 2}}), 0, std::nullopt, true},
      {"moves: the overlay lifts", subject(), 0.5, moves_block({1, 1, 0, 0}, {{7, 8, 1, 0.8f}, {0.3f, 0, 0, 0}})},
      {"moves: a shift slides the overlay", subject(), 0.5, moves_block({1, 1, 0, 0}, {{7, 8, 3, 1}, {0.3f, 0, 0, 0}})},
      {"moves: edges", subject(), 0.5, moves_block({1, 1, 1, 0}, {{6, 8, 4, 1}, {0.1f, 0, 0, 0}})},
  };
  check(cases);
}

TEST_F(HudTrackerNode, NothingCoveredShowsOnlyTheDimmedPicture) {
  // Alpha 0.03 lies below the cover limit of 0.0392, so no sample counts as subject even when the
  // mask accepts all covered pixels.
  const auto clear = qv::test::picture(size, [](uint32_t, uint32_t) -> Rgba { return {0.5f, 0.4f, 0.3f, 0.03f}; });
  auto up = qv::test::upload_half(gpu(), size, clear, "test.hudTracker.clear");
  ASSERT_TRUE(up.ok()) << up.message();
  auto got = qv::test::apply_node(gpu(), *node_, *up, size, defaults(), 0, {});
  ASSERT_TRUE(got.ok()) << got.message();
  for (size_t i = 0; i < got->size(); ++i) {
    // The picture is flat, so a mark on part of it would differ from pixel 0. The exact tone is
    // checked once, after the loop.
    ASSERT_NEAR((*got)[i][0], (*got)[0][0], 1e-6) << "one tone everywhere: no telemetry (pixel " << i << ")";
    // The upload stores binary16, so the expected alpha takes the same rounding.
    ASSERT_NEAR((*got)[i][3], qv::test::half(0.03f), 1e-6) << "the picture's alpha";
  }
  // Encodes 0.5 with the sRGB curve to about 0.735, keeps 0.7 of it, about 0.515, and decodes that
  // to about 0.228. Dimming the linear value would give 0.35.
  const float shown = std::pow(((std::pow(0.5f, 1 / 2.4f) * 1.055f - 0.055f) * 0.7f + 0.055f) / 1.055f, 2.4f);
  EXPECT_NEAR((*got)[0][0], shown, 3e-3) << "dimmed by 0.3 in display values";
}

}  // namespace
