// Reading files that outside input names: only regular files are read, the
// open never waits (a FIFO or a device at the path is refused, not waited
// on), and whole reads have a size bound.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "base/result.h"

namespace qv {

// An open regular file: a blocking read descriptor and its size at open.
// Owns the descriptor; moving transfers it.
class RegularFile {
 public:
  // Opens `path` without blocking and checks that it is a regular file.
  // Failures carry the reason alone ("No such file or directory", "not a
  // regular file"), for the caller to put its own context around it; errno
  // then holds the system's code, or 0 for "not a regular file".
  static Result<RegularFile> open(const std::filesystem::path& path);

  RegularFile(RegularFile&& other) noexcept;
  RegularFile& operator=(RegularFile&& other) noexcept;
  RegularFile(const RegularFile&) = delete;
  RegularFile& operator=(const RegularFile&) = delete;
  ~RegularFile();

  int fd() const { return fd_; }
  uint64_t size() const { return size_; }

  // Reads up to `count` bytes at `offset`; 0 at the end, -1 with errno set.
  int64_t read_at(void* into, uint64_t count, uint64_t offset) const;

 private:
  RegularFile(int fd, uint64_t size) : fd_(fd), size_(size) {}
  int fd_ = -1;
  uint64_t size_ = 0;
};

// The whole regular file at `path`, refused with "larger than <n> bytes"
// past `max_bytes` before anything is read. Failures carry the reason alone.
Result<std::string> read_regular(const std::filesystem::path& path, uint64_t max_bytes);

}  // namespace qv
