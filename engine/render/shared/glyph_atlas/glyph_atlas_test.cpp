/*
 * Checks the atlas reader from the outside in: refused bytes and their exact messages, head keys
 * and their defaults, the JSON form of shapes, and coverage measured on a small hand-made picture.
 * These tests need no GPU, because an empty `Target` stands in for the texture where one is
 * required. The fixture at the end uploads a real body and reads it back.
 */
#include "render/shared/glyph_atlas/glyph_atlas.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "render/gpu/readback.h"
#include "render/node/test_gpu.h"

namespace {

using nlohmann::json;

// Joins head, newline and `body_length` equal bytes without checking that they agree, so a test
// can pair a head with a body of the wrong length.
std::vector<std::byte> atlas_bytes(const std::string& head, size_t body_length, uint8_t fill = 7) {
  std::vector<std::byte> out;
  for (char c : head) out.push_back(static_cast<std::byte>(c));
  out.push_back(std::byte{0x0a});
  out.insert(out.end(), body_length, std::byte{fill});
  return out;
}

// The head alone, for the case where the reader finds no end to it.
std::vector<std::byte> no_newline(const std::string& head) {
  std::vector<std::byte> out;
  for (char c : head) out.push_back(static_cast<std::byte>(c));
  return out;
}

// The good head asks for 2 x 2 x 4 = 16 bytes, so 15 and 17 probe both sides of the exact match.
// Rows that spoil the width or height still carry 16 bytes, and they fail on the key before the
// body is counted.
TEST(AtlasBytes, Refusals) {
  const std::string good = R"({"glyphs":["a"],"height":2,"width":2})";
  struct Row {
    std::vector<std::byte> bytes;
    std::string error;
    const char* why;
  } rows[] = {
      {no_newline(good), "atlas: no head", "valid JSON but no newline"},
      {atlas_bytes(R"({"width":2.0,"height":2})", 16), "atlas width", "fractional number form"},
      {atlas_bytes(R"({"width":-1,"height":2})", 16), "atlas width", "negative"},
      {atlas_bytes(R"({"width":4294967296,"height":1})", 16), "atlas width", "does not fit 32 bits"},
      {atlas_bytes(R"({"width":2})", 16), "atlas height", "missing height"},
      {atlas_bytes(R"({"width":2,"height":"2"})", 16), "atlas height", "height as text"},
      {atlas_bytes(R"([2,2])", 16), "atlas width", "head not an object"},
      {atlas_bytes(good, 15), "atlas: 15 bytes for 2x2", "body one byte short"},
      {atlas_bytes(good, 17), "atlas: 17 bytes for 2x2", "body one byte long"},
      {atlas_bytes(R"({"width":4294967295,"height":4294967295})", 12), "atlas: 12 bytes for 4294967295x4294967295",
       "a size near 2^66 bytes is refused, not wrapped"},
      {atlas_bytes(R"({"width":0,"height":3})", 0), "atlas: empty (0x3)", "nothing to upload"},
      {atlas_bytes(R"({"width":2,"height":2,"glyphs":)" + std::string(90000, '[') + std::string(90000, ']') + "}", 16),
       "atlas head: JSON nested deeper than 256 levels", "a deeply nested head is refused before it is read"},
  };
  for (const Row& r : rows) {
    auto got = qv::split_atlas_bytes(r.bytes);
    ASSERT_FALSE(got.ok()) << r.why;
    EXPECT_EQ(got.message(), r.error) << r.why;
  }
  auto bad_json = qv::split_atlas_bytes(atlas_bytes("{\"width\":", 0));
  ASSERT_FALSE(bad_json.ok());
  // Only the prefix is fixed here, since the rest of the text comes from the JSON reader; the
  // prefix is 12 characters long, so a longer message shows that the reader's text was added.
  EXPECT_EQ(bad_json.message().rfind("atlas head: ", 0), 0u) << bad_json.message();
  EXPECT_GT(bad_json.message().size(), 12u) << "carries the reader's text";
}

TEST(AtlasBytes, GoodHeadAndBody) {
  // 2 x 3 pixels of 4 bytes need exactly these 24 bytes.
  auto bytes = atlas_bytes(R"({"glyphs":["a"],"height":3,"width":2})", 24, 9);
  auto got = qv::split_atlas_bytes(bytes);
  ASSERT_TRUE(got.ok()) << got.message();
  EXPECT_EQ(got->width, 2u);
  EXPECT_EQ(got->height, 3u);
  EXPECT_EQ(got->body.size(), 24u);
  // Comparing addresses also shows that the body points into the caller's buffer and is not a
  // copy.
  EXPECT_EQ(got->body.data(), bytes.data() + bytes.size() - 24) << "the body is every byte after the newline";
}

TEST(AtlasHead, Keys) {
  // Built in code, so 2 is stored as a signed integer and takes the signed path of the 32-bit
  // check. The bad values for cols and weight must fall back to defaults without failing the
  // atlas.
  json head = {{"glyphs", {"a", 3, "c"}}, {"cols", 16.5}, {"weight", "bold"}, {"fontFamily", "Mono"},
               {"layout", "grid"}, {"rows", 2}};
  auto atlas = qv::GlyphAtlas::from_texture(qv::Target{}, head);
  ASSERT_TRUE(atlas.ok()) << atlas.message();
  EXPECT_EQ(atlas->glyphs, (std::vector<std::string>{"a", "", "c"})) << "non-text glyph reads empty";
  EXPECT_EQ(atlas->cols, 1u) << "fractional cols";
  EXPECT_EQ(atlas->rows, 2u);
  EXPECT_EQ(atlas->tile_size, 64u) << "absent tile size";
  EXPECT_EQ(atlas->weight, 400) << "weight as text";
  EXPECT_EQ(atlas->font_family, "Mono");
  EXPECT_EQ(atlas->layout, "grid");
  EXPECT_FALSE(atlas->shapes);

  auto no_glyphs = qv::GlyphAtlas::from_texture(qv::Target{}, json{{"glyphs", "abc"}});
  ASSERT_FALSE(no_glyphs.ok());
  EXPECT_EQ(no_glyphs.message(), "atlas glyphs");
}

TEST(GlyphShapesJson, Forms) {
  EXPECT_EQ(qv::GlyphShapes{}.to_json().dump(), R"({"regions":[],"whole":[]})");
  // 0.1f and 1/3 have no exact f32 form, so they show that the short text is written, not the
  // widened double.
  qv::GlyphShapes s{{0.1f, 1.0f / 3.0f, 0, 1, 0.5f, 0.25f}, {0.7f}};
  EXPECT_EQ(s.to_json().dump(), R"({"regions":[0.1,0.33333334,0.0,1.0,0.5,0.25],"whole":[0.7]})");
  // Exact equality holds because each shortest text converts back to the f32 it came from.
  EXPECT_EQ(qv::GlyphShapes::from_json(s.to_json()), s) << "round trip";

  struct Row {
    json value;
    bool reads;
    const char* why;
  } rows[] = {
      {{{"regions", {0.1, "x"}}, {"whole", json::array()}}, false, "a text element"},
      {{{"regions", json::array()}}, false, "whole missing"},
      {{{"regions", json::array()}, {"whole", 3}}, false, "whole not an array"},
      {{{"regions", {1, 0}}, {"whole", {0.5}}}, true, "integers read"},
      {json::array(), false, "not an object"},
  };
  for (const Row& r : rows) EXPECT_EQ(qv::GlyphShapes::from_json(r.value).has_value(), r.reads) << r.why;

  // Optional shapes that cannot be read must not cost the caller the atlas, unlike a bad glyph
  // list.
  auto atlas = qv::GlyphAtlas::from_texture(
      qv::Target{}, json{{"glyphs", json::array()}, {"shapes", {{"regions", {0.1, "x"}}, {"whole", json::array()}}}});
  ASSERT_TRUE(atlas.ok());
  EXPECT_FALSE(atlas->shapes) << "malformed shapes leave the atlas without shapes";
}

// A 20 x 10 atlas of two 10-pixel tiles: glyph 0 solid red, glyph 1 a 5 x 5
// block of alpha only in its top-left corner.
std::vector<std::byte> two_tiles() {
  std::vector<std::byte> px(20 * 10 * 4, std::byte{0});
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 20; ++x) {
      size_t at = 4 * static_cast<size_t>(x + 20 * y);
      // Glyph 0 has ink in red alone and glyph 1 in alpha alone, so measuring a single fixed
      // channel would miss one of them.
      if (x < 10) px[at] = std::byte{255};
      if (x >= 10 && x < 15 && y < 5) px[at + 3] = std::byte{255};
    }
  return px;
}

