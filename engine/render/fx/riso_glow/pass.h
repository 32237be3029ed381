// The riso glow effect's programs and the passes of one frame.
//
// At rest one program "qvstudio.fx.risoGlow" (risoGlow.wgsl, entry
// `fs_risoglow`) shades every pixel from its block. When blocks move, the
// `Forward` part runs: the cells pass fills one 64-byte record per block
// (shared cell batches, risoGlowCells.wgsl), then per sub-sample k a forward
// program "qvstudio.risoGlow.forward.<additive|premultiplied>.<k>"
// (risoGlowForward.wgsl) draws one quad per block into three targets and a
// resolve program "qvstudio.risoGlow.resolve.<k>" (risoGlowResolve.wgsl)
// adds the finished, weighted sample into the output. Owned by the node; one
// thread at a time.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "base/result.h"
#include "render/effect/effect.h"
#include "render/gpu/gpu.h"
#include "render/shared/cells/cell_batches.h"
#include "render/uniform/blocks/print.h"
#include "render/uniform/blocks/shared.h"

namespace qv::fx::riso_glow {

inline constexpr std::string_view rest_label = "qvstudio.fx.risoGlow";
inline constexpr uint64_t cell_bytes = 64;

struct Blocks {
  blocks::RisoGlowParams params;
  blocks::DisplaceParams displace;
  blocks::FieldParams field;
  blocks::MovesParams moves;
};

// Builds the rest program; a missing compiled-in bundle is a fault.
Effect make_rest(Gpu& gpu);

// Writes "params", "displace", "field", "moves" and draws the rest program
// into `output` (cleared first).
Result<void> draw_rest(Effect& rest, Frame& frame, const Target& source, const Target& output, const Blocks& b);

using shared::sample_offsets;

class Forward {
 public:
  // `batch_limit_bytes` caps one batch's cell buffer (tests make it small).
  Forward(Gpu& gpu, uint64_t batch_limit_bytes);

  // Records the cells, forward and resolve passes of one frame.
  Result<void> draw(Gpu& gpu, Frame& frame, const Target& source, const Target& output, const Blocks& b);

  const shared::CellBatches& batches() const { return cells_; }

 private:
  struct SampleSet {
    Effect additive;
    Effect premultiplied;
    Effect resolve;
  };
  SampleSet& sample_set(Gpu& gpu, size_t k);

  shared::CellBatches cells_;
  std::vector<SampleSet> sets_;
  std::optional<Target> ink_, coverage_, edge_;
};

}  // namespace qv::fx::riso_glow
