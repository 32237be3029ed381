// Test support only: the CPU twin of the capsule cloud's layout walk and of
// its marks and resolve passes at rest (field motion off), in f32
// step for step as the shaders compute them.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "render/gpu/gpu.h"
#include "render/node/twin_math.h"
#include "render/uniform/blocks/overlay.h"
#include "render/uniform/blocks/shared.h"

namespace qv::fx::capsule_cloud::model {

using test::twin::Pixel;
using V4 = std::array<float, 4>;

// A picture as the shaders read it: texels row by row.
struct Picture {
  Size size;
  std::vector<V4> texels;
  V4 at(int x, int y) const;  // clamped to the picture
};

struct Record {
  V4 c0{}, c1{}, c2{}, c3{};
};

struct Walk {
  std::vector<Record> records;  // rows * slots; slots past a run's count hold zeros
  std::vector<V4> runs;         // one header per row
};

Walk walk(const blocks::CapsuleParams& block, const Picture& layout, const Picture& words);

// The resolved output: plate, pills and words blended premultiplied (four
// samples a pixel below a pixel scale of 1), then made straight. Of the
// field motion only the cascade with the field mode off is modelled: each
// pill scaled by its tone and shown once the cascade front has passed it.
std::vector<Pixel> draw(const blocks::CapsuleParams& block, const blocks::FieldParams& field, const Walk& walked,
                        const Picture& source, const Picture& words, const Picture& atlas, bool restore);

}  // namespace qv::fx::capsule_cloud::model
