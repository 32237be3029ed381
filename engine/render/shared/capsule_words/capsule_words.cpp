/*
 * Turns the tag parameters into a bounded list of words, the sorted set of characters they need,
 * and colours from hex text. words_of chooses the text, cuts it, splits it at commas and applies
 * the limits, collecting a note for whatever was dropped; glyphs_of can then run on its words.
 * Characters here are code points, while sorting goes by UTF-16 units as script strings do.
 */
#include "render/shared/capsule_words/capsule_words.h"

#include <algorithm>
#include <unordered_set>

#include "render/shared/script_text/script_text.h"

namespace qv::capsule_cloud {

namespace {

// The UTF-16 code units of a UTF-8 text, one at a time.
class Units {
 public:
  explicit Units(std::string_view s) : s_(s) {}
  // A code point past 0xFFFF gives two units, and the second waits in low_ for the next call. Zero
  // can mark "none waiting" because a low surrogate is at least 0xDC00.
  bool next(char16_t* unit) {
    if (low_) {
      *unit = low_;
      low_ = 0;
      return true;
    }
    if (at_ >= s_.size()) return false;
    size_t used;
    const char32_t c = script::decode_utf8(s_.substr(at_), &used);
    at_ += used;
    // For U+1F600 the rest is 0xF600, which splits into 0xD83D and 0xDE00.
    if (c >= 0x10000) {
      const char32_t v = c - 0x10000;
      *unit = static_cast<char16_t>(0xD800 + (v >> 10));
      low_ = static_cast<char16_t>(0xDC00 + (v & 0x3FF));
    } else {
      *unit = static_cast<char16_t>(c);
    }
    return true;
  }

