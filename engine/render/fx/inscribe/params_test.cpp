/*
 * Pins how parameter values become glyph lists, mask codes, the atlas request, the lanes of the
 * uniform block and the program slot, all without a GPU. Most tests are tables whose rows hold an
 * input, the expected result and a reason that is printed on failure. Block tests go through one
 * helper that fixes the output size and the atlas grid, so a lane can only change with the
 * parameters, the default foreground or the time.
 */
#include "render/fx/inscribe/params.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "render/fx/inscribe/pass.h"
#include "render/js/js.h"
#include "render/node/block_testing.h"

namespace {

using nlohmann::json;
namespace ins = qv::fx::inscribe;

// Starts from the effect's render defaults. Tests that pass bare JSON instead see the packer's own
// fallbacks, which can differ: brightness is 5 in the defaults and 0 as a fallback.
json with(const json& over) { return qv::test::render_defaults("inscribe", over); }

// Reads the values through the key list, then packs for a 64 x 48 output, a 3 x 3 grid of 7 glyphs
// and an edge lane of 0. Without a stored foreground the packer gets a null pointer.
qv::blocks::InscribeParams packed(const json& values, const json* fg_default = nullptr, double time_s = 0) {
  const qv::params::Params p = qv::params::Params::from_json(ins::key_names, values);
  return ins::pack(p, {64, 48}, {3, 3, 7}, fg_default, time_s, 0);
}

TEST(InscribeParams, KeyList) {
  // Pins the positions of a few keys as well as the count, so inserting a key in the middle fails
  // here even if the count is updated.
  qv::test::expect_key_list(ins::key_names, 58,
                            {{0, "moves"}, {34, "motionAmountKey"}, {35, "bgDim"}, {56, "weight"},
                             {57, "lookProfile"}});
  // The sorted stretch starts at "bgDim" (35) and ends before 57: "lookProfile" sits there after
  // "weight" and would break the order.
  qv::test::expect_sorted_keys(ins::key_names, 35, 57);
}

TEST(InscribeParams, Ramps) {
  // The expected list holds whole characters. The shades of the blocks ramp take several bytes
  // each in UTF-8, so splitting by bytes would give more than five entries.
  struct Row {
    json values;
    std::vector<std::string> glyphs;
    const char* why;
  } rows[] = {
      {json::object(), {".", "+", "/", "=", "*", "2", "e"}, "absent: the fallback ramp"},
      {{{"ramp", "symbols"}}, {".", "+", "/", "=", "*", "2", "e"}, "symbols"},
      {{{"ramp", "minimal"}}, {".", "=", "*", "2"}, "minimal"},
      {{{"ramp", "matrix"}}, {"0", "1", "X", "S", "8", "G"}, "matrix"},
      {{{"ramp", "blocks"}}, {" ", "\u2591", "\u2592", "\u2593", "\u2588"}, "blocks: characters, not bytes"},
      {{{"ramp", "Classic"}}, {".", "+", "/", "=", "*", "2", "e"}, "names compare exactly"},
      {{{"ramp", 3}}, {".", "+", "/", "=", "*", "2", "e"}, "not a text"},
      {{{"ramp", "custom"}, {"customChars", "   "}}, {".", "+", "*", "=", "2"}, "blank custom text"},
      {{{"ramp", "custom"}, {"customChars", nullptr}}, {".", "+", "*", "=", "2"}, "null custom text"},
      {{{"ramp", "custom"}}, {".", "+", "*", "=", "2"}, "absent custom text"},
      {{{"ramp", "custom"}, {"customChars", " ab "}}, {"a", "b"}, "custom text trimmed"},
      {{{"ramp", "custom"}, {"customChars", 12}}, {"1", "2"}, "a number as its JSON text"},
      {{{"ramp", "custom"}, {"customChars", json::array({1})}}, {"[", "1", "]"}, "an array as its JSON text"},
  };
  for (const Row& r : rows) {
    // Every row is read twice, once through the key list and once straight from JSON, and both
    // ways must give the same glyphs.
    const qv::params::Params p = qv::params::Params::from_json(ins::key_names, r.values);
    EXPECT_EQ(ins::glyphs_of(p), r.glyphs) << r.why;
    EXPECT_EQ(ins::glyphs_of(r.values), r.glyphs) << r.why << " (read from JSON)";
  }
  // The two long ramps are compared as text. Their leading space must survive, which shows that
  // trimming applies to custom text only.
  EXPECT_EQ(ins::resolve_inscribe_ramp(json{{"ramp", "classic"}}), " .,:;irsxnz2e8&@");
  EXPECT_EQ(ins::resolve_inscribe_ramp(json{{"ramp", "detailed"}}), " .,:;irsXA253hMHGS#9B&@");
}

TEST(InscribeParams, MaskCodes) {
  // Falsy values share code 0 with "subject", while truthy values that are no known name share -1
  // with "none". The number 2 does not select the mode whose code is 2.
  struct Row {
    json value;
    double code;
    const char* why;
  } rows[] = {
      {"subject", 0, "subject"},   {"highlights", 1, "highlights"}, {"shadows", 2, "shadows"},
      {"midtones", 3, "midtones"}, {"colorful", 4, "colorful"},     {"edges", 5, "edges"},
      {"none", -1, "none"},        {"Edges", -1, "names compare exactly"},
      {nullptr, 0, "null behaves as subject"}, {"", 0, "the empty text behaves as subject"},
      {false, 0, "false"},         {0, 0, "zero"},                  {true, -1, "true behaves as none"},
      {2, -1, "a number"},
  };
  for (const Row& r : rows) EXPECT_EQ(ins::mask_mode_code(&r.value), r.code) << r.why;
  // A null pointer stands for an absent key, which is a different input from the JSON null in the
  // table.
  EXPECT_EQ(ins::mask_mode_code(nullptr), 0) << "absent";
}

TEST(InscribeParams, AtlasRequestAndWeight) {
  // Holds two expected weights, since they part outside 100 to 900: 50 is requested as 50 but held
  // as 100. Null reads as the number 0 and is held as 100, whereas a word is no number and gives
  // 700.
  struct Row {
    json weight;
    double requested, held;
    const char* why;
  } rows[] = {
      {700, 700, 700, "default"},  {1000, 1000, 900, "requested as given, compared clamped"},
      {50, 50, 100, "low"},        {"bold", 700, 700, "a word"},
      {450.5, 451, 451, "rounded"}, {nullptr, 0, 100, "null is 0"},
  };
  for (const Row& r : rows) {
    const json v = {{"weight", r.weight}};
    EXPECT_EQ(ins::requested_weight(v), r.requested) << r.why;
    EXPECT_EQ(ins::atlas_weight(v), r.held) << r.why;
    // The request must carry the unclamped weight.
    EXPECT_EQ(ins::atlas_request(v)["weight"], r.requested) << r.why;
  }
  // An empty family name counts as none given and takes the default family; the missing weight
  // turns into 700.
  const json request = ins::atlas_request(json{{"ramp", "minimal"}, {"fontFamily", ""}});
  EXPECT_EQ(request, (json{{"fontFamily", "JetBrains Mono, SFMono-Regular, Consolas, monospace"},
                           {"glyphs", {".", "=", "*", "2"}},
                           {"layout", "center"},
                           {"tileSize", 128},
                           {"weight", 700}}));
  EXPECT_EQ(ins::atlas_request(json{{"fontFamily", "Serif"}})["fontFamily"], "Serif");
}

TEST(InscribeParams, PacksTheRenderDefaults) {
  // The time 2.5 equals neither side of the output nor the cell size 10, so a mix-up within the
  // size lanes shows.
  const auto p = packed(with({}), nullptr, 2.5);
  EXPECT_EQ(p.size.x, 64);
  EXPECT_EQ(p.size.y, 48);
  EXPECT_EQ(p.size.w, 2.5);
  // Ties each lane to its key and to the number expected in the render defaults, so a changed
  // default shows up here too.
  qv::test::expect_lanes_hold_defaults(p, "inscribe",
                                       {{"size.z", "cellSize", 10}, {"tone.x", "brightness", 5}, {"tone.y", "contrast", 8},
                                        {"tone.z", "gamma", 1}, {"ink.x", "intensity", 0.95}, {"ink.y", "glow", 0.25},
                                        {"ink.z", "bgDim", 0}, {"mask.y", "maskThreshold", 0.12}, {"shimmer.y", "shimmerSpeed", 1},
                                        {"hdr.x", "emissiveGain", 1}});
  // Lanes whose defaults coincide, given apart so that a swapped lane fails.
  const json apart = with({{"gamma", 1.5}, {"shimmerSpeed", 2}, {"emissiveGain", 3}});
  qv::test::expect_lanes_hold(packed(apart, nullptr, 2.5), apart,
                              {{"tone.z", "gamma", 1.5}, {"shimmer.y", "shimmerSpeed", 2}, {"hdr.x", "emissiveGain", 3}});
  // Lanes that are derived or come from the arguments: the symbols ramp has 7 characters, hdr.z is
  // cell 10 / scale 1 = 10, and the loop of 5 seconds at speed 1 gives 1 x 5 x 0.3 + 0.5 = 2 after
  // rounding down.
  qv::test::expect_packed(p, {{"tone.w", 1, "original"}, {"ink.w", 7, "the symbols ramp"}, {"mask.x", -1, "none"},
                              {"fg.x", 1}, {"fg.w", 1}, {"shimmer.z", 5},
                              {"shimmer.w", 2, "max(1, floor(1.5 + 0.5)) band passes per loop"}, {"bgTint.x", 0},
                              {"bgTint.w", 1}, {"atlas.x", 3}, {"atlas.z", 7}, {"hdr.y", 1}, {"hdr.z", 10},
                              {"profile.x", 0}});
}

TEST(InscribeParams, FallbacksAndClamps) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  using P = const qv::blocks::InscribeParams&;
  // Each row names its input, the lane to read, the expected number and the reason. The cell rows
  // trace as max(6, 4 x 2) = 8 and max(12, 8) / 2 = 6; the band row as floor(2 x 10 x 0.3 + 0.5) =
  // 6. The row with motionLoop -2 shows that a bad first key does not hand over to the second.
  const qv::test::LaneRow<qv::blocks::InscribeParams> rows[] = {
      {{{"cellSize", "x"}}, [](P p) { return p.size.z; }, 10, "cell size not finite"},
      {{{"cellSize", 2}}, [](P p) { return p.size.z; }, 4, "at least 4"},
      {{{"cellSize", 6}, {"__pixelScale", 2}}, [](P p) { return p.size.z; }, 8, "at least 4 x pixel scale"},
      {{{"cellSize", 12}, {"__pixelScale", 2}}, [](P p) { return p.hdr.z; }, 6, "canvas cell"},
      {{{"brightness", "x"}}, [](P p) { return p.tone.x; }, 0, "brightness"},
      {{{"gamma", nan}}, [](P p) { return p.tone.z; }, 1, "gamma not finite"},
      {{{"colorMode", "mono"}}, [](P p) { return p.tone.w; }, 0, "mono"},
      {{{"colorMode", "multi"}}, [](P p) { return p.tone.w; }, 2, "multi"},
      {{{"colorMode", "tint"}}, [](P p) { return p.tone.w; }, 1, "anything else is original"},
      {{{"colorMode", 2}}, [](P p) { return p.tone.w; }, 1, "not a text"},
      {{{"intensity", 3}}, [](P p) { return p.ink.x; }, 1, "intensity clamped"},
      {{{"intensity", "x"}}, [](P p) { return p.ink.x; }, 0.95, "intensity not finite"},
      {{{"glow", -1}}, [](P p) { return p.ink.y; }, 0, "glow clamped"},
      {{{"bgDim", 2}}, [](P p) { return p.ink.z; }, 1, "dim clamped"},
      {{{"maskThreshold", "x"}}, [](P p) { return p.mask.y; }, 0.12, "threshold"},
      {{{"maskInvert", "yes"}}, [](P p) { return p.mask.z; }, 1, "truthy"},
      {{{"transparent", 0}}, [](P p) { return p.mask.w; }, 0, "falsy"},
      {{{"shimmer", 5}}, [](P p) { return p.shimmer.x; }, 1, "shimmer clamped"},
      {{{"shimmerSpeed", 0}}, [](P p) { return p.shimmer.y; }, 0.1, "speed at least 0.1"},
      {{{"shimmerSpeed", "x"}}, [](P p) { return p.shimmer.y; }, 1, "speed not finite"},
      {{{"motionLoop", 8}, {"loopDuration", 3}}, [](P p) { return p.shimmer.z; }, 8, "motionLoop first"},
      {{{"motionLoop", nullptr}, {"loopDuration", 3}}, [](P p) { return p.shimmer.z; }, 3, "null motionLoop"},
      {{{"loopDuration", 0.01}}, [](P p) { return p.shimmer.z; }, 0.1, "at least 0.1"},
      {{{"motionLoop", -2}, {"loopDuration", 3}}, [](P p) { return p.shimmer.z; }, 5, "not positive: 5"},
      {{{"shimmerSpeed", 2}, {"loopDuration", 10}}, [](P p) { return p.shimmer.w; }, 6, "band cycles"},
      {{{"shimmerSpeed", 0.1}, {"loopDuration", 1}}, [](P p) { return p.shimmer.w; }, 1, "at least one band"},
      {{{"emissiveGain", 100}}, [](P p) { return p.hdr.x; }, 64, "gain clamped"},
      {{{"emissiveGain", "x"}}, [](P p) { return p.hdr.x; }, 1, "gain not finite"},
      {{{"lookProfile", 1}}, [](P p) { return p.profile.x; }, 1, "profile"},
      {{{"lookProfile", "1"}}, [](P p) { return p.profile.x; }, 0, "only the number 1"},
      {{{"ramp", "custom"}, {"customChars", "\u2591\u2592"}}, [](P p) { return p.ink.w; }, 2, "length in characters"},
  };
  // Rows are packed from their bare values, so every key a row leaves out takes the packer's
  // fallback.
  qv::test::expect_lanes(rows, [](const json& v) { return packed(v); });
}

