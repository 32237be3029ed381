#include "render/fx/vhs/interlace.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

namespace vhs = qv::fx::vhs;
constexpr qv::Size size{32, 24};
constexpr double frame = 1 / 29.97;

// The memory of the node over a run of frames: each frame finds its weave
// slot, then keeps its source (two slots, made when missing or of another
// size). Answers the weave slot's time per frame, NaN for none.
std::vector<double> run(const std::vector<std::pair<double, qv::Size>>& frames) {
  std::vector<vhs::SlotState> slots;
  std::vector<double> woven;
  for (const auto& [t, s] : frames) {
    const auto weave = vhs::weave_slot(slots, t, s);
    woven.push_back(weave ? slots[*weave].time_s : std::nan(""));
    for (const vhs::SlotState& slot : slots)
      if (slot.size.width != s.width || slot.size.height != s.height) {
        slots.clear();
        break;
      }
    while (slots.size() < 2) slots.push_back({false, 0, s});
    const size_t keep = vhs::keep_slot_for(slots, t, weave);
    slots[keep] = {true, t, s};
  }
  return woven;
}

TEST(VhsInterlace, FramesSeeksAndSizes) {
  struct Row {
    const char* why;
    double t;
    qv::Size s;
    double woven;  // NaN: no weave, comb 0
  } rows[] = {
      {"first frame: nothing kept yet", 0, size, NAN},
      {"one NTSC frame later weaves with it", frame, size, 0},
      {"and the next with that one", 2 * frame, size, frame},
      {"the same time again: its own slot is not taken", 2 * frame, size, frame},
      {"a step back in time", 0.5 * frame, size, NAN},
      {"forward again from the step back", 1.5 * frame, size, 0.5 * frame},
      {"15 frames per second is too long a step", 1.5 * frame + 1 / 15.0, size, NAN},
      {"a new size drops the memory", 1.5 * frame + 1 / 15.0 + frame, {16, 12}, NAN},
      {"and builds it again", 1.5 * frame + 1 / 15.0 + 2 * frame, {16, 12}, 1.5 * frame + 1 / 15.0 + frame},
  };
  std::vector<std::pair<double, qv::Size>> frames;
  for (const Row& r : rows) frames.emplace_back(r.t, r.s);
  const std::vector<double> woven = run(frames);
  for (size_t i = 0; i < std::size(rows); ++i) {
    if (std::isnan(rows[i].woven))
      EXPECT_TRUE(std::isnan(woven[i])) << rows[i].why;
    else
      EXPECT_DOUBLE_EQ(woven[i], rows[i].woven) << rows[i].why;
  }
}

TEST(VhsInterlace, SlotChoice) {
  const std::vector<vhs::SlotState> both{{true, 1.0, size}, {true, 1.0 + frame, size}};
  EXPECT_EQ(vhs::keep_slot_for(both, 1.0 + frame, std::nullopt), 1u) << "the slot holding this time";
  EXPECT_EQ(vhs::keep_slot_for(both, 5, std::nullopt), 0u) << "the oldest";
  EXPECT_EQ(vhs::keep_slot_for(both, 5, 0), 1u) << "never the weave slot";
  const std::vector<vhs::SlotState> fresh{{false, 0, size}, {false, 0, size}};
  EXPECT_EQ(vhs::keep_slot_for(fresh, 0, std::nullopt), 1u) << "the last unused";
  const std::vector<vhs::SlotState> tie{{true, 2.0, size}, {true, 2.0, size}};
  EXPECT_EQ(vhs::keep_slot_for(tie, 3, std::nullopt), 0u) << "the earlier on ties";
  // Ages 0.03 and 0.037 around one frame: the closer one wins.
  const std::vector<vhs::SlotState> two{{true, 0.97, size}, {true, 0.963, size}};
  EXPECT_EQ(vhs::weave_slot(two, 1.0, size), 0u);
  EXPECT_EQ(vhs::weave_slot(two, 1.0, {8, 8}), std::nullopt) << "another size";
}

}  // namespace
