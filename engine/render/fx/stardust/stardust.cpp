/*
 * Ties the effect to the shared one-program node: both constructors hand `OneProgramNode` the key
 * list, a compiled program, `frame_blocks` to fill the blocks and the shared draw function, and
 * they differ only in the program chosen.
 */
#include "render/fx/stardust/stardust.h"

#include <optional>

#include "render/fx/stardust/params.h"
#include "render/fx/stardust/pass.h"
#include "render/node/one_program_node.h"

namespace qv::fx::stardust {

Blocks frame_blocks(const params::Params& params, Size source, Size output, const StepClock&, const FrameStart& start) {
  // Equal sizes pass no raster, so the source pitch is then the output's lattice pitch.
  const bool same = source.width == output.width && source.height == output.height;
  return {pack_params(params, output, same ? std::nullopt : std::optional<Size>(source),
                      phase_of(params, start.loop.progress), start.loop.loop),
          start.moves};
}

std::unique_ptr<Node> node(Gpu& gpu) {
  return std::make_unique<OneProgramNode<Blocks>>(effect_id, key_names, make_program(gpu), frame_blocks,
                                                  draw_over_picture<blocks::StardustParams>);
}

std::unique_ptr<Node> node_whole(Gpu& gpu) {
  return std::make_unique<OneProgramNode<Blocks>>(effect_id, key_names, make_program(gpu, true), frame_blocks,
                                                  draw_over_picture<blocks::StardustParams>);
}

}  // namespace qv::fx::stardust
