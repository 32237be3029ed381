/*
 * Drives the node the way a host does: read its keys, ask for host requests and atlas requests,
 * hand the answers back, then prepare a frame. The answers are invented but well formed, so the
 * tests can withhold or outdate one part at a time and watch which frames fail, which remake the
 * still and which keep it. Host answers must come before prepare, and they have to be given again
 * once the texts or faces need characters not answered so far.
 */
#include "render/fx/brand_generator2/brand_generator2.h"

#include <gtest/gtest.h>

#include "render/defaults/defaults.h"
#include "render/fx/brand_generator2/text.h"

namespace {

using nlohmann::json;
using namespace qv::fx::brand_generator2;

TEST(BrandGenerator2Node, KeysAndDefaults) {
  BrandGenerator2 node;
  EXPECT_EQ(node.id(), "brandGenerator2");
  ASSERT_TRUE(node.keys().has_value());
  EXPECT_EQ(node.keys()->size(), 118u);
  EXPECT_EQ((*node.keys())[35], "accentColor") << "own keys after the 35 shared ones";
  const json house = *qv::defaults("brandGenerator2");
  // Starts past the shared keys: every own key needs a house default, and the failing key's name
  // is printed.
  for (size_t i = 35; i < key_names.size(); ++i) EXPECT_TRUE(house.contains(key_names[i])) << key_names[i];
  EXPECT_TRUE(node.atlas_sized());
  ASSERT_EQ(node.host_kinds().size(), 1u);
  EXPECT_EQ(node.host_kinds()[0], "faceAdvances");
}

// The host's side of one frame: answer the advance requests and hand over
// atlases for the two atlas requests.
void answer(BrandGenerator2& node, const json& values, qv::Size size) {
  const auto requests = node.host_requests(values, size, size);
  for (size_t i = 0; i < requests.size(); ++i) {
    qv::HostPicture picture;
    // Advances are counted per code point, so the UTF-8 text is decoded first; its byte length
    // would give too many for non-ASCII letters.
    const std::u32string chars = to_u32(requests[i]["chars"].get<std::string>());
    picture.head = {{"advances", std::vector<double>(chars.size(), 0.55)}};
    // The index is the answer's only link to its request, so host_requests has to run on the same
    // node beforehand.
    node.use_host_picture(i, std::move(picture));
  }
  const json atlases = node.atlas_request_sized(values, size).value();
  for (const json& r : atlases) {
    qv::GlyphAtlas atlas;
    // The glyphs must be the requested characters in the requested order, because an atlas is
    // looked up by its joined glyph list.
    for (char32_t c : to_u32(r["glyphs"].get<std::string>())) atlas.glyphs.push_back(to_utf8(c));
    atlas.font_family = r["fontFamily"];
    atlas.layout = "center";
    node.use_glyph_atlas(std::move(atlas));
  }
}

TEST(BrandGenerator2Node, StillIsMadeOnceAndKept) {
  BrandGenerator2 node;
  json values = *qv::defaults("brandGenerator2");
  values["__pixelScale"] = 0;
  const auto params = [&] { return qv::params::Params::from_json(key_names, values); };
  const qv::Size size{640, 360};

  const auto before = node.prepare(params(), size);
  ASSERT_FALSE(before.ok());
  // The first 40 characters end just before the face is named, so the check does not depend on the
  // default face.
  EXPECT_EQ(before.message().substr(0, 40), "brandGenerator2: no advance for '0' in t");

  answer(node, values, size);
  const auto first = node.prepare(params(), size);
  ASSERT_TRUE(first.ok()) << first.message();
  EXPECT_TRUE(*first);
  EXPECT_EQ(node.still()->pixel_scale, 1) << "a pixel scale of 0 is 1";
  ASSERT_TRUE(node.still()->computed);

  values["moves"] = json::array({json::object()});
  EXPECT_FALSE(*node.prepare(params(), size)) << "moves alone keep the still";

  values["lineColor"] = "#123456";
  ASSERT_TRUE(*node.prepare(params(), size));
  EXPECT_FALSE(node.still()->computed) << "same sites key: the site list is not made again";

  values["topLeft"] = "Zebra";
  const auto missing = node.prepare(params(), size);
  ASSERT_FALSE(missing.ok()) << "the new corner letters have no advances yet";
  answer(node, values, size);
  EXPECT_TRUE(*node.prepare(params(), size));

  values["labelFace"] = "lato";
  answer(node, values, size);
  values["labelFace"] = "inter";  // advances come for "lato" only; no atlas for this face
  const auto none = node.prepare(params(), size);
  ASSERT_FALSE(none.ok());
}

TEST(BrandGenerator2Node, MissingAtlasesFailTheFrame) {
  BrandGenerator2 node;
  const json values = *qv::defaults("brandGenerator2");
  const qv::Size size{320, 180};
  const auto requests = node.host_requests(values, size, size);
  for (size_t i = 0; i < requests.size(); ++i) {
    qv::HostPicture picture;
    picture.head = {{"advances", std::vector<double>(to_u32(requests[i]["chars"].get<std::string>()).size(), 0.5)}};
    node.use_host_picture(i, std::move(picture));
  }
  // With all advances answered, prepare gets past the width lookups and stops at the atlases,
  // which were never handed over.
  const auto got = node.prepare(qv::params::Params::from_json(key_names, values), size);
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.message(), "brandGenerator2: the host has not handed over this frame's two glyph atlases (label, type)");
  EXPECT_FALSE(node.still().has_value()) << "the new still is dropped";
}

}  // namespace
