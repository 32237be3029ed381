/*
 * Records the pattern's passes by one of two routes, which the caller chooses between. `draw_rest`
 * picks between shading pixels through a table of cells and shading them in place, writes all
 * blocks and then draws. `Forward::draw` writes the cell records once, then for each sub-sample
 * draws the cells into a shared ink and coverage pair and adds the weighted result to the output.
 * `Forward` grows its programs on demand and keeps its targets between frames until `rest` or a
 * new output size.
 */
#include "render/fx/pattern/pass.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "pattern_shaders.h"
#include "render/fx/pattern/params.h"
#include "render/node/program.h"

namespace qv::fx::pattern {

namespace {

constexpr std::string_view canvas_path = "fx/pattern/pattern.wgsl";
constexpr std::string_view raster_path = "fx/pattern/patternScale1.wgsl";
constexpr std::string_view rest_cells_path = "fx/pattern/patternRestCells.wgsl";
constexpr std::string_view rest_path = "fx/pattern/patternRest.wgsl";
constexpr std::string_view cells_path = "fx/pattern/patternCells.wgsl";
constexpr std::string_view forward_path = "fx/pattern/patternForward.wgsl";
constexpr std::string_view resolve_path = "fx/pattern/patternResolve.wgsl";

constexpr CompiledBundles bundle{shaders::pattern::find, "pattern"};

BlendComponentKey component(WGPUBlendOperation op, WGPUBlendFactor src, WGPUBlendFactor dst) {
  return BlendComponentKey{op, src, dst};
}

// The order of the targets, ink then coverage, must match the views that `Forward::draw` passes.
// Both Max factors are One, which WebGPU requires for that operation.
Effect forward_program(Gpu& gpu, size_t k) {
  const ShaderSource& s = bundle(forward_path);
  // Ink: straight ink laid over by its alpha, alpha the largest; coverage:
  // premultiplied over.
  const BlendKey ink{component(WGPUBlendOperation_Add, WGPUBlendFactor_SrcAlpha, WGPUBlendFactor_OneMinusSrcAlpha),
                     component(WGPUBlendOperation_Max, WGPUBlendFactor_One, WGPUBlendFactor_One)};
  const BlendComponentKey over = component(WGPUBlendOperation_Add, WGPUBlendFactor_One, WGPUBlendFactor_OneMinusSrcAlpha);
  EffectDesc desc;
  desc.label = "qvstudio.pattern.forward." + std::to_string(k);
  desc.targets = {ColorTarget{WGPUTextureFormat_RGBA16Float, ink, WGPUColorWriteMask_All},
                  ColorTarget{WGPUTextureFormat_R16Float, BlendKey{over, over}, WGPUColorWriteMask_All}};
  return Effect::make(gpu, s.wgsl, s.layout, std::move(desc), std::nullopt, 1, {}, true);
}

// Adds colour and alpha alike, so the weighted sub-samples sum up in the output: four at weight
// 0.25 make one whole.
Effect resolve_program(Gpu& gpu, size_t k) {
  const ShaderSource& s = bundle(resolve_path);
  const BlendComponentKey add = component(WGPUBlendOperation_Add, WGPUBlendFactor_One, WGPUBlendFactor_One);
  EffectDesc desc;
  desc.label = "qvstudio.pattern.resolve." + std::to_string(k);
  desc.targets = {ColorTarget{WGPUTextureFormat_RGBA16Float, BlendKey{add, add}, WGPUColorWriteMask_All}};
  return Effect::make(gpu, s.wgsl, s.layout, std::move(desc), std::nullopt, 1, {}, true);
}

// The table's first column and row, columns and rows, or nothing when it
// cannot stand in for the in-place cells (values that are not finite, a grid
// too large). A sample point p lies in [0, size) and the offset in
// [0, cell), so the f32 quotient (p - offset) / cell lies above -1 and at
// most one above size / cell: the cells from -1 to floor(size / cell) + 1.
std::optional<std::array<double, 4>> table_grid(Gpu& gpu, const shared::CellTable& table,
                                                const blocks::PatternParams& p) {
  // Narrowed to f32 first, as the shaders get them, so the checks see the rounded values: an
  // offset just under the cell in f64 can round up to the cell itself and is then refused below.
  const double cell = static_cast<float>(p.cellSize);
  const double ox = static_cast<float>(p.offset.x), oy = static_cast<float>(p.offset.y);
  const double w = static_cast<float>(p.resolution.x), h = static_cast<float>(p.resolution.y);
  for (double v : {cell, ox, oy, w, h})
    if (!std::isfinite(v)) return std::nullopt;
  if (!(cell > 0) || !(ox >= 0 && ox < cell && oy >= 0 && oy < cell) || !(w >= 1 && h >= 1)) return std::nullopt;
  // Two more than the highest index: for a width of 64 and a cell of 10, floor(6.4) + 3 = 9
  // columns, numbered -1 to 7.
  const double columns = std::floor(w / cell) + 3, rows = std::floor(h / cell) + 3;
  if (!table.fits(gpu, columns, rows)) return std::nullopt;
  return std::array<double, 4>{-1, -1, columns, rows};
}

}  // namespace

// Braced initialisers are evaluated left to right, so the member order of `RestPrograms` also sets
// the order in which the programs are made.
RestPrograms make_rest(Gpu& gpu) {
  const ShaderSource& canvas = bundle(canvas_path);
  const ShaderSource& raster = bundle(raster_path);
  return RestPrograms{Effect::create(gpu, canvas.wgsl, canvas.layout, std::string(canvas_label)),
                      entry_program(gpu, bundle(rest_cells_path), std::string(raster_label) + ".cells",
                                    "fs_pattern_cells", WGPUTextureFormat_R8Unorm),
                      entry_program(gpu, bundle(rest_path), std::string(raster_label), "fs_pattern_rest",
                                    WGPUTextureFormat_RGBA16Float),
                      Effect::create(gpu, raster.wgsl, raster.layout, std::string(raster_label) + ".direct"),
                      shared::CellTable("qvstudio.fx.pattern.table", rest_cell_bytes)};
}

Result<void> draw_rest(Gpu& gpu, RestPrograms& rest, Frame& frame, const Target& source, const Target& output,
                       const Blocks& b) {
  const bool same = source.size == output.size;
  const Named<WGPUTextureView> textures[] = {{"src", source.view.get()}};
  // A missing grid stands for every reason not to use the table: another size, the switch off, or
  // values and limits `table_grid` refuses.
  const std::optional<std::array<double, 4>> grid =
      same && rest.table_on ? table_grid(gpu, rest.table, b.params) : std::nullopt;
  std::vector<Effect*> programs;
  if (!grid) {
    programs = {same ? &rest.direct : &rest.canvas};
  } else {
    programs = {&rest.cells, &rest.raster};
  }
  // All blocks are written before any pass is recorded, so a refused write returns with nothing of
  // this draw in the frame.
  for (Effect* program : programs) {
    QV_TRY(program->write("params", b.params));
    QV_TRY(program->write("displace", b.displace));
    QV_TRY(program->write("field", b.field));
    QV_TRY(program->write("moves", b.moves));
  }
  if (!grid) {
    programs[0]->draw_into(frame, output.view.get(), false, Resources{textures, {}, {}});
    return {};
  }

  // Sized before `buffer()` and `grid()` are asked for, so that the bindings and the render target
  // belong to this frame's grid.
  rest.table.size_for(gpu, static_cast<uint32_t>((*grid)[2]), static_cast<uint32_t>((*grid)[3]));
  blocks::Vec4F32 rest_grid;
  rest_grid.value = {(*grid)[0], (*grid)[1], (*grid)[2], (*grid)[3]};
  for (Effect* program : programs) QV_TRY(program->write("restGrid", rest_grid));
  const Named<WGPUBuffer> buffers[] = {{"restCells", rest.table.buffer()}};
  const Resources resources{textures, {}, buffers};
  // Fills the records that the next pass reads, so the two draws must stay in this order.
  rest.cells.draw_into(frame, rest.table.grid(), false, resources);
  rest.raster.draw_into(frame, output.view.get(), false, resources);
  return {};
}

Forward::Forward(uint64_t batch_limit_bytes)
    : cells_("qvstudio.pattern", cell_bytes, std::string(bundle(cells_path).wgsl),
             std::string(bundle(cells_path).layout), batch_limit_bytes, false) {}

void Forward::rest() {
  cells_.release();
  ink_.reset();
  coverage_.reset();
}

// One slot per sub-sample, because a program keeps the blocks written last while the whole frame
// is recorded before it runs. Growing the vector may move its entries, so a reference from an
// earlier call may no longer hold after a call that adds slots.
Forward::Sample& Forward::sample(Gpu& gpu, size_t k) {
  while (samples_.size() <= k) {
    const size_t i = samples_.size();
    samples_.push_back(Sample{forward_program(gpu, i), resolve_program(gpu, i)});
  }
  return samples_[k];
}

Result<void> Forward::draw(Gpu& gpu, Frame& frame, const Target& source, const Target& output, const Blocks& b) {
  const Size size = output.size;
  const uint64_t total = cell_count(b.params, size).total();
  const blocks::PatternParamsPatternCells record = cells_params(b.params);
  QV_TRY(cells_.write(gpu, total, record, b.displace, b.field, b.moves));
  // Only the ink target is tested; the coverage target is made and dropped together with it and so
  // has the same size.
  if (!ink_ || ink_->size != size) {
    ink_ = gpu.texture(size, WGPUTextureFormat_RGBA16Float, "qvstudio.pattern.ink.color0");
    coverage_ = gpu.texture(size, WGPUTextureFormat_R16Float, "qvstudio.pattern.ink.color1");
  }
  const Named<WGPUTextureView> src[] = {{"src", source.view.get()}};
  const Resources cell_resources{src, {}, {}};
  cells_.prepare_single(frame, cell_resources);

  const auto offsets = sample_offsets(b.displace.time.y);
  const double weight = 1.0 / static_cast<double>(offsets.size());
  // The sub-samples share one ink pair, so each is resolved before the next draws into it. The
  // cell records are the same for all of them; only the offset in `raster` differs.
  for (size_t k = 0; k < offsets.size(); ++k) {
    const auto [dx, dy] = offsets[k];
    Sample& set = sample(gpu, k);
    blocks::Vec4F32 raster;
    raster.value = {static_cast<double>(size.width), static_cast<double>(size.height), dx, dy};
    blocks::Vec2F32 grid_offset;
    grid_offset.value = {b.params.offset.x, b.params.offset.y};
    QV_TRY(set.forward.write("raster", raster));
    QV_TRY(set.forward.write("gridOffset", grid_offset));
    const WGPUTextureView views[] = {ink_->view.get(), coverage_->view.get()};
    cells_.draw_batches(
        frame, "qvstudio.pattern.ink", views, std::nullopt, cell_resources,
        [&](auto cells) { return set.forward.bind(Resources{{}, {}, cells}); },
        [&](WGPURenderPassEncoder pass, const wgpu::BindGroup& group, uint32_t count) {
          set.forward.encode_instances(pass, group.get(), 6, 0, count);
        });
    blocks::Vec4F32 info;
    info.value = {dx, dy, weight, 0};
    QV_TRY(set.resolve.write("params", record));
    QV_TRY(set.resolve.write("sampleInfo", info));
    const Named<WGPUTextureView> textures[] = {
        {"src", source.view.get()}, {"ink", ink_->view.get()}, {"coverage", coverage_->view.get()}};
    // The first sub-sample clears the output and later ones keep what is there, without which only
    // the last would remain.
    set.resolve.draw_into(frame, output.view.get(), k > 0, Resources{textures, {}, {}});
  }
  return {};
}

}  // namespace qv::fx::pattern
