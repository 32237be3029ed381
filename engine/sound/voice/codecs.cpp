// Level and hit codecs of the kept-voice text: quantised values as zigzag
// LEB128 varints, written in base64.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

#include "sound/jsmath/script.h"
#include "sound/voice/voice.h"

namespace qvsound {

namespace {

// A letter's position is its 6-bit value. The encoder indexes this text and the decoder searches
// it, so its order is part of the stored format.
constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

qv::Error kept_error(const char* message) { return qv::make_error(qv::ErrorKind::invalid, message); }

// Script round of a finite product, then a saturating conversion.
std::int64_t quantise(double v, double scale) {
  double x = v * scale;
  // Infinity and NaN skip the rounding and are left to to_i64. A finite example: 0.123456 * 100000
  // = 12345.6, stored as 12346.
  if (std::isfinite(x)) x = js::round(x);
  return js::to_i64(x);
}

std::uint64_t zigzag(std::int64_t d) {
  // Puts the sign in the lowest bit so that small negative numbers stay short: 0, -1, 1, -2 become
  // 0, 1, 2, 3. The left shift is done unsigned so that no bits overflow a signed type.
  return (static_cast<std::uint64_t>(d) << 1) ^ static_cast<std::uint64_t>(d >> 63);
}

void append_varint(std::vector<std::uint8_t>& out, std::uint64_t u) {
  // Seven bits per byte, lowest first, with the top bit meaning that more follow: 300 becomes AC
  // 02 in hex. Zero still takes one byte.
  while (u >= 0x80) {
    out.push_back(static_cast<std::uint8_t>((u & 0x7F) | 0x80));
    u >>= 7;
  }
  out.push_back(static_cast<std::uint8_t>(u));
}

// Wrapping difference a - b.
std::int64_t wrapping_sub(std::int64_t a, std::int64_t b) {
  // Saturated values can lie further apart than an int64 can hold, and signed overflow is
  // undefined. Unsigned arithmetic wraps, and wrapping_add undoes it exactly.
  return static_cast<std::int64_t>(static_cast<std::uint64_t>(a) - static_cast<std::uint64_t>(b));
}

std::int64_t wrapping_add(std::int64_t a, std::int64_t b) {
  return static_cast<std::int64_t>(static_cast<std::uint64_t>(a) + static_cast<std::uint64_t>(b));
}

}  // namespace

std::string base64(std::span<const std::uint8_t> bytes) {
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    std::uint32_t v = (std::uint32_t{bytes[i]} << 16) | (std::uint32_t{bytes[i + 1]} << 8) | bytes[i + 2];
    out.push_back(alphabet[(v >> 18) & 63]);
    out.push_back(alphabet[(v >> 12) & 63]);
    out.push_back(alphabet[(v >> 6) & 63]);
    out.push_back(alphabet[v & 63]);
  }
  std::size_t rest = bytes.size() - i;
  if (rest > 0) {
    std::uint32_t v = std::uint32_t{bytes[i]} << 16;
    if (rest == 2) v |= std::uint32_t{bytes[i + 1]} << 8;
    out.push_back(alphabet[(v >> 18) & 63]);
    out.push_back(alphabet[(v >> 12) & 63]);
    // Two bytes left over give three letters and one "=", a single byte gives two letters and two
    // "=".
    out.push_back(rest == 2 ? alphabet[(v >> 6) & 63] : '=');
    out.push_back('=');
  }
  return out;
}

qv::Result<std::vector<std::uint8_t>> unbase64(std::string_view text) {
  std::vector<std::uint8_t> out;
  out.reserve(text.size() / 4 * 3 + 3);
  std::uint32_t bits = 0;
  int held = 0;
  for (char c : text) {
    if (c == '=') break;
    std::size_t v = alphabet.find(c);
    if (v == std::string_view::npos) return kept_error("a kept voice with a bad letter");
    // Older bits drift out at the top. At most 12 bits are pending at a time, so the 32-bit buffer
    // never loses one that is still needed.
    bits = (bits << 6) | static_cast<std::uint32_t>(v);
    held += 6;
    if (held >= 8) {
      held -= 8;
      out.push_back(static_cast<std::uint8_t>((bits >> held) & 0xFF));
    }
  }
  return out;
}

