// The chunked driver: segment plan and weights, the blend through a
// stand-in separator, and one segment through the small model on the GPU.
#include <gtest/gtest.h>

#include <cmath>

#include "dsp/dsp.h"
#include "model/htdemucs.h"
#include "model/model_testing.h"
#include "separate/separate.h"
#include "tensor/host_tensors.h"
#include "tensor/tensor_testing.h"

namespace qvvoice {
namespace {

using testing::gpu_tensors;

const Source four[] = {Source::drums, Source::bass, Source::other, Source::vocals};

// The rows cover one sample, where the slope has no span, two samples, which are both ends, and
// even and odd lengths. The expected values for n = 4 repeat the float formula, because the
// comparison is exact.
TEST(SegmentWeights, TrianglesAndTheOutermostSamples) {
  struct Row {
    std::size_t n;
    bool first, last;
    std::vector<float> want;
  } rows[] = {
      {1, false, false, {1}},
      {2, false, false, {0, 0}},
      {3, false, false, {0, 1, 0}},
      {4, false, false, {0, 1.0f - std::fabs(2.0f / 3.0f - 1.0f), 1.0f - std::fabs(4.0f / 3.0f - 1.0f), 0}},
      {5, false, false, {0, 0.5f, 1, 0.5f, 0}},
      {5, true, false, {1, 0.5f, 1, 0.5f, 0}},  // the input's first sample
      {5, false, true, {0, 0.5f, 1, 0.5f, 1}},  // the input's last sample
      {2, true, true, {1, 1}},
  };
  for (const auto& r : rows) EXPECT_EQ(segment_weights(r.n, r.first, r.last), r.want) << r.n << r.first << r.last;
}

// The lengths sit on both sides of the one-segment limit. One sample more, 343,981, already needs
// a second segment of 85,996 samples: the 85,995 shared ones and the new one.
TEST(SegmentPlan, StartsAndLengths) {
  using Plan = std::vector<std::pair<std::size_t, std::size_t>>;
  EXPECT_EQ(segments_of(343980), (Plan{{0, 343980}}));
  EXPECT_EQ(segments_of(343981), (Plan{{0, 343980}, {257985, 85996}}));
  EXPECT_EQ(segments_of(600000), (Plan{{0, 343980}, {257985, 342015}}));
  EXPECT_EQ(segments_of(5), (Plan{{0, 5}}));
}

// A stand-in separator: stem s is the input times s + 1.
struct Scaling {
  // Records the length of each segment that was separated, which is how the tests see the plan and
  // count the calls that succeeded.
  std::vector<std::size_t> lengths;
  // The number of successful calls after which the next one fails. The tests here make far fewer
  // than 99 calls, so the default means no failure.
  std::size_t fail_at = 99;
  StemList operator()(std::span<const float> l, std::span<const float> r) {
    // Checked before the length is recorded, so a failing call leaves no entry.
    if (lengths.size() == fail_at) return DemucsError{DemucsError::Kind::tensor_op, "freq bulk read failed: lost"};
    lengths.push_back(l.size());
    std::vector<StemAudio> out;
    for (std::size_t s = 0; s < 4; ++s) {
      // Kind and factor both come from s, so stems swapped in the blend would show up as a wrong
      // scale: bass is twice the input, vocals four times.
      StemAudio a{four[s], std::vector<float>(l.begin(), l.end()), std::vector<float>(r.begin(), r.end())};
      for (float& v : a.left) v *= static_cast<float>(s + 1);
      for (float& v : a.right) v *= static_cast<float>(s + 1);
      out.push_back(std::move(a));
    }
    return out;
  }
};

std::vector<float> ramp(std::size_t n, float scale) {
  std::vector<float> v(n);
  // The sine plus 1.5 stays between 0.5 and 2.5, so no sample is near zero and one that was
  // dropped or weighted wrongly stands out.
  for (std::size_t i = 0; i < n; ++i) v[i] = scale * static_cast<float>(std::sin(0.001 * static_cast<double>(i)) + 1.5);
  return v;
}

TEST(Separate, BlendedSegmentsLoseNoSample) {
  struct Row {
    std::size_t length;
    std::vector<std::size_t> segments;
  } rows[] = {
      {343980, {343980}},  // one segment, no weighting
      {343981, {343980, 85996}},
      {600000, {343980, 342015}},
  };
  for (const auto& r : rows) {
    const auto left = ramp(r.length, 1), right = ramp(r.length, -0.5f);
    Scaling stand_in;
    // Passed by reference, since a ChunkSeparator would otherwise hold a copy and the recorded
    // lengths would be lost to the test.
    auto out = separate_with(std::ref(stand_in), four, left, right, 44100);
    ASSERT_TRUE(out.ok());
    EXPECT_EQ(stand_in.lengths, r.segments);
    ASSERT_EQ(out.value().size(), 4u);
    for (std::size_t s = 0; s < 4; ++s) {
      const auto& stem = out.value()[s];
      EXPECT_EQ(stem.kind, four[s]);
      ASSERT_EQ(stem.left.size(), r.length);
      double worst = 0;
      for (std::size_t i = 0; i < r.length; ++i) {
        worst = std::max(worst, static_cast<double>(std::fabs(stem.left[i] - left[i] * static_cast<float>(s + 1))));
        worst = std::max(worst, static_cast<double>(std::fabs(stem.right[i] - right[i] * static_cast<float>(s + 1))));
      }
      EXPECT_LT(worst, 1e-5) << r.length << " stem " << s;
      // The ends are checked apart from the worst deviation, with a tighter bound, as they depend
      // on the full weight given to the outermost samples.
      EXPECT_NEAR(stem.left.front(), left.front() * static_cast<float>(s + 1), 1e-6) << "the first sample is kept";
      EXPECT_NEAR(stem.left.back(), left.back() * static_cast<float>(s + 1), 1e-6) << "the last sample is kept";
    }
  }
}

TEST(Separate, OtherRatesAndFailures) {
  const auto left = ramp(48000, 1), right = ramp(48000, 1);
  Scaling stand_in;
  auto out = separate_with(std::ref(stand_in), four, left, right, 48000);
  ASSERT_TRUE(out.ok());
  // The expected length comes from the same resampler, so the test does not depend on how that
  // rounds 48,000 samples to the model's rate.
  const auto there = resample_channel(left, 48000, 44100);
  EXPECT_EQ(stand_in.lengths, std::vector<std::size_t>{there.size()}) << "the model sees 44,100 Hz";
  EXPECT_EQ(out.value()[0].left.size(), resample_channel(there, 44100, 48000).size()) << "and the stems come back";

  // 700,000 samples plan three segments. The first succeeds, the second fails, and a single
  // recorded length shows that the third was not tried.
  const auto longer = ramp(700000, 1);
  Scaling failing;
  failing.fail_at = 1;
  auto failed = separate_with(std::ref(failing), four, longer, longer, 44100);
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().message(), "tensor error: freq bulk read failed: lost");
  EXPECT_EQ(failing.lengths.size(), 1u) << "no segment runs after a failure";
}

// The GPU device with read-backs that fail.
class FailingReads final : public TensorDevice {
 public:
  // Holds a reference, so the inner device has to outlive this one. Tensors are made by the inner
  // device and carry its storage, which lets the forwarded operations accept them.
  explicit FailingReads(TensorDevice& inner) : d_(inner) {}
  Tensor upload(Shape s, std::span<const float> v) override { return d_.upload(std::move(s), v); }
  Tensor zeros(Shape s) override { return d_.zeros(std::move(s)); }
  // The failure comes from wait and not from read, so the whole forward pass runs first and the
  // error surfaces where separate_chunk collects its values.
  std::unique_ptr<PendingRead> read(const Tensor&) override {
    struct Lost final : PendingRead {
      qv::Result<std::vector<float>> wait() override { return qv::make_error(qv::ErrorKind::gpu, "readback: the device was lost"); }
    };
    return std::make_unique<Lost>();
  }
  Tensor binary(BinaryOp op, const Tensor& a, const Tensor& b) override { return d_.binary(op, a, b); }
  Tensor unary(UnaryOp op, const Tensor& x, float s, float t) override { return d_.unary(op, x, s, t); }
  Tensor gather(const Tensor& x, const Shape& s, const std::array<std::uint32_t, 4>& st, std::uint32_t o) override {
    return d_.gather(x, s, st, o);
  }
  Tensor concat(const Tensor& a, const Tensor& b, int axis) override { return d_.concat(a, b, axis); }
  Tensor glu(const Tensor& x, int axis) override { return d_.glu(x, axis); }
  Tensor reduce(const Tensor& x, int axis, bool mean) override { return d_.reduce(x, axis, mean); }
  Tensor moments(const Tensor& x, std::uint32_t g) override { return d_.moments(x, g); }
  Tensor layer_norm(const Tensor& x, const Tensor& w, const Tensor& b, float e) override { return d_.layer_norm(x, w, b, e); }
  Tensor group_norm(const Tensor& x, const Tensor& w, const Tensor& b, float e) override { return d_.group_norm(x, w, b, e); }
  Tensor matmul(const Tensor& a, const Tensor& b) override { return d_.matmul(a, b); }
  Tensor linear(const Tensor& x, const Tensor& w, const Tensor* b) override { return d_.linear(x, w, b); }
  Tensor conv2d(const Tensor& x, const Tensor& w, const Tensor* b, const ConvSpec& s) override { return d_.conv2d(x, w, b, s); }
  Tensor conv_transpose2d(const Tensor& x, const Tensor& w, const Tensor* b, const ConvSpec& s) override {
    return d_.conv_transpose2d(x, w, b, s);
  }
  Tensor attention(const Tensor& q, const Tensor& k, const Tensor& v, std::uint32_t h) override { return d_.attention(q, k, v, h); }
  Tensor embedding(const Tensor& t, std::span<const std::uint32_t> r) override { return d_.embedding(t, r); }

