/*
 * Checks look grading and finishing by drawing with a GPU and comparing the pixels read back with
 * values worked out on the CPU. The settings tests need no device, while the fixture's tests
 * upload a binary16 picture, let a runtime record into a frame, submit it and read the result.
 * Grades are held to the bit against an f32 walk of the same steps, and glow against a
 * double-precision model within a small tolerance. What a runtime keeps between frames is tested
 * by running one through a list of changing settings, so the order of rows in those tables is part
 * of the test.
 */
#include "render/graph/look/look.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "base/fault.h"
#include "render/gpu/gpu_testing.h"
#include "render/gpu/readback.h"
#include "render/graph/look/shader_math.h"
#include "render/layout/layout.h"

namespace {

using nlohmann::json;
using qv::look::bits_of;
using qv::look::exact_div;
using qv::look::f32;
using qv::look::from_bits;
using qv::look::repro_pow;
using qv::look::repro_sin;
using qv::look::round_half;

// ---- binary16 texels ------------------------------------------------------------

uint16_t half_bits(float v) {  // v already a binary16 value
  // Works by cutting bits and does not round, so a value with more than ten mantissa bits would
  // lose its tail. `upload` therefore rounds with round_half first.
  const uint32_t b = bits_of(v);
  const uint16_t sign = static_cast<uint16_t>((b >> 16) & 0x8000u);
  const uint32_t mag = b & 0x7fffffffu;
  // Infinity becomes 0x7c00 plus the sign. A NaN also gets the top mantissa bit, since with an
  // empty mantissa it would read as infinity; its payload is dropped.
  if (mag >= 0x7f800000u) return static_cast<uint16_t>(sign | 0x7c00u | (mag > 0x7f800000u ? 0x200u : 0u));
  // Below 2^-14, the smallest normal binary16, the bits are a plain count of 2^-24 steps, which
  // the factor 2^24 gives: 2^-24 itself becomes 1.
  if (mag < 0x38800000u) return static_cast<uint16_t>(sign | static_cast<uint16_t>(std::fabs(v) * 16777216.0f));
  // Subtracting 112 << 23 moves the exponent from bias 127 to bias 15, and the shift drops
  // thirteen mantissa bits. For 1.0: 0x3f800000 - 0x38000000 = 0x07800000, and shifted right by 13
  // that is 0x3c00.
  return static_cast<uint16_t>(sign | ((mag - 0x38000000u) >> 13));
}

// Exact for each finite input, as f32 holds every binary16 value; bit comparisons of pictures read
// back rely on this. 0x3c00 has exponent 15, 15 + 112 = 127, which is 1.0 again.
float from_half(uint16_t h) {
  const uint32_t sign = (h & 0x8000u) << 16;
  const uint32_t e = (h >> 10) & 0x1fu, m = h & 0x3ffu;
  // Zero and subnormals have no implicit leading one, so the mantissa is scaled directly. The sign
  // is applied by multiplying, which keeps negative zero: -1 times 0 is -0.
  if (e == 0) return (sign ? -1.0f : 1.0f) * static_cast<float>(m) * 0x1p-24f;
  if (e == 31) return from_bits(sign | 0x7f800000u | (m << 13));
  return from_bits(sign | ((e + 112) << 23) | (m << 13));
}

// The accessors do no bounds check, so `px` must hold 4 * w * h floats before `at` is used. Texel
// (x, y) starts at 4 * (y * w + x).
struct Picture {
  uint32_t w = 0, h = 0;
  std::vector<float> px;  // rgba, rows top first
  float* at(uint32_t x, uint32_t y) { return &px[4 * (y * w + x)]; }
  const float* at(uint32_t x, uint32_t y) const { return &px[4 * (y * w + x)]; }
};

// ---- CPU references ------------------------------------------------------------------

float grade_encode(float x) {
  // Constants go through f32 so that the whole expression stays in single precision. A double
  // constant would promote the product, round once at the end and could give other last bits than
  // the steps being matched.
  if (x <= f32(0.0031308)) return f32(12.92) * x;
  return f32(1.055) * repro_pow(x, exact_div(1.0f, f32(2.4))) - f32(0.055);
}
float grade_decode(float x) {
  // The knee is the encoded side of the one in grade_encode: 12.92 * 0.0031308 is about 0.04045.
  if (x <= f32(0.04045)) return exact_div(x, f32(12.92));
  return repro_pow(exact_div(x + f32(0.055), f32(1.055)), f32(2.4));
}
// One entry of the hue matrix from the cosine `c` and sine `s` of the angle. At angle 0 the first
// row gives 0.213 + 0.787 = 1, 0.715 - 0.715 = 0 and 0.072 - 0.072 = 0, the identity. The brackets
// fix the order of the additions, which changes f32 rounding.
float hue_entry(double a0, double a1, double a2, float c, float s) { return (f32(a0) + f32(a1) * c) + f32(a2) * s; }
// Adds from the left in a fixed order, because another grouping can change the last bit and the
// results are compared by bits.
float dot3(float a, float b, float c, const float* v) { return (a * v[0] + b * v[1]) + c * v[2]; }

// The tone step's constants and its byte count of one channel value.
struct Tone {
  // Works out the three constants once per grade. Gamma is raised to 0.0001 before the division,
  // so gamma 0 gives an exponent near 10000 and no division by zero. Contrast is in percent: 35
  // gives the factor 1.35, and -150 gives -0.5, which turns the order of the values over.
  float inverse_gamma, contrast, lift;
  Tone(float brightness, float contrast_percent, float gamma)
      : inverse_gamma(exact_div(1.0f, std::max(gamma, f32(0.0001)))),
        contrast(1.0f + exact_div(contrast_percent, 100.0f)),
        lift(exact_div(brightness, 100.0f)) {}
  // Returns a whole number from 0 to 255 as a float. With contrast 100, gamma 1 and brightness 0,
  // 0.75 becomes 0.25 * 2 + 0.5 = 1, count 255. The first clamp keeps the power's base in [0, 1];
  // the second is needed because contrast and lift can push the result out again. Ties round to
  // even in the default rounding mode.
  float count(float v) const {
    float c = repro_pow(std::clamp(v, 0.0f, 1.0f), inverse_gamma);
    c = (c - 0.5f) * contrast + 0.5f;
    c = c + lift;
    return std::nearbyint(std::clamp(c, 0.0f, 1.0f) * 255.0f);
  }
};

// The grade of one texel, step by step as the shader does it.
std::array<float, 4> grade_texel(const float* px, float brightness, float contrast, float gamma, float saturation,
                                 float hue) {
  float v[3];
  // Grading sees the part of the colour within [0, 1]. What lies above 1 is cut off here and added
  // back, ungraded, after the decode below.
  for (int i = 0; i < 3; ++i) v[i] = grade_encode(std::clamp(px[i], 0.0f, 1.0f));
  // Saturation 1 is skipped instead of computed: (c - l) * 1 + l can round to a neighbour of c,
  // and the comparison is by bits. Hue 0 is skipped below for the same kind of reason.
  if (saturation != 1.0f) {
    const float l = dot3(f32(0.213), f32(0.715), f32(0.072), v);
    // Moves the channel away from or towards the weighted sum `l`, taken before the loop so that
    // all three channels use the same one. Saturation 0 leaves `l` in each channel, a grey.
    for (float& c : v) c = (c - l) * saturation + l;
  }
  if (hue != 0.0f) {
    // Degrees to radians in f32. The cosine is taken as the sine a quarter turn on, so one sine
    // routine serves both.
    const float a = hue * f32(0.017453292519943);
    const float c = repro_sin(a + f32(1.5707963267948966)), s = repro_sin(a);
    const float r[3] = {hue_entry(0.213, 0.787, -0.213, c, s), hue_entry(0.715, -0.715, -0.715, c, s),
                        hue_entry(0.072, -0.072, 0.928, c, s)};
    const float g[3] = {hue_entry(0.213, -0.213, 0.143, c, s), hue_entry(0.715, 0.285, 0.140, c, s),
                        hue_entry(0.072, -0.072, -0.283, c, s)};
    const float b[3] = {hue_entry(0.213, -0.213, -0.787, c, s), hue_entry(0.715, -0.715, 0.715, c, s),
                        hue_entry(0.072, 0.928, 0.072, c, s)};
    // The three new channels are finished before any is stored, since each reads all three old
    // ones.
    const float o[3] = {dot3(r[0], r[1], r[2], v), dot3(g[0], g[1], g[2], v), dot3(b[0], b[1], b[2], v)};
    std::copy(o, o + 3, v);
  }
  const Tone tone(brightness, contrast, gamma);
  std::array<float, 4> out{};
  for (int i = 0; i < 3; ++i) {
    // The count is turned into a linear value again and the excess above 1 joins it: an input of
    // 2.5 whose clamped part grades to 1 comes out as 1 + 1.5 = 2.5.
    const float c = grade_decode(exact_div(tone.count(v[i]), 255.0f)) + std::max(px[i] - 1.0f, 0.0f);
    out[i] = round_half(c);
  }
  // Alpha takes no part in the grade and is rounded to the binary16 value a texel can hold.
  out[3] = round_half(px[3]);
  return out;
}

double encode(double v) { return v <= 0.0031308 ? 12.92 * v : 1.055 * std::pow(v, 1 / 2.4) - 0.055; }
double decode(double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); }

// ---- fixture -------------------------------------------------------------------------

