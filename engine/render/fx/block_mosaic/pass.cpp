/*
 * Binds the compiled shader bundles to the cell table's two programs and tells the table how large
 * a cell is.
 */
#include "render/fx/block_mosaic/pass.h"

#include "block_mosaic_shaders.h"
#include "render/node/program.h"
#include "render/shared/cells/table_node.h"

namespace qv::fx::block_mosaic {

namespace {

constexpr std::string_view cells_path = "fx/block_mosaic/blockMosaicCells.wgsl";

constexpr CompiledBundles bundle{shaders::block_mosaic::find, "blockMosaic"};

}  // namespace

shared::TablePrograms make_programs(Gpu& gpu) {
  return shared::table_programs(gpu, bundle(cells_path), "fs_blockMosaic_cells", bundle(program_path), program_label,
                                rest_cell_bytes);
}

// Uses the packed block side, fallback and floor included, so table cells and drawn blocks share
// one grid.
double cell_side(const Blocks& b) { return b.params.grid.x; }

}  // namespace qv::fx::block_mosaic
