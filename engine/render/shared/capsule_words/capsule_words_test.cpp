/*
 * Compares the word list, the glyph list, the string order and the hex colour reader with literal
 * results. Parameters go in as JSON through words_of, and the bounds test hands the resulting
 * words on to glyphs_of, so the limit on characters is checked from both sides. Nothing is shared
 * between the tests and no GPU is needed.
 */
#include "render/shared/capsule_words/capsule_words.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qv::capsule_cloud {
namespace {

using nlohmann::json;
using Words = std::vector<std::string>;

// Drops the note; the bounds test calls words_of itself because it reads both.
Words words(const json& params) { return words_of(params::Get(params)).words; }

TEST(CapsuleWords, WordsFromTheTagsText) {
  struct Row {
    const char* why;
    json params;
    Words want;
  };
  const Words fallback{"MOTH", "SLEEPY", "KICKS", "FAST", "NOW", "STUDIO"};
  // In the surrogates row U+1F600 is the UTF-16 pair D83D DE00, and D83D is below FF10. In UTF-8
  // it starts with F0, above the EF of U+FF10, so a plain byte compare would give the opposite
  // order.
  const std::vector<Row> rows = {
      {"commas and spaces only give the fallback list", {{"tagsText", " , ,, \t,"}}, fallback},
      {"an edited text keeps its words under a preset name", {{"tagsText", "a,b"}, {"presetName", "cyber"}}, {"a", "b"}},
      {"a number is its JSON text", {{"tagsText", 42}}, {"42"}},
      {"an array is its JSON text split at the comma", {{"tagsText", json::array({1, 2})}}, {"[1", "2]"}},
      {"no-break and ideographic spaces are trimmed, U+0085 is not",
       {{"tagsText", "\u00a0x\u00a0,\u3000y\u3000,\u0085z"}},
       {"x", "y", "\u0085z"}},
      {"sorted by UTF-16 code units", {{"tagsText", "b, B, a, \u00e9"}, {"wordOrder", "sorted"}}, {"B", "a", "b", "\u00e9"}},
      {"surrogates sort below U+FF10",
       {{"tagsText", "\uff10, \U0001F600"}, {"wordOrder", "sorted"}},
       {"\U0001F600", "\uff10"}},
      {"other orders keep the text order", {{"tagsText", "b, a"}, {"wordOrder", "shuffle"}}, {"b", "a"}},
  };
  for (const Row& r : rows) EXPECT_EQ(words(r.params), r.want) << r.why;
}

TEST(CapsuleWords, PresetsAndTheDefaultText) {
  // These sizes are UTF-8 bytes, so a byte lost or added in a preset shows here first.
  EXPECT_EQ(kKoreanTags.size(), 295u);
  EXPECT_EQ(kCreativeTags.size(), 179u);
  EXPECT_EQ(kCyberTags.size(), 183u);
  const Words korean = words(json::object());
  // The blank piece between the last symbol and MOTH is dropped, which puts MOTH at 16 and the
  // total at 24.
  ASSERT_EQ(korean.size(), 24u);
  EXPECT_EQ(korean[15], "\u25cf");
  EXPECT_EQ(korean[16], "MOTH");
  // The creative text counts as unedited, so the preset name replaces it; without a known preset
  // name it is split as it stands.
  const Words cyber = words({{"tagsText", std::string(kCreativeTags)}, {"presetName", "cyber"}});
  ASSERT_FALSE(cyber.empty());
  EXPECT_EQ(cyber[2], "CYBER");
  // The presets' long words come whole.
  EXPECT_EQ(cyber[0], "CYBERPUNK TERMINAL TERMINATOR NODE SYSTEM");
  EXPECT_EQ(words({{"tagsText", std::string(kCreativeTags)}})[1], "CREATIVE ASCII VECTOR STITCH YARN DESIGN");
  EXPECT_EQ(words({{"tagsText", std::string(kCreativeTags)}, {"presetName", "other"}})[2], "STUDIO");
}

TEST(CapsuleWords, OutsideTextIsBoundedWithANote) {
  std::string many;
  // The 3000 words take 16890 bytes and 11 distinct characters, so the word count is the one bound
  // they pass.
  for (int i = 0; i < 3000; ++i) many += "w" + std::to_string(i) + ",";
  const WordList a = words_of(params::Get(json{{"tagsText", many}}));
  EXPECT_EQ(a.words.size(), kMaxWords);
  EXPECT_EQ(a.words[0], "w0");
  EXPECT_NE(a.note.find("512 words"), std::string::npos) << a.note;

  // 3 MiB without a comma is cut twice, first to 65536 bytes and then to one word of 64
  // characters, and the note must tell both.
  const WordList b = words_of(params::Get(json{{"tagsText", std::string(3u << 20, 'x')}}));
  ASSERT_EQ(b.words.size(), 1u);
  EXPECT_EQ(b.words[0], std::string(kMaxWordChars, 'x'));
  EXPECT_NE(b.note.find("65536 bytes"), std::string::npos) << b.note;
  EXPECT_NE(b.note.find(std::to_string(kMaxWordChars) + " characters"), std::string::npos) << b.note;

  // Every word brings 16 new characters; words past the glyph bound are left out.
  std::string varied;
  for (char32_t c = 0x4E00; c < 0x4E00 + 16 * 40; ++c) {
    const char32_t v = c;
    // Three-byte UTF-8, valid for U+0800 to U+FFFF outside the surrogates: U+4E00 becomes E4 B8
    // 80.
    varied += static_cast<char>(0xE0 | (v >> 12));
    varied += static_cast<char>(0x80 | ((v >> 6) & 0x3F));
    varied += static_cast<char>(0x80 | (v & 0x3F));
    if ((c - 0x4E00) % 16 == 15) varied += ",";
  }
  const WordList c = words_of(params::Get(json{{"tagsText", varied}}));
  // Eight words of 16 reach the bound of 128 exactly, which is allowed; a ninth would make 144.
  EXPECT_EQ(c.words.size(), kMaxGlyphs / 16);
  EXPECT_EQ(glyphs_of(c.words).size(), kMaxGlyphs);
  EXPECT_NE(c.note.find("past " + std::to_string(kMaxGlyphs)), std::string::npos) << c.note;

  EXPECT_TRUE(words_of(params::Get(json::object())).note.empty());
}

TEST(CapsuleWords, GlyphsAreDistinctScalarsInOrder) {
  EXPECT_EQ(glyphs_of({"ab", "ba"}), (Words{"a", "b"}));
  // A combining accent stays a glyph of its own; nothing is normalised.
  EXPECT_EQ(glyphs_of({"e\u0301"}), (Words{"e", "\u0301"}));
  EXPECT_EQ(glyphs_of({"\U0001F600\uff10"}), (Words{"\U0001F600", "\uff10"}));
  EXPECT_TRUE(glyphs_of({}).empty());
}

TEST(CapsuleWords, HexColours) {
  const Srgb fb{0.5, 0.25, 0.75, 1};
  struct Row {
    json value;
    Srgb want;
  };
  const std::vector<Row> rows = {
      {"#fff", {1, 1, 1, 1}},       {" #FF0000\t", {1, 0, 0, 1}}, {"ff0000", {1, 0, 0, 1}},
      {"#ff00000", fb},             {"#ggg", fb},                 {"", fb},
      {"#\u00e912", fb},            {255, fb},                    {"#", fb},
  };
  for (const Row& r : rows) {
    const Srgb got = hex_to_srgb(&r.value, fb);
    EXPECT_EQ(got.r, r.want.r) << r.value.dump();
    EXPECT_EQ(got.g, r.want.g) << r.value.dump();
    EXPECT_EQ(got.b, r.want.b) << r.value.dump();
  }
  EXPECT_EQ(hex_to_srgb(nullptr, fb).r, 0.5);
}

TEST(CapsuleWords, ScriptStringOrder) {
  EXPECT_LT(js_cmp("a", "ab"), 0);
  EXPECT_GT(js_cmp("b", "ab"), 0);
  EXPECT_EQ(js_cmp("\u00e9", "\u00e9"), 0);
  EXPECT_LT(js_cmp("\U0001F600", "\uff10"), 0);
}

}  // namespace
}  // namespace qv::capsule_cloud
