/*
 * Finds which part of an MP4 file's sound track to keep and cuts decoded channels down to it.
 * `mp4_edit` lists the children of "moov" once and gives them to `from_edit_list`; if that yields
 * nothing, `from_gapless_tag` reads the tag text from the same list. Both descend through `boxes`,
 * whose results are views, so the file bytes must stay alive during the search. The resulting
 * `Mp4Edit` holds plain numbers, which `trim_counts` converts to the decoded rate and
 * `trim_to_edit` applies.
 */
#include "sound/decode/mp4_edit.h"

#include <algorithm>
#include <limits>
#include <string>

namespace qvsound {
namespace {

__extension__ using u128 = unsigned __int128;

using Bytes = std::span<const std::uint8_t>;

// Does no bounds check, so the caller must know that four bytes exist at `at`. Each byte is
// widened to unsigned 32 bits first, because a promoted signed int could overflow when shifted by
// 24.
std::uint32_t be32(Bytes b, std::size_t at) {
  return (std::uint32_t{b[at]} << 24) | (std::uint32_t{b[at + 1]} << 16) | (std::uint32_t{b[at + 2]} << 8) |
         std::uint32_t{b[at + 3]};
}

std::uint64_t be64(Bytes b, std::size_t at) { return (std::uint64_t{be32(b, at)} << 32) | be32(b, at + 4); }

bool bytes_read(Bytes b, std::size_t at, std::string_view text) {
  // Must come before the comparison, which reads `text.size()` bytes of `b` without a limit of its
  // own.
  if (b.size() < at + text.size()) return false;
  return std::equal(text.begin(), text.end(), b.begin() + static_cast<std::ptrdiff_t>(at),
                    [](char c, std::uint8_t u) { return static_cast<std::uint8_t>(c) == u; });
}

std::optional<Box> first(const std::vector<Box>& list, std::string_view type) {
  for (const Box& b : list) {
    if (b.is(type)) return b;
  }
  return std::nullopt;
}

std::optional<Box> first_in(Bytes body, std::string_view type) { return first(boxes(body), type); }

// Computes a * b / c, rounded down, with a 128-bit product that two 64-bit factors cannot
// overflow. For example 441000 * 44100 / 1000 = 19448100. `c` must not be 0; both callers rule out
// a zero timescale first.
std::uint64_t mul_div(std::uint64_t a, std::uint64_t b, std::uint64_t c) {
  u128 q = (u128{a} * b) / c;
  return q > std::numeric_limits<std::uint64_t>::max() ? std::numeric_limits<std::uint64_t>::max()
                                                       : static_cast<std::uint64_t>(q);
}

// Timescale of an "mvhd" or "mdhd" body; 0 when missing.
std::uint32_t timescale_of(Bytes body) {
  // Version 1 stores 64-bit times before the timescale, which moves it from offset 12 to 20.
  if (!body.empty() && body[0] == 1) return body.size() >= 24 ? be32(body, 20) : 0;
  return body.size() >= 16 ? be32(body, 12) : 0;
}

bool is_sound_track(const Box& trak) {
  auto mdia = first_in(trak.body, "mdia");
  if (!mdia) return false;
  auto hdlr = first_in(mdia->body, "hdlr");
  return hdlr && hdlr->body.size() >= 12 && bytes_read(hdlr->body, 8, "soun");
}

std::optional<Mp4Edit> from_edit_list(const std::vector<Box>& moov) {
  auto mvhd = first(moov, "mvhd");
  if (!mvhd) return std::nullopt;
  std::uint32_t movie_scale = timescale_of(mvhd->body);
  if (movie_scale == 0) return std::nullopt;

  std::optional<Box> trak;
  for (const Box& b : moov) {
    if (b.is("trak") && is_sound_track(b)) {
      // The first sound track decides alone: if it has no usable edit list, later tracks are not
      // tried.
      trak = b;
      break;
    }
  }
  if (!trak) return std::nullopt;
  auto mdia = first_in(trak->body, "mdia");
  // `mdia` needs no check, as `is_sound_track` accepted this track only after the same lookup
  // succeeded.
  auto mdhd = first_in(mdia->body, "mdhd");
  if (!mdhd) return std::nullopt;
  std::uint32_t media_scale = timescale_of(mdhd->body);
  if (media_scale == 0) return std::nullopt;

  auto edts = first_in(trak->body, "edts");
  if (!edts) return std::nullopt;
  auto elst = first_in(edts->body, "elst");
  if (!elst) return std::nullopt;
  Bytes body = elst->body;
  if (body.size() < 8) return std::nullopt;
  bool wide = body[0] == 1;
  std::uint32_t count = be32(body, 4);
  std::size_t entry_size = wide ? 20 : 12;
  // A media time of all ones marks an empty edit. The width matters: 0xFFFFFFFF in a 64-bit list
  // is an ordinary position.
  std::uint64_t empty = wide ? std::numeric_limits<std::uint64_t>::max() : 0xFFFFFFFFu;
  for (std::uint64_t i = 0; i < count; ++i) {
    // Kept in 64 bits: a 32-bit count times 20 cannot wrap, so the check below holds for any count
    // in the file.
    std::uint64_t at = 8 + i * entry_size;
    if (at + entry_size > body.size()) return std::nullopt;
    std::size_t p = static_cast<std::size_t>(at);
    std::uint64_t duration = wide ? be64(body, p) : be32(body, p);
    std::uint64_t media_time = wide ? be64(body, p + 8) : be32(body, p + 4);
    if (media_time == empty) continue;
    Mp4Edit edit;
    edit.scaled = true;
    edit.start = media_time;
    edit.timescale = media_scale;
    // The duration is in movie units but the start in media units, so it is rescaled: 2000 at 1000
    // per second becomes 96000 at 48000. A duration of 0 leaves the length absent.
    if (duration != 0) edit.length = mul_div(duration, media_scale, movie_scale);
    return edit;
  }
  return std::nullopt;
}

// Decodes strict UTF-8; false on any invalid sequence.
bool decode_utf8(Bytes text, std::vector<char32_t>& out) {
  std::size_t i = 0;
  while (i < text.size()) {
    std::uint8_t c = text[i];
    std::size_t extra = 0;
    char32_t cp = 0;
    // The smallest code point that needs this many bytes. It exposes overlong forms: E0 80 80
    // decodes to 0, below 0x800.
    char32_t min = 0;
    if (c < 0x80) {
      cp = c;
    } else if (c >= 0xC2 && c <= 0xDF) {
      extra = 1, cp = c & 0x1F, min = 0x80;
    } else if (c >= 0xE0 && c <= 0xEF) {
      extra = 2, cp = c & 0x0F, min = 0x800;
    } else if (c >= 0xF0 && c <= 0xF4) {
      extra = 3, cp = c & 0x07, min = 0x10000;
    } else {
      return false;
    }
    if (i + extra >= text.size()) return false;
    for (std::size_t k = 1; k <= extra; ++k) {
      std::uint8_t d = text[i + k];
      if ((d & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (d & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    out.push_back(cp);
    i += extra + 1;
  }
  return true;
}

bool is_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// A hexadecimal u64 with an optional leading "+".
std::optional<std::uint64_t> read_hex(const std::u32string& word) {
  std::size_t i = (!word.empty() && word[0] == U'+') ? 1 : 0;
  if (i == word.size()) return std::nullopt;
  std::uint64_t v = 0;
  for (; i < word.size(); ++i) {
    char32_t c = word[i];
    std::uint64_t d;
    if (c >= U'0' && c <= U'9') {
      d = c - U'0';
    } else if (c >= U'a' && c <= U'f') {
      d = c - U'a' + 10;
    } else if (c >= U'A' && c <= U'F') {
      d = c - U'A' + 10;
    } else {
      return std::nullopt;
    }
    // Tested before the shift, which would push out any of the top four bits that are set. Leading
    // zeros therefore do not count towards the limit.
    if (v > (std::numeric_limits<std::uint64_t>::max() >> 4)) return std::nullopt;
    v = (v << 4) | d;
  }
  return v;
}

std::optional<Mp4Edit> from_gapless_text(Bytes text) {
  std::vector<char32_t> chars;
  if (!decode_utf8(text, chars)) return std::nullopt;
  std::vector<std::uint64_t> words;
  std::u32string word;
  // Runs one index past the last character so that a word ending with the text is closed too.
  // Words after the fourth are not parsed.
  for (std::size_t i = 0; i <= chars.size() && words.size() < 4; ++i) {
    if (i == chars.size() || is_space(chars[i])) {
      if (!word.empty()) {
        auto v = read_hex(word);
        if (!v) return std::nullopt;
        words.push_back(*v);
        word.clear();
      }
    } else {
      word.push_back(chars[i]);
    }
  }
  if (words.size() < 4) return std::nullopt;
  // Word 1 is the delay and word 3 the sample count; words 0 and 2 only have to parse. "0 840 1C0
  // 10" gives a start of 2112 and a length of 16.
  std::uint64_t delay = words[1];
  if (delay < 1 || delay > 16383) return std::nullopt;
  Mp4Edit edit;
  edit.scaled = false;
  edit.start = delay;
  if (words[3] != 0) edit.length = words[3];
  return edit;
}

std::optional<Mp4Edit> from_gapless_tag(const std::vector<Box>& moov) {
  auto udta = first(moov, "udta");
  if (!udta) return std::nullopt;
  auto meta = first_in(udta->body, "meta");
  if (!meta) return std::nullopt;
  Bytes body = meta->body;
  // Guards `subspan(4)` below, which needs at least four bytes.
  if (body.size() <= 3) return std::nullopt;
  // QuickTime-style meta boxes have no version and flags before their children.
  Bytes children = (body.size() >= 8 && bytes_read(body, 4, "hdlr")) ? body : body.subspan(4);
  auto ilst = first_in(children, "ilst");
  if (!ilst) return std::nullopt;
  for (const Box& item : boxes(ilst->body)) {
    if (!item.is("----")) continue;
    std::vector<Box> parts = boxes(item.body);
    auto name = first(parts, "name");
    // Four leading bytes plus the eight letters make 12, so a longer name with the same beginning
    // does not match.
    if (!name || name->body.size() != 12 || !bytes_read(name->body, 4, "iTunSMPB")) continue;
    auto data = first(parts, "data");
    if (!data || data->body.size() < 8) return std::nullopt;
    return from_gapless_text(data->body.subspan(8));
  }
  return std::nullopt;
}

}  // namespace

std::vector<Box> boxes(std::span<const std::uint8_t> bytes) {
  std::vector<Box> out;
  std::size_t at = 0;
  // `at` never passes the end, since each size is checked against what remains, so the unsigned
  // subtraction cannot wrap.
  while (bytes.size() - at >= 8) {
    std::size_t remaining = bytes.size() - at;
    std::uint64_t size = be32(bytes, at);
    std::size_t header = 8;
    if (size == 1) {
      if (remaining < 16) break;
      size = be64(bytes, at + 8);
      header = 16;
    } else if (size == 0) {
      size = remaining;
    }
    // An accepted box is at least as long as its header, so every round moves forward and the loop
    // ends.
    if (size > remaining || size < header) break;
    Box box;
    std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(at + 4), 4, box.type.begin());
    box.body = bytes.subspan(at + header, static_cast<std::size_t>(size) - header);
    out.push_back(box);
    at += static_cast<std::size_t>(size);
  }
  return out;
}

std::optional<Mp4Edit> mp4_edit(std::span<const std::uint8_t> bytes) {
  auto moov = first_in(bytes, "moov");
  if (!moov) return std::nullopt;
  std::vector<Box> children = boxes(moov->body);
  if (auto edit = from_edit_list(children)) return edit;
  return from_gapless_tag(children);
}

TrimCounts trim_counts(const Mp4Edit& edit, std::uint32_t sample_rate) {
  if (!edit.scaled) return {edit.start, edit.length};
  if (edit.timescale == 0) return {};
  TrimCounts t;
  t.skip = mul_div(edit.start, sample_rate, edit.timescale);
  if (edit.length) t.keep = mul_div(*edit.length, sample_rate, edit.timescale);
  return t;
}

void trim_to_edit(std::vector<std::vector<float>>& channels, const Mp4Edit& edit, std::uint32_t sample_rate) {
  TrimCounts t = trim_counts(edit, sample_rate);
  for (std::vector<float>& ch : channels) {
    // Clamped in 64 bits before narrowing, and per channel, as nothing here requires equal
    // lengths.
    std::size_t skip = static_cast<std::size_t>(std::min<std::uint64_t>(t.skip, ch.size()));
    ch.erase(ch.begin(), ch.begin() + static_cast<std::ptrdiff_t>(skip));
    // Compared with what is left after the skip, so a channel is never lengthened.
    if (t.keep && *t.keep < ch.size()) ch.resize(static_cast<std::size_t>(*t.keep));
  }
}

}  // namespace qvsound
