/*
 * Computes tensor operations over flat row-major vectors of doubles held in host memory. An
 * operation checks its shapes with need, reads its inputs through vals, fills a new vector in
 * output order, and passes it to make, which checks the count and rank before wrapping it in a
 * tensor. Inputs are left unchanged, so tensors can share storage. Operations along an axis reduce
 * any rank to three loops with around, while binary and gather pad shapes to four axes. Floats are
 * widened in upload and narrowed again only in read.
 */
#include "tensor/host_tensors.h"

#include <cmath>
#include <limits>

#include "base/fault.h"

namespace qvvoice {
namespace {

// Holds the values in row-major order, last axis fastest, and no shape. That is why a reshape can
// put a new shape on the same storage.
struct HostStorage final : TensorStorage {
  std::vector<double> values;
};

// A read that is finished before it is handed out, so wait does not block. It gives the vector
// away by move, so the values can be taken once.
class ReadyRead final : public PendingRead {
 public:
  explicit ReadyRead(std::vector<float> values) : values_(std::move(values)) {}
  qv::Result<std::vector<float>> wait() override { return std::move(values_); }

 private:
  std::vector<float> values_;
};

// The cast yields null both for another storage type and for a tensor with no storage, so both end
// in the fault. The dereference after it relies on qv::fault not returning. The reference points
// into the storage, so the tensor must stay alive while it is used.
const std::vector<double>& vals(const Tensor& t) {
  auto* s = dynamic_cast<const HostStorage*>(t.storage().get());
  if (s == nullptr) qv::fault("a tensor of another device");
  return s->values;
}

// [outer, len, inner] around one axis.
struct Around {
  // The ones are the empty products: with the first axis outer stays 1, and with the last axis
  // inner stays 1.
  std::size_t outer = 1, len = 1, inner = 1;
};
// Folds the axes before and after the chosen one into single counts, so element (o, j, i) lies at
// (o * len + j) * inner + i. Shape [2, 6, 5] with axis 1, or -2, gives outer 2, len 6, inner 5.
Around around(const Shape& s, int axis) {
  const auto a = static_cast<std::size_t>(axis_of(axis, s.size()));
  Around r;
  for (std::size_t i = 0; i < a; ++i) r.outer *= s[i];
  r.len = s[a];
  for (std::size_t i = a + 1; i < s.size(); ++i) r.inner *= s[i];
  return r;
}

// The caller builds the message even when the check passes, so it must not read anything already
// moved from. Code after a call relies on a failed check not coming back.
void need(bool ok, const std::string& what) {
  if (!ok) qv::fault(what);
}

}  // namespace

// The common exit of the operations: takes ownership of the values and ties them to a shape that
// they fill exactly.
Tensor HostTensors::make(Shape shape, std::vector<double> values) {
  need(values.size() == element_count(shape), "host tensor values do not fill " + shape_string(shape));
  // Called only for its fault on a rank of 0 or above 4; the result is dropped. The count check
  // alone would let an empty shape through with one value, since its element count is 1.
  shape4(shape);
  auto s = std::make_shared<HostStorage>();
  s->values = std::move(values);
  return Tensor(std::move(shape), std::move(s));
}

const std::vector<double>& HostTensors::values(const Tensor& t) { return vals(t); }

Tensor HostTensors::upload(Shape shape, std::span<const float> values) {
  return make(std::move(shape), std::vector<double>(values.begin(), values.end()));
}

Tensor HostTensors::zeros(Shape shape) {
  // Counted first, because the call below moves the shape away.
  const std::size_t n = element_count(shape);
  return make(std::move(shape), std::vector<double>(n, 0.0));
}

// Copies and narrows to float here, at the call, so the result no longer depends on the tensor's
// storage.
std::unique_ptr<PendingRead> HostTensors::read(const Tensor& t) {
  const auto& v = vals(t);
  return std::make_unique<ReadyRead>(std::vector<float>(v.begin(), v.end()));
}

// Aligns both shapes on their last axis and walks the broadcast shape. For [2, 3] with [3], the
// padded shapes are [1, 1, 2, 3] and [1, 1, 1, 3], and output element (1, 2) combines x[5] with
// y[2].
Tensor HostTensors::binary(BinaryOp op, const Tensor& a, const Tensor& b) {
  const Shape out = broadcast_shape(a.shape(), b.shape());
  const auto o4 = shape4(out), a4 = shape4(a.shape()), b4 = shape4(b.shape());
  const auto as = strides4(a4), bs = strides4(b4);
  const auto& x = vals(a);
  const auto& y = vals(b);
  // The loops below run the last axis fastest, so appending gives row-major order without
  // computing an output index.
  std::vector<double> r;
  r.reserve(element_count(out));
  for (std::uint32_t i0 = 0; i0 < o4[0]; ++i0)
    for (std::uint32_t i1 = 0; i1 < o4[1]; ++i1)
      for (std::uint32_t i2 = 0; i2 < o4[2]; ++i2)
        for (std::uint32_t i3 = 0; i3 < o4[3]; ++i3) {
          const std::uint32_t idx[4] = {i0, i1, i2, i3};
          std::size_t ai = 0, bi = 0;
          for (int k = 0; k < 4; ++k) {
            // An axis of size 1 stays at index 0, which repeats its value along the output. Using
            // the output index there would step into other elements or past the end.
            ai += (a4[k] == 1 ? 0 : idx[k]) * std::size_t{as[k]};
            bi += (b4[k] == 1 ? 0 : idx[k]) * std::size_t{bs[k]};
          }
          const double p = x[ai], q = y[bi];
          switch (op) {
            case BinaryOp::add: r.push_back(p + q); break;
            case BinaryOp::sub: r.push_back(p - q); break;
            case BinaryOp::mul: r.push_back(p * q); break;
            // Division by zero gives an infinity or NaN, not a fault.
            case BinaryOp::div: r.push_back(p / q); break;
          }
        }
  return make(out, std::move(r));
}

// Works on a copy of the values, so x keeps its own. Only affine reads scale and shift.
Tensor HostTensors::unary(UnaryOp op, const Tensor& x, float scale, float shift) {
  std::vector<double> r = vals(x);
  for (double& v : r) {
    switch (op) {
      // The exact form with the error function, not the tanh approximation: an input of 1 gives 1
      // * (1 + 0.6827) / 2, about 0.841.
      case UnaryOp::gelu: v = v * (1.0 + std::erf(v / std::sqrt(2.0))) / 2.0; break;
      case UnaryOp::sigmoid: v = 1.0 / (1.0 + std::exp(-v)); break;
      case UnaryOp::sqrt: v = std::sqrt(v); break;
      case UnaryOp::affine: v = v * double{scale} + double{shift}; break;
    }
  }
  return make(x.shape(), std::move(r));
}

// Reads the flat storage of x with the caller's strides and offset, counted in elements; the shape
// of x plays no part. To transpose a [2, 3] tensor, shape [3, 2] with strides {0, 0, 1, 3} reads
// elements 0, 3, 1, 4, 2, 5.
Tensor HostTensors::gather(const Tensor& x, const Shape& shape, const std::array<std::uint32_t, 4>& stride,
                           std::uint32_t offset) {
  const auto o4 = shape4(shape);
  const auto& v = vals(x);
  std::vector<double> r;
  r.reserve(element_count(shape));
  for (std::uint32_t i0 = 0; i0 < o4[0]; ++i0)
    for (std::uint32_t i1 = 0; i1 < o4[1]; ++i1)
      for (std::uint32_t i2 = 0; i2 < o4[2]; ++i2)
        for (std::uint32_t i3 = 0; i3 < o4[3]; ++i3) {
          const std::size_t at = offset + std::size_t{i0} * stride[0] + std::size_t{i1} * stride[1] +
                                 std::size_t{i2} * stride[2] + std::size_t{i3} * stride[3];
          // Checked for each element, because nothing ties the caller's strides and offset to the
          // size of x.
          need(at < v.size(), "gather past the end of its input");
          r.push_back(v[at]);
        }
  return make(shape, std::move(r));
}

// For each outer index, appends one block of a and then one of b. Joining [2, 1] and [2, 2] on
// axis 1 gives a0, b0, b1, a1, b2, b3.
Tensor HostTensors::concat(const Tensor& a, const Tensor& b, int axis) {
  need(a.rank() == b.rank(), "concatenation of ranks " + std::to_string(a.rank()) + " and " + std::to_string(b.rank()));
  const int ax = axis_of(axis, a.rank());
  for (std::size_t i = 0; i < a.rank(); ++i) {
    // Equal sizes on the other axes make outer and inner the same for both inputs, which lets the
    // copy loop below run on ra.outer alone.
    need(static_cast<int>(i) == ax || a.shape()[i] == b.shape()[i],
         "concatenation of " + shape_string(a.shape()) + " and " + shape_string(b.shape()));
  }
  const Around ra = around(a.shape(), ax), rb = around(b.shape(), ax);
  const auto &x = vals(a), &y = vals(b);
  std::vector<double> r;
  for (std::size_t o = 0; o < ra.outer; ++o) {
    r.insert(r.end(), x.begin() + static_cast<std::ptrdiff_t>(o * ra.len * ra.inner),
             x.begin() + static_cast<std::ptrdiff_t>((o + 1) * ra.len * ra.inner));
    r.insert(r.end(), y.begin() + static_cast<std::ptrdiff_t>(o * rb.len * rb.inner),
             y.begin() + static_cast<std::ptrdiff_t>((o + 1) * rb.len * rb.inner));
  }
  Shape s = a.shape();
  s[static_cast<std::size_t>(ax)] += b.shape()[static_cast<std::size_t>(ax)];
  return make(s, std::move(r));
}

// Multiplies the first half of the axis by the sigmoid of the second half, so the axis comes out
// half as long. With 4 channels, channel 0 is gated by channel 2 and channel 1 by channel 3.
Tensor HostTensors::glu(const Tensor& x, int axis) {
  const Around r = around(x.shape(), axis);
  need(r.len % 2 == 0, "GLU over an odd axis of " + std::to_string(r.len));
  const std::size_t half = r.len / 2;
  const auto& v = vals(x);
  std::vector<double> out;
  for (std::size_t o = 0; o < r.outer; ++o)
    for (std::size_t c = 0; c < half; ++c)
      for (std::size_t i = 0; i < r.inner; ++i) {
        // Both reads use the full r.len as the step between outer blocks; only the position within
        // the axis shifts by half.
        const double p = v[(o * r.len + c) * r.inner + i], q = v[(o * r.len + c + half) * r.inner + i];
        out.push_back(p / (1.0 + std::exp(-q)));
      }
  Shape s = x.shape();
  s[static_cast<std::size_t>(axis_of(axis, s.size()))] = static_cast<std::uint32_t>(half);
  return make(s, std::move(out));
}

// Sums or averages along one axis and keeps it with size 1, so the result has the rank of x and
// broadcasts against it in binary. Values 1 to 6 in shape [2, 3], reduced over axis 1, give sums 6
// and 15 or means 2 and 5.
Tensor HostTensors::reduce(const Tensor& x, int axis, bool mean) {
  const Around r = around(x.shape(), axis);
  const auto& v = vals(x);
  std::vector<double> out;
  for (std::size_t o = 0; o < r.outer; ++o)
    for (std::size_t i = 0; i < r.inner; ++i) {
      double s = 0;
      for (std::size_t j = 0; j < r.len; ++j) s += v[(o * r.len + j) * r.inner + i];
      out.push_back(mean ? s / static_cast<double>(r.len) : s);
    }
  Shape s = x.shape();
  s[static_cast<std::size_t>(axis_of(axis, s.size()))] = 1;
  return make(s, std::move(out));
}

// Cuts the flat values into equal consecutive runs, whatever the shape, and returns a row of mean
// and variance for each. The variance divides by n, not n - 1: values 1, 3, 5, 7 in 2 groups give
// (2, 1) and (6, 1).
Tensor HostTensors::moments(const Tensor& x, std::uint32_t groups) {
  // The test for zero groups comes first so that the remainder is not taken by zero.
  need(groups > 0 && x.size() % groups == 0, "moments of " + shape_string(x.shape()) + " in " + std::to_string(groups) + " groups");
  const std::size_t n = x.size() / groups;
  const auto& v = vals(x);
  std::vector<double> out;
  for (std::size_t g = 0; g < groups; ++g) {
    double s = 0;
    for (std::size_t i = 0; i < n; ++i) s += v[g * n + i];
    const double mean = s / static_cast<double>(n);
    // A second pass, since the deviations need the finished mean.
    double d = 0;
    for (std::size_t i = 0; i < n; ++i) d += (v[g * n + i] - mean) * (v[g * n + i] - mean);
    out.push_back(mean);
    out.push_back(d / static_cast<double>(n));
  }
  return make({groups, 2}, std::move(out));
}

// Normalizes each run along the last axis by its own mean and variance, then applies a scale and
// shift per position in the run. All leading axes count as rows.
Tensor HostTensors::layer_norm(const Tensor& x, const Tensor& weight, const Tensor& bias, float eps) {
  const std::size_t dim = x.dim(-1);
  // Only the element count of weight and bias matters, so [dim] and [1, dim] both pass.
  need(weight.size() == dim && bias.size() == dim, "layer norm of width " + std::to_string(dim));
  const auto &v = vals(x), &w = vals(weight), &b = vals(bias);
  std::vector<double> out(v.size());
  for (std::size_t row = 0; row < v.size() / dim; ++row) {
    double s = 0;
    for (std::size_t j = 0; j < dim; ++j) s += v[row * dim + j];
    const double mean = s / static_cast<double>(dim);
    double d = 0;
    for (std::size_t j = 0; j < dim; ++j) d += (v[row * dim + j] - mean) * (v[row * dim + j] - mean);
    // With a positive eps inside the root, a row of equal values has a finite factor; its
    // deviations are zero, so it comes out as the bias.
    const double inv = 1.0 / std::sqrt(d / static_cast<double>(dim) + double{eps});
    for (std::size_t j = 0; j < dim; ++j) out[row * dim + j] = (v[row * dim + j] - mean) * inv * w[j] + b[j];
  }
  return make(x.shape(), std::move(out));
}

// Treats each item of axis 0 as a single group: mean and variance span all its channels and
// positions, while weight and bias apply per channel.
Tensor HostTensors::group_norm(const Tensor& x, const Tensor& weight, const Tensor& bias, float eps) {
  need(x.rank() >= 2, "group norm of " + shape_string(x.shape()));
  const std::size_t items = x.shape()[0], channels = x.shape()[1];
  need(weight.size() == channels && bias.size() == channels, "group norm of " + std::to_string(channels) + " channels");
  const std::size_t n = x.size() / items, positions = n / channels;
  // Axis 0 varies slowest, so each item is one consecutive run, which is how moments splits its
  // input. The result is a named local because st below refers into its storage.
  const Tensor stats = moments(x, static_cast<std::uint32_t>(items));
  const auto &v = vals(x), &st = vals(stats), &w = vals(weight), &b = vals(bias);
  std::vector<double> out(v.size());
  for (std::size_t i = 0; i < v.size(); ++i) {
    // Recovers item and channel from the flat index. For [2, 3, 4], n is 12 and positions is 4, so
    // element 17 belongs to item 1 and channel (17 % 12) / 4 = 1.
    const std::size_t g = i / n, c = (i % n) / positions;
    out[i] = (v[i] - st[2 * g]) / std::sqrt(st[2 * g + 1] + double{eps}) * w[c] + b[c];
  }
  return make(x.shape(), std::move(out));
}

// Folds the leading axes of a into one batch count. A rank-2 b serves every batch: [2, 3, 4] times
// [4, 5] gives [2, 3, 5].
Tensor HostTensors::matmul(const Tensor& a, const Tensor& b) {
  need(a.rank() >= 2 && b.rank() >= 2, "matrix product of " + shape_string(a.shape()) + " and " + shape_string(b.shape()));
  const std::size_t m = a.dim(-2), k = a.dim(-1), n = b.dim(-1);
  need(b.dim(-2) == k, "matrix product of " + shape_string(a.shape()) + " and " + shape_string(b.shape()));
  const std::size_t batch = a.size() / (m * k);
  const bool shared = b.rank() == 2;
  // Compares total batch counts, not the leading axes one by one; the result takes its leading
  // axes from a.
  need(shared || b.size() / (k * n) == batch, "matrix product batches differ");
  const auto &x = vals(a), &y = vals(b);
  std::vector<double> out(batch * m * n);
  for (std::size_t z = 0; z < batch; ++z)
    for (std::size_t i = 0; i < m; ++i)
      for (std::size_t j = 0; j < n; ++j) {
        double s = 0;
        for (std::size_t t = 0; t < k; ++t) s += x[(z * m + i) * k + t] * y[((shared ? 0 : z) * k + t) * n + j];
        out[(z * m + i) * n + j] = s;
      }
  Shape s = a.shape();
  s.back() = static_cast<std::uint32_t>(n);
  return make(s, std::move(out));
}

// Weight is laid out as [in, out], with the input axis first. Input (1, 2) with weights 3 and 4
// and bias 5 gives 1 * 3 + 2 * 4 + 5 = 16. Leading axes of x are treated as rows and kept.
Tensor HostTensors::linear(const Tensor& x, const Tensor& weight, const Tensor* bias) {
  const std::size_t in = x.dim(-1);
  need(weight.rank() == 2 && weight.shape()[0] == in, "linear map " + shape_string(weight.shape()) + " of " + shape_string(x.shape()));
  const std::size_t out_dim = weight.shape()[1];
  need(bias == nullptr || bias->size() == out_dim, "linear bias size");
  const auto& v = vals(x);
  const auto& w = vals(weight);
  std::vector<double> out;
  for (std::size_t row = 0; row < v.size() / in; ++row)
    for (std::size_t o = 0; o < out_dim; ++o) {
      double s = bias ? vals(*bias)[o] : 0.0;
      for (std::size_t i = 0; i < in; ++i) s += v[row * in + i] * w[i * out_dim + o];
      out.push_back(s);
    }
  Shape s = x.shape();
  s.back() = static_cast<std::uint32_t>(out_dim);
  return make(s, std::move(out));
}

// Weight is laid out as [out channels, in channels, height, width]. Each output element starts
// from its bias and sums the input under the kernel, which is not flipped.
Tensor HostTensors::conv2d(const Tensor& x, const Tensor& weight, const Tensor* bias, const ConvSpec& spec) {
  need(x.rank() == 4 && weight.rank() == 4 && weight.shape()[1] == x.shape()[1],
       "convolution " + shape_string(weight.shape()) + " of " + shape_string(x.shape()));
  const std::uint32_t items = x.shape()[0], cin = x.shape()[1], h = x.shape()[2], w = x.shape()[3];
  const std::uint32_t cout = weight.shape()[0], kh = weight.shape()[2], kw = weight.shape()[3];
  const std::uint32_t oh = conv_out_size(h, kh, spec.stride[0], spec.padding[0], spec.dilation[0]);
  const std::uint32_t ow = conv_out_size(w, kw, spec.stride[1], spec.padding[1], spec.dilation[1]);
  const auto &v = vals(x), &k = vals(weight);
  std::vector<double> out;
  out.reserve(std::size_t{items} * cout * oh * ow);
  for (std::uint32_t n = 0; n < items; ++n)
    for (std::uint32_t co = 0; co < cout; ++co)
      for (std::uint32_t y = 0; y < oh; ++y)
        for (std::uint32_t xo = 0; xo < ow; ++xo) {
          double s = bias ? vals(*bias)[co] : 0.0;
          for (std::uint32_t ci = 0; ci < cin; ++ci)
            for (std::uint32_t a = 0; a < kh; ++a)
              for (std::uint32_t c = 0; c < kw; ++c) {
                // Signed 64-bit, because padding moves the first positions below zero: output row
                // 0 with padding 1 starts at input row -1.
                const std::int64_t iy = std::int64_t{y} * spec.stride[0] - spec.padding[0] + std::int64_t{a} * spec.dilation[0];
                const std::int64_t ix = std::int64_t{xo} * spec.stride[1] - spec.padding[1] + std::int64_t{c} * spec.dilation[1];
                // Skipping a position outside the input has the effect of padding with zeros.
                if (iy < 0 || iy >= h || ix < 0 || ix >= w) continue;
                s += v[((std::size_t{n} * cin + ci) * h + static_cast<std::size_t>(iy)) * w + static_cast<std::size_t>(ix)] *
                     k[((std::size_t{co} * cin + ci) * kh + a) * kw + c];
              }
          out.push_back(s);
        }
  return make({items, cout, oh, ow}, std::move(out));
}

// Weight has the input channels first here, the reverse of conv2d, so the two channel checks look
// at different axes.
Tensor HostTensors::conv_transpose2d(const Tensor& x, const Tensor& weight, const Tensor* bias, const ConvSpec& spec) {
  need(x.rank() == 4 && weight.rank() == 4 && weight.shape()[0] == x.shape()[1],
       "transposed convolution " + shape_string(weight.shape()) + " of " + shape_string(x.shape()));
  const std::uint32_t items = x.shape()[0], cin = x.shape()[1], h = x.shape()[2], w = x.shape()[3];
  const std::uint32_t cout = weight.shape()[1], kh = weight.shape()[2], kw = weight.shape()[3];
  const std::uint32_t oh = conv_transpose_out_size(h, kh, spec.stride[0], spec.padding[0], spec.dilation[0], spec.output_padding[0]);
  const std::uint32_t ow = conv_transpose_out_size(w, kw, spec.stride[1], spec.padding[1], spec.dilation[1], spec.output_padding[1]);
  const auto &v = vals(x), &k = vals(weight);
  // Must start at zero because contributions are added up. With stride 2, kernel 3 and no padding,
  // input row 0 writes rows 0 to 2 and row 1 writes rows 2 to 4, so row 2 receives both.
  std::vector<double> out(std::size_t{items} * cout * oh * ow, 0.0);
  // Scatter form: every input value spreads over the kernel.
  for (std::uint32_t n = 0; n < items; ++n)
    for (std::uint32_t ci = 0; ci < cin; ++ci)
      for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t xi = 0; xi < w; ++xi)
          for (std::uint32_t co = 0; co < cout; ++co)
            for (std::uint32_t a = 0; a < kh; ++a)
              for (std::uint32_t c = 0; c < kw; ++c) {
                const std::int64_t oy = std::int64_t{y} * spec.stride[0] - spec.padding[0] + std::int64_t{a} * spec.dilation[0];
                const std::int64_t ox = std::int64_t{xi} * spec.stride[1] - spec.padding[1] + std::int64_t{c} * spec.dilation[1];
                // Padding trims the output here: contributions that land outside its edges are
                // dropped.
                if (oy < 0 || oy >= oh || ox < 0 || ox >= ow) continue;
                out[((std::size_t{n} * cout + co) * oh + static_cast<std::size_t>(oy)) * ow + static_cast<std::size_t>(ox)] +=
                    v[((std::size_t{n} * cin + ci) * h + y) * w + xi] * k[((std::size_t{ci} * cout + co) * kh + a) * kw + c];
              }
  // Added after the scatter so that each output element gets the bias once, not once per
  // contribution.
  if (bias) {
    // The division counts channel planes across all items and the remainder picks the channel.
    // With 2 channels of 6 positions, element 20 is in plane 3, which is channel 1.
    for (std::size_t i = 0; i < out.size(); ++i) out[i] += vals(*bias)[(i / (std::size_t{oh} * ow)) % cout];
  }
  return make({items, cout, oh, ow}, std::move(out));
}

