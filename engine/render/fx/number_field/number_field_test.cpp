/*
 * Compares the effect's GPU output with the CPU twin where the twin covers it, and checks
 * properties of the result elsewhere. There are two ways in: draw goes through the node and so
 * needs give_atlases first, while survey and run call the passes directly with a block that the
 * test can edit. block_of packs parameters into that block, and the twin reads the same block
 * through floats_of, so both sides start from equal numbers. Streamlines, canvas mode, fields and
 * moves are judged by buffer contents, alpha and coverage.
 */
#include "render/fx/number_field/number_field.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "render/fx/number_field/number_field_model.h"
#include "render/fx/number_field/params.h"
#include "render/fx/number_field/pass.h"
#include "render/gpu/gpu_testing.h"
#include "render/gpu/readback.h"
#include "render/js/js.h"
#include "render/node/effect_kit.h"
#include "render/node/effect_testing.h"
#include "render/node/node_fixture.h"
#include "render/node/registry.h"
#include "render/shared/glyph_atlas/glyph_atlas.h"

namespace {

using nlohmann::json;
using qv::test::half;
using Rgba = qv::test::Rgba;
namespace nf = qv::fx::number_field;
namespace model = qv::fx::number_field::model;

json defaults() { return qv::test::render_defaults("numberField"); }
// Lays the overrides on top of the effect's defaults, so a case names just the values it changes.
json with(const json& over) { return qv::js::merge(defaults(), over); }

// A picture with a bright disc, a ramp and a transparent corner.
model::Picture picture(qv::Size size, float alpha = 1.0f) {
  model::Picture p{size, {}};
  for (uint32_t y = 0; y < size.height; ++y) {
    for (uint32_t x = 0; x < size.width; ++x) {
      // The % binds to y * 5 alone, so the rows add 0 to 6. The numerator is at most 3 * width + 3
      // against 3 * width + 7 below, which keeps the ramp under 1.
      float t = static_cast<float>(x * 3 + y * 5 % 7) / static_cast<float>(size.width * 3 + 7);
      const float dx = static_cast<float>(x) - size.width * 0.6f, dy = static_cast<float>(y) - size.height * 0.4f;
      // The disc has a radius of a quarter of the width. Its flat tone makes neighbouring cells
      // tie, so the index rule gets exercised as well.
      if (dx * dx + dy * dy < size.width * size.width / 16.0f) t = 0.97f;
      // The 3 x 3 corner stays empty whatever alpha is asked for; LinesAndCanvasModeDraw relies on
      // it.
      const float a = (x < 3 && y < 3) ? 0.0f : alpha;
      // Rounded with half here, so that the twin, which reads these floats directly, works from
      // rounded values too.
      p.px.push_back({half(t), half(t * 0.8f + 0.1f), half(1.0f - t), half(a)});
    }
  }
  return p;
}

// RGBA8 digit atlas, 4 x 3 tiles of 64: digit d is a block whose width grows
// with d; heavier weights draw taller blocks, so the weight shows.
model::Atlas digit_atlas(int weight) {
  model::Atlas a{256, 192, 4, 3, std::vector<uint8_t>(256 * 192 * 4, 0)};
  // The blocks are 20, 36 and 52 texels tall for weights 400, 600 and 700, so picking the wrong
  // atlas changes the printed height.
  const int top = weight == 700 ? 6 : weight == 600 ? 14 : 22;
  for (int d = 0; d < 10; ++d) {
    const int ox = (d % 4) * 64, oy = (d / 4) * 64;
    // Digit d is 4 + 2d texels wide, from 4 for 0 to 22 for 9. Even the widest ends at column 41
    // of 64, leaving an empty border so that filtering does not pull in a neighbouring tile.
    for (int y = top; y < 64 - top; ++y)
      for (int x = 20; x < 24 + 2 * d; ++x)
        for (int c = 0; c < 4; ++c) a.rgba[((oy + y) * 256 + ox + x) * 4 + c] = 255;
  }
  return a;
}

// Builds what set_glyph_atlas takes: one line of JSON, a newline, then the raw RGBA bytes. Null
// glyphs stand for the ten digits, and the glyph and layout arguments let a test hand over an
// atlas that the node must refuse.
std::string atlas_bytes(const model::Atlas& a, int weight, json glyphs = nullptr, std::string layout = "center") {
  if (glyphs.is_null()) glyphs = {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9"};
  const json head = {{"cols", a.cols},   {"rows", a.rows},     {"width", a.width},   {"height", a.height},
                     {"glyphs", glyphs}, {"layout", layout},   {"tileSize", 64},     {"weight", weight},
                     {"fontFamily", ""}};
  std::string out = head.dump() + "\n";
  out.append(reinterpret_cast<const char*>(a.rgba.data()), a.rgba.size());
  return out;
}

using qv::test::as_bytes;

// Takes the same path as draw_frame, dials to layout to block, with canvas mode off, loop progress
// 0 and the 4 x 3 tile grid of digit_atlas. It fits cases whose output has the source's size.
qv::blocks::NfParams block_of(const json& values, qv::Size canvas) {
  const qv::params::Params p = qv::params::Params::from_json(nf::key_names, values);
  const nf::Dials dials = nf::dials_of(p, false, canvas);
  return nf::pack(p, dials, nf::layout_of(p, dials, canvas), canvas, {4, 3, 10}, 0, defaults());
}

class NumberFieldNode : public qv::test::NodeFixture {
 protected:
  void SetUp() override {
    open_node("numberField");
    // Kept in the order light, medium, heavy, which both give_atlases and the twin's page expect.
    // They are not handed to the node here, so a test can draw without them.
    for (int w : {400, 600, 700}) atlases_.push_back(digit_atlas(w));
  }

  qv::Target upload(const model::Picture& p) { return NodeFixture::upload(p.px, p.size); }

  void give_atlases() {
    const int weights[] = {400, 600, 700};
    for (size_t i = 0; i < 3; ++i)
      ASSERT_TRUE(node_->set_glyph_atlas(gpu(), as_bytes(atlas_bytes(atlases_[i], weights[i]))).ok());
  }

  qv::Result<std::vector<Rgba>> draw(const model::Picture& p, const json& values, qv::Size out = {},
                                     const qv::StepClock& clock = {}) {
    // An output width of 0 means the picture's own size; a different size switches the node to
    // canvas mode.
    const qv::Target src = upload(p);
    return qv::test::apply_node(gpu(), *node_, src, out.width ? out : p.size, values, 0, clock);
  }

  // The survey alone, read back: (label, x, y, tone) per cell.
  std::vector<Rgba> survey(const model::Picture& p, const qv::blocks::NfParams& block) {
    // Needs neither the node nor any atlas. Programs and targets are fresh on each call, so no
    // case reads labels left by another.
    nf::Programs programs = nf::make_programs(gpu());
    nf::Targets targets;
    nf::Blocks b;
    b.nf = block;
    const qv::Target src = upload(p);
    // The grid has to come from the block: its columns and rows are also what the twin walks.
    const qv::Size grid{static_cast<uint32_t>(block.size.z), static_cast<uint32_t>(block.size.w)};
    auto drawn = gpu().scoped([&]() -> qv::Result<void> {
      qv::Frame frame = gpu().frame();
      QV_TRY(nf::survey(gpu(), programs, targets, frame, src, b, grid));
      frame.submit();
      return {};
    });
    // EXPECT rather than ASSERT, since gtest's ASSERT returns without a value and this method
    // returns a vector.
    EXPECT_TRUE(drawn.ok()) << drawn.message();
    auto bytes = qv::read_pixels(gpu(), *targets.labels);
    EXPECT_TRUE(bytes.ok()) << bytes.message();
    // A cell is 16 bytes, four 32-bit floats, so it copies straight into Rgba.
    std::vector<Rgba> out(bytes->size() / 16);
    std::memcpy(out.data(), bytes->data(), out.size() * 16);
    return out;
  }

  // The passes drawn straight, outside the node: `block` over `p` into a
  // fresh target of `size`, the frame shape's grid the block's.
  struct Straight {
    // straight fills this struct by position, so a field added or moved here must be matched in
    // its braces.
    nf::Programs programs;
    nf::Targets targets;
    nf::Buffers buffers;
    nf::Blocks b;
    qv::Target src, out;
    nf::FrameShape shape;
  };

  Straight straight(const model::Picture& p, const qv::blocks::NfParams& block, qv::Size size) {
    Straight s{nf::make_programs(gpu()), {}, {}, {}, {}, {}, {}};
    s.b.nf = block;
    // Canvas and output are given the same size, so the view does no scaling.
    s.b.view = nf::view_of(size, size);
    s.src = upload(p);
    s.out = gpu().target(size, "test.numberField.out");
    // Just the grid of the shape is filled in; lines, steps, points, digits and the show flags are
    // left to the test.
    s.shape.grid = {static_cast<uint32_t>(block.size.z), static_cast<uint32_t>(block.size.w)};
    return s;
  }

  // One frame of `s`'s passes, then `after(frame)` (copies out), submitted.
  qv::Result<void> run(Straight& s, const nf::Atlases& atlases,
                       const std::function<void(qv::Frame&)>& after = {}) {
    return gpu().scoped([&]() -> qv::Result<void> {
      qv::Frame frame = gpu().frame();
      QV_TRY(nf::draw(gpu(), s.programs, s.targets, s.buffers, frame, s.src, s.out, s.b, s.shape, atlases));
      // Runs once the passes are recorded and before the submit, so the copies it records belong
      // to the same frame and see its finished buffers.
      if (after) after(frame);
      frame.submit();
      return {};
    });
  }

  std::vector<model::Atlas> atlases_;
};

TEST_F(NumberFieldNode, RegistryAnswersWithTheNode) {
  qv::test::expect_node_is(*node_, "numberField", 69);
  const auto request = node_->atlas_request(defaults());
  ASSERT_TRUE(request.has_value());
  ASSERT_TRUE(request->is_array());
  EXPECT_EQ(request->size(), 3u);
  EXPECT_EQ((*request)[2]["weight"], 700);
}

TEST_F(NumberFieldNode, FramesWithoutTheirAtlasesFail) {
  const std::string missing =
      "numberField: the host handed fewer than its three digit atlases (weights 400, 600, 700) for these glyphs";
  const model::Picture p = picture({16, 16});
  auto none = draw(p, with({}));
  ASSERT_FALSE(none.ok());
  EXPECT_EQ(none.message(), missing);
  // An atlas of weight 500 is dropped; wrong glyphs or layout do not count.
  ASSERT_TRUE(node_->set_glyph_atlas(gpu(), as_bytes(atlas_bytes(atlases_[0], 400))).ok());
  // Three atlases have now been handed over, but weight 500 matches no slot, so the medium one is
  // still empty.
  ASSERT_TRUE(node_->set_glyph_atlas(gpu(), as_bytes(atlas_bytes(atlases_[1], 500))).ok());
  ASSERT_TRUE(node_->set_glyph_atlas(gpu(), as_bytes(atlas_bytes(atlases_[2], 700))).ok());
  EXPECT_EQ(draw(p, with({})).message(), missing);
  // Handing over an atlas with the wrong glyphs succeeds; it is the draw that fails. The next case
  // replaces it with one that has the right digits but the wrong layout.
  ASSERT_TRUE(node_->set_glyph_atlas(gpu(), as_bytes(atlas_bytes(atlases_[1], 600, {"0", "1"}))).ok());
  EXPECT_EQ(draw(p, with({})).message(), missing);
  ASSERT_TRUE(node_->set_glyph_atlas(gpu(), as_bytes(atlas_bytes(atlases_[1], 600, nullptr, "stretch"))).ok());
  EXPECT_EQ(draw(p, with({})).message(), missing);
  // Fills the three slots again, replacing the refused medium atlas, so the same node now draws.
  give_atlases();
  EXPECT_TRUE(draw(p, with({})).ok());
  // The parameter asks for moves while the clock carries no moves block, and the frame fails.
  // LinesAndCanvasModeDraw supplies the block and succeeds.
  auto moves = draw(p, with({{"moves", json::array({{{"area", "whole"}, {"mark", "lift"}}})}}));
  EXPECT_EQ(moves.message(), "numberField: sound moves are not ported");
}

TEST_F(NumberFieldNode, TooManyLinesFailTheStep) {
  give_atlases();
  const model::Picture p = picture({16, 16});
  // The bound is inclusive: 2048 lines still draw, as the last case shows. It derives from the
  // device's texture limit, so the number in the message holds for the device the tests run on.
  auto many = draw(p, with({{"lineCount", 5000}}));
  ASSERT_FALSE(many.ok());
  EXPECT_EQ(many.message(), "numberField: the line count (5000) is above the most this device walks (2048)");
  EXPECT_TRUE(draw(p, with({{"lineCount", 5000}, {"showLines", false}})).ok()) << "no lines, nothing to bound";
  EXPECT_TRUE(draw(p, with({{"lineCount", 2048}})).ok());
}

TEST_F(NumberFieldNode, LabelsMatchTheTwinForGridsOfManySizes) {
  struct Row {
    qv::Size size;
    json values;
    const char* why;
  } rows[] = {
      {{16, 16}, {{"density", 42}}, "one cell"},
      {{16, 16}, {{"density", 100}}, "a canvas narrower than a cell"},
      {{24, 20}, {{"density", 2}}, "12 x 10 cells: up to three digits"},
      {{33, 17}, {{"density", 3}}, "odd sizes"},
      {{64, 64}, {{"density", 1}, {"minSize", 1}, {"maxSize", 2}, {"spacing", 0}}, "4096 cells, four digits"},
      {{64, 48}, {{"density", 4}, {"minSize", 3}, {"maxSize", 9}}, "crowded labels"},
      {{40, 40}, {{"density", 5}, {"jitter", 0}, {"threshold", 0}}, "no jitter, every cell a candidate"},
      {{40, 40}, {{"density", 5}, {"jitter", 2}, {"seed", 99}}, "jitter past the cell"},
      {{48, 32}, {{"density", 3}, {"invert", true}, {"gamma", 2.2}, {"contrast", 40}}, "tone curve"},
      {{48, 32}, {{"density", 6}, {"threshold", 0.5}, {"brightness", -20}}, "tone under the threshold"},
  };
  for (const Row& r : rows) {
    const model::Picture p = picture(r.size);
    // One block feeds both sides, so a mismatch below points to the survey or the twin and not to
    // how the parameters were read.
    const qv::blocks::NfParams block = block_of(with(r.values), r.size);
    const std::vector<Rgba> got = survey(p, block);
    const model::Grid want = model::labels(model::floats_of(block), p);
    // Fatal, because the loop below indexes both grids by the same i.
    ASSERT_EQ(got.size(), want.size()) << r.why;
    size_t printed = 0;
    for (size_t i = 0; i < want.size(); ++i) {
      // Compared without tolerance: the twin repeats the arithmetic in f32, and a last-bit
      // difference in tone could already change which label wins.
      ASSERT_EQ(got[i][0], want[i][0]) << r.why << ": label of cell " << i;
      ASSERT_EQ(got[i][1], want[i][1]) << r.why << ": x of cell " << i;
      ASSERT_EQ(got[i][2], want[i][2]) << r.why << ": y of cell " << i;
      ASSERT_EQ(got[i][3], want[i][3]) << r.why << ": tone of cell " << i;
      if (want[i][0] >= 0) ++printed;
    }
    // Labels run 0 .. n-1 without gaps, down each column, then rightwards.
    const uint32_t cols = static_cast<uint32_t>(block.size.z), rows_n = static_cast<uint32_t>(block.size.w);
    float next = 0;
    for (uint32_t gx = 0; gx < cols; ++gx) {
      for (uint32_t gy = 0; gy < rows_n; ++gy) {
        // Walks down the columns while reading a row-major grid, hence gy * cols + gx.
        const float l = got[gy * cols + gx][0];
        if (l >= 0) {
          // Checks and advances in one step, so a gap, a repeat or a wrong order fails at the
          // first cell concerned.
          ASSERT_EQ(l, next++) << r.why;
        }
      }
    }
    EXPECT_EQ(static_cast<size_t>(next), printed) << r.why;
  }
}

TEST_F(NumberFieldNode, EqualTonesKeepTheEarlierCell) {
  // A flat picture and no jitter: all tones tie, so of two overlapping
  // labels the smaller column-major index wins.
  const json narrow = with({{"density", 4}, {"jitter", 0}, {"minSize", 6}, {"maxSize", 6}, {"spacing", 0}});
  // Equal minimum and maximum sizes take tone out of the font size. At 12 a box is 6.67 wide:
  // neighbours 4 apart overlap, and cells 8 apart do not.
  const json wide = with({{"density", 4}, {"jitter", 0}, {"minSize", 12}, {"maxSize", 12}, {"spacing", 0}});
  struct Row {
    uint32_t cells;
    json values;
    std::vector<float> want;
    bool greedy;  // the sequential greedy gives the same
    const char* why;
  } rows[] = {
      {5, narrow, {0, 1, 2, 3, 4}, true, "boxes 3.3 wide a cell of 4 apart never touch"},
      {4, wide, {0, -1, 1, -1}, true, "6.7 wide boxes: every other cell keeps its number"},
      {5, wide, {0, -1, 1, -1, -1}, false,
       "the fifth cell ends a chain of four blockers, past what three rounds resolve"},
  };
  for (const Row& r : rows) {
    // One row of 4 x 4 cells, so the picture has cells * 16 pixels and the column-major index is
    // simply the column.
    model::Picture flat{{r.cells * 4, 4}, std::vector<Rgba>(r.cells * 16, Rgba{0.5f, 0.5f, 0.5f, 1.0f})};
    const qv::blocks::NfParams block = block_of(r.values, flat.size);
    const std::vector<Rgba> got = survey(flat, block);
    ASSERT_EQ(got.size(), r.cells) << r.why;
    // For five wide cells the greedy keeps 0, 2 and 4, while three rounds keep 0 and 2. The row
    // records that difference as expected, so changing the number of rounds shows up here.
    const std::vector<int64_t> greedy = model::greedy_labels(model::floats_of(block), flat);
    bool same = true;
    for (size_t i = 0; i < r.cells; ++i) {
      EXPECT_EQ(got[i][0], r.want[i]) << r.why << ": cell " << i;
      same = same && greedy[i] == static_cast<int64_t>(r.want[i]);
    }
    EXPECT_EQ(same, r.greedy) << r.why;
  }
}

TEST_F(NumberFieldNode, PageMatchesTheTwinWithoutLines) {
  give_atlases();
  // The order is light, medium, heavy; page picks entry 0, 1 or 2 by tone.
  const std::array<const model::Atlas*, 3> atlases{&atlases_[0], &atlases_[1], &atlases_[2]};
  struct Row {
    json values;
    float alpha;
    // Repeats showNumbers for the twin, which takes it as an argument and not from the block. The
    // two must agree in each row.
    bool numbers;
    const char* why;
  } rows[] = {
      {{{"density", 12}}, 1.0f, true, "defaults, small cells"},
      {{{"density", 12}, {"transparent", true}}, 1.0f, true, "transparent: no plate"},
      {{{"density", 12}, {"showNumbers", false}, {"bgColor", "#336699"}}, 1.0f, false, "plate only"},
      {{{"density", 10}, {"invert", true}, {"emissiveGain", 3}, {"inkColor", "#ff8000"}}, 1.0f, true, "invert, gain"},
      {{{"density", 16}, {"minSize", 14}, {"maxSize", 40}}, 0.5f, true, "half coverage, large digits"},
      {{{"density", "x"}, {"maxSize", "y"}}, 1.0f, true, "unreadable values fall back"},
  };
  for (const Row& r : rows) {
    const model::Picture p = picture({48, 40}, r.alpha);
    json values = with(r.values);
    // The twin has no streamlines, so the node must not draw them either.
    values["showLines"] = false;
    auto got = draw(p, values);
    ASSERT_TRUE(got.ok()) << r.why << ": " << got.message();
    const auto want = model::page(model::floats_of(block_of(values, p.size)), p, atlases, r.numbers);
    const auto m = qv::test::expect_pixels_near(*got, want, p.size.width, 0.01f, 0.01f);
    // Caps the uncertain pixels at an eighth, 240 of 1920, so that a match cannot rest mostly on
    // pixels too close to a tile edge to judge.
    EXPECT_LE(m.fragile, want.size() / 8) << r.why;
    size_t digits = 0;
    // Red above 0.3 marks a digit. The plate of the row without numbers has a red of 0x33, which
    // is 0.2, so it does not count.
    for (const model::Pixel& px : want) digits += !px.fragile && px.rgba[0] > 0.3f;
    if (r.numbers) {
      // Guards against an empty agreement, where both sides print nothing and still match.
      EXPECT_GT(digits, 20u) << r.why << ": the twin prints digits";
    } else {
      EXPECT_EQ(digits, 0u) << r.why;
    }
  }
}

// A label with more digits than the frame's slots is left out whole, never
// printed cut to its leading digits.
TEST_F(NumberFieldNode, LabelsPastTheirSlotsAreLeftOut) {
  const qv::Size size{48, 40};
  const model::Picture p = picture(size);
  json values = with({{"density", 8}, {"minSize", 3}, {"maxSize", 5}, {"spacing", 0}, {"threshold", 0}});
  values["showLines"] = false;
  qv::blocks::NfParams block = block_of(values, size);
  // 48 x 40 at density 8 makes 6 x 5 cells, so labels reach 29 at most and need two slots.
  ASSERT_EQ(block.hdr.y, 2) << "30 cells: two slots";
  block.hdr.y = 1;  // one slot: labels from 10 on do not fit
  Straight s = straight(p, block, size);
  // The slot count sits in the block and in the frame shape. Both are lowered to 1 so that they
  // stay in step.
  s.shape.digits = 1;
  s.shape.show_lines = false;
  std::vector<qv::Target> uploaded;
  for (const model::Atlas& a : atlases_) {
    auto t = gpu().upload({a.width, a.height}, WGPUTextureFormat_RGBA8Unorm, std::as_bytes(std::span(a.rgba)),
                          "test.numberField.atlas");
    ASSERT_TRUE(t.ok());
    // The vector keeps the textures alive: Atlases below holds bare view handles, and they must
    // stay valid until run returns.
    uploaded.push_back(*t);
  }
  const qv::wgpu::Sampler sampler = qv::linear_sampler(gpu());
  const nf::Atlases atlases{uploaded[0].view.get(), uploaded[1].view.get(), uploaded[2].view.get(), sampler.get()};
  auto drawn = run(s, atlases);
  ASSERT_TRUE(drawn.ok()) << drawn.message();
  auto bytes = qv::read_pixels(gpu(), s.out);
  ASSERT_TRUE(bytes.ok());
  const std::vector<Rgba> got = qv::test::from_half_bytes(*bytes);
  // Taken after hdr.y was lowered, so the twin also has one slot and skips labels from 10 on.
  const model::Nf twin = model::floats_of(block);
  const model::Grid labels = model::labels(twin, p);
  size_t long_labels = 0;
  for (const Rgba& l : labels) long_labels += l[0] >= 10;
  // Without a few long labels on the page, a match would say nothing about leaving them out.
  ASSERT_GT(long_labels, 3u) << "the case has labels past one digit";
  const std::array<const model::Atlas*, 3> twin_atlases{&atlases_[0], &atlases_[1], &atlases_[2]};
  const auto want = model::page(twin, p, twin_atlases, true);
  qv::test::expect_pixels_near(got, want, size.width, 0.01f, 0.01f);
}

TEST_F(NumberFieldNode, StreamlinesFillTheirBuffers) {
  const qv::Size size{40, 32};
  const model::Picture p = picture(size);
  const json values = with({{"lineCount", 5}, {"gravity", 3}});
  const qv::blocks::NfParams block = block_of(values, size);
  Straight s = straight(p, block, size);
  nf::FrameShape& shape = s.shape;
  shape.lines = 5;
  shape.steps = static_cast<uint32_t>(block.masks.w);
  // One vertex for the start and one for each step.
  shape.points = shape.steps + 1;
  shape.numbers = false;
  // Numbers are off, so a 1 x 1 target serves for the three atlas views that draw still takes.
  const qv::Target blank = gpu().target({1, 1}, "test.numberField.blank");
  const qv::wgpu::Sampler sampler = qv::linear_sampler(gpu());
  const nf::Atlases atlases{blank.view.get(), blank.view.get(), blank.view.get(), sampler.get()};
  // A vertex is 32 bytes, eight floats; a line record is 16 bytes, four floats.
  const uint64_t bytes = uint64_t{shape.lines} * shape.points * 32;
  // One buffer holds both copies: the vertices first, then the five line records from offset
  // `bytes`, 80 bytes in total.
  qv::wgpu::Buffer staging = gpu().buffer(bytes + 5 * 16, WGPUBufferUsage_CopyDst | WGPUBufferUsage_MapRead,
                                          "test.numberField.staging");
  auto drawn = run(s, atlases, [&](qv::Frame& frame) {
    wgpuCommandEncoderCopyBufferToBuffer(frame.encoder(), s.buffers.points.buffer.get(), 0, staging.get(), 0, bytes);
    wgpuCommandEncoderCopyBufferToBuffer(frame.encoder(), s.buffers.lines.buffer.get(), 0, staging.get(), bytes, 80);
  });
  ASSERT_TRUE(drawn.ok()) << drawn.message();
  auto read = qv::read_buffer(gpu(), staging.get(), 0, bytes + 80);
  ASSERT_TRUE(read.ok()) << read.message();
  std::vector<float> v(read->size() / 4);
  std::memcpy(v.data(), read->data(), v.size() * 4);
  // The margin is 3.2 and the span 33.6, so the five lines start at 6.56, 13.28, 20, 26.72 and
  // 33.44, the middles of five equal strips.
  const float margin = 40 * 0.08f, span = 40 - 2 * margin;
  for (uint32_t i = 0; i < 5; ++i) {
    const float* line = &v[bytes / 4 + i * 4];
    // Float 0 of a line record is its arc length, float 1 its number of live vertices.
    const uint32_t live = static_cast<uint32_t>(line[1]);
    ASSERT_GE(live, 2u) << "line " << i;
    ASSERT_LE(live, shape.points);
    // Of a vertex's eight floats this test reads 0 and 1 as position, 4 as the arc length so far
    // and 5 as the live flag.
    const float* first = &v[i * shape.points * 8];
    EXPECT_FLOAT_EQ(first[0], margin + span * (i + 0.5f) / 5) << "start x";
    EXPECT_EQ(first[1], -4.0f) << "start y";
    EXPECT_EQ(first[5], 1.0f) << "the first vertex is live";
    float arc = 0;
    for (uint32_t k = 1; k < shape.points; ++k) {
      const float* pt = &v[(i * shape.points + k) * 8];
      const float* prev = &v[(i * shape.points + k - 1) * 8];
      if (k < live) {
        EXPECT_EQ(pt[5], 1.0f);
        EXPECT_NEAR(std::hypot(pt[0] - prev[0], pt[1] - prev[1]), 3.5f, 1e-3f) << "a step is 3.5 px";
        EXPECT_GT(pt[4], arc);
        arc = pt[4];
      } else {
        // Vertices after the end of a walk repeat the last live position and arc length, so the
        // segments between them have no length.
        EXPECT_EQ(pt[5], 0.0f) << "dead past the walk";
        EXPECT_EQ(pt[0], v[(i * shape.points + live - 1) * 8]) << "the last position";
        EXPECT_EQ(pt[4], arc);
      }
    }
    EXPECT_FLOAT_EQ(line[0], arc);
    // Fewer live vertices than points means that the walk ended early. That is accepted just when
    // the last vertex lies more than 6 px below the frame or 12 px beside it.
    if (live < shape.points) {
      const float* last = &v[(i * shape.points + live - 1) * 8];
      EXPECT_TRUE(last[1] > 32 + 6 || last[0] < -12 || last[0] > 40 + 12) << "a walk stops once it leaves the frame";
    }
  }
}

// These cases have no twin to compare with, so the test asks for less: finite values, alpha no
// higher than 1, nothing in the transparent corner and some ink elsewhere.
TEST_F(NumberFieldNode, LinesAndCanvasModeDraw) {
  give_atlases();
  const model::Picture p = picture({32, 24});
  struct Row {
    json values;
    qv::Size out;
    const char* why;
  } rows[] = {
      {{{"showNumbers", false}, {"transparent", true}, {"lineOpacity", 1}, {"lineWidth", 2}}, {}, "lines alone"},
      {{{"drift", 1}, {"density", 8}}, {}, "march and boil"},
      {{{"fieldMode", "ripple"}, {"fieldPalette", "ember"}, {"density", 8}}, {}, "field with its palette"},
      {{{"subjectOnly", 0.7}, {"colorInk", 0.5}, {"density", 8}}, {}, "masks"},
      {{{"density", 8}, {"__pixelScale", 2}}, {64, 48}, "canvas mode, output twice the canvas"},
      {{{"density", 8}, {"transparent", true}, {"__pixelScale", 0.5}}, {16, 12}, "canvas mode, half"},
      {{{"density", 8}, {"moves", json::array({{{"area", "whole"}, {"mark", "lift"}}})}}, {}, "sound moves: a lift"},
      {{{"density", 8}, {"moves", json::array({{{"area", "whole"}, {"mark", "shift"}}})}}, {}, "sound moves: a shift"},
  };
  for (const Row& r : rows) {
    qv::StepClock clock;
    // The moves parameter needs a matching block in the clock, here with mark 3 for a shift and 1
    // for a lift.
    if (r.values.contains("moves")) {
      const float mark = r.values["moves"][0]["mark"] == "shift" ? 3 : 1;
      clock.moves = qv::test::moves_block({1, 1, 0, 0}, {{7, 2, mark, 1}, {0.25f, 0, 0, 0}});
    }
    auto got = draw(p, with(r.values), r.out, clock);
    ASSERT_TRUE(got.ok()) << r.why << ": " << got.message();
    // Rows without an output size draw at the picture's size, as in draw.
    const qv::Size out = r.out.width ? r.out : p.size;
    size_t inked = 0;
    for (size_t i = 0; i < got->size(); ++i) {
      const Rgba& c = (*got)[i];
      for (float ch : c) ASSERT_TRUE(std::isfinite(ch)) << r.why;
      ASSERT_LE(c[3], 1.0f + 1e-3f) << r.why;
      const uint32_t x = i % out.width, y = static_cast<uint32_t>(i / out.width);
      // Maps an output pixel back to the canvas. At 64 wide over 32, x = 3 gives 1, so 4 x 4
      // pixels are checked; at 16 wide, x = 1 gives 2, which leaves one. Stopping at 2 of the 3
      // empty pixels keeps a border to the opaque part.
      if (x * p.size.width / out.width < 2 && y * p.size.height / out.height < 2) {
        EXPECT_EQ(c[3], 0.0f) << r.why << ": nothing where the layer is transparent";
      }
      if (c[3] > 0.05f) ++inked;
    }
    // An empty frame would pass the other checks, so some visible coverage is required.
    EXPECT_GT(inked, 0u) << r.why;
  }
}

}  // namespace
