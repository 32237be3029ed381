#include "render/fx/ember_veil/ember_veil.h"
#include "render/fx/ember_veil/ember_veil_testing.h"

#include <cmath>
#include <initializer_list>
#include <limits>
#include <map>
#include <optional>
#include <string>

#include "ember_veil_shaders.h"
#include "render/fx/ember_veil/params.h"
#include "render/node/frame.h"
#include "render/node/program.h"
#include "render/shared/moves_post/moves_post.h"
#include "render/uniform/block.h"

namespace qv::fx::ember_veil {

namespace {

constexpr WGPUTextureFormat half4 = WGPUTextureFormat_RGBA16Float;
constexpr WGPUTextureFormat float4 = WGPUTextureFormat_RGBA32Float;

// A compiled-in program of this folder, its text through `edit` when given.
Effect program(Gpu& gpu, std::string_view path, std::string label, WGPUTextureFormat format,
               const ProgramEdit& edit = {}) {
  const ShaderSource& source = compiled_in(shaders::ember_veil::find(path), label, path);
  const std::string text = edited(source.wgsl, edit);
  return Effect::fullscreen(gpu, text, source.layout, std::move(label), format, {});
}

// `first`, then `second`, each where given.
ProgramEdit then(const ProgramEdit& first, const ProgramEdit& second) {
  if (!first || !second) return first ? first : second;
  return [first, second](std::string_view text) { return second(first(text)); };
}

// The moves post takes over only while a move is live.
bool moves_live(const blocks::MovesParams& moves) {
  const double count = moves.head.x, amount = moves.head.y;
  return std::isfinite(amount) && amount > 0.001 && std::isfinite(count) && count > 0.5;
}

class EmberVeil final : public FramedNode {
 public:
  // The lights program's text goes through `lights_edit`, the lit table's
  // through `lit_edit`, the composite's through `composite_edit`, the light
  // table's through `cells_edit`; with `lights_only` the output is the
  // lights target.
  // Every program's text, after its own edit, goes through `every_edit`.
  explicit EmberVeil(Gpu& gpu, const ProgramEdit& lights_edit = {}, const ProgramEdit& lit_edit = {},
                     bool lights_only = false, const ProgramEdit& composite_edit = {},
                     const ProgramEdit& cells_edit = {}, const ProgramEdit& every_edit = {})
      : FramedNode(effect_id, key_names),
        analysis_(program(gpu, "fx/ember_veil/emberAnalysis.wgsl", "qvstudio.emberVeil.analysis", half4,
                          then({}, every_edit))),
        cells_(program(gpu, "fx/ember_veil/emberCells.wgsl", "qvstudio.emberVeil.cells", float4,
                       then(cells_edit, every_edit))),
        lit_(program(gpu, "fx/ember_veil/emberLit.wgsl", "qvstudio.emberVeil.lit", WGPUTextureFormat_RG32Float,
                     then(lit_edit, every_edit))),
        lights_(program(gpu, "fx/ember_veil/emberLights.wgsl", "qvstudio.emberVeil.lights", half4,
                        then(lights_edit, every_edit))),
        down_(program(gpu, "fx/ember_veil/emberDown.wgsl", "qvstudio.emberVeil.down", half4,
                      then({}, every_edit))),
        blur_h_(program(gpu, "fx/ember_veil/emberBlur.wgsl", "qvstudio.emberVeil.blur.h", half4,
                        then({}, every_edit))),
        blur_v_(program(gpu, "fx/ember_veil/emberBlur.wgsl", "qvstudio.emberVeil.blur.v", half4,
                        then({}, every_edit))),
        axes_(program(gpu, "fx/ember_veil/emberAxes.wgsl", "qvstudio.emberVeil.axes", float4,
                      then({}, every_edit))),
        bloom_rows_(program(gpu, "fx/ember_veil/emberBloomRows.wgsl", "qvstudio.emberVeil.bloomRows", float4,
                            then({}, every_edit))),
        composite_edit_(then(composite_edit, every_edit)),
        composite_one_(program(gpu, "fx/ember_veil/emberCompositeOne.wgsl", "qvstudio.emberVeil.compositeOne", half4,
                               composite_edit_)),
        composite_(program(gpu, "fx/ember_veil/emberComposite.wgsl", "qvstudio.emberVeil.composite", half4,
                           composite_edit_)),
        sampler_(linear_sampler(gpu)),
        lights_only_(lights_only) {}

