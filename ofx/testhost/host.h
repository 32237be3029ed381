// An OFX host for tests: loads a bundle's executable with dlopen as a host
// would, and implements the suites over in-memory property sets and
// parameters (keyframes, nested edit blocks, undo), images with chosen
// bounds and row bytes (negative row bytes too), recorded messages and draw
// calls, a timeline and the plug-in's main queue pumped between actions.
// It never offers Metal unless asked.
//
// One TestHost at a time per process (the suites find it through the
// objects' back pointers; the plug-in keeps its host pointer). Not thread
// safe beyond what the multithread suite itself does.
#pragma once

#include <array>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "api/ofx_api.h"

namespace qvhost {

class TestHost;

// A property: one type, any number of values.
struct Prop {
  enum Type { kInt, kDouble, kString, kPointer } type = kInt;
  std::vector<int> ints;
  std::vector<double> doubles;
  std::vector<std::string> strings;
  std::vector<void*> pointers;
  int dimension() const;
};

struct PropertySet {
  std::map<std::string, Prop> props;
  // Closed: setting a property it does not hold is refused (kOfxStatErrUnknown).
  bool closed = false;

  bool has(const std::string& name) const { return props.count(name) > 0; }
  int dim(const std::string& name) const;
  int get_int(const std::string& name, int index = 0, int fallback = 0) const;
  double get_double(const std::string& name, int index = 0, double fallback = 0) const;
  std::string get_string(const std::string& name, int index = 0, const std::string& fallback = {}) const;
  void* get_pointer(const std::string& name, int index = 0) const;
  std::vector<std::string> strings(const std::string& name) const;
  void set_int(const std::string& name, int value, int index = 0);
  void set_double(const std::string& name, double value, int index = 0);
  void set_string(const std::string& name, const std::string& value, int index = 0);
  void set_pointer(const std::string& name, void* value, int index = 0);
};

using Rgb = std::array<double, 3>;

struct Param {
  TestHost* host = nullptr;
  struct Instance* owner = nullptr;
  std::string name;
  std::string type;
  PropertySet props;
  Rgb value{};       // double, int, bool, choice: value[0]; RGB: all three
  std::string text;  // strings
  std::map<double, Rgb> keys;

  Rgb at(double time) const;
  bool animates() const;
  bool integer_like() const;
};

struct ParamSet {
  TestHost* host = nullptr;
  struct Instance* owner = nullptr;  // null on a descriptor
  std::vector<std::unique_ptr<Param>> list;
  std::map<std::string, Param*> by_name;
  PropertySet props;

  Param* find(const std::string& name) const;
};

struct Image {
  double time = -1e300;  // the frame it shows; the default answers any time
  std::vector<float> pixels;
  OfxRectI bounds{};
  int row_bytes = 0;  // may be negative: rows then run downward in memory
  PropertySet props;
};

struct Clip {
  TestHost* host = nullptr;
  std::string name;
  PropertySet props;
  std::vector<std::unique_ptr<Image>> images;
};

// A descriptor (describe, describe in context) or an instance.
struct Effect {
  TestHost* host = nullptr;
  bool instance = false;
  PropertySet props;
  ParamSet params;
  std::map<std::string, std::unique_ptr<Clip>> clips;
};

struct Instance;

struct Overlay {
  TestHost* host = nullptr;
  Instance* instance = nullptr;
  PropertySet props;
};

struct Instance {
  int plugin = 0;
  Effect effect;
  std::unique_ptr<Overlay> overlay;
};

struct Message {
  std::string type, id, text;
};

struct UndoStep {
  std::string label;
  // Each changed parameter's content before the step.
  std::vector<std::pair<Param*, Param>> before;
};

// Values a saved project brings into a new instance.
struct Saved {
  std::vector<std::pair<std::string, double>> values;
  std::vector<std::pair<std::string, std::string>> texts;
};

// A render action's arguments.
struct RenderArgs {
  double time = 0;
  OfxRectI window{};
  double scale = 1;
  bool draft = false;
  int interactive = -1;  // kOfxImageEffectPropInteractiveRenderStatus; -1 leaves it out
  bool metal = false;    // kOfxImageEffectPropMetalEnabled
  // Properties a plainer host leaves out of the arguments.
  std::set<std::string> left_out;
};

struct HostOptions {
  bool metal = false;
  std::string colour_style = kOfxImageEffectColourManagementNone;
  double frame_rate = 24;
  // Strict modes: what a stricter or plainer host than this one does.
  // The effect descriptors refuse every property they do not declare (the
  // standard description properties; no icon, Metal or colour management).
  bool declared_only = false;
  // Draw actions carry a draw context.
  bool draw_context = true;
  // False: every keyframe call answers "missing host feature".
  bool keyframes = true;
  // The number of paramEditBegin calls that fail, from the first.
  int failing_edit_begins = 0;
  // False: paramEditEnd fails too.
  bool edit_ends = true;
  // Suites fetchSuite does not give.
  std::set<std::string> withheld;
  // The interactive status sent with a render that does not choose one;
  // -1 leaves it out.
  int interactive_status = -1;
  // False: the main queue is never pumped by the host.
  bool pump = true;
  // Parameter value calls ("paramGetValue", "paramGetValueAtTime") that
  // answer with the given status instead.
  std::map<std::string, OfxStatus> failing_calls;
};

class TestHost {
 public:
  // Loads the bundle's executable; a failure text in `error` and null when it cannot.
  static std::unique_ptr<TestHost> open(const std::string& path, HostOptions options, std::string* error);
  ~TestHost();

