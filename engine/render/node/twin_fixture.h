// Test support only: never include this from library code.
//
// GPU test fixtures for one effect checked against its CPU twin: the node
// from the registry, its source pictures, and the table runner over them.
// `TwinFixture` holds a source of the output's size and a canvas of half
// that size (a case's `canvas` picks it); `RasterFixture` holds the three
// sources of raster_sources.h (a case's `raster` picks one).
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "render/gpu/gpu_testing.h"
#include "render/js/js.h"
#include "render/node/effect_kit.h"
#include "render/node/raster_sources.h"
#include "render/node/registry.h"

namespace qv::test {

class TwinFixture : public GpuTest {
 protected:
  // Builds the node of `id` and uploads `picture` at `size` and at half size.
  template <class Picture>
  void open(std::string_view id, Size size, Picture&& picture) {
    size_ = size;
    half_ = {size.width / 2, size.height / 2};
    pixels_ = picture(size_);
    small_pixels_ = picture(half_);
    node_ = qv::node(gpu(), id);
    ASSERT_TRUE(node_) << id;
    auto up = upload_half(gpu(), size_, pixels_, "test.twin.source");
    ASSERT_TRUE(up.ok()) << up.message();
    source_ = *up;
    auto small = upload_half(gpu(), half_, small_pixels_, "test.twin.canvas");
    ASSERT_TRUE(small.ok()) << small.message();
    canvas_ = *small;
  }

  Result<std::vector<Rgba>> draw(const nlohmann::json& values, double time_s = 0, const StepClock& clock = {},
                                 bool canvas = false) {
    return apply_node(gpu(), *node_, canvas ? canvas_ : source_, size_, values, time_s, clock);
  }

  // Through another node of the effect (one the test built), over `source`
  // when given, else over the source picture.
  Result<std::vector<Rgba>> draw_with(Node& node, const nlohmann::json& values, double time_s = 0,
                                      const Target* source = nullptr, const StepClock& clock = {}) {
    return apply_node(gpu(), node, source ? *source : source_, size_, values, time_s, clock);
  }

  // A picture of the test's own, uploaded at `at` (the output's size when
  // empty); a failed upload fails the test.
  Target upload(const std::vector<Rgba>& px, Size at = {}) {
    if (at.width == 0) at = size_;
    auto up = upload_half(gpu(), at, px, "test.twin.picture");
    EXPECT_TRUE(up.ok()) << up.message();
    return up.ok() ? *up : Target{};
  }

  // The node and `other` draw `values` alike, bit for bit, at the output's
  // pixel scale and with 2 x 2 sub-samples, with the `clock` given, over
  // `source` when given, else over the source picture. With `node_pass`
  // given, the node records a pass of that label and `other` none.
  void expect_same_pixels(Node& other, const nlohmann::json& values, double time_s,
                          std::string_view node_pass = {}, const StepClock& clock = {},
                          const Target* source = nullptr) {
    for (double scale : {1.0, 0.5}) {
      const nlohmann::json v = scale == 1.0 ? values : js::merge(values, {{"__pixelScale", scale}});
      std::optional<Result<std::vector<Rgba>>> one, many;
      const std::vector<std::string> one_passes =
          pass_labels([&] { one.emplace(draw_with(*node_, v, time_s, source, clock)); });
      const std::vector<std::string> many_passes =
          pass_labels([&] { many.emplace(draw_with(other, v, time_s, source, clock)); });
      ASSERT_TRUE(one->ok()) << one->message();
      ASSERT_TRUE(many->ok()) << many->message();
      const std::string what = v.dump() + " at pixel scale " + std::to_string(scale);
      expect_same_bits(**one, **many, what);
      if (node_pass.empty()) continue;
      EXPECT_TRUE(has_label(one_passes, node_pass)) << what << ": no pass " << node_pass;
      EXPECT_FALSE(has_label(many_passes, node_pass)) << what << ": the other node drew " << node_pass;
    }
  }

  // `twin(input, source pixels, source size)` answers the case's pixels.
  template <class Case, class Twin>
  void check(const std::vector<Case>& cases, Tolerance tol, Twin&& twin) {
    expect_cases_match_twin(
        gpu(), *node_, [&](const Case& c) -> const Target& { return c.canvas ? canvas_ : source_; }, size_,
        cases, tol, [&](const auto& in) {
          return twin(in, in.c.canvas ? small_pixels_ : pixels_, in.c.canvas ? half_ : size_);
        });
  }

  Size size_{}, half_{};
  std::vector<Rgba> pixels_, small_pixels_;
  Target source_, canvas_;
  std::unique_ptr<Node> node_;
};

class RasterFixture : public GpuTest {
 protected:
  // Builds the node of `id` and uploads `picture` at the three raster sizes
  // of an output of `size`.
  template <class Picture>
  void open(std::string_view id, Size size, Picture&& picture) {
    size_ = size;
    node_ = qv::node(gpu(), id);
    ASSERT_TRUE(node_) << id;
    auto up = RasterSources::upload(gpu(), size, picture, "test.raster.source");
    ASSERT_TRUE(up.ok()) << up.message();
    sources_ = std::move(*up);
  }

  Result<std::vector<Rgba>> draw(const nlohmann::json& values, double time_s = 0, const StepClock& clock = {},
                                 Raster raster = Raster::same) {
    return apply_node(gpu(), *node_, sources_.target_of(raster), size_, values, time_s, clock);
  }

  // `twin(input, source pixels, source size)` answers the case's pixels.
  template <class Case, class Twin>
  void check(const std::vector<Case>& cases, Tolerance tol, Twin&& twin) {
    expect_cases_match_twin(
        gpu(), *node_, [&](const Case& c) -> const Target& { return sources_.target_of(c.raster); }, size_, cases,
        tol, [&](const auto& in) {
          return twin(in, sources_.pixels_of(in.c.raster), raster_size(in.c.raster, size_));
        });
  }

  Size size_{};
  RasterSources sources_;
  std::unique_ptr<Node> node_;
};

}  // namespace qv::test
