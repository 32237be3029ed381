/*
 * Chooses, builds and runs one of four blockify programs. `variant_for` reduces the sizes and the
 * pixel scale to two flags, and `draw` turns the flags into an index shared by `slots` and
 * `programs_`, so both must keep the same order. A program is built once, then gets its blocks and
 * draws.
 */
#include "render/fx/blockify/pass.h"

#include <string>

#include "blockify_shaders.h"
#include "render/fx/blockify/params.h"
#include "render/node/program.h"

namespace qv::fx::blockify {

namespace {

struct Slot {
  const char* label;
  const char* path;
  const char* entry;
};

// Indexed by canvas + 2 x fine.
constexpr Slot slots[4] = {
    {"qvstudio.fx.blockify", "fx/blockify/blockify.wgsl", "fs_blockify"},
    {"qvstudio.fx.blockify.canvas", "fx/blockify/blockifyCanvas.wgsl", "fs_blockify"},
    {"qvstudio.fx.blockify.fine", "fx/blockify/blockify.wgsl", "fs_blockify_fine"},
    {"qvstudio.fx.blockify.canvas.fine", "fx/blockify/blockifyCanvas.wgsl", "fs_blockify_fine"},
};

Effect build(Gpu& gpu, const Slot& slot) {
  const ShaderSource& source = compiled_in(shaders::blockify::find(slot.path), "blockify", slot.path);
  EffectDesc desc;
  desc.targets = {ColorTarget{WGPUTextureFormat_RGBA16Float, std::nullopt, WGPUColorWriteMask_All}};
  desc.label = slot.label;
  desc.fragment_entry = std::string(slot.entry);
  return Effect::make(gpu, source.wgsl, source.layout, std::move(desc), std::nullopt, 1, {}, false);
}

}  // namespace

Variant variant_for(Size source, Size output, double pixel_scale) {
  // 1 - 2^-25 lies halfway between 1 and the next lower f32. A scale from there up to 1 becomes
  // exactly 1 when narrowed to f32, so it counts as full scale.
  return {source != output, pixel_scale < 1 - 0x1p-25};
}

Programs::Programs(Gpu& gpu) { programs_[0] = build(gpu, slots[0]); }

Result<void> Programs::draw(Gpu& gpu, Frame& frame, Variant v, const Target& source, const Target& output,
                            const Blocks& b) {
  // Canvas and fine together give 1 + 2 = 3, the last slot.
  const size_t index = (v.canvas ? 1 : 0) + (v.fine ? 2 : 0);
  Effect& program = built_once(programs_[index], [&] { return build(gpu, slots[index]); });
  // The two shader files declare different "params" layouts, so the block must follow the same
  // flag as the program.
  if (v.canvas) {
    QV_TRY(program.write("params", b.params));
  } else {
    QV_TRY(program.write("params", raster_block(b.params)));
  }
  QV_TRY(program.write("field", b.field));
  QV_TRY(program.write("moves", b.moves));
  const Named<WGPUTextureView> textures[] = {{"src", source.view.get()}};
  program.draw_into(frame, output.view.get(), false, Resources{textures, {}, {}});
  return {};
}

}  // namespace qv::fx::blockify
