/*
 * Checks the conversions in both directions, first against a small spec with known numbers, then
 * against the compiled-in spec and through the exported C function. Most tests are tables whose
 * `why` text names the failing row. `fx` and `state_of` build look states, `decode64url` reads
 * link payloads back, and the `LooksLink` fixture sets up the service configuration that the
 * export reads its address from. Results are mostly compared as dumped text, because JSON equality
 * treats 1 and 1.0 as equal while the text does not.
 */
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "plugin/services/look_state.h"
#include "plugin/services/service_config.h"
#include "plugin/services/services_api.h"
#include "plugin/spec/spec.h"

namespace qv::looks {
namespace {

using nlohmann::json;

// A small spec: "ascii" with two looks, curve cards and a colour list, and
// five plain effects to fill the layers.
const json& small_spec() {
  // The scoring tests depend on the keys here that are not controls: "gain", "charset" and
  // "lookPreset" differ between the looks, and the house and look "7" share gain 1. The look with
  // the numeric id 8 has gain 1.0, a floating value, so that integers and floating numbers can be
  // told apart. "nameless" has a number for a name and neither controls nor looks. The document is
  // parsed once and shared by reference, so tests must not depend on changing it.
  static const json doc = json::parse(R"({
    "blendModes": ["normal", "screen", "multiply"],
    "appears": ["all", "edges"],
    "effects": [
      {"id": "ascii", "name": "ASCII",
       "house": {"enabled": true, "columns": 96, "foreground": "#ffffff", "gain": 1, "charset": "a",
                 "lookPreset": "house"},
       "controls": {
         "columns": {"kind": "slider", "label": "Columns", "value": 96},
         "foreground": {"kind": "color", "label": "Foreground", "value": "#ffffff"},
         "palette": {"kind": "colorList", "label": "Palette", "value": ["#000000"]},
         "tags": {"kind": "patterns", "label": "Tags", "value": []},
         "shape": {"kind": "text", "label": "Shape", "value": ""},
         "motionRepeats": {"kind": "select", "label": "Repeats", "value": "auto"},
         "motionPhase": {"kind": "slider", "label": "Phase", "value": 0},
         "motionSeed": {"kind": "slider", "label": "Seed", "value": 0},
         "motionPresetId": {"kind": "select", "label": "Curve", "value": "still"}},
       "motion": {"cards": {"curve": [
         {"id": "still", "patch": {"motionPresetId": "still", "motionPoints": null}},
         {"id": "breathe", "patch": {"motionPresetId": "breathe", "motionPoints": [{"t": 0, "v": 1}]}}]}},
       "looks": [
         {"id": "103", "name": "Phosphor",
          "params": {"enabled": true, "columns": 114, "foreground": "#2dff6e", "gain": 2, "charset": "b",
                     "lookPreset": "103"}},
         {"id": "7", "name": "Seven",
          "params": {"enabled": true, "columns": 40, "foreground": "#000000", "gain": 1, "charset": "c",
                     "lookPreset": "7"}},
         {"id": 8, "name": "Bad id", "params": {"enabled": true, "gain": 1.0, "charset": "d", "lookPreset": "8"}}]},
      {"id": "dither", "name": "Dithering", "house": {"enabled": true}, "controls": {}, "looks": []},
      {"id": "halftone", "name": "Halftone", "house": {"enabled": true}, "controls": {}, "looks": []},
      {"id": "riso", "name": "Riso", "house": {"enabled": true}, "controls": {}, "looks": []},
      {"id": "holo", "name": "Holo", "house": {"enabled": true}, "controls": {}, "looks": []},
      {"id": "vhs", "name": "VHS", "house": {"enabled": true}, "controls": {}, "looks": []},
      {"id": "nameless", "name": 5, "house": {"enabled": true}}
    ]})");
  return doc;
}

// Leaves out "mix" and "enabled", so an effect built here is enabled and has the default mix
// unless a test adds them.
json fx(const std::string& id, json params = json::object()) { return {{"id", id}, {"params", std::move(params)}}; }

// A version-2 look state whose sheet holds `effects`.
json state_of(std::vector<json> effects) {
  // The list is filled entry by entry into an explicit array, so it stays an array for no effects
  // and for a single one.
  json list = json::array();
  for (auto& e : effects) list.push_back(std::move(e));
  return {{"qv", {{"v", 2}, {"look", {{"sheet", {{"fx", list}}}}}}}};
}

// Reduces a result to its layer ids, so a comparison shows both which effects were kept and in
// what order.
std::vector<std::string> ids(const LayersAndNotes& r) {
  std::vector<std::string> out;
  for (const auto& l : r.layers) out.push_back(l.id);
  return out;
}

// ---------------------------------------------------------------- mix

TEST(LookStateMix, Normalises) {
  struct Case {
    json in;
    const char* expected;
    const char* why;
  };
  const std::vector<Case> cases = {
      {nullptr, R"({"appears":"all","blend":"normal","opacity":1.0,"softness":0.25})", "no mix: defaults"},
      {"screen", R"({"appears":"all","blend":"normal","opacity":1.0,"softness":0.25})", "not an object"},
      {{{"opacity", 1.7}, {"blend", "glow"}, {"softness", "soft"}},
       R"({"appears":"all","blend":"normal","opacity":1.0,"softness":0.25})", "clamped, unlisted blend, text softness"},
      {{{"opacity", -0.5}, {"softness", 3}}, R"({"appears":"all","blend":"normal","opacity":0.0,"softness":1.0})",
       "both clamped, integers written floating"},
      {{{"opacity", 0.5}, {"blend", "screen"}, {"appears", "edges"}, {"softness", 0}},
       R"({"appears":"edges","blend":"screen","opacity":0.5,"softness":0.0})", "listed values kept"},
      {{{"blend", "Screen"}, {"appears", "midtones"}}, R"({"appears":"all","blend":"normal","opacity":1.0,"softness":0.25})",
       "byte-exact lookups; midtones is not in this spec"},
      {{{"opacity", -0.0}}, R"({"appears":"all","blend":"normal","opacity":0.0,"softness":0.25})", "no negative zero"},
      {{{"opacity", true}, {"blend", 3}}, R"({"appears":"all","blend":"normal","opacity":1.0,"softness":0.25})",
       "wrong types"},
  };
  // Compares the dump and not the JSON value: `opacity` given as integer 0 must come out as 0.0,
  // and a negative zero as 0.0, which JSON equality would not notice.
  for (const auto& c : cases) EXPECT_EQ(mix(c.in, small_spec()).dump(), c.expected) << c.why;
}

// The small spec refuses "midtones", so its survival here shows that the default argument is the
// compiled-in spec with its own lists.
TEST(LookStateMix, UsesTheCompiledInVocabularies) {
  EXPECT_EQ(mix({{"blend", "color-dodge"}, {"appears", "midtones"}}).dump(),
            R"({"appears":"midtones","blend":"color-dodge","opacity":1.0,"softness":0.25})");
}

// ---------------------------------------------------------------- name_of, text_of

TEST(LookStateText, NameOf) {
  EXPECT_EQ(name_of("ascii", small_spec()), "ASCII");
  EXPECT_EQ(name_of("nope", small_spec()), "nope") << "not in the spec";
  EXPECT_EQ(name_of("nameless", small_spec()), "nameless") << "name is not a string";
  // No spec is passed, so the name comes from the compiled-in document.
  EXPECT_EQ(name_of("threshold"), "Threshold");
}

TEST(LookStateText, TextOf) {
  struct Case {
    json in;
    const char* expected;
    const char* why;
  };
  // The expected texts are C++ literals, so each backslash in the output is written twice:
  // "a\\tb\\\\c" stands for a, one backslash, t, b, two backslashes, c.
  const std::vector<Case> cases = {
      {"#2dff6e", "#2dff6e", "plain string as it is"},
      {"a\tb\\c", "a\\tb\\\\c", "tab and backslash escaped"},
      {"x\ny\rz", "x\\ny\\rz", "LF and CR escaped"},
      {"\\t", "\\\\t", "backslash doubled before tabs are written"},
      {"", "", "empty string"},
      {96, "96", "integer without a fraction"},
      {-3, "-3", "negative integer"},
      {1.0, "1.0", "floating in shortest round-trip form"},
      {0.1, "0.1", "shortest form"},
      {true, "true", "boolean"},
      {nullptr, "null", "null"},
      {json::array({1, "a\tb"}), "[1,\"a\\tb\"]", "arrays as compact JSON"},
      {{{"b", 1}, {"a", 2}}, "{\"a\":2,\"b\":1}", "objects with sorted keys"},
  };
  for (const auto& c : cases) EXPECT_EQ(text_of(c.in), c.expected) << c.why;
}

// ---------------------------------------------------------------- layers_text

TEST(LookStateLayersText, ExactBytes) {
  // A null mix gives the four defaults, which appear in the "L" line as normal, 1.0, all and 0.25.
  const json plain = mix(nullptr, small_spec());
  Layer ascii{"ascii", "103", plain, {{"columns", 96}, {"foreground", "#2dff6e"}}, true};
  EXPECT_EQ(layers_text({ascii}, {}), "L\tascii\t103\t1\tnormal\t1.0\tall\t0.25\nV\tcolumns\t96\nV\tforeground\t#2dff6e\n");

  Layer off{"dither", "house", mix({{"blend", "screen"}, {"opacity", 0.5}}, small_spec()), {{"note", "a\tb\\"}}, false};
  // The mix of this layer is an empty object that did not pass through `mix`. Its text fields fall
  // back to "normal" and "all", while the two numbers have no fallback and are written as null.
  Layer bare{"riso", "7", json::object(), {}, true};
  // Also fixes the order across layers: a layer's "V" lines directly follow its "L" line, so a
  // reader can attach them to the latest layer. The tab inside the value comes out as backslash
  // and t, leaving exactly three fields on that line.
  EXPECT_EQ(layers_text({ascii, off, bare}, {"first note", "second"}),
            "L\tascii\t103\t1\tnormal\t1.0\tall\t0.25\n"
            "V\tcolumns\t96\n"
            "V\tforeground\t#2dff6e\n"
            "L\tdither\thouse\t0\tscreen\t0.5\tall\t0.25\n"
            "V\tnote\ta\\tb\\\\\n"
            "L\triso\t7\t1\tnormal\tnull\tall\tnull\n"
            "N\tfirst note\n"
            "N\tsecond\n")
      << "values after their layer, missing mix parts as defaults and null, notes last";
  EXPECT_EQ(layers_text({}, {"only"}), "N\tonly\n");
  EXPECT_EQ(layers_text({}, {}), "");
}

// ---------------------------------------------------------------- state_from_stack

TEST(LookStateFromStack, TwoStepsSecondDisabled) {
  // The "doc" part is there to show that keys beside "steps" do not reach the state.
  const json stack = {{"doc", json::object()},
                      {"steps",
                       {{{"id", "ascii"}, {"params", {{"columns", 10}}}, {"mix", {{"opacity", 0.5}}}},
                        {{"id", "dither"}, {"params", {{"x", 1}}}, {"enabled", false}}}}};
  auto state = state_from_stack(stack, small_spec());
  ASSERT_TRUE(state.ok()) << state.message();
  // The whole dump is compared, so a new, missing or renamed key in the state fails here. The
  // partial mix of the first step comes out complete, with opacity 0.5 kept and the other three
  // parts as defaults, and both steps keep their stack order.
  EXPECT_EQ(state->dump(),
            R"({"effectStack":[],"qv":{"look":{"background":{"fx":[]},"layers":[],"motion":[],"scope":"all",)"
            R"("sheet":{"fx":[)"
            R"({"enabled":true,"id":"ascii","mix":{"appears":"all","blend":"normal","opacity":0.5,"softness":0.25},)"
            R"("params":{"columns":10}},)"
            R"({"enabled":false,"id":"dither","mix":{"appears":"all","blend":"normal","opacity":1.0,"softness":0.25},)"
            R"("params":{"x":1}}]}},"v":2},"selectedLayerUid":null})");
}

TEST(LookStateFromStack, StepsWithoutParamsAreResolved) {
  // The three steps take different paths. The first resolves look "103" and lays "columns" 96 over
  // that look's 114. The second has the number 7 as its look, which does not select the look "7".
  // The third has "params" as null, which counts as given and skips the resolution.
  const json steps = {{{"id", "ascii"}, {"look", "103"}, {"values", {{"columns", 96}, {"nope", 1}}}},
                      {{"id", "ascii"}, {"look", 7}},
                      {{"id", "ascii"}, {"params", nullptr}, {"enabled", 0}}};
  auto state = state_from_stack(steps, small_spec());
  ASSERT_TRUE(state.ok()) << state.message();
  const json& list = (*state)["qv"]["look"]["sheet"]["fx"];
  // Asserted first, because the lines below index the list up to 2.
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0]["params"].dump(),
            R"({"charset":"b","columns":96,"enabled":true,"foreground":"#2dff6e","gain":2,"lookPreset":"103"})")
      << "look 103 with the control value over it; non-control values ignored";
  EXPECT_EQ(list[1]["params"], small_spec()["effects"][0]["house"]) << "a non-text look reads as the house";
  EXPECT_TRUE(list[2]["params"].is_null()) << "given params are copied as they are, null too";
  EXPECT_EQ(list[2]["enabled"], true) << "only the JSON value false disables";
}

