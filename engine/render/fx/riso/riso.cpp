#include "render/fx/riso/riso.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>

#include "render/defaults/defaults.h"
#include "render/fx/riso/params.h"
#include "render/fx/riso/pass.h"
#include "render/node/frame.h"
#include "render/node/program.h"
#include "render/shared/motion/packing.h"

namespace qv::fx::riso {

namespace {

bool same_lanes(const blocks::V4& a, const blocks::V4& b) {
  return a.x == b.x && a.y == b.y && a.z == b.z && a.w == b.w;
}

// The same f32 lanes, bit for bit: what the programs read.
bool same_tone(const std::optional<PaperTone>& drawn, const PaperTone& t) {
  const auto same = [](double a, double b) {
    return std::bit_cast<uint32_t>(static_cast<float>(a)) == std::bit_cast<uint32_t>(static_cast<float>(b));
  };
  return drawn && drawn->output == t.output && same(drawn->ps, t.ps) && same(drawn->paper.x, t.paper.x) &&
         same(drawn->paper.y, t.paper.y) && same(drawn->paper.z, t.paper.z) && same(drawn->paper.w, t.paper.w);
}

// The composite's test for sound moves, in its f32 lanes: the stipple's
// shift table is read only then.
bool moves_active(const blocks::MovesParams& m) {
  return static_cast<float>(m.head.y) > 0.001f && static_cast<float>(m.head.x) > 0.5f;
}

bool same_lattices(const std::optional<PaperLattices>& drawn, const PaperLattices& l) {
  return drawn && same_lanes(drawn->fibres.value, l.fibres.value) && same_lanes(drawn->stains.value, l.stains.value) &&
         drawn->size == l.size;
}

class Riso final : public FramedNode {
 public:
  explicit Riso(Gpu& gpu)
      : FramedNode(effect_id, key_names),
        table_(make_display_table(gpu)),
        cells_{make_cells_program(gpu, 1), make_cells_program(gpu, 2)},
        composite_(make_composite_program(gpu, false)),
        paper_(make_paper_program(gpu, WGPUTextureFormat_RGBA32Float)),
        grain_(make_paper_program(gpu, grains_format)),
        colour_(make_paper_program(gpu, WGPUTextureFormat_RGBA32Float)),
        defaults_(qv::defaults(effect_id).value_or(nlohmann::json::object())) {}

