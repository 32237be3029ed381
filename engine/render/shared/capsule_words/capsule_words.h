// The capsule cloud's words: the word list its pills print, the character
// list its label atlas is drawn from, the script's string order both use,
// and the colour reader of its spool colours. The effect and the host
// picture code call the same functions, so the list the pills index and the
// one the host lays out are the same list.
//
// User text is bounded here, for both: only the first kMaxTextBytes bytes
// of the tags are split, at most kMaxWords words are kept, a word keeps at
// most kMaxWordChars characters, and a word that would bring the character
// list past kMaxGlyphs is left out. What was cut is told in `note`.
//
// Text is UTF-8; a byte that starts no valid sequence counts as U+FFFD.
// Pure functions; any thread; nothing here fails.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "render/params/params.h"

namespace qv::capsule_cloud {

inline constexpr size_t kMaxTextBytes = 65536;
inline constexpr size_t kMaxWords = 512;
inline constexpr size_t kMaxWordChars = 64;
inline constexpr size_t kMaxGlyphs = 128;

inline constexpr std::string_view kKoreanTags =
    "공간이자 문래동의 마지막 쓰임이자, 제조업으로서의 기술생태계와 커뮤니티, 시공간에서의 마지막 쓰임이자, 공간, 문래동, 에피소드, 활동, 전시공간, 상징, 제조업, 기획, 기록, ?, !, ■, ●, , MOTH, SLEEPY, KICKS, FAST, NOW, A, B, O";
inline constexpr std::string_view kCreativeTags =
    "AESTHETIC PREMIUM STUDIO LAB, CREATIVE ASCII VECTOR STITCH YARN DESIGN, STUDIO, DESIGN, ASCII, VECTOR, STITCH, YARN, CREATIVE, PREMIUM, AESTHETIC, TEXTILE, LAB, ?, ■, X, +, C, R";
inline constexpr std::string_view kCyberTags =
    "CYBERPUNK TERMINAL TERMINATOR NODE SYSTEM, NEON GLITCH MATRIX PORTAL SYNTHESIS, CYBER, NEON, GRID, SYSTEM, NODE, DATA, MATRIX, PORTAL, SYNTH, GLITCH, OSD, SHADER, !, , •, 1, 0, Z, V";

struct WordList {
  std::vector<std::string> words;  // never empty
  std::string note;                // empty unless the tags were cut
};

// -1, 0 or 1: the texts compared as UTF-16 code units (a proper prefix first).
int js_cmp(std::string_view a, std::string_view b);

// The words of "tagsText" (with "presetName" and "wordOrder"), bounded as
// above; the fallback list MOTH, SLEEPY, KICKS, FAST, NOW, STUDIO when no
// word remains.
WordList words_of(const params::Get& params);

// Every distinct character of the words, one text each, in js_cmp order.
std::vector<std::string> glyphs_of(const std::vector<std::string>& words);

// The Unicode scalar values of a word, one text each.
std::vector<std::string> chars_of(std::string_view word);

struct Srgb {
  double r = 0, g = 0, b = 0, a = 1;
};

// A hex colour text ("#abc", "aabbcc", white space around allowed) as sRGB
// 0..1 with alpha 1; anything else gives the fallback.
Srgb hex_to_srgb(const nlohmann::json* value, Srgb fallback);

}  // namespace qv::capsule_cloud
