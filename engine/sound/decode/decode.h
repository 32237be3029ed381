// Song decoding: the bytes of a song file (MP4/M4A with AAC or ALAC, MP3,
// FLAC, WAV/PCM) to f32 samples, one list per channel, at the file's rate.
// Runs on the caller's thread; keeps nothing between calls.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/regular_file.h"
#include "base/result.h"

namespace qvsound {

// Songs longer than this are refused while decoding, before they are held whole.
inline constexpr double max_song_seconds = 600.0;
inline constexpr std::string_view song_too_long_message = "Choose a Part up to 10 minutes for Frequency response.";

// Songs at a higher rate are refused at their first block. With at most two
// channels kept, a decoded song holds at most
// 2 x 600 s x 192000 Hz f32 samples (922 MB), whatever its file claims.
inline constexpr std::uint32_t max_sample_rate = 192000;

// Song files larger than this are refused before decoding starts. Decoding
// reads the file through a 64 KiB buffer, so memory does not grow with it.
inline constexpr std::uint64_t max_song_file_bytes = 64ull << 30;
inline constexpr std::string_view song_too_large_reason = "the file is larger than 64 GiB";

struct Decoded {
  // Channels 0 and 1 of the stream, or channel 0 alone for a mono song: the
  // others are dropped while decoding. All the same length.
  std::vector<std::vector<float>> channels;
  std::uint32_t sample_rate = 0;

  // Left and right: channels 0 and 1, or channel 0 twice for a mono song.
  // Call only on a decoded song (at least one channel). The rvalue form moves
  // the channels out instead of copying them.
  std::vector<std::vector<float>> studio_track() const&;
  std::vector<std::vector<float>> studio_track() &&;

  // Length of channel 0 in seconds; 0 without channels.
  double seconds() const;
};

// Takes a song's kept channels (as `Decoded::channels` would hold them) a
// block at a time as they are decoded, on the decoding thread.
class SongSink {
 public:
  virtual ~SongSink() = default;
  // Once, before the first block: the song's rate, its kept channels (1 or
  // 2) and how many samples each will hold by the length the file states
  // (0 when it states none; the song may still end up another length).
  virtual void begin(std::uint32_t rate, std::size_t channels, std::uint64_t expected) = 0;
  // The next samples of each kept channel, all of one length.
  virtual void take(std::span<const std::span<const float>> channels) = 0;
};

// What a song decoded into a sink held.
struct SongLength {
  std::uint32_t sample_rate = 0;
  std::uint64_t samples = 0;  // per channel
  std::size_t channels = 0;
  double seconds() const;
};

// Decodes a whole song file held in memory. `extension` is the file name's
// text after its last dot, used only as a hint for telling the container.
// Every failure, a song over `max_song_seconds` or `max_sample_rate`
// included, is a returned message for the user.
qv::Result<Decoded> decode(std::vector<std::uint8_t> bytes, std::optional<std::string_view> extension);

// Decodes the song file at `path` from the open file, never held whole, as
// `decode` does. Only a regular file is read, and its open never waits (a
// FIFO or a device is refused with "<path>: not a regular file"); failures
// to open are "<path>: <system error text>"; a file over
// `max_song_file_bytes` is refused with `song_too_large_reason`.
qv::Result<Decoded> decode_file(const std::string& path, std::optional<std::string_view> extension);

// The same over a file the caller opened.
qv::Result<Decoded> decode_open(const qv::RegularFile& file, std::optional<std::string_view> extension);

// decode_file's decoding, with the samples handed to `sink` as they come
// instead of held: the same samples, the same failures. A failure may come
// after some blocks were taken. Exceptions from the sink fail the decoding.
qv::Result<SongLength> decode_file_into(const std::string& path, std::optional<std::string_view> extension,
                                        SongSink& sink);

// A song decoded beforehand handed to `sink` `block` samples at a time, as
// decode_file_into hands its blocks: channels of unequal lengths are refused
// before `begin` ("Audio channel lengths must match."), and exceptions from
// the sink fail the decoding as they fail it there.
qv::Result<SongLength> feed_decoded(const Decoded& decoded, SongSink& sink, std::size_t block);

}  // namespace qvsound
