/*
 * Draws one small synthetic picture through the crystal node on the GPU and compares the result
 * with the CPU twin. SetUp uploads the pixels and builds the node; check() then passes its cases
 * to the shared comparer with a callback that packs the twin's block from the same parameters and
 * start state. Both sides read the fixture's one pixel list, so a mismatch points to the drawing
 * and not to the input. The last test covers sound moves that arrive without their block.
 */
#include "render/fx/crystal/crystal.h"

#include <gtest/gtest.h>

#include <vector>

#include "render/fx/crystal/crystal_model.h"
#include "render/fx/crystal/params.h"
#include "render/gpu/gpu_testing.h"
#include "render/node/effect_kit.h"
#include "render/node/effect_testing.h"

namespace {

using nlohmann::json;
using qv::fx::crystal::model::Rgba;
using qv::test::moves_block;

constexpr qv::Size size{32, 32};

// A tone ramp from black to white across, hues down, and an uncovered
// corner: shadows fire glow boxes, midtones and highlights the facets.
std::vector<Rgba> source_pixels() {
  std::vector<Rgba> out;
  for (uint32_t y = 0; y < size.height; ++y)
    for (uint32_t x = 0; x < size.width; ++x) {
      // Both axes divide by 31, the last index of a 32 pixel side, so the ramp ends at exactly 1;
      // another size needs another divisor. The values go through half() before they are stored
      // because the twin reads these same floats while the GPU gets them through upload_half.
      const float u = qv::test::half(static_cast<float>(x) / 31.0f), v = qv::test::half(static_cast<float>(y) / 31.0f);
      const float a = x < 4 && y < 4 ? 0.0f : 1.0f;
      out.push_back({u, qv::test::half(u * (1.0f - v * 0.5f)), qv::test::half(u * v), a});
    }
  return out;
}

json with(const json& over) { return qv::test::render_defaults("crystal", over); }

using Case = qv::test::EffectCase;

class CrystalNode : public qv::test::GpuTest {
 protected:
  void SetUp() override {
    auto up = qv::test::upload_half(gpu(), size, pixels_, "test.crystal.source");
    ASSERT_TRUE(up.ok()) << up.message();
    source_ = *up;
    node_ = qv::fx::crystal::node(gpu());
  }

  // GPU pixels against the CPU twin. Tolerance: 4e-3 absolute plus 4e-3 of
  // the value (binary16 output; the platform pow and cosine of the tone and
  // sheen); pixels on a Bayer, sparkle or field threshold are skipped (a
  // cell near its Bayer threshold counts whole), fewer than a fifth.
  void check(const std::vector<Case>& cases) {
    qv::test::expect_cases_match_twin(gpu(), *node_, *source_, size, cases, {4e-3f, 4e-3f, size.width * size.height / 5},
                                      [&](const auto& in) {
                                        // The loop clock, field and moves come from the start
                                        // state of the case being drawn. pack_params leaves
                                        // needsEdge at 0, so it is copied from the moves head
                                        // here; without that the twin would lack the flag in the
                                        // case that cuts on edges.
                                        auto b = qv::fx::crystal::pack_params(in.params, size, in.start.loop);
                                        b.needsEdge = in.start.moves.head.z;
                                        return qv::fx::crystal::model::draw(pixels_, b, in.start.field, in.start.moves);
                                      });
  }

  std::vector<Rgba> pixels_ = source_pixels();
  std::optional<qv::Target> source_;
  std::unique_ptr<qv::Node> node_;
};

TEST_F(CrystalNode, PixelsMatchTheTwin) {
  check({
      {"render defaults, small cells", with({{"cellSize", 6}}), 0.5},
      {"inverted, long shards, glossy", with({{"cellSize", 6}, {"invert", true}, {"shardLength", 120}, {"glossiness", 1}}), 1.2},
      {"dots on the base, rich colour", with({{"cellSize", 5}, {"bgPattern", "dots"}, {"colorRichness", 1.2}}), 0.2},
      {"grid on the base, no dispersion", with({{"cellSize", 6}, {"bgPattern", "grid"}, {"dispersion", 0}}), 0.2},
      {"mesh, bright gain, half paper",
       with({{"cellSize", 6}, {"bgPattern", "mesh"}, {"emissiveGain", 2.5}, {"backgroundOpacity", 0.5}}), 3.1},
      {"wobbling", with({{"cellSize", 6}, {"animAmount", 1}, {"shimmerSpeed", 0.8}}), 2.2},
  });
}

TEST_F(CrystalNode, FieldMotionMatchesTheTwin) {
  check({
      {"field ripple with a gap", with({{"cellSize", 6}, {"fieldMode", "ripple"}, {"fieldGap", 0.5}}), 0.7},
      {"field contour, replace, palette",
       with({{"cellSize", 6}, {"fieldMode", "contour"}, {"fieldBlend", "replace"}, {"fieldPalette", "lime"}}), 1.1},
  });
}

TEST_F(CrystalNode, SoundMovesMatchTheTwin) {
  check({
      {"moves: a lift", with({{"cellSize", 6}}), 0.5, moves_block({1, 1, 0, 0}, {{7, 8, 1, 0.8f}, {0.3f, 0, 0, 0}})},
      {"moves: a shift warps twice", with({{"cellSize", 6}}), 0.5,
       moves_block({1, 1, 0, 0}, {{7, 2, 3, 1}, {0.3f, 0, 0, 0}})},
      {"moves: a cut on edges reads edge features", with({{"cellSize", 6}}), 0.5,
       moves_block({1, 1, 1, 0}, {{6, 8, 4, 1}, {0.1f, 0, 0, 0}})},
  });
}

// The parameters ask for a lift while the clock carries no moves block, so the node has to return
// an error that names the effect rather than draw the picture without the move.
TEST_F(CrystalNode, SoundMovesNeedTheirBlock) {
  qv::test::expect_moves_refused(
      qv::test::apply_node(gpu(), *node_, *source_, size, with({{"moves", json::array({{{"mark", "lift"}}})}}), 0,
                           qv::test::clock_of({})),
      "crystal");
}

}  // namespace
