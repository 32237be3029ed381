// quorvel-voice driven as a child process, with real files and a loopback
// model server.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <fstream>
#include <iterator>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "model_file/model_file.h"
#include "model_file/model_server_testing.h"
#include "voice_testing.h"
#include "model/model_testing.h"

namespace qvvoice {
namespace {

struct Exit {
  // Stays -1 when the pipe cannot be made, a value no exited child can give.
  int code = -1;
  std::vector<std::string> lines;
};

// Runs the program; `close_stdout` closes the pipe's reading end at once.
Exit run_program(const std::vector<std::string>& args, const std::vector<std::string>& env, bool close_stdout = false) {
  int out[2];
  Exit result;
  if (::pipe(out) != 0) return result;
  pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(out[1], 1);
    ::close(out[0]);
    ::close(out[1]);
    int null = ::open("/dev/null", O_RDWR);
    ::dup2(null, 0);
    // putenv keeps the pointer instead of copying the text; env outlives the child's use of it, as
    // execv follows shortly.
    for (const auto& e : env) ::putenv(const_cast<char*>(e.c_str()));
    std::vector<char*> argv{const_cast<char*>(QV_VOICE_PROGRAM)};
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    // execv finds the end of the list by this null pointer. Should execv fail, the child leaves
    // with 127.
    argv.push_back(nullptr);
    ::execv(QV_VOICE_PROGRAM, argv.data());
    ::_exit(127);
  }
  ::close(out[1]);
  // The parent's copy of the writing end is closed by now. With it open, the read below would
  // never see the end of the output.
  std::string text;
  if (close_stdout) {
    ::close(out[0]);
  } else {
    // The output is read to its end before waitpid: a child blocked on a full pipe would never
    // exit.
    char buffer[4096];
    ssize_t n = 0;
    while ((n = ::read(out[0], buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<std::size_t>(n));
    ::close(out[0]);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  // Death by a signal is told apart from an exit: SIGPIPE, 13, would give 141, not the 3 expected
  // for a closed standard output.
  result.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  std::size_t at = 0;
  while (at < text.size()) {
    auto end = text.find('\n', at);
    // A last line without a line feed still counts, while a final line feed adds no empty line:
    // "a\nb\n" gives a and b.
    if (end == std::string::npos) end = text.size();
    result.lines.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  return result;
}

TEST(Program, UsageErrorsAndExitCodes) {
  struct Row {
    std::vector<std::string> args;
    std::string line;
  } rows[] = {
      {{}, "error usage: quorvel-voice find --song <file> --model <file> --out <file> --tune <folder> [--url <url>] "
           "[--from <s>] [--to <s>]"},
      {{"find", "--song"}, "error --song needs a value"},
      {{"find", "--model", "m"}, "error --song is missing"},
      {{"find", "--x", "1"}, "error unknown --x"},
  };
  for (const auto& r : rows) {
    auto exit = run_program(r.args, {});
    EXPECT_EQ(exit.code, 1);
    EXPECT_EQ(exit.lines, std::vector<std::string>{r.line});
  }
  auto closed = run_program({}, {}, true);
  EXPECT_EQ(closed.code, 3) << "a closed standard output";
}

struct Files {
  testing::Folder dir;
  // The 64 matches the width main sets under QV_VOICE_TEST_SMALL_MODEL; file and expected shape
  // have to agree for the model to load.
  std::vector<std::uint8_t> model =
      testing::safetensors_file(testing::sized_model_tensors("955717e8", testing::small_shape(64), 4, 5));
  std::vector<std::string> env;

  Files() {
    std::vector<float> frames;
    // One second at 22050 Hz. chunk_plan gives a segment of 171990 frames at that rate, so the
    // song is a single chunk and the run says "separate 1 1".
    for (int i = 0; i < 22050; ++i) frames.push_back(static_cast<float>(0.2 * std::sin(i * 0.03)));
    testing::write_bytes(dir.path() / "song.wav", testing::wav_f32(22050, 1, frames));
    testing::write_bytes(dir.path() / "model-source.bin", model);
    // Size and digest are those of the model just generated, so the check accepts it. The empty
    // proxy variables override inherited ones that could divert the request to the loopback
    // server.
    env = {"QV_VOICE_TEST_MODEL_SIZE=" + std::to_string(model.size()), "QV_VOICE_TEST_MODEL_SHA256=" + sha256_hex(model),
           "QV_VOICE_TEST_SMALL_MODEL=1", "ALL_PROXY=", "HTTP_PROXY=", "http_proxy=", "HTTPS_PROXY=", "https_proxy="};
  }
  // Tests rely on the positions: element 2 is the song's path and element 4 the model's. There is
  // no --url, so a run with these arguments alone has no address to download from.
  std::vector<std::string> args() const {
    return {"find", "--song", (dir.path() / "song.wav").string(), "--model", (dir.path() / "models" / "m.safetensors").string(),
            "--out", (dir.path() / "out" / "voice.json").string(), "--tune", (dir.path() / "tune").string()};
  }
};

TEST(Program, RunDownloadsSeparatesAndWritesTheRecord) {
  Files f;
  testing::ModelServer server(f.dir, {{"/m", {{"file", (f.dir.path() / "model-source.bin").string()}}}});
  ASSERT_GT(server.port(), 0);
  auto args = f.args();
  args.insert(args.end(), {"--url", server.url("/m"), "--stems", (f.dir.path() / "stems").string()});
  auto exit = run_program(args, f.env);
  const std::string out = (f.dir.path() / "out" / "voice.json").string();
  ASSERT_GE(exit.lines.size(), 4u) << ::testing::PrintToString(exit.lines);
  // How many progress lines come first depends on the download, so just the last four are compared
  // in full.
  const std::vector<std::string> tail(exit.lines.end() - 4, exit.lines.end());
  EXPECT_EQ(tail, (std::vector<std::string>{"download " + std::to_string(f.model.size()) + " " + std::to_string(f.model.size()),
                                            "ready", "separate 1 1", "done " + out}));
  for (std::size_t i = 0; i + 4 < exit.lines.size(); ++i) EXPECT_EQ(exit.lines[i].substr(0, 9), "download ") << "progress first";
  EXPECT_EQ(exit.code, 0);
  EXPECT_TRUE(std::filesystem::exists(f.dir.path() / "models" / "m.safetensors")) << "the download is kept";
  std::ifstream record_file(out);
  // With exceptions off, text that is no JSON gives a discarded value, which is_object below turns
  // into a failure.
  auto record = nlohmann::json::parse(std::string(std::istreambuf_iterator<char>(record_file), {}), nullptr, false);
  ASSERT_TRUE(record.is_object());
  EXPECT_EQ(record["model"], "htdemucs");
  EXPECT_EQ(record["timing"]["chunkMs"].size(), 1u);
  const auto stems = f.dir.path() / "stems";
  EXPECT_EQ(std::filesystem::file_size(stems / "song-mix-left.f32"), 4u * 22050);
  EXPECT_EQ(std::filesystem::file_size(stems / "song-mix-right.f32"), 4u * 22050) << "a mono song gives its channel twice";
  EXPECT_EQ(std::filesystem::file_size(stems / "song-c0-left.f32"), 4u * 22050) << "the voice comes back at the song's rate";
  EXPECT_EQ(std::filesystem::file_size(stems / "song-c0-right.f32"), 4u * 22050);
  std::ifstream cases(stems / "cases.json");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(cases), {}), R"([{"count":1,"frames":22050,"name":"song","rate":22050.0}])");
  for (const auto& name : {"autotune"}) EXPECT_TRUE(std::filesystem::exists(f.dir.path() / "tune" / name));

  auto again = run_program(f.args(), f.env);
  ASSERT_FALSE(again.lines.empty());
  EXPECT_EQ(again.lines[0], "ready") << "the kept model is not downloaded again";
  EXPECT_EQ(again.code, 0);
}

TEST(Program, FailuresBeforeReady) {
  Files f;
  testing::write_bytes(f.dir.path() / "bad.wav", {'n', 'o', 't'});
  auto bad_song = f.args();
  bad_song[2] = (f.dir.path() / "bad.wav").string();
  // Run before the models folder exists; the model is put in place afterwards so that the next run
  // gets past it to the song.
  auto no_model = run_program(f.args(), f.env);
  EXPECT_EQ(no_model.code, 1);
  EXPECT_EQ(no_model.lines, std::vector<std::string>{"error the voice model is not at " + f.args()[4]});
  std::filesystem::create_directories(f.dir.path() / "models");
  testing::write_bytes(f.dir.path() / "models" / "m.safetensors", f.model);
  auto decode = run_program(bad_song, f.env);
  EXPECT_EQ(decode.code, 1);
  ASSERT_EQ(decode.lines.size(), 1u);
  EXPECT_EQ(decode.lines[0].substr(0, 6), "error ");
  auto refused = run_program({"find", "--song", "s", "--model", "m", "--out", "a\nb", "--tune", "t"}, f.env);
  EXPECT_EQ(refused.lines, std::vector<std::string>{"error --out holds a line feed"});
}

}  // namespace
}  // namespace qvvoice
