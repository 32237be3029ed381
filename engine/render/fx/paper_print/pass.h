// The paper print effect's programs and its one full-frame pass.
//
// "qvstudio.fx.paperPrint" (paperPrint.wgsl) serves a source of the output's
// size; "qvstudio.fx.paperPrint.canvas" (paperPrintCanvas.wgsl) reads a
// source of another size in its own pixels. Both draw one sample a pixel at
// pixel scales of 1 or more (`fs_paper_print_whole`); their ".sub" twins
// average sub-samples below that scale (`fs_paper_print`). Each is built
// when a frame first draws with it, once no other print build of the node is
// pending. All draw into one rgba16float target; bindings "params",
// "src" (texel loads), "moves", "field", "grainTable", "cellTable" and
// "blockTable" (all but "grainTable" read as read-only storage textures).
// The first two tables (paperPrintTables.wgsl) hold the paper
// grain of every sub-sample and the seeded noises of every block: they depend
// on the output size and the pixel scale only, so they are kept between
// frames and drawn again when those change. The block table holds every
// block's reads of the source at rest and its two gate noises, copied from
// the noise table (".blocks", `fs_paper_blocks` of the print's own module,
// rgba32float, two texels a block), drawn every frame beside a noise table of
// its size and only where every way of working a block's taps out reads the
// same texels; the print takes a block's reads and gate noises from it
// wherever it holds the block. The node owns them; one thread at a time.
#pragma once

#include <array>
#include <functional>
#include <optional>
#include <string_view>

#include "base/result.h"
#include "render/effect/effect.h"
#include "render/gpu/gpu.h"
#include "render/uniform/blocks/print.h"
#include "render/uniform/blocks/shared.h"

namespace qv::fx::paper_print {

inline constexpr std::string_view scale1_path = "fx/paper_print/paperPrint.wgsl";
inline constexpr std::string_view canvas_path = "fx/paper_print/paperPrintCanvas.wgsl";

class Programs {
 public:
  // Builds no program. `block_table` false: every block is read in place.
  Programs(Gpu& gpu, bool block_table);

  // Writes "params", "field" and "moves" (the first failure is returned and
  // nothing is drawn), records the table passes the frame needs, and one pass
  // that clears `output` and draws `source` with the program for a source of
  // the output's size (`same_size`) or not. `p` also gives the tables' keys
  // and the pixel scale. Draws nothing, and succeeds, when another print
  // build of the node is still pending past this frame's wait (the miss is
  // noted).
  Result<void> draw(Gpu& gpu, bool same_size, Frame& frame, const Target& source, const Target& output,
                    const blocks::PaperPrintParams& p, const blocks::MovesParams& moves,
                    const blocks::FieldParams& field);

 private:
  // Brings the tables up to date for `p`'s output size and pixel scale,
  // recording the passes of those not drawn yet into `frame`.
  Result<void> tables(Gpu& gpu, Frame& frame, const blocks::PaperPrintParams& p);
  bool draw_table(Frame& frame, Effect& program, const Target& table, std::function<void()> drawn);
  // The print program of the scale-1 or the canvas module, one sample a pixel
  // (`whole`) or sub-sampled, built on first use.
  Effect& print(Gpu& gpu, bool canvas, bool whole);
  // The block reads program of the scale-1 or the canvas module, built on
  // first use.
  Effect& blocks_program(Gpu& gpu, bool canvas);
  // Records this frame's block reads of `source` for the scale-1 or the
  // canvas module and gives the table, or nothing when none fits or its
  // program is not ready.
  const Target* block_reads(Gpu& gpu, bool canvas, Frame& frame, const blocks::PaperPrintParams& p,
                            const Target& source);

  // By canvas, whole.
  std::array<std::array<std::optional<Effect>, 2>, 2> prints_;
  std::optional<Effect> grain_program_;
  std::optional<Effect> cells_program_;
  std::optional<Effect> scale1_blocks_;
  std::optional<Effect> canvas_blocks_;
  Target blank_;
  std::optional<Target> grain_;
  std::optional<Target> cells_;
  std::optional<Target> blocks_;  // drawn every frame
  bool block_table_;
  // Set once the frame that drew the table is submitted.
  std::optional<float> grain_scale_;  // the pixel scale `grain_` was drawn for
  bool cells_drawn_ = false;
};

}  // namespace qv::fx::paper_print
