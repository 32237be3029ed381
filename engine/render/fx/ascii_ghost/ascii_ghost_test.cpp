/*
 * Runs the effect on a small synthetic picture and checks it in three ways: against expected
 * properties of single layers, against the CPU model, and with the table route against the
 * in-place route. The fixture opens the node and loads the sources once per test. A glyph atlas
 * fitting the parameters must be given before a draw can succeed, so tests that change the charset
 * set a new one. Cell size is reduced to 6 in most cases so that the tiny picture still holds
 * several cells.
 */
#include "render/fx/ascii_ghost/ascii_ghost.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "plugin/pictures/atlas.h"
#include "plugin/pictures/atlas_testing.h"
#include "render/defaults/defaults.h"
#include "render/fx/ascii_ghost/ascii_ghost_model.h"
#include "render/fx/ascii_ghost/params.h"
#include "render/shared/glyph_atlas/glyph_atlas.h"
#include "render/shared/motion/packing.h"
#include "render/gpu/gpu_testing.h"
#include "render/js/js.h"
#include "render/node/effect_kit.h"
#include "render/node/node_fixture.h"
#include "render/node/registry.h"

namespace {

using nlohmann::json;
using qv::test::half;
using Rgba = qv::test::Rgba;

// With cell 6 at pixel scale 1 this makes 8 columns (32 / 3.72, rounded down) and 4 rows.
constexpr qv::Size size{32, 24};

// A diagonal ramp from 0 to 1 (the far corner is 31 + 23 = 54) gives the cells a spread of tones.
// The bright disc around (20, 10) adds a hard edge, and the clear 2 x 2 corner exercises the
// empty-pixel path.
std::vector<Rgba> source_pixels(float alpha) {
  return qv::test::picture(size, [&](uint32_t x, uint32_t y) -> Rgba {
    float t = static_cast<float>(x + y) / 54.0f;
    if (std::hypot(static_cast<float>(x) - 20.0f, static_cast<float>(y) - 10.0f) < 6.0f) t = 0.95f;
    const float a = (x < 2 && y < 2) ? 0.0f : alpha;
    return {t, t * 0.7f + 0.1f, 1.0f - t, a};
  });
}

json defaults() { return qv::test::render_defaults("asciiGhost"); }
// The override is merged last, so a case can still set its own cell.
json with(const json& over) { return qv::js::merge(qv::js::merge(defaults(), {{"cell", 6}}), over); }

using qv::test::as_bytes;

class AsciiGhostNode : public qv::test::NodeFixture {
 protected:
  void SetUp() override {
    open_node("asciiGhost");
    // The sources are keyed by their exact float alpha, so a test must ask with the same literal,
    // 1.0f or 0.2f; at() throws for another value.
    for (float a : {1.0f, 0.2f}) load(sources_[a], source_pixels(a), size);
  }

  void give_atlas(const json& values) {
    // The atlas is drawn from the node's own request, so it fits the charset in these values;
    // values with another charset need another call.
    auto set = node_->set_glyph_atlas(gpu(), as_bytes(qv::test::drawn_atlas(*node_->atlas_request(values)).bytes));
    ASSERT_TRUE(set.ok()) << set.message();
  }

  qv::Result<std::vector<Rgba>> draw(const json& values, double time_s = 0, const qv::StepClock& clock = {},
                                     float alpha = 1.0f) {
    return qv::test::apply_node(gpu(), *node_, sources_.at(alpha), size, values, time_s, clock);
  }

