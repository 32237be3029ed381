/*
 * Turns the signals and hits of one block into the floats that draw up to eight moves.
 * MovesRuntime::step picks the usable moves and replaces each signal by the one it follows,
 * step_motion advances one Driver per move id and fills the slots, and output packs the slots or
 * gives zeros when nothing would show. Drivers carry level, phase, clock and hits from block to
 * block, so blocks must be stepped in time order. A fresh frame or a time that runs backwards
 * starts the motion anew.
 */
#include "sound/moves/runtime.h"

#include <algorithm>
#include <cmath>

#include "sound/jsmath/jsmath.h"
#include "sound/jsmath/script.h"

namespace qvsound {

namespace {

// Equals the largest age pack_hit can hold and lies above the hit lifetime, so an empty place adds
// nothing.
constexpr double empty_age = 9.0;
// MovesPlayer::settle_tail_s counts on the same 2.6 s; the two have to change together.
constexpr double hit_lifetime_s = 2.6;
constexpr std::size_t max_hits = 10;
constexpr std::size_t max_pulses = 10;
constexpr double pulses_per_second = 5.2;

struct SignalRow {
  std::string_view name;
  std::string_view follows;
};
// The size must equal the number of rows: spare entries would have empty names and match an empty
// signal.
constexpr std::array<SignalRow, 29> followed{{
    {"mix", "mix"},       {"voice", "voice"},     {"synth", "synth"},   {"drums", "drums"},
    {"snare", "snare"},   {"piano", "piano"},     {"guitar", "guitar"}, {"bass", "bass"},
    {"kick", "kick"},     {"hats", "hats"},
    {"sub", "bass"},      {"body", "bass"},       {"level", "bass"},    {"loudness", "bass"},
    {"lowMid", "bass"},
    {"mid", "voice"},     {"highMid", "voice"},   {"pitch", "voice"},   {"presence", "voice"},
    {"voicePitch", "voice"}, {"pitchConfidence", "voice"},
    {"air", "hats"},      {"treble", "hats"},     {"brightness", "hats"},
    {"bar", "kick"},      {"beat", "kick"},       {"rhythm", "kick"},   {"phrase", "kick"},
    {"impact", "snare"},
}};

// The signal a move follows; none makes the move unheard.
std::optional<std::string> followed_signal(std::string_view sig) {
  if (is_custom_lane(sig)) return std::string(sig);
  if (sig == "transient") return std::string("snare");
  for (const SignalRow& row : followed) {
    if (row.name == sig) return std::string(row.follows);
  }
  return std::nullopt;
}

bool is_event(std::string_view sig) {
  return sig == "kick" || sig == "hats" || sig == "snare" || sig == "beat" || sig == "impact" ||
         sig == "transient";
}

double clamp01(double v) { return js::max(0.0, js::min(1.0, v)); }

// 0 when absent or NaN, then 0 ... 1.
double signal_value(const Signals& signals, std::optional<Sig> sig) {
  if (!sig) return 0.0;
  std::optional<double> v = signals.get(*sig);
  if (!v || std::isnan(*v)) return 0.0;
  return clamp01(*v);
}

// The level reached at the end of a segment, and the area under the level over that segment in
// level times seconds.
struct Envelope {
  double level = 0.0;
  double area = 0.0;
};

// The follower over a segment of length s toward target: attack when rising.
Envelope envelope(const Driver& d, double level, double target, double s) {
  double c = target > level ? d.attack_ms : d.release_ms;
  if (c > 0.0) {
    double tau = c / 1000.0;
    double k = jsmath::chrome::exp(-s / tau);
    // The area is the exact integral of the exponential, so cutting a segment in two changes
    // nothing but rounding. From 0 toward 1 with 8 ms over 8 ms, k is 0.368, the level 0.632 and
    // the area about 0.0029.
    return {(level - target) * k + target, (1.0 - k) * ((level - target) * tau) + target * s};
  }
  // Without a positive time constant the level jumps to the target at once, which also avoids
  // dividing by zero.
  return {target, target * s};
}

// Clears the motion but keeps the id, field, signal, envelope times and last_step_time, which the
// caller has just set to the new time.
void reset_driver(Driver& d) {
  d.clock = 0.0;
  d.phase = 0.0;
  d.hits.clear();
  d.level = 0.0;
  d.latch = false;
  d.frame_cursor.reset();
  d.pulse_phase = 1.0;
  d.last_event_time = -std::numeric_limits<double>::infinity();
}

const std::vector<Events::Hit>* hit_list(const Events& events, std::string_view sig) {
  if (sig == "kick") return &events.kicks;
  if (sig == "snare") return &events.snares;
  if (sig == "hats") return &events.hats;
  return nullptr;
}

// Age and gain as the shader reads them back from a packed hit.
std::pair<double, double> unpack_hit(double packed) {
  if (packed < 10000.0) return {packed, 1.0};
  double rest = packed - 10000.0;
  double age_ms = std::floor(rest / 1024.0);
  return {age_ms / 1000.0, (rest - age_ms * 1024.0) / 1023.0};
}

}  // namespace

std::uint32_t mark_code(std::string_view mark) {
  if (mark == "lift") return 1;
  if (mark == "shift") return 3;
  if (mark == "cut") return 4;
  // Unknown text gets the code of "swell", the same default that step applies.
  return 2;
}

double pack_hit(double age_s, double gain) {
  double a = age_s * 1000.0;
  if (!std::isfinite(a)) a = 0.0;
  // Age 0.5 s with gain 1 packs as 10000 + 500 * 1024 + 1023 = 523023. The largest value, 9227023,
  // is below 2^24, so output can store it in a float without loss.
  a = std::clamp(js::round(a), 0.0, 9000.0);
  double g = gain * 1023.0;
  if (!std::isfinite(g)) g = 0.0;
  g = std::clamp(js::round(g), 0.0, 1023.0);
  return 10000.0 + a * 1024.0 + g;
}

Driver Driver::create(const Move& move) {
  Driver d;
  d.id = move.id;
  d.field = move.field;
  d.signal = move.sig;
  if (move.sig == "voice") {
    d.attack_ms = 8.0;
    d.release_ms = 140.0;
  }
  return d;
}

void Driver::synthesize_continuous_pulses(std::vector<Pulse>& pulses, double end_time, double length,
                                          double area) {
  // Written as a negation so that a NaN length also leaves.
  if (!(length > 0.0)) return;
  double m = area / length;
  if (m < 0.0) m = 0.0;
  // The mean level 0.04 ... 1 is stretched to 0 ... 1: 0.52 gives 0.5, and quieter sound than 0.04
  // gives no pulses.
  double f = std::clamp((js::min(m, 1.0) - 0.04) / 0.96, 0.0, 1.0);
  if (f == 0.0 || std::isnan(f)) {
    // A full phase makes the first pulse after silence fall on the very start of its segment.
    pulse_phase = 1.0;
    return;
  }
  double g = pulses_per_second * f * length;
  double p = pulse_phase;
  // g pulses are due in this segment and p is what the last one left over. With p = 1, f = 1 and
  // 0.5 s, g is 2.6, so n is 3 and 0.6 is carried on; the pulses fall at 0, 0.38 and 0.77 of the
  // segment.
  double n = std::floor(g + p);
  pulse_phase = g + p - n;
  // Of more than ten due pulses the newest ten are made: n = 25 starts at k = 15.
  const double first = std::max(n - 10.0, 0.0);
  for (int j = 0; j < 10; ++j) {
    double k = first + j;
    if (!(k <= n - 1.0)) break;
    double x = (1.0 - p + k) / g;
    double w = x < 0.0 ? 1.0 : 1.0 - std::min(x, 1.0);
    pulses.push_back({std::isfinite(end_time), end_time - w * length, f});
    if (pulses.size() > max_pulses) pulses.erase(pulses.begin());
  }
}

MovesBlock MovesRuntime::step(const std::vector<Move>& moves, const SoundFrame& frame) {
  // Must come before any driver is looked up, so that no state of an earlier run reaches the first
  // block.
  if (frame.events.fresh) {
    drivers_.clear();
    move_count_ = 0;
    needs_edges_ = false;
    slots_.fill(Slot{});
  }

  std::vector<Move> heard;
  for (const Move& m : moves) {
    // Counts accepted moves, so those skipped below take none of the eight places.
    if (heard.size() >= 8) break;
    // step_motion dereferences both lookups without a test and relies on this check.
    if (!area_code(m.area) || !field_info(m.field)) continue;
    std::optional<std::string> sig = followed_signal(m.sig);
    if (!sig) continue;
    Move copy = m;
    copy.sig = std::move(*sig);
    if (copy.mark != "lift" && copy.mark != "swell" && copy.mark != "shift" && copy.mark != "cut") {
      copy.mark = "swell";
    }
    copy.lowIntensity = std::isfinite(copy.lowIntensity) ? clamp_round_intensity(copy.lowIntensity) : 1.0;
    copy.intensity = std::isfinite(copy.intensity) ? clamp_round_intensity(copy.intensity) : 1.0;
    heard.push_back(std::move(copy));
  }

  // Runs for an empty list too, so that drivers and slots of earlier moves are cleared before
  // zeros are returned.
  step_motion(heard, frame);
  if (heard.empty()) return MovesBlock{};
  return output();
}

void MovesRuntime::step_motion(const std::vector<Move>& heard, const SoundFrame& frame) {
  const double now = frame.time;
  const double dt = (std::isfinite(frame.dt) && frame.dt > 0.0) ? frame.dt : 0.0;
  const bool exact = frame.events.exact && std::isfinite(now);
  needs_edges_ = false;

  for (std::size_t e = 0; e < slots_.size(); ++e) {
    if (e >= heard.size()) {
      slots_[e] = Slot{};
      continue;
    }
    const Move& move = heard[e];
    const std::uint32_t area = *area_code(move.area);
    const FieldInfo info = *field_info(move.field);
    if (move.area == "edges") needs_edges_ = true;

    // Matching by id lets a move keep its motion when its place, area, mark or intensities change.
    // A new field or signal starts it over.
    auto found = std::find_if(drivers_.begin(), drivers_.end(), [&](const Driver& d) { return d.id == move.id; });
    if (found == drivers_.end()) {
      drivers_.push_back(Driver::create(move));
      // push_back may move the storage, so the iterator is taken again.
      found = drivers_.end() - 1;
    } else if (found->field != move.field || found->signal != move.sig) {
      *found = Driver::create(move);
    }
    Driver& d = *found;

    // a. Target.
    const std::optional<Sig> sig = sig_from_name(d.signal);
    const double target = signal_value(frame.signals, sig);

    // b. Interval.
    double interval = dt;
    if (!std::isfinite(now)) {
      // Without a usable time the frame's dt drives the motion, and the old time is forgotten so
      // that no gap is measured across it.
      d.last_step_time.reset();
    } else if (d.last_step_time) {
      interval = now - *d.last_step_time;
      d.last_step_time = now;
      if (interval < 0.0 || std::isnan(interval)) {
        // Time went backwards, as after a seek. The new time is already stored, so the next
        // interval counts from there.
        reset_driver(d);
        interval = dt;
      }
    } else {
      d.last_step_time = now;
    }

    // c. Pulses only for continuous signals on hit-driven fields.
    const bool event = is_event(d.signal);
    const bool makes_pulses = info.hit_driven && !event;
    std::vector<Pulse> pulses;
    double step_area = 0.0;

    if (exact && !frame.events.frames.empty() && sig) {
      // e. Follow the analysis frames between blocks.
      std::optional<double> cursor = d.frame_cursor;
      // The cursor is the time up to which frames have been followed. At first it is set to the
      // start of the first usable frame, so a frame at 0.10 with span 0.02 counts from 0.08.
      if (!cursor || !std::isfinite(*cursor)) {
        for (const AnalysisFrame& af : frame.events.frames) {
          if (af.signals.get(*sig) && std::isfinite(af.time)) {
            double span = (std::isfinite(af.span) && af.span >= 0.0) ? af.span : 0.0;
            cursor = af.time - span;
            break;
          }
        }
      }
      if (cursor) {
        for (const AnalysisFrame& af : frame.events.frames) {
          std::optional<double> v = af.signals.get(*sig);
          if (!v || !std::isfinite(af.time)) continue;
          // Takes frames after the cursor and up to now; the 1e-9 keeps rounding from taking a
          // frame twice. Frames must be in time order, as one that is older than the cursor is
          // passed over.
          if (!(af.time > *cursor + 1e-9) || af.time > now + 1e-9) continue;
          double s = af.time - *cursor;
          double seg_area = 0.0;
          if (s > 0.0) {
            // NaN counts as silence for the segment, whereas a frame without the signal is skipped
            // and its time falls to the next one.
            double value = std::isnan(*v) ? 0.0 : clamp01(*v);
            Envelope env = envelope(d, d.level, value, s);
            d.level = env.level;
            seg_area = env.area;
          }
          if (makes_pulses) d.synthesize_continuous_pulses(pulses, af.time, s, seg_area);
          step_area += seg_area;
          cursor = af.time;
        }
      }
      d.frame_cursor = cursor;
    } else {
      // f. Approximate mode.
      d.frame_cursor.reset();
      if (interval > 0.0) {
        Envelope env = envelope(d, d.level, target, interval);
        d.level = env.level;
        step_area = env.area;
        if (makes_pulses) d.synthesize_continuous_pulses(pulses, now, interval, env.area);
      }
    }

    // g. Shown level.
    double shown = d.level;
    // Carries the level from the last frame to now for display only. Storing it in d.level would
    // count this stretch again when the next frame arrives.
    if (std::isfinite(now) && d.frame_cursor && std::isfinite(*d.frame_cursor) && now - *d.frame_cursor > 0.0) {
      shown = envelope(d, d.level, target, now - *d.frame_cursor).level;
    }
    shown = clamp01(shown);

    // h. Clock.
    d.clock += interval;

    double increment = 0.0;
    if (!info.hit_driven) {
      d.hits.clear();
      // The phase grows by level times time: full level held for one second adds 1.5, or 2.2 on a
      // fast field.
      increment = step_area * (info.fast_phase ? 2.2 : 1.5);
    } else {
      for (const Pulse& p : pulses) {
        double age = (p.time_known && std::isfinite(now)) ? std::max(now - p.time, 0.0) : 0.0;
        d.hits.emplace_back(d.clock - age, clamp01(p.strength));
      }
      if (event) {
        std::size_t taken = 0;
        if (const std::vector<Events::Hit>* list = hit_list(frame.events, d.signal)) {
          for (const Events::Hit& h : *list) {
            // A hit may be listed in several blocks; only those later than the last one taken
            // count.
            if (!std::isfinite(h.time) || !(h.time > d.last_event_time + 1e-9)) continue;
            double strength = std::isfinite(h.strength) ? h.strength : 1.0;
            double age = std::isfinite(now) ? std::max(now - h.time, 0.0) : 0.0;
            d.hits.emplace_back(d.clock - age, clamp01(strength));
            d.last_event_time = h.time;
            ++taken;
          }
        }
        if (taken > 0) {
          // Keeps the level test below from adding a second hit for the same stroke.
          d.latch = true;
        } else if (!frame.events.exact && target > 0.5 && !d.latch) {
          // Without exact events a hit is read from the level, once above 0.5 and again only after
          // it fell below 0.2. Levels 0.6, 0.4, 0.7 give one hit; 0.6, 0.1, 0.7 give two.
          d.hits.emplace_back(d.clock, target);
          d.latch = true;
        }
        if (target < 0.2) d.latch = false;
      }
      while (!d.hits.empty() && d.clock - d.hits.front().first > hit_lifetime_s) d.hits.erase(d.hits.begin());
      // New hits are appended, so the front holds the ones to drop.
      if (d.hits.size() > max_hits) d.hits.erase(d.hits.begin(), d.hits.end() - max_hits);
      increment = step_area * 2.2;
    }
    d.phase += increment;

    // 6. Slot.
    Slot& slot = slots_[e];
    slot.area = area;
    slot.field = info.code;
    slot.mark = mark_code(move.mark);
    const double lo = move.lowIntensity;
    const double hi = move.intensity;
    const double peak = std::isnan(hi) ? lo : std::max(lo, hi);
    // A hit-driven field gets its peak here and the strength of each hit through its gain. With
    // 0.2, 1.5 and strength 0.5 the gain is 0.85 / 1.5, so energy times gain is again 0.85.
    slot.energy = info.hit_driven ? peak : lo + shown * (hi - lo);
    slot.phase = d.phase;
    for (std::size_t h = 0; h < 3; ++h) {
      // h = 2 is the newest hit.
      std::size_t back = 3 - h;
      if (d.hits.size() >= back) {
        const auto& hit = d.hits[d.hits.size() - back];
        slot.hit_ages[h] = std::max(d.clock - hit.first, 0.0);
        slot.hit_gains[h] = peak > 0.0 ? (hit.second * (hi - lo) + lo) / peak : 0.0;
      } else {
        slot.hit_ages[h] = empty_age;
        slot.hit_gains[h] = 0.0;
      }
    }
  }

  // 7. Drop the drivers of moves that are gone.
  std::erase_if(drivers_, [&](const Driver& d) {
    return std::none_of(heard.begin(), heard.end(), [&](const Move& m) { return m.id == d.id; });
  });
  move_count_ = heard.size();
}

MovesBlock MovesRuntime::output() const {
  const std::size_t shown_moves = std::min<std::uint64_t>(move_count_, 8);
  bool live = false;
  for (std::size_t e = 0; e < shown_moves && !live; ++e) {
    const Slot& s = slots_[e];
    if (s.area == 0 || s.field == 0) continue;
    std::optional<FieldInfo> info = field_info_by_code(static_cast<std::uint8_t>(s.field));
    double activity = 1.0;
    if (info && info->hit_driven) {
      double sum = 0.0;
      for (std::size_t h = 0; h < 3; ++h) {
        // Packing and unpacking gives the rounded age and gain that the shader sees, so the test
        // for life agrees with the picture.
        auto [age, gain] = unpack_hit(pack_hit(s.hit_ages[h], s.hit_gains[h]));
        if (age < hit_lifetime_s) sum += jsmath::chrome::exp(-1.5 * age) * gain;
      }
      activity = 3.0 * sum;
    }
    if (std::max(s.energy, 0.0) * activity > 0.001) live = true;
  }
  MovesBlock block{};
  // The drivers keep their phase and clock while zeros go out, so motion goes on from there when
  // sound returns.
  if (!live) return block;
  block[0] = static_cast<float>(static_cast<double>(move_count_));
  block[1] = 1.0f;
  block[2] = needs_edges_ ? 1.0f : 0.0f;
  block[3] = 0.0f;
  for (std::size_t i = 0; i < slots_.size(); ++i) {
    const Slot& s = slots_[i];
    // Four floats of header come first, then eight per slot: slot 2 starts at float 20.
    float* row = block.data() + 4 + 8 * i;
    row[0] = static_cast<float>(s.area);
    row[1] = static_cast<float>(s.field);
    row[2] = static_cast<float>(s.mark);
    row[3] = static_cast<float>(s.energy);
    row[4] = static_cast<float>(s.phase);
    for (std::size_t h = 0; h < 3; ++h) row[5 + h] = static_cast<float>(pack_hit(s.hit_ages[h], s.hit_gains[h]));
  }
  return block;
}

}  // namespace qvsound
