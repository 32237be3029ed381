/*
 * Checks the layout that turns JSON values into a title block, glyph runs and a finished still,
 * with the expected numbers worked out by hand. That works because the helper faces give their
 * characters one advance of 0.5 em and a single set of defaults fills absent keys. The sheet-type
 * tests call the measuring and run functions on a frame built here, while the still tests go
 * through make_still and read its record, keys and counts. The last tests feed extreme sizes and
 * wrongly typed values and check bounds instead of exact results.
 */
#include "render/fx/brand_generator2/still.h"

#include <gtest/gtest.h>

#include <cmath>

#include "render/defaults/defaults.h"
#include "render/fx/brand_generator2/pass.h"
#include "render/fx/brand_generator2/text.h"

namespace {

using nlohmann::json;
using namespace qv::fx::brand_generator2;

// Expected keys and sizes below rest on these numbers. A key missing here has no fallback, which
// is what puts null into the tracking key.
const json kDefaults = {{"margin", 4.5}, {"typeSize", 1.2}, {"typeTracking", 0.08}, {"spacing", 7}, {"seed", 7},
                        {"markSize", 1}, {"gridColumns", 12}, {"labelSize", 1.15}, {"readArea", 1.2}};

// Every printable ASCII character and a few more at 0.5 em in the faces.
Faces faces_for(std::initializer_list<const char*> names) {
  // The two lists run in parallel, one advance per character: 95 from ASCII 32 to 126 plus two, so
  // 97 each.
  Faces f;
  std::u32string chars;
  for (char32_t c = 32; c < 127; ++c) chars.push_back(c);
  chars += U"ßÉ";
  const std::vector<double> advances(chars.size(), 0.5);
  for (const char* name : names) f.use_face_advances(name, chars, advances);
  return f;
}

// Values that name no face look theirs up as "undefined", the only face registered here. A test
// that sets a face has to call make_still with its own faces.
qv::Result<Still> still(const json& values, double W = 1920, double H = 1080, const std::optional<LastSites>& last = {}) {
  return make_still(values, kDefaults, W, H, 1, faces_for({"undefined"}), last);
}

// The margin is a percentage of the shorter side. For 1920 x 1080 at 4.5 that gives S = 1080, u =
// 1, m = 48.6, and an inner frame of 1822.8 x 982.8.
SheetFrame frame_of(double W, double H, double margin) {
  SheetFrame f;
  f.S = std::min(W, H), f.u = f.S / 1080;
  const double m = margin / 100 * f.S;
  f.ix = m, f.iy = m, f.iw = W - 2 * m, f.ih = H - 2 * m;
  return f;
}

TEST(BrandGenerator2SheetType, TitleBlockMeasure) {
  const Faces faces = faces_for({"undefined"});
  const SheetFrame sheet = frame_of(1920, 1080, 4.5);
  // Both are percentages of 1080: typeSize 1.2 gives 12.96, margin 4.5 gives 48.6.
  const double ts = 12.96, m = 48.6;
  const json none = {{"textLayout", "title"}};
  const P2 p = brand2_params(none, kDefaults);
  // The data line's text is passed in, yet without "dataLine" it counts as no line. The width is
  // then padding alone, 1.8 x 12.96 = 23.328. The height follows 1.45 x 1.2 + 1.8 + (n - 1) x 1.75
  // in type sizes, so n = 0 takes one line step off.
  const auto empty = measure_title_block(none, p, faces, sheet, m, "000 marks  frame 000");
  ASSERT_TRUE(empty.ok());
  EXPECT_DOUBLE_EQ(empty->w, 1.8 * ts);
  EXPECT_DOUBLE_EQ(empty->h, (1.45 * 1.2 + 1.8 - 1.75) * ts);
  // The inset is the larger of 0.9 x 12.96 = 11.664 and 0.25 x 48.6 = 12.15, so the right edge
  // lands at 1859.25.
  EXPECT_DOUBLE_EQ(empty->x + empty->w, m + sheet.iw - std::max(0.9 * ts, 0.25 * m)) << "bottom right of the inner frame";

  const json five = {{"textLayout", "title"}, {"topLeft", "ab"}, {"topRight", "c"}, {"bottomLeft", " "},
                     {"bottomRight", "d"}, {"dataLine", true}};
  EXPECT_EQ(title_lines(five, "000 marks  frame 000"),
            (std::vector<std::string>{"ab", "c", "d", "000 marks  frame 000"}))
      << "a blank corner is no line";
  const auto b = measure_title_block(five, p, faces, sheet, m, "000 marks  frame 000");
  ASSERT_TRUE(b.ok());
  // The data line has 20 characters, spaces included, and each takes its advance plus tracking: 20
  // x 0.58 x 12.96 = 150.336, and 173.664 with the padding.
  EXPECT_DOUBLE_EQ(b->w, 1.8 * ts + 20 * (0.5 + 0.08) * ts) << "the data line is the widest";
  EXPECT_DOUBLE_EQ(b->h, ts * 1.45 * 1.2 + 1.8 * ts + 3 * ts * 1.75);
}

TEST(BrandGenerator2SheetType, CornersHeaderAndRulers) {
  const Faces faces = faces_for({"undefined"});
  // The margin goes in twice, in the values and as the argument that sizes the frame, and the two
  // have to agree.
  const auto runs = [&](const json& values, double margin) {
    const P2 p = brand2_params(values, kDefaults);
    const SheetFrame sheet = frame_of(1920, 1080, margin);
    const Glyphs g = brand2_glyphs(values, p, sheet.iw, sheet.ih);
    return brand2_runs(values, p, faces, sheet, margin / 100 * 1080, g).value();
  };
  const double ts = 12.96;
  const SheetRuns corners = runs({{"textLayout", "corners"}, {"margin", 4.5}, {"topLeft", "ab"}, {"bottomRight", "c"}}, 4.5);
  // One run per character: two for "ab", one for "c". A run's x is the middle of its glyph, hence
  // half of the 0.5 em advance, 3.24, added to the left edge.
  ASSERT_EQ(corners.type.size(), 3u);
  EXPECT_DOUBLE_EQ(corners.type[0].y, 24.3) << "in the margin";
  EXPECT_DOUBLE_EQ(corners.type[0].x, 48.6 + 0.5 * ts * 0.5);
  EXPECT_DOUBLE_EQ(corners.type[2].y, 1080 - 24.3);
  // Tracking counts after the last character too, so "c" starts 7.5168 before the margin line and
  // its middle is at 1867.1232.
  EXPECT_DOUBLE_EQ(corners.type[2].x, 1920 - 48.6 - (0.5 + 0.08) * ts + 0.5 * ts * 0.5) << "right aligned";
  EXPECT_EQ(corners.type[0].alpha, 0.9);

  // With no margin to sit in, the corner text moves inside the sheet: 1.4 type sizes down and 1.2
  // in from the left.
  const SheetRuns inside = runs({{"textLayout", "corners"}, {"margin", 0}, {"topLeft", "a"}}, 0);
  EXPECT_DOUBLE_EQ(inside.type[0].y, 1.4 * ts);
  EXPECT_DOUBLE_EQ(inside.type[0].x, 1.2 * ts + 0.5 * ts * 0.5);

  const SheetRuns data = runs({{"textLayout", "corners"}, {"margin", 4.5}, {"dataLine", true}}, 4.5);
  std::vector<double> slots;
  for (const GlyphRun& r : data.label) slots.push_back(r.slot);
  EXPECT_EQ(slots, (std::vector<double>{0, 1, 2, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 3, 4, 5}))
      << "digits take slots; spaces no runs";
  EXPECT_EQ(data.label[0].alpha, 0.55);

  // The header: an absent right-hand key keeps its place, a blank one does not.
  const SheetRuns header = runs({{"textLayout", "header"}, {"margin", 4.5}, {"topRight", "x"}, {"bottomLeft", " "}}, 4.5);
  // Three right-hand or blank keys, one run. The absent bottomRight still reserves 2.2 x 12.96 =
  // 28.512 at the right, which pushes "x" left; the blank bottomLeft draws nothing.
  ASSERT_EQ(header.type.size(), 1u);
  EXPECT_DOUBLE_EQ(header.type[0].x, 1920 - 48.6 - 2.2 * ts - (0.5 + 0.08) * ts + 0.5 * ts * 0.5);

  const SheetRuns rulers = runs({{"textLayout", "none"}, {"rulers", true}, {"margin", 4.5}, {"caps", true}}, 4.5);
  std::string shown;
  // A run stores an index into label_chars, not a character, so the set is rebuilt from the same
  // switches and inner size the runs were made with. A column is 1822.8 / 12 = 151.9 wide, the
  // divisor in the row count below.
  const Glyphs g = brand2_glyphs(json{{"rulers", true}, {"caps", true}}, brand2_params(json::object(), kDefaults),
                                 1920 - 97.2, 1080 - 97.2);
  const std::u32string chars = g.label_chars;
  for (const GlyphRun& r : rulers.label) shown += to_utf8(chars[static_cast<size_t>(r.glyph)]);
  // 12 columns: 01 to 11; rows = round(982.8 / 151.9) = 6: A to E.
  EXPECT_EQ(shown, "0102030405060708091011ABCDE");
}

TEST(BrandGenerator2Still, RecordAndSections) {
  const auto s = still({{"layout", "stick"}, {"linkStyle", "dotted"}, {"detect", "corners"}, {"animTurn", true},
                        {"animCount", 1}, {"labelWords", "abcdefghijklmnopqrst"}, {"marker", "chip"}});
  ASSERT_TRUE(s.ok()) << s.message();
  // The record is a flat list with four numbers to a section, so an entry is read as section x 4 +
  // component.
  EXPECT_EQ(s->record[kSites * 4], 256) << "stick has 256 slots";
  ASSERT_TRUE(s->computed.has_value());
  ASSERT_EQ(s->computed->order.size(), 256u);
  EXPECT_EQ(s->computed->order[255], 255);
  EXPECT_EQ(s->dash_period, 4);
  EXPECT_EQ(s->motion_bits, 2 + 32);
  EXPECT_EQ(s->record[kField * 4 + 1], 13) << "field gain of corners";
  EXPECT_EQ(s->record[kSheet2 * 4 + 3], 1) << "chip marks";
  EXPECT_EQ(s->record[kTrack * 4], 2);
  EXPECT_EQ(s->record[kStick * 4 + 3], 6.666666666666667);
  EXPECT_EQ(s->record[kAnalysis * 4 + 1], 180);
  // A word takes 20 numbers, and the first is its glyph count.
  ASSERT_EQ(s->words.size(), 20u);
  EXPECT_EQ(s->words[0], 16) << "a 20-letter word keeps 16 glyphs";
  EXPECT_EQ(s->advances.size() % 4, 0u);
  EXPECT_EQ(s->advances[0], 0.5f);

  // In a script object "toString" finds an inherited function instead of nothing, so the fallback
  // for unknown names does not apply and the number becomes NaN. The record has to carry that NaN
  // through.
  const auto odd = still({{"detect", "toString"}, {"linkStyle", "dashed"}});
  ASSERT_TRUE(odd.ok());
  EXPECT_TRUE(std::isnan(odd->record[kFind * 4])) << "an inherited name";
  EXPECT_TRUE(std::isnan(odd->record[kField * 4 + 1]));
  EXPECT_EQ(odd->dash_period, 10);
  EXPECT_EQ(odd->record[kTrack * 4], 0) << "absent layout is scatter";
  EXPECT_EQ(odd->record[kPaper * 4], 10 / 255.0);
}

TEST(BrandGenerator2Still, KeysAndReuse) {
  const json first = {{"layout", "grid"}, {"lineColor", "#ffffff"}, {"moves", json::array({1})}};
  const auto a = still(first);
  ASSERT_TRUE(a.ok());
  EXPECT_EQ(a->sites_key, "1920|1080|7|7|grid|1|4.5|");
  // JSON has no NaN, so it is written as null.
  EXPECT_EQ(a->tracking_key, "[[1920,1080],null,null,null,null,7,1.2,null,7,4.5,1,null,null,null]")
      << "numbers without a default stay NaN and write null";
  ASSERT_TRUE(a->computed);

  // A colour change alters the still's key but not where the sites lie. The previous key and count
  // go in together: the key shows that the list can be kept, and the count lets the new still
  // report site_count without computing it.
  json second = first;
  second["lineColor"] = "#000000";
  second["moves"] = json::array();
  const auto b = still(second, 1920, 1080, LastSites{a->computed->key, a->computed->count});
  ASSERT_TRUE(b.ok());
  EXPECT_FALSE(b->computed) << "same site list: nothing to upload";
  EXPECT_EQ(b->site_count, a->site_count);
  EXPECT_FALSE(a->key == b->key);
  json third = first;
  third["moves"] = json::array({2});
  EXPECT_TRUE(a->key == still(third)->key) << "moves never count";

  const auto title = still({{"textLayout", "title"}, {"layout", "hex"}, {"onSubject", true}});
  ASSERT_TRUE(title.ok());
  EXPECT_TRUE(title->sheet.has_block);
  // The sites key ends in a bar when there is no title block, as in the grid case above.
  EXPECT_NE(title->sites_key.back(), '|') << "the block is part of the key";
}

// An unknown advance fails the whole still with a message naming the character. The first case
// lacks the face itself and stops at '0'; the second has the face but no advance for U+2603, whose
// UTF-8 bytes must appear intact in the message.
TEST(BrandGenerator2Still, MissingAdvanceFails) {
  const auto s = make_still(json{{"labelFace", "inter"}}, kDefaults, 640, 360, 1, faces_for({"undefined"}), {});
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.message(), "brandGenerator2: no advance for '0' in the face \"inter\" yet (the faceAdvances host picture)");
  const auto t = make_still(json{{"textLayout", "title"}, {"topLeft", "\xE2\x98\x83"}}, kDefaults, 640, 360, 1,
                            faces_for({"undefined"}), {});
  ASSERT_FALSE(t.ok());
  EXPECT_NE(t.message().find("'\xE2\x98\x83'"), std::string::npos) << t.message();
}

}  // namespace

