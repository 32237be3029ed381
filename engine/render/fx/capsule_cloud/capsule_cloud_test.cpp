/*
 * Compares the capsule cloud's GPU passes with their CPU twin, first the layout walk record by
 * record, then whole frames pixel by pixel. The fixture's serve has the host pictures drawn, hands
 * them to the node and keeps their heads and bytes. From these the tests pack the block and feed
 * the twin the same texels, so serve must come before facts, packed or a frame that is to succeed.
 * Further tests cover refused frames, the node's tone curve answer, the sound moves pass and the
 * order of the host requests.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "plugin/pictures/pictures.h"
#include "render/fx/capsule_cloud/capsule_cloud_model.h"
#include "render/fx/capsule_cloud/params.h"
#include "render/fx/capsule_cloud/pass.h"
#include "render/gpu/gpu_testing.h"
#include "render/gpu/readback.h"
#include "render/node/effect_kit.h"
#include "render/node/frame.h"
#include "render/node/node_fixture.h"
#include "render/node/registry.h"
#include "render/shared/motion/packing.h"

namespace qv::fx::capsule_cloud {
namespace {

using nlohmann::json;
using test::Rgba;

constexpr Size kSize{64, 48};

// Bands of tone across the frame: dark, mid, light and white, with one
// coloured band, opaque but for the last two rows.
std::vector<Rgba> bands(Size size, bool clear) {
  const auto lin = [](float byte) {
    const float v = byte / 255.0f;
    return v <= 0.04045f ? v / 12.92f : std::pow((v + 0.055f) / 1.055f, 2.4f);
  };
  return test::picture(size, [&](uint32_t x, uint32_t y) -> Rgba {
    // The colour is mid grey and only the alpha is 0, so a walk that looked at colour without
    // cover would still find tone here.
    if (clear) return {0.5f, 0.5f, 0.5f, 0};
    // Adding 2 to y, rather than taking 2 from the height, keeps the unsigned arithmetic from
    // wrapping for a height below 2. For 48 rows the half cover falls on y = 46 and 47.
    const float a = y + 2 >= size.height ? 0.5f : 1.0f;
    const uint32_t band = (x / 8 + y / 12) % 5;
    const float levels[5] = {20, 90, 160, 230, 255};
    if (band == 2) return {lin(200), lin(60), lin(40), a};
    return {lin(levels[band]), lin(levels[band]), lin(levels[band]), a};
  });
}

model::Picture picture_of(Size size, const std::vector<Rgba>& px) {
  model::Picture p{size, {}};
  for (const Rgba& c : px) p.texels.push_back({c[0], c[1], c[2], c[3]});
  return p;
}

// A host picture's texels as the shaders read them.
model::Picture read_host(const std::string& bytes) {
  auto part = pictures::split_part(bytes);
  EXPECT_TRUE(part.ok());
  model::Picture p;
  p.size = {part->head["width"].get<uint32_t>(), part->head["height"].get<uint32_t>()};
  const size_t n = size_t{p.size.width} * p.size.height;
  p.texels.resize(n);
  if (part->head["format"] == "rgba32float") {
    std::memcpy(p.texels.data(), part->texels.data(), n * 16);
  } else {
    // Other formats are read as four bytes a texel. The cast matters where the stored bytes are
    // signed: 200 would otherwise read as -56 instead of giving 200 / 255 = 0.784.
    for (size_t i = 0; i < n; ++i)
      for (int c = 0; c < 4; ++c) p.texels[i][c] = static_cast<uint8_t>(part->texels[i * 4 + c]) / 255.0f;
  }
  return p;
}

class CapsuleCloudTest : public test::NodeFixture {
 protected:
  void SetUp() override { open_node("capsuleCloud"); }

  // Hands the node the three pictures of `values`, as the engine would.
  void serve(const json& values) {
    // Each picture goes to the slot with its request's index, so the order of host_requests
    // matters here. An ASSERT in this function leaves only this function; the calling test carries
    // on.
    const std::vector<json> requests = node_->host_requests(params::Get(values), kSize, kSize);
    ASSERT_EQ(requests.size(), 3u);
    bytes_.clear();
    for (size_t i = 0; i < requests.size(); ++i) {
      auto bytes = pictures::host(requests[i]);
      ASSERT_TRUE(bytes.ok()) << bytes.message();
      auto picture = HostPicture::from_bytes(gpu(), test::as_bytes(*bytes));
      ASSERT_TRUE(picture.ok()) << picture.message();
      heads_[i] = picture->head;
      node_->use_host_picture(i, std::move(*picture));
      // The picture itself has been moved into the node, so the raw bytes are kept for the twin to
      // read.
      bytes_.push_back(*bytes);
    }
  }

  Target upload(const std::vector<Rgba>& px, Size size = kSize) {
    // A function that returns a value cannot use ASSERT, so a failed upload is recorded and an
    // empty Target returned.
    auto up = test::upload_half(gpu(), size, px, "test.capsule.source");
    EXPECT_TRUE(up.ok()) << up.message();
    return up.ok() ? *up : Target{};
  }

  // Reads the counts from the heads of the word table (0) and the atlas (1). serve must have
  // filled them: heads_ is const here, and a const json must not be asked for a key it lacks.
  Facts facts(Size layout) const {
    Facts f;
    f.words = heads_[0]["count"].get<double>();
    f.max_len = heads_[0]["maxLen"].get<double>();
    f.min_width_em = heads_[0]["minWidthEm"].get<double>();
    f.cols = heads_[1]["cols"].get<double>();
    f.rows = heads_[1]["rows"].get<double>();
    f.glyphs = heads_[1]["count"].get<double>();
    f.layout_width = layout.width;
    return f;
  }

  // Takes the layout source to be as large as the output. Frame tests must give the node the same
  // values and time, or ticker and wander drift from the twin's.
  CapsuleFrame packed(const json& values, double time_s) const {
    const params::Params p = params::Params::from_json(params::KeyList(key_names), values);
    const motion::LoopClock clock = motion::loop_clock(p, false, time_s, 0);
    return pack_capsule(p, kSize, clock, facts(kSize));
  }

  json heads_[3];
  std::vector<std::string> bytes_;
};

// The layout walk on the GPU against its twin, record by record.
TEST_F(CapsuleCloudTest, LayoutWalkMatchesItsTwin) {
  struct Case {
    const char* why;
    json values;
    bool clear = false;
  };
  // Only the ticker case leaves animated unset; there the gaps wander as well, since animAmount is
  // above 0.001. The preview case has a pitch of 11 + 6 px, so 48 px take 3 rows, against 2 at 22
  // + 6.
  const std::vector<Case> cases = {
      {"render defaults, still", test::render_defaults("capsuleCloud", {{"animated", false}})},
      {"sorted order carries the word over rows", {{"wordOrder", "sorted"}, {"tagsText", "a, bb, ccc"}, {"animated", false}}},
      {"moving ticker", {{"speed", 2}, {"animAmount", 0.5}}},
      {"palette theme and glass", {{"colorTheme", "palette"}, {"glass", 0.5}, {"animated", false}}},
      {"word theme with colour follow", {{"colorTheme", "word"}, {"colorFollow", 0.5}, {"animated", false}}},
      {"mono theme", {{"colorTheme", "mono"}, {"animated", false}}},
      {"luminance gates", {{"minLuminance", 0.5}, {"animated", false}}},
      {"one word", {{"tagsText", "solo"}, {"animated", false}}},
      {"preview scale blends the layout source", {{"__pixelScale", 0.5}, {"capsuleHeight", 11}, {"animated", false}}},
      {"a transparent picture places no pill", {{"animated", false}}, true},
  };
  Passes passes(gpu());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    serve(c.values);
    const std::vector<Rgba> px = bands(kSize, c.clear);
    const Target source = upload(px);
    const CapsuleFrame f = packed(c.values, 1.3);
    auto word_pic = HostPicture::from_bytes(gpu(), test::as_bytes(bytes_[0]));
    auto atlas_pic = HostPicture::from_bytes(gpu(), test::as_bytes(bytes_[1]));
    ASSERT_TRUE(word_pic.ok() && atlas_pic.ok());
    const Target wt = word_pic->target(), at = atlas_pic->target();
    // FrameInput is given plain addresses, so source, wt and at must outlive the draw. The source
    // doubles as the layout picture, as facts(kSize) assumes.
    FrameInput in;
    in.source = &source;
    in.layout = &source;
    in.words = &wt;
    in.atlas = &at;
    in.capsule = f;
    Target output = gpu().target(kSize, "test.capsule.output");
    auto drawn = gpu().scoped([&]() -> Result<void> {
      Frame frame = gpu().frame();
      QV_TRY(passes.draw(gpu(), frame, output, in));
      frame.submit();
      return {};
    });
    ASSERT_TRUE(drawn.ok()) << drawn.message();

    // Both sides read the same block, so this checks the walk alone; a packing mistake would show
    // on neither side.
    const model::Walk want = model::walk(f.block, picture_of(kSize, px), read_host(bytes_[0]));
    // In WebGPU a MapRead buffer can otherwise serve only as a copy target, so the storage is
    // copied to a staging buffer, submitted, then read. size is in bytes; a failed read is
    // recorded and gives zeros.
    const auto copy = [&](WGPUBuffer b, uint64_t size) {
      wgpu::Buffer staging = gpu().buffer(size, WGPUBufferUsage_CopyDst | WGPUBufferUsage_MapRead, "test.capsule.read");
      Frame frame = gpu().frame();
      wgpuCommandEncoderCopyBufferToBuffer(frame.encoder(), b, 0, staging.get(), 0, size);
      frame.submit();
      auto bytes = read_buffer(gpu(), staging.get(), 0, size);
      EXPECT_TRUE(bytes.ok());
      std::vector<float> floats(size / 4);
      if (bytes.ok()) std::memcpy(floats.data(), bytes->data(), size);
      return floats;
    };
    const std::vector<float> runs = copy(passes.runs(), std::max<uint64_t>(f.rows * 16, 16));
    const std::vector<float> records = copy(passes.records(), passes.records_size());
    size_t placed = 0;
    for (uint32_t row = 0; row < f.rows; ++row) {
      EXPECT_EQ(runs[row * 4 + 0], want.runs[row][0]) << "start word of row " << row;
      // An ASSERT, because the count bounds the loop below and a mismatch would compare pills that
      // do not correspond.
      ASSERT_EQ(runs[row * 4 + 1], want.runs[row][1]) << "pills in row " << row;
      for (uint32_t slot = 0; slot < static_cast<uint32_t>(want.runs[row][1]); ++slot) {
        // Rows are spaced by the full slot count: with 78 slots, row 1 slot 3 is record 81 and
        // starts at float 1296. The cast widens the product to size_t.
        const size_t i = size_t{row} * f.slots + slot;
        const model::Record& r = want.records[i];
        const float* got = records.data() + i * 16;
        const std::array<const model::V4*, 4> parts = {&r.c0, &r.c1, &r.c2, &r.c3};
        for (int m = 0; m < 4; ++m)
          for (int k = 0; k < 4; ++k) {
            const float w = (*parts[m])[k];
            // Geometry, tone and word are pinned; linear colour comes through pow.
            const float tol = m == 1 && k > 0 ? 2e-6f : 0.0f;
            // A tolerance of 0 asks for equal values, so everything but the colour floats c1[1] to
            // c1[3] must match exactly.
            EXPECT_NEAR(got[m * 4 + k], w, tol) << "row " << row << " slot " << slot << " c" << m << "[" << k << "]";
          }
        ++placed;
      }
    }
    // Two empty walks would agree too, so the pills are counted to prove there was something to
    // compare.
    if (c.clear)
      EXPECT_EQ(placed, 0u);
    else
      EXPECT_GT(placed, 3u) << "the case places pills";
  }
}

// Whole frames through the node against the twin of the marks and the resolve.
TEST_F(CapsuleCloudTest, FramesMatchTheTwin) {
  struct Case {
    const char* why;
    json values;
  };
  const std::vector<Case> cases = {
      {"render defaults", test::render_defaults("capsuleCloud", {{"animated", false}})},
      {"transparent: pills and words alone", {{"animated", false}, {"transparent", true}, {"backdrop", "source"}}},
      {"footage backdrop", {{"animated", false}, {"backdrop", "source"}, {"colorTheme", "palette"}}},
      {"flat pills", {{"animated", false}, {"shadowStrength", 0}, {"colorTheme", "mono"}}},
      {"display profile restores the tone curve",
       {{"animated", false}, {"lookProfile", 1}, {"lookFinish", {{"glow", 0}}}, {"__lookToneCurve", true},
        {"maxLuminance", 0.8}}},
      {"emissive gain lifts the bright pills above 1", {{"animated", false}, {"emissiveGain", 3}}},
      {"preview scale below 1 draws with four samples",
       {{"animated", false}, {"__pixelScale", 0.5}, {"capsuleHeight", 11}, {"capsuleGap", 3}, {"rowGap", 3}}},
      {"moving ticker", {{"speed", 1}, {"animAmount", 0.8}, {"tagsText", "MOTH, NOW, A"}}},
      {"frosted glass over the footage", {{"animated", false}, {"glass", 1}, {"backdrop", "source"}}},
      {"frosted glass, palette pills in display values",
       {{"animated", false}, {"glass", 0.6}, {"colorTheme", "palette"}, {"lookProfile", 1}}},
      {"field cascade: pills scale with their tone and wait for the front",
       {{"animated", false}, {"cascade", 0.8}, {"motionLoop", 4}}},
  };
  const std::vector<Rgba> px = bands(kSize, false);
  const Target source = upload(px);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    serve(c.values);
    const double t = 1.3;
    auto got = test::apply_node(gpu(), *node_, source, kSize, c.values, t, StepClock{});
    ASSERT_TRUE(got.ok()) << got.message();
    const params::Params p = params::Params::from_json(params::KeyList(key_names), c.values);
    // Rebuilds the block the node packs for itself; the same values and t keep clock, wander and
    // field in step on both sides.
    const CapsuleFrame f = packed(c.values, t);
    const model::Picture words = read_host(bytes_[0]), atlas = read_host(bytes_[1]);
    const model::Walk walked = model::walk(f.block, picture_of(kSize, px), words);
    const blocks::FieldParams field = motion::field_motion_block(p, false, t, 0);
    const auto want =
        model::draw(f.block, field, walked, picture_of(kSize, px), words, atlas, restores_display(p, false));
    // Compared premultiplied: making a thin edge straight divides its
    // rounding by a small alpha. Straight colour where the cover is solid.
    size_t fragile = 0;
    // Stops at the first bad pixel rather than printing thousands. HasFailure stays true for the
    // rest of the test, so later cases skip this loop too.
    for (size_t i = 0; i < want.size() && !HasFailure(); ++i) {
      // Pixels the twin marks fragile are left out but counted, so that skipping cannot hollow out
      // the test: at 64 x 48 fewer than 307 may be skipped.
      if (want[i].fragile) {
        ++fragile;
        continue;
      }
      const Rgba& g = (*got)[i];
      const auto& w = want[i].rgba;
      // Grows with bright pixels: a colour of (3, 2, 1) gets 4e-3 * 6 = 0.024, and the straight
      // check below twice that.
      const float tol = 4e-3f * std::max(1.0f, std::fabs(w[0]) + std::fabs(w[1]) + std::fabs(w[2]));
      EXPECT_NEAR(g[3], w[3], 4e-3f) << "alpha at (" << i % kSize.width << ", " << i / kSize.width << ")";
      for (int k = 0; k < 3; ++k) {
        EXPECT_NEAR(g[k] * g[3], w[k] * w[3], tol) << "channel " << k << " at (" << i % kSize.width << ", "
                                                   << i / kSize.width << ")";
        if (w[3] > 0.5f) {
          EXPECT_NEAR(g[k], w[k], 2 * tol) << "straight channel " << k << " at (" << i % kSize.width << ", "
                                           << i / kSize.width << ")";
        }
      }
    }
    EXPECT_LT(fragile, size_t{kSize.width} * kSize.height / 10) << "most pixels are compared";
    EXPECT_EQ(node_->returns(), std::optional<bool>(restores_display(p, false)));
    // An empty frame would match an equally empty twin, so at least one pixel must have more than
    // half cover.
    bool inked = false;
    for (const Rgba& v : *got) inked = inked || v[3] > 0.5f;
    EXPECT_TRUE(inked);
  }
}

// The steps share one node and build on each other: what one serves or draws decides what the next
// finds.
TEST_F(CapsuleCloudTest, FailuresAndReturns) {
  EXPECT_EQ(node_->returns(), std::nullopt);
  EXPECT_TRUE(node_->has_returns());
  const Target source = upload(bands(kSize, false));
  // Nothing drawn yet: the word table is missing.
  auto missing = test::apply_node(gpu(), *node_, source, kSize, json::object(), 0, StepClock{});
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.message(), "capsuleCloud: the word table: the host has not drawn it yet");
  serve(json::object());
  // The pictures were served first, so a missing one cannot be what stops this frame.
  qv::test::expect_moves_refused(
      test::apply_node(gpu(), *node_, source, kSize, {{"moves", json::array({{{"mark", "lift"}}})}}, 0, StepClock{}),
      "capsuleCloud");
  auto fine = test::apply_node(gpu(), *node_, source, kSize, json::object(), 0, StepClock{});
  ASSERT_TRUE(fine.ok()) << fine.message();
  EXPECT_EQ(node_->returns(), std::optional<bool>(false));

  // A grid too fine for one storage buffer is refused with a reason, not drawn.
  const json fine_grid{{"__pixelScale", 0.001}, {"capsuleHeight", 0}, {"rowGap", 0}, {"capsuleGap", 0}};
  // Taken at 0.001, the scale gives pills of 0.008 px and gaps of 0.002 px: 48 px hold about 4800
  // rows, each with the cap of 1024 slots. At 64 bytes a record that is over 300 million bytes.
  serve(fine_grid);
  auto refused = test::apply_node(gpu(), *node_, source, kSize, fine_grid, 0, StepClock{});
  ASSERT_FALSE(refused.ok());
  EXPECT_NE(refused.message().find("do not fit in one GPU buffer"), std::string::npos) << refused.message();
  serve(json::object());

  // Sound moves at work: the frame goes through the moves post pass and
  // never restores the tone curve itself.
  StepClock moving;
  moving.moves = test::moves_block({1, 1, 0, 0}, {{0, 0, 0, 0}, {0, 0, 0, 0}});
  const json profiled{{"lookProfile", 1}, {"lookFinish", true}, {"__lookToneCurve", true}};
  auto moved = test::apply_node(gpu(), *node_, source, kSize, profiled, 0, moving);
  ASSERT_TRUE(moved.ok()) << moved.message();
  EXPECT_EQ(node_->returns(), std::optional<bool>(false));
  // The same values without moves restore the curve, so the moves alone made the difference above.
  ASSERT_TRUE(test::apply_node(gpu(), *node_, source, kSize, profiled, 0, StepClock{}).ok());
  EXPECT_EQ(node_->returns(), std::optional<bool>(true));

  // A borrowed layout source goes back after the frame.
  node_->use_host_picture(2, HostPicture::from_texture(source.texture, source.size, 1, 1, source.format, false,
                                                       {{"borrowed", true}, {"present", true}}));
  // The first frame uses the source up. The second gets past the word table, which stays with the
  // node, and fails at the layout source.
  ASSERT_TRUE(test::apply_node(gpu(), *node_, source, kSize, json::object(), 0, StepClock{}).ok());
  auto after = test::apply_node(gpu(), *node_, source, kSize, json::object(), 0, StepClock{});
  ASSERT_FALSE(after.ok());
  EXPECT_EQ(after.message(), "capsuleCloud: the layout source: the host has not drawn it yet");
}

// Live sound moves send the resolve through the moves post: a lift of the
// whole picture brightens the frame, a move without weight leaves it as
// drawn; a block whose enabled amount is 0 is not live, and the frame is the
// one without moves.
TEST_F(CapsuleCloudTest, SoundMovesGoThroughTheMovesPost) {
  const Target source = upload(bands(kSize, false));
  const json values{{"animated", false}, {"backdrop", "source"}};
  serve(values);
  // The fourth number is the weight: 0.8 here, 0 in the still case below. The second number given
  // to moves_block makes the block live: 1 for lifted and still, 0 for idle.
  const std::array<float, 4> lift = {7, 8, 1, 0.8f};
  const std::array<float, 4> amount = {0.3f, 0, 0, 0};
  auto plain = test::apply_node(gpu(), *node_, source, kSize, values, 1.1, StepClock{});
  auto idle = test::apply_node(gpu(), *node_, source, kSize, values, 1.1,
                               test::clock_of(test::moves_block({1, 0, 0, 0}, {lift, amount})));
  auto lifted = test::apply_node(gpu(), *node_, source, kSize, values, 1.1,
                                 test::clock_of(test::moves_block({1, 1, 0, 0}, {lift, amount})));
  // Live, but the move has no weight: the post hands on the marks as drawn.
  auto still = test::apply_node(gpu(), *node_, source, kSize, values, 1.1,
                                test::clock_of(test::moves_block({1, 1, 0, 0}, {{7, 8, 1, 0}, amount})));
  ASSERT_TRUE(plain.ok() && idle.ok() && lifted.ok() && still.ok());
  // Exact, since a block that is not live must leave the frame's path unchanged; the still frame
  // takes the extra pass and so gets a small tolerance.
  EXPECT_EQ(*idle, *plain);
  for (size_t i = 0; i < plain->size() && !HasFailure(); ++i)
    for (int k = 0; k < 4; ++k)
      EXPECT_NEAR((*still)[i][k], (*plain)[i][k], 2e-3f * std::max(1.0f, std::fabs((*plain)[i][k])))
          << "pixel " << i << " channel " << k;
  size_t brighter = 0, darker = 0;
  for (size_t i = 0; i < plain->size(); ++i) {
    const float was = (*plain)[i][0] + (*plain)[i][1] + (*plain)[i][2], now = (*lifted)[i][0] + (*lifted)[i][1] + (*lifted)[i][2];
    brighter += now > was + 0.01f;
    darker += now < was - 0.01f;
  }
  EXPECT_GT(brighter, plain->size() / 4) << "the lift shows";
  EXPECT_EQ(darker, 0u) << "a lift darkens nothing";
}

// serve hands pictures over by these positions: 0 words, 1 atlas, 2 layout source. A tagsText of
// separators alone reaches the words request as typed, while the atlas asks for the characters of
// the fallback words.
TEST_F(CapsuleCloudTest, RequestsComeInKindOrder) {
  const std::vector<json> r = node_->host_requests(params::Get(json{{"tagsText", ",,"}}), kSize, kSize);
  ASSERT_EQ(r.size(), 3u);
  EXPECT_EQ(r[0]["kind"], "capsuleCloud.words");
  EXPECT_EQ(r[0]["params"]["tagsText"], ",,");
  EXPECT_TRUE(r[0]["params"]["fontStyle"].is_null());
  EXPECT_EQ(r[1]["kind"], "capsuleCloud.atlas");
  EXPECT_EQ(r[1]["glyphs"].size(), 18u) << "the fallback words' characters";
  EXPECT_EQ(r[2], (json{{"kind", "capsuleCloud.layoutSource"}}));
}

}  // namespace
}  // namespace qv::fx::capsule_cloud
