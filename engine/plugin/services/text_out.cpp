#include "plugin/services/text_out.h"

#include <cstdint>
#include <cstring>

namespace qv::services {
namespace {

// Length of the valid UTF-8 sequence at `i`, or 0 when it is not valid.
size_t sequence_at(std::string_view s, size_t i, uint32_t* scalar) {
  const auto b = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char c = b(i);
  size_t len = 0;
  uint32_t v = 0;
  if (c < 0x80) {
    *scalar = c;
    return 1;
  } else if (c >= 0xC2 && c <= 0xDF) {
    len = 2;
    v = c & 0x1F;
  } else if (c >= 0xE0 && c <= 0xEF) {
    len = 3;
    v = c & 0x0F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    len = 4;
    v = c & 0x07;
  } else {
    return 0;
  }
  if (i + len > s.size()) return 0;
  for (size_t k = 1; k < len; ++k) {
    if ((b(i + k) & 0xC0) != 0x80) return 0;
    v = (v << 6) | (b(i + k) & 0x3F);
  }
  if ((len == 3 && (v < 0x800 || (v >= 0xD800 && v <= 0xDFFF))) || (len == 4 && (v < 0x10000 || v > 0x10FFFF)))
    return 0;
  *scalar = v;
  return len;
}

}  // namespace

std::string utf8_valid(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (size_t i = 0; i < bytes.size();) {
    uint32_t scalar = 0;
    const size_t len = sequence_at(bytes, i, &scalar);
    if (len == 0) {
      out += "\xEF\xBF\xBD";
      ++i;
    } else {
      out.append(bytes.substr(i, len));
      i += len;
    }
  }
  return out;
}

std::string utf8_from_c(const char* text) {
  if (text == nullptr) return {};
  return utf8_valid(std::string_view(text, std::strlen(text)));
}

size_t utf8_cut(std::string_view text, size_t max_bytes) {
  if (text.size() <= max_bytes) return text.size();
  size_t n = max_bytes;
  while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
  return n;
}

void copy_out(char* dst, size_t cap, std::string_view text) {
  if (dst == nullptr || cap == 0) return;
  const size_t n = utf8_cut(text, cap - 1);
  if (n > 0) std::memcpy(dst, text.data(), n);
  dst[n] = '\0';
}

std::string display_text(std::string_view text, size_t max_chars) {
  const std::string valid = utf8_valid(text);
  std::string out;
  size_t kept = 0;
  for (size_t i = 0; i < valid.size() && kept < max_chars;) {
    uint32_t scalar = 0;
    const size_t len = sequence_at(valid, i, &scalar);
    const bool control = scalar < 0x20 || (scalar >= 0x7F && scalar <= 0x9F) || scalar == 0x2028 || scalar == 0x2029;
    if (!control) {
      out.append(valid, i, len);
      ++kept;
    }
    i += len;
  }
  return out;
}

}  // namespace qv::services
