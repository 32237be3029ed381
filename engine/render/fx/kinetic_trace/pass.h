// The kinetic trace effect's programs, its buffers and its work targets, and
// the passes one frame records with them.
//
// Programs are labelled "qvstudio.fx.kineticTrace.<name>", each one
// full-screen fragment entry into one colour target. Every program is drawn
// at most once per frame (its uniform shadow is written once per frame),
// which is why each anchor copy is a program of its own; the backups and
// restores copy whole pictures on the encoder. Owned by the node; one thread
// at a time.
#pragma once

#include <array>
#include <optional>
#include <string_view>

#include "base/result.h"
#include "render/effect/effect.h"
#include "render/gpu/gpu.h"
#include "render/uniform/blocks/particle.h"
#include "render/uniform/blocks/shared.h"
#include "render/webgpu/handle.h"

namespace qv::fx::kinetic_trace {

// The programs in the order a frame asks whether they are built.
enum Program : size_t {
  prep, luma, scores, hist, select, fine, threshold, hot, finish,
  anchor_fine, anchor_medium, anchor_broad, anchor_luma,
  memory, display,
  quiet_blocks, quiet, prep_axes,
  program_count,
};

// "prep", "anchor.fine", ...: the label after "qvstudio.fx.kineticTrace.".
std::string_view program_name(size_t program);

struct Programs {
  std::array<std::optional<Effect>, program_count> list;
  Effect& operator[](size_t p) { return *list[p]; }
};

// Builds them all, their pipeline builds started.
Programs make_programs(Gpu& gpu);

// The work targets of one processing size.
struct Frames {
  Size processing;
  uint32_t analysis_height = 0;
  Target current, fine, medium, broad, history_a, history_b, luma_current, luma_anchor;
  Target fine_back, medium_back, broad_back, luma_anchor_back, scores, diffs, scratch_grid, scratch_one;
  Target quiet_blocks;  // one texel a 4 x 4 block: r the frame agrees with the anchors, g the memory is black
  Target quiet;         // one texel a 16 x 16 tile: 1 where the memory pass stores black
  Target prep_axes;     // prep's source texel and weight per column (row 0) and row (row 1)
  const Target& history(int parity) const { return parity ? history_b : history_a; }
};

Frames make_frames(Gpu& gpu, Size processing);

struct Buffers {
  wgpu::Buffer encoding, hist, state, state_back;
  wgpu::Buffer bytes;  // 256 floats: k / 255 correctly rounded, for the byte texels
};

// Makes the buffers and writes the encoding and byte tables.
Buffers make_buffers(Gpu& gpu);

// What the passes of one frame read besides the targets.
struct PassContext {
  WGPUQueue queue;
  Frame& frame;
  Programs& programs;
  const Buffers& buffers;
  const Frames& frames;
};

// The prep axes, then the prep pass into current.
Result<void> draw_prep(const PassContext& c, const Target& source);
// The analysis of one step (luma, then the first-frame finish or the full
// chain), with the "step" block.
Result<void> draw_analysis(const PassContext& c, const blocks::TraceStep& step, bool first_frame);
// The anchors' refresh: every one by force, or those whose flag is up.
Result<void> refresh_anchors(const PassContext& c, bool force);
// The anchors and the state copied to their backups, or back.
Result<void> copy_step_state(const PassContext& c, bool backup);
// The quiet tiles, then the memory pass from history[parity] into the
// other history target.
Result<void> draw_memory(const PassContext& c, const blocks::EffectParams& params, int parity);
// The display pass into `output`.
Result<void> draw_display(const PassContext& c, const blocks::DisplayParams& params, int parity,
                          WGPUTextureView atlas, const Target& source, const Target& output);

}  // namespace qv::fx::kinetic_trace
