/*
 * Checks the step logic, the strict comparison of values, the per-frame numbers and the upload
 * test with small hand-worked cases. The stepping rows form one continuous timeline, while the
 * other tests stand on their own.
 */
#include "render/fx/brand_generator2/frame_state.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using nlohmann::json;
using namespace qv::fx::brand_generator2;
using Op = StickOp;

TEST(BrandGenerator2Frame, StickSteps) {
  const struct {
    const char* key;
    double t;
    std::vector<Op> ops;
    double seconds;
    bool stepped, first;
    const char* why;
  } rows[] = {
      {"a", 1.967, {Op::reset, Op::backup}, 0, true, true, "first step"},
      {"a", 2.0, {Op::backup}, 2.0 - 1.967, true, false, "a continuing step"},
      {"a", 2.0, {Op::restore}, 2.0 - 1.967, true, false, "the same time again repeats the step"},
      {"a", 2.1, {Op::backup}, 2.1 - 2.0, true, false, "below four steps (at least 0.35 s)"},
      {"a", 2.1, {Op::restore}, 2.1 - 2.0, true, false, "again"},
      {"a", 2.09, {}, 0, false, false, "back by less than 0.02 s: no step"},
      {"a", 1.5, {Op::reset, Op::backup}, 0, true, true, "back by more: starts over"},
      {"a", 1.6, {Op::backup}, 1.6 - 1.5, true, false, "no last length yet: no jump test"},
      {"a", 3.0, {Op::reset, Op::backup}, 0, true, true, "forward by more than 0.4 s: starts over"},
      {"b", 3.0, {Op::reset, Op::backup}, 0, true, true, "a new sites key starts over"},
      {"b", std::numeric_limits<double>::quiet_NaN(), {Op::reset, Op::backup}, 0, true, true, "NaN time is 0"},
  };
  // One object runs through all rows, so each row depends on those above it and moving one changes
  // the rest. For example, the step from 1.5 to 1.6 sets a last length of 0.1 and a limit of 0.4,
  // which the jump of 1.4 to 3.0 then exceeds.
  Stick stick;
  for (const auto& r : rows) {
    std::vector<Op> ops;
    const StickStep s = stick.step(r.key, r.t, ops);
    EXPECT_EQ(ops, r.ops) << r.why;
    EXPECT_DOUBLE_EQ(s.seconds, r.seconds) << r.why;
    EXPECT_EQ(s.stepped, r.stepped) << r.why;
    EXPECT_EQ(s.first, r.first) << r.why;
  }
}

// A plain json comparison would call 1 and 1.0 equal. The array rows check that the stricter rule
// also holds one level down.
TEST(BrandGenerator2Frame, StillKeysCompareByRepresentation) {
  const struct {
    std::optional<json> a, b;
    bool same;
  } rows[] = {
      {std::nullopt, std::nullopt, true},
      {json(1), std::nullopt, false},
      {json(1), json(1.0), false},
      {json(1.5), json(1.5), true},
      {json(std::nan("")), json(std::nan("")), false},
      {json::array({1, "a"}), json::array({1, "a"}), true},
      {json::array({1, "a"}), json::array({1.0, "a"}), false},
      {json{{"x", true}}, json{{"x", true}}, true},
      {json(nullptr), json(false), false},
  };
  for (const auto& r : rows)
    EXPECT_EQ(same_value(r.a, r.b), r.same) << (r.a ? r.a->dump() : "-") << " " << (r.b ? r.b->dump() : "-");
}

TEST(BrandGenerator2Frame, PhaseScanAndCounter) {
  SheetFrame sheet;
  sheet.S = 1000, sheet.ix = 50, sheet.iw = 900;
  P2 p{};
  p.animCycles = 2;
  // With a loop of 4 s and two cycles, 1.5 s gives 1.5 / 4 * 2 = 0.75. The band is 0.07 * 1000 =
  // 70, the scan stands at -20 + 0.75 * 1040 = 760, and the counter is 1.5 * 30 = 45.
  const json values = {{"motionLoop", 4}};
  const FrameValues f = frame_values(values, p, sheet, false, 1.5, 0);
  EXPECT_DOUBLE_EQ(f.phase, 0.75) << "1.5 of 4 seconds, two cycles";
  EXPECT_DOUBLE_EQ(f.scan_band, 70);
  EXPECT_DOUBLE_EQ(f.scan_x, (50 - 70) + 0.75 * (900 + 140));
  EXPECT_EQ(f.frame_number, 45);
  // A time that is not a number counts as 0 and must not reach the counter.
  EXPECT_EQ(frame_values(values, p, sheet, false, NAN, 0).frame_number, 0);
}

TEST(BrandGenerator2Frame, SectionsUploadOnlyOnChange) {
  const std::vector<float> a = {1, 2}, nan = {1, NAN};
  EXPECT_TRUE(section_changed(std::nullopt, a));
  EXPECT_FALSE(section_changed(a, a));
  EXPECT_TRUE(section_changed(std::vector<float>{1}, a));
  EXPECT_TRUE(section_changed(nan, nan)) << "a NaN always differs";
}

}  // namespace
