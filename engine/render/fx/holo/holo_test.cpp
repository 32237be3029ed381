#include "render/fx/holo/holo.h"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "holo_shaders.h"
#include "render/fx/holo/holo_model.h"
#include "render/fx/holo/params.h"
#include "render/fx/holo/pass.h"
#include "render/js/js.h"
#include "render/node/look_cases.h"
#include "render/node/twin_fixture.h"

namespace {

using nlohmann::json;
using qv::test::EffectCase;
using qv::test::moves_block;
using qv::test::Rgba;

// The fewest motes, so that the twin stays quick.
json defaults() { return qv::test::render_defaults("holo", {{"count", 1000}}); }
json with(const json& over) { return qv::js::merge(defaults(), over); }
// Bigger motes, so that a 48 x 32 picture shows their dashes.
json big(const json& over = json::object()) { return with(qv::js::merge({{"size", 16}}, over)); }

class HoloNode : public qv::test::TwinFixture {
 protected:
  void SetUp() override { open("holo", picture_size(), qv::test::hills_picture); }
  virtual qv::Size picture_size() const { return {48, 32}; }

  // GPU pixels against the CPU model. Tolerance: 4e-3 absolute plus 4e-3 of
  // the value (binary16 output; the platform sine, pow, exp and sqrt); pixels
  // that read a mote's quad border, or a mote whose fill gate or segment is
  // within a hair, are skipped (each reaches a few pixels through the smear),
  // at most three in ten.
  void check_cases(const std::vector<EffectCase>& cases) {
    check(cases, {4e-3f, 4e-3f, size_.width * size_.height * 3 / 10},
          [&](const auto& in, const std::vector<Rgba>& px, qv::Size src) {
            const qv::fx::holo::Blocks b = qv::fx::holo::frame_blocks(
                in.params, src, size_, qv::test::clock_of(in.c.moves), in.start.time_s, in.start.moves);
            return qv::fx::holo::model::draw(px, src, b);
          });
  }

  // A picture of `picture` pixels, drawn at `output` with `over`; `taken`
  // where the shortcut's marker shows.
  struct ShortcutCase {
    qv::Size picture, output;
    std::vector<Rgba> px;
    json over;
    bool taken;
  };

