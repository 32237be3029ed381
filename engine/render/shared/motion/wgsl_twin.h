// CPU twins of the pinned steps of the shared motion and library shaders
// (shared/wgsl/reproducibleMath.wgsl, power.wgsl, moves.wgsl,
// rasterField.wgsl, marksReproducible.wgsl): the same f32 steps in the same
// order, fused exactly where the shaders fuse, so that each returns the bits
// the shaders compute. Built without contraction (EXACT_FP). Pure; none
// fails.
#pragma once

#include <array>
#include <cstdint>

namespace qv::motion::twin {

float reproducible_sin(float v);
float reproducible_cos(float v);
float reproducible_exp(float v);

float power_scale(int32_t n);
// log2(x * 2^correction) for a normal x > 0: the logarithm stage of the power.
float power_log2(float x, int32_t correction);
float reproducible_power(float x, float e);

float moves_radius(float x, float y);
float moves_hash(float x, float y);
float moves_noise(float x, float y);
float moves_hit_age(float v);
float moves_hit_gain(float v);
// The pinned fields of movesFieldAt: rings (codes below 1.5, 2.5 to 3.5,
// 4.5 to 5.5), flow and marble (5.5 to 7.5) and sonar (1.5 to 2.5).
float moves_field_at(float code, float nx, float ny, const std::array<float, 4>& driver);

float raster_hash(float x, float y);
float raster_noise(float x, float y);
float raster_distance(float x, float y);
// rasterFieldAt's warp (mode 6) and interference (mode 9) at (nx, ny), phase
// t and tone.
float raster_field(float mode, float scale, float nx, float ny, float t, float tone);

float mark_noise_reproducible(float x, float y, float seed);

}  // namespace qv::motion::twin