namespace {

TEST(BrandGenerator2Still, HouseLookLaysOut) {
  const auto house = qv::defaults("brandGenerator2");
  ASSERT_TRUE(house.has_value());
  const auto s = make_still(*house, *house, 1920, 1080, 1, faces_for({"jetbrains-mono", "inter"}), {});
  ASSERT_TRUE(s.ok()) << s.message();
  EXPECT_EQ(s->record[kTrack * 4], 1) << "follow";
  ASSERT_TRUE(s->computed);
  EXPECT_GT(s->computed->count, 50u);
  // These two entries multiply to the site count, so every cell of the layout holds a site.
  EXPECT_EQ(s->record[kTrack2 * 4] * s->record[kTrack2 * 4 + 1], static_cast<double>(s->computed->count));
  EXPECT_EQ(s->label_atlas.font_family, "jetbrains-mono");
  EXPECT_EQ(s->type_atlas.glyphs, "01CDEGHIMNORSTUY") << "the house corners, upper-cased, in code unit order";
  EXPECT_GT(s->type_runs, 40u);
  // "000 marks  frame 000" has 16 characters that are not spaces.
  EXPECT_EQ(s->label_runs, 16u) << "the data line";
  EXPECT_EQ(s->words.size(), 6u * 20);
}

}  // namespace

