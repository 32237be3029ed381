/*
 * Tests the window, chunk and conversion arithmetic against worked numbers, then drives run_find
 * and voice_main within the test process. FakeRun builds a folder with a sine song and a small
 * generated model, collects the lines in a vector and replaces the separator, so the run's own
 * steps are what is measured. Tests change its args or hooks between construction and the call.
 * The GPU test additionally opens a real device and breaks it within the first chunk.
 */
#include "find/run.h"

#include <cmath>
#include <fstream>
#include <iterator>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "render/gpu/gpu.h"
#include "voice_testing.h"
#include "model/model_testing.h"

namespace qvvoice {
namespace {

TEST(SongWindow, FramesOfTheRequest) {
  const double nan = std::nan("");
  struct Row {
    double from;
    std::optional<double> to;
    std::uint64_t start, end;
    const char* why;
  } rows[] = {
      {0, std::nullopt, 0, 441000, "the whole song"},
      {1.5, 2.0, 66150, 88200, "a part"},
      {20, std::nullopt, 440999, 441000, "from beyond the end: one frame"},
      {3, 2, 132300, 132301, "to before from: one frame"},
      {-4, 1, 0, 44100, "negative from"},
      {nan, std::nullopt, 440999, 441000, "nan from starts at the last frame"},
      {1, nan, 44100, 441000, "nan to ends at the song's end"},
      {1.00001, std::nullopt, 44100, 441000, "from x rate rounded half up (44100.44)"},
  };
  // The song is 441000 frames at 44100 Hz, ten seconds. Asking from 20 s means frame 882000, which
  // is brought down to 440999; -4 s means -176400, which is raised to 0.
  for (const auto& r : rows) {
    auto w = song_window(r.from, r.to, 441000, 44100);
    EXPECT_EQ(w.start, r.start) << r.why;
    EXPECT_EQ(w.end, r.end) << r.why;
  }
}

TEST(ChunkPlan, SegmentsStepsAndCounts) {
  struct Row {
    std::uint64_t len;
    double rate;
    std::uint64_t segment, step, count;
  } rows[] = {
      {343980, 44100, 343980, 257985, 1}, {343981, 44100, 343980, 257985, 2}, {601966, 44100, 343980, 257985, 3},
      {7938000, 44100, 343980, 257985, 31}, {1, 48000, 374400, 280800, 1},    {1, 22050, 171990, 128992, 1},
  };
  // A chunk is added one frame past a boundary: 343980 frames fill one segment, 343981 need a
  // second chunk, and 601966 is 343980 + 257985 + 1 and needs a third. At 22050 Hz three quarters
  // of 171990 is 128992.5, cut to 128992.
  for (const auto& r : rows) {
    auto p = chunk_plan(r.len, r.rate);
    EXPECT_EQ(p.segment, r.segment) << r.len << " at " << r.rate;
    EXPECT_EQ(p.step, r.step) << r.len << " at " << r.rate;
    EXPECT_EQ(p.count, r.count) << r.len << " at " << r.rate;
  }
}

TEST(FormatHint, TextAfterTheLastDot) {
  struct Row {
    std::string path;
    std::optional<std::string> hint;
  } rows[] = {{"a/song.MP3", "MP3"}, {"a.b/c.d.flac", "flac"}, {"song.", ""},       {".hidden", std::nullopt},
              {"a/..", std::nullopt}, {"noext", std::nullopt},   {"dir/", std::nullopt}};
  // An empty hint and no hint are different results: "song." gives the first, "noext" the second.
  // Dots in a folder's name do not count.
  for (const auto& r : rows) EXPECT_EQ(format_hint(r.path), r.hint) << r.path;
}

TEST(ToU64, Saturates) {
  EXPECT_EQ(to_u64(std::nan("")), 0u);
  EXPECT_EQ(to_u64(-3), 0u);
  EXPECT_EQ(to_u64(2.9), 2u);
  EXPECT_EQ(to_u64(1e30), UINT64_MAX);
}

// A run with a stand-in separator: vocals half the mix, bass a quarter, drums
// the mix.
struct FakeRun {
  testing::Folder dir;
  std::vector<std::string> lines;
  RunHooks hooks;
  Args args;

