/*
 * Draws the crossStitch node on the GPU over tables of parameter cases and compares the pixels
 * with the CPU model. The fixture holds one 32 x 32 source and two canvas sources of other sizes,
 * each as both a GPU target and the float pixels it was loaded from. Each table goes through
 * check, which builds the record with the pack functions from params.h and hands it to the model,
 * so a packing change reaches the expected picture too. The last test works without the model: it
 * looks at alpha, at equality between two draws and at a refusal.
 */
#include "render/fx/cross_stitch/cross_stitch.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "render/fx/cross_stitch/cross_stitch_model.h"
#include "render/fx/cross_stitch/params.h"
#include "render/gpu/gpu_testing.h"
#include "render/js/js.h"
#include "render/node/effect_kit.h"
#include "render/node/gpu_values.h"
#include "render/node/look_cases.h"
#include "render/node/node_fixture.h"
#include "render/node/registry.h"
#include "render/shared/motion/packing.h"

namespace {

using nlohmann::json;
using qv::fx::cross_stitch::model::Rgba;
using qv::test::moves_block;
namespace cs = qv::fx::cross_stitch;

// The output is 32 x 32 in every test. A source of the same size takes the plain path in
// pack_params; the half and double sizes differ from the output, and that difference alone turns
// the canvas members on.
constexpr qv::Size size{32, 32};
constexpr qv::Size half_size{16, 16};
constexpr qv::Size double_size{64, 64};

// Hills of tone with a coloured patch, over the cover rows.
std::vector<Rgba> source_pixels(qv::Size s) { return qv::test::hills_picture(s); }

// Later merges win: cross lays its overrides over stitchMode "cross", which itself lies over the
// render defaults. A case therefore names just what it changes.
json defaults() { return qv::test::render_defaults("crossStitch"); }
json with(const json& over) { return qv::js::merge(defaults(), over); }
json cross(const json& over = json::object()) { return qv::js::merge(with({{"stitchMode", "cross"}}), over); }

// canvas: a source of half the output size (pixel scale 2), or of twice it
// when the case sets a pixel scale below 1.
using Case = qv::test::EffectCase;

class CrossStitchNode : public qv::test::NodeFixture {
 protected:
  // The pixel vectors are member initialisers, so they are filled before SetUp loads them into the
  // targets.
  void SetUp() override {
    open("crossStitch", source_pixels(size), size);
    load(small_, small_pixels_, half_size);
    load(large_, large_pixels_, double_size);
  }

  // A canvas case has to set __pixelScale, since the const operator[] of the JSON type has no
  // fallback for a missing key. The test of c.canvas comes first so that other cases may leave the
  // key out.
  bool large(const Case& c) const { return c.canvas && qv::js::number(&c.values["__pixelScale"]) < 1; }
  // source_of and pixels_of must choose by the same conditions: one feeds the node, the other the
  // model, and a mismatch would compare two different pictures.
  const qv::Target& source_of(const Case& c) const { return !c.canvas ? source_ : large(c) ? large_ : small_; }
  const std::vector<Rgba>& pixels_of(const Case& c) const {
    return !c.canvas ? pixels_ : large(c) ? large_pixels_ : small_pixels_;
  }

