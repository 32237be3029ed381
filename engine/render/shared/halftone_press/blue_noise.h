// The halftone press's blue-noise grain: a rank for every point of a square
// torus by the void-and-cluster method, and the grain tile's texel bytes.
//
// Pure functions; any thread; deterministic (the same table on every run).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace qv::shared::halftone_press {

inline constexpr uint32_t grain_side = 64;
inline constexpr uint32_t grain_initial_draws = 410;

// Ranks of the points of a `side` x `side` torus (index y x side + x), each
// 0 .. side^2 - 1 exactly once. `initial_draws` random draws (MINSTD from
// state 7; repeats skipped) seed the pattern, which is relaxed until its
// tightest cluster is its largest void; its points are ranked below it by
// removing clusters, the rest above it by filling voids. The energy kernel is
// exp(-(dx^2 + dy^2) / 5.12) on toroidal distances. A side of 0 gives nothing.
std::vector<uint16_t> void_and_cluster(uint32_t side, uint32_t initial_draws);

// void_and_cluster(64, 410): the press's grain table.
std::vector<uint16_t> blue_noise_ranks();

// RGBA8 texels of the grain tile: rank r as red r / 256, green r mod 256,
// blue 0, alpha 255, in index order.
std::vector<std::byte> grain_tile_bytes(const std::vector<uint16_t>& ranks);

}  // namespace qv::shared::halftone_press
