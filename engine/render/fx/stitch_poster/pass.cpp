/*
 * Records one frame in two stages: the palette passes produce the thread and cell textures from
 * the source, then a fabric program reads both along with the source and draws the output. Two
 * fabrics come from one shader text, and the moves block decides in each frame which of them runs.
 * The plain one exists from construction, the other from the first frame with live moves.
 */
#include "render/fx/stitch_poster/pass.h"

#include <cmath>
#include <string>

#include "base/fault.h"
#include "render/node/program.h"
#include "stitch_poster_shaders.h"

namespace qv::fx::stitch_poster {

namespace {

constexpr std::string_view fabric_path = "fx/stitch_poster/stitchPoster.wgsl";

Effect fabric_program(Gpu& gpu, bool keep_moves) {
  const ShaderSource& s = compiled_in(shaders::stitch_poster::find(fabric_path), "stitchPoster", fabric_path);
  std::string text(s.wgsl);
  if (keep_moves) {
    const std::string flag = "FIELD_ON: bool = true;";
    const size_t at = text.find(flag);
    if (at == std::string::npos) fault("stitchPoster: no FIELD_ON flag");
    // !false is still true, so the flag keeps its value and only its spelling changes. The search
    // needs the exact text in the shader; a changed space there ends in the fault above.
    text.replace(at, flag.size(), "FIELD_ON: bool = !false;");
  }
  EffectDesc desc;
  desc.targets = {ColorTarget{WGPUTextureFormat_RGBA16Float, std::nullopt, WGPUColorWriteMask_All}};
  desc.label = keep_moves ? "qvstudio.fx.stitchPoster.moves" : "qvstudio.fx.stitchPoster";
  return Effect::make(gpu, text, s.layout, std::move(desc), std::nullopt, 1, {}, keep_moves);
}

// Infinite values count as off, just as NaN does.
bool moves_live(const blocks::MovesParams& m) {
  return std::isfinite(m.head.x) && std::isfinite(m.head.y) && m.head.x > 0.5 && m.head.y > 0.001;
}

}  // namespace

Programs::Programs(Gpu& gpu) : palette_(gpu), fabric_(fabric_program(gpu, false)) {}

Result<void> Programs::draw(Gpu& gpu, Frame& frame, const Target& source, const Target& output, const Blocks& b) {
  // Must come before the fabric, which binds the thread and cell views of this palette.
  QV_TRY(palette_.draw(gpu, frame, source, b.params));
  const bool live = moves_live(b.moves);
  // Kept once built, so later live frames reuse it.
  if (live && !moves_fabric_) moves_fabric_ = fabric_program(gpu, true);
  Effect& fabric = live ? *moves_fabric_ : fabric_;
  QV_TRY(fabric.write("params", b.params));
  QV_TRY(fabric.write("field", b.field));
  QV_TRY(fabric.write("moves", b.moves));
  const Named<WGPUTextureView> textures[] = {{"src", source.view.get()},
                                             {"thread_tex", palette_.threads().view.get()},
                                             {"cell_tex", palette_.cells().view.get()}};
  fabric.draw_into(frame, output.view.get(), false, Resources{textures, {}, {}});
  return {};
}

}  // namespace qv::fx::stitch_poster
