/*
 * Compares the CCTV node's GPU pixels with its CPU twin, and checks its host request, black
 * corners and HUD errors. The fixture opens the node on a hills picture. Handing over a HUD also
 * stores its texels in the fixture, so node and twin read the same picture, and check() does this
 * anew for each case before the node draws.
 */
#include "render/fx/cctv/cctv.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "plugin/pictures/pictures.h"
#include "render/fx/cctv/cctv_model.h"
#include "render/fx/cctv/params.h"
#include "render/js/js.h"
#include "render/node/twin_fixture.h"

namespace {

using nlohmann::json;
using qv::fx::cctv::model::Rgba;
using qv::test::moves_block;

constexpr qv::Size size{32, 24};

json defaults() { return qv::test::render_defaults("cctv"); }
json with(const json& over) { return qv::js::merge(defaults(), over); }

// HUD picture bytes of `size` from straight RGBA bytes.
std::string hud_message(qv::Size s, const std::vector<uint8_t>& rgba) {
  json head = {{"width", s.width}, {"height", s.height}, {"format", "rgba8unorm"}, {"head", json::object()}};
  // The head is dumped without indentation and so contains no line break. The first newline
  // therefore ends it, and hand_hud() relies on that to find the texels.
  return head.dump() + "\n" + std::string(rgba.begin(), rgba.end());
}

// A test HUD: an opaque red bar, a half-covered green patch, the rest clear.
std::vector<uint8_t> test_hud(qv::Size s) {
  std::vector<uint8_t> px(size_t{s.width} * s.height * 4, 0);
  for (uint32_t y = 0; y < s.height; ++y)
    for (uint32_t x = 0; x < s.width; ++x) {
      uint8_t* p = &px[(size_t{y} * s.width + x) * 4];
      // Colour is straight, not multiplied by alpha. The green patch below keeps its 200 at alpha
      // 128, so the compose should mix it in at about 0.502.
      if (y == 3 && x >= 4 && x < 20) p[0] = 255, p[3] = 255;
      if (y >= 14 && y < 18 && x >= 20 && x < 26) p[1] = 200, p[3] = 128;
    }
  return px;
}

struct Case {
  const char* why;
  json values;
  double time_s = 0;
  std::optional<std::array<float, 68>> moves;
  bool real_hud = false;  // the host's own HUD for these values, else the test HUD
};

class CctvNode : public qv::test::TwinFixture {
 protected:
  void SetUp() override { open("cctv", size, [](qv::Size s) { return qv::test::hills_picture(s); }); }

  // Hands the node its HUD and keeps its pixels for the twin.
  void hand_hud(const std::string& message) {
    auto picture = qv::HostPicture::from_bytes(gpu(), qv::test::as_bytes(message));
    ASSERT_TRUE(picture.ok()) << picture.message();
    node_->use_host_picture(0, std::move(*picture));
    const std::string_view texels = std::string_view(message).substr(message.find('\n') + 1);
    hud_.assign(texels.size() / 4, Rgba{});
    // The cast matters where char is signed: a byte of 200 would otherwise read as -56 and give
    // the twin a negative colour.
    for (size_t i = 0; i < hud_.size(); ++i)
      for (size_t k = 0; k < 4; ++k) hud_[i][k] = static_cast<uint8_t>(texels[4 * i + k]) / 255.0f;
  }

  void hand_case_hud(const Case& c) {
    if (!c.real_hud) return hand_hud(hud_message(size, test_hud(size)));
    // Takes the same road as the host: the node's own request is drawn by the plugin's picture
    // code, and the bytes come back as a HUD message.
    const auto requests = node_->host_requests(qv::test::params_of(*node_->keys(), c.values), size, size);
    ASSERT_EQ(requests.size(), 1u);
    auto bytes = qv::pictures::host(requests[0]);
    ASSERT_TRUE(bytes.ok()) << bytes.message();
    hand_hud(*bytes);
  }

  // GPU pixels against the twin. Tolerance: 2e-3 plus 2e-3 of the value
  // (binary16 output; the platform pow and sin differ from the GPU's in the
  // last bits); pixels that read an 8-bit rounding tie of the composed
  // picture or sit on a texel edge of the lens are skipped.
  void check(const std::vector<Case>& cases) {
    qv::test::expect_cases_match_twin(
        gpu(), *node_,
        [&](const Case& c) -> const qv::Target& {
          // The HUD is handed over here because this runs per case, and the twin below reads the
          // texels it leaves in hud_.
          hand_case_hud(c);
          return source_;
        },
        size, cases, {2e-3f, 2e-3f, 24}, [&](const auto& in) {
          // Builds the blocks with the same calls as draw_frame(), from the same parameters and
          // frame start. The comparison therefore tests the passes and not how the parameters are
          // read.
          qv::fx::cctv::Blocks b;
          const double unit = qv::js::pixel_scale(in.params);
          b.compose = qv::fx::cctv::compose_block(qv::fx::cctv::pack_callouts(in.params, size), size);
          b.post = qv::fx::cctv::post_block(qv::fx::cctv::cctv_grade(in.params, in.start.loop), size,
                                            qv::fx::cctv::grain_frame(in.start.loop), unit,
                                            qv::fx::cctv::scanline_depth(unit), in.start.moves.head.z > 0.5);
          b.moves = in.start.moves;
          return qv::fx::cctv::model::draw(pixels_, hud_, size, b);
        });
  }

