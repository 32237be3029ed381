// The pixel sort effect's programs, buffers and targets, and the passes of
// one frame (seed or keys, walk batches, resolve).
//
// Programs: "qvstudio.fx.pixelsort.seed" and "qvstudio.fx.pixelsort" (the
// resolve at a pixel scale of 1 or more) built at construction;
// "qvstudio.fx.pixelsort.sub" (below it), ".keys", ".keys.flow" and ".noise"
// on first use; one "qvstudio.fx.pixelsort.walk.<n>" per walk batch of a
// frame, each keeping its own uniform values within one command encoder.
// Buffers and targets grow when the document or the line geometry needs
// more and are kept otherwise. Owned by the node; one thread at a time.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "base/result.h"
#include "render/effect/effect.h"
#include "render/fx/pixel_sort/params.h"
#include "render/gpu/gpu.h"
#include "render/uniform/blocks/shared.h"

namespace qv::fx::pixel_sort {

class Passes {
 public:
  explicit Passes(Gpu& gpu);

  // Records the frame of `plan` reading `source` into `output`.
  Result<void> draw(Gpu& gpu, Frame& frame, const Target& source, const Target& output, const SortPlan& plan,
                    const blocks::MovesParams& moves);

 private:
  void make_buffers(Gpu& gpu, const SortPlan& plan);
  // The resting walk's gate noise of every document pixel, recorded into
  // `frame` when the document or output size has changed since it was last
  // drawn in a frame that was submitted.
  Result<void> fill_noise(Gpu& gpu, Frame& frame, const Target& output, const SortPlan& plan);
  Result<void> line_work(Gpu& gpu, Frame& frame, const Target& source, const Target& output, const SortPlan& plan);

  Effect seed_;
  // The resolve at a pixel scale of 1 or more, and below it (made when
  // first needed).
  Effect resolve_;
  std::optional<Effect> resolve_sub_;
  std::optional<Effect> keys_;
  std::optional<Effect> keys_flow_;
  std::optional<Effect> noise_program_;
  std::vector<Effect> walks_;
  std::optional<Target> lines_;
  // Tone factors from the keys pass; a frame without line work binds the
  // one-word stand-in, and the resolve works them out itself. The stand-in
  // also takes the place of the widths at rest and of the noise while
  // flowing, which those frames do not read.
  wgpu::Buffer sort_map_, keys_buf_, widths_, segments_, tones_, stand_in_;
  wgpu::Buffer noise_;
  std::optional<std::array<double, 5>> noise_for_;  // set once the frame that drew `noise_` is submitted
  double map_words_ = 0, keys_words_ = 0, segment_capacity_ = 0, noise_words_ = 0, widths_words_ = 0;
  // The blocks' tag lane, which no program reads.
  static constexpr double tag_ = 0;
};

}  // namespace qv::fx::pixel_sort
