// The characters the brand generator writes, the two glyph atlases it asks
// the host for (label face and type face), the "faceAdvances" requests for
// the advance widths the layout needs, and the node's keeping of what the
// host answers: advance tables per face and the last six atlases.
// One render thread at a time.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <span>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/result.h"
#include "render/fx/brand_generator2/readers.h"
#include "render/gpu/gpu.h"
#include "render/shared/glyph_atlas/glyph_atlas.h"

namespace qv::fx::brand_generator2 {

// The label atlas's first characters, in glyph order.
inline constexpr std::u32string_view kLabelFixed = U"0123456789,-. #ABCDEF";
inline constexpr size_t kMaxWords = 32;
inline constexpr size_t kLabelChars = 16;  // glyphs of one label word
inline constexpr size_t kMaxHeld = 6;

struct Glyphs {
  std::vector<std::string> words;  // label words, cased
  std::string frame_text;          // "000 marks  frame 000", cased
  std::u32string label_chars;      // kLabelFixed, then what labels can show
  std::u32string type_chars;       // the corner texts' characters, or " "
};

struct InnerSize {
  double w, h;
};

// The inner frame of an output of `output` pixels, in document px.
InnerSize request_inner(const params::Get& values, const P2& p, Size output);

Glyphs brand2_glyphs(const params::Get& values, const P2& p, double inner_w, double inner_h);

struct AtlasRequest {
  std::string glyphs;
  std::string font_family;
  // {"fontFamily", "glyphs", "layout": "center", "tileSize": 64, "weight": 400}
  nlohmann::json json() const;
};

// [label atlas, type atlas] for an output of that size.
nlohmann::json atlas_request_sized(const params::Get& values, const params::Get& defaults, Size output);
// One "faceAdvances" request per distinct face (label face, then type face).
std::vector<nlohmann::json> face_requests(const params::Get& values, const params::Get& defaults, Size output);

struct HeldAtlas {
  std::string glyphs;  // the atlas's glyph list joined
  GlyphAtlas atlas;
};

// What the host answered: advance tables and glyph atlases.
class Faces {
 public:
  // The advance of `c` in `face` (em), or "brandGenerator2: no advance for
  // 'c' in the face \"face\" yet (the faceAdvances host picture)".
  Result<double> advance_of(const std::string& face, char32_t c) const;
  // Stores the pairs (to the shorter list); raises the version once when any
  // pair is new or changed.
  void use_face_advances(const std::string& face, std::u32string_view chars, std::span<const double> advances);
  uint64_t version() const { return version_; }

  // Holds an atlas: one with the same key, family, weight, layout and tile
  // size is replaced; the oldest goes past six.
  void use_glyph_atlas(GlyphAtlas&& atlas);
  // The newest held atlas drawn for the request (tile 64, weight 400,
  // layout "center"); null when none.
  const GlyphAtlas* atlas_for(const AtlasRequest& request) const;
  const std::vector<HeldAtlas>& held() const { return held_; }

  // Bytes the host drew: a "faceAdvances" head line and little-endian f64
  // advances, or glyph-atlas bytes, which `upload` reads.
  using Upload = std::function<Result<GlyphAtlas>(std::span<const std::byte>)>;
  Result<void> take_bytes(std::span<const std::byte> bytes, const Upload& upload);

  // Keeps the requests of the last host_requests; takes the answer to one of
  // them (a picture head holding "advances"); answers that do not fit are
  // dropped.
  void keep_requests(std::vector<nlohmann::json> requests) const { requests_ = std::move(requests); }
  void use_advance_answer(size_t index, const nlohmann::json& head);

 private:
  std::vector<HeldAtlas> held_;
  std::map<std::string, std::map<char32_t, double>> faces_;
  uint64_t version_ = 0;
  mutable std::vector<nlohmann::json> requests_;
};

}  // namespace qv::fx::brand_generator2
