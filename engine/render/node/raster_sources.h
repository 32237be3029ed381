// Test support only: never include this from library code.
//
// The three sources an effect's pixel table draws from: a picture of the
// output's size, and the document canvas at twice (render scale 0.5) and at
// half (render scale 2) the output's size, with the cases that name one.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "render/gpu/gpu.h"
#include "render/node/effect_testing.h"

namespace qv::test {

enum class Raster { same, large, small };

inline Size raster_size(Raster r, Size output) {
  if (r == Raster::large) return {output.width * 2, output.height * 2};
  if (r == Raster::small) return {output.width / 2, output.height / 2};
  return output;
}

// A pixel-table row that names its source.
struct RasterCase {
  const char* why;
  nlohmann::json values;
  double time_s = 0;
  std::optional<std::array<float, 68>> moves;
  Raster raster = Raster::same;
};

// The pictures of `make(size)` at the three sizes, and their uploads.
struct RasterSources {
  Size output;
  std::vector<std::vector<Rgba>> pixels;
  std::vector<Target> targets;

  const std::vector<Rgba>& pixels_of(Raster r) const { return pixels[static_cast<size_t>(r)]; }
  const Target& target_of(Raster r) const { return targets[static_cast<size_t>(r)]; }

  template <class Make>
  static Result<RasterSources> upload(Gpu& gpu, Size output, Make&& make, std::string_view label) {
    RasterSources s{output, {}, {}};
    for (Raster r : {Raster::same, Raster::large, Raster::small}) {
      const Size size = raster_size(r, output);
      s.pixels.push_back(make(size));
      auto up = upload_half(gpu, size, s.pixels.back(), label);
      if (!up.ok()) return up.error();
      s.targets.push_back(*up);
    }
    return s;
  }
};

}  // namespace qv::test
