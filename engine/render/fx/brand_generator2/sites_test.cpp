/*
 * Checks the site layouts against recorded values and against rules that hold without a fixture.
 * The first test replays each named case and compares counts, radii, grid and sampled sites
 * exactly. The others cover the pitch budget, the hash's treatment of odd numbers, the label order
 * and the space kept around a title block. The small builders below supply the sheet and
 * parameters for them.
 */
#include "render/fx/brand_generator2/sites.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

using nlohmann::json;
using namespace qv::fx::brand_generator2;

// Reads the 64 bits of a double written as hex, so no decimal rounding comes between the fixture
// and the comparison. Text that is not hex, or an empty word, throws.
double from_hex(const std::string& s) { return std::bit_cast<double>(static_cast<uint64_t>(std::stoull(s, nullptr, 16))); }

// Builds the frame with the same formulas as make_still: 1920 by 1080 with margin 4.5 gives S
// 1080, an inset of 48.6 and an inner width of 1822.8.
SheetFrame sheet_of(double W, double H, double margin) {
  SheetFrame f;
  f.S = std::min(W, H);
  f.u = f.S / 1080;
  const double m = margin / 100 * f.S;
  f.ix = m, f.iy = m, f.iw = W - 2 * m, f.ih = H - 2 * m;
  return f;
}

// Fields not named here are zero. The fixture values hold only for these constants, so changing
// one calls for a new fixture.
P2 p2(double spacing, double seed) {
  P2 p{};
  p.spacing = spacing, p.markSize = 1, p.seed = seed, p.readArea = 1.2, p.settle = 0.2;
  return p;
}

struct Expected {
  // Length of the whole list; sites below may hold only a sample of it.
  size_t count;
  std::vector<double> head;  // blur, settle, ox, oy, pitch
  std::vector<std::vector<double>> sites;
};

// fixtures/sites.txt, made by fixtures/make_sites.js under Node.
std::map<std::string, Expected> read_cases() {
  std::map<std::string, Expected> out;
  std::ifstream in(std::string(QV_TEST_FIXTURES) + "/sites.txt");
  std::string line;
  // Points into the map, whose nodes do not move when later cases are inserted. Site lines go to
  // the latest case, so the fixture has to begin with a case line.
  Expected* current = nullptr;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::string first;
    words >> first;
    if (first == "case") {
      std::string name;
      Expected e;
      words >> name >> e.count;
      for (std::string w; words >> w;) e.head.push_back(from_hex(w));
      current = &(out[name] = e);
      continue;
    }
    std::vector<double> site = {from_hex(first)};
    for (std::string w; words >> w;) site.push_back(from_hex(w));
    current->sites.push_back(site);
  }
  return out;
}

TEST(BrandGenerator2Sites, MatchTheScriptBitForBit) {
  const auto cases = read_cases();
  ASSERT_FALSE(cases.empty()) << "no fixture";
  const struct {
    const char* name;
    double W, H, margin, spacing, seed;
    const char* layout;
    bool block;
  } rows[] = {
      {"scatter", 320, 200, 4.5, 7, 7, "scatter", false},
      {"scatterSeed2", 320, 200, 4.5, 7, 2, "scatter", false},
      {"other", 320, 200, 4.5, 7, 7, "somethingElse", false},
      {"grid", 320, 200, 4.5, 7, 7, "grid", false},
      {"hex", 320, 200, 4.5, 7, 7, "hex", false},
      {"follow", 320, 200, 4.5, 7, 7, "follow", false},
      {"stick", 320, 200, 0, 20, 7, "stick", false},
      {"titleScatter", 320, 200, 4.5, 7, 7, "scatter", true},
      {"titleGrid", 320, 200, 4.5, 7, 7, "grid", true},
      {"denseScatter", 1920, 1080, 4.5, 2, 9999, "scatter", false},
      {"denseHex", 1920, 1080, 0, 2, 7, "hex", false},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    SheetFrame sheet = sheet_of(r.W, r.H, r.margin);
    if (r.block) sheet.has_block = true, sheet.bx = 200, sheet.by = 120, sheet.bw = 90, sheet.bh = 50;
    const json layout = r.layout;
    const Sites s = brand2_sites(sheet, p2(r.spacing, r.seed), &layout, r.W);
    const Expected& e = cases.at(r.name);
    // Stops the test on a wrong length, since the loop below indexes the list on the strength of
    // it.
    ASSERT_EQ(s.list.size(), e.count);
    EXPECT_EQ(s.blur_radius, e.head[0]);
    EXPECT_EQ(s.settle_radius, e.head[1]);
    EXPECT_EQ(s.origin_x, e.head[2]);
    EXPECT_EQ(s.origin_y, e.head[3]);
    EXPECT_EQ(s.pitch, e.head[4]);
    const size_t n = s.list.size();
    for (size_t k = 0; k < e.sites.size(); ++k) {
      const size_t i = n > 64 && k >= 8 ? n - 16 + k : k;
      const Site& got = s.list[i];
      const std::vector<double> g = {got.x, got.y, got.h1, got.h2, got.h3, got.column, got.row};
      EXPECT_EQ(g, e.sites[k]) << "site " << i;
    }
  }
}

