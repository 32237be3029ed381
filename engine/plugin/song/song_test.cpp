/*
 * Runs the song binding and the analysis cache on real files, in a temporary cache root made anew
 * for each test. The fixture writes analysis documents into that root's Songs folder and hands the
 * root to `sound_from`, so the home folder's cache plays no part. Failures are mostly compared by
 * their full text, which makes the wording part of what is tested. The cache belongs to the
 * process and outlives the fixture, so read counts are compared as differences and entries left by
 * earlier tests have to be allowed for.
 */
#include "plugin/song/song.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <sys/stat.h>
#include <filesystem>
#include <fstream>
#include <string>
#include <algorithm>

#include "sound/moves/test_song.h"

namespace qv {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using qvsound::testing::analysis_document;
using qvsound::testing::lane_values;

// One lane that rises by 0.1 per second, so the values depend on time and a different lane of the
// same length can be told from it.
json doc_of(double duration) {
  return analysis_document(duration, {{"mix", lane_values(duration, [](double t) { return t / 10; }), {}}});
}

// A cache root of its own per test, with a Songs folder.
class SongTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process number keeps test processes that run side by side apart, and the test name does
    // so for tests within one process.
    root_ = fs::temp_directory_path() /
            ("qv_song_" + std::to_string(::getpid()) + "_" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Clears what an aborted run with the same process number and test name may have left.
    fs::remove_all(root_);
    fs::create_directories(root_ / "Songs");
  }
  void TearDown() override { fs::remove_all(root_); }

  std::string write(const fs::path& file, const std::string& text) {
    fs::create_directories(file.parent_path());
    // The stream is a temporary, closed at the end of this statement, so the file is complete on
    // disk before its path is returned.
    std::ofstream(file, std::ios::binary) << text;
    return file.string();
  }
  std::string song(const std::string& name, double duration = 4.0) {
    return write(root_ / "Songs" / name, doc_of(duration).dump());
  }
  // Passes the root explicitly; the overload without it would look up HOME.
  Result<std::optional<Sound>> read(const json& sound) { return sound_from(&sound, root_); }

  fs::path root_;
};

// Spells out the system's text for a missing file instead of asking the system for it, so a change
// of wording shows up here.
std::string missing_text(const std::string& path) {
  return "the song's analysis " + path + " cannot be read: No such file or directory";
}

TEST_F(SongTest, AbsentOrNonObjectIsNoSound) {
  auto none = sound_from(nullptr, root_);
  ASSERT_TRUE(none.ok());
  EXPECT_FALSE(none->has_value());
  // `json(nullptr)` is a value that is present and null, unlike the null pointer above that stands
  // for an absent member; both mean no sound.
  for (const json& v : {json(5), json::array(), json("x"), json(nullptr)}) {
    auto r = read(v);
    ASSERT_TRUE(r.ok()) << v.dump();
    EXPECT_FALSE(r->has_value()) << v.dump();
  }
}

TEST_F(SongTest, FailuresInStepOrder) {
  // A valid file, so the rows that name it get past the analysis step and can fail only on the
  // frame rate.
  const std::string path = song("a.json");
  struct Case {
    json sound;
    std::string message;
    const char* why;
  } cases[] = {
      {{{"fps", 30}}, "the sound names no analysis", "no analysis form"},
      {json::object(), "the sound names no analysis", "the analysis is checked before the frame rate"},
      {{{"analysisPath", path}}, "the sound has no frame rate", "fps missing"},
      {{{"analysisPath", path}, {"fps", 0}}, "the sound has no frame rate", "fps must be above 0"},
      {{{"analysisPath", path}, {"fps", "30"}}, "the sound has no frame rate", "a text is not a number"},
      {{{"analysisPath", path}, {"fps", -5}}, "the sound has no frame rate", "negative"},
      {{{"analysis", {{"lanes", 1}}}, {"fps", 30}}, "not a Quorvel sound analysis", "inline reader's failure"},
      {{{"analysisPath", 5}, {"fps", 30}}, "the sound names no analysis", "a path that is not a text"},
  };
  // Rows with several things wrong pin the order of checks: an empty object lacks both analysis
  // and frame rate, and the analysis is what gets reported.
  for (const Case& c : cases) {
    auto r = read(c.sound);
    ASSERT_FALSE(r.ok()) << c.why;
    EXPECT_EQ(r.message(), c.message) << c.why;
  }
}

