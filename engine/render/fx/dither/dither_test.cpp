#include "render/fx/dither/dither.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "render/fx/dither/blue_noise.h"
#include "render/fx/dither/dither_model.h"
#include "render/fx/dither/frame.h"
#include "render/fx/dither/params.h"
#include "render/fx/dither/pass.h"
#include "render/gpu/gpu_testing.h"
#include "render/gpu/readback.h"
#include "render/js/js.h"
#include "render/node/effect_kit.h"
#include "render/node/gpu_values.h"
#include "render/node/node_fixture.h"
#include "render/node/registry.h"

namespace {

using nlohmann::json;
using qv::fx::dither::model::Rgba;

using qv::test::half;
using qv::test::half_bytes;

// A colourful ramp over every luminance with a brighter-than-white row and,
// at the bottom, half-covered and uncovered rows; values exact in binary16.
std::vector<Rgba> source_pixels(qv::Size size) {
  return qv::test::picture(size, [&](uint32_t x, uint32_t y) -> Rgba {
    const float t = static_cast<float>(x + size.width * y) / static_cast<float>(size.width * size.height - 1);
    const float g = t * 3.7f - std::floor(t * 3.7f);
    const float gain = y + 4 == size.height ? 1.5f : 1.0f;
    const float a = y + 3 == size.height ? 0.5f : y + 2 == size.height ? 0.0f : 1.0f;
    return {t * gain, g * gain, (1.0f - t) * gain, a};
  });
}

// The render defaults.
json defaults() {
  return {{"pattern", "bayer4"},    {"scale", 4},           {"levels", 2},
          {"intensity", 1},         {"noise", 0.2},         {"gap", 0},
          {"invert", false},        {"brightness", 0},      {"contrast", 12},
          {"gamma", 1},             {"colorMode", "mono"},  {"foreground", "#111111"},
          {"background", "#fbfaf4"}, {"backgroundOpacity", 1}, {"edgeGlow", 0},
          {"emissiveGain", 1},      {"errorDiffusion", false}, {"cellRead", "pixel"},
          {"pixelShape", "square"}, {"palette", "ink"},     {"paletteMix", "tone"},
          {"animate", false},       {"ditherMotionMode", "off"}};
}
json with(const json& over) { return qv::js::merge(defaults(), over); }

struct Case {
  const char* why;
  json values;
  double time_s = 0;
  qv::Size size{16, 16};
  std::optional<std::array<float, 68>> moves;
};

class DitherNode : public qv::test::NodeFixture {
 protected:
  void SetUp() override {
    open_node("dither");
    auto blue = qv::fx::dither::decode_blue_noise(qv::fx::dither::blue_noise_module);
    ASSERT_TRUE(blue.ok());
    blue_ = *blue;
    values_.emplace(gpu());
  }

  qv::Result<std::vector<Rgba>> draw(const std::vector<Rgba>& pixels, qv::Size size, const json& values,
                                     double time_s, const qv::StepClock& clock) {
    auto up = gpu().upload(size, WGPUTextureFormat_RGBA16Float, half_bytes(pixels), "test.dither.source");
    if (!up.ok()) return up.error();
    return qv::test::apply_node(gpu(), *node_, *up, size, values, time_s, clock);
  }

  // GPU pixels against the CPU model. Tolerance: 2e-3 absolute plus 2e-3 of
  // the value (binary16 output keeps 11 significant bits; the platform's
  // pow, sine and division may differ in the last float bits); pixels whose
  // decision sits on its edge are skipped, and fewer than one in eight may be.
  void check(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.why);
      const std::vector<Rgba> pixels = source_pixels(c.size);
      qv::StepClock clock;
      clock.moves = c.moves;
      auto got = draw(pixels, c.size, c.values, c.time_s, clock);
      ASSERT_TRUE(got.ok()) << got.message();

      const qv::params::Params p = qv::params::Params::from_json(qv::fx::dither::key_names, c.values);
      auto blocks = qv::fx::dither::frame_blocks(p, clock, c.size, c.size, c.time_s);
      ASSERT_TRUE(blocks.ok()) << blocks.message();
      // Displaced dots and the sparkle hash with the GPU's sine and cosine.
      auto want = values_->settle([&] { return qv::fx::dither::model::draw(pixels, c.size, *blocks, blue_); });
      ASSERT_TRUE(want.has_value()) << "the model covers this case";