  // hooks.say_line captures this, so an object has to stay where it was built; the tests change it
  // in place or by reference.
  explicit FakeRun(double seconds, std::uint32_t rate = 44100) {
    std::vector<float> frames;
    for (std::size_t i = 0; i < static_cast<std::size_t>(seconds * rate); ++i) {
      // The right channel is the left negated. A level taken from their sum would be zero, so the
      // level of about 0.106 expected in the record shows that the channels are not summed.
      float v = static_cast<float>(0.3 * std::sin(i * 0.05));
      frames.push_back(v);
      frames.push_back(-v);
    }
    testing::write_bytes(dir.path() / "song.wav", testing::wav_f32(rate, 2, frames));
    // The file below is generated from this same shape. A test that raises the depth afterwards
    // makes the loader ask for tensors the file does not have.
    hooks.shape.depth = 2;
    hooks.shape.transformer_layers = 3;
    hooks.shape.channels = 8;
    hooks.shape.width = 32;
    auto model = testing::safetensors_file(testing::sized_model_tensors("955717e8", hooks.shape, 4, 1));
    testing::write_bytes(dir.path() / "model.safetensors", model);
    hooks.say_line = [this](std::string_view l) { lines.emplace_back(l); };
    // Taken from the generated file, so ensure_model accepts it without a download address.
    hooks.check = {model.size(), sha256_hex(model)};
    hooks.separate = [](const LoadedModel& m, std::span<const float> l, std::span<const float> r, std::uint32_t)
        -> Outcome<std::vector<StemAudio>, DemucsError> {
      if (m.models.size() != 1) return DemucsError{DemucsError::Kind::internal, "no model"};
      auto scaled = [&](Source kind, float f) {
        StemAudio s{kind, {l.begin(), l.end()}, {r.begin(), r.end()}};
        for (auto& v : s.left) v *= f;
        for (auto& v : s.right) v *= f;
        return s;
      };
      // The vocals come last, so run_find has to pick stems by kind and not by position.
      return std::vector<StemAudio>{scaled(Source::drums, 1), scaled(Source::bass, 0.25f), scaled(Source::other, 0),
                                    scaled(Source::vocals, 0.5f)};
    };
    args.song = (dir.path() / "song.wav").string();
    args.model = (dir.path() / "model.safetensors").string();
    // The voice folder is not made here; run_find has to create it before writing.
    args.out = (dir.path() / "voice" / "record.json").string();
    args.tune = (dir.path() / "tune").string();
  }
  std::string record() const {
    std::ifstream in(args.out, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
};

TEST(RunFind, WritesTheRecordThenDone) {
  // Nine seconds are 396900 frames, more than the 343980 of one segment, so there are two chunks.
  FakeRun run(9.0);
  run.args.stems = (run.dir.path() / "stems").string();
  auto result = run_find(run.args, run.hooks);
  ASSERT_TRUE(result.ok()) << result.message();
  EXPECT_EQ(run.lines, (std::vector<std::string>{"ready", "separate 1 2", "separate 2 2", "done " + run.args.out}));
  const std::string text = run.record();
  EXPECT_EQ(text.find_first_of(" \n"), std::string::npos) << "compact";
  auto record = nlohmann::json::parse(text);
  EXPECT_EQ(record["model"], "htdemucs");
  // Both searches have to find the same place: were the number written as 0, the first would
  // return npos.
  EXPECT_EQ(text.find("\"startSeconds\":0.0"), text.find("\"startSeconds\"")) << "a whole float keeps .0";
  EXPECT_EQ(record["endSeconds"], 9.0);
  EXPECT_NE(text.find("\"timing\":{\"allMs\":"), std::string::npos) << "timing members in key order";
  EXPECT_EQ(record["timing"]["chunkMs"].size(), 2u);
  // 900 values over nine seconds are one for each 10 ms. Value 450 lies 4.5 s in, before the
  // second chunk starts at 5.85 s, so it comes from the first chunk alone. A sine of amplitude 0.3
  // has the level 0.3 / sqrt(2), and the fake voice is half of it, about 0.106.
  EXPECT_EQ(record["rms"].size(), 900u);
  EXPECT_NEAR(record["rms"][450].get<double>(), 0.5 * 0.3 / std::sqrt(2.0), 1e-3) << "half the mix's level";
  EXPECT_TRUE(record.contains("bass"));
  EXPECT_TRUE(record.contains("drums"));
  auto voice = qvsound::Voice::from_json(record);
  EXPECT_TRUE(voice.ok()) << "the engine reads the record back";

  const auto stems = run.dir.path() / "stems";
  for (const char* name : {"song-mix-left.f32", "song-mix-right.f32", "song-c0-left.f32", "song-c1-right.f32"}) {
    EXPECT_TRUE(std::filesystem::exists(stems / name)) << name;
  }
  EXPECT_EQ(std::filesystem::file_size(stems / "song-mix-left.f32"), 4u * 396900);
  EXPECT_EQ(std::filesystem::file_size(stems / "song-c1-left.f32"), 4u * (396900 - 257985));
  std::ifstream cases(stems / "cases.json");
  std::string cases_text{std::istreambuf_iterator<char>(cases), {}};
  EXPECT_EQ(cases_text, R"([{"count":2,"frames":396900,"name":"song","rate":44100.0}])");
}

TEST(RunFind, Failures) {
  struct Row {
    std::function<void(FakeRun&)> change;
    // Compared with the start of the message; when empty, the message is not compared. The lines
    // show how far the run got: without "ready" it ended at the model or the song.
    std::string error;
    std::vector<std::string> lines;
    const char* why;
  } rows[] = {
      {[](FakeRun& r) { r.args.song += ".missing"; }, "", {}, "song cannot be read"},
      {[](FakeRun& r) {
         r.hooks.separate = [](const LoadedModel&, auto, auto, std::uint32_t) -> Outcome<std::vector<StemAudio>, DemucsError> {
           return DemucsError{DemucsError::Kind::cancelled, ""};
         };
       },
       "separating chunk 1 of 1: operation cancelled", {"ready"}, "a chunk fails"},
      {[](FakeRun& r) {
         r.hooks.separate = [](const LoadedModel&, auto, auto, std::uint32_t) -> Outcome<std::vector<StemAudio>, DemucsError> {
           return std::vector<StemAudio>{StemAudio{Source::drums, {}, {}}};
         };
       },
       "the separator returned no voice", {"ready"}, "no vocals stem"},
      {[](FakeRun& r) {
         r.hooks.separate = [](const LoadedModel&, std::span<const float> l, auto,
                               std::uint32_t) -> Outcome<std::vector<StemAudio>, DemucsError> {
           // Weights of NaN make every stem sample NaN.
           std::vector<float> nan(l.size(), std::nanf(""));
           // The NaN is found after the loop, in finite_levels, which is why this row expects
           // "separate 1 1" before the error.
           return std::vector<StemAudio>{StemAudio{Source::vocals, nan, nan}, StemAudio{Source::bass, nan, nan}};
         };
       },
       "the separated stems are not finite: the model gave NaN or infinite values", {"ready", "separate 1 1"},
       "a model that gives NaN"},
      {[](FakeRun& r) { r.hooks.shape.depth = 3; }, "the model: weight error: missing tensor key: encoder.2.conv.weight", {"ready"},
       "the model does not load"},
      {[](FakeRun& r) { r.hooks.check.digest = std::string(64, 'f'); }, "the voice model is not at ", {}, "not genuine, no address"},
      {[](FakeRun& r) { r.hooks.check.digest = std::string(64, '0'); },
       "the voice model cannot be checked: this build carries no model digest (set QV_VOICE_MODEL_SHA256)", {},
       "a build without a model digest"},
  };
  for (const auto& r : rows) {
    // A fresh run for each row, since change alters its args or hooks. One second is 44100 frames,
    // a single chunk.
    FakeRun run(1.0);
    r.change(run);
    auto result = run_find(run.args, run.hooks);
    ASSERT_FALSE(result.ok()) << r.why;
    if (!r.error.empty()) {
      EXPECT_EQ(result.message().substr(0, r.error.size()), r.error) << r.why;
    }
    EXPECT_EQ(run.lines, r.lines) << r.why;
    EXPECT_FALSE(std::filesystem::exists(run.args.out)) << r.why << ": no record after a failure";
  }
  FakeRun missing(1.0);
  // The message begins with a path known only once the folder exists, so it cannot stand in the
  // table.
  missing.args.song = (missing.dir.path() / "none.wav").string();
  EXPECT_EQ(run_find(missing.args, missing.hooks).message(), missing.args.song + ": No such file or directory (os error 2)");
}

TEST(RunFind, GpuFaultsEndTheRunBeforeTheRecord) {
  struct Row {
    std::function<void(qv::Gpu&)> fault;
    std::string error;
    const char* why;
  } rows[] = {
      {[](qv::Gpu& gpu) { gpu.buffer(16, WGPUBufferUsage_MapRead | WGPUBufferUsage_Storage, "invalid usage"); },
       "separating chunk 1 of 1: the GPU: ", "a validation error"},
      {[](qv::Gpu& gpu) {
         wgpuDeviceDestroy(gpu.device());
         gpu.done();
       },
       "the GPU: the device was lost", "a lost device"},
  };
  for (const auto& r : rows) {
    FakeRun run(1.0);
    // Kept outside the hook so that the separator below can reach the very GPU that run_find
    // checks.
    std::shared_ptr<qv::Gpu> gpu;
    run.hooks.open_gpu = [&]() -> qv::Result<std::shared_ptr<qv::Gpu>> {
      qv::GpuOptions options;
      options.pipeline_cache = false;
      auto made = qv::Gpu::create(options);
      if (made.ok()) gpu = made.value();
      return made;
    };
    // The fault comes first and the fake separator then returns good stems, so it is left to the
    // GPU checks to end the run.
    auto separate = run.hooks.separate;
    run.hooks.separate = [&](const LoadedModel& m, std::span<const float> l, std::span<const float> rr, std::uint32_t hz) {
      r.fault(*gpu);
      return separate(m, l, rr, hz);
    };
    auto result = run_find(run.args, run.hooks);
    ASSERT_FALSE(result.ok()) << r.why;
    EXPECT_EQ(result.message().substr(0, r.error.size()), r.error) << r.why << ": " << result.message();
    EXPECT_FALSE(std::filesystem::exists(run.args.out)) << r.why;
    EXPECT_EQ(run.lines, std::vector<std::string>{"ready"}) << r.why;
  }
}

TEST(VoiceMain, ErrorLineOnOneLine) {
  std::vector<std::string> lines;
  RunHooks hooks;
  // No other hook is set: both command lines fail in parse_args, before run_find would call one.
  hooks.say_line = [&](std::string_view l) { lines.emplace_back(l); };
  const std::vector<std::string> none;
  EXPECT_EQ(voice_main(none, hooks), 1);
  EXPECT_EQ(lines, std::vector<std::string>{"error " + std::string(usage_text)});
  lines.clear();
  const std::vector<std::string> bad = {"find", "--a\r\nb", "x"};
  EXPECT_EQ(voice_main(bad, hooks), 1);
  // The line feed becomes a space while the carriage return is kept.
  EXPECT_EQ(lines, std::vector<std::string>{"error unknown --a\r b"});
}

}  // namespace
}  // namespace qvvoice
