/*
 * Builds the crosshatch programs and records their passes. A raster draw runs up to three passes
 * in a fixed order: the layers' directions, then the table of segments, then the picture, each
 * reading what the earlier ones drew. The table is sized from the frame and the line spacing, and
 * is left out when it would be too large, in which case the picture pass works the segments out
 * itself. Canvas draws take a single pass through the template at the end.
 */
#include "render/fx/crosshatch/pass.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "crosshatch_shaders.h"
#include "render/compiled_out/compiled_out.h"
#include "render/node/frame.h"
#include "render/node/program.h"
#include "render/reuse/reuse.h"

namespace qv::fx::crosshatch {

namespace {

// Indexed by slot: 0 and 1 are raster, 2 and 3 canvas, and the odd ones sub-sample.
constexpr std::string_view labels[] = {"qvstudio.fx.crosshatch", "qvstudio.fx.crosshatch.below",
                                       "qvstudio.fx.crosshatch.canvas", "qvstudio.fx.crosshatch.canvas.below"};

// The flag is true in the shader text, so only programs without sub-samples need it rewritten.
std::string program_text(std::string_view wgsl, bool footprint) {
  return footprint ? std::string(wgsl) : set_flag(wgsl, "CROSSHATCH_FOOTPRINT", true, false);
}

// The raster path spells out its description because its module has several fragment entries, and
// because it names the two textures that the earlier passes fill.
Effect make_program(Gpu& gpu, int slot) {
  const std::string_view path = slot < 2 ? raster_path : canvas_path;
  const ShaderSource& source = compiled_in(shaders::crosshatch::find(path), "crosshatch", path);
  const std::string text = program_text(source.wgsl, slot % 2 == 1);
  if (slot >= 2) return Effect::create(gpu, text, source.layout, std::string(labels[slot]));
  EffectDesc desc;
  desc.targets = {ColorTarget{WGPUTextureFormat_RGBA16Float, std::nullopt, WGPUColorWriteMask_All}};
  desc.label = std::string(labels[slot]);
  desc.fragment_entry = "fs_crosshatch";
  return Effect::make(gpu, text, source.layout, std::move(desc), std::nullopt, 1, {"hatchDirs", "hatchHits"},
                      false);
}

// A raster program drawing `entry` into rgba32float texels: the layer
// directions (5 x 1) or the segments' table.
Effect make_table_program(Gpu& gpu, std::string label, std::string entry) {
  const ShaderSource& source = compiled_in(shaders::crosshatch::find(raster_path), "crosshatch", raster_path);
  EffectDesc desc;
  desc.targets = {ColorTarget{WGPUTextureFormat_RGBA32Float, std::nullopt, WGPUColorWriteMask_All}};
  desc.label = std::move(label);
  desc.fragment_entry = std::move(entry);
  return Effect::make(gpu, program_text(source.wgsl, false), source.layout, std::move(desc), std::nullopt, 1,
                      {"hatchDirs", "hatchHits"}, false);
}

}  // namespace

int slot_for(bool canvas, double s) { return (canvas ? 2 : 0) + (s >= 1 ? 0 : 1); }

// The most texels of the segments' table (64 MiB).
constexpr double max_table_texels = 4 << 20;

// The layers the table holds: every layer a pixel draws.
double hits_layers(const blocks::CrosshatchParams& p) { return std::clamp(std::nearbyint(p.hatch.y), 1.0, 5.0); }

// The segments' table over the output: every line and segment whose index a
// pixel of the frame can pick, whatever the layer's direction, or nothing
// (zero lines) where it would be too large.
blocks::Vec4F32 hits_grid(Gpu& gpu, const blocks::CrosshatchParams& p) {
  // Zero lines is the sign for no table, which draw_raster tests through the last component.
  blocks::Vec4F32 none;
  none.value = {0, 0, 0, 0};
  const double s = p.pixelScale;
  // Density 10 gives max(4, 1) = 4 pixels at scale 1, density 5 gives 9.5; from about 8.24 upwards
  // the floor of 4 holds.
  const double spacing = std::max(4.0, 18.0 - 1.7 * p.hatch.x) * s;
  const double segment = 5.0 * s;
  const double layers = hits_layers(p);
  // The frame's diagonal bounds the distance at any layer angle; the line offset and two spacings
  // of margin are added to it.
  const double reach = std::hypot(p.resolution.x, p.resolution.y) + std::abs(p.lineOffset * s) + 2 * spacing;
  // For an 8 x 16 frame with density 10, scale 1 and no offset, reach is 17.89 + 8 = 25.89. Lines
  // then run from -7 to 7, which is 15, and segments from -6 to 6, which is 13.
  const double first_line = std::floor(-reach / spacing), first_segment = std::floor(-reach / segment);
  const double lines = std::ceil(reach / spacing) - first_line + 1;
  const double segments = std::ceil(reach / segment) - first_segment + 1;
  const WGPULimits& limits = gpu.limits();
  const double side = limits.maxTextureDimension2D;
  // This has to come before the sizes are turned into integers. The condition is negated as a
  // whole so that a NaN also ends in no table.
  if (!(std::isfinite(lines) && std::isfinite(segments) && spacing > 0 && segment > 0)) return none;
  // Segments lie along the width and the layers are stacked down the height, so the height is
  // lines times layers: 13 x 75 for the example above with five layers.
  if (!(segments <= side && lines * layers <= side && segments * lines * layers <= max_table_texels)) return none;
  blocks::Vec4F32 grid;
  grid.value = {first_segment, first_line, segments, lines};
  return grid;
}

// The blank texel stands in for a table that a pass does not read or that does not exist yet. The
// directions' target is 5 x 1, one texel for each possible layer. Slot 0 is built at once, the
// other slots on first use.
Programs::Programs(Gpu& gpu, bool table)
    : dirs_(make_table_program(gpu, "qvstudio.fx.crosshatch.dirs", "fs_crosshatch_dirs")),
      hits_(make_table_program(gpu, "qvstudio.fx.crosshatch.hits", "fs_crosshatch_hits")),
      blank_(gpu.texture({1, 1}, WGPUTextureFormat_RGBA32Float, "qvstudio.fx.crosshatch.blank")),
      dirs_target_(gpu.texture({5, 1}, WGPUTextureFormat_RGBA32Float, "qvstudio.fx.crosshatch.dirs")),
      table_(table) {
  slots_[0] = make_program(gpu, 0);
}

Result<void> Programs::draw_raster(Gpu& gpu, int slot, Frame& frame, const Target& source, const Target& output,
                                   const blocks::CrosshatchParams& params, const blocks::MovesParams& moves) {
  Effect& program = at(gpu, slot);
  const blocks::Vec4F32 grid = table_ ? hits_grid(gpu, params) : blocks::Vec4F32{};
  const bool table = grid.value.w > 0;
  // All programs of the draw get the same grid, so the pass that fills the table and the pass that
  // reads it agree on its first line and segment.
  for (Effect* e : {&dirs_, &hits_, &program}) {
    if (e == &hits_ && !table) continue;
    QV_TRY(write_blocks(*e, uniform("params", params), uniform("moves", moves), uniform("hatchGrid", grid)));
  }
  // A pass cannot sample the texture it draws into, so this one gets the blank texel in place of
  // the directions.
  const Named<WGPUTextureView> first[] = {
      {"src", source.view.get()}, {"hatchDirs", blank_.view.get()}, {"hatchHits", blank_.view.get()}};
  dirs_.draw_into(frame, dirs_target_.view.get(), false, Resources{first, {}, {}});
  WGPUTextureView hits = blank_.view.get();
  if (table) {
    const Size size{static_cast<uint32_t>(grid.value.z), static_cast<uint32_t>(grid.value.w * hits_layers(params))};
    // The target is kept between frames and made again only when the size changes, as it can when
    // Hand Redraw moves the line offset.
    if (!hits_target_ || hits_target_->size != size)
      hits_target_ = gpu.texture(size, WGPUTextureFormat_RGBA32Float, "qvstudio.fx.crosshatch.hits");
    // The directions are ready by now and are read here; the table itself is the target, so its
    // slot holds the blank texel.
    const Named<WGPUTextureView> second[] = {
        {"src", source.view.get()}, {"hatchDirs", dirs_target_.view.get()}, {"hatchHits", blank_.view.get()}};
    hits_.draw_into(frame, hits_target_->view.get(), false, Resources{second, {}, {}});
    hits = hits_target_->view.get();
  }
  // Without a table the blank texel is bound, and the zero grid written above tells the program
  // not to look segments up.
  const Named<WGPUTextureView> third[] = {
      {"src", source.view.get()}, {"hatchDirs", dirs_target_.view.get()}, {"hatchHits", hits}};
  program.draw_into(frame, output.view.get(), false, Resources{third, {}, {}});
  return {};
}

Effect& Programs::at(Gpu& gpu, int slot) {
  std::optional<Effect>& e = slots_[static_cast<size_t>(slot)];
  if (!e) e = make_program(gpu, slot);
  return *e;
}

template <class Block>
Result<void> draw(Effect& program, Frame& frame, const Target& source, const Target& output, const Block& params,
                  const blocks::MovesParams& moves) {
  return draw_full_frame(program, frame, source, output, uniform("params", params), uniform("moves", moves));
}

// The template's body is in this source file, so other files can link to it only through this
// instantiation.
template Result<void> draw(Effect&, Frame&, const Target&, const Target&,
                           const blocks::CrosshatchParams&, const blocks::MovesParams&);

}  // namespace qv::fx::crosshatch
