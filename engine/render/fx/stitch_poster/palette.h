// The stitch poster's palette passes: the source shrunk to one filtered
// cell per stitch, a K-colour palette found in it by k-means on the GPU, and
// every subject cell resolved to its palette colour.
//
// Programs (all full-screen fragment passes, one fragment per work item):
// "qvstudio.fx.stitchPoster.cells" (reduce), ".blocks" and ".supers" (the
// tables of the subject-cell walk), ".seed", ".assign", ".update" and
// ".resolve". The centroids (40 x vec4f) and the sums (160 atomic u32) live
// in storage buffers; sums are whole 1/255 steps, so the palette is the same
// on every device. Owned by the node; one thread at a time.
#pragma once

#include <optional>

#include "base/result.h"
#include "render/effect/effect.h"
#include "render/gpu/gpu.h"
#include "render/uniform/blocks/mosaic.h"

namespace qv::fx::stitch_poster {

inline constexpr uint32_t sweeps = 10;

// Texels a row of the walk's table targets holds (as the shaders read them).
inline constexpr uint32_t table_width = 256;

class Palette {
 public:
  explicit Palette(Gpu& gpu);

  // Records the palette passes for the stitch grid of `block` over `source`:
  // afterwards `cells()` holds the filtered cells and `threads()` each
  // subject cell's palette colour (0 elsewhere).
  Result<void> draw(Gpu& gpu, Frame& frame, const Target& source, const blocks::StitchParams& block);

  const Target& cells() const { return *cells_; }
  const Target& threads() const { return *threads_; }
  WGPUBuffer centroids() const { return centroids_.get(); }

 private:
  Effect reduce_, blocks_, supers_, seed_, assign_, update_, resolve_;
  wgpu::Buffer centroids_, sums_, sync_;
  Target clusters_;
  std::optional<Target> cells_, threads_, grid_, block_table_, super_table_;
};

}  // namespace qv::fx::stitch_poster
