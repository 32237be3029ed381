/*
 * Draws geometry into a four-sample texture when the pixel scale is below 1, resolves that to a
 * single-sample texture and copies the result into the picture; otherwise the draws go straight to
 * the picture. target picks the mode and holds the textures, while pass and resolve only act on
 * its choice, so target has to run before them. Program::build checks a shader's binding table and
 * makes pipelines for the sample count that target returned.
 */
#include "render/shared/preview_aa/preview_antialias.h"

#include <algorithm>
#include <cmath>

#include "base/fault.h"
#include "render/layout/layout.h"

namespace qv::shared {

namespace {

// textureLoad reads by integer texel with no sampler or filtering, so each output pixel takes the
// texel under it: a fragment at (3.5, 2.5) truncates to texel (3, 2).
constexpr std::string_view copy_wgsl = R"(
@group(0) @binding(0) var source: texture_2d<f32>;

@fragment
fn fs(@builtin(position) p: vec4f) -> @location(0) vec4f {
  return textureLoad(source, vec2i(p.xy), 0);
}
)";

constexpr std::string_view copy_layout =
    R"({"bindings":[{"binding":0,"group":0,"kind":"texture:2d","name":"source"}],"entries":[{"name":"fs","stage":"fragment"}]})";

}  // namespace

Program Program::build(const Gpu& gpu, std::string_view wgsl, std::string_view layout_json, ProgramParts parts,
                       uint32_t samples, const std::vector<std::string>& filterable) {
  auto layout = ShaderLayout::parse(layout_json);
  if (!layout.ok()) fault(parts.label + ": " + layout.message());
  std::vector<std::string> unfilterable;
  for (const Binding& b : layout->bindings) {
    if (b.group != 0) fault(parts.label + ": only group 0 is ported");
    // rfind with start position 0 can match only at the front, so this is a prefix test.
    bool texture = b.kind.rfind("texture:", 0) == 0;
    if (!texture && b.kind != "uniform" && b.kind != "storage" && b.kind != "read-only-storage" && b.kind != "sampler")
      fault(parts.label + ": binding " + b.name + " of kind " + b.kind + " is not ported");
    // Effect::make takes the complement of filterable, so a texture the caller forgets to name is
    // bound unfilterable and raises no fault here.
    if (texture && std::find(filterable.begin(), filterable.end(), b.name) == filterable.end())
      unfilterable.push_back(b.name);
  }
  EffectDesc desc;
  desc.label = parts.label;
  desc.targets = std::move(parts.targets);
  desc.fragment_entry = std::move(parts.fragment_entry);
  Effect effect = Effect::make(gpu, wgsl, layout_json, std::move(desc), std::move(parts.vertex_entry), samples,
                               unfilterable, false);
  return Program(std::move(effect), samples);
}

uint32_t PreviewAntialias::target(Gpu& gpu, const Target& picture, double pixel_scale) {
  // The test is negated because comparisons with NaN are false: NaN then joins 1 and above in the
  // full-scale branch.
  if (!(pixel_scale < 1)) {
    msaa_view_ = {};
    msaa_ = {};
    resolve_.reset();
    active_ = false;
    return 1;
  }
  // WebGPU rejects a zero extent, so an empty picture gets 1 x 1. msaa_size_ stores this raised
  // size, so a 0 x 0 picture does not remake the texture on every call.
  const Size size{std::max(picture.size.width, 1u), std::max(picture.size.height, 1u)};
  if (!msaa_ || msaa_size_ != size) {
    WGPUTextureDescriptor d{};
    d.label = {"qvstudio.previewAntialias.msaa", WGPU_STRLEN};
    // No other usage is needed, since the samples leave this texture only through the resolve in
    // pass.
    d.usage = WGPUTextureUsage_RenderAttachment;
    d.dimension = WGPUTextureDimension_2D;
    d.size = {size.width, size.height, 1};
    d.format = picture.format;
    d.mipLevelCount = 1;
    d.sampleCount = multisample_count;
    msaa_ = wgpu::Texture::adopt(wgpuDeviceCreateTexture(gpu.device(), &d));
    msaa_view_ = wgpu::TextureView::adopt(wgpuTextureCreateView(msaa_.get(), nullptr));
    msaa_size_ = size;
  }
  if (!resolve_ || resolve_->size != picture.size || resolve_->format != picture.format)
    resolve_ = gpu.texture(picture.size, picture.format, "qvstudio.previewAntialias.color");
  active_ = true;
  return multisample_count;
}

void PreviewAntialias::pass(Frame& frame, const Target& picture, std::string_view label,
                            const Frame::RenderRecord& body) {
  if (!active_) {
    frame.pass(label, picture.view.get(), false, body);
    return;
  }
  if (!resolve_) fault("target before pass");
  WGPURenderPassColorAttachment a{};
  a.view = msaa_view_.get();
  // At the end of the pass the four samples of each pixel are averaged into this view: two samples
  // of 1 and two of 0 give 0.5.
  a.resolveTarget = resolve_->view.get();
  a.depthSlice = WGPU_DEPTH_SLICE_UNDEFINED;
  a.loadOp = WGPULoadOp_Clear;
  a.storeOp = WGPUStoreOp_Discard;
  a.clearValue = {0, 0, 0, 0};
  WGPURenderPassDescriptor desc{};
  desc.label = {label.data(), label.size()};
  desc.colorAttachmentCount = 1;
  desc.colorAttachments = &a;
  auto encoder = wgpu::RenderPassEncoder::adopt(wgpuCommandEncoderBeginRenderPass(frame.encoder(), &desc));
  // Without a body the pass still clears and resolves, which leaves transparent black in the
  // resolve target.
  if (body) body(encoder.get());
  // The pass must end before anything else is recorded, because WebGPU locks the frame's encoder
  // while a pass on it is open.
  wgpuRenderPassEncoderEnd(encoder.get());
}

void PreviewAntialias::resolve(Gpu& gpu, Frame& frame, const Target& picture) {
  if (!active_) return;
  if (!resolve_) fault("target before resolve");
  // Made at the first active resolve and kept from then on, even when target releases the
  // textures, as the pipeline does not depend on the picture's size.
  if (!copy_) copy_ = Effect::fullscreen(gpu, copy_wgsl, copy_layout, "qvstudio.previewAntialias.copy",
                                         WGPUTextureFormat_RGBA16Float, {"source"});
  Named<WGPUTextureView> textures[] = {{"source", resolve_->view.get()}};
  copy_->draw_into(frame, picture.view.get(), false, Resources{textures, {}, {}});
}

}  // namespace qv::shared
