/*
 * Checks head parsing, length arithmetic and the table of received items on the CPU, then uploads
 * pictures to a GPU and reads them back by drawing. Most tests loop over rows whose `why` text is
 * printed on failure. Payloads are filled with rising byte values, so a texel's value tells which
 * payload byte it came from; the upload tests rely on this to prove the order of rows, layers and
 * levels.
 */
#include "render/host/host.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "render/gpu/gpu_testing.h"
#include "render/gpu/readback.h"

namespace {

using nlohmann::json;
namespace fs = std::filesystem;

// dump without an indent writes one line, so the line feed added here is the first one and ends
// the head. Byte i of the payload is first + i, wrapping past 255: 32 bytes from 10 run from 10 to
// 41.
std::string message(const json& head, size_t payload_bytes, uint8_t first = 0) {
  std::string m = head.dump() + "\n";
  for (size_t i = 0; i < payload_bytes; ++i) m.push_back(static_cast<char>(first + i));
  return m;
}

// A view only: the string must stay alive while the result is used.
std::span<const std::byte> bytes(const std::string& s) { return std::as_bytes(std::span(s.data(), s.size())); }

// ---- validation without a GPU ----------------------------------------------

TEST(HostShape, Table) {
  // The heads built from C++ ints hold signed integers, while parsed text gives unsigned or float
  // ones, so both paths of the integer check run. The 5.0 and 5e0 rows are parsed from text
  // because the spelling is what matters. The layers row is 2^32, which would narrow to 0 if it
  // were cast before the range check.
  struct Row {
    json head;
    std::string error;  // empty: valid
    const char* why;
  } rows[] = {
      {{{"width", 4}, {"height", 2}}, "", "plain picture"},
      {{{"width", 2.5}, {"height", 2}}, "host picture width", "fraction"},
      {{{"width", -1}, {"height", 2}}, "host picture width", "negative"},
      {json::parse(R"({"width": 5.0, "height": 2})"), "host picture width", "written with a fraction"},
      {json::parse(R"({"width": 5e0, "height": 2})"), "host picture width", "written with an exponent"},
      {{{"width", "4"}, {"height", 2}}, "host picture width", "text"},
      {{{"height", 2}}, "host picture width", "missing"},
      {{{"width", 4}, {"height", nullptr}}, "host picture height", "null height"},
      {{{"width", 4294967300ull}, {"height", 2}}, "host picture width", "does not fit 32 bits"},
      {{{"width", 4}, {"height", 2}, {"format", "bgra8unorm"}}, "host picture format \"bgra8unorm\"", "unknown"},
      {{{"width", 4}, {"height", 2}, {"format", 7}}, "", "a non-text format is the default"},
      {{{"width", 4}, {"height", 2}, {"layers", 4294967296ull}}, "host picture layers", "too many layers"},
      {json::array(), "host picture width", "head not an object"},
  };
  for (const Row& r : rows) {
    // Errors are compared in full, so a changed message text fails here.
    auto s = qv::host::shape(r.head);
    if (r.error.empty())
      EXPECT_TRUE(s.ok()) << r.why << ": " << (s.ok() ? "" : s.message());
    else
      EXPECT_EQ(s.ok() ? std::string("<ok>") : s.message(), r.error) << r.why;
  }
}

TEST(HostShape, DefaultsAndCounts) {
  // Counts are more lenient than sides: the text "3" falls back to 1 here, while a text width is
  // an error.
  auto s = qv::host::shape({{"width", 8}, {"height", 4}, {"layers", 0}, {"mips", "3"}});
  ASSERT_TRUE(s.ok());
  EXPECT_EQ(s->layers, 1u) << "layers 0 is 1";
  EXPECT_EQ(s->mips, 1u) << "a text count is 1";
  EXPECT_EQ(s->format, WGPUTextureFormat_RGBA8Unorm);
  // Values other than the defaults, to show that the members are really read.
  auto r = qv::host::shape({{"width", 8}, {"height", 4}, {"layers", 2}, {"mips", 3}, {"format", "r8unorm"}});
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->layers, 2u);
  EXPECT_EQ(r->mips, 3u);
  EXPECT_EQ(r->format, WGPUTextureFormat_R8Unorm);
}