      const auto match = qv::test::expect_pixels_near(*got, *want, c.size.width, 2e-3f, 2e-3f);
      EXPECT_LT(match.fragile, want->size() / 8) << "most pixels are compared";
    }
  }

  // The GPU's printed cells against the twin's, bit for bit. `walks(blocks)`
  // says the case takes the sequential path it is listed under; with
  // `some_paper` the frame must leave some paper too.
  template <class Walks>
  void expect_exact(const std::vector<Case>& cases, Walks&& walks, bool some_paper) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.why);
      const std::vector<Rgba> pixels = source_pixels(c.size);
      auto got = draw(pixels, c.size, c.values, c.time_s, {});
      ASSERT_TRUE(got.ok()) << got.message();
      const qv::params::Params p = qv::params::Params::from_json(qv::fx::dither::key_names, c.values);
      auto blocks = qv::fx::dither::frame_blocks(p, {}, c.size, c.size, c.time_s);
      ASSERT_TRUE(blocks.ok());
      ASSERT_TRUE(walks(*blocks));
      auto want = qv::fx::dither::model::draw(pixels, c.size, *blocks, blue_);
      ASSERT_TRUE(want.has_value());
      int paper = 0;
      for (size_t i = 0; i < want->size(); ++i) {
        paper += (*got)[i][0] == 1.0f;
        for (size_t k = 0; k < 4; ++k)
          ASSERT_EQ((*got)[i][k], half((*want)[i].rgba[k]))
              << "pixel (" << i % c.size.width << ", " << i / c.size.width << ") channel " << k;
      }
      if (some_paper) {
        EXPECT_GT(paper, 0);
      }
    }
  }

  std::vector<float> blue_;
  // The GPU's pow for the twin's palette steps.
  std::optional<qv::test::GpuValues> values_;
};

TEST_F(DitherNode, RegistryAnswersDitherWithTheNode) {
  qv::test::expect_node_is(*node_, "dither", 70);
  EXPECT_TRUE(node_->host_kinds().empty());
  EXPECT_FALSE(node_->reads_sound());
}

TEST_F(DitherNode, RestingPixelsMatchTheCpuModel) {
  const std::vector<Case> cases = {
      {"render defaults", defaults()},
      {"bayer 2, no grain", with({{"pattern", "bayer2"}, {"noise", 0}, {"scale", 2}})},
      {"bayer 8, three levels", with({{"pattern", "bayer8"}, {"levels", 3}, {"scale", 1}})},
      {"fs without diffusion prints bayer 8", with({{"pattern", "fs"}, {"scale", 1}})},
      {"noise threshold", with({{"pattern", "noise"}, {"scale", 2}})},
      {"blue noise", with({{"pattern", "blue"}, {"scale", 1}}), 0, {32, 32}},
      {"unknown pattern is bayer 4", with({{"pattern", "zigzag"}, {"scale", 3}})},
      {"six levels, intensity 1.6, grain 0.6",
       with({{"levels", 6}, {"intensity", 1.6}, {"noise", 0.6}, {"scale", 2}})},
      {"tone curve: invert, gamma, brightness, contrast",
       with({{"invert", true}, {"gamma", 2.2}, {"brightness", 20}, {"contrast", -30}, {"scale", 2}})},
      {"gap 0.4 shows paper between cells", with({{"gap", 0.4}, {"scale", 5}}), 0, {17, 13}},
      {"cell 3.5 at pixel scale 0.875", with({{"scale", 3.3}, {"__pixelScale", 0.875}, {"gap", 0.3}})},
      {"original colours times the gain", with({{"colorMode", "original"}, {"emissiveGain", 3}})},
      {"multi tints toward the ink", with({{"colorMode", "multi"}, {"foreground", "#2040ff"}})},
      {"paper opacity 0.5", with({{"backgroundOpacity", 0.5}, {"scale", 2}})},
      {"emissive gain 4 lifts only ink", with({{"emissiveGain", 4}, {"scale", 2}})},
      {"edge glow", with({{"edgeGlow", 0.8}, {"scale", 2}})},
      {"unreadable values fall back", with({{"scale", "x"}, {"levels", nullptr}, {"intensity", "?"},
                                             {"foreground", 7}, {"gamma", 0}, {"noise", "n"}})},
      {"animated grain", with({{"animate", true}, {"animAmount", 1.2}, {"scale", 2}}), 1.7},
  };
  check(cases);
}

TEST_F(DitherNode, CellReadPixelsMatchTheCpuModel) {
  const std::vector<Case> cases = {
      {"double wide, odd columns", with({{"pixelShape", "wide"}, {"scale", 3}}), 0, {16, 16}},
      {"average reads", with({{"cellRead", "average"}, {"scale", 3}})},
      {"average and wide at a fractional cell", with({{"cellRead", "average"}, {"pixelShape", "wide"},
                                                      {"scale", 2.6}, {"__pixelScale", 0.875}})},
  };
  check(cases);
}

