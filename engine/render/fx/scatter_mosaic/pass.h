// The scatter mosaic's programs, work targets and the passes of one frame:
// "qvstudio.scatterMosaic.cells", ".field" and ".melt" reduce the picture
// to the grid; the plate and the five mark families ("base", "torn",
// "chunk", "floater", "melt"; instanced rectangles) are drawn into the
// "picture" target in one pass, 4-sample below a pixel scale of 1 (one
// program set per sample count, built on first use); ".resolve" writes the
// straight colour into the output. Owned by the node; one thread at a time.
#pragma once

#include <array>
#include <memory>
#include <optional>
#include <vector>

#include "base/result.h"
#include "render/effect/effect.h"
#include "render/fx/scatter_mosaic/params.h"
#include "render/gpu/gpu.h"
#include "render/shared/preview_aa/preview_antialias.h"
#include "render/uniform/blocks/mosaic.h"
#include "render/uniform/blocks/shared.h"

namespace qv::fx::scatter_mosaic {

inline constexpr std::array<std::string_view, 5> family_names{"base", "torn", "chunk", "floater", "melt"};

struct ProgramSet {
  uint32_t samples = 1;
  shared::Program plate;
  std::vector<shared::Program> marks;  // in family order
};

class Passes {
 public:
  explicit Passes(Gpu& gpu);

  struct Blocks {
    blocks::SmParams sm;
    blocks::MovesParams moves;
    blocks::FieldParams field;
  };

  Result<void> draw(Gpu& gpu, Frame& frame, const Target& picture, const Target& output, const Layout& layout,
                    double pixel_scale, const Blocks& blocks);

 private:
  ProgramSet& programs_at(Gpu& gpu, uint32_t samples);
  const Target& ensure(Gpu& gpu, std::optional<Target>& slot, Size size, std::string_view name);

  Effect cells_, field_, melt_, resolve_;
  std::vector<std::unique_ptr<ProgramSet>> sets_;
  shared::PreviewAntialias antialias_;
  wgpu::Sampler sampler_;
  std::optional<Target> cells_target_, field_target_, melt_target_, picture_target_;
};

}  // namespace qv::fx::scatter_mosaic
