#include "render/fx/glass_dispersion/glass_dispersion.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <optional>
#include <utility>
#include <vector>

#include "render/fx/glass_dispersion/glass_dispersion_model.h"
#include "render/fx/glass_dispersion/params.h"
#include "render/gpu/gpu_testing.h"
#include "render/gpu/readback.h"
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

// The source of `s` with awkward values along the last row and column:
// HDR, negatives, -0, binary16 subnormals, alpha 0 and 0.5.
std::vector<Rgba> edge_pixels(qv::Size s) {
  std::vector<Rgba> out = source_pixels(s);
  const float sub = 5.9604645e-8f;  // the least binary16 subnormal, 2^-24
  const Rgba odd[] = {{300.0f, -2.5f, -0.0f, 1.0f},    {sub, -sub, 65504.0f, 0.5f}, {-0.0f, 17.25f, -40.0f, 0.0f},
                      {3 * sub, 0.0f, -0.0f, 0.5f},     {1e4f, -1e4f, 2.0f, 0.0f},   {-0.0f, -0.0f, -0.0f, 1.0f},
                      {0.5f, 1020.0f, -sub, 0.5f}};
  size_t k = 0;
  for (uint32_t y = 0; y < s.height; ++y) out[y * s.width + s.width - 1] = odd[k++ % std::size(odd)];
  for (uint32_t x = 0; x < s.width; ++x) out[(s.height - 1) * s.width + x] = odd[k++ % std::size(odd)];
  return out;
}

// The raw output bytes of one apply of `node` to `source`, into an output of
// `out` (the source's size when empty), with the sound moves `moves`.
std::vector<std::byte> raw_apply(qv::Gpu& gpu, qv::Node& node, const qv::Target& source, const json& values,
                                 double time_s, std::optional<qv::Size> out = std::nullopt,
                                 const std::optional<std::array<float, 68>>& moves = std::nullopt) {
  qv::Target output = gpu.target(out.value_or(source.size), "test.glassDispersion.output");
  auto drawn = gpu.scoped([&]() -> qv::Result<void> {
    qv::Frame frame = gpu.frame();
    QV_TRY(node.apply(gpu, frame, source, output, time_s, values, qv::test::clock_of(moves)));
    frame.submit();
    return {};
  });
  EXPECT_TRUE(drawn.ok()) << drawn.message();
  auto bytes = qv::read_pixels(gpu, output);
  EXPECT_TRUE(bytes.ok()) << bytes.message();
  return bytes.ok() ? *bytes : std::vector<std::byte>{};
}

// The index of the first byte where `a` and `b` differ (their size if none).
size_t first_difference(const std::vector<std::byte>& a, const std::vector<std::byte>& b) {
  size_t i = 0;
  while (i < a.size() && i < b.size() && a[i] == b[i]) ++i;
  return i;
}

// The source `pixels` of `size`, drawn by `want` and by `got` with `values`
// at `time_s`: the same bytes.
void expect_same_draw(qv::Gpu& gpu, qv::Node& want, qv::Node& got, qv::Size size, const std::vector<Rgba>& pixels,
                      const json& values, double time_s, std::optional<qv::Size> out = std::nullopt,
                      const std::optional<std::array<float, 68>>& moves = std::nullopt) {
  auto source = qv::test::upload_half(gpu, size, pixels, "test.glassDispersion.edges");
  ASSERT_TRUE(source.ok()) << source.message();
  const auto drawn = raw_apply(gpu, want, *source, values, time_s, out, moves);
  const auto got_drawn = raw_apply(gpu, got, *source, values, time_s, out, moves);
  ASSERT_FALSE(drawn.empty());
  EXPECT_TRUE(got_drawn == drawn) << "first differing byte " << first_difference(got_drawn, drawn);
}

// The same with the edge source of `size`.
void expect_same_draw(qv::Gpu& gpu, qv::Node& want, qv::Node& got, qv::Size size, const json& values, double time_s,
                      std::optional<qv::Size> out = std::nullopt,
                      const std::optional<std::array<float, 68>>& moves = std::nullopt) {
  expect_same_draw(gpu, want, got, size, edge_pixels(size), values, time_s, out, moves);
}

