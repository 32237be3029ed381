// Replays the browser fixtures (fixtures/make_fixtures.mjs: headless
// Chromium's 2D canvas with the same font files) on our canvas.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "plugin/canvas/canvas.h"

namespace qv::canvas {
namespace {

// A missing file gives an empty text, which the parser refuses with an exception, so the test
// fails here and not later on empty data.
nlohmann::json read_fixture(const std::string& name) {
  std::ifstream in(std::string(QV_TEST_FIXTURES) + "/" + name);
  std::stringstream s;
  s << in.rdbuf();
  return nlohmann::json::parse(s.str());
}

// Decodes base64 by collecting 6 bits per character and giving out a byte whenever 8 are there.
// "TWFu" starts with 19 and 22: 12 bits with the value 1238, whose upper 8 are 77; the whole text
// gives 77, 97, 110. Characters outside the alphabet, padding and line ends included, are skipped,
// and fewer than 8 bits left at the end are dropped.
std::vector<uint8_t> base64(const std::string& text) {
  auto value = [](char c) -> int {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    return c == '+' ? 62 : c == '/' ? 63 : -1;
  };
  std::vector<uint8_t> out;
  int bits = 0, acc = 0;
  for (char c : text) {
    int v = value(c);
    if (v < 0) continue;
    // At most the low 12 bits of `acc` are used, so older bits may shift out at the top.
    acc = acc << 6 | v;
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<uint8_t>(acc >> bits & 0xFF));
    }
  }
  return out;
}

// Codes for `text_align`; a name not listed here, such as "left", gives 0.
uint8_t align_of(const std::string& s) { return s == "right" || s == "end" ? 1 : s == "center" ? 2 : 0; }

// Codes for `text_baseline`; a name not listed here, such as "alphabetic", gives 0.
uint8_t baseline_of(const std::string& s) {
  return s == "top" ? 1 : s == "hanging" ? 2 : s == "middle" ? 3 : s == "ideographic" ? 4 : s == "bottom" ? 5 : 0;
}

// Plays one scene on the canvas. Each operation is a list with its name first and its arguments
// after it, such as ["fillRect", x, y, w, h], so argument 1 is the first one. A name without a
// branch here fails the test, so a fixture with a new operation needs a new branch.
void replay(Canvas& c, const nlohmann::json& ops) {
  for (const auto& op : ops) {
    std::string name = op[0];
    auto n = [&](size_t i) { return op[i].get<double>(); };
    if (name == "fillStyle") c.fill_color = css_color(op[1].get<std::string>());
    else if (name == "strokeStyle") c.stroke_color = css_color(op[1].get<std::string>());
    else if (name == "globalAlpha") c.global_alpha = static_cast<float>(n(1));
    else if (name == "globalCompositeOperation") c.composite = op[1] == "destination-out" ? kDstOut : kSrcOver;
    else if (name == "lineWidth") c.set_line_width(n(1));
    else if (name == "lineJoin") c.line_join = op[1] == "round" ? 1 : op[1] == "bevel" ? 2 : 0;
    else if (name == "setTransform") c.set_transform(n(1), n(2), n(3), n(4), n(5), n(6));
    else if (name == "fillRect") c.fill_rect(n(1), n(2), n(3), n(4));
    else if (name == "strokeRect") c.stroke_rect(n(1), n(2), n(3), n(4));
    else if (name == "clearRect") c.clear_rect(n(1), n(2), n(3), n(4));
    else if (name == "beginPath") c.begin_path();
    else if (name == "moveTo") c.move_to(n(1), n(2));
    else if (name == "lineTo") c.line_to(n(1), n(2));
    else if (name == "closePath") c.close_path();
    else if (name == "circle") c.circle(n(1), n(2), n(3));
    else if (name == "fill") c.fill();
    else if (name == "stroke") c.stroke();
    else if (name == "save") c.save();
    else if (name == "restore") c.restore();
    else if (name == "font") c.set_canvas_font(op[1].get<std::string>(), op[2].get<std::string>(), n(3));
    else if (name == "textAlign") c.text_align = align_of(op[1]);
    else if (name == "textBaseline") c.text_baseline = baseline_of(op[1]);
    else if (name == "direction") c.direction = op[1] == "rtl" ? 1 : 0;
    else if (name == "fillText") {
      std::optional<double> max;
      // The maximum width is an optional fifth entry, after the name, the text, x and y.
      if (op.size() > 4) max = n(4);
      ASSERT_TRUE(c.fill_words_max(op[1].get<std::string>(), n(2), n(3), max).ok());
    } else {
      FAIL() << "unknown operation " << name;
    }
  }
}

struct Diff {
  int max = 0;       // premultiplied, per channel
  double mean = 0;   // over all channels of all pixels
  double ink = 0;    // their alpha sum over ours
  double dx = 0, dy = 0;  // their alpha centroid less ours, pixels
};

