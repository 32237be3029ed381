/*
 * Tests the log, main queue, song chooser, link opening, display scale, probes and render thread
 * helpers against real files, threads and a child process. Tests that touch files run in a fresh
 * home folder, because the log looks up HOME on each write. The queue, chooser and screens are
 * state shared by the whole process, so tests set the values they need, adopt the current thread
 * as the main one, and pump the queue where leftovers would matter.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "glue/browser.h"
#include "glue/chooser.h"
#include "glue/log.h"
#include "glue/main_queue.h"
#include "glue/probes.h"
#include "glue/render_thread.h"

namespace qvofx {
namespace {

namespace fs = std::filesystem;

// Gives each test an empty home folder and points HOME at it. The process id and test name in the
// folder's name keep test processes running side by side apart. Library/Logs is not made here,
// because the log does not create it; a test that expects output must make it first.
class TempHome : public ::testing::Test {
 protected:
  void SetUp() override {
    home_ = fs::temp_directory_path() / ("qv-glue-" + std::to_string(::getpid()) + "-" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Clears what an earlier run that ended before TearDown may have left under the same name.
    fs::remove_all(home_);
    fs::create_directories(home_);
    setenv("HOME", home_.c_str(), 1);
  }
  void TearDown() override { fs::remove_all(home_); }
  fs::path log_path() const { return home_ / "Library/Logs/Quorvel Resolve Plugin.log"; }
  // A missing file reads as an empty string, so a failed write shows up as a failed text check.
  static std::string read(const fs::path& p) {
    std::ifstream in(p);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  fs::path home_;
};

TEST_F(TempHome, LogLinesCarryTimeStampAndPrefix) {
  fs::create_directories(home_ / "Library/Logs");
  Log plain;
  Log spark("Quorvel Spark Field: ");
  plain.write("layer %d holds %s", 2, "thermal");
  spark.write("ready");
  std::string text = read(log_path());
  // "YYYY-mm-dd HH:MM:SS " then the message.
  ASSERT_GE(text.size(), 20u);
  EXPECT_EQ(text[4], '-');
  EXPECT_EQ(text[13], ':');
  // The stamp fills positions 0 to 18, so 19 is the blank after it. The last of the 24 characters
  // is the first digit of the next line's year, which shows that the second line follows directly.
  EXPECT_EQ(text.substr(19, 24), " layer 2 holds thermal\n2");
  EXPECT_NE(text.find(" Quorvel Spark Field: ready\n"), std::string::npos);
}

TEST_F(TempHome, LogWithoutItsFolderWritesNothing) {
  Log log;
  log.write("lost");
  EXPECT_FALSE(fs::exists(log_path()));
  EXPECT_FALSE(fs::exists(home_ / "Library"));
}

TEST_F(TempHome, LogPathWithoutHome) {
  // The same name path_from builds: the given temporary folder, then "quorvel-" and the effective
  // user id.
  const std::string own = (home_ / ("quorvel-" + std::to_string(::geteuid()))).string();
  EXPECT_EQ(Log::path_from("/h", "/pw", home_), "/h/Library/Logs/Quorvel Resolve Plugin.log");
  EXPECT_EQ(Log::path_from(nullptr, "/pw", home_), "/pw/Library/Logs/Quorvel Resolve Plugin.log")
      << "the password database's home folder";
  // An empty HOME counts as no home, just like a null one.
  EXPECT_EQ(Log::path_from("", "/pw", home_), "/pw/Library/Logs/Quorvel Resolve Plugin.log");
  EXPECT_FALSE(fs::exists(own)) << "no folder made while there is a home";
  // Without either, a private folder of the user's own in the temporary folder.
  EXPECT_EQ(Log::path_from(nullptr, "", home_), own + "/Quorvel Resolve Plugin.log");
  EXPECT_TRUE(fs::is_directory(own));
  EXPECT_EQ(fs::status(own).permissions() & fs::perms::all, fs::perms::owner_all);
  unsetenv("HOME");
  // The process's own lookup: HOME gone, the password database answers.
  EXPECT_EQ(Log::path().rfind("/tmp/Library", 0), std::string::npos) << Log::path();
  setenv("HOME", home_.c_str(), 1);
  // A folder others may write to, or a link in its place, is refused.
  fs::permissions(own, fs::perms::all);
  // The folder already exists, so mkdir leaves its mode alone and the check for group and other
  // permission bits refuses it.
  EXPECT_EQ(Log::path_from(nullptr, "", home_), "");
  fs::remove_all(own);
  fs::create_directories(home_ / "elsewhere");
  fs::create_directory_symlink(home_ / "elsewhere", own);
  // lstat looks at the link itself, which is not a directory, even though the folder behind it is
  // private enough or not.
  EXPECT_EQ(Log::path_from(nullptr, "", home_), "");
}

TEST_F(TempHome, LogNeverWritesThroughALinkOrIntoAFileOfSeveralNames) {
  fs::create_directories(home_ / "Library/Logs");
  const fs::path target = home_ / "target";
  struct Row {
    const char* why;
    void (*place)(const fs::path& log, const fs::path& target);
  } rows[] = {
      {"a symbolic link to another file", [](const fs::path& log, const fs::path& t) { fs::create_symlink(t, log); }},
      {"a dangling link, which would create its target",
       [](const fs::path& log, const fs::path& t) { fs::create_symlink(t.string() + ".new", log); }},
      {"a hard link to another file", [](const fs::path& log, const fs::path& t) { fs::create_hard_link(t, log); }},
      {"a pipe", [](const fs::path& log, const fs::path&) { ASSERT_EQ(::mkfifo(log.c_str(), 0600), 0); }},
  };
  // Every row must leave the target's text alone. Links fail on O_NOFOLLOW, the hard link on its
  // count of two names, and the pipe, having no reader, fails to open at once because of
  // O_NONBLOCK instead of hanging the test.
  for (const Row& r : rows) {
    SCOPED_TRACE(r.why);
    // Removes the link or pipe of the previous row, not what it points to. The name must be free,
    // or placing the next one would fail.
    fs::remove(log_path());
    fs::remove(target.string() + ".new");
    { std::ofstream(target, std::ios::trunc) << "kept\n"; }
    r.place(log_path(), target);
    Log log;
    log.write("lost");
    EXPECT_EQ(read(target), "kept\n");
    EXPECT_FALSE(fs::exists(target.string() + ".new"));
  }
  // A plain file is made by the first line and appended to after.
  fs::remove(log_path());
  Log log;
  log.write("one");
  log.write("two");
  const std::string text = read(log_path());
  EXPECT_NE(text.find(" one\n"), std::string::npos);
  EXPECT_NE(text.find(" two\n"), std::string::npos);
  // Creating the file fails with ENOENT, not EEXIST, so open_file returns without a second
  // attempt.
  EXPECT_EQ(Log::open_file((home_ / "none/log").string(), false), -1) << "no folder, no file";
}

TEST_F(TempHome, LogRotatesAtFourMebibytes) {
  fs::create_directories(home_ / "Library/Logs");
  struct Row {
    std::uintmax_t size;
    bool rotates;
    const char* why;
  } rows[] = {
      {kLogRotateBytes, true, "a file of exactly 4 MiB moves to .old before the next line"},
      {kLogRotateBytes - 1, false, "one byte smaller takes the line"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.why);
    // The first row leaves a .old file behind, which would make the second row's check for its
    // absence fail.
    fs::remove(log_path().string() + ".old");
    {
      // The inner block closes the stream, so the full size is on disk before the log measures the
      // file.
      std::ofstream out(log_path(), std::ios::trunc);
      out << std::string(r.size, 'x');
    }
    Log log;
    log.write("next");
    const fs::path old = log_path().string() + ".old";
    if (r.rotates) {
      ASSERT_TRUE(fs::exists(old));
      EXPECT_EQ(fs::file_size(old), r.size);
      EXPECT_EQ(read(log_path()).substr(19), " next\n");
    } else {
      EXPECT_FALSE(fs::exists(old));
      // The added 25 bytes are 19 for the stamp, 1 blank, 4 for "next" and 1 line feed.
      EXPECT_EQ(fs::file_size(log_path()), r.size + 25);
    }
  }
}

TEST_F(TempHome, LogLinesAreCappedEscapedAndWholeAcrossProcesses) {
  fs::create_directories(home_ / "Library/Logs");
  {
    std::ofstream out(log_path(), std::ios::trunc);
    // The size is checked before a line is added, so this file still takes the long line and only
    // the write after it rotates.
    out << std::string(kLogRotateBytes - 2, 'x') << '\n';  // one byte under the rotation size
  }
  Log log;
  // A song path of 16 MiB.
  const std::string path(std::size_t{16} << 20, 'p');
  log.write("song %s: cannot be read", path.c_str());
  // Skips the filler and its line feed, leaving just the long line.
  const std::string tail = read(log_path()).substr(kLogRotateBytes - 1);
  // The 100 spare bytes cover what surrounds the message: 20 for stamp and blank, 39 for the cut
  // note and 1 line feed, 60 in all.
  EXPECT_LE(tail.size(), kLogMessageBytes + 100) << "the line is capped";
  // The note gives the full length before cutting. The text around the path adds 21 bytes, 5 for
  // "song " and 16 for ": cannot be read", so it says 16777237.
  const std::string note = " [cut: the message held " + std::to_string(path.size() + 21) + " bytes]\n";
  EXPECT_EQ(tail.substr(tail.size() - note.size()), note);
  log.write("next");
  EXPECT_EQ(fs::file_size(log_path().string() + ".old"), kLogRotateBytes - 1 + tail.size())
      << "the rotation bound holds: past it by one capped line at most";

  log.write("bad \xff\xfe name\nnot a line %s", "\xe2\x82");
  // The last two bytes begin a three-byte sequence that never ends, so each is escaped on its own.
  // The line feed inside the message becomes \x0a, which keeps one message on one line.
  EXPECT_EQ(read(log_path()).substr(read(log_path()).find(" bad ")),
            " bad \\xff\\xfe name\\x0anot a line \\xe2\\x82\n")
      << "bytes that are not UTF-8 and line feeds are escaped";

  // Two processes writing at once: every line stays whole.
  fs::remove(log_path());
  // The 600 lines of 3021 bytes come to 1812600, well below the rotation size, so all of them stay
  // in one file to be counted.
  const std::string a(3000, 'a'), b(3000, 'b');
  const pid_t child = ::fork();
  if (child == 0) {
    // A mutex inside a Log cannot hold back another process. Lines stay whole because each one is
    // a single write to a file opened with O_APPEND.
    Log other;
    for (int i = 0; i < 300; ++i) other.write("%s", b.c_str());
    // Leaves without running exit handlers or the rest of the test program, which belong to the
    // parent.
    std::_Exit(0);
  }
  for (int i = 0; i < 300; ++i) log.write("%s", a.c_str());
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  std::ifstream in(log_path());
  std::string line;
  int lines = 0;
  while (std::getline(in, line)) {
    ++lines;
    // getline drops the line feed, leaving 19 for the stamp, 1 blank and 3000 letters.
    ASSERT_EQ(line.size(), 20u + 3000u) << "line " << lines;
    const std::string body = line.substr(20);
    EXPECT_TRUE(body == a || body == b) << "line " << lines << " mixes writers";
  }
  EXPECT_EQ(lines, 600);
}

TEST(MainQueue, RunsQueuedCallsInOrderOnTheMainThread) {
  adopt_main_thread();
  // Empties the queue of earlier jobs, so that the count of 2 below is exact.
  QvPumpMain();
  // Static because the queued functions are plain function pointers and cannot capture a local.
  static std::string trail;
  trail.clear();
  // A null function must not be queued, or the pump below would count 3.
  QvOnMain(nullptr, nullptr);
  std::thread other([] {
    QvOnMain([](void* c) { trail += static_cast<const char*>(c); }, const_cast<char*>("a"));
    QvOnMain([](void* c) { trail += static_cast<const char*>(c); }, const_cast<char*>("b"));
    EXPECT_EQ(QvPumpMain(), 0);  // not the main thread
  });
  other.join();
  EXPECT_EQ(trail, "");
  EXPECT_EQ(QvPumpMain(), 2);
  EXPECT_EQ(trail, "ab");
}

TEST(Chooser, AnswersOnTheMainThreadAtOnce) {
  adopt_main_thread();
  char buffer[64];
  EXPECT_EQ(QvChooseAudioFile(buffer, 1), -1);
  EXPECT_EQ(QvChooseAudioFile(nullptr, 64), -1);
  chooser_answer(std::nullopt);
  // Copies the NUL as well. A cancelled pick returns 0 before anything is copied, so this text
  // must survive.
  std::memcpy(buffer, "keep", 5);
  EXPECT_EQ(QvChooseAudioFile(buffer, 64), 0);
  EXPECT_STREQ(buffer, "keep");
  chooser_answer(std::string("/songs/a.wav"));
  EXPECT_EQ(QvChooseAudioFile(buffer, 64), 12);
  EXPECT_STREQ(buffer, "/songs/a.wav");
  EXPECT_EQ(chooser_shown().title, "Choose a song");
  EXPECT_EQ(chooser_shown().prompt, "Choose");
}

TEST(Chooser, PathMustFitWithItsTerminator) {
  adopt_main_thread();
  // 8191 characters and the NUL fill the 8192 bytes exactly; the "b" added later makes it one too
  // long.
  std::string path = "/" + std::string(8190, 'a');
  chooser_answer(path);
  std::vector<char> buffer(8192);
  EXPECT_EQ(QvChooseAudioFile(buffer.data(), 8192), 8191);
  chooser_answer(path + "b");
  EXPECT_EQ(QvChooseAudioFile(buffer.data(), 8192), -1);
}

TEST(Chooser, FromAnotherThreadWaitsForTheMainQueue) {
  adopt_main_thread();
  chooser_answer(std::string("/songs/b.flac"));
  // choose_audio_file returns -1, 0 or a length, so -2 can only mean that it has not finished.
  std::atomic<int> result{-2};
  char buffer[64] = {0};
  std::thread caller([&] {
    result = choose_audio_file(buffer, 64, std::chrono::seconds(30), std::chrono::seconds(30));
  });
  while (result == -2) QvPumpMain();
  caller.join();
  EXPECT_EQ(result.load(), 13);
  EXPECT_STREQ(buffer, "/songs/b.flac");
  // A main thread that does not pump: the caller gives up.
  std::thread lonely([&] { result = choose_audio_file(buffer, 64, std::chrono::milliseconds(20), std::chrono::seconds(1)); });
  // Nothing pumps while this thread waits, so the 20 millisecond limit for the queue runs out and
  // no pick is queued.
  lonely.join();
  EXPECT_EQ(result.load(), -1);
  // The abandoned job is still queued. Running it frees its reference and leaves nothing behind
  // for later tests.
  QvPumpMain();
}

TEST(Chooser, OffersSongFilesAndFolders) {
  struct Row {
    const char* path;
    bool folder, package, enabled;
  } rows[] = {
      {"/m/a.MP3", false, false, true},   {"/m/a.wav", false, false, true},   {"/m/a.aiff", false, false, true},
      {"/m/a.m4a", false, false, true},   {"/m/a.ogg", false, false, false},  {"/m/a.wma", false, false, false},
      {"/m/noext", false, false, false},  {"/m.d/file", false, false, false}, {"/m/Music", true, false, true},
      {"/m/Tool.app", true, true, false},
  };
  // The rows cover a capital extension, a dot that belongs to a folder, and a package, which is
  // refused although it is a folder too.
  for (const auto& r : rows) EXPECT_EQ(song_file_enabled(r.path, r.folder, r.package), r.enabled) << r.path;
}

TEST(Browser, OpensOnlyUrlsOnTheMainQueue) {
  adopt_main_thread();
  QvPumpMain();
  // The list is kept for the whole process and never cleared, so the test compares against its
  // size at the start.
  size_t before = opened_links().size();
  QvOpenUrl(nullptr);
  QvOpenUrl("not a url");
  QvOpenUrl("https://studio.example/?preset=abc");
  // The accepted link is only queued so far; the list grows when the queue is pumped.
  EXPECT_EQ(opened_links().size(), before);
  QvPumpMain();
  auto links = opened_links();
  ASSERT_EQ(links.size(), before + 1);
  EXPECT_EQ(links.back(), "https://studio.example/?preset=abc");
}

// Needs the cache still at 0, so nothing earlier in the same process may have read the scale.
TEST(Browser, BackingScaleFromOtherThreadsIsTwoUntilRead) {
  set_screens(0, 0, {1.0, 1.5});
  adopt_main_thread();
  QvPumpMain();
  double first = 0;
  std::thread t([&] { first = QvBackingScale(); });
  t.join();
  // Runs the read that the first call queued, which stores 1.5, the larger of the two screens. The
  // second thread then finds it in the cache.
  QvPumpMain();
  double second = 0;
  std::thread u([&] { second = QvBackingScale(); });
  u.join();
  EXPECT_EQ(second, 1.5);
  EXPECT_EQ(first, 2);
  set_screens(0, 3, {1.0});
  // On the main thread the scale is read anew each time, so a change of screens shows without a
  // pump.
  EXPECT_EQ(QvBackingScale(), 3);
  set_screens(2, 3, {1.0});
  EXPECT_EQ(QvBackingScale(), 2);
  set_screens(0, 0, {});
  EXPECT_EQ(QvBackingScale(), 1);
}

class Probes : public TempHome {};

TEST_F(Probes, CountsPictureFilesOpenForWriting) {
  char summary[256];
  EXPECT_EQ(QvWritingPicture(summary, sizeof summary), 0);
  EXPECT_STREQ(summary, "none");
  // Returns a descriptor that stays open, since the probe looks for files open at that moment. The
  // test must close each one itself.
  auto open_w = [&](const std::string& name) {
    fs::create_directories((home_ / name).parent_path());
    return ::open((home_ / name).c_str(), O_WRONLY | O_CREAT, 0600);
  };
  int audio = open_w("a.wav");
  int cache = open_w("CacheClip/c.mov");
  // Neither a sound file nor a movie under CacheClip counts as picture output, yet both are named
  // in the summary.
  EXPECT_EQ(QvWritingPicture(summary, sizeof summary), 0);
  EXPECT_STREQ(summary, ".wav, cache .mov");
  int movie = open_w("out.MOV");
  int exr1 = open_w("f1.exr");
  int exr2 = open_w("f2.exr");
  // A second descriptor on the same file, open only for reading, must not turn ".wav" into ".wav
  // x2".
  int reading = ::open((home_ / "a.wav").c_str(), O_RDONLY);
  // Three picture files are open, two .exr and one .mov, so the 1 is a yes and not a count. The
  // extension of "out.MOV" is listed in lower case.
  EXPECT_EQ(QvWritingPicture(summary, sizeof summary), 1);
  EXPECT_STREQ(summary, ".exr x2, .mov, .wav, cache .mov");
  // Room for ".exr" and its NUL: the summary is cut to fit while the result stays 1.
  char small[5];
  EXPECT_EQ(QvWritingPicture(small, sizeof small), 1);
  EXPECT_STREQ(small, ".exr");
  char probe[256];
  EXPECT_EQ(QvRenderProbe(probe, 1), 0);
  int n = QvRenderProbe(probe, sizeof probe);
  EXPECT_EQ(std::string(probe), "power: not read; writing media: .exr x2, .mov, .wav, cache .mov");
  EXPECT_EQ(n, static_cast<int>(std::strlen(probe)));
  ::close(movie);
  // Within half a second the probe keeps its text.
  QvRenderProbe(probe, sizeof probe);
  // The movie is closed by now, but its .mov is still listed because the text is the one kept from
  // the call before.
  EXPECT_EQ(std::string(probe), "power: not read; writing media: .exr x2, .mov, .wav, cache .mov");
  for (int fd : {audio, cache, exr1, exr2, reading}) ::close(fd);
}

TEST(RenderThread, PriorityClassFromPolicyAndNice) {
  struct Row {
    int policy, nice;
    const char* want;
    const char* why;
  } rows[] = {
      {SCHED_FIFO, 0, "user interactive", "real-time first-in first-out"},
      {SCHED_RR, 5, "user interactive", "real-time round robin, nice does not count"},
      {SCHED_OTHER, -5, "user initiated", "raised above normal"},
      {SCHED_OTHER, 0, "default", "a plain thread"},
      {SCHED_OTHER, 1, "utility", "just below normal"},
      {SCHED_OTHER, 9, "utility", "last utility step"},
      {SCHED_OTHER, 10, "background", "first background step"},
      {SCHED_OTHER, 19, "background", "lowest nice"},
      {SCHED_BATCH, 0, "utility", "batch work"},
      {SCHED_BATCH, 15, "background", "low batch work"},
      {SCHED_IDLE, 0, "background", "runs only when nothing else does"},
      {-1, 0, "unspecified", "the policy could not be read"},
      {42, 0, "unspecified", "a policy this build does not know"},
  };
  // The rows stand on both sides of each step: under the plain policy nice 9 is still utility and
  // 10 is background, while the real-time policies ignore nice.
  for (const Row& r : rows) EXPECT_EQ(priority_class(r.policy, r.nice), r.want) << r.why;
}

TEST(RenderThread, NamesTheCallingThread) {
  // On Linux the first thread's id equals the process id.
  EXPECT_EQ(thread_number(), static_cast<uint32_t>(::getpid())) << "the test runs on the main thread";
  const std::string main_priority = thread_priority();
  EXPECT_NE(main_priority.find(", main thread"), std::string::npos) << main_priority;
  uint32_t id = 0;
  std::string name, priority;
  // A separate thread is used because raising nice needs no privilege but lowering it again may,
  // so the main thread would stay slowed down.
  std::thread t([&] {
    ::pthread_setname_np(::pthread_self(), "render-7");
    // Lower only this thread.
    ::setpriority(PRIO_PROCESS, static_cast<id_t>(::syscall(SYS_gettid)), 12);
    id = thread_number();
    name = thread_name();
    priority = thread_priority();
  });
  // The join also makes the three values written by the thread visible here.
  t.join();
  EXPECT_NE(id, static_cast<uint32_t>(::getpid()));
  EXPECT_NE(id, 0u);
  EXPECT_EQ(name, "render-7");
  // Nice 12 falls in the background range, and the exact match shows that ", main thread" is not
  // added for other threads.
  EXPECT_EQ(priority, "background");
}

}  // namespace
}  // namespace qvofx
