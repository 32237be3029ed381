#include "render/compute/compute.h"

#include <gtest/gtest.h>

#include <cstring>

#include "render/effect/effect.h"
#include "render/gpu/gpu_testing.h"
#include "render/gpu/readback.h"
#include "render/shaderc/shaderc_testing.h"

namespace {

// Every member kind at its offset.
#define QV_PROBE_PARAMS(M) \
  M(a, f32, 0) M(b, u32, 4) M(c, vec2f, 8) M(d, vec4f, 16) M(e, mat4x4f, 32) M(f, vec4f_array<2>, 96)
QV_STRUCT_BLOCK(ProbeParams, "ProbeParams", 128, QV_PROBE_PARAMS);

const char* kernels_wgsl = R"(
struct ProbeParams { a: f32, b: u32, c: vec2f, d: vec4f, e: mat4x4f, f: array<vec4f, 2> }
struct Scale { k: f32 }
@group(0) @binding(0) var<uniform> probe: ProbeParams;
@group(0) @binding(1) var<storage, read_write> out: array<u32>;
@group(0) @binding(2) var<uniform> scale: Scale;
@group(0) @binding(3) var<storage, read_write> other: array<f32>;

fn put4(at: u32, v: vec4f) {
  out[at] = bitcast<u32>(v.x); out[at + 1u] = bitcast<u32>(v.y);
  out[at + 2u] = bitcast<u32>(v.z); out[at + 3u] = bitcast<u32>(v.w);
}

@compute @workgroup_size(1) fn cs_copy() {
  out[0] = bitcast<u32>(probe.a);
  out[1] = probe.b;
  out[2] = bitcast<u32>(probe.c.x);
  out[3] = bitcast<u32>(probe.c.y);
  put4(4u, probe.d);
  for (var c = 0u; c < 4u; c = c + 1u) { put4(8u + 4u * c, probe.e[c]); }
  put4(24u, probe.f[0]);
  put4(28u, probe.f[1]);
}

@compute @workgroup_size(1) fn cs_fill() { other[0] = 7.0; }
@compute @workgroup_size(1) fn cs_scaled() { other[0] = scale.k; }
)";

class KernelTest : public qv::test::GpuTest {
 protected:
  static void SetUpTestSuite() {
    GpuTest::SetUpTestSuite();
    if (HasFatalFailure()) return;
    program_ = new qv::shaderc::Program(qv::test::compiled_wgsl({{"k.wgsl", kernels_wgsl}}, "k.wgsl"));
  }
  static void TearDownTestSuite() {
    delete program_;
    program_ = nullptr;
    GpuTest::TearDownTestSuite();
  }
  const qv::shaderc::Program& program() { return *program_; }
  qv::wgpu::Buffer storage(uint64_t size) {
    WGPUBufferDescriptor d{};
    d.usage = WGPUBufferUsage_Storage | WGPUBufferUsage_CopySrc;
    d.size = size;
    return qv::wgpu::Buffer::adopt(wgpuDeviceCreateBuffer(gpu().device(), &d));
  }
  qv::wgpu::Buffer readable(uint64_t size) {
    WGPUBufferDescriptor d{};
    d.usage = WGPUBufferUsage_MapRead | WGPUBufferUsage_CopyDst;
    d.size = size;
    return qv::wgpu::Buffer::adopt(wgpuDeviceCreateBuffer(gpu().device(), &d));
  }
  static qv::shaderc::Program* program_;
};
qv::shaderc::Program* KernelTest::program_ = nullptr;

TEST_F(KernelTest, BlockBytesReachTheShaderAtTheirOffsets) {
  ProbeParams p;
  p.a = 0.1;
  p.b = -1;
  p.c = {2.5, -3};
  p.d = {4, 5, 6, 7};
  for (int i = 0; i < 16; ++i) p.e[i] = 100 + i;
  p.f[0] = {1e39, -0.0, 1e-40, 9};
  p.f[1] = {11, 12, 13, 14};
  std::vector<std::byte> expected(128);
  p.qv_write(expected);

  auto r = gpu().scoped([&]() -> qv::Result<std::vector<std::byte>> {
    qv::Kernel k = qv::Kernel::create(gpu(), program().wgsl, program().layout, "cs_copy", "qvstudio.test.copy", {});
    EXPECT_TRUE(k.write("probe", p).ok());
    auto out = storage(128);
    auto back = readable(128);
    qv::Named<WGPUBuffer> buffers[] = {{"out", out.get()}};
    auto group = k.bind({{}, {}, buffers});
    qv::Frame frame = gpu().frame();
    frame.compute_pass("copy", [&](WGPUComputePassEncoder pass) { k.dispatch(pass, group.get(), 1, 1, 1); });
    wgpuCommandEncoderCopyBufferToBuffer(frame.encoder(), out.get(), 0, back.get(), 0, 128);
    frame.submit();
    return qv::read_buffer(gpu(), back.get(), 0, 128);
  });
  ASSERT_TRUE(r.ok()) << r.message();
  // The shader copies every member in order; this layout has no holes.
  EXPECT_EQ(*r, expected);
}

