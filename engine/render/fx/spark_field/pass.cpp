/*
 * Turns the effect's pass names into GPU programs and render targets, creating each on first
 * request and keeping it under its name. A program request looks the name up in a fixed table,
 * then among the blur, look part and glow names, and builds the program from shader text compiled
 * into the binary. A target request hands back the kept texture until the size or format asked for
 * changes. Programs fix their output format when built, so a target must be requested in the
 * format of the pass that draws into it.
 */
#include "render/fx/spark_field/pass.h"

#include <optional>
#include <vector>

#include "base/fault.h"
#include "render/node/program.h"
#include "spark_field_shaders.h"

namespace qv::fx::spark_field {

namespace {

struct Row {
  std::string_view name, module, entry;
  WGPUTextureFormat format;
  bool blend;
};

constexpr WGPUTextureFormat rgba16 = WGPUTextureFormat_RGBA16Float;

// The stardust entries ending in "First" differ from their partners in not blending: they
// overwrite what the target holds, so they suit only the first draw.
constexpr Row table[] = {
    {"display", "display", "fs_display", WGPUTextureFormat_RGBA8Unorm, false},
    {"cutMatte", "cutMatte", "fs_cut", WGPUTextureFormat_R8Unorm, false},
    {"guideSeed", "guideSeed", "fs_seed", rgba16, false},
    {"guideCoef", "guideCoef", "fs_coef", rgba16, false},
    {"guideFinal", "guideFinal", "fs_final", WGPUTextureFormat_R8Unorm, false},
    {"prep", "prep", "fs_prep", rgba16, false},
    {"sky", "emberSky", "fs_sky", rgba16, false},
    {"cells", "emberCells", "fs_cells", rgba16, false},
    {"ember", "emberSplat", "fs_splat", rgba16, true},
    {"stardust", "stardust", "fs_stardust", rgba16, true},
    {"stardustWhole", "stardust", "fs_stardustWhole", rgba16, true},
    {"stardustFirst", "stardust", "fs_stardustFirst", rgba16, false},
    {"stardustWholeFirst", "stardust", "fs_stardustWholeFirst", rgba16, false},
    {"stars", "stardustStars", "fs_stars", WGPUTextureFormat_RGBA32Float, false},
    {"prism", "prism", "fs_prism", rgba16, true},
    {"prismBand", "prismBand", "fs_band", rgba16, false},
    {"prismDots", "prismDots", "fs_dots", rgba16, false},
    {"phosphor", "phosphor", "fs_phosphor", rgba16, true},
    {"dustfall", "dustfall", "fs_dustfall", rgba16, true},
    {"dustfallVeil", "dustfallVeil", "fs_veil", WGPUTextureFormat_RG16Float, false},
    {"phosphorCells", "phosphorCells", "fs_cells", WGPUTextureFormat_RG16Float, false},
    {"light", "light", "fs_light", rgba16, false},
    {"composite", "composite", "fs_composite", rgba16, false},
    {"blur", "blur", "fs_blur", rgba16, false},
};

constexpr std::string_view blur_names[] = {"midH", "midV", "wideH", "wideV", "guideH", "guideV", "coefH", "coefV"};
constexpr std::string_view look_parts[] = {"emberPart", "stardustPart", "dustfallPart", "phosphorPart", "prismPart"};

std::optional<Row> row_of(std::string_view name) {
  for (const Row& r : table)
    if (r.name == name) return r;
  // The name kept in the returned row is a view of the caller's text and must not outlive it.
  for (std::string_view b : blur_names)
    if (b == name) return Row{name, "blur", "fs_blur", rgba16, false};
  for (std::string_view p : look_parts)
    if (p == name) return Row{name, "lookMix", "fs_look", rgba16, true};
  // Any suffix is accepted, so each glow level can have its own entry in the cache while sharing
  // one shader.
  if (name.starts_with("glowDown")) return Row{name, "bloomDown", "fs_down", rgba16, false};
  if (name.starts_with("glowUp")) return Row{name, "bloomUp", "fs_up", rgba16, false};
  return std::nullopt;
}

BlendKey over() {
  BlendComponentKey c{WGPUBlendOperation_Add, WGPUBlendFactor_One, WGPUBlendFactor_OneMinusSrcAlpha};
  return {c, c};
}

}  // namespace

Effect& Programs::effect(Gpu& gpu, std::string_view name) {
  // The cache is keyed by pass name, not by shader, so passes that share a module still get a
  // program each.
  if (auto it = built_.find(std::string(name)); it != built_.end()) return it->second;
  const std::optional<Row> row = row_of(name);
  if (!row) fault("sparkField: no pass " + std::string(name));
  // The bloom chain's two programs are shared with the light play effect.
  const bool shared = row->module.starts_with("bloom");
  const std::string path =
      (shared ? "shared/wgsl/" : "fx/spark_field/") + std::string(row->module) + ".wgsl";
  const ShaderSource& source = compiled_in(shaders::spark_field::find(path), "sparkField", path);
  EffectDesc desc;
  desc.label = "qvstudio.sparkField." + std::string(name);
  desc.targets = {ColorTarget{row->format, row->blend ? std::optional(over()) : std::nullopt, WGPUColorWriteMask_All}};
  desc.fragment_entry = std::string(row->entry);
  Effect made = Effect::make(gpu, source.wgsl, source.layout, std::move(desc), std::nullopt, 1, {}, false);
  return built_.emplace(std::string(name), std::move(made)).first->second;
}

// A change of size or format replaces the texture and its old contents are gone, so a pass that
// reads an earlier frame's result must treat it as empty afterwards.
const Target& Targets::ensure(Gpu& gpu, std::string_view name, Size size, WGPUTextureFormat format) {
  auto it = made_.find(std::string(name));
  if (it != made_.end() && it->second.size.width == size.width && it->second.size.height == size.height &&
      it->second.format == format)
    return it->second;
  Target t = gpu.texture(size, format, "qvstudio.sparkField." + std::string(name));
  if (it != made_.end()) {
    // Assigned in place, so a reference from an earlier call shows the new texture.
    it->second = std::move(t);
    return it->second;
  }
  return made_.emplace(std::string(name), std::move(t)).first->second;
}

}  // namespace qv::fx::spark_field