  std::map<float, qv::Target> sources_;
};

TEST_F(AsciiGhostNode, RegistryAnswersWithTheNode) {
  qv::test::expect_node_is(*node_, "asciiGhost", 57);
  const auto request = node_->atlas_request(defaults());
  ASSERT_TRUE(request.has_value());
  EXPECT_EQ((*request)["glyphs"], json({".", ".", ".", ":", "-", "=", "+", "%", "@", "@"}));
  EXPECT_EQ((*request)["fontFamily"], "JetBrains Mono, Space Mono, ui-monospace, monospace");
  EXPECT_EQ((*request)["weight"], 400);
}

TEST_F(AsciiGhostNode, TheHostsAtlasMustMatchTheParameters) {
  // Must run before any atlas is set, as the missing atlas is the error under test.
  auto none = draw(with({}));
  ASSERT_FALSE(none.ok());
  EXPECT_EQ(none.message(), "asciiGhost: no glyph atlas (the host draws it)");
  json request = *node_->atlas_request(with({}));
  for (const auto& [key, value] : {std::pair<const char*, json>{"weight", 700}, {"layout", "stretch"},
                                   {"glyphs", json::array({".", "+"})}}) {
    // One key is changed at a time, so each of the three comparisons in draw_frame is shown to
    // refuse by itself. Setting the atlas succeeds; the draw is what fails.
    json other = request;
    other[key] = value;
    ASSERT_TRUE(node_->set_glyph_atlas(gpu(), as_bytes(qv::test::drawn_atlas(other).bytes)).ok()) << key;
    auto failed = draw(with({}));
    ASSERT_FALSE(failed.ok()) << key;
    EXPECT_EQ(failed.message(), "asciiGhost: the host's atlas is for other glyphs, weight or layout") << key;
  }
  // A fitting atlas goes in first, so the refusal that follows comes from the moves parameter and
  // not from the atlas check.
  give_atlas(with({}));
  qv::test::expect_moves_refused(draw(with({{"moves", json::array({{{"area", "whole"}, {"mark", "lift"}}})}})),
                                 "asciiGhost");
}

TEST_F(AsciiGhostNode, Layers) {
  give_atlas(with({}));
  auto base = draw(with({}));
  ASSERT_TRUE(base.ok()) << base.message();
  // Pixel 0 lies in the clear corner of the source.
  EXPECT_EQ((*base)[0], (Rgba{0, 0, 0, 0})) << "an uncovered pixel is empty, plate included";
  for (const Rgba& p : *base)
    for (float v : p) ASSERT_TRUE(std::isfinite(v));

  // Only the plate: no photo, no bloom, no type.
  auto plate = draw(with({{"photo", 0}, {"bloom", 0}, {"text", 0}, {"background", "#ff0000"}}));
  ASSERT_TRUE(plate.ok());
  // Index 40 is column 8 of row 1, outside the clear corner. Pure red reads the same in linear and
  // display values, so the check needs no conversion.
  EXPECT_NEAR((*plate)[40][0], 1, 1e-3);
  EXPECT_NEAR((*plate)[40][1], 0, 1e-3);
  EXPECT_NEAR((*plate)[40][3], 1, 1e-3);
  // Transparent drops the plate: nothing left to draw.
  auto clear = draw(with({{"photo", 0}, {"bloom", 0}, {"text", 0}, {"transparent", true}}));
  ASSERT_TRUE(clear.ok());
  for (const Rgba& p : *clear) ASSERT_EQ(p[3], 0);
  // The photo alone keeps the picture's layout: brighter where the picture is.
  auto photo = draw(with({{"photo", 1}, {"bloom", 0}, {"text", 0}, {"saturation", 1}, {"contrast", 1}}));
  ASSERT_TRUE(photo.ok());
  // The centre of the disc, at column 20 of row 10. Full photo opacity hides the plate, and
  // saturation and contrast of 1 change nothing, so the source's 0.95 should come through at half
  // precision.
  EXPECT_NEAR((*photo)[10 * size.width + 20][0], half(0.95f), 2e-3) << "inside the disc";
  // Type adds ink on top of the photo.
  auto typed = draw(with({{"photo", 1}, {"bloom", 0}, {"saturation", 1}, {"contrast", 1}}));
  ASSERT_TRUE(typed.ok());
  EXPECT_NE(*typed, *photo);
  // Blend false lays the glyphs over instead of adding them.
  auto over = draw(with({{"blend", false}}));
  ASSERT_TRUE(over.ok());
  EXPECT_NE(*over, *base);
  // Cells whose reduced alpha is below 80/255 type nothing.
  auto faint = draw(with({{"photo", 0}, {"bloom", 0}}), 0, {}, 0.2f);
  auto faint_plate = draw(with({{"photo", 0}, {"bloom", 0}, {"text", 0}}), 0, {}, 0.2f);
  ASSERT_TRUE(faint.ok() && faint_plate.ok());
  // Alpha 0.2 is under the cell limit of 80/255 (about 0.31) but over the pixel limit of 10/255
  // (about 0.04). The plate is therefore still drawn, and the comparison is not between two empty
  // pictures.
  EXPECT_EQ(*faint, *faint_plate);
}

TEST_F(AsciiGhostNode, GlowAndBlink) {
  give_atlas(with({}));
  auto fourteen = draw(with({{"glow", 14}}));
  auto word = draw(with({{"glow", "wide"}}));
  // Zero glow falls to the tiny sigma floor instead of the fallback of 14, so it must differ from
  // both pictures above.
  auto none = draw(with({{"glow", 0}}));
  ASSERT_TRUE(fourteen.ok() && word.ok() && none.ok());
  EXPECT_EQ(*word, *fourteen) << "glow not a number is 14";
  EXPECT_NE(*none, *fourteen);

  // Speed 3 over a loop of 2 seconds makes six whole ticks, and drift 1.5 is the top of its range,
  // so up to 0.375 of the hashes blink.
  const json blinking = with({{"drift", 1.5}, {"driftSpeed", 3}, {"loopDuration", 2}});
  auto start = draw(blinking, 0);
  auto seam = draw(blinking, 2);
  auto mid = draw(blinking, 0.7);
  // A time that is not a number must draw as time 0.
  auto nan = draw(blinking, std::numeric_limits<double>::quiet_NaN());
  ASSERT_TRUE(start.ok() && seam.ok() && mid.ok() && nan.ok());
  EXPECT_EQ(*seam, *start) << "the loop closes";
  EXPECT_EQ(*nan, *start);
  EXPECT_NE(*mid, *start) << "cells blink within the loop";
}

// GPU pixels against the CPU model of the cells and the composition, the
// bloom off. Tolerance: 4e-3 absolute plus 4e-3 of the value (binary16
// output; the platform pow, sin and sRGB curve differ in the last float
// bits, and the GPU's linear atlas filter keeps fewer weight bits).
TEST_F(AsciiGhostNode, PixelsMatchTheCpuModel) {
  using Case = qv::test::EffectCase;
  // The model gives nothing when the bloom opacity is above 0, so each case merges this in.
  const json flat = {{"bloom", 0}};
  // The cases steer the model down its separate branches: both kinds of blending, the ramps,
  // display values with gain, thinning, blink, field and moves. Where a case has a third value it
  // is the time in seconds, which matters to the moving ones.
  const std::vector<Case> cases = {
      {"render defaults without the bloom", qv::js::merge(defaults(), flat)},
      {"small cells", with(flat)},
      {"classic ramp, laid over", with(qv::js::merge(flat, {{"charset", "classic"}, {"blend", false}}))},
      {"blocks ramp on a transparent layer", with(qv::js::merge(flat, {{"charset", "blocks"}, {"transparent", true}}))},
      {"display-referred with gain", with(qv::js::merge(flat, {{"lookProfile", 1}, {"emissiveGain", 3}}))},
      {"exposure, rhythm and lift", with(qv::js::merge(flat, {{"exposure", 0.5}, {"rhythm", 1}, {"colorBoost", 0.8},
                                                               {"inkFloor", 0.9}}))},
      {"photo filters", with(qv::js::merge(flat, {{"photo", 1}, {"saturation", 0.3}, {"contrast", 2}}))},
      {"blink", with(qv::js::merge(flat, {{"drift", 1.5}, {"driftSpeed", 2}})), 1.3},
      {"field ripple with the palette", with(qv::js::merge(flat, {{"fieldMode", "ripple"}, {"fieldPalette", "ember"}})), 0.6},
      {"field sweep, replace, gap", with(qv::js::merge(flat, {{"fieldMode", "sweep"}, {"fieldBlend", "replace"},
                                                               {"fieldGap", 0.3}, {"fieldGapStyle", "both"}})), 1.1},
      {"moves: a lift of sonar rings", with(flat), 0, qv::test::moves_block({1, 1, 0, 0}, {{7, 2, 1, 1}, {0.25f, 0, 0, 0}})},
  };
  // The same pixels as the alpha 1 target, since the model reads them from memory and the node
  // from the texture.
  const auto px = source_pixels(1.0f);
  // Set by prepare and read by the model's callback, so prepare has to run first for each case. It
  // points at the drawn atlas, which must stay alive until the callback is done.
  const qv::test::DrawnAtlas* atlas = nullptr;
  const auto prepare = [&](const Case& c) -> const qv::Target& {
    atlas = &qv::test::drawn_atlas(*node_->atlas_request(c.values));
    EXPECT_TRUE(node_->set_glyph_atlas(gpu(), as_bytes(atlas->bytes)).ok());
    return sources_.at(1.0f);
  };
  qv::test::expect_cases_match_twin(
      gpu(), *node_, prepare, size, cases, {4e-3f, 4e-3f, size.width * size.height / 6}, [&](const auto& in) {
        qv::fx::ascii_ghost::Blocks b;
        // Packed with the node's own function, so this test compares the drawing and not the
        // packing. The atlas grid is 4 columns by 3 rows with 10 glyphs, one per ramp entry.
        // Source and output sizes are equal, as in the node's draw.
        b.ag = qv::fx::ascii_ghost::pack(in.params, size, {4, 3, 10}, false, size, in.start.time_s, 0);
        b.moves = in.start.moves;
        b.field = in.start.field;
        // A view on the atlas pixels, not a copy.
        const qv::fx::ascii_ghost::model::Atlas a{&atlas->pixels, atlas->width, atlas->height};
        return qv::fx::ascii_ghost::model::draw(px, size, a, b);
      });
}

// Each cell's glyph is worked out once into a table; the table's pixels are
// those of the composition that works every cell out in place, bit for bit.
// Worked out in place, a still glyph's whole window of cells is walked, so
// the walk the table's still glyphs skip is checked too.
TEST_F(AsciiGhostNode, TheTableOfCellsDrawsTheInPlacePixels) {
  auto in_place = qv::fx::ascii_ghost::node_in_place(gpu());
  // Bloom, scatter and shift moves can appear here although the model does not cover them, because
  // two nodes are compared with each other. In the last case text 4 drives alpha into its cap, and
  // cell 7 stays above the minimum of 4 x 1.5 = 6.
  const std::vector<std::pair<json, double>> cases = {
      {defaults(), 0},
      {with({{"charset", "classic"}, {"blend", false}, {"rhythm", 1}}), 0},
      {with({{"drift", 1.5}, {"driftSpeed", 2}, {"lookProfile", 1}, {"emissiveGain", 3}}), 1.3},
      {with({{"fieldMode", "sweep"}, {"fieldBlend", "replace"}, {"fieldGap", 0.3}, {"fieldGapStyle", "both"},
             {"fieldScatter", 0.6}, {"fieldPalette", "ember"}}),
       1.1},
      {with({{"cell", 7}, {"charset", "blocks"}, {"text", 4}, {"__pixelScale", 1.5}}), 0},
  };
  const auto shift = qv::test::moves_block({1, 1, 0, 0}, {{7, 2, 3, 1}, {0.6f, 0, 0, 0}});
  // Each case runs at rest and under the shifting moves, so glyphs that leave their own cell are
  // compared too.
  for (const auto& clock : {qv::StepClock{}, qv::test::clock_of(shift)})
    for (const auto& [values, time_s] : cases) {
      // The charset differs between cases, so both nodes get a new atlas each time.
      const auto& atlas = qv::test::drawn_atlas(*node_->atlas_request(values));
      ASSERT_TRUE(node_->set_glyph_atlas(gpu(), as_bytes(atlas.bytes)).ok());
      ASSERT_TRUE(in_place->set_glyph_atlas(gpu(), as_bytes(atlas.bytes)).ok());
      // Optionals, because the results are produced inside the callbacks that record the pass
      // labels.
      std::optional<qv::Result<std::vector<Rgba>>> table, in;
      const auto table_passes = qv::test::pass_labels([&] { table.emplace(draw(values, time_s, clock)); });
      const auto in_passes = qv::test::pass_labels([&] {
        in.emplace(qv::test::apply_node(gpu(), *in_place, sources_.at(1.0f), size, values, time_s, clock));
      });
      ASSERT_TRUE(table->ok()) << table->message();
      ASSERT_TRUE(in->ok()) << in->message();
      qv::test::expect_same_bits(**table, **in, values.dump());
      // Equal pixels would prove little if both nodes took the same route; the labels show that
      // one ran the table pass and the other did not.
      EXPECT_TRUE(qv::test::has_label(table_passes, "qvstudio.asciiGhost.table")) << values.dump();
      EXPECT_FALSE(qv::test::has_label(in_passes, "qvstudio.asciiGhost.table")) << values.dump();
    }
}

TEST_F(AsciiGhostNode, FieldAndMovesChangeTheType) {
  give_atlas(with({}));
  auto rest = draw(with({}));
  ASSERT_TRUE(rest.ok());
  // The time is away from 0 so that the field is caught in motion.
  auto field = draw(with({{"fieldMode", "ripple"}, {"fieldPalette", "ember"}}), 0.5);
  ASSERT_TRUE(field.ok()) << field.message();
  EXPECT_NE(*field, *rest);
  qv::StepClock clock;
  // These moves arrive through the clock, which the node accepts, unlike the moves parameter
  // refused in the atlas test.
  clock.moves = qv::test::moves_block({1, 1, 0, 0}, {{7, 2, 2, 1}, {0.25f, 0, 0, 0}});
  auto moved = draw(with({}), 0, clock);
  ASSERT_TRUE(moved.ok()) << moved.message();
  EXPECT_NE(*moved, *rest);
}

}  // namespace
