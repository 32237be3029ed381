/*
 * Records one contour map frame. The source is reduced into a grid-sized target, four blur draws
 * smooth it by bouncing between two more targets, and a page pass draws the lines and then the
 * instanced marks, both reading the smoothed field. Line and mark programs are made on demand and
 * kept in their page, so later frames reuse them. The order of the draw list is the paint order,
 * and the blocks are written before the first pass is recorded.
 */
#include "render/fx/contour_map/pass.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "contour_map_shaders.h"
#include "render/node/program.h"
#include "render/reuse/reuse.h"
#include "render/shared/contour_cells/contour_cells.h"

namespace qv::fx::contour_map {

namespace {

// Used both by the blur programs and by the textures sized makes. A pipeline's target format has
// to equal that of the view it draws into, so the two must change together.
constexpr WGPUTextureFormat float_format = WGPUTextureFormat_RGBA32Float;
constexpr WGPUTextureFormat half_format = WGPUTextureFormat_RGBA16Float;
constexpr std::string_view base = "qvstudio.fx.contourMap";

constexpr CompiledBundles shader{shaders::contour_map::find, "contourMap"};

// Makes an effect with a single colour target. The names in unfilterable are textures in the
// 32-bit float grid format, which WebGPU cannot filter unless an optional feature is on.
Effect program(const Gpu& gpu, std::string_view path, std::string label, std::optional<std::string> vertex,
               std::string fragment, WGPUTextureFormat format, std::optional<BlendKey> blend,
               const std::vector<std::string>& unfilterable) {
  const ShaderSource& s = shader(path);
  EffectDesc desc;
  desc.targets = {ColorTarget{format, blend, WGPUColorWriteMask_All}};
  desc.label = std::move(label);
  desc.fragment_entry = std::move(fragment);
  return Effect::make(gpu, s.wgsl, s.layout, std::move(desc), std::move(vertex), 1, unfilterable, false);
}

// Takes straight-alpha colour and leaves premultiplied colour in the target. Alpha adds up as
// coverage: 0.5 drawn over 0.5 gives 0.5 + 0.5 * 0.5 = 0.75.
BlendKey over() {
  BlendKey b;
  b.color = {WGPUBlendOperation_Add, WGPUBlendFactor_SrcAlpha, WGPUBlendFactor_OneMinusSrcAlpha};
  b.alpha = {WGPUBlendOperation_Add, WGPUBlendFactor_One, WGPUBlendFactor_OneMinusSrcAlpha};
  return b;
}

// Ignores the source colour and scales what is already there, alpha included: a source alpha of
// 0.25 keeps 0.75 of both.
BlendKey erase() {
  BlendKey b;
  b.color = {WGPUBlendOperation_Add, WGPUBlendFactor_Zero, WGPUBlendFactor_OneMinusSrcAlpha};
  b.alpha = {WGPUBlendOperation_Add, WGPUBlendFactor_Zero, WGPUBlendFactor_OneMinusSrcAlpha};
  return b;
}

struct MarkSpec {
  const char* name;
  const char* vertex;
  const char* fragment;
  bool erases;
};

// Indexed by Mark, so the rows must stay in the order of that enum. The two knockouts share a
// vertex entry and differ in fragment entry and blend.
constexpr MarkSpec mark_specs[] = {{"ticks", "vs_tick", "fs_tick", false},
                                   {"knockout.paint", "vs_knockout", "fs_knockout_paint", false},
                                   {"knockout.erase", "vs_knockout", "fs_knockout_erase", true},
                                   {"glow", "vs_glow", "fs_glow", false},
                                   {"marks", "vs_marker", "fs_marker", false}};

std::string_view lines_path(const Page& p) {
  return p.scale1 ? "fx/contour_map/contourMapLinesScale1.wgsl" : "fx/contour_map/contourMapLinesCanvas.wgsl";
}

std::string_view marks_path(const Page& p) {
  return p.scale1 ? "fx/contour_map/contourMapMarkersScale1.wgsl" : "fx/contour_map/contourMapMarkersCanvas.wgsl";
}

std::string suffix(const Page& p) { return p.scale1 ? ".1" : ""; }

// Without a blend the lines replace what is in the output, so they have to be drawn before the
// marks.
Effect& lines_of(const Gpu& gpu, Page& p) {
  if (!p.lines)
    p.lines = program(gpu, lines_path(p), std::string(base) + ".lines" + suffix(p), std::nullopt, "fs_lines",
                      half_format, std::nullopt, {"field"});
  return *p.lines;
}

Effect& mark_of(const Gpu& gpu, Page& p, Mark m) {
  // The slots sit in a fixed array inside the page, so filling one does not move another; draw
  // relies on this when it keeps pointers to several.
  std::optional<Effect>& slot = p.mark_programs[m];
  if (!slot) {
    const MarkSpec& s = mark_specs[m];
    slot = program(gpu, marks_path(p), std::string(base) + "." + s.name + suffix(p), s.vertex, s.fragment,
                   half_format, s.erases ? erase() : over(), {"field"});
  }
  return *slot;
}

void sized(Gpu& gpu, std::optional<Target>& slot, Size size, std::string_view label) {
  if (slot && slot->size == size) return;
  // Lets go of the old texture before asking for its replacement, so the slot does not keep both
  // alive at once.
  slot.reset();
  slot = gpu.texture(size, float_format, label);
}

}  // namespace

Programs make_programs(Gpu& gpu) {
  // The four legs run the same shader and entry; what sets them apart is the block draw writes to
  // each, matched by index.
  const auto blur = [&](const char* leg) {
    return program(gpu, "fx/contour_map/contourMapBlur.wgsl", std::string(base) + ".blur." + leg, std::nullopt,
                   "fs_blur", float_format, std::nullopt, {"cells"});
  };
  Programs p{shared::contour_cells_program(gpu, std::string(base) + ".cells"),
             {blur("h1"), blur("v1"), blur("h2"), blur("v2")},
             Page{false, {}, {}},
             Page{true, {}, {}}};
  return p;
}

std::vector<Draw> draw_list(double ticks, double glow, double heroes, double paper_opacity, double mark_instances,
                            double tick_instances) {
  // Clamps first because converting an out-of-range double to uint32_t is undefined. The fraction
  // is dropped, so 12.9 gives 12. NaN fails the > 0 tests below and does not get here.
  const auto count = [](double n) { return static_cast<uint32_t>(std::clamp(n, 0.0, 4294967295.0)); };
  std::vector<Draw> list;
  if (ticks > 0 && tick_instances > 0) list.push_back({Mark::ticks, count(tick_instances)});
  if (mark_instances > 0) {
    list.push_back({paper_opacity > 0 ? Mark::knockout_paint : Mark::knockout_erase, count(mark_instances)});
    // An infinite heroes does not ask for a glow by itself, but a positive glow still does.
    if (glow > 0 || (heroes > 0 && std::isfinite(heroes))) list.push_back({Mark::glow, count(mark_instances)});
    list.push_back({Mark::marks, count(mark_instances)});
  }
  return list;
}

Result<void> draw(Gpu& gpu, Programs& p, Targets& t, Frame& frame, const Inputs& in, const Target& output, Size grid,
                  const std::vector<Draw>& list, const Blocks& b) {
  Page& page = in.source->size == output.size ? p.raster : p.canvas;
  Effect& lines = lines_of(gpu, page);
  std::vector<Effect*> marks;
  for (const Draw& d : list) marks.push_back(&mark_of(gpu, page, d.mark));

  QV_TRY(p.cells.write("cellParams", b.cells));
  for (size_t i = 0; i < 4; ++i) QV_TRY(p.blurs[i].write("blurParams", b.blurs[i]));
  QV_TRY(lines.write("mapParams", b.map));
  QV_TRY(lines.write("moves", b.moves));
  for (Effect* m : marks) {
    QV_TRY(m->write("mapParams", b.map));
    QV_TRY(m->write("moves", b.moves));
  }

  sized(gpu, t.cells, grid, std::string(base) + ".cellTarget");
  sized(gpu, t.blur_a, grid, std::string(base) + ".blurA");
  sized(gpu, t.blur_b, grid, std::string(base) + ".blurB");
  const WGPUTextureView src = in.source->view.get();
  {
    const Named<WGPUTextureView> textures[] = {{"src", src}};
    p.cells.draw_into(frame, t.cells->view.get(), false, Resources{textures, {}, {}});
  }
  // Leg i reads entry i and writes entry i + 1. A pass cannot sample the texture it renders to,
  // hence the two alternating targets; after four legs the result lies in blur_b, which the page
  // pass reads as its field.
  const WGPUTextureView chain[5] = {t.cells->view.get(), t.blur_a->view.get(), t.blur_b->view.get(),
                                    t.blur_a->view.get(), t.blur_b->view.get()};
  for (size_t i = 0; i < 4; ++i) {
    const Named<WGPUTextureView> textures[] = {{"cells", chain[i]}};
    p.blurs[i].draw_into(frame, chain[i + 1], false, Resources{textures, {}, {}});
  }

  const WGPUTextureView field = t.blur_b->view.get();
  const Named<WGPUTextureView> line_textures[] = {{"field", field}, {"src", src}};
  wgpu::BindGroup line_group = lines.bind(Resources{line_textures, {}, {}});
  const Named<WGPUTextureView> mark_textures[] = {{"field", field}, {"src", src}, {"atlas", in.atlas}};
  const Named<WGPUSampler> samplers[] = {{"atlas_sampler", in.sampler}};
  // Kept in list order and held here until the pass below has been encoded, since marks, groups
  // and list are read with the same index.
  std::vector<wgpu::BindGroup> groups;
  for (Effect* m : marks) groups.push_back(m->bind(Resources{mark_textures, samplers, {}}));
  frame.pass(std::string(base) + ".page", output.view.get(), false, [&](WGPURenderPassEncoder pass) {
    // Three vertices make one triangle for the full-screen lines; the marks take six, two
    // triangles per instance.
    lines.encode(pass, line_group.get(), 3, 1);
    for (size_t i = 0; i < list.size(); ++i) marks[i]->encode(pass, groups[i].get(), 6, list[i].instances);
  });
  return {};
}

}  // namespace qv::fx::contour_map
