/*
 * Checks the output helpers by their visible results: returned strings, exact file bytes, the
 * entries left in a temporary folder and the exit status of a child process. The string helpers
 * run through tables of rows whose last field explains the case in a failure message. The file
 * tests use a fresh folder each, so counting its entries reveals a leftover temporary file.
 * valid_utf8 and the signal cleanup are not exercised here.
 */
#include "output/output.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <iterator>

#include <gtest/gtest.h>

#include "voice_testing.h"

namespace qvvoice {
namespace {

// Binary mode and stream iterators keep NUL bytes and line ends as they are on disk.
std::string slurp(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

TEST(OneLine, ReplacesLineFeedsOnly) {
  struct Row {
    std::string in, out, why;
  } rows[] = {
      {"", "", "empty stays empty"},
      {"plain", "plain", "nothing to replace"},
      {"a\nb\n", "a b ", "every line feed becomes a space"},
      {"a\r\nb", "a\r b", "carriage returns stay"},
  };
  for (const auto& r : rows) EXPECT_EQ(one_line(r.in), r.out) << r.why;
}

TEST(SystemError, EndsWithTheCode) {
  EXPECT_EQ(system_error(ENOENT), "No such file or directory (os error 2)");
}

TEST(WriteF32, LittleEndianBytesInOrder) {
  testing::Folder dir;
  const float samples[] = {1.0f, -2.0f, 0.0f};
  ASSERT_TRUE(write_f32(dir.path() / "a.f32", samples).ok());
  std::string bytes = slurp(dir.path() / "a.f32");
  // The explicit length of 12 is needed because the data begins with a NUL byte, at which a plain
  // C string would end.
  EXPECT_EQ(bytes, std::string("\x00\x00\x80\x3f\x00\x00\x00\xc0\x00\x00\x00\x00", 12));
  // Writing no samples over the 12-byte file shows that the old content is truncated away.
  ASSERT_TRUE(write_f32(dir.path() / "a.f32", {}).ok());
  EXPECT_EQ(slurp(dir.path() / "a.f32"), "") << "truncated to an empty list";
  auto bad = write_f32(dir.path() / "no" / "a.f32", samples);
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.message(), (dir.path() / "no" / "a.f32").string() + ": No such file or directory (os error 2)");
}

TEST(AtomicTempPath, NamesBesideTheTarget) {
  struct Row {
    std::string target, temp, why;
  } rows[] = {
      {"Models/m.safetensors", "Models/m.safetensors.part-812-2", "same folder as the target"},
      {"m.safetensors", "m.safetensors.part-812-2", "a bare name stays in the current folder"},
      {"Models/..", "Models/tmp.part-812-2", "no plain name"},
      {"/", "/tmp.part-812-2", "a root"},
  };
  // A fixed pid and counter make the names predictable; write_atomic passes the real ones.
  for (const auto& r : rows) EXPECT_EQ(atomic_temp_path(r.target, 812, 2).string(), r.temp) << r.why;
}

TEST(WriteAtomic, ReplacesTheTargetAndLeavesNoTemporaryFile) {
  testing::Folder dir;
  auto target = dir.path() / "record.json";
  ASSERT_TRUE(write_atomic(target, "one").ok());
  // The second write goes over an existing file, which the rename has to replace.
  ASSERT_TRUE(write_atomic(target, "two").ok());
  EXPECT_EQ(slurp(target), "two");
  int files = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir.path())) ++files;
  // Only the target remains, so both temporary names are gone.
  EXPECT_EQ(files, 1);
}

TEST(WriteAtomic, FailedRenameRemovesTheTemporaryFile) {
  testing::Folder dir;
  // A file cannot be renamed over a folder, so the failure comes in the last step, when the
  // temporary file is already complete.
  std::filesystem::create_directories(dir.path() / "taken" / "inside");
  auto bad = write_atomic(dir.path() / "taken", "x");
  ASSERT_FALSE(bad.ok());
  EXPECT_NE(bad.message().find("(os error "), std::string::npos) << bad.message();
  int files = 0;
  // The iterator does not descend, so "inside" is not counted.
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir.path())) ++files;
  EXPECT_EQ(files, 1) << "only the folder that stood in the way";
}

TEST(Say, ClosedPipeEndsTheProcessWithCode3) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  // say ends the whole process on failure, so it has to run in a child.
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(fds[0]);
    ::dup2(fds[1], 1);
    // Without this the second line would kill the child with SIGPIPE and there would be no exit
    // code to check.
    ignore_sigpipe();
    say("first");
    ::sleep(1);  // the parent has closed its end by now
    // The pipe has no reader by now, so this call should end the child with code 3; if say merely
    // returned, the child would exit with 0.
    say("second");
    say("third");
    ::_exit(0);
  }
  ::close(fds[1]);
  char buf[16] = {};
  // Six bytes are exactly "first" and its line feed, so the read end can be closed right after the
  // first line.
  ssize_t n = ::read(fds[0], buf, 6);
  ::close(fds[0]);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_EQ(std::string(buf, n > 0 ? n : 0), "first\n");
  ASSERT_TRUE(WIFEXITED(status)) << "a closed pipe is no signal";
  EXPECT_EQ(WEXITSTATUS(status), 3);
}

}  // namespace
}  // namespace qvvoice
