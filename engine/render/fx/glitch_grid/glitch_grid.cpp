/*
 * Draws the effect in one pass: the parameters are packed into a block, a program is picked from
 * the source size and the pixel scale, and that program runs over the whole output with the field
 * and moves blocks beside it. The node holds nothing but its programs, in the same order as the
 * table that describes them.
 */
#include "render/fx/glitch_grid/glitch_grid.h"

#include <array>
#include <optional>
#include <string>

#include "glitch_grid_shaders.h"
#include "render/fx/glitch_grid/params.h"
#include "render/node/one_program_node.h"
#include "render/node/program.h"
#include "render/shared/signal/program.h"

namespace qv::fx::glitch_grid {

namespace {

constexpr std::string_view main_path = "fx/glitch_grid/glitchGrid.wgsl";
constexpr std::string_view canvas_path = "fx/glitch_grid/glitchGridCanvas.wgsl";

struct ProgramKind {
  std::string_view path;
  const char* label;
  const char* entry;
};
// Main, canvas, fine, canvas fine.
constexpr std::array<ProgramKind, 4> kinds{{{main_path, "qvstudio.fx.glitchGrid", "fs_glitchgrid"},
                                            {canvas_path, "qvstudio.fx.glitchGrid.canvas", "fs_glitchgrid"},
                                            {main_path, "qvstudio.fx.glitchGrid.fine", "fs_glitchgrid_fine"},
                                            {canvas_path, "qvstudio.fx.glitchGrid.canvas.fine", "fs_glitchgrid_fine"}}};

Effect make_program(Gpu& gpu, const ProgramKind& kind) {
  return signal::fragment_program(gpu, shaders::glitch_grid::find(kind.path), kind.path, kind.label, kind.entry);
}

class GlitchGrid final : public FramedNode {
 public:
  explicit GlitchGrid(Gpu& gpu) : FramedNode(effect_id, key_names) { programs_[0] = make_program(gpu, kinds[0]); }

  Result<void> draw_frame(Gpu& gpu, Frame& frame, const Target& source, const Target& output,
                          const params::Params& params, const StepClock&, const FrameStart& start) override {
    blocks::GlitchGridParams b = pack_params(params, output.size, start.loop);
    // The packer leaves this slot at 0 because it does not see the moves. It has to be set before
    // the block is turned into a uniform below.
    b.clock.y = moves_need_edge(start);
    const bool same = source.size == output.size;
    const size_t which = (same ? 0 : 1) + (b.grid2.w < fine_below ? 2 : 0);
    // Slot 0 is filled by the constructor; the others are built by the first frame that needs
    // them, from the table entry of the same index.
    Effect& program = built_once(programs_[which], [&] { return make_program(gpu, kinds[which]); });
    return draw_full_frame(program, frame, source, output, uniform("params", b),
                           uniform("field", start.field), uniform("moves", start.moves));
  }

 private:
  std::array<std::optional<Effect>, 4> programs_;
};

}  // namespace

std::unique_ptr<Node> node(Gpu& gpu) { return std::make_unique<GlitchGrid>(gpu); }

}  // namespace qv::fx::glitch_grid
