// Reading an analysis document (and its older forms) into a Timeline.
#include "sound/timeline/timeline.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "base/decimal_text.h"
#include "base/white_space.h"
#include "sound/jsmath/exact_float.h"
#include "sound/jsmath/script.h"
#include "sound/timeline/unit.h"
#include "sound/voice/voice.h"

namespace qvsound {

namespace {

using nlohmann::json;
using timeline_detail::clamp_unit;

constexpr double nan_value = std::numeric_limits<double>::quiet_NaN();

// Used for membership only, so the order is free. "voice" is not an id here; the voice signal
// comes from the "vocals" lane.
constexpr std::array<std::string_view, 10> lane_ids{
    "mix", "bass", "kick", "hats", "synth", "drums", "snare", "piano", "vocals", "guitar",
};

// Compared as whole strings: an engine name not listed here makes from_json fail, whatever else
// the document holds.
constexpr std::array<std::string_view, 10> accepted_engines{
    "quorvel-frequency-response-v0.4",  "quorvel-frequency-response-v0.5",
    "quorvel-frequency-response-v0.6",  "quorvel-frequency-response-v0.7",
    "quorvel-frequency-response-v0.8",  "quorvel-frequency-response-v0.9",
    "quorvel-frequency-response-v0.10", "quorvel-frequency-response-v0.11",
    "quorvel-frequency-response-v0.12", "quorvel-frequency-response-v2-hpss",
};

constexpr std::string_view analysis_format = "quorvel-stem-microscope";
constexpr std::string_view analysis_model_id = "frequency_response";
constexpr double default_step_seconds = 128.0 / 44100.0;

qv::Error analysis_error(std::string message) {
  return qv::make_error(qv::ErrorKind::invalid, std::move(message));
}

// ---- The document's text-to-number rule ----

double text_number(std::string_view raw) {
  std::string_view s = qv::trim_white_space(raw);
  if (s.empty()) return 0.0;
  // The sign is taken off first so that words and digits share one path: "-inf" becomes infinity
  // and is negated at the end.
  bool negative = false;
  if (s.front() == '+' || s.front() == '-') {
    negative = s.front() == '-';
    s.remove_prefix(1);
  }
  double v;
  if (qv::equals_ignoring_case(s, "inf") || qv::equals_ignoring_case(s, "infinity")) {
    v = std::numeric_limits<double>::infinity();
  } else if (qv::equals_ignoring_case(s, "nan")) {
    v = nan_value;
  } else if (qv::is_decimal_literal(s)) {
    v = qv::read_decimal_literal(s).value_or(nan_value);
  } else {
    return nan_value;
  }
  return negative ? -v : v;
}

// The member `key` of an object, or null when missing or not an object.
const json* member(const json& object, const char* key) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(key);
  // The pointer refers into the document and is good only while that document lives unchanged. A
  // member holding null gives a pointer to it, not a null pointer.
  return it == object.end() ? nullptr : &*it;
}

// A missing member is NaN but one holding null is 0, and callers rely on the difference: a missing
// "release" takes the default of 180, while null becomes 0 and is raised to 50.
double number_at(const json& object, const char* key) {
  const json* v = member(object, key);
  return v == nullptr ? nan_value : document_number(*v);
}

// A non-empty text among the ten lane ids, or none.
std::optional<std::string> lane_id_of(const json* v) {
  if (v == nullptr || !v->is_string()) return std::nullopt;
  const std::string& s = v->get_ref<const std::string&>();
  if (!is_lane_id(s)) return std::nullopt;
  return s;
}

// Only an unknown or missing id rejects a lane. Without a "values" list it is kept with no values,
// counts towards the lanes a document needs, and samples as 0.
std::optional<Lane> read_lane(const json& value) {
  std::optional<std::string> id = lane_id_of(member(value, "id"));
  if (!id) return std::nullopt;
  Lane lane;
  lane.id = std::move(*id);
  if (const json* values = member(value, "values"); values != nullptr && values->is_array()) {
    lane.values.reserve(values->size());
    // An unreadable entry is stored as NaN, not skipped, because an entry's index is its time:
    // dropping one would move the later values a step earlier.
    for (const json& v : *values) lane.values.push_back(static_cast<float>(document_number(v)));
  }
  if (const json* events = member(value, "events"); events != nullptr && events->is_array()) {
    for (const json& e : *events) {
      if (auto event = normalize_event(e)) lane.events.push_back(std::move(*event));
    }
  }
  double step = js::or_zero(number_at(value, "stepSeconds"));
  if (step == 0.0) step = default_step_seconds;
  // lane_value divides by the step, so it must be above 0. A negative step ends up as 1e-6, while
  // 0 has already taken the default of about 2.9 ms.
  lane.step_seconds = std::max(step, 1e-6);
  return lane;
}

}  // namespace

bool is_lane_id(std::string_view id) {
  return std::find(lane_ids.begin(), lane_ids.end(), id) != lane_ids.end();
}

double document_number(const json& value) {
  using T = json::value_t;
  // Reads by the stored type, since asking the library for a number from a text or list would
  // throw. Integers beyond 2^53 may be rounded.
  switch (value.type()) {
    case T::null: return 0.0;
    case T::boolean: return value.get<bool>() ? 1.0 : 0.0;
    case T::number_integer: return static_cast<double>(value.get<std::int64_t>());
    case T::number_unsigned: return static_cast<double>(value.get<std::uint64_t>());
    case T::number_float: return value.get<double>();
    case T::string: return text_number(value.get_ref<const std::string&>());
    case T::array:
    case T::object:
    case T::binary:
    case T::discarded: break;
  }
  return nan_value;
}