TEST_F(SongTest, FpsRateOffsetEnd) {
  const std::string path = song("b.json", 4.0);
  // The clip keeps at least 0.05 s of the song. Offset 10 in a 4 s song is pulled back to 4 - 0.05
  // = 3.95, and an end of 0.5 before offset 1 moves to 1 + 0.05 = 1.05.
  struct Case {
    json extra;
    double fps, rate, offset, end_offset;
    const char* why;
  } cases[] = {
      {{{"fps", 240}}, 120, 1, 0, 4, "fps clamps to 120"},
      {{{"fps", 0.5}}, 1, 1, 0, 4, "fps clamps to 1"},
      {{{"fps", 30}, {"rate", -2}}, 30, 2, 0, 4, "the rate's magnitude"},
      {{{"fps", 30}, {"rate", 0}}, 30, 1, 0, 4, "rate 0 plays at 1"},
      {{{"fps", 30}, {"rate", 100}}, 30, 16, 0, 4, "rate clamps to 16"},
      {{{"fps", 30}, {"offset", 10}}, 30, 1, 3.95, 4, "offset clamps 0.05 s before the end"},
      {{{"fps", 30}, {"offset", 1}, {"end", 0.5}}, 30, 1, 1, 1.05, "end before offset"},
  };
  for (const Case& c : cases) {
    json j = c.extra;
    j["analysisPath"] = path;
    auto r = read(j);
    ASSERT_TRUE(r.ok()) << r.message();
    ASSERT_TRUE(r->has_value());
    // The first star opens the result, the second the optional inside it; both were asserted just
    // above.
    const Sound& s = **r;
    // Clamping returns the input or a limit unchanged, so the frame rate compares exactly; the
    // clip's values come out of arithmetic and are compared with a small tolerance.
    EXPECT_EQ(s.fps, c.fps) << c.why;
    EXPECT_DOUBLE_EQ(s.song->clip.playback_rate, c.rate) << c.why;
    EXPECT_DOUBLE_EQ(s.song->clip.offset_sec, c.offset) << c.why;
    EXPECT_DOUBLE_EQ(s.song->clip.end_offset_sec, c.end_offset) << c.why;
  }
}

TEST_F(SongTest, SongDurationAndKey) {
  const std::string path = song("c.json", 4.0);
  struct Case {
    json duration;
    double expected;
    const char* why;
  } cases[] = {
      {0, 4, "0 uses the timeline's own length"},
      {"9", 4, "a text uses the timeline's own length"},
      {7.5, 7.5, "a finite positive value is taken"},
  };
  for (const Case& c : cases) {
    // The file is the same for every row, so a duration of 4 can come only from the timeline and
    // 7.5 only from the document.
    auto r = read({{"analysisPath", path}, {"fps", 30}, {"songDuration", c.duration}});
    ASSERT_TRUE(r.ok()) << r.message();
    EXPECT_EQ((*r)->song->song_duration, c.expected) << c.why;
  }
  // `b` differs from `a` in the origin alone and `c` in the sensitivity alone, so each key
  // comparison below tests one value.
  auto a = read({{"analysisPath", path}, {"fps", 30}, {"origin", 2}, {"sensitivity", 1.5}});
  auto b = read({{"analysisPath", path}, {"fps", 30}, {"origin", 3}, {"sensitivity", 1.5}});
  auto c = read({{"analysisPath", path}, {"fps", 30}, {"origin", 2}, {"sensitivity", 2}});
  ASSERT_TRUE(a.ok() && b.ok() && c.ok());
  EXPECT_EQ((*a)->origin, 2);
  EXPECT_EQ((*a)->song->sensitivity, 1.5);
  // `rfind` with position 0 can match only at the start, so this is a prefix test that does not
  // scan the whole key.
  EXPECT_EQ((*a)->key.rfind(path + "@", 0), 0u) << (*a)->key;
  EXPECT_NE((*a)->key.find("|4|"), std::string::npos) << (*a)->key;
  // The key ends with the sensitivity and then the frame rate; "|1.5|30" is seven characters long,
  // hence the 7.
  EXPECT_EQ((*a)->key.substr((*a)->key.size() - 7), "|1.5|30") << (*a)->key;
  EXPECT_EQ((*a)->key, (*b)->key) << "the origin is not part of the key";
  EXPECT_NE((*a)->key, (*c)->key) << "the sensitivity is";
  // Compares pointers, not contents: the second read must be served from the cache.
  EXPECT_EQ((*a)->song->timeline, (*b)->song->timeline) << "one parsed timeline shared";
}