  int plugin_count() const { return static_cast<int>(plugins_.size()); }
  const OfxPlugin& plugin(int i) const { return *plugins_[i]; }
  int plugin_index(const std::string& id_suffix) const;

  // The actions, each followed by a pump of the plug-in's main queue.
  OfxStatus load(int i);
  OfxStatus describe(int i);
  OfxStatus describe_in_context(int i, const std::string& context);
  const Effect& descriptor(int i) const { return *descriptors_.at(i); }
  const Effect& context_descriptor(int i, const std::string& context) const {
    return *context_descriptors_.at({i, context});
  }
  // Describes in the context first when that was not done. Null on failure.
  Instance* create_instance(int i, const std::string& context = kOfxImageEffectContextFilter,
                            OfxStatus* status = nullptr, const Saved& saved = {});
  OfxStatus destroy_instance(Instance* instance);
  // Overlay on an instance: create, draw, destroy.
  OfxStatus overlay_create(Instance* instance);
  OfxStatus overlay_draw(Instance* instance);
  // A pen action (kOfxInteractActionPen...) at canvas point (x, y).
  OfxStatus overlay_pen(Instance* instance, const char* action, double x, double y);
  // The render action, on the calling thread.
  OfxStatus render(Instance* instance, const RenderArgs& args);
  OfxStatus begin_sequence(Instance* instance, double first, double last);

  // A change by the user: one undo step holding it and what the plug-in
  // writes while it handles it.
  OfxStatus user_set(Instance* instance, const std::string& name, double value);
  OfxStatus user_set_rgb(Instance* instance, const std::string& name, const Rgb& value);
  OfxStatus user_set_text(Instance* instance, const std::string& name, const std::string& value);
  OfxStatus user_press(Instance* instance, const std::string& name);
  // Undoes the last step: restores its parameters and tells the plug-in
  // (reason kOfxChangePluginEdited).
  bool undo(Instance* instance);
  std::vector<std::string> undo_labels() const;
  int edit_depth() const { return edit_depth_; }

  // Values as the plug-in sees them.
  Param* param(Instance* instance, const std::string& name) const;
  double value(Instance* instance, const std::string& name) const;
  std::string text(Instance* instance, const std::string& name) const;
  bool hidden(Instance* instance, const std::string& name) const;
  std::string label(Instance* instance, const std::string& name) const;

  double time() const { return time_; }
  void set_time(double t) { time_ = t; }
  void set_time_bounds(double first, double last) {
    first_ = first;
    last_ = last;
  }
  // Puts an image on a clip for clipGetImage: width x height pixels from
  // (x1, y1), each row `row_bytes` apart (negative: downward in memory).
  // `depth` and `components` name the pixels' layout (float RGBA unless told).
  Image* put_image(Instance* instance, const std::string& clip, int x1, int y1, int width, int height, int row_bytes,
                   const std::string& depth = kOfxBitDepthFloat, const std::string& components = kOfxImageComponentRGBA);
  // The same for one frame: clipGetImage at `time` gives it before an
  // image without a time.
  Image* put_image_at(Instance* instance, const std::string& clip, double time, int x1, int y1, int width, int height,
                      int row_bytes);

  int pump();
  // A symbol of the loaded bundle executable, or null.
  void* symbol(const char* name) const;
  const std::vector<Message>& messages() const { return messages_; }
  const std::vector<std::string>& draw_calls() const { return draw_calls_; }
  const HostOptions& options() const { return options_; }
  // Strict modes may change between actions.
  HostOptions& options() { return options_; }
  PropertySet& host_props() { return host_props_; }

  // Suite internals.
  void record_message(const Message& m) { messages_.push_back(m); }
  void record_draw(const std::string& call) { draw_calls_.push_back(call); }
  void touched(Param* p);
  OfxStatus edit_begin(const std::string& label);
  OfxStatus edit_end();
  const void* fetch_suite(const std::string& name, int version) const;
  double time_first() const { return first_; }
  double time_last() const { return last_; }

 private:
  TestHost() = default;
  OfxStatus call(int i, const char* action, const void* handle, PropertySet* in, PropertySet* out);
  OfxStatus changed(Instance* instance, const std::string& name, const std::string& reason);
  void begin_step(const std::string& label);
  void end_step();

  void* library_ = nullptr;
  std::vector<OfxPlugin*> plugins_;
  HostOptions options_;
  PropertySet host_props_;
  OfxHost host_{};
  std::map<int, std::unique_ptr<Effect>> descriptors_;
  std::map<std::pair<int, std::string>, std::unique_ptr<Effect>> context_descriptors_;
  std::vector<std::unique_ptr<Instance>> instances_;
  std::vector<Message> messages_;
  std::vector<std::string> draw_calls_;
  std::vector<UndoStep> undo_;
  std::unique_ptr<UndoStep> open_step_;
  int edit_depth_ = 0;
  int failed_edit_begins_ = 0;
  bool restoring_ = false;
  bool in_user_step_ = false;
  double time_ = 0, first_ = 0, last_ = 100;
  int (*pump_)() = nullptr;
};

}  // namespace qvhost
