/*
 * Pins how settings become the square-stitch and needlepoint record. Most cases go through `pack`,
 * which turns a JSON object into named parameters and packs them under one fixed clock and output
 * size, so the expected numbers can be worked out by hand. The needlepoint cases then run
 * `pack_needle` over a record that `pack` has already filled, the same order the caller must keep.
 * Where a row carries a `why` text, it is printed on failure and names the rule at stake.
 */
#include "render/fx/cross_stitch/params.h"

#include <gtest/gtest.h>

#include <cmath>

#include "render/node/block_testing.h"
#include "render/node/effect_kit.h"

namespace {

using nlohmann::json;
namespace cs = qv::fx::cross_stitch;

qv::params::Params params_of(const json& values) { return qv::test::params_of(cs::key_names, values); }

// Output is fixed at 64 x 32. The default source has the same size and so takes the same-size
// path; passing another source switches to the canvas path. Loop 5, progress 0.25 and seed 3
// reappear in the expected values below.
cs::Record pack(const json& values, qv::Size source = {64, 32}) {
  qv::motion::LoopClock clock;
  clock.loop = 5, clock.progress = 0.25, clock.seed = 3;
  return cs::pack_params(params_of(values), {64, 32}, clock, source);
}

TEST(CrossStitchParams, KeysInOrder) {
  qv::test::expect_key_list(cs::key_names, 65, {{35, "animAmount"}, {63, "useMask"}, {64, "lookProfile"}});
}

TEST(CrossStitchParams, ColourKeysReadAsScriptText) {
  // Numbers follow the script's own switch to exponent form, from 1e21 upward and below 1e-6. The
  // lone U+0000 is built with a count because a "\0" literal would give an empty string.
  const struct {
    json in;
    std::string text;
    const char* why;
  } rows[] = {
      {nullptr, "", "null"},
      {false, "", "false"},
      {0, "", "zero"},
      {true, "true", "true"},
      {123, "123", "whole number"},
      {1e21, "1e+21", "exponent as the script writes it"},
      {1e-7, "1e-7", "small numbers too"},
      {0.5, "0.5", "fraction"},
      {"#abc", "#abc", "text"},
      {json::array(), std::string(1, '\0'), "array"},
      {json::object(), std::string(1, '\0'), "object"},
  };
  for (const auto& r : rows) EXPECT_EQ(cs::js_string(&r.in), r.text) << r.why;
  // A null pointer stands for an absent key, unlike the first row, which holds a JSON null; both
  // must read as "".
  EXPECT_EQ(cs::js_string(nullptr), "");
}

TEST(CrossStitchParams, ThreadColours) {
  const auto c112233 = cs::hex_to_linear_rgb("#112233");
  ASSERT_TRUE(c112233);
  const struct {
    json value;
    bool valid;
    const char* why;
  } rows[] = {
      {"#123", true, "three digits double"},     {" 112233 ", true, "white space and no #"},
      {"#ABCDEF", true, "upper case"},           {"#abcd", false, "four digits leave the slot empty"},
      {123, true, "the number 123 reads as #112233"}, {"zz", false, "not hex"},
      {json::object(), false, "object"},         {"", false, "empty"},
  };
  // color1 stays valid in each row, so the black fallback for an empty palette can't interfere,
  // and `pal1.w` shows only whether color2 was accepted.
  for (const auto& r : rows) {
    const cs::Record rec = pack({{"color1", "#ff0000"}, {"color2", r.value}});
    EXPECT_EQ(rec.full.pal1.w, r.valid ? 1 : 0) << r.why;
  }
  // The number 123 becomes the text "123", whose digits double to 112233, so it must match the hex
  // text exactly.
  const cs::Record n = pack({{"color1", 123}});
  EXPECT_DOUBLE_EQ(n.full.pal0.x, (*c112233)[0]);
  EXPECT_DOUBLE_EQ(n.full.pal0.z, (*c112233)[2]);
  // Six keys that fail in different ways: not hex, empty, null and false read as "", too few
  // digits, and bad digits after the "#".
  const cs::Record none = pack({{"color1", "x"}, {"color2", ""}, {"color3", nullptr}, {"color4", "#12"},
                                {"color5", false}, {"color6", "#ggg"}});
  EXPECT_EQ(none.full.pal0.w, 1) << "no valid thread: slot 1 becomes black";
  EXPECT_EQ(none.full.pal0.x, 0);
}

TEST(CrossStitchParams, PackingFallbacks) {
  // Each key here has a value of the wrong kind, and the fallbacks differ: a non-text grid colour
  // takes its default grey, while a non-text background turns black.
  const cs::Record d = pack({{"cellSize", "x"}, {"maskMode", nullptr}, {"skipBg", nullptr}, {"gridColor", 5},
                             {"background", 7}});
  EXPECT_EQ(d.full.cell.x, 22) << "an unreadable cell size";
  EXPECT_EQ(d.full.cell.y, 0.25);
  EXPECT_EQ(d.full.mask0.x, 0) << "no mask mode: subject";
  EXPECT_EQ(d.full.stitch0.z, 1) << "skipBg null still skips";
  EXPECT_EQ(d.full.bg.x, 0) << "a non-text paper is black";
  EXPECT_NEAR(d.full.grid.x, qv::test::linear_of_byte(0xb8), 1e-12) << "grid fallback";
  EXPECT_EQ(d.full.hdr.z, 3) << "seed offset";
  // The floor is 4 times the pixel scale: 4 at scale 1, and 8 at scale 2 in the next check.
  EXPECT_EQ(pack({{"cellSize", 1}}).full.cell.x, 4) << "at least four pixels";
  EXPECT_EQ(pack({{"cellSize", 1}, {"__pixelScale", 2}}).full.cell.x, 8);
  EXPECT_EQ(pack({{"maskMode", "none"}}).full.mask0.x, -1);
  EXPECT_EQ(pack({{"maskMode", "edges"}}).full.mask0.x, 5);
  EXPECT_EQ(pack({{"maskMode", 3}}).full.mask0.x, -1) << "a truthy non-text";
  EXPECT_EQ(pack({{"skipBg", false}}).full.stitch0.z, 0);
  EXPECT_EQ(pack({{"transparent", true}}).full.stitch0.w, 1) << "clear cloth forces the mask flag";
  EXPECT_EQ(pack({{"bgTolerance", 9}, {"gridOpacity", -1}}).full.stitch0.y, 4);
  EXPECT_EQ(pack({{"lookProfile", 1}}).full.hdr.w, 1);
  EXPECT_EQ(pack({{"lookProfile", "1"}}).full.hdr.w, 0) << "only the number 1";
  EXPECT_EQ(pack({{"emissiveGain", -2}}).full.hdr.x, 0);
  // A 32 x 16 source under the 64 x 32 output is the canvas path. `src.z` is then the cell in
  // canvas pixels, 10 / 2 = 5.
  const cs::Record canvas = pack({{"cellSize", 10}, {"__pixelScale", 2}}, {32, 16});
  EXPECT_EQ(canvas.full.src.x, 32);
  EXPECT_EQ(canvas.full.src.z, 5);
  EXPECT_EQ(pack({}).full.src.z, 0) << "zero on the same-size path";
}

TEST(CrossStitchParams, ResewClock) {
  EXPECT_EQ(pack({{"animate", true}, {"animAmount", 0}}).full.sew.x, 0) << "amount 0 is at rest";
  EXPECT_EQ(pack({{"animate", false}}).full.sew.z, 1);
  // With loop 5 and speed 2 the two counts are floor(2.5) = 2 and floor(6.5) = 6; `sew.y` is the
  // clock's progress unchanged.
  const cs::Record r = pack({{"animate", true}, {"animAmount", 0.8}, {"animSpeed", 2}});
  EXPECT_EQ(r.full.sew.x, 0.8);
  EXPECT_EQ(r.full.sew.y, 0.25);
  EXPECT_EQ(r.full.sew.z, 2) << "floor(0.2 * 2 * 5 + 0.5)";
  EXPECT_EQ(r.full.sew.w, 6) << "floor(0.6 * 2 * 5 + 0.5)";
}

TEST(CrossStitchParams, NeedlepointPacking) {
  // 1920 / 22 is 87.3 and 1080 / 22 is 49.1, so both round up to the started cell. In the canvas
  // cases the cell is 8 / 2 = 4 canvas pixels, and 33 / 4 = 8.25 gives 9 columns.
  EXPECT_EQ(cs::needle_lattice({1920, 1080}, {1920, 1080}, 22, 1), (qv::Size{88, 50}));
  EXPECT_EQ(cs::needle_lattice({64, 32}, {32, 16}, 8, 2), (qv::Size{8, 4})) << "canvas cells in canvas pixels";
  EXPECT_EQ(cs::needle_lattice({64, 32}, {33, 16}, 8, 2), (qv::Size{9, 4})) << "a started cell counts";
  // The same record is packed four times below, so each call must overwrite what the previous one
  // left in `style` and `threads`.
  cs::Record r = pack({{"looseThreads", 1}});
  cs::pack_needle(params_of({{"looseThreads", 1}}), {88, 50}, {264, 50}, false, r);
  EXPECT_EQ(r.full.style.z, 1);
  EXPECT_DOUBLE_EQ(r.full.threads.x, std::min(1.0, 90.0 * 16 / 4400 * 0.5)) << "90 expected threads";
  EXPECT_EQ(r.full.threads.y, 4);
  EXPECT_DOUBLE_EQ(r.full.threads.w, 2 + 1.5 * 2 + 0.5900000000000001 * 22 + 1) << "resting reach";
  EXPECT_EQ(r.full.map.z, 264);
  // The negative blur clamps to 0, which is why the expected reach in this case lacks the 1.5 * 2
  // term that the others have.
  cs::pack_needle(params_of({{"looseThreads", 0.05}, {"showSymbols", nullptr}, {"shadowBlur", -3}}), {8, 4}, {24, 4},
                  true, r);
  EXPECT_EQ(r.full.style.z, 0) << "0.05 or less: no loose threads";
  EXPECT_EQ(r.full.style.y, 1) << "showSymbols null still shows";
  EXPECT_EQ(r.full.style.w, 0);
  EXPECT_DOUBLE_EQ(r.full.threads.w, 2 + 1.146 * 22 + 1) << "moves live";
  cs::pack_needle(params_of({{"fieldScatter", 0.5}}), {8, 4}, {24, 4}, false, r);
  EXPECT_EQ(r.full.threads.w, 1000000) << "scatter can move stitches anywhere";
  cs::pack_needle(params_of({{"showSymbols", false}, {"animate", true}}), {8, 4}, {24, 4}, false, r);
  EXPECT_EQ(r.full.style.y, 0);
  EXPECT_DOUBLE_EQ(r.full.threads.w, 2 + 1.5 * 2 + 0.764 * 1.37 * 22 + 1) << "re-sew on";
}

}  // namespace
