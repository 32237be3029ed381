// Frame composition through the engine object on linear float frames: the
// step mix, where the document light is applied, steps that do not draw,
// host pictures asked for again after a failure, and which steps of a walk
// are told their output goes unread, and the effects that take their look's
// grade on read, and the pooled pictures a finish lends.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>

#include "plugin/engine/engine.h"
#include "render/gpu/gpu_testing.h"
#include "render/node/effect_kit.h"
#include "sound/moves/test_song.h"

namespace {

using qv::Engine;

// The threshold's paper "#fbfaf4", red channel, in linear light.
const double paper = std::pow((251.0 / 255.0 + 0.055) / 1.055, 2.4);
constexpr float grey = 0.6f;  // linear; the threshold sees it above 0.5

class Compose : public ::testing::Test {
 protected:
  void SetUp() override {
    qv::test::use_temp_home("engine_compose", false);
    auto made = Engine::create();
    ASSERT_TRUE(made.ok()) << made.message();
    engine = std::move(*made);
  }
  // A 2x2 frame of opaque grey in HDR linear (no tone map): the pixels out,
  // or the failure text.
  qv::Result<std::vector<float>> render(double seconds = 0.5) { return render_on(*engine, 2, seconds); }
  // The same at `side` x `side` through `e`.
  static qv::Result<std::vector<float>> render_on(Engine& e, uint32_t side, double seconds = 0.5) {
    const size_t floats = size_t{side} * side * 4;
    std::vector<float> in(floats, grey), out(floats, -1.0f);
    for (size_t i = 3; i < in.size(); i += 4) in[i] = 1.0f;
    auto frame = qv::validate_float_frame(in.data(), side * 16, out.data(), side * 16, side, side, 2, 0);
    if (!frame.ok()) return frame.error();
    qv::FloatRequest r;
    r.frame = *frame;
    r.input = in;
    r.output = out;
    r.width = side;
    r.height = side;
    r.seconds = seconds;
    auto done = e.render_rgba32f_fmt(r);
    if (!done.ok()) return done.error();
    return out;
  }
  // The red of a flat frame.
  static float red(const std::vector<float>& px) {
    for (size_t i = 4; i < px.size(); i += 4) EXPECT_EQ(px[i], px[0]) << "a flat frame";
    return px[0];
  }
  std::unique_ptr<Engine> engine;
};

TEST_F(Compose, StepMixBlendsTheEffectOverThePictureItWasGiven) {
  // The mix reads the luminance of the input, 0.6 linear (0.80 displayed):
  // inside "highlights", outside "shadows".
  struct Row {
    const char* mix;
    double expected;
  } rows[] = {
      {R"({"opacity": 1})", paper},
      {R"({"opacity": 0.5})", 0.5 * grey + 0.5 * paper},
      {R"({"opacity": 0.25})", 0.75 * grey + 0.25 * paper},
      {R"({"opacity": 0.5, "appears": "highlights"})", 0.5 * grey + 0.5 * paper},
      {R"({"opacity": 0.5, "appears": "shadows"})", grey},
      {R"({"opacity": 0})", grey},
  };
  for (const Row& r : rows) {
    const std::string stack = std::string(R"({"doc": {"tonemap": {"enabled": false}}, "steps": [)") +
                              R"({"id": "threshold", "params": {"dither": false}, "mix": )" + r.mix + "}]}";
    ASSERT_TRUE(engine->set_slot_json(stack).ok()) << r.mix;
    auto got = render();
    ASSERT_TRUE(got.ok()) << got.message();
    EXPECT_NEAR(red(*got), r.expected, 2e-3) << r.mix;
  }
}

TEST_F(Compose, LightIsAppliedOnceWhetherOrNotAStepDraws) {
  struct Row {
    const char* step;
    double light;
    double expected;
    const char* why;
  } rows[] = {
      {R"({"id": "threshold", "params": {"dither": false}})", 0.5, 0.5 * paper, "a drawing step: at the composite"},
      {R"({"id": "threshold", "params": {"dither": false, "enabled": false}})", 0.5, 0.5 * grey,
       "resolved off: the source, lit at the composite"},
      {R"({"id": "threshold", "enabled": false, "params": {"dither": false}})", 0.5, 0.5 * grey,
       "step off: the source, lit by the upload"},
      {R"({"id": "threshold", "params": {"dither": false}})", -2, 0.0, "negative light is no light"},
      {R"({"id": "threshold", "params": {"dither": false}})", 1.5, 1.5 * paper, "HDR keeps light above 1"},
  };
  for (const Row& r : rows) {
    const std::string stack = R"({"doc": {"tonemap": {"enabled": false}, "light": )" + std::to_string(r.light) +
                              R"(}, "steps": [)" + r.step + "]}";
    ASSERT_TRUE(engine->set_slot_json(stack).ok()) << r.why;
    auto got = render();
    ASSERT_TRUE(got.ok()) << got.message();
    EXPECT_NEAR(red(*got), r.expected, 2e-3) << r.why;
  }
}

TEST_F(Compose, AReactionThatSwitchesTheStepOffLeavesThePicture) {
  // A check reaction on the step's "enabled" follows the mix lane: 0.9
  // shapes to 0.89 (stays on), 0.2 to 0.11 (written off).
  namespace fs = std::filesystem;
  const fs::path songs = fs::path(std::getenv("HOME")) / "Library" / "Caches" / "Quorvel" / "Songs";
  fs::create_directories(songs);
  struct Row {
    double mix;
    double expected;
  } rows[] = {{0.9, paper}, {0.2, grey}};
  for (const Row& r : rows) {
    const fs::path file = songs / ("compose_" + std::to_string(static_cast<int>(r.mix * 10)) + ".json");
    std::ofstream(file) << qvsound::testing::analysis_document(2.0, {{"mix", std::vector<double>(200, r.mix), {}}})
                               .dump();
    const std::string stack = R"({"doc": {"tonemap": {"enabled": false}}, "sound": {"analysisPath": ")" +
                              file.string() + R"(", "fps": 30, "origin": 0},
      "steps": [{"id": "threshold", "params": {"dither": false, "enabled": true},
        "bindings": [{"uid": "on", "type": "check", "src": "mix", "mode": "follow", "atk": 0, "rel": 0,
                      "target": {"scope": "fx", "path": "params.enabled"}}]}]})";
    auto set = engine->set_slot_json(stack);
    ASSERT_TRUE(set.ok()) << set.message();
    auto got = render(1.0);
    ASSERT_TRUE(got.ok()) << got.message();
    EXPECT_NEAR(red(*got), r.expected, 2e-3) << "mix " << r.mix;
    ASSERT_EQ(engine->steps().size(), 1u);
    EXPECT_TRUE(engine->steps()[0].reaction_player.has_value()) << "the reaction was played either way";
  }
}

