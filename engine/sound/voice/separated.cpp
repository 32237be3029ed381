/*
 * Merges a separated voice record into a copy of an analysis document. Settings and edits are read
 * first, then the drum hits become two event lists, one as separated and one with the user's
 * edits, and the lane loop writes levels and events from them. The unedited envelopes are put
 * aside during that loop, because the last step stores them under "detectionOriginal". Voice and
 * bass levels pass through one attack and release smoother, while drum hits decay from the latest
 * event. Event lists have to be in time order before an envelope is built from them.
 */
#include "sound/voice/separated.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <string_view>

#include "sound/jsmath/exact_float.h"
#include "sound/jsmath/jsmath.h"
#include "sound/jsmath/script.h"
#include "sound/voice/json_fields.h"

namespace qvsound {

namespace {

using nlohmann::json;
using voice_detail::json_double;
using voice_detail::member;

constexpr double default_step_seconds = 128.0 / 44100.0;
constexpr double nan_value = std::numeric_limits<double>::quiet_NaN();

// Script max(0, min(1, x)): NaN stays NaN.
double clamp01(double x) { return js::max(0.0, js::min(1.0, x)); }

// Key whose signed order is the IEEE 754 total order of the f64.
std::int64_t total_order_key(double v) {
  auto bits = std::bit_cast<std::int64_t>(v);
  // The shift spreads the sign bit, so a negative value has its lower 63 bits flipped and a
  // positive one is unchanged. Larger negative magnitudes then get smaller keys: -2 sorts before
  // -1, and -0 before +0.
  return bits ^ static_cast<std::int64_t>(static_cast<std::uint64_t>(bits >> 63) >> 1);
}

// A plain < is not a valid sort order once a time is NaN, because NaN then looks equivalent to
// every number. Through the keys a positive NaN sorts after +infinity, so std::stable_sort keeps
// its precondition.
bool total_less(double a, double b) { return total_order_key(a) < total_order_key(b); }

// The member's value when it is a number.
std::optional<double> number_member(const json& object, const char* key) {
  const json* v = member(object, key);
  if (v == nullptr || !v->is_number()) return std::nullopt;
  return json_double(*v);
}

const std::string* text_member(const json& object, const char* key) {
  const json* v = member(object, key);
  if (v == nullptr || !v->is_string()) return nullptr;
  return &v->get_ref<const std::string&>();
}

bool is_drum_lane(const json& event) {
  const std::string* lane = text_member(event, "lane");
  return lane != nullptr && (*lane == "kick" || *lane == "snare");
}

json values_json(const std::vector<float>& values) {
  json list = json::array();
  for (float v : values) list.push_back(record_number(static_cast<double>(v)));
  return list;
}

// The document's other events followed by `events`, stably sorted by "time"
// (0 when it is not a number) in the total order.
json merged_events(const json* own, const std::vector<SepEvent>& events) {
  std::vector<json> list;
  if (own != nullptr && own->is_array()) {
    for (const json& e : *own) {
      // Existing kick and snare events are dropped by lane, whatever their id. That also removes
      // those of an earlier merge, so merging again does not pile up duplicates.
      if (!is_drum_lane(e)) list.push_back(e);
    }
  }
  for (const SepEvent& e : events) list.push_back(e.to_json());
  auto time_of = [](const json& e) { return number_member(e, "time").value_or(0.0); };
  // Stability decides ties: the document's own events were listed first, so a hats event at 0.02
  // stays ahead of a separated snare at 0.02.
  std::stable_sort(list.begin(), list.end(),
                   [&](const json& a, const json& b) { return total_less(time_of(a), time_of(b)); });
  json out = json::array();
  for (json& e : list) out.push_back(std::move(e));
  return out;
}

std::vector<SepEvent> separated_events(const DrumHits& drums) {
  std::vector<SepEvent> events;
  auto add = [&](const std::vector<DrumHit>& hits, const char* lane) {
    for (std::size_t n = 0; n < hits.size(); ++n) {
      double s = clamp01(hits[n].strength);
      // The number in the id is the hit's place in the record's list, fixed before sorting. Kicks
      // at 1.0 and 0.5 s become sep-kick-0 and sep-kick-1, and the second then sorts first.
      events.push_back(SepEvent{"sep-" + std::string(lane) + "-" + std::to_string(n), lane, hits[n].time,
                                hits[n].time, s, s});
    }
  };
  add(drums.kick, "kick");
  add(drums.snare, "snare");
  std::stable_sort(events.begin(), events.end(),
                   [](const SepEvent& a, const SepEvent& b) { return total_less(a.time, b.time); });
  return events;
}

std::vector<SepEvent> lane_events(const std::vector<SepEvent>& events, const std::string& lane) {
  std::vector<SepEvent> out;
  for (const SepEvent& e : events) {
    if (e.lane == lane) out.push_back(e);
  }
  return out;
}

// A stretch of the voice lane, in seconds, to be set to one value. It covers the samples from
// edit_index(start) up to but not including edit_index(end).
struct VoiceEdit {
  double start;
  double end;
  double value;
};

// Index ceil(x / step), 0 when negative or NaN.
std::size_t edit_index(double x, double step) {
  // Rounding up picks the first sample at or after x: with a step of 0.01, 1.0 gives 100 and 1.001
  // gives 101.
  double i = std::ceil(x / step);
  if (std::isnan(i) || i < 0.0) return 0;
  return js::to_index(i);
}

// The level envelope shared by the bass and voice lanes.
std::vector<float> level_envelope(const std::vector<double>& levels, double dt, double full, double floor_level,
                                  double release_s, std::size_t n, double step) {
  std::vector<float> out(n);
  const double m = static_cast<double>(levels.size());
  auto at = [&](double k) {
    // The negated test refuses a NaN index too. With no levels m is 0 and k0 becomes -1, which
    // also ends here and reads as 0.
    if (!(k >= 0.0 && k < m)) return 0.0;
    double v = levels[static_cast<std::size_t>(k)];
    return std::isnan(v) ? 0.0 : v;
  };
  double env = 0.0;
  const double tau_release = js::max(release_s, 0.03);
  for (std::size_t i = 0; i < n; ++i) {
    double pos = static_cast<double>(i) * step / dt;
    // Both neighbours stop at the last level, so samples past the end hold that level. With levels
    // {0.2, 0.4}, dt 0.02 and step 0.01, sample 1 sits at 0.5 and reads 0.3, and sample 3 sits at
    // 1.5 and reads 0.4.
    double k0 = js::min(m - 1.0, std::floor(pos));
    double k1 = js::min(m - 1.0, k0 + 1.0);
    double v = at(k0) + clamp01(pos - k0) * (at(k1) - at(k0));
    double target = v > floor_level ? clamp01(v / full) : 0.0;
    double tau = env < target ? 0.012 : tau_release;
    // The share of the gap closed per sample follows from step and tau, so the timing in seconds
    // does not depend on the lane's step. At step 0.01 the attack closes 1 - e^(-0.833), about
    // 0.565: from 0 towards 0.5 gives 0.283.
    env = env + (1.0 - jsmath::chrome::exp(-step / tau)) * (target - env);
    out[i] = static_cast<float>(env);
  }
  return out;
}

}  // namespace

json SepEvent::to_json() const {
  return json{{"confidence", record_number(confidence)}, {"id", id}, {"lane", lane},
              {"peakTime", record_number(peak_time)}, {"strength", record_number(strength)},
              {"time", record_number(time)}};
}

std::vector<float> separated_voice_values(const Voice& record, std::size_t n, double step_seconds,
                                          double sensitivity, double release_ms) {
  jsmath::ExactFloatScope exact;
  // The share of full falls from 0.2 at sensitivity 0 to -0.05 at 1; 0.5 gives 0.075. The leak
  // level wins when it is higher.
  double floor_level = js::max(record.leak, (clamp01(sensitivity) * -0.25 + 0.2) * record.full);
  // Zero and NaN select the default, which is 180 ms times the same 0.28. A release of 200 gives
  // 0.056 s.
  double r = js::or_zero(release_ms) == 0.0 ? 0.0504 : release_ms / 1000.0 * 0.28;
  return level_envelope(record.rms, record.dt, record.full, floor_level, r, n, step_seconds);
}

std::vector<float> separated_bass_values(const StemEnvelope& bass, std::size_t n, double step_seconds,
                                         double release_ms) {
  jsmath::ExactFloatScope exact;
  if (bass.rms.empty()) return std::vector<float>(n, 0.0f);
  double floor_level = js::max(bass.leak, 0.04 * bass.full);
  double r = js::or_zero(release_ms) == 0.0 ? 0.063 : release_ms / 1000.0 * 0.35;
  return level_envelope(bass.rms, bass.dt, bass.full, floor_level, r, n, step_seconds);
}

std::vector<float> build_hit_envelope(const std::vector<SepEvent>& events, std::size_t n, double step_seconds,
                                      double release_ms) {
  jsmath::ExactFloatScope exact;
  double r = js::or_zero(release_ms) == 0.0 ? 0.18 : release_ms / 1000.0;
  double tau = js::max(r, 0.03);
  std::vector<float> out(n);
  std::size_t next = 0;  // events before `next` have started
  for (std::size_t g = 0; g < n; ++g) {
    // `next` moves only forward, so an event out of time order would hold back those listed after
    // it. Events up to 1e-9 s ahead count as started, which absorbs rounding in g * step_seconds.
    double t = static_cast<double>(g) * step_seconds;
    while (next < events.size() && events[next].time <= t + 1e-9) ++next;
    if (next == 0) {
      out[g] = 0.0f;
      continue;
    }
    const SepEvent& e = events[next - 1];
    // Only the latest started event counts; the tail of an earlier one is cut off, not added. The
    // max keeps an event inside the 1e-9 slack from exceeding its strength. With strength 1 and
    // tau 0.2, 10 ms later gives e^(-0.05), about 0.951.
    out[g] = static_cast<float>(e.strength * jsmath::chrome::exp(-js::max(0.0, t - e.time) / tau));
  }
  return out;
}

std::vector<SepEvent> apply_drum_edits(const std::vector<SepEvent>& separated, const json& hit_edits) {
  if (!hit_edits.is_array()) return separated;
  std::vector<SepEvent> events = separated;
  std::vector<const json*> kept;
  for (const json& edit : hit_edits) {
    // The lane check here is what allows the result of text_member to be dereferenced in both
    // loops below.
    if (is_drum_lane(edit)) kept.push_back(&edit);
  }
  // All removals run before the additions, so an anchor cannot take away a hit added by the same
  // list. An edit with both anchor and time moves a hit.
  for (const json* edit : kept) {
    std::optional<double> anchor = number_member(*edit, "anchor");
    if (!anchor || !std::isfinite(*anchor)) continue;
    const std::string& lane = *text_member(*edit, "lane");
    // events.size() stands for no match yet. Each anchor removes at most one event, the nearest in
    // its lane.
    std::size_t best = events.size();
    double best_distance = 0.0;
    for (std::size_t i = 0; i < events.size(); ++i) {
      if (events[i].lane != lane) continue;
      double distance = std::fabs(events[i].time - *anchor);
      if (!(distance < 0.060001)) continue;
      if (best == events.size() || distance < best_distance) {
        best = i;
        best_distance = distance;
      }
    }
    if (best < events.size()) events.erase(events.begin() + static_cast<std::ptrdiff_t>(best));
  }
  for (const json* edit : kept) {
    std::optional<double> time = number_member(*edit, "time");
    if (!time || !std::isfinite(*time)) continue;
    const std::string& lane = *text_member(*edit, "lane");
    const std::string* id = text_member(*edit, "id");
    double strength = number_member(*edit, "strength").value_or(1.0);
    // The hyphen matters: ids such as manual-1 survive, but an earlier addition that got the
    // default id "manual" is replaced by a later one less than 0.065 s away.
    std::erase_if(events, [&](const SepEvent& e) {
      return e.lane == lane && !e.id.starts_with("manual-") && std::fabs(e.time - *time) < 0.065;
    });
    events.push_back(SepEvent{id != nullptr ? *id : "manual", lane, *time, *time, 1.0, clamp01(strength)});
  }
  std::stable_sort(events.begin(), events.end(), [](const SepEvent& a, const SepEvent& b) {
    if (total_order_key(a.time) != total_order_key(b.time)) return total_less(a.time, b.time);
    return a.id < b.id;
  });
  return events;
}

json with_separated_voice(const json& document, const Voice& record) {
  jsmath::ExactFloatScope exact;
  if (!document.is_object()) return document;
  json out = document;
  out.erase("voiceWaits");

  double sensitivity = 0.55;
  double release = 180.0;
  if (const json* settings = member(out, "responseSettings"); settings != nullptr && settings->is_object()) {
    if (const json* v = member(*settings, "voiceSensitivity")) {
      // A number is used as it is, null counts as 0, and another kind becomes NaN. That makes the
      // voice floor NaN, and since no level is above NaN, the lane is 0 before edits.
      sensitivity = v->is_number() ? json_double(*v) : (v->is_null() ? 0.0 : nan_value);
    }
    release = number_member(*settings, "release").value_or(180.0);
  }
  std::vector<VoiceEdit> voice_edits;
  const json no_edits;
  const json* hit_edits = &no_edits;
  if (const json* edits = member(out, "detectionEdits"); edits != nullptr && edits->is_object()) {
    if (const json* list = member(*edits, "voice"); list != nullptr && list->is_array()) {
      for (const json& e : *list) {
        auto start = number_member(e, "start");
        auto end = number_member(e, "end");
        auto value = number_member(e, "value");
        if (start && end && value) voice_edits.push_back({*start, *end, *value});
      }
    }
    // hit_edits now points into `out`, so "detectionEdits" must stay unchanged until the lane loop
    // is done.
    if (const json* list = member(*edits, "hits")) hit_edits = list;
  }

  const bool has_drums = record.drums.has_value();
  std::vector<SepEvent> separated;
  std::vector<SepEvent> edited;
  if (has_drums) {
    separated = separated_events(*record.drums);
    edited = apply_drum_edits(separated, *hit_edits);
  }

  std::map<std::string, std::vector<float>> hit_values;  // unedited envelope per processed drum lane
  std::optional<std::vector<float>> unedited_voice;
  if (auto lanes = out.find("lanes"); lanes != out.end() && lanes->is_array()) {
    for (json& lane : *lanes) {
      const std::string* id_text = text_member(lane, "id");
      if (id_text == nullptr) continue;
      const std::string id = *id_text;
      const json* values = member(lane, "values");
      // The new values keep the lane's old count, which has to be taken before "values" is
      // overwritten.
      const std::size_t n = values != nullptr && values->is_array() ? values->size() : 0;
      const double step = number_member(lane, "stepSeconds").value_or(default_step_seconds);

      if (id == "bass") {
        if (!record.bass || record.bass->rms.empty()) continue;
        lane["label"] = "Bass";
        lane["sourceStem"] = "bass";
        lane["values"] = values_json(separated_bass_values(*record.bass, n, step, release));
      } else if (id == "kick" || id == "snare") {
        if (!has_drums) continue;
        std::vector<float> unedited = build_hit_envelope(lane_events(separated, id), n, step, release);
        std::vector<SepEvent> events = lane_events(edited, id);
        bool edited_lane = false;
        if (hit_edits->is_array()) {
          for (const json& e : *hit_edits) {
            const std::string* lane_id = text_member(e, "lane");
            // One edit naming the lane is enough, even if it has no usable anchor or time; the
            // envelope is then rebuilt from the edited events.
            if (lane_id != nullptr && *lane_id == id) edited_lane = true;
          }
        }
        json events_json = json::array();
        for (const SepEvent& e : events) events_json.push_back(e.to_json());
        lane["sourceStem"] = "drums";
        lane["events"] = std::move(events_json);
        lane["values"] = values_json(edited_lane ? build_hit_envelope(events, n, step, release) : unedited);
        hit_values[id] = std::move(unedited);
      } else if (id == "vocals") {
        std::vector<float> v = separated_voice_values(record, n, step, sensitivity, release);
        unedited_voice = v;
        for (const VoiceEdit& e : voice_edits) {
          std::size_t i0 = edit_index(e.start, step);
          // Capping at n keeps writes inside the lane when an edit ends later. Overlapping edits
          // apply in list order, so the last one wins.
          std::size_t i1 = std::min(edit_index(e.end, step), n);
          for (std::size_t i = i0; i < i1; ++i) v[i] = static_cast<float>(e.value);
        }
        lane["label"] = "Voice";
        lane["sourceStem"] = "vocals";
        lane["values"] = values_json(v);
      }
    }
  }

  out["separatedVoice"] = record.to_json();

  if (has_drums) {
    if (auto events = out.find("events"); events != out.end() && events->is_array()) {
      *events = merged_events(&*events, edited);
    }
  }
  if (auto original = out.find("detectionOriginal"); original != out.end() && original->is_object()) {
    if (unedited_voice) (*original)["voice"] = values_json(*unedited_voice);
    if (has_drums) {
      // Uses the hits before edits, unlike the document's own events above. Both results are
      // finished before either is stored, since they read from the object being changed.
      json events = merged_events(member(*original, "events"), separated);
      json hits = json::object();
      if (const json* own = member(*original, "hitValues"); own != nullptr && own->is_object()) hits = *own;
      for (const auto& [lane, values] : hit_values) hits[lane] = values_json(values);
      (*original)["events"] = std::move(events);
      (*original)["hitValues"] = std::move(hits);
    }
  }
  return out;
}

}  // namespace qvsound
