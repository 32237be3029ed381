/*
 * Runs the contourMap node on the GPU and checks when it refuses to draw, which passes it draws in
 * which order, and whether its pixels agree with a CPU model. The fixture opens the node and
 * caches uploaded test pictures; a test that expects pixels must call give_atlas first, because
 * the node refuses to draw without the atlas. The pixel test takes one set of values two ways,
 * through the node and through grid, pack_map_params, instances and draw_list into the model, so
 * both ways must get the same sizes, time and moves.
 */
#include "render/fx/contour_map/contour_map.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "plugin/pictures/pictures.h"
#include "render/fx/contour_map/contour_map_model.h"
#include "render/fx/contour_map/params.h"
#include "render/fx/contour_map/pass.h"
#include "render/gpu/gpu_testing.h"
#include "render/host/host.h"
#include "render/js/js.h"
#include "render/node/effect_kit.h"
#include "render/node/node_fixture.h"
#include "render/node/registry.h"
#include "render/shared/contour_cells/contour_cells.h"
#include "render/shared/contour_cells/contour_cells_model.h"
#include "render/shared/motion/packing.h"

namespace {

using nlohmann::json;
using qv::test::half;
using Rgba = qv::test::Rgba;
namespace cm = qv::fx::contour_map;

// The fixture's draws come out at this size whatever the size of the source. With the detail of 4
// that with() sets, 64 x 48 gives a grid of 16 x 12 cells.
constexpr qv::Size size{64, 48};

// Soft hills: a slope with a bright mound, so every level crosses the
// picture; `alpha` fades the left third.
std::vector<Rgba> source_pixels(qv::Size s, float alpha) {
  return qv::test::picture(s, [&](uint32_t x, uint32_t y) -> Rgba {
    const float u = static_cast<float>(x) / s.width, v = static_cast<float>(y) / s.height;
    const float d = std::hypot(u - 0.62f, v - 0.45f);
    const float t = std::clamp(0.15f + 0.45f * u + 0.55f * std::exp(-d * d * 9.0f), 0.0f, 1.0f);
    // The bound takes columns 0 to 21 of 64, since 21 / 64 = 0.328 and 22 / 64 = 0.344. EdgeCases
    // repeats it to find the transparent pixels, so the two must change together. The colour is
    // not scaled by alpha here.
    return {t, t * 0.8f + 0.1f * v, 0.9f - 0.6f * t, u < 0.33f ? alpha : 1.0f};
  });
}

json defaults() { return qv::test::render_defaults("contourMap"); }
// The argument is merged last, so a case can replace the small sizes as well as the defaults. The
// small sizes make room for many marks: the pitch is 3 x 6 = 18, which gives 4 x 3 tiles on 64 x
// 48, where a pitch of 7 x 13 = 91 gives one.
json with(const json& over) {
  return qv::js::merge(qv::js::merge(defaults(), {{"glyphSize", 6}, {"spacing", 3}, {"detail", 4}}), over);
}

const std::string& atlas_bytes() {
  // A static local is initialised once, so the host draws the atlas on the first call and later
  // tests share the bytes. The check is an EXPECT because a failed ASSERT returns without a value,
  // which a lambda that yields a string cannot do.
  static const std::string bytes = [] {
    auto drawn = qv::pictures::host({{"fontFamily", nullptr}, {"kind", "contour.atlas"}});
    EXPECT_TRUE(drawn.ok()) << drawn.message();
    return drawn.ok() ? *drawn : std::string();
  }();
  return bytes;
}

using qv::test::as_bytes;

class ContourMapNode : public qv::test::NodeFixture {
 protected:
  void SetUp() override { open_node("contourMap"); }

  // Fills picture slot 0; the node makes a single request. A failed ASSERT leaves only this
  // helper, so the calling test still runs on.
  void give_atlas() {
    auto picture = qv::HostPicture::from_bytes(gpu(), as_bytes(atlas_bytes()));
    ASSERT_TRUE(picture.ok()) << picture.message();
    node_->use_host_picture(0, std::move(*picture));
  }

