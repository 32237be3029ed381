/*
 * Checks dial naming, lookups, reaction and move edits, and uids. Naming runs both on the shipped
 * layer tables, to prove labels unique across real effects, and on small effects built in code, to
 * pin down each naming rule. The remaining tests mostly use hand-made controls, with expected
 * numbers that rest on the signal and starter tables, so a change to those tables can fail them.
 */
#include "sound/dials.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <set>
#include <tuple>

#include "tables/effect_tables.h"

namespace qvsound {
namespace {

const qvspec::Effect& effect(const char* key) {
  const qvspec::Tables& t = qvspec::layer_tables();
  for (size_t e = 0; e < t.effectCount; ++e) {
    if (std::strcmp(t.effects[e].key, key) == 0) return t.effects[e];
  }
  // Records the failure without stopping, since a function that returns a reference can't use
  // gtest's fatal assertions. The first effect is returned so that the caller can go on.
  ADD_FAILURE() << "no effect " << key;
  return t.effects[0];
}

// An effect built in code: controls {key, kind, label, hint, fold, group}.
struct Made {
  std::vector<qvspec::Control> controls;
  std::vector<qvspec::Fold> folds{{"Tone", 0}, {"Wave gap", 1}};
  std::vector<qvspec::Group> groups{{"Boil", 0}};
  // Holds raw pointers into the vectors above. A plain copy of a Made would still point at the
  // source's buffers, so the rows construct theirs in place.
  qvspec::Effect fx{};

