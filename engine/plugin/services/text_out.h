// Texts that cross the C boundary: incoming NUL-terminated bytes made valid
// UTF-8, outgoing texts copied into caller buffers.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace qv::services {

// The bytes of `text` (null reads as empty) with every invalid UTF-8
// sequence replaced by U+FFFD.
std::string utf8_from_c(const char* text);
std::string utf8_valid(std::string_view bytes);

// Length of the longest prefix of `text` of at most `max_bytes` bytes that
// ends on a UTF-8 character boundary.
size_t utf8_cut(std::string_view text, size_t max_bytes);

// Copies at most cap - 1 bytes of `text`, cut back to a character boundary,
// then a NUL. Writes nothing when `dst` is null or `cap` is 0.
void copy_out(char* dst, size_t cap, std::string_view text);

// Server text shown to the user: control characters dropped, at most
// `max_chars` characters kept.
std::string display_text(std::string_view text, size_t max_chars);

}  // namespace qv::services
