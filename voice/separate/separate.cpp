/*
 * Separates a two-channel stretch of song into stems, cutting longer input into overlapping
 * segments that run one after another and are averaged together. The entry point binds model and
 * device into a callback for the driver, which resamples, plans the segments, weights and sums
 * their stems, and divides by the summed weights. Input shorter than a full segment is padded with
 * zeros, so the network meets a single pair of input shapes, the same pair the device is readied
 * for. A failing segment or read-back ends the work at once, while broken preconditions go to
 * qv::fault.
 */
#include "separate/separate.h"

#include <cmath>

#include "base/fault.h"
#include "dsp/dsp.h"
#include "model/htdemucs.h"

namespace qvvoice {
namespace {

// The segments' spectrogram: frames of this many samples.
constexpr std::size_t stft_fft = 4096, stft_hop = 1024;

// The network's inputs for one segment: its spectrogram (one frame per hop
// begun, as the STFT makes them) and its mix.
struct SegmentShapes {
  Shape spectrogram, mix;
};

// The frame count rounds up: (343,980 + 1,023) / 1,024 gives 336. The 4 is two channels times the
// two planes that hold a channel's complex values, left channel first, as separate_chunk joins
// them.
SegmentShapes segment_shapes() {
  const auto frames = static_cast<std::uint32_t>((segment_samples + stft_hop - 1) / stft_hop);
  return {{1, 4, model_frequency_rows, frames}, {1, 2, static_cast<std::uint32_t>(segment_samples)}};
}

DemucsError tensor_error(std::string text) { return {DemucsError::Kind::tensor_op, std::move(text)}; }

// Reads a tensor back; the failure texts begin with `what`.
Outcome<std::vector<float>, DemucsError> read_all(TensorDevice& d, const Tensor& t, const std::string& what) {
  auto values = d.read(t)->wait();
  if (!values.ok()) return tensor_error(what + " bulk read failed: " + values.message());
  // separate_chunk indexes the values by offsets it computes itself, so a short read has to end
  // here and not run past the vector.
  if (values.value().size() != t.size()) {
    return tensor_error(what + " extraction failed: " + std::to_string(values.value().size()) + " values for " +
                        shape_string(t.shape()));
  }
  return std::move(values.value());
}

}  // namespace

std::vector<float> segment_weights(std::size_t n, bool first, bool last) {
  // Starting from ones settles n = 1, where the span below would be 0; n = 0 gives an empty
  // vector.
  std::vector<float> w(n, 1.0f);
  if (n >= 2) {
    const float span = static_cast<float>(n - 1);
    for (std::size_t i = 0; i < n; ++i) {
      const float x = static_cast<float>(i);
      // For n = 5 the span is 4, so i = 1 gives 1 - |2/4 - 1| = 0.5 and i = 2 gives the peak of 1.
      w[i] = 1.0f - std::fabs((x + x) / span - 1.0f);
    }
  }
  // With its weight left at 0, the outermost sample would have a weight sum of 0 and come out
  // silent, since no neighbour covers it.
  if (n > 0 && first) w.front() = 1.0f;
  if (n > 0 && last) w.back() = 1.0f;
  return w;
}

std::vector<std::pair<std::size_t, std::size_t>> segments_of(std::size_t length) {
  if (length <= segment_samples) return {{0, length}};
  // Rounds up the hops needed past the first segment: 343,981 samples give (1 + 257,984) / 257,985
  // + 1 = 2. The last segment therefore reaches at least one sample beyond the 85,995 it shares
  // with the one before, and the zero weight at an inner segment end falls where the neighbour's
  // weight is positive.
  const std::size_t count = (length - segment_samples + segment_hop - 1) / segment_hop + 1;
  std::vector<std::pair<std::size_t, std::size_t>> out;
  for (std::size_t k = 0; k < count; ++k) {
    const std::size_t start = k * segment_hop;
    out.emplace_back(start, std::min(start + segment_samples, length) - start);
  }
  return out;
}

StemList separate_chunk(DeviceParams& params, const LoadedModel& model, std::span<const float> left,
                        std::span<const float> right) {
  // An empty segment passes this check and runs as pure padding; its stems come back empty.
  if (left.size() != right.size() || left.size() > segment_samples || model.models.empty()) {
    qv::fault("a segment of " + std::to_string(left.size()) + " and " + std::to_string(right.size()) + " samples");
  }
  const std::size_t n = left.size();
  TensorDevice& d = params.device();
  std::vector<float> padded_left(segment_samples, 0.0f), padded_right(segment_samples, 0.0f);
  std::copy(left.begin(), left.end(), padded_left.begin());
  std::copy(right.begin(), right.end(), padded_right.begin());

  auto stft = Stft::create(stft_fft, stft_hop);
  if (!stft.ok()) return DemucsError{DemucsError::Kind::dsp, stft.message()};
  auto spec_left = stft->forward(padded_left);
  if (!spec_left.ok()) return spec_left.error();
  auto spec_right = stft->forward(padded_right);
  if (!spec_right.ok()) return spec_right.error();
  const SegmentShapes shapes = segment_shapes();
  const std::uint32_t bins = shapes.spectrogram[2], frames = shapes.spectrogram[3];
  // Checked before the upload, because the tensor shape and the plane offsets below both rest on
  // this count.
  if (spec_left.value().size() != std::size_t{bins} * frames || spec_right.value().size() != std::size_t{bins} * frames) {
    return DemucsError{DemucsError::Kind::dsp, "a segment's spectrogram of " + std::to_string(spec_left.value().size()) +
                                                   " values, not " + std::to_string(std::size_t{bins} * frames)};
  }
  std::vector<float> cac = complex_to_cac(spec_left.value(), stft_fft);
  const std::vector<float> cac_right = complex_to_cac(spec_right.value(), stft_fft);
  cac.insert(cac.end(), cac_right.begin(), cac_right.end());
  const Tensor x = d.upload(shapes.spectrogram, cac);
  const Tensor xt = mix_tensor(padded_left, padded_right, shapes.mix.back(), d);

  const HTDemucs& net = model.models.front();
  auto out = htdemucs_forward(params, net, x, xt);
  if (!out.ok()) return out.error();
  const std::size_t sources = model_info(model.choice).stems.size();
  auto freq = read_all(d, out.value().spectrogram, "freq");
  if (!freq.ok()) return freq.error();
  // The padding is cut off on the device, so the read-back carries n values per row and the rows
  // below are n apart, not segment_samples.
  const Tensor time_out = narrow(d, out.value().waveform.squeeze(0), -1, 0, static_cast<std::uint32_t>(n));
  auto time = read_all(d, time_out, "time");
  if (!time.ok()) return time.error();

  std::vector<StemAudio> stems;
  // Values of one channel in the frequency output. Source s starts two of these per source in: for
  // s = 1 the left channel begins at 2 * plane and the right at 3 * plane.
  const std::size_t plane = std::size_t{2} * bins * frames;
  for (std::size_t s = 0; s < sources; ++s) {
    const std::size_t base = s * 2 * plane;
    std::vector<float> inverse[2];
    for (int c = 0; c < 2; ++c) {
      // The inverse runs over the full padded length that the forward transform saw; the sum below
      // then takes just the first n samples.
      auto spectrum = cac_data_to_complex(std::span<const float>(freq.value()).subspan(base + c * plane, plane), bins, frames);
      if (!spectrum.ok()) return DemucsError{DemucsError::Kind::dsp, spectrum.message()};
      auto samples = stft->inverse(spectrum.value(), segment_samples);
      if (!samples.ok()) return samples.error();
      inverse[c] = std::move(samples.value());
    }
    StemAudio stem;
    stem.kind = model_info(model.choice).stems[s];
    stem.left.resize(n);
    stem.right.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
      stem.left[i] = time.value()[s * 2 * n + i] + inverse[0][i];
      stem.right[i] = inverse[1][i] + time.value()[s * 2 * n + n + i];
    }
    stems.push_back(std::move(stem));
  }
  return stems;
}

