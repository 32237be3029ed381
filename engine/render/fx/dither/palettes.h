// The dither effect's machine palettes: the seven colour tables, a
// palette's rows (linear colour and group, OKLab and luminance) for a mix,
// its key and its pair list. Pure; any thread.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace qv::fx::dither {

struct PaletteBlock {
  std::array<std::array<double, 4>, 16> color{};  // linear r, g, b, group; rows past the count repeat the last
  std::array<std::array<double, 4>, 16> lab{};    // OKLab L, a, b, luminance
  int count = 0;
  double brightest = 0;
};

// The rows of a machine palette for the mix code; nothing unless `value` is
// the text of one of "gameboy", "pico8", "bbc", "cga", "zx", "c64", "vboy".
// The mixes "tone" (0) and "steps" (4) order the colours by luminance.
std::optional<PaletteBlock> palette_block(const nlohmann::json* value, double mix);

// "<palette>|<mix code>", e.g. "zx|3".
std::string palette_key(const std::string& palette, double mix);

// Every pair (i, j), i <= j, of colours in one group, by first then second.
std::vector<std::array<int, 2>> palette_pairs_of(const PaletteBlock& block);

// The block's two texture rows as 32 rgba f32 texels, then its pairs as
// texels (p, q, 0, 0).
std::vector<float> palette_texels(const PaletteBlock& block);
std::vector<float> pair_texels(const std::vector<std::array<int, 2>>& pairs);

}  // namespace qv::fx::dither
