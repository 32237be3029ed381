// Test support only: the light play's CPU twin. It keeps its own rig,
// fields and read state as the node does and repeats every pass's steps in
// f32, storing into its rgba16float pictures at binary16 as the GPU does.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include <nlohmann/json.hpp>

#include "render/fx/light_play/hearing.h"
#include "render/fx/light_play/params.h"
#include "render/gpu/gpu.h"
#include "render/node/twin_math.h"

namespace qv::fx::light_play::model {

using V4 = std::array<float, 4>;

struct Img {
  uint32_t w = 0, h = 0;
  std::vector<V4> px;
  bool half = true;  // stored at binary16
  Img() = default;
  Img(uint32_t w_, uint32_t h_, bool half_ = true) : w(w_), h(h_), px(size_t(w_) * h_), half(half_) {}
  V4 load(int x, int y) const;
  V4 sample(float u, float v) const;  // bilinear, clamp to edge
  void put(uint32_t x, uint32_t y, V4 v);
};

struct Slot {
  float pos[2]{}, level = 0, on = 0, size = 0, rank = 0, fresh = 0, top = 0;
  float tint[4]{};
  float reach = 0, gain = 0, nearMax = 0, farMax = 0, raysMax = 0, air = 0;
};

struct Rig {
  float white = 0, key = 0, share = 0, reset = 0, picks = 0, first = 0, done = 0, fieldMix = 0;
  float gelA[4]{}, gelB[4]{};
  float peaks[6][4]{};
  Slot slots[6];
};

class Twin {
 public:
  // One frame at `time_s` of the source `src` into an output of `out`.
  std::vector<test::twin::Pixel> frame(const Img& src, Size out, double time_s, const nlohmann::json& values,
                                       const nlohmann::json* sound = nullptr);
  void reset() {
    read_ = {};
    hearing_.reset();
  }
  const Rig& rig() const { return rig_; }

 private:
  void read(const Img& src, const LightLook& look, const ReadPlan& plan);

  Rig rig_;
  std::array<uint32_t, 598> counters_{};
  Size grid_{0, 0};
  Img small_[2], reveal_[2][2], fog_[2][2];
  Img light_, gel_, air_;
  ReadState read_;
  int toggle_ = 0, last_bit_ = 0;
  Hearing hearing_;
};

// The 16-tap cubic B-spline of a map at `uv` (texel centres at i + 0.5).
V4 plain_bicubic(const Img& map, float u, float v);
// The same through four linear taps at the given tap positions.
V4 four_tap(const Img& map, const SmoothTaps& taps);

}  // namespace qv::fx::light_play::model
