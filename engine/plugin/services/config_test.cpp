/*
 * Tests the small helpers behind the services: calendar numbers, host and graphics vendor names,
 * fault codes, system facts, text copying, JSON, versions and the account file. Many are tables
 * whose rows carry an input, the expected result and often a reason that is printed on failure.
 * The fault test depends on per-thread state and on its own source line, and the account test sets
 * real file modes.
 */
#include <sys/stat.h>

#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "base/fault.h"
#include "plugin/services/account_access.h"
#include "plugin/services/failures.h"
#include "plugin/services/fault_hook.h"
#include "plugin/services/machine.h"
#include "plugin/services/report.h"
#include "plugin/services/service_config.h"
#include "plugin/services/test_server.h"
#include "plugin/services/text_out.h"
#include "plugin/services/update.h"

namespace qv::services {
namespace {

using testing::day_from_date;

// Weeks start on Monday and follow (day + 3) / 7: day 3 gives 6 / 7 = 0, day 4 gives 7 / 7 = 1.
// Months follow 12 * year + month - 1, so January 1970 is 23640 and December 2025 is 24300 + 11 =
// 24311. One millisecond before the epoch falls in December 1969, 23628 + 11 = 23639.
TEST(Calendar, DayWeekMonth) {
  struct Row {
    int64_t ms;
    int64_t day, week, month;
    const char* why;
  } rows[] = {
      {0, 0, 0, 23640, "1 January 1970, a Thursday, is in week 0"},
      {4 * 86400000LL, 4, 1, 23640, "5 January 1970, a Monday, starts week 1"},
      {3 * 86400000LL + 86399999, 3, 0, 23640, "the last millisecond of Sunday 4 January"},
      {-1, -1, 0, 23639, "before the epoch rounds toward minus infinity"},
      {day_from_date(2025, 12, 31) * 86400000LL, day_from_date(2025, 12, 31), (day_from_date(2025, 12, 31) + 3) / 7,
       24311, "December 2025"},
      {day_from_date(2024, 2, 29) * 86400000LL, day_from_date(2024, 2, 29), (day_from_date(2024, 2, 29) + 3) / 7,
       12 * 2024 + 1, "a leap day"},
  };
  for (const Row& r : rows) {
    const int64_t day = day_of(r.ms);
    EXPECT_EQ(day, r.day) << r.why;
    EXPECT_EQ(week_of(day), r.week) << r.why;
    EXPECT_EQ(month_of(day), r.month) << r.why;
  }
}

TEST(HostOf, Names) {
  struct Row {
    const char* name;
    Host host;
  } rows[] = {
      {"DaVinci Resolve", Host::resolve},    {"Adobe Premiere Pro", Host::premiere},
      {"AfterFX", Host::aftereffects},       {"aerender", Host::aftereffects},
      {"Adobe After Effects 2024", Host::aftereffects}, {"services_test", Host::other},
      {"", Host::other},
  };
  for (const Row& r : rows) EXPECT_EQ(host_of_name(r.name), r.host) << r.name;
  // Both Adobe hosts share one word. Host::other has none and gives a null pointer, which a caller
  // must test before using it as text.
  EXPECT_STREQ(family_word(Host::premiere), "adobe");
  EXPECT_STREQ(family_word(Host::aftereffects), "adobe");
  EXPECT_STREQ(family_word(Host::resolve), "resolve");
  EXPECT_EQ(family_word(Host::other), nullptr);
}

TEST(Vendor, AdapterNames) {
  struct Row {
    const char* name;
    const char* word;
  } rows[] = {
      {"AMD Radeon Pro 5500M", "amd"}, {"Apple M2", "apple"},       {"Microsoft Basic Render Driver", "software"},
      {"", "other"},                   {"NVIDIA GeForce", "nvidia"}, {"GeForce GTX 1080", "nvidia"},
      {"Intel Iris", "intel"},         {"llvmpipe", "other"},
  };
  for (const Row& r : rows) EXPECT_EQ(usage::vendor(r.name), r.word) << r.name;
}

TEST(FaultHook, PanicCodes) {
  struct Row {
    const char* path;
    uint32_t line;
    const char* code;
    const char* why;
  } rows[] = {
      {"engine/plugin/services/usage.cpp", 812, "PANIC_USAGE_812", "folder and extension dropped"},
      {"usage.cpp", 3, "PANIC_USAGE_3", "no folder: the whole name"},
      {"C:\\src\\moves.cpp", 88, "PANIC_MOVES_88", "backslash folders"},
      {"my-mod.beta", 1, "PANIC_MYMODBETA_1", "'-' and '.' dropped"},
      {"a/abcdefghijklmnopqrstuvwxyzabcdefghijklmnopqrstuvwxyz.h", 7,
       "PANIC_ABCDEFGHIJKLMNOPQRSTUVWXYZABCDEFGHIJKLMN_7", "cut to 40 kept characters"},
  };
  // The longest name has 52 letters; the cut leaves one alphabet and a to n, 26 + 14 = 40. The
  // limit applies to the name, not to the prefix or the line number.
  for (const Row& r : rows) EXPECT_EQ(usage::panic_code(r.path, r.line), r.code) << r.why;
}

TEST(FaultHook, CodeIsTakenOnTheFaultingThreadOnly) {
  usage::install_panic_hook();
  uint32_t line = 0;
  try {
    // The fault must be raised on the line right after this one, since the expected code is built
    // from that number.
    line = __LINE__ + 1;
    usage::raise_fault("boom");
  } catch (const Fault& f) {
    EXPECT_STREQ(f.what(), "boom");
  }
  std::string other;
  // Asked from another thread first, while this thread's record is still waiting; the later calls
  // show that it was neither visible there nor used up.
  std::thread([&] { other = usage::code_of("internal error: boom"); }).join();
  EXPECT_EQ(other, "PANIC") << "another thread has no recorded fault";
  EXPECT_EQ(usage::code_of("internal error: boom"), "PANIC_CONFIG_TEST_" + std::to_string(line));
  EXPECT_EQ(usage::code_of("internal error: boom"), "PANIC") << "the code is taken once";
}

TEST(Machine, Facts) {
  EXPECT_EQ(os_from_raw("13.6.7"), "13.6");
  // The explicit length 8 keeps the two NULs at the end, which must not reach the result.
  EXPECT_EQ(os_from_raw(std::string("14.5.1\0\0", 8)), "14.5");
  EXPECT_EQ(os_from_raw("15"), "15");
  EXPECT_EQ(os_from_raw("12"), "12");
  const std::string arch = processor_word();
  EXPECT_TRUE(arch == "arm64" || arch == "x64");
  EXPECT_FALSE(os_text().empty());
}

TEST(Text, CopyOutCutsAtCharacterBoundary) {
  struct Row {
    std::string text;
    size_t cap;
    std::string expected;
    const char* why;
  } rows[] = {
      {"10.2.3", 4, "10.", "three bytes and a NUL"},
      {"h\xC3\xA9llo", 3, "h", "the cut falls inside a two-byte character"},
      {"h\xC3\xA9llo", 4, "h\xC3\xA9", "the whole character fits"},
      {"abc", 1, "", "capacity one writes only the NUL"},
      {"abc", 10, "abc", "room to spare"},
  };
  for (const Row& r : rows) {
    char buf[16];
    // With the buffer full of x, the terminator that ends the text read back must come from
    // copy_out.
    std::memset(buf, 'x', sizeof buf);
    copy_out(buf, r.cap, r.text);
    EXPECT_EQ(std::string(buf), r.expected) << r.why;
  }
  char untouched[4] = {'x', 'x', 'x', 'x'};
  copy_out(untouched, 0, "abc");
  EXPECT_EQ(untouched[0], 'x') << "zero capacity writes nothing";
  copy_out(nullptr, 8, "abc");
  // The literal is split because a hexadecimal escape takes as many digits as follow, and b is
  // one. The lone 0xFF becomes U+FFFD, which is EF BF BD in UTF-8.
  EXPECT_EQ(utf8_valid("a\xFF" "b"), "a\xEF\xBF\xBD" "b");
}

TEST(Text, DisplayTextDropsControlsAndCaps) {
  // Of the colour sequence just the escape byte goes; the printable [31m after it stays.
  EXPECT_EQ(display_text("line\none\x1b[31m\x7f", 100), "lineone[31m");
  EXPECT_EQ(display_text(std::string(500, 'a'), 200).size(), 200u);
  EXPECT_EQ(display_text("\xC3\xA9\xC3\xA9\xC3\xA9", 2), "\xC3\xA9\xC3\xA9") << "counts characters, not bytes";
}

TEST(Json, CompactWithSortedKeys) {
  nlohmann::json j;
  j["zeta"] = 1;
  j["alpha"] = {{"b", 2}, {"a", 1}};
  EXPECT_EQ(compact(j), R"({"alpha":{"a":1,"b":2},"zeta":1})");
  EXPECT_TRUE(int_equals(nlohmann::json::parse("5"), 5));
  EXPECT_FALSE(int_equals(nlohmann::json::parse("5.0"), 5)) << "a fraction part never equals";
  EXPECT_FALSE(int_equals(nlohmann::json::parse("5e0"), 5)) << "an exponent never equals";
  EXPECT_FALSE(int_equals(nlohmann::json::parse("\"5\""), 5));
}

TEST(Version, Texts) {
  // The row with 4294967296 holds 2^32, one more than an unsigned 32-bit number can take.
  struct Row {
    const char* text;
    bool valid;
    usage::Version v;
  } rows[] = {
      {"1.4.2", true, {1, 4, 2}},     {"2.0.0-rc1", true, {2, 0, 0}}, {"2.1.0-beta", true, {2, 1, 0}},
      {"+1.2.3", true, {1, 2, 3}},    {"2.0", false, {}},             {"2.0.0.1", false, {}},
      {"v1.0.0", false, {}},          {"1..2", false, {}},            {"4294967296.0.0", false, {}},
      {"", false, {}},                {"1.2.x", false, {}},
  };
  for (const Row& r : rows) {
    const auto v = usage::version_of(r.text);
    EXPECT_EQ(v.has_value(), r.valid) << r.text;
    // The check above does not stop the test, so v is tested again before it is dereferenced.
    if (v && r.valid) {
      EXPECT_EQ(*v, r.v) << r.text;
    }
  }
  // As text, 1.10.0 would sort before 1.9.3, because 1 precedes 9.
  EXPECT_LT(*usage::version_of("1.9.3"), *usage::version_of("1.10.0")) << "numbers, not text";
}

TEST(AccountFile, OnlyItsOwnerMayReadIt) {
  testing::TempDir dir;
  const auto path = dir.path() / "account";
  // The temporary stream closes at the end of this statement, so the token is written out before
  // the loop changes modes and reads it.
  std::ofstream(path) << "tok-123\n";
  struct Row {
    mode_t mode;
    bool ok;
    const char* why;
  } rows[] = {
      {0600, true, "owner only"},
      {0400, true, "owner read only"},
      {0640, false, "group may read"},
      {0604, false, "others may read"},
      {0620, false, "group may write"},
  };
  for (const Row& r : rows) {
    chmod(path.c_str(), r.mode);
    const auto token = token_from_file(path);
    EXPECT_EQ(token.ok(), r.ok) << r.why;
    if (token.ok()) {
      EXPECT_EQ(token.value(), "tok-123");
    }
    if (!token.ok()) {
      // A refusal must not repeat the token in its message.
      EXPECT_EQ(token.message().find("tok-123"), std::string::npos);
    }
  }
  EXPECT_FALSE(token_from_file(dir.path() / "missing").ok());
}

}  // namespace
}  // namespace qv::services
