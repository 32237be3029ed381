/*
 * Checks the three adjustments one by one and then chained through resolve_params, mostly as
 * tables whose rows give an input, the expected value and a reason. The helpers step and value_of
 * build a Params from JSON and read a result back, keeping a missing value apart from a stored
 * null. The envelope cases share one two-point curve that each row alters only where it needs to.
 * Stored types are compared as well as values where the number rule matters.
 */
#include "render/graph/resolve/resolve.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "render/keys/keys.h"

namespace {

using nlohmann::json;
using qv::params::Params;
namespace resolve = qv::resolve;

constexpr double nan = std::numeric_limits<double>::quiet_NaN();

// A key list shaped like an effect's: common keys first, then its own.
constexpr std::string_view step_keys[] = {
    "enabled",      "__pixelScale",  "lookFrameWidth", "motionPoints", "motionAmountKey", "motionLoop",
    "motionRepeats", "motionPhase",  "lineWidth",      "stripHeight",  "maxShift",        "dragLength",
    "maskPad",      "density",       "cellSize",
};

// Here "motionPoints" sits at position 3 and not at the hinted 33, and the hint for "motionLoop"
// lands on another key. The envelope tests therefore depend on the lookup finding a name when its
// hint misses.
Params step(const json& values) { return Params::from_json(step_keys, values); }

json value_of(const Params& p, std::string_view name) {
  const json* v = resolve::get(p, name);
  // The marker text keeps a missing value apart from a stored null, which several rows expect as a
  // result.
  return v ? *v : json("<nothing>");
}

TEST(StoredNumber, Table) {
  struct Row {
    double v;
    json::value_t type;
    const char* why;
  } rows[] = {
      {6, json::value_t::number_unsigned, "whole and positive"},
      {-0.0, json::value_t::number_unsigned, "negative zero becomes 0"},
      {-3, json::value_t::number_integer, "whole and negative"},
      {1.5, json::value_t::number_float, "fraction"},
      {2e20, json::value_t::number_float, "whole but not below 2^64"},
      {-1e19, json::value_t::number_float, "whole but below -2^63"},
      {1e21, json::value_t::number_float, "not below 1e21"},
      {std::numeric_limits<double>::infinity(), json::value_t::null, "non-finite"},
      {nan, json::value_t::null, "NaN"},
  };
  // The type is compared because nlohmann::json treats 6 and 6.0 as equal, so a value check would
  // not notice the wrong storage form.
  for (const Row& r : rows) EXPECT_EQ(resolve::stored_number(r.v).type(), r.type) << r.why;
  EXPECT_EQ(resolve::stored_number(-0.0).get<uint64_t>(), 0u);
  // Doubles just below 2^64 are 2048 apart, so this is 2^64 - 2048. The next double up is 2^64
  // itself, which is stored as a double.
  EXPECT_EQ(resolve::stored_number(18446744073709549568.0).get<uint64_t>(), 18446744073709549568ull)
      << "largest double below 2^64 is still an unsigned integer";
  // The lower bound is inclusive: -2^63 is exactly the smallest int64_t.
  EXPECT_EQ(resolve::stored_number(-9223372036854775808.0).get<int64_t>(), std::numeric_limits<int64_t>::min());
}

TEST(Get, AbsentAndUnsetAreNothing) {
  Params p = step({{"lineWidth", nullptr}});
  ASSERT_NE(resolve::get(p, "lineWidth"), nullptr) << "null is a value";
  EXPECT_TRUE(resolve::get(p, "lineWidth")->is_null());
  EXPECT_EQ(resolve::get(p, "cellSize"), nullptr) << "a key without a value";
  EXPECT_EQ(resolve::get(p, "notAKey"), nullptr);
}

TEST(ScalePixelKeys, ScalesFiniteNumbersOnly) {
  auto edge = qv::keys::pixel_keys("edge");
  struct Row {
    json line_width;
    double scale;
    json expected;
    json::value_t type;
    const char* why;
  } rows[] = {
      {3, 2, 6, json::value_t::number_unsigned, "integral result stored as an integer"},
      {3, 0.5, 1.5, json::value_t::number_float, "fraction stays a double"},
      {2.5, 2, 5, json::value_t::number_unsigned, "a double that becomes whole"},
      {3, -1, -3, json::value_t::number_integer, "negative whole number"},
      {-0.0, 2, 0, json::value_t::number_unsigned, "negative zero"},
      {"3", 2, "3", json::value_t::string, "a numeric text is not scaled"},
      {true, 2, true, json::value_t::boolean, "a boolean is not scaled"},
      {nullptr, 2, nullptr, json::value_t::null, "null is not scaled"},
      {1e308, 1e10, nullptr, json::value_t::null, "overflow to infinity becomes null"},
      {3, nan, nullptr, json::value_t::null, "NaN scale"},
  };
  for (const Row& r : rows) {
    Params p = step({{"lineWidth", r.line_width}});
    resolve::scale_pixel_keys(p, edge, r.scale);
    json got = value_of(p, "lineWidth");
    EXPECT_EQ(got, r.expected) << r.why;
    // Value equality alone would accept 6.0 where the unsigned integer 6 is expected.
    EXPECT_EQ(got.type(), r.type) << r.why;
    // The recorded scale follows the same number rule: 2 becomes an unsigned integer, 0.5 stays a
    // double and NaN becomes null.
    EXPECT_EQ(value_of(p, "__pixelScale"), resolve::stored_number(r.scale)) << r.why;
  }
}

TEST(ScalePixelKeys, MissingKeysAreLeftAndScaleIsRecorded) {
  Params p = step({{"density", 4}});
  resolve::scale_pixel_keys(p, qv::keys::pixel_keys("glitch"), 2);
  EXPECT_EQ(value_of(p, "stripHeight"), "<nothing>") << "a missing key stays missing";
  EXPECT_EQ(value_of(p, "density"), 4) << "not a pixel key";
  EXPECT_EQ(value_of(p, "__pixelScale"), 2);
}

TEST(ResolveParams, PixelKeysAtRenderScales) {
  // The density entry is a control: it is not a pixel key, so it must read 0.62 at each scale.
  const json glitch = {{"stripHeight", 4}, {"maxShift", 36}, {"dragLength", 48}, {"maskPad", 28}, {"density", 0.62}};
  struct Row {
    double scale;
    json strip, shift, drag, pad, pixel_scale;
    const char* why;
  } rows[] = {
      {1, 4, 36, 48, 28, "<nothing>", "scale 1 writes nothing"},
      {2, 8, 72, 96, 56, 2, "double size"},
      {0.5, 2, 18, 24, 14, 0.5, "half-size preview"},
      {0.25, 1, 9, 12, 7, 0.25, "quarter-size preview"},
      {1.5, 6, 54, 72, 42, 1.5, "one and a half"},
  };
  for (const Row& r : rows) {
    Params p = step(glitch);
    // The values hold neither envelope points nor a look width, so the last two stages return
    // early and the output width of 1920 has no effect.
    resolve::resolve_params(p, qv::keys::pixel_keys("glitch"), r.scale, 0, 5, 1920);
    EXPECT_EQ(value_of(p, "stripHeight"), r.strip) << r.why;
    EXPECT_EQ(value_of(p, "maxShift"), r.shift) << r.why;
    EXPECT_EQ(value_of(p, "dragLength"), r.drag) << r.why;
    EXPECT_EQ(value_of(p, "maskPad"), r.pad) << r.why;
    EXPECT_EQ(value_of(p, "density"), 0.62) << r.why;
    EXPECT_EQ(value_of(p, "__pixelScale"), r.pixel_scale) << r.why;
  }
}

TEST(ResolveParams, IdOutsideTheTableStillRecordsTheScale) {
  Params p = step({{"lineWidth", 3}});
  // The key list for this id does not contain "lineWidth", so the length stays 3 while the scale
  // is still written.
  resolve::resolve_params(p, qv::keys::pixel_keys("threshold"), 2, 0, 5, 640);
  EXPECT_EQ(value_of(p, "lineWidth"), 3);
  EXPECT_EQ(value_of(p, "__pixelScale"), 2);

  Params nan_scale = step({{"lineWidth", 3}});
  // NaN compares unequal to 1, so scaling runs and 3 * NaN is stored as null.
  resolve::resolve_params(nan_scale, qv::keys::pixel_keys("edge"), nan, 0, 5, 640);
  EXPECT_EQ(value_of(nan_scale, "lineWidth"), nullptr) << "a NaN scale is not 1: it scales to null";
  EXPECT_EQ(value_of(nan_scale, "__pixelScale"), nullptr);
}

TEST(ResolveParams, LookWidthReplacesTheRenderScale) {
  Params p = step({{"lineWidth", 3}, {"lookFrameWidth", 1000}});
  resolve::resolve_params(p, qv::keys::pixel_keys("edge"), 2, 0, 5, 1920);
  const json* w = resolve::get(p, "lineWidth");
  ASSERT_NE(w, nullptr);
  // The render scale cancels out, leaving 3 * 1.92. The tolerance allows for rounding, because
  // 1.92 has no exact double.
  EXPECT_NEAR(w->get<double>(), 5.76, 1e-12) << "6 * 1.92 / 2";
  // An exact comparison works here: 1920.0 / 1000 rounds to the same double as the literal 1.92.
  EXPECT_EQ(value_of(p, "__pixelScale"), 1.92);
}

// The common keys every effect's list starts with, then edge's own keys.
constexpr std::string_view edge_keys[] = {
    "moves", "__pixelScale", "lookFrameWidth", "motionLoop", "loopDuration", "motionRepeats", "motionPhase",
    "motionSeed", "fieldMode", "fieldBlend", "fieldDrive", "fieldScale", "fieldSpeed", "fieldGap", "fieldGapStyle",
    "fieldScatter", "fieldPalette", "cellRotate", "cellTruchet", "cellSettle", "cellFlip", "temporalDither",
    "tonePump", "paletteMarch", "cascade", "scatterX", "scatterY", "windAngle", "windForce", "wobble",
    "wobbleSpeed", "customRamp", "rampPreset", "motionPoints", "motionAmountKey", "background",
    "backgroundOpacity", "brightness", "contrast", "drift", "driftSpeed", "emissiveGain", "enabled", "foreground",
    "gamma", "invert", "lineWidth", "threshold",
};

// This list puts the common keys where the hints expect them, "motionPoints" at 33 and
// "motionAmountKey" at 34, so all three stages run with hints that match, unlike with step_keys.
TEST(ResolveParams, EffectShapedKeyList) {
  json values = {{"lineWidth", 3},
                 {"lookFrameWidth", 1000},
                 {"motionPoints", json::array({{{"t", 0}, {"v", 0}}, {{"t", 2.5}, {"v", 1}}})},
                 {"motionAmountKey", "threshold"},
                 {"motionLoop", 5},
                 {"threshold", 0.5}};
  Params p = Params::from_json(edge_keys, values);
  resolve::resolve_params(p, qv::keys::pixel_keys("edge"), 2, 2.5, 5, 500);
  // The ratio is 500 / 1000 = 0.5, and it replaces the render scale of 2 that the first stage
  // recorded.
  EXPECT_EQ(p.to_json()["lineWidth"], 1.5) << "3 * 2, then 6 * 0.5 / 2";
  EXPECT_EQ(p.to_json()["__pixelScale"], 0.5);
  // At 2.5 s of a 5 s loop tau equals the second point's t. That point becomes the earlier
  // neighbour with distance 0, so the amount is exactly its v of 1.
  EXPECT_EQ(p.to_json()["threshold"], 0.5) << "envelope at its top: amount 1";
}

TEST(ProjectLookParams, Table) {
  auto edge = qv::keys::pixel_keys("edge");
  struct Row {
    json values;
    double width;
    json line_width, pixel_scale;
    const char* why;
  } rows[] = {
      {{{"lineWidth", 3}, {"lookFrameWidth", 1000}}, 2000, 6, 2, "no earlier scale: old is 1"},
      {{{"lineWidth", 3}, {"lookFrameWidth", 1000}, {"__pixelScale", 0}}, 2000, 6, 2, "0 counts as 1"},
      {{{"lineWidth", 3}, {"lookFrameWidth", 1000}, {"__pixelScale", ""}}, 2000, 6, 2, "empty text counts as 1"},
      {{{"lineWidth", 3}, {"lookFrameWidth", 1000}, {"__pixelScale", "3"}}, 2000, 2, 2, "numeric text divides"},
      {{{"lineWidth", 3}, {"lookFrameWidth", 1000}, {"__pixelScale", "x"}}, 2000, nullptr, 2, "NaN old gives null"},
      {{{"lineWidth", 3}, {"lookFrameWidth", "500"}}, 1000, 6, 2, "a numeric text width converts"},
      {{{"lineWidth", 3}, {"lookFrameWidth", 4}}, 0, 0.75, 0.25, "width below 1 counts as 1"},
      {{{"lineWidth", "3"}, {"lookFrameWidth", 1000}}, 2000, "3", 2, "a text length is left alone"},
      {{{"lineWidth", 3}, {"lookFrameWidth", 0}}, 2000, 3, "<nothing>", "width 0 changes nothing"},
      {{{"lineWidth", 3}, {"lookFrameWidth", -800}}, 2000, 3, "<nothing>", "negative width changes nothing"},
      {{{"lineWidth", 3}, {"lookFrameWidth", "wide"}}, 2000, 3, "<nothing>", "non-numeric text changes nothing"},
      {{{"lineWidth", 3}}, 2000, 3, "<nothing>", "no look width"},
  };
  for (const Row& r : rows) {
    Params p = step(r.values);
    // Traced for the row with "__pixelScale" "3": the ratio is 2000 / 1000 = 2 and the length 3 *
    // 2 / 3 = 2. For width 0 and look width 4 the ratio is max(0, 1) / 4 = 0.25 and the length
    // 0.75.
    resolve::project_look_params(p, edge, r.width);
    EXPECT_EQ(value_of(p, "lineWidth"), r.line_width) << r.why;
    // A usable look width records the ratio even when the length itself is text and stays as it
    // was; an unusable one writes neither.
    EXPECT_EQ(value_of(p, "__pixelScale"), r.pixel_scale) << r.why;
  }
}

// Two points (t 0, v 0) and (t 2.5, v 1) scaling "cellSize" 10.
json envelope(json extra = json::object()) {
  json v = {{"motionPoints", json::array({{{"t", 0}, {"v", 0}}, {{"t", 2.5}, {"v", 1}}})},
            {"motionAmountKey", "cellSize"},
            {"motionLoop", 5},
            {"cellSize", 10}};
  // An entry of extra replaces the default of the same name or is added, so a row states only its
  // difference. It cannot remove a key.
  for (auto& [k, x] : extra.items()) v[k] = x;
  return v;
}

double cell_after(const json& values, double time, double doc_loop) {
  Params p = step(values);
  resolve::apply_motion_envelope(p, true, time, doc_loop);
  const json* v = resolve::get(p, "cellSize");
  // A result that is missing or not a number becomes NaN, which fails the comparisons in the
  // callers instead of passing as some cell size.
  return v && v->is_number() ? v->get<double>() : nan;
}

TEST(MotionEnvelope, EasesBetweenPointsAndWraps) {
  struct Row {
    double time;
    double cell;
    const char* why;
  } rows[] = {
      {0, 0, "at the first point"},
      {1.25, 5, "half way up: amount 0.5"},
      {2.5, 10, "at the second point: amount 1"},
      {3.75, 5, "wrapping from the last point back to the first"},
      {6.25, 5, "the time wraps into the loop"},
  };
  // At 1.25 s tau is 1.25, half of the 2.5 span, so the weight is (1 - cos(pi / 2)) / 2 = 0.5 and
  // 10 becomes 5. At 3.75 s the curve runs from v 1 back to v 0, again half way, which also gives
  // 5.
  for (const Row& r : rows) EXPECT_NEAR(cell_after(envelope(), r.time, 5), r.cell, 1e-12) << r.why;
  // No tolerance is needed: at a point the distance is 0, cos(0) is exactly 1 and the weight is
  // exactly 0.
  EXPECT_EQ(cell_after(envelope(), 2.5, 5), 10) << "exact at a point";
  Params p = step(envelope());
  resolve::apply_motion_envelope(p, true, 2.5, 5);
  EXPECT_EQ(resolve::get(p, "cellSize")->type(), json::value_t::number_unsigned) << "stored by the number rule";
}

TEST(MotionEnvelope, RepeatsSetHowOftenTheEnvelopeRuns) {
  struct Row {
    json extra;
    double time, doc_loop;
    double cell;
    const char* why;
  } rows[] = {
      {json::object(), 2.5, 10, 10, "D 10, L 5: twice per loop, first run at its top"},
      {json::object(), 7.5, 10, 10, "second run at its top"},
      {json::object(), 5, 10, 0, "second run starts"},
      {{{"motionRepeats", 3}}, 1.5, 9, 10, "3 repeats of 9 s: half way through a repeat"},
      {{{"motionRepeats", 3}}, 4.5, 9, 10, "the next repeat is the same"},
      {{{"motionRepeats", "3"}}, 1.5, 9, 10, "numeric text counts as given"},
      {{{"motionRepeats", nullptr}}, 2.5, 10, 10, "null counts as not given"},
      {{{"motionRepeats", "auto"}}, 7.5, 10, 10, "auto counts as not given"},
  };
  // With a document loop of 10 and an envelope of 5 there are 2 runs: at 7.5 s progress is 0.75, x
  // is 1.5 and its fraction 0.5 gives tau 2.5, the top. With 3 repeats over 9 s the run count
  // stays 1, because the clock's progress already follows the 3 s repeat: 1.5 s is half way
  // through it.
  for (const Row& r : rows) EXPECT_NEAR(cell_after(envelope(r.extra), r.time, r.doc_loop), r.cell, 1e-12) << r.why;
}

TEST(MotionEnvelope, LeavesParamsAloneWithoutAUsableEnvelope) {
  struct Row {
    json extra;
    const char* why;
  } rows[] = {
      {{{"motionPoints", json::array()}}, "no points"},
      {{{"motionPoints", "0,0"}}, "points not an array"},
      {{{"motionAmountKey", 3}}, "amount key not a text"},
      {{{"motionAmountKey", "missing"}}, "amount key names nothing"},
      {{{"cellSize", "big"}}, "target not a number"},
  };
  for (const Row& r : rows) {
    json values = envelope(r.extra);
    Params p = step(values);
    resolve::apply_motion_envelope(p, true, 1.25, 5);
    // Whole parameter sets are compared, so a stray write to another key fails too. The expected
    // side also goes through from_json, so both sides were built the same way.
    EXPECT_EQ(p.to_json(), Params::from_json(step_keys, values).to_json()) << r.why;
  }
  json no_key = envelope();
  // Erased by hand, because the extra argument can only add or replace entries.
  no_key.erase("motionAmountKey");
  Params p = step(no_key);
  resolve::apply_motion_envelope(p, true, 1.25, 5);
  EXPECT_EQ(value_of(p, "cellSize"), 10) << "amount key missing";
}

TEST(MotionEnvelope, TextTargetAndLoopFallback) {
  // The envelope converts its target as JavaScript would, so the text "10" becomes 5, whereas
  // scale_pixel_keys leaves numeric text untouched.
  EXPECT_NEAR(cell_after(envelope({{"cellSize", "10"}}), 1.25, 5), 5, 1e-12) << "a numeric text is scaled";
  EXPECT_NEAR(cell_after(envelope({{"motionLoop", 0}}), 1.25, 5), 5, 1e-12) << "loop 0 falls back to 5";
}

}  // namespace
