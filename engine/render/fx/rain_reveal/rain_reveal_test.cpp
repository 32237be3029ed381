#include "render/fx/rain_reveal/rain_reveal.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "render/fx/rain_reveal/params.h"
#include "render/fx/rain_reveal/pass.h"
#include "render/fx/rain_reveal/rain_reveal_model.h"
#include "render/gpu/gpu_testing.h"
#include "render/gpu/readback.h"
#include "render/js/js.h"
#include "render/node/effect_kit.h"
#include "render/node/node_fixture.h"
#include "render/node/registry.h"
#include "render/shaderc/bundle.h"
#include "render/shared/motion/field_live.h"

namespace {

using nlohmann::json;
using qv::fx::rain_reveal::model::Rgba;

constexpr qv::Size out_size{48, 32};

// A bright disc on darker hills, cut out at the bottom rows.
std::vector<Rgba> subject(qv::Size size) {
  return qv::test::picture(size, [&](uint32_t x, uint32_t y) -> Rgba {
    const float u = (x + 0.5f) / size.width, v = (y + 0.5f) / size.height;
    const float d = std::hypot(u - 0.4f, v - 0.4f);
    const float hill = 0.15f + 0.1f * std::sin(u * 7.0f) * std::cos(v * 5.0f);
    const float a = v > 0.85f ? 0.0f : 1.0f;
    if (d < 0.22f) return {0.9f, 0.85f - d, 0.6f, a};
    return {hill, hill * 0.8f, hill * 1.2f, a};
  });
}

// Hash noise of both polarities about a bright disc and a dark ground, a
// flat band on the right and a half-covered strip at the bottom: fine and
// coarse gradients in every direction, and places with none.
std::vector<Rgba> noisy(qv::Size size) {
  return qv::test::picture(size, [&](uint32_t x, uint32_t y) -> Rgba {
    uint32_t h = (x * 73856093u) ^ (y * 19349663u);
    h ^= h >> 13;
    h *= 0x5bd1e995u;
    h ^= h >> 15;
    const float n = static_cast<float>(h & 0xffffu) / 65535.0f - 0.5f;
    const float u = (x + 0.5f) / size.width, v = (y + 0.5f) / size.height;
    if (u > 0.75f) return {0.4f, 0.4f, 0.4f, 1.0f};
    const float base = std::hypot(u - 0.4f, v - 0.5f) < 0.25f ? 0.8f : 0.2f;
    return {base + 0.3f * n, 0.9f * base + 0.2f * n, 0.5f - 0.3f * n, v > 0.9f ? 0.5f : 1.0f};
  });
}

// Texels of `texel` bytes where `a` and `b` differ (all of them when the
// sizes differ).
size_t differing(const std::vector<std::byte>& a, const std::vector<std::byte>& b, size_t texel) {
  if (a.size() != b.size() || a.empty()) return std::max(a.size(), b.size()) / texel + 1;
  size_t n = 0;
  for (size_t i = 0; i < a.size(); i += texel) n += std::memcmp(a.data() + i, b.data() + i, texel) != 0;
  return n;
}

using Case = qv::test::EffectCase;

json with(const json& over) { return qv::test::render_defaults("rainReveal", over); }

class RainRevealNode : public qv::test::NodeFixture {
 protected:
  void SetUp() override {
    open("rainReveal", subject(out_size), out_size);
  }

