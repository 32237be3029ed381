// The generated effect tables keep their invariants and agree with the
// engine's effects spec they are made from.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

#include "plugin/spec/spec.h"
#include "tables/effect_tables.h"
#include "tables/sound_tables.h"

namespace qvspec {
namespace {

const Tables& T() { return layer_tables(); }

// Works out from a control's fold and group which container it belongs in, so the slot's stored
// container can be checked against an independent answer. A control outside any fold belongs in
// container 0, and its group is then not looked at. A result of -1 means no container has that
// fold and sub pair.
int container_of(const Effect& fx, const Control& c) {
  if (c.fold < 0) return 0;
  int fold = fx.folds[c.fold].container;
  int sub = c.group < 0 ? -1 : fx.gsub[c.group];
  for (size_t j = 0; j < T().containerCount; ++j) {
    if (T().containers[j].fold == fold && T().containers[j].sub == sub) return static_cast<int>(j);
  }
  return -1;
}

// Pins the generated layout to exact totals, so a regenerated table with a different shape fails
// here first. The five kind counts add up to the slot count: 159 + 51 + 51 + 34 + 17 = 312.
TEST(EffectTables, SlotLayout) {
  ASSERT_EQ(T().slotCount, 312u);
  ASSERT_EQ(T().containerCount, 44u);
  int kinds[5] = {0};
  for (size_t k = 0; k < T().slotCount; ++k) {
    EXPECT_EQ(T().slots[k].id, "s" + std::to_string(k));
    kinds[T().slots[k].kind]++;
    // Container numbers may not fall from one slot to the next, which keeps the slots of one
    // container in a single unbroken run.
    if (k > 0) {
      EXPECT_GE(T().slots[k].container, T().slots[k - 1].container);
    }
  }
  EXPECT_EQ(kinds[kNumber], 159);
  EXPECT_EQ(kinds[kChoice], 51);
  EXPECT_EQ(kinds[kCheck], 51);
  EXPECT_EQ(kinds[kColour], 34);
  EXPECT_EQ(kinds[kText], 17);
  EXPECT_STREQ(T().containers[0].name, "P");
  EXPECT_STREQ(T().containers[16].name, "F3S0");
  EXPECT_STREQ(T().containers[43].name, "F22S4");
}

TEST(EffectTables, EveryControlSitsOnASlotOfItsKindInItsContainer) {
  ASSERT_GT(T().effectCount, 0u);
  for (size_t e = 0; e < T().effectCount; ++e) {
    const Effect& fx = T().effects[e];
    SCOPED_TRACE(fx.key);
    // Starts empty for each effect: two effects may use the same slot, but two controls of one
    // effect may not.
    std::set<int32_t> used;
    for (uint64_t i = 0; i < fx.controlCount; ++i) {
      const Control& c = fx.controls[i];
      // The range is asserted before the slot number is used as an index, since a failed ASSERT
      // leaves the test while an EXPECT would go on to read out of bounds.
      ASSERT_GE(fx.slot[i], 0);
      ASSERT_LT(static_cast<size_t>(fx.slot[i]), T().slotCount);
      EXPECT_EQ(T().slots[fx.slot[i]].kind, c.kind) << c.key;
      EXPECT_EQ(T().slots[fx.slot[i]].container, container_of(fx, c)) << c.key;
      EXPECT_TRUE(used.insert(fx.slot[i]).second) << c.key << " shares a slot";
      if (c.group >= 0) {
        // A group lies inside one fold, so a control that names both must name the fold its group
        // is in.
        EXPECT_EQ(fx.groups[c.group].fold, c.fold) << c.key;
      }
      // Look 0 is the default look, so its value for a control has to be exactly the control's own
      // default.
      EXPECT_EQ(c.defaultValue, fx.looks[0].values[i]) << c.key;
      EXPECT_LE(c.conditionCount, 2u);
    }
    ASSERT_GE(fx.lookCount, 1u);
    EXPECT_STREQ(fx.looks[0].id, "house");
    EXPECT_STREQ(fx.looks[0].label, "Default look");
    EXPECT_LE(fx.lookCount, 38u);
  }
}

TEST(EffectTables, AgreeWithTheEngineSpec) {
  const auto& spec = qv::spec();
  // Held as a set because only membership is tested: the table may list the blend modes in another
  // order than the spec.
  std::set<std::string> blend;
  for (const auto& b : spec["blendModes"]) blend.insert(b.get<std::string>());
  ASSERT_EQ(T().blendCount, 13u);
  for (size_t i = 0; i < T().blendCount; ++i) EXPECT_TRUE(blend.count(T().blend[i].key)) << T().blend[i].key;
  EXPECT_STREQ(T().blend[7].label, "Color dodge");
  EXPECT_STREQ(T().appears[0].label, "Whole layer");
  for (size_t e = 0; e < T().effectCount; ++e) {
    const Effect& fx = T().effects[e];
    const auto* entry = qv::find_effect(spec, fx.key);
    // Asserted because the entry is dereferenced from the next line on.
    ASSERT_NE(entry, nullptr) << fx.key;
    EXPECT_EQ((*entry)["name"].get<std::string>(), fx.label);
    const auto& controls = (*entry)["controls"];
    for (uint64_t i = 0; i < fx.controlCount; ++i) {
      const Control& c = fx.controls[i];
      if (std::strncmp(c.key, "__", 2) == 0) continue;  // card choosers are the plug-in's own
      ASSERT_TRUE(controls.contains(c.key)) << fx.key << "." << c.key;
      for (uint64_t o = 0; o < c.optionCount; ++o) {
        // Options are compared position by position, so the table has to keep the spec's option
        // order as well as its values.
        EXPECT_EQ(controls[c.key]["options"][o]["value"].get<std::string>(), c.options[o].value);
      }
    }
    // Looks: "house", then the engine's, same ids and values.
    const auto& looks = (*entry)["looks"];
    // The table has one look more than the spec, so spec look 0 is compared with table look 1, and
    // so on up.
    ASSERT_EQ(fx.lookCount, looks.size() + 1) << fx.key;
    for (size_t l = 0; l < looks.size(); ++l) {
      EXPECT_EQ(looks[l]["id"].get<std::string>(), fx.looks[l + 1].id);
      for (uint64_t i = 0; i < fx.controlCount; ++i) {
        const Control& c = fx.controls[i];
        // A look in the spec may leave a control out, and such a control is skipped here, as are
        // kinds other than numbers.
        if (c.kind != kNumber || !looks[l]["params"].contains(c.key)) continue;
        EXPECT_EQ(looks[l]["params"][c.key].get<double>(), fx.looks[l + 1].values[i]) << fx.key << "." << c.key;
      }
    }
  }
}

// Checks the sort order of the effects: first by the family's position in the spec's list, then by
// key in byte order within a family.
TEST(EffectTables, EffectsComeGroupedByFamily) {
  const auto& families = qv::spec()["families"];
  // Turns a family name into its position in the spec's list, or -1 when the list doesn't have it.
  auto rank = [&](const char* f) {
    for (size_t i = 0; i < families.size(); ++i) {
      if (families[i].get<std::string>() == f) return static_cast<int>(i);
    }
    return -1;
  };
  for (size_t e = 1; e < T().effectCount; ++e) {
    int a = rank(T().effects[e - 1].family), b = rank(T().effects[e].family);
    // Both comparisons are strict, so two neighbours with the same family and the same key fail as
    // well as two in the wrong order.
    EXPECT_TRUE(a < b || (a == b && std::strcmp(T().effects[e - 1].key, T().effects[e].key) < 0));
  }
}

// For a card set that doesn't keep its choice, the chooser offers the cards in order and then one
// more option, "custom". With 6 cards it has 7 options, and "custom" is option 6.
TEST(EffectTables, ReflectedCardSetsEndInCustom) {
  for (size_t e = 0; e < T().effectCount; ++e) {
    const Effect& fx = T().effects[e];
    for (uint64_t s = 0; s < fx.cardSetCount; ++s) {
      const CardSet& set = fx.cards[s];
      const Control& chooser = fx.controls[set.control];
      ASSERT_EQ(chooser.kind, kChoice);
      if (set.keepsChoice) continue;
      // Has to hold before the next two lines, which index the options up to cardCount.
      ASSERT_EQ(chooser.optionCount, static_cast<uint64_t>(set.cardCount) + 1);
      EXPECT_STREQ(chooser.options[set.cardCount].value, "custom");
      for (int32_t k = 0; k < set.cardCount; ++k) EXPECT_STREQ(chooser.options[k].value, set.cards[k].id);
    }
  }
}

const Tables& S() { return spark_field_tables(); }

// Finds a control's row in the single Spark Field effect by its key, or gives -1. The row also
// serves as the index into a look's values.
int spark_row(const char* key) {
  const Effect& fx = S().effects[0];
  for (uint64_t i = 0; i < fx.controlCount; ++i) {
    if (std::strcmp(fx.controls[i].key, key) == 0) return static_cast<int>(i);
  }
  return -1;
}

// Here control i sits on slot i, so controls and slots are equal in number and the kinds add up to
// it: 147 + 12 + 7 + 12 = 178. The 39 containers are one for controls outside a fold, 32 folds and
// 6 groups.
TEST(SparkFieldTables, OneEffectOnSlotsOfItsOwn) {
  ASSERT_EQ(S().effectCount, 1u);
  const Effect& fx = S().effects[0];
  EXPECT_STREQ(fx.key, "sparkField");
  EXPECT_STREQ(fx.label, "Spark Field");
  EXPECT_STREQ(fx.family, "Light & glass");
  ASSERT_EQ(fx.controlCount, 178u);
  ASSERT_EQ(S().slotCount, 178u);
  ASSERT_EQ(S().containerCount, 39u);
  EXPECT_EQ(fx.foldCount, 32u);
  EXPECT_EQ(fx.groupCount, 6u);
  EXPECT_EQ(fx.lookCount, 29u);
  int kinds[5] = {0};
  for (uint64_t i = 0; i < fx.controlCount; ++i) {
    const Control& c = fx.controls[i];
    kinds[c.kind]++;
    // Slot i is control i's, of its kind, in its fold or group.
    EXPECT_EQ(fx.slot[i], static_cast<int32_t>(i)) << c.key;
    EXPECT_EQ(S().slots[i].id, "s" + std::to_string(i));
    EXPECT_EQ(S().slots[i].kind, c.kind) << c.key;
    const Container& box = S().containers[S().slots[i].container];
    // A container stores -1 for a fold or sub it doesn't have, so a control without a fold or
    // group is expected to match -1.
    EXPECT_EQ(box.fold, c.fold < 0 ? -1 : fx.folds[c.fold].container) << c.key;
    EXPECT_EQ(box.sub, c.group < 0 ? -1 : fx.gsub[c.group]) << c.key;
    EXPECT_EQ(c.defaultValue, fx.looks[0].values[i]) << c.key;
    EXPECT_EQ(fx.looks[0].texts[i], nullptr) << "no look holds a text";
  }
  EXPECT_EQ(kinds[kNumber], 147);
  EXPECT_EQ(kinds[kChoice], 12);
  EXPECT_EQ(kinds[kCheck], 7);
  EXPECT_EQ(kinds[kColour], 12);
  EXPECT_EQ(kinds[kText], 0);
  // Container 0 comes before the folds, so fold 27 is at 28. The groups follow the last fold,
  // which puts the first of them at 33.
  EXPECT_STREQ(S().containers[27 + 1].name, "F27");
  EXPECT_STREQ(S().containers[33].name, "F31S0");
  EXPECT_STREQ(S().containers[38].name, "F31S5");
  EXPECT_STREQ(fx.folds[27].label, "Tone");
  // The space after the escape matters: a hex escape takes in all hex digits that follow it, and
  // the D of "Dashes" is one.
  EXPECT_STREQ(fx.folds[2].label, "Ember \xc2\xb7 Dashes");
  EXPECT_STREQ(fx.folds[31].label, "Motion");
  for (uint64_t i = 0; i < fx.controlCount; ++i) EXPECT_NE(fx.controls[i].fold, 27) << "the Tone fold is empty";
  const char* groups[] = {"Ember", "Stardust", "Dustfall", "Phosphor Lines", "Prism Mesh", "The whole frame"};
  for (int g = 0; g < 6; ++g) {
    EXPECT_STREQ(fx.groups[g].label, groups[g]);
    EXPECT_EQ(fx.groups[g].fold, 31);
    // The groups are numbered from 0 within their one fold, so the group's index and its sub
    // number are the same.
    EXPECT_EQ(fx.gsub[g], g);
  }
  EXPECT_STREQ(S().blend[12].key, "exclusion");
  EXPECT_EQ(S().appearsCount, 5u);
}

// Spot-checks chosen rows in full, mostly at the edges of folds and groups, where a shift by one
// row in the generated table would show.
TEST(SparkFieldTables, TellingRows) {
  const Effect& fx = S().effects[0];
  struct Row {
    int row;
    const char* key;
    int kind;
    const char* label;
    int fold, group;
    double def;
  } rows[] = {
      {0, "exposure", kNumber, "Exposure", -1, -1, 0.15},
      {2, "dim", kNumber, "Dim", -1, -1, 0.35},
      {3, "subject", kChoice, "Lights up", 0, -1, 0},
      {4, "finder", kChoice, "Find by", 0, -1, 0},
      {8, "emberAmount", kNumber, "Amount", 1, -1, 1},
      {10, "emberSoft", kNumber, "Edge softness", 1, -1, 0.25},
      {45, "emberColorA", kColour, "Colour one", 6, -1, 0x8c0ce8},
      {160, "motionPresetId", kChoice, "Curve", 31, -1, 0},
      {163, "motionSeed", kNumber, "Seed", 31, -1, 0},
      {164, "emberWanderSpeed", kNumber, "Wander speed", 31, 0, -1},
      {176, "flicker", kNumber, "Flicker", 31, 5, 0},
      {177, "hue", kNumber, "Hue swing", 31, 5, 0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.key);
    // Asserted so that a missing key, which gives -1, or a moved row stops the test before the row
    // is used as an index.
    ASSERT_EQ(spark_row(r.key), r.row);
    const Control& c = fx.controls[r.row];
    EXPECT_EQ(c.kind, r.kind);
    EXPECT_STREQ(c.label, r.label);
    EXPECT_EQ(c.fold, r.fold);
    EXPECT_EQ(c.group, r.group);
    // A negative def in the list means the default isn't checked, as for "emberWanderSpeed". It is
    // not an expected value of -1.
    if (r.def >= 0) {
      EXPECT_EQ(c.defaultValue, r.def);
    }
  }
  const Control& exposure = fx.controls[0];
  EXPECT_EQ(exposure.displayMin, -2);
  EXPECT_EQ(exposure.max, 2);
  EXPECT_EQ(exposure.step, 0.01);
  EXPECT_EQ(exposure.digits, 2);
  const Control& seed = fx.controls[163];
  EXPECT_EQ(seed.max, 7) << "the hard range falls back to the display range";
  EXPECT_EQ(seed.digits, 0);
  // "finder" shows while "subject" is auto or people; "emberSoft" has two
  // rules and two gates.
  const Control& finder = fx.controls[4];
  ASSERT_EQ(finder.conditionCount, 1u);
  EXPECT_STREQ(finder.conditions[0].key, "subject");
  ASSERT_EQ(finder.conditions[0].valueCount, 2u);
  // Condition values are held as JSON text, with the quote marks as part of the string, unlike
  // option values, which are bare words.
  EXPECT_STREQ(finder.conditions[0].values[0], "\"auto\"");
  EXPECT_STREQ(finder.conditions[0].values[1], "\"people\"");
  ASSERT_EQ(finder.optionCount, 3u);
  EXPECT_STREQ(finder.options[1].value, "full");
  EXPECT_STREQ(finder.options[1].label, "People, full body");
  const Control& soft = fx.controls[10];
  ASSERT_EQ(soft.conditionCount, 2u);
  ASSERT_EQ(soft.gateCount, 2);
  EXPECT_STREQ(soft.gates[0], "emberOn");
  EXPECT_STREQ(soft.gates[1], "emberAppears");
  EXPECT_EQ(fx.controls[3].optionCount, 1u) << "\"subject\" offers everything only";
  EXPECT_STREQ(fx.controls[160].hint,
               "Curve. Shapes the effect's own amount over the loop: Breathe, Pulse, Sway, Sparks or Tide. Still holds "
               "it.");
}

TEST(SparkFieldTables, LooksAndTheCurveCards) {
  const Effect& fx = S().effects[0];
  const auto* entry = qv::find_effect(qv::spec(), "sparkField");
  ASSERT_NE(entry, nullptr);
  const auto& looks = (*entry)["looks"];
  // These 28 looks and the default look make up the 29 that the effect has.
  ASSERT_EQ(looks.size(), 28u);
  const int colour = spark_row("emberColorA");
  for (size_t l = 0; l < looks.size(); ++l) {
    const Look& look = fx.looks[l + 1];
    EXPECT_EQ(looks[l]["id"].get<std::string>(), look.id);
    EXPECT_EQ(looks[l]["name"].get<std::string>(), look.label);
    const auto& params = looks[l]["params"];
    for (uint64_t i = 0; i < fx.controlCount; ++i) {
      const Control& c = fx.controls[i];
      if (c.kind == kNumber && params.contains(c.key)) {
        EXPECT_EQ(params[c.key].get<double>(), look.values[i]) << c.key;
      }
    }
    const std::string hex = params["emberColorA"].get<std::string>();
    // A colour is kept as one number: the first character of the text is dropped and the rest is
    // read as base 16. The digits 8c0ce8 become 9178344, which a double holds exactly.
    EXPECT_EQ(look.values[colour], static_cast<double>(std::stoul(hex.substr(1), nullptr, 16))) << look.label;
  }
  EXPECT_STREQ(fx.looks[1].label, "Neon couple");
  EXPECT_STREQ(fx.looks[28].label, "Spirit lights");
  ASSERT_EQ(fx.cardSetCount, 1u);
  const CardSet& set = fx.cards[0];
  EXPECT_EQ(set.control, 160);
  EXPECT_EQ(set.keepsChoice, 1) << "the current-card search skips it";
  ASSERT_EQ(set.cardCount, 6);
  const char* ids[] = {"still", "breathe", "pulse", "sway", "sparks", "tide"};
  const double flicker[] = {0, 0.45, 0.9, 0.6, 1, 0.35};
  for (int k = 0; k < 6; ++k) {
    EXPECT_STREQ(set.cards[k].id, ids[k]);
    // Each curve card sets one control, row 176, "flicker". Picking "pulse" therefore means a
    // flicker of 0.9, and "still" means 0.
    ASSERT_EQ(set.cards[k].itemCount, 1);
    EXPECT_EQ(set.cards[k].controls[0], 176);
    EXPECT_EQ(set.cards[k].values[0], flicker[k]);
  }
}

// The Spark Field tables list the other table set's effects as found elsewhere, in the same order.
// It doesn't work the other way round: that set's own list is empty.
TEST(SparkFieldTables, EffectsElsewhereAreTheSingleEffectPluginsInItsOrder) {
  ASSERT_EQ(S().elsewhereCount, T().effectCount);
  for (size_t e = 0; e < T().effectCount; ++e) {
    EXPECT_STREQ(S().elsewhere[e].key, T().effects[e].key);
    EXPECT_STREQ(S().elsewhere[e].label, T().effects[e].label);
    EXPECT_STREQ(S().elsewhere[e].plugin, "Quorvel");
  }
  EXPECT_EQ(T().elsewhereCount, 0u);
}

TEST(SoundTables, RowsAndRanges) {
  EXPECT_STREQ(qvsound::kSigs[4].id, "mix");
  EXPECT_STREQ(qvsound::kSigs[4].label, "Full mix");
  // Both beat tables count a bar as 4 beats: "1 bar" at row 2 here and "Bar" at row 3 of
  // kQuantize.
  EXPECT_EQ(qvsound::kRates[2].beats, 4);
  EXPECT_EQ(qvsound::kQuantize[3].beats, 4);
  // "punch" is an id in both tables but at different rows, mode 1 and curve 2, so preset 2 shows
  // that each number is looked up in its own table.
  EXPECT_STREQ(qvsound::kModes[qvsound::kPresets[2].mode].id, "punch");
  EXPECT_STREQ(qvsound::kCurves[qvsound::kPresets[2].curve].id, "punch");
  EXPECT_EQ(qvsound::kStarters[1].moveCount, 3u);
  EXPECT_EQ(qvsound::kStarters[0].moveCount, 0u);
  // A new reaction listens to bass and starts on bass's defaults.
  const auto& bass = qvsound::kSignalDefaults[3];
  EXPECT_EQ(bass.attack_ms, qvsound::kAttack.def);
  EXPECT_EQ(bass.release_ms, qvsound::kRelease.def);
  EXPECT_STREQ(qvsound::kModes[bass.mode].id, "spring");
  // The high % is stored twice per signal, and this keeps the two copies equal, as 45 and 45 for
  // voice.
  for (const auto& d : qvsound::kSignalDefaults) EXPECT_EQ(d.add_move.high, d.move_high_pct);
}

}  // namespace
}  // namespace qvspec
