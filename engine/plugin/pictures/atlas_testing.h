// Test support only: never include this from library code.
// Glyph atlases drawn by the engine's picture service, once per request.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "plugin/pictures/atlas.h"
#include "render/shared/glyph_atlas/glyph_atlas.h"

namespace qv::test {

// The atlas bytes as the service hands them, and the pixels of their body.
struct DrawnAtlas {
  std::string bytes;
  std::vector<uint8_t> pixels;
  uint32_t width = 0, height = 0;
};

inline const DrawnAtlas& drawn_atlas(const nlohmann::json& request) {
  static std::map<std::string, DrawnAtlas> drawn;
  auto [it, fresh] = drawn.try_emplace(request.dump());
  if (!fresh) return it->second;
  auto bytes = qv::pictures::atlas(request);
  EXPECT_TRUE(bytes.ok()) << bytes.message();
  if (!bytes.ok()) return it->second;
  it->second.bytes = *bytes;
  auto parts = qv::split_atlas_bytes(
      std::span<const std::byte>(reinterpret_cast<const std::byte*>(bytes->data()), bytes->size()));
  EXPECT_TRUE(parts.ok()) << parts.message();
  if (!parts.ok()) return it->second;
  it->second.width = parts->width;
  it->second.height = parts->height;
  const auto* b = reinterpret_cast<const uint8_t*>(parts->body.data());
  it->second.pixels.assign(b, b + parts->body.size());
  return it->second;
}

}  // namespace qv::test
