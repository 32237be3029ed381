/*
 * Runs the CCTV node: it asks the host for a HUD picture, then each frame turns the parameters and
 * the loop clock into the uniform blocks its two passes draw with. The host's answer arrives in
 * slot 0, and a frame fails until a picture is there.
 */
#include "render/fx/cctv/cctv.h"

#include <array>
#include <variant>

#include "render/fx/cctv/params.h"
#include "render/fx/cctv/pass.h"
#include "render/js/js.h"
#include "render/node/held_node.h"

namespace qv::fx::cctv {

namespace {

constexpr std::array<std::string_view, 1> kinds{"cctv.hud"};

class Cctv final : public HostPictureNode {
 public:
  explicit Cctv(Gpu& gpu) : HostPictureNode(effect_id, key_names, kinds), programs_(make_programs(gpu)) {}

  std::vector<nlohmann::json> host_requests(const params::Get& params, Size output, Size) const override {
    return {hud_request(params, output)};
  }

  // Kept so that a buffer in the HUD's slot is refused by its own message.
  void use_host_buffer(size_t slot, wgpu::Buffer buffer) override { hold_buffer(slot, std::move(buffer)); }

  Result<void> draw_frame(Gpu& gpu, Frame& frame, const Target& source, const Target& output,
                          const params::Params& params, const StepClock&, const FrameStart& start) override {
    auto held = picture(0, "the HUD");
    if (!held.ok()) return held.error();
    const HostPicture* hud = *held;
    // After a resize the slot can still hold a HUD drawn for the former size. It is laid over the
    // picture texel for texel, so it is refused, not stretched.
    if (hud->size != output.size) return make_error(ErrorKind::invalid, "cctv: the HUD is not drawn at this size yet");
    const double unit = js::pixel_scale(params);
    Blocks b;
    b.compose = compose_block(pack_callouts(params, output.size), output.size);
    // The last argument tells the monitor pass whether the moves need edge strength, which costs
    // extra reads of neighbouring texels.
    b.post = post_block(cctv_grade(params, start.loop), output.size, grain_frame(start.loop), unit,
                        scanline_depth(unit), start.moves.head.z > 0.5);
    b.moves = start.moves;
    return draw(gpu, programs_, targets_, frame, source, hud->target(), output, b);
  }

 private:
  Programs programs_;
  Targets targets_;
};

}  // namespace

std::unique_ptr<Node> node(Gpu& gpu) { return std::make_unique<Cctv>(gpu); }

}  // namespace qv::fx::cctv
