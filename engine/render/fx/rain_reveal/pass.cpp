/*
 * Records the GPU work of one frame, from luminance to the finished picture, as a chain in which
 * later stages read the textures and buffers that earlier ones wrote. Because of that the order in
 * `draw` is part of the algorithm: the edge peak must be reduced before the emission pass reads
 * it, and the weight peak before the drops are simulated. Both peaks travel in one small storage
 * buffer, cleared for each frame. Work targets and the two optional programs are made on demand
 * and kept between frames.
 */
#include "render/fx/rain_reveal/pass.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "base/fault.h"
#include "render/compiled_out/compiled_out.h"
#include "rain_reveal_shaders.h"
#include "render/node/program.h"

namespace qv::fx::rain_reveal {

namespace {

constexpr CompiledBundles bundle{shaders::rain_reveal::find, "rainReveal"};

// The encoding table: every binary16 value from 2^-9 to 1 (9 binades of
// 1024, and 1 itself), LUM_TABLE_ROW (rainEncode.wgsl) a row.
constexpr uint32_t lum_table_row = 128;
// 9217 values; at 128 a row the first 9216 fill 72 rows and the final 1 takes a 73rd.
constexpr uint32_t lum_table_values = 9 * 1024 + 1;
// The sample table: DROP_SUBSAMPLES_MOST (rainShared.wgsl) rows of x, then
// as many of y.
constexpr uint32_t spot_rows = 2 * 4;
// The coarse Sobel's block side, RAIN_COARSE_SIDE (rainSobel.wgsl).
constexpr uint32_t coarse_side = 4;

// `unfilterable` names the textures the layout must bind as non-filterable. The callers list the
// R32Float and RG32Float inputs there, since WebGPU does not filter 32-bit float formats by
// default.
Effect plain(Gpu& gpu, std::string_view path, std::string_view name, WGPUTextureFormat format,
             const std::vector<std::string>& unfilterable = {}, const ProgramEdit& edit = {}) {
  const ShaderSource& s = bundle(path);
  return Effect::fullscreen(gpu, edited(s.wgsl, edit), s.layout, "qvstudio.fx.rainReveal." + std::string(name),
                            format, unfilterable);
}

// Builds either variant of the drops program from the same source. The test edit is applied first
// and the flag second, so an edited program keeps its edit in the field variant too.
Effect drops_program(Gpu& gpu, bool field, const ProgramEdit& edit) {
  const ShaderSource& s = bundle("fx/rain_reveal/rainDrops.wgsl");
  const std::string base = edited(s.wgsl, edit);
  const std::string text = field ? set_flag(base, "RAIN_FIELD_ON", false, true) : base;
  // Unchanged text means the flag was not found. Without this stop the field variant would quietly
  // be the plain program.
  if (text == base && field) fault("rainReveal: the drops program has no RAIN_FIELD_ON flag");
  // Premultiplied "over" for colour and alpha alike: source + destination * (1 - source alpha).
  // Coverage 0.25 over alpha 0.5 gives 0.25 + 0.5 * 0.75 = 0.625.
  const BlendComponentKey over{WGPUBlendOperation_Add, WGPUBlendFactor_One, WGPUBlendFactor_OneMinusSrcAlpha};
  EffectDesc desc;
  desc.label = field ? "qvstudio.fx.rainReveal.drops.field" : "qvstudio.fx.rainReveal.drops";
  desc.targets = {ColorTarget{WGPUTextureFormat_RGBA16Float, BlendKey{over, over}, WGPUColorWriteMask_All}};
  desc.fragment_entry = "fs_drop";
  return Effect::make(gpu, text, s.layout, std::move(desc), std::string("vs_drop"), 1, {"spots"}, false);
}

// Only the size is compared, so a slot must be asked for with the same format on each call. A
// changed size drops the old texture before the new one is requested.
void sized(Gpu& gpu, std::optional<Target>& slot, Size size, WGPUTextureFormat format, std::string_view label) {
  if (slot && slot->size.width == size.width && slot->size.height == size.height) return;
  slot.reset();
  slot = gpu.texture(size, format, label);
}

// `channel` and `slot` share the block with the map's size. `draw` passes 0 and 0 for the edge
// map, 1 and 1 for the emission map.
blocks::ReduceParamsRainReduce reduce_block(Size emit, double channel, double slot) {
  blocks::ReduceParamsRainReduce r;
  r.values = {static_cast<double>(emit.width), static_cast<double>(emit.height), channel, slot};
  return r;
}

}  // namespace

bool moves_active(const blocks::MovesParams& m) {
  // A NaN would fail the comparisons anyway; the finite tests are what keep infinity out. The
  // count is a float, so 0.5 separates none from one.
  return std::isfinite(m.head.x) && std::isfinite(m.head.y) && m.head.y > 0.001 && m.head.x > 0.5;
}

// The reduce shader is built twice so that each of its two passes in a frame has a uniform block
// of its own. `maxima_` is 16 bytes, four 32-bit words, which is the size of the zero array `draw`
// writes over it.
Passes::Passes(Gpu& gpu, const Edits& edits)
    : drops_edit_(edits.drops),
      encode_table_(plain(gpu, "fx/rain_reveal/rainEncodeTable.wgsl", "encodeTable", WGPUTextureFormat_R32Float)),
      lum_(plain(gpu, "fx/rain_reveal/rainLum.wgsl", "lum", WGPUTextureFormat_R32Float, {"encoded"}, edits.lum)),
      coarse_(plain(gpu, "fx/rain_reveal/rainCoarse.wgsl", "coarse", WGPUTextureFormat_RG32Float, {"lum_tex"})),
      edge_(plain(gpu, "fx/rain_reveal/rainEdge.wgsl", "edge", WGPUTextureFormat_RGBA16Float,
                  {"lum_tex", "coarse_tex"}, edits.edge)),
      reduce_edge_(plain(gpu, "fx/rain_reveal/rainReduce.wgsl", "reduce.edge", WGPUTextureFormat_R8Unorm)),
      reduce_weight_(plain(gpu, "fx/rain_reveal/rainReduce.wgsl", "reduce.weight", WGPUTextureFormat_R8Unorm)),
      emit_(plain(gpu, "fx/rain_reveal/rainEmit.wgsl", "emit", WGPUTextureFormat_RGBA16Float)),
      spots_(plain(gpu, "fx/rain_reveal/rainSpots.wgsl", "spots", WGPUTextureFormat_R32Float)),
      plate_(plain(gpu, "fx/rain_reveal/rainPlate.wgsl", "plate", WGPUTextureFormat_RGBA16Float)),
      resolve_(plain(gpu, "fx/rain_reveal/rainResolve.wgsl", "resolve", WGPUTextureFormat_RGBA16Float)),
      drops_(drops_program(gpu, false, edits.drops)),
      simulate_(Kernel::create(gpu, bundle("fx/rain_reveal/rainSimulate.wgsl").wgsl,
                               bundle("fx/rain_reveal/rainSimulate.wgsl").layout, "cs_drops",
                               "qvstudio.fx.rainReveal.simulate", {})),
      maxima_(gpu.buffer(16, WGPUBufferUsage_Storage | WGPUBufferUsage_CopyDst | WGPUBufferUsage_CopySrc,
                         "qvstudio.fx.rainReveal.maxima")) {}

Result<void> Passes::draw(Gpu& gpu, Frame& frame, const Target& source, const Target& plate, const Target& output,
                          const Blocks& b) {
  const RainSizes sizes = rain_sizes(output.size);
  // Rounds up to whole rows: (9217 + 127) / 128 = 73.
  sized(gpu, encoded_, {lum_table_row, (lum_table_values + lum_table_row - 1) / lum_table_row},
        WGPUTextureFormat_R32Float, "qvstudio.fx.rainReveal.encodeTarget");
  sized(gpu, lum_target_, sizes.emit, WGPUTextureFormat_R32Float, "qvstudio.fx.rainReveal.lumTarget");
  // Rounds up so that a partial block at the right or bottom edge still gets a texel: a width of
  // 481 gives 121 blocks.
  const Size blocks{(sizes.emit.width + coarse_side - 1) / coarse_side,
                    (sizes.emit.height + coarse_side - 1) / coarse_side};
  sized(gpu, coarse_target_, blocks, WGPUTextureFormat_RG32Float, "qvstudio.fx.rainReveal.coarseTarget");
  sized(gpu, raw_, sizes.emit, WGPUTextureFormat_RGBA16Float, "qvstudio.fx.rainReveal.rawTarget");
  sized(gpu, emit_target_, sizes.emit, WGPUTextureFormat_RGBA16Float, "qvstudio.fx.rainReveal.emitTarget");
  sized(gpu, scratch_, sizes.emit, WGPUTextureFormat_R8Unorm, "qvstudio.fx.rainReveal.scratch");
  // One table serves both axes, so it is as wide as the longer side: 1920 by 8 for a 1920 by 1080
  // output.
  sized(gpu, spots_target_, {std::max(output.size.width, output.size.height), spot_rows}, WGPUTextureFormat_R32Float,
        "qvstudio.fx.rainReveal.spotsTarget");
  sized(gpu, picture_, output.size, WGPUTextureFormat_RGBA16Float, "qvstudio.fx.rainReveal.pictureTarget");
  const bool moves = moves_active(b.moves);
  if (moves && !post_) post_ = shared::MovesPost::create(gpu);
  if (b.field_live && !drops_field_) drops_field_ = drops_program(gpu, true, drops_edit_);

  const std::array<uint32_t, 4> zero{};
  // A queue write takes effect ahead of command buffers submitted after it, so the peaks start
  // from zero for this frame. Without it a peak from an earlier, stronger picture would carry
  // over.
  wgpuQueueWriteBuffer(gpu.queue(), maxima_.get(), 0, zero.data(), sizeof(zero));
  const Named<WGPUBuffer> maxima[] = {{"maxima", maxima_.get()}};

  encode_table_.draw_into(frame, encoded_->view.get(), false, Resources{{}, {}, {}});
  QV_TRY(lum_.write("params", b.params));
  QV_TRY(coarse_.write("params", b.params));
  QV_TRY(edge_.write("params", b.params));
  {
    // One list serves three draws, although `lum_tex` and `coarse_tex` are themselves the targets
    // of the first two. WebGPU does not let a pass sample the texture it renders to, so a program
    // must not declare its own target's name.
    const Named<WGPUTextureView> textures[] = {{"src", source.view.get()},
                                               {"encoded", encoded_->view.get()},
                                               {"lum_tex", lum_target_->view.get()},
                                               {"coarse_tex", coarse_target_->view.get()}};
    lum_.draw_into(frame, lum_target_->view.get(), false, Resources{textures, {}, {}});
    coarse_.draw_into(frame, coarse_target_->view.get(), false, Resources{textures, {}, {}});
    edge_.draw_into(frame, raw_->view.get(), false, Resources{textures, {}, {}});
  }
  QV_TRY(reduce_edge_.write("reduce", reduce_block(sizes.emit, 0, 0)));
  {
    const Named<WGPUTextureView> textures[] = {{"field_tex", raw_->view.get()}};
    // The wanted result is what lands in `maxima`. `scratch_` only gives the pass a colour target;
    // no later pass reads it.
    reduce_edge_.draw_into(frame, scratch_->view.get(), false, Resources{textures, {}, maxima});
  }
  QV_TRY(emit_.write("params", b.params));
  {
    const Named<WGPUTextureView> textures[] = {{"raw_tex", raw_->view.get()}};
    // Takes `maxima` because edge strength is scaled by the picture's edge peak, which the pass
    // before has just worked out.
    emit_.draw_into(frame, emit_target_->view.get(), false, Resources{textures, {}, maxima});
  }
  QV_TRY(reduce_weight_.write("reduce", reduce_block(sizes.emit, 1, 1)));
  {
    const Named<WGPUTextureView> textures[] = {{"field_tex", emit_target_->view.get()}};
    reduce_weight_.draw_into(frame, scratch_->view.get(), false, Resources{textures, {}, maxima});
  }

  // One record of 64 bytes per drop, worked out before the drops' pass.
  const uint32_t count = static_cast<uint32_t>(std::clamp(b.params.timing.z, 0.0, most_drops));
  // The buffer only grows: after 500 drops a frame with 300 keeps it, one with 800 replaces it. A
  // count of 0 still allocates one record, since WebGPU rejects an empty buffer binding.
  if (!records_ || count > record_capacity_) {
    record_capacity_ = std::max<uint32_t>(count, 1);
    records_ = gpu.buffer(uint64_t{record_capacity_} * 64, WGPUBufferUsage_Storage | WGPUBufferUsage_CopyDst,
                          "qvstudio.fx.rainReveal.drops");
  }
  const Named<WGPUBuffer> simulated[] = {{"maxima", maxima_.get()}, {"drops", records_.get()}};
  QV_TRY(simulate_.write("params", b.params));
  {
    const Named<WGPUTextureView> textures[] = {{"emit_tex", emit_target_->view.get()}};
    const wgpu::BindGroup group = simulate_.bind(Resources{textures, {}, simulated});
    frame.compute_pass(simulate_.label(), [&](WGPUComputePassEncoder pass) {
      // One workgroup per 64 drops, rounded up: 64 drops take 1, 65 take 2. At least one group
      // runs even with no drops.
      simulate_.dispatch(pass, group.get(), std::max<uint32_t>((count + 63) / 64, 1), 1, 1);
    });
  }

  QV_TRY(spots_.write("params", b.params));
  spots_.draw_into(frame, spots_target_->view.get(), false, Resources{{}, {}, {}});
  QV_TRY(plate_.write("params", b.params));
  const Named<WGPUTextureView> plate_textures[] = {{"src", plate.view.get()}};
  const wgpu::BindGroup plate_group = plate_.bind(Resources{plate_textures, {}, {}});
  // `drops_field_` was filled above under the same flag, so the dereference holds. Both variants
  // receive the field block.
  Effect& drops = b.field_live ? *drops_field_ : drops_;
  QV_TRY(drops.write("params", b.params));
  QV_TRY(drops.write("field", b.field));
  const Named<WGPUTextureView> spots[] = {{"spots", spots_target_->view.get()}};
  const wgpu::BindGroup drop_group = drops.bind(Resources{spots, {}, simulated});
  // Two instances per drop: the first `count` are the streaks, the rest the splashes. The vertex
  // stage must cope with the single instance still drawn when `count` is 0.
  const uint32_t instances = std::max<uint32_t>(2 * count, 1);
  // With moves active the drops are drawn straight into the post's own scratch target, so no copy
  // is needed before it runs.
  const Target& picture = moves ? post_->scratch(gpu, output.size) : *picture_;
  frame.pass("qvstudio.fx.rainReveal.drops", picture.view.get(), false, [&](WGPURenderPassEncoder pass) {
    // The plate comes first within the pass because the drops blend over what it leaves.
    plate_.encode(pass, plate_group.get(), 3, 1);
    drops.encode(pass, drop_group.get(), 6, instances);
  });

  // The moves post writes `output` itself, so this path ends here and the resolve is skipped.
  if (moves) return post_->apply_block(frame, output, source, 8 * b.params.ink.w, b.moves, true);
  const Named<WGPUTextureView> textures[] = {{"src", picture_->view.get()}};
  resolve_.draw_into(frame, output.view.get(), false, Resources{textures, {}, {}});
  return {};
}

}  // namespace qv::fx::rain_reveal
