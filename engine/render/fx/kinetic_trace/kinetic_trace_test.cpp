// The kinetic trace on the GPU against its CPU twin: frame sequences of a
// moving square through the render defaults and every interpretation,
// material, ground and memory, a seek, a restart, the same time drawn twice,
// a step taken back and a new processing size; and the node's refusals.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "render/fx/kinetic_trace/kinetic_trace_model.h"
#include "render/fx/kinetic_trace/params.h"
#include "render/fx/kinetic_trace/pass.h"
#include "render/gpu/gpu_testing.h"
#include "render/gpu/readback.h"
#include "render/node/effect_kit.h"
#include "render/node/registry.h"

namespace qv::fx::kinetic_trace {
namespace {

using nlohmann::json;
using test::Rgba;

// A small trace atlas: glyph cell i of each row lit on a square that grows with i.
std::string atlas_bytes(uint32_t w, uint32_t h) {
  // The head is one line of compact JSON ended by a newline, then come w * h texels of four bytes,
  // 4096 bytes for 64x16. SetUp relies on this layout when it cuts the pixels out at the first
  // newline.
  std::string out = json({{"kind", "traceAtlas"}, {"width", w}, {"height", h}}).dump() + "\n";
  const uint32_t cell = w / 16;
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) {
      const uint32_t i = x / cell, lx = x % cell, ly = y % (h / 2);
      // With the 64x16 atlas a cell is 4 texels wide: cell 0 passes only lx = 0 (0 < 4), cell 4
      // passes lx 0 and 1 (16 < 20), and cell 15 passes all four (48 < 64). The lit rows are the
      // upper four of each half, so neighbouring cells differ in width alone.
      const bool lit = lx * 16 < (i + 1) * cell && ly * 2 + (y < h / 2 ? 1 : 0) < h / 2;
      // Unlit texels get a pattern from 0 to 39 instead of plain zero, so a lookup that lands on
      // the wrong dark texel can still change the value read.
      const char v = static_cast<char>(lit ? 255 : (x * 7 + y * 3) % 40);
      out += std::string{v, v, v, static_cast<char>(255)};
    }
  return out;
}

// Frame k: soft diagonal tones with a bright square moving right by 3 px a
// frame and a cyan bar moving down; the last rows half and not covered.
std::vector<Rgba> moving_square(Size size, int k) {
  return test::picture(size, [&](uint32_t x, uint32_t y) -> Rgba {
    const float a = test::cover_rows(size, y);
    // Frame 0 covers x 4 to 13 and frame 3 covers x 13 to 22. The bar starts at x = 31, so for the
    // frames used here the two never overlap.
    const bool square = x >= uint32_t(4 + 3 * k) && x < uint32_t(14 + 3 * k) && y >= 8 && y < 18;
    const bool bar = y >= uint32_t(2 + 2 * k) && y < uint32_t(5 + 2 * k) && x > 30;
    if (square) return {0.95f, 0.85f, 0.3f, a};
    if (bar) return {0.1f, 0.8f, 0.9f, a};
    // The ground rises from 0.15 at the top left to just under 0.45 at the bottom right, which
    // keeps it darker than the square's red and green.
    const float t = 0.15f + 0.3f * (x + y) / float(size.width + size.height);
    return {t, t * 0.9f, t * 1.1f, a};
  });
}

// Keeps one node and one twin in step. Both carry memory from frame to frame, so whatever
// advances, resets or takes back one must be done to the other before the next comparison, or
// every later frame compares different histories.
class KineticTraceTest : public test::GpuTest {
 protected:
  void SetUp() override {
    test::GpuTest::SetUp();
    node_ = qv::node(gpu(), effect_id);
    ASSERT_TRUE(node_);
    atlas_ = atlas_bytes(64, 16);
    auto set = node_->set_glyph_atlas(gpu(), test::as_bytes(atlas_));
    ASSERT_TRUE(set.ok()) << set.message();
    twin_.atlas.size = {64, 16};
    // The twin gets the same texels the node was handed, with the head skipped. A pixel byte may
    // itself equal a newline, but the head comes first and its compact JSON holds none, so the
    // first match is the end of the head.
    const size_t head = atlas_.find('\n') + 1;
    for (size_t i = head; i + 3 < atlas_.size(); i += 4)
      twin_.atlas.px.push_back({uint8_t(atlas_[i]), uint8_t(atlas_[i + 1]), uint8_t(atlas_[i + 2]), uint8_t(atlas_[i + 3])});
  }

