#include "render/fx/glyph_matrix/matrix_marks.h"

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "glyph_matrix_shaders.h"
#include "render/compiled_out/compiled_out.h"
#include "render/js/js.h"
#include "render/node/program.h"
#include "render/reuse/reuse.h"
#include "render/shared/motion/packing.h"

namespace qv::fx::glyph_matrix {

namespace {

constexpr std::string_view analyze_path = "fx/glyph_matrix/marksAnalyze.wgsl";
constexpr std::string_view draw_path = "fx/glyph_matrix/marksDraw.wgsl";
constexpr std::string_view field_cache_path = "fx/glyph_matrix/marksFieldCache.wgsl";
constexpr std::string_view cached_draw_path = "fx/glyph_matrix/marksDrawCached.wgsl";
constexpr std::string_view row_shift_path = "fx/glyph_matrix/marksRowShift.wgsl";
constexpr std::string_view cell_marks_path = "fx/glyph_matrix/marksCellMarks.wgsl";

const ShaderSource& shader(std::string_view path) {
  return compiled_in(shaders::glyph_matrix::find(path), "glyphMatrix", path);
}

// The program text of `path`; with `mode` (the spec's: 0 glyphs, 1 symbols)
// the other kind of mark is switched off.
std::string program_text(std::string_view path, std::optional<double> mode) {
  const ShaderSource& s = shader(path);
  if (!mode) return std::string(s.wgsl);
  return *mode < 0.5 ? set_flag(s.wgsl, "MARKS_SYMBOLS", true, false) : set_flag(s.wgsl, "MARKS_GLYPHS", true, false);
}

Effect program(Gpu& gpu, std::string_view path, std::string label, std::string entry, size_t targets,
               WGPUTextureFormat format, const std::vector<std::string>& unfilterable = {},
               std::optional<double> mode = std::nullopt) {
  const ShaderSource& s = shader(path);
  const std::string text = program_text(path, mode);
  return entry_program(gpu, ShaderSource{s.path, text, s.layout}, std::move(label), std::move(entry), format,
                       unfilterable, targets);
}

Size cells_size(const CellGrid& g) { return {std::max(g.cols, 1u), std::max(g.rows, 1u)}; }

}  // namespace

MatrixMarks::MatrixMarks(Gpu& gpu, MarksSpec spec)
    : spec_(std::move(spec)),
      row_shift_(program(gpu, row_shift_path, "qvstudio." + spec_.id + ".rowShift", "fs_row_shift", 1,
                         WGPUTextureFormat_R32Float)),
      analyze_(program(gpu, analyze_path, "qvstudio." + spec_.id + ".analyze", "fs_analyze", 3,
                       WGPUTextureFormat_RGBA16Float, {"shift_tex"})),
      cell_marks_(program(gpu, cell_marks_path, "qvstudio." + spec_.id + ".cellMarks", "fs_cell_marks", 1,
                          WGPUTextureFormat_RGBA32Float, {"shift_tex"}, spec_.mode)),
      sampler_(linear_sampler(gpu)) {}

std::optional<nlohmann::json> MatrixMarks::atlas_request(const nlohmann::json& parameters) const {
  if (!spec_.uses_glyph_atlas) return std::nullopt;
  return glyph_request(parameters);
}

std::optional<Target> MatrixMarks::look_glow_input() const {
  if (glow_drawn_ && glow_target_) return *glow_target_;
  return std::nullopt;
}

Result<void> MatrixMarks::apply_marks(Gpu& gpu, Frame& frame, const Target& source, const Target& output,
                                      double time_s, double sway_loop_s, const params::Params& params,
                                      const StepClock& clock, bool symbol) {
  auto moves = motion::moves_block(params, clock, spec_.id);
  if (!moves.ok()) return moves.error();
  const double t = std::isfinite(time_s) ? time_s : 0;
  const blocks::FieldParams field = motion::field_motion_block(params, clock.doc_loop_on, t, clock.doc_loop_s);

  const bool glow = glow_source_needed(params);
  if (glow && !clock.reads_look_glow)
    return make_error(ErrorKind::invalid, spec_.id + ": the look profile's glow source is not read by this host");
  glow_drawn_ = false;

  AtlasGrid atlas_grid;
  WGPUTextureView atlas_view = nullptr;
  if (spec_.uses_glyph_atlas) {
    if (!atlas_) return make_error(ErrorKind::invalid, spec_.id + ": no glyph atlas (the host draws it)");
    const std::vector<std::string> want = glyph_set_for(params.at(key("glyphSet")));
    if (atlas_->glyphs != want || atlas_->weight != 700 || atlas_->layout != "center")
      return make_error(ErrorKind::invalid, spec_.id + ": the host's atlas is for other glyphs, weight or layout");
    atlas_grid = {static_cast<double>(atlas_->cols), static_cast<double>(atlas_->rows),
                  static_cast<double>(atlas_->glyphs.size())};
    atlas_view = atlas_->texture.view.get();
  } else {
    if (!blank_atlas_) {
      const std::byte white[4] = {std::byte{255}, std::byte{255}, std::byte{255}, std::byte{255}};
      auto up = gpu.upload({1, 1}, WGPUTextureFormat_RGBA8Unorm, white, "qvstudio.matrixMarks.blankAtlas");
      if (!up.ok()) return up.error();
      blank_atlas_ = std::move(*up);
    }
    atlas_view = blank_atlas_->view.get();
  }

  const CellGrid grid = marks_cell_grid(params, spec_, output.size);
  const Size cells = cells_size(grid);
  if (!cell_targets_ || (*cell_targets_)[0].size != cells) {
    cell_targets_.reset();
    cell_targets_ = std::array<Target, 3>{
        gpu.texture(cells, WGPUTextureFormat_RGBA16Float, "qvstudio." + spec_.id + ".cells.0"),
        gpu.texture(cells, WGPUTextureFormat_RGBA16Float, "qvstudio." + spec_.id + ".cells.1"),
        gpu.texture(cells, WGPUTextureFormat_RGBA16Float, "qvstudio." + spec_.id + ".cells.2")};
  }
  const std::array<Target, 3>& ct = *cell_targets_;
  // A row more than the grid's (the draws' own count of rows may reach it)
  // and a column of three frame quotients.
  const Size shift_size{2, std::max(cells.height + 1, 3u)};
  if (!shift_target_ || shift_target_->size != shift_size)
    shift_target_ = gpu.texture(shift_size, WGPUTextureFormat_R32Float, "qvstudio." + spec_.id + ".rowShift");
  // A column and a row more than the grid's, as for the shifts.
  const Size marks_size{cells.width + 1, cells.height + 1};
  if (!marks_target_ || marks_target_->size != marks_size)
    marks_target_ = gpu.texture(marks_size, WGPUTextureFormat_RGBA32Float, "qvstudio." + spec_.id + ".cellMarks");

  const blocks::MarksParams block =
      pack(params, spec_, clock, output.size, t, symbol, sway_loop_s, atlas_grid, moves->head.z);

  const double s = motion::pixel_scale_of(params);
  const bool fine = s < 0.9999999701976776;
  const std::string base = "qvstudio." + spec_.id;
  const Named<WGPUSampler> samplers[] = {{"atlas_sampler", sampler_.get()}};
  const Named<WGPUTextureView> draw_textures[] = {{"src_tex", source.view.get()},
                                                  {"cells_tex", ct[0].view.get()},
                                                  {"rgb_tex", ct[1].view.get()},
                                                  {"growth_tex", ct[2].view.get()},
                                                  {"atlas_tex", atlas_view},
                                                  {"shift_tex", shift_target_->view.get()},
                                                  {"marks_tex", marks_target_->view.get()}};
  const auto pick = [&](Pair& pair, std::string_view path, const std::string& label) -> Effect& {
    std::optional<Effect>& slot = fine ? pair.fine : pair.plain;
    if (!slot) {
      const std::vector<std::string> unfilterable =
          path == cached_draw_path
              ? std::vector<std::string>{"field_tone", "field_geometry", "shift_tex", "marks_tex"}
              : std::vector<std::string>{"shift_tex", "marks_tex"};
      slot = program(gpu, path, fine ? label + ".fine" : label, fine ? "fs_marks_fine" : "fs_marks", 1,
                     WGPUTextureFormat_RGBA16Float, unfilterable, spec_.mode);
    }
    return *slot;
  };

  // The draws' programs are asked for before the first pass, so that their
  // builds start while the earlier ones finish.
  // Against the double 0.001: a scatter of binary32 0.001 is drawn through
  // the field cache (while the draw's ring takes it as below the threshold).
  const bool cached = field.f2.y > 0.001;
  Effect* const glow_program = glow ? &pick(glow_source_, draw_path, base + ".glowSource") : nullptr;
  if (cached && !field_cache_)
    field_cache_ = program(gpu, field_cache_path, base + ".fieldCache", "fs", 2, WGPUTextureFormat_RGBA32Float);
  // Built on first use: a preview below pixel scale 1 never needs the plain
  // program, a full-size render never the fine one.
  Effect& draw_program =
      cached ? pick(cached_draw_, cached_draw_path, base + ".cachedDraw") : pick(draw_, draw_path, base + ".draw");

  QV_TRY(row_shift_.write("mp", block));
  {
    const Named<WGPUTextureView> textures[] = {{"src_tex", source.view.get()}};
    row_shift_.draw_into(frame, shift_target_->view.get(), false, Resources{textures, {}, {}});
  }
  QV_TRY(analyze_.write("mp", block));
  QV_TRY(analyze_.write("moves", *moves));
  {
    const Named<WGPUTextureView> textures[] = {{"src_tex", source.view.get()}, {"shift_tex", shift_target_->view.get()}};
    wgpu::BindGroup group = analyze_.bind(Resources{textures, {}, {}});
    WGPUTextureView views[] = {ct[0].view.get(), ct[1].view.get(), ct[2].view.get()};
    frame.pass_attachments(analyze_.label(), views, std::nullopt, false,
                           [&](WGPURenderPassEncoder pass) { analyze_.encode(pass, group.get(), 3, 1); });
  }
  QV_TRY(cell_marks_.write("mp", block));
  QV_TRY(cell_marks_.write("field", field));
  {
    const Named<WGPUTextureView> textures[] = {
        {"cells_tex", ct[0].view.get()}, {"rgb_tex", ct[1].view.get()}, {"shift_tex", shift_target_->view.get()}};
    cell_marks_.draw_into(frame, marks_target_->view.get(), false, Resources{textures, {}, {}});
  }

  if (glow_program) {
    Effect& g = *glow_program;
    if (!glow_target_ || glow_target_->size != output.size)
      glow_target_ = gpu.texture(output.size, WGPUTextureFormat_RGBA16Float, base + ".glowSource");
    blocks::MarksParams glow_block = block;
    glow_block.flags.w = 3;
    QV_TRY(g.write("mp", glow_block));
    QV_TRY(g.write("field", field));
    QV_TRY(g.write("moves", *moves));
    g.draw_into(frame, glow_target_->view.get(), false, Resources{draw_textures, samplers, {}});
    glow_drawn_ = true;
  }

  if (cached) {
    if (!field_targets_ || (*field_targets_)[0].size != cells) {
      field_targets_.reset();
      field_targets_ = std::array<Target, 2>{
          gpu.texture(cells, WGPUTextureFormat_RGBA32Float, base + ".field.0"),
          gpu.texture(cells, WGPUTextureFormat_RGBA32Float, base + ".field.1")};
    }
    QV_TRY(field_cache_->write("mp", block));
    QV_TRY(field_cache_->write("field", field));
    {
      const Named<WGPUTextureView> textures[] = {{"cells", ct[0].view.get()}};
      wgpu::BindGroup group = field_cache_->bind(Resources{textures, {}, {}});
      WGPUTextureView views[] = {(*field_targets_)[0].view.get(), (*field_targets_)[1].view.get()};
      frame.pass_attachments(field_cache_->label(), views, std::nullopt, false,
                             [&](WGPURenderPassEncoder pass) { field_cache_->encode(pass, group.get(), 3, 1); });
    }
    Effect& c = draw_program;
    QV_TRY(c.write("mp", block));
    QV_TRY(c.write("field", field));
    QV_TRY(c.write("moves", *moves));
    const Named<WGPUTextureView> textures[] = {{"src_tex", source.view.get()},
                                               {"cells_tex", ct[0].view.get()},
                                               {"rgb_tex", ct[1].view.get()},
                                               {"growth_tex", ct[2].view.get()},
                                               {"atlas_tex", atlas_view},
                                               {"field_tone", (*field_targets_)[0].view.get()},
                                               {"field_geometry", (*field_targets_)[1].view.get()},
                                               {"shift_tex", shift_target_->view.get()},
                                               {"marks_tex", marks_target_->view.get()}};
    c.draw_into(frame, output.view.get(), false, Resources{textures, samplers, {}});
    return {};
  }

  field_targets_.reset();
  Effect& d = draw_program;
  QV_TRY(d.write("mp", block));
  QV_TRY(d.write("field", field));
  QV_TRY(d.write("moves", *moves));
  d.draw_into(frame, output.view.get(), false, Resources{draw_textures, samplers, {}});
  return {};
}

}  // namespace qv::fx::glyph_matrix
