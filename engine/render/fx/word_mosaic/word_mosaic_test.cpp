/*
 * Draws the wordMosaic node on the GPU and compares its pixels with a CPU model of the same
 * fragment program. The fixture opens the node on one small synthetic picture; each case then
 * supplies parameter values, a time, a source raster and perhaps sound moves. The check hands both
 * sides the same served atlas and packs the uniform block again for the model, so a difference
 * points at the shader, the packing or the model. Two further tests cover the registry entry with
 * its host request, and the error drawn before the atlas has arrived.
 */
#include "render/fx/word_mosaic/word_mosaic.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "plugin/pictures/atlas_testing.h"
#include "plugin/pictures/pictures.h"
#include "render/defaults/defaults.h"
#include "render/fx/word_mosaic/params.h"
#include "render/fx/word_mosaic/word_mosaic_model.h"
#include "render/gpu/gpu_testing.h"
#include "render/js/js.h"
#include "render/node/gpu_values.h"
#include "render/node/registry.h"
#include "render/shared/motion/packing.h"

namespace {

using nlohmann::json;
using qv::test::half;
using Rgba = qv::test::Rgba;
namespace wm = qv::fx::word_mosaic;

// The output size in every case. A case's raster changes the source's size alone, so the block is
// packed for 48 x 36 even when the source is larger or smaller.
constexpr qv::Size size{48, 36};

// A dark disc on a light ramp, a saturated bar, and a clear corner.
std::vector<Rgba> source_pixels(qv::Size s) {
  // The shapes are written in coordinates of the 48 x 36 picture whatever raster is asked for, so
  // a larger or smaller source shows the same scene.
  return qv::test::scaled_picture(s, size, [&](float fx, float fy) -> Rgba {
    // The ramp stays inside 0 to 1: at the far corner r is 0.55 + 48 / 140 = 0.89 and g is 0.6 +
    // 36 / 120 = 0.9.
    float r = 0.55f + fx / 140.0f, g = 0.6f + fy / 120.0f, b = 0.5f;
    // The disc spans x from 18 to 38 and the bar ends at 16, so the two do not overlap and the
    // order of these tests does not matter.
    if (std::hypot(fx - 28.0f, fy - 18.0f) < 10.0f) r = g = b = 0.06f;
    if (fx >= 4 && fx < 16 && fy >= 26 && fy < 32) r = 0.9f, g = 0.1f, b = 0.2f;
    // The corner keeps its ramp colour and loses just its alpha.
    const float a = (fx < 6 && fy < 5) ? 0.0f : 1.0f;
    return {r, g, b, a};
  });
}

json defaults() { return qv::test::render_defaults("wordMosaic"); }
// The later merge wins: a case starts from the render defaults, gets a cell size of 9, and may
// still replace that with its own, as the pixel scale 0.5 case does with 4.5.
json with(const json& over) { return qv::js::merge(qv::js::merge(defaults(), {{"cellSize", 9}}), over); }

using qv::test::Raster;

class WordMosaicNode : public qv::test::AtlasFixture {
 protected:
  void SetUp() override { open("wordMosaic", size, source_pixels); }

