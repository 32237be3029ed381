/*
 * Draws the ascii node on the GPU and compares its pixels with a CPU twin of the same frame. Each
 * case starts as a set of JSON values, which go to the node through the draw helper and to the
 * twin through the block packing functions, so both work from one description. The twin first
 * builds its grids (cells, smoothing, spill), then runs either the inverse or the forward glyph
 * path over them. Glyph atlases are drawn on demand and must be given to the node before it draws.
 * Smoothing history lives in the node on one side and in an optional picture on the other, so both
 * have to be reset together. The remaining tests compare two GPU drawings with each other, or
 * check the error messages for an atlas or moves block that doesn't fit.
 */
#include "render/fx/ascii/ascii.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "plugin/pictures/atlas.h"
#include "plugin/pictures/atlas_testing.h"
#include "render/fx/ascii/ascii_model.h"
#include "render/fx/ascii/params.h"
#include "render/gpu/gpu_testing.h"
#include "render/js/js.h"
#include "render/node/effect_kit.h"
#include "render/node/effect_testing.h"
#include "render/node/gpu_values.h"
#include "render/node/node_fixture.h"
#include "render/node/registry.h"
#include "render/shared/glyph_atlas/glyph_atlas.h"
#include "render/shared/motion/packing.h"

namespace {

using nlohmann::json;
using qv::fx::ascii::model::Rgba;
using qv::test::half;
namespace model = qv::fx::ascii::model;

// The output size of the frames drawn here, and the frame in which the test picture's shapes are
// placed. It holds 1536 pixels, which is what the fractional limits further down are taken from.
constexpr qv::Size size{48, 32};
// Same 3:2 shape as the full size but a different width; the fixture's maps are keyed by width
// alone, so two sizes sharing a width would overwrite each other.
constexpr qv::Size half_size{24, 16};

// A ramp of tones, a bright disc, a dark block, a half-covered band and an
// uncovered corner; values exact in binary16. `k` scales the picture.
std::vector<Rgba> source_pixels(qv::Size s, float shift = 0) {
  return qv::test::scaled_picture(s, size, [&](float fx, float fy) -> Rgba {
    // With no shift the ramp stays below 1, since fx + fy stays under 48 + 32 = 80. A shift of
    // 0.45 makes it wrap to 0 where fx + fy reaches 44, which moves the tones enough to tell the
    // two pictures apart.
    float t = std::fmod((fx + fy) / 80.0f + shift, 1.0f);
    if (std::hypot(fx - 33.0f, fy - 12.0f) < 8.0f) t = 0.97f;
    if (fx >= 4 && fx < 14 && fy >= 14 && fy < 26) t = 0.03f;
    // Alpha is straight, so colour isn't multiplied by it: the uncovered corner still carries ramp
    // colours under an alpha of 0.
    const float a = fy >= 28 ? 0.5f : (fx < 4 && fy < 4) ? 0.0f : 1.0f;
    // Red, green and blue follow the tone differently, so a swapped channel shows. The disc's 0.97
    // gives about 0.97, 0.78 and 0.03.
    return {t, t * 0.6f + 0.2f, 1.0f - t, a};
  });
}

json defaults() { return qv::test::render_defaults("ascii"); }
// Later merges win: the 12 columns replace the default, and a case that names its own columns
// replaces the 12. On a 48 pixel wide output 12 columns make cells 4 pixels wide.
json with(const json& over) { return qv::js::merge(qv::js::merge(defaults(), {{"columns", 12}}), over); }

using qv::test::drawn_atlas;
using qv::test::DrawnAtlas;

using qv::test::as_bytes;

// The twin's blocks of one frame, as the node packs them.
struct TwinFrame {
  // The smooth and spill amounts stay outside the blocks because the twin uses them to decide
  // whether those passes run at all.
  qv::blocks::ReduceParams reduce;
  qv::blocks::AsciiParams ascii;
  qv::Size grid;
  double smooth = 0, spill = 0;
};

// Packs one frame with the node's own helpers, so the twin checks the shading arithmetic and not
// the packing: a mistake inside a pack function would reach both sides alike.
TwinFrame twin_frame(const json& values, qv::Size source, const qv::GlyphAtlas& atlas, double time_s,
                     bool forward = false, double moves_edge = 0) {
  const qv::params::Params p = qv::params::Params::from_json(qv::fx::ascii::key_names, values);
  TwinFrame t;
  qv::fx::ascii::FrameValues f;
  // The output keeps the full size even when the source is the half-size picture; the grid on the
  // next line is derived from the source instead.
  f.output = size;
  f.grid = qv::fx::ascii::grid_of(p, source);
  f.ramp_length = static_cast<double>(qv::fx::ascii::glyphs_for(p).ramp_length);
  f.atlas = {static_cast<double>(atlas.cols), static_cast<double>(atlas.rows), static_cast<double>(atlas.glyphs.size())};
  f.time_s = time_s;
  f.forward = forward;
  f.moves_edge = moves_edge;
  t.reduce = qv::fx::ascii::pack_reduce(f.grid);
  t.ascii = qv::fx::ascii::pack_ascii(p, f);
  t.grid = {f.grid.columns, f.grid.rows};
  t.smooth = qv::fx::ascii::smooth_amount(p);
  t.spill = qv::fx::ascii::spill_amount(p);
  return t;
}

// Runs the grid passes in order: cells, then smoothing, then spill. The history is read and
// replaced here, so a caller comparing successive frames must pass the same optional each time,
// and an empty one for a first frame.
model::Grid twin_grid(const TwinFrame& t, const model::Picture& source, std::optional<model::Picture>& history) {
  model::Grid g;
  g.cells = model::cells(source, t.reduce);
  // Amounts up to 0.001 count as off, for smoothing here and for spill below, and the pass is
  // skipped instead of run with a tiny weight.
  if (t.smooth > 0.001) {
    qv::blocks::SmoothParams s;
    // The second value tells the pass whether a history exists. On a first frame it is 0 and the
    // fresh cells fill the history argument, so there is still a picture of the right size to
    // read.
    s.values = {t.smooth, history ? 1.0 : 0.0, 0, 0};
    g.cells = model::smooth(g.cells, history ? *history : g.cells, s);
    // The smoothed grid is kept, not the fresh one, so each frame carries a trace of all the
    // frames since the last reset.
    history = g.cells;
  } else {
    // A frame without smoothing drops the history, so smoothing switched on later starts fresh
    // instead of mixing in an old grid.
    history.reset();
  }
  // Without spill the near and far fields are the cells themselves, so the glyph paths have valid
  // grids to read in either case.
  g.near = g.far = g.cells;
  if (t.spill > 0.001) {
    // One directional pass; x and y choose the axis and r goes into the block as the third
    // direction value. A field takes two legs, across and then down.
    auto leg = [&](const model::Picture& from, double x, double y, double r) {
      qv::blocks::SpillParams s;
      s.direction = {x, y, r, 0};
      s.counts = {static_cast<double>(t.grid.width), static_cast<double>(t.grid.height), 0, 0};
      return model::spill(from, s);
    };
    g.near = leg(leg(g.cells, 1, 0, 2), 0, 1, 2);
    // The far field continues from the near one, not from the cells, so the order of these two
    // lines matters.
    g.far = leg(leg(g.near, 1, 0, 9), 0, 1, 9);
  }
  return g;
}

// One still frame to compare; a case that leaves out the time and source is drawn at time 0 from
// the full-size picture.
struct Case {
  const char* why;
  json values;
  double time_s = 0;
  qv::Size source = size;
};

// Holds the node under test with its source pictures twice, as CPU pixels for the twin and as GPU
// targets for the node, both looked up by source width.
class AsciiNode : public qv::test::NodeFixture {
 protected:
  void SetUp() override {
    open_node("ascii");
    for (qv::Size s : {size, half_size}) {
      pixels_[s.width] = {source_pixels(s), s};
      load(sources_[s.width], pixels_[s.width].pixels, s);
    }
  }