TEST_F(DitherNode, DitherMotionPixelsMatchTheCpuModel) {
  const std::vector<Case> cases = {
      {"crawl", with({{"ditherMotionMode", "crawl"}, {"scale", 2}}), 0.7},
      {"breathe", with({{"ditherMotionMode", "breathe"}, {"ditherCellPulse", 0.9}, {"scale", 4}}), 0.3},
      {"sweep", with({{"ditherMotionMode", "sweep"}, {"scale", 2}}), 1.1},
      {"sparkle", with({{"ditherMotionMode", "sparkle"}, {"ditherGrainFlow", 1}, {"scale", 2}}), 0.4},
      {"tide with levels", with({{"ditherMotionMode", "tide"}, {"levels", 4}, {"scale", 2}}), 2.2},
  };
  check(cases);
}

// Values that must come out exactly.
TEST_F(DitherNode, ExactEdgeCases) {
  const qv::Size size{8, 8};
  // A flat mid grey of tone 0.5 on Bayer 2 x 2: thresholds 0.125 and 0.375
  // print paper, 0.625 and 0.875 ink.
  const float grey = half(0.5f);
  std::vector<Rgba> flat(64, Rgba{grey, grey, grey, 1});
  const json bayer2 = {{"pattern", "bayer2"}, {"scale", 1}, {"noise", 0}, {"foreground", "#000000"},
                       {"background", "#ffffff"}};
  auto got = draw(flat, size, bayer2, 0, {});
  ASSERT_TRUE(got.ok()) << got.message();
  for (uint32_t y = 0; y < 8; ++y)
    for (uint32_t x = 0; x < 8; ++x) {
      const bool paper = (x % 2 == 0 && y % 2 == 0) || (x % 2 == 1 && y % 2 == 1);
      EXPECT_EQ((*got)[y * 8 + x][0], paper ? 1.0f : 0.0f) << x << ", " << y;
    }
  // Intensity 2 doubles every threshold: all of it stays ink.
  auto dark = draw(flat, size, qv::js::merge(bayer2, {{"intensity", 2}}), 0, {});
  ASSERT_TRUE(dark.ok());
  int paper = 0;
  for (const Rgba& c : *dark) paper += c[0] == 1.0f;
  EXPECT_EQ(paper, 16) << "only the 0.125 threshold (0.25 doubled) stays below 0.5";

  // Emissive gain 4: paper stays exactly the paper colour.
  auto gained = draw(flat, size, qv::js::merge(bayer2, {{"emissiveGain", 4}}), 0, {});
  ASSERT_TRUE(gained.ok());
  for (const Rgba& c : *gained) EXPECT_TRUE(c[0] == 1.0f || c[0] == 0.0f);

  // A time that is not finite draws as time 0.
  const json animated = qv::js::merge(bayer2, {{"animate", true}, {"noise", 0.3}});
  auto at_zero = draw(flat, size, animated, 0, {});
  auto at_nan = draw(flat, size, animated, std::numeric_limits<double>::quiet_NaN(), {});
  ASSERT_TRUE(at_zero.ok() && at_nan.ok());
  EXPECT_EQ(*at_nan, *at_zero);

  // Moves listed without a prepared block fail before recording a pass.
  qv::test::expect_moves_refused(
      draw(flat, size, {{"moves", json::array({{{"area", "whole"}, {"mark", "lift"}}})}}, 0, {}), "dither");
}

