// The glyph studio's programs and the passes of one frame.
//
// Programs (labels "qvstudio.glyphStudio.<part>"): the grid pass (two
// rgba32float targets), three level passes (one per big-glyph level, two
// rgba32float targets each), three soft-field passes (source, across, down;
// one rgba32float target each) and the marks pass into the rgba16float output.
// The marks program with sound moves is built on the first frame that needs
// it. Work targets stay between frames and are made again only when the size
// a frame needs differs. Owned by the node; one thread at a time.
#pragma once

#include <array>
#include <optional>

#include "base/result.h"
#include "render/effect/effect.h"
#include "render/fx/glyph_studio/params.h"
#include "render/gpu/gpu.h"
#include "render/uniform/blocks/shared.h"

namespace qv::fx::glyph_studio {

// Two targets of one size: A (mean colour, tone) and B (mean coverage).
struct Pair {
  Target a, b;
};

struct Programs {
  Effect grid;
  std::array<Effect, 3> levels;
  Effect soft_source, soft_across, soft_down;
  Effect marks;
  std::optional<Effect> marks_moves;
};

Programs make_programs(Gpu& gpu);

// The pictures a frame reads besides its work targets.
struct Inputs {
  const Target* source = nullptr;
  WGPUTextureView tiles = nullptr;  // 2D array of coverage tiles with mips
  WGPUTextureView boxes = nullptr;  // one ink box texel per tile
};

class Passes {
 public:
  explicit Passes(Gpu& gpu);

  // Records the frame's passes: soft field (flow only), grid, one pass per
  // big-glyph level, then the marks into `output`. The first failing block
  // write (or the moves program's build) is returned.
  Result<void> draw(Gpu& gpu, Frame& frame, const Inputs& in, const Target& output, const Geometry& g,
                    const std::optional<SoftField>& soft, const blocks::GsParams& gs, const blocks::MovesParams& moves);

 private:
  Programs programs_;
  wgpu::Sampler linear_, glyphs_;
  Pair blank_;
  std::optional<Pair> grid_;
  std::array<std::optional<Pair>, 3> levels_;
  std::optional<Target> soft_a_, soft_b_;
};

}  // namespace qv::fx::glyph_studio
