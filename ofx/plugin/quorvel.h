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
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "plugin/build.h"
#include "plugin/edit_reader.h"
#include "plugin/frames.h"
#include "plugin/ids.h"
#include "plugin/saved_layers.h"
#include "sound/layer_sound.h"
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
  // The render action (render.cpp); render threads.
  OfxStatus render(const Props& args) override;
  // Tells the host once per Deliver job that the song file is missing.
  void begin_sequence(const Props& args) override;
  // What the engine's frame-fetch callback reads other frames with: the
  // "Source" clip, its first frame (host time, added to the engine's frame
  // index), the window every frame must cover and the row order the render
  // hands to the engine. Built by the render on its stack; lives until the
  // engine's render call returns.
  struct FetchContext {
    Quorvel* instance = nullptr;
    OfxImageClipHandle source = nullptr;
    double first = 0;
    OfxRectI window{};
    bool bottom_first = true;
  };
  FetchContext fetch_context(double first, const OfxRectI& window, bool bottom_first) const;
  // The engine's frame-fetch callback (`user` is a FetchContext): copies the
  // window of the source frame at first + `frame` into `destination`, rows
  // `row_bytes` apart. 0 delivered; 1 no picture at that time; 2 a picture
  // that does not cover the window or has another size; 3 a copy that
  // failed; 4 an exception. Runs on the engine's render call, under the
  // engine lock.
  static int32_t fetch_source(void* user, int64_t frame, float* destination, size_t row_bytes, uint32_t width,
                              uint32_t height);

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

  // The panel record "sndIds" and the layer it names as shown (1 to 4;
  // 1 without a record).
  Ids panel_ids() const;
  int panel_of() const;
  // The layer picked in "sndLayer", 1 to the build's layer count.
  int menu_layer() const;

  // A layer's sound (sound_store.cpp): from the panel for the layer it
  // shows, from the layer's hold text otherwise; reactions completed from
  // effect `e` (-1: none). Any thread.
  void read_level(int n, qvsound::LayerSound& sound) const;
  qvsound::LayerSound hold_sound(int n, int e) const;
  qvsound::LayerSound panel_sound(int e) const;
  qvsound::LayerSound sound_of(int n, int e) const { return panel_of() == n ? panel_sound(e) : hold_sound(n, e); }
  // Stores a sound into the panel as layer `n`'s; with `reset`, slots the
  // panel counted before and the sound leaves empty go back to defaults.
  // Never writes a layer's on and amount. Main thread.
  void write_panel(int n, const qvsound::LayerSound& sound, int e, bool reset);
  // Stores a sound wherever layer `n`'s sound lives. Main thread.
  void write_sound(int n, const qvsound::LayerSound& sound, int e);

  // The sound panel (sound_panel.cpp). Main thread.
  void show_layer(int n);
  void refresh_sound();
  void dials_for(int e);
  // A change of a panel parameter, named without its "snd" prefix
  // (sound_changes.cpp).
  void sound_changed(const std::string& name, bool user);
  // Keeps the reactions of layer `n` that the new effect has dials for.
  void rebind_reactions(int n, int old_effect, int new_effect);
  std::string new_reaction_uid() { return build_.reaction_uids().next(); }

  // The move or reaction the user touched last, while it still exists.
  struct LiveTarget {
    int layer = 0;
    char kind = 0;  // 'm', 'r' or 0
    int index = -1;
  };
  LiveTarget live_target();
  void set_live_target(int n, char kind, int index);

  // Writes that touch the host only on a difference.
  int get_choice(const std::string& name, int rows) const;
  void set_choice(const std::string& name, int index) const;
  void set_double(const std::string& name, double value) const;
  void set_string(const std::string& name, const std::string& text) const;

  // The stack text for host time `time` (stack.cpp). `any_enabled` tells
  // whether a written step is on; `song_missing` (may be null) receives
  // "songPath" when the bound song file is gone; a negative `transfer`
  // writes no transfer member. Only callers on render threads pass
  // `may_analyse`: the others never analyse a song on the spot. Render
  // threads and the main thread may call it at once.
  std::string stack_at(double time, double scale, bool& any_enabled, std::string* song_missing, int transfer,
                       bool may_analyse);
  // The song binding's "sound" object, or empty for none (song_binding.cpp).
  std::string song_binding(double time, std::string* song_missing, bool may_analyse);
  // Saved looks (looks.cpp).
  void refresh_looks();
  // Puts a layers text on the layers; the number filled, with a note on
  // what was left out appended to `note`.
  int put_layers(const std::string& text, std::string& note);
  // Puts one saved layer on layer `n` as effect `e` (inside the caller's undo block).
  void apply_saved_layer(int n, int e, const SavedLayer& in);
  void pick_look(int entry);
  // The current stack for the studio link, without the song's local path.
  std::string link_stack();
  void edit_in_quorvel();
  // The Designer (designer_bridge.cpp): opens it at host time `time` and
  // applies what the user accepted; main thread.
  void open_designer(double time);
  // Spreads an accepted edit over the layers in one undo step; false (and
  // nothing changed) when a layer names something this plug-in lacks.
  bool apply_edit(const Edit& edit, double time);

  // The song (song.cpp): the Song group's state, the background analysis
  // job and the song controls. Main thread.
  void refresh_song(bool start);
  bool song_presence_changed();
  // Refreshes the song when news came in since the last change; true then.
  bool song_catch_up();
  void song_changed(const std::string& name, bool user, double time);
  bool own_sound() const;
  void set_own_sound(bool own);
  void forget_voice();
  void show_start();
  void start_song_analysis(const std::string& path, int move_ms, const std::string& voice, const std::string& analysis,
                           bool own);
  void cancel_song_run();
  bool poll_song_run();
  void set_status(const std::string& text, const std::string& hint);
  void set_ready(const std::string& path);
  void song_failed(const std::string& path, const std::string& error);
  void choose_song();
  void start_at_playhead(double time);
  void use_clip_sound();
  void typed_start();
  // A job callback's main-thread half.
  void song_news();
  // The job listener: runs on the job's thread and only queues song_news.
  static void song_analyzed(void* user);

  // Voice separation (voice.cpp): the "AI stems" lines for the song's
  // analysis file (empty: none), the end of the instance's run, the
  // "songVoiceRun" button and the run listener with its main-thread half.
  void show_voice(const std::string& analysis);
  void poll_voice();
  void press_voice_run();
  void voice_news();
  static void voice_heard(void* user);

  // What the song lanes overlay draws at `time` (overlay.cpp).
  struct LaneUse {
    int layer = 0;
    bool on = false;
    std::vector<int> move_sigs, reaction_sigs;
  };
  struct LanesView {
    std::string analysis_path;
    double song_time = 0, drive = 1;
    std::vector<LaneUse> uses;
    int target_layer = 0, target_index = -1, target_lane = -1;
    char target_kind = 0;
    std::string status;  // when there is no analysis file
  };
  LanesView lanes_view(double time);
  // A click on a lane: the live target listens to it from now on.
  void listen_to_lane(int lane);
  // The effect browser mode and the "overlayHint" line it may show; every
  // drawing of the overlay hides the line again.
  void browse();
  void show_overlay_hint(bool show);
  bool overlay_hint_shown() const { return overlay_hint_shown_; }
  void overlay_drew() { last_overlay_draw_ms_.store(std::chrono::duration_cast<std::chrono::milliseconds>(
                            std::chrono::steady_clock::now().time_since_epoch()).count()); }
  void note(const std::string& line) { log_line("%s", line.c_str()); }

  // The song helpers the binding and the song controls share.
  // "songLength" as a whole number of milliseconds, 50 to 600.
  int move_ms() const;
  std::string voice_kept() const;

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
  std::string step_values(int n, int e, double time);
  std::string prepare_engine(const std::string& stack, double time, double scale);
  OfxStatus render_failed(const Props& args, double time, const std::string& text, const FrameView& source,
                          const FrameView& output, const OfxRectI& window);
  bool writing_file(const Props& args) const;
  // What a render's context is: draft quality, a thumbnail, an overlay in use.
  struct RenderSeen {
    bool draft = false;
    bool thumbnail = false;
    bool overlay_live = false;
  };
  RenderSeen render_seen(const Props& args) const;
  // Logs the context when it differs from the last one logged or the thread
  // renders for the first time; at most 400 lines an instance
  // (render_context.cpp).
  void note_render_context(const Props& args, const RenderSeen& seen);
  // Logs (and reports) a host failure met by the render at `stage`.
  void host_failed(double time, const HostError& e, const char* stage);
  // Logs, once per instance, pictures the engine cannot render.
  void unrenderable(double time, const FrameView& source, const FrameView& output);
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

  // Rendering.
  std::atomic<long long> last_render_ms_{0};
  std::atomic<long long> last_overlay_draw_ms_{0};
  // Until then renders count as driven by a live overlay (steady-clock ms).
  std::atomic<long long> interactive_until_ms_{0};
  // The render-context record, under context_lock_: the last key logged,
  // renders since that line, lines written, threads seen (at most 64).
  struct RenderContext {
    std::string key;
    int32_t renders = 0;
    int32_t lines = 0;
    std::set<uint32_t> threads;
  };
  std::mutex context_lock_;
  RenderContext context_;
  std::atomic<bool> render_song_missing_{false};
  std::atomic<bool> first_frame_{true};
  std::atomic<bool> layout_logged_{false};
  std::atomic<bool> pass_message_sent_{false};
  std::mutex message_lock_;
  bool deliver_armed_ = true;  // under message_lock_

  // The bound song, under song_lock_: the analysis file frames use, the one
  // this instance's background job is writing, the last failure logged.
  std::mutex song_lock_;
  std::string ready_path_;
  std::string reading_path_;
  std::string last_song_failure_;
  std::atomic<bool> song_finished_{false};
  std::atomic<bool> song_news_{false};
  std::atomic<bool> voice_news_{false};
  // The voice run (0: none), what its button does now ("find", "again",
  // "stop" or nothing) and the last run's failure line. Main thread.
  int32_t voice_run_ = 0;
  std::string voice_action_;
  std::string voice_failure_;
  void show_voice_lines(const std::string& status, const std::string& detail, const std::string& button,
                        const std::string& hint, const std::string& action);
  // Main thread only.
  std::string status_text_;
  std::string status_hint_;
  std::string status_label_ = "Song";
  std::string kept_voice_seen_;
  bool song_missing_ = false;
  bool not_read_yet_ = false;
  bool user_edit_ = false;
  int32_t song_run_ = 0;
  std::string song_run_song_;
  std::string song_run_path_;
  bool song_run_own_ = false;
  int song_run_move_ms_ = 180;
  long long song_run_start_ms_ = 0;

  // Saved looks: the message over the status line, and per menu entry from 1
  // the saved look's index with the names last put into the menu.
  std::string looks_message_;
  std::vector<int32_t> look_indices_;
  std::vector<std::string> look_names_;
  bool looks_listed_ = false;  // the menu shows a list the services read

  // The sound panel's memory of what it last showed; main thread.
  struct SweepRange {
    double lo, hi, step, def;
  };
  std::array<int32_t, 8> shown_move_sigs_{};
  std::array<int32_t, 4> shown_reaction_sigs_{};
  std::array<std::string, 4> dial_in_use_;
  std::array<SweepRange, 4> sweep_ranges_{};
  std::vector<std::string> layer_menu_items_;
  int32_t dial_menu_effect_ = -2;
  bool overlay_hint_shown_ = false;
  void show_reaction(int i, int p, int e, const qvsound::Reaction& r);

  friend class EditBlock;

 public:
  void clear_live_target();
};

}  // namespace qvofx
