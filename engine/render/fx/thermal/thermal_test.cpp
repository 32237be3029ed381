#include "render/fx/thermal/thermal.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

#include "render/fx/thermal/params.h"
#include "render/fx/thermal/pass.h"
#include "render/fx/thermal/thermal_model.h"
#include "render/gpu/gpu_testing.h"
#include "render/js/js.h"
#include "render/node/effect_kit.h"
#include "render/node/look_cases.h"
#include "render/node/node_fixture.h"
#include "render/node/registry.h"
#include "thermal_shaders.h"

namespace {

using nlohmann::json;
using qv::fx::thermal::model::Rgba;
using qv::test::moves_block;
namespace model = qv::fx::thermal::model;

constexpr qv::Size size{40, 30};

json defaults() { return qv::test::render_defaults("thermal"); }
json with(const json& over) { return qv::js::merge(defaults(), over); }

// The hills picture slid `dx` pixels to the right (a moving subject), its
// colour times `dim`.
std::vector<Rgba> slid(qv::Size s, int dx, float dim = 1) {
  const std::vector<Rgba> hills = qv::test::hills_picture(s);
  std::vector<Rgba> out(hills.size());
  for (uint32_t y = 0; y < s.height; ++y)
    for (uint32_t x = 0; x < s.width; ++x) {
      const int from = std::clamp(static_cast<int>(x) - dx, 0, static_cast<int>(s.width) - 1);
      const Rgba c = hills[y * s.width + from];
      out[y * s.width + x] = {qv::test::half(c[0] * dim), qv::test::half(c[1] * dim), qv::test::half(c[2] * dim), c[3]};
    }
  return out;
}

// Tolerance of every comparison: 5e-3 absolute plus 5e-3 of the value. The
// GPU reads the source through its linear sampler (the twin with exact
// bilinear weights) and uses its own pow and sine; the half-float field
// chain carries those differences on. Pixels the twin marks fragile (a
// hard block frontier, a step boundary) are skipped, at most a tenth.
constexpr float tol_abs = 5e-3f, tol_rel = 5e-3f;
constexpr size_t most_fragile = size.width * size.height / 10;

class ThermalNode : public qv::test::NodeFixture {
 protected:
  void SetUp() override { open_node("thermal"); }


  // One frame through the node and the twin, compared.
  void expect_frame(qv::Node& node, model::Thermal& twin, qv::Size s, const std::vector<Rgba>& px, const json& values,
                    double time_s, const std::optional<std::array<float, 68>>& moves = std::nullopt) {
    const qv::Target source = upload(px, s);
    const qv::StepClock clock = qv::test::clock_of(moves);
    auto got = qv::test::apply_node(gpu(), node, source, s, values, time_s, clock);
    ASSERT_TRUE(got.ok()) << got.message();
    const auto keys = *node.keys();
    const qv::params::Params p = qv::test::params_of(keys, values);
    const qv::FrameStart start = qv::test::start_of(keys, "thermal", values, time_s, clock);
    const auto want = twin.frame(px, s, p, time_s, start.loop, start.moves);
    ASSERT_TRUE(want.has_value()) << "the twin covers this frame";
    const auto match = qv::test::expect_pixels_near(*got, *want, s.width, tol_abs, tol_rel);
    EXPECT_LT(match.fragile, most_fragile);
    last_ = *got;
  }

