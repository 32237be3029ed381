#include "render/fx/drift_lines/pass.h"

#include <cmath>
#include <string>

#include "drift_lines_shaders.h"
#include "render/node/program.h"

namespace qv::fx::drift_lines {

namespace {

const ShaderSource& bundle(std::string_view module) {
  const std::string path = "fx/drift_lines/" + std::string(module) + ".wgsl";
  return compiled_in(shaders::drift_lines::find(path), "driftLines", path);
}

// A kernel: a fragment program over an r8unorm work target whose colour is
// never read (or, for the warm-up table, over the table it writes).
Effect kernel(Gpu& gpu, std::string_view module, std::string_view label,
              WGPUTextureFormat format = WGPUTextureFormat_R8Unorm, const std::vector<std::string>& unfilterable = {}) {
  const ShaderSource& s = bundle(module);
  EffectDesc desc;
  desc.label = "qvstudio.fx.driftLines." + std::string(label);
  desc.targets = {ColorTarget{format, std::nullopt, WGPUColorWriteMask_All}};
  return Effect::make(gpu, s.wgsl, s.layout, std::move(desc), std::nullopt, 1, unfilterable, false);
}

Effect plate(Gpu& gpu) {
  const ShaderSource& s = bundle("driftPlate");
  EffectDesc desc;
  desc.label = "qvstudio.fx.driftLines.plate";
  desc.targets = {ColorTarget{WGPUTextureFormat_RGBA16Float, std::nullopt, WGPUColorWriteMask_All}};
  return Effect::make(gpu, s.wgsl, s.layout, std::move(desc), std::nullopt, 1, {}, false);
}

Effect dots(Gpu& gpu) {
  const ShaderSource& s = bundle("driftDots");
  const BlendComponentKey over{WGPUBlendOperation_Add, WGPUBlendFactor_One, WGPUBlendFactor_OneMinusSrcAlpha};
  EffectDesc desc;
  desc.label = "qvstudio.fx.driftLines.dots";
  desc.targets = {ColorTarget{WGPUTextureFormat_RGBA16Float, BlendKey{over, over}, WGPUColorWriteMask_All}};
  desc.fragment_entry = "fs_dot";
  return Effect::make(gpu, s.wgsl, s.layout, std::move(desc), std::string("vs_dot"), 1, {}, false);
}

}  // namespace

Size warmup_table_size(double width, double pixel_scale, double rows) {
  // The last place is the first whose x reaches width - pixel scale (with
  // a place to spare), so every place past it clamps to the same x.
  // A picture narrower than one pixel scale gets none: its clamp would run
  // backwards.
  if (!(width >= pixel_scale)) return {1, 1};
  const double places = std::ceil((width - pixel_scale) / pixel_scale) + 2;
  if (!(places >= 2 && places <= max_table_side && rows >= 1 && rows <= max_table_side)) return {1, 1};
  return {static_cast<uint32_t>(places), static_cast<uint32_t>(rows)};
}

uint32_t dot_instances(uint32_t dots) { return dots / dots_per_instance + (dots % dots_per_instance != 0); }

std::vector<Effect*> Programs::all() {
  std::vector<Effect*> list{&histogram, &resolve, &warmup, &warmup_finalize, &plate, &dots, &warmup_table};
  for (Batch& b : batches) list.insert(list.end(), {&b.reset, &b.update, &b.finalize, &b.spawn});
  return list;
}

std::vector<Batch> make_batches(Gpu& gpu, size_t first, size_t last) {
  std::vector<Batch> list;
  for (size_t i = first; i < last; ++i) {
    const std::string n = std::to_string(i);
    list.push_back(Batch{kernel(gpu, "driftReset", "reset." + n), kernel(gpu, "driftUpdate", "update." + n),
                         kernel(gpu, "driftFinalize", "finalize." + n), kernel(gpu, "driftSpawn", "spawn." + n)});
  }
  return list;
}

Programs make_programs(Gpu& gpu) {
  // Each program builds the variant a frame asks for when it first does:
  // building all four at once made the first frame wait for, and hold the
  // compile memory of, variants it never draws with.
  return Programs{kernel(gpu, "driftHistogram", "histogram"),
                  kernel(gpu, "driftResolve", "resolve"),
                  kernel(gpu, "driftWarmup", "warmup", WGPUTextureFormat_R8Unorm, {"desired"}),
                  kernel(gpu, "driftFinalize", "warmupFinalize"),
                  plate(gpu),
                  dots(gpu),
                  kernel(gpu, "driftWarmupTable", "warmupTable", WGPUTextureFormat_R32Float),
                  make_batches(gpu, 0, 8)};
}

}  // namespace qv::fx::drift_lines