  Result<void> draw_frame(Gpu& gpu, Frame& frame, const Target& source, const Target& output,
                          const params::Params& params, const StepClock&, const FrameStart& start) override {
    const motion::LoopClock& loop = start.loop;
    FramePlan plan = plan_frame(params, defaults_, source.size, output.size, loop, start.moves.head.z);

    // A fine screen on a large picture (or a wide bleed) can ask for a cell
    // map the device cannot make.
    const WGPULimits& limits = gpu.limits();
    for (const Grid& g : plan.grids) {
      const uint32_t columns = cell_count(g.columns), rows = cell_count(g.rows);
      if (columns > limits.maxTextureDimension2D || rows > limits.maxTextureDimension2D)
        return make_error(ErrorKind::invalid, "riso: the screen's cell map (" + std::to_string(columns) + "x" +
                                                  std::to_string(rows) + ") is larger than the GPU's pictures (" +
                                                  std::to_string(limits.maxTextureDimension2D) + ")");
    }
    static constexpr std::string_view names[2] = {"cells1", "cells2"};
    static constexpr std::string_view centre_names[2] = {"centres1", "centres2"};
    for (int i = 0; i < 2; ++i) {
      ensure_cells(gpu, maps_[i], cell_count(plan.grids[i].columns), cell_count(plan.grids[i].rows), names[i]);
      // In stipple mode plate 1's maps carry the shift table.
      if (plan.stipple && i == 0) ensure_cells(gpu, maps_[i], plan.shift_columns, plan.shift_rows, names[i]);
      const Size size = maps_[i]->size;
      ensure_cells(gpu, centres_[i], size.width, size.height, centre_names[i], centre_format);
      plan.cells[i].counts = {static_cast<double>(size.width), static_cast<double>(size.height)};
    }
    const CellMaps maps[2] = {{*maps_[0], *centres_[0]}, {*maps_[1], *centres_[1]}};
    Motion m;
    m.moves = start.moves;
    m.field = start.field;
    if (!plan.stipple) {
      for (int i = 0; i < 2; ++i) QV_TRY(draw_cells(cells_[i], frame, source, maps[i], plan.cells[i], m, table_.get()));
    } else if (moves_active(m.moves)) {
      plan.shifts.counts = plan.cells[0].counts;
      QV_TRY(draw_cells(cells_[0], frame, source, maps[0], plan.shifts, m, table_.get()));
    }
    const PaperLattices lattices = paper_lattices(output.size, plan.params.hdr.z);
    // Bare or transparent paper reads no lattice (a NaN lane draws them);
    // the paper pass fills the whole picture, so it is made at exact size.
    const bool drawn = !(plan.params.finish.x <= 0) && !(static_cast<float>(plan.params.paper.w) <= 0.001f);
    const Size lattice_size = drawn ? lattices.size : Size{1, 1};
    const Size grains_size = drawn ? paper_grains_size(output.size, plan.params.hdr.z) : Size{1, 1};
    if (!lattices_ || (drawn && !(lattices_->size == lattice_size))) {
      lattices_.reset();
      lattices_ = gpu.texture(lattice_size, WGPUTextureFormat_RGBA32Float, "qvstudio.riso.paperLattices");
      lattices_drawn_.reset();
    }
    if (!grains_ || (drawn && !(grains_->size == grains_size))) {
      grains_.reset();
      grains_ = gpu.texture(grains_size, grains_format, "qvstudio.riso.paperGrains");
      grains_drawn_ = false;
    }
    // The lattices hang on their origins and the grains on the texel alone:
    // a picture keeps its draws until it is replaced. Each counts as drawn
    // once its frame is submitted.
    const PaperPictures pictures{*lattices_, *grains_};
    bool redrawn = false;
    if (drawn && !same_lattices(lattices_drawn_, lattices)) {
      QV_TRY(draw_paper(paper_, frame, *lattices_, pictures, lattices, PaperFill::lattices, {},
                        [this, picture = lattices_->texture.get(), lattices] {
                          if (lattices_ && lattices_->texture.get() == picture) lattices_drawn_ = lattices;
                        }));
      redrawn = true;
    }
    if (drawn && !grains_drawn_) {
      QV_TRY(draw_paper(grain_, frame, *grains_, pictures, lattices, PaperFill::grains, {},
                        [this, picture = grains_->texture.get()] {
                          if (grains_ && grains_->texture.get() == picture) grains_drawn_ = true;
                        }));
      redrawn = true;
    }
    // The paper's colour of each document pixel, kept while the paper and
    // the frame stay the same.
    const Target* colours = nullptr;
    if (drawn && lattices.covers) {
      if (!colours_ || !(colours_->size == grains_size)) {
        colours_.reset();
        colours_ = gpu.texture(grains_size, WGPUTextureFormat_RGBA32Float, "qvstudio.riso.paperColours");
        colours_drawn_.reset();
      }
      const PaperTone tone{output.size, plan.params.hdr.z,
                           {plan.params.paper.x, plan.params.paper.y, plan.params.paper.z, plan.params.finish.x}};
      if (redrawn || !same_tone(colours_drawn_, tone)) {
        QV_TRY(draw_paper(colour_, frame, *colours_, pictures, lattices, PaperFill::colours, tone,
                          [this, picture = colours_->texture.get(), tone] {
                            if (colours_ && colours_->texture.get() == picture) colours_drawn_ = tone;
                          }));
      }
      colours = &*colours_;
    }
    Effect* program = &composite_;
    if (!(source.size == output.size))
      program = &built_once(canvas_, [&] { return make_composite_program(gpu, true); });
    QV_TRY(draw_composite(*program, frame, source, output, maps[0], maps[1], plan.params, m, table_.get(),
                          *lattices_, lattices, *grains_, colours));
    return {};
  }

 private:
  wgpu::Buffer table_;
  Effect cells_[2];
  Effect composite_;
  // The lattices and the grains each through a program of their own: its
  // uniforms hold for every draw of a frame.
  Effect paper_;
  Effect grain_;
  Effect colour_;
  std::optional<Effect> canvas_;
  nlohmann::json defaults_;
  std::optional<Target> maps_[2];
  std::optional<Target> centres_[2];
  std::optional<Target> lattices_;
  std::optional<Target> grains_;
  // The lattices the picture holds; whether the grains are drawn.
  std::optional<PaperLattices> lattices_drawn_;
  bool grains_drawn_ = false;
  std::optional<Target> colours_;
  std::optional<PaperTone> colours_drawn_;
};

}  // namespace

std::unique_ptr<Node> node(Gpu& gpu) { return std::make_unique<Riso>(gpu); }

}  // namespace qv::fx::riso
