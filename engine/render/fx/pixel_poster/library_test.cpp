/*
 * Checks the pattern library from its embedded text up to resolved ids. The first tests pin the
 * tile count, key uniqueness and a sample of row values, and then the line parser on awkward
 * input. The later ones run names through list_of and resolve_patterns the way pack_params does,
 * covering fallbacks, duplicates, slot limits and lookup priority.
 */
#include "render/fx/pixel_poster/library.h"

#include <gtest/gtest.h>

#include <set>

namespace {

using nlohmann::json;
namespace pp = qv::fx::pixel_poster;

// Absent entries become empty strings, which match no pattern and so drop out in resolve_patterns.
std::vector<std::string> names_of(const json& value) {
  std::vector<std::string> out;
  for (const auto& n : pp::list_of(&value, pp::default_patterns)) out.push_back(n.value_or(""));
  return out;
}

std::vector<double> ids(const std::vector<std::string>& names, const json* custom = nullptr) {
  return pp::resolve_patterns(names, custom).ids;
}

TEST(PixelPosterLibrary, HoldsTheTilesUnderTheirKeys) {
  const auto& lib = pp::library();
  ASSERT_EQ(lib.size(), 366u);
  EXPECT_EQ(lib.front().first, "lib-dither-bayerdither01");
  EXPECT_EQ(lib.front().second, json({17, 0, 0, 0, 17, 0, 0, 0}));
  std::set<std::string> keys;
  for (const auto& [key, rows] : lib) {
    // Insertion reports false on a repeat. Uniqueness matters because the lookup stops at the
    // first match, so a second tile under the same key could not be reached.
    EXPECT_TRUE(keys.insert(key).second) << key;
    EXPECT_EQ(key.rfind("lib-", 0), 0u) << key;
    ASSERT_TRUE(rows.is_array()) << key;
    EXPECT_EQ(rows.size(), 8u) << key;
  }
  struct Telling {
    const char* key;
    json rows;
  } telling[] = {
      {"lib-dither-bayerdither02", {17, 0, 68, 0, 17, 0, 68, 0}},
      {"lib-dither-bayerdither08", {85, 170, 85, 170, 85, 170, 85, 170}},
      {"lib-dither-bayerdither16", {255, 255, 255, 255, 255, 255, 255, 255}},
      {"lib-dither-officedither05", {0, 4, 0, 0, 0, 64, 0, 0}},
      {"lib-dither-officedither90", {255, 223, 255, 255, 255, 253, 255, 255}},
      {"lib-symbols-heart", {12, 18, 34, 68, 34, 18, 12, 0}},
      {"lib-architecture-brick", {224, 238, 238, 238, 14, 238, 238, 238}},
  };
  for (const Telling& t : telling) {
    const auto at = std::find_if(lib.begin(), lib.end(), [&](const auto& e) { return e.first == t.key; });
    ASSERT_NE(at, lib.end()) << t.key;
    EXPECT_EQ(at->second, t.rows) << t.key;
  }
  EXPECT_TRUE(keys.count("lib-dashes-horizontaldensetrellis"));
  EXPECT_TRUE(keys.count("lib-dashes-dextersparsedash"));
  EXPECT_TRUE(keys.count("lib-waves-zigzagmini"));
}

TEST(PixelPosterLibrary, ParsingSkipsWhatIsNotATileLine) {
  // The third line has leading spaces, two trailing commas and a CRLF ending and still parses. The
  // numeric key and the broken JSON are dropped, and "b" without rows is kept with null.
  const auto lib = pp::parse_library(
      "// note\r\nexport const X = [\"a\"];\n  {\"key\":\"a\",\"rows\":[1]},,\r\n{\"key\": 5}\n{\"key\":\"b\"}\n{\"key\"broken\n");
  ASSERT_EQ(lib.size(), 2u);
  EXPECT_EQ(lib[0].first, "a");
  EXPECT_EQ(lib[0].second, json({1}));
  EXPECT_EQ(lib[1].first, "b");
  EXPECT_TRUE(lib[1].second.is_null());
}

TEST(PixelPosterLibrary, ResolvesNamesToIdsAndSlots) {
  EXPECT_EQ(ids({}), (std::vector<double>{0, 1, 2, 3, 4, 5})) << "no names: the defaults";
  EXPECT_EQ(ids({"nope", "never"}), (std::vector<double>{0, 1, 2, 3, 4, 5})) << "unknown names only";
  EXPECT_EQ(ids(names_of("dots, weave  halftone")), (std::vector<double>{0, 4, 5})) << "a text list";
  EXPECT_EQ(ids(names_of(json::array({"dots", "weave", "halftone"}))), (std::vector<double>{0, 4, 5}));
  // Both repeats collapse: the second heart finds slot 0 again and yields 100, which is already in
  // the list.
  EXPECT_EQ(ids({"dots", "dots", "lib-symbols-heart", "lib-symbols-heart"}), (std::vector<double>{0, 100}));
  EXPECT_EQ(pp::resolve_patterns({"lib-symbols-heart", "lib-symbols-heart"}, nullptr).tiles, 1u);

  // Thirteen different tiles fill slots 0 to 11, ids 100 to 111, and the last finds no slot.
  std::vector<std::string> thirteen;
  for (size_t i = 0; i < 13; ++i) thirteen.push_back(pp::library()[i].first);
  const auto r13 = pp::resolve_patterns(thirteen, nullptr);
  EXPECT_EQ(r13.ids.size(), 12u);
  EXPECT_EQ(r13.ids.back(), 111);
  EXPECT_EQ(r13.tiles, 12u) << "the thirteenth tile is dropped";

  // Eleven marks and three tiles make fourteen ids. The cut to twelve leaves only tile 100, while
  // all three slots stay filled.
  std::vector<std::string> mixed{"dots", "diagonal", "horizontal", "checker", "weave", "halftone", "zigzag",
                                 "plus", "rings", "truchet", "solid", thirteen[0], thirteen[1], thirteen[2]};
  const auto rm = pp::resolve_patterns(mixed, nullptr);
  EXPECT_EQ(rm.ids, (std::vector<double>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 100}));
  EXPECT_EQ(rm.tiles, 3u) << "tiles beyond the ids still hold slots";

