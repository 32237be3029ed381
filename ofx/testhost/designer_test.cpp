// The Designer button through the test host: what the plug-in captures and
// how an applied stack spreads over the layers in one undo step. The stand-in
// user of QvDesignerAnswer applies a stack without showing a window.
#include <cstring>
#include <string>

#include <nlohmann/json.hpp>

#include "designer/virtual_display.h"
#include "tables/effect_tables.h"
#include "testhost/fixture.h"

namespace qvhost {
namespace {

// Presses the Designer button through the test host and compares parameter values, undo labels,
// messages and the log with the stack that went in. SetUp takes the exported hooks from the loaded
// bundle and creates one Layers instance; each test then sets an answer before the press, because
// the press consumes it. The first tests answer with JSON in place of the window, and the last one
// clears the answer and scripts the real page. Effects are named by table index e throughout,
// which is menu value e + 1 because None comes first.
const qvspec::Tables& T() { return qvspec::layer_tables(); }

// Gives the table row of a blend key, which is also the menu value, without the offset that
// effects have. An unknown key gives -1, which equals no menu row, so the comparison fails.
int blend_row(const char* key) {
  for (size_t b = 0; b < T().blendCount; ++b) {
    if (std::strcmp(T().blend[b].key, key) == 0) return static_cast<int>(b);
  }
  return -1;
}

// The same lookup for the appears table, whose rows are likewise menu values as they stand.
int appears_row(const char* key) {
  for (size_t a = 0; a < T().appearsCount; ++a) {
    if (std::strcmp(T().appears[a].key, key) == 0) return static_cast<int>(a);
  }
  return -1;
}

class DesignerTest : public HostTest {
 protected:
  void SetUp() override {
    // Must run first: the symbols and the instance below come from the host it opens.
    HostTest::SetUp();
    // The compiler cannot check these casts, so the signatures must be kept equal to those of the
    // exported functions.
    answer_ = reinterpret_cast<void (*)(const char*)>(host_->symbol("QvDesignerAnswer"));
    capture_ = reinterpret_cast<void (*)(int32_t*, int32_t*, int32_t*, double*)>(host_->symbol("QvDesignerLastCapture"));
    ASSERT_TRUE(answer_ && capture_);
    OfxStatus status = kOfxStatFailed;
    q_ = host_->create_instance(layers(), kOfxImageEffectContextFilter, &status);
    ASSERT_EQ(status, kOfxStatOK);
    // Picks two different effects: the first with at least two looks, so that looks[1] exists, and
    // the first one not taken by that choice. Look counts of 1, 3, 2 give other_ 0 and with_looks_
    // 1; counts of 3, 1 give with_looks_ 0 and other_ 1.
    for (size_t e = 0; e < T().effectCount && (with_looks_ < 0 || other_ < 0); ++e) {
      if (T().effects[e].lookCount >= 2 && with_looks_ < 0) {
        with_looks_ = static_cast<int>(e);
      } else if (other_ < 0) {
        other_ = static_cast<int>(e);
      }
    }
    ASSERT_GE(with_looks_, 0);
    ASSERT_GE(other_, 0);
  }
  void TearDown() override {
    // Clears the answer while the host still exists, since the hook lives in its bundle. The
    // pointer is null if SetUp stopped before finding it.
    if (answer_) answer_(nullptr);
    HostTest::TearDown();
  }
  double v(const std::string& name) { return host_->value(q_, name); }
  // The first number control of `effect` and a value inside its range.
  std::pair<int, double> number_control(int effect) {
    const qvspec::Effect& fx = T().effects[effect];
    for (uint64_t i = 0; i < fx.controlCount; ++i) {
      const qvspec::Control& c = fx.controls[i];
      // Skips keys that begin with an underscore and controls whose range is empty.
      if (c.kind == qvspec::kNumber && c.key[0] != '_' && c.max > c.min) {
        // A quarter of the way up: a range of 0 to 100 gives 25, and -1 to 1 gives -0.5.
        return {static_cast<int>(i), c.min + (c.max - c.min) * 0.25};
      }
    }
    // No such control; callers must check the index before using it.
    return {-1, 0};
  }

