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

#include <array>
#include <cstdint>
#include <map>
#include <vector>

#include "render/gpu/gpu.h"
#include "render/graph/look/wgsl_harness.h"
#include "render/shared/motion/motion_model.h"

namespace qv::test {

class GpuValues final : public motion::model::PlatformValues {
 public:
  // `stage`: where the effect that the twin follows computes its values.
  explicit GpuValues(Gpu& gpu, look::Stage stage = look::Stage::fragment) : gpu_(gpu), stage_(stage) {}

  float value(Fn fn, float a, float b) override;

  template <class Twin>
  auto settle(Twin&& twin) -> decltype(twin()) {
    // A twin whose arguments hang on earlier values needs a round for each
    // step of that chain; more than this is a twin that never settles.
    constexpr int most_rounds = 16;
    for (int round = 1;; ++round) {
      motion::model::WithPlatformValues use(this);
      auto out = twin();
      if (!wanted()) return out;
      if (round == most_rounds) {
        ADD_FAILURE() << "the twin still asks for new platform values after " << most_rounds << " rounds";
        return out;
      }
      if (!fetch()) return out;
    }
  }

 private:
  // (a, b) as bits.
  using Args = std::array<uint32_t, 2>;
  static constexpr size_t fn_count = 4;

  bool wanted() const;
  // Computes the noted arguments on the GPU; false (and a test failure)
  // when the harness fails.
  bool fetch();

  Gpu& gpu_;
  look::Stage stage_;
  std::array<std::map<Args, float>, fn_count> known_;
  std::array<std::vector<Args>, fn_count> wanted_;
};

}  // namespace qv::test
