// The network at small sizes of its architecture: the GPU forward pass
// against the same model run in 64-bit floats on the host.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "model/htdemucs.h"
#include "model/model_testing.h"
#include "model/transformer.h"
#include "tensor/host_tensors.h"
#include "tensor/tensor_testing.h"

namespace qvvoice {
namespace {

using testing::gpu_tensors;

// Largest |gpu - host| over (1 + largest |host|) of one output. Measured
// about 6e-6 (spectrogram) and 4e-7 (waveform) for these models.
constexpr double model_tolerance = 1e-4;

struct Inputs {
  std::vector<float> spectrogram, waveform;
  std::uint32_t frames = 3, samples = 1000;
};

// The seed fixes every value, and one generator fills the spectrogram before the waveform, so
// swapping the loops would change both. The 0.3 offset gives the spectrogram a mean away from zero
// for its normalisation to remove; it is added even when `scale` is 0.
Inputs random_inputs(std::uint32_t seed, float scale) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> dist(-scale, scale);
  Inputs in;
  in.spectrogram.resize(4 * 2048 * in.frames);
  in.waveform.resize(2 * in.samples);
  for (float& v : in.spectrogram) v = dist(rng) + 0.3f;
  for (float& v : in.waveform) v = dist(rng);
  return in;
}

struct Outputs {
  Shape spectrogram_shape, waveform_shape;
  std::vector<float> spectrogram, waveform;
};

// Runs one forward pass on whichever device is given, so the same code serves the host reference,
// the GPU and `Recording`. The `DeviceParams` is local, so each call uploads the weights afresh. A
// failed read leaves its vector empty, which the size check in `worst` then reports.
Outputs run(TensorDevice& device, const HTDemucs& model, const Inputs& in) {
  DeviceParams params(device);
  const Tensor x = device.upload({1, 4, 2048, in.frames}, in.spectrogram);
  const Tensor xt = device.upload({1, 2, in.samples}, in.waveform);
  auto out = htdemucs_forward(params, model, x, xt);
  EXPECT_TRUE(out.ok());
  Outputs o;
  o.spectrogram_shape = out.value().spectrogram.shape();
  o.waveform_shape = out.value().waveform.shape();
  auto a = device.read(out.value().spectrogram)->wait();
  auto b = device.read(out.value().waveform)->wait();
  EXPECT_TRUE(a.ok() && b.ok());
  if (a.ok()) o.spectrogram = a.value();
  if (b.ok()) o.waveform = b.value();
  return o;
}

// Gives the largest absolute error over one plus the largest reference magnitude: got {3.5, -1}
// against want {3, -1} is 0.5 / (1 + 3) = 0.125. The one keeps the division defined for an
// all-zero reference. When sizes differ, the loop stays within the shorter vector.
double worst(const std::vector<float>& got, const std::vector<float>& want) {
  EXPECT_EQ(got.size(), want.size());
  double scale = 0, err = 0;
  for (std::size_t i = 0; i < want.size() && i < got.size(); ++i) {
    scale = std::max(scale, std::fabs(static_cast<double>(want[i])));
    const double e = std::fabs(static_cast<double>(got[i]) - want[i]);
    // std::max(err, NaN) would return `err` and hide the NaN. Infinity instead survives the later
    // maxima and fails the tolerance.
    err = std::isnan(e) ? INFINITY : std::max(err, e);
  }
  return err / (1 + scale);
}

// Writes random weights as a safetensors file in memory and loads them through `load_model`, so
// the names and shapes in `sized_model_tensors` must fit what the loader expects. Equal width and
// seed give equal weights.
LoadedModel small_model(std::size_t width, std::uint32_t seed = 7) {
  const ModelShape shape = testing::small_shape(width);
  const auto bytes = testing::safetensors_file(testing::sized_model_tensors("955717e8", shape, 4, seed));
  auto loaded = load_model(ModelChoice::htdemucs, bytes, shape);
  EXPECT_TRUE(loaded.ok()) << loaded.error().message();
  return std::move(loaded.value());
}

TEST(Positional, EmbeddingsAndWidths) {
  const auto p2 = positional_2d(8, 2, 3);  // 2 frames, 3 rows: 6 tokens
  ASSERT_EQ(p2.size(), 6u * 8);
  for (int c = 0; c < 8; ++c) EXPECT_EQ(p2[c], c % 2 == 0 ? 0.0f : 1.0f) << "token 0, channel " << c;
  for (int c = 0; c < 4; ++c) EXPECT_EQ(p2[8 + c], c % 2 == 0 ? 0.0f : 1.0f) << "token 1 keeps frame 0 in the first half";
  EXPECT_EQ(p2[8 + 4], std::sin(1.0f)) << "row 1: div[0] = 1";
  // Width 8 has two divisors, the second exp(-4.605), about 0.01; channel 6 is the sine in the row
  // half at that divisor.
  EXPECT_EQ(p2[8 + 6], std::sin(std::exp(-2.0f * 9.2103405f / 4.0f)));
  EXPECT_EQ(p2[3 * 8 + 0], std::sin(1.0f)) << "token 3 is frame 1, row 0";

  const auto p1 = positional_1d(512, 2);
  for (int j = 0; j < 256; ++j) {
    EXPECT_EQ(p1[j], 1.0f);
    EXPECT_EQ(p1[256 + j], 0.0f);
  }
  EXPECT_EQ(p1[512 + 255], std::cos(1.0f / std::pow(10000.0f, 1.0f))) << "D = 255: channel 255 has phase t / 10000";
  // Half of width 2 is one channel, so the usual half - 1 would make the exponent 0 / 0. Index 2
  // is position 1, channel 0.
  EXPECT_EQ(positional_1d(2, 2)[2], std::cos(1.0f)) << "below width 4 the divisor is 1";
  EXPECT_EQ(feed_forward_width(512), 2048u);
  EXPECT_EQ(feed_forward_width(384), 1536u);
}

TEST(Model, MixTensorPadsEachChannel) {
  HostTensors host;
  const float left[] = {1, 2, 3}, right[] = {4, 5};
  const Tensor t = mix_tensor(left, right, 4, host);
  EXPECT_EQ(t.shape(), (Shape{1, 2, 4}));
  EXPECT_EQ(HostTensors::values(t), (std::vector<double>{1, 2, 3, 0, 4, 5, 0, 0}));
}

// Both devices get the same model and inputs. The two widths take `cross_transformer` through its
// channel convolutions once and past them once.
TEST(Model, GpuForwardMatchesTheHostReference) {
  struct Row {
    std::size_t width;
    bool channel_convs;
    const char* why;
  } rows[] = {
      {64, false, "the width equals the bottom channels: no channel convolutions"},
      {32, true, "a narrower transformer behind channel convolutions"},
  };
  for (const auto& r : rows) {
    const LoadedModel loaded = small_model(r.width);
    const HTDemucs& model = loaded.models.at(0);
    EXPECT_EQ(model.channel_upsampler.has_value(), r.channel_convs) << r.why;
    const Inputs in = random_inputs(11, 1.0f);
    HostTensors host;
    const Outputs want = run(host, model, in);
    const Outputs got = run(gpu_tensors(), model, in);
    // Four sources times four spectrogram channels give 16, and four times two waveform channels
    // give 8; rows, frames and samples match the input.
    EXPECT_EQ(want.spectrogram_shape, (Shape{1, 16, 2048, 3})) << r.why;
    EXPECT_EQ(want.waveform_shape, (Shape{1, 8, 1000})) << r.why;
    EXPECT_EQ(got.spectrogram_shape, want.spectrogram_shape);
    EXPECT_EQ(got.waveform_shape, want.waveform_shape);
    EXPECT_LT(worst(got.spectrogram, want.spectrogram), model_tolerance) << r.why;
    EXPECT_LT(worst(got.waveform, want.waveform), model_tolerance) << r.why;

    const Outputs again = run(gpu_tensors(), model, in);
    EXPECT_EQ(again.spectrogram, got.spectrogram) << "the GPU forward pass is deterministic";
    EXPECT_EQ(again.waveform, got.waveform);
  }
}

TEST(Model, NormalisationUsesTheUnbiasedVariance) {
  HostTensors host;
  // 1, 2, 3, 4 and 10, 10, 10, 20: means 2.5 and 12.5, variances 5/3 and 25.
  const Tensor x = host.upload({2, 1, 2, 2}, std::vector<float>{1, 2, 3, 4, 10, 10, 10, 20});
  const Normalised n = normalise(host, x);
  EXPECT_EQ(HostTensors::values(n.mean), (std::vector<double>{2.5, 12.5}));
  const auto& sd = HostTensors::values(n.std);
  ASSERT_EQ(sd.size(), 2u);
  EXPECT_NEAR(sd[0], std::sqrt(5.0 / 3.0), 1e-6);
  EXPECT_NEAR(sd[1], 5.0, 1e-6);
  // 1 - 2.5 = -1.5, and the divisor shows that 1e-5 is added to the deviation itself, not under
  // the root.
  EXPECT_NEAR(HostTensors::values(n.x)[0], -1.5 / (std::sqrt(5.0 / 3.0) + 1e-5), 1e-6);

  // A whole segment's spectrogram item of 2,752,512 values: divisor 2,752,511.
  const std::size_t count = 4 * 2048 * 336;
  std::vector<float> halves(count, 0.0f);
  std::fill(halves.begin() + count / 2, halves.end(), 1.0f);
  const Normalised whole = normalise(host, host.upload({1, 4, 2048, 336}, halves));
  // The correction factor is rounded to a 32-bit float before use, which makes it 1 + 3.576e-7 and
  // the deviation about 0.5 + 8.94e-8. An unrounded factor would differ by about 1.4e-9, far
  // beyond the 1e-12 tolerance.
  const double want = std::sqrt(0.25 * static_cast<float>(2752512.0 / 2752511.0));
  EXPECT_NEAR(HostTensors::values(whole.std)[0], want, 1e-12);
  EXPECT_GT(HostTensors::values(whole.std)[0], 0.5 + 5e-8) << "not the biased 0.5";
}

// The host device, logging the operations the graph records.
class Recording final : public TensorDevice {
 public:
  // `in` is the shape of the first operand only, and `scale` stays 0 unless `unary` sets it.
  struct Op {
    std::string name;
    Shape in, out;
    float scale = 0;
  };
  std::vector<Op> ops;
  std::vector<std::uint32_t> embedding_rows;