TEST(LookStateFromStack, Failures) {
  struct Case {
    json stack;
    const char* message;
    const char* why;
  };
  // `json::array` is written out where a list is meant, since nested braces of key and value pairs
  // would otherwise be built as an object. The last two rows fail in the parameter resolution,
  // whose message is passed on unchanged; the others fail in `state_from_stack` itself.
  const std::vector<Case> cases = {
      {5, "the stack is not a list", "a number"},
      {{{"steps", {{"a", 1}}}}, "the stack is not a list", "steps is an object"},
      {{{"steps", nullptr}}, "the stack is not a list", "steps present but null"},
      {{{"id", "ascii"}}, "the stack is not a list", "an object without steps"},
      {json::array(), "There is no effect on the layers yet.", "no steps"},
      {{{"steps", json::array()}}, "There is no effect on the layers yet.", "empty steps"},
      {json::array({1}), "a step has no id", "step is not an object"},
      {json::array({{{"id", 3}, {"params", json::object()}}}), "a step has no id", "id is not a string"},
      {json::array({{{"id", "ascii"}, {"params", {}}}, {{"look", "103"}}}), "a step has no id", "second step"},
      {json::array({{{"id", "sparkle"}}}), "sparkle is not a plugin effect", "unknown effect without params"},
      {json::array({{{"id", "ascii"}, {"look", "999"}}}), "ascii has no Look 999", "unknown look"},
  };
  for (const auto& c : cases) {
    auto state = state_from_stack(c.stack, small_spec());
    // The message is read just on a failed result, so the test stops here if a row unexpectedly
    // succeeds.
    ASSERT_FALSE(state.ok()) << c.why;
    EXPECT_EQ(state.message(), c.message) << c.why;
  }
}

