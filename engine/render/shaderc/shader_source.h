// One embedded shader program: its WGSL bundle and its reflection JSON.
//
// `qv_shaders(<target> ...)` (cmake/shaders.cmake) compiles a table of these
// into the target and a header "<ns>_shaders.h" declaring, in namespace
// qv::shaders::<ns> (<ns> is the call's NAMESPACE, else the target name with
// non-identifier characters as '_'):
//   std::span<const qv::ShaderSource> all();          // sorted by path
//   const qv::ShaderSource* find(std::string_view);   // by program path, or null
// The texts are constants of the binary; nothing is read at run time.
#pragma once

#include <algorithm>
#include <span>
#include <string_view>

namespace qv {

struct ShaderSource {
  std::string_view path;    // program module path under the shader root
  std::string_view wgsl;    // the module bundle
  std::string_view layout;  // the reflection JSON
};

// Binary search of a table sorted by path; null when absent.
inline const ShaderSource* find_shader(std::span<const ShaderSource> table, std::string_view path) {
  auto it = std::lower_bound(table.begin(), table.end(), path,
                             [](const ShaderSource& s, std::string_view p) { return s.path < p; });
  if (it == table.end() || it->path != path) return nullptr;
  return &*it;
}

}  // namespace qv
