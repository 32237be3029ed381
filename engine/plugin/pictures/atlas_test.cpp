/*
 * Checks how atlas requests are read, sized, drawn and cached, from JSON input down to single
 * alpha values. The reading tests call from_json alone, while most drawing tests go through draw,
 * which runs atlas, splits the bytes with split_part and keeps the head and pixels in an Atlas.
 * Pixel checks then add up coverage per tile or find the inked extent of a tile, mostly with
 * bounds or tolerances, because text coverage depends on the font. The size tests call atlas_size
 * directly where drawing would need a very large surface. The cache test counts draws through a
 * wrapper, and its later expectations depend on the entry stored by the first call.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/json_read.h"
#include "plugin/pictures/atlas.h"
#include "plugin/pictures/pictures.h"

namespace qv::pictures {
namespace {

using nlohmann::json;

TEST(AtlasRequestTest, ReadsKeysWithDefaults) {
  struct Row {
    json request;
    std::vector<std::string> glyphs;
    double tile;
    double weight;
    std::string layout;
    uint64_t cols, rows;
    const char* why;
  } rows[] = {
      {json::object(), {" "}, 128, 400, "center", 1, 1, "all defaults"},
      {{{"glyphs", ""}}, {" "}, 128, 400, "center", 1, 1, "empty text is one space"},
      {{{"glyphs", "a\u00e9\u28ff"}}, {"a", "\u00e9", "\u28ff"}, 128, 400, "center", 2, 2, "one tile per scalar value"},
      {{{"glyphs", json::array({1, "x", true, 2.5})}}, {"1", "x", "true", "2.5"}, 128, 400, "center", 2, 2,
       "non-text entries as compact JSON"},
      {{{"glyphs", json::array()}}, {}, 128, 400, "center", 1, 1, "no glyphs is still 1 x 1"},
      {{{"glyphs", 7}}, {" "}, 128, 400, "center", 1, 1, "another type is one space"},
      {{{"tileSize", 4}}, {" "}, 8, 400, "center", 1, 1, "at least 8"},
      {{{"tileSize", 0}}, {" "}, 128, 400, "center", 1, 1, "zero is the default"},
      {{{"tileSize", "64"}}, {" "}, 128, 400, "center", 1, 1, "a string is the default"},
      {{{"tileSize", 63.5}}, {" "}, 64, 400, "center", 1, 1, "rounded half up"},
      {{{"tileSize", -20}}, {" "}, 8, 400, "center", 1, 1, "negative gives 8"},
      {{{"weight", 1000}}, {" "}, 128, 900, "center", 1, 1, "clamped to 900"},
      {{{"weight", 450.5}}, {" "}, 128, 451, "center", 1, 1, "rounded half up"},
      {{{"weight", "bold"}}, {" "}, 128, 400, "center", 1, 1, "not a number"},
      {{{"layout", "Fit"}}, {" "}, 128, 400, "center", 1, 1, "exact names only"},
      {{{"layout", "fit"}}, {" "}, 128, 400, "fit", 1, 1, "fit"},
      {{{"layout", "stretch"}}, {" "}, 128, 400, "stretch", 1, 1, "stretch"},
      {{{"glyphs", "0123456789"}}, {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9"}, 128, 400, "center", 4, 3,
       "10 glyphs: 4 x 3"},
  };
  // No row sets a font family, so the default family is expected in all of them.
  for (const Row& r : rows) {
    AtlasRequest q = AtlasRequest::from_json(r.request);
    EXPECT_EQ(q.glyphs, r.glyphs) << r.why;
    EXPECT_EQ(q.tile_size, r.tile) << r.why;
    EXPECT_EQ(q.weight, r.weight) << r.why;
    EXPECT_EQ(q.layout, r.layout) << r.why;
    EXPECT_EQ(q.cols, r.cols) << r.why;
    EXPECT_EQ(q.rows, r.rows) << r.why;
    EXPECT_EQ(q.font_family, "JetBrains Mono, SFMono-Regular, Consolas, monospace") << r.why;
  }
  // 20.4 rounds to 20 and 0.2 rounds to 0. The negative number and the text "9" also become 0,
  // which keeps the list in step with the glyphs instead of dropping entries.
  AtlasRequest sized = AtlasRequest::from_json({{"fontSizes", json::array({20.4, 0, -3, "9", 0.2})}});
  ASSERT_TRUE(sized.font_sizes);
  EXPECT_EQ(*sized.font_sizes, (std::vector<double>{20, 0, 0, 0, 0}));
  EXPECT_FALSE(AtlasRequest::from_json({{"fontSizes", 12}}).font_sizes);
  // 31 glyphs do not fit 5 x 5, so the grid is 6 columns wide, and 31 / 6 rounded up gives 6 rows.
  // The last five tiles have no glyph, yet count stays 31.
  std::string many(31, 'x');
  AtlasRequest m = AtlasRequest::from_json({{"glyphs", many}});
  EXPECT_EQ(m.cols, 6u);
  EXPECT_EQ(m.rows, 6u);
  EXPECT_EQ(atlas_head(m), json({{"cols", 6}, {"count", 31}, {"rows", 6}}));
}

TEST(AtlasRequestTest, NestedGlyphEntriesAreBoundedByTheReader) {
  auto request_text = [](size_t depth) {
    return R"({"glyphs":["a",)" + std::string(depth, '[') + "1" + std::string(depth, ']') + "]}";
  };
  // Two levels for the request and its list: 254 more is the deepest text read.
  auto deepest = read_json(request_text(254));
  ASSERT_TRUE(deepest.ok()) << deepest.message();
  AtlasRequest q = AtlasRequest::from_json(*deepest);
  ASSERT_EQ(q.glyphs.size(), 2u);
  EXPECT_EQ(q.glyphs[1], std::string(254, '[') + "1" + std::string(254, ']')) << "a non-text entry is its JSON text";
  // The request text is already compact and has a single key, so writing it out again gives the
  // same length. "atlas" adds five bytes and the key one more.
  EXPECT_EQ(cache_key("atlas", *deepest).size(), 6 + request_text(254).size());

  // 255 lists inside the request and its glyph list make 257 levels, one past the limit.
  auto deeper = read_json(request_text(255));
  ASSERT_FALSE(deeper.ok());
  EXPECT_EQ(deeper.message(), "JSON nested deeper than 256 levels");
}

struct Atlas {
  json head;
  std::string pixels;
  uint32_t width = 0, height = 0;
  // The bytes are held as char, which may be signed; without the cast a full alpha of 255 could
  // read as -1.
  uint8_t alpha(uint32_t x, uint32_t y) const { return static_cast<uint8_t>(pixels[(y * width + x) * 4 + 3]); }
  // Sum of alpha over one tile, in 0..1 per pixel.
  double tile_ink(uint32_t col, uint32_t row, uint32_t tile) const {
    // A fully opaque pixel adds 1, so the sum is an area in pixels that can be compared with the
    // area of a shape.
    double sum = 0;
    for (uint32_t y = row * tile; y < (row + 1) * tile; ++y)
      for (uint32_t x = col * tile; x < (col + 1) * tile; ++x) sum += alpha(x, y) / 255.0;
    return sum;
  }
};

// Failures are reported with EXPECT because gtest's ASSERT macros need a function returning void.
// A refused request gives an Atlas of width 0 without pixels, so alpha must not be called on it.
Atlas draw(const json& request) {
  auto bytes = atlas(request);
  EXPECT_TRUE(bytes.ok()) << (bytes.ok() ? "" : bytes.message());
  if (!bytes.ok()) return {};
  auto part = split_part(*bytes);
  EXPECT_TRUE(part.ok());
  // The texels are copied, so the Atlas stays valid after the local bytes are gone.
  Atlas a{part->head, std::string(part->texels)};
  a.width = a.head["width"].get<uint32_t>();
  a.height = a.head["height"].get<uint32_t>();
  EXPECT_EQ(a.pixels.size(), uint64_t{a.width} * a.height * 4) << "body is width x height x 4";
  return a;
}

TEST(AtlasTest, HeadLineIsExact) {
  auto bytes = atlas({{"glyphs", json::array({"a", "b"})}});
  ASSERT_TRUE(bytes.ok()) << bytes.message();
  EXPECT_EQ(bytes->substr(0, bytes->find('\n')),
            R"({"cols":2,"fontFamily":"JetBrains Mono, SFMono-Regular, Consolas, monospace","glyphs":["a","b"],"height":128,"layout":"center","rows":1,"tileSize":128,"weight":400,"width":256})");
  // Two tiles of 128 side by side give 256 x 128 pixels. The + 1 is the line feed between head and
  // body.
  EXPECT_EQ(bytes->size(), bytes->find('\n') + 1 + 256 * 128 * 4);

  // 16.2 and 700.4 round down to 16 and 700. Three glyphs take a 2 x 2 grid, so the image is 32 x
  // 32 with the fourth tile blank.
  auto other = atlas({{"glyphs", "xyz"}, {"tileSize", 16.2}, {"weight", 700.4}, {"layout", "fit"},
                      {"fontFamily", "Space Mono"}});
  ASSERT_TRUE(other.ok());
  EXPECT_EQ(other->substr(0, other->find('\n')),
            R"({"cols":2,"fontFamily":"Space Mono","glyphs":["x","y","z"],"height":32,"layout":"fit","rows":2,"tileSize":16,"weight":700,"width":32})");
}

TEST(AtlasTest, TilesHoldTheirGlyphs) {
  const uint32_t t = 32;
  Atlas a = draw({{"glyphs", "0123456789"}, {"tileSize", t}});
  ASSERT_EQ(a.width, 4 * t);
  ASSERT_EQ(a.height, 3 * t);
  // The grid has 4 x 3 = 12 tiles for 10 digits. Tile 9, for example, is column 1 of row 2, and
  // tiles 10 and 11 must have no ink at all.
  for (uint32_t i = 0; i < 12; ++i) {
    const double ink = a.tile_ink(i % 4, i / 4, t);
    if (i < 10)
      EXPECT_GT(ink, 10) << "tile " << i << " shows its digit";
    else
      EXPECT_EQ(ink, 0) << "tile " << i << " beyond the glyphs stays transparent";
  }
  for (size_t p = 0; p < a.pixels.size(); p += 4) {
    // Pixels without coverage are skipped, since white is only expected where something was drawn.
    if (a.pixels[p + 3] == 0) continue;
    ASSERT_EQ(a.pixels.substr(p, 3), "\xff\xff\xff") << "white glyphs, coverage in alpha";
  }
}

TEST(AtlasTest, SpacesAndEmptyAtlases) {
  Atlas empty = draw({{"glyphs", ""}, {"tileSize", 16}});
  EXPECT_EQ(empty.head["glyphs"], json::array({" "}));
  EXPECT_EQ(empty.pixels, std::string(16 * 16 * 4, '\0')) << "one transparent tile";
  // The entry of two spaces is still one glyph with one tile, so the image is 32 x 16. Comparing
  // whole strings also requires the colour bytes to be zero.
  Atlas spaces = draw({{"glyphs", json::array({" ", "  "})}, {"tileSize", 16}});
  EXPECT_EQ(spaces.pixels, std::string(32 * 16 * 4, '\0')) << "spaces show nothing";
}

TEST(AtlasTest, BrailleAndSextantsAreShapes) {
  // With a tile of 100, fractions of the tile are whole pixels. The four glyphs fill a 2 x 2 grid:
  // full braille and A above, U+2801 and the sextant below.
  const uint32_t t = 100;
  Atlas a = draw({{"glyphs", "\u28ffA\u2801\U000F1B21"}, {"tileSize", t}});
  ASSERT_EQ(a.width, 2 * t);
  // Dot centres in bit order: bits 0 to 2 run down the left column, 3 to 5 down the right, and 6
  // and 7 are the bottom pair. U+28FF has all eight bits set.
  const double fx[8] = {0.3, 0.3, 0.3, 0.7, 0.7, 0.7, 0.3, 0.7};
  const double fy[8] = {0.14, 0.38, 0.62, 0.14, 0.38, 0.62, 0.86, 0.86};
  for (int b = 0; b < 8; ++b)
    EXPECT_EQ(a.alpha(static_cast<uint32_t>(fx[b] * t), static_cast<uint32_t>(fy[b] * t)), 255) << "dot " << b;
  // Midway between the columns at 30 and 70 and the rows at 14 and 38, out of reach of dots with a
  // radius of 10.5.
  EXPECT_EQ(a.alpha(50, 26), 0) << "between the dots";
  // One dot covers about 346 pixels and eight about 2771. The 5 percent tolerance leaves room for
  // soft edges.
  const double dot = 3.14159 * 10.5 * 10.5;
  EXPECT_NEAR(a.tile_ink(0, 0, t), 8 * dot, 0.05 * 8 * dot) << "eight dots, no text";
  EXPECT_GT(a.tile_ink(1, 0, t), 100) << "the letter";
  EXPECT_NEAR(a.tile_ink(0, 1, t), dot, 0.05 * dot) << "U+2801: dot 1 only";
  EXPECT_EQ(a.alpha(30, t + 14), 255);
  // U+F1B21: bits 0 and 5, cells (0, 0) and (1, 2).
  EXPECT_EQ(a.alpha(t + 25, t + 16), 255);
  EXPECT_EQ(a.alpha(t + 75, t + 83), 255);
  // Bit b is the cell at column b mod 2, row b div 2, so 0x21 leaves bit 1 (top right) and bit 2
  // (middle left) unset. These two points lie inside those cells.
  EXPECT_EQ(a.alpha(t + 75, t + 16), 0);
  EXPECT_EQ(a.alpha(t + 25, t + 50), 0);
  // Cell (0, 0) is set, but its shape does not reach the corner of the tile.
  EXPECT_EQ(a.alpha(t + 1, t + 1), 0) << "the gap";
}

// Inclusive ink rows of a tile, alpha above 32.
std::pair<int, int> ink_rows(const Atlas& a, uint32_t col, uint32_t row, uint32_t tile) {
  // A tile without ink gives {-1, -1}. The rows count from the top of the tile, not of the atlas.
  int top = -1, bottom = -1;
  for (uint32_t y = row * tile; y < (row + 1) * tile; ++y)
    for (uint32_t x = col * tile; x < (col + 1) * tile; ++x)
      if (a.alpha(x, y) > 32) {
        if (top < 0) top = static_cast<int>(y - row * tile);
        bottom = static_cast<int>(y - row * tile);
      }
  return {top, bottom};
}

std::pair<int, int> ink_cols(const Atlas& a, uint32_t col, uint32_t row, uint32_t tile) {
  // Columns form the outer loop here so that left and right are met in order; one inked pixel
  // settles a column, hence the break.
  int left = -1, right = -1;
  for (uint32_t x = col * tile; x < (col + 1) * tile; ++x)
    for (uint32_t y = row * tile; y < (row + 1) * tile; ++y)
      if (a.alpha(x, y) > 32) {
        if (left < 0) left = static_cast<int>(x - col * tile);
        right = static_cast<int>(x - col * tile);
        break;
      }
  return {left, right};
}

TEST(AtlasTest, LayoutsPlaceGlyphs) {
  const uint32_t t = 64;
  Atlas center = draw({{"glyphs", "H"}, {"tileSize", t}});
  auto [cl, cr] = ink_cols(center, 0, 0, t);
  EXPECT_NEAR((cl + cr) / 2.0, t / 2.0, 3) << "centred across the tile";
  auto [ct, cb] = ink_rows(center, 0, 0, t);
  EXPECT_GT(ct, 0);
  EXPECT_LT(cb, static_cast<int>(t) - 1);

  Atlas stretch = draw({{"glyphs", "M"}, {"tileSize", t}, {"layout", "stretch"}});
  auto [sl, sr] = ink_cols(stretch, 0, 0, t);
  // The same letter in the default layout is the baseline, so the comparison shows the effect of
  // the layout and not of the glyph's shape.
  Atlas center_m = draw({{"glyphs", "M"}, {"tileSize", t}});
  auto [ml, mr] = ink_cols(center_m, 0, 0, t);
  EXPECT_LT(sl, ml) << "set from the tile's left edge, not centred";
  EXPECT_LT(sr, static_cast<int>(t));
  EXPECT_GT(sr - sl, 1.4 * (mr - ml)) << "widened so that the advance of M spans the tile";

  Atlas fit = draw({{"glyphs", "H"}, {"tileSize", t}, {"layout", "fit"}});
  auto [ft, fb] = ink_rows(fit, 0, 0, t);
  EXPECT_LT(fb - ft, cb - ct) << "fit draws smaller than center";

  // The default size is 0.95 x 64 = 60.8, and 20 is about a third of it, so less than half the
  // height is a loose bound.
  Atlas sized = draw({{"glyphs", "HH"}, {"tileSize", t}, {"fontSizes", json::array({20, 0})}});
  auto [s0t, s0b] = ink_rows(sized, 0, 0, t);
  auto [s1t, s1b] = ink_rows(sized, 1, 0, t);
  EXPECT_LT(s0b - s0t, (s1b - s1t) / 2) << "a per-glyph size of 20 against the default 0.95 x 64";
  EXPECT_EQ(s1b - s1t, cb - ct) << "size 0 takes the layout's size";
}

TEST(AtlasTest, OversizeRequestsAreRefused) {
  // 4096 glyphs make a 64 x 64 grid. At a tile of 256 each side is 16384, which the side limit
  // allows, so only the byte limit can refuse it.
  std::string glyphs4096(4096, 'x');
  struct Row {
    json request;
    const char* why;
  } rows[] = {
      {{{"tileSize", 16385}}, "one tile past the side limit"},
      {{{"tileSize", 4294967296.0}}, "2^32 would truncate to 0 in 32 bits"},
      {{{"tileSize", 65536}, {"glyphs", std::string(65536, 'x')}}, "256 x 65536 squared wraps a 32-bit byte count"},
      {{{"tileSize", 1e300}}, "huge"},
      {{{"tileSize", 256}, {"glyphs", glyphs4096}}, "64 x 64 tiles of 256: 16384 square, 1 GiB, past the byte limit"},
      {{{"tileSize", 64}, {"glyphs", std::string(256 * 256 + 1, 'x')}}, "257 columns of 64 pass the side limit"},
  };
  for (const Row& r : rows) {
    auto bytes = atlas(r.request);
    ASSERT_FALSE(bytes.ok()) << r.why;
    EXPECT_EQ(bytes.message(), "no canvas surface") << r.why;
  }
  // Only the size is computed, so no surface is made. 16384 x 8192 x 4 is 536870912 bytes, and the
  // limit itself is allowed.
  auto wide = atlas_size(AtlasRequest::from_json({{"tileSize", 8192}, {"glyphs", "ab"}}));
  ASSERT_TRUE(wide.ok()) << "16384 x 8192 is exactly the byte limit";
  EXPECT_EQ(wide->width, 16384u);
  EXPECT_EQ(wide->height, 8192u);
  // A third glyph adds a second row: 2 x 2 tiles of 8192 need twice the byte limit.
  EXPECT_FALSE(atlas_size(AtlasRequest::from_json({{"tileSize", 8192}, {"glyphs", "abc"}})).ok())
      << "16384 square passes the sides but not the bytes";
}

TEST(AtlasTest, CachedAtlasDrawsOnce) {
  PictureCache cache;
  int draws = 0;
  // Wraps the real drawing, so draws counts how often the cache had to call it.
  Draw counting = [&](const json& r) {
    ++draws;
    return atlas(r);
  };
  const json request = {{"glyphs", "ab"}, {"tileSize", 16}};
  auto a = cached(cache, "atlas", request, counting);
  auto b = cached(cache, "atlas", request, counting);
  ASSERT_TRUE(a.ok() && b.ok());
  // Equal pointers show that both results share one stored text, which equal contents alone would
  // not prove.
  EXPECT_EQ(a->get(), b->get());
  EXPECT_EQ(draws, 1);
  auto direct = atlas(request);
  ASSERT_TRUE(direct.ok());
  EXPECT_EQ(**a, *direct) << "drawing is a pure function of the request";

  auto refused = cached(cache, "atlas", {{"tileSize", 20000}}, counting);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.message(), "no canvas surface");
  EXPECT_EQ(cache.size(), 1u) << "a refusal is not cached";

  auto process = atlas_cached({{"glyphs", "q"}, {"tileSize", 8}});
  ASSERT_TRUE(process.ok());
  // JSON objects keep their keys sorted, so the order in which a request is written makes no
  // difference to the cache. The first result is still held here, so its address cannot have been
  // reused.
  EXPECT_EQ(process->get(), atlas_cached({{"tileSize", 8}, {"glyphs", "q"}})->get());
}

}  // namespace
}  // namespace qv::pictures
