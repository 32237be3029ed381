/*
 * Records one frame of the effect as a chain of draws that hand their results on through storage
 * buffers. draw() first sizes the buffers to the plan, then either seeds the sort map or does the
 * line work, and last resolves the source through that map into the output. Line work is a keys
 * draw followed by a run of walk batches, with a noise draw ahead of them when the frame is at
 * rest. Seed, noise and keys draws are recorded against the output's own view, so the resolve has
 * to come after them.
 */
#include "render/fx/pixel_sort/pass.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <string>

#include "pixel_sort_shaders.h"
#include "render/node/program.h"

namespace qv::fx::pixel_sort {

namespace {

constexpr WGPUBufferUsage storage_usage = WGPUBufferUsage_Storage | WGPUBufferUsage_CopySrc | WGPUBufferUsage_CopyDst;

const ShaderSource& shader(std::string_view path) {
  return compiled_in(shaders::pixel_sort::find(path), "pixelSort", path);
}

// The program at `path` with its first fragment entry.
Effect program(Gpu& gpu, std::string_view path, std::string label, WGPUTextureFormat format) {
  const ShaderSource& s = shader(path);
  EffectDesc desc;
  desc.label = std::move(label);
  desc.targets = {ColorTarget{format, std::nullopt, WGPUColorWriteMask_All}};
  return Effect::make(gpu, s.wgsl, s.layout, std::move(desc), std::nullopt, 1, {}, false);
}

// Both resolve programs come from this one source and differ in their fragment entry:
// fs_pixelsort_whole for a pixel scale of 1 or more, fs_pixelsort below it.
constexpr std::string_view resolve_path = "fx/pixel_sort/pixelsort.wgsl";

// Program n of a growing list, building the missing ones up to it.
Effect& nth(Gpu& gpu, std::vector<Effect>& list, size_t n, std::string_view path, std::string_view stem,
            WGPUTextureFormat format) {
  // The list's size doubles as the next label number, so asking for n = 2 on an empty list builds
  // programs 0, 1 and 2. Growing the vector may move its elements, so a returned reference holds
  // only until a later call adds to the list.
  while (list.size() <= n)
    list.push_back(program(gpu, path, std::string(stem) + "." + std::to_string(list.size()), format));
  return list[n];
}

// Clamps before the cast, because converting a double outside the range of uint32_t is undefined.
// Fractions are cut: 24.9 gives 24.
uint32_t held_u32(double v) { return static_cast<uint32_t>(std::clamp(v, 0.0, 4294967295.0)); }

blocks::FastParams fast_block(double tag, double start, double end, double base) {
  blocks::FastParams f;
  f.tag = tag;
  f.lineStart = start;
  f.lineEnd = end;
  f.segmentBase = base;
  return f;
}

}  // namespace

Passes::Passes(Gpu& gpu)
    : seed_(program(gpu, "fx/pixel_sort/pixelsortSeed.wgsl", "qvstudio.fx.pixelsort.seed",
                    WGPUTextureFormat_RGBA16Float)),
      resolve_(entry_program(gpu, shader(resolve_path), "qvstudio.fx.pixelsort", "fs_pixelsort_whole",
                             WGPUTextureFormat_RGBA16Float)) {}

// Each buffer is paired with the word count it was made for. Sort map, keys, tones and widths are
// made anew when plan.map_words differs in either direction, while the segments buffer is replaced
// only when it is too small. A new buffer holds nothing from the old one, which is why the noise
// keeps its own record of what was drawn.
void Passes::make_buffers(Gpu& gpu, const SortPlan& plan) {
  if (!sort_map_ || plan.map_words != map_words_) {
    sort_map_ = gpu.buffer(word_bytes(plan.map_words), storage_usage, "qvstudio.fx.pixelsort.sortMap");
    map_words_ = plan.map_words;
  }
  if (!stand_in_) stand_in_ = gpu.buffer(4, storage_usage, "qvstudio.fx.pixelsort.standIn");
  if (plan.lines <= 0) return;
  const Size grid{held_u32(plan.columns), held_u32(plan.rows)};
  if (!lines_ || lines_->size.width != grid.width || lines_->size.height != grid.height)
    lines_ = gpu.texture(grid, WGPUTextureFormat_RGBA8Unorm, "qvstudio.fx.pixelsort.lines");
  if (!keys_buf_ || plan.map_words != keys_words_) {
    keys_buf_ = gpu.buffer(word_bytes(plan.map_words), storage_usage, "qvstudio.fx.pixelsort.keys");
    // One word over the document, so that it never reads as the stand-in.
    tones_ = gpu.buffer(word_bytes(plan.map_words + 1), storage_usage, "qvstudio.fx.pixelsort.tones");
    keys_words_ = plan.map_words;
  }
  if (!plan.flowing) {
    // Only flowing frames read the widths.
    widths_ = {};
    widths_words_ = 0;
  } else if (!widths_ || plan.map_words != widths_words_) {
    widths_ = gpu.buffer(word_bytes(plan.map_words), storage_usage, "qvstudio.fx.pixelsort.widths");
    widths_words_ = plan.map_words;
  }
  if (!segments_ || plan.segment_words > segment_capacity_) {
    // Leaves a quarter of headroom so that small changes of the geometry don't reallocate, capped
    // at batch_words but never below the need: 1000 words ask for 1250, or for batch_words if that
    // lies between the two.
    segment_capacity_ =
        std::max(plan.segment_words, std::min(std::ceil(plan.segment_words * 1.25), batch_words));
    segments_ = gpu.buffer(word_bytes(segment_capacity_), storage_usage, "qvstudio.fx.pixelsort.segments");
  }
}

Result<void> Passes::fill_noise(Gpu& gpu, Frame& frame, const Target& output, const SortPlan& plan) {
  // Everything that makes the noise be drawn again: document size, raster size and seed offset. A
  // change of threshold or streak, for example, reuses the buffer.
  const std::array<double, 5> key = {plan.width, plan.height, plan.params.rasterResolution.x,
                                     plan.params.rasterResolution.y, plan.params.seedOffset};
  if (noise_ && noise_for_ == key) return {};
  if (!noise_ || plan.map_words != noise_words_) {
    noise_ = gpu.buffer(word_bytes(plan.map_words), storage_usage, "qvstudio.fx.pixelsort.noise");
    noise_words_ = plan.map_words;
    // The new buffer holds no noise yet. Without the reset, a dropped frame at a new size followed
    // by one at the old size would match the old key in the test above and bind the unfilled
    // buffer.
    noise_for_.reset();
  }
  if (!noise_program_)
    noise_program_ = program(gpu, "fx/pixel_sort/pixelsortNoise.wgsl", "qvstudio.fx.pixelsort.noise",
                             WGPUTextureFormat_RGBA16Float);
  QV_TRY(noise_program_->write("params", plan.params));
  QV_TRY(noise_program_->write("fast", fast_block(tag_, 0, 0, 0)));
  // Recorded ahead of the walks that read it; it counts as drawn only once
  // this frame is submitted, so a frame the caller drops leaves it to be
  // drawn again. The node outlives the frames it draws into.
  const bool ready = noise_program_->variants().for_draw(noise_program_->variant_for_draw()) != nullptr;
  const Named<WGPUBuffer> buffers[] = {{"noise", noise_.get()}};
  noise_program_->draw_into(frame, output.view.get(), false, Resources{{}, {}, buffers});
  // If the variant was not there before the draw, no key is recorded, so a later frame draws the
  // noise again instead of trusting a draw that may not have happened.
  if (ready)
    frame.after_submit([this, buffer = noise_, key] {
      // The callback holds its own reference to the buffer it was recorded for. If noise_ has been
      // replaced by the time of the submit, the key would describe the wrong buffer and is not
      // stored.
      if (noise_.get() == buffer.get()) noise_for_ = key;
    });
  return {};
}

Result<void> Passes::line_work(Gpu& gpu, Frame& frame, const Target& source, const Target& output,
                               const SortPlan& plan) {
  // The two kinds of frame have separate keys programs, so switching animation on and off builds
  // each of them once.
  std::optional<Effect>& keys = plan.flowing ? keys_flow_ : keys_;
  if (!keys)
    keys = plan.flowing ? program(gpu, "fx/pixel_sort/pixelsortKeysFlow.wgsl", "qvstudio.fx.pixelsort.keys.flow",
                                  WGPUTextureFormat_RGBA16Float)
                        : program(gpu, "fx/pixel_sort/pixelsortKeys.wgsl", "qvstudio.fx.pixelsort.keys",
                                  WGPUTextureFormat_RGBA16Float);
  if (!plan.flowing) QV_TRY(fill_noise(gpu, frame, output, plan));
  // An output at least as large as the document along both sides puts each
  // document pixel under one fragment and leaves the other fragments none:
  // the keys are then drawn over the document's corner only, a fragment to a
  // pixel.
  blocks::SortParams key_params = plan.params;
  std::optional<Effect::Scissor> corner;
  const blocks::V2 doc = plan.params.resolution;
  if (doc.x <= plan.params.rasterResolution.x && doc.y <= plan.params.rasterResolution.y) {
    // Only the keys block is changed; walks and resolve keep the plan's raster size. A 10 x 7
    // document in a 24 x 16 output gets a raster size and a scissor of 10 x 7. If one side of the
    // output is smaller than the document, the keys are drawn over the full output instead.
    key_params.rasterResolution = doc;
    corner = Effect::Scissor{0, 0, static_cast<uint32_t>(doc.x), static_cast<uint32_t>(doc.y)};
  }
  QV_TRY(keys->write("params", key_params));
  QV_TRY(keys->write("fast", fast_block(tag_, 0, 0, 0)));
  QV_TRY(keys->write("tone", plan.tone));
  {
    const Named<WGPUTextureView> textures[] = {{"src", source.view.get()}};
    const Named<WGPUBuffer> buffers[] = {{"sortMap", sort_map_.get()},
                                         {"keys", keys_buf_.get()},
                                         {"widths", plan.flowing ? widths_.get() : stand_in_.get()},
                                         {"tones", tones_.get()}};
    keys->draw_into(frame, output.view.get(), false, Resources{textures, {}, buffers}, corner);
  }

  const Named<WGPUBuffer> buffers[] = {{"keys", keys_buf_.get()},
                                       {"widths", plan.flowing ? widths_.get() : stand_in_.get()},
                                       {"segments", segments_.get()},
                                       {"sortMap", sort_map_.get()},
                                       {"noise", plan.flowing ? stand_in_.get() : noise_.get()}};
  // Rounds up so that a partial last batch is still walked: 100 lines in batches of 40 give 3
  // walks over 0 to 40, 40 to 80 and 80 to 100. plan.batch must be above zero.
  const size_t batches = static_cast<size_t>(std::ceil(plan.lines / plan.batch));
  for (size_t i = 0; i < batches; ++i) {
    const double b0 = static_cast<double>(i) * plan.batch, b1 = std::min(b0 + plan.batch, plan.lines);
    // Each batch takes a program of its own because its line range has to stay in place until the
    // whole frame has run. The list keeps its longest length, and a frame with fewer batches uses
    // the front of it.
    Effect& walk = nth(gpu, walks_, i, "fx/pixel_sort/pixelsortWalk.wgsl", "qvstudio.fx.pixelsort.walk",
                       WGPUTextureFormat_RGBA8Unorm);
    QV_TRY(walk.write("params", plan.params));
    QV_TRY(walk.write("fast", fast_block(tag_, b0, b1, b0)));
    walk.draw_into(frame, lines_->view.get(), i > 0, Resources{{}, {}, buffers});
  }
  return {};
}

Result<void> Passes::draw(Gpu& gpu, Frame& frame, const Target& source, const Target& output, const SortPlan& plan,
                          const blocks::MovesParams& moves) {
  // Has to run before the passes, which bind raw handles taken from these members. An error
  // further down leaves the draws recorded so far in the frame.
  make_buffers(gpu, plan);
  if (plan.lines <= 0) {
    // With no lines the map is the identity, written by the seed draw. A plan that is not mapped
    // skips even that; the CPU twin then takes each pixel's own index.
    if (plan.mapped) {
      QV_TRY(seed_.write("params", plan.params));
      const Named<WGPUBuffer> buffers[] = {{"sortMap", sort_map_.get()}};
      seed_.draw_into(frame, output.view.get(), false, Resources{{}, {}, buffers});
    }
  } else {
    QV_TRY(line_work(gpu, frame, source, output, plan));
  }
  // Decided on the f32 value of the scale, as the twin decides it, so that a double just under 1
  // that rounds to 1.0f picks the same branch in both.
  const bool whole = blocks::as_written_f32(plan.params.pixelScale) >= 1.0f;
  if (!whole && !resolve_sub_)
    resolve_sub_ = entry_program(gpu, shader(resolve_path), "qvstudio.fx.pixelsort.sub", "fs_pixelsort",
                                 WGPUTextureFormat_RGBA16Float);
  Effect& resolve = whole ? resolve_ : *resolve_sub_;
  QV_TRY(resolve.write("params", plan.params));
  QV_TRY(resolve.write("moves", moves));
  QV_TRY(resolve.write("tone", plan.tone));
  const Named<WGPUTextureView> textures[] = {{"src", source.view.get()}};
  const Named<WGPUBuffer> buffers[] = {{"sortMap", sort_map_.get()},
                                       {"tones", plan.lines > 0 ? tones_.get() : stand_in_.get()}};
  resolve.draw_into(frame, output.view.get(), false, Resources{textures, {}, buffers});
  return {};
}

}  // namespace qv::fx::pixel_sort
