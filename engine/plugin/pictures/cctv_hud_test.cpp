/*
 * Tests the HUD picture from the outside: requests are built as JSON and drawn, and the pixels,
 * heads, labels or error texts are compared. The pixel tests share helpers that fill in a quiet
 * set of parameters and split the returned bytes into a size and an RGBA buffer. Expected
 * positions come from the layout arithmetic at small sizes such as 100 x 80, where the unit-based
 * minimums decide most lengths. The last test compares a whole picture with a stored PNG and can
 * also rewrite that file.
 */
#include "plugin/pictures/cctv_hud.h"

#include <gtest/gtest.h>
#include <png.h>

#include <cstdlib>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "plugin/pictures/pictures.h"

namespace {

using nlohmann::json;

struct Picture {
  // The outer head of the part, which holds the size and format; the picture's own head sits
  // inside it under "head".
  json head;
  uint32_t width = 0, height = 0;
  std::vector<uint8_t> rgba;
  // Row-major, four bytes to a pixel: (12, 40) in a picture 100 wide begins at byte (40 * 100 +
  // 12) * 4 = 16048.
  const uint8_t* at(uint32_t x, uint32_t y) const { return &rgba[(size_t{y} * width + x) * 4]; }
};

json request(uint32_t w, uint32_t h, const json& params, double unit = 1) {
  return {{"kind", "cctv.hud"}, {"width", w}, {"height", h}, {"unit", unit}, {"params", params}};
}

// Calls the HUD function directly, not through the service dispatch. A failure is recorded without
// ending the test, and the Picture returned then has no pixels for at() to read.
Picture drawn(const json& req) {
  auto bytes = qv::pictures::cctv::hud(req);
  EXPECT_TRUE(bytes.ok()) << bytes.message();
  if (!bytes.ok()) return {};
  auto part = qv::pictures::split_part(*bytes);
  EXPECT_TRUE(part.ok());
  Picture p;
  p.head = part->head;
  p.width = part->head.value("width", 0u);
  p.height = part->head.value("height", 0u);
  p.rgba.assign(part->texels.begin(), part->texels.end());
  EXPECT_EQ(p.rgba.size(), size_t{p.width} * p.height * 4);
  return p;
}

// Every call-out off, so that only what a row names is drawn.
json bare(json over = json::object()) {
  // The frame, crosshair and footer stay on with these values. A test that wants the first two
  // gone adds "showFrame": false; the footer cannot be removed. The entries of "over" are applied
  // last, so they win over these three.
  json p = {{"callouts", json::array()}, {"showHeader", false}, {"showTimestamp", false}};
  for (auto& [k, v] : over.items()) p[k] = v;
  return p;
}

TEST(CctvHud, SizeFailures) {
  struct Row {
    json width, height;
    const char* message;
    const char* why;
  } rows[] = {
      {512.5, 10, "cctv.hud: a width", "a fraction"},
      {-1, 10, "cctv.hud: a width", "negative"},
      {"512", 10, "cctv.hud: a width", "a text"},
      {nullptr, 10, "cctv.hud: a width", "null"},
      {16.0, 10, "cctv.hud: a width", "written with a fraction part"},
      {16, "x", "cctv.hud: a height", "the height is read after the width"},
      {"x", "x", "cctv.hud: a width", "the width is read first"},
  };
  for (const Row& r : rows) {
    auto got = qv::pictures::cctv::hud({{"kind", "cctv.hud"}, {"width", r.width}, {"height", r.height}});
    ASSERT_FALSE(got.ok()) << r.why;
    EXPECT_EQ(got.message(), r.message) << r.why;
  }
  auto without = qv::pictures::cctv::hud({{"kind", "cctv.hud"}, {"height", 8}});
  EXPECT_EQ(without.message(), "cctv.hud: a width") << "no width";
  // 20000 is a valid whole number, so it passes the size checks and fails when the canvas is
  // created.
  auto huge = qv::pictures::cctv::hud({{"kind", "cctv.hud"}, {"width", 20000}, {"height", 8}});
  EXPECT_EQ(huge.message(), "no canvas surface") << "the canvas's own text";
}

TEST(CctvHud, PictureHeadAndTheServiceDispatch) {
  // Goes through host, so that "kind" has to lead to the HUD. The whole head is compared below, so
  // an extra or a lost member fails as well.
  auto bytes = qv::pictures::host(request(40, 24, bare()));
  ASSERT_TRUE(bytes.ok()) << bytes.message();
  auto part = qv::pictures::split_part(*bytes);
  ASSERT_TRUE(part.ok());
  EXPECT_EQ(part->head, json::parse(R"({"array":false,"format":"rgba8unorm","head":{},"height":24,"kind":"cctv.hud",
                                        "layers":1,"mips":1,"width":40})"));
  EXPECT_EQ(part->texels.size(), 40u * 24 * 4);
}

TEST(CctvHud, TruthyTexts) {
  struct Row {
    json value;
    std::optional<std::string> want;
  } rows[] = {
      {7, "7"},           {2.5, "2.5"},
      {1e21, "1000000000000000000000"},
      {json::parse(R"(["a", false, 3])"), "a,,3"},
      {json::object(), "[object Object]"},
      {json::array(), ""},  // a text, not nothing
      {false, std::nullopt},  {0, std::nullopt},        {"", std::nullopt},
      {nullptr, std::nullopt}, {true, "true"},          {"CAM", "CAM"},
  };
  for (const Row& r : rows) EXPECT_EQ(qv::pictures::cctv::truthy_text(&r.value), r.want) << r.value.dump();
  // A null pointer stands for an absent member, as opposed to the JSON null in the rows.
  EXPECT_EQ(qv::pictures::cctv::truthy_text(nullptr), std::nullopt);
}

TEST(CctvHud, Labels) {
  using qv::callouts::resolve;
  const auto defaults = resolve(&qv::callouts::default_callouts(), nullptr, 100, 100);
  ASSERT_EQ(defaults.size(), 3u);
  // The middle digits of the three codes, 11, 74 and D7, are index * 99 + 17 = 17, 116 and 215 in
  // hex. The digits before them come from the destination, here 0x2BB = 699, and the final 19 is
  // fixed.
  EXPECT_EQ(qv::pictures::cctv::callout_label(defaults[0], nullptr), "#2BB1119");
  EXPECT_EQ(qv::pictures::cctv::callout_label(defaults[1], nullptr), "#1FD7419");
  EXPECT_EQ(qv::pictures::cctv::callout_label(defaults[2], nullptr), "#54FD719");

  const json face = {{"x", 0.4}, {"y", 0.2}, {"w", 0.2}, {"h", 0.25}};
  const auto faced = resolve(&qv::callouts::default_callouts(), &face, 100, 100);
  EXPECT_EQ(qv::pictures::cctv::callout_label(faced[0], nullptr), "FACE");
  // The face box is enlarged before use: for this face by 0.04 on the left and right and by 0.06
  // above and below, so x goes from 0.4 to 0.36 and the height from 0.25 to 0.37.
  EXPECT_NEAR(faced[0].src_fraction.x, 0.36, 1e-12);
  EXPECT_NEAR(faced[0].src_fraction.y, 0.14, 1e-12);
  EXPECT_NEAR(faced[0].src_fraction.w, 0.28, 1e-12);
  EXPECT_NEAR(faced[0].src_fraction.h, 0.37, 1e-12);

  // Source box (0.125, 0.125, 0.5, 0.5), area 0.25; binary fractions keep the scores exact.
  const json one = json::parse(R"([{"srcX": 0.125, "srcY": 0.125, "srcW": 0.5, "srcH": 0.5, "dstX": 0.5, "dstY": 0.5}])");
  const auto r = resolve(&one, nullptr, 100, 100);
  // "LOW" covers half of the source box: its overlap is 0.125 and the union 0.375, so it scores
  // 1/3 against the 0.6 of "HIGH". "EDGE" has a quarter of its own area inside, and 0.25 * 0.6 is
  // exactly the limit of 0.15.
  struct Row {
    const char* objects;
    std::string want;
    const char* why;
  } rows[] = {
      {R"([{"x": 0.25, "y": 0.25, "w": 0.125, "h": 0.125, "label": "BAG"}])", "BAG",
       "inside the box with a sixteenth of its area: cover 0.6 beats iou 0.0625"},
      {R"([{"x": 0.125, "y": 0.125, "w": 0.5, "h": 0.5, "label": "A"}, {"x": 0.125, "y": 0.125, "w": 0.5, "h": 0.5,
           "label": "B"}])", "A", "among equal scores the first stays"},
      {R"([{"x": 0.375, "y": 0.125, "w": 0.5, "h": 0.5, "label": "LOW"}, {"x": 0.25, "y": 0.25, "w": 0.125,
           "h": 0.125, "label": "HIGH"}])", "HIGH", "a later higher score is taken"},
      {R"([{"x": 0.625, "y": 0.125, "w": 0.25, "h": 0.25, "label": "OUT"}])", "#3E71119", "touching only: skipped"},
      {R"([{"x": 0.5625, "y": 0.125, "w": 0.25, "h": 0.5, "label": "EDGE"}])", "#3E71119",
       "a score of exactly 0.15 is not taken"},
      {R"([{"x": 0.125, "y": 0.125, "w": 0.5, "h": 0.5, "label": false}])", "#3E71119",
       "an object without a label text: the generated code"},
      {R"([])", "#3E71119", "no objects"},
  };
  for (const Row& row : rows) {
    const json objects = json::parse(row.objects);
    EXPECT_EQ(qv::pictures::cctv::callout_label(r[0], &objects), row.want) << row.why;
  }
  const json own = json::parse(R"([{"dstX": 0.5, "dstY": 0.5, "label": 12}])");
  EXPECT_EQ(qv::pictures::cctv::callout_label(resolve(&own, nullptr, 10, 10)[0], nullptr), "12") << "its own label";
}

