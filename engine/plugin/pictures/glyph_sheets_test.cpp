/*
 * Checks the glyph sheets by drawing them and looking at their heads and pixels. Most tests send a
 * request through draw, which splits the returned bytes into a Sheet, and then use ink_in to
 * reduce a cell to the bounding box and count of its bright pixels. Positions are compared with
 * tolerances, as glyph shapes depend on the font; whole pixel buffers are compared only where two
 * drawings must agree. Two tests also go through the picture cache, and others call the layout and
 * family helpers directly.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "plugin/pictures/atlas.h"
#include "plugin/pictures/glyph_sheets.h"
#include "plugin/pictures/picture_cache.h"
#include "plugin/pictures/pictures.h"

namespace qv::pictures {
namespace {

using nlohmann::json;

// A drawn sheet split into its parts. The sheet's own values sit one level down, under
// head["head"]; the width and height are copied from the outer level. Texels run row by row, four
// bytes each, with no padding.
struct Sheet {
  json head;  // the whole head line
  std::string texels;
  uint32_t width = 0, height = 0;
  // The cast matters where char is signed: a full 255 would otherwise read as -1 and fail the
  // brightness test. The coordinates must lie inside the sheet, as nothing here checks them.
  uint8_t at(uint32_t x, uint32_t y, int channel) const {
    return static_cast<uint8_t>(texels[(static_cast<size_t>(y) * width + x) * 4 + channel]);
  }
};

// Ink of a rectangle: the bounding box of the pixels whose `channel` exceeds
// 127, and how many there are.
struct Ink {
  // The edges start inverted so that the first bright pixel sets all four. When `count` is 0 they
  // keep these values, and the middles and sizes mean nothing.
  int left = 1 << 30, top = 1 << 30, right = -1, bottom = -1;
  int count = 0;
  // Right and bottom are inclusive, hence the + 1: pixels 10 to 13 have their middle at 12 and a
  // width of 4.
  double mid_x() const { return 0.5 * (left + right + 1); }
  double mid_y() const { return 0.5 * (top + bottom + 1); }
  int width() const { return right - left + 1; }
  int height() const { return bottom - top + 1; }
};

// x1 and y1 are exclusive, so neighbouring cells share no pixel. Use channel 0 on the trace sheet,
// whose alpha is 255 throughout, and channel 3 on the sheets with a transparent ground.
Ink ink_in(const Sheet& s, int x0, int y0, int x1, int y1, int channel) {
  Ink ink;
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) {
      if (s.at(x, y, channel) <= 127) continue;
      ++ink.count;
      ink.left = std::min(ink.left, x), ink.right = std::max(ink.right, x);
      ink.top = std::min(ink.top, y), ink.bottom = std::max(ink.bottom, y);
    }
  return ink;
}

// Uses EXPECT because gtest's fatal assertions need a function returning void. A refused request
// is recorded as a failure and yields an empty 0 x 0 Sheet.
Sheet draw(const json& request) {
  auto bytes = host(request);
  EXPECT_TRUE(bytes.ok()) << request.dump() << ": " << (bytes.ok() ? "" : bytes.message());
  if (!bytes.ok()) return {};
  auto part = split_part(*bytes);
  EXPECT_TRUE(part.ok());
  // The texels are copied because `bytes` ends with this function.
  Sheet s{part->head, std::string(part->texels)};
  s.width = s.head["width"].get<uint32_t>();
  s.height = s.head["height"].get<uint32_t>();
  EXPECT_EQ(s.texels.size(), size_t{s.width} * s.height * 4) << request.dump();
  return s;
}

// The head is compared as text, which pins its key order and number format as well as its values.
TEST(GlyphSheetTest, HeadsAndSizes) {
  struct Row {
    json request;
    std::string head_line;
    const char* why;
  } rows[] = {
      {{{"kind", "traceAtlas"}},
       R"({"array":false,"format":"rgba8unorm","head":{"cols":16,"rows":2,"tileHeight":64,"tileWidth":48},"height":128,"kind":"traceAtlas","layers":1,"mips":1,"width":768})",
       "two ramps of 16 cells"},
      {{{"kind", "contour.atlas"}, {"fontFamily", "monospace"}},
       R"({"array":false,"format":"rgba8unorm","head":{"cols":6,"count":31,"rows":6},"height":384,"kind":"contour.atlas","layers":1,"mips":1,"width":384})",
       "31 marks in 6 x 6 tiles of 64"},
      {{{"kind", "wordMosaic.atlas"}},
       R"({"array":false,"format":"rgba8unorm","head":{"cols":1,"count":0,"height":112,"rows":1,"width":192},"height":112,"kind":"wordMosaic.atlas","layers":1,"mips":1,"width":192})",
       "no words and no letters: one empty box"},
      {{{"kind", "wordMosaic.atlas"},
        {"words", json::array({"sun", "sea", "sky"})},
        {"letters", json::array({"a", "b", "c", "d", "e"})}},
       R"({"array":false,"format":"rgba8unorm","head":{"cols":3,"count":8,"height":336,"rows":3,"width":576},"height":336,"kind":"wordMosaic.atlas","layers":1,"mips":1,"width":576})",
       "8 glyphs: 3 x 3 boxes"},
      {{{"kind", "faceAdvances"}},
       R"({"array":false,"format":"rgba8unorm","head":{"advances":[]},"height":1,"kind":"faceAdvances","layers":1,"mips":1,"width":1})",
       "no characters to measure"},
  };
  for (const Row& r : rows) {
    auto bytes = host(r.request);
    ASSERT_TRUE(bytes.ok()) << r.why << ": " << bytes.message();
    // The first line feed ends the head line; everything after it is pixels. For the trace sheet
    // that must be 768 * 128 * 4 = 393216 bytes.
    const size_t lf = bytes->find('\n');
    EXPECT_EQ(bytes->substr(0, lf), r.head_line) << r.why;
    const json head = json::parse(r.head_line);
    EXPECT_EQ(bytes->size() - lf - 1, head["width"].get<size_t>() * head["height"].get<size_t>() * 4) << r.why;
  }
  const Sheet empty = draw({{"kind", "wordMosaic.atlas"}});
  // With nothing to draw, the one box keeps all its 86016 bytes at zero.
  EXPECT_EQ(std::count(empty.texels.begin(), empty.texels.end(), '\0'), 192 * 112 * 4) << "fully transparent";
  const Sheet none = draw({{"kind", "faceAdvances"}, {"chars", "ab"}});
  EXPECT_EQ(none.texels, std::string(4, '\0'));
}

TEST(GlyphSheetTest, TraceRampsSitInTheirCellsOnOpaqueBlack) {
  const Sheet s = draw({{"kind", "traceAtlas"}});
  // Fatal, because the loops below index the texels with fixed coordinates.
  ASSERT_EQ(s.width, 768u);
  for (uint32_t y = 0; y < s.height; ++y)
    for (uint32_t x = 0; x < s.width; ++x) ASSERT_EQ(s.at(x, y, 3), 255) << "opaque at " << x << "," << y;
  for (int row = 0; row < 2; ++row) {
    for (int i = 0; i < 16; ++i) {
      const Ink ink = ink_in(s, 48 * i, 64 * row, 48 * i + 48, 64 * row + 64, 0);
      // Both ramps begin with a space, so column 0 must stay black.
      if (i == 0) {
        EXPECT_EQ(ink.count, 0) << "the space of row " << row;
        continue;
      }
      ASSERT_GT(ink.count, 0) << "row " << row << " cell " << i;
      // Centred on 48 i + 24, within the 0.92 width limit.
      EXPECT_NEAR(ink.mid_x(), 48 * i + 24, 6) << "row " << row << " cell " << i;
      // A character squeezed to 44.16 pixels leaves 1.92 free on each side of its 48, so its ink
      // may run from pixel 1 to pixel 46 of the cell.
      EXPECT_GE(ink.left, 48 * i + 1) << "row " << row << " cell " << i;
      EXPECT_LE(ink.right, 48 * i + 46) << "row " << row << " cell " << i;
      // The tolerance is wide because characters such as the full stop and the comma have their
      // ink well below the middle.
      EXPECT_NEAR(ink.mid_y(), 64 * row + 33.28, 16) << "row " << row << " cell " << i;
    }
    // Grey ink is white: red, green and blue agree.
    for (uint32_t y = 64 * row; y < 64u * row + 64; ++y)
      for (uint32_t x = 0; x < 768; ++x) {
        ASSERT_EQ(s.at(x, y, 0), s.at(x, y, 1));
        ASSERT_EQ(s.at(x, y, 1), s.at(x, y, 2));
      }
  }
  EXPECT_EQ(draw({{"kind", "traceAtlas"}, {"fontFamily", ""}}).texels, s.texels) << "an empty family is the default";
}

TEST(GlyphSheetTest, ContourSheetIsTheAtlasLayoutAtHalfTile) {
  // The same glyphs through the general atlas at 64-pixel tiles with every
  // glyph at 32 pixels land on the same pixels.
  auto atlas_pixels = [](const std::string& family) {
    // Size 32 is half of the 64-pixel tile, the same 0.5 the contour sheet uses. One size is
    // listed for each glyph.
    json glyphs = json::array(), sizes = json::array();
    for (std::string_view g : kContourGlyphs) glyphs.push_back(std::string(g)), sizes.push_back(32);
    auto bytes = atlas({{"fontFamily", family}, {"glyphs", glyphs}, {"tileSize", 64}, {"fontSizes", sizes}});
    EXPECT_TRUE(bytes.ok());
    // Drops the head line, leaving only pixels to compare. A failed drawing gives an empty text,
    // which cannot match a real sheet.
    return bytes.ok() ? bytes->substr(bytes->find('\n') + 1) : std::string();
  };
  struct Row {
    json family;  // absent when null
    std::string drawn_with;
    const char* why;
  } rows[] = {
      {json(), "\"JetBrains Mono\", \"Space Mono\", ui-monospace, monospace", "no family: the sheet's default"},
      {json(12), "JetBrains Mono, SFMono-Regular, Consolas, monospace", "not a text: the atlas default"},
      {json("serif"), "serif", "a family"},
  };
  for (const Row& r : rows) {
    json request = {{"kind", "contour.atlas"}};
    if (!r.family.is_null()) request["fontFamily"] = r.family;
    // Checks the chosen family apart from the pixels, since two families could draw alike on a
    // machine that lacks the named fonts.
    EXPECT_EQ(AtlasRequest::from_json(contour_atlas_request(request)).font_family, r.drawn_with) << r.why;
    const Sheet s = draw(request);
    ASSERT_EQ(s.width, 384u) << r.why;
    // Compared inside EXPECT_TRUE, so a mismatch prints the case and not two texts of 589824
    // bytes.
    EXPECT_TRUE(s.texels == atlas_pixels(r.drawn_with)) << r.why;
    // Walks all 36 tiles of the grid, not just the 31 in use. Tile 8, for example, is column 2,
    // row 1, and starts at 128, 64.
    for (int i = 0; i < 36; ++i) {
      const int x0 = i % 6 * 64, y0 = i / 6 * 64;
      const Ink ink = ink_in(s, x0, y0, x0 + 64, y0 + 64, 3);
      if (i >= 31) {
        EXPECT_EQ(ink.count, 0) << "tile " << i << " is past the glyphs";
        continue;
      }
      ASSERT_GT(ink.count, 0) << r.why << ": tile " << i << " " << kContourGlyphs[i];
      EXPECT_NEAR(ink.mid_x(), x0 + 32, 8) << r.why << ": tile " << i;
    }
  }
  const Sheet with_null = draw({{"kind", "contour.atlas"}, {"fontFamily", nullptr}});
  EXPECT_TRUE(with_null.texels == draw({{"kind", "contour.atlas"}}).texels) << "null is the sheet's default";
}

TEST(GlyphSheetTest, WordSheetReadsWordsThenLetters) {
  // Mixes texts with a number, a boolean and a null to show that such elements become glyphs and
  // are not skipped. The empty family must give the default.
  const WordSheet s = word_sheet({{"words", json::array({"sun", 5, true})}, {"letters", json::array({"a", nullptr})},
                                  {"fontFamily", ""}});
  EXPECT_EQ(s.glyphs, (std::vector<std::string>{"sun", "5", "true", "a", "null"}));
  EXPECT_EQ(s.words, 3u);
  // Five glyphs take a grid of 3 x 2, with the sixth box left over.
  EXPECT_EQ(s.cols, 3u);
  EXPECT_EQ(s.rows, 2u);
  EXPECT_EQ(s.font_family, "'JetBrains Mono', 'Geeza Pro', 'Noto Sans Arabic', 'Segoe UI', sans-serif");
  EXPECT_EQ(word_sheet({{"words", "sun"}, {"fontFamily", "serif"}}).glyphs.size(), 0u) << "a text is not a list";
  EXPECT_EQ(word_sheet({{"fontFamily", "serif"}}).font_family, "serif");
}

TEST(GlyphSheetTest, WordBoxesCentreWordsAndLettersAtTheirSizes) {
  const std::string wide(12, 'W');
  const std::string endless(200, 'W');
  // The boxes in order are the word "H", the endless word, an empty word, the wide word and the
  // letter "H". The empty word keeps box 2 free of ink of its own, so the overflow from box 1 can
  // be seen there.
  const Sheet s = draw({{"kind", "wordMosaic.atlas"},
                        {"fontFamily", "monospace"},
                        {"words", json::array({"H", endless, "", wide})},
                        {"letters", json::array({"H"})}});
  ASSERT_EQ(s.head["head"], json({{"cols", 3}, {"count", 5}, {"height", 224}, {"rows", 2}, {"width", 576}}));
  auto box = [&](int i) {
    const int x0 = i % 3 * 192, y0 = i / 3 * 112;
    return ink_in(s, x0, y0, x0 + 192, y0 + 112, 3);
  };
  // Box 0 is drawn at the word size and box 4 at the letter size, so the same "H" shows both. Box
  // 4 is column 1, row 1, with its middle at 288, 168.
  const Ink word = box(0), letter = box(4);
  ASSERT_GT(word.count, 0);
  ASSERT_GT(letter.count, 0);
  EXPECT_NEAR(letter.mid_x(), 192 + 96, 3) << "centred across";
  EXPECT_NEAR(letter.mid_y(), 112 + 56, 8) << "centred down";
  // The word "H" shares its box with the overflow of the next word: look
  // at the rows above that overflow's 8 pixels.
  const Ink word_top = ink_in(s, 0, 0, 192, 48, 3);
  EXPECT_NEAR(word_top.mid_x(), 96, 3);
  // Letters are 82.88 pixels against the words' 73.92: compare cap heights
  // through the tops of the two "H"s (both centred on the middle line).
  EXPECT_NEAR((112 + 56 - letter.top) / (56.0 - word.top), 82.88 / 73.92, 0.06);

  // Twelve wide letters exceed the word limit of 0.9 * 192 = 172.8 and must shrink to about that
  // width. The 2 extra pixels allow for soft edges, and the lower bound catches a word shrunk too
  // far.
  const Ink fitted = box(3);
  EXPECT_LE(fitted.width(), 172.8 + 2) << "a wide word is drawn smaller to fit";
  EXPECT_GE(fitted.width(), 150) << "and no smaller than it needs";
  EXPECT_NEAR(fitted.mid_x(), 96, 3);

  // At 8 pixels the long word still overflows its box into both neighbours.
  const Ink right = box(2);
  EXPECT_GT(right.count, 0) << "spills into the empty box beside it";
  // At the full word size of 73.92 the capitals would be far taller than 12, so this shows that
  // the 8-pixel minimum was used.
  EXPECT_LT(right.height(), 12) << "drawn at 8 pixels";
  EXPECT_NEAR(right.mid_y(), 56, 6);
  // Looks only at the rows around the middle line, 56, where the small overflow runs. The "H" of
  // box 0 can have ink there too.
  EXPECT_GT(ink_in(s, 0, 50, 192, 62, 3).count, 0) << "and into the box before it";
  // Steps one pixel at a time and reads red. If colours were multiplied by alpha, a half-covered
  // edge would read about 128 here and not 255.
  for (size_t i = 0; i < s.texels.size(); i += 4) {
    const uint8_t a = static_cast<uint8_t>(s.texels[i + 3]);
    if (a == 0) continue;
    ASSERT_EQ(static_cast<uint8_t>(s.texels[i]), 255) << "white ink, straight alpha";
  }
}

TEST(GlyphSheetTest, OversizeWordSheetsAreRefusedAndNotCached) {
  json words = json::array();
  // 85 columns of 85 rows hold only 7225 glyphs, which is why 7300 need 86.
  for (int i = 0; i < 7300; ++i) words.push_back("w");  // 86 columns: 16512 pixels across
  const json request = {{"kind", "wordMosaic.atlas"}, {"words", words}};
  auto bytes = host(request);
  ASSERT_FALSE(bytes.ok());
  EXPECT_EQ(bytes.message(), "no canvas surface");
  auto cached = host_cached(request);
  ASSERT_FALSE(cached.ok());
  EXPECT_EQ(cached.message(), "no canvas surface");
  // Looked up after host_cached has failed, under the same key, so a null here shows that the
  // failure left no entry behind.
  EXPECT_EQ(picture_cache().find(cache_key("host", request)), nullptr);
}

TEST(GlyphSheetTest, SheetsAreCachedByTheirRequestText) {
  const json request = {{"words", json::array({"rain"})}, {"kind", "wordMosaic.atlas"}, {"fontFamily", "serif"}};
  // The JSON library keeps object keys sorted, so the order in which a request was built does not
  // reach its key. Array order does, as it changes the drawing.
  EXPECT_EQ(cache_key("host", request), R"(host:{"fontFamily":"serif","kind":"wordMosaic.atlas","words":["rain"]})");
  auto first = host_cached(request);
  ASSERT_TRUE(first.ok()) << first.message();
  const json reordered = {{"kind", "wordMosaic.atlas"}, {"fontFamily", "serif"}, {"words", json::array({"rain"})}};
  auto again = host_cached(reordered);
  ASSERT_TRUE(again.ok());
  // Compares addresses, not contents: the second request must return the very bytes kept for the
  // first, not an equal copy.
  EXPECT_EQ(first->get(), again->get()) << "one entry for the same content";
  EXPECT_EQ(picture_cache().find(cache_key("host", request)).get(), first->get());
  // host draws the sheet anew, so this also needs the drawing to give the same bytes each time.
  EXPECT_EQ(**first, *host(request)) << "the kept bytes are the drawing";
}

TEST(GlyphSheetTest, FaceFamilies) {
  // The full name has 68 characters. Cutting it to 67 leaves 63 digits, and the name is then
  // quoted like any ordinary family. Capital hexadecimal digits count as well.
  const std::string own = "own-" + std::string(64, 'A');
  struct Row {
    json request;
    std::string family;
    const char* why;
  } rows[] = {
      {json::object(), "\"undefined\", ui-monospace, monospace", "no face"},
      {{{"face", nullptr}}, "\"null\", ui-monospace, monospace", "null as text"},
      {{{"face", 12}}, "\"12\", ui-monospace, monospace", "a number as text"},
      {{{"face", "inter"}}, "inter", "an outline set"},
      {{{"face", "Inter"}}, "\"Inter\", ui-monospace, monospace", "outline sets by exact name"},
      {{{"face", own}}, own, "a user font asset"},
      {{{"face", own.substr(0, 67)}}, "\"" + own.substr(0, 67) + "\", ui-monospace, monospace", "63 digits"},
  };
  // Here the outcome rests on spelling alone: "inter" stays bare while "Inter" gets quotes and the
  // fallback.
  for (const Row& r : rows) EXPECT_EQ(face_family(r.request), r.family) << r.why;
}

TEST(GlyphSheetTest, FaceAdvancesMeasureEachCharacterAlone) {
  auto advances = [](const json& face, const std::string& chars) {
    json request = {{"kind", "faceAdvances"}, {"chars", chars}};
    // A null `face` leaves the key out altogether. Sending it as null would ask for a family
    // called "null".
    if (!face.is_null()) request["face"] = face;
    return draw(request).head["head"]["advances"];
  };
  // The accented letter takes two bytes in UTF-8, so the text has four bytes but must give three
  // advances.
  const json pair = advances(nullptr, "AV\u00e9");
  ASSERT_EQ(pair.size(), 3u) << "one per scalar value";
  // Measuring "AV" as one text could draw the pair closer together; each entry must equal the
  // width of that character by itself.
  EXPECT_EQ(pair[0], advances(nullptr, "A")[0]) << "no pair kerning";
  EXPECT_EQ(pair[1], advances(nullptr, "V")[0]);
  for (const json& a : pair) {
    EXPECT_GT(a.get<double>(), 0.1) << "advances per em";
    EXPECT_LT(a.get<double>(), 1.5);
  }
  const Sheet inter = draw({{"kind", "faceAdvances"}, {"face", "inter"}, {"chars", "imW"}});
  const json& adv = inter.head["head"]["advances"];
  ASSERT_EQ(adv.size(), 3u);
  // The advances follow the order of `chars`, so index 0 is "i" and index 1 is "m". Under a
  // monospace fallback the two would be equal and this would fail.
  EXPECT_LT(adv[0].get<double>(), adv[1].get<double>()) << "inter is proportional";
  EXPECT_GT(adv[0].get<double>(), 0.1);
  EXPECT_LT(adv[2].get<double>(), 1.2);
  // The number 7 is not an error: the picture is still returned, with an empty list and no
  // "missing" entry.
  EXPECT_EQ(draw({{"kind", "faceAdvances"}, {"face", "inter"}, {"chars", 7}}).head["head"],
            json({{"advances", json::array()}}))
      << "chars that are not a text";
}

}  // namespace
}  // namespace qv::pictures

namespace qv::pictures {
namespace {

// A user font asset is never held here: the sheet draws with the monospace
// fallback and its head names the asset it did not have.
TEST(GlyphSheetTest, AMissingUserFontIsNamedInTheHead) {
  // Half small and half capital digits, so both cases must be accepted and the name must come back
  // in the head exactly as sent.
  const std::string own = "own-" + std::string(32, 'a') + std::string(32, 'F');
  const std::string fallback = "ui-monospace, SFMono-Regular, Consolas, monospace";
  const json words = json::array({"ink"});
  struct Row {
    json request, fallback_request;
    const char* why;
  } rows[] = {
      {{{"kind", "traceAtlas"}, {"fontFamily", own}}, {{"kind", "traceAtlas"}, {"fontFamily", fallback}}, "trace"},
      {{{"kind", "contour.atlas"}, {"fontFamily", own}}, {{"kind", "contour.atlas"}, {"fontFamily", fallback}},
       "contour marks"},
      {{{"kind", "wordMosaic.atlas"}, {"fontFamily", own}, {"words", words}},
       {{"kind", "wordMosaic.atlas"}, {"fontFamily", fallback}, {"words", words}}, "word boxes"},
  };
  for (const Row& r : rows) {
    // The two requests of a row differ only in their family, so any difference between the
    // drawings comes from the font.
    const Sheet s = draw(r.request), plain = draw(r.fallback_request);
    EXPECT_EQ(s.head["head"]["missing"], json::array({own})) << r.why;
    EXPECT_FALSE(plain.head["head"].contains("missing")) << r.why;
    // Equal pixels show that the missing font changes nothing but the head.
    EXPECT_TRUE(s.texels == plain.texels) << r.why << ": drawn with the fallback";
  }
  const Sheet advances = draw({{"kind", "faceAdvances"}, {"face", own}, {"chars", "ab"}});
  // Faces take another path, through face_family and not the "fontFamily" key, so the "missing"
  // entry is checked again here.
  EXPECT_EQ(advances.head["head"]["missing"], json::array({own}));
  EXPECT_EQ(advances.head["head"]["advances"].size(), 2u) << "still measured";
  // An outline set is not a user font asset, so the head must have no "missing" key at all, not an
  // empty list.
  EXPECT_FALSE(draw({{"kind", "faceAdvances"}, {"face", "inter"}}).head["head"].contains("missing"));
}

}  // namespace
}  // namespace qv::pictures
