// The paper print effect's two programs and its one full-frame pass.
//
// "qvstudio.fx.paperPrint" (paperPrint.wgsl) serves a source of the
// output's size and is built with the node; "qvstudio.fx.paperPrint.canvas"
// (paperPrintCanvas.wgsl) reads a source of another size in its own pixels
// and is built on first use. Both draw into one rgba16float target through
// `fs_paper_print`; bindings "params", "src" (texel loads), "moves" and
// "field". The node owns them; one thread at a time.
#pragma once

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
  explicit Programs(Gpu& gpu);
  Effect& scale1() { return scale1_; }
  // Built on first use.
  Effect& canvas(Gpu& gpu);

 private:
  Effect scale1_;
  std::optional<Effect> canvas_;
};

// Writes "params", "field" and "moves" (the first failure is returned and
// nothing is drawn) and records one pass that clears `output` and draws
// `source`.
template <class Block>
Result<void> draw(Effect& program, Frame& frame, const Target& source, const Target& output, const Block& params,
                  const blocks::MovesParams& moves, const blocks::FieldParams& field);

}  // namespace qv::fx::paper_print