// ---------------------------------------------------------------- layers_from_state

TEST(LookStateToLayers, SixKnownEffectsAndOneMissing) {
  // Seven effects go in. "sparkle" is unknown and uses up no place, so the four layers are the
  // first, second, fourth and fifth entries. "holo" and "vhs" then find all four places taken and
  // are named by their spec names.
  const json state = state_of({fx("ascii"), fx("dither"), fx("sparkle"), fx("halftone"), fx("riso"), fx("holo"),
                               fx("vhs")});
  const LayersAndNotes r = layers_from_state(state, small_spec());
  EXPECT_EQ(ids(r), (std::vector<std::string>{"ascii", "dither", "halftone", "riso"}));
  EXPECT_EQ(r.notes, (std::vector<std::string>{
                         "One of its effects is not in Quorvel for DaVinci Resolve yet, so it is left out.",
                         "Only 4 layers fit here, so Holo, VHS are left out."}));
}

TEST(LookStateToLayers, Notes) {
  struct Case {
    std::vector<json> effects;
    std::vector<std::string> notes;
    const char* why;
  };
  // In the last row the two "ascii" effects take places one and two and each loses its curve,
  // which is why the name appears twice. "nope" is unknown, "dither" and "halftone" take places
  // three and four, and "riso" is left without room. An empty array of points is enough to trigger
  // the curve check, as it is not null.
  const std::vector<Case> cases = {
      {{fx("ascii")}, {}, "nothing left out"},
      {{fx("a1"), fx("a2"), json(7), fx("ascii")},
       {"3 of its effects are not in Quorvel for DaVinci Resolve yet, so they are left out."},
       "three missing, a non-object counts as missing"},
      {{fx("ascii"), fx("dither"), fx("halftone"), fx("riso"), fx("holo")},
       {"Only 4 layers fit here, so Holo is left out."},
       "one too many"},
      {{fx("ascii"), fx("dither"), fx("halftone"), fx("riso"), fx("nope"), fx("holo")},
       {"One of its effects is not in Quorvel for DaVinci Resolve yet, so it is left out.",
        "Only 4 layers fit here, so Holo is left out."},
       "missing effects after the fourth layer still count as missing"},
      {{fx("ascii", {{"motionPresetId", "wobble"}, {"motionPoints", json::array()}}),
        fx("ascii", {{"motionPresetId", 3}, {"motionPoints", 1}}), fx("nope"), fx("dither"), fx("halftone"),
        fx("riso")},
       {"One of its effects is not in Quorvel for DaVinci Resolve yet, so it is left out.",
        "Only 4 layers fit here, so Riso is left out.",
        "The motion curve on ASCII, ASCII is not one of the Curve menu's, so it is left out."},
       "all three notes in order; curve wording stays singular"},
  };
  for (const auto& c : cases) EXPECT_EQ(layers_from_state(state_of(c.effects), small_spec()).notes, c.notes) << c.why;
}

