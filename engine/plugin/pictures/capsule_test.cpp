/*
 * Checks the capsule cloud's two pictures through the host entry point, and the choice of font
 * face by direct call. The word tests send effect parameters, split the returned bytes into a JSON
 * head and raw texels, and read the texels back as floats, four to a texel. In that table a row is
 * a word: column 0 holds its character count, width and colour key, and the columns after it hold
 * one character each. The atlas test reads its texels as RGBA bytes and looks for ink tile by
 * tile.
 */
#include "plugin/pictures/capsule.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "plugin/pictures/pictures.h"
#include "render/shared/capsule_words/capsule_words.h"

namespace qv::pictures {
namespace {

using nlohmann::json;

struct Table {
  json head;  // the picture's own head
  uint32_t width = 0, height = 0;
  std::vector<float> floats;
  // Row-major: texel (1, 2) of a table 6 wide starts at float (2 * 6 + 1) * 4 = 52. There is no
  // bounds check, so the tests assert the height before they read.
  const float* texel(uint32_t x, uint32_t y) const { return floats.data() + (y * width + x) * 4; }
};

Table words_table(const json& params) {
  auto bytes = host({{"kind", "capsuleCloud.words"}, {"params", params}});
  EXPECT_TRUE(bytes.ok()) << bytes.message();
  // EXPECT does not stop the function, so this return keeps a failed result from being
  // dereferenced; the caller then gets a table of height 0.
  if (!bytes.ok()) return {};
  auto part = split_part(*bytes);
  EXPECT_TRUE(part.ok());
  Table t;
  EXPECT_EQ(part->head["format"], "rgba32float");
  EXPECT_EQ(part->head["kind"], "capsuleCloud.words");
  t.head = part->head["head"];
  t.width = part->head["width"].get<uint32_t>();
  t.height = part->head["height"].get<uint32_t>();
  EXPECT_EQ(part->texels.size(), size_t{t.width} * t.height * 16);
  t.floats.resize(part->texels.size() / 4);
  // Copied rather than cast in place, since the texel bytes need not be aligned for float.
  std::memcpy(t.floats.data(), part->texels.data(), part->texels.size());
  return t;
}

TEST(CapsulePictures, FaceOfTheFontStyle) {
  struct Row {
    json style;
    std::string family;
    double weight;
  };
  const std::string fallback = "\"Outfit\", \"Inter\", sans-serif";
  const std::string own = "own-" + std::string(64, 'a');
  // The match is exact: a capital letter, 63 digits instead of 64, or a "g" among the hex digits
  // ends in the fallback at weight 700.
  const std::vector<Row> rows = {
      {"monospace", "\"JetBrains Mono\", ui-monospace, monospace", 500},
      {"Monospace", fallback, 700},
      {"inter", "inter", 400},
      {own, own, 400},
      {"own-" + std::string(63, 'a'), fallback, 700},
      {"own-" + std::string(63, 'a') + "g", fallback, 700},
      {nullptr, fallback, 700},
  };
  for (const Row& r : rows) {
    const auto [family, weight] = capsule_face(&r.style);
    EXPECT_EQ(family, r.family) << r.style.dump();
    EXPECT_EQ(weight, r.weight) << r.style.dump();
  }
  EXPECT_EQ(capsule_face(nullptr).second, 700);
}

TEST(CapsulePictures, LegacyWordTable) {
  const Table t = words_table({{"tagsText", "AB, \u4e00\u4e01, abcde"}});
  ASSERT_EQ(t.width, 6u);  // longest word 5 characters
  ASSERT_EQ(t.height, 3u);
  EXPECT_EQ(t.head["count"], 3);
  EXPECT_EQ(t.head["maxLen"], 5);
  EXPECT_EQ(t.head["texels"], 6);
  // The narrowest word sets this: "AB" has two characters of 0.6 em, against 2 em for the two
  // ideographs.
  EXPECT_DOUBLE_EQ(t.head["minWidthEm"].get<double>(), 0.6 + 0.6);
  // The words are joined by \x01. The literal is split before "abcde" because a hex escape takes
  // in as many hex digits as follow it.
  EXPECT_EQ(t.head["key"], "legacy:shuffle\nAB\x01\u4e00\u4e01\x01" "abcde");
  EXPECT_FALSE(t.head.contains("note"));
  // Glyph list: A B a b c d e 一 丁 (code-unit order).
  const float* ab = t.texel(0, 0);
  EXPECT_EQ(ab[0], 2);
  EXPECT_FLOAT_EQ(ab[1], 1.2f);
  EXPECT_EQ(t.texel(1, 0)[0], 0);
  // Centres run along the word: "A" sits at 0.6 / 2 = 0.3 and "B" at 0.6 + 0.3 = 0.9.
  EXPECT_FLOAT_EQ(t.texel(1, 0)[1], 0.3f);
  EXPECT_FLOAT_EQ(t.texel(1, 0)[2], 0.6f);
  EXPECT_EQ(t.texel(2, 0)[0], 1);
  EXPECT_FLOAT_EQ(t.texel(2, 0)[1], 0.9f);
  for (uint32_t x = 3; x < 6; ++x)
    for (int c = 0; c < 4; ++c) EXPECT_EQ(t.texel(x, 0)[c], 0) << "unused columns hold zeros";
  EXPECT_FLOAT_EQ(t.texel(0, 1)[1], 2.0f) << "two ideographs advance 1 em each";
  EXPECT_EQ(t.texel(1, 1)[0], 7);
  EXPECT_EQ(t.texel(2, 2)[0], 3) << "b";
  // FNV-1a of the units of "AB": (((basis ^ 0x41) * p) ^ 0x42) * p.
  uint32_t h = 2166136261u;
  h = (h ^ 0x41u) * 16777619u;
  h = (h ^ 0x42u) * 16777619u;
  // Dividing by 2^32 is exact in double, so the one rounding is the cast to float and the values
  // can be compared for equality.
  EXPECT_EQ(ab[2], static_cast<float>(h / 4294967296.0));
}

TEST(CapsulePictures, MeasuredWordTable) {
  const Table t = words_table({{"tagsText", "MOTH"}, {"lookProfile", 1}, {"capsuleHeight", " 30 "},
                               {"wordOrder", "sorted"}, {"fontStyle", "monospace"}});
  ASSERT_EQ(t.height, 1u);
  EXPECT_EQ(t.head["key"], "500 16px \"JetBrains Mono\", ui-monospace, monospace:true:sorted\nMOTH");
  double sum = 0;
  for (uint32_t j = 1; j <= 4; ++j) {
    EXPECT_GT(t.texel(j, 0)[2], 0.3f) << "a monospace advance is about 0.6 em";
    EXPECT_LT(t.texel(j, 0)[2], 0.9f);
    sum += t.texel(j, 0)[2];
  }
  EXPECT_NEAR(t.texel(0, 0)[1], sum, 1e-5);
  // "lookProfile" as text keeps the legacy profile; a missing height is 22.
  const Table legacy = words_table({{"tagsText", "MOTH"}, {"lookProfile", "1"}});
  EXPECT_EQ(legacy.head["key"], "legacy:shuffle\nMOTH");
  // The key carries the font size, and the pixel scale feeds into it: height 22 at scale 2 gives
  // 6px.
  const Table px = words_table({{"tagsText", "MOTH"}, {"lookProfile", 1}, {"capsuleHeight", 22}, {"__pixelScale", 2}});
  EXPECT_EQ(px.head["key"], "700 6px \"Outfit\", \"Inter\", sans-serif:true:shuffle\nMOTH");
}

TEST(CapsulePictures, MeasuringIsBounded) {
  std::string tags;
  // Each word is 4 + 4 + 21 = 29 characters and differs by its number; the trailing ", " adds no
  // 101st row.
  for (int i = 0; i < 100; ++i) tags += "word" + std::to_string(1000 + i) + "abcdefghijklmnopqrstu, ";
  const Table t = words_table({{"tagsText", tags}, {"lookProfile", 1}});
  ASSERT_EQ(t.height, 100u);
  ASSERT_TRUE(t.head.contains("note"));
  EXPECT_NE(t.head["note"].get<std::string>().find("spaced by single characters"), std::string::npos);
  for (uint32_t k : {0u, 99u}) EXPECT_GT(t.texel(0, k)[1], 5.0f) << "every word has its width, row " << k;
}

TEST(CapsulePictures, LongTagsAreCutWithANote) {
  // The byte limit falls inside the run of x, so ",y" is lost and one row is left. That word is
  // then cut again to kMaxWordChars, and the table adds the column for its totals.
  const Table t = words_table({{"tagsText", std::string(1u << 20, 'x') + ",y"}});
  ASSERT_EQ(t.height, 1u);
  EXPECT_EQ(t.width, capsule_cloud::kMaxWordChars + 1);
  ASSERT_TRUE(t.head.contains("note"));
  EXPECT_NE(t.head["note"].get<std::string>().find("65536 bytes"), std::string::npos);
}

TEST(CapsulePictures, AtlasOfTheGlyphs) {
  auto bytes = host({{"kind", "capsuleCloud.atlas"}, {"glyphs", {"A", "B", "C", "\u25a0", "\u4e00", "\ud55c"}}, {"fontStyle", nullptr}});
  ASSERT_TRUE(bytes.ok()) << bytes.message();
  auto part = split_part(*bytes);
  ASSERT_TRUE(part.ok());
  EXPECT_EQ(part->head["head"], (json{{"cols", 3}, {"count", 6}, {"rows", 2}}));
  EXPECT_EQ(part->head["width"], 192);
  EXPECT_EQ(part->head["height"], 128);
  const auto* px = reinterpret_cast<const uint8_t*>(part->texels.data());
  // Each tile holds ink near its middle and none in its corner: Latin, a
  // symbol, an ideograph and a Hangul syllable (from the system's faces).
  for (int tile = 0; tile < 6; ++tile) {
    const int x0 = (tile % 3) * 64, y0 = (tile / 3) * 64;
    uint32_t ink = 0, corner = 0;
    for (int y = 0; y < 64; ++y)
      for (int x = 0; x < 64; ++x) {
        const uint8_t a = px[((y0 + y) * 192 + x0 + x) * 4 + 3];
        ink += a;
        if (x < 3 && y < 3) corner += a;
      }
    EXPECT_EQ(corner, 0u) << "tile " << tile;
    EXPECT_GT(ink, 255u * 40) << "tile " << tile;
  }
  EXPECT_FALSE(part->head["head"].contains("note"));
  // A character no embedded face draws is named in the head.
  auto lacking = host({{"kind", "capsuleCloud.atlas"}, {"glyphs", {"A", "\U000E0101", " "}}, {"fontStyle", nullptr}});
  ASSERT_TRUE(lacking.ok()) << lacking.message();
  // Taken by value: the split part is a temporary that ends with this statement.
  const json note = split_part(*lacking)->head["head"]["note"];
  ASSERT_TRUE(note.is_string());
  EXPECT_NE(note.get<std::string>().find("1 characters"), std::string::npos) << note;
  // A face that cannot be found does not fail the picture; the call succeeds and the head lists
  // the style under "missing".
  auto own = host({{"kind", "capsuleCloud.atlas"}, {"glyphs", {"A"}}, {"fontStyle", "own-" + std::string(64, '0')}});
  ASSERT_TRUE(own.ok()) << own.message();
  EXPECT_EQ(split_part(*own)->head["head"]["missing"], json::array({"own-" + std::string(64, '0')}));
}

}  // namespace
}  // namespace qv::pictures
