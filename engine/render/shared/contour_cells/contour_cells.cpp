/*
 * Builds the full-screen effect that writes one rgba32float texel per grid cell from compiled-in
 * WGSL, packs the source and grid sizes it reads, and words the host request for the marks sheet.
 */
#include "render/shared/contour_cells/contour_cells.h"

#include "base/fault.h"
#include "render/js/js.h"
#include "contour_cells_shaders.h"

namespace qv::shared {

Effect contour_cells_program(const Gpu& gpu, std::string label) {
  constexpr std::string_view path = "shared/contour_cells/contourCells.wgsl";
  const ShaderSource* s = shaders::contour_cells::find(path);
  if (!s) fault("contour cells: no compiled-in program " + std::string(path));
  return Effect::fullscreen(gpu, s->wgsl, s->layout, std::move(label), WGPUTextureFormat_RGBA32Float, {});
}

blocks::CellParamsCells contour_cell_params(Size source, uint32_t cols, uint32_t rows) {
  blocks::CellParamsCells p;
  p.grid = {static_cast<double>(source.width), static_cast<double>(source.height), static_cast<double>(cols),
            static_cast<double>(rows)};
  p.respectAlpha = 1;
  p.pad0 = p.pad1 = p.pad2 = 0;
  return p;
}

nlohmann::json contour_atlas_request(const nlohmann::json* font_family) {
  // The pointer is read only after `truthy` accepts it, and a falsy value goes out as an explicit
  // null, so the key is present either way.
  return {{"fontFamily", js::truthy(font_family) ? *font_family : nlohmann::json()}, {"kind", "contour.atlas"}};
}

}  // namespace qv::shared