  // GPU pixels against the twin. Drops are placed by the same f32 steps and
  // their births by exact comparisons, so most pixels agree closely; the
  // tolerance covers binary16 blending and the GPU's own atan2 where
  // contours steer the drops. Tolerance: 2e-3 absolute plus 2e-3 of the
  // value, with at most `most_differing` pixels beyond it (a coverage edge
  // one rounding away); every case draws drops on a hundred or more pixels.
  void check(const std::vector<Case>& cases, size_t most_differing, const std::vector<Rgba>* layer = nullptr,
             const qv::Target* layer_target = nullptr) {
    const auto keys = *node_->keys();
    for (const Case& c : cases) {
      SCOPED_TRACE(c.why);
      qv::StepClock clock;
      if (layer_target) clock.picture = *layer_target;
      auto got = qv::test::apply_node(gpu(), *node_, source_, out_size, c.values, c.time_s, clock);
      ASSERT_TRUE(got.ok()) << got.message();
      const qv::params::Params p = qv::test::params_of(keys, c.values);
      const qv::FrameStart start = qv::test::start_of(keys, "rainReveal", c.values, c.time_s, {});
      qv::fx::rain_reveal::Blocks b;
      b.params = qv::fx::rain_reveal::pack_rain_params(p, out_size, start.loop);
      b.field = start.field;
      b.moves = start.moves;
      b.field_live = qv::outline::has_field_motion(p);
      const qv::fx::rain_reveal::model::Picture src{pixels_, out_size};
      const qv::fx::rain_reveal::model::Picture plate{layer ? *layer : pixels_, out_size};
      const auto want = qv::fx::rain_reveal::model::draw(src, plate, out_size, b);
      ASSERT_TRUE(want.has_value()) << "the twin covers this case";
      size_t differing = 0, drawn = 0;
      for (size_t i = 0; i < want->size(); ++i) {
        bool near = true;
        for (int k = 0; k < 4; ++k) {
          const float w = (*want)[i].rgba[k];
          near = near && std::fabs((*got)[i][k] - w) <= 2e-3f + 2e-3f * std::fabs(w);
        }
        differing += !near;
        drawn += std::max({(*want)[i].rgba[0], (*want)[i].rgba[1], (*want)[i].rgba[2]}) > 0.05f;
      }
      EXPECT_LE(differing, most_differing) << "pixels beyond the tolerance";
      if (b.params.timing.z > 0) {
        EXPECT_GT(drawn, 40u) << "drops lit pixels";
      }
    }
  }

  // The blocks the node packs for `values` at `time_s` over an output of `size`.
  qv::fx::rain_reveal::Blocks blocks_of(const json& values, double time_s, qv::Size size) {
    const auto keys = *node_->keys();
    const qv::params::Params p = qv::test::params_of(keys, values);
    const qv::FrameStart start = qv::test::start_of(keys, "rainReveal", values, time_s, {});
    qv::fx::rain_reveal::Blocks b;
    b.params = qv::fx::rain_reveal::pack_rain_params(p, size, start.loop);
    b.field = start.field;
    b.moves = start.moves;
    b.field_live = qv::outline::has_field_motion(p);
    return b;
  }

