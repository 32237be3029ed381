/*
 * Drives whole runs through the C functions, mostly with small bash scripts in the helper's place.
 * The scripts log their arguments and print chosen lines; two tests use the helper program itself
 * with small model files. Lines arrive on the reader thread, so the tests poll with eventually and
 * count callbacks to learn when a run has fully ended. The line table at the front needs no
 * process. Usage reports are caught by a hook and compared as "code/area".
 */
#include "plugin/jobs/voice_runs.h"

#include <signal.h>

#include <atomic>
#include <cmath>
#include <ctime>
#include <mutex>

#include "model_file/model_file.h"
#include "plugin/jobs/job_hooks.h"
#include "plugin/jobs/jobs_testing.h"
#include "plugin/jobs/quorvel_jobs.h"
#include "plugin/jobs/song_cache.h"
#include "plugin/jobs/voice_cache.h"
#include "voice_testing.h"
#include "model/model_testing.h"

namespace qv::jobs {
namespace {

using testing::eventually;
using testing::HomeTest;
using testing::read_text;
using testing::write_text;

// Counts callbacks. The count is atomic because they come from the reader thread as well as from
// the thread that starts or stops. Its address is the user pointer, so it also identifies the
// listener when leaving.
struct Heard {
  std::atomic<int> calls{0};
  static void call(void* user) { static_cast<Heard*>(user)->calls += 1; }
};

// The arguments every fake helper logs as it got them and reads, then its
// own lines.
const char* const script_head = R"(#!/bin/bash
printf '%s|' "$@" >> "$QV_FAKE_LOG"
echo >> "$QV_FAKE_LOG"
while [ $# -gt 0 ]; do
  case "$1" in
    --out) out="$2"; shift 2 ;;
    --song) song="$2"; shift 2 ;;
    *) shift ;;
  esac
done
)";

// Gives a test one song, a log file and a helper path. A test must call helper() or use_helper()
// for something to be there to run; SetUp sets the path alone.
class VoiceRuns : public HomeTest {
 protected:
  void SetUp() override {
    HomeTest::SetUp();
    song_ = (home_ / "Voice Song.wav").string();
    write_text(song_, "a song");
    log_ = home_ / "helper.log";
    ::setenv("QV_FAKE_LOG", log_.c_str(), 1);
    ::setenv("QV_FAKE_GO", (home_ / "go").c_str(), 1);
    use_helper(home_ / "fake-helper");
  }
  // Runs start `program` as the helper; their usage reports are kept.
  void use_helper(const fs::path& program) {
    JobHooks hooks;
    // The hook holds its own shared pointer to the reports, so a reader thread that reports late
    // does not write into a destroyed fixture.
    hooks.report = [reports = reports_](const std::string& code, const std::string& area) {
      std::lock_guard lock(reports->mutex);
      reports->codes.push_back(code + "/" + area);
    };
    hooks.helper = program;
    set_job_hooks_for_tests(hooks);
  }
  void TearDown() override {
    // Empty hooks are put back so that the next test does not inherit this helper or this report
    // list.
    set_job_hooks_for_tests({});
    HomeTest::TearDown();
  }
  void helper(const std::string& body) {
    const fs::path p = home_ / "fake-helper";
    write_text(p, std::string(script_head) + body);
    // The script needs the execute bit, since it is spawned directly and its first line picks
    // bash.
    fs::permissions(p, fs::perms::owner_all);
  }
  int helper_starts() {
    const std::string log = read_text(log_);
    // A script ends its argument line with one echo, so the number of newlines is the number of
    // starts.
    return static_cast<int>(std::count(log.begin(), log.end(), '\n'));
  }
  struct View {
    int state;
    double first, second;
    std::string text;
  };
  View view(int32_t id) {
    // Zeroed, and the buffer starts empty, because an unknown id leaves the outputs unwritten.
    View v{};
    char buffer[1024] = "";
    v.state = qv_voice_state(id, &v.first, &v.second, buffer, sizeof buffer);
    v.text = buffer;
    return v;
  }
  bool final_state(int32_t id) {
    // -1 ends the wait as well, so a run that was forgotten does not use up the whole time limit.
    return eventually([&] { return view(id).state >= 4 || view(id).state == -1; });
  }
  std::vector<std::string> reports() {
    std::lock_guard lock(reports_->mutex);
    return reports_->codes;
  }
  // Shell lines that write a valid record to the path given as --out and then name it in a done
  // line. The JSON stands in single quotes, so the shell leaves its double quotes alone.
  std::string record_line() const {
    qvsound::Voice v;
    v.dt = 0.01;
    v.full = 1;
    v.rms = {0.1, 0.5};
    return "echo '" + v.to_json().dump() + "' > \"$out\"\necho \"done $out\"\n";
  }

