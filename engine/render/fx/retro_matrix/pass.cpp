/*
 * Builds the effect's programs and records the passes of a frame in a fixed order, because each
 * pass samples what an earlier one rendered. Analysis fills the cell and colour targets, the run
 * pass reads the cell target, and the final draw reads all three along with the source. Each
 * program holds its own copy of the blocks, written just before its pass is recorded.
 */
#include "render/fx/retro_matrix/pass.h"

#include <string>

#include "render/node/program.h"
#include "render/reuse/reuse.h"
#include "retro_matrix_shaders.h"

namespace qv::fx::retro_matrix {

namespace {

constexpr CompiledBundles shader{shaders::retro_matrix::find, "retroMatrix"};

Effect program(Gpu& gpu, std::string_view path, std::string label, size_t targets, bool keep_moves) {
  const ShaderSource& s = shader(path);
  EffectDesc desc;
  // The count must match the attachments the pass is recorded with: two for analysis, one for the
  // others.
  desc.targets.resize(targets);
  desc.label = std::move(label);
  return Effect::make(gpu, s.wgsl, s.layout, std::move(desc), std::nullopt, 1, {}, keep_moves);
}

}  // namespace

Programs make_programs(Gpu& gpu) {
  return Programs{program(gpu, analyze_path, "qvstudio.retroMatrix.analyze", 2, false),
                  program(gpu, runs_path, "qvstudio.retroMatrix.runs", 1, false),
                  program(gpu, draw_path, "qvstudio.retroMatrix.draw", 1, false)};
}

Result<void> draw(Programs& p, Frame& frame, const Target& source, const Target& output, const CellTargets& cells,
                  const Blocks& b) {
  QV_TRY(p.analyze.write("rp", b.rp));
  QV_TRY(p.analyze.write("field", b.field));
  {
    const Named<WGPUTextureView> textures[] = {{"src_tex", source.view.get()}};
    const Named<WGPUBuffer> buffers[] = {{"frame_table", cells.frame.get()}};
    wgpu::BindGroup group = p.analyze.bind(Resources{textures, {}, buffers});
    WGPUTextureView views[] = {cells.cells.view.get(), cells.rgb.view.get()};
    // Analysis renders to both cell textures at once, so it records its own pass instead of using
    // `draw_into`. The callback holds `group` by reference and needs it alive until the encoding
    // is done.
    frame.pass_attachments(p.analyze.label(), views, std::nullopt, false,
                           [&](WGPURenderPassEncoder pass) { p.analyze.encode(pass, group.get(), 3, 1); });
  }

  QV_TRY(p.runs.write("rp", b.rp));
  {
    const Named<WGPUTextureView> textures[] = {{"cells_tex", cells.cells.view.get()}};
    // Runs go to a target of their own because WebGPU does not let a pass sample a texture it is
    // rendering to.
    p.runs.draw_into(frame, cells.runs.view.get(), false, Resources{textures, {}, {}});
  }

  QV_TRY(p.draw.write("rp", b.rp));
  QV_TRY(p.draw.write("moves", b.moves));
  QV_TRY(p.draw.write("field", b.field));
  const Named<WGPUTextureView> textures[] = {{"src_tex", source.view.get()},
                                             {"cells_tex", cells.cells.view.get()},
                                             {"rgb_tex", cells.rgb.view.get()},
                                             {"runs_tex", cells.runs.view.get()}};
  const Named<WGPUBuffer> buffers[] = {{"frame_table", cells.frame.get()}};
  p.draw.draw_into(frame, output.view.get(), false, Resources{textures, {}, buffers});
  return {};
}

}  // namespace qv::fx::retro_matrix
