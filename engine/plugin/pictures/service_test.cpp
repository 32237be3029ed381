/*
 * Runs the service's two callbacks and the host routine for real, checking that answers equal the
 * cached bytes, that failure texts come through, and that texel lengths agree with the heads.
 */
#include <gtest/gtest.h>

#include "plugin/pictures/service.h"
#include "render/host/host.h"

namespace qv::pictures {
namespace {

using nlohmann::json;

TEST(PictureServiceTest, ServesAtlasesAndHostPictures) {
  PictureService s = service();
  ASSERT_TRUE(s.atlas && s.host);
  auto a = s.atlas({{"glyphs", "ab"}, {"tileSize", 8}});
  ASSERT_TRUE(a.ok()) << a.message();
  auto kept = atlas_cached({{"glyphs", "ab"}, {"tileSize", 8}});
  ASSERT_TRUE(kept.ok());
  EXPECT_EQ(*a, **kept) << "the bytes of the process cache";

  auto h = s.host({{"kind", "sparkField.copy"}});
  ASSERT_TRUE(h.ok());
  // One rgba8unorm texel: four zero bytes after the head line.
  EXPECT_EQ(h->substr(h->find('\n') + 1), std::string(4, '\0'));

  auto unknown = s.host({{"kind", "nothing.here"}});
  ASSERT_FALSE(unknown.ok());
  EXPECT_EQ(unknown.message(), R"(the plugin does not draw "nothing.here" yet)");
  auto refused = s.atlas({{"tileSize", 1e9}});
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.message(), "no canvas surface");
}

TEST(PictureServiceTest, HostBytesMatchTheEngineReader) {
  for (const char* kind : {"sparkField.copy", "sparkField.layerCut", "capsuleCloud.layoutSource", "traceAtlas",
                           "contour.atlas", "wordMosaic.atlas", "faceAdvances"}) {
    // Calls host directly, past the cache. The expected byte count comes from the head alone, so a
    // routine whose head disagrees with its texels fails here.
    auto bytes = host({{"kind", kind}});
    ASSERT_TRUE(bytes.ok()) << kind;
    auto part = split_part(*bytes);
    ASSERT_TRUE(part.ok()) << kind;
    auto expected = qv::host::byte_len(part->head);
    ASSERT_TRUE(expected.ok()) << kind << ": " << expected.message();
    EXPECT_EQ(*expected, part->texels.size()) << kind;
  }
}

}  // namespace
}  // namespace qv::pictures