TEST(CctvHud, WhatIsDrawnWhere) {
  const uint8_t blue[3] = {0x39, 0x73, 0xff};
  // Straight colour: a half-covered pixel of a line still holds the line's colour.
  auto is_frame_blue = [&](const uint8_t* px) {
    // The small tolerance allows for rounding in the colour of partly covered pixels. The alpha
    // limit of 100 lies below the 128 of a half-covered one.
    return px[3] > 100 && std::abs(px[0] - blue[0]) < 3 && std::abs(px[1] - blue[1]) < 3 &&
           std::abs(px[2] - blue[2]) < 3;
  };
  // 100 x 80 at unit 1: pad 12, frame line 1 px centred on x = 12.
  const Picture framed = drawn(request(100, 80, bare()));
  ASSERT_EQ(framed.width, 100u);
  EXPECT_EQ(framed.at(5, 40)[3], 0) << "outside the frame: transparent";
  EXPECT_EQ(framed.at(30, 30)[3], 0) << "inside the frame: transparent";
  EXPECT_GT(framed.at(12, 40)[3], 100) << "the frame's left edge";
  EXPECT_TRUE(is_frame_blue(framed.at(12, 12)) || framed.at(12, 12)[3] > 200) << "a corner bracket";
  // An arm of the crosshair is just 0.015 * 80 = 1.2 pixels long, so the check stays on the centre
  // pixel.
  EXPECT_GT(framed.at(50, 40)[3], 0) << "the crosshair";

  const Picture zero = drawn(request(100, 80, bare({{"showFrame", 0}})));
  EXPECT_EQ(zero.rgba, framed.rgba) << "0 still draws the frame: only false removes it";
  const Picture none = drawn(request(100, 80, bare({{"showFrame", false}})));
  EXPECT_EQ(none.at(12, 40)[3], 0) << "no frame";
  EXPECT_EQ(none.at(50, 40)[3], 0) << "no crosshair";

  // Warning sign: s = 3.2, centre x = 100 - 12 - 8 = 80, top = 12 + 9.6.
  const Picture warned = drawn(request(100, 80, bare({{"showFrame", false}, {"showWarning", "yes"}})));
  // The triangle runs from y = 18.4 down to 24.16. At y = 23 its left edge is near x = 77.4, so
  // this pixel lies wholly inside it and to the left of the "!" centred on x = 80.
  const uint8_t* sign = warned.at(78, 23);
  EXPECT_EQ(sign[3], 255) << "the sign";
  EXPECT_GT(sign[0], 200) << "yellow";
  EXPECT_GT(sign[1], 150);
  EXPECT_LT(sign[2], 100);
  for (json quiet : {json(0), json(nullptr)}) {
    const Picture q = drawn(request(100, 80, bare({{"showFrame", false}, {"showWarning", quiet}})));
    EXPECT_EQ(q.at(78, 23)[3], 0) << quiet.dump() << " draws no sign";
  }

  // One call-out: its destination box is cut out, its frame drawn.
  const json one = json::parse(R"([{"srcX": 0.1, "srcY": 0.5, "srcW": 0.2, "srcH": 0.2,
                                     "dstX": 0.5, "dstY": 0.5, "dstW": 0.3, "dstH": 0.3, "label": "Z"}])");
  // In pixels the source box spans x 10 to 30 and y 40 to 56, and the destination box x 50 to 80
  // and y 40 to 64. The points read below follow from these edges.
  const Picture cut = drawn(request(100, 80, bare({{"showFrame", false}, {"callouts", one}})));
  EXPECT_EQ(cut.at(65, 52)[3], 0) << "inside the destination box";
  EXPECT_TRUE(is_frame_blue(cut.at(50, 50))) << "the destination frame in the frame colour";
  EXPECT_EQ(cut.at(50, 50)[3], 128) << "a line of width 1 on a pixel edge covers half of it";
  // The plate is max(10, 0.1 * 24) = 10 high and covers y 30 to 40 from x = 50. Its text begins at
  // x = 54, so this pixel is bare plate.
  EXPECT_TRUE(is_frame_blue(cut.at(51, 37)) && cut.at(51, 37)[3] == 255) << "the label plate above the box";
  EXPECT_GT(cut.at(10, 50)[3], 0) << "the source box's frame";

  const Picture empty_colour =
      drawn(request(100, 80, bare({{"showFrame", false}, {"callouts", one}, {"frameColor", ""}})));
  EXPECT_EQ(empty_colour.rgba, cut.rgba) << "an empty frame colour falls back to #3973ff";
  const Picture red = drawn(request(100, 80, bare({{"showFrame", false}, {"callouts", one}, {"frameColor", "#ff0000"}})));
  EXPECT_EQ(red.at(50, 50)[0], 255);
  EXPECT_EQ(red.at(50, 50)[2], 0);

  const Picture nothing = drawn(request(100, 80, bare({{"showFrame", false}, {"callouts", json::array()}})));
  EXPECT_EQ(nothing.at(50, 50)[3], 0) << "[] draws no call-out";
  // The footer lines are placed at y = 48, 55 and 62 and start at x = 20, so this window catches
  // their ink. Counting pixels keeps the check independent of exact glyph shapes.
  int footer = 0;
  for (uint32_t y = 44; y < 63; ++y)
    for (uint32_t x = 20; x < 60; ++x) footer += nothing.at(x, y)[3] > 0;
  EXPECT_GT(footer, 20) << "the footer is always drawn";
  // A value that is neither null nor a list gives no call-outs, while the null further down brings
  // in the default ones.
  const Picture five = drawn(request(100, 80, bare({{"showFrame", false}, {"callouts", 5}})));
  EXPECT_EQ(five.rgba, nothing.rgba) << "5 draws none either";
  const Picture defaults = drawn(request(100, 80, bare({{"showFrame", false}, {"callouts", nullptr}})));
  EXPECT_EQ(defaults.at(75, 20)[3], 0) << "the first default box is cut out";
  EXPECT_TRUE(is_frame_blue(defaults.at(62, 20))) << "and framed";
  const Picture unit = drawn(request(100, 80, bare(), 1));
  const Picture text_unit = drawn({{"kind", "cctv.hud"}, {"width", 100}, {"height", 80}, {"unit", "2"}, {"params", bare()}});
  EXPECT_EQ(text_unit.rgba, unit.rgba) << "a unit that is not a number draws with 1";
}