  // Reads the drawn atlas bytes back into a record, which supplies the columns, rows and glyph
  // count that the twin's ascii block needs.
  qv::GlyphAtlas atlas_record(const DrawnAtlas& a) {
    auto atlas = qv::GlyphAtlas::from_bytes(gpu(), as_bytes(a.bytes));
    EXPECT_TRUE(atlas.ok()) << atlas.message();
    return std::move(*atlas);
  }

  // The source must be one of the two loaded in SetUp: an unknown width makes the map lookup
  // throw. The output size doesn't follow the source.
  qv::Result<std::vector<Rgba>> draw(qv::Node& node, const json& values, double time_s, qv::Size source = size,
                                     const qv::StepClock& clock = {}) {
    return qv::test::apply_node(gpu(), node, sources_.at(source.width), size, values, time_s, clock);
  }

  // The expected pixels of the inverse path for one frame. The atlas passed on is a view of the
  // drawn pixels, so those must stay alive during the call; the history is updated for the next
  // frame.
  std::vector<model::Pixel> twin(const json& values, double time_s, const model::Picture& source,
                                 const DrawnAtlas& drawn, std::optional<model::Picture>& history) {
    const qv::GlyphAtlas atlas = atlas_record(drawn);
    const TwinFrame t = twin_frame(values, source.size, atlas, time_s);
    const model::Grid g = twin_grid(t, source, history);
    const model::Atlas a{&drawn.pixels, drawn.width, drawn.height};
    return model::inverse(g, source, a, t.ascii);
  }