class LookTest : public qv::test::GpuTest {
 protected:
  // Rounds to binary16 itself, so a test may pass any floats. A test comparing bits must still
  // work from values rounded the same way, or its CPU side starts from a finer input than the
  // texture holds.
  qv::Target upload(const Picture& p) {
    std::vector<uint16_t> halves;
    for (float v : p.px) halves.push_back(half_bits(round_half(v)));
    auto t = gpu().upload({p.w, p.h}, WGPUTextureFormat_RGBA16Float,
                          std::as_bytes(std::span<const uint16_t>(halves)), "look test input");
    EXPECT_TRUE(t.ok()) << (t.ok() ? "" : t.message());
    return *t;
  }
  // Takes two bytes per channel, so it suits binary16 targets alone; the mixing grade's table has
  // f32 texels and its test unpacks the bytes itself.
  Picture read(const qv::Target& t) {
    auto bytes = qv::read_pixels(gpu(), t);
    EXPECT_TRUE(bytes.ok()) << (bytes.ok() ? "" : bytes.message());
    Picture p{t.size.width, t.size.height, {}};
    for (size_t i = 0; i + 1 < bytes->size(); i += 2) {
      uint16_t h;
      std::memcpy(&h, bytes->data() + i, 2);
      p.px.push_back(from_half(h));
    }
    return p;
  }
  // Runs source on `input` and submits; the graded picture when there is one.
  // With `on_read`, the picture drawn from the tables handed over replaces
  // `on_read` as the graded one.
  qv::Result<qv::look::Prepared> source(qv::look::LookRuntime& rt, const qv::Target& input, const json& params,
                                        std::string_view id = "dither", bool on_read = false) {
    // Runs within one scoped call, and the frame is submitted before the caller reads anything
    // back.
    return gpu().scoped([&]() -> qv::Result<qv::look::Prepared> {
      qv::Frame frame = gpu().frame();
      auto r = rt.source(gpu(), frame, input, params, id, on_read);
      // The deferred copy has to be recorded here, before submit, because `picture` draws into
      // this frame. Resetting `on_read` afterwards drops a function that would outlive the frame
      // it records into.
      if (r.ok() && r->on_read) {
        EXPECT_FALSE(r->graded) << "the tables instead of a graded copy";
        r->graded = r->on_read->picture();
        r->on_read.reset();
      }
      frame.submit();
      return r;
    });
  }
  qv::Result<std::optional<qv::Target>> finish(qv::look::LookRuntime& rt, const qv::Target& output, const json& params,
                                               double ps, std::string_view id, const qv::Target* glow = nullptr,
                                               bool restore = false, std::optional<qv::Target> spare = std::nullopt) {
    // Submits before returning, so the caller can read the picture at once and the runtime's kept
    // hashes count as drawn for the next call. An empty optional in a successful result means the
    // output stays as it is.
    return gpu().scoped([&]() -> qv::Result<std::optional<qv::Target>> {
      qv::Frame frame = gpu().frame();
      auto r = rt.finish(gpu(), frame, output, params, ps, id, glow, restore, std::move(spare));
      frame.submit();
      return r;
    });
  }
  // The finish of a runtime kept over frames, bit for bit that of `fresh`,
  // a runtime new to this frame.
  void expect_as_fresh(qv::look::LookRuntime& kept, qv::look::LookRuntime& fresh, const qv::Target& input,
                       const json& params, double ps, std::string_view id, const char* why) {
    // `kept` has been through earlier rows and `fresh` has not, so a difference means something
    // stale was reused. The caller must pass a new runtime as `fresh` for each call.
    auto got = finish(kept, input, params, ps, id);
    auto want = finish(fresh, input, params, ps, id);
    ASSERT_TRUE(got.ok() && want.ok()) << why;
    ASSERT_TRUE(*got && *want) << why;
    const Picture a = read(**got), b = read(**want);
    ASSERT_EQ(a.px.size(), b.px.size()) << why;
    int bad = 0;
    // Bits are compared instead of floats, because == would take 0 and -0 as equal and would
    // report equal NaNs as different.
    for (size_t i = 0; i < a.px.size(); ++i) bad += bits_of(a.px[i]) != bits_of(b.px[i]);
    EXPECT_EQ(bad, 0) << why;
  }
};

// Linear values over the whole range, HDR and the encode knee included.
Picture ramp(uint32_t w, uint32_t h) {
  // Needs at least three texels across, for the fixed values set at the end, which also keeps the
  // divisor w * h - 1 above zero.
  Picture p{w, h, std::vector<float>(4 * w * h)};
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) {
      const float t = static_cast<float>(y * w + x) / static_cast<float>(w * h - 1);
      float* c = p.at(x, y);
      // Red passes 1 once t is above about 0.88 and ends at 1.3, so the last part of the picture
      // carries values above 1.
      c[0] = round_half(t * t * 1.3f);
      c[1] = round_half(std::fabs(std::sin(t * 7.0f)) * 0.9f);
      // For the first tenth, blue stays below 0.003, under the encode's knee at 0.0031308; after
      // that it falls from about 0.92 to 0.02.
      c[2] = round_half(t < 0.1f ? t * 0.03f : 1.0f - t + 0.02f);
      c[3] = round_half(0.25f + 0.75f * t);
    }
  // Pins three special inputs whatever the size: exact zero, the knee itself and a value far above
  // 1. These are stored after the rounding above, so the knee is not yet a binary16 value here.
  p.at(0, 0)[0] = 0.0f;
  p.at(1, 0)[1] = 0.0031308f;
  p.at(2, 0)[2] = 4.0f;
  return p;
}

// ---- settings --------------------------------------------------------------------------

TEST(LookSettings, GradeKeys) {
  // A `Grade` lists brightness, contrast, gamma, saturation and hue in that order, so `{}` expects
  // 0, 0, 1, 1, 0. A null saturation reads as 0 and not as its default 1, unlike a null control,
  // which is passed over for the look's own value.
  struct Row {
    json look, params;
    qv::look::Grade want;
    const char* why;
  } rows[] = {
      {json::object(), json::object(), {}, "empty: defaults"},
      {{{"brightness", 10}, {"contrast", "20"}, {"gamma", 2}, {"saturation", 0.5}, {"hue", 30}}, json::object(),
       {10, 20, 2, 0.5, 30}, "own values, texts as numbers"},
      {{{"brightness", 5}, {"controls", {{"brightness", "lift"}}}}, {{"lift", 20}}, {20, 0, 1, 1, 0},
       "a control wins over the look's value"},
      {{{"brightness", 5}, {"controls", {{"brightness", "lift"}}}}, {{"lift", nullptr}}, {5, 0, 1, 1, 0},
       "a null control falls back"},
      {{{"brightness", 5}, {"controls", {{"brightness", "lift"}}}}, json::object(), {5, 0, 1, 1, 0},
       "a missing control falls back"},
      {{{"gamma", "x"}, {"saturation", nullptr}, {"hue", json::array({1, 2})}}, json::object(), {0, 0, 1, 0, 0},
       "NaN gives the default; null is 0"},
      {{{"controls", {{"hue", 3}}}, {"hue", 12}}, {{"3", 90}}, {0, 0, 1, 1, 12}, "a control must be a name"},
  };
  for (const Row& r : rows) {
    auto g = qv::look::read_grade(r.look, r.params);
    EXPECT_EQ(g.brightness, r.want.brightness) << r.why;
    EXPECT_EQ(g.contrast, r.want.contrast) << r.why;
    EXPECT_EQ(g.gamma, r.want.gamma) << r.why;
    EXPECT_EQ(g.saturation, r.want.saturation) << r.why;
    EXPECT_EQ(g.hue, r.want.hue) << r.why;
  }
}

TEST(LookSettings, BackgroundColour) {
  struct Row {
    json v;
    std::array<double, 3> want;
    const char* why;
  } rows[] = {
      {"#FF8000", {1, 128 / 255.0, 0}, "hex pairs over 255"},
      {"#ff8000", {1, 128 / 255.0, 0}, "lower case"},
      {"FF8000", {0, 0, 0}, "no #"},
      {"#FF800", {0, 0, 0}, "five digits"},
      {"#FF80000", {0, 0, 0}, "seven digits"},
      {"#GG8000", {0, 0, 0}, "not hexadecimal"},
      {12, {0, 0, 0}, "not a text"},
  };
  // The channels are compared exactly, so the parsed byte has to be divided by 255 in double: 0x80
  // is 128 / 255.0.
  for (const Row& r : rows) EXPECT_EQ(qv::look::rgb(&r.v), r.want) << r.why;
  EXPECT_EQ(qv::look::rgb(nullptr), (std::array<double, 3>{0, 0, 0}));
}

TEST(LookSettings, FinishDefaults) {
  auto s = qv::look::read_finish(json::object());
  EXPECT_EQ(s.glow, 0);
  EXPECT_EQ(s.glow_size_px, 8) << "missing glowSize";
  EXPECT_EQ(s.noise_size_px, 1);
  // The floor of 0.5 applies to finite numbers, while a non-finite size goes back to the default
  // 8. Raising "inf" to the floor instead would leave it infinite.
  EXPECT_EQ(qv::look::read_finish({{"glowSize", 0.2}}).glow_size_px, 0.5) << "raised to 0.5";
  EXPECT_EQ(qv::look::read_finish({{"glowSize", "inf"}}).glow_size_px, 8) << "non-finite";
  EXPECT_EQ(qv::look::read_finish({{"glow", "0.5"}}).glow, 0.5);
}

TEST(LookSettings, HaloSizes) {
  struct Row {
    qv::Size out;
    const char* id;
    qv::Size general, profile;
    const char* why;
  } rows[] = {
      {{1921, 1081}, "gridGlyph", {961, 541}, {961, 541}, "odd sizes round up"},
      {{1920, 1080}, "matrix", {960, 540}, {1920, 1080}, "matrix blurs at full size"},
      {{64, 31}, "gridGlyph", {32, 16}, {64, 31}, "a small grid glyph output blurs at full size"},
      {{64, 32}, "gridGlyph", {32, 16}, {32, 16}, "32 is not small"},
      {{1, 1}, "dither", {1, 1}, {1, 1}, "never below one texel"},
  };
  // Both sizes are checked for the same output, since they part only for "matrix" and small
  // "gridGlyph" outputs. 1921 x 1081 halves to 961 x 541, so the last odd column and row keep a
  // halo texel.
  for (const Row& r : rows) {
    EXPECT_EQ(qv::look::general_halo_size(r.out), r.general) << r.why;
    EXPECT_EQ(qv::look::profile_halo_size(r.out, r.id), r.profile) << r.why;
  }
}

TEST(LookSettings, PairWeights) {
  // Entry 12 is tap 0. Sigma 2 would give a tap distance of 3 * 2 / 12 = 0.5, which is held at 1,
  // so the next tap weighs exp(-0.5 * 1 / 4), about 0.88.
  auto w = qv::look::pair_weights(2.0);
  EXPECT_EQ(w[12], 1.0f) << "centre tap";
  EXPECT_FLOAT_EQ(w[13], static_cast<float>(std::exp(-0.5 / 4)));
  EXPECT_EQ(w[11], w[13]) << "symmetric";
  EXPECT_EQ(w[25], 0.0f);
  // Here the distance is 3 * 16 / 12 = 4, so the next tap lies four texels out and weighs exp(-0.5
  // * 16 / 256), about 0.97. The weights are not normalised: the centre stays 1.
  auto wide = qv::look::pair_weights(16.0);  // step 4
  EXPECT_FLOAT_EQ(wide[13], static_cast<float>(std::exp(-0.5 * 16 / 256)));
}

