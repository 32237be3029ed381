// The capsule cloud's programs, walk buffers and the passes of one frame:
// the layout walk into the records and runs buffers, then one marks pass
// (plate, pills, words; multisampled below a pixel scale of 1) into the
// scratch target, then the resolve into the output, or into the moves post
// pass while sound moves are at work.
//
// Programs "qvstudio.capsuleCloud.<name>": records and resolve built at
// construction; plate, pills and text (".aa" when multisampled) built per
// sample count on first use and kept. Targets and buffers are remade only
// when their size changes. Owned by the node; one thread at a time.
#pragma once

#include <array>
#include <memory>
#include <optional>

#include "base/result.h"
#include "render/effect/effect.h"
#include "render/fx/capsule_cloud/params.h"
#include "render/gpu/gpu.h"
#include "render/shared/moves_post/moves_post.h"
#include "render/shared/preview_aa/preview_antialias.h"
#include "render/uniform/blocks/shared.h"

namespace qv::fx::capsule_cloud {

struct FrameInput {
  const Target* source = nullptr;  // the step's source: plate and glass
  const Target* layout = nullptr;  // the layout source the walk samples
  const Target* words = nullptr;   // word table (rgba32float)
  const Target* atlas = nullptr;   // label atlas
  CapsuleFrame capsule;
  blocks::FieldParams field;
  blocks::MovesParams moves;
  bool moves_active = false;
  bool restore = false;
};

// The plate, pills and text programs of one sample count.
struct Marks {
  shared::Program plate, pills, text;
  static Marks make(const Gpu& gpu, uint32_t samples);
};

class Passes {
 public:
  explicit Passes(Gpu& gpu);

  Result<void> draw(Gpu& gpu, Frame& frame, const Target& output, const FrameInput& in);

  // The walk's buffers as the last frame left them (tests read them back).
  WGPUBuffer records() const { return records_.get(); }
  WGPUBuffer runs() const { return runs_.get(); }
  uint64_t records_size() const { return records_size_; }

 private:
  Effect records_program_, resolve_;
  wgpu::Sampler sampler_;
  std::optional<Marks> single_, multi_;
  shared::PreviewAntialias aa_;
  std::optional<shared::MovesPost> post_;
  std::optional<Target> rows_target_, scratch_;
  wgpu::Buffer records_, runs_;
  uint64_t records_size_ = 0, runs_size_ = 0;
};

// Moves are active when both head values are finite, the count above 0.5
// and the enabled amount above 0.001.
bool moves_active(const blocks::MovesParams& moves);

}  // namespace qv::fx::capsule_cloud