// Golden of the default HUD (every setting null, as the effect sends them).
// QV_WRITE_GOLDENS=1 rewrites it from this build.
TEST(CctvHud, AnArrayMemberCountsAsZero) {
  // "srcX": [0.5] is no number here (0), though the script would read 0.5.
  const json entry = json::parse(R"([{"srcX": [0.5], "srcY": 0.25, "srcW": 0.25, "srcH": 0.25,
      "dstX": 0.6, "dstY": 0.6, "dstW": 0.3, "dstH": 0.3}])");
  // With "srcX" as 0 the source box spans x 0 to 16 and y 16 to 32; read as 0.5 it would start at
  // x = 32, which is why the pixels there must be clear. Row 20 also avoids the leader, which
  // leaves the box at y = 24.
  const Picture p = drawn(request(64, 64, bare({{"showFrame", false}, {"callouts", entry}})));
  ASSERT_EQ(p.width, 64u);
  EXPECT_GT(p.at(15, 20)[3], 0) << "the source box's right edge at x = 16";
  EXPECT_EQ(p.at(31, 20)[3], 0) << "no box from x = 32";
  EXPECT_EQ(p.at(32, 20)[3], 0) << "no box from x = 32";

  const json face = {{"x", json::array({0.4})}, {"y", 0.2}, {"w", 0.2}, {"h", 0.25}};
  const auto faced = qv::callouts::resolve(&qv::callouts::default_callouts(), &face, 100, 100,
                                           qv::callouts::coerce_flat);
  EXPECT_EQ(faced[0].src_fraction.x, 0) << "the face's x counts as 0";

  // resolve is called here with its default reader, yet the label does its own reading through
  // coerce_flat: 0 + 0.5 gives floor(499.5 + 0.5) = 500 = 0x1F4.
  const json dst = json::parse(R"([{"dstX": [0.5], "dstY": 0.5}])");
  EXPECT_EQ(qv::pictures::cctv::callout_label(qv::callouts::resolve(&dst, nullptr, 10, 10)[0], nullptr), "#1F41119")
      << "the generated code reads dstX as 0: n = 500";
}

