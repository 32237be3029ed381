#include "render/fx/vhs/vhs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

#include "base/temp_folders.h"

#include "vhs_shaders.h"
#include "render/fx/vhs/osd.h"
#include "render/fx/vhs/params.h"
#include "render/fx/vhs/vhs_model.h"
#include "render/gpu/gpu_testing.h"
#include "render/graph/look/wgsl_harness.h"
#include "render/js/js.h"
#include "render/node/effect_kit.h"
#include "render/node/registry.h"

namespace {

using nlohmann::json;
using Rgba = qv::fx::vhs::model::Rgba;
namespace vhs = qv::fx::vhs;
constexpr qv::Size size{48, 32};

json defaults() { return qv::test::render_defaults("vhs"); }
json with(const json& over) { return qv::js::merge(defaults(), over); }

std::vector<Rgba> slid(int dx) {
  const auto hills = qv::test::hills_picture(size);
  std::vector<Rgba> out(hills.size());
  for (uint32_t y = 0; y < size.height; ++y)
    for (uint32_t x = 0; x < size.width; ++x)
      out[y * size.width + x] = hills[y * size.width + std::clamp<int>(static_cast<int>(x) - dx, 0, size.width - 1)];
  return out;
}

// Tolerance: 0.012 absolute plus 0.012 of the value. The prep, signal and
// bloom targets hold bytes, so a value within a hair of a byte step can
// land on either side on the GPU and in the twin; the display reads them
// through the GPU's linear filter and uses its own sine, exp and pow.
// Sparkle cells on their edge are skipped, at most a tenth.
class VhsNode : public qv::test::GpuTest {
 protected:
  // One frame through `node` against the twin; `prev` the interlace frame
  // the node should weave with (nothing: none).
  void expect_frame(qv::Node& node, const std::vector<Rgba>& px, const json& values, double t,
                    const std::vector<Rgba>* prev, const std::optional<std::array<float, 68>>& moves = std::nullopt,
                    qv::Size size = ::size) {
    auto up = qv::test::upload_half(gpu(), size, px, "test.vhs.source");
    ASSERT_TRUE(up.ok()) << up.message();
    const qv::StepClock clock = qv::test::clock_of(moves);
    auto got = qv::test::apply_node(gpu(), node, *up, size, values, t, clock);
    ASSERT_TRUE(got.ok()) << got.message();
    const auto p = qv::params::Params::from_json(vhs::key_names, values);
    const auto map = vhs::read_vhs_params(p);
    const auto word = vhs::read_vhs_transport(p);
    const auto clocks = vhs::resolve_vhs_loop_clocks(p, false, t, 0);
    const auto osd = vhs::read_vhs_osd(p);
    const auto block = vhs::pack_vhs_params(p, map, vhs::transport_values(word, map, clocks), clocks,
                                            vhs::osd_flags(osd), size, t, prev ? map.at("inter") : 0.0);
    const auto hud = vhs::draw_hud(osd, word, vhs::hud_of(osd, word, clocks.counter_s, clocks.blink));
    const qv::FrameStart start = qv::test::start_of(vhs::key_names, "vhs", values, t, clock);
    const auto want = vhs::model::draw(px, prev ? *prev : px, hud, block, start.moves);
    ASSERT_TRUE(want.has_value()) << "the twin covers this frame";
    const auto match = qv::test::expect_pixels_near(*got, *want, size.width, 0.012f, 0.012f);
    // Fewer than a tenth; none in a picture under ten pixels.
    EXPECT_LT(match.fragile, std::max(size.width * size.height / 10, 1u));
  }
};

class VhsEncodeGpu : public qv::test::GpuTest {
 protected:
  const std::string shader_root = QV_SOURCE_DIR "/engine/render";
};

// The encode's Horner steps as the shipped shader takes them, in a compute
// and a fragment program, against the fused steps on the CPU: every texel of
// the curve at a spread of residuals, and at every residual where rounding
// each product and sum on its own gives other bits than the fused steps, so
// a check that keeps a plain value it should not fails here.
TEST_F(VhsEncodeGpu, CurveStepsGiveTheFusedBits) {
  const auto bytes = vhs::encode_curve_bytes();
  std::vector<float> k(bytes.size() / 4);
  std::memcpy(k.data(), bytes.data(), bytes.size());
  std::vector<uint32_t> in;
  std::vector<float> want;
  size_t plain_differs = 0;
  for (size_t texel = 0; texel < k.size() / 4; ++texel) {
    const float* c = &k[texel * 4];
    for (uint32_t m = 0; m < 32768; ++m) {
      const float r = static_cast<float>(m) / 8388608.0f;
      const float fused = std::fma(std::fma(std::fma(c[3], r, c[2]), r, c[1]), r, c[0]);
      const float plain = ((c[3] * r + c[2]) * r + c[1]) * r + c[0];
      const bool differs = std::bit_cast<uint32_t>(plain) != std::bit_cast<uint32_t>(fused);
      if (!differs && m % 61 != 0 && m != 32767) continue;
      plain_differs += differs;
      for (int i = 0; i < 4; ++i) in.push_back(std::bit_cast<uint32_t>(c[i]));
      in.push_back(std::bit_cast<uint32_t>(r));
      want.push_back(fused);
    }
  }
  ASSERT_GT(plain_differs, 0u) << "the rows reach residuals where the plain steps round otherwise";
  for (const auto stage : {qv::look::Stage::compute, qv::look::Stage::fragment}) {
    qv::look::WgslCall call{"fx/vhs/vhsEncodeSteps.wgsl", "encodeSteps", {qv::look::Lane::vec4f, qv::look::Lane::f32},
                            qv::look::Lane::f32};
    call.stage = stage;
    auto out = qv::look::run_wgsl_function(gpu(), shader_root, call, in);
    ASSERT_TRUE(out.ok()) << out.message();
    ASSERT_EQ(out->size(), want.size());
    size_t bad = 0;
    for (size_t n = 0; n < want.size(); ++n)
      if ((*out)[n] != std::bit_cast<uint32_t>(want[n]) && ++bad <= 5)
        ADD_FAILURE() << std::hexfloat << "texel (" << std::bit_cast<float>(in[5 * n]) << ", "
                      << std::bit_cast<float>(in[5 * n + 1]) << ", " << std::bit_cast<float>(in[5 * n + 2]) << ", "
                      << std::bit_cast<float>(in[5 * n + 3]) << ") at " << std::bit_cast<float>(in[5 * n + 4])
                      << ": " << std::bit_cast<float>((*out)[n]) << ", fused " << want[n];
    EXPECT_EQ(bad, 0u) << (stage == qv::look::Stage::compute ? "compute" : "fragment") << ", of " << want.size();
  }
}

// The check on one step, as the shipped shader makes it, on sums at and
// around the halfway point between two floats, and on the tie just below a
// power of two: whenever it keeps the rounded product and sum, that is the
// fused a * r + c. Products 2^7 to 2^30 below the addend, addends of both
// signs, powers of two among them.
TEST_F(VhsEncodeGpu, PlainStepKeptOnlyWhenFused) {
  const auto root = qv::test::fresh_temp_folder("vhs_plain_step");
  std::filesystem::create_directory_symlink(std::filesystem::path(shader_root) / "shared", root / "shared");
  std::filesystem::create_directory_symlink(std::filesystem::path(shader_root) / "fx", root / "fx");
  std::ofstream(root / "step.wgsl") << "//! import \"fx/vhs/vhsShared.wgsl\"\n"
                                       "//! import \"fx/vhs/vhsEncodeSteps.wgsl\"\n\n"
                                       "fn step(a: f32, r: f32, c: f32) -> vec2u {\n"
                                       "  let p = rmul(a, r);\n"
                                       "  let s = radd(p, c);\n"
                                       "  return vec2u(bitcast<u32>(s), select(0u, 1u, plainIsFused(s, c, p)));\n"
                                       "}\n";
  uint32_t state = 41;
  auto next = [&state] {
    state = state * 1664525u + 1013904223u;
    return state;
  };
  std::vector<uint32_t> in;
  std::vector<float> want;
  for (int n = 0; n < 200000; ++n) {
    const float mant = 1.0f + static_cast<float>(next() >> 9) / 8388608.0f;
    float c = std::ldexp(n % 5 == 0 ? 1.0f : mant, static_cast<int>(next() % 12) - 8);
    if (next() & 1u) c = -c;
    const int below = 7 + static_cast<int>(next() % 24);
    const float r = 0.5f + static_cast<float>(next() >> 9) / 16777216.0f;
    // A product near an odd number of half units of c, or anywhere.
    const float unit = std::ldexp(1.0f, std::ilogb(c) - 23);
    float p = std::ldexp(std::fabs(c) * (static_cast<float>(next() >> 9) / 8388608.0f), -below);
    if (n % 3 != 0) p = (std::floor(p / unit) + 0.5f) * unit;
    // c a unit below a power of two and half a unit on: the sum's tie rounds
    // up to the power of two, whose lower neighbour is half a unit nearer.
    if (n % 7 == 0) {
      c = std::nextafter(std::ldexp(std::copysign(1.0f, c), std::ilogb(c) + 1), 0.0f);
      p = 0.5f * unit;
    }
    if (next() & 1u) p = -p;
    float a = p / r;
    if (a == 0.0f) continue;
    const uint32_t nudge = next() % 5;
    a = std::bit_cast<float>(std::bit_cast<uint32_t>(a) + nudge - 2);
    in.insert(in.end(), {std::bit_cast<uint32_t>(a), std::bit_cast<uint32_t>(r), std::bit_cast<uint32_t>(c)});
    want.push_back(std::fma(a, r, c));
  }
  for (const auto stage : {qv::look::Stage::compute, qv::look::Stage::fragment}) {
    qv::look::WgslCall call{"step.wgsl", "step", {qv::look::Lane::f32, qv::look::Lane::f32, qv::look::Lane::f32},
                            qv::look::Lane::vec2u};
    call.stage = stage;
    auto out = qv::look::run_wgsl_function(gpu(), root.string(), call, in);
    ASSERT_TRUE(out.ok()) << out.message();
    ASSERT_EQ(out->size(), 2 * want.size());
    size_t kept = 0, rounded_otherwise = 0, bad = 0;
    for (size_t n = 0; n < want.size(); ++n) {
      const float a = std::bit_cast<float>(in[3 * n]), r = std::bit_cast<float>(in[3 * n + 1]);
      const float c = std::bit_cast<float>(in[3 * n + 2]);
      const uint32_t s = (*out)[2 * n];
      ASSERT_EQ(s, std::bit_cast<uint32_t>(a * r + c)) << "the plain steps round as the CPU's";
      rounded_otherwise += s != std::bit_cast<uint32_t>(want[n]);
      if ((*out)[2 * n + 1] == 0) continue;
      ++kept;
      if (s != std::bit_cast<uint32_t>(want[n]) && ++bad <= 5)
        ADD_FAILURE() << std::hexfloat << a << " * " << r << " + " << c << ": kept " << std::bit_cast<float>(s)
                      << ", fused " << want[n];
    }
    EXPECT_EQ(bad, 0u);
    EXPECT_GT(kept, 0u) << "the check keeps plain steps";
    EXPECT_GT(rounded_otherwise, 0u) << "the rows reach sums the plain steps round otherwise";
  }
}

// tapeColour against the encode of each channel on its own, bit for bit:
// rows mixing channels whose rounded curve steps are not the fused bits
// with channels whose are, 1, low values, values out of [0, 1] and NaN.
// The shipped module runs with its curve texture read from the input.
TEST_F(VhsEncodeGpu, TapeColourGivesEachChannelsEncode) {
  const auto bytes = vhs::encode_curve_bytes();
  std::vector<float> k(bytes.size() / 4);
  std::memcpy(k.data(), bytes.data(), bytes.size());
  ASSERT_EQ(k.size(), 256u * 9u * 4u);
  const auto root = qv::test::fresh_temp_folder("vhs_tape_colour");
  const std::filesystem::path real = std::filesystem::path(shader_root) / "fx" / "vhs";
  std::filesystem::create_directory_symlink(std::filesystem::path(shader_root) / "shared", root / "shared");
  std::filesystem::create_directories(root / "fx" / "vhs");
  for (const auto& entry : std::filesystem::directory_iterator(real))
    if (entry.path().filename() != "vhsEncode.wgsl")
      std::filesystem::create_symlink(entry.path(), root / "fx" / "vhs" / entry.path().filename());
  std::ifstream file(real / "vhsEncode.wgsl");
  std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  const auto replace_all = [&text](const std::string& from, const std::string& to) {
    size_t count = 0;
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()), ++count)
      text.replace(at, from.size(), to);
    return count;
  };
  // The curve's words lead the harness's input, as its first rows.
  const std::string curve =
      "fn qvCurveTexel(t: vec2i) -> vec4f {\n"
      "  let i = u32(t.y * 256 + t.x) * 4u;\n"
      "  return bitcast<vec4f>(vec4u(qv_in[i], qv_in[i + 1u], qv_in[i + 2u], qv_in[i + 3u]));\n"
      "}\n";
  ASSERT_EQ(replace_all("@group(0) @binding(5) var encode_curve: texture_storage_2d<rgba32float, read>;", curve), 1u);
  ASSERT_EQ(replace_all("textureLoad(encode_curve, ", "qvCurveTexel("), 1u);
  text += "fn qvGate(c: vec4f, tone: vec4f) -> vec4u {\n"
          "  return vec4u(bitcast<vec3u>(tapeColour(c.rgb, tone.xyz)), 0u);\n"
          "}\n"
          "fn qvEach(c: vec4f, tone: vec4f) -> vec4u {\n"
          "  let v = clamp(c.rgb, vec3f(0.0), vec3f(1.0));\n"
          "  let e = vec3f(encodeTape(v.r), encodeTape(v.g), encodeTape(v.b));\n"
          "  return vec4u(bitcast<vec3u>(sourceTone(e, tone.xyz)), 0u);\n"
          "}\n";
  std::ofstream(root / "fx" / "vhs" / "vhsEncode.wgsl") << text;

  // Values in (0.0031308, 1) whose rounded steps give other bits than the
  // fused ones, and some whose give the same.
  std::vector<float> unfused, fused;
  for (size_t texel = 0; texel < k.size() / 4 && unfused.size() < 40; texel += 7) {
    const float* c = &k[texel * 4];
    for (uint32_t m = 0; m < 32768; m += 3) {
      const float r = static_cast<float>(m) / 8388608.0f;
      const float f = std::fma(std::fma(std::fma(c[3], r, c[2]), r, c[1]), r, c[0]);
      const float plain = ((c[3] * r + c[2]) * r + c[1]) * r + c[0];
      const float v = std::bit_cast<float>(static_cast<uint32_t>((texel / 256 + 118) << 23 | (texel % 256) << 15 | m));
      if (v <= 0.0031308f || v >= 1.0f) continue;
      if (std::bit_cast<uint32_t>(plain) != std::bit_cast<uint32_t>(f)) {
        unfused.push_back(v);
        break;
      }
      if (m % 999 == 0 && fused.size() < 40) fused.push_back(v);
    }
  }
  ASSERT_GE(unfused.size(), 10u);
  ASSERT_GE(fused.size(), 10u);
  const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
  const std::vector<float> odd{1.0f, 0.0f, -0.0f, 0.0031308f, 0.0031309f, 1e-40f, 1e-5f, 0.99999994f,
                               1.0000001f, -1.0f, 7.0f, inf, -inf, nan};
  std::vector<std::array<float, 3>> rows;
  for (size_t n = 0; n < unfused.size(); ++n) {
    const float u = unfused[n], f = fused[n % fused.size()], o = odd[n % odd.size()];
    for (const auto& row : std::vector<std::array<float, 3>>{
             {u, f, f}, {f, u, f}, {f, f, u}, {u, u, f}, {u, u, u}, {o, u, f}, {f, o, u}, {u, f, o}, {f, f, f}})
      rows.push_back(row);
  }
  for (const float o : odd) rows.push_back({o, o, o});
  std::vector<uint32_t> in(k.size());
  std::memcpy(in.data(), k.data(), k.size() * 4);
  const size_t lead = k.size() / 2;
  for (const auto& tone : {std::array<float, 3>{0.0f, 0.0f, 1.0f}, std::array<float, 3>{12.0f, 35.0f, 2.2f}})
    for (const auto& row : rows)
      for (const float v : {row[0], row[1], row[2], 0.0f, tone[0], tone[1], tone[2], 0.0f})
        in.push_back(std::bit_cast<uint32_t>(v));
  for (const auto stage : {qv::look::Stage::compute, qv::look::Stage::fragment}) {
    std::vector<uint32_t> got[2];
    for (int f = 0; f < 2; ++f) {
      qv::look::WgslCall call{"fx/vhs/vhsEncode.wgsl", f ? "qvEach" : "qvGate",
                              {qv::look::Lane::vec4f, qv::look::Lane::vec4f}, qv::look::Lane::vec4u};
      call.stage = stage;
      auto out = qv::look::run_wgsl_function(gpu(), root.string(), call, in);
      ASSERT_TRUE(out.ok()) << out.message();
      ASSERT_EQ(out->size(), in.size() / 2);
      got[f] = *out;
    }
    size_t bad = 0;
    for (size_t n = lead; n < got[0].size(); ++n)
      if (got[0][n] != got[1][n] && ++bad <= 5)
        ADD_FAILURE() << std::hexfloat << "row " << (n - lead) / 4 << " channel " << n % 4 << " ("
                      << std::bit_cast<float>(in[n / 4 * 8 + n % 4]) << "): " << std::bit_cast<float>(got[0][n])
                      << ", each channel's encode " << std::bit_cast<float>(got[1][n]);
    EXPECT_EQ(bad, 0u) << (stage == qv::look::Stage::compute ? "compute" : "fragment") << ", of " << got[0].size() - lead;
  }
}

