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

int container_of(const Effect& fx, const Control& c) {
  if (c.fold < 0) return 0;
  int fold = fx.folds[c.fold].container;
  int sub = c.group < 0 ? -1 : fx.gsub[c.group];
  for (size_t j = 0; j < T().containerCount; ++j) {
    if (T().containers[j].fold == fold && T().containers[j].sub == sub) return static_cast<int>(j);
  }
  return -1;
}

TEST(EffectTables, SlotLayout) {
  ASSERT_EQ(T().slotCount, 312u);
  ASSERT_EQ(T().containerCount, 44u);
  int kinds[5] = {0};
  for (size_t k = 0; k < T().slotCount; ++k) {
    EXPECT_EQ(T().slots[k].id, "s" + std::to_string(k));
    kinds[T().slots[k].kind]++;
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
    std::set<int32_t> used;
    for (uint64_t i = 0; i < fx.controlCount; ++i) {
      const Control& c = fx.controls[i];
      ASSERT_GE(fx.slot[i], 0);
      ASSERT_LT(static_cast<size_t>(fx.slot[i]), T().slotCount);
      EXPECT_EQ(T().slots[fx.slot[i]].kind, c.kind) << c.key;
      EXPECT_EQ(T().slots[fx.slot[i]].container, container_of(fx, c)) << c.key;
      EXPECT_TRUE(used.insert(fx.slot[i]).second) << c.key << " shares a slot";
      if (c.group >= 0) {
        EXPECT_EQ(fx.groups[c.group].fold, c.fold) << c.key;
      }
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
  std::set<std::string> blend;
  for (const auto& b : spec["blendModes"]) blend.insert(b.get<std::string>());
  ASSERT_EQ(T().blendCount, 13u);
  for (size_t i = 0; i < T().blendCount; ++i) EXPECT_TRUE(blend.count(T().blend[i].key)) << T().blend[i].key;
  EXPECT_STREQ(T().blend[7].label, "Color dodge");
  EXPECT_STREQ(T().appears[0].label, "Whole layer");
  for (size_t e = 0; e < T().effectCount; ++e) {
    const Effect& fx = T().effects[e];
    const auto* entry = qv::find_effect(spec, fx.key);
    ASSERT_NE(entry, nullptr) << fx.key;
    EXPECT_EQ((*entry)["name"].get<std::string>(), fx.label);
    const auto& controls = (*entry)["controls"];
    for (uint64_t i = 0; i < fx.controlCount; ++i) {
      const Control& c = fx.controls[i];
      if (std::strncmp(c.key, "__", 2) == 0) continue;  // card choosers are the plug-in's own
      ASSERT_TRUE(controls.contains(c.key)) << fx.key << "." << c.key;
      for (uint64_t o = 0; o < c.optionCount; ++o) {
        EXPECT_EQ(controls[c.key]["options"][o]["value"].get<std::string>(), c.options[o].value);
      }
    }
    // Looks: "house", then the engine's, same ids and values.
    const auto& looks = (*entry)["looks"];
    ASSERT_EQ(fx.lookCount, looks.size() + 1) << fx.key;
    for (size_t l = 0; l < looks.size(); ++l) {
      EXPECT_EQ(looks[l]["id"].get<std::string>(), fx.looks[l + 1].id);
      for (uint64_t i = 0; i < fx.controlCount; ++i) {
        const Control& c = fx.controls[i];
        if (c.kind != kNumber || !looks[l]["params"].contains(c.key)) continue;
        EXPECT_EQ(looks[l]["params"][c.key].get<double>(), fx.looks[l + 1].values[i]) << fx.key << "." << c.key;
      }
    }
  }
}

TEST(EffectTables, EffectsComeGroupedByFamily) {
  const auto& families = qv::spec()["families"];
  auto rank = [&](const char* f) {
    for (size_t i = 0; i < families.size(); ++i) {
      if (families[i].get<std::string>() == f) return static_cast<int>(i);
    }
    return -1;
  };
  for (size_t e = 1; e < T().effectCount; ++e) {
    int a = rank(T().effects[e - 1].family), b = rank(T().effects[e].family);
    EXPECT_TRUE(a < b || (a == b && std::strcmp(T().effects[e - 1].key, T().effects[e].key) < 0));
  }
}

TEST(EffectTables, ReflectedCardSetsEndInCustom) {
  for (size_t e = 0; e < T().effectCount; ++e) {
    const Effect& fx = T().effects[e];
    for (uint64_t s = 0; s < fx.cardSetCount; ++s) {
      const CardSet& set = fx.cards[s];
      const Control& chooser = fx.controls[set.control];
      ASSERT_EQ(chooser.kind, kChoice);
      if (set.keepsChoice) continue;
      ASSERT_EQ(chooser.optionCount, static_cast<uint64_t>(set.cardCount) + 1);
      EXPECT_STREQ(chooser.options[set.cardCount].value, "custom");
      for (int32_t k = 0; k < set.cardCount; ++k) EXPECT_STREQ(chooser.options[k].value, set.cards[k].id);
    }
  }
}

TEST(SoundTables, RowsAndRanges) {
  EXPECT_STREQ(qvsound::kSigs[4].id, "mix");
  EXPECT_STREQ(qvsound::kSigs[4].label, "Full mix");
  EXPECT_EQ(qvsound::kRates[2].beats, 4);
  EXPECT_EQ(qvsound::kQuantize[3].beats, 4);
  EXPECT_STREQ(qvsound::kModes[qvsound::kPresets[2].mode].id, "punch");
  EXPECT_STREQ(qvsound::kCurves[qvsound::kPresets[2].curve].id, "punch");
  EXPECT_EQ(qvsound::kStarters[1].moveCount, 3u);
  EXPECT_EQ(qvsound::kStarters[0].moveCount, 0u);
  // A new reaction listens to bass and starts on bass's defaults.
  const auto& bass = qvsound::kSignalDefaults[3];
  EXPECT_EQ(bass.attack_ms, qvsound::kAttack.def);
  EXPECT_EQ(bass.release_ms, qvsound::kRelease.def);
  EXPECT_STREQ(qvsound::kModes[bass.mode].id, "spring");
  for (const auto& d : qvsound::kSignalDefaults) EXPECT_EQ(d.add_move.high, d.move_high_pct);
}

}  // namespace
}  // namespace qvspec
