/*
 * Tests the refusal of reactions and their playback on a step. The check tests build bindings from
 * JSON and compare whole messages, so the wording is pinned as well. The playback tests pair a
 * small step with a generated song and call `react` at chosen times, looking at both the returned
 * copies and the player left on the step. The last two cover the helpers that turn a time into a
 * block and a written mix into settings.
 */
#include "plugin/stack/reactions.h"

#include <gtest/gtest.h>

#include "sound/moves/test_song.h"

namespace qv {
namespace {

using nlohmann::json;

// `path` is a JSON array of texts, which a braced list such as {"params", "scale"} becomes. The
// source settings stay the same for all callers, so the cases differ only in target and enabled
// state.
qvsound::Binding binding(const std::string& uid, const std::string& scope, const json& path, bool enabled = true) {
  return qvsound::Binding::from_json(
      {{"uid", uid}, {"target", {{"scope", scope}, {"path", path}}}, {"src", "bass"}, {"gate", 0}, {"to", 10}, {"mode", "follow"},
       {"enabled", enabled}});
}

TEST(CheckReactions, Targets) {
  // Repeated here because the constant in reactions.cpp is local to that file; a change of wording
  // has to be made in both.
  const std::string outside = "it moves something outside the effect, which the plugin does not carry";
  struct Case {
    qvsound::Binding binding;
    std::optional<std::string> step_uid;
    std::string message;  // empty: accepted
    const char* why;
  } cases[] = {
      {binding("r", "fx", {"params", "scale"}), std::nullopt, "", "a parameter"},
      {binding("r", "fx", {"mix", "opacity"}), std::nullopt, "", "the mix"},
      {binding("r", "fx", {"params", "moves", "0"}), std::nullopt,
       "dither: the reaction r on fx params.moves.0: it moves the step's quick moves, which the plugin reads once per "
       "stack",
       "the quick moves"},
      {binding("r", "fx", {"look", "x"}), std::nullopt,
       "dither: the reaction r on fx look.x: the plugin plays reactions on a step's params and mix only",
       "another part of the step"},
      {binding("r", "canvas", {"width"}), std::nullopt, "", "the canvas width"},
      {binding("r", "canvas", {"zoom"}), std::nullopt, "dither: the reaction r on canvas zoom: " + outside,
       "another canvas value"},
      {binding("r", "camera", {"x"}), std::nullopt, "dither: the reaction r on camera x: " + outside, "the camera"},
      {binding("r", "somewhere", {"x"}), std::nullopt, "", "any other scope passes unchecked"},
      {binding("r", "camera", {"x"}, false), std::nullopt, "", "a disabled reaction is never refused"},
      {binding("r", "camera", json::array()), std::nullopt, "", "an empty path is skipped"},
  };
  for (const Case& c : cases) {
    // Each case is checked alone, so one refusal cannot hide another. An accepted reaction gives
    // an empty message, which matches the empty `message` of its row.
    auto r = check_reactions("dither", {c.binding}, c.step_uid);
    EXPECT_EQ(r.ok() ? std::string() : r.message(), c.message) << c.why;
  }

  // The path is one that would be accepted; the layer uid "sheet" alone causes the refusal, and it
  // does so without a step uid.
  auto other_layer = qvsound::Binding::from_json(
      {{"uid", "q"}, {"target", {{"scope", "fx"}, {"layerUid", "sheet"}, {"path", {"params", "a"}}}}});
  auto r = check_reactions("dither", {other_layer}, std::nullopt);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.message(), "dither: the reaction q on fx params.a: it targets another step");

  auto node = qvsound::Binding::from_json(
      {{"uid", "q"}, {"target", {{"scope", "fx"}, {"nodeUid", "L2"}, {"path", {"params", "a"}}}}});
  EXPECT_FALSE(check_reactions("dither", {node}, std::string("L1")).ok()) << "another node uid";
  EXPECT_TRUE(check_reactions("dither", {node}, std::string("L2")).ok()) << "the step's own uid";
  EXPECT_TRUE(check_reactions("dither", {node}, std::nullopt).ok()) << "no uid on the step: no node check";

