/*
 * Drives song jobs through the C functions, with the decoder and the failure reporter replaced by
 * hooks. A gate inside the decoder holds a job while it decodes, so that a test can join it, leave
 * it or remove its file at a known moment, then open the gate and watch the end. Listeners only
 * count or record their calls; outcomes are read by polling the job's state. The memo and the job
 * registry outlive each test, so the setup empties the memo and each test leaves the jobs it
 * started.
 */
#include "plugin/jobs/song_jobs.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "plugin/jobs/job_hooks.h"
#include "plugin/jobs/jobs_testing.h"
#include "plugin/jobs/quorvel_jobs.h"
#include "plugin/jobs/song_cache.h"
#include "sound/analysis/song_fixtures.h"
#include "sound/document/document.h"
#include "sound/voice/voice.h"

namespace qv::jobs {
namespace {

using nlohmann::json;
using testing::eventually;
using testing::HomeTest;
using testing::read_text;
using testing::write_text;

// Kept for the whole process: job threads may still copy it while it exits.
const qvsound::test::Song& short_song() {
  // A function-local static is built once even when several threads ask for it first, as a job
  // thread and the test may.
  static const qvsound::test::Song* song = [] {
    qvsound::test::SongSpec spec;
    spec.seconds = 3.0;
    spec.rate = 24000.0;
    return new qvsound::test::Song(qvsound::test::make_song(spec));
  }();
  return *song;
}

// A decoder that gives the short song once the test opens its gate, so a
// job can be caught while it decodes.
struct Gate {
  std::mutex mutex;
  std::condition_variable cv;
  bool open = false;
  // Counts the decodes that began and never goes down; left follows it once they pass the gate.
  // The two are equal when nobody waits, also before the first decode.
  int inside = 0;
  int left = 0;
  std::string failure;  // non-empty: the decoder fails with it
  bool fault = false;   // the decoder throws
  bool silent = false;  // the decoder gives no channel
  bool uneven = false;  // the decoder's second channel is a sample short

