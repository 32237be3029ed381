/*
 * Draws the ribbon scan in a single pass per frame. The frame's values are packed into a block,
 * the program is picked by pixel scale, and both blocks are written to it before it draws the
 * source into the output. Nothing from one frame feeds the next.
 */
#include "render/fx/ribbon_scan/ribbon_scan.h"

#include <optional>
#include <string>
#include <utility>

#include "render/fx/ribbon_scan/params.h"
#include "render/node/frame.h"
#include "render/node/program.h"
#include "render/shared/signal/program.h"
#include "ribbon_scan_shaders.h"

namespace qv::fx::ribbon_scan {

namespace {

constexpr std::string_view program_path = "fx/ribbon_scan/ribbonScan.wgsl";

Effect make_program(Gpu& gpu, std::string label, std::string entry) {
  return signal::fragment_program(gpu, shaders::ribbon_scan::find(program_path), program_path, std::move(label),
                                  std::move(entry));
}

class RibbonScan final : public FramedNode {
 public:
  explicit RibbonScan(Gpu& gpu)
      : FramedNode(effect_id, key_names), main_(make_program(gpu, "qvstudio.fx.ribbonScan", "fs_ribbonScan")) {}

  Result<void> draw_frame(Gpu& gpu, Frame& frame, const Target& source, const Target& output,
                          const params::Params& params, const StepClock& clock, const FrameStart& start) override {
    blocks::RibbonParams b = pack_params(params, output.size, start.loop);
    // pack_params leaves this member at 0, so it has to be set before the block is written.
    b.needsEdge = start.moves.head.z;
    Effect* program = &main_;
    // Below scale 1 the first such frame builds the second program; a node that never goes there
    // never pays for it.
    if (b.pixelScale < fine_below)
      program =
          &built_once(fine_, [&] { return make_program(gpu, "qvstudio.fx.ribbonScan.fine", "fs_ribbonScan_fine"); });
    QV_TRY(program->write("params", b));
    QV_TRY(program->write("moves", start.moves));
    // Without a separate picture on the clock, both texture slots show the source.
    const Target& picture = clock.picture ? *clock.picture : source;
    const Named<WGPUTextureView> textures[] = {{"src", source.view.get()}, {"picture", picture.view.get()}};
    program->draw_into(frame, output.view.get(), false, Resources{textures, {}, {}});
    return {};
  }

 private:
  Effect main_;
  std::optional<Effect> fine_;
};

}  // namespace

std::unique_ptr<Node> node(Gpu& gpu) { return std::make_unique<RibbonScan>(gpu); }

}  // namespace qv::fx::ribbon_scan