  // The accepted reaction comes first, which shows that the check goes on past it. The `{}` is an
  // absent step uid.
  auto ok_then_bad = check_reactions("dither", {binding("a", "fx", {"mix", "x"}), binding("b", "post", {"y"})}, {});
  ASSERT_FALSE(ok_then_bad.ok());
  EXPECT_EQ(ok_then_bad.message(), "dither: the reaction b on post y: " + outside) << "the first refusal";
}

// A step holding `params`, with one reaction on `path` and its base.
Step reacting_step(const json& params, const json& base_params, const json& path) {
  Step step;
  step.id = "dither";
  step.params = params;
  step.reactions = {binding("r", "fx", path)};
  // The base is set apart from `params` so a test can make the two disagree. Its opacity of 0.5 is
  // the value the mix test expects to see moved in the copy and kept here.
  step.reaction_base = {{"params", base_params},
                        {"mix", {{"opacity", 0.5}, {"blend", "normal"}, {"appears", "all"}, {"softness", 0.25}}}};
  return step;
}

Doc doc_with_song(double origin) {
  Doc doc;
  Sound sound;
  sound.song = std::make_shared<qvsound::Song>(qvsound::testing::lively_song());
  // With 30 blocks a second and origin 0, time 2.0 falls on block 60 and 2.1 on block 63.
  sound.fps = 30;
  sound.origin = origin;
  sound.key = "song";
  doc.sound = sound;
  return doc;
}

// Covers two early returns of `react`. With origin 5 and time 2 the block would be (2 - 5) * 30 =
// -90, so it returns before a player is made.
TEST(React, NothingWithoutSongOrBeforeOrigin) {
  Step step = reacting_step({{"size", 1}}, {{"size", 1}}, {"params", "size"});
  auto none = react(step, Doc{}, 2.0);
  ASSERT_TRUE(none.ok());
  EXPECT_FALSE(none->params || none->mix) << "no song writes nothing";

  auto before = react(step, doc_with_song(5.0), 2.0);
  ASSERT_TRUE(before.ok());
  EXPECT_FALSE(before->params || before->mix) << "before the origin writes nothing";
  EXPECT_FALSE(step.reaction_player.has_value()) << "no player made before block 0";
}

TEST(React, WritesCopiesAndKeepsThePlayer) {
  Step step = reacting_step({{"size", 1}}, {{"size", 1}}, {"params", "size"});
  const Doc doc = doc_with_song(0);
  auto r = react(step, doc, 2.0);
  ASSERT_TRUE(r.ok()) << r.message();
  ASSERT_TRUE(r->params.has_value());
  EXPECT_TRUE((*r->params)["size"].is_number());
  // The test asks only that the value moved from 1, so it does not depend on the exact level of
  // the song at that block.
  EXPECT_NE((*r->params)["size"], 1) << "the song moved the value";
  EXPECT_EQ(step.params, (json{{"size", 1}})) << "the step's own params never change";
  ASSERT_TRUE(step.reaction_player.has_value());
  const auto* player = &step.reaction_player->player;
  ASSERT_TRUE(react(step, doc, 2.1).ok());
  EXPECT_EQ(&step.reaction_player->player, player) << "same key and bindings: the player stays";

  // Only the key differs; the song and the bindings are the same, so the key alone has to trigger
  // the new player.
  Doc other = doc;
  other.sound->key = "another song";
  ASSERT_TRUE(react(step, other, 2.1).ok());
  EXPECT_EQ(step.reaction_player->key, "another song") << "a new key makes a new player";

  // The song is still there, so it is the empty reaction list that drops the player.
  step.reactions.clear();
  ASSERT_TRUE(react(step, doc, 2.1).ok());
  EXPECT_FALSE(step.reaction_player.has_value()) << "a step without reactions drops its player";
}

TEST(React, MixWrite) {
  Step step = reacting_step({{"size", 1}}, {{"size", 1}}, {"mix", "opacity"});
  auto r = react(step, doc_with_song(0), 2.0);
  ASSERT_TRUE(r.ok()) << r.message();
  ASSERT_TRUE(r->mix.has_value());
  EXPECT_NE((*r->mix)["opacity"], 0.5);
  EXPECT_EQ((*r->mix)["blend"], "normal") << "the copy of the base's mix keeps its other members";
  // The mix is written in a copy, so the base still gives 0.5 as the starting value for the next
  // frame.
  EXPECT_EQ(step.reaction_base["mix"]["opacity"], 0.5);
}

TEST(React, WriteTheStepDoesNotHold) {
  // The base holds a key the step's params lack.
  Step step = reacting_step({{"other", 1}}, {{"size", 1}}, {"params", "size"});
  // The reaction finds "size" in the base and produces a value, but the params hold only "other".
  // The write is refused, and no "size" key is added.
  auto r = react(step, doc_with_song(0), 2.0);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.message(), "dither: a reaction wrote params.size, which the step does not hold");
}

// No song is loaded, since the block depends on the rate and the origin alone. Time 0.5 lies 15
// blocks before the origin and gives nothing, while -0.4 of a block still rounds to 0.
TEST(React, SongBlock) {
  Sound s;
  s.fps = 30;
  s.origin = 1;
  EXPECT_EQ(song_block(s, 1.0), 0u);
  EXPECT_EQ(song_block(s, 1.0 + 1.5 / 30), 2u) << "halves round away from 0";
  EXPECT_EQ(song_block(s, 1.0 - 0.4 / 30), 0u) << "-0.4 rounds to block 0";
  EXPECT_FALSE(song_block(s, 0.5).has_value()) << "before the origin";
  EXPECT_FALSE(song_block(s, std::nan("")).has_value());
}

TEST(React, MixFromWritten) {
  // Full opacity, "normal" and "all" make the identity mix even with softness left out, so there
  // is nothing to apply.
  EXPECT_FALSE(mix_from_written({{"opacity", 1}, {"blend", "normal"}, {"appears", "all"}}).has_value());
  // An opacity of 0.25 keeps this from being the identity mix. The softness is a text, not a
  // number, so it falls back to 0.25.
  auto m = mix_from_written({{"opacity", 0.25}, {"blend", "screen"}, {"appears", "edges"}, {"softness", "x"}});
  ASSERT_TRUE(m.has_value());
  EXPECT_EQ(m->opacity, 0.25);
  EXPECT_EQ(m->mode, 2u);
  EXPECT_EQ(m->appears, 4u);
  EXPECT_EQ(m->softness, 0.25);
}

}  // namespace
}  // namespace qv
