// Test support: one GPU tensor device per test program, random tensors
// uploaded to the GPU and the host reference alike, and the comparison of
// a GPU result with its 64-bit reference.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>

#include "tensor/gpu_tensors.h"
#include "tensor/host_tensors.h"

namespace qvvoice::testing {

inline GpuTensors& gpu_tensors() {
  static GpuTensors* device = [] {
    qv::GpuOptions options;
    options.pipeline_cache = false;
    auto gpu = qv::Gpu::create(options);
    if (!gpu.ok()) {
      ADD_FAILURE() << gpu.message();
      return static_cast<GpuTensors*>(nullptr);
    }
    return new GpuTensors(gpu.value(), Tuner{});
  }();
  return *device;
}

struct Pair {
  Tensor gpu, host;
};

// Values uniform in [low, high), the same on both devices.
inline Pair random_pair(HostTensors& host, std::mt19937& rng, const Shape& shape, float low = -1, float high = 1) {
  std::uniform_real_distribution<float> dist(low, high);
  std::vector<float> v(element_count(shape));
  for (float& x : v) x = dist(rng);
  return {gpu_tensors().upload(shape, v), host.upload(shape, v)};
}

// Largest |gpu - reference| / (1 + |reference|), read through the device
// that recorded `gpu`; fails on a read failure or a shape difference.
inline double relative_error(const Tensor& gpu, const Tensor& reference, TensorDevice& device = gpu_tensors()) {
  EXPECT_EQ(gpu.shape(), reference.shape());
  auto values = device.read(gpu)->wait();
  EXPECT_TRUE(values.ok()) << values.message();
  if (!values.ok() || gpu.shape() != reference.shape()) return INFINITY;
  const auto& want = HostTensors::values(reference);
  double worst = 0;
  for (std::size_t i = 0; i < want.size(); ++i) {
    const double e = std::fabs(static_cast<double>(values.value()[i]) - want[i]) / (1 + std::fabs(want[i]));
    if (!(e <= worst)) worst = std::isnan(e) ? INFINITY : e;
  }
  return worst;
}

}  // namespace qvvoice::testing