TEST(MeasureShapes, TwoTiles) {
  auto px = two_tiles();
  // Asks for three glyphs of a picture that holds two: the third tile starts at row 10, byte 800,
  // exactly where the pixels end.
  qv::GlyphShapes s = qv::measure_glyph_shapes(px, 20, 2, 3);
  ASSERT_EQ(s.whole.size(), 3u);
  ASSERT_EQ(s.regions.size(), 18u);
  EXPECT_EQ(s.whole[0], 1.0f) << "solid tile";
  for (int k = 0; k < 6; ++k) EXPECT_EQ(s.regions[k], 1.0f) << "solid region " << k;
  EXPECT_EQ(s.whole[1], 0.25f) << "25 of 100 pixels, alpha counts";
  // Tap regions of a 10-pixel tile: columns 0..5 and 4..9, rows 0..3, 3..6, 6..9.
  const float want[6] = {20.0f / 24, 4.0f / 24, 10.0f / 24, 2.0f / 24, 0, 0};
  // The block fills columns 0 to 4 and rows 0 to 4. Region 0 holds 5 x 4 = 20 of its 24 pixels,
  // region 1 only column 4 over 4 rows, regions 2 and 3 only rows 3 and 4, and the last two start
  // below the block.
  for (int k = 0; k < 6; ++k) EXPECT_FLOAT_EQ(s.regions[6 + k], want[k]) << "region " << k;
  EXPECT_EQ(s.whole[2], 0) << "a tile past the bytes counts 0";
  for (int k = 0; k < 6; ++k) EXPECT_EQ(s.regions[12 + k], 0) << "region " << k;

  // The single tile is 20 x 20 = 400 pixels, of which the 100 red and 25 alpha ones count.
  qv::GlyphShapes zero_cols = qv::measure_glyph_shapes(px, 20, 0, 1);
  EXPECT_EQ(zero_cols.whole[0], 125.0f / 400) << "0 columns: one 20-pixel tile, its lower half past the bytes";
  // A width of 1 over 4 columns rounds 0.25 down to a tile side of 0.
  qv::GlyphShapes tiny = qv::measure_glyph_shapes(px, 1, 4, 1);
  EXPECT_EQ(tiny.whole[0], 0) << "a tile of 0 pixels measures 0, not NaN";
}

