/*
 * Turns a song's analysis into one moving value per binding uid, block by block. advance() picks a
 * starting point (the current position, a checkpoint or block 0), builds a frame for each block
 * with pass_frame() and runs step_entry() on the entries. Continuous modes go on to
 * step_continuous(); triggered ones count hits or crossings and smooth the resulting target. A new
 * state depends on nothing but the frame, the binding and the state before, so a replay from a
 * checkpoint gives the same values. Checkpoints are not tied to a song: a player must get the same
 * one in every call.
 */
#include "sound/bindings/player.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <unordered_map>

#include "sound/bindings/overlay.h"
#include "sound/jsmath/jsmath.h"
#include "sound/jsmath/script.h"
#include "sound/moves/moves.h"

namespace qvsound {

namespace {

constexpr double nan_value = std::numeric_limits<double>::quiet_NaN();
constexpr double two_pi = 2.0 * std::numbers::pi;
// Longest tail allowed past the song's end, whatever the time constants.
constexpr double max_settle_tail_s = 600.0;

// Infinity gives 60 rather than 120, because the finite test comes before the clamp.
double pass_rate(double rate) {
  double r = (!std::isfinite(rate) || rate <= 0.0) ? 60.0 : rate;
  return std::clamp(r, 1.0, 120.0);
}

double clamp_js(double v, double lo, double hi) { return js::max(lo, js::min(hi, v)); }

// An unknown or empty name becomes `other`, which sends the shaped input through attack and
// release without triggers.
BindingPlayer::Mode mode_of(std::string_view mode) {
  using Mode = BindingPlayer::Mode;
  if (mode == "follow") return Mode::follow;
  if (mode == "punch") return Mode::punch;
  if (mode == "spring") return Mode::spring;
  if (mode == "drift") return Mode::drift;
  if (mode == "step") return Mode::step;
  if (mode == "jump") return Mode::jump;
  if (mode == "toggle") return Mode::toggle;
  if (mode == "cycle") return Mode::cycle;
  return Mode::other;
}

// The pointer refers into `events` and lives no longer than the frame. Null means the signal has
// no list of hits.
const std::vector<Events::Hit>* hit_list(const Events& events, std::optional<Sig> sig) {
  if (!sig) return nullptr;
  if (*sig == Sig::kick) return &events.kicks;
  if (*sig == Sig::snare) return &events.snares;
  if (*sig == Sig::hats) return &events.hats;
  return nullptr;
}

// The follower of the triggered modes and of follow/punch.
double follow_level(double level, double target, double attack, double release, double d) {
  const double c = target > level ? attack : release;
  // Time constants are in milliseconds and d in seconds, hence the 1000. From 0 toward 1 with c =
  // 100 and d = 0.1 the level reaches 1 - 1/e, about 0.63. A constant of 0 jumps straight to the
  // target.
  if (c > 0.0) return (target - level) * (1.0 - jsmath::chrome::exp(-1000.0 * d / c)) + level;
  return target;
}

// The bounce spring following `target`; returns the position.
double bounce_spring(BindingPlayer::State& s, double target, double bounce, double d) {
  if (!std::isfinite(d) || d < 0.0) d = 0.0;
  // After a gap of more than half a second the spring snaps to its target at rest instead of
  // integrating the whole gap.
  if (d > 0.5) {
    s.bounce_position = target;
    s.bounce_velocity = 0.0;
  } else if (d > 1e-9) {
    // Frequency times two pi: bounce 0 swings at 4.5 Hz, bounce 1 at 7.5 Hz, while the damping
    // ratio below falls from 1 to 0.32.
    const double w = (3.0 * bounce + 4.5) * two_pi;
    double remaining = d;
    while (remaining > 0.0) {
      const double h = std::min(remaining, 1.0 / 30.0);
      // Velocity is updated first and the position then uses the new velocity; swapping the two
      // changes the motion. The last substep equals what remains, so the loop ends at exactly 0.
      s.bounce_velocity =
          ((1.0 - 0.6799999999999999 * bounce) * -2.0 * w * s.bounce_velocity - w * w * (s.bounce_position - target)) *
              h +
          s.bounce_velocity;
      s.bounce_position = h * s.bounce_velocity + s.bounce_position;
      remaining -= h;
    }
  }
  return s.bounce_position;
}

// UTF-16 code units of UTF-8 text; malformed bytes count as U+FFFD.
std::vector<std::uint16_t> utf16_units(std::string_view s) {
  std::vector<std::uint16_t> out;
  out.reserve(s.size());
  std::size_t i = 0;
  while (i < s.size()) {
    const auto b = static_cast<unsigned char>(s[i]);
    std::size_t n = b < 0x80 ? 1 : b >= 0xF0 && b < 0xF5 ? 4 : b >= 0xE0 ? 3 : b >= 0xC2 && b < 0xE0 ? 2 : 0;
    char32_t c = 0xFFFD;
    // A rejected sequence uses up one byte, so decoding resumes at the very next byte and can pick
    // up a valid character there.
    std::size_t used = 1;
    if (n == 1) {
      c = b;
    } else if (n > 1 && i + n <= s.size()) {
      // The mask keeps the payload bits of the lead byte: 0x1F for two bytes, 0x0F for three, 0x07
      // for four.
      char32_t v = b & (0x7F >> n);
      bool ok = true;
      for (std::size_t k = 1; k < n && ok; ++k) {
        const auto cb = static_cast<unsigned char>(s[i + k]);
        ok = (cb & 0xC0) == 0x80;
        v = (v << 6) | (cb & 0x3F);
      }
      // Smaller values would be overlong forms, which count as malformed although their bits
      // decode.
      const char32_t min_value = n == 2 ? 0x80 : n == 3 ? 0x800 : 0x10000;
      if (ok && v >= min_value && v <= 0x10FFFF && !(v >= 0xD800 && v <= 0xDFFF)) {
        c = v;
        used = n;
      }
    }
    i += used;
    if (c >= 0x10000) {
      // Splits into a surrogate pair: U+1F600 leaves 0xF600 and gives 0xD83D, 0xDE00.
      c -= 0x10000;
      out.push_back(static_cast<std::uint16_t>(0xD800 + (c >> 10)));
      out.push_back(static_cast<std::uint16_t>(0xDC00 + (c & 0x3FF)));
    } else {
      out.push_back(static_cast<std::uint16_t>(c));
    }
  }
  return out;
}

}  // namespace

// Must be asked about the source name, not the signal it maps to: "bar" follows the kick signal
// but is no event, so it triggers by threshold, while "beat" takes the kick hits.
bool is_event_signal(std::string_view name) {
  return name == "kick" || name == "hats" || name == "beat" || name == "snare" || name == "impact" ||
         name == "transient";
}

// No name fails: what matches no group falls back to "bass", and that includes "vocals".
std::string instrument_signal_for(std::string_view name) {
  static constexpr std::array<std::string_view, 13> themselves{
      "mix", "bass", "kick", "hats", "lows", "mids", "voice", "synth", "drums", "snare", "piano", "highs", "guitar",
  };
  if (std::find(themselves.begin(), themselves.end(), name) != themselves.end() || is_custom_lane(name)) {
    return std::string(name);
  }
  if (name == "mid" || name == "highMid" || name == "pitch" || name == "presence" || name == "voicePitch" ||
      name == "pitchConfidence") {
    return "voice";
  }
  if (name == "air" || name == "treble" || name == "brightness") return "hats";
  if (name == "bar" || name == "beat" || name == "rhythm" || name == "phrase") return "kick";
  if (name == "impact" || name == "transient") return "snare";
  return "bass";
}

namespace bindings {

SoundFrame pass_frame(const Song& song, std::uint64_t n, double rate) {
  const double r = pass_rate(rate);
  const double t = static_cast<double>(n) / r;
  if (!song.timeline) {
    SoundFrame frame = SoundFrame::resting(t);
    frame.events.fresh = n == 0;
    return frame;
  }
  SoundFrame frame;
  Timeline::Snapshot snap;
  if (n > 0) {
    // Both times are computed from block numbers, not summed up, so a block has the same window
    // whether it was reached by playing or by a jump.
    const double previous = static_cast<double>(n - 1) / r;
    snap = song.timeline->snapshot(song.clip, true, false, t, previous, song.sensitivity, song.song_duration);
    frame.dt = t - previous > 0.0 ? t - previous : 0.0;
  } else {
    snap = song.timeline->snapshot(song.clip, false, true, t, 0.0, song.sensitivity, song.song_duration);
    frame.dt = 0.0;
  }
  frame.signals = snap.signals;
  frame.events = std::move(snap.events);
  frame.time = t;
  return frame;
}

Curve curve_of(std::string_view name) {
  if (name == "soft") return {true, 1.0};
  if (name == "hard") return {false, 1.65};
  if (name == "detail") return {false, 1.8};
  if (name == "punch") return {false, 0.52};
  return {false, 1.0};
}

double shape_input(double value, double gate, Curve curve, bool exact_pow) {
  double x = clamp_js(value, 0.0, 1.0);
  // Rescales what lies above the gate to 0 ... 1: value 0.75 with gate 0.5 gives 0.5. The floor
  // 0.05 avoids dividing by zero at gate 1; with gate 0.99 a full input reaches just 0.2.
  x = clamp_js((x - gate) / js::max(1.0 - gate, 0.05), 0.0, 1.0);
  if (curve.smooth) return (3.0 - 2.0 * x) * (x * x);
  if (curve.power == 0.5) return std::sqrt(x);
  if (curve.power == 2.0) return x * x;
  return exact_pow ? jsmath::pow(x, curve.power) : std::pow(x, curve.power);
}

// The value depends on uid and counter alone, so the counter is all a state has to carry. The
// arithmetic relies on unsigned 32-bit wraparound; any change here moves the jumps of existing
// bindings.
double jump_hash(std::string_view uid, std::uint32_t counter) {
  std::uint32_t h = 0x811C9DC5u;
  for (std::uint16_t unit : utf16_units(uid)) {
    h ^= unit;
    h *= 16777619u;
  }
  h ^= counter * 0x9E3779B1u;
  std::uint32_t x = h ^ (h >> 16);
  x *= 0x7FEB352Du;
  x ^= x >> 15;
  x *= 0x846CA68Bu;
  x ^= x >> 16;
  // Dividing by 2^32 keeps the result below 1 even for the largest x, and a double holds it
  // exactly.
  return static_cast<double>(x) * (1.0 / 4294967296.0);
}

double step_continuous(BindingPlayer::State& s, const BindingPlayer::Entry& entry, const Binding& b, double a,
                       double duration) {
  using Mode = BindingPlayer::Mode;
  // An unusable duration counts as no time passed: the spring and drift outputs then hold, but a
  // follower with a zero time constant still jumps to its target.
  const double d = (std::isnan(duration) || duration <= 0.0 || std::isinf(duration)) ? 0.0 : duration;
  const double u = shape_input(a, b.gate, entry.curve, false);
  if (entry.mode == Mode::spring) {
    // Attack sets the speed and release the damping: attack 0 gives 7.5 Hz and 600 ms or more 2.5
    // Hz; release 0 gives a damping ratio of 0.62 and 1800 ms or more 1.08.
    const double o = std::clamp(s.attack / 600.0, 0.0, 1.0);
    const double g = std::clamp(s.release / 1800.0, 0.0, 1.0);
    double position = s.output;
    if (d > 1e-9) {
      const double w = ((1.0 - o) * 5.0 + 2.5) * two_pi;
      const double k = (g * 0.4600000000000001 + 0.62) * 2.0 * w;
      double remaining = d;
      while (remaining > 0.0) {
        const double h = std::min(remaining, 1.0 / 60.0);
        s.spring_velocity = ((u - position) * (w * w) - k * s.spring_velocity) * h + s.spring_velocity;
        position = h * s.spring_velocity + position;
        remaining -= h;
      }
    }
    // A position that is no longer finite would stay so in all later steps, so the spring restarts
    // at the input.
    if (!std::isfinite(position)) {
      s.spring_velocity = 0.0;
      position = u;
    }
    // The range leaves room for overshoot. The clamped output is also the position from which the
    // next step starts.
    s.output = clamp_js(position, -0.18, 1.18);
  } else if (entry.mode == Mode::drift) {
    // The phase advances by 0.08 radians per second at rest and 1.15 at full input, so loud
    // passages drift faster. fmod keeps it small over long songs.
    s.drift_phase = std::fmod((1.0699999999999998 * u + 0.08) * d + s.drift_phase, two_pi);
    double m = jsmath::chrome::sin(s.drift_phase);
    if (d > 0.0) {
      // Moves the sine from -1 ... 1 to 0 ... u, so the input also sets how far the drift swings.
      m = (m * 0.5 + 0.5) * u;
      if (s.release > 0.0) {
        s.output = s.output + (1.0 - jsmath::chrome::exp(-1000.0 * d / s.release)) * (m - s.output);
      } else {
        s.output = m;
      }
    }
  } else {
    double target = u;
    // Punch rises while the input is above the output; otherwise it falls toward 0 at the release
    // rate, even if the input is held.
    if (entry.mode == Mode::punch && !(u > s.output)) target = 0.0;
    const double c = s.level < target ? s.attack : s.release;
    s.level = c > 0.0 ? (target - s.level) * (1.0 - jsmath::chrome::exp(-1000.0 * d / c)) + s.level : target;
    if (b.bounce > 0.01) {
      // The spring chases the level and leaves it untouched, so the envelope itself never
      // overshoots.
      s.output = clamp_js(bounce_spring(s, s.level, b.bounce, d), -0.2, 1.6);
    } else {
      s.output = s.level;
    }
  }
  s.previous_input = u;
  return s.output;
}

}  // namespace bindings

BindingPlayer::BindingPlayer(std::vector<Binding> bindings, double rate)
    : bindings_(std::move(bindings)), rate_(rate) {
  std::unordered_map<std::string, std::size_t> by_uid;
  entry_of_.resize(bindings_.size());
  for (std::size_t i = 0; i < bindings_.size(); ++i) {
    const std::string& uid = bindings_[i].uid;
    if (uid.empty()) continue;
    // The size is taken before the entry is appended, so it is the index of the new slot. A
    // repeated uid keeps its first slot, but the later binding takes it over.
    auto [it, added] = by_uid.try_emplace(uid, entries_.size());
    if (added) entries_.emplace_back();
    entries_[it->second].binding = i;
    entry_of_[i] = it->second;
  }
  // Needs a second pass: which binding drives an entry is settled only after all uids have been
  // seen.
  for (Entry& e : entries_) {
    const Binding& b = bindings_[e.binding];
    e.curve = bindings::curve_of(b.curve);
    e.event = is_event_signal(b.src);
    e.mode = mode_of(b.mode);
    e.signal = sig_from_name(instrument_signal_for(b.src));
  }
  runtime_.resize(entries_.size());
}

// The pointer refers into runtime_, so read it before the next advance(), which may change,
// restore or clear that state.
const BindingPlayer::State* BindingPlayer::state_of(std::size_t binding) const {
  if (binding >= entry_of_.size() || !entry_of_[binding]) return nullptr;
  const std::optional<State>& s = runtime_[*entry_of_[binding]];
  return s ? &*s : nullptr;
}

double BindingPlayer::settle_tail_s() const {
  // Springs and bounces ring out within 30 s; envelopes fall by e^-120 within
  // 120 of their longest time constants; a pending trigger waits one grid step.
  double longest_ms = 0.0;
  double longest_quantize = 0.0;
  for (const Binding& b : bindings_) {
    longest_ms = std::max({longest_ms, b.atk, b.rel});
    if (b.quantize > 0.0) longest_quantize = std::max(longest_quantize, b.quantize);
  }
  // With a longest constant of 260 ms and quantize 0.75 this is 30 + 31.2 + 0.75 = 61.95 s.
  return std::min(30.0 + 120.0 * longest_ms / 1000.0 + longest_quantize, max_settle_tail_s);
}

std::uint64_t BindingPlayer::advance(const Song& song, std::uint64_t n) {
  // Limiting n first makes all requests past the settle point the same block, so they share one
  // position and cost nothing once reached.
  n = std::min(n, settle_block(song.clip, pass_rate(rate_), settle_tail_s()));
  if (entries_.empty()) {
    last_signals_ = bindings::pass_frame(song, n, rate_).signals;
    position_ = n;
    return 0;
  }
  std::uint64_t first = 0;
  if (position_ && *position_ == n) return 0;
  if (position_ && *position_ < n) {
    first = *position_ + 1;
  } else {
    // upper_bound finds the first checkpoint after n, so the one before it is the nearest at or
    // below n. Going back from 200 to 130 restores block 128 and steps 129 and 130.
    auto it = checkpoints_.upper_bound(n);
    if (it != checkpoints_.begin()) {
      --it;
      runtime_ = it->second.runtime;
      last_signals_ = it->second.signals;
      position_ = it->first;
      if (it->first == n) return 0;
      first = it->first + 1;
    } else {
      std::fill(runtime_.begin(), runtime_.end(), std::nullopt);
      position_.reset();
    }
  }
  std::uint64_t count = 0;
  for (std::uint64_t i = first;; ++i) {
    const SoundFrame frame = bindings::pass_frame(song, i, rate_);
    // A fresh frame starts from empty states, so nothing from before can leak into it; this must
    // happen before the entries step.
    if (frame.events.fresh) std::fill(runtime_.begin(), runtime_.end(), std::nullopt);
    for (std::size_t e = 0; e < entries_.size(); ++e) step_entry(e, frame);
    last_signals_ = frame.signals;
    // Stored after stepping, so a restore continues with block i + 1. On a replay the copy already
    // there is kept.
    if (i % 64 == 0) checkpoints_.try_emplace(i, Checkpoint{runtime_, last_signals_});
    position_ = i;
    ++count;
    if (i == n) break;
  }
  return count;
}

void BindingPlayer::step_entry(std::size_t e, const SoundFrame& frame) {
  std::optional<State>& slot = runtime_[e];
  if (!slot) slot = State{};
  State& s = *slot;
  const Entry& entry = entries_[e];
  const Binding& b = bindings_[entry.binding];
  const double now = frame.time;
  const double dt = frame.dt;

  if (std::isfinite(now)) {
    // Stepping the same time twice would advance springs and count triggers twice.
    if (s.last_time && *s.last_time == now) return;
    s.last_time = now;
  }
  // step_continuous() reads attack and release from the state, so they must be set before the
  // switch.
  s.attack = b.atk;
  s.release = b.rel;
  const std::optional<double> raw = entry.signal ? frame.signals.get(*entry.signal) : std::nullopt;
  // Triggers and the `other` mode treat a missing or NaN signal as silence.
  const double u = bindings::shape_input((raw && !std::isnan(*raw)) ? *raw : 0.0, b.gate, entry.curve, false);

  switch (entry.mode) {
    case Mode::follow:
    case Mode::punch:
    case Mode::spring:
    case Mode::drift: {
      const double at_now = raw ? *raw : nan_value;
      const std::vector<AnalysisFrame>& frames = frame.events.frames;
      auto first = frames.end();
      if (entry.signal) {
        first = std::find_if(frames.begin(), frames.end(), [&](const AnalysisFrame& f) {
          return std::isfinite(f.time) && f.signals.get(*entry.signal).has_value();
        });
      }
      if (first != frames.end()) {
        double c = 0.0;
        // The cursor is the time up to which analysis frames are used. Without one, or after time
        // went back, it starts one span before the first usable frame, so that frame gets a real
        // duration.
        if (!s.cursor || !std::isfinite(*s.cursor) || now < *s.cursor - 1e-9) {
          double span = 0.0;
          if (first->span != 0.0 && !std::isnan(first->span)) {
            span = first->span;
          } else if (dt != 0.0 && !std::isnan(dt)) {
            span = dt;
          }
          if (span < 0.0) span = 0.0;
          c = first->time - span;
        } else {
          c = *s.cursor;
        }
        for (auto it = first; it != frames.end(); ++it) {
          const std::optional<double> v = it->signals.get(*entry.signal);
          // Skips frames already used, later than this block or without the signal. A skipped gap
          // is added to the duration of the next good frame, because c stays where it was.
          if (!std::isfinite(it->time) || !v || !(it->time > c + 1e-9) || !(it->time <= now + 1e-9)) continue;
          bindings::step_continuous(s, entry, b, *v, it->time - c);
          c = it->time;
        }
        if (now - c > 0.0) {
          // The stretch from the last analysis frame to now is played on a copy. The stored state
          // thus moves from frame to frame only, and the block rate affects just the shown value.
          State copy = s;
          s.shown = bindings::step_continuous(copy, entry, b, at_now, now - c);
        } else {
          s.shown = s.output;
        }
        s.cursor = c;
      } else if (s.cursor && std::isfinite(*s.cursor) && now - *s.cursor > 0.0) {
        // No usable frame in this block: the preview runs on from the old cursor, again without
        // changing the state.
        State copy = s;
        s.shown = bindings::step_continuous(copy, entry, b, at_now, now - *s.cursor);
      } else {
        s.shown = s.output;
      }
      return;
    }
    case Mode::step:
    case Mode::jump:
    case Mode::toggle:
    case Mode::cycle:
    case Mode::other: break;
  }

  double target = nan_value;
  if (entry.mode == Mode::step || entry.mode == Mode::jump || entry.mode == Mode::toggle) {
    // Collect this block's triggers with their times.
    std::uint32_t count = 0;
    std::uint32_t due_now = 0;
    std::uint32_t later = 0;
    double later_due = 0.0;
    const double q = b.quantize;
    const bool quantized = q > 0.0 && std::isfinite(q);
    auto take = [&](double time) {
      ++count;
      if (!quantized) return;
      // With q = 0.5 a trigger at 0.3 is due at 0.5. The small offset keeps a trigger that lies on
      // the grid, give or take rounding, from slipping to the next multiple.
      const double due = std::ceil(time / q - 1e-9) * q;
      if (now >= due - 1e-9) {
        ++due_now;
      } else {
        later = later == std::numeric_limits<std::uint32_t>::max() ? later : later + 1;
        later_due = due;
      }
    };
    if (entry.event) {
      if (const std::vector<Events::Hit>* hits = hit_list(frame.events, entry.signal)) {
        for (const Events::Hit& h : *hits) {
          // A hit seen again in a later window is not counted twice, since its time must be past
          // the last one taken.
          if (!std::isfinite(h.time) || !(h.time > s.last_trigger_time + 1e-9)) continue;
          take(h.time);
          s.last_trigger_time = h.time;
        }
      }
    } else if (u > b.trigLevel && b.trigLevel >= s.previous_input && now - s.last_trigger_time >= 0.125) {
      // The input has just risen from at or below trigLevel to above it, at least 0.125 s after
      // the last trigger. A held input does not trigger again, because its previous value is
      // already above.
      take(now);
      s.last_trigger_time = now;
    }

    std::uint64_t apply = count;
    if (quantized) {
      apply = due_now;
      // Old triggers are released before new ones are stored. The other way round they would take
      // over the later due time and miss their own.
      if (s.pending_count > 0 && now >= s.pending_due - 1e-9) {
        apply += s.pending_count;
        s.pending_count = 0;
      }
      if (later > 0) {
        // Every trigger not yet due waits for the same grid time: the first after now.
        const std::uint64_t sum = std::uint64_t{s.pending_count} + later;
        s.pending_count = static_cast<std::uint32_t>(std::min<std::uint64_t>(sum, std::numeric_limits<std::uint32_t>::max()));
        s.pending_due = later_due;
      }
    }
    if (apply > 0) {
      if (entry.mode == Mode::step) {
        // Several triggers in one block advance together: 3 steps, index 2 and 2 triggers give 4
        // mod 3 = 1. The minimum of 2 lets a single step alternate.
        s.step_index = std::fmod(s.step_index + static_cast<double>(apply), std::max(b.steps, 2.0));
      } else if (entry.mode == Mode::jump) {
        s.jump_counter += static_cast<std::uint32_t>(apply);
        s.jump_value = bindings::jump_hash(b.uid, s.jump_counter);
      } else if (apply % 2 == 1) {
        // Flips in pairs cancel out, so an even count leaves the toggle alone.
        s.toggle_value = s.toggle_value == 0.0 ? 1.0 : 0.0;
      }
    }
    if (entry.mode == Mode::step) {
      const double steps = b.steps == 0.0 ? 4.0 : b.steps;
      target = s.step_index / std::max(steps - 1.0, 1.0);
    } else if (entry.mode == Mode::jump) {
      target = s.jump_value;
    } else {
      target = s.toggle_value;
    }
  } else if (entry.mode == Mode::other) {
    target = u;
  }

  // Updated after the crossing test above, which needs the input of the block before.
  s.previous_input = u;
  s.level = follow_level(s.level, target, s.attack, s.release, dt);
  double value = s.level;
  if (b.bounce > 0.01) value = clamp_js(bounce_spring(s, s.level, b.bounce, dt), -0.2, 1.6);
  s.output = value;
  s.shown = value;
}

}  // namespace qvsound
