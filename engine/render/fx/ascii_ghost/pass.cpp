/*
 * Records one frame of the ascii ghost effect as a chain of passes, each reading what an earlier
 * one drew. The source is reduced to a cell texture and blurred in two legs; the cell texture then
 * feeds an optional table of glyph records, and the last pass joins picture, cells, bloom, atlas
 * and table into the output. Textures and the table live in Targets and are kept from frame to
 * frame while their sizes hold.
 */
#include "render/fx/ascii_ghost/pass.h"

#include <string>

#include "ascii_ghost_shaders.h"
#include "render/node/program.h"
#include "render/reuse/reuse.h"

namespace qv::fx::ascii_ghost {

namespace {

constexpr std::string_view table_path = "fx/ascii_ghost/asciiGhostTable.wgsl";

Effect program(Gpu& gpu, std::string_view path, std::string label) {
  return compiled_program(gpu, shaders::ascii_ghost::find(path), "asciiGhost", path, label);
}

// Only the size is compared, as the format is fixed. The old texture is let go before the new one
// is made, so this slot does not hold both at once.
void sized(Gpu& gpu, std::optional<Target>& slot, Size size, std::string_view label) {
  if (slot && slot->size == size) return;
  slot.reset();
  slot = gpu.texture(size, WGPUTextureFormat_RGBA16Float, label);
}

}  // namespace

Programs make_programs(Gpu& gpu) {
  // The order must follow the members of Programs: all are Effects, so a swap would still compile.
  // The blur bundle is built twice because each leg keeps its own "blur" block within a frame.
  return Programs{program(gpu, "fx/ascii_ghost/asciiGhostCells.wgsl", "qvstudio.asciiGhost.cells"),
                  program(gpu, "fx/ascii_ghost/asciiGhostBlur.wgsl", "qvstudio.asciiGhost.blurH"),
                  program(gpu, "fx/ascii_ghost/asciiGhostBlur.wgsl", "qvstudio.asciiGhost.blurV"),
                  program(gpu, "fx/ascii_ghost/asciiGhost.wgsl", "qvstudio.asciiGhost.ghost"),
                  program(gpu, "fx/ascii_ghost/asciiGhostScale1.wgsl", "qvstudio.asciiGhost.ghost1"),
                  entry_program(gpu, compiled_in(shaders::ascii_ghost::find(table_path), "asciiGhost", table_path),
                                "qvstudio.asciiGhost.table", "fs_table", WGPUTextureFormat_R8Unorm)};
}

Result<void> draw(Gpu& gpu, Programs& p, Targets& t, Frame& frame, const Inputs& in, const Target& output, Size grid,
                  Size bloom, const Blocks& b) {
  sized(gpu, t.cells, grid, "qvstudio.asciiGhost.cells");
  sized(gpu, t.bloom_a, bloom, "qvstudio.asciiGhost.bloomA");
  sized(gpu, t.bloom_b, bloom, "qvstudio.asciiGhost.bloomB");
  const Named<WGPUSampler> samplers[] = {{"src_sampler", in.sampler}};

  QV_TRY(p.cells.write("ag", b.ag));
  {
    const Named<WGPUTextureView> textures[] = {{"src", in.source->view.get()}};
    p.cells.draw_into(frame, t.cells->view.get(), false, Resources{textures, samplers, {}});
  }
  QV_TRY(p.blur_h.write("blur", b.blur_h));
  {
    const Named<WGPUTextureView> textures[] = {{"src", in.source->view.get()}};
    p.blur_h.draw_into(frame, t.bloom_a->view.get(), false, Resources{textures, samplers, {}});
  }
  QV_TRY(p.blur_v.write("blur", b.blur_v));
  {
    // The second leg reads the first leg's target, so the two cannot change places or share one
    // texture.
    const Named<WGPUTextureView> textures[] = {{"src", t.bloom_a->view.get()}};
    p.blur_v.draw_into(frame, t.bloom_b->view.get(), false, Resources{textures, samplers, {}});
  }
  WGPUBuffer table = nullptr;
  // The table pass reads the cell texture, so it comes after the cells pass. At 32 bytes a record,
  // a 161 x 60 grid holds 9,660 records, or 309,120 bytes.
  if (t.use_table && t.table.fits(gpu, grid.width, grid.height)) {
    t.table.size_for(gpu, grid.width, grid.height);
    // Asked for after size_for, so that it is the buffer that matches this grid.
    table = t.table.buffer();
    QV_TRY(p.table.write("ag", b.ag));
    QV_TRY(p.table.write("moves", b.moves));
    QV_TRY(p.table.write("field", b.field));
    const Named<WGPUTextureView> textures[] = {{"cell_tex", t.cells->view.get()}};
    const Named<WGPUBuffer> buffers[] = {{"ag_table", table}};
    p.table.draw_into(frame, t.table.grid(), false, Resources{textures, {}, buffers});
  } else {
    // Made on first need and then kept, since the composition binds "ag_table" on both paths.
    if (!t.no_table) t.no_table = gpu.buffer(table_cell_bytes, WGPUBufferUsage_Storage, "qvstudio.asciiGhost.noTable");
    table = t.no_table.get();
  }
  // The choice rests on the picture's size, not the source's. Only the chosen program gets its
  // blocks written, so the choice must come before the writes.
  Effect& ghost = in.picture->size == output.size ? p.ghost1 : p.ghost;
  QV_TRY(ghost.write("ag", b.ag));
  QV_TRY(ghost.write("moves", b.moves));
  QV_TRY(ghost.write("field", b.field));
  const Named<WGPUTextureView> textures[] = {{"src", in.picture->view.get()},
                                             {"cell_tex", t.cells->view.get()},
                                             {"bloom_tex", t.bloom_b->view.get()},
                                             {"atlas_tex", in.atlas}};
  const Named<WGPUSampler> atlas_samplers[] = {{"atlas_sampler", in.sampler}};
  const Named<WGPUBuffer> buffers[] = {{"ag_table", table}};
  ghost.draw_into(frame, output.view.get(), false, Resources{textures, atlas_samplers, buffers});
  return {};
}

}  // namespace qv::fx::ascii_ghost
