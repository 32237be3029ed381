#include "render/fx/particle_brush/particle_brush.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "render/fx/particle_brush/params.h"
#include "render/fx/particle_brush/particle_brush_model.h"
#include "render/graph/look/shader_math.h"
#include "render/graph/look/wgsl_harness.h"
#include "render/js/js.h"
#include "render/node/twin_fixture.h"

namespace {

using nlohmann::json;
using qv::test::moves_block;
using qv::test::Rgba;

// The fewest particles, so that the twin stays quick.
json defaults() { return qv::test::render_defaults("particleBrush", {{"count", 1000}}); }
json with(const json& over) { return qv::js::merge(defaults(), over); }

// One frame of a sequence: its time, values and, when live, the moves block
// of its clock.
struct Frame {
  double time_s;
  json values;
  std::optional<std::array<float, 68>> moves = std::nullopt;
};

class ParticleBrushNode : public qv::test::TwinFixture {
 protected:
  void SetUp() override { open("particleBrush", {32, 32}, qv::test::hills_picture); }

  double limit() const {
    const WGPULimits& limits = gpu().limits();
    return static_cast<double>(std::min<uint64_t>(limits.maxBufferSize, limits.maxStorageBufferBindingSize));
  }

  // A fresh node and a fresh twin draw the frames in order; each frame's
  // GPU pixels must match the twin's. Tolerance: 4e-3 absolute plus 4e-3 of
  // the value (binary16 trails; the platform exp moves particles by a few
  // ulps); pixels whose bounds differ (a centre within 1/256 pixel of a
  // stroke's edge, and what the fade spreads of it) or whose coverage is
  // below 2e-3 (the straight colour divides by it) are skipped, at most a
  // third of the picture.
  void check_sequence(const char* why, const std::vector<Frame>& frames) {
    SCOPED_TRACE(why);
    auto node = qv::node(gpu(), "particleBrush");
    ASSERT_TRUE(node);
    qv::fx::particle_brush::model::Twin twin(pixels_, size_);
    const auto keys = *node->keys();
    for (size_t f = 0; f < frames.size(); ++f) {
      SCOPED_TRACE("frame " + std::to_string(f) + " at " + std::to_string(frames[f].time_s) + " s");
      const qv::StepClock clock = qv::test::clock_of(frames[f].moves);
      auto got = qv::test::apply_node(gpu(), *node, source_, size_, frames[f].values, frames[f].time_s, clock);
      ASSERT_TRUE(got.ok()) << got.message();
      const auto params = qv::test::params_of(keys, frames[f].values);
      const auto start = qv::test::start_of(keys, "particleBrush", frames[f].values, frames[f].time_s, clock);
      const auto brush = qv::fx::particle_brush::resolve_brush(params, qv::test::render_defaults("particleBrush"),
                                                               limit());
      const bool live = start.moves.head.y > 0.001 && start.moves.head.x > 0.5;
      const auto want = twin.frame(brush, start.time_s, start.moves, live);
      ASSERT_TRUE(want.has_value()) << "the twin covers this case";
      const auto match = qv::test::expect_pixels_near(*got, *want, size_.width, 4e-3f, 4e-3f);
      EXPECT_LT(match.fragile, size_.width * size_.height / 3) << "most pixels are compared";
      if (::testing::Test::HasFailure()) return;
    }
  }
};

TEST_F(ParticleBrushNode, RegistryAnswersParticleBrush) {
  qv::test::expect_node_is(*node_, "particleBrush", 58);
}

TEST_F(ParticleBrushNode, StepsMatchTheTwin) {
  const json d = defaults();
  check_sequence("render defaults: a reset, then a step a frame",
                 {{0, d}, {1.0 / 60, d}, {2.0 / 60, d}, {5.0 / 60, d}, {11.0 / 60, d}});
  const json wild = with({{"flow", 4}, {"scale", 3}, {"spring", 2}, {"drag", 0.5}, {"stretch", 4}, {"orbit", 1},
                          {"orbitSpeed", 2}, {"size", 3}, {"diffuse", 0}, {"decay", 0.6}, {"tailFade", 0}});
  check_sequence("a strong flow, long tails, a wide orbit", {{0, wild}, {0.05, wild}, {0.1, wild}, {0.15, wild}});
  const json lit = with({{"cut", 0.3}, {"depth", 1.5}, {"scatter", 1}, {"zoom", 2}, {"lifeMin", 0.2},
                         {"lifeMax", 0.3}, {"emissiveGain", 3}, {"opacity", 1}});
  check_sequence("a high cut, deep relief, short lives", {{0, lit}, {0.1, lit}, {0.2, lit}, {0.3, lit}});
  // 1,025 = 32 * 32 + 1: the last instance of the stroke draw holds one particle.
  const json one_over = with({{"count", 1025}});
  check_sequence("an instance of a single particle", {{0, one_over}, {1.0 / 60, one_over}});
}

TEST_F(ParticleBrushNode, JumpsResetsAndRestartsMatchTheTwin) {
  const json d = with({{"flow", 2}, {"size", 2.5}});
  check_sequence("a jump resets at the frame's tick, twice when drawn twice",
                 {{0, d}, {1, d}, {1, d}, {1 + 1.0 / 60, d}, {1 + 1.0 / 60, d}});
  check_sequence("time running back starts over", {{0.5, d}, {0.6, d}, {0.2, d}, {0.25, d}});
  check_sequence("the first frame twice", {{0, d}, {0, d}, {1.0 / 60, d}});
  check_sequence("a new count starts over",
                 {{0, d}, {1.0 / 60, d}, {2.0 / 60, with({{"count", 1500}, {"flow", 2}, {"size", 2.5}})}});
  check_sequence("a time that is not finite is time 0",
                 {{std::numeric_limits<double>::quiet_NaN(), d}, {std::numeric_limits<double>::infinity(), d}});
}

TEST_F(ParticleBrushNode, UnderlayPixelScaleAndFallbacksMatchTheTwin) {
  check_sequence("underlay 1 shows the picture under the strokes",
                 {{0, with({{"underlay", 1}})}, {0.05, with({{"underlay", 1}})}});
  check_sequence("pixel scale 2 widens the default stroke",
                 {{0, with({{"__pixelScale", 2}})}, {1.0 / 60, with({{"__pixelScale", 2}})}});
  const json odd = with({{"size", "big"}, {"flow", json::object()}, {"decay", nullptr}, {"opacity", "0.5"}});
  check_sequence("unreadable values take the defaults", {{0, odd}, {1.0 / 60, odd}});
}

TEST_F(ParticleBrushNode, MovingStrokesMatchTheTwin) {
  const json d = defaults();
  const auto swell = moves_block({1, 1, 0, 0}, {{7, 8, 1, 0.8f}, {0.3f, 0, 0, 0}});
  const auto shift = moves_block({1, 1, 0, 0}, {{7, 8, 3, 1}, {0.3f, 0, 0, 0}});
  const struct {
    const char* why;
    std::vector<Frame> frames;
  } rows[] = {
      {"moves: strokes swell", {{0, d, swell}, {1.0 / 60, d, swell}}},
      {"moves: a shift carries strokes", {{0, d, shift}, {1.0 / 60, d, shift}}},
      // The plain and the moving programs take turns on one particle buffer:
      // each picks up the particles where the other left them.
      {"moves start and stop between frames",
       {{0, d}, {1.0 / 60, d, swell}, {2.0 / 60, d, swell}, {3.0 / 60, d}, {3.0 / 60, d}}},
      {"a shift for one frame, then for a frame of five steps",
       {{0, d}, {1.0 / 60, d, shift}, {2.0 / 60, d}, {7.0 / 60, d, shift}, {8.0 / 60, d}}},
  };
  for (const auto& row : rows) check_sequence(row.why, row.frames);
}

TEST_F(ParticleBrushNode, AnEmptyTrailAndTheUnderlay) {
  // A grey darker than the cut hides every particle: the output is clear, or
  // the picture itself with underlay 1.
  const auto grey = qv::test::picture(size_, [](uint32_t, uint32_t) { return Rgba{0.3f, 0.3f, 0.3f, 1}; });
  auto dark = qv::test::upload_half(gpu(), size_, grey, "test.grey");
  ASSERT_TRUE(dark.ok()) << dark.message();
  const json hidden = with({{"cut", 0.6}});
  for (double t : {0.0, 1.0 / 60, 0.1}) {
    auto clear = qv::test::apply_node(gpu(), *node_, *dark, size_, hidden, t, {});
    ASSERT_TRUE(clear.ok()) << clear.message();
    for (const Rgba& px : *clear) ASSERT_EQ(px, (Rgba{0, 0, 0, 0})) << t;
  }
  auto node = qv::node(gpu(), "particleBrush");
  auto picture = qv::test::apply_node(gpu(), *node, *dark, size_, with({{"cut", 0.6}, {"underlay", 1}}), 0, {});
  ASSERT_TRUE(picture.ok()) << picture.message();
  for (const Rgba& px : *picture) ASSERT_EQ(px, grey[0]) << "the picture unchanged";
}

// The stroke divisions over what they divide: corners snapped to 256ths of
// a pixel over half sizes (on screen, at the edges, off it, and -0), odd
// sizes too, and heads' clip x over w, each beside another row or a tiny
// lane. Every quotient has the corrected bits in both stages (a fragment
// flushes subnormals). The named rows show where the quick steps hold.
TEST_F(ParticleBrushNode, TheStrokeDivisionKeepsTheCorrectedBits) {
  struct Named {
    float a, b;
    bool taken;
    const char* why;
  };
  const Named named[] = {
      {12345.0f / 256, 960, true, "a mid-screen corner of a 1920 wide frame"},
      {1.0f / 256, 48.5f, true, "a corner near the left edge, odd half size"},
      {1920, 960, true, "the right edge, a whole quotient"},
      {0.0f, 960, false, "a corner at 0: the fused steps decide its sign"},
      {-0.0f, 960, false, "a corner at -0"},
      {1e-30f, 3, false, "a tiny value"},
  };
  std::vector<std::pair<float, float>> rows;
  for (const Named& n : named) rows.push_back({n.a, n.b});
  constexpr int sweep_rows = 4099;
  for (float width : {1.0f, 32.0f, 97.0f, 1080.0f, 1081.0f, 1920.0f, 1921.0f, 4096.0f}) {
    const float last = 256.0f * width;
    for (float n : {0.0f, -0.0f, 1.0f, 2.0f, 255.0f, 256.0f, last - 1, last, last + 1, -1.0f, -last, 3 * last}) {
      rows.push_back({n / 256.0f, width / 2});
    }
    for (float n = 3; n < last - 1; n += std::max(1.0f, std::floor(last / sweep_rows))) {
      rows.push_back({n / 256.0f, width / 2});
    }
  }
  for (int i = -300; i <= 300; ++i)
    for (float w : {0.001f, 0.37f, 1.0f, 2.5f, 9.0f}) rows.push_back({i * 0.01f * w + 1e-4f, w});

  using qv::look::Lane;
  using qv::look::Stage;
  const std::string root = QV_SOURCE_DIR "/engine/render";
  const std::string module = "shared/wgsl/divide.wgsl";
  std::vector<uint32_t> pairs, singles;
  for (size_t i = 0; i < rows.size(); ++i) {
    const auto [a, b] = rows[i];
    const auto [c, d] = i % 3 == 0 ? std::pair<float, float>{1e-30f, 3.0f} : rows[(i * 7 + 1) % rows.size()];
    for (float v : {a, c, b, d}) pairs.push_back(std::bit_cast<uint32_t>(v));
    for (float v : {a, b}) singles.push_back(std::bit_cast<uint32_t>(v));
  }
  auto quick = qv::look::run_wgsl_function(
      gpu(), root, {module, "residualDivideQuick", {Lane::f32, Lane::f32}, Lane::vec2f}, singles);
  ASSERT_TRUE(quick.ok()) << quick.message();
  ASSERT_EQ(quick->size(), rows.size() * 2);
  for (size_t i = 0; i < std::size(named); ++i) {
    EXPECT_EQ(std::bit_cast<float>((*quick)[2 * i + 1]), named[i].taken ? 1.0f : 0.0f)
        << named[i].why << ": " << named[i].a << " / " << named[i].b;
  }
  // The pairs mix lanes the quick steps take and decline, both ways.
  auto taken = [&](size_t row) { return std::bit_cast<float>((*quick)[2 * row + 1]) == 1.0f; };
  bool x_only = false, y_only = false;
  for (size_t i = 0; i < rows.size(); ++i) {
    const bool y = i % 3 != 0 && taken((i * 7 + 1) % rows.size());
    x_only |= taken(i) && !y;
    y_only |= !taken(i) && y;
  }
  EXPECT_TRUE(x_only && y_only) << "the pairs mix taken and declined lanes both ways";
  for (Stage stage : {Stage::compute, Stage::fragment}) {
    SCOPED_TRACE(stage == Stage::compute ? "compute" : "fragment");
    auto got = qv::look::run_wgsl_function(
        gpu(), root, {module, "residualDivideFusedQuick2", {Lane::vec2f, Lane::vec2f}, Lane::vec2f, stage}, pairs);
    ASSERT_TRUE(got.ok()) << got.message();
    ASSERT_EQ(got->size(), rows.size() * 2);
    size_t wrong = 0;
    for (size_t i = 0; i < rows.size(); ++i) {
      for (size_t lane = 0; lane < 2; ++lane) {
        const float a = std::bit_cast<float>(pairs[4 * i + lane]), b = std::bit_cast<float>(pairs[4 * i + 2 + lane]);
        const uint32_t want = std::bit_cast<uint32_t>(qv::look::residual_divide_fused(a, b));
        if ((*got)[2 * i + lane] != want && ++wrong <= 5)
          ADD_FAILURE() << a << " / " << b << ": got " << std::hex << (*got)[2 * i + lane] << ", want " << want
                        << std::dec;
      }
    }
    EXPECT_EQ(wrong, 0u);
  }
}

TEST_F(ParticleBrushNode, SoundMovesWithoutABlockFail) {
  qv::test::expect_moves_refused(draw(with({{"moves", json::array({{{"area", "whole"}, {"mark", "lift"}}})}})),
                                 "particleBrush");
}

}  // namespace
