// The chunked separation of a stretch of song: `separate` converts it to
// the model's 44,100 Hz, cuts it into overlapping segments of at most
// 343,980 samples, separates each and blends the overlaps with triangular
// weights, then converts every stem back to the song's rate.
// `separate_chunk` runs one segment through the STFT, the network on its
// device, the read-backs and the inverse STFT.
//
// Everything runs on the calling thread; the device's read-backs are the
// only waits. Failures end the operation with nothing partial returned.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "errors/errors.h"
#include "model/params.h"
#include "weights/weights.h"

namespace qvvoice {

// One separated source.
struct StemAudio {
  Source kind = Source::vocals;
  std::vector<float> left, right;
};

using StemList = Outcome<std::vector<StemAudio>, DemucsError>;

constexpr std::uint32_t model_rate_hz = 44100;
constexpr std::size_t segment_samples = 343980;
constexpr std::size_t segment_hop = 257985;

// The triangular blending weights of a segment of n samples (0 at both
// ends, f32 arithmetic); `first` and `last` give the outermost sample of the
// input, which no other segment covers, full weight.
std::vector<float> segment_weights(std::size_t n, bool first, bool last);

// Segments of `length` samples at 44,100 Hz: (start, length) pairs.
std::vector<std::pair<std::size_t, std::size_t>> segments_of(std::size_t length);

// One segment at 44,100 Hz (at most 343,980 samples) into one stem per
// stem of the model's registry entry, each as long as the segment.
StemList separate_chunk(DeviceParams& params, const LoadedModel& model, std::span<const float> left,
                        std::span<const float> right);

using ChunkSeparator = std::function<StemList(std::span<const float> left, std::span<const float> right)>;

// The whole stretch through `chunk`; `stems` is the registry's stem list.
StemList separate_with(const ChunkSeparator& chunk, std::span<const Source> stems, std::span<const float> left,
                       std::span<const float> right, std::uint32_t rate_hz);

// Readies the device for a segment's forward pass through `net` (a GPU
// device builds its programs at once), so the first segment pays no more
// than the others; once per device and model, before `separate`.
void prepare_segment(TensorDevice& device, const HTDemucs& net);

// The whole song.
StemList separate(DeviceParams& params, const LoadedModel& model, std::span<const float> left,
                  std::span<const float> right, std::uint32_t rate_hz);

}  // namespace qvvoice
