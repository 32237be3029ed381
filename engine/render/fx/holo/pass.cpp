#include "render/fx/holo/pass.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "holo_shaders.h"
#include "render/fx/holo/params.h"
#include "render/gpu/index_buffer.h"
#include "render/js/js.h"
#include "render/node/program.h"
#include "render/shared/data_target/data_target.h"
#include "render/shared/glyph_ramps/glyph_ramps.h"

namespace qv::fx::holo {

namespace {

// The widest texture: the device is asked for the default texture limits.
constexpr uint32_t max_texture_side = 8192;

// The mote table fits in that many rows.
static_assert(max_count <= static_cast<double>(mote_table_width) * max_texture_side);

constexpr CompiledBundles bundle{shaders::holo::find, "holo"};

// A program of this folder, its text through `edit` when given.
Effect program(Gpu& gpu, std::string_view path, std::string label, std::optional<BlendKey> blend, bool motes,
               const ProgramEdit& edit = {}) {
  const ShaderSource& s = bundle(path);
  EffectDesc desc;
  desc.label = std::move(label);
  desc.targets = {ColorTarget{WGPUTextureFormat_RGBA16Float, blend, WGPUColorWriteMask_All}};
  return Effect::make(gpu, edited(s.wgsl, edit), s.layout, std::move(desc),
                      motes ? std::optional<std::string>("vs_mote") : std::nullopt, 1, {}, false);
}

// A program of this folder drawing float tables of `formats` (the mote
// table's is built without the moves' code while they are at rest), its
// text through `edit` when given.
Effect table_program(Gpu& gpu, std::string_view path, std::string label,
                     std::initializer_list<WGPUTextureFormat> formats, const ProgramEdit& edit = {}) {
  const ShaderSource& s = bundle(path);
  EffectDesc desc;
  desc.label = std::move(label);
  for (WGPUTextureFormat format : formats)
    desc.targets.push_back(ColorTarget{format, std::nullopt, WGPUColorWriteMask_All});
  return Effect::make(gpu, edited(s.wgsl, edit), s.layout, std::move(desc), std::nullopt, 1,
                      {"row_hashes", "mote_rest"}, false);
}

// The seeds table's targets: jitter and two hashes; the last hash and the
// mark.
constexpr WGPUTextureFormat seed_formats[] = {WGPUTextureFormat_RGBA32Float, WGPUTextureFormat_RG32Float};

BlendKey additive() {
  const BlendComponentKey one{WGPUBlendOperation_Add, WGPUBlendFactor_One, WGPUBlendFactor_One};
  return BlendKey{one, one};
}

// Made when absent or of another size.
const Target& ensure(Gpu& gpu, std::optional<Target>& target, Size size, std::string_view label) {
  if (!target || target->size != size) target = gpu.texture(size, WGPUTextureFormat_RGBA16Float, label);
  return *target;
}

blocks::DownsampleParams texel_of(const Target& input) {
  blocks::DownsampleParams p;
  p.texel = {1.0 / input.size.width, 1.0 / input.size.height};
  p.reserved = {0, 0};
  return p;
}

// Mote m's quad: triangles (0, 1, 2) and (2, 1, 3) of its vertices 4m .. 4m + 3.
wgpu::Buffer quad_list(Gpu& gpu) {
  return index_buffer(gpu, quad_indices(quads_per_instance), "qvstudio.holo.quad");
}

}  // namespace

uint32_t mote_instances(uint32_t motes) { return (motes + quads_per_instance - 1) / quads_per_instance; }

Size mote_table_size(uint32_t motes) {
  return {mote_table_width, std::max<uint32_t>(1, (motes + mote_table_width - 1) / mote_table_width)};
}

Size axes_size(Size output) { return {std::max({output.width, output.height, 1u}), axes_entries}; }

Size analysis_size(Size source, uint32_t divisor) {
  return {std::max<uint32_t>(1, source.width / divisor), std::max<uint32_t>(1, source.height / divisor)};
}

Blocks frame_blocks(const params::Params& params, Size source, Size output, const StepClock& clock, double time_s,
                    const blocks::MovesParams& moves) {
  Blocks b;
  b.output = pack_holo_params(params, output.width, output.height, clock.doc_loop_on, time_s, clock.doc_loop_s,
                              js::pixel_scale(params));
  if (source == output) {
    b.analysis = b.output;
  } else {
    double scale = glyphs::canvas_pixel_scale(params, source.width);
    if (!std::isfinite(scale) || scale == 0) scale = 1;
    b.analysis = pack_holo_params(params, source.width, source.height, clock.doc_loop_on, time_s, clock.doc_loop_s,
                                  scale);
  }
  b.moves = moves;
  b.count = resolve_count(params);
  return b;
}

Passes::Passes(Gpu& gpu, const ProgramEdit& motes_edit, const ProgramEdit& seeds_edit, bool scene_only,
               const ProgramEdit& row_edit, const ProgramEdit& composite_edit)
    : analyze_(program(gpu, "fx/holo/holoAnalyze.wgsl", "qvstudio.holo.analyze", std::nullopt, false)),
      down_1_(program(gpu, "fx/holo/holoDownsample.wgsl", "qvstudio.holo.down.1", std::nullopt, false)),
      down_2_(program(gpu, "fx/holo/holoDownsample.wgsl", "qvstudio.holo.down.2", std::nullopt, false)),
      seeds_(table_program(gpu, "fx/holo/holoMoteSeeds.wgsl", "qvstudio.holo.moteSeeds",
                           {seed_formats[0], seed_formats[1]}, seeds_edit)),
      row_hashes_(table_program(gpu, "fx/holo/holoRowHashes.wgsl", "qvstudio.holo.rowHashes",
                                {WGPUTextureFormat_RGBA32Float}, row_edit)),
      table_(table_program(gpu, "fx/holo/holoMoteTable.wgsl", "qvstudio.holo.moteTable",
                           {WGPUTextureFormat_RGBA32Float, WGPUTextureFormat_RGBA32Float})),
      motes_(program(gpu, "fx/holo/holoParticles.wgsl", "qvstudio.holo.motes", additive(), true, motes_edit)),
      rows_(program(gpu, "fx/holo/holoRows.wgsl", "qvstudio.holo.rows", std::nullopt, false)),
      axes_(table_program(gpu, "fx/holo/holoAxes.wgsl", "qvstudio.holo.axes", {WGPUTextureFormat_RGBA32Float})),
      composite_(program(gpu, "fx/holo/holoComposite.wgsl", "qvstudio.holo.composite", std::nullopt, false,
                         composite_edit)),
      sampler_(linear_sampler(gpu)),
      quads_(quad_list(gpu)),
      scene_only_(scene_only) {}

const Target& Passes::row_flags(Gpu& gpu, Frame& frame, const Target& picture, RowFlags& levels,
                                std::string_view label) {
  // 32 texels a step, down to one texel a row (the levels reach it from the
  // widest texture).
  static_assert(uint64_t{row_step} * row_step * row_step * row_step >= max_texture_side);
  const Target* flags = &picture;
  for (size_t level = 0; level < levels.size() && (level == 0 || flags->size.width > 1); ++level) {
    const Size size{(flags->size.width + row_step - 1) / row_step, picture.size.height};
    const Named<WGPUTextureView> rows_in[] = {{"picture", flags->view.get()}};
    flags = &ensure(gpu, levels[level], size, label);
    rows_.draw_into(frame, flags->view.get(), false, Resources{rows_in, {}, {}});
  }
  return *flags;
}

Result<void> Passes::draw(Gpu& gpu, Frame& frame, const Target& source, const Target& output, const Blocks& b) {
  // The mote table's variant follows the moves: it is waited for as any draw
  // waits, before the other passes are encoded, so that a wait scope that
  // runs out leaves the whole frame undrawn rather than half of it.
  if (!table_.built_for_blocks(b.moves, {})) {
    if (PipelineWait* wait = PipelineWait::current()) {
      wait->note_missed();
      return {};
    }
  }
  const Target& fine = ensure(gpu, fine_, analysis_size(source.size, 4), "qvstudio.holo.analysis.fine");
  const Target& mid = ensure(gpu, mid_, analysis_size(source.size, 8), "qvstudio.holo.analysis.mid");
  const Target& deep = ensure(gpu, deep_, analysis_size(source.size, 16), "qvstudio.holo.analysis.deep");
  const Target& scene = scene_only_ ? output : ensure(gpu, scene_, output.size, "qvstudio.holo.scene");
  const Named<WGPUSampler> samplers[] = {{"holo_sampler", sampler_.get()}};

  QV_TRY(analyze_.write("params", b.analysis));
  const Named<WGPUTextureView> analyze_in[] = {{"src", source.view.get()}};
  analyze_.draw_into(frame, fine.view.get(), false, Resources{analyze_in, samplers, {}});

  QV_TRY(down_1_.write("down", texel_of(fine)));
  const Named<WGPUTextureView> down_1_in[] = {{"src", fine.view.get()}};
  down_1_.draw_into(frame, mid.view.get(), false, Resources{down_1_in, samplers, {}});

  QV_TRY(down_2_.write("down", texel_of(mid)));
  const Named<WGPUTextureView> down_2_in[] = {{"src", mid.view.get()}};
  down_2_.draw_into(frame, deep.view.get(), false, Resources{down_2_in, samplers, {}});

  const auto instances = static_cast<uint32_t>(std::clamp(b.count, 0.0, max_count));
  // Kept while tall enough (the rows past the count are drawn empty), so that
  // an animated count does not remake the tables; remade only to grow.
  Size rows = mote_table_size(instances);
  if (table_rows_[0] && table_rows_[0]->size.width == rows.width)
    rows.height = std::max(rows.height, table_rows_[0]->size.height);
  for (size_t i = 0; i < table_rows_.size(); ++i)
    data_target::ensure_data_target(gpu, table_rows_[i], rows, WGPUTextureFormat_RGBA32Float,
                                    i == 0 ? "qvstudio.holo.motes.place" : "qvstudio.holo.motes.colour");
  // The motes' own randoms, kept while the table keeps its size; a table
  // whose seeds are not drawn (unmarked) works them out in place.
  if (!seed_rows_[0] || seed_rows_[0]->size != rows) seeded_ = false;
  for (size_t i = 0; i < seed_rows_.size(); ++i)
    data_target::ensure_data_target(gpu, seed_rows_[i], rows, seed_formats[i],
                                    i == 0 ? "qvstudio.holo.motes.jitter" : "qvstudio.holo.motes.rest");
  const WGPUTextureView seed_views[] = {seed_rows_[0]->view.get(), seed_rows_[1]->view.get()};
  // Drawn when its one pipeline is ready; they count as drawn only once this
  // frame is submitted, so a frame the caller drops leaves them to be drawn
  // again. The node outlives the frames it draws into.
  if (!seeded_ && seeds_.built_for_blocks({}, {})) {
    wgpu::BindGroup seeds_group = seeds_.bind(Resources{{}, {}, {}});
    frame.pass_attachments(seeds_.label(), seed_views, std::nullopt, false,
                           [&](WGPURenderPassEncoder pass) { seeds_.encode(pass, seeds_group.get(), 3, 1); });
    frame.after_submit([this, texture = seed_rows_[0]->texture] {
      if (seed_rows_[0] && seed_rows_[0]->texture.get() == texture.get()) seeded_ = true;
    });
  }

  // The scan rows' randoms at this frame's tick; a texel not drawn this
  // frame holds another tick's (or none) and is worked out in place.
  QV_TRY(row_hashes_.write("params", b.output));
  data_target::ensure_data_target(gpu, row_hashes_table_, {row_hashes_width, 1}, WGPUTextureFormat_RGBA32Float,
                                  "qvstudio.holo.rows.randoms");
  row_hashes_.draw_into(frame, row_hashes_table_->view.get(), false, Resources{{}, {}, {}});

  QV_TRY(table_.write("params", b.output));
  QV_TRY(table_.write("moves", b.moves));
  const Named<WGPUTextureView> table_in[] = {{"src", source.view.get()},
                                             {"analysis_fine", fine.view.get()},
                                             {"analysis_deep", deep.view.get()},
                                             {"mote_jitter", seed_views[0]},
                                             {"mote_rest", seed_views[1]},
                                             {"row_hashes", row_hashes_table_->view.get()}};
  wgpu::BindGroup table_group = table_.bind(Resources{table_in, samplers, {}});
  const WGPUTextureView table_views[] = {table_rows_[0]->view.get(), table_rows_[1]->view.get()};
  frame.pass_attachments(table_.label(), table_views, std::nullopt, false,
                         [&](WGPURenderPassEncoder pass) { table_.encode(pass, table_group.get(), 3, 1); });

  QV_TRY(motes_.write("params", b.output));
  const Named<WGPUTextureView> motes_in[] = {{"mote_place", table_rows_[0]->view.get()},
                                             {"mote_colour", table_rows_[1]->view.get()}};
  wgpu::BindGroup group = motes_.bind(Resources{motes_in, {}, {}});
  frame.pass_clear("qvstudio.holo.scene", scene.view.get(), {0, 0, 0, 1}, [&](WGPURenderPassEncoder pass) {
    motes_.encode_indexed(pass, group.get(), quads_.get(), 6 * quads_per_instance, mote_instances(instances));
  });
  if (scene_only_) return {};

  QV_TRY(composite_.write("params", b.output));
  const Target& scene_flags = row_flags(gpu, frame, scene, scene_rows_, "qvstudio.holo.scene.rows");
  // The source is read at its texel centres only at the output's size, and
  // its rows are flagged only then; otherwise the axes pass is told so
  // (hdr.z 0) and the scene's flags are bound in their place, unread.
  const bool source_at_size = source.size == output.size;
  const Target& source_flags =
      source_at_size ? row_flags(gpu, frame, source, source_rows_, "qvstudio.holo.source.rows") : scene_flags;
  blocks::HoloParams axes_block = b.output;
  axes_block.hdr.z = source_at_size ? 1 : 0;
  QV_TRY(axes_.write("params", axes_block));
  data_target::ensure_data_target(gpu, axes_table_, axes_size(output.size), WGPUTextureFormat_RGBA32Float,
                                  "qvstudio.holo.axes");
  const Named<WGPUTextureView> axes_in[] = {
      {"scene_tex", scene.view.get()},
      {"src", source.view.get()},
      {"scene_rows", scene_flags.view.get()},
      {"source_rows", source_flags.view.get()}};
  axes_.draw_into(frame, axes_table_->view.get(), false, Resources{axes_in, {}, {}});

  const Named<WGPUTextureView> composite_in[] = {
      {"scene_tex", scene.view.get()}, {"src", source.view.get()}, {"holo_axes", axes_table_->view.get()}};
  composite_.draw_into(frame, output.view.get(), false, Resources{composite_in, samplers, {}});
  return {};
}

}  // namespace qv::fx::holo
