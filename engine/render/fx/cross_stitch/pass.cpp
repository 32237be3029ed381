/*
 * Draws one frame of square stitch or needlepoint, choosing programs by pixel scale and by whether
 * the source and output sizes match. Square stitch on matching sizes is a single pass; the other
 * paths first render a cell map and then a look pass that reads it. Programs beyond the first are
 * built on demand and kept, as are the map textures. Parameter blocks are written before any pass
 * is recorded, so a failed write returns without drawing.
 */
#include "render/fx/cross_stitch/pass.h"

#include <algorithm>
#include <string>
#include <vector>

#include "cross_stitch_shaders.h"
#include "render/node/frame.h"
#include "render/node/program.h"
#include "render/shared/data_target/data_target.h"

namespace qv::fx::cross_stitch {

namespace {

// `format` must be that of the target the program draws into. `unfilterable` names the texture
// bindings to be declared as such, needed for rgba32float maps, which WebGPU does not filter by
// default.
Effect program(Gpu& gpu, std::string_view module, std::string_view label, std::string_view entry,
               WGPUTextureFormat format, std::vector<std::string> unfilterable) {
  const std::string path = "fx/cross_stitch/" + std::string(module) + ".wgsl";
  const ShaderSource& s = compiled_in(shaders::cross_stitch::find(path), "crossStitch", path);
  return entry_program(gpu, s, std::string(label), std::string(entry), format, unfilterable);
}

// Builds the program on the first call for this slot and returns the kept one afterwards. The
// other arguments count only on that first call, so a slot must be used with one set of them.
Effect& made(std::optional<Effect>& slot, Gpu& gpu, std::string_view module, std::string_view label,
             std::string_view entry, WGPUTextureFormat format = WGPUTextureFormat_RGBA16Float,
             std::vector<std::string> unfilterable = {}) {
  return built_once(slot, [&] { return program(gpu, module, label, entry, format, std::move(unfilterable)); });
}

// `cells` may be null: the binding is then left out, which suits only programs that declare no
// "cells".
void pass(Effect& e, Frame& frame, const Target& into, const Target& source, const Target* cells) {
  std::vector<Named<WGPUTextureView>> textures{{"src", source.view.get()}};
  if (cells) textures.push_back({"cells", cells->view.get()});
  e.draw_into(frame, into.view.get(), false, Resources{textures, {}, {}});
}

}  // namespace

Programs::Programs(Gpu& gpu)
    : square_(program(gpu, "crossStitch", "qvstudio.fx.crossStitch", "fs_crossstitch", WGPUTextureFormat_RGBA16Float,
                      {})),
      stand_in_(gpu.texture({1, 1}, WGPUTextureFormat_RGBA32Float, "qvstudio.crossStitch.cells.standIn")) {}

Result<void> Programs::draw_square(Gpu& gpu, Frame& frame, const Target& source, const Target& output,
                                   const Blocks& b) {
  // Read from the packed record, so the choice of program agrees with the scale the shader
  // receives.
  const bool fine = b.record.full.hdr.y < fine_threshold;
  if (source.size == output.size) {
    Effect& look = fine ? made(fine_, gpu, "crossStitch", "qvstudio.fx.crossStitch.fine", "fs_crossstitch_fine")
                        : square_;
    QV_TRY(look.write("params", b.record.square()));
    QV_TRY(look.write("field", b.field));
    QV_TRY(look.write("moves", b.moves));
    pass(look, frame, output, source, nullptr);
    return {};
  }
  // The map follows the cell size and the output, so it can change from frame to frame.
  const Size map = cell_map_size(output.size, b.record.full.cell.x);
  data_target::ensure_data_target(gpu, cell_map_, map, WGPUTextureFormat_RGBA32Float, "qvstudio.crossStitch.cells");
  Effect& cells = made(cells_canvas_, gpu, "crossStitchCanvas", "qvstudio.fx.crossStitch.cells.canvas", "fs_cells",
                       WGPUTextureFormat_RGBA32Float, {"cells"});
  QV_TRY(cells.write("params", b.record.square_canvas()));
  Effect& look = fine ? made(canvas_fine_, gpu, "crossStitchCanvas", "qvstudio.fx.crossStitch.canvas.fine",
                             "fs_crossstitch_fine", WGPUTextureFormat_RGBA16Float, {"cells"})
                      : made(canvas_, gpu, "crossStitchCanvas", "qvstudio.fx.crossStitch.canvas", "fs_crossstitch",
                             WGPUTextureFormat_RGBA16Float, {"cells"});
  QV_TRY(look.write("params", b.record.square_canvas()));
  QV_TRY(look.write("field", b.field));
  QV_TRY(look.write("moves", b.moves));
  pass(cells, frame, *cell_map_, source, &stand_in_);
  pass(look, frame, output, source, &*cell_map_);
  return {};
}

Result<void> Programs::draw_needle(Gpu& gpu, Frame& frame, const Target& source, const Target& output, Blocks& b,
                                   const params::Get& params, Size lattice, bool moves_live) {
  // Three texels per lattice column, so 88 columns need 264. The product is taken in 64 bits and
  // capped at the largest 32-bit value, so it can't wrap to a small width.
  const uint32_t need_w = static_cast<uint32_t>(std::min<uint64_t>(uint64_t{3} * lattice.width, 4294967295u));
  Size size{need_w, lattice.height};
  // The map only grows. One that already covers the lattice is kept at its size; otherwise each
  // side takes the larger value, so 264 x 50 asked for 300 x 40 becomes 300 x 50.
  if (needle_map_ && needle_map_->size.width >= size.width && needle_map_->size.height >= size.height) {
    size = needle_map_->size;
  } else if (needle_map_) {
    size = {std::max(size.width, needle_map_->size.width), std::max(size.height, needle_map_->size.height)};
  }
  data_target::ensure_data_target(gpu, needle_map_, size, WGPUTextureFormat_RGBA16Float,
                                  "qvstudio.crossStitch.needle.cells");
  // Packed only now because the record carries the texture's real size, which may exceed what this
  // lattice needs. This fills `b.record` in place and must precede the params writes below.
  pack_needle(params, lattice, size, moves_live, b.record);
  const bool canvas = !(source.size == output.size);
  Effect& cells = canvas ? made(needle_cells_canvas_, gpu, "crossStitchNeedleCellsCanvas",
                                "qvstudio.fx.crossStitch.needleCells.canvas", "fs_needle_cells")
                         : made(needle_cells_, gpu, "crossStitchNeedleCells", "qvstudio.fx.crossStitch.needleCells",
                                "fs_needle_cells");
  Effect& cloth = canvas ? made(needle_canvas_, gpu, "crossStitchNeedleCanvas", "qvstudio.fx.crossStitch.needle.canvas",
                                "fs_needle")
                         : made(needle_, gpu, "crossStitchNeedle", "qvstudio.fx.crossStitch.needle", "fs_needle");
  // The canvas programs take the whole record, the same-size ones the shorter needlepoint layout;
  // each block must match its program.
  if (canvas) {
    QV_TRY(cells.write("params", b.record.full));
    QV_TRY(cloth.write("params", b.record.full));
  } else {
    QV_TRY(cells.write("params", b.record.needle()));
    QV_TRY(cloth.write("params", b.record.needle()));
  }
  // Only the cell pass receives the field; the cloth pass gets its effect through the map.
  QV_TRY(cells.write("field", b.field));
  QV_TRY(cells.write("moves", b.moves));
  QV_TRY(cloth.write("moves", b.moves));
  // The cloth reads the map, so the cell pass has to come first.
  pass(cells, frame, *needle_map_, source, nullptr);
  pass(cloth, frame, output, source, &*needle_map_);
  return {};
}

}  // namespace qv::fx::cross_stitch
