/*
 * Finds out whether a GPU's fma() rounds once and whether its plain multiplies and adds keep
 * subnormals. A fixed table of float triples is computed in one compute pass and one fragment
 * pass, and the answers come back as raw bits, the compute half first. Each half is judged against
 * the CPU's own results and the two verdicts are combined into one ShaderArithmetic. That verdict
 * later switches the override defaults in shader text. The probe needs the context's pipeline
 * store and zero buffer, so both must exist before it runs.
 */
#include "render/gpu/arithmetic.h"

#include <bit>
#include <cmath>
#include <cstring>

#include "render/gpu/gpu.h"
#include "render/gpu/readback.h"

namespace qv {
namespace {

float from_bits(uint32_t b) { return std::bit_cast<float>(b); }
uint32_t bits_of(float f) { return std::bit_cast<uint32_t>(f); }

// Equal bits, or both NaN (payloads are not compared).
bool same(uint32_t got, float want) {
  // Comparing bits tells -0 from +0, which the -2^-151 row depends on: fused it gives -0, while a
  // rounded product of -0 plus the row's +0 gives +0.
  if (std::isnan(want)) return std::isnan(from_bits(got));
  return got == bits_of(want);
}

// Must equal the number of rows pushed after the random ones in make_rows, since judge_arithmetic
// finds the plain rows by counting back from the end.
constexpr size_t plain_rows = 4;

std::vector<ProbeRow> make_rows() {
  const float third = 1.0f / 3.0f;
  // In the first row the exact square is 1 + 2^-22 + 2^-46, so a fused result is 2^-46. Rounding
  // the product first loses the last term and gives 0.
  std::vector<ProbeRow> rows = {
      {1.0f + 0x1p-23f, 1.0f + 0x1p-23f, -(1.0f + 0x1p-22f)},  // the low half of the product is all there is
      {1.0f - 0x1p-24f, 1.0f + 0x1p-23f, -1.0f},              // the product rounds to 1
      {1.0f + 0x1p-12f, 1.0f + 0x1p-12f, 0x1p-60f},           // a product tie broken by c (also f64 then f32)
      {-0x1p-75f, 0x1p-76f, 0.0f},                            // -2^-151 rounds to -0
      {0x1p-100f, 0x1p-40f, 3 * 0x1p-149f},                   // a subnormal result
      {0x1p-70f * 1.5f, 0x1p-70f, -0x1p-141f},                // a subnormal result after cancellation
      {0x1p100f, 0x1p100f, -INFINITY},                        // the product overflows only when rounded
      {0x1.8p127f, 2.0f, -0x1.8p127f},                        // a finite result past an infinite product
      {3.0f, third, -1.0f},                                   // 3 * RN(1/3) - 1 = 2^-25
      {-3.0f, third, 1.0f},
  };
  // Random rows where fused and unfused differ: c cancels most of the product.
  uint32_t state = 0x2545f491u;
  // A linear congruential generator from a fixed seed, so repeated runs test the same rows. The
  // unsigned arithmetic wraps, as it is meant to.
  auto next = [&]() {
    state = state * 1664525u + 1013904223u;
    return state;
  };
  // The ten rows above count towards the 42, so 32 random rows are added, and the four plain rows
  // bring the table to 46.
  while (rows.size() < 42) {
    // The mask keeps the random sign and mantissa, and the exponent field is set to 100 to 155, a
    // magnitude from 2^-27 to just under 2^29. Products therefore neither overflow nor become
    // subnormal, which the hand-written rows cover.
    const float a = from_bits((next() & 0x807fffffu) | (uint32_t{100 + next() % 56} << 23));
    const float b = from_bits((next() & 0x807fffffu) | (uint32_t{100 + next() % 56} << 23));
    const float ulps = static_cast<float>(static_cast<int>(next() % 64) - 32);
    const float p = a * b;
    // Sets c a few rounding steps from -p. With p = 1 and ulps = 3, p + c is 3 * 2^-24, small
    // enough for the rounding error of a * b to show in the fused result.
    const float c = -p + ulps * std::fabs(p) * 0x1p-24f;
    // A row whose fused and unfused results agree, such as one with an exact product, could not
    // tell the two apart, so it is dropped and another is drawn.
    if (std::fma(a, b, c) != p + c) rows.push_back({a, b, c});
  }
  // Plain products and sums with subnormal operands and results.
  rows.push_back({0x1p-70f * 1.5f, 0x1p-70f, 0x1p-149f * 5});
  rows.push_back({0x1p-140f, 0x1p10f, 0x1p-148f * 3});
  // The sum is 7 - 2 = 5 and the product 7 * 3 = 21, both in units of 2^-149, so flushing either
  // operands or results to zero changes the answer.
  rows.push_back({0x1p-149f * 7, 3.0f, -0x1p-149f * 2});
  rows.push_back({-0x1p-130f * 1.25f, 0x1p-10f, 0x1p-127f});
  return rows;
}

// The private z is loaded from the zero buffer, so opq returns its argument unchanged, yet the
// shader compiler cannot know that and fold the fma away. The direct fma and the one behind opq
// are both reported. The fragment program takes its row from the pixel's x and writes n rows
// further on, behind the compute answers. Both entry points reach all three bindings, which
// make_group relies on.
constexpr std::string_view probe_wgsl = R"(
@group(0) @binding(0) var<storage, read> rows: array<vec4f>;
@group(0) @binding(1) var<storage, read_write> answers: array<vec4u>;
@group(0) @binding(2) var<storage, read> zero: array<u32>;

var<private> z: u32 = 0xffffffffu;

fn opq(x: f32) -> f32 { return bitcast<f32>(bitcast<u32>(x) | z); }

fn answer(i: u32) -> vec4u {
  z = zero[0];
  let r = rows[i];
  return vec4u(bitcast<u32>(fma(r.x, r.y, r.z)), bitcast<u32>(opq(fma(opq(r.x), opq(r.y), opq(r.z)))),
               bitcast<u32>(r.x * r.y), bitcast<u32>(r.x + r.z));
}

@compute @workgroup_size(64)
fn probe_compute(@builtin(global_invocation_id) id: vec3u) {
  let n = arrayLength(&rows);
  if (id.x < n) { answers[id.x] = answer(id.x); }
}

@vertex
fn probe_vertex(@builtin(vertex_index) v: u32) -> @builtin(position) vec4f {
  let uv = vec2f(f32((v << 1u) & 2u), f32(v & 2u));
  return vec4f(uv * 2.0 - 1.0, 0.0, 1.0);
}

@fragment
fn probe_fragment(@builtin(position) p: vec4f) -> @location(0) vec4f {
  let n = arrayLength(&rows);
  let i = u32(p.x);
  if (i < n) { answers[n + i] = answer(i); }
  return vec4f(0.0);
}
)";

// Buffers are bound by position, so the span must hold at least three, in the order rows, answers,
// zero.
wgpu::BindGroup make_group(Gpu& gpu, WGPUBindGroupLayout layout, std::span<const WGPUBuffer> buffers) {
  WGPUBindGroupEntry entries[3]{};
  for (uint32_t i = 0; i < 3; ++i) {
    entries[i].binding = i;
    entries[i].buffer = buffers[i];
    entries[i].size = WGPU_WHOLE_SIZE;
  }
  WGPUBindGroupDescriptor d{};
  d.label = wgpu_text("arithmetic probe");
  d.layout = layout;
  d.entryCount = 3;
  d.entries = entries;
  return wgpu::BindGroup::adopt(wgpuDeviceCreateBindGroup(gpu.device(), &d));
}

Result<std::vector<uint32_t>> run_probe(Gpu& gpu, std::span<const ProbeRow> rows) {
  const auto n = static_cast<uint32_t>(rows.size());
  std::vector<float> table;
  // The shader reads vec4f rows, so each triple is padded to 16 bytes.
  for (const ProbeRow& r : rows) table.insert(table.end(), {r.a, r.b, r.c, 0.0f});
  const uint64_t in_bytes = table.size() * 4;
  // Two stages with four 32-bit words per row: 46 rows take 46 * 2 * 16 = 1472 bytes.
  const uint64_t out_bytes = uint64_t{n} * 2 * 16;

  wgpu::Buffer in = gpu.buffer(in_bytes, WGPUBufferUsage_Storage | WGPUBufferUsage_CopyDst, "probe rows");
  wgpu::Buffer out = gpu.buffer(out_bytes, WGPUBufferUsage_Storage | WGPUBufferUsage_CopySrc, "probe answers");
  // Core WebGPU lets a MapRead buffer be a copy destination and nothing else, so the answers are
  // copied here from the storage buffer.
  wgpu::Buffer back = gpu.buffer(out_bytes, WGPUBufferUsage_MapRead | WGPUBufferUsage_CopyDst, "probe back");
  wgpuQueueWriteBuffer(gpu.queue(), in.get(), 0, table.data(), in_bytes);
  const WGPUBuffer buffers[] = {in.get(), out.get(), gpu.arithmetic_zero()};

  wgpu::ShaderModule module = gpu.pipelines()->shader_module(gpu.device(), "arithmetic probe", std::string(probe_wgsl));
  WGPUComputePipelineDescriptor cd{};
  cd.label = wgpu_text("arithmetic probe");
  cd.compute.module = module.get();
  cd.compute.entryPoint = wgpu_text("probe_compute");
  auto compute = wgpu::ComputePipeline::adopt(wgpuDeviceCreateComputePipeline(gpu.device(), &cd));
  auto compute_layout = wgpu::BindGroupLayout::adopt(wgpuComputePipelineGetBindGroupLayout(compute.get(), 0));

  // The colour target is there to make fragments run; the answers leave through the storage
  // buffer.
  WGPUColorTargetState target{};
  target.format = WGPUTextureFormat_RGBA8Unorm;
  target.writeMask = WGPUColorWriteMask_All;
  WGPUFragmentState fragment{};
  fragment.module = module.get();
  fragment.entryPoint = wgpu_text("probe_fragment");
  fragment.targetCount = 1;
  fragment.targets = &target;
  WGPURenderPipelineDescriptor rd{};
  rd.label = wgpu_text("arithmetic probe");
  rd.vertex.module = module.get();
  rd.vertex.entryPoint = wgpu_text("probe_vertex");
  rd.primitive.topology = WGPUPrimitiveTopology_TriangleList;
  rd.multisample.count = 1;
  rd.multisample.mask = 0xffffffff;
  rd.fragment = &fragment;
  auto render = wgpu::RenderPipeline::adopt(wgpuDeviceCreateRenderPipeline(gpu.device(), &rd));
  auto render_layout = wgpu::BindGroupLayout::adopt(wgpuRenderPipelineGetBindGroupLayout(render.get(), 0));

  // Each pipeline has an automatic layout, and a bind group made for one such layout cannot be
  // used with another pipeline, hence two groups over the same buffers.
  wgpu::BindGroup compute_group = make_group(gpu, compute_layout.get(), buffers);
  wgpu::BindGroup render_group = make_group(gpu, render_layout.get(), buffers);
  // One pixel per row, so the full-screen triangle runs the fragment program for every row.
  Target pixels = gpu.texture({n, 1}, WGPUTextureFormat_RGBA8Unorm, "arithmetic probe");

  Frame frame = gpu.frame();
  frame.compute_pass("arithmetic probe", [&](WGPUComputePassEncoder pass) {
    wgpuComputePassEncoderSetPipeline(pass, compute.get());
    wgpuComputePassEncoderSetBindGroup(pass, 0, compute_group.get(), 0, nullptr);
    // Rounded up to whole groups of 64: 46 rows need one group, and the shader skips ids 46 to 63.
    wgpuComputePassEncoderDispatchWorkgroups(pass, (n + 63) / 64, 1, 1);
  });
  frame.pass("arithmetic probe", pixels.view.get(), false, [&](WGPURenderPassEncoder pass) {
    wgpuRenderPassEncoderSetPipeline(pass, render.get());
    wgpuRenderPassEncoderSetBindGroup(pass, 0, render_group.get(), 0, nullptr);
    wgpuRenderPassEncoderDraw(pass, 3, 1, 0, 0);
  });
  // Recorded after both passes, so that the copy holds the answers of both stages.
  wgpuCommandEncoderCopyBufferToBuffer(frame.encoder(), out.get(), 0, back.get(), 0, out_bytes);
  frame.submit();
  auto bytes = read_buffer(gpu, back.get(), 0, out_bytes);
  if (!bytes.ok()) return bytes.error();
  std::vector<uint32_t> words(out_bytes / 4);
  std::memcpy(words.data(), bytes->data(), out_bytes);
  return words;
}

}  // namespace