// Asks for one host picture and counts what it is handed.
class HostProbe : public qv::Node {
 public:
  static inline int handed = 0;
  static std::unique_ptr<qv::Node> make(qv::Gpu&) { return std::make_unique<HostProbe>(); }
  std::string_view id() const override { return "hostProbe"; }
  std::optional<qv::params::KeyList> keys() const override {
    static constexpr std::string_view names[] = {"moves", "__pixelScale"};
    return qv::params::KeyList(names);
  }
  std::span<const std::string_view> host_kinds() const override {
    static constexpr std::string_view kinds[] = {"hostProbe.picture"};
    return kinds;
  }
  std::vector<nlohmann::json> host_requests(const qv::params::Get&, qv::Size, qv::Size) const override {
    return {nlohmann::json{{"kind", "hostProbe.picture"}}};
  }
  void use_host_picture(size_t, qv::HostPicture) override { ++handed; }
  qv::Result<void> apply_typed(qv::Gpu&, qv::Frame&, const qv::Target&, const qv::Target&, double,
                               const qv::params::Params&, const qv::StepClock&) override {
    return {};
  }
};

TEST_F(Compose, AFailedHostPictureIsAskedForAgainOnTheNextFrame) {
  static constexpr qv::RegistryEntry table[] = {{"hostProbe", &HostProbe::make}};
  engine->use_registry(table);
  int asked = 0;
  qv::PictureService pictures;
  pictures.host = [&](const nlohmann::json& request) -> qv::Result<std::string> {
    ++asked;
    EXPECT_EQ(request, (nlohmann::json{{"kind", "hostProbe.picture"}}));
    if (asked == 1) return qv::make_error(qv::ErrorKind::io, "the picture could not be drawn");
    return std::string(R"({"width":1,"height":1})") + "\n" + std::string(4, '\x7f');
  };
  engine->set_pictures(pictures);
  HostProbe::handed = 0;
  ASSERT_TRUE(engine->set_slot_json(R"({"steps": [{"id": "hostProbe", "params": {}}]})").ok());
  auto failed = render();
  ASSERT_FALSE(failed.ok());
  EXPECT_NE(failed.message().find("the picture could not be drawn"), std::string::npos) << failed.message();
  EXPECT_EQ(HostProbe::handed, 0);
  auto second = render();
  EXPECT_TRUE(second.ok()) << second.message();
  EXPECT_EQ(asked, 2) << "the same request is asked for again after the failure";
  EXPECT_EQ(HostProbe::handed, 1);
  EXPECT_TRUE(render().ok());
  EXPECT_EQ(asked, 2) << "and not after a success";
  EXPECT_EQ(HostProbe::handed, 1);
}