// Displaced and moved cells print ink and paper only, the same on every
// draw, and the loop closes; the canvas program, which has no CPU model,
// reads the source at its own pixels.
TEST_F(DitherNode, DisplacedCellsAndTheCanvasKeepTheirInvariants) {
  const qv::Size size{24, 24};
  const std::vector<Rgba> pixels = source_pixels(size);
  const json scattered = with({{"scatterX", 200}, {"scatterY", 3}, {"scale", 2}, {"foreground", "#000000"},
                               {"background", "#ffffff"}});
  auto a = draw(pixels, size, scattered, 0.5, {});
  auto b = draw(pixels, size, scattered, 0.5, {});
  ASSERT_TRUE(a.ok() && b.ok()) << a.message();
  EXPECT_EQ(*a, *b);
  for (size_t i = 0; i < a->size(); ++i)
    for (size_t k = 0; k < 3; ++k) EXPECT_TRUE((*a)[i][k] == 0.0f || (*a)[i][k] == 1.0f) << i;

  const json wobbling = with({{"wobble", 3}, {"wobbleSpeed", 1}, {"loopDuration", 2}, {"scale", 3}});
  auto start = draw(pixels, size, wobbling, 0, {});
  auto seam = draw(pixels, size, wobbling, 2, {});
  ASSERT_TRUE(start.ok() && seam.ok());
  EXPECT_EQ(*start, *seam) << "every cell is back at its place at the loop seam";

  // Sound moves (followed by the twin below) print ink and paper only.
  qv::StepClock clock;
  std::array<float, 68> block{};
  const float head[4] = {2, 1, 1, 0};
  const float rows[4][4] = {{7, 2, 1, 0.9f}, {0.25f, 0, 0, 0}, {7, 8, 3, 1}, {0.5f, 0, 0, 0}};
  for (int i = 0; i < 4; ++i) block[i] = head[i];
  for (int r = 0; r < 4; ++r)
    for (int i = 0; i < 4; ++i) block[4 + 4 * r + i] = rows[r][i];
  clock.moves = block;
  const json black_white = with({{"scale", 3}, {"foreground", "#000000"}, {"background", "#ffffff"}});
  auto moved = draw(pixels, size, black_white, 0, clock);
  auto still = draw(pixels, size, black_white, 0, {});
  ASSERT_TRUE(moved.ok() && still.ok()) << moved.message();
  EXPECT_NE(*moved, *still) << "the moves reach the print";
  for (size_t i = 0; i < moved->size(); ++i)
    for (size_t k = 0; k < 3; ++k) EXPECT_TRUE((*moved)[i][k] == 0.0f || (*moved)[i][k] == 1.0f) << i;

  // A source twice the output's size: the canvas program reads it at its
  // own pixels; a flat source prints the same cells as at the output size.
  const float grey = half(0.5f);
  const qv::Size big{32, 32}, small{16, 16};
  std::vector<Rgba> flat_big(32 * 32, Rgba{grey, grey, grey, 1});
  auto up = gpu().upload(big, WGPUTextureFormat_RGBA16Float, half_bytes(flat_big), "test.dither.canvas");
  ASSERT_TRUE(up.ok());
  const json values = {{"pattern", "bayer2"}, {"scale", 2}, {"__pixelScale", 0.5}, {"noise", 0},
                       {"foreground", "#000000"}, {"background", "#ffffff"}};
  auto drawn = qv::test::apply_node(gpu(), *node_, *up, small, values, 0, {});
  ASSERT_TRUE(drawn.ok()) << drawn.message();
  const auto& canvas = *drawn;
  // Cells of 2 output pixels (4 canvas pixels) alternate as the matrix says.
  for (uint32_t y = 0; y < 16; ++y)
    for (uint32_t x = 0; x < 16; ++x) {
      const uint32_t cx = x / 2, cy = y / 2;
      const bool paper = (cx % 2 == 0 && cy % 2 == 0) || (cx % 2 == 1 && cy % 2 == 1);
      EXPECT_EQ(canvas[y * 16 + x][0], paper ? 1.0f : 0.0f) << x << ", " << y;
    }
}

// Displaced and sound-sized cells take the moving-cell path: each cell's dot
// placed once and drawn as an instanced quad over the ink, then the paper.
// The twin paints the same cells by the search of the resting paint.
TEST_F(DitherNode, MovingCellsLandWhereTheTwinPutsThem) {
  const json bw = with({{"foreground", "#000000"}, {"background", "#ffffff"}, {"noise", 0}});
  const std::vector<Case> cases = {
      {"a light scatter", qv::js::merge(bw, {{"scatterX", 2.5}, {"scatterY", 1.5}, {"scale", 3}})},
      {"wind at 30 degrees", qv::js::merge(bw, {{"windAngle", 30}, {"windForce", 3}, {"scale", 4}})},
      {"wobble at 0.7 s", qv::js::merge(bw, {{"wobble", 1.2}, {"wobbleSpeed", 1}, {"scale", 3}}), 0.7},
      {"gap and colour, scattered",
       with({{"scatterX", 2}, {"gap", 0.3}, {"colorMode", "original"}, {"scale", 4}, {"noise", 0}})},
      {"see-through paper over a cut-out, scattered",
       qv::js::merge(bw, {{"scatterY", 2}, {"backgroundOpacity", 0.5}, {"scale", 2}})},
      {"a machine palette, scattered", with({{"scatterX", 2}, {"palette", "gameboy"}, {"paletteMix", "nearest"},
                                              {"scale", 3}, {"noise", 0}})},
      {"a sound swell grows the dots", qv::js::merge(bw, {{"scale", 4}, {"gap", 0.4}}), 0, {16, 16},
       qv::test::moves_block({1, 0.8f, 0, 0}, {{7, 2, 2, 0.9f}, {0.25f, 0, 0, 0}})},
      {"sonar rings shift the dots", qv::js::merge(bw, {{"scale", 3}}), 0, {16, 16},
       qv::test::moves_block({1, 1, 0, 0}, {{7, 2, 3, 1}, {0.25f, 0, 0, 0}})},
      {"two moves, the second a shift, the edges read", qv::js::merge(bw, {{"scale", 3}}), 0, {24, 24},
       qv::test::moves_block({2, 1, 1, 0}, {{7, 2, 1, 0.9f}, {0.25f, 0, 0, 0}, {7, 8, 3, 1}, {0.5f, 0, 0, 0}})},
      {"a flow shift on the edges, then a lift", qv::js::merge(bw, {{"scale", 4}, {"gap", 0.3}}), 0, {16, 16},
       qv::test::moves_block({2, 1, 1, 0}, {{6, 6, 3, 1}, {0.4f, 0, 0, 0}, {7, 8, 1, 0.5f}, {0.3f, 0, 0, 0}})},
      {"a shift over scattered colour dots",
       with({{"scatterX", 2}, {"windForce", 2}, {"colorMode", "original"}, {"scale", 3}, {"noise", 0}}), 0.4,
       {16, 16}, qv::test::moves_block({1, 1, 0, 0}, {{7, 2, 3, 1}, {0.3f, 0, 0, 0}})},
  };
  check(cases);
}

