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

std::string program_text(std::string_view wgsl, bool footprint) {
  return footprint ? std::string(wgsl) : set_flag(wgsl, "CROSSHATCH_FOOTPRINT", true, false);
}

Effect make_program(Gpu& gpu, int slot) {
  const std::string_view path = slot < 2 ? raster_path : canvas_path;
  const ShaderSource& source = compiled_in(shaders::crosshatch::find(path), "crosshatch", path);
  const std::string text = program_text(source.wgsl, slot % 2 == 1);
  if (slot >= 2) return Effect::create(gpu, text, source.layout, std::string(labels[slot]));
  EffectDesc desc;
  desc.targets = {ColorTarget{WGPUTextureFormat_RGBA16Float, std::nullopt, WGPUColorWriteMask_All}};
  desc.label = std::string(labels[slot]);
  desc.fragment_entry = "fs_crosshatch";
  return Effect::make(gpu, text, source.layout, std::move(desc), std::nullopt, 1, {"hatchDirs"}, false);
}

// The raster programs' layer directions: 5 x 1 texels.
Effect make_dirs_program(Gpu& gpu) {
  const ShaderSource& source = compiled_in(shaders::crosshatch::find(raster_path), "crosshatch", raster_path);
  EffectDesc desc;
  desc.targets = {ColorTarget{WGPUTextureFormat_RGBA32Float, std::nullopt, WGPUColorWriteMask_All}};
  desc.label = "qvstudio.fx.crosshatch.dirs";
  desc.fragment_entry = "fs_crosshatch_dirs";
  return Effect::make(gpu, program_text(source.wgsl, false), source.layout, std::move(desc), std::nullopt, 1,
                      {"hatchDirs"}, false);
}

}  // namespace

int slot_for(bool canvas, double s) { return (canvas ? 2 : 0) + (s >= 1 ? 0 : 1); }

Programs::Programs(Gpu& gpu)
    : dirs_(make_dirs_program(gpu)),
      blank_(gpu.texture({1, 1}, WGPUTextureFormat_RGBA32Float, "qvstudio.fx.crosshatch.blank")),
      dirs_target_(gpu.texture({5, 1}, WGPUTextureFormat_RGBA32Float, "qvstudio.fx.crosshatch.dirs")) {
  slots_[0] = make_program(gpu, 0);
}

Result<void> Programs::draw_raster(Gpu& gpu, int slot, Frame& frame, const Target& source, const Target& output,
                                   const blocks::CrosshatchParams& params, const blocks::MovesParams& moves) {
  Effect& program = at(gpu, slot);
  QV_TRY(write_blocks(dirs_, uniform("params", params), uniform("moves", moves)));
  QV_TRY(write_blocks(program, uniform("params", params), uniform("moves", moves)));
  const Named<WGPUTextureView> first[] = {{"src", source.view.get()}, {"hatchDirs", blank_.view.get()}};
  dirs_.draw_into(frame, dirs_target_.view.get(), false, Resources{first, {}, {}});
  const Named<WGPUTextureView> second[] = {{"src", source.view.get()}, {"hatchDirs", dirs_target_.view.get()}};
  program.draw_into(frame, output.view.get(), false, Resources{second, {}, {}});
  return {};
}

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

template Result<void> draw(Effect&, Frame&, const Target&, const Target&,
                           const blocks::CrosshatchParams&, const blocks::MovesParams&);

}  // namespace qv::fx::crosshatch
