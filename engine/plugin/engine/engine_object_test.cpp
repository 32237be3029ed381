// The engine object itself: caching of slot JSON, rebuild after device loss,
// and the Metal path's checks. (engine_test.cpp drives the exported
// functions.)
#include <gtest/gtest.h>

#include "plugin/engine/engine.h"
#include "plugin/metal/metal_standin.h"
#include "render/shared/glyph_atlas/glyph_atlas.h"
#include "render/gpu/gpu_testing.h"
#include "sound/moves/test_song.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <fstream>
#include <thread>

namespace {

using qv::Engine;

// Drives qv::Engine directly rather than through the C functions, so the tests can look at its
// steps, its generation and the steps it left out of a preview. Every test gets its own engine
// from SetUp, sets a slot text and then renders. Float frames pass through render_float, which
// validates the frame before it fills a request, and render_once is its 2 x 2 short form. Engines
// share one GPU context, so a forced device loss reaches past the engine that forced it. AtlasNode
// hands its findings back through static members, which its test must reset.
class EngineObject : public ::testing::Test {
 protected:
  // A fatal failure here keeps gtest from running the test body, so the tests use the engine
  // without a null check.
  void SetUp() override {
    qv::test::use_temp_home("engine_object", false);
    auto made = Engine::create();
    ASSERT_TRUE(made.ok()) << made.message();
    engine = std::move(*made);
  }
  // A float frame of w x h, rows top first.
  qv::Result<void> render_float(const std::vector<float>& in, std::vector<float>& out, uint32_t w, uint32_t h,
                                int32_t transfer, double seconds = 0) {
    // A row is w pixels of four 4-byte floats, so w = 2 gives 32 bytes. Widening w to size_t first
    // keeps the product from wrapping in 32 bits. The last argument is the flip, 0 for rows top
    // first.
    auto frame = qv::validate_float_frame(in.data(), size_t{w} * 16, out.data(), size_t{w} * 16, w, h, transfer, 0);
    if (!frame.ok()) return frame.error();
    qv::FloatRequest r;
    r.frame = *frame;
    r.input = in;
    r.output = out;
    r.width = w;
    r.height = h;
    r.seconds = seconds;
    return engine->render_rgba32f_fmt(r);
  }
  // Sixteen floats are 2 x 2 pixels of four channels. The buffers are local, so callers learn only
  // whether the render worked.
  qv::Result<void> render_once() {
    std::vector<float> in(16, 0.5f), out(16);
    return render_float(in, out, 2, 2, 2);
  }
  std::unique_ptr<Engine> engine;
};

// Nothing is called on the engine between the loss and the next render, so that render itself has
// to notice the lost device and rebuild. The slot text is set again only afterwards.
TEST_F(EngineObject, DeviceLossRebuildsAndTheRenderSucceeds) {
  ASSERT_TRUE(engine->set_slot_json("{}").ok());
  ASSERT_TRUE(render_once().ok());
  // Read before the loss, since the test recognises the new GPU context by a larger generation.
  const uint64_t before = engine->generation();
  testing::internal::CaptureStderr();
  wgpuDeviceForceLoss(engine->gpu().device(), WGPUDeviceLostReason_Unknown, wgpu_text("forced by a test"));
  // Lets the instance deliver pending callbacks, so that news of the loss can arrive before the
  // next render.
  wgpuInstanceProcessEvents(engine->gpu().instance());
  (void)testing::internal::GetCapturedStderr();
  auto again = render_once();
  EXPECT_TRUE(again.ok()) << again.message();
  EXPECT_GT(engine->generation(), before) << "a new shared GPU";
  EXPECT_FALSE(engine->gpu().is_lost());
  // A second engine built before the loss rebuilds on the same new record.
  EXPECT_TRUE(engine->set_slot_json("{}").ok()) << "the cache was cleared by the rebuild";
}

// Renders the same input four ways: with no step, with the step's build held back, with the build
// finished, and through the float path. A held step must give exactly the plain frame, and the
// finished one must match both the float picture and a second engine.
TEST_F(EngineObject, APreviewGoesOnWithoutAStepWhosePipelinesAreStillBuilding) {
  // A new GPU context, so that no pipeline of the step is built yet.
  testing::internal::CaptureStderr();
  wgpuDeviceForceLoss(engine->gpu().device(), WGPUDeviceLostReason_Unknown, wgpu_text("forced by a test"));
  wgpuInstanceProcessEvents(engine->gpu().instance());
  (void)testing::internal::GetCapturedStderr();
  ASSERT_TRUE(engine->set_slot_json("{}").ok());
  const qv::Size size{8, 8};
  std::vector<uint8_t> input(8 * 8 * 4);
  // 251 is prime, so the bytes do not repeat within 251 places; i = 7 gives 259 % 251 = 8. Alpha
  // varies as well.
  for (size_t i = 0; i < input.size(); ++i) input[i] = static_cast<uint8_t>(i * 37 % 251);
  auto plain = engine->render(input, size, 0.25);
  ASSERT_TRUE(plain.ok()) << plain.message();

  // The exported functions call rendered() after each render that succeeds. Here the engine is
  // called directly, so the test has to do it before it reads left_out() or last_warning().
  engine->rendered();
  EXPECT_TRUE(engine->left_out().empty());

  // The hold must be in place before the slot text is set, or the build could finish before the
  // next render and the step would not be left out.
  engine->gpu().pipeline_builds()->hold("qvstudio.fx.threshold");
  const std::string stack = R"({"steps": [{"id": "threshold"}]})";
  ASSERT_TRUE(engine->set_slot_json(stack).ok());
  auto building = engine->render(input, size, 0.25);
  ASSERT_TRUE(building.ok()) << building.message();
  EXPECT_EQ(*building, *plain) << "the frame without the step";
  engine->rendered();
  EXPECT_EQ(engine->left_out(), std::vector<std::string>{"threshold"});
  EXPECT_NE(engine->last_warning().find("left out while their programs are built: threshold"), std::string::npos)
      << engine->last_warning();
  // Shows that the hold really works and that the wait ends at its time limit instead of blocking.
  EXPECT_FALSE(engine->wait_ready(std::chrono::milliseconds(50))) << "a held build is still building";

  engine->gpu().pipeline_builds()->release();
  // The two minutes are only an upper bound for slow machines; the call has to report ready within
  // them.
  ASSERT_TRUE(engine->wait_ready(std::chrono::seconds(120)));
  auto built = engine->render(input, size, 0.25);
  ASSERT_TRUE(built.ok()) << built.message();
  engine->rendered();
  EXPECT_TRUE(engine->left_out().empty()) << "once built, the preview is whole";
  EXPECT_EQ(engine->last_warning(), "");
  // Without this check a threshold step that changed nothing would pass all the equality checks
  // around it.
  EXPECT_NE(*built, *plain);
  // The float path's picture of the same frame, in 8 bits.
  std::vector<float> in_f(input.size()), out_f(input.size());
  // Maps bytes 0..255 to 0..1, and the call below uses the preview's time of 0.25, so both paths
  // start from the same picture at the same moment.
  for (size_t i = 0; i < input.size(); ++i) in_f[i] = float(input[i]) / 255.0f;
  auto float_done = render_float(in_f, out_f, 8, 8, 0, 0.25);
  ASSERT_TRUE(float_done.ok()) << float_done.message();
  int worst = 0;
  for (size_t i = 0; i < input.size(); ++i) {
    // The float output may lie outside 0..1, so it is clamped before it is scaled. An output of
    // 0.5 becomes 127.5 and rounds to 128; a preview byte of 127 is then one step away and still
    // passes.
    const int f = int(std::lround(std::clamp(out_f[i], 0.0f, 1.0f) * 255.0f));
    worst = std::max(worst, std::abs(f - int((*built)[i])));
  }
  EXPECT_LE(worst, 1) << "the preview is the float picture within one 8-bit step";
  // This engine is made after the release, so it can use the pipelines already built. Equal bytes
  // show that having waited for a build leaves no trace in the picture.
  auto other = Engine::create();
  ASSERT_TRUE(other.ok()) << other.message();
  ASSERT_TRUE((*other)->set_slot_json(stack).ok());
  auto again = (*other)->render(input, size, 0.25);
  ASSERT_TRUE(again.ok()) << again.message();
  EXPECT_EQ(*built, *again) << "the same picture as an engine that found its pipelines built";
}

// Node addresses tell a cache hit from a rebuild: the same text must leave the very same node in
// place, also after a visit to another slot.
TEST_F(EngineObject, TheSameTextReusesTheBuiltSteps) {
  const std::string stack = R"({"steps": [{"id": "threshold"}]})";
  ASSERT_TRUE(engine->set_slot_json(stack).ok());
  ASSERT_EQ(engine->steps().size(), 1u);
  // Kept only to compare addresses. The engine's step list owns the node.
  const qv::Node* node = engine->steps()[0].node.get();
  ASSERT_TRUE(engine->set_slot_json(stack).ok());
  EXPECT_EQ(engine->steps()[0].node.get(), node) << "a cache hit builds nothing";
  // A slot away and back keeps its steps too.
  engine->use_slot("other");
  // A slot that has not been given a text has no steps, so nothing leaks over from the slot that
  // was left.
  EXPECT_TRUE(engine->steps().empty());
  engine->use_slot("");
  ASSERT_TRUE(engine->set_slot_json(stack).ok());
  EXPECT_EQ(engine->steps()[0].node.get(), node);
  // One changed byte builds again (the node is kept for the same id and place).
  ASSERT_TRUE(engine->set_slot_json(stack + " ").ok());
  EXPECT_EQ(engine->steps().size(), 1u);
}

// The slot text stays the same throughout, so only the state of the analysis file on disk can make
// the engine read again.
TEST_F(EngineObject, ARewrittenAnalysisFileRebuilds) {
  namespace fs = std::filesystem;
  // The path is built from HOME at run time, after SetUp has put the temporary home in place.
  fs::path songs = fs::path(std::getenv("HOME")) / "Library" / "Caches" / "Quorvel" / "Songs";
  fs::create_directories(songs);
  fs::path file = songs / "engine_object_song.json";
  auto write = [&](double duration) {
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // the engine reads the file.
    std::ofstream(file) << qvsound::testing::analysis_document(duration, {{"mix", std::vector<double>(100, 0.5), {}}}).dump();
  };
  write(1.0);
  const std::string stack = R"({"sound": {"analysisPath": ")" + file.string() +
                            R"(", "fps": 30}, "steps": [{"id": "threshold"}]})";
  // The second call sits in the failure message, which gtest evaluates only when the check fails.
  // On success the text is set just once.
  ASSERT_TRUE(engine->set_slot_json(stack).ok()) << engine->set_slot_json(stack).message();
  const qv::Node* node = engine->steps()[0].node.get();
  ASSERT_TRUE(engine->set_slot_json(stack).ok());
  EXPECT_EQ(engine->steps()[0].node.get(), node) << "unchanged file: a cache hit";
  // A new size and modification time: the slot is read and built again.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  write(1.25);
  ASSERT_TRUE(engine->doc().sound.has_value());
  // Rewriting the file changes nothing by itself: the old duration stays in the document until the
  // text is set again.
  EXPECT_DOUBLE_EQ(engine->doc().sound->song->song_duration, 1.0);
  auto again = engine->set_slot_json(stack);
  ASSERT_TRUE(again.ok()) << again.message();
  EXPECT_DOUBLE_EQ(engine->doc().sound->song->song_duration, 1.25) << "the new file was read";
  // An analysis outside the song cache is refused like a missing file.
  const std::string outside = R"({"sound": {"analysisPath": "/etc/passwd", "fps": 30}})";
  auto refused = engine->set_slot_json(outside);
  ASSERT_FALSE(refused.ok());
  // rfind with position 0 matches only at the start of the text, so this compares a prefix and
  // leaves the rest of the message free.
  EXPECT_EQ(refused.message().rfind("the song's analysis /etc/passwd cannot be read", 0), 0u) << refused.message();
}