// Covers each way a length is built: one level, shrinking levels, a tail of 1 x 1 levels, layers,
// a zero side and a buffer. The six-level row must give 45 bytes, 42 from the levels above 1 x 1
// and 3 from the tail. The zero-sided row gives 4, since both sides are raised to 1 and a texel
// has 4 bytes.
TEST(HostByteLen, Table) {
  struct Row {
    json head;
    uint64_t expected;
    const char* why;
  } rows[] = {
      {{{"width", 4}, {"height", 2}}, 32, "4 x 2 rgba8"},
      {{{"width", 8}, {"height", 4}, {"mips", 3}, {"format", "r8unorm"}}, 32 + 8 + 2, "three levels"},
      {{{"width", 8}, {"height", 4}, {"mips", 6}, {"format", "r8unorm"}}, 32 + 8 + 2 + 1 + 1 + 1, "levels stop at 1x1"},
      {{{"width", 2}, {"height", 2}, {"layers", 3}, {"format", "rgba16float"}}, 2 * 2 * 3 * 8, "layers"},
      {{{"width", 1}, {"height", 1}, {"format", "rgba32float"}}, 16, "16 bytes per texel"},
      {{{"width", 0}, {"height", 0}}, 4, "a zero side counts as 1"},
      {{{"payload", "buffer"}, {"size", 12}}, 12, "buffer part"},
  };
  for (const Row& r : rows) {
    auto n = qv::host::byte_len(r.head);
    ASSERT_TRUE(n.ok()) << r.why << ": " << n.message();
    EXPECT_EQ(*n, r.expected) << r.why;
  }
  // A negative size is no valid integer here, so it fails like a missing one.
  auto no_size = qv::host::byte_len({{"payload", "buffer"}, {"size", -3}});
  ASSERT_FALSE(no_size.ok());
  EXPECT_EQ(no_size.message(), "host buffer size");
}

TEST(HostByteLen, SizesThatOverflowAreRefused) {
  // 65536 x 65536 rgba8 is 2^34 bytes: wraps to 0 in 32 bits.
  auto big = qv::host::byte_len({{"width", 65536}, {"height", 65536}, {"kind", "x"}});
  ASSERT_TRUE(big.ok());
  EXPECT_EQ(*big, 17179869184ull) << "computed in 64 bits, not wrapped";

  // Each row overflows at a different step. (2^32 - 1)^2 still fits in 64 bits, so the first row
  // fails on the 16 bytes per texel and the second on the layers. In the third, level 0 fits with
  // about 2^36 bytes and the product for the remaining levels, about 2^68, does not.
  struct Row {
    json head;
    const char* why;
  } rows[] = {
      {{{"width", 4294967295ull}, {"height", 4294967295ull}, {"format", "rgba32float"}}, "one level beyond 64 bits"},
      {{{"width", 4294967295ull}, {"height", 4294967295ull}, {"layers", 4294967295ull}}, "layers push it over"},
      {{{"width", 1}, {"height", 1}, {"layers", 4294967295ull}, {"mips", 4294967295ull}, {"format", "rgba32float"}},
       "1x1 levels add up past 64 bits"},
  };
  for (const Row& r : rows) {
    auto n = qv::host::byte_len(r.head);
    ASSERT_FALSE(n.ok()) << r.why;
    // Only part of the text is matched, as the full message also names the kind, size, layers and
    // mips.
    EXPECT_NE(n.message().find("size overflows"), std::string::npos) << r.why << ": " << n.message();
  }
  // Level 0 adds 1 byte and the remaining 4294967294 levels add one each.
  auto many = qv::host::byte_len({{"width", 1}, {"height", 1}, {"mips", 4294967295ull}, {"format", "r8unorm"}});
  ASSERT_TRUE(many.ok()) << "a huge mip count is summed without a level-by-level walk";
  EXPECT_EQ(*many, 4294967295ull);
}

// Detection looks at the head alone: the payload length is not compared with "size", and a head
// that does not parse gives false and no error.
TEST(HostBufferPart, Detection) {
  struct Row {
    std::string message;
    bool expected;
    const char* why;
  } rows[] = {
      {"{\"payload\":\"buffer\",\"size\":2}\nab", true, "buffer head"},
      {"{\"payload\":\"buffer\"}", true, "no line feed: the whole message is the head"},
      {"{\"payload\":\"picture\"}\n", false, "another payload"},
      {"{\"width\":1}\n", false, "a picture"},
      {"not json\n", false, "a head that does not parse"},
  };
  for (const Row& r : rows) EXPECT_EQ(qv::host::is_buffer_part(bytes(r.message)), r.expected) << r.why;
}