  void (*answer_)(const char*) = nullptr;
  void (*capture_)(int32_t*, int32_t*, int32_t*, double*) = nullptr;
  Instance* q_ = nullptr;
  int with_looks_ = -1, other_ = -1;
};

TEST_F(DesignerTest, AnAppliedStackSpreadsOverTheLayersInOneStep) {
  const qvspec::Effect& a = T().effects[with_looks_];
  const qvspec::Effect& b = T().effects[other_];
  const auto [control, value] = number_control(with_looks_);
  ASSERT_GE(control, 0);
  // The first step carries the uid L1 and so keeps that layer, while the second has none and takes
  // the next one. The two also give enabled as a boolean and as a number, and both forms must be
  // read.
  nlohmann::json stack = {
      {"steps",
       {{{"uid", "L1"},
         {"id", a.key},
         {"look", a.looks[1].id},
         {"enabled", true},
         {"values", {{a.controls[control].key, value}}},
         {"mix", {{"blend", "screen"}, {"appears", "edges"}, {"opacity", 0.5}, {"softness", 0.3}}}},
        {{"id", b.key},
         {"look", "house"},
         {"enabled", 0},
         {"values", nlohmann::json::object()},
         {"mix", {{"blend", "normal"}, {"appears", "all"}, {"opacity", 1}, {"softness", 0.25}}}}}},
      {"doc", {{"loopSeconds", 8}, {"transfer", 1}}}};
  ASSERT_EQ(host_->user_set(q_, "L1_fx", other_ + 1), kOfxStatOK) << "layer 1 holds an effect to keep";
  answer_(stack.dump().c_str());
  // Counted after the edit above, so only steps made by the press are compared.
  const size_t steps_before = host_->undo_labels().size();
  ASSERT_EQ(host_->user_press(q_, "designer"), kOfxStatOK);
  EXPECT_TRUE(host_->messages().empty()) << host_->messages().front().text;
  EXPECT_EQ(v("L1_fx"), with_looks_ + 1);
  EXPECT_EQ(v("L2_fx"), other_ + 1) << "the new step goes to the next layer";
  EXPECT_EQ(v("layerCount"), 2);
  // The stack's fractions become percentages, 0.5 to 50 and 0.3 to 30; the tolerance absorbs
  // rounding in the scaling.
  EXPECT_NEAR(v("L1_strength"), 50, 1e-9);
  EXPECT_NEAR(v("L1_softness"), 30, 1e-9);
  EXPECT_EQ(v("L1_blend"), blend_row("screen"));
  EXPECT_EQ(v("L1_appears"), appears_row("edges"));
  EXPECT_EQ(v("L2_on"), 0) << "the second step is off";
  // Looks take rows 0 to lookCount - 1 and custom is the row after them, so an effect with 3 looks
  // gives 3.
  EXPECT_EQ(v("L1_look"), a.lookCount) << "a value off the look makes the layer custom";
  // The doc part of the stack belongs to the whole instance: loopSeconds lands in loop and
  // transfer in footage.
  EXPECT_EQ(v("loop"), 8);
  EXPECT_EQ(v("footage"), 1);
  const auto labels = host_->undo_labels();
  ASSERT_EQ(labels.size(), steps_before + 1) << "one undo step";
  EXPECT_EQ(labels.back(), "Apply Quorvel Designer");
  EXPECT_NE(log_text().find("Designer: captured 0 frame(s) at 0 x 0"), std::string::npos) << "no source clip image";
}

TEST_F(DesignerTest, AStackThePlugInCannotHoldChangesNothing) {
  struct Row {
    std::string stack;
    const char* why;
    std::string text = {};  // empty: the general text
  };
  // Valid parts shared by the rows, so that a row fails for the reason it names.
  const std::string doc = R"("doc":{"loopSeconds":6,"transfer":0})";
  const std::string mix = R"("mix":{"blend":"normal","appears":"all","opacity":1,"softness":0.25})";
  // The five steps in one row are empty objects, yet the expected text names the count, so the
  // count has to be checked before the steps are read.
  const Row rows[] = {
      {R"({"steps":[{"id":"nope","look":"house","enabled":1,"values":{},)" + mix + "}]," + doc + "}", "unknown effect"},
      {R"({"steps":[{"id":")" + std::string(T().effects[other_].key) + R"(","look":"nope","enabled":1,"values":{},)" +
           mix + "}]," + doc + "}",
       "unknown look"},
      {R"({"steps":[{"uid":"L3","id":")" + std::string(T().effects[other_].key) +
           R"(","look":"house","enabled":1,"values":{},)" + mix + "}]," + doc + "}",
       "a kept layer the instance does not have"},
      {R"({"steps":[],"doc":{"loopSeconds":0.4,"transfer":0}})", "a loop length out of range",
       "Quorvel could not apply this stack: the loop length must be 0.5 to 600 seconds."},
      {R"({"steps":[],"doc":{"loopSeconds":6,"transfer":3}})", "a transfer out of range",
       "Quorvel could not apply this stack: the footage transfer must be 0, 1 or 2."},
      {R"({"steps":[{},{},{},{},{}],)" + doc + "}", "more steps than layers",
       "Quorvel could not apply this stack: it has 5 layers, and this plug-in holds at most 4."},
      {"[1]", "not a stack", "Quorvel could not apply this stack: the Designer's answer is not a stack."},
  };
  for (const Row& r : rows) {
    // Taken anew for each row, because messages pile up over the loop while the values and undo
    // steps must stay put.
    const double fx = v("L1_fx"), count = v("layerCount");
    const size_t steps = host_->undo_labels().size(), messages = host_->messages().size();
    answer_(r.stack.c_str());
    // A refused stack still returns OK from the press; the user learns of it through the error
    // message.
    ASSERT_EQ(host_->user_press(q_, "designer"), kOfxStatOK);
    ASSERT_EQ(host_->messages().size(), messages + 1) << r.why;
    EXPECT_EQ(host_->messages().back().type, kOfxMessageError) << r.why;
    if (r.text.empty()) {
      // Only the start is compared, so the general text may be followed by details.
      EXPECT_EQ(host_->messages().back().text.rfind("Quorvel could not apply this stack.", 0), 0u) << r.why;
    } else {
      EXPECT_EQ(host_->messages().back().text, r.text) << r.why;
    }
    EXPECT_EQ(v("L1_fx"), fx) << r.why;
    EXPECT_EQ(v("layerCount"), count) << r.why;
    EXPECT_EQ(host_->undo_labels().size(), steps) << r.why;
  }
  answer_("");
  const size_t steps = host_->undo_labels().size();
  ASSERT_EQ(host_->user_press(q_, "designer"), kOfxStatOK);
  EXPECT_EQ(host_->undo_labels().size(), steps) << "a cancelled Designer changes nothing";
}

