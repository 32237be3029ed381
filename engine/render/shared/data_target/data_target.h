// Work targets that hold data rather than pictures (grid records, walks,
// sums), kept by an effect between frames and remade only when they no
// longer fit.
//
// The caller owns the slot; one thread at a time. Nothing here fails: a
// failed texture creation lands in the caller's GPU error scopes.
#pragma once

#include <optional>
#include <string_view>

#include "render/gpu/gpu.h"

namespace qv::data_target {

// Makes the target in `slot` when it is empty, or again (releasing the old
// one) when its size or format differs; otherwise leaves it. Sides of 0
// make a 1 x 1 texture, as `Gpu::texture` does.
void ensure_data_target(Gpu& gpu, std::optional<Target>& slot, Size size, WGPUTextureFormat format,
                        std::string_view label);

}  // namespace qv::data_target
