/*
 * Opens a path as a regular file and reads it, whole within a bound or in pieces at an offset.
 * `open` settles what the path is before a RegularFile exists; from then on the object owns the
 * descriptor and closes it.
 */
#include "base/regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace qv {
namespace {

// Sets errno again because closing the descriptor on the way here may have changed it.
Error system_error(int code) {
  errno = code;
  return make_error(ErrorKind::io, std::strerror(code));
}

}  // namespace

Result<RegularFile> RegularFile::open(const std::filesystem::path& path) {
  // O_NONBLOCK keeps the open of a FIFO without a writer from waiting.
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return system_error(errno);
  struct stat st {};
  // Asks the open descriptor, not the path, so the answer holds even if the path is replaced
  // meanwhile.
  if (::fstat(fd, &st) != 0) {
    int code = errno;
    ::close(fd);
    return system_error(code);
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    errno = 0;
    return make_error(ErrorKind::invalid, "not a regular file");
  }
  // The file type is known now, so later reads may block again.
  int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    int code = errno;
    ::close(fd);
    return system_error(code);
  }
  return RegularFile(fd, static_cast<uint64_t>(st.st_size));
}

// The source is left with -1, so one object closes the descriptor.
RegularFile::RegularFile(RegularFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), size_(other.size_) {}

RegularFile& RegularFile::operator=(RegularFile&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
    size_ = other.size_;
  }
  return *this;
}

RegularFile::~RegularFile() {
  if (fd_ >= 0) ::close(fd_);
}

int64_t RegularFile::read_at(void* into, uint64_t count, uint64_t offset) const {
  for (;;) {
    ssize_t n = ::pread(fd_, into, count, static_cast<off_t>(offset));
    // A signal came before any byte was read; the same read is tried again.
    if (n < 0 && errno == EINTR) continue;
    return n;
  }
}

Result<std::string> read_regular(const std::filesystem::path& path, uint64_t max_bytes) {
  auto file = RegularFile::open(path);
  if (!file.ok()) return file.error();
  if (file->size() > max_bytes) {
    return make_error(ErrorKind::invalid, "larger than " + std::to_string(max_bytes) + " bytes");
  }
  std::string text;
  uint64_t at = 0;
  char buffer[1 << 16];
  // Read to the end, not to the size at open: a file may grow; the bound holds.
  for (;;) {
    int64_t n = file->read_at(buffer, sizeof buffer, at);
    if (n < 0) return system_error(errno);
    if (n == 0) break;
    at += static_cast<uint64_t>(n);
    // Counted before the append, so `text` stays within the bound; exactly `max_bytes` bytes pass.
    if (at > max_bytes) return make_error(ErrorKind::invalid, "larger than " + std::to_string(max_bytes) + " bytes");
    text.append(buffer, static_cast<size_t>(n));
  }
  return text;
}

}  // namespace qv
