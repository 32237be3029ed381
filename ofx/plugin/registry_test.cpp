/*
 * Exercises the registry with made-up instance addresses: number uniqueness across two registries,
 * refusal of unknown and removed numbers, and the wait in remove while a callback runs on another
 * thread. The threaded case steers its order with atomic flags instead of sleeps, so it does not
 * depend on timing.
 */
#include "plugin/registry.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <set>
#include <thread>

namespace qvofx {
namespace {

// The address is only stored and compared, never read through, so no real instance is needed.
Quorvel* fake(uintptr_t n) { return reinterpret_cast<Quorvel*>(n); }

TEST(Registry, NumbersAreProcessWideAcrossBuilds) {
  // Two builds' registries draw from one counter, so their numbers never meet.
  Registry layers, single;
  std::set<uint64_t> seen;
  uint64_t last = 0;
  for (int i = 0; i < 6; ++i) {
    uint64_t id = next_instance_id();
    EXPECT_GT(id, last);
    last = id;
    (i % 2 ? layers : single).add(id, fake(16 + i));
    EXPECT_TRUE(seen.insert(id).second);
  }
  int reached = 0;
  for (uint64_t id : seen) {
    // Each number sits in exactly one of the two registries, so each pair of calls adds 1.
    reached += layers.with_instance(id, [](Quorvel&) {}) + single.with_instance(id, [](Quorvel&) {});
  }
  EXPECT_EQ(reached, 6);
  // Removing from one build leaves the other's instances alone.
  for (uint64_t id : seen) layers.remove(id);
  // Even values of i (0, 2, 4) went to single, which leaves it three entries.
  EXPECT_EQ(single.size(), 3u);
}

TEST(Registry, CallbacksForMissingOrDyingInstancesRunNothing) {
  Registry r;
  uint64_t id = next_instance_id();
  bool ran = false;
  EXPECT_FALSE(r.with_instance(id, [&](Quorvel&) { ran = true; }));
  r.add(id, fake(8));
  EXPECT_TRUE(r.with_instance(id, [&](Quorvel& q) { ran = &q == fake(8); }));
  EXPECT_TRUE(ran);
  r.remove(id);
  ran = false;
  EXPECT_FALSE(r.with_instance(id, [&](Quorvel&) { ran = true; }));
  EXPECT_FALSE(ran);
}

TEST(Registry, RemoveWaitsForARunningCallback) {
  Registry r;
  uint64_t id = next_instance_id();
  r.add(id, fake(8));
  std::atomic<bool> inside{false}, release{false}, finished{false};
  std::thread callback([&] {
    r.with_instance(id, [&](Quorvel&) {
      inside = true;
      while (!release) std::this_thread::yield();
      finished = true;
    });
  });
  while (!inside) std::this_thread::yield();
  std::atomic<bool> removed{false};
  std::thread destroyer([&] {
    r.remove(id);
    removed = true;
  });
  // While the callback runs, a new one for the dying instance does nothing.
  while (r.with_instance(id, [](Quorvel&) {})) std::this_thread::yield();
  // The loop above ends only once remove has marked the entry dying, so remove is already waiting
  // here, and it cannot return before release is set.
  EXPECT_FALSE(removed);
  release = true;
  destroyer.join();
  callback.join();
  EXPECT_TRUE(finished);
  EXPECT_TRUE(removed);
  EXPECT_EQ(r.size(), 0u);
}

}  // namespace
}  // namespace qvofx
