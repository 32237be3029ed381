#include "render/fx/quadtree_zoom/pass.h"

#include <algorithm>
#include <cmath>

#include "quadtree_zoom_shaders.h"
#include "render/fx/quadtree_zoom/params.h"
#include "render/node/program.h"

namespace qv::fx::quadtree_zoom {

namespace {

constexpr std::string_view boxes_path = "fx/quadtree_zoom/quadtreeZoomBoxes.wgsl";

constexpr CompiledBundles bundle{shaders::quadtree_zoom::find, "quadtreeZoom"};

// The shader asks about levels 0 .. maxDepth - 2 (a level more than that is
// held but never read; a level fewer is worked out in place).
constexpr int max_levels = static_cast<int>(max_depth) - 1;

// The "treeTable" of a frame over a source of `source`: the levels whose
// boxes the shader may ask about and that fit in the table, none when no
// level does (values that are not finite, a grid too large).
blocks::Vec4F32 tree_table(Gpu& gpu, const shared::CellTable& table, const blocks::QuadtreeZoomParams& p,
                           Size source) {
  blocks::Vec4F32 t;
  t.value = {1, 1, 0, 1};
  const double w = source.width, h = source.height;
  const bool same = static_cast<float>(p.common1.x) == static_cast<float>(w) &&
                    static_cast<float>(p.common1.y) == static_cast<float>(h);
  const double max_box = static_cast<float>(same ? p.tree3.x : p.hdr.z);
  const double min_box = static_cast<float>(same ? p.tree2.w : p.hdr.w);
  const double depth = static_cast<float>(p.tree0.x);
  for (double v : {max_box, min_box, depth})
    if (!std::isfinite(v)) return t;
  if (!(max_box > 0) || !(w >= 1 && h >= 1)) return t;
  const double columns = std::max(1.0, std::ceil(w / max_box)), rows = std::max(1.0, std::ceil(h / max_box));
  // A level the shader may reach: its boxes are above the minimum size (a
  // little slack for the shader's f32 sizes; a level held but never read
  // costs only its pass).
  double side = std::min(w / columns, h / rows);
  int levels = 0;
  for (int d = 0; d < max_levels && d + 1 < depth && side > min_box * (1 - 1e-6); ++d, side *= 0.5) {
    const double across = columns * std::ldexp(1.0, d), down = rows * (std::ldexp(1.0, d + 1) - 1);
    if (!table.fits(gpu, across, down)) break;
    levels = d + 1;
  }
  if (levels == 0) return t;
  t.value = {columns, rows, static_cast<double>(levels), columns * std::ldexp(1.0, levels - 1)};
  return t;
}

}  // namespace

shared::TablePrograms make_programs(Gpu& gpu) {
  return shared::table_programs(gpu, bundle(boxes_path), "fs_quadtreeZoom_boxes", bundle(program_path),
                                program_label, sizeof(float));
}

Result<void> draw(Gpu& gpu, shared::TablePrograms& programs, Frame& frame, const Target& source,
                  const StepClock& clock, const Target& output, const Blocks& b, bool table_on) {
  blocks::Vec4F32 t;
  t.value = {1, 1, 0, 1};
  if (table_on) t = tree_table(gpu, programs.table, b.params, source.size);
  const bool filled = t.value.z > 0;
  const auto across = static_cast<uint32_t>(t.value.w);
  const auto down = static_cast<uint32_t>(t.value.y * (std::ldexp(1.0, static_cast<int>(t.value.z)) - 1));
  programs.table.size_for(gpu, across, std::max<uint32_t>(1, down));
  QV_TRY(programs.pixels.write("params", b.params));
  QV_TRY(programs.pixels.write("moves", b.moves));
  QV_TRY(programs.pixels.write("treeTable", t));
  if (filled) {
    QV_TRY(programs.cells.write("params", b.params));
    QV_TRY(programs.cells.write("treeTable", t));
  }
  const Target& picture = clock.picture ? *clock.picture : source;
  const Named<WGPUTextureView> textures[] = {{"src", source.view.get()}, {"picture", picture.view.get()}};
  const Named<WGPUBuffer> buffers[] = {{"boxTable", programs.table.buffer()}};
  const Resources resources{textures, {}, buffers};
  if (filled) programs.cells.draw_into(frame, programs.table.grid(), false, resources);
  programs.pixels.draw_into(frame, output.view.get(), false, resources);
  return {};
}

}  // namespace qv::fx::quadtree_zoom
