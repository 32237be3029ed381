// A CPU twin of the particle brush for the pixel tests: the same f32 steps
// as brushSim.wgsl, brushStrokes.wgsl, brushFade.wgsl and brushResolve.wgsl,
// with the strokes rasterised as the GPU does (corners snapped to 1/256
// pixel, pixel centres sampled), driven by the same clock as the node, so
// that a sequence of frames is followed frame by frame.
//
// The trails hold for each pixel the least and the most it can be: a pixel
// centre within a hair of a stroke's edge, or reached by a particle whose cut
// decision was within a hair, may or may not take the stroke, and the fade
// carries both bounds on. An output pixel whose bounds differ by more than
// 1e-3, or whose coverage is above 0 and below 2e-3, is marked fragile. Tests only; one twin per sequence.
#pragma once

#include <array>
#include <optional>
#include <vector>

#include "render/fx/particle_brush/params.h"
#include "render/fx/particle_brush/plan.h"
#include "render/gpu/gpu.h"
#include "render/node/twin_math.h"
#include "render/uniform/blocks/shared.h"

namespace qv::fx::particle_brush::model {

using Rgba = std::array<float, 4>;
using Pixel = qv::test::twin::Pixel;

struct Particle {
  std::array<float, 4> pos{}, vel{}, home{}, color{};
  bool fragile = false;  // a decision of its past was within a hair
};

class Twin {
 public:
  // The source picture (rows from the top, binary16 values) every frame reads.
  Twin(std::vector<Rgba> source, Size size);

  // One frame at the finite `time_s`; nothing when the moves ask for what
  // the motion model does not cover.
  std::optional<std::vector<Pixel>> frame(const Brush& brush, double time_s, const blocks::MovesParams& moves,
                                          bool moves_live);

  const std::vector<Particle>& particles() const { return particles_; }

 private:
  struct Trail {
    std::vector<Rgba> lo, hi;
  };

  void step(const Brush& brush, const Step& s);
  bool strokes(const Brush& brush, uint64_t tick, const blocks::MovesParams& moves, bool moves_live, Trail& into);
  void fade(const Brush& brush, const Trail& from, Trail& into) const;

  std::vector<Rgba> source_;
  Size size_;
  Clock clock_;
  std::vector<Particle> particles_;
  std::array<Trail, 2> trails_;
  size_t current_ = 0;
};

}  // namespace qv::fx::particle_brush::model