// The shared corners that vertex stages of their own (the halo blurs, film
// prism) draw are the layout's fullscreen_clip_corners and uv_corners.
TEST(LookSettings, SharedTriangleCornersAreTheLayouts) {
  std::ifstream in(std::string(QV_SOURCE_DIR) + "/engine/render/shared/wgsl/fullscreenTriangle.wgsl");
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // A stream that could not open the file gives an empty text, which would otherwise show up below
  // as two confusing corner mismatches.
  ASSERT_FALSE(text.empty());
  // The match is by exact text, spacing and final semicolon included, so reformatting either the
  // shader or the layout's constants fails here even when the numbers agree.
  for (const std::string& array : {"var clip = " + std::string(qv::fullscreen_clip_corners) + ";",
                                   "var uv = " + std::string(qv::fullscreen_uv_corners) + ";"}) {
    EXPECT_NE(text.find(array), std::string::npos) << array;
  }
}

// A program without the grade-on-read flags is a fault, not an ungraded read.
TEST(LookSettings, GradedTextNeedsTheReadFlags) {
  using qv::look::ReadGrade;
  // The mixed flag starts as true on purpose: choosing the per-channel grade has to write false
  // over it, and setting the graded flag alone would not pass.
  const std::string flags = "const LOOK_READ_GRADED: bool = false;\nconst LOOK_READ_MIXED: bool = true;\n";
  EXPECT_EQ(qv::look::graded_text("fn f() {}", ReadGrade::none), "fn f() {}");
  EXPECT_THROW(qv::look::graded_text("fn f() {}", ReadGrade::mixed), qv::Fault);
  // One flag of the two is not enough, even for the per-channel grade, which needs both of them
  // written.
  EXPECT_THROW(qv::look::graded_text("const LOOK_READ_GRADED: bool = false;", ReadGrade::channels), qv::Fault);
  EXPECT_NE(qv::look::graded_text(flags, ReadGrade::channels).find("LOOK_READ_MIXED: bool = false"),
            std::string::npos);
}

// ---- grading ----------------------------------------------------------------------------

TEST_F(LookTest, NoGradeForFalsyOrEmptyLooks) {
  qv::look::LookRuntime rt(gpu());
  qv::Target input = upload(ramp(8, 8));
  // Covers falsy values of several JSON types, an empty object and a look whose five keys are
  // written out at their neutral values.
  for (json v : {json(false), json(0), json(""), json(nullptr), json::object(),
                 json{{"brightness", 0}, {"contrast", 0}, {"gamma", 1}, {"saturation", 1}, {"hue", 0}}}) {
    auto r = source(rt, input, {{"lookSource", v}});
    ASSERT_TRUE(r.ok()) << r.message();
    EXPECT_TRUE(r->neutral.empty()) << v;
    EXPECT_FALSE(r->graded) << v;
    EXPECT_FALSE(r->layout) << v;
  }
  // Neutral settings are handed over without any grade being drawn. They come in ascending key
  // order, though "zeta" is written first here, so the order in which they are set does not depend
  // on the source text.
  auto r = source(rt, input, {{"lookSource", {{"neutral", {{"zeta", 1}, {"alpha", "x"}}}}}});
  ASSERT_TRUE(r.ok());
  ASSERT_EQ(r->neutral.size(), 2u);
  EXPECT_EQ(r->neutral[0].first, "alpha") << "ascending key order";
  EXPECT_EQ(r->neutral[1].second, 1);
  EXPECT_FALSE(r->graded);
}

TEST_F(LookTest, GradeMatchesTheCpuBitForBit) {
  // The values are floats so that both sides start from the same number: a float goes into JSON as
  // a double without loss and comes back to the same f32. The order of rows matters, as one
  // runtime runs through them and must notice which part of the grade changed.
  struct Row {
    float brightness, contrast, gamma, saturation, hue;
    const char* why;
  } rows[] = {
      {0.1f, 0, 1, 1, 0, "a tiny brightness still quantises to bytes"},
      {20, 0, 1, 1, 0, "brightness"},
      {0, 35, 1, 1, 0, "contrast"},
      {20, 0, 1, 1, 0, "brightness again after another table"},
      {0, -60, 1, 1, 0, "negative contrast"},
      {0, 0, 2.2f, 1, 0, "gamma"},
      {0, 0, 0, 1, 0, "gamma 0 is held at 0.0001"},
      {0, 0, 1, 0.3f, 0, "desaturate"},
      {0, 0, 1, 1.8f, 0, "oversaturate"},
      {0, 0, 1, 1, 90, "hue quarter turn"},
      {0, 0, 1, 1, -200, "negative hue"},
      {-15, 25, 0.8f, 1.4f, 33, "everything"},
      {-72, 151, 4.6825f, 1, -165, "a steep tone after a turn"},
      {40, -150, 0.3f, 0, 30, "a tone that turns the order over after a mix"},
      {0, 20, 1e30f, 1.2f, 5, "a gamma that flattens every power after a mix"},
      {0, 0, 0, 1, 0, "the kept table of gamma 0, after grades that mix channels"},
      {10, 20, 1.5f, 1.3f, 0, "a mix"},
      {30, 20, 1.5f, 1.3f, 0, "the same mix, only the brightness changed"},
      {30, 60, 1.5f, 1.3f, 0, "the same mix, only the contrast changed"},
      {30, 60, 0.6f, 1.3f, 0, "the same mix, only the gamma changed"},
  };
  // Enough values that many fall in runs of channel values whose tone count
  // changes inside the run.
  Picture in = ramp(128, 128);
  in.at(3, 0)[0] = 3.0e-6f;   // a binary16 subnormal
  in.at(4, 0)[1] = -0.25f;    // below black
  in.at(5, 0)[2] = 1.0e-30f;  // rounds to zero in binary16
  // The CPU reference must read the binary16 values the texture holds. Without this, 3.0e-6 and
  // the knee from `ramp` would be graded from finer values than the GPU sees.
  for (float& v : in.px) v = round_half(v);
  qv::Target input = upload(in);
  // Per pixel, from the tables, and from the tables handed over for a grade
  // on read.
  struct Way {
    // The threshold picks the path. The picture has 128 * 128 = 16384 pixels, far below the
    // default of 2^18, so the tables are reached by setting it to 0, and UINT64_MAX keeps them
    // out.
    uint64_t table_from;
    bool on_read;
    const char* name;
  } ways[] = {{UINT64_MAX, false, "per pixel"}, {0, false, "from the tables"}, {0, true, "on read"}};
  for (const Way& way : ways) {
    SCOPED_TRACE(way.name);
    // One runtime per way and not per grade, so that tables kept from one row are present when the
    // next begins.
    qv::look::LookRuntime rt(gpu(), way.table_from);
    for (const Row& r : rows) {
      json params = {{"lookSource",
                      {{"brightness", r.brightness}, {"contrast", r.contrast}, {"gamma", r.gamma},
                       {"saturation", r.saturation}, {"hue", r.hue}}}};
      auto p = source(rt, input, params, "dither", way.on_read);
      ASSERT_TRUE(p.ok()) << p.message();
      ASSERT_TRUE(p->graded) << r.why;
      EXPECT_EQ(p->graded->size, input.size);
      Picture out = read(*p->graded);
      int bad = 0;
      for (uint32_t y = 0; y < in.h; ++y)
        for (uint32_t x = 0; x < in.w; ++x) {
          // Each output channel, alpha included, is compared by bits. The loop counts every
          // mismatch but reports the first five, so one wrong table does not bury the log.
          auto want = grade_texel(in.at(x, y), r.brightness, r.contrast, r.gamma, r.saturation, r.hue);
          for (int c = 0; c < 4; ++c)
            if (bits_of(out.at(x, y)[c]) != bits_of(want[c]) && ++bad <= 5)
              ADD_FAILURE() << r.why << " at " << x << "," << y << " channel " << c << ": gpu " << out.at(x, y)[c]
                            << " cpu " << want[c] << " input " << in.at(x, y)[c];
        }
      EXPECT_EQ(bad, 0) << r.why;
    }
  }
}

// A graded copy handed over for later and drawn after another grade's
// table in the same frame still reads its own grade's (kept from an
// earlier frame).
TEST_F(LookTest, DeferredGradedCopiesReadTheirOwnGrade) {
  const Picture in = ramp(64, 64);
  qv::Target input = upload(in);
  const float grades[][3] = {{10, 30, 1.3f}, {-25, -40, 0.7f}};
  auto params = [&](size_t i) {
    return json{{"lookSource", {{"brightness", grades[i][0]}, {"contrast", grades[i][1]}, {"gamma", grades[i][2]}}}};
  };
  qv::look::LookRuntime rt(gpu(), 0);
  // Draws and submits the first grade's table in a frame of its own, so that the frame below finds
  // it kept.
  ASSERT_TRUE(source(rt, input, params(0), "dither", true).ok());
  std::vector<qv::Target> pictures;
  auto drawn = gpu().scoped([&]() -> qv::Result<void> {
    qv::Frame frame = gpu().frame();
    std::vector<qv::look::Prepared> prepared;
    // Both grades are prepared before either picture is drawn. The second call asks for another
    // per-channel table while the first copy is still pending, which is the moment a table redrawn
    // in place would spoil it.
    for (size_t i = 0; i < std::size(grades); ++i) {
      auto p = rt.source(gpu(), frame, input, params(i), "dither", true);
      if (!p.ok()) return p.error();
      EXPECT_TRUE(p->on_read && !p->on_read->mixed);
      if (!p->on_read) return qv::make_error(qv::ErrorKind::internal, "no grade on read");
      prepared.push_back(std::move(*p));
    }
    // Must come before submit, as each function records into this frame.
    for (auto& p : prepared) pictures.push_back(p.on_read->picture());
    frame.submit();
    return {};
  });
  ASSERT_TRUE(drawn.ok()) << drawn.message();
  for (size_t i = 0; i < pictures.size(); ++i) {
    const Picture out = read(pictures[i]);
    int bad = 0;
    for (uint32_t y = 0; y < in.h; ++y)
      for (uint32_t x = 0; x < in.w; ++x) {
        // Saturation 1 and hue 0 leave the mixing steps out, in line with the per-channel table
        // this test asks for.
        auto want = grade_texel(in.at(x, y), grades[i][0], grades[i][1], grades[i][2], 1, 0);
        for (int c = 0; c < 4; ++c) bad += bits_of(out.at(x, y)[c]) != bits_of(want[c]);
      }
    EXPECT_EQ(bad, 0) << "grade " << i;
  }
}

