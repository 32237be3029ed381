/*
 * Checks the picture builders by decoding their bytes and comparing them with values worked out
 * independently. Requests come from letters(), results are unpacked by picture_of(), and
 * atlas_for() with value() gives the tests their own reading of the glyph tiles. The distance
 * transform is held against a brute-force search, the noise and screen ranks against the rule that
 * each rank occurs once, and the mask against its margins and a minimum of ink. Some calls go
 * through host() with a kind, others straight to the builder.
 */
#include "plugin/pictures/dithertext.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>

#include "plugin/pictures/atlas.h"
#include "plugin/pictures/pictures.h"

namespace qv::pictures::dithertext {
namespace {

using nlohmann::json;

struct Picture {
  json head;
  std::string texels;
};

// A failed result is reported and gives an empty Picture, so the calling test goes on; callers
// that index texels assert the size first. The texels are copied into a string that the Picture
// owns.
Picture picture_of(const Result<std::string>& bytes) {
  EXPECT_TRUE(bytes.ok()) << bytes.message();
  if (!bytes.ok()) return {};
  auto part = split_part(*bytes);
  EXPECT_TRUE(part.ok());
  return {part->head["head"], std::string(part->texels)};
}

// Goes through uint8_t because char may be signed, and a byte of 255 would then compare as -1.
uint8_t at(const std::string& texels, size_t i) { return static_cast<uint8_t>(texels[i]); }

// The kind only matters when the request goes through host(); info() and screen() do not read it,
// so tests can pass this request to either one.
json letters(json glyphs, std::string tone, std::string shape, json phrase_len) {
  return {{"kind", "dithertext.info"},
          {"atlas", {{"glyphs", std::move(glyphs)}, {"fontFamily", "JetBrains Mono"}}},
          {"tone", std::move(tone)},
          {"shape", std::move(shape)},
          {"phraseLen", std::move(phrase_len)}};
}

// The atlas the pictures draw their letters from, drawn again here.
AtlasImage atlas_for(const json& glyphs) {
  // Tile size, weight and layout must match what draw_tiles asks for. If they drift apart, the
  // expected shares and strike levels come from different letters.
  auto image = rasterize(AtlasRequest::from_json(
      {{"glyphs", glyphs}, {"tileSize", 128}, {"fontFamily", "JetBrains Mono"}, {"weight", 700}, {"layout", "center"}}));
  EXPECT_TRUE(image.ok());
  return *image;
}

// Largest channel / 255 of glyph g at tile pixel (x, y); 0 outside its tile
// or past the last glyph.
double value(const AtlasImage& a, size_t count, int64_t g, int64_t x, int64_t y) {
  if (g >= static_cast<int64_t>(count) || x < 0 || y < 0 || x > 127 || y > 127) return 0;
  // Repeats the atlas's near-square layout: 5 glyphs take ceil(sqrt(5)) = 3 columns, so glyph 4
  // starts at pixel (128, 128).
  const int64_t cols = std::max<int64_t>(1, static_cast<int64_t>(std::ceil(std::sqrt(double(count)))));
  const int64_t px = (g % cols) * 128 + x, py = (g / cols) * 128 + y;
  const uint8_t* p = a.pixels.data() + (py * a.width + px) * 4;
  return *std::max_element(p, p + 4) / 255.0;
}

TEST(DithertextNoiseTest, TileIsAPermutationWithTheFixedStartAndSpreadLowRanks) {
  const auto& r = noise_ranks();
  const std::vector<uint16_t> start = {243, 2366, 3411, 1470, 2259, 3710, 2540, 443,
                                       3273, 2754, 3861, 3067, 71, 2078, 3990, 679};
  EXPECT_TRUE(std::equal(start.begin(), start.end(), r.begin()));
  std::vector<uint16_t> sorted(r.begin(), r.end());
  std::sort(sorted.begin(), sorted.end());
  // After sorting, position i must hold i, which proves that no rank is missing or doubled.
  for (size_t i = 0; i < sorted.size(); ++i) ASSERT_EQ(sorted[i], i);

  // Blue noise: the 64 lowest ranks keep apart on the torus, and consecutive
  // ranks rarely touch.
  std::vector<std::pair<int, int>> low;
  for (int i = 0; i < 4096; ++i)
    if (r[i] < 64) low.emplace_back(i % 64, i / 64);
  double nearest = 1e9;
  for (size_t a = 0; a < low.size(); ++a)
    for (size_t b = a + 1; b < low.size(); ++b) {
      const int dx = std::abs(low[a].first - low[b].first), dy = std::abs(low[a].second - low[b].second);
      // The tile repeats, so each axis takes the shorter way round: columns 0 and 63 are 1 apart,
      // not 63.
      const double d = std::hypot(std::min(dx, 64 - dx), std::min(dy, 64 - dy));
      nearest = std::min(nearest, d);
    }
  // 64 points on 4096 pixels leave 64 pixels for each, a spacing of about 8 on an even grid;
  // clumped ranks would fall below 4.
  EXPECT_GE(nearest, 4.0);

  const Picture p = picture_of(host({{"kind", "dithertext.noise"}}));
  EXPECT_EQ(p.head, json::object());
  ASSERT_EQ(p.texels.size(), 64u * 64 * 4);
  for (size_t i = 0; i < 4096; ++i) {
    // Reads the 16-bit rank back as high byte times 256 plus low byte, the order the pictures
    // share.
    ASSERT_EQ(at(p.texels, i * 4) * 256 + at(p.texels, i * 4 + 1), r[i]);
    ASSERT_EQ(at(p.texels, i * 4 + 2), 0);
    ASSERT_EQ(at(p.texels, i * 4 + 3), 255);
  }
}

TEST(DithertextEdtTest, MatchesBruteForceDistances) {
  struct Row {
    std::vector<std::pair<int, int>> zeros;  // (row, column)
    const char* why;
  } rows[] = {
      {{{40, 17}}, "a single zero"},
      {{{0, 0}, {127, 127}, {64, 3}, {5, 100}}, "corners and scattered points"},
      {{{10, 10}, {10, 11}, {11, 10}, {90, 60}}, "a clump and a loner"},
  };
  for (const Row& row : rows) {
    std::vector<double> grid(128 * 128, 1e20);
    for (auto [r, c] : row.zeros) grid[r * 128 + c] = 0;
    // One value beyond the 16384 of the grid, to show that the transform leaves the tail alone.
    grid.push_back(7.5);
    const std::vector<double> d = edt(grid);
    ASSERT_EQ(d.size(), grid.size()) << row.why;
    EXPECT_EQ(d.back(), 7.5) << row.why << ": values past the grid are copied";
    for (int r = 0; r < 128; ++r)
      for (int c = 0; c < 128; ++c) {
        double best = 1e300;
        for (auto [zr, zc] : row.zeros) best = std::min(best, double((r - zr) * (r - zr) + (c - zc) * (c - zc)));
        // Exact equality is fair here: the distances are whole numbers up to 2 * 127 * 127 =
        // 32258, which doubles hold without rounding.
        ASSERT_EQ(d[r * 128 + c], best) << row.why << " at " << r << "," << c;
      }
  }
  EXPECT_EQ(edt({1, 2, 3}), (std::vector<double>{1, 2, 3})) << "a short list comes back as it is";
  // With no zero anywhere there is no true distance, so only the magnitude is checked.
  const std::vector<double> none = edt(std::vector<double>(128 * 128, 1e20));
  EXPECT_GE(*std::min_element(none.begin(), none.end()), 1e19) << "no zero keeps values of the order of 1e20";
}

// The expected screenN is the region's area for the screen tone, 110 * 110 = 12100 or 72 * 110 =
// 7920, and 1 for the other tones. It is read from info(), whose head has to carry the count too.
TEST(DithertextLettersTest, RegionAndHeadByToneAndShape) {
  struct Row {
    std::string tone, shape;
    json region;
    uint64_t screen_n;
    const char* why;
  } rows[] = {
      {"whole", "square", {0, 0, 128, 128}, 1, "whole tone keeps the whole tile"},
      {"whole", "type", {28, 9, 72, 110}, 1, "the type shape wins over the tone"},
      {"fill", "square", {9, 9, 110, 110}, 1, "a carrying tone insets the cell"},
      {"Screen", "square", {0, 0, 128, 128}, 1, "an unknown tone counts as whole"},
      {"screen", "square", {9, 9, 110, 110}, 12100, "the screen counts its region"},
      {"screen", "type", {28, 9, 72, 110}, 7920, "type cells for the screen"},
  };
  for (const Row& r : rows) {
    const Picture p = picture_of(info(letters({"A"}, r.tone, r.shape, 1)));
    EXPECT_EQ(p.head, (json{{"region", r.region}, {"screenN", r.screen_n}})) << r.why;
  }
}

// Shares and overstrike levels against a direct computation over the
// letters' atlas, for phrases with characters outside the BMP and combining
// marks; the request's phrase length may be too long for the glyph list.
TEST(DithertextLettersTest, InfoHoldsSharesAndStrikeLevels) {
  struct Row {
    json glyphs;
    std::string tone;
    json phrase_len;
    const char* why;
  } rows[] = {
      {{"A", "\xF0\x9F\x98\x80", "e", "\xCC\x81", "B"}, "strikes", 2, "an emoji phrase and a second phrase with a mark"},
      {{"H", "\xF0\x9F\x8C\x8D", "I"}, "strikes", 4, "a phrase length past the last glyph draws empty glyphs"},
      {{"W", "i", "W"}, "strikes", 0, "phrase length 0 strikes across the whole list"},
      {{"M", "\xF0\x9F\x98\x80"}, "fill", 1, "no strike levels without the strikes tone"},
      {{"O", "x"}, "whole", 1, "the whole tone's share covers the whole tile"},
  };
  for (const Row& row : rows) {
    const Picture p = picture_of(info(letters(row.glyphs, row.tone, "square", row.phrase_len)));
    const size_t n = row.glyphs.size();
    ASSERT_EQ(p.texels.size(), 64u * 2 * 4) << row.why;
    const AtlasImage a = atlas_for(row.glyphs);
    // The regions used here are square and start at the same x and y, so one offset and one width
    // serve both axes.
    const int rx = row.tone == "whole" ? 0 : 9, rw = row.tone == "whole" ? 128 : 110;
    const int64_t phrase = row.phrase_len.get<int64_t>();
    for (size_t i = 0; i < n; ++i) {
      double sum = 0;
      for (int y = rx; y < rx + rw; ++y)
        for (int x = rx; x < rx + rw; ++x) sum += value(a, n, i, x, y);
      // Uses the same rounding as the code under test, since the 16-bit share is compared exactly.
      const int q = static_cast<int>(std::floor(std::min(sum / (rw * rw), 1.0) * 65535 + 0.5));
      EXPECT_EQ(at(p.texels, i * 4) * 256 + at(p.texels, i * 4 + 1), q) << row.why << ": share of glyph " << i;

      std::array<int, 4> want{};
      if (row.tone == "strikes") {
        const int64_t base = int64_t(i) < phrase ? 0 : phrase;
        // The group size is the requested phrase length, not cut to the list. With 3 glyphs and
        // length 4, glyph 2 is struck with 2, 3, 0 and 1, and index 3 reads as blank through
        // value().
        const int64_t count = int64_t(i) < phrase ? phrase : int64_t(n) - phrase;
        double l[4] = {};
        int samples = 0;
        for (int y = rx; y < rx + rw; y += 2)
          for (int x = rx; x < rx + rw; x += 2) {
            const auto g = [&](int k) { return base + (int64_t(i) - base + k) % count; };
            // The offsets move the sampling point, so x - 3 reads the second letter 3 pixels to
            // the left and its ink appears 3 pixels further right.
            const double c0 = value(a, n, g(0), x, y) * 0.83, c1 = value(a, n, g(1), x - 3, y) * 0.83;
            const double c2 = value(a, n, g(2), x, y - 3) * 0.83, c3 = value(a, n, g(3), x + 3, y - 3) * 0.83;
            l[0] += c0;
            l[1] += 1 - (1 - c0) * (1 - c1);
            // Ink after several strikes is one minus the paper left by each: two solid letters
            // give 1 - 0.17 * 0.17 = 0.9711.
            l[2] += 1 - (1 - c0) * (1 - c1) * (1 - c2);
            l[3] += 1 - (1 - c0) * (1 - c1) * (1 - c2) * (1 - c3);
            ++samples;
          }
        for (int k = 0; k < 4; ++k)
          want[k] = std::clamp(static_cast<int>(std::floor(std::min(l[k] / samples, 1.0) * 255 + 0.5)), 0, 255);
        // Guards the comparison below against passing on blank letters, where expected and actual
        // levels would both be 0.
        EXPECT_GT(want[3], 0) << row.why << ": glyph " << i << " inks its strikes";
        EXPECT_LE(want[0], want[3]) << row.why;
      }
      for (int k = 0; k < 4; ++k)
        EXPECT_NEAR(at(p.texels, 256 + i * 4 + k), want[k], 1) << row.why << ": level " << k + 1 << " of glyph " << i;
    }
    // Texels past the last glyph must remain zero in both rows of the band.
    for (size_t i = n; i < 64; ++i)
      for (int k = 0; k < 4; ++k) {
        ASSERT_EQ(at(p.texels, i * 4 + k), 0) << row.why;
        ASSERT_EQ(at(p.texels, 256 + i * 4 + k), 0) << row.why;
      }
  }
}

// Covers the band arithmetic at its edges: an empty list still takes 2 rows, and glyph number 65
// opens a second band, which makes 4.
TEST(DithertextLettersTest, InfoSizesAndRepeats) {
  struct Row {
    json request;
    uint32_t height;
    const char* why;
  } rows[] = {
      {{{"kind", "dithertext.info"}}, 2, "no atlas draws one blank glyph"},
      {letters(json::array(), "fill", "square", 0), 2, "no glyphs"},
      {letters(std::vector<std::string>(65, "X"), "fill", "square", 65), 4, "65 glyphs take a second band"},
  };
  for (const Row& r : rows) {
    const Picture p = picture_of(info(r.request));
    ASSERT_EQ(p.texels.size(), 64u * r.height * 4) << r.why;
  }
  const Picture blank = picture_of(info({{"kind", "dithertext.info"}}));
  EXPECT_EQ(blank.texels, std::string(64 * 2 * 4, '\0')) << "a space has no ink";

  const Picture many = picture_of(info(letters(std::vector<std::string>(65, "X"), "fill", "square", 65)));
  // Byte 2 * 256 = 512 is where the second band begins. A nonzero high byte there means the 65th
  // glyph has a share of at least 1/256.
  EXPECT_NE(at(many.texels, 2 * 256), 0) << "glyph 64 sits at texel (0, 2)";
  EXPECT_EQ(many.texels.substr(0, 4), many.texels.substr(2 * 256, 4)) << "equal texts, equal shares";

  // Only the share texels are compared. The two Q's have different neighbours in the phrase, so
  // their strike levels need not agree.
  const Picture twice = picture_of(info(letters({"Q", "Q", "Z"}, "strikes", "square", 3)));
  EXPECT_EQ(twice.texels.substr(0, 4), twice.texels.substr(4, 4));
}

TEST(DithertextLettersTest, ScreenRanksEveryCellOnceEdgeFirst) {
  const json glyphs = {"O", "\xF0\x9F\x98\x80", "O", "e\xCC\x81"};
  json request = letters(glyphs, "screen", "square", 2);
  // host() picks the builder by kind, so the one set by letters() has to be replaced.
  request["kind"] = "dithertext.screen";
  const Picture p = picture_of(host(request));
  const uint32_t cols = 2, w = 110, h = 110;
  ASSERT_EQ(p.texels.size(), size_t{cols * w} * 2 * h * 4);
  const AtlasImage a = atlas_for(glyphs);
  std::vector<std::vector<int>> cells(4);
  for (int g = 0; g < 4; ++g) {
    std::vector<int>& ranks = cells[g];
    for (uint32_t v = 0; v < h; ++v)
      for (uint32_t u = 0; u < w; ++u) {
        // Four glyphs form a 2 x 2 grid of cells: glyph 3 starts at column 110, row 110 of a
        // picture 220 texels wide.
        const size_t i = (((g / cols) * h + v) * cols * w + (g % cols) * w + u) * 4;
        ranks.push_back(at(p.texels, i) * 256 + at(p.texels, i + 1));
        ASSERT_EQ(at(p.texels, i + 3), 255);
      }
    std::vector<int> sorted = ranks;
    std::sort(sorted.begin(), sorted.end());
    // Sorted ranks must read 0, 1, 2 and so on, so each cell holds a full permutation of its 12100
    // pixels.
    for (size_t k = 0; k < sorted.size(); ++k) ASSERT_EQ(sorted[k], int(k)) << "glyph " << g;
  }
  EXPECT_EQ(cells[0], cells[2]) << "equal texts, equal cells";

  // The lowest ranks lie just outside the letter's edge; the highest inside.
  const int cols_atlas = 2;
  for (int g : {0, 1}) {
    const auto alpha = [&](int x, int y) {
      const int px = (g % cols_atlas) * 128 + x, py = (g / cols_atlas) * 128 + y;
      return a.pixels[(size_t(py) * a.width + px) * 4 + 3];
    };
    // Takes tile coordinates and subtracts the region's inset of 9 to reach the cell, so alpha and
    // rank can be looked up at the same point.
    const auto rank_at = [&](int x, int y) { return cells[g][(y - 9) * w + (x - 9)]; };
    int first = -1, last = -1;
    for (int y = 9; y < 119; ++y)
      for (int x = 9; x < 119; ++x) {
        // The position is packed as y * 128 + x and taken apart below with / and %.
        if (rank_at(x, y) == 0) first = y * 128 + x;
        if (rank_at(x, y) == int(w * h) - 1) last = y * 128 + x;
      }
    const int fx = first % 128, fy = first / 128;
    EXPECT_LT(alpha(fx, fy), 128) << "glyph " << g << ": rank 0 is outside";
    bool touches = false;
    // Rank 0 should have a key near 0.5, which belongs to pixels one step from ink along a row or
    // column; a diagonal neighbour would score sqrt(2) - 0.5, about 0.91.
    for (auto [dx, dy] : {std::pair{1, 0}, {-1, 0}, {0, 1}, {0, -1}}) touches |= alpha(fx + dx, fy + dy) >= 128;
    EXPECT_TRUE(touches) << "glyph " << g << ": rank 0 touches the letter";
    // Depth inside weighs five times: an ink pixel 7 from the edge scores 32.5, while an outside
    // pixel 50 away gets at most 43.5 / 4 + 6 + 8 = 24.875.
    EXPECT_GE(alpha(last % 128, last / 128), 128) << "glyph " << g << ": the last rank is inside";
  }

  auto refused = screen(letters({"A"}, "fill", "square", 1));
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.message(), "Dither Text's letter screen is built for the screen tone only");

