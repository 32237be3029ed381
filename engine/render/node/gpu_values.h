// Test support only: never include this from library code.
//
// The platform values (render/shared/motion/motion_model.h) as this GPU
// computes them, fetched through the WGSL harness as a twin asks for them:
//
//   qv::test::GpuValues values(gpu);
//   auto want = values.settle([&] { return twin(input); });
//
// `settle` runs the twin with the values handed to the models; each round
// fetches what the last one asked for and lacked, until a round lacks
// nothing. The values are kept for later twins.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "render/gpu/gpu.h"
#include "render/graph/look/wgsl_harness.h"
#include "render/shared/motion/motion_model.h"

namespace qv::test {

class GpuValues final : public motion::model::PlatformValues {
 public:
  // `stage`: where the effect that the twin follows computes its hashes.
  explicit GpuValues(Gpu& gpu, look::Stage stage = look::Stage::fragment) : gpu_(gpu), stage_(stage) {}

  float sin(float x) override;

  template <class Twin>
  auto settle(Twin&& twin) -> decltype(twin()) {
    // A twin whose arguments hang on earlier values needs a round for each
    // step of that chain; more than this is a twin that never settles.
    constexpr int most_rounds = 16;
    for (int round = 1;; ++round) {
      motion::model::WithPlatformValues use(this);
      auto out = twin();
      if (wanted_.empty()) return out;
      if (round == most_rounds) {
        ADD_FAILURE() << "the twin still asks for new platform values after " << most_rounds << " rounds";
        return out;
      }
      if (!fetch()) return out;
    }
  }

 private:
  // Computes the noted arguments on the GPU; false (and a test failure)
  // when the harness fails.
  bool fetch();

  Gpu& gpu_;
  look::Stage stage_;
  std::unordered_map<uint32_t, float> sine_;
  std::vector<uint32_t> wanted_;
};

}  // namespace qv::test