  std::vector<Rgba> last_;
};

TEST_F(ThermalNode, RegistryAnswersThermalWithTheNode) {
  qv::test::expect_node_is(*node_, "thermal", 71);
  EXPECT_FALSE(node_->stateful()) << "history without declaring state";
  EXPECT_FALSE(node_->reads_sound());
}

TEST_F(ThermalNode, PixelsMatchTheCpuModel) {
  struct Case {
    const char* why;
    json values;
    double time_s = 0;
    std::optional<std::array<float, 68>> moves;
  };
  std::vector<Case> cases = {
      {"render defaults", defaults()},
      {"iron cycle, hard steps", with({{"palette", "iron"}, {"steps", 7}})},
      {"quorvel ramp, no wrap", with({{"palette", "quorvel"}, {"cycles", 1}})},
      {"world cup ramp, reversed, gradient", with({{"palette", "worldCup"}, {"reverse", true}, {"gradient", 0.8}})},
      {"custom positioned stops", with({{"palette", "custom"}, {"customPalette", "0.8:#ffffff, 0.2:#102040, 0:#000"},
                                        {"wrap", false}})},
      {"fade halfway over paper", with({{"wipe", "fade"}, {"progress", 0.5}, {"under", "paper"}})},
      {"wipe leaving, far first", with({{"progress", 1.4}, {"order", "far"}, {"soft", 0.3}, {"edge", 1}})},
      {"blocks frontier", with({{"wipe", "blocks"}, {"progress", 0.6}, {"blocks", 6}})},
      {"progress 0 is the footage", with({{"progress", 0}})},
      {"hot edges and glow", with({{"hotEdges", 1}, {"glow", 0.8}, {"glowSize", 20}})},
      {"glow with size 0 adds the field itself", with({{"glow", 0.5}, {"glowSize", 0}})},
      {"no soften: detail does nothing", with({{"soften", 0}, {"detail", 1}})},
      {"one soften step", with({{"soften", 0.8}, {"detail", 2}})},
      {"levels, gamma and relief", with({{"low", 0.2}, {"high", 0.8}, {"gamma", 2}, {"relief", 2}, {"light", 1.5}})},
      {"streaks in the cold end", with({{"streaks", 1}, {"cycles", 3}})},
      {"drift and breathe mid loop", with({{"drift", 0.4}, {"breathe", 0.5}}), 1.7},
      {"pixel scale 2: the sharp field, one tap", with({{"__pixelScale", 2}})},
      {"pixel scale 4: the sharp field averages 2 x 2 taps", with({{"__pixelScale", 4}, {"relief", 1}})},
      {"emissive gain", with({{"emissiveGain", 3}})},
      {"unreadable values", with({{"soften", "x"}, {"palette", 4}, {"progress", nullptr}, {"cycles", "y"},
                                  {"paper", 7}, {"wipe", false}, {"gamma", "z"}})},
      {"moves: lift over the whole picture", defaults(), 0, moves_block({1, 1, 0, 0}, {{7, 8, 1, 0.8f}, {0.3f, 0, 0, 0}})},
      {"moves: edges cut", defaults(), 0,
       moves_block({2, 1, 1, 0}, {{6, 8, 4, 1}, {0.1f, 0, 0, 0}, {1, 2, 1, 0.5f}, {0.6f, 0, 0, 0}})},
      {"moves: a shift slides the field", defaults(), 0, moves_block({1, 1, 0, 0}, {{7, 8, 3, 1}, {0.3f, 0, 0, 0}})},
  };
  for (const qv::test::EffectCase& look : qv::test::look_cases("thermal")) cases.push_back({look.why, look.values});
  const std::vector<Rgba> hills = qv::test::hills_picture(size);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    // Every case at the same time: the node's history passes the field
    // through, as a fresh twin does.
    model::Thermal twin;
    expect_frame(*node_, twin, size, hills, c.values, c.time_s, c.moves);
  }
}

// A run of frames with motion energy and a lingering trail, then a step
// back in time, the same time again, a new size and a fresh node: each
// frame against the twin that keeps the same history.
TEST_F(ThermalNode, HistoryAcrossFramesSeeksAndSizes) {
  const json values = with({{"motion", 2}, {"motionGain", 8}, {"attack", 0.3}, {"trail", 0.9}, {"soften", 4}});
  model::Thermal twin;
  struct Step {
    const char* why;
    double time_s;
    int dx;
    qv::Size s = size;
    float dim = 1;
  };
  const Step steps[] = {
      {"first frame: no motion, the field passes through", 0, 0},
      {"the subject moves: energy and attack", 1 / 30.0, 3},
      {"and again: the trail lingers", 2 / 30.0, 6},
      {"the lights go out: a burst of motion energy", 3 / 30.0, 6, size, 0.02f},
      {"still dark: the heat fades by the trail", 4 / 30.0, 6, size, 0.02f},
      {"a long step: the power is held", 0.5, 9},
      {"back in time: the gate closes, the field passes through", 0.2, 9},
      {"forward again from there", 0.2 + 1 / 30.0, 3},
      {"the same time again", 0.2 + 1 / 30.0, 3},
      {"a new size: new targets, history starts afresh", 0.3, 0, {24, 20}},
      {"the new size moves on", 0.3 + 1 / 60.0, 2, {24, 20}},
  };
  for (const Step& st : steps) {
    SCOPED_TRACE(st.why);
    expect_frame(*node_, twin, st.s, slid(st.s, st.dx, st.dim), values, st.time_s);
  }

  // The history is at work: a fresh node on the third frame alone differs.
  std::vector<Rgba> kept;
  {
    auto again = qv::node(gpu(), "thermal");
    model::Thermal fresh_twin;
    for (int i = 0; i < 3; ++i) expect_frame(*again, fresh_twin, size, slid(size, 3 * i), values, i / 30.0);
    kept = last_;
  }
  auto fresh = qv::node(gpu(), "thermal");
  model::Thermal restart_twin;
  expect_frame(*fresh, restart_twin, size, slid(size, 6), values, 2 / 30.0);
  size_t differ = 0;
  for (size_t i = 0; i < kept.size(); ++i)
    if (std::fabs(kept[i][0] - last_[i][0]) > 0.02f) ++differ;
  EXPECT_GT(differ, size.width * size.height / 20) << "the trail and the motion energy change the picture";
}