  // GPU pixels against the CPU model of the fragment program, fed the real
  // word atlas. Tolerance: 6e-3 absolute plus 4e-3 of the value (binary16
  // output; the GPU's pow and its linear atlas filter differ in the last
  // bits); pixels on a decision within a hair of its edge are skipped.
  template <class Case>
  void check(const std::vector<Case>& cases) {
    qv::test::GpuValues values(gpu());
    // The last limit is a sixth of the output's pixels, 48 * 36 / 6 = 288.
    AtlasFixture::check(
        cases, {6e-3f, 4e-3f, size.width * size.height / 6},
        [&](const auto& in, const auto& served, const auto& pixels, qv::Size src) {
          // The view points into the served pixels, so they must stay alive until the model has
          // drawn.
          const wm::model::Atlas atlas{&served.pixels, served.width, served.height};
          const json& h = served.head["head"];
          // The grid and cell size come from the head the atlas was served with, so the model
          // looks up words where they were really drawn.
          const wm::AtlasHead head{h["cols"].get<double>(), h["rows"].get<double>(), h["count"].get<double>(),
                                   h["width"].get<double>(), h["height"].get<double>()};
          // The block is packed from the case's own parameters, start time and moves head, the
          // inputs the model's field and moves also come from. Mixing in another case's values
          // would compare two different frames.
          auto b = wm::pack(in.params, size, head, wm::words_of(in.params).size(),
                            wm::letters_of(wm::split_words(in.params)).size(), in.start.time_s, in.start.moves.head.z);
          // With a source of another size the packed block is adjusted by hand, taking anim.w as
          // the pixel scale. At 0.5 profile.y becomes 2 and the two grid0 values are doubled into
          // profile.z and profile.w; at 2 they are halved.
          const bool same = src == size;
          if (!same) {
            const double ps = b.anim.w;
            b.profile.y = 1 / ps;
            b.profile.z = b.grid0.x / ps;
            b.profile.w = b.grid0.y / ps;
            b.fixedText.w = 1;
          }
          return values.settle([&] {
            // Edge snapping is asked of the model when the source size differs and the scale is
            // above 1, which among these cases is the half-size source at pixel scale 2.
            return wm::model::draw(pixels, src, size, atlas, b, in.start.field, in.start.moves,
                                   !same && b.anim.w > 1);
          });
        });
  }
};

TEST_F(WordMosaicNode, RegistryAnswersWithTheNode) {
  qv::test::expect_node_is(*node_, "wordMosaic", 74);
  qv::test::expect_host_kinds(*node_, {"wordMosaic.atlas"});
  // The request is built from plain defaults, so the 12 words and the font below change whenever
  // the defaults do.
  const auto requests = node_->host_requests(qv::params::Get(defaults()), size, size);
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0]["words"].size(), 12u);
  EXPECT_EQ(requests[0]["words"][0], "FOR SALE");
  EXPECT_EQ(requests[0]["fontFamily"], defaults()["fontFamily"]);
}

TEST_F(WordMosaicNode, TheAtlasMustBeHeld) {
  // The first draw has to come before give_atlas, since it expects the refusal. The same
  // parameters are then drawn again with the atlas held, which shows the refusal does not stick.
  auto none = draw(with({}));
  ASSERT_FALSE(none.ok());
  EXPECT_EQ(none.message(), "wordMosaic: the word atlas: the host has not drawn it yet");
  give_atlas(with({}));
  auto drawn = draw(with({}));
  ASSERT_TRUE(drawn.ok()) << drawn.message();
  for (const Rgba& p : *drawn)
    for (float v : p) ASSERT_TRUE(std::isfinite(v));
}

// One row of a table for check, which is a template and so can take a type declared after the
// fixture. The trailing defaults let a row stop at its values: time 0, a source of the output's
// size and no moves.
struct Case {
  const char* why;
  json values;
  double time_s = 0;
  Raster raster = Raster::same;
  std::optional<std::array<float, 68>> moves;
};

TEST_F(WordMosaicNode, PixelsMatchTheCpuModel) {
  // The scaled rows choose cellSize with the scale in mind: 4.5 / 0.5 = 9 matches the cell size of
  // the other small-cell rows, while 9 / 2 = 4.5 gives a finer grid.
  const std::vector<Case> cases = {
      {"render defaults", defaults()},
      {"small cells", with({})},
      {"pop palette, more word boxes, wide lines", with({{"palette", "pop"}, {"bigCellAmount", 0.5}, {"spacing", 2}})},
      {"mosaic everywhere", with({{"maskMode", "none"}, {"subjectDetail", 3}})},
      {"highlights inverted, one layer", with({{"maskMode", "highlights"}, {"maskInvert", true}, {"subjectStackLayers", 1}})},
      {"edges with spill", with({{"maskMode", "edges"}, {"maskThreshold", 0.1}, {"labelsOnSubject", 1}})},
      {"subject with single spill colour", with({{"maskMode", "subject"}, {"labelsOnSubject", 0.7}, {"spillColorMode", "single"}})},
      {"colourful, original colour", with({{"maskMode", "colorful"}, {"colorMode", "original"}, {"subjectSaturation", 1.6}})},
      {"fixed text and picture in boxes", with({{"textColorMode", "fixed"}, {"textColor", "#ff0000"}, {"boxColorInfluence", 0.8}})},
      {"display profile with gain", with({{"lookProfile", 1}, {"emissiveGain", 3}, {"palette", "desert"}})},
      {"transparent", with({{"transparent", true}})},
      {"clear paper", with({{"__clearPaper", true}})},
      {"word swaps", with({{"animate", true}, {"animAmount", 1.5}, {"bigCellAmount", 0.6}}), 2.3},
      {"a source of twice the size at pixel scale 0.5", with({{"__pixelScale", 0.5}, {"cellSize", 4.5}}), 0, Raster::large},
      {"a source of half the size at pixel scale 2", with({{"__pixelScale", 2}, {"cellSize", 9}, {"spacing", 2}}), 0, Raster::small},
  };
  check(cases);
}