TEST(LookStateToLayers, ChoosesTheEffectList) {
  // Serves as the older single-effect form in the rows below. Its id, "dither", occurs nowhere
  // else in the table, so the resulting ids show which form was read.
  const json effect = fx("dither");
  struct Case {
    json state;
    std::vector<std::string> ids;
    const char* why;
  };
  // In the first row the entries with "fx" as text and the plain 3 sit between two valid layers:
  // they must be skipped without ending the walk, or "holo" would be lost.
  const std::vector<Case> cases = {
      {{{"qv", {{"v", 2},
                {"look", {{"layers", {{{"fx", {fx("riso")}}}, {{"fx", "x"}}, 3, {{"fx", {fx("holo")}}}}},
                          {"sheet", {{"fx", {fx("ascii")}}}}}},
                {"effect", effect}}}},
       {"riso", "holo", "ascii"},
       "layer effects first, then the sheet; the older form ignored"},
      {{{"qv", {{"v", 3}, {"look", {{"sheet", {{"fx", {fx("ascii")}}}}}}, {"effect", effect}}}},
       {"dither"},
       "version 3: the older single-effect form"},
      {{{"qv", {{"v", 2.0}, {"look", {{"sheet", {{"fx", {fx("ascii")}}}}}}, {"effect", effect}}}},
       {"dither"},
       "a floating 2.0 is not version 2"},
      {{{"qv", {{"v", 2}, {"effect", effect}}}}, {"dither"}, "no look"},
      {{{"qv", {{"v", 2}, {"look", nullptr}, {"effect", effect}}}}, {}, "a null look still wins over the effect"},
      {{{"qv", {{"v", 2}, {"look", {{"layers", 1}, {"sheet", {{"fx", "ascii"}}}}}}}}, {}, "non-array parts"},
      {{{"qv", {{"effect", "ascii"}}}}, {}, "effect is not an object"},
      {{{"effectStack", json::array()}}, {}, "no qv"},
      {json::array({1, 2}), {}, "state is not an object"},
      {nullptr, {}, "null state"},
  };
  for (const auto& c : cases) {
    const LayersAndNotes r = layers_from_state(c.state, small_spec());
    EXPECT_EQ(ids(r), c.ids) << c.why;
    // A part of the state that cannot be read is passed over in silence; only effect entries that
    // were found can lead to notes.
    EXPECT_TRUE(r.notes.empty()) << c.why;
  }
}

TEST(LookStateToLayers, Values) {
  struct Case {
    json params;
    json expected;  // the layer's values as an object
    const char* why;
  };
  // Each row goes through the one effect that has controls in the small spec. "gain" is a
  // parameter but no control, so it must vanish. Rows with the two curve keys pair them on
  // purpose, because the preset is checked only when points are present. "breathe" stays since it
  // is one of the effect's two curve cards.
  const std::vector<Case> cases = {
      {{{"columns", 96}, {"gain", 3}, {"foreground", "#2dff6e"}},
       {{"columns", 96}, {"foreground", "#2dff6e"}},
       "controls only"},
      {{{"shape", nullptr}, {"columns", true}}, {{"shape", nullptr}, {"columns", true}}, "null and booleans as they are"},
      {{{"palette", {"#ff0000", "#00ff00"}}}, {{"palette", "#ff0000, #00ff00"}}, "colour list joined"},
      {{{"palette", json::array()}}, {{"palette", ""}}, "empty colour list"},
      {{{"palette", {"#ff0000", 3}}}, json::object(), "colour list with a non-string skipped"},
      {{{"tags", {"a", "b"}}, {"shape", {{"x", 1}}}}, json::object(), "other arrays and objects skipped"},
      {{{"motionRepeats", 2.5}}, {{"motionRepeats", "3"}}, "half away from zero"},
      {{{"motionRepeats", -2.5}}, {{"motionRepeats", "-3"}}, "half away from zero, negative"},
      {{{"motionRepeats", 2.4}}, {{"motionRepeats", "2"}}, "rounded down"},
      {{{"motionRepeats", 4}}, {{"motionRepeats", "4"}}, "integer"},
      {{{"motionRepeats", 1e300}}, {{"motionRepeats", "9223372036854775807"}}, "saturates high"},
      {{{"motionRepeats", -1e300}}, {{"motionRepeats", "-9223372036854775808"}}, "saturates low"},
      {{{"motionRepeats", 18446744073709551615ull}}, {{"motionRepeats", "9223372036854775807"}}, "unsigned saturates"},
      {{{"motionRepeats", "2"}}, {{"motionRepeats", "auto"}}, "a string becomes auto"},
      {{{"motionRepeats", nullptr}}, {{"motionRepeats", "auto"}}, "null becomes auto"},
      {{{"motionSeed", nullptr}, {"motionPhase", nullptr}}, json::object(), "null seed and phase dropped"},
      {{{"motionSeed", 3}, {"motionPhase", 0.5}}, {{"motionSeed", 3}, {"motionPhase", 0.5}}, "set seed and phase kept"},
      {{{"motionPresetId", "breathe"}, {"motionPoints", {{{"t", 0}}}}}, {{"motionPresetId", "breathe"}},
       "a curve card of the menu"},
      {{{"motionPresetId", "wobble"}, {"motionPoints", {{{"t", 0}}}}}, json::object(), "unknown curve removed"},
      {{{"motionPresetId", "wobble"}, {"motionPoints", nullptr}}, {{"motionPresetId", "wobble"}},
       "no points: not checked"},
      {{{"motionPresetId", "wobble"}}, {{"motionPresetId", "wobble"}}, "points missing: not checked"},
  };
  for (const auto& c : cases) {
    const LayersAndNotes r = layers_from_state(state_of({fx("ascii", c.params)}), small_spec());
    // Stops the row before `layers[0]` is read from an empty list.
    ASSERT_EQ(r.layers.size(), 1u) << c.why;
    // The map is rebuilt as an object so that its dump can be compared. The dump keeps the number
    // 3 and the text "3" apart, which matters for the repeats rows.
    json got = json::object();
    for (const auto& [k, v] : r.layers[0].values) got[k] = v;
    EXPECT_EQ(got.dump(), c.expected.dump()) << c.why;
  }
}