// More cells than one batch holds: the frame is drawn batch after batch into
// the same ink, with the pixels of a single batch.
TEST_F(DitherNode, MovingCellsInSeveralBatchesMatchOneBatch) {
  const qv::Size size{24, 20};
  const std::vector<Rgba> pixels = source_pixels(size);
  const json values = with({{"scatterX", 3}, {"windForce", 2}, {"scale", 2}, {"gap", 0.2}});
  auto one = draw(pixels, size, values, 0.3, {});
  node_ = qv::fx::dither::node_with_batches(gpu(), 7 * qv::fx::dither::cell_record_bytes);
  auto split = draw(pixels, size, values, 0.3, {});
  ASSERT_TRUE(one.ok() && split.ok()) << split.message();
  EXPECT_EQ(*one, *split) << "120 cells in batches of 7";
}

// Cells wider than a float holds at rest: the size the paint reads is an
// infinity, which the cell count refuses, so the paint works per pixel.
TEST_F(DitherNode, CellsPastTheFloatRangeAtRestPaintPerPixel) {
  const qv::Size size{16, 12};
  const std::vector<Rgba> pixels = source_pixels(size);
  std::optional<qv::Result<std::vector<Rgba>>> got;
  const auto labels = qv::test::pass_labels([&] { got.emplace(draw(pixels, size, with({{"scale", 1e39}}), 0, {})); });
  ASSERT_TRUE(got->ok()) << got->message();
  EXPECT_TRUE(qv::test::has_label(labels, std::string(qv::fx::dither::paint_label) + ".perPixel"));
  for (const Rgba& px : **got)
    for (float v : px) EXPECT_TRUE(v >= 0.0f && v <= 1.0f) << v;
}

