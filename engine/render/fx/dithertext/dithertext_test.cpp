/*
 * Checks the classic dithered text program by drawing it on the GPU and comparing the pixels with
 * a CPU twin fed from the same parameters. The fixture first gives the node the glyph atlas it
 * requests and keeps that atlas's pixels for the twin, so both sides sample the same letters. The
 * parameter tables then go through check(), which rebuilds the parameter blocks for each case and
 * runs the twin on them. A further test compares two variants of the node bit for bit, and the
 * last covers refused moves, the loop seam, a time that is not a number and a node without an
 * atlas. An atlas must be set before a node draws, which is why the drawing helpers serve it
 * first.
 */
#include "render/fx/dithertext/dithertext.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "plugin/pictures/atlas.h"
#include "plugin/pictures/pictures.h"
#include "render/fx/dithertext/dithertext_model.h"
#include "render/fx/dithertext/params.h"
#include "render/fx/dithertext/test_picture.h"
#include "render/gpu/gpu_testing.h"
#include "render/js/js.h"
#include "render/node/gpu_values.h"
#include "render/node/registry.h"
#include "render/node/twin_fixture.h"
#include "render/shared/motion/packing.h"

namespace {

using nlohmann::json;
using qv::fx::dithertext::model::Image;
using qv::fx::dithertext::model::Rgba;
using qv::test::half;

// Neither side is a multiple of the 6-pixel cell that with() sets: 40 = 6 * 6 + 4 and 28 = 4 * 6 +
// 4.
constexpr qv::Size size{40, 28};

using qv::fx::dithertext::test::source_pixels;

json defaults() { return qv::test::render_defaults("dithertext"); }
// The outer merge is applied last, so a case can replace these base values as well as add its own:
// {"cellSize", 8} wins over the 6 here.
json with(const json& over) {
  return qv::js::merge(qv::js::merge(defaults(), {{"cellSize", 6}, {"text", "AB#X"}, {"ditherPixelSize", 1}}), over);
}

using qv::test::as_bytes;

using Case = qv::test::EffectCase;

// Adds atlas handling to the shared twin fixture. One atlas serves both sides of a comparison: its
// encoded bytes go to the node and its rasterized pixels to the twin.
class DithertextNode : public qv::test::TwinFixture {
 protected:
  void SetUp() override { open("dithertext", size, source_pixels); }

  // Draws and hands over the atlas the node asks for; its pixels for the twin.
  const Image& serve_atlas(const json& values) {
    // Dereferenced without a test, so the values passed in must be ones for which the node asks
    // for an atlas.
    const json request = *node_->atlas_request(values);
    // The request's JSON text is the key, so cases that differ only in settings outside the
    // request share one atlas.
    auto it = atlases_.find(request.dump());
    if (it == atlases_.end()) {
      auto bytes = qv::pictures::atlas(request);
      EXPECT_TRUE(bytes.ok()) << bytes.message();
      auto image = qv::pictures::rasterize(qv::pictures::AtlasRequest::from_json(request));
      EXPECT_TRUE(image.ok());
      it = atlases_.emplace(request.dump(), Served{*bytes, qv::fx::dithertext::model::from_bytes(
                                                               {image->width, image->height}, image->pixels)})
               .first;
    }
    // Runs on a cache hit too: the node may still hold the atlas of an earlier case with other
    // letters or another cell size.
    auto set = node_->set_glyph_atlas(gpu(), as_bytes(it->second.bytes));
    EXPECT_TRUE(set.ok()) << set.message();
    // The reference outlives later calls, because inserting into a std::map does not move its
    // existing entries.
    return it->second.image;
  }

  // Hides the base fixture's draw so that a test cannot forget the atlas; the base version is
  // called by its qualified name where the atlas has already been served.
  qv::Result<std::vector<Rgba>> draw(const json& values, double time_s, const qv::StepClock& clock,
                                     bool canvas = false) {
    serve_atlas(values);
    return TwinFixture::draw(values, time_s, clock, canvas);
  }

