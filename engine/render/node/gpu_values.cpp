#include "render/node/gpu_values.h"

#include <algorithm>
#include <bit>
#include <string>

namespace qv::test {

float GpuValues::sin(float x) {
  const uint32_t bits = std::bit_cast<uint32_t>(x);
  if (auto it = sine_.find(bits); it != sine_.end()) return it->second;
  wanted_.push_back(bits);
  return 0;
}

bool GpuValues::fetch() {
  std::sort(wanted_.begin(), wanted_.end());
  wanted_.erase(std::unique(wanted_.begin(), wanted_.end()), wanted_.end());
  const look::WgslCall call{"node/fixtures/platformSine.wgsl", "platform_sin", {look::Lane::f32}, look::Lane::f32,
                            stage_};
  auto out = look::run_wgsl_function(gpu_, QV_SOURCE_DIR "/engine/render", call, wanted_);
  if (!out.ok() || out->size() != wanted_.size()) {
    ADD_FAILURE() << "the platform sine: " << (out.ok() ? "a short read-back" : out.message());
    wanted_.clear();
    return false;
  }
  for (size_t i = 0; i < wanted_.size(); ++i) sine_[wanted_[i]] = std::bit_cast<float>((*out)[i]);
  wanted_.clear();
  return true;
}

}  // namespace qv::test