// Moving cells at pixel scales that make odd cell sizes: a negative scale
// with cells of 4, and cells of a quarter pixel, draw sane pictures; cells
// of -0 or -1 pixels and cells too small to count fail with a message.
TEST_F(DitherNode, MovingCellsAtOddPixelScales) {
  const qv::Size size{16, 12};
  const std::vector<Rgba> pixels = source_pixels(size);
  const json moving = with({{"scatterX", 4}, {"windForce", 2}});
  const struct {
    const char* why;
    json values;
    bool drawn;
  } cases[] = {
      {"pixel scale -2, cells of 4", qv::js::merge(moving, {{"__pixelScale", -2}, {"scale", 4}}), true},
      {"cells of a quarter pixel", qv::js::merge(moving, {{"__pixelScale", 0.25}, {"scale", 0.25}}), true},
      {"pixel scale -1, cells of -0", qv::js::merge(moving, {{"__pixelScale", -1}, {"scale", 0.3}}), false},
      {"pixel scale -1, cells of -1", qv::js::merge(moving, {{"__pixelScale", -1}, {"scale", -4}}), false},
      {"cells of 1e-30", qv::js::merge(moving, {{"__pixelScale", 1e-30}, {"scale", 1e-30}}), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    std::optional<qv::Result<std::vector<Rgba>>> got;
    const auto labels = qv::test::pass_labels([&] { got.emplace(draw(pixels, size, c.values, 0.3, {})); });
    if (!c.drawn) {
      ASSERT_FALSE(got->ok());
      EXPECT_NE(got->message().find("no countable grid"), std::string::npos) << got->message();
      continue;
    }
    ASSERT_TRUE(got->ok()) << got->message();
    EXPECT_TRUE(qv::test::has_label(labels, qv::fx::dither::forward_label)) << "the moving-cell path";
    for (const Rgba& px : **got)
      for (float v : px) EXPECT_TRUE(v >= 0.0f && v <= 1.0f) << v;
  }
}

// At rest the paint reads each cell's dot and colour from the records the
// cells program wrote, where one batch holds every cell; where one does not,
// it works them out per pixel. Both print the same bytes, at the output's
// size and over a canvas source of another size; the passes say which way
// each frame went.
TEST_F(DitherNode, RestingCellsPerPixelMatchTheCellRecords) {
  struct RestCase {
    const char* why;
    json values;
    double time_s = 0;
    qv::Size source{24, 20};
  };
  const qv::Size size{24, 20};
  const std::vector<RestCase> cases = {
      {"render defaults", with({{"scale", 3}})},
      {"gap, edge glow, paper opacity",
       with({{"scale", 4}, {"gap", 0.3}, {"edgeGlow", 0.7}, {"backgroundOpacity", 0.5}})},
      {"error diffusion", with({{"pattern", "fs"}, {"errorDiffusion", true}, {"scale", 2}})},
      {"the Hilbert walk over double-wide cells",
       with({{"pattern", "hilbert"}, {"pixelShape", "wide"}, {"scale", 2}})},
      {"a machine palette, one pair per block", with({{"palette", "zx"}, {"paletteMix", "clash"}, {"scale", 2}})},
      {"dither motion", with({{"ditherMotionMode", "sparkle"}, {"scale", 2}}), 0.4},
      {"a fractional cell", with({{"scale", 3.3}, {"__pixelScale", 0.875}})},
      {"a canvas source twice the output", with({{"scale", 2}, {"__pixelScale", 0.5}, {"gap", 0.2}}), 0, {48, 40}},
      {"a canvas source of odd size", with({{"scale", 3}, {"edgeGlow", 0.5}, {"colorMode", "color"}}), 0, {31, 17}},
  };
  // The frame's pixels and whether the paint read the cells' records.
  const auto draw_case = [&](const RestCase& c) -> std::pair<std::vector<Rgba>, bool> {
    auto up = gpu().upload(c.source, WGPUTextureFormat_RGBA16Float, half_bytes(source_pixels(c.source)),
                           "test.dither.source");
    EXPECT_TRUE(up.ok()) << up.message();
    if (!up.ok()) return {};
    const std::string_view paint =
        c.source == size ? qv::fx::dither::paint_label : qv::fx::dither::canvas_label;
    std::optional<qv::Result<std::vector<Rgba>>> got;
    const auto labels = qv::test::pass_labels(
        [&] { got.emplace(qv::test::apply_node(gpu(), *node_, *up, size, c.values, c.time_s, {})); });
    EXPECT_TRUE(got->ok()) << got->message();
    if (!got->ok()) return {};
    const bool tabled = qv::test::has_label(labels, paint);
    EXPECT_NE(tabled, qv::test::has_label(labels, std::string(paint) + ".perPixel")) << "one paint per frame";
    return {**got, tabled};
  };
  std::vector<std::vector<Rgba>> tabled;
  for (const RestCase& c : cases) {
    SCOPED_TRACE(c.why);
    auto [got, from_records] = draw_case(c);
    EXPECT_TRUE(from_records) << "one batch holds every cell";
    tabled.push_back(got);
  }
  node_ = qv::fx::dither::node_with_batches(gpu(), 7 * qv::fx::dither::cell_record_bytes);
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].why);
    auto [per_pixel, from_records] = draw_case(cases[i]);
    EXPECT_FALSE(from_records) << "more cells than a batch of 7 holds";
    EXPECT_EQ(per_pixel, tabled[i]);
  }
}

// Error diffusion is sequential by nature: the twin walks the cells in row
// order, the GPU as a wavefront, and the printed cells must agree exactly.
// Black ink on white paper makes every output value a tone: 0, 0.5 or 1.
TEST_F(DitherNode, ErrorDiffusionMatchesTheCpuTwinExactly) {
  const json bw = with({{"errorDiffusion", true}, {"foreground", "#000000"}, {"background", "#ffffff"},
                        {"scale", 1}, {"noise", 0}});
  const std::vector<Case> cases = {
      {"Floyd-Steinberg", qv::js::merge(bw, {{"pattern", "fs"}})},
      {"Atkinson", qv::js::merge(bw, {{"pattern", "atkinson"}})},
      {"odd size, cells of 2", qv::js::merge(bw, {{"pattern", "fs"}, {"scale", 2}}), 0, {17, 9}},
      {"one row", qv::js::merge(bw, {{"pattern", "fs"}}), 0, {23, 1}},
      {"one column", qv::js::merge(bw, {{"pattern", "atkinson"}}), 0, {1, 19}},
      {"three levels, grain, invert, intensity",
       qv::js::merge(bw, {{"pattern", "fs"}, {"levels", 3}, {"noise", 0.3}, {"invert", true}, {"intensity", 1.3}})},
      {"tone curve with gamma", qv::js::merge(bw, {{"pattern", "atkinson"}, {"gamma", 1.8}, {"contrast", 25},
                                                   {"brightness", -10}})},
      {"dither motion", qv::js::merge(bw, {{"pattern", "fs"}, {"ditherMotionMode", "tide"}, {"levels", 3}}), 0.6},
      {"over the decision grid: average, double wide",
       qv::js::merge(bw, {{"pattern", "fs"}, {"cellRead", "average"}, {"pixelShape", "wide"}, {"scale", 2}}), 0,
       {19, 12}},
      {"a grid wider than 256 rows of lanes need", qv::js::merge(bw, {{"pattern", "fs"}}), 0, {8, 300}},
  };
  expect_exact(cases, [](const auto& blocks) { return blocks.params.diffusion.x > 0.5; }, false);
}

