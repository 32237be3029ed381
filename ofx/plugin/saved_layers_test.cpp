/*
 * Feeds tab-separated saved-look text to the reader and compares the records and the note that
 * come out. Three of the tests call read_saved_layers alone; the other hands its records on to
 * choose_saved_layers with the same note string, so the sentences of both steps would add up
 * there. Picks hold indexes, so they mean something only next to the records and the tables they
 * were chosen from.
 */
#include "plugin/saved_layers.h"

#include <gtest/gtest.h>

#include <cstring>

namespace qvofx {
namespace {

// A layer line's fields run: L, effect, look, enabled, blend, opacity, appears, softness. Text
// that is no number reads as 0, a finite value, so it does not get the default that nan and inf
// get. The row with empty softness leaves a tab before the line end, which still counts as the
// eighth field.
TEST(SavedLayers, MixNumbers) {
  struct Row {
    std::string opacity, softness;
    double want_opacity, want_softness;
    const char* why;
  };
  const Row rows[] = {
      {"0.5", "0.75", 0.5, 0.75, "read as they are"},
      {"1.5", "-2", 1, 0, "held to 0..1"},
      {"nan", "NaN", 1, 0.25, "not a number: the controls' defaults"},
      {"inf", "-inf", 1, 0.25, "not finite: the defaults"},
      {"abc", "", 0, 0, "text that is no number reads as 0"},
  };
  for (const Row& r : rows) {
    std::string note;
    const auto layers = read_saved_layers("L\tthreshold\tink\t1\tscreen\t" + r.opacity + "\tall\t" + r.softness + "\n", note);
    ASSERT_EQ(layers.size(), 1u) << r.why;
    EXPECT_EQ(layers[0].opacity, r.want_opacity) << r.why;
    EXPECT_EQ(layers[0].softness, r.want_softness) << r.why;
  }
}

TEST(SavedLayers, LinesValuesAndNotes) {
  std::string note = "Before.";
  // Escapes are doubled for C++: "\\t" here is a backslash and a t in the text, which the reader
  // turns into a tab. An unknown escape such as \q loses its backslash and keeps its letter.
  const auto layers = read_saved_layers(
      "V\tlost\t1\n"
      "L\tthreshold\tink\t0\tscreen\t0.5\tedges\t0.1\n"
      "V\ttext\ta\\tb\\\\c\\n\\q\\\n"
      "V\tshort\n"
      "L\ttoo\tfew\n"
      "N\tSome\\tnote.\n"
      "L\tdither\t\t1\tnormal\t1\tall\t0\n"
      "X\tignored\n",
      note);
  // Five lines leave no record behind: two V lines, the three-field L line, the N line and the X
  // line. The short L line adds no empty layer either, so the dither layer is index 1.
  ASSERT_EQ(layers.size(), 2u) << "a layer line needs eight fields";
  EXPECT_EQ(layers[0].effect, "threshold");
  EXPECT_EQ(layers[0].look, "ink");
  EXPECT_FALSE(layers[0].enabled);
  EXPECT_EQ(layers[0].blend, "screen");
  EXPECT_EQ(layers[0].appears, "edges");
  ASSERT_EQ(layers[0].values.size(), 1u) << "no value before the first layer, none with two fields";
  EXPECT_EQ(layers[0].values[0].first, "text");
  EXPECT_EQ(layers[0].values[0].second, "a\tb\\c\nq\\") << "escapes; a backslash at the end stays";
  EXPECT_TRUE(layers[1].enabled);
  EXPECT_TRUE(layers[1].values.empty());
  EXPECT_EQ(note, "Before. Some\tnote.");
}

// Every field but the effect is fixed, so rows built from this differ only in which effects they
// name and in what order.
std::string layer_line(const std::string& effect) { return "L\t" + effect + "\thouse\t1\tnormal\t1\tall\t0.25\n"; }

// An unknown key gives "?" and not null, because callers build a std::string from the result and a
// null pointer there is undefined behaviour.
const char* label_of(const qvspec::Tables& t, const char* key) {
  for (size_t e = 0; e < t.effectCount; ++e) {
    if (std::strcmp(t.effects[e].key, key) == 0) return t.effects[e].label;
  }
  return "?";
}

TEST(SavedLayers, WhatEachBuildTakesAndSays) {
  const qvspec::Tables& layers = qvspec::layer_tables();
  const qvspec::Tables& spark = qvspec::spark_field_tables();
  const std::string riso = label_of(layers, "riso"), halftone = label_of(layers, "halftone");
  const std::string dither = label_of(layers, "dither");
  // Expected picks and sentences per build. In the last row sparkField takes up none of the four
  // places: riso, halftone, dither and the second riso fill them, and the second halftone is the
  // one named as left out. A repeated effect is picked again, while the sentences on another
  // plug-in name each effect once.
  struct Row {
    const char* why;
    SavedReader reader;
    std::vector<std::string> effects;
    std::vector<std::string> taken;
    std::string note;
  } rows[] = {
      {"single: the first known effect, the rest dropped", SavedReader::kSingle, {"riso", "halftone"}, {"riso"},
       "Applied the first effect. Use Quorvel Layers for the full look."},
      {"single: Spark Field lives in its own plug-in, named once", SavedReader::kSingle,
       {"sparkField", "sparkField"}, {},
       "Quorvel Spark Field is an effect of its own here: add Quorvel Spark Field to the clip for it."},
      {"single: unknown effects say nothing", SavedReader::kSingle, {"nothingLikeIt", "dither"}, {"dither"}, ""},
      {"spark: its effect and a layer of Quorvel", SavedReader::kSparkField, {"sparkField", "riso"}, {"sparkField"},
       riso + " is a layer of Quorvel: add Quorvel to the clip for it."},
      {"spark: three Spark Field layers", SavedReader::kSparkField, {"sparkField", "sparkField", "sparkField"},
       {"sparkField"}, "Only one Spark Field fits here, so the look's other 2 are left out."},
      {"spark: two Spark Field layers", SavedReader::kSparkField, {"sparkField", "sparkField"}, {"sparkField"},
       "Only one Spark Field fits here, so the look's second is left out."},
      {"spark: layers of Quorvel named once each", SavedReader::kSparkField, {"riso", "halftone", "riso"}, {},
       riso + " and " + halftone + " are layers of Quorvel: add Quorvel to the clip for them."},
      {"spark: three labels", SavedReader::kSparkField, {"riso", "halftone", "dither"}, {},
       riso + ", " + halftone + " and " + dither + " are layers of Quorvel: add Quorvel to the clip for them."},
      {"spark: effects found nowhere say nothing", SavedReader::kSparkField, {"nothingLikeIt"}, {}, ""},
      {"layers: Spark Field in its own plug-in, the fifth left out", SavedReader::kLayers,
       {"sparkField", "riso", "halftone", "dither", "riso", "halftone"}, {"riso", "halftone", "dither", "riso"},
       "Quorvel Spark Field is an effect of its own here: add Quorvel Spark Field to the clip for it. Only four "
       "layers fit here, so " + halftone + " is left out."},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.why);
    std::string text;
    for (const auto& e : r.effects) text += layer_line(e);
    std::string note;
    // The text holds L lines only, so the drop flag has nothing to drop here and the whole note
    // comes from choose_saved_layers.
    const auto records = read_saved_layers(text, note, r.reader != SavedReader::kLayers);
    // An effect index is valid only in the tables given to the chooser, so the check below has to
    // use the same `t`.
    const qvspec::Tables& t = r.reader == SavedReader::kSparkField ? spark : layers;
    const auto picks = choose_saved_layers(records, t, r.reader, r.reader == SavedReader::kLayers ? 4 : 1, note);
    std::vector<std::string> taken;
    for (const auto& p : picks) {
      taken.push_back(records[p.record].effect);
      EXPECT_STREQ(t.effects[p.effect].key, records[p.record].effect.c_str());
    }
    EXPECT_EQ(taken, r.taken);
    EXPECT_EQ(note, r.note);
  }
}

// The blank after "Only" is part of the match: "Onlyone word." stays in both results. Dropping the
// first note also leaves no leading blank before the second.
TEST(SavedLayers, OneLayerBuildsDropTheAccountsLayerLimitNotes) {
  const std::string text = "N\tOnly 4 layers fit here, so Holo is left out.\nN\tA note\\tof yours.\nN\tOnlyone word.\n";
  std::string kept, dropped;
  read_saved_layers(text, kept);
  read_saved_layers(text, dropped, true);
  EXPECT_EQ(kept, "Only 4 layers fit here, so Holo is left out. A note\tof yours. Onlyone word.");
  EXPECT_EQ(dropped, "A note\tof yours. Onlyone word.");
}

}  // namespace
}  // namespace qvofx
