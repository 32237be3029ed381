// Test support: reflects a block's generated WGSL through the shader build
// tool and compares the result with the block's own constants.
#pragma once

#include <gtest/gtest.h>

#include <span>
#include <string>

#include <nlohmann/json.hpp>

#include "render/layout/layout.h"
#include "render/shaderc/shaderc_testing.h"
#include "render/uniform/block.h"

namespace qv::blocks::test_support {

// The reflected layout of binding 0 of a one-file program, or null when it
// does not compile.
inline nlohmann::json reflect_binding(const std::string& wgsl, const char* name) {
  auto program = qv::test::compile_wgsl({{"probe.wgsl", wgsl}}, "probe.wgsl");
  EXPECT_TRUE(program.ok()) << name << ": " << (program.ok() ? "" : program.message()) << "\n" << wgsl;
  if (!program.ok()) return {};
  auto layout = qv::ShaderLayout::parse(program->layout);
  EXPECT_TRUE(layout.ok()) << name;
  if (!layout.ok() || layout->bindings.empty() || !layout->bindings[0].layout) return {};
  return *layout->bindings[0].layout;
}

// A one-binding program declaring the block as a uniform.
inline nlohmann::json reflected_layout(const BlockInfo& b) {
  std::string type = b.bare ? wgsl_struct(b) : std::string(b.wgsl_type);
  std::string text = (b.bare ? std::string() : wgsl_struct(b)) +
                     "@group(0) @binding(0) var<uniform> block: " + type + ";\n" +
                     "@fragment fn fs_main() -> @location(0) vec4f { return vec4f(0.0); }\n";
  return reflect_binding(text, std::string(b.name).c_str());
}

// Each block's generated WGSL, reflected, gives the block's canonical text,
// hash and size.
inline void check_catalogue(std::span<const BlockInfo> blocks) {
  for (const BlockInfo& b : blocks) {
    SCOPED_TRACE(std::string(b.name));
    nlohmann::json layout = reflected_layout(b);
    std::string canon;
    qv::canonical(layout, canon);
    EXPECT_EQ(canonical_text(b), canon);
    EXPECT_EQ(b.hash, qv::layout_hash(layout));
    EXPECT_EQ(b.size, layout.value("size", 0u));
  }
}

}  // namespace qv::blocks::test_support