TEST(LookStateToLayers, ChoosesTheClosestLook) {
  struct Case {
    json params;
    const char* look;
    const char* why;
  };
  // Scores count mismatches first. For gain 2 with charset "b" the house has two mismatches and
  // look "103" has none. For gain 2.0 with lookPreset "x" each candidate has two mismatches, so
  // the house stays. With an integer 2 the look "103" drops to one mismatch and wins. The row with
  // charset "d" matches the numeric-id look on all three keys, and its id cannot be used, so
  // "house" is reported.
  const std::vector<Case> cases = {
      {json::object(), "house", "nothing to compare: the house holds"},
      {{{"enabled", true}, {"gain", 1}, {"charset", "c"}, {"lookPreset", "7"}, {"columns", 999}}, "7",
       "look 7 exactly, the house one mismatch; controls ignored"},
      {{{"enabled", true}, {"gain", 1}, {"charset", "a"}, {"lookPreset", "house"}}, "house", "the house exactly"},
      {{{"gain", 2}, {"charset", "b"}}, "103", "fewer mismatches"},
      {{{"gain", 2.0}, {"lookPreset", "x"}}, "house", "2.0 is not 2: all tie, the house holds"},
      {{{"gain", 2}, {"lookPreset", "x"}}, "103", "2 is 2"},
      {{{"enabled", true}, {"gain", 1}}, "house", "equal scores keep the earlier candidate"},
      {{{"gain", 1.0}, {"charset", "d"}, {"lookPreset", "8"}}, "house", "best look has a non-text id"},
      {"not an object", "house", "params not an object"},
  };
  for (const auto& c : cases) {
    const LayersAndNotes r = layers_from_state(state_of({fx("ascii", c.params)}), small_spec());
    ASSERT_EQ(r.layers.size(), 1u) << c.why;
    // The integers in the table are signed while those of the parsed spec are unsigned, so these
    // rows also depend on equal numbers matching across the two kinds.
    EXPECT_EQ(r.layers[0].look, c.look) << c.why;
  }
}

TEST(LookStateToLayers, MixAndEnabled) {
  json a = fx("ascii");
  a["mix"] = {{"opacity", 0.25}, {"blend", "multiply"}};
  a["enabled"] = false;
  json b = fx("dither");
  // A text in place of a boolean: it must not be read as "off", however it is worded.
  b["enabled"] = "no";
  const LayersAndNotes r = layers_from_state(state_of({a, b}), small_spec());
  ASSERT_EQ(r.layers.size(), 2u);
  EXPECT_EQ(r.layers[0].mix.dump(), R"({"appears":"all","blend":"multiply","opacity":0.25,"softness":0.25})");
  EXPECT_FALSE(r.layers[0].enabled);
  // The second effect has no mix at all and must end up with the same object as a null mix.
  EXPECT_EQ(r.layers[1].mix.dump(), mix(nullptr, small_spec()).dump());
  EXPECT_TRUE(r.layers[1].enabled) << "only the JSON value false disables";
}

TEST(LookStateToLayers, UnknownEffectsOnlyGiveNotes) {
  // The second entry has parameters but no id. No spec is passed, so the lookup runs against the
  // compiled-in document.
  const LayersAndNotes r = layers_from_state(state_of({fx("sparkle"), {{"params", json::object()}}}));
  EXPECT_TRUE(r.layers.empty());
  EXPECT_EQ(r.notes,
            (std::vector<std::string>{"2 of its effects are not in Quorvel for DaVinci Resolve yet, so they are left out."}))
      << "an effect without an id counts as missing too";
}

// ---------------------------------------------------------------- with the compiled-in spec

const json& threshold_entry() { return *find_effect(spec(), "threshold"); }

