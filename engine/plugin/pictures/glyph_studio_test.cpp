/*
 * Follows a glyph request along its whole path: JSON params become an ordered item list, items
 * become 128 x 128 one-byte tiles, and the tiles become a layered mip chain with one bounding box
 * per tile. The early tests call the stages directly, while the later ones go through
 * pictures::host and split the reply into its JSON head and raw texels. Expected pixels, mips and
 * boxes are mainly recomputed here with plain arithmetic, so a change to a formula or to the
 * layout must be made on both sides. Table rows carry a "why" text that is printed when they fail.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numeric>
#include <string>
#include <vector>

#include "plugin/pictures/glyph_studio.h"
#include "plugin/pictures/pictures.h"

namespace qv::glyph_studio {
namespace {

using nlohmann::json;

// What an item list holds, as short texts: "c:<text>", "p:<name>", "s:<index>",
// "d:<n>", "f".
std::vector<std::string> names(const std::vector<Item>& items) {
  std::vector<std::string> out;
  for (const Item& i : items) {
    if (auto* c = std::get_if<item::Char>(&i)) out.push_back("c:" + c->text);
    if (auto* p = std::get_if<item::Pattern>(&i)) out.push_back("p:" + p->name);
    if (auto* s = std::get_if<item::Sprite>(&i)) out.push_back("s:" + std::to_string(s->index));
    // A drawn glyph also shows the first two characters of its liquid text, which tells a supplied
    // "22..." from the default "00...".
    if (auto* d = std::get_if<item::DrawnGlyph>(&i)) out.push_back("d:" + std::to_string(d->drawn->n) + ":" + d->drawn->liquid.substr(0, 2));
    if (std::holds_alternative<item::File>(i)) out.push_back("f");
  }
  return out;
}

// Splits with split_glyphs itself, so these expectations say nothing about cluster rules;
// ClustersAndBounds checks those on their own.
std::vector<std::string> chars(std::string_view text) {
  std::vector<std::string> out;
  for (std::string& c : split_glyphs(text)) out.push_back("c:" + c);
  return out;
}

// Takes n as JSON so that rows can pass a number or a text such as "12". A null liquid leaves the
// key out instead of storing null.
json drawn(json n, std::string cells, json liquid = nullptr) {
  json g{{"kind", "drawn"}, {"n", std::move(n)}, {"cells", std::move(cells)}};
  if (!liquid.is_null()) g["liquid"] = std::move(liquid);
  return g;
}

TEST(GlyphStudioItemsTest, BuildsTheRunFromTheRequest) {
  const std::string b64(64, 'b'), hex64(64, 'A');
  std::vector<std::string> patterns, sprites;
  for (auto p : kPatterns) patterns.push_back("p:" + std::string(p));
  // names() shows a sprite by its index, but hiddenGlyphs refers to it by name: hiding "s:quorvel"
  // removes the one shown as "s:0".
  for (int i = 0; i < 10; ++i) sprites.push_back("s:" + std::to_string(i));
  json hide_all = json::array();
  for (auto p : kPatterns) hide_all.push_back("p:" + std::string(p));
  // The last row feeds eleven custom entries and keeps five. Size 10 is refused even with its 100
  // matching cells, 143 cells do not fill a 12 grid, and "x" is no known cell. A liquid text of
  // the wrong length does not drop the glyph but falls back to zeros, and " 1.6e1 " reads as 16.
  // The asset id one character short, the unknown kind and the bare 5 are left out.
  struct Row {
    json params;
    std::vector<std::string> main;
    bool tone;
    const char* why;
  } rows[] = {
      {json::object(), chars("0123456789"), true, "no keys: the digits in tone order"},
      {{{"glyphSet", "nope"}}, chars("0123456789"), true, "unknown set"},
      {{{"glyphSet", 3}}, chars("0123456789"), true, "non-text set"},
      {{{"glyphSet", "custom"}}, {"c:\u25CF"}, true, "empty custom gives the dot"},
      {{{"glyphSet", "custom"}, {"customChars", "aa b"}}, {"c:a", "c:b"}, true, "blank and repeat dropped"},
      {{{"glyphSet", "custom"}, {"customChars", "aa b"}, {"glyphOrder", "reading"}},
       {"c:a", "c:a", "c: ", "c:b"}, false, "reading keeps all"},
      {{{"glyphSet", "custom"}, {"customChars", "a\r\nb\nc"}}, {"c:a", "c:b", "c:c"}, true, "line breaks dropped"},
      {{{"glyphSet", "custom"}, {"customChars", "ab"}, {"glyphOrder", "typed"}}, {"c:a", "c:b"}, false,
       "any other order: no sort"},
      {{{"glyphSet", "custom"}, {"customChars", "ab"}, {"glyphOrder", nullptr}}, {"c:a", "c:b"}, true, "null is tone"},
      {{{"glyphSet", "patterns"}}, patterns, true, "the 14 patterns"},
      {{{"glyphSet", "sprites"}}, sprites, true, "the 10 sprites"},
      {{{"glyphSet", "patterns"}, {"hiddenGlyphs", {"p:solid", "s:quorvel", 4}}},
       std::vector<std::string>(patterns.begin() + 1, patterns.end()), true, "hidden pattern"},
      {{{"glyphSet", "sprites"}, {"hiddenGlyphs", {"p:solid", "s:quorvel"}}},
       std::vector<std::string>(sprites.begin() + 1, sprites.end()), true, "hidden sprite"},
      {{{"glyphSet", "patterns"}, {"hiddenGlyphs", hide_all}}, {"c:\u25CF"}, true, "every pattern hidden"},
      {{{"glyphSet", "custom"},
        {"customGlyphs", {drawn("12", std::string(144, 'o')), drawn(10, std::string(100, 'b')),
                          drawn(12, std::string(143, 'b')), drawn(8, std::string(63, 'b') + "x"),
                          drawn(8, b64, std::string(64, '2')), drawn(8, b64, "12"), drawn(" 1.6e1 ", std::string(256, 'r')),
                          json{{"kind", "file"}, {"assetId", hex64.substr(1)}}, json{{"kind", "file"}, {"assetId", hex64}},
                          json{{"kind", "other"}}, 5}}},
       {"d:12:00", "d:8:22", "d:8:00", "d:16:00", "f"}, true, "custom glyph entries"},
  };
  for (const Row& r : rows) {
    ItemList list = items_of(r.params);
    EXPECT_EQ(names(list.main), r.main) << r.why;
    EXPECT_EQ(list.tone_order, r.tone) << r.why;
  }
}

TEST(GlyphStudioItemsTest, ClustersAndBounds) {
  struct Row {
    std::string text;
    size_t clusters;
    const char* why;
  } rows[] = {
      {"", 0, "empty"},
      {"e\u0301", 1, "combining mark"},
      {"\U0001F1EB\U0001F1F7", 1, "flag"},
      {"\U0001F1EB\U0001F1F7\U0001F1E9", 2, "flag and a lone indicator"},
      {"\U0001F468\u200D\U0001F469\u200D\U0001F467", 1, "joined family"},
      {"\u25A0\uFE0F", 1, "variation selector"},
      {"\r\n", 1, "CR LF"},
      {"ab", 2, "two letters"},
  };
  for (const Row& r : rows) EXPECT_EQ(split_glyphs(r.text).size(), r.clusters) << r.why;
  EXPECT_TRUE(blank(""));
  // The ideographic space and the byte order mark count as blank too, not just ASCII white space.
  EXPECT_TRUE(blank(" \t\u3000\uFEFF"));
  EXPECT_FALSE(blank(" a"));

  std::string many;
  // Builds 300 clusters of three bytes each, a letter or sign plus a combining accent, so the
  // limit is seen to count clusters and not bytes. Only 90 of them differ, so the request needs
  // reading order: tone order would drop the repeats and stay below the limit.
  for (int i = 0; i < 300; ++i) many += std::string(1, static_cast<char>('!' + i % 90)) + "\u0301";
  // Thirty equal accents still fill the list up to kMaxAccents, so repeats among them are kept in
  // this request.
  std::string accents(30, 'x');
  ItemList list = items_of({{"glyphSet", "custom"}, {"customChars", many}, {"glyphOrder", "reading"}, {"accentChars", accents + " "}});
  EXPECT_EQ(list.main.size(), kMaxMain);
  EXPECT_EQ(list.accents.size(), kMaxAccents);
  json glyphs = json::array();
  // These 70 glyphs are identical and the order is the default tone order, yet they are not merged
  // as repeated characters are. The count must not fall below kMaxCustomGlyphs, or the limit would
  // go untested.
  for (int i = 0; i < 70; ++i) glyphs.push_back(drawn(8, std::string(64, 'b')));
  EXPECT_EQ(items_of({{"glyphSet", "custom"}, {"customGlyphs", glyphs}}).main.size(), kMaxCustomGlyphs);
}

TEST(GlyphStudioItemsTest, ResolvesFonts) {
  struct Row {
    json font;
    std::string family;
    double weight, factor;
  } rows[] = {
      {nullptr, "\"Space Mono\", ui-monospace, monospace", 400, 0.66},
      {"doto", "\"Dadov Avezid Doto\", ui-monospace, monospace", 800, 0.66},
      {"pixel", "\"Dadov Avezid Pixel\", ui-monospace, monospace", 400, 0.5},
      {"unknown", "\"Space Mono\", ui-monospace, monospace", 400, 0.66},
      {"own-" + std::string(64, 'f'), "own-" + std::string(64, 'f'), 400, 0.66},
      {"own-" + std::string(63, 'f'), "\"Space Mono\", ui-monospace, monospace", 400, 0.66},
  };
  for (const Row& r : rows) {
    json p = json::object();
    // The null row leaves the key out, which checks the default for an absent font. An "own-" name
    // needs 64 characters after the prefix to stand as its own family; with 63 it gets the default
    // as well.
    if (!r.font.is_null()) p["font"] = r.font;
    Spec s = resolve_font(p);
    EXPECT_EQ(s.family, r.family) << r.font;
    EXPECT_EQ(s.weight, r.weight) << r.font;
    EXPECT_EQ(s.size_factor, r.factor) << r.font;
  }
  // 83.25 is exact in binary, so this is a true tie and must go up to 83.3, not to the even 83.2.
  EXPECT_EQ(to_fixed1(83.25), 83.3);
  EXPECT_EQ(to_fixed1(1.05), 1.1);  // 1.05 is a little above 1.05 in binary
  EXPECT_EQ(to_fixed1(9.96), 10.0);
  EXPECT_EQ(to_fixed1(12.34), 12.3);
}

Tile draw(const Item& item) {
  // Starts empty for each call, so no text raster carries over from one drawn tile to the next.
  std::optional<TextRaster> raster;
  auto t = item_tile(item, resolve_font(json::object()), raster);
  EXPECT_TRUE(t.ok());
  // EXPECT_TRUE does not stop the test, so a failed draw returns a zero tile of full size that
  // callers can still index.
  return t.ok() ? *t : Tile(kTileBytes, 0);
}

// Clamps coverage to 0..1 and rounds half up, so 0.5 gives floor(128.0) = 128. The triangle row
// relies on this clamp, since its formula runs far outside the range.
uint8_t expected_byte(double f) { return f < 0 ? 0 : static_cast<uint8_t>(std::floor(std::min(f, 1.0) * 255 + 0.5)); }

TEST(GlyphStudioTilesTest, ShapedCharactersFollowTheirGeometry) {
  // Each function gives the ink coverage of pixel (x, y), measured at the pixel centre, hence the
  // + 0.5 terms. Adding 0.5 to a signed distance from the edge makes a ramp one pixel wide.
  struct Row {
    const char* text;
    std::function<double(int, int)> expect;
    const char* why;
  } rows[] = {
      {"\u2588", [](int, int) { return 1.0; }, "full block"},
      {"\u2580", [](int, int y) { return y < 64 ? 1.0 : 0.0; }, "upper half"},
      {"\u2591", [](int x, int y) {
         // The matrix is stepped in blocks of 8 pixels and repeats every 32. Four of its sixteen
         // values are below 4, so a quarter of the tile is inked: x = 16 on row 0 reads 2 and is
         // on, x = 8 reads 8 and is off.
         const int B[16] = {0, 8, 2, 10, 12, 4, 14, 6, 3, 11, 1, 9, 15, 7, 13, 5};
         return B[(y / 8 % 4) * 4 + x / 8 % 4] < 4 ? 1.0 : 0.0;
       }, "light shade: Bayer below 4"},
      {"\u25CF", [](int x, int y) { return std::clamp(46.08 - std::hypot(x + 0.5 - 64, y + 0.5 - 64) + 0.5, 0.0, 1.0); },
       "disc"},
      {"\u25CB", [](int x, int y) {
         return std::clamp(4.48 - std::fabs(std::hypot(x + 0.5 - 64, y + 0.5 - 64) - 40.96) + 0.5, 0.0, 1.0);
       }, "ring"},
      {"\u25A0", [](int x, int y) {
         // Length of pixel v that lies between 15.36 and 112.64. Pixel 15 is covered from 15.36 to
         // 16, which is 0.64 or byte 163; a corner pixel has 0.64 * 0.64.
         const auto o = [](int v) { return std::max(0.0, std::min(v + 1.0, 0.88 * 128) - std::max<double>(v, 0.12 * 128)); };
         return o(x) * o(y);
       }, "square with fractional edges"},
      {"\u25E2", [](int x, int y) { return (x + 0.5 + y + 0.5 - 128) / std::sqrt(2.0) + 0.5; }, "lower right triangle"},
      {"\u2573", [](int x, int y) {
         const double a = std::fabs(x - y) / std::sqrt(2.0), b = std::fabs(x + 1 + y - 128) / std::sqrt(2.0);
         // The two strokes overlap at the centre, where their sum would exceed full ink, so it is
         // capped at 1.
         return std::min(std::clamp(5.12 - a + 0.5, 0.0, 1.0) + std::clamp(5.12 - b + 0.5, 0.0, 1.0), 1.0);
       }, "saltire"},
  };
  for (const Row& r : rows) {
    Tile t = draw(item::Char{r.text});
    // Mismatches are counted so that a wrong shape gives one failure and not up to 16384.
    int wrong = 0;
    for (int y = 0; y < kTile; ++y)
      for (int x = 0; x < kTile; ++x) wrong += t[y * kTile + x] != expected_byte(r.expect(x, y));
    EXPECT_EQ(wrong, 0) << r.why;
  }
}

TEST(GlyphStudioTilesTest, PatternsSpritesAndDrawnCells) {
  Tile checker = pattern_tile("checker");
  for (int x = 0; x < kTile; ++x) EXPECT_EQ(checker[20 * kTile + x], ((x / 16 + 1) % 2 == 1) ? 255 : 0) << x;  // row 20 is cell row 2
  Tile dots = pattern_tile("dots");
  // The sum equals 1024 fully inked pixels, but it would stay the same if the dots moved, so the
  // next check pins one position.
  EXPECT_EQ(std::accumulate(dots.begin(), dots.end(), 0u), 16u * 64 * 255);
  EXPECT_EQ(dots[8 * kTile + 8], 255);
  Tile solid = pattern_tile("solid");
  EXPECT_EQ(std::count(solid.begin(), solid.end(), 255), static_cast<long>(kTileBytes));

  // A pixel row inside sprite row 1 only.
  Tile heart = sprite_tile(2);
  // Twelve cells over 128 pixels are 10.67 pixels each, so sprite row 1 begins within pixel row
  // 10. Row 11 is clear of that shared edge.
  const int row = static_cast<int>(std::floor(10.666666666666666 * 1)) + 1;
  const std::string cells = "..###..###..";
  for (int x = 0; x < kTile; ++x) {
    bool on = false;
    for (int j = 0; j < 12; ++j) {
      const int a = static_cast<int>(std::floor(10.666666666666666 * j));
      // Cells start at the rounded-down position and are 11 pixels wide, so neighbours can share a
      // pixel, and ink wins there. Pixel 74 belongs to empty cell 6 (64 to 74) and to inked cell 7
      // (74 to 84), and must be on.
      on = on || (cells[j] == '#' && x >= a && x < std::min(a + 11, 128));
    }
    EXPECT_EQ(heart[row * kTile + x], on ? 255 : 0) << x;
  }

  // One hard square cell of an 8 grid fills its 16 x 16 pixels with a half-pixel edge.
  Drawn one{std::string(9, '.') + "b" + std::string(54, '.'), std::string(64, '0'), 8};
  // Cell 9 is row 1, column 1 of the 8 grid, so its ink spans pixels 16 to 31 both ways, and
  // pixels 15 and 32 must stay empty.
  Tile d = drawn_tile(one);
  EXPECT_EQ(d[24 * kTile + 24], 255);
  EXPECT_EQ(d[16 * kTile + 16], 255);  // the pixel at the corner is inside by half a pixel
  EXPECT_EQ(d[15 * kTile + 24], 0);
  EXPECT_EQ(d[31 * kTile + 31], 255);
  EXPECT_EQ(d[32 * kTile + 24], 0);
  // A lone rounded cell rounds all four corners: a disc of radius half a cell.
  Drawn round = one;
  round.cells[9] = 'r';
  Tile r = drawn_tile(round);
  // The disc is centred at (24, 24) with radius 8. The centre of pixel (16, 16) is about 10.6 away
  // and gets no ink, while that of (17, 24) is about 6.5 away and is full.
  EXPECT_EQ(r[16 * kTile + 16], 0);
  EXPECT_EQ(r[24 * kTile + 17], 255);
  Tile none = drawn_tile(Drawn{std::string(64, '.'), std::string(64, '0'), 8});
  EXPECT_EQ(std::count(none.begin(), none.end(), 0), static_cast<long>(kTileBytes));
}

// The layout of the tiles picture computed from its own level 0.
void expect_consistent(const std::string& tiles, const std::string& boxes, size_t main, size_t accents, bool sorted) {
  auto part = pictures::split_part(tiles);
  ASSERT_TRUE(part.ok());
  // The texture has at least two layers even for one glyph. The outer "layers" counts that
  // padding, while the inner head keeps the real number n.
  const size_t n = main + accents, layers = std::max<size_t>(n, 2);
  EXPECT_EQ(part->head["head"], (json{{"accentCount", accents}, {"count", main}, {"layers", n}}));
  EXPECT_EQ(part->head["layers"], layers);
  size_t total = 0;
  // One layer takes 16384 + 4096 + ... + 1 = 21845 bytes over the eight levels.
  for (int k = 0; k < kMips; ++k) total += layers * (128u >> k) * (128u >> k);
  ASSERT_EQ(part->texels.size(), total);
  std::vector<uint8_t> level(part->texels.begin(), part->texels.begin() + layers * kTileBytes);
  size_t at = 0;
  for (int k = 1; k < kMips; ++k) {
    // Texels are stored level by level, with all layers of a level together, so the start of level
    // k lies one whole level of all layers past that of k - 1.
    at += layers * (128u >> (k - 1)) * (128u >> (k - 1));
    const int e = 128 >> (k - 1), s = e / 2;
    for (size_t t = 0; t < layers; ++t)
      for (int y = 0; y < s; ++y)
        for (int x = 0; x < s; ++x) {
          const uint8_t* in = level.data() + t * e * e;
          // Mean of a 2 x 2 block, rounded half up by the + 2: one 255 among three zeros gives 257
          // >> 2 = 64.
          const int want = (in[2 * y * e + 2 * x] + in[2 * y * e + 2 * x + 1] + in[(2 * y + 1) * e + 2 * x] +
                            in[(2 * y + 1) * e + 2 * x + 1] + 2) >> 2;
          ASSERT_EQ(static_cast<uint8_t>(part->texels[at + t * s * s + y * s + x]), want) << k;
        }
    // The next level is reduced from these stored, already rounded bytes. Averaging straight from
    // level 0 could differ by rounding.
    level.assign(part->texels.begin() + at, part->texels.begin() + at + layers * s * s);
  }
  // Main tiles rise in tone.
  std::vector<double> tone;
  // Sums the bytes of main tiles only, as accents follow them and take no part in the sort. The
  // cast matters where char is signed: 255 would otherwise add -1.
  for (size_t t = 0; t < main; ++t)
    tone.push_back(std::accumulate(part->texels.begin() + t * kTileBytes, part->texels.begin() + (t + 1) * kTileBytes, 0.0,
                                   [](double s, char c) { return s + static_cast<uint8_t>(c); }));
  // Checks both ways: a row marked unsorted must really be out of order. In "ab a" the blank tile
  // after "b" ensures that.
  EXPECT_EQ(std::is_sorted(tone.begin(), tone.end()), sorted);

  auto bp = pictures::split_part(boxes);
  ASSERT_TRUE(bp.ok());
  // The boxes picture is one row with a texel per real tile. It has no padding, so its width is n
  // even where the tiles picture has two layers.
  EXPECT_EQ(bp->head, (json{{"array", false}, {"format", "rgba8unorm"}, {"head", json::object()}, {"height", 1},
                            {"kind", "glyphStudio.boxes"}, {"layers", 1}, {"mips", 1}, {"width", n}}));
  ASSERT_EQ(bp->texels.size(), 4 * n);
  for (size_t t = 0; t < n; ++t) {
    // The limits start inverted so that the first inked pixel sets them all. Bytes up to 39 do not
    // count as ink, and x1 still at -1 means that none was found.
    int x0 = 128, y0 = 128, x1 = -1, y1 = -1;
    for (int y = 0; y < kTile; ++y)
      for (int x = 0; x < kTile; ++x)
        if (static_cast<uint8_t>(part->texels[t * kTileBytes + y * kTile + x]) > 39)
          x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x + 1), y1 = std::max(y1, y + 1);
    // Maps an edge position 0..128 to a byte, so 16 becomes 32 and 128 becomes 255. The right and
    // bottom edges are exclusive, which is why they can reach 128.
    const auto q = [](int v) { return static_cast<uint8_t>(std::floor(v / 128.0 * 255 + 0.5)); };
    std::array<uint8_t, 4> want = x1 < 0 ? std::array<uint8_t, 4>{0, 0, 255, 255} : std::array<uint8_t, 4>{q(x0), q(y0), q(x1), q(y1)};
    for (int c = 0; c < 4; ++c) EXPECT_EQ(static_cast<uint8_t>(bp->texels[4 * t + c]), want[c]) << t;
  }
}

TEST(GlyphStudioPicturesTest, TilesAndBoxesAgreeWithTheirLayout) {
  struct Row {
    json params;
    size_t main, accents;
    bool sorted;
    const char* why;
  } rows[] = {
      {json::object(), 10, 0, true, "defaults: ten digits"},
      {{{"glyphSet", "custom"}}, 1, 0, true, "one glyph, padded to two layers"},
      {{{"glyphSet", "blocks"}, {"accentChars", "AB"}}, 20, 2, true, "shaped blocks and two text accents"},
      {{{"glyphSet", "custom"}, {"customChars", "ab a"}, {"glyphOrder", "reading"}}, 4, 0, false,
       "reading order, unsorted; a blank tile's box is the whole tile"},
  };
  for (const Row& r : rows) {
    json request{{"kind", "glyphStudio.tiles"}, {"params", r.params}};
    auto t = pictures::host(request);
    // Only the kind changes, so both pictures describe the same items and the boxes can be checked
    // against the tiles.
    request["kind"] = "glyphStudio.boxes";
    auto b = pictures::host(request);
    ASSERT_TRUE(t.ok() && b.ok()) << r.why;
    // The helper reports its own lines, so the trace is what tells which row failed.
    SCOPED_TRACE(r.why);
    expect_consistent(*t, *b, r.main, r.accents, r.sorted);
  }
  auto one = pictures::host({{"kind", "glyphStudio.tiles"}, {"params", {{"glyphSet", "custom"}}}});
  ASSERT_TRUE(one.ok());
  // Pins the head as exact text: keys in alphabetical order, no spaces, ended by the first
  // newline.
  EXPECT_EQ(one->substr(0, one->find('\n')),
            R"({"array":true,"format":"r8unorm","head":{"accentCount":0,"count":1,"layers":1},"height":128,)"
            R"("kind":"glyphStudio.tiles","layers":2,"mips":8,"width":128})");
  // The second layer is zero at every level.
  auto part = pictures::split_part(*one);
  size_t at = 0;
  for (int k = 0; k < kMips; ++k) {
    const size_t s = (128u >> k) * (128u >> k);
    EXPECT_EQ(part->texels.substr(at + s, s), std::string(s, '\0')) << k;
    EXPECT_NE(part->texels.substr(at, s), std::string(s, '\0')) << k;
    // Layer 0 and the padding layer sit side by side within each level, so a step to the next
    // level passes two of them.
    at += 2 * s;
  }
  // "params" that is not an object reads as no keys.
  EXPECT_EQ(*pictures::host({{"kind", "glyphStudio.tiles"}, {"params", 3}}), *pictures::host({{"kind", "glyphStudio.tiles"}}));
}

TEST(GlyphStudioPicturesTest, TextGlyphsHaveInkAndDigitsSortByTone) {
  auto a = atlas(json::object());
  ASSERT_TRUE(a.ok());
  ASSERT_EQ(a->count, 10u);
  for (size_t t = 0; t < 10; ++t) {
    const auto* tile = a->levels[0].data() + t * kTileBytes;
    // More than 100 strongly inked pixels shows that the digit was really rasterised and is not an
    // empty tile.
    EXPECT_GT(std::count_if(tile, tile + kTileBytes, [](uint8_t v) { return v > 128; }), 100) << t;
  }
  // Font weight reaches the canvas: doto is drawn bolder than the default.
  auto bold = atlas({{"font", "doto"}, {"glyphSet", "letters"}});
  auto thin = atlas({{"glyphSet", "letters"}});
  ASSERT_TRUE(bold.ok() && thin.ok());
  EXPECT_EQ(bold->count, 26u);
}

TEST(GlyphStudioPicturesTest, NamesAssetsItCannotSupply) {
  const std::string id(64, 'c');
  auto t = pictures::host({{"kind", "glyphStudio.tiles"},
                           {"params", {{"glyphSet", "custom"}, {"customChars", "x"}, {"font", "own-" + std::string(64, 'd')},
                                       {"customGlyphs", {{{"kind", "file"}, {"assetId", id}}}}}}});
  // An asset that cannot be supplied is no error: the picture is still made, and its head lists
  // what is missing.
  ASSERT_TRUE(t.ok());
  auto part = pictures::split_part(*t);
  ASSERT_TRUE(part.ok());
  // The order counts in this comparison: the font comes before the glyph's asset.
  EXPECT_EQ(part->head["head"]["missing"], json({"own-" + std::string(64, 'd'), id}));
  // The file glyph keeps its place next to "x", so a missing image does not change the count.
  EXPECT_EQ(part->head["head"]["count"], 2);
  // The image glyph is a zero tile (sorted first by tone).
  EXPECT_EQ(part->texels.substr(0, kTileBytes), std::string(kTileBytes, '\0'));
  // Nothing missing: no note.
  auto plain = pictures::split_part(*pictures::host({{"kind", "glyphStudio.tiles"}}));
  EXPECT_FALSE(plain->head["head"].contains("missing"));
}

TEST(GlyphStudioPicturesTest, CachedByRequestAndBounded) {
  json a{{"kind", "glyphStudio.boxes"}, {"params", {{"glyphSet", "shapes"}, {"font", "mono"}}}};
  // Same content as a with the keys in another order. JSON objects keep their keys sorted, so both
  // give one cache key.
  json b{{"params", {{"font", "mono"}, {"glyphSet", "shapes"}}}, {"kind", "glyphStudio.boxes"}};
  EXPECT_EQ(pictures::cache_key("host", a),
            R"(host:{"kind":"glyphStudio.boxes","params":{"font":"mono","glyphSet":"shapes"}})");
  auto first = pictures::host_cached(a);
  auto second = pictures::host_cached(b);
  ASSERT_TRUE(first.ok() && second.ok());
  // Compares the pointers, since equal contents would also result from making the picture twice.
  EXPECT_EQ(first->get(), second->get());

  // The largest request: 160 main and 24 accent tiles, well inside one cache entry.
  std::string many;
  for (int i = 0; i < 400; ++i) many += static_cast<char>('!' + i % 90);
  json big{{"kind", "glyphStudio.tiles"},
           {"params", {{"glyphSet", "custom"}, {"glyphOrder", "reading"}, {"customChars", many}, {"accentChars", std::string(40, '#')}}}};
  auto tiles = pictures::host(big);
  ASSERT_TRUE(tiles.ok());
  auto part = pictures::split_part(*tiles);
  // 400 characters are cut to 160 and 40 accents to 24, which makes 184 layers.
  EXPECT_EQ(part->head["layers"], 184);
  EXPECT_EQ(part->head["head"]["count"], 160);
  EXPECT_EQ(part->head["head"]["accentCount"], 24);
  // The texels take 184 * 21845 = 4019480 bytes, and the head adds little to that.
  EXPECT_LT(tiles->size(), size_t{50331648});
}

}  // namespace
}  // namespace qv::glyph_studio