TEST_F(ThermalNode, TransparentStaysTransparentAndFailures) {
  std::vector<Rgba> clear(size.width * size.height, Rgba{0.5f, 0.5f, 0.5f, 0});
  const qv::Target source = upload(clear, size);
  auto got = qv::test::apply_node(gpu(), *node_, source, size, with({{"under", "paper"}}), 0, {});
  ASSERT_TRUE(got.ok()) << got.message();
  for (const auto& px : *got) ASSERT_EQ(px[3], 0);
  for (const auto& px : *got) ASSERT_EQ(px[0], 0) << "paper stays off a transparent pixel";

  qv::test::expect_moves_refused(
      qv::test::apply_node(gpu(), *node_, source, size,
                           {{"moves", json::array({{{"area", "whole"}, {"mark", "lift"}}})}}, 0, {}),
      "thermal");
}

// The look reads the field and the fine field from the pair at its corner
// from the table: the same bits as two reads of the two fields at its uv.
TEST_F(ThermalNode, ThePairChangesNoBit) {
  bool found = false;
  // fieldValue under the name the bundler gave it.
  const qv::ProgramEdit look = [&](std::string_view text) {
    const size_t call = text.find("fieldValue(field_tex, fuv)");
    if (call == std::string_view::npos) return std::string(text);
    size_t begin = call;
    while (begin > 0 && (std::isalnum(static_cast<unsigned char>(text[begin - 1])) || text[begin - 1] == '_')) --begin;
    const std::string name(text.substr(begin, call - begin + std::string_view("fieldValue").size()));
    const std::string two = "let both = vec2f(" + name + "(field_tex, fuv), " + name + "(fine_tex, fuv));";
    return qv::test::line_cut("let both = ", two, found)(text);
  };
  struct Case {
    qv::Size size;
    json values;
  };
  const std::vector<Case> cases = {
      {{1, 1}, with({})},
      {{7, 5}, with({{"detail", 1.5}, {"glow", 0.8}})},
      {{7, 5}, with({{"wipe", "blocks"}, {"progress", 0.5}})},
      {size, with({{"__pixelScale", 3}, {"detail", 1.2}})},
      {size, with({{"__pixelScale", 3}, {"edge", 0.6}, {"order", "far"}})},
  };
  for (const Case& c : cases) {
    const qv::Target source = upload(qv::test::hills_picture(c.size), c.size);
    auto shipped = qv::fx::thermal::node(gpu());
    auto reference = qv::fx::thermal::edited_node(gpu(), look);
    ASSERT_TRUE(found) << "the pair read is not in the look once";
    auto got = qv::test::apply_node(gpu(), *shipped, source, c.size, c.values, 0.5, {});
    auto want = qv::test::apply_node(gpu(), *reference, source, c.size, c.values, 0.5, {});
    ASSERT_TRUE(got.ok() && want.ok()) << c.values.dump();
    qv::test::expect_same_bits(*got, *want, c.values.dump());
  }
}

