/*
 * Works out one frame of the pixel sort from its parameters, the loop clock and the picture sizes,
 * with no state kept between calls. plan_sort takes the animated values first, derives the line
 * geometry and the streak reach, and then sizes grid, map and batches. Limits that rule out line
 * work set the line count to 0 before the batch is sized from it. The tone values come last, as
 * they are read back from the filled parameter block.
 */
#include "render/fx/pixel_sort/params.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include "render/graph/look/shader_math.h"
#include "render/js/fdlibm.h"
#include "render/js/js.h"
#include "render/shared/reading/reading.h"

namespace qv::fx::pixel_sort {

namespace {

using reading::number_or;

// Whole turns of an animated rate per loop of `loop_s` seconds, at least 1;
// 1 for a rate that stands still.
double turns_per_loop(double rate, double loop_s) {
  // The negated test also sends a NaN rate to 1. Whole turns make the flow meet itself where the
  // loop restarts: a rate of 0.2 over 5 seconds is 1 turn, and slower rates are held at 1 instead
  // of rounding to 0.
  if (!(rate > 0.0001)) return 1;
  return std::max(1.0, std::floor(rate * loop_s + 0.5));
}

// An infinite value takes the fallback and is not clamped: 4 becomes 1, but infinity as a
// threshold becomes 0.33.
double held_unit(double v, double fallback) { return std::isfinite(v) ? std::clamp(v, 0.0, 1.0) : fallback; }

}  // namespace

Animated animated_sort(const params::Get& params, const motion::LoopClock& clock) {
  Animated a;
  a.angle = number_or(params, key("angle"), 0);
  double threshold = number_or(params, key("threshold"), 0.33);
  double randomness = number_or(params, key("randomness"), 0.39);
  if (js::truthy(params.at(key("animate")))) {
    const double sp = std::max(number_or(params, key("animSpeed"), 1), 0.05);
    const double k = std::clamp(number_or(params, key("animAmount"), 0.5), 0.0, 1.5);
    const std::array<double, 4> w = motion::loop_wander(clock, sp, 29);
    const double phi = clock.progress;
    // The cosine term is 0 at both ends of the loop and largest halfway, so it adds no jump at the
    // seam. With k 0.5, speed 1 and a period of 5 it adds 2 x 2.5 x 11 x 0.5 = 27.5 degrees at
    // phase 0.5.
    a.angle += k * (12 * w[0] + (1 - fdlibm::cos(2 * std::numbers::pi * phi)) * (clock.period * sp * 0.5) * 11);
    threshold = std::clamp(threshold + k * (0.06 * w[1] + 0.03 * w[3]), 0.05, 0.95);
    randomness = std::clamp(randomness + k * (0.05 + 0.1 * w[2]), 0.0, 1.0);
    a.flow_amount = std::min(k, 1.0);
    if (a.flow_amount > 0.001) {
      a.flowing = true;
      a.flow_phase = phi;
      a.flow_flick_ticks = turns_per_loop(0.8 * sp, clock.loop);
      a.flow_len_cycles = turns_per_loop(0.2 * sp, clock.loop);
    } else {
      a.flow_amount = 0;
    }
  }
  a.threshold = held_unit(threshold, 0.33);
  a.randomness = held_unit(randomness, 0.39);
  return a;
}

blocks::Vec4F32 tone_block(const blocks::SortParams& p) {
  using look::f32;
  using look::reciprocal_divide;
  const float exponent = reciprocal_divide(1, std::max(f32(p.gamma), 0.0001f));
  const float factor = 1 + reciprocal_divide(f32(p.contrast), 100);
  const float offset = reciprocal_divide(f32(p.brightness), 100);
  blocks::Vec4F32 tone;
  tone.value = {exponent, factor, offset, 0};
  return tone;
}

uint64_t word_bytes(double words) {
  const double bytes = words * 4;
  // Compared before the cast, as converting a double of 2^64 or more to uint64_t is undefined; the
  // negated form catches NaN as well.
  if (!(bytes < 18446744073709551616.0)) return std::numeric_limits<uint64_t>::max();
  return bytes > 0 ? static_cast<uint64_t>(bytes) : 0;
}

SortPlan plan_sort(const params::Get& params, const motion::LoopClock& clock, Size source, Size output,
                   double needs_edge, uint64_t buffer_limit_bytes) {
  const Animated anim = animated_sort(params, clock);
  SortPlan plan;
  const double W = std::max(1.0, static_cast<double>(source.width));
  const double H = std::max(1.0, static_cast<double>(source.height));
  plan.width = W;
  plan.height = H;
  plan.flowing = anim.flowing;

  const double angle = std::isfinite(anim.angle) ? anim.angle : 0;
  // Adding 360 before the second fmod wraps negative angles: -90 gives 270. Only the mode uses
  // this rounded angle; the vectors below keep the unrounded one.
  const double ra = std::fmod(std::fmod(std::floor(angle + 0.5), 360.0) + 360.0, 360.0);
  const double mode = ra == 0 ? 0 : ra == 90 ? 1 : ra == 180 ? 2 : ra == 270 ? 3 : 4;
  const double rad = angle * std::numbers::pi / 180;
  const double c = fdlibm::cos(rad);
  const double s = fdlibm::sin(rad);

  double line_count = 0, line_length = 0;
  blocks::V2 origin;
  if (mode == 0 || mode == 2) {
    line_length = W;
    line_count = H;
  } else if (mode == 1 || mode == 3) {
    line_length = H;
    line_count = W;
  } else {
    // The four corners projected on the line direction and its perpendicular; their spread covers
    // the picture. A 40 x 20 source at 45 degrees spans 0 to 42.4 along, so 43 pixels, and -28.3
    // to 14.1 across, so 15 + 29 + 1 = 45 lines.
    const double along[] = {0, W * c, H * s, W * c + H * s};
    const double across[] = {0, -W * s, H * c, H * c - W * s};
    const auto [along_lo, along_hi] = std::minmax_element(std::begin(along), std::end(along));
    const auto [across_lo, across_hi] = std::minmax_element(std::begin(across), std::end(across));
    line_count = std::ceil(*across_hi) - std::floor(*across_lo) + 1;
    line_length = std::floor(*along_hi - *along_lo) + 1;
    origin = {std::floor(*across_lo), *along_lo};
  }

  const double out_w = std::max(static_cast<double>(output.width), 1.0);
  const double streak = std::max(12.0, std::floor(number_or(params, key("streak"), 213) * W / out_w + 0.5));
  const double intensity = number_or(params, key("intensity"), 1);
  double reach = streak * intensity * 1.4;
  reach = anim.flowing ? reach * 1.5 + 1 : reach + 1;
  const double diagonal = std::hypot(W, H) + 2;
  const double bound = std::max(1.0, std::ceil(std::isnan(diagonal) ? reach : std::min(reach, diagonal)));
  double page = 1;
  while (page < bound && page < reach_limit) page *= 2;

  const double slots = W + H + 4;
  plan.lines = bound <= reach_limit ? std::max(0.0, std::min(line_count, slots)) : 0;
  if (line_length > line_limit) plan.lines = 0;
  plan.map_words = W * H;
  // Must precede the batch sizing, which reads plan.lines.
  if (word_bytes(plan.map_words) > buffer_limit_bytes) {
    plan.lines = 0;
    plan.map_words = 1;
    plan.mapped = false;
  }
  // Two columns suffice up to 16384 slots; beyond that more are added, so that rows stay at or
  // below 8192.
  plan.columns = std::max(2.0, std::ceil(slots / 8192));
  plan.rows = std::ceil(slots / plan.columns);
  plan.line_length = std::max(line_length, 1.0);
  const double per_batch = std::floor(batch_words / plan.line_length);
  // Stays at 1 even with no lines to sort, so segment_words is never 0.
  plan.batch = std::max(1.0, std::isnan(per_batch) ? plan.lines : std::min(plan.lines, per_batch));
  plan.segment_words = plan.line_length * plan.batch;

  blocks::SortParams& p = plan.params;
  p.resolution = {W, H};
  p.direction = {c, s};
  p.perpendicular = {-s, c};
  p.lineOrigin = origin;
  p.lineGrid = {plan.columns, plan.rows};
  p.mode = mode;
  p.reverse = js::truthy(params.at(key("reverse"))) ? 1 : 0;
  p.brightness = number_or(params, key("brightness"), 0);
  p.contrast = number_or(params, key("contrast"), 0);
  p.gamma = number_or(params, key("gamma"), 1);
  p.threshold = anim.threshold;
  p.streak = streak;
  p.intensity = intensity;
  p.randomness = anim.randomness;
  p.lineCount = line_count;
  p.lineLength = line_length;
  p.pageSpan = page;
  p.emissiveGain = std::max(number_or(params, key("emissiveGain"), 1), 0.0);
  p.streakGain = std::max(number_or(params, key("streakGain"), 1), 0.0);
  p.needsEdge = needs_edge;
  p.pixelScale = static_cast<double>(output.width) / W;
  p.flowAmount = anim.flow_amount;
  p.flowPhase = anim.flow_phase;
  p.flowLenCycles = anim.flow_len_cycles;
  p.flowFlickTicks = anim.flow_flick_ticks;
  p.rasterResolution = {static_cast<double>(output.width), static_cast<double>(output.height)};
  plan.tone = tone_block(p);
  return plan;
}

}  // namespace qv::fx::pixel_sort
