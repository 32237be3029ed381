// The pixel dither effect's programs, targets and the passes of one frame.
//
// Every frame: the reduce program "qvstudio.fx.pixelDither.cells"
// (pixelDitherCells.wgsl) averages the source under each block into the
// cells target; the prepare program of the shared cell batches
// (pixelDitherPrepare.wgsl, "qvstudio.pixelDither") writes one 64-byte
// record per block; then per sub-sample k the forward program
// "qvstudio.pixelDither.forward.<k>" (pixelDitherForward.wgsl) draws one quad
// per block into the ink target (or, while one batch holds every block and
// each stays in its own cell, "qvstudio.pixelDither.inkInPlace.<k>"
// (pixelDitherInkInPlace.wgsl) draws it full screen from the records) and
// the resolve program "qvstudio.pixelDither.resolve.<k>"
// (pixelDitherResolve.wgsl) lays the plate under it, into the output or, when
// sub-sampling, into the two accumulation targets in turn, which the
// unpremultiply program "qvstudio.pixelDither.unpremultiply" writes out at
// the end. Owned by the node; one thread at a time.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "render/effect/effect.h"
#include "render/gpu/gpu.h"
#include "render/graph/look/look.h"
#include "render/node/program.h"
#include "render/shared/cells/cell_batches.h"
#include "render/shared/glyph_atlas/glyph_atlas.h"
#include "render/uniform/blocks/print.h"
#include "render/uniform/blocks/shared.h"

namespace qv::fx::pixel_dither {

inline constexpr uint64_t cell_bytes = 64;

struct Blocks {
  blocks::ReduceParamsPixelDitherCells reduce;
  blocks::PixelDitherParams params;
  blocks::DisplaceParams displace;
  blocks::FieldParams field;
  blocks::MovesParams moves;
  bool coverage_check = true;
};

// Makes `slot` hold a target of `size`: a new texture when it is empty or of
// another size, else left as it is.
void sized(Gpu& gpu, std::optional<Target>& slot, Size size, std::string_view label);

// The programs of one sub-sample; an ink program is made when first drawn
// (sub-sample 0's ink in place with the node).
struct Sample {
  std::optional<Effect> forward;
  Effect resolve;
  std::optional<Effect> in_place;
};

// Whether every block stays in its own cell, so that each pixel has one
// block that may paint it: no displacement, no shift by a move and no field
// drift, tested in binary32 as the prepare pass tests them, or more
// cautiously (a shift mark on any move row counts, not only on live ones).
// Blocks::coverage_check asks the same of the parameters in double; this
// asks it of the packed blocks the shaders read. A home block's record is
// then its cell's place, its size clipped to the frame, and its cell as its
// clip, which the ink in place works out instead of reading.
bool blocks_stay_home(const Blocks& b);

// Sub-samples per axis at pixel scale `s`: min(4, ceil(1 / s)), 1 at a scale
// of 1 or more.
int samples_per_axis(double s);

class Passes {
 public:
  // `batch_limit_bytes` caps one batch's cell buffer (tests make it small);
  // `resolve_edit` edits the resolve program's text (tests).
  Passes(Gpu& gpu, uint64_t batch_limit_bytes, ProgramEdit resolve_edit = {});

  // Records every pass of one frame. With `grade` (a grade that keeps the
  // channels apart), `source` is the ungraded binary16 input (the look
  // hands a grade over for no other) and the reduce pass reads it through
  // the grade.
  Result<void> draw(Gpu& gpu, Frame& frame, const Target& source, const Target& output, const Blocks& b,
                    const GlyphAtlas& atlas, const look::GradeOnRead* grade = nullptr);

  const shared::CellBatches& batches() const { return cells_; }
  bool accumulating() const { return samples_target_.has_value(); }

 private:
  // The reduce pass's toned value of the look's grade of every binary16
  // channel value, drawn again when the tone or the grade table changes and
  // copied into a buffer (the value of bits h at word h), which is returned.
  WGPUBuffer tone_table(Gpu& gpu, Frame& frame, const Blocks& b, const look::GradeOnRead& grade);

  ProgramEdit resolve_edit_;
  Effect reduce_;
  Effect tone_;
  struct ToneTable {
    Target table;
    wgpu::Buffer words;  // the table's copy
  };
  std::optional<ToneTable> tone_table_;
  struct ToneKey {
    std::array<float, 4> tone;  // brightness, contrast, gamma, tone on
    Target grade;
    bool operator==(const ToneKey& o) const { return tone == o.tone && grade.texture.get() == o.grade.texture.get(); }
  };
  std::optional<ToneKey> tone_key_;  // what tone_table_ and its copy hold, once their frame is submitted
  Effect unpremultiply_;
  wgpu::Sampler sampler_;
  shared::CellBatches cells_;
  std::vector<Sample> samples_;
  std::optional<Target> cells_target_, ink_, samples_target_, previous_target_;
};

}  // namespace qv::fx::pixel_dither
