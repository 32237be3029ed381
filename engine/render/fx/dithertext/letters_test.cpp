// The letters engine on the GPU against its CPU twin, with the host
// pictures drawn by the picture service as the engine would hand them over.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "plugin/pictures/atlas.h"
#include "plugin/pictures/pictures.h"
#include "render/defaults/defaults.h"
#include "render/fx/dithertext/dithertext_model.h"
#include "render/fx/dithertext/params.h"
#include "render/fx/dithertext/test_picture.h"
#include "render/gpu/gpu_testing.h"
#include "render/host/host.h"
#include "render/js/js.h"
#include "render/node/gpu_values.h"
#include "render/node/registry.h"
#include "render/node/twin_fixture.h"

namespace {

using nlohmann::json;
using qv::fx::dithertext::model::Image;
using qv::fx::dithertext::model::Rgba;
using qv::test::half;
namespace dt = qv::fx::dithertext;

constexpr qv::Size size{40, 28};

// Three layers with the later one winning: the effect's defaults, a small setup shared by the
// cases, then the case's own keys. A row that asks for cellSize 10 depends on this order, since
// the shared layer has already set 8.
json with(const json& over) {
  return qv::js::merge(qv::js::merge(qv::defaults("dithertext").value_or(json::object()),
                                     {{"cellSize", 8}, {"text", "AB#X"}, {"ditherPixelSize", 1}}),
                       over);
}

using qv::test::as_bytes;

// Decodes the same bytes the GPU picture is made from, so both sides start from identical texels.
Image image_of(const std::string& bytes) {
  auto part = qv::pictures::split_part(bytes);
  EXPECT_TRUE(part.ok());
  const json& h = part->head;
  const qv::Size s{h["width"].get<uint32_t>(), h["height"].get<uint32_t>()};
  const std::vector<uint8_t> texels(part->texels.begin(), part->texels.end());
  return qv::fx::dithertext::model::from_bytes(s, texels);
}

struct Case {
  const char* why;
  json values;
  double time_s = 0;
};

class DithertextLetters : public qv::test::TwinFixture {
 protected:
  void SetUp() override { open("dithertext", size, dt::test::source_pixels); }

  // Draws a picture once per key and keeps its bytes. A draw that fails is reported here and
  // stored as an empty string, so the same key is not drawn again. The returned reference stays
  // valid while more pictures are added, because std::map does not move its elements.
  const std::string& drawn(const std::string& key, const std::function<qv::Result<std::string>()>& draw) {
    auto it = kept_.find(key);
    if (it == kept_.end()) {
      auto bytes = draw();
      EXPECT_TRUE(bytes.ok()) << bytes.message();
      it = kept_.emplace(key, bytes.ok() ? *bytes : std::string()).first;
    }
    return it->second;
  }

  // Hands the node its atlas and pictures; the twin's copies of them.
  struct Served {
    Image atlas;
    std::vector<Image> pictures;
    std::vector<json> requests;
  };
  Served serve(const json& values) {
    Served s;
    const json request = *node_->atlas_request(values);
    // The prefix keeps the atlas apart from the host pictures, whose keys in the same map are bare
    // request dumps.
    const std::string& atlas = drawn("atlas:" + request.dump(), [&] { return qv::pictures::atlas(request); });
    EXPECT_TRUE(node_->set_glyph_atlas(gpu(), as_bytes(atlas)).ok());
    auto image = qv::pictures::rasterize(qv::pictures::AtlasRequest::from_json(request));
    EXPECT_TRUE(image.ok());
    s.atlas = qv::fx::dithertext::model::from_bytes({image->width, image->height}, image->pixels);
    s.requests = node_->host_requests(values, size, size);
    for (size_t i = 0; i < s.requests.size(); ++i) {
      const std::string& bytes = drawn(s.requests[i].dump(), [&] { return qv::pictures::host(s.requests[i]); });
      auto picture = qv::HostPicture::from_bytes(gpu(), as_bytes(bytes));
      EXPECT_TRUE(picture.ok()) << picture.message();
      // The node is told a position, not a kind, so i has to be the request's own index.
      node_->use_host_picture(i, std::move(*picture));
      s.pictures.push_back(image_of(bytes));
    }
    return s;
  }

