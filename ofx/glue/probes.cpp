/*
 * Walks the process's own descriptors under /proc, keeps those that point to a media file opened
 * for writing, and tallies them by extension. media_writing does the scan and both C entry points
 * pass on its result: QvWritingPicture scans on every call, while QvRenderProbe goes through a
 * shared cached text. Both turn exceptions into return values so that none crosses into a C
 * caller.
 */
#include "glue/probes.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>

namespace qvofx {
namespace {

// Sound files carry false: they appear in the summary but do not raise the count, so a lone open
// .wav gives ".wav" and QvWritingPicture returns 0.
struct MediaExtension {
  const char* ext;
  bool picture;
};

constexpr MediaExtension kMediaExtensions[] = {
    {"mov", true},  {"mp4", true},  {"m4v", true},  {"mxf", true},  {"avi", true}, {"mkv", true},
    {"webm", true}, {"exr", true},  {"dpx", true},  {"tif", true},  {"tiff", true}, {"png", true},
    {"jpg", true},  {"jpeg", true}, {"j2c", true},  {"wav", false}, {"aif", false}, {"aiff", false},
    {"m4a", false}, {"aac", false}, {"mp3", false}, {"flac", false},
};

const MediaExtension* media_extension(const std::string& ext) {
  for (const auto& m : kMediaExtensions) {
    if (ext == m.ext) return &m;
  }
  return nullptr;
}

bool open_for_writing(const std::string& fd) {
  std::ifstream info("/proc/self/fdinfo/" + fd);
  std::string line;
  while (std::getline(info, line)) {
    if (line.rfind("flags:", 0) == 0) {
      // The kernel prints the flags in octal and strtol skips the tab after the colon. For example
      // 0100002 masked with O_ACCMODE leaves 2, which is O_RDWR.
      long flags = std::strtol(line.c_str() + 6, nullptr, 8);
      int mode = static_cast<int>(flags) & O_ACCMODE;
      return mode == O_WRONLY || mode == O_RDWR;
    }
  }
  return false;
}

bool is_cache(const std::string& path) {
  return path.find("/CacheClip") != std::string::npos || path.find("/OptimizedMedia") != std::string::npos ||
         path.find("/ProxyMedia") != std::string::npos;
}

// The capacity must be at least 1, or the unsigned subtraction wraps; both callers require 2. With
// capacity 3, "none" becomes "no" plus the terminator and `written` gets 2.
void copy_cut(const std::string& text, char* buffer, int32_t capacity, int32_t* written) {
  size_t n = std::min(text.size(), static_cast<size_t>(capacity) - 1);
  std::memcpy(buffer, text.data(), n);
  buffer[n] = '\0';
  if (written) *written = static_cast<int32_t>(n);
}

struct ProbeCache {
  std::mutex mutex;
  std::string text;
  std::chrono::steady_clock::time_point made{};
  bool has = false;
};

ProbeCache& probe_cache() {
  static ProbeCache c;
  return c;
}

}  // namespace

std::string media_writing(int* count) {
  if (count) *count = 0;
  DIR* dir = opendir("/proc/self/fd");
  if (!dir) return "not read";
  std::map<std::string, int> keys;
  int counted = 0;
  const int own = dirfd(dir);
  while (dirent* entry = readdir(dir)) {
    if (entry->d_name[0] == '.') continue;
    // The listing contains the descriptor that opendir itself holds.
    if (std::atoi(entry->d_name) == own) continue;
    char target[4096];
    std::string link = std::string("/proc/self/fd/") + entry->d_name;
    ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
    // Pipes, sockets and the like have targets such as "pipe:[123]" with no leading slash.
    // readlink adds no terminator, so the length n bounds the path.
    if (n <= 0 || target[0] != '/') continue;
    std::string path(target, static_cast<size_t>(n));
    if (!open_for_writing(entry->d_name)) continue;
    auto slash = path.find_last_of('/');
    auto dot = path.find_last_of('.');
    // A dot before the last slash belongs to a folder: "/a.b/clip" has no extension.
    if (dot == std::string::npos || dot < slash) continue;
    std::string ext = path.substr(dot + 1);
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    const MediaExtension* m = media_extension(ext);
    if (!m) continue;
    bool cache = is_cache(path);
    keys[(cache ? "cache ." : ".") + ext] += 1;
    // Two open .mov files, one .wav and one cached .mov give ".mov x2, .wav, cache .mov" and a
    // count of 2.
    if (!cache && m->picture) ++counted;
  }
  closedir(dir);
  if (count) *count = counted;
  if (keys.empty()) return "none";
  std::string out;
  for (const auto& [key, number] : keys) {
    if (!out.empty()) out += ", ";
    out += key;
    if (number >= 2) out += " x" + std::to_string(number);
  }
  return out;
}

}  // namespace qvofx

extern "C" int32_t QvWritingPicture(char* buffer, int32_t capacity) {
  try {
    int count = 0;
    std::string summary = qvofx::media_writing(&count);
    if (buffer && capacity >= 2) qvofx::copy_cut(summary, buffer, capacity, nullptr);
    if (summary == "not read") return -1;
    return count > 0 ? 1 : 0;
  } catch (...) {
    return -1;
  }
}

extern "C" int32_t QvRenderProbe(char* buffer, int32_t capacity) {
  try {
    if (!buffer || capacity < 2) return 0;
    auto& cache = qvofx::probe_cache();
    // Held during the scan as well, so threads arriving together wait for one scan and then share
    // its text.
    std::lock_guard<std::mutex> lock(cache.mutex);
    auto now = std::chrono::steady_clock::now();
    if (!cache.has || now - cache.made > std::chrono::milliseconds(500)) {
      cache.text = "power: not read; writing media: " + qvofx::media_writing(nullptr);
      cache.made = now;
      cache.has = true;
    }
    int32_t written = 0;
    qvofx::copy_cut(cache.text, buffer, capacity, &written);
    return written;
  } catch (...) {
    return 0;
  }
}
