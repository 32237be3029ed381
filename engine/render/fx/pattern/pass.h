// The pattern effect's programs and the passes of one frame.
//
// At rest every pixel is shaded from its lattice cell. A source of the
// output's size: the cells pass "qvstudio.fx.pattern.1.cells"
// (patternRestCells.wgsl) shades every cell once into a table of 48-byte
// records and "qvstudio.fx.pattern.1" (patternRest.wgsl) draws each pixel's
// tile from it; where the table cannot stand in (values that are not
// finite, a grid too large) "qvstudio.fx.pattern.1.direct"
// (patternScale1.wgsl, its build started after the table programs') shades
// each cell in place, with the same pixels. Another size: the canvas
// program "qvstudio.fx.pattern" (pattern.wgsl) in one pass. When cells move, the `Forward` part runs: the cells pass
// fills one 48-byte record per cell (shared cell batches, patternCells.wgsl),
// then per sub-sample k a forward program "qvstudio.pattern.forward.<k>"
// (patternForward.wgsl) draws one quad per cell into an ink and a coverage
// target and a resolve program "qvstudio.pattern.resolve.<k>"
// (patternResolve.wgsl) adds the weighted sample into the output. Owned by
// the node; one thread at a time.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "base/result.h"
#include "render/effect/effect.h"
#include "render/gpu/gpu.h"
#include "render/shared/cells/cell_batches.h"
#include "render/shared/cells/cell_table.h"
#include "render/uniform/blocks/print.h"
#include "render/uniform/blocks/shared.h"

namespace qv::fx::pattern {

inline constexpr std::string_view canvas_label = "qvstudio.fx.pattern";
inline constexpr std::string_view raster_label = "qvstudio.fx.pattern.1";
inline constexpr uint64_t cell_bytes = 48;

struct Blocks {
  blocks::PatternParams params;
  blocks::DisplaceParams displace;
  blocks::FieldParams field;
  blocks::MovesParams moves;
};

inline constexpr uint64_t rest_cell_bytes = 48;

// The programs at rest; a missing compiled-in bundle is a fault.
struct RestPrograms {
  Effect canvas;
  Effect cells;
  Effect raster;
  Effect direct;
  shared::CellTable table;
  bool table_on = true;  // false: always in place
};
RestPrograms make_rest(Gpu& gpu);

// Writes "params", "displace", "field", "moves" (and the table's grid) and
// draws the programs that fit the source into `output` (cleared first).
Result<void> draw_rest(Gpu& gpu, RestPrograms& rest, Frame& frame, const Target& source, const Target& output,
                       const Blocks& b);

using shared::sample_offsets;

class Forward {
 public:
  // `batch_limit_bytes` caps one batch's cell buffer (tests make it small).
  explicit Forward(uint64_t batch_limit_bytes);

  // Records the cells, forward and resolve passes of one frame.
  Result<void> draw(Gpu& gpu, Frame& frame, const Target& source, const Target& output, const Blocks& b);

  // Back to rest: the batches and ink targets go, the programs stay.
  void rest();

  const shared::CellBatches& batches() const { return cells_; }
  size_t sample_count() const { return samples_.size(); }
  bool has_ink_targets() const { return ink_.has_value(); }

 private:
  struct Sample {
    Effect forward;
    Effect resolve;
  };
  Sample& sample(Gpu& gpu, size_t k);

  shared::CellBatches cells_;
  std::vector<Sample> samples_;
  std::optional<Target> ink_, coverage_;
};

}  // namespace qv::fx::pattern
