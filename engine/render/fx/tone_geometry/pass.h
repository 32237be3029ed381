// The tone geometry effect's four programs and its one full-frame pass.
//
// "qvstudio.fx.toneGeometry" (toneGeometry.wgsl) reads a source of another
// size than the output in its own texels; "qvstudio.fx.toneGeometry.1"
// (toneGeometryScale1.wgsl) serves a source of the output's size. Both draw
// one sample per pixel (`fs_tone_geometry`); their ".fine" twins average
// sub-samples below pixel scale 1 (`fs_tone_geometry_fine`). Every program
// is built on first use. All draw into one rgba16float target; bindings
// "params", "src", "moves", "field" and the cell table "tgCells". Each frame
// first draws the cell table of its module (".cells",
// `fs_tone_geometry_cells`, rgba32float, two texels a cell): every cell read
// once, which the draw takes where its own centre and spacing are the
// table's. The node owns them; one thread at a time.
//
// A step whose look grades its input hands the grade over: with the cell
// table drawn, ".graded" twins of the cell table and pixel programs read the
// ungraded input and grade each colour they read (binding "lookTable"), so
// that only those texels are graded; every other drawing reads the graded
// copy of the whole input.
#pragma once

#include <optional>
#include <string_view>

#include "base/result.h"
#include "render/effect/effect.h"
#include "render/gpu/gpu.h"
#include "render/graph/look/look.h"
#include "render/uniform/blocks/print.h"
#include "render/uniform/blocks/shared.h"

namespace qv::fx::tone_geometry {

inline constexpr std::string_view canvas_path = "fx/tone_geometry/toneGeometry.wgsl";
inline constexpr std::string_view scale1_path = "fx/tone_geometry/toneGeometryScale1.wgsl";

class Programs {
 public:
  explicit Programs(Gpu& gpu);

  // Writes "params", "field" and "moves" (the first failure is returned and
  // nothing is drawn), records the cell table pass and one pass that clears
  // `output` and draws `source` with the program for a source of the
  // output's size (`same_size`) or not, sub-sampled (`fine`) or not. With
  // `grade`, `source` is the step's ungraded binary16 input (the look hands
  // a grade over for no other).
  Result<void> draw(Gpu& gpu, Frame& frame, const Target& source, const Target& output, bool same_size, bool fine,
                    const blocks::ToneGeometryParams& params, const blocks::MovesParams& moves,
                    const blocks::FieldParams& field, const look::GradeOnRead* grade = nullptr);

 private:
  // The pixel program, built on first use.
  Effect& pick(Gpu& gpu, bool same_size, bool fine, look::ReadGrade grade);
  // The cell table program of the module, built on first use.
  Effect& cells(Gpu& gpu, bool same_size, look::ReadGrade grade);

  // By same size, fine, grade.
  std::optional<Effect> pixels_[2][2][3];
  // By same size, grade.
  std::optional<Effect> cells_programs_[2][3];
  Target blank_;
  std::optional<Target> cells_;
};

// True when the pixel scale surely gives one sub-sample per pixel.
bool single_sample(double pixel_scale);

}  // namespace qv::fx::tone_geometry
