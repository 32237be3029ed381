/*
 * Draws the character grid for one layer and holds the state that outlives a frame. A frame first
 * checks that the host's atlas matches the glyphs, weight and layout its parameters ask for,
 * reduces the source to cells, takes glyphs from the tone ramp or the shape engine, and ends in an
 * inverse or a forward draw. The shape engine and the forward programs are built on first use and
 * then kept. The two constructors at the end differ only in the table flag handed to the programs.
 */
#include "render/fx/ascii/ascii.h"

#include <cmath>
#include <optional>

#include "render/fx/ascii/params.h"
#include "render/fx/ascii/pass.h"
#include "render/node/held_node.h"
#include "render/shared/ascii_shape/shape_engine.h"
#include "render/shared/glyph_atlas/glyph_atlas.h"
#include "render/shared/motion/packing.h"

namespace qv::fx::ascii {

namespace {

class Ascii final : public GlyphAtlasNode {
 public:
  Ascii(Gpu& gpu, bool table)
      : GlyphAtlasNode(gpu, effect_id, key_names), programs_(make_programs(gpu, table)) {}

  std::optional<nlohmann::json> atlas_request(const nlohmann::json& parameters) const override {
    return ascii::atlas_request(params::Get(parameters));
  }

  std::optional<Marks> marks() const override { return marks_; }

  // Marks the smoothing history invalid but keeps the targets. The shape engine has a history to
  // clear only once a shaped frame has created it.
  void reset() override {
    targets_.history_valid = false;
    if (shapes_) shapes_->clear_history();
  }

  Result<void> draw_frame(Gpu& gpu, Frame& frame, const Target& source, const Target& output,
                          const params::Params& params, const StepClock& clock, const FrameStart& start) override {
    const Grid grid = grid_of(params, source.size);
    const Size cells{grid.columns, grid.rows};
    const double t = start.time_s;
    const bool shaped = shape_wanted(params);
    const std::optional<ascii_shape::ShapeSettings> settings =
        shaped ? std::optional(ascii_shape::settings(params)) : std::nullopt;
    const ascii_shape::AtlasGlyphs wanted = glyphs_for(params);

    QV_TRY(atlas_ready());
    // The requested weight is rounded half up before the exact comparison, so 449.6 matches an
    // atlas drawn at 450. A mismatch ends the frame before the grid passes, since glyph indices
    // would land on other tiles.
    if (atlas().glyphs != wanted.glyphs || atlas().weight != std::floor(weight_of(params) + 0.5) ||
        atlas().layout != layout_of(params))
      return make_error(ErrorKind::invalid, "ascii: the host's atlas is for other glyphs, weight or layout");
    if (settings && !atlas().shapes)
      return make_error(ErrorKind::invalid, "ascii: the host's atlas carries no glyph shapes");

    // The settle drops glyphs below their cells, which only the forward path can draw.
    const bool forward = motion::has_displacement(params) || motion::field_needs_forward(params) ||
                         motion::read_field_motion(params).settle > 0.001 ||
                         (start.moves.head.x > 0.5 && start.moves.head.y > 0.001);
    const double n = static_cast<double>(wanted.ramp_length);
    // Measured in output pixels, while the grid came from the source size: an output 1920 wide
    // over 160 columns gives marks 12 wide.
    marks_ = Marks{static_cast<double>(output.size.width) / grid.columns,
                   static_cast<double>(output.size.height) / grid.rows, static_cast<uint32_t>(wanted.ramp_length)};

    auto views = grid_passes(gpu, programs_, targets_, frame, source, cells, pack_reduce(grid), smooth_amount(params),
                             spill_amount(params));
    if (!views.ok()) return views.error();

    FrameValues f;
    f.output = output.size;
    f.grid = grid;
    f.ramp_length = n;
    f.atlas = grid_of(atlas());
    f.forward = forward;
    f.engine_mode = !settings ? 0 : settings->word ? 2 : 1;
    f.moves_edge = start.moves.head.z;
    f.doc_loop_on = clock.doc_loop_on;
    f.doc_loop_s = clock.doc_loop_s;
    f.time_s = t;
    GlyphBlocks b;
    b.ascii = pack_ascii(params, f);
    b.moves = start.moves;

    GlyphInputs in;
    in.source = &source;
    in.grid = *views;
    in.atlas = atlas_view();
    in.sampler = sampler();
    // On a ramp frame the cells fill the shape input; a shaped frame replaces them with its picks
    // below.
    in.shape = views->cells;
    if (!settings) {
      // Without this, shapes returning after a run of ramp frames would start from history
      // recorded before it.
      if (shapes_) shapes_->clear_history();
    } else {
      if (!shapes_) shapes_ = ascii_shape::ShapeEngine::create(gpu);
      const params::Get get(params);
      ascii_shape::ShapeInput si;
      si.ramp_length = wanted.ramp_length;
      si.columns = grid.columns;
      si.rows = grid.rows;
      si.ascii = b.ascii;
      si.layer = &source;
      si.cells = views->cells;
      si.atlas = &atlas();
      // si borrows get by address and get ends with this block, so si must not be kept beyond it.
      si.params = &get;
      si.settings = *settings;
      auto picks = shapes_->paint(gpu, frame, si);
      if (!picks.ok()) return picks.error();
      // The riso draw writes the output itself, so the field, displacement and forward choice
      // below play no part in a second ink frame.
      if (settings->second_ink)
        return shapes_->paint_riso(gpu, frame, source, output, b.ascii, atlas(), sampler(),
                                   params.at(key("inkOffset")));
      in.shape = *picks;
    }
    b.field = start.field;
    if (!forward) return draw_inverse(gpu, programs_, frame, in, output, b);
    if (!forward_) forward_ = make_forward(gpu);
    b.displace = motion::displacement_block(params, clock.doc_loop_on, t, clock.doc_loop_s);
    return draw_forward(gpu, *forward_, frame, in, output, cells, b);
  }

 private:
  Programs programs_;
  GridTargets targets_;
  std::optional<Forward> forward_;
  std::optional<ascii_shape::ShapeEngine> shapes_;
  std::optional<Marks> marks_;
};

}  // namespace

std::unique_ptr<Node> node(Gpu& gpu) { return std::make_unique<Ascii>(gpu, true); }

std::unique_ptr<Node> node_in_place(Gpu& gpu) { return std::make_unique<Ascii>(gpu, false); }

}  // namespace qv::fx::ascii
