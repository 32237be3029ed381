#include "plugin/saved_layers.h"

#include <gtest/gtest.h>

namespace qvofx {
namespace {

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

}  // namespace
}  // namespace qvofx
