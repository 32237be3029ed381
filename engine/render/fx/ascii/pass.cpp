/*
 * Builds the effect's shader programs and records the render passes of one frame. grid_passes runs
 * first: it reduces the source to the cell grid, can smooth it over time and spread it into near
 * and far fields, and returns views of the results. Those views go into GlyphInputs for
 * draw_inverse or draw_forward, which write the output. Programs, targets and the smoothing
 * history live in structs the caller keeps between frames, and some program variants are built on
 * first use. A failed block write ends the function early with its error.
 */
#include "render/fx/ascii/pass.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <string>

#include "ascii_shaders.h"
#include "render/compiled_out/compiled_out.h"
#include "render/node/program.h"
#include "render/reuse/reuse.h"
#include "render/shared/cells/table_node.h"

namespace qv::fx::ascii {

namespace {

constexpr CompiledBundles source_of{shaders::ascii::find, "ascii"};

// Makes a program with a single colour target. The two flags are switched on in the shader text
// before it is compiled, the second on the result of the first, so one program can have both.
Effect fullscreen(Gpu& gpu, std::string_view path, std::string label, bool canvas = false, bool in_place = false) {
  const ShaderSource& s = source_of(path);
  std::string text = canvas ? set_flag(s.wgsl, "ASCII_MATTE_CANVAS", false, true) : std::string(s.wgsl);
  if (in_place) text = set_flag(text, "ASCII_SHADE_IN_PLACE", false, true);
  EffectDesc desc;
  desc.targets.resize(1);
  desc.label = std::move(label);
  return Effect::make(gpu, text, s.layout, std::move(desc), std::nullopt, 1, {}, false);
}

// A target of the right size is kept along with its contents, which the smoothing history relies
// on. Otherwise the old one is released before the new one is made, so views taken from the slot
// earlier must not be used afterwards.
void sized(Gpu& gpu, std::optional<Target>& slot, Size size, std::string_view label) {
  if (slot && slot->size == size) return;
  slot.reset();
  slot = gpu.texture(size, WGPUTextureFormat_RGBA16Float, label);
}

// In the order of the legs in grid_passes, which picks its program by the same index.
constexpr const char* spill_names[] = {"nearH", "nearV", "farH", "farV"};

}  // namespace

Programs make_programs(Gpu& gpu, bool table) {
  std::vector<Effect> spill;
  for (const char* name : spill_names)
    spill.push_back(fullscreen(gpu, "fx/ascii/asciiSpill.wgsl", std::string("qvstudio.ascii.spill.") + name));
  // The values follow the member order of Programs. The empty slots are the canvas, in-place and
  // shade programs, which draw_inverse fills when a frame first needs them.
  return Programs{fullscreen(gpu, "fx/ascii/asciiCells.wgsl", "qvstudio.ascii.cells"),
                  fullscreen(gpu, "fx/ascii/asciiSmooth.wgsl", "qvstudio.ascii.smooth"), std::move(spill),
                  fullscreen(gpu, "fx/ascii/ascii.wgsl", "qvstudio.ascii.glyphs"),
                  std::nullopt,
                  {},
                  std::nullopt,
                  shared::CellTable{"qvstudio.ascii.table", 32},
                  table};
}

Forward make_forward(Gpu& gpu) {
  const ShaderSource& fwd = source_of("fx/ascii/asciiForward.wgsl");
  EffectDesc desc;
  desc.label = "qvstudio.ascii.forward";
  BlendKey over;
  // Blending for premultiplied colour: source + destination x (1 - source alpha). A glyph of 0.3
  // at alpha 0.5 over 0.8 gives 0.3 + 0.4 = 0.7. Alpha adds up the same way, so the ink target
  // stays premultiplied until the last pass of draw_forward.
  over.color = {WGPUBlendOperation_Add, WGPUBlendFactor_One, WGPUBlendFactor_OneMinusSrcAlpha};
  over.alpha = over.color;
  desc.targets = {ColorTarget{WGPUTextureFormat_RGBA16Float, over, WGPUColorWriteMask_All}};
  desc.fragment_entry = "fs_glyph";
  return Forward{fullscreen(gpu, "fx/ascii/asciiPlate.wgsl", "qvstudio.ascii.plate"),
                 Effect::make(gpu, fwd.wgsl, fwd.layout, std::move(desc), std::string("vs_glyph"), 1, {}, false),
                 fullscreen(gpu, "fx/ascii/asciiUnpremultiply.wgsl", "qvstudio.ascii.unpremultiply"), std::nullopt,
                 std::nullopt};
}

// The returned views are plain handles owned by the targets in `t`. They hold until a later call
// resizes those targets, so fetch them anew each frame.
Result<GridViews> grid_passes(Gpu& gpu, Programs& p, GridTargets& t, Frame& frame, const Target& source, Size grid,
                              const blocks::ReduceParams& reduce, double smooth, double spill) {
  sized(gpu, t.cells, grid, "qvstudio.ascii.cellTarget");
  QV_TRY(p.cells.write("reduce", reduce));
  {
    const Named<WGPUTextureView> textures[] = {{"src", source.view.get()}};
    p.cells.draw_into(frame, t.cells->view.get(), false, Resources{textures, {}, {}});
  }
  WGPUTextureView current = t.cells->view.get();
  if (smooth > 0.001) {
    // Has to come before the two sized calls: once they have replaced the targets the sizes match
    // again, and empty textures would pass for last frame's grid.
    if (!t.smooth_a || !t.smooth_b || t.smooth_a->size != grid || t.smooth_b->size != grid) t.history_valid = false;
    sized(gpu, t.smooth_a, grid, "qvstudio.ascii.smoothA");
    sized(gpu, t.smooth_b, grid, "qvstudio.ascii.smoothB");
    blocks::SmoothParams s;
    // The second value tells the shader whether the history can be used; it is 0 on the first
    // smoothed frame and after a change of grid size.
    s.values = {smooth, t.history_valid ? 1.0 : 0.0, 0, 0};
    QV_TRY(p.smooth.write("smoothing", s));
    const Named<WGPUTextureView> textures[] = {{"fresh_tex", current}, {"history_tex", t.smooth_a->view.get()}};
    p.smooth.draw_into(frame, t.smooth_b->view.get(), false, Resources{textures, {}, {}});
    // A pass cannot sample the texture it renders to, so smoothing reads A and writes B. After the
    // swap A holds the newest grid, which is this frame's result and the next frame's history.
    std::swap(t.smooth_a, t.smooth_b);
    t.history_valid = true;
    current = t.smooth_a->view.get();
  } else {
    // Without this, turning smoothing back on would mix in a grid from before the pause.
    t.history_valid = false;
  }
  GridViews views{current, current, current};
  if (spill > 0.001) {
    sized(gpu, t.scratch, grid, "qvstudio.ascii.spillScratch");
    sized(gpu, t.near, grid, "qvstudio.ascii.spillNear");
    sized(gpu, t.far, grid, "qvstudio.ascii.spillFar");
    struct Leg {
      double x, y, radius;
      WGPUTextureView from, to;
    };
    // Horizontal and vertical blurs in turn, with radius 2 for near and 9 for far. The far pair
    // starts from the finished near field, so it widens a field already blurred, and scratch is
    // free again by then. The views are read after the sized calls, which may have replaced the
    // targets.
    const Leg legs[] = {{1, 0, 2, current, t.scratch->view.get()},
                        {0, 1, 2, t.scratch->view.get(), t.near->view.get()},
                        {1, 0, 9, t.near->view.get(), t.scratch->view.get()},
                        {0, 1, 9, t.scratch->view.get(), t.far->view.get()}};
    for (size_t i = 0; i < 4; ++i) {
      blocks::SpillParams s;
      s.direction = {legs[i].x, legs[i].y, legs[i].radius, 0};
      s.counts = {static_cast<double>(grid.width), static_cast<double>(grid.height), 0, 0};
      // Each leg has its own program, so its direction and radius do not overwrite those of
      // another leg in the same frame.
      QV_TRY(p.spill[i].write("spill", s));
      const Named<WGPUTextureView> textures[] = {{"field_tex", legs[i].from}};
      p.spill[i].draw_into(frame, legs[i].to, false, Resources{textures, {}, {}});
    }
    views.near = t.near->view.get();
    views.far = t.far->view.get();
  }
  return views;
}

Result<void> draw_inverse(Gpu& gpu, Programs& p, Frame& frame, const GlyphInputs& in, const Target& output,
                          const GlyphBlocks& b) {
  // The table holds every cell the shading clamps an index to: columns and
  // rows as the shader truncates the f32 counts.
  const auto side = [](double v) { return std::floor(std::max(static_cast<double>(static_cast<float>(v)), 1.0)); };
  const double columns = side(b.ascii.counts.x), rows = side(b.ascii.counts.y);
  const bool table = p.table_on && p.table.fits(gpu, columns, rows);
  const blocks::Vec4F32 rest_grid =
      shared::sized_rest_grid(gpu, p.table, table ? std::optional(std::array<double, 2>{columns, rows}) : std::nullopt);
  // With differing sizes the shader variant that reads a source of another size is needed.
  const bool canvas = in.source->size != output.size;
  Effect* program = &p.glyphs;
  if (!table) {
    // Index 0 is the plain twin and 1 the canvas twin. Both shade cells themselves, so the shade
    // pass below is skipped.
    program = &built_once(p.glyphs_in_place[canvas ? 1 : 0], [&] {
      return fullscreen(gpu, "fx/ascii/ascii.wgsl",
                        canvas ? "qvstudio.ascii.glyphs.canvas.inPlace" : "qvstudio.ascii.glyphs.inPlace", canvas,
                        true);
    });
  } else if (canvas) {
    if (!p.glyphs_canvas) p.glyphs_canvas = fullscreen(gpu, "fx/ascii/ascii.wgsl", "qvstudio.ascii.glyphs.canvas", true);
    program = &*p.glyphs_canvas;
  }
  const Named<WGPUTextureView> textures[] = {{"cell_tex", in.grid.cells},        {"atlas_tex", in.atlas},
                                             {"spill_near_tex", in.grid.near},   {"spill_far_tex", in.grid.far},
                                             {"src_tex", in.source->view.get()}, {"shape_tex", in.shape}};
  const Named<WGPUSampler> samplers[] = {{"atlas_sampler", in.sampler}};
  const Named<WGPUBuffer> buffers[] = {{"restCells", p.table.buffer()}};
  // The shade pass must be recorded before the glyph pass, which reads its cells from the table.
  // Both get the same ascii, field and restGrid values, so they agree on the cell layout.
  if (table) {
    Effect& shade = built_once(p.shade, [&] {
      return entry_program(gpu, source_of("fx/ascii/asciiTable.wgsl"), "qvstudio.ascii.shade", "fs_ascii_cells",
                           WGPUTextureFormat_R8Unorm);
    });
    QV_TRY(shade.write("ascii", b.ascii));
    QV_TRY(shade.write("field", b.field));
    QV_TRY(shade.write("restGrid", rest_grid));
    shade.draw_into(frame, p.table.grid(), false, Resources{textures, {}, buffers});
  }
  QV_TRY(program->write("ascii", b.ascii));
  QV_TRY(program->write("field", b.field));
  QV_TRY(program->write("restGrid", rest_grid));
  program->draw_into(frame, output.view.get(), false, Resources{textures, samplers, buffers});
  return {};
}

Result<void> draw_forward(Gpu& gpu, Forward& f, Frame& frame, const GlyphInputs& in, const Target& output, Size grid,
                          const GlyphBlocks& b) {
  sized(gpu, f.ink, output.size, "qvstudio.ascii.ink");
  Effect* plate = &f.plate;
  if (in.source->size != output.size) {
    if (!f.plate_canvas) f.plate_canvas = fullscreen(gpu, "fx/ascii/asciiPlate.wgsl", "qvstudio.ascii.plate.canvas", true);
    plate = &*f.plate_canvas;
  }
  // The block writes come before the ink pass is opened, so a failure returns without having
  // recorded it. The displace and moves blocks are used on this path alone; draw_inverse does not
  // write them.
  QV_TRY(plate->write("ascii", b.ascii));
  QV_TRY(f.glyphs.write("ascii", b.ascii));
  QV_TRY(f.glyphs.write("field", b.field));
  QV_TRY(f.glyphs.write("displace", b.displace));
  QV_TRY(f.glyphs.write("moves", b.moves));
  const Named<WGPUTextureView> plate_textures[] = {{"src_tex", in.source->view.get()}, {"cell_tex", in.grid.cells}};
  wgpu::BindGroup plate_group = plate->bind(Resources{plate_textures, {}, {}});
  const Named<WGPUTextureView> textures[] = {{"cell_tex", in.grid.cells},      {"atlas_tex", in.atlas},
                                             {"spill_near_tex", in.grid.near}, {"spill_far_tex", in.grid.far},
                                             {"shape_tex", in.shape}};
  const Named<WGPUSampler> samplers[] = {{"atlas_sampler", in.sampler}};
  wgpu::BindGroup glyph_group = f.glyphs.bind(Resources{textures, samplers, {}});
  // Multiplied in 64 bits, since 65536 x 65536 would wrap to 0 in 32. The instance count is then
  // capped at the largest uint32_t.
  const uint64_t cells = static_cast<uint64_t>(grid.width) * grid.height;
  const uint32_t instances = cells > 0xffffffffu ? 0xffffffffu : static_cast<uint32_t>(cells);
  frame.pass("qvstudio.ascii.ink", f.ink->view.get(), false, [&](WGPURenderPassEncoder pass) {
    // The plate is one full-screen triangle and goes first, because the glyph quads blend over
    // what is already there. Each quad is two triangles, hence 6 vertices, with one instance per
    // cell.
    plate->encode(pass, plate_group.get(), 3, 1);
    f.glyphs.encode(pass, glyph_group.get(), 6, instances);
  });
  const Named<WGPUTextureView> ink[] = {{"src", f.ink->view.get()}};
  // Runs after the ink pass has ended, since it samples the ink target, and turns the
  // premultiplied colour back into straight colour for the output.
  f.unpremultiply.draw_into(frame, output.view.get(), false, Resources{ink, {}, {}});
  return {};
}

}  // namespace qv::fx::ascii
