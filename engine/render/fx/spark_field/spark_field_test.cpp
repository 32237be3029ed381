/*
 * Draws the spark field node on a GPU with hand-made host pictures and judges the frames in two
 * ways. The twin tests list settings as cases; one shared loop draws each case both on the GPU and
 * in the CPU model, compares the pixels within a tolerance, and keeps or clears the history of
 * both sides together. The node tests compare GPU frames with one another, with one setting, table
 * size or blend path changed, or check the errors and requests the host gets to see. A node needs
 * its host pictures before it can draw, so the fixture hands them over before each test.
 */
#include "render/fx/spark_field/spark_field.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "render/fx/spark_field/keys.h"
#include "render/fx/spark_field/params.h"
#include "render/fx/spark_field/spark_field_model.h"
#include "render/gpu/gpu_testing.h"
#include "render/host/host.h"
#include "render/js/js.h"
#include "render/node/effect_kit.h"
#include "render/node/node_fixture.h"

namespace {

using nlohmann::json;
using qv::test::Rgba;
namespace sf = qv::fx::spark_field;

json defaults() { return qv::test::render_defaults("sparkField"); }
// Keys in `over` win over the defaults, so a case names just the settings it changes.
[[maybe_unused]] json with(const json& over) { return qv::js::merge(defaults(), over); }

// Every look off: only the shared treatment and finish.
[[maybe_unused]] const json no_looks = {{"stardustOn", false}};

// Each test gets its own node, a 32 x 32 source and a full set of host pictures: a matte that is
// neither found nor ready, and a cut that is not present. A test about a subject hands its own
// pictures over these before it draws.
class SparkFieldNode : public qv::test::NodeFixture {
 protected:
  // Static because the default argument of `check` in the derived fixture reads it, which C++ does
  // not allow for a non-static member.
  static constexpr qv::Size size{32, 32};

  void SetUp() override {
    node_ = sf::node(gpu());
    ASSERT_TRUE(node_);
    pixels_ = qv::test::hills_picture(size);
    ASSERT_NO_FATAL_FAILURE(load(source_, pixels_, size));
    hand_pictures(json{{"broken", false}, {"found", false}, {"ready", false}}, json{{"present", false}});
  }

  // The host's three pictures: a 4 x 4 matte of `matte_value` and a 1 x 1 cut.
  void hand_pictures(const json& matte_head, const json& cut_head, uint8_t matte_value = 0, Rgba cut = {}) {
    hand_pictures(matte_head, cut_head, std::vector<uint8_t>(16, matte_value), cut);
  }

  // The same with the matte's 4 x 4 texels given row by row.
  void hand_pictures(const json& matte_head, const json& cut_head, const std::vector<uint8_t>& texels, Rgba cut) {
    // The slots follow the order of the node's host requests: 0 the matte, 1 the finder's copy, 2
    // the layer's cut. All three are filled on each call, since a frame drawn without the matte or
    // the copy fails with an error instead of drawing.
    std::vector<std::byte> matte;
    for (uint8_t t : texels) matte.push_back(std::byte{t});
    node_->use_host_picture(0, picture({4, 4}, WGPUTextureFormat_R8Unorm, matte, matte_head));
    const std::vector<std::byte> copy(4, std::byte{0});
    node_->use_host_picture(1, picture({1, 1}, WGPUTextureFormat_RGBA8Unorm, copy, json{{"target", true}}));
    const Rgba one[] = {cut};
    node_->use_host_picture(2, picture({1, 1}, WGPUTextureFormat_RGBA16Float, qv::test::half_bytes(one), cut_head));
  }

  qv::HostPicture picture(qv::Size s, WGPUTextureFormat format, const std::vector<std::byte>& bytes,
                          const json& head) {
    auto up = gpu().upload(s, format, bytes, "test.sparkField.host");
    EXPECT_TRUE(up.ok()) << up.message();
    return qv::HostPicture::from_texture(up->texture, s, 1, 1, format, false, head);
  }