  // GPU pixels against the CPU model. Tolerance: 4e-3 absolute plus 4e-3 of
  // the value (binary16 output; the platform pow, cos and atan2 differ in
  // the last bits, and the GPU's linear atlas filter keeps fewer weight
  // bits); pixels on a decision edge are skipped.
  void check(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.why);
      // Cases share one node, so state left by the previous case has to go before the next; the
      // twin's history likewise starts empty in each round.
      node_->reset();
      const DrawnAtlas& atlas = qv::test::give_glyph_atlas(gpu(), *node_, c.values);
      auto got = draw(*node_, c.values, c.time_s, c.source);
      ASSERT_TRUE(got.ok()) << got.message();
      std::optional<model::Picture> history;
      const auto want = twin(c.values, c.time_s, pixels_.at(c.source.width), atlas, history);
      const auto match = qv::test::expect_pixels_near(*got, want, size.width, 4e-3f, 4e-3f);
      // Skipped pixels could hide a failure, so they must stay below a fifth: at most 306 of 1536.
      EXPECT_LT(match.fragile, want.size() / 5) << "most pixels are compared";
      size_t differs = 0;
      const auto& in = pixels_.at(size.width).pixels;
      // The comparison with the input runs only for the full-size source, where input and output
      // pixels share an index. It guards against a node that merely copies its source: red and
      // green together must differ by more than 0.02 in at least 77 of 1536 pixels.
      for (size_t i = 0; i < want.size() && c.source == size; ++i)
        differs += std::fabs(want[i].rgba[0] - in[i][0]) + std::fabs(want[i].rgba[1] - in[i][1]) > 0.02f;
      if (c.source == size) {
        EXPECT_GT(differs, want.size() / 20) << "glyphs are drawn";
      }
    }
  }

  std::map<uint32_t, model::Picture> pixels_;
  std::map<uint32_t, qv::Target> sources_;
};

TEST_F(AsciiNode, RegistryAnswersWithTheNode) {
  qv::test::expect_node_is(*node_, "ascii", 95);
  EXPECT_FALSE(node_->marks().has_value()) << "nothing drawn yet";
}

TEST_F(AsciiNode, PixelsMatchTheCpuModel) {
  // The order of the cases matters at the end: the marks checked after the call are those of the
  // last case drawn.
  check({
      {"render defaults on 12 columns", with({})},
      {"mono ink with dot light and edge glow",
       with({{"colorMode", "mono"}, {"foreground", "#ffcc00"}, {"dotLight", 0.7}, {"edgeGlow", 0.5}})},
      {"original colours lifted", with({{"colorMode", "original"}, {"colorLift", 0.8}})},
      {"palette colours", with({{"colorMode", "palette"}})},
      {"tone curve, inversion and bias",
       with({{"gamma", 1.7}, {"contrast", 30}, {"brightness", -8}, {"inverted", true}, {"densityBias", 1.6}})},
      {"spill fields and the idle floor", with({{"spill", 1.2}, {"floor", 0.9}}), 0.7},
      {"structure strokes and edge ink", with({{"structure", 1}, {"edgeInk", 0.6}})},
      {"boil and blink", with({{"drift", 1}, {"driftSpeed", 2}}), 1.3},
      {"transparent with scanlines", with({{"transparent", true}, {"scanline", 0.8}})},
      {"cell glow, hot core and emissive gain", with({{"cellGlow", 0.7}, {"hotCore", 1}, {"emissiveGain", 3}})},
      {"plate from the cells and ribbon strikes", with({{"plate", 0.5}, {"ribbon", 0.7}})},
      {"pixelate 2 and more columns", with({{"pixelate", 2}, {"columns", 20}})},
      {"minimal preset ramp", with({{"customRamp", " "}, {"rampPreset", "minimal"}})},
      {"pixel scale 0.5: 2 x 2 looks per pixel", with({{"__pixelScale", 0.5}})},
      {"canvas source at another size", with({{"__pixelScale", 2}}), 0, half_size},
      {"unreadable values fall back", with({{"columns", "x"}, {"gamma", "y"}, {"spill", "z"}, {"colorMode", 3}})},
  });
  ASSERT_TRUE(node_->marks().has_value());
  // The last case has unreadable columns, and its single cell spans the whole 48 pixel output. It
  // doesn't get the 12 columns set by the helper, because the case's own value replaced them.
  EXPECT_EQ(node_->marks()->cell_width, 48.0 / 1);
}

