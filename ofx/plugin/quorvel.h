// `Quorvel`: one instance of a plug-in build on a host clip, with up to four
// layers of effects. Created by the build's factory on the host's thread and
// registered under a process-wide instance number until it is destroyed.
//
// Main-thread operations (visibility, applying effects, looks and cards,
// layer operations, change handling) live in visibility.cpp, apply.cpp,
// layers.cpp and changes.cpp. Parameter handles are fetched under
// `param_lock` only; per-layer state read by render threads is kept under
// `state_lock`. Layers are numbered 1 to 4; state arrays are indexed by the
// number (entry 0 unused).
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <utility>

#include "plugin/build.h"
#include "plugin/ids.h"
#include "support/plugin.h"

struct QvEngine;

namespace qvofx {

// Reads current control values for the visibility rule.
class ValueOf {
 public:
  virtual ~ValueOf() = default;
  virtual bool has(int control) const = 0;
  virtual double num(int control) const = 0;
};

// Whether control `i` of `effect` shows for the given values.
bool shown(const qvspec::Effect& effect, int i, const ValueOf& values);

// A host undo step under a label; nested blocks join the outermost.
class EditBlock {
 public:
  EditBlock(class Quorvel* instance, const std::string& label);
  ~EditBlock();
  EditBlock(const EditBlock&) = delete;
  EditBlock& operator=(const EditBlock&) = delete;

 private:
  class Quorvel* instance_;
  bool opened_ = false;
};

// A copy of one parameter's content, keyframes included.
struct Snap {
  std::vector<std::pair<double, Rgb>> keys;
  Rgb value{};
  std::string text;
};

enum class ParamKind { kDouble = 0, kBoolean = 1, kChoice = 2, kRgb = 3, kString = 4 };

class Quorvel : public EffectInstance {
 public:
  Quorvel(Build& build, const Suites& suites, OfxImageEffectHandle handle);
  ~Quorvel() override;

  void changed(const std::string& name, const std::string& reason, double time) override;
  OverlayInteract* make_overlay(OfxInteractHandle interact) override;

  Build& build() const { return build_; }
  uint64_t instance_id() const { return id_; }

  // Accessors.
  Param fetch(const std::string& name) const;
  int layer_count() const;
  int effect_of(int n, double time) const;
  double now() const { return timeline_time(); }
  // Whether the host gave a frame rate, and the rate (24 without one).
  std::pair<bool, double> clip_rate();
  double seconds_at(double time, double* first = nullptr, double* rate = nullptr);
  double starts_at() const;
  bool clip_first_at(double* seconds);

  // Visibility (visibility.cpp).
  Param slot_param(int n, int k) const;
  void relabel_layer(int n, int e);
  void relabel(int n);
  void refresh_layer(int n, bool with_sound);
  void refresh_all();
  void set_defaults(int n, int e, int look);
  int base_look(int n, int e);
  const qvspec::Look& selected_look(int n, int e, double time);
  Ids ids_of(int n) const;
  double base_of(int n, int e, const std::string& key) const;

  // Values (apply.cpp).
  void put_value(int n, int e, int i, double value, const char* text);
  void apply_effect(int n, int e);
  void apply_look(int n, int e, int look);
  void apply_card(int n, int e, int set, int card);
  void show_cards(int n, int e);
  void mark_custom(int n, int e, int i);
  bool holds(int n, int e, int i, const char* text, double value, double tolerance) const;
  void write_ids(int n);

  // Layer operations (layers.cpp).
  void swap_layers(int a, int b);
  void remove_layer(int n);
  void clear_layer(int n);
  void add_layer();
  Snap snap(const std::string& name, ParamKind kind) const;
  void put(const std::string& name, ParamKind kind, const Snap& snap);
  Param param_of(const std::string& name, ParamKind kind) const { (void)kind; return fetch(name); }

  // The layer the sound panel shows (1-based), from "sndLayer".
  int panel_of() const;

  // Per-layer state (see visibility.cpp); -1 until set.
  std::array<int32_t, 5> labelled_effect{};
  std::array<int32_t, 5> base_look_index{};
  std::array<int32_t, 5> defaults_key{};
  std::array<int32_t, 5> shown_effect{};

  std::mutex state_lock;
  bool constructing = true;
  uint32_t edit_depth = 0;
  bool busy = true;

 private:
  void restore_layers();
  void log_line(const char* format, ...) __attribute__((format(printf, 2, 3)));

  Build& build_;
  uint64_t id_;
  mutable std::mutex param_lock_;
  std::mutex engine_lock_;
  QvEngine* engine_ = nullptr;
  // Live sound target: layer, kind (0, 'm', 'r'), index.
  int live_layer_ = 0;
  char live_kind_ = 0;
  int live_index_ = -1;
  std::atomic<bool> no_rate_logged_{false};
  std::chrono::steady_clock::time_point created_;

  friend class EditBlock;

 public:
  void clear_live_target();
};

}  // namespace qvofx
