// Test support only: never include this from library code.
// Glyph atlases and host pictures drawn by the engine's picture service.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "plugin/pictures/atlas.h"
#include "plugin/pictures/pictures.h"
#include "render/gpu/gpu.h"
#include "render/host/host.h"
#include "render/node/node.h"
#include "render/node/twin_fixture.h"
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

// Hands `node` the glyph atlas it asks for to draw `values`, drawn as
// above, and answers it; a node that asks for none fails the test.
inline const DrawnAtlas& give_glyph_atlas(Gpu& gpu, Node& node, const nlohmann::json& values) {
  static const DrawnAtlas none;
  const std::optional<nlohmann::json> request = node.atlas_request(values);
  EXPECT_TRUE(request.has_value()) << node.id() << " asks for no atlas";
  if (!request) return none;
  const DrawnAtlas& a = drawn_atlas(*request);
  auto set = node.set_glyph_atlas(gpu, {reinterpret_cast<const std::byte*>(a.bytes.data()), a.bytes.size()});
  EXPECT_TRUE(set.ok()) << set.message();
  return a;
}

// Serves a node's host requests for `params` as the engine does: each picture
// drawn through the process cache and handed to its slot. Gives the bytes, in
// request order, for the twins.
inline Result<std::vector<std::string>> serve_host_pictures(Gpu& gpu, Node& node, const params::Get& params,
                                                            Size size) {
  std::vector<std::string> served;
  const auto requests = node.host_requests(params, size, size);
  for (size_t i = 0; i < requests.size(); ++i) {
    auto bytes = qv::pictures::host_cached(requests[i]);
    if (!bytes.ok()) return bytes.error();
    served.push_back(**bytes);
    const std::string& b = served.back();
    auto picture = HostPicture::from_bytes(gpu, {reinterpret_cast<const std::byte*>(b.data()), b.size()});
    if (!picture.ok()) return picture.error();
    node.use_host_picture(i, std::move(*picture));
  }
  return served;
}

// A served picture's texels and head, as a twin reads them.
struct ServedPicture {
  std::vector<uint8_t> pixels;
  uint32_t width = 0, height = 0;
  nlohmann::json head;
};

inline std::optional<ServedPicture> served_picture(const std::string& bytes) {
  auto part = qv::pictures::split_part(bytes);
  EXPECT_TRUE(part.ok()) << part.message();
  if (!part.ok()) return std::nullopt;
  ServedPicture p;
  p.pixels.assign(part->texels.begin(), part->texels.end());
  p.width = part->head["width"].get<uint32_t>();
  p.height = part->head["height"].get<uint32_t>();
  p.head = part->head;
  return p;
}

// A raster fixture for a node that takes one host picture (its atlas) per
// step: `give_atlas` serves it as the engine does and keeps its bytes for
// the twin; the table runner gives each case's atlas before drawing it.
class AtlasFixture : public RasterFixture {
 protected:
  void give_atlas(const nlohmann::json& values) {
    auto served = serve_host_pictures(gpu(), *node_, params::Get(values), size_);
    ASSERT_TRUE(served.ok()) << served.message();
    ASSERT_EQ(served->size(), 1u);
    atlas_bytes_ = (*served)[0];
  }

  // `twin(input, served atlas, source pixels, source size)` answers the
  // case's pixels; an atlas that does not split fails the case.
  template <class Case, class Twin>
  void check(const std::vector<Case>& cases, Tolerance tol, Twin&& twin) {
    const auto prepare = [&](const Case& c) -> const Target& {
      give_atlas(c.values);
      return sources_.target_of(c.raster);
    };
    expect_cases_match_twin(gpu(), *node_, prepare, size_, cases, tol, [&](const auto& in) {
      const auto served = served_picture(atlas_bytes_);
      using Want = decltype(twin(in, *served, sources_.pixels_of(in.c.raster), size_));
      if (!served) return Want{};
      return twin(in, *served, sources_.pixels_of(in.c.raster), raster_size(in.c.raster, size_));
    });
  }

  std::string atlas_bytes_;
};

}  // namespace qv::test
