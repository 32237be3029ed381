/*
 * Draws the effect with one of four programs, chosen by whether the source has the output's size
 * and whether the pixel scale is below full. The slot number carries both answers from the caller
 * to the shader choice and to the texture list, so all three must read it alike.
 */
#include "render/fx/inscribe/pass.h"

#include <string>

#include "inscribe_shaders.h"
#include "render/node/program.h"
#include "render/reuse/reuse.h"

namespace qv::fx::inscribe {

namespace {

// Slots 2 and 3 use the same-size shader, odd slots the fine entry point.
Effect program(Gpu& gpu, int slot) {
  const bool same = slot >= 2;
  const bool fine = slot % 2 == 1;
  const std::string_view path = same ? scale1_path : canvas_path;
  const ShaderSource& s = compiled_in(shaders::inscribe::find(path), "inscribe", path);
  EffectDesc desc;
  desc.targets.resize(1);
  desc.label = std::string(same ? "qvstudio.inscribe.1" : "qvstudio.inscribe") + (fine ? ".fine" : "");
  desc.fragment_entry = fine ? "fs_inscribe_fine" : "fs_inscribe";
  return Effect::make(gpu, s.wgsl, s.layout, std::move(desc), std::nullopt, 1, {}, false);
}

}  // namespace

// A same-size source at scale 0.5 gives 1 + 2 = 3.
int slot_of(double pixel_scale, Size source, Size output) {
  return (pixel_scale < fine_below ? 1 : 0) + (source == output ? 2 : 0);
}

Result<void> draw(Gpu& gpu, Programs& programs, int slot, Frame& frame, WGPUTextureView output, const Textures& t,
                  const Blocks& b) {
  // Built on first use of the slot; the slot must be a valid index into the programs.
  Effect& p = built_once(programs[static_cast<size_t>(slot)], [&] { return program(gpu, slot); });
  QV_TRY(p.write("inscribe", b.inscribe));
  QV_TRY(p.write("field", b.field));
  QV_TRY(p.write("moves", b.moves));
  const Named<WGPUSampler> samplers[] = {{"atlas_sampler", t.sampler}};
  if (slot >= 2) {
    // The same-size shader gets no picture_tex; slots 0 and 1 bind it as well.
    const Named<WGPUTextureView> textures[] = {{"src_tex", t.source}, {"atlas_tex", t.atlas}};
    p.draw_into(frame, output, false, Resources{textures, samplers, {}});
  } else {
    const Named<WGPUTextureView> textures[] = {
        {"src_tex", t.source}, {"atlas_tex", t.atlas}, {"picture_tex", t.picture}};
    p.draw_into(frame, output, false, Resources{textures, samplers, {}});
  }
  return {};
}

}  // namespace qv::fx::inscribe
