// CPU twin of the glyph studio's passes (gsSoft, gsGrid, gsLevel, gsMarks)
// for the pixel tests: the same steps in f32, reading the source and the
// glyph tiles with the samplers' filtering. Pixels whose result hangs on a
// decision within a hair of its edge (a cell boundary, a floor, a tone cut)
// are marked fragile. Tests only.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "render/fx/glyph_studio/params.h"
#include "render/node/twin_math.h"
#include "render/uniform/blocks/glyph.h"
#include "render/uniform/blocks/shared.h"

namespace qv::fx::glyph_studio::model {

using Rgba = std::array<float, 4>;

struct Picture {
  uint32_t width = 0, height = 0;
  std::vector<Rgba> px;  // row by row, as the GPU reads it (binary16 values)
};

// The tiles and boxes pictures as the host serves them.
struct Tiles {
  uint32_t layers = 0;
  std::array<std::vector<uint8_t>, 8> levels;  // layer after layer, (128 >> k)^2 bytes each
  std::vector<uint8_t> boxes;                  // 4 bytes a tile
  static std::optional<Tiles> from_bytes(const std::string& tiles, const std::string& boxes);
};

using Pixel = qv::test::twin::Pixel;

std::vector<Pixel> render(const blocks::GsParams& gs, const Geometry& g, const std::optional<SoftField>& soft,
                          const blocks::MovesParams& moves, const Picture& source, const Tiles& tiles);

}  // namespace qv::fx::glyph_studio::model
