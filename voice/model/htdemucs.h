// The separation network's forward pass: one segment of stereo music as a
// spectrogram [B, 4, F, T] (complex as channels) and a waveform [B, 2, L]
// in, the separated sources in both forms out: [B, 4·S, 2048, T] and
// [B, 2·S, L]. Only records work on the parameters' device; nothing is read
// back. The inputs' ranks and batch are the caller's contract.
#pragma once

#include <cstdint>
#include <functional>
#include <span>

#include "errors/errors.h"
#include "model/params.h"

namespace qvvoice {

struct ModelOutputs {
  Tensor spectrogram;
  Tensor waveform;
};

// Frequency rows of the last frequency decoder's output.
constexpr std::uint32_t model_frequency_rows = 2048;

// Told the name of each finished stage ("encoders", "transformer",
// "decoders") right after it is recorded; benchmarks wait for the GPU there.
using StageHook = std::function<void(const char* stage)>;

Outcome<ModelOutputs, DemucsError> htdemucs_forward(DeviceParams& p, const HTDemucs& m, const Tensor& spectrogram,
                                                    const Tensor& waveform, const StageHook& stage = {});

// An input normalised per batch item: (x - mean) / (std + 1e-5), with the
// mean and the unbiased standard deviation over all the item's values, each
// of x's rank with every axis but the first of size 1.
struct Normalised {
  Tensor x, mean, std;
};
Normalised normalise(TensorDevice& d, const Tensor& x);

// [1, 2, n]: left then right, each followed by zeros up to n.
Tensor mix_tensor(std::span<const float> left, std::span<const float> right, std::uint32_t n, TensorDevice& device);

}  // namespace qvvoice