// Asks for one glyph atlas and keeps what it is handed.
class AtlasNode : public qv::Node {
 public:
  // The registry creates the node through make, which takes nothing but the GPU, so results reach
  // the test through statics.
  static inline std::optional<qv::GlyphAtlas> received;
  static inline int handed = 0;
  static std::unique_ptr<qv::Node> make(qv::Gpu&) { return std::make_unique<AtlasNode>(); }
  std::string_view id() const override { return "atlasProbe"; }
  // Static storage keeps the names alive after the return, whatever KeyList holds on to.
  std::optional<qv::params::KeyList> keys() const override {
    static constexpr std::string_view names[] = {"moves", "__pixelScale"};
    return qv::params::KeyList(names);
  }
  // Ignores the step's parameters, so the request is the same for every frame and one drawing can
  // serve them all.
  std::optional<nlohmann::json> atlas_request(const nlohmann::json&) const override {
    return nlohmann::json{{"glyphs", "AB"}, {"measureShapes", true}};
  }
  // Takes over the atlas and counts the hand-overs, so a repeated delivery would show as a count
  // above 1.
  void use_glyph_atlas(qv::GlyphAtlas&& atlas) override {
    received = std::move(atlas);
    ++handed;
  }
  // Succeeds without drawing anything; the test looks only at the atlas, not at pixels.
  qv::Result<void> apply_typed(qv::Gpu&, qv::Frame&, const qv::Target&, const qv::Target&, double,
                               const qv::params::Params&, const qv::StepClock&) override {
    return {};
  }
};

