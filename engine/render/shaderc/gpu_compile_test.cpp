// The embedded fixture bundles compile as WGSL on a real GPU device.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "render/gpu/gpu.h"
#include "render/layout/layout.h"
#include "shaderc_test_shaders.h"

namespace qv {
namespace {

TEST(GpuCompile, EmbeddedBundlesAreValidWgsl) {
  auto gpu = Gpu::create(GpuOptions{false});
  if (!gpu.ok()) GTEST_SKIP() << "no GPU device: " << gpu.message();
  for (const auto& s : shaders::shaderc_test::all()) {
    std::string code(s.wgsl);
    bool has_vertex = false;
    bool has_fragment = false;
    // The parsed layout is named: a range over a member of a temporary would
    // outlive the temporary.
    nlohmann::json layout = nlohmann::json::parse(s.layout);
    for (const auto& e : layout["entries"]) {
      has_vertex = has_vertex || e["stage"] == "vertex";
      has_fragment = has_fragment || e["stage"] == "fragment";
    }
    // Render sources without a vertex entry get the shared vertex stage in front.
    if (has_fragment && !has_vertex) code = std::string(fullscreen_vertex_snippet) + code;
    auto made = (*gpu)->scoped([&]() -> Result<int> {
      WGPUShaderSourceWGSL source{};
      source.chain.sType = WGPUSType_ShaderSourceWGSL;
      source.code = {code.data(), code.size()};
      WGPUShaderModuleDescriptor desc{};
      desc.nextInChain = &source.chain;
      WGPUShaderModule module = wgpuDeviceCreateShaderModule((*gpu)->device(), &desc);
      if (module) wgpuShaderModuleRelease(module);
      return 0;
    });
    EXPECT_TRUE(made.ok()) << s.path << ": " << made.message();
  }
}

}  // namespace
}  // namespace qv
