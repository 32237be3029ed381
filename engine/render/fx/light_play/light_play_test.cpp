#include "render/fx/light_play/light_play.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "render/fx/light_play/light_play_model.h"
#include "render/js/js.h"
#include "render/node/twin_fixture.h"

namespace {

using nlohmann::json;
using qv::test::EffectCase;
using qv::test::Rgba;
namespace lp = qv::fx::light_play;

json defaults() { return qv::test::render_defaults("lightPlay"); }
json with(const json& over) { return qv::js::merge(defaults(), over); }

// Two lamps on a dim room: a white one top left, an orange one lower right,
// a soft ramp of grey and a dark bar between them; the last row half covered.
std::vector<Rgba> room(qv::Size size) {
  return qv::test::picture(size, [&](uint32_t x, uint32_t y) -> Rgba {
    const float u = (x + 0.5f) / size.width, v = (y + 0.5f) / size.height;
    auto spot = [&](float cx, float cy, float r) {
      const float d2 = (u - cx) * (u - cx) * 2.25f + (v - cy) * (v - cy);
      return std::exp(-d2 / (r * r));
    };
    const float a = spot(0.25f, 0.3f, 0.12f), b = spot(0.72f, 0.65f, 0.1f);
    const float base = 0.06f + 0.12f * u * (1 - v);
    const float bar = (u > 0.45f && u < 0.52f && v > 0.2f) ? 0.3f : 1.0f;
    return {(base + 0.95f * a + 1.0f * b) * bar, (base + 0.95f * a + 0.55f * b) * bar,
            (base + 0.9f * a + 0.2f * b) * bar, y + 1 == size.height ? 0.5f : 1.0f};
  });
}

lp::model::Img img_of(const std::vector<Rgba>& px, qv::Size size) {
  lp::model::Img img(size.width, size.height, true);
  for (size_t i = 0; i < px.size(); ++i) img.px[i] = px[i];
  return img;
}

class LightPlayNode : public qv::test::TwinFixture {
 protected:
  void SetUp() override { open("lightPlay", {48, 32}, room); }

