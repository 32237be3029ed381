#include "render/fx/riso/pass.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "render/node/program.h"
#include "riso_shaders.h"

namespace qv::fx::riso {

namespace {

constexpr CompiledBundles bundle{shaders::riso::find, "riso"};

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
constexpr ColorTarget centres{WGPUTextureFormat_RG32Float, std::nullopt, WGPUColorWriteMask_All};

}  // namespace

std::vector<float> display_table() {
  std::vector<float> t(display_entries);
  for (size_t i = 0; i < display_entries; ++i) {
    const double x = static_cast<double>(i) / 4096.0;
    t[i] = static_cast<float>(x > 0.0031308 ? 1.055 * std::pow(x, 1 / 2.4) - 0.055 : 12.92 * x);
  }
  return t;
}

wgpu::Buffer make_display_table(Gpu& gpu) {
  const std::vector<float> t = display_table();
  wgpu::Buffer b = gpu.buffer(t.size() * sizeof(float), WGPUBufferUsage_Storage | WGPUBufferUsage_CopyDst,
                              "qvstudio.riso.soundDisplay");
  wgpuQueueWriteBuffer(gpu.queue(), b.get(), 0, t.data(), t.size() * sizeof(float));
  return b;
}

Effect make_cells_program(Gpu& gpu, int plate) {
  return program(gpu, "fx/riso/risoCells.wgsl", cells_labels[plate == 2 ? 1 : 0], "fs_riso_cells",
                 {working, centres}, {});
}

Effect make_composite_program(Gpu& gpu, bool canvas) {
  const std::vector<std::string> unfilterable = {"centres1", "centres2"};
  return canvas ? program(gpu, "fx/riso/risoCanvas.wgsl", canvas_label, "fs_riso", {working}, unfilterable)
                : program(gpu, "fx/riso/riso.wgsl", composite_label, "fs_riso", {working}, unfilterable);
}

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
  const WGPUTextureView views[] = {maps.cells.view.get(), maps.centres.view.get()};
  frame.pass_attachments(program.label(), views, std::nullopt, false,
                         [&](WGPURenderPassEncoder pass) { program.encode(pass, group.get(), 3, 1); });
  return {};
}

Result<void> draw_composite(Effect& program, Frame& frame, const Target& source, const Target& output,
                            const CellMaps& maps1, const CellMaps& maps2, const blocks::RisoParams& params,
                            const Motion& motion, WGPUBuffer table) {
  QV_TRY(program.write("params", params));
  QV_TRY(program.write("moves", motion.moves));
  QV_TRY(program.write("field", motion.field));
  const Named<WGPUTextureView> textures[] = {{"src", source.view.get()},
                                             {"cells1", maps1.cells.view.get()},
                                             {"cells2", maps2.cells.view.get()},
                                             {"centres1", maps1.centres.view.get()},
                                             {"centres2", maps2.centres.view.get()}};
  const Named<WGPUBuffer> buffers[] = {{"risoDisplayTable", table}};
  program.draw_into(frame, output.view.get(), false, Resources{textures, {}, buffers});
  return {};
}

}  // namespace qv::fx::riso