TEST(LookStateThreshold, EveryLookRoundTrips) {
  // The house is no entry of "looks", so it is put in front by hand.
  std::vector<std::string> looks = {"house"};
  for (const json& look : threshold_entry()["looks"]) looks.push_back(look["id"].get<std::string>());
  // Guards against a test that passes after trying the house alone, should the spec hold no looks.
  ASSERT_GT(looks.size(), 1u);
  for (const std::string& look : looks) {
    // The three values are controls. They override what the look says but are left out of the
    // scoring, so the look must still be recognised from its other parameters. The mix omits
    // "softness" to show that the default is filled in on the way.
    const json stack = {{"steps",
                         {{{"id", "threshold"},
                           {"look", look},
                           {"values", {{"threshold", 0.7}, {"invert", true}, {"foreground", "#123456"}}},
                           {"mix", {{"opacity", 0.5}, {"blend", "screen"}, {"appears", "shadows"}}},
                           {"enabled", false}}}}};
    auto state = state_from_stack(stack);
    ASSERT_TRUE(state.ok()) << state.message();

    const LayersAndNotes r = layers_from_state(*state);
    ASSERT_EQ(r.layers.size(), 1u) << look;
    const Layer& layer = r.layers[0];
    EXPECT_TRUE(r.notes.empty()) << look;
    EXPECT_EQ(layer.id, "threshold");
    // Fails when two looks of the spec agree in all parameters that are not controls: the scores
    // then tie and the earlier one is reported.
    EXPECT_EQ(layer.look, look) << "the look it came from";
    EXPECT_EQ(layer.values.at("threshold"), 0.7);
    EXPECT_EQ(layer.values.at("invert"), true);
    EXPECT_EQ(layer.values.at("foreground"), "#123456");
    EXPECT_EQ(layer.mix.dump(), R"({"appears":"shadows","blend":"screen","opacity":0.5,"softness":0.25})");
    EXPECT_FALSE(layer.enabled);

    // The layer as the plug-in turns it back into a step.
    json values = json::object();
    // Unlike the first stack, this one carries a value for each control the layer kept, not just
    // the three set above.
    for (const auto& [k, v] : layer.values) values[k] = v;
    const json again = {{"steps",
                         {{{"id", layer.id}, {"look", layer.look}, {"values", values}, {"mix", layer.mix},
                           {"enabled", layer.enabled}}}}};
    auto state2 = state_from_stack(again);
    ASSERT_TRUE(state2.ok()) << state2.message();
    // Equal dumps mean that the trip loses nothing: parameters that are no controls come back from
    // the look, controls from the values, and the mix and the disabled flag from the layer.
    EXPECT_EQ(state2->dump(), state->dump()) << "look state -> layers -> stack -> the same look state, look " << look;
  }
}

TEST(LookStateThreshold, HouseLayerText) {
  // The parameters are exactly the house of the compiled-in spec, so no candidate can score better
  // and the look is "house".
  const json state = state_of({fx("threshold", threshold_entry()["house"])});
  const LayersAndNotes r = layers_from_state(state);
  ASSERT_EQ(r.layers.size(), 1u);
  // This text is tied to the compiled-in spec: a changed house value or an added control there
  // changes the expected lines. Numbers keep the form they have in the spec, so an integer 1 is
  // written "1", while the opacity on the "L" line is floating and written "1.0".
  EXPECT_EQ(layers_text(r.layers, r.notes),
            "L\tthreshold\thouse\t1\tnormal\t1.0\tall\t0.25\n"
            "V\tbackground\t#f0efe4\n"
            "V\tbackgroundOpacity\t1\n"
            "V\tbrightness\t-12\n"
            "V\tcascade\t0\n"
            "V\tcellFlip\t0\n"
            "V\tcellRotate\t0\n"
            "V\tcellSettle\t0\n"
            "V\tcellTruchet\t0\n"
            "V\tcolorMode\tmono\n"
            "V\tcontrast\t28\n"
            "V\tdither\ttrue\n"
            "V\tdrift\t0\n"
            "V\tdriftSpeed\t1\n"
            "V\temissiveGain\t1\n"
            "V\tfieldBlend\toffset\n"
            "V\tfieldDrive\t0.35\n"
            "V\tfieldGap\t0\n"
            "V\tfieldGapStyle\tempty\n"
            "V\tfieldMode\toff\n"
            "V\tfieldPalette\toff\n"
            "V\tfieldScale\t4\n"
            "V\tfieldScatter\t0\n"
            "V\tfieldSpeed\t0.6\n"
            "V\tforeground\t#050505\n"
            "V\tgamma\t1\n"
            "V\tinvert\tfalse\n"
            "V\tlevels\t2\n"
            "V\tpaletteMarch\t0\n"
            "V\tsourceInk\t0\n"
            "V\ttemporalDither\t0\n"
            "V\tthreshold\t0.58\n"
            "V\ttonePump\t0\n")
      << "controls of the house in key order, the field motion among them; moves (an array) left out";
}

TEST(LookStateThreshold, InstalledConversionIsTheOneHere) {
  // Sets the conversion for the whole process; nothing in this test takes it back.
  install_conversion();
  const Conversion c = conversion();
  ASSERT_TRUE(c.layers_from_state && c.layers_text);
  // Uses the second look of the spec, at index 1, because a result of "house" or of the first look
  // could also come from a scoring that always stops early. The unknown effect makes sure that
  // notes pass through the installed functions too.
  const json state = state_of({fx("threshold", threshold_entry()["looks"][1]["params"]), fx("noSuchEffect")});
  const LayersAndNotes r = c.layers_from_state(state);
  ASSERT_EQ(r.layers.size(), 1u);
  EXPECT_EQ(r.layers[0].look, threshold_entry()["looks"][1]["id"].get<std::string>());
  // The direct call uses the same layers and notes, so a difference can come only from the
  // installed function.
  EXPECT_EQ(c.layers_text(r.layers, r.notes), layers_text(r.layers, r.notes));
  EXPECT_EQ(r.notes, (std::vector<std::string>{
                         "One of its effects is not in Quorvel for DaVinci Resolve yet, so it is left out."}))
      << "an effect the compiled-in spec does not hold";
}

// ---------------------------------------------------------------- links

