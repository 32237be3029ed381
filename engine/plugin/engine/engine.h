// The engine object behind one engine handle: named slots of steps and
// document settings built from slot JSON, rendered onto host frames.
//
// No lock: one host thread uses an engine at a time. What engines share (the
// GPU context, its I/O programs and submission lock) is the SharedGpu.
// Members are released in reverse declaration order, so every picture,
// program and buffer goes before the GPU context it was made on.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "plugin/engine/compose.h"
#include "plugin/engine/shared_gpu.h"
#include "plugin/io/frame.h"
#include "plugin/io/io.h"
#include "plugin/io/transfer.h"
#include "plugin/metal/metal_api.h"
#include "plugin/slot/slot.h"
#include "plugin/song/song.h"
#include "plugin/stack/step.h"
#include "render/graph/media/media.h"
#include "render/graph/passes/passes.h"
#include "render/node/registry.h"
#include "plugin/units/units.h"

namespace qv {

// A host float frame to render (checked by validate_float_frame).
struct FloatRequest {
  ValidatedFloatFrame frame;
  std::span<const float> input;
  std::span<float> output;
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t channel_order = 0;
  double seconds = 0;
  // Clip renders: frames per second and the host's frame fetch.
  double fps = 0;
  std::function<Result<void>(uint64_t frame, std::span<float> destination)> fetch;
};

struct MetalRequest {
  void* queue = nullptr;
  void* source = nullptr;
  uint64_t source_offset = 0;
  uint64_t source_row_bytes = 0;
  void* destination = nullptr;
  uint64_t destination_offset = 0;
  uint64_t destination_row_bytes = 0;
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t transfer = 0;
  bool bottom_first = false;
  uint32_t channel_order = 0;
  bool half = false;
  double seconds = 0;
};

// What a slot was last built from.
struct CachedJson {
  std::string json;
  std::optional<std::pair<std::string, FileStamp>> analysis;
  uint64_t generation = 0;
};

// The held state of a walking stack (kinetic trace), per slot.
struct Walk {
  std::string signature;
  std::vector<std::pair<uint64_t, Target>> frames;  // the current frame last
  uint64_t steps = 0;
  bool drawn = false;
};

// Bounds of a walk: a longer request fails instead of running for hours.
inline constexpr uint64_t max_walk_steps = 30ull * 60 * 60 * 4;  // four hours of clip at 30 steps a second
inline constexpr size_t max_held_frames = 8;

class Engine {
 public:
  static Result<std::unique_ptr<Engine>> create();
  // Reports a failed creation (no engine holds the text).
  static void report_new_failure(const std::string& text);

  void use_slot(std::string_view name);
  Result<void> set_slot_json(std::string_view text);
  // Stores and reports a failure; gives -1.
  int32_t fail(std::string_view op, std::string message);
  // After a good render: the daily-usage step, the song-analysis note and
  // the missing-asset note (below).
  void rendered();

  Result<void> render_rgba32f_fmt(const FloatRequest& request);
  Result<void> render_metal_fmt(const MetalRequest& request);
  Result<std::vector<uint8_t>> render(std::span<const uint8_t> input, Size size, double seconds);

  const std::string& last_error() const { return last_error_; }
  // Set by every good render: names the assets that render's steps drew
  // without (host pictures whose head lists them under "missing") the first
  // time this engine meets each one, e.g. "glyphStudio drew with fallbacks
  // for missing assets: own-<64 hex>"; empty otherwise. Each such asset is
  // also sent once as a failure report (usage::asset_missing). A host
  // picture's head "note" (what it left out of the user's text) is named
  // there too, once per engine and text, and sends no report.
  // A good 8-bit preview that left steps out (their programs were still
  // being built) also names them there, e.g. "left out while their programs
  // are built: threshold".
  const std::string& last_warning() const { return last_warning_; }
  // The ids of the steps the last good render left out, in stack order.
  const std::vector<std::string>& left_out() const { return left_out_; }
  // Waits up to `limit` for every program being built on the engine's GPU;
  // true once none is.
  bool wait_ready(std::chrono::nanoseconds limit);
  uint64_t walked_steps() const { return walked_steps_; }
  uint64_t fetched_frames() const { return fetched_frames_; }
  bool restarted() const { return restarted_; }

