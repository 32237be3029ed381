#include "render/fx/glass_dispersion/glass_dispersion.h"

#include <string>

#include "glass_dispersion_shaders.h"
#include "render/compiled_out/compiled_out.h"
#include "render/fx/glass_dispersion/params.h"
#include "render/node/frame.h"
#include "render/shared/signal/program.h"

namespace qv::fx::glass_dispersion {

namespace {

constexpr std::string_view path = "fx/glass_dispersion/glassDispersion.wgsl";

Effect program(Gpu& gpu, bool scale_one) {
  const ShaderSource* s = shaders::glass_dispersion::find(path);
  if (!scale_one) return signal::fragment_program(gpu, s, path, "qvstudio.fx.glassDispersion", "fs_glassDispersion");
  std::string text;
  ShaderSource edited{};
  if (s) {
    text = set_flag(s->wgsl, "GLASS_SCALE_ONE", false, true);
    edited = {s->path, text, s->layout};
  }
  return signal::fragment_program(gpu, s ? &edited : nullptr, path, "qvstudio.fx.glassDispersion.1",
                                  "fs_glassDispersion");
}

class GlassDispersion final : public FramedNode {
 public:
  explicit GlassDispersion(Gpu& gpu)
      : FramedNode(effect_id, key_names), canvas_(program(gpu, false)), scale_one_(program(gpu, true)) {}

  Result<void> draw_frame(Gpu&, Frame& frame, const Target& source, const Target& output,
                          const params::Params& params, const StepClock&, const FrameStart& start) override {
    blocks::GlassParams block = pack_params(params, output.size, start.loop);
    block.needsEdge = start.moves.head.z;
    const bool same = source.size.width == output.size.width && source.size.height == output.size.height;
    return draw_full_frame(same ? scale_one_ : canvas_, frame, source, output, uniform("params", block),
                           uniform("moves", start.moves));
  }

 private:
  Effect canvas_, scale_one_;
};

}  // namespace

std::unique_ptr<Node> node(Gpu& gpu) { return std::make_unique<GlassDispersion>(gpu); }

}  // namespace qv::fx::glass_dispersion
