// The kinetic trace's packing, colours, fingerprint, atlas request, sizes
// and step state: pure CPU checks of the values the passes read.
#include <gtest/gtest.h>

#include <cmath>

#include "render/fx/kinetic_trace/params.h"
#include "render/fx/kinetic_trace/state.h"
#include "render/node/effect_kit.h"

namespace qv::fx::kinetic_trace {
namespace {

using nlohmann::json;

// Keys left out of `values` reach the packers as missing, so each test sets just the ones it is
// about.
params::Params of(const json& values) { return test::params_of(key_names, values); }

// The rows cover a source raised to the minimum, one scaled down, one kept as it is, and one so
// wide that the analysis height of 4.8 is lifted to 36. The grid heights follow from those: (96 -
// 8 + 1) / 2 is 44 and (36 - 8 + 1) / 2 is 14 in whole numbers.
TEST(KineticTraceSizes, ProcessingAnalysisAndGrid) {
  struct Row {
    Size source, processing;
    uint32_t analysis_h, grid_h;
  } rows[] = {
      {{1, 1}, {2, 2}, 96, 44},
      {{4000, 3000}, {1280, 960}, 72, 32},
      {{1280, 720}, {1280, 720}, 54, 23},
      {{2000, 100}, {1280, 64}, 36, 14},
  };
  for (const Row& r : rows) {
    const Size p = processing_size(r.source);
    EXPECT_EQ(p.width, r.processing.width) << r.source.width;
    EXPECT_EQ(p.height, r.processing.height) << r.source.width;
    EXPECT_EQ(analysis_height(p), r.analysis_h) << r.source.width;
    EXPECT_EQ(grid_height(analysis_height(p)), r.grid_h) << r.source.width;
  }
}

TEST(KineticTracePacking, StepBlock) {
  const blocks::TraceStep s = pack_step(of(json::object()), {1280, 720}, true, 2.5);
  EXPECT_EQ(s.sizes.w, 54);
  EXPECT_EQ(s.grid.y, 23);
  EXPECT_EQ(s.grid.w, 16);
  // 44 * 23 cells; the two ranks below are 0.68 and 0.9 of that, rounded down from 688.16 and
  // 910.8.
  EXPECT_EQ(s.ranks.x, 1012);
  EXPECT_EQ(s.ranks.y, 688);
  EXPECT_EQ(s.ranks.z, 910);
  EXPECT_EQ(s.clock.x, 2.5);
  EXPECT_EQ(s.clock.w, 1);
  EXPECT_DOUBLE_EQ(s.clock.z, 1.6525) << "a missing noiseReject counts as 65";
  // The size goes in directly as the processing size, without processing_size. 14 rows make 616
  // cells, so the ranks are floor(418.88) and floor(554.4).
  const blocks::TraceStep wide = pack_step(of(json::object()), {2000, 100}, false, 0);
  EXPECT_EQ(wide.sizes.w, 36);
  EXPECT_EQ(wide.grid.y, 14);
  EXPECT_EQ(wide.grid.w, 10);
  EXPECT_EQ(wide.ranks.y, 418);
  EXPECT_EQ(wide.ranks.z, 554);
  // 0.145 - 0.132 need not land on the double nearest 0.013, hence the tolerance.
  EXPECT_NEAR(pack_step(of({{"sensitivity", 100}}), {64, 64}, false, 0).clock.y, 0.013, 1e-15);
  EXPECT_DOUBLE_EQ(pack_step(of({{"sensitivity", 0}}), {64, 64}, false, 0).clock.y, 0.145);
  // A text where a number belongs counts as the default of 72.
  EXPECT_DOUBLE_EQ(pack_step(of({{"sensitivity", "x"}}), {64, 64}, false, 0).clock.y,
                   pack_step(of({{"sensitivity", 72}}), {64, 64}, false, 0).clock.y);
}

TEST(KineticTracePacking, EffectAndDisplayBlocks) {
  const blocks::EffectParams e = pack_effect_params(of(json::object()), {40, 20}, 0, 3, 1);
  EXPECT_EQ(e.memory.y, 0.001) << "a delta of 0 is held to 0.001";
  EXPECT_EQ(pack_effect_params(of(json::object()), {40, 20}, 5, 0, 1).memory.y, 0.2);
  EXPECT_EQ(pack_effect_params(of(json::object()), {40, 20}, NAN, 0, 1).memory.y, 0.001);
  // The default gain adds 40 / 10 and the default sensitivity 72 / 100 * 1.5.
  EXPECT_DOUBLE_EQ(e.signal.z, 4 + 1.08);
  EXPECT_DOUBLE_EQ(e.signal.w, 0.38);
  EXPECT_DOUBLE_EQ(e.memory.x, 1.4);
  EXPECT_EQ(e.motion.y, 3);
  EXPECT_EQ(e.motion.z, 5);
  EXPECT_EQ(e.motion.w, 16);
  EXPECT_EQ(e.curve.x, 0) << "no spin: sine 0";
  EXPECT_EQ(e.curve.y, 1) << "no spin: cosine 1";
  // The decay is computed in single precision, so the expected value repeats the float division
  // and both sides are compared as floats.
  EXPECT_EQ(static_cast<float>(e.curve.w), static_cast<float>(std::exp(static_cast<double>(-0.001f / 1.4f))));
  struct Code {
    json values;
    blocks::V4 modes;
    const char* why;
  } codes[] = {
      {{{"mode", "direction"}, {"memory", "echo"}, {"style", "neon"}}, {2, 1, 4, 0}, "names"},
      {{{"mode", "Direction"}, {"memory", true}, {"style", 5}}, {0, 0, 0, 0}, "only exact texts"},
      {{{"mode", "stillness"}, {"memory", "exposure"}, {"style", "custom"}}, {7, 2, 5, 0}, "the last codes"},
  };
  for (const Code& c : codes) {
    const blocks::EffectParams p = pack_effect_params(of(c.values), {40, 20}, 0.03, 0, 1);
    EXPECT_EQ(p.modes.x, c.modes.x) << c.why;
    EXPECT_EQ(p.modes.y, c.modes.y) << c.why;
    EXPECT_EQ(p.modes.z, c.modes.z) << c.why;
  }
  const blocks::DisplayParams d =
      pack_display_params(of({{"material", "halftone"}, {"background", "custom"}}), {40, 20}, {80, 40}, {160, 80}, 1);
  // Scale and fill were not set, so these are the defaults: 14 as it stands, and 100 / 100.
  EXPECT_EQ(d.material.x, 14);
  EXPECT_EQ(d.material.y, 1);
  EXPECT_EQ(d.material.z, 3);
  EXPECT_EQ(d.material.w, 4);
  EXPECT_EQ(d.source.x, 160);
  EXPECT_EQ(d.sizes.z, 80);
  EXPECT_DOUBLE_EQ(d.paperColor.x, 0xf4 / 255.0);
}

TEST(KineticTraceColours, SixDigitsOrTheFallback) {
  const blocks::V4 ink = trace_color(nullptr, "1d4ed8");
  // The first two texts parse to the colour itself and the other four reach it through the
  // fallback, so one expected value serves them all. The red case further down shows that a valid
  // text wins over the fallback.
  for (const json& v : {json(" #1D4ED8 "), json("1d4ed8"), json("1d4ed"), json("navy"), json(12), json("##1d4ed8")}) {
    const blocks::V4 c = trace_color(&v, "1d4ed8");
    EXPECT_EQ(c.x, ink.x) << v.dump();
    EXPECT_EQ(c.z, ink.z) << v.dump();
  }
  const json other("#ff0000");
  EXPECT_EQ(trace_color(&other, "1d4ed8").x, 1);
  EXPECT_DOUBLE_EQ(ink.y, 0x4e / 255.0);
}

TEST(KineticTraceFingerprint, ScriptTextOfThreeKeys) {
  EXPECT_EQ(reset_fingerprint(of(json::object())), "preset:|resetToken:|maskRevision:");
  // The fingerprint compares texts, so a token that changes from the number 3 to the text "3" is
  // no change.
  EXPECT_EQ(reset_fingerprint(of({{"resetToken", 3}})), reset_fingerprint(of({{"resetToken", "3"}})));
  EXPECT_NE(reset_fingerprint(of({{"resetToken", 3}})), reset_fingerprint(of({{"resetToken", 4}})));
  // Spots where script number text differs from a plain print: negative zero loses its sign, and
  // 1e21 is written with an exponent. A null inside an array leaves an empty place between its
  // commas.
  const json values[] = {json(nullptr), json(true), json(-0.0), json(1e21), json(1.5e-7), json(0.1),
                         json::array({1, json(nullptr), "a"}), json::object({{"a", 1}})};
  const char* texts[] = {"", "true", "0", "1e+21", "1.5e-7", "0.1", "1,,a", "[object Object]"};
  for (size_t i = 0; i < std::size(values); ++i) EXPECT_EQ(js_string(&values[i]), texts[i]) << values[i].dump();
  EXPECT_TRUE(cleared_only("preset:a|resetToken:1|maskRevision:0", "preset:a|resetToken:2|maskRevision:0"));
  EXPECT_FALSE(cleared_only("preset:a|resetToken:1|maskRevision:0", "preset:b|resetToken:2|maskRevision:0"));
  EXPECT_FALSE(cleared_only("x", "x"));
}

TEST(KineticTraceAtlasRequest, FamilyWhenTruthy) {
  // The keys come out in alphabetical order because nlohmann's default object type is sorted.
  EXPECT_EQ(trace_atlas_request(of({{"fontFamily", "Inter"}})).dump(), R"({"fontFamily":"Inter","kind":"traceAtlas"})");
  EXPECT_EQ(trace_atlas_request(of({{"fontFamily", ""}})).dump(), R"({"fontFamily":null,"kind":"traceAtlas"})");
  EXPECT_EQ(trace_atlas_request(of({{"fontFamily", 0}})).dump(), R"({"fontFamily":null,"kind":"traceAtlas"})");
}

TEST(KineticTraceEncoding, DisplayBytesOfHalfValues) {
  const std::vector<uint8_t> t = prep_encoding_bytes();
  ASSERT_EQ(t.size(), 15364u);
  EXPECT_EQ(t[0], 0);
  EXPECT_EQ(t[15360], 255) << "1.0";
  EXPECT_EQ(t[14336], 188) << "0.5 encodes to 187.5 and rounds away from zero";
  // The first padding byte after the entry for 1.0.
  EXPECT_EQ(t[15361], 0);
}

// The step state through the edge cases of its decisions.
TEST(KineticTraceState, StepsRedosAndResets) {
  StepState s;
  s.enter("f", 5, false);
  EXPECT_EQ(s.decide(5, true).action, Action::step);
  EXPECT_TRUE(s.first());
  s.values.origin = 5;
  s.after_step(5);
  EXPECT_TRUE(s.cold(true)) << "cold until the second step";
  // 5.125 is exact in binary, as are the sums with 0.5 and 1.125 below, so the jump of 0.5 s sits
  // precisely on the limit.
  const double t1 = 5.125;
  s.enter("f", t1, false);
  // Taken before after_step counts this step, so the snapshot holds a count of 1; the later
  // restore returns to it and the redo brings the count to 2 again.
  s.snapshot = s.values;
  s.after_step(t1);
  EXPECT_FALSE(s.cold(true));
  s.enter("f", t1, false);
  EXPECT_EQ(s.decide(t1, true).action, Action::redo) << "the same time again redoes the step";
  EXPECT_TRUE(s.restore_and_step(t1));
  EXPECT_EQ(s.values.steps, 1u);
  s.after_step(t1);
  s.enter("f", t1 - 0.01, false);
  EXPECT_EQ(s.decide(t1 - 0.01, true).action, Action::display) << "a small step back only displays";
  EXPECT_EQ(s.values.steps, 2u);
  EXPECT_EQ(s.decide(t1 + 0.1, false).action, Action::display) << "without the advance flag";
  s.enter("f", t1 + 0.5, false);
  EXPECT_EQ(s.values.steps, 2u) << "a jump of exactly 0.5 s keeps the memory";
  // Over the limit whether counted from the last step (1.125 s) or from the last enter (0.625 s).
  s.enter("f", t1 + 1.125, false);
  EXPECT_EQ(s.values.steps, 0u) << "a jump over 0.5 s resets";
}

TEST(KineticTraceState, FingerprintAndBackwardJumps) {
  StepState s;
  s.enter("preset:a|resetToken:1|maskRevision:0", 1, false);
  s.after_step(1);
  s.after_step(1.1);
  // Only the token differs from the first fingerprint, which is the case cleared_only accepts.
  s.enter("preset:a|resetToken:2|maskRevision:0", 1.2, false);
  EXPECT_TRUE(s.cleared);
  EXPECT_FALSE(s.cold(true)) << "clearing by the token is not cold";
  // Asks about a fingerprint that has not been entered: another token stays warm, while another
  // preset in the next check is cold.
  EXPECT_FALSE(s.cold_at(true, "preset:a|resetToken:3|maskRevision:0", false, false, 1.2));
  EXPECT_TRUE(s.cold_at(true, "preset:b|resetToken:2|maskRevision:0", false, false, 1.2));
  EXPECT_TRUE(s.cold_at(false, "x", false, false, 0)) << "no frames yet";
  s.enter("preset:b|resetToken:2|maskRevision:0", 1.2, false);
  EXPECT_FALSE(s.cleared);
  s.after_step(1.2);
  s.after_step(1.25);
  // Going back 0.05 s starts over, whereas the 0.01 s in the test above only displayed;
  // starts_over is checked on both sides of that limit at the end.
  s.enter("preset:b|resetToken:2|maskRevision:0", 1.2, false);
  EXPECT_EQ(s.values.steps, 0u) << "0.05 s back without keep-memory resets";
  s.after_step(1.2);
  s.after_step(1.25);
  s.enter("preset:b|resetToken:2|maskRevision:0", 1.2, true);
  EXPECT_EQ(s.values.steps, 2u) << "keep-memory keeps the memory";
  // The step count survives, but the previous time is dropped.
  EXPECT_FALSE(s.values.previous_time);
  // With keep-memory even five seconds back do not start over.
  EXPECT_FALSE(StepState::starts_over(0, 5, true));
  EXPECT_TRUE(StepState::starts_over(4.9, 5, false));
  EXPECT_FALSE(StepState::starts_over(4.99, 5, false));
}

}  // namespace
}  // namespace qv::fx::kinetic_trace
