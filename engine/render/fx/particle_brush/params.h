// The particle brush's parameters: its key list, the resolved `Brush` of a
// frame and the packing of the four programs' blocks (`BrushSim`,
// `BrushView` with the orbiting camera, `BrushFade`, `BrushResolve`).
//
// Values are computed in f64 and narrowed by the block writer (the camera in
// f32, as the matrices are written). Pure functions; any thread; nothing here
// fails: unreadable values take their fallbacks.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include <nlohmann/json.hpp>

#include "render/fx/particle_brush/own_keys.h"  // own_keys, key_names and key(), from keys.json
#include "render/gpu/gpu.h"
#include "render/params/params.h"
#include "render/shared/motion/keys.h"
#include "render/uniform/blocks/particle.h"

namespace qv::fx::particle_brush {

inline constexpr std::string_view effect_id = "particleBrush";

inline constexpr uint64_t max_particles = 2'000'000;
// Bytes of one particle record.
inline constexpr uint64_t particle_bytes = 64;
// The fixed simulation step, in document seconds.
inline constexpr double step_s = 1.0 / 60.0;

// One frame's resolved values.
struct Brush {
  double count = 0;  // whole particles, 1,000 .. 2,000,000 and within one storage binding
  double size = 0, stretch = 0, opacity = 0, flow = 0, scale = 0, drift = 0, spring = 0, drag = 0;
  double lifeMin = 0, lifeMax = 0, depth = 0, scatter = 0, orbit = 0, orbitSpeed = 0, zoom = 0;
  double decay = 0, diffuse = 0, tailFade = 0, cut = 0, underlay = 0, emissiveGain = 0;
  double pixel_scale = 1;
};

// The step's values, else the numbers of `defaults` (the effect's render
// defaults entry), else 0, each clamped to its range; "size" scales only a
// fallback by the pixel scale; the count also fits `storage_limit` bytes of
// one storage binding.
Brush resolve_brush(const params::Params& params, const nlohmann::json& defaults, double storage_limit);

// A column-major 4 x 4 matrix of f32 values.
using Mat4 = std::array<float, 16>;

// a x b, every element summed in f64 from the f32 inputs and rounded once.
Mat4 mul(const Mat4& a, const Mat4& b);

// The view-projection of the orbiting camera at document time `t_s` over a
// picture of `aspect` (width / height).
Mat4 camera(const Brush& brush, double t_s, double aspect);

// The "sim" block of one step: at tick `tick`, seeding every particle when
// `reset`, over a source of `source`.
blocks::BrushSim sim_block(const Brush& brush, uint64_t tick, bool reset, Size source);

// The "view" block of a step at tick `tick` over a source of `source`.
blocks::BrushView view_block(const Brush& brush, uint64_t tick, Size source);

blocks::BrushFade fade_block(const Brush& brush, Size source);
blocks::BrushResolve resolve_block(const Brush& brush);

}  // namespace qv::fx::particle_brush
