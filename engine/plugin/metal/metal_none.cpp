// Platforms without Metal: the engine's context is never a Metal device.
#include "plugin/metal/metal_api.h"

namespace qv::metal {

std::unique_ptr<EngineDevice> engine_metal_device(Gpu&) { return nullptr; }

}  // namespace qv::metal
