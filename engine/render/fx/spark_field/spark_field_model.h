// Test support: the CPU twin of the spark field's passes, texel by texel in
// 32-bit floats, each work target rounded to its format.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include <nlohmann/json.hpp>

#include "render/gpu/gpu.h"
#include "render/node/twin_math.h"
#include "render/params/params.h"
#include "render/uniform/blocks/shared.h"

namespace qv::fx::spark_field::model {

using Rgba = std::array<float, 4>;

using Pixel = qv::test::twin::Pixel;

struct Img {
  Size size{1, 1};
  std::vector<Rgba> px;
  Rgba at(int x, int y) const;
};

// A host picture: its texels and its info.
struct Picture {
  Img img;
  nlohmann::json head;
};

// What the history looks keep between frames, as the node keeps it.
struct State {
  struct Look {
    std::optional<double> last;
    bool flip = false;
    std::array<Img, 2> targets;  // A and B
  };
  std::array<Look, 2> looks;  // dustfall, phosphor
};

struct Input {
  const std::vector<Rgba>& source;
  Size size;
  const params::Params& params;
  double t = 0;  // the effect clock
  const Picture& matte;
  const Picture& cut;
  State& state;
};

// The output of one frame without sound moves.
std::vector<Pixel> draw(const Input& in);

// The finished frame `picture` answering the sound moves `block`, areas
// picked on `source`, as the shared moves post pass draws it (shift cell 8,
// straight alpha). Sets `supported` false for a field the motion model has
// no twin of.
std::vector<Pixel> moves(const std::vector<Pixel>& picture, const std::vector<Rgba>& source, Size size,
                         const blocks::MovesParams& block, bool& supported);

}  // namespace qv::fx::spark_field::model