TEST_F(SongTest, InlineAnalysisKey) {
  auto r = read({{"analysis", doc_of(2.0)}, {"fps", 25}});
  ASSERT_TRUE(r.ok()) << r.message();
  const auto& t = *(*r)->song->timeline;
  // The duration 2.0 is written as "2", and with a single lane in the document that lane's value
  // count is the total in the key.
  EXPECT_EQ((*r)->key.rfind("inline " + t.engine + " 2 " + std::to_string(t.lanes[0].values.size()) + "|", 0), 0u)
      << (*r)->key;
}

TEST_F(SongTest, AnalysisPathConfinedToSongsFolder) {
  const std::string good = song("inside.json");
  const std::string outside = write(root_ / "elsewhere" / "x.json", doc_of(3).dump());
  fs::create_directories(root_ / "Songs" / "sub");
  // The link's own name lies inside the folder and its target outside, so a check of the name
  // alone would let it through.
  fs::create_symlink(outside, root_ / "Songs" / "link.json");
  // Joining paths does not collapse "..", so the dots reach the reader as written.
  const std::string dotted = (root_ / "Songs" / ".." / "elsewhere" / "x.json").string();
  const std::string relative = fs::relative(outside, fs::current_path()).string();
  struct Case {
    std::string path;
    bool ok;
    const char* why;
  } cases[] = {
      {good, true, "a regular file in the folder"},
      {(root_ / "Songs" / "sub" / ".." / "inside.json").string(), true, "dots that stay inside"},
      {outside, false, "a file outside the folder"},
      {dotted, false, "dots that climb out"},
      {(root_ / "Songs" / "link.json").string(), false, "a link that points outside"},
      {(root_ / "Songs" / "sub").string(), false, "a folder is not a file"},
      {(root_ / "Songs").string(), false, "the folder itself"},
      {(root_ / "Songs" / "nothing.json").string(), false, "a missing file"},
      {relative, false, "a relative path to the outside"},
      {"/etc/passwd", false, "a system file"},
      {"", false, "the empty path"},
  };
  for (const Case& c : cases) {
    auto r = read({{"analysisPath", c.path}, {"fps", 30}});
    EXPECT_EQ(r.ok(), c.ok) << c.why << ": " << (r.ok() ? "" : r.message());
    if (!c.ok && !r.ok()) {
      // The message repeats the path as the document gave it, not the resolved one, and is the
      // same whether or not the file exists.
      EXPECT_EQ(r.message(), missing_text(c.path)) << c.why;
    }
  }
  const json bound = {{"analysisPath", good}, {"fps", 30}};
  // `good` was read by the loop above and is probably still cached; the refusal shows that
  // confinement is decided before the cache is asked.
  auto no_home = sound_from(&bound, std::nullopt);
  ASSERT_FALSE(no_home.ok());
  EXPECT_EQ(no_home.message(), missing_text(good)) << "without a cache root nothing is read";
}

TEST_F(SongTest, CacheReadsOnceUntilTouched) {
  const std::string path = song("d.json");
  // The counter runs for the whole process, so only the difference from here on means anything.
  const uint64_t before = analysis_cache_info().reads;
  auto a = analysis_at(path);
  auto b = analysis_at(path);
  ASSERT_TRUE(a.ok() && b.ok());
  EXPECT_EQ(analysis_cache_info().reads, before + 1) << "an unchanged file is read once";
  // Equal pointers: both calls hand out the same parsed timeline.
  EXPECT_EQ(*a, *b);
  // Five seconds is a step that file systems with coarse time stamps record too. The content stays
  // the same, so the stamp alone causes the second read.
  auto later = fs::last_write_time(path) + std::chrono::seconds(5);
  fs::last_write_time(path, later);
  auto c = analysis_at(path);
  ASSERT_TRUE(c.ok());
  EXPECT_EQ(analysis_cache_info().reads, before + 2) << "a new modification time reads again";
  // `a` still holds the old timeline, so its memory cannot be reused and the new one is certain to
  // have another address.
  EXPECT_NE(*a, *c);
}