  // A composite shortcut changes no pixel: the program as built and one whose
  // shortcut test (the line from `test` to its end) is cut to `if (false) {`
  // draw the same bits; one whose answer (the line from `answer` to its end)
  // is `marker` draws other bits where the shortcut is taken, the same bits
  // elsewhere.
  void expect_shortcut_changes_no_pixel(const char* test, const char* answer, const char* marker,
                                        const std::vector<ShortcutCase>& cases) {
    bool found = false;
    auto filtered = qv::fx::holo::composite_node(gpu(), qv::test::line_cut(test, "if (false) {", found));
    ASSERT_TRUE(found) << "the shortcut's test is not in the composite program once";
    auto marked = qv::fx::holo::composite_node(gpu(), qv::test::line_cut(answer, marker, found));
    ASSERT_TRUE(found) << "the shortcut's answer is not in the composite program once";
    auto shipped = qv::fx::holo::node(gpu());
    for (const ShortcutCase& c : cases) {
      auto up = qv::test::upload_half(gpu(), c.picture, c.px, "test.holo.source");
      ASSERT_TRUE(up.ok()) << up.message();
      const json v = with(c.over);
      auto want = qv::test::apply_node(gpu(), *filtered, *up, c.output, v, 3, {});
      auto got = qv::test::apply_node(gpu(), *shipped, *up, c.output, v, 3, {});
      auto mark = qv::test::apply_node(gpu(), *marked, *up, c.output, v, 3, {});
      ASSERT_TRUE(want.ok() && got.ok() && mark.ok()) << v.dump();
      qv::test::expect_same_bits(*got, *want, v.dump());
      if (c.taken) {
        EXPECT_NE(std::memcmp(mark->data(), got->data(), got->size() * sizeof(Rgba)), 0) << v.dump();
      } else {
        qv::test::expect_same_bits(*mark, *got, v.dump());
      }
    }
  }
};

// A picture big enough for the motes of more than one instance of the mote
// draw to be told apart.
class HoloNodeWide : public HoloNode {
 protected:
  qv::Size picture_size() const override { return {192, 128}; }
};

TEST_F(HoloNode, RegistryAnswersHolo) {
  qv::test::expect_node_is(*node_, "holo", 85);
}

TEST_F(HoloNode, PixelsMatchTheCpuModel) {
  check_cases({
      {"render defaults, scattered at the start", defaults()},
      {"render defaults, flying in", defaults(), 1.1},
      {"render defaults, assembled", defaults(), 3},
      {"big motes", big(), 3},
      {"big motes in a loop, a third in", big({{"loopDuration", 3}}), 1},
      {"still", big({{"animate", false}}), 2.5},
      {"orrery palette, orbit and sway", big({{"palette", "orrery"}, {"orbit", 0.8}, {"sway", 1}, {"swaySpeed", 2}}),
       3},
      {"amber palette, refresh sweep", big({{"palette", "amber"}, {"sweep", 3}, {"sweepSpeed", 1}}), 2.4},
      {"ice palette, pinned sweep", big({{"palette", "ice"}, {"sweep", 3}, {"sweepSpeed", 0}}), 2.4},
      {"deep and thick, zoomed and panned",
       big({{"depth", 3}, {"thickness", 1}, {"zoom", 2}, {"panX", 0.1}, {"panY", -0.05}}), 3},
      {"wild rows and segments", big({{"rowJump", 0.3}, {"rowDrift", 0.1}, {"segs", 20}, {"bandFreq", 12}}), 2.7},
      {"sparks, bokeh and ambient light", big({{"spark", 8}, {"ambient", 0.5}, {"fill", 4}, {"wisp", 10}}), 3},
      {"dim source plate", big({{"bgMode", "dim"}, {"bgDim", 1.5}}), 3},
      {"transparent over black", big({{"transparent", true}}), 3},
      {"transparent over the dimmed source", big({{"transparent", true}, {"bgMode", "dim"}, {"bgDim", 1}}), 3},
      {"no gain, no smear, no vignette", big({{"emissiveGain", 0}, {"smear", 0}, {"vignette", 0}}), 3},
      {"strong gain, half plate", big({{"emissiveGain", 3}, {"backgroundOpacity", 0.5}}), 3},
      {"unreadable values take their fallbacks",
       big({{"size", "big"}, {"panX", "left"}, {"orbit", json::object()}, {"count", "many"}, {"gamma", nullptr}}), 3},
      {"pixel scale 2 on a canvas half the size", big({{"__pixelScale", 2}, {"lookFrameWidth", 12}}), 3, {}, true},
  });
}

TEST(HoloPasses, ProgramsShareTheDrawConstants) {
  const auto text = [](std::string_view path) { return std::string(qv::shaders::holo::find(path)->wgsl); };
  EXPECT_NE(text("fx/holo/holoParticles.wgsl")
                .find("HOLO_QUADS_PER_INSTANCE = " + std::to_string(qv::fx::holo::quads_per_instance) + "u;"),
            std::string::npos);
  EXPECT_NE(text("fx/holo/holoMoteTable.wgsl")
                .find("HOLO_TABLE_WIDTH = " + std::to_string(qv::fx::holo::mote_table_width) + "u;"),
            std::string::npos);
  EXPECT_NE(text("fx/holo/holoRows.wgsl").find("HOLO_ROW_STEP = " + std::to_string(qv::fx::holo::row_step) + ";"),
            std::string::npos);
}

// The mote program's shortcut for fragments outside their dash changes no
// pixel: the scene drawn by the program as built and by one with the
// shortcut's answer taken out of the same text match bit for bit.
TEST_F(HoloNode, TheOutsideShortcutChangesNoPixel) {
  bool found = false;
  auto uncut = qv::fx::holo::scene_node(
      gpu(), qv::test::line_cut("return vec4f(bitcast<vec3f>(bitcast<vec3u>(in.color)", "", found));
  ASSERT_TRUE(found) << "the shortcut's answer is not in the mote program once";
  auto shipped = qv::fx::holo::scene_node(gpu());
  struct Case {
    qv::Size picture;
    json over;
  };
  // Motes are size * height / 800 pixels wide: tall pictures give them
  // many fragments near their edges.
  const Case cases[] = {
      {{64, 400}, {{"size", 16}, {"wisp", 0}, {"dash", 0}}},
      {{64, 400}, {{"size", 16}, {"wisp", 10}, {"dash", 6}}},
      {{96, 320}, {{"size", 12}, {"wisp", 24}, {"dash", 2}, {"twinkle", 4}}},
      {{96, 320}, {{"size", 8}, {"wisp", 0}, {"dash", 12}, {"twinkle", 4}, {"__pixelScale", 2}}},
      {{160, 200}, {{"size", 16}, {"wisp", 4}, {"dash", 3}, {"twinkle", 2}}},
      {{160, 200}, {{"size", 12}, {"wisp", 16}, {"dash", 0}, {"twinkle", 4}, {"__pixelScale", 0.5}}},
      {{48, 32}, {{"size", 16}, {"wisp", 8}, {"dash", 8}, {"twinkle", 3}, {"__pixelScale", 1.5}}},
  };
  size_t lit = 0, negative = 0;
  for (const Case& c : cases) {
    auto up = qv::test::upload_half(gpu(), c.picture, qv::test::hills_picture(c.picture), "test.holo.source");
    ASSERT_TRUE(up.ok()) << up.message();
    const json v = with(c.over);
    auto want = qv::test::apply_node(gpu(), *shipped, *up, c.picture, v, 3, {});
    auto got = qv::test::apply_node(gpu(), *uncut, *up, c.picture, v, 3, {});
    ASSERT_TRUE(want.ok() && got.ok());
    qv::test::expect_same_bits(*got, *want, v.dump());
    for (const Rgba& px : *want) {
      lit += px[0] > 0.05f || px[1] > 0.05f || px[2] > 0.05f;
      negative += px[0] < 0 || px[1] < 0 || px[2] < 0;
    }
  }
  EXPECT_GT(lit, 0u) << "the cases light pixels";
  EXPECT_GT(negative, 0u) << "the cases twinkle below zero";
}

// Mote quads only as tall as their dash can reach (bent one way by its curl)
// change no pixel: against whole squares (the reach's answer cut to 1) the
// scene's colours are the same values (a zero's sign aside) and the output
// the same bits, while the scene's alpha, one per fragment drawn, shows that
// fewer were drawn.
TEST_F(HoloNode, TheDashHeightChangesNoPixel) {
  bool found = false;
  const qv::ProgramEdit squares = qv::test::line_cut("return min(1.0, (1.0 + bend)", "return 1.0;", found);
  auto square_scene = qv::fx::holo::scene_node(gpu(), squares);
  auto square_output = qv::fx::holo::motes_node(gpu(), squares);
  ASSERT_TRUE(found) << "the reach's answer is not in the mote program once";
  auto scene = qv::fx::holo::scene_node(gpu());
  auto output = qv::fx::holo::node(gpu());
  struct Case {
    qv::Size picture;
    json over;
  };
  const Case cases[] = {
      {{64, 400}, {{"size", 16}, {"wisp", 10}, {"dash", 6}}},
      {{96, 320}, {{"size", 12}, {"wisp", 24}, {"dash", 2}, {"twinkle", 4}}},
      {{160, 200}, {{"size", 12}, {"wisp", 0}, {"dash", 12}, {"twinkle", 4}, {"__pixelScale", 0.5}}},
      {{48, 32}, {{"size", 16}, {"wisp", 8}, {"dash", 8}, {"smear", 6}, {"__pixelScale", 1.5}}},
      {{33, 401}, {{"wisp", 24}, {"dash", 0}, {"__pixelScale", 3}}},
      {{7, 5}, {{"size", 16}, {"wisp", 8}, {"dash", 8}}},
  };
  for (const Case& c : cases) {
    auto up = qv::test::upload_half(gpu(), c.picture, qv::test::hills_picture(c.picture), "test.holo.source");
    ASSERT_TRUE(up.ok()) << up.message();
    const json v = with(c.over);
    auto want = qv::test::apply_node(gpu(), *square_output, *up, c.picture, v, 3, {});
    auto got = qv::test::apply_node(gpu(), *output, *up, c.picture, v, 3, {});
    ASSERT_TRUE(want.ok() && got.ok());
    qv::test::expect_same_bits(*got, *want, v.dump());
    auto whole = qv::test::apply_node(gpu(), *square_scene, *up, c.picture, v, 3, {});
    auto cut = qv::test::apply_node(gpu(), *scene, *up, c.picture, v, 3, {});
    ASSERT_TRUE(whole.ok() && cut.ok());
    size_t fewer = 0;
    for (size_t i = 0; i < whole->size(); ++i) {
      const Rgba& w = (*whole)[i];
      const Rgba& k = (*cut)[i];
      ASSERT_TRUE(w[0] == k[0] && w[1] == k[1] && w[2] == k[2]) << "pixel " << i << " of " << v.dump();
      ASSERT_LE(k[3], w[3]) << "pixel " << i << " of " << v.dump();
      fewer += k[3] < w[3];
    }
    EXPECT_GT(fewer, 0u) << "the quads are cut in " << v.dump();
  }
}

// The composite's source read at its own texel centres, taken as the first
// texel alone where both rows are flagged finite, changes no pixel: the
// program as built and one that always filters draw the same bits, on
// pictures with infinities, NaN, signed zeros and the largest binary16
// values in some rows, at the source's size (19 x 11 has texel centres on a
// weight of 1: column 13, row 6) and at others. One whose shortcut draws a
// marker draws other bits where the shortcut is taken (the source's size),
// the same bits at other sizes (3x up puts every third pixel on a weight of
// 0).
TEST_F(HoloNode, TheSourceShortcutChangesNoPixel) {
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // The picture of each row is filled in below; `taken`: the marker shows.
  std::vector<ShortcutCase> cases = {
      {{48, 32}, {48, 32}, {}, {{"size", 16}}, true},
      {{48, 32}, {48, 32}, {}, {{"size", 16}, {"bgMode", "dim"}, {"bgDim", 1.5}}, true},
      {{48, 32}, {48, 32}, {}, {{"size", 16}, {"transparent", true}, {"bgMode", "dim"}, {"bgDim", 1}}, true},
      {{96, 64}, {96, 64}, {}, {{"size", 8}, {"count", 9000}, {"bgMode", "dim"}, {"backgroundOpacity", 0.5}}, true},
      {{19, 11}, {19, 11}, {}, {{"size", 16}, {"bgMode", "dim"}, {"bgDim", 1.5}}, true},
      {{48, 32}, {72, 40}, {}, {{"size", 16}, {"bgMode", "dim"}, {"bgDim", 1.5}}, false},
      {{96, 64}, {40, 30}, {}, {{"size", 16}, {"transparent", true}, {"bgMode", "dim"}, {"bgDim", 1}}, false},
      {{48, 32}, {144, 96}, {}, {{"size", 16}, {"bgMode", "dim"}, {"bgDim", 1.5}}, false},
  };
  for (ShortcutCase& c : cases) {
    c.px = qv::test::hills_picture(c.picture);
    const auto at = [&](uint32_t x, uint32_t y) -> Rgba& { return c.px[size_t{y} * c.picture.width + x]; };
    const uint32_t w = c.picture.width, h = c.picture.height;
    at(w / 3, 2)[0] = inf;
    at(w - 1, h / 2)[3] = -inf;
    at(w / 2, h / 3)[1] = nan;
    at(5, h - 3) = {-0.0f, -0.0f, 0.25f, -0.0f};
    at(6, h - 3) = {0.0f, 0.0f, 0.0f, 0.0f};
    for (uint32_t x = 0; x < w; ++x) at(x, h - 1) = {65504.0f, -65504.0f, 0.5f, x % 2 ? -0.0f : 1.0f};
  }
  expect_shortcut_changes_no_pixel("if (w.x == 0.0 && rowAlone", "return first;", "return vec4f(0.5, 0.0, 4.0, 0.0);",
                                   cases);
}

// The composite's scene reads at a column weight of 0, taken as the first
// texel alone where both of their rows are flagged finite, change no pixel:
// the program as built and one that always filters draw the same bits (on a
// picture with a run of very bright texels too); one whose shortcut draws a
// marker draws other bits. A wrong row-above flag is not caught here: no
// picture tried (a band of very bright rows, large bright motes, smear cut
// out) put an infinite scene row over a finite one where the flag decides.
TEST_F(HoloNode, TheSceneShortcutChangesNoPixel) {
  const json overs[] = {{{"size", 16}}, {{"depth", 0}}, {{"size", 8}, {"count", 9000}, {"depth", 0}, {"smear", 2}}};
  std::vector<ShortcutCase> drawn;
  for (qv::Size size : {qv::Size{48, 32}, qv::Size{1920, 12}}) {
    std::vector<Rgba> px = qv::test::hills_picture(size);
    for (uint32_t x = size.width / 2; x < size.width / 2 + 40 && x < size.width; ++x)
      px[size_t{size.height / 2} * size.width + x] = {60000.0f, 60000.0f, 60000.0f, 1.0f};
    for (const json& over : overs) drawn.push_back({size, size, px, over, true});
  }
  expect_shortcut_changes_no_pixel("if (w.x == 0.0 && aboveFinite", "return ta.xyz;", "return vec3f(0.5, 0.0, 4.0);",
                                   drawn);
}

// The motes' seeds kept between frames, and the scan rows' randoms of the
// frame's tick, give the scene that working them out in place gives: a
// seeds or row program that leaves every texel unmarked draws the same bits,
// frame after frame, as the count and the size change, and so does a row
// program whose texels hold another tick's (wrong) values. The kept texels
// are read: marked wrong ones draw other pixels.
TEST_F(HoloNode, KeptSeedsChangeNoPixel) {
  struct Edit {
    const char* what;
    bool rows;          // the row program's text, else the seeds program's
    const char* start;  // the answer's line
    const char* with;
    bool read;          // the texels are read (wrong values show)
  };
  const Edit edits[] = {
      {"unmarked seeds", false, "vec2f(hv[5], 1.0)", "vec2f(hv[5], 0.0));", false},
      {"wrong seeds", false, "MoteSeeds(vec4f(hv[1], ",
       "MoteSeeds(vec4f(hv[1] * 0.5, hv[2], hv[3], hv[4]), vec2f(hv[5], 1.0));", true},
      {"unmarked rows", true, "return vec4f(hv, tickAddend, 1.0);", "return vec4f(hv, tickAddend, 0.0);", false},
      {"rows of another tick", true, "return vec4f(hv, tickAddend, 1.0);",
       "return vec4f(hv * 0.5, tickAddend + 0.37, 1.0);", false},
      {"wrong rows", true, "return vec4f(hv, tickAddend, 1.0);", "return vec4f(hv.yx, tickAddend, 1.0);", true},
  };
  std::vector<std::unique_ptr<qv::Node>> edited;
  bool found[std::size(edits)] = {};
  for (size_t i = 0; i < std::size(edits); ++i) {
    const Edit& e = edits[i];
    const qv::ProgramEdit edit = qv::test::line_cut(e.start, e.with, found[i]);
    edited.push_back(e.rows ? qv::fx::holo::scene_node(gpu(), {}, {}, edit) : qv::fx::holo::scene_node(gpu(), {}, edit));
    ASSERT_TRUE(found[i]) << e.what << ": the program's answer is not in its text once";
  }
  auto shipped = qv::fx::holo::scene_node(gpu());
  struct Case {
    qv::Size picture;
    json over;
    double time_s;
  };
  const Case cases[] = {
      {{48, 32}, {{"size", 16}}, 3},
      {{48, 32}, {{"size", 16}, {"count", 9000}, {"rowJitter", 2}}, 2.2},
      {{192, 128}, {{"size", 6}, {"count", 30000}, {"scatter", 0.3}, {"loopDuration", 3}}, 1},
      {{192, 128}, {{"size", 6}, {"count", 4000}}, 0.4},
      {{192, 128}, {{"size", 6}, {"count", 4000}, {"rowJump", 0.5}, {"bandFreq", 2400}}, 0.4},
      {{96, 320}, {{"size", 8}, {"count", 70000}, {"ambient", 0.5}}, 3},
  };
  size_t lit = 0;
  for (const Case& c : cases) {
    auto up = qv::test::upload_half(gpu(), c.picture, qv::test::hills_picture(c.picture), "test.holo.source");
    ASSERT_TRUE(up.ok()) << up.message();
    const json v = with(c.over);
    auto got = qv::test::apply_node(gpu(), *shipped, *up, c.picture, v, c.time_s, {});
    ASSERT_TRUE(got.ok());
    for (size_t i = 0; i < std::size(edits); ++i) {
      auto drawn = qv::test::apply_node(gpu(), *edited[i], *up, c.picture, v, c.time_s, {});
      ASSERT_TRUE(drawn.ok());
      if (edits[i].read)
        EXPECT_NE(*drawn, *got) << edits[i].what << " are not read: " << v.dump();
      else
        qv::test::expect_same_bits(*drawn, *got, std::string(edits[i].what) + ": " + v.dump());
    }
    for (const Rgba& px : *got) lit += px[0] > 0.05f || px[1] > 0.05f || px[2] > 0.05f;
  }
  EXPECT_GT(lit, 0u) << "the cases light pixels";
}

TEST_F(HoloNodeWide, MotesOfEveryInstanceMatchTheCpuModel) {
  check_cases({
      {"many instances, scattered", with({{"count", 20000}}), 0},
      {"many instances, assembled", with({{"count", 20000}}), 3},
      {"many instances, the last one full", with({{"count", 60 * qv::fx::holo::quads_per_instance}}), 3},
      {"many instances, the last one with one mote", with({{"count", 60 * qv::fx::holo::quads_per_instance + 1}}),
       3},
      {"more instances", with({{"count", 33000}}), 3},
  });
}

TEST_F(HoloNode, LooksMatchTheCpuModel) {
  std::vector<EffectCase> cases = qv::test::look_cases("holo");
  for (EffectCase& c : cases) {
    c.values = qv::js::merge(c.values, {{"count", 1000}});
    c.time_s = 3;
  }
  check_cases(cases);
}

TEST_F(HoloNode, MovesPixelsMatchTheCpuModel) {
  const json shift = {{"moves", json::array({{{"area", "whole"}, {"field", "ripple"}, {"sig", "kick"}, {"mark", "shift"}}})}};
  check_cases({
      {"moves: motes swell", big(), 3, moves_block({1, 1, 0, 0}, {{7, 8, 1, 0.8f}, {0.3f, 0, 0, 0}})},
      {"moves: a shift slides motes, on edge features", big(shift), 3,
       moves_block({1, 1, 1, 0}, {{7, 8, 3, 1}, {0.3f, 0, 0, 0}})},
      {"moves at rest change nothing", big(), 3, moves_block({1, 0.001f, 0, 0}, {{7, 8, 1, 0.8f}, {0.3f, 0, 0, 0}})},
  });
}

TEST_F(HoloNode, LoopSeamCountsAndFailures) {
  const json moving = big({{"loopDuration", 2}, {"sweep", 2}});
  auto start = draw(moving, 0);
  auto seam = draw(moving, 2);
  auto nan = draw(moving, std::numeric_limits<double>::quiet_NaN());
  auto later = draw(moving, 0.7);
  ASSERT_TRUE(start.ok() && seam.ok() && nan.ok() && later.ok());
  EXPECT_EQ(*start, *seam) << "every oscillator closes at the loop's seam";
  EXPECT_EQ(*start, *nan) << "a time that is not finite draws time 0";
  EXPECT_NE(*start, *later);

  // The count may change between frames with nothing to reset.
  auto more = draw(with({{"count", 5000}}), 3);
  auto fewer = draw(with({{"count", 1000}}), 3);
  auto again = draw(with({{"count", 1000}}), 3);
  ASSERT_TRUE(more.ok() && fewer.ok() && again.ok());
  EXPECT_NE(*more, *fewer);
  EXPECT_EQ(*fewer, *again);

  qv::test::expect_moves_refused(draw({{"moves", json::array({{{"area", "whole"}, {"mark", "lift"}}})}}), "holo");
}

TEST_F(HoloNode, TransparentBlackPlateKeepsOnlyTheMotes) {
  // With no motes lit (threshold above every tone, no ambient light) the
  // transparent frame is clear; opaque, it is the haze at full cover.
  const json dark = with({{"threshold", 2}, {"ambient", 0}});
  auto clear = draw(qv::js::merge(dark, {{"transparent", true}}), 3);
  auto plate = draw(dark, 3);
  ASSERT_TRUE(clear.ok() && plate.ok());
  for (const Rgba& px : *clear) EXPECT_EQ(px[3], 0);
  EXPECT_EQ((*plate)[0][3], 1) << "opaque source: the plate's opacity";
  EXPECT_GT((*plate)[size_.width * 10 + 20][2], 0) << "the haze shows";
}

}  // namespace