  // Draws with whatever node and pictures the fixture holds at that moment and with no sound
  // moves. Two calls that should be compared need the same `time_s`, as the dust twinkles with
  // time.
  qv::Result<std::vector<Rgba>> draw(const json& values, double time_s = 0.25) {
    return qv::test::apply_node(gpu(), *node_, source_, size, values, time_s, qv::test::clock_of(std::nullopt));
  }

  // One frame of `values` at 1.7 s on `fresh`, a node that has drawn nothing
  // yet, handed the 4 x 4 matte `matte` under `matte_head`.
  qv::Result<std::vector<Rgba>> first_frame(std::unique_ptr<qv::Node> fresh, const json& matte_head,
                                            const std::vector<uint8_t>& matte, const json& values) {
    // The node is swapped in before the pictures are handed over, because `hand_pictures` gives
    // them to whatever `node_` holds. The fixture keeps the new node, so the one before it is
    // destroyed here.
    node_ = std::move(fresh);
    hand_pictures(matte_head, json{{"present", false}}, matte, {});
    return draw(values, 1.7);
  }
};

// A stardust frame for the star table tests: its values, matte and table side.
struct StarLook {
  json values;
  json matte_head = {{"broken", false}, {"found", false}, {"ready", false}};
  std::vector<uint8_t> matte = std::vector<uint8_t>(16, 0);
  uint32_t star_side = sf::star_table_side;
};

// One frame to compare. Cases are written by position, so these fields must keep their order and a
// new one belongs at the end. The default matte is a flat 200 of 255 whose head says neither found
// nor ready, so a case about a subject has to pass a head of its own.
struct Case {
  const char* why;
  json values;
  double time_s = 0.25;
  json matte_head = {{"broken", false}, {"found", false}, {"ready", false}};
  json cut_head = {{"present", false}};
  bool carry = false;  // keeps the history of the case before
  std::vector<uint8_t> matte = std::vector<uint8_t>(16, 200);  // its 4 x 4 texels
  std::optional<std::array<float, 68>> moves;                    // the sound moves block
};

class SparkFieldTwin : public SparkFieldNode {
 protected:
  // GPU against the twin. Tolerance: 0.02 absolute plus 2 % of the value
  // (binary16 and 8-bit work targets, the GPU's 8-bit bilinear weights
  // moving the edge and tone reads, its sin and
  // pow); pixels whose glitter or star dot sits on a decision edge are
  // skipped.
  void check(const std::vector<Case>& cases, qv::Size at = size, float rel = 0.02f) {
    std::vector<Rgba> pixels = qv::test::hills_picture(at);
    auto up = qv::test::upload_half(gpu(), at, pixels, "test.sparkField.source");
    ASSERT_TRUE(up.ok()) << up.message();
    // Lives outside the loop so that a case with `carry` finds the history the case before it
    // left.
    sf::model::State state;
    for (const Case& c : cases) {
      SCOPED_TRACE(c.why);
      // The node's history and the twin's are dropped together. If just one side were cleared, the
      // two would blend the new frame with different old ones and a history look would differ for
      // a reason the case is not about.
      if (!c.carry) {
        node_->start_fresh(gpu());
        state = {};
      }
      hand_pictures(c.matte_head, c.cut_head, c.matte, {0, 0, 0, 0.6f});
      auto got = qv::test::apply_node(gpu(), *node_, *up, at, c.values, c.time_s, qv::test::clock_of(c.moves));
      ASSERT_TRUE(got.ok()) << got.message();
      const qv::params::Params p = qv::test::params_of(sf::key_names, c.values);
      // The twin runs on the loop's local time taken from this frame start, not on the raw
      // `time_s`, and reads its sound moves from here too.
      const qv::FrameStart start =
          qv::test::start_of(sf::key_names, sf::effect_id, c.values, c.time_s, qv::test::clock_of(c.moves));
      sf::model::Picture matte{{{4, 4}, {}}, c.matte_head};
      // An R8 texel reads as its byte over 255, so 200 becomes 0.784. The texels are pushed row by
      // row, the order in which they were uploaded.
      for (uint8_t t : c.matte) matte.img.px.push_back(Rgba{t / 255.0f, 0, 0, 1});
      // The cut is uploaded as half floats, which cannot hold 0.6 exactly, so the twin gets the
      // rounded value as well.
      sf::model::Picture cut{{{1, 1}, {Rgba{0, 0, 0, qv::test::half(0.6f)}}}, c.cut_head};
      // Takes `state` by reference as the memory between frames, so it runs once for each case and
      // in the order of the list.
      auto want = sf::model::draw({pixels, at, p, start.loop.local, matte, cut, state});
      // The moves act on the finished frame: the twin draws the plain picture first and then moves
      // it, while the areas are still picked on the source.
      if (c.moves) {
        std::vector<Rgba> source = pixels;  // as the half-float upload holds it
        for (Rgba& px : source)
          for (float& v : px) v = qv::test::half(v);
        bool supported = true;
        want = sf::model::moves(want, source, at, start.moves, supported);
        ASSERT_TRUE(supported) << "the twin covers these moves";
      }
      // Pixels on a decision edge are counted as fragile rather than compared. The limit below
      // keeps a case from passing on skipped pixels: at 32 x 32 there are 1024 pixels and 1024 / 6
      // = 170, so at most 169 may be fragile.
      const qv::test::PixelMatch match = qv::test::expect_pixels_near(*got, want, at.width, 0.02f, rel);
      EXPECT_LT(match.fragile, want.size() / 6) << "most pixels are compared";
    }
  }
};

TEST_F(SparkFieldTwin, LooksAndFinishMatchTheTwin) {
  // No case here carries history, so they are independent and may be reordered or extended freely.
  check({
      {"render defaults: stardust over the whole frame", defaults()},
      {"every look off: the background and finish only", with(no_looks)},
      {"the finish moving", with({{"scan", 0.6}, {"vignette", 0.8}, {"flicker", 1}, {"grain", 0.6}, {"hue", 2},
                                  {"burn", 1}}), 1.3},
      {"marks only", with({{"transparent", true}})},
      {"the cut-out shown", with({{"showCutOut", true}})},
      {"stardust on the highlights", with({{"stardustAppears", "highlights"}, {"stardustSoft", 0.5}})},
      {"stardust on the edges", with({{"stardustAppears", "edges"}})},
      {"half the blend", with({{"blend", 0.5}, {"stardustAmount", 0.6}})},
  });
}

TEST_F(SparkFieldTwin, MattesMatchTheTwin) {
  const json ready = {{"broken", false}, {"found", true}, {"ready", true}};
  // The broken matte is also marked found and ready, so that `broken` alone has to keep it out. In
  // the cases with a cut, the cut's alpha of 0.6 differs from the matte's 0.78, which lets a
  // mix-up of the two show.
  check({
      {"a ready matte refined against the picture", with({{"subject", "people"}}), 0.25, ready},
      {"a ready matte used raw", with({{"subject", "auto"}, {"edges", 0}}), 0.25, ready},
      {"a broken matte is never used", with({{"subject", "people"}}), 0.25,
       {{"broken", true}, {"found", true}, {"ready", true}}},
      {"the layer's own cut", with({{"subject", "auto"}}), 0.25, ready, {{"present", true}}},
      {"the cut is not used to find full bodies", with({{"subject", "auto"}, {"finder", "full"}}), 0.25, ready,
       {{"present", true}}},
      {"the cut-out of a matte", with({{"subject", "people"}, {"showCutOut", true}}), 0.25, ready},
  });
}

const json phosphor_on = {{"stardustOn", false}, {"phosphorOn", true}, {"phosphorCols", 12}};

TEST_F(SparkFieldTwin, PhosphorMatchesTheTwin) {
  // Fused, beamed and cored dashes share one case, while the shadows and the subject have their
  // own, so the trace names the area choice that fails.
  check({
      {"phosphor dashes", with(phosphor_on)},
      {"phosphor over stardust", with(qv::js::merge(phosphor_on, {{"stardustOn", true}, {"stardustAmount", 0.5}}))},
      {"fused highlights, a beam and a white core",
       with(qv::js::merge(phosphor_on, {{"phosphorFuse", 1}, {"phosphorBeam", 1}, {"phosphorCore", 1},
                                        {"phosphorInk", "#ffb000"}, {"phosphorDetail", 1.5}}))},
      {"phosphor in the shadows", with(qv::js::merge(phosphor_on, {{"phosphorAppears", "shadows"}}))},
      {"phosphor on a subject", with(qv::js::merge(phosphor_on, {{"subject", "people"}})), 0.25,
       {{"found", true}, {"ready", true}}},
  });
}

TEST_F(SparkFieldTwin, PhosphorHistoryFollowsTheClock) {
  // A strong afterglow makes the history visible, so that a frame which wrongly kept or dropped it
  // would differ from the twin.
  const json v = with(qv::js::merge(phosphor_on, {{"phosphorAfterglow", 2}, {"phosphorBeam", 1}}));
  // The times step by 0, +0.1, +1.0 and -0.25 s after the first frame: a hold, a fade, a jump too
  // long to bridge and a step back. Each result depends on the frames before it, so the order is
  // part of the test.
  Case first{"the first frame starts from empty history", v, 0.25};
  Case again{"the same time again: the dashes hold", v, 0.25};
  Case next{"a moment later: the afterglow fades", v, 0.35};
  Case jump{"a jump of a second drops the history", v, 1.35};
  Case back{"a step backwards drops it too", v, 1.1};
  // The first case is left out, so `check` clears both histories before it and then keeps them to
  // the end.
  for (Case* c : {&again, &next, &jump, &back}) c->carry = true;
  // A dash end under the beam moves a little more with the GPU's tone reads.
  check({first, again, next, jump, back}, size, 0.1f);
}

const json dustfall_on = {{"stardustOn", false}, {"dustfallOn", true}};

TEST_F(SparkFieldTwin, DustfallMatchesTheTwin) {
  check({
      {"dustfall over the whole frame", with(dustfall_on)},
      {"long falls, streams, mist and iridescent sparkles",
       with(qv::js::merge(dustfall_on, {{"dustfallFallLen", 0.6}, {"dustfallStreams", 0.9}, {"dustfallMist", 1},
                                        {"dustfallIrid", 1}, {"dustfallSparkD", 1.5}, {"dustfallStarD", 0.9}})),
       0.7},
      {"dustfall off a subject's edges", with(qv::js::merge(dustfall_on, {{"subject", "people"}, {"edges", 0}})),
       0.25, {{"found", true}, {"ready", true}}},
  });
}

TEST_F(SparkFieldTwin, DustfallVeilLingersAndFalls) {
  // Full linger and a fast fall make the veil's history show. The steps after the first frame are
  // 0, +0.15 and -0.2 s.
  const json v = with(qv::js::merge(dustfall_on, {{"dustfallLinger", 1}, {"dustfallFallSpeed", 3}}));
  Case first{"the first frame starts from an empty veil", v, 0.25};
  Case again{"the same time again: nothing has fallen", v, 0.25};
  Case next{"a moment later the veil has fallen further", v, 0.4};
  Case back{"a step backwards drops the veil", v, 0.2};
  for (Case* c : {&again, &next, &back}) c->carry = true;
  check({first, again, next, back});
}

const json ember_on = {{"stardustOn", false}, {"emberOn", true}, {"emberSpacing", 40}};

TEST_F(SparkFieldTwin, EmberMatchesTheTwin) {
  // The warp is switched off in the second case through both of its settings, so the lattice is
  // also compared on its own.
  check({
      {"ember lights on a rotated lattice", with(qv::js::merge(ember_on, {{"emberAngle", 20}}))},
      {"ember without the warp, with sparkles and the other colour",
       with(qv::js::merge(ember_on, {{"emberFolds", 0}, {"emberWander", 0}, {"emberSparkle", 0.5},
                                     {"emberColorMix", 0.5}, {"emberFill", 0.8}})), 0.6},
      {"ember on a subject", with(qv::js::merge(ember_on, {{"subject", "people"}, {"edges", 0}})), 0.25,
       {{"found", true}, {"ready", true}}},
  });
}

// A subject on the right half: the outline runs down the middle, the sky is
// the dark left half.
const std::vector<uint8_t> right_half = {0, 0, 255, 255, 0, 0, 255, 255, 0, 0, 255, 255, 0, 0, 255, 255};

TEST_F(SparkFieldTwin, EmberOutlineGalaxyAndStarsMatchTheTwin) {
  // The base of each case: ember on a subject with `edges` at 0. The overrides of a case are
  // merged last and win.
  const json person = qv::js::merge(ember_on, {{"subject", "people"}, {"edges", 0}});
  const json ready = {{"found", true}, {"ready", true}};
  const auto on_half = [&](const char* why, const json& over, double t = 0.25) {
    Case c{why, with(qv::js::merge(person, over)), t, ready};
    // Set by name, because the positional form would have to spell out the cut's head and `carry`
    // first.
    c.matte = right_half;
    return c;
  };
  // The outline, the galaxy's fbm and the stars' sizes go through the GPU's
  // exp, sin and cos and its 8-bit bilinear weights on the quarter-size sky:
  // 0.02 absolute plus 5 % of the value.
  check({on_half("a beaded outline on the subject's line", {{"emberOutline", true}})}, size, 0.05f);
  // Stars are sized by the pixel scale (short side / 1080): a larger frame
  // puts pixel centres inside them.
  check({on_half("a galaxy with its star dust", {{"emberGalaxy", 1}, {"emberStars", 0}}, 0.6),
         on_half("drifting stars raised by the galaxy", {{"emberGalaxy", 0.6}, {"emberStars", 1}}, 1.3),
         on_half("stars alone", {{"emberStars", 1}})},
        {64, 64}, 0.05f);
}

TEST_F(SparkFieldNode, EachLookDrawsOverTheBackground) {
  auto bare = draw(with(no_looks));
  ASSERT_TRUE(bare.ok()) << bare.message();
  for (const char* look : {"ember", "stardust", "dustfall", "phosphor", "prism"}) {
    SCOPED_TRACE(look);
    // The look is merged over `no_looks`, so for stardust this switches back on what `no_looks`
    // switched off.
    json v = with(qv::js::merge(no_looks, {{std::string(look) + "On", true}}));
    if (std::string(look) == "ember") v["emberSpacing"] = 40;
    if (std::string(look) == "phosphor") v["phosphorCols"] = 12;
    if (std::string(look) == "prism") v["prismCols"] = 12;
    auto got = draw(v);
    ASSERT_TRUE(got.ok()) << got.message();
    // Counts pixels whose red and blue together moved by more than 0.02. More than 1024 / 10 = 102
    // of them must change, so a few stray dots do not pass for a look.
    size_t changed = 0;
    for (size_t i = 0; i < got->size(); ++i)
      changed += std::fabs((*got)[i][0] - (*bare)[i][0]) + std::fabs((*got)[i][2] - (*bare)[i][2]) > 0.02f;
    EXPECT_GT(changed, got->size() / 10) << "the look shows";
  }
}

TEST_F(SparkFieldTwin, SoundMovesMatchTheTwin) {
  // A hit 0.1 s old around the centre for the ring fields.
  const float hit = 10000 + 100 * 1024 + 1023;
  // A move takes two rows, so the header's count is half the rows: the last case has four rows and
  // two moves. The 1 after the count is the amount, without which the moves do nothing.
  const auto moved = [&](const char* why, std::vector<std::array<float, 4>> rows, float edges = 0) {
    Case c{why, defaults()};
    c.moves = qv::test::moves_block({float(rows.size() / 2), 1, edges, 0}, rows);
    return c;
  };
  // Each case pairs a different field with a different area or kind of move. The last one sets
  // `edges` to 1 and stacks two moves, which checks that they add up in the same order as in the
  // twin.
  check({moved("lift on the contour field everywhere", {{7, 8, 1, 0.8f}, {0.3f, 0, 0, 0}}),
         moved("swell of the sonar field on the highlights", {{1, 2, 2, 1}, {0.4f, 0, 0, 0}}),
         moved("a cut on the shadows", {{3, 8, 4, 1}, {0.1f, 0, 0, 0}}),
         moved("a shift on the ripple ring", {{7, 1, 3, 1}, {0, hit, 3, 3}}),
         moved("a shift and a lift on the edges", {{6, 1, 3, 1}, {0, hit, 3, 3}, {6, 8, 1, 1}, {0.2f, 0, 0, 0}}, 1)});
}

TEST_F(SparkFieldNode, SoundMovesRunAfterTheComposite) {
  auto still = draw(defaults());
  ASSERT_TRUE(still.ok()) << still.message();
  // The same move as in `idle` below; the two headers differ just in the amount, 1 here and 0
  // there.
  const auto block = qv::test::moves_block({1, 1, 0, 0}, {{7, 8, 1, 0.8f}, {0.3f, 0, 0, 0}});
  auto moved = qv::test::apply_node(gpu(), *node_, source_, size, defaults(), 0.25, qv::test::clock_of(block));
  ASSERT_TRUE(moved.ok()) << moved.message();
  size_t changed = 0;
  for (size_t i = 0; i < moved->size(); ++i) {
    for (float c : (*moved)[i]) ASSERT_TRUE(std::isfinite(c));
    changed += std::fabs((*moved)[i][1] - (*still)[i][1]) > 0.01f;
  }
  EXPECT_GT(changed, 0u) << "the moves pass moves the finished frame";
  const auto idle = qv::test::moves_block({1, 0, 0, 0}, {{7, 8, 1, 0.8f}, {0.3f, 0, 0, 0}});
  // Compared for exact equality, not within a tolerance: without an amount the frame has to come
  // out untouched, not merely close.
  auto quiet = qv::test::apply_node(gpu(), *node_, source_, size, defaults(), 0.25, qv::test::clock_of(idle));
  ASSERT_TRUE(quiet.ok()) << quiet.message();
  EXPECT_EQ(*quiet, *still) << "moves without an amount leave the frame as it was";
}

// The stardust pass's unchecked program, reading every star from the whole
// table, against its checked one on a table of one texel, which works every
// other star out itself: the same bytes, with or without a person in use.
// The stars show against the same frame without them, at the same time (the
// dust twinkles).
TEST_F(SparkFieldNode, StarsOutsideTheTableDrawTheSame) {
  const StarLook cases[] = {
      {defaults()},
      {with({{"stardustStarD", 1}, {"stardustStarSize", 1}, {"stardustBlink", 1}, {"stardustStarTw", 1}})},
      {with({{"stardustStarD", 1}, {"stardustStarSize", 0}, {"stardustStarGlow", 1}})},
      {with({{"subject", "people"}, {"edges", 0}, {"stardustStarD", 1}}), {{"found", true}, {"ready", true}},
       right_half},
  };
  // Each frame comes from a node that has drawn nothing yet, so no history or table of an earlier
  // frame can take part in the comparison.
  for (const StarLook& look : cases) {
    SCOPED_TRACE(look.values.dump());
    const auto frame_of = [&](std::unique_ptr<qv::Node> fresh, const json& values) {
      return first_frame(std::move(fresh), look.matte_head, look.matte, values);
    };
    // Guards the bit comparison at the end: with no star in view, the one-texel table and the
    // whole one would agree without proving anything.
    auto starless = frame_of(sf::node(gpu()), qv::js::merge(look.values, {{"stardustStarD", 0}}));
    ASSERT_TRUE(starless.ok()) << starless.message();
    auto whole = frame_of(sf::node(gpu()), look.values);
    ASSERT_TRUE(whole.ok()) << whole.message();
    EXPECT_NE(*whole, *starless) << "the stars show";
    auto one = frame_of(sf::node_with_star_side(gpu(), 1), look.values);
    ASSERT_TRUE(one.ok()) << one.message();
    qv::test::expect_same_bits(*one, *whole, "a one-texel star table");
  }
}

// Drawn first into the cleared target, the stardust adds the blend's sum
// itself: the bytes of the blended draw, drawn straight or alone, from the
// whole table or the checked one, with or without a person in use; drawn
// over the prism, it blends as before. The stardust shows against the same
// frame without it.
TEST_F(SparkFieldNode, TheFirstLookDrawsTheBlendedBytesWithoutABlend) {
  // The cases cover both table sizes, both ways of using a subject and, in the last, a prism drawn
  // first, where the stardust is no longer the first look and has to blend.
  const StarLook cases[] = {
      {defaults()},
      {with({{"stardustAppears", "highlights"}, {"stardustSoft", 0.5}})},
      {.values = with({{"stardustStarD", 1}, {"stardustAmount", 2}}), .star_side = 1},
      {with({{"subject", "people"}, {"stardustStarD", 1}}), {{"found", true}, {"ready", true}}, right_half},
      // Half the amount, so the prism under it shows through.
      {with({{"prismOn", true}, {"prismCols", 12}, {"stardustAmount", 0.5}})},
  };
  for (const StarLook& look : cases) {
    SCOPED_TRACE(look.values.dump());
    const auto frame_of = [&](std::unique_ptr<qv::Node> fresh, const json& values) {
      return first_frame(std::move(fresh), look.matte_head, look.matte, values);
    };
    auto straight = frame_of(sf::node_with_star_side(gpu(), look.star_side), look.values);
    ASSERT_TRUE(straight.ok()) << straight.message();
    // Same table side and same values as the straight draw, so the blend is the one difference
    // between the two nodes.
    auto blended = frame_of(sf::node_blending_every_look(gpu(), look.star_side), look.values);
    ASSERT_TRUE(blended.ok()) << blended.message();
    qv::test::expect_same_bits(*straight, *blended, "the first look blended");
    auto dustless = frame_of(sf::node(gpu()), qv::js::merge(look.values, {{"stardustOn", false}}));
    ASSERT_TRUE(dustless.ok()) << dustless.message();
    EXPECT_NE(*straight, *dustless) << "the stardust shows";
  }
}

TEST_F(SparkFieldNode, MissingPicturesFailTheFrame) {
  // A node of its own, because the fixture's already holds its pictures.
  auto fresh = sf::node(gpu());
  auto got = qv::test::apply_node(gpu(), *fresh, source_, size, defaults(), 0, qv::test::clock_of(std::nullopt));
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.message(), "sparkField: the matte: the host has not drawn it yet");
  // With slot 0 filled the error moves on to slot 1, which shows that the slots are checked in
  // order and that a failed frame leaves the node usable. A buffer in slot 1 does not stand in for
  // a picture.
  fresh->use_host_picture(0, picture({1, 1}, WGPUTextureFormat_R8Unorm, std::vector<std::byte>(1), json::object()));
  fresh->use_host_buffer(1, {});
  got = qv::test::apply_node(gpu(), *fresh, source_, size, defaults(), 0, qv::test::clock_of(std::nullopt));
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.message(), "sparkField: the finder's copy: the host has not drawn it yet")
      << "a buffer handed over is dropped like every effect's";
}

