// The test host itself behaves as the OpenFX suites say, and it pumps the
// plug-in's main queue between actions.
#include <atomic>
#include <thread>

#include "testhost/fixture.h"

namespace qvhost {
namespace {

// Exercises the host on its own: typed property sets, keyframes, edit blocks with undo, image
// memory, recorded messages and draw calls, and work queued for the main thread. The tests call
// through the fetched C suite tables, as a plug-in would, then compare what the suites or the host
// object report. Handles are plain casts of the host's own objects, so each cast must start from
// the object type that suite works on. Tests that need an instance create it from the layers()
// plug-in.
class SuiteTest : public HostTest {
 protected:
  const OfxPropertySuiteV1* prop() const {
    return static_cast<const OfxPropertySuiteV1*>(host_->fetch_suite(kOfxPropertySuite, 1));
  }
  const OfxParameterSuiteV1* param() const {
    return static_cast<const OfxParameterSuiteV1*>(host_->fetch_suite(kOfxParameterSuite, 1));
  }
};

TEST_F(SuiteTest, PropertiesKeepTheirTypeAndIndexes) {
  PropertySet set;
  auto h = reinterpret_cast<OfxPropertySetHandle>(&set);
  int i = 0;
  double d = 0;
  char* s = nullptr;
  // The suite calls run while this array is initialised, and a braced list is evaluated left to
  // right, so each row sees the effect of the rows above it. Setting "n" at index 2 is what lets
  // the next row fail on the index and the one after on the type.
  struct Row {
    OfxStatus status;
    OfxStatus want;
    const char* why;
  } rows[] = {
      {prop()->propGetInt(h, "missing", 0, &i), kOfxStatErrUnknown, "an unknown property"},
      {prop()->propSetInt(h, "n", 2, 7), kOfxStatOK, "setting index 2 makes the dimension 3"},
      {prop()->propGetInt(h, "n", 3, &i), kOfxStatErrBadIndex, "index past the end"},
      {prop()->propGetDouble(h, "n", 0, &d), kOfxStatErrValue, "the wrong type"},
      {prop()->propSetString(h, "n", 0, "x"), kOfxStatErrValue, "a property keeps its type"},
      {prop()->propSetString(h, "t", 0, "text"), kOfxStatOK, "a string"},
      {prop()->propGetString(h, "t", 0, &s), kOfxStatOK, "read back"},
  };
  for (const auto& r : rows) EXPECT_EQ(r.status, r.want) << r.why;
  EXPECT_STREQ(s, "text");
  int dim = 0;
  ASSERT_EQ(prop()->propGetDimension(h, "n", &dim), kOfxStatOK);
  EXPECT_EQ(dim, 3);
  // A reset empties the property but keeps it known: its dimension reads 0 with an OK status, not
  // kOfxStatErrUnknown.
  ASSERT_EQ(prop()->propReset(h, "n"), kOfxStatOK);
  ASSERT_EQ(prop()->propGetDimension(h, "n", &dim), kOfxStatOK);
  EXPECT_EQ(dim, 0);
}

TEST_F(SuiteTest, KeyframesInterpolateAndStepByKind) {
  Instance* q = host_->create_instance(layers());
  ASSERT_NE(q, nullptr);
  auto strength = reinterpret_cast<OfxParamHandle>(host_->param(q, "L1_strength"));
  auto blend = reinterpret_cast<OfxParamHandle>(host_->param(q, "L1_blend"));
  ASSERT_EQ(param()->paramSetValueAtTime(strength, 10.0, 20.0), kOfxStatOK);
  ASSERT_EQ(param()->paramSetValueAtTime(strength, 20.0, 40.0), kOfxStatOK);
  ASSERT_EQ(param()->paramSetValueAtTime(blend, 10.0, 1), kOfxStatOK);
  ASSERT_EQ(param()->paramSetValueAtTime(blend, 20.0, 3), kOfxStatOK);
  // Outside the keys the nearest key's value holds. Between them the number is linear, so at time
  // 15 it is 20 + (40 - 20) * 0.5 = 30, while the choice stays at 1 until the key at 20 makes it
  // 3.
  struct Row {
    double time, strength;
    int blend;
  } rows[] = {{0, 20, 1}, {10, 20, 1}, {15, 30, 1}, {20, 40, 3}, {99, 40, 3}};
  for (const auto& r : rows) {
    double v = 0;
    int b = 0;
    ASSERT_EQ(param()->paramGetValueAtTime(strength, r.time, &v), kOfxStatOK);
    ASSERT_EQ(param()->paramGetValueAtTime(blend, r.time, &b), kOfxStatOK);
    EXPECT_EQ(v, r.strength) << r.time;
    EXPECT_EQ(b, r.blend) << r.time;
  }
  unsigned keys = 0;
  ASSERT_EQ(param()->paramGetNumKeys(strength, &keys), kOfxStatOK);
  EXPECT_EQ(keys, 2u);
  double t = 0;
  // Key indexes count from 0, so index 1 is the second key and index 2 is already past the end.
  EXPECT_EQ(param()->paramGetKeyTime(strength, 1, &t), kOfxStatOK);
  EXPECT_EQ(t, 20);
  EXPECT_EQ(param()->paramGetKeyTime(strength, 2, &t), kOfxStatErrBadIndex);
  // Strings never animate.
  auto ids = reinterpret_cast<OfxParamHandle>(host_->param(q, "L1_ids"));
  ASSERT_EQ(param()->paramSetValueAtTime(ids, 5.0, "a=b"), kOfxStatOK);
  EXPECT_EQ(host_->param(q, "L1_ids")->keys.size(), 0u);
  EXPECT_EQ(host_->text(q, "L1_ids"), "a=b");
}

TEST_F(SuiteTest, NestedEditBlocksMakeOneUndoStep) {
  Instance* q = host_->create_instance(layers());
  auto set = reinterpret_cast<OfxParamSetHandle>(&q->effect.params);
  auto strength = reinterpret_cast<OfxParamHandle>(host_->param(q, "L1_strength"));
  // The count is compared as a difference, so steps recorded earlier would not matter.
  size_t before = host_->undo_labels().size();
  ASSERT_EQ(param()->paramEditBegin(set, "Outer"), kOfxStatOK);
  ASSERT_EQ(param()->paramSetValue(strength, 50.0), kOfxStatOK);
  ASSERT_EQ(param()->paramEditBegin(set, "Inner"), kOfxStatOK);
  ASSERT_EQ(param()->paramSetValue(strength, 60.0), kOfxStatOK);
  ASSERT_EQ(param()->paramEditEnd(set), kOfxStatOK);
  // Ending the inner block takes the depth from 2 to 1, so the undo step is still open here.
  EXPECT_EQ(host_->edit_depth(), 1);
  ASSERT_EQ(param()->paramEditEnd(set), kOfxStatOK);
  ASSERT_EQ(host_->undo_labels().size(), before + 1);
  EXPECT_EQ(host_->undo_labels().back(), "Outer");
  ASSERT_TRUE(host_->undo(q));
  // One undo passes over both 60 and 50, back to the value from before the outer block.
  EXPECT_EQ(host_->value(q, "L1_strength"), 100);
}

TEST_F(SuiteTest, ImagesCarryTheirBoundsAndRowBytes) {
  Instance* q = host_->create_instance(layers());
  // A row is 4 pixels of 4 floats, 64 bytes; 80 leaves 16 bytes of padding after each row.
  struct Row {
    int row_bytes;
    const char* why;
  } rows[] = {{64, "rows upward in memory"}, {80, "padded rows"}, {-64, "rows downward in memory"}};
  for (const auto& r : rows) {
    SCOPED_TRACE(r.why);
    // The image starts at (-2, 3) and is 4 wide and 2 high, so the upper bounds are -2 + 4 = 2 and
    // 3 + 2 = 5.
    Image* img = host_->put_image(q, "Source", -2, 3, 4, 2, r.row_bytes);
    ASSERT_NE(img, nullptr);
    OfxImageClipHandle clip = nullptr;
    auto effects = static_cast<const OfxImageEffectSuiteV1*>(host_->fetch_suite(kOfxImageEffectSuite, 1));
    ASSERT_EQ(effects->clipGetHandle(reinterpret_cast<OfxImageEffectHandle>(&q->effect), "Source", &clip, nullptr),
              kOfxStatOK);
    OfxPropertySetHandle image = nullptr;
    ASSERT_EQ(effects->clipGetImage(clip, 0, nullptr, &image), kOfxStatOK);
    int bounds[4] = {0};
    ASSERT_EQ(prop()->propGetIntN(image, kOfxImagePropBounds, 4, bounds), kOfxStatOK);
    EXPECT_EQ(bounds[0], -2);
    EXPECT_EQ(bounds[1], 3);
    EXPECT_EQ(bounds[2], 2);
    EXPECT_EQ(bounds[3], 5);
    int row_bytes = 0;
    ASSERT_EQ(prop()->propGetInt(image, kOfxImagePropRowBytes, 0, &row_bytes), kOfxStatOK);
    EXPECT_EQ(row_bytes, r.row_bytes);
    void* data = nullptr;
    ASSERT_EQ(prop()->propGetPointer(image, kOfxImagePropData, 0, &data), kOfxStatOK);
    // The data pointer is the bottom row's first pixel; the top row is one
    // row-bytes step away, inside the image's memory either way.
    auto* bottom = static_cast<char*>(data);
    // With -64 this steps back in memory, so the data pointer must then sit on the last stored
    // row, not the first.
    char* top = bottom + r.row_bytes;
    auto* start = reinterpret_cast<char*>(img->pixels.data());
    auto* end = start + img->pixels.size() * sizeof(float);
    EXPECT_TRUE(bottom >= start && bottom + 16 * 4 <= end);
    EXPECT_TRUE(top >= start && top + 16 * 4 <= end);
    ASSERT_EQ(effects->clipReleaseImage(image), kOfxStatOK);
  }
}

TEST_F(SuiteTest, MessagesAndDrawCallsAreRecorded) {
  Instance* q = host_->create_instance(layers());
  auto messages = static_cast<const OfxMessageSuiteV1*>(host_->fetch_suite(kOfxMessageSuite, 1));
  ASSERT_EQ(messages->message(&q->effect, kOfxMessageError, "qv.song", "the song %s is missing", "a.wav"), kOfxStatOK);
  ASSERT_EQ(host_->messages().size(), 1u);
  EXPECT_EQ(host_->messages()[0].type, kOfxMessageError);
  EXPECT_EQ(host_->messages()[0].text, "the song a.wav is missing");
  auto draw = static_cast<const OfxDrawSuiteV1*>(host_->fetch_suite(kOfxDrawSuite, 1));
  // The host object itself serves as the draw context.
  auto ctx = reinterpret_cast<OfxDrawContextHandle>(host_.get());
  OfxPointD line[2] = {{0, 0}, {4, 2}};
  ASSERT_EQ(draw->draw(ctx, kOfxDrawPrimitiveLines, line, 2), kOfxStatOK);
  ASSERT_EQ(draw->drawText(ctx, "kick", &line[1], 0), kOfxStatOK);
  EXPECT_EQ(host_->draw_calls(), (std::vector<std::string>{"draw 0 0,0 4,2", "drawText 4,2 0 kick"}));
}

TEST_F(SuiteTest, TheMainQueueRunsBetweenActions) {
  auto on_main = reinterpret_cast<void (*)(void (*)(void*), void*)>(host_->symbol("QvOnMain"));
  ASSERT_NE(on_main, nullptr);
  // Static because a lambda passed as a plain function pointer cannot capture locals. The count is
  // set to 0 again below, so a repeated run starts clean.
  static std::atomic<int> runs{0};
  static std::thread::id ran_on;
  runs = 0;
  std::thread job([&] {
    on_main(
        [](void*) {
          ran_on = std::this_thread::get_id();
          ++runs;
        },
        nullptr);
  });
  // After the join the callback has been handed over, so a count of 0 proves it waits in the queue
  // and did not run on the posting thread.
  job.join();
  EXPECT_EQ(runs.load(), 0);
  // Any action will do here; the queue is drained around it, on the thread that called the host.
  ASSERT_EQ(host_->describe(layers()), kOfxStatOK);
  EXPECT_EQ(runs.load(), 1);
  EXPECT_EQ(ran_on, std::this_thread::get_id());
}

}  // namespace
}  // namespace qvhost