// The longer side decides: 8 x 4 has lengths 8, 4, 2 and 1. An empty size still has one level, and
// a side of 2^32 - 1 needs 32 bits, hence 32 levels.
TEST(HostMips, MaxMips) {
  EXPECT_EQ(qv::host::max_mips({8, 4}), 4u);
  EXPECT_EQ(qv::host::max_mips({1, 1}), 1u);
  EXPECT_EQ(qv::host::max_mips({0, 0}), 1u);
  EXPECT_EQ(qv::host::max_mips({4294967295u, 1}), 32u);
}

TEST(Held, PutGrowsWithEmptyEntries) {
  qv::Held held;
  // A default-made buffer is enough: the entry counts as filled although the handle holds no GPU
  // object.
  held.put(3, qv::wgpu::Buffer());
  ASSERT_EQ(held.items.size(), 4u);
  for (size_t i = 0; i < 3; ++i) EXPECT_FALSE(held.items[i].has_value()) << i;
  EXPECT_TRUE(held.items[3].has_value());
  held.put(1, qv::HostPicture{});
  EXPECT_EQ(held.items.size(), 4u) << "no growth below the length";
  EXPECT_TRUE(std::holds_alternative<qv::HostPicture>(*held.items[1]));
}

// Only an object head with the boolean true under "borrowed" may empty an entry. The rows try
// lookalikes, such as the text "true", the number 1 and an array containing the word.
TEST(Held, DropBorrowedEmptiesOnlyBorrowedPictures) {
  struct Row {
    nlohmann::json head;
    bool dropped;
    const char* why;
  } rows[] = {
      {{{"borrowed", true}, {"present", true}}, true, "lent for one frame"},
      {{{"borrowed", false}}, false, "owned"},
      {{{"borrowed", "true"}}, false, "only the boolean counts"},
      {{{"borrowed", 1}}, false, "nor a number"},
      {nlohmann::json::object(), false, "no flag"},
      {nullptr, false, "no head"},
      {nlohmann::json::array({"borrowed"}), false, "a head that is no object"},
  };
  qv::Held held;
  for (size_t i = 0; i < std::size(rows); ++i) {
    qv::HostPicture p;
    p.head = rows[i].head;
    held.put(i, std::move(p));
  }
  // With seven rows at 0 to 6, index 7 is skipped on purpose and the buffer goes to 8. The table
  // thus also holds an entry that was never filled.
  const size_t buffer = std::size(rows);
  held.put(buffer + 1, qv::wgpu::Buffer());
  held.drop_borrowed();
  // Dropping empties entries without removing them, so the length stays 9.
  ASSERT_EQ(held.items.size(), buffer + 2);
  for (size_t i = 0; i < std::size(rows); ++i) EXPECT_EQ(!held.items[i], rows[i].dropped) << rows[i].why;
  EXPECT_FALSE(held.items[buffer]) << "an empty entry stays empty";
  EXPECT_TRUE(held.items[buffer + 1]) << "a buffer stays";
}

// The fallbacks differ from the stored values, so a result shows which of the two was returned. No
// GPU is needed, as only the head is read.
TEST(HostPictureNum, ReadsNumbersOfTheHead) {
  qv::HostPicture p;
  p.head = {{"cols", 16}, {"scale", 0.5}, {"name", "x"}};
  EXPECT_EQ(p.num("cols", 1), 16);
  EXPECT_EQ(p.num("scale", 1), 0.5);
  EXPECT_EQ(p.num("name", 7), 7) << "not a number";
  EXPECT_EQ(p.num("rows", 9), 9) << "missing";
  p.head = nullptr;
  EXPECT_EQ(p.num("cols", 3), 3) << "no head";
}

// ---- upload -----------------------------------------------------------------

// The context's HOME is removed after the suite.
class HostGpu : public qv::test::GpuTest {
 protected:
  static void TearDownTestSuite() {
    // The base teardown finishes before the directory is deleted.
    GpuTest::TearDownTestSuite();
    fs::remove_all(home());
  }