std::string arithmetic_text(const ShaderArithmetic& a) {
  std::string out = a.native_fma ? "native fma" : "emulated fma";
  if (a.compute_subnormals && a.render_subnormals) return out + ", subnormals kept";
  if (a.compute_subnormals) return out + ", subnormals kept in compute shaders";
  if (a.render_subnormals) return out + ", subnormals kept in render programs";
  return out + ", subnormals flushed";
}

const std::vector<ProbeRow>& arithmetic_probe_rows() {
  // Built on the first call and kept for the life of the process, so spans over it stay valid.
  static const std::vector<ProbeRow> rows = make_rows();
  return rows;
}

StageArithmetic judge_arithmetic(std::span<const ProbeRow> rows, std::span<const uint32_t> answers) {
  // With too few answers, or no fused row to judge, the verdict is false for both, which selects
  // the emulation.
  if (answers.size() < rows.size() * 4 || rows.size() <= plain_rows) return {};
  StageArithmetic out{true, true};
  for (size_t i = 0; i < rows.size(); ++i) {
    const ProbeRow& r = rows[i];
    const uint32_t* w = &answers[i * 4];
    // Written as an addition to avoid unsigned subtraction. In a table of 46 rows, 0 to 41 are
    // judged for fma, while the plain products and sums are judged on all 46.
    if (i + plain_rows < rows.size()) {
      const float fused = std::fma(r.a, r.b, r.c);
      out.native_fma = out.native_fma && same(w[0], fused) && same(w[1], fused);
    }
    out.subnormals = out.subnormals && same(w[2], r.a * r.b) && same(w[3], r.a + r.c);
  }
  return out;
}