 private:
  std::string_view s_;
  size_t at_ = 0;
  char16_t low_ = 0;
};

const std::vector<std::string>& fallback_words() {
  static const std::vector<std::string> words = [] {
    constexpr std::string_view kept[] = {"MOTH", "SLEEPY", "KICKS", "FAST", "NOW", "STUDIO"};
    return std::vector<std::string>(std::begin(kept), std::end(kept));
  }();
  return words;
}

std::string tags_text(const params::Get& params) {
  const nlohmann::json* tags = params.at({"tagsText", 0});
  std::string text;
  // A value that is not text is read as its JSON form; the replace handler keeps invalid UTF-8 in
  // it from throwing.
  if (!tags || tags->is_null())
    text = std::string(kKoreanTags);
  else if (tags->is_string())
    text = tags->get<std::string>();
  else
    text = tags->dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  const nlohmann::json* preset = params.at({"presetName", 0});
  // The preset replaces the text only while that is one of the three built-in lists, so tags the
  // user has edited stand.
  if (preset && preset->is_string() && (text == kKoreanTags || text == kCreativeTags || text == kCyberTags)) {
    const std::string& name = preset->get_ref<const std::string&>();
    if (name == "korean") text = std::string(kKoreanTags);
    if (name == "creative") text = std::string(kCreativeTags);
    if (name == "cyber") text = std::string(kCyberTags);
  }
  return text;
}

// The first `most` bytes of `text`, not splitting a character.
std::string_view head_of(std::string_view text, size_t most) {
  if (text.size() <= most) return text;
  // text[end] is the first byte left out. If it continues a character, the cut moves back to that
  // character's start: a three-byte character at 9 to 11 with a limit of 10 leaves 9 bytes.
  size_t end = most;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

}  // namespace

// Byte order would differ: U+1F600 sorts before U+FF5E here, as 0xD83D is below 0xFF5E, though its
// UTF-8 bytes are higher. When one text begins the other, the shorter comes first.
int js_cmp(std::string_view a, std::string_view b) {
  Units ua(a), ub(b);
  for (;;) {
    char16_t x = 0, y = 0;
    const bool has_x = ua.next(&x), has_y = ub.next(&y);
    if (!has_x || !has_y) return has_x == has_y ? 0 : has_x ? 1 : -1;
    if (x != y) return x < y ? -1 : 1;
  }
}

std::vector<std::string> chars_of(std::string_view word) {
  std::vector<std::string> out;
  for (size_t i = 0; i < word.size();) {
    size_t used;
    script::decode_utf8(word.substr(i), &used);
    out.emplace_back(word.substr(i, used));
    i += used;
  }
  return out;
}

WordList words_of(const params::Get& params) {
  WordList list;
  const std::string text = tags_text(params);
  const std::string_view kept = head_of(text, kMaxTextBytes);
  bool too_many = false, too_long = false, too_varied = false;
  std::unordered_set<std::string> seen;
  size_t start = 0;
  // At the last piece the comma is set to the end, so start moves past the size and the loop
  // stops.
  while (start <= kept.size()) {
    size_t comma = kept.find(',', start);
    if (comma == std::string_view::npos) comma = kept.size();
    const std::string_view piece = script::js_trim(kept.substr(start, comma - start));
    start = comma + 1;
    if (piece.empty()) continue;
    // Tested after empty pieces are skipped, so trailing commas do not raise the note.
    if (list.words.size() == kMaxWords) {
      too_many = true;
      break;
    }
    std::vector<std::string> chars = chars_of(piece);
    std::string word(piece);
    // Cut before the glyph count, so characters that are dropped use none of that allowance.
    if (chars.size() > kMaxWordChars) {
      too_long = true;
      chars.resize(kMaxWordChars);
      word.clear();
      for (const std::string& c : chars) word += c;
    }
    // New characters are held apart until the word is known to fit; a refused word then adds
    // nothing to `seen`, and a later word may still be kept. The pointers refer to `chars`, which
    // must not change meanwhile.
    std::vector<const std::string*> fresh;
    for (const std::string& c : chars)
      if (!seen.contains(c) && std::none_of(fresh.begin(), fresh.end(), [&](const std::string* f) { return *f == c; }))
        fresh.push_back(&c);
    if (seen.size() + fresh.size() > kMaxGlyphs) {
      too_varied = true;
      continue;
    }
    for (const std::string* c : fresh) seen.insert(*c);
    list.words.push_back(std::move(word));
  }
  std::vector<std::string> notes;
  if (kept.size() < text.size()) notes.push_back("only the first " + std::to_string(kMaxTextBytes) + " bytes of the tags are read");
  if (too_many) notes.push_back("only the first " + std::to_string(kMaxWords) + " words are kept");
  if (too_long) notes.push_back("words are cut to " + std::to_string(kMaxWordChars) + " characters");
  if (too_varied)
    notes.push_back("words that would bring the characters past " + std::to_string(kMaxGlyphs) + " are left out");
  for (size_t i = 0; i < notes.size(); ++i) list.note += (i ? "; " : "capsuleCloud prints part of the tags: ") + notes[i];

  // Comes before the sort, so the fallback words obey the requested order too.
  if (list.words.empty()) list.words = fallback_words();
  const nlohmann::json* order = params.at({"wordOrder", 0});
  if (order && order->is_string() && order->get_ref<const std::string&>() == "sorted")
    std::stable_sort(list.words.begin(), list.words.end(),
                     [](const std::string& a, const std::string& b) { return js_cmp(a, b) < 0; });
  return list;
}

// Sorting after removing duplicates makes the result depend on the set of characters and not on
// the order of the words.
std::vector<std::string> glyphs_of(const std::vector<std::string>& words) {
  std::vector<std::string> glyphs;
  std::unordered_set<std::string> seen;
  for (const std::string& word : words)
    for (std::string& c : chars_of(word))
      if (seen.insert(c).second) glyphs.push_back(std::move(c));
  std::stable_sort(glyphs.begin(), glyphs.end(),
                   [](const std::string& a, const std::string& b) { return js_cmp(a, b) < 0; });
  return glyphs;
}

// Accepts three or six digits with or without "#", and gives the fallback for anything else.
// "#f80" becomes ff8800, or 1, 136 / 255 and 0.
Srgb hex_to_srgb(const nlohmann::json* value, Srgb fallback) {
  if (!value || !value->is_string()) return fallback;
  std::string_view rest = script::js_trim(value->get_ref<const std::string&>());
  if (!rest.empty() && rest.front() == '#') rest.remove_prefix(1);
  std::string hex;
  const std::vector<std::string> chars = chars_of(rest);
  if (chars.size() == 3) {
    for (const std::string& c : chars) hex += c + c;
  } else {
    hex = std::string(rest);
  }
  // Counts bytes, so three characters that are not all ASCII come out longer than 6 once doubled
  // and are refused here.
  if (hex.size() != 6) return fallback;
  const auto digit = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  double v[3];
  for (int i = 0; i < 3; ++i) {
    const int hi = digit(hex[2 * i]), lo = digit(hex[2 * i + 1]);
    if (hi < 0 || lo < 0) return fallback;
    v[i] = (hi * 16 + lo) / 255.0;
  }
  return {v[0], v[1], v[2], 1};
}

}  // namespace qv::capsule_cloud