// Above pixel scale 1 the scale-one program reads the document picture, and
// both programs draw each document pixel's look once into the look picture
// where it has at most 9/10 of the output's texels: the output must be byte
// for byte what a node without them draws, here with reads past the edges
// (strong refraction, long streaks), with and without sound moves, for a
// source of the output's size and a smaller one, just above pixel scale 1
// (no look picture), near the bound, well above it, one column wide (a
// look picture of the stand-in's size), with whole quotients, and just below
// and at pixel scale 64 (the show program's bound).
TEST_F(GlassDispersionNode, PicturesDrawWhatTheNodeWithoutThemDraws) {
  struct Scaled {
    qv::Size size;
    double scale;
    std::optional<qv::Size> out;
    std::optional<std::array<float, 68>> moves;
  };
  const json look = {{"blockSize", 4}, {"refraction", 1.5}, {"streak", 24}};
  const auto shift = moves_block({1, 1, 0, 0}, {{7, 2, 3, 1}, {0.3f, 0, 0, 0}});
  const auto edges = moves_block({1, 1, 1, 0}, {{6, 8, 4, 1}, {0.1f, 0, 0, 0}});
  auto plain = qv::fx::glass_dispersion::node(gpu(), 0);
  for (const Scaled& c : {Scaled{{37, 23}, 1.5}, Scaled{{31, 17}, 1.001}, Scaled{{33, 19}, 3.7}, Scaled{{1, 4}, 2},
                          Scaled{{37, 23}, 1.6, std::nullopt, shift}, Scaled{{33, 19}, 2.5, std::nullopt, edges},
                          Scaled{{19, 13}, 2.2, qv::Size{37, 23}}, Scaled{{19, 13}, 1.7, qv::Size{35, 26}, shift},
                          Scaled{{37, 23}, 1.1}, Scaled{{19, 13}, 1.1, qv::Size{37, 23}}, Scaled{{60, 36}, 1.5},
                          Scaled{{19, 13}, 63.5, qv::Size{254, 128}}, Scaled{{19, 13}, 64, qv::Size{256, 130}}}) {
    SCOPED_TRACE(testing::Message() << c.size.width << "x" << c.size.height << " at pixel scale " << c.scale
                                    << (c.out ? ", onto a larger output" : "") << (c.moves ? ", moving" : ""));
    expect_same_draw(gpu(), *plain, *node_, c.size, with(qv::js::merge(look, {{"__pixelScale", c.scale}})), 0.5, c.out,
                     c.moves);
  }

  // One node through a pixel scale change, a size change and a time change:
  // each frame as a fresh node without the picture draws it.
  struct Step {
    qv::Size size;
    double scale, time_s;
  };
  auto kept = qv::fx::glass_dispersion::node(gpu());
  for (const Step& s : {Step{{37, 23}, 1.5, 0.5}, Step{{37, 23}, 2.5, 0.5}, Step{{38, 23}, 2.5, 0.5},
                        Step{{38, 23}, 2.5, 1.3}}) {
    SCOPED_TRACE(testing::Message() << s.size.width << "x" << s.size.height << " at pixel scale " << s.scale
                                    << ", time " << s.time_s);
    auto fresh = qv::fx::glass_dispersion::node(gpu(), 0);
    expect_same_draw(gpu(), *fresh, *kept, s.size, with(qv::js::merge(look, {{"__pixelScale", s.scale}})), s.time_s);
  }
}

// The shard search takes only the steps the reach table holds for the cell:
// the output must be byte for byte what a node searching every step draws,
// with the subject on part of the picture (so that some cells reach no
// shard), shards blown both ways and scattered up and down, for both
// programs at pixel scales 1 and not 1, with long and single-step streaks,
// and with sound moves that shift points off the picture (so that some
// points fall in cells the table does not hold).
TEST_F(GlassDispersionNode, TheReachTableDrawsWhatTheFullSearchDraws) {
  struct Reach {
    qv::Size size;
    json values;
    std::optional<qv::Size> out;
    std::optional<std::array<float, 68>> moves;
  };
  const auto shift = moves_block({1, 1, 0, 0}, {{7, 2, 3, 1}, {0.9f, 0, 0, 0}});
  const json scattered = {{"blockSize", 4}, {"scatter", 2}, {"streak", 24}, {"sizeVar", 1.5}};
  auto full = qv::fx::glass_dispersion::node(gpu(), uint64_t{1} << 22, false);
  for (const Reach& c : {Reach{{64, 40}, scattered},
                         Reach{{64, 40}, qv::js::merge(scattered, {{"direction", "left"}, {"__pixelScale", 2.5}})},
                         Reach{{29, 21}, qv::js::merge(scattered, {{"__pixelScale", 1.7}}), qv::Size{49, 35}},
                         Reach{{64, 40}, {{"blockSize", 5}, {"streak", 1}, {"subjectStyle", "smooth"}}},
                         Reach{{64, 40}, qv::js::merge(scattered, {{"__pixelScale", 1.3}}), std::nullopt, shift},
                         Reach{{45, 30}, {{"blockSize", 4}, {"refraction", 1.5}}, qv::Size{64, 40}, shift},
                         Reach{{64, 40}, qv::js::merge(scattered, {{"direction", "left"}}), std::nullopt, shift}}) {
    SCOPED_TRACE(testing::Message() << c.size.width << "x" << c.size.height << " " << c.values.dump()
                                    << (c.out ? ", onto a larger output" : "") << (c.moves ? ", moving" : ""));
    expect_same_draw(gpu(), *full, *node_, c.size, with(c.values), 0.7, c.out, c.moves);
  }
}

