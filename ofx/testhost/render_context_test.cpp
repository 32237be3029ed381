// The render-context line in the plug-in's log: written for the first render
// of an instance and of every thread, and again whenever quality, thumbnail,
// live overlay, scale or thread pool change, with the renders counted since
// the line before; at most 400 lines an instance.
#include <pthread.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "testhost/fixture.h"

namespace qvhost {
namespace {

// A 4 by 4 picture is enough, as these tests read the log and no pixels. A row of float RGBA takes
// 16 * kW = 64 bytes.
constexpr int kW = 4, kH = 4;

// Identity of a thread, noted on that thread while it runs, so that the expected log text can
// still be built after it has ended.
struct Caller {
  uint32_t id = 0;
  std::string name;
};

// Must run on the thread to be described, as both calls ask about their caller. The id is the
// kernel's thread id, not the pthread_t value.
Caller this_thread() {
  Caller c;
  c.id = static_cast<uint32_t>(::syscall(SYS_gettid));
  // Zeroed so that the name is an empty string should the call below fail; its result is not
  // looked at.
  char name[64] = {};
  ::pthread_getname_np(::pthread_self(), name, sizeof name);
  c.name = name;
  return c;
}

// The tests count lines over the whole log: lines() gives every context line so far, so each
// expected size is a running total and not the number added by the last render.
class RenderContextTest : public HostTest {
 protected:
  // An instance whose layers are all off: its renders note their context
  // and pass the source through without the GPU.
  Instance* make(int plugin) {
    Instance* q = host_->create_instance(plugin);
    // EXPECT and not ASSERT, because ASSERT returns without a value and cannot be used in a
    // function that returns a pointer. Callers get null and must assert on it themselves.
    EXPECT_NE(q, nullptr);
    if (!q) return nullptr;
    // Switches L1_on to L4_on off; a parameter the lookup does not find is skipped.
    for (int n = 1; n <= 4; ++n) {
      if (Param* on = host_->param(q, "L" + std::to_string(n) + "_on")) on->value[0] = 0;
    }
    host_->put_image(q, kOfxImageEffectSimpleSourceClipName, 0, 0, kW, kH, 16 * kW);
    host_->put_image(q, kOfxImageEffectOutputClipName, 0, 0, kW, kH, 16 * kW);
    return q;
  }
  // The window covers the whole picture. The time shows up in the text of a line but is no part of
  // the context: a render that differs in time alone writes nothing.
  RenderArgs args(double scale = 1, bool draft = false, double time = 0) {
    RenderArgs a;
    a.window = {0, 0, kW, kH};
    a.scale = scale;
    a.draft = draft;
    a.time = time;
    return a;
  }
  // The context lines logged so far, without their time stamps.
  std::vector<std::string> lines() const {
    std::vector<std::string> out;
    const std::string text = log_text();
    size_t at = 0;
    // The search text starts with the space that ends the time stamp, and the at + 1 below drops
    // it. With that space at 20 and the line's end at 60, substr(21, 39) takes characters 21 to
    // 59. A last line without a newline gives npos as its end: substr then takes the rest of the
    // text and the next find ends the loop.
    while ((at = text.find(" render context at ", at)) != std::string::npos) {
      const size_t end = text.find('\n', at);
      out.push_back(text.substr(at + 1, end - at - 1));
      at = end;
    }
    return out;
  }
  // Renders `times` times on a new thread named `name`, at nice 12 so that
  // its priority is known.
  void render_on_thread(Instance* q, const char* name, const RenderArgs& a, Caller* caller, int times = 1) {
    // Capturing by reference is sound only because the join below comes before the return. On
    // Linux, setpriority with a thread id sets the nice value of that one thread, so the test's
    // own thread keeps its priority.
    std::thread t([&] {
      ::pthread_setname_np(::pthread_self(), name);
      ::setpriority(PRIO_PROCESS, static_cast<id_t>(::syscall(SYS_gettid)), 12);
      *caller = this_thread();
      for (int i = 0; i < times; ++i) EXPECT_EQ(host_->render(q, a), kOfxStatOK);
    });
    // After the join, *caller is filled in and the thread's renders are done, so the test may read
    // both the caller and the log.
    t.join();
  }
};

TEST_F(RenderContextTest, TheFirstRenderWritesOneLineAndTheSameContextNone) {
  Instance* q = make(layers());
  ASSERT_NE(q, nullptr);
  ASSERT_EQ(host_->render(q, args(1, false, 7)), kOfxStatOK);
  std::vector<std::string> got = lines();
  ASSERT_EQ(got.size(), 1u) << log_text();
  const Caller me = this_thread();
  // rfind with position 0 can match only at the start, so a result of 0 means "starts with". The
  // text stops after "priority " because the priority of this thread depends on how the test was
  // started.
  EXPECT_EQ(got[0].rfind("render context at 7 after 1 renders: best quality, not a thumbnail, no live overlay, "
                         "scale 1.00, thread " +
                             std::to_string(me.id) + " '" + me.name + "' (its first render), priority ",
                         0),
            0u)
      << got[0];
  // The test runs on the process's main thread, and nothing here writes media.
  EXPECT_NE(got[0].find(", main thread; power: not read; writing media: none"), std::string::npos) << got[0];

  // Times 8, 9 and 10 with everything else equal.
  for (int i = 0; i < 3; ++i) ASSERT_EQ(host_->render(q, args(1, false, 8 + i)), kOfxStatOK);
  EXPECT_EQ(lines().size(), 1u) << "the same context again writes nothing";
}

TEST_F(RenderContextTest, AChangedContextWritesALineWithTheRendersSinceTheLast) {
  Instance* q = make(layers());
  ASSERT_NE(q, nullptr);
  // References into the instance's clips, so that a flag set in the loop is there for the next
  // render.
  PropertySet& source = q->effect.clips.at(kOfxImageEffectSimpleSourceClipName)->props;
  PropertySet& output = q->effect.clips.at(kOfxImageEffectOutputClipName)->props;
  const std::string main = "'" + this_thread().name + "'";
  // The rows run in order on one instance, so each expectation depends on the rows before it. The
  // count in a line includes the render that writes it: rows two and three are silent, so the
  // change to scale 0.5 says 3. Scale is compared as printed, with two decimals: 0.254 prints as
  // 0.25 and so writes nothing after 0.25.
  struct Row {
    double scale;
    bool draft;
    int source_thumbnail, output_thumbnail;
    const char* line;  // the start of the line after its time, or null for none
    const char* why;
  } rows[] = {
      {1, false, 0, 0, "after 1 renders: best quality, not a thumbnail, no live overlay, scale 1.00", "first render"},
      {1, false, 0, 0, nullptr, "same context"},
      {1, false, 0, 0, nullptr, "same context"},
      {0.5, false, 0, 0, "after 3 renders: best quality, not a thumbnail, no live overlay, scale 0.50",
       "a new render scale counts the two renders before it"},
      {0.5, true, 0, 0, "after 1 renders: draft, not a thumbnail, no live overlay, scale 0.50", "draft quality"},
      {0.5, true, 0, 0, nullptr, "same context"},
      {0.5, false, 0, 0, "after 2 renders: best quality, not a thumbnail, no live overlay, scale 0.50",
       "back to best quality"},
      {0.5, false, 1, 0, "after 1 renders: best quality, a thumbnail, no live overlay, scale 0.50",
       "the source clip is a thumbnail"},
      {0.5, false, 0, 1, nullptr, "the output clip's flag alone is the same context"},
      {0.5, false, 0, 0, "after 2 renders: best quality, not a thumbnail, no live overlay, scale 0.50",
       "no thumbnail any more"},
      {0.25, false, 0, 0, "after 1 renders: best quality, not a thumbnail, no live overlay, scale 0.25",
       "another scale"},
      {0.254, false, 0, 0, nullptr, "a scale that prints the same"},
  };
  size_t expected = 0;
  int time = 0;
  for (const Row& r : rows) {
    // Both flags are set for every row, zeros too, so that no flag is left over from the row
    // before.
    source.set_int(kOfxImageClipPropThumbnail, r.source_thumbnail);
    output.set_int(kOfxImageClipPropThumbnail, r.output_thumbnail);
    ASSERT_EQ(host_->render(q, args(r.scale, r.draft, ++time)), kOfxStatOK) << r.why;
    const std::vector<std::string> got = lines();
    // A silent row must leave the total where it was; its render is counted in the next line that
    // is written.
    if (!r.line) {
      EXPECT_EQ(got.size(), expected) << r.why;
      continue;
    }
    ASSERT_EQ(got.size(), ++expected) << r.why;
    // The time goes up with every row, silent ones included, so the head also proves that the line
    // came from this very render.
    const std::string head = "render context at " + std::to_string(time) + " " + r.line + ", thread ";
    EXPECT_EQ(got.back().rfind(head, 0), 0u) << r.why << ": " << got.back();
    EXPECT_NE(got.back().find(main), std::string::npos) << r.why << ": " << got.back();
    // All rows render on the same thread, so only the first line written may carry the
    // first-render note.
    EXPECT_EQ(got.back().find("(its first render)") != std::string::npos, expected == 1) << r.why;
  }
}

TEST_F(RenderContextTest, ALiveOverlayChangesTheContext) {
  Instance* q = make(layers());
  ASSERT_NE(q, nullptr);
  ASSERT_EQ(host_->render(q, args()), kOfxStatOK);
  // Both renders have equal arguments, so the overlay, created and drawn between them, is the only
  // difference. The second line says 1 render because the first line started the count afresh.
  ASSERT_EQ(host_->overlay_create(q), kOfxStatOK);
  host_->overlay_draw(q);
  ASSERT_EQ(host_->render(q, args()), kOfxStatOK);
  std::vector<std::string> got = lines();
  ASSERT_EQ(got.size(), 2u) << log_text();
  EXPECT_NE(got[1].find("after 1 renders: best quality, not a thumbnail, overlay live, scale 1.00"), std::string::npos)
      << got[1];
}

TEST_F(RenderContextTest, ChangingThePageFamilyCountsAsALiveOverlay) {
  Instance* q = make(layers());
  ASSERT_NE(q, nullptr);
  ASSERT_EQ(host_->render(q, args()), kOfxStatOK);
  // No overlay is created in this test; the user's change of family between two equal renders is
  // enough.
  ASSERT_EQ(host_->user_set(q, "family", 1), kOfxStatOK);
  ASSERT_EQ(host_->render(q, args()), kOfxStatOK);
  std::vector<std::string> got = lines();
  ASSERT_EQ(got.size(), 2u) << log_text();
  EXPECT_NE(got[1].find(", overlay live, "), std::string::npos) << got[1];
}

TEST_F(RenderContextTest, EveryNewThreadWritesItsFirstRender) {
  Instance* q = make(layers());
  ASSERT_NE(q, nullptr);
  Caller a, b;
  // The two threads run one after the other, as the helper joins each before it returns, which
  // fixes the order of the lines.
  render_on_thread(q, "render-1", args(), &a);
  render_on_thread(q, "render-2", args(), &b, 3);
  ASSERT_EQ(host_->render(q, args()), kOfxStatOK);
  ASSERT_EQ(host_->render(q, args()), kOfxStatOK);
  const std::vector<std::string> got = lines();
  ASSERT_EQ(got.size(), 3u) << log_text();
  // The whole line can be compared here: nice 12 is logged as "background", and the ", main
  // thread" part is absent on a thread the test started.
  EXPECT_EQ(got[0],
            "render context at 0 after 1 renders: best quality, not a thumbnail, no live overlay, scale 1.00, thread " +
                std::to_string(a.id) +
                " 'render-1' (its first render), priority background; power: not read; writing media: none");
  EXPECT_EQ(got[1],
            "render context at 0 after 1 renders: best quality, not a thumbnail, no live overlay, scale 1.00, thread " +
                std::to_string(b.id) +
                " 'render-2' (its first render), priority background; power: not read; writing media: none")
      << "the same pool, but a thread not seen before";
  const Caller me = this_thread();
  // The count of 3 is the two silent renders of render-2 plus this thread's first one. The second
  // render on this thread adds no line.
  EXPECT_EQ(got[2].rfind("render context at 0 after 3 renders: best quality, not a thumbnail, no live overlay, "
                         "scale 1.00, thread " +
                             std::to_string(me.id) + " '" + me.name + "' (its first render), priority ",
                         0),
            0u)
      << "two more renders of render-2 wrote nothing: " << got[2];
}

TEST_F(RenderContextTest, AnInstanceWritesAtMostFourHundredLines) {
  Instance* q = make(layers());
  ASSERT_NE(q, nullptr);
  // The scale alternates between 1 and 0.5, so each of the 402 renders changes the context and
  // would write a line without the cap.
  for (int i = 0; i < 402; ++i) ASSERT_EQ(host_->render(q, args(i % 2 ? 0.5 : 1)), kOfxStatOK) << i;
  EXPECT_EQ(lines().size(), 400u);
  Caller c;
  // A new thread and a new scale at once: either would be a reason to write before the cap.
  render_on_thread(q, "render-9", args(0.75), &c);
  EXPECT_EQ(lines().size(), 400u) << "a new thread after the cap";
  // Another instance keeps its own count.
  Instance* other = make(layers());
  ASSERT_NE(other, nullptr);
  ASSERT_EQ(host_->render(other, args()), kOfxStatOK);
  const std::vector<std::string> got = lines();
  ASSERT_EQ(got.size(), 401u);
  // The new instance starts its count at 1, whatever the first one has rendered.
  EXPECT_EQ(got.back().rfind("render context at 0 after 1 renders: ", 0), 0u) << got.back();
}

TEST_F(RenderContextTest, ARenderThatPassesAMissingSourceNotesNothing) {
  // Created directly and not through make(), which would give the instance a source image.
  Instance* q = host_->create_instance(layers());
  ASSERT_NE(q, nullptr);
  host_->put_image(q, kOfxImageEffectOutputClipName, 0, 0, kW, kH, 16 * kW);
  // The render still succeeds; just the context line is left out.
  ASSERT_EQ(host_->render(q, args()), kOfxStatOK);
  EXPECT_TRUE(lines().empty()) << log_text();
}

}  // namespace
}  // namespace qvhost
