/*
 * Records the passes of one mosaic frame. The picture is reduced to a texel per cell, then to tone
 * and on/off state per cell, then to one texel per column for melting; the plate and the marks
 * read these results and are painted into a work target, which a last pass turns into the output.
 * The order is fixed, because a pass reads what the one before it wrote. Work targets and program
 * sets are kept between frames and rebuilt or added when a size or sample count calls for it.
 */
#include "render/fx/scatter_mosaic/pass.h"

#include <string>

#include "render/node/program.h"
#include "render/reuse/reuse.h"
#include "scatter_mosaic_shaders.h"

namespace qv::fx::scatter_mosaic {

namespace {

const ShaderSource& source_of(std::string_view file) {
  // The directory prefix is part of the key the shader table is searched by, so it has to match
  // the names the shaders were embedded under.
  const std::string path = "fx/scatter_mosaic/" + std::string(file);
  return compiled_in(shaders::scatter_mosaic::find(path), "scatterMosaic", path);
}

// Builds a full-frame pass with a single sample and a half-float target.
Effect analysis(Gpu& gpu, std::string_view file, std::string_view part, std::string entry) {
  const ShaderSource& s = source_of(file);
  EffectDesc desc;
  desc.targets = {ColorTarget{WGPUTextureFormat_RGBA16Float, std::nullopt, WGPUColorWriteMask_All}};
  desc.label = "qvstudio.scatterMosaic." + std::string(part);
  desc.fragment_entry = std::move(entry);
  return Effect::make(gpu, s.wgsl, s.layout, std::move(desc), std::nullopt, 1, {}, false);
}

// Builds a program for the multisampled picture pass. Without a vertex entry, as for the plate,
// the default vertex stage is used.
shared::Program geometry(Gpu& gpu, std::string_view file, std::string label, std::optional<std::string> vertex,
                         std::string fragment, uint32_t samples) {
  const ShaderSource& s = source_of(file);
  shared::ProgramParts parts;
  parts.label = std::move(label);
  // No blend state is given, so a later mark replaces what lies below it instead of mixing with
  // it.
  parts.targets = {ColorTarget{WGPUTextureFormat_RGBA16Float, std::nullopt, WGPUColorWriteMask_All}};
  parts.vertex_entry = std::move(vertex);
  parts.fragment_entry = std::move(fragment);
  return shared::Program::build(gpu, s.wgsl, s.layout, std::move(parts), samples, {});
}

}  // namespace

// The analysis passes do not depend on the sample count and are built at once; plate and marks
// wait for programs_at.
Passes::Passes(Gpu& gpu)
    : cells_(analysis(gpu, "scatterMosaicCells.wgsl", "cells", "fs_cells")),
      field_(analysis(gpu, "scatterMosaicField.wgsl", "field", "fs_field")),
      melt_(analysis(gpu, "scatterMosaicMelt.wgsl", "melt", "fs_melt")),
      resolve_(analysis(gpu, "scatterMosaicResolve.wgsl", "resolve", "fs_resolve")),
      sampler_(linear_sampler(gpu)) {}

// Finds the set for a sample count or builds it. Sets stay until Passes is destroyed, and since
// the vector holds pointers, a returned reference stays valid when another set is added.
ProgramSet& Passes::programs_at(Gpu& gpu, uint32_t samples) {
  for (auto& set : sets_)
    if (set->samples == samples) return *set;
  const std::string n = std::to_string(samples);
  auto set = std::make_unique<ProgramSet>(ProgramSet{
      samples, geometry(gpu, "scatterMosaicPlate.wgsl", "qvstudio.scatterMosaic.plate." + n, std::nullopt, "fs_plate",
                        samples),
      {}});
  // The position in family_names becomes the family number: draw uses it for the plan block and
  // for the instance count, so the two orders have to agree.
  for (std::string_view family : family_names)
    set->marks.push_back(geometry(gpu, "scatterMosaicMarks.wgsl",
                                  "qvstudio.scatterMosaic." + std::string(family) + "." + n, "vs_mark", "fs_mark",
                                  samples));
  sets_.push_back(std::move(set));
  return *sets_.back();
}

// Keeps the texture while its size is unchanged. The reference points into the slot, so it is good
// until a later call replaces that slot's texture; old contents are not cleared here.
const Target& Passes::ensure(Gpu& gpu, std::optional<Target>& slot, Size size, std::string_view name) {
  if (!slot || !(slot->size == size)) {
    // The slot lets go of the old texture before the new one is created, so it does not hold both.
    slot.reset();
    slot = gpu.texture(size, WGPUTextureFormat_RGBA16Float, "qvstudio.scatterMosaic." + std::string(name));
  }
  return *slot;
}

Result<void> Passes::draw(Gpu& gpu, Frame& frame, const Target& picture, const Target& output, const Layout& l,
                          double pixel_scale, const Blocks& b) {
  const WGPUTextureView src = picture.view.get();
  const Target& cells = ensure(gpu, cells_target_, {l.cols, l.rows}, "cells");
  QV_TRY(cells_.write("sm", b.sm));
  {
    const Named<WGPUTextureView> textures[] = {{"src", src}};
    const Named<WGPUSampler> samplers[] = {{"src_sampler", sampler_.get()}};
    cells_.draw_into(frame, cells.view.get(), false, Resources{textures, samplers, {}});
  }
  const Target& field = ensure(gpu, field_target_, {l.cols, l.rows}, "field");
  QV_TRY(field_.write("sm", b.sm));
  {
    const Named<WGPUTextureView> textures[] = {{"cells", cells.view.get()}};
    field_.draw_into(frame, field.view.get(), false, Resources{textures, {}, {}});
  }
  // One texel for each column, in a single row.
  const Target& melt = ensure(gpu, melt_target_, {l.cols, 1}, "melt");
  QV_TRY(melt_.write("sm", b.sm));
  {
    const Named<WGPUTextureView> textures[] = {{"field", field.view.get()}};
    melt_.draw_into(frame, melt.view.get(), false, Resources{textures, {}, {}});
  }

  const Target& pic = ensure(gpu, picture_target_, output.size, "picture");
  // The sample count has to be known before the programs are chosen, because a pipeline must match
  // the sample count of the target it draws into.
  const uint32_t samples = antialias_.target(gpu, pic, pixel_scale);
  ProgramSet& set = programs_at(gpu, samples);
  QV_TRY(set.plate.write("sm", b.sm));
  const Named<WGPUTextureView> plate_textures[] = {{"src", src}};
  wgpu::BindGroup plate_group = set.plate.bind(Resources{plate_textures, {}, {}});

  const uint32_t per_cell = l.cols * l.rows;
  // Instances per family, by family number. Chunks start on every second cell, so a grid of 5 by 4
  // has 3 * 2 = 6 chunk instances against 20 for the others; instances without a mark are culled
  // later.
  const uint32_t counts[5] = {per_cell, per_cell, l.chunk_cols * l.chunk_rows, per_cell, per_cell};
  // Holds the bind groups until the pass below has been recorded.
  std::vector<wgpu::BindGroup> groups;
  const Named<WGPUTextureView> mark_textures[] = {
      {"src", src}, {"cells", cells.view.get()}, {"field", field.view.get()}, {"melt_tex", melt.view.get()}};
  for (size_t k = 0; k < set.marks.size(); ++k) {
    shared::Program& m = set.marks[k];
    blocks::MarkParams plan;
    // The family number tells the shared shader which marks to place, and the chunk columns let it
    // turn an instance index into a cell.
    plan.plan = {static_cast<double>(k), static_cast<double>(l.chunk_cols), 0, 0};
    QV_TRY(m.write("sm", b.sm));
    QV_TRY(m.write("mark", plan));
    QV_TRY(m.write("moves", b.moves));
    QV_TRY(m.write("fieldMotion", b.field));
    groups.push_back(m.bind(Resources{mark_textures, {}, {}}));
  }
  // The plate goes first, as one triangle, and the families follow in order with two triangles per
  // instance, so later families cover earlier ones.
  antialias_.pass(frame, pic, "qvstudio.scatterMosaic.picture", [&](WGPURenderPassEncoder pass) {
    set.plate.encode(pass, plate_group.get(), 3, 1);
    for (size_t k = 0; k < set.marks.size(); ++k) set.marks[k].encode(pass, groups[k].get(), 6, counts[k]);
  });
  // This has to come before the last pass, which samples the resolved picture.
  antialias_.resolve(gpu, frame, pic);

  const Named<WGPUTextureView> textures[] = {{"picture", pic.view.get()}};
  resolve_.draw_into(frame, output.view.get(), false, Resources{textures, {}, {}});
  return {};
}

}  // namespace qv::fx::scatter_mosaic
