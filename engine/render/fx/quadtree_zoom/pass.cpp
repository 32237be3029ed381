#include "render/fx/quadtree_zoom/pass.h"

#include <string>

#include "quadtree_zoom_shaders.h"
#include "render/node/program.h"

namespace qv::fx::quadtree_zoom {

Effect make_program(Gpu& gpu) {
  return compiled_program(gpu, shaders::quadtree_zoom::find(program_path), "quadtreeZoom", program_path, program_label);
}

}  // namespace qv::fx::quadtree_zoom
