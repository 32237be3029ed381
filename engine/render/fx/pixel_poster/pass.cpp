/*
 * Builds the two shader programs and draws one frame with whichever fits the source. Both get the
 * same field and moves blocks, and only the params block differs in layout.
 */
#include "render/fx/pixel_poster/pass.h"

#include <string>

#include "pixel_poster_shaders.h"
#include "render/fx/pixel_poster/params.h"
#include "render/node/frame.h"
#include "render/node/program.h"

namespace qv::fx::pixel_poster {

namespace {

Effect program(Gpu& gpu, std::string_view path, std::string label) {
  return compiled_program(gpu, shaders::pixel_poster::find(path), "pixelPoster", path, label);
}

}  // namespace

Programs make_programs(Gpu& gpu) {
  return {program(gpu, "fx/pixel_poster/pixelPoster.wgsl", "qvstudio.fx.pixelPoster"),
          program(gpu, "fx/pixel_poster/pixelPosterScale1.wgsl", "qvstudio.fx.pixelPoster.1")};
}

Result<void> draw(Programs& p, Frame& frame, const Target& source, const Target& output, const Blocks& b) {
  // Equal sizes mean source and output pixels match one to one, so the block without the source
  // cell edge is enough. The model picks its path by the same comparison.
  if (source.size == output.size)
    return draw_full_frame(p.scale1, frame, source, output, uniform("params", scale1(b.params)),
                           uniform("field", b.field), uniform("moves", b.moves));
  return draw_full_frame(p.canvas, frame, source, output, uniform("params", b.params), uniform("field", b.field),
                         uniform("moves", b.moves));
}

}  // namespace qv::fx::pixel_poster
