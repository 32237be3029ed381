/*
 * Turns the C strings of the exported calls into checked C++ values and copies result texts back
 * out. Paths must be present and UTF-8, while absent settings stand for an empty object.
 */
#include "plugin/jobs/args.h"

#include <algorithm>
#include <cstring>

#include "plugin/jobs/song_cache.h"
#include "plugin/services/text_out.h"

namespace qv::jobs {
namespace {

Result<std::string> path_arg(const char* text, const char* missing, const char* not_utf8) {
  // Must come before the string is built, since constructing one from null is undefined.
  if (text == nullptr) return make_error(ErrorKind::invalid, missing);
  std::string s(text);
  if (!valid_utf8(s)) return make_error(ErrorKind::invalid, not_utf8);
  return s;
}

}  // namespace

bool valid_utf8(std::string_view text) { return services::utf8_valid(text) == text; }

Result<std::string> song_path_arg(const char* song) {
  return path_arg(song, "no song path", "the song path is not UTF-8");
}

Result<std::string> analysis_path_arg(const char* analysis) {
  return path_arg(analysis, "no analysis path", "the analysis path is not UTF-8");
}

Result<nlohmann::json> settings_arg(const char* settings) {
  if (settings == nullptr) return nlohmann::json::object();
  std::string_view text(settings);
  if (!valid_utf8(text)) return make_error(ErrorKind::invalid, "the song settings is not UTF-8");
  return settings_from(text);
}

void copy_cut(char* buffer, int32_t capacity, std::string_view text) {
  if (buffer == nullptr || capacity < 1) return;
  // Leaves room for the NUL: capacity 4 cuts "hello" to "hel", and capacity 1 gives an empty text.
  const size_t n = std::min(text.size(), static_cast<size_t>(capacity) - 1);
  // An empty view may have a null data pointer, which memcpy must not get.
  if (n > 0) std::memcpy(buffer, text.data(), n);
  buffer[n] = '\0';
}

}  // namespace qv::jobs
