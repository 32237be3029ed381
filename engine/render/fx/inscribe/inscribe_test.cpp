/*
 * Checks the inscribe node by drawing with it on a GPU and comparing the pixels with a CPU model
 * given the same parameters, time, moves and field. The table tests hand their rows to one shared
 * check, which gives the node a fresh glyph atlas for each row, packs the uniform blocks again for
 * the model and compares the two pictures. The remaining tests draw directly and pin exact pixels,
 * error messages or the atlas request. A draw needs a matching atlas beforehand, so each direct
 * test gives one first, except where the refusal itself is under test.
 */
#include "render/fx/inscribe/inscribe.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "plugin/pictures/atlas.h"
#include "plugin/pictures/atlas_testing.h"
#include "render/defaults/defaults.h"
#include "render/fx/inscribe/inscribe_model.h"
#include "render/fx/inscribe/params.h"
#include "render/gpu/gpu_testing.h"
#include "render/js/js.h"
#include "render/node/gpu_values.h"
#include "render/node/twin_fixture.h"
#include "render/node/registry.h"
#include "render/shared/glyph_atlas/glyph_atlas.h"
#include "render/shared/motion/packing.h"

namespace {

using nlohmann::json;
using qv::fx::inscribe::model::Rgba;
using qv::test::half;
using qv::test::moves_block;

// The output size in pixels. At the cell size 8 used by most cases it holds 4 x 3 whole cells; at
// the default 10 neither side divides evenly, so the plain defaults also cover cut-off cells.
constexpr qv::Size size{32, 24};

// Tones across the ramp, a bright disc, a dark block, a half-covered band
// and an uncovered corner; values exact in binary16.
std::vector<Rgba> source_pixels(qv::Size s) { return qv::test::zones_picture(s, size, 12, 20); }

json defaults() { return qv::test::render_defaults("inscribe"); }
// Later merges win: 8 replaces the default cell size, and a cell size in the overrides replaces
// the 8, as the classic ramp row does with 12.
json with(const json& over) { return qv::js::merge(qv::js::merge(defaults(), {{"cellSize", 8}}), over); }

using qv::test::drawn_atlas;
using qv::test::DrawnAtlas;

using qv::test::as_bytes;

// One row of a table test. Rows are filled by position, so a row that sets the moves must also
// spell out the time and the raster before them; shorter rows get time 0, a source of the output's
// size and no moves.
struct Case {
  const char* why;
  json values;
  double time_s = 0;
  qv::test::Raster raster = qv::test::Raster::same;  // another: a canvas source
  // Empty means the row has no moves; rows that need them fill this with a block built by
  // moves_block.
  std::optional<std::array<float, 68>> moves;
};

// The fixture opens the node anew for each test, so an atlas given in one test does not carry over
// into the next.
class InscribeNode : public qv::test::RasterFixture {
 protected:
  void SetUp() override { open("inscribe", size, source_pixels); }

