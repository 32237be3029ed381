#include "render/fx/voronoi/pass.h"

#include <string>

#include "base/fault.h"
#include "render/node/frame.h"
#include "voronoi_shaders.h"

namespace qv::fx::voronoi {

Effect make_program(Gpu& gpu) {
  const ShaderSource* source = shaders::voronoi::find(program_path);
  if (!source) fault("voronoi: no compiled-in program " + std::string(program_path));
  return Effect::create(gpu, source->wgsl, source->layout, std::string(program_label));
}

Result<void> draw(Effect& program, Frame& frame, const Target& source, const Target& output, const Blocks& b) {
  return draw_full_frame(program, frame, source, output, uniform("params", b.params), uniform("moves", b.moves));
}

}  // namespace qv::fx::voronoi
