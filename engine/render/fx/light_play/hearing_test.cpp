/*
 * Feeds hand-made clip times and JSON sound frames to the hearing and checks the flash list and
 * the rank gains that come out. A test of heard flashes first makes one step to set the starting
 * time, because flashes come from the time passed between steps. The strong-kick test instead sets
 * look and level itself and calls kick() directly, so its strengths can be worked out by hand.
 */
#include "render/fx/light_play/hearing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

using nlohmann::json;
namespace lp = qv::fx::light_play;

// Goes through the same key list and light_look() as the node, so a test names a setting by the
// effect's own key.
lp::LightLook look_of(const json& values) {
  return lp::light_look(qv::params::Params::from_json(qv::params::KeyList(lp::key_names), values));
}

TEST(LightPlayHearing, TheFirstFrameShowsTheSteadyRig) {
  lp::Hearing h;
  const lp::RankGains g = h.step(0.7, nullptr, look_of({}));
  EXPECT_EQ(g.gain, (std::array<float, 6>{1, 0.55f, 0.3f, 0, 0, 0}));
  EXPECT_TRUE(h.flashes().empty()) << "dt = 0: nothing is heard";
  const lp::RankGains again = h.step(0.7, nullptr, look_of({}));
  EXPECT_EQ(again.gain, g.gain) << "the same time again does not continue either";
}

TEST(LightPlayHearing, TheBuiltInBeatPlaysKicksSnaresAndSparks) {
  lp::Hearing h;
  const lp::LightLook look = look_of({});
  // flashes() still lists older flashes after a step, so one is collected when it is later than
  // the last kept, or shares that time on a rank not yet kept. A kick and a snare on one tick thus
  // both count, once each.
  std::vector<lp::Flash> heard;
  for (int f = 0; f <= 60; ++f) {
    const size_t before = h.flashes().size();
    h.step(f / 30.0, nullptr, look);
    // Faded flashes leave the front of the list; new ones join its end.
    for (size_t i = h.flashes().size() < before ? 0 : 0; i < h.flashes().size(); ++i)
      if (heard.empty() || h.flashes()[i].time > heard.back().time ||
          (h.flashes()[i].time == heard.back().time && h.flashes()[i].rank != heard.back().rank &&
           std::none_of(heard.begin(), heard.end(), [&](const lp::Flash& g) {
             return g.time == h.flashes()[i].time && g.rank == h.flashes()[i].rank;
           })))
        heard.push_back(h.flashes()[i]);
  }
  // Seconds from tick to tick, so tick k falls at k x P: tick 3 at 0.7627 s, tick 7 at 1.78 s, the
  // last one within the 2 s played.
  constexpr double P = 0.2542372881355932;
  int kicks = 0, snares = 0, sparks = 0;
  for (const lp::Flash& f : heard) {
    const double n = f.time / P;
    const long k = std::lround(n);
    ASSERT_NEAR(n, k, 1e-9) << "every flash falls on a tick";
    if (k % 2 == 1) {
      ++sparks;
      EXPECT_TRUE(f.rank == 4 || f.rank == 2) << "sparks take ranks 4 and 2 in turn";
      // Tick 1 gives rank 4, tick 3 rank 2, tick 5 rank 4 again.
      EXPECT_EQ(f.rank, (k % 4 == 1) ? 4 : 2);
    } else if (f.rank <= 1) {
      ++kicks;
      EXPECT_EQ(f.rank, (k / 2) % 2) << "kicks alternate ranks 0 and 1";
    } else {
      ++snares;  // a snare on every other kick, or a strong kick's second flash
    }
  }
  EXPECT_GT(kicks, 0);
  EXPECT_GT(snares, 0);
  EXPECT_GT(sparks, 0);
}

TEST(LightPlayHearing, AStrongKickRightAfterAResetStaysAndOpensTheWindow) {
  lp::Hearing h;
  h.set_look(look_of({}));
  h.set_level(0.5);
  h.kick(1.0, 1);
  ASSERT_EQ(h.flashes().size(), 1u) << "no second flash: 1 x 0.5 <= 0.62";
  EXPECT_EQ(h.flashes()[0].rank, 0);
  // 0.65 x 0.45 + 0.55 = 0.8425, the strength the third kick must reach again; the held one
  // between them is 0.3.
  EXPECT_NEAR(h.flashes()[0].strength, 1.0 * (0.65 * 0.45 + 0.55), 1e-12);
  h.kick(1.1, 1);
  EXPECT_NEAR(h.flashes()[1].strength, std::sqrt(0.09), 1e-12) << "0.1 s later: held at the limit";
  EXPECT_EQ(h.flashes()[1].rank, 1);
  h.kick(1.6, 1);
  EXPECT_NEAR(h.flashes()[2].strength, 0.8425, 1e-12) << "0.5 s after the last allowed one";
}

