/*
 * Tests the C query functions, and lanes directly, against small analysis documents with known
 * signals and events. The fixture writes one four-second document that the count, duration, voice
 * share and lane tests read by path, while the sampling and cache path tests build their own
 * input. Failing calls are checked twice: by the negative return and by the text that
 * qv_song_error gives right afterwards, before another call can replace it.
 */
#include "plugin/jobs/song_queries.h"

#include <sys/stat.h>

#include <cstring>
#include <filesystem>

#include "plugin/jobs/jobs_testing.h"
#include "plugin/jobs/quorvel_jobs.h"
#include "sound/moves/test_song.h"

namespace qv::jobs {
namespace {

using nlohmann::json;
using qvsound::testing::analysis_document;
using qvsound::testing::lane_values;
using testing::HomeTest;
using testing::write_text;

// The signals are constant, so a column's largest value is known wherever its samples fall. Kicks
// lie at 0, 0.5 and 1 s and the snare at 0.25 s, which puts the snare between two kicks once
// events are in time order.
class SongQueries : public HomeTest {
 protected:
  void SetUp() override {
    HomeTest::SetUp();
    auto constant = [](double v) { return lane_values(4.0, [v](double) { return v; }); };
    json doc = analysis_document(4.0, {{"mix", constant(0.5), {}},
                                       {"bass", constant(0.25), {}},
                                       {"vocals", constant(0.75), {}},
                                       {"kick", constant(0.0), {{0.0, 0.9}, {0.5, 0.8}, {1.0, 0.7}}},
                                       {"snare", constant(0.0), {{0.25, 0.6}}}});
    path_ = (songs_ / "doc.json").string();
    write_text(path_, doc.dump());
  }
  std::string path_;
};

TEST_F(SongQueries, CountsDurationAndShare) {
  int32_t kicks = -1, snares = -1;
  ASSERT_EQ(qv_song_counts(path_.c_str(), &kicks, &snares), 0) << qv_song_error();
  EXPECT_EQ(kicks, 3);
  EXPECT_EQ(snares, 1);
  EXPECT_EQ(qv_song_counts(path_.c_str(), nullptr, nullptr), 0) << "null pointers are skipped";
  EXPECT_EQ(qv_song_duration(path_.c_str()), 4.0);
  EXPECT_EQ(qv_song_voice_share(path_.c_str()), -2.0) << "no separated voice";

  // The rows below keep only the c_str() pointers, so these strings must outlive the table.
  const std::string missing = (songs_ / "none.json").string();
  const std::string folder = (songs_ / "folder.json").string();
  const std::string fifo = (songs_ / "fifo.json").string();
  std::filesystem::create_directory(folder);
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  struct Row {
    const char* path;
    std::string failure;
  } rows[] = {
      {nullptr, "no analysis path"},
      {"\xfe", "the analysis path is not UTF-8"},
      {missing.c_str(), "the song's analysis " + missing + " cannot be read: No such file or directory"},
      {folder.c_str(), "the song's analysis " + folder + " cannot be read: not a regular file"},
      // A FIFO without a writer is refused at once, not waited on.
      {fifo.c_str(), "the song's analysis " + fifo + " cannot be read: not a regular file"},
  };
  // Every bad path goes through all four analysis queries, which must report the same text because
  // they share one way of reading the path.
  for (const Row& r : rows) {
    EXPECT_EQ(qv_song_counts(r.path, &kicks, &snares), -1);
    EXPECT_EQ(std::string(qv_song_error()), r.failure);
    EXPECT_EQ(qv_song_duration(r.path), -1.0);
    EXPECT_EQ(std::string(qv_song_error()), r.failure);
    EXPECT_EQ(qv_song_voice_share(r.path), -1.0);
    EXPECT_EQ(std::string(qv_song_error()), r.failure);
    // One column needs five floats, one for each lane row.
    float lanes[5] = {};
    EXPECT_EQ(qv_song_lanes(r.path, 1, lanes, 0, nullptr, 0.0, 1.0, 1.0), -1);
    EXPECT_EQ(std::string(qv_song_error()), r.failure);
  }
}

TEST_F(SongQueries, LanesTakeEachColumnsLargestValueAndHitsInTheSpan) {
  const int columns = 4;
  // Filled with -1, a value the lanes never hold, so a cell the call leaves unwritten cannot pass
  // for a 0. The hits buffer has room for eight triples, matching the limit passed below.
  std::vector<float> lanes(5 * columns, -1.0f);
  std::vector<float> hits(3 * 8, -1.0f);
  // Two columns inside the song, two past its end (no samples there).
  const int32_t n = qv_song_lanes(path_.c_str(), columns, lanes.data(), 8, hits.data(), 0.0, 8.0, 1.0);
  ASSERT_EQ(n, 4) << qv_song_error();
  // Rows 2 to 4 only; the kick and snare rows come first and are not compared here.
  const float expected_rows[3] = {0.75f, 0.25f, 0.5f};  // voice, bass, mix
  for (int r = 2; r < 5; ++r) {
    for (int c = 0; c < columns; ++c) {
      // Eight seconds in four columns makes each 2 s wide, so columns 0 and 1 cover the 4 s song
      // and columns 2 and 3 stay at 0.
      const float want = c < 2 ? expected_rows[r - 2] : 0.0f;
      EXPECT_EQ(lanes[static_cast<size_t>(r * columns + c)], want) << "row " << r << " column " << c;
    }
  }
  EXPECT_EQ((std::vector<float>(hits.begin(), hits.begin() + 9)),
            (std::vector<float>{0.0f, 0.9f, 0.0f, 0.25f, 0.6f, 1.0f, 0.5f, 0.8f, 0.0f}))
      << "events in time order: kick, snare, kick";

  // The span is half-open: from 0 to 1 it holds the kicks at 0 and 0.5 and the snare at 0.25, but
  // not the kick at 1. With a limit of 2, the four hits of the whole song are cut to two.
  struct Row {
    double t0, t1;
    int32_t limit;
    int32_t hits;
    const char* why;
  } rows[] = {
      {0.0, 1.0, 8, 3, "a kick at t1 is left out, one at t0 is in"},
      {0.5, 1.0, 8, 1, "the span's own kick"},
      {0.0, 8.0, 2, 2, "the hit limit"},
      {0.0, 8.0, 0, 0, "a hit limit of 0"},
      {1.0, 1.0, 8, 0, "an empty span"},
  };
  for (const Row& r : rows) {
    // Refilled for each row, so the zeros expected for the empty span must come from this call and
    // not from an earlier one.
    std::fill(lanes.begin(), lanes.end(), -1.0f);
    EXPECT_EQ(qv_song_lanes(path_.c_str(), columns, lanes.data(), r.limit, hits.data(), r.t0, r.t1, 1.0), r.hits)
        << r.why;
    if (r.t0 == r.t1) {
      for (float v : lanes) EXPECT_EQ(v, 0.0f) << r.why;
    }
  }
  EXPECT_EQ(qv_song_lanes(path_.c_str(), 0, nullptr, 0, nullptr, 0, 4, 1), 0) << "columns 0 need no lanes";
  EXPECT_EQ(qv_song_lanes(path_.c_str(), columns, lanes.data(), 8, nullptr, 0, 4, 1), 0) << "no hits buffer";
}

// The counts and the lane buffer are checked before the path is looked at, so the rows with path
// "x" fail on their own argument and not on a file that cannot be read.
TEST_F(SongQueries, LaneArgumentChecks) {
  float cells[5];
  struct Row {
    int32_t columns;
    float* lanes;
    int32_t limit;
    const char* path;
    std::string failure;
  } rows[] = {
      {-1, cells, 0, "x", "a negative column count"},
      {1, cells, -1, "x", "a negative hit limit"},
      {1, nullptr, 0, "x", "no room for the lanes"},
      {1, cells, 0, nullptr, "no analysis path"},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(qv_song_lanes(r.path, r.columns, r.lanes, r.limit, nullptr, 0, 1, 1), -1);
    EXPECT_EQ(std::string(qv_song_error()), r.failure);
  }
}

TEST_F(SongQueries, SamplesPerColumnFollowTheColumnWidth) {
  // A mix lane that is 1 only on one 10 ms grid point: a column sampled once
  // at its middle misses it, one sampled 16 times over a wide span sees it.
  json doc = analysis_document(20.0, {{"mix", lane_values(20.0, [](double t) { return std::fabs(t - 2.02) < 1e-6 ? 1.0 : 0.0; }), {}}});
  const std::string p = (songs_ / "spike.json").string();
  write_text(p, doc.dump());
  // Parsed straight from the document, so lanes can be called without the C function or the file.
  auto timeline = qvsound::Timeline::from_json(doc);
  ASSERT_TRUE(timeline.ok());
  LanePicture narrow = lanes(*timeline, 10, 2.0, 2.05, 1.0);  // w = 5 ms: one sample at 2.0225
  LanePicture wide = lanes(*timeline, 1, 0.0, 10.0, 1.0);     // w = 10 s: 16 samples
  const auto at = timeline->sample(2.0225, 1.0);
  ASSERT_TRUE(at);
  // Cells lie row by row: row 4 is the mix, times 10 columns, plus column 4. That column's only
  // sample is at 2.0 + 4.5 * 0.005 = 2.0225.
  EXPECT_EQ(narrow.cells[4 * 10 + 4], static_cast<float>(at->get(qvsound::Sig::mix).value_or(0)));
  EXPECT_GT(narrow.cells[4 * 10 + 4], 0.0f) << "column 4 covers 2.02 ... 2.025";
  // Column 0 is sampled at 2.0025, too far from the peak at 2.02 to pick up any of it.
  EXPECT_EQ(narrow.cells[4 * 10 + 0], 0.0f);
  float sixteen = 0;
  for (int j = 0; j < 16; ++j) {
    // Repeats the sample times of the wide column: 10 s in 16 slices of 0.625 s, starting at
    // 0.3125. With a single column, the mix cell is simply index 4.
    const auto s = timeline->sample((j + 0.5) / 16 * 10.0, 1.0);
    sixteen = std::max(sixteen, static_cast<float>(s->get(qvsound::Sig::mix).value_or(0)));
  }
  EXPECT_EQ(wide.cells[4], sixteen);
}

TEST_F(SongQueries, CachePathIsNeverCut) {
  const std::string song = (home_ / "Track.wav").string();
  write_text(song, "x");
  char buffer[1024];
  const int32_t n = qv_song_cache_path(song.c_str(), nullptr, buffer, sizeof buffer);
  ASSERT_GT(n, 0) << qv_song_error();
  EXPECT_EQ(static_cast<size_t>(n), std::strlen(buffer));
  EXPECT_EQ(fs::path(buffer).parent_path(), songs_);
  // Exactly the length plus the NUL, the smallest buffer that must be accepted; the first row
  // below offers one byte less and must fail.
  std::vector<char> exact(static_cast<size_t>(n) + 1);
  EXPECT_EQ(qv_song_cache_path(song.c_str(), nullptr, exact.data(), n + 1), n) << "length + 1 fits";
  struct Row {
    const char* song;
    const char* settings;
    char* buffer;
    int32_t capacity;
    std::string failure;
  } rows[] = {
      {song.c_str(), nullptr, exact.data(), n, "the cache path does not fit"},
      {song.c_str(), nullptr, nullptr, 100, "the cache path does not fit"},
      {song.c_str(), nullptr, exact.data(), -1, "the cache path does not fit"},
      {song.c_str(), "[", buffer, 1024, ""},
      {nullptr, nullptr, buffer, 1024, "no song path"},
      {"/no/such.wav", nullptr, buffer, 1024, "the song /no/such.wav cannot be read: No such file or directory"},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(qv_song_cache_path(r.song, r.settings, r.buffer, r.capacity), -1);
    // An empty failure marks the row with broken JSON, where only the start of the message is
    // fixed. Searching with rfind from position 0 can match at the very beginning only, so it
    // works as a prefix test.
    if (r.failure.empty()) {
      EXPECT_EQ(std::string(qv_song_error()).rfind("the song settings are not JSON: ", 0), 0u) << qv_song_error();
    } else {
      EXPECT_EQ(std::string(qv_song_error()), r.failure);
    }
  }
}

}  // namespace
}  // namespace qv::jobs