// The lines table's player row flag against every column's read: for each
// output row the HUD rows the display reads across it (the same rounded
// steps on the CPU), with ink at just the lowest or just the highest of
// them, in either half, must mark the row; no ink marks none. Outputs wider
// than the source read columns past its edge.
TEST_F(VhsEncodeGpu, PlayerRowFlagMarksEveryRowWhoseReadMeetsInk) {
  struct Case {
    uint32_t width, height, output_width;
  };
  const Case cases[] = {{1, 1, 1}, {7, 483, 7}, {8, 484, 8}, {1921, 1080, 1921}, {8, 484, 24}, {1, 1, 3}};
  const float h = static_cast<float>(vhs::hud_height);
  const auto bits = [](float v) { return std::bit_cast<uint32_t>(v); };
  using vhs::model::divide;
  for (const Case& c : cases) {
    for (const float curve : {0.0f, 0.05f, 1.0f}) {
      SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + " into " +
                   std::to_string(c.output_width) + ", curve " + std::to_string(curve));
      const float last_x = divide(static_cast<float>(c.output_width) - 0.5f, static_cast<float>(c.width));
      std::vector<uint32_t> in;
      std::vector<std::array<int, 2>> read;
      for (uint32_t y = 0; y < c.height; ++y) {
        const float lab_y = 1.0f - divide(static_cast<float>(y) + 0.5f, static_cast<float>(c.height));
        std::array<int, 2> rows{vhs::hud_height, -1};
        for (uint32_t x = 0; x < c.output_width; ++x) {
          const auto texel = vhs::model::player_hud_texel(static_cast<float>(x), static_cast<float>(y),
                                                          static_cast<float>(c.width), static_cast<float>(c.height),
                                                          curve);
          const int row = std::clamp(texel[1], 0, static_cast<int>(vhs::hud_height) - 1);
          rows = {std::min(rows[0], row), std::max(rows[1], row)};
        }
        read.push_back(rows);
        for (int k = 0; k < 3; ++k) {
          std::array<float, 4> halves{h, -1, h, -1};
          if (k < 2) {
            const float r = static_cast<float>(rows[k]);
            const size_t half = rows[k] < static_cast<int>(vhs::hud_height / 2) ? 0 : 2;
            halves[half] = halves[half + 1] = r;
          }
          for (const float v : {lab_y, last_x, curve, h, halves[0], halves[1], halves[2], halves[3]})
            in.push_back(bits(v));
        }
      }
      const qv::look::WgslCall call{"fx/vhs/vhsShared.wgsl",
                                    "vhsPlayerRowInk",
                                    {qv::look::Lane::f32, qv::look::Lane::f32, qv::look::Lane::f32,
                                     qv::look::Lane::f32, qv::look::Lane::vec4f},
                                    qv::look::Lane::f32};
      auto out = qv::look::run_wgsl_function(gpu(), shader_root, call, in);
      ASSERT_TRUE(out.ok()) << out.message();
      ASSERT_EQ(out->size(), read.size() * 3);
      size_t bad = 0;
      for (size_t y = 0; y < read.size(); ++y)
        for (int k = 0; k < 3; ++k)
          if ((*out)[y * 3 + k] != bits(k < 2 ? 1.0f : 0.0f) && ++bad <= 5)
            ADD_FAILURE() << "row " << y << " reading HUD rows " << read[y][0] << " to " << read[y][1]
                          << (k < 2 ? ", ink at " + std::to_string(read[y][k]) + ": not marked" : ", no ink: marked");
      EXPECT_EQ(bad, 0u);
    }
  }
}

