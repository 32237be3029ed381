/*
 * Records one frame of the dither effect: first the optional passes that work out a value per
 * cell, then either a paint at rest or a batched pass that draws cells as instances and resolves
 * them. The passes hand over through textures and storage buffers held in Passes, so each one must
 * be recorded before the pass that binds its result: cell picture, Hilbert walk, error diffusion,
 * final drawing. Programs are built at first need and kept, while textures and buffers are
 * replaced when a size changes or a grid outgrows them. Sizes and mode switches come as floats out
 * of the uniform blocks, which is why modes are compared at halves and counts are cast to
 * integers.
 */
#include "render/fx/dither/pass.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <string>

#include "dither_shaders.h"
#include "render/compiled_out/compiled_out.h"
#include "render/fx/dither/blue_noise.h"
#include "render/node/program.h"
#include "render/uniform/block.h"

namespace qv::fx::dither {

namespace {

constexpr CompiledBundles source_of{shaders::dither::find, "dither"};

// The returned handle owns the new buffer. Both copy usages are set beside Storage, so the
// contents can be copied in or out as well as bound.
wgpu::Buffer storage_buffer(Gpu& gpu, uint64_t size, const char* label) {
  WGPUBufferDescriptor d{};
  d.label = {label, WGPU_STRLEN};
  d.size = size;
  d.usage = WGPUBufferUsage_Storage | WGPUBufferUsage_CopySrc | WGPUBufferUsage_CopyDst;
  return wgpu::Buffer::adopt(wgpuDeviceCreateBuffer(gpu.device(), &d));
}

// The casts drop any fraction, so callers pass whole cell counts that happen to be stored as
// floats.
Size size_of(double w, double h) { return {static_cast<uint32_t>(w), static_cast<uint32_t>(h)}; }

// Cells along an axis of `extent` pixels of cells `cs` wide (both as the
// GPU reads them), as ditherColumns() counts them: the c with c * cs rounded
// to f32 at or past the extent and (c - 1) * cs below it. Nothing for an
// extent, a cell size (not finite, not above zero) or a count (past 2^24)
// the count would not be sane for.
std::optional<uint64_t> grid_cells(float extent, float cs) {
  // Written as a negated test so that a NaN extent or cell size fails it too, since every
  // comparison with NaN is false.
  if (!(extent >= 1 && extent <= 16384 && cs > 0 && cs <= std::numeric_limits<float>::max())) return std::nullopt;
  // Up to 2^24 an f32 holds each whole number exactly. An extent of 16384 with cells 0.0005 wide
  // would need about 32.8 million cells and is refused here.
  if (!(static_cast<double>(extent) / cs <= 16777216.0)) return std::nullopt;
  // The product of a count up to 2^24 and an f32 is exact in double, so the cast is the one
  // rounding step, as in a single f32 multiplication.
  auto at = [cs](double c) { return static_cast<float>(c * cs); };
  // The ceiling is a first guess that the two loops correct for f32 rounding. Extent 7 with cells
  // of 0.7f, which is slightly under 0.7, gives a quotient just above 10 and so a guess of 11. Ten
  // cells already round to 7.0f, so the second loop steps back to 10.
  double c = std::ceil(static_cast<double>(extent) / cs);
  while (at(c) < extent) ++c;
  while (c > 1 && at(c - 1) >= extent) --c;
  return static_cast<uint64_t>(c);
}

// Records the paint reads at rest for every cell it may print, for cells of
// 1 to 16384 pixels: the grid's cells and a spare row and column as a
// margin. Nothing where they are not counted.
std::optional<uint64_t> rest_cells(const blocks::DitherParams& p) {
  const float cs = blocks::as_written_f32(p.cell.x);
  if (!(cs >= 1 && cs <= 16384)) return std::nullopt;
  const auto cols = grid_cells(blocks::as_written_f32(p.resolution.x), cs);
  const auto rows = grid_cells(blocks::as_written_f32(p.resolution.y), cs);
  if (!cols || !rows) return std::nullopt;
  // For 1920x1080 with cells of 8 the grid is 240 by 135, giving 241 * 136 = 32776 records. With
  // the limits above, the product stays at or below 16385 * 16385, far inside 64 bits.
  return (*cols + 1) * (*rows + 1);
}

// The cells the moving-cell path draws: the grid's, counted as the GPU
// counts them. Nothing where the grid is not counted.
std::optional<uint64_t> moving_cell_count(const blocks::DitherParams& p) {
  const float cs = blocks::as_written_f32(p.cell.x);
  const auto cols = grid_cells(blocks::as_written_f32(p.resolution.x), cs);
  const auto rows = grid_cells(blocks::as_written_f32(p.resolution.y), cs);
  if (!cols || !rows) return std::nullopt;
  // Unlike rest_cells(), this adds no margin and accepts cells narrower than a pixel. Each factor
  // is at most 2^24, so the product fits in 64 bits.
  return *cols * *rows;
}

}  // namespace

// Just the size is compared, not the format or label, so a slot must be used with one format
// throughout. The reference points into the slot and is good until the slot is reset or given
// another size.
const Target& sized(Gpu& gpu, std::optional<Target>& slot, Size size, WGPUTextureFormat format,
                    std::string_view label) {
  if (!slot || !(slot->size == size)) slot = gpu.texture(size, format, label);
  return *slot;
}

// A blue-noise failure does not stop creation. Its message is kept and draw() reports it as an
// error on each call, so a caller learns of it with the first frame.
Passes Passes::create(Gpu& gpu, uint64_t batch_bytes) {
  Passes p;
  p.batch_bytes_ = batch_bytes;
  // Builds the program for a source the size of the output with tabled cells ahead of the first
  // frame. The other three variants wait until paint() is asked for them.
  p.paint(gpu, false, true);
  p.no_tones_ = storage_buffer(gpu, 16, "qvstudio.fx.dither.noTones");
  auto thresholds = decode_blue_noise(blue_noise_module);
  if (thresholds.ok()) {
    std::vector<std::byte> bytes(thresholds->size() * 4);
    std::memcpy(bytes.data(), thresholds->data(), bytes.size());
    auto up = gpu.upload({blue_noise_size, blue_noise_size}, WGPUTextureFormat_R32Float, bytes,
                         "qvstudio.dither.blueNoise");
    if (up.ok())
      p.blue_noise_ = *up;
    else
      p.blue_noise_error_ = up.message();
  } else {
    p.blue_noise_error_ = thresholds.message();
  }
  // Small buffers for the bindings "walk" and "cells" in frames that have no such data. The
  // paint's layout names these bindings whatever the mode, so something must be bound to them.
  p.no_walk_ = storage_buffer(gpu, 16, "qvstudio.fx.dither.noWalk");
  p.no_cells_ = storage_buffer(gpu, cell_record_bytes, "qvstudio.fx.dither.noCells");
  return p;
}

// The stages run in the order their results are read. A failing stage returns at once, leaving the
// passes recorded before it in the frame.
Result<void> Passes::draw(Gpu& gpu, Frame& frame, const Target& source, const Target& output, const Blocks& b) {
  if (!blue_noise_) return make_error(ErrorKind::internal, "dither: " + blue_noise_error_.value_or("no blue noise"));
  const WGPUTextureView blue = blue_noise_->view.get();

  // Both names must be bound in every mode, so they start on the blue-noise view and are
  // redirected when a cell pass or a palette supplies a real picture.
  WGPUTextureView cell_view = blue;
  WGPUTextureView palette_view = blue;
  // The mode is a number held in a float: 2 takes the palette branch, 1 the plain cell read, and 0
  // neither.
  if (b.ext.mode.x > 1.5) {
    const Target& cells = sized(gpu, cells_, size_of(b.ext.read.z, b.ext.read.w), WGPUTextureFormat_RGBA16Float,
                                "qvstudio.dither.cells");
    auto pal = palette_cells(gpu, frame, source, cells, b);
    if (!pal.ok()) return pal.error();
    palette_view = *pal;
    cell_view = cells.view.get();
    if (b.ext.walk.x > 0.5) QV_TRY(hilbert(gpu, frame, cell_view, b));
  } else if (b.ext.mode.x > 0.5) {
    if (!cell_read_) {
      const ShaderSource& s = source_of("fx/dither/ditherCellRead.wgsl");
      cell_read_ = Effect::fullscreen(gpu, s.wgsl, s.layout, std::string(cell_read_label),
                                      WGPUTextureFormat_RGBA16Float, {});
    }
    // This is the same slot and format as in the palette branch, so a switch between the two modes
    // can keep the texture if the grid is unchanged.
    const Target& cells = sized(gpu, cells_, size_of(b.ext.read.z, b.ext.read.w), WGPUTextureFormat_RGBA16Float,
                                "qvstudio.dither.cells");
    QV_TRY(cell_read_->write("params", b.params));
    QV_TRY(cell_read_->write("ext", b.ext));
    const Named<WGPUTextureView> textures[] = {{"src", source.view.get()}};
    cell_read_->draw_into(frame, cells.view.get(), false, Resources{textures, {}, {}});
    cell_view = cells.view.get();
    if (b.ext.walk.x > 0.5) QV_TRY(hilbert(gpu, frame, cell_view, b));
  } else {
    // The cell passes' pictures and walk buffer go; their programs stay.
    cells_.reset();
    hilbert_values_.reset();
    hilbert_runs_.reset();
    labs_.reset();
    costs_.reset();
    blocks_.reset();
    walk_ = {};
    // The capacity must go to zero together with the buffer. Otherwise hilbert() would find the
    // old capacity large enough, skip the allocation and bind an empty handle.
    walk_capacity_ = 0;
  }
  // Repeats the conditions under which hilbert() ran above, so walk_ is bound just when this frame
  // has filled it. A walk switched on in mode 0 is ignored.
  const bool walked = b.ext.mode.x > 0.5 && b.ext.walk.x > 0.5;

  const bool diffused = b.params.diffusion.x > 0.5;
  // Runs after the cell passes because its first kernel reads cell_view, and before the buffer
  // list below because diffuse() may replace tones_ with a larger buffer.
  if (diffused) QV_TRY(diffuse(gpu, frame, source, cell_view, b));

  const Named<WGPUTextureView> textures[] = {
      {"src", source.view.get()}, {"cellTex", cell_view}, {"blueTex", blue}, {"palTex", palette_view}};
  const Named<WGPUBuffer> buffers[] = {{"tones", diffused ? tones_.get() : no_tones_.get()},
                                       {"walk", walked ? walk_.get() : no_walk_.get()}};
  const Resources resources{textures, {}, buffers};
  if (b.moving) return moving_cells(gpu, frame, source, output, b, resources);
  // The ink target serves the moving path alone, so a frame at rest gives its memory back.
  ink_.reset();

  // At rest the cells program works every cell out once where one batch
  // holds them all; the paint then reads their records.
  const std::optional<uint64_t> cells = rest_cells(b.params);
  // An uncounted grid makes this false before the count is read. For the 32776 cells of a
  // 1920x1080 picture with cells of 8, the records take 32776 * 48 = 1573248 bytes, and the
  // question is whether one batch may be that large.
  const bool tabled =
      cells &&
      shared::batch_sizing(*cells, cell_record_bytes, shared::batch_limit_bytes(gpu, batch_bytes_), 0, false)
              .batches == 1;
  if (tabled) {
    // This call must come first: it creates batches_ if needed, sizes it and writes the uniforms
    // that batch 0 is then prepared with.
    QV_TRY(write_cells(gpu, *cells, b));
    batches_->prepare(frame, 0, resources);
  } else if (batches_) {
    // The cells' buffer and grid go; the programs stay.
    batches_->release();
  }

  // A source of another size than the output needs the canvas branches. The entry point must agree
  // with `tabled`, as the buffer bound to "cells" below is chosen by the same flag.
  Effect& program = paint(gpu, !(source.size == output.size), tabled);
  QV_TRY(program.write("params", b.params));
  QV_TRY(program.write("displace", b.displace));
  QV_TRY(program.write("dm", b.dm));
  QV_TRY(program.write("moves", b.moves));
  QV_TRY(program.write("ext", b.ext));
  const Named<WGPUBuffer> with_cells[] = {buffers[0], buffers[1],
                                          {"cells", tabled ? batches_->buffer() : no_cells_.get()}};
  program.draw_into(frame, output.view.get(), false, Resources{textures, {}, with_cells});
  return {};
}

// Returns the variant's program, building it at first request. A tabled canvas paint sits at 2 + 1
// = 3, a plain per-pixel one at 0.
Effect& Passes::paint(Gpu& gpu, bool canvas, bool tabled) {
  std::optional<Effect>& slot = paints_[(canvas ? 2 : 0) + (tabled ? 1 : 0)];
  if (!slot) {
    const ShaderSource& s = source_of("fx/dither/dither.wgsl");
    // The canvas variant takes the shader text as it is. The other has its DITHER_CANVAS flag
    // turned from true to false.
    const std::string wgsl = canvas ? std::string(s.wgsl) : set_flag(s.wgsl, "DITHER_CANVAS", true, false);
    EffectDesc desc;
    desc.targets = {ColorTarget{WGPUTextureFormat_RGBA16Float, std::nullopt, WGPUColorWriteMask_All}};
    desc.label = std::string(canvas ? canvas_label : paint_label) + (tabled ? "" : ".perPixel");
    // Both entry points live in the same shader text: one reads finished cell records, the other
    // works the cell out for each pixel.
    desc.fragment_entry = tabled ? "fs_dither_tabled" : "fs_dither";
    // All three names are listed because draw() can bind the R32Float blue noise to any of them,
    // and WebGPU does not filter 32-bit float textures by default.
    slot = Effect::make(gpu, wgsl, s.layout, std::move(desc), std::nullopt, 1, {"blueTex", "cellTex", "palTex"},
                        false);
  }
  return *slot;
}

// Created once with the batch limit held at that moment. A later release() in draw() frees the
// buffer and grid but leaves this object and its programs in place.
shared::CellBatches& Passes::cell_batches() {
  if (!batches_) {
    const ShaderSource& cells = source_of("fx/dither/ditherCells.wgsl");
    batches_.emplace("qvstudio.dither", cell_record_bytes, std::string(cells.wgsl), std::string(cells.layout),
                     batch_bytes_, false, std::vector<std::string>{"blueTex", "cellTex", "palTex"});
  }
  return *batches_;
}

// Writes uniforms and records no work: the caller still has to call prepare() for each batch.
// Sizing comes first because the number of batches and their ranges follow from `total`. The
// batches share all blocks except "range", which tells each one its part of the grid.
Result<void> Passes::write_cells(Gpu& gpu, uint64_t total, const Blocks& b) {
  shared::CellBatches& batches = cell_batches();
  batches.size_for(gpu, total);
  for (uint64_t i = 0; i < batches.batches(); ++i) {
    Effect& program = batches.program(i);
    QV_TRY(program.write("params", b.params));
    QV_TRY(program.write("displace", b.displace));
    QV_TRY(program.write("dm", b.dm));
    QV_TRY(program.write("moves", b.moves));
    QV_TRY(program.write("ext", b.ext));
    QV_TRY(program.write("range", batches.range_block(i)));
  }
  return {};
}

// Draws the cells as instances into the ink target, batch by batch, then resolves the ink with the
// source into the output.
Result<void> Passes::moving_cells(Gpu& gpu, Frame& frame, const Target& source, const Target& output,
                                  const Blocks& b, const Resources& resources) {
  if (!forward_) {
    const ShaderSource& fwd = source_of("fx/dither/ditherForward.wgsl");
    EffectDesc desc;
    desc.label = std::string(forward_label);
    BlendKey over;
    // Blending for premultiplied colour: the new value plus the old times one minus the new alpha.
    // Ink of 0.25 at alpha 0.25 over 0.8 gives 0.25 + 0.8 * 0.75 = 0.85. The result depends on
    // drawing order, so batches must stay in sequence.
    over.color = {WGPUBlendOperation_Add, WGPUBlendFactor_One, WGPUBlendFactor_OneMinusSrcAlpha};
    over.alpha = over.color;
    desc.targets = {ColorTarget{WGPUTextureFormat_RGBA16Float, over, WGPUColorWriteMask_All}};
    forward_ = Effect::make(gpu, fwd.wgsl, fwd.layout, std::move(desc), std::nullopt, 1, {}, true);
    const ShaderSource& res = source_of("fx/dither/ditherResolve.wgsl");
    resolve_ = Effect::fullscreen(gpu, res.wgsl, res.layout, std::string(resolve_label),
                                  WGPUTextureFormat_RGBA16Float, {});
  }
  // An uncountable grid is an error here, whereas at rest draw() falls back to the per-pixel
  // paint.
  const std::optional<uint64_t> total = moving_cell_count(b.params);
  if (!total)
    return make_error(ErrorKind::invalid, "dither: moving cells " + std::to_string(b.params.cell.x) +
                                              " pixels wide make no countable grid over " +
                                              std::to_string(b.params.resolution.x) + "x" +
                                              std::to_string(b.params.resolution.y));
  // Must precede the binding below, since batches_ may not exist yet and its buffer is sized in
  // this call.
  QV_TRY(write_cells(gpu, *total, b));
  const Target& ink = sized(gpu, ink_, output.size, WGPUTextureFormat_RGBA16Float, "qvstudio.dither.ink");
  blocks::Vec2F32 resolution;
  resolution.value = {b.params.resolution.x, b.params.resolution.y};
  QV_TRY(forward_->write("resolution", resolution));
  const Named<WGPUBuffer> cell_buffer[] = {{"cells", batches_->buffer()}};
  wgpu::BindGroup group = forward_->bind(Resources{{}, {}, cell_buffer});
  // The batches take turns in one buffer, so each must be drawn before the next is prepared.
  // Preparing them all first would leave just the last batch's records to draw.
  for (uint64_t i = 0; i < batches_->batches(); ++i) {
    batches_->prepare(frame, i, resources);
    const auto count = static_cast<uint32_t>(batches_->batch_cells(i));
    // The first batch clears the ink and later ones load it, so that they add to what is already
    // there.
    frame.pass(forward_label, ink.view.get(), i > 0, [&](WGPURenderPassEncoder pass) {
      // Six vertices per instance and one instance per cell of this batch. The instance index
      // restarts at zero with each batch, matching the shared buffer.
      forward_->encode_instances(pass, group.get(), 6, 0, count);
    });
  }
  QV_TRY(resolve_->write("params", b.params));
  const Named<WGPUTextureView> inputs[] = {{"src", source.view.get()}, {"ink", ink.view.get()}};
  resolve_->draw_into(frame, output.view.get(), false, Resources{inputs, {}, {}});
  return {};
}

// Fills `cells` with each cell's palette choice and returns the palette's view, which draw() binds
// as "palTex". The view belongs to the palettes_ entry, so it outlives this call. It relies on
// draw() having checked blue_noise_, which is read here without a test.
Result<WGPUTextureView> Passes::palette_cells(Gpu& gpu, Frame& frame, const Target& source, const Target& cells,
                                              const Blocks& b) {
  if (!b.palette) return make_error(ErrorKind::internal, "dither: a palette");
  auto upload = [&](const std::vector<float>& texels, Size size, std::string_view label) {
    // A texel is four floats, so the vector must hold width * height * 4 values: the 16x2 palette
    // takes 128 floats, or 512 bytes.
    std::vector<std::byte> bytes(texels.size() * 4);
    std::memcpy(bytes.data(), texels.data(), bytes.size());
    return gpu.upload(size, WGPUTextureFormat_RGBA32Float, bytes, label);
  };
  // The key alone decides a hit and the palette's content is not compared. Two different palettes
  // under one key would both draw with the first.
  auto pal = palettes_.find(b.palette_key);
  if (pal == palettes_.end()) {
    auto made = upload(palette_texels(*b.palette), {16, 2}, "qvstudio.dither.palette");
    if (!made.ok()) return made.error();
    pal = palettes_.emplace(b.palette_key, *made).first;
  }
  const WGPUTextureView pal_view = pal->second.view.get();
  // Does nothing for a slot already filled, so path, label and format count just the first time.
  auto make = [&](std::optional<Effect>& slot, std::string_view path, std::string_view label, WGPUTextureFormat f,
                  std::vector<std::string> unfilterable) {
    if (slot) return;
    const ShaderSource& s = source_of(path);
    slot = Effect::fullscreen(gpu, s.wgsl, s.layout, std::string(label), f, unfilterable);
  };
  const uint32_t cols = static_cast<uint32_t>(b.ext.read.z), rows = static_cast<uint32_t>(b.ext.read.w);
  // The choice program has a "blockTex" binding in each mode. It gets the blue noise unless the
  // block passes below produce a picture.
  WGPUTextureView block_view = blue_noise_->view.get();
  // True for mode 3 alone, the one that picks a pair of colours per block of cells. Three passes
  // feed each other: cell colours, a cost for each block and pair, then the pick.
  if (b.ext.mode.z > 2.5 && b.ext.mode.z < 3.5) {
    auto pairs = pairs_.find(b.palette_key);
    if (pairs == pairs_.end()) {
      const auto list = palette_pairs_of(*b.palette);
      auto made = upload(pair_texels(list), {static_cast<uint32_t>(list.size()), 1}, "qvstudio.dither.pairs");
      if (!made.ok()) return made.error();
      pairs = pairs_.emplace(b.palette_key, *made).first;
    }
    // Read from the texture's width, one texel per pair, so it is right for a cached entry too,
    // where no list was built.
    const uint32_t count = pairs->second.size.width;
    make(cell_lab_, "fx/dither/ditherCellLab.wgsl", cell_lab_label, WGPUTextureFormat_RGBA32Float, {});
    make(cell_block_, "fx/dither/ditherCellBlock.wgsl", cell_block_label, WGPUTextureFormat_R32Float,
         {"labTex", "palTex", "pairTex"});
    make(cell_block_pick_, "fx/dither/ditherCellBlockPick.wgsl", cell_block_pick_label,
         WGPUTextureFormat_RGBA16Float, {"costTex", "pairTex"});
    const Target& labs = sized(gpu, labs_, {cols, rows}, WGPUTextureFormat_RGBA32Float, "qvstudio.dither.labs");
    QV_TRY(cell_lab_->write("params", b.params));
    QV_TRY(cell_lab_->write("ext", b.ext));
    const Named<WGPUTextureView> lab_in[] = {{"src", source.view.get()}};
    cell_lab_->draw_into(frame, labs.view.get(), false, Resources{lab_in, {}, {}});

    // Blocks are 8 by 8 cells, rounded up so that a partial block at the edge counts: 240 by 135
    // cells make 30 by 17 blocks.
    const uint32_t bx = (cols + 7) / 8, by = (rows + 7) / 8;
    // Widened before multiplying, so that blocks times pairs cannot wrap at 32 bits.
    const uint64_t n = uint64_t{bx} * by * count;
    // The costs are a flat list folded into rows of 4096 texels to stay within texture width
    // limits. With 30 * 17 = 510 blocks and 136 pairs there are 69360 costs, which take 4096x17. A
    // list shorter than 4096 gets a single row of its own length.
    const Target& costs = sized(gpu, costs_, {static_cast<uint32_t>(std::min<uint64_t>(n, 4096)),
                                              static_cast<uint32_t>((n + 4095) / 4096)},
                                WGPUTextureFormat_R32Float, "qvstudio.dither.costs");
    QV_TRY(cell_block_->write("ext", b.ext));
    const Named<WGPUTextureView> cost_in[] = {
        {"labTex", labs.view.get()}, {"palTex", pal_view}, {"pairTex", pairs->second.view.get()}};
    cell_block_->draw_into(frame, costs.view.get(), false, Resources{cost_in, {}, {}});

    const Target& blocks = sized(gpu, blocks_, {bx, by}, WGPUTextureFormat_RGBA16Float, "qvstudio.dither.blocks");
    QV_TRY(cell_block_pick_->write("ext", b.ext));
    const Named<WGPUTextureView> pick_in[] = {{"costTex", costs.view.get()}, {"pairTex", pairs->second.view.get()}};
    cell_block_pick_->draw_into(frame, blocks.view.get(), false, Resources{pick_in, {}, {}});
    block_view = blocks.view.get();
  }
  make(cell_choice_, "fx/dither/ditherCellChoice.wgsl", cell_choice_label, WGPUTextureFormat_RGBA16Float,
       {"blockTex", "palTex"});
  QV_TRY(cell_choice_->write("params", b.params));
  QV_TRY(cell_choice_->write("ext", b.ext));
  const Named<WGPUTextureView> choice_in[] = {
      {"src", source.view.get()}, {"blockTex", block_view}, {"palTex", pal_view}};
  cell_choice_->draw_into(frame, cells.view.get(), false, Resources{choice_in, {}, {}});
  return pal_view;
}

// Turns the cell picture into values, then walks them in runs, leaving the result in walk_ for the
// paint. `cells` must already be drawn in this frame.
Result<void> Passes::hilbert(Gpu& gpu, Frame& frame, WGPUTextureView cells, const Blocks& b) {
  const uint32_t cols = static_cast<uint32_t>(b.ext.read.z), rows = static_cast<uint32_t>(b.ext.read.w);
  const uint64_t bytes = uint64_t{cols} * rows * 4;
  // The buffer holds four bytes per cell and grows when needed. A smaller grid keeps the larger
  // buffer until draw() drops it in mode 0.
  if (walk_capacity_ < bytes) {
    walk_ = storage_buffer(gpu, bytes, "qvstudio.dither.walk");
    walk_capacity_ = bytes;
  }
  // One test covers both programs, as they are built together.
  if (!hilbert_value_) {
    const ShaderSource& v = source_of("fx/dither/ditherHilbertValue.wgsl");
    hilbert_value_ = Effect::fullscreen(gpu, v.wgsl, v.layout, std::string(hilbert_value_label),
                                        WGPUTextureFormat_RGBA32Float, {"cellTex"});
    const ShaderSource& w = source_of("fx/dither/ditherHilbert.wgsl");
    hilbert_walk_ =
        Effect::fullscreen(gpu, w.wgsl, w.layout, std::string(hilbert_label), WGPUTextureFormat_R8Unorm, {"valueTex"});
  }
  const Target& values = sized(gpu, hilbert_values_, {cols, rows}, WGPUTextureFormat_RGBA32Float,
                               "qvstudio.dither.hilbertValues");
  QV_TRY(hilbert_value_->write("params", b.params));
  QV_TRY(hilbert_value_->write("ext", b.ext));
  QV_TRY(hilbert_value_->write("dm", b.dm));
  const Named<WGPUTextureView> cell_textures[] = {{"cellTex", cells}};
  hilbert_value_->draw_into(frame, values.view.get(), false, Resources{cell_textures, {}, {}});

  // Runs along one side of the square walk. A side of 1024 with runs covering 32 gives 32 across
  // and 1024 runs. walk.y must not be zero here.
  const uint32_t across = static_cast<uint32_t>(b.ext.walk.z / b.ext.walk.y);
  const uint32_t runs = across * across;
  // A fragment pass does the walking, so the target needs at least one pixel per run: 1024 runs
  // take 256x4. The lower bound of one row avoids a texture of no height. Later passes do not read
  // this picture; the walk buffer carries the result.
  const Target& run_target = sized(gpu, hilbert_runs_, {256, std::max(1u, (runs + 255) / 256)},
                                   WGPUTextureFormat_R8Unorm, "qvstudio.dither.hilbertRuns");
  QV_TRY(hilbert_walk_->write("ext", b.ext));
  const Named<WGPUTextureView> value_textures[] = {{"valueTex", values.view.get()}};
  const Named<WGPUBuffer> buffers[] = {{"walk", walk_.get()}};
  hilbert_walk_->draw_into(frame, run_target.view.get(), false, Resources{value_textures, {}, buffers});
  return {};
}

// Fills tones_ for the paint in two compute steps. The grid comes from the diffusion block, not
// from the cell read's size, and each cell takes four bytes in either buffer.
Result<void> Passes::diffuse(Gpu& gpu, Frame& frame, const Target& source, WGPUTextureView cells, const Blocks& b) {
  const uint32_t cols = static_cast<uint32_t>(b.params.diffusion.y), rows = static_cast<uint32_t>(b.params.diffusion.z);
  const uint64_t n = uint64_t{cols} * rows * 4;
  if (!tones_kernel_) {
    const ShaderSource& s = source_of("fx/dither/ditherDiffuse.wgsl");
    tones_kernel_ = Kernel::create(gpu, s.wgsl, s.layout, "cs_tones", "qvstudio.fx.dither.diffuse.tones", {"cellTex"});
    wavefront_kernel_ =
        Kernel::create(gpu, s.wgsl, s.layout, "cs_wavefront", "qvstudio.fx.dither.diffuse.wavefront", {"cellTex"});
  }
  if (diffusion_capacity_ < n) {
    // Rounds up to a power of two, so small changes of grid seldom reallocate. 240 by 135 cells
    // need 129600 bytes and get 131072. The floor of 16 keeps the logarithm defined and the
    // buffers non-empty for an empty grid. One capacity stands for both buffers, so they must be
    // replaced together.
    diffusion_capacity_ = uint64_t{1} << static_cast<int>(std::ceil(std::log2(static_cast<double>(std::max<uint64_t>(n, 16)))));
    tones_ = storage_buffer(gpu, diffusion_capacity_, "qvstudio.fx.dither.diffuse.tones");
    errors_ = storage_buffer(gpu, diffusion_capacity_, "qvstudio.fx.dither.diffuse.errors");
  }
  QV_TRY(tones_kernel_->write("params", b.params));
  QV_TRY(tones_kernel_->write("ext", b.ext));
  QV_TRY(tones_kernel_->write("dm", b.dm));
  QV_TRY(wavefront_kernel_->write("params", b.params));
  QV_TRY(wavefront_kernel_->write("dm", b.dm));
  QV_TRY(wavefront_kernel_->write("ext", b.ext));
  const Named<WGPUTextureView> textures[] = {{"src", source.view.get()}, {"cellTex", cells}};
  const Named<WGPUBuffer> buffers[] = {{"tones", tones_.get()}, {"errors", errors_.get()}};
  wgpu::BindGroup tones_group = tones_kernel_->bind(Resources{textures, {}, buffers});
  // The wavefront step binds no textures: it works from the tones the first step wrote and the
  // errors buffer.
  wgpu::BindGroup wave_group = wavefront_kernel_->bind(Resources{{}, {}, buffers});
  frame.compute_pass(diffuse_label, [&](WGPUComputePassEncoder pass) {
    // One workgroup per 8 by 8 cells, rounded up so that edge cells are covered: 135 rows need 17.
    // WebGPU orders storage writes between dispatches of a pass, so the next dispatch sees
    // finished tones.
    tones_kernel_->dispatch(pass, tones_group.get(), (cols + 7) / 8, (rows + 7) / 8, 1);
    wavefront_kernel_->dispatch(pass, wave_group.get(), 1, 1, 1);
  });
  return {};
}

}  // namespace qv::fx::dither