TEST_F(SongTest, RewrittenFileOfSameDurationGetsNewKey) {
  // A voice merge rewrites the analysis with the same duration and often the
  // same size; players keyed on the old file must not keep its lanes.
  const std::string path = song("same.json", 4.0);
  const json bound = {{"analysisPath", path}, {"fps", 30}};
  auto first = read(bound);
  ASSERT_TRUE(first.ok()) << first.message();
  const auto old_time = fs::last_write_time(path);
  // Falls from 0.9 where the first document rises from 0; over 4 s the two do not meet (0.5
  // against 0.4 at the end), so the lanes can be told apart.
  json other = analysis_document(4.0, {{"mix", lane_values(4.0, [](double t) { return 0.9 - t / 10; }), {}}});
  const std::string tmp = path + ".new";
  write(tmp, other.dump());
  // The new file exists beside the old one before the rename, so it has an inode of its own.
  // Writing over the old file in place would keep the inode, and with the time restored below the
  // stamp could be unchanged.
  fs::rename(tmp, path);
  fs::last_write_time(path, old_time);  // the same time stamp: only the file's identity differs
  auto second = read(bound);
  ASSERT_TRUE(second.ok()) << second.message();
  // The path, duration and clip settings are equal, so the difference comes from the stamp within
  // the key.
  EXPECT_NE((*first)->key, (*second)->key);
  EXPECT_NE((*first)->song->timeline, (*second)->song->timeline) << "the new document is read";
  EXPECT_NE((*first)->song->timeline->lanes[0].values, (*second)->song->timeline->lanes[0].values);
}

TEST_F(SongTest, AFifoIsRefusedWithoutWaitingAndHoldsUpNoOtherSong) {
  // A FIFO without a writer would block its reader for ever: it is refused
  // at once, and another song loads meanwhile.
  const fs::path fifo = root_ / "Songs" / "slow.json";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string fast = song("fast.json");
  // Calls `analysis_at` directly because `sound_from` would refuse the FIFO in `confined_analysis`
  // and never reach the loading step under test.
  auto slow = std::async(std::launch::async, [&] { return analysis_at(fifo.string()); });
  auto quick = std::async(std::launch::async, [&] { return analysis_at(fast); });
  // A bounded wait reports a blocked load as a failed check here, before `get` would wait without
  // limit.
  ASSERT_EQ(quick.wait_for(std::chrono::seconds(20)), std::future_status::ready)
      << "a read in progress blocked the cache";
  EXPECT_TRUE(quick.get().ok());
  ASSERT_EQ(slow.wait_for(std::chrono::seconds(20)), std::future_status::ready) << "the FIFO was waited on";
  // `get` may be called once per future, so the result is kept for both checks.
  auto read_slow = slow.get();
  ASSERT_FALSE(read_slow.ok());
  EXPECT_EQ(read_slow.message(), "the song's analysis " + fifo.string() + " cannot be read: not a regular file");
}

TEST_F(SongTest, CacheKeepsEightMostRecent) {
  std::vector<std::string> paths;
  for (int i = 0; i < 9; ++i) paths.push_back(song("e" + std::to_string(i) + ".json"));
  // Loads in index order, which makes the first path the least recently used. Entries from earlier
  // tests are older still and leave before any of these nine.
  for (const auto& p : paths) ASSERT_TRUE(analysis_at(p).ok());
  auto info = analysis_cache_info();
  // Nine loads against a capacity of eight: the ninth store raises the count past the limit and
  // one entry goes.
  EXPECT_EQ(info.paths.size(), 8u);
  EXPECT_EQ(std::count(info.paths.begin(), info.paths.end(), paths[0]), 0) << "the least recently used left";
  for (int i = 1; i < 9; ++i) EXPECT_EQ(std::count(info.paths.begin(), info.paths.end(), paths[i]), 1) << i;
}

TEST_F(SongTest, ReadFailures) {
  const std::string missing = (root_ / "Songs" / "none.json").string();
  auto r = analysis_at(missing);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.message(), missing_text(missing));

  const std::string bad = write(root_ / "Songs" / "bad.json", "not json");
  auto b = analysis_at(bad);
  ASSERT_FALSE(b.ok());
  // Checks the prefix only, since what follows is the JSON reader's own wording.
  EXPECT_EQ(b.message().rfind("the song's analysis " + bad + " is not JSON: ", 0), 0u) << b.message();

  // Valid JSON that is no analysis: it passes the parser and fails in the timeline reader, whose
  // message is handed on without the path.
  const std::string other = write(root_ / "Songs" / "other.json", "{\"lanes\": []}");
  auto o = analysis_at(other);
  ASSERT_FALSE(o.ok());
  EXPECT_EQ(o.message(), "not a Quorvel sound analysis");
}

}  // namespace
}  // namespace qv
