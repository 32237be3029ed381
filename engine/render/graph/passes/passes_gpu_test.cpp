// Pixels of the passes on a real device against a CPU model of the same
// formulas. Targets are rgba16float, so the model's result is rounded to
// binary16 before comparing; the tolerance is one binary16 step at the
// expected value's magnitude: lavapipe truncates toward zero when it stores
// rgba16float, and its pow and filtering differ from the CPU's in the last
// f32 bits, so the stored value is the rounded model or its lower neighbour.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "render/gpu/gpu_testing.h"
#include "render/gpu/readback.h"
#include "render/graph/passes/passes.h"
#include "render/graph/passes/passes_model.h"

namespace {

using namespace qv::passes_model;

// ---- fixture ------------------------------------------------------------------------

class PassesGpuTest : public qv::test::GpuTest {
 protected:
  // Each test gets its own Passes, so the program counts checked below start from nothing. A fatal
  // failure here keeps the test body from running, so passes_ is filled whenever a test uses it.
  void SetUp() override {
    ASSERT_NE(gpu_, nullptr);
    auto p = qv::Passes::create(gpu());
    ASSERT_TRUE(p.ok()) << p.message();
    passes_.emplace(std::move(*p));
  }
  qv::Passes& passes() { return *passes_; }

  // Packs the pixels as four binary16 values each, in the order the picture holds them, to match
  // the rgba16float texture.
  qv::Target upload(const Picture& p) {
    std::vector<uint16_t> halves;
    for (const Px& v : p.px)
      for (float c : v) halves.push_back(to_half(c));
    auto t = gpu().upload({p.w, p.h}, WGPUTextureFormat_RGBA16Float, std::as_bytes(std::span(halves)), "test.input");
    EXPECT_TRUE(t.ok()) << t.message();
    return *t;
  }

  // The target's format decides the decoding: rgba32float is copied straight into the pixels,
  // anything else is taken as four binary16 values. An 8-bit view therefore cannot go through
  // here, and EmptyTransparentStack reads its bytes directly.
  Picture read(const qv::Target& t) {
    auto bytes = qv::read_pixels(gpu(), t);
    EXPECT_TRUE(bytes.ok()) << bytes.message();
    Picture p{t.size.width, t.size.height, {}};
    if (!bytes.ok()) return p;
    const size_t n = size_t{t.size.width} * t.size.height;
    if (t.format == WGPUTextureFormat_RGBA32Float) {
      p.px.resize(n);
      // 16 bytes per pixel, four 32-bit floats, which is why Px can be the direct target of the
      // copy.
      std::memcpy(p.px.data(), bytes->data(), n * 16);
    } else {
      std::vector<uint16_t> halves(n * 4);
      // 8 bytes per pixel here: four binary16 values, widened to float one by one below.
      std::memcpy(halves.data(), bytes->data(), n * 8);
      for (size_t i = 0; i < n; ++i)
        p.px.push_back({from_half(halves[4 * i]), from_half(halves[4 * i + 1]), from_half(halves[4 * i + 2]),
                        from_half(halves[4 * i + 3])});
    }
    return p;
  }

  // Records `record` into one frame inside the error scopes and submits it.
  void run(const std::function<qv::Result<void>(qv::Frame&)>& record) {
    auto r = gpu().scoped([&]() -> qv::Result<void> {
      qv::Frame frame = gpu().frame();
      // An error from the recording returns before the submit, so a half-recorded frame is never
      // sent.
      QV_TRY(record(frame));
      frame.submit();
      return {};
    });
    // This ends only run itself. The test is marked as failed, but its following lines still
    // execute.
    ASSERT_TRUE(r.ok()) << r.message();
  }