// The lines table's tape row flag from the HUD's tape ink bounds: ink at
// HUD row 480 alone, the lowest row the tape's read reaches, marks every
// line position whose bilinear read (the same rounded steps on the CPU)
// takes that row; ink at row 481 alone, which no read reaches, marks none.
TEST_F(VhsEncodeGpu, TapeRowFlagMarksEveryRowWhoseReadMeetsInk) {
  const float h = static_cast<float>(vhs::hud_height);
  const auto bits = [](float v) { return std::bit_cast<uint32_t>(v); };
  std::vector<float> lines;
  for (int n = 0; n <= 8192; ++n) lines.push_back(static_cast<float>(n) / 8192.0f);
  for (float v = 0.0f; v < 0.004f; v = std::nextafter(v, 1.0f) + 1e-7f) lines.push_back(v);
  for (const int ink_row : {480, 481}) {
    SCOPED_TRACE("ink at HUD row " + std::to_string(ink_row));
    vhs::Canvas canvas(size_t{vhs::hud_width} * vhs::hud_height * 4, 0);
    canvas[(size_t{static_cast<uint32_t>(ink_row)} * vhs::hud_width + 17) * 4 + 3] = 255;
    const auto rows = vhs::tape_ink_bounds(canvas).rows;
    std::vector<uint32_t> in;
    for (const float line : lines)
      for (const float v : {line, static_cast<float>(rows[0]), static_cast<float>(rows[1]), h, 0.0f})
        in.push_back(bits(v));
    const qv::look::WgslCall call{"fx/vhs/vhsShared.wgsl",
                                  "vhsTapeRowInk",
                                  {qv::look::Lane::f32, qv::look::Lane::vec4f},
                                  qv::look::Lane::f32};
    auto out = qv::look::run_wgsl_function(gpu(), shader_root, call, in);
    ASSERT_TRUE(out.ok()) << out.message();
    ASSERT_EQ(out->size(), lines.size());
    size_t reach = 0, bad = 0;
    for (size_t n = 0; n < lines.size(); ++n) {
      const float p = (1.0f - lines[n]) * 0.5f * h - 0.5f;
      const int base = static_cast<int>(std::floor(p));
      const bool reaches = std::clamp(base, 0, static_cast<int>(vhs::hud_height) - 1) == ink_row ||
                           std::clamp(base + 1, 0, static_cast<int>(vhs::hud_height) - 1) == ink_row;
      reach += reaches;
      const bool marked = (*out)[n] == bits(1.0f);
      if ((ink_row == 481 ? marked : reaches && !marked) && ++bad <= 5)
        ADD_FAILURE() << std::hexfloat << "line " << lines[n] << (marked ? ": marked" : ": not marked");
    }
    EXPECT_EQ(bad, 0u);
    EXPECT_EQ(reach > 0, ink_row == 480) << "reads reach row 480, none row 481";
  }
}

