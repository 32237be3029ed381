/*
 * Drives History with plan() and then finish(), and checks the plans, not pixels. The first test
 * plays one sequence of frames in which each row builds on the rows before it. The second looks at
 * the extract pair over two frames and at the glow, whose targets are made after the feedback.
 */
#include "render/fx/thermal/history.h"

#include <gtest/gtest.h>

#include "render/defaults/defaults.h"

namespace {

using nlohmann::json;
namespace th = qv::fx::thermal;

// A run of frames through the history, one row each: the output size, the
// time, the values over the defaults, and what the plan must say.
TEST(ThermalHistory, FramesSeeksSizesAndTheFeedback) {
  const json d = qv::defaults("thermal").value_or(nullptr);
  const json trail = {{"trail", 0.5}};
  // Rows cannot be reordered or run alone: `t` is measured against the row before, and targets
  // stay made from row to row. A step of 1/60 makes the power 1, so trail 0.5 decays by 0.5; a
  // step of zero or back in time gives the pass-through rates 1, 0, 0.
  struct Row {
    const char* why;
    qv::Size out;
    double t;
    json over;
    bool gate;
    std::vector<size_t> make;
    std::optional<std::array<double, 3>> rates;  // attack, decay, gain; nothing: no feedback pass
  } rows[] = {
      {"first frame: every field target made, no motion", {40, 30}, 0, json::object(), false,
       {th::extract_a, th::extract_b, th::field_a, th::field_b, th::fine}, std::nullopt},
      {"the next frame reads motion", {40, 30}, 0.04, json::object(), true, {}, std::nullopt},
      {"a trail: history made, starting afresh", {40, 30}, 0.08, trail, true, {th::history_a, th::history_b},
       std::array<double, 3>{1, 0, 0}},
      {"the trail goes on", {40, 30}, 0.08 + 1 / 60.0, trail, true, {}, std::array<double, 3>{1, 0.5, 1}},
      {"the same time again passes the field through", {40, 30}, 0.08 + 1 / 60.0, trail, false, {},
       std::array<double, 3>{1, 0, 0}},
      {"back in time: the same", {40, 30}, 0.05, trail, false, {}, std::array<double, 3>{1, 0, 0}},
      {"forward again", {40, 30}, 0.05 + 1 / 60.0, trail, true, {}, std::array<double, 3>{1, 0.5, 1}},
      {"the trail off resets the history", {40, 30}, 0.1, json::object(), true, {}, std::nullopt},
      {"on again: afresh", {40, 30}, 0.12, trail, true, {}, std::array<double, 3>{1, 0, 0}},
      {"a new size: everything made again, no motion, no history", {20, 10}, 0.14, trail, false,
       {th::extract_a, th::extract_b, th::field_a, th::field_b, th::fine, th::history_a, th::history_b},
       std::array<double, 3>{1, 0, 0}},
  };
  th::History history;
  for (const Row& r : rows) {
    SCOPED_TRACE(r.why);
    // Each row starts again from the defaults, so a trail set by an earlier row does not linger.
    json values = d;
    values.update(r.over);
    const auto p = qv::params::Params::from_json(th::key_names, values);
    const th::FramePlan plan = history.plan(p, d, r.out, r.t);
    // The gate is settled before the history slots are made, so a row that makes only those still
    // reads motion. A new field size resets the frame count first and closes the gate.
    EXPECT_EQ(plan.motion_gate, r.gate);
    EXPECT_EQ(plan.make, r.make);
    ASSERT_EQ(plan.history.has_value(), r.rates.has_value());
    if (r.rates) {
      EXPECT_DOUBLE_EQ(plan.rates.rates.x, (*r.rates)[0]);
      EXPECT_DOUBLE_EQ(plan.rates.rates.y, (*r.rates)[1]);
      EXPECT_DOUBLE_EQ(plan.rates.rates.z, (*r.rates)[2]);
      EXPECT_NE(*plan.history, *plan.history_before);
      EXPECT_EQ(plan.field_key, *plan.history) << "the history stands for the field";
    }
    // The time is recorded even after a step back, which is why the "forward again" row is a step
    // of 1/60 from 0.05.
    history.finish(r.t);
  }
}

TEST(ThermalHistory, PingPongAndGlow) {
  const json d = qv::defaults("thermal").value_or(nullptr);
  const auto p = qv::params::Params::from_json(th::key_names, d);
  th::History history;
  // The flag flips before it is used, so the first frame extracts into extract_b and the second
  // into extract_a, with extract_b as its previous.
  const th::FramePlan first = history.plan(p, d, {40, 30}, 0);
  history.finish(0);
  const th::FramePlan second = history.plan(p, d, {40, 30}, 0.04);
  EXPECT_EQ(first.extract, second.previous) << "this frame's extract is the next frame's previous";
  EXPECT_NE(first.extract, second.extract);
  history.finish(0.04);

  json glowing = d;
  glowing.update({{"glow", 0.5}, {"glowSize", 10}, {"trail", 0.4}});
  const auto g = qv::params::Params::from_json(th::key_names, glowing);
  const th::FramePlan a = history.plan(g, d, {40, 30}, 0.08);
  // Glow size 10 at field scale 1 is a radius of 5, enough for a blur plan, so both glow targets
  // are asked for.
  EXPECT_EQ(a.make_for_glow, (std::vector<size_t>{th::glow_a, th::glow_b}));
  EXPECT_EQ(a.glow_key, size_t{th::glow_a});
  EXPECT_EQ(a.glow_legs.front().from, *a.history) << "the glow blurs the field after the feedback";
  history.finish(0.08);
  // Frame `a` cleared the reset when it made its rates, and its glow slots then set it again, too
  // late for itself but in time for this frame.
  const th::FramePlan b = history.plan(g, d, {40, 30}, 0.1);
  EXPECT_EQ(b.rates.rates.z, 0) << "making the glow targets started the history afresh";
}

}  // namespace