// A graded copy handed over for later is drawn into the caller's graded
// target, for a grade on each channel and one that mixes them.
TEST_F(LookTest, DeferredGradedCopiesDrawIntoTheGradedTarget) {
  struct Row {
    json grade;
    bool mixed;
    const char* why;
  } rows[] = {
      {{{"brightness", 10}, {"contrast", 30}}, false, "each channel alone"},
      {{{"brightness", 10}, {"saturation", 0.5}}, true, "a grade that mixes channels"},
  };
  const qv::Target input = upload(ramp(16, 16));
  qv::look::LookRuntime rt(gpu(), 0);
  for (const Row& r : rows) {
    const json params = {{"lookSource", r.grade}};
    std::vector<WGPUTexture> handed;
    // Declared outside the scoped call because the deferred picture may use it after `source` has
    // returned. It notes each texture it hands out, which tells the test when the target was asked
    // for and how often.
    const std::function<qv::Target(qv::Size)> target = [&](qv::Size size) {
      qv::Target t = gpu().target(size, "look test graded target");
      handed.push_back(t.texture.get());
      return t;
    };
    auto picture = gpu().scoped([&]() -> qv::Result<qv::Target> {
      qv::Frame frame = gpu().frame();
      auto p = rt.source(gpu(), frame, input, params, "dither", true, target);
      if (!p.ok()) return p.error();
      if (!p->on_read) return qv::make_error(qv::ErrorKind::internal, "no grade on read");
      EXPECT_EQ(p->on_read->mixed, r.mixed) << r.why;
      EXPECT_TRUE(handed.empty()) << r.why << ": nothing drawn before it is asked for";
      qv::Target t = p->on_read->picture();
      frame.submit();
      return t;
    });
    ASSERT_TRUE(picture.ok()) << r.why << ": " << picture.message();
    // Exactly one request: a second would mean the copy was drawn twice or into another target
    // than the one returned.
    ASSERT_EQ(handed.size(), 1u) << r.why;
    EXPECT_EQ(picture->texture.get(), handed[0]) << r.why << ": the picture is the target handed out";
  }
}

// The mixing grade's table below the frame's constants: row 256 the decode
// of every count, rows 258 ... 513 the tone runs of 2^14 channel values each.
// The CPU walks every run whose ends are one count apart value by value, so
// a stored change point must be where the count changes, and the count may
// not turn back inside the run; it walks every 64th run of one count too, as
// the shader takes such a run's count to hold all through it.
TEST_F(LookTest, MixedGradeRunsMatchTheCpu) {
  struct Row {
    float brightness, contrast, gamma, saturation, hue;
    const char* why;
  } rows[] = {
      {18, 18, 1.49f, 0.96f, -60, "a house grade: most runs change count inside"},
      {18, 18, 1.49f, 0.5f, 0, "the same tone, only the mix changed"},
      {-72, 151, 4.6825f, 1.2f, -165, "a steep tone: runs whose ends are counts apart"},
      {40, -150, 0.3f, 0, 30, "a falling tone"},
      {0, 20, 1e30f, 1.2f, 5, "a gamma that flattens every power"},
      {0, 0, 0, 1.3f, 0, "gamma 0"},
      {-0.1f, 0, 1, 0.8f, 0, "a tiny lift"},
  };
  // The table is 256 texels wide and 2 * 256 + 2 = 514 high: 256 rows, the decode row 256, the
  // constants in row 257, then 256 rows of runs from row 258 on.
  constexpr uint32_t side = 256, first_run_row = 258;
  // The checked rows depend on the grade and not on the input, so the picture changes in content
  // and shape from grade to grade, which must not alter the expected table.
  const Picture pictures[] = {ramp(64, 64), Picture{64, 64, std::vector<float>(4 * 64 * 64, 0.5f)}, ramp(512, 8)};
  // One runtime: the first grade draws the whole table, the later ones its
  // kept rows again.
  qv::look::LookRuntime rt(gpu(), 0);
  size_t picture = 0;
  int changing = 0;
  for (const Row& r : rows) {
    const qv::Target input = upload(pictures[picture++ % std::size(pictures)]);
    const json params = {{"lookSource",
                          {{"brightness", r.brightness}, {"contrast", r.contrast}, {"gamma", r.gamma},
                           {"saturation", r.saturation}, {"hue", r.hue}}}};
    auto table = gpu().scoped([&]() -> qv::Result<qv::Target> {
      qv::Frame frame = gpu().frame();
      auto p = rt.source(gpu(), frame, input, params, "dither", true);
      if (!p.ok()) return p.error();
      frame.submit();
      EXPECT_TRUE(p->on_read && p->on_read->mixed) << r.why;
      if (!p->on_read) return qv::make_error(qv::ErrorKind::internal, "no grade on read");
      return p->on_read->table;
    });
    ASSERT_TRUE(table.ok()) << r.why << ": " << table.message();
    ASSERT_EQ(table->size, (qv::Size{side, 2 * side + 2})) << r.why;
    auto bytes = qv::read_pixels(gpu(), *table);
    ASSERT_TRUE(bytes.ok()) << bytes.message();
    // Sixteen bytes a texel, four f32 channels; `texel` below depends on that layout and on rows
    // being tightly packed.
    ASSERT_EQ(bytes->size(), size_t{side} * (2 * side + 2) * 16);
    auto texel = [&](uint32_t x, uint32_t y) {
      std::array<float, 4> t;
      std::memcpy(t.data(), bytes->data() + 16 * (size_t{y} * side + x), 16);
      return t;
    };
    auto decode_count = [](float q) { return grade_decode(exact_div(q, 255.0f)); };
    int bad = 0;
    auto fail = [&](const std::string& what) {
      if (++bad <= 5) ADD_FAILURE() << r.why << ": " << what;
    };
    for (uint32_t q = 0; q < side; ++q)
      if (bits_of(texel(q, 256)[0]) != bits_of(decode_count(static_cast<float>(q))))
        fail("the decode of count " + std::to_string(q));
    const Tone tone(r.brightness, r.contrast, r.gamma);
    // The count of a run's value of bits `b`, with f32 subnormals flushed to
    // 0 or kept: a device may do either (only a gamma that flattens every
    // power tells them apart).
    auto count = [&](uint32_t b, bool flush) { return tone.count(from_bits(flush && b < 0x00800000u ? 0u : b)); };
    // A run worked out on the CPU: its texel, and the first fault a walk
    // found (empty: none). A run of one count is walked only when `walk`ed.
    struct Worked {
      // The expected texel holds a mark, the decoded values of the first and last counts, and the
      // offset at which the count changes. In a run marked -1 the middle two hold the raw counts,
      // which serve the failure message.
      std::array<float, 4> texel;
      std::string fault;
      bool changes = false;
    };
    auto work = [&](uint32_t first, uint32_t last, bool flush, bool walk) {
      const float lo = count(first, flush), hi = count(last, flush);
      // Ends more than one count apart cannot be described by a single change point, so the mark
      // alone is expected and the run is not walked.
      if (std::fabs(hi - lo) > 1.0f) return Worked{{-1.0f, lo, hi, 0.0f}, {}};
      // The first value of the last end's count, and no value past it of
      // the first end's.
      uint32_t change = first;
      std::string fault;
      if (lo != hi || walk) {
        // For a changing run, `last` stands for a change not found yet. If the count really
        // changes at the last value, it is already right.
        change = lo != hi ? last : first;
        for (uint32_t b = first; b <= last && fault.empty(); ++b) {
          const float c = count(b, flush);
          // Takes the first value that has the last end's count and leaves `change` alone
          // afterwards. A return to the first count past that point is caught two lines below,
          // since a reader of the table would take everything after the change as the second
          // count.
          if (c == hi && change == last) change = b;
          if (c != lo && c != hi) fault = "a count outside its ends at bits " + std::to_string(b);
          if (lo != hi && c == lo && change < b) fault = "the count turns back at bits " + std::to_string(b);
        }
      }
      // The mark of a run it holds is 0 of either sign.
      return Worked{{0.0f, decode_count(lo), decode_count(hi), static_cast<float>(change - first)}, fault, lo != hi};
    };
    // What differs between the stored texel and the worked one (empty: none).
    auto differ = [&](const std::array<float, 4>& got, const Worked& want) -> std::string {
      if (want.texel[0] == -1.0f)
        return got[0] == -1.0f ? "" : "ends " + std::to_string(want.texel[1]) + " and " +
                                          std::to_string(want.texel[2]) + " counts apart, not -1";
      // Compares as numbers, so that a mark of -0 passes. The other three channels are compared by
      // bits.
      if (got[0] != 0.0f) return "marked " + std::to_string(got[0]);
      for (int c = 1; c < 4; ++c)
        if (bits_of(got[c]) != bits_of(want.texel[c]))
          return "channel " + std::to_string(c) + ": gpu " + std::to_string(got[c]) + " cpu " +
                 std::to_string(want.texel[c]);
      return want.fault;
    };
    // Run k covers the f32 bit patterns from k * 2^14 on, 16384 values. The loop ends after k =
    // 65024, whose first pattern is 0x3f800000, the value 1.
    for (uint32_t k = 0; k < side * side; ++k) {
      const uint32_t first = k << 14;
      if (first > 0x3f800000u) break;  // values above 1 take the step's clamp, never their run
      // Cuts the final run at 1: with k = 65024 both ends are 0x3f800000 and the run holds a
      // single value.
      const uint32_t last = std::min(first | 0x3fffu, 0x3f800000u);
      // Runs lie row by row, 256 to a row: run 300 is at column 44 of row 258 + 1 = 259.
      const std::array<float, 4> got = texel(k % side, first_run_row + k / side);
      // One run of one count in each table row walked, its column moving
      // from row to row.
      const bool walk = k % side == k / side % side;
      const Worked flushed = work(first, last, true, walk);
      // Counted so that the check after the loop can tell that change points were really
      // exercised; with tables of constant runs alone the comparison would prove little.
      if (flushed.changes) ++changing;
      std::string fault = differ(got, flushed);
      // A run with subnormal values may hold either device's counts.
      if (!fault.empty() && first < 0x00800000u && differ(got, work(first, last, false, walk)).empty()) fault.clear();
      if (!fault.empty()) fail("run " + std::to_string(k) + ": " + fault);
    }
    EXPECT_EQ(bad, 0) << r.why;
  }
  EXPECT_GT(changing, 0) << "no run changed count inside";
}

