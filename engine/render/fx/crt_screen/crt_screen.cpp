#include "render/fx/crt_screen/crt_screen.h"

#include <array>
#include <cstddef>
#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "crt_screen_shaders.h"
#include "render/defaults/defaults.h"
#include "render/fx/crt_screen/params.h"
#include "render/node/frame.h"
#include "render/node/program.h"

namespace qv::fx::crt_screen {

namespace {

// `entry` of the bundle at `path` into one target of `format`; the toned
// source is read unfiltered, its bilinear reads through a nearest sampler's
// gathers.
Effect program(Gpu& gpu, std::string label, std::string_view path, std::string entry, WGPUTextureFormat format) {
  const ShaderSource& s = compiled_in(shaders::crt_screen::find(path), label, path);
  return entry_program(gpu, s, std::move(label), std::move(entry), format, unfiltered_bindings());
}

constexpr std::string_view screen_path = "fx/crt_screen/crtScreen.wgsl";
constexpr std::string_view tone_path = "fx/crt_screen/crtTone.wgsl";
constexpr std::string_view glass_path = "fx/crt_screen/crtGlass.wgsl";

using Block = blocks::CrtParams;

// What a kept picture depends on: the output size and the bits of some of
// the block's fields, packed from the front; the rest stays zero.
struct Key {
  Size output;
  std::array<std::byte, sizeof(Block)> bits{};

  bool operator==(const Key&) const = default;
};

template <class... Field>
Key key_of(Size output, const Field&... fields) {
  static_assert((sizeof(Field) + ...) <= sizeof(Block));
  Key k{output, {}};
  std::byte* at = k.bits.data();
  ((std::memcpy(at, &fields, sizeof fields), at += sizeof fields), ...);
  return k;
}

// The grime: the block's size, grime and loop counts.
Key grime_key(Size output, const Block& b) { return key_of(output, b.resolution, b.grime, b.loops); }

// The room light: the block's size, tint colour, reflection, streaks,
// window style and size, drift and Powered On sheen.
Key room_key(Size output, const Block& b) {
  return key_of(output, b.resolution, b.tintColor, b.reflection, b.streaks, b.windowStyle, b.windowSize, b.drift,
                b.sheenX, b.sheenY);
}

// A picture of the output drawn by one fragment entry of the glass bundle
// and kept while its key stays.
class Kept {
 public:
  using KeyOf = Key (*)(Size, const Block&);

  Kept(Gpu& gpu, const std::string& label, std::string entry, WGPUTextureFormat format, KeyOf make_key)
      : key_of_(make_key),
        target_label_(label + "Cache"),
        format_(format),
        program_(program(gpu, label, glass_path, std::move(entry), format)) {}

  bool ready(const blocks::MovesParams& moves) { return program_.built_for_blocks(moves, {}); }

  // Draws the picture of `block` into `frame` unless it is kept.
  Result<void> keep(Gpu& gpu, Frame& frame, Size output, const Block& block) {
    Key key = key_of_(output, block);
    if (key_ == key) return {};
    key_.reset();
    if (!target_ || target_->size != output) target_ = gpu.texture(output, format_, target_label_);
    QV_TRY(write_blocks(program_, uniform("params", block)));
    program_.draw_into(frame, target_->view.get(), false, Resources{});
    key_ = std::move(key);
    return {};
  }

  // The kept picture, once `keep` has drawn it.
  WGPUTextureView view() const { return target_->view.get(); }

 private:
  KeyOf key_of_;
  std::string target_label_;
  WGPUTextureFormat format_;
  Effect program_;
  std::optional<Target> target_;
  std::optional<Key> key_;
};

class CrtScreen final : public FramedNode {
 public:
  explicit CrtScreen(Gpu& gpu)
      : FramedNode(effect_id, key_names),
        program_(program(gpu, "qvstudio.fx.crtScreen", screen_path, "fs_crt", WGPUTextureFormat_RGBA16Float)),
        tone_(program(gpu, "qvstudio.fx.crtScreen.tone", tone_path, "fs_crtTone", WGPUTextureFormat_RGBA32Float)),
        grime_(gpu, "qvstudio.fx.crtScreen.grime", "fs_crtGrime", WGPUTextureFormat_RG32Float, grime_key),
        room_(gpu, "qvstudio.fx.crtScreen.room", "fs_crtRoom", WGPUTextureFormat_RGBA32Float, room_key),
        gather_(make_sampler(gpu, {.label = "qvstudio.fx.crtScreen.gather",
                                   .filter = WGPUFilterMode_Nearest})),
        none_(gpu.texture({1, 1}, WGPUTextureFormat_RG32Float, "qvstudio.fx.crtScreen.none")),
        defaults_(defaults(effect_id).value_or(nullptr)) {}

  Result<void> draw_frame(Gpu& gpu, Frame& frame, const Target& source, const Target& output,
                          const params::Params& params, const StepClock&, const FrameStart& start) override {
    auto block = pack_params(params, defaults_, source.size, resolve_powered_on(params, start.loop));
    block.needsEdge = start.moves.head.z;
    // The screen reads the toned source, the grime and the room light from
    // their targets; a frame whose programs are not all ready records no
    // draw (the wait notes the miss). The grime and the room light are kept:
    // drawn again only when their key changes.
    const bool grimy = block.grime > 0.001;
    if (!tone_.built_for_blocks(start.moves, {}) || !room_.ready(start.moves) ||
        (grimy && !grime_.ready(start.moves)))
      return {};
    if (grimy) QV_TRY(grime_.keep(gpu, frame, output.size, block));
    QV_TRY(room_.keep(gpu, frame, output.size, block));
    if (!toned_ || toned_->size != source.size)
      toned_ = gpu.texture(source.size, WGPUTextureFormat_RGBA32Float, "qvstudio.fx.crtScreen.toned");
    QV_TRY(write_blocks(tone_, uniform("params", block)));
    const Named<WGPUTextureView> src[] = {{"src", source.view.get()}};
    tone_.draw_into(frame, toned_->view.get(), false, Resources{src});
    QV_TRY(write_blocks(program_, uniform("params", block), uniform("moves", start.moves)));
    const Named<WGPUTextureView> in[] = {{"grime_tex", grimy ? grime_.view() : none_.view.get()},
                                         {"toned_tex", toned_->view.get()},
                                         {"room_tex", room_.view()}};
    const Named<WGPUSampler> samplers[] = {{"toned_gather", gather_.get()}};
    program_.draw_into(frame, output.view.get(), false, Resources{in, samplers, {}});
    return {};
  }

 private:
  Effect program_, tone_;
  Kept grime_;
  Kept room_;
  wgpu::Sampler gather_;
  Target none_;
  nlohmann::json defaults_;
  std::optional<Target> toned_;
};

}  // namespace

const std::vector<std::string>& unfiltered_bindings() {
  static const std::vector<std::string> names{"toned_tex", "toned_gather"};
  return names;
}

std::unique_ptr<Node> node(Gpu& gpu) { return std::make_unique<CrtScreen>(gpu); }

}  // namespace qv::fx::crt_screen