TEST(InscribeParams, Colours) {
  // A grey whose linear value is neither 0 nor 1, so the stored colour cannot be confused with
  // black or white.
  const json fg_default = "#808080";
  auto p = packed(json::object(), &fg_default);
  EXPECT_NEAR(p.fg.x, qv::test::linear_of(128 / 255.0), 1e-12) << "the stored foreground when the step has none";
  // Null and absent must act alike here, because the packer asks for presence and not for
  // truthiness.
  p = packed(json{{"foreground", nullptr}}, &fg_default);
  EXPECT_NEAR(p.fg.x, qv::test::linear_of(128 / 255.0), 1e-12) << "null takes the stored foreground too";
  p = packed(json{{"foreground", "#ff0000"}}, &fg_default);
  // Pure channels convert to exactly 1 and 0, so these checks need no tolerance.
  EXPECT_EQ(p.fg.x, 1);
  EXPECT_EQ(p.fg.y, 0);
  p = packed(json{{"bgTint", "#00ff00"}});
  EXPECT_EQ(p.bgTint.y, 1);
  // The green channel was 1 just above and must now be 0; alpha stays 1 even for the black that
  // replaces an empty tint.
  p = packed(json{{"bgTint", ""}});
  EXPECT_EQ(p.bgTint.y, 0) << "falsy tint is black";
  EXPECT_EQ(p.bgTint.w, 1);
}

TEST(InscribeParams, ProgramSlots) {
  // Scale and sizes are set independently, because the slot adds 1 for a scale below the limit and
  // 2 for equal sizes. The last two scales lie on either side of 1 - 2^-25: 1 - 2^-26 still counts
  // as full scale, 1 - 2^-24 does not.
  struct Row {
    double scale;
    qv::Size source, output;
    int slot;
    const char* why;
  } rows[] = {
      {1, {32, 32}, {32, 32}, 2, "same size, full scale"},
      {0.5, {32, 32}, {32, 32}, 3, "same size, below full scale"},
      {2, {16, 16}, {32, 32}, 0, "canvas source"},
      {0.5, {64, 64}, {32, 32}, 1, "canvas source below full scale"},
      {1 - 0x1p-26, {8, 8}, {8, 8}, 2, "within 2^-25 of 1 counts as 1"},
      {1 - 0x1p-24, {8, 8}, {8, 8}, 3, "just below the edge"},
  };
  for (const Row& r : rows) EXPECT_EQ(ins::slot_of(r.scale, r.source, r.output), r.slot) << r.why;
}

}  // namespace
