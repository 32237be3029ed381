#include "render/fx/vhs/vhs.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "render/gpu/gpu_testing.h"
#include "render/node/effect_kit.h"

namespace {

using nlohmann::json;
constexpr qv::Size size{48, 32};

class VhsNode : public qv::test::GpuTest {};

TEST_F(VhsNode, DrawsTheTape) {
  auto node = qv::fx::vhs::node(gpu());
  const auto px = qv::test::hills_picture(size);
  auto up = qv::test::upload_half(gpu(), size, px, "test.vhs.source");
  ASSERT_TRUE(up.ok()) << up.message();
  for (double t : {0.0, 1 / 29.97, 2 / 29.97}) {
    auto got = qv::test::apply_node(gpu(), *node, *up, size, json::object(), t, {});
    ASSERT_TRUE(got.ok()) << got.message();
    size_t changed = 0;
    for (size_t i = 0; i < px.size(); ++i) {
      for (int k = 0; k < 4; ++k) ASSERT_TRUE(std::isfinite((*got)[i][k]));
      if (std::fabs((*got)[i][0] - px[i][0]) > 0.02f) ++changed;
    }
    EXPECT_GT(changed, px.size() / 4);
  }
}

}  // namespace
