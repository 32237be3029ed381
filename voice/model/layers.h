// The convolutional layers of the separation model: the residual dilated
// block (`dconv_forward`), the frequency-branch encoder and decoder layers
// on [B, C, F, T] spectrogram tensors and the time-branch ones on [B, C, L]
// waveforms. Parameters come from the loaded model; the functions only
// record work on the parameters' device. Shapes are the model's contract.
#pragma once

#include <cstdint>
#include <vector>

#include "model/params.h"

namespace qvvoice {

// Per-channel scale on axis 1 of [N, C, L].
Tensor layer_scale_channels(DeviceParams& p, const LayerScale& scale, const Tensor& x);

// The layers take the tensors they consume by value: moved in, each is
// released as soon as its last reader is recorded.

// x [N, C, L] → [N, C, L]: block j has dilation 2^j.
Tensor dconv_forward(DeviceParams& p, const std::vector<DConvBlock>& blocks, Tensor x);

// x [B, chin, F, T] → [B, chout, F / 4, T].
Tensor encoder_forward(DeviceParams& p, const EncoderLayer& layer, const Tensor& x);
// x [B, chin, L] → [B, chout, ceil(L / 4)].
Tensor time_encoder_forward(DeviceParams& p, const EncoderLayer& layer, const Tensor& x);
// x and skip [B, chin, F, T] → [B, chout, min(4F, length), T]; GELU unless `last`.
Tensor decoder_forward(DeviceParams& p, const DecoderLayer& layer, Tensor x, Tensor skip, std::uint32_t length,
                       bool last);
// x [B, chin, L], skip [B, chin, Ls >= L] → [B, chout, min(4L, length)].
Tensor time_decoder_forward(DeviceParams& p, const DecoderLayer& layer, Tensor x, Tensor skip, std::uint32_t length,
                            bool last);

}  // namespace qvvoice