std::string decode64url(const std::string& s) {
  // A decoder of its own, so that the encoder is not checked against itself. A character outside
  // the alphabet, padding included, gives "(bad)".
  const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  std::string out;
  uint32_t acc = 0;
  int bits = 0;
  for (char c : s) {
    const size_t v = alphabet.find(c);
    if (v == std::string::npos) return "(bad)";
    // Old bits simply run off the top of the unsigned value; just the lowest `bits` of them are
    // still waiting to be written.
    acc = (acc << 6) | static_cast<uint32_t>(v);
    bits += 6;
    // For "Zg" the indexes 25 and 32 make 12 bits: the upper 8 give 102, which is "f", and the 4
    // bits left over are the encoder's zero filling and are never written.
    if (bits >= 8) {
      bits -= 8;
      out += static_cast<char>((acc >> bits) & 0xFF);
    }
  }
  return out;
}

TEST(LookStateLink, Base64url) {
  struct Case {
    std::string in;
    const char* out;
  };
  // Lengths 0 to 6 cover each possible tail twice. The last two rows use bytes from 0x80 up, which
  // would go wrong with sign extension, and reach indexes 62 and 63, where this alphabet has "-"
  // and "_".
  const std::vector<Case> cases = {{"", ""},         {"f", "Zg"},         {"fo", "Zm8"},
                                   {"foo", "Zm9v"},  {"foob", "Zm9vYg"},  {"fooba", "Zm9vYmE"},
                                   {"foobar", "Zm9vYmFy"}, {"\xfb\xff", "-_8"}, {"\xff\xfe\xfd", "__79"}};
  for (const auto& c : cases) EXPECT_EQ(base64url(c.in), c.out) << c.in;
}

TEST(LookStateLink, LinkFor) {
  // The keys are given as "b" then "a" to show that the payload is sorted, and the "é" shows that
  // text beyond ASCII stays UTF-8 and is not written as an escape.
  const json stack = json::array({{{"id", "ascii"}, {"params", {{"b", 1}, {"a", "é"}}}}});
  struct Case {
    const char* address;
    const char* prefix;
  };
  // All trailing slashes go, but a path before them stays, as in "/app". An empty address is not
  // replaced here; the default address is chosen by the export, not by `link_for`.
  const std::vector<Case> cases = {{"https://studio.test", "https://studio.test/?preset="},
                                   {"https://studio.test//", "https://studio.test/?preset="},
                                   {"https://studio.test/app/", "https://studio.test/app/?preset="},
                                   {"", "/?preset="}};
  for (const auto& c : cases) {
    auto link = link_for(c.address, stack, small_spec());
    ASSERT_TRUE(link.ok()) << link.message();
    // `rfind` with position 0 can match only at the start, so this checks the prefix. It is
    // asserted because the payload is cut off by the prefix length next.
    ASSERT_EQ(link->rfind(c.prefix, 0), 0u) << *link;
    const std::string payload = link->substr(std::strlen(c.prefix));
    EXPECT_EQ(payload.find_first_of("+/="), std::string::npos);
    EXPECT_EQ(decode64url(payload),
              R"({"effectStack":[],"qv":{"look":{"background":{"fx":[]},"layers":[],"motion":[],"scope":"all",)"
              R"("sheet":{"fx":[{"enabled":true,"id":"ascii","mix":{"appears":"all","blend":"normal","opacity":1.0,)"
              R"("softness":0.25},"params":{"a":"é","b":1}}]}},"v":2},"selectedLayerUid":null})")
        << "compact UTF-8 JSON with sorted keys";
  }
  // A failing stack must give the conversion's own message and no link.
  auto bad = link_for("https://studio.test", json::array({{{"id", "sparkle"}}}), small_spec());
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.message(), "sparkle is not a plugin effect");
}

// Supplies just the studio address. `get` answers with an error, so a test in which the export
// asked for anything else would not receive data.
class StubAccess : public services::AccountAccess {
 public:
  explicit StubAccess(std::string address) : address_(std::move(address)) {}
  Result<services::AccessAnswer> get(const std::string&) override {
    return make_error(ErrorKind::io, "not used");
  }
  std::string web_app_address() const override { return address_; }

 private:
  std::string address_;
};

class LooksLink : public ::testing::Test {
 protected:
  void SetUp() override { use("https://studio.test/"); }
  // The stored configuration outlives a test, so it is reset here to keep the address from
  // reaching the next one.
  void TearDown() override { services::reset_for_tests(); }
  // May be called again within a test to replace the address that `SetUp` stored.
  void use(const std::string& address) {
    services::ServiceConfig c;
    c.access = std::make_shared<StubAccess>(address);
    services::store(c);
  }
  // Runs the export into a buffer of `cap` bytes filled with '#'.
  std::pair<int32_t, std::string> call(const char* stack, size_t cap) {
    // One byte more than `cap` is allocated and filled with "#", so a write just past the end
    // shows up as a changed byte and stays within the vector.
    std::vector<char> buf(cap + 1, '#');
    const int32_t r = qv_looks_link(stack, buf.data(), cap);
    // With no room at all there can be no NUL to look for, so the untouched guard byte itself is
    // returned and compared.
    if (cap == 0) return {r, std::string(buf.begin(), buf.end())};
    const auto nul = std::find(buf.begin(), buf.begin() + static_cast<long>(cap), '\0');
    // The search covers `cap` bytes only; a missing end mark turns into a text that no test
    // expects.
    if (nul == buf.begin() + static_cast<long>(cap)) return {r, "(no NUL)"};
    EXPECT_EQ(buf[cap], '#') << "wrote past cap";
    return {r, std::string(buf.begin(), nul)};
  }
};

// Has no "params", so the link depends on look "2" of the compiled-in spec being resolved with
// "drift" laid over it.
constexpr const char* threshold_stack = R"({"doc":{},"steps":[{"id":"threshold","look":"2","values":{"drift":0.5}}]})";

