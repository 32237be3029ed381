/*
 * Checks the cleaning of raw JSON moves and the scaling by a step's switch and amount. Most tests
 * start from base_move, change one or a few keys, run the list through normalize_moves and compare
 * the cleaned fields. The scaling test feeds an already cleaned list to heard_layer_moves, since
 * that function expects its output. Tables carry a reason per row, printed when the row fails.
 */
#include "sound/moves/moves.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

namespace qvsound {
namespace {

using nlohmann::json;

// Holds just area, field and signal, which is enough for a move to be kept. The id, mark and
// intensities are left out, so each test sees the defaults unless it sets those keys.
json base_move() { return json{{"area", "highlights"}, {"field", "ripple"}, {"sig", "kick"}}; }

TEST(NormalizeMoves, FirstMoveTakesGeneratedIdAndDefaults) {
  std::vector<Move> moves = normalize_moves(json::array({base_move()}));
  ASSERT_EQ(moves.size(), 1u);
  // The generated id shows the raw mark, here missing and so "undefined", while the cleaned mark
  // is already "swell". The two must not be mixed up, because the id would change with them.
  EXPECT_EQ(moves[0].id, "mv_0_highlights_kick_ripple_undefined");
  EXPECT_EQ(moves[0].mark, "swell");
  EXPECT_EQ(moves[0].lowIntensity, 0.0);
  EXPECT_EQ(moves[0].intensity, 1.0);
}

TEST(NormalizeMoves, SignalsAndAliases) {
  struct Row {
    json sig;
    bool kept;
    const char* canonical;
    const char* why;
  };
  // A custom lane keeps its spelling: "lane+7" is accepted and stays "lane+7" rather than becoming
  // "lane7". The last row is a number, which is dropped and not turned into text.
  const Row rows[] = {
      {"sub", true, "bass", "alias replaced"},
      {"presence", true, "mids", "alias to mids"},
      {"loudness", true, "mix", "alias to mix"},
      {"voicePitch", true, "voice", "alias to voice"},
      {"lane3", true, "lane3", "custom lane"},
      {"lane+7", true, "lane+7", "plus sign allowed"},
      {"lane24", true, "lane24", "top custom lane"},
      {"vocals", false, "", "not a move signal"},
      {"lane25", false, "", "beyond 24"},
      {"lane07", false, "", "leading zero"},
      {"lane0", false, "", "zero"},
      {"lane", false, "", "no number"},
      {"lane-1", false, "", "sign other than plus"},
      {"Kick", false, "", "case-sensitive"},
      {json(5), false, "", "not a text"},
  };
  for (const Row& row : rows) {
    json m = base_move();
    m["sig"] = row.sig;
    std::vector<Move> moves = normalize_moves(json::array({m}));
    // Must be an ASSERT: it leaves the test on a wrong count, so moves[0] below is not read from
    // an empty list.
    ASSERT_EQ(moves.size(), row.kept ? 1u : 0u) << row.why;
    if (row.kept) {
      EXPECT_EQ(moves[0].sig, row.canonical) << row.why;
    }
  }
  // The id is built from the signal as given, "sub", although the move itself then carries "bass".
  // Replacing the alias before building the id would change the id.
  json sub = base_move();
  sub["sig"] = "sub";
  EXPECT_EQ(normalize_moves(json::array({sub}))[0].id, "mv_0_highlights_sub_ripple_undefined");
}

TEST(NormalizeMoves, DroppedMovesDoNotCountForIds) {
  json bad_area = base_move();
  bad_area["area"] = "Highlights";
  json bad_field = base_move();
  bad_field["field"] = "wave";
  json good = base_move();
  good["mark"] = "cut";
  // The good move has index 4 in the raw list but gets 0 in its id, as the number counts the moves
  // kept so far. The list mixes wrong names with elements that are no objects.
  std::vector<Move> moves = normalize_moves(json::array({bad_area, "text", 3, bad_field, good}));
  ASSERT_EQ(moves.size(), 1u);
  EXPECT_EQ(moves[0].id, "mv_0_highlights_kick_ripple_cut");
  EXPECT_EQ(moves[0].mark, "cut");
}

TEST(NormalizeMoves, IntensitiesAndMarks) {
  struct Row {
    json extra;
    double low;
    double high;
    const char* mark;
    const char* why;
  };
  // Doubles are compared exactly, so rounding must give the very double that the literal names.
  // For 0.0005 the scaled value 0.5 rounds up to 1, giving 0.001.
  const Row rows[] = {
      {{{"intensity", 2.5}}, 0.0, 2.0, "swell", "clamped to 2"},
      {{{"intensity", 0.12345}}, 0.0, 0.123, "swell", "three decimals"},
      {{{"intensity", 0.0005}}, 0.0, 0.001, "swell", "half rounds up"},
      {{{"intensity", "abc"}}, 0.0, 1.0, "swell", "unreadable text is NaN, default"},
      {{{"intensity", nullptr}, {"amount", 0.5}}, 0.0, 0.5, "swell", "null falls back to amount"},
      {{{"intensity", " 0.25 "}}, 0.0, 0.25, "swell", "trimmed text read"},
      {{{"lowIntensity", -1}}, 0.0, 1.0, "swell", "low clamped to 0"},
      {{{"minIntensity", 0.7}}, 0.7, 1.0, "swell", "minIntensity stands in"},
      {{{"lowIntensity", true}}, 1.0, 1.0, "swell", "true reads 1"},
      {{{"mark", "lift"}}, 0.0, 1.0, "lift", "known mark"},
      {{{"mark", "Lift"}}, 0.0, 1.0, "swell", "unknown mark"},
      {{{"mark", 2}}, 0.0, 1.0, "swell", "not a text"},
  };
  for (const Row& row : rows) {
    json m = base_move();
    // Adds the row's keys to the base move or replaces them, so keys the row does not name keep
    // their defaults.
    m.update(row.extra);
    std::vector<Move> moves = normalize_moves(json::array({m}));
    ASSERT_EQ(moves.size(), 1u) << row.why;
    EXPECT_EQ(moves[0].lowIntensity, row.low) << row.why;
    EXPECT_EQ(moves[0].intensity, row.high) << row.why;
    EXPECT_EQ(moves[0].mark, row.mark) << row.why;
  }
}

TEST(NormalizeMoves, KeepsGivenIdAndCutsAfterEight) {
  json list = json::array();
  // Nine usable moves, m0 to m8, go in; the first eight stay in order and m8 is cut.
  for (int i = 0; i < 9; ++i) {
    json m = base_move();
    m["id"] = "m" + std::to_string(i);
    list.push_back(m);
  }
  std::vector<Move> moves = normalize_moves(list);
  ASSERT_EQ(moves.size(), 8u);
  EXPECT_EQ(moves[7].id, "m7");
  EXPECT_TRUE(normalize_moves(json::object()).empty());
  EXPECT_TRUE(normalize_moves(json("moves")).empty());
}

TEST(JsStr, ShowsRawValues) {
  json null_mark = nullptr;
  json two = 2;
  json list = json::array({1, "a"});
  // A null pointer stands for a key that is absent, a pointer to a JSON null for a key present
  // with null; the two give different texts.
  EXPECT_EQ(js_str(nullptr), "undefined");
  EXPECT_EQ(js_str(&null_mark), "null");
  EXPECT_EQ(js_str(&two), "2");
  EXPECT_EQ(js_str(&list), "[1,\"a\"]");
}

TEST(HeardLayerMoves, AmountAndSwitch) {
  json m = base_move();
  m["lowIntensity"] = 0.5;
  std::vector<Move> moves = normalize_moves(json::array({m}));
  struct Row {
    bool on;
    double amount;
    std::size_t count;
    double low;
    double high;
    const char* why;
  };
  // The move has intensities 0.5 and 1.0. Amount 3 is clamped to 2, which gives 1.0 and 2.0;
  // amount 0.5 gives 0.25 and 0.5.
  const Row rows[] = {
      {true, 0.5, 1, 0.25, 0.5, "halved"},
      {true, 3.0, 1, 1.0, 2.0, "amount clamped to 2 doubles"},
      {true, 0.0, 0, 0, 0, "nothing heard at 0"},
      {false, 1.0, 0, 0, 0, "switched off"},
      {true, 1.0, 1, 0.5, 1.0, "unchanged at 1"},
      {true, std::numeric_limits<double>::quiet_NaN(), 1, 0.5, 1.0, "unchanged when not finite"},
  };
  for (const Row& row : rows) {
    std::vector<Move> heard = heard_layer_moves(moves, row.on, row.amount);
    ASSERT_EQ(heard.size(), row.count) << row.why;
    if (row.count == 0) continue;
    EXPECT_EQ(heard[0].lowIntensity, row.low) << row.why;
    EXPECT_EQ(heard[0].intensity, row.high) << row.why;
    // Scaling must leave the id alone, since the runtime finds a move's running state by it.
    EXPECT_EQ(heard[0].id, moves[0].id) << row.why;
  }
}

}  // namespace
}  // namespace qvsound