  // GPU pixels against the twin. Tolerance: 5e-3 absolute plus 5e-3 of the
  // value (binary16 output; the platform pow, sRGB curve, sine and cosine;
  // the GPU's own bilinear mask filter); pixels on a decision edge are
  // skipped and counted.
  void check(const std::vector<Case>& cases) {
    // Lives outside both callbacks: the first fills it for a case and the second reads it for that
    // case's twin, so the serving must come first.
    Served s;
    qv::test::GpuValues values(gpu());
    qv::test::expect_cases_match_twin(
        gpu(), *node_,
        [&](const Case& c) -> const qv::Target& {
          s = serve(c.values);
          return source_;
        },
        size, cases, {5e-3f, 5e-3f, size.width * size.height / 5},
        [&](const auto& twin_in) -> std::optional<std::vector<dt::model::Pixel>> {
          const Case& c = twin_in.c;
          const qv::params::Params& p = twin_in.params;
          const dt::Letters l = dt::Letters::of(p);
          const dt::RequestSlots slots = l.slots();
          const auto glyphs = dt::atlas_glyphs(p);
          // A near-square grid that holds the glyphs: "AB#X" gives 2 x 2, and the emoji row with
          // its 6 glyphs gives 3 columns and 2 rows. The lower bound of 1 avoids dividing by zero
          // when there are no glyphs.
          const double cols = std::max(1.0, std::ceil(std::sqrt(static_cast<double>(glyphs.size()))));
          const dt::AtlasGrid grid{cols, std::max(1.0, std::ceil(glyphs.size() / cols)),
                                   static_cast<double>(glyphs.size())};
          const dt::FrameClock fc = dt::frame_clock(p, false, c.time_s, 0);
          // Finds the bytes that serve() stored under this exact dump. Their head carries the
          // glyph region and screenN, which pack_letters needs besides the parameters.
          auto info_part = qv::pictures::split_part(kept_[s.requests[slots.info].dump()]);
          const json& head = info_part->head["head"];
          const dt::Region region{head["region"][0].get<double>(), head["region"][1].get<double>(),
                                  head["region"][2].get<double>(), head["region"][3].get<double>()};
          // Used for the screen or the mask when the case requests none, so those pointers are
          // never null.
          const Image blank{{1, 1}, {Rgba{0, 0, 0, 0}}};
          dt::model::LettersInput in;
          const Image source{size, pixels_};
          // The input holds pointers, so the source, the blank and the served pictures must
          // outlive the draw_letters call below.
          in.source = &source;
          in.atlas = &s.atlas;
          in.info = &s.pictures[slots.info];
          in.noise = &s.pictures[slots.noise];
          in.screen = slots.screen ? &s.pictures[*slots.screen] : &blank;
          in.mask = slots.mask ? &s.pictures[*slots.mask] : &blank;
          in.letters = dt::pack_letters(p, size, grid, fc, region, head["screenN"].get<double>());
          in.dm = dt::dither_motion_block(p, false, fc.time_s, 0);
          auto want = values.settle([&] { return dt::model::draw_letters(in, size); });
          if (want) {
            // Two flat pictures would agree without proving much. Index 40 * 12 = 480 is the first
            // pixel of row 12, and at least one other pixel has to differ from it.
            EXPECT_TRUE(
                std::ranges::any_of(*want, [&](const auto& w) { return w.rgba != (*want)[size.width * 12].rgba; }))
                << "the picture is not one colour";
          }
          return want;
        });
  }