  Made(std::initializer_list<std::tuple<const char*, int, const char*, const char*, int, int>> list) {
    for (const auto& [key, kind, label, hint, fold, group] : list) {
      // Value-initialised, so the range and step stay 0; naming doesn't read them.
      qvspec::Control c{};
      c.key = key;
      c.kind = kind;
      c.label = label;
      c.hint = hint;
      c.fold = fold;
      c.group = group;
      controls.push_back(c);
    }
    fx.key = "made";
    // Taken only after the loop, because push_back may move the buffer.
    fx.controls = controls.data();
    fx.controlCount = controls.size();
    fx.folds = folds.data();
    fx.foldCount = folds.size();
    fx.groups = groups.data();
    fx.groupCount = groups.size();
  }
  std::vector<std::string> labels() const {
    std::vector<std::string> out;
    for (const Dial& d : make_dials(fx)) out.push_back(d.label);
    return out;
  }
};

constexpr int kN = qvspec::kNumber, kC = qvspec::kCheck, kMenu = qvspec::kChoice;

// make_dials accepts its numbered names unchecked, so this sweep is what shows that no real effect
// ends up with a repeated label.
TEST(Dials, LabelsAreUniqueWithinEveryEffect) {
  const qvspec::Tables& t = qvspec::layer_tables();
  size_t longest = 0;
  for (size_t e = 0; e < t.effectCount; ++e) {
    const Dials dials = make_dials(t.effects[e]);
    std::set<std::string> seen;
    for (const Dial& d : dials) {
      const int kind = t.effects[e].controls[d.control].kind;
      EXPECT_TRUE(kind == qvspec::kNumber || kind == qvspec::kCheck) << t.effects[e].key;
      EXPECT_TRUE(seen.insert(d.label).second) << t.effects[e].key << ": " << d.label;
    }
    longest = std::max(longest, dials.size());
  }
  // Keeps the test from passing on tables that yield no dials.
  EXPECT_GT(longest, 0u);
}

// Each row makes one more naming fail. In the second, "cut" has no container, so the first naming
// is refused for both dials although "flow" has a fold. In the third, the hints are empty, without
// a dot, or start with one. In the fourth, the key "gain" reads "Gain", which the third dial
// already holds, so the numbers are used.
TEST(Dials, SameLabelsAreToldApartInOrderOfPreference) {
  struct Row {
    Made effect;
    std::vector<std::string> labels;
    const char* why;
  } rows[] = {
      {Made{{"boil", kN, "Amount", "", 0, 0}, {"gap", kN, "Amount", "", 1, -1}, {"mode", kMenu, "Mode", "", 0, -1}},
       {"Amount (Boil)", "Amount (Wave gap)"},
       "by group, else fold; menus are no dials"},
      {Made{{"cut", kN, "Threshold", "Text threshold. Where ink starts.", -1, -1},
            {"flow", kN, "Threshold", "Threshold flow. How it drifts.", 0, -1}},
       {"Text threshold", "Threshold flow"},
       "by the hints' first sentences when one has neither group nor fold"},
      {Made{{"ringDensity", kN, "Density", "", -1, -1},
            {"lineDensity", kN, "Density", "No sentence here", -1, -1},
            {"barDensity", kC, "Density", ". Starts with its dot", -1, -1}},
       {"Ring density", "Line density", "Bar density"},
       "by their keys in words"},
      {Made{{"gain", kN, "Level", "", -1, -1}, {"other", kN, "Level", "", -1, -1}, {"g", kN, "Gain", "", -1, -1}},
       {"Level 1", "Level 2", "Gain"},
       "numbered when the key words would repeat another dial's label"},
      {Made{{"solo", kN, "Solo", "", -1, -1}}, {"Solo"}, "a label of its own stays"},
  };
  for (const Row& r : rows) EXPECT_EQ(r.effect.labels(), r.labels) << r.why;
}

TEST(Dials, LookupsSkipTakenDials) {
  const qvspec::Effect& fx = effect("threshold");
  const Dials dials = make_dials(fx);
  // The expectations below need a first dial to take and a second one to be free.
  ASSERT_GE(dials.size(), 2u);
  std::vector<Reaction> taken(1);
  taken[0].key = fx.controls[dials[0].control].key;
  EXPECT_EQ(dial_index(fx, dials, taken[0].key), 0);
  EXPECT_EQ(dial_index(fx, dials, "noSuchKey"), -1);
  EXPECT_EQ(free_dial(fx, dials, taken), 1);
  EXPECT_EQ(free_dial(fx, dials, {}), 0);
  EXPECT_EQ(dial_taken_by(taken, taken[0].key, -1), 0);
  EXPECT_EQ(dial_taken_by(taken, taken[0].key, 0), -1) << "a reaction does not take its own dial";
  EXPECT_EQ(free_dial(fx, Dials{}, {}), -1);
}

// The key follows the kind, so binding from a check to a slider also changes "invert" to "detail".
qvspec::Control control(int kind, double lo, double hi, double step) {
  qvspec::Control c{};
  c.key = kind == qvspec::kCheck ? "invert" : "detail";
  c.label = kind == qvspec::kCheck ? "Invert" : "Detail";
  c.kind = kind;
  c.displayMin = lo;
  c.displayMax = hi;
  c.step = step;
  return c;
}

TEST(Dials, NewReactionsTakeInTheControlsValue) {
  // The value 1.4 lies above the control's maximum of 1 and becomes the upper end.
  const Reaction slider = new_reaction(control(qvspec::kNumber, 0, 1, 0.05), 1.4);
  EXPECT_EQ(slider.key, "detail");
  EXPECT_EQ(slider.lo, 0);
  EXPECT_EQ(slider.hi, 1.4);
  EXPECT_EQ(slider.step, 0.05);
  // Comes from Reaction's own default, as a number control leaves the mode alone.
  EXPECT_EQ(slider.mode, 2);
  // The step of 0.5 passed here is ignored, because a check uses 0.01.
  const Reaction check = new_reaction(control(qvspec::kCheck, 0, 1, 0.5), 0);
  EXPECT_TRUE(check.check);
  EXPECT_EQ(check.lo, 0);
  EXPECT_EQ(check.hi, 1);
  EXPECT_EQ(check.step, 0.01);
  EXPECT_EQ(check.mode, 6) << "toggle";
  EXPECT_EQ(new_reaction(control(qvspec::kNumber, 0, 1, 0), 0.5).step, 0.01);
}

TEST(Dials, BindingAnotherDialKeepsTheReactionsOwnSettings) {
  struct Row {
    bool from_check;
    int mode, sig;
    int mode_after;
    const char* why;
  } rows[] = {
      {true, 6, 0, 0, "a toggle on kick leaves a check for follow"},
      {true, 6, 4, 2, "a toggle on the mix leaves a check for spring"},
      {false, 6, 0, 6, "a toggle set by hand on a slider stays"},
  };
  for (const Row& r : rows) {
    // The value 0 lies inside the first range, so the upper end of 3 checked below can only come
    // from the second binding, where 3 exceeds the maximum of 2.
    Reaction x = new_reaction(control(r.from_check ? qvspec::kCheck : qvspec::kNumber, 0, 1, 0.01), 0);
    // Needed for the slider row, since new_reaction sets the toggle mode only on a check.
    x.mode = r.mode;
    x.sig = r.sig;
    x.uid = "rx000000000001";
    // Set beforehand so that the check below proves bind_dial clears it.
    x.toSet = true;
    bind_dial(x, control(qvspec::kNumber, 0, 2, 0.1), 3);
    EXPECT_EQ(x.mode, r.mode_after) << r.why;
    EXPECT_EQ(x.uid, "rx000000000001") << r.why;
    EXPECT_EQ(x.sig, r.sig) << r.why;
    EXPECT_FALSE(x.toSet) << r.why;
    EXPECT_EQ(x.hi, 3) << r.why;
  }
}

TEST(Dials, DefaultSweepGoesHalfTheRangeTowardTheRoomierSide) {
  struct Row {
    double v, a, b, target;
  } rows[] = {{0.8, 0, 1, 0.3}, {0.2, 0, 1, 0.7}, {0.5, 0, 1, 1}, {5, 1, 0, 0.5}, {NAN, 0, 10, 5}, {2, 2, 2, 2}};
  for (const Row& r : rows) {
    // The tolerance is needed because 0.8 - 0.5 is not exactly 0.3 in binary floating point.
    EXPECT_NEAR(default_binding_target(r.v, r.a, r.b), r.target, 1e-12) << r.v << " in " << r.a << ".." << r.b;
  }
}

TEST(Dials, NewSignalsRetuneOnlyUntouchedDefaults) {
  struct MoveRow {
    double high, after;
  } moves[] = {{120, 80}, {119.6, 80}, {110, 110}};
  for (const MoveRow& r : moves) {
    Move m{0, 0, 0, 1, 0, r.high};
    listen(m, 1);
    EXPECT_EQ(m.sig, 1);
    EXPECT_EQ(m.high, r.after) << r.high;
  }
  Reaction x;
  // A fresh Reaction matches the defaults of its own signal, so it takes signal 0's timing and
  // mode whole.
  retune(x, 0);
  EXPECT_EQ(x.sig, 0);
  EXPECT_EQ(x.atk, 0);
  EXPECT_EQ(x.rel, 240);
  EXPECT_EQ(x.mode, 0);
  Reaction bouncy;
  bouncy.bounce = 0.2;
  retune(bouncy, 0);
  EXPECT_EQ(bouncy.sig, 0);
  EXPECT_EQ(bouncy.atk, 30) << "a bounce set by hand keeps the timing";
  EXPECT_EQ(bouncy.mode, 2);
}

TEST(Dials, StartersAndAddedMoves) {
  EXPECT_EQ(starter(1).size(), 3u);
  ASSERT_EQ(starter(4).size(), 1u);
  EXPECT_EQ(starter(4)[0].sig, 2);
  EXPECT_EQ(starter(4)[0].high, 45);
  // Entries 0 and 5 lie just outside the accepted range and meet the early return.
  EXPECT_TRUE(starter(0).empty());
  EXPECT_TRUE(starter(5).empty());
  // Signals 0 and 2 are in use, so the lowest free one is 1.
  const Move snare = next_move({Move{0, 0, 0, 1, 0, 120}, Move{6, 2, 5, 2, 0, 45}});
  EXPECT_EQ(snare.area, 1);
  EXPECT_EQ(snare.sig, 1);
  EXPECT_EQ(snare.field, 2);
  EXPECT_EQ(snare.mark, 0);
  EXPECT_EQ(snare.high, 80);
  std::vector<Move> all;
  for (int s = 0; s < 5; ++s) all.push_back(Move{0, s, 0, 1, 0, 100});
  // With no signal free, the loop in next_move runs out and signal 0's move is returned.
  EXPECT_EQ(next_move(all).sig, 0) << "with every signal in use, another kick move";
  EXPECT_EQ(next_move(all).high, 120);
}

TEST(Dials, UidsAreFreshHexTexts) {
  UidSource uids;
  const std::string a = uids.next(), b = uids.next();
  EXPECT_NE(a, b);
  for (const std::string& u : {a, b}) {
    // Two letters and 12 digits; a value with leading zeros must not come out shorter.
    ASSERT_EQ(u.size(), 14u);
    EXPECT_EQ(u.substr(0, 2), "rx");
    // The search starts at position 2, because "r" and "x" are not hexadecimal digits.
    EXPECT_EQ(u.find_first_not_of("0123456789abcdef", 2), std::string::npos) << u;
  }
}

}  // namespace
}  // namespace qvsound
