#include "glue/log.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <ctime>
#include <vector>

namespace qvofx {

namespace {

constexpr const char* kLogName = "Quorvel Resolve Plugin.log";

// The home folder the password database gives this user, or empty.
std::string passwd_home() {
  std::vector<char> buffer(16384);
  passwd entry{};
  passwd* found = nullptr;
  if (getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found || !found->pw_dir) return {};
  return found->pw_dir;
}

}  // namespace

std::string Log::path_from(const char* home, const std::string& passwd_home, const std::string& temp_root) {
  if (home && *home) return std::string(home) + "/Library/Logs/" + kLogName;
  if (!passwd_home.empty()) return passwd_home + "/Library/Logs/" + kLogName;
  // A folder of this user's own: made private, and refused when someone
  // else's or open to others.
  const std::string folder = temp_root + "/quorvel-" + std::to_string(::geteuid());
  ::mkdir(folder.c_str(), 0700);
  struct stat st{};
  if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() ||
      (st.st_mode & 077) != 0) {
    return {};
  }
  return folder + "/" + kLogName;
}

std::string Log::path() {
  const char* home = std::getenv("HOME");
  const char* tmp = std::getenv("TMPDIR");
  // The password database is asked only without a home.
  return path_from(home, home && *home ? std::string() : passwd_home(), tmp && tmp[0] == '/' ? tmp : "/tmp");
}

int Log::open_file(const std::string& file, bool afresh) {
  const int flags = O_WRONLY | O_APPEND | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW | O_NONBLOCK;
  // A new file is made by this call alone; an existing one is taken only
  // when it is a plain file of this user's with no other name.
  for (int attempt = 0; attempt < 2; ++attempt) {
    int fd = ::open(file.c_str(), flags | O_CREAT | O_EXCL, 0666);
    if (fd >= 0) return fd;
    if (errno != EEXIST) return -1;
    fd = ::open(file.c_str(), flags);
    if (fd < 0) {
      if (errno == ENOENT) continue;  // removed in between
      return -1;
    }
    struct stat st{};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid() || st.st_nlink != 1 ||
        (afresh && ::ftruncate(fd, 0) != 0)) {
      ::close(fd);
      return -1;
    }
    return fd;
  }
  return -1;
}

namespace {

// The length of the well-formed UTF-8 sequence at `p`, 0 when there is none.
std::size_t utf8_length(const unsigned char* p, std::size_t left) {
  const unsigned char c = p[0];
  std::size_t n = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xe ? 3 : (c >> 3) == 0x1e ? 4 : 0;
  if (n == 0 || n > left) return 0;
  for (std::size_t i = 1; i < n; ++i) {
    if ((p[i] & 0xc0) != 0x80) return 0;
  }
  const std::uint32_t cp = n == 1   ? c
                           : n == 2 ? ((c & 0x1fu) << 6) | (p[1] & 0x3fu)
                           : n == 3 ? ((c & 0x0fu) << 12) | ((p[1] & 0x3fu) << 6) | (p[2] & 0x3fu)
                                    : ((c & 0x07u) << 18) | ((p[1] & 0x3fu) << 12) | ((p[2] & 0x3fu) << 6) | (p[3] & 0x3fu);
  static constexpr std::uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
  if (cp < least[n] || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff)) return 0;
  return n;
}

}  // namespace

std::string Log::clean(const char* message, std::size_t size, std::size_t whole) {
  const auto* p = reinterpret_cast<const unsigned char*>(message);
  std::string out;
  std::size_t at = 0;
  while (at < size) {
    const std::size_t n = utf8_length(p + at, size - at);
    const bool plain = n > 1 || (n == 1 && (p[at] >= 0x20 || p[at] == '\t') && p[at] != 0x7f);
    const std::size_t grows = plain ? n : 4;
    if (out.size() + grows > kLogMessageBytes) break;
    if (plain) {
      out.append(message + at, n);
      at += n;
    } else {
      static const char hex[] = "0123456789abcdef";
      out += "\\x";
      out += hex[p[at] >> 4];
      out += hex[p[at] & 0xf];
      at += 1;
    }
  }
  if (at < size || whole > size) out += " [cut: the message held " + std::to_string(whole) + " bytes]";
  return out;
}

void Log::write(const char* format, ...) {
  try {
    // Only the first part of a long message is formatted into the line.
    std::vector<char> text(kLogMessageBytes + 1);
    va_list args;
    va_start(args, format);
    int n = std::vsnprintf(text.data(), text.size(), format, args);
    va_end(args);
    std::string message;
    if (n > 0) {
      const auto whole = static_cast<std::size_t>(n);
      message = clean(text.data(), std::min(whole, kLogMessageBytes), whole);
    }

    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local);
    const std::string line = std::string(stamp) + " " + prefix_ + message + "\n";

    std::lock_guard<std::mutex> lock(mutex_);
    const std::string file = path();
    if (file.empty()) return;
    bool afresh = false;
    struct stat st{};
    if (::lstat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
        static_cast<std::uintmax_t>(st.st_size) >= kLogRotateBytes) {
      // A failed rename starts the file afresh.
      afresh = ::rename(file.c_str(), (file + ".old").c_str()) != 0;
    }
    const int fd = open_file(file, afresh);
    if (fd < 0) return;
    // One write per line: a cut line or lines mixed inside each other could
    // only come from several writes.
    ssize_t written;
    do {
      written = ::write(fd, line.data(), line.size());
    } while (written < 0 && errno == EINTR);
    ::close(fd);
  } catch (...) {
  }
}

}  // namespace qvofx