std::string expected_link(const std::string& address) {
  auto link = link_for(address, json::parse(threshold_stack));
  // On failure a fixed word is returned, which cannot equal a link, so the comparison fails
  // instead of reading a missing value.
  return link.ok() ? *link : "(failed)";
}

TEST_F(LooksLink, WritesTheWholeLinkWhenItFits) {
  const std::string link = expected_link("https://studio.test");
  // Makes sure that a real link is expected before it is compared, and that the trailing slash of
  // the fixture's address is gone.
  ASSERT_EQ(link.rfind("https://studio.test/?preset=", 0), 0u);
  EXPECT_EQ(call(threshold_stack, 4096), std::make_pair(0, link));
  // The smallest buffer that works: the link's bytes plus one. `NeverCutsTheLink` tries one byte
  // less.
  EXPECT_EQ(call(threshold_stack, link.size() + 1), std::make_pair(0, link)) << "exactly room for the NUL";
}

TEST_F(LooksLink, NeverCutsTheLink) {
  // The length without the NUL, so a buffer of `n` bytes is one short.
  const size_t n = expected_link("https://studio.test").size();
  const std::string too_large = "These layers are too large to open in Quorvel.";
  EXPECT_EQ(call(threshold_stack, n), std::make_pair(1, too_large)) << "no room for the NUL";
  // Ten bytes hold nine characters and the NUL, which is "These lay".
  EXPECT_EQ(call(threshold_stack, 10), std::make_pair(1, std::string("These lay"))) << "the message is cut instead";
  EXPECT_EQ(call(threshold_stack, 1), std::make_pair(1, std::string()));
  EXPECT_EQ(call(threshold_stack, 0), std::make_pair(1, std::string("#"))) << "cap 0 writes nothing";
  // The null buffer is paired with a large `cap`, so the result 0 means that the link would have
  // fitted. The empty stack below fails for its content instead and returns 1 without a buffer.
  EXPECT_EQ(qv_looks_link(threshold_stack, nullptr, 4096), 0) << "null buffer: nothing written";
  EXPECT_EQ(qv_looks_link("[]", nullptr, 4096), 1);
}

TEST_F(LooksLink, Messages) {
  struct Case {
    const char* stack;
    size_t cap;
    const char* message;
    const char* why;
  };
  // The byte 0xFF is no valid UTF-8 and becomes a replacement character of three bytes. "thr" plus
  // that character needs 6 bytes and the NUL, so a `cap` of 7 keeps it whole. A `cap` of 5 leaves
  // room for 4 bytes, which would split the character, so the text ends after "thr".
  const std::vector<Case> cases = {
      {"not json", 256, "The layers could not be read.", "not JSON"},
      {nullptr, 256, "The layers could not be read.", "null reads as the empty text"},
      {"", 256, "The layers could not be read.", "empty text"},
      {"{\"steps\":[]}", 256, "There is no effect on the layers yet.", "no steps"},
      {"{\"steps\":{}}", 256, "the stack is not a list", "steps not a list"},
      {"[{\"look\":\"2\"}]", 256, "a step has no id", "no id"},
      {"[{\"id\":\"noSuchEffect\"}]", 256, "noSuchEffect is not a plugin effect", "not in the compiled-in spec"},
      {"[{\"id\":\"threshold\",\"look\":\"99\"}]", 256, "threshold has no Look 99", "unknown look"},
      {"[{\"id\":\"thr\xff" "x\"}]", 256, "thr\xEF\xBF\xBDx is not a plugin effect", "invalid UTF-8 replaced"},
      {"[{\"id\":\"thr\xff" "x\"}]", 5, "thr", "cut back to a character boundary"},
      {"[{\"id\":\"thr\xff" "x\"}]", 7, "thr\xEF\xBF\xBD", "the whole character fits"},
  };
  for (const auto& c : cases) EXPECT_EQ(call(c.stack, c.cap), std::make_pair(1, std::string(c.message))) << c.why;
}

TEST_F(LooksLink, DeeplyNestedStacksAreRefused) {
  // Far deeper than a recursive parser could be expected to follow, so the text has to be refused
  // before it is parsed.
  const std::string deep = std::string(200000, '[') + std::string(200000, ']');
  EXPECT_EQ(call(deep.c_str(), 256), std::make_pair(1, std::string("The layers could not be read.")));
  // The nesting is hidden in the parameters of an otherwise valid step, at a much smaller depth,
  // and must be refused with the same message.
  const std::string deep_params = R"([{"id":"threshold","params":)" + std::string(300, '[') + std::string(300, ']') + "}]";
  EXPECT_EQ(call(deep_params.c_str(), 256), std::make_pair(1, std::string("The layers could not be read.")));
  // A thousand brackets within a string add no depth. The step brings its own "params", so the
  // text is copied into the link as it is, and the larger buffer leaves room for the encoded form.
  const std::string brackets_in_text = R"([{"id":"threshold","params":{"s":")" + std::string(1000, '[') + R"("}}])";
  EXPECT_EQ(call(brackets_in_text.c_str(), 8192).first, 0) << "brackets inside strings do not count";
}

TEST_F(LooksLink, AddressOfTheAccessElseTheDefault) {
  // Several trailing slashes must lead to the same link as the bare address.
  use("https://other.test///");
  EXPECT_EQ(call(threshold_stack, 4096).second, expected_link("https://other.test"));
  // An access that names an empty address counts as naming none.
  use("");
  EXPECT_EQ(call(threshold_stack, 4096).second, expected_link(default_web_app_address));
  // After the reset the access stored by `use` is gone, and the export must still produce a link.
  services::reset_for_tests();
  EXPECT_EQ(call(threshold_stack, 4096).second, expected_link(default_web_app_address)) << "services not started";
}

}  // namespace
}  // namespace qv::looks
