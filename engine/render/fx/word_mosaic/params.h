// The word mosaic effect's parameters: its key list, the word and letter
// lists its atlas is drawn from, the box palettes, the host request and the
// packing of the `WordMosaicParams` block.
//
// Numbers go through `js::number` and take the packer's own fallback when
// they are absent or not finite; flags are script truthiness. Computed in
// f64; the block writer narrows to f32. Pure functions; any thread; nothing
// here fails.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "render/fx/word_mosaic/own_keys.h"  // own_keys, key_names and key(), from keys.json
#include "render/gpu/gpu.h"
#include "render/params/params.h"
#include "render/shared/motion/keys.h"
#include "render/uniform/blocks/glyph.h"

namespace qv::fx::word_mosaic {

inline constexpr std::string_view effect_id = "wordMosaic";

inline constexpr size_t max_words = 40;
inline constexpr size_t max_letters = 48;

// "text" split at commas and line feeds, each piece trimmed of script white
// space, empty pieces dropped; at most 40 (possibly none).
std::vector<std::string> split_words(const params::Get& params);

// The split words, or the one word "نص" when there are none.
std::vector<std::string> words_of(const params::Get& params);

// The distinct characters of the split words in order of first appearance,
// skipping script white space and , - . / _; at most 48; the one letter "ن"
// when none (so an empty text draws "نص" and "ن").
std::vector<std::string> letters_of(const std::vector<std::string>& split);

// Eight linear rows of the "palette" ("pop" for an unknown name), the last
// colour repeated, and how many colours the palette has (at most 8).
struct Palette {
  std::array<std::array<double, 3>, 8> rows{};
  size_t count = 0;
};
Palette palette_rows(const params::Get& params);

// {"fontFamily": the value when truthy else null, "kind": "wordMosaic.atlas",
// "letters", "words"}.
nlohmann::json atlas_request(const params::Get& params);

// The numbers of the word atlas picture's head the block needs; each 1 when
// missing or not a number.
struct AtlasHead {
  double cols = 1, rows = 1, count = 1, width = 1, height = 1;
};

// The block of one frame; `time_s` is finite (the node passes 0 otherwise);
// `needs_edge` is the moves block's needs-edge lane.
blocks::WordMosaicParams pack(const params::Get& params, Size output, const AtlasHead& atlas, size_t words,
                              size_t letters, double time_s, double needs_edge);

}  // namespace qv::fx::word_mosaic