  // Draws one frame on both and compares: every channel within `tol`, at
  // most `fragile` pixels off.
  void frame(const json& values, int k, double t, Size size, Size output, const char* why, float tol = 0,
             size_t fragile = 0) {
    // A failed ASSERT in here leaves only this helper, not the calling test; the trace names the
    // step in whatever is reported.
    SCOPED_TRACE(why);
    const std::vector<Rgba> px = moving_square(size, k);
    auto up = test::upload_half(gpu(), size, px, "test.kineticTrace.source");
    ASSERT_TRUE(up.ok()) << up.message();
    auto got = test::apply_node(gpu(), *node_, *up, output, values, t, StepClock{});
    ASSERT_TRUE(got.ok()) << got.message();
    // The twin advances only after the node has drawn. Its parameters come from the same JSON
    // values, and the time and output size are the same as the node's.
    const std::vector<Rgba> want = twin_.frame(test::params_of(key_names, values), size, px, output, t);
    size_t off = 0;
    float worst = 0;
    size_t at = 0;
    // A pixel counts once however many channels differ, judged by its largest channel difference.
    // With the defaults of 0 and 0, a single differing channel in one pixel fails the frame.
    for (size_t i = 0; i < want.size(); ++i) {
      float d = 0;
      for (int c = 0; c < 4; ++c) d = std::max(d, std::fabs((*got)[i][c] - want[i][c]));
      if (d > tol) ++off;
      if (d > worst) worst = d, at = i;
    }
    EXPECT_LE(off, fragile) << "worst " << worst << " at (" << at % output.width << ", " << at / output.width
                            << ") gpu " << (*got)[at][0] << " " << (*got)[at][1] << " " << (*got)[at][2]
                            << " twin " << want[at][0] << " " << want[at][1] << " " << want[at][2];
    // The node's picture is kept, not the twin's, so tests can compare one drawn frame with
    // another.
    last_ = *got;
  }