  // The first two custom keys collide with a built-in mark and a library tile, so their rows must
  // not show up. "mine" and "rowy" then take slots 1 and 2, after the library heart in slot 0.
  const json custom = json::array({{{"key", "dots"}, {"rows", {255}}},
                                   {{"key", "lib-symbols-heart"}, {"rows", {1, 1, 1, 1, 1, 1, 1, 1}}},
                                   {{"key", "mine"}},
                                   {{"key", "rowy"}, {"rows", {"12", 12.5, 300, -4, true, nullptr, 1}}}});
  const auto rc = pp::resolve_patterns({"dots", "lib-symbols-heart", "mine", "rowy"}, &custom);
  EXPECT_EQ(rc.ids, (std::vector<double>{0, 100, 101, 102})) << "built-ins and library tiles win over custom keys";
  EXPECT_EQ(rc.rows[0], 12) << "the library heart, not the custom one";
  for (size_t r = 0; r < 8; ++r) EXPECT_EQ(rc.rows[8 + r], 0) << "a custom tile without rows draws nothing";
  // Seven rows are given: "12" reads as 12, 12.5 rounds to 13, 300 and -4 clamp, true is 1, null
  // is 0 and 1 stays. The eighth is missing and becomes 0.
  const std::vector<double> coerced{12, 13, 255, 0, 1, 0, 1, 0};
  for (size_t r = 0; r < 8; ++r) EXPECT_EQ(rc.rows[16 + r], coerced[r]) << r;
}

TEST(PixelPosterLibrary, ListsFromTextsAndArrays) {
  // The literal is broken after each escape because a following "d" or "e" would be read as
  // another hex digit. The separators include U+00A0 and U+2028.
  EXPECT_EQ(pp::split_list("a,b\tc\xc2\xa0" "d\xe2\x80\xa8" "e,,  f"),
            (std::vector<std::string>{"a", "b", "c", "d", "e", "f"}));
  const json with_number = json::array({"dots", 5, "weave"});
  const auto l = pp::list_of(&with_number, pp::default_patterns);
  ASSERT_EQ(l.size(), 3u);
  EXPECT_FALSE(l[1].has_value()) << "a number keeps its place as an absent name";
  EXPECT_EQ(ids(names_of(with_number)), (std::vector<double>{0, 4}));
  // Each of these values counts as not given, so the single default comes back; the two-space text
  // is blank after trimming.
  for (const json& v : {json(), json(nullptr), json(4), json(true), json::object(), json::array(), json("  ")})
    EXPECT_EQ(pp::list_of(&v, {"x"}).size(), 1u) << v.dump();
  const json commas = ",,,";
  EXPECT_TRUE(pp::list_of(&commas, {"x"}).empty()) << "a text of commas only is an empty list";
}

}  // namespace