qv::Result<std::int64_t> decode_varint_zigzag(std::span<const std::uint8_t> bytes, std::size_t& position) {
  std::uint64_t u = 0;
  for (int i = 0; i < 10; ++i) {
    if (position >= bytes.size()) return kept_error("a kept voice cut short");
    std::uint8_t b = bytes[position++];
    // Nine bytes carry 63 bits, so the tenth can add only bit 63. A continuation mark there would
    // mean a number longer than 64 bits and is rejected.
    if (i == 9) {
      if (b & 0x80) return kept_error("a kept voice with a bad level");
      u |= std::uint64_t{b & 1u} << 63;
      break;
    }
    u |= std::uint64_t{b & 0x7Fu} << (7 * i);
    if (!(b & 0x80)) break;
  }
  // Undoes zigzag: ~(u & 1) + 1 is 0 for even and all ones for odd input, so u = 3 gives 1 with
  // all bits flipped, which is -2.
  return static_cast<std::int64_t>((u >> 1) ^ (~(u & 1) + 1));
}

std::string encode_rms_b64(std::span<const double> levels) {
  std::vector<std::uint8_t> bytes;
  std::int64_t previous = 0;
  for (double v : levels) {
    std::int64_t q = quantise(v, 100000.0);
    // Stores the change from the previous level: 0.5 then 0.50012 is written as 50000 and 12, the
    // second in one byte. Differences are taken between quantised values, so rounding errors do
    // not add up.
    append_varint(bytes, zigzag(wrapping_sub(q, previous)));
    previous = q;
  }
  return base64(bytes);
}

qv::Result<std::vector<double>> decode_rms_b64(std::string_view text, std::uint64_t count) {
  auto bytes = unbase64(text);
  if (!bytes.ok()) return bytes.error();
  std::vector<double> levels;
  // Every value takes at least one byte: memory follows the data, not the count.
  levels.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(count, bytes->size())));
  std::size_t position = 0;
  std::int64_t sum = 0;
  for (std::uint64_t i = 0; i < count; ++i) {
    auto d = decode_varint_zigzag(*bytes, position);
    if (!d.ok()) return d.error();
    // The running sum stays an integer and is divided only for output, which keeps long lists free
    // of drift.
    sum = wrapping_add(sum, *d);
    levels.push_back(static_cast<double>(sum) / 100000.0);
  }
  return levels;
}

std::string encode_hits_b64(std::span<const DrumHit> hits) {
  std::vector<std::uint8_t> bytes;
  std::int64_t previous = 0;
  for (const DrumHit& h : hits) {
    std::int64_t t = quantise(h.time, 10000.0);
    append_varint(bytes, zigzag(wrapping_sub(t, previous)));
    // Only times are stored as differences; a strength stands alone. Hits at 0.5 s (0.8) and 0.75
    // s (0.6) give 5000, 8000, 2500, 6000.
    append_varint(bytes, zigzag(quantise(h.strength, 10000.0)));
    previous = t;
  }
  return base64(bytes);
}

qv::Result<std::vector<DrumHit>> decode_hits_b64(std::string_view text, std::uint64_t count) {
  std::vector<DrumHit> hits;
  // With no hits expected the text is not decoded at all.
  if (count == 0) return hits;
  auto bytes = unbase64(text);
  if (!bytes.ok()) return bytes.error();
  // A hit takes at least two bytes, one for each number, so a huge count can't reserve more than
  // the data could fill.
  hits.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(count, bytes->size() / 2)));
  std::size_t position = 0;
  std::int64_t time = 0;
  for (std::uint64_t i = 0; i < count; ++i) {
    auto d = decode_varint_zigzag(*bytes, position);
    if (!d.ok()) return d.error();
    auto s = decode_varint_zigzag(*bytes, position);
    if (!s.ok()) return s.error();
    time = wrapping_add(time, *d);
    hits.push_back(DrumHit{static_cast<double>(time) / 10000.0, static_cast<double>(*s) / 10000.0});
  }
  return hits;
}

}  // namespace qvsound
