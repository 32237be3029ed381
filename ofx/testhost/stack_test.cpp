// Stacks an instance builds from its layers, compared with golden texts in
// fixtures/stacks (QV_UPDATE_GOLDENS=1 rewrites them from the current build).
#include <cstring>
#include <fstream>
#include <nlohmann/json.hpp>

#include "plugin/jobs/quorvel_jobs.h"
#include "tables/effect_tables.h"
#include "testhost/fixture.h"

namespace qvhost {
namespace {

// Builds layer setups through the host and checks the exact JSON text the plug-in makes of them,
// for frames and for callers such as QvStackText. Larger stacks are compared with golden files,
// and small ones with a text or a few members in the test itself. Within a test the setups build
// on each other, so the order of the changes is part of what a golden file holds.
const qvspec::Tables& T() { return qvspec::layer_tables(); }

// Gives -1 for an unknown key. slot_of uses the row as an index without a check, so its effect has
// to be in the table.
int effect_row(const char* key) {
  for (size_t e = 0; e < T().effectCount; ++e) {
    if (std::strcmp(T().effects[e].key, key) == 0) return static_cast<int>(e);
  }
  return -1;
}

// Name of the parameter that holds an effect's control on layer `n`. Controls sit in shared slots,
// so the name comes from the slot's id and not from the control's key. Empty when the effect has
// no such control.
std::string slot_of(const char* effect, const char* key, int n = 1) {
  const qvspec::Effect& fx = T().effects[effect_row(effect)];
  for (uint64_t i = 0; i < fx.controlCount; ++i) {
    if (std::strcmp(fx.controls[i].key, key) == 0) return "L" + std::to_string(n) + "_" + T().slots[fx.slot[i]].id;
  }
  return "";
}

// Fixture that makes instances, reads their stacks at a chosen transfer and time, and compares
// them with the golden files.
class StackTest : public HostTest {
 protected:
  Instance* make() {
    OfxStatus status = kOfxStatFailed;
    Instance* inst = host_->create_instance(layers(), kOfxImageEffectContextFilter, &status);
    EXPECT_EQ(status, kOfxStatOK);
    return inst;
  }
  std::string stack(Instance* q, int transfer = -1, double time = 0) {
    using Fn = int32_t (*)(OfxImageEffectHandle, double, double, int32_t, char*, int32_t);
    auto fn = reinterpret_cast<Fn>(host_->symbol("QvStackText"));
    EXPECT_NE(fn, nullptr);
    if (!fn) return "";
    auto handle = reinterpret_cast<OfxImageEffectHandle>(&q->effect);
    // The first call has no buffer and only asks for the length. The second has to return the same
    // length, so the text may not change between two calls.
    const int32_t n = fn(handle, time, 1, transfer, nullptr, 0);
    EXPECT_GE(n, 0);
    // One byte more than the text; the resize below cuts it off again.
    std::string text(static_cast<size_t>(std::max(n, 0)) + 1, '\0');
    EXPECT_EQ(fn(handle, time, 1, transfer, text.data(), static_cast<int32_t>(text.size())), n);
    text.resize(static_cast<size_t>(std::max(n, 0)));
    return text;
  }
  void set_effect(Instance* q, int n, const char* key) {
    ASSERT_EQ(host_->user_set(q, "L" + std::to_string(n) + "_fx", effect_row(key) + 1), kOfxStatOK);
  }
  // Compares with the golden file, or rewrites it.
  void golden(const std::string& name, const std::string& text) {
    EXPECT_TRUE(nlohmann::json::accept(text)) << name;
    const std::string path = std::string(QV_TEST_FIXTURES) + "/stacks/" + name + ".json";
    // Any value of the variable counts, even 0. The function returns before the comparison, so a
    // run that rewrites the files checks only that the text is JSON.
    if (std::getenv("QV_UPDATE_GOLDENS")) {
      std::ofstream(path) << text << "\n";
      return;
    }
    EXPECT_EQ(read_all(path), text + "\n") << name;
  }
};

TEST_F(StackTest, LayerSetupsGiveTheirGoldenStacks) {
  Instance* q = make();
  ASSERT_NE(q, nullptr);
  set_effect(q, 1, "threshold");
  golden("threshold_house", stack(q));

  // A look, then a control moved off it, then the mix.
  ASSERT_EQ(host_->user_set(q, "L1_look", 1), kOfxStatOK);
  golden("threshold_look", stack(q));
  ASSERT_EQ(host_->user_set(q, slot_of("threshold", "threshold"), 0.25), kOfxStatOK);
  ASSERT_EQ(host_->user_set(q, "L1_blend", 2), kOfxStatOK);
  ASSERT_EQ(host_->user_set(q, "L1_strength", 40), kOfxStatOK);
  ASSERT_EQ(host_->user_set(q, "L1_appears", 3), kOfxStatOK);
  ASSERT_EQ(host_->user_set(q, "L1_softness", 12.5), kOfxStatOK);
  golden("threshold_mix", stack(q, 2));

  // A second layer that is switched off, with moves and a reaction held.
  ASSERT_EQ(host_->user_press(q, "addLayer"), kOfxStatOK);
  set_effect(q, 2, "halftone");
  // Set without a user change, as are the hold text and the amount below, so the stack has to be
  // right from the stored values alone.
  host_->param(q, "L2_on")->value[0] = 0;
  // One move and two reactions, as a project would store them. R0 has the key "nothing" and no
  // uid, while R1 names halftone's first control, so the golden file covers both cases.
  host_->param(q, "L2_sndIds")->text =
      "v=2;m=1;r=2;M0=6,0,0,1,0,120;R0=3,2,1,0,2,0,0,100,30,255,10,0,4,0.6;k0=nothing;lo0=0;hi0=1;to0=0;u0=;"
      "R1=0,1,2,3,4,0,5,90,10,500,20,0.5,3,0.4;k1=" +
      std::string(T().effects[effect_row("halftone")].controls[0].key) + ";lo1=0;hi1=2;to1=0;u1=rx00000000002a";
  host_->param(q, "L2_sndAmount")->value[0] = 150;
  golden("two_layers_sound", stack(q));
}

TEST_F(StackTest, NoLayerWithAnEffectGivesNoSteps) {
  Instance* q = make();
  ASSERT_NE(q, nullptr);
  ASSERT_EQ(host_->user_set(q, "L1_fx", 0), kOfxStatOK);
  ASSERT_EQ(host_->value(q, "loop"), 6);
  // Compared as text, so the order of the members and the missing spaces count too. The default
  // transfer of -1 leaves "transfer" out, while 0 is a real value and is written.
  EXPECT_EQ(stack(q), "{\"steps\":[],\"doc\":{\"loopSeconds\":6,\"renderScale\":1}}");
  EXPECT_NE(stack(q, 0).find(",\"transfer\":0}"), std::string::npos);
}

TEST_F(StackTest, InvalidUtf8InATextControlStillGivesJson) {
  Instance* q = make();
  ASSERT_NE(q, nullptr);
  set_effect(q, 1, "gridGlyph");
  const std::string name = slot_of("gridGlyph", "palette");
  ASSERT_FALSE(name.empty());
  // 0xFF can never occur in UTF-8, and E2 82 is a three-byte character cut short. Each becomes one
  // U+FFFD (EF BF BD), and the quote between them has to come through the JSON escaping.
  ASSERT_EQ(host_->user_set_text(q, name, "ab\xFF\"c\xE2\x82"), kOfxStatOK);
  const nlohmann::json j = nlohmann::json::parse(stack(q));
  EXPECT_EQ(j["steps"][0]["values"]["palette"], "ab\xEF\xBF\xBD\"c\xEF\xBF\xBD");
}

TEST_F(StackTest, ABoundSongAddsTheSoundObjectOnlyForSoundSteps) {
  Instance* q = make();
  ASSERT_NE(q, nullptr);
  set_effect(q, 1, "threshold");
  const std::string song = (home_ / "song.wav").string();
  // The content is no audio, which does not matter: building the stack here never reads the song.
  std::ofstream(song) << "not really a song";
  host_->param(q, "songPath")->text = song;
  host_->param(q, "songLength")->value[0] = 181;
  host_->param(q, "songDrive")->value[0] = 1.013;
  host_->param(q, "songAt")->value[0] = 2.5;
  EXPECT_EQ(nlohmann::json::parse(stack(q)).count("sound"), 0u) << "no step uses sound";

  host_->param(q, "sndIds")->text = "of=1;m=1;r=0";
  const nlohmann::json no_file = nlohmann::json::parse(stack(q));
  EXPECT_EQ(no_file.count("sound"), 0u) << "no analysis yet, and this caller never analyses";
  EXPECT_EQ(no_file["steps"][0]["moves"].size(), 1u);

  char path[4096];
  // The analysis is looked up by the song and its settings, so the settings text has to match what
  // the instance asks for, or the stack would not find the file.
  const int32_t n = qv_song_cache_path(song.c_str(), "{\"release\":180}", path, sizeof path);
  ASSERT_GT(n, 0) << qv_song_error();
  const std::string at = std::string(path, static_cast<size_t>(n));
  // An ofstream does not make folders, so the cache folder has to exist first.
  std::filesystem::create_directories(std::filesystem::path(at).parent_path());
  // A file the engine reads as an analysis: any other is moved aside.
  std::ofstream(at) << R"({"format":"quorvel-stem-microscope","version":1,"engine":"quorvel-frequency-response-v2-hpss",)"
                       R"("modelId":"frequency_response","duration":0.02,"sourceStartSeconds":0,"sampleRate":24000,)"
                       R"("timingResolutionMs":5,"responseSettings":{"release":180},)"
                       R"("lanes":[{"id":"mix","stepSeconds":0.01,"values":[0.1,0.2,0.3],"events":[]}],"events":[]})";
  std::string text = stack(q);
  const size_t where = text.find(at);
  ASSERT_NE(where, std::string::npos);
  // The path lies in a place of this run's own, so a fixed mark replaces it before the comparison.
  text.replace(where, at.size(), "<analysis>");
  golden("song_bound", text);
}

}  // namespace
}  // namespace qvhost