// Paused in a picture taller than the tape's lines the prep and tap passes
// draw only the field lines' rows; playing next, one node draws the same
// bytes as a fresh node.
TEST_F(VhsNode, PlayAfterPauseMatchesAFreshNode) {
  const qv::Size at{8, 484};
  const auto px = qv::test::hills_picture(at);
  auto up = qv::test::upload_half(gpu(), at, px, "test.vhs.source");
  ASSERT_TRUE(up.ok()) << up.message();
  const qv::StepClock clock = qv::test::clock_of(std::nullopt);
  auto node = qv::node(gpu(), "vhs");
  ASSERT_TRUE(qv::test::apply_node(gpu(), *node, *up, at, with({{"transport", "pause"}}), 0.4, clock).ok());
  auto played = qv::test::apply_node(gpu(), *node, *up, at, defaults(), 0.4, clock);
  ASSERT_TRUE(played.ok()) << played.message();
  auto fresh = qv::node(gpu(), "vhs");
  auto want = qv::test::apply_node(gpu(), *fresh, *up, at, defaults(), 0.4, clock);
  ASSERT_TRUE(want.ok()) << want.message();
  EXPECT_TRUE(*played == *want);
}

TEST_F(VhsNode, RegistryAnswersVhsWithTheNode) {
  auto node = qv::node(gpu(), "vhs");
  ASSERT_TRUE(node);
  qv::test::expect_node_is(*node, "vhs", 81);
  EXPECT_FALSE(node->stateful()) << "GPU memory without declaring state";
  EXPECT_FALSE(node->reads_sound());
  const auto px = qv::test::hills_picture(size);
  auto up = qv::test::upload_half(gpu(), size, px, "test.vhs.source");
  ASSERT_TRUE(up.ok());
  qv::test::expect_moves_refused(
      qv::test::apply_node(gpu(), *node, *up, size, {{"moves", json::array({{{"area", "whole"}, {"mark", "lift"}}})}},
                           0, {}),
      "vhs");
}

