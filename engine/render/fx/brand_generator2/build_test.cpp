/*
 * Checks the layout on a 1920 by 1080 sheet where u is 1, so expected positions can be worked out
 * by hand. A table counts items by kind for each construct, and the later tests pin item order,
 * exact values, the title block's rounding and the cut at the item limit.
 */
#include "render/fx/brand_generator2/build.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using nlohmann::json;
using namespace qv::fx::brand_generator2;

// The inset of 48.6 is 4.5 % of 1080, taken off both sides. No title block is set; tests that want
// one add it.
SheetFrame sheet_1080() {
  SheetFrame f;
  f.S = 1080, f.u = 1;
  f.ix = 48.6, f.iy = 48.6, f.iw = 1920 - 97.2, f.ih = 1080 - 97.2;
  return f;
}

// Fields not set here stay zero through the value initialisation.
P2 chain_p(double radius, double step, double count) {
  P2 p{};
  p.chainRadius = radius, p.chainStep = step, p.chainCount = count, p.chainAngle = 125, p.chainDotSize = 2.6;
  p.animStrength = 1, p.typeSize = 1.2, p.leadMarks = 1;
  return p;
}

// Each comparison adds 0 or 1.
size_t count_kind(const Construction& c, double kind) {
  size_t n = 0;
  for (const BuildItem& i : c.items) n += i.kind == kind;
  return n;
}

TEST(BrandGenerator2Build, ChainsRingsAndTitleBlock) {
  const struct {
    json values;
    P2 p;
    size_t rings, dots, segments, rects, m;
    const char* why;
  } rows[] = {
      // r = 10.8, x0.77 per circle: 10.8, 8.3, 6.4, 4.9, 3.8, 2.9, 2.3 (then 1.7 < 2).
      {{{"construct", "chain"}, {"chainDots", true}}, chain_p(1, 0.77, 60), 7, 12, 0, 0, 19, "radius falls below 2u"},
      {{{"construct", "chain"}, {"chainDots", true}}, chain_p(30, 0.995, 60), 60, 118, 0, 0, 178, "59 crossing pairs"},
      {{{"construct", "chain"}, {"chainDots", true}, {"chainLeaders", true}},
       chain_p(30, 0.995, 60), 60, 118, 236, 0, 414, "two leaders a crossing"},
      {{{"construct", "chain"}}, chain_p(30, 0.77, 3), 3, 0, 0, 0, 3, "count bounds the chain"},
      {{{"construct", "rings"}}, chain_p(10, 0.77, 5), 5, 0, 0, 0, 5, "one ring per count"},
      {{{"construct", "off"}, {"textLayout", "title"}}, chain_p(10, 0.77, 5), 0, 0, 1, 2, 0, "title block alone"},
      {{{"construct", 7}}, chain_p(10, 0.77, 5), 0, 0, 0, 0, 0, "not a construct"},
  };
  // Seven circles make six neighbouring pairs with two crossings each, hence 12 dots and m = 7 +
  // 12 = 19. For 60 circles with leaders, 59 pairs give 118 dots and 236 segments, so m = 60 + 118
  // + 236 = 414.
  for (const auto& r : rows) {
    SheetFrame sheet = sheet_1080();
    // Every row gets a block, but only the row with the "title" layout draws it; its three items
    // count in n and not in m.
    sheet.has_block = true, sheet.bx = 1500, sheet.by = 900, sheet.bw = 300, sheet.bh = 100;
    const Construction c = brand2_build(r.values, r.p, sheet, 0);
    EXPECT_EQ(count_kind(c, kRing), r.rings) << r.why;
    EXPECT_EQ(count_kind(c, kDot), r.dots) << r.why;
    EXPECT_EQ(count_kind(c, kSegment), r.segments) << r.why;
    EXPECT_EQ(count_kind(c, kFilledRect) + count_kind(c, kOutlinedRect), r.rects) << r.why;
    EXPECT_EQ(c.m, r.m) << r.why;
    EXPECT_EQ(c.n, c.items.size()) << r.why;
  }
}

