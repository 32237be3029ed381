/*
 * Runs the atomic write and the bounded read against real folders. The failure cases stop the
 * write at its two ends, at creating the temporary and at the last rename, then look for stray
 * ".tmp" files in the folder.
 */
#include "base/atomic_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "base/temp_folders.h"

namespace fs = std::filesystem;

namespace {

fs::path fresh_dir(const char* name) { return qv::test::fresh_temp_folder(std::string("base_") + name); }

// The extension is what follows the last dot, so "a.bin.<pid>.<seq>.tmp" is found.
bool has_tmp_files(const fs::path& dir) {
  for (auto& e : fs::directory_iterator(dir))
    if (e.path().extension() == ".tmp") return true;
  return false;
}

TEST(AtomicFile, WritesAndReplacesWhole) {
  fs::path d = fresh_dir("write");
  ASSERT_TRUE(qv::write_atomic(d / "a.bin", "first").ok());
  ASSERT_TRUE(qv::write_atomic(d / "a.bin", "second!").ok());
  EXPECT_EQ(qv::read_file(d / "a.bin", 100).value(), "second!");
  EXPECT_FALSE(has_tmp_files(d));
}

TEST(AtomicFile, FailureLeavesOldFileAndNoTemporary) {
  if (::geteuid() == 0) {
    // Root ignores folder permissions; a missing folder fails the same way.
    fs::path d = fresh_dir("ro");
    auto r = qv::write_atomic(d / "missing" / "a.bin", "x");
    EXPECT_FALSE(r.ok());
    EXPECT_NE(r.message().find("cannot create"), std::string::npos) << r.message();
    return;
  }
  fs::path d = fresh_dir("ro");
  ASSERT_TRUE(qv::write_atomic(d / "a.bin", "old").ok());
  ::chmod(d.c_str(), 0500);
  // Mode 0500 allows no new entries, so the write already fails at creating its temporary.
  EXPECT_FALSE(qv::write_atomic(d / "a.bin", "new").ok());
  ::chmod(d.c_str(), 0700);
  EXPECT_EQ(qv::read_file(d / "a.bin", 100).value(), "old");
  EXPECT_FALSE(has_tmp_files(d));
}

// A plain file cannot be renamed over a folder, so here the temporary is fully written and closed
// before the failure, and cleanup has to remove it.
TEST(AtomicFile, RenameOntoFolderFailsAndCleansUp) {
  fs::path d = fresh_dir("dir");
  fs::create_directories(d / "target" / "inner");
  EXPECT_FALSE(qv::write_atomic(d / "target", "x").ok());
  EXPECT_FALSE(has_tmp_files(d));
}

TEST(AtomicFile, ReadRefusesMissingAndOversize) {
  fs::path d = fresh_dir("read");
  EXPECT_FALSE(qv::read_file(d / "none", 100).has_value());
  ASSERT_TRUE(qv::write_atomic(d / "big", std::string(101, 'x')).ok());
  // The limit is inclusive: 101 bytes are refused at 100 and read at 101.
  EXPECT_FALSE(qv::read_file(d / "big", 100).has_value());
  EXPECT_EQ(qv::read_file(d / "big", 101)->size(), 101u);
}

}  // namespace
