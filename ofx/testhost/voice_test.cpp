// The voice separation control through the test host: a bound song offers
// "Separate AI stems", a run of the voice helper with the small test model
// shows its progress, and its result is kept and merged into the next
// analysis of the song; a model the helper cannot use shows the failure line
// and "Try again".
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <nlohmann/json.hpp>
#include <thread>
#include <vector>

#include "model/model_testing.h"
#include "model_file/model_file.h"
#include "weights/model_testing.h"
#include "testhost/fixture.h"
#include "voice_testing.h"

namespace qvhost {
namespace {

namespace fs = std::filesystem;

class VoiceTest : public HostTest {
 protected:
  // The environment is set before the host opens: once the plug-in's threads
  // run, a setenv could move the environment under a thread that reads it.
  // Each test names its model first and opens the host after.
  void SetUp() override {
    // Any download goes to a closed loopback port, never out.
    for (const char* proxy : {"ALL_PROXY", "HTTPS_PROXY", "https_proxy", "HTTP_PROXY", "http_proxy"}) {
      ::setenv(proxy, "http://127.0.0.1:9", 1);
    }
    ::unsetenv("NO_PROXY");
    ::unsetenv("no_proxy");
    ::setenv("QV_VOICE_TEST_SMALL_MODEL", "1", 1);
  }

  fs::path model_path() const {
    return home_ / "Library/Caches/Quorvel/Models" /
           ("htdemucs-" + std::string(QV_VOICE_MODEL_SHA256).substr(0, 8) + ".safetensors");
  }
  // Names the model the helper will accept, then opens the host.
  void open_expecting(const std::vector<std::uint8_t>& model) {
    ::setenv("QV_VOICE_TEST_MODEL_SIZE", std::to_string(model.size()).c_str(), 1);
    ::setenv("QV_VOICE_TEST_MODEL_SHA256", qvvoice::sha256_hex(model).c_str(), 1);
    open({});
  }
  void put_model(const std::vector<std::uint8_t>& model) {
    fs::create_directories(model_path().parent_path());
    qvvoice::testing::write_bytes(model_path(), model);
  }
  std::string stack(Instance* q) {
    using Fn = int32_t (*)(OfxImageEffectHandle, double, double, int32_t, char*, int32_t);
    auto fn = reinterpret_cast<Fn>(host_->symbol("QvStackText"));
    std::vector<char> text(1 << 20);
    const int32_t n = fn(reinterpret_cast<OfxImageEffectHandle>(&q->effect), 0, 1, -1, text.data(),
                         static_cast<int32_t>(text.size()));
    return std::string(text.data(), static_cast<size_t>(std::max(n, 0)));
  }
  // Pumps the main queue until `done`, nudging the instance now and then
  // so that news that came while it was busy is picked up.
  bool until(Instance* q, const std::function<bool()>& done, int seconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    for (int i = 0; std::chrono::steady_clock::now() < end; ++i) {
      host_->pump();
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      if (i % 100 == 99) host_->user_set(q, "L1_strength", 100);
    }
    return done();
  }
  bool counted(Instance* q) { return host_->text(q, "songStatus").find(" snare") != std::string::npos; }

  // A layer with a move on the voice lane and a one-second tone bound as the song.
  Instance* with_song() {
    Instance* q = host_->create_instance(layers());
    EXPECT_NE(q, nullptr);
    EXPECT_EQ(host_->user_set(q, "L1_fx", 1), kOfxStatOK);
    EXPECT_EQ(host_->user_set(q, "sndStart", 4), kOfxStatOK);
    std::vector<float> frames;
    for (int i = 0; i < 22050; ++i) frames.push_back(static_cast<float>(0.2 * std::sin(i * 0.03)));
    song_ = (home_ / "tone.wav").string();
    qvvoice::testing::write_bytes(song_, qvvoice::testing::wav_f32(22050, 1, frames));
    auto answer = reinterpret_cast<void (*)(const char*)>(host_->symbol("QvChooserAnswer"));
    EXPECT_NE(answer, nullptr);
    answer(song_.c_str());
    EXPECT_EQ(host_->user_press(q, "songChoose"), kOfxStatOK);
    EXPECT_TRUE(until(q, [&] { return counted(q); }, 600)) << host_->text(q, "songStatus");
    return q;
  }
  std::string shown_line(Instance* q) {
    for (const char* name : {"songVoice", "songVoiceFound", "songVoiceNone", "songVoiceNoGet", "songVoiceNoSep"}) {
      if (!host_->hidden(q, name)) return name;
    }
    return "";
  }

  std::string song_;
};

TEST_F(VoiceTest, ASeparatedVoiceIsKeptAndMergedIntoTheSongsAnalysis) {
  const auto model = qvvoice::testing::safetensors_file(
      qvvoice::testing::sized_model_tensors("955717e8", qvvoice::testing::small_shape(64), 4, 5));
  ASSERT_NO_FATAL_FAILURE(open_expecting(model));
  Instance* q = with_song();
  EXPECT_FALSE(host_->hidden(q, "songVoiceRun"));
  EXPECT_EQ(host_->label(q, "songVoiceRun"), "Separate AI stems \xc2\xb7 84 MB") << "the model is not on disk";
  EXPECT_EQ(shown_line(q), "");
  const std::string before = nlohmann::json::parse(stack(q))["sound"]["analysisPath"];

  put_model(model);
  ASSERT_EQ(host_->user_press(q, "songVoiceRun"), kOfxStatOK);
  EXPECT_NE(log_text().find("Separate AI stems: run "), std::string::npos) << log_text();
  if (host_->text(q, "songVoiceKept").empty()) {
    EXPECT_EQ(host_->label(q, "songVoiceRun"), "Stop");
    EXPECT_EQ(shown_line(q), "songVoice") << "the run's progress";
  }

  ASSERT_TRUE(until(q, [&] { return !host_->text(q, "songVoiceKept").empty() && counted(q); }, 600)) << log_text();
  EXPECT_NE(log_text().find("Separate AI stems: landed (run "), std::string::npos) << log_text();
  const std::string after = nlohmann::json::parse(stack(q))["sound"]["analysisPath"];
  EXPECT_NE(after, before) << "the kept voice names another analysis";
  EXPECT_TRUE(fs::is_regular_file(after));
  const std::string line = shown_line(q);
  EXPECT_TRUE(line == "songVoiceFound" || line == "songVoiceNone") << line;
  EXPECT_TRUE(host_->hidden(q, "songVoiceRun")) << "nothing more to separate";
}

TEST_F(VoiceTest, AModelTheHelperCannotUseShowsTheFailureAndTryAgain) {
  const auto model = qvvoice::testing::safetensors_file(qvvoice::testing::model_tensors("955717e8", 2, 3, true));
  ASSERT_NO_FATAL_FAILURE(open_expecting(model));
  Instance* q = with_song();
  put_model(model);
  ASSERT_EQ(host_->user_press(q, "songVoiceRun"), kOfxStatOK);
  ASSERT_TRUE(until(q, [&] { return host_->label(q, "songVoiceRun") == "Try again"; }, 600)) << log_text();
  EXPECT_EQ(shown_line(q), "songVoiceNoSep");
  EXPECT_TRUE(host_->text(q, "songVoiceKept").empty());
  const std::string log = log_text();
  const size_t failed = log.find(" failed: the model: weight error");
  EXPECT_NE(failed, std::string::npos) << log;
  EXPECT_NE(log.rfind("Separate AI stems: run ", failed), std::string::npos) << log;
}

}  // namespace
}  // namespace qvhost
