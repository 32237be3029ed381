// The parameter keys every moving effect reads before its own: sound moves,
// pixel scale, look frame width, loop, field, cell, displacement and ramp
// keys. An effect's key list is these, then its own (`with_common_keys`).
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

namespace qv::motion {

inline constexpr std::array<std::string_view, 35> common_keys{
    "moves",         "__pixelScale", "lookFrameWidth", "motionLoop",     "loopDuration", "motionRepeats",
    "motionPhase",   "motionSeed",   "fieldMode",      "fieldBlend",     "fieldDrive",   "fieldScale",
    "fieldSpeed",    "fieldGap",     "fieldGapStyle",  "fieldScatter",   "fieldPalette", "cellRotate",
    "cellTruchet",   "cellSettle",   "cellFlip",       "temporalDither", "tonePump",     "paletteMarch",
    "cascade",       "scatterX",     "scatterY",       "windAngle",      "windForce",    "wobble",
    "wobbleSpeed",   "customRamp",   "rampPreset",     "motionPoints",   "motionAmountKey",
};

// The common keys followed by an effect's own.
template <size_t N>
consteval std::array<std::string_view, common_keys.size() + N> with_common_keys(
    const std::array<std::string_view, N>& own) {
  std::array<std::string_view, common_keys.size() + N> all{};
  for (size_t i = 0; i < common_keys.size(); ++i) all[i] = common_keys[i];
  for (size_t i = 0; i < N; ++i) all[common_keys.size() + i] = own[i];
  return all;
}

}  // namespace qv::motion
