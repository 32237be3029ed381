// Parameter changes outside the layer controls and the Sound panel: the
// effect browser button and the hint it may show, and the layer lines that
// only bring the page in line.
#include "testhost/fixture.h"

namespace qvhost {
namespace {

class ChangesTest : public HostTest {};

TEST_F(ChangesTest, BrowsingAsksForTheOverlayUntilItDraws) {
  Instance* q = host_->create_instance(layers());
  ASSERT_NE(q, nullptr);
  EXPECT_TRUE(host_->hidden(q, "overlayHint"));
  ASSERT_EQ(host_->user_press(q, "browse"), kOfxStatOK);
  EXPECT_EQ(host_->value(q, "preview"), -1);
  EXPECT_EQ(host_->value(q, "browsing"), 1);
  EXPECT_EQ(host_->label(q, "browse"), "Done browsing");
  EXPECT_FALSE(host_->hidden(q, "overlayHint")) << "the overlay never drew";

  host_->put_image(q, kOfxImageEffectOutputClipName, 0, 0, 64, 36, 16 * 64);
  ASSERT_EQ(host_->overlay_create(q), kOfxStatOK);
  host_->overlay_draw(q);
  EXPECT_TRUE(host_->hidden(q, "overlayHint")) << "a drawing hides it";
  ASSERT_EQ(host_->user_press(q, "browse"), kOfxStatOK);
  EXPECT_TRUE(host_->hidden(q, "overlayHint")) << "the overlay drew after the last render";
}

TEST_F(ChangesTest, AppearsShowsSoftnessOnlyForAPartOfThePicture) {
  Instance* q = host_->create_instance(layers());
  ASSERT_NE(q, nullptr);
  ASSERT_EQ(host_->user_set(q, "L1_fx", 1), kOfxStatOK);
  EXPECT_TRUE(host_->hidden(q, "L1_softness"));
  ASSERT_EQ(host_->user_set(q, "L1_appears", 2), kOfxStatOK);
  EXPECT_FALSE(host_->hidden(q, "L1_softness"));
  ASSERT_EQ(host_->user_set(q, "L1_appears", 0), kOfxStatOK);
  EXPECT_TRUE(host_->hidden(q, "L1_softness"));
}

}  // namespace
}  // namespace qvhost