TEST(LightPlayHearing, SongHitsAndFramesAreHeardInOrder) {
  const json sound = {
      {"mix", 0.5},
      {"voice", 0},
      {"bass", 0.5},
      {"events",
       {{"hits",
         {{"kick", json::array({{{"time", 1.02}, {"strength", 1}}})},
          {"snare", json::array({{{"time", 1.02}, {"strength", 1}}, {{"time", 1.01}, {"strength", 0.5}}})}}},
        {"frames", json::array({{{"time", 1.0}, {"signals", {{"mix", 0.4}}}},
                                {{"time", 1.015}, {"signals", {{"voice", 1}}}},
                                {{"time", 1.03}, {"signals", {{"mix", 0.5}, {"voice", 0}}}}})}}}};
  lp::Hearing h;
  const lp::LightLook look = look_of({{"__flashLimit", 0}});
  // Sets the starting time just before the hits, so the step to 1.04 covers all of them at once
  // and has to sort them itself.
  h.step(0.99, &sound, look);
  h.step(1.04, &sound, look);
  ASSERT_GE(h.flashes().size(), 3u);
  EXPECT_DOUBLE_EQ(h.flashes()[0].time, 1.01) << "the earlier snare first";
  EXPECT_EQ(h.flashes()[0].rank, 2);
  EXPECT_DOUBLE_EQ(h.flashes()[1].time, 1.02);
  EXPECT_LE(h.flashes()[1].rank, 1) << "a kick before a snare at the same time";
  EXPECT_EQ(h.flashes().back().rank, 3) << "then the snare, on the next rank";
  const lp::RankGains g = h.step(1.05, &sound, look);
  // Only a lower bound, 0.04, as a kick still fading on this rank may hold it higher.
  EXPECT_GE(g.gain[0], 0.16f * 0.25f) << "the bass holds lamp 0 a little";
}

TEST(LightPlayHearing, ShortFlashesBetweenFramesStillShow) {
  lp::Hearing h;
  const lp::LightLook look = look_of({{"__flashLimit", 0}});
  const json quiet = {{"mix", 0.002}};
  h.step(1.0, &quiet, look);
  json hit = quiet;
  hit["events"] = {{"hits", {{"kick", json::array({{{"time", 1.005}, {"strength", 1}}})}}}};
  const lp::RankGains g = h.step(1.04, &hit, look);
  EXPECT_FLOAT_EQ(g.gain[0], static_cast<float>(h.flashes()[0].strength))
      << "its attack ends inside the step: full peak";
}

TEST(LightPlayHearing, HitStylesShapeTheFade) {
  struct Case {
    const char* hit;
    double at;  // age of the flash at the frame
    double want;
  };
  // One flash of strength 1 at t = 1 (no limit), D = 83 ms.
  const double D = 0.083;
  // For "flash", 4 ms is half of an 8 ms rise, 50 ms lies in the hold of 0.8 x D = 66.4 ms, and
  // 157.4 ms is one D after the hold, hence 1/e.
  const Case cases[] = {
      {"flash", 0.004, 0.5},  {"flash", 0.05, 1},   {"flash", 0.008 + 0.8 * D + D, std::exp(-1.0)},
      {"candle", 0.05, 0.75}, {"swell", 0.07, 0.5}, {"neon", 0.045, 0},
      {"neon", 0.065, 0.7},
  };
  for (const Case& c : cases) {
    lp::Hearing h;
    const lp::LightLook look = look_of({{"hit", c.hit}, {"__flashLimit", 0}});
    const json quiet = {{"mix", 0.002}};
    h.step(0.99, &quiet, look);
    json hit = quiet;
    hit["events"] = {{"hits", {{"kick", json::array({{{"time", 1.0}, {"strength", 1}}})}}}};
    // The hit arrives 5 ms before its own time and is missing from the later frames, so it must be
    // taken from this one.
    h.step(0.995, &hit, look);
    // A rise that ends inside a step shows its full peak; stopping at 1.01 puts the 8 ms rise of
    // "flash" in an earlier step, so the last gain depends on age alone.
    if (c.at > 0.01) h.step(1.01, &quiet, look);
    const lp::RankGains g = h.step(1.0 + c.at, &quiet, look);
    const double s = h.flashes().at(0).strength;
    if (std::string(c.hit) == "candle") {
      EXPECT_GE(g.gain[0], c.want * s - 1e-6) << c.hit << " " << c.at;
    } else {
      EXPECT_NEAR(g.gain[0], c.want * s, 1e-5) << c.hit << " " << c.at;
    }
  }
}

TEST(LightPlayHearing, CalmHoldsThreeSteadyLamps) {
  lp::Hearing h;
  const lp::LightLook look = look_of({{"__calm", true}});
  const lp::RankGains g = h.step(0.5, nullptr, look);
  EXPECT_FLOAT_EQ(g.gain[0], 0.75f);
  EXPECT_FLOAT_EQ(g.gain[1], static_cast<float>(0.75 * double(0.55f)));
  EXPECT_FLOAT_EQ(g.gain[2], static_cast<float>(0.75 * double(0.3f)));
  EXPECT_EQ(g.air, (std::array<float, 6>{}));
}

TEST(LightPlayHearing, AJumpResetsAndHearsHalfASecondBack) {
  lp::Hearing h;
  const lp::LightLook look = look_of({});
  h.step(1.0, nullptr, look);
  h.step(1.03, nullptr, look);
  // 3.97 s after the last step, so whatever is listed now must lie between 4.5 and 5.0.
  h.step(5.0, nullptr, look);
  for (const lp::Flash& f : h.flashes()) EXPECT_GE(f.time, 4.5) << "the old flashes are gone";
  const lp::RankGains g = h.step(4.0, nullptr, look);
  EXPECT_GE(g.gain[0], 1.0f) << "going back does not continue: the steady rig";
}

}  // namespace
