#include "render/fx/block_mosaic/pass.h"

#include <string>

#include "block_mosaic_shaders.h"
#include "render/node/program.h"

namespace qv::fx::block_mosaic {

namespace {

constexpr std::string_view cells_path = "fx/block_mosaic/blockMosaicCells.wgsl";

constexpr CompiledBundles bundle{shaders::block_mosaic::find, "blockMosaic"};

}  // namespace

shared::TablePrograms make_programs(Gpu& gpu) {
  return shared::TablePrograms{entry_program(gpu, bundle(cells_path), std::string(program_label) + ".cells",
                                             "fs_blockMosaic_cells", WGPUTextureFormat_R8Unorm),
                               compiled_program(gpu, shaders::block_mosaic::find(program_path), "blockMosaic", program_path,
                                                program_label),
                               shared::CellTable(std::string(program_label) + ".table", rest_cell_bytes)};
}

double cell_side(const Blocks& b) { return b.params.grid.x; }

}  // namespace qv::fx::block_mosaic
