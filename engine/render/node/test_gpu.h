// One GPU context for the tests of this folder, with HOME in a temporary
// folder (the context writes its pipeline cache there).
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "render/gpu/gpu.h"

namespace qv::test {

class GpuTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (gpu_) return;
    auto home = std::filesystem::temp_directory_path() / ("qv_node_" + std::to_string(::getpid()));
    std::filesystem::create_directories(home);
    ::setenv("HOME", home.c_str(), 1);
    auto g = Gpu::create();
    ASSERT_TRUE(g.ok()) << g.message();
    gpu_ = new std::shared_ptr<Gpu>(*g);
  }
  Gpu& gpu() { return **gpu_; }
  static inline std::shared_ptr<Gpu>* gpu_ = nullptr;
};

}  // namespace qv::test
