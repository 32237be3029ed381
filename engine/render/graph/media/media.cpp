/*
 * Prepares what the media program needs and records its draw. Media::create looks up the built-in
 * shader, builds the effect and uploads the decode table once; each Media::draw then writes a
 * fresh parameter block and binds the picture, the sampler and that table. The table and the block
 * come from free functions that need no GPU.
 */
#include "render/graph/media/media.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "base/fault.h"
#include "media_shaders.h"
#include "render/reuse/reuse.h"

namespace qv {

namespace {

constexpr std::string_view program_path = "graph/media/media.wgsl";

}  // namespace

std::array<float, media_decode_entries> media_decode_table() {
  std::array<float, media_decode_entries> t{};
  for (size_t i = 0; i <= 4096; ++i) {
    const double v = static_cast<double>(i) / 4096.0;
    // The standard sRGB curve, with its straight part up to 0.04045: entries 0 to 165 take the
    // division and entry 166 is the first to use the power. Entry 2048 (v = 0.5) comes to about
    // 0.214.
    const double linear = v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    t[i] = static_cast<float>(linear);
  }
  t[4097] = 1.0f;
  return t;
}

std::vector<std::byte> media_decode_bytes() {
  const std::array<float, media_decode_entries> t = media_decode_table();
  std::vector<std::byte> out(t.size() * 4);
  for (size_t i = 0; i < t.size(); ++i) {
    uint32_t bits = 0;
    std::memcpy(&bits, &t[i], 4);
    // Shifting out the low byte first fixes the byte order whatever the host's own: 1.0f, bits
    // 0x3f800000, is stored as 00 00 80 3f.
    for (size_t b = 0; b < 4; ++b) out[4 * i + b] = static_cast<std::byte>((bits >> (8 * b)) & 0xffu);
  }
  return out;
}

blocks::MediaParams media_params(double gain, Size size) {
  // NaN needs its own test, because std::max(NaN, 0.0) compares false and would return the NaN.
  const double g = std::isnan(gain) ? 0.0 : std::max(gain, 0.0);
  const double w = size.width;
  const double h = size.height == 0 ? 1.0 : static_cast<double>(size.height);
  blocks::MediaParams p;
  p.place = {0.5, 0.5, 0.5, 0.5};
  p.spin = {1, 0, 1, 1};
  // Only the aspect uses the substituted height; the last value keeps the real one, even 0. A 1920
  // by 1080 size gives an aspect of about 1.778, then 1920 and 1080.
  p.look = {g, w / h, w, static_cast<double>(size.height)};
  return p;
}

Media Media::create(Gpu& gpu) {
  const ShaderSource* source = shaders::media::find(program_path);
  if (!source) fault("the media program " + std::string(program_path) + " is compiled in");
  Effect program = Effect::fullscreen(gpu, source->wgsl, source->layout, "qvstudio.media",
                                      WGPUTextureFormat_RGBA16Float, {});

  const std::vector<std::byte> table = media_decode_bytes();
  WGPUBufferDescriptor desc{};
  desc.label = wgpu_text("qvstudio.media.decode");
  desc.usage = WGPUBufferUsage_Storage | WGPUBufferUsage_CopyDst;
  desc.size = table.size();
  wgpu::Buffer decode = wgpu::Buffer::adopt(wgpuDeviceCreateBuffer(gpu.device(), &desc));
  // The queue takes its own copy of the bytes during this call, so the local `table` may go when
  // create returns.
  wgpuQueueWriteBuffer(gpu.queue(), decode.get(), 0, table.data(), table.size());

  return Media(std::move(program), std::move(decode), linear_sampler(gpu));
}

Result<void> Media::draw(Gpu&, Frame& frame, const Target& picture, const Target& destination, double gain) {
  // Comes before the draw is recorded, so a failed write returns with the frame untouched. The
  // size passed is the destination's; the picture's own size plays no part in the block.
  QV_TRY(program_.write("media", media_params(gain, destination.size)));
  const Named<WGPUTextureView> textures[] = {{"media_tex", picture.view.get()}};
  const Named<WGPUSampler> samplers[] = {{"media_sampler", sampler_.get()}};
  const Named<WGPUBuffer> buffers[] = {{"media_decode", decode_.get()}};
  program_.draw_into(frame, destination.view.get(), true, Resources{textures, samplers, buffers});
  return {};
}

}  // namespace qv