// Notes, per draw, whether its output is read.
class ReadProbe : public qv::Node {
 public:
  static inline std::vector<std::pair<std::string, bool>> drawn;
  explicit ReadProbe(std::string id) : id_(std::move(id)) {}
  std::string_view id() const override { return id_; }
  std::optional<qv::params::KeyList> keys() const override {
    static constexpr std::string_view names[] = {"moves", "__pixelScale"};
    return qv::params::KeyList(names);
  }
  qv::Result<void> apply_typed(qv::Gpu&, qv::Frame&, const qv::Target&, const qv::Target&, double,
                               const qv::params::Params&, const qv::StepClock& clock) override {
    drawn.emplace_back(id_, clock.output_read);
    return {};
  }

 private:
  std::string id_;
};

TEST_F(Compose, OnlyAWalkStepsLastStepIsToldItsOutputGoesUnread) {
  static constexpr qv::RegistryEntry table[] = {
      {"after", [](qv::Gpu&) -> std::unique_ptr<qv::Node> { return std::make_unique<ReadProbe>("after"); }},
      {"kineticTrace",
       [](qv::Gpu&) -> std::unique_ptr<qv::Node> { return std::make_unique<ReadProbe>("kineticTrace"); }}};
  engine->use_registry(table);
  using Draws = std::vector<std::pair<std::string, bool>>;
  struct Row {
    const char* stack;
    Draws expected;  // two walk steps (0 and 1/30 s), then the frame at 0.06 s
  };
  const Row rows[] = {
      {R"({"steps": [{"id": "kineticTrace", "params": {}}]})",
       {{"kineticTrace", false}, {"kineticTrace", false}, {"kineticTrace", true}}},
      {R"({"steps": [{"id": "kineticTrace", "params": {}}, {"id": "after", "params": {}}]})",
       {{"kineticTrace", true}, {"after", false}, {"kineticTrace", true}, {"after", false}, {"kineticTrace", true},
        {"after", true}}},
      {R"({"steps": [{"id": "kineticTrace", "params": {}}, {"id": "after", "enabled": false, "params": {}}]})",
       {{"kineticTrace", false}, {"kineticTrace", false}, {"kineticTrace", true}}},
      {R"({"steps": [{"id": "kineticTrace", "params": {}}, {"id": "after", "params": {"enabled": false}}]})",
       {{"kineticTrace", false}, {"kineticTrace", false}, {"kineticTrace", true}}},
  };
  for (const Row& row : rows) {
    ASSERT_TRUE(engine->set_slot_json(row.stack).ok()) << row.stack;
    ReadProbe::drawn.clear();
    auto done = render(0.06);
    ASSERT_TRUE(done.ok()) << done.message();
    EXPECT_EQ(ReadProbe::drawn, row.expected) << row.stack;
    ReadProbe::drawn.clear();
    ASSERT_TRUE(render(0.0).ok());
    ASSERT_FALSE(ReadProbe::drawn.empty());
    for (const auto& [id, read] : ReadProbe::drawn) EXPECT_TRUE(read) << id << ": a frame without a walk is read";
  }
}

