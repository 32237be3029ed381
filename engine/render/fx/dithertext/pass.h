// The dithered text effect's programs, built on first use except the main
// one, and the draws of one frame.
//
// "qvstudio.dithertext" (dithertext.wgsl, `fs_dithertext`) reads a source of
// the output's size; "qvstudio.dithertext.canvas" is the same module with
// DITHERTEXT_CANVAS on, for a source of the document's size;
// "qvstudio.dithertext.letters" (dithertextLetters.wgsl,
// `fs_dithertext_letters`) is the letters engine. The classic programs read
// each cell's average from a table that "qvstudio.dithertext.cells"
// (dithertextTable.wgsl, `fs_dithertext_cells`, with its own canvas twin)
// fills first. Owned by the node; one thread at a time.
#pragma once

#include <optional>
#include <string>

#include "base/result.h"
#include "render/effect/effect.h"
#include "render/gpu/gpu.h"
#include "render/shared/cells/cell_table.h"
#include "render/uniform/blocks/glyph.h"
#include "render/uniform/blocks/shared.h"

namespace qv::fx::dithertext {

inline constexpr std::string_view main_path = "fx/dithertext/dithertext.wgsl";
inline constexpr std::string_view letters_path = "fx/dithertext/dithertextLetters.wgsl";
inline constexpr std::string_view table_path = "fx/dithertext/dithertextTable.wgsl";

// The main program's text with DITHERTEXT_CANVAS switched on; nothing when
// the switch is not in it.
std::optional<std::string> canvas_source(std::string_view wgsl);

class Programs {
 public:
  // `table` false: the classic program never reads the table.
  explicit Programs(Gpu& gpu, bool table = true);

  // The main program, or the canvas program when `canvas`.
  Result<Effect*> classic(Gpu& gpu, bool canvas);
  // The cells pass of that program.
  Result<Effect*> cells(Gpu& gpu, bool canvas);
  Effect& letters(Gpu& gpu);
  shared::CellTable& table() { return table_; }
  bool table_on() const { return table_on_; }

 private:
  Effect main_;
  std::optional<Effect> canvas_;
  std::optional<Effect> cells_;
  std::optional<Effect> cells_canvas_;
  std::optional<Effect> letters_;
  shared::CellTable table_{"qvstudio.dithertext.table", 16};
  bool table_on_;
};

struct ClassicBlocks {
  blocks::DitherTextParams dither;
  blocks::FieldParams field;
  blocks::DitherMotionParams dm;
  blocks::MovesParams moves;
};

// The cells pass (when the table fits) and the classic program over `output`.
Result<void> draw_classic(Gpu& gpu, Programs& programs, bool canvas, Frame& frame, const Target& source,
                          const Target& atlas, WGPUSampler sampler, const Target& output,
                          const ClassicBlocks& blocks);

struct LetterPictures {
  WGPUTextureView screen;
  WGPUTextureView info;
  WGPUTextureView noise;
  WGPUTextureView mask;
};

Result<void> draw_letters(Effect& program, Frame& frame, const Target& source, const Target& atlas,
                          WGPUSampler sampler, const LetterPictures& pictures, const Target& output,
                          const blocks::LettersParams& letters, const blocks::DitherMotionParams& dm);

}  // namespace qv::fx::dithertext
