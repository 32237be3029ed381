/*
 * Records one frame of the press as a chain of draws. paint first smooths the source into the
 * `pre` target, and into `form` when rows are bent. It then draws the main program from them,
 * straight to the output or, with bloom, to a `screen` target that three glow passes blur and mix.
 * The reduction factor that each smoothing returns must reach the parameter block before the main
 * program's uniforms are written. Programs and working targets are kept between frames, the
 * targets keyed by label.
 */
#include "render/shared/halftone_press/press.h"

#include <cmath>
#include <vector>

#include "base/fault.h"
#include "halftone_press_shaders.h"
#include "render/shared/halftone_press/blue_noise.h"
#include "render/uniform/blocks/shared.h"

namespace qv::shared::halftone_press {

namespace {

constexpr std::string_view main_path = "shared/halftone_press/halftonePress.wgsl";
constexpr std::string_view filter_path = "shared/halftone_press/halftonePressFilter.wgsl";
constexpr std::string_view glow_path = "shared/halftone_press/halftonePressGlow.wgsl";
constexpr std::array<const char*, 3> smooth_names{"Across", "Down", "Average"};
constexpr std::array<const char*, 3> glow_names{"Across", "Down", "Mix"};

// An absent path is a fault, not a Result. The main path is looked up at construction, the filter
// and glow paths only when a slot is first built.
const ShaderSource& bundle(std::string_view path) {
  const ShaderSource* s = shaders::halftone_press::find(path);
  if (!s) fault("halftone press: no compiled-in program " + std::string(path));
  return *s;
}

Effect program(Gpu& gpu, std::string_view path, std::string label) {
  const ShaderSource& s = bundle(path);
  return Effect::create(gpu, s.wgsl, s.layout, std::move(label));
}

blocks::Vec4F32Array9 weights_block(const BlurPlan& plan) {
  const std::array<double, 36> w = pack_weights(plan.weights);
  blocks::Vec4F32Array9 b;
  // Weights go four to a vec4 in order, so distance 32 lands in the first component of b.value[8]
  // and the last three stay 0.
  for (size_t i = 0; i < 9; ++i) b.value[i] = {w[4 * i], w[4 * i + 1], w[4 * i + 2], w[4 * i + 3]};
  return b;
}

// Rounds up so that a partial block at the edge still gets a texel: width 10 with k = 4 gives 3.
Size reduced(Size s, uint32_t k) { return {(s.width + k - 1) / k, (s.height + k - 1) / k}; }

blocks::V2 size2(Size s) { return {static_cast<double>(s.width), static_cast<double>(s.height)}; }

Target make_blank(Gpu& gpu) {
  // Eight bytes are one texel of four 16-bit channels.
  const std::vector<std::byte> zero(8, std::byte{0});
  auto up = gpu.upload({1, 1}, WGPUTextureFormat_RGBA16Float, zero, "qvstudio.fx.halftone.press.blank");
  if (!up.ok()) fault("halftone press: the blank picture: " + up.message());
  return *up;
}

}  // namespace

Press::Press(Gpu& gpu) : main_(program(gpu, main_path, "qvstudio.fx.halftone.press")), blank_(make_blank(gpu)) {}

const Target* Press::target_of(const std::string& label) const {
  auto it = targets_.find(label);
  return it == targets_.end() ? nullptr : &it->second;
}

// Reuses the stored target while its size matches, otherwise replaces it under the same label.
// std::map keeps its elements in place, so references taken for other labels survive an insertion.
const Target& Press::target(Gpu& gpu, const std::string& label, Size size) {
  auto it = targets_.find(label);
  if (it != targets_.end() && it->second.size == size) return it->second;
  Target t = gpu.target(size, "qvstudio.fx.halftone.press." + label);
  return targets_.insert_or_assign(label, std::move(t)).first->second;
}

const Target& Press::tile(Gpu& gpu) {
  // Built once and kept, since the bytes depend on no frame parameter.
  if (!tile_) {
    const std::vector<std::byte> bytes = grain_tile_bytes(blue_noise_ranks());
    auto up = gpu.upload({grain_side, grain_side}, WGPUTextureFormat_RGBA8Unorm, bytes,
                         "qvstudio.fx.halftone.press.grain");
    if (!up.ok()) fault("halftone press: the grain tile: " + up.message());
    tile_ = std::move(*up);
  }
  return *tile_;
}

// Records two or three passes: average when k > 1, then across, then down. Their targets all have
// the reduced size, and the caller needs the returned k to scale positions when it reads `result`.
Result<uint32_t> Press::smooth(Slots& slots, Gpu& gpu, Frame& frame, const Target& source, double sigma, double mode,
                               const SmoothingTone& tone, const std::string& result, const std::string& across,
                               const std::string& average, const std::string& prefix) {
  const BlurPlan plan = blur_plan(sigma);
  const uint32_t k = plan.k;
  const Size small = reduced(source.size, k);
  const Target& across_t = target(gpu, across, small);
  const Target& result_t = target(gpu, result, small);
  auto slot = [&](size_t i) -> Effect& {
    // Slot order follows the names, not the run order: slot 2 is the averaging pass, which runs
    // first.
    if (!slots[i]) slots[i].emplace(program(gpu, filter_path, prefix + smooth_names[i]));
    return *slots[i];
  };
  blocks::PressFilter f;
  f.mode = mode;
  f.gamma = tone.gamma;
  f.contrast = tone.contrast;
  f.brightness = tone.brightness;
  f.invert = tone.invert;
  f.neutral = tone.neutral ? 1 : 0;
  const blocks::Vec4F32Array9 weights = weights_block(plan);

  const Target* read = &source;
  if (k > 1) {
    const Target& average_t = target(gpu, average, small);
    Effect& e = slot(2);
    blocks::PressFilter a = f;
    a.srcSize = size2(source.size);
    a.dstSize = size2(small);
    a.k = k;
    // Radius 0 with the weights of blur_plan(0), a single 1, makes this pass reduce without
    // blurring.
    a.radius = 0;
    a.horizontal = 1;
    a.raw = 0;
    QV_TRY(e.write("smoothing", a));
    QV_TRY(e.write("weights", weights_block(blur_plan(0))));
    const Named<WGPUTextureView> tex[] = {{"src", source.view.get()}};
    e.draw_into(frame, average_t.view.get(), false, Resources{tex, {}, {}});
    read = &average_t;
  }
  {
    Effect& e = slot(0);
    blocks::PressFilter a = f;
    a.srcSize = size2(read->size);
    a.dstSize = size2(small);
    a.k = 1;
    a.radius = plan.radius;
    a.horizontal = 1;
    // raw is 1 when the averaging pass has already reduced the picture; with k = 1 this pass reads
    // the source itself.
    a.raw = k > 1 ? 1 : 0;
    QV_TRY(e.write("smoothing", a));
    QV_TRY(e.write("weights", weights));
    const Named<WGPUTextureView> tex[] = {{"src", read->view.get()}};
    e.draw_into(frame, across_t.view.get(), false, Resources{tex, {}, {}});
  }
  {
    Effect& e = slot(1);
    blocks::PressFilter a = f;
    a.srcSize = size2(small);
    a.dstSize = size2(small);
    a.k = 1;
    a.radius = plan.radius;
    a.horizontal = 0;
    a.raw = 0;
    QV_TRY(e.write("smoothing", a));
    QV_TRY(e.write("weights", weights));
    const Named<WGPUTextureView> tex[] = {{"src", across_t.view.get()}};
    e.draw_into(frame, result_t.view.get(), false, Resources{tex, {}, {}});
  }
  return k;
}

Result<void> Press::paint(Gpu& gpu, Frame& frame, const Target& source, const Target& output,
                          const blocks::HalftoneParams& base, const params::Get& params) {
  PressPack pack = pack_press(base, params, source.size, output.size);
  auto pre_k = smooth(pre_, gpu, frame, source, pack.light_sigma, pack.light_mode, pack.tone, "pre", "preAcross",
                      "preAverage", "qvstudio.fx.halftone.press.pre");
  if (!pre_k.ok()) return pre_k.error();
  pack.block.preK = *pre_k;
  const bool bend = pack.block.bend > 0;
  if (bend) {
    auto form_k = smooth(form_, gpu, frame, source, pack.form_sigma, 2, pack.tone, "form", "formAcross",
                         "formAverage", "qvstudio.fx.halftone.press.form");
    if (!form_k.ok()) return form_k.error();
    pack.block.formK = *form_k;
  }
  const Target* grain = pack.grain_tile ? &tile(gpu) : &blank_;
  // Written only now, because preK and formK come from the smoothing calls above.
  QV_TRY(main_.write("params", pack.block));
  // All four names are bound on each frame, with the blank picture where form or grain is absent.
  // The choice rests on `bend`, not on the map, because targets_ may still hold a `form` from an
  // earlier frame.
  const Named<WGPUTextureView> textures[] = {{"pre", targets_.at("pre").view.get()},
                                             {"form", bend ? targets_.at("form").view.get() : blank_.view.get()},
                                             {"src", source.view.get()},
                                             {"tile", grain->view.get()}};
  const BlurPlan bloom = glow_plan(pack.bloom_input);
  // Without bloom the main program draws straight into the output. A bloom input of 0.2 gives
  // radius 0 and ends here, and the negated test also ends here for a NaN amount.
  if (!(pack.bloom_amount > 0 && bloom.radius != 0)) {
    main_.draw_into(frame, output.view.get(), false, Resources{textures, {}, {}});
    return {};
  }
  const Target& screen = target(gpu, "screen", output.size);
  const Size small = reduced(output.size, bloom.k);
  const Target& glow = target(gpu, "glow", small);
  const Target& glow_down = target(gpu, "glowDown", small);
  main_.draw_into(frame, screen.view.get(), false, Resources{textures, {}, {}});
  const blocks::Vec4F32Array9 weights = weights_block(bloom);
  struct Step {
    Size read;
    const Target* src;
    const Target* into;
  };
  // The screen is blurred across into glow, down into glowDown, then mixed into the full-size
  // output. No step writes a picture it reads, which is why the blur needs two reduced targets.
  const Step steps[3] = {{output.size, &screen, &glow}, {small, &glow, &glow_down}, {small, &glow_down, &output}};
  for (size_t i = 0; i < 3; ++i) {
    if (!glow_[i]) glow_[i].emplace(program(gpu, glow_path, std::string("qvstudio.fx.halftone.press.glow") + glow_names[i]));
    Effect& e = *glow_[i];
    blocks::PressGlow g;
    // The size of the picture being read: the full output size for step 0, the reduced size after
    // it.
    g.size = size2(steps[i].read);
    g.k = bloom.k;
    g.radius = bloom.radius;
    g.mode = static_cast<double>(i);
    g.amount = pack.bloom_amount;
    g.paper = {base.bg.x, base.bg.y, base.bg.z};
    QV_TRY(e.write("glow", g));
    QV_TRY(e.write("weights", weights));
    const Named<WGPUTextureView> tex[] = {{"src", steps[i].src->view.get()}, {"screen", screen.view.get()}};
    e.draw_into(frame, steps[i].into->view.get(), false, Resources{tex, {}, {}});
  }
  return {};
}

}  // namespace qv::shared::halftone_press