  struct Reports {
    std::mutex mutex;
    std::vector<std::string> codes;
  };
  std::shared_ptr<Reports> reports_ = std::make_shared<Reports>();
  std::string song_;
  fs::path log_;
};

TEST(VoiceLines, HeardTable) {
  struct Row {
    std::string line;
    int state;
    double first, second;
    std::string message;
    std::string code;
  } rows[] = {
      {"download 5 10", 1, 5, 10, "", ""},
      {"download x 10", 1, 0, 10, "", ""},
      {"download", 1, 0, 0, "", ""},
      {"separate 3", 3, 3, 0, "", ""},
      {"separate 2 7 9", 3, 2, 7, "", ""},
      {"ready", 2, 7, 7, "", ""},
      {"done /v/r.json", 4, 7, 7, "/v/r.json", ""},
      {"error download failed: 404", 5, 1, 7, "download failed: 404", "VOICE_DOWNLOAD"},
      {"error the song is silent", 5, 0, 7, "the song is silent", "VOICE_FAILED"},
      {"hello there", 0, 7, 7, "", ""},
      {"", 0, 7, 7, "", ""},
  };
  for (const Row& r : rows) {
    VoiceRunView v;
    // Both start at 7, so a kept number shows as 7 and a cleared one as 0: "ready" keeps both,
    // "separate 3" turns second into 0.
    v.first = v.second = 7;
    const std::string code = heard(v, r.line);
    EXPECT_EQ(v.state, r.state) << r.line;
    EXPECT_EQ(v.first, r.first) << r.line;
    EXPECT_EQ(v.second, r.second) << r.line;
    EXPECT_EQ(v.message, r.message) << r.line;
    EXPECT_EQ(code, r.code) << r.line;
  }
}

TEST_F(VoiceRuns, ProgressToDoneThenReusedFromTheCache) {
  // Five lines in all: download, ready, two of separate, and done from record_line.
  helper("echo 'download 5 10'\necho ready\necho 'separate 1 2'\necho 'separate 2 2'\n" + record_line());
  Heard h;
  const int32_t id = qv_voice_start(song_.c_str(), &Heard::call, &h);
  ASSERT_GE(id, 1) << qv_voice_error();
  ASSERT_TRUE(final_state(id));
  // The done line already makes the state final, so the sixth call, for the end of the output, may
  // come later and has to be waited for.
  ASSERT_TRUE(eventually([&] { return h.calls == 6; })) << h.calls << ": five lines and the end";
  View v = view(id);
  EXPECT_EQ(v.state, 4);
  // The numbers are from the last separate line, since done leaves them alone.
  EXPECT_EQ(v.first, 2);
  EXPECT_EQ(v.second, 2);
  const std::string record = (*voice_path(*song_hash(song_), song_)).string();
  EXPECT_EQ(v.text, record);
  EXPECT_EQ(helper_starts(), 1);
  // The script puts a bar after each argument, hence the one before the newline. The song's name
  // has a space and still arrives as one argument.
  EXPECT_EQ(read_text(log_), "find|--song|" + song_ + "|--model|" + model_path()->string() + "|--url|" + model_url() +
                                 "|--out|" + record + "|--tune|" + tuning_dir()->string() + "|\n")
      << "the helper's command line, in its order";
  EXPECT_TRUE(reports().empty());
  char kept[256];
  EXPECT_GT(qv_voice_kept(v.text.c_str(), kept, sizeof kept, nullptr), 0) << qv_voice_error();

  // An old time, so that touching the record can be seen below.
  testing::set_mtime(record, 1000);
  Heard again;
  const int32_t cached = qv_voice_start(song_.c_str(), &Heard::call, &again);
  EXPECT_GT(cached, id) << "a finished run is not joined";
  // No waiting is needed: with a cached record the callback runs on this thread, inside the start.
  EXPECT_EQ(again.calls, 1) << "told once before the start returned";
  EXPECT_EQ(view(cached).state, 4);
  EXPECT_EQ(view(cached).text, record);
  EXPECT_EQ(helper_starts(), 1) << "no helper for a cached record";
  struct stat st {};
  ::stat(record.c_str(), &st);
  EXPECT_GT(st.st_mtim.tv_sec, 1000) << "a reused record is touched";
  qv_voice_leave(id, &h);
  qv_voice_leave(cached, &again);
  // Leaving a finished run stops nothing but still removes it from the registry.
  EXPECT_EQ(view(id).state, -1);
}