  // GPU pixels against the CPU model. Tolerance: 4e-3 absolute plus 4e-3 of
  // the value (binary16 output and cell map keep 11 significant bits; the
  // platform pow, sin, cos and exp differ in the last float bits); pixels on
  // a decision edge (nearest thread, mask score, coverage or stitch edge)
  // are skipped, at most a quarter of the picture.
  void check(const std::vector<Case>& cases) {
    qv::test::GpuValues values(gpu());
    // At a value of 0.5 the allowed difference is 0.004 + 0.002 = 0.006. The skip limit is 32 * 32
    // / 4 = 256 of the 1024 pixels; without it a case could pass with nearly everything marked
    // fragile.
    qv::test::expect_cases_match_twin(
        gpu(), *node_, [&](const Case& c) -> const qv::Target& { return source_of(c); }, size, cases,
        {4e-3f, 4e-3f, size.width * size.height / 4}, [&](const auto& in) {
          const qv::Target& src = source_of(in.c);
          // The size of the chosen source goes in, not the output size, so that canvas cases get
          // their src member filled.
          cs::Blocks b{cs::pack_params(in.params, size, in.start.loop, src.size), in.start.moves, in.start.field};
          // pack_params leaves mask0.w at 0 because it sees no moves; the flag is set here from
          // the moves head before the model reads the record.
          b.record.full.mask0.w = in.start.moves.head.z > 0.5 ? 1 : 0;
          const bool needle = cs::needlepoint(in.params);
          if (needle) {
            // Needs the cell size already packed in the record. Cell 8 on a 32 pixel source gives
            // a 4 x 4 lattice; the canvas case with scale 2 has a 16 pixel source and a 4 pixel
            // pitch, so it also gives 4 x 4.
            const qv::Size lattice = cs::needle_lattice(size, src.size, b.record.full.cell.x,
                                                        qv::motion::pixel_scale_of(in.params));
            // The map is three lattices wide, 12 x 4 for a 4 x 4 lattice. This call must follow
            // pack_params, which zeroes the style, threads and map members filled here.
            cs::pack_needle(in.params, lattice, {3 * lattice.width, lattice.height}, in.start.moves.head.x >= 1,
                            b.record);
          }
          return values.settle([&] { return cs::model::draw(pixels_of(in.c), src.size, b, needle); });
        });
  }

