/*
 * Draws one frame at a time of dots that drift across a source picture and slow down where its
 * tone is high. Twin::frame resolves the settings, then keeps or reseeds the simulation held in
 * state_, refreshes the tone levels, runs the warm-up once and works through the planned batches.
 * A batch moves points, retires lines that have left and gives their slots to births. The dots are
 * then blended over the plate in slot order. Points lie in one flat array, row y of line l at l *
 * rows + y. A frame depends on the calls before it.
 */
#include "render/fx/drift_lines/drift_lines_model.h"

#include <algorithm>
#include <cmath>

#include "render/graph/look/shader_math.h"
#include "render/node/effect_kit.h"
#include "render/shared/motion/field_live.h"
#include "render/shared/motion/wgsl_twin.h"
#include "render/shared/motion/motion_model.h"
#include "render/shared/motion/packing.h"

namespace qv::fx::drift_lines::model {

namespace {

// The block as the shaders read it.
struct P {
  float w, h, point_count, capacity, ps;
  float speed, min_keep, floor, span_inverse;
  float breakup, zigzag, dot_step, dot_size;
  float brightness, contrast, gamma, invert;
  float flip, transparent, mode, dt;
  float stride, samples, spawn_count, warmup;
  float gain, concentration, trail, bend;
  float ring_x, ring_y, ring_radius, rows, spacing, spawn_base;
  std::array<float, 3> fg, bg;
  float bg_alpha;
};

// Fills P by position, so a field added to or moved in P needs the same change here. The block's
// member names don't tell what they carry: spare holds gain, concentration, trail and bend, and
// cell holds spacing and spawn_base.
P shader_view(const blocks::DriftParams& b) {
  auto f = [](double v) { return static_cast<float>(v); };
  return {f(b.size.x),  f(b.size.y),  f(b.size.z),  f(b.size.w),  f(b.pixelScale), f(b.sim0.x), f(b.sim0.y),
          f(b.sim0.z),  f(b.sim0.w),  f(b.sim1.x),  f(b.sim1.y),  f(b.sim1.z),      f(b.sim1.w), f(b.tone.x),
          f(b.tone.y),  f(b.tone.z),  f(b.tone.w),  f(b.flags.x), f(b.flags.y),     f(b.flags.z), f(b.flags.w),
          f(b.work.x),  f(b.work.y),  f(b.work.z),  f(b.work.w),  f(b.spare.x),     f(b.spare.y), f(b.spare.z),
          f(b.spare.w), f(b.path.x),  f(b.path.y),  f(b.path.z),  f(b.path.w),  f(b.cell.x),  f(b.cell.y),  {f(b.fg.x), f(b.fg.y), f(b.fg.z)},
          {f(b.bg.x), f(b.bg.y), f(b.bg.z)},          f(b.bg.w)};
}

// Multiplies by the reciprocal, then adds one correction from the remainder a - q * b, so the
// rounding comes from fixed f32 steps and not from a division operator. A zero b gives NaN, which
// is why many callers put a lower bound on the divisor.
float divide(float a, float b) {
  const float r = 1.0f / b;
  const float q = a * r;
  return q + (a - q * b) * r;
}

float luma(float r, float g, float b) { return 0.2126f * r + 0.7152f * g + 0.0722f * b; }

// Ties go to the even byte in the default rounding mode: 0.5 becomes 127.5 and then 128.
float byte_of(float c) { return std::nearbyint(std::clamp(c, 0.0f, 1.0f) * 255.0f); }

// Gamma comes first, then contrast around 0.5, then brightness, and changing the order changes the
// result. With gamma 1, contrast 30 and brightness -10, a luma of 0.7 goes to 0.76 and then 0.66.
float tone_curve(const P& p, float l) {
  float v = std::clamp(l, 0.0f, 1.0f);
  if (p.gamma != 1.0f) v = look::repro_pow(v, divide(1.0f, std::max(p.gamma, 0.0001f)));
  v = (v - 0.5f) * (1.0f + divide(p.contrast, 100.0f)) + 0.5f;
  v = v + divide(p.brightness, 100.0f);
  return std::clamp(v, 0.0f, 1.0f);
}

// The inversion follows the whole curve and applies to the tones that steer the points and to the
// levels. The brightness lift of a dot calls tone_curve directly, so invert doesn't reach it.
float tone_value(const P& p, float l) {
  const float v = tone_curve(p, l);
  return p.invert > 0.5f ? 1.0f - v : v;
}

// Spreads the rows so that the last one lands on h - ps. With 256 rows, height 16 and pixel scale
// 1, row 255 lands on 15. A single row returns 0 before it can divide by rows - 1 = 0.
float row_to_output(const P& p, float y) {
  if (p.rows <= 1.0f) return 0;
  return divide(y, p.rows - 1.0f) * std::max(0.0f, p.h - p.ps);
}

// Blends straight columns into circles around the ring centre. At bend 1 the two radii are equal,
// the centre becomes (ring_x, ring_y) and u from 0 to w - 1 becomes a distance from 0 to
// ring_radius. In between, the radius h / angle keeps the middle column's arc as long as the
// picture is high. A bend near 0 returns early because that radius would grow without bound. The
// sine shifted by a quarter turn serves as the cosine.
std::array<float, 2> map_line_point(const P& p, float x, float y) {
  const float u = p.flip > 0.5f ? p.w - 1.0f - x : x;
  if (p.bend <= 0.0001f) return {u, y};
  const float tau = static_cast<float>(6.28318530718);
  const float angle = p.bend * tau;
  const float radius = divide(p.h, angle);
  const float full_radius = divide(p.h, tau);
  const float half = p.w * 0.5f;
  const float centre_x = (half - radius) + p.bend * (p.ring_x - (half - full_radius));
  const float centre_y = p.h * 0.5f + p.bend * (p.ring_y - p.h * 0.5f);
  const float straight = radius + (u - half);
  const float full_straight = full_radius + (u - half);
  const float ring = divide(u, std::max(1.0f, p.w - 1.0f)) * p.ring_radius;
  const float curved = straight + p.bend * (ring - full_straight);
  const float theta = angle * (divide(y, std::max(1.0f, p.h)) - 0.5f);
  return {centre_x + look::repro_sin(theta + static_cast<float>(1.5707963267948966)) * curved,
          centre_y + look::repro_sin(theta) * curved};
}

// Places outside the picture read the nearest border texel. The result refers into src.px, so the
// picture must outlive it and must not be empty.
const Rgba& texel(const Picture& src, float x, float y) {
  const int ix = std::clamp(static_cast<int>(x), 0, static_cast<int>(src.width) - 1);
  const int iy = std::clamp(static_cast<int>(y), 0, static_cast<int>(src.height) - 1);
  return src.px[static_cast<size_t>(iy) * src.width + ix];
}

using Offset = std::array<float, 2>;

// Where a point of row y at x reads the picture, `offset` behind its place.
std::array<float, 2> read_point(const P& p, float x, float y, const Offset& offset) {
  // The column snaps to the pixel scale and stays inside the picture, so points left of the edge
  // read the first column and points past the right edge the last one.
  const float line_x = std::clamp(std::floor(divide(x, p.ps)) * p.ps, 0.0f, p.w - p.ps);
  const auto at = map_line_point(p, line_x, row_to_output(p, y));
  return {at[0] - offset[0], at[1] - offset[1]};
}

// The channels are rounded to bytes before the luma is taken, so the points react to 8-bit steps
// of the source even if it holds finer values.
float source_tone(const P& p, const Picture& src, float x, float y, const Offset& offset) {
  const auto at = read_point(p, x, y, offset);
  const Rgba& c = texel(src, std::floor(divide(at[0], p.ps)), std::floor(divide(at[1], p.ps)));
  return tone_value(p, luma(divide(byte_of(c[0]), 255.0f), divide(byte_of(c[1]), 255.0f),
                            divide(byte_of(c[2]), 255.0f)));
}

using motion::model::Field;

// (luma, saturation, warmth, edge) of the picture at `at` (pixel scale 1:
// the texel at the rounded place; the edge from its four neighbours).
motion::model::Features move_features(const P& p, const Picture& src, float ax, float ay, bool edge_on) {
  // Rounds to the nearest texel, where source_tone takes the floor: 3.6 reads texel 4 here and
  // texel 3 there.
  const float px = std::nearbyint(divide(ax, p.ps)), py = std::nearbyint(divide(ay, p.ps));
  const Rgba& c = texel(src, px, py);
  float edge = 0;
  if (edge_on) {
    auto tap = [&](float dx, float dy) {
      const Rgba& t = texel(src, px + dx, py + dy);
      return motion::model::moves_luma({t[0], t[1], t[2]});
    };
    const float dx = tap(-1, 0) - tap(1, 0), dy = tap(0, -1) - tap(0, 1);
    const float v = dx * dx + dy * dy;
    float r = 0;
    // One Newton step refines the root, and it divides by r, so a flat neighbourhood with v = 0
    // keeps an edge of 0. A v of 0.04 gives 0.2 and an edge of 0.52.
    if (v > 0) {
      r = std::sqrt(v);
      r = r + divide(v - r * r, 2.0f * r);
    }
    edge = std::clamp(r * 2.6f, 0.0f, 1.0f);
  }
  return motion::model::moves_features({c[0], c[1], c[2]}, edge);
}

// The shift of where a point reads the picture for one batch.
Offset sample_offset(const P& p, const Picture& src, const motion::model::Moves* moves, bool edge_on,
                     motion::model::Flags& flags, float x, float y) {
  if (!moves || !moves->live()) return {0, 0};
  const float line_x = std::clamp(std::trunc(x), 0.0f, p.w - 1.0f);
  const auto p0 = map_line_point(p, line_x, row_to_output(p, y));
  const auto f = move_features(p, src, p0[0], p0[1], edge_on);
  return moves->offset(flags, f, divide(p0[0], std::max(p.w, 1.0f)), divide(p0[1], std::max(p.h, 1.0f)),
                       std::max(4.0f, p.spacing), p.w, p.h);
}

// Moves one point by dt seconds. The tone is read at the old x, stretched between the automatic
// levels, and turned into a speed factor from 1 on low tones down to min_keep on high ones. With
// min_keep 0.2, concentration 1 and t = 0.5, smooth is 0.5 and the factor 0.6. A dt of 0 leaves x
// alone but still refreshes the field values.
PointState step_point(const P& p, const SimulationState& sim, const Picture& src, PointState q, float y, float dt,
                      const Offset& offset, const Field* field = nullptr, motion::model::Flags* flags = nullptr) {
  // The lower bound of 0.05 on the level distance limits the stretch to a factor of 20 on an
  // almost flat picture.
  const float span = divide(1.0f, std::max(0.05f, sim.auto_hi - sim.auto_lo));
  float n = std::clamp((source_tone(p, src, q.x, y, offset) - sim.auto_lo) * span, 0.0f, 1.0f);
  // A caller that passes a field must pass flags too, since they are dereferenced here. The value
  // and shade stay in the point, because the drawing code needs them later for gaps and palette
  // colours.
  if (field) {
    const auto at = read_point(p, q.x, y, offset);
    const float fx = divide(at[0], std::max(1.0f, p.w)), fy = divide(at[1], std::max(1.0f, p.h));
    const float pumped = field->pump(n);
    const float value = field->at(*flags, fx, fy, field->phase(), pumped);
    n = std::clamp(field->blend_unit(pumped, value), 0.0f, 1.0f);
    q.field_value = value;
    q.field_shade = field->replace() ? value : pumped;
  }
  const float t = std::clamp((n - p.floor) * p.span_inverse, 0.0f, 1.0f);
  const float smooth = (t * t) * (3.0f - 2.0f * t);
  const float drag = p.concentration != 1.0f ? look::repro_pow(smooth, p.concentration) : smooth;
  const float desired = p.min_keep + (1.0f - p.min_keep) * (1.0f - drag);
  // Braking takes effect at once and only the release is eased. With a trail of 0.4 s, a step of
  // 1/60 s closes about 4% of the gap to the desired factor.
  if (p.trail > 0.0f && desired > q.speed_factor) {
    const float keep = 1.0f - motion::twin::reproducible_exp(-divide(dt, p.trail));
    q.speed_factor = q.speed_factor + (desired - q.speed_factor) * keep;
  } else {
    q.speed_factor = desired;
  }
  q.x = q.x + ((p.speed * q.speed_factor) * dt) * (1.0f + q.speed_noise * p.breakup);
  return q;
}

// Finds the dark and bright levels of the source and eases the simulation towards them. It must
// run before the points move, because step_point stretches tones between these levels.
void histogram_and_levels(const P& p, const Picture& src, SimulationState& sim) {
  std::array<uint32_t, 64> bins{};
  const auto samples = static_cast<uint32_t>(p.samples), stride = static_cast<uint32_t>(p.stride);
  for (uint32_t i = 0; i < samples; ++i) {
    const uint32_t pixel = i * stride;
    const uint32_t x = pixel % src.width, y = pixel / src.width;
    // Samples past the last row are skipped but still count in total, so they don't lower the
    // threshold.
    if (y >= src.height) continue;
    const Rgba& c = src.px[static_cast<size_t>(y) * src.width + x];
    const auto r = static_cast<uint32_t>(byte_of(c[0])), g = static_cast<uint32_t>(byte_of(c[1])),
               b = static_cast<uint32_t>(byte_of(c[2]));
    // Green counts twice, so white sums to 1020 and falls in bin 63. A bin spans four byte levels,
    // hence the factor 4 when bins turn back into tones below.
    ++bins[std::min(63u, (r + 2 * g + b) >> 4)];
  }
  const float total = std::max(1.0f, p.samples);
  // Ignores about the outer 3% at either end, so a few stray pixels can't set a level: 1024
  // samples need 31 in the tail.
  const auto threshold = static_cast<uint32_t>(std::max(1.0f, std::ceil(total * 0.03f)));
  uint32_t lo = 0, hi = 63, count = 0;
  for (uint32_t i = 0; i < 64; ++i)
    if ((count += bins[i]) >= threshold) {
      lo = i;
      break;
    }
  count = 0;
  for (uint32_t j = 0; j < 64; ++j)
    if ((count += bins[63 - j]) >= threshold) {
      hi = 63 - j;
      break;
    }
  const float raw_lo = divide(static_cast<float>(lo) * 4.0f, 255.0f);
  // Uses the upper edge of the bin, hi + 1, and keeps a distance of 0.05 even if both ends meet in
  // one bin.
  const float raw_hi = std::max(raw_lo + 0.05f, divide(static_cast<float>(hi + 1) * 4.0f, 255.0f));
  const float a = tone_value(p, raw_lo), b = tone_value(p, raw_hi);
  // Inversion swaps the two ends, so they are sorted again. The minimum distance is applied anew
  // because the tone curve can flatten both to one value.
  const float target_lo = std::min(a, b);
  const float target_hi = std::max(target_lo + 0.05f, std::max(a, b));
  // A fresh simulation takes the levels at once, and later frames go a quarter of the way: from
  // 0.2 towards 0.6 gives 0.3.
  const float amount = sim.auto_fresh != 0 ? 1.0f : 0.25f;
  sim.auto_lo = sim.auto_lo + (target_lo - sim.auto_lo) * amount;
  sim.auto_hi = sim.auto_hi + (target_hi - sim.auto_hi) * amount;
  sim.auto_fresh = 0;
}

// A line goes only when the count of its points past the right edge reaches the number of rows, so
// a straggling point keeps the whole line alive. Its slot is then free for a birth.
void retire(const P& p, std::vector<LineState>& lines) {
  for (size_t l = 0; l < lines.size() && l < p.capacity; ++l)
    if (lines[l].enabled == 1 && static_cast<float>(lines[l].outside) >= p.rows) lines[l].enabled = 0;
}

// Rounds to the nearest 1/256 pixel, so 1.3 becomes 333/256, about 1.3008.
float snap(float v) { return std::floor(v * 256.0f + 0.5f) / 256.0f; }

}  // namespace

size_t Twin::live_lines() const {
  if (!state_) return 0;
  return static_cast<size_t>(std::count_if(state_->lines.begin(), state_->lines.end(),
                                           [](const LineState& l) { return l.enabled == 1; }));
}

Picture Twin::frame(const Picture& src, const nlohmann::json& values, double time_s,
                    const std::optional<blocks::MovesParams>& moves_block) {
  const params::Params params = test::params_of(key_names, values);
  const double time = std::isfinite(time_s) ? time_s : 0;
  const motion::LoopClock clock = motion::loop_clock(params, false, time, 0);
  const double w = std::max(1.0, static_cast<double>(src.width)), h = std::max(1.0, static_cast<double>(src.height));
  const DriftSettings settings = resolve_params(params, animated_options_at(params, clock), w, h);
  const double rows = simulation_rows(w, h);
  const Fingerprint fp = simulation_fingerprint(params, settings);
  const double target = target_ticks(settings.animate, time);
  const Field field(motion::field_motion_block(params, false, time, 0));
  const bool field_on = outline::has_field_motion(params);
  // The pointer is null for an inactive field, which turns off both its effect on the points and
  // its gaps and colours. The separate field_on decides only whether a first batch without ticks
  // still runs.
  const Field* live_field = field.active() ? &field : nullptr;
  std::optional<motion::model::Moves> moves_model;
  if (moves_block) moves_model.emplace(*moves_block);
  const motion::model::Moves* moves = moves_model ? &*moves_model : nullptr;
  const bool edge_on = moves_block && moves_block->head.z > 0.5;
  const bool moves_active = moves && moves->active();
  // A step back of more than 1e-6 s, or two frames both at or before 1e-6 s, starts over, as does
  // a new size, row count or fingerprint. Smaller steps back pass as rounding. The same later time
  // twice keeps the state, so a lagging simulation can catch up.
  const bool reuse = state_ &&
                     !(state_->last_time && (time < *state_->last_time - 1e-6 ||
                                             (time <= 1e-6 && *state_->last_time <= 1e-6))) &&
                     state_->width == w && state_->height == h && state_->rows == rows && state_->fingerprint == fp;
  if (!reuse) {
    // The old state goes first: if the seed lines don't fit and the capacity is 0, state_ stays
    // empty, only the plate is drawn, and the next frame tries to seed again.
    state_.reset();
    Warmup warm = seed_simulation(settings, w, rows, most_lines(rows, limits_));
    const double n0 = static_cast<double>(warm.lines.size());
    const double capacity = warm.too_many ? 0 : line_capacity(settings, w, rows, n0, limits_);
    if (capacity > 0) {
      State s;
      s.fingerprint = fp;
      s.width = w, s.height = h, s.rows = rows, s.capacity = capacity, s.initial_lines = n0;
      s.spawn_distance = warm.spawn_distance;
      s.rng = warm.rng;
      s.points.assign(static_cast<size_t>(capacity * rows), PointState{});
      std::copy(warm.points.begin(), warm.points.end(), s.points.begin());
      s.lines.assign(static_cast<size_t>(capacity), LineState{0, 0, 0, 0});
      std::copy(warm.lines.begin(), warm.lines.end(), s.lines.begin());
      // The seed lines fill the first slots. The modulo wraps the next slot to 0 when they fill
      // the table, as with 120 lines in 120 slots.
      s.sim = {0, 1, 1, static_cast<uint32_t>(warm.lines.size() % static_cast<size_t>(capacity)),
               static_cast<uint32_t>(warm.lines.size()), 0, 0, 0};
      state_ = std::move(s);
    }
  }

  PackInput in;
  in.width = w, in.height = h, in.rows = rows, in.loop_phase = clock.progress;
  Picture out{src.width, src.height, std::vector<Rgba>(src.px.size())};
  auto plate = [&](const P& p) {
    for (size_t i = 0; i < src.px.size(); ++i) {
      const float matte = std::clamp(src.px[i][3], 0.0f, 1.0f);
      out.px[i] = {test::half(p.bg[0]), test::half(p.bg[1]), test::half(p.bg[2]), test::half(p.bg_alpha * matte)};
    }
  };
  if (!state_) {
    plate(shader_view(pack_params(params, settings, in)));
    return out;
  }
  State& s = *state_;
  // A target behind the ticks already run counts as nothing pending, so the simulation never runs
  // backwards here.
  const double pending = settings.animate ? std::max(0.0, target - s.ticks) : 0;
  std::vector<BatchPlan> plan = plan_batches(pending, settings.speed, settings.spacing, rows, s.spawn_distance, s.capacity);
  const std::vector<PointState> seeds = seed_births(plan, rows, s.rng);

  in.capacity = s.capacity;
  // Only the first batch of a new simulation is a warm-up, and its point count covers just the
  // seed lines. Later batches cover the whole table, including births.
  auto pack = [&](size_t i, bool first) {
    PackInput b = in;
    b.warmup = first && s.warmup_pending;
    b.dt_s = plan[i].ticks * tick_s;
    b.point_count = (b.warmup ? s.initial_lines : s.capacity) * rows;
    b.spawn_base = plan[i].spawn_base;
    b.spawn_count = plan[i].spawn_count;
    return shader_view(pack_params(params, settings, b));
  };
  const auto r = static_cast<uint32_t>(rows);
  auto each_point = [&](const P& p, auto&& work) {
    for (uint32_t line = 0; line < static_cast<uint32_t>(p.capacity); ++line)
      for (uint32_t y = 0; y < r; ++y) {
        const uint32_t index = line * r + y;
        if (static_cast<float>(index) >= p.point_count) continue;
        work(line, y, s.points[index]);
      }
  };
  auto count_outside = [&](const P& p, uint32_t line, const PointState& q) {
    // The margin of 12 lets a point move well out of sight before it counts as gone.
    if (q.x > p.w + 12.0f) ++s.lines[line].outside;
  };

  // Reads plan[0], so the plan must hold a batch even when no ticks are pending.
  P last = pack(0, true);
  histogram_and_levels(last, src, s.sim);
  if (s.warmup_pending) {
    const SimulationState sim = s.sim;
    each_point(last, [&](uint32_t line, uint32_t y, PointState& q) {
      if (s.lines[line].enabled == 0) return;
      const float dt = static_cast<float>(1.0 / 15.0);
      // The shift is taken once at the point's starting place and held for all its updates below,
      // although x moves on.
      const Offset off = sample_offset(last, src, moves, edge_on, flags_, q.x, static_cast<float>(y));
      for (uint32_t i = 0; i < s.lines[line].warmup_updates; ++i)
        q = step_point(last, sim, src, q, static_cast<float>(y), dt, off);
      // The warm-up steps ran without the field, so this step of zero length records the field
      // values the dots need without moving the point.
      if (live_field) q = step_point(last, sim, src, q, static_cast<float>(y), 0.0f, off, live_field, &flags_);
      count_outside(last, line, q);
    });
    retire(last, s.lines);
  }
  double ticks = 0;
  for (size_t i = 0; i < plan.size(); ++i) {
    ticks += plan[i].ticks;
    // With field motion on, the first batch runs even without ticks, so paused lines still get
    // field values for the present time.
    if (!(plan[i].ticks > 0 || (i == 0 && field_on))) continue;
    if (i > 0) last = pack(i, false);
    // Counts from the warm-up or an earlier batch would add up and retire lines too early.
    for (LineState& l : s.lines) l.outside = 0;
    const SimulationState sim = s.sim;
    const float dt = last.dt;
    // Splits the batch into steps of about 1/60 s. The slack of 0.0001 keeps rounding from adding
    // a step: 0.05 s gives 3 even if the product comes out just above 3. The bounds give one step
    // for a dt of 0 and longer steps beyond 30/60 s.
    const uint32_t steps = std::max(1u, std::min(30u, static_cast<uint32_t>(std::trunc(std::ceil(dt * 60.0f - 0.0001f)))));
    const float step = divide(dt, static_cast<float>(steps));
    each_point(last, [&](uint32_t line, uint32_t y, PointState& q) {
      if (s.lines[line].enabled != 1) return;
      const Offset off = sample_offset(last, src, moves, edge_on, flags_, q.x, static_cast<float>(y));
      for (uint32_t k = 0; k < steps; ++k)
        q = step_point(last, sim, src, q, static_cast<float>(y), step, off, live_field, &flags_);
      count_outside(last, line, q);
    });
    // Retiring before the births lets a line that has just left hand its slot to one born in the
    // same batch.
    retire(last, s.lines);
    const auto cap = static_cast<uint32_t>(last.capacity);
    for (uint32_t b = 0; b < static_cast<uint32_t>(last.spawn_count); ++b) {
      uint32_t slot = cap;
      // Searches the table once around from the cursor: with 120 slots and the cursor at 119, slot
      // 0 comes next. If none is free, the batch's remaining births are dropped.
      for (uint32_t a = 0; a < cap; ++a) {
        const uint32_t c = (s.sim.spawn_cursor + a) % cap;
        if (s.lines[c].enabled == 0) {
          slot = c;
          break;
        }
      }
      if (slot == cap) break;
      for (uint32_t y = 0; y < r; ++y)
        s.points[slot * r + y] = seeds[static_cast<size_t>(last.spawn_base) + b * r + y];
      s.lines[slot] = {1, 0, 0, s.sim.next_order++};
      s.sim.spawn_cursor = (slot + 1) % cap;
    }
  }

  // The plate, then every dot over it in instance order.
  plate(last);
  const uint32_t step_rows = std::max(1u, static_cast<uint32_t>(last.dot_step));
  // Rounds up so a partial last step still draws: 256 rows in steps of 3 give 86 dots, the last on
  // row 255.
  const uint32_t drawn = (r + step_rows - 1) / step_rows;
  for (uint32_t line = 0; line < static_cast<uint32_t>(last.capacity); ++line) {
    if (s.lines[line].enabled != 1) continue;
    for (uint32_t j = 0; j < drawn; ++j) {
      const uint32_t y = j * step_rows;
      if (y >= r) continue;
      const PointState& q = s.points[line * r + y];
      // The sideways swing shrinks with the speed factor, so points that are slowed down line up
      // more tightly.
      const float line_x = std::trunc(divide(q.x + q.walk * last.zigzag * q.speed_factor, last.ps)) * last.ps;
      const float shown = last.flip > 0.5f ? last.w - last.ps - line_x : line_x;
      if (shown < 0 || shown >= last.w) continue;
      // Takes the unflipped column because map_line_point mirrors it itself; the mirrored one
      // above serves only the bounds test.
      const auto mapped = map_line_point(last, line_x, row_to_output(last, static_cast<float>(y)));
      const float mx = mapped[0], my = mapped[1];
      if (mx < 0 || mx >= last.w || my < 0 || my >= last.h) continue;
      const float cx = std::floor(divide(mx, last.ps)) * last.ps * static_cast<float>(src.width);
      const float cy = std::floor(divide(my, last.ps)) * last.ps * static_cast<float>(src.height);
      const Rgba& c = texel(src, std::trunc(divide(cx, last.w)), std::trunc(divide(cy, last.h)));
      float dot_size = last.dot_size, fade = 1.0f;
      bool shaded = false;
      if (live_field) {
        const auto gap = field.gap_factors(flags_, q.field_value);
        if (gap[0] <= 0.0f) continue;
        fade = gap[0];
        // The shrunken size stays a whole multiple of the pixel scale and never falls below one.
        if (gap[1] < 1.0f) dot_size = std::max(last.ps, std::nearbyint(divide(dot_size * gap[1], last.ps)) * last.ps);
        shaded = field.palette_on() && q.field_shade >= 0.0f;
      }
      std::array<float, 3> rgb = last.fg;
      if (shaded) {
        rgb = field.palette_color(q.field_shade);
      } else if (last.mode > 0.5f && last.mode < 1.5f) {
        rgb = {c[0], c[1], c[2]};
      } else if (last.mode > 1.5f) {
        for (size_t k = 0; k < 3; ++k)
          rgb[k] = divide(std::floor(byte_of(c[k]) * 0.65f + byte_of(last.fg[k]) * 0.35f + 0.5f), 255.0f);
      }
      const float gain = std::max(last.gain, 0.0f);
      const float lift = tone_curve(last, std::clamp(luma(c[0], c[1], c[2]), 0.0f, 1.0f));
      // Nearly clear source pixels get no dot, even when transparent is off and dots are otherwise
      // opaque.
      if (c[3] < static_cast<float>(10.0 / 255.0)) continue;
      const float alpha = (last.transparent > 0.5f ? c[3] : 1.0f) * fade;
      // While a move is live the quad has room for swelling and the dot's
      // size follows the moves at its centre.
      const float quad = moves_active ? 3.0f * dot_size : dot_size;
      const float ax = moves_active ? mx - dot_size : mx, ay = moves_active ? my - dot_size : my;
      const float centre_x = mx + dot_size * 0.5f, centre_y = my + dot_size * 0.5f;
      float half_size = dot_size * 0.5f;
      if (moves_active) {
        const auto f = move_features(last, src, centre_x, centre_y, edge_on);
        const float weight = 2.0f * moves->size_factor(flags_, f, 0.5f, divide(centre_x, std::max(last.w, 1.0f)),
                                                       divide(centre_y, std::max(last.h, 1.0f)));
        if (weight <= 0.02f) continue;
        half_size = half_size * std::clamp(weight, 0.0f, 3.0f);
      }
      const float x0 = snap(ax), y0 = snap(ay), x1 = snap(ax + quad), y1 = snap(ay + quad);
      for (uint32_t py = 0; py < src.height; ++py) {
        const float pcy = static_cast<float>(py) + 0.5f;
        // A pixel is covered when its centre lies in the half-open range, so dots that touch don't
        // both claim it. A dot of size 4 at 10 covers pixels 10 to 13.
        if (pcy < y0 || pcy >= y1) continue;
        for (uint32_t px = 0; px < src.width; ++px) {
          const float pcx = static_cast<float>(px) + 0.5f;
          if (pcx < x0 || pcx >= x1) continue;
          if (moves_active && std::max(std::fabs(pcx - centre_x), std::fabs(pcy - centre_y)) > half_size) continue;
          Rgba& o = out.px[static_cast<size_t>(py) * src.width + px];
          for (size_t k = 0; k < 3; ++k) {
            // The gain acts in proportion to the source's lift: a gain of 2.5 at a lift of 0.4
            // multiplies the colour by 1.6. The result may exceed 1.
            const float ink = rgb[k] * (1.0f + (gain - 1.0f) * lift);
            o[k] = test::half(test::half(ink * alpha) + o[k] * (1.0f - alpha));
          }
          o[3] = test::half(alpha + o[3] * (1.0f - alpha));
        }
      }
    }
  }
  s.warmup_pending = false;
  // Adds the ticks that ran, not the target, so whatever the plan left out is pending again in the
  // next frame.
  s.ticks += ticks;
  s.last_time = time;
  return out;
}

}  // namespace qv::fx::drift_lines::model
