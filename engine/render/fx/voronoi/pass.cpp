#include "render/fx/voronoi/pass.h"

#include <string>

#include "render/node/frame.h"
#include "render/node/program.h"
#include "voronoi_shaders.h"

namespace qv::fx::voronoi {

Effect make_program(Gpu& gpu) {
  return compiled_program(gpu, shaders::voronoi::find(program_path), "voronoi", program_path, program_label);
}

Result<void> draw(Effect& program, Frame& frame, const Target& source, const Target& output, const Blocks& b) {
  return draw_full_frame(program, frame, source, output, uniform("params", b.params), uniform("moves", b.moves));
}

}  // namespace qv::fx::voronoi
