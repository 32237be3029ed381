/*
 * Runs parse_args and parse_seconds over tables of inputs and compares the results, down to the
 * exact error text. A complete valid command line serves as the base; with() appends further
 * options to a copy, so a row shows just what it changes. Since a later option replaces an earlier
 * one, appending is also how a base value is overridden.
 */
#include "find/args.h"

#include <cmath>

#include <gtest/gtest.h>

namespace qvvoice {
namespace {

// Nine elements, so what with() appends starts at the tenth. In the row with \xff, --url is
// argument 10 and its value argument 11: the message counts from one, without the program's name.
const std::vector<std::string> base = {"find", "--song", "s.mp3", "--model", "m", "--out", "o.json", "--tune", "t"};

std::vector<std::string> with(std::vector<std::string> extra) {
  auto args = base;
  args.insert(args.end(), extra.begin(), extra.end());
  return args;
}

TEST(ParseArgs, Failures) {
  struct Row {
    std::vector<std::string> args;
    std::string error;
    const char* why;
  } rows[] = {
      {{}, std::string(usage_text), "no command"},
      {{"separate"}, std::string(usage_text), "another command"},
      {{"find", "--song"}, "--song needs a value", "option without its value"},
      {{"find", "--bogus"}, "--bogus needs a value", "the value test comes first"},
      {{"find", "--bogus", "x"}, "unknown --bogus", "an unknown option"},
      {{"find", "--SONG", "x"}, "unknown --SONG", "matched case-sensitively"},
      {{"find", "--out", "o", "--tune", "t"}, "--song is missing", "first missing option"},
      {{"find", "--song", "s", "--out", "o", "--tune", "t"}, "--model is missing", "then the model"},
      {{"find", "--song", "s", "--model", "m", "--tune", "t"}, "--out is missing", "then the record"},
      {{"find", "--song", "s", "--model", "m", "--out", "o"}, "--tune is missing", "then the tuning folder"},
      {with({"--from", "10s"}), "--from is not a number", "a unit after the number"},
      {with({"--to", " 1"}), "--to is not a number", "no spaces"},
      {with({"--to", "0x10"}), "--to is not a number", "no hexadecimal"},
      {{"find", "--song", "s", "--model", "m", "--out", "a\nb", "--tune", "t"}, "--out holds a line feed",
       "the done line stays one line"},
      {with({"--url", "\xff"}), "argument 11 is not UTF-8 text", "arguments are UTF-8"},
  };
  for (const auto& r : rows) {
    auto parsed = parse_args(r.args);
    ASSERT_FALSE(parsed.ok()) << r.why;
    EXPECT_EQ(parsed.message(), r.error) << r.why;
  }
  // The rows compare with usage_text itself and so pass whatever it says; the length catches an
  // edit that adds or drops characters.
  EXPECT_EQ(usage_text.size(), 121u);
}

TEST(ParseArgs, Values) {
  // Pairs are taken strictly two by two: the second --to is the value of the first, and --song
  // after it is an option again.
  auto parsed = parse_args(with({"--from", "1e1", "--to", "--to", "--song", "again.wav", "--stems", "--url", "--url", "u"}));
  ASSERT_FALSE(parsed.ok()) << "--to's value --to is no number";
  parsed = parse_args(with({"--from", "1e1", "--song", "again.wav", "--stems", "--url", "--url", "u"}));
  ASSERT_TRUE(parsed.ok()) << parsed.message();
  EXPECT_EQ(parsed->from, 10.0);
  EXPECT_EQ(parsed->song, "again.wav") << "a repeated option keeps its last value";
  EXPECT_EQ(parsed->stems, "--url") << "a value may begin with --";
  EXPECT_EQ(parsed->url, "u");
  EXPECT_FALSE(parsed->to.has_value());
}

TEST(ParseSeconds, AcceptedForms) {
  struct Row {
    std::string text;
    std::optional<double> want;
  } rows[] = {
      {"0", 0.0},       {"-2.5", -2.5},    {"+.5", 0.5},     {"5.", 5.0},       {"1E-1", 0.1},  {"Infinity", INFINITY},
      {"-inf", -INFINITY}, {"", std::nullopt}, {".", std::nullopt}, {"1e", std::nullopt}, {"e5", std::nullopt},
      {"1.2.3", std::nullopt}, {"infinite", std::nullopt},
  };
  for (const auto& r : rows) EXPECT_EQ(parse_seconds(r.text), r.want) << r.text;
  // NaN is unequal to itself, so it cannot be a row of the table, where EXPECT_EQ would fail.
  auto nan = parse_seconds("NaN");
  ASSERT_TRUE(nan.has_value());
  EXPECT_TRUE(std::isnan(*nan));
}

}  // namespace
}  // namespace qvvoice
