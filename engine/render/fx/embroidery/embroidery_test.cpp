/*
 * Checks the effect on two levels: the chart, masks and stored hashes read back from ChartPasses,
 * and finished pictures from whole nodes. Both are set against the CPU twins in embroidery_model,
 * fed with parameters packed by the effect's own functions. Where two routes through the effect
 * must agree, as with smaller tables or resting stitches passed over, node output is compared with
 * node output bit for bit; against the twin's fabric a small tolerance and a capped number of
 * stray pixels are allowed. Several tests also require that something was drawn or moved, so that
 * an empty result cannot pass.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <vector>

#include "render/fx/embroidery/embroidery.h"
#include "render/fx/embroidery/embroidery_model.h"
#include "render/fx/embroidery/params.h"
#include "render/fx/embroidery/pass.h"
#include "render/gpu/gpu_testing.h"
#include "render/gpu/readback.h"
#include "render/js/js.h"
#include "render/node/effect_kit.h"
#include "render/node/effect_testing.h"
#include "render/shared/motion/packing.h"

namespace {

using nlohmann::json;
using qv::fx::embroidery::model::Rgba;
namespace emb = qv::fx::embroidery;

// Expected values below lean on this size: the uncovered corner is 8 by 8, which gives the 64
// clear pixels one test asks for, and the chart at grid size 1 is taken as 32 by 32.
constexpr qv::Size size{32, 32};

// Hues over every tone, with a half-covered band and an uncovered corner;
// values exact in binary16.
std::vector<Rgba> source_pixels(qv::Size s) {
  std::vector<Rgba> out;
  for (uint32_t y = 0; y < s.height; ++y) {
    for (uint32_t x = 0; x < s.width; ++x) {
      const float u = qv::test::half(static_cast<float>(x) / static_cast<float>(s.width));
      const float v = qv::test::half(static_cast<float>(y) / static_cast<float>(s.height));
      // At 32 by 32 this gives alpha 0 where x and y are both below 8, 0.5 from row 24 down and 1
      // elsewhere, so no cover, partial cover and full cover occur in one picture.
      const float a = x < s.width / 4 && y < s.height / 4 ? 0.0f : y >= s.height * 3 / 4 ? 0.5f : 1.0f;
      out.push_back({u, v, qv::test::half(1.0f - u * v), a});
    }
  }
  return out;
}

// What one run of the passes left behind. `masks` holds the whole buffer as words: one mask per
// cell, then the stored hashes.
struct Drawn {
  std::vector<Rgba> chart;
  std::vector<uint32_t> masks;
};

// Holds the uploaded source and the chart passes, both empty until SetUp. A failed upload is fatal
// there, so a test body can dereference `source_` unchecked.
class EmbroideryChart : public qv::test::GpuTest {
 protected:
  void SetUp() override {
    auto up = qv::test::upload_half(gpu(), size, pixels_, "test.embroidery.source");
    ASSERT_TRUE(up.ok()) << up.message();
    source_ = *up;
    passes_.emplace(gpu());
  }

  // Runs the passes for one frame, then reads back the chart texture and a copy of the mask
  // buffer. On a read error the vector concerned stays empty and the failure is recorded without
  // ending the test.
  Drawn draw(const emb::Chart& chart, const qv::blocks::CellParamsEmbroideryCells& cells,
             const qv::blocks::EmbroideryParams& fabric) {
    const uint64_t bytes = emb::mask_buffer_bytes({chart.cols, chart.rows});
    // WebGPU lets a buffer mapped for reading serve otherwise only as a copy target, so the
    // storage buffer the shader wrote cannot be mapped itself and is copied into this one.
    qv::wgpu::Buffer staging =
        gpu().buffer(bytes, WGPUBufferUsage_MapRead | WGPUBufferUsage_CopyDst, "test.embroidery.masks");
    auto drawn = gpu().scoped([&]() -> qv::Result<void> {
      qv::Frame frame = gpu().frame();
      QV_TRY(passes_->draw(gpu(), frame, *source_, cells, fabric, qv::blocks::MovesParams{}));
      // Recorded in the same encoder after the passes, so the copy holds the masks of this very
      // frame.
      wgpuCommandEncoderCopyBufferToBuffer(frame.encoder(), passes_->masks(), 0, staging.get(), 0, bytes);
      frame.submit();
      return {};
    });
    EXPECT_TRUE(drawn.ok()) << drawn.message();
    Drawn out;
    auto texels = qv::read_pixels(gpu(), passes_->chart());
    EXPECT_TRUE(texels.ok()) << texels.message();
    if (texels.ok()) out.chart = qv::test::from_half_bytes(*texels);
    auto words = qv::read_buffer(gpu(), staging.get(), 0, bytes);
    EXPECT_TRUE(words.ok()) << words.message();
    if (words.ok()) {
      out.masks.resize(bytes / 4);
      std::memcpy(out.masks.data(), words->data(), bytes);
    }
    return out;
  }

  std::vector<Rgba> pixels_ = source_pixels(size);
  std::optional<qv::Target> source_;
  std::optional<emb::ChartPasses> passes_;
};

// Each table past the storage-binding limit shrinks to what the fabric
// still reads: the mask words alone, one word for the others.
TEST(EmbroideryBuffers, TablesPastTheLimitShrink) {
  // Full tables take 32 bytes a cell for the mask and its seven hashes, 56 for the curls and 28
  // for the rows, and each is held against the limit by itself. A 10 by 10 chart needs 2800 bytes
  // for its rows, so a limit of 2800 just holds them and 2799 does not, while the 3200 bytes of
  // masks and hashes shrink to 400 under both.
  struct Case {
    qv::Size chart;
    uint64_t limit, masks, curls, rows;
  };
  const Case cases[] = {
      {{1920, 1080}, emb::thread_table_limit_bytes, 2073600 * 32, 2073600 * 56, 2073600 * 28},
      {{3840, 2160}, emb::thread_table_limit_bytes, 8294400 * 4, 4, 4},
      {{10, 10}, 2800, 400, 4, 2800},
      {{10, 10}, 2799, 400, 4, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.chart.width << " x " << c.chart.height << " within " << c.limit);
    EXPECT_EQ(emb::mask_buffer_bytes(c.chart, c.limit), c.masks);
    EXPECT_EQ(emb::curl_buffer_bytes(c.chart, c.limit), c.curls);
    EXPECT_EQ(emb::row_buffer_bytes(c.chart, c.limit), c.rows);
  }
}

// Exact equality can be asked for because both sides round the same integer to float and then
// divide by a power of two, which adds no rounding of its own.
TEST(EmbroideryModel, ChartDrawsFollowTheClassicLcg) {
  // s(1) = 1664525 * 98765 + 1013904223 mod 2^32.
  EXPECT_EQ(emb::model::lcg_draw_stepped(1), static_cast<float>(2201958600u) / 4294967296.0f);
  EXPECT_EQ(emb::model::lcg_draw_stepped(0), 98765.0f / 4294967296.0f);
}

// Gives the passes and the twin the same packed cell parameters. Wiggle and alpha must agree
// exactly, while the yarn index, chosen after a pow, has a small allowance.
TEST_F(EmbroideryChart, ChartAndMasksMatchTheTwin) {
  struct Case {
    const char* why;
    json values;
    qv::Size output;
  };
  const Case cases[] = {
      {"defaults", {{"gridSize", 4}}, size},
      {"toned, custom yarns, dense threads",
       {{"gridSize", 2},
        {"brightness", -12},
        {"contrast", 40},
        {"gamma", 1.6},
        {"looseThreads", 1},
        {"customColor2", "#20c040"},
        {"customColor4", "#4060ff"}},
       size},
      {"one-pixel cells, threads everywhere", {{"gridSize", 1}, {"looseThreads", 1}}, size},
      {"canvas at half scale", {{"gridSize", 3}, {"__pixelScale", 0.5}, {"looseThreads", 1}}, {16, 16}},
      {"no threads", {{"gridSize", 2}, {"looseThreads", 0}}, size},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    const qv::params::Params p = qv::params::Params::from_json(emb::key_names, c.values);
    // The chart's size is settled first from source and output, since both parameter blocks are
    // packed against it. In the canvas case the output is 16 by 16 over the 32 by 32 source.
    const emb::Chart chart = emb::chart_for(p, size, c.output);
    const auto cells = emb::pack_cell_params(p, size, chart);
    const auto clock = qv::motion::loop_clock(p, false, 0, 0);
    const auto fabric = emb::pack_embroidery_params(p, c.output, clock, chart);
    const Drawn got = draw(chart, cells, fabric);
    // Fatal, because the loop below indexes the GPU's chart by the twin's count.
    ASSERT_EQ(got.chart.size(), size_t{chart.cols} * chart.rows);

    const std::vector<Rgba> want = emb::model::chart(pixels_, size, cells);
    size_t yarn_flips = 0;
    for (size_t i = 0; i < want.size(); ++i) {
      SCOPED_TRACE(i);
      if (got.chart[i][0] != want[i][0]) ++yarn_flips;
      EXPECT_EQ(got.chart[i][1], want[i][1]) << "wiggle x";
      EXPECT_EQ(got.chart[i][2], want[i][2]) << "wiggle y";
      EXPECT_EQ(got.chart[i][3], want[i][3]) << "alpha";
    }
    // A colour almost equally near two yarns may round either way under the
    // GPU's own pow.
    EXPECT_LE(yarn_flips, want.size() / 50 + 1);

    // The masks from the GPU's own chart, bit for bit.
    const auto cols = static_cast<int>(chart.cols), rows = static_cast<int>(chart.rows);
    // Built on the GPU's chart, not the twin's: a flipped yarn changes whether a cell matches its
    // right neighbour, and would otherwise show up here as a false mask error.
    const std::vector<uint32_t> masks = emb::model::masks(got.chart, cols, rows, static_cast<float>(fabric.threads.x),
                                                          static_cast<int>(fabric.threads.y));
    ASSERT_EQ(got.masks.size(), masks.size() * 8) << "the mask words, then seven hashes a cell";
    EXPECT_TRUE(std::equal(masks.begin(), masks.end(), got.masks.begin()));
    // The stored hashes are the twin's, bit for bit.
    const float salts[7] = {3.7f, 5.1f, 11.3f, 17.9f, 23.1f, 29.5f, 31.7f};
    size_t hash_off = 0;
    for (int r = 0; r < rows; ++r)
      for (int c = 0; c < cols; ++c)
        for (int k = 0; k < 7; ++k) {
          // The hashes follow all the mask words, seven to a cell in the order of `salts`: cell 2
          // has its own at words 14 to 20 past the masks. They are compared as bit patterns, so a
          // difference in the last bit counts.
          const float want = emb::model::hash2(static_cast<float>(c), static_cast<float>(r), salts[k]);
          uint32_t bits = 0;
          std::memcpy(&bits, &want, 4);
          hash_off += got.masks[masks.size() + (size_t(r) * cols + c) * 7 + k] != bits;
        }
    EXPECT_EQ(hash_off, 0u) << "stored thread hashes off the twin";
    // Two empty mask tables would pass the comparison above, so any density over zero must set at
    // least one word, and a density of zero must set none.
    if (fabric.threads.x > 0) {
      size_t set = 0;
      for (uint32_t m : masks) set += m != 0;
      EXPECT_GT(set, 0u) << "some loose thread is drawn";
    } else {
      for (size_t i = 0; i < masks.size(); ++i) EXPECT_EQ(got.masks[i], 0u);
    }
  }
}

// A spare bit costs the fabric one more gate test, but a missing bit loses that thread for the
// cell's pixels, so the masks may err in one direction only. The gate at margin 0 is run over the
// GPU's own chart, and each thread it lets through must have its bit set.
TEST_F(EmbroideryChart, MaskIsASupersetOfTheExactGate) {
  const qv::params::Params p =
      qv::params::Params::from_json(emb::key_names, json{{"gridSize", 1}, {"looseThreads", 1}});
  const emb::Chart chart = emb::chart_for(p, size, size);
  const auto fabric = emb::pack_embroidery_params(p, size, qv::motion::loop_clock(p, false, 0, 0), chart);
  const Drawn got = draw(chart, emb::pack_cell_params(p, size, chart), fabric);
  // Grid size 1 over the 32 by 32 picture means one cell per pixel, so the chart's size is written
  // out here.
  const int cols = 32, rows = 32, radius = static_cast<int>(fabric.threads.y);
  const auto probability = static_cast<float>(fabric.threads.x);
  size_t exact = 0;
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < cols; ++c) {
      for (int b = 0; b <= 2 * radius; ++b) {
        // Near the sides c - radius + b falls off the chart; the gate refuses such a column before
        // it reads any cell.
        if (!emb::model::thread_gate(got.chart, cols, rows, c - radius + b, r, probability, 0)) continue;
        ++exact;
        EXPECT_NE(got.masks[size_t(r) * cols + size_t(c)] & (1u << b), 0u) << c << "," << r << " bit " << b;
      }
    }
  }
  // Without a single exact thread the loops above would have checked nothing.
  EXPECT_GT(exact, 0u);
}

// Pixels of the fabric, GPU against the twin: each channel within `tol`,
// with a few pixels allowed over where two strokes' edges or two yarns of
// the chart are within rounding of each other.
void expect_fabric_near(const std::vector<Rgba>& got, const std::vector<Rgba>& want, float tol, size_t most_off) {
  // A mismatch ends this helper before the loop can read past the shorter picture; the calling
  // test goes on.
  ASSERT_EQ(got.size(), want.size());
  size_t off = 0;
  for (size_t i = 0; i < want.size(); ++i) {
    // A pixel counts once however many of its channels miss. A NaN fails the comparison and so
    // counts as off.
    bool near = true;
    for (size_t k = 0; k < 4; ++k) near = near && std::fabs(got[i][k] - want[i][k]) <= tol;
    off += !near;
  }
  EXPECT_LE(off, most_off) << "pixels off the twin";
}

// The same fixture under a second suite name, for the tests that draw whole nodes instead of the
// first passes.
class EmbroideryNode : public EmbroideryChart {};

// Three nodes with different room for tables draw the same parameters. The first sets the
// reference bytes, the other two must match them exactly, and all three must come near the twin.
TEST_F(EmbroideryNode, FabricMatchesTheTwin) {
  struct Case {
    const char* why;
    json values;
    double time_s;
    qv::Size output;
  };
  const json knit = {{"gridSize", 8}, {"looseThreads", 0.6}, {"shadowBlur", 3}, {"brightness", 4}, {"contrast", 18}};
  // Lays a case's keys over the shared base, so that a case spells out just what sets it apart.
  const auto with = [&](const json& over) { return qv::js::merge(knit, over); };
  const Case cases[] = {
      {"knit with satin and a loose thread", knit, 0, size},
      {"cross style", with({{"stitchStyle", "cross"}}), 0, size},
      {"small stitches, dense threads", with({{"gridSize", 4}, {"looseThreads", 1}}), 0, size},
      {"no shadow, bright yarn", with({{"shadowBlur", 0}, {"emissiveGain", 2}}), 0, size},
      {"settling", with({{"animate", true}, {"animAmount", 1}, {"gridSize", 4}, {"looseThreads", 1}}), 1.3, size},
      {"settling, no threads", with({{"animate", true}, {"animAmount", 1}, {"gridSize", 4}, {"looseThreads", 0}}), 1.3,
       size},
      {"settling later in the loop", with({{"animate", true}, {"animAmount", 1}, {"gridSize", 4}}), 3.9, size},
      {"canvas at half scale", with({{"gridSize", 4}, {"__pixelScale", 0.5}, {"looseThreads", 1}}), 0, {16, 16}},
  };
  // The second node has room for the hashes only: its fabric works each
  // thread out from them; the third has room for neither and hashes too,
  // and, without the thread rows, walks the mask words row by row.
  // Both give the bytes of the first, which reads the thread table. The
  // hashes-only node is one per chart size, its limit just the mask buffer.
  auto node = emb::node(gpu());
  auto none = emb::node_with_table_limit(gpu(), 0);
  std::map<uint64_t, std::unique_ptr<qv::Node>> hashes_only;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    const qv::params::Params p = qv::params::Params::from_json(emb::key_names, c.values);
    const emb::Chart chart = emb::chart_for(p, size, c.output);
    // At 32 bytes a cell this limit just admits the masks with their hashes, and the 28 byte rows
    // as well, but refuses the 56 byte curls. The figure follows the chart's size, hence one node
    // per size in the map.
    const uint64_t hash_bytes = emb::mask_buffer_bytes({chart.cols, chart.rows});
    auto& hashes = hashes_only[hash_bytes];
    if (!hashes) hashes = emb::node_with_table_limit(gpu(), hash_bytes);
    const auto fabric = emb::pack_embroidery_params(p, c.output, qv::motion::loop_clock(p, false, c.time_s, 0), chart);
    const auto cells = emb::model::chart(pixels_, size, emb::pack_cell_params(p, size, chart));
    const auto masks = emb::model::masks(cells, static_cast<int>(chart.cols), static_cast<int>(chart.rows),
                                         static_cast<float>(fabric.threads.x), static_cast<int>(fabric.threads.y));
    // Among these cases an output width other than the source's marks the canvas, so the width
    // alone picks the twin's way of reading the source.
    const bool canvas = c.output.width != size.width;
    const auto want = emb::model::fabric(cells, masks, pixels_, size, c.output, fabric, canvas);
    qv::Node* const nodes[] = {node.get(), hashes.get(), none.get()};
    const char* const ways[] = {"from the thread table", "from the stored hashes", "worked out in the fabric"};
    std::vector<Rgba> from_table;
    for (size_t n = 0; n < 3; ++n) {
      SCOPED_TRACE(ways[n]);
      auto got = qv::test::apply_node(gpu(), *nodes[n], *source_, c.output, c.values, c.time_s, qv::test::clock_of({}));
      ASSERT_TRUE(got.ok()) << got.message();
      // The node with the thread table must stay first in `nodes`, since its picture is the
      // reference for the two after it.
      if (n == 0)
        from_table = *got;
      else
        qv::test::expect_same_bits(*got, from_table, ways[n]);
      // One pixel in fifty may be off: 20 of 1024 at full size, 5 of 256 on the small canvas.
      expect_fabric_near(*got, want, 2e-3f, want.size() / 50);
    }
  }
}

TEST_F(EmbroideryNode, StitchesPassedOverAtRestChangeNoByte) {
  // Against a node that reads every stitch and walks every masked thread,
  // bit for bit: a bound tighter than the widest wiggle drops a stitch edge
  // somewhere here, and one tighter than the own stitch's reach a thread.
  // Off rest (settling, a shift) only the refused threads are left out.
  struct Case {
    const char* why;
    json values;
    qv::Size output;
    // Cases at rest keep both defaults, time 0 and an all-zero block; the check further down tells
    // the others by these two fields.
    double time_s = 0;
    std::array<float, 68> moves = {};
  };
  using qv::test::moves_block;
  const json knit = {{"gridSize", 8}, {"looseThreads", 0.6}, {"shadowBlur", 3}};
  const auto with = [&](const json& over) { return qv::js::merge(knit, over); };
  const json settling = with({{"animate", true}, {"animAmount", 1}, {"gridSize", 4}, {"looseThreads", 1}});
  const json wide = {{"gridSize", 24}, {"looseThreads", 1}, {"shadowBlur", 8}};
  const Case cases[] = {
      {"knit", knit, size},
      {"small cross stitches", with({{"stitchStyle", "cross"}, {"gridSize", 3}}), size},
      {"pixel scale 2", with({{"__pixelScale", 2}}), size},
      {"pixel scale 3, cross style", with({{"__pixelScale", 3}, {"stitchStyle", "cross"}}), size},
      {"canvas at half scale", with({{"gridSize", 4}, {"__pixelScale", 0.5}}), {16, 16}},
      {"canvas of another aspect", with({{"gridSize", 5}, {"__pixelScale", 2}}), {64, 40}},
      {"canvas of another aspect, cross style", with({{"gridSize", 3}, {"stitchStyle", "cross"}}), {48, 24}},
      {"large canvas, large knit stitches", with({{"gridSize", 12}, {"__pixelScale", 3}}), {96, 96}},
      {"large canvas, satin yarn", with({{"gridSize", 9}, {"__pixelScale", 3}, {"customColor2", "#a0a0e0"}}), {96, 80}},
      {"satin yarn", with({{"gridSize", 4}, {"customColor2", "#a0a0e0"}}), size},
      {"dense threads", with({{"gridSize", 3}, {"looseThreads", 1}}), size},
      {"dense threads, cross style", with({{"gridSize", 3}, {"looseThreads", 1}, {"stitchStyle", "cross"}}), size},
      {"dense threads, satin yarn", with({{"gridSize", 3}, {"looseThreads", 1}, {"customColor2", "#a0a0e0"}}), size},
      {"dense threads on a large canvas", with({{"gridSize", 6}, {"__pixelScale", 3}, {"looseThreads", 1}}), {96, 80}},
      {"wide knit stitches", wide, {256, 192}},
      {"wide cross stitches", qv::js::merge(wide, {{"stitchStyle", "cross"}}), {256, 192}},
      {"wide satin stitches", qv::js::merge(wide, {{"customColor2", "#a0a0e0"}}), {256, 192}},
      {"settling", settling, size, 1.3},
      {"settling later in the loop", settling, size, 3.9},
      {"shift down sonar rings", with({{"looseThreads", 1}, {"moves", json::array({{{"mark", "shift"}}})}}), size, 0,
       moves_block({1, 1, 0, 0}, {{7, 2, 3, 1}, {0.3f, 0, 0, 0}})},
  };
  auto node = emb::node(gpu());
  auto every = emb::node_with_table_limit(gpu(), emb::thread_table_limit_bytes, false);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    const qv::StepClock clock = qv::test::clock_of(c.moves);
    auto got = qv::test::apply_node(gpu(), *node, *source_, c.output, c.values, c.time_s, clock);
    auto want = qv::test::apply_node(gpu(), *every, *source_, c.output, c.values, c.time_s, clock);
    ASSERT_TRUE(got.ok()) << got.message();
    ASSERT_TRUE(want.ok()) << want.message();
    qv::test::expect_same_bits(*got, *want, c.why);
    // Equal bytes would prove little off rest if the case were in fact still. So timed and moved
    // cases are drawn once more at time 0, without `animate` and `moves`, and must differ from
    // that picture.
    if (c.time_s > 0 || c.moves[0] > 0) {
      json at_rest = c.values;
      at_rest.erase("animate");
      at_rest.erase("moves");
      auto still = qv::test::apply_node(gpu(), *every, *source_, c.output, at_rest, 0, qv::test::clock_of({}));
      ASSERT_TRUE(still.ok()) << still.message();
      EXPECT_TRUE(*got != *still) << "off rest the fabric moves";
    }
  }
}

// The twin gets the case's moves and must land near the node. Two conditions keep that meaningful:
// the moves must be active, and the twin's picture with them must differ from its picture without
// them in more than one pixel in twenty, so in at least 52 of 1024.
TEST_F(EmbroideryNode, FabricAnswersSoundMovesLikeTheTwin) {
  struct Case {
    const char* why;
    json values;
    std::array<float, 68> moves;
    qv::Size output;
  };
  using qv::test::moves_block;
  const json knit = {{"gridSize", 8}, {"looseThreads", 0.6}, {"shadowBlur", 3}};
  const json shifting = qv::js::merge(knit, {{"moves", json::array({{{"mark", "shift"}}})}});
  const Case cases[] = {
      {"lift on sonar rings: stitches fatten", knit, moves_block({1, 1, 0, 0}, {{7, 2, 1, 0.8f}, {0.3f, 0, 0, 0}}),
       size},
      {"swell in cross style", qv::js::merge(knit, {{"stitchStyle", "cross"}}),
       moves_block({1, 1, 0, 0}, {{7, 8, 2, 1}, {0.3f, 0, 0, 0}}), size},
      {"cut: stitches thin", knit, moves_block({1, 1, 0, 0}, {{7, 8, 4, 1}, {0.3f, 0, 0, 0}}), size},
      {"shift down sonar rings: stitches slide, searched 8 cells each way", shifting,
       moves_block({1, 1, 0, 0}, {{7, 2, 3, 1}, {0.3f, 0, 0, 0}}), size},
      {"lift and shift together", shifting,
       moves_block({2, 1, 0, 0}, {{7, 8, 1, 0.6f}, {0.2f, 0, 0, 0}, {7, 2, 3, 1}, {0.5f, 0, 0, 0}}), size},
      {"lift on the canvas", qv::js::merge(knit, {{"gridSize", 4}, {"__pixelScale", 0.5}}),
       moves_block({1, 1, 0, 0}, {{7, 8, 1, 0.8f}, {0.3f, 0, 0, 0}}), {16, 16}},
  };
  auto node = emb::node(gpu());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    const qv::StepClock clock = qv::test::clock_of(c.moves);
    auto got = qv::test::apply_node(gpu(), *node, *source_, c.output, c.values, 0, clock);
    ASSERT_TRUE(got.ok()) << got.message();
    const qv::params::Params p = qv::params::Params::from_json(emb::key_names, c.values);
    // Supplies the loop clock and the moves block for the twin, derived from the same values and
    // step clock that the node is given.
    const qv::FrameStart start = qv::test::start_of(emb::key_names, "embroidery", c.values, 0, clock);
    const emb::Chart chart = emb::chart_for(p, size, c.output);
    auto fabric = emb::pack_embroidery_params(p, c.output, start.loop, chart);
    // Sets the twin's reach for the case: 7 makes it search 1 + 7 = 8 cells each way, so that it
    // finds stitches slid in from afar, and 0 leaves it at the direct neighbours.
    fabric.threads.w = qv::motion::moves_shift(p) ? 7 : 0;
    const auto cells = emb::model::chart(pixels_, size, emb::pack_cell_params(p, size, chart));
    const auto masks = emb::model::masks(cells, static_cast<int>(chart.cols), static_cast<int>(chart.rows),
                                         static_cast<float>(fabric.threads.x), static_cast<int>(fabric.threads.y));
    const qv::motion::model::Moves moves(start.moves);
    ASSERT_TRUE(moves.active());
    size_t fragile = 0;
    const bool canvas = c.output.width != size.width;
    const auto want = emb::model::fabric(cells, masks, pixels_, size, c.output, fabric, canvas, &moves, &fragile);
    const auto still = emb::model::fabric(cells, masks, pixels_, size, c.output, fabric, canvas);
    size_t moved = 0;
    for (size_t i = 0; i < want.size(); ++i) moved += want[i] != still[i];
    EXPECT_GT(moved, want.size() / 20) << "the moves change the fabric";
    // Where a moves decision sits close to its edge, the GPU may round to the other side. The twin
    // counts those pixels, and the allowance grows by that number.
    expect_fabric_near(*got, want, 2e-3f, want.size() / 50 + fragile);
  }
}

TEST_F(EmbroideryNode, FabricShowsGroundStitchesAndBorder) {
  // A plain picture in yarn 1 with the whole source covered: every pixel is
  // ground, shadowed ground or a yarn; the border loops are in yarn 2.
  auto node = emb::node(gpu());
  const json values = {{"gridSize", 8}, {"looseThreads", 0}, {"customColor2", "#00ff00"}};
  auto got = qv::test::apply_node(gpu(), *node, *source_, size, values, 0, qv::test::clock_of({}));
  ASSERT_TRUE(got.ok()) << got.message();
  size_t transparent = 0, border = 0;
  // Converted to linear light, the form in which the node's pixels are compared.
  const emb::Rgb highlight = emb::srgb255_to_linear({247, 244, 236});
  for (uint32_t y = 0; y < size.height; ++y) {
    for (uint32_t x = 0; x < size.width; ++x) {
      const Rgba& px = (*got)[size_t(y) * size.width + x];
      const Rgba& s = pixels_[size_t(y) * size.width + x];
      // Source and output have the same size, so cover is the source's alpha pixel for pixel: an
      // uncovered pixel must be zero in all four channels, and the others must keep their alpha,
      // 0.5 included.
      if (s[3] == 0) {
        EXPECT_EQ(px, (Rgba{0, 0, 0, 0})) << x << "," << y;
        ++transparent;
        continue;
      }
      EXPECT_EQ(px[3], s[3]);
      // Looks along the left edge and the bottom row, where border loops run, and by the red
      // channel alone; the green set as customColor2 has no red and cannot be taken for the
      // highlight.
      if ((x < 2 || y == 31) && std::fabs(px[0] - static_cast<float>(highlight[0])) < 0.01f) ++border;
    }
  }
  EXPECT_EQ(transparent, 64u);
  EXPECT_GT(border, 0u) << "border loops in the highlight yarn";
}

// Two sides of one rule: values that ask for moves are refused when the clock brings an empty
// block, while a block that is present but quiet is accepted and must give the picture the twin
// draws without moves.
TEST_F(EmbroideryNode, SoundMovesNeedTheirBlockAndAQuietBlockDrawsTheStillFabric) {
  auto node = emb::node(gpu());
  const json values = {{"gridSize", 4}, {"looseThreads", 0.6}, {"moves", json::array({{{"mark", "shift"}}})}};
  qv::test::expect_moves_refused(qv::test::apply_node(gpu(), *node, *source_, size, values, 0, qv::test::clock_of({})),
                                 "embroidery");

  // A quiet block draws the still fabric, searched 8 cells each way.
  const auto quiet = qv::test::moves_block({1, 0, 0, 0}, {});
  auto got = qv::test::apply_node(gpu(), *node, *source_, size, values, 0, qv::test::clock_of(quiet));
  ASSERT_TRUE(got.ok()) << got.message();
  const qv::params::Params p = qv::params::Params::from_json(emb::key_names, values);
  const emb::Chart chart = emb::chart_for(p, size, size);
  auto fabric = emb::pack_embroidery_params(p, size, qv::motion::loop_clock(p, false, 0, 0), chart);
  // The search stays wide even when nothing slides, and the twin has to match it: a pixel with
  // bare cells around it can take its shadow from a stitch further off.
  fabric.threads.w = 7;
  const auto cells = emb::model::chart(pixels_, size, emb::pack_cell_params(p, size, chart));
  const auto masks = emb::model::masks(cells, static_cast<int>(chart.cols), static_cast<int>(chart.rows),
                                       static_cast<float>(fabric.threads.x), static_cast<int>(fabric.threads.y));
  // No moves are passed, so the twin's stitches keep size 1 and stay unshifted. The allowance of
  // 20 is again one pixel in fifty.
  expect_fabric_near(*got, emb::model::fabric(cells, masks, pixels_, size, size, fabric, false), 2e-3f, 20);
}

}  // namespace
