/*
 * Builds the effect's programs and records one frame as a chain: cells read the source, gradients
 * read the cells, marks read both, and the glyph pass reads all three plus the atlas. Uniform
 * writes come before any recording. The work targets persist between frames in Targets and are
 * replaced only when the grid size changes.
 */
#include "render/fx/contour_type/pass.h"

#include <string>

#include "contour_type_shaders.h"
#include "render/node/program.h"
#include "render/shared/contour_cells/contour_cells.h"

namespace qv::fx::contour_type {

namespace {

constexpr CompiledBundles source_of{shaders::contour_type::find, "contourType"};

// Makes the target when the slot is empty or holds another size.
void ensure(Gpu& gpu, std::optional<Target>& slot, Size size, std::string_view label) {
  if (slot && slot->size == size) return;
  // Lets go of this slot's old target before its replacement is allocated.
  slot.reset();
  slot = gpu.texture(size, WGPUTextureFormat_RGBA32Float, label);
}

}  // namespace

Programs make_programs(Gpu& gpu) {
  const ShaderSource& gradients = source_of("fx/contour_type/contourTypeGradients.wgsl");
  const ShaderSource& marks = source_of("fx/contour_type/contourTypeMarks.wgsl");
  const ShaderSource& glyphs = source_of("fx/contour_type/contourType.wgsl");
  // The names in braces are the inputs that come from the RGBA32Float work targets, a format
  // WebGPU does not filter unless a feature is enabled. The atlas, read through a sampler, is not
  // listed. A new work target read by a pass must be bound under the same name in draw.
  return Programs{
      shared::contour_cells_program(gpu, "qvstudio.fx.contourType.cells"),
      Effect::fullscreen(gpu, gradients.wgsl, gradients.layout, "qvstudio.fx.contourType.gradients",
                         WGPUTextureFormat_RGBA32Float, {"cells"}),
      Effect::fullscreen(gpu, marks.wgsl, marks.layout, "qvstudio.fx.contourType.marks", WGPUTextureFormat_RGBA32Float,
                         {"cells", "gradients"}),
      Effect::fullscreen(gpu, glyphs.wgsl, glyphs.layout, "qvstudio.fx.contourType.glyphs",
                         WGPUTextureFormat_RGBA16Float, {"marks", "cells", "gradients"})};
}

Result<void> draw(Gpu& gpu, Programs& p, Targets& t, Frame& frame, const Inputs& in, const Target& output, Size grid,
                  const FrameBlocks& b) {
  QV_TRY(p.cells.write("cellParams", b.blocks.cells));
  QV_TRY(p.gradients.write("gradientParams", b.blocks.gradients));
  QV_TRY(p.marks.write("markParams", b.blocks.marks));
  QV_TRY(p.glyphs.write("typeParams", b.blocks.type));
  QV_TRY(p.glyphs.write("field", b.field));
  QV_TRY(p.glyphs.write("moves", b.moves));
  // The size is one texel per glyph cell, so a changed cell size remakes all three targets even
  // when the output keeps its size.
  ensure(gpu, t.cells, grid, "qvstudio.fx.contourType.cellTarget");
  ensure(gpu, t.gradients, grid, "qvstudio.fx.contourType.gradientTarget");
  ensure(gpu, t.marks, grid, "qvstudio.fx.contourType.markTarget");
  {
    // Each pass binds only what earlier passes have finished, so the order of these blocks follows
    // the data and cannot be swapped.
    const Named<WGPUTextureView> textures[] = {{"src", in.source->view.get()}};
    p.cells.draw_into(frame, t.cells->view.get(), false, Resources{textures, {}, {}});
  }
  {
    const Named<WGPUTextureView> textures[] = {{"cells", t.cells->view.get()}};
    p.gradients.draw_into(frame, t.gradients->view.get(), false, Resources{textures, {}, {}});
  }
  {
    const Named<WGPUTextureView> textures[] = {{"cells", t.cells->view.get()}, {"gradients", t.gradients->view.get()}};
    p.marks.draw_into(frame, t.marks->view.get(), false, Resources{textures, {}, {}});
  }
  const Named<WGPUTextureView> textures[] = {{"marks", t.marks->view.get()},
                                             {"cells", t.cells->view.get()},
                                             {"gradients", t.gradients->view.get()},
                                             {"atlas", in.atlas}};
  const Named<WGPUSampler> samplers[] = {{"atlas_sampler", in.sampler}};
  // The output must be RGBA16Float, the format the glyph program was built for.
  p.glyphs.draw_into(frame, output.view.get(), false, Resources{textures, samplers, {}});
  return {};
}

}  // namespace qv::fx::contour_type
