// Test support only: never include this from library code.
//
// Stacks drawn through the exported functions, as a host calls them: an engine
// with a home folder of its own, float pictures in and out.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "plugin/engine/quorvel_engine.h"

namespace qv::test {

// Straight RGBA floats, rows top to bottom, no padding.
struct Picture {
  uint32_t width = 0, height = 0;
  std::vector<float> px;

  float* at(uint32_t x, uint32_t y) { return &px[(size_t{y} * width + x) * 4]; }
  const float* at(uint32_t x, uint32_t y) const { return &px[(size_t{y} * width + x) * 4]; }
};

// Each pixel's colour from its position; alpha 1.
inline Picture picture(uint32_t width, uint32_t height,
                       const std::function<std::array<float, 3>(uint32_t, uint32_t)>& rgb) {
  Picture p{width, height, std::vector<float>(size_t{width} * height * 4)};
  for (uint32_t y = 0; y < height; ++y)
    for (uint32_t x = 0; x < width; ++x) {
      const auto c = rgb(x, y);
      float* o = p.at(x, y);
      o[0] = c[0], o[1] = c[1], o[2] = c[2], o[3] = 1;
    }
  return p;
}

// One grey level everywhere; alpha 1.
inline Picture flat(uint32_t width, uint32_t height, float v) {
  return picture(width, height, [v](uint32_t, uint32_t) { return std::array<float, 3>{v, v, v}; });
}

// Level `left` in the columns before `split` and `right` from it on, each
// channel that level times its `tint` (grey by default); alpha 1.
inline Picture halves(uint32_t width, uint32_t height, uint32_t split, float left, float right,
                      std::array<float, 3> tint = {1, 1, 1}) {
  return picture(width, height, [=](uint32_t x, uint32_t) {
    const float v = x < split ? left : right;
    return std::array<float, 3>{v * tint[0], v * tint[1], v * tint[2]};
  });
}

// A stack of the given steps (JSON objects, comma separated) with the tone map off.
inline std::string stack_of(std::string_view steps) {
  return std::string(R"({"doc": {"tonemap": {"enabled": false}}, "steps": [)") + std::string(steps) + "]}";
}

// A stack of one step with these parameters.
inline std::string step_stack(std::string_view id, std::string_view params) {
  return stack_of(std::string(R"({"id": ")") + std::string(id) + R"(", "params": )" + std::string(params) + "}");
}

// How far a rendered picture strays from its input: the pixels whose red
// moved by more than 0.02, and the distinct reds (in 1/255 steps) it holds.
// A test fails when a red is not finite.
struct RedSpread {
  int changed = 0;
  size_t reds = 0;
};

inline RedSpread red_spread(const std::vector<float>& out, const Picture& in) {
  std::set<int> reds;
  RedSpread s;
  for (size_t i = 0; i < in.px.size() / 4 && i * 4 < out.size(); ++i) {
    EXPECT_TRUE(std::isfinite(out[i * 4])) << i;
    reds.insert(static_cast<int>(std::lround(out[i * 4] * 255)));
    if (std::fabs(out[i * 4] - in.px[i * 4]) > 0.02f) ++s.changed;
  }
  s.reds = reds.size();
  return s;
}

// An engine whose HOME is a fresh folder, removed with it, so that no test
// reads or writes the user's own settings.
class RoadEngine {
 public:
  RoadEngine() {
    static int count = 0;
    home_ = std::filesystem::temp_directory_path() /
            ("qv_road_" + std::to_string(::getpid()) + "_" + std::to_string(count++));
    std::filesystem::create_directories(home_);
    ::setenv("HOME", home_.c_str(), 1);
    engine_ = qv_engine_new();
    if (engine_ == nullptr) ADD_FAILURE() << "qv_engine_new failed";
  }
  ~RoadEngine() {
    if (engine_ != nullptr) qv_engine_free(engine_);
    std::error_code ignored;
    std::filesystem::remove_all(home_, ignored);
  }
  RoadEngine(const RoadEngine&) = delete;
  RoadEngine& operator=(const RoadEngine&) = delete;

  QvEngine* get() const { return engine_; }

  ::testing::AssertionResult set(const std::string& stack) {
    if (engine_ == nullptr) return ::testing::AssertionFailure() << "no engine";
    if (qv_engine_set(engine_, stack.c_str()) != 0)
      return ::testing::AssertionFailure() << "qv_engine_set: " << qv_engine_last_error(engine_);
    return ::testing::AssertionSuccess();
  }

  // Renders the stack set last; a failure is reported and leaves -1 in every value.
  std::vector<float> render(const Picture& in, int32_t transfer = 0, double seconds = 0) {
    std::vector<float> out(in.px.size(), -1);
    if (engine_ == nullptr) return out;
    const size_t row = size_t{in.width} * 16;
    if (qv_engine_render_rgba32f(engine_, in.px.data(), row, out.data(), row, in.width, in.height, transfer, 0,
                                 seconds) != 0)
      ADD_FAILURE() << "qv_engine_render_rgba32f: " << qv_engine_last_error(engine_);
    return out;
  }

  // Sets the stack, then renders it.
  std::vector<float> draw(const std::string& stack, const Picture& in, int32_t transfer = 0, double seconds = 0) {
    if (auto set_ok = set(stack); !set_ok) {
      ADD_FAILURE() << set_ok.message();
      return std::vector<float>(in.px.size(), -1);
    }
    return render(in, transfer, seconds);
  }

 private:
  std::filesystem::path home_;
  QvEngine* engine_ = nullptr;
};

}  // namespace qv::test
