#include "render/fx/quadtree_zoom/pass.h"

#include <string>

#include "quadtree_zoom_shaders.h"
#include "render/node/frame.h"
#include "render/node/program.h"

namespace qv::fx::quadtree_zoom {

Effect make_program(Gpu& gpu) {
  return compiled_program(gpu, shaders::quadtree_zoom::find(program_path), "quadtreeZoom", program_path, program_label);
}

Result<void> draw(Effect& program, Frame& frame, const Target& source, const Target& picture, const Target& output,
                  const Blocks& b) {
  return draw_full_frame(program, frame, source, picture, output, uniform("params", b.params),
                         uniform("moves", b.moves));
}

}  // namespace qv::fx::quadtree_zoom
