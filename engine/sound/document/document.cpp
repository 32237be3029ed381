/*
 * Builds the analysis document as a JSON value and converts it to and from text. analysis_document
 * settles the duration first, because the candidate filter uses it as its upper time limit, then
 * writes the lanes, the full event list and the fixed fields. Events pass through event_json both
 * for their lane and for the full list, so the two copies agree.
 */
#include "sound/document/document.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "sound/settings/json_text.h"
#include "sound/jsmath/jsmath.h"

namespace qvsound {

namespace {

using nlohmann::json;

bool keeps(const Candidate& c, double duration) {
  // A NaN duration fails `time < duration` and keeps nothing; -0 passes `>= 0`.
  if (!std::isfinite(c.time) || !(c.time >= 0.0) || !(c.time < duration)) return false;
  if (!std::isfinite(c.strength)) return false;
  if (c.shape.size() != candidate_shape_size) return false;
  for (double v : c.shape) {
    if (!std::isfinite(v) || v < 0.0) return false;
  }
  return jsmath::chrome::hypot(std::span<const double>(c.shape)) > 1e-8;
}

// A negative zero comes out as 0.0, because std::max returns its first argument on a tie. NaN does
// not get here: keeps has already dropped it.
double clamp01(double v) { return std::max(0.0, std::min(1.0, v)); }

}  // namespace

json event_json(const Event& event) {
  double t = std::isnan(event.time) ? 0.0 : event.time;
  // Negative zero fails `> 0.0` and is replaced by plain 0, so the text never shows -0.0.
  t = t > 0.0 ? t : 0.0;
  double s = std::isnan(event.strength) ? 0.0 : event.strength;
  s = std::min(s, 1.0);
  s = s > 0.0 ? s : 0.0;
  json out = json::object();
  out["confidence"] = s;
  out["id"] = event.id;
  out["lane"] = event.lane;
  out["peakTime"] = t;
  out["strength"] = s;
  out["time"] = t;
  return out;
}

json candidates_json(std::span<const Candidate> candidates, double duration_seconds) {
  std::vector<const Candidate*> kept;
  // The limit counts candidates before the checks, so failing ones use it up too. The pointers
  // refer into the caller's span, which spares copying shapes during the sort.
  const std::size_t scan = std::min(candidates.size(), candidate_scan_limit);
  for (std::size_t i = 0; i < scan; ++i) {
    if (keeps(candidates[i], duration_seconds)) kept.push_back(&candidates[i]);
  }
  std::stable_sort(kept.begin(), kept.end(),
                   [](const Candidate* a, const Candidate* b) { return a->time < b->time; });
  json out = json::array();
  for (const Candidate* c : kept) {
    json item = json::object();
    item["shape"] = c->shape;
    item["strength"] = clamp01(c->strength);
    item["time"] = c->time;
    out.push_back(std::move(item));
  }
  return out;
}

json lane_json(std::string_view id, std::span<const float> values, std::string_view label,
               std::string_view color, double step_seconds, std::span<const Event> events) {
  json list = json::array();
  for (const Event& e : events) {
    if (e.lane == id) list.push_back(event_json(e));
  }
  json widened = json::array();
  // Widening is exact but shows the float's real value: 0.1f is written as 0.10000000149011612.
  for (float v : values) widened.push_back(static_cast<double>(v));
  json out = json::object();
  out["color"] = std::string(color);
  out["events"] = std::move(list);
  out["id"] = std::string(id);
  out["label"] = std::string(label);
  out["stepSeconds"] = std::isnan(step_seconds) ? step_seconds : std::max(step_seconds, 1e-6);
  out["values"] = std::move(widened);
  return out;
}

json analysis_document(const DocumentParts& parts) {
  const double d = parts.duration_seconds;
  const double duration = std::isnan(d) ? d : (d > 0.0 ? d : 0.0);
  json lanes = json::array();
  // Lane values and lane_table are matched by index alone, so both must keep the same order.
  for (std::size_t i = 0; i < lane_count; ++i) {
    const LaneInfo& info = lane_table[i];
    lanes.push_back(lane_json(info.id, parts.lanes[i], info.label, info.color, parts.frame_seconds, parts.events));
  }
  json events = json::array();
  // An event whose lane matches no table id still appears in this list, though in no lane.
  for (const Event& e : parts.events) events.push_back(event_json(e));

  json doc = json::object();
  doc["detectionCandidates"] = json{{"kick", candidates_json(parts.kick_candidates, duration)},
                                    {"snare", candidates_json(parts.snare_candidates, duration)}};
  doc["duration"] = duration;
  doc["engine"] = std::string(document_engine);
  doc["estimatedBpm"] = 0;
  doc["events"] = std::move(events);
  doc["format"] = std::string(document_format);
  doc["lanes"] = std::move(lanes);
  doc["modelId"] = std::string(document_model_id);
  doc["responseSettings"] = parts.settings.to_json();
  doc["sampleRate"] = document_sample_rate;
  doc["sourceEndSeconds"] = duration;
  doc["sourceHash"] = "";
  doc["sourceStartSeconds"] = 0.0;
  doc["timingResolutionMs"] = parts.frame_seconds * 1000.0;
  doc["version"] = document_version;
  return doc;
}

std::string document_text(const json& document) { return compact_text(document); }

qv::Result<json> read_document_text(std::string_view text) {
  auto parsed = parse_text(text);
  // The parser's error is passed on with context that tells the caller which read failed.
  if (!parsed.ok()) return parsed.error().context("reading an analysis document");
  return std::move(parsed).value();
}

}  // namespace qvsound