StemList separate_with(const ChunkSeparator& chunk, std::span<const Source> stems, std::span<const float> left_in,
                       std::span<const float> right_in, std::uint32_t rate_hz) {
  if (left_in.size() != right_in.size() || stems.empty()) qv::fault("channels of different lengths");
  std::vector<float> left_model, right_model;
  std::span<const float> left = left_in, right = right_in;
  // From here on lengths and positions count samples at the model's rate; the loop at the end
  // converts the stems back.
  if (rate_hz != model_rate_hz) {
    left_model = resample_channel(left_in, rate_hz, model_rate_hz);
    right_model = resample_channel(right_in, rate_hz, model_rate_hz);
    left = left_model;
    right = right_model;
  }
  const std::size_t length = left.size();
  StemList result = std::vector<StemAudio>{};
  if (length <= segment_samples) {
    result = chunk(left, right);
  } else {
    const auto segments = segments_of(length);
    std::vector<StemAudio> sums(stems.size());
    for (std::size_t s = 0; s < stems.size(); ++s) {
      sums[s].kind = stems[s];
      sums[s].left.assign(length, 0.0f);
      sums[s].right.assign(length, 0.0f);
    }
    std::vector<float> weight_sum(length, 0.0f);
    for (std::size_t k = 0; k < segments.size(); ++k) {
      const auto [start, n] = segments[k];
      auto part = chunk(left.subspan(start, n), right.subspan(start, n));
      if (!part.ok()) return part.error();
      const std::vector<float> w = segment_weights(n, k == 0, k + 1 == segments.size());
      for (const StemAudio& stem : part.value()) {
        // Stems are matched by kind, so a separator may return them in another order than the
        // list.
        std::size_t at = 0;
        while (at < stems.size() && stems[at] != stem.kind) ++at;
        if (at == stems.size()) qv::fault("a segment returned a stem the model does not list");
        for (std::size_t i = 0; i < n; ++i) {
          sums[at].left[start + i] += stem.left[i] * w[i];
          sums[at].right[start + i] += stem.right[i] * w[i];
        }
      }
      // Added once per segment, outside the stem loop, since the stems and both channels share the
      // same weights.
      for (std::size_t i = 0; i < n; ++i) weight_sum[start + i] += w[i];
    }
    for (auto& stem : sums) {
      for (std::size_t p = 0; p < length; ++p) {
        // Overlapping triangles do not add up to 1: where two full segments start to overlap the
        // weights are about 0.5 and 0. Dividing by the sum makes a weighted mean, and where one
        // segment stands alone its weight cancels out.
        if (weight_sum[p] > 0) {
          stem.left[p] /= weight_sum[p];
          stem.right[p] /= weight_sum[p];
        }
      }
    }
    result = std::move(sums);
  }
  if (!result.ok()) return result;
  if (rate_hz != model_rate_hz) {
    for (auto& stem : result.value()) {
      stem.left = resample_channel(stem.left, model_rate_hz, rate_hz);
      stem.right = resample_channel(stem.right, model_rate_hz, rate_hz);
    }
  }
  return result;
}

void prepare_segment(TensorDevice& device, const HTDemucs& net) {
  device.prepare([&] {
    // The parameters as the pass meets them, on their own: nothing of them stays.
    DeviceParams params(device);
    // Programs are gathered for these shapes, so they have to be the ones separate_chunk feeds the
    // network; that is why both take them from segment_shapes.
    const SegmentShapes shapes = segment_shapes();
    const Tensor x = device.zeros(shapes.spectrogram);
    const Tensor xt = device.zeros(shapes.mix);
    (void)htdemucs_forward(params, net, x, xt);
  });
}

StemList separate(DeviceParams& params, const LoadedModel& model, std::span<const float> left,
                  std::span<const float> right, std::uint32_t rate_hz) {
  const auto& stems = model_info(model.choice).stems;
  // The references captured here stay valid because separate_with calls the callback only before
  // it returns.
  return separate_with([&](std::span<const float> l, std::span<const float> r) { return separate_chunk(params, model, l, r); },
                       stems, left, right, rate_hz);
}

}  // namespace qvvoice
