// The drift lines parameters, settings, block and fingerprint, and the CPU
// side of the simulation: seeding, capacity and the batch plan. No GPU.
#include <gtest/gtest.h>

#include <cmath>

#include "render/fx/drift_lines/params.h"
#include "render/fx/drift_lines/simulation.h"
#include "render/node/block_testing.h"
#include "render/node/effect_kit.h"

namespace {

using nlohmann::json;
using namespace qv::fx::drift_lines;

qv::params::Params params_of(const json& values) { return qv::test::params_of(key_names, values); }

// Follows the order real callers need, wobble first and then settings, with the clock at time 0.
DriftSettings settings_of(const json& values, double w, double h) {
  const auto p = params_of(values);
  return resolve_params(p, animated_options_at(p, qv::motion::loop_clock(p, false, 0, 0)), w, h);
}

TEST(DriftLinesParams, TheKeyListHoldsTheCommonKeysThenTheEffectsOwn) {
  // Index 64 is the last of 65 keys, so the pinned entries cover both ends of the list.
  qv::test::expect_key_list(key_names, 65, {{0, "moves"}, {35, "animAmount"}, {64, "zigzag"}});
}

TEST(DriftLinesParams, SettingsAt1024PixelsWide) {
  const json defaults = qv::test::render_defaults("driftLines");
  // At this width the length scale w / 1024 is 1, so spacing and speed come out as the parameters
  // give them.
  const DriftSettings s = settings_of(defaults, 1024, 512);
  EXPECT_EQ(s.spacing, 42);
  EXPECT_EQ(s.speed, 65);
  EXPECT_DOUBLE_EQ(s.zigzag, 3.1);
  EXPECT_EQ(s.dot_size, 1) << "1.4 rounds to one whole pixel";
  EXPECT_DOUBLE_EQ(s.min_keep, 1 - 0.85);
  // The floor of 0.12 is added and subtracted again on the way, so the span may differ from 0.35
  // in its last bits; hence the tolerant comparison.
  EXPECT_DOUBLE_EQ(s.span_inverse, 1 / 0.35);
  EXPECT_TRUE(s.animate);

  struct Row {
    json values;
    double spacing, speed;
    const char* why;
  } rows[] = {
      {{{"spacing", 0}}, 3, 65, "a tiny spacing is raised to three pixel-scale units"},
      {{{"speed", 0.1}}, 42, 1, "a tiny speed to one pixel-scale unit a second"},
      {{{"spacing", "x"}, {"speed", nullptr}}, 42, 1, "text that is no number falls back; null reads 0"},
      {{{"spacing", 0}, {"__pixelScale", 0.5}}, 1.5, 65, "at pixel scale 0.5"},
  };
  for (const Row& r : rows) {
    // Rows hold only the keys under test. The 42 and 65 expected elsewhere come from the fallbacks
    // in resolve_params, not from the render defaults.
    const DriftSettings t = settings_of(r.values, 1024, 512);
    EXPECT_EQ(t.spacing, r.spacing) << r.why;
    EXPECT_EQ(t.speed, r.speed) << r.why;
  }
}

TEST(DriftLinesParams, SwitchesAndRing) {
  EXPECT_TRUE(settings_of({{"animate", 0}}, 100, 100).animate) << "0 keeps the ticks running";
  EXPECT_TRUE(settings_of({{"animate", ""}}, 100, 100).animate) << "so does the empty text";
  EXPECT_FALSE(settings_of({{"animate", false}}, 100, 100).animate) << "only the boolean false stops them";
  EXPECT_TRUE(settings_of({{"invert", "yes"}}, 100, 100).invert) << "script truthiness";
  // At pixel scale 1 the extent is one pixel less than the size, 100 by 50. The centre lands at
  // (100, 25), and the farthest corner is 100 away across and 25 down.
  const DriftSettings ring = settings_of({{"ringCenterX", 150}, {"ringCenterY", "middle"}}, 101, 51);
  EXPECT_EQ(ring.ring_x, 100) << "clamped to the right edge of the extent";
  EXPECT_EQ(ring.ring_y, 0.5 * 50) << "a value that is no number takes 50 percent";
  EXPECT_DOUBLE_EQ(ring.ring_radius, std::hypot(100.0, 25.0));
}

TEST(DriftLinesParams, TheBlock) {
  const auto p = params_of({{"colorMode", "multi"}, {"backgroundOpacity", 0.5}, {"foreground", "FF0000"}});
  // Passing no wobble makes the settings depend on the parameters alone.
  const DriftSettings s = resolve_params(p, std::nullopt, 200, 100);
  PackInput in;
  in.width = 200;
  in.height = 100;
  in.capacity = 512;
  in.rows = 512;
  in.dt_s = 0.5;
  const auto b = pack_params(p, s, in);
  EXPECT_EQ(b.flags.z, 2);
  EXPECT_EQ(b.flags.w, 0.5);
  // 0.5 * 255 is 127.5, which rounds up to 128.
  EXPECT_EQ(b.bg.w, 128.0 / 255) << "the opacity is quantised to bytes";
  EXPECT_EQ(b.fg.x, 1);
  EXPECT_EQ(b.fg.y, 0);
  EXPECT_EQ(b.work.x, 1) << "20000 document pixels: every pixel sampled";
  EXPECT_EQ(b.work.y, 20000);
  EXPECT_EQ(b.loops.x, 4);
  // Reusing the earlier settings is fine here, because transparency and opacity are read from the
  // parameters, not from the settings.
  const auto clear = pack_params(params_of({{"transparent", true}, {"backgroundOpacity", 0.5}}), s, in);
  EXPECT_EQ(clear.bg.w, 0) << "a transparent plate whatever the opacity";

  // Names match by exact case, and the number 2 is not accepted as a mode code: both fall to 0.
  struct Mode {
    json value;
    double code;
  } modes[] = {{"multi", 2}, {"original", 1}, {"mono", 0}, {"Multi", 0}, {2, 0}};
  for (const Mode& m : modes)
    EXPECT_EQ(pack_params(params_of({{"colorMode", m.value}}), s, in).flags.z, m.code) << m.value.dump();
}

TEST(DriftLinesParams, HexColours) {
  struct Row {
    json value;
    std::array<double, 3> rgb;
    const char* why;
  } rows[] = {
      {"#FFFFFF", {1, 1, 1}, "upper-case digits"},
      {"ffffff", {1, 1, 1}, "no leading #"},
      {"#fff", {0.5, 0.5, 0.5}, "the three-digit form takes the fallback"},
      {"##ffffff", {0.5, 0.5, 0.5}, "only one # is removed"},
      {"#ffffffff", {0.5, 0.5, 0.5}, "eight digits take the fallback"},
      {nullptr, {0, 0, 0}, "null takes the default text"},
      {0, {0, 0, 0}, "so does 0"},
  };
  for (const Row& r : rows) {
    // The grey fallback differs from the black default and from white, so each row shows which
    // path was taken. It comes back as given, without the sRGB conversion.
    const auto rgb = hex_to_linear_rgb(&r.value, "#000000", {0.5, 0.5, 0.5});
    for (size_t i = 0; i < 3; ++i) EXPECT_DOUBLE_EQ(rgb[i], r.rgb[i]) << r.why;
  }
}

TEST(DriftLinesParams, TheFingerprintHoldsWhatShapesTheSimulation) {
  // One fixed size for every print, since spacing, speed and ring position scale with it and would
  // otherwise differ for reasons outside the row.
  auto print = [](const json& v) {
    const auto p = params_of(v);
    return simulation_fingerprint(p, resolve_params(p, std::nullopt, 640, 360));
  };
  const Fingerprint base = print(json::object());
  // The changed spacing and speed must stay above their minimums to show: at width 640, 60 becomes
  // 37.5 against 26.25, and 20 becomes 12.5 against 40.625. A value clamped to the same result
  // would leave the print equal.
  struct Row {
    json values;
    bool restarts;
  } rows[] = {
      {{{"dotSize", 3}}, false},     {{{"foreground", "#ff0000"}}, false}, {{{"catchStrength", 0.5}}, false},
      {{{"zigzag", 9}}, false},      {{{"bend", 0.5}}, false},            {{{"colorMode", "mono"}}, false},
      {{{"spacing", 60}}, true},     {{{"speed", 20}}, true},             {{{"brightness", 10}}, true},
      {{{"contrast", 10}}, true},    {{{"gamma", 2}}, true},              {{{"invert", true}}, true},
      {{{"animate", false}}, true},  {{{"brightness", -0.0}}, false},
  };
  for (const Row& r : rows) EXPECT_EQ(print(r.values) != base, r.restarts) << r.values.dump();
}

TEST(DriftLinesParams, TheWobbleLeavesTheParametersAloneAtAmountZero) {
  const auto p = params_of({{"animAmount", 0}});
  EXPECT_FALSE(animated_options_at(p, qv::motion::loop_clock(p, false, 1.3, 0)));
  const auto q = params_of({{"animAmount", 1}, {"bend", 0.2}});
  // Dereferencing without a check relies on an amount of 1 being above the 0.001 threshold.
  const auto at = [&](double t) { return *animated_options_at(q, qv::motion::loop_clock(q, false, t, 0)); };
  const AnimatedOptions start = at(0), later = at(1.3), looped = at(5);
  EXPECT_NE(start.catch_strength, later.catch_strength);
  EXPECT_EQ(start.catch_strength, looped.catch_strength) << "the wobble closes over the 5 s loop";
  EXPECT_EQ(start.bend, looped.bend);
  // These bounds are looser than the formula, whose two sine weights add up to 0.7 and so allow a
  // shift of 0.105.
  EXPECT_GE(later.bend, 0.2 - 0.15);
  EXPECT_LE(later.bend, 0.2 + 0.15);
}

TEST(DriftLinesSimulation, RowsAndTicks) {
  // 1024 * 1080 / 1920 is 576; the same ratio for the next size is about 0.1, which is held at 1.
  EXPECT_EQ(simulation_rows(1920, 1080), 576);
  EXPECT_EQ(simulation_rows(100000, 10), 1) << "a very wide output keeps one row";
  // Sixty ticks a second; stopped animation and negative time both give none.
  EXPECT_EQ(target_ticks(true, 1.0), 60);
  EXPECT_EQ(target_ticks(true, 0.5), 30);
  EXPECT_EQ(target_ticks(false, 3), 0);
  EXPECT_EQ(target_ticks(true, -1), 0);
}

TEST(DriftLinesSimulation, SeedingWarmsTheLinesUp) {
  // Settings are filled in by hand, so fields not set here keep their zero defaults instead of the
  // fallbacks resolve_params would supply.
  DriftSettings s;
  s.spacing = 10;
  s.speed = 15;  // one pixel a warm-up step
  const Warmup w = seed_simulation(s, 30, 4, 1e9);
  // Seed lines at -10, 0, 10, 20, 30; 100 steps of 1 px give ten births.
  ASSERT_EQ(w.lines.size(), 15u);
  // Lines present from the start take part in the full 100 steps. A line born in step n, counted
  // from 0, gets the 99 - n steps after it, so step 9 leaves 90 and step 99 leaves 0.
  EXPECT_EQ(w.lines[0].warmup_updates, 100u);
  EXPECT_EQ(w.lines[4].warmup_updates, 100u);
  EXPECT_EQ(w.lines[5].warmup_updates, 90u) << "born in step 9";
  EXPECT_EQ(w.lines[14].warmup_updates, 0u) << "born in the last step";
  EXPECT_EQ(w.lines[14].order, 14u);
  ASSERT_EQ(w.points.size(), 60u);
  // With four rows, point 4 opens the second line, the one seeded at x = 0; points are stored line
  // by line.
  EXPECT_EQ(w.points[4].x, 0.0f);
  EXPECT_EQ(w.points[0].speed_factor, 1.0f);
  EXPECT_EQ(w.points[0].field_shade, -1.0f);
  EXPECT_NE(w.points[0].walk, w.points[4].walk) << "the generator runs on across lines";
  EXPECT_NE(w.rng, generator_seed);
}

TEST(DriftLinesSimulation, CapacityIsBoundedByWhatOneStorageBindingHolds) {
  DriftSettings s;
  s.spacing = 42;
  s.min_keep = 0.15;
  // One line takes 24 bytes a row, 24576 bytes here, so the limits below can be written as a
  // number of lines.
  const double rows = 1024, line = 24 * rows;
  struct Row {
    BufferLimits limits;
    double initial, capacity;
    const char* why;
  } rows_[] = {
      {{uint64_t{1} << 32, uint64_t{1} << 27}, 30, 512, "room for the whole power of two"},
      {{uint64_t{1} << 32, static_cast<uint64_t>(100 * line)}, 30, 100,
       "a buffer can be made larger than a storage binding may hold: the binding bounds it"},
      {{static_cast<uint64_t>(100 * line), uint64_t{1} << 32}, 30, 100, "and the buffer size as well"},
      {{uint64_t{1} << 32, static_cast<uint64_t>(20 * line)}, 30, 0, "not even the seed lines fit"},
      {{0, static_cast<uint64_t>(100 * line)}, 30, 100, "an unusable limit leaves the other"},
      {{0, 0}, 30, 512, "neither usable: 128 MiB"},
  };
  // With 30 initial lines, a limit of 100 lines caps the capacity at 100, while one of 20 cannot
  // hold the start and gives 0.
  for (const Row& r : rows_) EXPECT_EQ(line_capacity(s, 1024, rows, r.initial, r.limits), r.capacity) << r.why;
  EXPECT_EQ(storage_limit({0, 0}), 134217728);
}

TEST(DriftLinesSimulation, NoMoreLinesThanADeviceCouldHold) {
  DriftSettings s;
  s.spacing = 3;
  s.speed = 1e300;  // finite: a warm-up step births lines without end
  const Warmup w = seed_simulation(s, 64, 4, 1000);
  EXPECT_TRUE(w.too_many);
  EXPECT_TRUE(w.points.empty());
  s.speed = 65;
  // The same spacing at normal speed drifts about 433 px during warm-up, some 144 births, well
  // under the limit of 1000.
  EXPECT_FALSE(seed_simulation(s, 64, 4, 1000).too_many);

  // 5 px a tick, a line every 1 px: five births a tick, one tick a batch;
  // slots for three.
  double capped = 0, full = 0;
  const auto plan = plan_batches(3, 300, 1, 2, capped, 3);
  const auto every = plan_batches(3, 300, 1, 2, full, 1e9);
  ASSERT_EQ(plan.size(), 3u);
  EXPECT_EQ(plan[0].births.size(), 3u) << "no more births than slots";
  EXPECT_EQ(every[0].births.size(), 5u);
  // Point indices advance by the births actually placed, 3 * 2, not by the five that fell due.
  EXPECT_EQ(plan[1].spawn_base, 6) << "after three lines of two points";
  EXPECT_EQ(capped, full) << "the drift is taken off all the same";
  double huge = 0;
  // The drift per tick is astronomically large here, so the plan must be bounded by slots and not
  // by stepping through each birth.
  EXPECT_EQ(plan_batches(240, 1e300, 3, 2, huge, 512)[0].births.size(), 512u) << "and it ends";
}

TEST(DriftLinesSimulation, BatchesEndAtTheTickOfABirth) {
  double distance = 0;
  // 1 px a tick, a line every 10 px: batches of 10 ticks with one birth each.
  const auto plan = plan_batches(35, 60, 10, 4, distance, 1e9);
  ASSERT_EQ(plan.size(), 4u);
  EXPECT_EQ(plan[0].ticks, 10);
  EXPECT_EQ(plan[0].spawn_count, 1);
  EXPECT_EQ(plan[1].spawn_base, 4) << "after the first batch's seed points";
  EXPECT_EQ(plan[3].ticks, 5);
  EXPECT_EQ(plan[3].spawn_count, 0);
  // The distance argument is updated in place and keeps the 5 px drifted since the last birth.
  EXPECT_NEAR(distance, 5, 1e-9);

  double tight = 0;
  const auto dense = plan_batches(100, 600, 3, 4, tight, 1e9);
  // Ten pixels a tick over a spacing of 3 means births in every tick. Eight is also how many
  // batches make_programs builds, so a plan may not exceed it; of the 100 ticks asked for, only 8
  // are planned.
  EXPECT_EQ(dense.size(), 8u) << "a spacing below the drift per tick: one tick a batch, eight a frame";
  for (const BatchPlan& b : dense) EXPECT_EQ(b.ticks, 1);

  double none = 0;
  const auto idle = plan_batches(0, 60, 10, 4, none, 1e9);
  // Callers can therefore read the first batch without testing for an empty plan.
  ASSERT_EQ(idle.size(), 1u) << "one empty batch when nothing is pending";
  EXPECT_EQ(idle[0].ticks, 0);
}

}  // namespace
