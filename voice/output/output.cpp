/*
 * Writes protocol lines to standard output and files to disk, turning system failures into error
 * texts. write_atomic is the central path: it notes a temporary name, writes and syncs the data,
 * then renames it over the target. The noted name lives in a static buffer guarded by the
 * `writing` flag, which the signal handler reads to clean up when the process is stopped midway.
 * That cleanup works only after remove_temporary_on_stop has installed the handler.
 */
#include "output/output.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <bit>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

namespace qvvoice {
namespace {

std::mutex& stdout_lock() {
  static std::mutex lock;
  return lock;
}

std::atomic<unsigned long long>& temp_counter() {
  static std::atomic<unsigned long long> counter{0};
  return counter;
}

// The temporary file being written, for the stop handler to remove.
char writing_path[4096];
// True only while writing_path holds a complete name that may be unlinked.
std::atomic<bool> writing{false};

void note_writing(const std::filesystem::path& temp) {
  // Cleared before the copy, so a signal arriving midway cannot unlink a half-written path.
  writing.store(false);
  const std::string& text = temp.native();
  // A path of 4095 bytes still fits with its terminator; a longer one is not noted, and a stop
  // then leaves its temporary file behind.
  if (text.size() >= sizeof writing_path) return;
  std::memcpy(writing_path, text.c_str(), text.size() + 1);
  writing.store(true);
}

// Restricted to calls that are allowed in a signal handler. With the default action restored, the
// raised signal ends the process once the handler returns and the signal is unblocked.
void on_stop(int sig) {
  if (writing.load()) ::unlink(writing_path);
  ::signal(sig, SIG_DFL);
  ::raise(sig);
}

qv::Error io_error(std::string text) { return qv::make_error(qv::ErrorKind::io, std::move(text)); }

// Writes all of `bytes` to `fd`; false with errno set on failure.
bool write_all(int fd, const char* bytes, size_t size) {
  // A write may take only part of the data, so the loop moves on by what was accepted and retries
  // when a signal interrupts it.
  while (size > 0) {
    ssize_t n = ::write(fd, bytes, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // A write of zero bytes sets no errno, so one is supplied for the caller's error text.
      if (n == 0) errno = EIO;
      return false;
    }
    bytes += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

void say(std::string_view line) {
  std::lock_guard<std::mutex> hold(stdout_lock());
  std::string text(line);
  text.push_back('\n');
  if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() || std::fflush(stdout) != 0) {
    // _Exit skips atexit handlers and static destructors, and so a further flush of the broken
    // stream.
    std::_Exit(stdout_failed_exit);
  }
}

void ignore_sigpipe() { ::signal(SIGPIPE, SIG_IGN); }

void remove_temporary_on_stop() {
  struct sigaction action {};
  action.sa_handler = on_stop;
  sigemptyset(&action.sa_mask);
  ::sigaction(SIGTERM, &action, nullptr);
  ::sigaction(SIGINT, &action, nullptr);
}

std::string one_line(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c == '\n') c = ' ';
  }
  return out;
}

bool valid_utf8(std::string_view s) {
  // Smallest code point allowed for each count of continuation bytes. The bytes C0 80 decode to 0,
  // below 0x80, and are refused as overlong.
  static constexpr std::uint32_t least[] = {0, 0x80, 0x800, 0x10000};
  std::size_t i = 0;
  while (i < s.size()) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    std::size_t n = 0;
    if (c < 0x80) {
      ++i;
      continue;
    } else if ((c >> 5) == 0x6) {
      n = 1;
    } else if ((c >> 4) == 0xe) {
      n = 2;
    } else if ((c >> 3) == 0x1e) {
      n = 3;
    } else {
      return false;
    }
    // i + n is the index of the last byte, so a sequence cut off by the end of the text is refused
    // before it is read.
    if (i + n >= s.size()) return false;
    // Keeps the payload bits of the lead byte: 5, 4 or 3 for n = 1, 2 or 3. For C3 A9 that is 3,
    // and (3 << 6) | 0x29 gives 0xE9.
    std::uint32_t cp = c & (0x3fu >> n);
    for (std::size_t k = 1; k <= n; ++k) {
      const unsigned char d = static_cast<unsigned char>(s[i + k]);
      if ((d & 0xc0) != 0x80) return false;
      cp = (cp << 6) | (d & 0x3f);
    }
    if (cp < least[n] || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff)) return false;
    i += n + 1;
  }
  return true;
}

std::string system_error(int code) { return std::string(std::strerror(code)) + " (os error " + std::to_string(code) + ")"; }

qv::Result<void> write_f32(const std::filesystem::path& path, std::span<const float> samples) {
  std::vector<char> bytes(samples.size() * 4);
  for (size_t i = 0; i < samples.size(); ++i) {
    uint32_t bits = std::bit_cast<uint32_t>(samples[i]);
    // Shifting makes the file little-endian on any host: 1.0f is 0x3f800000 and is stored as 00 00
    // 80 3f.
    for (int b = 0; b < 4; ++b) bytes[i * 4 + b] = static_cast<char>((bits >> (8 * b)) & 0xff);
  }
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return io_error(path.string() + ": " + system_error(errno));
  bool written = write_all(fd, bytes.data(), bytes.size());
  // Saved at once because close may overwrite errno; a failure of close counts only if the write
  // itself went well.
  int code = errno;
  if (::close(fd) != 0 && written) {
    written = false;
    code = errno;
  }
  if (!written) return io_error(path.string() + ": " + system_error(code));
  return {};
}

std::filesystem::path atomic_temp_path(const std::filesystem::path& target, long pid, unsigned long long n) {
  std::filesystem::path name = target.filename();
  std::string plain = name.string();
  // "Models/.." has the file name ".." and "/" has none; both get "tmp".
  if (plain.empty() || plain == "." || plain == "..") plain = "tmp";
  return target.parent_path() / (plain + ".part-" + std::to_string(pid) + "-" + std::to_string(n));
}

qv::Result<void> write_atomic(const std::filesystem::path& target, std::string_view bytes) {
  // fetch_add returns the old value, so the first call uses 0 and calls within the process never
  // share a name; the pid separates processes.
  unsigned long long n = temp_counter().fetch_add(1);
  std::filesystem::path temp = atomic_temp_path(target, static_cast<long>(::getpid()), n);
  // Takes the error code by value, before unlink can change errno.
  auto fail = [&](int code) -> qv::Result<void> {
    ::unlink(temp.c_str());
    writing.store(false);
    return io_error(system_error(code));
  };
  // Noted before the file is created, so a signal right after open already finds the name.
  note_writing(temp);
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) {
    writing.store(false);
    return io_error(system_error(errno));
  }
  bool good = write_all(fd, bytes.data(), bytes.size());
  // The data reaches the disk before the name does, so a crash cannot leave
  // a renamed but empty file.
  if (good && ::fsync(fd) != 0) good = false;
  int code = errno;
  if (::close(fd) != 0 && good) {
    good = false;
    code = errno;
  }
  if (!good) return fail(code);
  // The temporary file is in the target's own folder, so the rename stays within one file system
  // and replaces the target in one step.
  if (::rename(temp.c_str(), target.c_str()) != 0) return fail(errno);
  writing.store(false);
  return {};
}

qv::Result<void> make_folders(const std::filesystem::path& folder) {
  std::error_code ec;
  // A folder that already exists is not an error here.
  std::filesystem::create_directories(folder, ec);
  if (ec) return io_error(system_error(ec.value()));
  return {};
}

}  // namespace qvvoice