TEST(VhsPasses, ProgramsShareTheLinesTableRows) {
  // Both programs that read the band rows see the node's table layout.
  for (const char* path : {"fx/vhs/vhsLines.wgsl", "fx/vhs/vhsSignal.wgsl"}) {
    const std::string text(qv::shaders::vhs::find(path)->wgsl);
    EXPECT_NE(text.find("VHS_BAND_FIRST = " + std::to_string(vhs::lines_band_first) + ";"), std::string::npos) << path;
    EXPECT_NE(text.find("VHS_BAND_ROWS = " + std::to_string(vhs::lines_band_rows) + ";"), std::string::npos) << path;
  }
}

TEST_F(VhsNode, PixelsMatchTheCpuModel) {
  struct Case {
    const char* why;
    json values;
    double t = 0;
    std::optional<std::array<float, 68>> moves;
    std::vector<qv::Size> sizes{size};  // rendered in turn by one node
  };
  const std::vector<Case> cases = {
      {"render defaults", defaults()},
      {"render defaults later in the loop", defaults(), 2.2},
      // Some eighteen million frames into a long loop the band's cells 13
      // apart fall on floats 4 apart, so its noise is worked out in place,
      // not read from the lines table.
      {"eighteen million frames into a long loop", with({{"motionLoop", 1e7}}), 600000},
      // Frame 17982001 is odd past 2^24: the twin, as the shader, hashes the
      // float it is written as, 17982000.
      {"an odd frame past 2^24 hashed as the float the shader reads", with({{"motionLoop", 1e7}}), 600000.05},
      // Past 2^32 frames the frame index holds at the largest float below
      // 2^32, as the shader's u32() clamps, and the flicker's signed index
      // at 2^31 - 128, as its i32() clamps (at full flicker a wrapped index
      // is off by more than the tolerance). Off: the wow, track, flag and
      // rainbow, whose sines of the loop's huge phases differ on the GPU.
      {"fifteen billion frames into a longer loop",
       with({{"motionLoop", 1e9}, {"flick", 1}, {"wow", 0}, {"track", 0}, {"flag", 0}, {"rainbow", 0}}), 5e8},
      {"worn tape", with({{"wear", 1}}), 0.7},
      {"stop screen", with({{"transport", "stop"}})},
      {"snow screen", with({{"transport", "snow"}}), 1.1},
      {"pause: one field, the noise band", with({{"transport", "pause"}}), 0.4},
      {"fast forward: cue bars", with({{"transport", "ff"}}), 1.3},
      {"glitch events in every window", with({{"events", 1}, {"motionLoop", 5}}), 0.2},
      {"black and white set, curved glass", with({{"bw", true}, {"curve", 1}, {"vig", 1}, {"scan", 1}})},
      {"tone, grade and emissive gain", with({{"brightness", 10}, {"contrast", 20}, {"gamma", 1.4}, {"hue", 20},
                                               {"warm", -0.6}, {"sat", 1.4}, {"fade", 1}, {"emissiveGain", 3}})},
      {"a title, REC and no date", with({{"osdTitle", "home movie"}, {"osdMode", "rec"}, {"osdShowDate", false}}), 0.8},
      {"clean signal", with({{"noise", 0}, {"cnoise", 0}, {"snow", 0}, {"drop", 0}, {"jitter", 0}, {"head", 0},
                             {"ghost", 1}, {"rainbow", 1}, {"streak", 1}, {"bloom", 1}})},
      {"unreadable values", with({{"soft", "x"}, {"transport", 7}, {"hue", nullptr}, {"osd", 5}, {"gamma", "g"}})},
      {"moves: the tube lifts", defaults(), 0, qv::test::moves_block({1, 1, 0, 0}, {{7, 8, 1, 0.8f}, {0.3f, 0, 0, 0}})},
      {"moves: edges cut", defaults(), 0,
       qv::test::moves_block({2, 1, 1, 0}, {{6, 8, 4, 1}, {0.1f, 0, 0, 0}, {1, 2, 1, 0.5f}, {0.6f, 0, 0, 0}})},
      {"moves: a shift slides the tape under the glass", defaults(), 0,
       qv::test::moves_block({1, 1, 0, 0}, {{7, 8, 3, 1}, {0.3f, 0, 0, 0}})},
      {"one node at three sizes: the lines table kept, then made again", defaults(), 0.3, std::nullopt,
       {{32, 16}, {16, 32}, {48, 16}}},
      // Above the tape's 483 lines the output rows playing one line read one
      // prep and tap row; at or below them each output row reads its own.
      // Widths of 8 keep every column off a sparkle cell's edge.
      {"several output rows playing each line", defaults(), 0.3, std::nullopt, {{8, 600}, {8, 967}}},
      {"at the tape's lines and one row above", defaults(), 0.3, std::nullopt, {{8, 483}, {8, 484}}},
      {"pause, several output rows playing each field line", with({{"transport", "pause"}}), 0.4, std::nullopt,
       {{8, 484}, {8, 967}}},
      // The one column sits on a sparkle cell's edge, so no sparkles.
      {"one pixel", with({{"noise", 0}, {"track", 0}, {"head", 0}}), 0.3, std::nullopt, {{1, 1}}},
      // The title's top ink row is HUD row 339; of the 29 rows only row 20
      // touches the ink, reading rows 338 and 339 (339 weighted 0.88).
      {"the title's ink met only as the bilinear neighbour",
       with({{"osdTitle", "-"}, {"osdShowDate", false}, {"osdMode", "off"}, {"jitter", 0}, {"wow", 0}}), 0,
       std::nullopt, {{32, 29}}},
      // The same row, whose ink starts at HUD column 303: at 58 columns
      // column 27 reads HUD columns 302 and 303 (303 weighted 0.95).
      {"the title's ink met only as the bilinear neighbour along x",
       with({{"osdTitle", "-"}, {"osdShowDate", false}, {"osdMode", "off"}, {"jitter", 0}, {"wow", 0}, {"track", 0}}),
       0, std::nullopt, {{58, 29}}},
      // Its last inked column, 342, is its shadow's, in HUD rows 343 to 350:
      // at 85 x 30 pixel (43, 21) reads it with the clear column 343 after it.
      {"the title's last ink column met with the clear one after it",
       with({{"osdTitle", "-"}, {"osdShowDate", false}, {"osdMode", "off"}, {"jitter", 0}, {"wow", 0}, {"track", 0}}),
       0, std::nullopt, {{85, 30}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    auto node = qv::node(gpu(), "vhs");
    for (const qv::Size at : c.sizes) {
      SCOPED_TRACE(std::to_string(at.width) + "x" + std::to_string(at.height));
      expect_frame(*node, qv::test::hills_picture(at), c.values, c.t, nullptr, c.moves, at);
    }
  }
}

// The tape's HUD ink columns are found again when the title changes: a
// short title, then one reaching far wider.
TEST_F(VhsNode, HudInkFollowsTheTitle) {
  auto node = qv::node(gpu(), "vhs");
  const qv::Size at{58, 29};
  for (const char* title : {"-", "a title reaching wide"}) {
    SCOPED_TRACE(title);
    expect_frame(*node, qv::test::hills_picture(at),
                 with({{"osdTitle", title}, {"osdShowDate", false}, {"osdMode", "off"}, {"jitter", 0}, {"wow", 0}}),
                 0, nullptr, std::nullopt, at);
  }
}

// The interlace memory across frames: the first frame weaves with nothing,
// the next NTSC frame with it, a step back and a long step with nothing,
// the same time again with the frame before it; pause drops the memory.
TEST_F(VhsNode, InterlaceMemoryAcrossFrames) {
  auto node = qv::node(gpu(), "vhs");
  const json values = with({{"inter", 1}, {"jitter", 0}, {"wow", 0}});
  const double frame = 1 / 29.97;
  const auto a = slid(0), b = slid(4), c = slid(8);
  {
    SCOPED_TRACE("first frame");
    expect_frame(*node, a, values, 1, nullptr);
  }
  {
    SCOPED_TRACE("one frame later: weaves the first");
    expect_frame(*node, b, values, 1 + frame, &a);
  }
  {
    SCOPED_TRACE("the same time again: still the first");
    expect_frame(*node, c, values, 1 + frame, &a);
  }
  {
    SCOPED_TRACE("a step back: nothing to weave");
    expect_frame(*node, a, values, 0.5, nullptr);
  }
  {
    SCOPED_TRACE("15 frames per second: too long a step");
    expect_frame(*node, b, values, 0.5 + 1 / 15.0, nullptr);
  }
  {
    SCOPED_TRACE("pause drops the memory");
    expect_frame(*node, c, with({{"inter", 1}, {"transport", "pause"}}), 0.5 + 1 / 15.0 + frame, nullptr);
    expect_frame(*node, a, values, 0.5 + 1 / 15.0 + 2 * frame, nullptr);
  }
}

}  // namespace
