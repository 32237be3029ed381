// MP4 box listing and the start/length trim of AAC tracks, read from the
// file bytes themselves: the edit list of the first sound track, or else the
// iTunes gapless tag ("iTunSMPB"). Pure functions over caller-owned bytes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace qvsound {

// A trim found in an MP4 file.
struct Mp4Edit {
  // true: `start` and `length` are in units of `timescale` (an edit list);
  // false: they are sample counts (the iTunes gapless tag).
  bool scaled = false;
  std::uint64_t start = 0;                // first position to keep
  std::optional<std::uint64_t> length;    // positions to keep; absent: to the end
  std::uint64_t timescale = 0;            // units per second when `scaled`

  bool operator==(const Mp4Edit&) const = default;
};

// One box: its four-byte type and its body (the box without its header).
// The body views the bytes given to `boxes`.
struct Box {
  std::array<char, 4> type{};
  std::span<const std::uint8_t> body;

  bool is(std::string_view four) const { return four == std::string_view(type.data(), type.size()); }
};

// The boxes the bytes hold, in order. Stops quietly at the first box whose
// size does not fit; a size of 0 runs to the end of the bytes.
std::vector<Box> boxes(std::span<const std::uint8_t> bytes);

// The trim of the file's first sound track, or nothing.
std::optional<Mp4Edit> mp4_edit(std::span<const std::uint8_t> bytes);

// Samples to drop from the start and, when present, to keep after that, at
// `sample_rate`. Products that overflow 64 bits saturate.
struct TrimCounts {
  std::uint64_t skip = 0;
  std::optional<std::uint64_t> keep;

  bool operator==(const TrimCounts&) const = default;
};
TrimCounts trim_counts(const Mp4Edit& edit, std::uint32_t sample_rate);

// Drops the first `skip` samples of every channel, then cuts each to `keep`.
// A scaled edit with a timescale of 0 trims nothing.
void trim_to_edit(std::vector<std::vector<float>>& channels, const Mp4Edit& edit, std::uint32_t sample_rate);

}  // namespace qvsound