  // The texels of the last HUD handed over, scaled to 0..1, row by row.
  std::vector<Rgba> hud_;
};

TEST_F(CctvNode, NodeAnswersItsKindsAndRequest) {
  ASSERT_NO_FATAL_FAILURE(qv::test::expect_node_is(*node_, "cctv", 57));
  qv::test::expect_host_kinds(*node_, {"cctv.hud"});
  // Asks at 64 by 40, unlike the fixture's 32 by 24, so the width checked below can only come from
  // the argument.
  const auto requests = node_->host_requests(qv::test::params_of(*node_->keys(), defaults()), {64, 40}, {64, 40});
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0]["width"], 64);
}

TEST_F(CctvNode, PixelsMatchTheCpuTwin) {
  // The dstX value times 32 pixels is 10.5, so the box's left edge runs through the middle of
  // pixel 10 and its cover there is one half.
  const json edge_box = json::parse(R"([{"srcX": 0.8, "srcY": 0.1, "srcW": 0.5, "srcH": 0.5,
      "dstX": 0.328125, "dstY": 0.3, "dstW": 0.5, "dstH": 0.5}])");
  json twenty = json::array();
  // Four more than the sixteen slots of the block, so the last four must leave no trace.
  for (int i = 0; i < 20; ++i)
    twenty.push_back({{"srcX", 0.05 * i}, {"srcY", 0.1}, {"srcW", 0.2}, {"srcH", 0.2}, {"dstX", 0.04 * i},
                      {"dstY", 0.5}, {"dstW", 0.1}, {"dstH", 0.2}});
  // Grain 0.01 sits right on the strict limit below which the pass adds none. Cases about geometry
  // or grading set grain to 0, so that noise does not hide a small error in them.
  const std::vector<Case> cases = {
      {"render defaults with the host's HUD", defaults(), 0, std::nullopt, true},
      {"render defaults with the test HUD: opaque and half-covered texels", defaults(), 0.4},
      {"another grain field", defaults(), 2.05},
      {"grain 0.01: no grain", with({{"grain", 0.01}})},
      {"full tint and contrast", with({{"monoTint", 1}, {"contrast", 2}, {"grain", 0}})},
      {"unreadable grade values fall back", with({{"monoTint", "x"}, {"contrast", json::object()}, {"grain", "g"}})},
      {"the grade wanders", with({{"animate", true}, {"animAmount", 1.5}}), 1.3},
      {"a call-out reaching past the picture, its box edge mid-pixel", with({{"callouts", edge_box}, {"grain", 0}})},
      {"twenty call-outs: sixteen drawn", with({{"callouts", twenty}, {"grain", 0}})},
      {"no call-outs", with({{"callouts", "none"}})},
      {"a detected face", with({{"detectedFace", {{"x", 0.4}, {"y", 0.2}, {"w", 0.2}, {"h", 0.3}}}})},
      {"a preview at half size: shallower scanlines", with({{"__pixelScale", 0.5}})},
      {"an export at twice the size: scanlines and grain double", with({{"__pixelScale", 2}})},
      {"moves: a lift", defaults(), 0.5, moves_block({1, 1, 0, 0}, {{7, 8, 1, 0.8f}, {0.3f, 0, 0, 0}})},
      {"moves: a shift slides the picture band by band", with({{"grain", 0}}), 0.5,
       moves_block({1, 1, 0, 0}, {{7, 8, 3, 1}, {0.3f, 0, 0, 0}})},
      {"moves: edges", with({{"grain", 0}}), 0.5, moves_block({1, 1, 1, 0}, {{6, 8, 4, 1}, {0.1f, 0, 0, 0}})},
  };
  check(cases);
}

TEST_F(CctvNode, CornersAreTheBlackBezelWithTheSourceCover) {
  hand_hud(hud_message(size, test_hud(size)));
  auto got = draw(defaults());
  ASSERT_TRUE(got.ok()) << got.message();
  // For pixel (0, 0) the offsets from the centre are -0.4844 and -0.4792, with a squared distance
  // of 0.4642. The lens takes x to 0.5 - 0.4844 * 1.0371 = -0.0024, just outside the picture,
  // hence exact black.
  const Rgba corner = (*got)[0];
  EXPECT_EQ(corner[0], 0);
  EXPECT_EQ(corner[1], 0);
  EXPECT_EQ(corner[2], 0);
  EXPECT_EQ(corner[3], 1) << "the source's alpha";
  // This pixel lies inside the lens, at about 0.988 of the height, so it checks that the graded
  // path hands on the source's alpha as the bezel does.
  const Rgba last_row = (*got)[size_t{size.height - 1} * size.width + size.width / 2];
  EXPECT_EQ(last_row[3], 0) << "an uncovered row keeps alpha 0";
}

// The steps build on one node, and their order matters: nothing has been handed over at first,
// then a picture of the wrong size, then a buffer in the same slot.
TEST_F(CctvNode, HudFailures) {
  auto missing = draw(defaults());
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.message(), "cctv: the HUD: the host has not drawn it yet");

  // A well-formed message, so the hand-over itself succeeds and only the draw refuses it.
  hand_hud(hud_message({16, 12}, test_hud({16, 12})));
  auto small = draw(defaults());
  ASSERT_FALSE(small.ok());
  EXPECT_EQ(small.message(), "cctv: the HUD is not drawn at this size yet");

  node_->use_host_buffer(0, gpu().buffer(16, WGPUBufferUsage_Storage, "test.cctv.buffer"));
  auto buffer = draw(defaults());
  ASSERT_FALSE(buffer.ok());
  EXPECT_EQ(buffer.message(), "cctv: the HUD: the host handed a buffer, not a picture");
}

}  // namespace