  // The gate stays open afterwards, so later decodes in the same test pass without waiting.
  void release() {
    std::lock_guard lock(mutex);
    open = true;
    cv.notify_all();
  }
  int entered() {
    std::lock_guard lock(mutex);
    return inside;
  }
  bool all_left() {
    std::lock_guard lock(mutex);
    return left == inside;
  }
  Result<qvsound::Decoded> decode() {
    std::unique_lock lock(mutex);
    inside += 1;
    // Waiting gives up the mutex, so several jobs can stand at the gate together. After 60 seconds
    // the decode goes on regardless, so a test that never opens the gate cannot hang the run.
    cv.wait_for(lock, std::chrono::seconds(60), [this] { return open; });
    // Counted before the throw and the early return below, so all_left also holds for decodes that
    // fail.
    left += 1;
    if (fault) throw std::runtime_error("decoder broke");
    if (!failure.empty()) return make_error(ErrorKind::invalid, failure);
    qvsound::Decoded d;
    if (!silent) d.channels = short_song().channels;
    if (uneven && d.channels.size() > 1) d.channels[1].pop_back();
    d.sample_rate = static_cast<uint32_t>(short_song().rate);
    return d;
  }
};

// Counts the calls of one listener.
struct Heard {
  // Atomic because the job thread counts while the test reads.
  std::atomic<int> calls{0};
  static void call(void* user) { static_cast<Heard*>(user)->calls += 1; }
};

// Every call of one listener with the state and progress of its job as it
// found them; a listener that leaves at the first progress of the analysis
// leaves from within that call.
struct Followed {
  // The callback can run on the job thread before the start has returned its id to the test, so it
  // has to wait until the id is here.
  std::atomic<int32_t> id{0};
  bool leave_in_analysis = false;
  std::mutex mutex;
  std::vector<std::pair<int32_t, float>> seen;
  static void call(void* user) {
    auto* f = static_cast<Followed*>(user);
    while (f->id.load() == 0) std::this_thread::yield();  // set as the start returns
    float progress = -1;
    char text[8];
    const int32_t state = qv_song_analyze_state(f->id, &progress, text, sizeof text);
    {
      std::lock_guard lock(f->mutex);
      f->seen.emplace_back(state, progress);
    }
    // The bounds shut out the first report of 0.05 and the 0.9 after the preparation, so leaving
    // happens in the middle of prepare_song. It can be done from within the callback because the
    // job thread holds no lock while calling.
    if (f->leave_in_analysis && state == 0 && progress > 0.05f && progress < 0.9f) qv_song_analyze_leave(f->id, f);
  }
  std::vector<std::pair<int32_t, float>> calls() {
    std::lock_guard lock(mutex);
    return seen;
  }
};

class SongJobs : public HomeTest {
 protected:
  void SetUp() override {
    HomeTest::SetUp();
    ASSERT_TRUE(short_song().error.empty()) << short_song().error;
    // The memo belongs to the process, and a song left in it by an earlier test would skip the
    // decoder and its gate.
    forget_memo_for_tests();
    JobHooks hooks;
    // Shared with job threads that may outlive the test.
    hooks.decode = [gate = gate_](const std::string&, std::optional<std::string_view>) { return gate->decode(); };
    hooks.report = [reports = reports_](const std::string& code, const std::string& area) {
      std::lock_guard lock(reports->mutex);
      reports->codes.push_back(code + "/" + area);
    };
    set_job_hooks_for_tests(std::move(hooks));
    song_ = (home_ / "Song One.wav").string();
    // The replaced decoder ignores the content, but the file must exist: its size and time go into
    // the song hash.
    write_text(song_, "RIFF stand-in");
  }
  void TearDown() override {
    // A test may end with its gate still closed; without this, its job would sit out the 60
    // seconds.
    gate_->release();
    // Jobs whose listeners left end at their next cancel point, right after
    // decoding; let them get there before the next test or the exit.
    eventually([&] { return gate_->all_left(); });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    set_job_hooks_for_tests({});
    HomeTest::TearDown();
  }
  // The file the plugin itself picks for this song and these settings; null settings mean the
  // defaults.
  std::string analysis_for(const std::string& song, const char* settings = nullptr) {
    char buffer[4096];
    EXPECT_GT(qv_song_cache_path(song.c_str(), settings, buffer, sizeof buffer), 0) << qv_song_error();
    return buffer;
  }
  int32_t state(int32_t id, std::string* text = nullptr, float* progress = nullptr) {
    char buffer[4096] = "";
    int32_t s = qv_song_analyze_state(id, progress, buffer, sizeof buffer);
    if (text) *text = buffer;
    return s;
  }
  // True for any state but running, including -1 for a job that is gone, so tests check the state
  // afterwards. The state changes before the listeners get their last call, which is why call
  // counts need a wait of their own.
  bool ends(int32_t id) {
    return eventually([&] { return state(id) != 0; });
  }
  std::vector<std::string> reports() {
    std::lock_guard lock(reports_->mutex);
    return reports_->codes;
  }
  void forget_reports() {
    std::lock_guard lock(reports_->mutex);
    reports_->codes.clear();
  }

