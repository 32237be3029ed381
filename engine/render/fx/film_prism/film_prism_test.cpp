#include "render/fx/film_prism/film_prism.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "render/fx/film_prism/film_prism_model.h"
#include "render/fx/film_prism/params.h"
#include "render/gpu/gpu_testing.h"
#include "render/graph/look/look_testing.h"
#include "render/js/js.h"
#include "render/node/effect_kit.h"
#include "render/node/registry.h"
#include "render/node/twin_fixture.h"

namespace {

using nlohmann::json;
using qv::fx::film_prism::model::Rgba;
using qv::test::moves_block;

constexpr qv::Size size{32, 32};

// A dim ground with a bright coloured disc (halation has highlights to
// bloom from) and the cover rows at the bottom.
std::vector<Rgba> source_pixels(qv::Size s) {
  return qv::test::picture(s, [&](uint32_t x, uint32_t y) -> Rgba {
    const float dx = static_cast<float>(x) - 12.5f, dy = static_cast<float>(y) - 12.5f;
    const float r = std::sqrt(dx * dx + dy * dy);
    const float a = qv::test::cover_rows(s, y);
    if (r > 8) return {0.05f, 0.04f + 0.2f * static_cast<float>(x) / 31.0f, 0.1f, a};
    const float t = 1.0f - r / 8.0f;
    return {0.3f + 0.7f * t, 0.8f * t, 0.6f - 0.5f * t, a};
  });
}

json defaults() { return qv::test::render_defaults("filmPrism"); }
json with(const json& over) { return qv::js::merge(defaults(), over); }

using Case = qv::test::EffectCase;

class FilmPrismNode : public qv::test::TwinFixture {
 protected:
  void SetUp() override { open("filmPrism", size, source_pixels); }

