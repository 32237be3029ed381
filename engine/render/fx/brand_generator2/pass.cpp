/*
 * Holds the effect's GPU programs, buffers and targets, and records the passes of one frame. The
 * source is shrunk to a small analysis picture and filtered in several steps, sites or tracked
 * points are selected from it through shared storage buffers, the graphics are painted into an
 * overlay, and the overlay is combined with the picture into the output. The sites, slots and
 * single-texel targets are drawn into but not read here; what later passes use travels through the
 * buffers. Uploads made with write_section and write_params go straight to the queue, so they take
 * effect before passes that are submitted later.
 */
#include "render/fx/brand_generator2/pass.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "brand_generator2_shaders.h"
#include "render/node/program.h"

namespace qv::fx::brand_generator2 {

namespace {

std::string label(std::string_view name) { return std::string(label_prefix) + "." + std::string(name); }

// The module name becomes a path, so "b2Reduce" is looked up as
// "fx/brand_generator2/b2Reduce.wgsl".
const ShaderSource& shader(std::string_view module) {
  const std::string path = "fx/brand_generator2/" + std::string(module) + ".wgsl";
  return compiled_in(shaders::brand_generator2::find(path), "brandGenerator2", path);
}

Effect fullscreen(Gpu& gpu, std::string_view module, std::string_view name, WGPUTextureFormat format,
                  const std::vector<std::string>& exact) {
  const ShaderSource& s = shader(module);
  return Effect::fullscreen(gpu, s.wgsl, s.layout, label(name), format, exact);
}

Effect quads(Gpu& gpu, std::string_view module, std::string_view name, std::string vertex, std::string fragment,
             const std::vector<std::string>& exact) {
  const ShaderSource& s = shader(module);
  // Blends premultiplied colour: source plus target times (1 - source alpha), for colour and alpha
  // alike. White at half alpha must therefore leave the shader as 0.5 with alpha 0.5, and over
  // opaque black it gives 0.5 with alpha 1.
  const BlendComponentKey c{WGPUBlendOperation_Add, WGPUBlendFactor_One, WGPUBlendFactor_OneMinusSrcAlpha};
  EffectDesc desc;
  desc.label = label(name);
  desc.targets = {ColorTarget{WGPUTextureFormat_RGBA8Unorm, BlendKey{c, c}, WGPUColorWriteMask_All}};
  desc.fragment_entry = std::move(fragment);
  return Effect::make(gpu, s.wgsl, s.layout, std::move(desc), std::move(vertex), 1, exact, false);
}

// CopyDst is needed for queue writes and for clearing a buffer. The indirect usage is for the one
// buffer that also supplies draw arguments.
wgpu::Buffer storage(Gpu& gpu, uint64_t size, std::string_view name, bool indirect = false) {
  WGPUBufferUsage usage = WGPUBufferUsage_Storage | WGPUBufferUsage_CopySrc | WGPUBufferUsage_CopyDst;
  if (indirect) usage |= WGPUBufferUsage_Indirect;
  return gpu.buffer(size, usage, label(name));
}

// Rows of 64 needed for n sites, rounded up: 64 gives 1 and 65 gives 2. Zero sites still give 1,
// since a texture cannot have height 0.
uint32_t rows_for(size_t n) { return static_cast<uint32_t>(std::max<size_t>(1, (n + 63) / 64)); }

}  // namespace

// Builds all programs and the resources of fixed size once. Targets that depend on the picture,
// the still or the number of sites are made by ensure during draw.
Passes::Passes(Gpu& gpu)
    : reduce_(fullscreen(gpu, "b2Reduce", "reduce", WGPUTextureFormat_RGBA16Float, {})),
      grad_(fullscreen(gpu, "b2Grad", "grad", WGPUTextureFormat_RGBA16Float, {"small_tex"})),
      field_(fullscreen(gpu, "b2Field", "field", WGPUTextureFormat_RGBA16Float, {"grad_tex"})),
      box_h_(fullscreen(gpu, "b2BoxH", "boxH", WGPUTextureFormat_R32Float, {"field_tex"})),
      box_v_(fullscreen(gpu, "b2BoxV", "boxV", WGPUTextureFormat_R32Float, {"field_tex"})),
      score_(fullscreen(gpu, "b2Score", "score", WGPUTextureFormat_R8Unorm, {"detail_tex", "field_tex"})),
      keep_(fullscreen(gpu, "b2Keep", "keep", WGPUTextureFormat_R8Unorm, {})),
      rank_(fullscreen(gpu, "b2Rank", "rank", WGPUTextureFormat_R8Unorm, {})),
      final_(fullscreen(gpu, "b2Final", "final", WGPUTextureFormat_R8Unorm, {"small_tex"})),
      serial_(fullscreen(gpu, "b2Serial", "serial", WGPUTextureFormat_R8Unorm, {})),
      links_(fullscreen(gpu, "b2Links", "links", WGPUTextureFormat_R8Unorm, {"detail_tex"})),
      resolve_(fullscreen(gpu, "b2Resolve", "resolve", WGPUTextureFormat_RGBA16Float, {"src", "overlay_tex"})),
      track_(fullscreen(gpu, "b2Track", "track", WGPUTextureFormat_R8Unorm, {"grad_tex", "prev_tex", "detail_tex"})),
      tend_(fullscreen(gpu, "b2Tend", "tend", WGPUTextureFormat_R8Unorm, {})),
      free_(fullscreen(gpu, "b2Free", "free", WGPUTextureFormat_R8Unorm, {})),
      eligible_(fullscreen(gpu, "b2Eligible", "eligible", WGPUTextureFormat_R8Unorm, {})),
      spawn_(fullscreen(gpu, "b2Spawn", "spawn", WGPUTextureFormat_R8Unorm, {})),
      emit_(fullscreen(gpu, "b2Emit", "emit", WGPUTextureFormat_R8Unorm, {})),
      track_backup_(fullscreen(gpu, "b2CopyTrack", "trackBackup", WGPUTextureFormat_R8Unorm, {})),
      track_restore_(fullscreen(gpu, "b2CopyTrack", "trackRestore", WGPUTextureFormat_R8Unorm, {})),
      luma_keep_(fullscreen(gpu, "b2LumaKeep", "lumaKeep", WGPUTextureFormat_R32Float, {"source_tex"})),
      luma_backup_(fullscreen(gpu, "b2LumaCopy", "lumaBackup", WGPUTextureFormat_R32Float, {"source_tex"})),
      luma_restore_(fullscreen(gpu, "b2LumaCopy", "lumaRestore", WGPUTextureFormat_R32Float, {"source_tex"})),
      build_draw_(quads(gpu, "b2Build", "buildDraw", "vs_build", "fs_build", {})),
      link_draw_(quads(gpu, "b2LinkDraw", "linkDraw", "vs_link", "fs_link", {})),
      mark_draw_(quads(gpu, "b2Marks", "markDraw", "vs_mark", "fs_mark", {"small_tex"})),
      dress_draw_(quads(gpu, "b2Dress", "dressDraw", "vs_dress", "fs_dress", {})),
      glyph_draw_(quads(gpu, "b2LabelText", "glyphDraw", "vs_glyph", "fs_glyph", {"small_tex"})),
      label_runs_(quads(gpu, "b2Runs", "labelRunDraw", "vs_run", "fs_run", {})),
      type_runs_(quads(gpu, "b2Runs", "typeRunDraw", "vs_run", "fs_run", {})),
      stat_(storage(gpu, kStatBytes, "stat")),
      frame_(storage(gpu, kFrameBytes, "frame")),
      lists_(storage(gpu, kListsBytes, "lists", true)),
      counts_(storage(gpu, kCountsBytes, "counts")),
      params_(storage(gpu, kParamsBytes, "params")),
      track_a_(storage(gpu, kTrackBytes, "trackA")),
      track_b_(storage(gpu, kTrackBytes, "trackB")),
      track_back_(storage(gpu, kTrackBytes, "trackBack")),
      track_copy_(gpu.texture({64, 26}, WGPUTextureFormat_R8Unorm, label("trackCopy"))),
      slots_(gpu.texture({64, 4}, WGPUTextureFormat_R8Unorm, label("slots"))),
      sampler_(linear_sampler(gpu)) {}

// Copies one track buffer into another by means of a draw. The texture is only there because a
// render pass needs a target. The two buffers must differ, as a writable binding may not overlap
// another in the same draw.
void Passes::copy_track(Frame& frame, Effect& program, WGPUBuffer from, WGPUBuffer to) {
  const Named<WGPUBuffer> b[] = {{"from_track", from}, {"to_track", to}};
  program.draw_into(frame, track_copy_.view.get(), false, Resources{{}, {}, b});
}

// The two targets must differ, because a texture cannot be read and drawn into within one pass.
void Passes::copy_luma(Frame& frame, Effect& program, const Target& from, const Target& to) {
  const Named<WGPUTextureView> t[] = {{"source_tex", from.view.get()}};
  program.draw_into(frame, to.view.get(), false, Resources{t, {}, {}});
}

// The selection for a layout that sticks, in place of the plain one in draw. On a stepped frame
// the points are moved and new ones can be added; the last three passes then run in either case,
// working from the points in track_a_.
void Passes::stick_passes(Frame& frame, const Target&, size_t n, const FrameDraw& d) {
  const Named<WGPUBuffer> p{"params", params_.get()};
  const Named<WGPUBuffer> stat{"stat", stat_.get()};
  const Named<WGPUBuffer> fr{"frame", frame_.get()};
  const Named<WGPUBuffer> counts{"counts", counts_.get()};
  const Named<WGPUBuffer> lists{"lists", lists_.get()};
  const Named<WGPUBuffer> track{"track", track_a_.get()};
  if (d.stepped) {
    if (n > 0) {
      const Named<WGPUTextureView> t[] = {{"detail_tex", blur_b_->view.get()}, {"field_tex", field_tex_->view.get()}};
      const Named<WGPUBuffer> b[] = {p, stat, fr, counts, lists};
      score_.draw_into(frame, sites_->view.get(), false, Resources{t, {}, b});
      keep_.draw_into(frame, sites_->view.get(), false, Resources{{}, {}, b});
    }
    {
      const Named<WGPUTextureView> t[] = {{"grad_tex", grad_tex_->view.get()},
                                          {"prev_tex", prev_luma_->view.get()},
                                          {"detail_tex", blur_b_->view.get()}};
      const Named<WGPUBuffer> b[] = {p, {"track_in", track_a_.get()}, {"track_out", track_b_.get()}};
      // This pass goes from track_a_ to track_b_ and the next one goes back, so the points end up
      // in track_a_. The later passes, as well as reset, backup and restore, rely on finding them
      // there, so a pass added to this chain has to keep that.
      track_.draw_into(frame, slots_.view.get(), false, Resources{t, {}, b});
    }
    {
      const Named<WGPUBuffer> b[] = {p, {"track_in", track_b_.get()}, {"track_out", track_a_.get()}};
      tend_.draw_into(frame, slots_.view.get(), false, Resources{{}, {}, b});
    }
    {
      const Named<WGPUBuffer> b[] = {p, track};
      free_.draw_into(frame, one_->view.get(), false, Resources{{}, {}, b});
    }
    if (n > 0) {
      const Named<WGPUBuffer> b[] = {p, track, fr, counts, lists};
      // Has to come after the two passes above, since track_a_ holds this step's points only from
      // then on.
      eligible_.draw_into(frame, sites_->view.get(), false, Resources{{}, {}, b});
      spawn_.draw_into(frame, sites_->view.get(), false, Resources{{}, {}, b});
    }
    // Comes after tracking, which reads prev_luma_ as the picture of the previous step. Copying
    // earlier would make it compare this frame with itself. Without a step nothing is copied, so
    // the texture belongs to the last step and not to the last drawn frame.
    copy_luma(frame, luma_keep_, *grad_tex_, *prev_luma_);
  }
  {
    const Named<WGPUBuffer> b[] = {p, track, stat, fr, counts, lists};
    emit_.draw_into(frame, slots_.view.get(), false, Resources{{}, {}, b});
  }
  {
    const Named<WGPUBuffer> b[] = {p, fr, counts, lists};
    // Rank and final draw into the fixed 64 by 4 slots here, whereas the plain path draws them
    // into a target sized by the number of sites.
    rank_.draw_into(frame, slots_.view.get(), false, Resources{{}, {}, b});
  }
  {
    const Named<WGPUTextureView> t[] = {{"small_tex", small_->view.get()}};
    const Named<WGPUBuffer> b[] = {p, stat, fr, counts};
    final_.draw_into(frame, slots_.view.get(), false, Resources{t, {}, b});
  }
}

// The width is fixed at 320 and the height loses its fraction, so 180.9 gives 180. Negative
// heights give 0, and the upper bound keeps the conversion to 32 bits defined.
Size analysis_size(double height) {
  // A NaN height (an empty canvas) converts to 0, as a saturating cast does.
  const double h = std::isnan(height) ? 0 : std::clamp(height, 0.0, 4294967295.0);
  return {320, static_cast<uint32_t>(h)};
}

// The offset counts blocks of 16 bytes, so 10 means byte 160, and it must lie within the buffer.
// It plays no part in the comparison, so a section with unchanged values has to stay at its place.
void Passes::write_section(Gpu& gpu, size_t section, uint64_t offset, std::span<const float> values) {
  if (!section_changed(sections_[section], values)) return;
  const uint64_t room = kStatBytes - offset * 16;
  // Values past the end of the buffer are cut off, and the size is rounded down to a multiple of
  // four, which queue writes require.
  const uint64_t bytes = std::min<uint64_t>(values.size() * sizeof(float), room) & ~uint64_t{3};
  if (bytes > 0) wgpuQueueWriteBuffer(gpu.queue(), stat_.get(), offset * 16, values.data(), bytes);
  // Remembers the full input even when the upload was cut short, so the next comparison is with
  // what the caller passed.
  sections_[section] = std::vector<float>(values.begin(), values.end());
}

void Passes::write_params(Gpu& gpu, const std::array<float, kRecordValues>& record) {
  // Compares bits and not numbers. A record with a NaN that stays the same is therefore not
  // uploaded again, unlike in write_section, while a change from 0 to -0 is.
  if (last_params_ && std::memcmp(last_params_->data(), record.data(), sizeof record) == 0) return;
  wgpuQueueWriteBuffer(gpu.queue(), params_.get(), 0, record.data(), sizeof record);
  last_params_ = record;
}

// Replaces the target only when its size changes. The format is not compared, so each target has
// to be requested with the same format every time. A new texture starts out as zeros, and what the
// old one held is lost.
void Passes::ensure(Gpu& gpu, std::optional<Target>& target, Size size, WGPUTextureFormat format,
                    std::string_view name) {
  if (target && target->size.width == size.width && target->size.height == size.height) return;
  target = gpu.texture(size, format, label(name));
}

Result<void> Passes::draw(Gpu& gpu, Frame& frame, const Target& source, const Target& picture, const Target& output,
                          const Still& still, const FrameDraw& d) {
  // Comes first, so a failure returns before any pass of this frame has been recorded.
  QV_TRY(final_.write("moves", *d.moves));
  const Size analysis = analysis_size(still.analysis_height);
  const size_t n = still.site_count;
  ensure(gpu, small_, analysis, WGPUTextureFormat_RGBA16Float, "small");
  ensure(gpu, grad_tex_, analysis, WGPUTextureFormat_RGBA16Float, "grad");
  ensure(gpu, field_tex_, analysis, WGPUTextureFormat_RGBA16Float, "field");
  ensure(gpu, blur_a_, analysis, WGPUTextureFormat_R32Float, "blurA");
  ensure(gpu, blur_b_, analysis, WGPUTextureFormat_R32Float, "blurB");
  ensure(gpu, sites_, {64, rows_for(n)}, WGPUTextureFormat_R8Unorm, "sites");
  // These have to exist before the loop over the operations below, which reads and writes both of
  // them.
  if (d.sticking) {
    ensure(gpu, prev_luma_, analysis, WGPUTextureFormat_R32Float, "prevLuma");
    ensure(gpu, prev_back_, analysis, WGPUTextureFormat_R32Float, "prevBack");
  }
  ensure(gpu, one_, {1, 1}, WGPUTextureFormat_R8Unorm, "one");
  if (d.sticking) {
    // The order comes from Stick::step. Reset before backup means that the backup holds cleared
    // points, so restoring it later repeats a first step correctly.
    for (StickOp op : d.ops) {
      if (op == StickOp::reset) {
        wgpuCommandEncoderClearBuffer(frame.encoder(), track_a_.get(), 0, kTrackBytes);
      } else if (op == StickOp::restore) {
        copy_track(frame, track_restore_, track_back_.get(), track_a_.get());
        copy_luma(frame, luma_restore_, *prev_back_, *prev_luma_);
      } else {
        copy_track(frame, track_backup_, track_a_.get(), track_back_.get());
        copy_luma(frame, luma_backup_, *prev_luma_, *prev_back_);
      }
    }
  }
  // At least one texel each way, because an output of size zero would otherwise ask for an invalid
  // texture.
  ensure(gpu, overlay_, {std::max<uint32_t>(1, output.size.width), std::max<uint32_t>(1, output.size.height)},
         WGPUTextureFormat_RGBA8Unorm, "overlay");

  const Named<WGPUSampler> linear[] = {{"linear_sampler", sampler_.get()}};
  const auto buffers = [&](std::initializer_list<Named<WGPUBuffer>> list) { return std::vector<Named<WGPUBuffer>>(list); };
  const Named<WGPUBuffer> p{"params", params_.get()};
  const Named<WGPUBuffer> stat{"stat", stat_.get()};
  const Named<WGPUBuffer> fr{"frame", frame_.get()};
  const Named<WGPUBuffer> counts{"counts", counts_.get()};
  const Named<WGPUBuffer> lists{"lists", lists_.get()};

  // Detection.
  {
    const Named<WGPUTextureView> t[] = {{"src", source.view.get()}};
    const auto b = buffers({p, counts});
    // The first of five passes in a fixed chain: source to small, then grad, field, blur A and
    // blur B. Each one reads the target drawn just before it.
    reduce_.draw_into(frame, small_->view.get(), false, Resources{t, linear, b});
  }
  {
    const Named<WGPUTextureView> t[] = {{"small_tex", small_->view.get()}};
    const auto b = buffers({p});
    grad_.draw_into(frame, grad_tex_->view.get(), false, Resources{t, {}, b});
  }
  {
    const Named<WGPUTextureView> t[] = {{"grad_tex", grad_tex_->view.get()}};
    const auto b = buffers({p});
    field_.draw_into(frame, field_tex_->view.get(), false, Resources{t, {}, b});
  }
  {
    const Named<WGPUTextureView> t[] = {{"field_tex", field_tex_->view.get()}};
    const auto b = buffers({p});
    box_h_.draw_into(frame, blur_a_->view.get(), false, Resources{t, {}, b});
  }
  {
    // The name field_tex stands for the output of the previous box pass here, not for field_tex_.
    // The result in blur_b_ is what the selection and the links later read as detail_tex.
    const Named<WGPUTextureView> t[] = {{"field_tex", blur_a_->view.get()}};
    const auto b = buffers({p});
    box_v_.draw_into(frame, blur_b_->view.get(), false, Resources{t, {}, b});
  }

  // Selection.
  if (d.sticking) {
    // Tracked points can exist without any sites, so this path runs even when n is 0. The plain
    // path has nothing to select from in that case and is skipped.
    stick_passes(frame, source, n, d);
  } else if (n > 0) {
    {
      const Named<WGPUTextureView> t[] = {{"detail_tex", blur_b_->view.get()}, {"field_tex", field_tex_->view.get()}};
      const auto b = buffers({p, stat, fr, counts, lists});
      score_.draw_into(frame, sites_->view.get(), false, Resources{t, {}, b});
    }
    // The plain path runs this pass only when following; the sticking path runs it on each stepped
    // frame that has sites.
    if (d.follow) {
      const auto b = buffers({p, stat, fr, counts, lists});
      keep_.draw_into(frame, sites_->view.get(), false, Resources{{}, {}, b});
    }
    {
      const auto b = buffers({p, fr, counts, lists});
      rank_.draw_into(frame, sites_->view.get(), false, Resources{{}, {}, b});
    }
    {
      const Named<WGPUTextureView> t[] = {{"small_tex", small_->view.get()}};
      const auto b = buffers({p, stat, fr, counts});
      final_.draw_into(frame, sites_->view.get(), false, Resources{t, {}, b});
    }
  }
  {
    const auto b = buffers({p, stat, fr, counts, lists});
    serial_.draw_into(frame, one_->view.get(), false, Resources{{}, {}, b});
  }
  if (d.sticking || n > 0) {
    const Named<WGPUTextureView> t[] = {{"detail_tex", blur_b_->view.get()}};
    const auto b = buffers({p, fr, counts, lists});
    // The target matches the one used for selection: slots for tracked points, sites otherwise.
    links_.draw_into(frame, d.sticking ? slots_.view.get() : sites_->view.get(), false, Resources{t, {}, b});
  }

  // Overlay.
  const Construction& build = *d.build;
  const auto build_b = buffers({p, stat, fr, counts});
  // Groups are bound before the overlay pass opens. One left empty also serves as the sign that
  // its draw is skipped, so the conditions here decide what gets painted.
  wgpu::BindGroup build_group;
  if (build.n > 0) build_group = build_draw_.bind(Resources{{}, {}, build_b});
  wgpu::BindGroup mark_group, link_group, dress_group, glyph_group, label_runs_group, type_runs_group;
  const Named<WGPUTextureView> small_t[] = {{"small_tex", small_->view.get()}};
  const auto mark_b = buffers({p, stat, fr, lists});
  const auto link_b = buffers({p, fr, lists});
  const auto dress_b = buffers({p, fr});
  const auto glyph_b = buffers({p, stat, fr});
  const Named<WGPUSampler> atlas_s[] = {{"atlas_sampler", sampler_.get()}};
  // Reads the label atlas even when labels are off, and the type atlas is read the same way below.
  // Both pointers, like build and moves, must therefore be set for each frame.
  const Named<WGPUTextureView> glyph_t[] = {{"small_tex", small_->view.get()},
                                            {"atlas_tex", d.label->texture.view.get()}};
  if (d.sticking || n > 0) {
    mark_group = mark_draw_.bind(Resources{small_t, {}, mark_b});
    if (d.links_on) link_group = link_draw_.bind(Resources{{}, {}, link_b});
    if (d.labels_on) {
      dress_group = dress_draw_.bind(Resources{{}, {}, dress_b});
      glyph_group = glyph_draw_.bind(Resources{glyph_t, atlas_s, glyph_b});
    }
  }
  const auto runs_b = buffers({p, stat, counts});
  const Named<WGPUTextureView> label_atlas[] = {{"atlas_tex", d.label->texture.view.get()}};
  const Named<WGPUTextureView> type_atlas[] = {{"atlas_tex", d.type->texture.view.get()}};
  if (still.label_runs > 0) label_runs_group = label_runs_.bind(Resources{label_atlas, atlas_s, runs_b});
  if (still.type_runs > 0) type_runs_group = type_runs_.bind(Resources{type_atlas, atlas_s, runs_b});
  // Splits the construction instances into those painted below the marks and those painted above.
  // With m = 3 and n = 10, instances 0 to 2 come first and 3 to 9 follow after the glyphs. An m
  // larger than n is cut to n.
  const auto m = static_cast<uint32_t>(std::min(build.m, build.n));
  const auto total = static_cast<uint32_t>(build.n);
  // The order of the calls is the order of painting, so later ones cover earlier ones. Each
  // instance is a quad of six vertices.
  frame.pass(label("overlay"), overlay_->view.get(), false, [&](WGPURenderPassEncoder pass) {
    if (build_group && m > 0) build_draw_.encode_instances(pass, build_group.get(), 6, 0, m);
    // The draw arguments sit in the lists buffer from word 8192 on, four words per draw: marks,
    // links, dress, glyphs. Times four bytes this gives offsets 32768, 32784, 32800 and 32816. The
    // shaders that fill the buffer must use the same layout.
    if (link_group) link_draw_.encode_indirect(pass, link_group.get(), lists_.get(), (8192 + 4) * 4);
    if (mark_group) mark_draw_.encode_indirect(pass, mark_group.get(), lists_.get(), 8192 * 4);
    if (dress_group) dress_draw_.encode_indirect(pass, dress_group.get(), lists_.get(), (8192 + 8) * 4);
    if (glyph_group) glyph_draw_.encode_indirect(pass, glyph_group.get(), lists_.get(), (8192 + 12) * 4);
    if (build_group && total > m) build_draw_.encode_instances(pass, build_group.get(), 6, m, total - m);
    const auto L = static_cast<uint32_t>(still.label_runs);
    const auto T = static_cast<uint32_t>(still.type_runs);
    if (label_runs_group) label_runs_.encode_instances(pass, label_runs_group.get(), 6, 0, L);
    // Label and type runs share one list with the labels first, so the type runs start at instance
    // L.
    if (type_runs_group) type_runs_.encode_instances(pass, type_runs_group.get(), 6, L, T);
  });

  // Resolve.
  const Named<WGPUTextureView> t[] = {{"src", picture.view.get()}, {"overlay_tex", overlay_->view.get()}};
  const auto b = buffers({p});
  resolve_.draw_into(frame, output.view.get(), false, Resources{t, {}, b});
  return {};
}

}  // namespace qv::fx::brand_generator2