  // GPU pixels against the twin, each case from a first read. Tolerance:
  // 6e-3 plus 6e-3 of the value, for the platform's exp, pow, sin and atan2
  // and the sampler's filter weights through some thirty passes.
  void check_cases(const std::vector<EffectCase>& cases) {
    qv::test::expect_cases_match_twin(
        gpu(), *node_,
        [&](const EffectCase& c) -> const qv::Target& {
          node_->reset();
          return c.canvas ? canvas_ : source_;
        },
        size_, cases, {6e-3f, 6e-3f, 1},
        [&](const auto& in) -> std::optional<std::vector<qv::test::twin::Pixel>> {
          lp::model::Twin twin;
          const auto src = in.c.canvas ? img_of(small_pixels_, half_) : img_of(pixels_, size_);
          return twin.frame(src, size_, in.c.time_s, in.c.values);
        });
  }
};

TEST_F(LightPlayNode, RegistryAnswersLightPlay) {
  qv::test::expect_node_is(*node_, "lightPlay", 59, true);
  EXPECT_TRUE(node_->reads_sound());
  EXPECT_TRUE(node_->starts_over(1.6, 1.0, false)) << "a jump of more than 0.5 s";
  EXPECT_FALSE(node_->starts_over(1.1, 1.0, false));
  EXPECT_TRUE(node_->starts_over(0.9, 1.0, false)) << "a step back";
}

TEST_F(LightPlayNode, PixelsMatchTheCpuTwin) {
  check_cases({
      {"render defaults", defaults()},
      {"a dark room, far reach, thick fog", with({{"dark", 0.9}, {"reach", 1}, {"fog", 1}, {"immerse", 0.8}})},
      {"light everywhere, bright whites", with({{"dark", 0.1}, {"bright", 1}, {"whites", 0}})},
      {"shadows cast by the bar", with({{"shadow", 1}, {"shadowCast", 0.9}, {"shadowEdge", 0.2}})},
      {"glow and halation", with({{"glow", 1}, {"halation", 1}})},
      {"gels from the picture", with({{"colours", 1}})},
      {"own gels", with({{"colours", 0.7}, {"colourFrom", "own"}, {"colourA", "#20ff40"}, {"colourB", "#8040ff"}})},
      {"moving air", with({{"fogMove", 1}, {"fogCurl", 0.9}, {"fogDrift", 1}}), 0.4},
      {"hanging fog, calm", with({{"fogHang", 1}, {"__calm", true}})},
      {"unreadable values", with({{"dark", "x"}, {"colourA", "ff9440"}, {"flash", "soon"}, {"reach", -3}})},
      {"a canvas half the size", defaults(), 0, {}, true},
  });
}

// Frames in clip order: reads at most twelve a second, eased between reads,
// the built-in beat flashing the lamps through the gains kernel.
TEST_F(LightPlayNode, ASequenceEasesAndFlashesAsTheTwin) {
  lp::model::Twin twin;
  node_->reset();
  const json values = with({{"colours", 0.5}, {"shadow", 0.5}});
  for (double t : {0.0, 0.05, 0.1, 0.15, 0.2, 0.3, 0.32, 1.5}) {
    SCOPED_TRACE(t);
    auto got = draw(values, t);
    ASSERT_TRUE(got.ok()) << got.message();
    const auto want = twin.frame(img_of(pixels_, size_), size_, t, values);
    qv::test::expect_pixels_near(*got, want, size_.width, 6e-3f, 6e-3f);
  }
}

// A song's hits through the step's sound frame flash the lamps as the twin
// hears them.
TEST_F(LightPlayNode, ASongFlashesTheLampsAsTheTwin) {
  const json song = {{"mix", 0.6},
                     {"voice", 0.2},
                     {"bass", 0.4},
                     {"events",
                      {{"hits",
                        {{"kick", json::array({{{"time", 0.1}, {"strength", 1}}, {{"time", 0.3}, {"strength", 0.6}}})},
                         {"snare", json::array({{{"time", 0.2}, {"strength", 0.8}}})}}}}}};
  lp::model::Twin twin;
  node_->reset();
  const json values = with({{"hit", "lightning"}, {"fogHang", 0.5}});
  qv::StepClock clock;
  clock.sound = song;
  std::vector<Rgba> last;
  for (double t : {0.0, 0.12, 0.22, 0.31, 0.4}) {
    SCOPED_TRACE(t);
    auto got = draw(values, t, clock);
    ASSERT_TRUE(got.ok()) << got.message();
    const auto want = twin.frame(img_of(pixels_, size_), size_, t, values, &song);
    qv::test::expect_pixels_near(*got, want, size_.width, 6e-3f, 6e-3f);
    EXPECT_NE(*got, last) << "each frame's flashes light the room differently";
    last = *got;
  }
}

// A source of another shape has another grid: its targets are made afresh
// and the frame reads the picture as a first read, as a new twin does (calm,
// so that the lamps' gains do not depend on the hearing going on).
TEST_F(LightPlayNode, ANewGridForcesAFirstRead) {
  const qv::Size wide{64, 16};
  const std::vector<Rgba> px = room(wide);
  auto up = qv::test::upload_half(gpu(), wide, px, "test.lightPlay.wide");
  ASSERT_TRUE(up.ok()) << up.message();
  const json values = with({{"__calm", true}});
  node_->reset();
  ASSERT_TRUE(draw(values, 0).ok());
  auto got = qv::test::apply_node(gpu(), *node_, *up, size_, values, 0.1, {});
  ASSERT_TRUE(got.ok()) << got.message();
  lp::model::Twin twin;
  twin.frame(img_of(pixels_, size_), size_, 0, values);
  const auto want = twin.frame(img_of(px, wide), size_, 0.1, values);
  qv::test::expect_pixels_near(*got, want, size_.width, 6e-3f, 6e-3f);
  EXPECT_EQ(twin.rig().reset, 1) << "the twin read it as a first read too";
}

TEST_F(LightPlayNode, AStillFrameAgainDrawsTheSame) {
  node_->reset();
  auto a = draw(defaults(), 0.25), b = draw(defaults(), 0.25);
  ASSERT_TRUE(a.ok() && b.ok());
  EXPECT_EQ(*a, *b);
}

TEST_F(LightPlayNode, StartingFreshForgetsTheRig) {
  const json values = with({{"glow", 0.5}});
  node_->reset();
  auto first = draw(values, 0);
  ASSERT_TRUE(first.ok());
  for (double t : {0.1, 0.2, 0.3}) ASSERT_TRUE(draw(values, t).ok());
  node_->start_fresh(gpu());
  auto again = draw(values, 0);
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(*first, *again);
}

TEST_F(LightPlayNode, AnUnlitPictureKeepsOnlyItsCover) {
  // No texel is white enough for a lamp and the room is dark: every pixel is
  // black with the source's alpha, up to the fixed dither.
  auto black = qv::test::picture({48, 32}, [](uint32_t, uint32_t y) -> Rgba {
    return {0, 0, 0, y < 16 ? 1.0f : 0.25f};
  });
  auto up = qv::test::upload_half(gpu(), {48, 32}, black, "test.black");
  ASSERT_TRUE(up.ok());
  node_->reset();
  auto got = qv::test::apply_node(gpu(), *node_, *up, size_, with({{"dark", 1}}), 0, {});
  ASSERT_TRUE(got.ok()) << got.message();
  for (size_t i = 0; i < got->size(); ++i) {
    for (int c = 0; c < 3; ++c) ASSERT_LE((*got)[i][c], 2e-3f) << i;
    ASSERT_EQ((*got)[i][3], i / 48 < 16 ? 1.0f : 0.25f) << i;
  }
}

// With a sampled moves block the lit picture is drawn into the moves post's
// scratch and the post draws it into the output: a lift of the whole
// picture brightens the lit frame and darkens nothing.
TEST_F(LightPlayNode, SoundMovesGoThroughTheMovesPost) {
  node_->reset();
  auto plain = draw(defaults(), 0.25);
  node_->reset();
  auto lifted = draw(defaults(), 0.25,
                     qv::test::clock_of(qv::test::moves_block({1, 1, 0, 0}, {{7, 8, 1, 0.8f}, {0.3f, 0, 0, 0}})));
  ASSERT_TRUE(plain.ok() && lifted.ok()) << lifted.message();
  size_t brighter = 0;
  for (size_t i = 0; i < plain->size(); ++i) {
    for (int k = 0; k < 3; ++k) ASSERT_GE((*lifted)[i][k], (*plain)[i][k] - 2e-3f) << i;
    EXPECT_EQ((*lifted)[i][3], (*plain)[i][3]) << "the cover stays";
    brighter += (*lifted)[i][0] > (*plain)[i][0] + 0.01f;
  }
  EXPECT_GT(brighter, plain->size() / 4) << "the lift shows";
}

TEST_F(LightPlayNode, SoundMovesWithoutABlockAreRefused) {
  qv::test::expect_moves_refused(draw(with({{"moves", json::array({{{"mark", "lift"}}})}}), 0), "lightPlay");
}

}  // namespace