  // GPU pixels against the CPU model. Tolerance: 4e-3 absolute plus 4e-3 of
  // the value (binary16 output; the platform pow, sin and sRGB curve differ
  // in the last float bits, and the GPU's linear atlas filter keeps fewer
  // weight bits); pixels on a decision edge are skipped.
  void check(const std::vector<Case>& cases) {
    // Shared by the two lambdas below: the first sets it for a case and the model lambda reads it,
    // so a case must be prepared before its expected picture is computed.
    const DrawnAtlas* atlas = nullptr;
    // The atlas is given again for every case because the ramp may change from row to row, and the
    // node refuses to draw with an atlas made for other glyphs.
    const auto prepare = [&](const Case& c) -> const qv::Target& {
      atlas = &qv::test::give_glyph_atlas(gpu(), *node_, c.values);
      return sources_.target_of(c.raster);
    };
    qv::test::GpuValues values(gpu());
    qv::test::expect_cases_match_twin(
        gpu(), *node_, prepare, size, cases, {4e-3f, 4e-3f, size.width * size.height / 6}, [&](const auto& in) {
          // The size of the source, not of the output. The two differ for a canvas source, and
          // that difference decides the program slot below.
          const qv::Size pic = qv::test::raster_size(in.c.raster, size);
          const auto glyphs = qv::fx::inscribe::glyphs_of(in.params);
          const double n = static_cast<double>(glyphs.size());
          // Lays the glyphs out in a nearly square grid: 7 glyphs give ceil(2.65) = 3 columns and
          // ceil(7 / 3) = 3 rows. The lower bound of 1 keeps an empty list from dividing by zero.
          const double cols = std::max(1.0, std::ceil(std::sqrt(n)));
          qv::fx::inscribe::Blocks blocks;
          // Kept in a local because pack takes its address; it is used when the case's own
          // foreground is null or absent.
          const json fg = defaults()["foreground"];
          // Time and the edge lane come from the state the runner hands over for this case, so the
          // model packs the same frame start instead of working one out by itself.
          blocks.inscribe = qv::fx::inscribe::pack(in.params, size, {cols, std::max(1.0, std::ceil(n / cols)), n},
                                                   &fg, in.start.time_s, in.start.moves.head.z);
          blocks.moves = in.start.moves;
          blocks.field = in.start.field;
          // Reads the pixel scale back from the block, so this must follow the packing above.
          const int slot = qv::fx::inscribe::slot_of(blocks.inscribe.hdr.y, pic, size);
          // The model reads the very pixels the source was made from, at the source's own size.
          const qv::fx::inscribe::model::Picture src{&sources_.pixels_of(in.c.raster), pic};
          const qv::fx::inscribe::model::Atlas a{&atlas->pixels, atlas->width, atlas->height};
          // The source stands in both picture arguments of the model. A result without a picture
          // skips the ink check and is returned as it is.
          auto want = values.settle([&] { return qv::fx::inscribe::model::draw(slot, src, src, size, a, blocks); });
          // The ink check pairs pixel i of the result with pixel i of the source, which has a
          // meaning only when both have the same size.
          if (want && pic == size) {
            const auto& px = sources_.pixels_of(qv::test::Raster::same);
            size_t inked = 0;
            // Counts pixels whose red and green differences add up to more than 0.02; blue and
            // alpha do not count.
            for (size_t i = 0; i < px.size(); ++i)
              inked += std::fabs((*want)[i].rgba[0] - px[i][0]) + std::fabs((*want)[i].rgba[1] - px[i][1]) > 0.02f;
            // Guards against the GPU and the model agreeing on an untouched picture. 768 pixels /
            // 100 is 7 in whole numbers, so at least 8 pixels must have changed.
            EXPECT_GT(inked, want->size() / 100) << "glyphs are drawn";
          }
          return want;
        });
  }

};

// The key count must equal the one in the parameter tests, so a new key means changing both. The
// glyphs are compared in ramp order, since the request lists them in that order.
TEST_F(InscribeNode, RegistryAnswersWithTheNode) {
  qv::test::expect_node_is(*node_, "inscribe", 58);
  const auto request = node_->atlas_request(defaults());
  ASSERT_TRUE(request.has_value());
  EXPECT_EQ((*request)["glyphs"], json({".", "+", "/", "=", "*", "2", "e"}));
  EXPECT_EQ((*request)["tileSize"], 128);
}

TEST_F(InscribeNode, PixelsMatchTheCpuModel) {
  // The rows reach all four program slots: same size at scale 1 and 0.5, a canvas source at scale
  // 2 and 0.5. At scale 2 the smallest cell is 4 x 2 = 8, so the cell size 8 just passes
  // unchanged. The unreadable row falls back to cell size 10, gamma 1 and intensity 0.95.
  const std::vector<Case> cases = {
      {"render defaults", defaults()},
      {"original colours on small cells", with({})},
      {"mono ink", with({{"colorMode", "mono"}, {"foreground", "#ffcc00"}})},
      {"multi mixes on display values", with({{"colorMode", "multi"}, {"lookProfile", 1}})},
      {"dimmed page toward a tint", with({{"bgDim", 0.6}, {"bgTint", "#203040"}})},
      {"tone curve, glow and gain", with({{"gamma", 1.8}, {"contrast", 40}, {"brightness", -10}, {"glow", 1},
                                          {"emissiveGain", 4}})},
      {"transparent layer", with({{"transparent", true}})},
      {"classic ramp", with({{"ramp", "classic"}, {"cellSize", 12}})},
      {"blocks ramp", with({{"ramp", "blocks"}})},
      {"custom ramp", with({{"ramp", "custom"}, {"customChars", " xX#"}})},
      {"shimmer band", with({{"shimmer", 1}}), 1.2},
      {"unreadable values fall back", with({{"cellSize", "abc"}, {"gamma", "x"}, {"intensity", "y"}})},
      {"pixel scale 0.5: 2 x 2 looks per pixel", with({{"__pixelScale", 0.5}})},
      {"canvas source at pixel scale 2", with({{"__pixelScale", 2}}), 0, qv::test::Raster::small},
      {"canvas source below full scale", with({{"__pixelScale", 0.5}}), 0, qv::test::Raster::large},
      {"canvas source with the mask", with({{"__pixelScale", 2}, {"maskMode", "highlights"}}), 0, qv::test::Raster::small},
  };
  check(cases);
}

TEST_F(InscribeNode, MaskModesMatchTheCpuModel) {
  std::vector<Case> cases;
  // These six names are the ones with mask codes 0 to 5; any other text turns into -1. The
  // threshold is raised to 0.3 from the default 0.12.
  for (const char* mode : {"subject", "highlights", "shadows", "midtones", "colorful", "edges"})
    cases.push_back({mode, with({{"maskMode", mode}, {"maskThreshold", 0.3}})});
  cases.push_back({"inverted highlights", with({{"maskMode", "highlights"}, {"maskThreshold", 0.5}, {"maskInvert", true}})});
  // Keeps the default threshold, so this row differs from the loop's subject row in two values,
  // not only in the profile.
  cases.push_back({"subject on display values", with({{"maskMode", "subject"}, {"lookProfile", 1}})});
  check(cases);
}

TEST_F(InscribeNode, FieldAndMovesMatchTheCpuModel) {
  // The field rows run at times other than 0, so motion is compared part way through and not only
  // at its start. The moves rows stay at time 0 and take their motion from the block alone.
  const std::vector<Case> cases = {
      {"field ripple, offset", with({{"fieldMode", "ripple"}, {"fieldDrive", 0.5}}), 0.7},
      {"field sweep, replace, shrinking gap",
       with({{"fieldMode", "sweep"}, {"fieldBlend", "replace"}, {"fieldGap", 0.4}, {"fieldGapStyle", "shrink"}}), 1.1},
      {"field contour with the palette", with({{"fieldMode", "contour"}, {"fieldPalette", "ice"}}), 0.2},
      {"field spiral, modulate", with({{"fieldMode", "spiral"}, {"fieldBlend", "modulate"}}), 0.9},
      {"field chladni, replace", with({{"fieldMode", "chladni"}, {"fieldBlend", "replace"}}), 1.4},
      {"field moire with a fading gap", with({{"fieldMode", "moire"}, {"fieldGap", 0.3}, {"fieldGapStyle", "fade"}}), 0.5},
      {"field interference with the palette", with({{"fieldMode", "interference"}, {"fieldPalette", "ice"}}), 2.3},
      {"field flow, modulate", with({{"fieldMode", "flow"}, {"fieldBlend", "modulate"}}), 1.2},
      {"field flow with a fading gap", with({{"fieldMode", "flow"}, {"fieldGap", 0.35}, {"fieldGapStyle", "fade"}}),
       0.4},
      {"field warp, replace", with({{"fieldMode", "warp"}, {"fieldBlend", "replace"}}), 0.8},
      {"field warp with the palette and the dither", with({{"fieldMode", "warp"}, {"fieldPalette", "ice"},
                                                            {"temporalDither", 0.6}}), 2.6},
      {"tone pump alone", with({{"tonePump", 0.8}}), 0.6},
      {"quantise dither", with({{"fieldMode", "ripple"}, {"temporalDither", 0.7}}), 0.3},
      {"cascade reveal", with({{"cascade", 0.5}}), 2.0},
      {"moves: a swell of sonar rings", with({}), 0, qv::test::Raster::same, moves_block({1, 1, 0, 0}, {{7, 2, 2, 1}, {0.25f, 0, 0, 0}})},
      {"moves: a cut on the edges", with({}), 0, qv::test::Raster::same, moves_block({1, 1, 1, 0}, {{6, 8, 4, 1}, {0.1f, 0, 0, 0}})},
      {"moves: sonar rings shift the cells", with({}), 0, qv::test::Raster::same, moves_block({1, 1, 0, 0}, {{7, 2, 3, 1}, {0.25f, 0, 0, 0}})},
      {"moves: a shift and a swell", with({}), 0, qv::test::Raster::same,
       moves_block({2, 1, 0, 0}, {{7, 2, 3, 1}, {0.6f, 0, 0, 0}, {7, 2, 2, 1}, {0.25f, 0, 0, 0}})},
      {"field ripple, turned cells", with({{"cellRotate", 0.8}, {"fieldMode", "ripple"}}), 0.4},
      {"field sweep, card flips", with({{"cellFlip", 0.9}, {"fieldMode", "sweep"}}), 1.3},
      {"truchet turns", with({{"cellTruchet", 1}}), 0.4},
      {"field spiral, truchet turns with a turn", with({{"fieldMode", "spiral"}, {"cellTruchet", 0.6},
                                                        {"cellRotate", 0.5}}), 1.7},
  };
  check(cases);
}

// Compares for exact equality, without the tolerance of the table tests: at intensity 0 not even a
// rounding difference is accepted, in alpha as little as in colour.
TEST_F(InscribeNode, IntensityZeroGivesThePictureBack) {
  qv::test::give_glyph_atlas(gpu(), *node_, with({}));
  auto got = draw(with({{"intensity", 0}}), 0, {});
  ASSERT_TRUE(got.ok()) << got.message();
  const auto& in = sources_.pixels_of(qv::test::Raster::same);
  for (size_t i = 0; i < in.size(); ++i)
    for (size_t k = 0; k < 4; ++k) ASSERT_EQ((*got)[i][k], in[i][k]) << "pixel " << i << " channel " << k;
}

TEST_F(InscribeNode, TheHostsAtlasMustMatchTheParameters) {
  // Must stay the first draw of this test: once an atlas has been given, the node holds one and
  // this message can no longer come up.
  auto none = draw(with({}), 0, {});
  ASSERT_FALSE(none.ok());
  EXPECT_EQ(none.message(), "inscribe: no glyph atlas (the host draws it)");

  const std::string wrong = "inscribe: the host's atlas is for other glyphs, weight, layout or tile size";
  // The request that would be accepted. Each row below changes a single key of a copy, so a
  // refusal can only come from that key.
  json request = *node_->atlas_request(with({}));
  struct Row {
    const char* key;
    json value;
    const char* why;
  } rows[] = {
      {"tileSize", 64, "tile size 64"},
      {"layout", "stretch", "the stretch layout"},
      {"weight", 400, "another weight"},
      {"glyphs", json::array({".", "+"}), "other glyphs"},
  };
  for (const Row& r : rows) {
    json other = request;
    other[r.key] = r.value;
    // Handing over the mismatched atlas succeeds; the mismatch is reported by the draw that
    // follows.
    ASSERT_TRUE(node_->set_glyph_atlas(gpu(), as_bytes(drawn_atlas(other).bytes)).ok()) << r.why;
    auto failed = draw(with({}), 0, {});
    ASSERT_FALSE(failed.ok()) << r.why;
    EXPECT_EQ(failed.message(), wrong) << r.why;
  }

  // Weight 1000 is drawn (and compared) as 900; a word asks for 700.
  for (const json& weight : {json(1000), json("bold")}) {
    const json values = with({{"weight", weight}});
    // The atlas is drawn for the same values as the draw, so the request's 1000 has to pass
    // against the clamped 900.
    qv::test::give_glyph_atlas(gpu(), *node_, values);
    auto ok = draw(values, 0, {});
    EXPECT_TRUE(ok.ok()) << weight << ": " << ok.message();
  }

  qv::test::expect_moves_refused(draw(with({{"moves", json::array({{{"area", "whole"}, {"mark", "lift"}}})}}), 0, {}),
                                 "inscribe");
}

TEST_F(InscribeNode, EdgeCases) {
  // One atlas serves the whole test, because none of the draws below changes the ramp, the weight
  // or another part of the atlas request.
  qv::test::give_glyph_atlas(gpu(), *node_, with({}));
  // The plain picture, kept as the reference for the mask value that must act as no mask.
  auto rest = draw(with({}), 0, {});
  ASSERT_TRUE(rest.ok()) << rest.message();

  // A time that is not finite counts as 0.
  const json shimmering = with({{"shimmer", 1}});
  auto start = draw(shimmering, 0, {});
  auto nan = draw(shimmering, std::numeric_limits<double>::quiet_NaN(), {});
  ASSERT_TRUE(start.ok() && nan.ok());
  EXPECT_EQ(*nan, *start);

  // "maskMode" null behaves as "subject", true as none.
  auto subject = draw(with({{"maskMode", "subject"}}), 0, {});
  // Null is falsy and gets code 0, the code of "subject"; true is truthy but not a text and gets
  // -1, the code of "none".
  auto null_mask = draw(with({{"maskMode", nullptr}}), 0, {});
  auto true_mask = draw(with({{"maskMode", true}}), 0, {});
  ASSERT_TRUE(subject.ok() && null_mask.ok() && true_mask.ok());
  EXPECT_EQ(*null_mask, *subject);
  EXPECT_EQ(*true_mask, *rest);

  // Transparent: the uncovered corner stays empty.
  auto clear = draw(with({{"transparent", true}}), 0, {});
  ASSERT_TRUE(clear.ok());
  // Pixel 0 lies in the uncovered corner; only its alpha is checked, and it must be exactly 0.
  EXPECT_EQ((*clear)[0][3], 0);
}

}  // namespace
