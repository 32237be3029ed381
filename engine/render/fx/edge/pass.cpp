/*
 * Draws the edge effect for one frame, choosing between a direct pass and a pair of passes that
 * share per-cell results through textures. The choice is made afresh for each frame from the
 * packed blocks alone: a usable cell grid selects the pair, anything else the direct program. The
 * cell textures are kept between frames and made again when the grid size changes. Uniforms are
 * written before the pass that reads them is recorded, and a failed write ends the draw early.
 */
#include "render/fx/edge/pass.h"

#include <cmath>
#include <string>

#include "edge_shaders.h"
#include "render/node/frame.h"
#include "render/node/program.h"
#include "render/reuse/reuse.h"
#include "render/shared/motion/packing.h"

namespace qv::fx::edge {

namespace {

// These names must match the ones `draw` binds its cell views under.
const std::vector<std::string> cell_textures = {"cellsA", "cellsB"};

Effect program(Gpu& gpu, std::string_view label, std::string entry, size_t targets, WGPUTextureFormat format) {
  const ShaderSource& s = compiled_in(shaders::edge::find(program_path), "edge", program_path);
  return entry_program(gpu, s, std::string(label), std::move(entry), format, cell_textures, targets);
}

// The cell grid of the two-pass form, or nothing when the frame takes the
// direct program (a shift from the sound moves, values out of range); the
// size moves are worked out per cell. Without a shift every sample lies in
// [0, width] x [0, height], so its cell index is in
// [0, floor(size / stride) + 1]; the grid keeps one more cell on each side.
std::optional<Size> two_pass_grid(Gpu& gpu, const Blocks& b) {
  if (motion::may_shift(b.moves)) return std::nullopt;
  // Both values are narrowed to f32 first, as the block writer does for the shader. A stride of
  // 1e-50 is positive in f64 but 0 in f32, and must be refused here.
  const double stride = static_cast<float>(b.params.lineWidth);
  const double scale = static_cast<float>(b.params.pixelScale);
  if (!std::isfinite(stride) || !(stride > 0) || !std::isfinite(scale) || !(scale > 0))
    return std::nullopt;
  const WGPULimits& limits = gpu.limits();
  // With width 1920 and stride 7 the quotient is 274.3, so the highest index is 275; counting from
  // -1 that makes 277 columns, or 274 + 3.
  const double columns = std::floor(b.params.resolution.x / stride) + 3;
  const double rows = std::floor(b.params.resolution.y / stride) + 3;
  // Written as a negated test so that a NaN also takes the direct program. It must come before the
  // casts, because converting a double that does not fit uint32_t is undefined.
  if (!(columns <= limits.maxTextureDimension2D && rows <= limits.maxTextureDimension2D)) return std::nullopt;
  return Size{static_cast<uint32_t>(columns), static_cast<uint32_t>(rows)};
}

}  // namespace

Effect make_program(Gpu& gpu) { return program(gpu, program_label, "fs_edge", 1, WGPUTextureFormat_RGBA16Float); }

// The cells program has two colour targets, matching the two views `draw` attaches. The joined
// label strings live until the end of each full expression, and `program` copies them.
Passes::Passes(Gpu& gpu)
    : cells_(program(gpu, std::string(program_label) + ".cells", "fs_edge_cells", 2, WGPUTextureFormat_RGBA32Float)),
      table_(program(gpu, std::string(program_label) + ".table", "fs_edge_table", 1, WGPUTextureFormat_RGBA16Float)),
      blank_(gpu.texture({1, 1}, WGPUTextureFormat_RGBA32Float, "qvstudio.fx.edge.blank")) {}

Result<void> Passes::draw(Gpu& gpu, Frame& frame, const Target& source, const Target& output, const Blocks& b) {
  blocks::Vec4F32 grid_block;
  const std::optional<Size> grid = two_pass_grid(gpu, b);
  // Set before anything can fail, so after a failed draw it still tells which form was chosen.
  two_pass_ = grid.has_value();
  if (!grid) {
    if (!direct_) direct_.emplace(make_program(gpu));
    QV_TRY(write_blocks(*direct_, uniform("params", b.params), uniform("moves", b.moves), uniform("field", b.field),
                        uniform("edgeGrid", grid_block)));
    const Named<WGPUTextureView> textures[] = {
        {"src", source.view.get()}, {"cellsA", blank_.view.get()}, {"cellsB", blank_.view.get()}};
    direct_->draw_into(frame, output.view.get(), false, Resources{textures, {}, {}});
    return {};
  }

  // Both textures are always made together at one size, so checking the first is enough.
  if (!cells_a_ || cells_a_->size != *grid) {
    cells_a_ = gpu.texture(*grid, WGPUTextureFormat_RGBA32Float, "qvstudio.fx.edge.cellsA");
    cells_b_ = gpu.texture(*grid, WGPUTextureFormat_RGBA32Float, "qvstudio.fx.edge.cellsB");
  }
  // The grid starts at cell (-1, -1), so cell c is stored in texel c + 1.
  grid_block.value = {-1, -1, static_cast<double>(grid->width), static_cast<double>(grid->height)};
  // Each program has its own uniforms, so both need the same blocks written.
  for (Effect* p : {&cells_, &table_})
    QV_TRY(write_blocks(*p, uniform("params", b.params), uniform("moves", b.moves), uniform("field", b.field),
                        uniform("edgeGrid", grid_block)));

  // This pass writes the cell textures, and WebGPU forbids sampling a texture that is an
  // attachment of the same pass. The 1 x 1 blank fills those bindings instead.
  const Named<WGPUTextureView> blank[] = {
      {"src", source.view.get()}, {"cellsA", blank_.view.get()}, {"cellsB", blank_.view.get()}};
  wgpu::BindGroup group = cells_.bind(Resources{blank, {}, {}});
  const WGPUTextureView views[] = {cells_a_->view.get(), cells_b_->view.get()};
  frame.pass_attachments(cells_.label(), views, std::nullopt, false,
                         [&](WGPURenderPassEncoder pass) { cells_.encode(pass, group.get(), 3, 1); });

  // Recorded after the cells pass, whose texels it reads.
  const Named<WGPUTextureView> textures[] = {
      {"src", source.view.get()}, {"cellsA", cells_a_->view.get()}, {"cellsB", cells_b_->view.get()}};
  table_.draw_into(frame, output.view.get(), false, Resources{textures, {}, {}});
  return {};
}

}  // namespace qv::fx::edge
