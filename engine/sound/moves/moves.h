// Moves: one area of the picture answering one sound signal through a
// travelling field. This file reads a step's raw "moves" list into the
// cleaned list the runtime uses, and applies the step's sound switch and
// amount to it.
//
// Reading never fails: unusable elements are skipped, unusable values take
// their defaults. Pure functions on caller-owned values, any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace qvsound {

struct Move {
  std::string id;     // the runtime matches its per-move state by it
  std::string area;   // one of the seven area names
  std::string sig;    // canonical signal (aliases replaced)
  std::string field;  // one of the eight field names
  std::string mark;   // "cut", "lift", "swell" or "shift"
  double lowIntensity = 0.0;  // 0 ... 2, three decimals
  double intensity = 1.0;     // 0 ... 2, three decimals

  friend bool operator==(const Move&, const Move&) = default;

  // {"area","field","id","intensity","lowIntensity","mark","sig"}.
  nlohmann::json to_json() const;
};

// At most eight cleaned moves of a raw "moves" value; anything but a list
// gives none.
std::vector<Move> normalize_moves(const nlohmann::json& value);

// The moves a step lets through its "sound" switch and amount: none when off
// or at amount 0, unchanged at amount 1 or a non-finite amount, otherwise
// both intensities scaled by the amount clamped to 0 ... 2.
std::vector<Move> heard_layer_moves(const std::vector<Move>& moves, bool on, double amount);

// "highlights" 1 ... "whole" 7; none for any other text.
std::optional<std::uint8_t> area_code(std::string_view area);

struct FieldInfo {
  std::uint8_t code = 0;
  bool fast_phase = false;  // phase speed 2.2 instead of 1.5
  bool hit_driven = false;  // drawn as waves from hits
};
// "ripple" 1 ... "contour" 8; none for any other text.
std::optional<FieldInfo> field_info(std::string_view field);
std::optional<FieldInfo> field_info_by_code(std::uint8_t code);

// The nineteen named signals and the custom lanes "lane1" ... "lane24".
bool qv_sound_signal(std::string_view sig);
bool is_custom_lane(std::string_view sig);

// The text a raw value shows in a generated id: "undefined" for a missing
// value (null pointer), "null", a text itself, else its compact JSON text.
std::string js_str(const nlohmann::json* value);

// A loose number: none for missing or null, booleans 0 and 1, numbers their
// value, texts their trimmed decimal reading (empty 0, unreadable NaN),
// lists and objects NaN.
std::optional<double> num_of(const nlohmann::json* value);

// Clamped to 0 ... 2 and rounded to three decimals, halves up.
double clamp_round_intensity(double v);

}  // namespace qvsound
