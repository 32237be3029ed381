/*
 * Joins the glitch shader and its parameter packing into a one-pass node, which calls the packing
 * lambda with the frame's clocks.
 */
#include "render/fx/glitch/glitch.h"

#include "glitch_shaders.h"
#include "render/fx/glitch/params.h"
#include "render/shared/signal/one_pass.h"
#include "render/shared/signal/program.h"

namespace qv::fx::glitch {

std::unique_ptr<Node> node(Gpu& gpu) {
  constexpr std::string_view path = "fx/glitch/glitch.wgsl";
  return signal::one_pass_node(
      effect_id, key_names,
      signal::fragment_program(gpu, shaders::glitch::find(path), path, "qvstudio.fx.glitch", "fs_glitch"),
      [](const params::Params& params, const nlohmann::json& defaults, Size source, const FrameStart& start,
         const StepClock& clock) {
        // The animated values come first, because pack_params takes density, shift, boost and seed
        // from them and not from the raw parameters.
        return pack_params(params, source,
                           animated_glitch(params, defaults, clock.doc_loop_on, start.time_s, clock.doc_loop_s));
      });
}

}  // namespace qv::fx::glitch
