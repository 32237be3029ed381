// A node of two passes a frame over a `CellTable` of square cells from cell
// (0, 0): a cells program ("params", "restGrid", and "moves" and "field"
// where it reads them) fills one record per cell, then a pixel program (the same blocks, "src" and
// "restCells") draws every pixel from its cell's record and works a cell
// beyond the table out in place. Where no table fits (values that are not
// finite, a grid too large) the table is empty and every pixel works its cell
// out in place, with the same pixels. Owned by one effect instance; one
// thread at a time.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "render/effect/effect.h"
#include "render/gpu/gpu.h"
#include "render/node/frame.h"
#include "render/node/program.h"
#include "render/shared/cells/cell_table.h"
#include "render/uniform/blocks/shared.h"

namespace qv::shared {

struct TablePrograms {
  Effect cells;  // drawn over the table's r8unorm grid
  Effect pixels;
  CellTable table;
};

// The cells program "<label>.cells" (fragment entry `cells_entry` of
// `cells`), the pixel program `label` (the first entries of `pixels`) and a
// table "<label>.table" of `record_bytes` records.
inline TablePrograms table_programs(Gpu& gpu, const ShaderSource& cells, std::string cells_entry,
                                    const ShaderSource& pixels, std::string_view label, uint64_t record_bytes) {
  return TablePrograms{
      entry_program(gpu, cells, std::string(label) + ".cells", std::move(cells_entry), WGPUTextureFormat_R8Unorm),
      Effect::create(gpu, pixels.wgsl, pixels.layout, std::string(label)),
      CellTable(std::string(label) + ".table", record_bytes)};
}

// The table's columns and rows for cells of side `cell` over an output of
// `width` x `height` pixels (f32 values), or nothing. Pixel centres lie in
// (0, size), so the f32 quotient floor(p / cell) lies from 0 to
// floor(size / cell) + 1.
inline std::optional<std::array<double, 2>> table_from_origin(Gpu& gpu, const CellTable& table, double cell,
                                                              double width, double height) {
  for (double v : {cell, width, height})
    if (!std::isfinite(v)) return std::nullopt;
  if (!(cell > 0) || !(width >= 1 && height >= 1)) return std::nullopt;
  const double columns = std::floor(width / cell) + 2, rows = std::floor(height / cell) + 2;
  if (!table.fits(gpu, columns, rows)) return std::nullopt;
  return std::array<double, 2>{columns, rows};
}

// Sizes `table` for `grid` (one record when there is none) and answers the
// "restGrid" block: {0, 0, columns, rows}, all zeros when there is no grid.
inline blocks::Vec4F32 sized_rest_grid(Gpu& gpu, CellTable& table, const std::optional<std::array<double, 2>>& grid) {
  const std::array<double, 2> extent = grid.value_or(std::array<double, 2>{0, 0});
  table.size_for(gpu, std::max<uint32_t>(1, static_cast<uint32_t>(extent[0])),
                 std::max<uint32_t>(1, static_cast<uint32_t>(extent[1])));
  blocks::Vec4F32 rest_grid;
  rest_grid.value = {0, 0, extent[0], extent[1]};
  return rest_grid;
}

// `Blocks` holds `params` (whose `size` starts with the output's width and
// height), `moves` and `field`.
template <class Blocks>
class TableNode final : public FramedNode {
 public:
  using Pack = Blocks (*)(const params::Params& params, Size source, Size output, const StepClock& clock,
                          const FrameStart& start);
  // The side of a cell in output pixels.
  using Side = double (*)(const Blocks& b);

  // `table` false: always the empty table.
  TableNode(std::string_view id, params::KeyList keys, TablePrograms programs, Pack pack, Side side, bool table)
      : FramedNode(id, keys), programs_(std::move(programs)), pack_(pack), side_(side), table_on_(table) {}

  Result<void> draw_frame(Gpu& gpu, Frame& frame, const Target& source, const Target& output,
                          const params::Params& params, const StepClock& clock, const FrameStart& start) override {
    const Blocks b = pack_(params, source.size, output.size, clock, start);
    const std::optional<std::array<double, 2>> grid =
        table_on_ ? table_from_origin(gpu, programs_.table, static_cast<float>(side_(b)),
                                      static_cast<float>(b.params.size.x), static_cast<float>(b.params.size.y))
                  : std::nullopt;
    const blocks::Vec4F32 rest_grid = sized_rest_grid(gpu, programs_.table, grid);
    for (Effect* program : {&programs_.cells, &programs_.pixels}) {
      if (program == &programs_.cells && !grid) continue;
      QV_TRY(program->write("params", b.params));
      QV_TRY(program->write("restGrid", rest_grid));
      // A cells program that never reads the moves or the field has no slot for them.
      if (program->uniforms().find("moves")) QV_TRY(program->write("moves", b.moves));
      if (program->uniforms().find("field")) QV_TRY(program->write("field", b.field));
    }
    const Named<WGPUTextureView> textures[] = {{"src", source.view.get()}};
    const Named<WGPUBuffer> buffers[] = {{"restCells", programs_.table.buffer()}};
    const Resources resources{textures, {}, buffers};
    if (grid) programs_.cells.draw_into(frame, programs_.table.grid(), false, resources);
    programs_.pixels.draw_into(frame, output.view.get(), false, resources);
    return {};
  }

 private:
  TablePrograms programs_;
  Pack pack_;
  Side side_;
  bool table_on_;
};

}  // namespace qv::shared
