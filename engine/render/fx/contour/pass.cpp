/*
 * Picks and runs the contour program for a frame, building each program and helper texture on
 * first need and keeping it in the Programs object. variant_for chooses by size and pixel scale,
 * and draw then takes either one pass, or two when the scale-1 frame qualifies. In the two-pass
 * form the first pass fills a luma texture that the second reads, so their order is fixed.
 */
#include "render/fx/contour/pass.h"

#include <string>
#include <vector>

#include "contour_shaders.h"
#include "render/node/program.h"
#include "render/reuse/reuse.h"

namespace qv::fx::contour {

namespace {

constexpr std::string_view scale1_path = "fx/contour/contourScale1.wgsl";

Effect program(Gpu& gpu, std::string_view path, std::string_view label, std::string_view entry) {
  const ShaderSource& source = compiled_in(shaders::contour::find(path), "contour", path);
  return entry_program(gpu, source, std::string(label), std::string(entry), WGPUTextureFormat_RGBA16Float, {});
}

}  // namespace

Variant variant_for(Size source, Size output, double pixel_scale) {
  if (source.width != output.width || source.height != output.height) return Variant::canvas;
  // The cast decides values just under 1: 0.99999999 becomes 1.0f and takes scale1, while 0.99
  // takes fine.
  return static_cast<float>(pixel_scale) < 1.0f ? Variant::fine : Variant::scale1;
}

// The scale-1 frames that take the two-pass form: opaque paper (no luma
// falls back to the centre's) and no sound moves.
static bool two_pass(const Blocks& b) {
  return static_cast<float>(b.params.bg.w) >= 0.999f && b.moves.head.x <= 0 && b.moves.head.y <= 0;
}

Result<void> Programs::draw(Gpu& gpu, Variant variant, Frame& frame, const Target& source, const Target& output,
                            const Blocks& b) {
  if (variant == Variant::scale1 && two_pass(b)) {
    const ShaderSource& bundle = compiled_in(shaders::contour::find(scale1_path), "contour", scale1_path);
    // The bundle's programs are handed a "lumas" view even when they have no lumas to read, and
    // this 1x1 texture fills that place.
    if (!blank_) blank_ = gpu.texture({1, 1}, WGPUTextureFormat_R32Float, "qvstudio.fx.contour.blank");
    if (!lumas_)
      lumas_ = entry_program(gpu, bundle, std::string(lumas_label), "fs_contour_lumas", WGPUTextureFormat_R32Float, {});
    // One extra pixel on each side: a 1920x1080 output needs 1922x1082. The texture is reused
    // until the output size changes.
    const Size size{output.size.width + 2, output.size.height + 2};
    if (!lumas_target_ || lumas_target_->size != size)
      lumas_target_ = gpu.texture(size, WGPUTextureFormat_R32Float, "qvstudio.fx.contour.lumas");
    QV_TRY(lumas_->write("params", b.params));
    QV_TRY(lumas_->write("field", b.field));
    QV_TRY(lumas_->write("moves", b.moves));
    // The first pass renders into lumas_target_, and WebGPU forbids sampling a texture that the
    // same pass writes, so the blank stands in.
    const Named<WGPUTextureView> first[] = {{"src", source.view.get()}, {"lumas", blank_->view.get()}};
    lumas_->draw_into(frame, lumas_target_->view.get(), false, Resources{first, {}, {}});
    // Made after the first pass has its pipeline, so that the two compiles
    // never hold their memory at once.
    if (!table_)
      table_ = entry_program(gpu, bundle, std::string(table_label), "fs_contour_table", WGPUTextureFormat_RGBA16Float,
                             {});
    QV_TRY(table_->write("params", b.params));
    QV_TRY(table_->write("field", b.field));
    QV_TRY(table_->write("moves", b.moves));
    const Named<WGPUTextureView> second[] = {{"src", source.view.get()}, {"lumas", lumas_target_->view.get()}};
    table_->draw_into(frame, output.view.get(), false, Resources{second, {}, {}});
    return {};
  }
  // A reference to the member, so the program built below stays for later frames.
  std::optional<Effect>& slot = variant == Variant::canvas ? canvas_ : variant == Variant::scale1 ? scale1_ : fine_;
  if (!slot) {
    if (variant == Variant::canvas)
      slot = program(gpu, "fx/contour/contour.wgsl", canvas_label, "fs_contour");
    else if (variant == Variant::scale1)
      slot = program(gpu, scale1_path, scale1_label, "fs_contour");
    else
      slot = program(gpu, scale1_path, fine_label, "fs_contour_fine");
  }
  Effect& p = *slot;
  QV_TRY(p.write("params", b.params));
  QV_TRY(p.write("field", b.field));
  QV_TRY(p.write("moves", b.moves));
  std::vector<Named<WGPUTextureView>> textures = {{"src", source.view.get()}};
  // The canvas program comes from the other shader and is given no "lumas" entry.
  if (variant != Variant::canvas) {
    if (!blank_) blank_ = gpu.texture({1, 1}, WGPUTextureFormat_R32Float, "qvstudio.fx.contour.blank");
    textures.push_back({"lumas", blank_->view.get()});
  }
  p.draw_into(frame, output.view.get(), false, Resources{textures, {}, {}});
  return {};
}

}  // namespace qv::fx::contour