// The glyph pass reads each cell's shading from the table the shade pass
// fills; its pixels are those of the node that works every cell out in
// place, bit for bit.
TEST_F(AsciiNode, TheTableOfShadedCellsDrawsTheInPlacePixels) {
  // The second node shades in place and needs its own atlas and its own resets, since the two
  // nodes share no state through the fixture.
  auto in_place = qv::fx::ascii::node_in_place(gpu());
  struct TableCase {
    json values;
    double time_s = 0;
    qv::Size source = size;
  };
  const std::vector<TableCase> cases = {
      {with({})},
      {with({{"spill", 1.2}, {"floor", 0.9}, {"structure", 1}, {"edgeInk", 0.6}, {"plate", 0.5}}), 0.7},
      {with({{"fieldMode", "sweep"}, {"fieldBlend", "replace"}, {"fieldGap", 0.3}, {"fieldPalette", "ember"},
             {"tonePump", 0.8}, {"drift", 1}, {"driftSpeed", 2}}),
       1.1},
      {with({{"pixelate", 2}, {"columns", 20}, {"__pixelScale", 1.5}})},
      {with({{"__pixelScale", 2}}), 0, half_size},
  };
  // A sound move that shifts no glyph keeps the inverse path; its edge reaches the shading.
  const auto edge = qv::test::moves_block({1, 0, 0.4f, 0}, {{7, 2, 3, 1}, {0.6f, 0, 0, 0}});
  // Each of the five cases is drawn with and without the sound move, ten comparisons in all.
  for (const auto& clock : {qv::StepClock{}, qv::test::clock_of(edge)})
    for (const TableCase& c : cases) {
      node_->reset();
      in_place->reset();
      qv::test::give_glyph_atlas(gpu(), *node_, c.values);
      qv::test::give_glyph_atlas(gpu(), *in_place, c.values);
      // The optionals carry each result out of the lambda that draws while the pass labels are
      // being collected.
      std::optional<qv::Result<std::vector<Rgba>>> table, in;
      const auto table_passes =
          qv::test::pass_labels([&] { table.emplace(draw(*node_, c.values, c.time_s, c.source, clock)); });
      const auto in_passes =
          qv::test::pass_labels([&] { in.emplace(draw(*in_place, c.values, c.time_s, c.source, clock)); });
      ASSERT_TRUE(table->ok()) << table->message();
      ASSERT_TRUE(in->ok()) << in->message();
      qv::test::expect_same_bits(**table, **in, c.values.dump());
      // Equal bits would prove nothing if both nodes took the same route, so the labels confirm
      // that one ran the shade pass and the other didn't.
      EXPECT_TRUE(qv::test::has_label(table_passes, "qvstudio.ascii.shade")) << c.values.dump();
      EXPECT_FALSE(qv::test::has_label(in_passes, "qvstudio.ascii.shade")) << c.values.dump();
    }
}

