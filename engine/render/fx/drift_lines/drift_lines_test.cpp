// The drift lines node on the GPU against its CPU twin, frame by frame: a
// sequence of frames, a seek back, a jump forward, changes inside and
// outside the fingerprint, a restart, and a device too small for the
// simulation. Pictures are 64 x 16 (256 simulation rows); every pixel is
// compared bit for bit.
#include <gtest/gtest.h>

#include <string>

#include "drift_lines_shaders.h"
#include "render/fx/drift_lines/drift_lines.h"
#include "render/fx/drift_lines/drift_lines_model.h"
#include "render/fx/drift_lines/pass.h"
#include "render/gpu/gpu_testing.h"
#include "render/node/effect_kit.h"
#include "render/node/registry.h"

namespace {

using nlohmann::json;
using namespace qv::fx::drift_lines;
using qv::test::Rgba;

constexpr qv::Size size{64, 16};

// Helpers that run the node and the twin on the same 64 x 16 picture and compare the results
// exactly.
class DriftLines : public qv::test::GpuTest {
 protected:
  static std::vector<Rgba> source_pixels() { return qv::test::hills_picture(size); }

  static model::Picture twin_source() { return {size.width, size.height, source_pixels()}; }

  // The twin derives its capacity from these limits, so it needs those of the device the node runs
  // on. Otherwise the two could differ in line slots and drop different births.
  static BufferLimits device_limits() {
    const WGPULimits& l = gpu().limits();
    return {l.maxBufferSize, l.maxStorageBufferBindingSize};
  }

  // A failed call is reported but doesn't stop the test. The empty result then shows up as a size
  // mismatch in the comparison.
  static std::vector<Rgba> draw(qv::Node& node, const qv::Target& source, const json& values, double t) {
    auto out = qv::test::apply_node(gpu(), node, source, size, values, t, qv::StepClock{});
    EXPECT_TRUE(out.ok()) << out.message();
    return out.ok() ? *out : std::vector<Rgba>{};
  }