  // Tests and the demo: the steps and context of the active slot.
  const std::vector<Step>& steps() const { return steps_; }
  const Doc& doc() const { return doc_; }
  Gpu& gpu() { return *gpu_; }
  // Tests: the pool of the frames' pictures.
  const TargetPool& pool() const { return pool_; }
  uint64_t generation() const { return generation_; }
  // Tests: builds nodes from `table` instead of the product registry.
  void use_registry(std::span<const RegistryEntry> table) { registry_ = table; }
  // Tests: the Metal device the Metal path sees (the stand-in off macOS).
  using MetalDeviceMaker = std::function<std::unique_ptr<metal::EngineDevice>(Gpu&)>;
  void use_metal_device(MetalDeviceMaker maker) { metal_device_ = std::move(maker); }
  // The CPU-drawn picture service (the process-wide picture cache by default).
  void set_pictures(PictureService pictures) { pictures_ = std::move(pictures); }

  Result<void> ensure_gpu_alive();
  // Fails when the device cannot hold pictures of `size`.
  Result<void> check_picture_size(Size size) const;

 private:
  Engine() = default;
  Result<void> set_stack(const nlohmann::json& steps_json);
  Result<void> rebuild_steps_on_gpu(Gpu& gpu, std::vector<Step>& steps);
  Result<void> render_rgba32f_once(const FloatRequest& request);
  Result<void> render_metal_once(const MetalRequest& request);
  Result<std::vector<uint8_t>> draw_and_read_view(std::span<const uint8_t> input, Size size, double seconds);
  ComposeInput compose_input(Frame& frame, double time_s, Size size);
  // The same for a walk step, whose final picture nothing reads.
  ComposeInput walk_input(Frame& frame, double time_s, Size size);
  // Draws the steps from `picture` and writes the result to `destination`.
  units::LastLeg last_leg(Size size, double time_s, Transfer transfer, const BufferRange& destination,
                          const IoParams& write);
  Result<void> draw_preview(Frame& frame, const Target& picture, double time_s, const Target& output);
  void start_fresh();
  void reset_counters();
  void note_missing_assets();
  std::string walk_signature(const FloatRequest& request) const;
  Result<void> clip_walk_into(const FloatRequest& request, const FrameBuffers& buffers, const IoParams& read,
                              const units::LastLeg& leg, uint64_t n, std::optional<Walk>& walk);

  std::shared_ptr<Gpu> gpu_;
  std::shared_ptr<SharedGpu> shared_;
  std::optional<Passes> passes_;
  std::optional<Media> media_;
  std::optional<IoGpu> io_;
  TargetPool pool_;
  std::optional<Target> source_target_;
  std::optional<Target> view_target_;
  std::optional<Target> rebuild_target_;
  std::vector<Step> steps_;
  Doc doc_;
  std::string last_error_;
  std::string last_warning_;
  std::vector<MissingAssets> missing_seen_;  // since the last good render
  std::vector<std::string> left_out_seen_;   // steps the current render left out
  std::vector<std::string> left_out_;
  std::set<std::string, std::less<>> missing_noted_;
  std::string slot_;
  std::map<std::string, std::pair<std::vector<Step>, Doc>, std::less<>> parked_;
  std::map<std::string, CachedJson, std::less<>> cached_;
  TransferSlots buffers_;
  std::map<std::string, Walk, std::less<>> walks_;
  std::vector<float> scratch_;
  uint64_t generation_ = 0;
  uint64_t walked_steps_ = 0;
  uint64_t fetched_frames_ = 0;
  bool restarted_ = false;
  bool song_noted_ = false;
  std::set<std::string, std::less<>> told_causes_;
  std::span<const RegistryEntry> registry_ = registry();
  PictureService pictures_;
  MetalDeviceMaker metal_device_;
};

}  // namespace qv
