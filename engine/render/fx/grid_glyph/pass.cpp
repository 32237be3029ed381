#include "render/fx/grid_glyph/pass.h"

#include <cmath>
#include <string>

#include "grid_glyph_shaders.h"
#include "render/fx/grid_glyph/params.h"
#include "render/node/program.h"
#include "render/reuse/reuse.h"

namespace qv::fx::grid_glyph {

namespace {

Effect program(Gpu& gpu, std::string_view path, std::string label) {
  return compiled_program(gpu, shaders::grid_glyph::find(path), "gridGlyph", path, label);
}

Effect table_program(Gpu& gpu, std::string_view path, std::string label, std::string entry,
                     WGPUTextureFormat format) {
  return entry_program(gpu, compiled_in(shaders::grid_glyph::find(path), "gridGlyph", path), std::move(label),
                       std::move(entry), format);
}

struct TableGrid {
  uint32_t columns, rows;
};

// The table's columns and rows, or nothing when it cannot stand in for the
// in-place cells: the cells must stay home (the shader's own tests, in f32)
// and the values be finite. A sample point lies in [0, size), so the f32
// quotient of its cell lies at most one above that of the size: two spare
// columns and rows hold every cell a sample falls in.
std::optional<TableGrid> table_grid(Gpu& gpu, const shared::CellTable& table, const Blocks& b) {
  if (static_cast<float>(b.moves.head.y) > 0.001f || static_cast<float>(b.field.f2.y) > 0.001f) return std::nullopt;
  const double c = static_cast<float>(b.gg.glyph0.x);
  const double w = static_cast<float>(b.gg.size.x), h = static_cast<float>(b.gg.size.y);
  if (!std::isfinite(c) || !(c > 0) || !std::isfinite(w) || !std::isfinite(h) || !(w >= 1) || !(h >= 1))
    return std::nullopt;
  const double columns = std::floor(w / c) + 2, rows = std::floor(h / c) + 2;
  if (!table.fits(gpu, columns, rows)) return std::nullopt;
  return TableGrid{static_cast<uint32_t>(columns), static_cast<uint32_t>(rows)};
}

}  // namespace

Programs make_programs(Gpu& gpu) {
  return Programs{&gpu,
                  program(gpu, main_path, "qvstudio.gridGlyph"),
                  table_program(gpu, cells_path, "qvstudio.gridGlyph.cells", "fs_gridglyph_cells",
                                WGPUTextureFormat_R8Unorm),
                  table_program(gpu, rest_path, "qvstudio.gridGlyph.1", "fs_gridglyph_rest",
                                WGPUTextureFormat_RGBA16Float),
                  program(gpu, scale1_path, "qvstudio.gridGlyph.1.walk"),
                  shared::CellTable("qvstudio.gridGlyph.table", table_cell_bytes)};
}

Result<void> draw(Programs& p, Frame& frame, const Target& source, const Target& output, const Blocks& b) {
  const bool same = source.size == output.size;
  const Named<WGPUTextureView> textures[] = {{"src_tex", source.view.get()}};
  const std::optional<TableGrid> grid = same && p.table_on ? table_grid(*p.gpu, p.table, b) : std::nullopt;
  if (!grid) {
    Effect& program = same ? p.scale1 : p.main;
    QV_TRY(program.write("gg", b.gg));
    QV_TRY(program.write("field", b.field));
    QV_TRY(program.write("moves", b.moves));
    program.draw_into(frame, output.view.get(), false, Resources{textures, {}, {}});
    return {};
  }

  p.table.size_for(*p.gpu, grid->columns, grid->rows);
  blocks::Vec4F32 table;
  table.value = {static_cast<double>(grid->columns), static_cast<double>(grid->rows), 0, 0};
  const Named<WGPUBuffer> buffers[] = {{"ggCells", p.table.buffer()}};
  const Resources resources{textures, {}, buffers};
  for (Effect* program : {&p.cells, &p.rest}) {
    QV_TRY(program->write("gg", b.gg));
    QV_TRY(program->write("field", b.field));
    QV_TRY(program->write("moves", b.moves));
    QV_TRY(program->write("ggTable", table));
  }
  p.cells.draw_into(frame, p.table.grid(), false, resources);
  p.rest.draw_into(frame, output.view.get(), false, resources);
  return {};
}

}  // namespace qv::fx::grid_glyph
