/*
 * Builds the outline effect's programs and records one frame's passes. The analysis reduces the
 * picture to a 1 x 1 probe and a grid of cell texels, in one pass each or, on the split path, in
 * two passes each through float sums. From the cells come a table of stars and a table of tiles,
 * and the last pass reads these with the picture and writes the output. Each step reads what an
 * earlier one drew, so the order of passes has to stay. `Programs` and `Targets` belong to the
 * caller, and targets are kept until their size changes.
 */
#include "render/fx/outline/pass.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "outline_shaders.h"
#include "render/node/program.h"
#include "render/reuse/reuse.h"

namespace qv::fx::outline {

namespace {

// Used for the probe, the cells and the final draw. The intermediate sums and the lookup tables
// take the 32-bit format.
constexpr WGPUTextureFormat half_format = WGPUTextureFormat_RGBA16Float;
constexpr WGPUTextureFormat float_format = WGPUTextureFormat_RGBA32Float;
// Within the device's 8192 texels a side, and 64 MiB of rgba32float at most.
constexpr double max_star_table_side = 2048;

const ShaderSource& source_of(std::string_view file) {
  const std::string path = "fx/outline/" + std::string(file);
  return compiled_in(shaders::outline::find(path), "outline", path);
}

shared::Program summing(Gpu& gpu, std::string_view file, std::string label, std::string entry) {
  const ShaderSource& s = source_of(file);
  shared::ProgramParts parts;
  parts.label = std::move(label);
  parts.targets = {ColorTarget{half_format, std::nullopt, WGPUColorWriteMask_All}};
  parts.fragment_entry = std::move(entry);
  // Its inputs are rgba32float sums: bound unfilterable.
  return shared::Program::build(gpu, s.wgsl, s.layout, std::move(parts), 1, {});
}

// Returns the slot's target, making a new one when the slot is empty or the size differs. Format
// and label are not compared, so a slot must be asked for with the same format every time. The
// reference points into the slot and holds until the next change of size.
const Target& sized(Gpu& gpu, std::optional<Target>& slot, Size size, WGPUTextureFormat format,
                    std::string_view label) {
  if (!slot || !(slot->size == size)) {
    // Lets go of the old target before the new one is made, so that the slot doesn't hold on to
    // both.
    slot.reset();
    slot = gpu.texture(size, format, label);
  }
  return *slot;
}

// Two rgba32float targets of `size` drawn at once.
const std::array<Target, 2>& sized_pair(Gpu& gpu, std::optional<std::array<Target, 2>>& slot, Size size,
                                        std::string_view label) {
  // Looking at the first target is enough, because both are made together with one size.
  if (!slot || !((*slot)[0].size == size)) {
    slot.reset();
    const std::string name(label);
    slot = std::array<Target, 2>{gpu.texture(size, float_format, name + ".0"),
                                 gpu.texture(size, float_format, name + ".1")};
  }
  return *slot;
}

// One pass of `program` drawing into both targets of `pair`.
void draw_pair(Frame& frame, Effect& program, const std::array<Target, 2>& pair, std::string_view label,
               const Resources& resources) {
  // The group is held in a local so that it outlives the encoding below, which uses just its raw
  // handle.
  wgpu::BindGroup group = program.bind(resources);
  const WGPUTextureView views[] = {pair[0].view.get(), pair[1].view.get()};
  // The order of the views is the order of the shader's outputs, so `pair[0]` gets the first. One
  // instance of 3 vertices is drawn.
  frame.pass_attachments(label, views, std::nullopt, false,
                         [&](WGPURenderPassEncoder pass) { program.encode(pass, group.get(), 3, 1); });
}

}  // namespace

// The initialisers go by position and must follow the order of the members of `Programs`. The two
// programs built with 2 targets are those drawn through `draw_pair`. The last two entries are the
// draw's variants, left empty until a frame needs one.
Programs make_programs(Gpu& gpu) {
  return Programs{
      entry_program(gpu, source_of("outlineProbe.wgsl"), "qvstudio.outline.probe", "fs_probe", half_format),
      entry_program(gpu, source_of("outlineCells.wgsl"), "qvstudio.outline.cells", "fs_cells", half_format),
      entry_program(gpu, source_of("outlineProbeColumns.wgsl"), "qvstudio.outline.probeColumns", "fs_columns",
                    float_format),
      summing(gpu, "outlineProbeSum.wgsl", "qvstudio.outline.probeSum", "fs_sum"),
      entry_program(gpu, source_of("outlineCellRows.wgsl"), "qvstudio.outline.cellRows", "fs_rows", float_format, {},
                    2),
      summing(gpu, "outlineCellFinish.wgsl", "qvstudio.outline.cellFinish", "fs_finish"),
      entry_program(gpu, source_of("outlineStars.wgsl"), "qvstudio.outline.stars", "fs_stars", float_format),
      entry_program(gpu, source_of("outlineTiles.wgsl"), "qvstudio.outline.tiles", "fs_tiles", float_format, {}, 2),
      std::nullopt,
      std::nullopt};
}

// A block write that fails ends the function at once with its error, leaving the later passes
// unrecorded.
Result<void> draw(Gpu& gpu, Programs& p, Targets& t, Frame& frame, const Target& picture, const Target& output,
                  const Grid& grid, const Blocks& b) {
  // The draw's build starts first, so that it runs beside the analysis
  // programs' builds.
  const bool same_size = picture.size == output.size;
  // Just the variant this frame needs is built, and it is kept for later frames. A picture of the
  // output's own size takes the scale 1 shader.
  Effect& look = built_once(same_size ? p.draw1 : p.draw, [&] {
    if (same_size)
      return entry_program(gpu, source_of("outlineScale1.wgsl"), "qvstudio.outline.draw.1", "fs_outline", half_format);
    return entry_program(gpu, source_of("outline.wgsl"), "qvstudio.outline.draw", "fs_outline", half_format);
  });
  // Lanes lie side by side, so 8 x 8 cells with a tone lane make a 16 x 8 texture.
  const Size cells_size{grid.cols * grid.lanes, grid.rows};
  const WGPUTextureView src = picture.view.get();
  const WGPUTextureView probe = sized(gpu, t.probe, {1, 1}, half_format, "qvstudio.outline.probeTarget").view.get();
  const WGPUTextureView cells =
      sized(gpu, t.cells, cells_size, half_format, "qvstudio.outline.cellTarget").view.get();

  // Both branches leave their result in the same `probe` and `cells` targets, so the passes after
  // them don't need to know which path ran.
  if (grid.slices < 2) {
    QV_TRY(p.probe.write("probe", b.probe));
    {
      const Named<WGPUTextureView> textures[] = {{"src", src}};
      p.probe.draw_into(frame, probe, false, Resources{textures, {}, {}});
    }
    QV_TRY(p.cells.write("cells", single_cells(b.cells)));
    const Named<WGPUTextureView> textures[] = {{"src", src}, {"bg_tex", probe}};
    p.cells.draw_into(frame, cells, false, Resources{textures, {}, {}});
  } else {
    // The target must be as wide as the band the shader is told of, so both come from the same
    // block. `pack_probe` keeps it at 2 or more, so the texture is never empty.
    const uint32_t band = static_cast<uint32_t>(b.probe.band);
    const WGPUTextureView columns =
        sized(gpu, t.probe_columns, {band, 4}, float_format, "qvstudio.outline.probeColumnsTarget").view.get();
    // The two programs hold separate copies of the block, so both have to be written.
    QV_TRY(p.probe_columns.write("probe", b.probe));
    QV_TRY(p.probe_sum.write("probe", b.probe));
    {
      const Named<WGPUTextureView> textures[] = {{"src", src}};
      p.probe_columns.draw_into(frame, columns, false, Resources{textures, {}, {}});
    }
    {
      const Named<WGPUTextureView> textures[] = {{"columns_tex", columns}};
      p.probe_sum.draw_into(frame, probe, false, Resources{textures, {}, {}});
    }
    // Each cell row gets `slices` texel rows: 6 rows with 4 bands are 24 texels high.
    // `split_slices` bounds the count so that this fits.
    const Size bands{cells_size.width, cells_size.height * grid.slices};
    const std::array<Target, 2>& rows = sized_pair(gpu, t.cell_rows, bands, "qvstudio.outline.cellRowsTarget");
    // The packed block carries 0 slices. Both programs get the same copy, since the finish has to
    // gather as many bands as the rows pass wrote.
    blocks::CellParams split = b.cells;
    split.slices = grid.slices;
    QV_TRY(p.cell_rows.write("cells", split));
    QV_TRY(p.cell_finish.write("cells", split));
    {
      const Named<WGPUTextureView> textures[] = {{"src", src}, {"bg_tex", probe}};
      draw_pair(frame, p.cell_rows, rows, "qvstudio.outline.cellRows", Resources{textures, {}, {}});
    }
    // Folds the bands back into one texel per cell and lane, from the colour sums and the counts.
    const Named<WGPUTextureView> textures[] = {{"color_tex", rows[0].view.get()}, {"counts_tex", rows[1].view.get()}};
    p.cell_finish.draw_into(frame, cells, false, Resources{textures, {}, {}});
  }

  // The stars' noises, one texel per star the draw can look at (a 1 x 1
  // table, never read, when no star is drawn: the draw reads stars only on
  // the paper). A side is capped: stars off the table are worked out in
  // place by the draw.
  Size table{1, 1};
  // Narrowed to float as the shader sees it, so a pitch that vanishes in f32 means no stars here
  // too.
  const float pitch = static_cast<float>(b.params.starPitch);
  const bool stars = pitch > 0 && b.params.starOpacity > 0 && static_cast<float>(b.params.bg.w) > 0.001f;
  if (stars) {
    // Stars g from -reach - 1 to the picture's last plus reach + 1.
    const double reach = b.params.loops.z;
    const auto side = [&](double resolution) {
      // With 32 pixels, a pitch of 15.8 and a reach of 11, a side is 3 + 22 + 4 = 29 texels. An
      // infinite reach gives 1 texel rather than the cap, as no texel could answer then.
      const double w = std::ceil(resolution / pitch) + 2 * reach + 4;
      return std::isfinite(w) ? static_cast<uint32_t>(std::clamp(w, 1.0, max_star_table_side)) : 1u;
    };
    table = Size{side(b.params.resolution.x), side(b.params.resolution.y)};
  }
  // Made even when there are no stars, because the draw binds `star_tex` in every frame.
  const WGPUTextureView star_table = sized(gpu, t.stars, table, float_format, "qvstudio.outline.starTable").view.get();
  if (stars) {
    QV_TRY(p.stars.write("params", b.params));
    const Named<WGPUTextureView> textures[] = {{"cell_tex", cells}};
    p.stars.draw_into(frame, star_table, false, Resources{textures, {}, {}});
  }

  // Each cell's block, read by the draw at every pixel of the cell.
  const std::array<Target, 2>& tiles = sized_pair(gpu, t.tiles, {grid.cols, grid.rows}, "qvstudio.outline.tileTable");
  // The tile table has one texel per cell without the lanes, unlike the cell texture it is drawn
  // from.
  QV_TRY(p.tiles.write("params", b.params));
  QV_TRY(p.tiles.write("field", b.field));
  {
    const Named<WGPUTextureView> textures[] = {{"cell_tex", cells}};
    draw_pair(frame, p.tiles, tiles, "qvstudio.outline.tiles", Resources{textures, {}, {}});
  }

  // `look` is written last, although its build was started first. It alone takes the moves block;
  // the tiles are worked out without it.
  QV_TRY(look.write("params", b.params));
  QV_TRY(look.write("field", b.field));
  QV_TRY(look.write("moves", b.moves));
  const Named<WGPUTextureView> textures[] = {{"cell_tex", cells},
                                             {"src", src},
                                             {"star_tex", star_table},
                                             {"tile_colour", tiles[0].view.get()},
                                             {"tile_shape", tiles[1].view.get()}};
  look.draw_into(frame, output.view.get(), false, Resources{textures, {}, {}});
  return {};
}

}  // namespace qv::fx::outline
