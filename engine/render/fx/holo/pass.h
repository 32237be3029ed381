// The holo effect's programs, work targets and the passes of a frame: the
// analysis at a quarter of the source, two halvings (an eighth, a
// sixteenth), the motes' own randoms (kept between frames), the scan rows'
// randoms at the frame's tick, the mote table
// (one texel per mote, so that a mote is worked out once, in parallel, not
// per vertex), the motes drawn from it as quads
// (one indexed draw) added into the scene, the scene's rows and (at the
// output's size) the source's flagged finite (a few reductions of 32
// texels each), the composite's reads worked out by
// column and by row, and the composite into the output.
//
// Owned by the node; one thread at a time. Targets are made on first use and
// kept until their size changes.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "render/effect/effect.h"
#include "render/fx/holo/params.h"
#include "render/gpu/gpu.h"
#include "render/node/program.h"
#include "render/node/step_clock.h"
#include "render/params/params.h"
#include "render/uniform/blocks/light.h"
#include "render/uniform/blocks/shared.h"

namespace qv::fx::holo {

// What one frame writes into the programs.
struct Blocks {
  blocks::HoloParams output;    // output size and pixel scale
  blocks::HoloParams analysis;  // source size and its canvas pixel scale
  blocks::MovesParams moves;
  double count = 0;             // motes drawn
};

// The blocks of a frame from `source` into `output` at the finite `time_s`.
Blocks frame_blocks(const params::Params& params, Size source, Size output, const StepClock& clock, double time_s,
                    const blocks::MovesParams& moves);

// Motes per row of the mote table (HOLO_TABLE_WIDTH of holoShared.wgsl).
inline constexpr uint32_t mote_table_width = 2048;

// Motes one instance of the mote draw covers (HOLO_QUADS_PER_INSTANCE of
// holoParticles.wgsl): the 16-bit quad index list names 4 vertices each,
// all below 0xffff, which some back ends take as a strip restart whatever
// the topology. Few, so that a CPU rasterizer takes an instance's indices
// as they stand rather than through its vertex cache.
inline constexpr uint32_t quads_per_instance = 20;
static_assert(quads_per_instance * 4 <= 0xffff);

// Texels of the scan rows' table (holoRowHashes.wgsl): one per row a mote
// can take, a source uv of 1 taking the row past the last.
inline constexpr uint32_t row_hashes_width = static_cast<uint32_t>(max_band_freq) + 1;

// Texels of a row one step of the row flags covers (HOLO_ROW_STEP of
// holoRows.wgsl).
inline constexpr uint32_t row_step = 32;

// Entries of the composite's axis table (the rows of holoAxes.wgsl): one
// texel per output column or row in each.
inline constexpr uint32_t axes_entries = 3;

// The axis table's size for an output of `output`.
Size axes_size(Size output);

// Instances of the mote draw for `motes` motes.
uint32_t mote_instances(uint32_t motes);

// The mote table's size for `motes` motes: whole rows, at least one.
Size mote_table_size(uint32_t motes);

// A work target's size for a source of `source`: the source divided by
// `divisor` (whole texels), at least 1 x 1.
Size analysis_size(Size source, uint32_t divisor);

class Passes {
 public:
  // The mote program's text goes through `motes_edit`, the seeds
  // program's through `seeds_edit`, the scan rows' program's through
  // `row_edit`, the composite's through `composite_edit`; with `scene_only`
  // the output is the scene.
  explicit Passes(Gpu& gpu, const ProgramEdit& motes_edit = {}, const ProgramEdit& seeds_edit = {},
                  bool scene_only = false, const ProgramEdit& row_edit = {},
                  const ProgramEdit& composite_edit = {});

  // Records the passes; the first refused uniform write is the answer
  // (passes recorded before it stay recorded).
  Result<void> draw(Gpu& gpu, Frame& frame, const Target& source, const Target& output, const Blocks& blocks);

 private:
  // A picture's row flags (holoRows.wgsl), 32, 1024, ... texels a texel.
  using RowFlags = std::array<std::optional<Target>, 4>;

  // The last level of `picture`'s row flags: one texel a row.
  const Target& row_flags(Gpu& gpu, Frame& frame, const Target& picture, RowFlags& levels, std::string_view label);

  Effect analyze_, down_1_, down_2_, seeds_, row_hashes_, table_, motes_, rows_, axes_, composite_;
  wgpu::Sampler sampler_;
  wgpu::Buffer quads_;  // 6 indices (two triangles) on 4 vertices per mote
  bool scene_only_;
  std::optional<Target> fine_, mid_, deep_, scene_;
  RowFlags scene_rows_, source_rows_;
  std::array<std::optional<Target>, 2> table_rows_;  // place, colour
  std::array<std::optional<Target>, 2> seed_rows_;   // the motes' own randoms: jitter, rest
  bool seeded_ = false;  // seed_rows_ drawn at their size in a submitted frame
  std::optional<Target> row_hashes_table_;            // the scan rows' own randoms at this frame's tick
  std::optional<Target> axes_table_;                  // the composite's reads by column and by row
};

}  // namespace qv::fx::holo
