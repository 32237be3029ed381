/*
 * Checks how a song file gets its cache name and which files a prune removes. The naming tests
 * work bottom up: stem, settings text, settings hash and song hash are checked alone, then
 * cache_path is compared with the name put together from those parts. The prune tests fill the
 * song folder with files whose names, times and sizes are picked by hand, prune once or twice, and
 * compare what remains. Expected hashes are built byte by byte here, so a change to the hashed
 * layout shows up as a failure.
 */
#include "plugin/jobs/song_cache.h"

#include <algorithm>
#include <ctime>
#include <set>

#include "base/fnv.h"
#include "plugin/jobs/jobs_testing.h"

namespace qv::jobs {
namespace {

using nlohmann::json;
using testing::HomeTest;
using testing::set_mtime;
using testing::write_text;

// The modification time is hashed as 16 bytes. __extension__ keeps pedantic builds from
// complaining about a type that ISO C++ does not have.
__extension__ typedef unsigned __int128 U128;

// "MySong-" then 16 and 8 lower hex digits and ".json" (std::regex trips gcc's
// maybe-uninitialized warning under the sanitizers).
bool is_cache_name(const std::string& name) {
  const std::string head = "MySong-";
  const std::string tail = ".json";
  // The length must be 7 + 16 + 1 + 8 + 5 = 37. Checking it first keeps the later offsets in
  // range; on a name shorter than the tail, the subtraction in the second compare would wrap and
  // compare would throw.
  if (name.size() != head.size() + 16 + 1 + 8 + tail.size()) return false;
  if (name.compare(0, head.size(), head) != 0 || name.compare(name.size() - tail.size(), tail.size(), tail) != 0) return false;
  auto hex = [&](size_t at, size_t n) {
    return std::all_of(name.begin() + at, name.begin() + at + n, [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
  };
  // In a name of 37 characters the song hash fills positions 7 to 22, the dash is at 23 and the
  // settings hash fills 24 to 31.
  return hex(head.size(), 16) && name[head.size() + 16] == '-' && hex(head.size() + 17, 8);
}

TEST(SongCache, Stems) {
  // Some literals are split in two because a hex escape takes in every hex digit that follows:
  // without the split, the "be" of "ber" would become part of the escape before it.
  struct Row {
    std::string song;
    std::string stem;
    const char* why;
  } rows[] = {
      {"/m/\xc3\x9c" "ber \xe2\x80\x93 Track 01 (final).wav", "berTrack01final", "only ASCII letters and digits stay"},
      {"/m/\xe2\x80\x93 ().wav", "song", "nothing left"},
      {"/m/abcdefghijklmnopqrstuvwxyzABCD.mp3", "abcdefghijklmnopqrstuvwx", "24 characters at most"},
      {"/m/song.tar.gz", "songtar", "only the last extension goes"},
      {"/m/", "song", "no file stem"},
      {"/m/\xff\xfe" "a1.wav", "a1", "bytes that are not UTF-8 drop out"},
  };
  for (const Row& r : rows) EXPECT_EQ(cache_stem(r.song), r.stem) << r.why;
}

// A row with neither a normalised text nor a failure, such as the release of 90, only has to
// parse; its number is checked after the loop.
TEST(SongCache, SettingsTexts) {
  const std::string defaults =
      "{\"kickHigh\":100.0,\"kickLow\":20.0,\"kickSensitivity\":0.55,\"release\":180.0,\"snareCenter\":1250.0,"
      "\"snareSensitivity\":0.55,\"snareSeparation\":0.0,\"voiceInstrumentRejection\":0.0,\"voiceSensitivity\":0.55}";
  struct Row {
    std::string text;
    std::string normalised;  // empty: the failure below
    std::string failure;
    const char* why;
  } rows[] = {
      {"", defaults, "", "absent"},
      {"  \n\t", defaults, "", "blanks"},
      {"{}", defaults, "", "the empty object"},
      {"{\"voice\":\"v1;x\",\"other\":3}", defaults, "", "other keys do not appear"},
      {"{\"release\":90}", "", "", "a value of its own"},
      {"[1]", "", "the song settings are not a JSON object", "an array"},
      {"7", "", "the song settings are not a JSON object", "a number"},
  };
  for (const Row& r : rows) {
    auto s = settings_from(r.text);
    if (!r.failure.empty()) {
      ASSERT_FALSE(s.ok()) << r.why;
      EXPECT_EQ(s.message(), r.failure) << r.why;
      continue;
    }
    ASSERT_TRUE(s.ok()) << r.why << ": " << s.message();
    if (!r.normalised.empty()) {
      EXPECT_EQ(normalised_settings(*s), r.normalised) << r.why;
    }
  }
  // A whole number is written as a floating one, so 90 and 90.0 give the same text and therefore
  // the same settings hash.
  EXPECT_NE(normalised_settings(json{{"release", 90}}).find("\"release\":90.0"), std::string::npos);
  auto bad = settings_from("{nope");
  ASSERT_FALSE(bad.ok());
  // rfind with position 0 tests for a prefix. What follows the prefix is left open, so the
  // parser's own wording may change.
  EXPECT_EQ(bad.message().rfind("the song settings are not JSON: ", 0), 0u) << bad.message();
}

TEST(SongCache, SettingsHashFollowsTheKeptVoice) {
  const json plain = {{"release", 200}};
  const json empty_voice = {{"release", 200}, {"voice", ""}};
  const json voiced = {{"release", 200}, {"voice", "v1;0.01;1;0;0;"}};
  EXPECT_EQ(settings_hash_of(plain), settings_hash_of(empty_voice)) << "an empty voice is no voice";
  EXPECT_NE(settings_hash_of(plain), settings_hash_of(voiced));
  Fnv1a64 h;
  h.text(normalised_settings(plain));
  EXPECT_EQ(settings_hash_of(plain), static_cast<uint32_t>(h.state)) << "low 32 bits of the 64-bit hash";
  // The same hasher goes on from where the plain settings ended, because the voice continues the
  // hash and does not start a new one. The byte 0xFF cannot occur in UTF-8 text, so it marks
  // clearly where the settings end and the voice begins.
  h.byte(0xFF);
  h.text("v1;0.01;1;0;0;");
  EXPECT_EQ(settings_hash_of(voiced), static_cast<uint32_t>(h.state));
}

class SongCacheFiles : public HomeTest {};

TEST_F(SongCacheFiles, SongHashReadsPathSizeAndTime) {
  const fs::path song = home_ / "a.wav";
  write_text(song, "12345");
  set_mtime(song, 1700000000, 5);
  // The identity bytes, laid out by hand.
  Fnv1a64 h;
  h.text(song.string());
  h.byte(0xFF);
  const uint8_t size[8] = {5, 0, 0, 0, 0, 0, 0, 0};
  h.bytes(size, 8);
  h.byte(0xFF);
  U128 ns = static_cast<U128>(1700000000) * 1000000000u + 5;
  // The shift reaches 120 bits, which is why the time is held in 128 bits even though this value
  // would fit in 64; shifting a 64-bit value that far is undefined.
  for (int i = 0; i < 16; ++i) h.byte(static_cast<uint8_t>(ns >> (8 * i)));
  h.byte(0xFF);
  h.text("quorvel-frequency-response-v2-hpss");
  h.byte(0xFF);
  auto hash = song_hash(song.string());
  ASSERT_TRUE(hash.ok()) << hash.message();
  EXPECT_EQ(*hash, h.state);

  set_mtime(song, 1700000001, 5);
  EXPECT_NE(*song_hash(song.string()), *hash) << "a touched file is a new song state";
  // The path is hashed as it is spelled, without being resolved, so two spellings of one file
  // count as two songs and get separate cache files.
  EXPECT_NE(*song_hash(home_.string() + "/./a.wav"), *song_hash(song.string())) << "another spelling";
  auto missing = song_hash((home_ / "none.wav").string());
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.message(), "the song " + (home_ / "none.wav").string() + " cannot be read: No such file or directory");
}

TEST_F(SongCacheFiles, CachePathNamesStemHashAndSettings) {
  const fs::path song = home_ / "My Song!.mp3";
  write_text(song, "x");
  auto path = cache_path(song.string(), json::object());
  ASSERT_TRUE(path.ok()) << path.message();
  EXPECT_EQ(path->parent_path(), songs_);
  EXPECT_TRUE(is_cache_name(path->filename().string())) << path->filename();
  // hex16 pads the 32-bit settings hash to 16 digits, the first eight of them zeros; substr(8)
  // keeps the eight that appear in the name.
  EXPECT_EQ(path->filename().string(), "MySong-" + hex16(*song_hash(song.string())) + "-" +
                                           hex16(settings_hash_of(json::object())).substr(8) + ".json");
  EXPECT_EQ(*cache_path(song.string(), json{{"voice", ""}}), *path);
  EXPECT_NE(*cache_path(song.string(), json{{"release", 300}}), *path);

  ::unsetenv("HOME");
  // The calls above succeeded in this same process, so HOME has to be read at each call and not
  // remembered.
  auto no_home = cache_path(song.string(), json::object());
  ASSERT_FALSE(no_home.ok());
  EXPECT_EQ(no_home.message(), "no cache folder for the song");
  EXPECT_EQ(quorvel_cache().message(), "no cache folder for the song");
}

// The part keeps its closing dash and the whole song hash, so equal parts mean the same stem and
// the same song state, whatever the settings hash after them.
TEST(SongCache, SongParts) {
  struct Row {
    std::string name;
    std::optional<std::string> part;
    const char* why;
  } rows[] = {
      {"a1-0123456789abcdef-89abcdef.json", "a1-0123456789abcdef-", "a cache name"},
      {"A-0123456789ABCDEF-89ABCDEF.json", "A-0123456789ABCDEF-", "upper-case hex is read"},
      {"-0123456789abcdef-89abcdef.json", std::nullopt, "no stem"},
      {"a_b-0123456789abcdef-89abcdef.json", std::nullopt, "a stem with other characters"},
      {"a-0123456789abcde-89abcdef.json", std::nullopt, "15 hex digits"},
      {"a-0123456789abcdefg-89abcdef.json", std::nullopt, "a song hash that is not hex"},
      {"a-0123456789abcdef-89abcde.json", std::nullopt, "7 hex digits"},
      {"a-0123456789abcdef-89abcdef.txt", std::nullopt, "another extension"},
      {"a-0123456789abcdef-89abcdef.json.1.2.tmp", std::nullopt, "a temporary name"},
  };
  for (const Row& r : rows) EXPECT_EQ(cache_song_part(r.name), r.part) << r.why;
}

class Prune : public HomeTest {
 protected:
  // Makes a file of the given time and size. The file is written empty and then stretched, so on a
  // file system that supports holes even the 256 MiB cases take almost no disk space. The time is
  // set last because both earlier steps change it.
  fs::path file(const std::string& name, int64_t time, uint64_t size = 10) {
    const fs::path p = songs_ / name;
    write_text(p, "");
    fs::resize_file(p, size);
    set_mtime(p, time);
    return p;
  }
  std::set<std::string> left() {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(songs_)) names.insert(e.path().filename().string());
    return names;
  }
  // For example name("s", 'a', '0') is "s-aaaaaaaaaaaaaaaa-00000000.json". Both characters must be
  // hex digits, or prune would not take the file for a cache file.
  static std::string name(const std::string& stem, char song, char settings) {
    return stem + "-" + std::string(16, song) + "-" + std::string(8, settings) + ".json";
  }
};

TEST_F(Prune, KeepsThreeOlderAnalysesOfTheSong) {
  // The times run from 1000 to 1003, so the analysis with settings '0' is the oldest of the four
  // and the only one beyond the three kept.
  for (int i = 0; i < 4; ++i) file(name("s", 'a', static_cast<char>('0' + i)), 1000 + i);
  file(name("t", 'b', '0'), 900);  // another song
  const fs::path written = file(name("s", 'a', '9'), 2000);
  prune(written);
  EXPECT_EQ(left(), (std::set<std::string>{name("s", 'a', '9'), name("s", 'a', '3'), name("s", 'a', '2'),
                                           name("s", 'a', '1'), name("t", 'b', '0')}))
      << "the oldest analysis of the song went; the other song stayed";
}

TEST_F(Prune, SizeBoundKeepsTheNewestAndTheWrittenFile) {
  // The written file alone is one byte over the bound. It stays all the same, and nothing is left
  // for the two older analyses.
  const fs::path big = file(name("big", 'c', '0'), 3000, song_cache_max_bytes + 1);
  file(name("s", 'a', '0'), 2000);
  file(name("t", 'b', '0'), 1000);
  // Here 10 is the modification time and 5 the size, so the temporary below is long past its
  // minute.
  file("notes.json", 10, 5);
  file("s-aaaaaaaaaaaaaaaa-00000000.json.77.3.tmp", 10, 5);
  file("x-short-00000000.json", 10, 5);
  prune(big);
  EXPECT_EQ(left(), (std::set<std::string>{name("big", 'c', '0'), "notes.json", "x-short-00000000.json"}))
      << "cache files past 256 MiB went, and the stale temporary; other names are never touched";

  fs::remove(big);
  const fs::path newest = file(name("n", 'd', '0'), 5000, 100);
  // The two newest come to 100 + (256 MiB - 100), exactly the bound. The two files of other names
  // still in the folder hold 10 bytes more, so this also shows that they are not counted.
  file(name("m", 'e', '0'), 4000, song_cache_max_bytes - 100);
  file(name("o", 'f', '0'), 3500, 1);
  prune(newest);
  EXPECT_TRUE(left().count(name("m", 'e', '0'))) << "exactly 256 MiB together fits";
  EXPECT_FALSE(left().count(name("o", 'f', '0'))) << "one byte more does not";
}

// A write killed half-way leaves its temporary file; the next prune removes
// it once it is a minute old, and counts it towards the size bound until then.
TEST_F(Prune, StaleTemporariesGoAndFreshOnesCount) {
  // Staleness is measured against the clock, so these times are set relative to now instead of
  // being small fixed numbers.
  const int64_t now = static_cast<int64_t>(::time(nullptr));
  const std::string cache = name("s", 'a', '0');
  file(cache + ".4242.7.tmp", now - 120, 1000);                  // a killed write
  file(cache + ".damaged", now - 120, 1000);                     // a damaged analysis moved aside
  file("htdemucs-0.safetensors.part-4242-1", now - 61, 1000);    // a killed write of the helper
  file(name("t", 'b', '0') + ".4243.1.tmp", now, song_cache_max_bytes - 50);  // a write going on
  file(name("o", 'f', '0'), now - 30, 100);
  // The written 10 bytes and the fresh temporary's 256 MiB - 50 leave 40 bytes under the bound,
  // too few for the 100-byte analysis.
  const fs::path written = file(name("n", 'd', '0'), now, 10);
  prune(written);
  EXPECT_EQ(left(), (std::set<std::string>{name("n", 'd', '0'), name("t", 'b', '0') + ".4243.1.tmp"}))
      << "stale temporaries went; the fresh one stayed and its bytes pushed the older analysis out";
}

TEST_F(Prune, EqualTimesKeepListingOrderAndNothingForOtherNames) {
  const fs::path odd = songs_ / "not-a-cache-name.json";
  write_text(odd, "x");
  for (int i = 0; i < 6; ++i) file(name("s", 'a', static_cast<char>('0' + i)), 1000);
  prune(odd);
  EXPECT_EQ(left().size(), 7u) << "a written file that is no cache name prunes nothing";
  prune(songs_ / name("s", 'a', '0'));
  // Four analyses and the odd file make five. With equal times the test does not say which three
  // of the others stay, only how many.
  EXPECT_EQ(left().size(), 5u) << "the written file and three of the other five stay";
  EXPECT_TRUE(left().count(name("s", 'a', '0')));
}

}  // namespace
}  // namespace qv::jobs