  // GPU pixels against the CPU model. Tolerance: 4e-3 absolute plus 4e-3 of
  // the value (binary16 output; the platform pow, sine and cosine of the
  // trail, leak and tone curve); pixels on the mask threshold or with a
  // read point on a texel border are skipped, at most a quarter.
  void check(const std::vector<Case>& cases) {
    const json d = defaults();
    qv::test::expect_cases_match_twin(gpu(), *node_, source_, size, cases, {4e-3f, 4e-3f, size.width * size.height / 4},
                                      [&](const auto& in) {
                                        auto b = qv::fx::film_prism::pack_film_params(in.params, d, size,
                                                                                      in.start.loop);
                                        b.needsEdge = in.start.moves.head.z;
                                        return qv::fx::film_prism::model::draw(pixels_, b, in.start.moves);
                                      });
  }
};

TEST_F(FilmPrismNode, RegistryAnswersFilmPrismWithTheNode) {
  qv::test::expect_node_is(*node_, "filmPrism", 61);
  EXPECT_FALSE(node_->reads_sound());
}

TEST_F(FilmPrismNode, PixelsMatchTheCpuModel) {
  const std::vector<Case> cases = {
      {"render defaults", defaults(), 0.4},
      {"short trail at an angle", with({{"prismLength", 9}, {"prismAngle", 33}, {"prismSamples", 6}})},
      {"no trail: only the aberration split", with({{"prismLength", 0}, {"aberration", 2.5}})},
      {"one tap", with({{"prismSamples", 0.4}, {"prismLength", 6}})},
      {"twenty-four taps", with({{"prismSamples", 100}, {"prismLength", 12}})},
      // Taps that rise or fall under a quarter pixel stay on the pixel's row;
      // the next rows' taps cross rows (0.63, 0.84 and 0.98 pixels).
      {"trail rising just under a quarter pixel", with({{"prismLength", 12}, {"prismAngle", 1.19}})},
      {"trail falling just under a quarter pixel", with({{"prismLength", 12}, {"prismAngle", 181.19}})},
      {"aberration at the limit, short trail", with({{"prismLength", 2}, {"aberration", 12}, {"prismAngle", -1.19}})},
      {"trail crossing rows", with({{"prismLength", 12}, {"prismAngle", 3}})},
      {"aberration crossing rows", with({{"prismLength", 2}, {"aberration", 12}, {"prismAngle", 4}})},
      {"bright trail crossing rows",
       with({{"prismLength", 12}, {"prismAngle", 4.7}, {"prismIntensity", 1}, {"aberration", 0}})},
      {"leak from the right, still", with({{"lightLeakStyle", "right"}, {"animateLeaks", false}})},
      {"leak from the top", with({{"lightLeakStyle", "top"}, {"lightLeakScale", 2}})},
      {"leak from the bottom", with({{"lightLeakStyle", "bottom"}, {"lightLeakOpacity", 0.9}})},
      {"radial corner flare", with({{"lightLeakStyle", "radial"}}), 1.1},
      {"drifting flares", with({{"lightLeakStyle", "animated"}, {"lightLeakScale", 0.5}}), 2.7},
      {"wobble at the fallback amount", with({{"animAmount", "x"}, {"animSpeed", 2}}), 1.9},
      {"strong halation", with({{"halation", 0.9}, {"halationBlur", 3}})},
      {"film grade without grain", with({{"grain", 0}, {"filmFade", 0.4}, {"filmContrast", 0.9},
                                         {"shadowTint", 1}, {"highlightTint", 1}})},
      {"tone curve and emissive gain", with({{"gamma", 1.8}, {"contrast", 25}, {"brightness", 5}, {"emissiveGain", 3}})},
      {"subject mask", with({{"maskMode", "subject"}, {"maskThreshold", 0.2}})},
      {"inverted highlights", with({{"maskMode", "highlights"}, {"maskThreshold", 0.4}, {"maskInvert", true}})},
      {"edges", with({{"maskMode", "edges"}, {"maskThreshold", 0.1}})},
      {"pixel scale 2", with({{"__pixelScale", 2}})},
      {"unreadable values", with({{"prismLength", "x"}, {"halationBlur", nullptr}, {"lightLeakStyle", 3},
                                  {"gamma", "y"}, {"maskMode", "everywhere"}})},
  };
  check(cases);
}

TEST_F(FilmPrismNode, MovesPixelsMatchTheCpuModel) {
  const std::vector<Case> cases = {
      {"moves: a lift over the whole picture", defaults(), 0,
       moves_block({1, 1, 0, 0}, {{7, 8, 1, 0.8f}, {0.3f, 0, 0, 0}})},
      {"moves: edges cut, reading edge features", with({{"maskMode", "midtones"}}), 0,
       moves_block({2, 1, 1, 0}, {{6, 8, 4, 1}, {0.1f, 0, 0, 0}, {1, 2, 1, 0.5f}, {0.6f, 0, 0, 0}})},
      {"moves: a shift warps the read point", defaults(), 0,
       moves_block({1, 1, 0, 0}, {{7, 8, 3, 1}, {0.3f, 0, 0, 0}})},
  };
  check(cases);
}

TEST_F(FilmPrismNode, BlackStaysBlackAndFailures) {
  // A black frame is its own floor level: any gain multiplies it by one.
  std::vector<Rgba> black(size.width * size.height, Rgba{0, 0, 0, 1});
  auto up = qv::test::upload_half(gpu(), size, black, "test.filmPrism.black");
  ASSERT_TRUE(up.ok());
  auto once = qv::test::apply_node(gpu(), *node_, *up, size, with({{"emissiveGain", 1}}), 0.3, {});
  auto lifted = qv::test::apply_node(gpu(), *node_, *up, size, with({{"emissiveGain", 6}}), 0.3, {});
  ASSERT_TRUE(once.ok() && lifted.ok());
  EXPECT_EQ(*once, *lifted);

  auto at_zero = qv::test::apply_node(gpu(), *node_, source_, size, with({{"animAmount", 1}}), 0, {});
  auto at_nan = qv::test::apply_node(gpu(), *node_, source_, size, with({{"animAmount", 1}}),
                                     std::numeric_limits<double>::quiet_NaN(), {});
  ASSERT_TRUE(at_zero.ok() && at_nan.ok());
  EXPECT_EQ(*at_nan, *at_zero);

  qv::test::expect_moves_refused(
      qv::test::apply_node(gpu(), *node_, source_, size,
                           {{"moves", json::array({{{"area", "whole"}, {"mark", "lift"}}})}}, 0, {}),
      "filmPrism");
}

// Frames too large for one storage binding keep their display values in a
// texture: the same bits as the buffer on square, odd non-square and 1 x 1
// frames with awkward source values, for trails on and across rows, halation
// and edge taps, read points made NaN by a halation blur or trail past
// binary32, moves, a pixel scale of 2 and grades taken on read; the node
// itself reads the buffer.
TEST_F(FilmPrismNode, DisplayValuesInATextureGiveTheBuffersBits) {
  const std::unique_ptr<qv::Node> textured = qv::fx::film_prism::texture_read_node(gpu());
  const std::vector<Case> cases = {
      {"render defaults", defaults(), 0.4},
      {"trail crossing rows", with({{"prismLength", 12}, {"prismAngle", 3}})},
      {"halation and edges", with({{"halation", 0.9}, {"halationBlur", 3}, {"maskMode", "edges"}})},
      {"halation blur past binary32", with({{"halation", 0.9}, {"halationBlur", 1e39}})},
      {"trail length past binary32 along the row", with({{"prismLength", 1e39}, {"prismAngle", 0}})},
      {"pixel scale 2", with({{"__pixelScale", 2}})},
      {"moves: a shift warps the read point", defaults(), 0,
       moves_block({1, 1, 0, 0}, {{7, 8, 3, 1}, {0.3f, 0, 0, 0}})},
  };
  const json grades[] = {{{"brightness", 12}, {"contrast", 16}, {"gamma", 1.1}, {"hue", 0}},
                         {{"hue", 30}, {"saturation", 0.7}}};
  const std::string buffer_read = "qvstudio.fx.filmPrism", texture_read = buffer_read + ".texture";
  qv::look::LookRuntime look(gpu(), 0);
  for (const qv::Size s : {size, qv::Size{31, 17}, qv::Size{1, 1}}) {
    const std::string at = std::to_string(s.width) + "x" + std::to_string(s.height) + " ";
    std::vector<Rgba> px = source_pixels(s);
    qv::test::put_awkward_values(px, 37, 41);
    auto up = qv::test::upload_half(gpu(), s, px, "test.filmPrism.awkward");
    ASSERT_TRUE(up.ok()) << at;
    for (const Case& c : cases) {
      const std::string why = at + c.why;
      const qv::StepClock clock = qv::test::clock_of(qv::test::moves_of(c));
      std::optional<qv::Result<std::vector<Rgba>>> want, got;
      const std::vector<std::string> buffered = qv::test::pass_labels(
          [&] { want = qv::test::apply_node(gpu(), *node_, *up, s, c.values, c.time_s, clock); });
      const std::vector<std::string> passes = qv::test::pass_labels(
          [&] { got = qv::test::apply_node(gpu(), *textured, *up, s, c.values, c.time_s, clock); });
      ASSERT_TRUE(want.has_value() && got.has_value()) << why;
      ASSERT_TRUE(want->ok()) << why << ": " << want->message();
      ASSERT_TRUE(got->ok()) << why << ": " << got->message();
      qv::test::expect_same_bits(**got, **want, why);
      EXPECT_TRUE(qv::test::has_label(buffered, buffer_read)) << why;
      EXPECT_FALSE(qv::test::has_label(buffered, texture_read)) << why;
      EXPECT_TRUE(qv::test::has_label(passes, texture_read)) << why;
      EXPECT_TRUE(qv::test::has_label(passes, "qvstudio.fx.filmPrism.display.texture")) << why;
    }
    for (const json& grade : grades) {
      const std::string why = at + grade.dump();
      const json step = {{"lookSource", grade}};
      auto want = qv::test::draw_grade_on_read(gpu(), look, *node_, *up, s, step, defaults(), 0.3, {}, why);
      auto got = qv::test::draw_grade_on_read(gpu(), look, *textured, *up, s, step, defaults(), 0.3, {}, why);
      ASSERT_TRUE(want && got) << why;
      qv::test::expect_same_bits(got->pixels, want->pixels, why);
      EXPECT_FALSE(qv::test::has_label(want->passes, texture_read)) << why;
      const std::string display = grade.contains("saturation") ? ".graded.mixed" : ".graded.channels";
      EXPECT_TRUE(qv::test::has_label(got->passes, "qvstudio.fx.filmPrism.display" + display + ".texture")) << why;
    }
  }
}

// A look grade taken on read in the display pass: the same bits as the node
// drawn from the graded copy of the input, for grades that keep the channels
// apart and that mix them, on values past the grade's range, infinities and
// NaNs, and with no graded copy drawn.
TEST_F(FilmPrismNode, AGradeOnReadGivesTheGradedInputsBits) {
  std::vector<Rgba> px = source_pixels(size);
  qv::test::put_awkward_values(px, 37, 41);
  auto halves = qv::test::upload_half(gpu(), size, px, "test.filmPrism.awkward");
  ASSERT_TRUE(halves.ok());
  qv::look::LookRuntime look(gpu(), 0);
  struct Grade {
    json values;
    bool mixed;  // saturation or hue: the program that mixes channels
  };
  const Grade grades[] = {{{{"brightness", 12}, {"contrast", 16}, {"gamma", 1.1}, {"hue", 0}}, false},
                          {{{"hue", 30}, {"saturation", 0.7}}, true},
                          {{{"gamma", 0.7}, {"contrast", -20}, {"saturation", 1.4}}, true}};
  const json looks[] = {defaults(), with({{"halation", 0.9}, {"maskMode", "highlights"}, {"maskThreshold", 0.4}}),
                        with({{"__pixelScale", 2}, {"grain", 0}})};
  for (const Grade& grade : grades)
    for (const json& values : looks) {
      const json step = {{"lookSource", grade.values}};
      const std::string what = grade.values.dump() + " " + values.dump();
      auto graded = qv::test::graded_copy(gpu(), look, *halves, step, "filmPrism", what);
      ASSERT_TRUE(graded);
      auto want = qv::test::apply_node(gpu(), *node_, *graded, size, values, 0.3, {});
      ASSERT_TRUE(want.ok()) << want.message();
      auto got = qv::test::draw_grade_on_read(gpu(), look, *node_, *halves, size, step, values, 0.3, {}, what);
      ASSERT_TRUE(got);
      qv::test::expect_same_bits(got->pixels, *want, what);
      EXPECT_FALSE(qv::test::has_label(got->passes, "qvstudio.look.sourceTable")) << what;
      EXPECT_FALSE(qv::test::has_label(got->passes, "qvstudio.look.sourceMixed")) << what;
      const std::string display = "qvstudio.fx.filmPrism.display";
      EXPECT_TRUE(qv::test::has_label(got->passes, display + (grade.mixed ? ".graded.mixed" : ".graded.channels")))
          << what;
      EXPECT_FALSE(qv::test::has_label(got->passes, display + (grade.mixed ? ".graded.channels" : ".graded.mixed")))
          << what;
    }
}

}  // namespace