  Result<void> draw_frame(Gpu& gpu, Frame& frame, const Target& source, const Target& output,
                          const params::Params& params, const StepClock& clock, const FrameStart& start) override {
    const blocks::EmberParams block = pack_params(params, output.size, start.loop);
    const blocks::LightParams light = light_params(block);
    const Size out{std::max<uint32_t>(output.size.width, 1), std::max<uint32_t>(output.size.height, 1)};
    const Target& analysis = ensure(gpu, "analysis", analysis_size(source.size), half4);
    const Size table = table_size(out, blocks::as_written_f32(block.lights0.x));
    const Target& cells = ensure(gpu, "cells", table, float4);
    // Which lights around each cell a pixel can start its walk from are
    // bright enough to count: the table but its last 8 columns and 4 rows.
    const Target& lit = ensure(gpu, "lit", {table.width - 8, table.height - 4}, WGPUTextureFormat_RG32Float);
    const Target& lights = lights_only_ ? output : ensure(gpu, "lights", out, half4);
    // The glow's three targets share one size: the axes table reads bloom's.
    const Target& bloom_source = ensure(gpu, "bloomSource", bloom_size(out), half4);
    const Target& bloom_h = ensure(gpu, "bloomH", bloom_size(out), half4);
    const Target& bloom = ensure(gpu, "bloom", bloom_size(out), half4);
    // The composite's per-column steps in rows 0 and 2, per-row in 1 and 3;
    // the glow legs' per column in 4 and 5, per row in 6 and 7; the glow
    // source's per column in 8, per row in 9.
    const Target& axes = ensure(gpu, "axes", {std::max(out.width, out.height), 10}, float4);

    QV_TRY(analysis_.write("params", block));
    draw(analysis_, frame, analysis, {{"src", source.view.get()}});
    QV_TRY(cells_.write("params", block));
    draw(cells_, frame, cells, {{"analysis_tex", analysis.view.get()}});
    QV_TRY(lights_.write("params", light));
    draw(lit_, frame, lit, {{"cells_tex", cells.view.get()}});
    draw(lights_, frame, lights, {{"cells_tex", cells.view.get()}, {"lit_tex", lit.view.get()}});
    if (lights_only_) return {};
    // The glow mixed across at every output column, a row per glow row,
    // read only where the composite takes one sample a pixel. Below scale 1
    // it takes more, but the shader's rounded count decides which scales
    // those are, from the scale as packed: a normal float at most 0.5 gives
    // 1 / scale of 2 or more however it rounds, so there a 1 x 1 stand-in
    // is bound and nothing is drawn.
    const float scale = static_cast<float>(block.frame.w);
    const bool rows_read = !(scale >= std::numeric_limits<float>::min() && scale <= 0.5f);
    const Target& bloom_rows =
        ensure(gpu, "bloomRows", rows_read ? Size{out.width, bloom.size.height} : Size{1, 1}, float4);
    const Target& picture = clock.picture ? *clock.picture : source;
    QV_TRY(axes_.write("params", block));
    draw(axes_, frame, axes,
         {{"src", picture.view.get()}, {"lights_tex", lights.view.get()}, {"bloom_tex", bloom.view.get()}});
    draw(down_, frame, bloom_source, {{"src", lights.view.get()}, {"axes_tex", axes.view.get()}});
    blocks::EmberBlurDir axis;
    axis.axis = {1, 0, 0, 0};
    QV_TRY(blur_h_.write("blur", axis));
    draw(blur_h_, frame, bloom_h, {{"src", bloom_source.view.get()}, {"axes_tex", axes.view.get()}});
    axis.axis = {0, 1, 0, 0};
    QV_TRY(blur_v_.write("blur", axis));
    draw(blur_v_, frame, bloom, {{"src", bloom_h.view.get()}, {"axes_tex", axes.view.get()}});

    const bool post = moves_live(start.moves);
    if (post && !post_) post_ = shared::MovesPost::create(gpu);
    const Target& to = post ? post_->scratch(gpu, output.size) : output;
    if (rows_read)
      draw(bloom_rows_, frame, bloom_rows, {{"bloom_tex", bloom.view.get()}, {"axes_tex", axes.view.get()}});
    // At a scale of 1 or more the shader takes one sample a pixel, which
    // its own program takes outside any loop. Both programs are made with
    // the node, so a first frame below scale 1 finds its program building.
    Effect& composite = scale >= 1.0f ? composite_one_ : composite_;
    QV_TRY(composite.write("params", block));
    draw(composite, frame, to,
         {{"src", picture.view.get()},
          {"lights_tex", lights.view.get()},
          {"bloom_tex", bloom.view.get()},
          {"axes_tex", axes.view.get()},
          {"bloom_rows", bloom_rows.view.get()}});
    if (post) return post_->apply_block(frame, output, source, block.lights0.x, start.moves, false);
    return {};
  }