// `name` as the bundler spelled it in `text`, with its module's prefix,
// from its first call or definition there; empty when it is not there.
std::string bundled_name(std::string_view text, std::string_view name) {
  const size_t at = text.find("__" + std::string(name) + "(");
  if (at == std::string_view::npos) return {};
  size_t begin = at;
  while (begin > 0 && (std::isalnum(static_cast<unsigned char>(text[begin - 1])) || text[begin - 1] == '_')) --begin;
  return std::string(text.substr(begin, at + 2 + name.size() - begin));
}

// The function `name` (as bundled) in `text`, from its head to its closing
// line; empty when it is not there.
std::string definition(std::string_view text, const std::string& name) {
  const size_t begin = text.find("fn " + name + "(");
  const size_t end = begin == std::string_view::npos ? begin : text.find("\n}\n", begin);
  return end == std::string_view::npos ? std::string() : std::string(text.substr(begin, end + 3 - begin));
}

// The blur legs work out the span across the leg once and leave out reads
// weighed by 0: the same bits as thermalSample's steps at every tap, read
// from the same storage binding (the renders' byte compares tie that to the
// sampled read).
TEST_F(ThermalNode, TheBlurSpansChangeNoBit) {
  // thermalSample and what it calls, as the look's text has them.
  const std::string_view look = qv::shaders::thermal::find(qv::fx::thermal::look_path)->wgsl;
  const std::string sample = bundled_name(look, "thermalSample");
  std::string reads;
  for (std::string_view name : {"thermalSample", "thermalCornerSample", "cornerQuad", "cornerTexel", "texelCorner",
                                "texelLast"})
    reads += definition(look, bundled_name(look, name)) + "\n";
  // The same reads of the blur's source, a read-only rgba16float storage
  // texture: loads without a level, at texels the corner clamps in range.
  for (const auto& [from, to] : {std::pair<std::string, std::string>{"texture_2d<f32>",
                                                                       "texture_storage_2d<rgba16float, read>"},
                                 {"textureDimensions(tex, 0)", "textureDimensions(tex)"},
                                 {", c.hi), 0)", ", c.hi))"}}) {
    size_t replaced = 0;
    for (size_t at = reads.find(from); at != std::string::npos; at = reads.find(from, at + to.size()), ++replaced)
      reads.replace(at, from.size(), to);
    EXPECT_GT(replaced, 0u) << "no " << from << " in the look's reads";
  }
  size_t taps = 0;
  const qv::ProgramEdit plain = [&](std::string_view text) {
    const std::string along_x = bundled_name(text, "tapAlongX"), along_y = bundled_name(text, "tapAlongY");
    if (along_x.empty() || along_y.empty()) return std::string(text);
    std::string out = std::regex_replace(std::string(text), std::regex(along_x + R"(\(([^,()]*), row\))"),
                                         sample + "(src, vec2f($1, leg.uv.y)).xy");
    out = std::regex_replace(out, std::regex(along_y + R"(\(column, ([^,()]*)\))"),
                             sample + "(src, vec2f(leg.uv.x, $1)).xy");
    const std::string call = sample + "(src, vec2f(";
    taps = 0;
    for (size_t at = out.find(call); at != std::string::npos; at = out.find(call, at + 1)) ++taps;
    return out + "\n" + reads;
  };
  struct Case {
    qv::Size size;
    json values;
  };
  const std::vector<Case> cases = {
      {{1, 1}, with({})},
      {{7, 5}, with({{"glow", 0.8}})},
      {size, with({})},
      {size, with({{"__pixelScale", 3}, {"detail", 1.2}})},
      {size, with({{"soften", 30}, {"glow", 1.2}, {"glowSize", 60}})},
  };
  for (const Case& c : cases) {
    const qv::Target source = upload(qv::test::hills_picture(c.size), c.size);
    auto shipped = qv::fx::thermal::node(gpu());
    auto reference = qv::fx::thermal::edited_node(gpu(), {}, plain);
    auto got = qv::test::apply_node(gpu(), *shipped, source, c.size, c.values, 0.5, {});
    auto want = qv::test::apply_node(gpu(), *reference, source, c.size, c.values, 0.5, {});
    ASSERT_TRUE(got.ok()) << c.values.dump() << ": " << got.message();
    ASSERT_TRUE(want.ok()) << c.values.dump() << ": " << want.message();
    ASSERT_EQ(taps, 14u) << "the seven taps of both entries are not all thermalSample reads";
    qv::test::expect_same_bits(*got, *want, c.values.dump());
  }
}

}  // namespace