TEST_F(SparkFieldNode, HostRequestsNameTheSubjectAndSize) {
  // `finder` is left out on purpose: the request still carries the key, as null. The width of 0 is
  // raised to 1 in the requested size while the height of 7 stays.
  const qv::params::Params p = qv::test::params_of(sf::key_names, json{{"subject", "people"}});
  const auto requests = node_->host_requests(p, {0, 7}, {0, 7});
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[0], json::parse(R"({"kind": "sparkField.matte", "params": {"finder": null, "subject": "people"},
                                         "size": [1, 7]})"));
  EXPECT_EQ(requests[1], json({{"kind", "sparkField.copy"}}));
  EXPECT_EQ(requests[2], json({{"kind", "sparkField.layerCut"}}));
  EXPECT_TRUE(node_->reads_context());
  ASSERT_EQ(node_->host_kinds().size(), 3u);
}

TEST_F(SparkFieldNode, BorrowedPicturesServeOneFrame) {
  // Elsewhere a picture handed over once serves several draws; `borrowed` limits this one to a
  // single frame, so the second draw fails as if nothing had been handed over.
  hand_pictures(json{{"ready", false}, {"borrowed", true}}, json{{"present", false}});
  ASSERT_TRUE(draw(defaults()).ok());
  auto again = draw(defaults());
  ASSERT_FALSE(again.ok());
  EXPECT_EQ(again.message(), "sparkField: the matte: the host has not drawn it yet");
}