TEST(BrandGenerator2Build, ItemOrderAndValues) {
  const P2 p = chain_p(30, 0.995, 2);
  const Construction c =
      brand2_build(json{{"construct", "chain"}, {"chainDots", true}, {"chainLeaders", true}, {"anchor", "topRight"}},
                   p, sheet_1080(), 0);
  // Two circles form one pair with two crossings: four leaders, two rings, two dots.
  ASSERT_EQ(c.items.size(), 4u + 2 + 2);
  for (size_t i = 0; i < 4; ++i) EXPECT_EQ(c.items[i].kind, kSegment) << "leaders first";
  EXPECT_EQ(c.items[4].kind, kRing);
  // 30 % of 1080 is 324, and the second radius is one step smaller.
  EXPECT_DOUBLE_EQ(c.items[4].a, 324);
  EXPECT_DOUBLE_EQ(c.items[5].a, 324 * 0.995);
  EXPECT_EQ(c.items[6].kind, kDot);
  EXPECT_EQ(c.items[6].ink, kInkAccent) << "lead marks on";
  EXPECT_EQ(c.items[6].a, 2.6);
  // 5 is kAnchored plus kClipped; the rings below have 7, which adds kDashed.
  EXPECT_EQ(c.items[6].flags, 5);
  // The chain heads up and to the left at 125 degrees (y grows downward).
  const double a = 125 * M_PI / 180;
  // The second centre lies one first radius away from the first, on its rim.
  EXPECT_NEAR(c.items[5].x, std::cos(a) * 324, 1e-9);
  EXPECT_NEAR(c.items[5].y, -std::sin(a) * 324, 1e-9);
  EXPECT_DOUBLE_EQ(c.anchor_x, 1920 - 48.6);
  EXPECT_EQ(c.anchor_y, 48.6);

  const Construction accent = brand2_build(json{{"anchor", "accent"}}, p, sheet_1080(), 0);
  EXPECT_EQ(accent.anchor_mode, 1);
  // An "accent" anchor still carries the sheet's middle: 48.6 + 1822.8 / 2 = 960.
  EXPECT_DOUBLE_EQ(accent.anchor_x, 960);

  const Construction rings = brand2_build(json{{"construct", "rings"}, {"animTurn", true}}, p, sheet_1080(), 0.25);
  EXPECT_EQ(rings.dash_offset, -8) << "-32 u phase";
  EXPECT_EQ(rings.items[0].flags, 7);
}

TEST(BrandGenerator2Build, TitleBlockItems) {
  SheetFrame sheet = sheet_1080();
  // Fractional edges on purpose, so rounded and unrounded coordinates can be told apart.
  sheet.has_block = true, sheet.bx = 10.4, sheet.by = 20.5, sheet.bw = 100.5, sheet.bh = 50;
  const Construction c = brand2_build(json{{"textLayout", "title"}, {"paperOn", true}}, chain_p(10, 0.5, 1), sheet, 0);
  ASSERT_EQ(c.items.size(), 3u);
  EXPECT_EQ(c.items[0].alpha, 0.9);
  EXPECT_EQ(c.items[0].ink, kInkPaper);
  EXPECT_EQ(c.items[1].x, 10.5);
  EXPECT_EQ(c.items[1].y, 21.5) << "Math.round(20.5) is 21";
  EXPECT_EQ(c.items[1].a, 101);
  const double U = 1080 * 1.2 / 100, A = 1.45 * U;
  // The sum is about 59.63, giving 60.5. std::round agrees with the JavaScript rounding for
  // positive numbers.
  EXPECT_EQ(c.items[2].y, std::round(20.5 + 0.9 * U + 0.6 * A + 0.62 * A + 0.35 * U) + 0.5);
  // A segment's a is its end x, not a width, and it is not rounded.
  EXPECT_EQ(c.items[2].a, 10.4 + 100.5);
}

TEST(BrandGenerator2Build, CutAt512Items) {
  SheetFrame sheet = sheet_1080();
  sheet.has_block = true, sheet.bw = 10, sheet.bh = 10;
  P2 p = chain_p(120, 0.995, 60);
  p.chainCount = 600;  // past the bound, to overfill the list
  // The 600 rings are cut to 512 first; the three title items are then appended and cut off again.
  const Construction c = brand2_build(json{{"construct", "rings"}, {"textLayout", "title"}}, p, sheet, 0);
  EXPECT_EQ(c.items.size(), 512u);
  EXPECT_EQ(c.n, 512u);
  EXPECT_EQ(build_array(c).size(), 512u * 8);
}

}  // namespace
