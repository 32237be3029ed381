/*
 * Builds the threshold program, keeps the grain buffer between frames and records the pass.
 * KeptGrain::prepare has to run before draw, which needs both the block it returns and the buffer
 * it may have just replaced.
 */
#include "render/fx/threshold/pass.h"

#include <bit>
#include <string>
#include <vector>

#include "render/node/program.h"
#include "render/reuse/reuse.h"
#include "threshold_shaders.h"

namespace qv::fx::threshold {

Effect make_program(Gpu& gpu) {
  return compiled_program(gpu, shaders::threshold::find(program_path), "threshold", program_path, program_label);
}

blocks::ThresholdGrain KeptGrain::prepare(Gpu& gpu, const blocks::ThresholdParams& params, Size output) {
  // One sample per pixel keeps its grain; finer scales average sub-samples.
  const float scale = params.pixelScale;
  const bool keep = params.dither > 0.5f && !(scale < 1.0f);
  // With nothing to keep, a one-value buffer still exists so that "grainKept" has something to
  // bind. The width is widened first so the product is computed in 64 bits.
  const uint64_t count = keep ? uint64_t{output.width} * output.height : 1;
  const uint32_t bits = std::bit_cast<uint32_t>(scale);
  // A frame that keeps no grain leaves an existing buffer alone, so switching dither off and on at
  // the same size and scale reuses the values.
  if (!buffer_ || (keep && (output.width != size_.width || output.height != size_.height || bits != scale_bits_))) {
    buffer_ = gpu.buffer(count * 4, WGPUBufferUsage_Storage | WGPUBufferUsage_CopyDst, "qvstudio.fx.threshold.grain");
    const std::vector<uint32_t> unset(count, 0xffffffffu);
    wgpuQueueWriteBuffer(gpu.queue(), buffer_.get(), 0, unset.data(), count * 4);
    // The placeholder records an empty size, so the first kept frame of a real size allocates
    // afresh.
    size_ = keep ? output : Size{};
    scale_bits_ = bits;
  }
  blocks::ThresholdGrain g;
  g.keep = keep ? 1 : 0;
  g.rowLength = output.width;
  return g;
}

Result<void> draw(Effect& program, Frame& frame, const Target& source, const Target& output, const Blocks& b,
                  WGPUBuffer kept) {
  QV_TRY(program.write("params", b.params));
  QV_TRY(program.write("moves", b.moves));
  QV_TRY(program.write("field", b.field));
  QV_TRY(program.write("grainState", b.grain));
  const Named<WGPUTextureView> textures[] = {{"src", source.view.get()}};
  const Named<WGPUBuffer> buffers[] = {{"grainKept", kept}};
  program.draw_into(frame, output.view.get(), false, Resources{textures, {}, buffers});
  return {};
}

}  // namespace qv::fx::threshold
