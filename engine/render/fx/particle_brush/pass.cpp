/*
 * Records the GPU work of one frame. Each planned step runs a simulation pass over the particle
 * and quad buffers, then a trail pass that draws the other trail's faded picture with the new
 * strokes over it; one resolve pass at the end turns the current trail and the source into the
 * output. `make` has to come before `draw`, which uses its buffers and trails unchecked.
 * Particles, trails and the index of the current trail last from frame to frame, so a frame
 * continues where the one before it stopped.
 */
#include "render/fx/particle_brush/pass.h"

#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "particle_brush_shaders.h"
#include "render/gpu/index_buffer.h"
#include "render/node/frame.h"
#include "render/node/program.h"
#include "render/shared/moves_post/moves_post.h"

namespace qv::fx::particle_brush {

namespace {

constexpr std::string_view sim_path = "fx/particle_brush/brushSim.wgsl";
constexpr std::string_view strokes_path = "fx/particle_brush/brushStrokes.wgsl";
constexpr std::string_view fade_path = "fx/particle_brush/brushFade.wgsl";
constexpr std::string_view resolve_path = "fx/particle_brush/brushResolve.wgsl";

constexpr CompiledBundles shader{shaders::particle_brush::find, "particleBrush"};

std::string label(std::string_view name) { return std::string(label_prefix) + "." + std::string(name); }

// Source plus destination times one minus source alpha, for colour and alpha alike: a stroke of
// alpha 0.25 over a trail of alpha 0.8 leaves 0.25 + 0.8 * 0.75 = 0.85. Stroke colours must
// therefore arrive already multiplied by their alpha.
BlendKey premultiplied() {
  const BlendComponentKey c{WGPUBlendOperation_Add, WGPUBlendFactor_One, WGPUBlendFactor_OneMinusSrcAlpha};
  return {c, c};
}

// The program at `path`, or `text` (a variant of it) when given.
Effect fragment_program(Gpu& gpu, std::string_view path, std::string name, WGPUTextureFormat format,
                        std::optional<std::string_view> text = std::nullopt) {
  // The layout comes from the file at `path` even when `text` replaces its code, so a variant has
  // to keep bindings that fit that layout.
  const ShaderSource& s = shader(path);
  return Effect::fullscreen(gpu, text ? *text : std::string_view(s.wgsl), s.layout, label(name), format, {});
}

Effect strokes_program(Gpu& gpu, size_t slot) {
  EffectDesc desc;
  desc.label = label("strokes." + std::to_string(slot));
  desc.targets = {ColorTarget{WGPUTextureFormat_RGBA16Float, premultiplied(), WGPUColorWriteMask_All}};
  desc.fragment_entry = "fs_stroke";
  return Effect::make(gpu, shader(strokes_path).wgsl, shader(strokes_path).layout, std::move(desc),
                      std::string("vs_stroke"), 1, {}, false);
}

// A single depth texel to fill the simulation's `depth_tex` binding. No pass here draws into it,
// and WebGPU zeroes new textures, so it reads as 0.
Target blank_depth(Gpu& gpu) {
  WGPUTextureDescriptor d{};
  const std::string name = label("blank");
  d.label = {name.data(), name.size()};
  d.usage = WGPUTextureUsage_TextureBinding | WGPUTextureUsage_RenderAttachment;
  d.dimension = WGPUTextureDimension_2D;
  d.size = {1, 1, 1};
  d.format = WGPUTextureFormat_Depth24Plus;
  d.mipLevelCount = 1;
  d.sampleCount = 1;
  Target t;
  t.texture = wgpu::Texture::adopt(wgpuDeviceCreateTexture(gpu.device(), &d));
  t.view = wgpu::TextureView::adopt(wgpuTextureCreateView(t.texture.get(), nullptr));
  t.size = {1, 1};
  t.format = WGPUTextureFormat_Depth24Plus;
  return t;
}

}  // namespace

// Rows of 256 texels, rounded up so that there is at least one texel per particle: 1000 particles
// give 256 x 4, which is 1024 texels.
Size work_size(uint64_t count) { return {256, static_cast<uint32_t>((count + 255) / 256)}; }

Passes::Passes(Gpu& gpu)
    : fade_{fragment_program(gpu, fade_path, "fade.0", WGPUTextureFormat_RGBA16Float),
            fragment_program(gpu, fade_path, "fade.1", WGPUTextureFormat_RGBA16Float)},
      resolve_(fragment_program(gpu, resolve_path, "resolve", WGPUTextureFormat_RGBA16Float)),
      blank_depth_(blank_depth(gpu)),
      sampler_(linear_sampler(gpu)),
      quad_list_(index_buffer(gpu, quad_indices(quads_per_instance), label("quad"))) {}

// Particles and trails are replaced independently, so a new particle count alone leaves the trails
// in place. The null checks cover the first call, whatever the plan says.
void Passes::make(Gpu& gpu, const FramePlan& plan, uint64_t count, Size source) {
  if (plan.new_particles || !particles_) {
    particles_ = gpu.buffer(count * particle_bytes, WGPUBufferUsage_Storage | WGPUBufferUsage_CopyDst,
                            label("particles"));
    work_ = gpu.texture(work_size(count), WGPUTextureFormat_RGBA8Unorm, label("work"));
    // Whole instances of quads: the padding past `count` stays zero.
    const uint64_t padded = (count + quads_per_instance - 1) / quads_per_instance * quads_per_instance;
    quads_ = gpu.buffer(padded * quad_bytes, WGPUBufferUsage_Storage, label("quads"));
    // Changes only together with the buffers, so the instance count in `draw` always fits the
    // quads that were allocated.
    count_ = count;
  }
  if (plan.new_trails || !trails_[0]) {
    trails_[0] = gpu.texture(source, WGPUTextureFormat_RGBA16Float, label("trail.a"));
    trails_[1] = gpu.texture(source, WGPUTextureFormat_RGBA16Float, label("trail.b"));
  }
}

// Plain and moving programs are kept in separate lists, so moves that start and stop don't rebuild
// them; both work on the same particle buffer.
std::vector<Effect>& Passes::sim_list(bool moving) { return moving ? moving_sims_ : sims_; }

// Grows the list up to `slot` and returns a pointer into it, good only until a later call makes
// the vector grow. The moving text is made once and kept; if that fails, the list is left
// untouched and the next call tries again.
Result<Effect*> Passes::sim_at(Gpu& gpu, size_t slot, bool moving) {
  std::vector<Effect>& list = sim_list(moving);
  if (moving && !moving_text_) {
    auto text = shared::moves_variant(shader(sim_path).wgsl);
    if (!text.ok()) return text.error();
    moving_text_ = std::move(*text);
  }
  while (list.size() <= slot)
    list.push_back(fragment_program(gpu, sim_path, "sim." + std::to_string(list.size()), WGPUTextureFormat_RGBA8Unorm,
                                    moving ? std::optional<std::string_view>(*moving_text_) : std::nullopt));
  return &list[slot];
}

Effect& Passes::strokes_at(Gpu& gpu, size_t slot) {
  while (strokes_.size() <= slot) strokes_.push_back(strokes_program(gpu, strokes_.size()));
  return strokes_[slot];
}

Result<void> Passes::draw(Gpu& gpu, Frame& frame, const Target& source, const Target& output, const FramePlan& plan,
                          const Brush& brush, const blocks::MovesParams& moves, bool moves_live) {
  // Every step has its own programs because its uniforms differ by tick, and all of them are
  // written before the first pass is recorded. Sharing one program would leave the steps with the
  // values written last.
  for (size_t i = 0; i < plan.steps.size(); ++i) {
    const Step& s = plan.steps[i];
    auto sim = sim_at(gpu, i, moves_live);
    if (!sim.ok()) return sim.error();
    const blocks::BrushView view = view_block(brush, s.tick, source.size);
    QV_TRY(write_blocks(**sim, uniform("sim", sim_block(brush, s.tick, s.reset, source.size)), uniform("view", view),
                        uniform("moves", moves)));
    QV_TRY(strokes_at(gpu, i).write("view", view));
  }
  const blocks::BrushFade fade = fade_block(brush, source.size);
  // The fade values don't depend on the tick, so one write serves all steps.
  for (Effect& f : fade_) QV_TRY(f.write("fade", fade));

  // Only the current trail is read before it is drawn again (a trail pass
  // clears its target first), and a cleared trail fades to nothing: after a
  // clear the first trail pass draws the strokes alone, and the current
  // trail is cleared only for a frame without steps, whose resolve reads it.
  bool trail_empty = plan.clear_trails;
  if (plan.clear_trails && plan.steps.empty())
    frame.pass(label("clear"), trails_[current_]->view.get(), false, [](WGPURenderPassEncoder) {});

  const Named<WGPUSampler> hist_samp[] = {{"hist_samp", sampler_.get()}};
  // Program k always reads trail k, so each step picks its fade by the trail it reads from.
  std::array<wgpu::BindGroup, 2> fade_groups;
  for (size_t k = 0; k < 2; ++k) {
    const Named<WGPUTextureView> hist[] = {{"hist_tex", trails_[k]->view.get()}};
    fade_groups[k] = fade_[k].bind(Resources{hist, hist_samp, {}});
  }

  const auto instances = static_cast<uint32_t>((count_ + quads_per_instance - 1) / quads_per_instance);
  const Named<WGPUBuffer> particles_and_quads[] = {{"particles", particles_.get()}, {"quads", quads_.get()}};
  const Named<WGPUBuffer> quads[] = {{"quads", quads_.get()}};
  // Taken after every slot is built: the lists may have grown.
  std::vector<Effect>& sims = sim_list(moves_live);
  for (size_t i = 0; i < plan.steps.size(); ++i) {
    const Named<WGPUTextureView> sim_tex[] = {{"src_tex", source.view.get()}, {"depth_tex", blank_depth_.view.get()}};
    const Named<WGPUSampler> sim_samp[] = {{"src_samp", sampler_.get()}};
    // Has to precede this step's trail pass: the strokes are drawn from `quads` alone, and that
    // buffer is filled by shaders, having no copy usage.
    sims[i].draw_into(frame, work_->view.get(), false, Resources{sim_tex, sim_samp, particles_and_quads});

    wgpu::BindGroup stroke_group = strokes_[i].bind(Resources{{}, {}, quads});
    // A pass can't sample the texture it draws into, so the trails swap roles at each step:
    // starting from trail 0, three steps draw into 1, 0 and 1, and trail 1 ends up current.
    const size_t from = current_, to = 1 - current_;
    frame.pass(label("trail"), trails_[to]->view.get(), false, [&](WGPURenderPassEncoder pass) {
      // The fade goes first, so this step's strokes land on top at full strength and begin to fade
      // only with the next step.
      if (!trail_empty) fade_[from].encode(pass, fade_groups[from].get(), 3, 1);
      strokes_[i].encode_indexed(pass, stroke_group.get(), quad_list_.get(), 6 * quads_per_instance, instances);
    });
    current_ = to;
    trail_empty = false;
  }

  QV_TRY(resolve_.write("resolve", resolve_block(brush)));
  // Read after the loop, when `current_` names the trail drawn last. With no steps it is still the
  // previous frame's trail, so that picture is shown again unless it was cleared above.
  const Named<WGPUTextureView> resolve_tex[] = {{"trail_tex", trails_[current_]->view.get()},
                                                {"src_tex", source.view.get()}};
  const Named<WGPUSampler> resolve_samp[] = {{"trail_samp", sampler_.get()}};
  resolve_.draw_into(frame, output.view.get(), false, Resources{resolve_tex, resolve_samp, {}});
  return {};
}

}  // namespace qv::fx::particle_brush
