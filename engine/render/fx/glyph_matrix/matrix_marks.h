// The marks machinery behind "glyphMatrix" and "symbolMatrix": a row pass
// works out each row's sway, an analysis pass files every cell of the grid
// into three cell targets, a cell marks pass places each cell's mark, then a
// draw in
// which every output pixel searches the cells around it. A field-cache pass
// and a draw over the cache are used while the field scatters; a glow-only
// draw is added when the look profile's finish glows.
//
// Programs "qvstudio.<id>.rowShift", "qvstudio.<id>.analyze",
// "qvstudio.<id>.cellMarks", "qvstudio.<id>.draw" (with ".fine"),
// "qvstudio.<id>.fieldCache", "qvstudio.<id>.cachedDraw" and
// "qvstudio.<id>.glowSource" (each with ".fine"). The object owns its
// programs, targets and atlas; the optional ones are made on first use and
// kept. One thread at a time.
#pragma once

#include <optional>

#include "base/result.h"
#include "render/effect/effect.h"
#include "render/fx/glyph_matrix/params.h"
#include "render/gpu/gpu.h"
#include "render/node/node.h"
#include "render/shared/glyph_atlas/glyph_atlas.h"
#include "render/webgpu/handle.h"

namespace qv::fx::glyph_matrix {

class MatrixMarks {
 public:
  MatrixMarks(Gpu& gpu, MarksSpec spec);

  const MarksSpec& spec() const { return spec_; }
  std::optional<nlohmann::json> atlas_request(const nlohmann::json& parameters) const;
  void use_glyph_atlas(GlyphAtlas&& atlas) { atlas_ = std::move(atlas); }
  std::optional<Target> look_glow_input() const;

  // One frame. With `symbol` the sway loop is `sway_loop_s` and the clock is
  // the symbol matrix's looped copy; without it `sway_loop_s` is not read.
  Result<void> apply_marks(Gpu& gpu, Frame& frame, const Target& source, const Target& output, double time_s,
                           double sway_loop_s, const params::Params& params, const StepClock& clock, bool symbol);

 private:
  struct Pair {
    std::optional<Effect> plain;
    std::optional<Effect> fine;
  };

  MarksSpec spec_;
  Effect row_shift_;
  Effect analyze_;
  Effect cell_marks_;
  Pair draw_;
  std::optional<Effect> field_cache_;
  Pair cached_draw_;
  Pair glow_source_;
  std::optional<GlyphAtlas> atlas_;
  std::optional<Target> blank_atlas_;
  std::optional<std::array<Target, 3>> cell_targets_;
  std::optional<Target> shift_target_;
  std::optional<Target> marks_target_;
  std::optional<std::array<Target, 2>> field_targets_;
  std::optional<Target> glow_target_;
  wgpu::Sampler sampler_;
  bool glow_drawn_ = false;
};

}  // namespace qv::fx::glyph_matrix
