// The thermal effect's programs and its one-program passes. Each program
// draws one full-screen triangle into one rgba16float target, no blending.
// Owned by the node; one thread at a time.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.h"
#include "render/effect/effect.h"
#include "render/gpu/gpu.h"
#include "render/node/program.h"

namespace qv::fx::thermal {

inline constexpr std::string_view field_path = "fx/thermal/thermalField.wgsl";
inline constexpr std::string_view field_sharp_path = "fx/thermal/thermalFieldSharp.wgsl";
inline constexpr std::string_view blur_path = "fx/thermal/thermalBlur.wgsl";
inline constexpr std::string_view feedback_path = "fx/thermal/thermalFeedback.wgsl";
inline constexpr std::string_view look_path = "fx/thermal/thermal.wgsl";
inline constexpr std::string_view table_path = "fx/thermal/thermalTable.wgsl";
inline constexpr std::string_view pair_path = "fx/thermal/thermalPair.wgsl";

// The program of the bundle at `path` with `entry`, labelled `label`,
// drawing into `format` (rgba32float: the table and the pair); a program
// that reads sampled rgba32float textures by texel loads (the look the
// pair; the table is a storage texture) names them in `unfilterable`. Its
// text goes through `edit` when given.
Effect make_program(Gpu& gpu, std::string_view path, std::string label, std::string entry,
                    const std::vector<std::string>& unfilterable = {},
                    WGPUTextureFormat format = WGPUTextureFormat_RGBA16Float, const ProgramEdit& edit = {});

// Writes `block` as `name`, then draws `program` into `target` with the
// named textures and the sampler as "thermal_sampler".
template <class Block>
Result<void> draw_pass(Effect& program, Frame& frame, const Target& target, std::string_view name,
                       const Block& block, std::initializer_list<Named<WGPUTextureView>> textures,
                       WGPUSampler sampler) {
  QV_TRY(program.write(name, block));
  const Named<WGPUSampler> samplers[] = {{"thermal_sampler", sampler}};
  program.draw_into(frame, target.view.get(), false,
                    Resources{std::span<const Named<WGPUTextureView>>(textures.begin(), textures.size()), samplers, {}});
  return {};
}

}  // namespace qv::fx::thermal
