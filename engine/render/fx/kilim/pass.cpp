#include "render/fx/kilim/pass.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>

#include "kilim_shaders.h"
#include "render/node/program.h"

namespace qv::fx::kilim {

namespace {

constexpr std::string_view cells_path = "fx/kilim/kilimCells.wgsl";

constexpr CompiledBundles bundle{shaders::kilim::find, "kilim"};

// The table's columns and rows from cell (0, 0), or nothing when it cannot
// stand in for the in-place cells (values that are not finite, a grid too
// large). Pixel centres lie in (0, size), so the f32 quotient floor(p /
// stitch) lies from 0 to floor(size / stitch) + 1; a cell beyond the table is
// worked out in place.
std::optional<std::array<double, 2>> table_grid(Gpu& gpu, const shared::CellTable& table,
                                                const blocks::KilimParams& p) {
  const double stitch = static_cast<float>(p.weave.x);
  const double w = static_cast<float>(p.size.x), h = static_cast<float>(p.size.y);
  for (double v : {stitch, w, h})
    if (!std::isfinite(v)) return std::nullopt;
  if (!(stitch > 0) || !(w >= 1 && h >= 1)) return std::nullopt;
  const double columns = std::floor(w / stitch) + 2, rows = std::floor(h / stitch) + 2;
  if (!table.fits(gpu, columns, rows)) return std::nullopt;
  return std::array<double, 2>{columns, rows};
}

}  // namespace

Programs make_programs(Gpu& gpu) {
  return Programs{entry_program(gpu, bundle(cells_path), std::string(program_label) + ".cells",
                                "fs_kilim_cells", WGPUTextureFormat_R8Unorm),
                  compiled_program(gpu, shaders::kilim::find(program_path), "kilim", program_path,
                                   program_label),
                  shared::CellTable(std::string(program_label) + ".table", rest_cell_bytes)};
}

Result<void> draw(Gpu& gpu, Programs& programs, Frame& frame, const Target& source, const Target& output,
                  const Blocks& b) {
  const std::optional<std::array<double, 2>> grid =
      programs.table_on ? table_grid(gpu, programs.table, b.params) : std::nullopt;
  // No table: an empty grid, so that every pixel works its cell out in place.
  const std::array<double, 2> extent = grid.value_or(std::array<double, 2>{0, 0});
  programs.table.size_for(gpu, std::max<uint32_t>(1, static_cast<uint32_t>(extent[0])),
                          std::max<uint32_t>(1, static_cast<uint32_t>(extent[1])));
  blocks::Vec4F32 rest_grid;
  rest_grid.value = {0, 0, extent[0], extent[1]};
  for (Effect* program : {&programs.cells, &programs.pixels}) {
    if (program == &programs.cells && !grid) continue;
    QV_TRY(program->write("params", b.params));
    QV_TRY(program->write("moves", b.moves));
    QV_TRY(program->write("field", b.field));
    QV_TRY(program->write("restGrid", rest_grid));
  }
  const Named<WGPUTextureView> textures[] = {{"src", source.view.get()}};
  const Named<WGPUBuffer> buffers[] = {{"restCells", programs.table.buffer()}};
  const Resources resources{textures, {}, buffers};
  if (grid) programs.cells.draw_into(frame, programs.table.grid(), false, resources);
  programs.pixels.draw_into(frame, output.view.get(), false, resources);
  return {};
}

}  // namespace qv::fx::kilim
