/*
 * Builds the cells and pixel programs with the record table that links them, and takes a cell's
 * side from `weave.x`, the stitch size after its fallback and lower limit.
 */
#include "render/fx/kilim/pass.h"

#include "kilim_shaders.h"
#include "render/node/program.h"
#include "render/shared/cells/table_node.h"

namespace qv::fx::kilim {

namespace {

constexpr std::string_view cells_path = "fx/kilim/kilimCells.wgsl";

constexpr CompiledBundles bundle{shaders::kilim::find, "kilim"};

}  // namespace

shared::TablePrograms make_programs(Gpu& gpu) {
  return shared::table_programs(gpu, bundle(cells_path), "fs_kilim_cells", bundle(program_path), program_label,
                                rest_cell_bytes);
}

double cell_side(const Blocks& b) { return b.params.weave.x; }

}  // namespace qv::fx::kilim
