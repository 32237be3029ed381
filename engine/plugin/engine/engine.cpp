/*
 * Keeps one engine's steps and document settings per named slot, builds them from slot JSON and
 * prepares what a render needs. steps_ and doc_ belong to the active slot, while the other slots
 * wait in parked_. A set first makes sure the GPU context is current, then skips the work if the
 * slot's text, analysis file and GPU generation are unchanged. Drawing goes through ComposeInput,
 * which points back at members that collect left-out steps and missing assets. After a good
 * render, rendered() turns those into last_warning_, whereas fail() stores and reports an error.
 */
#include "plugin/engine/engine.h"

#include <algorithm>
#include <cmath>

#include "base/json_read.h"
#include "plugin/pictures/service.h"
#include "plugin/services/failures.h"
#include "plugin/services/usage.h"
#include "plugin/stack/stack.h"
#include "plugin/units/units.h"

namespace qv {

namespace {

Error failure(std::string text) { return make_error(ErrorKind::invalid, std::move(text)); }

}  // namespace

// ---- creation, slots, failures -------------------------------------------------

Result<std::unique_ptr<Engine>> Engine::create() {
  // Every fallible stage returns its error before an engine reaches the caller, so a caller never
  // holds one without its GPU, passes or I/O.
  auto shared = shared_gpu();
  if (!shared.ok()) return shared.error();
  std::unique_ptr<Engine> e(new Engine());
  e->shared_ = *shared;
  e->gpu_ = e->shared_->gpu;
  auto passes = units::passes_unit(*e->gpu_);
  if (!passes.ok()) return passes.error();
  e->passes_.emplace(std::move(*passes));
  e->io_.emplace(*e->gpu_, e->shared_->io);
  e->generation_ = e->shared_->generation;
  e->pictures_ = pictures::service();
  return e;
}

void Engine::report_new_failure(const std::string& text) { usage::engine_failed("gpu", text, false, "", {}); }

// Moves the active state into parked_ and takes the named slot's state out, so the active slot has
// no entry there. Going from "" to "a" parks "" and starts "a" with no steps and the default
// document; going back parks "a" and restores "" with its nodes intact.
void Engine::use_slot(std::string_view name) {
  if (name == slot_) return;
  auto taken = std::make_pair(std::exchange(steps_, {}), std::exchange(doc_, Doc::default_doc()));
  parked_.insert_or_assign(slot_, std::move(taken));
  slot_ = std::string(name);
  if (auto it = parked_.find(slot_); it != parked_.end()) {
    steps_ = std::move(it->second.first);
    doc_ = std::move(it->second.second);
    parked_.erase(it);
  }
}

// Rebuilds the active slot unless its cache entry still holds. The stale entry is erased before
// parsing and a new one written only after set_stack succeeds, so a failed set is never taken for
// current: sending the same text again runs the whole build.
Result<void> Engine::set_slot_json(std::string_view text) {
  QV_TRY(ensure_gpu_alive());
  if (auto it = cached_.find(slot_); it != cached_.end()) {
    const CachedJson& c = it->second;
    bool same = c.generation == generation_ && c.json == text;
    if (same && c.analysis) {
      // Equal text is not enough when it names an analysis file, as the file can change under the
      // same path. A stamp that can't be read counts as changed.
      auto stamp = file_stamp(c.analysis->first);
      same = stamp.ok() && *stamp == c.analysis->second;
    }
    if (same) return {};
    cached_.erase(it);
  }
  auto parsed = read_json(text);
  if (!parsed.ok()) return failure(parsed.message());
  nlohmann::json value = std::move(*parsed);
  std::optional<std::pair<std::string, FileStamp>> analysis;
  const nlohmann::json* sound = value.is_object() && value.contains("sound") ? &value["sound"] : nullptr;
  if (sound && sound->is_object() && sound->contains("analysisPath") && (*sound)["analysisPath"].is_string()) {
    std::string path = (*sound)["analysisPath"].get<std::string>();
    // The stamp is taken before sound_from runs, so a file changed after this point gives a
    // different stamp at the next set and forces a rebuild.
    if (auto stamp = file_stamp(path); stamp.ok()) analysis.emplace(path, *stamp);
  }
  static const nlohmann::json empty_object = nlohmann::json::object();
  const nlohmann::json& doc_json = value.is_object() && value.contains("doc") ? value["doc"] : empty_object;
  Doc doc = doc_from(doc_json);
  auto bound = sound_from(sound);
  if (!bound.ok()) return bound.error();
  doc.sound = std::move(*bound);
  doc_ = std::move(doc);
  static const nlohmann::json empty_array = nlohmann::json::array();
  // A value without "steps" passes an empty array, so setting {} clears the slot's stack.
  QV_TRY(set_stack(value.is_object() && value.contains("steps") ? value["steps"] : empty_array));
  cached_[slot_] = CachedJson{std::string(text), std::move(analysis), generation_};
  return {};
}

Result<void> Engine::set_stack(const nlohmann::json& steps_json) {
  return qv::set_stack(*gpu_, steps_, steps_json, registry_);
}

// Always stores the message, but limits repeated reports. A song-analysis failure on "set" is
// reported once until rendered() clears song_noted_; a refused matte is reported once per distinct
// text for the engine's lifetime.
int32_t Engine::fail(std::string_view op, std::string message) {
  bool report = true;
  if (op == "set" && message.rfind("the song's analysis", 0) == 0) {
    report = std::exchange(song_noted_, true);
  }
  // A picture the host refuses to draw fails every frame alike: told once.
  if (message.starts_with(pictures::refused_matte)) report = told_causes_.insert(message).second;
  if (report) {
    std::vector<std::string> effects;
    for (const Step& s : steps_)
      if (s.enabled) effects.push_back(s.id);
    usage::engine_failed(std::string(op), message, gpu_ && gpu_->is_lost(), gpu_ ? gpu_->adapter() : "", effects);
  }
  // An embedded NUL would end the text early for anyone reading it as a C string.
  std::replace(message.begin(), message.end(), '\0', ' ');
  last_error_ = std::move(message);
  return -1;
}

void Engine::rendered() {
  song_noted_ = false;
  usage::drew();
  // Emptying left_out_seen_ here publishes this render's list and leaves nothing for the next one.
  left_out_ = std::exchange(left_out_seen_, {});
  try {
    note_missing_assets();
    if (!left_out_.empty()) {
      std::string line = "left out while their programs are built: ";
      // Names each id once: threshold, threshold, crystal reads "threshold, crystal", while
      // left_out_ keeps the repeat. The views in the set stay valid because left_out_ isn't
      // changed during the loop.
      std::set<std::string_view> named;
      for (const std::string& id : left_out_)
        if (named.insert(id).second) line += (named.size() > 1 ? ", " : "") + id;
      last_warning_ += (last_warning_.empty() ? "" : "; ") + line;
    }
  } catch (...) {
    // A note that cannot be made never fails the render.
    missing_seen_.clear();
  }
}

// A GPU without a pipeline builder has nothing to wait for, so the answer is true at once.
bool Engine::wait_ready(std::chrono::nanoseconds limit) {
  if (!gpu_ || !gpu_->pipeline_builds()) return true;
  return gpu_->pipeline_builds()->wait_idle(limit);
}

// Starts from an empty warning, so an earlier render's text does not linger. missing_noted_
// remembers both asset names and picture notes; the \x01 prefix keeps a note's key apart from a
// plain name.
void Engine::note_missing_assets() {
  last_warning_.clear();
  std::vector<MissingAssets> seen = std::exchange(missing_seen_, {});
  for (MissingAssets& entry : seen) {
    // A picture's note, once per engine and text.
    if (!entry.note.empty() && missing_noted_.insert("\x01" + entry.effect + "\x01" + entry.note).second)
      last_warning_ += (last_warning_.empty() ? "" : "; ") + entry.note;
    std::vector<std::string> fresh;
    for (std::string& name : entry.names)
      if (missing_noted_.insert(name).second) fresh.push_back(std::move(name));
    if (fresh.empty()) continue;
    std::string line = entry.effect + " drew with fallbacks for missing assets: ";
    for (size_t i = 0; i < fresh.size(); ++i) line += (i ? ", " : "") + fresh[i];
    last_warning_ += (last_warning_.empty() ? "" : "; ") + line;
    usage::asset_missing(entry.effect, fresh);
  }
  std::replace(last_warning_.begin(), last_warning_.end(), '\0', ' ');
}

// ---- the shared GPU --------------------------------------------------------------

Result<void> Engine::ensure_gpu_alive() {
  // The generation is compared too, because the shared context may already have been replaced by
  // the time this engine looks.
  if (!gpu_->is_lost() && gpu_generation() == generation_) return {};
  auto shared = shared_gpu();
  if (!shared.ok()) return shared.error();
  Gpu& gpu = *(*shared)->gpu;
  auto passes = units::passes_unit(gpu);
  if (!passes.ok()) return passes.error();
  IoGpu io(gpu, (*shared)->io);
  // Parked slots are rebuilt along with the active one, since use_slot only moves steps and would
  // otherwise bring back nodes of the old device. generation_ is still the old one here, so after
  // an error the next call tries again.
  QV_TRY(rebuild_steps_on_gpu(gpu, steps_));
  for (auto& [name, parked] : parked_) QV_TRY(rebuild_steps_on_gpu(gpu, parked.first));

  shared_ = *shared;
  gpu_ = shared_->gpu;
  generation_ = shared_->generation;
  passes_.emplace(std::move(*passes));
  io_.emplace(std::move(io));
  // Targets, buffers and walks belong to the old device and cannot be used on the new one.
  // Clearing cached_ makes the next set of each slot build in full.
  media_.reset();
  pool_.reset();
  source_target_.reset();
  view_target_.reset();
  rebuild_target_.reset();
  buffers_ = {};
  walks_.clear();
  cached_.clear();
  return {};
}

// Replaces each step's node and look runtime but keeps the step itself. The remembered requests
// are reset so that none made for the old node counts as already met.
Result<void> Engine::rebuild_steps_on_gpu(Gpu& gpu, std::vector<Step>& steps) {
  std::span<const RegistryEntry> table = registry_;
  for (Step& step : steps) {
    auto made = gpu.scoped([&]() -> Result<std::unique_ptr<Node>> { return node_in(table, gpu, step.id); });
    if (!made.ok()) return made.error();
    if (!*made) return failure(no_port_text(step.id));
    step.node = std::move(*made);
    step.look = std::make_unique<look::LookRuntime>(gpu);
    step.last_atlas_request.reset();
    step.last_host_requests.reset();
  }
  return {};
}

Result<void> Engine::check_picture_size(Size size) const {
  const WGPULimits& limits = gpu_->limits();
  // A side equal to the limit passes; only a larger one fails.
  if (size.width > limits.maxTextureDimension2D || size.height > limits.maxTextureDimension2D)
    return failure("the frame (" + std::to_string(size.width) + " x " + std::to_string(size.height) +
                   ") is larger than the GPU's pictures (" + std::to_string(limits.maxTextureDimension2D) + ")");
  return {};
}

// ---- drawing ---------------------------------------------------------------------

ComposeInput Engine::compose_input(Frame& frame, double time_s, Size size) {
  // The result points at this engine's members, so it must not outlive the engine.
  ComposeInput in{*gpu_, frame, *passes_, pool_, steps_, doc_, time_s, size, &pictures_};
  in.missing = &missing_seen_;
  in.left_out = &left_out_seen_;
  return in;
}

ComposeInput Engine::walk_input(Frame& frame, double time_s, Size size) {
  ComposeInput in = compose_input(frame, time_s, size);
  in.unread = true;
  return in;
}

void Engine::start_fresh() {
  for (Step& s : steps_) s.node->start_fresh(*gpu_);
}

void Engine::reset_counters() {
  // Drops ids left by a render that failed before rendered() could take them.
  left_out_seen_.clear();
  walked_steps_ = 0;
  fetched_frames_ = 0;
  restarted_ = false;
}

namespace {

ToneSettings tone_of(const Doc& doc) {
  ToneSettings t;
  t.enabled = doc.tone_enabled;
  t.exposure = doc.exposure;
  t.lift = doc.lift;
  t.contrast = doc.contrast;
  t.saturation = doc.saturation;
  t.transparent = doc.transparent;
  return t;
}

}  // namespace

units::LastLeg Engine::last_leg(Size size, double time_s, Transfer transfer, const BufferRange& destination,
                                const IoParams& write) {
  // Copies its arguments, since it runs after this call has returned, but keeps a bare this, so
  // the engine must outlive it. view_target_ and doc_ are read when it runs, not when it is made.
  return [=, this](Frame& frame, const Target& picture) -> Result<void> {
    Composite composite = [&](Frame& f) -> Result<size_t> {
      return draw_steps_and_composite(compose_input(f, time_s, size), FramePicture{picture, std::nullopt});
    };
    const Target* view = view_target_ ? &*view_target_ : nullptr;
    return draw_from_picture_to_buffer(*gpu_, frame, *passes_, *io_, pool_, composite, transfer, view, tone_of(doc_),
                                       destination, write);
  };
}

}  // namespace qv