// Flat fields: the share of paper cells follows the tone; Atkinson drops a
// quarter of each error, so a dark field prints solid ink inside.
TEST_F(DitherNode, ErrorDiffusionOnFlatFields) {
  const qv::Size size{40, 40};
  const auto paper_share = [&](const char* pattern, float linear) {
    std::vector<Rgba> flat(size.width * size.height, Rgba{half(linear), half(linear), half(linear), 1});
    auto got = draw(flat, size, {{"pattern", pattern}, {"errorDiffusion", true}, {"scale", 1}, {"noise", 0},
                                 {"foreground", "#000000"}, {"background", "#ffffff"}}, 0, {});
    EXPECT_TRUE(got.ok()) << got.message();
    double paper = 0;
    for (const Rgba& c : *got) paper += c[0] == 1.0f;
    return paper / static_cast<double>(flat.size());
  };
  EXPECT_NEAR(paper_share("fs", 0.25f), 0.25, 0.03);
  EXPECT_NEAR(paper_share("fs", 0.1f), 0.1, 0.03);
  EXPECT_LT(paper_share("atkinson", 0.1f), 0.03);
  EXPECT_EQ(paper_share("fs", 0.25f), paper_share("fs", 0.25f)) << "the same on every frame";
}

TEST(DitherHilbert, CurveAndRunStarts) {
  using qv::fx::dither::model::hilbert_cell;
  std::vector<int> seen(64 * 64, 0);
  for (uint32_t d = 0; d < 64 * 64; ++d) {
    const auto c = hilbert_cell(64, d);
    ASSERT_LT(c[0], 64u);
    ASSERT_LT(c[1], 64u);
    ++seen[c[1] * 64 + c[0]];
    if (d > 0) {
      const auto p = hilbert_cell(64, d - 1);
      EXPECT_EQ(std::abs(int(c[0]) - int(p[0])) + std::abs(int(c[1]) - int(p[1])), 1) << "neighbours along the curve";
    }
  }
  for (int n : seen) EXPECT_EQ(n, 1);
  // Runs of 32 x 32 are aligned squares of the curve.
  for (uint32_t run = 0; run < 16; ++run) {
    const auto first = hilbert_cell(128, run * 1024);
    for (uint32_t d = run * 1024; d < (run + 1) * 1024; ++d) {
      const auto c = hilbert_cell(128, d);
      ASSERT_EQ(c[0] / 32, first[0] / 32);
      ASSERT_EQ(c[1] / 32, first[1] / 32);
    }
  }
  const int32_t starts[] = {-10814, 3656, -500, -90};
  for (uint32_t run = 0; run < 4; ++run) EXPECT_EQ(qv::fx::dither::model::run_start(run), starts[run]) << run;
}

// The Hilbert walk decides cell after cell; the GPU's runs must take the
// twin's decisions exactly.
TEST_F(DitherNode, HilbertWalkMatchesTheCpuTwinExactly) {
  const json bw = with({{"pattern", "hilbert"}, {"foreground", "#000000"}, {"background", "#ffffff"},
                        {"scale", 1}, {"noise", 0}});
  const std::vector<Case> cases = {
      {"square", bw},
      {"100 x 40: a curve of 128, runs outside the grid do nothing", bw, 0, {100, 40}},
      {"one row", bw, 0, {37, 1}},
      {"one column", bw, 0, {1, 45}},
      {"odd size, three levels, grain, intensity",
       qv::js::merge(bw, {{"levels", 3}, {"noise", 0.25}, {"intensity", 1.4}}), 0, {33, 17}},
      {"average reads, double wide, cells of 2",
       qv::js::merge(bw, {{"cellRead", "average"}, {"pixelShape", "wide"}, {"scale", 2}}), 0, {27, 20}},
  };
  expect_exact(cases, [](const auto& blocks) { return blocks.ext.walk.x > 0.5; }, true);
}

