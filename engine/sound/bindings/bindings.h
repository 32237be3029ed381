// Bindings ("reactions"): one parameter of a step following a sound signal.
// This file reads a step's "bindings" list and its "sound" object with the
// studio script's value conversions. Reading never fails: every key has a
// default. Plain values, any thread.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace qvsound {

// Where a binding writes its value.
struct Target {
  std::string scope = "fx";
  std::optional<std::string> layerUid;
  std::optional<std::string> nodeUid;
  std::vector<std::string> path;  // "params.size" gives {"params", "size"}

  // None when the value is not an object.
  static std::optional<Target> from_json(const nlohmann::json& value);

  friend bool operator==(const Target&, const Target&) = default;
};

struct Binding {
  std::string uid;  // empty: the binding is not played
  std::optional<Target> target;
  std::string src = "bass";
  std::string mode = "spring";
  std::string curve = "linear";
  double low = 0.0;
  double high = 1.0;
  double atk = 30.0;   // ms, >= 0
  double rel = 260.0;  // ms, >= 0
  double gate = 0.1;
  double bounce = 0.0;
  double rate = 4.0;
  double quantize = 0.0;  // seconds of song time between applied triggers; 0 applies at once
  double trigLevel = 0.6;
  double steps = 4.0;
  std::optional<double> to;
  std::optional<double> min;
  std::optional<double> max;
  double amount = 1.0;
  double mark = 2.0;       // lift 1, swell 2, shift 3, cut 4; NaN for inherited script names
  bool check = false;      // "type": "check" switches a boolean
  bool placement = false;  // "style": "placement" scales by the mark's size factor
  bool enabled = true;

  // One element of "bindings"; anything but an object gives every default.
  static Binding from_json(const nlohmann::json& value);
  // One binding per element of an array; anything else gives none.
  static std::vector<Binding> list_from_json(const nlohmann::json& value);

  // Field by field; numbers by value with NaN equal to NaN, so that a
  // binding read twice from the same text compares equal.
  friend bool operator==(const Binding& a, const Binding& b);
};

// A step's "sound" object.
struct LayerSound {
  bool on = true;       // false only for the JSON false
  double amount = 1.0;  // 0 ... 2

  // None when missing (null pointer) or not an object.
  static std::optional<LayerSound> from_json(const nlohmann::json* value);

  friend bool operator==(const LayerSound&, const LayerSound&) = default;
};

// What a binding without "to" aims at: half the range of [a, b] away from v,
// toward the farther end. NaN when a or b is NaN.
double default_binding_target(double v, double a, double b);

}  // namespace qvsound
