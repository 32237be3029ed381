#include "render/fx/tone_geometry/pass.h"
#include "render/node/frame.h"

#include <cmath>
#include <string>

#include "render/node/program.h"
#include "tone_geometry_shaders.h"

namespace qv::fx::tone_geometry {

namespace {

const std::vector<std::string> unfilterable_textures = {"lookTable"};

// The program `label` of the module (`same_size` or not) drawing fragment
// entry `entry`, grading its reads as `grade` says.
Effect make_program(Gpu& gpu, bool same_size, look::ReadGrade grade, std::string label, std::string entry,
                    WGPUTextureFormat format = WGPUTextureFormat_RGBA16Float) {
  const std::string_view path = same_size ? scale1_path : canvas_path;
  const ShaderSource& source = compiled_in(shaders::tone_geometry::find(path), "toneGeometry", path);
  return entry_program(gpu, ShaderSource{path, look::graded_text(source.wgsl, grade), source.layout},
                       std::move(label), std::move(entry), format, unfilterable_textures);
}

}  // namespace

Programs::Programs(Gpu& gpu)
    : blank_(gpu.texture({1, 1}, WGPUTextureFormat_RGBA32Float, "qvstudio.fx.toneGeometry.blank")) {}

Effect& Programs::pick(Gpu& gpu, bool same_size, bool fine, look::ReadGrade grade) {
  return built_once(pixels_[same_size ? 1 : 0][fine ? 1 : 0][static_cast<size_t>(grade)], [&] {
    return make_program(gpu, same_size, grade,
                        std::string(same_size ? "qvstudio.fx.toneGeometry.1" : "qvstudio.fx.toneGeometry") +
                            (fine ? ".fine" : "") + std::string(look::grade_suffix(grade)),
                        fine ? "fs_tone_geometry_fine" : "fs_tone_geometry");
  });
}

Effect& Programs::cells(Gpu& gpu, bool same_size, look::ReadGrade grade) {
  return built_once(cells_programs_[same_size ? 1 : 0][static_cast<size_t>(grade)], [&] {
    return make_program(gpu, same_size, grade,
                        std::string(same_size ? "qvstudio.fx.toneGeometry.1.cells" : "qvstudio.fx.toneGeometry.cells") +
                            std::string(look::grade_suffix(grade)),
                        "fs_tone_geometry_cells", WGPUTextureFormat_RGBA32Float);
  });
}

bool single_sample(double pixel_scale) {
  return pixel_scale >= 1.0000008940696716 || static_cast<float>(pixel_scale) == 1.0f;
}

Result<void> Programs::draw(Gpu& gpu, Frame& frame, const Target& source, const Target& output, bool same_size,
                            bool fine, const blocks::ToneGeometryParams& params, const blocks::MovesParams& moves,
                            const blocks::FieldParams& field, const look::GradeOnRead* grade) {
  // Every cell a sample of the resting lattice reaches, and one more. An
  // animated lattice moves off the resting one, so its samples read in place.
  const WGPULimits& limits = gpu.limits();
  const bool animated = params.motion0.x > 0.5;
  const double spacing = static_cast<float>(params.grid.x);
  const double columns = std::floor(static_cast<float>(params.resolution.x) / spacing) + 2;
  const double rows = std::floor(static_cast<float>(params.resolution.y) / spacing) + 2;
  const bool table = !animated && columns >= 2 && rows >= 1 && 2 * columns <= limits.maxTextureDimension2D &&
                     rows <= limits.maxTextureDimension2D;

  auto write = [&](Effect& e) {
    return write_blocks(e, uniform("params", params), uniform("field", field), uniform("moves", moves));
  };
  // Draws the frame in place with the ungraded program `p`: from the graded
  // copy when there is a grade, else from the source.
  auto whole = [&](Effect& p) -> Result<void> {
    QV_TRY(write(p));
    std::optional<Target> graded;
    if (grade) graded = grade->picture();
    const Named<WGPUTextureView> in_place[] = {{"src", graded ? graded->view.get() : source.view.get()},
                                               {"tgCells", blank_.view.get()},
                                               {"lookTable", blank_.view.get()}};
    p.draw_into(frame, output.view.get(), false, Resources{in_place, {}, {}});
    return {};
  };
  if (!table) return whole(pick(gpu, same_size, fine, look::ReadGrade::none));

  const look::ReadGrade kind = look::grade_of(grade);
  Effect& table_program = cells(gpu, same_size, kind);
  QV_TRY(write(table_program));
  // Asked for before the table's readiness, so that both build together.
  Effect& program = pick(gpu, same_size, fine, kind);
  // A table whose program is not ready is left out (a table kept from an
  // earlier frame would hold that frame's reads): every cell is read in place.
  if (!table_program.built_for_blocks(moves, field)) return whole(pick(gpu, same_size, fine, look::ReadGrade::none));
  QV_TRY(write(program));
  const Size size{static_cast<uint32_t>(2 * columns), static_cast<uint32_t>(rows)};
  if (!cells_ || cells_->size != size)
    cells_ = gpu.texture(size, WGPUTextureFormat_RGBA32Float, "qvstudio.fx.toneGeometry.cells");
  const WGPUTextureView look_table = grade ? grade->table.view.get() : blank_.view.get();
  const Named<WGPUTextureView> table_pass[] = {
      {"src", source.view.get()}, {"tgCells", blank_.view.get()}, {"lookTable", look_table}};
  table_program.draw_into(frame, cells_->view.get(), false, Resources{table_pass, {}, {}});

  const Named<WGPUTextureView> textures[] = {
      {"src", source.view.get()}, {"tgCells", cells_->view.get()}, {"lookTable", look_table}};
  program.draw_into(frame, output.view.get(), false, Resources{textures, {}, {}});
  return {};
}

}  // namespace qv::fx::tone_geometry