TEST_F(SparkFieldNode, EmberSkyOutlineAndStarsDraw) {
  // Switches on all the sky parts together, including `emberSkyLights`, which no twin case here
  // sets. There is no reference picture, so the test asks only that the frame draws and holds no
  // NaN or infinity.
  const json v = with(qv::js::merge(ember_on, {{"emberGalaxy", 1}, {"emberStars", 1}, {"emberSkyLights", 1},
                                               {"emberOutline", true}, {"subject", "people"}}));
  hand_pictures({{"found", true}, {"ready", true}}, {{"present", false}}, 120);
  auto got = draw(v);
  ASSERT_TRUE(got.ok()) << got.message();
  for (const Rgba& p : *got)
    for (float c : p) ASSERT_TRUE(std::isfinite(c));
}

const json prism_on = {{"stardustOn", false}, {"prismOn", true}, {"prismCols", 12}};

TEST_F(SparkFieldTwin, PrismMatchesTheTwin) {
  // Each of the three dot shapes appears at least once, with the streaks, the underlay and the
  // glints spread over the cases.
  check({
      {"round sequins with streaks", with(qv::js::merge(prism_on, {{"prismGlitch", 0.8}, {"prismBands", 6}})), 0.6},
      {"hexagonal dots over their underlay",
       with(qv::js::merge(prism_on, {{"prismShape", "hex"}, {"prismUnder", 1}, {"prismIrid", 1}}))},
      {"square dots, the glass palette and glints",
       with(qv::js::merge(prism_on, {{"prismShape", "square"}, {"prismTintAmt", 1}, {"prismGlitD", 1},
                                     {"prismGlitB", 3}}))},
      {"prism on a subject with clinging streaks",
       with(qv::js::merge(prism_on, {{"subject", "people"}, {"edges", 0}, {"prismEdge", 1}, {"prismGlitch", 1}})),
       0.25, {{"found", true}, {"ready", true}}},
  });
}

TEST_F(SparkFieldTwin, GlowLevelsMatchTheTwin) {
  // Drawn at 64 x 48 instead of 32 x 32, and not square, so that swapping width and height in a
  // glow level would show.
  check({{"two glow levels, four skipped", with({{"bloom", 1.2}, {"glowFrom", 0.2}})},
         {"a wider glow", with({{"bloom", 1}, {"bloomSize", 2}, {"halo", 1}, {"glowFrom", 0}})}},
        {64, 48});
}

}  // namespace
