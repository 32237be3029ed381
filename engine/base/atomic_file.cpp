/*
 * Puts new bytes in a uniquely named sibling of the target and lets them reach the target only
 * through a final rename, so someone opening the target finds the old content or the new. Every
 * failure after creation leaves through one cleanup lambda. Pruning picks leftovers by name and
 * age and counts the rest, while reading refuses anything above the caller's limit.
 */
#include "base/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <fstream>

namespace qv {
namespace {

// Process-wide counter: with the pid it gives concurrent writers of one target different temporary
// names.
std::atomic<uint64_t>& temp_seq() {
  static std::atomic<uint64_t> seq{0};
  return seq;
}

std::string errno_text() { return std::strerror(errno); }

}  // namespace

Result<void> write_atomic(const std::filesystem::path& target, std::string_view bytes) {
  std::string name = target.filename().string();
  // A target ending in a slash has no filename; the temporary still needs a stem.
  if (name.empty()) name = "cache";
  uint64_t seq = temp_seq().fetch_add(1);
  std::filesystem::path tmp =
      target.parent_path() / (name + "." + std::to_string(::getpid()) + "." + std::to_string(seq) + ".tmp");

  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) return make_error(ErrorKind::io, "cannot create " + tmp.string() + " (" + errno_text() + ")");

  // Builds the message first, because close and unlink may overwrite errno.
  auto fail = [&](const std::string& what) -> Result<void> {
    std::string text = what + " " + tmp.string() + " (" + errno_text() + ")";
    if (fd >= 0) ::close(fd);
    ::unlink(tmp.c_str());
    return make_error(ErrorKind::io, text);
  };

  const char* p = bytes.data();
  size_t left = bytes.size();
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // A write that returns 0 sets no errno, so one is supplied for the message.
      if (n == 0) errno = EIO;
      return fail("cannot write");
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
  if (::fsync(fd) != 0) return fail("cannot flush");
  int closed = ::close(fd);
  // Cleared even when close failed, so that `fail` does not close the number again; another thread
  // may already have been given it.
  fd = -1;
  if (closed != 0) return fail("cannot close");
  if (::rename(tmp.c_str(), target.c_str()) != 0) return fail("cannot rename");
  return {};
}

bool is_temporary_name(std::string_view name) {
  auto ends = [&](std::string_view tail) {
    return name.size() > tail.size() && name.substr(name.size() - tail.size()) == tail;
  };
  if (ends(".tmp") || ends(".damaged")) return true;
  // The marker is 6 characters and needs text on both sides: "a.part-7" passes (1 + 6 < 8),
  // "a.part-" does not (7 < 7).
  const size_t part = name.rfind(".part-");
  return part != std::string_view::npos && part > 0 && part + 6 < name.size();
}

Temporaries prune_temporaries(const std::filesystem::path& folder, int64_t stale_seconds) {
  Temporaries left;
  try {
    std::error_code ec;
    std::filesystem::directory_iterator it(folder, ec);
    if (ec) return left;
    const int64_t now = static_cast<int64_t>(::time(nullptr));
    for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
      if (ec) break;
      const std::filesystem::path path = it->path();
      if (!is_temporary_name(path.filename().string())) continue;
      struct stat st {};
      // lstat does not follow links, so a symbolic link is skipped rather than judged by its
      // target.
      if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
      // A stale file that cannot be unlinked falls through and is counted as left.
      if (now - static_cast<int64_t>(st.st_mtim.tv_sec) > stale_seconds && ::unlink(path.c_str()) == 0) continue;
      left.count += 1;
      left.bytes += static_cast<uint64_t>(st.st_size);
    }
  } catch (...) {
    // Housekeeping: what cannot be listed stays.
  }
  return left;
}

std::optional<std::string> read_file(const std::filesystem::path& path, uint64_t max_bytes) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) return std::nullopt;
  auto size = std::filesystem::file_size(path, ec);
  if (ec || size > max_bytes) return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string data(static_cast<size_t>(size), '\0');
  in.read(data.data(), static_cast<std::streamsize>(size));
  // A file that shrank after its size was taken gives nothing rather than a zero-padded tail.
  if (static_cast<uint64_t>(in.gcount()) != size) return std::nullopt;
  return data;
}

}  // namespace qv
