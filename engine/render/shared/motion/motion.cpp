/*
 * Folds a time in seconds into one repeat of a loop, then derives smooth wandering values from the
 * progress through it. loop_clock settles the loop length, applies the phase and folds by the
 * repeats; the wander functions take that clock and sample noise and sines with it. Rates are
 * rounded to whole cycles and the noise lattice repeats after as many cells, so progress 1 gives
 * the same values as progress 0.
 */
#include "render/shared/motion/motion.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "render/js/js.h"

namespace qv::motion {

namespace {

constexpr double two_pi = 2 * std::numbers::pi;

bool positive_finite(double x) { return std::isfinite(x) && x > 0; }

// Positions of the loop keys among the common keys every effect's list
// starts with.
constexpr params::Key motion_loop{"motionLoop", 3};
constexpr params::Key loop_duration{"loopDuration", 4};
constexpr params::Key motion_repeats{"motionRepeats", 5};
constexpr params::Key motion_phase{"motionPhase", 6};
constexpr params::Key motion_seed{"motionSeed", 7};

double read(const params::Get& params, params::Key key) { return js::number(params.at(key)); }

double fract(double x) { return x - std::floor(x); }

// Whole cycles per loop of a rate; 1 for rates that hold still.
double whole_cycles(double rate, double loop) {
  // Rounds to the nearest whole count but at least 1: rate 0.82 over 5 seconds is 4.1, so 4.
  if (std::max(rate, 0.0) > 0.0001) return std::max(1.0, std::floor(rate * loop + 0.5));
  return 1;
}

double turning_rate(double rate, double loop) {
  if (std::max(rate, 0.0) > 0.0001) return whole_cycles(rate, loop) * two_pi;
  return 0;
}

double hash(double i, double s) { return fract(std::sin(i * 12.9898 + s) * 43758.5453); }

// The second fmod brings negatives into range: i = -1 with period 4 gives 3.
double wrap(double i, double period) { return std::fmod(std::fmod(i, period) + period, period); }

// Value noise whose lattice repeats every `period` cells.
double looping_noise(double x, double period, double s) {
  double i = std::floor(x);
  double f = x - i;
  double h0 = hash(wrap(i, period), s);
  double h1 = hash(wrap(i + 1, period), s);
  return 2 * (h0 + f * f * (3 - 2 * f) * (h1 - h0)) - 1;
}

}  // namespace

LoopClock loop_clock(const params::Get& params, bool doc_loop_on, double time_s, double doc_loop_s) {
  double time = std::isfinite(time_s) ? time_s : 0;

  double loop = 5;
  double given_loop = read(params, motion_loop);
  double given_duration = read(params, loop_duration);
  if (doc_loop_on && positive_finite(doc_loop_s))
    loop = doc_loop_s;
  else if (positive_finite(given_loop))
    loop = given_loop;
  else if (positive_finite(given_duration))
    loop = given_duration;

  double repeats = 1;
  double asked = read(params, motion_repeats);
  if (std::isfinite(asked)) repeats = std::clamp(std::floor(asked + 0.5), 1.0, 8.0);

  double p = std::fmod(time, loop);
  if (p < 0) p += loop;
  double phase = read(params, motion_phase);
  if (std::isfinite(phase)) {
    // Drops whole turns, so phase -0.25 acts as 0.75. With loop 5, time 7 and phase 0.25, p goes
    // from 2 to 3.25; two repeats then leave 0.75 of a 2.5 second period.
    p = (phase - std::floor(phase)) * loop + p;
    if (p >= loop) p -= loop;
  }

  double period = loop / repeats;
  if (repeats != 1) p = p - std::floor(p / period) * period;

  LoopClock clock;
  clock.local = p;
  clock.period = period;
  clock.loop = loop;
  clock.repeats = repeats;
  clock.progress = period > 0 ? p / period : 0;
  double seed = read(params, motion_seed);
  clock.seed = std::isfinite(seed) ? seed : 0;
  return clock;
}

std::array<double, 4> loop_wander(const LoopClock& clock, double rate, double site) {
  return loop_wander_from(clock, rate, site, {0, 3.7, 8.9});
}

std::array<double, 4> loop_wander_from(const LoopClock& clock, double rate, double site,
                                       const std::array<double, 3>& starts) {
  double loop = clock.loop;
  double q = clock.progress;
  double b = site + clock.seed;
  double a = rate > 0 ? rate : 0;

  // A still rate gives period 1, where each lattice index wraps to 0, so the noise is constant
  // although q moves.
  double w1 = whole_cycles(0.82 * a, loop);
  double w2 = whole_cycles(1.37 * a, loop);
  double w3 = whole_cycles(0.43 * a, loop);
  std::array<double, 4> out;
  out[0] = looping_noise(starts[0] + q * w1, w1, b * 37.719);
  out[1] = looping_noise(starts[1] + q * w2, w2, (b + 17.31) * 37.719);
  out[2] = looping_noise(starts[2] + q * w3, w3, (b + 41.77) * 37.719);
  // Dividing by two_pi turns radians per second into cycles per second, which turning_rate rounds
  // and scales back to radians per unit of progress.
  double k1 = turning_rate(1.19 * a / two_pi, loop);
  double k2 = turning_rate(0.71 * a / two_pi, loop);
  out[3] = std::clamp(0.25 * std::sin(0.27 * b + k1 * q) + 0.45 * std::sin(k2 * q + b), -1.0, 1.0);
  return out;
}

}  // namespace qv::motion
