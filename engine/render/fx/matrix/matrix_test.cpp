/*
 * Draws a 48 by 40 picture through the matrix node on the GPU and compares it with the CPU model,
 * with another frame or with an expected message. In the model tests, `check` serves the atlas,
 * draws, packs the model's blocks from the same case values and compares pixel by pixel. The node
 * draws only while it holds an atlas for the requested glyphs and weight, so `serve_atlas` has to
 * come before `draw` unless a refusal is wanted. The flag test at the end works on shader text
 * alone and needs no device.
 */
#include "render/fx/matrix/matrix.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "plugin/pictures/atlas.h"
#include "plugin/pictures/atlas_testing.h"
#include "render/defaults/defaults.h"
#include "render/fx/matrix/matrix_model.h"
#include "render/fx/matrix/params.h"
#include "render/gpu/gpu_testing.h"
#include "render/gpu/readback.h"
#include "render/js/js.h"
#include "render/node/effect_kit.h"
#include "render/node/node_fixture.h"
#include "render/node/registry.h"
#include "render/shared/glyph_atlas/glyph_atlas.h"
#include "render/shared/motion/packing.h"
#include "matrix_shaders.h"

namespace {

using nlohmann::json;
using qv::test::half;
using qv::test::half_bytes;
using qv::fx::matrix::model::Rgba;
using qv::test::moves_block;

constexpr qv::Size size{48, 40};

std::vector<Rgba> source_pixels() {
  return qv::test::picture(size, [&](uint32_t x, uint32_t y) -> Rgba {
    const float fx = static_cast<float>(x), fy = static_cast<float>(y);
    float t = (fx + 2 * fy) / 128.0f + 0.2f;
    if (std::hypot(fx - 30.0f, fy - 14.0f) < 9.0f) t = 0.95f;
    // The last five rows are half transparent and the 5 by 5 corner at the top left is fully
    // transparent, so the comparison covers partial and zero alpha too.
    const float a = y >= 35 ? 0.5f : (x < 5 && y < 5) ? 0.0f : 1.0f;
    return {t, t * 0.8f + 0.1f, 1.0f - t, a};
  });
}

using qv::test::as_bytes;

// `over` is merged last, so a case can replace both the effect's defaults and the settings chosen
// here. Cells of 8 pixels divide the 48 by 40 picture into 6 by 5 whole cells.
json with(const json& over) {
  return qv::js::merge(qv::js::merge(qv::defaults("matrix").value_or(json::object()),
                                     {{"cellSize", 8}, {"speed", 0.6}, {"trail", 8}, {"bgOpacity", 0.3}}),
                       over);
}

// The tables fill this by position: a third value is the time, a fourth the document loop, a fifth
// the moves block. Reordering the fields would change what the rows mean.
struct Case {
  const char* why;
  json values;
  double time_s = 0.7;
  bool loop = false;
  std::optional<std::array<float, 68>> moves;
};

// `SetUp` opens the node for each test, so an atlas served in one test is not there in the next.
// The GPU draw reads `source_` and the model reads `pixels_`, so both have to hold the same
// picture.
class MatrixNode : public qv::test::NodeFixture {
 protected:
  void SetUp() override { open("matrix", source_pixels(), size); }

  // Returns the request the node makes for these values, so that `check` can fetch the same atlas
  // bytes for the model.
  json serve_atlas(const json& values) {
    qv::test::give_glyph_atlas(gpu(), *node_, values);
    return *node_->atlas_request(values);
  }

  qv::Result<std::vector<Rgba>> draw(const json& values, double time_s, const qv::StepClock& clock) {
    return qv::test::apply_node(gpu(), *node_, source_, size, values, time_s, clock);
  }

  // GPU pixels against the CPU model. Tolerance: 6e-3 absolute (times the
  // emissive gain) plus 6e-3 of the value: binary16 output, and the device
  // pow and the atlas filter's weights differ from the model's in their last
  // bits. Pixels on a decision edge are skipped.
  void check(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.why);
      const json request = serve_atlas(c.values);
      qv::StepClock clock;
      clock.moves = c.moves;
      clock.doc_loop_on = c.loop;
      // A document loop counts only with a positive length, so the switch and the length are set
      // together.
      clock.doc_loop_s = c.loop ? 4 : 0;
      auto got = draw(c.values, c.time_s, clock);
      ASSERT_TRUE(got.ok()) << got.message();

