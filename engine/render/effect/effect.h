// Render programs: one WGSL bundle with its reflection JSON, made ready to
// draw, with up to four pipeline variants of its source (moves code and field
// code compiled out or kept), built lazily and chosen per draw from the bytes
// in the program's uniform shadow.
//
// A program is owned by the effect or pass that made it and used by one
// thread at a time. Defects of the compiled-in texts are faults (qv::Fault).
#pragma once

#include <array>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "render/gpu/gpu.h"
#include "render/layout/layout.h"
#include "render/pipeline/pipeline.h"
#include "render/reuse/reuse.h"
#include "render/uniform/uniform_blocks.h"

namespace qv {

struct ColorTarget {
  WGPUTextureFormat format = WGPUTextureFormat_RGBA16Float;
  std::optional<BlendKey> blend;  // absent: the output replaces the target
  WGPUColorWriteMask write_mask = WGPUColorWriteMask_All;
};

struct EffectDesc {
  std::vector<ColorTarget> targets;
  std::optional<DepthKey> depth;
  std::string label;
  std::optional<std::string> fragment_entry;
};

// What every pipeline of a program is built from, besides its text.
struct RenderParts {
  std::string label;
  std::string vertex_entry;
  std::string fragment_entry;
  std::vector<std::optional<ColorTargetKey>> targets;
  std::optional<DepthKey> depth;
  // Null: pipelines are built on the calling thread.
  std::shared_ptr<PipelineBuilds> builds;
  wgpu::Device device;
  std::shared_ptr<PipelineStore> store;
  wgpu::PipelineLayout pipeline_layout;
  uint64_t layout = 0;
  uint32_t samples = 1;
};

// How long a draw waits for a pipeline the GPU library is still building.
// Inside a PipelineWait scope it waits the scope's limit and is then left
// out; elsewhere it waits up to pipeline_build_limit and then faults.
inline constexpr std::chrono::milliseconds pipeline_build_limit{600'000};

// A pipeline built in the background (PipelineBuilds); the library's
// callback fills `pipeline` or `failure` and then finishes `signal`.
struct PipelineBuild {
  std::shared_ptr<PipelineStore> store;
  RenderPipelineKey key;
  wgpu::RenderPipeline pipeline;
  std::string failure;
  std::shared_ptr<BuildSignal> signal = std::make_shared<BuildSignal>();
};

// One render pipeline: found in the store, built on the first ask by a
// builder, or built in the background from its creation on.
class Pipeline {
 public:
  explicit Pipeline(wgpu::RenderPipeline built) : built_(std::move(built)) {}
  explicit Pipeline(std::function<wgpu::RenderPipeline()> builder) : builder_(std::move(builder)) {}
  explicit Pipeline(std::shared_ptr<PipelineBuild> build) : build_(std::move(build)) {}
  // Waits up to pipeline_build_limit; a null pipeline when the build failed
  // or took longer.
  const wgpu::RenderPipeline& ask();
  // The pipeline once it is ready within `wait`, else null.
  const wgpu::RenderPipeline* ready_within(std::chrono::nanoseconds wait);
  // Why a finished build gave no pipeline (empty while building or built).
  std::string failure() const;
  bool built() const { return static_cast<bool>(built_); }

 private:
  std::function<wgpu::RenderPipeline()> builder_;
  std::shared_ptr<PipelineBuild> build_;
  wgpu::RenderPipeline built_;
};

// While alive, draws on this thread wait at most `limit` for a pipeline that
// is still being built and are then left out of the frame; `missed` tells
// whether one was. Scopes nest; the innermost decides.
class PipelineWait {
 public:
  explicit PipelineWait(std::chrono::milliseconds limit);
  ~PipelineWait();
  PipelineWait(const PipelineWait&) = delete;
  PipelineWait& operator=(const PipelineWait&) = delete;
  bool missed() const { return missed_; }

  // The innermost scope of this thread, or null.
  static PipelineWait* current();
  std::chrono::milliseconds limit() const { return limit_; }
  void note_missed() { missed_ = true; }

 private:
  std::chrono::milliseconds limit_;
  bool missed_ = false;
  PipelineWait* outer_ = nullptr;
};

// Index bit 0: moves compiled out; bit 1: field compiled out.
struct Variants {
  RenderParts parts;
  std::array<std::optional<std::string>, 4> texts;
  std::array<std::optional<Pipeline>, 4> pipelines;

  // Builds the plainest present variant now.
  static Variants keeping(RenderParts parts, const std::string& text, bool keep_moves);
  // The variant a draw uses for moves-idle m and field-idle f.
  int choose(bool moves_idle, bool field_idle) const;
  Pipeline& cell(int index);
  // The pipeline a draw of variant `index` uses, starting its build when
  // needed: its own, or a fuller variant already built (the dropped code
  // would have done nothing); null when none is ready within the wait.
  const wgpu::RenderPipeline* for_draw(int index);
  void build_all();
};

// The pipeline of one variant text, through the store: found there, or
// built in the background when the parts have builds, else at once.
Pipeline make_pipeline(const RenderParts& parts, const std::string& text);

class Effect {
 public:
  // `samples` is the multisample count; the bindings named in
  // `unfilterable` are typed by sampled_type.
  static Effect make(const Gpu& gpu, std::string_view wgsl, std::string_view layout_json, EffectDesc desc,
                     std::optional<std::string> vertex_entry, uint32_t samples,
                     const std::vector<std::string>& unfilterable, bool keep_moves);
  // One rgba16float target, no blend, first vertex and fragment entries.
  static Effect create(const Gpu& gpu, std::string_view wgsl, std::string_view layout_json, std::string label);
  static Effect fullscreen(const Gpu& gpu, std::string_view wgsl, std::string_view layout_json, std::string label,
                           WGPUTextureFormat format, const std::vector<std::string>& unfilterable);

  template <class X>
  Result<void> write(std::string_view name, const X& value) {
    return uniforms_.write(name, value);
  }

  struct Scissor {
    uint32_t x, y, width, height;
  };
  // One pass over `view` drawing the program once (3 vertices), only inside
  // `scissor` when given.
  void draw_into(Frame& frame, WGPUTextureView view, bool load, const Resources& resources,
                 std::optional<Scissor> scissor = std::nullopt);
  wgpu::BindGroup bind(const Resources& resources);
  void encode(WGPURenderPassEncoder pass, WGPUBindGroup group, uint32_t vertices, uint32_t instances);
  void encode_instances(WGPURenderPassEncoder pass, WGPUBindGroup group, uint32_t vertices, uint32_t first,
                        uint32_t count);
  void encode_indexed(WGPURenderPassEncoder pass, WGPUBindGroup group, WGPUBuffer indices, uint32_t index_count,
                      uint32_t instances);
  void encode_indirect(WGPURenderPassEncoder pass, WGPUBindGroup group, WGPUBuffer indirect, uint64_t offset);
  // Builds the variant these values would draw with; true when it is ready.
  bool built_for_blocks(const blocks::MovesParams& moves, const blocks::FieldParams& field);

  // The variant the next draw uses, from the uniform shadow.
  int variant_for_draw() const;
  const std::string& label() const { return label_; }
  const ShaderLayout& layout() const { return layout_; }
  UniformBlocks& uniforms() { return uniforms_; }
  Variants& variants() { return variants_; }
  const BindGroups& groups() const { return groups_; }

 private:
  Effect() = default;
  // False when the draw is left out (its pipeline is not ready).
  bool set_pipeline(WGPURenderPassEncoder pass, WGPUBindGroup group);

  std::string label_;
  Variants variants_;
  ShaderLayout layout_;
  UniformBlocks uniforms_;
  wgpu::BindGroupLayout bind_group_layout_;
  BindGroups groups_;
  wgpu::Device device_;
};

// Layout entry of a render binding; faults on unsupported kinds and groups.
LayoutEntry render_layout_entry(const Binding& binding, const std::vector<std::string>& unfilterable,
                                std::string_view label);

// Minimum binding size of a uniform: the layout's "size", else 16.
uint64_t uniform_min_size(const Binding& binding);

// The type of a sampler or texture binding: a texture named in
// `unfilterable` is unfilterable float, a sampler named there non-filtering.
LayoutEntry::Type sampled_type(const Binding& binding, const std::vector<std::string>& unfilterable);

}  // namespace qv