// Frames alternate between two pictures, so a missing or wrong history shows in the pixels. Frames
// 0 to 2 build on one another; frame 3 follows a reset.
TEST_F(AsciiNode, SmoothingMixesFramesAndResetStartsFresh) {
  const json values = with({{"temporalSmooth", 0.5}});
  const DrawnAtlas& atlas = qv::test::give_glyph_atlas(gpu(), *node_, values);
  const model::Picture other{source_pixels(size, 0.45f), size};
  auto up = qv::test::upload_half(gpu(), size, other.pixels, "test.ascii.other");
  ASSERT_TRUE(up.ok());
  std::optional<model::Picture> history;
  for (int frame = 0; frame < 4; ++frame) {
    SCOPED_TRACE(frame);
    if (frame == 3) {
      // Both sides forget together. Frame 3 shows the shifted picture right after frame 2 showed
      // the plain one, so a history that survived the reset would leave the wrong tones mixed in.
      node_->reset();
      history.reset();
    }
    const bool odd = frame % 2 == 1;
    auto got = qv::test::apply_node(gpu(), *node_, odd ? *up : sources_.at(size.width), size, values, 0, {});
    ASSERT_TRUE(got.ok()) << got.message();
    const auto want = twin(values, 0, odd ? other : pixels_.at(size.width), atlas, history);
    qv::test::expect_pixels_near(*got, want, size.width, 4e-3f, 4e-3f);
  }
}

TEST_F(AsciiNode, AtRestTheForwardPathDrawsTheInversePicture) {
  // Each move is just large enough to send the node down the forward path while leaving the glyphs
  // practically in place; a wobble speed of 0 keeps the second one from changing with time.
  for (const json& move : {json{{"scatterX", 0.0011}}, json{{"wobble", 0.002}, {"wobbleSpeed", 0}}}) {
    SCOPED_TRACE(move.dump());
    const json still = with({{"spill", 0.6}, {"scanline", 0.4}});
    const json moving = qv::js::merge(still, move);
    // One atlas serves both draws, because the added keys move glyphs without changing which
    // glyphs are drawn or how.
    qv::test::give_glyph_atlas(gpu(), *node_, still);
    auto a = draw(*node_, still, 0);
    auto b = draw(*node_, moving, 0);
    ASSERT_TRUE(a.ok()) << a.message();
    ASSERT_TRUE(b.ok()) << b.message();
    // Counts channel values, not pixels, so a pixel can add up to four. The limit of 1536 / 50
    // allows 30 of the 6144 values to be off.
    size_t off = 0;
    for (size_t i = 0; i < a->size(); ++i)
      for (size_t k = 0; k < 4; ++k) {
        // Compared premultiplied: where nothing covers the pixel its colour
        // is not part of the picture.
        const float x = (*a)[i][k] * (k < 3 ? (*a)[i][3] : 1.0f), y = (*b)[i][k] * (k < 3 ? (*b)[i][3] : 1.0f);
        // The tolerance grows with the value: at 0.5 a difference of up to 0.045 passes, at 0 only
        // 0.03.
        off += std::fabs(x - y) > 0.03f + 0.03f * std::fabs(x);
      }
    EXPECT_LE(off, a->size() / 50) << "a glyph moved by a thousandth of a pixel samples its tile a hair off";
  }
}

