// The riso glow effect's programs and the passes of one frame.
//
// At rest a block pass "qvstudio.fx.risoGlow.blocks" (risoGlowBlocks.wgsl)
// works out both plates of every block once into two rgba32float
// pictures, and "qvstudio.fx.risoGlow" (risoGlow.wgsl, entry `fs_risoglow`)
// shades every pixel from its block's texels; a grid too large for those
// pictures is drawn by "qvstudio.fx.risoGlow.direct" (risoGlowDirect.wgsl),
// which works each block out at every pixel. When blocks move, the
// `Forward` part runs: the cells pass fills one 64-byte record per block
// (shared cell batches, risoGlowCells.wgsl), then per sub-sample k a forward
// program "qvstudio.risoGlow.forward.<additive|premultiplied>.<k>"
// (risoGlowForward.wgsl) draws one quad per block into two targets and a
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

// The rest path's programs and block pictures.
class Rest {
 public:
  // Builds the block and shading programs; a missing compiled-in bundle is
  // a fault.
  explicit Rest(Gpu& gpu);

  // Writes "params", "displace", "field", "moves" and draws the rest path
  // into `output` (cleared first).
  Result<void> draw(Gpu& gpu, Frame& frame, const Target& source, const Target& output, const Blocks& b);

 private:
  Effect blocks_;
  Effect shade_;
  std::optional<Effect> direct_;
  std::optional<Target> warm_, light_;
};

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
  std::optional<Target> ink_, light_;
};

}  // namespace qv::fx::riso_glow
