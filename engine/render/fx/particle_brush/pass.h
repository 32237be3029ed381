// The particle brush's programs and GPU resources, and the passes of one
// frame as its plan lists them: the trail clears, per step a simulation
// draw over the work target (which also places the stroke quads, once per
// particle rather than per vertex) and a trail pass (the faded last trail,
// then the strokes), and the resolve into the output.
//
// Programs (labels "qvstudio.fx.particleBrush.<name>"): "sim.<i>" and
// "strokes.<i>" one per step slot of a frame (a program keeps the blocks
// written last, and every step of a frame is recorded before it runs), in a
// plain and a moving list for the simulation, whose quads the sound moves
// move; "fade.0" and "fade.1", one per trail; "resolve". Slot lists only
// grow, to at most 7 entries.
//
// The simulation's src_samp and depth_tex (a 1x1 blank) are bound but not
// read; only its moving variant reads the moves. It reads the source as a
// read-only rgba16float storage texture (a working picture of Gpu::target).
// The strokes take no moves: the quads come moved.
//
// Owned by the node; one thread at a time. Resources are made on first use
// and again when the count or the source size changes.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "render/effect/effect.h"
#include "render/fx/particle_brush/params.h"
#include "render/fx/particle_brush/plan.h"
#include "render/gpu/gpu.h"
#include "render/uniform/blocks/shared.h"

namespace qv::fx::particle_brush {

inline constexpr std::string_view label_prefix = "qvstudio.fx.particleBrush";

// Particles one instance of the stroke draw covers (BRUSH_QUADS_PER_INSTANCE
// of brushStrokes.wgsl): four vertices each, corner k = vertex mod 4 (bit 0
// along, bit 1 across), joined by `quad_indices` (render/gpu/index_buffer.h);
// every index (at most 4*32 - 1) fits in 16 bits.
inline constexpr uint32_t quads_per_instance = 32;
static_assert(quads_per_instance * 4 <= 0xffff);
// The strokes hand a quad's index to the fragment as a float: exact below 2^24.
static_assert(max_particles + quads_per_instance <= (uint64_t{1} << 24));

// Bytes of one quad: four corners' clip x and y, then the colour.
inline constexpr uint64_t quad_bytes = 48;

// The work target of `count` particles: 256 columns, a row per 256.
Size work_size(uint64_t count);

class Passes {
 public:
  explicit Passes(Gpu& gpu);

  // Makes what `plan` asks for at `count` particles over `source`.
  void make(Gpu& gpu, const FramePlan& plan, uint64_t count, Size source);

  // Records the frame: `moves_live` picks the moving simulation (its text is
  // made on first need; its refusal is the answer). A refused block write is
  // the answer; what was recorded before it stays recorded.
  Result<void> draw(Gpu& gpu, Frame& frame, const Target& source, const Target& output, const FramePlan& plan,
                    const Brush& brush, const blocks::MovesParams& moves, bool moves_live);

 private:
  // The plain or the moving simulation's slot list.
  std::vector<Effect>& sim_list(bool moving);
  Result<Effect*> sim_at(Gpu& gpu, size_t slot, bool moving);
  Effect& strokes_at(Gpu& gpu, size_t slot);

  std::array<Effect, 2> fade_;
  Effect resolve_;
  std::vector<Effect> sims_, moving_sims_, strokes_;
  std::optional<std::string> moving_text_;
  Target blank_depth_;
  wgpu::Sampler sampler_;
  wgpu::Buffer quad_list_;  // quad_indices(quads_per_instance)
  uint64_t count_ = 0;
  wgpu::Buffer particles_;
  wgpu::Buffer quads_;  // the simulation's quads, one StrokeQuad a particle, zeros to whole instances
  std::optional<Target> work_;
  std::array<std::optional<Target>, 2> trails_;
  size_t current_ = 0;  // the trail that holds the current picture
};

}  // namespace qv::fx::particle_brush