  // Texels of one level and layer, drawn into an rgba32float target.
  // `array`: the picture's view is a 2D array view.
  std::vector<float> texels(const qv::HostPicture& p, uint32_t level, uint32_t layer, bool array) {
    // One triangle reaching to 3 covers the whole target, giving one fragment per texel. pos.xy
    // lies at pixel centres, so 0.5 truncates to texel 0. textureLoad reads exact texels without a
    // sampler; its array form takes the layer before the level, and the plain form ignores
    // `layer`.
    std::string code = std::string(array ? "@group(0) @binding(0) var t: texture_2d_array<f32>;\n"
                                         : "@group(0) @binding(0) var t: texture_2d<f32>;\n") +
                       "@vertex fn vs(@builtin(vertex_index) i: u32) -> @builtin(position) vec4f {\n"
                       "  let p = array(vec2f(-1, -1), vec2f(3, -1), vec2f(-1, 3));\n"
                       "  return vec4f(p[i], 0, 1);\n}\n"
                       "@fragment fn fs(@builtin(position) pos: vec4f) -> @location(0) vec4f {\n" +
                       (array ? "  return textureLoad(t, vec2i(pos.xy), " + std::to_string(layer) + ", " +
                                    std::to_string(level) + ");\n}\n"
                              : "  return textureLoad(t, vec2i(pos.xy), " + std::to_string(level) + ");\n}\n");
    WGPUShaderSourceWGSL wgsl{};
    wgsl.chain.sType = WGPUSType_ShaderSourceWGSL;
    wgsl.code = wgpu_text(code);
    WGPUShaderModuleDescriptor sm{};
    sm.nextInChain = &wgsl.chain;
    auto module = qv::wgpu::ShaderModule::adopt(wgpuDeviceCreateShaderModule(gpu().device(), &sm));

    WGPUColorTargetState color{};
    color.format = WGPUTextureFormat_RGBA32Float;
    // A zeroed mask would write no channel and leave the target without the texels.
    color.writeMask = WGPUColorWriteMask_All;
    WGPUFragmentState fragment{};
    fragment.module = module.get();
    fragment.entryPoint = wgpu_text("fs");
    fragment.targetCount = 1;
    fragment.targets = &color;
    WGPURenderPipelineDescriptor rp{};
    rp.vertex.module = module.get();
    rp.vertex.entryPoint = wgpu_text("vs");
    rp.primitive.topology = WGPUPrimitiveTopology_TriangleList;
    rp.multisample.count = 1;
    // Zeroed, this mask would cover no sample and nothing would be drawn.
    rp.multisample.mask = 0xffffffff;
    rp.fragment = &fragment;
    auto pipeline = qv::wgpu::RenderPipeline::adopt(wgpuDeviceCreateRenderPipeline(gpu().device(), &rp));

    WGPUBindGroupEntry entry{};
    entry.binding = 0;
    entry.textureView = p.view.get();
    WGPUBindGroupDescriptor bg{};
    // The pipeline is given no layout, so it derives one from the shader. The bind group must use
    // that one, and the picture's view must match the texture type chosen by `array`.
    auto layout = qv::wgpu::BindGroupLayout::adopt(wgpuRenderPipelineGetBindGroupLayout(pipeline.get(), 0));
    bg.layout = layout.get();
    bg.entryCount = 1;
    bg.entries = &entry;
    auto group = qv::wgpu::BindGroup::adopt(wgpuDeviceCreateBindGroup(gpu().device(), &bg));

    // The target has the size of the level, clamped as in the upload, so a fragment position is
    // also a texel position.
    qv::Size size{std::max(p.size.width >> level, 1u), std::max(p.size.height >> level, 1u)};
    qv::Target out = gpu().texture(size, WGPUTextureFormat_RGBA32Float, "test.out");
    qv::Frame frame = gpu().frame();
    frame.pass("test", out.view.get(), false, [&](WGPURenderPassEncoder pass) {
      wgpuRenderPassEncoderSetPipeline(pass, pipeline.get());
      wgpuRenderPassEncoderSetBindGroup(pass, 0, group.get(), 0, nullptr);
      wgpuRenderPassEncoderDraw(pass, 3, 1, 0, 0);
    });
    frame.submit();
    auto read = qv::read_pixels(gpu(), out);
    // EXPECT is used because gtest's fatal ASSERT needs a function returning void. A failed read
    // gives an empty vector, which the callers' size checks catch.
    EXPECT_TRUE(read.ok()) << read.message();
    // Four floats per texel of 4 bytes each: a 4 x 2 level gives 32 values, whatever the picture's
    // own format.
    std::vector<float> v(read.ok() ? read->size() / 4 : 0);
    if (read.ok()) std::memcpy(v.data(), read->data(), read->size());
    return v;
  }

};