TEST_F(KernelTest, ADispatchWaitsForItsPipelineOrIsLeftOut) {
  // A text of its own, so that no earlier test's pipeline stands in.
  auto p = qv::test::compiled_wgsl({{"k.wgsl", std::string(kernels_wgsl) + "// held\n"}}, "k.wgsl");
  gpu().pipeline_builds()->hold("qvstudio.test.held");
  qv::Kernel k = qv::Kernel::create(gpu(), p.wgsl, p.layout, "cs_fill", "qvstudio.test.held", {});
  auto out = storage(4);  // zero until the kernel runs
  auto back = readable(4);
  qv::Named<WGPUBuffer> buffers[] = {{"other", out.get()}};
  auto group = k.bind({{}, {}, buffers});
  auto fill = [&]() -> float {
    auto r = gpu().scoped([&]() -> qv::Result<std::vector<std::byte>> {
      qv::Frame frame = gpu().frame();
      frame.compute_pass("fill", [&](WGPUComputePassEncoder pass) { k.dispatch(pass, group.get(), 1, 1, 1); });
      wgpuCommandEncoderCopyBufferToBuffer(frame.encoder(), out.get(), 0, back.get(), 0, 4);
      frame.submit();
      return qv::read_buffer(gpu(), back.get(), 0, 4);
    });
    EXPECT_TRUE(r.ok()) << r.message();
    float v = -1;
    if (r.ok()) std::memcpy(&v, r->data(), 4);
    return v;
  };
  {
    qv::PipelineWait wait(std::chrono::milliseconds(0));
    EXPECT_EQ(fill(), 0.0f) << "a left-out dispatch writes nothing";
    EXPECT_TRUE(wait.missed()) << "the build is held";
  }
  gpu().pipeline_builds()->release();
  EXPECT_EQ(fill(), 7.0f) << "outside a scope the dispatch waits for its build";
}

TEST_F(KernelTest, KernelsAreCutToTheirEntry) {
  const size_t modules = gpu().pipelines()->module_count();
  qv::Kernel copy = qv::Kernel::create(gpu(), program().wgsl, program().layout, "cs_copy", "copy", {});
  qv::Kernel fill = qv::Kernel::create(gpu(), program().wgsl, program().layout, "cs_fill", "fill", {});
  EXPECT_LE(gpu().pipelines()->module_count(), modules + 1) << "one module for both entries";
  ASSERT_EQ(copy.layout().bindings.size(), 2u);
  ASSERT_EQ(fill.layout().bindings.size(), 1u);
  EXPECT_EQ(fill.layout().bindings[0].name, "other");
  EXPECT_NE(copy.bind_group_layout(), fill.bind_group_layout());
  EXPECT_EQ(fill.skipped(), (std::vector<std::string>{"probe", "scale"}));
  EXPECT_EQ(copy.skipped(), (std::vector<std::string>{"scale"}));
  EXPECT_EQ(fill.uniforms().buffer(), nullptr) << "no used uniform, no buffer";
  EXPECT_TRUE(fill.write("probe", ProbeParams{}).ok()) << "a skipped name writes nothing";
  auto missing = fill.write("nothing", ProbeParams{});
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.message(), "fill: no uniform nothing");
  EXPECT_TRUE(copy.built());
}

TEST_F(KernelTest, CreationFaults) {
  struct Row {
    const char* why;
    std::string json;
    std::string entry;
    std::string fault;
  } rows[] = {
      {"no such entry", program().layout, "cs_none", "k: no compute entry cs_none"},
      {"fragment entry of that name", R"({"bindings":[],"entries":[{"name":"cs","stage":"fragment","uses":[]}]})", "cs",
       "k: no compute entry cs"},
      {"no uses", R"({"bindings":[],"entries":[{"name":"cs","stage":"compute"}]})", "cs",
       "k: the layout has no `uses` for cs ("},
      {"depth texture", R"({"bindings":[{"binding":0,"group":0,"kind":"depth:D2:single","name":"d"}],"entries":[{"name":"cs","stage":"compute","uses":["d"]}]})",
       "cs", "k: binding d of kind depth:D2:single is not ported"},
  };
  for (const Row& r : rows) {
    try {
      (void)qv::Kernel::create(gpu(), program().wgsl, r.json, r.entry, "k", {});
      ADD_FAILURE() << r.why;
    } catch (const qv::Fault& f) {
      EXPECT_EQ(std::string(f.what()).substr(0, r.fault.size()), r.fault) << r.why;
    }
  }
}

TEST_F(KernelTest, FirstListingOfAnEntryDecidesItsUses) {
  std::string json = R"({"bindings":[
      {"binding":1,"group":0,"kind":"storage","name":"out","layout":{"kind":"array","element":{"kind":"scalar","scalar":"u32","size":4},"count":null,"stride":4,"size":4}},
      {"binding":3,"group":0,"kind":"storage","name":"other","layout":{"kind":"array","element":{"kind":"scalar","scalar":"f32","size":4},"count":null,"stride":4,"size":4}}],
    "entries":[{"name":"cs_fill","stage":"compute","uses":["other","ghost"]},
               {"name":"cs_fill","stage":"compute","uses":["out"]}]})";
  qv::Kernel k = qv::Kernel::create(gpu(), program().wgsl, json, "cs_fill", "dup", {});
  ASSERT_EQ(k.layout().bindings.size(), 1u);
  EXPECT_EQ(k.layout().bindings[0].name, "other") << "a used name without binding is ignored";
}

}  // namespace