 private:
  TensorDevice& d_;
};

// Loading goes through load_model with tensors made for the small shape, so separate_chunk gets
// the same kind of LoadedModel as in normal use.
LoadedModel small_model() {
  const ModelShape shape = testing::small_shape(64);
  auto loaded = load_model(ModelChoice::htdemucs, testing::safetensors_file(testing::sized_model_tensors("955717e8", shape, 4, 9)), shape);
  EXPECT_TRUE(loaded.ok());
  return std::move(loaded.value());
}

TEST(SeparateChunk, OneSegmentOnTheGpu) {
  const LoadedModel model = small_model();
  DeviceParams params(gpu_tensors());
  // 5,000 samples are far less than a segment, so this run also covers the padding and its
  // removal. The channels differ in sign and size, which makes swapped channels visible.
  const auto left = ramp(5000, 0.3f), right = ramp(5000, -0.2f);
  auto out = separate_chunk(params, model, left, right);
  ASSERT_TRUE(out.ok()) << out.error().message();
  ASSERT_EQ(out.value().size(), 4u);
  for (std::size_t s = 0; s < 4; ++s) {
    const auto& stem = out.value()[s];
    EXPECT_EQ(stem.kind, four[s]) << "drums, bass, other, vocals";
    EXPECT_EQ(stem.left.size(), 5000u) << "the padding is dropped";
    EXPECT_EQ(stem.right.size(), 5000u);
    // One value that is not finite fails the stem, and so does a constant signal, which would
    // otherwise pass the size checks.
    bool finite = true, moving = false;
    for (float v : stem.left) finite = finite && std::isfinite(v), moving = moving || v != stem.left[0];
    EXPECT_TRUE(finite && moving) << s;
  }

  // The stems put together here from the network's two outputs on the
  // host's 64-bit device: source s, channel c is the time branch's row
  // 2s + c plus the inverse STFT of the frequency branch's planes for s, c.
  HostTensors host;
  DeviceParams host_params(host);
  std::vector<float> padded_left(segment_samples, 0.0f), padded_right(segment_samples, 0.0f);
  std::copy(left.begin(), left.end(), padded_left.begin());
  std::copy(right.begin(), right.end(), padded_right.begin());
  auto stft = Stft::create(4096, 1024);
  ASSERT_TRUE(stft.ok());
  auto spec_left = stft->forward(padded_left), spec_right = stft->forward(padded_right);
  ASSERT_TRUE(spec_left.ok() && spec_right.ok());
  const std::uint32_t bins = 2048;
  // Derived from the spectrogram itself, so the hop rounding of the code under test is not
  // repeated here.
  const auto frames = static_cast<std::uint32_t>(spec_left.value().size() / bins);
  std::vector<float> cac = complex_to_cac(spec_left.value(), 4096);
  const std::vector<float> cac_right = complex_to_cac(spec_right.value(), 4096);
  cac.insert(cac.end(), cac_right.begin(), cac_right.end());
  auto net = htdemucs_forward(host_params, model.models.front(), host.upload({1, 4, bins, frames}, cac),
                              mix_tensor(padded_left, padded_right, segment_samples, host));
  ASSERT_TRUE(net.ok());
  const auto& freq = HostTensors::values(net.value().spectrogram);
  const auto& time = HostTensors::values(net.value().waveform);
  const std::size_t plane = std::size_t{2} * bins * frames;
  ASSERT_EQ(freq.size(), 4 * 2 * plane);
  ASSERT_EQ(time.size(), 4 * 2 * segment_samples);
  for (std::size_t s = 0; s < 4; ++s) {
    for (std::size_t c = 0; c < 2; ++c) {
      // For s = 1 and c = 1 this takes plane number 3, counted from 0: two channels of the first
      // source, then the left one of the second.
      const std::vector<float> planes(freq.begin() + static_cast<std::ptrdiff_t>((2 * s + c) * plane),
                                      freq.begin() + static_cast<std::ptrdiff_t>((2 * s + c + 1) * plane));
      auto spectrum = cac_data_to_complex(planes, bins, frames);
      ASSERT_TRUE(spectrum.ok());
      auto wave = stft->inverse(spectrum.value(), segment_samples);
      ASSERT_TRUE(wave.ok());
      const std::vector<float>& got = c == 0 ? out.value()[s].left : out.value()[s].right;
      double top = 0, diff = 0;
      for (std::size_t i = 0; i < got.size(); ++i) {
        // The host's waveform still has its padding, so its rows are segment_samples apart, while
        // the loop stops at the 5,000 samples the stem kept.
        const double want = time[(2 * s + c) * segment_samples + i] + wave.value()[i];
        top = std::max(top, std::fabs(want));
        diff = std::max(diff, std::fabs(got[i] - want));
      }
      // Without a peak above zero, two silent outputs would agree and the comparison would prove
      // nothing.
      EXPECT_GT(top, 0.0) << "stem " << s << " channel " << c;
      // Dividing by 1 + top makes the bound nearly absolute for quiet stems and relative for loud
      // ones: a peak of 0.5 allows 0.00015, a peak of 9 allows 0.001.
      EXPECT_LT(diff / (1 + top), 1e-4) << "stem " << s << " channel " << c;
    }
  }

  const std::vector<float> silence(3000, 0.0f);
  auto quiet = separate_chunk(params, model, silence, silence);
  ASSERT_TRUE(quiet.ok());
  for (const auto& stem : quiet.value()) EXPECT_EQ(stem.left, silence) << "silence in, silence out";

  // A fresh device readied for the model finds every program of a segment built.
  GpuTensors fresh(gpu_tensors().shared_gpu(), Tuner());
  // The new device shares the GPU but starts with no programs of its own, so the count after this
  // call is what the preparation built.
  prepare_segment(fresh, model.models.front());
  const std::size_t built = fresh.programs_built();
  EXPECT_GT(built, 0u);
  DeviceParams fresh_params(fresh);
  auto readied = separate_chunk(fresh_params, model, left, right);
  ASSERT_TRUE(readied.ok()) << readied.error().message();
  // A program missed during preparation would be built on first use and raise the count.
  EXPECT_EQ(fresh.programs_built(), built) << "the segment's inputs are the shapes it was readied for";

  FailingReads failing(gpu_tensors());
  DeviceParams failing_params(failing);
  auto failed = separate_chunk(failing_params, model, left, right);
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().message(), "tensor error: freq bulk read failed: readback: the device was lost")
      << "the frequency output is read first";
}

}  // namespace
}  // namespace qvvoice