namespace {

using namespace qv::fx::brand_generator2;

TEST(BrandGenerator2Still, HostileSizesAndLabelText) {
  // A pixel scale that makes only the height overflow: the inner height is
  // infinite, so the ruler rows are too; the letters still stop at "Z" and the
  // runs at the section's room.
  const nlohmann::json rulers = {{"rulers", true}, {"__pixelScale", 1e-307}};
  const auto request = atlas_request_sized(rulers, kDefaults, {16, 64});
  EXPECT_EQ(request[0]["glyphs"], "0123456789,-. #ABCDEFGHIJKLMNOPQRSTUVWXYZaefkmrs");
  // 16 / 1e-307 is 1.6e308 and still fits a double, whose largest value is about 1.8e308; 64 /
  // 1e-307 does not and becomes infinity.
  const auto tall = still(rulers, 16 / 1e-307, 64 / 1e-307);
  ASSERT_TRUE(tall.ok()) << tall.message();
  EXPECT_TRUE(std::isinf(tall->sheet.ih));
  EXPECT_EQ(tall->label_runs, kMaxRuns);

  // Label words with more distinct characters than the advances section holds.
  std::u32string many;
  for (char32_t c = 0x4E00; c < 0x4E00 + 300; ++c) many.push_back(c);
  Faces faces = faces_for({"undefined"});
  faces.use_face_advances("undefined", many, std::vector<double>(many.size(), 1.0));
  std::string text;
  // Ten characters a word stay below the 16-glyph limit, so no word is cut, and the 300 characters
  // make 30 words.
  for (size_t i = 0; i < many.size(); i += 10) text += to_utf8(many.substr(i, 10)) + ",";
  const nlohmann::json words = {{"labelWords", text}};
  const auto s = make_still(words, kDefaults, 64, 64, 1, faces, {});
  ASSERT_TRUE(s.ok()) << s.message();
  EXPECT_EQ(s->advances.size(), 128u) << "the advances section has room for 128 glyphs";

  // Megabytes of label and corner text: the label atlas keeps what labels show,
  // the type atlas every distinct corner character.
  std::u32string wide;
  // These characters take four UTF-8 bytes each, so either text is 800,000 bytes long.
  for (char32_t c = 0x10000; c < 0x10000 + 200000; ++c) wide.push_back(c);
  const nlohmann::json huge = {{"labelWords", to_utf8(wide)}, {"topLeft", to_utf8(wide)}};
  const Glyphs g = brand2_glyphs(huge, brand2_params(huge, kDefaults), 1000, 1000);
  // The text has no comma and is one word, of which 16 characters are kept. The other 7 are the
  // letters "aefkmrs" seen in the atlas string above.
  EXPECT_EQ(g.label_chars.size(), kLabelFixed.size() + 16 + 7);
  EXPECT_EQ(g.type_chars.size(), wide.size());
}

}  // namespace

