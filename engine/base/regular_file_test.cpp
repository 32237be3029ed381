/*
 * Makes one of each kind of path in a temporary folder and checks which of them are read and with
 * what reason the others are refused. A second test reads a piece of an open file at an offset.
 */
#include "base/regular_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace {

// The process id keeps test processes running side by side apart. Whatever an earlier run left is
// removed first, and the folder goes when the test ends.
struct Folder {
  fs::path path = fs::temp_directory_path() / ("qv_regular_" + std::to_string(::getpid()));
  Folder() {
    fs::remove_all(path);
    fs::create_directories(path);
  }
  ~Folder() { fs::remove_all(path); }
};

TEST(RegularFile, RefusesWhatIsNotARegularFileWithoutWaiting) {
  Folder f;
  ASSERT_EQ(::mkfifo((f.path / "fifo").c_str(), 0600), 0);
  fs::create_directory(f.path / "dir");
  // The open follows the link, so the device itself is what gets checked.
  fs::create_symlink("/dev/zero", f.path / "zero");
  std::ofstream(f.path / "big") << "";
  fs::resize_file(f.path / "big", 1024);  // sparse
  std::ofstream(f.path / "small") << "hello";

  struct Row {
    const char* name;
    const char* reason;  // empty: read whole
    const char* why;
  };
  const Row rows[] = {
      {"fifo", "not a regular file", "a FIFO without a writer must not block the open"},
      {"dir", "not a regular file", "a folder opens, but is no file to read"},
      {"zero", "not a regular file", "a device would read without end"},
      {"missing", "No such file or directory", "the system's own reason"},
      {"big", "larger than 100 bytes", "the bound is checked before reading"},
      {"small", "", "a regular file within the bound"},
  };
  for (const Row& row : rows) {
    // The bound of 100 lies between "small" with 5 bytes and "big" with 1024.
    auto read = qv::read_regular(f.path / row.name, 100);
    if (*row.reason == '\0') {
      ASSERT_TRUE(read.ok()) << row.name << ": " << read.message();
      EXPECT_EQ(*read, "hello");
    } else {
      ASSERT_FALSE(read.ok()) << row.name << ": " << row.why;
      EXPECT_EQ(read.message(), row.reason) << row.name << ": " << row.why;
    }
  }
}

TEST(RegularFile, ReadsAtOffsetsOfAnOpenFile) {
  Folder f;
  std::ofstream(f.path / "a") << "0123456789";
  auto file = qv::RegularFile::open(f.path / "a");
  ASSERT_TRUE(file.ok()) << file.message();
  EXPECT_EQ(file->size(), 10u);
  char buf[4] = {};
  // Offset 6 plus 4 bytes ends exactly at the file's size of 10; a read at 10 then gives 0.
  EXPECT_EQ(file->read_at(buf, 4, 6), 4);
  EXPECT_EQ(std::string(buf, 4), "6789");
  EXPECT_EQ(file->read_at(buf, 4, 10), 0);
}

}  // namespace