// The forward path against the twin: the plate, then every cell's quad
// moved by the field and sound moves, turned, shrunk and flipped, blended
// over in cell order. Tolerance as for the inverse path (the platform sin
// and cos that turn a quad differ in the last bits); pixels whose centre
// lies within a thousandth of a pixel of a quad's edge, and pixels left
// almost bare (cover below 0.01, their straight colour a quotient of values
// near zero), are skipped too, and counted.
TEST_F(AsciiNode, MovingGlyphsMatchTheCpuModel) {
  using qv::test::moves_block;
  // Like the still cases, but with an optional packed block of sound moves that travels in the
  // step clock; without one the clock carries none.
  struct Moving {
    const char* why;
    json values;
    double time_s = 0;
    std::optional<std::array<float, 68>> moves;
  };
  const std::vector<Moving> cases = {
      {"ripple turns the cells", with({{"fieldMode", "ripple"}, {"cellRotate", 1}}), 0.4},
      {"sweep with card flips and the palette", with({{"fieldMode", "sweep"}, {"cellFlip", 0.9}, {"fieldPalette", "ice"}}),
       0.7},
      {"spiral, shrinking gap and a tone pump",
       with({{"fieldMode", "spiral"}, {"fieldGap", 0.35}, {"fieldGapStyle", "both"}, {"tonePump", 0.8}}), 1.1},
      {"chladni turned, replace blend, temporal dither",
       with({{"fieldMode", "chladni"}, {"fieldBlend", "replace"}, {"cellRotate", 0.6}, {"temporalDither", 0.7}}), 0.3},
      {"interference flips over spill and scanlines",
       with({{"fieldMode", "interference"}, {"cellFlip", 0.6}, {"spill", 0.8}, {"scanline", 0.5}}), 1.6},
      {"cascade and a turned field at pixel scale 0.5",
       with({{"fieldMode", "ripple"}, {"cellRotate", 0.8}, {"cascade", 0.5}, {"__pixelScale", 0.5}}), 1.7},
      {"the settle drops the glyphs into place", with({{"fieldMode", "ripple"}, {"cellSettle", 0.6}}), 0.4},
      {"the settle alone, later in its loop", with({{"cellSettle", 0.6}}), 2.2},
      {"moves: sonar rings swell the glyphs", with({}), 0, moves_block({1, 1, 0, 0}, {{7, 2, 1, 1}, {0.25f, 0, 0, 0}})},
      {"moves: a shrink on the edges", with({}), 0, moves_block({1, 1, 1, 0}, {{6, 8, 4, 1}, {0.1f, 0, 0, 0}})},
      {"moves: sonar rings shift the glyphs", with({}), 0, moves_block({1, 1, 0, 0}, {{7, 2, 3, 1}, {0.25f, 0, 0, 0}})},
      {"moves: a shift and a swell under a turned field", with({{"fieldMode", "ripple"}, {"cellRotate", 0.5}}), 0.3,
       moves_block({2, 1, 0, 0}, {{7, 2, 3, 1}, {0.6f, 0, 0, 0}, {7, 2, 2, 1}, {0.25f, 0, 0, 0}})},
      {"scatter, wind and wobble move the glyphs", with({{"scatterY", 3}, {"windForce", 2}, {"wobble", 1.5}}), 0.4},
      {"a sideways scatter and a slanted wind at pixel scale 0.5",
       with({{"scatterX", 5}, {"windAngle", 60}, {"windForce", 3}, {"__pixelScale", 0.5}}), 0.9},
      {"field scatter walks the glyphs", with({{"fieldScatter", 0.8}}), 0.5},
      {"field scatter on a flow under a shift move", with({{"fieldMode", "flow"}, {"fieldScatter", 0.5}}), 1.7,
       moves_block({1, 1, 0, 0}, {{7, 2, 3, 1}, {0.25f, 0, 0, 0}})},
      {"sweep with truchet turns", with({{"fieldMode", "sweep"}, {"cellTruchet", 1}}), 0.4},
      {"truchet turns with a turn and the dither",
       with({{"cellTruchet", 0.6}, {"cellRotate", 0.5}, {"temporalDither", 0.5}}), 1.2},
      {"a fast wobble over a turned field",
       with({{"wobble", 2.5}, {"wobbleSpeed", 3}, {"fieldMode", "ripple"}, {"cellRotate", 0.5}}), 1.3},
  };
  for (const Moving& c : cases) {
    SCOPED_TRACE(c.why);
    node_->reset();
    const DrawnAtlas& drawn = qv::test::give_glyph_atlas(gpu(), *node_, c.values);
    qv::StepClock clock;
    clock.moves = c.moves;
    auto got = draw(*node_, c.values, c.time_s, size, clock);
    ASSERT_TRUE(got.ok()) << got.message();

    const qv::params::Params p = qv::params::Params::from_json(qv::fx::ascii::key_names, c.values);
    const qv::params::Get get(p);
    // The twin reads its moves through the same call as its other motion blocks, from the same
    // values and clock the node was given. This call can fail, so it is checked before the result
    // is used.
    auto moves = qv::motion::moves_block(get, clock, "ascii");
    ASSERT_TRUE(moves.ok()) << moves.message();
    model::Motion motion;
    // The field and the displacement take the case's time, which must equal the time passed to the
    // draw, or the two sides would show different moments of the motion.
    motion.field = qv::motion::field_motion_block(get, false, c.time_s, 0);
    motion.displace = qv::motion::displacement_block(get, false, c.time_s, 0);
    motion.moves = *moves;
    const qv::GlyphAtlas atlas = atlas_record(drawn);
    // The edge strength sits in the third value of the moves' head and also feeds the cell
    // shading, so the ascii block needs it besides the motion. The forward flag has to be set here
    // too, as it is packed into the same block.
    TwinFrame t = twin_frame(c.values, size, atlas, c.time_s, true, motion.moves.head.z);
    std::optional<model::Picture> history;
    const model::Picture& source = pixels_.at(size.width);
    const model::Grid g = twin_grid(t, source, history);
    // The scatter, wind and wobble, the field scatter and the truchet turns
    // hash with the GPU's sine; the wind and wobble turn by its sine and
    // cosine. The displacement runs in the vertex stage, which the
    // harness lacks; the fragment stage's values agree with it here.
    qv::test::GpuValues values(gpu());
    // The model runs inside settle so that its sine hashes can use values computed by the GPU. The
    // lambda only reads its captures, so running it again starts from the same inputs.
    const auto want = values.settle([&] {
      return model::forward(g, source, model::Atlas{&drawn.pixels, drawn.width, drawn.height}, t.ascii, motion);
    });
    const auto match = qv::test::expect_pixels_near(*got, want, size.width, 4e-3f, 4e-3f);
    EXPECT_LT(match.fragile, want.size() / 5) << "most pixels are compared";
    // The glyphs did leave their cells: the picture is not the still one.
    const auto still = twin(with({{"__pixelScale", c.values.value("__pixelScale", 1.0)}}), c.time_s, source, drawn, history);
    // The still picture keeps the case's pixel scale, so that a different scale alone can't pass
    // for movement. Only red is compared, and at least 77 of 1536 pixels must differ by more than
    // 0.02.
    size_t moved = 0;
    for (size_t i = 0; i < want.size(); ++i) moved += std::fabs(want[i].rgba[0] - still[i].rgba[0]) > 0.02f;
    EXPECT_GT(moved, want.size() / 20);
  }
}