  // GPU pixels against the twin. Tolerance: 4e-3 absolute plus 4e-3 of the
  // value (binary16 output; the platform pow and sRGB curve may differ in the
  // last float bits); pixels on a decision edge are skipped and counted.
  void check(const std::vector<Case>& cases) {
    namespace dt = qv::fx::dithertext;
    qv::test::GpuValues values(gpu());
    // The last tolerance figure scales with the picture: 40 * 28 / 6 gives 186 pixels.
    qv::test::expect_cases_match_twin(
        gpu(), *node_,
        [&](const Case& c) -> const qv::Target& {
          // Has to happen before the case is drawn, since consecutive cases can need different
          // atlases.
          serve_atlas(c.values);
          return c.canvas ? canvas_ : source_;
        },
        size, cases, {4e-3f, 4e-3f, size.width * size.height / 6},
        [&](const auto& twin_in) -> std::optional<std::vector<dt::model::Pixel>> {
          const Case& c = twin_in.c;
          const qv::params::Params& p = twin_in.params;
          auto moves = qv::motion::moves_block(p, qv::test::clock_of(c.moves), "dithertext");
          // A moves block that cannot be built leaves the twin without a picture, reported as an
          // empty optional.
          if (!moves.ok()) return std::nullopt;
          const Image& atlas = serve_atlas(c.values);
          const auto glyphs = dt::atlas_glyphs(p);
          // Lays the glyphs out in a near-square grid: 5 glyphs give ceil(2.24) = 3 columns and
          // ceil(5 / 3) = 2 rows. The lower bound of 1 keeps the row division defined when there
          // are no glyphs.
          const double cols = std::max(1.0, std::ceil(std::sqrt(static_cast<double>(glyphs.size()))));
          const dt::AtlasGrid grid{cols, std::max(1.0, std::ceil(glyphs.size() / cols)),
                                   static_cast<double>(glyphs.size())};
          // The clock is worked out once, and its time_s feeds the field and dither motion blocks
          // below, so all the blocks describe the same instant.
          const dt::FrameClock fc = dt::frame_clock(p, false, c.time_s, 0);
          dt::model::ClassicInput in;
          // The input struct only points at this local image and at the cached atlas, so the twin
          // has to run before the lambda returns. For a canvas case the source is the half-size
          // picture, while the packed size and the output stay at the full size.
          const Image source{c.canvas ? half_ : size, c.canvas ? small_pixels_ : pixels_};
          in.source = &source;
          in.atlas = &atlas;
          in.canvas = c.canvas;
          in.dither = dt::pack_classic(p, size, grid, fc, moves->head.z);
          in.field = qv::motion::field_motion_block(p, false, fc.time_s, 0);
          in.dm = dt::dither_motion_block(p, false, fc.time_s, 0);
          in.moves = *moves;
          auto want = values.settle([&] { return dt::model::draw_classic(in, size); });
          if (want) {
            // Compares against the pixel at index 40 * 12 = 480, the first of row 12. A flat
            // picture could agree with the GPU while proving little about the letters or the
            // dither.
            EXPECT_TRUE(
                std::ranges::any_of(*want, [&](const auto& w) { return w.rgba != (*want)[size.width * 12].rgba; }))
                << "the picture is not one colour";
          }
          return want;
        });
  }