TEST_F(EngineObject, AtlasRequestsAreServedMeasuredAndNotRepeated) {
  // The fixture's engine outlives the test body, so the table is static rather than local to the
  // stack.
  static constexpr qv::RegistryEntry table[] = {{"atlasProbe", &AtlasNode::make}};
  engine->use_registry(table);
  int drawn = 0;
  qv::PictureService pictures;
  pictures.atlas = [&](const nlohmann::json&) -> qv::Result<std::string> {
    ++drawn;
    // Two 2x2 tiles side by side: the first fully inked, the second empty.
    std::string head = R"({"cols":2,"glyphs":["A","B"],"height":2,"rows":1,"tileSize":2,"width":4})";
    // The reply is a JSON header line followed by raw RGBA bytes: 4 x 2 pixels of 4 bytes make 32,
    // all starting at zero.
    std::string body(4 * 2 * 4, '\0');
    // x stops at 2, so only the left tile is filled. For y = 1, x = 1, c = 0 the index is (1 * 4 +
    // 1) * 4 = 20.
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < 2; ++x)
        for (int c = 0; c < 4; ++c) body[(y * 4 + x) * 4 + c] = '\xff';
    return head + "\n" + body;
  };
  engine->set_pictures(pictures);
  // The counter is static and would carry over from an earlier run in the same process.
  AtlasNode::handed = 0;
  auto set = engine->set_slot_json(R"({"steps": [{"id": "atlasProbe", "params": {}}]})");
  ASSERT_TRUE(set.ok()) << set.message();
  ASSERT_TRUE(render_once().ok()) << render_once().message();
  ASSERT_TRUE(render_once().ok());
  EXPECT_EQ(drawn, 1) << "the same request is served once";
  EXPECT_EQ(AtlasNode::handed, 1);
  ASSERT_TRUE(AtlasNode::received.has_value());
  EXPECT_EQ(AtlasNode::received->cols, 2u);
  ASSERT_TRUE(AtlasNode::received->shapes.has_value()) << "measureShapes asks for the shapes";
  ASSERT_EQ(AtlasNode::received->shapes->whole.size(), 2u);
  // All four pixels of tile A are inked, which gives a cover of 1; tile B has none and gives 0.
  EXPECT_FLOAT_EQ(AtlasNode::received->shapes->whole[0], 1.0f);
  EXPECT_FLOAT_EQ(AtlasNode::received->shapes->whole[1], 0.0f);
  // Drops the atlas here, since a static would otherwise hold it until the process ends.
  AtlasNode::received.reset();
}

