#include "render/fx/crt_screen/crt_screen.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "crt_screen_shaders.h"
#include "render/fx/crt_screen/crt_screen_model.h"
#include "render/fx/crt_screen/params.h"
#include "render/gpu/gpu_testing.h"
#include "render/gpu/readback.h"
#include "render/js/js.h"
#include "render/node/effect_kit.h"
#include "render/node/frame.h"
#include "render/node/program.h"
#include "render/node/registry.h"
#include "render/node/twin_fixture.h"

namespace {

using nlohmann::json;
using qv::fx::crt_screen::model::Rgba;
using qv::test::moves_block;

constexpr qv::Size size{40, 30};

json defaults() { return qv::test::render_defaults("crtScreen"); }
json with(const json& over) { return qv::js::merge(defaults(), over); }

using Case = qv::test::EffectCase;

class CrtScreenNode : public qv::test::TwinFixture {
 protected:
  void SetUp() override { open("crtScreen", size, qv::test::hills_picture); }

  // A source picture, its pixels and its size.
  struct Picture {
    const qv::Target& target;
    const std::vector<Rgba>& pixels;
    qv::Size size;
  };
  // GPU pixels against the CPU model. Tolerance: 4e-3 absolute plus 4e-3 of
  // the value (binary16 output; the platform tan, pow, exp and sine of the
  // bulge, tone, window and scratches); pixels whose rounded read point, mote
  // or scratch lane sits on an edge are skipped, at most a quarter.
  // Over the fixture's picture, or over `over` at its own size.
  void check(const std::vector<Case>& cases) { check(cases, {source_, pixels_, size}); }
  void check(const std::vector<Case>& cases, const Picture& over) {
    const json d = defaults();
    const qv::Size at = over.size;
    qv::test::expect_cases_match_twin(
        gpu(), *node_, over.target, at, cases, {4e-3f, 4e-3f, at.width * at.height / 4}, [&](const auto& in) {
          auto b = qv::fx::crt_screen::pack_params(in.params, d, at,
                                                   qv::fx::crt_screen::resolve_powered_on(in.params, in.start.loop));
          b.needsEdge = in.start.moves.head.z;
          return qv::fx::crt_screen::model::draw(over.pixels, b, in.start.moves);
        });
  }
};

TEST_F(CrtScreenNode, RegistryAnswersCrtScreenWithTheNode) {
  qv::test::expect_node_is(*node_, "crtScreen", 59);
  EXPECT_FALSE(node_->reads_sound());
}

TEST_F(CrtScreenNode, PixelsMatchTheCpuModel) {
  const std::vector<Case> cases = {
      {"render defaults", defaults()},
      {"weaker reflection", with({{"reflection", 0.4}})},
      {"flat glass only zooms", with({{"curvature", 0}, {"zoom", 1.4}, {"aberration", 0}, {"edgeBlur", 0}})},
      {"no streaks", with({{"streaks", 0}})},
      {"full bulge, strong aberration and blur", with({{"curvature", 1}, {"aberration", 3}, {"edgeBlur", 1}})},
      {"small window", with({{"windowStyle", "small"}, {"windowSize", 0.6}})},
      {"tall window", with({{"windowStyle", "tall"}})},
      {"ceiling strip", with({{"windowStyle", "strip"}, {"windowSize", 2}})},
      {"soft glare", with({{"windowStyle", "glare"}, {"tintColor", "abc"}})},
      {"coarse mesh, full subpixels, no grime", with({{"gridSize", 6}, {"gridStrength", 1}, {"subpixel", 1}, {"grime", 0}})},
      {"heavy grime", with({{"grime", 1}})},
      {"vignette and bleed", with({{"vignette", 1}, {"bloom", 1}})},
      {"tone curve and emissive gain", with({{"gamma", 1.6}, {"contrast", 30}, {"brightness", -8}, {"emissiveGain", 4}})},
      {"Powered On drift", with({{"drift", 1}, {"driftSpeed", 1}}), 1.7},
      {"Powered On drift, later", with({{"drift", 1}, {"driftSpeed", 1}}), 2.45},
      {"Powered On drift, fast", with({{"drift", 0.6}, {"driftSpeed", 3}}), 3.1},
      {"pixel scale 2 raises the mesh", with({{"__pixelScale", 2}, {"gridSize", 1}})},
      {"unreadable values", with({{"curvature", "x"}, {"tintColor", "#12345"}, {"windowStyle", 3},
                                  {"gamma", nullptr}, {"lift", "y"}})},
  };
  check(cases);
}

// The kept grime and room light are drawn again when the node's size
// changes under the same settings, and again on the way back. The output
// size and the resolution the block carries change together here.
TEST_F(CrtScreenNode, KeptPicturesFollowASizeChange) {
  const qv::Size other{24, 18};
  const std::vector<Rgba> px = qv::test::hills_picture(other);
  const qv::Target small = upload(px, other);
  const std::vector<Case> cases = {{"render defaults", defaults()}};
  check(cases);
  check(cases, {small, px, other});
  check(cases);
}

TEST_F(CrtScreenNode, MovesPixelsMatchTheCpuModel) {
  const std::vector<Case> cases = {
      {"moves: the beam lifts over the whole picture", defaults(), 0,
       moves_block({1, 1, 0, 0}, {{7, 8, 1, 0.8f}, {0.3f, 0, 0, 0}})},
      {"moves: edges cut, reading edge features", defaults(), 0,
       moves_block({2, 1, 1, 0}, {{6, 8, 4, 1}, {0.1f, 0, 0, 0}, {1, 2, 1, 0.5f}, {0.6f, 0, 0, 0}})},
      {"moves: a shift shudders the picture", defaults(), 0,
       moves_block({1, 1, 0, 0}, {{7, 8, 3, 1}, {0.3f, 0, 0, 0}})},
  };
  check(cases);
}

TEST_F(CrtScreenNode, TransparentStaysTransparentAndFailures) {
  std::vector<Rgba> clear(size.width * size.height, Rgba{0.5f, 0.5f, 0.5f, 0});
  auto up = qv::test::upload_half(gpu(), size, clear, "test.crtScreen.clear");
  ASSERT_TRUE(up.ok());
  auto got = qv::test::apply_node(gpu(), *node_, *up, size, defaults(), 0, {});
  ASSERT_TRUE(got.ok()) << got.message();
  for (const Rgba& px : *got) ASSERT_EQ(px[3], 0);

  qv::test::expect_moves_refused(
      qv::test::apply_node(gpu(), *node_, source_, size,
                           {{"moves", json::array({{{"area", "whole"}, {"mark", "lift"}}})}}, 0, {}),
      "crtScreen");
}

// The screen's gathered bilinear reads beside the four loads they stand
// for (kept here as they were), at read points from 1.75 pixels before the
// first pixel to 1.75 past the last in quarter steps, plus an offset (in
// the block's pixelScale, which these reads leave alone): each
// pair of output columns holds one point, the gathered value then the
// loaded one; even rows blend each channel from its own gather, odd rows
// the bleed's three-channel read. The gathered and loaded reads share one
// pos; that the real pass compiles to the same reads is shown by the whole
// effect's byte compare.
constexpr std::string_view quad_check = R"(
fn loadChannel(q: vec2f, c: u32) -> f32 {
  return M_loadPixel(q)[c & 3u];
}

fn sampleChannel(pos: vec2f, c: u32) -> f32 {
  let q = pos - 0.5;
  let b = floor(q);
  let f = q - b;
  let top = mix(loadChannel(b, c), loadChannel(b + vec2f(1.0, 0.0), c), f.x);
  let bottom = mix(loadChannel(b + vec2f(0.0, 1.0), c), loadChannel(b + vec2f(1.0, 1.0), c), f.x);
  return mix(top, bottom, f.y);
}

fn sampleLoaded(pos: vec2f) -> vec4f {
  let q = pos - 0.5;
  let b = floor(q);
  let f = q - b;
  let top = mix(M_loadPixel(b), M_loadPixel(b + vec2f(1.0, 0.0)), f.x);
  let bottom = mix(M_loadPixel(b + vec2f(0.0, 1.0)), M_loadPixel(b + vec2f(1.0, 1.0)), f.x);
  return mix(top, bottom, f.y);
}

@fragment
fn fs_quadCheck(@builtin(position) frag: vec4f) -> @location(0) vec4f {
  let cell = floor(frag.xy * 0.5);
  let pos = vec2f(-1.75) + cell * 0.25 + params.pixelScale;
  let a = M_quadAt(pos);
  let gathered = vec4f(M_quadMix(M_gatherRed(a.uv), a.f), M_quadMix(M_gatherGreen(a.uv), a.f),
                       M_quadMix(M_gatherBlue(a.uv), a.f), M_quadMix(M_gatherAlpha(a.uv), a.f));
  let loaded = vec4f(sampleChannel(pos, 0u), sampleChannel(pos, 1u), sampleChannel(pos, 2u),
                     sampleChannel(pos, 3u));
  let bleed = vec4f(M_sampleBilinear(pos), 0.0);
  let bleedLoaded = vec4f(sampleLoaded(pos).rgb, 0.0);
  let loads = (u32(frag.x) & 1u) == 1u;
  if ((u32(frag.y) & 1u) == 0u) {
    return select(gathered, loaded, loads);
  }
  return select(bleed, bleedLoaded, loads);
}
)";

