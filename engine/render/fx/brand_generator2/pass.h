// The brand generator's programs, buffers and per-size targets, and the
// passes of one frame: detection, selection, the serial pass, links, the
// overlay and the resolve into the output.
//
// Owned by the node; one thread at a time. Targets are made on first use
// and again when their size changes; buffers and programs live as long as
// the node.
#pragma once

#include <array>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/result.h"
#include "render/effect/effect.h"
#include "render/fx/brand_generator2/frame_state.h"
#include "render/fx/brand_generator2/still.h"
#include "render/gpu/gpu.h"
#include "render/shared/glyph_atlas/glyph_atlas.h"
#include "render/uniform/blocks/shared.h"

namespace qv::fx::brand_generator2 {

inline constexpr std::string_view label_prefix = "qvstudio.brandGenerator2";

// Buffer sizes in bytes.
inline constexpr uint64_t kStatBytes = 11456 * 16;
inline constexpr uint64_t kFrameBytes = 79104 * 16;
inline constexpr uint64_t kListsBytes = 8208 * 4;
inline constexpr uint64_t kCountsBytes = 16 * 4;
inline constexpr uint64_t kParamsBytes = 32 * 16;
inline constexpr uint64_t kTrackBytes = 1601 * 16;

// Section offsets in vec4.
inline constexpr uint64_t kSitesAt = 0, kOrderAt = 8192, kWordsAt = 9216, kAdvancesAt = 9376, kRunsAt = 9408,
                          kBuildAt = 10432;

// What one frame draws, besides the still.
// The analysis targets' size for the still's analysis height.
Size analysis_size(double height);

struct FrameDraw {
  const GlyphAtlas* label = nullptr;
  const GlyphAtlas* type = nullptr;
  const Construction* build = nullptr;  // this frame's construction
  const blocks::MovesParams* moves = nullptr;
  bool links_on = false;
  bool labels_on = false;
  bool follow = false;
  // When the layout sticks: the stepping ops of this frame and whether it
  // took a step.
  bool sticking = false;
  bool stepped = false;
  std::span<const StickOp> ops;
};

class Passes {
 public:
  explicit Passes(Gpu& gpu);

  // Uploads a section of "stat" unless it equals the last upload.
  void write_section(Gpu& gpu, size_t section, uint64_t offset, std::span<const float> values);
  // Uploads the record unless its bytes equal the last upload.
  void write_params(Gpu& gpu, const std::array<float, kRecordValues>& record);

  // Records the frame's passes; `picture` is what the resolve shows.
  // A refused moves block is the answer and nothing is recorded.
  Result<void> draw(Gpu& gpu, Frame& frame, const Target& source, const Target& picture, const Target& output,
                    const Still& still, const FrameDraw& draw);

  // For tests: the storage buffers.
  WGPUBuffer frame_buffer() const { return frame_.get(); }
  WGPUBuffer lists_buffer() const { return lists_.get(); }
  WGPUBuffer counts_buffer() const { return counts_.get(); }
  WGPUBuffer stat_buffer() const { return stat_.get(); }
  WGPUBuffer track_buffer() const { return track_a_.get(); }

 private:
  void ensure(Gpu& gpu, std::optional<Target>& target, Size size, WGPUTextureFormat format, std::string_view name);
  void copy_track(Frame& frame, Effect& program, WGPUBuffer from, WGPUBuffer to);
  void copy_luma(Frame& frame, Effect& program, const Target& from, const Target& to);
  void stick_passes(Frame& frame, const Target& source, size_t n, const FrameDraw& d);

  Effect reduce_, grad_, field_, box_h_, box_v_, score_, keep_, rank_, final_, serial_, links_, resolve_;
  Effect track_, tend_, free_, eligible_, spawn_, emit_, track_backup_, track_restore_, luma_keep_, luma_backup_,
      luma_restore_;
  Effect build_draw_, link_draw_, mark_draw_, dress_draw_, glyph_draw_, label_runs_, type_runs_;
  wgpu::Buffer stat_, frame_, lists_, counts_, params_, track_a_, track_b_, track_back_;
  Target track_copy_, slots_;
  wgpu::Sampler sampler_;
  std::optional<Target> small_, grad_tex_, field_tex_, blur_a_, blur_b_, sites_, prev_luma_, prev_back_, one_, overlay_;
  std::array<std::optional<std::vector<float>>, 6> sections_;
  std::optional<std::array<float, kRecordValues>> last_params_;
};

}  // namespace qv::fx::brand_generator2
