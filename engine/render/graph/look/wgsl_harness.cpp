/*
 * Wraps one call of a WGSL function in a generated program, runs it once per row of an input table
 * and returns the result words. run_wgsl_function checks the table, has program_text write the
 * source for the chosen stage, and compiles it through HarnessSource, which serves that text from
 * memory. It then takes a render path or a compute path, each uploading the inputs, submitting one
 * frame and reading back. Values travel as u32 words with bitcasts at the ends. The generated text
 * and the C++ that runs it must agree on the buffer names, the entry point, the group size and the
 * target's width and height.
 */
#include "render/graph/look/wgsl_harness.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <optional>

#include "base/fault.h"
#include "render/compute/compute.h"
#include "render/effect/effect.h"
#include "render/gpu/readback.h"
#include "render/shaderc/bundle.h"

namespace qv::look {

namespace {

// Used both in the generated @workgroup_size and in the dispatch count, so the two can't drift
// apart.
constexpr uint32_t group_size = 64;
// Texels a line of the render stages' target (the least texture side
// WebGPU guarantees).
constexpr uint32_t target_width = 8192;
// A key rather than a file on disk: run_wgsl_function asks the compiler for this path, and
// HarnessSource answers it with the generated text.
constexpr std::string_view program_path = "qv_harness/program.wgsl";

const char* wgsl_type(Lane lane) {
  switch (lane) {
    case Lane::f32: return "f32";
    case Lane::u32: return "u32";
    case Lane::i32: return "i32";
    case Lane::vec2f: return "vec2f";
    case Lane::vec3f: return "vec3f";
    case Lane::vec4f: return "vec4f";
    case Lane::vec2u: return "vec2u";
    case Lane::vec4u: return "vec4u";
  }
  return "f32";
}

bool is_float(Lane lane) { return lane == Lane::f32 || lane == Lane::vec2f || lane == Lane::vec3f || lane == Lane::vec4f; }

// The argument built from words at `at` of the input.
std::string read_arg(Lane lane, uint32_t at) {
  // A vec2f at word 1 becomes "vec2f(bitcast<f32>(qv_in[base + 1u]), bitcast<f32>(qv_in[base +
  // 2u]))"; a scalar gets its one word without a constructor.
  const uint32_t n = lane_words(lane);
  auto word = [&](uint32_t i) {
    std::string w = "qv_in[base + " + std::to_string(at + i) + "u]";
    if (lane == Lane::i32) return "bitcast<i32>(" + w + ")";
    return is_float(lane) ? "bitcast<f32>(" + w + ")" : w;
  };
  if (n == 1) return word(0);
  std::string s = std::string(wgsl_type(lane)) + "(";
  for (uint32_t i = 0; i < n; ++i) s += (i ? ", " : "") + word(i);
  return s + ")";
}

const char* const lane_names[] = {"x", "y", "z", "w"};

// Statements storing result word i through `store(i, word)`; a float
// result's lanes as they are unless `to_bits`.
template <class Store>
std::string write_result(Lane lane, Store store, bool to_bits = true) {
  const uint32_t n = lane_words(lane);
  std::string s;
  for (uint32_t i = 0; i < n; ++i) {
    // WGSL has no .x on a scalar, so a one-lane result is named plainly as r.
    std::string v = n == 1 ? std::string("r") : std::string("r.") + lane_names[i];
    // An i32 is cast even when `to_bits` is false, since integer results are carried in unsigned
    // vectors and only floats may stay as they are.
    if ((to_bits && is_float(lane)) || lane == Lane::i32) v = "bitcast<u32>(" + v + ")";
    s += store(i, v);
  }
  return s;
}

// Writes the whole program for one stage. Arguments are packed without padding: for {f32, vec2f}
// the scalar reads word 0 and the vector words 1 and 2, with in_words 3, so row 4 starts at word
// 12. `call_row` is shared by the stages and expects a variable `row` to be in scope where it is
// pasted.
std::string program_text(const WgslCall& call, uint32_t rows, uint32_t in_words) {
  std::string args;
  uint32_t at = 0;
  for (size_t i = 0; i < call.args.size(); ++i) {
    args += (i ? ", " : "") + read_arg(call.args[i], at);
    at += lane_words(call.args[i]);
  }
  const std::string preamble = "//! import \"" + call.module + "\"\n" +
                               "@group(0) @binding(0) var<storage, read> qv_in: array<u32>;\n";
  // The row's result r, from its input words at `base` on.
  const std::string call_row = "  let base = row * " + std::to_string(in_words) + "u;\n" +
                               "  let r: " + wgsl_type(call.result) + " = " + call.function + "(" + args + ");\n";
  // The fragment position is at the texel's centre, so truncating gives the texel: (808.5, 1.5) is
  // row 1 * 8192 + 808 = 9000. With 10000 rows the target is 8192 by 2, and texels 10000 to 16383
  // have no row; they return zeros before reading the input.
  if (call.stage == Stage::fragment) {
    return preamble +
           "@fragment\n"
           "fn qv_harness(@builtin(position) frag: vec4f) -> @location(0) vec4u {\n"
           "  let row = u32(frag.y) * " + std::to_string(target_width) + "u + u32(frag.x);\n"
           "  var out = vec4u(0u);\n"
           "  if (row >= " + std::to_string(rows) + "u) { return out; }\n" +
           call_row +
           write_result(call.result, [&](uint32_t i, const std::string& v) {
             return "  out." + std::string(lane_names[i]) + " = " + v + ";\n";
           }) +
           "  return out;\n}\n";
  }
  if (call.stage == Stage::vertex || call.stage == Stage::interpolated) {
    // These sizes turn texel coordinates into clip space and must equal the target size computed
    // in run_wgsl_function, or the triangles miss their texels. 10000 rows give 8192 by 2; 100
    // rows give 100 by 1.
    const std::string line = std::to_string(target_width);
    const std::string width = std::to_string(std::min(rows, target_width));
    const std::string height = std::to_string((rows + target_width - 1) / target_width);
    // A float result goes to the fragment in a vector (here always a
    // vec4f), flat as the passes hand theirs over or, in the interpolated
    // stage, interpolated, and only then to bits.
    const bool float_result = is_float(call.result);
    // WGSL requires flat interpolation for integer values passed between stages, so an integer
    // result stays flat even in the interpolated stage.
    const bool flat = call.stage == Stage::vertex || !float_result;
    return preamble +
           "struct QvHarnessVertex {\n"
           "  @builtin(position) position: vec4f,\n"
           "  @location(0) " + (flat ? "@interpolate(flat) " : "") + "value: " + (float_result ? "vec4f" : "vec4u") +
           ",\n"
           "};\n"
           "@vertex\n"
           "fn qv_harness_vs(@builtin(vertex_index) corner: u32, @builtin(instance_index) row: u32) -> "
           "QvHarnessVertex {\n" +
           call_row +
           "  var out: QvHarnessVertex;\n" +
           write_result(
               call.result,
               [&](uint32_t i, const std::string& v) {
                 return "  out.value." + std::string(lane_names[i]) + " = " + v + ";\n";
               },
               false) +
           // A triangle 1.5 texels on a side from the texel's corner covers
           // its centre alone.
           "  let at = vec2f(f32(row % " + line + "u), f32(row / " + line + "u)) + "
           "select(vec2f(0.0), select(vec2f(0.0, 1.5), vec2f(1.5, 0.0), corner == 1u), corner > 0u);\n"
           "  out.position = vec4f(at.x / " + width + ".0 * 2.0 - 1.0, 1.0 - at.y / " + height + ".0 * 2.0, 0.0, 1.0);\n"
           "  return out;\n}\n"
           "@fragment\n"
           "fn qv_harness(v: QvHarnessVertex) -> @location(0) vec4u {\n" +
           (float_result ? "  return bitcast<vec4u>(v.value);\n}\n" : "  return v.value;\n}\n");
  }
  // Results are packed as tightly as the inputs: a vec3f takes three words, so row 2 writes words
  // 6 to 8. The row check ends the surplus invocations of the last workgroup.
  const std::string words = std::to_string(lane_words(call.result));
  return preamble +
         "@group(0) @binding(1) var<storage, read_write> qv_out: array<u32>;\n"
         "@compute @workgroup_size(" + std::to_string(group_size) + ")\n"
         "fn qv_harness(@builtin(global_invocation_id) id: vec3u) {\n"
         "  let row = id.x;\n"
         "  if (row >= " + std::to_string(rows) + "u) { return; }\n" +
         call_row +
         write_result(call.result, [&](uint32_t i, const std::string& v) {
           return "  qv_out[row * " + words + "u + " + std::to_string(i) + "u] = " + v + ";\n";
         }) +
         "}\n";
}

// The generated program in memory, every other module from the shader root.
class HarnessSource : public shaderc::ModuleSource {
 public:
  // The root folder serves the modules that the generated program imports.
  HarnessSource(std::string root, std::string program) : folder_(std::move(root)), program_(std::move(program)) {}
  std::optional<std::string> read(const std::string& path) override {
    if (path == program_path) return program_;
    return folder_.read(path);
  }
  std::string display(const std::string& path) override {
    return path == program_path ? path : folder_.display(path);
  }