TEST_F(VoiceRuns, ErrorLinesAndEarlyEnds) {
  // In the first two rows the helper says what went wrong. In the last two it just ends, and exit
  // 0 and kill -9 give the same result because the exit status is not looked at.
  struct Row {
    std::string body;
    double first;
    std::string text;
    std::string report;
    const char* why;
  } rows[] = {
      {"echo 'download 1 10'\necho 'error download failed: refused'\nexit 1\n", 1.0, "download failed: refused",
       "VOICE_DOWNLOAD/voice", "a failed download"},
      {"echo ready\necho 'error the song is silent'\nexit 1\n", 0.0, "the song is silent", "VOICE_FAILED/voice",
       "another failure"},
      {"echo ready\nexit 0\n", 0.0, "the voice helper ended early", "VOICE_STOPPED/voice", "no final line"},
      {"echo 'separate 1 4'\nkill -9 $$\n", 0.0, "the voice helper ended early", "VOICE_STOPPED/voice", "a crash"},
  };
  for (const Row& r : rows) {
    {
      std::lock_guard lock(reports_->mutex);
      // The report list is shared by the rows, so it is emptied before the next start.
      reports_->codes.clear();
    }
    helper(r.body);
    Heard h;
    const int32_t id = qv_voice_start(song_.c_str(), &Heard::call, &h);
    ASSERT_GE(id, 1) << qv_voice_error();
    ASSERT_TRUE(final_state(id)) << r.why;
    View v = view(id);
    EXPECT_EQ(v.state, 5) << r.why;
    EXPECT_EQ(v.first, r.first) << r.why;
    EXPECT_EQ(v.text, r.text) << r.why;
    ASSERT_TRUE(eventually([&] { return !reports().empty(); }));
    // Exactly one report: after an error line the run is no longer live, so the end of the output
    // does not add VOICE_STOPPED.
    EXPECT_EQ(reports(), std::vector<std::string>{r.report}) << r.why;
    qv_voice_leave(id, &h);
  }
}

TEST_F(VoiceRuns, StopAHangingHelper) {
  // exec puts sleep in the shell's place, so SIGTERM reaches it directly. As a child of the shell
  // it could outlive it and hold the pipe open, and the reader would not see the end.
  helper("echo 'separate 1 3'\nexec sleep 600\n");
  Heard h;
  const int32_t id = qv_voice_start(song_.c_str(), &Heard::call, &h);
  ASSERT_GE(id, 1) << qv_voice_error();
  ASSERT_TRUE(eventually([&] { return view(id).state == 3; }));
  ASSERT_TRUE(eventually([&] { return h.calls == 1; }));
  qv_voice_stop(id);
  EXPECT_EQ(view(id).state, 6);
  // Line, stop and end of output make three. The last one comes from the reader, which finds state
  // 6 and keeps it.
  ASSERT_TRUE(eventually([&] { return h.calls == 3; })) << h.calls << ": the stop and the end of the output";
  View v = view(id);
  // Stopping changes the state and leaves the numbers of the last line, "separate 1 3".
  EXPECT_EQ(v.first, 1);
  EXPECT_EQ(v.second, 3);
  qv_voice_stop(id);
  // A wrong extra call would need a moment to arrive, so the test waits before it counts again.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(h.calls, 3) << "stopping a final run changes nothing";
  qv_voice_leave(id, &h);
  EXPECT_EQ(view(id).state, -1);
}

