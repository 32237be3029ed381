// Test helper: small analysis documents built in code and the Song a replay
// reads them through. Tests only.
#pragma once

#include <cmath>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "sound/moves/replay.h"
#include "sound/timeline/clip.h"
#include "sound/timeline/timeline.h"

namespace qvsound::testing {

struct TestLane {
  const char* id;
  std::vector<double> values;
  std::vector<std::pair<double, double>> events;  // (time, strength)
};

// A document of `duration` seconds with lanes on a 10-ms grid.
inline nlohmann::json analysis_document(double duration, const std::vector<TestLane>& lanes) {
  using nlohmann::json;
  json doc = {{"format", "quorvel-stem-microscope"},
              {"version", 1},
              {"engine", "quorvel-frequency-response-v2-hpss"},
              {"modelId", "frequency_response"},
              {"duration", duration},
              {"sourceStartSeconds", 0},
              {"sampleRate", 24000},
              {"timingResolutionMs", 5},
              {"responseSettings", {{"release", 180}}}};
  json lane_list = json::array();
  json events = json::array();
  for (const TestLane& lane : lanes) {
    json l = {{"id", lane.id}, {"stepSeconds", 0.01}, {"values", lane.values}};
    json lane_events = json::array();
    for (auto [t, s] : lane.events) {
      json e = {{"lane", lane.id}, {"time", t}, {"strength", s}};
      lane_events.push_back(e);
      events.push_back(e);
    }
    l["events"] = lane_events;
    lane_list.push_back(l);
  }
  doc["lanes"] = lane_list;
  doc["events"] = events;
  return doc;
}

// Values f(t) on the 10-ms grid over the duration.
template <class F>
std::vector<double> lane_values(double duration, F f) {
  std::vector<double> out;
  for (int k = 0; k * 0.01 <= duration + 1e-9; ++k) out.push_back(f(k * 0.01));
  return out;
}

// The song as the engine binds it: placed at host time 0, played at rate 1.
inline Song make_song(const nlohmann::json& doc) {
  auto timeline = Timeline::from_json(doc);
  Song song;
  if (!timeline.ok()) return song;
  song.timeline = std::make_shared<const Timeline>(std::move(timeline).value());
  song.song_duration = std::max(song.timeline->duration, song.timeline->source_end);
  song.sensitivity = 1.0;
  song.clip = Clip::normalize(0.0, 0.0, std::nullopt, std::nullopt, 1.0, song.song_duration,
                              song.song_duration, false);
  return song;
}

// A lively ten-second song: a swelling mix, a pulsing bass, kicks and snares.
inline Song lively_song() {
  const double duration = 10.0;
  std::vector<std::pair<double, double>> kicks, snares;
  for (double t = 0.25; t < duration; t += 0.5) kicks.emplace_back(t, 0.9);
  for (double t = 0.5; t < duration; t += 1.0) snares.emplace_back(t, 0.7);
  return make_song(analysis_document(
      duration, {
                    {"mix", lane_values(duration, [](double t) { return 0.5 + 0.4 * std::sin(t * 3.0); }), {}},
                    {"bass", lane_values(duration, [](double t) { return std::fmod(t, 0.5) < 0.2 ? 0.9 : 0.1; }), {}},
                    {"vocals", lane_values(duration, [](double t) { return t > 3.0 && t < 6.0 ? 0.8 : 0.0; }), {}},
                    {"kick", lane_values(duration, [](double) { return 0.0; }), kicks},
                    {"snare", lane_values(duration, [](double) { return 0.0; }), snares},
                }));
}

}  // namespace qvsound::testing
