#include "render/fx/crosshatch/pass.h"

#include <string>

#include "crosshatch_shaders.h"
#include "render/compiled_out/compiled_out.h"
#include "render/node/frame.h"
#include "render/node/program.h"
#include "render/reuse/reuse.h"

namespace qv::fx::crosshatch {

namespace {

constexpr std::string_view labels[] = {"qvstudio.fx.crosshatch", "qvstudio.fx.crosshatch.below",
                                       "qvstudio.fx.crosshatch.canvas", "qvstudio.fx.crosshatch.canvas.below"};

Effect make_program(Gpu& gpu, int slot) {
  const std::string_view path = slot < 2 ? raster_path : canvas_path;
  const ShaderSource& source = compiled_in(shaders::crosshatch::find(path), "crosshatch", path);
  const bool footprint = slot % 2 == 1;
  const std::string text =
      footprint ? std::string(source.wgsl) : set_flag(source.wgsl, "CROSSHATCH_FOOTPRINT", true, false);
  return Effect::create(gpu, text, source.layout, std::string(labels[slot]));
}

}  // namespace

int slot_for(bool canvas, double s) { return (canvas ? 2 : 0) + (s >= 1 ? 0 : 1); }

Programs::Programs(Gpu& gpu) { slots_[0] = make_program(gpu, 0); }

Effect& Programs::at(Gpu& gpu, int slot) {
  std::optional<Effect>& e = slots_[static_cast<size_t>(slot)];
  if (!e) e = make_program(gpu, slot);
  return *e;
}

template <class Block>
Result<void> draw(Effect& program, Frame& frame, const Target& source, const Target& output, const Block& params,
                  const blocks::MovesParams& moves) {
  return draw_full_frame(program, frame, source, output, uniform("params", params), uniform("moves", moves));
}

template Result<void> draw(Effect&, Frame&, const Target&, const Target&, const blocks::CrosshatchParams&,
                           const blocks::MovesParams&);
template Result<void> draw(Effect&, Frame&, const Target&, const Target&,
                           const blocks::CrosshatchParamsCrosshatchCanvas&, const blocks::MovesParams&);

}  // namespace qv::fx::crosshatch
