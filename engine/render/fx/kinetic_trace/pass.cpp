/*
 * Creates the effect's programs, textures and buffers and records its draws on the frame's
 * encoder. A step starts with draw_prep, which fills the `current` picture; draw_analysis reduces
 * that to a small luma picture and compares it with the luma anchor, passing results on through
 * the `hist` and `state` buffers. refresh_anchors draws into the anchor pictures with `state`
 * bound, draw_memory combines current, anchors and one history picture into the other, and
 * draw_display turns a history picture into the output. copy_step_state saves or restores the
 * anchors and `state` so that a step can be repeated.
 */
#include "render/fx/kinetic_trace/pass.h"

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "kinetic_trace_shaders.h"
#include "render/fx/kinetic_trace/params.h"
#include "render/node/frame.h"
#include "render/node/program.h"

namespace qv::fx::kinetic_trace {

namespace {

// One TraceState.
constexpr uint64_t state_bytes = 80;

// One row per program: the shader module and fragment entry, the format of its single target, and
// the texture bindings that are declared unfilterable when the effect is made.
struct ProgramDesc {
  std::string_view name;
  std::string_view module;
  std::string_view entry;
  WGPUTextureFormat format;
  std::vector<std::string> unfilterable;
};

// Row order is part of the contract: make_programs stores row i at list[i], and the draws pick
// programs by index constants, so a new row must keep the two in step. The first three anchor rows
// differ only in name; separate programs let each hold its own anchor block.
const std::vector<ProgramDesc>& program_descs() {
  constexpr auto rgba8 = WGPUTextureFormat_RGBA8Unorm;
  constexpr auto r32 = WGPUTextureFormat_R32Float;
  constexpr auto r8 = WGPUTextureFormat_R8Unorm;
  static const std::vector<ProgramDesc> descs = {
      {"prep", "tracePrep", "fs_prep", rgba8, {}},
      {"luma", "traceLuma", "fs_luma", r32, {"current_tex"}},
      {"scores", "traceScores", "fs_scores", r32, {"cur_tex", "anchor_tex"}},
      {"hist", "traceHist", "fs_hist", r32, {"cur_tex", "anchor_tex", "scores_tex"}},
      {"select", "traceSelect", "fs_select", r8, {}},
      {"fine", "traceFine", "fs_fine", r8, {"diffs_tex"}},
      {"threshold", "traceThreshold", "fs_threshold", r8, {}},
      {"hot", "traceHot", "fs_hot", r8, {"diffs_tex"}},
      {"finish", "traceFinish", "fs_finish", r8, {}},
      {"anchor.fine", "traceAnchor", "fs_anchor", rgba8, {"source_tex"}},
      {"anchor.medium", "traceAnchor", "fs_anchor", rgba8, {"source_tex"}},
      {"anchor.broad", "traceAnchor", "fs_anchor", rgba8, {"source_tex"}},
      {"anchor.luma", "traceAnchor", "fs_anchor", r32, {"source_tex"}},
      {"memory", "traceEffect", "fs_effect", rgba8, {"history_tex"}},
      {"display", "traceDisplay", "fs_display", WGPUTextureFormat_RGBA16Float,
       {"glyph_tex"}},
      {"quiet.blocks", "traceQuietBlocks", "fs_quiet_blocks", rgba8, {"history_tex"}},
      {"quiet", "traceQuiet", "fs_quiet", r8, {"current_tex"}},
      {"prep.axes", "tracePrepAxes", "fs_prep_axes", WGPUTextureFormat_RG32Float, {"src"}},
  };
  return descs;
}

// Takes arrays of any length; the middle member stays empty, as it does where the draws build
// Resources directly.
template <size_t N, size_t M = 0>
Resources resources(const Named<WGPUTextureView> (&t)[N], const Named<WGPUBuffer> (&b)[M]) {
  return Resources{t, {}, b};
}

Target texture(Gpu& gpu, Size size, WGPUTextureFormat format, std::string_view name) {
  // WebGPU rejects a texture with a zero side, so each side is at least 1. copy_step_state applies
  // the same minimum to its extents.
  return gpu.texture({std::max(size.width, 1u), std::max(size.height, 1u)}, format,
                     "qvstudio.fx.kineticTrace." + std::string(name));
}

}  // namespace

// Unlike the indexing in make_programs, at() throws std::out_of_range for an index past the table.
std::string_view program_name(size_t program) { return program_descs().at(program).name; }

Programs make_programs(Gpu& gpu) {
  Programs out;
  // Rows are read unchecked, so the table needs at least program_count of them.
  for (size_t i = 0; i < program_count; ++i) {
    const ProgramDesc& d = program_descs()[i];
    const std::string path = "fx/kinetic_trace/" + std::string(d.module) + ".wgsl";
    const ShaderSource& source = compiled_in(shaders::kinetic_trace::find(path), "kineticTrace", path);
    EffectDesc desc;
    desc.targets = {ColorTarget{d.format, std::nullopt, WGPUColorWriteMask_All}};
    desc.label = "qvstudio.fx.kineticTrace." + std::string(d.name);
    desc.fragment_entry = std::string(d.entry);
    out.list[i].emplace(Effect::make(gpu, source.wgsl, source.layout, std::move(desc), std::nullopt, 1,
                                     d.unfilterable, false));
  }
  return out;
}

// Every size follows from `p`, so a new processing size needs a new set of frames. For 1280x720
// the analysis pictures are 96x54, the grid 44x23, the quiet blocks 320x180, the quiet picture
// 80x45 and the prep axes 1280x2.
Frames make_frames(Gpu& gpu, Size p) {
  constexpr auto rgba8 = WGPUTextureFormat_RGBA8Unorm;
  constexpr auto r32 = WGPUTextureFormat_R32Float;
  constexpr auto r8 = WGPUTextureFormat_R8Unorm;
  const uint32_t ah = analysis_height(p);
  const Size analysis{analysis_width, ah};
  const Size grid{grid_width, grid_height(ah)};
  Frames f;
  f.processing = p;
  f.analysis_height = ah;
  f.current = texture(gpu, p, rgba8, "current");
  f.fine = texture(gpu, p, rgba8, "fine");
  f.medium = texture(gpu, p, rgba8, "medium");
  f.broad = texture(gpu, p, rgba8, "broad");
  // A pair, because a draw cannot sample the texture it renders into: draw_memory reads one and
  // writes the other.
  f.history_a = texture(gpu, p, rgba8, "history.a");
  f.history_b = texture(gpu, p, rgba8, "history.b");
  f.luma_current = texture(gpu, analysis, r32, "luma.current");
  f.luma_anchor = texture(gpu, analysis, r32, "luma.anchor");
  // Each back picture must match its live one in size and format, since they are copied whole from
  // texture to texture.
  f.fine_back = texture(gpu, p, rgba8, "fine.back");
  f.medium_back = texture(gpu, p, rgba8, "medium.back");
  f.broad_back = texture(gpu, p, rgba8, "broad.back");
  f.luma_anchor_back = texture(gpu, analysis, r32, "luma.anchor.back");
  f.scores = texture(gpu, {25, 1}, r32, "scores");
  f.diffs = texture(gpu, grid, r32, "diffs");
  // The scratch pictures only give a draw something to render into; no draw here reads them, and
  // those passes hand on their results through the bound buffers.
  f.scratch_grid = texture(gpu, grid, r8, "scratch.grid");
  f.scratch_one = texture(gpu, {1, 1}, r8, "scratch.one");
  // Divisions round up, so a partial block at the right or bottom edge still gets a texel: a width
  // of 1278 gives 320, not 319.
  f.quiet_blocks = texture(gpu, {(p.width + 3) / 4, (p.height + 3) / 4}, rgba8, "quiet.blocks");
  f.quiet = texture(gpu, {(p.width + 15) / 16, (p.height + 15) / 16}, r8, "quiet");
  // As long as the longer side, so one row of texels has room for either axis.
  f.prep_axes = texture(gpu, {std::max(p.width, p.height), 2}, WGPUTextureFormat_RG32Float, "prep.axes");
  return f;
}

Buffers make_buffers(Gpu& gpu) {
  // Both copy flags are needed for `state` and its back buffer, which are copied in either
  // direction; the tables and `hist` need the destination flag for queue writes.
  constexpr auto usage = WGPUBufferUsage_Storage | WGPUBufferUsage_CopyDst | WGPUBufferUsage_CopySrc;
  Buffers b;
  const std::vector<uint8_t> table = prep_encoding_bytes();
  // The two tables are filled once here and never written again by the draws; draw_prep binds
  // both.
  b.encoding = gpu.buffer(table.size(), usage, "qvstudio.fx.kineticTrace.encoding");
  wgpuQueueWriteBuffer(gpu.queue(), b.encoding.get(), 0, table.data(), table.size());
  std::array<float, 256> bytes;
  for (size_t k = 0; k < bytes.size(); ++k) bytes[k] = static_cast<float>(k) / 255.0f;
  b.bytes = gpu.buffer(sizeof(bytes), usage, "qvstudio.fx.kineticTrace.bytes");
  wgpuQueueWriteBuffer(gpu.queue(), b.bytes.get(), 0, bytes.data(), sizeof(bytes));
  // Must equal the size of the zeros that draw_analysis writes, or the clear would miss the end or
  // overrun the buffer.
  b.hist = gpu.buffer(12292, usage, "qvstudio.fx.kineticTrace.hist");
  b.state = gpu.buffer(state_bytes, usage, "qvstudio.fx.kineticTrace.state");
  b.state_back = gpu.buffer(state_bytes, usage, "qvstudio.fx.kineticTrace.state.back");
  return b;
}

// Two draws in a fixed order: the first fills the axes picture from the source, the second samples
// both to make `current`. Everything later in the step reads `current`, so this comes first.
Result<void> draw_prep(const PassContext& c, const Target& source) {
  blocks::PrepParams block;
  block.size = {static_cast<double>(c.frames.processing.width), static_cast<double>(c.frames.processing.height), 0, 0};
  Effect& axes = c.programs[prep_axes];
  QV_TRY(axes.write("prep", block));
  const Named<WGPUTextureView> a[] = {{"src", source.view.get()}};
  axes.draw_into(c.frame, c.frames.prep_axes.view.get(), false, Resources{a, {}, {}});
  const Named<WGPUTextureView> t[] = {a[0], {"axes_tex", c.frames.prep_axes.view.get()}};
  const Named<WGPUBuffer> b[] = {{"encoding", c.buffers.encoding.get()}, {"trace_bytes", c.buffers.bytes.get()}};
  c.programs[prep].draw_into(c.frame, c.frames.current.view.get(), false, resources(t, b));
  return {};
}

// Leaves its outcome in buffers and in luma_current. The caller's `step` should come from
// pack_step with the same first_frame, because the block carries that flag too.
Result<void> draw_analysis(const PassContext& c, const blocks::TraceStep& step, bool first_frame) {
  static const std::vector<uint8_t> zeros(12292, 0);
  // A queue write takes effect before any command buffer submitted after it, wherever the draws
  // stand in the encoder. Two analyses recorded into one submission would therefore both be
  // cleared up front, and the second would start from what the first left in `hist`.
  wgpuQueueWriteBuffer(c.queue, c.buffers.hist.get(), 0, zeros.data(), zeros.size());
  const Frames& f = c.frames;
  const Named<WGPUBuffer> both[] = {{"hist", c.buffers.hist.get()}, {"state", c.buffers.state.get()}};
  {
    Effect& p = c.programs[luma];
    QV_TRY(p.write("step", step));
    const Named<WGPUTextureView> t[] = {{"current_tex", f.current.view.get()}};
    p.draw_into(c.frame, f.luma_current.view.get(), false, Resources{t, {}, {}});
  }
  // Written ahead of the branch because both paths end with this program.
  QV_TRY(c.programs[finish].write("step", step));
  // On the first frame there is no earlier luma anchor to compare with, so the passes from scores
  // to hot are left out.
  if (first_frame) {
    c.programs[finish].draw_into(c.frame, f.scratch_one.view.get(), false, Resources{{}, {}, both});
    return {};
  }
  const Named<WGPUTextureView> lumas[] = {{"cur_tex", f.luma_current.view.get()},
                                          {"anchor_tex", f.luma_anchor.view.get()},
                                          {"scores_tex", f.scores.view.get()}};
  const Named<WGPUTextureView> diffs[] = {{"diffs_tex", f.diffs.view.get()}};
  QV_TRY(c.programs[scores].write("step", step));
  // Only the first two views are bound: the third is the picture being drawn, and a texture cannot
  // be input and target of one draw.
  c.programs[scores].draw_into(c.frame, f.scores.view.get(), false, Resources{std::span(lumas, 2), {}, {}});
  QV_TRY(c.programs[hist].write("step", step));
  // Reads the scores just drawn and produces `diffs`, which the fine and hot passes sample, so it
  // has to sit between them.
  c.programs[hist].draw_into(c.frame, f.diffs.view.get(), false, Resources{lumas, {}, both});
  QV_TRY(c.programs[select].write("step", step));
  // From here the passes are linked by the two buffers rather than by pictures, so their order
  // carries the data and must not change.
  c.programs[select].draw_into(c.frame, f.scratch_one.view.get(), false, Resources{{}, {}, both});
  c.programs[fine].draw_into(c.frame, f.scratch_grid.view.get(), false, Resources{diffs, {}, both});
  QV_TRY(c.programs[threshold].write("step", step));
  c.programs[threshold].draw_into(c.frame, f.scratch_one.view.get(), false, Resources{{}, {}, both});
  c.programs[hot].draw_into(c.frame, f.scratch_grid.view.get(), false, Resources{diffs, {}, both});
  c.programs[finish].draw_into(c.frame, f.scratch_one.view.get(), false, Resources{{}, {}, both});
  return {};
}

namespace {

// Draws `from` into `into` with `state` bound. `pick` selects among the state's anchors, and
// `force` travels as 1 or 0 in the same block.
Result<void> copy_where(const PassContext& c, size_t program, double pick, bool force, const Target& from,
                        const Target& into) {
  Effect& p = c.programs[program];
  blocks::AnchorParams block;
  block.pick = {pick, force ? 1.0 : 0.0, 0, 0};
  QV_TRY(p.write("anchor", block));
  const Named<WGPUTextureView> t[] = {{"source_tex", from.view.get()}};
  const Named<WGPUBuffer> b[] = {{"state", c.buffers.state.get()}};
  p.draw_into(c.frame, into.view.get(), true, resources(t, b));
  return {};
}

}  // namespace

// Fine, medium and broad use picks 0, 1 and 2. The luma anchor shares pick 0 with the fine one, so
// the two follow the same choice. A failed write returns at once, leaving the draws already
// recorded in place.
Result<void> refresh_anchors(const PassContext& c, bool force) {
  const Frames& f = c.frames;
  QV_TRY(copy_where(c, anchor_fine, 0, force, f.current, f.fine));
  QV_TRY(copy_where(c, anchor_medium, 1, force, f.current, f.medium));
  QV_TRY(copy_where(c, anchor_broad, 2, force, f.current, f.broad));
  return copy_where(c, anchor_luma, 0, force, f.luma_current, f.luma_anchor);
}

// Backups and restores copy whole pictures and the state, so they are
// copies on the encoder, byte for byte what a drawn copy stores.
Result<void> copy_step_state(const PassContext& c, bool backup) {
  const Frames& f = c.frames;
  // The histories are left out: draw_memory does not touch the picture it reads, so a repeated
  // step with the same parity finds its input unchanged.
  const std::pair<const Target*, const Target*> pairs[] = {
      {&f.fine, &f.fine_back}, {&f.medium, &f.medium_back}, {&f.broad, &f.broad_back},
      {&f.luma_anchor, &f.luma_anchor_back}};
  for (const auto& [live, back] : pairs) {
    const Target& from = backup ? *live : *back;
    const Target& into = backup ? *back : *live;
    const WGPUTexelCopyTextureInfo source{from.texture.get(), 0, {}, WGPUTextureAspect_All};
    const WGPUTexelCopyTextureInfo destination{into.texture.get(), 0, {}, WGPUTextureAspect_All};
    // Whole pictures are copied, with the same minimum side that texture() applied when creating
    // them.
    const WGPUExtent3D extent{std::max(from.size.width, 1u), std::max(from.size.height, 1u), 1};
    wgpuCommandEncoderCopyTextureToTexture(c.frame.encoder(), &source, &destination, &extent);
  }
  // Recorded on the encoder, so it keeps its place among the draws, whereas a queue write would
  // land ahead of them all.
  wgpuCommandEncoderCopyBufferToBuffer(c.frame.encoder(), (backup ? c.buffers.state : c.buffers.state_back).get(), 0,
                                       (backup ? c.buffers.state_back : c.buffers.state).get(), 0, state_bytes);
  return {};
}

// Three draws that feed one another: quiet blocks, then the quiet picture made from them, then the
// memory picture that samples it. The result goes into history(1 - parity), so a display that
// follows must be given 1 - parity to show it.
Result<void> draw_memory(const PassContext& c, const blocks::EffectParams& params, int parity) {
  Effect& p = c.programs[memory];
  QV_TRY(p.write("params", params));
  // The quiet pass gets the same block as the memory pass, so both work from one set of values.
  QV_TRY(c.programs[quiet].write("params", params));
  const Frames& f = c.frames;
  const Named<WGPUTextureView> w[] = {{"current_tex", f.current.view.get()},
                                      {"fine_tex", f.fine.view.get()},
                                      {"medium_tex", f.medium.view.get()},
                                      {"broad_tex", f.broad.view.get()},
                                      {"history_tex", f.history(parity).view.get()}};
  c.programs[quiet_blocks].draw_into(c.frame, f.quiet_blocks.view.get(), false, Resources{w, {}, {}});
  // The five views above plus the quiet picture, which exists only once the quiet pass below has
  // run; that draw is therefore recorded before the one using this list.
  const Named<WGPUTextureView> t[] = {w[0], w[1], w[2], w[3], w[4], {"quiet_tex", f.quiet.view.get()}};
  const Named<WGPUTextureView> q[] = {{"blocks_tex", f.quiet_blocks.view.get()}, {"current_tex", f.current.view.get()}};
  const Named<WGPUBuffer> qb[] = {{"state", c.buffers.state.get()}};
  c.programs[quiet].draw_into(c.frame, f.quiet.view.get(), false, Resources{q, {}, qb});
  const Named<WGPUBuffer> b[] = {{"state", c.buffers.state.get()}, {"trace_bytes", c.buffers.bytes.get()}};
  p.draw_into(c.frame, f.history(1 - parity).view.get(), false, resources(t, b));
  return {};
}

// Reads history(parity) and changes neither history nor `state`, so it can be recorded without a
// new step.
Result<void> draw_display(const PassContext& c, const blocks::DisplayParams& params, int parity,
                          WGPUTextureView atlas, const Target& source, const Target& output) {
  Effect& p = c.programs[display];
  QV_TRY(p.write("params", params));
  // A default block, written so that the binding holds defined values.
  QV_TRY(p.write("moves", blocks::MovesParams{}));
  const Named<WGPUTextureView> t[] = {{"effect_tex", c.frames.history(parity).view.get()},
                                      {"current_tex", c.frames.current.view.get()},
                                      {"glyph_tex", atlas},
                                      {"src", source.view.get()}};
  const Named<WGPUBuffer> b[] = {{"trace_bytes", c.buffers.bytes.get()}};
  p.draw_into(c.frame, output.view.get(), false, Resources{t, {}, b});
  return {};
}

}  // namespace qv::fx::kinetic_trace
