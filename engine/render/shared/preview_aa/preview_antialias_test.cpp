/*
 * Draws a white triangle over half of a small picture in both modes and reads the pixels back,
 * then checks which targets are held and which faults a bad binding table raises. The fixture's
 * draw follows the order the class needs: target, build, pass, resolve, submit. It returns the red
 * channel as floats, row by row, for the tests to index.
 */
#include "render/shared/preview_aa/preview_antialias.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "render/gpu/readback.h"
#include "render/node/test_gpu.h"

namespace {

using qv::shared::PreviewAntialias;
using qv::shared::Program;

// The lower-left half of the picture, cut along its diagonal from the top
// left to the bottom right.
constexpr std::string_view half_wgsl = R"(
@vertex
fn vs(@builtin(vertex_index) i: u32) -> @builtin(position) vec4f {
  var p = array<vec2f, 3>(vec2f(-1.0, -1.0), vec2f(1.0, -1.0), vec2f(-1.0, 1.0));
  return vec4f(p[i], 0.0, 1.0);
}

@fragment
fn fs() -> @location(0) vec4f {
  return vec4f(1.0);
}
)";
// ProgramParts leaves vertex_entry unset in these tests, so the vs entry listed here is what
// supplies the triangle in place of the full-screen stage.
constexpr std::string_view half_layout =
    R"({"bindings":[],"entries":[{"name":"vs","stage":"vertex"},{"name":"fs","stage":"fragment"}]})";

// Decodes a 16-bit float with 5 exponent and 10 fraction bits. Adding the hidden bit makes an
// 11-bit integer to scale by 2^(exp - 25): 0x3C00 has exp 15 and mant 0, so 1024 * 2^-10 = 1. With
// exponent 0 there is no hidden bit and the scale is 2^-24.
float half_to_float(uint16_t h) {
  uint32_t sign = (h >> 15) & 1, exp = (h >> 10) & 0x1f, mant = h & 0x3ff;
  float v = exp == 0 ? std::ldexp(static_cast<float>(mant), -24)
                     : std::ldexp(static_cast<float>(mant | 0x400), static_cast<int>(exp) - 25);
  return sign ? -v : v;
}

class PreviewAntialiasGpu : public qv::test::GpuTest {
 protected:
  // Red channel of every pixel after drawing the half at `pixel_scale`.
  std::vector<float> draw(PreviewAntialias& aa, const qv::Target& picture, double pixel_scale, uint32_t* samples) {
    *samples = aa.target(gpu(), picture, pixel_scale);
    qv::shared::ProgramParts parts;
    parts.label = "qvstudio.test.half";
    parts.targets = {qv::ColorTarget{}};
    Program program = Program::build(gpu(), half_wgsl, half_layout, parts, *samples, {});
    auto group = program.bind({});
    qv::Frame frame = gpu().frame();
    aa.pass(frame, picture, "half", [&](WGPURenderPassEncoder pass) { program.encode(pass, group.get(), 3, 1); });
    // The copy is recorded after the pass in the same frame, so it reads the finished resolve
    // target once the frame is submitted.
    aa.resolve(gpu(), frame, picture);
    frame.submit();
    auto bytes = qv::read_pixels(gpu(), picture);
    EXPECT_TRUE(bytes.ok()) << bytes.message();
    std::vector<float> red;
    if (!bytes.ok()) return red;
    // A pixel is four 16-bit channels with red first, so the loop steps 8 bytes and reads 2: an 8
    // x 8 picture has 512 bytes and yields 64 values.
    for (size_t i = 0; i + 8 <= bytes->size(); i += 8) {
      uint16_t h;
      std::memcpy(&h, bytes->data() + i, 2);
      red.push_back(half_to_float(h));
    }
    return red;
  }
};

TEST_F(PreviewAntialiasGpu, EdgeIsSmoothedBelowFullScale) {
  qv::Target picture = gpu().target({8, 8}, "qvstudio.test.picture");
  PreviewAntialias aa;
  uint32_t samples = 0;
  auto soft = draw(aa, picture, 0.5, &samples);
  EXPECT_EQ(samples, 4u);
  EXPECT_TRUE(aa.active());
  ASSERT_EQ(soft.size(), 64u);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) {
      float v = soft[static_cast<size_t>(y * 8 + x)];
      // The triangle's edge runs through the pixels with x == y. The standard four-sample pattern
      // has two samples on each side of that line, so the average is exactly 0.5; pixels off the
      // diagonal lie wholly inside or outside.
      if (x == y)
        EXPECT_EQ(v, 0.5f) << "two of four samples on the diagonal at " << x;
      else
        EXPECT_EQ(v, y > x ? 1.0f : 0.0f) << "(" << x << ", " << y << ")";
    }

  // The same instance is used again, so this also covers the switch from active to inactive with
  // targets still held.
  auto hard = draw(aa, picture, 1.0, &samples);
  EXPECT_EQ(samples, 1u);
  EXPECT_FALSE(aa.active());
  EXPECT_FALSE(aa.resolved()) << "full scale releases the targets";
  ASSERT_EQ(hard.size(), 64u);
  // One sample at the pixel centre is either covered or not, so no value in between may appear.
  // Centres on the diagonal lie exactly on the edge, which is why either value is accepted.
  for (float v : hard) EXPECT_TRUE(v == 0.0f || v == 1.0f) << v;
  // The index x * 8 is column 0 of row x, so x counts rows here.
  for (int x = 1; x < 8; ++x) EXPECT_EQ(hard[static_cast<size_t>(x * 8)], 1.0f) << "left column below the top";
}

TEST_F(PreviewAntialiasGpu, TargetsFollowThePicture) {
  PreviewAntialias aa;
  qv::Target empty = gpu().target({0, 0}, "qvstudio.test.empty");
  EXPECT_EQ(aa.target(gpu(), empty, 0.25), 4u) << "a 0 x 0 picture still gets a 1 x 1 multisample texture";
  qv::Target small = gpu().target({4, 4}, "qvstudio.test.small");
  aa.target(gpu(), small, 0.5);
  // An assertion that stops the test, because the next line dereferences the optional.
  ASSERT_TRUE(aa.resolved());
  EXPECT_EQ(aa.resolved()->size, (qv::Size{4, 4}));
  qv::Target big = gpu().target({6, 2}, "qvstudio.test.big");
  aa.target(gpu(), big, 0.5);
  EXPECT_EQ(aa.resolved()->size, (qv::Size{6, 2})) << "a new size gets new targets";
  EXPECT_EQ(aa.target(gpu(), big, std::nan("")), 1u) << "NaN is full scale";
}

TEST_F(PreviewAntialiasGpu, BuildFaults) {
  qv::shared::ProgramParts parts;
  parts.label = "qvstudio.test.bad";
  parts.targets = {qv::ColorTarget{}};
  // The kind uniform is one that build accepts, so the group number is what trips the check.
  EXPECT_THROW(Program::build(gpu(), half_wgsl,
                              R"({"bindings":[{"binding":0,"group":1,"kind":"uniform","name":"u"}],"entries":[]})",
                              parts, 1, {}),
               qv::Fault);
  // Caught by hand to compare the whole message. The empty entry list does not matter, because the
  // bindings are checked before the effect is made.
  try {
    (void)Program::build(gpu(), half_wgsl,
                         R"({"bindings":[{"binding":0,"group":0,"kind":"external","name":"v"}],"entries":[]})", parts,
                         1, {});
    ADD_FAILURE() << "no fault";
  } catch (const qv::Fault& f) {
    EXPECT_STREQ(f.what(), "qvstudio.test.bad: binding v of kind external is not ported");
  }
}

}  // namespace
