// The drift lines effect's programs: the seven of the frame (histogram,
// resolve, warm-up, warm-up finalize, plate, dots, warm-up table) and eight batches of four
// (reset, update, finalize, spawn), each with uniform buffers of its own so
// that one frame records up to eight batches with different blocks. Labels
// "qvstudio.fx.driftLines.<name>", batch programs "<name>.<i>". Owned by the
// node; one thread at a time.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "render/effect/effect.h"
#include "render/gpu/gpu.h"

namespace qv::fx::drift_lines {

struct Batch {
  Effect reset, update, finalize, spawn;
};

struct Programs {
  Effect histogram, resolve, warmup, warmup_finalize, plate, dots, warmup_table;
  std::vector<Batch> batches;

  // Every program, the frame's seven first, then each batch's four in order.
  std::vector<Effect*> all();
};

// Dots one instance of the dot draw covers (DRIFT_DOTS_PER_INSTANCE of
// driftDots.wgsl), six vertices each.
inline constexpr uint32_t dots_per_instance = 32;

// The warm-up table of a simulation `width` pixels wide with `rows` rows at
// `pixel_scale`: a place for each x a line reads at, by rows; 1 x 1 (no
// table, every step worked out) when it would not fit a texture.
inline constexpr double max_table_side = 8192;
Size warmup_table_size(double width, double pixel_scale, double rows);

// Instances of the dot draw for `dots` dots.
uint32_t dot_instances(uint32_t dots);

// Builds the programs and starts the builds of their pipelines.
Programs make_programs(Gpu& gpu);

// The batches of indices `first` .. `last` - 1, in order.
std::vector<Batch> make_batches(Gpu& gpu, size_t first, size_t last);

}  // namespace qv::fx::drift_lines
