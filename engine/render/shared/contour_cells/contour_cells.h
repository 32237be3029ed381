// The contour cells program, shared by the contour effects: the source
// reduced to one rgba32float texel per grid cell, (mean luma x alpha, mean
// alpha, saturation, warmth). Entry `fs_cells`, bindings "cellParams"
// (`CellParams`) and "src" (whole-texel loads of the source).
#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "render/effect/effect.h"
#include "render/gpu/gpu.h"
#include "render/uniform/blocks/glyph.h"

namespace qv::shared {

// The program under `label`, drawing into rgba32float; the compiled-in
// bundle missing is a fault.
Effect contour_cells_program(const Gpu& gpu, std::string label);

// (source width, source height, cols, rows), the layer's alpha respected.
blocks::CellParamsCells contour_cell_params(Size source, uint32_t cols, uint32_t rows);

// What a contour effect's passes read besides their blocks: the
// source, the marks sheet and the sampler it is read through.
struct ContourInputs {
  const Target* source = nullptr;
  WGPUTextureView atlas = nullptr;
  WGPUSampler sampler = nullptr;
};

// The host request for the contour marks sheet: {"fontFamily": the value
// when it is truthy, else null, "kind": "contour.atlas"}.
nlohmann::json contour_atlas_request(const nlohmann::json* font_family);

}  // namespace qv::shared