  // Uploads a picture once for each size and alpha and then reuses it. The returned reference
  // stays valid when later sources are added, because std::map does not move its elements.
  const qv::Target& source(qv::Size s, float alpha) {
    const auto k = std::make_tuple(s.width, s.height, alpha);
    auto it = sources_.find(k);
    if (it == sources_.end()) {
      auto up = qv::test::upload_half(gpu(), s, source_pixels(s, alpha), "test.contourMap.source");
      EXPECT_TRUE(up.ok()) << up.message();
      it = sources_.emplace(k, std::move(*up)).first;
    }
    return it->second;
  }

  // Only the source follows the last two arguments; the output stays at the fixed size.
  qv::Result<std::vector<Rgba>> draw(const json& values, double time_s = 0, const qv::StepClock& clock = {},
                                     qv::Size from = size, float alpha = 1.0f) {
    return qv::test::apply_node(gpu(), *node_, source(from, alpha), size, values, time_s, clock);
  }

  std::map<std::tuple<uint32_t, uint32_t, float>, qv::Target> sources_;
};

TEST_F(ContourMapNode, RegistryAnswersWithTheNode) {
  qv::test::expect_node_is(*node_, "contourMap", 61);
  qv::test::expect_host_kinds(*node_, {"contour.atlas"});
  const json values = {{"fontFamily", "Menlo"}};
  const auto requests = node_->host_requests(qv::params::Get(values), size, size);
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0], (json{{"fontFamily", "Menlo"}, {"kind", "contour.atlas"}}));
  EXPECT_EQ(defaults().size(), 27u);
}

TEST_F(ContourMapNode, TheAtlasMustBeHeld) {
  // This draw must come before give_atlas, since the node holds the picture from then on, as the
  // two later draws show.
  auto none = draw(with({}));
  ASSERT_FALSE(none.ok());
  EXPECT_EQ(none.message(), "contourMap: the contour atlas: the host has not drawn it yet");
  give_atlas();
  // Moves written as a list in the values are refused. PixelsMatchTheCpuModel hands them over
  // already packed, in the step clock.
  qv::test::expect_moves_refused(draw(with({{"moves", json::array({{{"area", "whole"}, {"mark", "lift"}}})}})),
                                 "contourMap");
  // The same node must still draw after it has refused a frame.
  auto fine = draw(with({}));
  ASSERT_TRUE(fine.ok()) << fine.message();
}

TEST(ContourMapDrawList, PassesFollowTheControls) {
  using cm::Mark;
  // The first three numbers are controls, paper is the background opacity and the last two are
  // instance counts. A control alone is not enough: ticks at 0.5 with 0 tick instances adds no
  // tick pass, and with both counts at 0 even the knockout goes. Paper at 0 erases under the
  // marks, while 0.5 and 1 paint. Either glow or a finite heroes value above 0 puts the glow pass
  // between knockout and marks.
  struct Row {
    double ticks, glow, heroes, paper, marks, tick_count;
    std::vector<Mark> want;
    const char* why;
  } rows[] = {
      {0, 0, 0, 1, 8, 4, {Mark::knockout_paint, Mark::marks}, "no ticks, no glow"},
      {0.5, 0, 0, 1, 8, 4, {Mark::ticks, Mark::knockout_paint, Mark::marks}, "ticks"},
      {0.5, 0, 0, 1, 8, 0, {Mark::knockout_paint, Mark::marks}, "no tick instances"},
      {0, 1, 0, 0, 8, 4, {Mark::knockout_erase, Mark::glow, Mark::marks}, "glow over clear paper"},
      {0, 0, 0.2, 0.5, 8, 4, {Mark::knockout_paint, Mark::glow, Mark::marks}, "heroes glow"},
      {0, 0, std::numeric_limits<double>::infinity(), 1, 8, 4, {Mark::knockout_paint, Mark::marks},
       "heroes not finite: no glow"},
      {1, 1, 1, 1, 0, 0, {}, "nothing counted"},
  };
  for (const Row& r : rows) {
    std::vector<Mark> got;
    for (const cm::Draw& d : cm::draw_list(r.ticks, r.glow, r.heroes, r.paper, r.marks, r.tick_count))
      got.push_back(d.mark);
    EXPECT_EQ(got, r.want) << r.why;
  }
}

