/*
 * Checks index reuse, frame-end eviction and reset by counting constructions and live objects, so
 * the Pool cases need no GPU. Each of them builds its own Counting, whose callback bumps one
 * counter per creation while the Probe values it returns track how many still exist. The PoolGpu
 * case runs the same acquire and release cycle on real targets and compares texture handles across
 * two frames.
 */
#include "render/graph/pool/pool.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "render/gpu/gpu_testing.h"

namespace {

using qv::pool::Key;

// A pooled value that counts how many of its kind exist.
struct Probe {
  explicit Probe(int* alive) : alive(alive) { ++*alive; }
  // The source gives up its pointer, so one creation counts once although the pool moves the value
  // into its slot and moves it again when the slot vector grows.
  Probe(Probe&& o) noexcept : alive(std::exchange(o.alive, nullptr)) {}
  Probe& operator=(Probe&&) = delete;
  ~Probe() {
    if (alive) --*alive;
  }
  int* alive;
};

// The counters are declared before the pool, so the pool is destroyed first and its probes still
// decrement a living counter. Probes keep the address of alive, so a Counting must stay where it
// was built.
struct Counting {
  int created = 0;
  int alive = 0;
  qv::pool::Pool<Probe> pool;
  size_t acquire(Key key) {
    return pool.acquire(key, [&](const Key&) {
      ++created;
      return Probe(&alive);
    });
  }
};

// Both sizes cover 64 pixels with the same format code, so only the sides tell the two keys apart.
const Key a{{8, 8}, 1};
const Key b{{16, 4}, 1};

TEST(Pool, ReleasedTargetIsHandedOutAgain) {
  Counting c;
  c.pool.begin_frame();
  size_t first = c.acquire(a);
  ASSERT_TRUE(c.pool.release(first).ok());
  EXPECT_EQ(c.acquire(a), first) << "same key after a release reuses the index";
  EXPECT_EQ(c.created, 1);
}

TEST(Pool, TwoLiveAcquiresMakeTwoTargets) {
  Counting c;
  c.pool.begin_frame();
  size_t x = c.acquire(a);
  size_t y = c.acquire(a);
  EXPECT_NE(x, y);
  EXPECT_EQ(c.created, 2);
  EXPECT_EQ(c.alive, 2);
}

TEST(Pool, FreeStackIsLastInFirstOut) {
  Counting c;
  c.pool.begin_frame();
  size_t x = c.acquire(a);
  size_t y = c.acquire(a);
  ASSERT_TRUE(c.pool.release(x).ok());
  ASSERT_TRUE(c.pool.release(y).ok());
  EXPECT_EQ(c.acquire(a), y) << "the most recently released comes back first";
  EXPECT_EQ(c.acquire(a), x);
  EXPECT_EQ(c.created, 2);
}

TEST(Pool, ReleasingAnIndexThatIsNotLiveChangesNothing) {
  Counting c;
  c.pool.begin_frame();
  size_t x = c.acquire(a);
  ASSERT_TRUE(c.pool.release(x).ok());
  // The first release took x out of the live set, so this call returns before it reaches the free
  // stack.
  ASSERT_TRUE(c.pool.release(x).ok()) << "twice";
  ASSERT_TRUE(c.pool.release(42).ok()) << "never handed out";
  size_t y = c.acquire(a);
  size_t z = c.acquire(a);
  EXPECT_EQ(y, x);
  EXPECT_NE(z, x) << "a double release must not put the index on the stack twice";
  EXPECT_EQ(c.created, 2);
}

TEST(Pool, SteadyFramesCreateNothing) {
  Counting c;
  for (int frame = 0; frame < 4; ++frame) {
    c.pool.begin_frame();
    size_t scene = c.acquire(a);
    size_t out = c.acquire(a);
    size_t layer = c.acquire(b);
    // Key a's stack ends as out, scene, so in the next frame scene and out each get their own
    // index back.
    for (size_t i : {out, layer, scene}) ASSERT_TRUE(c.pool.release(i).ok());
    c.pool.end_frame();
  }
  EXPECT_EQ(c.created, 3);
  EXPECT_EQ(c.alive, 3);
}

TEST(Pool, EndFrameDestroysIdleTargetsOfUnusedKeys) {
  Counting c;
  c.pool.begin_frame();
  size_t held = c.acquire(a);
  size_t idle_a = c.acquire(a);
  size_t idle_b = c.acquire(b);
  ASSERT_TRUE(c.pool.release(idle_a).ok());
  ASSERT_TRUE(c.pool.release(idle_b).ok());
  c.pool.end_frame();
  EXPECT_EQ(c.alive, 3) << "keys used this frame keep their idle targets";

  c.pool.begin_frame();  // a frame that acquires nothing
  // No key counts as used here, so both free stacks are dropped. The held index is on no stack, so
  // eviction cannot reach it.
  c.pool.end_frame();
  EXPECT_EQ(c.alive, 1) << "only the live target survives";
  EXPECT_TRUE(c.pool.holds(held));
  EXPECT_FALSE(c.pool.holds(idle_a));
  EXPECT_FALSE(c.pool.holds(idle_b));
  EXPECT_TRUE(c.pool.at(held).ok());
  // The index is still below the slot count; the error comes from the emptied slot, not from the
  // range check.
  auto gone = c.pool.at(idle_a);
  ASSERT_FALSE(gone.ok());
  EXPECT_EQ(gone.message(), "a pooled target");
}

TEST(Pool, ResizedOutputDropsTheOldSizeAfterOneFrame) {
  Counting c;
  c.pool.begin_frame();
  ASSERT_TRUE(c.pool.release(c.acquire(a)).ok());
  c.pool.end_frame();
  c.pool.begin_frame();
  ASSERT_TRUE(c.pool.release(c.acquire(b)).ok());
  c.pool.end_frame();
  EXPECT_EQ(c.alive, 1);
  EXPECT_EQ(c.created, 2);
}

TEST(Pool, EmptiedSlotIsReusedBeforeTheArrayGrows) {
  Counting c;
  c.pool.begin_frame();
  size_t s0 = c.acquire(a);
  size_t s1 = c.acquire(b);
  ASSERT_TRUE(c.pool.release(s0).ok());
  // A second begin_frame forgets that key a was acquired above; without it end_frame would keep
  // the idle target.
  c.pool.begin_frame();
  c.pool.end_frame();  // slot 0 (key a, unused) is emptied; slot 1 is live
  ASSERT_FALSE(c.pool.holds(s0));
  c.pool.begin_frame();
  size_t s2 = c.acquire(Key{{32, 32}, 1});
  EXPECT_EQ(s2, s0) << "lowest empty slot";
  EXPECT_EQ(c.pool.slot_count(), 2u);
  EXPECT_NE(s1, s2);
}

TEST(Pool, FormatCodesNeverShareTargets) {
  Counting c;
  c.pool.begin_frame();
  size_t x = c.acquire(Key{{8, 8}, 1});
  ASSERT_TRUE(c.pool.release(x).ok());
  size_t y = c.acquire(Key{{8, 8}, 2});
  EXPECT_NE(x, y);
  EXPECT_EQ(c.created, 2);
}

TEST(Pool, ResetStartsAfresh) {
  Counting c;
  c.pool.begin_frame();
  c.acquire(a);
  ASSERT_TRUE(c.pool.release(c.acquire(b)).ok());
  // The first target is still live here and is destroyed too, so indices from before a reset must
  // not be used.
  c.pool.reset();
  EXPECT_EQ(c.alive, 0);
  EXPECT_EQ(c.pool.live_count(), 0u);
  EXPECT_EQ(c.acquire(b), 0u) << "index 0 again";
  EXPECT_EQ(c.created, 3) << "a fresh target, not an old one";
}

TEST(PoolGpu, PooledTargetsAreWorkingTargetsKeptAcrossFrames) {
  std::filesystem::path home = qv::test::use_temp_home("pool_home");
  auto gpu = qv::Gpu::create();
  ASSERT_TRUE(gpu.ok()) << gpu.message();
  qv::pool::Pool<qv::Target> pool;
  auto create = [&](const Key& key) { return qv::pool::make_pooled_target(**gpu, key); };

  WGPUTexture first = nullptr;
  for (int frame = 0; frame < 2; ++frame) {
    pool.begin_frame();
    size_t i = pool.acquire(Key{{0, 3}, 1}, create);
    auto t = pool.at(i);
    ASSERT_TRUE(t.ok());
    const qv::Target& target = **t;
    EXPECT_EQ(target.format, WGPUTextureFormat_RGBA16Float);
    EXPECT_EQ(target.size, (qv::Size{0, 3})) << "the size as asked";
    EXPECT_EQ(wgpuTextureGetWidth(target.texture.get()), 1u) << "a zero side becomes 1";
    EXPECT_EQ(wgpuTextureGetHeight(target.texture.get()), 3u);
    // The pool still owns the first frame's texture, so equal handles mean the same texture and
    // not a recycled address.
    if (frame == 0) first = target.texture.get();
    EXPECT_EQ(target.texture.get(), first) << "the second frame reuses the texture";
    ASSERT_TRUE(pool.release(i).ok());
    pool.end_frame();
  }
  // Destroys the targets while the device exists. The pool is declared after gpu, so an early
  // return from a failed assertion keeps that order.
  pool.reset();
  std::filesystem::remove_all(home);
}

}  // namespace
