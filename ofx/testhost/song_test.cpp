// A song chosen through the Song group, read by a background job, shown in
// the status line and bound into the stack that frames render with.
#include <chrono>
#include <cstdint>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <thread>
#include <vector>

#include "tables/effect_tables.h"
#include "testhost/fixture.h"

namespace qvhost {
namespace {

// Drives the Song group of the Layers plug-in through the test host, from picking a file to what a
// frame renders with. A song comes in by the chooser, a typed path or the clip's own file; a
// background job then reads it, and its news arrives when the test pumps the host's main queue.
// Tests therefore wait for the reading before they look for the "sound" object in the stack. That
// object also needs a layer with a move or reaction, which is why some tests write a sound record
// first. Songs and analyses are checked as real files, and the missing-song tests use paths in
// home_ that were never written.
const qvspec::Tables& T() { return qvspec::layer_tables(); }

// Row of the effect in the table, or -1 for an unknown key. Callers add 1 because entry 0 of the
// effect menu means no effect, so row 4 is set as 5.
int effect_row(const char* key) {
  for (size_t e = 0; e < T().effectCount; ++e) {
    if (std::strcmp(T().effects[e].key, key) == 0) return static_cast<int>(e);
  }
  return -1;
}

// Two seconds of 16-bit mono at 22050 Hz with a short burst every half second.
void write_clicks(const std::string& path) {
  // 44100 samples of two bytes each, so the data part of the file is 88200 bytes.
  const uint32_t rate = 22050, count = rate * 2;
  std::vector<int16_t> samples(count, 0);
  // Bursts start at samples 5512, 16537, 27562 and 38587, which is 0.25, 0.75, 1.25 and 1.75
  // seconds in.
  for (uint32_t at = rate / 4; at < count; at += rate / 2) {
    for (uint32_t i = 0; i < 400 && at + i < count; ++i) {
      // The sign flips with each sample and the level falls from 20000 to 20000 - 40 * 399 = 4040
      // over about 18 ms, a sharp attack that stays inside the 16-bit range.
      samples[at + i] = static_cast<int16_t>((i % 2 ? 1 : -1) * (20000 - 40 * static_cast<int>(i)));
    }
  }
  std::ofstream out(path, std::ios::binary);
  // Copies the number's bytes as they lie in memory. WAV fields are little-endian, so this gives a
  // valid file on little-endian machines.
  auto u32 = [&](uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
  auto u16 = [&](uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
  out.write("RIFF", 4);
  // The RIFF size leaves out its own first 8 bytes: 36 bytes of remaining header plus 88200 of
  // samples, 88236 in all.
  u32(36 + count * 2);
  out.write("WAVEfmt ", 8);
  // The format chunk is 16 bytes in a fixed order: PCM, one channel, sample rate, bytes per second
  // (44100), bytes per sample frame, bits per sample.
  u32(16);
  u16(1);
  u16(1);
  u32(rate);
  u32(rate * 2);
  u16(2);
  u16(16);
  out.write("data", 4);
  u32(count * 2);
  // The stream closes when the function returns, so the whole file is on disk before a caller
  // hands its path to the plug-in.
  out.write(reinterpret_cast<const char*>(samples.data()), static_cast<std::streamsize>(count * 2));
}

// Fixture with the steps the song tests share: reading the stack as text, searching the recorded
// draw calls, answering the file chooser and waiting for the background reading.
class SongTest : public HostTest {
 protected:
  // Asks the plug-in's exported QvStackText for the stack at time 0. The function is found by name
  // and cast, so Fn has to be kept equal to the export by hand. A negative result becomes an empty
  // text, which the JSON parser then rejects.
  std::string stack(Instance* q) {
    using Fn = int32_t (*)(OfxImageEffectHandle, double, double, int32_t, char*, int32_t);
    auto fn = reinterpret_cast<Fn>(host_->symbol("QvStackText"));
    std::vector<char> text(1 << 20);
    const int32_t n = fn(reinterpret_cast<OfxImageEffectHandle>(&q->effect), 0, 1, -1, text.data(),
                         static_cast<int32_t>(text.size()));
    return std::string(text.data(), static_cast<size_t>(std::max(n, 0)));
  }
  // Whether a draw call starting with `call` and ending with `text` came
  // at or after call number `from`.
  bool drew(const std::string& call, const std::string& text, size_t from = 0) {
    const auto& calls = host_->draw_calls();
    for (size_t i = from; i < calls.size(); ++i) {
      const std::string& c = calls[i];
      // rfind at position 0 is a prefix test. The size check has to come before the subtraction,
      // which is unsigned and would wrap for a call shorter than `text`.
      if (c.rfind(call, 0) == 0 && c.size() >= text.size() && c.compare(c.size() - text.size(), text.size(), text) == 0) {
        return true;
      }
    }
    return false;
  }
  // Sets what the file chooser will answer, so it goes before the press of "songChoose". A failed
  // ASSERT here leaves only this helper, not the test that called it.
  void answer(const char* path) {
    auto fn = reinterpret_cast<void (*)(const char*)>(host_->symbol("QvChooserAnswer"));
    ASSERT_NE(fn, nullptr);
    fn(path);
  }
  // A Layers instance whose first layer is threshold with one quick move.
  Instance* threshold_with_a_move() {
    // ASSERT macros need a function that returns nothing, so the checks in this helper are
    // EXPECTs.
    OfxStatus status = kOfxStatFailed;
    Instance* q = host_->create_instance(layers(), kOfxImageEffectContextFilter, &status);
    EXPECT_EQ(status, kOfxStatOK);
    EXPECT_EQ(host_->user_set(q, "L1_fx", effect_row("threshold") + 1), kOfxStatOK);
    // The record says layer 1, one move, no reactions. It is written straight into the parameter,
    // without a user change. Without a move no step uses sound, and the stack would have no
    // "sound" object even with a song read.
    host_->param(q, "sndIds")->text = "of=1;m=1;r=0";
    return q;
  }
  // Chooses `song` and waits for its background reading to end; the job's
  // news reaches the instance through the main queue, and the next change
  // picks it up when it came while the plug-in was busy.
  void choose_and_read(Instance* q, const std::string& song) {
    answer(song.c_str());
    ASSERT_EQ(host_->user_press(q, "songChoose"), kOfxStatOK);
    wait_for_reading(q);
  }
  void wait_for_reading(Instance* q) {
    // Waits at most 6000 * 10 ms, about a minute, and returns without a failure when that runs
    // out; the caller's own checks on the status or the stack then fail.
    for (int i = 0; i < 6000 && host_->text(q, "songStatus") == "Reading the song..."; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      host_->pump();
      // About once a second a harmless change gives the plug-in a chance to pick up news that came
      // while it was busy.
      if (i % 100 == 99) host_->user_set(q, "L1_strength", 100);
    }
  }
};

TEST_F(SongTest, AChosenSongIsReadInTheBackgroundAndBoundIntoTheStack) {
  OfxStatus status = kOfxStatFailed;
  Instance* q = host_->create_instance(layers(), kOfxImageEffectContextFilter, &status);
  ASSERT_EQ(status, kOfxStatOK);
  EXPECT_EQ(host_->text(q, "songStatus"), "None");
  EXPECT_TRUE(host_->hidden(q, "songDrive"));
  ASSERT_EQ(host_->user_set(q, "L1_fx", effect_row("threshold") + 1), kOfxStatOK);
  host_->param(q, "sndIds")->text = "of=1;m=1;r=0";

  const std::string song = (home_ / "clicks.wav").string();
  write_clicks(song);
  answer(song.c_str());
  ASSERT_EQ(host_->user_press(q, "songChoose"), kOfxStatOK);
  EXPECT_EQ(host_->text(q, "songPath"), song);
  EXPECT_EQ(host_->label(q, "song"), "Song: clicks.wav");
  EXPECT_FALSE(host_->hidden(q, "songDrive"));
  EXPECT_EQ(host_->text(q, "songStatus"), "Reading the song...");
  // The press returns while the job is still running, so the stack is checked here in its state
  // without the analysis.
  EXPECT_EQ(nlohmann::json::parse(stack(q)).count("sound"), 0u) << "frames go without the song while it is read";

  // The viewer's panel shows the status until the lanes can be drawn.
  host_->put_image(q, kOfxImageEffectOutputClipName, 0, 0, 640, 360, 16 * 640);
  ASSERT_EQ(host_->overlay_create(q), kOfxStatOK);
  ASSERT_EQ(host_->overlay_draw(q), kOfxStatOK);
  EXPECT_TRUE(drew("drawText", "Song"));
  EXPECT_TRUE(drew("drawText", "Reading the song..."));

  wait_for_reading(q);
  const std::string line = host_->text(q, "songStatus");
  EXPECT_NE(line.find(" kick"), std::string::npos) << line;
  EXPECT_NE(line.find(" snare"), std::string::npos) << line;
  EXPECT_NE(log_text().find(" song read in background at Move length 180 ms in "), std::string::npos);

  const nlohmann::json bound = nlohmann::json::parse(stack(q));
  // An ASSERT, because looking up a missing key in a const JSON object is undefined in
  // nlohmann::json.
  ASSERT_EQ(bound.count("sound"), 1u);
  EXPECT_TRUE(std::filesystem::is_regular_file(bound["sound"]["analysisPath"].get<std::string>()));
  EXPECT_EQ(bound["sound"]["fps"], 24);

  // The lanes: the kick row with the move that listens to it, and the playhead.
  const size_t before = host_->draw_calls().size();
  // `before` was taken ahead of this draw, so the checks below cannot be met by calls from the
  // earlier draw.
  ASSERT_EQ(host_->overlay_draw(q), kOfxStatOK);
  EXPECT_TRUE(drew("drawText", "Kick", before));
  EXPECT_TRUE(drew("drawText", "M1", before));
  EXPECT_FALSE(drew("drawText", "Snare", before)) << "no move or reaction listens to it";
  EXPECT_TRUE(drew("setColour", "0.937 0.157 0.176 1", before)) << "the playhead";
  // Nothing was edited last, so clicks on a lane do nothing.
  EXPECT_EQ(host_->overlay_pen(q, kOfxInteractActionPenDown, 100, 10), kOfxStatReplyDefault);
  EXPECT_EQ(host_->overlay_pen(q, kOfxInteractActionPenMotion, 100, 10), kOfxStatReplyDefault);
  EXPECT_EQ(host_->overlay_pen(q, kOfxInteractActionPenUp, 100, 10), kOfxStatReplyDefault);

  // A frame renders with the song bound.
  Image* src = host_->put_image(q, kOfxImageEffectSimpleSourceClipName, 0, 0, 8, 8, 16 * 8);
  // Row bytes are 16 * 8 = 128: eight pixels of four 32-bit floats.
  host_->put_image(q, kOfxImageEffectOutputClipName, 0, 0, 8, 8, 16 * 8);
  std::fill(src->pixels.begin(), src->pixels.end(), 0.5f);
  RenderArgs a;
  a.window = {0, 0, 8, 8};
  EXPECT_EQ(host_->render(q, a), kOfxStatOK) << log_text();
  // The status alone would not show a failure that the plug-in only logs, so the log is searched
  // too.
  EXPECT_EQ(log_text().find(" failed: "), std::string::npos) << log_text();

  // Touching the move makes it the live target: every lane shows, and a
  // click on the snare lane makes the move listen to the snare.
  host_->put_image(q, kOfxImageEffectOutputClipName, 0, 0, 640, 360, 16 * 640);
  // 120 is kick's default high strength, so this counts as a touch of the move but leaves it on
  // the default. That is what lets the change to snare below put snare's 80 in its place.
  ASSERT_EQ(host_->user_set(q, "sndM0High", 120), kOfxStatOK);
  const size_t drawn = host_->draw_calls().size();
  ASSERT_EQ(host_->overlay_draw(q), kOfxStatOK);
  EXPECT_TRUE(drew("drawText", "Snare", drawn));
  EXPECT_TRUE(drew("drawText", "Full mix", drawn));
  double x = -1, y = -1;
  // Finds where the Snare label was drawn by reading the position back out of the recorded call,
  // so the click follows the panel's layout. The space in " Snare" keeps longer words with that
  // ending out.
  for (size_t i = drawn; i < host_->draw_calls().size(); ++i) {
    const std::string& c = host_->draw_calls()[i];
    if (c.rfind("drawText ", 0) == 0 && c.size() > 6 && c.compare(c.size() - 6, 6, " Snare") == 0) {
      std::sscanf(c.c_str(), "drawText %lf,%lf", &x, &y);
    }
  }
  // x stays -1 when no label was found, and the test stops before it clicks on nothing.
  ASSERT_GE(x, 0);
  EXPECT_EQ(host_->overlay_pen(q, kOfxInteractActionPenDown, x, y), kOfxStatOK);
  EXPECT_EQ(host_->overlay_pen(q, kOfxInteractActionPenUp, x, y), kOfxStatOK);
  // Signals are counted from 0 in the menu, kick then snare; the stack carries the name instead of
  // the number.
  EXPECT_EQ(host_->value(q, "sndM0Sig"), 1);
  EXPECT_EQ(host_->value(q, "sndM0High"), 80) << "kick's default strength became snare's";
  EXPECT_EQ(host_->undo_labels().back(), "Listens to");
  EXPECT_EQ(nlohmann::json::parse(stack(q))["steps"][0]["moves"][0]["sig"], "snare");
}

// A cache file cut short (a full disk, a copy that stopped) is not taken as
// the song's analysis: the next bind moves it aside and reads the song again,
// and frames keep their effect meanwhile.
TEST_F(SongTest, ADamagedAnalysisIsMovedAsideAndReadAgain) {
  Instance* q = nullptr;
  ASSERT_NO_FATAL_FAILURE(q = threshold_with_a_move());
  const std::string song = (home_ / "clicks.wav").string();
  write_clicks(song);
  choose_and_read(q, song);
  const nlohmann::json bound = nlohmann::json::parse(stack(q));
  ASSERT_EQ(bound.count("sound"), 1u) << host_->text(q, "songStatus");
  const std::string analysis = bound["sound"]["analysisPath"].get<std::string>();
  // The file still exists, so only reading its content can show that it is broken.
  std::filesystem::resize_file(analysis, 40);  // cut short

  Image* src = host_->put_image(q, kOfxImageEffectSimpleSourceClipName, 0, 0, 8, 8, 16 * 8);
  host_->put_image(q, kOfxImageEffectOutputClipName, 0, 0, 8, 8, 16 * 8);
  std::fill(src->pixels.begin(), src->pixels.end(), 0.5f);
  RenderArgs a;
  a.window = {0, 0, 8, 8};
  // Nothing pumps or waits between this call and the checks below, so the damaged file has to be
  // moved aside and replaced before the render returns.
  EXPECT_EQ(host_->render(q, a), kOfxStatOK);
  EXPECT_EQ(log_text().find(" failed: "), std::string::npos) << "the frame kept its effect: " << log_text();
  EXPECT_NE(log_text().find("render: the saved analysis " + analysis + " is damaged, so it is read again: "),
            std::string::npos)
      << log_text();
  EXPECT_TRUE(std::filesystem::exists(analysis + ".damaged"));
  std::ifstream in(analysis);
  // With exceptions turned off a bad text gives a discarded value, so a broken file fails the
  // check below instead of throwing.
  const nlohmann::json healed = nlohmann::json::parse(in, nullptr, false);
  EXPECT_FALSE(healed.is_discarded()) << "the song was read again into a whole analysis";
  EXPECT_EQ(nlohmann::json::parse(stack(q)).count("sound"), 1u) << "and it is bound again";
}

TEST_F(SongTest, AMissingSongShowsWhereItWasLooked) {
  OfxStatus status = kOfxStatFailed;
  Instance* q = host_->create_instance(layers(), kOfxImageEffectContextFilter, &status);
  ASSERT_EQ(status, kOfxStatOK);
  const std::string gone = (home_ / "gone.wav").string();
  // The typed path takes effect without the chooser. No job starts for a file that is not there,
  // so the status can be checked at once.
  ASSERT_EQ(host_->user_set_text(q, "songPath", gone), kOfxStatOK);
  EXPECT_EQ(host_->text(q, "songStatus"), "Song not found");
  EXPECT_EQ(host_->param(q, "songStatus")->props.get_string(kOfxParamPropHint),
            "The file is not at " + gone +
                ".\nQuorvel renders without the sound until the file is back or another song is chosen.");
}

TEST_F(SongTest, ATypedStartMovesTheSongAndIsShownAsTimecode) {
  OfxStatus status = kOfxStatFailed;
  Instance* q = host_->create_instance(layers(), kOfxImageEffectContextFilter, &status);
  ASSERT_EQ(status, kOfxStatOK);
  const std::string song = (home_ / "clicks.wav").string();
  write_clicks(song);
  ASSERT_EQ(host_->user_set_text(q, "songPath", song), kOfxStatOK);
  const double from = host_->value(q, "songFrom");
  ASSERT_EQ(host_->user_set_text(q, "songStart", "1:30"), kOfxStatOK);
  // "1:30" is one second and 30 frames. Frames past 23 carry over: 1 + 30 / 24 = 2.25 seconds, or
  // 54 frames, shown as 2 seconds and 6 frames. songAt holds that start added to songFrom.
  EXPECT_NEAR(host_->value(q, "songAt"), from + 1 + 30.0 / 24, 1e-9);
  EXPECT_EQ(host_->text(q, "songStart"), "00:00:02:06") << "54 frames at 24 fps";
  ASSERT_EQ(host_->user_set_text(q, "songStart", "1::2"), kOfxStatOK);
  EXPECT_NEAR(host_->value(q, "songAt"), from + 1 + 30.0 / 24, 1e-9) << "a text that cannot be read changes nothing";
  EXPECT_EQ(host_->text(q, "songStart"), "00:00:02:06") << "the display shows the start again";
  // A number without colons counts frames, and a minus sign puts the start before zero.
  ASSERT_EQ(host_->user_set_text(q, "songStart", "-5"), kOfxStatOK);
  EXPECT_EQ(host_->text(q, "songStart"), "-00:00:00:05");
}

TEST_F(SongTest, TheClipsOwnSoundIsReadAndBound) {
  OfxStatus status = kOfxStatFailed;
  Instance* q = host_->create_instance(layers(), kOfxImageEffectContextFilter, &status);
  ASSERT_EQ(status, kOfxStatOK);
  const std::string file = (home_ / "clip.wav").string();
  write_clicks(file);
  q->effect.props.set_string("OfxImageEffectPropSrcFilePath", file);
  // Starts away from 0, so that the 0 expected at the end shows a reset and not a value never
  // touched.
  host_->param(q, "songAt")->value[0] = 3;
  ASSERT_EQ(host_->user_press(q, "songClip"), kOfxStatOK);
  EXPECT_EQ(host_->text(q, "songStatus"), "Reading the song...");
  EXPECT_EQ(host_->text(q, "songPath"), "") << "bound once it is read";
  // Waits on the path and not on the status, because here the path is filled in only when the
  // reading has ended. The limit is again about a minute, and the check after the loop catches a
  // timeout.
  for (int i = 0; i < 6000 && host_->text(q, "songPath").empty(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    host_->pump();
    if (i % 100 == 99) host_->user_set(q, "L1_strength", 100);
  }
  EXPECT_EQ(host_->text(q, "songPath"), file);
  EXPECT_EQ(host_->value(q, "songOwn"), 1);
  EXPECT_EQ(host_->value(q, "songAt"), 0) << "the clip's sound starts with the clip";
  EXPECT_EQ(host_->label(q, "song"), "Song: the clip's sound");
  EXPECT_TRUE(host_->hidden(q, "songStart")) << "the clip's sound keeps time by itself";
}

TEST_F(SongTest, ADeliverJobWithTheSongMissingIsToldOncePerJob) {
  Instance* q = nullptr;
  ASSERT_NO_FATAL_FAILURE(q = threshold_with_a_move());
  const std::string gone = (home_ / "gone.wav").string();
  // Written straight into the parameter, as in a project whose song has since gone, so no user
  // change is handled before the first render.
  host_->param(q, "songPath")->text = gone;
  Image* src = host_->put_image(q, kOfxImageEffectSimpleSourceClipName, 0, 0, 8, 8, 16 * 8);
  host_->put_image(q, kOfxImageEffectOutputClipName, 0, 0, 8, 8, 16 * 8);
  std::fill(src->pixels.begin(), src->pixels.end(), 0.5f);
  RenderArgs a;
  a.window = {0, 0, 8, 8};
  ASSERT_EQ(host_->render(q, a), kOfxStatOK) << "frames render without the song";

  // Counts every error message so far, so the expected numbers below add up over the whole test.
  auto errors = [&] {
    return std::count_if(host_->messages().begin(), host_->messages().end(),
                         [](const Message& m) { return m.type == kOfxMessageError; });
  };
  ASSERT_EQ(host_->begin_sequence(q, 0, 10), kOfxStatOK);
  EXPECT_EQ(errors(), 0) << "nothing is being written: a preview";
  {
    // An open movie file is what tells a Deliver job from a preview. The block closes it at its
    // end, before the next begin_sequence.
    std::ofstream movie(home_ / "job.mov");  // the Deliver job's file, open for writing
    ASSERT_EQ(host_->begin_sequence(q, 0, 10), kOfxStatOK);
    ASSERT_EQ(errors(), 1);
    EXPECT_NE(host_->messages().back().text.find("the song file is missing (" + gone + ")"), std::string::npos);
    ASSERT_EQ(host_->begin_sequence(q, 0, 10), kOfxStatOK);
    EXPECT_EQ(errors(), 1) << "once per job";
  }
  // This start has to come while no movie is open: it ends the first job as the plug-in sees it,
  // so that job2.mov gets a message of its own.
  ASSERT_EQ(host_->begin_sequence(q, 0, 10), kOfxStatOK);
  std::ofstream again(home_ / "job2.mov");
  ASSERT_EQ(host_->begin_sequence(q, 0, 10), kOfxStatOK);
  EXPECT_EQ(errors(), 2) << "a start with nothing written arms it again";
}

TEST_F(SongTest, TheClipsSoundWithoutAFileSaysSo) {
  OfxStatus status = kOfxStatFailed;
  Instance* q = host_->create_instance(layers(), kOfxImageEffectContextFilter, &status);
  ASSERT_EQ(status, kOfxStatOK);
  // The clip has no file path property in this test, so the press ends with a status at once and
  // no reading is waited for.
  ASSERT_EQ(host_->user_press(q, "songClip"), kOfxStatOK);
  EXPECT_EQ(host_->text(q, "songStatus"), "No clip file here");
  EXPECT_NE(log_text().find(" Use the clip's sound: the clip's file is ''"), std::string::npos);
}

}  // namespace
}  // namespace qvhost
