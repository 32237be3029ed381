// The fixture shaders embedded by qv_shaders, looked up at run time.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "render/shaderc/bundle.h"
#include "shaderc_test_shaders.h"

namespace qv {
namespace {

TEST(Embed, FindsEmbeddedPrograms) {
  auto all = shaders::shaderc_test::all();
  // The count is fatal because the lines after it index three elements, and fewer would mean
  // reading past the end.
  ASSERT_EQ(all.size(), 3u);
  EXPECT_TRUE(all[0].path < all[1].path && all[1].path < all[2].path) << "sorted by path";
  const ShaderSource* tint = shaders::shaderc_test::find("fx/tint/tint.wgsl");
  ASSERT_NE(tint, nullptr);
  EXPECT_EQ(tint->path, "fx/tint/tint.wgsl");
  // rfind from position 0 can match only at the start of the text, so this is a prefix test: the
  // bundle must open with the marker line of its own module.
  EXPECT_EQ(tint->wgsl.rfind("// murv-module: fx/tint/tint.wgsl\n", 0), 0u);
  auto layout = nlohmann::json::parse(tint->layout);
  EXPECT_EQ(layout["bindings"][0]["name"], "params");
  EXPECT_EQ(layout["entries"][0]["name"], "fs");
  EXPECT_NE(shaders::shaderc_test::find("fx/blur/blur_cs.wgsl"), nullptr);
  EXPECT_EQ(shaders::shaderc_test::find("fx/tint"), nullptr) << "paths match whole";
  EXPECT_EQ(shaders::shaderc_test::find("lib/color.wgsl"), nullptr) << "only programs are embedded";
}

TEST(Embed, EmbeddedTextsEqualTheLibrarysOutput) {
  shaderc::FolderSource folder(QV_TEST_FIXTURES "/shaders");
  shaderc::Compiler compiler(folder);
  for (const auto& s : shaders::shaderc_test::all()) {
    auto prog = compiler.compile(std::string(s.path));
    ASSERT_TRUE(prog.ok()) << prog.message();
    // Both texts are compared exactly, so a change in JSON key order or spacing fails here just as
    // a change in meaning does.
    EXPECT_EQ(s.wgsl, prog->wgsl) << s.path;
    EXPECT_EQ(s.layout, prog->layout) << s.path;
  }
}

}  // namespace
}  // namespace qv