TEST_F(DitherNode, PalettePixelsMatchTheCpuModel) {
  const json pal = with({{"noise", 0}, {"scale", 2}});
  std::vector<Case> cases;
  static const std::vector<std::string> names = {"gameboy", "pico8", "bbc", "cga", "zx", "c64", "vboy"};
  static const std::vector<std::string> mixes = {"tone", "steps", "nearest", "pair"};
  static std::vector<std::string> whys;
  whys.clear();
  for (const std::string& n : names)
    for (const std::string& m : mixes) whys.push_back(n + " " + m);
  size_t i = 0;
  for (const std::string& n : names)
    for (const std::string& m : mixes) cases.push_back({whys[i++].c_str(), qv::js::merge(pal, {{"palette", n}, {"paletteMix", m}})});
  cases.push_back({"pair, double wide, grain", qv::js::merge(pal, {{"palette", "c64"}, {"paletteMix", "pair"},
                                                                  {"pixelShape", "wide"}, {"noise", 0.3}})});
  cases.push_back({"tone curve, invert, paper opacity 0.5, emissive 3",
                   qv::js::merge(pal, {{"palette", "pico8"}, {"paletteMix", "nearest"}, {"invert", true},
                                       {"contrast", 30}, {"backgroundOpacity", 0.5}, {"emissiveGain", 3}})});
  cases.push_back({"zx clash: one pair for the one block", qv::js::merge(pal, {{"palette", "zx"}, {"paletteMix", "clash"}})});
  cases.push_back({"zx clash over 3 x 3 blocks of single cells",
                   qv::js::merge(pal, {{"palette", "zx"}, {"paletteMix", "clash"}, {"scale", 1}}), 0, {24, 20}});
  cases.push_back({"c64 clash, double wide, grain", qv::js::merge(pal, {{"palette", "c64"}, {"paletteMix", "clash"},
                                                                       {"scale", 1}, {"pixelShape", "wide"},
                                                                       {"noise", 0.2}}), 0, {20, 18}});
  cases.push_back({"blue noise with average reads", qv::js::merge(pal, {{"palette", "bbc"}, {"paletteMix", "pair"},
                                                                        {"pattern", "blue"}, {"cellRead", "average"}})});
  const json walk = qv::js::merge(pal, {{"pattern", "hilbert"}, {"scale", 1}});
  cases.push_back({"zx clash along the Hilbert walk", qv::js::merge(walk, {{"palette", "zx"}, {"paletteMix", "clash"}}),
                   0, {24, 20}});
  // A doubtful cell marks the rest of its walk run fragile: at 16 x 16 one
  // comes early and leaves little compared; at 20 x 18 none is doubtful.
  cases.push_back({"pico8 steps along the Hilbert walk", qv::js::merge(walk, {{"palette", "pico8"}, {"paletteMix", "steps"}}),
                   0, {20, 18}});
  cases.push_back({"c64 pair along the Hilbert walk, grain",
                   qv::js::merge(walk, {{"palette", "c64"}, {"paletteMix", "pair"}, {"noise", 0.2}}), 0, {20, 18}});
  cases.push_back({"cga nearest along the Hilbert walk, cells of 2",
                   qv::js::merge(walk, {{"palette", "cga"}, {"paletteMix", "nearest"}, {"scale", 2}})});
  cases.push_back({"gameboy tone along the Hilbert walk, toned",
                   qv::js::merge(walk, {{"palette", "gameboy"}, {"paletteMix", "tone"}, {"gamma", 1.8}})});
  check(cases);
}

// One pair per block: a block of pure red and black takes the bright pair,
// whose line passes through both, never the normal set's red.
TEST_F(DitherNode, ZxClashGivesEachBlockOnePair) {
  const qv::Size size{16, 16};
  std::vector<Rgba> px;
  for (uint32_t y = 0; y < size.height; ++y)
    for (uint32_t x = 0; x < size.width; ++x) px.push_back((x + y) % 3 == 0 ? Rgba{1, 0, 0, 1} : Rgba{0, 0, 0, 1});
  auto got = draw(px, size, with({{"palette", "zx"}, {"paletteMix", "clash"}, {"scale", 1}, {"noise", 0}}), 0, {});
  ASSERT_TRUE(got.ok()) << got.message();
  int red = 0;
  for (const Rgba& c : *got) {
    EXPECT_TRUE(c[0] == 0.0f || c[0] == 1.0f) << c[0];
    EXPECT_EQ(c[1], 0.0f);
    EXPECT_EQ(c[2], 0.0f);
    red += c[0] == 1.0f;
  }
  EXPECT_GT(red, 0);
  // The Hilbert walk carries the palette mix (the palette table follows it
  // with the twin).
  auto walked = draw(px, size, with({{"palette", "zx"}, {"paletteMix", "clash"}, {"pattern", "hilbert"}, {"scale", 1}}),
                     0, {});
  ASSERT_TRUE(walked.ok()) << walked.message();
  for (const Rgba& c : *walked) EXPECT_TRUE(c[0] == 0.0f || c[0] == 1.0f) << c[0];
  // A machine palette never diffuses: "fs" prints the Bayer 8 x 8 matrix.
  auto fs = draw(px, size, with({{"palette", "zx"}, {"paletteMix", "pair"}, {"pattern", "fs"},
                                 {"errorDiffusion", true}}), 0, {});
  auto bayer8 = draw(px, size, with({{"palette", "zx"}, {"paletteMix", "pair"}, {"pattern", "bayer8"}}), 0, {});
  ASSERT_TRUE(fs.ok() && bayer8.ok());
  EXPECT_EQ(*fs, *bayer8);
}

}  // namespace
