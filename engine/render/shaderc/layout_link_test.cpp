// The tool's reflection read back by the engine's layout parser.
#include <gtest/gtest.h>

#include "render/layout/layout.h"
#include "render/shaderc/bundle.h"
#include "render/shaderc/reflect.h"
#include "render/shaderc/shaderc_testing.h"

namespace qv::shaderc {
namespace {

// By WGSL's layout rules resolution sits at byte 0, glow at 8, strength at 12 and tint at 16,
// since a vec3f aligns to 16 but takes 12 bytes; pad then fits at 28 and the struct ends at 32.
TEST(ReflectToLayout, BeamParamsHashMatchesTheEngine) {
  auto prog = test::compile_wgsl({{"beams.wgsl",
                                   "struct BeamParams {\n"
                                   "  resolution: vec2f,\n"
                                   "  glow: f32,\n"
                                   "  strength: f32,\n"
                                   "  tint: vec3f,\n"
                                   "  pad: f32,\n"
                                   "};\n"
                                   "@group(0) @binding(0) var<uniform> beam: BeamParams;\n"
                                   "@group(0) @binding(1) var<uniform> level: f32;\n"
                                   "@fragment fn fs() -> @location(0) vec4f { return vec4f(beam.tint * level, 1.0); }\n"}},
                                  "beams.wgsl");
  ASSERT_TRUE(prog.ok()) << prog.message();
  auto layout = ShaderLayout::parse(prog->layout);
  ASSERT_TRUE(layout.ok()) << layout.message();
  ASSERT_EQ(layout->bindings.size(), 2u);
  // The expected hashes are literals, so a change in reflection, parser or hash that shifts the
  // result shows up here even if those pieces still agree with one another.
  EXPECT_EQ(layout_hash(layout->bindings[0].layout), 0xaac02891d56eb8f8ull);
  EXPECT_EQ(layout_hash(layout->bindings[1].layout), 0x80368c069e954ef1ull);
  ASSERT_EQ(layout->entries.size(), 1u);
  EXPECT_EQ(layout->entries[0].stage, "fragment");
}

// The snippet is compiled as a module of its own, which ties the entry name constant to the
// function the snippet really declares.
TEST(ReflectToLayout, FullscreenSnippetIsAVertexEntry) {
  auto prog = test::compile_wgsl({{"snippet.wgsl", std::string(fullscreen_vertex_snippet)}}, "snippet.wgsl");
  ASSERT_TRUE(prog.ok()) << prog.message();
  auto layout = ShaderLayout::parse(prog->layout);
  ASSERT_TRUE(layout.ok()) << layout.message();
  ASSERT_EQ(layout->entries.size(), 1u);
  EXPECT_EQ(layout->entries[0].name, fullscreen_vertex_entry);
  EXPECT_EQ(layout->entries[0].stage, "vertex");
}

}  // namespace
}  // namespace qv::shaderc
