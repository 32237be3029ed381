/*
 * Checks which parameter writes overlay_at gives for one block, and their exact values. Most cases
 * take one path: direct() builds a binding from JSON, overlay_of() runs it in a new player over a
 * steady song, and number_at() reads the written number back. Bindings without uid keep no state
 * and take the signal itself, so the expected values can be worked out by hand; one test adds a
 * uid to cover stepped state. Numbers are compared with EXPECT_EQ, so even a changed order of
 * floating-point operations can break a row.
 */
#include "sound/bindings/overlay.h"

#include <cmath>

#include <gtest/gtest.h>

#include "sound/bindings/player.h"
#include "sound/moves/test_song.h"

namespace qvsound {
namespace {

using nlohmann::json;
using testing::analysis_document;
using testing::lane_values;
using testing::make_song;

// Bass held at 0.5, a kick at 1 s.
Song steady_song() {
  const double d = 4.0;
  return make_song(analysis_document(d, {{"bass", lane_values(d, [](double) { return 0.5; }), {}},
                                         {"kick", lane_values(d, [](double) { return 0.0; }), {{1.0, 0.8}}}}));
}

// Size starts at 2, so a binding at 0.5 toward 10 gives 2 + 0.5 * (10 - 2) = 6. The boolean and
// the list serve the wrong-kind and index cases.
const json values = {{"params", {{"size", 2.0}, {"on", false}, {"list", {1.0, 2.0, 3.0}}}}, {"mix", {{"opacity", 1.0}}}};

// Bindings without uid take the signal directly: t = the shaped bass, 0.5 with gate 0.
Binding direct(json fields) {
  json base = {{"src", "bass"}, {"gate", 0}, {"target", {{"path", "params.size"}}}};
  // update() replaces whole top-level keys, so a row that gives "target" must bring its own path;
  // the default params.size is gone then.
  base.update(fields);
  return Binding::from_json(base);
}

Overlay overlay_of(std::vector<Binding> bindings, std::optional<LayerSound> sound = std::nullopt,
                   std::uint64_t block = 30) {
  // Block 30 at 60 blocks per second is 0.5 s, well before the kick at 1 s.
  BindingPlayer p(std::move(bindings), 60.0);
  return p.overlay_at(steady_song(), block, values, sound);
}

// An absent path and a boolean at that path both give nullopt, so the table test also checks the
// number of writes.
std::optional<double> number_at(const Overlay& o, std::vector<std::string> path) {
  for (const Overlay::Write& w : o.writes) {
    if (w.path == path && std::holds_alternative<double>(w.value)) return std::get<double>(w.value);
  }
  return std::nullopt;
}

TEST(Overlay, NumberTargets) {
  struct Row {
    json fields;
    std::optional<double> expected;
    const char* why;
  };
  // With min 0, max 10 and no "to" the aim is 7: 2 + 0.5 * (7 - 2) = 4.5. With max 5 the plain
  // result 6 is cut to 5. Amount 0.5 turns 0.5 into 0.25, which gives 2 + 0.25 * 8 = 4.
  const Row rows[] = {
      {{{"to", 10}}, 6.0, "value 0.5 from 2 toward 10"},
      {{{"min", 0}, {"max", 10}}, 4.5, "default aim 7 between min and max"},
      {{{"to", 10}, {"min", 0}, {"max", 5}}, 5.0, "clamped into min ... max"},
      {json::object(), std::nullopt, "no to and no range writes nothing"},
      {{{"to", 2}}, std::nullopt, "a value equal to cur writes nothing"},
      {{{"to", 10}, {"low", 0.2}, {"high", 0.8}}, 2.0 + (0.5 * 0.6 + 0.2) * 8.0, "bass is mapped into low ... high"},
      {{{"to", 10}, {"amount", 0.5}}, 4.0, "amount scales the value"},
      {{{"to", 10}, {"enabled", false}}, std::nullopt, "disabled"},
      {{{"to", 10}, {"target", {{"scope", "doc"}, {"path", "params.size"}}}}, std::nullopt, "not an fx target"},
      {{{"to", 10}, {"target", {{"path", "params.missing"}}}}, std::nullopt, "path does not resolve"},
      {{{"to", 10}, {"target", {{"path", "params.on"}}}}, std::nullopt, "boolean under a number binding"},
      {{{"to", 10}, {"src", "nothing"}}, std::nullopt, "unknown source has no signal"},
      {{{"to", 10}, {"src", "songLows"}}, 6.0, "accepted other names follow bass"},
      {{{"style", "placement"}, {"mark", "lift"}}, 2.0 * 1.6, "placement scales cur by the size factor"},
  };
  for (const Row& row : rows) {
    Overlay o = overlay_of({direct(row.fields)});
    EXPECT_EQ(number_at(o, {"params", "size"}), row.expected) << row.why;
    EXPECT_EQ(o.writes.size(), row.expected ? 1u : 0u) << row.why;
  }
}

TEST(Overlay, EventSignalsAreNotMapped) {
  BindingPlayer p({direct({{"src", "kick"}, {"to", 10}, {"low", 0.2}, {"high", 0.8}})}, 60.0);
  const Song song = steady_song();
  // Block 66 is 1.1 s, a tenth of a second after the kick, where its signal is still well above
  // zero.
  Overlay o = p.overlay_at(song, 66, values, std::nullopt);
  const double kick = *p.last_signals().get(Sig::kick);
  ASSERT_GT(kick, 0.1);
  const double t = bindings::shape_input(kick, 0.0, bindings::curve_of("linear"), true);
  EXPECT_EQ(number_at(o, {"params", "size"}), t * 8.0 + 2.0) << "kick is an event signal";
}

TEST(Overlay, RepeatedPathsAndLayerSound) {
  // Both bindings start from the step's own value 2, not from the first write: 2 + 0.5 * (4 - 2) =
  // 3, while starting from 6 would give 5.
  Overlay twice = overlay_of({direct({{"to", 10}}), direct({{"to", 4}})});
  ASSERT_EQ(twice.writes.size(), 1u);
  EXPECT_EQ(number_at(twice, {"params", "size"}), 3.0) << "the later value";
  EXPECT_EQ(twice.write_count, 2u);

  Overlay off = overlay_of({direct({{"to", 10}})}, LayerSound{false, 1.0});
  EXPECT_TRUE(off.writes.empty());
  EXPECT_EQ(off.blocks, 0u) << "no entries: nothing stepped";
  Overlay half = overlay_of({direct({{"to", 10}})}, LayerSound{true, 0.5});
  EXPECT_EQ(number_at(half, {"params", "size"}), 4.0) << "layer amount halves the value";
}

TEST(Overlay, PathsAndChecks) {
  struct Row {
    const char* path;
    bool written;
    const char* why;
  };
  // The aim 10 differs from the resolved values 2 and 1, so an absent write means that the path
  // was refused, not that the value stayed equal.
  const Row rows[] = {
      {"params.list.1", true, "canonical index"},
      {"params.list.01", false, "leading zero"},
      {"params.list.3", false, "beyond the list"},
      {"params.list.-1", false, "not digits"},
      {"mix.opacity", true, "mix values"},
  };
  for (const Row& row : rows) {
    Overlay o = overlay_of({direct({{"to", 10}, {"target", {{"path", row.path}}}})});
    EXPECT_EQ(o.writes.size(), row.written ? 1u : 0u) << row.why;
  }
  Overlay check = overlay_of({direct({{"type", "check"}, {"target", {{"path", "params.on"}}}})});
  ASSERT_EQ(check.writes.size(), 1u);
  EXPECT_EQ(std::get<bool>(check.writes[0].value), true) << "0.5 reaches the switch";
  Overlay wrong = overlay_of({direct({{"type", "check"}})});
  EXPECT_TRUE(wrong.writes.empty()) << "a check binding needs a boolean";
}

TEST(Overlay, StateValuesAndBlocks) {
  // A follow binding with instant attack reaches the held bass exactly.
  BindingPlayer p({direct({{"uid", "f"}, {"mode", "follow"}, {"atk", 0}, {"rel", 0}, {"to", 10}})}, 60.0);
  const Song song = steady_song();
  Overlay o = p.overlay_at(song, 30, values, std::nullopt);
  // Blocks 0 to 30 make 31 steps. Asking for block 30 again finds the player already there and
  // steps none.
  EXPECT_EQ(o.blocks, 31u);
  EXPECT_EQ(number_at(o, {"params", "size"}), 6.0);
  EXPECT_EQ(p.overlay_at(song, 30, values, std::nullopt).blocks, 0u);
}

TEST(PlacementScale, Marks) {
  struct Row {
    double a, m, expected;
    const char* why;
  };
  // 0.625 * 1.6 is 1, so cut comes to 0.25 and swell to 2.1. A resting mark gives exactly 1, which
  // leaves the scaled value as it was.
  const Row rows[] = {
      {0.5, 1, 1.6, "lift: min(1.05, 1) x 1.6"},
      {0.5, 4, (1 - 0.75) * 0.625 * 1.6, "cut"},
      {0.5, 2.5, (1 - 0.75) * 0.625 * 1.6, "2.5 counts as cut"},
      {0.5, 3, 1.0, "shift rests"},
      {0.5, 2, (0.5 * 2.2 + 1) * 0.625 * 1.6, "swell"},
      {0.0005, 2, 1.0, "too small an amount"},
      {0.5, std::nan(""), 1.0, "mark NaN"},
  };
  for (const Row& row : rows) EXPECT_EQ(placement_scale(row.a, row.m), row.expected) << row.why;
}

}  // namespace
}  // namespace qvsound
