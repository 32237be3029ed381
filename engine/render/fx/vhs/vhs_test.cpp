#include "render/fx/vhs/vhs.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "vhs_shaders.h"
#include "render/fx/vhs/osd.h"
#include "render/fx/vhs/params.h"
#include "render/fx/vhs/vhs_model.h"
#include "render/gpu/gpu_testing.h"
#include "render/js/js.h"
#include "render/node/effect_kit.h"
#include "render/node/registry.h"

namespace {

using nlohmann::json;
using Rgba = qv::fx::vhs::model::Rgba;
namespace vhs = qv::fx::vhs;
constexpr qv::Size size{48, 32};

json defaults() { return qv::test::render_defaults("vhs"); }
json with(const json& over) { return qv::js::merge(defaults(), over); }

std::vector<Rgba> slid(int dx) {
  const auto hills = qv::test::hills_picture(size);
  std::vector<Rgba> out(hills.size());
  for (uint32_t y = 0; y < size.height; ++y)
    for (uint32_t x = 0; x < size.width; ++x)
      out[y * size.width + x] = hills[y * size.width + std::clamp<int>(static_cast<int>(x) - dx, 0, size.width - 1)];
  return out;
}

// Tolerance: 0.012 absolute plus 0.012 of the value. The prep, signal and
// bloom targets hold bytes, so a value within a hair of a byte step can
// land on either side on the GPU and in the twin; the display reads them
// through the GPU's linear filter and uses its own sine, exp and pow.
// Sparkle cells on their edge are skipped, at most a tenth.
class VhsNode : public qv::test::GpuTest {
 protected:
  // One frame through `node` against the twin; `prev` the interlace frame
  // the node should weave with (nothing: none).
  void expect_frame(qv::Node& node, const std::vector<Rgba>& px, const json& values, double t,
                    const std::vector<Rgba>* prev, const std::optional<std::array<float, 68>>& moves = std::nullopt,
                    qv::Size size = ::size) {
    auto up = qv::test::upload_half(gpu(), size, px, "test.vhs.source");
    ASSERT_TRUE(up.ok()) << up.message();
    const qv::StepClock clock = qv::test::clock_of(moves);
    auto got = qv::test::apply_node(gpu(), node, *up, size, values, t, clock);
    ASSERT_TRUE(got.ok()) << got.message();
    const auto p = qv::params::Params::from_json(vhs::key_names, values);
    const auto map = vhs::read_vhs_params(p);
    const auto word = vhs::read_vhs_transport(p);
    const auto clocks = vhs::resolve_vhs_loop_clocks(p, false, t, 0);
    const auto osd = vhs::read_vhs_osd(p);
    const auto block = vhs::pack_vhs_params(p, map, vhs::transport_values(word, map, clocks), clocks,
                                            vhs::osd_flags(osd), size, t, prev ? map.at("inter") : 0.0);
    const auto hud = vhs::draw_hud(osd, word, vhs::hud_of(osd, word, clocks.counter_s, clocks.blink));
    const qv::FrameStart start = qv::test::start_of(vhs::key_names, "vhs", values, t, clock);
    const auto want = vhs::model::draw(px, prev ? *prev : px, hud, block, start.moves);
    ASSERT_TRUE(want.has_value()) << "the twin covers this frame";
    const auto match = qv::test::expect_pixels_near(*got, *want, size.width, 0.012f, 0.012f);
    EXPECT_LT(match.fragile, size.width * size.height / 10);
  }
};

TEST_F(VhsNode, RegistryAnswersVhsWithTheNode) {
  auto node = qv::node(gpu(), "vhs");
  ASSERT_TRUE(node);
  qv::test::expect_node_is(*node, "vhs", 81);
  EXPECT_FALSE(node->stateful()) << "GPU memory without declaring state";
  EXPECT_FALSE(node->reads_sound());
  const auto px = qv::test::hills_picture(size);
  auto up = qv::test::upload_half(gpu(), size, px, "test.vhs.source");
  ASSERT_TRUE(up.ok());
  qv::test::expect_moves_refused(
      qv::test::apply_node(gpu(), *node, *up, size, {{"moves", json::array({{{"area", "whole"}, {"mark", "lift"}}})}},
                           0, {}),
      "vhs");
}

TEST(VhsPasses, ProgramsShareTheLinesTableRows) {
  // Both programs that read the band rows see the node's table layout.
  for (const char* path : {"fx/vhs/vhsLines.wgsl", "fx/vhs/vhsSignal.wgsl"}) {
    const std::string text(qv::shaders::vhs::find(path)->wgsl);
    EXPECT_NE(text.find("VHS_BAND_FIRST = " + std::to_string(vhs::lines_band_first) + ";"), std::string::npos) << path;
    EXPECT_NE(text.find("VHS_BAND_ROWS = " + std::to_string(vhs::lines_band_rows) + ";"), std::string::npos) << path;
  }
}

TEST_F(VhsNode, PixelsMatchTheCpuModel) {
  struct Case {
    const char* why;
    json values;
    double t = 0;
    std::optional<std::array<float, 68>> moves;
    std::vector<qv::Size> sizes{size};  // rendered in turn by one node
  };
  const std::vector<Case> cases = {
      {"render defaults", defaults()},
      {"render defaults later in the loop", defaults(), 2.2},
      // Some eighteen million frames into a long loop the band's cells 13
      // apart fall on floats 4 apart, so its noise is worked out in place,
      // not read from the lines table.
      {"eighteen million frames into a long loop", with({{"motionLoop", 1e7}}), 600000},
      {"worn tape", with({{"wear", 1}}), 0.7},
      {"stop screen", with({{"transport", "stop"}})},
      {"snow screen", with({{"transport", "snow"}}), 1.1},
      {"pause: one field, the noise band", with({{"transport", "pause"}}), 0.4},
      {"fast forward: cue bars", with({{"transport", "ff"}}), 1.3},
      {"glitch events in every window", with({{"events", 1}, {"motionLoop", 5}}), 0.2},
      {"black and white set, curved glass", with({{"bw", true}, {"curve", 1}, {"vig", 1}, {"scan", 1}})},
      {"tone, grade and emissive gain", with({{"brightness", 10}, {"contrast", 20}, {"gamma", 1.4}, {"hue", 20},
                                               {"warm", -0.6}, {"sat", 1.4}, {"fade", 1}, {"emissiveGain", 3}})},
      {"a title, REC and no date", with({{"osdTitle", "home movie"}, {"osdMode", "rec"}, {"osdShowDate", false}}), 0.8},
      {"clean signal", with({{"noise", 0}, {"cnoise", 0}, {"snow", 0}, {"drop", 0}, {"jitter", 0}, {"head", 0},
                             {"ghost", 1}, {"rainbow", 1}, {"streak", 1}, {"bloom", 1}})},
      {"unreadable values", with({{"soft", "x"}, {"transport", 7}, {"hue", nullptr}, {"osd", 5}, {"gamma", "g"}})},
      {"moves: the tube lifts", defaults(), 0, qv::test::moves_block({1, 1, 0, 0}, {{7, 8, 1, 0.8f}, {0.3f, 0, 0, 0}})},
      {"moves: edges cut", defaults(), 0,
       qv::test::moves_block({2, 1, 1, 0}, {{6, 8, 4, 1}, {0.1f, 0, 0, 0}, {1, 2, 1, 0.5f}, {0.6f, 0, 0, 0}})},
      {"moves: a shift slides the tape under the glass", defaults(), 0,
       qv::test::moves_block({1, 1, 0, 0}, {{7, 8, 3, 1}, {0.3f, 0, 0, 0}})},
      {"one node at three sizes: the lines table kept, then made again", defaults(), 0.3, std::nullopt,
       {{32, 16}, {16, 32}, {48, 16}}},
      // The title's top ink row is HUD row 339; of the 29 rows only row 20
      // touches the ink, reading rows 338 and 339 (339 weighted 0.88).
      {"the title's ink met only as the bilinear neighbour",
       with({{"osdTitle", "-"}, {"osdShowDate", false}, {"osdMode", "off"}, {"jitter", 0}, {"wow", 0}}), 0,
       std::nullopt, {{32, 29}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    auto node = qv::node(gpu(), "vhs");
    for (const qv::Size at : c.sizes) {
      SCOPED_TRACE(std::to_string(at.width) + "x" + std::to_string(at.height));
      expect_frame(*node, qv::test::hills_picture(at), c.values, c.t, nullptr, c.moves, at);
    }
  }
}

// The interlace memory across frames: the first frame weaves with nothing,
// the next NTSC frame with it, a step back and a long step with nothing,
// the same time again with the frame before it; pause drops the memory.
TEST_F(VhsNode, InterlaceMemoryAcrossFrames) {
  auto node = qv::node(gpu(), "vhs");
  const json values = with({{"inter", 1}, {"jitter", 0}, {"wow", 0}});
  const double frame = 1 / 29.97;
  const auto a = slid(0), b = slid(4), c = slid(8);
  {
    SCOPED_TRACE("first frame");
    expect_frame(*node, a, values, 1, nullptr);
  }
  {
    SCOPED_TRACE("one frame later: weaves the first");
    expect_frame(*node, b, values, 1 + frame, &a);
  }
  {
    SCOPED_TRACE("the same time again: still the first");
    expect_frame(*node, c, values, 1 + frame, &a);
  }
  {
    SCOPED_TRACE("a step back: nothing to weave");
    expect_frame(*node, a, values, 0.5, nullptr);
  }
  {
    SCOPED_TRACE("15 frames per second: too long a step");
    expect_frame(*node, b, values, 0.5 + 1 / 15.0, nullptr);
  }
  {
    SCOPED_TRACE("pause drops the memory");
    expect_frame(*node, c, with({{"inter", 1}, {"transport", "pause"}}), 0.5 + 1 / 15.0 + frame, nullptr);
    expect_frame(*node, a, values, 0.5 + 1 / 15.0 + 2 * frame, nullptr);
  }
}

}  // namespace
