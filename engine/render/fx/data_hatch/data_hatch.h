// The data hatching effect ("dataHatch"): a technical readout over the
// picture. Each square cell is classified by the 8-bit sRGB luma of one
// source texel: dark cells get a small hatch glyph, a narrow band a seeded
// plus, minus or dot, brighter cells a tone bar in one of three inks (with a
// seeded mark over the darker bars), and a HUD axis of white squares runs
// down the frame. Drift moves it like live telemetry. The seeded draws are
// the studio's serial generator walk, jumped to each cell by three small
// passes. The marks come from an atlas of eight glyphs the engine draws.
#pragma once

#include <memory>

#include "render/gpu/gpu.h"
#include "render/node/node.h"

namespace qv::fx::data_hatch {

// The registry constructor: a node with its four programs built on `gpu`.
std::unique_ptr<Node> node(Gpu& gpu);

}  // namespace qv::fx::data_hatch