  std::vector<Rgba> small_pixels_ = source_pixels(half_size);
  std::vector<Rgba> large_pixels_ = source_pixels(double_size);
  qv::Target small_, large_;
};

TEST_F(CrossStitchNode, RegistryAnswersWithTheNode) {
  qv::test::expect_node_is(*node_, "crossStitch", 65);
  EXPECT_TRUE(node_->host_kinds().empty());
}

TEST_F(CrossStitchNode, SquareStitchMatchesTheCpuModel) {
  // After the values a case may give the time, the moves block and the canvas flag, in that order.
  // In the "no valid thread" case all six slots fail to give a colour, which leads to the black
  // fallback in pack_params. "none" is no known mask mode and packs as -1, while transparent still
  // switches the mask on.
  const std::vector<Case> cases = {
      {"render defaults", defaults()},
      {"flat, small cells, strong grid", with({{"stitchMode", "flat"}, {"cellSize", 4}, {"gridOpacity", 1}})},
      {"\"Cross\" is not needlepoint", with({{"stitchMode", "Cross"}, {"cellSize", 6}})},
      {"paper never chosen", with({{"skipBg", false}, {"cellSize", 5}})},
      {"tone curve, display analysis", with({{"gamma", 2.2}, {"contrast", 40}, {"brightness", -10},
                                             {"lookProfile", 1}, {"cellSize", 6}})},
      {"no valid thread: black", with({{"color1", "x"}, {"color2", ""}, {"color3", "#12"}, {"color4", false},
                                       {"color5", nullptr}, {"color6", "#ggg"}, {"cellSize", 6}})},
      {"subject mask", with({{"useMask", true}, {"maskMode", "subject"}, {"maskThreshold", 0.1}, {"cellSize", 5}})},
      {"highlights mask, inverted", with({{"useMask", true}, {"maskMode", "highlights"}, {"maskThreshold", 0.4},
                                          {"maskInvert", true}, {"cellSize", 5}})},
      {"shadows mask", with({{"useMask", true}, {"maskMode", "shadows"}, {"maskThreshold", 0.5}, {"cellSize", 5}})},
      {"midtones mask", with({{"useMask", true}, {"maskMode", "midtones"}, {"maskThreshold", 0.6}, {"cellSize", 5}})},
      {"colourful mask", with({{"useMask", true}, {"maskMode", "colorful"}, {"maskThreshold", 0.2}, {"cellSize", 5}})},
      {"edges mask", with({{"useMask", true}, {"maskMode", "edges"}, {"maskThreshold", 0.05}, {"cellSize", 5}})},
      {"clear cloth forces the mask", with({{"transparent", true}, {"maskMode", "none"}, {"cellSize", 6}})},
      {"re-sew", with({{"animate", true}, {"animAmount", 1}, {"animSpeed", 3}, {"cellSize", 6}}), 1.3},
      {"emissive gain", with({{"emissiveGain", 3}, {"cellSize", 8}})},
      {"footprint 2 x 2 at pixel scale 0.5", with({{"__pixelScale", 0.5}, {"cellSize", 6}})},
      {"footprint capped at 4 x 4", with({{"__pixelScale", 0.2}, {"cellSize", 6}})},
      {"canvas at pixel scale 2", with({{"__pixelScale", 2}, {"cellSize", 8}}), 0, {}, true},
      {"canvas with a mask", with({{"__pixelScale", 2}, {"cellSize", 8}, {"useMask", true}, {"maskMode", "edges"},
                                   {"maskThreshold", 0.05}}), 0, {}, true},
      {"canvas footprint at pixel scale 0.5", with({{"__pixelScale", 0.5}, {"cellSize", 6}}), 0, {}, true},
  };
  check(cases);
}

// check decides between square stitch and needlepoint for each case from its own values, so looks
// of either kind can share one table.
TEST_F(CrossStitchNode, NamedLooksMatchTheCpuModel) { check(qv::test::look_cases("crossStitch")); }

TEST_F(CrossStitchNode, NeedlepointMatchesTheCpuModel) {
  // Loose threads need enough cells to show up: cell 8 gives 16 cells, and with looseThreads 0.2
  // the count floor(16 * 0.2 * 0.15) is 0. Cell 6 gives 36 cells, and with looseThreads 1 the
  // count is floor(5.4) = 5.
  const std::vector<Case> cases = {
      {"needlepoint defaults, cell 8", cross({{"cellSize", 8}})},
      {"symbols hidden, no shadow", cross({{"cellSize", 8}, {"showSymbols", false}, {"shadowBlur", 0}})},
      {"many loose threads", cross({{"cellSize", 6}, {"looseThreads", 1}})},
      {"clear cloth", cross({{"cellSize", 8}, {"transparent", true}})},
      {"mask and re-sew", cross({{"cellSize", 8}, {"useMask", true}, {"maskMode", "highlights"}, {"maskThreshold", 0.3}, {"animate", true},
                                 {"animAmount", 1}}), 0.8},
      {"large cell averaged on a lattice", cross({{"cellSize", 16}})},
      {"footprint at pixel scale 0.5", cross({{"cellSize", 8}, {"__pixelScale", 0.5}})},
      {"canvas at pixel scale 2", cross({{"cellSize", 8}, {"__pixelScale", 2}}), 0, {}, true},
  };
  check(cases);
}

TEST_F(CrossStitchNode, FieldAndMovesMatchTheCpuModel) {
  // Field cases set their motion through the parameters, moves cases through the block, with time
  // 0. The needlepoint ones also take the different branches of the reach in pack_needle: field,
  // scatter and live moves.
  const std::vector<Case> cases = {
      {"field contour", with({{"fieldMode", "contour"}, {"fieldScale", 3}, {"cellSize", 6}}), 0.7},
      {"field gap and palette", with({{"fieldMode", "ripple"}, {"fieldGap", 0.4}, {"fieldGapStyle", "both"},
                                      {"fieldPalette", "ember"}, {"cellSize", 6}}), 1.1},
      {"tone pump", with({{"tonePump", 0.9}, {"cellSize", 6}}), 0.6},
      {"needlepoint field palette", cross({{"fieldMode", "sweep"}, {"fieldPalette", "ice"}, {"cellSize", 8}}), 0.4},
      {"field scatter drifts the stitches", with({{"fieldScatter", 0.6}, {"cellSize", 6}}), 0.7},
      {"field scatter on a contour", with({{"fieldMode", "contour"}, {"fieldScatter", 1}, {"cellSize", 6}}), 2.3},
      {"needlepoint field scatter", cross({{"fieldScatter", 0.6}, {"cellSize", 8}}), 0.7},
      {"moves: swell", with({{"cellSize", 6}}), 0, moves_block({1, 1, 0, 0}, {{7, 8, 1, 0.8f}, {0.3f, 0, 0, 0}})},
      {"moves: cut with edge features", with({{"cellSize", 6}}), 0,
       moves_block({2, 1, 1, 0}, {{6, 8, 4, 1}, {0.1f, 0, 0, 0}, {1, 2, 1, 0.5f}, {0.6f, 0, 0, 0}})},
      {"moves: shift slides cells", with({{"cellSize", 6}}), 0,
       moves_block({1, 1, 0, 0}, {{7, 8, 3, 1}, {0.3f, 0, 0, 0}})},
      {"needlepoint moves: swell", cross({{"cellSize", 8}}), 0,
       moves_block({1, 1, 0, 0}, {{7, 8, 1, 0.8f}, {0.3f, 0, 0, 0}})},
      {"needlepoint moves: shift", cross({{"cellSize", 8}}), 0,
       moves_block({1, 1, 0, 0}, {{7, 8, 3, 1}, {0.3f, 0, 0, 0}})},
  };
  check(cases);
}

TEST_F(CrossStitchNode, CoverageReuseAndFailures) {
  // An uncovered picture gets nothing: no cloth, no stitch.
  const std::vector<Rgba> clear(size.width * size.height, Rgba{0.5f, 0.2f, 0.1f, 0.0f});
  // The colour is not zero while alpha is, so the picture is uncovered without being blank data.
  auto up = qv::test::upload_half(gpu(), size, clear, "test.crossStitch.clear");
  ASSERT_TRUE(up.ok()) << up.message();
  for (const json& values : {defaults(), cross({{"cellSize", 8}})}) {
    auto got = qv::test::apply_node(gpu(), *node_, *up, size, values, 0, {});
    ASSERT_TRUE(got.ok()) << got.message();
    // Compared exactly, with no tolerance: even a faint trace of cloth or thread fails.
    for (const Rgba& px : *got) ASSERT_EQ(px[3], 0);
  }
  // animAmount 0 draws as no animation.
  auto still = qv::test::apply_node(gpu(), *node_, source_, size, defaults(), 0.7, {});
  // An amount of 0 is not above the 0.001 limit in pack_params, so sew keeps its resting value.
  // Time 0.7 is used because a running animation could look still at time 0.
  auto zero = qv::test::apply_node(gpu(), *node_, source_, size, with({{"animate", true}, {"animAmount", 0}}), 0.7, {});
  ASSERT_TRUE(still.ok() && zero.ok());
  EXPECT_EQ(*still, *zero);
  // The needlepoint map made for a large lattice serves a smaller one.
  auto big = qv::test::apply_node(gpu(), *node_, source_, size, cross({{"cellSize", 4}}), 0, {});
  // The order matters: cell 4 first makes an 8 x 8 lattice on this node, then cell 8 needs 4 x 4.
  auto after = qv::test::apply_node(gpu(), *node_, source_, size, cross({{"cellSize", 8}}), 0, {});
  // A second node that has never drawn the larger lattice gives the reference; equality shows that
  // nothing left over from the larger one reaches the picture.
  auto fresh_node = qv::node(gpu(), "crossStitch");
  auto fresh = qv::test::apply_node(gpu(), *fresh_node, source_, size, cross({{"cellSize", 8}}), 0, {});
  ASSERT_TRUE(big.ok() && after.ok() && fresh.ok());
  EXPECT_EQ(*after, *fresh);

  qv::test::expect_moves_refused(
      qv::test::apply_node(gpu(), *node_, source_, size,
                           {{"moves", json::array({{{"area", "whole"}, {"mark", "lift"}}})}}, 0, {}),
      "crossStitch");
}

}  // namespace