// At the sizes where the look grades from its tables, halftone at rest, tone
// geometry with its cell table, film prism's display pass and pixel dither
// (with a grade that keeps the channels apart) take the grade through compose
// on read: their own graded programs run and no graded copy is drawn; a grade
// that mixes channels gives pixel dither one copy. The pixels are graded
// once: neither those of the ungraded stack nor the same for two grades.
TEST_F(Compose, EffectsThatReadTheGradeTakeItOnceThroughCompose) {
  constexpr uint32_t side = 512;
  std::vector<float> in(size_t{side} * side * 4);
  for (uint32_t y = 0; y < side; ++y)
    for (uint32_t x = 0; x < side; ++x) {
      float* p = &in[(size_t{y} * side + x) * 4];
      p[0] = static_cast<float>(x) / side;
      p[1] = 0.5f + 0.4f * std::sin(static_cast<float>(x + 2 * y) * 0.05f);
      p[2] = static_cast<float>(y) / side;
      p[3] = 1.0f;
    }
  const auto render_big = [&](const std::string& stack, std::vector<std::string>& labels) {
    std::vector<float> out(in.size(), -1.0f);
    EXPECT_TRUE(engine->set_slot_json(stack).ok()) << stack;
    labels = qv::test::pass_labels([&] {
      auto frame = qv::validate_float_frame(in.data(), side * 16, out.data(), side * 16, side, side, 2, 0);
      ASSERT_TRUE(frame.ok()) << frame.message();
      qv::FloatRequest r;
      r.frame = *frame;
      r.input = in;
      r.output = out;
      r.width = side;
      r.height = side;
      r.seconds = 0.5;
      auto done = engine->render_rgba32f_fmt(r);
      EXPECT_TRUE(done.ok()) << stack << ": " << (done.ok() ? "" : done.message());
    });
    return out;
  };
  const auto count = [](const std::vector<std::string>& labels, std::string_view label) {
    return std::count(labels.begin(), labels.end(), label);
  };
  struct Row {
    const char* id;
    const char* grade;
    const char* graded_pass;  // the effect's own pass that reads the grade
    int copies;               // graded copies of the input
  };
  const Row rows[] = {
      {"halftone", R"({"brightness": 10, "contrast": 12, "hue": 0})", "qvstudio.fx.halftone.cells.graded.channels", 0},
      {"halftone", R"({"hue": 25, "saturation": 1.3})", "qvstudio.fx.halftone.cells.graded.mixed", 0},
      {"pixelDither", R"({"brightness": 10, "contrast": 12, "hue": 0})", "qvstudio.fx.pixelDither.tone", 0},
      {"pixelDither", R"({"hue": 25, "saturation": 1.3})", nullptr, 1},
      {"toneGeometry", R"({"brightness": 10, "contrast": 12, "hue": 0})",
       "qvstudio.fx.toneGeometry.1.cells.graded.channels", 0},
      {"toneGeometry", R"({"hue": 25, "saturation": 1.3})", "qvstudio.fx.toneGeometry.1.cells.graded.mixed", 0},
      {"filmPrism", R"({"brightness": 10, "contrast": 12, "hue": 0})", "qvstudio.fx.filmPrism.display.graded.channels",
       0},
      {"filmPrism", R"({"hue": 25, "saturation": 1.3})", "qvstudio.fx.filmPrism.display.graded.mixed", 0},
  };
  for (const Row& row : rows) {
    const std::string head = std::string(R"({"doc": {"tonemap": {"enabled": false}}, "steps": [{"id": ")") + row.id;
    const std::string graded = head + R"(", "params": {"lookSource": )" + row.grade + "}}]}";
    const std::string other = head + R"(", "params": {"lookSource": {"brightness": -20, "hue": 0}}}]})";
    const std::string plain = head + R"(", "params": {"lookSource": {"hue": 0}}}]})";
    std::vector<std::string> labels, other_labels, plain_labels;
    const std::vector<float> got = render_big(graded, labels);
    const std::string what = graded;
    if (row.graded_pass) {
      EXPECT_EQ(count(labels, row.graded_pass), 1) << what;
    }
    EXPECT_EQ(count(labels, "qvstudio.look.sourceTable") + count(labels, "qvstudio.look.sourceMixed"), row.copies)
        << what;
    EXPECT_NE(got, render_big(plain, plain_labels)) << what << ": graded";
    EXPECT_NE(got, render_big(other, other_labels)) << what << ": by this grade";
    EXPECT_EQ(got, render_big(graded, labels)) << what << ": the same again";
  }
}