TEST_F(DesignerTest, TheSourceFrameIsCapturedDownscaled) {
  constexpr int kW = 40, kH = 20;
  // Rows are packed: four float channels make 16 bytes a pixel, or 640 bytes for 40 pixels.
  host_->put_image(q_, kOfxImageEffectSimpleSourceClipName, 0, 0, kW, kH, 16 * kW);
  answer_("");
  ASSERT_EQ(host_->user_press(q_, "designer"), kOfxStatOK);
  int32_t frames = 0, w = 0, h = 0;
  // Starts at a value the capture should not return, so the 0 expected below proves that it was
  // written.
  double span = -1;
  capture_(&frames, &w, &h, &span);
  EXPECT_EQ(frames, 1) << "without temporal clip access only the current frame";
  // A 40 x 20 source is expected back at its own size.
  EXPECT_EQ(w, kW);
  EXPECT_EQ(h, kH);
  EXPECT_EQ(span, 0);
}

// The real window on a display of the test's own, with the bundle's page: a
// stand-in user moves the first slider of the layer and applies.
TEST_F(DesignerTest, TheWindowShowsTheLayerAndAppliesTheChange) {
  ASSERT_TRUE(qvtest::display().running()) << "Xvfb did not start";
  int threshold = -1;
  for (size_t e = 0; e < T().effectCount; ++e) {
    if (std::strcmp(T().effects[e].key, "threshold") == 0) threshold = static_cast<int>(e);
  }
  ASSERT_GE(threshold, 0);
  ASSERT_EQ(host_->user_set(q_, "L1_fx", threshold + 1), kOfxStatOK);
  constexpr int kW = 48, kH = 27;
  Image* src = host_->put_image(q_, kOfxImageEffectSimpleSourceClipName, 0, 0, kW, kH, 16 * kW);
  // Alpha is 1 and the colour values run through 97 steps from 0 to just under 1. As 97 is not a
  // multiple of 4, the pattern shifts from pixel to pixel.
  for (size_t i = 0; i < src->pixels.size(); ++i) src->pixels[i] = i % 4 == 3 ? 1.0f : (i % 97) / 97.0f;
  auto script = reinterpret_cast<void (*)(const char*)>(host_->symbol("QvDesignerScript"));
  ASSERT_NE(script, nullptr);
  answer_(nullptr);
  // Setting a slider's value from script raises no event, so the change event is sent by hand.
  // Apply is clicked 100 ms later, after the handlers of that event have run.
  script(
      "(function(){ const i = document.querySelector('#layer .row input[type=range][data-key]');"
      " i.value = i.max; i.dispatchEvent(new Event('change'));"
      " setTimeout(function(){ document.getElementById('apply').click(); }, 100); })()");
  const size_t steps = host_->undo_labels().size();
  ASSERT_EQ(host_->user_press(q_, "designer"), kOfxStatOK);
  // Removes the script so that a later window does not run it.
  script(nullptr);
  EXPECT_TRUE(host_->messages().empty()) << host_->messages().front().text;
  EXPECT_NE(log_text().find("Designer: captured 1 frame(s) at 48 x 27"), std::string::npos) << log_text();
  ASSERT_EQ(host_->undo_labels().size(), steps + 1) << "the page applied";
  EXPECT_EQ(host_->undo_labels().back(), "Apply Quorvel Designer");
  EXPECT_EQ(v("L1_fx"), threshold + 1);
  EXPECT_EQ(v("L1_look"), T().effects[threshold].lookCount) << "the moved slider makes the look custom";
}

}  // namespace
}  // namespace qvhost
