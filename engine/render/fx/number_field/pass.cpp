/*
 * Records the number field's GPU work for one frame. When numbers are shown, a survey turns the
 * source into a texture of labels through a chain of data passes; when lines are shown, two more
 * passes work on the streamline buffers. Plate, lines and digits are then printed in that order
 * onto a half-float page, which a last pass resolves into the output. Programs, targets and
 * buffers belong to the caller and are kept between frames, so sizes are checked again on each
 * draw. Print programs come in a plain and a canvas set, chosen by whether source and output sizes
 * differ.
 */
#include "render/fx/number_field/pass.h"

#include <string>
#include <vector>

#include "number_field_shaders.h"
#include "render/node/program.h"
#include "render/reuse/reuse.h"
#include "render/shared/data_target/data_target.h"

namespace qv::fx::number_field {

namespace {

constexpr std::string_view root = "fx/number_field/";

// Names under which the passes bind RGBA32Float data targets, a format WebGPU does not filter
// without an optional feature. The source, the page and the atlases are not in the list. It is
// built once, on first use, and handed to every program made here.
const std::vector<std::string>& data_textures() {
  static const std::vector<std::string> names{"cells", "placed", "totals", "prefix", "labels"};
  return names;
}

// The module name is also the file name: `numberFieldKeep` is looked up as
// fx/number_field/numberFieldKeep.wgsl, so renaming a shader means changing the string in
// `make_programs` or `print_programs`.
const ShaderSource& bundle(std::string_view module) {
  const std::string path = std::string(root) + std::string(module) + ".wgsl";
  return compiled_in(shaders::number_field::find(path), "numberField", path);
}

// The format given here must match the one `survey` and `draw` use for their data targets, because
// WebGPU requires a pipeline and its attachment to agree on it.
Effect data_program(Gpu& gpu, std::string_view module, std::string label) {
  const ShaderSource& s = bundle(module);
  return Effect::fullscreen(gpu, s.wgsl, s.layout, std::move(label), WGPUTextureFormat_RGBA32Float, data_textures());
}

// Computes source + destination x (1 - source alpha) for color and alpha alike, so the fragment
// shaders must give color already multiplied by alpha. White at alpha 0.5 is 0.5, and over 0.2 it
// makes 0.5 + 0.2 x 0.5 = 0.6.
BlendKey over() {
  BlendComponentKey c{WGPUBlendOperation_Add, WGPUBlendFactor_One, WGPUBlendFactor_OneMinusSrcAlpha};
  return {c, c};
}

// Without a blend the fragment replaces what is there, as the plate and the resolve need. The
// resolve program is made here too, so the output view handed to `draw` must be RGBA16Float like
// the page.
Effect print_program(Gpu& gpu, std::string_view module, std::string label, std::optional<BlendKey> blend,
                     std::optional<std::string> vertex, std::string fragment) {
  const ShaderSource& s = bundle(module);
  EffectDesc desc;
  desc.label = std::move(label);
  desc.targets = {ColorTarget{WGPUTextureFormat_RGBA16Float, blend, WGPUColorWriteMask_All}};
  desc.fragment_entry = std::move(fragment);
  return Effect::make(gpu, s.wgsl, s.layout, std::move(desc), std::move(vertex), 1, data_textures(), false);
}

// Writes "nf" and runs one full-screen pass of a data program.
Result<void> data_pass(Effect& program, Frame& frame, const Target& into, const blocks::NfParams& nf,
                       std::span<const Named<WGPUTextureView>> textures,
                       std::span<const Named<WGPUBuffer>> buffers = {}) {
  // Each program has a block of its own, so "nf" is written again for every pass. If the write
  // fails, the function returns before this pass is recorded.
  QV_TRY(program.write("nf", nf));
  program.draw_into(frame, into.view.get(), false, Resources{textures, {}, buffers});
  return {};
}

}  // namespace

// Both sets use the same entry points and differ in their modules, for example `numberFieldLines`
// and `numberFieldLinesCanvas`. The canvas set also needs the "view" block and, for plate and
// lines, the cover sampler; `draw` supplies them only to that set.
Print print_programs(Gpu& gpu, bool canvas) {
  const std::string tail = canvas ? ".canvas" : "";
  const std::string_view suffix = canvas ? "Canvas" : "";
  return Print{
      print_program(gpu, "numberFieldPlate" + std::string(suffix), "qvstudio.numberField.plate" + tail,
                    std::nullopt, std::nullopt, "fs_plate"),
      print_program(gpu, "numberFieldLines" + std::string(suffix), "qvstudio.numberField.lines" + tail, over(),
                    "vs_line", "fs_line"),
      print_program(gpu, "numberFieldDigits" + std::string(suffix), "qvstudio.numberField.digits" + tail, over(),
                    "vs_digit", "fs_digit")};
}

// The members are filled by position, so this order must follow the declaration of `Programs`. The
// canvas prints start empty and are built by the first `draw` that needs them.
Programs make_programs(Gpu& gpu) {
  return Programs{
      data_program(gpu, "numberFieldCells", "qvstudio.numberField.cells"),
      {data_program(gpu, "numberFieldKeep", "qvstudio.numberField.keep0"),
       data_program(gpu, "numberFieldKeep", "qvstudio.numberField.keep1"),
       data_program(gpu, "numberFieldKeep", "qvstudio.numberField.keep2")},
      data_program(gpu, "numberFieldTotals", "qvstudio.numberField.totals"),
      data_program(gpu, "numberFieldPrefix", "qvstudio.numberField.prefix"),
      data_program(gpu, "numberFieldLabels", "qvstudio.numberField.labels"),
      data_program(gpu, "numberFieldPaths", "qvstudio.numberField.paths"),
      data_program(gpu, "numberFieldMasks", "qvstudio.numberField.masks"),
      print_programs(gpu, false),
      std::nullopt,
      print_program(gpu, "numberFieldResolve", "qvstudio.numberField.resolve", std::nullopt, std::nullopt,
                    "fs_resolve")};
}

// Makes a new buffer whenever the size changes, larger or smaller, and does not carry the old
// contents over. The returned handle is borrowed: a later call with another size replaces the
// buffer behind it. Requests below 4 bytes become 4, and that raised size is the one remembered,
// so asking for 0 twice keeps the same buffer.
WGPUBuffer KeptBuffer::ensure(Gpu& gpu, uint64_t size, std::string_view label) {
  const uint64_t bytes_needed = std::max<uint64_t>(size, 4);
  if (!buffer || bytes != bytes_needed) {
    buffer = gpu.buffer(bytes_needed, WGPUBufferUsage_Storage | WGPUBufferUsage_CopyDst | WGPUBufferUsage_CopySrc,
                        label);
    bytes = bytes_needed;
  }
  return buffer.get();
}

Result<void> survey(Gpu& gpu, Programs& p, Targets& t, Frame& frame, const Target& source, const Blocks& b,
                    Size grid) {
  using data_target::ensure_data_target;
  // Totals and prefix hold one texel for each grid column, while the other survey targets hold one
  // for each cell.
  const Size column{grid.width, 1};
  constexpr WGPUTextureFormat f32x4 = WGPUTextureFormat_RGBA32Float;
  ensure_data_target(gpu, t.cells, grid, f32x4, "qvstudio.numberField.cells");
  ensure_data_target(gpu, t.keep_a, grid, f32x4, "qvstudio.numberField.keepA");
  ensure_data_target(gpu, t.keep_b, grid, f32x4, "qvstudio.numberField.keepB");
  ensure_data_target(gpu, t.totals, column, f32x4, "qvstudio.numberField.totals");
  ensure_data_target(gpu, t.prefix, column, f32x4, "qvstudio.numberField.prefix");
  ensure_data_target(gpu, t.labels, grid, f32x4, "qvstudio.numberField.labels");

  const Named<WGPUTextureView> cells_in[] = {{"src", source.view.get()}};
  QV_TRY(data_pass(p.cells, frame, *t.cells, b.nf, cells_in));
  // Round 1 counts every candidate as placed; keepA ends as the placement.
  const Target* placed[] = {&*t.cells, &*t.keep_a, &*t.keep_b};
  // The rounds go cells to keepA, keepA to keepB, keepB to keepA, because a pass cannot sample the
  // texture it renders into. With another number of rounds the result could end in keepB, and the
  // totals and labels passes below would have to read that instead.
  const Target* into[] = {&*t.keep_a, &*t.keep_b, &*t.keep_a};
  for (size_t r = 0; r < 3; ++r) {
    const Named<WGPUTextureView> in[] = {{"cells", t.cells->view.get()}, {"placed", placed[r]->view.get()}};
    QV_TRY(data_pass(p.keep[r], frame, *into[r], b.nf, in));
  }
  const Named<WGPUTextureView> totals_in[] = {{"placed", t.keep_a->view.get()}};
  QV_TRY(data_pass(p.totals, frame, *t.totals, b.nf, totals_in));
  const Named<WGPUTextureView> prefix_in[] = {{"totals", t.totals->view.get()}};
  QV_TRY(data_pass(p.prefix, frame, *t.prefix, b.nf, prefix_in));
  // Labels need both the final placement and the prefix, which itself needs the totals, so these
  // three passes cannot change places.
  const Named<WGPUTextureView> labels_in[] = {{"placed", t.keep_a->view.get()}, {"prefix", t.prefix->view.get()}};
  return data_pass(p.labels, frame, *t.labels, b.nf, labels_in);
}

Result<void> draw(Gpu& gpu, Programs& p, Targets& t, Buffers& buffers, Frame& frame, const Target& source,
                  const Target& output, const Blocks& b, const FrameShape& f, const Atlases& atlases) {
  using data_target::ensure_data_target;
  // Must come before the digits are bound, since it makes and fills `t.labels`. Without numbers
  // the whole survey is skipped.
  if (f.numbers) QV_TRY(survey(gpu, p, t, frame, source, b, f.grid));

  WGPUBuffer points = nullptr, lines = nullptr;
  if (f.show_lines) {
    // Widened to 64 bits before multiplying. With 2048 lines of 1025 points this comes to 67174400
    // bytes.
    points = buffers.points.ensure(gpu, uint64_t{f.lines} * f.points * 32, "qvstudio.numberField.points");
    lines = buffers.lines.ensure(gpu, uint64_t{f.lines} * 16, "qvstudio.numberField.lines");
    // The line count becomes a texture width here and a height just below, so the caller must
    // already have lowered it to the device's 2D texture side, as `line_limit` does.
    ensure_data_target(gpu, t.walk, {f.lines, 1}, WGPUTextureFormat_RGBA32Float, "qvstudio.numberField.walk");
    ensure_data_target(gpu, t.masks, {f.points, f.lines}, WGPUTextureFormat_RGBA32Float,
                       "qvstudio.numberField.masks");
    const Named<WGPUTextureView> src[] = {{"src", source.view.get()}};
    const Named<WGPUBuffer> store[] = {{"points", points}, {"lines", lines}};
    QV_TRY(data_pass(p.paths, frame, *t.walk, b.nf, src, store));
    QV_TRY(data_pass(p.masks, frame, *t.masks, b.nf, src, store));
  }

  const bool canvas = !(source.size == output.size);
  // Built once and kept in `p`, so a plain frame never pays for the canvas set. The reference
  // below is taken only after this, when the optional is known to hold a value.
  if (canvas && !p.canvas) p.canvas = print_programs(gpu, true);
  Print& print = canvas ? *p.canvas : p.plain;
  QV_TRY(print.plate.write("nf", b.nf));
  if (canvas) QV_TRY(print.plate.write("view", b.view));
  if (f.show_lines) {
    QV_TRY(print.lines.write("nf", b.nf));
    QV_TRY(print.lines.write("moves", b.moves));
    QV_TRY(print.lines.write("field", b.field));
    if (canvas) QV_TRY(print.lines.write("view", b.view));
  }
  if (f.numbers) {
    QV_TRY(print.digits.write("nf", b.nf));
    QV_TRY(print.digits.write("moves", b.moves));
    QV_TRY(print.digits.write("field", b.field));
    if (canvas) QV_TRY(print.digits.write("view", b.view));
  }

  const Named<WGPUTextureView> plate_tex[] = {{"src", source.view.get()}};
  const Named<WGPUSampler> cover[] = {{"cover_sampler", atlases.sampler}};
  // Only the canvas plate is given the cover sampler; the plain one gets an empty list. The bind
  // groups are made before the page pass opens and are held in locals until it has been encoded.
  wgpu::BindGroup plate = print.plate.bind(Resources{plate_tex, canvas ? std::span(cover) : std::span<const Named<WGPUSampler>>(), {}});
  wgpu::BindGroup line_group;
  if (f.show_lines) {
    const Named<WGPUBuffer> store[] = {{"points", points}, {"lines", lines}};
    line_group =
        print.lines.bind(Resources{plate_tex, canvas ? std::span(cover) : std::span<const Named<WGPUSampler>>(), store});
  }
  wgpu::BindGroup digit_group;
  if (f.numbers) {
    const Named<WGPUTextureView> digit_tex[] = {{"src", source.view.get()},
                                                {"labels", t.labels->view.get()},
                                                {"atlas_light", atlases.light},
                                                {"atlas_medium", atlases.medium},
                                                {"atlas_heavy", atlases.heavy}};
    const Named<WGPUSampler> samplers[] = {{"atlas_sampler", atlases.sampler}};
    digit_group = print.digits.bind(Resources{digit_tex, samplers, {}});
  }

  ensure_data_target(gpu, t.page, output.size, WGPUTextureFormat_RGBA16Float, "qvstudio.numberField.page");
  const uint64_t segments = uint64_t{f.lines} * f.steps;
  // One instance for each digit slot of each cell, whether or not a label is printed there: a 7 x
  // 5 grid with 2 digits makes 70.
  const uint64_t glyphs = uint64_t{f.grid.width} * f.grid.height * f.digits;
  // The plate does not blend and would wipe out anything drawn earlier, so it goes first; lines
  // and then digits are blended over it. The lambda captures locals by reference and so has to run
  // before `draw` returns.
  frame.pass("qvstudio.numberField.page", t.page->view.get(), false, [&](WGPURenderPassEncoder pass) {
    print.plate.encode(pass, plate.get(), 3, 1);
    if (f.show_lines && segments > 0) print.lines.encode(pass, line_group.get(), 6, static_cast<uint32_t>(segments));
    if (f.numbers && glyphs > 0) print.digits.encode(pass, digit_group.get(), 6, static_cast<uint32_t>(glyphs));
  });
  // A separate pass, because the page cannot be sampled while it is being rendered to. The resolve
  // takes only this texture, so no block is written for it.
  const Named<WGPUTextureView> page_in[] = {{"page_tex", t.page->view.get()}};
  p.resolve.draw_into(frame, output.view.get(), false, Resources{page_in, {}, {}});
  return {};
}

}  // namespace qv::fx::number_field
