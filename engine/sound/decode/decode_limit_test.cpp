// The 10-minute limit, with the memory the decoding holds counted through
// operator new (the channel lists are std::vector).
#include <gtest/gtest.h>

#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <new>

#include "sound/decode/decode.h"
#include "sound/decode/test_files.h"

namespace {
std::atomic<std::size_t> held{0};
std::atomic<std::size_t> peak{0};
}  // namespace

void* operator new(std::size_t size) {
  void* p = std::malloc(size == 0 ? 1 : size);
  if (!p) throw std::bad_alloc();
  std::size_t now = held += malloc_usable_size(p);
  std::size_t seen = peak.load();
  while (now > seen && !peak.compare_exchange_weak(seen, now)) {
  }
  return p;
}

void operator delete(void* p) noexcept {
  if (!p) return;
  held -= malloc_usable_size(p);
  std::free(p);
}

void operator delete(void* p, std::size_t) noexcept { operator delete(p); }

namespace qvsound {
namespace {

std::vector<std::uint8_t> silence_u8(std::size_t samples) { return std::vector<std::uint8_t>(samples, 0x80); }

TEST(DecodeLimit, RefusesSongsOverTenMinutes) {
  struct Row {
    const char* why;
    std::uint32_t rate;
    std::size_t samples;
    bool ok;
  };
  Row rows[] = {
      {"exactly 600 seconds passes", 1000, 600000, true},
      {"one sample over is refused", 1000, 600001, false},
      {"an hour is refused", 800, 3600 * 800, false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.why);
    auto d = decode(test::wav_bytes(r.rate, 1, 8, 1, silence_u8(r.samples)), "wav");
    ASSERT_EQ(d.ok(), r.ok) << (d.ok() ? "" : d.message());
    if (r.ok) {
      EXPECT_EQ(d->seconds(), 600.0);
    } else {
      EXPECT_EQ(d.message(), "Choose a Part up to 10 minutes for Frequency response.");
    }
  }
}

TEST(DecodeLimit, StopsBeforeHoldingALongSong) {
  // Two hours at 8 kHz: 58 MB of input, 230 MB as f32 if held whole.
  const std::size_t samples = std::size_t{2} * 3600 * 8000;
  std::vector<std::uint8_t> bytes = test::wav_bytes(8000, 1, 8, 1, silence_u8(samples));
  std::size_t before = held.load();
  peak = before;
  auto d = decode(std::move(bytes), "wav");
  std::size_t extra = peak.load() - before;
  ASSERT_FALSE(d.ok());
  EXPECT_EQ(d.message(), "Choose a Part up to 10 minutes for Frequency response.");
  // Ten minutes at 8 kHz are 19.2 MB of f32; while a list grows, its old and
  // new storage (16 and 32 MB here) are held together.
  EXPECT_LT(extra, std::size_t{64} << 20);
}

}  // namespace
}  // namespace qvsound