// Field motion and sound moves (the cell warp and the size moves) against
// the model, with the same tolerance (the field's platform sine and cosine
// differ from the GPU's in the last bits, well inside it).
TEST_F(WordMosaicNode, FieldAndMovesMatchTheCpuModel) {
  using qv::test::moves_block;
  // Field rows use times other than 0 so that the motion has moved on from its start. In the moves
  // rows each move takes two groups of four numbers, and the block's first number counts the
  // moves: 1 with two groups, 2 with four in the last row.
  const std::vector<Case> cases = {
      {"field ripple with a gap", with({{"fieldMode", "ripple"}, {"fieldGap", 0.4}}), 0.5},
      {"field ripple, a fading and shrinking gap", with({{"fieldMode", "ripple"}, {"fieldGap", 0.3}, {"fieldGapStyle", "both"}}), 0.8},
      {"field sweep, replace, shrinking gap, spill",
       with({{"fieldMode", "sweep"}, {"fieldBlend", "replace"}, {"fieldGap", 0.3}, {"fieldGapStyle", "shrink"},
             {"labelsOnSubject", 1}}),
       1.1},
      {"field spiral, turned cells with the palette", with({{"fieldMode", "spiral"}, {"cellRotate", 0.7}, {"fieldPalette", "ice"}}), 0.7},
      {"field chladni, card flips", with({{"fieldMode", "chladni"}, {"cellFlip", 0.9}}), 0.4},
      {"field interference, fading gap on clear paper",
       with({{"fieldMode", "interference"}, {"fieldGap", 0.5}, {"fieldGapStyle", "fade"}, {"__clearPaper", true}}), 2.1},
      {"cascade reveal", with({{"cascade", 0.5}}), 1.7},
      {"settle drops the letters in", with({{"cellSettle", 0.6}}), 2.2},
      {"the field scatter moves the boxes", with({{"fieldScatter", 0.6}}), 0.5},
      {"field spiral, the scatter with a turn", with({{"fieldMode", "spiral"}, {"fieldScatter", 0.3},
                                                      {"cellRotate", 0.6}, {"bigCellAmount", 0.5}}), 1.9},
      {"field ripple, truchet turns", with({{"fieldMode", "ripple"}, {"cellTruchet", 1}}), 0.6},
      {"field moire, truchet turns with a turn", with({{"fieldMode", "moire"}, {"cellTruchet", 0.7},
                                                       {"cellRotate", 0.4}}), 1.4},
      {"moves: sonar rings swell the boxes", with({}), 0, Raster::same, moves_block({1, 1, 0, 0}, {{7, 2, 1, 1}, {0.25f, 0, 0, 0}})},
      {"moves: a shrink on the edges", with({}), 0, Raster::same, moves_block({1, 1, 1, 0}, {{6, 8, 4, 1}, {0.1f, 0, 0, 0}})},
      {"moves: sonar rings shift the cells", with({}), 0, Raster::same, moves_block({1, 1, 0, 0}, {{7, 2, 3, 1}, {0.25f, 0, 0, 0}})},
      {"moves: a shift and a swell under the field", with({{"fieldMode", "ripple"}}), 0.3, Raster::same,
       moves_block({2, 1, 0, 0}, {{7, 2, 3, 1}, {0.6f, 0, 0, 0}, {7, 2, 2, 1}, {0.25f, 0, 0, 0}})},
  };
  check(cases);
}

}  // namespace
