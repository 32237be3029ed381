/*
 * Builds the riso programs, sizes and creates their textures, and records the cell, paper and
 * composite draws of a frame. Data runs one way: the cell passes fill cell and centre maps, the
 * paper passes fill lattice, grain and colour pictures, and draw_composite binds them all beside
 * the source to write the output. Uniform values belong to the Effect, so each draw function
 * writes its blocks before it encodes, and a failed write returns before that draw. No frame state
 * is kept here: the caller holds the programs and the maps and remembers which pictures are
 * already drawn.
 */
#include "render/fx/riso/pass.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "render/node/program.h"
#include "riso_shaders.h"

namespace qv::fx::riso {

namespace {

constexpr CompiledBundles bundle{shaders::riso::find, "riso"};

// `unfilterable` names the texture bindings that hold 32-bit float texels. WebGPU lets a filtering
// sample type read those only with an optional feature, so a new binding of such a format has to
// be listed here too.
Effect program(Gpu& gpu, std::string_view path, std::string_view label, std::string_view entry,
               std::vector<ColorTarget> targets, const std::vector<std::string>& unfilterable) {
  const ShaderSource& s = bundle(path);
  EffectDesc desc;
  desc.targets = std::move(targets);
  desc.label = std::string(label);
  desc.fragment_entry = std::string(entry);
  return Effect::make(gpu, s.wgsl, s.layout, std::move(desc), std::nullopt, 1, unfilterable, false);
}

constexpr ColorTarget working{WGPUTextureFormat_RGBA16Float, std::nullopt, WGPUColorWriteMask_All};
constexpr ColorTarget centres{centre_format, std::nullopt, WGPUColorWriteMask_All};

}  // namespace

std::vector<float> display_table() {
  // 4096 steps need 4097 ends: interpolation from entry 4095 still reads entry 4096, which is 1.
  std::vector<float> t(display_entries);
  for (size_t i = 0; i < display_entries; ++i) {
    const double x = static_cast<double>(i) / 4096.0;
    // The straight part serves entries 0 to 12 (12 / 4096 = 0.00293 gives 0.0379); from entry 13
    // on the power curve takes over.
    t[i] = static_cast<float>(x > 0.0031308 ? 1.055 * std::pow(x, 1 / 2.4) - 0.055 : 12.92 * x);
  }
  return t;
}

wgpu::Buffer make_display_table(Gpu& gpu) {
  const std::vector<float> t = display_table();
  wgpu::Buffer b = gpu.buffer(t.size() * sizeof(float), WGPUBufferUsage_Storage | WGPUBufferUsage_CopyDst,
                              "qvstudio.riso.soundDisplay");
  // The queue copies the data before the call returns, so the local vector may go out of scope.
  wgpuQueueWriteBuffer(gpu.queue(), b.get(), 0, t.data(), t.size() * sizeof(float));
  return b;
}

// Any plate but 2 takes the first label. The target order, cell map then centre map, has to match
// the view order in draw_cells.
Effect make_cells_program(Gpu& gpu, int plate) {
  return program(gpu, "fx/riso/risoCells.wgsl", cells_labels[plate == 2 ? 1 : 0], "fs_riso_cells",
                 {working, centres}, {});
}

Effect make_composite_program(Gpu& gpu, bool canvas) {
  const std::vector<std::string> unfilterable = {"centres1", "centres2", "paperLattices", "paperGrains",
                                                 "paperColours"};
  return canvas ? program(gpu, "fx/riso/risoCanvas.wgsl", canvas_label, "fs_riso", {working}, unfilterable)
                : program(gpu, "fx/riso/riso.wgsl", composite_label, "fs_riso", {working}, unfilterable);
}

// Evaluates each lattice's two linear forms at the corners of the paper and keeps the lowest value
// as origin. One picture holds all four lattices, so its size is the largest extent per axis.
PaperLattices paper_lattices(Size output, double ps) {
  const double x = static_cast<double>(output.width) / ps + 1, y = static_cast<double>(output.height) / ps + 1;
  // Each lattice coordinate is a x + b y + c over [0, x] x [0, y]: its
  // extremes lie at the corners.
  struct Form {
    double a, b, c;
  };
  // The coefficients and offsets are those inside the floor calls of n2 to n5 in the model's
  // paper_color; a change there has to be made here. Row order decides which lane of `fibres` and
  // `stains` an origin lands in.
  const Form forms[4][2] = {{{0.08, 0.35, 0}, {-0.35, 0.08, 0}},
                            {{0.35, 0.08, 0}, {-0.08, 0.35, 0}},
                            {{0.01, 0, 0}, {0, 0.01, 0}},
                            {{0.004, 0, 10}, {0, 0.004, -10}}};
  double origins[4][2] = {};
  double extent[2] = {1, 1};
  bool finite = true;
  for (int l = 0; l < 4; ++l) {
    for (int d = 0; d < 2; ++d) {
      const Form& f = forms[l][d];
      double lo = f.c, hi = f.c;
      for (double cx : {0.0, x})
        for (double cy : {0.0, y}) {
          lo = std::min(lo, f.a * cx + f.b * cy + f.c);
          hi = std::max(hi, f.a * cx + f.b * cy + f.c);
        }
      // A 1000 x 1000 output at pixel scale 1 gives x = y = 1001. The first form's second axis
      // runs from -350.35 to 80.08, so its origin is -351 - 1 = -352 and its extent 80 + 2 + 352 =
      // 434. An infinite bound leaves the origin at 0 and clears `covers`.
      origins[l][d] = std::isfinite(lo) ? std::floor(lo) - 1 : 0;
      if (std::isfinite(hi)) extent[d] = std::max(extent[d], std::floor(hi) + 2 - origins[l][d]);
      finite = finite && std::isfinite(lo) && std::isfinite(hi);
    }
  }
  PaperLattices p;
  p.fibres.value = {origins[0][0], origins[0][1], origins[1][0], origins[1][1]};
  p.stains.value = {origins[2][0], origins[2][1], origins[3][0], origins[3][1]};
  // Past 2048 texels a side (tiny pixel scales) the rest is worked out
  // where it is read.
  p.size = {static_cast<uint32_t>(std::clamp(extent[0], 1.0, 2048.0)),
            static_cast<uint32_t>(std::clamp(extent[1], 1.0, 2048.0))};
  p.covers = finite && extent[0] <= 2048 && extent[1] <= 2048;
  return p;
}

// One shader serves pictures of several formats, and a pipeline is fixed to its target's format,
// hence the parameter.
Effect make_paper_program(Gpu& gpu, WGPUTextureFormat format) {
  return program(gpu, "fx/riso/risoPaper.wgsl", "qvstudio.fx.riso.paper", "fs_riso_paper",
                 {ColorTarget{format, std::nullopt, WGPUColorWriteMask_All}},
                 {"lattices", "grains"});
}

Size paper_grains_size(Size output, double ps) {
  // Document pixels run to floor(side / ps); one of margin.
  const auto side = [&](uint32_t s) {
    // A side of 1920 at scale 2 gives 962 texels. At scale 1 a side of 4094 just fits in 4096,
    // while 4095 asks for 4097 and is cut.
    const double n = std::floor(static_cast<double>(s) / ps) + 2;
    return static_cast<uint32_t>(std::isfinite(n) ? std::clamp(n, 1.0, 4096.0) : 1.0);
  };
  return {side(output.width), side(output.height)};
}

Result<void> draw_paper(Effect& program, Frame& frame, const Target& picture, const PaperPictures& pictures,
                        const PaperLattices& lattices, PaperFill fill, const PaperTone& tone,
                        std::function<void()> drawn) {
  QV_TRY(program.write("fibreOrigins", lattices.fibres));
  QV_TRY(program.write("stainOrigins", lattices.stains));
  // The fill reaches the shader as a number: 0 lattices, 1 grains, 2 colours.
  const double code = fill == PaperFill::lattices ? 0 : fill == PaperFill::grains ? 1 : 2;
  blocks::Vec4F32 mode;
  mode.value = {code, static_cast<double>(tone.output.width), static_cast<double>(tone.output.height), tone.ps};
  QV_TRY(program.write("grain", mode));
  blocks::Vec4F32 paper;
  paper.value = tone.paper;
  QV_TRY(program.write("paperTone", paper));
  // A picture being filled is not read: the other one stands in for it.
  const WGPUTextureView l = pictures.lattices.view.get(), g = pictures.grains.view.get();
  // WebGPU forbids sampling a texture in the pass that renders to it. A colours fill reads both
  // real pictures, so their own fills have to be recorded before it.
  const Named<WGPUTextureView> textures[] = {{"lattices", fill == PaperFill::lattices ? g : l},
                                             {"grains", fill == PaperFill::grains ? l : g}};
  const bool ready = program.variants().for_draw(program.variant_for_draw()) != nullptr;
  program.draw_into(frame, picture.view.get(), false, Resources{textures, {}, {}});
  // `drawn` runs after this function has returned, so it must not capture the caller's locals by
  // reference.
  if (ready) frame.after_submit(std::move(drawn));
  return {};
}

// A 100 x 50 slot asked for 80 x 60 becomes 100 x 60. Replacement drops the old texels and ends
// the old Target, so references to it are taken only after the last call for that slot.
void ensure_cells(Gpu& gpu, std::optional<Target>& slot, uint32_t columns, uint32_t rows, std::string_view name,
                  WGPUTextureFormat format) {
  if (slot && slot->size.width >= columns && slot->size.height >= rows) return;
  Size size{columns, rows};
  if (slot) size = {std::max(slot->size.width, columns), std::max(slot->size.height, rows)};
  slot.reset();
  slot = gpu.texture(size, format, "qvstudio.riso." + std::string(name));
}

Result<void> draw_cells(Effect& program, Frame& frame, const Target& source, const CellMaps& maps,
                        const blocks::RisoCellsParams& cells, const Motion& motion, WGPUBuffer table) {
  QV_TRY(program.write("cells", cells));
  QV_TRY(program.write("moves", motion.moves));
  QV_TRY(program.write("field", motion.field));
  const Named<WGPUTextureView> textures[] = {{"src", source.view.get()}};
  const Named<WGPUBuffer> buffers[] = {{"risoDisplayTable", table}};
  wgpu::BindGroup group = program.bind(Resources{textures, {}, buffers});
  // Attachments of one pass must share a size, which is why a centre map is requested at its cell
  // map's actual size.
  const WGPUTextureView views[] = {maps.cells.view.get(), maps.centres.view.get()};
  frame.pass_attachments(program.label(), views, std::nullopt, false,
                         [&](WGPURenderPassEncoder pass) { program.encode(pass, group.get(), 3, 1); });
  return {};
}

Result<void> draw_composite(Effect& program, Frame& frame, const Target& source, const Target& output,
                            const CellMaps& maps1, const CellMaps& maps2, const blocks::RisoParams& params,
                            const Motion& motion, WGPUBuffer table, const Target& paper,
                            const PaperLattices& lattices, const Target& grains, const Target* colours) {
  QV_TRY(program.write("params", params));
  QV_TRY(program.write("moves", motion.moves));
  QV_TRY(program.write("field", motion.field));
  QV_TRY(program.write("fibreOrigins", lattices.fibres));
  QV_TRY(program.write("stainOrigins", lattices.stains));
  blocks::Vec4F32 cover;
  // The first lane says that the lattice picture covers the paper, the second that a colour
  // picture is bound.
  cover.value = {lattices.covers ? 1.0 : 0.0, colours ? 1.0 : 0.0, 0, 0};
  QV_TRY(program.write("paperCover", cover));
  // Each binding needs a view even when unused: without colours the grain picture fills the slot,
  // and the second lane of `cover` is 0.
  const Named<WGPUTextureView> textures[] = {{"src", source.view.get()},
                                             {"cells1", maps1.cells.view.get()},
                                             {"cells2", maps2.cells.view.get()},
                                             {"centres1", maps1.centres.view.get()},
                                             {"centres2", maps2.centres.view.get()},
                                             {"paperLattices", paper.view.get()},
                                             {"paperGrains", grains.view.get()},
                                             {"paperColours", (colours ? *colours : grains).view.get()}};
  const Named<WGPUBuffer> buffers[] = {{"risoDisplayTable", table}};
  program.draw_into(frame, output.view.get(), false, Resources{textures, {}, buffers});
  return {};
}

}  // namespace qv::fx::riso
