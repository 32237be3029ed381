#include "render/fx/grid_glyph/pass.h"

#include <algorithm>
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

// The largest table: 64 MiB of cells.
constexpr uint64_t max_table_cells = uint64_t{1} << 20;

struct TableGrid {
  uint32_t columns, rows;
};

// The table's columns and rows, or nothing when it cannot stand in for the
// in-place cells: the cells must stay home (the shader's own tests, in f32)
// and the values be finite. A sample point lies in [0, size), so the f32
// quotient of its cell lies at most one above that of the size: two spare
// columns and rows hold every cell a sample falls in.
std::optional<TableGrid> table_grid(Gpu& gpu, const Blocks& b) {
  if (static_cast<float>(b.moves.head.y) > 0.001f || static_cast<float>(b.field.f2.y) > 0.001f) return std::nullopt;
  const double c = static_cast<float>(b.gg.glyph0.x);
  const double w = static_cast<float>(b.gg.size.x), h = static_cast<float>(b.gg.size.y);
  if (!std::isfinite(c) || !(c > 0) || !std::isfinite(w) || !std::isfinite(h) || !(w >= 1) || !(h >= 1))
    return std::nullopt;
  const double columns = std::floor(w / c) + 2, rows = std::floor(h / c) + 2;
  WGPULimits limits{};
  wgpuDeviceGetLimits(gpu.device(), &limits);
  const double side = limits.maxTextureDimension2D;
  if (!(columns <= side && rows <= side)) return std::nullopt;
  const double cells = columns * rows;
  if (cells > static_cast<double>(max_table_cells) ||
      cells * static_cast<double>(table_cell_bytes) > static_cast<double>(limits.maxStorageBufferBindingSize))
    return std::nullopt;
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
                  std::nullopt,
                  {},
                  0,
                  std::nullopt};
}

Result<void> draw(Programs& p, Frame& frame, const Target& source, const Target& output, const Blocks& b) {
  const bool same = source.size == output.size;
  const Named<WGPUTextureView> textures[] = {{"src_tex", source.view.get()}};
  const std::optional<TableGrid> grid = same ? table_grid(*p.gpu, b) : std::nullopt;
  if (!grid) {
    if (same && !p.scale1) p.scale1 = program(*p.gpu, scale1_path, "qvstudio.gridGlyph.1.walk");
    Effect& program = same ? *p.scale1 : p.main;
    QV_TRY(program.write("gg", b.gg));
    QV_TRY(program.write("field", b.field));
    QV_TRY(program.write("moves", b.moves));
    program.draw_into(frame, output.view.get(), false, Resources{textures, {}, {}});
    return {};
  }

  const uint64_t cells = uint64_t{grid->columns} * grid->rows;
  if (!p.table || p.table_capacity < cells) {
    p.table = p.gpu->buffer(cells * table_cell_bytes, WGPUBufferUsage_Storage, "qvstudio.gridGlyph.table");
    p.table_capacity = cells;
  }
  // Texels beyond the columns and rows write nothing.
  if (!p.grid || p.grid->size.width < grid->columns || p.grid->size.height < grid->rows) {
    const Size want{p.grid ? std::max(p.grid->size.width, grid->columns) : grid->columns,
                    p.grid ? std::max(p.grid->size.height, grid->rows) : grid->rows};
    p.grid = p.gpu->texture(want, WGPUTextureFormat_R8Unorm, "qvstudio.gridGlyph.table.grid");
  }
  blocks::Vec4F32 table;
  table.value = {static_cast<double>(grid->columns), static_cast<double>(grid->rows), 0, 0};
  const Named<WGPUBuffer> buffers[] = {{"ggCells", p.table.get()}};
  const Resources resources{textures, {}, buffers};
  for (Effect* program : {&p.cells, &p.rest}) {
    QV_TRY(program->write("gg", b.gg));
    QV_TRY(program->write("field", b.field));
    QV_TRY(program->write("moves", b.moves));
    QV_TRY(program->write("ggTable", table));
  }
  p.cells.draw_into(frame, p.grid->view.get(), false, resources);
  p.rest.draw_into(frame, output.view.get(), false, resources);
  return {};
}

}  // namespace qv::fx::grid_glyph
