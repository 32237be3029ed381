#include "render/effect/effect.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <utility>

#include "base/fault.h"
#include "render/compiled_out/compiled_out.h"

namespace qv {
namespace {

bool starts_with(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

// The fourth colon-separated word of a binding kind; empty for a sampler.
std::string_view fourth_word(std::string_view kind) {
  for (int i = 0; i < 3; ++i) {
    size_t c = kind.find(':');
    if (c == std::string_view::npos) return {};
    kind.remove_prefix(c + 1);
  }
  return kind.substr(0, kind.find(':'));
}

// Of the storage textures only 2D read-only ones of these formats are ported.
constexpr std::pair<std::string_view, WGPUTextureFormat> kStorageReadFormats[] = {
    {"rgba32float", WGPUTextureFormat_RGBA32Float},
    {"rgba8unorm", WGPUTextureFormat_RGBA8Unorm},
    {"rgba16float", WGPUTextureFormat_RGBA16Float},
    {"rg32float", WGPUTextureFormat_RG32Float},
    {"r32float", WGPUTextureFormat_R32Float},
};

std::optional<WGPUTextureFormat> storage_read_format(std::string_view kind) {
  for (const auto& [name, f] : kStorageReadFormats)
    if (kind == "storage-texture:D2:single:" + std::string(name) + ":read") return f;
  return std::nullopt;
}

ShaderLayout parse_or_fault(std::string_view json) {
  auto parsed = ShaderLayout::parse(json);
  if (!parsed.ok()) fault(parsed.message());
  return std::move(parsed).value();
}

WGPUBlendComponent to_wgpu(const BlendComponentKey& k) { return {k.operation, k.src, k.dst}; }

}  // namespace

uint64_t uniform_min_size(const Binding& b) {
  if (b.layout && b.layout->is_object()) {
    auto it = b.layout->find("size");
    if (it != b.layout->end() && (it->is_number_unsigned() || (it->is_number_integer() && it->get<int64_t>() >= 0)))
      return it->get<uint64_t>();
  }
  return 16;
}

LayoutEntry::Type sampled_type(const Binding& b, const std::vector<std::string>& unfilterable) {
  const bool plain = std::find(unfilterable.begin(), unfilterable.end(), b.name) != unfilterable.end();
  if (b.kind == "sampler") return plain ? LayoutEntry::Type::sampler_plain : LayoutEntry::Type::sampler;
  return plain ? LayoutEntry::Type::texture_unfilterable : LayoutEntry::Type::texture_float;
}

LayoutEntry render_layout_entry(const Binding& b, const std::vector<std::string>& unfilterable,
                                std::string_view label) {
  if (b.group != 0) fault(std::string(label) + ": only group 0 is ported");
  LayoutEntry e;
  e.binding = b.binding;
  e.visibility = WGPUShaderStage_Vertex | WGPUShaderStage_Fragment;
  if (b.kind == "uniform") {
    e.type = LayoutEntry::Type::uniform;
    e.min_binding_size = uniform_min_size(b);
  } else if (b.kind == "read-only-storage") {
    e.type = LayoutEntry::Type::read_only_storage;
  } else if (b.kind == "storage") {
    e.type = LayoutEntry::Type::storage;
    e.visibility = WGPUShaderStage_Fragment;
  } else if (b.kind == "sampler" || starts_with(b.kind, "texture:")) {
    e.type = sampled_type(b, unfilterable);
    if (fourth_word(b.kind) == "array")
      e.view_dimension = WGPUTextureViewDimension_2DArray;
  } else if (const auto format = storage_read_format(b.kind)) {
    e.type = LayoutEntry::Type::storage_texture_read;
    e.storage_format = *format;
  } else if (starts_with(b.kind, "depth:")) {
    e.type = LayoutEntry::Type::texture_depth;
  } else {
    fault(std::string(label) + ": binding " + b.name + " of kind " + b.kind + " is not ported");
  }
  return e;
}

// ---- pipelines -----------------------------------------------------------------

namespace {

// The innermost PipelineWait of each thread: a pointer to a scope on that
// thread's stack, never shared.
thread_local PipelineWait* wait_scope = nullptr;

}  // namespace

PipelineWait::PipelineWait(std::chrono::milliseconds limit) : limit_(limit), outer_(wait_scope) { wait_scope = this; }

PipelineWait::~PipelineWait() { wait_scope = outer_; }

PipelineWait* PipelineWait::current() { return wait_scope; }

const wgpu::RenderPipeline& Pipeline::ask() {
  (void)ready_within(pipeline_build_limit);
  return built_;
}

const wgpu::RenderPipeline* Pipeline::ready_within(std::chrono::nanoseconds wait) {
  if (!built_ && builder_) built_ = builder_();
  if (!built_ && build_ && build_->signal->wait(wait)) built_ = build_->pipeline;
  return built_ ? &built_ : nullptr;
}

std::string Pipeline::failure() const {
  if (!build_ || !build_->signal->finished()) return {};
  return build_->failure;
}

namespace {

struct PipelineState {
  std::vector<WGPUColorTargetState> targets;
  std::vector<WGPUBlendState> blends;
  WGPUFragmentState fragment{};
  WGPUDepthStencilState depth{};
  WGPURenderPipelineDescriptor desc{};
};

// The descriptor of one pipeline; it points into `state` and `parts`.
void describe(const RenderParts& parts, WGPUShaderModule module, PipelineState& state) {
  state.blends.resize(parts.targets.size());
  for (size_t i = 0; i < parts.targets.size(); ++i) {
    WGPUColorTargetState t{};
    if (parts.targets[i]) {
      t.format = parts.targets[i]->format;
      t.writeMask = parts.targets[i]->write_mask;
      if (parts.targets[i]->blend) {
        state.blends[i] = {to_wgpu(parts.targets[i]->blend->color), to_wgpu(parts.targets[i]->blend->alpha)};
        t.blend = &state.blends[i];
      }
    }
    state.targets.push_back(t);
  }
  WGPUFragmentState& fragment = state.fragment;
  fragment.module = module;
  fragment.entryPoint = wgpu_text(parts.fragment_entry);
  fragment.targetCount = state.targets.size();
  fragment.targets = state.targets.data();
  WGPUDepthStencilState& depth = state.depth;
  if (parts.depth) {
    const DepthKey& d = *parts.depth;
    depth.format = d.format;
    depth.depthWriteEnabled =
        d.write ? (*d.write ? WGPUOptionalBool_True : WGPUOptionalBool_False) : WGPUOptionalBool_Undefined;
    depth.depthCompare = d.compare.value_or(WGPUCompareFunction_Undefined);
    depth.stencilFront = {d.front.compare, d.front.fail, d.front.depth_fail, d.front.pass};
    depth.stencilBack = {d.back.compare, d.back.fail, d.back.depth_fail, d.back.pass};
    depth.stencilReadMask = d.read_mask;
    depth.stencilWriteMask = d.write_mask;
    depth.depthBias = d.bias;
    std::memcpy(&depth.depthBiasSlopeScale, &d.bias_slope_scale_bits, 4);
    std::memcpy(&depth.depthBiasClamp, &d.bias_clamp_bits, 4);
  }
  WGPURenderPipelineDescriptor& desc = state.desc;
  desc.label = wgpu_text(parts.label);
  desc.layout = parts.pipeline_layout.get();
  desc.vertex.module = module;
  desc.vertex.entryPoint = wgpu_text(parts.vertex_entry);
  desc.primitive.topology = WGPUPrimitiveTopology_TriangleList;
  desc.primitive.frontFace = WGPUFrontFace_CCW;
  desc.primitive.cullMode = WGPUCullMode_None;
  desc.depthStencil = parts.depth ? &depth : nullptr;
  desc.multisample.count = parts.samples;
  desc.multisample.mask = 0xffffffff;
  desc.fragment = &fragment;
}

void build_done(WGPUCreatePipelineAsyncStatus status, WGPURenderPipeline pipeline, WGPUStringView message, void* ud,
                void*) {
  std::unique_ptr<std::shared_ptr<PipelineBuild>> hold(static_cast<std::shared_ptr<PipelineBuild>*>(ud));
  PipelineBuild& build = **hold;
  auto made = wgpu::RenderPipeline::adopt(pipeline);
  if (status == WGPUCreatePipelineAsyncStatus_Success && made) {
    build.pipeline = build.store->insert_render_pipeline(build.key, std::move(made));
  } else {
    std::string text(wgpu_text(message));
    build.failure = text.empty() ? "the pipeline was not built" : text;
  }
  build.signal->finish();
}

}  // namespace

Pipeline make_pipeline(const RenderParts& parts, const std::string& text) {
  RenderPipelineKey key{text, parts.vertex_entry, parts.fragment_entry, parts.layout, parts.targets, parts.depth,
                        parts.samples};
  if (auto found = parts.store->get_render_pipeline(key)) return Pipeline(std::move(found));
  wgpu::ShaderModule module = parts.store->shader_module(parts.device.get(), parts.label, text);
  if (parts.builds) {
    auto build = std::make_shared<PipelineBuild>();
    build->store = parts.store;
    build->key = std::move(key);
    // The start runs on the builds' own thread, which must hold no
    // reference to them.
    RenderParts own = parts;
    own.builds.reset();
    auto start = [parts = std::move(own), module, build]() {
      PipelineState state;
      describe(parts, module.get(), state);
      WGPUCreateRenderPipelineAsyncCallbackInfo cb{};
      cb.mode = WGPUCallbackMode_WaitAnyOnly;
      cb.callback = build_done;
      cb.userdata1 = new std::shared_ptr<PipelineBuild>(build);
      return wgpuDeviceCreateRenderPipelineAsync(parts.device.get(), &state.desc, cb);
    };
    parts.builds->add(parts.label, std::move(start), build->signal);
    return Pipeline(std::move(build));
  }
  Pipeline p([parts, key = std::move(key), module]() mutable {
    if (auto found = parts.store->get_render_pipeline(key)) return found;
    PipelineState state;
    describe(parts, module.get(), state);
    auto pipeline = wgpu::RenderPipeline::adopt(wgpuDeviceCreateRenderPipeline(parts.device.get(), &state.desc));
    return parts.store->insert_render_pipeline(key, std::move(pipeline));
  });
  p.ask();
  return p;
}

Variants Variants::keeping(RenderParts parts, const std::string& text, bool keep_moves) {
  Variants v;
  v.parts = std::move(parts);
  v.texts[0] = text;
  if (!keep_moves) v.texts[1] = moves_plain(text);
  // A program that never reads the field switch has no field code to drop.
  if (reads_field_switch(text)) v.texts[2] = field_plain(text);
  if (v.texts[1] && v.texts[2]) v.texts[3] = field_plain(*v.texts[1]);
  for (int i : {3, 2, 1, 0}) {
    if (v.texts[i]) {
      v.pipelines[i] = make_pipeline(v.parts, *v.texts[i]);
      break;
    }
  }
  return v;
}

int Variants::choose(bool moves_idle, bool field_idle) const {
  const int m = moves_idle ? 1 : 0;
  const int f = field_idle ? 1 : 0;
  int d = m + 2 * f;
  if (!texts[d]) {
    if (texts[m])
      d = m;
    else if (texts[2 * f])
      d = 2 * f;
    else
      d = 0;
  }
  return d;
}

Pipeline& Variants::cell(int index) {
  if (!pipelines[index]) pipelines[index] = make_pipeline(parts, *texts[index]);
  return *pipelines[index];
}

const wgpu::RenderPipeline* Variants::for_draw(int index) {
  Pipeline& own = cell(index);
  auto fuller = [&]() -> const wgpu::RenderPipeline* {
    for (int i = 0; i < 4; ++i)
      if (i != index && (i & index) == i && pipelines[i])
        if (const wgpu::RenderPipeline* p = pipelines[i]->ready_within({})) return p;
    return nullptr;
  };
  if (const wgpu::RenderPipeline* p = own.ready_within({})) return p;
  if (const wgpu::RenderPipeline* p = fuller()) return p;
  PipelineWait* scope = PipelineWait::current();
  if (const wgpu::RenderPipeline* p = own.ready_within(scope ? scope->limit() : pipeline_build_limit)) return p;
  if (const wgpu::RenderPipeline* p = fuller()) return p;
  std::string failure = own.failure();
  if (!failure.empty()) {
    // Reported where a build on this thread would have reported it.
    wgpuDeviceInjectError(parts.device.get(), WGPUErrorType_Validation, wgpu_text(parts.label + ": " + failure));
    return nullptr;
  }
  if (!scope) fault(parts.label + ": its pipeline was not built within " +
                    std::to_string(pipeline_build_limit.count() / 1000) + " s");
  scope->note_missed();
  return nullptr;
}

void Variants::build_all() {
  // Every build started before the first wait, so that they run together.
  for (int i = 0; i < 4; ++i)
    if (texts[i]) cell(i);
  for (int i = 0; i < 4; ++i)
    if (texts[i]) cell(i).ask();
}

// ---- programs ----------------------------------------------------------------------

Effect Effect::make(const Gpu& gpu, std::string_view wgsl, std::string_view layout_json, EffectDesc desc,
                    std::optional<std::string> vertex_entry, uint32_t samples,
                    const std::vector<std::string>& unfilterable, bool keep_moves) {
  Effect e;
  e.label_ = desc.label;
  e.layout_ = parse_or_fault(layout_json);
  auto has_stage = [&](std::string_view stage) -> const ShaderEntry* {
    for (const ShaderEntry& en : e.layout_.entries)
      if (en.stage == stage) return &en;
    return nullptr;
  };
  std::string source = with_arithmetic(
      has_stage("vertex") ? std::string(wgsl) : std::string(fullscreen_vertex_snippet) + std::string(wgsl),
      gpu.arithmetic(), false);
  std::vector<LayoutEntry> entries;
  for (const Binding& b : e.layout_.bindings) entries.push_back(render_layout_entry(b, unfilterable, desc.label));
  Layouts layouts = gpu.pipelines()->layouts(gpu.device(), entries, desc.label);

  RenderParts parts;
  parts.label = desc.label;
  if (vertex_entry)
    parts.vertex_entry = *vertex_entry;
  else if (const ShaderEntry* v = has_stage("vertex"))
    parts.vertex_entry = v->name;
  else
    parts.vertex_entry = std::string(fullscreen_vertex_entry);
  if (desc.fragment_entry)
    parts.fragment_entry = *desc.fragment_entry;
  else if (const ShaderEntry* f = has_stage("fragment"))
    parts.fragment_entry = f->name;
  else
    fault("a fragment entry");
  for (const ColorTarget& t : desc.targets) parts.targets.push_back(ColorTargetKey{t.format, t.blend, t.write_mask});
  parts.depth = desc.depth;
  parts.builds = gpu.pipeline_builds();
  parts.device = wgpu::Device::share(gpu.device());
  parts.store = gpu.pipelines();
  parts.pipeline_layout = layouts.pipeline_layout;
  parts.layout = layouts.id;
  parts.samples = samples;

  e.variants_ = Variants::keeping(std::move(parts), source, keep_moves);
  e.uniforms_ = UniformBlocks::create(gpu, desc.label, e.layout_);
  e.bind_group_layout_ = layouts.bind_group_layout;
  e.device_ = wgpu::Device::share(gpu.device());
  return e;
}

Effect Effect::create(const Gpu& gpu, std::string_view wgsl, std::string_view layout_json, std::string label) {
  return fullscreen(gpu, wgsl, layout_json, std::move(label), WGPUTextureFormat_RGBA16Float, {});
}

Effect Effect::fullscreen(const Gpu& gpu, std::string_view wgsl, std::string_view layout_json, std::string label,
                          WGPUTextureFormat format, const std::vector<std::string>& unfilterable) {
  EffectDesc desc;
  desc.targets = {ColorTarget{format, std::nullopt, WGPUColorWriteMask_All}};
  desc.label = std::move(label);
  return make(gpu, wgsl, layout_json, std::move(desc), std::nullopt, 1, unfilterable, false);
}

wgpu::BindGroup Effect::bind(const Resources& resources) {
  uniforms_.flush();
  BoundList bound = bound_list(layout_.bindings, uniforms_, label_, resources);
  return groups_.get(std::move(bound), device_.get(), bind_group_layout_.get(), label_, layout_.bindings, uniforms_);
}

int Effect::variant_for_draw() const {
  return variants_.choose(uniforms_.zero("moves"), uniforms_.field_inactive());
}

bool Effect::set_pipeline(WGPURenderPassEncoder pass, WGPUBindGroup group) {
  uniforms_.flush();
  const wgpu::RenderPipeline* pipeline = variants_.for_draw(variant_for_draw());
  if (!pipeline) return false;
  wgpuRenderPassEncoderSetPipeline(pass, pipeline->get());
  wgpuRenderPassEncoderSetBindGroup(pass, 0, group, 0, nullptr);
  return true;
}

void Effect::encode(WGPURenderPassEncoder pass, WGPUBindGroup group, uint32_t vertices, uint32_t instances) {
  if (set_pipeline(pass, group)) wgpuRenderPassEncoderDraw(pass, vertices, instances, 0, 0);
}

void Effect::encode_instances(WGPURenderPassEncoder pass, WGPUBindGroup group, uint32_t vertices, uint32_t first,
                              uint32_t count) {
  if (set_pipeline(pass, group)) wgpuRenderPassEncoderDraw(pass, vertices, count, 0, first);
}

void Effect::encode_indexed(WGPURenderPassEncoder pass, WGPUBindGroup group, WGPUBuffer indices,
                            uint32_t index_count, uint32_t instances) {
  if (!set_pipeline(pass, group)) return;
  wgpuRenderPassEncoderSetIndexBuffer(pass, indices, WGPUIndexFormat_Uint16, 0, WGPU_WHOLE_SIZE);
  wgpuRenderPassEncoderDrawIndexed(pass, index_count, instances, 0, 0, 0);
}

void Effect::encode_indirect(WGPURenderPassEncoder pass, WGPUBindGroup group, WGPUBuffer indirect, uint64_t offset) {
  if (set_pipeline(pass, group)) wgpuRenderPassEncoderDrawIndirect(pass, indirect, offset);
}

void Effect::draw_into(Frame& frame, WGPUTextureView view, bool load, const Resources& resources,
                       std::optional<Scissor> scissor) {
  wgpu::BindGroup group = bind(resources);
  frame.pass(label_, view, load, [&](WGPURenderPassEncoder pass) {
    if (scissor) wgpuRenderPassEncoderSetScissorRect(pass, scissor->x, scissor->y, scissor->width, scissor->height);
    encode(pass, group.get(), 3, 1);
  });
}

bool Effect::built_for_blocks(const blocks::MovesParams& moves, const blocks::FieldParams& field) {
  UniformBlocks::Live live = uniforms_.live_for(moves, field);
  return variants_.for_draw(variants_.choose(!live.moves, !live.field)) != nullptr;
}

}  // namespace qv