TEST_F(HostGpu, UploadsAGoodPicture) {
  // The payload bytes run from 10 to 41. In rgba8 each byte is one channel, so value i read back
  // must be (10 + i) / 255.
  std::string m = message({{"width", 4}, {"height", 2}, {"kind", "test.rgba"}, {"head", {{"cols", 2}}}}, 32, 10);
  auto p = qv::HostPicture::from_bytes(gpu(), bytes(m));
  ASSERT_TRUE(p.ok()) << p.message();
  EXPECT_EQ(p->size, (qv::Size{4, 2}));
  EXPECT_EQ(p->format, WGPUTextureFormat_RGBA8Unorm);
  EXPECT_EQ(p->layers, 1u);
  EXPECT_EQ(p->mips, 1u);
  EXPECT_EQ(p->num("cols", 0), 2);
  // Asks the texture itself, since the fields above only repeat the head.
  EXPECT_EQ(wgpuTextureGetWidth(p->texture.get()), 4u);
  EXPECT_EQ(wgpuTextureGetHeight(p->texture.get()), 2u);
  std::vector<float> v = texels(*p, 0, 0, false);
  ASSERT_EQ(v.size(), 32u);
  for (size_t i = 0; i < v.size(); ++i) EXPECT_NEAR(v[i], (10 + i) / 255.0, 1e-6) << "byte " << i << ", rows top first";
  qv::Target t = p->target();
  // The target must share the handle, not hold another texture.
  EXPECT_EQ(t.texture, p->texture);
  EXPECT_EQ(t.size, p->size);
}

TEST_F(HostGpu, UploadsMipsAndLayers) {
  // 4 x 2 r8unorm, 2 layers, 2 levels: level 0 is 2 x 8 bytes, level 1 2 x 2.
  std::string m = message({{"width", 4}, {"height", 2}, {"layers", 2}, {"mips", 2}, {"format", "r8unorm"}}, 20, 1);
  // All layers of a level come before the next level, so level 1 starts at byte value 17. If each
  // layer carried its own levels together, level 1 of layer 0 would start at 9 and the rows below
  // would fail.
  auto p = qv::HostPicture::from_bytes(gpu(), bytes(m));
  ASSERT_TRUE(p.ok()) << p.message();
  EXPECT_EQ(p->layers, 2u);
  EXPECT_EQ(p->mips, 2u);
  struct Row {
    uint32_t level, layer;
    std::vector<int> expected;  // red channel bytes
  } rows[] = {
      {0, 0, {1, 2, 3, 4, 5, 6, 7, 8}},
      {0, 1, {9, 10, 11, 12, 13, 14, 15, 16}},
      {1, 0, {17, 18}},
      {1, 1, {19, 20}},
  };
  for (const Row& r : rows) {
    std::vector<float> v = texels(*p, r.level, r.layer, true);
    // The read-back is rgba32float even for a one-channel picture, so red is every fourth value.
    ASSERT_EQ(v.size(), r.expected.size() * 4);
    for (size_t i = 0; i < r.expected.size(); ++i)
      EXPECT_NEAR(v[i * 4], r.expected[i] / 255.0, 1e-6) << "level " << r.level << " layer " << r.layer << " " << i;
  }
}

// With a single layer, only the flag can make the view an array.
TEST_F(HostGpu, ArrayFlagMakesAnArrayView) {
  std::string m = message({{"width", 1}, {"height", 1}, {"array", true}}, 4, 200);
  auto p = qv::HostPicture::from_bytes(gpu(), bytes(m));
  ASSERT_TRUE(p.ok()) << p.message();
  // A view of the wrong dimension shows up as a GPU validation error and not as a return value, so
  // the draw runs in an error scope that turns it into a failed result.
  auto v = gpu().scoped([&]() -> qv::Result<std::vector<float>> { return texels(*p, 0, 0, true); });
  ASSERT_TRUE(v.ok()) << "a texture_2d_array binding accepts the view: " << v.message();
  ASSERT_EQ(v->size(), 4u);
  EXPECT_NEAR((*v)[0], 200 / 255.0, 1e-6);
}

