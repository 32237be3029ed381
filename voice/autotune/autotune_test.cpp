/*
 * Tests key normalisation, line splitting and merging on strings, then seeding on real temporary
 * folders. The shared sample lines differ in one respect each, such as spacing, value or checksum,
 * so a failing row points to one rule. The seeding tests read the files back as raw bytes and
 * provoke both failure texts.
 */
#include "autotune/autotune.h"

#include <fstream>
#include <iterator>
#include <thread>

#include <gtest/gtest.h>

#include "voice_testing.h"

namespace qvvoice {
namespace {

const std::string line_a = R"({"key":{"key":"conv a","checksum":"c1"},"value":{"fastest_index":0}})";
const std::string line_b = R"({"key":{"checksum":"c1","key":"conv b"},"value":{"fastest_index":1}})";
// Same key as line_b with other spacing, member order and value, so a merge must treat it as
// already built in.
const std::string line_b_other = R"({"value":{"fastest_index":2}, "key":{ "key":"conv b", "checksum":"c1" }})";
const std::string line_new = R"({"key":{"key":"conv new","checksum":"c1"},"value":{"fastest_index":3}})";
const std::string line_b_other_sum = R"({"key":{"key":"conv b","checksum":"c2"},"value":{}})";
const std::string builtin = line_a + "\n" + line_b + "\n";

TEST(TuningKey, SameValueWhateverTheSpacing) {
  EXPECT_EQ(tuning_key(line_b), tuning_key(line_b_other)) << "member order and spaces do not matter";
  // Pins the normal form itself: members sorted, no spaces.
  EXPECT_EQ(*tuning_key(line_b), R"({"checksum":"c1","key":"conv b"})");
  EXPECT_NE(tuning_key(line_b), tuning_key(line_b_other_sum)) << "another checksum is another key";
  EXPECT_EQ(*tuning_key("[1,2]"), "null");
  EXPECT_EQ(*tuning_key(R"({"value":1})"), "null");
  EXPECT_FALSE(tuning_key("not json").has_value());
  EXPECT_FALSE(tuning_key("").has_value());
  EXPECT_EQ(collect_tuning_keys(builtin).size(), 2u);
}

TEST(TextLines, SplitsAtLineFeeds) {
  // The blank line in the middle stays as an empty view; merge_tuning drops it later because it is
  // not JSON.
  EXPECT_EQ(text_lines("a\r\nb\n\nc"), (std::vector<std::string_view>{"a", "b", "", "c"}));
  EXPECT_EQ(text_lines("a\n"), (std::vector<std::string_view>{"a"}));
  EXPECT_TRUE(text_lines("").empty());
}

TEST(MergeTuning, BuiltinFirstThenOtherKeys) {
  struct Row {
    std::string existing, merged, why;
  } rows[] = {
      {"", builtin, "a new file is the built-in text"},
      {builtin, builtin, "already seeded"},
      {builtin + line_new + "\n", builtin + line_new + "\n", "a line the tuner appended stays"},
      {line_b_other + "\n" + line_new + "\n", builtin + line_new + "\n", "a built-in key is replaced"},
      {line_new + "\r\n" + line_b_other_sum + "\r\n", builtin + line_new + "\n" + line_b_other_sum + "\n",
       "kept lines end in a line feed alone"},
      {"\nnot json\n" + line_new, builtin + line_new + "\n", "blank and non-JSON lines go"},
      {R"({"value":1})" "\n", builtin + R"({"value":1})" "\n", "a line without a key stays"},
  };
  for (const auto& r : rows) EXPECT_EQ(merge_tuning(builtin, r.existing), r.merged) << r.why;
}

std::string slurp(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  // Binary mode and stream-buffer iterators keep each byte, including carriage returns and blanks.
  return {std::istreambuf_iterator<char>(in), {}};
}

TEST(SeedAutotune, WritesOnlyWhatChanges) {
  testing::Folder dir;
  // TuningFile holds views, so this string needs a name that lives as long as `files`.
  const std::string matmul = line_new + "\n";
  const TuningFile files[] = {{"conv2d", builtin}, {"matmul", matmul}};
  ASSERT_TRUE(seed_autotune(dir.path(), files).ok());
  const auto folder = dir.path() / autotune_folder();
  EXPECT_EQ(slurp(folder / "conv2d.json.log"), builtin);
  EXPECT_EQ(slurp(folder / "matmul.json.log"), line_new + "\n");
  auto before = std::filesystem::last_write_time(folder / "conv2d.json.log");
  // Lets the clock move on, so that a needless rewrite would show as a later time stamp.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_TRUE(seed_autotune(dir.path(), files).ok());
  EXPECT_EQ(std::filesystem::last_write_time(folder / "conv2d.json.log"), before) << "seeding twice writes nothing";

  // The temporary stream closes at the end of this statement, so the bytes are on file before
  // seeding reads them. The bad first bytes discard the whole text, and line_new is lost with
  // them.
  std::ofstream(folder / "conv2d.json.log", std::ios::binary) << "\xff\xfe" << line_new << "\n";
  ASSERT_TRUE(seed_autotune(dir.path(), files).ok());
  EXPECT_EQ(slurp(folder / "conv2d.json.log"), builtin) << "a file that is not UTF-8 is replaced";
}

TEST(SeedAutotune, Failures) {
  testing::Folder dir;
  // A plain file where the first folder belongs makes creating the folders fail.
  std::ofstream(dir.path() / "autotune") << "a file in the way";
  auto blocked = seed_autotune(dir.path());
  ASSERT_FALSE(blocked.ok());
  const std::string folder = (dir.path() / autotune_folder()).string();
  // Compares the prefix alone, since the system's error text differs between platforms.
  EXPECT_EQ(blocked.message().substr(0, folder.size() + 2), folder + ": ");

  testing::Folder other;
  const TuningFile files[] = {{"conv2d", builtin}};
  // A folder with something in it stands at the file's path. Reading it gives no text, so the
  // merge differs and a write is tried, which cannot replace the folder.
  std::filesystem::create_directories(other.path() / autotune_folder() / "conv2d.json.log" / "x");
  auto unwritable = seed_autotune(other.path(), files);
  ASSERT_FALSE(unwritable.ok());
  const std::string file = (other.path() / autotune_folder() / "conv2d.json.log").string();
  EXPECT_EQ(unwritable.message().substr(0, file.size() + 2), file + ": ");
}

}  // namespace
}  // namespace qvvoice
