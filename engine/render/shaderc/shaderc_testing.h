// Test support only: never include this from library code.
//
// Bundles WGSL held in memory, for tests that build a shader from text.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>

#include "base/result.h"
#include "render/shaderc/bundle.h"

namespace qv::test {

// Bundles the program at `path` from `files` (path to text).
inline Result<shaderc::Program> compile_wgsl(std::map<std::string, std::string> files, const std::string& path) {
  shaderc::MapSource source(std::move(files));
  shaderc::Compiler compiler(source);
  return compiler.compile(path);
}

// As compile_wgsl; a failure fails the current test and gives an empty program.
inline shaderc::Program compiled_wgsl(std::map<std::string, std::string> files, const std::string& path) {
  auto program = compile_wgsl(std::move(files), path);
  EXPECT_TRUE(program.ok()) << (program.ok() ? "" : program.message());
  return program.ok() ? *program : shaderc::Program{};
}

}  // namespace qv::test