TEST_F(LookTest, GradedColoursSitOnTheByteGrid) {
  // A flat 0.5 picture with one bright texel: the flat part shows the quantising to bytes, and the
  // bright one shows that the part above 1 bypasses it.
  Picture in{8, 8, std::vector<float>(256, 0.5f)};
  in.at(3, 3)[0] = 2.5f;  // HDR excess above 1 survives
  qv::look::LookRuntime rt(gpu());
  auto p = source(rt, upload(in), {{"lookSource", {{"brightness", 0.1}}}});
  ASSERT_TRUE(p.ok() && p->graded);
  Picture out = read(*p->graded);
  const double v = out.at(0, 0)[0];
  // Encoding the result again should land on a whole byte, because the grade decodes a count. The
  // tolerance of 0.02 covers the rounding of the decoded value to binary16.
  const double byte = encode(v) * 255;
  EXPECT_NEAR(byte, std::round(byte), 0.02) << "decoded value of a whole byte";
  EXPECT_EQ(std::round(byte), 188) << "0.5 encodes to byte 187.52, the brightness adds 0.255";
  EXPECT_NEAR(out.at(3, 3)[0], 1.0 + 1.5, 1e-3) << "1 graded, plus the excess 1.5";
  EXPECT_EQ(out.at(0, 0)[3], 0.5f) << "alpha untouched";
}

TEST_F(LookTest, CapsuleCloudLayoutSource) {
  qv::look::LookRuntime rt(gpu());
  qv::Target input = upload(ramp(8, 8));
  auto shared = source(rt, input, {{"lookSource", {{"brightness", 10}}}, {"lookProfile", 1}}, "capsuleCloud");
  ASSERT_TRUE(shared.ok());
  ASSERT_TRUE(shared->layout);
  // The texture handle is compared, not the pixels: when saturation and hue are neutral, no layout
  // copy may be drawn, though the brightness still produces a graded input.
  EXPECT_EQ(shared->layout->texture.get(), input.texture.get()) << "neutral saturation and hue share the input";
  ASSERT_EQ(shared->neutral.size(), 1u);
  EXPECT_EQ(shared->neutral[0].first, "__lookLayoutGrade");
  // Saturation first, then hue, handed over as a step parameter.
  EXPECT_EQ(shared->neutral[0].second, json::array({1.0, 0.0}));
  EXPECT_TRUE(shared->graded) << "brightness still grades the input";

  auto own = source(rt, input, {{"lookSource", {{"saturation", 0.5}}}, {"lookProfile", 1}}, "capsuleCloud");
  ASSERT_TRUE(own.ok() && own->layout);
  EXPECT_NE(own->layout->texture.get(), input.texture.get());
  Picture layout = read(*own->layout);
  Picture in = ramp(8, 8);
  // The expected texel uses brightness 0, contrast 0 and gamma 1, so the layout's colours go
  // through the byte count too, with saturation as the one setting that departs from neutral.
  auto want = grade_texel(in.at(5, 5), 0, 0, 1, 0.5f, 0);
  EXPECT_EQ(bits_of(layout.at(5, 5)[1]), bits_of(want[1])) << "only saturation and hue";

  // Grade keys accept numbers written as text, but the profile does not: "1" leaves the step
  // without a layout source.
  auto other = source(rt, input, {{"lookSource", {{"saturation", 0.5}}}, {"lookProfile", "1"}}, "capsuleCloud");
  ASSERT_TRUE(other.ok());
  EXPECT_FALSE(other->layout) << "lookProfile must be the number 1";
}

// ---- finish -----------------------------------------------------------------------------

// The tail of the finish without paper and grain.
float finish_tail(double display, double sample, bool restore) {
  // The display value is clamped before the decode, so a strong glow saturates at 1. Values above
  // 1 come from the excess of the original sample added at the end.
  double lin = decode(std::clamp(display, 0.0, 1.0));
  if (restore) {
    // Solves a * x^2 + b * x = 0.14 * lin for its positive root, where 0.56 is 4 * 0.14. For lin =
    // 1, a = 0.08 and b = -0.56, and the result is about 7.24. On [0, 1] `a` stays at 0.08 or
    // more, so the division holds.
    const double a = 2.51 - 2.43 * lin, b = 0.03 - 0.59 * lin;
    lin = (std::sqrt(b * b + 0.56 * a * lin) - b) / (2 * a);
  }
  return static_cast<float>(lin + std::max(sample - 1, 0.0));
}

TEST_F(LookTest, FinishNothingToDo) {
  qv::look::LookRuntime rt(gpu());
  qv::Target out = upload(ramp(8, 8));
  for (json params : {json::object(), json{{"lookFinish", false}}, json{{"lookFinish", 0}},
                      json{{"lookFinish", {{"glow", 0}, {"noiseAmount", 0}, {"paperTexture", 0}}}},
                      json{{"lookFinish", {{"glow", -1}, {"noiseAmount", "x"}}}}}) {
    auto r = finish(rt, out, params, 1, "dither");
    ASSERT_TRUE(r.ok()) << r.message();
    EXPECT_FALSE(*r) << params;
  }
  // Settings that come to nothing must not build halo programs either, so an idle finish costs no
  // blur setup.
  EXPECT_EQ(rt.blur_count(), 0u);
}

TEST_F(LookTest, RestoreAloneRunsTheFinish) {
  qv::look::LookRuntime rt(gpu());
  const Picture in = ramp(8, 8);
  qv::Target out = upload(in);
  json params = {{"lookFinish", {{"glow", 0}}}, {"lookProfile", 1}};
  // The same runtime, picture and settings are used twice with just the flag changed, so the flag
  // alone decides whether a picture is drawn.
  auto none = finish(rt, out, params, 1, "capsuleCloud", nullptr, false);
  ASSERT_TRUE(none.ok());
  EXPECT_FALSE(*none) << "without the restore flag";
  auto r = finish(rt, out, params, 1, "capsuleCloud", nullptr, true);
  ASSERT_TRUE(r.ok() && *r);
  Picture got = read(**r);
  for (uint32_t y = 0; y < 8; ++y)
    for (uint32_t x = 0; x < 8; ++x)
      for (int c = 0; c < 3; ++c) {
        const double s = in.at(x, y)[c];
        const double want = finish_tail(encode(std::max(s, 0.0)), s, true);
        // The tolerance grows with the result because restored values go well past 1: between 4
        // and 8 neighbouring binary16 values are 1/256 apart, so rounding alone can be off by
        // about 0.002.
        EXPECT_NEAR(got.at(x, y)[c], want, 2e-3 + 1e-3 * want) << x << "," << y << ": half steps grow with the value";
      }
}

TEST_F(LookTest, FinishTakesOverASpareGradedPicture) {
  struct Row {
    const char* id;
    json params;
    const char* why;
  } rows[] = {
      {"dither",
       {{"lookSource", {{"brightness", 10}}},
        {"lookFinish", {{"glow", 0.5}, {"noiseAmount", 0.3}, {"paperTexture", 0.4}}}},
       "the general finish"},
      {"matrix", {{"lookSource", {{"brightness", 10}}}, {"lookFinish", {{"glow", 0.5}}}, {"lookProfile", 1}},
       "the matrix profile finishes in its blur pass"},
  };
  const Picture in = ramp(16, 16);
  for (const Row& r : rows) {
    qv::Target input = upload(in), output = upload(ramp(16, 16));
    qv::look::LookRuntime fresh(gpu());
    // The reference comes from a separate runtime that is given no spare picture, so it shows the
    // pixels expected when the finish allocates its own target.
    auto want = finish(fresh, output, r.params, 1, r.id);
    ASSERT_TRUE(want.ok() && *want) << r.why << ": " << want.message();
    const Picture wanted = read(**want);

    qv::look::LookRuntime rt(gpu());
    auto spare = source(rt, input, r.params, r.id);
    ASSERT_TRUE(spare.ok() && spare->graded) << r.why << ": " << spare.message();
    // Taken before the picture is moved into `finish`, as the optional must not be relied on
    // afterwards.
    const WGPUTexture graded = spare->graded->texture.get();
    auto taken = finish(rt, output, r.params, 1, r.id, nullptr, false, std::move(spare->graded));
    ASSERT_TRUE(taken.ok() && *taken) << r.why << ": " << taken.message();
    EXPECT_EQ((*taken)->texture.get(), graded) << r.why << ": the spare graded picture is the finished one";
    EXPECT_EQ(read(**taken).px, wanted.px) << r.why << ": the same pixels as a fresh runtime's finish";

    // Lent to the node: no spare passed, the graded picture stays as it was.
    auto lent = source(rt, input, r.params, r.id);
    ASSERT_TRUE(lent.ok() && lent->graded) << r.why << ": " << lent.message();
    // Read before the second finish, so the final check can tell that a graded picture not passed
    // as spare was neither returned nor drawn over.
    const Picture before = read(*lent->graded);
    auto kept = finish(rt, output, r.params, 1, r.id);
    ASSERT_TRUE(kept.ok() && *kept) << r.why << ": " << kept.message();
    EXPECT_NE((*kept)->texture.get(), lent->graded->texture.get()) << r.why;
    EXPECT_EQ(read(**kept).px, wanted.px) << r.why;
    EXPECT_EQ(read(*lent->graded).px, before.px) << r.why << ": the lent picture is untouched";
  }
}

