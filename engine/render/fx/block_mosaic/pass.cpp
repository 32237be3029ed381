#include "render/fx/block_mosaic/pass.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>

#include "block_mosaic_shaders.h"
#include "render/node/program.h"

namespace qv::fx::block_mosaic {

namespace {

constexpr std::string_view cells_path = "fx/block_mosaic/blockMosaicCells.wgsl";

constexpr CompiledBundles bundle{shaders::block_mosaic::find, "blockMosaic"};

// The table's columns and rows from block (0, 0), or nothing when it cannot
// stand in for the in-place blocks (values that are not finite, a grid too
// large). Pixel centres lie in (0, size), so the f32 quotient floor(p /
// block) lies from 0 to floor(size / block) + 1; a block beyond the table is
// worked out in place.
std::optional<std::array<double, 2>> table_grid(Gpu& gpu, const shared::CellTable& table,
                                                const blocks::BlockMosaicParams& p) {
  const double block = static_cast<float>(p.grid.x);
  const double w = static_cast<float>(p.size.x), h = static_cast<float>(p.size.y);
  for (double v : {block, w, h})
    if (!std::isfinite(v)) return std::nullopt;
  if (!(block > 0) || !(w >= 1 && h >= 1)) return std::nullopt;
  const double columns = std::floor(w / block) + 2, rows = std::floor(h / block) + 2;
  if (!table.fits(gpu, columns, rows)) return std::nullopt;
  return std::array<double, 2>{columns, rows};
}

}  // namespace

Programs make_programs(Gpu& gpu) {
  return Programs{entry_program(gpu, bundle(cells_path), std::string(program_label) + ".cells",
                                "fs_blockMosaic_cells", WGPUTextureFormat_R8Unorm),
                  compiled_program(gpu, shaders::block_mosaic::find(program_path), "blockMosaic", program_path,
                                   program_label),
                  shared::CellTable(std::string(program_label) + ".table", rest_cell_bytes)};
}

Result<void> draw(Gpu& gpu, Programs& programs, Frame& frame, const Target& source, const Target& output,
                  const Blocks& b) {
  const std::optional<std::array<double, 2>> grid =
      programs.table_on ? table_grid(gpu, programs.table, b.params) : std::nullopt;
  // No table: an empty grid, so that every pixel works its block out in place.
  const std::array<double, 2> extent = grid.value_or(std::array<double, 2>{0, 0});
  programs.table.size_for(gpu, std::max<uint32_t>(1, static_cast<uint32_t>(extent[0])),
                          std::max<uint32_t>(1, static_cast<uint32_t>(extent[1])));
  blocks::Vec4F32 rest_grid;
  rest_grid.value = {0, 0, extent[0], extent[1]};
  if (grid) {
    QV_TRY(programs.cells.write("params", b.params));
    QV_TRY(programs.cells.write("restGrid", rest_grid));
  }
  QV_TRY(programs.pixels.write("params", b.params));
  QV_TRY(programs.pixels.write("moves", b.moves));
  QV_TRY(programs.pixels.write("field", b.field));
  QV_TRY(programs.pixels.write("restGrid", rest_grid));
  const Named<WGPUTextureView> textures[] = {{"src", source.view.get()}};
  const Named<WGPUBuffer> buffers[] = {{"restCells", programs.table.buffer()}};
  const Resources resources{textures, {}, buffers};
  if (grid) programs.cells.draw_into(frame, programs.table.grid(), false, resources);
  programs.pixels.draw_into(frame, output.view.get(), false, resources);
  return {};
}

}  // namespace qv::fx::block_mosaic