// Scaled dot-product attention over [batch, length, dim] inputs, with no mask and no projections.
// Each head works on its own consecutive slice of the last axis: dim 8 with 2 heads gives slices 0
// to 3 and 4 to 7. The heads write back to the same slices, so the output has the shape of q.
Tensor HostTensors::attention(const Tensor& q, const Tensor& k, const Tensor& v, std::uint32_t heads) {
  need(q.rank() == 3 && k.rank() == 3 && v.shape() == k.shape() && q.dim(0) == k.dim(0) && q.dim(2) == k.dim(2) &&
           heads > 0 && q.dim(2) % heads == 0,
       "attention of " + shape_string(q.shape()) + " over " + shape_string(k.shape()));
  const std::size_t batch = q.dim(0), nq = q.dim(1), nk = k.dim(1), dim = q.dim(2), hd = dim / heads;
  const double scale = 1.0 / std::sqrt(static_cast<double>(hd));
  const auto &Q = vals(q), &K = vals(k), &V = vals(v);
  std::vector<double> out(Q.size());
  // Scratch for the scores of one query, overwritten in full for the next.
  std::vector<double> s(nk);
  for (std::size_t z = 0; z < batch; ++z)
    for (std::size_t h = 0; h < heads; ++h)
      for (std::size_t i = 0; i < nq; ++i) {
        double best = -std::numeric_limits<double>::infinity();
        for (std::size_t j = 0; j < nk; ++j) {
          double d = 0;
          for (std::size_t c = 0; c < hd; ++c) d += Q[(z * nq + i) * dim + h * hd + c] * K[(z * nk + j) * dim + h * hd + c];
          s[j] = d * scale;
          best = std::max(best, s[j]);
        }
        double total = 0;
        // Subtracting the largest score leaves the softmax unchanged but keeps exp from
        // overflowing: scores 1000 and 999 become 1 and about 0.368. The assignment inside the sum
        // stores the weights that the next loop reads.
        for (std::size_t j = 0; j < nk; ++j) total += (s[j] = std::exp(s[j] - best));
        for (std::size_t c = 0; c < hd; ++c) {
          double acc = 0;
          for (std::size_t j = 0; j < nk; ++j) acc += s[j] * V[(z * nk + j) * dim + h * hd + c];
          // The weights were left unnormalized, so the division by their total happens here.
          out[(z * nq + i) * dim + h * hd + c] = acc / total;
        }
      }
  return make(q.shape(), std::move(out));
}

// Copies the chosen table rows in the order given, repeats included, into a [rows, width] tensor.
// An empty list faults.
Tensor HostTensors::embedding(const Tensor& table, std::span<const std::uint32_t> rows) {
  need(table.rank() == 2 && !rows.empty(), "embedding table " + shape_string(table.shape()));
  const std::size_t width = table.shape()[1];
  const auto& v = vals(table);
  std::vector<double> out;
  for (std::uint32_t r : rows) {
    need(r < table.shape()[0], "embedding row " + std::to_string(r) + " of " + std::to_string(table.shape()[0]));
    out.insert(out.end(), v.begin() + static_cast<std::ptrdiff_t>(r * width), v.begin() + static_cast<std::ptrdiff_t>((r + 1) * width));
  }
  return make({static_cast<std::uint32_t>(rows.size()), static_cast<std::uint32_t>(width)}, std::move(out));
}

}  // namespace qvvoice