TEST(CctvHud, DefaultLayoutMatchesItsGolden) {
  json params = json::object();
  for (const char* k : {"fontFamily", "frameColor", "showFrame", "showHeader", "showTimestamp", "showFolders",
                        "showWarning", "cameraId", "subjectLabel", "timestamp", "sceneId", "autoDetectFace",
                        "detectedFace", "detectedObjects", "callouts"})
    params[k] = nullptr;
  // Null leaves the warning and the folders out, so both are switched on to be part of the golden.
  params["showWarning"] = true;
  params["showFolders"] = true;
  const Picture got = drawn(request(160, 96, params));
  ASSERT_EQ(got.rgba.size(), 160u * 96 * 4);
  const std::string path = std::string(QV_TEST_FIXTURES) + "/cctv_hud_golden.png";
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  // The write is followed by the normal comparison, so a run that rewrites the golden also reads
  // the file back and checks it.
  if (const char* w = std::getenv("QV_WRITE_GOLDENS"); w && std::string(w) == "1") {
    image.width = got.width;
    image.height = got.height;
    image.format = PNG_FORMAT_RGBA;
    ASSERT_TRUE(png_image_write_to_file(&image, path.c_str(), 0, got.rgba.data(), 0, nullptr)) << path;
  }
  // The write may have used the same struct, and libpng's simplified reader needs it zeroed with
  // the version set.
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  ASSERT_TRUE(png_image_begin_read_from_file(&image, path.c_str())) << path;
  // Set between the two read calls: it decides the layout png_image_finish_read writes and the
  // size PNG_IMAGE_SIZE reports, whatever format the file itself has.
  image.format = PNG_FORMAT_RGBA;
  // Equal sizes make both buffers the same length; otherwise the loop below could read past the
  // end of got.rgba.
  ASSERT_EQ(image.width, got.width);
  ASSERT_EQ(image.height, got.height);
  std::vector<uint8_t> want(PNG_IMAGE_SIZE(image));
  ASSERT_TRUE(png_image_finish_read(&image, nullptr, want.data(), 0, nullptr));
  // Text edges may move by a few levels between FreeType builds; shapes not.
  size_t off = 0;
  for (size_t i = 0; i < want.size(); ++i) {
    const int d = std::abs(int(want[i]) - int(got.rgba[i]));
    ASSERT_LE(d, 64) << "byte " << i << " (pixel " << (i / 4) % got.width << ", " << (i / 4) / got.width << ")";
    off += d > 2;
  }
  // The two limits work together: one byte may differ by up to 64 levels, but fewer than 40 of the
  // 61440 bytes by more than 2, so a small change spread over many pixels still fails.
  EXPECT_LT(off, 40u) << "bytes off by more than 2 levels";
}

}  // namespace
