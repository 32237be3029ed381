/*
 * Keeps the programs and per-cell targets alive between frames and turns a frame's parameters into
 * the blocks the passes read. Each frame sizes the grid first, remakes whatever no longer fits it,
 * packs the blocks and hands everything to `draw`. The two constructors differ only in `table_`,
 * which sets the frame buffer's size and the `extra.y` lane.
 */
#include "render/fx/retro_matrix/retro_matrix.h"

#include <cmath>
#include <optional>

#include "render/defaults/defaults.h"
#include "render/fx/retro_matrix/params.h"
#include "render/fx/retro_matrix/pass.h"
#include "render/node/frame.h"
#include "render/shared/motion/packing.h"

namespace qv::fx::retro_matrix {

namespace {

class RetroMatrix final : public FramedNode {
 public:
  RetroMatrix(Gpu& gpu, bool table)
      : FramedNode(effect_id, key_names),
        table_(table),
        programs_(make_programs(gpu)),
        defaults_(qv::defaults(effect_id).value_or(nlohmann::json())) {}

  Result<void> draw_frame(Gpu& gpu, Frame& frame, const Target& source, const Target& output,
                          const params::Params& params, const StepClock& clock, const FrameStart& start) override {
    const double t = start.time_s;

    const CellGrid grid = retro_cell_grid(params, defaults_, output.size);
    const Size cells{grid.cols, grid.rows};
    // The grid is compared, not the output size: with 8 pixel cells, outputs 60 and 64 wide both
    // have 8 columns and share targets. The new value also drops the run target and frame buffer,
    // which the checks below then remake.
    if (!targets_ || targets_->cells.size != cells) {
      targets_ = CellTargets{gpu.texture(cells, WGPUTextureFormat_RGBA16Float, "qvstudio.retroMatrix.cells.0"),
                             gpu.texture(cells, WGPUTextureFormat_RGBA16Float, "qvstudio.retroMatrix.cells.1"),
                             {}};
    }
    if (!targets_->runs.texture || targets_->runs.size != cells)
      targets_->runs = gpu.texture(cells, WGPUTextureFormat_RGBA16Float, "qvstudio.retroMatrix.runs");
    // Testing the buffer itself catches a change of columns alone, where the row count still
    // matches. Without the table the size is 16 + 4 x 2 = 24 bytes, as the passes bind a buffer
    // either way.
    if (const uint32_t rows = table_ ? frame_table_rows(cells.height) : 0; !targets_->frame || frame_rows_ != rows) {
      targets_->frame = gpu.buffer(frame_table_bytes(rows), WGPUBufferUsage_Storage, "qvstudio.retroMatrix.frame");
      frame_rows_ = rows;
    }

    Blocks b;
    b.rp = pack(params, defaults_, clock, output.size, t);
    // Both lanes must be set after `pack`, which leaves them 0.
    b.rp.extra.x = start.moves.head.z;
    b.rp.extra.y = table_ ? 0 : 1;
    b.moves = start.moves;
    b.field = start.field;
    return draw(programs_, frame, source, output, *targets_, b);
  }

 private:
  bool table_;
  Programs programs_;
  std::optional<CellTargets> targets_;
  // The rows the buffer was sized for, not the grid's: 0 without the table and at most 16384 with
  // it.
  uint32_t frame_rows_ = 0;
  nlohmann::json defaults_;
};

}  // namespace

std::unique_ptr<Node> node(Gpu& gpu) { return std::make_unique<RetroMatrix>(gpu, true); }

std::unique_ptr<Node> node_in_place(Gpu& gpu) { return std::make_unique<RetroMatrix>(gpu, false); }

}  // namespace qv::fx::retro_matrix