      // The model's uniforms come from the effect's own packing, so the expected picture follows
      // whatever that packs. The packed values themselves are pinned in params_test.cpp.
      const qv::params::Params p = qv::params::Params::from_json(qv::fx::matrix::key_names, c.values);
      auto moves = qv::motion::moves_block(p, clock, "matrix");
      ASSERT_TRUE(moves.ok());
      auto parts = qv::split_atlas_bytes(as_bytes(qv::test::drawn_atlas(request).bytes));
      ASSERT_TRUE(parts.ok());
      qv::fx::matrix::model::Atlas atlas{
          std::vector<uint8_t>(reinterpret_cast<const uint8_t*>(parts->body.data()),
                               reinterpret_cast<const uint8_t*>(parts->body.data()) + parts->body.size()),
          parts->width, parts->height};
      qv::fx::matrix::model::Blocks b;
      // The moves block has to be built first, because its `head.z` goes into the matrix block as
      // the moves edge.
      b.mtx = qv::fx::matrix::pack_matrix_params(
          p, size, {parts->head["cols"].get<double>(), parts->head["rows"].get<double>(),
                    static_cast<double>(parts->head["glyphs"].size())},
          clock.doc_loop_on, c.time_s, clock.doc_loop_s, moves->head.z);
      b.field = qv::motion::field_motion_block(p, clock.doc_loop_on, c.time_s, clock.doc_loop_s);
      b.moves = *moves;
      // The program follows the parameters as well as the clock: a case with `loopDuration` 3
      // takes the loop program although `c.loop` is false.
      const bool loop = qv::fx::matrix::rain_loop_is_explicit(p, clock.doc_loop_on, clock.doc_loop_s);
      auto want = qv::fx::matrix::model::draw(pixels_, size, b, atlas, loop);
      ASSERT_TRUE(want.has_value()) << "the model covers this case";

      // A gain below 1, including the 0 packed when none is given, counts as 1 here, and display
      // profile 1 adds one more. With `emissiveGain` 2.5 and no profile the absolute part is 2.5 *
      // 6e-3 = 0.015.
      const double gain = std::max(1.0, b.mtx.hdr.x) + (b.mtx.flags.w == 1 ? 1.0 : 0.0);
      int fragile = 0, marked = 0;
      for (size_t i = 0; i < want->size(); ++i) {
        if ((*want)[i].fragile) {
          ++fragile;
          continue;
        }
        // Counts the compared pixels that differ from the first one, so that two equally blank
        // pictures cannot pass.
        if ((*want)[i].rgba != (*want)[0].rgba) ++marked;
        for (size_t k = 0; k < 4; ++k) {
          const float w = (*want)[i].rgba[k];
          ASSERT_NEAR((*got)[i][k], w, gain * 6e-3 + 6e-3 * std::fabs(w))
              << "pixel (" << i % size.width << ", " << i / size.width << ") channel " << k;
        }
      }
      // Of the 1920 pixels, fewer than 480 may be skipped; otherwise the model could agree by
      // calling nearly everything fragile.
      EXPECT_LT(fragile, static_cast<int>(want->size() / 4)) << "most pixels are compared";
      EXPECT_GT(marked, 0);
    }
  }

};

TEST_F(MatrixNode, RegistryAnswersWithTheNode) {
  qv::test::expect_node_is(*node_, "matrix", 64);
  // The glyph list holds 81 entries because the 73 characters of the default set are padded to a 9
  // by 9 grid.
  const json r = *node_->atlas_request({{"weight", 1000}, {"fontFamily", ""}});
  EXPECT_EQ(r["weight"], 1000);
  EXPECT_EQ(r["fontFamily"], "JetBrains Mono, SFMono-Regular, Consolas, monospace");
  EXPECT_EQ(r["glyphs"].size(), 81u);
  EXPECT_EQ(r["tileSize"], 64);
  EXPECT_EQ(r["layout"], "center");
  EXPECT_EQ(node_->atlas_request(json::object())->at("weight"), 300);
}