// Motes of one set colour and curl (bits) light the scene as a quad of
// equal corner values interpolated gives them: an infinity becomes the
// negative default NaN (its slopes are inf - inf), a NaN keeps its sign and
// payload (what binary16 holds of it), a zero or a subnormal adds nothing,
// and an infinite curl leaves no light. Every pixel is 0 or the lane's bits;
// the bits are those the program that interpolated the colour gave.
TEST_F(HoloNode, SetColoursLightTheSceneAsInterpolated) {
  struct Row {
    std::array<uint32_t, 4> colour;  // colour, curl
    std::array<uint32_t, 3> lit;     // a lit pixel's colour
    const char* why;
  };
  const Row rows[] = {
      {{0x7f800000u, 0xff800000u, 0x7fc00000u, 0}, {0xffc00000u, 0xffc00000u, 0x7fc00000u}, "infinities and a NaN"},
      {{0xffc00000u, 0x80000000u, 0x00000001u, 0}, {0xffc00000u, 0, 0}, "a negative NaN, -0 and a subnormal"},
      {{0x7fc12345u, 0xffd00000u, 0x7f800000u, 0x7f800000u}, {0x7fc12000u, 0xffd00000u, 0xffc00000u},
       "NaN payloads, an infinite curl"},
      {{0x3f800000u, 0xff800000u, 0x7f800000u, 0xff800000u}, {0, 0xffc00000u, 0xffc00000u}, "a curl of -inf"},
  };
  const qv::Size size{48, 32};
  auto up = qv::test::upload_half(gpu(), size, qv::test::hills_picture(size), "test.holo.source");
  ASSERT_TRUE(up.ok()) << up.message();
  for (const Row& r : rows) {
    // A run-time zero keeps the compiler from folding the values.
    char colour[160];
    std::snprintf(colour, sizeof colour,
                  "return bitcast<vec4f>(vec4u(0x%08xu, 0x%08xu, 0x%08xu, 0x%08xu) | vec4u(u32(params.output.x < 0.0)));",
                  r.colour[0], r.colour[1], r.colour[2], r.colour[3]);
    bool found = false;
    auto scene = qv::fx::holo::scene_node(gpu(), qv::test::line_cut("return textureLoad(mote_colour, at);", colour, found));
    ASSERT_TRUE(found) << "the mote colour's read is not in the mote program once";
    auto got = qv::test::apply_node(gpu(), *scene, *up, size, big(), 3, {});
    ASSERT_TRUE(got.ok()) << r.why;
    for (int c = 0; c < 3; ++c) {
      size_t lit = 0;
      for (const Rgba& px : *got) {
        const uint32_t b = std::bit_cast<uint32_t>(px[c]);
        ASSERT_TRUE(b == 0 || b == r.lit[c]) << r.why << ", lane " << c << ": " << std::hex << b;
        lit += b != 0;
      }
      if (r.lit[c] != 0) {
        EXPECT_GT(lit, 0u) << r.why << ", lane " << c << " is lit";
      }
    }
  }
}
