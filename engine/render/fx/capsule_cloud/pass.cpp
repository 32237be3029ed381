/*
 * Records one capsule cloud frame. A full-screen walk fills the pill records and row runs in two
 * storage buffers, the marks pass binds those buffers to draw plate, pills and glyphs into a
 * scratch target, and the resolve carries the scratch to the output. While moves are active the
 * resolve lands in the moves post's own scratch instead, and that post writes the output. The walk
 * has to be recorded before the marks, and targets and buffers have to be sized before a bind
 * group names them.
 */
#include "render/fx/capsule_cloud/pass.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "capsule_cloud_shaders.h"
#include "render/node/program.h"

namespace qv::fx::capsule_cloud {

namespace {

constexpr CompiledBundles bundle{shaders::capsule_cloud::find, "capsuleCloud"};

// Blending for colours already multiplied by their alpha: source plus target times (1 - alpha). A
// pill pixel of 0.3 at alpha 0.5 over 0.8 gives 0.3 + 0.4 = 0.7.
constexpr BlendComponentKey over{WGPUBlendOperation_Add, WGPUBlendFactor_One, WGPUBlendFactor_OneMinusSrcAlpha};

shared::Program marks_program(const Gpu& gpu, std::string_view path, std::string name, uint32_t samples,
                              std::optional<std::string> vertex, std::string fragment, bool blend,
                              const std::vector<std::string>& filterable) {
  const ShaderSource& s = bundle(path);
  shared::ProgramParts parts;
  parts.label = "qvstudio.capsuleCloud." + name + (samples >= 2 ? ".aa" : "");
  ColorTarget target{WGPUTextureFormat_RGBA16Float, std::nullopt, WGPUColorWriteMask_All};
  // Without a blend state the fragment's colour replaces the target. That suits the plate, which
  // is drawn first.
  if (blend) target.blend = BlendKey{over, over};
  parts.targets = {target};
  parts.vertex_entry = std::move(vertex);
  parts.fragment_entry = std::move(fragment);
  return shared::Program::build(gpu, s.wgsl, s.layout, std::move(parts), samples, filterable);
}

// Only the size is compared, so a slot must be asked for with the same format on each call. A
// change of format alone would keep the old texture.
void sized(Gpu& gpu, std::optional<Target>& slot, Size size, WGPUTextureFormat format, std::string_view label) {
  if (slot && slot->size.width == size.width && slot->size.height == size.height) return;
  slot.reset();
  slot = gpu.texture(size, format, label);
}

void sized_buffer(Gpu& gpu, wgpu::Buffer& buffer, uint64_t& have, uint64_t want, std::string_view label) {
  // The floor of 16 bytes keeps the binding valid when there are no rows, as WebGPU refuses an
  // empty one. The size must then match exactly, so a smaller want also remakes the buffer and
  // drops what it held.
  want = std::max<uint64_t>(want, 16);
  if (buffer && have == want) return;
  buffer = gpu.buffer(want, WGPUBufferUsage_Storage | WGPUBufferUsage_CopyDst | WGPUBufferUsage_CopySrc, label);
  have = want;
}

}  // namespace

bool moves_active(const blocks::MovesParams& m) {
  // An infinite value would pass the two comparisons, so the finite tests turn it away. Both
  // limits are strict: a count of exactly 0.5 is inactive.
  return std::isfinite(m.head.x) && std::isfinite(m.head.y) && m.head.x > 0.5 && m.head.y > 0.001;
}

// All three programs take the same sample count because they are encoded into one render pass, and
// WebGPU requires a pipeline's count to match its pass.
Marks Marks::make(const Gpu& gpu, uint32_t samples) {
  return Marks{
      marks_program(gpu, "fx/capsule_cloud/capsulePlate.wgsl", "plate", samples, std::nullopt, "fs_plate", false,
                    {"src_tex"}),
      marks_program(gpu, "fx/capsule_cloud/capsulePills.wgsl", "pills", samples, std::string("vs_pill"), "fs_pill",
                    true, {"src_tex"}),
      marks_program(gpu, "fx/capsule_cloud/capsuleText.wgsl", "text", samples, std::string("vs_text"), "fs_text",
                    true, {}),
  };
}

// The records effect is built for R8Unorm, the format draw() gives rows_target_. The two must
// change together, or the pipeline no longer fits the pass.
Passes::Passes(Gpu& gpu)
    : records_program_(Effect::fullscreen(gpu, bundle("fx/capsule_cloud/capsuleRecords.wgsl").wgsl,
                                          bundle("fx/capsule_cloud/capsuleRecords.wgsl").layout,
                                          "qvstudio.capsuleCloud.records", WGPUTextureFormat_R8Unorm,
                                          {"src_tex", "words_tex"})),
      resolve_(Effect::fullscreen(gpu, bundle("fx/capsule_cloud/capsuleResolve.wgsl").wgsl,
                                  bundle("fx/capsule_cloud/capsuleResolve.wgsl").layout,
                                  "qvstudio.capsuleCloud.resolve", WGPUTextureFormat_RGBA16Float, {"scratch_tex"})),
      sampler_(linear_sampler(gpu)) {}

// The four target pointers in the input are read without a check, so the caller must set them all.
Result<void> Passes::draw(Gpu& gpu, Frame& frame, const Target& output, const FrameInput& in) {
  const CapsuleFrame& c = in.capsule;
  // Multiplied in 64 bits, so the limit below sees the true count and not a wrapped one.
  const uint64_t pills = uint64_t{c.rows} * c.slots;
  // The device's storage bindings hold at least 128 MiB.
  constexpr uint64_t most_bytes = uint64_t{128} << 20;
  // At 64 bytes a record the limit is 2,097,152 pills: 8192 rows of 256 slots just fit, 257 do
  // not. The row limit also bounds the width of the rows target, which is one pixel per row when
  // unsorted.
  if (c.rows > 8192 || pills * 64 > most_bytes)
    return make_error(ErrorKind::invalid, "capsuleCloud: " + std::to_string(c.rows) + " rows of " +
                                              std::to_string(c.slots) +
                                              " pills do not fit in one GPU buffer; raise the pill height or row gap");

  // The layout walk.
  sized(gpu, rows_target_, c.sorted ? Size{1, 1} : Size{c.rows, 1}, WGPUTextureFormat_R8Unorm,
        "qvstudio.capsuleCloud.rowsTarget");
  sized_buffer(gpu, records_, records_size_, pills * 64, "qvstudio.capsuleCloud.records");
  sized_buffer(gpu, runs_, runs_size_, uint64_t{c.rows} * 16, "qvstudio.capsuleCloud.runs");
  QV_TRY(records_program_.write("capsule", c.block));
  {
    const Named<WGPUTextureView> textures[] = {{"src_tex", in.layout->view.get()}, {"words_tex", in.words->view.get()}};
    const Named<WGPUBuffer> buffers[] = {{"runs", runs_.get()}, {"records", records_.get()}};
    // The shader runs once per pixel of the rows target: once per row, or a single time when
    // sorted. Its useful result is in the two buffers; the target's pixels are not read by this
    // class.
    records_program_.draw_into(frame, rows_target_->view.get(), false, Resources{textures, {}, buffers});
  }

  if (in.moves_active && !post_) post_ = shared::MovesPost::create(gpu);
  const Target* post_scratch = in.moves_active ? &post_->scratch(gpu, output.size) : nullptr;
  sized(gpu, scratch_, output.size, WGPUTextureFormat_RGBA16Float, "qvstudio.capsuleCloud.scratch");

  const uint32_t samples = aa_.target(gpu, *scratch_, c.block.atlas.w);
  // Each slot keeps the first set made for it, so multi_ counts on the multisample count staying
  // the same from frame to frame.
  std::optional<Marks>& set = samples >= 2 ? multi_ : single_;
  if (!set) set = Marks::make(gpu, samples);
  Marks& marks = *set;
  QV_TRY(marks.plate.write("capsule", c.block));
  QV_TRY(marks.pills.write("capsule", c.block));
  QV_TRY(marks.pills.write("field", in.field));
  QV_TRY(marks.text.write("capsule", c.block));
  QV_TRY(marks.text.write("field", in.field));

  const Named<WGPUSampler> samplers[] = {{"src_sampler", sampler_.get()}};
  const Named<WGPUTextureView> source[] = {{"src_tex", in.source->view.get()}};
  const Named<WGPUTextureView> glyphs[] = {{"words_tex", in.words->view.get()}, {"atlas_tex", in.atlas->view.get()}};
  const Named<WGPUBuffer> walked[] = {{"records", records_.get()}, {"runs", runs_.get()}};
  // Made anew each frame, since the buffers and targets they name may just have been replaced.
  const wgpu::BindGroup plate_group = marks.plate.bind(Resources{source, samplers, {}});
  const wgpu::BindGroup pill_group = marks.pills.bind(Resources{source, samplers, walked});
  const wgpu::BindGroup text_group = marks.text.bind(Resources{glyphs, {}, walked});
  const uint64_t glyph_instances = pills * c.max_len;
  const uint32_t pill_count = static_cast<uint32_t>(std::min<uint64_t>(pills, UINT32_MAX));
  // Each pill gets max_len glyph instances, so 200 pills at 12 make 2400. The limit above keeps
  // pills far below 32 bits, but this product can pass it, and then saturates instead of wrapping
  // to a small count.
  const uint32_t glyph_count = static_cast<uint32_t>(std::min<uint64_t>(glyph_instances, UINT32_MAX));
  aa_.pass(frame, *scratch_, "qvstudio.capsuleCloud.marks", [&](WGPURenderPassEncoder pass) {
    // The order is the stacking order: the plate overwrites, then pills and text blend over it.
    marks.plate.encode(pass, plate_group.get(), 3, 1);
    marks.pills.encode(pass, pill_group.get(), 6, pill_count);
    marks.text.encode(pass, text_group.get(), 6, glyph_count);
  });
  aa_.resolve(gpu, frame, *scratch_);

  blocks::ScalarF32 display, restore;
  display.value = c.block.profile.x;
  restore.value = in.restore ? 1 : 0;
  QV_TRY(resolve_.write("display", display));
  QV_TRY(resolve_.write("restoreDisplay", restore));
  const Named<WGPUTextureView> scratch[] = {{"scratch_tex", scratch_->view.get()}};
  const Target& resolved = post_scratch ? *post_scratch : output;
  resolve_.draw_into(frame, resolved.view.get(), false, Resources{scratch, {}, {}});
  if (post_scratch) return post_->apply_block(frame, output, *in.source, c.pill_height, in.moves, false);
  return {};
}

}  // namespace qv::fx::capsule_cloud
