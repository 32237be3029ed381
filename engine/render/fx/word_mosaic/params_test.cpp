/*
 * Checks the word mosaic's key list, text handling, palettes, atlas request and packed block.
 * `params_of` reads JSON with the effect's own key list, and each test passes the result straight
 * to the function it checks. The block test packs twice: once with values chosen to hit limits and
 * fallbacks, and once with almost nothing set.
 */
#include "render/fx/word_mosaic/params.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "render/node/block_testing.h"
#include "render/shared/glyph_ramps/glyph_ramps.h"

namespace {

using nlohmann::json;
namespace wm = qv::fx::word_mosaic;

qv::params::Params params_of(const json& values) { return qv::params::Params::from_json(wm::key_names, values); }

TEST(WordMosaicParams, KeyList) {
  qv::test::expect_key_list(wm::key_names, 74,
                            {{35, "animAmount"}, {71, "transparent"}, {72, "lookProfile"}, {73, "__clearPaper"}});
  // Sorted from `animAmount` at 35 up to `transparent` at 71; `lookProfile` and `__clearPaper`
  // follow outside that order.
  qv::test::expect_sorted_keys(wm::key_names, 35, 72);
}

TEST(WordMosaicParams, WordsAndLetters) {
  std::string fifty;
  for (int i = 0; i < 50; ++i) fifty += "w" + std::to_string(i) + ",";
  std::string sixty;
  // Sixty different characters, A to Z, a to z and 0 to 7, so the cut at 48 comes from the limit
  // and not from duplicates.
  for (int i = 0; i < 60; ++i) sixty += std::string(1, static_cast<char>(i < 26 ? 'A' + i : i < 52 ? 'a' + i - 26 : '0' + i - 52));
  struct Row {
    json text;
    std::vector<std::string> words;
    std::vector<std::string> letters;
    const char* why;
  } rows[] = {
      {"", {"\u0646\u0635"}, {"\u0646"}, "empty text: the one word and letter"},
      {" ,, \n ,", {"\u0646\u0635"}, {"\u0646"}, "only separators and space"},
      {7, {"\u0646\u0635"}, {"\u0646"}, "not a text"},
      {" FOR SALE ,\u00a0WANTED\n", {"FOR SALE", "WANTED"}, {"F", "O", "R", "S", "A", "L", "E", "W", "N", "T", "D"},
       "trimmed at both ends; letters skip the space"},
      {"Aa", {"Aa"}, {"A", "a"}, "no case folding"},
      {"\u0646\u0635", {"\u0646\u0635"}, {"\u0646", "\u0635"}, "the word written out has both letters"},
      {"a-b.c/d_e\u2003f", {"a-b.c/d_e\u2003f"}, {"a", "b", "c", "d", "e", "f"}, "punctuation and spaces skipped"},
      {"\u00e9t\u00e9", {"\u00e9t\u00e9"}, {"\u00e9", "t"}, "distinct characters once"},
  };
  for (const Row& r : rows) {
    const auto p = params_of({{"text", r.text}});
    EXPECT_EQ(wm::words_of(p), r.words) << r.why;
    // The split words go in, as in `atlas_request`; with `words_of` the rows for empty text would
    // give two letters.
    EXPECT_EQ(wm::letters_of(wm::split_words(p)), r.letters) << r.why;
  }
  const auto many = wm::words_of(params_of({{"text", fifty}}));
  ASSERT_EQ(many.size(), 40u) << "the first 40 words";
  EXPECT_EQ(many.back(), "w39");
  const auto letters = wm::letters_of({sixty});
  ASSERT_EQ(letters.size(), 48u) << "the first 48 letters";
  // The 26 capitals fill 0 to 25, so index 47 is the 22nd small letter, v.
  EXPECT_EQ(letters[47], "v");
}

TEST(WordMosaicParams, Palettes) {
  // The expected colour takes the same conversion as the palette rows, so exact equality can be
  // asked for, and the test is about which colour lands in which row.
  const auto hex = [](const char* c) {
    const json v = c;
    const auto l = qv::glyphs::ink_color_or(&v, "#000000");
    return std::array<double, 3>{l[0], l[1], l[2]};
  };
  const wm::Palette neon = wm::palette_rows(params_of({{"palette", "neon"}}));
  EXPECT_EQ(neon.count, 7u) << "an unknown name is pop";
  EXPECT_EQ(neon.rows[0], hex("#ff3ea5"));
  EXPECT_EQ(neon.rows[7], hex("#2a2a2a")) << "the eighth row repeats the last colour";
  const wm::Palette brand = wm::palette_rows(params_of({{"palette", "brand"}}));
  EXPECT_EQ(brand.count, 5u);
  for (size_t j = 5; j < 8; ++j) EXPECT_EQ(brand.rows[j], hex("#e7e2d6")) << j;
  EXPECT_EQ(wm::palette_rows(params_of({{"palette", 3}})).rows[1], hex("#7b3ff2")) << "not a text: pop";
}

TEST(WordMosaicParams, AtlasRequest) {
  // The second S is a duplicate, so SEA adds E and A alone. The dump is compared as text; its keys
  // stand in alphabetical order because `nlohmann::json` sorts them.
  const json r = wm::atlas_request(params_of({{"text", "SUN, SEA"}, {"fontFamily", ""}}));
  EXPECT_EQ(r.dump(), R"({"fontFamily":null,"kind":"wordMosaic.atlas","letters":["S","U","N","E","A"],"words":["SUN","SEA"]})");
  EXPECT_EQ(wm::atlas_request(params_of({{"fontFamily", "serif"}}))["fontFamily"], "serif");
}

TEST(WordMosaicParams, Block) {
  // Many of these values lie beyond a limit or have the wrong type, so that the clamp or fallback
  // shows: `cellSize` 1 is lifted to 4 * 2 = 8, and `emissiveGain` 99 is cut to 64. `__clearPaper`
  // is the number 1, which must not pass for true.
  const json values = {{"cellSize", 1},       {"__pixelScale", 2},     {"spacing", -3},          {"subjectDetail", 2.5},
                       {"labelsOnSubject", 4}, {"cellAspect", 9},       {"bigCellAmount", "x"},   {"spillColorMode", "single"},
                       {"emissiveGain", 99},   {"subjectContrast", 0.2}, {"colorMode", "mono"},   {"subjectStackLayers", 40},
                       {"maskMode", "edges"},  {"textColorMode", "fixed"}, {"transparent", true}, {"__clearPaper", 1},
                       {"animSpeed", 20},      {"animAmount", "x"},     {"lookProfile", 1},       {"palette", "cool"}};
  const wm::AtlasHead head{4, 3, 12, 768, 336};
  const auto b = wm::pack(params_of(values), {64, 48}, head, 9, 20, 1.5, 1);
  qv::test::expect_packed(b, {{"size.z", 1.5}, {"size.w", 9}, {"grid0.x", 8, "cell height at least 4 x pixel scale"},
                              {"grid0.y", 0, "spacing at least 0"}, {"grid0.z", 3, "detail rounded half up"},
                              {"grid0.w", 1, "spill amount clamped"}, {"grid1.x", 6}});
  // Compared in f32, the precision the block is written out in.
  EXPECT_FLOAT_EQ(static_cast<float>(b.grid1.y), 0.2f) << "big cells fallback";
  EXPECT_EQ(b.grid1.z, 0) << "single spill colour";
  EXPECT_EQ(b.grid1.w, 64);
  EXPECT_NEAR(b.subj0.y, 20, 1e-12);
  qv::test::expect_packed(b, {{"subj0.z", 0, "mono drops the subject's saturation"}, {"subj1.x", 15},
                              {"mask0.x", 5, "edges"}, {"mask0.w", 20}, {"box0.x", 6, "cool has six colours"},
                              {"box0.y", (768.0 / 4) / (336.0 / 3), "tile aspect of the picture"}, {"box0.z", 1},
                              {"atlas.z", 12}, {"atlas.w", 1},
                              {"gutter.w", 0, "transparent without a background opacity"}, {"fixedText.w", 2},
                              {"spill.w", 0, "clear paper only for the JSON value true"}, {"anim.y", 8}});
  EXPECT_FLOAT_EQ(static_cast<float>(b.anim.z), 0.6f);
  qv::test::expect_packed(b, {{"anim.w", 2}, {"profile.x", 1}, {"profile.z", 8}, {"loops.x", 2}, {"loops.y", 4}});

  // Here the head is the default one and there are no words or letters, yet both counts come out
  // as 1. `__clearPaper` is now the JSON value true and sets the lane that the number 1 left at 0.
  const auto plain = wm::pack(params_of({{"maskMode", "none"}, {"__clearPaper", true}}), {64, 48}, {}, 0, 0, 0, 0);
  qv::test::expect_packed(plain, {{"mask0.x", -1, "none is no target"}, {"size.w", 1}, {"mask0.w", 1},
                                  {"grid0.x", 20, "cell fallback"}, {"gutter.w", 1}, {"spill.w", 1},
                                  {"box0.x", 7, "pop"}, {"subj1.y", -3}, {"subj1.z", 3}});
  EXPECT_FLOAT_EQ(static_cast<float>(plain.mask0.y), 0.18f);
}

}  // namespace
