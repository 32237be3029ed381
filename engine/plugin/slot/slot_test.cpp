/*
 * Checks the slot document reader and its helpers against tables of literal inputs, with a reason
 * on most rows that is printed when the row fails. Whole documents are compared through
 * `Doc::text()` instead of member by member, so the table test leans on the separate test of that
 * text's names, order and number precision. Colours, colour lists, reaction pointers and clip
 * frame numbers are compared with expected values directly. The tests share no state, so they may
 * run in any order.
 */
#include "plugin/slot/slot.h"

#include <gtest/gtest.h>

#include <limits>

namespace qv {
namespace {

using nlohmann::json;
constexpr double d = default_background_channel;
using Rgba = std::array<double, 4>;

TEST(Doc, DefaultDocument) {
  Doc doc = Doc::default_doc();
  EXPECT_EQ(doc.background, (Rgba{d, d, d, 1}));
  EXPECT_FALSE(doc.transparent);
  EXPECT_TRUE(doc.tone_enabled);
  EXPECT_EQ(doc.exposure, 0);
  EXPECT_EQ(doc.lift, 0);
  EXPECT_EQ(doc.contrast, 1);
  EXPECT_EQ(doc.saturation, 1);
  EXPECT_EQ(doc.loop_seconds, 6);
  EXPECT_EQ(doc.light, 1);
  EXPECT_EQ(doc.render_scale, 1);
  EXPECT_FALSE(doc.sound.has_value());
  // Exact, not approximate: 10 / 255 = 0.0392157 lies on the linear part of the sRGB curve (up to
  // 0.04045), so decoding is the plain division by 12.92, which gives 0.00303527.
  EXPECT_EQ(d, 10.0 / 255.0 / 12.92);
  // An empty object and values that are no object at all take the same path to the defaults; none
  // of them is a failure.
  for (const json& v : {json::object(), json(5), json::array()})
    EXPECT_EQ(doc_from(v).text(), doc.text()) << v.dump() << " reads as the default document";
}

TEST(Doc, Members) {
  struct Case {
    json doc;
    Doc expected;
    const char* why;
  };
  // Starts from the defaults and applies one change, so a row names just the members its input
  // should alter and the rest are still compared.
  auto with = [](auto change) {
    Doc x;
    change(x);
    return x;
  };
  Case cases[] = {
      {{{"transparent", true}}, with([](Doc& x) { x.transparent = true; }), "only true is transparent"},
      {{{"transparent", "true"}}, Doc{}, "a text is not true"},
      {{{"transparent", 1}}, Doc{}, "nor is 1"},
      {{{"tonemap", {{"enabled", 0}}}}, Doc{}, "0 keeps tone mapping on"},
      {{{"tonemap", {{"enabled", false}}}}, with([](Doc& x) { x.tone_enabled = false; }), "false turns it off"},
      {{{"tonemap", json::object()}}, Doc{}, "empty tonemap reads 0, 0, 1, 1"},
      {{{"tonemap", {{"exposure", 1.5}, {"lift", -0.1}, {"contrast", "2"}, {"saturation", 0.5}}}},
       with([](Doc& x) {
         // Contrast is not set here: the text "2" is not converted to a number and leaves 1, while
         // the valid members beside it are still taken. One unusable member does not discard its
         // object.
         x.exposure = 1.5;
         x.lift = -0.1;
         x.saturation = 0.5;
       }),
       "numbers taken, a text contrast reads 1"},
      {{{"tonemap", 7}}, Doc{}, "a tonemap of another type is an empty object"},
      {{{"loopSeconds", 0}}, Doc{}, "0 reads 6"},
      {{{"loopSeconds", -3}}, Doc{}, "negative reads 6"},
      {{{"loopSeconds", "4"}}, Doc{}, "a text reads 6"},
      {{{"loopSeconds", 2.5}}, with([](Doc& x) { x.loop_seconds = 2.5; }), "2.5 taken"},
      {{{"light", -0.5}}, with([](Doc& x) { x.light = -0.5; }), "negative light stays in the document"},
      {{{"light", nullptr}}, Doc{}, "null reads 1"},
      {{{"renderScale", 0}}, Doc{}, "0 reads 1"},
      {{{"renderScale", 0.5}}, with([](Doc& x) { x.render_scale = 0.5; }), "0.5 taken"},
      {{{"transfer", 2}}, Doc{}, "transfer is not read"},
  };
  // The text names every member, so a row also fails when its input disturbs a member that it does
  // not mention.
  for (const Case& c : cases) EXPECT_EQ(doc_from(c.doc).text(), c.expected.text()) << c.why;
}

TEST(Doc, TextNamesMembersInOrder) {
  std::string t = Doc{}.text();
  size_t last = 0;
  for (const char* name : {"background", "transparent", "tone_enabled", "exposure", "lift", "contrast", "saturation",
                           "loop_seconds", "light", "render_scale", "sound"}) {
    // Each search starts at the beginning of the text, so a name written ahead of its predecessor
    // gives a smaller position and fails the order check below.
    size_t at = t.find(std::string(name) + ": ");
    ASSERT_NE(at, std::string::npos) << name;
    EXPECT_GE(at, last) << name;
    last = at;
  }
  Doc other;
  // Differs from the default 1 in the tenth decimal. A text with six decimals would print both as
  // 1.000000, and two different documents would compare equal.
  other.light = 1.0000000001;
  EXPECT_NE(other.text(), t) << "shortest round-trip numbers tell close values apart";
}

TEST(Paper, Colours) {
  const Rgba white{1, 1, 1, 1};
  const Rgba fallback{d, d, d, 1};
  // JSON text cannot spell NaN, but a value built in memory can hold it, so the reader's fallback
  // for non-finite elements can be tested.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    json value;
    Rgba expected;
    const char* why;
  } cases[] = {
      {"  ##fff  ", white, "three digits, two leading #, spaces around"},
      {"#FFFFFF", white, "six digits"},
      {"ffffff", white, "without #"},
      {"\u00a0#fff\u3000", white, "Unicode white space is trimmed"},
      {"#abcd", fallback, "four digits"},
      {"#ffffgf", fallback, "a non-hexadecimal character"},
      {"", fallback, "the empty text"},
      {"a\u00e9", fallback, "three bytes that are not three characters"},
      {"#0A0A0A", fallback, "the default itself"},
      {json::array({0.5, 2, -1}), {0.5, 2, -1, 1}, "linear, unclamped, alpha 1"},
      {json::array({0.5, "x", 0, nullptr}), {0.5, 0, 0, 1}, "a text reads 0, a null alpha 1"},
      {json::array({1, 1}), fallback, "fewer than three elements"},
      {json::array({0.1, 0.2, 0.3, 0.4, 9}), {0.1, 0.2, 0.3, 0.4}, "elements after the fourth ignored"},
      {json::array({nan, 0, 0, nan}), {0, 0, 0, 1}, "non-finite elements"},
      {5, fallback, "a number"},
      {json::object(), fallback, "an object"},
  };
  for (const Case& c : cases) EXPECT_EQ(paper(c.value), c.expected) << c.why;
  auto mid = paper("#808080");
  // The curved part of sRGB: 128 / 255 = 0.502, (0.502 + 0.055) / 1.055 = 0.528, and 0.528 to the
  // power 2.4 is about 0.216.
  EXPECT_DOUBLE_EQ(mid[0], std::pow((128.0 / 255 + 0.055) / 1.055, 2.4));
  EXPECT_EQ(paper("abc"), paper("#aabbcc")) << "abc expands to aabbcc";
  EXPECT_EQ(paper("##abc"), paper("aabbcc"));
}

// Pieces come out as written: "#a" is no valid colour and is still returned, so judging the pieces
// is left to whoever reads them.
TEST(Helpers, ColourListSplit) {
  struct Case {
    std::string text;
    std::vector<std::string> expected;
    const char* why;
  } cases[] = {
      {"#111, #222,,#333 ", {"#111", "#222", "#333"}, "comma and space, two commas, trailing space"},
      {"#111  #222\t#333,", {"#111", "#222", "#333"}, "runs of white space and a trailing comma"},
      {" , ,, ", {}, "only commas and spaces"},
      {"", {}, "empty"},
      {"#a\u2003#b", {"#a", "#b"}, "Unicode white space cuts"},
  };
  for (const Case& c : cases) EXPECT_EQ(split_colour_list(c.text), c.expected) << c.why;
}

TEST(Helpers, ReactionPointer) {
  const std::vector<std::string> two = {"a/b", "c~d"};
  EXPECT_EQ(reaction_pointer(two), "/a~1b/c~0d");
  const std::vector<std::string> none;
  EXPECT_EQ(reaction_pointer(none), "") << "a path of only \"params\" addresses the whole part";
  // Escaping in the other order would turn "~/" into "~~1" and then "~0~01", which a pointer
  // reader decodes as "~~1", not "~/".
  const std::vector<std::string> tilde_slash = {"~/"};
  EXPECT_EQ(reaction_pointer(tilde_slash), "/~0~1") << "~ escaped before /";
}

TEST(Helpers, ClipFrames) {
  EXPECT_EQ(clip_frame_index(0.5, 24), 12u);
  EXPECT_EQ(clip_frame_index(-3, 24), 0u) << "times before 0 read frame 0";
  // A product of 0.9999999 would floor to frame 0; with 1e-6 added it is 1.0000009 and gives frame
  // 1.
  EXPECT_EQ(clip_frame_index(1.0 / 3.0, 3), 1u) << "1e-6 absorbs the rounding below a whole frame";
  // The product exceeds the largest double and becomes infinity. Converting that straight to an
  // integer is undefined in C++, so the limit must apply before the conversion.
  EXPECT_EQ(clip_frame_index(1e300, 1e10), std::numeric_limits<uint64_t>::max()) << "saturates";
  EXPECT_EQ(clip_frame_index(std::numeric_limits<double>::quiet_NaN(), 24), 0u);

  std::vector<std::pair<uint64_t, std::string>> frames;
  // Frame 3 is stored between the two stores of frame 12, so the final order 3, 12 shows that the
  // old pair was removed and the new one appended, not overwritten in place.
  store_clip_frame(frames, 12, std::string("first"));
  store_clip_frame(frames, 3, std::string("three"));
  store_clip_frame(frames, 12, std::string("second"));
  ASSERT_EQ(frames.size(), 2u) << "one entry for frame 12";
  EXPECT_EQ(frames[0], (std::pair<uint64_t, std::string>{3, "three"}));
  EXPECT_EQ(frames[1], (std::pair<uint64_t, std::string>{12, "second"})) << "the later one, last";
}

}  // namespace
}  // namespace qv