// Stop asks the helper to end first, so that it removes the file it is
// writing; a helper that does not end within the grace period is killed.
TEST_F(VoiceRuns, StopAsksTheHelperToEndThenKillsIt) {
  // The first script cleans up on SIGTERM. Its sleeps are short because bash runs a trap after the
  // current command has ended. The second ignores the signal, which carries over exec, so sleep
  // ignores it too; $$ also stays the same over exec and is therefore the pid to watch.
  struct Row {
    std::string body;
    bool part_left;
    const char* why;
  } rows[] = {
      {"part=\"$out.part-$$-0\"\ntrap 'rm -f \"$part\"; exit 0' TERM\necho x > \"$part\"\necho 'separate 1 3'\n"
       "while :; do sleep 0.05; done\n",
       false, "the helper removes its temporary on SIGTERM"},
      {"part=\"$out.part-$$-0\"\ntrap '' TERM\necho x > \"$part\"\necho $$ > \"$QV_FAKE_GO.pid\"\n"
       "echo 'separate 1 3'\nexec sleep 600\n",
       true,
       "a helper that ignores SIGTERM is killed"},
  };
  for (const Row& r : rows) {
    helper(r.body);
    Heard h;
    const int32_t id = qv_voice_start(song_.c_str(), &Heard::call, &h);
    ASSERT_GE(id, 1) << qv_voice_error();
    // The scripts create the part file before they print this line, so once state 3 is seen the
    // file exists.
    ASSERT_TRUE(eventually([&] { return view(id).state == 3; })) << r.why;
    ASSERT_TRUE(eventually([&] { return h.calls == 1; })) << r.why;
    qv_voice_stop(id);
    EXPECT_EQ(view(id).state, 6) << r.why;
    auto parts = [&] {
      int n = 0;
      for (const auto& e : fs::directory_iterator(voices_)) n += e.path().filename().string().find(".part-") != std::string::npos;
      return n;
    };
    if (!r.part_left) {
      EXPECT_TRUE(eventually([&] { return parts() == 0; })) << r.why;
    }
    // The helper that ignores the request is killed after the grace period.
    if (r.part_left) {
      const pid_t pid = std::stoi(read_text(home_ / "go.pid"));
      // Signal 0 sends nothing and just tests for the process. It still succeeds for a dead child
      // that has not been reaped, so a failure shows that the helper was both killed and waited
      // for.
      EXPECT_TRUE(eventually([&] { return ::kill(pid, 0) != 0; })) << r.why;
    }
    EXPECT_EQ(parts(), r.part_left ? 1 : 0) << r.why;
    // For the second script the third call comes after the kill, when the pipe closes at last.
    ASSERT_TRUE(eventually([&] { return h.calls == 3; })) << r.why << ": the line, the stop and the end of the output";
    qv_voice_leave(id, &h);
    // Clears the folder so that the next row counts its own part files.
    for (const auto& e : fs::directory_iterator(voices_)) fs::remove(e.path());
  }
}

