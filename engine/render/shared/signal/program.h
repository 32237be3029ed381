// The programs of the light and signal effects: a compiled-in bundle drawn
// full screen into one target (rgba16float unless told), all channels, no
// blending.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "render/effect/effect.h"
#include "render/gpu/gpu.h"
#include "render/shaderc/shader_source.h"

namespace qv::signal {

// The program `label` of `source` (the bundle found for `path`) with the
// fragment entry `entry`, drawing into `format`; the textures named in
// `unfilterable` are read by texel loads only. A missing bundle is a fault:
// it is compiled in.
Effect fragment_program(Gpu& gpu, const ShaderSource* source, std::string_view path, std::string label,
                        std::string entry, const std::vector<std::string>& unfilterable = {},
                        WGPUTextureFormat format = WGPUTextureFormat_RGBA16Float);

}  // namespace qv::signal
