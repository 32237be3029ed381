// The riso effect's programs, its display table, its cell maps and the
// passes of one frame.
//
// Programs (behind the shared full-screen vertex stage):
// "qvstudio.fx.riso.cells1" and "qvstudio.fx.riso.cells2" (risoCells.wgsl,
// entry `fs_riso_cells`), one per plate, each filling its plate's cell map
// (rgba16float) and, as a second rgba32float target, each cell's centre and
// its dot's radius and coverage, which the composite reads instead of
// working them out for every pixel; in stipple mode the first fills the
// stipple's shift table instead. "qvstudio.fx.riso.paper" (risoPaper.wgsl)
// fills the paper's lattice and colour pictures (rgba32float) and its grain
// picture (rg32float).
// "qvstudio.fx.riso" (riso.wgsl) and, for a source of another size than the
// output, "qvstudio.fx.riso.canvas" (risoCanvas.wgsl), both entry `fs_riso`,
// are the composite (rgba16float). Every program but the paper's binds the
// display table as "risoDisplayTable". Owned by the node; one thread at a
// time.
#pragma once

#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "render/effect/effect.h"
#include "render/gpu/gpu.h"
#include "render/uniform/blocks/print.h"
#include "render/uniform/blocks/shared.h"

namespace qv::fx::riso {

inline constexpr std::string_view cells_labels[2] = {"qvstudio.fx.riso.cells1", "qvstudio.fx.riso.cells2"};
inline constexpr std::string_view composite_label = "qvstudio.fx.riso";
inline constexpr std::string_view canvas_label = "qvstudio.fx.riso.canvas";
inline constexpr size_t display_entries = 4097;

// Entry i is the sRGB encoding of i / 4096, computed in f64.
std::vector<float> display_table();

// The table in a storage buffer "qvstudio.riso.soundDisplay", written once
// through the queue.
wgpu::Buffer make_display_table(Gpu& gpu);

Effect make_cells_program(Gpu& gpu, int plate);
Effect make_composite_program(Gpu& gpu, bool canvas);

// Makes `slot` hold a target "qvstudio.riso.<name>" of at least columns x
// rows texels: a present one that large is kept, else one as large as the
// old one and the request in each direction replaces it. Maps only grow.
void ensure_cells(Gpu& gpu, std::optional<Target>& slot, uint32_t columns, uint32_t rows, std::string_view name,
                  WGPUTextureFormat format = WGPUTextureFormat_RGBA16Float);

// The centre maps' texels: a cell's centre, then its record's radius and
// coverage.
inline constexpr WGPUTextureFormat centre_format = WGPUTextureFormat_RGBA32Float;

// One plate's cell map and its centre map, of one size.
struct CellMaps {
  const Target& cells;
  const Target& centres;
};

struct Motion {
  blocks::MovesParams moves;
  blocks::FieldParams field;
};

// Writes "cells", "moves", "field" and fills `maps` from `source`.
Result<void> draw_cells(Effect& program, Frame& frame, const Target& source, const CellMaps& maps,
                        const blocks::RisoCellsParams& cells, const Motion& motion, WGPUBuffer table);

// The paper's fibre and stain lattices: their origins, two to a vector,
// and a picture (rgba32float) of at least `size` texels.
struct PaperLattices {
  blocks::Vec4F32 fibres, stains;
  Size size;
  bool covers = false;  // every paper point falls in the picture
};

// The lattices every paper point of a `output` picture at pixel scale
// `ps` falls in, each with a texel of margin.
PaperLattices paper_lattices(Size output, double ps);

// "qvstudio.fx.riso.paper" (risoPaper.wgsl, entry `fs_riso_paper`),
// drawing into `format`.
Effect make_paper_program(Gpu& gpu, WGPUTextureFormat format);

// The grain picture's texels: the two grain draws.
inline constexpr WGPUTextureFormat grains_format = WGPUTextureFormat_RG32Float;

// The paper's grain and colour pictures for an `output` picture at pixel
// scale `ps`: one texel per document pixel, at most 4096 a side (the
// composite works out the paper of pixels beyond it). The colours are
// drawn only where they cover the frame: at pixel scale 1 not for an
// output 4095 pixels or more on a side.
Size paper_grains_size(Size output, double ps);

// What a paper draw fills: the lattices' draws, the grain draws of each
// document pixel, or the paper's colour of each document pixel (from the
// other two).
enum class PaperFill { lattices, grains, colours };

// The lattice and grain pictures.
struct PaperPictures {
  const Target& lattices;
  const Target& grains;
};

// The frame a paper colour is drawn for: the output's size, its pixel scale
// and the paper (colour, texture strength).
struct PaperTone {
  Size output;
  double ps = 1;
  blocks::V4 paper;
};

// Writes the origins and fills `picture` (one of `pictures` unless it
// fills colours; colours only where the lattices cover the frame). `drawn`
// runs once the frame is submitted, and only when the program was ready: a
// dropped frame or a draw left out keeps the picture to be drawn again. The
// node outlives the frames it draws into.
Result<void> draw_paper(Effect& program, Frame& frame, const Target& picture, const PaperPictures& pictures,
                        const PaperLattices& lattices, PaperFill fill, const PaperTone& tone,
                        std::function<void()> drawn);

// Writes "params", "moves", "field", the lattice origins and draws the
// composite into `output`.
Result<void> draw_composite(Effect& program, Frame& frame, const Target& source, const Target& output,
                            const CellMaps& maps1, const CellMaps& maps2, const blocks::RisoParams& params,
                            const Motion& motion, WGPUBuffer table, const Target& paper,
                            const PaperLattices& lattices, const Target& grains, const Target* colours);

}  // namespace qv::fx::riso