TEST_F(MatrixNode, PixelsMatchTheCpuModel) {
  check({
      {"render defaults on 8-pixel cells", with({})},
      {"a padded glyph set", with({{"characterSet", "minimal"}})},
      {"custom characters", with({{"characterSet", "custom"}, {"customChars", "abc"}})},
      {"rain up", with({{"direction", "up"}})},
      {"rain left, every second stream", with({{"direction", "left"}, {"spacing", 2}})},
      {"rain right with a tone gate", with({{"direction", "right"}, {"threshold", 0.5}})},
      {"original colours", with({{"colorMode", "original"}})},
      {"multi colours under the display profile", with({{"colorMode", "multi"}, {"lookProfile", 1}})},
      {"glyph halo and gain", with({{"cellGlow", 0.8}, {"emissiveGain", 2.5}})},
      {"wandering trail, dust and speed", with({{"animate", true}, {"animAmount", 1}}), 2.3},
      {"dust in idle cells", with({{"staticDust", 0.5}, {"density", 1}})},
      {"the loop program under a document loop", with({}), 1.3, true},
      {"the loop program from loopDuration", with({{"loopDuration", 3}, {"animate", true}}), 2.1},
      {"unreadable values fall back", with({{"speed", "x"}, {"trail", "y"}, {"rainColor", 7}})},
  });
}

// The field rows are plain parameters, while the moves rows hand over a finished block through the
// step clock.
TEST_F(MatrixNode, FieldAndMovesPixelsMatchTheCpuModel) {
  check({
      {"field ripple", with({{"fieldMode", "ripple"}, {"fieldDrive", 0.5}})},
      {"field sweep, replace, shrinking gap",
       with({{"fieldMode", "sweep"}, {"fieldBlend", "replace"}, {"fieldGap", 0.4}, {"fieldGapStyle", "shrink"}})},
      {"field contour with the palette", with({{"fieldMode", "contour"}, {"fieldPalette", "ember"}})},
      {"moves: a swell of sonar rings", with({}), 0.7, false,
       moves_block({1, 1, 0, 0}, {{7, 2, 2, 1}, {0.25f, 0, 0, 0}})},
      {"moves: a lift on the edges", with({}), 0.7, false, moves_block({1, 1, 1, 0}, {{1, 8, 1, 0.9f}, {0.4f, 0, 0, 0}})},
  });
}

TEST_F(MatrixNode, LoopFramesCloseAtTheSeam) {
  serve_atlas(with({}));
  qv::StepClock loop;
  // With a 4 s loop, 0.5 s and 4.5 s are both an eighth of the way through. That fraction is exact
  // in binary, so the two frames can be compared for equality without a tolerance.
  loop.doc_loop_on = true;
  loop.doc_loop_s = 4;
  auto a = draw(with({}), 0.5, loop);
  auto b = draw(with({}), 4.5, loop);
  auto c = draw(with({}), 2.0, loop);
  ASSERT_TRUE(a.ok() && b.ok() && c.ok()) << a.message();
  EXPECT_EQ(*a, *b) << "one loop later the rain is where it was";
  EXPECT_NE(*a, *c);
  // Free running, the rain does not come back after 4 s.
  auto d = draw(with({}), 0.5, {});
  auto e = draw(with({}), 4.5, {});
  ASSERT_TRUE(d.ok() && e.ok());
  EXPECT_NE(*d, *e);
  // With the speed at 0 nothing falls, in the loop program too: within one
  // glyph churn and dust deal the picture holds still, while moving rain
  // does not.
  auto still0 = draw(with({{"speed", 0}}), 0.51, loop);
  // At speed 0 the glyphs churn 4 times a second, 16 per loop, and the dust 24 per loop. Both
  // times give churn tick 2 (2.04 and 2.16) and dust tick 3 (3.06 and 3.24). At speed 0.6 there
  // are 21 churns per loop and the tick is 2 at both times as well, so only the fall can make the
  // moving frames differ.
  auto still1 = draw(with({{"speed", 0}}), 0.54, loop);
  auto moving0 = draw(with({}), 0.51, loop);
  auto moving1 = draw(with({}), 0.54, loop);
  ASSERT_TRUE(still0.ok() && still1.ok() && moving0.ok() && moving1.ok());
  EXPECT_EQ(*still0, *still1);
  EXPECT_NE(*moving0, *moving1);
}