TEST_F(VoiceRuns, JoinOneHelperAndLeaveKillsIt) {
  helper("echo ready\nwhile [ ! -e \"$QV_FAKE_GO\" ]; do sleep 0.02; done\nexec sleep 600\n");
  Heard a, b;
  const int32_t id = qv_voice_start(song_.c_str(), &Heard::call, &a);
  ASSERT_GE(id, 1) << qv_voice_error();
  EXPECT_EQ(qv_voice_start(song_.c_str(), &Heard::call, &b), id) << "a live run of the song is joined";
  ASSERT_TRUE(eventually([&] { return a.calls == 1 && b.calls == 1; })) << "both hear the line";
  EXPECT_EQ(helper_starts(), 1);
  write_text(home_ / "go", "");
  Heard stranger;
  // A user pointer that matches no listener removes nobody, and as others remain the run goes on.
  qv_voice_leave(id, &stranger);
  qv_voice_leave(id, &a);
  EXPECT_EQ(view(id).state, 2) << "b still listens";
  qv_voice_leave(id, &b);
  // With the list empty the run was stopped and erased, so the id is unknown now and not in state
  // 6.
  EXPECT_EQ(view(id).state, -1) << "the last listener forgot the run";
  const int before = b.calls;
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  // b was off the list before the stop, and the reader finds no run at the end, so neither of them
  // calls it.
  EXPECT_EQ(b.calls, before);
}

TEST_F(VoiceRuns, StartFailures) {
  helper("exit 0\n");
  const std::string missing = (home_ / "none.wav").string();
  // The first two fail before the registry is touched. The third fails inside the start, when the
  // song is hashed.
  struct Row {
    const char* song;
    std::string failure;
  } rows[] = {
      {nullptr, "no song"},
      {"\xff", "the song path is not UTF-8"},
      {missing.c_str(), "the song " + missing + " cannot be read: No such file or directory"},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(qv_voice_start(r.song, &Heard::call, nullptr), -1);
    EXPECT_EQ(std::string(qv_voice_error()), r.failure);
  }
  // The three failures each report once, with the same code.
  EXPECT_EQ(reports(), std::vector<std::string>(3, "VOICE_START/voice"));

  JobHooks hooks;
  hooks.helper = home_ / "nowhere" / "quorvel-voice";
  hooks.report = [](const std::string&, const std::string&) {};
  set_job_hooks_for_tests(hooks);
  EXPECT_EQ(qv_voice_start(song_.c_str(), &Heard::call, nullptr), -1);
  EXPECT_EQ(std::string(qv_voice_error()), "the voice helper is missing at " + (home_ / "nowhere" / "quorvel-voice").string());
  // The path exists now but is a folder, which the check for a regular file refuses.
  hooks.helper = home_;
  set_job_hooks_for_tests(hooks);
  EXPECT_EQ(qv_voice_start(song_.c_str(), &Heard::call, nullptr), -1) << "a folder is no helper";

  fs::remove_all(voices_);
  // create_directories cannot make a folder where a file stands. This is met before the helper is
  // looked for, so the folder set as helper above does not matter.
  write_text(voices_, "a file in the way");
  EXPECT_EQ(qv_voice_start(song_.c_str(), &Heard::call, nullptr), -1);
  EXPECT_EQ(std::string(qv_voice_error()).rfind("the voices folder cannot be made: ", 0), 0u) << qv_voice_error();

  ::unsetenv("HOME");
  EXPECT_EQ(qv_voice_start(song_.c_str(), &Heard::call, nullptr), -1);
  EXPECT_EQ(std::string(qv_voice_error()), "no cache folder for the song");
  // A negative capacity is refused before the id is looked up.
  EXPECT_EQ(qv_voice_state(1, nullptr, nullptr, nullptr, -1), -1);
}

TEST_F(VoiceRuns, BrokenRecordRunsTheHelperAgain) {
  const std::string record = (*voice_path(*song_hash(song_), song_)).string();
  // The record has the right name but is cut off, so read_voice fails and the start goes on to the
  // helper instead of answering at once.
  write_text(record, "{\"rms\": [0.1");
  helper(record_line());
  Heard h;
  const int32_t id = qv_voice_start(song_.c_str(), &Heard::call, &h);
  ASSERT_TRUE(final_state(id));
  EXPECT_EQ(view(id).state, 4);
  EXPECT_EQ(helper_starts(), 1);
  qv_voice_leave(id, &h);
}

