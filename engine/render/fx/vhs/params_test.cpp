#include "render/fx/vhs/params.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <numbers>

#include "render/node/block_testing.h"

namespace {

using nlohmann::json;
using qv::fx::vhs::key_names;
namespace vhs = qv::fx::vhs;

qv::params::Params params_of(const json& values) { return qv::params::Params::from_json(key_names, values); }

TEST(VhsParams, KeysAreTheCommonOnesThenTheEffectsOwn) {
  qv::test::expect_key_list(key_names, 81, {{35, "bleed"}, {80, "osd"}});
}

TEST(VhsParams, ControlsHeldAndAged) {
  const auto worn = vhs::read_vhs_params(params_of({{"wear", 1}}));
  const std::pair<const char*, double> aged[] = {{"noise", 0.75}, {"cnoise", 0.85}, {"drop", 0.75}, {"track", 0.47},
                                                 {"jitter", 0.65}, {"soft", 0.7},   {"flag", 0.65}, {"fade", 0.75},
                                                 {"bleed", 0.75}, {"smear", 0.65}};
  for (const auto& [name, want] : aged) EXPECT_NEAR(worn.at(name), want, 1e-12) << name;
  EXPECT_EQ(worn.at("ghost"), 0.1) << "wear leaves the others alone";
  const auto m = vhs::read_vhs_params(params_of({{"hue", 45}, {"sat", "x"}, {"warm", -5}, {"bw", "false"}}));
  EXPECT_EQ(m.at("hue"), 30);
  EXPECT_EQ(m.at("sat"), 0.85);
  EXPECT_EQ(m.at("warm"), -1);
  EXPECT_EQ(m.at("bw"), 1) << "a non-empty text is truthy";
  EXPECT_EQ(vhs::read_vhs_params(params_of({{"bw", 0}})).at("bw"), 0);
  EXPECT_EQ(vhs::read_vhs_params(params_of(json::object())).at("bw"), 0);
  EXPECT_EQ(vhs::read_vhs_params(params_of({{"bw", json::array()}})).at("bw"), 1);
}

TEST(VhsParams, Transport) {
  const std::pair<json, const char*> rows[] = {
      {"PLAY", "play"}, {7, "play"}, {nullptr, "play"}, {"snow", "snow"}, {"rew", "rew"}, {"pause", "pause"}};
  for (const auto& [value, want] : rows) EXPECT_EQ(vhs::read_vhs_transport(params_of({{"transport", value}})), want);
  EXPECT_EQ(vhs::read_vhs_transport(params_of(json::object())), "play");
}

TEST(VhsParams, Hashes) {
  EXPECT_EQ(vhs::hashi(-1), vhs::hash01u(4294967295u, 0, 23)) << "ToUint32 wraps";
  EXPECT_EQ(vhs::hashi(4294967301.7), vhs::hash01u(5, 0, 23));
  EXPECT_EQ(vhs::hashi(std::nan("")), vhs::hash01u(0, 0, 23));
  const float h = vhs::hash01u(3, 4, 5);
  EXPECT_GE(h, 0.0f);
  EXPECT_LE(h, 1.0f);
  EXPECT_NE(vhs::hash01u(3, 4, 5), vhs::hash01u(3, 4, 6)) << "the seed is a site";
}

TEST(VhsParams, LoopClocks) {
  // A 5 s loop, a quarter through: two event windows, 150 frames.
  const auto c = vhs::resolve_vhs_loop_clocks(params_of({{"motionLoop", 5}}), false, 1.25, 0);
  EXPECT_EQ(c.frame_index, 37);
  EXPECT_EQ(c.window, 0);
  EXPECT_DOUBLE_EQ(c.window_position, 0.5);
  EXPECT_DOUBLE_EQ(c.wobble, std::numbers::pi / 2) << "0.557 turns round to one per loop";
  EXPECT_DOUBLE_EQ(c.track, 32 * std::numbers::pi / 2);
  EXPECT_DOUBLE_EQ(c.counter_s, 1.25) << "looping: the time inside the repeat";
  EXPECT_EQ(vhs::resolve_vhs_loop_clocks(params_of({{"motionLoop", 1}}), false, 0.9, 0).window, 0) << "K is 1";
  const auto late = vhs::resolve_vhs_loop_clocks(params_of({{"motionLoop", 5}}), false, 3.75, 0);
  EXPECT_EQ(late.window, 1);
  const auto plain = vhs::resolve_vhs_loop_clocks(params_of(json::object()), false, 1.5, 0);
  EXPECT_DOUBLE_EQ(plain.counter_s, 1.5);
  EXPECT_FALSE(plain.blink) << "h = 2";
  EXPECT_TRUE(vhs::resolve_vhs_loop_clocks(params_of(json::object()), false, 0.8, 0).blink) << "h = 1";
  EXPECT_EQ(vhs::resolve_vhs_loop_clocks(params_of(json::object()), false, -3, 0).counter_s, 0);
}

TEST(VhsParams, TransportAndEvents) {
  const auto map = vhs::read_vhs_params(params_of({{"events", 1}}));
  // The first window of each kind with an event.
  std::array<double, 4> window{-1, -1, -1, -1};
  for (uint32_t w = 0; w < 200; ++w) {
    if (!(0.55 > static_cast<double>(vhs::hash01u(w, 0, 21)))) continue;
    const int kind = static_cast<int>(std::floor(static_cast<double>(vhs::hash01u(w, 0, 22)) * 4));
    if (window[kind] < 0) window[kind] = w;
  }
  for (double w : window) ASSERT_GE(w, 0);
  auto at = [&](int kind, double u, std::string_view word = "play") {
    vhs::LoopClocks c;
    c.window = window[kind];
    c.window_position = u;
    return vhs::transport_values(word, map, c);
  };
  EXPECT_DOUBLE_EQ(at(0, 0.3).xband[0], 0.5) << "the band sweeps down";
  EXPECT_DOUBLE_EQ(at(0, 0.3).xband[2], 1);
  EXPECT_EQ(at(1, 0.29).drop_multiplier, 4);
  EXPECT_EQ(at(1, 0.29).bars[3], 4);
  EXPECT_EQ(at(1, 0.31).drop_multiplier, 1) << "past the burst";
  EXPECT_DOUBLE_EQ(at(2, 0.11).roll, 0.5);
  EXPECT_EQ(at(2, 0.3).roll, 0);
  EXPECT_DOUBLE_EQ(at(3, 0.3).wrinkle[1], 1);
  EXPECT_DOUBLE_EQ(at(3, 0.3).wrinkle[0], 0.25 + 0.5 * static_cast<double>(vhs::hashi(window[3])));
  const auto ff = at(1, 0.1, "ff");
  EXPECT_EQ(ff.drop_multiplier, 1) << "no events off play";
  EXPECT_EQ(ff.bars[2], 0.9);
  EXPECT_EQ(at(0, 0.1, "stop").flat_mode, 1);
  EXPECT_EQ(at(0, 0.1, "snow").flat_mode, 2);
  EXPECT_EQ(at(0, 0.1, "pause").pause, 1);
  EXPECT_DOUBLE_EQ(at(0, 0.1, "pause").xband[0], 0.1);
  vhs::LoopClocks c;
  c.window = window[1];
  c.window_position = 0.1;
  EXPECT_EQ(vhs::transport_values("play", vhs::read_vhs_params(params_of({{"events", 0}})), c).drop_multiplier, 1);
}

TEST(VhsParams, Block) {
  const auto p = params_of({{"hue", 45}, {"emissiveGain", -2}, {"drop", 0.4}});
  const auto map = vhs::read_vhs_params(p);
  vhs::Transport burst;
  burst.drop_multiplier = 4;
  const auto b = vhs::pack_vhs_params(p, map, burst, {}, {true, true}, {1, 1}, -1, 0.6);
  EXPECT_FLOAT_EQ(b.hue, 30 * std::numbers::pi / 180);
  EXPECT_EQ(b.gamma, 1);
  EXPECT_EQ(b.emissiveGain, 0);
  EXPECT_EQ(b.quarter.x, 2);
  EXPECT_DOUBLE_EQ(b.refPixel, 1 / 440.0);
  EXPECT_EQ(b.time, 0);
  EXPECT_EQ(b.drop, 1) << "doubled past 1 is held";
  EXPECT_EQ(b.comb, 0.6);
  EXPECT_DOUBLE_EQ(b.head, 0.5 * 0.032);
  EXPECT_EQ(b.blank, 1);
  EXPECT_EQ(b.tapeOsd, 1);
  vhs::Transport stop;
  stop.flat_mode = 1;
  EXPECT_EQ(vhs::pack_vhs_params(p, map, stop, {}, {false, true}, {8, 8}, 0, 0).tapeOsd, 0) << "no tape on stop";
  EXPECT_EQ(vhs::pack_vhs_params(p, map, stop, {}, {false, true}, {8, 8}, 0, 0).playerOsd, 0);
}

TEST(VhsParams, EncodeCurve) {
  const auto bytes = vhs::encode_curve_bytes();
  ASSERT_EQ(bytes.size(), 256u * 9 * 16);
  auto texel = [&](int row, int col, int ch) {
    uint32_t u = 0;
    std::memcpy(&u, &bytes[((row * 256 + col) * 4 + ch) * 4], 4);
    return std::bit_cast<float>(u);
  };
  // Row 8 starts at x = 1/2; its column 128 at 0.75.
  EXPECT_FLOAT_EQ(texel(8, 0, 0), static_cast<float>(1.055 * std::pow(0.5, 5.0 / 12) - 0.055));
  EXPECT_FLOAT_EQ(texel(8, 128, 0), static_cast<float>(1.055 * std::pow(0.75, 5.0 / 12) - 0.055));
  EXPECT_FLOAT_EQ(texel(8, 128, 1), static_cast<float>(1.055 * 5.0 / 12 * std::pow(0.75, 5.0 / 12) / 1.5));
  EXPECT_LT(texel(0, 0, 2), 0) << "the curve bends down";
}

}  // namespace