namespace {

using namespace qv::fx::brand_generator2;

// Four sets of values at seven sizes make 28 stills. Each must succeed and keep its lists within
// the fixed section sizes, whatever it draws.
TEST(BrandGenerator2Still, OddValuesStayInsideTheSections) {
  const double inf = std::numeric_limits<double>::infinity();
  const nlohmann::json odd[] = {
      {{"maxMarks", 1e300}, {"chainCount", 1e9}, {"gridColumns", -5}, {"spacing", -1}, {"rulers", true},
       {"construct", "rings"}, {"textLayout", "title"}, {"layout", "hex"}, {"dataLine", true}},
      {{"spacing", "x"}, {"markSize", nullptr}, {"margin", nlohmann::json::array()}, {"layout", "scatter"},
       {"construct", "chain"}, {"chainStep", 5}, {"chainRadius", 1e9}, {"chainDots", true}, {"chainLeaders", true}},
      {{"layout", "follow"}, {"spacing", 2}, {"markSize", 0}, {"rulers", 1}, {"gridColumns", 80},
       {"textLayout", "header"}, {"topLeft", nlohmann::json::object()}, {"bottomRight", {1, 2}}},
      {{"layout", "grid"}, {"spacing", 2}, {"labelWords", 12345}, {"caps", "yes"}, {"textLayout", 7}},
  };
  const double sizes[][2] = {{1920, 1080}, {1, 4096}, {4096, 1}, {0, 0}, {-100, 50}, {inf, 64}, {64, 1e300}};
  for (const auto& values : odd) {
    for (const auto& size : sizes) {
      const auto s = still(values, size[0], size[1]);
      ASSERT_TRUE(s.ok()) << s.message() << " at " << size[0] << " x " << size[1] << " for " << values.dump();
      EXPECT_LE(s->site_count, kMaxSites);
      if (s->computed) {
        EXPECT_LE(s->computed->sites.size(), kMaxSites * 8);
        EXPECT_LE(s->computed->order.size(), kMaxSites);
      }
      EXPECT_LE(s->words.size(), kMaxWords * 20);
      EXPECT_LE(s->advances.size(), kMaxAdvances);
      EXPECT_LE(s->runs.size(), kMaxRuns * 8);
      EXPECT_LE(s->build.items.size(), kMaxBuildItems);
      const qv::Size a = analysis_size(s->analysis_height);
      // NaN is tested first because std::min would hand it on. The cap at 2^32 - 1 comes before
      // the cast, since converting a larger double to uint32_t is undefined.
      EXPECT_EQ(a.height, std::isnan(s->analysis_height) ? 0u : static_cast<uint32_t>(std::min(s->analysis_height, 4294967295.0)));
    }
  }
}

}  // namespace