TEST_F(VoiceRuns, PrunesTheVoiceFolderBeforeTheHelperRuns) {
  for (int i = 0; i < 70; ++i) {
    const fs::path p = voices_ / ("old" + std::to_string(i) + ".json");
    write_text(p, "{}");
    // Times 1000 to 1069, so all are older than anything written during the test.
    testing::set_mtime(p, 1000 + i);
  }
  // Writes a kill cut short, and one going on now.
  const int64_t now = static_cast<int64_t>(::time(nullptr));
  const fs::path stale = voices_ / "old1.json.part-4242-0", fresh = voices_ / "new.json.part-4243-0";
  const fs::path model_part = home_ / "Library/Caches/Quorvel/Models/htdemucs-0.safetensors.part-4242-1";
  write_text(stale, "x");
  write_text(fresh, "x");
  write_text(model_part, "x");
  // Two minutes old is enough to count as left behind, while the fresh file keeps the time of its
  // writing and counts as being written.
  testing::set_mtime(stale, now - 120);
  testing::set_mtime(model_part, now - 120);
  helper("exit 0\n");
  Heard h;
  const int32_t id = qv_voice_start(song_.c_str(), &Heard::call, &h);
  ASSERT_GE(id, 1) << qv_voice_error();
  int left = 0;
  // The extension of new.json.part-4243-0 is .part-4243-0, so temporaries are not counted. No
  // waiting is needed, because the pruning is done before the start returns.
  for (const auto& e : fs::directory_iterator(voices_)) left += e.path().extension() == ".json";
  // One fresh temporary leaves 64 - 1 = 63 places for the 70 old records.
  EXPECT_EQ(left, 63) << "the record being written counts towards the 64";
  EXPECT_FALSE(fs::exists(stale)) << "a stale record temporary went";
  EXPECT_TRUE(fs::exists(fresh)) << "a fresh one stays";
  EXPECT_FALSE(fs::exists(model_part)) << "a stale partial model went";
  ASSERT_TRUE(final_state(id));
  qv_voice_leave(id, &h);
}

TEST_F(VoiceRuns, ABuildWithoutAModelDigestFailsTheRunSayingSo) {
  // The helper program itself, told that its build carries the placeholder
  // digest; a model file of the right size is on disk.
  const std::vector<std::uint8_t> model(64, 7);
  fs::create_directories(model_path()->parent_path());
  qvvoice::testing::write_bytes(*model_path(), model);
  ::setenv("QV_VOICE_TEST_MODEL_SIZE", std::to_string(model.size()).c_str(), 1);
  ::setenv("QV_VOICE_TEST_MODEL_SHA256", std::string(64, '0').c_str(), 1);
  // The program replaces the script from SetUp. It inherits the environment when it is spawned, so
  // the variables above have to be set before the start.
  use_helper(QV_VOICE_TESTING_PROGRAM);
  Heard h;
  const int32_t id = qv_voice_start(song_.c_str(), &Heard::call, &h);
  ASSERT_GE(id, 1) << qv_voice_error();
  ASSERT_TRUE(final_state(id));
  const View v = view(id);
  EXPECT_EQ(v.state, 5);
  EXPECT_EQ(v.text, "the voice model cannot be checked: this build carries no model digest (set QV_VOICE_MODEL_SHA256)");
  // The message does not begin with "download", so first is 0 and the report is VOICE_FAILED.
  EXPECT_EQ(v.first, 0.0) << "not a download failure";
  EXPECT_EQ(reports(), std::vector<std::string>{"VOICE_FAILED/voice"});
  qv_voice_leave(id, &h);
  ::unsetenv("QV_VOICE_TEST_MODEL_SIZE");
  ::unsetenv("QV_VOICE_TEST_MODEL_SHA256");
}

