/*
 * Runs a full-picture shader pass that reads an intermediate picture and a source layer and writes
 * the output. The caller obtains the scratch target, draws into it, then calls apply_block in the
 * same or a later step; the scratch is kept between calls and replaced only on a size change.
 */
#include "render/shared/moves_post/moves_post.h"

#include <cmath>

#include "base/fault.h"
#include "moves_post_shaders.h"
#include "render/compiled_out/compiled_out.h"

namespace qv::shared {

// A missing embedded shader is a fault, not a returned error.
MovesPost MovesPost::create(const Gpu& gpu) {
  const ShaderSource* source = shaders::moves_post::find("shared/moves_post/movesPost.wgsl");
  if (!source) fault("qvstudio.fx.movesPost: no embedded shader");
  EffectDesc desc;
  desc.label = "qvstudio.fx.movesPost";
  desc.targets = {ColorTarget{WGPUTextureFormat_RGBA16Float, std::nullopt, WGPUColorWriteMask_All}};
  desc.fragment_entry = "fs_moves_post";
  return MovesPost(Effect::make(gpu, source->wgsl, source->layout, std::move(desc), std::nullopt, 1, {}, true));
}

// The reference points into this object, and a call with another size destroys the target it
// names, so fetch it anew for each use.
const Target& MovesPost::scratch(Gpu& gpu, Size size) {
  if (!scratch_ || scratch_->size != size) {
    scratch_.reset();
    scratch_ = gpu.target(size, "qvstudio.fx.movesPost.scratch");
  }
  return *scratch_;
}

Result<void> MovesPost::apply_block(Frame& frame, const Target& output, const Target& source, double cell,
                                    const blocks::MovesParams& moves, bool premultiplied) {
  if (!scratch_) fault("movesPost: apply before scratch");
  if (cell == 0 || std::isnan(cell)) cell = 8;
  blocks::MovesPost post;
  post.frame = {static_cast<double>(output.size.width), static_cast<double>(output.size.height), cell,
                premultiplied ? 1.0 : 0.0};
  QV_TRY(program_.write("post", post));
  QV_TRY(program_.write("moves", moves));
  Named<WGPUTextureView> textures[] = {{"picture", scratch_->view.get()}, {"src", source.view.get()}};
  program_.draw_into(frame, output.view.get(), false, Resources{textures, {}, {}});
  return {};
}

Result<std::string> moves_variant(std::string_view wgsl) {
  std::string out = set_flag(wgsl, "MOVES_ON", false, true);
  // set_flag hands back equal text when nothing matched, so a flag that is already true fails too.
  if (out == wgsl) return make_error(ErrorKind::invalid, "movesVariant: the shader has no MOVES_ON flag");
  return out;
}

}  // namespace qv::shared