  // GoogleTest builds a new fixture for each test, so pictures are shared between the cases of one
  // test and not between tests.
  std::map<std::string, std::string> kept_;
};

// The blank hidden text of the halftone row trims to nothing, so that row asks for no mask. At
// pixel scale 0.5 a cell is 8 / 0.5 = 16 document pixels and still 8 output pixels.
TEST_F(DithertextLetters, PixelsMatchTheTwin) {
  const std::vector<Case> cases = {
      {"letter fill", with({{"letterTone", "fill"}})},
      {"letter screen", with({{"letterTone", "screen"}, {"cellSize", 10}})},
      {"microprint states", with({{"letterTone", "states"}})},
      {"overstrikes", with({{"letterTone", "strikes"}, {"cellSize", 10}})},
      {"whole letters in every cell", with({{"mode", "all"}, {"cellGlow", 0.6}})},
      {"typewriter cells with spacing", with({{"cellShape", "type"}, {"cellSize", 12}, {"spacing", 2}})},
      {"a second phrase with an emoji", with({{"altText", "o\xF0\x9F\x98\x80"}, {"letterTone", "fill"}})},
      {"blue-noise dither", with({{"ditherStyle", "bluenoise"}})},
      {"halftone dots", with({{"ditherStyle", "halftone"}, {"hiddenText", " "}, {"mode", "foreground"}, {"letterTone", "fill"}})},
      {"colour channels", with({{"colorMode", "channels"}, {"cellSize", 9}})},
      {"original colours on a light ink", with({{"colorMode", "original"}, {"letterTone", "states"}})},
      {"dark ink on light paper, display profile",
       with({{"letterTone", "strikes"}, {"foreground", "#101010"}, {"background", "#f4efe4"}, {"lookProfile", 1}})},
      {"transparent, animated", with({{"letterTone", "fill"}, {"transparent", true}, {"animate", true}, {"animAmount", 3}}), 0.7},
      {"headline through the mask", with({{"layout", "headline"}, {"text", "HI"}})},
      {"a hidden word turns its letters", with({{"hiddenText", "OK"}, {"mode", "all"}})},
      {"pixel scale 0.5", with({{"letterTone", "fill"}, {"__pixelScale", 0.5}})},
      {"dither motion", with({{"ditherStyle", "bluenoise"}, {"ditherMotionMode", "crawl"}, {"ditherMotionAmount", 1}}), 0.3},
      {"turned by the picture", with({{"mode", "all"}, {"turnByPicture", 1}})},
      {"half turned by the picture, letter fill", with({{"letterTone", "fill"}, {"turnByPicture", 0.5}})},
  };
  check(cases);
}

TEST_F(DithertextLetters, MissingPicturesAndRegionsFailTheFrame) {
  const json fill = with({{"letterTone", "fill"}});
  const json request = *node_->atlas_request(fill);
  // The atlas goes in first, so that the failures below come from the host pictures.
  ASSERT_TRUE(node_->set_glyph_atlas(gpu(), as_bytes(drawn("atlas:" + request.dump(), [&] {
                                       return qv::pictures::atlas(request);
                                     }))).ok());
  auto none = qv::test::apply_node(gpu(), *node_, source_, size, fill, 0, {});
  ASSERT_FALSE(none.ok());
  EXPECT_EQ(none.message(), "dithertext: the letter info: the host has not drawn it yet");

  // An info picture without a region.
  const std::string bare = qv::pictures::host_part("dithertext.info", 64, 2, "rgba8unorm", json::object(),
                                                   std::string(64 * 2 * 4, '\0'));
  // The size, the format and the 64 * 2 * 4 = 512 bytes of texels agree, so the empty head is what
  // the frame fails on.
  auto info = qv::HostPicture::from_bytes(gpu(), as_bytes(bare));
  ASSERT_TRUE(info.ok());
  node_->use_host_picture(0, std::move(*info));
  auto noise = qv::HostPicture::from_bytes(gpu(), as_bytes(drawn("noise", [] {
                                             return qv::pictures::host({{"kind", "dithertext.noise"}});
                                           })));
  ASSERT_TRUE(noise.ok());
  // Fill tone without a mask asks for two pictures, info at 0 and noise at 1. This one completes
  // the set, which leaves the missing region to report.
  node_->use_host_picture(1, std::move(*noise));
  auto no_region = qv::test::apply_node(gpu(), *node_, source_, size, fill, 0, {});
  ASSERT_FALSE(no_region.ok());
  EXPECT_EQ(no_region.message(), "dithertext: the letter info has no region");

  // The screen tone moves the other slots up by one: screen 0, info 1, noise 2. Slots 0 and 1 are
  // still occupied from the steps above, so slot 2 is the first empty one.
  const json screen = with({{"letterTone", "screen"}});
  auto no_screen = qv::test::apply_node(gpu(), *node_, source_, size, screen, 0, {});
  ASSERT_FALSE(no_screen.ok());
  EXPECT_EQ(no_screen.message(), "dithertext: the blue noise: the host has not drawn it yet")
      << "the screen comes first, so the noise is the third picture, not drawn yet";

}

}  // namespace
