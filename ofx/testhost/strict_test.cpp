// The bundle in hosts stricter or plainer than the test host's defaults:
// undeclared properties refused, no draw suite or context, failing keyframe
// and edit-block calls, optional suites withheld, pictures of another layout,
// the interactive status always sent, no main-queue pumping, and unload and
// reload in one process.
#include <dirent.h>

#include <atomic>
#include <chrono>
#include <map>
#include <set>
#include <thread>

#include "plugin/services/test_server.h"
#include "testhost/fixture.h"
#include "testhost/render_testing.h"
#include "testhost/services_testing.h"

namespace qvhost {
namespace {

// Size in pixels of the pictures the tests place by hand. Row lengths follow from it: a row of
// 32-bit float RGBA takes 16 bytes a pixel, so 16 * kW = 128 bytes.
constexpr int kW = 8, kH = 8;

// Tests that open the host themselves. SetUp is empty, so each test fills a HostOptions, calls
// open(), and only then uses host_. Most then build the threshold instance and compare a render
// with the engine's pixels, which shows that the odd host behaviour did not spoil the picture.
class StrictTest : public HostTest {
 protected:
  void SetUp() override {}

  // A Layers instance whose first layer shows the threshold.
  Instance* make_threshold() {
    // Starts as a failure, so a create_instance that returns without writing the status cannot
    // pass the check below.
    OfxStatus status = kOfxStatFailed;
    Instance* q = host_->create_instance(layers(), kOfxImageEffectContextFilter, &status);
    EXPECT_EQ(status, kOfxStatOK) << log_text();
    if (q) {
      // The control takes the effect's row plus one, not the row itself. A null instance is
      // returned as it is, because ASSERT macros cannot be used in a function that returns a
      // value; callers assert on the pointer.
      EXPECT_EQ(host_->user_set(q, "L1_fx", effect_row("threshold") + 1), kOfxStatOK) << log_text();
    }
    return q;
  }

