#include "render/fx/ember_veil/ember_veil.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "render/fx/ember_veil/ember_veil_model.h"
#include "render/fx/ember_veil/ember_veil_testing.h"
#include "render/fx/ember_veil/params.h"
#include "render/gpu/gpu_testing.h"
#include "render/node/effect_kit.h"
#include "render/node/effect_testing.h"
#include "render/node/program.h"
#include "render/shaderc/bundle.h"

namespace {

using nlohmann::json;
using Rgba = std::array<float, 4>;
using Case = qv::test::EffectCase;

constexpr qv::Size size{40, 32};

json with(const json& over) { return qv::test::render_defaults("emberVeil", over); }

// A render's fault, "" when it rendered.
template <class R>
std::string fault(const R& r) {
  return r.ok() ? std::string() : r.message();
}

// A render's pixels as bits, so that NaNs compare too.
std::vector<uint32_t> bits(const std::vector<Rgba>& px) {
  std::vector<uint32_t> out(px.size() * 4);
  std::memcpy(out.data(), px.data(), out.size() * 4);
  return out;
}

// Every occurrence of `from` in a program's text replaced by `to`; `hits`
// counts the programs that held it.
qv::ProgramEdit replace_all(std::string from, std::string to, int& hits) {
  return [from = std::move(from), to = std::move(to), &hits](std::string_view text) {
    std::string out(text);
    bool hit = false;
    for (size_t at = out.find(from); at != std::string::npos; at = out.find(from, at + to.size())) {
      out.replace(at, from.size(), to);
      hit = true;
    }
    hits += hit;
    return out;
  };
}

// The hills at `at` with columns and rows of the values whose mixes need
// the centre shortcuts' guards: -0 (a mix by 0 can give +0), infinities and
// NaN (a mix gives NaN), and the ends of binary16 (its largest, least
// normal and least subnormal). The looks read binary16 pictures, so no
// texel is finite past 65504.
qv::Result<qv::Target> edge_picture(qv::Gpu& gpu, qv::Size at) {
  const float inf = std::numeric_limits<float>::infinity();
  const float edges[] = {-0.0f,    0.0f,     inf,     -inf,     std::numeric_limits<float>::quiet_NaN(),
                         65504.0f, -65504.0f, 0x1p-14f, 0x1p-24f, -0x1p-24f};
  constexpr size_t n = sizeof(edges) / sizeof(edges[0]);
  std::vector<Rgba> px = qv::test::hills_picture(at);
  for (uint32_t y = 0; y < at.height; ++y)
    for (uint32_t x = 0; x < at.width; ++x) {
      Rgba& p = px[size_t{y} * at.width + x];
      if (x % 3 == 1) p = {edges[x % n], edges[(x + 1) % n], edges[(x + 2) % n], p[3]};
      if (y % 3 == 2) p = {edges[y % n], p[1], edges[(y + 5) % n], edges[(y + 3) % n]};
    }
  return qv::test::upload_half(gpu, at, px, "test.emberVeil.edges");
}

class EmberVeilNode : public qv::test::GpuTest {
 protected:
  void SetUp() override {
    auto up = qv::test::upload_half(gpu(), size, picture_, "test.emberVeil.source");
    ASSERT_TRUE(up.ok()) << up.message();
    source_ = *up;
    node_ = qv::fx::ember_veil::node(gpu());
  }

  // GPU pixels against the CPU twin. Tolerance: 2e-3 absolute plus 2e-3 of
  // the value, a few binary16 steps (the platform pow, exp, sine and
  // smoothstep in the twin; lavapipe agrees to one step). A light born on a
  // hair marks the whole picture fragile, so a case may skip none. At
  // another size than the test's the hills picture is drawn at that size.
  void check(const std::vector<Case>& cases, qv::Size at = size) {
    std::optional<qv::Target> other;
    std::vector<Rgba> other_picture;
    if (at != size) {
      other_picture = qv::test::hills_picture(at);
      auto up = qv::test::upload_half(gpu(), at, other_picture, "test.emberVeil.source");
      ASSERT_TRUE(up.ok()) << up.message();
      other = *up;
    }
    const std::vector<Rgba>& picture = other ? other_picture : picture_;
    qv::test::expect_cases_match_twin(gpu(), *node_, other ? *other : *source_, at, cases, {2e-3f, 2e-3f, 1},
                                      [&](const auto& in) -> std::optional<std::vector<qv::test::twin::Pixel>> {
                                        const auto b = qv::fx::ember_veil::pack_params(in.params, at, in.start.loop);
                                        return qv::fx::ember_veil::model::draw(picture, at, b);
                                      });
  }