  std::unique_ptr<Node> node_;
  model::Twin twin_;
  std::string atlas_;
  std::vector<Rgba> last_;
};

const Size small{48, 32};

TEST_F(KineticTraceTest, MovingSquareThroughEveryLookMatchesTheTwin) {
  struct Case {
    const char* why;
    json over;
  } cases[] = {
      {"render defaults (direction, dither, source ink)", json::object()},
      {"trace, smooth, silver", {{"mode", "trace"}, {"material", "smooth"}, {"style", "silver"}}},
      {"velocity, ascii glyphs, warm, ghost ground",
       {{"mode", "velocity"}, {"material", "ascii"}, {"style", "warm"}, {"background", "ghost"}}},
      {"ribbons, numbers, neon, paper", {{"mode", "ribbons"}, {"material", "numbers"}, {"style", "neon"},
                                        {"background", "paper"}, {"materialScale", 8}}},
      {"riso, halftone, phosphor, duotone",
       {{"mode", "riso"}, {"material", "halftone"}, {"style", "phosphor"}, {"background", "custom"}}},
      {"stillness, scan lines, custom ink, exposure",
       {{"mode", "stillness"}, {"material", "scanlines"}, {"style", "custom"}, {"inkColor", " #ff3300 "},
        {"memory", "exposure"}}},
      {"pixel cells, echo every 2, feedback zoom and spin",
       {{"mode", "pixel"}, {"memory", "echo"}, {"echoGap", 2}, {"geometry", 6}, {"feedback", 60},
        {"feedbackZoom", 40}, {"feedbackSpin", 30}, {"ageColor", 80}, {"material", "smooth"}}},
      {"contour", {{"mode", "contour"}, {"material", "smooth"}}},
      {"unreadable values take the fallbacks",
       {{"mode", 3}, {"sensitivity", "x"}, {"trail", nullptr}, {"inkColor", "blue"}, {"materialScale", "big"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    // One node serves all the cases, and each case starts again at time 0. Without both resets a
    // case would begin with the memory and the clock of the one before, which ended at 0.1 s.
    node_->reset();
    twin_.state.reset();
    const json values = test::render_defaults(effect_id, c.over);
    for (int k = 0; k < 4; ++k) frame(values, k, k / 30.0, small, small, c.why);
  }
}

TEST_F(KineticTraceTest, SeekRestartRepeatAndTakeBack) {
  const json values = test::render_defaults(effect_id, {{"material", "smooth"}, {"mode", "trace"}});
  for (int k = 0; k < 3; ++k) frame(values, k, k / 30.0, small, small, "forward");
  const std::vector<Rgba> third = last_;
  frame(values, 2, 2 / 30.0, small, small, "the same time again redoes the step");
  EXPECT_EQ(last_, third) << "a repeated render gives the same picture";
  // Source picture 1 is passed instead of 2, so the equality below also shows that the new source
  // does not reach the memory or the picture.
  frame(values, 1, 2 / 30.0 - 0.01, small, small, "a small step back only displays");
  EXPECT_EQ(last_, third) << "the memory shows unchanged";
  frame(values, 3, 3 / 30.0, small, small, "on");
  {
    Frame back = gpu().frame();
    auto taken = node_->take_back(back);
    back.submit();
    ASSERT_TRUE(taken.ok());
    EXPECT_TRUE(*taken);
    // The twin drops the same step; otherwise the next draw at 3/30 would be a redo for one and a
    // new step for the other.
    EXPECT_TRUE(twin_.take_back());
    Frame again = gpu().frame();
    auto second = node_->take_back(again);
    again.submit();
    // Only one step can be taken back. An error and a plain false both count as a refusal here.
    EXPECT_FALSE(second.ok() && *second) << "nothing left to take back";
  }
  frame(values, 3, 3 / 30.0, small, small, "the step taken back is drawn again");
  // The clock jumps from 0.1 s to 1.5 s, well past the 0.5 s limit. The node is cold after the
  // step that starts over and no longer cold after the next one.
  frame(values, 0, 1.5, small, small, "a seek forward of more than 0.5 s starts over");
  EXPECT_TRUE(node_->cold());
  frame(values, 1, 1.5 + 1 / 30.0, small, small, "and steps on from there");
  EXPECT_FALSE(node_->cold());
  frame(values, 0, 0.5, small, small, "a seek back starts over at the new time");
  EXPECT_TRUE(node_->cold());
  frame(values, 1, 0.5 + 1 / 30.0, small, small, "and steps on");
  // The next time is only 1/30 s after the last, which would normally step on, so the fresh start
  // comes from the reset alone.
  node_->reset();
  twin_.state.reset();
  frame(values, 2, 0.5 + 2 / 30.0, small, small, "a restart begins from black");
  // The clock again moves by 1/30 s, so what makes the targets anew is the size and not a seek.
  frame(values, 3, 0.5 + 3 / 30.0, {64, 48}, {64, 48}, "a new size makes every target anew");
  frame(values, 0, 0.5 + 4 / 30.0, {64, 48}, {96, 72}, "a larger output draws the same marks, sharper");
}

TEST_F(KineticTraceTest, FirstStepIsBlackAndUncoveredPixelsTransparent) {
  const json values = test::render_defaults(effect_id, {{"material", "smooth"}});
  // Starting at 5 s shows that the black first frame depends on being the first step, not on time
  // 0.
  frame(values, 0, 5, small, small, "first frame at 5 s");
  for (uint32_t y = 0; y < small.height; ++y)
    for (uint32_t x = 0; x < small.width; ++x) {
      const Rgba& p = last_[y * small.width + x];
      EXPECT_EQ(p[0] + p[1] + p[2], 0) << "the first step starts from a black memory at " << x << "," << y;
      // Coverage survives where the colour is black: alpha is the source row's cover, rounded to
      // binary16 as the target stores it.
      EXPECT_EQ(p[3], test::half(test::cover_rows(small, y)));
    }
  frame(values, 1, 5 + 1 / 30.0, small, small, "second");
  float lit = 0;
  // The value is the sum of three channels, so 0.2 asks for only about 0.07 in each at the
  // brightest pixel.
  for (const Rgba& p : last_) lit = std::max(lit, p[0] + p[1] + p[2]);
  EXPECT_GT(lit, 0.2f) << "the moving square leaves a trace";
}

TEST_F(KineticTraceTest, Refusals) {
  const Target source = gpu().target(small, "test.kineticTrace.plain");
  const json moves = test::render_defaults(effect_id, {{"moves", json::array({{{"area", 1}}})}});
  qv::test::expect_moves_refused(test::apply_node(gpu(), *node_, source, small, moves, 0, StepClock{}), "kineticTrace");
  // SetUp has already given node_ an atlas, so this refusal needs a node of its own.
  auto fresh = qv::node(gpu(), effect_id);
  auto no_atlas = test::apply_node(gpu(), *fresh, source, small, test::render_defaults(effect_id), 0, StepClock{});
  ASSERT_FALSE(no_atlas.ok());
  EXPECT_EQ(no_atlas.message(), "kineticTrace: its trace atlas has not been handed over");
  struct Bad {
    std::string bytes;
    const char* text;
  } bad[] = {
      {"{}", "kineticTrace: atlas without a head"},
      {"{\"kind\":\"other\",\"width\":1,\"height\":1}\n1234", "kineticTrace: an atlas that is not its trace atlas"},
      {"{\"width\":1,\"height\":1}\n1234", "kineticTrace: an atlas that is not its trace atlas"},
      {"{\"kind\":\"traceAtlas\",\"width\":1.5,\"height\":1}\n1234", "trace atlas width"},
      {"{\"kind\":\"traceAtlas\",\"width\":1,\"height\":-1}\n1234", "trace atlas height"},
      {"{\"kind\":\"traceAtlas\",\"width\":2,\"height\":1}\n1234", "kineticTrace: trace atlas of 4 bytes for 2x1"},
      {"{\"kind\":\"traceAtlas\",\"width\":4294967295,\"height\":4294967295}\n1234",
       "kineticTrace: trace atlas of 4 bytes for 4294967295x4294967295"},
  };
  // The last entry guards the size arithmetic: in 32 bits 4294967295 * 4294967295 wraps to 1, and
  // 1 * 4 bytes would match the 4-byte payload exactly. The product must therefore be formed wider
  // for the refusal to come.
  for (const Bad& b : bad) {
    auto r = node_->set_glyph_atlas(gpu(), test::as_bytes(b.bytes));
    ASSERT_FALSE(r.ok()) << b.text;
    EXPECT_EQ(r.message(), b.text);
  }
  auto head = node_->set_glyph_atlas(gpu(), test::as_bytes(std::string("{x\n1234")));
  ASSERT_FALSE(head.ok());
  // Only the start of the message is checked, because the rest is the JSON parser's own wording.
  EXPECT_EQ(head.message().rfind("kineticTrace: atlas head: ", 0), 0u) << head.message();
  // Eight refused calls have gone before. The twin's atlas was never touched, so a refusal must
  // leave the node able to draw as it did.
  frame(test::render_defaults(effect_id), 0, 0, small, small, "the atlas held before stays");
  qv::test::expect_host_kinds(*node_, {"traceAtlas"});
  const json values = test::render_defaults(effect_id);
  const auto requests = node_->host_requests(params::Get(values), small, small);
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0], json({{"fontFamily", values["fontFamily"]}, {"kind", "traceAtlas"}}));
  EXPECT_TRUE(node_->stateful());
}

// The passes one by one against the twin's: prep bytes, analysis luminance,
// the analysis state (shift, percentiles, threshold, activity, flags) and
// the memory bytes, all exact.
class KineticTraceStages : public test::GpuTest {};
// Calls the passes directly instead of going through the node, so a mismatch is pinned to the
// first pass that shows it. No display pass runs, so no atlas is needed.
TEST_F(KineticTraceStages, EveryPassMatchesTheTwinExactly) {
  Programs p = make_programs(gpu());
  for (size_t i = 0; i < program_count; ++i) p[i].built_for_blocks({}, {});
  Buffers b = make_buffers(gpu());
  const Size size{48, 32};
  Frames f = make_frames(gpu(), size);
  model::Twin tw;
  // Twin::frame is not used here, so the processing size and every picture the passes touch are
  // set up by hand, all zero.
  tw.processing = size;
  const Size a{96, analysis_height(size)};
  auto bytes = [](Size s) { return model::Bytes{s, std::vector<std::array<uint8_t, 4>>(size_t{s.width} * s.height)}; };
  tw.current = tw.fine = tw.medium = tw.broad = tw.history[0] = tw.history[1] = tw.fine_back = tw.medium_back = tw.broad_back = bytes(size);
  tw.luma_current = tw.luma_anchor = tw.luma_anchor_back = model::Floats{a, std::vector<float>(size_t{a.width} * a.height)};
  const params::Params prm = test::params_of(key_names, test::render_defaults(effect_id, {{"mode", "trace"}, {"material", "smooth"}, {"style", "silver"}}));
  // Each pass gets a frame of its own, submitted before anything is read back, so a comparison
  // sees the result of that pass and not of a later one.
  auto run = [&](auto&& record) {
    Frame frame = gpu().frame();
    PassContext c{gpu().queue(), frame, p, b, f};
    auto r = record(c);
    frame.submit();
    gpu().done();
    ASSERT_TRUE(r.ok());
  };
  // Compares red, green and blue of tightly packed rgba8 texels and remembers the first
  // difference; alpha is left out.
  auto cmp_bytes = [&](const char* what, const Target& t, const model::Bytes& m) {
    auto got = read_pixels(gpu(), t);
    ASSERT_TRUE(got.ok());
    size_t off = 0, first = 0;
    int channel = 0;
    for (size_t i = 0; i < m.px.size(); ++i)
      for (int c = 0; c < 3; ++c)
        if (uint8_t((*got)[4 * i + c]) != m.px[i][c]) { if (!off) first = i, channel = c; ++off; }
    EXPECT_EQ(off, 0u) << what << ": first at " << first << " channel " << channel << " gpu "
                       << int(uint8_t((*got)[4 * first + channel])) << " twin " << int(m.px[first][channel]);
  };
  auto cmp_state = [&](const char* what) {
    // WebGPU lets a MapRead buffer be combined only with CopyDst, so the state is copied into a
    // staging buffer first. 80 bytes are the twin's 20 floats of 4 bytes.
    wgpu::Buffer staging = gpu().buffer(80, WGPUBufferUsage_MapRead | WGPUBufferUsage_CopyDst, "staging");
    {
      Frame fr = gpu().frame();
      wgpuCommandEncoderCopyBufferToBuffer(fr.encoder(), b.state.get(), 0, staging.get(), 0, 80);
      fr.submit();
      gpu().done();
    }
    auto got = read_buffer(gpu(), staging.get(), 0, 80);
    ASSERT_TRUE(got.ok());
    const float* g = reinterpret_cast<const float*>(got->data());
    for (int i = 0; i < 20; ++i) EXPECT_EQ(g[i], tw.st.v[i]) << what << " state member " << i;
  };
  // A source of the processing size resamples with weight 0 everywhere;
  // the others, wider or taller, give every column and row its own texel
  // and weight.
  const Size sources[] = {size, {61, 37}, {37, 61}};
  // Twelve rounds, four steps for each source: step_at 5 is source 61x37, step 1. Targets and twin
  // are not rebuilt between sources; step 0 passes first = true to start over.
  for (size_t step_at = 0; step_at < 4 * std::size(sources); ++step_at) {
    const Size src = sources[step_at / 4];
    const int k = int(step_at % 4);
    SCOPED_TRACE(testing::Message() << src.width << "x" << src.height << " step " << k);
    const std::vector<Rgba> px = moving_square(src, k);
    auto up = test::upload_half(gpu(), src, px, "src");
    ASSERT_TRUE(up.ok());
    const bool first = k == 0;
    const double t = k / 30.0;
    run([&](auto& c) { return draw_prep(c, *up); });
    model::prep(tw, src, px);
    cmp_bytes("prep", f.current, tw.current);
    // Both sides receive this same packed block, so a difference in the state comes from the
    // passes and not from the packing.
    const blocks::TraceStep step = pack_step(prm, size, first, t);
    run([&](auto& c) { return draw_analysis(c, step, first); });
    // The node's analysis call covers what the twin splits in two. Luma must come first here,
    // since analyse works from the picture it leaves.
    model::luma(tw);
    model::analyse(tw, step, first);
    cmp_state("analysis");
    {
      auto got = read_pixels(gpu(), f.luma_current);
      ASSERT_TRUE(got.ok());
      const float* g = reinterpret_cast<const float*>(got->data());
      size_t off = 0, first_off = 0;
      for (size_t i = 0; i < tw.luma_current.px.size(); ++i) if (g[i] != tw.luma_current.px[i]) { if (!off) first_off = i; ++off; }
      EXPECT_EQ(off, 0u) << "luma, first at " << first_off << " gpu " << g[first_off] << " twin "
                         << tw.luma_current.px[first_off];
    }
    // On the first step the refresh is forced, so the anchors do not keep pictures from the
    // previous source.
    run([&](auto& c) { return refresh_anchors(c, first); });
    model::refresh(tw, first);
    cmp_bytes("fine", f.fine, tw.fine);
    cmp_bytes("medium", f.medium, tw.medium);
    const blocks::EffectParams e = pack_effect_params(prm, size, 1.0 / 30, k, first ? 0 : 1);
    run([&](auto& c) { return draw_memory(c, e, k % 2); });
    model::memory(tw, e, k % 2);
    // The two history pictures take turns: parity 0 leaves its result in history 1, parity 1 in
    // history 0. Step 3 ends in history 0, so the turn also holds when the next source starts at
    // step 0.
    cmp_bytes("memory", f.history(1 - k % 2), tw.history[1 - k % 2]);
  }
}

}  // namespace
}  // namespace qv::fx::kinetic_trace