std::optional<Lane::Event> normalize_event(const json& value) {
  std::optional<std::string> lane = lane_id_of(member(value, "lane"));
  if (!lane) return std::nullopt;
  double time = number_at(value, "time");
  // NaN has to go before the max, which would return it, and a NaN time would break the ordering
  // that the event sort needs. A time of -2 becomes 0.
  if (std::isnan(time)) time = 0.0;
  return Lane::Event{std::move(*lane), std::max(time, 0.0), clamp_unit(number_at(value, "strength"))};
}

qv::Result<Timeline> Timeline::from_json(const json& value) {
  jsmath::ExactFloatScope exact;
  const json* format = member(value, "format");
  if (format == nullptr || !format->is_string() || format->get_ref<const std::string&>() != analysis_format) {
    return analysis_error("not a Quorvel sound analysis");
  }
  // The number rule applies here too, so the text "1" and true pass as version 1; a missing
  // version is NaN and fails.
  if (number_at(value, "version") != 1.0) return analysis_error("not a Quorvel sound analysis");

  std::string engine;
  if (const json* e = member(value, "engine"); e != nullptr && e->is_string()) {
    engine = e->get<std::string>();
  }
  const json* model = member(value, "modelId");
  bool accepted = !engine.empty() &&
                  std::find(accepted_engines.begin(), accepted_engines.end(), engine) != accepted_engines.end();
  bool model_ok = model != nullptr && model->is_string() && model->get_ref<const std::string&>() == analysis_model_id;
  if (!accepted || !model_ok) {
    // Also returned when the engine is accepted but "modelId" does not match; the name in the
    // message is empty if the document gives none.
    return analysis_error("the analysis engine " + engine + " is not a Frequency response analysis");
  }

  std::vector<Lane> lanes;
  if (const json* list = member(value, "lanes"); list != nullptr && list->is_array()) {
    for (const json& l : *list) {
      if (auto lane = read_lane(l)) lanes.push_back(std::move(*lane));
    }
  }
  // Counts lanes that were read, so a list holding only unknown ids fails as an empty one does.
  if (lanes.empty()) return analysis_error("the analysis has no lanes");

  double duration = std::max(js::or_zero(number_at(value, "duration")), 0.0);
  double source_start = std::max(js::or_zero(number_at(value, "sourceStartSeconds")), 0.0);
  double source_end = number_at(value, "sourceEndSeconds");
  // Without a usable end the range follows from the duration: start 2 and duration 3 give 5. An
  // end before the start is raised to it below.
  if (source_end == 0.0 || std::isnan(source_end)) source_end = source_start + duration;
  source_end = std::max(source_end, source_start);

  std::vector<Lane::Event> events;
  if (const json* list = member(value, "events"); list != nullptr && list->is_array()) {
    for (const json& e : *list) {
      if (auto event = normalize_event(e)) events.push_back(std::move(*event));
    }
    // assemble takes its hits in this order and the hit search depends on it. Events at the same
    // time keep their document order.
    std::stable_sort(events.begin(), events.end(),
                     [](const Lane::Event& a, const Lane::Event& b) { return a.time < b.time; });
  }

  double release = nan_value;
  if (const json* settings = member(value, "responseSettings")) release = number_at(*settings, "release");
  // Checked before the clamp, which would let NaN through and turn infinity into 600 instead of
  // the default.
  if (!std::isfinite(release)) release = 180.0;
  release = std::clamp(release, 50.0, 600.0);

  double sample_rate = js::or_zero(number_at(value, "sampleRate"));
  if (sample_rate == 0.0) sample_rate = 44100.0;
  sample_rate = std::max(sample_rate, 1.0);

  double resolution = number_at(value, "timingResolutionMs");
  if (std::isnan(resolution)) resolution = 0.0;
  resolution = std::max(resolution, 0.0);

  Timeline timeline = assemble(std::move(engine), std::move(lanes), std::move(events), source_start, source_end,
                               duration, sample_rate, resolution, release);

  // Optional: a record that cannot be read leaves voice_share empty and the timeline still
  // succeeds. The qualified name is needed because the member voice_share hides the function
  // inside this class.
  if (const json* separated = member(value, "separatedVoice")) {
    auto record = Voice::from_json(*separated);
    if (record.ok()) timeline.voice_share = qvsound::voice_share(*record);
  }
  return timeline;
}

// Stores the numbers as given; the defaults and limits are applied in from_json, so any other
// caller has to keep the ranges stated for the fields.
Timeline Timeline::assemble(std::string engine, std::vector<Lane> lanes, std::vector<Lane::Event> events,
                            double source_start, double source_end, double duration, double sample_rate,
                            double timing_resolution_ms, double release_ms) {
  Timeline t;
  t.engine = std::move(engine);
  t.source_start = source_start;
  t.source_end = source_end;
  t.duration = duration;
  t.sample_rate = sample_rate;
  t.timing_resolution_ms = timing_resolution_ms;
  t.lanes = std::move(lanes);
  t.events = std::move(events);
  t.release_ms = release_ms;
  // Walks t.events because the parameter has been moved from. The pair's first is absolute, so an
  // event at 1.5 with source_start 2 gets 3.5, while the copied event keeps its relative 1.5.
  // Adding one constant keeps the order.
  for (const Lane::Event& e : t.events) {
    if (e.lane == "kick" || e.lane == "snare" || e.lane == "hats") t.hits.emplace_back(source_start + e.time, e);
  }
  return t;
}

}  // namespace qvsound
