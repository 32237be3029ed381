// The dither effect's 64 x 64 blue-noise tile: a void-and-cluster rank tile
// carried as the text of a small JavaScript module (`WORDS`, base64 of 4096
// little-endian 16-bit ranks) and decoded into thresholds (rank + 0.5) / 4096.
// Pure; any thread.
#pragma once

#include <string_view>
#include <vector>

#include "base/result.h"

namespace qv::fx::dither {

inline constexpr int blue_noise_size = 64;

// The module text the effect carries.
extern const std::string_view blue_noise_module;

// The 4096 thresholds, row major (entry y * 64 + x), from a module text.
// Text without `const WORDS = "`, with an unclosed string, with characters
// outside base64, or that does not decode to exactly 8192 bytes is an error.
Result<std::vector<float>> decode_blue_noise(std::string_view module_text);

}  // namespace qv::fx::dither