  const Picture none = picture_of(screen(letters(json::array(), "screen", "square", 0)));
  // With no glyph to rank, the single cell keeps its zero fill, alpha included, unlike ranked
  // cells, whose alpha is 255.
  EXPECT_EQ(none.texels, std::string(110 * 110 * 4, '\0')) << "no glyphs, an empty cell";
  const Picture blank = picture_of(screen({{"tone", "screen"}}));
  ASSERT_EQ(blank.texels.size(), 110u * 110 * 4) << "no atlas: one blank glyph, still ranked";
}

TEST(DithertextMaskTest, SizeAndPlacement) {
  struct SizeRow {
    double width, height;
    // The rows cover landscape, portrait, a square, sizes below 1 that are raised to 1, and a
    // ratio so steep that the short side would round to 0 and is held at 1.
    uint32_t w, h;
  } sizes[] = {{1920, 1080, 1024, 576}, {1080, 1920, 576, 1024}, {5, 5, 1024, 1024}, {0, 0, 1024, 1024},
               {1, 100000, 1, 1024}};
  for (const SizeRow& s : sizes) EXPECT_EQ(mask_size(s.width, s.height), std::make_pair(s.w, s.h));

  const Picture empty = picture_of(host({{"kind", "dithertext.mask"}, {"width", 1920}, {"height", 1080}}));
  EXPECT_EQ(empty.head, json::object());
  EXPECT_EQ(empty.texels, std::string(1024 * 576 * 4, '\0')) << "no text draws nothing";

  struct Row {
    json text;
    const char* why;
  } rows[] = {
      {"HELLO WORLD", "two words fill the width"},
      {"ANTIDISESTABLISHMENT", "one long word cut into pieces"},
      {"I", "a short word shrunk to the height"},
      {12.5, "a number draws its text"},
      {"\xF0\x9F\x98\x80 e\xCC\x81t\xC3\xA9", "an emoji and combining marks"},
  };
  for (const Row& r : rows) {
    const Picture p = picture_of(mask({{"text", r.text}, {"width", 200}, {"height", 100}, {"fontFamily", "JetBrains Mono"}}));
    ASSERT_EQ(p.texels.size(), 1024u * 512 * 4) << r.why;
    // The mask's own margin for a width of 1024: 0.04 * 1024 = 40.96, rounded to 41.
    const int margin = 41;
    uint64_t inked = 0, outside = 0;
    for (int y = 0; y < 512; ++y)
      for (int x = 0; x < 1024; ++x) {
        const uint8_t a = at(p.texels, (size_t(y) * 1024 + x) * 4 + 3);
        if (a < 128) continue;
        ++inked;
        // Allows 2 pixels beyond the margin on either side, because lines are fitted by measured
        // width and a letter's ink can reach slightly past it.
        if (x < margin - 2 || x >= 1024 - margin + 2) ++outside;
      }
    // At least about 2 % of the canvas, more than 10485 pixels, must be inked, so a blank or tiny
    // drawing cannot pass the margin check unnoticed.
    EXPECT_GT(inked, 1024u * 512 / 50) << r.why;
    EXPECT_EQ(outside, 0u) << r.why << ": lines stay within the margins";
  }

  // 1920 x 1 maps to a canvas of 1024 x 1. Two margins of 41 leave a negative height, so the
  // builder skips the drawing and the text never reaches a font.
  const Picture thin = picture_of(mask({{"text", "WIDE"}, {"width", 1920}, {"height", 1}}));
  EXPECT_EQ(thin.texels, std::string(1024 * 4, '\0')) << "no room inside the margins leaves the mask empty";
}

}  // namespace
}  // namespace qv::pictures::dithertext