  // Uploads, zeros and reads go through unlogged, so `ops` begins with the first computation, not
  // with the inputs.
  Tensor upload(Shape s, std::span<const float> v) override { return d_.upload(std::move(s), v); }
  Tensor zeros(Shape s) override { return d_.zeros(std::move(s)); }
  std::unique_ptr<PendingRead> read(const Tensor& t) override { return d_.read(t); }
  Tensor binary(BinaryOp op, const Tensor& a, const Tensor& b) override { return log("binary", a, d_.binary(op, a, b)); }
  // Logs by hand because `log` carries no scale. Only affine and GELU keep their own names; the
  // others all read "unary".
  Tensor unary(UnaryOp op, const Tensor& x, float s, float t) override {
    Tensor out = d_.unary(op, x, s, t);
    ops.push_back({op == UnaryOp::affine ? "affine" : op == UnaryOp::gelu ? "gelu" : "unary", x.shape(), out.shape(), s});
    return out;
  }
  Tensor gather(const Tensor& x, const Shape& s, const std::array<std::uint32_t, 4>& st, std::uint32_t o) override {
    return log("gather", x, d_.gather(x, s, st, o));
  }
  Tensor concat(const Tensor& a, const Tensor& b, int axis) override { return log("concat", a, d_.concat(a, b, axis)); }
  Tensor glu(const Tensor& x, int axis) override { return log("glu", x, d_.glu(x, axis)); }
  Tensor reduce(const Tensor& x, int axis, bool mean) override { return log("reduce", x, d_.reduce(x, axis, mean)); }
  Tensor moments(const Tensor& x, std::uint32_t g) override { return log("moments", x, d_.moments(x, g)); }
  Tensor layer_norm(const Tensor& x, const Tensor& w, const Tensor& b, float e) override {
    return log("layer_norm", x, d_.layer_norm(x, w, b, e));
  }
  Tensor group_norm(const Tensor& x, const Tensor& w, const Tensor& b, float e) override {
    return log("group_norm", x, d_.group_norm(x, w, b, e));
  }
  Tensor matmul(const Tensor& a, const Tensor& b) override { return log("matmul", a, d_.matmul(a, b)); }
  Tensor linear(const Tensor& x, const Tensor& w, const Tensor* b) override { return log("linear", x, d_.linear(x, w, b)); }
  Tensor conv2d(const Tensor& x, const Tensor& w, const Tensor* b, const ConvSpec& s) override {
    return log("conv2d", x, d_.conv2d(x, w, b, s));
  }
  Tensor conv_transpose2d(const Tensor& x, const Tensor& w, const Tensor* b, const ConvSpec& s) override {
    return log("conv_transpose2d", x, d_.conv_transpose2d(x, w, b, s));
  }
  Tensor attention(const Tensor& q, const Tensor& k, const Tensor& v, std::uint32_t h) override {
    return log("attention", q, d_.attention(q, k, v, h));
  }
  Tensor embedding(const Tensor& t, std::span<const std::uint32_t> r) override {
    embedding_rows.assign(r.begin(), r.end());
    return log("embedding", t, d_.embedding(t, r));
  }