TEST_F(LookTest, NoiseWithoutGlowBindsTheOutputAsHalos) {
  qv::look::LookRuntime rt(gpu());
  Picture in{8, 8, std::vector<float>(256, 0.25f)};
  qv::Target out = upload(in);
  // The glow is above zero but too faint to count, while the noise still calls for a finished
  // picture, so the finish has to run without any halo of its own.
  auto r = finish(rt, out, {{"lookFinish", {{"glow", 0.001}, {"noiseAmount", 0.5}, {"noiseSize", 2}}}}, 1, "dither");
  ASSERT_TRUE(r.ok()) << r.message();
  ASSERT_TRUE(*r);
  EXPECT_EQ(rt.blur_count(), 0u) << "no halo passes";
  Picture got = read(**r);
  // Grain cells of 2 x 2 pixels share one value; the grain stays within its amplitude.
  const double base = encode(0.25);
  int distinct = 0;
  for (uint32_t y = 0; y < 8; ++y)
    for (uint32_t x = 0; x < 8; ++x) {
      // Clearing the lowest bit of x and y gives the top left pixel of the 2 x 2 cell: (5, 3) is
      // compared with (4, 2).
      EXPECT_EQ(got.at(x, y)[0], got.at(x & ~1u, y & ~1u)[0]) << x << "," << y;
      const double d = encode(got.at(x, y)[0]) - base;
      // Measured on encoded values, where the bound comes to about 0.137 plus a margin for
      // binary16 rounding.
      EXPECT_LE(std::fabs(d), 0.5 * 0.5 * 140 / 255 + 2e-3);
      // Counts one pixel per cell, so the 8 x 8 picture gives at most 16, and more than four cells
      // have to differ visibly from the flat colour.
      distinct += (x % 2 == 0 && y % 2 == 0 && std::fabs(d) > 1e-3);
    }
  EXPECT_GT(distinct, 4) << "the grain changes the picture";
}

// The paper and grain hashes a runtime keeps follow the size, the pixel
// scale and the grain size (when there is grain), and are let go without
// paper and grain: each finish matches a new runtime's.
TEST_F(LookTest, KeptFinishHashesFollowSizeScaleAndGrain) {
  struct Row {
    uint32_t w, h;
    double ps;
    json finish;
    const char* why;
  } rows[] = {
      {16, 16, 1, {{"paperTexture", 0.7}}, "paper"},
      {16, 16, 1, {{"paperTexture", 0.7}, {"noiseAmount", 0.3}, {"noiseSize", 2}}, "grain joins"},
      {16, 16, 1, {{"noiseAmount", 0.3}, {"noiseSize", 3}}, "another grain size"},
      {16, 16, 2, {{"noiseAmount", 0.3}, {"noiseSize", 3}}, "another pixel scale"},
      {24, 20, 2, {{"noiseAmount", 0.3}, {"noiseSize", 3}}, "another size"},
      {24, 20, 2, {{"paperTexture", 0.5}, {"noiseAmount", 0.3}, {"noiseSize", 3}}, "paper joins the same grain"},
      {24, 20, 2, {{"noiseAmount", 0.3}, {"noiseSize", 3}}, "paper leaves the same grain"},
      {24, 20, 2, {{"paperTexture", 0.4}}, "paper alone again"},
      {24, 20, 2, {{"glow", 0.5}}, "neither paper nor grain: no hashes"},
      {24, 20, 2, {{"paperTexture", 0.4}, {"noiseSize", 5}}, "paper after none, a grain size without grain"},
      {24, 20, 2, {{"paperTexture", 0.4}, {"noiseSize", 2}}, "another grain size without grain"},
  };
  // Lives through all rows, while `fresh` is made anew in each. A row therefore tests the step
  // from the row before it, and inserting or reordering rows changes what is covered.
  qv::look::LookRuntime kept(gpu());
  for (const Row& r : rows) {
    qv::Target input = upload(ramp(r.w, r.h));
    const json params = {{"lookFinish", r.finish}};
    qv::look::LookRuntime fresh(gpu());
    expect_as_fresh(kept, fresh, input, params, r.ps, "dither", r.why);
  }
}

// The halo targets a runtime keeps follow the path, the size and the glow
// turned off and on: each finish matches a new runtime's, bit for bit, with
// new input each frame.
TEST_F(LookTest, KeptHaloTargetsMatchAFreshRuntime) {
  struct Row {
    uint32_t w, h;
    double ps;
    const char* id;
    json params;
    int blurs;  // a new runtime's single-direction programs: 2 shared, 4 unshared, 0 the pair path
    const char* why;
  } rows[] = {
      {16, 16, 1, "dither", {{"lookFinish", {{"glow", 0.5}, {"glowSize", 3}}}}, 2, "shared"},
      {16, 16, 1.6, "dither", {{"lookFinish", {{"glow", 0.5}, {"glowSize", 9}}}}, 4, "unshared, the same size"},
      {16, 16, 1.6, "dither", {{"lookFinish", {{"glow", 0.3}, {"glowSize", 9}}}}, 4, "unshared again"},
      {24, 20, 1, "dither", {{"lookFinish", {{"glow", 0.5}, {"glowSize", 3}}}}, 2, "another size"},
      {24, 20, 1, "dither", {{"lookFinish", {{"noiseAmount", 0.3}}}}, 0, "glow off"},
      {24, 20, 1.6, "dither", {{"lookFinish", {{"glow", 0.5}, {"glowSize", 9}}}}, 4, "glow on again"},
      {24, 20, 1, "gridGlyph", {{"lookFinish", {{"glow", 0.5}, {"glowSize", 1.5}}}, {"lookProfile", 1}}, 0,
       "the pair path at full size"},
      {40, 36, 1, "gridGlyph", {{"lookFinish", {{"glow", 0.5}, {"glowSize", 1.5}}}, {"lookProfile", 1}}, 0,
       "the pair path at half size"},
      {40, 36, 1, "matrix", {{"lookFinish", {{"glow", 0.5}, {"glowSize", 1.5}}}, {"lookProfile", 1}}, 0,
       "the matrix pair finishes in its blur pass"},
      {40, 36, 1, "dither", {{"lookFinish", {{"glow", 0.5}, {"glowSize", 3}}}}, 2, "general after the pair path"},
      {1, 1, 1, "dither", {{"lookFinish", {{"glow", 0.5}, {"glowSize", 3}}}}, 2, "1x1 shared"},
      {7, 5, 1.6, "dither", {{"lookFinish", {{"glow", 0.5}, {"glowSize", 9}}}}, 4, "7x5 unshared"},
      {7, 5, 1, "dither", {{"lookFinish", {{"glow", 0.5}, {"glowSize", 3}}}}, 2, "7x5 shared"},
      {7, 5, 1, "gridGlyph", {{"lookFinish", {{"glow", 0.5}, {"glowSize", 1.5}}}, {"lookProfile", 1}}, 0,
       "7x5 pair path"},
      {1, 1, 1, "matrix", {{"lookFinish", {{"glow", 0.5}, {"glowSize", 1.5}}}, {"lookProfile", 1}}, 0, "1x1 matrix"},
  };
  qv::look::LookRuntime kept(gpu());
  uint32_t seed = 0;
  for (Row& r : rows) {
    // With a black background the glow source is the encoded picture itself, so differences in the
    // halos are not hidden by a subtraction.
    r.params["lookFinish"]["background"] = "#000000";
    Picture in{r.w, r.h, std::vector<float>(4 * r.w * r.h)};
    // Gives each row other pixels, so a halo left over from the row before cannot match by chance.
    ++seed;
    for (uint32_t y = 0; y < r.h; ++y)
      for (uint32_t x = 0; x < r.w; ++x)
        for (uint32_t k = 0; k < 4; ++k)
          in.at(x, y)[k] = static_cast<float>((x * 37 + y * 91 + k * 53 + seed * 29) % 101) / 200.0f;
    qv::Target input = upload(in);
    qv::look::LookRuntime fresh(gpu());
    expect_as_fresh(kept, fresh, input, r.params, r.ps, r.id, r.why);
    // Asked of the fresh runtime, as the kept one adds up programs over the rows. Size 3 at scale
    // 1 gives both halos a tap distance of 1, so all 25 taps meet and the passes are shared. Size
    // 9 at 1.6 gives the wide halo 1.8, where three offsets meet, below the default of 13.
    EXPECT_EQ(fresh.blur_count(), static_cast<size_t>(r.blurs)) << r.why;
  }
}

// `finishes` tells whether `finish` draws a picture.
TEST_F(LookTest, FinishesTellsWhetherTheFinishDraws) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // The rows hold no expected answer: what `finish` really does with the same arguments is the
  // answer, so a change in its rules must be followed by `finishes`.
  struct Row {
    json params;
    bool restore;
  } rows[] = {
      {json::object(), false},
      {json{{"lookFinish", false}}, false},
      {json{{"lookFinish", 0}}, true},
      {json{{"lookFinish", {{"glow", 0}, {"noiseAmount", 0}, {"paperTexture", 0}}}}, false},
      {json{{"lookFinish", {{"glow", -1}, {"noiseAmount", "x"}}}}, false},
      {json{{"lookFinish", {{"glow", 0}}}, {"lookProfile", 1}}, false},
      {json{{"lookFinish", {{"glow", 0}}}, {"lookProfile", 1}}, true},
      {json{{"lookFinish", {{"glow", nan}}}}, false},
      {json{{"lookFinish", {{"glow", "x"}}}}, false},
      {json{{"lookFinish", {{"glow", -1}}}}, false},
      {json{{"lookFinish", {{"glow", 0.001}}}}, false},
      {json{{"lookFinish", {{"glow", 0.001}, {"noiseAmount", 0.5}}}}, false},
      {json{{"lookFinish", {{"glow", 0.5}}}}, false},
      {json{{"lookFinish", {{"glow", 0}}}, {"lookProfile", 2}}, true},
      {json{{"lookFinish", {{"glow", 0}}}, {"lookProfile", 2}}, false},
      {json{{"lookFinish", {{"glow", 0.5}}}, {"lookProfile", 1}}, false},
      {json{{"lookFinish", {{"glow", 0.5}}}, {"lookProfile", 2}}, true},
      {json{{"lookFinish", {{"paperTexture", 0.4}}}, {"lookProfile", 1}}, true},
  };
  qv::look::LookRuntime rt(gpu());
  qv::Target out = upload(ramp(8, 8));
  for (const Row& r : rows) {
    auto f = finish(rt, out, r.params, 1, "capsuleCloud", nullptr, r.restore);
    ASSERT_TRUE(f.ok()) << f.message();
    // An empty optional and a false answer have to go together, for settings of the wrong type,
    // NaN and either value of the restore flag.
    EXPECT_EQ(rt.finishes(r.params, r.restore), f->has_value()) << r.params << " restore " << r.restore;
  }
}

