/*
 * Turns settings into uniform blocks and records full-screen draws with them. The block functions
 * are pure: they replace zero sizes, missing planes and disabled curves with neutral values, so
 * the draws need no special cases. Each draw picks a program, writes its block, binds the textures
 * by name and records into the caller's frame. Mix and composite pick by a counter that rises
 * within the frame, tone map picks by destination format, and the background has a single program
 * built at creation.
 */
#include "render/graph/passes/passes.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <string>

#include "base/fault.h"
#include "passes_shaders.h"

namespace qv {
namespace {

using blocks::V2;
using blocks::V4;

// The path is the key for the embedded shader lookup, the entry names the fragment function, and
// the label is what the finished effect reports.
struct ProgramDesc {
  std::string_view label;
  std::string_view path;
  std::string_view entry;
};

constexpr ProgramDesc background_desc{"qvstudio.background", "graph/passes/background.wgsl", "fs_background"};
constexpr ProgramDesc composite_desc{"qvstudio.composite", "graph/passes/composite.wgsl", "fs_composite"};
constexpr ProgramDesc mix_desc{"qvstudio.fxmix", "graph/passes/fx_mix.wgsl", "fs_mix"};
constexpr ProgramDesc tonemap_desc{"qvstudio.tonemap", "graph/passes/tonemap.wgsl", "fs_tonemap"};

// The format is fixed when the program is built, so a program made for one target format is not
// shared with another.
Effect build(const Gpu& gpu, const ProgramDesc& d, WGPUTextureFormat format) {
  const ShaderSource* source = shaders::passes::find(d.path);
  if (!source) fault(std::string(d.label) + ": no embedded shader " + std::string(d.path));
  EffectDesc desc;
  desc.targets = {ColorTarget{format, std::nullopt, WGPUColorWriteMask_All}};
  desc.label = std::string(d.label);
  desc.fragment_entry = std::string(d.entry);
  return Effect::make(gpu, source->wgsl, source->layout, std::move(desc), std::nullopt, 1, {}, false);
}

// The program at `slot`, building programs until the list is long enough.
Effect& program_at(std::vector<Effect>& list, uint32_t slot, const Gpu& gpu, const ProgramDesc& d) {
  while (list.size() <= slot) list.push_back(build(gpu, d, WGPUTextureFormat_RGBA16Float));
  // The reference points into the vector and holds only until the list grows, so callers finish
  // with it before asking for another slot.
  return list[slot];
}

// A name's position is its code: "screen" is at index 2 of the blend names. An unknown name gives
// 0, the same as the first entry.
template <size_t N>
uint32_t code_of(const std::array<std::string_view, N>& names, std::string_view name) {
  for (size_t i = 0; i < N; ++i)
    if (names[i] == name) return static_cast<uint32_t>(i);
  return 0;
}

// Integers count as numbers too; a string such as "0.5" or a null gives the fallback.
double number_or(const nlohmann::json& object, const char* key, double fallback) {
  auto it = object.find(key);
  if (it == object.end() || !it->is_number()) return fallback;
  return it->get<double>();
}

uint32_t code_or_zero(const nlohmann::json& object, const char* key, uint32_t (*code)(std::string_view)) {
  auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return 0;
  return code(it->get_ref<const std::string&>());
}

// A zero side counts as 1, which keeps the divisions by these values finite.
V2 sides(Size s) { return {double(std::max(s.width, 1u)), double(std::max(s.height, 1u))}; }

double zero_if_nan(double v) { return std::isnan(v) ? 0.0 : v; }

}  // namespace

uint32_t blend_code(std::string_view name) { return code_of(blend_names, name); }
uint32_t tonal_range_code(std::string_view name) { return code_of(tonal_range_names, name); }

MixSettings read_mix(const nlohmann::json& mix) {
  MixSettings s;
  if (!mix.is_object()) return s;
  // Numbers are taken as they are, even outside 0..1, and mix_params hands them on unchanged.
  s.opacity = number_or(mix, "opacity", 1);
  s.softness = number_or(mix, "softness", 0.25);
  s.mode = code_or_zero(mix, "blend", blend_code);
  s.appears = code_or_zero(mix, "appears", tonal_range_code);
  return s;
}

blocks::MixParams mix_params(const MixSettings& settings, Size effect_output) {
  blocks::MixParams p;
  p.mode = settings.mode;
  p.opacity = settings.opacity;
  p.appears = settings.appears;
  p.softness = settings.softness;
  V2 s = sides(effect_output);
  // One texel of the effect output in uv units: 1/16 per side for a 16 x 16 output.
  p.texel = {1 / s.x, 1 / s.y};
  return p;
}

blocks::CompositeParams composite_params(const Placement& placement) {
  blocks::CompositeParams p;
  p.mode = placement.mode;
  p.opacity = placement.opacity;
  p.gain = placement.gain;
  // Without a plane the rows form the identity and projective is 0, so the block is fully defined
  // in both cases.
  if (!placement.plane) {
    p.projective = 0;
    p.h0 = {1, 0, 0, 0};
    p.h1 = {0, 1, 0, 0};
    p.h2 = {0, 0, 1, 0};
    return p;
  }
  const Plane& plane = *placement.plane;
  // Without a depth row the plane counts as one unit in front of the camera;
  // a zero row would fail the shader's depth test everywhere.
  std::array<double, 3> depth = plane.depth.value_or(std::array<double, 3>{0, 0, 1});
  auto row = [&](int i) {
    // The fourth component carries the depth row, so h0.w, h1.w and h2.w together are the three
    // depth coefficients. Only these are cleared of NaN.
    return V4{plane.h[i][0], plane.h[i][1], plane.h[i][2], zero_if_nan(depth[i])};
  };
  p.projective = 1;
  p.h0 = row(0);
  p.h1 = row(1);
  p.h2 = row(2);
  return p;
}

blocks::ToneParams tone_params(Size source, Size view, const ToneSettings& settings) {
  blocks::ToneParams p;
  const V2 s = sides(source);
  const V2 v = sides(view);
  // Equal sizes get exact constants instead of quotients that could round. The comparison uses the
  // raised sides, so 0 and 1 count as equal.
  if (s.x == v.x && s.y == v.y) {
    p.fitScale = {1, 1};
    p.fitBias = {0, 0};
    p.footprint = {1 / s.x, 1 / s.y};
    p.taps = 1;
  } else {
    const double kx = v.x / s.x;
    const double ky = v.y / s.y;
    // The smaller ratio makes the whole source fit. For 32 x 16 in a 16 x 16 view the ratios are
    // 0.5 and 1, so k is 0.5 and the image is 16 x 8. Then fitScale is {1, 2} and fitBias {0,
    // -0.5}: v runs from -0.5 to 1.5, and the parts outside 0..1 are the bands.
    const double k = (std::isnan(kx) || ky < kx) ? ky : kx;
    const V2 ks{k * s.x, k * s.y};
    p.fitScale = {v.x / ks.x, v.y / ks.y};
    p.fitBias = {(v.x - ks.x) * -0.5 / ks.x, (v.y - ks.y) * -0.5 / ks.y};
    // The size of one view pixel in source uv, {1/16, 2/16} in the example above.
    p.footprint = {p.fitScale.x / v.x, p.fitScale.y / v.y};
    const double max_taps = settings.checker ? 4 : 12;
    // Taps per side follow the reduction, rounded to nearest: k = 0.5 gives 2 and k = 0.25 gives
    // 4. At k = 0.125 the result is 8, or 4 with the checkerboard's lower cap.
    p.taps = k >= 1 ? 1 : std::min(max_taps, std::max(1.0, std::floor(1 / k + 0.5)));
  }
  p.viewSize = {double(view.width), double(view.height)};
  p.checkerOrigin = {0, 0};
  // When disabled, the other fields get values that change nothing: 0 for exposure and lift, 1 for
  // contrast and saturation.
  p.curve = settings.enabled ? 1 : 0;
  p.exposure = settings.enabled ? settings.exposure : 0;
  p.lift = settings.enabled ? settings.lift : 0;
  p.contrast = settings.enabled ? settings.contrast : 1;
  p.saturation = settings.enabled ? settings.saturation : 1;
  p.transparent = settings.transparent ? 1 : 0;
  // A cell of 0 means no checkerboard, so an active one is kept at 1 or more.
  p.checker = settings.checker ? std::max(settings.checker_cell, 1.0) : 0;
  return p;
}

Result<Passes> Passes::create(Gpu& gpu) {
  return gpu.scoped([&]() -> Result<Passes> {
    Effect background = build(gpu, background_desc, WGPUTextureFormat_RGBA16Float);
    return Passes(std::move(background), linear_sampler(gpu));
  });
}

Result<void> Passes::background(Gpu&, Frame& frame, const Target& target, const std::array<double, 4>& color) {
  blocks::BackgroundParams p;
  // There is one background program, so a second call in the same frame would replace the first
  // call's colour.
  p.color = {color[0], color[1], color[2], color[3]};
  QV_TRY(background_.write("background", p));
  background_.draw_into(frame, target.view.get(), true, {});
  return {};
}

Result<void> Passes::mix(Gpu& gpu, Frame& frame, PassCounters& counters, const Target& input, const Target& fx,
                         const Target& destination, const MixSettings& settings) {
  // The counter moves on before the block is written, so a failed write still uses up its slot.
  Effect& program = program_at(mixes_, counters.mixes++, gpu, mix_desc);
  QV_TRY(program.write("params", mix_params(settings, fx.size)));
  const Named<WGPUTextureView> textures[] = {{"input_tex", input.view.get()}, {"fx_tex", fx.view.get()}};
  const Named<WGPUSampler> samplers[] = {{"mix_sampler", sampler_.get()}};
  program.draw_into(frame, destination.view.get(), false, Resources{textures, samplers, {}});
  return {};
}

Result<void> Passes::composite(Gpu& gpu, Frame& frame, PassCounters& counters, const Target& base,
                               const Target& layer, const Target& destination, const Placement& placement) {
  Effect& program = program_at(composites_, counters.composites++, gpu, composite_desc);
  QV_TRY(program.write("params", composite_params(placement)));
  const Named<WGPUTextureView> textures[] = {{"base_tex", base.view.get()}, {"layer_tex", layer.view.get()}};
  const Named<WGPUSampler> samplers[] = {{"composite_sampler", sampler_.get()}};
  program.draw_into(frame, destination.view.get(), false, Resources{textures, samplers, {}});
  return {};
}

Result<void> Passes::tonemap(Gpu& gpu, Frame& frame, const Target& source, const Target& destination,
                             const ToneSettings& settings) {
  auto found = std::find_if(tonemaps_.begin(), tonemaps_.end(),
                            [&](const auto& entry) { return entry.first == destination.format; });
  if (found == tonemaps_.end()) {
    tonemaps_.emplace_back(destination.format, build(gpu, tonemap_desc, destination.format));
    // Adding an entry can move the list and invalidates the end iterator held in found, so the
    // position is taken again.
    found = std::prev(tonemaps_.end());
  }
  Effect& program = found->second;
  QV_TRY(program.write("tone", tone_params(source.size, destination.size, settings)));
  const Named<WGPUTextureView> textures[] = {{"src_tex", source.view.get()}};
  const Named<WGPUSampler> samplers[] = {{"tone_sampler", sampler_.get()}};
  program.draw_into(frame, destination.view.get(), false, Resources{textures, samplers, {}});
  return {};
}

}  // namespace qv
