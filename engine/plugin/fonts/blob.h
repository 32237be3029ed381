// Blob: one file embedded in the library at build time (see embed_files.cpp).
#pragma once

#include <cstddef>
#include <string_view>

namespace qv {

struct Blob {
  std::string_view name;
  const unsigned char* data;
  std::size_t size;
};

}  // namespace qv
