// The media layer: draws a picture of 8-bit sRGB bytes (an uploaded
// rgba8unorm texture, such as the source frame of an 8-bit preview) into a
// linear rgba16float target, so the rest of the frame graph treats a photo
// like any other content. One pass: byte-exact bilinear sampling, sRGB decode
// through a table, an emissive gain, and the picture's alpha as coverage.
//
// One `Media` per engine, made with its GPU state (inside the context's
// error scopes: creation errors are GPU errors caught there) and used by the
// thread recording that engine's frames. It owns its program, its decode
// table buffer and its sampler.
#pragma once

#include <array>
#include <cstddef>
#include <vector>

#include "base/result.h"
#include "render/effect/effect.h"
#include "render/gpu/gpu.h"
#include "render/uniform/blocks/frame_graph.h"
#include "render/webgpu/handle.h"

namespace qv {

// Entries of the decode table: sRGB to linear at i / 4096 for i = 0 ... 4096,
// then 1.0 so that interpolation at 1 reads a valid neighbour.
inline constexpr size_t media_decode_entries = 4098;

// The table, each entry computed in double precision and stored as f32.
std::array<float, media_decode_entries> media_decode_table();

// The table as the GPU buffer holds it: little-endian f32 in index order.
std::vector<std::byte> media_decode_bytes();

// The block of a whole-frame draw into a destination of `size`: centred,
// unrotated, gain max(gain, 0) (a gain that is not a number counts as 0),
// aspect width / height with a height of 0 counting as 1.
blocks::MediaParams media_params(double gain, Size size);

class Media {
 public:
  // Builds the decode table and its buffer, the program and the sampler.
  static Media create(Gpu& gpu);

  // Draws `picture` over the whole of `destination` (kept, not cleared) with
  // the emissive gain. A failed block write is returned and nothing is drawn.
  Result<void> draw(Gpu& gpu, Frame& frame, const Target& picture, const Target& destination, double gain);

  Effect& program() { return program_; }
  WGPUBuffer decode() const { return decode_.get(); }

 private:
  Media(Effect program, wgpu::Buffer decode, wgpu::Sampler sampler)
      : program_(std::move(program)), decode_(std::move(decode)), sampler_(std::move(sampler)) {}

  Effect program_;
  wgpu::Buffer decode_;
  wgpu::Sampler sampler_;
};

}  // namespace qv
