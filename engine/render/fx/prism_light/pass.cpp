/*
 * Draws the effect in two passes: the traced segments are added up in a floating-point light
 * texture, then the glass program combines that texture with the source picture into the output.
 * Passes keeps the segment buffer, its count and the fingerprint of the inputs between frames, so
 * the trace runs again only when the beam's geometry changes. The light texture is kept as well
 * and replaced when the source size changes.
 */
#include "render/fx/prism_light/pass.h"

#include <cmath>
#include <string>

#include "prism_light_shaders.h"
#include "render/node/frame.h"
#include "render/node/program.h"
#include "render/shared/reading/reading.h"

namespace qv::fx::prism_light {

namespace {

using reading::finite_or;

constexpr CompiledBundles bundle{shaders::prism_light::find, "prismLight"};

Effect beams_program(Gpu& gpu) {
  const ShaderSource& s = bundle(beams_path);
  // Colour added; the target's alpha kept.
  const BlendKey add{BlendComponentKey{WGPUBlendOperation_Add, WGPUBlendFactor_One, WGPUBlendFactor_One},
                     BlendComponentKey{WGPUBlendOperation_Add, WGPUBlendFactor_Zero, WGPUBlendFactor_One}};
  EffectDesc desc;
  desc.label = "qvstudio.prismLight.beams";
  // The format has to match the light texture made in Passes::draw. Half floats let overlapping
  // segments add up beyond 1.
  desc.targets = {ColorTarget{WGPUTextureFormat_RGBA16Float, add, WGPUColorWriteMask_All}};
  return Effect::make(gpu, s.wgsl, s.layout, std::move(desc), std::string("vs"), 1, {}, false);
}

Effect glass_program(Gpu& gpu) {
  const ShaderSource& s = bundle(glass_path);
  return Effect::create(gpu, s.wgsl, s.layout, "qvstudio.prismLight.glass");
}

}  // namespace

blocks::BeamParams beam_params(const PrismSettings& s, Size source) {
  blocks::BeamParams b;
  b.resolution = {static_cast<double>(source.width), static_cast<double>(source.height)};
  b.glow = finite_or(s.glow, 0);
  b.strength = finite_or(s.light_strength, 0);
  b.tint = {finite_or(s.light[0], 0), finite_or(s.light[1], 0), finite_or(s.light[2], 0)};
  b.pad = 0;
  return b;
}

// The polygon must have at least one point, since unused slots read vertex 0.
blocks::GlassParamsGlass glass_params(const PrismSettings& s, const std::vector<Point>& polygon, Size source) {
  blocks::GlassParamsGlass g;
  g.resolution = {static_cast<double>(source.width), static_cast<double>(source.height)};
  g.center = {finite_or(s.center_x, 0), finite_or(s.center_y, 0)};
  for (size_t i = 0; i < 6; ++i) {
    // The block has six fixed vertex slots; a triangle fills three and repeats its first vertex in
    // the others, while `count` tells how many are real.
    const Point& p = polygon[i < polygon.size() ? i : 0];
    g.vertices[i] = {finite_or(p.x, 0), finite_or(p.y, 0), 0, 0};
  }
  g.count = static_cast<double>(polygon.size());
  g.thickness = finite_or(s.thickness, 0);
  g.ior = finite_or(s.ior, 0);
  g.dispersion = finite_or(s.dispersion, 0);
  g.opacity = finite_or(s.glass_opacity, 0);
  g.frost = finite_or(s.frost, 0);
  g.dim = finite_or(s.backdrop_dim, 0);
  g.size = finite_or(s.size, 0);
  return g;
}

// Holds what build_light_segments depends on; size, centre, rotation and shape enter through the
// vertices. A new setting read by the trace must be added here, or draw would keep using old
// segments.
std::vector<double> segment_fingerprint(const PrismSettings& s, const std::vector<Point>& polygon) {
  std::vector<double> f;
  for (const Point& p : polygon) {
    f.push_back(p.x);
    f.push_back(p.y);
  }
  for (double v : {s.light_angle, s.beam_offset, s.beam_width, s.beam_length, s.streaks, s.streak_spacing, s.ior,
                   s.dispersion, s.spread})
    f.push_back(v);
  return f;
}

Passes::Passes(Gpu& gpu)
    : beams_(beams_program(gpu)), glass_(glass_program(gpu)), linear_(linear_sampler(gpu)),
      segments_(gpu.buffer(max_segments * sizeof(SegmentFloats), WGPUBufferUsage_Storage | WGPUBufferUsage_CopyDst,
                           "qvstudio.prismLight.segments")) {}

Result<void> Passes::draw(Gpu& gpu, Frame& frame, const Target& source, const Target& output,
                          const PrismSettings& s) {
  const std::vector<Point> polygon = glass_polygon(s);
  std::vector<double> fingerprint = segment_fingerprint(s, polygon);
  // A NaN never matches, so such a frame always rebuilds.
  if (!fingerprint_ || *fingerprint_ != fingerprint) {
    // Too many segments for a frame are cut off by the builder, so this fixed array, and the
    // equally large GPU buffer, always suffice. Unused entries stay zero and are uploaded too, but
    // the count keeps them from being drawn.
    std::array<SegmentFloats, max_segments> staging{};
    segment_count_ = static_cast<uint32_t>(build_light_segments(s, polygon, staging));
    wgpuQueueWriteBuffer(gpu.queue(), segments_.get(), 0, staging.data(), sizeof(staging));
    // Stored only after the new segments are queued, so a match means the buffer already holds
    // them.
    fingerprint_ = std::move(fingerprint);
  }
  if (!light_ || light_->size.width != source.size.width || light_->size.height != source.size.height)
    light_ = gpu.texture(source.size, WGPUTextureFormat_RGBA16Float, "qvstudio.prismLight.light");

  QV_TRY(beams_.write("beam", beam_params(s, source.size)));
  const Named<WGPUBuffer> storage[] = {{"segments", segments_.get()}};
  wgpu::BindGroup group = beams_.bind(Resources{{}, {}, storage});
  const bool lit = s.light_strength > 0 && segment_count_ > 0;
  // The pass is recorded even when nothing is lit, because the glass pass below samples this
  // texture in every frame.
  frame.pass("qvstudio.prismLight.light", light_->view.get(), false, [&](WGPURenderPassEncoder pass) {
    if (lit) beams_.encode(pass, group.get(), 6, segment_count_);
  });

  QV_TRY(glass_.write("glass", glass_params(s, polygon, source.size)));
  const Named<WGPUTextureView> textures[] = {{"src", source.view.get()}, {"light", light_->view.get()}};
  const Named<WGPUSampler> samplers[] = {{"linear", linear_.get()}};
  glass_.draw_into(frame, output.view.get(), false, Resources{textures, samplers, {}});
  return {};
}

}  // namespace qv::fx::prism_light
