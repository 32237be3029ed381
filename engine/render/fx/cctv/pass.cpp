/*
 * Builds the two CCTV programs and records their passes for a frame. The first pass joins source
 * and HUD in an 8-bit intermediate texture, and the second reads that texture beside the untouched
 * source and writes the output. The passes must run in this order, because the second samples what
 * the first has just drawn.
 */
#include "render/fx/cctv/pass.h"

#include <string>

#include "cctv_shaders.h"
#include "render/node/program.h"

namespace qv::fx::cctv {

namespace {

constexpr CompiledBundles source_of{shaders::cctv::find, "cctv"};

}  // namespace

Programs make_programs(Gpu& gpu) {
  const ShaderSource& compose = source_of("fx/cctv/cctvCompose.wgsl");
  const ShaderSource& post = source_of("fx/cctv/cctvPost.wgsl");
  return Programs{
      Effect::fullscreen(gpu, compose.wgsl, compose.layout, "qvstudio.fx.cctv.compose", WGPUTextureFormat_RGBA8Unorm,
                         {"src", "hud_tex"}),
      Effect::fullscreen(gpu, post.wgsl, post.layout, "qvstudio.fx.cctv.post", WGPUTextureFormat_RGBA16Float,
                         {"frame_tex", "src"})};
}

Result<void> draw(Gpu& gpu, Programs& p, Targets& t, Frame& frame, const Target& source, const Target& hud,
                  const Target& output, const Blocks& b) {
  QV_TRY(p.compose.write("compose", b.compose));
  QV_TRY(p.post.write("post", b.post));
  QV_TRY(p.post.write("moves", b.moves));
  // The intermediate texture is reused until the output size changes. Resetting it first lets go
  // of the old texture before its replacement is allocated.
  if (!t.frame || t.frame->size != output.size) {
    t.frame.reset();
    t.frame = gpu.texture(output.size, WGPUTextureFormat_RGBA8Unorm, "qvstudio.fx.cctv.frame");
  }
  {
    const Named<WGPUTextureView> textures[] = {{"src", source.view.get()}, {"hud_tex", hud.view.get()}};
    p.compose.draw_into(frame, t.frame->view.get(), false, Resources{textures, {}, {}});
  }
  // The source is bound again here, so the monitor pass can read the picture without the call-outs
  // and HUD drawn over it.
  const Named<WGPUTextureView> textures[] = {{"frame_tex", t.frame->view.get()}, {"src", source.view.get()}};
  p.post.draw_into(frame, output.view.get(), false, Resources{textures, {}, {}});
  return {};
}

}  // namespace qv::fx::cctv