 private:
  // The work target `name` at `size`, made again when the size changes
  // (each name is always asked for with one format). The passes
  // read work targets as read-only storage textures: lavapipe loads their
  // texels in about a third of the steps of a sampled texture's.
  const Target& ensure(Gpu& gpu, const std::string& name, Size size, WGPUTextureFormat format) {
    auto it = targets_.find(name);
    if (it != targets_.end() && it->second.size.width == size.width && it->second.size.height == size.height)
      return it->second;
    Target made = gpu.texture(size, format, "qvstudio.emberVeil." + name);
    return targets_.insert_or_assign(name, std::move(made)).first->second;
  }

  void draw(Effect& p, Frame& frame, const Target& to, std::initializer_list<Named<WGPUTextureView>> textures) {
    const Named<WGPUSampler> samplers[] = {{"ember_sampler", sampler_.get()}};
    p.draw_into(frame, to.view.get(), false,
                Resources{std::span<const Named<WGPUTextureView>>(textures.begin(), textures.size()), samplers, {}});
  }

  Effect analysis_, cells_, lit_, lights_, down_, blur_h_, blur_v_, axes_, bloom_rows_;
  ProgramEdit composite_edit_;
  Effect composite_one_, composite_;
  wgpu::Sampler sampler_;
  bool lights_only_;
  std::optional<shared::MovesPost> post_;
  std::map<std::string, Target> targets_;
};

}  // namespace

std::unique_ptr<Node> node(Gpu& gpu) { return std::make_unique<EmberVeil>(gpu); }

std::unique_ptr<Node> lights_node(Gpu& gpu, const ProgramEdit& edit, const ProgramEdit& lit_edit,
                                  const ProgramEdit& cells_edit) {
  return std::make_unique<EmberVeil>(gpu, edit, lit_edit, true, ProgramEdit{}, cells_edit);
}

std::unique_ptr<Node> composite_node(Gpu& gpu, const ProgramEdit& edit) {
  return std::make_unique<EmberVeil>(gpu, ProgramEdit{}, ProgramEdit{}, false, edit);
}

std::unique_ptr<Node> edited_node(Gpu& gpu, const ProgramEdit& edit) {
  return std::make_unique<EmberVeil>(gpu, ProgramEdit{}, ProgramEdit{}, false, ProgramEdit{}, ProgramEdit{}, edit);
}

}  // namespace qv::fx::ember_veil
