/*
 * Keeps a cached target while its size and format match; a new label alone does not remake it.
 */
#include "render/shared/data_target/data_target.h"

namespace qv::data_target {

void ensure_data_target(Gpu& gpu, std::optional<Target>& slot, Size size, WGPUTextureFormat format,
                        std::string_view label) {
  if (slot && slot->size == size && slot->format == format) return;
  // Drops the slot's old target before the new one is created.
  slot.reset();
  slot = gpu.texture(size, format, label);
}

}  // namespace qv::data_target