// GPU pixels against the CPU model of the blur legs, the lines and the
// marks. Tolerance: 6e-3 absolute plus 6e-3 of the value (binary16 page;
// the GPU's linear atlas filter keeps fewer weight bits, and the field's
// mixes may round differently); marks whose placement sits on a threshold
// and pixels on a quad's edge are skipped.
TEST_F(ContourMapNode, PixelsMatchTheCpuModel) {
  struct Case {
    const char* why;
    json values;
    double time_s = 0;
    float alpha = 1.0f;
    std::optional<std::array<float, 68>> moves;
  };
  // The model gives nothing for ticks that drift, so no case may turn on both: the ticks case
  // leaves drift at its default and the drift case leaves ticks at its default.
  const std::vector<Case> cases = {
      {"render defaults", defaults()},
      {"small glyphs", with({})},
      {"arrows, boxes", with({{"charset", "arrows"}, {"boxes", 0.8}})},
      {"symbols, labels", with({{"charset", "symbols"}, {"boxes", 0}, {"labels", 3}})},
      {"mixed, big boxes", with({{"charset", "mixed"}, {"boxes", 0.5}, {"boxSize", 2}})},
      {"ticks", with({{"ticks", 1}, {"lineWidth", 2}, {"lineAlpha", 0.9}})},
      {"heroes glowing", with({{"heroes", 2}, {"glow", 0.3}, {"emissiveGain", 2}})},
      {"clear paper erases under marks", with({{"backgroundOpacity", 0}})},
      {"many thin lines", with({{"bands", 20}, {"multi", 9}, {"tight", 0.5}, {"smooth", 1}})},
      {"drift marches and blinks", with({{"drift", 1}, {"heroes", 1}, {"driftSpeed", 2}}), 1.3},
      {"faded left third", with({}), 0, 0.02f},
      {"unreadable values", with({{"detail", "x"}, {"foreground", 5}, {"smooth", nullptr}, {"lineAlpha", "half"}})},
      {"moves: a lift of sonar rings", with({}), 0, 1.0f,
       qv::test::moves_block({1, 1, 0, 0}, {{7, 2, 1, 1}, {0.25f, 0, 0, 0}})},
      {"moves with edges", with({}), 0, 1.0f, qv::test::moves_block({1, 1, 1, 0}, {{7, 2, 1, 2}, {0.25f, 0, 0, 0}})},
  };
  give_atlas();
  auto split = qv::pictures::split_part(atlas_bytes());
  ASSERT_TRUE(split.ok()) << split.message();
  const auto* body = reinterpret_cast<const uint8_t*>(split->texels.data());
  // The atlas view below keeps a pointer to this vector, so the vector has to live until the last
  // case has been drawn.
  const std::vector<uint8_t> atlas_px(body, body + split->texels.size());
  const cm::model::Atlas atlas{&atlas_px, split->head["width"].get<uint32_t>(), split->head["height"].get<uint32_t>()};
  size_t compared = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    qv::StepClock clock;
    clock.moves = c.moves;
    auto got = draw(c.values, c.time_s, clock, size, c.alpha);
    ASSERT_TRUE(got.ok()) << got.message();

    const qv::params::Params p = qv::params::Params::from_json(cm::key_names, c.values);
    auto moves = qv::motion::moves_block(p, clock, "contourMap");
    ASSERT_TRUE(moves.ok());
    // These columns and rows must equal those packed into the block below, because the cells and
    // the blurred field are bare vectors that do not carry their own shape.
    const cm::Grid g = cm::grid(p, size, size);
    const uint32_t cols = static_cast<uint32_t>(g.cols), rows = static_cast<uint32_t>(g.rows);
    cm::Blocks b;
    b.map = cm::pack_map_params(p, size, false, 0, 6, 6, size, c.time_s);
    // pack_map_params leaves this flag at 0, so it is copied from the head of the moves block, and
    // only after the packing, which would overwrite it.
    b.map.flags.z = moves->head.z;
    b.moves = *moves;
    const auto n = cm::instances(p, size);
    // For ticks and glow a value that is not finite counts as 0, which leaves their pass out. The
    // heroes value goes to draw_list as read, since that function deals with infinity itself.
    const auto number = [&](qv::params::Key k) {
      const double v = qv::js::number(p.at(k));
      return std::isfinite(v) ? v : 0.0;
    };
    const auto list = cm::draw_list(number(cm::key("ticks")), number(cm::key("glow")),
                                    qv::js::number(p.at(cm::key("heroes"))), b.map.bg.w, n.marks, n.ticks);
    const auto px = source_pixels(size, c.alpha);
    // The model's stages depend on each other in this order: source pixels to cells, cells through
    // the blur to the field, then the page from the field, the atlas and the draw list.
    const auto cells = qv::shared::model::contour_cells(px, size, cols, rows);
    const auto field = cm::model::blur(cells, cols, rows, static_cast<float>(cm::smoothing(p)));
    auto want = cm::model::draw(px, size, field, atlas, b, list);
    // An ASSERT, because the value is dereferenced just below.
    ASSERT_TRUE(want.has_value()) << "the model covers this case";
    const auto match = qv::test::expect_pixels_near(*got, *want, size.width, 6e-3f, 6e-3f);
    // The page has 64 x 48 = 3072 pixels, so a case fails from 614 fragile ones on. Without this
    // limit a case could pass with nearly all its pixels skipped.
    EXPECT_LT(match.fragile, want->size() / 5) << "most pixels are compared";
    compared += match.compared;
  }
  EXPECT_GT(compared, 0u);
}

