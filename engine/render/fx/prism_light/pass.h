// The prism light's two programs, their blocks and the passes of one frame.
//
// "qvstudio.prismLight.beams" (prismBeams.wgsl, entries `vs` and `fs`) draws
// one instanced ribbon of six vertices per segment, added onto the light
// target (colour one plus one, the target's alpha kept); it reads "beam"
// (`BeamParams`) and "segments" (storage). "qvstudio.prismLight.glass"
// (prismGlass.wgsl, entry `fs` behind the shared full-screen stage) reads
// "glass" (`GlassParamsGlass`), "src", "light" and the "linear" sampler.
// Owned by the node; one thread at a time.
#pragma once

#include <optional>
#include <vector>

#include "base/result.h"
#include "render/effect/effect.h"
#include "render/fx/prism_light/geometry.h"
#include "render/gpu/gpu.h"
#include "render/uniform/blocks/light.h"

namespace qv::fx::prism_light {

inline constexpr std::string_view beams_path = "fx/prism_light/prismBeams.wgsl";
inline constexpr std::string_view glass_path = "fx/prism_light/prismGlass.wgsl";

// The blocks of one frame over a source of `source` pixels; values that are
// not finite are written as 0.
blocks::BeamParams beam_params(const PrismSettings& s, Size source);
blocks::GlassParamsGlass glass_params(const PrismSettings& s, const std::vector<Point>& polygon, Size source);

// What decides the segments: the polygon's coordinates, then the angle, the
// offset, the width, the length, the streaks, their spacing, the index,
// the dispersion and the spread.
std::vector<double> segment_fingerprint(const PrismSettings& s, const std::vector<Point>& polygon);

class Passes {
 public:
  // Builds both programs and the segment buffer; a compiled-in bundle
  // missing is a fault.
  explicit Passes(Gpu& gpu);

  // Records the light pass into the light target (kept at the source's
  // size) and the glass pass into `output`; the segments are rewritten only
  // when their fingerprint changes. A refused block is the answer.
  Result<void> draw(Gpu& gpu, Frame& frame, const Target& source, const Target& output, const PrismSettings& s);

 private:
  Effect beams_, glass_;
  wgpu::Sampler linear_;
  wgpu::Buffer segments_;
  uint32_t segment_count_ = 0;
  std::optional<std::vector<double>> fingerprint_;
  std::optional<Target> light_;
};

}  // namespace qv::fx::prism_light
