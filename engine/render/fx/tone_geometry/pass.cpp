#include "render/fx/tone_geometry/pass.h"
#include "render/node/frame.h"

#include <cmath>
#include <string>

#include "render/node/program.h"
#include "tone_geometry_shaders.h"

namespace qv::fx::tone_geometry {

namespace {

const std::vector<std::string> cell_textures = {"tgCells"};

Effect make_program(Gpu& gpu, std::string_view path, std::string_view label, std::string_view entry,
                    WGPUTextureFormat format = WGPUTextureFormat_RGBA16Float, size_t targets = 1) {
  const ShaderSource& source = compiled_in(shaders::tone_geometry::find(path), "toneGeometry", path);
  return entry_program(gpu, source, std::string(label), std::string(entry), format, cell_textures, targets);
}

}  // namespace

Programs::Programs(Gpu& gpu)
    : canvas_(make_program(gpu, canvas_path, "qvstudio.fx.toneGeometry", "fs_tone_geometry")),
      scale1_(make_program(gpu, scale1_path, "qvstudio.fx.toneGeometry.1", "fs_tone_geometry")),
      blank_(gpu.texture({1, 1}, WGPUTextureFormat_RGBA32Float, "qvstudio.fx.toneGeometry.blank")) {}

Effect& Programs::pick(Gpu& gpu, bool same_size, bool fine) {
  if (!fine) return same_size ? scale1_ : canvas_;
  return built_once(same_size ? scale1_fine_ : canvas_fine_, [&] {
    return make_program(gpu, same_size ? scale1_path : canvas_path,
                        same_size ? "qvstudio.fx.toneGeometry.1.fine" : "qvstudio.fx.toneGeometry.fine",
                        "fs_tone_geometry_fine");
  });
}

Effect& Programs::cells(Gpu& gpu, bool same_size) {
  return built_once(same_size ? scale1_cells_ : canvas_cells_, [&] {
    return make_program(gpu, same_size ? scale1_path : canvas_path,
                        same_size ? "qvstudio.fx.toneGeometry.1.cells" : "qvstudio.fx.toneGeometry.cells",
                        "fs_tone_geometry_cells", WGPUTextureFormat_RGBA32Float);
  });
}

bool single_sample(double pixel_scale) {
  return pixel_scale >= 1.0000008940696716 || static_cast<float>(pixel_scale) == 1.0f;
}

Result<void> Programs::draw(Gpu& gpu, Effect& program, Frame& frame, const Target& source, const Target& output,
                            bool same_size, const blocks::ToneGeometryParams& params, const blocks::MovesParams& moves,
                            const blocks::FieldParams& field) {
  QV_TRY(write_blocks(program, uniform("params", params), uniform("field", field), uniform("moves", moves)));

  // Every cell a sample of the resting lattice reaches, and one more. An
  // animated lattice moves off the resting one, so its samples read in place.
  WGPULimits limits{};
  wgpuDeviceGetLimits(gpu.device(), &limits);
  const bool animated = params.motion0.x > 0.5;
  const double spacing = static_cast<float>(params.grid.x);
  const double columns = std::floor(static_cast<float>(params.resolution.x) / spacing) + 2;
  const double rows = std::floor(static_cast<float>(params.resolution.y) / spacing) + 2;
  const bool table = !animated && columns >= 2 && rows >= 1 && 2 * columns <= limits.maxTextureDimension2D &&
                     rows <= limits.maxTextureDimension2D;
  const Named<WGPUTextureView> blank[] = {{"src", source.view.get()}, {"tgCells", blank_.view.get()}};
  if (!table) {
    program.draw_into(frame, output.view.get(), false, Resources{blank, {}, {}});
    return {};
  }
  Effect& table_program = cells(gpu, same_size);
  QV_TRY(write_blocks(table_program, uniform("params", params), uniform("field", field), uniform("moves", moves)));
  // A table whose program is not ready is left out (a table kept from an
  // earlier frame would hold that frame's reads): every cell is read in place.
  if (!table_program.built_for_blocks(moves, field)) {
    program.draw_into(frame, output.view.get(), false, Resources{blank, {}, {}});
    return {};
  }
  const Size size{static_cast<uint32_t>(2 * columns), static_cast<uint32_t>(rows)};
  if (!cells_ || cells_->size != size)
    cells_ = gpu.texture(size, WGPUTextureFormat_RGBA32Float, "qvstudio.fx.toneGeometry.cells");
  table_program.draw_into(frame, cells_->view.get(), false, Resources{blank, {}, {}});

  const Named<WGPUTextureView> textures[] = {{"src", source.view.get()}, {"tgCells", cells_->view.get()}};
  program.draw_into(frame, output.view.get(), false, Resources{textures, {}, {}});
  return {};
}

}  // namespace qv::fx::tone_geometry
