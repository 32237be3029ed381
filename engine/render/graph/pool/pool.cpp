/*
 * Forwards the key's size and a fixed label to the GPU.
 */
#include "render/graph/pool/pool.h"

namespace qv::pool {

Target make_pooled_target(Gpu& gpu, const Key& key) { return gpu.target(key.size, "plugin.pool"); }

}  // namespace qv::pool
