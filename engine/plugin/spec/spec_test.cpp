/*
 * Checks the compiled-in effects document against the code that uses it. The first tests cover the
 * text's form, the shared parse, the order of the vocabularies and the lookup by id. A sweep over
 * every entry then checks the common shape, and the remaining tests pin single effects: look
 * order, chosen values, controls and motion cards. The render defaults serve as the reference for
 * which parameters an entry has to carry. Many checks address looks and cards by position, so
 * reordering effects.json can fail them even when no value changed.
 */
#include "plugin/spec/spec.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "render/defaults/defaults.h"
#include "render/graph/passes/passes.h"

namespace qv {
namespace {

using nlohmann::json;

TEST(Spec, TextIsTheGeneratorsFormat) {
  std::string_view text = spec_text();
  ASSERT_FALSE(text.empty());
  EXPECT_EQ(text.back(), '\n');
  EXPECT_NE(text[text.size() - 2], '\n') << "a single trailing newline";
  // `ordered_json` keeps the keys in the order of the text. Plain `json` sorts them, so the dump
  // below could not reproduce a document whose keys stand in any other order.
  const auto ordered = nlohmann::ordered_json::parse(text);
  // Compared with == inside EXPECT_TRUE, so a mismatch prints the short message and not two copies
  // of the whole document.
  EXPECT_TRUE(ordered.dump(1) + "\n" == text) << "pretty-printed with a one-space indent, keys in order";
  std::vector<std::string> top;
  for (const auto& [key, value] : ordered.items()) top.push_back(key);
  // The exact list of top-level keys, order included: adding, removing or moving a section of the
  // document means editing this list too.
  EXPECT_EQ(top, (std::vector<std::string>{"about", "studio", "leftOut", "blendModes", "appears", "mixDefault",
                                           "motionShared", "loopWords", "fieldDialKeys", "families", "ourPicks",
                                           "notInGallery", "effects"}));
}

TEST(Spec, ParsedOnceAndShared) {
  // Sized before the threads start, so each thread writes only its own element and the vector
  // never reallocates under them.
  std::vector<const json*> seen(4, nullptr);
  std::vector<std::thread> threads;
  // `i` is captured by value because the loop changes it while earlier threads may still be
  // running; `seen` outlives the threads, which are joined before it is read.
  for (size_t i = 0; i < seen.size(); ++i) threads.emplace_back([&seen, i] { seen[i] = &spec(); });
  for (auto& t : threads) t.join();
  for (const json* p : seen) EXPECT_EQ(p, &spec());
  EXPECT_TRUE(spec().is_object());
}

// Names are compared position by position, so swapping two of them on one side fails even though
// both lists still hold the same names.
TEST(Spec, VocabulariesMatchTheMixCodes) {
  const json& doc = spec();
  // The sizes are asserted first because the loop indexes both lists with one counter; a shorter
  // document list would otherwise be read past its end.
  ASSERT_EQ(doc["blendModes"].size(), blend_names.size());
  for (size_t i = 0; i < blend_names.size(); ++i) EXPECT_EQ(doc["blendModes"][i], std::string(blend_names[i])) << i;
  ASSERT_EQ(doc["appears"].size(), tonal_range_names.size());
  for (size_t i = 0; i < tonal_range_names.size(); ++i)
    EXPECT_EQ(doc["appears"][i], std::string(tonal_range_names[i])) << i;
}

TEST(Spec, EffectLookup) {
  const json& doc = spec();
  struct Case {
    std::string id;
    bool found;
    const char* why;
  } cases[] = {
      {"threshold", true, "an entry"},
      {"Threshold", false, "ids compare byte for byte"},
      {"driftLines", false, "only in leftOut"},
      {"", false, "the empty id"},
  };
  for (const Case& c : cases) EXPECT_EQ(find_effect(doc, c.id) != nullptr, c.found) << c.why;

  // The first 100 characters end inside the top-level object, so its closing brace is missing and
  // the parse fails.
  const json broken = parse_spec(std::string(spec_text()).substr(0, 100));
  EXPECT_TRUE(broken.is_null()) << "a text that is not JSON parses to null";
  // JSON null is not an object, so the lookup returns at its first check and callers need no test
  // of their own for a failed parse.
  EXPECT_EQ(find_effect(broken, "threshold"), nullptr);
  EXPECT_EQ(find_effect(json{{"effects", 5}}, "threshold"), nullptr) << "effects that is not an array";
  // Three entries: the numeric id 7 is passed over without an error, then two entries share the id
  // "a". The lookup returns the earlier one, whose "n" is 1.
  EXPECT_EQ(find_effect(json{{"effects", {{{"id", 7}}, {{"id", "a"}, {"n", 1}}, {{"id", "a"}, {"n", 2}}}}}, "a")->at("n"), 1)
      << "the first match wins";
}

// Every entry holds what the parameter resolution reads, and its house set
// carries every parameter the effect's render defaults give.
TEST(Spec, EntriesAreComplete) {
  // The ASSERT checks leave the whole test at the first entry that fails them, so later effects go
  // unchecked in that run; the EXPECT checks carry on. The trace adds the effect's id to each
  // failure.
  for (const json& effect : spec()["effects"]) {
    const std::string id = effect["id"];
    SCOPED_TRACE(id);
    ASSERT_TRUE(effect["house"].is_object());
    EXPECT_EQ(effect["house"]["enabled"], true);
    EXPECT_TRUE(effect["house"].contains("lookPreset"));
    EXPECT_TRUE(effect["house"].contains("lookFrameWidth"));
    // An effect without render defaults skips this comparison. With defaults, only the presence of
    // each key is required, since a house look may choose its own values.
    if (auto d = defaults(id)) {
      for (const auto& [key, value] : d->items()) EXPECT_TRUE(effect["house"].contains(key)) << key;
    }
    ASSERT_TRUE(effect["controls"].is_object());
    // These three must be offered as controls but stay out of the house set, so adding one to
    // "house" fails here.
    for (const char* loop : {"motionRepeats", "motionPhase", "motionSeed"}) {
      EXPECT_TRUE(effect["controls"].contains(loop)) << loop;
      EXPECT_FALSE(effect["house"].contains(loop)) << loop;
    }
    for (const auto& [key, control] : effect["controls"].items()) {
      EXPECT_TRUE(control["kind"].is_string()) << key;
      EXPECT_TRUE(control.contains("label")) << key;
      EXPECT_TRUE(control.contains("value")) << key;
    }
    ASSERT_TRUE(effect["looks"].is_array());
    for (const json& look : effect["looks"]) {
      EXPECT_TRUE(look["id"].is_string());
      // "house" is kept free for the house look, which the line effects list first in
      // "lookListAll" under that id.
      EXPECT_NE(look["id"], "house");
      EXPECT_TRUE(look["params"].is_object());
    }
    EXPECT_TRUE(effect["motion"]["cards"]["curve"].is_array());
    // Each entry repeats the shared default mix in full, so a change to "mixDefault" has to be
    // made in every effect as well.
    EXPECT_EQ(effect["mix"], spec()["mixDefault"]);
  }
}

// Look ids are texts counted from 1 while positions count from 0: the look at index 3 has id "4"
// and is Pocket Camera.
TEST(Spec, ThresholdLooks) {
  const json& t = *find_effect(spec(), "threshold");
  ASSERT_EQ(t["looks"].size(), 6u);
  const char* names[] = {"Photocopy", "Phosphor", "Pop Poster", "Pocket Camera", "Noir", "Cyanotype"};
  for (size_t i = 0; i < 6; ++i) {
    EXPECT_EQ(t["looks"][i]["id"], std::to_string(i + 1));
    EXPECT_EQ(t["looks"][i]["name"], names[i]);
    EXPECT_EQ(t["looks"][i]["params"]["lookFrameWidth"], 1200);
  }
  // Exact comparison of the fraction works because the document's 0.58 and the literal here become
  // the same double.
  EXPECT_EQ(t["house"]["threshold"], 0.58);
  EXPECT_EQ(t["house"]["foreground"], "#050505");
  EXPECT_EQ(t["looks"][3]["params"]["levels"], 3) << "Pocket Camera has three levels";
  EXPECT_EQ(t["house"]["lookSource"]["contrast"], 28);
}

// Pins the Dithering entry. The two loops state rules for all 18 looks; the numbered ones (0, 8
// and 15) are found by position, so a look inserted before them shifts these checks onto its
// neighbours.
TEST(Spec, DitherLooksAndMotionCards) {
  const json& d = *find_effect(spec(), "dither");
  EXPECT_EQ(d["name"], "Dithering");
  EXPECT_EQ(d["family"], "Halftone & dither");
  ASSERT_EQ(d["looks"].size(), 18u);
  for (const json& look : d["looks"]) {
    EXPECT_EQ(look["params"]["errorDiffusion"], true) << look["name"];
    EXPECT_EQ(look["params"]["lookFrameWidth"], 1200) << look["name"];
  }
  EXPECT_EQ(d["looks"][15]["name"], "ZX Spectrum");
  EXPECT_EQ(d["looks"][15]["params"]["paletteMix"], "clash");
  EXPECT_EQ(d["looks"][0]["params"]["cellRead"], "pixel") << "HyperCard reads the centre pixel";
  EXPECT_EQ(d["looks"][8]["params"]["cellRead"], "average") << "Blue Noise keeps the average";
  EXPECT_EQ(d["house"]["levels"], 3);
  EXPECT_EQ(d["house"]["lookFinish"]["background"], "#9bbc0f");
  const json& cards = d["motion"]["cards"]["dither"];
  ASSERT_EQ(cards.size(), 6u);
  const char* ids[] = {"still", "crawl", "breathe", "sweep", "sparkle", "tide"};
  for (size_t i = 0; i < 6; ++i) {
    EXPECT_EQ(cards[i]["id"], ids[i]);
    // The count fails for a missing key as well as for an extra one, so a new dither-motion key
    // has to be added to all six cards and to this number.
    EXPECT_EQ(cards[i]["patch"].size(), 10u) << "a preset sets all ten dither-motion keys";
  }
  EXPECT_EQ(cards[5]["patch"]["ditherMotionAngle"], 90);
  // "only" ties a control to another control's values: here "paletteMix" depends on "palette"
  // having one of seven listed values.
  EXPECT_EQ(d["controls"]["paletteMix"]["only"]["palette"].size(), 7u) << "shown only with a machine palette";
}

// Each row lists just the keys in which a card departs from the render defaults; the loops below
// hold the rest of the patch to those defaults. "still" names one key, so its other 16 of 17 must
// equal the defaults, and "tracer" names seven, which leaves ten.
TEST(Spec, ThresholdFieldMotion) {
  const json& t = *find_effect(spec(), "threshold");
  struct Card {
    const char* id;
    const char* name;
    json sets;
  } cards[] = {
      {"still", "Still", {{"fieldMode", "off"}}},
      {"sonar", "Sonar",
       {{"fieldMode", "ripple"}, {"fieldBlend", "modulate"}, {"fieldDrive", 0.5}, {"fieldScale", 2.4},
        {"fieldSpeed", 0.5}, {"fieldGap", 0.55}}},
      {"drift", "Drift",
       {{"fieldMode", "flow"}, {"fieldBlend", "modulate"}, {"fieldDrive", 0.5}, {"fieldScale", 2}, {"fieldSpeed", 0.22}}},
      {"marble", "Marble",
       {{"fieldMode", "warp"}, {"fieldBlend", "modulate"}, {"fieldDrive", 0.55}, {"fieldScale", 2.2},
        {"fieldSpeed", 0.22}}},
      {"tracer", "Tracer",
       {{"fieldMode", "contour"}, {"fieldBlend", "offset"}, {"fieldDrive", 0.45}, {"fieldScale", 6},
        {"fieldSpeed", 0.35}, {"fieldPalette", "ember"}, {"paletteMarch", 0.6}}},
      {"breathe", "Breathe",
       {{"fieldMode", "flow"}, {"fieldBlend", "modulate"}, {"fieldDrive", 0.4}, {"fieldScale", 1.5},
        {"fieldSpeed", 0.16}, {"tonePump", 0.9}}},
      {"relief", "Relief",
       {{"fieldMode", "contour"}, {"fieldBlend", "modulate"}, {"fieldDrive", 0.5}, {"fieldScale", 4},
        {"fieldSpeed", 0.3}, {"fieldGap", 0.5}, {"fieldGapStyle", "both"}}},
  };
  const json& got = t["motion"]["cards"]["field"];
  // Asserted before the loop, which uses one index for both the document's cards and this table,
  // so their order must agree too.
  ASSERT_EQ(got.size(), std::size(cards));
  const json defaults_entry = defaults("threshold").value_or(json::object());
  for (size_t i = 0; i < std::size(cards); ++i) {
    SCOPED_TRACE(cards[i].id);
    EXPECT_EQ(got[i]["id"], cards[i].id);
    EXPECT_EQ(got[i]["name"], cards[i].name);
    const json& patch = got[i]["patch"];
    EXPECT_EQ(patch.size(), 17u) << "every field key";
    for (const auto& [key, value] : patch.items()) {
      // A patch key needs both a control and a render default. Without the default there would be
      // nothing to compare an unlisted key with.
      EXPECT_TRUE(t["controls"].contains(key)) << key << " is a control, so it survives a conversion";
      EXPECT_TRUE(defaults_entry.contains(key)) << key;
      if (!cards[i].sets.contains(key)) {
        EXPECT_EQ(value, defaults_entry[key]) << key << " keeps its default";
      }
    }
    // The loop above passes over the listed keys, so their values are compared here.
    for (const auto& [key, value] : cards[i].sets.items()) EXPECT_EQ(patch[key], value) << key;
  }
  EXPECT_EQ(t["controls"]["fieldMode"]["label"], "Field");
  EXPECT_EQ(t["controls"]["fieldGap"]["label"], "Wave gap");
}

// The line and print effects' entries: the house look, a control for every
// parameter of the render defaults (so a look converts to a stack and back
// whole), and the field cards.
TEST(Spec, LineEffectEntries) {
  // `house` holds a few sample values of the house look, not the whole set, and `field_cards` is 0
  // for an effect that has no field motion.
  struct Row {
    const char* id;
    const char* name;
    json house;
    size_t field_cards;
  } rows[] = {
      {"contour", "Contour", {{"levels", 11}, {"gamma", 0.51}, {"background", "#fbf8ef"}}, 7},
      {"crosshatch", "Crosshatch", {{"angle", 45}, {"lineWidth", 2.325}, {"backgroundOpacity", 0}}, 0},
      {"edge", "Edge Detection", {{"threshold", 0.655}, {"lineWidth", 7.25}, {"foreground", "#44ff3b"}}, 7},
      {"wave", "Wave Lines", {{"lineCount", 48}, {"colorMode", "multi"}, {"lookFrameWidth", 1200}}, 7},
      {"pattern", "Pattern Halftone", {{"cellSize", 12}, {"variety", 0.75}, {"background", "#9bbc0f"}}, 7},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.id);
    const json* e = find_effect(spec(), r.id);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ((*e)["name"], r.name);
    for (const auto& [key, value] : r.house.items()) EXPECT_EQ((*e)["house"][key], value) << key;
    const json d = defaults(r.id).value_or(json::object());
    // Missing defaults become an empty object above, and an empty object would make the next loop
    // pass without checking anything; this turns that case into a failure.
    ASSERT_FALSE(d.empty());
    for (const auto& [key, value] : d.items()) {
      // "enabled" is a render default too, but it needs no control.
      if (key == "enabled") continue;
      ASSERT_TRUE((*e)["controls"].contains(key)) << key;
      EXPECT_EQ((*e)["controls"][key]["value"], value) << key << ": the control starts at the render default";
    }
    for (const auto& [key, control] : (*e)["controls"].items()) {
      // `rfind` with position 0 can match only at the start, so this is a prefix test:
      // "motionPhase" is skipped, while "fieldMode" is not. Every other slider must state both
      // hard limits.
      if (control["kind"] != "slider" || key.rfind("motion", 0) == 0) continue;
      EXPECT_TRUE(control.contains("hardMin") && control.contains("hardMax")) << key;
    }
    // The size of an empty list is 0, which is what the Crosshatch row expects.
    EXPECT_EQ((*e)["motion"]["cards"]["field"].size(), r.field_cards);
    EXPECT_EQ((*e)["lookListAll"][0]["id"], "house");
  }
}

// Crosshatch: six named looks over the control defaults, and six curve
// cards driving "animAmount".
TEST(Spec, CrosshatchLooksAndCurveCards) {
  const json* e = find_effect(spec(), "crosshatch");
  ASSERT_NE(e, nullptr);
  const json& looks = (*e)["looks"];
  // Asserted before the looks are read by number, the highest being 5.
  ASSERT_EQ(looks.size(), 6u);
  EXPECT_EQ(looks[0]["name"], "Banknote");
  EXPECT_EQ(looks[3]["params"]["foreground"], "#5bffc8");
  EXPECT_EQ(looks[5]["params"]["angle"], 90) << "Blueprint keeps the control's default angle";
  for (const json& look : looks) EXPECT_EQ(look["params"]["lookFrameWidth"], 1200);
  EXPECT_EQ((*e)["house"]["lookFinish"]["paperTexture"], 0.7);
  const json& curve = (*e)["motion"]["cards"]["curve"];
  ASSERT_EQ(curve.size(), 6u);
  // Comparing with `nullptr` asks for a JSON null, so the first card states explicitly that it has
  // no curve points, and it also turns animation off.
  EXPECT_EQ(curve[0]["patch"]["motionPoints"], nullptr);
  EXPECT_EQ(curve[0]["patch"]["animate"], false);
  EXPECT_EQ(curve[2]["patch"]["animAmount"], 1.355);
  for (const json& card : curve) {
    // The key is repeated in each card's own patch, and the preset id must equal the card's id; a
    // card copied from another has to change both places.
    EXPECT_EQ(card["patch"]["motionAmountKey"], "animAmount");
    EXPECT_EQ(card["patch"]["motionPresetId"], card["id"]);
    EXPECT_EQ(card["patch"]["motionLoop"], 5);
  }
  EXPECT_TRUE((*e)["motion"]["cards"]["field"].empty()) << "no field motion";
}

// Pixel Press: its controls start at the default look, every render default
// but the accent colour (drawn by nothing) has a control, twelve looks and
// seven field cards.
TEST(Spec, PaperPrintEntry) {
  const json* e = find_effect(spec(), "paperPrint");
  ASSERT_NE(e, nullptr);
  EXPECT_EQ((*e)["name"], "Pixel Press");
  const json d = defaults("paperPrint").value_or(json::object());
  ASSERT_FALSE(d.empty());
  // Only the presence of a control is checked, unlike for the line effects: these controls start
  // at the default look, so their values may differ from the render defaults.
  for (const auto& [key, value] : d.items()) {
    if (key == "enabled" || key == "accentColor") continue;
    EXPECT_TRUE((*e)["controls"].contains(key)) << key;
  }
  // Pins the exception made in the loop above. Looks still carry the key, as the last look's
  // "accentColor" below shows.
  EXPECT_FALSE((*e)["controls"].contains("accentColor"));
  EXPECT_EQ((*e)["controls"]["blockSize"]["value"], 6) << "the default look's value";
  EXPECT_EQ((*e)["controls"]["blockShape"]["value"], "wide");
  EXPECT_EQ((*e)["house"]["shadowColor"], "#4dff84");
  EXPECT_EQ((*e)["house"]["lookFinish"]["glow"], 0.6);
  const json& looks = (*e)["looks"];
  ASSERT_EQ(looks.size(), 12u);
  EXPECT_EQ(looks[0]["name"], "Fluoro Riso");
  EXPECT_EQ(looks[11]["params"]["accentColor"], "#1a1408");
  EXPECT_EQ(looks[6]["params"]["blockShape"], "wide") << "house geometry";
  const json& cards = (*e)["motion"]["cards"]["field"];
  ASSERT_EQ(cards.size(), 7u);
  EXPECT_EQ(cards[3]["patch"]["fieldDrive"], 0.34);
  EXPECT_EQ(cards[0]["hint"], "No field. The picture picks every block.");
  // The same 17 keys' worth of patch as on Threshold's field cards, so a new field key changes the
  // counts in several tests.
  for (const json& card : cards) EXPECT_EQ(card["patch"].size(), 17u);
}

TEST(Spec, RisoEntry) {
  const json* e = find_effect(spec(), "riso");
  ASSERT_NE(e, nullptr);
  EXPECT_EQ((*e)["name"], "Riso");
  EXPECT_EQ((*e)["family"], "Halftone & dither");
  const json d = defaults("riso").value_or(json::object());
  // An exact count: a parameter added to the riso render defaults has to be counted here, and then
  // needs a control and a house value to pass the loop below.
  ASSERT_EQ(d.size(), 47u);
  for (const auto& [key, value] : d.items()) {
    if (key == "enabled") continue;
    EXPECT_TRUE((*e)["controls"].contains(key)) << key;
    // Stricter than the sweep over all entries, which asks only that the key is present: here the
    // values must match, so changing a render default means changing the house look with it.
    EXPECT_EQ((*e)["house"][key], value) << "the house look is the render defaults: " << key;
  }
  EXPECT_EQ((*e)["house"]["lookFrameWidth"], 1200);
  const json& c = (*e)["controls"];
  EXPECT_EQ(c["dotSpacing"]["label"], "Dot size");
  EXPECT_EQ(c["inkOverlapMode"]["options"][1]["label"], "Opaque layers");
  EXPECT_EQ(c["maskMode"]["options"].size(), 8u);
  // Compared as a whole list, so each of these controls depends on exactly one dither mode: the
  // split threshold on "stipple", the first ink's angle on "halftone".
  EXPECT_EQ(c["splitThreshold"]["only"]["ditherMode"], json::array({"stipple"}));
  EXPECT_EQ(c["ink1Angle"]["only"]["ditherMode"], json::array({"halftone"}));
  EXPECT_FALSE(c["maskThreshold"]["only"]["maskMode"].contains("none")) << "shown only with a target";
  EXPECT_EQ(c["animAmount"]["help"],
            "Amount. How far the plates wander and how much ink bleeds and speckles. Bleed and speckles stop "
            "growing at 1.");
  const json& looks = (*e)["looks"];
  ASSERT_EQ(looks.size(), 6u);
  EXPECT_EQ(looks[0]["name"], "Fluoro Pop");
  EXPECT_EQ(looks[1]["params"]["inkOverlapMode"], "opaque");
  EXPECT_EQ(looks[3]["params"]["ditherMode"], "stipple");
  EXPECT_EQ(looks[5]["params"]["driftX"], 0);
  for (const json& look : looks) EXPECT_EQ(look["params"]["lookFrameWidth"], 1200);
  const json& cards = (*e)["motion"]["cards"]["field"];
  // Six cards, where Threshold and Pixel Press have seven; the numbered checks below rely on this
  // order.
  ASSERT_EQ(cards.size(), 6u);
  EXPECT_EQ(cards[0]["name"], "Still");
  EXPECT_EQ(cards[4]["patch"]["tonePump"], 0.9);
  EXPECT_EQ(cards[5]["patch"]["fieldGapStyle"], "both");
  for (const json& card : cards) EXPECT_EQ(card["patch"].size(), 17u);
}

}  // namespace
}  // namespace qv
