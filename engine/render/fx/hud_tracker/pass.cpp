#include "render/fx/hud_tracker/pass.h"

#include <string>

#include "base/fault.h"
#include "hud_tracker_shaders.h"
#include "render/node/program.h"

namespace qv::fx::hud_tracker {

namespace {

Effect program(Gpu& gpu, std::string_view path, std::string_view name, WGPUTextureFormat format,
               const std::vector<std::string>& unfilterable) {
  const ShaderSource& s = compiled_in(shaders::hud_tracker::find(path), "hudTracker", path);
  return Effect::fullscreen(gpu, s.wgsl, s.layout, "qvstudio.fx.hudTracker." + std::string(name), format,
                            unfilterable);
}

constexpr WGPUBufferUsage kBufferUsage = WGPUBufferUsage_Storage | WGPUBufferUsage_CopySrc | WGPUBufferUsage_CopyDst;

// 120 vec4f: the node positions, then their colours; the size of the
// draw's "nodes" block.
constexpr uint64_t node_bytes = 1920;

}  // namespace

Passes make_passes(Gpu& gpu) {
  Passes p{
      program(gpu, "fx/hud_tracker/hudReset.wgsl", "reset", WGPUTextureFormat_R8Unorm, {"src"}),
      program(gpu, "fx/hud_tracker/hudGather.wgsl", "gather", WGPUTextureFormat_R8Unorm, {"src"}),
      program(gpu, "fx/hud_tracker/hudNodes.wgsl", "nodes", WGPUTextureFormat_R8Unorm, {"src"}),
      program(gpu, "fx/hud_tracker/hudDraw.wgsl", "draw", WGPUTextureFormat_RGBA16Float, {"src", "picture"}),
      gpu.buffer(32, kBufferUsage, "qvstudio.fx.hudTracker.stats"),
      gpu.buffer(node_bytes, kBufferUsage, "qvstudio.fx.hudTracker.nodes"),
      gpu.texture({1, 1}, WGPUTextureFormat_R8Unorm, "qvstudio.fx.hudTracker.one"),
      gpu.texture({60, 1}, WGPUTextureFormat_R8Unorm, "qvstudio.fx.hudTracker.row"),
      std::nullopt,
  };
  const Slot* nodes = p.draw.uniforms().find("nodes");
  if (!nodes || nodes->size != node_bytes)
    fault("hudTracker: the draw's nodes block is not " + std::to_string(node_bytes) + " bytes");
  return p;
}

Result<void> draw(Gpu& gpu, Passes& p, Frame& frame, const Target& source, const Target& picture,
                  const Target& output, Size grid, const blocks::HudParams& params,
                  const blocks::MovesParams& moves) {
  QV_TRY(p.reset.write("params", params));
  QV_TRY(p.gather.write("params", params));
  QV_TRY(p.nodes.write("params", params));
  QV_TRY(p.draw.write("params", params));
  QV_TRY(p.draw.write("moves", moves));
  if (!p.grid || p.grid->size != grid) {
    p.grid.reset();
    p.grid = gpu.texture(grid, WGPUTextureFormat_R8Unorm, "qvstudio.fx.hudTracker.grid");
  }
  const Named<WGPUTextureView> src[] = {{"src", source.view.get()}};
  const Named<WGPUBuffer> stats[] = {{"stats", p.stats.get()}};
  p.reset.draw_into(frame, p.one.view.get(), false, Resources{src, {}, stats});
  p.gather.draw_into(frame, p.grid->view.get(), false, Resources{src, {}, stats});
  const Named<WGPUBuffer> both[] = {{"stats", p.stats.get()}, {"nodes", p.node_buffer.get()}};
  p.nodes.draw_into(frame, p.row.view.get(), false, Resources{src, {}, both});
  // The draw reads the nodes as a uniform block of its own, copied in: a
  // software GPU reads storage lane by lane, a uniform once for all lanes.
  // Uploads go through the queue and run before the frame's commands, so the
  // copy is the last write to this block.
  const BufferRange nodes = p.draw.uniforms().resource("nodes");
  wgpuCommandEncoderCopyBufferToBuffer(frame.encoder(), p.node_buffer.get(), 0, nodes.buffer, nodes.offset,
                                       node_bytes);
  const Named<WGPUTextureView> shown[] = {{"src", source.view.get()}, {"picture", picture.view.get()}};
  p.draw.draw_into(frame, output.view.get(), false, Resources{shown, {}, stats});
  return {};
}

}  // namespace qv::fx::hud_tracker
