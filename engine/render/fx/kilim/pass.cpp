#include "render/fx/kilim/pass.h"

#include <string>

#include "kilim_shaders.h"
#include "render/node/program.h"

namespace qv::fx::kilim {

namespace {

constexpr std::string_view cells_path = "fx/kilim/kilimCells.wgsl";

constexpr CompiledBundles bundle{shaders::kilim::find, "kilim"};

}  // namespace

shared::TablePrograms make_programs(Gpu& gpu) {
  return shared::TablePrograms{entry_program(gpu, bundle(cells_path), std::string(program_label) + ".cells",
                                             "fs_kilim_cells", WGPUTextureFormat_R8Unorm),
                               compiled_program(gpu, shaders::kilim::find(program_path), "kilim", program_path,
                                                program_label),
                               shared::CellTable(std::string(program_label) + ".table", rest_cell_bytes)};
}

double cell_side(const Blocks& b) { return b.params.weave.x; }

}  // namespace qv::fx::kilim