// Grain without paper keeps its hash alone; it grains as the kind holding
// paper's hashes too does, under paper too faint to move a value.
TEST_F(LookTest, GrainWithoutPaperMatchesGrainBesidePaper) {
  struct Row {
    uint32_t w, h;
    double ps, size;
  } rows[] = {{16, 16, 1, 2}, {24, 20, 2, 3}, {21, 13, 1.5, 1}};
  for (const Row& r : rows) {
    qv::Target input = upload(ramp(r.w, r.h));
    const json grain = {{"noiseAmount", 0.4}, {"noiseSize", r.size}};
    json faint = grain;
    // Above zero, so the paper hashes are drawn as well, yet far too small to survive an f32
    // addition to a colour value.
    faint["paperTexture"] = 1e-30;
    // Two runtimes, so that each draws its own kind of hash picture and neither can reuse the
    // other's.
    qv::look::LookRuntime alone(gpu()), beside(gpu());
    auto got = finish(alone, input, {{"lookFinish", grain}}, r.ps, "dither");
    auto want = finish(beside, input, {{"lookFinish", faint}}, r.ps, "dither");
    ASSERT_TRUE(got.ok() && want.ok());
    ASSERT_TRUE(*got && *want);
    const Picture a = read(**got), b = read(**want);
    ASSERT_EQ(a.px.size(), b.px.size());
    int bad = 0;
    for (size_t i = 0; i < a.px.size(); ++i) bad += bits_of(a.px[i]) != bits_of(b.px[i]);
    EXPECT_EQ(bad, 0) << r.w << "x" << r.h << " at " << r.ps;
  }
}

// Separable CPU model of the general glow path on a picture whose blur taps
// fall on texel centres (sigmas below 4, or so large that every tap but the
// centre lies outside the picture).
struct GlowModel {
  static Picture prefilter(const Picture& src, std::array<double, 3> bg) {
    // Half the size rounded up: a width of 9 gives 9 - 4 = 5.
    Picture h{src.w - src.w / 2, src.h - src.h / 2, {}};
    h.px.assign(4 * h.w * h.h, 0);
    for (uint32_t y = 0; y < h.h; ++y)
      for (uint32_t x = 0; x < h.w; ++x) {
        double c[3] = {0, 0, 0};
        int n = 0;
        for (uint32_t dy = 0; dy < 2; ++dy)
          for (uint32_t dx = 0; dx < 2; ++dx) {
            // Texels outside the source are left out of both the sum and `n`. With a width of 9,
            // halo column 4 covers columns 8 and 9 and averages column 8 alone instead of fading
            // towards zero.
            if (2 * x + dx >= src.w || 2 * y + dy >= src.h) continue;
            ++n;
            // The glow source is the distance of the encoded colour from the background, so a
            // pixel darker than the background glows as well.
            for (int k = 0; k < 3; ++k)
              c[k] += std::fabs(encode(std::max<double>(src.at(2 * x + dx, 2 * y + dy)[k], 0)) - bg[k]);
          }
        for (int k = 0; k < 3; ++k) h.at(x, y)[k] = round_half(static_cast<float>(c[k] / n));
        h.at(x, y)[3] = 1;
      }
    return h;
  }
  static Picture blur(const Picture& src, double sigma, bool horizontal) {
    Picture out = src;
    // Twelve taps a side reach three sigmas, but lie at least one texel apart: sigma 1.5 would
    // give 0.375 and is held at 1. Sigma is kept at 0.1 or more, so the weight's division is
    // defined.
    const double s = std::max(0.1, sigma), step = std::max(1.0, 3 * s / 12);
    for (uint32_t y = 0; y < src.h; ++y)
      for (uint32_t x = 0; x < src.w; ++x) {
        double c[3] = {0, 0, 0}, total = 0;
        for (int i = -12; i <= 12; ++i) {
          const double off = i * step, w = std::exp(-0.5 * off * off / (s * s));
          // The clamp comes before the conversion because an offset such as 12 * 1.25e19 does not
          // fit a long, and that conversion would be undefined. 1e9 is still far outside any test
          // picture.
          const long o = static_cast<long>(std::clamp(off, -1e9, 1e9));
          const long tx = static_cast<long>(x) + (horizontal ? o : 0);
          const long ty = static_cast<long>(y) + (horizontal ? 0 : o);
          // The weight is added before the bounds test, so taps outside count as black and halos
          // fade at the picture's edge. Adding it after the test would normalise the edge away.
          total += w;
          if (tx < 0 || ty < 0 || tx >= static_cast<long>(src.w) || ty >= static_cast<long>(src.h)) continue;
          for (int k = 0; k < 3; ++k) c[k] += src.at(static_cast<uint32_t>(tx), static_cast<uint32_t>(ty))[k] * w;
        }
        for (int k = 0; k < 3; ++k) out.at(x, y)[k] = round_half(static_cast<float>(c[k] / total));
      }
    return out;
  }
  // Bilinear, clamp to edge, at the centre of output pixel (x, y).
  static double sample(const Picture& p, uint32_t w, uint32_t h, uint32_t x, uint32_t y, int k) {
    // Maps the output pixel's centre into the halo. For 32 output and 16 halo pixels, x = 0 gives
    // 0.5 / 32 * 16 - 0.5 = -0.25, between texels -1 and 0 with weight 0.75 on the latter; `tex`
    // then clamps -1 to 0.
    const double u = (x + 0.5) / w * p.w - 0.5, v = (y + 0.5) / h * p.h - 0.5;
    const double fu = std::floor(u), fv = std::floor(v);
    auto tex = [&](double tx, double ty) {
      const auto cx = static_cast<uint32_t>(std::clamp(tx, 0.0, p.w - 1.0));
      const auto cy = static_cast<uint32_t>(std::clamp(ty, 0.0, p.h - 1.0));
      return static_cast<double>(p.at(cx, cy)[k]);
    };
    const double a = u - fu, b = v - fv;
    return (tex(fu, fv) * (1 - a) + tex(fu + 1, fv) * a) * (1 - b) + (tex(fu, fv + 1) * (1 - a) + tex(fu + 1, fv + 1) * a) * b;
  }
};

// A dim picture with a 4 x 4 bright block that sits further off centre across than down, so mixing
// up the axes would show. It needs a width of at least 6 and a height of at least 4, or the
// unsigned starts wrap round.
Picture spot(uint32_t w, uint32_t h) {
  Picture p{w, h, std::vector<float>(4 * w * h, 0.02f)};
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) p.at(x, y)[3] = 1;
  for (uint32_t y = h / 2 - 2; y < h / 2 + 2; ++y)
    for (uint32_t x = w / 2 - 3; x < w / 2 + 1; ++x) {
      p.at(x, y)[0] = 0.9f;
      p.at(x, y)[1] = 0.5f;
    }
  return p;
}

TEST_F(LookTest, GeneralGlowRadii) {
  // The wide sigma is size * scale / 2, as the halo has half the resolution. The tight one is 0.4
  // of that, but at least half the pixel scale: size 2 at scale 2 gives 2.0 and max(0.8, 1.0) =
  // 1.0.
  struct Row {
    double glow_size, ps, wide_sigma, tight_sigma;
    size_t blurs;  // single-direction programs: 2, the vertical ones after the shared pass, or all 4
    const char* why;
  } rows[] = {
      {3, 1, 1.5, 0.6, 2, "half the radius at half resolution; tight 0.4 of it"},
      {2, 2, 2.0, 1.0, 2, "pixel scale 2 doubles the wide sigma; tight held at the pixel scale"},
      {0.2, 1, 0.25, 0.5, 2, "glowSize raised to 0.5"},
      {1e20, 1, 5e19, 2e19, 4, "a sigma whose square passes f32: the halos larger sigmas approach"},
  };
  const Picture in = spot(32, 32);
  qv::Target out = upload(in);
  const std::array<double, 3> bg = qv::look::rgb(nullptr);
  for (const Row& r : rows) {
    qv::look::LookRuntime rt(gpu());
    json params = {{"lookFinish", {{"glow", 0.8}, {"glowSize", r.glow_size}}}};
    auto f = finish(rt, out, params, r.ps, "dither");
    ASSERT_TRUE(f.ok()) << f.message();
    ASSERT_TRUE(*f);
    EXPECT_EQ(rt.blur_count(), r.blurs) << r.why;
    Picture got = read(**f);
    const Picture pre = GlowModel::prefilter(in, bg);
    const Picture wide = GlowModel::blur(GlowModel::blur(pre, r.wide_sigma, true), r.wide_sigma, false);
    const Picture tight = GlowModel::blur(GlowModel::blur(pre, r.tight_sigma, true), r.tight_sigma, false);
    double worst = 0;
    for (uint32_t y = 0; y < 32; ++y)
      for (uint32_t x = 0; x < 32; ++x)
        for (int k = 0; k < 3; ++k) {
          const double s = in.at(x, y)[k];
          // The finish adds the glow to encoded values: the wide halo in full, the tight one at
          // 0.9, both read bilinearly from half size and scaled by the glow setting.
          const double display = encode(std::max(s, 0.0)) +
                                 0.8 * (GlowModel::sample(wide, 32, 32, x, y, k) +
                                        0.9 * GlowModel::sample(tight, 32, 32, x, y, k));
          worst = std::max(worst, std::fabs(static_cast<double>(got.at(x, y)[k]) - finish_tail(display, s, false)));
        }
    EXPECT_LT(worst, 4e-3) << r.why;
  }
}

