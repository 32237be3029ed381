/*
 * Checks how `Node::apply` turns JSON into typed parameters, and what an effect gets from the
 * defaults it does not replace. `TestNode` records what reaches `apply_typed`, and its subclasses
 * replace single operations to show which defaults call them. The fixture makes the nodes through
 * a registry table of this test's own, and a GPU backs the targets, frames and atlas reads.
 */
#include "render/node/node.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "render/gpu/gpu_testing.h"
#include "render/node/registry.h"

namespace {

using nlohmann::json;

// The order matters: the expected values of every row follow it, and `TestNode` looks for "gain"
// at position 2.
constexpr std::string_view test_keys[] = {"moves", "__pixelScale", "gain", "name", "enabled"};

// What the test effect saw in its last apply_typed.
struct Seen {
  int calls = 0;
  double time_s = 0;
  std::vector<std::optional<json>> values;
  std::vector<std::string_view> keys;
  bool doc_loop_on = false;
  double doc_loop_s = 0;
  // Kept only to compare addresses, which shows that `apply` hands on the caller's own targets
  // rather than copies.
  const qv::Target* source = nullptr;
  const qv::Target* output = nullptr;
};

// Implements only what every effect must; keeps every default.
class TestNode : public qv::Node {
 public:
  std::string_view id() const override { return "testNode"; }
  std::optional<qv::params::KeyList> keys() const override { return qv::params::KeyList(test_keys); }
  qv::Result<void> apply_typed(qv::Gpu&, qv::Frame&, const qv::Target& source, const qv::Target& output,
                               double time_s, const qv::params::Params& params,
                               const qv::StepClock& clock) override {
    // Everything is recorded before the "gain" check, so the row that fails can be checked like
    // the others.
    ++seen.calls;
    seen.time_s = time_s;
    seen.values = params.values();
    seen.keys.assign(params.keys().begin(), params.keys().end());
    seen.doc_loop_on = clock.doc_loop_on;
    seen.doc_loop_s = clock.doc_loop_s;
    seen.source = &source;
    seen.output = &output;
    // A text "gain" is how a row makes this effect fail; a number or a missing value passes.
    const json* gain = params.at({"gain", 2});
    if (gain && gain->is_string())
      return qv::make_error(qv::ErrorKind::invalid, "testNode: gain (" + gain->get<std::string>() + ") is text");
    return {};
  }
  Seen seen;
};

// Replaces `reset` and `use_glyph_atlas` only, to watch the defaults that call them.
class ResettingNode : public TestNode {
 public:
  void reset() override { ++resets; }
  // Counts the hand-over and leaves the atlas with the caller.
  void use_glyph_atlas(qv::GlyphAtlas&&) override { ++atlases; }
  int resets = 0;
  int atlases = 0;
};

std::unique_ptr<qv::Node> make_test(qv::Gpu&) { return std::make_unique<TestNode>(); }
std::unique_ptr<qv::Node> make_resetting(qv::Gpu&) { return std::make_unique<ResettingNode>(); }

const qv::RegistryEntry test_table[] = {{"resettingNode", make_resetting}, {"testNode", make_test}};

class NodeTest : public qv::test::GpuTest {
 protected:
  template <class T>
  std::unique_ptr<T> make(std::string_view id) {
    std::unique_ptr<qv::Node> n = qv::node_in(test_table, gpu(), id);
    EXPECT_NE(n, nullptr) << id;
    // The cast is unchecked, so `T` must be the type that the factory of `id` makes. A null node
    // stays null through it, which is why each test asserts the result before using it.
    return std::unique_ptr<T>(static_cast<T*>(n.release()));
  }
};

TEST_F(NodeTest, ApplyBuildsParamsInKeyOrderAndCallsApplyTyped) {
  auto n = make<TestNode>("testNode");
  ASSERT_NE(n, nullptr);
  qv::Target source = gpu().target({4, 4}, "source");
  qv::Target output = gpu().target({4, 4}, "output");
  qv::StepClock clock;
  clock.doc_loop_on = true;
  clock.doc_loop_s = 2.5;
  // In the first row "extra" matches no key and vanishes, while "__pixelScale" and "enabled" have
  // no member and come out as `nullopt` at positions 1 and 4.
  struct Row {
    json parameters;
    std::vector<std::optional<json>> values;  // in key order
    const char* failure;                      // null: success
    const char* why;
  } rows[] = {
      {json{{"name", "x"}, {"gain", 2}, {"extra", 1}, {"moves", json::array()}},
       {json::array(), std::nullopt, json(2), json("x"), std::nullopt},
       nullptr,
       "members land at their key's position; non-keys are dropped; missing keys hold nothing"},
      {json{{"enabled", false}, {"__pixelScale", nullptr}},
       {std::nullopt, json(nullptr), std::nullopt, std::nullopt, json(false)},
       nullptr,
       "null is a value, distinct from nothing"},
      {json::array({1, 2}), {std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt}, nullptr,
       "parameters that are not an object give nothing at every key"},
      {json{{"gain", "loud"}}, {std::nullopt, std::nullopt, json("loud"), std::nullopt, std::nullopt},
       "testNode: gain (loud) is text", "apply_typed's failure comes back unchanged"},
  };
  // The node is shared by all rows, so its count must grow by exactly one per row, also where
  // `apply_typed` fails.
  int calls = 0;
  for (const Row& r : rows) {
    qv::Frame frame = gpu().frame();
    qv::Result<void> result = n->apply(gpu(), frame, source, output, 1.25, r.parameters, clock);
    EXPECT_EQ(n->seen.calls, ++calls) << r.why;
    if (r.failure) {
      ASSERT_FALSE(result.ok()) << r.why;
      EXPECT_EQ(result.message(), r.failure) << r.why;
    } else {
      EXPECT_TRUE(result.ok()) << r.why << ": " << (result.ok() ? "" : result.message());
    }
    // An optional that holds a JSON null differs from `nullopt`, so this comparison tells a null
    // member from a missing one.
    EXPECT_EQ(n->seen.values, r.values) << r.why;
    EXPECT_EQ(n->seen.keys, std::vector<std::string_view>(std::begin(test_keys), std::end(test_keys))) << r.why;
    EXPECT_EQ(n->seen.time_s, 1.25) << r.why;
    EXPECT_TRUE(n->seen.doc_loop_on) << r.why;
    EXPECT_EQ(n->seen.doc_loop_s, 2.5) << r.why;
    EXPECT_EQ(n->seen.source, &source) << r.why;
    EXPECT_EQ(n->seen.output, &output) << r.why;
  }
}

TEST_F(NodeTest, AnEffectWithoutOverridesAnswersEveryDefault) {
  auto n = make<TestNode>("testNode");
  ASSERT_NE(n, nullptr);
  // Asking through a const reference lets the compiler confirm that these operations are const.
  const qv::Node& q = *n;
  const json parameters{{"fontFamily", "Inter"}, {"text", "abc"}};
  const qv::params::Get get(parameters);

  EXPECT_EQ(q.atlas_request(parameters), std::nullopt);
  EXPECT_EQ(q.atlas_request_sized(parameters, {1920, 1080}), std::nullopt);
  EXPECT_EQ(q.atlas_request_sized(json::object(), {0, 0}), std::nullopt);
  EXPECT_FALSE(q.atlas_sized());
  EXPECT_EQ(q.marks(), std::nullopt);
  EXPECT_EQ(q.returns(), std::nullopt);
  EXPECT_FALSE(q.has_returns());
  EXPECT_FALSE(q.look_glow_input().has_value());
  EXPECT_FALSE(q.reads_context());
  EXPECT_TRUE(q.host_kinds().empty());
  EXPECT_TRUE(q.host_requests(get, {64, 32}, {64, 32}).empty());
  EXPECT_FALSE(q.stateful());
  EXPECT_FALSE(q.cold());
  EXPECT_FALSE(q.cold_at(3.0, get, true, true));
  // Time runs back from 10 s to 0 s without kept memory, and the default still answers false.
  EXPECT_FALSE(q.starts_over(0.0, 10.0, false));
  EXPECT_FALSE(q.reads_sound());

  // Handed-over values are dropped; the effect's answers stay the same.
  qv::Target t = gpu().texture({2, 2}, WGPUTextureFormat_RGBA8Unorm, "picture");
  n->use_host_picture(0, qv::HostPicture::from_texture(t.texture, t.size, 1, 1, t.format, false, json(nullptr)));
  // An empty buffer will do, since the default never looks at it.
  n->use_host_buffer(1, qv::wgpu::Buffer{});
  EXPECT_TRUE(q.host_requests(get, {64, 32}, {64, 32}).empty());
  EXPECT_FALSE(q.look_glow_input().has_value());

  n->reset();
  n->start_fresh(gpu());
  qv::Frame frame = gpu().frame();
  qv::Result<bool> back = n->take_back(frame);
  ASSERT_TRUE(back.ok()) << back.message();
  EXPECT_FALSE(*back);
  // This test never calls `apply`, so a count above 0 could only come from a default reaching
  // `apply_typed`.
  EXPECT_EQ(n->seen.calls, 0) << "no default draws";
}

// A default that is not replaced is answered from the replaced operation it names.
class SizedRequestNode : public TestNode {
 public:
  // Wraps the parameters it was given, so an equal answer shows that the sized default passed them
  // on unchanged.
  std::optional<json> atlas_request(const json& p) const override { return json{{"asked", p}}; }
};

TEST_F(NodeTest, DefaultsThatDeferToOtherOperations) {
  SizedRequestNode sized;
  const json p{{"text", "abc"}};
  EXPECT_EQ(sized.atlas_request_sized(p, {1920, 1080}), sized.atlas_request(p)) << "the size is ignored";
  EXPECT_EQ(sized.atlas_request_sized(p, {0, 0}), (json{{"asked", p}}));

  auto r = make<ResettingNode>("resettingNode");
  ASSERT_NE(r, nullptr);
  // Called on a node that has not been reset yet, so a count of 1 means one reset per call.
  r->start_fresh(gpu());
  EXPECT_EQ(r->resets, 1) << "start_fresh performs the effect's own reset";
}

// `ResettingNode` does not replace `set_glyph_atlas`, so the default runs here and the count shows
// whether it reached `use_glyph_atlas`.
TEST_F(NodeTest, DefaultSetGlyphAtlasReadsTheBytesAndHandsTheAtlasOver) {
  auto r = make<ResettingNode>("resettingNode");
  ASSERT_NE(r, nullptr);
  // The returned vector is a temporary that lives until the end of the full call expression, so
  // the span made from it stays valid while the bytes are read.
  auto bytes_of = [](const std::string& text) {
    return std::vector<std::byte>(reinterpret_cast<const std::byte*>(text.data()),
                                  reinterpret_cast<const std::byte*>(text.data()) + text.size());
  };
  qv::Result<void> short_body = r->set_glyph_atlas(gpu(), bytes_of("{\"width\":1,\"height\":1}\n..."));
  ASSERT_FALSE(short_body.ok());
  EXPECT_EQ(r->atlases, 0) << "a refused read hands nothing over";
  // The header line describes a 1 by 1 atlas with one glyph in a single tile of size 1; the four
  // dots after the line break are its body.
  qv::Result<void> good = r->set_glyph_atlas(gpu(), bytes_of("{\"width\":1,\"height\":1,\"glyphs\":[\"A\"],\"cols\":1,\"rows\":1,\"tileSize\":1}\n...."));
  ASSERT_TRUE(good.ok()) << good.message();
  // The count runs over both reads, so 1 also confirms that the refused one added nothing.
  EXPECT_EQ(r->atlases, 1);
}

}  // namespace
