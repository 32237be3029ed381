// Test support only: never include this from library code.
//
// The scaffolding of the effects' pixel tests, beside effect_testing.h:
// source pictures, the render defaults as the embedded defaults hold them,
// blocks from values, and a table runner that draws each case through the
// node and compares it with the effect's CPU twin.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "render/gpu/gpu.h"
#include "render/gpu/pass_timing.h"
#include "render/node/effect_testing.h"
#include "render/node/frame.h"
#include "render/node/node.h"
#include "render/node/program.h"
#include "render/node/step_clock.h"
#include "render/params/params.h"

namespace qv::test {

// A picture of `size` from `colour(x, y)`, rows from the top, every channel
// rounded to binary16 so that the upload is exact.
template <class Colour>
std::vector<Rgba> picture(Size size, Colour&& colour) {
  std::vector<Rgba> px;
  px.reserve(static_cast<size_t>(size.width) * size.height);
  for (uint32_t y = 0; y < size.height; ++y) {
    for (uint32_t x = 0; x < size.width; ++x) {
      const Rgba c = colour(x, y);
      px.push_back({half(c[0]), half(c[1]), half(c[2]), half(c[3])});
    }
  }
  return px;
}

// The same from `colour(fx, fy)`, fx and fy the pixel's place in the pixels
// of a `full` picture: a picture of another size is the same one scaled.
template <class Colour>
std::vector<Rgba> scaled_picture(Size size, Size full, Colour&& colour) {
  const float k = static_cast<float>(full.width) / static_cast<float>(size.width);
  return picture(size, [&](uint32_t x, uint32_t y) {
    return colour(static_cast<float>(x) * k, static_cast<float>(y) * k);
  });
}

// The cover of the rows most test pictures end with: the last but one row
// half covered, the last uncovered, every other row opaque.
inline float cover_rows(Size size, uint32_t y) {
  return y + 2 == size.height ? 0.5f : y + 1 == size.height ? 0.0f : 1.0f;
}

// Smooth hills of tone with a coloured patch in the top left, over the
// cover rows.
std::vector<Rgba> hills_picture(Size size);

// Tones over every zone of a diagonal ramp, a bright disc, a dark block from
// row `dark_top` to row 20, a half-covered band from row `band_top` down and
// an uncovered corner, placed in the pixels of a `full` picture (32 x 24):
// a picture of another size is the same one scaled.
std::vector<Rgba> zones_picture(Size size, Size full, float dark_top, float band_top);

// The entry of `effect_id` in the embedded render defaults with `over`
// merged in; a test fails when the entry is missing.
nlohmann::json render_defaults(std::string_view effect_id, const nlohmann::json& over = nlohmann::json::object());

// The registry's node of an effect as its test knows it: the id, how many
// typed keys it reads and whether it keeps state between frames.
inline void expect_node_is(const Node& node, std::string_view id, size_t key_count, bool stateful = false) {
  EXPECT_EQ(node.id(), id);
  const std::optional<params::KeyList> keys = node.keys();
  ASSERT_TRUE(keys.has_value()) << id << " reads typed parameters";
  EXPECT_EQ(keys->size(), key_count) << id;
  EXPECT_EQ(node.stateful(), stateful) << id;
}

// The kinds of host pictures the node asks for, in order.
inline void expect_host_kinds(const Node& node, std::initializer_list<std::string_view> kinds) {
  const std::span<const std::string_view> got = node.host_kinds();
  EXPECT_EQ(std::vector<std::string_view>(got.begin(), got.end()), std::vector<std::string_view>(kinds))
      << node.id();
}

// Two pictures alike bit for bit (-0 is not +0); a failure names the first
// pixel that differs.
inline void expect_same_bits(std::span<const Rgba> got, std::span<const Rgba> want, std::string_view what) {
  ASSERT_EQ(got.size(), want.size()) << what;
  for (size_t i = 0; i < got.size(); ++i)
    if (std::memcmp(got[i].data(), want[i].data(), sizeof(Rgba)) != 0) {
      ADD_FAILURE() << what << ": pixel " << i << " is " << ::testing::PrintToString(got[i]) << ", want "
                    << ::testing::PrintToString(want[i]);
      return;
    }
}

// The labels of the passes `run` records, in order (pass timing is on
// meanwhile: every pass is submitted and waited for on its own).
template <class Run>
std::vector<std::string> pass_labels(Run&& run) {
  pass_timing::enable(true);
  run();
  pass_timing::enable(false);
  std::vector<std::string> labels;
  for (const pass_timing::PassTime& t : pass_timing::taken()) labels.push_back(t.label);
  return labels;
}

inline bool has_label(const std::vector<std::string>& labels, std::string_view label) {
  return std::find(labels.begin(), labels.end(), label) != labels.end();
}

// One row of a pixel table: what it shows, the step's values, the frame's
// time and the sound-moves block the host prepared (nothing: none). A test
// with other columns keeps a case of its own with these members.
struct EffectCase {
  const char* why;
  nlohmann::json values;
  double time_s = 0;
  std::optional<std::array<float, 68>> moves;
  bool canvas = false;  // drawn from the test's smaller (canvas) source
};

// The clock a case is drawn with: no document loop, the case's moves block.
StepClock clock_of(const std::optional<std::array<float, 68>>& moves);

// The step's values in key order, as the node reads them.
params::Params params_of(params::KeyList keys, const nlohmann::json& values);

// The block `pack_params` makes of `values` for a 40 x 20 output over a
// picture of `source`, without a document loop.
template <class Pack>
auto pack_of(params::KeyList keys, Pack pack_params, const nlohmann::json& values, Size source, double time_s) {
  return pack_params(params_of(keys, values), Size{40, 20}, source, false, time_s, 0);
}

// The blocks the node starts a frame of `values` from (the moves block
// refused: a test failure and the empty blocks).
FrameStart start_of(params::KeyList keys, std::string_view effect_id, const nlohmann::json& values, double time_s,
                    const StepClock& clock);

// How close the GPU must come to the twin: each channel within `abs` plus
// `rel` of the twin's value, with fewer than `most_fragile` pixels skipped.
struct Tolerance {
  float abs = 0;
  float rel = 0;
  size_t most_fragile = 0;
};

// What the twin of one case is computed from.
template <class Case = EffectCase>
struct TwinInput {
  const Case& c;
  const params::Params& params;
  const FrameStart& start;
  const StepClock& clock;  // the clock the node draws the case with
};

// The moves block of a case; nothing for a case without that column.
template <class Case>
std::optional<std::array<float, 68>> moves_of(const Case& c) {
  if constexpr (requires { c.moves; })
    return c.moves;
  else
    return std::nullopt;
}

// The layer picture a case hands the node with the step clock; nothing for
// a case without that column.
template <class Case>
std::optional<Target> picture_of(const Case& c) {
  if constexpr (requires { c.picture; })
    return c.picture;
  else
    return std::nullopt;
}

// Draws each case through `node.apply` into a fresh target of `size` and
// compares it with `twin(TwinInput)`, an optional vector of pixels with
// `rgba` and `fragile`: nothing from the twin is a failure (it does not
// cover the case). `prepare(case)` runs first: it hands the node what the
// case needs (an atlas, host pictures) and answers the source to read. A
// mismatch names the case and the first differing pixel; the fragile count
// is checked against the bound.
template <class Case, class Prepare, class Twin>
  requires std::invocable<Prepare&, const Case&>
void expect_cases_match_twin(Gpu& gpu, Node& node, Prepare&& prepare, Size size, std::span<const Case> cases,
                             Tolerance tol, Twin&& twin) {
  const std::optional<params::KeyList> keys = node.keys();
  ASSERT_TRUE(keys.has_value()) << node.id() << " reads typed parameters";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    const Target& source = prepare(c);
    if (::testing::Test::HasFatalFailure()) return;
    StepClock clock = clock_of(moves_of(c));
    clock.picture = picture_of(c);
    auto got = apply_node(gpu, node, source, size, c.values, c.time_s, clock);
    ASSERT_TRUE(got.ok()) << c.why << ": " << got.message();
    const params::Params p = params_of(*keys, c.values);
    const FrameStart start = start_of(*keys, node.id(), c.values, c.time_s, clock);
    const auto want = twin(TwinInput<Case>{c, p, start, clock});
    ASSERT_TRUE(want.has_value()) << c.why << ": the twin covers this case";
    const PixelMatch match = expect_pixels_near(*got, *want, size.width, tol.abs, tol.rel);
    EXPECT_LT(match.fragile, tol.most_fragile) << c.why << ": most pixels are compared";
  }
}

template <class Case, class Prepare, class Twin>
  requires std::invocable<Prepare&, const Case&>
void expect_cases_match_twin(Gpu& gpu, Node& node, Prepare&& prepare, Size size, const std::vector<Case>& cases,
                             Tolerance tol, Twin&& twin) {
  expect_cases_match_twin(gpu, node, std::forward<Prepare>(prepare), size, std::span<const Case>(cases), tol,
                          std::forward<Twin>(twin));
}

// The same with one source for every case.
template <class Case, class Twin>
void expect_cases_match_twin(Gpu& gpu, Node& node, const Target& source, Size size, const std::vector<Case>& cases,
                             Tolerance tol, Twin&& twin) {
  expect_cases_match_twin(
      gpu, node, [&](const Case&) -> const Target& { return source; }, size, std::span<const Case>(cases), tol,
      std::forward<Twin>(twin));
}

// A program text edit for a test-facing node: the line from `start` to its
// end replaced by `with`. `found` tells whether `start` was in the text
// exactly once (else the text is kept).
ProgramEdit line_cut(std::string start, std::string with, bool& found);

}  // namespace qv::test
