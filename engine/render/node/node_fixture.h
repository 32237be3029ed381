// Test support only: never include this from library code.
//
// A GPU test fixture for one effect's node: the node from the registry and
// the pictures a test uploads for it. Failures here are fatal, so a set-up
// that fails skips the test's body.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string_view>
#include <utility>
#include <vector>

#include "render/gpu/gpu_testing.h"
#include "render/node/effect_testing.h"
#include "render/node/registry.h"

namespace qv::test {

class NodeFixture : public GpuTest {
 protected:
  // Builds the node of `id` into `node_`.
  void open_node(std::string_view id) {
    node_ = qv::node(gpu(), id);
    ASSERT_TRUE(node_) << id;
  }

  // Builds the node of `id` and uploads `pixels` at `size` as the source.
  void open(std::string_view id, std::vector<Rgba> pixels, Size size) {
    ASSERT_NO_FATAL_FAILURE(open_node(id));
    pixels_ = std::move(pixels);
    load(source_, pixels_, size);
  }

  // Uploads `px` at `at` into `into`.
  void load(Target& into, const std::vector<Rgba>& px, Size at) {
    auto up = upload_half(gpu(), at, px, "test.node.picture");
    ASSERT_TRUE(up.ok()) << up.message();
    into = *up;
  }

  // `px` uploaded at `at`, for a test's body; a failed upload fails the test.
  Target upload(const std::vector<Rgba>& px, Size at) {
    auto up = upload_half(gpu(), at, px, "test.node.picture");
    EXPECT_TRUE(up.ok()) << up.message();
    return up.ok() ? *up : Target{};
  }

  std::unique_ptr<Node> node_;
  std::vector<Rgba> pixels_;  // the source picture, as `open` uploaded it
  Target source_;
};

}  // namespace qv::test
