/*
 * Decodes a blue-noise tile from the base64 text inside a JavaScript module into float thresholds.
 * It finds the quoted string, unpacks four characters into three bytes at a time, checks the total
 * length, then joins byte pairs into ranks. Each malformed input gets its own error.
 */
#include "render/fx/dither/blue_noise.h"

#include <cstdint>
#include <string>

namespace qv::fx::dither {

namespace {

int base64_value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

// Whitespace and "=" are skipped wherever they occur; the leftover characters after the loop, not
// the padding, tell how the data ends.
bool dropped(char c) { return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ' || c == '='; }

}  // namespace

Result<std::vector<float>> decode_blue_noise(std::string_view text) {
  constexpr std::string_view opening = "const WORDS = \"";
  const size_t at = text.find(opening);
  if (at == std::string_view::npos) return make_error(ErrorKind::invalid, "the blue-noise text has no words array");
  const size_t start = at + opening.size();
  const size_t end = text.find('"', start);
  if (end == std::string_view::npos) return make_error(ErrorKind::invalid, "the blue-noise words are not closed");

  std::vector<uint8_t> bytes;
  bytes.reserve(8192);
  uint32_t group = 0;
  int held = 0;
  for (char c : text.substr(start, end - start)) {
    if (dropped(c)) continue;
    const int v = base64_value(c);
    if (v < 0)
      return make_error(ErrorKind::invalid,
                        "the blue-noise words hold a character outside base64 (" + std::to_string(int(c)) + ")");
    group = group << 6 | static_cast<uint32_t>(v);
    if (++held == 4) {
      bytes.push_back(static_cast<uint8_t>(group >> 16));
      bytes.push_back(static_cast<uint8_t>(group >> 8));
      bytes.push_back(static_cast<uint8_t>(group));
      group = 0;
      held = 0;
    }
  }
  // One leftover character holds 6 bits, too few for a byte. Two hold 12 bits, so a shift by 4
  // leaves one byte; three hold 18, giving two bytes. A full tile ends in the last case: 8192 is
  // 2730 x 3 + 2.
  if (held == 1) return make_error(ErrorKind::invalid, "the blue-noise words end in a lone base64 character");
  if (held == 2) bytes.push_back(static_cast<uint8_t>(group >> 4));
  if (held == 3) {
    bytes.push_back(static_cast<uint8_t>(group >> 10));
    bytes.push_back(static_cast<uint8_t>(group >> 2));
  }
  constexpr size_t cells = blue_noise_size * blue_noise_size;
  if (bytes.size() != 2 * cells)
    return make_error(ErrorKind::invalid, "the blue-noise tile decodes to " + std::to_string(bytes.size()) +
                                              " bytes, not " + std::to_string(2 * cells));
  std::vector<float> thresholds(cells);
  for (size_t i = 0; i < cells; ++i) {
    // The low byte comes first. The half step centres a threshold in its rank's slot: rank 0 gives
    // 0.5 / 4096 and rank 4095 gives 4095.5 / 4096, so neither reaches 0 or 1.
    const double rank = bytes[2 * i] + 256.0 * bytes[2 * i + 1];
    thresholds[i] = static_cast<float>((rank + 0.5) / 4096);
  }
  return thresholds;
}

}  // namespace qv::fx::dither