TEST_F(VoiceRuns, RealHelperWithTheSmallTestModel) {
  // The helper program itself, with the model already on disk: a file of
  // only two layers stops at the model step; the whole small model
  // separates the song and leaves a voice record that can be kept.
  std::vector<float> frames;
  // 22050 samples are one second at 22050 a second; steps of 0.03 radians make a tone of about 105
  // Hz.
  for (int i = 0; i < 22050; ++i) frames.push_back(static_cast<float>(0.2 * std::sin(i * 0.03)));
  const std::string song = (home_ / "tone.wav").string();
  qvvoice::testing::write_bytes(song, qvvoice::testing::wav_f32(22050, 1, frames));
  // Any download would go to a closed loopback port, never out.
  for (const char* proxy : {"ALL_PROXY", "HTTPS_PROXY", "https_proxy", "HTTP_PROXY", "http_proxy"})
    ::setenv(proxy, "http://127.0.0.1:9", 1);
  ::unsetenv("NO_PROXY");
  ::unsetenv("no_proxy");
  ::setenv("QV_VOICE_TEST_SMALL_MODEL", "1", 1);
  use_helper(QV_VOICE_TESTING_PROGRAM);

  qvvoice::ModelShape two_layers = qvvoice::testing::small_shape(64);
  // Layers are counted from 0, so with two of them the first one missing is number 2, which is
  // what the expected error names.
  two_layers.depth = 2;
  struct Row {
    const char* why;
    std::vector<std::uint8_t> model;
    int state;
    std::vector<std::string> reports;
  } rows[] = {
      {"a two-layer file", qvvoice::testing::safetensors_file(qvvoice::testing::sized_model_tensors("955717e8", two_layers, 4, 5)),
       5, {"VOICE_FAILED/voice"}},
      {"the whole small model",
       qvvoice::testing::safetensors_file(
           qvvoice::testing::sized_model_tensors("955717e8", qvvoice::testing::small_shape(64), 4, 5)),
       4, {}},
  };
  // One path serves both rows. The first row must leave no record there, or the second would be
  // answered from the cache without running the helper.
  const fs::path record = *voice_path(*song_hash(song), song);
  for (const Row& r : rows) {
    fs::create_directories(model_path()->parent_path());
    // The model file changes from row to row, so the size and digest in the environment are set
    // again to match before the helper is spawned.
    qvvoice::testing::write_bytes(*model_path(), r.model);
    ::setenv("QV_VOICE_TEST_MODEL_SIZE", std::to_string(r.model.size()).c_str(), 1);
    ::setenv("QV_VOICE_TEST_MODEL_SHA256", qvvoice::sha256_hex(r.model).c_str(), 1);
    {
      std::lock_guard lock(reports_->mutex);
      reports_->codes.clear();
    }
    Heard h;
    const int32_t id = qv_voice_start(song.c_str(), &Heard::call, &h);
    ASSERT_GE(id, 1) << qv_voice_error();
    // A real separation takes far longer than a script, hence the long limit.
    ASSERT_TRUE(eventually([&] { return view(id).state >= 4; }, std::chrono::seconds(600))) << r.why;
    View v = view(id);
    EXPECT_EQ(v.state, r.state) << r.why << ": " << v.text;
    EXPECT_EQ(reports(), r.reports) << r.why;
    if (r.state == 5) {
      EXPECT_EQ(v.text, "the model: weight error: missing tensor key: encoder.2.conv.weight") << r.why;
      EXPECT_EQ(v.first, 0.0);
      // Had the helper tried to download, there would be download lines and more calls.
      ASSERT_TRUE(eventually([&] { return h.calls == 3; })) << h.calls << ": ready, the error and the end";
      EXPECT_FALSE(fs::exists(record));
    } else {
      EXPECT_EQ(v.text, record.string()) << r.why;
      // done keeps the numbers of the last progress line, here 1 of 1.
      EXPECT_EQ(v.first, 1.0) << "one chunk of one";
      EXPECT_EQ(v.second, 1.0);
      char kept[1 << 16];
      double share = -1;
      EXPECT_GT(qv_voice_kept(v.text.c_str(), kept, sizeof kept, &share), 0) << qv_voice_error();
      // The share is a fraction, so the start value of -1 would fail here if it had not been
      // written.
      EXPECT_GE(share, 0.0);
      EXPECT_LE(share, 1.0);
    }
    qv_voice_leave(id, &h);
  }
}

}  // namespace
}  // namespace qv::jobs