  std::vector<Rgba> picture_ = qv::test::hills_picture(size);
  std::optional<qv::Target> source_;
  std::unique_ptr<qv::Node> node_;
};

TEST_F(EmberVeilNode, PixelsMatchTheTwin) {
  check({
      {"the render defaults", with({}), 0.7},
      {"the empty object", json::object(), 2.2},
      {"every zone, full coverage, small cells", with({{"zoneShadows", "1"}, {"zoneEdges", true}, {"coverage", 1}, {"cell", 6}}), 1.3},
      {"no coverage: the backdrop alone", with({{"coverage", 0}}), 0.4},
      {"no zones: the backdrop alone", with({{"zoneMidtones", false}, {"zoneHighlights", 0}}), 0.4},
      {"transparent: alpha from the lights", with({{"transparent", true}, {"grain", 0}}), 0.9},
      {"hot gain, three-digit colours", with({{"emissiveGain", 2.5}, {"glowColor", "#4af"}, {"coreColor", "fff"}}), 3.1},
      {"no gain: the plate where lights shine", with({{"emissiveGain", 0}}), 0.9},
      {"still, wide weave and twinkle", with({{"animate", false}, {"weave", 1.5}, {"twinkle", 0.5}, {"drift", 0}}), 5.0},
      {"big soft lights, fast flicker", with({{"size", 8}, {"aspect", 1}, {"softness", 0.3}, {"flickerSpeed", 4}}), 1.7},
      {"unreadable values take their fallbacks",
       with({{"cell", "x"}, {"size", json::object()}, {"glowColor", "ember"}, {"bloomSize", nullptr}}), 0.3},
      {"pixel scale 0.5: four looks a pixel, grain per document pixel", with({{"__pixelScale", 0.5}}), 0.7},
      {"pixel scale 2: wider cells and glow", with({{"__pixelScale", 2}}), 0.7},
  });
  // Odd and taller than wide: the rows' steps past the last column, read
  // from the axes table at scale 1 and worked out per sub-sample below it.
  check({{"17 x 41 output", with({}), 0.7},
         {"17 x 41 output, pixel scale 0.7: four looks a pixel", with({{"__pixelScale", 0.7}}), 0.7}},
        {17, 41});
}

// The backdrop reads the layer's picture when the step carries one; the
// lights are still born from the source's tones.
TEST_F(EmberVeilNode, TheBackdropReadsTheLayerPicture) {
  struct LayerCase {
    const char* why;
    json values;
    double time_s = 0;
    std::optional<qv::Target> picture;
  };
  const std::vector<Rgba> layer = qv::test::picture(size, [](uint32_t x, uint32_t y) -> Rgba {
    return {0.2f + 0.02f * static_cast<float>(y % 8), 0.6f, 0.1f, x < 6 ? 0.0f : 1.0f};
  });
  auto up = qv::test::upload_half(gpu(), size, layer, "test.emberVeil.layer");
  ASSERT_TRUE(up.ok()) << up.message();
  const std::vector<LayerCase> cases = {{"a green layer, uncovered on the left", with({}), 0.8, *up}};
  qv::test::expect_cases_match_twin(gpu(), *node_, *source_, size, cases, {2e-3f, 2e-3f, 1}, [&](const auto& in) {
    const auto b = qv::fx::ember_veil::pack_params(in.params, size, in.start.loop);
    return std::optional(qv::fx::ember_veil::model::draw(picture_, size, b, &layer));
  });
}

TEST_F(EmberVeilNode, StillFramesDoNotChangeOverTime) {
  const json v = with({{"animate", false}});
  auto a = qv::test::apply_node(gpu(), *node_, *source_, size, v, 0.3, {});
  auto b = qv::test::apply_node(gpu(), *node_, *source_, size, v, 4.1, {});
  auto moving = qv::test::apply_node(gpu(), *node_, *source_, size, with({}), 4.1, {});
  ASSERT_TRUE(a.ok() && b.ok() && moving.ok());
  EXPECT_EQ(*a, *b);
  EXPECT_NE(*a, *moving) << "animated, the lights and grain move";
}

// Output sizes and scales that change between frames remake the targets
// (the glow rows' stand-in and back); every frame is finite. A negative
// pixel scale still takes one look a pixel, not none.
TEST_F(EmberVeilNode, OutputSizesChangeBetweenFrames) {
  struct Row {
    const char* why;
    qv::Size size;
    json values;
  };
  const Row rows[] = {
      {"a 1 x 1 output", {1, 1}, with({})},
      {"a smaller output", {24, 16}, with({})},
      {"the test size again", size, with({})},
      {"a negative pixel scale", size, with({{"__pixelScale", -0.5}})},
      {"the glow rows' stand-in", size, with({{"__pixelScale", 0.5}})},
      {"the rows remade", size, with({})},
  };
  for (const Row& r : rows) {
    auto got = qv::test::apply_node(gpu(), *node_, *source_, r.size, r.values, 0.5, {});
    ASSERT_TRUE(got.ok()) << r.why << ": " << got.message();
    EXPECT_EQ(got->size(), static_cast<size_t>(r.size.width) * r.size.height) << r.why;
    size_t unfinite = 0;
    for (const Rgba& px : *got)
      for (float c : px) unfinite += !std::isfinite(c);
    EXPECT_EQ(unfinite, 0u) << r.why;
  }
}

// With live sound moves the composite goes through the moves post: a lift
// of the highlights on a black source answers nothing, so the frame is the
// one without moves (the lights are born in the shadows here); a lift of
// the whole picture brightens it. A block whose enabled amount is 0 is not
// live: the composite draws the output itself.
TEST_F(EmberVeilNode, SoundMovesGoThroughTheMovesPost) {
  const std::vector<Rgba> black = qv::test::picture(size, [](uint32_t, uint32_t) -> Rgba { return {0, 0, 0, 1}; });
  auto dark = qv::test::upload_half(gpu(), size, black, "test.emberVeil.black");
  ASSERT_TRUE(dark.ok()) << dark.message();
  const json shadows = with({{"zoneShadows", true}});
  const float hit = 10000 + 100 * 1024 + 1023;
  auto plain_dark = qv::test::apply_node(gpu(), *node_, *dark, size, shadows, 1.1, {});
  auto none = qv::test::apply_node(gpu(), *node_, *dark, size, shadows, 1.1,
                                   qv::test::clock_of(qv::test::moves_block({1, 1, 0, 0}, {{1, 1, 1, 1}, {0, hit, 3, 3}})));
  ASSERT_TRUE(plain_dark.ok() && none.ok());
  size_t lit = 0;
  for (size_t i = 0; i < plain_dark->size(); ++i) {
    lit += (*plain_dark)[i][0] > 0.05f;
    for (int k = 0; k < 4; ++k) ASSERT_NEAR((*none)[i][k], (*plain_dark)[i][k], 2e-3f) << "pixel " << i << " channel " << k;
  }
  EXPECT_GT(lit, 40u) << "lights in the black";

  const json v = with({});
  auto plain = qv::test::apply_node(gpu(), *node_, *source_, size, v, 1.1, {});
  auto idle = qv::test::apply_node(gpu(), *node_, *source_, size, v, 1.1,
                                   qv::test::clock_of(qv::test::moves_block({1, 0, 0, 0}, {{7, 8, 1, 0.8f}, {0.3f, 0, 0, 0}})));
  auto lifted = qv::test::apply_node(gpu(), *node_, *source_, size, v, 1.1,
                                     qv::test::clock_of(qv::test::moves_block({1, 1, 0, 0}, {{7, 8, 1, 0.8f}, {0.3f, 0, 0, 0}})));
  ASSERT_TRUE(plain.ok() && idle.ok() && lifted.ok());
  EXPECT_EQ(*idle, *plain);
  size_t brighter = 0;
  for (size_t i = 0; i < plain->size(); ++i) brighter += (*lifted)[i][0] > (*plain)[i][0] + 0.01f;
  EXPECT_GT(brighter, 40u) << "the lift shows";
}

// The lights pass's cuts change no pixel: its target drawn by the program
// as built and by one with a cut's line (from `start` to its end) taken out
// of the same text, the core's kept as a bare block and the lit table's
// read replaced by the walk of every cell, match value for value, from the same
// cells table. A variant that must change pixels shows its line is reached:
// a lit table marking no light changes every case that lights a pixel, the
// reach cut's skip drawn as a marker changes some cases (not all reach it:
// big or wide lights keep every pixel within reach), and so do the far
// core's skip, the reach masks' skips and a lit table that marks no window wild, on lights swayed
// past the tame bound (the huge loop's wild lights are too big for the
// masks to skip any). The masks' marker row draws a marker where a light
// the masks skip passes the walk's own tests (the row, reach and exact r2
// tests at the row's start), on lights at their jitter box's corners and
// swayed all the way, where the masks' margins are at their thinnest; with
// a bound drawn in past its margin, in y or across, it marks some case.
// The far core's marker row likewise draws a marker where the skipped
// core's term would change the halo's; with the floor drawn in, it does.
TEST_F(EmberVeilNode, TheLightsCutsChangeNoPixelAndTheLitTableIsRead) {
  enum class Change { none, some_case, every_lit_case };
  // The light table's lights as built, at corners, swayed far, swayed by a
  // sine too faint for the float steps, on pixel centres, some too far across.
  enum class Cells { plain, corners, swayed, faint, centred, far };
  struct Cut {
    const char* why;
    std::string start, with;
    bool in_lit = false;                // edits the lit table's program, else the lights'
    Change must_change = Change::none;  // which cases' pixels it must change
    Cells cells = Cells::plain;         // the light table it draws from
    std::string also_start = {}, also_with = {};  // a second line cut of the same program
    bool also_in_lit = false;                      // the second cut is in the lit table's (both are with in_lit)
  };
  const std::string counts = qv::shaderc::module_prefix("fx/ember_veil/emberLightCounts.wgsl");
  const std::string fused = qv::shaderc::module_prefix("shared/wgsl/exactFma.wgsl");
  const std::string own = qv::shaderc::module_prefix("fx/ember_veil/emberLights.wgsl");
  const std::string whole = qv::shaderc::module_prefix("shared/wgsl/wholeNumber.wgsl");
  const std::string reach = "if (b <= 1.0 && (near * near + dy * dy) / size2 > past)";
  const std::string in_reach = own + "emberReach(pc, cell, base, j, min(past, 22.0), size2, aspect, sway)";
  const std::string masks = "row &= " + in_reach + ";";
  // For each light the masks skip, the walk's tests at the row's start
  // (where `past` is at its widest); a marker where it would be kept. The
  // tests mirror emberSum's: emberLightCounts, the row cut, the reach cut and
  // the exact r2 past 22.
  const std::string masks_marked =
      "let inReach = " + in_reach + ";"
      " var skipped = row & ~inReach;"
      " loop {"
      " if (skipped == 0u) { break; }"
      " let q = i32(countTrailingZeros(skipped));"
      " skipped = skipped & (skipped - 1u);"
      " let l = textureLoad(cells_tex, base + vec2i(q, i32(j)));"
      " if (!" + counts + "emberLightCounts(l)) { continue; }"
      " let ly = pc.y - abs(l.y);"
      " if (ly * ly / size2 > 22.0) { continue; }"
      " let ln = (pc.x - l.x - sway * l.w) / aspect;"
      " if (abs(l.z) <= 1.0 && (ln * ln + ly * ly) / size2 > past) { continue; }"
      " let ld = vec2f(" + fused + "exact_fma_moderate(-sway, l.w, pc.x - l.x) / aspect, ly);"
      " if (dot(ld, ld) / size2 > 22.0) { continue; }"
      " return vec4f(2.0);"
      " }"
      " row &= inReach;";
  const std::string row_bound = "let near = (cy + (0.5 - " + own + "EMBER_REACH_BOX.y)) * cell - pc.y;";
  const std::string col_bound = "let first = " + whole + "wholeTexel(ceil(";
  const std::string last_col_bound = "let last = " + whole + "wholeTexel(floor(";
  const std::string tame = "if (!" + counts + "emberLightTame(light)) {";
  // Where the far core's skip is taken, the core's term as the walk would
  // add it; a marker where it would change the halo's term.
  const std::string core_marked =
      "if (!(heat < -120.0) && heat - h < coreFloor) {"
      " var t = vec3f(1.0);"
      " if (light.z < 0.0) { t = mix(core, vec3f(1.0, 0.62, 0.25), 0.7); }"
      " else if (light.y < 0.0) { t = clamp(mix(core, glow, 0.55) + 0.2, vec3f(0.0), vec3f(1.0)); }"
      " let coreTerm = exp(heat) * mix(core, t, params.lights1.z) * params.lights1.y * 1.6;"
      " if (any(term + coreTerm != term)) { return vec4f(2.0); }"
      " }"
      " if (!(heat < -120.0) && !(heat - h < coreFloor)) {";
  const std::string core_floor = "return log(1.7 * low / (1.6 * max(gain, 0.001)))";
  // Where a light's fused step takes the float steps alone, a marker if
  // rd_moderate does not accept it: the marker outlives the walk only where
  // the window's quick mark keeps the walk's result.
  const std::string quick_step = "shifted = " + fused + "exact_fma_float(-sway, light.w, off);";
  const std::string quick_marked = quick_step + " if (!" + fused +
                                   "rd_moderate(bitcast<u32>(-sway), bitcast<u32>(light.w), bitcast<u32>(off))) {"
                                   " return vec4f(2.0); }";
  const std::string quick_light = "return " + fused + "rd_moderate_unit(";
  const Cut cuts[] = {
      {"the row cut", "if (dy * dy / size2 >", ""},
      {"the core cut", "if (!(heat <", "{"},
      {"the far core's skip", "if (!(heat <",
       "if (!(heat < -120.0) && heat - h < coreFloor) { return vec4f(2.0); } if (!(heat < -120.0)) {", false,
       Change::some_case},
      {"the far core's skip drops only cores the halo hides", "if (!(heat <", core_marked},
      {"the far core's floor drawn in", "if (!(heat <", core_marked, false, Change::some_case, Cells::plain, core_floor,
       core_floor + " + 2.0;"},
      {"the reach cut", reach, ""},
      {"the reach cut's skip", reach, reach + " { return vec4f(2.0); }", false, Change::some_case},
      {"the reach masks", masks, ""},
      {"the reach masks' skips", masks, "if ((row & ~" + in_reach + ") != 0u) { return vec4f(2.0); }", false,
       Change::some_case},
      {"the reach masks drop only lights the walk skips", masks, masks_marked, false, Change::none, Cells::corners},
      {"the reach masks' row bound drawn in", masks, masks_marked, false, Change::some_case, Cells::corners, row_bound,
       "let near = (cy + 0.40) * cell - pc.y;"},
      {"the reach masks' column bound drawn in", masks, masks_marked, false, Change::some_case, Cells::corners,
       col_bound,
       col_bound + "(pc.x - across) / cell - " + own + "EMBER_REACH_BOX.x - mid + 0.19), 9.0);"},
      {"the reach masks' last column bound drawn in", masks, masks_marked, false, Change::some_case,
       Cells::corners, last_col_bound,
       last_col_bound + "(pc.x + across) / cell + " + own + "EMBER_REACH_BOX.x - mid - 0.19) + 1.0, 9.0);"},
      {"the lit table", "if (all(vec2u(base) <", "if (false) {"},
      {"the walk again everywhere", "if (!held) {", "if (true) {"},
      {"a lit table marking no light", "return vec4f(select(w, -1.0 - w, quick)", "return vec4f(0.0);", true, Change::every_lit_case},
      {"the lit table's tame mark", tame, "if (false) {", true, Change::some_case, Cells::swayed},
      {"the quick mark holds where it is set", quick_step, quick_marked},
      {"the quick mark holds where it is set, faint sways", quick_step, quick_marked, false, Change::none,
       Cells::faint},
      {"the quick mark holds where it is set, lights on pixel centres", quick_step, quick_marked, false,
       Change::none, Cells::centred},
      {"the quick mark is set", quick_step, quick_step + " return vec4f(2.0);", false, Change::some_case},
      // Under no sway, at a window with a counting light.
      {"the still quick mark is set", "if (!held) {",
       "if (sway == 0.0 && held && (lo | hi) != 0u) { return vec4f(2.0); } if (!held) {", false, Change::some_case},
      {"the quick mark's sway bound drawn in", quick_step, quick_marked, false, Change::some_case, Cells::plain,
       "select(quick.y && ", "select(quick.y, quick.x, sway == 0.0);"},
      {"the quick mark's sine bound drawn in", quick_step, quick_marked, false, Change::some_case, Cells::faint,
       quick_light, "return abs(light.x) < 1.0e30;", true},
      {"the quick mark's pixel centre bound drawn in", quick_step, quick_marked, false, Change::some_case,
       Cells::centred, "return " + counts + "emberLightQuick(light) && floor(", "return " + counts + "emberLightQuick(light);",
       true},
      {"the quick mark holds where it is set, lights far across", quick_step, quick_marked, false, Change::none,
       Cells::far},
      {"the quick mark's position bound drawn in", quick_step, quick_marked, false, Change::some_case, Cells::far,
       quick_light, quick_light + "bitcast<u32>(light.w), " + counts + "EMBER_QUICK_SWAY_EXP);", true},
  };
  struct Run {
    json values;
    double time_s;
  };
  std::vector<Run> runs;
  const json lit_everywhere = {{"coverage", 1}, {"zoneShadows", true}, {"zoneEdges", true}};
  for (const auto& [size, cell] : {std::pair{1.2, 24}, std::pair{8.0, 5}})
    for (double aspect : {1, 3})
      for (double weave : {0.0, 1.5})
        for (double scale : {0.3, 1.0, 2.0})
          for (bool animate : {false, true}) {
            json v = with(lit_everywhere);
            v.update({{"size", size}, {"cell", cell}, {"aspect", aspect}, {"weave", weave},
                      {"__pixelScale", scale}, {"animate", animate}});
            runs.push_back({v, animate ? 1.3 : 0.4});
          }
  // A loop so long that the flicker's sine is taken near 1e38, where a sine
  // may give NaN or a value past 1: such a light takes the exact steps.
  json huge_loop = with(lit_everywhere);
  huge_loop.update({{"size", 8}, {"cell", 5}, {"aspect", 1}, {"motionLoop", 1e38}, {"motionPhase", 0.5}, {"drift", 0}});
  runs.push_back({huge_loop, 1.3});
  // Cores at their brightest and off, over glows with a faint channel, one
  // of 0 and one at full white: the far cores' skip bounds change no pixel.
  for (const auto& [gain, glow, core, variety] :
       {std::tuple{2.0, "#ff0103", "#ffffff", 1.0},    // the brightest core over the faintest glow channel
        std::tuple{0.0, "#ff2136", "#ffc39b", 0.65},   // no core: the floor at its highest
        std::tuple{1.15, "#00ff80", "#102030", 0.0},   // a glow channel of 0: no core dropped
        std::tuple{2.0, "#ffffff", "#ffffff", 0.3}}) {  // a white glow under the brightest core
    json v = with(lit_everywhere);
    v.update({{"size", 8}, {"cell", 5}, {"coreGain", gain}, {"glowColor", glow}, {"coreColor", core},
              {"variety", variety}});
    runs.push_back({v, 0.4});
  }
  // Cells of 1.5 pixels and the widest sway: the masks cut across.
  json fine = with(lit_everywhere);
  fine.update({{"size", 1.2}, {"cell", 5}, {"aspect", 1}, {"weave", 1.5}, {"__pixelScale", 0.3}});
  runs.push_back({fine, 1.3});
  // A sway too faint for the float steps.
  json faint_weave = with(lit_everywhere);
  faint_weave.update({{"size", 8}, {"cell", 5}, {"weave", 1e-30}});
  runs.push_back({faint_weave, 1.3});

  const qv::Size small{24, 20};
  auto up = qv::test::upload_half(gpu(), small, qv::test::hills_picture(small), "test.emberVeil.source");
  ASSERT_TRUE(up.ok()) << up.message();
  // The lights at their jitter box's corners, swayed all the way.
  bool found_corners = false, found_sway = false;
  const qv::ProgramEdit corners =
      [box = qv::test::line_cut("let lp = (cid + vec2f(0.5 + rowOff, 0.5) + (h.xy - 0.5)",
                                "let lp = (cid + vec2f(0.5 + rowOff, 0.5) + select(vec2f(-0.5), vec2f(0.5), "
                                "h.xy >= vec2f(0.5)) * " +
                                    counts + "EMBER_JITTER) * cell;",
                                found_corners),
       sway = qv::test::line_cut("let sway = sin(", "let sway = select(-1.0, 1.0, h.w >= 0.5);", found_sway)](
          std::string_view text) { return sway(box(text)); };
  // The lights swayed three times past the tame bound.
  bool found_swayed = false;
  const qv::ProgramEdit swayed =
      qv::test::line_cut("let sway = sin(", "let sway = select(-3.0, 3.0, h.w >= 0.5);", found_swayed);
  // Sines below 2^-63, and lights on pixel centres.
  bool found_faint = false, found_centred = false;
  const qv::ProgramEdit faint =
      qv::test::line_cut("let sway = sin(", "let sway = select(-1e-30, 1e-30, h.w >= 0.5);", found_faint);
  const qv::ProgramEdit centred = qv::test::line_cut(
      "let lp = (cid + vec2f(0.5 + rowOff, 0.5) + (h.xy - 0.5)",
      "let lp = floor((cid + vec2f(0.5 + rowOff, 0.5) + (h.xy - 0.5) * " + counts + "EMBER_JITTER) * cell) + 0.5;",
      found_centred);
  // Half the lights at +-1e38, past rd_moderate's addend bound (2^126),
  // and bright past 1 so the walk's cuts keep them to the fused step.
  bool found_far = false;
  const qv::ProgramEdit far = qv::test::line_cut(
      "return vec4f(lp.x, select(lp.y",
      "let far = h.w >= 0.5; return vec4f(select(lp.x, select(-1e38, 1e38, h.x >= 0.5), far), select(lp.y, -lp.y, "
      "pick >= 0.67), select(select(b, -b, pick >= 0.34 && pick < 0.67), 2.0, far), sway);",
      found_far);
  const qv::ProgramEdit tables[] = {{}, corners, swayed, faint, centred, far};
  std::vector<std::unique_ptr<qv::Node>> shipped;
  for (const qv::ProgramEdit& cells : tables) shipped.push_back(qv::fx::ember_veil::lights_node(gpu(), {}, {}, cells));
  ASSERT_TRUE(found_corners && found_sway && found_swayed && found_faint && found_centred && found_far)
      << "the light table's edited lines are not in it once";
  std::vector<std::unique_ptr<qv::Node>> uncut;
  for (const Cut& cut : cuts) {
    bool found = false, also_found = cut.also_start.empty();
    qv::ProgramEdit edit = qv::test::line_cut(cut.start, cut.with, found);
    qv::ProgramEdit lit_edit;
    if (!also_found) {
      qv::ProgramEdit second = qv::test::line_cut(cut.also_start, cut.also_with, also_found);
      if (cut.also_in_lit && !cut.in_lit) {
        lit_edit = second;
      } else {
        edit = [first = edit, second](std::string_view text) { return second(first(text)); };
      }
    }
    const qv::ProgramEdit& cells = tables[static_cast<size_t>(cut.cells)];
    uncut.push_back(cut.in_lit ? qv::fx::ember_veil::lights_node(gpu(), {}, edit, cells)
                               : qv::fx::ember_veil::lights_node(gpu(), edit, lit_edit, cells));
    ASSERT_TRUE(found && also_found) << cut.why << ": its lines are not in its program once";
  }
  size_t lit = 0;
  std::vector<size_t> changed(uncut.size(), 0);
  for (const Run& run : runs) {
    std::vector<std::vector<Rgba>> wants;
    for (const auto& table : shipped) {
      auto want = qv::test::apply_node(gpu(), *table, *up, small, run.values, run.time_s, {});
      ASSERT_TRUE(want.ok());
      wants.push_back(std::move(*want));
    }
    size_t lit_here = 0;
    for (const Rgba& px : wants[0]) lit_here += px[0] > 0.05f;
    lit += lit_here;
    for (size_t k = 0; k < uncut.size(); ++k) {
      auto got = qv::test::apply_node(gpu(), *uncut[k], *up, small, run.values, run.time_s, {});
      ASSERT_TRUE(got.ok());
      const std::vector<Rgba>& base = wants[static_cast<size_t>(cuts[k].cells)];
      changed[k] += *got != base;
      if (cuts[k].must_change == Change::none) {
        EXPECT_EQ(*got, base) << cuts[k].why << " taken out: " << run.values.dump();
      } else if (cuts[k].must_change == Change::every_lit_case && lit_here > 0) {
        EXPECT_TRUE(*got != base) << cuts[k].why << " draws the same pixels: " << run.values.dump();
      }
    }
  }
  EXPECT_GT(lit, 0u) << "the cases light pixels";
  for (size_t k = 0; k < uncut.size(); ++k) {
    if (cuts[k].must_change == Change::some_case) {
      EXPECT_GT(changed[k], 0u) << cuts[k].why << " changes no case";
    }
  }
}

// The glow rows change no pixel: a composite that mixes every look
// sample's glow from its four texels matches value for value, at sizes whose
// glow is a quarter, not a quarter or a single texel, at scales that bind
// the rows' stand-in, below, at and above pixel scale 1. Glow rows read
// as a flat grey change every case that reads them (the sizes with more
// than one glow texel, at one look a pixel).
TEST_F(EmberVeilNode, TheGlowRowsChangeNoPixel) {
  bool found_uncut = false, found_flat = false;
  auto uncut = qv::fx::ember_veil::composite_node(
      gpu(), qv::test::line_cut("t.bloom, n == 1u));", "t.bloom, false));", found_uncut));
  auto flat = qv::fx::ember_veil::composite_node(
      gpu(), qv::test::line_cut("top = textureLoad(bloom_rows,", "top = vec4f(0.5);", found_flat));
  ASSERT_TRUE(found_uncut && found_flat) << "the edited lines are not in the composite once";
  const json lit_everywhere = {{"coverage", 1}, {"zoneShadows", true}, {"zoneEdges", true}};
  for (const qv::Size at : {size, qv::Size{17, 41}, qv::Size{3, 2}}) {
    auto up = qv::test::upload_half(gpu(), at, qv::test::hills_picture(at), "test.emberVeil.source");
    ASSERT_TRUE(up.ok()) << up.message();
    for (double scale : {0.3, 0.5, 0.7, 1.0, 2.0})
      for (double bloom : {0.5, 3.0}) {
        json v = with(lit_everywhere);
        v.update({{"__pixelScale", scale}, {"bloomSize", bloom}, {"bloomStrength", 2}});
        auto want = qv::test::apply_node(gpu(), *node_, *up, at, v, 1.3, {});
        auto got = qv::test::apply_node(gpu(), *uncut, *up, at, v, 1.3, {});
        auto grey = qv::test::apply_node(gpu(), *flat, *up, at, v, 1.3, {});
        ASSERT_TRUE(want.ok() && got.ok() && grey.ok())
            << fault(want) << " / " << fault(got) << " / " << fault(grey) << ": " << v.dump();
        EXPECT_EQ(*got, *want) << at.width << " x " << at.height << ": " << v.dump();
        if (scale >= 1.0 && at.width >= 8) {
          EXPECT_NE(*grey, *want) << "the glow rows are not read: " << v.dump();
        }
      }
  }
}

// The centre shortcuts change no bit: with their guards forced off in every
// program (each read then mixes across and down in full), every pass gives
// the same bits, on pictures whose columns and rows hold the values the
// guards turn away, at sizes whose glow is a quarter, a single texel or
// not a quarter, below, at and above pixel scale 1.
TEST_F(EmberVeilNode, TheCentreShortcutsChangeNoPixel) {
  int columns = 0, rows = 0;
  const qv::ProgramEdit column_off = replace_all("s.q.x == 0.0 && ", "false && ", columns);
  const qv::ProgramEdit row_off = replace_all("s.q.y == 0.0 && ", "false && ", rows);
  auto full = qv::fx::ember_veil::edited_node(gpu(), [&](std::string_view text) { return row_off(column_off(text)); });
  ASSERT_GT(columns, 0) << "the column guard is in no program";
  ASSERT_GT(rows, 0) << "the row guard is in no program";
  const json lit_everywhere = {{"coverage", 1}, {"zoneShadows", true}, {"zoneEdges", true}, {"bloomStrength", 2}};
  for (const qv::Size at : {qv::Size{1, 1}, qv::Size{3, 2}, qv::Size{9, 7}, qv::Size{17, 41}, size}) {
    auto up = edge_picture(gpu(), at);
    ASSERT_TRUE(up.ok()) << up.message();
    for (double scale : {0.5, 1.0, 2.0}) {
      json v = with(lit_everywhere);
      v["__pixelScale"] = scale;
      auto want = qv::test::apply_node(gpu(), *node_, *up, at, v, 1.3, {});
      auto got = qv::test::apply_node(gpu(), *full, *up, at, v, 1.3, {});
      ASSERT_TRUE(want.ok() && got.ok()) << fault(want) << " / " << fault(got) << ": " << v.dump();
      EXPECT_EQ(bits(*got), bits(*want)) << at.width << " x " << at.height << ": " << v.dump();
    }
  }
}

// The glow legs' positions across from the axes table give the bits of
// those worked out in the pixel from the radius: the centre's while the
// radius is finite, NaN for a moved tap when it is infinite (a pixel scale
// whose radius is past the float range, as the block carries it).
TEST_F(EmberVeilNode, TheGlowTapsKeepTheirPerPixelPositions) {
  struct Row {
    double scale, bloom;
    const char* why;
  } rows[] = {
      {0.5, 0.5, "the least radius"},
      {1.0, 1.35, "the default radius"},
      {2.0, 3.0, "a radius of 6"},
      {1e39, 1.35, "a pixel scale past the float range: an infinite radius"},
      {2e38, 3.0, "a pixel scale in the float range whose radius is not"},
  };
  const json lit_everywhere = {{"coverage", 1}, {"zoneShadows", true}, {"zoneEdges", true}, {"bloomStrength", 2}};
  for (const Row& r : rows) {
    const double wide = r.bloom * std::max(1.0, r.scale);
    const float radius = wide > std::numeric_limits<float>::max() ? std::numeric_limits<float>::infinity()
                                                                   : static_cast<float>(wide);
    // Its bits go through a value of the block (axis.z, 0) so that no
    // compiler folds an infinite constant.
    const std::string literal =
        "bitcast<f32>(u32(blur.axis.z) + " + std::to_string(std::bit_cast<uint32_t>(radius)) + "u)";
    int found = 0, varied = 0;
    bool glow_found = false;
    // A moved tap's position across worked out in the pixel from the
    // radius, written in: the centre's moved by the axis's 0 * radius / size.
    const std::string per_pixel_across =
        "let o = select(3.230, 1.385, k < 3u) * (blur.axis[across] * max(0.5, " + literal +
        ") / max(f32(textureDimensions(src)[across]), 1.0)); var at = "
        "vec2f(select(select(centre - o, centre + o, (k & 1u) == 1u), centre, k == 0u));";
    const qv::ProgramEdit per_pixel_edit =
        replace_all("var at = vec2f(select(across_moved, centre, k == 0u));", per_pixel_across, found);
    // Past the float range the cells cover the picture, the glow source is
    // flat and the look shows no glow, where no position across tells: a
    // glow source of the pixel's own position, and the glow as the output,
    // do.
    const qv::ProgramEdit varied_edit = [&](std::string_view text) {
      std::string out(text);
      const size_t at = out.find("(src, at, 4u));");
      if (at == std::string::npos) return out;
      const size_t from = out.rfind('\n', at) + 1;
      out.replace(from, out.find('\n', at) - from,
                  "return vec4f(pos.x * 0.375, pos.y * 0.25, fract(pos.x * pos.y * 0.125), 1.0);");
      ++varied;
      return out;
    };
    // The glow itself as the output, tiled.
    const qv::ProgramEdit glow_out = qv::test::line_cut(
        "  let size = params.frame.xy;",
        "  if (pos.x >= 0.0) { return textureLoad(bloom_tex, vec2i(vec2u(pos.xy) % textureDimensions(bloom_tex))); } "
        "let size = params.frame.xy;",
        glow_found);
    auto per_pixel = qv::fx::ember_veil::edited_node(gpu(), per_pixel_edit);
    auto varied_table = qv::fx::ember_veil::edited_node(
        gpu(), [&](std::string_view text) { return glow_out(varied_edit(text)); });
    auto varied_per_pixel = qv::fx::ember_veil::edited_node(
        gpu(), [&](std::string_view text) { return glow_out(per_pixel_edit(varied_edit(text))); });
    ASSERT_EQ(found, 4) << "the blur legs' tap lines are not in them";
    ASSERT_EQ(varied, 2) << "the glow source's line is not in it";
    ASSERT_TRUE(glow_found) << "the composite's first line is not in it";
    for (const qv::Size at : {qv::Size{8, 8}, qv::Size{9, 7}, qv::Size{4, 4}, qv::Size{17, 41}}) {
      auto up = qv::test::upload_half(gpu(), at, qv::test::hills_picture(at), "test.emberVeil.source");
      ASSERT_TRUE(up.ok()) << up.message();
      json v = with(lit_everywhere);
      v.update({{"__pixelScale", r.scale}, {"bloomSize", r.bloom}});
      for (const auto& [table, pixel] : {std::pair{node_.get(), per_pixel.get()},
                                         std::pair{varied_table.get(), varied_per_pixel.get()}}) {
        auto want = qv::test::apply_node(gpu(), *pixel, *up, at, v, 1.3, {});
        auto got = qv::test::apply_node(gpu(), *table, *up, at, v, 1.3, {});
        ASSERT_TRUE(want.ok() && got.ok()) << fault(want) << " / " << fault(got) << ": " << v.dump();
        EXPECT_EQ(bits(*got), bits(*want)) << r.why << (table == node_.get() ? "" : ", a varied glow source") << ", "
                                           << at.width << " x " << at.height << ": " << v.dump();
      }
    }
  }
}

// The grain hash's float steps give the bits of its plain form (exact_fma
// and the looped sine) at every pixel, below, at and above pixel scale 1,
// over a long loop whose churn moves the grain far from the origin. The
// edit names the bundle's functions as the composite's text spells them:
// repro_sin itself is not in the bundle (nothing in the composite calls it),
// and the looped sine is pinned to the same bits as it by the shared tests.
TEST_F(EmberVeilNode, TheGrainHashKeepsItsPlainBits) {
  bool found = false;
  const std::string sine = qv::shaderc::module_prefix("shared/wgsl/reproducibleMath.wgsl");
  const std::string fused = qv::shaderc::module_prefix("shared/wgsl/exactFma.wgsl");
  auto plain = qv::fx::ember_veil::composite_node(
      gpu(), qv::test::line_cut("emberScatter(" + sine + "repro_sin_held(",
                                "emberScatter(" + sine + "repro_sin_looped(" + fused +
                                    "exact_fma(p.y, 311.7, p.x * 127.1)));",
                                found));
  ASSERT_TRUE(found) << "the grain hash's line is not in the composite once";
  for (double scale : {0.5, 1.0, 2.0})
    for (double seconds : {0.0, 3.7, 211.9}) {
      json v = with({{"grain", 1}, {"loopDuration", 240}, {"__pixelScale", scale}});
      auto want = qv::test::apply_node(gpu(), *node_, *source_, size, v, seconds, {});
      auto got = qv::test::apply_node(gpu(), *plain, *source_, size, v, seconds, {});
      ASSERT_TRUE(want.ok() && got.ok()) << fault(want) << " / " << fault(got) << ": " << v.dump();
      EXPECT_EQ(*got, *want) << "at " << seconds << " s: " << v.dump();
    }
}

TEST_F(EmberVeilNode, SoundMovesNeedTheirBlock) {
  qv::test::expect_moves_refused(
      qv::test::apply_node(gpu(), *node_, *source_, size, with({{"moves", json::array({{{"mark", "lift"}}})}}), 0,
                           qv::test::clock_of({})),
      "emberVeil");
}

}  // namespace