// A step's finish draws into a pooled picture when no graded copy is there
// to take over: after each frame every pooled picture is back, and a second
// frame like the first makes no new one. The matrix profile finishes in its
// blur pass, into the lent picture as well. The graded copy lent to a capsule
// cloud as its layout source, and one pixel dither asks for on read (at a
// size graded from the tables), are pooled too: a fresh engine's first frame
// pools one picture more than without the grade.
TEST_F(Compose, TheFinishsPooledPicturesComeBackEachFrame) {
  struct Row {
    const char* step;
    const char* pass;   // the pass that draws the pooled picture
    const char* plain;  // the step without its grade, or null
    uint32_t side;
  } rows[] = {
      {R"({"id": "threshold", "params": {"dither": false, "lookFinish": {"glow": 0.5}}})", "qvstudio.look.finish",
       nullptr, 2},
      {R"({"id": "threshold", "params": {"dither": false, "lookFinish": {"noiseAmount": 0.3}}})",
       "qvstudio.look.finish", nullptr, 2},
      {R"({"id": "matrix", "params": {"lookFinish": {"glow": 0.5}, "lookProfile": 1}})", "qvstudio.look.blurFinish",
       nullptr, 2},
      {R"({"id": "capsuleCloud", "params": {"lookProfile": 1, "lookSource": {"brightness": 15},
           "lookFinish": {"glow": 0.5}}})",
       "qvstudio.look.finish", R"({"id": "capsuleCloud", "params": {"lookProfile": 1, "lookFinish": {"glow": 0.5}}})",
       2},
      {R"({"id": "pixelDither", "params": {"lookSource": {"saturation": 0.5}}})", "qvstudio.look.sourceMixed",
       R"({"id": "pixelDither", "params": {}})", 512},
  };
  const auto stack_of = [](const char* step) {
    return std::string(R"({"doc": {"tonemap": {"enabled": false}}, "steps": [)") + step + "]}";
  };
  for (const Row& r : rows) {
    const std::string stack = stack_of(r.step);
    ASSERT_TRUE(engine->set_slot_json(stack).ok()) << r.step;
    size_t slots = 0;
    for (int frame = 0; frame < 2; ++frame) {
      const std::vector<std::string> labels = qv::test::pass_labels([&] {
        auto got = render_on(*engine, r.side);
        ASSERT_TRUE(got.ok()) << got.message();
      });
      EXPECT_EQ(std::count(labels.begin(), labels.end(), r.pass), 1) << r.step;
      EXPECT_EQ(engine->pool().live_count(), 0u) << r.step << " frame " << frame;
      if (frame == 0) slots = engine->pool().slot_count();
    }
    EXPECT_EQ(engine->pool().slot_count(), slots) << r.step << ": no new picture for the same frame";
    if (!r.plain) continue;
    const auto first_frame_slots = [&](const char* step) -> size_t {
      auto made = Engine::create();
      EXPECT_TRUE(made.ok()) << made.message();
      if (!made.ok()) return 0;
      EXPECT_TRUE((*made)->set_slot_json(stack_of(step)).ok()) << step;
      auto got = render_on(**made, r.side);
      EXPECT_TRUE(got.ok()) << step << ": " << (got.ok() ? "" : got.message());
      return (*made)->pool().slot_count();
    };
    EXPECT_EQ(first_frame_slots(r.step), first_frame_slots(r.plain) + 1) << r.step << ": the graded copy is pooled";
  }
}

}  // namespace
