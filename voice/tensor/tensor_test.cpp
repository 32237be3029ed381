// Every GPU kernel against the 64-bit host reference on small random shapes.
#include <gtest/gtest.h>

#include <fstream>

#include <nlohmann/json.hpp>

#include "autotune/autotune.h"
#include "base/fault.h"
#include "tensor/tensor_testing.h"
#include "voice_testing.h"

namespace qvvoice {
namespace {

using testing::gpu_tensors;
using testing::random_pair;
using testing::relative_error;

// f32 kernels summing at most a few thousand products of values below 1.
constexpr double tolerance = 5e-5;

// The sizes here are checked by hand-worked numbers, because the kernel tests below compare two
// devices and would not show a shape helper that is wrong for both.
TEST(TensorShapes, ReshapesShareAndSizesFollowTheFormulas) {
  HostTensors host;
  Tensor t = host.zeros({2, 3, 4});
  EXPECT_EQ(t.unsqueeze(0).shape(), (Shape{1, 2, 3, 4}));
  EXPECT_EQ(t.unsqueeze(-1).shape(), (Shape{2, 3, 4, 1}));
  // Equality of the two shared pointers means one storage with two handles on it; equal values in
  // a copy would not pass.
  EXPECT_EQ(t.reshape({6, 4}).storage(), t.storage());
  EXPECT_EQ(t.unsqueeze(1).squeeze(1).shape(), t.shape());
  // Aligned at the last axis, 4 meets 1 and gives 4, 1 meets 3 and gives 3, and the missing
  // leading axis counts as 1 and gives 2.
  EXPECT_EQ(broadcast_shape({2, 1, 4}, {3, 1}), (Shape{2, 3, 4}));
  // 24 values cannot fill 25 places. In the next check 3 meets 4 and neither is 1, so nothing can
  // stretch.
  EXPECT_THROW(t.reshape({5, 5}), qv::Fault);
  EXPECT_THROW(broadcast_shape({2, 3}, {4}), qv::Fault);
  struct Row {
    // conv and transposed are the lengths expected from the same in, not a round trip;
    // output_padding enters the transposed one alone.
    std::uint32_t in, kernel, stride, padding, dilation, output_padding, conv, transposed;
  } rows[] = {
      {343980, 8, 4, 2, 1, 0, 85995, 1375920},  // the first time encoder
      {2048, 8, 4, 2, 1, 0, 512, 8192},
      {8, 8, 4, 2, 1, 0, 2, 32},  // (F - 1) * 4 - 4 + 8 = 4F
      {10, 3, 1, 2, 2, 0, 10, 10},  // dilation 2 with padding 2 keeps the length
      {7, 3, 2, 1, 1, 1, 4, 14},
  };
  // The last row, worked through: the convolution gives (7 + 2*1 - 1*(3 - 1) - 1) / 2 + 1 = 4,
  // with the division rounded down, and the transposed one gives (7 - 1)*2 - 2*1 + 1*(3 - 1) + 1 +
  // 1 = 14.
  for (const auto& r : rows) {
    EXPECT_EQ(conv_out_size(r.in, r.kernel, r.stride, r.padding, r.dilation), r.conv) << r.in;
    EXPECT_EQ(conv_transpose_out_size(r.in, r.kernel, r.stride, r.padding, r.dilation, r.output_padding), r.transposed) << r.in;
  }
}

// Each case draws its values once for both devices, runs the same operation on each and bounds the
// relative error. Operations that calculate get a small bound, while those that just move values
// must match exactly.
TEST(TensorKernels, ElementWiseAndReordering) {
  HostTensors host;
  std::mt19937 rng(1);
  auto& gpu = gpu_tensors();
  struct BinaryRow {
    Shape a, b;
    BinaryOp op;
  } binaries[] = {
      {{3, 5}, {3, 5}, BinaryOp::add},
      {{2, 3, 4}, {1, 3, 1}, BinaryOp::sub},  // middle axis broadcast
      {{2, 1, 4, 5}, {3, 1, 5}, BinaryOp::mul},  // both sides stretch
      {{7, 300}, {1}, BinaryOp::div},  // a scalar, several workgroups
  };
  for (const auto& r : binaries) {
    // The second operand is drawn between 0.5 and 2 so that the division row stays clear of
    // divisors near 0, where the quotient would grow without bound.
    auto a = random_pair(host, rng, r.a), b = random_pair(host, rng, r.b, 0.5f, 2.0f);
    EXPECT_LT(relative_error(gpu.binary(r.op, a.gpu, b.gpu), host.binary(r.op, a.host, b.host)), 1e-6)
        << shape_string(r.a) << shape_string(r.b);
  }
  // The four axes have different sizes, so a result with two axes exchanged also differs in shape.
  // This x serves the unary, reordering, slicing, joining and reducing checks below.
  auto x = random_pair(host, rng, {3, 4, 5, 7}, -4, 4);
  // sqrt is left out of this loop because x reaches down to -4 and a negative input would give
  // NaN; it gets its own non-negative values below. The scale and shift matter to affine, which
  // maps 4 to 4 * 0.5 - 2 = 0.
  for (UnaryOp op : {UnaryOp::gelu, UnaryOp::sigmoid, UnaryOp::affine}) {
    EXPECT_LT(relative_error(gpu.unary(op, x.gpu, 0.5f, -2.0f), host.unary(op, x.host, 0.5f, -2.0f)), 1e-6);
  }
  auto positive = random_pair(host, rng, {17}, 0, 9);
  EXPECT_LT(relative_error(gpu.unary(UnaryOp::sqrt, positive.gpu), host.unary(UnaryOp::sqrt, positive.host)), 1e-6);

  const std::vector<std::vector<int>> orders = {{0, 2, 1, 3}, {3, 1, 0, 2}, {1, 2, 3, 0}};
  for (const auto& order : orders) {
    // A reordering copies values without arithmetic, so the error must be exactly 0; a tolerance
    // here could hide a misplaced value that is close to the right one.
    EXPECT_EQ(relative_error(permute(gpu, x.gpu, order), permute(host, x.host, order)), 0.0);
  }
  // The reshape folds 3 * 4 into 12 rows and 5 * 7 into 35 columns, which gives a rank-2 input
  // without drawing new values.
  EXPECT_EQ(relative_error(swap_axes(gpu, x.gpu.reshape({12, 35}), 0, 1), swap_axes(host, x.host.reshape({12, 35}), 0, 1)), 0.0);
  struct Slice {
    int axis;
    std::uint32_t start, length;
  } slices[] = {{0, 1, 2}, {2, 1, 3}, {-1, 6, 1}, {1, 0, 4}};
  // The rows cover a slice that ends at the axis end (1 + 2 = 3), one inside an axis of 5, the
  // last entry of an axis named from the end (6 of 7), and a whole axis of 4.
  for (const auto& s : slices) {
    EXPECT_EQ(relative_error(narrow(gpu, x.gpu, s.axis, s.start, s.length), narrow(host, x.host, s.axis, s.start, s.length)), 0.0)
        << s.axis;
  }
  for (int axis : {0, 1, 3}) {
    Shape other = x.host.shape();
    // The operands may differ in size along the joined axis alone. For axis 0 the shapes are [3,
    // 4, 5, 7] and [2, 4, 5, 7], and the result is [5, 4, 5, 7].
    other[static_cast<std::size_t>(axis)] = 2;
    auto y = random_pair(host, rng, other);
    EXPECT_EQ(relative_error(gpu.concat(x.gpu, y.gpu, axis), host.concat(x.host, y.host, axis)), 0.0) << axis;
  }
  auto halves = random_pair(host, rng, {2, 6, 5}, -3, 3);
  // The split axis must have an even size: 6 divides into 3 values and 3 gates, so the result is
  // [2, 3, 5]. The next check reshapes the same 60 values so that the last axis has the size 6.
  EXPECT_LT(relative_error(gpu.glu(halves.gpu, 1), host.glu(halves.host, 1)), 1e-6);
  EXPECT_LT(relative_error(gpu.glu(halves.gpu.reshape({2, 5, 6}), -1), host.glu(halves.host.reshape({2, 5, 6}), -1)), 1e-6)
      << "an even last axis";
  for (int axis : {0, 1, 3}) {
    for (bool mean : {false, true}) {
      EXPECT_LT(relative_error(gpu.reduce(x.gpu, axis, mean), host.reduce(x.host, axis, mean)), 1e-6) << axis << mean;
    }
  }
  auto table = random_pair(host, rng, {9, 5});
  // The rows are out of order, name row 3 twice and include 8, the last of the 9 rows, so a lookup
  // that assumes rising or distinct rows would fail.
  const std::uint32_t rows[] = {3, 0, 8, 3};
  EXPECT_EQ(relative_error(gpu.embedding(table.gpu, rows), host.embedding(table.host, rows)), 0.0);
}

TEST(TensorKernels, Normalisations) {
  HostTensors host;
  std::mt19937 rng(2);
  auto& gpu = gpu_tensors();
  // Values far from 0 and groups longer than one 4096-value chunk.
  for (const Shape& shape : {Shape{2, 9001}, Shape{3, 7}, Shape{1, 4096 * 3}}) {
    // With values between 99 and 101 the variance is at most 1 while the squares are near 10000,
    // where 32-bit floats lie about 0.001 apart. A variance taken as the mean of squares less the
    // squared mean would lose far more than the 1e-6 allowed. The length 9001 also leaves a
    // partial chunk of 809 values after two full ones.
    auto x = random_pair(host, rng, shape, 99, 101);
    EXPECT_LT(relative_error(gpu.moments(x.gpu, shape[0]), host.moments(x.host, shape[0])), 1e-6) << shape_string(shape);
  }
  auto rows = random_pair(host, rng, {2, 7, 37}, -2, 3);
  // The weight and bias have one entry per value of the last axis, here 37, and are shared by all
  // 2 * 7 rows.
  auto w = random_pair(host, rng, {37}), b = random_pair(host, rng, {37});
  EXPECT_LT(relative_error(gpu.layer_norm(rows.gpu, w.gpu, b.gpu, 1e-5f), host.layer_norm(rows.host, w.host, b.host, 1e-5f)), tolerance);
  auto wide = random_pair(host, rng, {5, 130});
  auto ww = random_pair(host, rng, {130}), wb = random_pair(host, rng, {130});
  EXPECT_LT(relative_error(gpu.layer_norm(wide.gpu, ww.gpu, wb.gpu, 1e-5f), host.layer_norm(wide.host, ww.host, wb.host, 1e-5f)),
            tolerance);
  for (const Shape& shape : {Shape{3, 5, 7}, Shape{2, 4, 3, 5}, Shape{1, 6, 5000}}) {
    auto x = random_pair(host, rng, shape, -1, 2);
    // The weight and bias follow axis 1, the channels, while the mean and variance cover a whole
    // item. The last shape therefore has 6 * 5000 = 30000 values in its one group, which is more
    // than a 4096-value chunk.
    auto gw = random_pair(host, rng, {shape[1]}), gb = random_pair(host, rng, {shape[1]});
    EXPECT_LT(relative_error(gpu.group_norm(x.gpu, gw.gpu, gb.gpu, 1e-5f), host.group_norm(x.host, gw.host, gb.host, 1e-5f)),
              tolerance)
        << shape_string(shape);
  }
}

TEST(TensorKernels, MatrixProductsAndAttention) {
  HostTensors host;
  std::mt19937 rng(3);
  auto& gpu = gpu_tensors();
  struct Row {
    Shape a, b;
  } products[] = {
      {{2, 5, 7}, {2, 7, 9}},
      {{13, 17}, {17, 3}},
      {{70, 130}, {130, 90}},  // several tiles each way
      {{3, 2, 33, 20}, {20, 65}},  // shared right operand
  };
  // The inner sizes must agree and leading axes pass through: [3, 2, 33, 20] times [20, 65] gives
  // [3, 2, 33, 65], with the one right operand used for all six matrices.
  for (const auto& r : products) {
    auto a = random_pair(host, rng, r.a), b = random_pair(host, rng, r.b);
    EXPECT_LT(relative_error(gpu.matmul(a.gpu, b.gpu), host.matmul(a.host, b.host)), tolerance) << shape_string(r.a);
  }
  auto x = random_pair(host, rng, {2, 11, 19}), w = random_pair(host, rng, {19, 23}), bias = random_pair(host, rng, {23});
  EXPECT_LT(relative_error(gpu.linear(x.gpu, w.gpu, &bias.gpu), host.linear(x.host, w.host, &bias.host)), tolerance);
  // A null bias means that none is added. It is checked on the same inputs as the call above, so
  // the two differ in the bias alone.
  EXPECT_LT(relative_error(gpu.linear(x.gpu, w.gpu, nullptr), host.linear(x.host, w.host, nullptr)), tolerance);

  struct Attention {
    Shape q, kv;
    std::uint32_t heads;
  } attentions[] = {
      {{1, 13, 16}, {1, 37, 16}, 2},  // keys past one tile of 32
      {{2, 70, 64}, {2, 45, 64}, 1},  // 64-channel heads, two query workgroups
      {{1, 5, 64}, {1, 3, 64}, 8},
  };
  for (const auto& r : attentions) {
    // Keys and values share one shape because each key selects one value row. In the first case a
    // head has 16 / 2 = 8 channels, so its scores are scaled by 1/sqrt(8), about 0.354.
    auto q = random_pair(host, rng, r.q, -2, 2), k = random_pair(host, rng, r.kv, -2, 2), v = random_pair(host, rng, r.kv);
    EXPECT_LT(relative_error(gpu.attention(q.gpu, k.gpu, v.gpu, r.heads), host.attention(q.host, k.host, v.host, r.heads)),
              tolerance)
        << shape_string(r.q);
  }
}

// Each pair is in (height, width) order, the order ConvSpec keeps. For example, spec_2d({4, 1},
// {2, 0}, {1, 1}) strides by 4 and pads by 2 along the height and leaves the width as it is.
ConvSpec spec_2d(std::array<std::uint32_t, 2> stride, std::array<std::uint32_t, 2> padding,
                 std::array<std::uint32_t, 2> dilation, std::array<std::uint32_t, 2> output_padding = {0, 0}) {
  ConvSpec s;
  s.stride = stride;
  s.padding = padding;
  s.dilation = dilation;
  s.output_padding = output_padding;
  return s;
}

TEST(TensorKernels, Convolutions) {
  HostTensors host;
  std::mt19937 rng(4);
  auto& gpu = gpu_tensors();
  struct Row {
    Shape x, w;
    ConvSpec spec;
    bool bias;
  } convs[] = {
      {{2, 3, 9, 11}, {4, 3, 3, 2}, spec_2d({2, 1}, {1, 0}, {1, 2}), true},  // odd sizes, stride, dilation
      {{1, 4, 32, 3}, {6, 4, 8, 1}, spec_2d({4, 1}, {2, 0}, {1, 1}), true},  // the frequency encoder's geometry
      {{1, 5, 6, 7}, {70, 5, 3, 3}, spec_2d({1, 1}, {1, 1}, {1, 1}), false},  // 3 x 3 rewrite, several row tiles
      {{3, 40, 1, 1}, {2, 40, 1, 1}, spec_2d({1, 1}, {0, 0}, {1, 1}), true},  // 1 x 1
  };
  for (const auto& r : convs) {
    // The bias has one entry per output channel, which is the weight's first axis here. The first
    // row gives a height of (9 + 2 - 2 - 1) / 2 + 1 = 5 and a width of (11 - 2 - 1) / 1 + 1 = 9,
    // so the output is [2, 4, 5, 9].
    auto x = random_pair(host, rng, r.x), w = random_pair(host, rng, r.w), b = random_pair(host, rng, {r.w[0]});
    EXPECT_LT(relative_error(gpu.conv2d(x.gpu, w.gpu, r.bias ? &b.gpu : nullptr, r.spec),
                             host.conv2d(x.host, w.host, r.bias ? &b.host : nullptr, r.spec)),
              tolerance)
        << shape_string(r.x) << shape_string(r.w);
  }
  struct Row1 {
    Shape x, w;
    ConvSpec spec;
  } convs1[] = {
      {{2, 3, 37}, {5, 3, 8}, spec_1d(4, 2)},  // the time encoder's geometry on an odd length
      {{1, 6, 29}, {1, 6, 3}, spec_1d(1, 2, 2)},  // dilated, length kept
      {{4, 2, 10}, {8, 2, 1}, spec_1d(1, 0)},
  };
  for (const auto& r : convs1) {
    // In the first row (37 + 4 - 7 - 1) / 4 is 33 / 4, which rounds down to 8 and gives a length
    // of 9. The input is not a whole number of strides, so the kernels must agree on where the
    // last window ends.
    auto x = random_pair(host, rng, r.x), w = random_pair(host, rng, r.w), b = random_pair(host, rng, {r.w[0]});
    EXPECT_LT(relative_error(conv1d(gpu, x.gpu, w.gpu, &b.gpu, r.spec), conv1d(host, x.host, w.host, &b.host, r.spec)), tolerance)
        << shape_string(r.x);
  }
  struct RowT {
    Shape x, w;
    ConvSpec spec;
  } transposed[] = {
      {{2, 3, 5, 4}, {3, 4, 3, 2}, spec_2d({2, 3}, {1, 0}, {1, 2}, {1, 1})},  // output padding, dilation
      {{1, 6, 8, 3}, {6, 4, 8, 1}, spec_2d({4, 1}, {2, 0}, {1, 1})},  // the frequency decoder's geometry
      {{1, 2, 3, 3}, {2, 70, 2, 2}, spec_2d({1, 1}, {0, 0}, {1, 1})},
  };
  for (const auto& r : transposed) {
    // A transposed weight is [Cin, Cout, ...], so the bias takes its size from axis 1 instead of
    // axis 0. The first row gives a height of 4*2 - 2 + 2 + 1 + 1 = 10 and a width of 3*3 + 2 + 1
    // + 1 = 13.
    auto x = random_pair(host, rng, r.x), w = random_pair(host, rng, r.w), b = random_pair(host, rng, {r.w[1]});
    EXPECT_LT(relative_error(gpu.conv_transpose2d(x.gpu, w.gpu, &b.gpu, r.spec), host.conv_transpose2d(x.host, w.host, &b.host, r.spec)),
              tolerance)
        << shape_string(r.x);
  }
  // The weight takes 5 channels to 3, and the length becomes (23 - 1)*4 - 4 + 8 = 92, four times
  // the input.
  auto x = random_pair(host, rng, {1, 5, 23}), w = random_pair(host, rng, {5, 3, 8});
  EXPECT_LT(relative_error(conv_transpose1d(gpu, x.gpu, w.gpu, nullptr, spec_1d(4, 2)),
                           conv_transpose1d(host, x.host, w.host, nullptr, spec_1d(4, 2))),
            tolerance)
      << "the time decoder's geometry";
}

TEST(TensorKernels, ZerosAndUploadsReadBack) {
  auto& gpu = gpu_tensors();
  // The pending read is a temporary that lasts until the end of this statement; wait returns its
  // result by value, so the values outlive it.
  auto zeros = gpu.read(gpu.zeros({3, 5}))->wait();
  ASSERT_TRUE(zeros.ok()) << zeros.message();
  EXPECT_EQ(zeros.value(), std::vector<float>(15, 0.0f));
  const std::vector<float> values = {1.5f, -2, 3e-8f};
  auto back = gpu.read(gpu.upload({3}, values))->wait();
  ASSERT_TRUE(back.ok());
  // The comparison is exact because an upload and a read-back must keep every bit, including those
  // of a value as small as 3e-8.
  EXPECT_EQ(back.value(), values);
}

TEST(TensorTuner, TimesANewShapeOnceAndKeepsTheChoice) {
  testing::Folder dir;
  HostTensors host;
  std::mt19937 rng(5);
  auto x = random_pair(host, rng, {1, 16, 64, 64}), w = random_pair(host, rng, {32, 16, 3, 3});
  const ConvSpec spec = spec_2d({1, 1}, {1, 1}, {1, 1});
  // The host result is worked out once and serves as the reference for all three runs below,
  // whichever candidate the tuner picks.
  const auto want = host.conv2d(x.host, w.host, nullptr, spec);
  const auto folder = dir.path() / "cache";
  {
    // The new device shares the GPU context of the common one, so it can use x.gpu and w.gpu
    // directly. It has a tuner of its own, and its count of measured shapes starts at 0.
    GpuTensors tuned(gpu_tensors().shared_gpu(), Tuner(folder));
    EXPECT_LT(relative_error(tuned.conv2d(x.gpu, w.gpu, nullptr, spec), want, tuned), tolerance);
    EXPECT_LT(relative_error(tuned.conv2d(x.gpu, w.gpu, nullptr, spec), want, tuned), tolerance);
    EXPECT_EQ(tuned.tuner().measured(), 1u) << "the second product of the same shape is not timed";
  }
  // The device and its tuner are gone by now, so what is read here is what they left on disk. The
  // log holds one JSON document per line, and one timed shape must have left exactly one line.
  std::ifstream in(folder / "conv2d.json.log");
  std::string line, extra;
  ASSERT_TRUE(std::getline(in, line));
  EXPECT_FALSE(std::getline(in, extra)) << extra;
  auto doc = nlohmann::json::parse(line);
  EXPECT_EQ(doc["key"]["checksum"].get<std::string>().size(), 32u);
  // The key is searched for a part of its text, which ties the entry to both shapes without fixing
  // the rest of the key.
  EXPECT_NE(doc["key"]["key"].get<std::string>().find("conv2d x=[1, 16, 64, 64] w=[32, 16, 3, 3]"), std::string::npos);
  EXPECT_LT(doc["value"]["fastest_index"].get<std::size_t>(), GpuTensors::tile_candidates().size());
  EXPECT_EQ(doc["value"]["results"].size(), GpuTensors::tile_candidates().size());
  // Each result carries the index of its own candidate, so the entry at position 1 must say 1.
  EXPECT_EQ(doc["value"]["results"][1]["outcome"]["Ok"]["index"], 1);

  // A second device with a new tuner on the same folder stands in for a later run: it has nothing
  // in memory and must find the choice in the file.
  GpuTensors again(gpu_tensors().shared_gpu(), Tuner(folder));
  EXPECT_LT(relative_error(again.conv2d(x.gpu, w.gpu, nullptr, spec), want, again), tolerance);
  EXPECT_EQ(again.tuner().measured(), 0u) << "a later run reads the choice from the cache";
}

// The timer callback returns numbers from the table instead of running anything, so the outcome
// does not depend on the machine. The default choice passed to the tuner is 1 and the best
// candidate is 0 or 2 in every row, so the returned index tells whether timing had a say.
TEST(TensorTuner, TimingKeepsToItsBudget) {
  const std::string names[] = {"a", "b", "c"};
  struct Row {
    double budget;
    std::vector<double> times;  // per candidate, the same for every shape
    std::size_t want_measured;
    const char* why;
    // When set, the tuner comes from Tuner::every_shape and the budget column is used just in the
    // final bound, which infinity makes hold for any time spent.
    bool every_shape = false;
  } rows[] = {
      {0.0, {0.01, 0.02, 0.03}, 0, "no budget: nothing is timed"},
      {1.0, {0.01, 0.02, 0.005}, 5, "a spread within the budget: every shape is timed"},
      {1.0, {0.01, 0.0105, 0.01}, 3, "no spread in three shapes: timing stops"},
      {1.0, {0.3, 0.2, 0.1}, 1, "the first timing spent the budget"},
      {INFINITY, {0.3, 0.3, 0.3}, 5, "measuring the carried files: every shape, however flat", true},
  };
  for (const auto& r : rows) {
    testing::Folder dir;
    Tuner tuner = r.every_shape ? Tuner::every_shape(dir.path()) : Tuner(dir.path(), r.budget);
    std::size_t best = 0;
    // The strict comparison keeps the earliest of equal times, so {0.01, 0.0105, 0.01} and three
    // times 0.3 both expect candidate 0.
    for (std::size_t i = 1; i < r.times.size(); ++i) best = r.times[i] < r.times[best] ? i : best;
    for (int shape = 0; shape < 5; ++shape) {
      const std::size_t chosen = tuner.choose("matmul", "shape " + std::to_string(shape), names, 1,
                                              [&](std::size_t i) { return r.times[i]; }, 1e6);
      // Once one shape has been timed, its winner is also expected for shapes that are not timed.
      // In the flat row, shapes 3 and 4 still return 0, although timing stopped after three
      // shapes.
      EXPECT_EQ(chosen, tuner.measured() > 0 ? best : 1u) << r.why << ", shape " << shape << ": the timed choice is kept as the liking";
    }
    EXPECT_EQ(tuner.measured(), r.want_measured) << r.why;
    EXPECT_EQ(tuner.choose("conv2d", "another family", names, 1, [&](std::size_t i) { return r.times[i]; }, 1e6),
              r.want_measured > 0 ? best : 1u)
        << r.why << ": another family of the same candidates takes the same liking";
    // The budget can be overrun by the shape being timed when it runs out: two rounds of 0.3 + 0.2
    // + 0.1 cost 1.2 against a budget of 1. In the second row a shape costs 2 * 0.035 = 0.07, so
    // five of them fit easily.
    EXPECT_LE(tuner.spent(), std::max(r.budget, 2 * 0.6)) << r.why;
  }
}

// A busy moment slows one round, not one candidate: the candidates are
// timed in two rounds over them all and each is ranked by its shorter time.
TEST(TensorTuner, RanksEachCandidateByItsShorterOfTwoRounds) {
  // Per candidate, its times in call order; a wins by its shorter time, in either round.
  struct Row {
    std::vector<std::vector<double>> times;
    const char* why;
  } cases[] = {{{{0.05, 0.01}, {0.02, 0.02}, {0.03, 0.04}}, "a was slowed in the first round"},
               {{{0.01, 0.05}, {0.02, 0.02}}, "a was slowed in the last round"}};
  // The reference is not const because the callback uses up the times as it is called. Each
  // candidate has exactly two, so a third call for one would read from an empty list.
  for (auto& r : cases) {
    testing::Folder dir;
    Tuner tuner(dir.path(), 10.0);
    const std::string names[] = {"a", "b", "c"};
    const std::size_t count = r.times.size();
    // These copies are taken before the callback erases the times, since the checks on the written
    // entry need them afterwards.
    const double first_a = r.times[0][0], last_a = r.times[0][1];
    std::vector<std::size_t> order;
    // The default passed is the last candidate, so a return of 0 can come from the timing and not
    // from the fallback. By mean time the first candidate would lose, with 0.03 against 0.02 for
    // the second.
    const std::size_t chosen = tuner.choose("matmul", "busy shape", std::span(names, count), count - 1, [&](std::size_t i) {
      order.push_back(i);
      const double t = r.times[i].front();
      r.times[i].erase(r.times[i].begin());
      return t;
    }, 1e6);
    EXPECT_EQ(chosen, 0u) << r.why;
    std::vector<std::size_t> rounds;
    for (int round = 0; round < 2; ++round) {
      for (std::size_t i = 0; i < count; ++i) rounds.push_back(i);
    }
    // For three candidates the calls must come as 0, 1, 2, 0, 1, 2. Timing one candidate twice in
    // a row would let a single slow moment spoil both of its times.
    EXPECT_EQ(order, rounds) << r.why;
    std::ifstream in(dir.path() / "matmul.json.log");
    std::string line;
    ASSERT_TRUE(std::getline(in, line)) << r.why;
    const auto doc = nlohmann::json::parse(line);
    EXPECT_EQ(doc["value"]["fastest_index"], 0) << r.why;
    const auto& a = doc["value"]["results"][0]["outcome"]["Ok"]["computation"];
    // The log keeps times in nanoseconds: 0.01 s is 1e7 and the mean of 0.01 and 0.05 is 3e7. The
    // margin of 1e3 allows for rounding in the conversion.
    EXPECT_NEAR(a["min"]["nanos"].get<double>(), std::min(first_a, last_a) * 1e9, 1e3) << r.why;
    EXPECT_NEAR(a["max"]["nanos"].get<double>(), std::max(first_a, last_a) * 1e9, 1e3) << r.why;
    EXPECT_NEAR(a["mean"]["nanos"].get<double>(), (first_a + last_a) / 2 * 1e9, 1e3) << r.why;
  }
}

// The name joins the adapter type and the backend in lower case, with a suffix when subgroups are
// used. The last check needs a real device: it holds where the name of the GPU in use equals
// carried_device.
TEST(TensorTuner, DevicesOfEachKindKeepTheirOwnChoices) {
  EXPECT_EQ(tuning_device(WGPUAdapterType_CPU, "Vulkan"), "cpu-vulkan");
  EXPECT_EQ(tuning_device(WGPUAdapterType_DiscreteGPU, "Metal"), "discrete-metal");
  EXPECT_EQ(tuning_device(WGPUAdapterType_IntegratedGPU, "Vulkan"), "integrated-vulkan");
  EXPECT_EQ(tuning_device(WGPUAdapterType_Unknown, "D3D12"), "unknown-d3d12");
  EXPECT_EQ(tuning_device(WGPUAdapterType_CPU, "Vulkan", true), "cpu-vulkan-subgroups") << "timed on the subgroup kernels";
  EXPECT_EQ(tuning_device(*gpu_tensors().shared_gpu()), carried_device) << "the carried choices are this device's";
}

// The carried choices are read only for today's candidates and shapes (a
// changed candidate set needs them measured again: voice_forward_bench --tune-all).
TEST(TensorTuner, CarriedChoicesAreForTodaysCandidates) {
  std::size_t lines = 0, attentions = 0;
  for (const TuningFile& file : tuning_files()) {
    // The fused products are attention's forms; the others choose tiles.
    const bool fused = file.base_name == "fused_matmul";
    const auto candidates = fused ? GpuTensors::attention_candidates() : GpuTensors::tile_candidates();
    const std::string prefix = fused ? "attention " : std::string(file.base_name) + " ";
    for (auto text : text_lines(file.text)) {
      // With exceptions turned off, a malformed line parses to a discarded value, which is not an
      // object. The check below then reports the file and the text instead of an exception ending
      // the test.
      auto doc = nlohmann::json::parse(text, nullptr, false);
      ASSERT_TRUE(doc.is_object()) << file.base_name << ": " << text;
      // The stored choice is an index into a candidate list, so it has meaning just for the list
      // it was measured on; the checksum ties the two together.
      EXPECT_EQ(doc["key"]["checksum"], candidate_checksum(candidates)) << file.base_name << ": " << doc["key"]["key"];
      // Searching backwards from position 0 can match at the start alone, so this checks that the
      // key begins with the prefix.
      EXPECT_EQ(doc["key"]["key"].get<std::string>().rfind(prefix, 0), 0u) << doc["key"]["key"];
      EXPECT_LT(doc["value"]["fastest_index"].get<std::size_t>(), candidates.size());
      ++lines;
      attentions += fused ? 1 : 0;
    }
    // Entries are told apart by line ends, so a file that has any must finish its last line.
    EXPECT_EQ(file.text.empty() || file.text.back() == '\n', true) << file.base_name;
  }
  // The checks above sit inside loops and would pass on empty files; these two counts make sure
  // that entries were really looked at.
  EXPECT_GT(lines, 0u) << "the forward pass's shapes are measured";
  EXPECT_GT(attentions, 0u) << "the attentions' choices are carried with the fused products";
}

// Each candidate is forced in turn by writing a cache that names it the fastest for the shapes
// used, and its results are compared with the host's. The key texts must match the device's own
// exactly, or the shape would be looked up in vain.
TEST(TensorTuner, EveryCandidateComputesTheSame) {
  testing::Folder dir;
  HostTensors host;
  std::mt19937 rng(6);
  auto x = random_pair(host, rng, {2, 16, 33, 31}), w = random_pair(host, rng, {70, 16, 2, 3});
  // A 1x1 convolution runs as a matrix product per item, with a bias per output channel.
  auto x1 = random_pair(host, rng, {2, 64, 20, 33}), w1 = random_pair(host, rng, {70, 64, 1, 1}), b1 = random_pair(host, rng, {70});
  auto a = random_pair(host, rng, {130, 300}), b = random_pair(host, rng, {300, 150});
  const ConvSpec spec = spec_2d({2, 1}, {1, 1}, {1, 2});
  const std::string checksum = candidate_checksum(GpuTensors::tile_candidates());
  for (std::size_t i = 0; i < GpuTensors::tile_candidates().size(); ++i) {
    const auto folder = dir.path() / std::to_string(i);
    std::filesystem::create_directories(folder);
    auto line = [&](const std::string& key) {
      return nlohmann::json{{"key", {{"key", key}, {"checksum", checksum}}}, {"value", {{"fastest_index", i}, {"results", {}}}}}.dump() + "\n";
    };
    // The second key is the 1x1 convolution seen as a product: 70 output channels by 20 * 33 = 660
    // positions over 64 input channels, for 2 items. The stream is a temporary, so the file is
    // flushed and closed when the statement ends, before the device below is made.
    std::ofstream(folder / "conv2d.json.log") << line("conv2d x=[2, 16, 33, 31] w=[70, 16, 2, 3] s2 p1 d1 s1 p1 d2 f32")
                                              << line("conv2d m=70 n=660 k=64 batch=2 a=64,1 b=660,1 f32");
    std::ofstream(folder / "matmul.json.log") << line("matmul m=130 n=150 k=300 batch=1 a=300,1 b=150,1 f32");
    GpuTensors forced(gpu_tensors().shared_gpu(), Tuner(folder));
    // The direct candidates with their rows broadcast through subgroups, where
    // the device has them (gpu_test checks this machine's does), and without.
    for (const bool subgroups : {true, false}) {
      // A candidate that is not direct, or a device without subgroups, skips the first turn of the
      // loop and is still checked in the second.
      if (subgroups && (!gpu_tensors().subgroups() || !GpuTensors::is_direct(i))) continue;
      forced.use_subgroups(subgroups);
      const std::string what = GpuTensors::tile_candidates()[i] + (subgroups ? " with subgroups" : "");
      EXPECT_LT(relative_error(forced.conv2d(x.gpu, w.gpu, nullptr, spec), host.conv2d(x.host, w.host, nullptr, spec), forced), tolerance)
          << what;
      // The empty braces stand for a default ConvSpec: stride 1, no padding and dilation 1.
      EXPECT_LT(relative_error(forced.conv2d(x1.gpu, w1.gpu, &b1.gpu, {}), host.conv2d(x1.host, w1.host, &b1.host, {}), forced), tolerance)
          << what;
      EXPECT_LT(relative_error(forced.matmul(a.gpu, b.gpu), host.matmul(a.host, b.host), forced), tolerance) << what;
    }
    // A key that did not match its entry would have been timed and counted here, so 0 shows that
    // candidate i was the one that ran.
    EXPECT_EQ(forced.tuner().measured(), 0u) << "the choice came from the file";
  }
}

TEST(TensorTuner, EveryAttentionFormComputesTheSame) {
  testing::Folder dir;
  HostTensors host;
  std::mt19937 rng(7);
  struct Attention {
    Shape q, kv;
    std::uint32_t heads;
  } attentions[] = {
      {{1, 13, 16}, {1, 37, 16}, 2},
      {{2, 70, 64}, {2, 45, 64}, 1},  // two batch items, 64-channel heads
      {{1, 300, 32}, {1, 9, 32}, 8},  // past one probe of queries
      {{1, 1100, 64}, {1, 1024, 64}, 16},  // scores of more than one run of queries
  };
  const auto forms = GpuTensors::attention_candidates();
  const std::string checksum = candidate_checksum(forms);
  for (std::size_t i = 0; i < forms.size(); ++i) {
    const auto folder = dir.path() / std::to_string(i);
    std::filesystem::create_directories(folder);
    std::ofstream lines(folder / "fused_matmul.json.log");
    for (const auto& r : attentions) {
      const std::string key = "attention q=" + shape_string(r.q) + " k=" + shape_string(r.kv) + " heads=" + std::to_string(r.heads) + " f32";
      lines << nlohmann::json{{"key", {{"key", key}, {"checksum", checksum}}}, {"value", {{"fastest_index", i}, {"results", {}}}}}.dump() << "\n";
    }
    // The lines may still sit in the stream's buffer, so it is closed before the tuner below reads
    // the file.
    lines.close();
    // A budget of 0 keeps the tuner from timing, so running these larger attentions does not set
    // off measurements of every form.
    GpuTensors forced(gpu_tensors().shared_gpu(), Tuner(folder, 0.0));
    for (const auto& r : attentions) {
      // The generator runs on from form to form, so each form gets new values; that is sound
      // because the host works on the same draw each time.
      auto q = random_pair(host, rng, r.q, -2, 2), k = random_pair(host, rng, r.kv, -2, 2), v = random_pair(host, rng, r.kv);
      EXPECT_LT(relative_error(forced.attention(q.gpu, k.gpu, v.gpu, r.heads), host.attention(q.host, k.host, v.host, r.heads), forced),
                tolerance)
          << forms[i] << " " << shape_string(r.q);
    }
    std::ifstream written(folder / "fused_matmul.json.log");
    std::size_t count = 0;
    for (std::string line; std::getline(written, line);) ++count;
    EXPECT_EQ(count, std::size(attentions)) << "the forms came from the file, none was timed";
  }
}

// Readying a device runs the pass without memory or GPU work: it builds the
// programs the pass uses (every candidate of a shape still to be timed) and
// times nothing; the pass then builds none and computes as before.
TEST(TensorPrepare, BuildsWhatThePassUsesAndChangesNoResult) {
  HostTensors host;
  std::mt19937 rng(8);
  auto x = random_pair(host, rng, {1, 16, 64, 64}), w = random_pair(host, rng, {32, 16, 3, 3}), b = random_pair(host, rng, {32});
  auto a = random_pair(host, rng, {2, 40, 24}), m = random_pair(host, rng, {24, 300});
  auto q = random_pair(host, rng, {1, 300, 32}, -2, 2), k = random_pair(host, rng, {1, 90, 32}, -2, 2), v = random_pair(host, rng, {1, 90, 32});
  auto table = random_pair(host, rng, {6, 8});
  const std::uint32_t rows[] = {5, 0, 2};
  const ConvSpec spec = spec_2d({1, 1}, {1, 1}, {1, 1});
  struct Row {
    bool with_cache;
    const char* why;
  } cases[] = {{false, "no tuner: the default choices"}, {true, "a new cache: every candidate of the timed shapes"}};
  for (const auto& r : cases) {
    testing::Folder dir;
    const auto folder = dir.path() / "cache";
    GpuTensors device(gpu_tensors().shared_gpu(), r.with_cache ? Tuner(folder) : Tuner());
    std::vector<Tensor> outs;
    // While preparing, keep is false and the results are dropped, so outs holds tensors from the
    // real pass alone.
    const auto pass = [&](bool keep) {
      std::vector<Tensor> made = {device.unary(UnaryOp::gelu, device.conv2d(x.gpu, w.gpu, &b.gpu, spec)), device.matmul(a.gpu, m.gpu),
                                  device.attention(q.gpu, k.gpu, v.gpu, 4), device.embedding(table.gpu, rows)};
      if (keep) outs = std::move(made);
    };
    // The device's byte count is taken before preparing and serves twice: it must be unchanged
    // after the preparation and higher after the real pass.
    const std::uint64_t bytes = device.tensor_bytes();
    device.prepare([&] { pass(false); });
    EXPECT_EQ(device.tensor_bytes(), bytes) << r.why << ": no tensor is made while preparing";
    const std::size_t built = device.programs_built();
    EXPECT_GT(built, 3u) << r.why;
    EXPECT_EQ(device.tuner().measured(), 0u) << r.why << ": nothing is timed while preparing";
    // A log file here would mean that a choice was recorded before anything had really run.
    EXPECT_FALSE(std::filesystem::exists(folder / "conv2d.json.log")) << r.why;
    pass(true);
    EXPECT_GT(device.tensor_bytes(), bytes) << r.why << ": the pass makes its tensors";
    // The count of programs must stand still across the real pass, which shows that preparing
    // reached each program the pass needs, whatever candidate it then uses.
    EXPECT_EQ(device.programs_built(), built) << r.why << ": the pass found its programs built";
    // The indices follow the order in which the pass lists its results: convolution with gelu,
    // matrix product, attention, embedding.
    EXPECT_LT(relative_error(outs[0], host.unary(UnaryOp::gelu, host.conv2d(x.host, w.host, &b.host, spec)), device), tolerance) << r.why;
    EXPECT_LT(relative_error(outs[1], host.matmul(a.host, m.host), device), tolerance) << r.why;
    EXPECT_LT(relative_error(outs[2], host.attention(q.host, k.host, v.host, 4), device), tolerance) << r.why;
    EXPECT_LT(relative_error(outs[3], host.embedding(table.host, rows), device), tolerance) << r.why;
  }
}

}  // namespace
}  // namespace qvvoice
