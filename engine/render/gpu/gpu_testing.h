// Test support only: never include this from library code.
//
// A GPU context shared by the tests of one suite. The context writes its
// pipeline cache below HOME, so HOME points at a temporary folder of this
// process first. Derive a fixture from `GpuTest`; a fixture with its own
// suite set-up or tear-down calls these first (set-up) or last (tear-down).
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "base/temp_folders.h"
#include "render/gpu/gpu.h"

namespace qv::test {

// Creates temp_path(tag), emptied first when `empty` is set, points HOME at
// it and returns it; the folder goes when the process ends.
inline std::filesystem::path use_temp_home(const std::string& tag, bool empty = false) {
  auto home = temp_path(tag);
  if (empty) std::filesystem::remove_all(home);
  std::filesystem::create_directories(home);
  temp_folders().add(home);
  ::setenv("HOME", home.c_str(), 1);
  return home;
}

// The suite's context lives from SetUpTestSuite to TearDownTestSuite; a
// failed creation fails the set-up and leaves `gpu_` null.
class GpuTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (gpu_) return;
    use_temp_home(home_tag);
    auto created = Gpu::create();
    ASSERT_TRUE(created.ok()) << created.message();
    gpu_ = new std::shared_ptr<Gpu>(*created);
  }
  static void TearDownTestSuite() {
    delete gpu_;
    gpu_ = nullptr;
  }
  static Gpu& gpu() { return **gpu_; }
  // The HOME the suite's context was created with.
  static std::filesystem::path home() { return temp_path(home_tag); }

  static constexpr const char* home_tag = "gpu_test";
  static inline std::shared_ptr<Gpu>* gpu_ = nullptr;
};

}  // namespace qv::test