  // Passes has no default constructor and is made by a call that can fail, so the fixture holds it
  // empty until SetUp fills it.
  std::optional<qv::Passes> passes_;
};

// Compares a binary16 read-back with the model rounded to binary16.
void expect_half_picture(const Picture& got, const std::function<Px(uint32_t, uint32_t)>& model,
                         const std::string& why) {
  // Every mismatch is counted but only the first six are printed, so a fully wrong picture does
  // not flood the log.
  int failures = 0;
  for (uint32_t y = 0; y < got.h; ++y)
    for (uint32_t x = 0; x < got.w; ++x) {
      const Px want = model(x, y);
      const Px have = got.at(x, y);
      for (int c = 0; c < 4; ++c) {
        const float expected = r16(want[c]);
        // A NaN read back fails this comparison and so is counted as a mismatch, not skipped.
        if (std::fabs(have[c] - expected) <= half_step(expected)) continue;
        if (++failures <= 6)
          ADD_FAILURE() << why << ": pixel (" << x << ", " << y << ") channel " << c << " is " << have[c]
                        << ", the model gives " << want[c];
      }
    }
  EXPECT_EQ(failures, 0) << why;
}

// Input and effect output with HDR values, partial alpha and every channel
// varying on its own.
Picture mix_input() {
  // The hash's third argument differs for each channel of both pictures, 1 to 4 here and 5 to 8 in
  // mix_fx. Swapped channels or swapped textures therefore show up as a mismatch.
  return make_picture(16, 16, [](uint32_t x, uint32_t y) {
    return Px{1.6f * hash01(x, y, 1), hash01(x, y, 2), 1.2f * hash01(x, y, 3), 0.25f + 0.75f * hash01(x, y, 4)};
  });
}
Picture mix_fx() {
  return make_picture(16, 16, [](uint32_t x, uint32_t y) {
    return Px{hash01(x, y, 5), 2.0f * hash01(x, y, 6), hash01(x, y, 7), hash01(x, y, 8)};
  });
}

// ---- tests ---------------------------------------------------------------------------

TEST_F(PassesGpuTest, BackgroundFillsTheTargetWithItsColour) {
  // The components used here are all exact in binary16, so rounding the expected colour does not
  // change it.
  struct Row {
    std::array<double, 4> color;
    const char* why;
  } rows[] = {
      {{0.25, 0.5, 0.75, 1}, "an opaque colour"},
      {{0, 0, 0, 0}, "a transparent document"},
      {{2.5, -0.25, 0.125, 0.5}, "linear values outside 0..1 are kept"},
  };
  for (const Row& r : rows) {
    qv::Target t = gpu().target({8, 8}, "scene");
    run([&](qv::Frame& f) { return passes().background(gpu(), f, t, r.color); });
    expect_half_picture(read(t), [&](uint32_t, uint32_t) {
      return Px{float(r.color[0]), float(r.color[1]), float(r.color[2]), float(r.color[3])};
    }, r.why);
  }
  EXPECT_EQ(passes().background_program().label(), "qvstudio.background");
}

TEST_F(PassesGpuTest, MixBlendModesMatchTheModel) {
  const Picture input = mix_input(), fx = mix_fx();
  // Both inputs are uploaded once and only read, so every mode works on the same pixels.
  const qv::Target in = upload(input), out_fx = upload(fx);
  // Codes 13 and 4294967295 fall through to the normal mix.
  for (uint32_t mode : {0u, 1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u, 9u, 10u, 11u, 12u, 13u, 4294967295u}) {
    // The fields are opacity, softness, mode and tonal range. An opacity of 0.75 keeps part of the
    // input in the result, so errors in the blend and in the final mix can both show.
    const qv::MixSettings s{0.75, 0.25, mode, 0};
    qv::Target dst = gpu().target({16, 16}, "mixed");
    // Each run is a frame of its own, so the counter starts at 0 again and all fifteen modes reuse
    // the first mix program with a new block.
    qv::PassCounters counters;
    run([&](qv::Frame& f) { return passes().mix(gpu(), f, counters, in, out_fx, dst, s); });
    expect_half_picture(read(dst), [&](uint32_t x, uint32_t y) { return mix_model(input, fx, s, x, y); },
                        "mix blend mode " + std::to_string(mode));
  }
}

TEST_F(PassesGpuTest, MixTonalRangesAndSoftnessMatchTheModel) {
  // A luminance ramp across x with a bright square, so that every range and
  // the edge mask see both sides of their thresholds.
  const Picture input = make_picture(32, 16, [](uint32_t x, uint32_t y) {
    float g = static_cast<float>(x) / 31.0f;
    // The square spans columns 10 to 17 and rows 4 to 11. At column 10 it holds about 0.84 beside
    // 0.29 outside, a strong edge; at column 17 it holds about 0.73 beside 0.58, a weak one. The
    // edge mask thus meets steps of different height.
    if (x >= 10 && x < 18 && y >= 4 && y < 12) g = 1.0f - 0.5f * g;
    // The slight tint makes the channels unequal, so a luminance taken from a single channel would
    // not match. Blue rises to 1.1, just past 1.
    return Px{g * 0.9f, g, g * 1.1f, 1.0f};
  });
  const Picture fx = make_picture(32, 16, [](uint32_t x, uint32_t y) {
    return Px{hash01(x, y, 9), 0.5f, 1.0f - hash01(x, y, 10), 0.5f + 0.5f * hash01(x, y, 11)};
  });
  const qv::Target in = upload(input), out_fx = upload(fx);
  // Tonal ranges are codes 1 to 4, highlights to edges, and 7 lies past the last one. The modes
  // used are 0 normal, 3 multiply and 9 hard light.
  struct Row {
    uint32_t appears, mode;
    double softness, opacity;
    const char* why;
  } rows[] = {
      {1, 0, 0.25, 1, "highlights"},
      {2, 0, 0.25, 1, "midtones"},
      {3, 0, 0.25, 1, "shadows"},
      {4, 0, 0.25, 1, "edges, offsets between texels"},
      {1, 0, 0, 1, "highlights, hard"},
      {3, 0, 1, 1, "shadows, fully soft"},
      {4, 0, 0, 1, "edges at one texel"},
      {4, 3, 1, 0.8, "edges at four texels, multiply"},
      {2, 9, 0.5, 0.6, "midtones with hard light"},
      {7, 0, 0.25, 1, "an unknown range uses the whole picture"},
  };
  for (const Row& r : rows) {
    // Row lists softness before opacity and MixSettings the other way round. Both are doubles, so
    // a swap would compile without complaint.
    const qv::MixSettings s{r.opacity, r.softness, r.mode, r.appears};
    qv::Target dst = gpu().target({32, 16}, "mixed");
    qv::PassCounters counters;
    run([&](qv::Frame& f) { return passes().mix(gpu(), f, counters, in, out_fx, dst, s); });
    expect_half_picture(read(dst), [&](uint32_t x, uint32_t y) { return mix_model(input, fx, s, x, y); }, r.why);
  }
}

TEST_F(PassesGpuTest, MixOpacity) {
  const Picture input = mix_input(), fx = mix_fx();
  const qv::Target in = upload(input), out_fx = upload(fx);
  // The expected pixel is written out by hand for each row, from the input and effect pixels, so
  // this test does not lean on mix_model. The zero-opacity row uses mode 1, add, which would
  // visibly brighten the input if any of it came through.
  struct Row {
    double opacity;
    uint32_t mode;
    std::function<Px(const Px&, const Px&)> expect;
    const char* why;
  } rows[] = {
      {0.5, 0, [](const Px& b, const Px& f) { return Px{(b[0] + f[0]) / 2, (b[1] + f[1]) / 2, (b[2] + f[2]) / 2, (b[3] + f[3]) / 2}; },
       "half opacity averages every channel, alpha included"},
      {0, 1, [](const Px& b, const Px&) { return b; }, "zero opacity leaves the input"},
      {-0.5, 0, [](const Px& b, const Px&) { return b; }, "negative opacity is clamped to 0"},
      {1.5, 0, [](const Px&, const Px& f) { return f; }, "opacity above 1 is clamped to 1"},
  };
  for (const Row& r : rows) {
    const qv::MixSettings s{r.opacity, 0.25, r.mode, 0};
    qv::Target dst = gpu().target({16, 16}, "mixed");
    qv::PassCounters counters;
    run([&](qv::Frame& f) { return passes().mix(gpu(), f, counters, in, out_fx, dst, s); });
    expect_half_picture(read(dst), [&](uint32_t x, uint32_t y) { return r.expect(input.at(x, y), fx.at(x, y)); },
                        r.why);
  }
}

TEST_F(PassesGpuTest, ScreenKeepsAddingLightAboveOne) {
  // Red is 0.5 + 3 - 0.5 * 1 = 3 and green 2 + 1.5 - 2 * 1 = 1.5. Without the clamp on the layer
  // value, green would be 2 + 1.5 - 2 * 1.5 = 0.5, so a bright layer would darken a bright base.
  // Blue has a base of 0 and simply takes the layer's 0.25.
  const Picture base = make_picture(8, 8, [](uint32_t, uint32_t) { return Px{0.5f, 2.0f, 0.0f, 1.0f}; });
  const Picture layer = make_picture(8, 8, [](uint32_t, uint32_t) { return Px{3.0f, 1.5f, 0.25f, 1.0f}; });
  const qv::Target b = upload(base), l = upload(layer);
  qv::Target dst = gpu().target({8, 8}, "scene");
  qv::PassCounters counters;
  // The placement keeps its default opacity and gain of 1 and has no plane, so only the blend mode
  // shapes the result.
  qv::Placement p;
  p.mode = qv::blend_code("screen");
  run([&](qv::Frame& f) { return passes().composite(gpu(), f, counters, b, l, dst, p); });
  // w = s (coverage 1): b + s - b * clamp(s, 0, 1).
  expect_half_picture(read(dst), [](uint32_t, uint32_t) { return Px{3.0f, 2.0f + 1.5f - 2.0f, 0.25f, 1.0f}; },
                      "screen of HDR values");
}

TEST_F(PassesGpuTest, CompositeFullFrameMatchesTheModel) {
  const Picture base = mix_input(), layer = mix_fx();
  const qv::Target b = upload(base), l = upload(layer);
  // Covers the thirteen named codes, 0 to 12, and 40, which has no name.
  for (uint32_t mode : {0u, 1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u, 9u, 10u, 11u, 12u, 40u}) {
    qv::Placement p;
    // Neither opacity nor gain is 1, so leaving out either one would change the pixels.
    p.opacity = 0.6;
    p.gain = 1.5;
    p.mode = mode;
    qv::Target dst = gpu().target({16, 16}, "scene");
    qv::PassCounters counters;
    run([&](qv::Frame& f) { return passes().composite(gpu(), f, counters, b, l, dst, p); });
    expect_half_picture(read(dst), [&](uint32_t x, uint32_t y) { return composite_model(base, layer, p, x, y); },
                        "composite blend mode " + std::to_string(mode));
  }
}

TEST_F(PassesGpuTest, CompositeThroughAHomography) {
  // The constant alpha of 0.5 also serves the coverage count below: a pixel the plane does not
  // reach keeps exactly 0.5.
  const Picture base = make_picture(16, 16, [](uint32_t x, uint32_t y) {
    return Px{0.1f, 0.2f + 0.01f * x, 0.3f + 0.01f * y, 0.5f};
  });
  // A smooth layer, so that bilinear reads at any position stay close to the model.
  const Picture layer = make_picture(16, 16, [](uint32_t x, uint32_t y) {
    return Px{x / 15.0f, y / 15.0f, 1.0f - x / 30.0f, 0.5f + y / 30.0f};
  });
  const qv::Target b = upload(base), l = upload(layer);
  auto plane = [](std::array<std::array<double, 3>, 3> h, std::optional<std::array<double, 3>> depth) {
    qv::Plane p;
    p.h = h;
    p.depth = depth;
    return p;
  };
  // Each h row is multiplied by (u, v, 1) and the third result, w, divides the other two. The
  // first row set maps u to 2u - 0.5, so the layer fills the screen from 0.25 to 0.75. In the
  // second, w runs from 0.6 to 1.4. In the third, depth is u - 0.4 and passes 0.01 at u = 0.41, so
  // columns 0 to 6 are hidden. In the fourth, w is 1 - 1.6u and changes sign at u = 0.625.
  struct Row {
    qv::Plane plane;
    const char* why;
  } rows[] = {
      {plane({{{2, 0, -0.5}, {0, 2, -0.5}, {0, 0, 1}}}, std::array<double, 3>{0, 0, 1}),
       "magnified about the centre; outside the plane the base stays"},
      {plane({{{1, 0.25, 0}, {0, 1, 0}, {0.8, 0, 0.6}}}, std::array<double, 3>{0, 0, 1}),
       "a true perspective (w varies across the screen)"},
      {plane({{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}}, std::array<double, 3>{1, 0, -0.4}),
       "a depth row that crosses 0.01 hides the near part"},
      {plane({{{1, 0, 0}, {0, 1, 0}, {-1.6, 0, 1}}}, std::array<double, 3>{0, 0, 1}),
       "w goes negative on the right: no cover there"},
      {plane({{{1.5, 0, -0.25}, {0, 1.5, -0.25}, {0, 0, 1}}}, std::nullopt),
       "no depth row: the plane is shown"},
  };
  for (const Row& r : rows) {
    qv::Placement p;
    p.plane = r.plane;
    p.opacity = 0.9;
    p.gain = 1.25;
    qv::Target dst = gpu().target({16, 16}, "scene");
    qv::PassCounters counters;
    run([&](qv::Frame& f) { return passes().composite(gpu(), f, counters, b, l, dst, p); });
    Picture got = read(dst);
    expect_half_picture(got, [&](uint32_t x, uint32_t y) { return composite_model(base, layer, p, x, y); }, r.why);
    // Alpha above 0.5 can only come from the layer, since the base holds 0.5 throughout. The count
    // guards against a plane that vanishes in both the model and the draw, where the pixel
    // comparison alone would still pass.
    int covered = 0;
    for (uint32_t y = 0; y < 16; ++y)
      for (uint32_t x = 0; x < 16; ++x) covered += got.at(x, y)[3] > 0.5f ? 1 : 0;
    EXPECT_GT(covered, 0) << r.why << ": some of the plane is shown";
  }
}

TEST_F(PassesGpuTest, ToneMapSameSizeMatchesTheModel) {
  // The offset of -0.5 takes red below 0 where the hash is small, so the lower clamp is exercised
  // too.
  const Picture scene = make_picture(16, 16, [](uint32_t x, uint32_t y) {
    return Px{4.0f * hash01(x, y, 12) - 0.5f, 1.5f * hash01(x, y, 13), hash01(x, y, 14), hash01(x, y, 15)};
  });
  const qv::Target src = upload(scene);
  // The curve is disabled by default, so tone_params fills in the neutral values and only the
  // clamp and the encode are left.
  qv::ToneSettings off;
  qv::ToneSettings on;
  on.enabled = true;
  on.exposure = 0.5;
  on.lift = 0.05;
  on.contrast = 1.2;
  on.saturation = 0.8;
  // The variants build on one another: this one keeps the lift of 0.05 from the settings above,
  // and the checker variant further down has the transparent flag set as well.
  qv::ToneSettings on_plain = on;
  on_plain.contrast = 1;
  on_plain.saturation = 1;
  on_plain.exposure = -1;
  qv::ToneSettings transparent = on;
  transparent.transparent = true;
  qv::ToneSettings checker = transparent;
  checker.checker = true;
  checker.checker_cell = 3;
  struct Row {
    // Pointers to the variants above, which stay alive for the whole loop.
    const qv::ToneSettings* s;
    const char* why;
  } rows[] = {
      {&off, "curve off: clamp and encode only"},
      {&on, "curve, contrast and saturation"},
      {&on_plain, "curve with contrast and saturation at 1"},
      {&transparent, "straight-alpha output"},
      {&checker, "over a checkerboard of 3-pixel cells"},
  };
  for (const Row& r : rows) {
    // A 32-bit float view avoids rounding to binary16, so the comparison can use a tight absolute
    // tolerance of 2e-6.
    qv::Target dst = gpu().texture({16, 16}, WGPUTextureFormat_RGBA32Float, "view");
    run([&](qv::Frame& f) { return passes().tonemap(gpu(), f, src, dst, *r.s); });
    // The model receives the same block as the pass. With equal sizes that block has one tap and
    // an identity fit, so only the colour steps are compared here.
    const auto t = qv::tone_params({16, 16}, {16, 16}, *r.s);
    const Picture got = read(dst);
    int failures = 0;
    for (uint32_t y = 0; y < 16; ++y)
      for (uint32_t x = 0; x < 16; ++x) {
        const Px want = tonemap_model(scene, t, 16, 16, x, y), have = got.at(x, y);
        // The comparison below is negated so that a NaN counts as a mismatch. The counter rises
        // only on a mismatch, and messages stop after six.
        for (int c = 0; c < 4; ++c)
          if (!(std::fabs(want[c] - have[c]) <= 2e-6f) && ++failures <= 6)
            ADD_FAILURE() << r.why << ": (" << x << ", " << y << ") channel " << c << " is " << have[c]
                          << ", the model gives " << want[c];
      }
    EXPECT_EQ(failures, 0) << r.why;
  }
}

TEST_F(PassesGpuTest, ToneMapFitsLetterboxesAndBoxFilters) {
  // Blue alternates between 0 and 1 from column to column, so neighbouring texels differ strongly
  // and a box filter of the wrong width or position shows up.
  const Picture scene = make_picture(32, 16, [](uint32_t x, uint32_t y) {
    return Px{hash01(x, y, 16), 0.5f * hash01(x, y, 17), (x % 2) ? 1.0f : 0.0f, 0.5f + 0.5f * hash01(x, y, 18)};
  });
  const qv::Target src = upload(scene);
  qv::ToneSettings opaque;
  qv::ToneSettings transparent;
  transparent.transparent = true;
  // The source is twice as wide as high. A 16 x 16 view shows it as 16 x 8 with four band rows
  // above and below, 8 x 8 as 8 x 4, and 32 x 32 as 32 x 16 with eight band rows on either side.
  // The 48 x 24 view has the source's own shape and no bands.
  struct Row {
    qv::Size view;
    const qv::ToneSettings* s;
    double taps;
    const char* why;
  } rows[] = {
      {{16, 16}, &opaque, 2, "halved: 2x2 box, black bands above and below"},
      {{16, 16}, &transparent, 2, "transparent letterbox bands are (0, 0, 0, 0)"},
      {{8, 8}, &opaque, 4, "quartered: 4x4 box"},
      {{32, 32}, &opaque, 1, "same width, taller view: one tap, bands"},
      {{48, 24}, &opaque, 1, "enlarged: one bilinear tap"},
  };
  for (const Row& r : rows) {
    const auto t = qv::tone_params({32, 16}, r.view, *r.s);
    // Checked before drawing because the model uses the same block; a wrong tap count would
    // otherwise go wrong in the model and the pass alike.
    ASSERT_EQ(t.taps, r.taps) << r.why;
    qv::Target dst = gpu().texture(r.view, WGPUTextureFormat_RGBA32Float, "view");
    run([&](qv::Frame& f) { return passes().tonemap(gpu(), f, src, dst, *r.s); });
    const Picture got = read(dst);
    int failures = 0, bands = 0;
    for (uint32_t y = 0; y < r.view.height; ++y)
      for (uint32_t x = 0; x < r.view.width; ++x) {
        const Px want = tonemap_model(scene, t, r.view.width, r.view.height, x, y), have = got.at(x, y);
        // A band pixel is recognised by the model's exact result: black with alpha 1, or all zeros
        // for the transparent output.
        if (want == Px{0, 0, 0, r.s->transparent ? 0.0f : 1.0f}) ++bands;
        // The tolerance below is ten times the one used at equal size, as several filtered reads
        // are summed here.
        for (int c = 0; c < 4; ++c)
          if (!(std::fabs(want[c] - have[c]) <= 2e-5f) && ++failures <= 6)
            ADD_FAILURE() << r.why << ": (" << x << ", " << y << ") channel " << c << " is " << have[c]
                          << ", the model gives " << want[c];
      }
    EXPECT_EQ(failures, 0) << r.why;
    // A 2:1 source leaves bands above and below only when the view is higher than half its width.
    // For 48 x 24 this is 24 > 24, so the check is skipped.
    if (r.view.height > r.view.width / 2) {
      EXPECT_GT(bands, 0) << r.why << ": letterbox bands";
    }
  }
}

TEST_F(PassesGpuTest, EmptyTransparentStack) {
  qv::Target scene = gpu().target({8, 8}, "scene");
  // 8-bit views are used here, so the expected result can be stated as exact bytes.
  qv::Target clear_view = gpu().texture({8, 8}, WGPUTextureFormat_RGBA8Unorm, "view");
  qv::Target opaque_view = gpu().texture({8, 8}, WGPUTextureFormat_RGBA8Unorm, "view");
  qv::ToneSettings transparent;
  transparent.transparent = true;
  qv::ToneSettings opaque;
  // The tone map runs once per frame: its program holds one block value.
  run([&](qv::Frame& f) -> qv::Result<void> {
    // The background and the first tone map share a frame, so the tone map reads the scene filled
    // just before it. The second tone map has its own frame and reads the same scene, which keeps
    // its contents.
    QV_TRY(passes().background(gpu(), f, scene, {0, 0, 0, 0}));
    return passes().tonemap(gpu(), f, scene, clear_view, transparent);
  });
  run([&](qv::Frame& f) { return passes().tonemap(gpu(), f, scene, opaque_view, opaque); });
  auto clear = qv::read_pixels(gpu(), clear_view);
  auto black = qv::read_pixels(gpu(), opaque_view);
  // Both results are dereferenced below, so the test has to stop here if either read failed.
  ASSERT_TRUE(clear.ok() && black.ok());
  // The views have equal size and format, so one index serves both. Every fourth byte is alpha,
  // which is 255 in the opaque view; the transparent view is zero throughout.
  for (size_t i = 0; i < clear->size(); ++i) {
    EXPECT_EQ((*clear)[i], std::byte{0}) << "byte " << i;
    EXPECT_EQ((*black)[i], std::byte{static_cast<unsigned char>(i % 4 == 3 ? 255 : 0)}) << "byte " << i;
  }
  EXPECT_EQ(passes().tonemap_programs().size(), 1u) << "one program for the one format";
}

TEST_F(PassesGpuTest, ProgramsPerUseWithinAFrameAndReusedAcrossFrames) {
  const Picture base = make_picture(8, 8, [](uint32_t, uint32_t) { return Px{0.25f, 0.25f, 0.25f, 1}; });
  const Picture layer = make_picture(8, 8, [](uint32_t, uint32_t) { return Px{0.5f, 0.5f, 0.5f, 1}; });
  const qv::Target b = upload(base), l = upload(layer);
  // Draws one composite per gain, all in a single frame and each into its own target, then checks
  // that every target shows its own gain. If the draws shared a uniform block, they would all show
  // the last gain written.
  auto composite_frame = [&](std::vector<double> gains) {
    std::vector<qv::Target> outs;
    for (size_t i = 0; i < gains.size(); ++i) outs.push_back(gpu().target({8, 8}, "scene"));
    // Declared outside the recording so that the count can be checked after the frame is
    // submitted.
    qv::PassCounters counters;
    run([&](qv::Frame& f) -> qv::Result<void> {
      for (size_t i = 0; i < gains.size(); ++i) {
        qv::Placement p;
        p.gain = gains[i];
        QV_TRY(passes().composite(gpu(), f, counters, b, l, outs[i], p));
      }
      return {};
    });
    EXPECT_EQ(counters.composites, gains.size());
    for (size_t i = 0; i < gains.size(); ++i) {
      // The layer is opaque and the mode normal, so it covers the base completely: gain 3 gives
      // 0.5 * 3 = 1.5 whatever the base holds.
      const float g = static_cast<float>(0.5 * gains[i]);
      expect_half_picture(read(outs[i]), [&](uint32_t, uint32_t) { return Px{g, g, g, 1}; },
                          "composite " + std::to_string(i) + " keeps its own gain in a shared frame");
    }
  };
  composite_frame({1, 2, 3});
  ASSERT_EQ(passes().composite_programs().size(), 3u) << "one program per composite of the frame";
  // The address is compared after a shorter frame. A rebuilt or reallocated list would most likely
  // put the first program elsewhere.
  const qv::Effect* first = &passes().composite_programs()[0];
  // One composite uses slot 0 only; the other two programs stay in the list for later frames.
  composite_frame({4});
  EXPECT_EQ(passes().composite_programs().size(), 3u) << "a frame with fewer composites builds none";
  EXPECT_EQ(&passes().composite_programs()[0], first);
  composite_frame({0.5, 1.5, 2.5});
  EXPECT_EQ(passes().composite_programs().size(), 3u) << "a steady frame builds none";

  qv::PassCounters counters;
  std::vector<qv::Target> outs{gpu().target({8, 8}, "mixed"), gpu().target({8, 8}, "mixed")};
  run([&](qv::Frame& f) -> qv::Result<void> {
    // The opacities differ, so the results do too: 0.25 + 0.25 * 0.5 = 0.375 for this one and 0.25
    // + 0.25 * 0.25 = 0.3125 for the next. Both come out right only if each mix keeps its own
    // block.
    QV_TRY(passes().mix(gpu(), f, counters, b, l, outs[0], {0.5, 0.25, 0, 0}));
    return passes().mix(gpu(), f, counters, b, l, outs[1], {0.25, 0.25, 0, 0});
  });
  EXPECT_EQ(counters.mixes, 2u);
  EXPECT_EQ(passes().mix_programs().size(), 2u);
  expect_half_picture(read(outs[0]), [](uint32_t, uint32_t) { return Px{0.375f, 0.375f, 0.375f, 1}; }, "first mix");
  expect_half_picture(read(outs[1]), [](uint32_t, uint32_t) { return Px{0.3125f, 0.3125f, 0.3125f, 1}; },
                      "second mix");

  qv::Target v8 = gpu().texture({8, 8}, WGPUTextureFormat_RGBA8Unorm, "view");
  qv::Target v32 = gpu().texture({8, 8}, WGPUTextureFormat_RGBA32Float, "view");
  // Two tone maps may share a frame here because their formats differ and each format has its own
  // program and block. The second round finds both programs by format, so the list stays at two.
  for (int frame = 0; frame < 2; ++frame)
    run([&](qv::Frame& f) -> qv::Result<void> {
      QV_TRY(passes().tonemap(gpu(), f, b, v8, {}));
      return passes().tonemap(gpu(), f, b, v32, {});
    });
  EXPECT_EQ(passes().tonemap_programs().size(), 2u) << "one tone map per destination format, kept";

  // The labels come from the program descriptions, so a list filled from the wrong description
  // would be noticed here.
  for (const qv::Effect& e : passes().composite_programs()) EXPECT_EQ(e.label(), "qvstudio.composite");
  for (const qv::Effect& e : passes().mix_programs()) EXPECT_EQ(e.label(), "qvstudio.fxmix");
  for (const auto& [format, e] : passes().tonemap_programs()) EXPECT_EQ(e.label(), "qvstudio.tonemap");
}

}  // namespace
