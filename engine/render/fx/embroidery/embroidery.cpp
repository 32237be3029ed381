/*
 * Draws a source image as embroidered fabric in two stages: the chart passes run first, then one
 * fabric program reads their texture and buffers and writes the output. The fabric program comes
 * in four variants, chosen each frame by whether the output differs in size from the source and
 * whether the thread table fits. Variants are kept once built, so later frames reuse them.
 */
#include "render/fx/embroidery/embroidery.h"

#include <array>
#include <optional>
#include <string>

#include "render/compiled_out/compiled_out.h"
#include "render/fx/embroidery/params.h"
#include "render/fx/embroidery/pass.h"
#include "render/node/frame.h"
#include "render/node/program.h"
#include "render/shared/motion/packing.h"

namespace qv::fx::embroidery {

namespace {

// `table`: the loose threads read from the thread table, else worked out
// in the fabric.
Effect fabric_program(Gpu& gpu, bool canvas, bool rest_skip, bool table) {
  const auto edit = [canvas, rest_skip, table](std::string_view text) {
    std::string out = set_flag(text, "EMBROIDERY_CANVAS", false, canvas);
    out = set_flag(out, "EMBROIDERY_THREAD_TABLE", true, table);
    return set_flag(out, "EMBROIDERY_REST_SKIP", true, rest_skip);
  };
  // The label tells the canvas and table variants apart, but does not show rest_skip.
  std::string label = canvas ? "qvstudio.fx.embroidery.canvas" : "qvstudio.fx.embroidery";
  if (!table) label += ".inplace";
  return make_program(gpu, "embroidery", label, WGPUTextureFormat_RGBA16Float, edit);
}

// Owns the chart passes and the fabric programs. The constructor builds variant 0; the others wait
// for the first frame that needs them.
class Embroidery final : public FramedNode {
 public:
  Embroidery(Gpu& gpu, uint64_t table_limit_bytes, bool rest_skip)
      : FramedNode(effect_id, key_names),
        chart_(gpu, table_limit_bytes, rest_skip),
        rest_skip_(rest_skip) {
    // Built here, so a preview after waiting for the programs draws the default whole.
    programs_[0] = fabric_program(gpu, false, rest_skip, true);
  }

  Result<void> draw_frame(Gpu& gpu, Frame& frame, const Target& source, const Target& output,
                          const params::Params& params, const StepClock&, const FrameStart& start) override {
    // The chart comes first because the fabric block, the table test and the cell block all depend
    // on it.
    const Chart chart = chart_for(params, source.size, output.size);
    blocks::EmbroideryParams fabric = pack_embroidery_params(params, output.size, start.loop, chart);
    fabric.threads.w = motion::moves_shift(params) ? 7 : 0;
    // A difference in either width or height is enough to select the canvas variant.
    const bool canvas = source.size.width != output.size.width || source.size.height != output.size.height;
    const bool table = chart_.table_fits({chart.cols, chart.rows});
    // The canvas adds 1 and a missing table adds 2, so a canvas without the table uses slot 3.
    Effect& program = built_once(programs_[(canvas ? 1 : 0) + (table ? 0 : 2)],
                                 [&] { return fabric_program(gpu, canvas, rest_skip_, table); });

    QV_TRY(program.write("params", fabric));
    QV_TRY(program.write("moves", start.moves));
    QV_TRY(program.write("pinned", blocks::Vec4U32{}));
    // Has to precede the fabric draw, which reads the chart texture and the three thread buffers
    // bound below.
    QV_TRY(chart_.draw(gpu, frame, source, pack_cell_params(params, source.size, chart), fabric, start.moves));
    const Named<WGPUTextureView> textures[] = {{"src", source.view.get()}, {"cell_tex", chart_.chart().view.get()}};
    const Named<WGPUBuffer> buffers[] = {
        {"threadMasks", chart_.masks()}, {"threadCurls", chart_.curls()}, {"threadRows", chart_.thread_rows()}};
    program.draw_into(frame, output.view.get(), false, Resources{textures, {}, buffers});
    return {};
  }

 private:
  ChartPasses chart_;
  // The fabric drawn at the source's size, on the canvas; each again for a
  // chart without the thread table.
  std::array<std::optional<Effect>, 4> programs_;
  // Kept because variants built during later frames must use the same setting as the first.
  bool rest_skip_;
};

}  // namespace

std::unique_ptr<Node> node(Gpu& gpu) { return std::make_unique<Embroidery>(gpu, thread_table_limit_bytes, true); }

std::unique_ptr<Node> node_with_table_limit(Gpu& gpu, uint64_t table_limit_bytes, bool rest_skip) {
  return std::make_unique<Embroidery>(gpu, table_limit_bytes, rest_skip);
}

}  // namespace qv::fx::embroidery