TEST_F(HostGpu, RefusesBadMessages) {
  // Most rows break one thing and keep the rest valid, so that the intended check is the one
  // reached. The mips row carries the 13 bytes its five levels ask for, passes the length check
  // and fails on the limit of 3. The nested row likewise has the 32 payload bytes that 4 x 2 rgba8
  // needs.
  struct Row {
    std::string message;
    std::string error;  // empty: compare the prefix only
    std::string prefix;
    const char* why;
  } rows[] = {
      {"{\"width\":4,\"height\":2}", "host picture: no head", "", "no line feed"},
      {message({{"width", 4}, {"height", 2}, {"kind", "atlas"}}, 31), "host picture \"atlas\": 31 bytes, 32 expected",
       "", "truncated payload"},
      {message({{"width", 4}, {"height", 2}}, 33), "host picture null: 33 bytes, 32 expected", "",
       "payload too long, no kind"},
      {message({{"width", 4}, {"height", 2}, {"format", "bgra8unorm"}}, 32), "host picture format \"bgra8unorm\"", "",
       "wrong format"},
      {message({{"width", 2.5}, {"height", 2}}, 32), "host picture width", "", "fractional width"},
      {message({{"width", 4}, {"height", -1}}, 32), "host picture height", "", "negative height"},
      {message({{"width", 65536}, {"height", 65536}}, 0), "host picture null: 0 bytes, 17179869184 expected", "",
       "oversize: a size that wraps to 0 in 32 bits is not passed"},
      {message({{"width", 4294967295ull}, {"height", 4294967295ull}, {"format", "rgba32float"}, {"kind", "big"}}, 0),
       "", "host picture \"big\": size overflows", "oversize beyond 64 bits"},
      {message({{"width", 4}, {"height", 2}, {"mips", 5}, {"format", "r8unorm"}}, 8 + 2 + 1 + 1 + 1),
       "host picture null: mips (5) above 3 for 4x2", "", "more levels than the size has"},
      {"{\"payload\":\"buffer\",\"size\":1}\nx", "host picture: this part is a buffer", "", "buffer part"},
      {"{width:4}\n", "", "host picture head: ", "head not JSON"},
      {R"({"width":4,"height":2,"head":)" + std::string(90000, '[') + std::string(90000, ']') + "}\n" +
           std::string(32, '\0'),
       "host picture head: JSON nested deeper than 256 levels", "", "a deeply nested head is refused before it is read"},
  };
  for (const Row& r : rows) {
    auto p = qv::HostPicture::from_bytes(gpu(), bytes(r.message));
    ASSERT_FALSE(p.ok()) << r.why;
    // Rows with an empty `error` compare just the start, where the message continues with sizes or
    // the parser's own text.
    if (!r.error.empty())
      EXPECT_EQ(p.message(), r.error) << r.why;
    else
      EXPECT_EQ(p.message().substr(0, r.prefix.size()), r.prefix) << r.why << ": " << p.message();
  }
}

TEST_F(HostGpu, GpuErrorsOfTheUploadFailTheCall) {
  // A 0 x 0 head is valid and asks for one texel, but the GPU refuses an empty texture.
  std::string m = message({{"width", 0}, {"height", 0}}, 4);
  auto p = qv::HostPicture::from_bytes(gpu(), bytes(m));
  ASSERT_FALSE(p.ok());
  // The kind tells the two stages apart: a refused head would give `invalid`, while `gpu` shows
  // that the message passed every CPU check and failed in the error scope.
  EXPECT_EQ(p.error().kind, qv::ErrorKind::gpu) << p.message();
}

TEST_F(HostGpu, FromTextureWrapsATarget) {
  qv::Target t = gpu().target({3, 2}, "test.target");
  // The texture is passed as a copy of the handle, so `t` keeps its own for the comparison below.
  // The zero counts exercise the raise to 1, and no message is parsed on this path.
  qv::HostPicture p =
      qv::HostPicture::from_texture(t.texture, t.size, 0, 0, t.format, false, json{{"source", "layout"}});
  EXPECT_EQ(p.layers, 1u) << "at least 1";
  EXPECT_EQ(p.mips, 1u);
  EXPECT_TRUE(p.view);
  EXPECT_EQ(p.texture, t.texture);
  EXPECT_EQ(p.head["source"], "layout");
}

}  // namespace
