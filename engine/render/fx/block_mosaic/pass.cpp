#include "render/fx/block_mosaic/pass.h"

#include <string>

#include "block_mosaic_shaders.h"
#include "render/node/program.h"

namespace qv::fx::block_mosaic {

Effect make_program(Gpu& gpu) {
  return compiled_program(gpu, shaders::block_mosaic::find(program_path), "blockMosaic", program_path, program_label);
}

}  // namespace qv::fx::block_mosaic