// Uses a node of its own that has never been given an atlas, so the first draw reaches the error
// for a missing one.
TEST_F(AsciiNode, FramesFailUntilTheRightAtlasIsHeld) {
  auto fresh = qv::node(gpu(), "ascii");
  const json values = with({});
  auto none = draw(*fresh, values, 0);
  ASSERT_FALSE(none.ok());
  EXPECT_EQ(none.message(), "ascii: no glyph atlas (the host draws it)");

  // The atlas is drawn for one set of values and the frame asks for another. Where the two sets
  // agree, the message comes from a later check than the one for mismatched glyphs.
  struct Row {
    const char* why;
    json atlas_for;
    json frame;
    const char* message;
  };
  const Row rows[] = {
      {"another weight", with({{"glyphWeight", 700}}), with({}), "ascii: the host's atlas is for other glyphs, weight or layout"},
      {"another layout", with({}), with({{"glyphTrueShape", true}}),
       "ascii: the host's atlas is for other glyphs, weight or layout"},
      {"another ramp", with({{"customRamp", "ab"}}), with({}), "ascii: the host's atlas is for other glyphs, weight or layout"},
      {"shape matching on an atlas without shapes", with({{"glyphMatch", "shape"}}),
       with({{"glyphMatch", "shape"}}), "ascii: the host's atlas carries no glyph shapes"},
      {"moves without their block", with({}), with({{"moves", json::array({{{"kind", "lift"}}})}}),
       "ascii: sound moves are not ported"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.why);
    json request = *fresh->atlas_request(r.atlas_for);
    // Leaves the shapes out of the atlas, which the shape matching row depends on: its glyphs,
    // weight and layout all fit, so the absent shapes are what stops the frame. Erasing a key that
    // isn't there does nothing.
    request.erase("measureShapes");
    const DrawnAtlas& a = drawn_atlas(request);
    // Handing over the atlas succeeds in every row, and replaces the one from the row before; the
    // mismatch is reported only when a frame is drawn.
    ASSERT_TRUE(fresh->set_glyph_atlas(gpu(), as_bytes(a.bytes)).ok());
    auto got = draw(*fresh, r.frame, 0);
    ASSERT_FALSE(got.ok());
    EXPECT_EQ(got.message(), r.message);
  }
  // A weight of 450.4 is drawn at 450 and passes the rounded check.
  const json light = with({{"glyphWeight", 450.4}});
  qv::test::give_glyph_atlas(gpu(), *fresh, light);
  auto drawn = draw(*fresh, light, 0);
  EXPECT_TRUE(drawn.ok()) << drawn.message();
}

}  // namespace