 private:
  // The wrapped device has already computed `out` when this runs, so real values flow on to the
  // next operation and the log changes nothing in the result.
  Tensor log(const char* name, const Tensor& in, Tensor out) {
    ops.push_back({name, in.shape(), out.shape()});
    return out;
  }
  HostTensors d_;
};

// Checks what `htdemucs_forward` records rather than its values. The searches take the first
// match, so they depend on the recording order.
TEST(Model, GraphArithmeticAtTinyShapes) {
  const LoadedModel loaded = small_model(64);
  const Inputs in = random_inputs(5, 1.0f);
  Recording rec;
  run(rec, loaded.models.at(0), in);

  // The spectrogram's normalisation: the variance times n / (n - 1) in f32.
  const std::size_t n = 4 * 2048 * in.frames;
  ASSERT_GE(rec.ops.size(), 3u);
  EXPECT_EQ(rec.ops[0].name, "moments");
  auto affine = std::find_if(rec.ops.begin(), rec.ops.end(), [](const auto& o) { return o.name == "affine"; });
  ASSERT_NE(affine, rec.ops.end());
  // For 3 frames n is 24576 and the factor 24576 / 24575, divided in 64 bits and rounded once to
  // 32.
  EXPECT_EQ(affine->scale, static_cast<float>(static_cast<double>(n) / static_cast<double>(n - 1)));

  // The frequency embedding: rows 0 .. 511 of the table for the first
  // encoder's 512 rows, arranged as [1, C, 512, 1] and scaled by 0.2.
  std::vector<std::uint32_t> rows(512);
  for (std::uint32_t r = 0; r < 512; ++r) rows[r] = r;
  EXPECT_EQ(rec.embedding_rows, rows);
  auto scaled = std::find_if(rec.ops.begin(), rec.ops.end(), [](const auto& o) {
    return o.name == "affine" && o.in.size() == 4 && o.in[0] == 1 && o.in[2] == 512 && o.in[3] == 1;
  });
  ASSERT_NE(scaled, rec.ops.end());
  EXPECT_EQ(scaled->scale, 0.2f);

  // The frequency decoders' targets: 32, 128, 512, then 2048 rows, cut from
  // the transposed convolutions' outputs (the time decoders' follow them).
  std::vector<std::uint32_t> targets;
  for (std::size_t i = 0; i + 1 < rec.ops.size(); ++i) {
    if (rec.ops[i].name != "conv_transpose2d" || rec.ops[i].out.size() != 4) continue;
    const Recording::Op& next = rec.ops[i + 1];
    // A cut shows up as a gather reading a tensor of the convolution's output shape; otherwise the
    // convolution's own row count is the target. Here 8 rows become 7 · 4 - 4 + 8 = 32.
    targets.push_back(next.name == "gather" && next.in == rec.ops[i].out ? next.out[2] : rec.ops[i].out[2]);
  }
  ASSERT_GE(targets.size(), 4u);
  targets.resize(4);
  EXPECT_EQ(targets, (std::vector<std::uint32_t>{32, 128, 512, 2048}));
}

TEST(Model, SilenceGivesExactZeros) {
  const LoadedModel loaded = small_model(64);
  // A scale of 0 silences the waveform only; the spectrogram still holds the 0.3 offset and has to
  // be cleared.
  Inputs in = random_inputs(1, 0.0f);
  std::fill(in.spectrogram.begin(), in.spectrogram.end(), 0.0f);
  const Outputs got = run(gpu_tensors(), loaded.models.at(0), in);
  // Silence has zero deviation, so normalising it relies on the 1e-5 in the divisor. A NaN would
  // fail these comparisons, and so would the smallest residue, as they allow no tolerance.
  EXPECT_EQ(got.spectrogram, std::vector<float>(got.spectrogram.size(), 0.0f));
  EXPECT_EQ(got.waveform, std::vector<float>(got.waveform.size(), 0.0f));
}

TEST(Model, EveryBranchReachesTheOutputs) {
  // Changing one parameter changes what the model gives, on the host.
  const ModelShape shape = testing::small_shape(64);
  const auto tensors = testing::sized_model_tensors("955717e8", shape, 4, 7);
  const Inputs in = random_inputs(3, 1.0f);
  // Copies the tensors, alters the one named by `key`, then loads and runs the result on a new
  // host device. Inputs and other weights stay the same, so a difference in the outputs comes from
  // that tensor.
  auto outputs_with = [&](const std::string& key) {
    auto changed = tensors;
    for (auto& t : changed) {
      if (t.name != "955717e8." + key) continue;
      for (std::size_t i = 0; i + 4 <= t.bytes.size(); i += 4) t.bytes[i + 3] ^= 0x01;  // a few percent on every value
    }
    auto loaded = load_model(ModelChoice::htdemucs, testing::safetensors_file(changed), shape);
    EXPECT_TRUE(loaded.ok());
    HostTensors host;
    return run(host, loaded.value().models.at(0), in);
  };
  const Outputs base = outputs_with("");
  struct Row {
    const char* key;
    bool spectrogram, waveform;
  } rows[] = {
      {"freq_emb.embedding.weight", true, true},  // the embedding, through the cross layers
      {"crosstransformer.layers.1.cross_attn.in_proj_weight", true, true},
      {"crosstransformer.layers_t.1.cross_attn.in_proj_weight", true, true},
      {"encoder.0.rewrite.bias", true, true},  // the shallowest skip
      {"tencoder.0.rewrite.bias", true, true},
      {"decoder.3.conv_tr.bias", true, false},  // the last frequency decoder feeds only its branch
      {"tdecoder.3.conv_tr.bias", false, true},
  };
  // Both directions are checked: an output marked false must equal the base exactly, which shows
  // that the last decoder of one branch does not leak into the other.
  for (const auto& r : rows) {
    const Outputs o = outputs_with(r.key);
    EXPECT_EQ(o.spectrogram != base.spectrogram, r.spectrogram) << r.key;
    EXPECT_EQ(o.waveform != base.waveform, r.waveform) << r.key;
  }
}

}  // namespace
}  // namespace qvvoice
