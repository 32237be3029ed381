// The CPU side of the drift lines simulation: seeding a new simulation (the
// warm-up lines, their seed points and the slot capacity the device holds),
// the planning of one frame's tick batches and the seed points of the lines
// born in them. Shared by the node and its CPU twin. Pure; any thread.
#pragma once

#include <cstdint>
#include <vector>

#include "render/fx/drift_lines/params.h"

namespace qv::fx::drift_lines {

inline constexpr double tick_s = 0.016666666666666666;  // 1/60
inline constexpr double most_batch_ticks = 30;
inline constexpr size_t most_batches = 8;
inline constexpr double warmup_step_s = 1.0 / 15;
inline constexpr double most_warmup_steps = 1600;
inline constexpr uint32_t generator_seed = 1234567;

// The GPU storage records, as the kernels read them.
struct PointState {
  float x, walk, speed_noise, speed_factor, field_value, field_shade;
};
static_assert(sizeof(PointState) == 24);

struct LineState {
  uint32_t enabled, outside, warmup_updates, order;
};
static_assert(sizeof(LineState) == 16);

struct SimulationState {
  float auto_lo, auto_hi;
  uint32_t auto_fresh, spawn_cursor, next_order, pad0, pad1, pad2;
};
static_assert(sizeof(SimulationState) == 32);

// The device's limits that bound one storage buffer.
struct BufferLimits {
  uint64_t max_buffer_size = 0;
  uint64_t max_storage_binding_size = 0;
};

// The seed of a new simulation before it is uploaded.
struct Warmup {
  std::vector<PointState> points;  // line-major, `rows` per line
  std::vector<LineState> lines;
  double spawn_distance = 0;  // drift left over after the last birth (px)
  uint32_t rng = generator_seed;
  bool too_many = false;  // more lines than `most_lines`: nothing else is made
};

// Seed lines at -s, 0, s, ... below W + s, the lines born while the warm-up
// drifts, and their points. Seeding stops as soon as there are more than
// `most_lines` lines (no device could hold them).
Warmup seed_simulation(const DriftSettings& settings, double width, double rows, double most_lines);

// The most line slots one storage binding of the points holds.
double most_lines(double rows, const BufferLimits& limits);

// `rows` seed points of one new line at `x`, continuing the generator.
void seed_line(std::vector<PointState>& points, double x, double rows, uint32_t& rng);

// Bytes one storage binding may hold: the smaller of the two limits that are
// positive, 134217728 when neither is.
double storage_limit(const BufferLimits& limits);

// Line slots for a simulation seeded with `initial_lines` lines: a power of
// two for the slowest lines, bounded by what one binding of the points holds;
// 0 when not even the seed lines fit.
double line_capacity(const DriftSettings& settings, double width, double rows, double initial_lines,
                     const BufferLimits& limits);

struct BatchPlan {
  std::vector<double> births;  // x of the lines born in the batch
  double ticks = 0;
  double spawn_base = 0;  // first seed point of the batch in the spawns buffer
  double spawn_count = 0;
};

// At most eight batches of at most 30 ticks, each ending at the tick of a
// birth; one empty batch when nothing is pending. Advances `spawn_distance`.
// A batch records at most `most_births` births (no more find a slot); the
// drift of the others is taken off the distance at once.
std::vector<BatchPlan> plan_batches(double pending_ticks, double speed, double spacing, double rows,
                                    double& spawn_distance, double most_births);

// The seed points of the births of `plan`, batch after batch, continuing the
// generator.
std::vector<PointState> seed_births(const std::vector<BatchPlan>& plan, double rows, uint32_t& rng);

// The ticks a frame at `time_s` asks for.
double target_ticks(bool animate, double time_s);

// Rows of the simulation grid: 1024 for a square frame.
double simulation_rows(double width, double height);

}  // namespace qv::fx::drift_lines