TEST_F(LookTest, OddSizesGetRoundedUpHalos) {
  qv::look::LookRuntime rt(gpu());
  Picture in = spot(9, 7);
  for (uint32_t y = 0; y < 7; ++y) in.at(8, y)[2] = 0.8f;  // the last column, averaged over two texels
  auto f = finish(rt, upload(in), {{"lookFinish", {{"glow", 1}, {"glowSize", 2}, {"background", "#102030"}}}}, 1,
                  "dither");
  ASSERT_TRUE(f.ok() && *f);
  EXPECT_EQ((**f).size, (qv::Size{9, 7})) << "the finish has the output's size";
  const std::array<double, 3> bg = {16 / 255.0, 32 / 255.0, 48 / 255.0};
  const Picture pre = GlowModel::prefilter(in, bg);
  // Stops here if the model's halo is not 5 x 4, since the comparison below would then say nothing
  // about rounding up.
  ASSERT_EQ(pre.w, 5u);
  ASSERT_EQ(pre.h, 4u);
  // Size 2 at scale 1 gives a wide sigma of 1.0; the tight one would be 0.4 and is held at 0.5.
  const Picture wide = GlowModel::blur(GlowModel::blur(pre, 1.0, true), 1.0, false);
  const Picture tight = GlowModel::blur(GlowModel::blur(pre, 0.5, true), 0.5, false);
  Picture got = read(**f);
  double worst = 0;
  for (uint32_t y = 0; y < 7; ++y)
    for (uint32_t x = 0; x < 9; ++x)
      for (int k = 0; k < 3; ++k) {
        const double s = in.at(x, y)[k];
        const double display = encode(s) + (GlowModel::sample(wide, 9, 7, x, y, k) +
                                            0.9 * GlowModel::sample(tight, 9, 7, x, y, k));
        worst = std::max(worst, std::fabs(static_cast<double>(got.at(x, y)[k]) - finish_tail(display, s, false)));
      }
  EXPECT_LT(worst, 4e-3);
}

TEST_F(LookTest, SharedHorizontalPassGivesTheSinglePassesBits) {
  const double inf = std::numeric_limits<double>::infinity();
  struct Row {
    uint32_t w, h;
    double glow_size, ps;
    bool glow_input;
    bool shares;  // whether the shared pass is drawn with no bound on the taps that meet
    const char* why;
  } rows[] = {
      {33, 17, 3, 1, false, true, "both steps 1: every tap meets"},
      {40, 24, 10, 1.6, true, true, "wide step 2, tight 1: the even taps meet; alpha from the glow input"},
      {61, 9, 9, 1.6, false, true, "wide step 1.8: offsets 0 and +-9 meet"},
      {7, 5, 20, 1, true, true, "wide step 2.5 on a picture smaller than the taps' reach"},
      {45, 13, 0.5, 10, false, true, "tight step 1.25 above the wide 1: the wide taps end first"},
      {57, 11, 25, 1, false, true, "wide step 3.125, tight 1.25"},
      {1, 1, 10, 1.6, false, true, "a 1x1 picture"},
      {9, 7, 2.1e38, 1, false, false, "huge steps: the last tap's offset, 3.15e38, finite but past the 3.0e38 margin"},
      {9, 7, 1e39, 1, false, false, "glowSize past f32: infinite steps"},
      {9, 7, 3, inf, false, false, "infinite pixel scale"},
  };
  for (const Row& r : rows) {
    Picture in{r.w, r.h, std::vector<float>(4 * r.w * r.h)};
    for (uint32_t y = 0; y < r.h; ++y)
      for (uint32_t x = 0; x < r.w; ++x)
        for (int k = 0; k < 4; ++k) in.at(x, y)[k] = static_cast<float>((x * 37 + y * 91 + k * 53) % 101) / 80.0f;
    qv::Target out = upload(in);
    // A strong glow on black leaves the halos' bits in the output.
    const json params = {{"lookFinish", {{"glow", 4}, {"glowSize", r.glow_size}, {"background", "#000000"}}}};
    std::vector<Picture> got;
    // 0 accepts sharing however few taps meet, and 26 is more than the 25 taps there are, so the
    // second run must use the single passes. The default of 13 would hide the rows in which few
    // taps meet.
    for (size_t share_from : {size_t{0}, size_t{26}}) {
      qv::look::LookRuntime rt(gpu(), qv::look::LookRuntime::default_table_from_pixels, share_from);
      auto f = finish(rt, out, params, r.ps, "dither", r.glow_input ? &out : nullptr);
      ASSERT_TRUE(f.ok() && *f) << r.why;
      // Shared drawing leaves two vertical programs, single passes make four. Without this check a
      // runtime that never shared would pass the bit comparison trivially.
      EXPECT_EQ(rt.blur_count(), share_from == 0 && r.shares ? 2u : 4u) << r.why;
      got.push_back(read(**f));
    }
    if (!r.shares) continue;  // the single passes drew both
    ASSERT_EQ(got[0].px.size(), got[1].px.size()) << r.why;
    size_t differ = 0;
    for (size_t i = 0; i < got[0].px.size(); ++i)
      differ += std::memcmp(&got[0].px[i], &got[1].px[i], sizeof(float)) != 0;
    EXPECT_EQ(differ, 0u) << r.why;
  }
}

TEST_F(LookTest, MatrixProfileFinishesInTheBlurPass) {
  qv::look::LookRuntime rt(gpu());
  const Picture in = spot(16, 16);
  json params = {{"lookFinish", {{"glow", 0.5}, {"glowSize", 1.5}, {"background", "#050505"}}}, {"lookProfile", 1}};
  auto f = finish(rt, upload(in), params, 1, "matrix");
  ASSERT_TRUE(f.ok()) << f.message();
  ASSERT_TRUE(*f);
  // Two passes blur both halos together, one for each direction, and the finish happens in the
  // second of them.
  EXPECT_EQ(rt.blur_pair_count(), 2u);
  EXPECT_EQ(rt.blur_count(), 0u) << "no single-direction blurs";
  // Full-size halos: first pass encodes against the background per tap.
  const std::array<double, 3> bg = qv::look::rgb(&params["lookFinish"]["background"]);
  Picture diff = in;
  for (uint32_t y = 0; y < 16; ++y)
    for (uint32_t x = 0; x < 16; ++x)
      for (int k = 0; k < 3; ++k)
        diff.at(x, y)[k] = static_cast<float>(std::fabs(encode(std::max<double>(in.at(x, y)[k], 0)) - bg[k]));
  // At full size the radius is not halved, so sigma is the glow size itself, and the tight halo is
  // held at the whole pixel scale: max(1.0, 0.6) = 1.0.
  const double ws = 1.5, ts = std::max(1.0, 0.4 * ws);
  const Picture wide = GlowModel::blur(GlowModel::blur(diff, ws, true), ws, false);
  const Picture tight = GlowModel::blur(GlowModel::blur(diff, ts, true), ts, false);
  Picture got = read(**f);
  double worst = 0;
  for (uint32_t y = 0; y < 16; ++y)
    for (uint32_t x = 0; x < 16; ++x)
      for (int k = 0; k < 3; ++k) {
        const double s = in.at(x, y)[k];
        // Halo and output pixels coincide here, so the halos are read directly and need no
        // bilinear sample.
        const double display = encode(s) + 0.5 * (wide.at(x, y)[k] + 0.9 * tight.at(x, y)[k]);
        worst = std::max(worst, std::fabs(static_cast<double>(got.at(x, y)[k]) - finish_tail(display, s, false)));
      }
  EXPECT_LT(worst, 4e-3);
}

TEST_F(LookTest, GridGlyphProfileBlursSmallOutputsAtFullSize) {
  qv::look::LookRuntime rt(gpu());
  const Picture in = spot(16, 16);
  json params = {{"lookFinish", {{"glow", 0.5}, {"glowSize", 1.5}}}, {"lookProfile", 1}};
  auto f = finish(rt, upload(in), params, 1, "gridGlyph");
  ASSERT_TRUE(f.ok()) << f.message();
  ASSERT_TRUE(*f);
  EXPECT_EQ(rt.blur_pair_count(), 2u);
  Picture diff = in;
  // No background is set, which reads as black, so the distance from it is the encoded colour
  // alone.
  for (uint32_t y = 0; y < 16; ++y)
    for (uint32_t x = 0; x < 16; ++x)
      for (int k = 0; k < 3; ++k) diff.at(x, y)[k] = static_cast<float>(encode(std::max<double>(in.at(x, y)[k], 0)));
  // The smaller side, 16, is within the limit of 31, so the halos have the output's size and the
  // sigmas are those of the matrix case: 1.5 and 1.0.
  const double ws = 1.5, ts = std::max(1.0, 0.4 * ws);
  const Picture wide = GlowModel::blur(GlowModel::blur(diff, ws, true), ws, false);
  const Picture tight = GlowModel::blur(GlowModel::blur(diff, ts, true), ts, false);
  Picture got = read(**f);
  double worst = 0;
  for (uint32_t y = 0; y < 16; ++y)
    for (uint32_t x = 0; x < 16; ++x)
      for (int k = 0; k < 3; ++k) {
        const double s = in.at(x, y)[k];
        const double display = encode(s) + 0.5 * (wide.at(x, y)[k] + 0.9 * tight.at(x, y)[k]);
        worst = std::max(worst, std::fabs(static_cast<double>(got.at(x, y)[k]) - finish_tail(display, s, false)));
      }
  EXPECT_LT(worst, 4e-3);
}

TEST_F(LookTest, GlowInputMasksByItsAlpha) {
  qv::look::LookRuntime rt(gpu());
  const Picture in = spot(16, 16);
  Picture glow{16, 16, std::vector<float>(4 * 256, 0.0f)};  // transparent: no glow
  // Sets red and leaves alpha at 0. Against the white background, a glow source that ignored alpha
  // would see a red difference of about 0.045, far more than the tolerance of 0.002 once added to
  // the picture.
  for (uint32_t i = 0; i < 256; ++i) glow.px[4 * i] = 0.9f;
  qv::Target out = upload(in), g = upload(glow);
  auto f = finish(rt, out, {{"lookFinish", {{"glow", 1}, {"glowSize", 2}, {"background", "#ffffff"}}}}, 1, "dither", &g);
  ASSERT_TRUE(f.ok() && *f);
  Picture got = read(**f);
  for (uint32_t y = 0; y < 16; ++y)
    for (uint32_t x = 0; x < 16; ++x)
      EXPECT_NEAR(got.at(x, y)[0], finish_tail(encode(in.at(x, y)[0]), in.at(x, y)[0], false), 2e-3)
          << "zero halo alpha leaves the picture as it was";
}

}  // namespace