TEST(BrandGenerator2Sites, FrameOfTheSheet) {
  const SheetFrame sheet = sheet_of(1920, 1080, 4.5);
  EXPECT_DOUBLE_EQ(sheet.ix, 48.6);
  const json scatter = "scatter";
  const SiteRect f = site_frame(sheet, p2(7, 7), &scatter);
  EXPECT_DOUBLE_EQ(f.p, 75.6);
  // The mark term is 1080 * 0.01 * 1.6 = 17.28, which beats a fifth of the pitch, 15.12.
  EXPECT_DOUBLE_EQ(f.x, 48.6 + 17.28) << "t is the mark term";
  EXPECT_DOUBLE_EQ(f.w, 1920 - 2 * 48.6 - 2 * 17.28);

  // Spacing 2 on a long sheet: the pitch grows until the budget fits.
  const SheetFrame big = sheet_of(8000, 1000, 0);
  for (const char* name : {"scatter", "grid", "hex"}) {
    const json layout = name;
    const double budget = std::string(name) == "scatter" ? 6144 : std::string(name) == "grid" ? 4096 : 3547.136;
    const SiteRect g = site_frame(big, p2(2, 7), &layout);
    EXPECT_GT(g.p, 2.0 / 100 * 1000) << name;
    // The pitch carries a factor of 1.01, so the area in squared pitches stays under the budget by
    // its square; the last factor allows for rounding.
    EXPECT_LE(g.w * g.h / (g.p * g.p), budget / (1.01 * 1.01) * 1.0001) << name;
  }
}

TEST(BrandGenerator2Sites, HashAndOrder) {
  EXPECT_EQ(hash01(0, 7), hash01(0, 7 + 4294967296.0)) << "seed term taken modulo 2^32";
  EXPECT_EQ(hash01(NAN, INFINITY), hash01(0, 0)) << "not finite reads as 0";
  Sites s;
  for (double h : {0.5, 0.25, 0.5, 0.1}) s.list.push_back({0, 0, h, 0, 0, 0, 0});
  const json scatter = "scatter", stick = "stick";
  // The two sites at 0.5 keep their list order, 0 before 2.
  EXPECT_EQ(brand2_site_data(s, &scatter), (std::vector<uint32_t>{3, 1, 0, 2})) << "stable by h1";
  // Four sites still give 256 slots, because stick ignores the list.
  const auto slots = brand2_site_data(s, &stick);
  ASSERT_EQ(slots.size(), 256u);
  EXPECT_EQ(slots[255], 255u);
}

TEST(BrandGenerator2Sites, TitleBlockKeepsFixedSitesAway) {
  SheetFrame sheet = sheet_of(320, 200, 4.5);
  sheet.has_block = true, sheet.bx = 200, sheet.by = 120, sheet.bw = 90, sheet.bh = 50;
  for (const char* name : {"scatter", "grid", "hex"}) {
    const json layout = name;
    const Sites s = brand2_sites(sheet, p2(7, 7), &layout, 320);
    // The pitch here is 14, so the cleared border is 3.5 wide. The strict comparisons match those
    // that remove the points.
    const double g = site_frame(sheet, p2(7, 7), &layout).p / 4;
    for (const Site& q : s.list)
      EXPECT_FALSE(q.x > 200 - g && q.x < 290 + g && q.y > 120 - g && q.y < 170 + g) << name;
  }
  const json follow = "follow";
  const Sites cells = brand2_sites(sheet, p2(7, 7), &follow, 320);
  bool inside = false;
  for (const Site& q : cells.list) inside = inside || (q.x > 200 && q.x < 290 && q.y > 120 && q.y < 170);
  EXPECT_TRUE(inside) << "follow cells still cover the block";
}

}  // namespace
