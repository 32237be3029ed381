/*
 * Picks an atlas glyph for each cell through a chain of fragment passes recorded into the caller's
 * frame. Optional border and mean pictures feed a tone picture of 5 by 7 taps per cell, and the
 * matching pass reads those tones, the glyph table and the previous picks. With a second ink the
 * same tones are matched again into a separate pair of pictures. Each pair is swapped after its
 * draw, so the newest picks are in `shape_a_` and `shape_c_`. `paint_riso` prints from both and
 * refuses unless the last `paint` left a separation and second picks.
 */
#include "render/shared/ascii_shape/shape_engine.h"

#include <cmath>
#include <string>

#include "ascii_shape_shaders.h"
#include "base/fault.h"
#include "render/js/js.h"
#include "render/reuse/reuse.h"
#include "render/shared/glyph_ramps/glyph_ramps.h"

namespace qv::ascii_shape {

namespace {

// Builds one pass from a compiled-in shader. A path that is not compiled in goes to `fault`, not
// into a Result. `unfilterable` names the textures to bind as unfilterable floats, as rgba32float
// pictures need by default in WebGPU.
Effect program(Gpu& gpu, std::string_view path, std::string label, std::string entry, WGPUTextureFormat format,
               std::vector<std::string> unfilterable) {
  const ShaderSource* s = shaders::ascii_shape::find(path);
  if (!s) fault("ascii: no compiled-in program " + std::string(path));
  EffectDesc desc;
  desc.targets = {ColorTarget{format, std::nullopt, WGPUColorWriteMask_All}};
  desc.label = std::move(label);
  desc.fragment_entry = std::move(entry);
  return Effect::make(gpu, s->wgsl, s->layout, std::move(desc), std::nullopt, 1, unfilterable, false);
}

// Converting a double outside the target's range is undefined in C++, so the ends are handled
// first. The negated test also sends NaN to 0; 7.9 becomes 7.
uint32_t saturating_u32(double v) {
  if (!(v > 0)) return 0;
  if (v >= 4294967295.0) return 4294967295u;
  return static_cast<uint32_t>(v);
}

// Makes the picture unless it exists with this size and format.
void sized(Gpu& gpu, std::optional<Target>& slot, Size size, WGPUTextureFormat format, std::string_view label) {
  if (slot && slot->size == size && slot->format == format) return;
  // The old picture is let go before its successor is made; its contents are not carried over.
  slot.reset();
  slot = gpu.texture(size, format, label);
}

bool text_is(const nlohmann::json* v, std::string_view text) {
  return v && v->is_string() && v->get_ref<const std::string&>() == text;
}

std::array<double, 3> rgb(const glyphs::LinearRgba& c) { return {c[0], c[1], c[2]}; }

constexpr WGPUTextureFormat f32x4 = WGPUTextureFormat_RGBA32Float;
constexpr WGPUTextureFormat f16x4 = WGPUTextureFormat_RGBA16Float;

}  // namespace

ShapeEngine::ShapeEngine(Effect border, Effect mean, Effect sub, Effect shape, Effect shape_b, Effect riso)
    : border_(std::move(border)),
      mean_(std::move(mean)),
      sub_(std::move(sub)),
      shape_(std::move(shape)),
      shape_b_(std::move(shape_b)),
      riso_(std::move(riso)) {}

// The matching program is made twice so that each ink's pass has its own "shape" block: `paint`
// writes both blocks while recording a single frame.
ShapeEngine ShapeEngine::create(Gpu& gpu) {
  const std::string dir = "shared/ascii_shape/";
  return ShapeEngine(
      program(gpu, dir + "asciiShapeBorder.wgsl", "qvstudio.ascii.shapeBorder", "fs_border", f32x4, {}),
      program(gpu, dir + "asciiShapeMean.wgsl", "qvstudio.ascii.shapeMean", "fs_mean", f32x4, {}),
      program(gpu, dir + "asciiShapeSub.wgsl", "qvstudio.ascii.shapeSub", "fs_sub", f32x4, {"mean_tex", "border_tex"}),
      program(gpu, dir + "asciiShape.wgsl", "qvstudio.ascii.shape", "fs_shape", f16x4, {"sub_tex", "table_tex"}),
      program(gpu, dir + "asciiShape.wgsl", "qvstudio.ascii.shapeB", "fs_shape", f16x4, {"sub_tex", "table_tex"}),
      program(gpu, dir + "asciiRiso.wgsl", "qvstudio.ascii.riso", "fs_riso", f16x4, {}));
}

// Only the flags change. The pictures stay allocated, and the next block tells the shader through
// `grid.w` to ignore what they hold.
void ShapeEngine::clear_history() {
  first_history_ = false;
  second_history_ = false;
}

Result<WGPUTextureView> ShapeEngine::paint(Gpu& gpu, Frame& frame, const ShapeInput& in) {
  const GlyphAtlas& atlas = *in.atlas;
  const params::Get& params = *in.params;
  if (!atlas.shapes) return make_error(ErrorKind::invalid, "ascii: the host's atlas carries no glyph shapes");
  const size_t n = atlas.glyphs.size();
  // Six region values and one coverage value per glyph, because `shape_table` is given n as its
  // glyph count. Both checks come before any member is changed.
  if (atlas.shapes->regions.size() != 6 * n || atlas.shapes->whole.size() != n)
    return make_error(ErrorKind::invalid, "ascii: the host's glyph shapes are for another atlas");
  const Size grid{saturating_u32(in.columns), saturating_u32(in.rows)};
  // The pair is remade together, and picks from another grid size cannot serve as history, so the
  // flag falls with them.
  if (!shape_a_ || !shape_b_picture_ || shape_a_->size != grid || shape_b_picture_->size != grid) {
    shape_a_.reset();
    shape_b_picture_.reset();
    shape_a_ = gpu.texture(grid, f16x4, "qvstudio.ascii.shapeA");
    shape_b_picture_ = gpu.texture(grid, f16x4, "qvstudio.ascii.shapeB");
    first_history_ = false;
  }
  const bool flat_none = text_is(params.at(params::Key{"flatFill", 0}), "none");
  // From here on `separation_` is also the switch for the second ink, both in this call and in
  // `paint_riso`.
  if (in.settings.second_ink) {
    const auto first = glyphs::ink_color_or(params.at(params::Key{"foreground", 0}), "#000000");
    const auto second = glyphs::ink_color_or(params.at(params::Key{"secondInk", 0}), "#000000");
    const auto paper = glyphs::ink_color_or(params.at(params::Key{"background", 0}), "#ffffff");
    separation_ = separation(rgb(first), rgb(second), rgb(paper));
  } else {
    separation_.reset();
  }
  // Covers the ramp length, the flat fill, the glyphs and the font, starting for example with
  // "10|none|". The byte 0x01 parts the glyph text from the font name.
  std::string signature = std::to_string(in.ramp_length) + "|" + (flat_none ? "none" : "ramp") + "|";
  for (const std::string& g : atlas.glyphs) signature += g;
  signature += '\x01';
  signature += atlas.font_family;
  if (!signature_ || *signature_ != signature || !table_) {
    const std::vector<std::byte> bytes = shape_table(*atlas.shapes, n, in.ramp_length, flat_none);
    auto table = gpu.upload(Size{static_cast<uint32_t>(n), 2}, f32x4, bytes, "qvstudio.ascii.shapeTable");
    // Returning before `table_` and `signature_` change means a failed upload is tried again by
    // the next `paint`.
    if (!table.ok()) return table.error();
    table_.reset();
    table_ = std::move(*table);
    signature_ = std::move(signature);
  }

  const ShapeSettings& s = in.settings;
  blocks::ShapeParams b;
  // Held to at least 1 so that the cell ratio below never divides by a zero width.
  const double layer_w = std::max(in.layer->size.width, 1u), layer_h = std::max(in.layer->size.height, 1u);
  b.grid = {in.columns, in.rows, static_cast<double>(n), first_history_ ? 1.0 : 0.0};
  b.contrast = {s.directional_exponent, s.global_exponent, s.flat_below, s.shape_above};
  b.pick = {s.flat_price, s.hold, s.detail, static_cast<double>(in.ramp_length)};
  // The last member is the cell's height over its width: a 90 x 63 layer in 6 x 3 cells gives 21 /
  // 15 = 1.4.
  b.mode = {s.dots ? 1.0 : 0.0, s.blocks ? 1.0 : 0.0, s.direction ? 1.0 : 0.0,
            (layer_h / in.rows) / (layer_w / in.columns)};
  // The ink does not follow the picture while a second ink is on. The second member stays 0 here
  // and is set to 1 for the second ink's pass.
  b.follow = {s.ink_follows && !s.second_ink ? 1.0 : 0.0, 0, s.word ? 1.0 : 0.0, 0};
  auto v4 = [](const std::array<double, 4>& a) { return blocks::V4{a[0], a[1], a[2], a[3]}; };
  // Without a second ink the riso members are all zero, so `risoK.w`, which `separation` sets to
  // 1, shows whether one is on.
  const RisoSeparation none;
  const RisoSeparation& sep = separation_ ? *separation_ : none;
  b.risoA = v4(sep.a);
  b.risoB = v4(sep.b);
  b.risoP = v4(sep.p);
  b.risoK = v4(sep.k);
  first_ = b;

  // The tone pass binds a border and a mean texture in any case; the cell picture fills the slot
  // of a pass that is not run.
  WGPUTextureView border = in.cells;
  if (s.ink_follows) {
    sized(gpu, border_picture_, Size{1, 1}, f32x4, "qvstudio.ascii.shapeBorder");
    QV_TRY(border_.write("ascii", in.ascii));
    QV_TRY(border_.write("shape", b));
    const Named<WGPUTextureView> textures[] = {{"cell_tex", in.cells}};
    border_.draw_into(frame, border_picture_->view.get(), false, Resources{textures, {}, {}});
    border = border_picture_->view.get();
  }
  WGPUTextureView means = in.cells;
  if (s.detail > 0) {
    sized(gpu, means_, grid, f32x4, "qvstudio.ascii.shapeMeans");
    QV_TRY(mean_.write("shape", b));
    const Named<WGPUTextureView> textures[] = {{"cell_tex", in.cells}};
    mean_.draw_into(frame, means_->view.get(), false, Resources{textures, {}, {}});
    means = means_->view.get();
  }
  // Counted from the whole-number grid, so each cell owns exactly 5 x 7 texels: 6 x 3 cells give
  // 30 x 21. The product is formed in double and saturates instead of wrapping.
  const Size taps{saturating_u32(5.0 * grid.width), saturating_u32(7.0 * grid.height)};
  sized(gpu, tones_, taps, f32x4, "qvstudio.ascii.shapeTones");
  QV_TRY(sub_.write("ascii", in.ascii));
  QV_TRY(sub_.write("shape", b));
  {
    const Named<WGPUTextureView> textures[] = {
        {"src_tex", in.layer->view.get()}, {"mean_tex", means}, {"border_tex", border}};
    sub_.draw_into(frame, tones_->view.get(), false, Resources{textures, {}, {}});
  }
  QV_TRY(shape_.write("shape", b));
  {
    // Last frame's picks are read from `shape_a_` while the new ones go to its partner, since a
    // texture cannot be sampled and drawn to in one pass.
    const Named<WGPUTextureView> textures[] = {
        {"sub_tex", tones_->view.get()}, {"table_tex", table_->view.get()}, {"history_tex", shape_a_->view.get()}};
    shape_.draw_into(frame, shape_b_picture_->view.get(), false, Resources{textures, {}, {}});
  }
  std::swap(shape_a_, shape_b_picture_);
  first_history_ = true;
  // Cleared before the second pass, so that a failed block write there makes `paint_riso` refuse
  // instead of printing older picks.
  second_drawn_ = false;

  if (separation_) {
    if (!shape_c_ || !shape_d_ || shape_c_->size != grid || shape_d_->size != grid) {
      shape_c_.reset();
      shape_d_.reset();
      shape_c_ = gpu.texture(grid, f16x4, "qvstudio.ascii.shapeC");
      shape_d_ = gpu.texture(grid, f16x4, "qvstudio.ascii.shapeD");
      // The second ink keeps its own history flag, because its pictures are made only once it is
      // used.
      second_history_ = false;
    }
    blocks::ShapeParams second = b;
    second.grid.w = second_history_ ? 1.0 : 0.0;
    // Marks the second ink's pass and turns off ink following and the word mode for it; the rest
    // of the block is shared with the first ink.
    second.follow = {0, 1, 0, 0};
    QV_TRY(shape_b_.write("shape", second));
    const Named<WGPUTextureView> textures[] = {
        {"sub_tex", tones_->view.get()}, {"table_tex", table_->view.get()}, {"history_tex", shape_c_->view.get()}};
    shape_b_.draw_into(frame, shape_d_->view.get(), false, Resources{textures, {}, {}});
    std::swap(shape_c_, shape_d_);
    second_history_ = true;
    second_drawn_ = true;
  } else {
    // A frame without the second ink breaks its history: what `shape_c_` holds would no longer be
    // the previous frame's picks.
    second_history_ = false;
  }
  return shape_a_->view.get();
}

Result<void> ShapeEngine::paint_riso(Gpu& gpu, Frame& frame, const Target& layer, const Target& output,
                                     const blocks::AsciiParams& ascii, const GlyphAtlas& atlas, WGPUSampler sampler,
                                     const nlohmann::json* ink_offset) {
  (void)gpu;
  if (!separation_) return make_error(ErrorKind::invalid, "ascii: no second ink this frame");
  if (!shape_c_ || !second_drawn_) return make_error(ErrorKind::invalid, "ascii: no second ink picks this frame");
  QV_TRY(riso_.write("ascii", ascii));
  const double offset = js::number(ink_offset);
  // NaN counts as no offset and negative values are held to 0.
  double v = std::isnan(offset) ? 0 : std::max(offset, 0.0);
  // A scale of 0 or NaN counts as 1.
  const double scale = (ascii.flags.z == 0 || std::isnan(ascii.flags.z)) ? 1 : ascii.flags.z;
  v *= scale;
  blocks::RisoParamsAsciiRiso r;
  r.inkA = {separation_->ink_a[0], separation_->ink_a[1], separation_->ink_a[2], 0};
  r.inkB = {separation_->ink_b[0], separation_->ink_b[1], separation_->ink_b[2], 0};
  // The shift runs along both axes with opposite signs: an offset of 3 at scale 2 gives (6,
  // -4.02).
  r.offset = {v, -0.67 * v, 0, 0};
  QV_TRY(riso_.write("riso", r));
  const Named<WGPUTextureView> textures[] = {{"picks_a", shape_a_->view.get()},
                                             {"picks_b", shape_c_->view.get()},
                                             {"atlas_tex", atlas.texture.view.get()},
                                             {"src_tex", layer.view.get()}};
  const Named<WGPUSampler> samplers[] = {{"atlas_sampler", sampler}};
  riso_.draw_into(frame, output.view.get(), false, Resources{textures, samplers, {}});
  return {};
}

}  // namespace qv::ascii_shape