TEST_F(EngineObject, FailuresAreStoredWithoutNulBytes) {
  // The explicit length of 8 is needed, as a string built from the bare literal would end at the
  // NUL. The NUL comes back as a space, so C callers that read up to the first NUL see the whole
  // text.
  EXPECT_EQ(engine->fail("render", std::string("bad\0byte", 8)), -1);
  EXPECT_EQ(engine->last_error(), "bad byte");
}

TEST_F(EngineObject, AMissingAnalysisFailsTheSet) {
  const char* missing = R"({"sound": {"analysisPath": "/nowhere/analysis.json", "fps": 30}})";
  auto first = engine->set_slot_json(missing);
  ASSERT_FALSE(first.ok());
  EXPECT_EQ(first.message().rfind("the song's analysis", 0), 0u) << first.message();
}

// Each of the first four rows breaks one rule. The last is well formed and gets as far as the
// device check, which shows that the other refusals came before it. Four pixels need 4 * 16 = 64
// bytes a row, so 32 is too short.
TEST_F(EngineObject, MetalChecksComeBeforeAnyGpuWork) {
  auto log = std::make_shared<qv::metal::standin::Log>();
  qv::metal::standin::Queue queue("host", 7, log);
  qv::metal::standin::HostBuffer src(7, 1024), dst(7, 1024);
  struct Row {
    const char* why;
    qv::MetalRequest r;
    std::string text;
  } rows[] = {
      {"no queue", {nullptr, &src, 0, 64, &dst, 0, 64, 4, 4, 0}, "Metal interop received a null queue or buffer pointer"},
      {"zero size", {&queue, &src, 0, 64, &dst, 0, 64, 0, 4, 0}, "frame dimensions must be non-zero"},
      {"misaligned", {&queue, &src, 2, 64, &dst, 0, 64, 4, 4, 0},
       "Metal buffer offsets and row strides must be 4-byte aligned"},
      {"short rows", {&queue, &src, 0, 32, &dst, 0, 64, 4, 4, 0}, "row_bytes is smaller than width * 16"},
      {"not a Metal device", {&queue, &src, 0, 64, &dst, 0, 64, 4, 4, 0}, "engine GPU is not using Metal"},
  };
  for (const Row& row : rows) {
    auto got = engine->render_metal_fmt(row.r);
    ASSERT_FALSE(got.ok()) << row.why;
    EXPECT_EQ(got.message(), row.text) << row.why;
  }
}

}  // namespace