TEST_F(ContourMapNode, EdgeCases) {
  give_atlas();
  // A fully transparent source draws nothing, not even paper.
  auto clear = draw(with({}), 0, {}, size, 0.0f);
  ASSERT_TRUE(clear.ok()) << clear.message();
  for (size_t i = 0; i < clear->size(); ++i) {
    const uint32_t x = static_cast<uint32_t>(i % size.width);
    // Only the columns that source_pixels made transparent are checked.
    if (static_cast<float>(x) / size.width < 0.33f) {
      ASSERT_EQ((*clear)[i], (Rgba{0, 0, 0, 0})) << i;
    }
  }
  // The canvas page draws a source of another size; its marks still land.
  auto canvas = draw(with({{"__pixelScale", 0.5}, {"glyphSize", 6}}), 0, {}, {128, 96});
  // The sizes differ here, so the cell of 4 output pixels counts as 4 / 0.5 = 8 source pixels, and
  // 128 x 96 still gives 16 x 12 cells.
  ASSERT_TRUE(canvas.ok()) << canvas.message();
  auto raster = draw(with({}));
  ASSERT_TRUE(raster.ok());
  size_t ink = 0;
  // The first pixel stands for the paper, and a pixel whose red is more than 0.02 away from it
  // counts as ink.
  for (const Rgba& v : *canvas) ink += std::fabs(v[0] - (*canvas)[0][0]) > 0.02f;
  EXPECT_GT(ink, 0u) << "lines and marks differ from the paper";
  // The loop closes and a time that is not finite counts as 0.
  const json drifting = with({{"drift", 1}, {"heroes", 1}, {"loopDuration", 2}});
  // At speed 1 the 2 s loop holds max(1, floor(0.4 + 0.5)) = 1 march. The count is whole, so time
  // 2 must land on the very pixels of time 0, which is why the comparisons below allow no
  // tolerance.
  auto start = draw(drifting, 0);
  auto seam = draw(drifting, 2);
  auto mid = draw(drifting, 0.7);
  auto nan = draw(drifting, std::numeric_limits<double>::quiet_NaN());
  ASSERT_TRUE(start.ok() && seam.ok() && mid.ok() && nan.ok());
  EXPECT_EQ(*seam, *start);
  EXPECT_EQ(*nan, *start);
  EXPECT_NE(*mid, *start) << "marks march within the loop";
}

}  // namespace