TEST_F(MatrixNode, AtlasChecksAndFailures) {
  // This draw has to precede the first `serve_atlas`, since the node keeps the atlas it was given.
  auto none = draw(with({}), 0, {});
  ASSERT_FALSE(none.ok());
  EXPECT_EQ(none.message(), "matrix: no glyph atlas (the host draws it)");

  serve_atlas(with({{"characterSet", "binary"}}));
  auto other = draw(with({}), 0, {});
  ASSERT_FALSE(other.ok());
  EXPECT_EQ(other.message(), "matrix: the host's atlas is for other glyphs, weight or layout");

  // A weight of 1000 asks for 1000; the picture service draws 900, which serves.
  const json heavy = with({{"weight", 1000}});
  serve_atlas(heavy);
  EXPECT_TRUE(draw(heavy, 0, {}).ok());
  // The node still holds the atlas asked for at weight 1000, so a request for 400 is refused.
  auto light = draw(with({{"weight", 400}}), 0, {});
  ASSERT_FALSE(light.ok());
  EXPECT_EQ(light.message(), "matrix: the host's atlas is for other glyphs, weight or layout");

  qv::test::expect_moves_refused(draw(with({{"moves", json::array({{{"area", "whole"}, {"mark", "lift"}}})}}), 0, {}),
                                 "matrix");

  // The default atlas has to be served again, as the one held is for the heavy weight.
  serve_atlas(with({}));
  auto at_zero = draw(with({}), 0, {});
  // A time that is not finite counts as 0 in the rain's clocks.
  auto at_nan = draw(with({}), std::numeric_limits<double>::quiet_NaN(), {});
  ASSERT_TRUE(at_zero.ok() && at_nan.ok());
  EXPECT_EQ(*at_zero, *at_nan);
}

TEST(MatrixLoopSource, FlagEdit) {
  struct Row {
    const char* text;
    const char* want;
    const char* why;
  } rows[] = {
      {"const MATRIX_LOOP_FLAG = false;", "const MATRIX_LOOP_FLAG = true;", "the plain declaration"},
      {"const MATRIX_LOOP_FLAG: bool = false;", nullptr, "the value must follow the name"},
      {"const _murv_0a1b2c3d__MATRIX_LOOP_FLAG = false ;", "const _murv_0a1b2c3d__MATRIX_LOOP_FLAG = true ;",
       "prefixed by the bundler"},
      {"let MATRIX_LOOP_FLAG = false; const MATRIX_LOOP_FLAG = false;",
       "let MATRIX_LOOP_FLAG = false; const MATRIX_LOOP_FLAG = true;", "only a const declaration counts"},
      {"nonconst MATRIX_LOOP_FLAG = false;", nullptr, "the whole word const"},
      {"const MATRIX_LOOP_FLAG = true;", nullptr, "already true"},
      {"if (MATRIX_LOOP_FLAG) {}", nullptr, "no declaration"},
  };
  for (const Row& r : rows) {
    const auto got = qv::fx::matrix::matrix_loop_source(r.text);
    // A null `want` marks a text in which no flag may be edited; the function then returns nothing
    // rather than the unchanged text.
    if (!r.want) {
      EXPECT_FALSE(got.has_value()) << r.why;
    } else {
      ASSERT_TRUE(got.has_value()) << r.why;
      EXPECT_EQ(*got, r.want) << r.why;
    }
  }
  const qv::ShaderSource* s = qv::shaders::matrix::find("fx/matrix/matrix.wgsl");
  ASSERT_NE(s, nullptr);
  // The rows above use short made-up texts; this ties the edit to the program that is really
  // bundled.
  EXPECT_TRUE(qv::fx::matrix::matrix_loop_source(s->wgsl).has_value()) << "the bundled program carries the flag";
}

}  // namespace