Result<ShaderArithmetic> probe_arithmetic(Gpu& gpu) {
  const std::vector<ProbeRow>& rows = arithmetic_probe_rows();
  auto words = gpu.scoped([&] { return run_probe(gpu, rows); });
  if (!words.ok()) return words.error();
  // Four words per row and stage: with 46 rows the fragment answers start at word 184.
  const size_t half = rows.size() * 4;
  StageArithmetic compute = judge_arithmetic(rows, std::span<const uint32_t>(*words).first(half));
  StageArithmetic fragment = judge_arithmetic(rows, std::span<const uint32_t>(*words).subspan(half));
  // One fma answer serves both stages, so a failure in either turns it off. The subnormal answers
  // stay separate.
  return ShaderArithmetic{compute.native_fma && fragment.native_fma, compute.subnormals, fragment.subnormals};
}

std::string with_arithmetic(std::string text, const ShaderArithmetic& a, bool compute) {
  auto set = [&](std::string_view name, bool on) {
    if (!on) return;
    // The declaration is matched to the letter, so a change of spacing in the shader library would
    // leave the default in place. The first match alone is replaced, and a false setting needs no
    // edit.
    const std::string plain = "override " + std::string(name) + ": bool = false;";
    size_t at = text.find(plain);
    if (at != std::string::npos) text.replace(at, plain.size(), "override " + std::string(name) + ": bool = true;");
  };
  set("RD_NATIVE_FMA", a.native_fma);
  set("RD_SUBNORMALS", compute ? a.compute_subnormals : a.render_subnormals);
  return text;
}

}  // namespace qv