  // Pixels that differ between the GPU and the twin (the first few reported).
  static size_t mismatches(const std::vector<Rgba>& got, const model::Picture& want, const char* why) {
    size_t wrong = 0;
    if (got.size() != want.px.size()) {
      ADD_FAILURE() << why << ": " << got.size() << " pixels against " << want.px.size();
      // Returns the full pixel count, so a missing picture can't pass as zero mismatches.
      return want.px.size();
    }
    for (size_t i = 0; i < got.size(); ++i) {
      if (got[i] == want.px[i]) continue;
      // Counts all differing pixels but prints only the first three, which keeps the log readable
      // when a whole frame is off.
      if (++wrong <= 3)
        ADD_FAILURE() << why << ": pixel (" << i % size.width << ", " << i / size.width << ") GPU " << got[i][0]
                      << " " << got[i][1] << " " << got[i][2] << " " << got[i][3] << ", twin " << want.px[i][0] << " "
                      << want.px[i][1] << " " << want.px[i][2] << " " << want.px[i][3];
    }
    return wrong;
  }
};

TEST_F(DriftLines, ANewNodeOwnsEightBatchesOfFourPrograms) {
  const std::vector<Batch> batches = make_batches(gpu(), 0, 8);
  ASSERT_EQ(batches.size(), 8u);
  for (size_t i = 0; i < 8; ++i) {
    const std::string n = std::to_string(i);
    EXPECT_EQ(batches[i].reset.label(), "qvstudio.fx.driftLines.reset." + n);
    EXPECT_EQ(batches[i].update.label(), "qvstudio.fx.driftLines.update." + n);
    EXPECT_EQ(batches[i].finalize.label(), "qvstudio.fx.driftLines.finalize." + n);
    EXPECT_EQ(batches[i].spawn.label(), "qvstudio.fx.driftLines.spawn." + n);
  }
}

TEST(DriftLinesDraw, TheDotProgramCoversAsManyDotsAnInstanceAsTheDraw) {
  // The shader and the C++ draw call each hold this constant, and nothing but this text search
  // ties them together. A change to one alone fails here.
  const std::string dots(qv::shaders::drift_lines::find("fx/drift_lines/driftDots.wgsl")->wgsl);
  EXPECT_NE(dots.find("DRIFT_DOTS_PER_INSTANCE = " + std::to_string(dots_per_instance) + "u;"), std::string::npos);
  // The instance count is a division rounded up. The largest 32-bit count checks that the rounding
  // doesn't wrap, as adding dots_per_instance - 1 before dividing would.
  EXPECT_EQ(dot_instances(0), 0u);
  EXPECT_EQ(dot_instances(dots_per_instance), 1u);
  EXPECT_EQ(dot_instances(dots_per_instance + 1), 2u);
  EXPECT_EQ(dot_instances(4294967295u), 4294967295u / dots_per_instance + 1);
}

// The expected width is the picture width divided by the pixel scale, plus one for the places past
// the edge: 64 / 2 + 1 = 33. A size of 1 x 1 stands for no usable table.
TEST(DriftLinesDraw, TheWarmupTableHoldsEveryPlaceALineReadsAt) {
  // The last place is past width - pixel scale, so the places past it read alike.
  EXPECT_EQ(warmup_table_size(1920, 1, 576), (qv::Size{1921, 576}));
  EXPECT_EQ(warmup_table_size(64, 2, 256), (qv::Size{33, 256}));
  EXPECT_EQ(warmup_table_size(64, 0.5, 256), (qv::Size{129, 256}));
  EXPECT_EQ(warmup_table_size(1, 1, 1), (qv::Size{2, 1}));
  EXPECT_EQ(warmup_table_size(64, 0.006, 256), (qv::Size{1, 1})) << "too many places";
  EXPECT_EQ(warmup_table_size(64, 1, 9000), (qv::Size{1, 1})) << "too many rows";
  EXPECT_EQ(warmup_table_size(30, 40, 256), (qv::Size{1, 1})) << "narrower than one pixel scale";
}

// Pins down when two times in a row make the node start over. Twin::frame applies the same 1e-6
// limits in its reuse test, so a change to one needs the same change in the other.
TEST_F(DriftLines, HeldCalls) {
  auto node = qv::node(gpu(), "driftLines");
  ASSERT_TRUE(node);
  EXPECT_TRUE(node->stateful());
  struct Row {
    double time, previous;
    bool over;
    const char* why;
  } rows[] = {
      {1.0, 0.5, false, "forward"},
      {0.5, 0.5, false, "the same time again"},
      {0.5, 0.5 + 2e-6, true, "back by more than 1e-6"},
      {0.5, 0.5 + 5e-7, false, "back by less"},
      {0, 0, true, "time 0 twice"},
      {1e-7, 0, true, "both at most 1e-6"},
  };
  for (const Row& r : rows) EXPECT_EQ(node->starts_over(r.time, r.previous, false), r.over) << r.why;
}

// One node and one twin through the same frames.
TEST_F(DriftLines, FramesFollowTheTwin) {
  auto node = qv::node(gpu(), "driftLines");
  ASSERT_TRUE(node);
  auto source = qv::test::upload_half(gpu(), size, source_pixels(), "test.driftLines.source");
  ASSERT_TRUE(source.ok()) << source.message();
  model::Twin twin(device_limits());
  const model::Picture src = twin_source();
  const json defaults = qv::test::render_defaults("driftLines");
  const json bigger = qv::test::render_defaults("driftLines", {{"dotSize", 40}});
  const json wider = qv::test::render_defaults("driftLines", {{"spacing", 120}});
  // The moved flag guards against a match that means nothing: a node and a twin that both stood
  // still would agree in every frame.
  struct Step {
    const json* values;
    double time;
    bool restart;
    bool moved;  // the picture differs from the step before
    const char* why;
  } steps[] = {
      {&defaults, 0, false, true, "the first frame: seeded and warmed up, no ticks"},
      {&defaults, 0.5, false, true, "30 ticks on"},
      {&defaults, 1.0, false, true, "30 more"},
      {&defaults, 0.25, false, true, "a seek back seeds a new simulation"},
      {&defaults, 9.0, false, true, "a jump forward runs at most 8 batches"},
      {&defaults, 9.0, false, true, "the same time again catches up further"},
      {&bigger, 9.1, false, true, "a dot size change keeps the simulation"},
      {&wider, 9.2, false, true, "a spacing change seeds a new one"},
      {&wider, 9.3, true, false, "after start_fresh a first frame again: both fresh ones stop at 8 batches"},
  };
  std::vector<Rgba> previous;
  for (const Step& s : steps) {
    // Both sides must drop their state together, or one would go on from 9.2 while the other seeds
    // anew.
    if (s.restart) {
      node->start_fresh(gpu());
      twin.reset();
    }
    const auto got = draw(*node, *source, *s.values, s.time);
    const model::Picture want = twin.frame(src, *s.values, s.time);
    EXPECT_EQ(mismatches(got, want, s.why), 0u) << s.why;
    // The list starts with an empty previous picture, so the first frame counts as moved.
    EXPECT_EQ(got != previous, s.moved) << s.why;
    previous = got;
  }
  // At 60 ticks a second, 9.3 s would take 558 ticks. Staying below that shows that the batch
  // limit really took hold.
  EXPECT_LT(twin.ticks(), 9.3 * 60) << "the late frames lag behind their time";
  // Makes sure there were lines to compare and the pictures didn't agree merely because both
  // showed a bare plate.
  EXPECT_GT(twin.live_lines(), 10u);
}

// One fresh frame half a second in (warm-up and 30 ticks) per row.
TEST_F(DriftLines, LooksFollowTheTwin) {
  auto source = qv::test::upload_half(gpu(), size, source_pixels(), "test.driftLines.source");
  ASSERT_TRUE(source.ok()) << source.message();
  const model::Picture src = twin_source();
  // Each row changes only the named settings and leaves the rest at their defaults.
  struct Row {
    json over;
    const char* why;
  } rows[] = {
      {{{"colorMode", "original"}, {"emissiveGain", 2.5}}, "the source colour, gained on bright pixels"},
      {{{"colorMode", "mono"}, {"foreground", "#40c0ff"}, {"background", "#201008"}, {"backgroundOpacity", 0.5}},
       "one ink over a half-opaque plate"},
      {{{"invert", true}, {"gamma", 1.8}, {"contrast", 30}, {"brightness", -10}}, "the tone curve, inverted"},
      {{{"concentration", 2.5}, {"catchStrength", 0.95}, {"breakup", 0.3}}, "a hard brake and noisy speeds"},
      {{{"trail", 0.4}, {"catchStrength", 0.95}}, "a hard brake released slowly"},
      {{{"flip", true}, {"zigzag", 12}, {"dotStep", 3}}, "mirrored, wide zigzag, every third row"},
      {{{"bend", 0.6}, {"ringCenterX", 30}}, "the lines bent around the ring centre"},
      {{{"dotSize", 40}, {"spacing", 200}, {"speed", 300}}, "large dots, sparse fast lines"},
      {{{"animAmount", 1}, {"animSpeed", 2}}, "the wobble of catch, zigzag and bend"},
      {{{"speed", 1e300}}, "a speed past any use: more lines than fit, the plate alone"},
      {{{"fieldMode", "ripple"}, {"fieldDrive", 0.8}}, "field motion pushes the tone the points read"},
      {{{"fieldMode", "sweep"}, {"fieldBlend", "replace"}, {"fieldGap", 0.3}}, "the field replaces it; its gap drops dots"},
  };
  for (const Row& r : rows) {
    const json values = qv::test::render_defaults("driftLines", r.over);
    // A new node and twin for each row keep the looks apart, so no levels or lines carry over from
    // the row before.
    auto node = qv::node(gpu(), "driftLines");
    model::Twin twin(device_limits());
    const auto got = draw(*node, *source, values, 0.5);
    const model::Picture want = twin.frame(src, values, 0.5);
    // A fragile field decision doesn't excuse a mismatch here; the message only names it as a
    // likely cause.
    EXPECT_EQ(mismatches(got, want, r.why), 0u) << r.why << (twin.fragile() ? " (a field decision on its edge)" : "");
  }
}

// Sound moves against the twin: a lift swells the dots, a shift slides where
// the points read the picture (and so how far they drift), with and without
// edge samples; moves without a sampled block are refused.
TEST_F(DriftLines, SoundMovesFollowTheTwin) {
  auto source = qv::test::upload_half(gpu(), size, source_pixels(), "test.driftLines.source");
  ASSERT_TRUE(source.ok()) << source.message();
  const model::Picture src = twin_source();
  const json values = qv::test::render_defaults("driftLines");
  const auto keys = *qv::node(gpu(), "driftLines")->keys();
  struct Row {
    std::array<float, 68> moves;
    const char* why;
  } rows[] = {
      {qv::test::moves_block({1, 1, 0, 0}, {{7, 2, 1, 1}, {0.25f, 0, 0, 0}}), "a lift swells the dots"},
      {qv::test::moves_block({1, 1, 0, 0}, {{7, 2, 3, 1}, {0.3f, 0, 0, 0}}), "a shift along the sonar rings"},
      {qv::test::moves_block({1, 1, 1, 0}, {{6, 2, 3, 1}, {0.3f, 0, 0, 0}}), "a shift on the edges, from edge samples"},
  };
  // The same frame without moves, as the baseline that each row below must differ from.
  const auto rest = [&] {
    auto node = qv::node(gpu(), "driftLines");
    return draw(*node, *source, values, 0.5);
  }();
  for (const Row& r : rows) {
    const qv::StepClock clock = qv::test::clock_of(r.moves);
    // The moves block for the twin comes from the same clock and settings that drive the node, so
    // both work from the same moves.
    const qv::FrameStart start = qv::test::start_of(keys, "driftLines", values, 0.5, clock);
    auto node = qv::node(gpu(), "driftLines");
    model::Twin twin(device_limits());
    auto got = qv::test::apply_node(gpu(), *node, *source, size, values, 0.5, clock);
    ASSERT_TRUE(got.ok()) << got.message();
    const model::Picture want = twin.frame(src, values, 0.5, start.moves);
    // The flags are set while the frame is computed, so this check has to follow it. A fragile
    // frame ends the test before the exact comparison, which would prove nothing.
    ASSERT_FALSE(twin.fragile()) << r.why << ": the motion model covers these moves";
    EXPECT_EQ(mismatches(*got, want, r.why), 0u) << r.why;
    EXPECT_NE(*got, rest) << r.why << ": the moves change the picture";
  }

  auto node = qv::node(gpu(), "driftLines");
  // The settings name a move but the clock carries no block for it, and the call has to be refused
  // instead of drawing without the move.
  const json heard = qv::test::render_defaults("driftLines", {{"moves", json::array({{{"id", "m"}}})}});
  qv::test::expect_moves_refused(qv::test::apply_node(gpu(), *node, *source, size, heard, 0.5, qv::StepClock{}),
                                 "driftLines");
}

// Compares the node with itself, without the twin: a picture after a seek must not show any trace
// of the frames before it.
TEST_F(DriftLines, ASeekBackGivesTheFreshPicture) {
  auto source = qv::test::upload_half(gpu(), size, source_pixels(), "test.driftLines.source");
  ASSERT_TRUE(source.ok()) << source.message();
  const json values = qv::test::render_defaults("driftLines", {{"catchStrength", 0.6}});
  auto walked = qv::node(gpu(), "driftLines");
  auto fresh = qv::node(gpu(), "driftLines");
  (void)draw(*walked, *source, values, 2.0);
  // Going from 2.0 back to 0.75 has to match a node that has never drawn another frame.
  const auto back = draw(*walked, *source, values, 0.75);
  EXPECT_EQ(back, draw(*fresh, *source, values, 0.75));
  const auto zero = draw(*fresh, *source, values, 0);
  // Two frames at time 0 each seed again, so this holds only if seeding gives the same lines every
  // time.
  EXPECT_EQ(draw(*fresh, *source, values, 0), zero) << "time 0 twice seeds twice, the same picture";
  const json still = qv::test::render_defaults("driftLines", {{"animate", false}});
  const auto rest = draw(*fresh, *source, still, 0);
  // Without animation no ticks become pending, however far the time moves on, so the lines don't
  // drift between 0 and 3 s.
  EXPECT_EQ(draw(*fresh, *source, still, 3.0), rest) << "animate false: the lines stay where the warm-up left them";
}

// A device whose storage bindings hold less than its buffers: the capacity
// follows the binding limit, and below the seed lines only the plate draws.
TEST_F(DriftLines, ASmallDeviceLimitBoundsTheSimulation) {
  auto source = qv::test::upload_half(gpu(), size, source_pixels(), "test.driftLines.source");
  ASSERT_TRUE(source.ok()) << source.message();
  const model::Picture src = twin_source();
  const json values = qv::test::render_defaults("driftLines");
  // One line slot in bytes: 24 for a point times 256 rows is 6144, so 120 slots take 737280.
  const uint64_t line = 24 * 256;
  struct Row {
    uint64_t binding;
    bool plate_only;
    const char* why;
  } rows[] = {
      {120 * line, false, "room for 120 line slots: a full table drops births"},
      {10 * line, true, "not even the seed lines fit"},
  };
  for (const Row& r : rows) {
    // The buffer limit of 4 GiB is far above what is needed, which leaves the binding limit to
    // decide the capacity.
    const BufferLimits limits{uint64_t{1} << 32, r.binding};
    auto node = node_with_limits(gpu(), limits);
    model::Twin twin(limits);
    // Three frames on one node let the births go on until the table of 120 slots comes under
    // pressure, and also repeat the failed seeding in the row where nothing fits.
    for (double t : {0.0, 1.5, 3.0}) {
      const auto got = draw(*node, *source, values, t);
      EXPECT_EQ(mismatches(got, twin.frame(src, values, t), r.why), 0u) << r.why << " at " << t;
      if (r.plate_only) {
        // Drawn dots would add colour, so a red channel of 0 in each pixel shows that only the
        // plate was drawn.
        for (const Rgba& px : got) EXPECT_EQ(px[0], 0.0f) << r.why << ": the black plate alone";
      }
    }
    if (!r.plate_only) {
      // The births that find no free slot are dropped, so the number of live lines can't pass the
      // capacity.
      EXPECT_LE(twin.live_lines(), 120u);
    }
  }
}

}  // namespace
