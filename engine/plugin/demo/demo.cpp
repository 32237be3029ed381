// quorvel-demo: the main job on a built-in sample. For now it opens the GPU
// context and reports the adapter it rendered with.
#include <cstdio>

#include "render/gpu/gpu.h"

int main() {
  auto gpu = qv::Gpu::create();
  if (!gpu.ok()) {
    std::fprintf(stderr, "quorvel-demo: %s\n", gpu.message().c_str());
    return 1;
  }
  std::printf("GPU: %s\n", (*gpu)->adapter().c_str());
  return 0;
}