// Compares two RGBA images of equal length, `size` pixels wide; neither may be empty, as the mean
// divides by the length. One pass gathers the channel differences along with each side's alpha sum
// and alpha-weighted position.
Diff compare(const std::vector<uint8_t>& ours, const std::vector<uint8_t>& theirs, int size) {
  Diff d;
  double sum = 0, ink[2] = {0, 0}, cx[2] = {0, 0}, cy[2] = {0, 0};
  for (size_t i = 0; i < ours.size(); i += 4) {
    for (int k = 0; k < 4; ++k) {
      // Color is scaled by alpha before comparing, so that the color of a nearly transparent pixel
      // hardly counts: 200 at alpha 5 becomes 3. Alpha itself is compared as it is.
      auto premul = [&](const std::vector<uint8_t>& p) { return k == 3 ? p[i + 3] : p[i + k] * p[i + 3] / 255; };
      int e = std::abs(premul(ours) - premul(theirs));
      d.max = std::max(d.max, e);
      sum += e;
    }
    // Pixel number to column and row: with size 4, byte 24 is pixel 6, at column 2 and row 1.
    int px = static_cast<int>(i / 4);
    for (int side = 0; side < 2; ++side) {
      // Side 0 is ours and side 1 theirs, in all three sums.
      double a = (side ? theirs : ours)[i + 3];
      ink[side] += a;
      cx[side] += a * (px % size);
      cy[side] += a * (px / size);
    }
  }
  d.mean = sum / static_cast<double>(ours.size());
  // A blank canvas of ours gives 0, which is outside the allowed distance from 1 in all scenes.
  d.ink = ink[0] > 0 ? ink[1] / ink[0] : 0;
  // A centroid needs ink on both sides; without it the shift stays 0 and the ink check has to
  // catch the difference.
  if (ink[0] > 0 && ink[1] > 0) {
    d.dx = cx[1] / ink[1] - cx[0] / ink[0];
    d.dy = cy[1] / ink[1] - cy[0] / ink[0];
  }
  return d;
}

TEST(BrowserTest, ScenesMatchChromium) {
  // Tolerances in premultiplied 8-bit levels. Chromium's rasteriser samples
  // coverage on sub-scanlines where Cairo computes exact areas, so edges of
  // curves differ by up to a third of a level step; text masks also get
  // Skia's contrast boost, so text is compared by ink amount and placement.
  struct Row {
    const char* scene;
    int max;
    double mean;
    double ink;    // allowed relative difference of the alpha sums
    double shift;  // allowed centroid distance, pixels
  } rows[] = {
      {"rects", 8, 0.2, 0.01, 0.02},
      {"paths", 40, 1.0, 0.02, 0.05},
      {"circles", 96, 1.6, 0.03, 0.05},
      {"clearAndDestinationOut", 24, 0.2, 0.01, 0.02},
      {"globalAlpha", 2, 0.3, 0.01, 0.05},  // alpha rounds by one level
      {"transforms", 48, 0.5, 0.02, 0.05},
      {"text", 160, 5.0, 0.1, 0.3},
      {"textCondensed", 160, 7.0, 0.12, 0.3},
      {"textRtl", 160, 7.0, 0.1, 0.3},
  };
  nlohmann::json scenes = read_fixture("scenes.json");
  for (const Row& r : rows) {
    const auto& s = scenes.at(r.scene);
    int size = s["size"];
    // A new canvas for each scene keeps transforms, fonts and saved states from leaking into the
    // next one.
    auto c = Canvas::create(size, size);
    ASSERT_TRUE(c.ok());
    replay(*c, s["ops"]);
    auto ours = c->get_image_data();
    ASSERT_TRUE(ours.ok());
    std::vector<uint8_t> theirs = base64(s["rgba"]);
    // `compare` indexes both images by our length, so a mismatch has to end the test here.
    ASSERT_EQ(ours->size(), theirs.size());
    Diff d = compare(*ours, theirs, size);
    // All four measures go into each failure message, since one that is off is easier to judge
    // beside the others.
    std::string what = std::string(r.scene) + ": max " + std::to_string(d.max) + " mean " + std::to_string(d.mean) +
                       " ink " + std::to_string(d.ink) + " shift " + std::to_string(d.dx) + "," + std::to_string(d.dy);
    EXPECT_LE(d.max, r.max) << what;
    EXPECT_LE(d.mean, r.mean) << what;
    EXPECT_NEAR(d.ink, 1, r.ink) << what;
    EXPECT_LE(std::hypot(d.dx, d.dy), r.shift) << what;
  }
}

TEST(BrowserTest, MeasureTextMatchesChromium) {
  // Widths are shaped advances and agree closely; Chromium rounds its font
  // box and ink box to whole pixels where we keep fractions.
  constexpr double kWidth = 0.02, kBox = 1.25;
  for (const auto& m : read_fixture("metrics.json")) {
    // Nothing is drawn here, so a tiny canvas will do.
    auto c = Canvas::create(4, 4);
    ASSERT_TRUE(c.ok());
    c->set_canvas_font(m["weight"].get<std::string>(), m["family"].get<std::string>(), m["size"].get<double>());
    c->direction = m["direction"] == "rtl" ? 1 : 0;
    c->text_align = align_of(m["align"]);
    c->text_baseline = baseline_of(m["baseline"]);
    std::string text = m["text"];
    auto r = c->measure_words(text);
    ASSERT_TRUE(r.ok());
    std::string what = m["family"].get<std::string>() + " " + text + " " + m["baseline"].get<std::string>();
    // The tolerance is 0.02 pixels up to a width of 100 and grows in proportion beyond it: a width
    // of 500 allows 0.1.
    EXPECT_NEAR(r->width, m["width"].get<double>(), kWidth * std::max(1.0, r->width / 100)) << what;
    EXPECT_NEAR(r->font_ascent, m["fontAscent"].get<double>(), kBox) << what;
    EXPECT_NEAR(r->font_descent, m["fontDescent"].get<double>(), kBox) << what;
    EXPECT_NEAR(r->ink_left, m["inkLeft"].get<double>(), kBox) << what;
    EXPECT_NEAR(r->ink_right, m["inkRight"].get<double>(), kBox) << what;
    EXPECT_NEAR(r->ink_ascent, m["inkAscent"].get<double>(), kBox) << what;
    EXPECT_NEAR(r->ink_descent, m["inkDescent"].get<double>(), kBox) << what;
  }
}

}  // namespace
}  // namespace qv::canvas
