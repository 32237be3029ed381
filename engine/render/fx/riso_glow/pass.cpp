/*
 * Draws the effect in two ways. Rest computes two values per block into small float textures and
 * then shades the output from them, or shades directly when that grid cannot be a texture. Forward
 * writes a cell for each block, draws the cells as instances into an ink and a light texture, and
 * resolves these onto the output once per sample offset, with the weighted results added together.
 * Both take the same packed blocks, and both keep their textures between frames until the size
 * they need changes.
 */
#include "render/fx/riso_glow/pass.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "render/node/program.h"
#include "riso_glow_shaders.h"

namespace qv::fx::riso_glow {

namespace {

constexpr std::string_view rest_path = "fx/riso_glow/risoGlow.wgsl";
constexpr std::string_view blocks_path = "fx/riso_glow/risoGlowBlocks.wgsl";
constexpr std::string_view direct_path = "fx/riso_glow/risoGlowDirect.wgsl";
constexpr std::string_view cells_path = "fx/riso_glow/risoGlowCells.wgsl";
constexpr std::string_view forward_path = "fx/riso_glow/risoGlowForward.wgsl";
constexpr std::string_view resolve_path = "fx/riso_glow/risoGlowResolve.wgsl";

constexpr CompiledBundles bundle{shaders::riso_glow::find, "risoGlow"};

// The same factors serve colour and alpha, so alpha accumulates by the same rule as the colour.
BlendKey blend(WGPUBlendFactor src, WGPUBlendFactor dst) {
  BlendComponentKey c{WGPUBlendOperation_Add, src, dst};
  return {c, c};
}

Effect forward_program(Gpu& gpu, bool additive, size_t k) {
  const ShaderSource& s = bundle(forward_path);
  const BlendKey add = blend(WGPUBlendFactor_One, WGPUBlendFactor_One);
  // The source factor of one expects colour already multiplied by alpha: 0.25 at alpha 0.5 over
  // 0.8 gives 0.25 + 0.8 * 0.5 = 0.65.
  const BlendKey over = blend(WGPUBlendFactor_One, WGPUBlendFactor_OneMinusSrcAlpha);
  EffectDesc desc;
  desc.label = std::string("qvstudio.risoGlow.forward.") + (additive ? "additive." : "premultiplied.") +
               std::to_string(k);
  // Coverage in red laid over by itself (one minus the source's red), edge
  // light added up in alpha.
  const BlendKey light{{WGPUBlendOperation_Add, WGPUBlendFactor_One, WGPUBlendFactor_OneMinusSrc},
                       {WGPUBlendOperation_Add, WGPUBlendFactor_One, WGPUBlendFactor_One}};
  // The order is the attachment order used in Forward::draw: ink first, light second. In the light
  // target, two coverages of 0.5 make 0.5 + 0.5 * 0.5 = 0.75, while two edge lights of 0.5 add to
  // 1.
  desc.targets = {ColorTarget{WGPUTextureFormat_RGBA16Float, additive ? add : over, WGPUColorWriteMask_All},
                  ColorTarget{WGPUTextureFormat_RGBA16Float, light, WGPUColorWriteMask_All}};
  return Effect::make(gpu, s.wgsl, s.layout, std::move(desc), std::nullopt, 1, {}, true);
}

Effect resolve_program(Gpu& gpu, size_t k) {
  const ShaderSource& s = bundle(resolve_path);
  EffectDesc desc;
  desc.label = "qvstudio.risoGlow.resolve." + std::to_string(k);
  // Adds to the output, so that the weighted samples sum up over the passes of one frame.
  desc.targets = {ColorTarget{WGPUTextureFormat_RGBA16Float, blend(WGPUBlendFactor_One, WGPUBlendFactor_One),
                              WGPUColorWriteMask_All}};
  return Effect::make(gpu, s.wgsl, s.layout, std::move(desc), std::nullopt, 1, {}, true);
}

// Uploads the four blocks that the direct, blocks and shade programs have in common; each program
// needs its own upload before it draws.
Result<void> write_cells_blocks(Effect& program, const Blocks& b) {
  QV_TRY(program.write("params", b.params));
  QV_TRY(program.write("displace", b.displace));
  QV_TRY(program.write("field", b.field));
  QV_TRY(program.write("moves", b.moves));
  return {};
}

}  // namespace

Effect blocks_program(Gpu& gpu) {
  const ShaderSource& s = bundle(blocks_path);
  EffectDesc desc;
  desc.label = "qvstudio.fx.risoGlow.blocks";
  // No blending: WebGPU cannot blend 32-bit float targets without an optional feature, and each
  // texel is written for one block only. The format must match the textures made in Rest::draw.
  const ColorTarget exact{WGPUTextureFormat_RGBA32Float, std::nullopt, WGPUColorWriteMask_All};
  desc.targets = {exact, exact};
  return Effect::make(gpu, s.wgsl, s.layout, std::move(desc), std::nullopt, 1, {}, false);
}

Rest::Rest(Gpu& gpu)
    : blocks_(blocks_program(gpu)),
      shade_(Effect::fullscreen(gpu, bundle(rest_path).wgsl, bundle(rest_path).layout, std::string(rest_label),
                                WGPUTextureFormat_RGBA16Float, {"warmPlates", "lightPlates"})) {}

// Works in two passes, blocks then shade, so work that is the same across a block is done once per
// block rather than once per pixel.
Result<void> Rest::draw(Gpu& gpu, Frame& frame, const Target& source, const Target& output, const Blocks& b) {
  // Every block a pixel can fall in: floor(p / block) for p below the
  // output's extent, with the block as the shader reads it.
  const double block = static_cast<float>(b.params.riso0.x);
  // Floor plus one can leave a spare column: 16 pixels with a block of 5 give 4, and 15 pixels
  // also give 4 although 3 would cover them.
  auto extent = [&](uint32_t pixels) { return std::floor(static_cast<double>(pixels) / block) + 1; };
  const double columns = extent(output.size.width), rows = extent(output.size.height);
  const WGPULimits& limits = gpu.limits();
  const double most = limits.maxTextureDimension2D;
  const Named<WGPUTextureView> src[] = {{"src", source.view.get()}};
  // Written as a negation so that NaN also takes the direct path, as do an infinite count and a
  // grid above the device's texture limit. The casts to uint32_t below rely on this test, because
  // converting an out-of-range double is undefined.
  if (!(columns >= 1 && rows >= 1 && columns <= most && rows <= most)) {
    Effect& direct = built_once(direct_, [&] {
      const ShaderSource& s = bundle(direct_path);
      return Effect::create(gpu, s.wgsl, s.layout, "qvstudio.fx.risoGlow.direct");
    });
    QV_TRY(write_cells_blocks(direct, b));
    direct.draw_into(frame, output.view.get(), false, Resources{src, {}, {}});
    return {};
  }
  const Size size{static_cast<uint32_t>(columns), static_cast<uint32_t>(rows)};
  // Looking at the warm texture is enough, since the two are made together at one size.
  if (!warm_ || !(warm_->size == size)) {
    // Both old textures are let go before the new ones are requested, so this object does not hold
    // two pairs at once.
    warm_.reset();
    light_.reset();
    warm_ = gpu.texture(size, WGPUTextureFormat_RGBA32Float, "qvstudio.risoGlow.blocks.warm");
    light_ = gpu.texture(size, WGPUTextureFormat_RGBA32Float, "qvstudio.risoGlow.blocks.light");
  }
  QV_TRY(write_cells_blocks(blocks_, b));
  wgpu::BindGroup group = blocks_.bind(Resources{src, {}, {}});
  // Warm is attachment 0 and light is attachment 1, matching the two outputs of the blocks
  // program.
  const WGPUTextureView views[] = {warm_->view.get(), light_->view.get()};
  frame.pass_attachments(blocks_.label(), views, std::nullopt, false,
                         [&](WGPURenderPassEncoder pass) { blocks_.encode(pass, group.get(), 3, 1); });
  // The shade pass gets the same values as the blocks pass, so both agree on the grid, and it is
  // recorded second because it reads the textures just drawn.
  QV_TRY(write_cells_blocks(shade_, b));
  const Named<WGPUTextureView> textures[] = {{"src", source.view.get()},
                                             {"warmPlates", warm_->view.get()},
                                             {"lightPlates", light_->view.get()}};
  shade_.draw_into(frame, output.view.get(), false, Resources{textures, {}, {}});
  return {};
}

Forward::Forward(Gpu& gpu, uint64_t batch_limit_bytes)
    : cells_("qvstudio.risoGlow", cell_bytes, std::string(bundle(cells_path).wgsl),
             std::string(bundle(cells_path).layout), batch_limit_bytes, false) {
  (void)gpu;
}

// Builds sets up to index k on demand and keeps them. Each sample has programs of its own, as its
// raster, offset and finish values differ from those of the other samples in the same frame.
Forward::SampleSet& Forward::sample_set(Gpu& gpu, size_t k) {
  while (sets_.size() <= k) {
    const size_t i = sets_.size();
    sets_.push_back(SampleSet{forward_program(gpu, true, i), forward_program(gpu, false, i), resolve_program(gpu, i)});
  }
  return sets_[k];
}

Result<void> Forward::draw(Gpu& gpu, Frame& frame, const Target& source, const Target& output, const Blocks& b) {
  // Widened before multiplying, so the product is formed in 64 bits. A 16 by 8 output with blocks
  // of 5 has 4 * 2 = 8 cells.
  const uint64_t total = static_cast<uint64_t>(b.params.counts.x) * static_cast<uint64_t>(b.params.counts.y);
  QV_TRY(cells_.write(gpu, total, b.params, b.displace, b.field, b.moves));
  const Size size = output.size;
  if (!ink_ || ink_->size != size) {
    ink_ = gpu.texture(size, WGPUTextureFormat_RGBA16Float, "qvstudio.risoGlow.ink.color0");
    light_ = gpu.texture(size, WGPUTextureFormat_RGBA16Float, "qvstudio.risoGlow.ink.color1");
  }
  const Named<WGPUTextureView> src[] = {{"src", source.view.get()}};
  const Resources cell_resources{src, {}, {}};
  // Runs ahead of the sample loop because the cells do not depend on the sample offset.
  cells_.prepare_single(frame, cell_resources);

  // The one choice selects both the forward blend and the flag handed to the resolve, which must
  // agree on how the ink was laid down.
  const bool additive = b.params.riso1.w > 0.5;
  const auto offsets = sample_offsets(b.params.hdr.w);
  // Equal shares that sum to 1, so the sample count does not change the brightness: four offsets
  // weigh 0.25 each.
  const double weight = 1.0 / static_cast<double>(offsets.size());
  for (size_t k = 0; k < offsets.size(); ++k) {
    const auto [dx, dy] = offsets[k];
    SampleSet& set = sample_set(gpu, k);
    Effect& forward = additive ? set.additive : set.premultiplied;
    blocks::Vec4F32 raster;
    raster.value = {static_cast<double>(size.width), static_cast<double>(size.height), dx, dy};
    QV_TRY(forward.write("raster", raster));
    const WGPUTextureView views[] = {ink_->view.get(), light_->view.get()};
    cells_.draw_batches(
        frame, "qvstudio.risoGlow.ink", views, std::nullopt, cell_resources,
        [&](auto cells) { return forward.bind(Resources{{}, {}, cells}); },
        [&](WGPURenderPassEncoder pass, const wgpu::BindGroup& group, uint32_t count) {
          // Six vertices for each cell, with one instance per cell in the batch.
          forward.encode_instances(pass, group.get(), 6, 0, count);
        });
    blocks::Vec4F32 paper, finish;
    paper.value = {b.params.bg.x, b.params.bg.y, b.params.bg.z, b.params.bg.w};
    // Lanes are the emissive gain, the additive flag, this sample's weight, and an unused zero.
    finish.value = {b.params.hdr.x, additive ? 1.0 : 0.0, weight, 0};
    blocks::Vec2F32 offset;
    offset.value = {dx, dy};
    QV_TRY(set.resolve.write("paper", paper));
    QV_TRY(set.resolve.write("finish", finish));
    QV_TRY(set.resolve.write("offset", offset));
    const Named<WGPUTextureView> textures[] = {{"ink", ink_->view.get()},
                                               {"light", light_->view.get()},
                                               {"src", source.view.get()}};
    // Resolved inside the loop because the next sample draws into the same ink and light textures.
    // The flag is false for the first sample, which starts the output, and true for later ones,
    // which add to it.
    set.resolve.draw_into(frame, output.view.get(), k > 0, Resources{textures, {}, {}});
  }
  return {};
}

}  // namespace qv::fx::riso_glow