class AtlasGpu : public qv::test::GpuTest {};

TEST_F(AtlasGpu, FromBytesUploadsTheBody) {
  // The head goes in with no body, so that the 8 distinct pixel bytes can be appended by hand.
  std::vector<std::byte> bytes = atlas_bytes(R"({"cols":2,"glyphs":["a","b"],"height":1,"tileSize":1,"width":2})", 0);
  const uint8_t body[8] = {1, 2, 3, 4, 250, 251, 252, 253};
  for (uint8_t b : body) bytes.push_back(std::byte{b});
  auto atlas = qv::GlyphAtlas::from_bytes(gpu(), bytes);
  ASSERT_TRUE(atlas.ok()) << atlas.message();
  EXPECT_EQ(atlas->texture.size, (qv::Size{2, 1}));
  EXPECT_EQ(atlas->texture.format, WGPUTextureFormat_RGBA8Unorm);
  EXPECT_EQ(atlas->cols, 2u);
  auto read = qv::read_pixels(gpu(), atlas->texture);
  ASSERT_TRUE(read.ok()) << read.message();
  ASSERT_EQ(read->size(), 8u);
  // The values all differ, so swapped channels or a shifted start of the body would show.
  for (int i = 0; i < 8; ++i) EXPECT_EQ(std::to_integer<int>((*read)[i]), body[i]) << "byte " << i;

  // 15 bytes fall one short of the 16 needed, and `from_bytes` passes on the splitter's message
  // unchanged.
  auto short_body = qv::GlyphAtlas::from_bytes(gpu(), atlas_bytes(R"({"glyphs":[],"height":2,"width":2})", 15));
  ASSERT_FALSE(short_body.ok());
  EXPECT_EQ(short_body.message(), "atlas: 15 bytes for 2x2");
}

}  // namespace