  // Both forms come from the same atlas request, so the two sides cannot drift apart.
  struct Served {
    std::string bytes;
    Image image;
  };
  std::map<std::string, Served> atlases_;
};

TEST_F(DithertextNode, RegistryAnswersWithTheNode) {
  qv::test::expect_node_is(*node_, "dithertext", 76);
  EXPECT_EQ(node_->host_kinds().size(), 4u);
  EXPECT_TRUE(node_->host_requests(defaults(), size, size).empty()) << "the classic program asks for no pictures";
  // Letter fill moves the node off the classic program, and it then asks for two host pictures
  // where the defaults ask for none.
  EXPECT_EQ(node_->host_requests(with({{"letterTone", "fill"}}), size, size).size(), 2u);
}

TEST_F(DithertextNode, ClassicPixelsMatchTheTwin) {
  // Values left out of a row mean time 0, no moves and the ordinary source. The canvas row spells
  // out std::nullopt for its moves only to reach the flag after it. The spacing of 6 equals the
  // base cell size, which leaves no room for a letter.
  const std::vector<Case> cases = {
      {"render defaults", defaults()},
      {"small cells, Bayer 4", with({})},
      {"Bayer 2", with({{"ditherStyle", "bayer2"}})},
      {"Bayer 8 on 2-pixel blocks", with({{"ditherStyle", "bayer8"}, {"ditherPixelSize", 2}})},
      {"plain threshold", with({{"ditherStyle", "threshold"}})},
      {"halftone dots", with({{"ditherStyle", "halftone"}, {"cellSize", 8}})},
      {"letters in the bright lane, inverted", with({{"mode", "foreground"}, {"invert", true}})},
      {"tone curve", with({{"brightness", 12}, {"contrast", 0.6}, {"gamma", 1.7}, {"textThreshold", 0.3}})},
      {"mono ink with gain and glow", with({{"colorMode", "mono"}, {"emissiveGain", 3}, {"cellGlow", 0.8}})},
      {"original colours", with({{"colorMode", "original"}})},
      {"tint in the display profile", with({{"colorMode", "tint"}, {"lookProfile", 1}})},
      {"transparent plate and spacing", with({{"transparent", true}, {"spacing", 2}})},
      {"spacing fills the cell: only the plate", with({{"spacing", 6}})},
      {"animated swaps and blinks", with({{"animate", true}, {"animAmount", 3}, {"animSpeed", 2}}), 0.9},
      {"frozen animation", with({{"animate", true}, {"animAmount", 3}, {"animSpeed", 0}}), 2.2},
      {"dither motion crawl", with({{"ditherMotionMode", "crawl"}, {"ditherMotionAmount", 1}}), 0.4},
      {"dither motion sparkle", with({{"ditherMotionMode", "sparkle"}, {"ditherGrainFlow", 1}}), 1.3},
      {"pixel scale 0.5: 2 x 2 samples", with({{"__pixelScale", 0.5}})},
      {"unreadable values fall back", with({{"cellSize", "abc"}, {"foreground", 7}, {"gamma", "x"}, {"text", 12.5}})},
      {"canvas reading: a half-size source at pixel scale 2", with({{"__pixelScale", 2}, {"cellSize", 8}}), 0,
       std::nullopt, true},
      {"moves: a swell of sonar rings", with({}), 0,
       qv::test::moves_block({1, 1, 0, 0}, {{7, 2, 2, 1}, {0.25f, 0, 0, 0}})},
  };
  check(cases);
}

TEST_F(DithertextNode, FieldAndShiftMovesMatchTheTwin) {
  // Several rows combine features on purpose, such as scatter with a shift move or truchet turns
  // with a turn and the dither, because the twin must also apply them in the shader's order. Most
  // rows use a time above 0 so that motion is under way.
  const std::vector<Case> cases = {
      {"moves: sonar rings shift the letters", with({}), 0,
       qv::test::moves_block({1, 1, 0, 0}, {{7, 2, 3, 1}, {0.25f, 0, 0, 0}})},
      {"moves: a shift and a swell together", with({}), 0,
       qv::test::moves_block({2, 1, 0, 0}, {{7, 2, 3, 1}, {0.6f, 0, 0, 0}, {7, 2, 2, 1}, {0.25f, 0, 0, 0}})},
      {"field ripple with the ice palette", with({{"fieldMode", "ripple"}, {"fieldPalette", "ice"}}), 0.3},
      {"field sweep, replace, shrinking gap",
       with({{"fieldMode", "sweep"}, {"fieldBlend", "replace"}, {"fieldGap", 0.4}, {"fieldGapStyle", "shrink"}}), 1.1},
      {"field spiral, turned cells", with({{"fieldMode", "spiral"}, {"cellRotate", 0.8}}), 0.7},
      {"field chladni, card flips", with({{"fieldMode", "chladni"}, {"cellFlip", 0.9}}), 0.4},
      {"field moire, offset", with({{"fieldMode", "moire"}, {"fieldDrive", 0.8}}), 1.6},
      {"field interference under a shift move", with({{"fieldMode", "interference"}}), 2.1,
       qv::test::moves_block({1, 1, 0, 0}, {{7, 2, 3, 1}, {0.4f, 0, 0, 0}})},
      {"cascade reveal with a tone pump", with({{"cascade", 0.5}, {"tonePump", 0.7}}), 2.0},
      {"field scatter walks the letters", with({{"fieldScatter", 0.8}}), 0.5},
      {"field scatter under a shift move, sweep", with({{"fieldScatter", 0.4}, {"fieldMode", "sweep"}}), 1.7,
       qv::test::moves_block({1, 1, 0, 0}, {{7, 2, 3, 1}, {0.3f, 0, 0, 0}})},
      {"field ripple, quantise dither", with({{"fieldMode", "ripple"}, {"temporalDither", 0.8}}), 0.6},
      {"field sweep, truchet turns", with({{"fieldMode", "sweep"}, {"cellTruchet", 1}}), 0.4},
      {"truchet turns with a turn and the dither", with({{"cellTruchet", 0.6}, {"cellRotate", 0.5},
                                                         {"temporalDither", 0.5}}), 1.3},
  };
  check(cases);
}

// The classic program reads each cell's average from the table the cells
// pass fills; its pixels are those of the node that works every cell out in
// place, bit for bit, on the canvas too.
TEST_F(DithertextNode, TheTableOfCellsDrawsTheInPlacePixels) {
  // A second node with its own state: the atlas served to the fixture's node does not reach it.
  auto in_place = qv::fx::dithertext::node_in_place(gpu());
  struct TableCase {
    json values;
    double time_s = 0;
    bool canvas = false;
  };
  const std::vector<TableCase> cases = {
      {with({})},
      {with({{"fieldMode", "ripple"}, {"fieldPalette", "ice"}, {"cellRotate", 0.5}, {"temporalDither", 0.5}}), 0.6},
      {with({{"cascade", 0.5}, {"tonePump", 0.7}, {"__pixelScale", 1.5}}), 2.0},
      {with({{"__pixelScale", 2}, {"cellSize", 8}}), 0, true},
  };
  const auto shift = qv::test::moves_block({1, 1, 0, 0}, {{7, 2, 3, 1}, {0.4f, 0, 0, 0}});
  // Each of the four cases runs at rest and again under the shift move, eight comparisons in all.
  for (const auto& clock : {qv::StepClock{}, qv::test::clock_of(shift)})
    for (const TableCase& c : cases) {
      const std::string what = c.values.dump();
      const std::string_view pass = c.canvas ? "qvstudio.dithertext.cells.canvas" : "qvstudio.dithertext.cells";
      serve_atlas(c.values);
      // The lookup with at() relies on the serve_atlas call just above having put this request in
      // the cache.
      auto set = in_place->set_glyph_atlas(gpu(), as_bytes(atlases_.at(node_->atlas_request(c.values)->dump()).bytes));
      ASSERT_TRUE(set.ok()) << set.message();
      std::optional<qv::Result<std::vector<Rgba>>> table, in;
      const auto table_passes =
          qv::test::pass_labels([&] { table.emplace(TwinFixture::draw(c.values, c.time_s, clock, c.canvas)); });
      const auto in_passes = qv::test::pass_labels(
          [&] { in.emplace(draw_with(*in_place, c.values, c.time_s, c.canvas ? &canvas_ : nullptr, clock)); });
      ASSERT_TRUE(table->ok()) << table->message();
      ASSERT_TRUE(in->ok()) << in->message();
      // No tolerance here, unlike the twin comparison: the table must hold exactly what the
      // in-place sum yields, or cell averages near a threshold could switch cells.
      qv::test::expect_same_bits(**table, **in, what);
      // Shows that the two nodes really took different routes. Without the label checks, equal
      // pixels would also result if both nodes ran the cells pass or neither did.
      EXPECT_TRUE(qv::test::has_label(table_passes, pass)) << what;
      EXPECT_FALSE(qv::test::has_label(in_passes, pass)) << what;
    }
}

TEST_F(DithertextNode, EdgeCases) {
  // Kept for the corner check further down, which reads its first pixel.
  auto rest = draw(with({}), 0, {});
  ASSERT_TRUE(rest.ok()) << rest.message();

  qv::test::expect_moves_refused(draw(with({{"moves", json::array({{{"area", "whole"}, {"mark", "lift"}}})}}), 0, {}),
                                 "dithertext");

  // The loop closes at its seam (5 s) and a time that is not finite is 0.
  const json animated = with({{"animate", true}, {"animAmount", 4}, {"ditherMotionMode", "tide"}});
  auto start = draw(animated, 0, {});
  auto seam = draw(animated, 5, {});
  auto nan = draw(animated, std::numeric_limits<double>::quiet_NaN(), {});
  ASSERT_TRUE(start.ok() && seam.ok() && nan.ok());
  // Exact equality, so the animation has to land on the very same values at 5 s as at 0, not
  // merely close to them.
  EXPECT_EQ(*seam, *start);
  EXPECT_EQ(*nan, *start);

  // The uncovered corner gets no plate; a threshold above 1 makes every
  // covered cell a text cell.
  EXPECT_EQ((*rest)[0][3], 0);
  auto all_text = draw(with({{"textThreshold", 2}, {"text", " "}}), 0, {});
  ASSERT_TRUE(all_text.ok());
  // Pixels with zero alpha lie outside the covered cells and are passed over. With a blank as the
  // only letter, a covered pixel that is not black would mean that some cell still printed the
  // dither.
  for (size_t i = 0; i < all_text->size(); ++i) {
    if ((*all_text)[i][3] > 0) {
      ASSERT_NEAR((*all_text)[i][0], 0, 1e-6) << "blank letters on a black plate";
    }
  }

  // This node has never been given an atlas. Calling apply directly matters, since the fixture's
  // draw would serve one, and to the other node.
  auto fresh = qv::node(gpu(), "dithertext");
  qv::Target output = gpu().target(size, "test.dithertext.output");
  auto missing = gpu().scoped([&]() -> qv::Result<void> {
    qv::Frame frame = gpu().frame();
    return fresh->apply(gpu(), frame, source_, output, 0, with({}), {});
  });
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.message(), "dithertext: no glyph atlas yet");
}

}  // namespace
