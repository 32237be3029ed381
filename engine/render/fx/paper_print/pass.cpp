#include "render/fx/paper_print/pass.h"

#include <string>

#include "paper_print_shaders.h"
#include "render/node/frame.h"
#include "render/node/program.h"
#include "render/reuse/reuse.h"

namespace qv::fx::paper_print {

namespace {

Effect make_program(Gpu& gpu, std::string_view path, std::string_view label) {
  return compiled_program(gpu, shaders::paper_print::find(path), "paperPrint", path, label);
}

}  // namespace

Programs::Programs(Gpu& gpu) : scale1_(make_program(gpu, scale1_path, "qvstudio.fx.paperPrint")) {}

Effect& Programs::canvas(Gpu& gpu) {
  return built_once(canvas_, [&] { return make_program(gpu, canvas_path, "qvstudio.fx.paperPrint.canvas"); });
}

template <class Block>
Result<void> draw(Effect& program, Frame& frame, const Target& source, const Target& output, const Block& params,
                  const blocks::MovesParams& moves, const blocks::FieldParams& field) {
  return draw_full_frame(program, frame, source, output,
                         uniform("params", params), uniform("field", field), uniform("moves", moves));
}

template Result<void> draw(Effect&, Frame&, const Target&, const Target&, const blocks::PaperPrintParams&,
                           const blocks::MovesParams&, const blocks::FieldParams&);
template Result<void> draw(Effect&, Frame&, const Target&, const Target&, const blocks::PaperPrintParamsPaperPrint&,
                           const blocks::MovesParams&, const blocks::FieldParams&);

}  // namespace qv::fx::paper_print