  // The bytes of one frame `passes` draw from `source` into an output of
  // `size`: the output, the luminance map and the raw edge map.
  struct Drawn {
    std::vector<std::byte> out, lum, edge;
  };
  Drawn draw(qv::fx::rain_reveal::Passes& passes, const qv::Target& source, qv::Size size, const json& values,
             double time_s) {
    const qv::fx::rain_reveal::Blocks b = blocks_of(values, time_s, size);
    qv::Target output = gpu().target(size, "test.rainReveal.output");
    auto drawn = gpu().scoped([&]() -> qv::Result<void> {
      qv::Frame frame = gpu().frame();
      QV_TRY(passes.draw(gpu(), frame, source, source, output, b));
      frame.submit();
      return {};
    });
    EXPECT_TRUE(drawn.ok()) << drawn.message();
    Drawn d;
    if (!drawn.ok()) return d;
    auto out = qv::read_pixels(gpu(), output);
    auto lum = qv::read_pixels(gpu(), passes.lum_map());
    auto edge = qv::read_pixels(gpu(), passes.edge_map());
    EXPECT_TRUE(out.ok() && lum.ok() && edge.ok());
    if (out.ok()) d.out = std::move(*out);
    if (lum.ok()) d.lum = std::move(*lum);
    if (edge.ok()) d.edge = std::move(*edge);
    return d;
  }
};

TEST_F(RainRevealNode, AnswersRainRevealWithItsKeys) {
  qv::test::expect_node_is(*node_, "rainReveal", 61);
  EXPECT_FALSE(node_->reads_sound());
}

TEST_F(RainRevealNode, PixelsMatchTheCpuModel) {
  const std::vector<Case> cases = {
      {"render defaults, contours not followed", with({{"follow", 0}}), 0.7},
      {"later: drops in flight and splashes", with({{"follow", 0}, {"density", 400}}), 2.9},
      {"direction 180 rises: no splashes", with({{"follow", 0}, {"direction", 180}}), 1.1},
      {"no floor, no emerge", with({{"follow", 0}, {"floor", false}, {"emerge", 0}}), 1.9},
      {"no drops: the plate alone", with({{"density", 0}}), 0.5},
      {"transparent ground with a ghost", with({{"follow", 0}, {"transparent", true}, {"ghost", 0.6}}), 0.9},
      {"from shadows", with({{"follow", 0}, {"fromHighlights", false}, {"fromShadows", true}}), 1.4},
      {"from edges only", with({{"follow", 0}, {"fromHighlights", false}, {"fromEdges", true}}), 1.4},
      {"seed 5, long streaks, wide spread", with({{"follow", 0}, {"seed", 5}, {"streak", 3}, {"spread", 40}}), 2.2},
      {"pixel scale 0.5: 2 x 2 coverage samples", with({{"follow", 0}, {"__pixelScale", 0.5}}), 1.0},
      {"animated density, drip and brightness", with({{"follow", 0}, {"animate", true}, {"animAmount", 1}}), 1.6},
      {"render defaults: drops run along contours", with({}), 0.7},
  };
  check(cases, 4);
}

TEST_F(RainRevealNode, FieldPixelsMatchTheCpuModel) {
  const std::vector<Case> cases = {
      {"field contour carves the rain", with({{"follow", 0}, {"fieldMode", "contour"}, {"fieldGap", 0.3}}), 1.2},
      {"field palette tints the drops", with({{"follow", 0}, {"fieldMode", "ripple"}, {"fieldPalette", "ember"}}), 0.8},
  };
  check(cases, 4);
}

// Sound moves draw the rain into the moves post's scratch and the post
// draws it into the output: a lift of the highlights on a black picture
// answers nothing, so the frame is the one without moves (the post takes
// the premultiplied rain back to straight colour); a lift of the whole
// picture brightens it.
TEST_F(RainRevealNode, SoundMovesGoThroughTheMovesPost) {
  const std::vector<Rgba> black = qv::test::picture(out_size, [](uint32_t, uint32_t) -> Rgba { return {0, 0, 0, 1}; });
  auto up = qv::test::upload_half(gpu(), out_size, black, "test.rainReveal.black");
  ASSERT_TRUE(up.ok()) << up.message();
  const json v = with({{"follow", 0}, {"fromHighlights", false}, {"fromShadows", true}});
  auto plain = qv::test::apply_node(gpu(), *node_, *up, out_size, v, 1.1, {});
  const float hit = 10000 + 100 * 1024 + 1023;
  auto none = qv::test::apply_node(gpu(), *node_, *up, out_size, v, 1.1,
                                   qv::test::clock_of(qv::test::moves_block({1, 1, 0, 0}, {{1, 1, 1, 1}, {0, hit, 3, 3}})));
  auto lifted = qv::test::apply_node(gpu(), *node_, *up, out_size, v, 1.1,
                                     qv::test::clock_of(qv::test::moves_block({1, 1, 0, 0}, {{7, 8, 1, 0.8f}, {0.3f, 0, 0, 0}})));
  ASSERT_TRUE(plain.ok() && none.ok() && lifted.ok());
  size_t wet = 0, brighter = 0;
  for (size_t i = 0; i < plain->size(); ++i) {
    for (int k = 0; k < 4; ++k) EXPECT_NEAR((*none)[i][k], (*plain)[i][k], 2e-3f) << "pixel " << i << " channel " << k;
    wet += (*plain)[i][0] > 0.05f;
    brighter += (*lifted)[i][0] > (*plain)[i][0] + 0.01f;
  }
  EXPECT_GT(wet, 40u) << "the shadows shed drops";
  EXPECT_GT(brighter, 40u) << "the lift shows";
}

// The plate reads the layer's own picture when the step carries one; the
// drops still come from the source.
TEST_F(RainRevealNode, ThePlateReadsTheLayerPicture) {
  const std::vector<Rgba> layer = qv::test::picture(out_size, [](uint32_t x, uint32_t) -> Rgba {
    return {0.3f, 0.6f, 0.2f, x < 20 ? 0.02f : 0.7f};
  });
  auto up = qv::test::upload_half(gpu(), out_size, layer, "test.rainReveal.layer");
  ASSERT_TRUE(up.ok()) << up.message();
  check({{"a ghost of the layer, uncovered on the left", with({{"follow", 0}, {"ghost", 0.8}}), 1.2}}, 4, &layer, &*up);
}

// The luminance pass reads lumEncode from its table where a channel is a
// binary16 value above the linear toe. Its map matches the one of lumEncode
// worked out in place bit for bit, over every binary16 value in each
// channel (subnormals, negatives, infinities and NaNs take the fallback),
// at alpha 1 and at varied alphas.
TEST_F(RainRevealNode, TheEncodingTableMatchesTheEncodingInPlace) {
  bool found = false;
  qv::fx::rain_reveal::Passes shipped(gpu());
  qv::fx::rain_reveal::Passes in_place(
      gpu(), {.lum = qv::test::line_cut("if (c > 0.0031308 && (bits & 0x1fffu) == 0u) {", "if (false) {", found)});
  ASSERT_TRUE(found) << "the table read is not in the luminance pass once";
  const qv::Size size{512, 256};  // an emission grid of 512 x 256: one texel a source pixel
  for (const bool varied : {false, true}) {
    SCOPED_TRACE(varied ? "varied alphas" : "alpha 1");
    std::vector<std::byte> texels(size_t{size.width} * size.height * 8);
    for (uint32_t i = 0; i < 65536; ++i) {
      const _Float16 a = varied ? static_cast<_Float16>(static_cast<float>(i % 37) / 36.0f) : _Float16(1);
      uint16_t alpha;
      std::memcpy(&alpha, &a, 2);
      const uint16_t px[4] = {static_cast<uint16_t>(i), static_cast<uint16_t>(i + 21845),
                              static_cast<uint16_t>(i + 43690), alpha};
      std::memcpy(texels.data() + 8 * size_t{i}, px, 8);
    }
    auto up = gpu().upload(size, WGPUTextureFormat_RGBA16Float, texels, "test.rainReveal.everyHalf");
    ASSERT_TRUE(up.ok()) << up.message();
    const Drawn want = draw(in_place, *up, size, with({}), 0.7);
    const Drawn got = draw(shipped, *up, size, with({}), 0.7);
    ASSERT_EQ(got.lum.size(), size_t{size.width} * size.height * 4) << "one map texel a source pixel";
    EXPECT_EQ(differing(got.lum, want.lum, 4), 0u) << "luminance texels";
  }
}

// The coarse pass works out the Sobel over 4 x 4 boxes once a block; the
// edge pass's raw map and the frame match the Sobel worked out in place at
// every emission texel, bit for bit. The sizes are output sizes; the
// emission grid is 512 on the long side: grids ending 1, 2 and 3 texels past
// whole blocks (48 x 32, 37 x 23, 5 x 3 give 512 x 341, 318, 307), a single
// partial block row (1000 x 3 gives 512 x 2), partial block columns
// (23 x 37, 3 x 5) and whole blocks (1 x 1 and 8 x 8 give 512 x 512).
TEST_F(RainRevealNode, TheCoarsePassMatchesTheSobelInPlace) {
  bool found = false;
  const std::string sobel = qv::shaderc::module_prefix("fx/rain_reveal/rainSobel.wgsl");
  const std::string shared = qv::shaderc::module_prefix("fx/rain_reveal/rainShared.wgsl");
  const std::string in_place_sobel =
      "_ = coarse_tex;\n"
      "  let cc = c >> vec2u(2u);\n"
      "  let side = i32(params.loops.y);\n"
      "  var boxes: array<f32, 9>;\n"
      "  for (var k = 0; k < taps; k = k + 1) {\n"
      "    let at = cc + vec2i(k % 3 - 1, k / 3 - 1);\n"
      "    var sum = 0.0;\n"
      "    for (var j = 0; j < side * side; j = j + 1) {\n"
      "      sum = sum + " + sobel + "edgeLum(at * 4 + vec2i(j % side, j / side));\n"
      "    }\n"
      "    boxes[k] = sum / 16.0;\n"
      "  }\n"
      "  let cg = " + sobel + "edgeGradient(boxes);\n"
      "  let coarse = vec2f(" + shared + "rainLength(cg) / 4.0, " + sobel + "edgeTangent(cg.y, cg.x));";
  qv::fx::rain_reveal::Passes shipped(gpu());
  qv::fx::rain_reveal::Passes in_place(
      gpu(), {.edge = qv::test::line_cut("let coarse = textureLoad(coarse_tex,", in_place_sobel, found)});
  ASSERT_TRUE(found) << "the coarse read is not in the edge pass once";
  for (const qv::Size size : {qv::Size{48, 32}, qv::Size{37, 23}, qv::Size{5, 3}, qv::Size{1000, 3},
                              qv::Size{23, 37}, qv::Size{3, 5}, qv::Size{1, 1}, qv::Size{8, 8}}) {
    SCOPED_TRACE(std::to_string(size.width) + " x " + std::to_string(size.height));
    auto up = qv::test::upload_half(gpu(), size, noisy(size), "test.rainReveal.noisy");
    ASSERT_TRUE(up.ok()) << up.message();
    const Drawn want = draw(in_place, *up, size, with({{"density", 400}}), 1.3);
    const Drawn got = draw(shipped, *up, size, with({{"density", 400}}), 1.3);
    EXPECT_EQ(differing(got.edge, want.edge, 8), 0u) << "raw edge texels";
    EXPECT_EQ(differing(got.out, want.out, 8), 0u) << "output pixels";
  }
}

TEST_F(RainRevealNode, FramesStandAloneAndTheLoopCloses) {
  const json v = with({});
  auto a = qv::test::apply_node(gpu(), *node_, source_, out_size, v, 1.3, {});
  auto b = qv::test::apply_node(gpu(), *node_, source_, out_size, v, 6.3, {});
  auto c = qv::test::apply_node(gpu(), *node_, source_, out_size, v, 1.3, {});
  auto nan = qv::test::apply_node(gpu(), *node_, source_, out_size, v, std::numeric_limits<double>::quiet_NaN(), {});
  auto zero = qv::test::apply_node(gpu(), *node_, source_, out_size, v, 0, {});
  ASSERT_TRUE(a.ok() && b.ok() && c.ok() && nan.ok() && zero.ok());
  EXPECT_EQ(*c, *a) << "the same phase, the same drops";
  EXPECT_EQ(*nan, *zero) << "a time that is not finite draws as 0";
  size_t differ = 0;
  for (size_t i = 0; i < a->size(); ++i)
    for (int k = 0; k < 4; ++k) differ += std::fabs((*a)[i][k] - (*b)[i][k]) > 1e-3f;
  EXPECT_LE(differ, 8u) << "t and t + the loop span (up to the phase's own rounding)";

  qv::test::expect_moves_refused(
      qv::test::apply_node(gpu(), *node_, source_, out_size,
                           {{"moves", json::array({{{"area", "whole"}, {"mark", "lift"}}})}}, 0, {}),
      "rainReveal");
}

}  // namespace
