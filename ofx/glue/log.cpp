#include "glue/log.h"

#include <cstdarg>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <vector>

namespace qvofx {

std::string Log::path() {
  const char* home = std::getenv("HOME");
  return std::string(home ? home : "/tmp") + "/Library/Logs/Quorvel Resolve Plugin.log";
}

void Log::write(const char* format, ...) {
  try {
    va_list args;
    va_start(args, format);
    va_list again;
    va_copy(again, args);
    int n = std::vsnprintf(nullptr, 0, format, args);
    va_end(args);
    std::string message;
    if (n > 0) {
      std::vector<char> text(static_cast<size_t>(n) + 1);
      std::vsnprintf(text.data(), text.size(), format, again);
      message.assign(text.data(), static_cast<size_t>(n));
    }
    va_end(again);

    std::lock_guard<std::mutex> lock(mutex_);
    const std::string file = path();
    const char* mode = "a";
    std::error_code ec;
    auto size = std::filesystem::file_size(file, ec);
    if (!ec && size >= kLogRotateBytes) {
      std::filesystem::rename(file, file + ".old", ec);
      // A failed rename starts the file afresh.
      mode = ec ? "w" : "a";
    }
    std::FILE* out = std::fopen(file.c_str(), mode);
    if (!out) return;
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local);
    std::fprintf(out, "%s %s%s\n", stamp, prefix_.c_str(), message.c_str());
    std::fclose(out);
  } catch (...) {
  }
}

}  // namespace qvofx
