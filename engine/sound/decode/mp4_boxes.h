// Test helpers that build MP4 boxes as bytes.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string_view>
#include <vector>

namespace qvsound::test {

using Bytes = std::vector<std::uint8_t>;

// Writes big-endian, the byte order of MP4 fields. Only the low 32 bits of the argument go out, so
// 2112 gives 00 00 08 40 and a larger value loses its upper half.
inline void put32(Bytes& b, std::uint64_t v) {
  for (int s = 24; s >= 0; s -= 8) b.push_back(static_cast<std::uint8_t>(v >> s));
}
inline void put64(Bytes& b, std::uint64_t v) {
  put32(b, v >> 32);
  put32(b, v & 0xFFFFFFFFu);
}
inline void put_text(Bytes& b, std::string_view t) { b.insert(b.end(), t.begin(), t.end()); }

inline Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// A box with an 8-byte header.
inline Bytes box(std::string_view type, const Bytes& body) {
  Bytes b;
  // The size field counts the header as well, so an empty body gives 8. The type has to be four
  // characters, since nothing pads or cuts it.
  put32(b, body.size() + 8);
  put_text(b, type);
  b.insert(b.end(), body.begin(), body.end());
  return b;
}

inline Bytes box(std::string_view type, std::initializer_list<Bytes> children) { return box(type, cat(children)); }

inline Bytes text(std::string_view t) { return Bytes(t.begin(), t.end()); }

// "mvhd" or "mdhd" with the timescale at the place its version asks for.
inline Bytes header_box(std::string_view type, std::uint32_t timescale, int version = 0) {
  Bytes body{static_cast<std::uint8_t>(version), 0, 0, 0};
  if (version == 1) {
    // Two 64-bit times put the timescale at body offset 4 + 16 = 20; the two 32-bit ones below put
    // it at 12.
    put64(body, 0);
    put64(body, 0);
    put32(body, timescale);
    put64(body, 0);
  } else {
    put32(body, 0);
    put32(body, 0);
    put32(body, timescale);
    put32(body, 0);
  }
  return box(type, body);
}

inline Bytes hdlr(std::string_view kind) {
  // Eight bytes stand before the kind, so it starts at body offset 8, where the sound track check
  // looks for it.
  Bytes body{0, 0, 0, 0, 0, 0, 0, 0};
  put_text(body, kind);
  put32(body, 0);
  put32(body, 0);
  put32(body, 0);
  body.push_back(0);
  return box("hdlr", body);
}

struct ElstEntry {
  std::uint64_t duration;
  std::uint64_t media_time;
};

// An entry takes 8 + 8 + 4 = 20 bytes in version 1 and 4 + 4 + 4 = 12 otherwise.
inline Bytes elst(std::initializer_list<ElstEntry> entries, int version = 0) {
  Bytes body{static_cast<std::uint8_t>(version), 0, 0, 0};
  put32(body, entries.size());
  for (const ElstEntry& e : entries) {
    if (version == 1) {
      put64(body, e.duration);
      put64(body, e.media_time);
    } else {
      put32(body, e.duration);
      put32(body, e.media_time);
    }
    // The playback rate, 1.0 in 16.16 fixed point.
    put32(body, 0x00010000);
  }
  return box("elst", body);
}

// A sound track with an edit list (none when `edit_list` is empty).
inline Bytes sound_trak(std::uint32_t media_timescale, const Bytes& edit_list, std::string_view kind = "soun") {
  Bytes mdia = box("mdia", {header_box("mdhd", media_timescale), hdlr(kind)});
  if (edit_list.empty()) return box("trak", {box("tkhd", Bytes(84, 0)), mdia});
  return box("trak", {box("tkhd", Bytes(84, 0)), box("edts", {edit_list}), mdia});
}

// udta/meta/ilst with one "----" item per (name, text) pair.
inline Bytes freeform(std::string_view name, std::string_view value) {
  Bytes mean = box("mean", cat({Bytes{0, 0, 0, 0}, text("com.apple.iTunes")}));
  Bytes name_box = box("name", cat({Bytes{0, 0, 0, 0}, text(name)}));
  // Eight bytes come before the value, and the reader cuts off exactly that many.
  Bytes data = box("data", cat({Bytes{0, 0, 0, 1, 0, 0, 0, 0}, text(value)}));
  return box("----", {mean, name_box, data});
}

inline Bytes gapless_udta(std::initializer_list<Bytes> items) {
  // With four bytes in front, the "hdlr" type lands at offset 8 instead of 4, which tells the
  // reader to skip them.
  Bytes meta_body = cat({Bytes{0, 0, 0, 0}, hdlr("mdir"), box("ilst", cat(items))});
  return box("udta", {box("meta", meta_body)});
}

}  // namespace qvsound::test