// The shard table skips the cells a cell past the picture: the output must
// be byte for byte what a node filling every cell draws, for odd sizes,
// shards blown left and right, scattered, with long streaks, moves that
// shift points off the picture, and pixel scales 1, 1.7 and 2.5.
TEST_F(GlassDispersionNode, TheShardTableSkipsOnlyCellsTheSearchNeverReads) {
  struct Skip {
    qv::Size size;
    json values;
    std::optional<qv::Size> out;
    std::optional<std::array<float, 68>> moves;
  };
  bool found = false;
  auto every = qv::fx::glass_dispersion::shards_node(
      gpu(), qv::test::line_cut("if (any(sc >= params.resolution", "if (false) {", found));
  ASSERT_TRUE(found);
  const auto shift = moves_block({1, 1, 0, 0}, {{7, 2, 3, 1}, {0.9f, 0, 0, 0}});
  const json scattered = {{"blockSize", 4}, {"scatter", 2}, {"streak", 24}};
  const json left = qv::js::merge(scattered, {{"direction", "left"}});
  for (const Skip& c : {Skip{{37, 23}, scattered}, Skip{{37, 23}, left},
                        Skip{{41, 27}, qv::js::merge(left, {{"__pixelScale", 1.7}}), qv::Size{69, 45}},
                        Skip{{29, 19}, qv::js::merge(scattered, {{"__pixelScale", 2.5}}), qv::Size{71, 47}},
                        Skip{{37, 23}, scattered, std::nullopt, shift},
                        Skip{{33, 21}, qv::js::merge(left, {{"__pixelScale", 2.5}}), std::nullopt, shift},
                        Skip{{23, 37}, qv::js::merge(scattered, {{"__pixelScale", 1.7}, {"blockSize", 3}}),
                             std::nullopt, shift}}) {
    SCOPED_TRACE(testing::Message() << c.size.width << "x" << c.size.height << " " << c.values.dump()
                                    << (c.out ? ", onto a larger output" : "") << (c.moves ? ", moving" : ""));
    expect_same_draw(gpu(), *every, *node_, c.size, with(c.values), 0.7, c.out, c.moves);
  }
}

