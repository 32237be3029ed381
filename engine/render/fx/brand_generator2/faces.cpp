/*
 * Works out which characters the labels and corner texts can show, turns them into atlas and
 * advance requests, and stores what comes back. Both request builders derive the characters
 * through the same parameters and inner size, so the requests agree for equal input. Answers
 * arrive as pictures matched by index or as raw bytes, and end up in per-face advance tables or in
 * a short list of atlases. Lookups report what is absent instead of inventing a value, and the
 * version number tells users of the advances when a table changed.
 */
#include "render/fx/brand_generator2/faces.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <unordered_set>

#include "base/js_number_text.h"
#include "base/json_read.h"
#include "render/fx/brand_generator2/keys.h"
#include "render/fx/brand_generator2/text.h"
#include "render/js/js.h"
#include "render/shared/script_text/script_text.h"

namespace qv::fx::brand_generator2 {

namespace {

constexpr const char* kCorners[] = {"topLeft", "topRight", "bottomLeft", "bottomRight"};

// A list of characters, each at its first appearance; a set beside it keeps
// long texts linear.
struct Unique {
  std::u32string list;
  std::unordered_set<char32_t> seen;
  void add(char32_t c) {
    if (seen.insert(c).second) list.push_back(c);
  }
};

// Sorting makes the list depend on which characters occur and not on their order in the text, so
// swapping words can still match a held atlas.
void sort_utf16(std::u32string& list) { std::stable_sort(list.begin(), list.end(), utf16_less); }

}  // namespace

InnerSize request_inner(const params::Get& values, const P2& p, Size output) {
  // An output of zero size counts as one pixel.
  const double W = std::max(1.0, static_cast<double>(output.width));
  const double H = std::max(1.0, static_cast<double>(output.height));
  double s = js::number(at(values, "__pixelScale"));
  // An unset or unreadable scale falls back to 1, which also avoids dividing by zero.
  if (s == 0 || std::isnan(s)) s = 1;
  const double m = js_min(W / s, H / s);
  // The margin is a percentage of the shorter side: 4.5 on 1920 by 1080 at scale 1 gives an inset
  // of 48.6 and an inner frame of 1822.8 by 982.8.
  const double inset = p.margin / 100 * m;
  return {W / s - 2 * inset, H / s - 2 * inset};
}

Glyphs brand2_glyphs(const params::Get& values, const P2& p, double inner_w, double inner_h) {
  Glyphs g;
  const nlohmann::json* words = at(values, "labelWords");
  const std::string text = js::truthy(words) ? js_string(*words) : std::string();
  // Runs while start equals the size too, so empty text passes once and yields nothing. Blank
  // pieces are dropped and do not use up the word limit: "a,,b" gives two words.
  for (size_t start = 0; start <= text.size() && g.words.size() < kMaxWords;) {
    size_t cut = text.find(',', start);
    if (cut == std::string::npos) cut = text.size();
    const std::string_view piece = script::js_trim(std::string_view(text).substr(start, cut - start));
    if (!piece.empty()) g.words.push_back(P2::case_of_str(values, piece));
    start = cut + 1;
  }
  g.frame_text = P2::case_of_str(values, "000 marks  frame 000");

  Unique listed;
  // Characters in the fixed part are skipped, otherwise a glyph would be listed twice.
  const auto consider = [&](char32_t c) {
    if (kLabelFixed.find(c) == std::u32string_view::npos) listed.add(c);
  };
  // A label shows the first 16 characters of its word; the rest need no glyphs.
  for (const std::string& w : g.words) {
    const std::u32string chars = to_u32(w);
    for (size_t i = 0; i < chars.size() && i < kLabelChars; ++i) consider(chars[i]);
  }
  for (char32_t c : to_u32(g.frame_text)) consider(c);
  // Ruler letters number one fewer than the rows. An inner frame of 1822.8 by 982.8 with 20
  // columns has cells of 91.14 and 11 rows, so A to J are considered and only G to J are added.
  if (js::truthy(at(values, "rulers"))) {
    const double cols = at_least_1(js_round(p.gridColumns));
    const double cell = inner_w / cols;
    const double rows = js_round(inner_h / cell);
    // The letters repeat after "Z", so 26 rows name them all.
    if (rows > 1)
      for (double i = 1; i < rows && i <= 26; ++i) consider(static_cast<char32_t>(65 + std::fmod(i - 1, 26)));
  }
  sort_utf16(listed.list);
  // The fixed part stays in front, unsorted, so its glyph indices are the same for every text.
  g.label_chars = std::u32string(kLabelFixed) + listed.list;

  Unique type;
  for (const char* key : kCorners)
    for (char32_t c : to_u32(P2::case_of(values, at(values, key))))
      if (c != U' ') type.add(c);
  sort_utf16(type.list);
  // With no corner text a single space is asked for, so the atlas request is never empty.
  g.type_chars = type.list.empty() ? U" " : type.list;
  return g;
}

// Tile size, weight and layout are repeated as literals in atlas_for; changing them here alone
// would make every lookup miss.
nlohmann::json AtlasRequest::json() const {
  return {{"glyphs", glyphs}, {"fontFamily", font_family}, {"tileSize", 64}, {"weight", 400}, {"layout", "center"}};
}

nlohmann::json atlas_request_sized(const params::Get& values, const params::Get& defaults, Size output) {
  const P2 p = brand2_params(values, defaults);
  const InnerSize inner = request_inner(values, p, output);
  const Glyphs g = brand2_glyphs(values, p, inner.w, inner.h);
  return nlohmann::json::array({AtlasRequest{to_utf8(g.label_chars), brand2_family(at(values, "labelFace"))}.json(),
                                AtlasRequest{to_utf8(g.type_chars), brand2_family(at(values, "typeFace"))}.json()});
}

// Asks for more than the atlases hold: spaces and the whole corner texts need widths even where no
// glyph is drawn. Each character appears once, and its position in the list is what pairs it with
// its advance in the answer.
std::vector<nlohmann::json> face_requests(const params::Get& values, const params::Get& defaults, Size output) {
  const P2 p = brand2_params(values, defaults);
  const InnerSize inner = request_inner(values, p, output);
  const Glyphs g = brand2_glyphs(values, p, inner.w, inner.h);
  Unique chars;
  for (char32_t c : g.label_chars) chars.add(c);
  for (char32_t c : g.type_chars) chars.add(c);
  for (char32_t c : to_u32(g.frame_text)) chars.add(c);
  chars.add(U' ');
  for (const char* key : kCorners)
    for (char32_t c : to_u32(P2::case_of(values, at(values, key)))) chars.add(c);
  std::vector<std::string> faces = {text_or_undefined(at(values, "labelFace"))};
  const std::string type_face = text_or_undefined(at(values, "typeFace"));
  // When both faces are the same, one request covers them.
  if (type_face != faces[0]) faces.push_back(type_face);
  std::vector<nlohmann::json> out;
  const std::string utf8 = to_utf8(chars.list);
  for (const std::string& face : faces) out.push_back({{"kind", "faceAdvances"}, {"face", face}, {"chars", utf8}});
  return out;
}

// A missing width is an error and not a guess, so a layout is never built on a made-up advance.
Result<double> Faces::advance_of(const std::string& face, char32_t c) const {
  if (auto f = faces_.find(face); f != faces_.end())
    if (auto a = f->second.find(c); a != f->second.end()) return a->second;
  return make_error(ErrorKind::not_found, "brandGenerator2: no advance for " + debug_quoted(std::u32string(1, c), '\'') +
                                              " in the face " + debug_quoted(to_u32(face), '"') +
                                              " yet (the faceAdvances host picture)");
}

void Faces::use_face_advances(const std::string& face, std::u32string_view chars, std::span<const double> advances) {
  std::map<char32_t, double>& table = faces_[face];
  bool changed = false;
  for (size_t i = 0; i < chars.size() && i < advances.size(); ++i) {
    auto [it, fresh] = table.try_emplace(chars[i], advances[i]);
    // Compares bit patterns, so storing the same NaN again is no change, while 0 replaced by -0 is
    // one.
    if (!fresh && std::bit_cast<uint64_t>(it->second) != std::bit_cast<uint64_t>(advances[i])) {
      it->second = advances[i];
      changed = true;
    }
    changed = changed || fresh;
  }
  // One step for the whole batch; an answer that repeats known values leaves the version alone.
  if (changed) ++version_;
}

void Faces::use_glyph_atlas(GlyphAtlas&& atlas) {
  std::string key;
  for (const std::string& g : atlas.glyphs) key += g;
  // The old copy is removed before the new one is appended, so a repeated atlas also becomes the
  // newest.
  std::erase_if(held_, [&](const HeldAtlas& h) {
    return h.glyphs == key && h.atlas.font_family == atlas.font_family && h.atlas.weight == atlas.weight &&
           h.atlas.layout == atlas.layout && h.atlas.tile_size == atlas.tile_size;
  });
  held_.push_back({std::move(key), std::move(atlas)});
  // Atlases are appended at the end, so the front one is the oldest.
  if (held_.size() > kMaxHeld) held_.erase(held_.begin());
}

// The pointer reaches into the held list and is good only until the next use_glyph_atlas, which
// may move or erase entries.
const GlyphAtlas* Faces::atlas_for(const AtlasRequest& request) const {
  for (auto it = held_.rbegin(); it != held_.rend(); ++it) {
    const GlyphAtlas& a = it->atlas;
    if (it->glyphs == request.glyphs && a.font_family == request.font_family && a.tile_size == 64 &&
        a.weight == 400 && a.layout == "center")
      return &a;
  }
  return nullptr;
}

Result<void> Faces::take_bytes(std::span<const std::byte> bytes, const Upload& upload) {
  const auto* begin = reinterpret_cast<const char*>(bytes.data());
  // The head ends at the first newline; the body after it may hold any bytes, newlines included.
  const auto* feed = static_cast<const char*>(std::memchr(begin, '\n', bytes.size()));
  if (feed == nullptr) return make_error(ErrorKind::invalid, "brandGenerator2: an atlas part without a head");
  auto head = read_json(std::string_view(begin, static_cast<size_t>(feed - begin)));
  if (!head.ok()) return make_error(ErrorKind::invalid, "brandGenerator2: atlas head: " + head.message());
  const nlohmann::json* kind = head->is_object() && head->contains("kind") ? &(*head)["kind"] : nullptr;
  if (kind && kind->is_string() && kind->get_ref<const std::string&>() == "faceAdvances") {
    const nlohmann::json& face = (*head)["face"];
    if (!face.is_string()) return make_error(ErrorKind::invalid, "brandGenerator2: faceAdvances without a face");
    const nlohmann::json& chars = (*head)["chars"];
    if (!chars.is_string()) return make_error(ErrorKind::invalid, "brandGenerator2: faceAdvances without chars");
    const size_t offset = static_cast<size_t>(feed - begin) + 1;
    std::vector<double> advances;
    // Steps in whole 8-byte values; a shorter tail is ignored.
    for (size_t at_byte = offset; at_byte + 8 <= bytes.size(); at_byte += 8) {
      uint64_t bits = 0;
      // Builds the number from its highest byte down, so the result does not depend on the
      // machine's byte order or on alignment.
      for (int k = 7; k >= 0; --k) bits = (bits << 8) | static_cast<uint8_t>(bytes[at_byte + static_cast<size_t>(k)]);
      advances.push_back(std::bit_cast<double>(bits));
    }
    const std::u32string code_points = to_u32(chars.get_ref<const std::string&>());
    // Compared per code point: "é" takes two bytes in UTF-8 but needs one advance. A mismatch
    // would shift widths onto the wrong characters, so nothing is stored.
    if (advances.size() != code_points.size())
      return make_error(ErrorKind::invalid, "brandGenerator2: " + std::to_string(advances.size()) + " advances for " +
                                                std::to_string(code_points.size()) + " characters");
    use_face_advances(face.get<std::string>(), code_points, advances);
    return {};
  }
  // Any other head is taken as an atlas, and upload receives all the bytes, head included.
  auto atlas = upload(bytes);
  if (!atlas.ok()) return atlas.error();
  use_glyph_atlas(std::move(atlas.value()));
  return {};
}

// Matches the answer to the kept request by index, since the head carries neither face nor
// characters. Unlike take_bytes, it drops an unfit answer silently, and the gap shows up later as
// an advance_of error.
void Faces::use_advance_answer(size_t index, const nlohmann::json& head) {
  if (index >= requests_.size()) return;
  const nlohmann::json request = requests_[index];
  if (!head.is_object() || !head.contains("advances") || !head["advances"].is_array()) return;
  const std::string face = request.contains("face") && request["face"].is_string() ? request["face"].get<std::string>() : "";
  const std::string chars =
      request.contains("chars") && request["chars"].is_string() ? request["chars"].get<std::string>() : "";
  std::vector<double> advances;
  // A non-number becomes 0.6 and is not skipped, which keeps the later advances in line with their
  // characters.
  for (const nlohmann::json& a : head["advances"]) advances.push_back(a.is_number() ? a.get<double>() : 0.6);
  const std::u32string code_points = to_u32(chars);
  if (advances.size() == code_points.size()) use_face_advances(face, code_points, advances);
}

}  // namespace qv::fx::brand_generator2
