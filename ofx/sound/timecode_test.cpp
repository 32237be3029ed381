#include "sound/timecode.h"

#include <gtest/gtest.h>

namespace qvsound {
namespace {

TEST(Timecode, ReadsTypedStarts) {
  struct Row {
    const char* text;
    double rate;
    bool ok;
    double seconds;
    const char* why;
  } rows[] = {
      {"1:30", 25, true, 1 + 30.0 / 25, "missing leading groups are 0"},
      {"01000000", 25, true, 3600, "digits in pairs: one hour"},
      {"0130", 25, true, 1 + 30.0 / 25, "1 second and 30 frames"},
      {"-5", 25, true, -0.2, "minus five frames"},
      {" +00:00:02:00\t", 25, true, 2, "blanks trimmed, a plus sign"},
      {"1.2;3:4", 30, true, ((1 * 60 + 2) * 60 + 3 + 4.0 / 30), "every separator"},
      {"1234567890", 25, true, (1234 * 60 + 56) * 60 + 78 + 90.0 / 25, "pairs before the last three are the hours"},
      {"00:00:01:00", 23.976, true, 24 / 23.976, "frames a second rounded for the count"},
      {"10", 0, true, 10.0 / 24, "no rate counts 24"},
      {"1::2", 25, false, 0, "an empty group"},
      {"1:2:3:4:5", 25, false, 0, "five groups"},
      {"1a", 25, false, 0, "a letter"},
      {"", 25, false, 0, "empty"},
      {"  ", 25, false, 0, "blanks only"},
      {"-", 25, false, 0, "a sign only"},
      {"1:", 25, false, 0, "an empty last group"},
  };
  for (const Row& r : rows) {
    double s = -99;
    ASSERT_EQ(read_timecode(r.text, r.rate, &s), r.ok) << r.text << ": " << r.why;
    if (r.ok) {
      EXPECT_NEAR(s, r.seconds, 1e-9) << r.text << ": " << r.why;
    }
  }
}

}  // namespace
}  // namespace qvsound
