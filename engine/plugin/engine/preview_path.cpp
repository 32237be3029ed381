// The 8-bit preview: the source bytes through the media layer, the steps,
// the tone map into an 8-bit view picture, read back row by row.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "plugin/engine/engine.h"
#include "plugin/units/units.h"

namespace qv {
namespace {

Error failure(std::string text) { return make_error(ErrorKind::invalid, std::move(text)); }

}  // namespace

// Draws one preview frame: the media layer fills a pooled working picture, the steps and composite
// turn it into another pooled picture, and the tone map writes that into the output. Pool pictures
// are handed back on the failure paths this function handles itself, so a failed frame does not
// keep them.
Result<void> Engine::draw_preview(Frame& frame, const Target& picture, double time_s, const Target& output) {
  pool_.begin_frame();
  FramePicture working = pooled_picture(*gpu_, pool_, picture.size);
  const bool enabled = std::any_of(steps_.begin(), steps_.end(), [](const Step& s) { return s.enabled; });
  // The document's light goes to the media draw only when no step is enabled; with at least one
  // enabled step the draw gets a neutral 1.0.
  Result<void> drawn = media_->draw(*gpu_, frame, picture, working.target, enabled ? 1.0 : doc_.light);
  if (!drawn.ok()) {
    release_picture(pool_, working);
    return drawn;
  }
  ComposeInput in = compose_input(frame, time_s, picture.size);
  // A walk's history must hold every step.
  if (!stack_walks(steps_)) in.step_wait = preview_step_wait;
  // The working picture is moved away here, so from this point only the returned composite is
  // released in this function.
  auto composite = draw_steps_and_composite(in, std::move(working));
  if (!composite.ok()) return composite.error();
  auto final_picture = pool_.at(*composite);
  // A failed lookup is carried in the result instead of returned at once, so that the release
  // below still runs.
  Result<void> toned = final_picture.ok() ? Result<void>() : Result<void>(final_picture.error());
  if (toned.ok()) {
    ToneSettings tone;
    tone.enabled = doc_.tone_enabled;
    tone.exposure = doc_.exposure;
    tone.lift = doc_.lift;
    tone.contrast = doc_.contrast;
    tone.saturation = doc_.saturation;
    tone.transparent = doc_.transparent;
    toned = passes_->tonemap(*gpu_, frame, **final_picture, output, tone);
  }
  (void)pool_.release(*composite);
  return toned;
}

Result<std::vector<uint8_t>> Engine::render(std::span<const uint8_t> input, Size size, double seconds) {
  const uint64_t count = uint64_t{size.width} * size.height;
  // Dividing the byte count instead of multiplying the pixel count avoids overflow. A 2 x 2
  // picture has 4 pixels, and 15 bytes give 15 / 4 = 3, so it is refused.
  if (size.width == 0 || size.height == 0 || input.size() / 4 < count)
    return failure("the picture is smaller than its size");
  if (count > UINT64_MAX / 4) return failure("picture size overflows");
  QV_TRY(ensure_gpu_alive());
  QV_TRY(check_picture_size(size));
  if (!media_) {
    auto media = units::media_unit(*gpu_);
    if (!media.ok()) return media.error();
    media_.emplace(std::move(*media));
  }
  reset_counters();
  uint64_t n = 0;
  if (stack_walks(steps_) && seconds > 0) {
    // A walk has 30 steps a second: 0.5 s gives 15, while 0.01 s gives 0.3, which rounds to 0 and
    // draws only the final frame.
    double rounded = std::round(seconds * 30.0);
    // The literal is 2^64 once held as a double. Converting a value that large to uint64_t is
    // undefined, so it is clamped and then refused by the length check.
    n = rounded >= 18446744073709551615.0 ? UINT64_MAX : static_cast<uint64_t>(rounded);
  }
  // The slot's stored walk goes before the length check, so a refused render drops it too.
  walks_.erase(slot_);
  if (n > max_walk_steps)
    return failure("a walk of " + std::to_string(n) + " steps is longer than " + std::to_string(max_walk_steps));
  const Target& view = ensure_target(view_target_, *gpu_, size, WGPUTextureFormat_RGBA8Unorm, "plugin.view");
  const Target& source = ensure_target(source_target_, *gpu_, size, WGPUTextureFormat_RGBA8Unorm, "plugin.source");
  WGPUTexelCopyTextureInfo dst{};
  dst.texture = source.texture.get();
  dst.aspect = WGPUTextureAspect_All;
  // Rows are packed at 4 bytes a pixel; a queue write does not need the 256-byte row alignment of
  // buffer copies.
  WGPUTexelCopyBufferLayout layout{0, 4 * size.width, size.height};
  WGPUExtent3D extent{size.width, size.height, 1};
  wgpuQueueWriteTexture(gpu_->queue(), &dst, input.data(), static_cast<size_t>(count * 4), &layout, &extent);
  start_fresh();

  std::mutex& submit = shared_->submit;
  units::PreviewDraw draw = [this](Frame& frame, const Target& picture, double time_s, const Target& output) {
    return draw_preview(frame, picture, time_s, output);
  };
  if (n > 0) {
    const Target& rebuild =
        ensure_target(rebuild_target_, *gpu_, size, WGPUTextureFormat_RGBA8Unorm, "plugin.rebuild");
    // The steps run in order from 0 to n - 1 into a separate target, and only the final draw below
    // fills the view that is read back.
    for (uint64_t i = 0; i < n; ++i) {
      QV_TRY(units::preview_walk_step_unit(*gpu_, submit, pool_, source, i, rebuild, draw));
      gpu_->done();
    }
    // Reached only when every step succeeded, since a failing step returns from inside the loop.
    walked_steps_ = n;
  }
  QV_TRY(units::preview_final_unit(*gpu_, submit, pool_, source, seconds, view, draw));
  auto bytes = read_target_cached(*gpu_, submit, buffers_.readback, view);
  if (!bytes.ok()) return bytes.error();
  std::vector<uint8_t> out(bytes->size());
  std::memcpy(out.data(), bytes->data(), out.size());
  return out;
}

}  // namespace qv
