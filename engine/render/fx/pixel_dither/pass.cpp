/*
 * Records the GPU work of one frame in a fixed order: source to cells target, cells to block
 * records, then ink and resolve once per sub-sample. Later passes read what earlier ones wrote, so
 * the order in draw matters. The targets and programs live in Passes between frames, and sized
 * replaces a target when its size changes. The grade's tone table is cached too, under a key that
 * is set after the frame drawing it has been submitted. A failed uniform write ends draw early
 * with the error.
 */
#include "render/fx/pixel_dither/pass.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>

#include "pixel_dither_shaders.h"
#include "render/node/program.h"
#include "render/shared/motion/packing.h"
#include "render/uniform/block.h"

namespace qv::fx::pixel_dither {

namespace {

constexpr std::string_view cells_path = "fx/pixel_dither/pixelDitherCells.wgsl";
constexpr std::string_view tone_path = "fx/pixel_dither/pixelDitherTone.wgsl";
constexpr std::string_view prepare_path = "fx/pixel_dither/pixelDitherPrepare.wgsl";
constexpr std::string_view forward_path = "fx/pixel_dither/pixelDitherForward.wgsl";
constexpr std::string_view in_place_path = "fx/pixel_dither/pixelDitherInkInPlace.wgsl";
constexpr std::string_view resolve_path = "fx/pixel_dither/pixelDitherResolve.wgsl";
constexpr std::string_view unpremultiply_path = "fx/pixel_dither/pixelDitherUnpremultiply.wgsl";

constexpr CompiledBundles bundle{shaders::pixel_dither::find, "pixelDither"};

Effect plain(Gpu& gpu, std::string_view path, std::string label) {
  const ShaderSource& s = bundle(path);
  return Effect::create(gpu, s.wgsl, s.layout, std::move(label));
}

// The blend is source-over on premultiplied colour, with the same rule for alpha, so the shader
// must output colour already multiplied by its alpha. Ink of alpha 0.5 over ink of alpha 0.5 gives
// 0.5 + 0.5 * (1 - 0.5) = 0.75.
Effect make_forward(Gpu& gpu, size_t k) {
  const ShaderSource& f = bundle(forward_path);
  const BlendComponentKey over{WGPUBlendOperation_Add, WGPUBlendFactor_One, WGPUBlendFactor_OneMinusSrcAlpha};
  EffectDesc forward;
  forward.label = "qvstudio.pixelDither.forward." + std::to_string(k);
  forward.targets = {ColorTarget{WGPUTextureFormat_RGBA16Float, BlendKey{over, over}, WGPUColorWriteMask_All}};
  forward.fragment_entry = "fs";
  return Effect::make(gpu, f.wgsl, f.layout, std::move(forward), std::string("vs"), 1, {}, true);
}

Effect make_in_place(Gpu& gpu, size_t k) {
  return plain(gpu, in_place_path, "qvstudio.pixelDither.inkInPlace." + std::to_string(k));
}

// Sub-sample k's resolve program alone.
Sample make_sample(Gpu& gpu, size_t k, const ProgramEdit& edit) {
  const ShaderSource& s = bundle(resolve_path);
  return Sample{std::nullopt,
                Effect::create(gpu, edited(s.wgsl, edit), s.layout, "qvstudio.pixelDither.resolve." + std::to_string(k)),
                std::nullopt};
}

}  // namespace

void sized(Gpu& gpu, std::optional<Target>& slot, Size size, std::string_view label) {
  if (slot && slot->size == size) return;
  // The old texture's handle is dropped before the new one is made, so the slot does not hold on
  // to two sizes at once.
  slot.reset();
  slot = gpu.texture(size, WGPUTextureFormat_RGBA16Float, label);
}

bool blocks_stay_home(const Blocks& b) {
  const auto on = [](double v) { return blocks::as_written_f32(v) > 0.001f; };
  const blocks::DisplaceParams& d = b.displace;
  // wind.x is left out on purpose: it is the angle, and the strength in wind.y scales it, so at
  // zero strength the angle moves nothing.
  if (on(d.scatter.x) || on(d.scatter.y) || on(d.wind.y) || on(d.wobble.x) || on(b.field.f2.y)) return false;
  return !on(b.moves.head.y) || !motion::may_shift(b.moves);
}

int samples_per_axis(double s) {
  // Written as a negated less-than so that NaN also gives 1. Below 1, a scale of 0.4 gives
  // ceil(2.5) = 3 per axis, so 9 sub-samples. A scale of 0 gives infinity, which the clamp turns
  // into 4 before the cast to int.
  if (!(s < 1)) return 1;
  return static_cast<int>(std::clamp(std::ceil(1 / s), 1.0, 4.0));
}

Passes::Passes(Gpu& gpu, uint64_t batch_limit_bytes, ProgramEdit resolve_edit)
    : resolve_edit_(std::move(resolve_edit)),
      reduce_(Effect::fullscreen(gpu, bundle(cells_path).wgsl, bundle(cells_path).layout,
                                 "qvstudio.fx.pixelDither.cells", WGPUTextureFormat_RGBA16Float, {})),
      tone_(Effect::fullscreen(gpu, bundle(tone_path).wgsl, bundle(tone_path).layout, "qvstudio.fx.pixelDither.tone",
                               WGPUTextureFormat_R32Float, {})),
      unpremultiply_(plain(gpu, unpremultiply_path, "qvstudio.pixelDither.unpremultiply")),
      sampler_(linear_sampler(gpu)),
      cells_("qvstudio.pixelDither", cell_bytes, std::string(bundle(prepare_path).wgsl),
             std::string(bundle(prepare_path).layout), batch_limit_bytes, false) {
  // The edit is kept in resolve_edit_ because draw makes the resolve programs of later sub-samples
  // from it, when a smaller pixel scale first needs them.
  samples_.push_back(make_sample(gpu, 0, resolve_edit_));
  // The defaults keep every block home: the first frame most likely draws
  // the ink in place, so its program starts building with the node.
  samples_[0].in_place = make_in_place(gpu, 0);
}

WGPUBuffer Passes::tone_table(Gpu& gpu, Frame& frame, const Blocks& b, const look::GradeOnRead& grade) {
  // The tone values enter the key as binary32, so a change too small to alter the rounded value
  // does not redraw the table. The grade is compared by texture handle: a new grade is noticed
  // when it comes in another texture.
  ToneKey key{{blocks::as_written_f32(b.reduce.tone.x), blocks::as_written_f32(b.reduce.tone.y),
               blocks::as_written_f32(b.reduce.tone.z), blocks::as_written_f32(b.reduce.block.y)},
              grade.table};
  if (tone_table_ && tone_key_ == key) return tone_table_->words.get();
  // Cleared before anything is recorded: until this frame is submitted, the table's contents
  // cannot be relied on, and a frame that is dropped must not leave a matching key behind.
  tone_key_.reset();
  if (!tone_table_) {
    // 256 x 256 texels give one for each of the 65536 bit patterns of a binary16 value. With rows
    // of 1024 bytes and no padding, the texel at row r and column c lands at word 256 * r + c; the
    // bits of 1.0, 15360, are row 60, column 0.
    constexpr uint32_t table_side = 256;
    constexpr uint32_t row_bytes = table_side * 4;
    static_assert(row_bytes % 256 == 0, "a texture copy's rows are whole multiples of 256 bytes");
    tone_table_ = ToneTable{
        gpu.texture({table_side, table_side}, WGPUTextureFormat_R32Float, "qvstudio.pixelDither.toneTable"),
        gpu.buffer(uint64_t{row_bytes} * table_side, WGPUBufferUsage_Storage | WGPUBufferUsage_CopyDst,
                   "qvstudio.pixelDither.toneValues")};
  }
  const Named<WGPUTextureView> textures[] = {{"gradeTable", grade.table.view.get()}};
  // Asked before the draw is recorded. If the program was not ready then, the key stays empty and
  // the next frame with a grade draws the table again.
  const bool ready = tone_.variants().for_draw(tone_.variant_for_draw()) != nullptr;
  tone_.draw_into(frame, tone_table_->table.view.get(), false, Resources{textures, {}, {}});
  // The reduce pass reads the table's bits from a buffer, row after row:
  // a buffer read costs the software GPU less than a texel load.
  copy_to_buffer(frame, tone_table_->table, tone_table_->words.get());
  if (ready) {
    frame.after_submit([this, key, t = tone_table_->table] {
      // The callback runs later, so it checks that the table is still the texture this frame drew
      // into before it declares the contents valid.
      if (tone_table_ && tone_table_->table.texture.get() == t.texture.get()) tone_key_ = key;
    });
  }
  return tone_table_->words.get();
}

Result<void> Passes::draw(Gpu& gpu, Frame& frame, const Target& source, const Target& output, const Blocks& b,
                          const GlyphAtlas& atlas, const look::GradeOnRead* grade) {
  const Size size = output.size;
  const Size grid{static_cast<uint32_t>(b.reduce.counts.x), static_cast<uint32_t>(b.reduce.counts.y)};
  // One texel per block, so this target follows the block counts and not the output size.
  sized(gpu, cells_target_, grid, "qvstudio.pixelDither.cells");
  QV_TRY(reduce_.write("reduce", b.reduce));
  {
    // A grade on read, and the tone after it, from a table of every binary16
    // value (without a grade the tone curve per pixel is the quicker).
    const bool table = grade != nullptr;
    blocks::Vec4F32 read;
    read.value = {table ? 1.0 : 0.0, 0, 0, 0};
    QV_TRY(reduce_.write("toneRead", read));
    // Without a table the binding is never read.
    WGPUBuffer tones = gpu.arithmetic_zero();
    if (table) {
      // The tone program's parameters must be written first, because tone_table may record its
      // draw at once.
      QV_TRY(tone_.write("reduce", b.reduce));
      tones = tone_table(gpu, frame, b, *grade);
    }
    // Without a grade the source view is bound under gradeTable as well, so one set of bindings
    // serves both cases.
    const Named<WGPUTextureView> textures[] = {
        {"src", source.view.get()}, {"gradeTable", grade ? grade->table.view.get() : source.view.get()}};
    const Named<WGPUBuffer> buffers[] = {{"toneTable", tones}};
    reduce_.draw_into(frame, cells_target_->view.get(), false, Resources{textures, {}, buffers});
  }

  // Widened before the multiplication, so the product of two 32-bit counts cannot wrap.
  const uint64_t total = static_cast<uint64_t>(grid.width) * grid.height;
  QV_TRY(cells_.write(gpu, total, b.params, b.displace, b.field, b.moves));

  sized(gpu, ink_, size, "qvstudio.pixelDither.ink");
  const int n = samples_per_axis(b.params.hdr.w);
  // One sub-sample resolves straight into the output, so the two accumulation targets are
  // released. accumulating() reports from samples_target_ and follows this choice.
  if (n <= 1) {
    samples_target_.reset();
    previous_target_.reset();
  } else {
    sized(gpu, samples_target_, size, "qvstudio.pixelDither.samples");
    sized(gpu, previous_target_, size, "qvstudio.pixelDither.previousSamples");
  }

  const Named<WGPUTextureView> cell_textures[] = {{"sourceCells", cells_target_->view.get()}};
  const Resources cell_resources{cell_textures, {}, {}};
  // Must come after the reduce pass, whose cells target it reads, and after cells_.write, which
  // hands over the block count and parameters.
  cells_.prepare_single(frame, cell_resources);

  // With one batch and every block in its own cell the ink is drawn full
  // screen from the records in place; only where the quads cover their
  // clips, which needs a normal positive pixel scale and a finite block in
  // binary32.
  const float scale = blocks::as_written_f32(b.params.hdr.w);
  // The scale is tested after conversion to binary32: a double such as 1e-40 is positive but no
  // longer a normal number there. isnormal also rejects zero, infinity and NaN.
  const bool in_place = cells_.batches() == 1 && blocks_stay_home(b) && std::isnormal(scale) && scale > 0 &&
                        std::isfinite(blocks::as_written_f32(b.params.look.x));
  const size_t count = static_cast<size_t>(n) * static_cast<size_t>(n);
  const WGPUTextureView ink_view = ink_->view.get();
  for (size_t k = 0; k < count; ++k) {
    const int x = static_cast<int>(k % static_cast<size_t>(n)), y = static_cast<int>(k / static_cast<size_t>(n));
    // Offsets are the centres of an n x n grid, relative to the pixel's centre: 0 for n = 1, -0.25
    // and 0.25 for n = 2.
    const double ox = (x + 0.5) / n - 0.5, oy = (y + 0.5) / n - 0.5;
    while (samples_.size() <= k) samples_.push_back(make_sample(gpu, samples_.size(), resolve_edit_));
    // Taken after the vector has grown, since push_back may move the elements and leave an earlier
    // reference dangling.
    Sample& s = samples_[k];
    blocks::Vec2F32 offset;
    offset.value = {ox, oy};
    const Named<WGPUTextureView> glyphs[] = {{"glyph_tex", atlas.texture.view.get()}};
    const Named<WGPUSampler> samplers[] = {{"glyph_sampler", sampler_.get()}};
    std::optional<Effect>& slot = in_place ? s.in_place : s.forward;
    // The two ink programs have separate slots, so switching between in place and quads builds
    // each once per sub-sample and keeps it.
    if (!slot) slot = in_place ? make_in_place(gpu, k) : make_forward(gpu, k);
    Effect& ink = *slot;
    QV_TRY(ink.write("params", b.params));
    QV_TRY(ink.write("offset", offset));
    if (in_place) {
      const Named<WGPUBuffer> records[] = {{"cells", cells_.buffer()}};
      ink.draw_into(frame, ink_view, false, Resources{glyphs, samplers, records});
    } else {
      const WGPUTextureView views[] = {ink_view};
      cells_.draw_batches(
          frame, "qvstudio.pixelDither.ink", views, std::nullopt, cell_resources,
          [&](auto cells) { return ink.bind(Resources{glyphs, samplers, cells}); },
          [&](WGPURenderPassEncoder pass, const wgpu::BindGroup& group, uint32_t count) {
            // This count is the instance count of the batch and hides the outer count of
            // sub-samples.
            ink.encode_instances(pass, group.get(), 6, 0, count);
          });
    }
    blocks::Vec4F32 paper, sample_info, resolve_info;
    paper.value = {b.params.bg.x, b.params.bg.y, b.params.bg.z, b.params.bg.w};
    sample_info.value = {1.0 / static_cast<double>(count), n >= 2 ? 1.0 : 0.0, ox, oy};
    // The last value marks the first sub-sample, when the previous target holds nothing from this
    // frame and must not be added.
    resolve_info.value = {b.params.hdr.w, b.params.look.x, b.coverage_check ? 1.0 : 0.0, k == 0 ? 1.0 : 0.0};
    QV_TRY(s.resolve.write("paper", paper));
    QV_TRY(s.resolve.write("sampleInfo", sample_info));
    QV_TRY(s.resolve.write("resolveInfo", resolve_info));
    WGPUTextureView into = output.view.get();
    WGPUTextureView previous = ink_view;
    if (n >= 2) {
      // A pass cannot sample the texture it renders into, so the targets swap roles: even k writes
      // samples_target_ and reads previous_target_, odd k the reverse.
      into = (k % 2 == 0 ? samples_target_ : previous_target_)->view.get();
      previous = (k % 2 == 0 ? previous_target_ : samples_target_)->view.get();
    }
    const Named<WGPUTextureView> textures[] = {
        {"ink", ink_view}, {"sourceCells", cells_target_->view.get()}, {"previous", previous}};
    s.resolve.draw_into(frame, into, false, Resources{textures, {}, {}});
  }
  if (n >= 2) {
    // The last k is count - 1. For n = 3 it is 8, even, so the sum is in samples_target_; for n =
    // 2 it is 3, odd, so it is in previous_target_.
    const Target& last = count % 2 == 1 ? *samples_target_ : *previous_target_;
    const Named<WGPUTextureView> textures[] = {{"src", last.view.get()}};
    unpremultiply_.draw_into(frame, output.view.get(), false, Resources{textures, {}, {}});
  }
  return {};
}

}  // namespace qv::fx::pixel_dither
