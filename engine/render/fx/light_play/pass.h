// The light play's programs, kernels, buffers and targets, and the passes of
// one frame. Owned by the node; one thread at a time.
#pragma once

#include <map>
#include <optional>
#include <string>

#include "base/result.h"
#include "render/compute/compute.h"
#include "render/effect/effect.h"
#include "render/fx/light_play/hearing.h"
#include "render/fx/light_play/params.h"
#include "render/gpu/gpu.h"
#include "render/shared/moves_post/moves_post.h"

namespace qv::fx::light_play {

class Passes {
 public:
  explicit Passes(Gpu& gpu);

  // Records one frame at `time_s` (finite) of `source` into `output`.
  Result<void> draw(Gpu& gpu, Frame& frame, const Target& source, const Target& output, double time_s,
                    const LightLook& look, const RankGains& gains, const blocks::MovesParams& moves);

  // Whether every program and kernel a frame of `look` uses is built (under
  // a PipelineWait: within its limit).
  // The moves post is made here the first time a frame needs it.
  bool ready(Gpu& gpu, const LightLook& look, bool moves_post, const blocks::MovesParams& moves,
             const blocks::FieldParams& field);

  // The next frame makes a first read.
  void forget_read() { read_ = {}; }
  // As `forget_read`, and the grid targets and the rig's buffers start over.
  void start_fresh(Gpu& gpu);

  const ReadState& last_read() const { return read_; }

 private:
  Effect& program(const std::string& name);
  Kernel& kernel(const std::string& name);
  const Target& grid_target(const std::string& name) const;
  void make_grid_targets(Gpu& gpu, Size grid);
  Result<void> read_picture(Gpu& gpu, Frame& frame, const Target& source, const LightLook& look, const ReadPlan& plan);
  Result<void> glow_into(Gpu& gpu, Frame& frame, const Target& source, const LightLook& look,
                         const Target& destination);
  Result<void> draw_final(Frame& frame, const Target& source, const LightLook& look, const Target& into);

  std::map<std::string, Effect> programs_;
  std::map<std::string, Kernel> kernels_;
  wgpu::Buffer rig_, counters_;
  wgpu::Sampler linear_, wrap_;
  Size grid_{0, 0};
  std::map<std::string, Target> grid_targets_;
  bool shadow_made_ = false;
  std::optional<Target> air_noise_;
  // The glow's targets for the stored destination size.
  std::optional<Size> glow_size_;
  GlowLevels glow_levels_;
  std::optional<Target> glow_scene_;
  std::vector<Target> glow_down_, glow_up_;
  std::optional<shared::MovesPost> post_;
  ReadState read_;
  int toggle_ = 0;
  int last_bit_ = 0;
};

}  // namespace qv::fx::light_play
