/*
 * Turns a song's levels and drum hits, or a fixed beat when no song plays, into gains for six
 * light ranks. Each call of step takes the look, clears what a jump in time has made stale, and
 * hears what is new since the last call. Hearing goes through kick, snare, spark and listen, which
 * store flashes with a time, a rank and a strength. gains then evaluates the stored flashes at the
 * current time and keeps the strongest per rank. The counters, the smoothed level and the rate
 * limit carry over between calls, so a result depends on the calls before it.
 */
#include "render/fx/light_play/hearing.h"

#include <algorithm>
#include <cmath>

#include "render/js/fdlibm.h"
#include "render/js/js.h"

namespace qv::fx::light_play {

namespace {

const nlohmann::json* member(const nlohmann::json* j, const char* name) {
  if (!j || !j->is_object()) return nullptr;
  auto it = j->find(name);
  return it == j->end() ? nullptr : &*it;
}

// A JSON number with a finite value, held to 0..1; 0 otherwise.
double level_of(const nlohmann::json* j) {
  if (!j || !j->is_number()) return 0;
  const double v = j->get<double>();
  return std::isfinite(v) ? std::clamp(v, 0.0, 1.0) : 0;
}

bool non_empty_array(const nlohmann::json* j) { return j && j->is_array() && !j->empty(); }

// Unlike level_of, an infinite strength is clamped to 1 here; only NaN becomes 0.
double strength_of(double s) { return std::isnan(s) ? 0 : std::clamp(s, 0.0, 1.0); }

constexpr int snare_ranks[4] = {2, 3, 4, 5};
constexpr int spark_ranks[4] = {5, 4, 3, 2};

int at4(double counter) { return static_cast<int>(std::fmod(counter, 4)); }

// The envelope of one hit at age x: a linear rise over 0.008 s, a plateau of h seconds, then a
// decay whose width is tau and whose steepness is p.
double pulse(double x, double h, double tau, double p) {
  if (x < 0) return 0;
  if (x < 0.008) return x / 0.008;
  if (x - 0.008 - h <= 0) return 1;
  return std::exp(-std::pow((x - 0.008 - h) / tau, p));
}

// Maps loudness to 0.55..1 for non-negative levels, so hits in quiet passages stay visible. A
// level of 0.5 gives 0.65 * 0.45 + 0.55 = 0.8425, and from about 0.77 up the result is 1.
double energy(double level) { return std::min(level * 1.3, 1.0) * 0.45 + 0.55; }

}  // namespace

// A song also counts as playing while its levels are silent, as long as a kick or snare hit is
// listed.
bool song_plays(const nlohmann::json* sound) {
  if (!sound || !js::truthy(sound)) return false;
  for (const char* k : {"mix", "kick", "lows", "highs", "level"})
    if (js::number(member(sound, k)) > 0.001) return true;
  const nlohmann::json* hits = member(member(sound, "events"), "hits");
  return non_empty_array(member(hits, "kick")) || non_empty_array(member(hits, "snare"));
}

// Leaves last_allowed_ alone, so that step can decide whether the rate limit outlives the
// clearing.
void Hearing::clear() {
  flashes_.clear();
  drum_times_.clear();
  kicks_ = snares_ = voices_ = sparks_ = 0;
  level_ = bass_ = 0;
  ring_mix_.fill(0);
  ring_voice_.fill(0);
  ring_index_ = 0;
  largest_rise_ = 0;
  air_level_ = 0;
  // Far in the past, so every minimum gap measured from these times has already passed.
  last_drum_ = last_voice_ = last_spark_ = last_listen_ = last_listen_kick_ = -1e9;
}

void Hearing::reset() {
  clear();
  heard_ = false;
  song_ = false;
  last_allowed_ = -1e9;
}

void Hearing::set_look(const LightLook& look) {
  cap_ = look.cap;
  rate_ = look.rate;
  limit_ = look.limit;
  const double d = look.flash_ms / 1000;
  // Extra spacing between strong flashes. For Hit::flash it grows with the flash length: 83 ms
  // adds nothing, 124.5 ms adds half of 1/6 s, and 166 ms or more adds all of it. The other hits
  // get the full 1/6 s.
  extra_ =
      look.hit == Hit::flash ? std::clamp((d - 0.083) / 0.083, 0.0, 1.0) * 0.16666666666666669 : 0.16666666666666669;
  neon_or_swell_ = look.hit == Hit::neon || look.hit == Hit::swell;
}

// Limits how often a flash may exceed limit_. One that comes too soon after the last allowed one
// is lowered to limit_; otherwise it passes and restarts the wait. With a rate of 2 and no extra,
// the wait is 0.5 s. A rate that is not positive turns the limiting off.
double Hearing::strong(double g, double time) {
  if (!(rate_ > 0)) return g;
  if (g > limit_) {
    const double since = time - last_allowed_;
    // Flashes within 0.001 s count as one moment, so both flashes of a loud kick can pass.
    if (since > 0.001 && since < 1 / rate_ + extra_)
      g = limit_;
    else
      last_allowed_ = time;
  }
  if (neon_or_swell_ && limit_ >= g) g = std::min(g, cap_);
  return g;
}

// For accents that must not use up the allowance: they are held to limit_ at once and leave
// last_allowed_ untouched.
double Hearing::soft(double g) const {
  if (!(rate_ > 0)) return g;
  g = std::min(g, limit_);
  if (neon_or_swell_) g = std::min(g, cap_);
  return g;
}

void Hearing::push(double time, int rank, double g) {
  // The phase comes from time and rank alone, so the same hit gets the same variation when it is
  // heard again. Time 1 and rank 2 give 62.5434, hence 0.5434.
  flashes_.push_back({time, rank, g, std::fmod(61.8034 * time + 0.37 * rank, 1.0)});
}

void Hearing::kick(double time, double s) {
  const int rank = std::fmod(kicks_, 2) == 0 ? 0 : 1;
  kicks_ += 1;
  const double e = level_ * 1.3 < 0 ? 0.55 : energy(level_);
  push(time, rank, strong((0.16 * s + 0.84) * e, time));
  // A loud kick lights a second rank. kicks_ has already gone up, so the first kick after a clear
  // uses ranks 0 and 3.
  if (s * level_ > 0.62) push(time, snare_ranks[at4(kicks_)], strong((0.3 * s + 0.5) * e, time));
  last_drum_ = time;
}

void Hearing::snare(double time, double s) {
  const double e = level_ * 1.3 < 0 ? 0.55 : energy(level_);
  push(time, snare_ranks[at4(snares_)], strong((0.28 * s + 0.72) * e, time));
  snares_ += 1;
  last_drum_ = time;
}

void Hearing::spark(double time, double s) {
  // Sparks fill gaps only: they need some loudness and keep their distance from drums, voice
  // accents and each other.
  if (level_ <= 0.3 || time - last_drum_ < 0.2 || time - last_voice_ < 0.05 || time - last_spark_ < 0.45) return;
  push(time, spark_ranks[at4(sparks_)], soft((0.3 * s + 0.26) * energy(level_)));
  sparks_ += 1;
  last_spark_ = time;
}

void Hearing::listen(double time, double mix, double voice) {
  const double d = time - last_listen_;
  const double step = d > 0 && d < 1 ? d : 0.01;
  last_listen_ = time;
  // Rises quickly and falls slowly, so short dips between hits hardly lower the level.
  const double tau = mix > level_ ? 0.1 : 0.8;
  level_ += (1 - std::exp(-step / tau)) * (mix - level_);
  // Calls closer than 0.008 s move the level but not the ring, which would otherwise span too
  // little time to show a rise.
  if (!(d >= 0.008)) return;
  // The slot about to be overwritten is the oldest, so the comparison reaches six samples back.
  const double old_mix = ring_mix_[ring_index_], old_voice = ring_voice_[ring_index_];
  ring_mix_[ring_index_] = static_cast<float>(mix);
  ring_voice_[ring_index_] = static_cast<float>(voice);
  ring_index_ = (ring_index_ + 1) % 6;
  // A ratio on a log scale, so quiet and loud passages compare alike: 0.1 to 0.4 gives about 0.6.
  // The 0.001 keeps silence finite.
  const double rise = std::log10(mix + 0.001) - std::log10(old_mix + 0.001);
  if (!std::isnan(rise)) largest_rise_ = std::max(largest_rise_ * std::exp(-step / 12), rise);
  // Kicks are made up from the mix only while real drums are rare: fewer than four known, or the
  // fourth last more than 8 s old. Made-up kicks do not enter drum_times_ and so do not end this
  // state.
  const bool sparse = drum_times_.size() < 4 || drum_times_.front() < time - 8;
  if (mix > 0.2 && level_ > 0.2 && rise > std::max(0.5 * largest_rise_, 0.04) && time - last_listen_kick_ >= 0.45 &&
      time - last_drum_ >= 0.12 && sparse) {
    kick(time, std::clamp(rise / std::max(largest_rise_, 0.04), 0.0, 1.0));
    last_listen_kick_ = time;
    return;
  }
  if (voice > 0.25 && voice - old_voice > 0.36) {
    // A voice rise that fails these gaps is dropped; it does not fall through to the spark test.
    if (level_ >= 0.2 && time - last_drum_ >= 0.05 && time - last_voice_ >= 0.11) {
      // Cycles through ranks 3, 2, 5, 4.
      const int rank = snare_ranks[static_cast<int>(std::fmod(3 * voices_ + 1, 4))];
      push(time, rank, soft((std::min(voice, 1.0) * 0.36 + 0.34) * energy(level_)));
      voices_ += 1;
      last_voice_ = time;
    }
  } else if (mix > 0.2 && rise > 0.13) {
    spark(time, std::min(rise / 0.4, 1.0));
  }
}

void Hearing::hear_song(double t, const nlohmann::json& sound) {
  struct Event {
    double time, strength;
    bool snare;
  };
  std::vector<Event> events;
  const nlohmann::json* ev = member(&sound, "events");
  const nlohmann::json* hits = member(ev, "hits");
  for (const char* kind : {"kick", "snare"}) {
    const nlohmann::json* list = member(hits, kind);
    if (!list || !list->is_array()) continue;
    for (const nlohmann::json& e : *list)
      events.push_back({js::number(member(&e, "time")), js::number(member(&e, "strength")), kind[0] == 's'});
  }
  // Stable, so a kick stays ahead of a snare at the same time.
  std::stable_sort(events.begin(), events.end(), [](const Event& a, const Event& b) { return a.time < b.time; });
  size_t next = 0;
  auto hear_until = [&](double until, bool all) {
    while (next < events.size() && (all || events[next].time <= until)) {
      const Event& e = events[next++];
      drum_times_.push_back(e.time);
      if (drum_times_.size() > 4) drum_times_.pop_front();
      if (e.snare)
        snare(e.time, strength_of(e.strength));
      else
        kick(e.time, strength_of(e.strength));
    }
  };
  bool any_frame = false;
  if (const nlohmann::json* frames = member(ev, "frames"); frames && frames->is_array()) {
    for (const nlohmann::json& f : *frames) {
      const nlohmann::json* signals = member(&f, "signals");
      const nlohmann::json* mix = member(signals, "mix");
      if (!mix || !mix->is_number() || !std::isfinite(mix->get<double>())) continue;
      any_frame = true;
      const double ft = js::number(member(&f, "time"));
      // Drums up to this frame come first, so listen sees the current last_drum_ and adds no
      // accent on top of a real hit.
      hear_until(ft, false);
      listen(ft, level_of(mix), level_of(member(signals, "voice")));
    }
  }
  if (!any_frame) listen(t, level_of(member(&sound, "mix")), level_of(member(&sound, "voice")));
  // Hears the drums later than the last frame, or all of them when there was no usable frame; the
  // 0 is ignored.
  hear_until(0, true);
  bass_ = level_of(member(&sound, "bass"));
}

// Plays kicks every 2P, about 0.508 s, with a spark halfway between and a snare on every other
// kick. Only beats after `from` and up to t are heard, so consecutive frames neither repeat nor
// skip one. With prev 0.5 and t 0.52, n starts at 2 and 2P = 0.508 fires once.
void Hearing::hear_beat(double t, bool continues, double prev) {
  constexpr double P = 0.2542372881355932;
  level_ = 0.85;
  const double from = continues ? prev : std::max(0.0, t - 0.5);
  for (int64_t n = static_cast<int64_t>(std::floor(from / P)) + 1; n * P <= t; ++n) {
    const double at = n * P;
    if (n % 2 != 0) {
      // The counters are derived from n, so the ranks depend on the time and not on where playback
      // began.
      sparks_ = static_cast<double>(n);
      last_drum_ = -1e9;
      spark(at, 0.5);
    } else {
      kicks_ = static_cast<int32_t>(n >> 1);
      kick(at, 0.8);
      if (((n >> 1) & 1) != 0) {
        snares_ = static_cast<double>(n >> 2);
        snare(at, 0.7);
      }
    }
  }
  bass_ = 0;
}

RankGains Hearing::step(double t, const nlohmann::json* sound, const LightLook& look) {
  if (!std::isfinite(t)) t = 0;
  const double dt = heard_ ? t - last_heard_ : 0;
  const bool continues = dt > 0 && dt <= 0.5;
  const double prev = continues ? last_heard_ : t;
  // Must come before the hearing, since strong and soft read the limits it sets.
  set_look(look);
  const bool song = song_plays(sound);
  const bool discontinuity = js::truthy(member(member(sound, "events"), "discontinuity"));
  if (song == song_ && continues) {
    if (discontinuity) {
      clear();
      last_allowed_ = -1e9;
    }
  } else if (dt != 0 || song != song_) {
    // When song and beat swap during continuous playback, the rate limit is kept so the swap
    // cannot let an early strong flash through. A jump or a discontinuity drops it.
    const double keep = last_allowed_;
    clear();
    last_allowed_ = !continues || discontinuity ? -1e9 : keep;
  }
  song_ = song;
  // A repeated time hears nothing, so its events are not stored twice.
  if (dt != 0 || std::isnan(dt)) {
    if (song)
      hear_song(t, *sound);
    else
      hear_beat(t, continues, prev);
  }
  heard_ = true;
  last_heard_ = t;
  return gains(t, dt, continues, prev, sound, look);
}

RankGains Hearing::gains(double t, double dt, bool continues, double prev, const nlohmann::json* sound,
                         const LightLook& look) {
  RankGains out;
  if (look.calm) {
    // The calm look ignores flashes and follows only the smoothed mix: rank 0 moves between 0.75
    // and 1, with ranks 1 and 2 in fixed proportion.
    if (continues) calm_level_ += (1 - std::exp(-dt / 0.8)) * (level_of(member(sound, "mix")) - calm_level_);
    const double c = 0.75 + 0.25 * calm_level_;
    out.gain = {
        static_cast<float>(c), static_cast<float>(c * double(0.55f)), static_cast<float>(c * double(0.3f)), 0, 0, 0};
    return out;
  }
  std::array<double, 6> gain{}, air{};
  const double D = look.flash_ms / 1000, k = D / 0.083;
  const double ceiling = rate_ > 0 ? cap_ : INFINITY;
  // The age after which a flash may be dropped. For Hit::flash this is three decay widths past the
  // plateau, where about 0.001 of the strength is left.
  double hold = 0;
  switch (look.hit) {
    case Hit::flash:
      hold = D * 3.8 + 0.008;
      break;
    case Hit::lightning:
      hold = std::max(k, 1.0) * 0.55 + 4 * D;
      break;
    case Hit::neon:
      hold = k + 0.12;
      break;
    case Hit::candle:
      hold = D * 2.4 * 3.8 + 0.008;
      break;
    case Hit::swell:
      hold = 1.5 * k + 0.14;
      break;
  }
  hold = std::max(hold, 4 * look.hang);
  // The time from a flash's start to its peak. It must match the shapes below: neon has 0.12 s of
  // flicker and then a 0.008 s rise.
  const double attack = look.hit == Hit::neon ? 0.128 : look.hit == Hit::swell ? 0.14 : 0.008;
  const double peak = look.hit == Hit::candle ? 0.75 : 1;
  // Runs backwards so that an erase shifts only entries already visited.
  for (size_t i = flashes_.size(); i-- > 0;) {
    const Flash& f = flashes_[i];
    const double age = t - f.time, s = f.strength;
    // The second test keeps a flash until a frame has passed its peak, however late that frame
    // comes.
    if (age > hold && f.time + attack <= prev) {
      flashes_.erase(flashes_.begin() + static_cast<std::ptrdiff_t>(i));
      continue;
    }
    double g = 0;
    // A peak that falls between the previous frame and this one is shown in full, so slow frames
    // do not miss it. A flash at 1.0 peaks at 1.008; frames at 1.0 and 1.033 show its peak at
    // 1.033.
    if (prev < f.time + attack && f.time + attack <= t) {
      g = peak * s;
    } else {
      switch (look.hit) {
        case Hit::flash:
          g = pulse(age, 0.8 * D, D, 1.75) * s;
          break;
        case Hit::lightning: {
          const double m = std::max(k, 1.0), ph = f.phase;
          // Three later strokes, shifted by the phase. They are held to the ceiling, so only the
          // main stroke can exceed it.
          const double echo = std::max({0.7 * pulse(age - (0.04 * ph + 0.12) * m, 0.24 * D, 0.3 * D, 1.75),
                                        pulse(age - (0.08 * ph + 0.24) * m, 0.4 * D, 0.5 * D, 1.75),
                                        0.55 * pulse(age - (0.1 * ph + 0.42) * m, 0.8 * D, D, 1.75)});
          g = std::max(pulse(age, 0.44 * D, 0.55 * D, 1.75) * s, std::min(s, ceiling) * echo);
          break;
        }
        case Hit::neon: {
          constexpr double steps[4] = {1, 0, 0.7, 0};
          if (age < 0) {
            g = 0;
          } else if (age < 0.12) {
            // Four flicker steps of 0.03 s: age 0.07 gives step 2, which is 0.7. The min keeps
            // rounding just below 0.12 from indexing past the table.
            g = steps[std::min(3, static_cast<int>(std::floor(age / 0.03)))] * std::min(s, ceiling);
          } else {
            const double x = age - 0.12;
            g = x < 0.008       ? x / 0.008 * s
                : x <= 0.13 * k ? s
                                : std::exp(-std::pow((x - 0.13 * k) / (0.28 * k), 1.6)) * s;
          }
          break;
        }
        case Hit::candle:
          g = pulse(age, 0.8 * 2.4 * D, 2.4 * D, 1.75) * 0.75 * s;
          break;
        case Hit::swell: {
          if (age < 0) {
            g = 0;
          } else if (age < 0.14) {
            const double u = age / 0.14;
            g = u * u * (3 - 2 * u) * s;
          } else {
            g = std::exp(-std::pow((age - 0.14) / (0.46 * k), 1.4)) * s;
          }
          break;
        }
      }
    }
    // The strongest flash wins; overlapping flashes do not add up.
    gain[f.rank] = std::max(gain[f.rank], g);
  }
  if (look.hit == Hit::candle) {
    // Sines of unrelated speeds make the flame waver. The sum stays above -0.15, so the base level
    // below keeps at least 0.2 before limit_ scales it.
    const double fa =
        0.5 + 0.28 * fdlibm::sin(7.3 * t) + 0.22 * fdlibm::sin(13.1 * t + 1.3) + 0.14 * fdlibm::sin(23.7 * t + 2.1);
    const double fb = 0.5 + 0.3 * fdlibm::sin(5.1 * t + 2) + 0.2 * fdlibm::sin(17.3 * t);
    const double b = level_ < 0 ? 0 : std::min(level_, 1.0) * 0.15;
    gain[0] = std::max(gain[0], std::clamp(0.55 * fa + 0.3 + b, 0.0, 1.0) * limit_);
    gain[1] = std::max(gain[1], std::clamp(0.55 * fb + 0.3 + b, 0.0, 1.0) * 0.8 * limit_);
  }
  if (look.hang > 0) {
    for (const Flash& f : flashes_) {
      const double age = t - f.time;
      if (age < 0) continue;
      // The air glow rises with the flash and then fades over look.hang, apart from the shape of
      // the hit itself.
      const double a = age < attack ? age / attack : std::exp(-(age - attack) / look.hang);
      air[f.rank] = std::max(air[f.rank], a * f.strength);
    }
    const double m = song_ ? std::max(level_of(member(sound, "voice")), 0.6 * level_of(member(sound, "bass"))) : 0;
    air_level_ += (1 - std::exp(-std::max(dt, 0.0) / 0.4)) * (m - air_level_);
    air[0] = std::max(air[0], 0.45 * air_level_);
  }
  // Squared, so weak bass hardly shows: 0.5 gives 0.04.
  gain[0] = std::max(gain[0], 0.16 * bass_ * bass_);
  // A first frame, a repeated time or a jump has no previous frame to continue from, so the first
  // three ranks are lit to at least these values.
  if (!continues) {
    gain[0] = std::max(gain[0], 1.0);
    gain[1] = std::max(gain[1], 0.55);
    gain[2] = std::max(gain[2], 0.3);
  }
  for (int i = 0; i < 6; ++i) {
    out.gain[i] = static_cast<float>(gain[i]);
    out.air[i] = static_cast<float>(air[i]);
  }
  return out;
}

}  // namespace qv::fx::light_play
