// The halftone press screen: press-made dots (coverage against the rank of
// each point of a cell in a dot shape), light read linear and smoothed under
// the screen, one to four plates, a grid or one winding spiral line, a
// blue-noise grain, rows bent along the picture's form and an optional ink
// bloom.
//
// `Press` owns the main program "qvstudio.fx.halftone.press", the smoothing
// programs "qvstudio.fx.halftone.press.{pre,form}{Across,Down,Average}" and
// the bloom programs "qvstudio.fx.halftone.press.glow{Across,Down,Mix}"
// (built on first use), its working targets (rgba16float, remade when their
// size changes), a 1 x 1 blank picture and the 64 x 64 grain tile (made on
// the first grain frame). It records passes into the caller's frame, never
// submits or reads back. Owned by the halftone node; one thread at a time.
#pragma once

#include <array>
#include <map>
#include <optional>
#include <string>

#include "base/result.h"
#include "render/effect/effect.h"
#include "render/gpu/gpu.h"
#include "render/params/params.h"
#include "render/shared/halftone_press/pack.h"
#include "render/shared/halftone_press/plans.h"
#include "render/uniform/blocks/print.h"

namespace qv::shared::halftone_press {

class Press {
 public:
  explicit Press(Gpu& gpu);

  // Turns `source` into `output`. `base` is the frame's halftone block.
  // Fails only as a uniform write fails; the first failure ends the frame.
  Result<void> paint(Gpu& gpu, Frame& frame, const Target& source, const Target& output,
                     const blocks::HalftoneParams& base, const params::Get& params);

  // The working target of `label` (read after `paint`); null when absent.
  const Target* target_of(const std::string& label) const;
  bool has_tile() const { return tile_.has_value(); }

 private:
  using Slots = std::array<std::optional<Effect>, 3>;  // Across, Down, Average

  const Target& target(Gpu& gpu, const std::string& label, Size size);
  const Target& tile(Gpu& gpu);
  Result<uint32_t> smooth(Slots& slots, Gpu& gpu, Frame& frame, const Target& source, double sigma, double mode,
                          const SmoothingTone& tone, const std::string& result, const std::string& across,
                          const std::string& average, const std::string& prefix);

  Effect main_;
  Slots pre_, form_;
  std::array<std::optional<Effect>, 3> glow_;  // Across, Down, Mix
  std::map<std::string, Target> targets_;
  Target blank_;
  std::optional<Target> tile_;
};

}  // namespace qv::shared::halftone_press
