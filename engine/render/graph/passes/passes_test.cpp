// The passes' block values and name tables, without a GPU.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "render/graph/passes/passes.h"

namespace {

using nlohmann::json;

// Matching is exact, including case and spelling. Unknown names share code 0 with "normal", so a
// misspelling blends normally. blend1 in the CPU model switches on these same numbers.
TEST(PassNames, BlendCodesFollowTheFixedTable) {
  struct Row {
    const char* name;
    uint32_t code;
  } rows[] = {
      {"normal", 0},      {"add", 1},         {"screen", 2},      {"multiply", 3},    {"overlay", 4},
      {"darken", 5},      {"lighten", 6},     {"color-dodge", 7}, {"color-burn", 8},  {"hard-light", 9},
      {"soft-light", 10}, {"difference", 11}, {"exclusion", 12},  {"Normal", 0},      {"colour-dodge", 0},
      {"", 0},
  };
  for (const Row& r : rows) EXPECT_EQ(qv::blend_code(r.name), r.code) << r.name;
}

// Codes 1 to 3 select a brightness ramp in the model's tone_mask, and 4 selects edge_mask. An
// unknown name gives 0, which leaves the whole picture affected.
TEST(PassNames, TonalRangeCodesFollowTheFixedTable) {
  struct Row {
    const char* name;
    uint32_t code;
  } rows[] = {{"all", 0}, {"highlights", 1}, {"midtones", 2}, {"shadows", 3}, {"edges", 4}, {"edge", 0}, {"", 0}};
  for (const Row& r : rows) EXPECT_EQ(qv::tonal_range_code(r.name), r.code) << r.name;
}

// Each field falls back to its own default when its type or name does not fit, without rejecting
// the rest of the object.
TEST(ReadMix, DefaultsAndTypes) {
  struct Row {
    json mix;
    double opacity, softness;
    uint32_t mode, appears;
    // Expected to be true when the mix would leave the effect output unchanged: normal blend, all
    // tones and opacity of at least 1. Softness alone does not alter it.
    bool identity;
    const char* why;
  } rows[] = {
      {json::object(), 1, 0.25, 0, 0, true, "empty object: every default"},
      {json(nullptr), 1, 0.25, 0, 0, true, "not an object"},
      {json{{"opacity", 0.5}}, 0.5, 0.25, 0, 0, false, "opacity below 1 is a mix"},
      {json{{"opacity", 2}, {"blend", "normal"}}, 2, 0.25, 0, 0, true, "opacity above 1 with normal/all"},
      {json{{"opacity", "0.5"}}, 1, 0.25, 0, 0, true, "a text opacity is not taken"},
      {json{{"blend", "screen"}}, 1, 0.25, 2, 0, false, "a blend mode other than normal"},
      {json{{"blend", "bogus"}, {"appears", "nowhere"}}, 1, 0.25, 0, 0, true, "unknown names give 0"},
      {json{{"blend", 3}}, 1, 0.25, 0, 0, true, "a numeric blend is not a name"},
      {json{{"appears", "edges"}, {"softness", 0}}, 1, 0, 0, 4, false, "a tonal range other than all"},
      {json{{"softness", true}}, 1, 0.25, 0, 0, true, "a boolean softness is not taken"},
  };
  for (const Row& r : rows) {
    qv::MixSettings s = qv::read_mix(r.mix);
    // Opacity is kept as given, so 2 stays 2 here; mix_model clamps it when it forms the weight.
    EXPECT_EQ(s.opacity, r.opacity) << r.why;
    EXPECT_EQ(s.softness, r.softness) << r.why;
    EXPECT_EQ(s.mode, r.mode) << r.why;
    EXPECT_EQ(s.appears, r.appears) << r.why;
    EXPECT_EQ(s.identity(), r.identity) << r.why;
  }
}

TEST(MixParams, TexelOfTheEffectOutput) {
  // The fields are given in the order opacity, softness, mode, appears. The 8 x 4 size then gives
  // texels of 1/8 and 1/4, which are exact in binary, so plain equality works.
  qv::MixSettings s{0.5, 0.1, 9, 2};
  auto p = qv::mix_params(s, {8, 4});
  EXPECT_EQ(p.mode, 9);
  EXPECT_EQ(p.appears, 2);
  EXPECT_EQ(p.opacity, 0.5);
  EXPECT_EQ(p.softness, 0.1);
  EXPECT_EQ(p.texel.x, 0.125);
  EXPECT_EQ(p.texel.y, 0.25);
  auto empty = qv::mix_params(s, {0, 0});
  EXPECT_EQ(empty.texel.x, 1) << "a zero side counts as 1";
  EXPECT_EQ(empty.texel.y, 1);
}

TEST(CompositeParams, PlacementRows) {
  qv::Placement full;
  full.opacity = 0.5;
  full.gain = 2;
  full.mode = 11;
  auto f = qv::composite_params(full);
  EXPECT_EQ(f.projective, 0);
  EXPECT_EQ(f.mode, 11);
  EXPECT_EQ(f.opacity, 0.5);
  EXPECT_EQ(f.gain, 2);
  // Without a plane the matrix is the identity, so frame coordinates map straight onto the layer.
  EXPECT_EQ(f.h0.x, 1);
  EXPECT_EQ(f.h1.y, 1);
  EXPECT_EQ(f.h2.z, 1);
  EXPECT_EQ(f.h0.w + f.h1.w + f.h2.w, 0) << "full frame has no depth";

  qv::Plane plane;
  // The rows are easy to trace. At u = v = 0.5 the divisor is 0.25 * 0.5 + 1 = 1.125, and both
  // projected coordinates are 0.5 / 1.125, about 0.444, which is inside the layer.
  plane.h = {{{2, 0, -0.5}, {0, 3, -1}, {0.25, 0, 1}}};
  // The NaN sits in the middle entry, so the test shows that it is replaced alone while its
  // neighbours 0.5 and 2 pass through.
  plane.depth = {{0.5, std::numeric_limits<double>::quiet_NaN(), 2}};
  qv::Placement projected;
  projected.plane = plane;
  auto p = qv::composite_params(projected);
  EXPECT_EQ(p.projective, 1);
  EXPECT_EQ(p.h0.x, 2);
  EXPECT_EQ(p.h0.z, -0.5);
  EXPECT_EQ(p.h1.y, 3);
  EXPECT_EQ(p.h2.x, 0.25);
  EXPECT_EQ(p.h0.w, 0.5) << "depth row in the w lanes";
  EXPECT_EQ(p.h1.w, 0) << "a NaN depth entry becomes 0";
  EXPECT_EQ(p.h2.w, 2);

  plane.depth.reset();
  // The plane has to be assigned again after its depth is dropped, so that this call sees the
  // change. The expected row (0, 0, 1) gives depth 1 at every point, which passes the model's
  // limit of 0.01.
  projected.plane = plane;
  auto nd = qv::composite_params(projected);
  EXPECT_EQ(nd.h0.w, 0) << "no depth row: constant depth 1";
  EXPECT_EQ(nd.h1.w, 0);
  EXPECT_EQ(nd.h2.w, 1);
}

TEST(ToneParams, FitRows) {
  qv::ToneSettings off;
  qv::ToneSettings checker;
  checker.checker = true;
  checker.checker_cell = 0.25;
  struct Row {
    qv::Size source, view;
    const qv::ToneSettings* settings;
    double scale_x, scale_y, bias_x, bias_y, foot_x, foot_y, taps;
    const char* why;
  } rows[] = {
      {{16, 8}, {16, 8}, &off, 1, 1, 0, 0, 1.0 / 16, 1.0 / 8, 1, "equal sizes sample each texel once"},
      {{1920, 1080}, {700, 700}, &off, 1, 700.0 / 393.75, 0, (700 - 393.75) * -0.5 / 393.75, 1.0 / 700,
       (700.0 / 393.75) / 700, 3, "letterboxed above and below, three taps"},
      {{8, 8}, {32, 16}, &off, 2, 1, -0.5, 0, 2.0 / 32, 1.0 / 16, 1, "enlarging takes one tap"},
      {{256, 16}, {16, 16}, &off, 1, 16, 0, -7.5, 1.0 / 16, 1, 12, "16 to 1 is capped at 12 taps"},
      {{256, 16}, {16, 16}, &checker, 1, 16, 0, -7.5, 1.0 / 16, 1, 4, "with the checker at 4 taps"},
      {{0, 0}, {1, 1}, &off, 1, 1, 0, 0, 1, 1, 1, "a zero source counts as 1 x 1"},
  };
  for (const Row& r : rows) {
    auto p = qv::tone_params(r.source, r.view, *r.settings);
    // Scale, bias and footprint come from divisions, so they get a small tolerance. Taps and view
    // size are whole numbers and must match exactly.
    EXPECT_NEAR(p.fitScale.x, r.scale_x, 1e-12) << r.why;
    EXPECT_NEAR(p.fitScale.y, r.scale_y, 1e-12) << r.why;
    EXPECT_NEAR(p.fitBias.x, r.bias_x, 1e-12) << r.why;
    EXPECT_NEAR(p.fitBias.y, r.bias_y, 1e-12) << r.why;
    EXPECT_NEAR(p.footprint.x, r.foot_x, 1e-12) << r.why;
    EXPECT_NEAR(p.footprint.y, r.foot_y, 1e-12) << r.why;
    EXPECT_EQ(p.taps, r.taps) << r.why;
    EXPECT_EQ(p.viewSize.x, r.view.width) << r.why;
    EXPECT_EQ(p.viewSize.y, r.view.height) << r.why;
  }
}

// One settings object is changed between calls, so the order matters: the second half relies on
// the exposure, lift, contrast, saturation and cell set at the top.
TEST(ToneParams, CurveAndOutputSettings) {
  qv::ToneSettings s;
  s.exposure = 0.5;
  s.lift = 0.1;
  s.contrast = 1.3;
  s.saturation = 0.7;
  s.checker_cell = 12;
  s.enabled = false;
  s.transparent = true;
  auto off = qv::tone_params({4, 4}, {4, 4}, s);
  EXPECT_EQ(off.curve, 0);
  EXPECT_EQ(off.exposure, 0) << "disabled: no exposure, lift, contrast or saturation";
  EXPECT_EQ(off.lift, 0);
  // The neutral value for contrast and saturation is 1, not 0. tone_curve skips both steps at
  // exactly 1.
  EXPECT_EQ(off.contrast, 1);
  EXPECT_EQ(off.saturation, 1);
  EXPECT_EQ(off.transparent, 1);
  EXPECT_EQ(off.checker, 0) << "checker off whatever the cell";

  s.enabled = true;
  s.checker = true;
  s.transparent = false;
  auto on = qv::tone_params({4, 4}, {4, 4}, s);
  EXPECT_EQ(on.curve, 1);
  EXPECT_EQ(on.exposure, 0.5);
  EXPECT_EQ(on.lift, 0.1);
  EXPECT_EQ(on.contrast, 1.3);
  EXPECT_EQ(on.saturation, 0.7);
  EXPECT_EQ(on.transparent, 0);
  EXPECT_EQ(on.checker, 12);
  s.checker_cell = 0;
  // The checker parameter is both switch and cell size: tonemap_model tests it against 0.5 and
  // divides by it. The minimum of 1 therefore keeps the checker on when the cell is 0.
  EXPECT_EQ(qv::tone_params({4, 4}, {4, 4}, s).checker, 1) << "the cell is at least one pixel";
}

}  // namespace
