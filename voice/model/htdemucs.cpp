/*
 * Runs a segment through two branches, one on the spectrogram and one on the waveform. Each input
 * is normalised by its own statistics, encoded layer by layer, joined with the other in the cross
 * transformer, then decoded. Encoder outputs are stacked as skips and popped by the decoders, so
 * the deepest is used first. The statistics taken at the start scale the outputs back at the end.
 */
#include "model/htdemucs.h"

#include <algorithm>
#include <vector>
#include <utility>

#include "base/fault.h"
#include "model/layers.h"
#include "model/transformer.h"

namespace qvvoice {
namespace {

// Keeps the division in normalise finite for a constant input such as silence, whose deviation is
// 0.
constexpr float std_eps = 1e-5f;
constexpr float freq_emb_scale = 0.2f;

// The statistics have size 1 on every axis but the batch, so they broadcast over the output's
// larger channel count.
Tensor denormalise(TensorDevice& d, const Tensor& x, const Normalised& n) {
  return d.binary(BinaryOp::add, d.binary(BinaryOp::mul, x, n.std), n.mean);
}

}  // namespace

Normalised normalise(TensorDevice& d, const Tensor& x) {
  const std::uint32_t items = x.dim(0);
  const std::size_t n = x.size() / items;
  const Tensor stats = d.moments(x, items);
  Shape stat_shape(x.rank(), 1);
  stat_shape[0] = items;
  const Tensor mean = narrow(d, stats, 1, 0, 1).reshape(stat_shape);
  // Turns a variance divided by n into one divided by n - 1: with n = 5 the factor is 1.25. Each
  // item needs at least two values.
  const float unbiased = static_cast<float>(static_cast<double>(n) / static_cast<double>(n - 1));
  const Tensor var = d.unary(UnaryOp::affine, narrow(d, stats, 1, 1, 1), unbiased, 0.0f);
  const Tensor std = d.unary(UnaryOp::sqrt, var).reshape(stat_shape);
  const Tensor centred = d.binary(BinaryOp::sub, x, mean);
  return {d.binary(BinaryOp::div, centred, d.unary(UnaryOp::affine, std, 1.0f, std_eps)), mean, std};
}

Outcome<ModelOutputs, DemucsError> htdemucs_forward(DeviceParams& p, const HTDemucs& m, const Tensor& spectrogram,
                                                    const Tensor& waveform, const StageHook& stage) {
  TensorDevice& d = p.device();
  if (spectrogram.rank() != 4 || waveform.rank() != 3 || spectrogram.dim(0) != waveform.dim(0) || m.encoder.empty() ||
      m.encoder.size() != m.decoder.size() || m.tencoder.size() != m.tdecoder.size()) {
    qv::fault("model inputs " + shape_string(spectrogram.shape()) + " and " + shape_string(waveform.shape()));
  }
  Normalised freq = normalise(d, spectrogram);
  Normalised time = normalise(d, waveform);

  std::vector<Tensor> skips;
  Tensor x = std::move(freq.x);  // only the statistics are kept
  for (std::size_t i = 0; i < m.encoder.size(); ++i) {
    x = encoder_forward(p, m.encoder[i], x);
    if (i == 0) {
      const std::uint32_t rows = x.dim(2);
      std::vector<std::uint32_t> index(rows);
      for (std::uint32_t r = 0; r < rows; ++r) index[r] = r;
      const Tensor emb = d.embedding(p(m.freq_emb), index);  // [rows, C]
      // [1, C, rows, 1] gives each frequency row its own offset, the same for every item and
      // frame.
      const Tensor arranged = swap_axes(d, emb, 0, 1).reshape({1, emb.dim(1), rows, 1});
      x = d.binary(BinaryOp::add, x, d.unary(UnaryOp::affine, arranged, freq_emb_scale, 0.0f));
    }
    // Pushed after the embedding is added, so the first layer's skip carries it too.
    skips.push_back(x);
  }
  std::vector<Tensor> tskips;
  std::vector<std::uint32_t> lengths;
  Tensor xt = std::move(time.x);
  for (const auto& layer : m.tencoder) {
    // Taken before the layer runs: the mirrored decoder must restore this input length.
    lengths.push_back(xt.dim(2));
    xt = time_encoder_forward(p, layer, xt);
    tskips.push_back(xt);
  }

  if (stage) stage("encoders");
  BranchPair joined = cross_transformer(p, m, {x, xt});
  if (stage) stage("transformer");
  x = std::move(joined.x);  // released by the first decoder
  xt = std::move(joined.xt);

  std::vector<std::uint32_t> targets;
  for (const auto& s : skips) targets.push_back(s.dim(2));
  const std::size_t depth = m.decoder.size();
  for (std::size_t i = 0; i < depth; ++i) {
    Tensor skip = std::move(skips.back());
    skips.pop_back();
    const bool last = i + 1 == depth;
    // A decoder restores its mirrored encoder's input rows, which are the previous encoder's
    // output rows. With depth 4, decoders 0 to 2 take targets[2], [1] and [0]; the last has no
    // earlier encoder, and its index would wrap below zero.
    const std::uint32_t target = last ? model_frequency_rows : targets[depth - 2 - i];
    x = decoder_forward(p, m.decoder[i], std::move(x), std::move(skip), target, last);
  }
  for (std::size_t i = 0; i < m.tdecoder.size(); ++i) {
    Tensor skip = std::move(tskips.back());
    tskips.pop_back();
    xt = time_decoder_forward(p, m.tdecoder[i], std::move(xt), std::move(skip), lengths[m.tdecoder.size() - 1 - i],
                              i + 1 == m.tdecoder.size());
  }
  ModelOutputs out{denormalise(d, x, freq), denormalise(d, xt, time)};
  if (stage) stage("decoders");
  return out;
}

Tensor mix_tensor(std::span<const float> left, std::span<const float> right, std::uint32_t n, TensorDevice& device) {
  if (left.size() > n || right.size() > n) qv::fault("mix of more than " + std::to_string(n) + " samples");
  std::vector<float> values(std::size_t{n} * 2, 0.0f);
  std::copy(left.begin(), left.end(), values.begin());
  // Starts at n, not at left's end: n = 4 with left {1, 2} and right {3} gives 1 2 0 0 3 0 0 0.
  std::copy(right.begin(), right.end(), values.begin() + n);
  return device.upload({1, 2, n}, values);
}

}  // namespace qvvoice
