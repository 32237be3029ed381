#include "render/fx/contour/pass.h"

#include <string>

#include "contour_shaders.h"
#include "render/node/program.h"
#include "render/reuse/reuse.h"

namespace qv::fx::contour {

namespace {

Effect program(Gpu& gpu, std::string_view path, std::string_view label, std::string_view entry) {
  const ShaderSource& source = compiled_in(shaders::contour::find(path), "contour", path);
  return entry_program(gpu, source, std::string(label), std::string(entry), WGPUTextureFormat_RGBA16Float);
}

}  // namespace

Variant variant_for(Size source, Size output, double pixel_scale) {
  if (source.width != output.width || source.height != output.height) return Variant::canvas;
  return static_cast<float>(pixel_scale) < 1.0f ? Variant::fine : Variant::scale1;
}

Result<void> Programs::draw(Gpu& gpu, Variant variant, Frame& frame, const Target& source, const Target& output,
                            const Blocks& b) {
  std::optional<Effect>& slot = variant == Variant::canvas ? canvas_ : variant == Variant::scale1 ? scale1_ : fine_;
  if (!slot) {
    if (variant == Variant::canvas)
      slot = program(gpu, "fx/contour/contour.wgsl", canvas_label, "fs_contour");
    else if (variant == Variant::scale1)
      slot = program(gpu, "fx/contour/contourScale1.wgsl", scale1_label, "fs_contour");
    else
      slot = program(gpu, "fx/contour/contourScale1.wgsl", fine_label, "fs_contour_fine");
  }
  Effect& p = *slot;
  QV_TRY(p.write("params", b.params));
  QV_TRY(p.write("field", b.field));
  QV_TRY(p.write("moves", b.moves));
  const Named<WGPUTextureView> textures[] = {{"src", source.view.get()}};
  p.draw_into(frame, output.view.get(), false, Resources{textures, {}, {}});
  return {};
}

}  // namespace qv::fx::contour
