/*
 * Seeds a drifting-line simulation on the CPU and plans how a frame advances it. seed_simulation
 * replays a coarse warm-up to find where lines stand and how many updates each is owed, then
 * seed_line fills their points. For later frames, plan_batches cuts the pending ticks at births
 * and seed_births makes points for those births in the same order. The random state and the spawn
 * distance carry over between calls, so calls must run in sequence for the pattern to continue.
 */
#include "render/fx/drift_lines/simulation.h"

#include <algorithm>
#include <cmath>

namespace qv::fx::drift_lines {

namespace {

bool positive_normal(double v) { return std::isnormal(v) && v > 0; }

}  // namespace

// Each row draws two random numbers and feeds two damped walks, so neighbouring rows stay close.
// The damping bounds them: wx stays within 0.88 / 0.12, about 7.33, and wy within 0.95 / 0.05, or
// 19.
void seed_line(std::vector<PointState>& points, double x, double rows, uint32_t& rng) {
  double wx = 0, wy = 0;
  const auto n = static_cast<uint64_t>(rows);
  for (uint64_t y = 0; y < n; ++y) {
    const uint32_t d1 = 1664525u * rng + 1013904223u;
    // These constants are the step above applied twice modulo 2^32, so the state moves on by both
    // draws of the row.
    rng = 389569705u * rng + 1196435762u;
    const double u1 = d1 / 4294967296.0 - 0.5, u2 = rng / 4294967296.0 - 0.5;
    wx = (wx + 2 * u1) * 0.88;
    wy = (wy + 2 * u2) * 0.95;
    points.push_back({static_cast<float>(x), static_cast<float>(wx * 0.5), static_cast<float>(wy / 3.2), 1.0f, 1.0f,
                      -1.0f});
  }
}

Warmup seed_simulation(const DriftSettings& settings, double width, double rows, double most_lines) {
  const double s = settings.spacing, v = settings.speed;
  struct Seed {
    double x, updates;
  };
  std::vector<Seed> seeds;
  Warmup w;
  // Strictly more than the limit counts as full, so exactly most_lines lines are still accepted.
  auto full = [&] { return static_cast<double>(seeds.size()) > most_lines; };
  const double step = v * warmup_step_s;
  // With width 1000, spacing 40 and speed 60, a step is 4 px and 1040 * 2.5 / 4 gives 650 steps. A
  // speed of 0 divides to infinity and ends at the cap.
  const double steps = std::min(std::ceil((width + s) * 2.5 / step), most_warmup_steps);
  for (double k = 0; (k - 1) * s < width + s; ++k) {
    seeds.push_back({(k - 1) * s, steps});
    if (full()) break;
  }
  // Every line takes one update per warm-up step from the step it is born in
  // on: a line born in step k gets steps - 1 - k.
  double acc = 0;
  for (double k = 0; k < steps && !full(); ++k) {
    acc += step;
    while (acc >= s && !full()) {
      // Subtract before placing: the remainder is how far the line has already moved past its
      // start at -s. With s = 40 and acc = 41 the line is born at -39.
      acc -= s;
      seeds.push_back({acc - s, steps - 1 - k});
    }
  }
  // Leave before the reserve below, whose size grows with the number of seeds.
  if (full()) {
    w.too_many = true;
    return w;
  }
  w.spawn_distance = acc;
  w.points.reserve(seeds.size() * static_cast<size_t>(rows));
  for (size_t i = 0; i < seeds.size(); ++i) {
    seed_line(w.points, seeds[i].x, rows, w.rng);
    w.lines.push_back({1, 0, static_cast<uint32_t>(seeds[i].updates), static_cast<uint32_t>(i)});
  }
  return w;
}

double storage_limit(const BufferLimits& limits) {
  const double a = static_cast<double>(limits.max_buffer_size);
  const double b = static_cast<double>(limits.max_storage_binding_size);
  if (positive_normal(a) && positive_normal(b)) return std::min(a, b);
  if (positive_normal(a)) return a;
  if (positive_normal(b)) return b;
  return 134217728;
}

double most_lines(double rows, const BufferLimits& limits) {
  // 24 is the size of a PointState. With 1024 rows and 134217728 bytes this gives 5461 lines.
  return std::floor(storage_limit(limits) / std::max(24 * rows, 1.0));
}

double line_capacity(const DriftSettings& st, double width, double rows, double initial_lines,
                     const BufferLimits& limits) {
  const double s = st.spacing;
  // Breakup and min_keep shrink the effective spacing, so more slots are needed; the breakup
  // factor stops falling at 0.25, reached at breakup 0.25.
  double need = std::ceil((3 * s + width + 24) / std::max(s * st.min_keep * std::max(1 - 3 * st.breakup, 0.25), 0.001)) + 32;
  need = std::max({need, 2 * initial_lines, 512.0});
  double pow2 = 1;
  while (need > pow2) pow2 *= 2;
  const double fit = most_lines(rows, limits);
  if (fit < initial_lines) return 0;
  // NaN rows pass through std::max and make fit NaN; the power of two is then used unbounded.
  if (std::isnan(fit)) return pow2;
  return std::max(initial_lines, std::min(pow2, fit));
}

std::vector<BatchPlan> plan_batches(double pending, double speed, double spacing, double rows,
                                    double& spawn_distance, double most_births) {
  const double per_tick = speed * tick_s;
  std::vector<BatchPlan> plan;
  double births_so_far = 0;
  while (pending > 0 && plan.size() < most_batches) {
    const double budget = std::min(pending, most_batch_ticks);
    // Look ahead on a copy of the distance for the first tick with a birth. At 1 px per tick,
    // spacing 10 and distance 0, 25 pending ticks become batches of 10, 10 and 5.
    double n = budget;
    double a = spawn_distance;
    for (double t = 1; t <= budget; ++t) {
      a += per_tick;
      if (a >= spacing) {
        n = t;
        break;
      }
    }
    BatchPlan b;
    for (double t = 0; t < n; ++t) {
      spawn_distance += per_tick;
      while (spawn_distance >= spacing) {
        if (static_cast<double>(b.births.size()) >= most_births) {
          // Drop all whole spacings at once, keeping the distance below one spacing for the next
          // tick.
          spawn_distance = std::fmod(spawn_distance, spacing);
          break;
        }
        spawn_distance -= spacing;
        b.births.push_back(spawn_distance - spacing);
      }
    }
    b.ticks = n;
    // Counted in points, not lines; it matches the order in which seed_births appends.
    b.spawn_base = births_so_far * rows;
    b.spawn_count = static_cast<double>(b.births.size());
    births_so_far += b.spawn_count;
    pending -= n;
    plan.push_back(std::move(b));
  }
  if (plan.empty()) plan.push_back(BatchPlan{});
  return plan;
}

std::vector<PointState> seed_births(const std::vector<BatchPlan>& plan, double rows, uint32_t& rng) {
  std::vector<PointState> points;
  for (const BatchPlan& b : plan)
    for (double x : b.births) seed_line(points, x, rows, rng);
  return points;
}

double target_ticks(bool animate, double time_s) {
  if (!animate || !(time_s > 0)) return 0;
  // The small addend keeps a time that rounds just under a tick boundary from losing that tick.
  return std::max(0.0, std::floor(time_s / tick_s + 1e-6));
}

// The height is measured in units of width / 1024: 1920 x 1080 gives 576 rows.
double simulation_rows(double width, double height) { return std::max(1.0, std::floor(height / width * 1024 + 0.5)); }

}  // namespace qv::fx::drift_lines