  struct Reports {
    std::mutex mutex;
    std::vector<std::string> codes;
  };
  // Held by shared pointers because the hooks, and with them job threads, may use both after the
  // fixture is destroyed.
  std::shared_ptr<Gate> gate_ = std::make_shared<Gate>();
  std::shared_ptr<Reports> reports_ = std::make_shared<Reports>();
  std::string song_;
};

TEST_F(SongJobs, SameKeyJoinsAndBothListenersHearEveryStep) {
  const std::string analysis = analysis_for(song_);
  const uint64_t decoded = songs_decoded_for_tests();
  Followed a, b;
  a.id = qv_song_analyze_start(song_.c_str(), nullptr, analysis.c_str(), &Followed::call, &a);
  ASSERT_GE(a.id, 1) << qv_song_error();
  // Null settings and "{}" normalise to the same text, so this start must join the running job.
  b.id = qv_song_analyze_start(song_.c_str(), "{}", analysis.c_str(), &Followed::call, &b);
  const int32_t first = a.id;
  EXPECT_EQ(b.id.load(), first) << "one job for one key";
  EXPECT_TRUE(b.calls().empty()) << "no listener is called within the start";
  gate_->release();
  ASSERT_TRUE(ends(first));
  std::string text;
  float progress = 0;
  EXPECT_EQ(state(first, &text, &progress), 1);
  EXPECT_EQ(text, analysis);
  EXPECT_EQ(progress, 1.0f);
  const auto ended = [](Followed& f) { return !f.calls().empty() && f.calls().back().first == 1; };
  ASSERT_TRUE(eventually([&] { return ended(a) && ended(b); }));
  const std::vector<std::pair<int32_t, float>> heard_a = a.calls(), heard_b = b.calls();
  EXPECT_EQ(heard_a.front(), std::make_pair(0, 0.05f));
  EXPECT_EQ(heard_a.back(), std::make_pair(1, 1.0f)) << "the end";
  EXPECT_EQ(std::count(heard_a.begin(), heard_a.end(), std::make_pair(0, 0.9f)), 1) << "the analysis starts once";
  // b joined while the song decoded: it hears every step a does from there.
  const bool missed_start = heard_b.size() + 1 == heard_a.size() && heard_a.front().second == 0.05f;
  // The second listener may have joined after the 0.05 report, so it hears either every call or
  // exactly one fewer.
  EXPECT_TRUE(heard_b.size() == heard_a.size() || missed_start) << heard_a.size() << " and " << heard_b.size();
  // Compares the second listener's calls with the tail of the first's: if the first heard 12 and
  // the second 11, with the last 11 of them. The minimum keeps the start of that range inside the
  // list even when the size check above has failed.
  EXPECT_TRUE(std::equal(heard_b.begin(), heard_b.end(), heard_a.end() - static_cast<std::ptrdiff_t>(
                                                                            std::min(heard_a.size(), heard_b.size()))))
      << "b hears a's steps";
  for (const auto* heard : {&heard_a, &heard_b}) {
    for (std::size_t k = 1; k < heard->size(); ++k) {
      // State and progress are read together under one lock, so neither may ever step back between
      // two calls.
      EXPECT_GE((*heard)[k].first, (*heard)[k - 1].first) << "call " << k;
      EXPECT_GE((*heard)[k].second, (*heard)[k - 1].second) << "call " << k;
    }
  }
  auto doc = qvsound::read_document_text(read_text(analysis));
  ASSERT_TRUE(doc.ok());
  EXPECT_EQ((*doc)["engine"], "quorvel-frequency-response-v2-hpss");

  Heard c;
  const int32_t again = qv_song_analyze_start(song_.c_str(), nullptr, analysis.c_str(), &Heard::call, &c);
  EXPECT_NE(again, first) << "a finished job is never joined";
  ASSERT_TRUE(ends(again));
  // On a memo hit the calls are 0.05, 0.9 and 1.0, then one more for the end.
  ASSERT_TRUE(eventually([&] { return c.calls == 4; }));
  EXPECT_EQ(songs_decoded_for_tests(), decoded + 1) << "the memo holds the song";
  qv_song_analyze_leave(first, &a);
  // A finished job can still be read until its last listener leaves.
  EXPECT_EQ(state(first), 1) << "b still listens";
  qv_song_analyze_leave(first, &b);
  EXPECT_EQ(state(first), -1) << "the last listener forgot the job";
  qv_song_analyze_leave(again, &c);
}

TEST_F(SongJobs, ReleaseAndVoiceNameOtherFilesButShareTheMemo) {
  const std::string plain = analysis_for(song_);
  const std::string slow = analysis_for(song_, "{\"release\":400}");
  EXPECT_NE(plain, slow);
  gate_->release();
  const uint64_t decoded = songs_decoded_for_tests();
  ASSERT_EQ(qv_song_analyze(song_.c_str(), nullptr, plain.c_str(), nullptr), 0) << qv_song_error();
  Heard h;
  const int32_t id = qv_song_analyze_start(song_.c_str(), "{\"release\":400}", slow.c_str(), &Heard::call, &h);
  ASSERT_TRUE(ends(id));
  EXPECT_EQ(state(id), 1);
  // The synchronous call filled the memo, and its key leaves out the release, so the job reuses
  // that preparation although it writes another file.
  EXPECT_EQ(songs_decoded_for_tests(), decoded + 1) << "only the release changed";
  ASSERT_TRUE(eventually([&] { return h.calls == 4; })) << "0.05, 0.9, 1.0 and the end on a memo hit";
  EXPECT_NE(read_text(plain), read_text(slow));
  qv_song_analyze_leave(id, &h);
}

TEST_F(SongJobs, SynchronousProgressAndArgumentChecks) {
  gate_->release();
  const std::string analysis = analysis_for(song_);
  float progress = 0;
  // Blank settings count as none, like null.
  ASSERT_EQ(qv_song_analyze(song_.c_str(), "  ", analysis.c_str(), &progress), 0) << qv_song_error();
  EXPECT_EQ(progress, 1.0f);
  struct Row {
    const char* song;
    const char* settings;
    const char* analysis;
    std::string failure;
  } rows[] = {
      {nullptr, nullptr, "a.json", "no song path"},
      {"\xff.wav", nullptr, "a.json", "the song path is not UTF-8"},
      {"s.wav", nullptr, nullptr, "no analysis path"},
      {"s.wav", nullptr, "\xc3", "the analysis path is not UTF-8"},
      {"s.wav", "\xff", "a.json", "the song settings is not UTF-8"},
      {"s.wav", "[]", "a.json", "the song settings are not a JSON object"},
      {nullptr, "[]", nullptr, "no song path"},
  };
  // Both entry points use the same checks, so each row must give the same text from either. The
  // last row has three bad arguments and shows that the song is looked at first.
  for (const Row& r : rows) {
    EXPECT_EQ(qv_song_analyze(r.song, r.settings, r.analysis, nullptr), -1);
    EXPECT_EQ(std::string(qv_song_error()), r.failure);
    EXPECT_EQ(qv_song_analyze_start(r.song, r.settings, r.analysis, nullptr, nullptr), -1);
    EXPECT_EQ(std::string(qv_song_error()), r.failure);
  }
  std::string other_thread = "unset";
  // A new thread starts with an empty text of its own, whatever failed on this one.
  std::thread([&] { other_thread = qv_song_error(); }).join();
  EXPECT_EQ(other_thread, "") << "failure texts are per thread";
}

TEST_F(SongJobs, LeavingTheLastListenerCancelsAndWritesNothing) {
  const std::string analysis = analysis_for(song_);
  Heard a, b;
  const int32_t id = qv_song_analyze_start(song_.c_str(), nullptr, analysis.c_str(), &Heard::call, &a);
  ASSERT_GE(id, 1);
  ASSERT_EQ(qv_song_analyze_start(song_.c_str(), nullptr, analysis.c_str(), &Heard::call, &b), id);
  // Once the decoder is entered, the 0.05 report is over and the job stands at the gate, so no
  // call can come between here and the release.
  ASSERT_TRUE(eventually([&] { return gate_->entered() == 1; }));
  Heard stranger;
  qv_song_analyze_leave(id, &stranger);
  EXPECT_EQ(state(id), 0) << "a user that is no listener changes nothing";
  // One of two listeners leaves, so the job must go on running.
  qv_song_analyze_leave(id, &a);
  EXPECT_EQ(state(id), 0);
  const int before = b.calls;
  qv_song_analyze_leave(id, &b);
  EXPECT_EQ(state(id), -1);
  gate_->release();
  // The job ends at its next cancel point, telling nobody.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(b.calls, before);
  EXPECT_FALSE(fs::exists(analysis));
  EXPECT_TRUE(reports().empty());
}

TEST_F(SongJobs, ProgressRisesWhileTheSongIsAnalysedAndACancelThereStopsIt) {
  const std::string analysis = analysis_for(song_);
  gate_->release();
  Followed f;
  f.id = qv_song_analyze_start(song_.c_str(), nullptr, analysis.c_str(), &Followed::call, &f);
  ASSERT_GE(f.id, 1) << qv_song_error();
  ASSERT_TRUE(ends(f.id));
  ASSERT_TRUE(eventually([&] { return !f.calls().empty() && f.calls().back().first == 1; }));
  const std::vector<std::pair<int32_t, float>> seen = f.calls();
  EXPECT_EQ(seen.front().second, 0.05f);
  EXPECT_EQ(seen.back(), std::make_pair(1, 1.0f)) << "the end";
  std::size_t between = 0;
  for (std::size_t k = 1; k < seen.size(); ++k) {
    EXPECT_GE(seen[k].second, seen[k - 1].second) << "call " << k;
    // Counts only the shares reported by the preparation itself: strictly above the first report
    // and below the 0.9 that follows it.
    if (seen[k].second > 0.05f && seen[k].second < 0.9f) ++between;
  }
  EXPECT_GE(between, 3u) << "the bar moves while the song decodes and the stages run";
  EXPECT_TRUE(std::any_of(seen.begin(), seen.end(), [](const auto& c) { return c.second == 0.9f; }));
  qv_song_analyze_leave(f.id, &f);

  // Leaving at the first step of the analysis cancels it there: nothing is
  // written, nothing kept, nobody told.
  forget_memo_for_tests();
  // The first half wrote this file; it has to go, or the check that nothing is written would prove
  // nothing.
  fs::remove(analysis);
  const uint64_t decoded = songs_decoded_for_tests();
  Followed leaving;
  leaving.leave_in_analysis = true;
  leaving.id = qv_song_analyze_start(song_.c_str(), nullptr, analysis.c_str(), &Followed::call, &leaving);
  ASSERT_GE(leaving.id, 1) << qv_song_error();
  ASSERT_TRUE(eventually([&] { return state(leaving.id) == -1; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const std::vector<std::pair<int32_t, float>> until = leaving.calls();
  ASSERT_EQ(until.size(), 2u) << "0.05, then the first step of the analysis, where it left";
  EXPECT_FALSE(fs::exists(analysis));
  EXPECT_TRUE(reports().empty());
  // The count rises before decoding begins, so a cancelled decode is counted too.
  EXPECT_EQ(songs_decoded_for_tests(), decoded + 1);
  // The same song again: a second decode shows that the cancelled preparation never reached the
  // memo.
  ASSERT_EQ(qv_song_analyze(song_.c_str(), nullptr, analysis.c_str(), nullptr), 0) << qv_song_error();
  EXPECT_EQ(songs_decoded_for_tests(), decoded + 2) << "the cancelled analysis kept nothing";
}

TEST_F(SongJobs, TwoSongsRunAtOnce) {
  const std::string other = (home_ / "Song Two.wav").string();
  write_text(other, "another stand-in");
  const std::string a_path = analysis_for(song_), b_path = analysis_for(other);
  Heard a, b;
  const int32_t ia = qv_song_analyze_start(song_.c_str(), nullptr, a_path.c_str(), &Heard::call, &a);
  const int32_t ib = qv_song_analyze_start(other.c_str(), nullptr, b_path.c_str(), &Heard::call, &b);
  ASSERT_NE(ia, ib);
  // The gate is still closed, so two entries mean that both jobs are waiting in the decoder
  // together. Jobs run one after the other would stop at one.
  EXPECT_TRUE(eventually([&] { return gate_->entered() == 2; })) << "both jobs decode at the same time";
  gate_->release();
  ASSERT_TRUE(ends(ia) && ends(ib));
  EXPECT_EQ(state(ia), 1);
  EXPECT_EQ(state(ib), 1);
  EXPECT_TRUE(fs::exists(a_path) && fs::exists(b_path));
  qv_song_analyze_leave(ia, &a);
  qv_song_analyze_leave(ib, &b);
}

TEST_F(SongJobs, SongRemovedWhileAnalysedOrBeforeStart) {
  const std::string analysis = analysis_for(song_);
  Heard a;
  const int32_t id = qv_song_analyze_start(song_.c_str(), nullptr, analysis.c_str(), &Heard::call, &a);
  ASSERT_TRUE(eventually([&] { return gate_->entered() == 1; }));
  // The job is already past its song hash and inside the decoder, so removing the file now must
  // not harm it.
  fs::remove(song_);
  gate_->release();
  ASSERT_TRUE(ends(id));
  EXPECT_EQ(state(id), 1) << "the song was read whole before it went";
  qv_song_analyze_leave(id, &a);

  forget_memo_for_tests();
  // The start looks only at its arguments, so it gives out an id even though the file is missing;
  // the failure comes from song_hash on the job thread and appears as state 2.
  const int32_t gone = qv_song_analyze_start(song_.c_str(), nullptr, analysis.c_str(), &Heard::call, &a);
  ASSERT_TRUE(ends(gone));
  std::string text;
  EXPECT_EQ(state(gone, &text), 2);
  EXPECT_EQ(text, "the song " + song_ + " cannot be read: No such file or directory");
  EXPECT_EQ(reports(), std::vector<std::string>{"SONG_UNREADABLE/analyse"});
  qv_song_analyze_leave(gone, &a);
}

TEST_F(SongJobs, FailuresAndFaultsOfAJob) {
  // Each row picks one way for the decoder to go wrong: a returned failure, an exception, no
  // channels, or channels of unequal length. All four must end in state 2, but the exception is
  // reported under its own code and its own words are not shown.
  struct Row {
    std::string failure;
    bool fault;
    std::string text;
    std::string report;
    bool silent = false;
    bool uneven = false;
  } rows[] = {
      {"the file is no song", false, "the file is no song", "SONG_UNREADABLE/analyse"},
      {"", true, "the song could not be read", "SONG_STOPPED/analyse"},
      {"", false, "the song holds no sound", "SONG_UNREADABLE/analyse", true},
      {"", false, "Audio channel lengths must match.", "SONG_UNREADABLE/analyse", false, true},
  };
  for (const Row& r : rows) {
    forget_memo_for_tests();
    forget_reports();
    gate_->failure = r.failure;
    gate_->fault = r.fault;
    gate_->silent = r.silent;
    gate_->uneven = r.uneven;
    gate_->release();
    const std::string analysis = analysis_for(song_);
    Heard h;
    // Puts a known failure text on this thread, so the check further down can show that the job's
    // failure did not replace it.
    EXPECT_EQ(qv_song_analyze(nullptr, nullptr, nullptr, nullptr), -1);
    const int32_t id = qv_song_analyze_start(song_.c_str(), nullptr, analysis.c_str(), &Heard::call, &h);
    ASSERT_TRUE(ends(id));
    std::string text;
    EXPECT_EQ(state(id, &text), 2);
    EXPECT_EQ(text, r.text);
    // job_thread sends its report while it holds the registry lock, so nobody can see state 2
    // before the report is out.
    EXPECT_EQ(reports(), std::vector<std::string>{r.report});
    EXPECT_EQ(std::string(qv_song_error()), "no song path") << "job failures stay in the job";
    qv_song_analyze_leave(id, &h);
  }
  const fs::path unreadable = home_ / "locked.wav";
  write_text(unreadable, "x");
  fs::permissions(unreadable, fs::perms::none);
  // Reading a file's size and time needs no permission on the file itself, so the song hash
  // succeeds and the refusal comes only when the content is opened.
  if (::access(unreadable.c_str(), R_OK) != 0) {  // root reads anything
    forget_memo_for_tests();
    EXPECT_EQ(qv_song_analyze(unreadable.c_str(), nullptr, (home_ / "o.json").c_str(), nullptr), -1);
    EXPECT_EQ(std::string(qv_song_error()), unreadable.string() + ": Permission denied");
  }
}

TEST_F(SongJobs, StateTextCapacities) {
  gate_->release();
  const std::string analysis = analysis_for(song_);
  Heard h;
  const int32_t id = qv_song_analyze_start(song_.c_str(), nullptr, analysis.c_str(), &Heard::call, &h);
  ASSERT_TRUE(ends(id));
  char buffer[8];
  // Filled with a visible character, so a capacity of 0 can be shown to leave the buffer
  // untouched.
  std::memset(buffer, 'x', sizeof buffer);
  EXPECT_EQ(qv_song_analyze_state(id, nullptr, buffer, 0), 1);
  EXPECT_EQ(buffer[0], 'x') << "capacity 0 writes nothing";
  EXPECT_EQ(qv_song_analyze_state(id, nullptr, nullptr, 8), 1);
  EXPECT_EQ(qv_song_analyze_state(id, nullptr, buffer, 1), 1);
  EXPECT_EQ(buffer[0], '\0') << "capacity 1 writes only the NUL";
  EXPECT_EQ(qv_song_analyze_state(id, nullptr, buffer, 4), 1);
  // A capacity of 4 holds three characters and the NUL.
  EXPECT_EQ(std::string(buffer), analysis.substr(0, 3));
  // A negative capacity is refused even for a known job, before anything is written.
  EXPECT_EQ(qv_song_analyze_state(id, nullptr, buffer, -1), -1);
  EXPECT_EQ(qv_song_analyze_state(12345, nullptr, buffer, 8), -1);
  qv_song_analyze_leave(id, &h);
}

TEST_F(SongJobs, IdsWrapToOneSkippingIdsInUse) {
  std::vector<std::string> songs;
  for (int i = 0; i < 3; ++i) {
    songs.push_back((home_ / ("s" + std::to_string(i) + ".wav")).string());
    write_text(songs.back(), std::to_string(i));
  }
  Heard h;
  // The count starts again at 1 only if no earlier job still holds that id, so tests before this
  // one must have left theirs.
  set_last_song_id_for_tests(0);
  const int32_t one = qv_song_analyze_start(songs[0].c_str(), nullptr, (home_ / "a.json").c_str(), &Heard::call, &h);
  EXPECT_EQ(one, 1);
  set_last_song_id_for_tests(INT32_MAX - 1);
  EXPECT_EQ(qv_song_analyze_start(songs[1].c_str(), nullptr, (home_ / "b.json").c_str(), &Heard::call, &h), INT32_MAX);
  // After INT32_MAX the next id would be 1, which the first job still holds, so the search goes
  // one further.
  EXPECT_EQ(qv_song_analyze_start(songs[2].c_str(), nullptr, (home_ / "c.json").c_str(), &Heard::call, &h), 2)
      << "1 is still in use";
  // The gate is still closed, so these jobs are cancelled while they decode and end in the
  // teardown.
  for (int32_t id : {1, INT32_MAX, 2}) qv_song_analyze_leave(id, &h);
}

TEST_F(SongJobs, WrittenAnalysisPrunesOlderOnesOfTheSong) {
  gate_->release();
  const std::string analysis = analysis_for(song_);
  const std::string part = *cache_song_part(fs::path(analysis).filename().string());
  std::vector<fs::path> older;
  for (int i = 0; i < 4; ++i) {
    // Names that differ from the real analysis only in the settings hash, so prune takes them for
    // analyses of the same song.
    older.push_back(songs_ / (part + "0000000" + std::to_string(i) + ".json"));
    write_text(older.back(), "{}");
    testing::set_mtime(older.back(), 1000 + i);
  }
  ASSERT_EQ(qv_song_analyze(song_.c_str(), nullptr, analysis.c_str(), nullptr), 0) << qv_song_error();
  EXPECT_TRUE(fs::exists(analysis));
  // The written file does not count among the three kept, so of the four older ones only the one
  // with time 1000 goes.
  EXPECT_FALSE(fs::exists(older[0])) << "the oldest of four older analyses goes";
  for (int i = 1; i < 4; ++i) EXPECT_TRUE(fs::exists(older[static_cast<size_t>(i)])) << i;
}

TEST_F(SongJobs, KeptVoiceMergesOnlyWhenItsFramesMatch) {
  gate_->release();
  // The 3 s song has 72000 samples, at 240 to a frame: 300 frames. One row therefore gives 300
  // levels and the other 301.
  const auto frames = static_cast<size_t>(std::ceil(short_song().channels[0].size() / (short_song().rate * 0.01)));
  auto voice_text = [](size_t n) {
    qvsound::Voice v;
    v.dt = 0.01;
    v.full = 1;
    v.leak = 0.01;
    for (size_t i = 0; i < n; ++i) v.rms.push_back(i % 3 == 0 ? 0.5 : 0.0);
    return v.to_text();
  };
  struct Row {
    size_t levels;
    bool merged;
    const char* why;
  } rows[] = {{frames, true, "one level per 10 ms frame"}, {frames + 1, false, "one level too many"}};
  for (const Row& r : rows) {
    const std::string settings = json{{"voice", voice_text(r.levels)}}.dump();
    const std::string analysis = analysis_for(song_, settings.c_str());
    // Both rows must succeed, since a voice of the wrong length is left out without failing the
    // analysis.
    ASSERT_EQ(qv_song_analyze(song_.c_str(), settings.c_str(), analysis.c_str(), nullptr), 0) << qv_song_error();
    auto doc = qvsound::read_document_text(read_text(analysis));
    ASSERT_TRUE(doc.ok());
    EXPECT_EQ(doc->contains("separatedVoice"), r.merged) << r.why;
    // -2.0 is the answer here for an analysis without a separated voice.
    EXPECT_EQ(qv_song_voice_share(analysis.c_str()) != -2.0, r.merged) << r.why;
  }
  const std::string bad = json{{"voice", "v9;nonsense"}}.dump();
  EXPECT_EQ(qv_song_analyze(song_.c_str(), bad.c_str(), (home_ / "bad.json").c_str(), nullptr), -1);
  EXPECT_NE(std::string(qv_song_error()), "");
  // The voice is read before the document is written, so a bad one leaves no file behind.
  EXPECT_FALSE(fs::exists(home_ / "bad.json"));
}

}  // namespace
}  // namespace qv::jobs
