// The contour effect's programs and their full-frame pass.
//
// "qvstudio.fx.contour" (contour.wgsl, entry `fs_contour`) reads a source of
// any size in document pixels; "qvstudio.fx.contour.1" (contourScale1.wgsl,
// entry `fs_contour`) reads a source of the output's size in raster pixels,
// and "qvstudio.fx.contour.1.fine" (the same bundle, entry
// `fs_contour_fine`) averages sub-samples below a pixel scale of 1. Over
// opaque paper with no sound moves the scale-1 frame takes two passes of the
// same bundle instead: "qvstudio.fx.contour.1.lumas" (`fs_contour_lumas`)
// writes every pixel's smoothed luma, with a border of one, into an r32float
// texture ("lumas", read as a read-only storage texture, as is "src"), and
// "qvstudio.fx.contour.1.table" (`fs_contour_table`) draws the look from it,
// with the same pixels. Each is built when a frame first draws with it: a
// frame uses one, and building the others beside it costs the first frame
// their compile time and memory. Bindings: "params" (`ContourParams`),
// "src", "moves", "field", and in the scale-1 bundle "lumas". Owned by the
// node; one thread at a time.
#pragma once

#include <optional>

#include "base/result.h"
#include "render/effect/effect.h"
#include "render/gpu/gpu.h"
#include "render/uniform/blocks/print.h"
#include "render/uniform/blocks/shared.h"

namespace qv::fx::contour {

inline constexpr std::string_view canvas_label = "qvstudio.fx.contour";
inline constexpr std::string_view scale1_label = "qvstudio.fx.contour.1";
inline constexpr std::string_view fine_label = "qvstudio.fx.contour.1.fine";
inline constexpr std::string_view lumas_label = "qvstudio.fx.contour.1.lumas";
inline constexpr std::string_view table_label = "qvstudio.fx.contour.1.table";

enum class Variant { canvas, scale1, fine };

// The program a frame uses: the scale-1 programs when the source has the
// output's size (fine below a pixel scale of 1 as a 32-bit float), else the
// canvas program.
Variant variant_for(Size source, Size output, double pixel_scale);

struct Blocks {
  blocks::ContourParams params;
  blocks::MovesParams moves;
  blocks::FieldParams field;
};

class Programs {
 public:
  Programs() = default;

  // Writes "params", "field", "moves" into `variant`'s program, built on
  // first use (the compiled-in bundle missing or malformed is a fault; the
  // first
  // failure is returned and nothing is drawn) and records one pass that
  // clears `output` and draws `source` through it.
  Result<void> draw(Gpu& gpu, Variant variant, Frame& frame, const Target& source, const Target& output,
                    const Blocks& blocks);

 private:
  std::optional<Effect> canvas_, scale1_, fine_, lumas_, table_;
  std::optional<Target> blank_, lumas_target_;
};

}  // namespace qv::fx::contour