  // Renders a gradient through the instance and checks the output holds
  // the engine's own pixels for its stack.
  void renders_the_engines_pixels(Instance* q) { expect_engine_pixels(*host_, q, log_text()); }
};

TEST_F(StrictTest, DescriptorsThatRefuseUndeclaredPropertiesStillListEveryPlugin) {
  HostOptions o;
  o.declared_only = true;
  o.metal = true;
  // A style is offered so that the plug-in tries to answer with its own and meets the refusal that
  // the log line below reports.
  o.colour_style = "OfxImageEffectColourManagementCore";
  open(o);
  for (int p = 0; p < host_->plugin_count(); ++p) {
    const PropertySet& d = host_->descriptor(p).props;
    // The label has to arrive although the other two names are refused. A closed PropertySet
    // answers a new name with kOfxStatErrUnknown and stores nothing, so has() stays false for
    // them.
    EXPECT_FALSE(d.get_string(kOfxPropLabel).empty());
    EXPECT_FALSE(d.has(kOfxImageEffectPropColourManagementStyle));
    EXPECT_FALSE(d.has(kOfxPropIcon));
  }
  EXPECT_NE(log_text().find(" describe: host supports OpenFX 1.5 colour management but refused the plug-in's style\n"),
            std::string::npos)
      << log_text();
  Instance* q = make_threshold();
  ASSERT_NE(q, nullptr);
  renders_the_engines_pixels(q);
}

TEST_F(StrictTest, AMetalHostIsNotToldOfMetalThisBuildCannotRender) {
  HostOptions o;
  o.metal = true;
  open(o);
  // declared_only keeps its default here, so the property is absent because the plug-in did not
  // set it, not because the host turned it away.
  for (int p = 0; p < host_->plugin_count(); ++p) {
    EXPECT_FALSE(host_->descriptor(p).props.has(kOfxImageEffectPropMetalRenderSupported));
  }
  EXPECT_NE(log_text().find(" describe: host supports Metal render; this build renders on host memory\n"),
            std::string::npos);
  Instance* q = make_threshold();
  ASSERT_NE(q, nullptr);
  renders_the_engines_pixels(q);
}

TEST_F(StrictTest, AnOverlayWithoutDrawSuiteOrContextDrawsNothing) {
  // Two separate ways to be unable to draw: the suite is withheld while a context is given, or the
  // suite is there and the context is not.
  struct Row {
    const char* name;
    bool withhold_draw;
    bool context;
  } rows[] = {{"no draw suite", true, true}, {"no draw context", false, false}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    // Fresh options each round, or the suite withheld in the first row would stay withheld in the
    // second.
    HostOptions o;
    if (r.withhold_draw) o.withheld.insert(kOfxDrawSuite);
    o.draw_context = r.context;
    open(o);
    Instance* q = host_->create_instance(layers());
    ASSERT_NE(q, nullptr);
    ASSERT_EQ(host_->overlay_create(q), kOfxStatOK);
    // Drawn twice so that the check below can tell one log line per overlay from one per draw.
    EXPECT_EQ(host_->overlay_draw(q), kOfxStatReplyDefault);
    EXPECT_EQ(host_->overlay_draw(q), kOfxStatReplyDefault);
    const std::string log = log_text();
    const std::string line = " overlay: Resolve gave no draw suite or context\n";
    // Must stop the test when the line is missing: npos + 1 wraps to 0, so the search for a second
    // copy would start again at the beginning and prove nothing.
    ASSERT_NE(log.find(line), std::string::npos) << log;
    EXPECT_EQ(log.find(line, log.find(line) + 1), std::string::npos) << "logged once per overlay";
    EXPECT_TRUE(host_->draw_calls().empty());
  }
}

TEST_F(StrictTest, AHostWithoutKeyframesStartsOnTheDefaultLookAndChangesEffects) {
  HostOptions o;
  // The host's key calls, such as paramGetNumKeys, now answer kOfxStatErrMissingHostFeature, while
  // plain reads and writes of values still work.
  o.keyframes = false;
  open(o);
  Instance* q = make_threshold();
  ASSERT_NE(q, nullptr);
  EXPECT_NE(host_->text(q, "L1_ids").find("fx=threshold"), std::string::npos) << host_->text(q, "L1_ids");
  EXPECT_EQ(log_text().find("could not start on the Default look"), std::string::npos) << log_text();
  EXPECT_EQ(log_text().find(" failed: "), std::string::npos) << log_text();
  renders_the_engines_pixels(q);
}

TEST_F(StrictTest, AFailedEditBeginLosesNeitherTheChangeNorLaterUndoSteps) {
  HostOptions o;
  o.failing_edit_begins = 1;
  open(o);
  Instance* q = host_->create_instance(layers());
  ASSERT_NE(q, nullptr);
  // The first change meets the failing begin: it is made, in no undo step.
  ASSERT_EQ(host_->user_set(q, "L1_fx", effect_row("halftone") + 1), kOfxStatOK);
  EXPECT_NE(host_->text(q, "L1_ids").find("fx=halftone"), std::string::npos);
  EXPECT_NE(log_text().find(" could not open the undo step 'Change effect': "), std::string::npos) << log_text();
  // A begin that failed must not be paired with an end, nor counted as an open block; either would
  // upset the depth for later edits.
  EXPECT_EQ(host_->edit_depth(), 0);
  // The next one opens its undo step again.
  ASSERT_EQ(host_->user_set(q, "L1_fx", effect_row("threshold") + 1), kOfxStatOK);
  EXPECT_NE(host_->text(q, "L1_ids").find("fx=threshold"), std::string::npos);
  const std::vector<std::string> labels = host_->undo_labels();
  // Asserted because back() on an empty vector is undefined.
  ASSERT_FALSE(labels.empty());
  EXPECT_EQ(labels.back(), "Change effect");
  EXPECT_EQ(host_->edit_depth(), 0);
}

TEST_F(StrictTest, EditBlocksThatAlwaysFailStillApplyEveryChange) {
  HostOptions o;
  // About a thousand million failures, far more begins than one test makes, and still within an
  // int.
  o.failing_edit_begins = 1 << 30;
  o.edit_ends = false;
  open(o);
  Instance* q = make_threshold();
  ASSERT_NE(q, nullptr);
  EXPECT_NE(host_->text(q, "L1_ids").find("fx=threshold"), std::string::npos);
  // A second change through another control, so the result does not hang on the effect menu alone.
  ASSERT_EQ(host_->user_set(q, "L1_look", 1), kOfxStatOK);
  EXPECT_EQ(host_->value(q, "L1_look"), 1);
  renders_the_engines_pixels(q);
}

TEST_F(StrictTest, EachOptionalSuiteWithheldChangesNothingThatMatters) {
  for (const char* suite : {kOfxMessageSuite, kOfxInteractSuite, kOfxDrawSuite, kOfxTimeLineSuite, kOfxMemorySuite,
                            kOfxMultiThreadSuite}) {
    SCOPED_TRACE(suite);
    // One suite is missing at a time, with fresh options and a fresh open, so a failure points at
    // the suite named in the trace.
    HostOptions o;
    o.withheld.insert(suite);
    open(o);
    Instance* q = make_threshold();
    ASSERT_NE(q, nullptr);
    // Without the interact suite there is no overlay; otherwise it draws or declines.
    const OfxStatus made = host_->overlay_create(q);
    EXPECT_EQ(made, std::string(suite) == kOfxInteractSuite ? kOfxStatReplyDefault : kOfxStatOK);
    if (made == kOfxStatOK) {
      const OfxStatus drawn = host_->overlay_draw(q);
      EXPECT_TRUE(drawn == kOfxStatOK || drawn == kOfxStatReplyDefault) << drawn;
    }
    renders_the_engines_pixels(q);
    // Teardown is checked too, since it also has to cope with the missing suite.
    EXPECT_EQ(host_->destroy_instance(q), kOfxStatOK);
  }
}

// The window's bytes of each row of an image, bottom row first.
std::string window_bytes(Image* img, size_t row_size, int height) {
  std::string out;
  const auto* bottom = static_cast<const char*>(img->props.get_pointer(kOfxImagePropData));
  // Steps by row_bytes but copies only row_size, which leaves padding out. The step may be
  // negative: with -96, row 1 starts 96 bytes before row 0 in memory. The ptrdiff_t cast keeps the
  // product signed and wide.
  for (int y = 0; y < height; ++y) out.append(bottom + static_cast<ptrdiff_t>(y) * img->row_bytes, row_size);
  return out;
}

TEST_F(StrictTest, PicturesOfAnotherLayoutPassThroughOrStayUntouched) {
  // One picture layout and what a render should do with it. Half RGBA has 8 * 8 + 4 = 68 bytes a
  // row, 64 of pixels and 4 of padding, so it is whole. Float RGBA needs 128 bytes a row; a claim
  // of 4 * 8 = 32 cannot hold them, so nothing may be written.
  struct Row {
    const char* depth;
    const char* components;
    int pixel;      // bytes a pixel
    int row_bytes;  // for kW pixels
    bool passes;    // the layout is whole: the source is copied as it is
  } rows[] = {
      {kOfxBitDepthByte, kOfxImageComponentRGBA, 4, 4 * kW, true},
      {kOfxBitDepthShort, kOfxImageComponentRGBA, 8, 8 * kW, true},
      {kOfxBitDepthHalf, kOfxImageComponentRGBA, 8, 8 * kW + 4, true},
      {kOfxBitDepthFloat, kOfxImageComponentRGB, 12, -12 * kW, true},
      {kOfxBitDepthFloat, kOfxImageComponentAlpha, 4, 4 * kW, true},
      {kOfxBitDepthByte, kOfxImageComponentRGB, 3, 3 * kW, true},
      // Rows shorter than the pixels they claim, and an unknown depth.
      {kOfxBitDepthFloat, kOfxImageComponentRGBA, 16, 4 * kW, false},
      {kOfxBitDepthByte, kOfxImageComponentRGBA, 4, 2 * kW, false},
      {"OfxBitDepthUnknown", kOfxImageComponentRGBA, 16, 16 * kW, false},
  };
  open({});
  Instance* q = make_threshold();
  ASSERT_NE(q, nullptr);
  // One instance serves all the layouts. clipGetImage looks from the newest picture back, so each
  // round renders the pair it has just put.
  for (const Row& r : rows) {
    SCOPED_TRACE(std::string(r.depth) + " " + r.components + " " + std::to_string(r.row_bytes));
    Image* src = host_->put_image(q, kOfxImageEffectSimpleSourceClipName, 0, 0, kW, kH, r.row_bytes, r.depth,
                                  r.components);
    Image* out = host_->put_image(q, kOfxImageEffectOutputClipName, 0, 0, kW, kH, r.row_bytes, r.depth,
                                  r.components);
    auto* bytes = reinterpret_cast<unsigned char*>(src->pixels.data());
    // The buffer holds floats, hence the 4 bytes each. The pattern runs 1, 8, 15 and so on,
    // wrapping at 256 (i = 37 gives 260, stored as 4), so neighbouring bytes differ and a shifted
    // copy shows.
    for (size_t i = 0; i < src->pixels.size() * 4; ++i) bytes[i] = static_cast<unsigned char>(i * 7 + 1);
    std::fill(out->pixels.begin(), out->pixels.end(), 0.25f);
    // Taken after the fill and before the render, as the picture that an untouched output must
    // still match.
    const std::vector<float> before = out->pixels;
    RenderArgs a;
    a.window = {0, 0, kW, kH};
    // The render reports success for unusable layouts as well; only the output tells the two cases
    // apart.
    ASSERT_EQ(host_->render(q, a), kOfxStatOK);
    if (r.passes) {
      // Bytes of pixels in a row, without padding, because the output's padding may still hold the
      // fill.
      const size_t row = static_cast<size_t>(r.pixel) * kW;
      EXPECT_EQ(window_bytes(out, row, kH), window_bytes(src, row, kH));
    } else {
      // Compares the whole buffer bit for bit, padding included, so a stray write outside the
      // window is caught as well.
      EXPECT_EQ(std::memcmp(out->pixels.data(), before.data(), before.size() * sizeof(float)), 0);
    }
  }
  // A float output under a source of another layout gets zeros.
  host_->put_image(q, kOfxImageEffectSimpleSourceClipName, 0, 0, kW, kH, 4 * kW, kOfxBitDepthByte,
                   kOfxImageComponentRGBA);
  Image* out = host_->put_image(q, kOfxImageEffectOutputClipName, 0, 0, kW, kH, 16 * kW);
  // A fill other than zero, so zeros found afterwards must have been written by the render.
  std::fill(out->pixels.begin(), out->pixels.end(), 0.25f);
  RenderArgs a;
  a.window = {0, 0, kW, kH};
  ASSERT_EQ(host_->render(q, a), kOfxStatOK);
  EXPECT_EQ(out->pixels, std::vector<float>(out->pixels.size(), 0.0f));
  EXPECT_NE(log_text().find("; only 32-bit float RGBA is rendered"), std::string::npos) << log_text();
}

TEST_F(StrictTest, RendersWithTheInteractiveStatusAlwaysSent) {
  for (int status : {1, 0}) {
    SCOPED_TRACE(status);
    HostOptions o;
    o.interactive_status = status;
    open(o);
    Instance* q = make_threshold();
    ASSERT_NE(q, nullptr);
    renders_the_engines_pixels(q);
    EXPECT_TRUE(host_->messages().empty());
  }
}

TEST_F(StrictTest, WithoutMainQueuePumpsQueuedWorkRunsAtTheNextAction) {
  HostOptions o;
  o.pump = false;
  open(o);
  auto on_main = reinterpret_cast<void (*)(void (*)(void*), void*)>(host_->symbol("QvOnMain"));
  ASSERT_NE(on_main, nullptr);
  // Static because a lambda has to capture nothing to become a plain function pointer. It is set
  // to 0 again below since statics outlive one run of the test.
  static std::atomic<int> runs{0};
  runs = 0;
  // Handed over from another thread and joined, so the work has been submitted before the next
  // action begins.
  std::thread job([&] { on_main([](void*) { ++runs; }, nullptr); });
  job.join();
  Instance* q = make_threshold();
  ASSERT_NE(q, nullptr);
  // Exactly one: the work was neither lost nor run twice by the several actions that
  // make_threshold sets off.
  EXPECT_EQ(runs.load(), 1);
  renders_the_engines_pixels(q);
}

TEST_F(StrictTest, HostFailuresOfARenderAreLoggedByKindAndReported) {
  using qv::services::testing::TestServer;
  TestServer server(nlohmann::json{{"default", {{"status", 200}, {"body", ""}}}});
  ASSERT_TRUE(server.ok());
  // One kind of host failure: properties to leave out of the render's arguments, or calls with the
  // status they should answer. The same call appears with two statuses, because a missing feature
  // and a plain failure are logged differently and only the first has a report to look for.
  struct Row {
    const char* why;
    std::set<std::string> left_out;
    std::map<std::string, OfxStatus> failing;
    const char* line;
    const char* code;  // the failure report, or none
  } rows[] = {
      {"a property the host does not give", {kOfxImageEffectPropRenderScale}, {},
       " render at 0: the host has no OfxImageEffectPropRenderScale (while fetching the pictures)\n", "HOST_PROPERTY"},
      {"a call the host lacks", {}, {{"paramGetValueAtTime", kOfxStatErrMissingHostFeature}},
       " render at 0: the host lacks paramGetValueAtTime (while reading the layers)\n", "HOST_LACKS"},
      {"a call that fails", {}, {{"paramGetValueAtTime", kOfxStatFailed}},
       " render at 0: host call failed with 1 (while reading the layers)\n", nullptr},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.why);
    open({});
    ASSERT_EQ(start_test_services(server.url(), (home_ / "state").string()), 0);
    Instance* q = make_threshold();
    ASSERT_NE(q, nullptr);
    host_->put_image(q, kOfxImageEffectSimpleSourceClipName, 0, 0, kW, kH, 16 * kW);
    host_->put_image(q, kOfxImageEffectOutputClipName, 0, 0, kW, kH, 16 * kW);
    HostOptions& o = host_->options();
    // Set only once the instance exists, since building it may read parameters too. The options
    // are held by reference and failing() looks them up at each call, so the change takes effect
    // at once.
    o.failing_calls = r.failing;
    RenderArgs a;
    a.window = {0, 0, kW, kH};
    a.left_out = r.left_out;
    EXPECT_NE(host_->render(q, a), kOfxStatOK);
    o.failing_calls.clear();
    EXPECT_NE(log_text().find(r.line), std::string::npos) << log_text();
    // The action's failure itself is logged as it goes back to the host.
    EXPECT_NE(log_text().find(" OfxImageEffectActionRender failed: "), std::string::npos) << log_text();
    // A row without a code makes no claim about reports.
    if (r.code) {
      bool sent = false;
      // Reports may arrive after the render has returned, so this polls for up to 250 * 20 ms = 5
      // s. Both words must be in the body of the same request.
      for (int i = 0; i < 250 && !sent; ++i) {
        for (const auto& request : server.requests()) {
          sent = sent || (request.body.find(r.code) != std::string::npos &&
                          request.body.find("plugin_render") != std::string::npos);
        }
        if (!sent) std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
      EXPECT_TRUE(sent) << r.code;
    }
    // Stopped in each round, because the next one starts the services again on the same state
    // directory.
    stop_test_services((home_ / "state").string());
  }
}

// Threads of this process.
int thread_count() {
  int n = 0;
  // Linux keeps one entry per thread in this directory; the names that begin with a dot are not
  // threads. If it cannot be opened the count is 0.
  if (DIR* d = opendir("/proc/self/task")) {
    while (dirent* e = readdir(d)) n += e->d_name[0] != '.';
    closedir(d);
  }
  return n;
}

// The thread count, once it has come down to `most` (or after 10 s).
int threads_settled_to(int most) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  int n = thread_count();
  // Threads may take a moment to leave the list after they end. At the deadline the last count is
  // returned, so the caller's check fails with the real number.
  while (n > most && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    n = thread_count();
  }
  return n;
}

TEST_F(StrictTest, UnloadEndsTheGpuThreadsAndReloadRendersAgain) {
  // Taken before the first open and kept for all three rounds, so threads left by an early round
  // count against the later ones too.
  const int before = thread_count();
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    open({});
    Instance* q = make_threshold();
    ASSERT_NE(q, nullptr);
    renders_the_engines_pixels(q);
    EXPECT_GT(thread_count(), before) << "the GPU runs threads while loaded";
    // Dropping the host is the unload under test; the instance made from it must not be used after
    // this.
    host_.reset();
    EXPECT_LE(threads_settled_to(before), before) << "threads left after the unload";
  }
}

}  // namespace
}  // namespace qvhost