 private:
  shaderc::FolderSource folder_;
  std::string program_;
};

}  // namespace

// The one measure of a lane type's size, used for the input stride, the argument offsets, the
// output stride and the texel format; a new Lane needs a case here and in wgsl_type, and in
// is_float if it holds floats.
uint32_t lane_words(Lane lane) {
  switch (lane) {
    case Lane::f32:
    case Lane::u32:
    case Lane::i32: return 1;
    case Lane::vec2f:
    case Lane::vec2u: return 2;
    case Lane::vec3f: return 3;
    case Lane::vec4f:
    case Lane::vec4u: return 4;
  }
  return 1;
}

Result<std::vector<uint32_t>> run_wgsl_function(Gpu& gpu, const std::string& root, const WgslCall& call,
                                                std::span<const uint32_t> inputs) {
  uint32_t in_words = 0;
  for (Lane a : call.args) in_words += lane_words(a);
  const uint32_t out_words = lane_words(call.result);
  // The zero test comes first because it guards the modulo: a call without arguments has no row
  // width to divide by. For {f32, vec2f}, 12 words make 4 rows and 13 words are refused.
  if (in_words == 0 || inputs.size() % in_words != 0)
    return make_error(ErrorKind::invalid, "inputs (" + std::to_string(inputs.size()) + " words) are not whole rows of " +
                                              std::to_string(in_words));
  const auto rows = static_cast<uint32_t>(inputs.size() / in_words);
  // An empty table returns here, before a buffer or target of size zero would be asked for.
  if (rows == 0) return std::vector<uint32_t>{};

  HarnessSource source(root, program_text(call, rows, in_words));
  shaderc::Compiler compiler(source);
  auto program = compiler.compile(std::string(program_path));
  if (!program.ok()) return program.error();

  const uint64_t in_bytes = inputs.size() * 4;
  const uint64_t out_bytes = uint64_t{rows} * out_words * 4;
  try {
    if (call.stage != Stage::compute)
      return gpu.scoped([&]() -> Result<std::vector<uint32_t>> {
        // Unsigned integer formats store the words without conversion or blending, which a
        // bit-for-bit comparison needs.
        const WGPUTextureFormat format = out_words == 1   ? WGPUTextureFormat_R32Uint
                                         : out_words == 2 ? WGPUTextureFormat_RG32Uint
                                                          : WGPUTextureFormat_RGBA32Uint;
        // WebGPU has no three-channel 32-bit format, so a vec3f result is drawn into four-channel
        // texels, and the fourth word is skipped on reading.
        const uint32_t texel_words = out_words == 3 ? 4 : out_words;
        Effect effect = Effect::fullscreen(gpu, program->wgsl, program->layout, "qvstudio.test.harness", format, {});
        wgpu::Buffer in = gpu.buffer(in_bytes, WGPUBufferUsage_Storage | WGPUBufferUsage_CopyDst, "harness in");
        wgpuQueueWriteBuffer(gpu.queue(), in.get(), 0, inputs.data(), in_bytes);
        const Size size{std::min(rows, target_width), (rows + target_width - 1) / target_width};
        Target target = gpu.texture(size, format, "harness out");
        const Named<WGPUBuffer> buffers[] = {{"qv_in", in.get()}};
        Frame frame = gpu.frame();
        if (call.stage == Stage::fragment) {
          effect.draw_into(frame, target.view.get(), false, Resources{{}, {}, buffers});
        } else {
          // Draws 3 vertices for each of `rows` instances; the generated vertex shader takes the
          // instance index as the row and the vertex index as the triangle's corner.
          wgpu::BindGroup group = effect.bind(Resources{{}, {}, buffers});
          WGPUTextureView views[] = {target.view.get()};
          frame.pass_attachments(effect.label(), views, std::nullopt, false,
                                 [&](WGPURenderPassEncoder pass) { effect.encode(pass, group.get(), 3, rows); });
        }
        frame.submit();
        auto bytes = read_pixels(gpu, target);
        if (!bytes.ok()) return bytes.error();
        std::vector<uint32_t> words(size_t{rows} * out_words);
        // A second line exists only when the first is a full 8192 texels, so the row number is
        // also the texel's index in the bytes. For a vec3f, row 2 is copied from byte 32, 12 bytes
        // long, to word 6.
        for (uint32_t row = 0; row < rows; ++row)
          std::memcpy(&words[size_t{row} * out_words], bytes->data() + size_t{row} * texel_words * 4, out_words * 4);
        return words;
      });
    return gpu.scoped([&]() -> Result<std::vector<uint32_t>> {
      Kernel kernel = Kernel::create(gpu, program->wgsl, program->layout, "qv_harness", "qvstudio.test.harness", {});
      wgpu::Buffer in = gpu.buffer(in_bytes, WGPUBufferUsage_Storage | WGPUBufferUsage_CopyDst, "harness in");
      wgpu::Buffer out = gpu.buffer(out_bytes, WGPUBufferUsage_Storage | WGPUBufferUsage_CopySrc, "harness out");
      // WebGPU lets a MapRead buffer have no usage besides CopyDst, so the shader writes to `out`
      // and the result is copied here for the CPU to read.
      wgpu::Buffer back = gpu.buffer(out_bytes, WGPUBufferUsage_MapRead | WGPUBufferUsage_CopyDst, "harness back");
      wgpuQueueWriteBuffer(gpu.queue(), in.get(), 0, inputs.data(), in_bytes);
      Named<WGPUBuffer> buffers[] = {{"qv_in", in.get()}, {"qv_out", out.get()}};
      wgpu::BindGroup group = kernel.bind({{}, {}, buffers});
      Frame frame = gpu.frame();
      frame.compute_pass("harness", [&](WGPUComputePassEncoder pass) {
        // Rounds up to whole workgroups: 100 rows need 2 groups, or 128 invocations, of which the
        // last 28 return at once.
        kernel.dispatch(pass, group.get(), (rows + group_size - 1) / group_size, 1, 1);
      });
      // Recorded after the compute pass in the same frame, so the copy sees the finished results;
      // it must come before submit.
      wgpuCommandEncoderCopyBufferToBuffer(frame.encoder(), out.get(), 0, back.get(), 0, out_bytes);
      frame.submit();
      auto bytes = read_buffer(gpu, back.get(), 0, out_bytes);
      if (!bytes.ok()) return bytes.error();
      std::vector<uint32_t> words(rows * out_words);
      std::memcpy(words.data(), bytes->data(), out_bytes);
      return words;
    });
  } catch (const Fault& f) {
    return make_error(ErrorKind::internal, std::string("harness program: ") + f.what());
  }
}

}  // namespace qv::look
