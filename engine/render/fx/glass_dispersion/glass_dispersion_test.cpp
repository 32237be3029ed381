#include "render/fx/glass_dispersion/glass_dispersion.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "render/fx/glass_dispersion/glass_dispersion_model.h"
#include "render/fx/glass_dispersion/params.h"
#include "render/gpu/gpu_testing.h"
#include "render/js/js.h"
#include "render/node/effect_kit.h"
#include "render/node/effect_testing.h"

namespace {

using nlohmann::json;
using Rgba = std::array<float, 4>;

constexpr qv::Size size{32, 32};

// A dark ground with a bright disc (the subject) and an uncovered corner.
std::vector<Rgba> source_pixels(qv::Size s) {
  std::vector<Rgba> out;
  for (uint32_t y = 0; y < s.height; ++y)
    for (uint32_t x = 0; x < s.width; ++x) {
      const float dx = static_cast<float>(x) - s.width * 0.45f, dy = static_cast<float>(y) - s.height * 0.5f;
      const bool disc = dx * dx + dy * dy < s.width * s.width * 0.09f;
      const float a = x < s.width / 8 && y < s.height / 8 ? 0.0f : 1.0f;
      const float u = qv::test::half(static_cast<float>(x) / static_cast<float>(s.width));
      out.push_back(disc ? Rgba{0.875f, 0.5f, qv::test::half(0.25f + u * 0.5f), a} : Rgba{0.0625f, 0.0625f, u * 0.25f, a});
    }
  return out;
}

constexpr qv::Size canvas_size{16, 16};

json with(const json& over) { return qv::test::render_defaults("glassDispersion", over); }

using Case = qv::test::EffectCase;
using qv::test::moves_block;

class GlassDispersionNode : public qv::test::GpuTest {
 protected:
  void SetUp() override {
    for (int i = 0; i < 2; ++i) {
      const qv::Size s = i == 0 ? size : canvas_size;
      auto up = qv::test::upload_half(gpu(), s, pictures_[i], "test.glassDispersion.source");
      ASSERT_TRUE(up.ok()) << up.message();
      sources_[i] = *up;
    }
    node_ = qv::fx::glass_dispersion::node(gpu());
  }

  // GPU pixels against the CPU twin. Tolerance: 4e-3 absolute plus 4e-3 of
  // the value (binary16 output; the platform pow and cosine of the tone and
  // the tints); pixels whose result hangs on a threshold, a block border or
  // a sparkle roll are skipped, fewer than a tenth.
  void check(const std::vector<Case>& cases) {
    qv::test::expect_cases_match_twin(
        gpu(), *node_, [&](const Case& c) -> const qv::Target& { return *sources_[c.canvas ? 1 : 0]; }, size,
        std::span<const Case>(cases), {4e-3f, 4e-3f, size.width * size.height / 10}, [&](const auto& in) {
          auto b = qv::fx::glass_dispersion::pack_params(in.params, size, in.start.loop);
          b.needsEdge = in.start.moves.head.z;
          const int i = in.c.canvas ? 1 : 0;
          return qv::fx::glass_dispersion::model::draw(pictures_[i], i == 0 ? size : canvas_size, b, in.start.moves);
        });
  }

  std::vector<Rgba> pictures_[2] = {source_pixels(size), source_pixels(canvas_size)};
  std::optional<qv::Target> sources_[2];
  std::unique_ptr<qv::Node> node_;
};

TEST_F(GlassDispersionNode, PixelsMatchTheTwin) {
  check({
      {"voxels at the render defaults, small blocks", with({{"blockSize", 6}}), 0.5},
      {"slices, scattered", with({{"blockSize", 6}, {"subjectStyle", "smooth"}, {"scatter", 0.6}}), 1.1},
      {"blown left, long streaks, big size variance",
       with({{"blockSize", 5}, {"direction", "left"}, {"streak", 9}, {"sizeVar", 1.5}, {"scatter", 0.4}}), 0.2},
      {"all tones glass, glossy, bright gain",
       with({{"blockSize", 6}, {"hiGlass", 1}, {"loGlass", 1}, {"glossiness", 1.4}, {"emissiveGain", 2}}), 2.3},
      {"no refraction, half background", with({{"blockSize", 6}, {"refraction", 0}, {"backgroundOpacity", 0.5}}), 0},
      {"pixel scale 0.5: four looks a pixel", with({{"blockSize", 6}, {"__pixelScale", 0.5}}), 0.5},
      {"canvas at pixel scale 2", with({{"blockSize", 8}, {"__pixelScale", 2}}), 0.5, {}, true},
  });
}

TEST_F(GlassDispersionNode, SoundMovesMatchTheTwin) {
  check({
      {"moves: a lift", with({{"blockSize", 6}}), 0.5, moves_block({1, 1, 0, 0}, {{7, 8, 1, 0.8f}, {0.3f, 0, 0, 0}})},
      {"moves: a shift down sonar rings", with({{"blockSize", 6}}), 0.5,
       moves_block({1, 1, 0, 0}, {{7, 2, 3, 1}, {0.3f, 0, 0, 0}})},
      {"moves: a cut on edges reads edge features", with({{"blockSize", 6}}), 0.5,
       moves_block({1, 1, 1, 0}, {{6, 8, 4, 1}, {0.1f, 0, 0, 0}})},
  });
}

TEST_F(GlassDispersionNode, SoundMovesNeedTheirBlock) {
  qv::test::expect_moves_refused(
      qv::test::apply_node(gpu(), *node_, *sources_[0], size, with({{"moves", json::array({{{"mark", "lift"}}})}}), 0,
                           qv::test::clock_of({})),
      "glassDispersion");
}

}  // namespace
