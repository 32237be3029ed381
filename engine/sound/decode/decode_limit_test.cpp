// The 10-minute limit, with the memory the decoding holds counted through
// operator new (the channel lists are std::vector).
#include <gtest/gtest.h>

#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <new>

#include <sys/stat.h>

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

TEST(DecodeLimit, RefusesRatesAboveTheHighest) {
  struct Row {
    const char* why;
    std::uint32_t rate;
    std::string message;  // empty: decodes
  } rows[] = {
      {"192 kHz is a studio rate", 192000, ""},
      {"one hertz more is refused", 192001,
       "This file's audio could not be decoded: the sample rate is too high (192001 Hz, at most 192000 Hz)"},
      {"the highest rate a WAV header holds", 2147483647u,
       "This file's audio could not be decoded: the sample rate is too high (2147483647 Hz, at most 192000 Hz)"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.why);
    auto d = decode(test::wav_bytes(r.rate, 8, 8, 1, silence_u8(8 * 64)), "wav");
    if (r.message.empty()) {
      ASSERT_TRUE(d.ok()) << d.message();
      EXPECT_EQ(d->sample_rate, r.rate);
    } else {
      ASSERT_FALSE(d.ok());
      EXPECT_EQ(d.message(), r.message);
    }
  }
}

TEST(DecodeLimit, AnEightChannelStudioRateSongHoldsTwoChannels) {
  // 599 s of 7.1 silence at 192 kHz: a FLAC file of a few hundred KB that
  // would be 3.7 GB as f32 with every channel held.
  auto file = test::make("eight_192k.flac", "ffmpeg -nostdin -v error -y -f lavfi -i anullsrc=r=192000:cl=7.1 -t 599 "
                                           "-c:a flac -sample_fmt s16 {o}");
  ASSERT_FALSE(file.empty());
  std::vector<std::uint8_t> bytes = test::read_bytes(file);
  ASSERT_LT(bytes.size(), std::size_t{1} << 20);
  std::size_t before = held.load();
  peak = before;
  auto d = decode(std::move(bytes), "flac");
  std::size_t extra = peak.load() - before;
  ASSERT_TRUE(d.ok()) << d.message();
  ASSERT_EQ(d->channels.size(), 2u);
  EXPECT_EQ(d->sample_rate, 192000u);
  EXPECT_EQ(d->seconds(), 599.0);
  for (const auto& ch : d->channels) {
    EXPECT_TRUE(std::all_of(ch.begin(), ch.end(), [](float v) { return v == 0.0f; }));
  }
  // Two lists of 599 s, allocated once from the length the file states,
  // within the 922 MB the sample budget allows; the decoder's own buffers
  // are not counted here.
  const std::size_t lists = std::size_t{2} * 599 * 192000 * sizeof(float);
  EXPECT_LT(extra, lists + (std::size_t{16} << 20));
}

namespace fs = std::filesystem;

void put32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// A sparse file of `size` bytes that starts with `head`.
fs::path sparse_file(const std::string& name, std::vector<std::uint8_t> head, std::uint64_t size) {
  fs::path path = test::temp_dir() / name;
  test::write_bytes(path, head);
  fs::resize_file(path, size);
  return path;
}

TEST(DecodeFile, ReadsAThreeGigabyteFileFromTheOpenFile) {
  const std::uint64_t size = std::uint64_t{3} << 30;
  // A WAV header whose data runs over the whole 3 GiB: 100 hours at 8 kHz.
  std::vector<std::uint8_t> head = test::wav_bytes(8000, 1, 8, 1, {});
  put32(head, 4, static_cast<std::uint32_t>(size - 8));
  put32(head, 40, static_cast<std::uint32_t>(size - 44));
  struct Row {
    const char* why;
    fs::path path;
    std::optional<std::string_view> extension;
    std::string message;
  } rows[] = {
      {"a long song stops at ten minutes", sparse_file("long.wav", head, size), "wav",
       "Choose a Part up to 10 minutes for Frequency response."},
      {"3 GiB of nothing is not a song", sparse_file("zeros.mp3", {}, size), "mp3",
       "This file's audio could not be decoded: no sound in it."},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.why);
    std::size_t before = held.load();
    peak = before;
    auto d = decode_file(r.path.string(), r.extension);
    std::size_t extra = peak.load() - before;
    fs::remove(r.path);
    ASSERT_FALSE(d.ok());
    EXPECT_EQ(d.message(), r.message);
    // Ten minutes at 8 kHz as f32 while the list grows; the file is never held.
    EXPECT_LT(extra, std::size_t{64} << 20);
  }
}

TEST(DecodeFile, RefusesWhatIsNotASongFileWithoutWaiting) {
  const fs::path fifo = test::temp_dir() / "fifo.wav";
  const fs::path zero = test::temp_dir() / "zero.wav";
  const fs::path huge = test::temp_dir() / "huge.wav";
  fs::remove(fifo);
  fs::remove(zero);
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  fs::create_symlink("/dev/zero", zero);
  sparse_file("huge.wav", test::wav_bytes(8000, 1, 8, 1, {}), max_song_file_bytes + 1);
  struct Row {
    const char* why;
    fs::path path;
    std::string message;
  } rows[] = {
      {"a FIFO without a writer must not block the open", fifo, fifo.string() + ": not a regular file"},
      {"a device reads without end", zero, zero.string() + ": not a regular file"},
      {"a folder", test::temp_dir(), test::temp_dir().string() + ": not a regular file"},
      {"over the size bound", huge, "This file's audio could not be read: the file is larger than 64 GiB"},
      {"missing", test::temp_dir() / "none.wav", (test::temp_dir() / "none.wav").string() + ": No such file or directory"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.why);
    auto d = decode_file(r.path.string(), "wav");
    ASSERT_FALSE(d.ok());
    EXPECT_EQ(d.message(), r.message);
  }
  fs::remove(fifo);
  fs::remove(zero);
  fs::remove(huge);
}

TEST(DecodeFile, DecodesAsFromMemory) {
  // An AAC file in MP4 is trimmed by its own boxes, found in the file.
  auto file = test::make("trim.m4a", "ffmpeg -nostdin -v error -y -f lavfi -i sine=f=440:r=44100 -t 1 -c:a aac {o}");
  ASSERT_FALSE(file.empty());
  auto from_file = decode_file(file.string(), "m4a");
  auto from_memory = decode(test::read_bytes(file), "m4a");
  ASSERT_TRUE(from_file.ok()) << from_file.message();
  ASSERT_TRUE(from_memory.ok()) << from_memory.message();
  EXPECT_EQ(from_file->sample_rate, from_memory->sample_rate);
  EXPECT_EQ(from_file->channels, from_memory->channels);
  EXPECT_EQ(from_file->channels[0].size(), 44100u);
}

}  // namespace
}  // namespace qvsound