// Where the source is read texel by texel, the frosted reads load their
// texels from vectors worked out once per read site: the output must be byte
// for byte what a node reading each through the general path draws, for both
// programs (a source of the output's size; a smaller one onto the canvas),
// one and three reads (no refraction; refraction with a split), one and five
// taps (small blocks; huge ones), and sources one texel and two texels wide.
TEST_F(GlassDispersionNode, TexelReadsDrawWhatTheGeneralReadsDraw) {
  struct Read {
    const char* why;
    qv::Size size;
    json values;
    std::optional<qv::Size> out;
  };
  bool found = false;
  auto general = qv::fx::glass_dispersion::look_node(
      gpu(), qv::test::line_cut("return textureDimensions(docs).x <= 1u", "return false;", found));
  ASSERT_TRUE(found);
  const json one_one = {{"blockSize", 4}, {"refraction", 0}};
  const json three_one = {{"blockSize", 4}, {"refraction", 0.01}};
  const json one_five = {{"blockSize", 1000}, {"refraction", 0.0025}, {"subjectStyle", "smooth"}};
  const json three_five = {{"blockSize", 4}, {"refraction", 1.5}, {"streak", 24}, {"scatter", 2}};
  // Smooth slices, every tone glass: an output of a pixel or two still shows
  // its reads.
  const json all_glass = {{"subjectStyle", "smooth"}, {"hiGlass", 1}, {"midGlass", 1}, {"loGlass", 1}};
  for (const Read& c : {
           Read{"scale one, 1 read, 1 tap", {37, 23}, one_one},
           Read{"scale one, 3 reads, 1 tap", {37, 23}, three_one},
           Read{"scale one, 1 read, 5 taps", {37, 23}, one_five},
           Read{"scale one, 3 reads, 5 taps", {37, 23}, three_five},
           Read{"scale one, 3 reads, 5 taps, one texel", {1, 1}, qv::js::merge(three_five, all_glass)},
           Read{"scale one, 3 reads, 5 taps, two texels", {2, 1}, qv::js::merge(three_five, all_glass)},
           Read{"scale one, 1 read, 5 taps, two texels", {2, 1}, qv::js::merge(one_five, all_glass)},
           Read{"canvas, 1 read, 1 tap", {19, 13}, one_one, qv::Size{37, 23}},
           Read{"canvas, 3 reads, 1 tap", {19, 13}, three_one, qv::Size{37, 23}},
           Read{"canvas, 1 read, 5 taps", {19, 13}, one_five, qv::Size{37, 23}},
           Read{"canvas, 3 reads, 5 taps", {19, 13}, three_five, qv::Size{37, 23}},
           Read{"canvas, 3 reads, 5 taps, pixel scale 1.7", {19, 13},
                qv::js::merge(three_five, {{"__pixelScale", 1.7}}), qv::Size{37, 23}},
           Read{"canvas, 3 reads, 5 taps, one texel", {1, 1}, qv::js::merge(three_five, all_glass), qv::Size{7, 5}},
           Read{"canvas, 3 reads, 5 taps, two texels", {2, 1}, qv::js::merge(three_five, all_glass), qv::Size{9, 4}},
           Read{"canvas, 1 read, 5 taps, two texels", {2, 1}, qv::js::merge(one_five, all_glass), qv::Size{9, 4}},
       }) {
    SCOPED_TRACE(c.why);
    // A source this narrow has no room for the edge values: the disc's edge
    // gives its two texels other colours.
    const auto pixels = c.size.width > 2 ? edge_pixels(c.size) : source_pixels(c.size);
    expect_same_draw(gpu(), *general, *node_, c.size, pixels, with(c.values), 0.7, c.out);
  }
}

// A block size or pixel scale past the binary32 range is drawn as the
// shader reads it, an infinity: the same bytes as one just past it. A
// table wider than the device's largest side is not drawn: the same bytes
// as the node without a table, and no GPU error.
TEST_F(GlassDispersionNode, HugeSizesAndWideTablesDrawAsTheShaderReadsThem) {
  auto source = qv::test::upload_half(gpu(), {37, 23}, edge_pixels({37, 23}), "test.glassDispersion.edges");
  ASSERT_TRUE(source.ok()) << source.message();
  for (const char* key : {"blockSize", "__pixelScale"}) {
    SCOPED_TRACE(key);
    const auto drawn = raw_apply(gpu(), *node_, *source, with({{key, 1e39}}), 0.7, std::nullopt);
    ASSERT_FALSE(drawn.empty());
    EXPECT_TRUE(raw_apply(gpu(), *node_, *source, with({{key, 1e300}}), 0.7, std::nullopt) == drawn);
  }
  auto no_table = qv::fx::glass_dispersion::node(gpu(), uint64_t{1} << 22, true, false);
  expect_same_draw(gpu(), *no_table, *node_, {4000, 30}, with({{"blockSize", 1}, {"__pixelScale", 0.25}}), 0.7);
}

// The search reads the reach table: with a table that holds no step for any
// cell, both programs draw other pixels than the node with the true table.
TEST_F(GlassDispersionNode, TheSearchTakesTheStepsOfTheReachTable) {
  bool found = false;
  auto none = qv::fx::glass_dispersion::reach_node(
      gpu(), qv::test::line_cut("return vec4f(f32(bits)", "return vec4f(0.0);", found));
  ASSERT_TRUE(found);
  const json scattered = {{"blockSize", 4}, {"scatter", 2}, {"streak", 24}, {"sizeVar", 1.5}};
  auto source = qv::test::upload_half(gpu(), {64, 40}, edge_pixels({64, 40}), "test.glassDispersion.edges");
  ASSERT_TRUE(source.ok()) << source.message();
  // The scale-one program, then the canvas one onto a larger output.
  for (const auto& [scale, out] : {std::pair{1.0, qv::Size{64, 40}}, std::pair{1.7, qv::Size{96, 60}}}) {
    SCOPED_TRACE(testing::Message() << "pixel scale " << scale);
    const json values = with(qv::js::merge(scattered, {{"__pixelScale", scale}}));
    const auto drawn = raw_apply(gpu(), *node_, *source, values, 0.7, out);
    ASSERT_FALSE(drawn.empty());
    EXPECT_FALSE(raw_apply(gpu(), *none, *source, values, 0.7, out) == drawn);
  }
}

}  // namespace
