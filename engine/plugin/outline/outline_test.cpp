/*
 * Checks the outline fonts at two levels: real sets of the embedded data, fetched by slug through
 * `font`, and a tiny JSON font whose results can be worked out by hand. The tests on the tiny font
 * follow the data inward, from `parse_font` through advances, coverage and paths, then outline
 * text, flattening and raw inflation. The embedded fonts are shared for the whole process, so the
 * tests compare pointers as well as values and leave the fonts unchanged.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "plugin/outline/outline_font.h"

namespace qv::outlines {
namespace {

// Views the string's bytes in place, without a copy, so the string has to live until `parse_font`
// returns.
std::optional<OutlineFont> parse_text(const std::string& json) {
  return parse_font({reinterpret_cast<const uint8_t*>(json.data()), json.size()});
}

// Em of 1000 font units (resolution 720), so numbers read as thousandths.
const char* kSmall = R"({"resolution": 720, "ascender": 800, "descender": -200, "glyphs": {
  "?": {"ha": 500, "o": "m 0 0 l 400 0 l 400 700 l 0 700 z"},
  "a": {"ha": 600, "o": "m 100 0 l 500 0 l 500 500 z"},
  "c": {"ha": 300, "o": "q 200 0 100 -100"},
  "e": {"ha": 250, "o": ""},
  "skip": 5}})";

// Walks through the whole embedded set, so one row that does not inflate or parse fails here with
// its slug in the message.
TEST(OutlineFontTest, EmbeddedSetsLoadOnceAndByExactSlug) {
  const OutlineFont* a = font("inter");
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a, font("inter"));  // one shared font per slug
  EXPECT_EQ(font("INTER"), nullptr);
  EXPECT_EQ(font("no-such-font"), nullptr);
  EXPECT_EQ(slugs().size(), 57u);
  for (std::string_view slug : slugs()) {
    const OutlineFont* f = font(slug);
    ASSERT_NE(f, nullptr) << slug;
    EXPECT_GE(f->glyphs.size(), 190u) << slug;
    // The converter tries 95 ASCII, 96 Latin-1 and 16 punctuation characters, 207 in all, so a set
    // it wrote cannot hold more.
    EXPECT_LE(f->glyphs.size(), 207u) << slug;
    // These two are the fallbacks' anchors: "?" stands in for missing characters, while a missing
    // space gets a fixed advance instead.
    EXPECT_TRUE(f->glyphs.count("?") && f->glyphs.count(" ")) << slug;
    EXPECT_GT(f->ascender, 0) << slug;
    EXPECT_LE(f->descender, 0) << slug;  // Press Start 2P sits on the baseline
  }
}

TEST(OutlineFontTest, ThreadsShareOneInflatedFont) {
  // Both vectors get their full size before the threads start. Each thread writes only its own
  // index, so no lock is needed and nothing is reallocated under a running thread.
  std::vector<const OutlineFont*> seen(8);
  std::vector<std::optional<InkBox>> inks(8);
  std::vector<std::thread> threads;
  for (size_t i = 0; i < seen.size(); ++i) {
    threads.emplace_back([&, i] {
      seen[i] = font("lora");
      // Goes through the glyph's once-only ink box, so the threads meet there as well as in the
      // loading of the font.
      if (seen[i]) inks[i] = seen[i]->text_bounds("Q");
    });
  }
  // Joining has to come before the first ASSERT: it makes the threads' writes visible here, and an
  // early return with a joinable thread would end the process.
  for (auto& t : threads) t.join();
  ASSERT_NE(seen[0], nullptr);
  for (size_t i = 1; i < seen.size(); ++i) {
    EXPECT_EQ(seen[i], seen[0]);
    ASSERT_TRUE(inks[i]);
    // Exact equality is right, since every thread reads the same stored box and does the same
    // arithmetic on it.
    EXPECT_EQ(inks[i]->max_y, inks[0]->max_y);
  }
}

TEST(OutlineFontTest, AdvancesAndBoundsOfARealSet) {
  const OutlineFont* f = font("jetbrains-mono");
  ASSERT_NE(f, nullptr);
  // A monospace face: every letter has the same advance, 0.6 em.
  EXPECT_NEAR(f->advance("M"), 0.6, 0.002);
  EXPECT_DOUBLE_EQ(f->advance("i"), f->advance("M"));
  EXPECT_DOUBLE_EQ(f->text_width("MiM"), 3 * f->advance("M"));
  // A character without a glyph advances like "?".
  EXPECT_DOUBLE_EQ(f->advance("\xe3\x82\xa2"), f->advance("?"));
  auto h = f->text_bounds("H");
  ASSERT_TRUE(h);
  // With y growing downwards, the top of a letter is the negative side, so "less than -0.6" means
  // taller than 0.6 em.
  EXPECT_LT(h->min_y, -0.6);  // cap height above the baseline (y down)
  EXPECT_NEAR(h->max_y, 0, 0.01);
  auto hh = f->text_bounds("HH");
  ASSERT_TRUE(hh);
  EXPECT_NEAR(hh->max_x - h->max_x, f->advance("H"), 1e-9);  // second H at the first's advance
  EXPECT_FALSE(f->text_bounds("  "));                          // spaces have no ink
  EXPECT_TRUE(f->covers("Hello, world!"));
  // Coverage ignores the "?" fallback: the same character has an advance above and still counts as
  // not covered.
  EXPECT_FALSE(f->covers("\xe3\x82\xa2"));
}

TEST(OutlineFontTest, ParseFontUnitsAndFallbacks) {
  auto f = parse_text(kSmall);
  ASSERT_TRUE(f);
  // An em is resolution / 0.72 font units, so 720 gives 1000 and the ascender of 800 becomes 0.8
  // em.
  EXPECT_DOUBLE_EQ(f->em, 1000);
  EXPECT_DOUBLE_EQ(f->ascender, 0.8);
  EXPECT_DOUBLE_EQ(f->descender, -0.2);
  EXPECT_EQ(f->glyphs.size(), 4u);  // "skip" is not an object
  struct Row {
    const char* c;
    double advance;
    const char* why;
  } rows[] = {
      {"a", 0.6, "own glyph"},
      {"z", 0.5, "missing glyph advances like ?"},
      {" ", 0.28, "a missing space is 0.28 em"},
      {"e", 0.25, "an empty outline still has its advance"},
  };
  for (const Row& r : rows) EXPECT_DOUBLE_EQ(f->advance(r.c), r.advance) << r.why;
  EXPECT_TRUE(f->covers("a a"));
  EXPECT_FALSE(f->covers("a\xe2\x82\xac"));  // the euro sign has no glyph, though "?" would draw
  EXPECT_TRUE(f->covers(""));
  EXPECT_FALSE(f->path("e"));  // no commands: nothing to draw
  EXPECT_TRUE(f->path("z"));   // drawn as "?"
  // A missing space does not borrow the outline of "?", just as it gets 0.28 em above and not the
  // 0.5 of "?".
  EXPECT_FALSE(f->path(" "));
}

// Resolutions that are missing, zero or negative act as 1000, which is 1000 / 0.72 = 1388.89 units
// per em; the text " 500 " is read as a number and gives 694.44. Only a missing or wrongly typed
// "glyphs", or broken JSON, rejects the font.
TEST(OutlineFontTest, ParseFontRejectsAndResolutions) {
  struct Row {
    std::string json;
    bool ok;
    double em;
    const char* why;
  } rows[] = {
      {R"({"glyphs": {}})", true, 1388.888888888889, "no resolution"},
      {R"({"resolution": " 500 ", "glyphs": {}})", true, 694.4444444444445, "numeric text"},
      {R"({"resolution": -3, "glyphs": {}})", true, 1388.888888888889, "negative"},
      {R"({"resolution": 0, "glyphs": {}})", true, 1388.888888888889, "zero"},
      {R"({"resolution": 1000})", false, 0, "no glyphs"},
      {R"({"glyphs": []})", false, 0, "glyphs not an object"},
      {R"({"glyphs": {)", false, 0, "bad JSON"},
  };
  for (const Row& r : rows) {
    auto f = parse_text(r.json);
    ASSERT_EQ(f.has_value(), r.ok) << r.why;
    // Rejected rows have no font to look into; their `em` of 0 is only a filler.
    if (f) {
      EXPECT_NEAR(f->em, r.em, 1e-9) << r.why;
    }
  }
  auto empty = parse_text(R"({"glyphs": {}})");
  // Without even a "?" glyph the last fallback applies, for letters as well as for spaces.
  EXPECT_DOUBLE_EQ(empty->advance("a"), 0.28);
  EXPECT_TRUE(empty->covers("   "));
  EXPECT_FALSE(empty->covers("a"));
}

// A fault never rejects the whole outline: the commands completed before it are kept, and the one
// being read is dropped with all that follows.
TEST(OutlineFontTest, ParseOutlineStopsAtTheFirstFault) {
  struct Row {
    const char* text;
    size_t commands;
    const char* why;
  } rows[] = {
      {"m 0 0 l 100 0 l 100 x l 0 100 z", 2, "an unreadable number drops the command and the rest"},
      {"m 0 0 q 1 2 3 4 b 1 2 3 4 5 6 z", 4, "all kinds"},
      {"m 0 0 k 1 1", 1, "unknown letter ends"},
      {"m 0", 0, "text runs out"},
      {"mm 0 0", 0, "two-letter word ends"},
      {"  m  1e2  -5.5 ", 1, "exponents and signs read"},
  };
  for (const Row& r : rows) EXPECT_EQ(parse_outline(r.text).size(), r.commands) << r.why;
}

TEST(OutlineFontTest, CurveWithoutMoveStartsAtItsControlPoint) {
  auto f = parse_text(kSmall);
  auto p = f->path("c");
  ASSERT_TRUE(p);
  // Guards the two index reads below; an ASSERT stops the test where an EXPECT would go on to read
  // past the end.
  ASSERT_GE(p->points().size(), 2u);
  EXPECT_FLOAT_EQ(p->points()[0], 0.1f);  // control point (100, -100) in em, y flipped
  EXPECT_FLOAT_EQ(p->points()[1], 0.1f);
  // The ink box flattens from the origin instead: (0,0) to (200,0) through (100,-100).
  auto ink = f->ink(*f->glyphs.at("c"));
  ASSERT_TRUE(ink);
  // In "q 200 0 100 -100" the end point comes first and the control point second, so the curve
  // ends at x = 200, or 0.2 em.
  EXPECT_DOUBLE_EQ(ink->max_x, 0.2);
  EXPECT_NEAR(ink->max_y, 0.05, 1e-3);  // the curve dips to y = -50 at most (y down: +0.05)
}

TEST(OutlineFontTest, FlattenStepCounts) {
  // Each polyline is a flat list of x, y pairs, so half its length is its number of points.
  auto count = [](const std::vector<std::vector<double>>& lines) {
    size_t n = 0;
    for (auto& l : lines) n += l.size() / 2;
    return n;
  };
  // `points` includes the starting point: a quadratic of two steps gives 1 + 2 = 3, and the
  // 64-step limit gives 65. In the row with z, the first polyline has two points and is dropped,
  // leaving (5,5), (6,6) and (7,7).
  struct Row {
    const char* outline;
    size_t lines, points;
    const char* why;
  } rows[] = {
      {"m 0 0 q 1 0 0.5 0", 1, 3, "a short quadratic still gives two points"},
      {"m 0 0 b 1 0 0.3 0 0.6 0", 1, 4, "a short cubic gives three"},
      {"m 0 0 l 1 1", 0, 0, "two points are dropped"},
      {"m 0 0 l 1 1 z l 5 5 l 6 6 l 7 7", 1, 3, "after z a new polyline starts"},
      {"m 0 0 q 20000 0 10000 10000", 1, 65, "long curves stop at 64 steps"},
  };
  for (const Row& r : rows) {
    auto lines = flatten(parse_outline(r.outline), 2);
    EXPECT_EQ(lines.size(), r.lines) << r.why;
    EXPECT_EQ(count(lines), r.points) << r.why;
  }
}

TEST(OutlineFontTest, InflateRawRefusesBrokenData) {
  const uint8_t junk[] = {0xff, 0xff, 0xff, 0x00};
  EXPECT_FALSE(inflate_raw(junk));
  const uint8_t stored_abc[] = {0x01, 0x03, 0x00, 0xfc, 0xff, 'a', 'b', 'c'};  // one stored block
  // A stored block carries its bytes uncompressed, so the expected text can be read straight from
  // the input.
  auto out = inflate_raw(stored_abc);
  ASSERT_TRUE(out);
  EXPECT_EQ(std::string(out->begin(), out->end()), "abc");
}

}  // namespace
}  // namespace qv::outlines
