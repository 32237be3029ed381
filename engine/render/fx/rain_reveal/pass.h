// The rain reveal effect's programs, work targets and the passes of one
// frame: the encoding table, luminance, coarse edge, edge, reduce, emit,
// reduce, the simulate kernel (one record per drop), the sample table, then
// one pass of the plate and the drops, then the resolve (or the moves post
// while sound moves are active).
//
// Programs "qvstudio.fx.rainReveal.<name>": encodeTable, lum, coarse, edge,
// reduce.edge, reduce.weight, emit, spots, plate, resolve and drops built at
// construction; the kernel "qvstudio.fx.rainReveal.simulate"; drops.field
// (RAIN_FIELD_ON set) and the moves post on first use. Targets are remade
// only when their size changes. Owned by the node; one thread at a time.
#pragma once

#include <optional>

#include "base/result.h"
#include "render/compute/compute.h"
#include "render/effect/effect.h"
#include "render/fx/rain_reveal/params.h"
#include "render/gpu/gpu.h"
#include "render/node/program.h"
#include "render/shared/moves_post/moves_post.h"
#include "render/uniform/blocks/shared.h"

namespace qv::fx::rain_reveal {

struct Blocks {
  blocks::RainParams params;
  blocks::FieldParams field;
  blocks::MovesParams moves;
  bool field_live = false;  // the step's field motion is at work
};

// Edits of the luminance, edge and drops programs before they are built
// (tests only; empty: the programs as compiled in).
struct Edits {
  ProgramEdit lum, edge, drops;
};

class Passes {
 public:
  explicit Passes(Gpu& gpu, const Edits& edits = {});

  // Records the frame reading `source` (and `plate`, the layer picture the
  // plate reads, the source when the step has none) into `output`.
  Result<void> draw(Gpu& gpu, Frame& frame, const Target& source, const Target& plate, const Target& output,
                    const Blocks& b);

  // The last frame's luminance map (R32F) and raw edge map (RGBA16F), for
  // tests; set once a frame is drawn.
  const Target& lum_map() const { return *lum_target_; }
  const Target& edge_map() const { return *raw_; }

 private:
  ProgramEdit drops_edit_;  // for drops.field, built on first use
  Effect encode_table_, lum_, coarse_, edge_, reduce_edge_, reduce_weight_, emit_, spots_, plate_, resolve_, drops_;
  Kernel simulate_;
  std::optional<Effect> drops_field_;
  std::optional<shared::MovesPost> post_;
  wgpu::Buffer maxima_, records_;
  uint32_t record_capacity_ = 0;
  std::optional<Target> encoded_, lum_target_, coarse_target_, raw_, emit_target_, scratch_, spots_target_, picture_;
};

// Moves are active when the enabled amount is finite and above 0.001 and the
// move count finite and above 0.5.
bool moves_active(const blocks::MovesParams& moves);

}  // namespace qv::fx::rain_reveal
