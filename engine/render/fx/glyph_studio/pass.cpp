/*
 * Records one frame's GPU work: three soft-field passes when a field is given, the grid pass, up
 * to three level passes, and last the marks pass that writes the output. Each later pass samples
 * what earlier ones rendered, so the recording order is part of the result. Uniform blocks are
 * written to a pass's own program just before that pass is recorded. Work targets sit in optional
 * slots that are remade when a size changes, and a 1x1 blank pair fills the texture bindings of
 * stages that a frame skips.
 */
#include "render/fx/glyph_studio/pass.h"

#include <cmath>
#include <string>
#include <vector>

#include "glyph_studio_shaders.h"
#include "render/node/program.h"
#include "render/gpu/gpu.h"
#include "render/reuse/reuse.h"
#include "render/shared/moves_post/moves_post.h"

namespace qv::fx::glyph_studio {

namespace {

constexpr std::string_view grid_path = "fx/glyph_studio/gsGrid.wgsl";
constexpr std::string_view level_path = "fx/glyph_studio/gsLevel.wgsl";
constexpr std::string_view soft_path = "fx/glyph_studio/gsSoft.wgsl";
constexpr std::string_view marks_path = "fx/glyph_studio/gsMarks.wgsl";

constexpr CompiledBundles shader{shaders::glyph_studio::find, "glyphStudio"};

// Textures read with whole-texel loads from rgba32float targets.
const std::vector<std::string>& unfilterable() {
  // program_of() hands this one list to each program, so it holds names that a given shader
  // doesn't bind. The source, atlas and box textures are left out.
  static const std::vector<std::string> names{"grid_a", "grid_b", "l1_a",      "l1_b",    "l2_a",    "l2_b",
                                              "l3_a",   "l3_b",   "soft_tex", "field_tex", "child_a", "child_b"};
  return names;
}

Effect program_of(Gpu& gpu, std::string_view wgsl, std::string_view layout, std::string label, size_t targets,
                  WGPUTextureFormat format) {
  EffectDesc desc;
  desc.targets.resize(targets);
  for (ColorTarget& t : desc.targets) t.format = format;
  desc.label = std::move(label);
  return Effect::make(gpu, wgsl, layout, std::move(desc), std::nullopt, 1, unfilterable(), true);
}

Effect program(Gpu& gpu, std::string_view path, std::string label, size_t targets, WGPUTextureFormat format) {
  const ShaderSource& s = shader(path);
  return program_of(gpu, s.wgsl, s.layout, std::move(label), targets, format);
}

Pair pair(Gpu& gpu, Size size, const std::string& label) {
  return Pair{gpu.texture(size, WGPUTextureFormat_RGBA32Float, label + ".a"),
              gpu.texture(size, WGPUTextureFormat_RGBA32Float, label + ".b")};
}

// A slot of the right size keeps its textures. Checking `a` is enough because pair() gives both
// targets the same size. The reset lets go of the old pair before the new one is allocated.
void sized_pair(Gpu& gpu, std::optional<Pair>& slot, Size size, const std::string& label) {
  if (slot && slot->a.size == size) return;
  slot.reset();
  slot = pair(gpu, size, label);
}

void sized(Gpu& gpu, std::optional<Target>& slot, Size size, std::string_view label) {
  if (slot && slot->size == size) return;
  slot.reset();
  slot = gpu.texture(size, WGPUTextureFormat_RGBA32Float, label);
}

Size size_of(double w, double h) {
  // NaN and infinity become 1 before the clamp, since casting a NaN to an integer is undefined.
  // Fractions are cut off: 0.4 gives 1, 90.7 gives 90 and 10000 gives 8192.
  const auto side = [](double v) { return static_cast<uint32_t>(std::clamp(std::isfinite(v) ? v : 1.0, 1.0, 8192.0)); };
  return Size{side(w), side(h)};
}

// One three-vertex draw fills both targets, with `a` as the first colour attachment and `b` as the
// second. The callback holds the local bind group by reference, so it has to run before this
// function returns.
void draw_pair(Effect& p, Frame& frame, const Pair& out, const Resources& r) {
  wgpu::BindGroup group = p.bind(r);
  WGPUTextureView views[] = {out.a.view.get(), out.b.view.get()};
  frame.pass_attachments(p.label(), views, std::nullopt, false,
                         [&](WGPURenderPassEncoder pass) { p.encode(pass, group.get(), 3, 1); });
}

// A NaN would fail the comparisons anyway; the finite checks also turn away an infinity.
bool moves_on(const blocks::MovesParams& m) {
  return std::isfinite(m.head.x) && std::isfinite(m.head.y) && m.head.x > 0.5 && m.head.y > 0.001;
}

}  // namespace

// The level and soft shaders are each built three times, so every pass has its own program to hold
// the `lv` or `blur` values that draw() changes from pass to pass.
Programs make_programs(Gpu& gpu) {
  const WGPUTextureFormat f32 = WGPUTextureFormat_RGBA32Float;
  return Programs{program(gpu, grid_path, "qvstudio.glyphStudio.grid", 2, f32),
                  {program(gpu, level_path, "qvstudio.glyphStudio.level1", 2, f32),
                   program(gpu, level_path, "qvstudio.glyphStudio.level2", 2, f32),
                   program(gpu, level_path, "qvstudio.glyphStudio.level3", 2, f32)},
                  program(gpu, soft_path, "qvstudio.glyphStudio.softSource", 1, f32),
                  program(gpu, soft_path, "qvstudio.glyphStudio.softAcross", 1, f32),
                  program(gpu, soft_path, "qvstudio.glyphStudio.softDown", 1, f32),
                  program(gpu, marks_path, "qvstudio.glyphStudio.marks", 1, WGPUTextureFormat_RGBA16Float),
                  std::nullopt};
}

Passes::Passes(Gpu& gpu)
    : programs_(make_programs(gpu)),
      linear_(make_sampler(gpu, {"qvstudio.glyphStudio.linear"})),
      glyphs_(make_sampler(gpu, {"qvstudio.glyphStudio.glyphs", WGPUFilterMode_Linear, WGPUMipmapFilterMode_Linear})),
      blank_(pair(gpu, Size{1, 1}, "qvstudio.glyphStudio.blank")) {}

Result<void> Passes::draw(Gpu& gpu, Frame& frame, const Inputs& in, const Target& output, const Geometry& g,
                          const std::optional<SoftField>& soft, const blocks::GsParams& gs,
                          const blocks::MovesParams& moves) {
  const Named<WGPUSampler> linear[] = {{"src_sampler", linear_.get()}};
  // The grid and marks passes bind `soft_tex` even without a soft field, so the blank view is the
  // default.
  WGPUTextureView soft_view = blank_.a.view.get();
  if (soft) {
    const Size size = size_of(soft->width, soft->height);
    sized(gpu, soft_a_, size, "qvstudio.glyphStudio.softA");
    sized(gpu, soft_b_, size, "qvstudio.glyphStudio.softB");
    // The steps swap two targets because a pass can't sample the texture it renders into: the
    // source step fills A, across reads A into B, and down reads B back into A. The finished field
    // is therefore in A.
    struct Step {
      Effect* program;
      blocks::GsBlur blur;
      WGPUTextureView field;
      const Target* into;
    } steps[] = {
        {&programs_.soft_source, {{0, 0, 0, 1}}, blank_.a.view.get(), &*soft_a_},
        {&programs_.soft_across, {{1, 0, soft->step, 0}}, soft_a_->view.get(), &*soft_b_},
        {&programs_.soft_down, {{0, 1, soft->step, 0}}, soft_b_->view.get(), &*soft_a_},
    };
    for (Step& s : steps) {
      QV_TRY(s.program->write("gs", gs));
      QV_TRY(s.program->write("blur", s.blur));
      const Named<WGPUTextureView> textures[] = {{"src_tex", in.source->view.get()}, {"field_tex", s.field}};
      s.program->draw_into(frame, s.into->view.get(), false, Resources{textures, linear, {}});
    }
    soft_view = soft_a_->view.get();
  }

  sized_pair(gpu, grid_, size_of(g.columns, g.rows), "qvstudio.glyphStudio.grid");
  QV_TRY(programs_.grid.write("gs", gs));
  {
    const Named<WGPUTextureView> textures[] = {{"src_tex", in.source->view.get()}, {"soft_tex", soft_view}};
    draw_pair(programs_.grid, frame, *grid_, Resources{textures, linear, {}});
  }

  // Levels that a frame lacks stay on the blank pair: with one level, `l2` and `l3` both read
  // blank.
  std::array<const Pair*, 3> level_views{&blank_, &blank_, &blank_};
  // The first level reads the grid and each further one reads the level before it, so g.levels has
  // to be in that order.
  const Pair* child = &*grid_;
  for (size_t i = 0; i < g.levels.size() && i < 3; ++i) {
    const Level& l = g.levels[i];
    // The slot goes by position and the label by l.level, so a slot whose size doesn't change
    // keeps the label it was created with.
    sized_pair(gpu, levels_[i], size_of(l.columns, l.rows), "qvstudio.glyphStudio.level" + std::to_string(l.level));
    Effect& p = programs_.levels[i];
    QV_TRY(p.write("gs", gs));
    QV_TRY(p.write("lv", level_block(g, i)));
    const Named<WGPUTextureView> textures[] = {{"child_a", child->a.view.get()}, {"child_b", child->b.view.get()}};
    draw_pair(p, frame, *levels_[i], Resources{textures, {}, {}});
    child = &*levels_[i];
    level_views[i] = child;
  }

  Effect* marks = &programs_.marks;
  if (moves_on(moves)) {
    // Built once and kept for later frames. If making the shader text fails, the slot stays empty
    // and the next frame with moves tries again.
    if (!programs_.marks_moves) {
      const ShaderSource& s = shader(marks_path);
      auto text = shared::moves_variant(s.wgsl);
      if (!text.ok()) return text.error();
      programs_.marks_moves =
          program_of(gpu, *text, s.layout, "qvstudio.glyphStudio.marks.moves", 1, WGPUTextureFormat_RGBA16Float);
    }
    marks = &*programs_.marks_moves;
  }
  QV_TRY(marks->write("gs", gs));
  // The moves block is written to whichever program was picked, also when the moves are off and
  // the plain marks program draws.
  QV_TRY(marks->write("moves", moves));
  const Named<WGPUTextureView> textures[] = {
      {"grid_a", grid_->a.view.get()},          {"grid_b", grid_->b.view.get()},
      {"l1_a", level_views[0]->a.view.get()},   {"l1_b", level_views[0]->b.view.get()},
      {"l2_a", level_views[1]->a.view.get()},   {"l2_b", level_views[1]->b.view.get()},
      {"l3_a", level_views[2]->a.view.get()},   {"l3_b", level_views[2]->b.view.get()},
      {"soft_tex", soft_view},                  {"atlas_tex", in.tiles},
      {"box_tex", in.boxes},                    {"src_tex", in.source->view.get()}};
  const Named<WGPUSampler> glyphs[] = {{"atlas_sampler", glyphs_.get()}};
  marks->draw_into(frame, output.view.get(), false, Resources{textures, glyphs, {}});
  return {};
}

}  // namespace qv::fx::glyph_studio
