// The crosshatch effect's four programs and its one full-frame pass.
//
// Slot 0 "qvstudio.fx.crosshatch" (raster, one sample per pixel), slot 1
// "qvstudio.fx.crosshatch.below" (raster, sub-samples below pixel scale 1),
// slot 2 "qvstudio.fx.crosshatch.canvas" and slot 3
// "qvstudio.fx.crosshatch.canvas.below" (a source of another size, read in
// its own pixels). Slots 1 and 3 are the module text as written; slots 0
// and 2 have `CROSSHATCH_FOOTPRINT` switched off. Each program draws into
// one rgba16float target through the entry `fs_crosshatch`; its bindings
// are "params", "src" (texel loads) and "moves", and for the raster slots
// "hatchDirs": the layers' directions, which "qvstudio.fx.crosshatch.dirs"
// (entry `fs_crosshatch_dirs`) works out once a frame into 5 x 1 rgba32float
// texels, and "hatchHits" over "hatchGrid": every segment of every layer's
// lines, inked or not, which "qvstudio.fx.crosshatch.hits" (entry
// `fs_crosshatch_hits`) works out once a frame into rgba32float texels
// (a segment beyond them is worked out in place). Slot 0 is built at once,
// the others on first use; the node owns them; one thread at a time.
#pragma once

#include <array>
#include <optional>
#include <string_view>

#include "base/result.h"
#include "render/effect/effect.h"
#include "render/gpu/gpu.h"
#include "render/uniform/blocks/print.h"
#include "render/uniform/blocks/shared.h"

namespace qv::fx::crosshatch {

inline constexpr std::string_view raster_path = "fx/crosshatch/crosshatch.wgsl";
inline constexpr std::string_view canvas_path = "fx/crosshatch/crosshatchCanvas.wgsl";

// The program slot for a source of the output's size or not, at pixel
// scale `s`.
int slot_for(bool canvas, double s);

class Programs {
 public:
  // `table` false: every segment is worked out in place, with the same pixels.
  explicit Programs(Gpu& gpu, bool table = true);
  // The program of `slot` (0 to 3), built on first use.
  Effect& at(Gpu& gpu, int slot);
  bool built(int slot) const { return slots_[static_cast<size_t>(slot)].has_value(); }

  // Slot 0 or 1: the directions pass, the segments' pass, then the raster
  // program over `output`.
  Result<void> draw_raster(Gpu& gpu, int slot, Frame& frame, const Target& source, const Target& output,
                           const blocks::CrosshatchParams& params, const blocks::MovesParams& moves);

 private:
  std::array<std::optional<Effect>, 4> slots_;
  Effect dirs_, hits_;
  Target blank_, dirs_target_;
  std::optional<Target> hits_target_;
  bool table_;
};

// Writes "params" and "moves" (the first failure is returned and nothing is
// drawn) and records one pass that clears `output` and draws `source`.
template <class Block>
Result<void> draw(Effect& program, Frame& frame, const Target& source, const Target& output, const Block& params,
                  const blocks::MovesParams& moves);

}  // namespace qv::fx::crosshatch