class CrtScreenGather : public qv::test::GpuTest {};

TEST_F(CrtScreenGather, GatheredReadsMatchTheFourLoadsBitForBit) {
  const std::string path = "fx/crt_screen/crtScreen.wgsl";
  const qv::ShaderSource& s = *qv::shaders::crt_screen::find(path);
  // The bundle names the module's functions with one prefix: the check's
  // text calls them as M_<name>.
  std::string text(s.wgsl);
  const size_t at = text.find("__quadAt(pos: vec2f)");
  ASSERT_NE(at, std::string::npos);
  const size_t from = text.rfind("fn ", at) + 3;
  const std::string prefix = text.substr(from, at + 2 - from);
  std::string check(quad_check);
  for (size_t m = check.find("M_"); m != std::string::npos; m = check.find("M_", m + prefix.size()))
    check.replace(m, 2, prefix);
  text += check;
  const qv::ShaderSource checked{s.path, text, s.layout};
  qv::Effect program = qv::entry_program(gpu(), checked, "test.crtScreen.quadCheck", "fs_quadCheck",
                                         WGPUTextureFormat_RGBA32Float, qv::fx::crt_screen::unfiltered_bindings());
  // Outside a PipelineWait scope the draw waits for its pipeline itself.
  const qv::blocks::MovesParams moves{};
  const auto gather = qv::make_sampler(gpu(), {.label = "test.crtScreen.gather", .filter = WGPUFilterMode_Nearest});
  const qv::Target none = gpu().texture({1, 1}, WGPUTextureFormat_RG32Float, "test.crtScreen.none");
  const qv::Target no_room = gpu().texture({1, 1}, WGPUTextureFormat_RGBA32Float, "test.crtScreen.noRoom");

  struct Row {
    qv::Size size;
    float offset;
    const char* why;
  } rows[] = {
      {{1, 1}, 0, "one pixel: every read clamps to it"},
      {{2, 2}, 0, "every four is an edge four"},
      {{5, 3}, 0, "odd sizes, texel centres and edges"},
      {{5, 3}, 0.1f, "off the quarter steps"},
      {{1, 7}, 0, "one column"},
      {{7, 1}, 1.0f / 3, "one row, thirds"},
      {{40, 30}, 0, "the screen tests' size"},
      {{40, 30}, 0.0625f, "sixteenths"},
  };
  uint32_t state = 7;
  for (const Row& r : rows) {
    SCOPED_TRACE(r.why);
    // Random values in every channel of every pixel, so a wrong pixel or
    // channel shows.
    std::vector<float> toned(4 * r.size.width * r.size.height);
    for (float& v : toned) {
      state = state * 1664525u + 1013904223u;
      v = static_cast<float>(state >> 8) / 16777216.0f;
    }
    auto up = gpu().upload(r.size, WGPUTextureFormat_RGBA32Float, std::as_bytes(std::span(toned)),
                           "test.crtScreen.toned");
    ASSERT_TRUE(up.ok()) << up.message();
    const uint32_t nx = 4 * r.size.width + 15, ny = 4 * r.size.height + 15;
    const qv::Target out = gpu().texture({2 * nx, 2 * ny}, WGPUTextureFormat_RGBA32Float, "test.crtScreen.check");
    qv::blocks::CrtParams block{};
    block.resolution = {static_cast<float>(r.size.width), static_cast<float>(r.size.height)};
    block.pixelScale = r.offset;
    ASSERT_TRUE(qv::write_blocks(program, qv::uniform("params", block), qv::uniform("moves", moves)).ok());
    const qv::Named<WGPUTextureView> textures[] = {
        {"grime_tex", none.view.get()}, {"toned_tex", up->view.get()}, {"room_tex", no_room.view.get()}};
    const qv::Named<WGPUSampler> samplers[] = {{"toned_gather", gather.get()}};
    qv::Frame frame = gpu().frame();
    program.draw_into(frame, out.view.get(), false, qv::Resources{textures, samplers, {}});
    frame.submit();
    auto bytes = qv::read_pixels(gpu(), out);
    ASSERT_TRUE(bytes.ok()) << bytes.message();
    std::vector<uint32_t> bits(bytes->size() / 4);
    std::memcpy(bits.data(), bytes->data(), bytes->size());
    ASSERT_EQ(bits.size(), size_t{16} * nx * ny);
    size_t wrong = 0, read = 0;
    for (uint32_t y = 0; y < 2 * ny; ++y)
      for (uint32_t x = 0; x < nx; ++x) {
        const size_t px = 4 * (static_cast<size_t>(y) * 2 * nx + 2 * x);
        for (int c = 0; c < 4; ++c) {
          const uint32_t got = bits[px + c], want = bits[px + 4 + c];
          read += want != 0;
          if (got != want && ++wrong <= 5)
            ADD_FAILURE() << "point (" << -1.75 + 0.25 * x + r.offset << ", " << -1.75 + 0.25 * (y / 2) + r.offset
                          << ") " << (y % 2 ? "bleed" : "channel") << " " << c << ": gathered "
                          << std::bit_cast<float>(got) << ", loaded " << std::bit_cast<float>(want);
        }
      }
    EXPECT_EQ(wrong, 0u);
    EXPECT_GT(read, 0u) << "the check drew";
  }
}

}  // namespace
